// Tests of the SVG value parsers: dimensions, opacities, style attributes,
// number lists (and the dash arrays read from them) and transform lists.
#include "graphics/veldspire_svg_values.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/veldspire_result.h"
#include "base/veldspire_string.h"
#include "geometry/veldspire_pen.h"
#include "geometry/veldspire_transform.h"
#include "support/veldspire_result_fixtures.h"

namespace VeldspireCore {
namespace {

using VeldspireTest::ErrorOf;

TEST(SvgNumberListTest, Reads) {
  struct TCase {
    const char* text;
    std::vector<double> numbers;
  };
  // White space and at most one comma separate two numbers, and one comma may follow the last
  // number. The values can be compared exactly because each has an exact binary form.
  const TCase cases[] = {
      {"5 3", {5, 3}}, {"5,3", {5, 3}}, {" 5 , 3 ,", {5, 3}}, {"1e1\t2.5\r\n-3", {10, 2.5, -3}},
      {"", {}},        {"  ", {}},      {"0.5,0", {0.5, 0}},
  };
  for (const TCase& c : cases) EXPECT_EQ(Svg::NumberArray(String(c.text)), c.numbers) << "'" << c.text << "'";
}

TEST(SvgNumberListTest, MalformedListsAreCorrupt) {
  // A comma needs a number before it, so a leading, lone or doubled comma fails, even with spaces
  // between the two. Units are refused as well.
  for (const char* text : {",5", "5,,3", "5 , , 3", ",", "5 x", "5px", "abc", "1 2 -"}) {
    try {
      (void)Svg::NumberArray(String(text));
      // Reached only when nothing was thrown. An exception of another type is not caught here and
      // fails the test by itself.
      ADD_FAILURE() << "'" << text << "' was accepted";
    } catch (const Result& result) {
      EXPECT_EQ(result.Code(), KErrorCorrupt) << "'" << text << "'";
    }
  }
  // Appending keeps what was there.
  std::vector<double> numbers = {1};
  Svg::AppendNumberListToArray(numbers, String("2 3"));
  EXPECT_EQ(numbers, (std::vector<double>{1, 2, 3}));
}

TEST(DashArrayTest, FromText) {
  const DashArray dashes(String("10, 5 2"));
  // An odd number of lengths is kept as written and not doubled to make pairs of dash and gap.
  EXPECT_EQ(dashes.Lengths(), (std::vector<double>{10, 5, 2}));
  EXPECT_EQ(dashes.Size(), 3u);
  EXPECT_EQ(dashes[1], 5);
  EXPECT_TRUE(DashArray(String("")).IsEmpty());
  // Dash arrays follow the number list syntax, so a doubled comma fails here too.
  EXPECT_THROW(DashArray(String("10,,5")), Result);
}

// Converts "q" (quarter units) and refuses everything else.
class TQuarterConverter final : public Svg::MUnitConverter {
 public:
  // Changes the value in place. The error code differs from KErrorCorrupt on purpose of the tests
  // below, which can then tell a converter's refusal from the parser's own.
  void Convert(const MString& unit, double& value) const override {
    if (!(unit == "q")) throw Result(KErrorNotFound);
    value /= 4;
  }
};

TEST(SvgDimensionTest, UnitsPercentagesAndRanges) {
  // The converter is passed by pointer in the parameters, so it has to outlive them.
  static const TQuarterConverter quarters;
  Svg::TDimensionParam plain;  // the defaults: units on, no percentages, no range
  Svg::TDimensionParam percent = plain;
  percent.percentAllowed = true;
  percent.percentBase = 200;
  Svg::TDimensionParam points = plain;
  points.pointSize = 2;
  Svg::TDimensionParam no_units = plain;
  no_units.unitsAllowed = false;
  // Starts from the copy with units off, so the percentage case shows that a percent sign is still
  // understood when units are not.
  Svg::TDimensionParam only_percent = no_units;
  only_percent.percentAllowed = true;
  only_percent.percentBase = 10;
  Svg::TDimensionParam range = plain;
  range.rangeAllowed = true;
  Svg::TDimensionParam clamped = plain;
  clamped.minimum = 0;
  clamped.maximum = 5;
  Svg::TDimensionParam converted = plain;
  converted.unitConverter = &quarters;
  struct TCase {
    const char* name;
    // The table holds references, so the parameter objects must be declared before it and stay
    // alive through the loop.
    const Svg::TDimensionParam& param;
    const char* text;
    double value;
    size_t used;
  };
  // The used count covers the number, its unit and a space between them, but not the separator
  // after them: "7 px 3" uses 4. A point is one point size, so 3pt at size 2 gives 6 and 1pc gives
  // 12 * 2 = 24. In a range the limits follow the value and bound its magnitude: "-10,15" is
  // raised to 15 and keeps its sign, giving -15. Units work in the limits too, so "1,1in" gives
  // 72.
  const TCase cases[] = {
      {"plain number", plain, "12", 12, 2},
      {"pixels", plain, "12px", 12, 4},
      {"inch at point size 1", plain, "1in", 72, 3},
      {"points scale by the point size", points, "3pt", 6, 3},
      {"pica", points, "1pc", 24, 3},
      {"centimetre", plain, "1cm", 28.346456692913385, 3},
      {"millimetre", plain, "10mm", 28.34645669291339, 4},
      {"em", plain, "2em", 32, 3},
      {"ex", plain, "1ex", 4, 3},
      {"space before the unit", plain, "10 pt", 10, 5},
      {"ends at a comma", plain, "7px,3", 7, 3},
      {"ends at a space", plain, "7 px 3", 7, 4},
      {"percentage", percent, "50%", 100, 3},
      {"percentages switch units on", only_percent, "50%", 5, 3},
      {"units off skip the suffix", no_units, "12abc", 12, 5},
      {"no number", plain, "", 0, 0},
      {"clamped to the maximum", clamped, "7", 5, 1},
      {"clamped to the minimum", clamped, "-7", 0, 2},
      {"range raised to the minimum", range, "10,15,20", 15, 8},
      {"range keeps the sign", range, "-10,15", -15, 6},
      {"range lowered to the maximum", range, "25,1,20", 20, 7},
      {"range limits with units", range, "1,1in", 72, 5},
      {"range comma at the end", range, "10,", 10, 3},
      {"unit converter", converted, "10q", 2.5, 3},
  };
  for (const TCase& c : cases) {
    // None of the texts is 99 characters long, so a count that was not written would be noticed.
    size_t used = 99;
    // The comparison allows a few units in the last place, as centimetres and millimetres come
    // from inexact factors such as 72 / 2.54.
    EXPECT_DOUBLE_EQ(Svg::Dimension(c.param, String(c.text), &used), c.value) << c.name;
    EXPECT_EQ(used, c.used) << c.name;
  }
}

TEST(SvgDimensionTest, BadUnitsAreCorrupt) {
  static const TQuarterConverter quarters;
  Svg::TDimensionParam plain;
  Svg::TDimensionParam range = plain;
  range.rangeAllowed = true;
  Svg::TDimensionParam converted = plain;
  converted.unitConverter = &quarters;
  struct TCase {
    const char* name;
    const Svg::TDimensionParam& param;
    const char* text;
    uint32_t code;
  };
  // The value of a range may be negative, but its limits may not. An error thrown by the converter
  // reaches the caller unchanged and is not turned into KErrorCorrupt.
  const TCase cases[] = {
      {"percentage not allowed", plain, "50%", KErrorCorrupt},
      {"unknown unit", plain, "3q", KErrorCorrupt},
      {"units are case-sensitive", plain, "12PX", KErrorCorrupt},
      {"one-letter unit", plain, "3x", KErrorCorrupt},
      {"negative minimum", range, "10,-1", KErrorCorrupt},
      {"negative maximum", range, "10,1,-20", KErrorCorrupt},
      {"the converter's own failure passes", converted, "3zz", KErrorNotFound},
  };
  for (const TCase& c : cases)
    EXPECT_EQ(ErrorOf([&] { (void)Svg::Dimension(c.param, String(c.text)); }), c.code) << c.name;
}

TEST(SvgOpacityTest, NumbersAndPercentagesWithinLimits) {
  // Opacities become whole numbers from 0 to 255, rounded to the nearest: 0.5 gives 127.5 and so
  // 128, and 25% gives 63.75 and so 64. Values outside the limits are clamped, not refused: 150%
  // gives 255 and -1 gives 0.
  const std::pair<const char*, int> cases[] = {{"0.5", 128}, {"150%", 255}, {"-1", 0},
                                               {"1", 255},   {"0", 0},      {"25%", 64}};
  for (const auto& [text, opacity] : cases) EXPECT_EQ(Svg::Opacity(String(text)), opacity) << text;
}

TEST(SvgStyleAttributeTest, SplitsIntoTrimmedNamesAndValues) {
  struct TCase {
    const char* style;
    // Names and values alternate in one flat list, so the value of the name at index i is at i +
    // 1.
    std::vector<std::string> views;
  };
  // A semicolon may end the list, and the last declaration may have an empty value. Commas and
  // inner spaces belong to the value.
  const TCase cases[] = {
      {"fill:red;stroke:blue", {"fill", "red", "stroke", "blue"}},
      {" fill : red ;\n stroke:\tblue ; ", {"fill", "red", "stroke", "blue"}},
      {"fill:red;", {"fill", "red"}},
      {"fill:", {"fill", ""}},
      {"font-family:a, b", {"font-family", "a, b"}},
      {"", {}},
  };
  for (const TCase& c : cases) {
    const String style(c.style);
    std::vector<Text> views;
    Svg::ParseStyleAttrib(views, style);
    std::vector<std::string> texts;
    for (const Text& view : views) texts.push_back(view.CreateUtf8String());
    EXPECT_EQ(texts, c.views) << "'" << c.style << "'";
  }
  // An empty value is refused when a semicolon follows it, although "fill:" alone is accepted
  // above. Empty declarations, a missing name and a second colon fail too.
  for (const char* bad : {":red", "fill:red;;", "fill red", "fill:;stroke:red", "fill:red:blue", ";"}) {
    std::vector<Text> views;
    EXPECT_EQ(ErrorOf([&] { Svg::ParseStyleAttrib(views, String(bad)); }), KErrorCorrupt) << "'" << bad << "'";
  }
}

TEST(SvgTransformListTest, BuildsAndPrefixesTransforms) {
  struct TCase {
    const char* list;
    double centreX;
    double centreY;
    AffineTransform expected;
  };
  // The centre matters only to rotate with a single argument. About 5,5 a quarter turn takes x,y
  // to 10-y,x, hence tx = 10 and ty = 0. In the combined case tx stays 10, since the scale acts
  // before the translation; the other order would give 20.
  const TCase cases[] = {
      {"translate(10)", 0, 0, {1, 0, 0, 1, 10, 0}},
      {"translate(10, 20)", 0, 0, {1, 0, 0, 1, 10, 20}},
      {"scale(2)", 0, 0, {2, 0, 0, 2, 0, 0}},
      {"scale(2,3)", 0, 0, {2, 0, 0, 3, 0, 0}},
      {"rotate(90)", 5, 5, {0, 1, -1, 0, 10, 0}},
      {"rotate(90 0 0)", 5, 5, {0, 1, -1, 0, 0, 0}},
      {"rotate(90,5,5)", 0, 0, {0, 1, -1, 0, 10, 0}},
      {"matrix(1 2 3 4 5 6)", 0, 0, {1, 2, 3, 4, 5, 6}},
      {"skewX(45)", 0, 0, {1, 0, 1, 1, 0, 0}},
      {"skewY(45)", 0, 0, {1, 1, 0, 1, 0, 0}},
      // The last function acts first: scale, then translate.
      {"translate(10) scale(2)", 0, 0, {2, 0, 0, 2, 10, 0}},
      {" translate( 10 )\n", 0, 0, {1, 0, 0, 1, 10, 0}},
      {"", 0, 0, {}},
  };
  for (const TCase& c : cases) {
    AffineTransform t;
    ApplyTransformAttribute(t, String(c.list), c.centreX, c.centreY);
    const double got[6] = {t.a, t.b, t.c, t.d, t.tx, t.ty};
    const double want[6] = {c.expected.a, c.expected.b, c.expected.c, c.expected.d, c.expected.tx, c.expected.ty};
    // Sines, cosines and tangents are inexact, so the coefficients are compared one by one with a
    // small tolerance.
    for (int i = 0; i < 6; i++) EXPECT_NEAR(got[i], want[i], 1e-12) << c.list << " coefficient " << i;
  }
  // The list comes before what the target already did.
  AffineTransform target(3, 0, 0, 3, 0, 0);
  ApplyTransformAttribute(target, String("translate(1)"), 0, 0);
  // The target scales by 3, so moving by 1 before it gives a translation of 3. Appending the list
  // after the target would give 1.
  EXPECT_EQ(target, AffineTransform(3, 0, 0, 3, 3, 0));
}

TEST(SvgTransformListTest, WrongArgumentsAreCorrupt) {
  // Each function has its own permitted argument counts: rotate takes 1 or 3, so 2 fails. Seven
  // numbers are more than even matrix takes. The rest break the syntax: an unknown or missing
  // name, missing brackets, a doubled comma or a unit.
  for (const char* bad :
       {"rotate(1 2)", "matrix(1 2 3 4 5)", "translate()", "skewX(1 2)", "scale(1 2 3)", "translate(1 2 3 4 5 6 7)",
        "foo(1)", "translate(1", "translate 1", "scale(1,,2)", "translate(10px)", "translate(1)(2)", "(1)"}) {
    AffineTransform t;
    EXPECT_EQ(ErrorOf([&] { ApplyTransformAttribute(t, String(bad), 0, 0); }), KErrorCorrupt) << bad;
  }
}

}  // namespace
}  // namespace VeldspireCore
