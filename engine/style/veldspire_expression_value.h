// The value type every expression computes with: nothing, a number, or a
// text that also carries a number.
#pragma once

#include <cfloat>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>

#include "base/veldspire_string.h"
#include "base/veldspire_string_match_method.h"

namespace VeldspireCore {

// Parses a number with a unit from the start of a text and sets its second
// argument to the number of code units used.
using ExpressionNumberParser = std::function<double(const MString&, size_t&)>;

// The number that a string value is given when its number is to be read
// from its text.
constexpr double KExpressionNumberNotGiven = DBL_MAX;

enum class ExpressionValueType : int32_t {
  Undefined = 0,  // no value: a missing variable or an empty result
  Number = 1,
  String = 2  // a text, which also carries a number
};

// A value of an expression. Copies share owned text by reference count;
// a value without `owner` views characters kept elsewhere (a compiled
// operation, a dictionary entry, the text being evaluated) and is valid
// only while that storage lives unchanged.
class ExpressionValue {
 public:
  ExpressionValue() = default;
  // A string value viewing `text` without copying. KExpressionNumberNotGiven
  // as the number reads it from the text.
  ExpressionValue(const Text& text, double number);
  // A string value owning a copy of `text` (no storage for an empty text).
  ExpressionValue(const String& text, double number);
  // A number value.
  explicit ExpressionValue(double number) noexcept : type(ExpressionValueType::Number), number(number) {}

  ExpressionValue(const ExpressionValue&) = default;
  ExpressionValue(ExpressionValue&&) noexcept = default;
  ExpressionValue& operator=(const ExpressionValue&) = default;
  ExpressionValue& operator=(ExpressionValue&&) noexcept = default;

  // The number a literal text denotes: decimal digits (also grouped in
  // threes by commas or blanks), decimal fractions with exponents,
  // hexadecimal after "0x" or "#", "true" and "false", and, when allowed,
  // feature-type names. Throws KErrorCorrupt for a malformed number (or an
  // unknown feature-type name) unless `noThrow`, which gives 0 instead
  // (0x7FFF for an unknown feature-type name).
  static double ValueOfLiteral(const MString& text, bool noThrow, bool allowFeatureTypeNames,
                               const ExpressionNumberParser& parseNumber);

  // The value as a string value: numbers are formatted with 16 significant
  // digits; an undefined value gives an empty text with the number 0.
  ExpressionValue ToString() const;
  // Text order when both are strings, else numbers (false with NaN).
  bool operator>=(const ExpressionValue& other) const;
  // True when equal: texts under the match method when both are strings,
  // else numbers.
  bool Compare(const ExpressionValue& other, StringMatchMethod method) const;

  // The truth value: a non-empty text, a number other than 0 (NaN counts
  // as true); undefined is false.
  bool IsTrue() const noexcept {
    switch (type) {
      case ExpressionValueType::String:
        return text.Length() != 0;
      case ExpressionValueType::Number:
        return number != 0;
      default:
        return false;
    }
  }
  bool IsString() const noexcept { return type == ExpressionValueType::String; }

  ExpressionValueType type = ExpressionValueType::Undefined;
  double number = std::numeric_limits<double>::quiet_NaN();
  Text text;
  std::shared_ptr<String> owner;
};

}  // namespace VeldspireCore
