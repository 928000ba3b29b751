// Operators and conversions of rule-script values.
#include "import/veldspire_script_value.h"

#include <charconv>
#include <cmath>
#include <limits>

#include <fmt/format.h>

namespace VeldspireCore {
namespace ImportRules {

namespace {

// Evaluates the script language's operators and conversions on tagged values, reporting each
// failure by throwing a TScriptValueError that carries only a reason. ApplyScriptOperator checks
// the operand kinds first and then hands over to Arithmetic or Compare, which rely on that check
// because they read the values without testing for strings or undefined. The value constructors
// enforce the finite-number and string-length limits, so results returned through them are checked
// as well. ScriptToInt and ScriptToDouble share ParseNumberText, which tries an integer before a
// double.
[[noreturn]] void Fail(std::string reason) { throw TScriptValueError{std::move(reason)}; }

[[noreturn]] void FailOperands(TScriptOperator op, const TScriptValue& a, const TScriptValue& b) {
  Fail(fmt::format("'{}' cannot take {} and {}", ScriptOperatorText(op), a.KindName(), b.KindName()));
}

[[noreturn]] void FailOverflow(TScriptOperator op) {
  Fail(fmt::format("integer overflow in '{}'", ScriptOperatorText(op)));
}

// Both operands must be numbers. Two integers stay in exact 64-bit arithmetic; one double is
// enough to move the whole operation to doubles.
TScriptValue Arithmetic(TScriptOperator op, const TScriptValue& a, const TScriptValue& b) {
  if (a.Kind() == TScriptValueKind::Integer && b.Kind() == TScriptValueKind::Integer) {
    const int64_t x = a.Integer();
    const int64_t y = b.Integer();
    int64_t result = 0;
    switch (op) {
      case TScriptOperator::Plus:
        if (__builtin_add_overflow(x, y, &result)) FailOverflow(op);
        return result;
      case TScriptOperator::Minus:
        if (__builtin_sub_overflow(x, y, &result)) FailOverflow(op);
        return result;
      case TScriptOperator::Times:
        if (__builtin_mul_overflow(x, y, &result)) FailOverflow(op);
        return result;
      case TScriptOperator::Divide:
      case TScriptOperator::Remainder:
        if (y == 0) Fail("division by zero");
        // The quotient would be 2^63, one past the largest integer. The remainder shares the check
        // because C++ leaves it undefined for this pair too.
        if (x == std::numeric_limits<int64_t>::min() && y == -1) FailOverflow(op);
        // Integer division truncates toward zero and the remainder takes the sign of the left
        // operand: -7 / 2 gives -3 and -7 % 2 gives -1.
        return op == TScriptOperator::Divide ? x / y : x % y;
      default:
        break;
    }
  }
  // Reached with at least one double. An integer operand beyond 2^53 may be rounded here.
  const double x = a.Number();
  const double y = b.Number();
  double result = 0;
  switch (op) {
    case TScriptOperator::Plus:
      result = x + y;
      break;
    case TScriptOperator::Minus:
      result = x - y;
      break;
    case TScriptOperator::Times:
      result = x * y;
      break;
    case TScriptOperator::Divide:
      if (y == 0) Fail("division by zero");
      result = x / y;
      break;
    default:
      // Remainder is the only operator left for this branch, given what ApplyScriptOperator passes
      // in. The result keeps the sign of x: -7.5 % 2 gives -1.5.
      if (y == 0) Fail("division by zero");
      result = std::fmod(x, y);
      break;
  }
  // Finite operands can still overflow, as 1e308 * 10 does. Checking before the return lets the
  // message name the operator, which the constructor's own check could not.
  if (!std::isfinite(result)) Fail(fmt::format("number out of range in '{}'", ScriptOperatorText(op)));
  return result;
}

// -1, 0 or 1; only for two numbers or two strings.
int Compare(const TScriptValue& a, const TScriptValue& b) noexcept {
  if (a.IsString()) {
    // Strings are ordered byte by byte, so "Z" comes before "a". The next line reduces the result
    // to its sign, since compare promises no particular magnitude.
    const int c = a.String().compare(b.String());
    return (c > 0) - (c < 0);
  }
  if (a.Kind() == TScriptValueKind::Integer && b.Kind() == TScriptValueKind::Integer)
    return (a.Integer() > b.Integer()) - (a.Integer() < b.Integer());
  // Two finite numbers, at least one a double: a double is compared with an
  // integer beyond 2^53 as closely as doubles allow.
  const double x = a.Number();
  const double y = b.Number();
  return (x > y) - (x < y);
}

// A text in quotes for a message, cut after about 40 bytes at a character
// boundary.
std::string Quoted(const std::string& text) {
  constexpr size_t KMaxShown = 40;
  if (text.size() <= KMaxShown) return '"' + text + '"';
  // The text is longer than 40 bytes, so text[40] exists. If a three-byte character fills bytes 39
  // to 41, the loop steps back to 39 and drops it whole.
  size_t end = KMaxShown;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) end--;
  return '"' + text.substr(0, end) + "\"...";
}

// Parses the whole text as a decimal number; false when it is not one.
bool ParseNumberText(const std::string& text, TScriptValue& value) {
  const char* first = text.data();
  const char* last = first + text.size();
  int64_t integer = 0;
  auto [end, error] = std::from_chars(first, last, integer);
  // Both parses must consume the whole text. "2.5" stops the integer parse at the point and falls
  // through to the double parse, as does an integer too large for 64 bits; "12x" and an empty text
  // fail both.
  if (error == std::errc() && end == last) {
    value = integer;
    return true;
  }
  double number = 0;
  auto [end2, error2] = std::from_chars(first, last, number, std::chars_format::general);
  // from_chars also accepts spellings of infinity and NaN, which no script value may hold.
  if (error2 != std::errc() || end2 != last || !std::isfinite(number)) return false;
  value = number;
  return true;
}

}  // namespace

TScriptValue::TScriptValue(double value) : m_value(value) {
  if (!std::isfinite(value)) Fail("number out of range");
}

TScriptValue::TScriptValue(std::string value) {
  if (value.size() > KMaxScriptStringLength)
    Fail(fmt::format("a string of more than {} bytes", KMaxScriptStringLength));
  m_value = std::move(value);
}

const char* TScriptValue::KindName(TScriptValueKind kind) noexcept {
  // Indexed by the kind, so the order must match TScriptValueKind, which in turn follows the
  // alternatives of the variant.
  static constexpr const char* KNames[] = {"undefined", "bool", "integer", "double", "string"};
  return KNames[static_cast<size_t>(kind)];
}

std::string TScriptValue::ToText() const {
  switch (Kind()) {
    case TScriptValueKind::Bool:
      return Bool() ? "true" : "false";
    case TScriptValueKind::Integer:
      return fmt::format("{}", Integer());
    case TScriptValueKind::Double:
      return fmt::format("{}", Double());
    case TScriptValueKind::String:
      return String();
    default:
      return std::string();
  }
}

const char* ScriptOperatorText(TScriptOperator op) noexcept {
  // Indexed by the operator: the order must match TScriptOperator.
  static constexpr const char* KTexts[] = {"*", "/", "%", "+", "-", "<", "<=", ">", ">=", "==", "!=", "&&", "||"};
  return KTexts[static_cast<size_t>(op)];
}

TScriptValue ApplyScriptOperator(TScriptOperator op, const TScriptValue& a, const TScriptValue& b) {
  switch (op) {
    case TScriptOperator::Plus:
      if (a.IsString() && b.IsString()) {
        // Tested before joining, so an oversized string is never built. A result of exactly the
        // limit is allowed.
        if (a.String().size() + b.String().size() > KMaxScriptStringLength)
          Fail(fmt::format("a string of more than {} bytes", KMaxScriptStringLength));
        return a.String() + b.String();
      }
      // Anything but two strings must pass the number check below, so "a" + 1 is an error rather
      // than a joined text.
      [[fallthrough]];
    case TScriptOperator::Times:
    case TScriptOperator::Divide:
    case TScriptOperator::Remainder:
    case TScriptOperator::Minus:
      if (!a.IsNumber() || !b.IsNumber()) FailOperands(op, a, b);
      return Arithmetic(op, a, b);
    case TScriptOperator::Less:
    case TScriptOperator::LessOrEqual:
    case TScriptOperator::Greater:
    case TScriptOperator::GreaterOrEqual: {
      if (!(a.IsNumber() && b.IsNumber()) && !(a.IsString() && b.IsString())) FailOperands(op, a, b);
      const int c = Compare(a, b);
      if (op == TScriptOperator::Less) return c < 0;
      if (op == TScriptOperator::LessOrEqual) return c <= 0;
      if (op == TScriptOperator::Greater) return c > 0;
      return c >= 0;
    }
    case TScriptOperator::Equal:
    case TScriptOperator::NotEqual: {
      // Undefined may be compared with any kind and equals only itself. Otherwise the kinds must
      // agree, with integer and double counting as one: 1 == 1.0 is true, while 1 == "1" throws.
      bool equal = false;
      if (a.IsUndefined() || b.IsUndefined())
        equal = a.IsUndefined() && b.IsUndefined();
      else if ((a.IsNumber() && b.IsNumber()) || (a.IsString() && b.IsString()))
        equal = Compare(a, b) == 0;
      else if (a.Kind() == TScriptValueKind::Bool && b.Kind() == TScriptValueKind::Bool)
        equal = a.Bool() == b.Bool();
      else
        FailOperands(op, a, b);
      return op == TScriptOperator::Equal ? equal : !equal;
    }
    default:
      // And, Or: a bool with a bool.
      if (a.Kind() != TScriptValueKind::Bool || b.Kind() != TScriptValueKind::Bool) FailOperands(op, a, b);
      return op == TScriptOperator::And ? (a.Bool() && b.Bool()) : (a.Bool() || b.Bool());
  }
}

TScriptValue NegateScriptValue(const TScriptValue& a) {
  if (a.Kind() == TScriptValueKind::Integer) {
    // -2^63 has no positive counterpart in 64 bits.
    if (a.Integer() == std::numeric_limits<int64_t>::min()) Fail("integer overflow in '-'");
    return -a.Integer();
  }
  if (a.Kind() == TScriptValueKind::Double) return -a.Double();
  Fail(fmt::format("'-' cannot take {}", a.KindName()));
}

TScriptValue NotScriptValue(const TScriptValue& a) {
  // Numbers and strings have no truth value, so !0 is an error.
  if (a.Kind() != TScriptValueKind::Bool) Fail(fmt::format("'!' cannot take {}", a.KindName()));
  return !a.Bool();
}

TScriptValue ScriptToString(const TScriptValue& a) {
  // ToText would give an empty string for undefined, hiding the missing value.
  if (a.IsUndefined()) Fail("to_string cannot take undefined");
  return a.ToText();
}

TScriptValue ScriptToInt(const TScriptValue& a) {
  TScriptValue number = a;
  if (a.IsString() && !ParseNumberText(a.String(), number))
    Fail(fmt::format("to_int: {} is not a number", Quoted(a.String())));
  // Integers return without passing through double, so the text "9007199254740993" keeps its last
  // digit.
  if (number.Kind() == TScriptValueKind::Integer) return number;
  // Only bool and undefined get this far without being a number.
  if (number.Kind() != TScriptValueKind::Double) Fail(fmt::format("to_int cannot take {}", a.KindName()));
  const double truncated = std::trunc(number.Double());
  // The doubles from -2^63 up to but not including 2^63.
  if (!(truncated >= -9223372036854775808.0 && truncated < 9223372036854775808.0))
    Fail("to_int: number out of the 64-bit range");
  // The cast is defined only because the range was checked first; -2.9 has become -2 by now.
  return static_cast<int64_t>(truncated);
}

TScriptValue ScriptToDouble(const TScriptValue& a) {
  TScriptValue number = a;
  if (a.IsString() && !ParseNumberText(a.String(), number))
    Fail(fmt::format("to_double: {} is not a number", Quoted(a.String())));
  if (!number.IsNumber()) Fail(fmt::format("to_double cannot take {}", a.KindName()));
  // Text such as "3" was parsed as an integer, so Number() makes the result a double in either
  // case.
  return number.Number();
}

}  // namespace ImportRules
}  // namespace VeldspireCore
