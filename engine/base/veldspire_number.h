// Number parsing that behaves the same in every locale, and integers
// formatted with a locale's digit grouping. The integer, double and length
// parsers of texts are members of MString (veldspire_string.h); their bodies
// are in veldspire_number.cpp.
#pragma once

#include <cstddef>
#include <cstdint>

namespace VeldspireCore {

class String;

// Parses a decimal floating-point number: leading white space, an optional
// sign, digits with at most one '.', and an optional exponent. `end`, when
// not null, receives the position after the number, or the start of the text
// when there is none (the result is then 0). Of the mantissa's digits the
// first 18 are used; a decimal exponent beyond ±511 sets errno to ERANGE and
// is clamped. A count of size_t(-1) means a NUL-terminated text.
template <typename TUnit>
double StrtodHelper(const TUnit* text, size_t count, const TUnit** end);

double Strtod(const char* text, size_t byteCount, const char** end);
double Strtod(const uint16_t* text, size_t count, const uint16_t** end);
double Strtod(const char16_t* text, size_t count, const char16_t** end);

// The value in decimal, its digits grouped as the locale groups them (none
// below 10,000 in absolute value), followed by a space and the unit name
// (plural "s" unless the value is 1) when a unit name is given.
String NumberString(int64_t value, const char* locale, const char* unitName);

}  // namespace VeldspireCore
