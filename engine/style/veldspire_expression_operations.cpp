/*
 * Implements the two-operand operations and the range test used by the evaluator.
 * ApplyExpressionBinary picks the operation and writes its result over the left operand, leaving
 * the right one for the caller to remove. Ordering comparisons go by text when both operands are
 * strings and by their numbers otherwise. Modulo, shifts and bit operations first convert their
 * operands with ExpressionInt32, and a zero divisor throws instead of giving infinity.
 */
#include "style/veldspire_expression_operations.h"

#include <cmath>

#include "base/veldspire_result.h"

namespace VeldspireCore {

namespace {

bool BothStrings(const ExpressionValue& a, const ExpressionValue& b) noexcept { return a.IsString() && b.IsString(); }

// -2, -1, 0, 1 or 2 by code units; only called for two strings.
int TextOrder(const ExpressionValue& a, const ExpressionValue& b) { return a.text.Compare(b.text); }

double Divide(double a, double b) {
  if (b == 0) throw Result(KErrorDivideByZero);
  return a / b;
}

double Modulo(double a, double b) {
  // Zero is tested after the conversion, so a divisor that only becomes 0 as an integer throws as
  // well. The remainder takes the dividend's sign: -7 and 3 give -1.
  int32_t divisor = ExpressionInt32(b);
  if (divisor == 0) throw Result(KErrorDivideByZero);
  int32_t dividend = ExpressionInt32(a);
  if (divisor == -1) return 0;  // also for the smallest dividend, whose quotient does not fit
  return dividend % divisor;
}

// Rounds half up to `places` decimals.
double Round(double x, double places) {
  double scale = std::pow(10.0, ExpressionInt32(places));
  // For 1.236 and 2 places this is 123.6 + 0.5 = 124.1, floored to 124 and scaled back to 1.24.
  // Halves go upwards for negative numbers too, so -2.5 with 0 places gives -2.
  double v = x * scale + 0.5;
  if (std::fabs(v) < 4503599627370496.0) v = std::floor(v);  // 2^52: larger values are whole
  return v / scale;
}

double ShiftLeft(double a, double b) {
  // Written as a negated test so that a NaN count also gives 0.
  if (!(b >= -2147483648.0 && b <= 2147483647.0)) return 0;
  // Widened to 64 bits, so 1 shifted by 40 gives 1099511627776 and does not overflow. The unsigned
  // type keeps the shift of a negative number well defined.
  uint64_t bits = static_cast<uint64_t>(static_cast<int64_t>(ExpressionInt32(a)));
  return static_cast<double>(static_cast<int64_t>(bits << (ExpressionInt32(b) & 63)));
}

// Works on 32 bits, unlike ShiftLeft, and uses only the low five bits of the count: 8 shifted by
// 33 gives 4.
double ShiftRight(double a, double b) { return ExpressionInt32(a) >> (ExpressionInt32(b) & 31); }

double BitOperation(ExpressionOpType type, double a, double b) noexcept {
  int32_t x = ExpressionInt32(a);
  int32_t y = ExpressionInt32(b);
  switch (type) {
    case ExpressionOpType::BitAnd:
      return x & y;
    case ExpressionOpType::BitXor:
      return x ^ y;
    default:
      return x | y;
  }
}

}  // namespace

bool ExpressionInRange(const ExpressionValue& x, const ExpressionValue& low, const ExpressionValue& high) {
  // Both ends belong to the range. Each end is compared separately, so the upper test may go by
  // text or by number whatever the lower one did.
  if (!(x >= low)) return false;
  if (BothStrings(x, high)) return TextOrder(x, high) <= 0;
  return x.number <= high.number;
}

void ApplyExpressionBinary(ExpressionOpType type, ExpressionValue& second, const ExpressionValue& top) {
  // Both numbers are copied first because second is also where the result goes.
  double a = second.number;
  double b = top.number;
  switch (type) {
    case ExpressionOpType::Multiply:
      return SetNumber(second, a * b);
    case ExpressionOpType::Divide:
      return SetNumber(second, Divide(a, b));
    case ExpressionOpType::Modulo:
      return SetNumber(second, Modulo(a, b));
    case ExpressionOpType::Round:
      return SetNumber(second, Round(a, b));
    case ExpressionOpType::Add:
      return SetNumber(second, a + b);
    case ExpressionOpType::Subtract:
      return SetNumber(second, a - b);
    case ExpressionOpType::ShiftLeft:
      return SetNumber(second, ShiftLeft(a, b));
    case ExpressionOpType::ShiftRight:
      return SetNumber(second, ShiftRight(a, b));
    case ExpressionOpType::Less:
      // TextOrder can return -2 or 2 as well, so only its sign is tested here and in the cases
      // below.
      return SetBool(second, BothStrings(second, top) ? TextOrder(second, top) < 0 : a < b);
    case ExpressionOpType::LessOrEqual:
      return SetBool(second, BothStrings(second, top) ? TextOrder(second, top) <= 0 : a <= b);
    case ExpressionOpType::Equal:
      return SetBool(second, ExpressionEqual(second, top));
    case ExpressionOpType::NotEqual:
      return SetBool(second, !ExpressionEqual(second, top));
    case ExpressionOpType::GreaterOrEqual:
      return SetBool(second, BothStrings(second, top) ? TextOrder(second, top) >= 0 : a >= b);
    case ExpressionOpType::Greater:
      return SetBool(second, BothStrings(second, top) ? TextOrder(second, top) > 0 : a > b);
    case ExpressionOpType::BitAnd:
    case ExpressionOpType::BitXor:
    case ExpressionOpType::BitOr:
      return SetNumber(second, BitOperation(type, a, b));
    case ExpressionOpType::EqualFoldCase:
      return SetBool(second, second.Compare(top, StringMatchMethod::FoldCase));
    case ExpressionOpType::EqualFold:
      return SetBool(second, second.Compare(top, StringMatchMethod::Fold));
    case ExpressionOpType::EqualFuzzy:
      return SetBool(second, second.Compare(top, StringMatchMethod::Fuzzy));
    case ExpressionOpType::MatchWildcard:
      // The right operand supplies the pattern. Unless both are strings, this is plain numeric
      // equality.
      return SetBool(second, BothStrings(second, top) ? second.text.WildMatch(top.text) : a == b);
    default:
      // Any other type leaves the left operand unchanged.
      return;
  }
}

}  // namespace VeldspireCore
