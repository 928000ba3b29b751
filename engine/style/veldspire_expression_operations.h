// The arithmetic, bit, comparison and membership rules shared by the
// evaluator of compiled expressions and the direct evaluation of text.
// Internal to the expression code.
#pragma once

#include <cstdint>

#include "style/veldspire_expression_value.h"
#include "style/veldspire_rpn_expression.h"

namespace VeldspireCore {

// A double as a 32-bit integer: truncated toward zero, held to the 32-bit
// range; NaN gives the smallest value.
inline int32_t ExpressionInt32(double x) noexcept {
  if (x > 2147483647.0) return INT32_MAX;
  if (x >= -2147483648.0) return static_cast<int32_t>(x);
  return INT32_MIN;  // below the range, or NaN
}

inline void SetNumber(ExpressionValue& value, double number) noexcept {
  value.type = ExpressionValueType::Number;
  value.number = number;
  if (value.text.Length() != 0) value.text = Text();
  value.owner.reset();
}

inline void SetBool(ExpressionValue& value, bool truth) noexcept { SetNumber(value, truth ? 1 : 0); }

inline void SetUndefined(ExpressionValue& value) noexcept {
  SetNumber(value, std::numeric_limits<double>::quiet_NaN());
  value.type = ExpressionValueType::Undefined;
}

// Equal texts when both are strings (same code units), else equal numbers.
inline bool ExpressionEqual(const ExpressionValue& a, const ExpressionValue& b) {
  if (a.IsString() && b.IsString()) return a.text == b.text;
  return a.number == b.number;
}
// x >= low and x <= high, each by text order when both of its values are
// strings, else by numbers.
bool ExpressionInRange(const ExpressionValue& x, const ExpressionValue& low, const ExpressionValue& high);

// Whether ApplyExpressionBinary handles the operation: the arithmetic, shift,
// comparison, bit and text-matching operations on the top two values.
inline bool IsSimpleBinaryOperation(ExpressionOpType type) noexcept {
  return (type >= ExpressionOpType::Multiply && type <= ExpressionOpType::BitOr) ||
         (type >= ExpressionOpType::EqualFoldCase && type <= ExpressionOpType::MatchWildcard);
}

// Replaces `second` by (second op top). Throws KErrorDivideByZero for
// division or remainder by zero.
void ApplyExpressionBinary(ExpressionOpType type, ExpressionValue& second, const ExpressionValue& top);

}  // namespace VeldspireCore
