// The values of the rule-script language: undefined, true or false, 64-bit
// integers, finite doubles and UTF-8 strings of at most KMaxScriptStringLength
// bytes, with the operators and conversions defined on them. Operations on
// values of the wrong kinds throw TScriptValueError, which the evaluator
// turns into a script error at the operation's position.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <variant>

namespace VeldspireCore {
namespace ImportRules {

// The longest string a script can make, in bytes.
constexpr size_t KMaxScriptStringLength = size_t(1) << 20;

struct TScriptUndefined {
  bool operator==(const TScriptUndefined&) const noexcept = default;
};

// A failed operation on values, without a position.
struct TScriptValueError {
  std::string reason;
};

enum class TScriptValueKind : uint8_t { Undefined, Bool, Integer, Double, String };

class TScriptValue {
 public:
  TScriptValue() noexcept = default;
  TScriptValue(bool value) noexcept : m_value(value) {}
  TScriptValue(int64_t value) noexcept : m_value(value) {}
  TScriptValue(int value) noexcept : m_value(int64_t(value)) {}
  // Throws TScriptValueError for a value that is not finite.
  TScriptValue(double value);
  // Throws TScriptValueError for a text longer than KMaxScriptStringLength.
  TScriptValue(std::string value);
  TScriptValue(const char* value) : TScriptValue(std::string(value)) {}

  TScriptValueKind Kind() const noexcept { return static_cast<TScriptValueKind>(m_value.index()); }
  bool IsUndefined() const noexcept { return Kind() == TScriptValueKind::Undefined; }
  bool IsNumber() const noexcept { return Kind() == TScriptValueKind::Integer || Kind() == TScriptValueKind::Double; }
  bool IsString() const noexcept { return Kind() == TScriptValueKind::String; }

  // The value of each kind; only for a value of that kind.
  bool Bool() const noexcept { return *std::get_if<bool>(&m_value); }
  int64_t Integer() const noexcept { return *std::get_if<int64_t>(&m_value); }
  double Double() const noexcept { return *std::get_if<double>(&m_value); }
  const std::string& String() const noexcept { return *std::get_if<std::string>(&m_value); }
  std::string& String() noexcept { return *std::get_if<std::string>(&m_value); }
  // A number of either kind as a double.
  double Number() const noexcept { return Kind() == TScriptValueKind::Integer ? double(Integer()) : Double(); }

  // The kind's name for messages: "undefined", "bool", "integer", "double",
  // "string".
  static const char* KindName(TScriptValueKind kind) noexcept;
  const char* KindName() const noexcept { return KindName(Kind()); }

  // Strings and bools as they are, numbers in their shortest decimal form
  // (2.5, 3 for the double 3.0); undefined has no text.
  std::string ToText() const;

  friend bool operator==(const TScriptValue& a, const TScriptValue& b) noexcept = default;

 private:
  std::variant<TScriptUndefined, bool, int64_t, double, std::string> m_value;
};

// The binary operators, which the parser's tree and the evaluator share.
enum class TScriptOperator : uint8_t {
  Times,
  Divide,
  Remainder,
  Plus,
  Minus,
  Less,
  LessOrEqual,
  Greater,
  GreaterOrEqual,
  Equal,
  NotEqual,
  And,
  Or
};

// The operator as written, for messages.
const char* ScriptOperatorText(TScriptOperator op) noexcept;

// Arithmetic, joining and comparison; And and Or are evaluated by the
// evaluator, which skips their right operand. An integer with a double
// gives a double; integer overflow and division by zero throw.
TScriptValue ApplyScriptOperator(TScriptOperator op, const TScriptValue& a, const TScriptValue& b);
TScriptValue NegateScriptValue(const TScriptValue& a);
TScriptValue NotScriptValue(const TScriptValue& a);

// The conversion functions of the language: to_string of a bool, number or
// string; to_int and to_double of a number or of the decimal text of one
// (to_int of a double truncates toward zero).
TScriptValue ScriptToString(const TScriptValue& a);
TScriptValue ScriptToInt(const TScriptValue& a);
TScriptValue ScriptToDouble(const TScriptValue& a);

}  // namespace ImportRules
}  // namespace VeldspireCore
