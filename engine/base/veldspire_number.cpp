// Number parsing and formatting.
#include "base/veldspire_number.h"

#include <fmt/format.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <limits>
#include <type_traits>

#include "base/veldspire_string.h"

namespace VeldspireCore {

namespace {

template <typename TUnit>
size_t TextLength(const TUnit* text, size_t count) noexcept {
  if (count != size_t(-1)) return count;
  size_t n = 0;
  while (text[n]) ++n;
  return n;
}

constexpr bool IsSpace(uint32_t c) noexcept { return c == ' ' || (c >= '\t' && c <= '\r'); }
constexpr bool IsDigit(uint32_t c) noexcept { return c >= '0' && c <= '9'; }

// The value of a digit 0 to 9, a to f or A to F; 255 for anything else.
constexpr uint32_t DigitValue(uint32_t c) noexcept {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  // 255 is no smaller than any radix up to 255, so ParseInteger's one comparison with the radix
  // stops at foreign characters and at digits too large for it.
  return 255;
}

// Widens by way of the unsigned type of the same width. A signed char holding byte 0xE9 thus
// becomes 233, not 0xFFFFFFE9.
template <typename TUnit>
constexpr uint32_t Unit(TUnit u) noexcept {
  return static_cast<uint32_t>(static_cast<std::make_unsigned_t<TUnit>>(u));
}

// Reads an integer in the width of T, wrapping on overflow.
template <typename T, typename TUnit>
T ParseInteger(const TUnit* text, size_t count, size_t* length, int radix, bool signedForm) noexcept {
  using U = std::make_unsigned_t<T>;
  count = TextLength(text, count);
  size_t i = 0;
  bool negative = false;
  if (signedForm && count > 0 && Unit(text[0]) == '-') {
    negative = true;
    i = 1;
  }
  // Unsigned arithmetic makes the wrap well defined, where signed overflow would not be:
  // "4294967297" read in 32 bits gives 1.
  U value = 0;
  for (; i < count; ++i) {
    const uint32_t digit = DigitValue(Unit(text[i]));
    // The radix is tested for zero or less before the cast, since -1 would become 4294967295 and
    // admit every character as a digit.
    if (radix <= 0 || digit >= static_cast<uint32_t>(radix)) break;
    value = static_cast<U>(value * static_cast<U>(radix) + digit);
  }
  if (length) *length = i;
  // Negated while still unsigned: "-2147483648" reaches 2147483648, which no int32_t can hold, and
  // comes out as the smallest int32_t.
  if (negative) value = static_cast<U>(U(0) - value);
  return static_cast<T>(value);
}

// The largest decimal exponent read; beyond it the result is 0 or infinity.
constexpr int KMaximumExponent = 511;

}  // namespace

// Works in steps: find the extent of the mantissa, keep its significant digits, add the written
// exponent to the shift of the point, then hand digits and exponent to from_chars as one number.
// "12.50e3" has its point after 2 of 4 digits, so the shift is -2, the exponent 1, and "1250e1"
// gives 12500.
template <typename TUnit>
double StrtodHelper(const TUnit* text, size_t count, const TUnit** end) {
  count = TextLength(text, count);
  const TUnit* const limit = text + count;
  const TUnit* p = text;
  // Reports that no number was found: the end goes back to the very start, before any skipped
  // white space and sign, which is how ToDimension recognises the case.
  auto nothing = [&](double result) {
    if (end) *end = text;
    return result;
  };

  while (p < limit && IsSpace(Unit(*p))) ++p;
  if (p == limit) return nothing(0.0);

  bool negative = false;
  if (Unit(*p) == '-' || Unit(*p) == '+') {
    negative = Unit(*p) == '-';
    ++p;
    if (p == limit) return nothing(negative ? -0.0 : 0.0);
  }

  // The mantissa: digits with at most one point.
  const TUnit* mantissa = p;
  int64_t digits = 0;
  int64_t pointAt = -1;
  for (; p < limit; ++p) {
    const uint32_t c = Unit(*p);
    if (IsDigit(c)) {
      ++digits;
    } else if (c == '.' && pointAt < 0) {
      pointAt = digits;
    } else {
      break;
    }
  }
  if (digits == 0) return nothing(0.0);
  if (pointAt < 0) pointAt = digits;
  const TUnit* afterMantissa = p;

  // The first 18 significant digits form the value; further ones only move
  // the exponent. Leading zeros are not among them, so that a small number
  // keeps all of its digits.
  char number[48];
  size_t size = 0;
  int64_t position = 0;   // digits seen
  int64_t lastTaken = 0;  // digits up to the last one kept
  for (const TUnit* q = mantissa; q < afterMantissa; ++q) {
    const uint32_t c = Unit(*q);
    if (c == '.') continue;
    ++position;
    // Leading zeros are counted but not stored. For "0.00125" the point is after 1 digit and the
    // last digit taken is the 6th, so the digits 125 get the exponent 1 - 6 = -5.
    if (size == 0 && c == '0') {
      lastTaken = position;
    } else if (size < 18) {
      number[size++] = static_cast<char>(c);
      lastTaken = position;
    }
  }
  if (size == 0) number[size++] = '0';
  int64_t exponent = pointAt - lastTaken;

  // The exponent, only when a digit follows the 'e' and its sign.
  p = afterMantissa;
  // Until a digit is found p stays before the 'e', so "5em" reads as 5 and the caller still sees
  // "em".
  if (p < limit && (Unit(*p) == 'e' || Unit(*p) == 'E')) {
    const TUnit* e = p + 1;
    bool negativeExponent = false;
    if (e < limit && (Unit(*e) == '-' || Unit(*e) == '+')) {
      negativeExponent = Unit(*e) == '-';
      ++e;
    }
    if (e < limit && IsDigit(Unit(*e))) {
      int64_t written = 0;
      for (; e < limit && IsDigit(Unit(*e)); ++e) {
        // Beyond this the exponent is clamped anyway; stop growing it.
        if (written < 1000000000) written = written * 10 + (Unit(*e) - '0');
      }
      exponent += negativeExponent ? -written : written;
      p = e;
    }
  }

  // The limit applies to the combined exponent, not the written one: "0.001e512" comes to 509 and
  // passes. Clamping keeps the result, since 18 digits or fewer at either limit are already beyond
  // a double's range, or zero.
  if (exponent > KMaximumExponent || exponent < -KMaximumExponent) {
    exponent = exponent > 0 ? KMaximumExponent : -KMaximumExponent;
    errno = ERANGE;
  }
  // The digits times the power of ten, rounded once to the nearest double,
  // so that every double written in its shortest form reads back exactly.
  number[size++] = 'e';
  size = static_cast<size_t>(std::to_chars(number + size, number + sizeof number, exponent).ptr - number);
  double value = 0;
  // from_chars leaves value unchanged when out of range. The sign of the exponent tells which end
  // was passed: 18 digits without a positive exponent cannot overflow, and with one they cannot
  // underflow.
  if (std::from_chars(number, number + size, value).ec == std::errc::result_out_of_range)
    value = exponent > 0 ? std::numeric_limits<double>::infinity() : 0.0;
  if (end) *end = p;
  return negative ? -value : value;
}

template double StrtodHelper<char>(const char*, size_t, const char**);
template double StrtodHelper<uint16_t>(const uint16_t*, size_t, const uint16_t**);
template double StrtodHelper<char16_t>(const char16_t*, size_t, const char16_t**);

double Strtod(const char* text, size_t byteCount, const char** end) { return StrtodHelper(text, byteCount, end); }
double Strtod(const uint16_t* text, size_t count, const uint16_t** end) { return StrtodHelper(text, count, end); }
double Strtod(const char16_t* text, size_t count, const char16_t** end) { return StrtodHelper(text, count, end); }

// ---------------------------------------------------------------------------
// Digit grouping

namespace {

struct TGrouping {
  char16_t separator;
  int groupSize;
};

constexpr char16_t KThinSpace = 0x2009;

bool StartsWith(const char* text, const char* prefix) noexcept {
  return std::strncmp(text, prefix, std::strlen(prefix)) == 0;
}

bool OneOf(const char* text, std::initializer_list<const char*> names) noexcept {
  for (const char* name : names) {
    if (std::strcmp(text, name) == 0) return true;
  }
  return false;
}

TGrouping GroupingOf(const char* locale) noexcept {
  if (!locale || !*locale) return {KThinSpace, 3};
  // These exact names come before the prefix tests: "en-IN" also starts with "en" and would
  // otherwise get groups of three.
  if (OneOf(locale, {"bn-BD", "en-IN", "en-PK", "hi-IN"})) return {u',', 2};
  if (OneOf(locale, {"ne-NP", "ur-PK"})) return {KThinSpace, 2};
  if ((StartsWith(locale, "en") && std::strcmp(locale, "en-CA") != 0) || StartsWith(locale, "zh") ||
      OneOf(locale, {"es-MX", "fa-IR", "he-IL", "ja-JP", "km-KH", "ko-KR", "ms-MY", "th-TH"})) {
    return {u',', 3};
  }
  if (StartsWith(locale, "bs") || StartsWith(locale, "nl") ||
      OneOf(locale, {"da-DK", "de-AT", "de-DE", "el-GR", "es-CL", "es-CO", "es-UY", "id-ID", "it-IT", "ro-RO", "sl-SI",
                     "sr-RS", "tr-TR", "vi-VN"})) {
    return {u'.', 3};
  }
  return {KThinSpace, 3};
}

}  // namespace

String NumberString(int64_t value, const char* locale, const char* unitName) {
  const fmt::format_int decimal(value);
  const char* digits = decimal.data();
  const size_t size = decimal.size();
  // Both ends are compared because the absolute value of the smallest int64_t does not fit in an
  // int64_t.
  const bool group = value <= -10000 || value >= 10000;
  const TGrouping grouping = GroupingOf(locale);

  // At most 20 characters and 6 separators.
  char16_t units[32];
  // The longest case is a negative 19-digit value in groups of two: 20 characters and 8
  // separators, 28 units.
  size_t n = 0;
  const size_t firstDigit = digits[0] == '-' ? 1 : 0;
  for (size_t i = 0; i < size; ++i) {
    const size_t remaining = size - i;
    // With 1234567 and groups of two, separators fall where 5 and 3 digits remain, giving
    // 12,34,567. The test against firstDigit keeps a separator from following the minus sign, as
    // it would in -123456.
    if (group && i > firstDigit && remaining >= 3 && (remaining - 3) % grouping.groupSize == 0) {
      units[n++] = grouping.separator;
    }
    units[n++] = static_cast<char16_t>(digits[i]);
  }
  String result(units, n);
  if (unitName) {
    const char16_t space = u' ';
    result.Append(String(&space, 1));
    result.Append(String(unitName, size_t(-1)));
    if (value != 1) result.Append(String(u"s", 1));
  }
  return result;
}

// ---------------------------------------------------------------------------
// Parsers of MString

int32_t MString::ToInt32(size_t* length, int radix) const {
  return ParseInteger<int32_t>(Data(), Length(), length, radix, true);
}

int64_t MString::ToInt64(size_t* length, int radix) const {
  return ParseInteger<int64_t>(Data(), Length(), length, radix, true);
}

// Reads no sign: a text starting with '-' gives 0 and a length of 0.
uint32_t MString::ToUint32(size_t* length, int radix) const {
  return ParseInteger<uint32_t>(Data(), Length(), length, radix, false);
}

int32_t MString::ToInt32(const uint8_t* text, size_t byteCount, size_t* length, int radix) {
  return ParseInteger<int32_t>(text, byteCount, length, radix, true);
}

double MString::ToDouble(size_t* length) const {
  const uint16_t* text = Data();
  const uint16_t* end = text;
  const double value = Length() ? Strtod(text, Length(), &end) : 0.0;
  if (length) *length = static_cast<size_t>(end - text);
  return value;
}

namespace {

struct TLengthUnit {
  const char* name;
  double metres;
};

constexpr TLengthUnit KLengthUnits[] = {
    {"m", 1},       {"km", 1000},   {"mi", 1609.344}, {"nmi", 1852},
    {"\"", 0.0254}, {"in", 0.0254}, {"'", 0.3048},    {"ft", 0.3048},
};

// The factor of the unit units[0, count) to metres, or 0 for an unknown unit.
double LengthUnitFactor(const uint16_t* units, size_t count) noexcept {
  for (const TLengthUnit& unit : KLengthUnits) {
    const size_t n = std::strlen(unit.name);
    // Comparing lengths first keeps "m" from matching the start of "mi".
    if (n != count) continue;
    size_t i = 0;
    while (i < n && units[i] == static_cast<uint8_t>(unit.name[i])) ++i;
    if (i == n) return unit.metres;
  }
  return 0;
}

}  // namespace

// Adds up pairs of number and unit: 6'2" is 6 * 0.3048 + 2 * 0.0254 = 1.8796 metres, with a length
// of 4. The length reported is the end of the last pair that was added.
double MString::ToDimension(size_t* length) const {
  const uint16_t* text = Data();
  const size_t size = Length();
  double total = 0;
  size_t used = 0;
  size_t position = 0;
  while (position < size) {
    const uint16_t* numberEnd = text + position;
    const double number = Strtod(text + position, size - position, &numberEnd);
    if (numberEnd == text + position) break;
    size_t p = static_cast<size_t>(numberEnd - text);
    while (p < size && (text[p] == ' ' || text[p] == '_')) ++p;
    const size_t unitStart = p;
    while (p < size && text[p] != ' ' && text[p] != '.' && !IsDigit(text[p])) ++p;
    // A number without a unit counts as metres.
    double factor = 1;
    if (p > unitStart) {
      factor = LengthUnitFactor(text + unitStart, p - unitStart);
      // An unknown unit discards its number as well: "5 km 3 x" gives 5000 with a length of 4.
      if (factor == 0) break;
    }
    total += number * factor;
    used = position = p;
  }
  if (length) *length = used;
  return total;
}

}  // namespace VeldspireCore
