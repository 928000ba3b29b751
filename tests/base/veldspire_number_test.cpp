/*
 * Pins down how numbers are read from text and how integers are written with digit grouping. The
 * parsers share one contract: they return the value of the longest usable prefix and report how
 * many characters it took, so most rows pair a value with a length. Integer rows run through three
 * entry points, 32-bit, 64-bit and raw bytes, which must agree. Strtod is tested both through
 * String and directly, where it reports an end pointer and sets errno when the value is out of
 * range. The last tests cover grouping by locale and unit names.
 */
#include "base/veldspire_number.h"

#include <cerrno>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "base/veldspire_string.h"

namespace VeldspireCore {
namespace {

// Integers take no leading space and no plus sign. A lone "-" still counts as one character read.
// Radix 8 stops "789" at the 8 and gives 7 with length 1. Letters count as digits up to f in
// either case, but z is refused even in radix 36.
TEST(NumberParsingTest, Integers) {
  struct Case {
    const char* text;
    int radix;
    int64_t expected;
    size_t length;
  };
  const Case cases[] = {
      {"-12abc", 10, -12, 3},
      {"-12abc", 16, -0x12abc, 6},
      {"+5", 10, 0, 0},
      {" 5", 10, 0, 0},
      {"-", 10, 0, 1},
      {"", 10, 0, 0},
      {"0777", 8, 0777, 4},
      {"789", 8, 7, 1},
      {"FFg", 16, 255, 2},
      {"zz", 36, 0, 0},
      {"2147483647", 10, 2147483647, 10},
      {"-2147483648", 10, -2147483648LL, 11},
  };
  for (const Case& c : cases) {
    const String text(c.text);
    // 99 fits none of the rows, so a parser that fails to write the length is caught. It is put
    // back before the next call for the same reason.
    size_t length = 99;
    EXPECT_EQ(text.ToInt32(&length, c.radix), static_cast<int32_t>(c.expected)) << c.text << " radix " << c.radix;
    EXPECT_EQ(length, c.length) << c.text << " radix " << c.radix;
    length = 99;
    EXPECT_EQ(text.ToInt64(&length, c.radix), c.expected) << c.text << " radix " << c.radix;
    EXPECT_EQ(length, c.length) << c.text << " radix " << c.radix;
    length = 99;
    const auto* bytes = reinterpret_cast<const uint8_t*>(c.text);
    EXPECT_EQ(MString::ToInt32(bytes, std::strlen(c.text), &length, c.radix), static_cast<int32_t>(c.expected))
        << c.text << " as bytes";
    EXPECT_EQ(length, c.length) << c.text << " as bytes";
  }

  // 2147483648 is 2^31, one above the largest int32_t, and comes out as the smallest value instead
  // of being clamped.
  EXPECT_EQ(String("2147483648").ToInt32(), std::numeric_limits<int32_t>::min()) << "wraps";
  EXPECT_EQ(String("9223372036854775808").ToInt64(), std::numeric_limits<int64_t>::min()) << "wraps";
  EXPECT_EQ(String("12").ToInt32(nullptr, 10), 12) << "length may be null";

  size_t length = 99;
  EXPECT_EQ(String("ff").ToUint32(&length, 16), 255u);
  EXPECT_EQ(length, 2u);
  EXPECT_EQ(String("ff").ToUint32(&length, 10), 0u);
  EXPECT_EQ(length, 0u);
  EXPECT_EQ(String("-1").ToUint32(&length, 10), 0u) << "no sign for unsigned";
  EXPECT_EQ(length, 0u);
  EXPECT_EQ(String("4294967295").ToUint32(&length), 4294967295u);
}

// Unlike the integer parsers, this one skips leading white space and accepts a plus sign. Skipped
// space counts in the length: two spaces and "1.5e3" give 7. An exponent mark without digits is
// left unread, so "1e" has length 1. With no digits at all the length is 0, even after a sign or
// spaces.
TEST(NumberParsingTest, ToDouble) {
  struct Case {
    const char* text;
    double expected;
    size_t length;
  };
  const Case cases[] = {
      {"  1.5e3x", 1500, 7}, {"1e", 1, 1},           {"1e+", 1, 1},
      {"2E-2", 0.02, 4},     {".5", 0.5, 2},         {".", 0, 0},
      {"-", 0, 0},           {"+7.25", 7.25, 5},     {"-0.125", -0.125, 6},
      {"12.5.3", 12.5, 4},   {"\t\n\v\f\r 3", 3, 7}, {"   ", 0, 0},
      {"abc", 0, 0},         {"0001", 1, 4},
  };
  for (const Case& c : cases) {
    size_t length = 99;
    EXPECT_DOUBLE_EQ(String(c.text).ToDouble(&length), c.expected) << c.text;
    EXPECT_EQ(length, c.length) << c.text;
  }
  // EXPECT_DOUBLE_EQ takes -0 and 0 as equal, so the sign bit needs a check of its own.
  EXPECT_TRUE(std::signbit(Strtod("-", 1, nullptr))) << "a lone '-' gives -0";
}

TEST(NumberParsingTest, StrtodDigitsAndExponentLimits) {
  const char* end = nullptr;
  // 25 digits: the first 18 are kept and the rest scale by 10^7.
  const char* long1 = "1234567890123456789012345";
  EXPECT_EQ(Strtod(long1, std::strlen(long1), &end), 1.23456789012345678e24);
  EXPECT_EQ(end, long1 + 25);
  const char* longFraction = "0.12345678901234567890123";
  EXPECT_EQ(Strtod(longFraction, std::strlen(longFraction), &end), 0.123456789012345678)
      << "leading zeros are not among the 18 digits";
  EXPECT_EQ(end, longFraction + std::strlen(longFraction));

  // The value in range below leaves errno alone, so it is cleared before each call whose effect on
  // it is checked.
  errno = 0;
  EXPECT_EQ(Strtod("1e600", 5, &end), std::numeric_limits<double>::infinity());
  EXPECT_EQ(errno, ERANGE);
  errno = 0;
  EXPECT_EQ(Strtod("1e-600", 6, &end), 0.0);
  EXPECT_EQ(errno, ERANGE);
  errno = 0;
  EXPECT_EQ(Strtod("1e99999999999999999999", 22, &end), std::numeric_limits<double>::infinity())
      << "a huge written exponent";
  EXPECT_EQ(errno, ERANGE);
  errno = 0;
  EXPECT_DOUBLE_EQ(Strtod("1e308", 5, &end), 1e308);
  EXPECT_EQ(errno, 0);

  // The byte count bounds the text; -1 reads up to the terminating zero.
  EXPECT_EQ(Strtod("12345", 3, &end), 123.0);
  EXPECT_EQ(Strtod("6.5", size_t(-1), &end), 6.5);

  const std::u16string wide = u"  -2.5e1 m";
  const char16_t* wideEnd = nullptr;
  EXPECT_EQ(Strtod(wide.data(), wide.size(), &wideEnd), -25.0);
  // Two spaces and the six characters of "-2.5e1" make 8. The space before the m is not taken.
  EXPECT_EQ(wideEnd, wide.data() + 8);
}

// The shortest form of a double has at most 17 significant digits, so the limit of 18 kept digits
// never cuts one of these texts.
TEST(NumberParsingTest, StrtodReadsShortestFormsBackExactly) {
  // Every double written in its shortest round-trip form, at every scale,
  // reads back as the same double: one rounding of the decimal value, not
  // one per power of ten.
  std::mt19937_64 random(11);
  // The fixed seed gives the same values on each run. Eight scales of 20000 values make 160000
  // texts, from near 1e-300 up to 1e300.
  std::uniform_real_distribution<double> unit(0, 1);
  size_t wrong = 0;
  for (double scale : {1.0, 1e-3, 1e4, 1e22, 1e74, 1e-20, 1e-300, 1e300}) {
    for (int i = 0; i < 20000; i++) {
      const double value = unit(random) * scale;
      const std::string text = fmt::format("{}", value);
      const char* end = nullptr;
      if (Strtod(text.c_str(), text.size(), &end) != value || end != text.c_str() + text.size()) {
        // At most five failing texts are printed, while the count goes on for the check after the
        // loops.
        if (wrong++ < 5) ADD_FAILURE() << text;
      }
    }
  }
  EXPECT_EQ(wrong, 0u);
  EXPECT_EQ(Strtod("0.1", 3, nullptr), 0.1);
  EXPECT_EQ(Strtod("5.000000000000001e+74", 21, nullptr), 5.000000000000001e+74);
  EXPECT_EQ(Strtod("4.9e-324", 8, nullptr), 4.9e-324) << "the smallest subnormal";
  EXPECT_EQ(Strtod("1.7976931348623157e308", 22, nullptr), 1.7976931348623157e308);
  EXPECT_EQ(Strtod("1e400", 5, nullptr), std::numeric_limits<double>::infinity());
  // This passes for -0 as well, since the two zeros compare equal.
  EXPECT_EQ(Strtod("-1e-400", 7, nullptr), 0.0);
}

// Terms add up in metres: 10 ft 2 in is 10 * 0.3048 + 2 * 0.0254 = 3.0988. A number without a unit
// is taken as it stands. An unknown unit ends the reading before its number, so "2 km 7 furlongs"
// keeps 2000 with length 4, and "7 furlongs" alone gives 0. Units are case-sensitive: "5 M" is
// refused.
TEST(NumberParsingTest, ToDimension) {
  struct Case {
    const char* text;
    double expected;
    size_t length;
  };
  const Case cases[] = {
      {"3.5 m", 3.5, 5},
      {"10 ft 2 in", 3.0988, 10},
      {"5 ft 6 in", 1.6764, 9},
      {"2 km", 2000, 4},
      {"12", 12, 2},
      {"7 furlongs", 0, 0},
      {"2 km 7 furlongs", 2000, 4},
      {"1.5mi", 2414.016, 5},
      {"1 nmi", 1852, 5},
      {"6'", 1.8288, 2},
      {"4\"", 0.1016, 2},
      {"3__m", 3, 4},
      {"5 M", 0, 0},
      {"2 m abc", 2, 3},
      {"", 0, 0},
  };
  for (const Case& c : cases) {
    size_t length = 99;
    // Sums of converted terms carry rounding errors, hence a tolerance and not an exact match.
    EXPECT_NEAR(String(c.text).ToDimension(&length), c.expected, 1e-12) << c.text;
    EXPECT_EQ(length, c.length) << c.text;
  }
}

// Grouping starts at five digits, so 1234 stays whole even for de-DE. Indian grouping takes three
// digits and then pairs, as in 12,34,567. A null or empty locale gives groups of three with a thin
// space, U+2009. The smallest int64_t is among the rows because its magnitude does not fit in
// int64_t.
TEST(NumberStringTest, GroupsByLocale) {
  struct Case {
    int64_t value;
    const char* locale;
    const char16_t* expected;
  };
  const Case cases[] = {
      {1234, "de-DE", u"1234"},
      {-9999, "en-US", u"-9999"},
      {12345, "de-DE", u"12.345"},
      {1234567, "hi-IN", u"12,34,567"},
      {-123456, nullptr, u"-123\u2009456"},
      {-123456, "", u"-123\u2009456"},
      {1234567, "en-GB", u"1,234,567"},
      {1234567, "en-CA", u"1\u2009234\u2009567"},
      {1234567, "en-IN", u"12,34,567"},
      {1234567, "ur-PK", u"12\u200934\u2009567"},
      {1234567, "zh-TW", u"1,234,567"},
      {1234567, "nl-BE", u"1.234.567"},
      {1234567, "fr-FR", u"1\u2009234\u2009567"},
      {10000, "ja-JP", u"10,000"},
      {123456789012, "it-IT", u"123.456.789.012"},
      {std::numeric_limits<int64_t>::min(), "en", u"-9,223,372,036,854,775,808"},
  };
  for (const Case& c : cases) {
    const String s = NumberString(c.value, c.locale, nullptr);
    EXPECT_EQ(s, Text(c.expected)) << c.value << " " << (c.locale ? c.locale : "(none)") << ": "
                                   << s.CreateUtf8String();
  }
}

// The plural "s" is left off for exactly 1: both 0 and -1 take it. The unit name comes in as
// UTF-8.
TEST(NumberStringTest, UnitNames) {
  EXPECT_EQ(NumberString(1, nullptr, "metre"), Text(u"1 metre"));
  EXPECT_EQ(NumberString(2, nullptr, "metre"), Text(u"2 metres"));
  EXPECT_EQ(NumberString(0, nullptr, "metre"), Text(u"0 metres"));
  EXPECT_EQ(NumberString(-1, nullptr, "metre"), Text(u"-1 metres"));
  EXPECT_EQ(NumberString(25000, "en-US", "k\xC3\xBClometer"), Text(u"25,000 k\u00FClometers"));
}

}  // namespace
}  // namespace VeldspireCore
