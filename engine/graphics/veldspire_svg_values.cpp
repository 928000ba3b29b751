#include "graphics/veldspire_svg_values.h"

#include "base/veldspire_number.h"
#include "base/veldspire_result.h"
#include "base/veldspire_string.h"

namespace VeldspireCore::Svg {

namespace {

constexpr bool IsListSpace(uint16_t unit) noexcept {
  return unit == ' ' || unit == '\t' || unit == '\r' || unit == '\n';
}

}  // namespace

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
    if (units[i] == ',') {
      if (!comma_allowed) throw Result(KErrorCorrupt);
      comma_allowed = false;
      i++;
      continue;
    }
    // A token runs to the next separator and must be one number exactly.
    size_t end = i;
    while (end < length && !IsListSpace(units[end]) && units[end] != ',') end++;
    const uint16_t* number_end = units + i;
    const double value = Strtod(units + i, end - i, &number_end);
    if (number_end != units + end) throw Result(KErrorCorrupt);
    numbers.push_back(value);
    comma_allowed = true;
    i = end;
  }
}

std::vector<double> NumberArray(const MString& text) {
  std::vector<double> numbers;
  AppendNumberListToArray(numbers, text);
  return numbers;
}

}  // namespace VeldspireCore::Svg
