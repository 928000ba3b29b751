/*
 * Builds expression values and converts between their texts and numbers. ValueOfLiteral picks a
 * reading by the first character and passes anything that looks like a decimal or "0x" number to
 * NumberLiteral, which tries the strict forms before the lenient one. The string constructors call
 * it when no number is given, and ToString goes back through them, so a formatted number is read
 * again from its own text.
 */
#include "style/veldspire_expression_value.h"

#include "base/veldspire_char.h"
#include "base/veldspire_format.h"
#include "base/veldspire_result.h"
#include "mapdata/veldspire_feature_type.h"

namespace VeldspireCore {

namespace {

// The result of FeatureTypeFromName that ValueOfLiteral treats as no match; with `noThrow` it is
// passed on as the value.
constexpr uint16_t KUnknownFeatureType = 0x7FFF;

bool IsWord(const MString& text, const char* word) noexcept {
  size_t length = text.Length();
  const uint16_t* units = text.Data();
  for (size_t i = 0; i < length; i++)
    if (word[i] == 0 || units[i] != static_cast<unsigned char>(word[i])) return false;
  return word[length] == 0;
}

double Failed(bool noThrow) {
  if (!noThrow) throw Result(KErrorCorrupt);
  return 0;
}

// A number parsed completely by MString::ToDouble or by the caller's parser.
bool ParseWhole(const MString& text, const ExpressionNumberParser& parseNumber, double& value) {
  size_t used = 0;
  // `value` is overwritten even when the parse stops early, so callers may use it only after a
  // true result.
  value = text.ToDouble(&used);
  if (used == text.Length()) return true;
  // The caller's parser gets the text from its start, not just the rest. An empty function is
  // skipped.
  if (parseNumber) {
    used = 0;
    value = parseNumber(text, used);
    if (used == text.Length()) return true;
  }
  return false;
}

// The value of a run of decimal digits.
double DigitsValue(const uint16_t* digits, size_t count) {
  if (count <= 19) {
    uint64_t value = 0;
    for (size_t i = 0; i < count; i++) value = value * 10 + (digits[i] - '0');
    return static_cast<double>(value);
  }
  return Text(digits, count).ToDouble(nullptr);
}

// The text must not be empty, since its first unit is read unchecked; ValueOfLiteral returns
// before calling for an empty one.
double NumberLiteral(const MString& text, bool noThrow, const ExpressionNumberParser& parseNumber) {
  const uint16_t* units = text.Data();
  size_t length = text.Length();
  double sign = 1;
  size_t start = 0;
  if (units[0] == '-') {
    sign = -1;
    start = 1;
  }
  size_t i = start;
  while (i < length && IsAsciiDigit(units[i])) i++;
  if (i == length) return sign * DigitsValue(units + start, length - start);

  if (units[0] == '0' && length > 2 && (units[1] == 'x' || units[1] == 'X')) {
    Text rest(units + 2, length - 2);
    size_t used = 0;
    int32_t value = rest.ToInt32(&used, 16);
    // Every unit after the prefix must be a hexadecimal digit: 0x1F gives 31, while a stray letter
    // such as in 0x1G fails.
    if (used == rest.Length()) return value;
    return Failed(noThrow);
  }

  double value = 0;
  if (ParseWhole(text, parseNumber, value)) return value;

  // Digit groups: blanks anywhere, and commas that stand three digits
  // before the end or before another such comma.
  String cleaned;
  for (size_t k = 0; k < length; k++) {
    uint16_t c = units[k];
    if (c == ' ' || (c == ',' && (length - k) % 4 == 0)) continue;
    cleaned.Append(&c, 1);
  }
  if (ParseWhole(cleaned, parseNumber, value)) return value;
  return Failed(noThrow);
}

}  // namespace

ExpressionValue::ExpressionValue(const Text& text, double number)
    : type(ExpressionValueType::String), number(number), text(text) {
  // Reading from the text does not throw here: "abc" carries 0 and "true" carries 1.
  if (number == KExpressionNumberNotGiven) this->number = ValueOfLiteral(text, true, false, {});
}

ExpressionValue::ExpressionValue(const String& text, double number)
    : type(ExpressionValueType::String), number(number) {
  if (text.Length() != 0) {
    // The characters live in the shared String, not in the value, so `text` still points at them
    // after the value is copied or moved.
    owner = std::make_shared<String>(text);
    this->text = Text(owner->Data(), owner->Length());
  }
  if (number == KExpressionNumberNotGiven) this->number = ValueOfLiteral(this->text, true, false, {});
}

double ExpressionValue::ValueOfLiteral(const MString& text, bool noThrow, bool allowFeatureTypeNames,
                                       const ExpressionNumberParser& parseNumber) {
  if (text.Length() == 0) return 0;
  uint16_t first = text.Data()[0];
  if (IsAsciiDigit(first) || first == '.' || first == '-') return NumberLiteral(text, noThrow, parseNumber);
  if (first == '#') {
    Text rest(text.Data() + 1, text.Length() - 1);
    size_t used = 0;
    // "#" without digits is 0, and "#FF" is 255.
    int32_t value = rest.Length() ? rest.ToInt32(&used, 16) : 0;
    if (used == rest.Length()) return value;
    return Failed(noThrow);
  }
  if (IsWord(text, "true")) return 1;
  if (IsWord(text, "false")) return 0;
  // Any other word counts as 0 without an error, even when throwing is allowed.
  if (!allowFeatureTypeNames) return 0;
  uint16_t type = FeatureTypeFromName(text);
  if (type == KUnknownFeatureType && !noThrow) throw Result(KErrorCorrupt);
  return type;
}

ExpressionValue ExpressionValue::ToString() const {
  switch (type) {
    case ExpressionValueType::String:
      return *this;
    case ExpressionValueType::Number: {
      char buffer[64];
      auto end = fmt::format_to_n(buffer, sizeof(buffer), "{:.16g}", number).out;
      // The number is taken from the formatted text and may differ slightly from the original: 0.1
      // + 0.2 becomes "0.3" and then carries exactly what "0.3" reads as. NaN becomes a word and
      // carries 0.
      return ExpressionValue(String(buffer, static_cast<size_t>(end - buffer)), KExpressionNumberNotGiven);
    }
    default:
      return ExpressionValue(Text(), 0);
  }
}

bool ExpressionValue::operator>=(const ExpressionValue& other) const {
  if (IsString() && other.IsString()) return text.Compare(other.text) >= 0;
  // Between a string and a number, the number carried by the string is compared.
  return number >= other.number;
}

bool ExpressionValue::Compare(const ExpressionValue& other, StringMatchMethod method) const {
  if (IsString() && other.IsString()) return text.Compare(other.text, method) == 0;
  // An undefined value holds NaN, so it equals nothing, not even another undefined value.
  return number == other.number;
}

}  // namespace VeldspireCore
