/*
 * Turns the text of SVG attribute values into numbers, name and value views and affine transforms.
 * Each parser walks the 16-bit units of its text by index, and a syntax error leaves through
 * Corrupt, which throws, so callers get no error value to test. Dimension reads its terms with
 * ReadDimensionTerm, and Opacity is a Dimension with fixed limits. Number lists and transform
 * lists share WholeNumber, which refuses a token with anything after the number. What was already
 * appended to a vector or put into a transform before a throw stays there.
 */
#include "graphics/veldspire_svg_values.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "base/veldspire_number.h"
#include "base/veldspire_result.h"
#include "base/veldspire_string.h"
#include "geometry/veldspire_transform.h"

namespace VeldspireCore {

namespace {

constexpr bool IsListSpace(uint16_t unit) noexcept {
  return unit == ' ' || unit == '\t' || unit == '\r' || unit == '\n';
}

using Svg::Corrupt;

// Whether units [start, end) spell the ASCII text exactly.
bool Spells(const uint16_t* units, size_t start, size_t end, const char* text) noexcept {
  // The bound is tested before the unit is read, and the final comparison refuses a longer token:
  // "skewX" does not match "skew". Case matters.
  size_t i = start;
  for (; *text; ++text, ++i) {
    if (i >= end || units[i] != static_cast<uint8_t>(*text)) return false;
  }
  return i == end;
}

// Reads one number with its unit from `pos`, leaving `pos` at the space or
// comma after the unit (or the end).
double ReadDimensionTerm(const Svg::TDimensionParam& param, const uint16_t* units, size_t length, size_t& pos) {
  const uint16_t* end = units + pos;
  const double number = Strtod(units + pos, length - pos, &end);
  // The end pointer becomes an index again, so the code below can compare it with the length.
  pos = static_cast<size_t>(end - units);
  while (pos < length && units[pos] == ' ') pos++;
  // The unit is cut out before anything is decided about it. In "12 px,3" it is "px", and pos
  // stops at the comma that Dimension looks for.
  const size_t unit_start = pos;
  while (pos < length && units[pos] != ' ' && units[pos] != ',') pos++;
  const size_t unit_end = pos;

  // The suffix has been stepped over but is ignored: "12cm" gives 12 here, with pos already behind
  // the "cm".
  if (!param.unitsAllowed && !param.percentAllowed) return number;
  const size_t unit_length = unit_end - unit_start;
  if (unit_length == 0 || Spells(units, unit_start, unit_end, "px")) return number;
  // The absolute units are multiples of a point, which is pointSize pixels. With a pointSize of
  // 1.25, "1in" gives 1 * 72 * 1.25 = 90.
  if (unit_length == 2) {
    if (Spells(units, unit_start, unit_end, "pt")) return number * param.pointSize;
    if (Spells(units, unit_start, unit_end, "pc")) return number * 12 * param.pointSize;
    if (Spells(units, unit_start, unit_end, "in")) return number * 72 * param.pointSize;
    if (Spells(units, unit_start, unit_end, "cm")) return number * 28.346456692913385 * param.pointSize;
    if (Spells(units, unit_start, unit_end, "mm")) return number * 2.834645669291339 * param.pointSize;
    if (Spells(units, unit_start, unit_end, "em")) return number * param.emSize;
    if (Spells(units, unit_start, unit_end, "ex")) return number * param.exSize;
  }
  if (unit_length == 1 && units[unit_start] == '%') {
    // A percent sign is an error when only units are allowed, even if a converter is set.
    // Otherwise "50%" of a percentBase of 200 gives 100.
    if (!param.percentAllowed) Corrupt();
    return number * param.percentBase / 100;
  }
  // Any other unit needs the converter, so without one it is a syntax error. The converter
  // receives the plain number and overwrites it.
  if (!param.unitConverter) Corrupt();
  double value = number;
  param.unitConverter->Convert(Text(units + unit_start, unit_length), value);
  return value;
}

bool IsSingleToken(const uint16_t* units, size_t start, size_t end, char c) noexcept {
  return end == start + 1 && units[start] == static_cast<uint8_t>(c);
}

// A token that must be one number exactly.
double WholeNumber(const uint16_t* units, size_t start, size_t end) {
  const uint16_t* number_end = units + start;
  const double value = Strtod(units + start, end - start, &number_end);
  // An empty token would satisfy the first test with no number read, hence the second one.
  if (number_end != units + end || end == start) Corrupt();
  return value;
}

}  // namespace

namespace Svg {

void Corrupt() { throw Result(KErrorCorrupt); }

// Only pointers are kept, so the text and the singleton string must outlive the tokenizer.
TListTokenizer::TListTokenizer(const MString& text, const char* singletons) noexcept
    : m_units(text.Data()), m_length(text.Length()), m_singletons(singletons) {}

bool TListTokenizer::Next(size_t& start, size_t& end) noexcept {
  while (m_pos < m_length && IsListSpace(m_units[m_pos])) m_pos++;
  // At the end of the text start and end keep their old values, so a caller must test the result
  // before using them.
  if (m_pos >= m_length) return false;
  start = m_pos;
  if (IsSingleton(m_units[m_pos])) {
    end = ++m_pos;
    return true;
  }
  while (m_pos < m_length && !IsListSpace(m_units[m_pos]) && !IsSingleton(m_units[m_pos])) m_pos++;
  end = m_pos;
  return true;
}

bool TListTokenizer::IsSingleton(uint16_t unit) const noexcept {
  // Singletons are ASCII; a larger unit must not match a char that has its high bit set.
  if (unit >= 128) return false;
  for (const char* s = m_singletons; *s; ++s)
    if (unit == static_cast<uint8_t>(*s)) return true;
  return false;
}

double Dimension(const TDimensionParam& param, const MString& text, size_t* used) {
  const uint16_t* units = text.Data();
  const size_t length = text.Length();
  size_t pos = 0;
  double value = ReadDimensionTerm(param, units, length, pos);

  if (param.rangeAllowed) {
    // The sign bit is used rather than a comparison with 0, so that a first value of -0.0 with a
    // minimum of 5 still gives -5.
    const bool negative = std::signbit(value);
    double magnitude = std::fabs(value);
    auto skip_spaces = [&] {
      while (pos < length && units[pos] == ' ') pos++;
    };
    skip_spaces();
    if (pos < length && units[pos] == ',') {
      pos++;
      // A comma that ends the text sets no limit and is not an error.
      if (pos < length) {
        const double minimum = ReadDimensionTerm(param, units, length, pos);
        if (minimum < 0) Corrupt();
        magnitude = std::max(magnitude, minimum);
      }
      skip_spaces();
      if (pos < length && units[pos] == ',') {
        pos++;
        if (pos < length) {
          const double maximum = ReadDimensionTerm(param, units, length, pos);
          if (maximum < 0) Corrupt();
          // The maximum is applied last and wins over a larger minimum: "3,5,4" goes from 3 to 5
          // and then to 4.
          magnitude = std::min(magnitude, maximum);
        }
      }
    }
    value = negative ? -magnitude : magnitude;
  }

  value = std::max(value, param.minimum);
  value = std::min(value, param.maximum);
  // Text after the last term is not refused here; the position lets the caller see where it
  // begins.
  if (used) *used = pos;
  return value;
}

int Opacity(const MString& text) {
  TDimensionParam param;
  param.unitsAllowed = false;
  param.percentAllowed = true;
  param.minimum = 0;
  param.maximum = 1;
  param.percentBase = 1;
  // Rounds half away from zero: "50%" becomes 0.5, then 127.5, then 128. A value such as "2" has
  // already been cut to 1 and gives 255.
  return static_cast<int>(std::lround(Dimension(param, text) * 255));
}

void ParseStyleAttrib(std::vector<Text>& views, const MString& style) {
  const uint16_t* units = style.Data();
  const size_t length = style.Length();
  size_t pos = 0;
  auto is_separator = [](uint16_t u) { return u == ':' || u == ';'; };
  // The next token: a ":" or ";" by itself, or the run up to the next one.
  auto next = [&](size_t& start, size_t& end) {
    // On failure start and end still describe the previous token, so the result must be tested
    // first.
    if (pos >= length) return false;
    start = pos;
    if (is_separator(units[pos])) {
      end = ++pos;
      return true;
    }
    while (pos < length && !is_separator(units[pos])) pos++;
    end = pos;
    return true;
  };
  auto rest_is_blank = [&] {
    for (size_t i = pos; i < length; i++)
      if (!IsListSpace(units[i])) return false;
    return true;
  };

  size_t start = 0;
  size_t end = 0;
  // White space after the last ";" (or an empty style) ends the text.
  while (!rest_is_blank()) {
    next(start, end);
    // A declaration must begin with a name, so ":red" fails, and so does the second ";" in
    // "a:b;;".
    if (end == start + 1 && is_separator(units[start])) Corrupt();
    views.push_back(Text(units + start, end - start).Trimmed());
    if (!next(start, end) || !IsSingleToken(units, start, end, ':')) Corrupt();
    if (next(start, end)) {
      // A ";" directly after the colon is an error, while blanks between them form a run that
      // passes.
      if (end == start + 1 && is_separator(units[start])) Corrupt();
      views.push_back(Text(units + start, end - start).Trimmed());
    } else {
      // An empty view is appended so that names and values keep alternating.
      views.push_back(Text(units + length, 0));
    }
    // The end of the text may stand in for the ";". A value cannot hold a colon: in "a:b:c" the
    // second one arrives here and throws.
    if (next(start, end) && !IsSingleToken(units, start, end, ';')) Corrupt();
  }
}

void AppendNumberListToArray(std::vector<double>& numbers, const MString& text) {
  const uint16_t* units = text.Data();
  const size_t length = text.Length();
  bool comma_allowed = false;  // only directly after a number
  size_t i = 0;
  while (i < length) {
    if (IsListSpace(units[i])) {
      i++;
      continue;
    }
    // White space leaves comma_allowed alone, so "1 , 2" is accepted. In "1,,2" the first comma
    // clears it and the second throws.
    if (units[i] == ',') {
      if (!comma_allowed) Corrupt();
      comma_allowed = false;
      i++;
      continue;
    }
    // A token runs to the next separator and must be one number exactly.
    size_t end = i;
    while (end < length && !IsListSpace(units[end]) && units[end] != ',') end++;
    // The token has at least one unit, since units[i] is neither space nor comma, so each pass
    // moves i on.
    numbers.push_back(WholeNumber(units, i, end));
    comma_allowed = true;
    i = end;
  }
}

std::vector<double> NumberArray(const MString& text) {
  std::vector<double> numbers;
  AppendNumberListToArray(numbers, text);
  return numbers;
}

}  // namespace Svg

void ApplyTransformAttribute(AffineTransform& target, const MString& list, double centreX, double centreY) {
  // With the brackets as singletons, functions may follow each other without a space. A comma
  // between two functions is taken for a name and then fails for want of a "(".
  Svg::TListTokenizer tokens(list, "(),");
  const uint16_t* units = tokens.Units();
  size_t name_start = 0;
  size_t name_end = 0;
  while (tokens.Next(name_start, name_end)) {
    size_t start = 0;
    size_t end = 0;
    if (!tokens.Next(start, end) || !IsSingleToken(units, start, end, '(')) Corrupt();
    double args[6] = {};
    int count = 0;
    for (;;) {
      if (!tokens.Next(start, end)) Corrupt();
      if (IsSingleToken(units, start, end, ')')) break;
      // The comma between arguments is optional, but an argument must follow it: in "(5,)" the ")"
      // goes to WholeNumber, which throws.
      if (IsSingleToken(units, start, end, ',') && !tokens.Next(start, end)) Corrupt();
      const double value = WholeNumber(units, start, end);
      // Tested before the store, because args holds six values.
      if (count == 6) Corrupt();
      args[count++] = value;
    }

    AffineTransform t;
    // Name and argument count must both match; "rotate" with two arguments falls through to
    // Corrupt.
    if (Spells(units, name_start, name_end, "matrix") && count == 6) {
      t = AffineTransform(args[0], args[1], args[2], args[3], args[4], args[5]);
    } else if (Spells(units, name_start, name_end, "translate") && (count == 1 || count == 2)) {
      t = AffineTransform(1, 0, 0, 1, args[0], count == 2 ? args[1] : 0);
    } else if (Spells(units, name_start, name_end, "scale") && (count == 1 || count == 2)) {
      // A single factor scales both axes, whereas a single "translate" argument leaves y at 0.
      t = AffineTransform(args[0], 0, 0, count == 2 ? args[1] : args[0], 0, 0);
    } else if (Spells(units, name_start, name_end, "rotate") && (count == 1 || count == 3)) {
      const double angle = args[0] * std::numbers::pi / 180;
      // For "rotate(90 5 5)" the cosine is 0 and the sine 1, so the translation is (5 + 5, 5 - 5)
      // = (10, 0), and the point (5, 5) maps to itself.
      const double cx = count == 3 ? args[1] : centreX;
      const double cy = count == 3 ? args[2] : centreY;
      const double cos = std::cos(angle);
      const double sin = std::sin(angle);
      // Turns about (cx, cy): moved to the origin, rotated, moved back.
      t = AffineTransform(cos, sin, -sin, cos, cx - cos * cx + sin * cy, cy - sin * cx - cos * cy);
    } else if (Spells(units, name_start, name_end, "skewX") && count == 1) {
      t = AffineTransform(1, 0, std::tan(args[0] * std::numbers::pi / 180), 1, 0, 0);
    } else if (Spells(units, name_start, name_end, "skewY") && count == 1) {
      t = AffineTransform(1, std::tan(args[0] * std::numbers::pi / 180), 0, 1, 0, 0);
    } else {
      Corrupt();
    }
    // Called in list order, so a later function acts earlier: with "translate(10) scale(2)" an x
    // of 3 becomes 6 and then 16.
    target.Prefix(t);
  }
}

}  // namespace VeldspireCore
