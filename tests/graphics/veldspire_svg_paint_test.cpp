// Tests of the SVG paints, gradient definitions and their paint servers,
// the "ft-height" unit and the SVG font properties.
#include "graphics/veldspire_svg_paint.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "base/veldspire_result.h"
#include "base/veldspire_string.h"
#include "graphics/veldspire_gradient.h"
#include "graphics/veldspire_svg_font.h"
#include "graphics/veldspire_textbox.h"
#include "graphics/veldspire_typeface.h"
#include "support/veldspire_xml_fixtures.h"

namespace VeldspireCore {
namespace {

using VeldspireTest::TTestAttributes;

// Checks how attribute and style texts become paints, gradient servers, fonts and text box styles,
// comparing exact colour values and numbers. The gradient tests follow one path: attributes build
// a CGradientParam, stop and range elements add to it, and NewGradient turns the result into a
// paint server whose colours are read at chosen pixels. The font tests first check single
// properties, then the step that applies size and stretch to a font instance. Texts that cannot be
// read are expected to throw a Result. The tests share no mutable state, so they can run in any
// order.
constexpr uint32_t KBlack = 0xFF000000;
constexpr uint32_t KWhite = 0xFFFFFFFF;

TEST(SvgPaintTest, ColoursAndServerReferences) {
  // The unnamed server comes first in the list, so the reference has to be resolved by name and
  // cannot pass by taking the first entry.
  auto server = std::make_shared<CRampGradient>();
  server->SetName(String("g1"));
  std::vector<std::shared_ptr<PaintServer>> servers = {std::make_shared<CRampGradient>(), server};

  const Paint red = Svg::Paint(String("red"), &servers, nullptr);
  // A colour value holds alpha in its top byte, then blue, green and red, so opaque red is
  // 0xFF0000FF and not 0xFFFF0000.
  EXPECT_EQ(red.color.Value(), 0xFF0000FFu);
  EXPECT_EQ(red.paintServer, nullptr);

  const Paint named = Svg::Paint(String("url(#g1)"), &servers, nullptr);
  // A paint that resolves to a server still carries a colour, opaque black.
  EXPECT_EQ(named.color.Value(), KBlack);
  EXPECT_EQ(named.paintServer, server);

  // Unresolved references and the bare "url(#)" go to the colour parser.
  EXPECT_EQ(Svg::Paint(String("url(#g2)"), &servers, nullptr).paintServer, nullptr);
  EXPECT_EQ(Svg::Paint(String("url(#)"), &servers, nullptr).paintServer, nullptr);
  // Plain colours need no server list, so null is accepted here. "none" gives 0, which is
  // transparent through its zero alpha.
  EXPECT_EQ(Svg::Paint(String("none"), nullptr, nullptr).color.Value(), 0u);
  // The text puts alpha last and the value puts it first: 00 ff 00 80 becomes 0x8000FF00.
  EXPECT_EQ(Svg::Paint(String("#00ff0080"), nullptr, nullptr).color.Value(), 0x8000FF00u);
}

TEST(SvgRampFeetUnitTest, HeightsToRampIndices) {
  const TRampFeetUnitConverter feet;
  // From 0 to 18100 feet the index climbs from 15 to 195, which is 180 steps of about 100 feet. So
  // 149.5 feet lies about 1.5 steps above 15 and gives the whole index 16. The ends are held:
  // 30000 and 40000 both give 255, while -1400 and -2000 both give 1, never 0.
  const std::pair<double, double> cases[] = {{0, 15},      {18099, 195}, {18100, 195}, {40000, 255},
                                             {30000, 255}, {-2000, 1},   {-1400, 1},   {149.5, 16}};
  for (const auto& [height, index] : cases) {
    double value = height;
    // Convert replaces the value in place, so each case works on its own copy of the height.
    feet.Convert(String("ft-height"), value);
    EXPECT_EQ(value, index) << height;
  }
  double value = 1;
  EXPECT_THROW(feet.Convert(String("m"), value), Result);
}

TEST(SvgGradientParamTest, ReadsAttributes) {
  const CGradientParam param(TTestAttributes({{"id", "g"},
                                              {"gradientUnits", "userSpaceOnUse"},
                                              {"gradientTransform", "translate(5)"},
                                              {"x1", "10%"},
                                              {"r", "12345678901234567890"},
                                              {"spreadMethod", "reflect"},
                                              {"spreadMethod", "sideways"},
                                              {"fx", "3"}}),
                             CGradientParam::Radial);
  EXPECT_EQ(param.id.CreateUtf8String(), "g");
  EXPECT_EQ(param.type, CGradientParam::Radial);
  EXPECT_TRUE(param.userSpace);
  EXPECT_EQ(param.gradientTransform, AffineTransform(1, 0, 0, 1, 5, 0));
  EXPECT_EQ(param.x1.CreateUtf8String(), "10%");
  // Geometry texts keep their first 16 units.
  EXPECT_EQ(param.r.CreateUtf8String(), "1234567890123456");
  // The unknown "sideways" comes after "reflect" and leaves the earlier value standing; it neither
  // resets the spread nor throws.
  EXPECT_EQ(param.spread, KSpreadReflect);
  EXPECT_EQ(param.fx.CreateUtf8String(), "3");
}

TEST(SvgGradientParamTest, StopsTakeTheirOpacityLast) {
  const Svg::TDimensionParam dimensions;
  CGradientParam param(TTestAttributes({}), CGradientParam::Linear);
  // Without a colour the stop is black, and an opacity of 0.5 becomes alpha 0x80.
  param.StartStopElement(TTestAttributes({{"offset", "50%"}, {"stop-opacity", "0.5"}}), dimensions);
  // The opacity precedes the colour here. Applying it on reading would let the opaque red
  // overwrite it, so it has to be held back until all attributes are read to give 0x800000FF.
  param.StartStopElement(TTestAttributes({{"stop-opacity", "0.5"}, {"offset", "0.5"}, {"stop-color", "red"}}),
                         dimensions);
  param.StartStopElement(TTestAttributes({{"style", "stop-color:#0000ff; offset:2; color:red; opacity:0"}}),
                         dimensions);
  // As an attribute the short name "color" does set the stop's colour, although the same name
  // inside a style is ignored.
  param.StartStopElement(TTestAttributes({{"color", "lime"}, {"opacity", "1"}}), dimensions);
  ASSERT_EQ(param.stops.size(), 4u);
  EXPECT_EQ(param.stops[0].offset, 0.5);
  EXPECT_EQ(param.stops[0].color.Value(), 0x80000000u);
  EXPECT_EQ(param.stops[1].offset, 0.5);
  EXPECT_EQ(param.stops[1].color.Value(), 0x800000FFu);
  // The style takes "offset", "stop-color" and "stop-opacity" only; offsets
  // are not limited here.
  EXPECT_EQ(param.stops[2].offset, 2);
  EXPECT_EQ(param.stops[2].color.Value(), 0xFFFF0000u);
  EXPECT_EQ(param.stops[3].color.Value(), 0xFF00FF00u);
}

TEST(SvgGradientParamTest, RangesInRampEntriesOrFeet) {
  CGradientParam param(TTestAttributes({}), CGradientParam::Ramp);
  param.StartRangeElement(TTestAttributes({{"start", "0ft-height"}, {"end", "18100ft-height"}, {"color", "red"}}));
  // The plain number 2.5 is rounded to entry 3, while the end goes through the feet conversion and
  // is held at 255. With no colour given, opacity 0 leaves black without alpha, which is the value
  // 0.
  param.StartRangeElement(TTestAttributes({{"range-opacity", "0"}, {"start", "2.5"}, {"end", "40000ft-height"}}));
  param.StartRangeElement(TTestAttributes({{"start", "-2000ft-height"}, {"range-color", "blue"}}));
  ASSERT_EQ(param.ranges.size(), 3u);
  EXPECT_EQ(param.ranges[0].start, 15);
  EXPECT_EQ(param.ranges[0].end, 195);
  EXPECT_EQ(param.ranges[0].color.Value(), 0xFF0000FFu);
  EXPECT_EQ(param.ranges[1].start, 3);
  EXPECT_EQ(param.ranges[1].end, 255);
  EXPECT_EQ(param.ranges[1].color.Value(), 0u);
  EXPECT_EQ(param.ranges[2].start, 1);
  EXPECT_EQ(param.ranges[2].color.Value(), 0xFFFF0000u);
  // A unit other than "ft-height" is an error, not a number with its unit dropped.
  EXPECT_THROW(param.StartRangeElement(TTestAttributes({{"start", "3m"}})), Result);
}

// A gradient definition from black at offset 0 to white at offset 1.
CGradientParam BlackToWhite(std::initializer_list<std::pair<const char*, const char*>> attributes,
                            CGradientParam::TGradientType type) {
  CGradientParam param{TTestAttributes(attributes), type};
  const Svg::TDimensionParam dimensions;
  param.StartStopElement(TTestAttributes({{"offset", "0"}, {"stop-color", "black"}}), dimensions);
  param.StartStopElement(TTestAttributes({{"offset", "1"}, {"stop-color", "white"}}), dimensions);
  return param;
}

// Each case names one pixel that must show the first stop and one that must show the last, which
// pins down both position and scale. The default linear gradient spans twice the half width: 2 *
// 100 = 200, and y has no effect. With cx 80 and a half width of 50, the radial centre is expected
// at 80 + (80 - 50) = 110, and the radius 10 puts white at 120. In user space, 50% of the
// reference width 400 is 200. A translation by 10 moves 0 and 100 to 10 and 110, and a viewport
// scale of 2 moves 100 to 200.
TEST(SvgGradientParamTest, NewGradientGeometry) {
  const Svg::TDimensionParam dimensions;
  const AffineTransform scale2(2, 0, 0, 2, 0, 0);
  struct TCase {
    const char* name;
    CGradientParam param;
    double halfWidth;
    double halfHeight;
    const AffineTransform* viewport;
    Point firstStop;  // a pixel of offset 0
    Point lastStop;   // a pixel of offset 1
  };
  const TCase cases[] = {
      {"linear over the element's width from the origin", BlackToWhite({}, CGradientParam::Linear), 100, 25, nullptr,
       Point(0, 0), Point(200, 40)},
      {"radial in the middle of the element", BlackToWhite({}, CGradientParam::Radial), 50, 50, nullptr, Point(50, 50),
       Point(100, 50)},
      {"radial centre moves by cx less the half width",
       BlackToWhite({{"cx", "80"}, {"r", "10"}}, CGradientParam::Radial), 50, 50, nullptr, Point(110, 50),
       Point(120, 50)},
      {"user space percentages of the reference size",
       BlackToWhite({{"gradientUnits", "userSpaceOnUse"}, {"x2", "50%"}}, CGradientParam::Linear), 10, 10, nullptr,
       Point(0, 0), Point(200, 0)},
      {"gradient transform", BlackToWhite({{"gradientTransform", "translate(10)"}}, CGradientParam::Linear), 50, 50,
       nullptr, Point(10, 0), Point(110, 0)},
      {"viewport transform", BlackToWhite({}, CGradientParam::Linear), 50, 50, &scale2, Point(0, 0), Point(200, 0)},
  };
  for (const TCase& c : cases) {
    const std::shared_ptr<PaintServer> server =
        c.param.NewGradient(dimensions, c.halfWidth, c.halfHeight, 400, 300, nullptr, c.viewport);
    // The server is dereferenced next, so a null one must end the test here.
    ASSERT_NE(server, nullptr) << c.name;
    EXPECT_EQ(server->Color(c.firstStop.x, c.firstStop.y).Value(), KBlack) << c.name;
    EXPECT_EQ(server->Color(c.lastStop.x, c.lastStop.y).Value(), KWhite) << c.name;
  }
}

TEST(SvgGradientParamTest, NewGradientCarriesSpreadRangesAndName) {
  CGradientParam param = BlackToWhite({{"id", "ramp"}, {"spreadMethod", "repeat"}}, CGradientParam::Ramp);
  param.StartRangeElement(TTestAttributes({{"start", "10"}, {"end", "12"}, {"color", "red"}}));
  const std::shared_ptr<PaintServer> server =
      param.NewGradient(Svg::TDimensionParam(), 128, 128, 256, 256, nullptr, nullptr);
  const auto* ramp = dynamic_cast<const CRampGradient*>(server.get());
  ASSERT_NE(ramp, nullptr);
  // The definition's spread and id must reach the server; the id becomes the name that a
  // "url(#...)" reference looks up.
  EXPECT_EQ(ramp->Spread(), KSpreadRepeat);
  EXPECT_EQ(server->Name().CreateUtf8String(), "ramp");
  EXPECT_EQ(server->Color(11, 0).Value(), 0xFF0000FFu);
  // The end of a range is exclusive: 10 to 12 colours entries 10 and 11, and entry 12 shows the
  // ramp's own colour again.
  EXPECT_EQ(server->Color(12, 0).Value(), server->Ramp()[12].Value());
  EXPECT_EQ(server->Color(255, 0).Value(), KWhite);
}

TEST(SvgFontTest, Properties) {
  Svg::TDimensionParam dimensions;
  dimensions.percentAllowed = true;
  dimensions.percentBase = 12;
  struct TCase {
    const char* name;
    const char* value;
    uint32_t style;
    const char* fontName;
    double size;
    double stretch;
  };
  // Starting with Serif and Bold set shows which properties clear a flag: "sans-serif" removes
  // Serif and "normal" weight removes Bold, whereas the other families only add theirs.
  const uint32_t start_style = FontStyleFlag::Serif | FontStyleFlag::Bold;
  // Size and stretch stay 0 unless their property is given. The percentage is taken of the base
  // 12, so 150% is 18, and an em counts 16, so 2em is 32. A family list that is no generic keyword
  // is kept whole as the font name.
  const TCase cases[] = {
      {"font-family", "serif", start_style, "", 0, 0},
      {"font-family", "sans-serif", FontStyleFlag::Bold, "", 0, 0},
      {"font-family", "cursive", start_style | FontStyleFlag::Cursive, "", 0, 0},
      {"font-family", "fantasy", start_style | FontStyleFlag::Fantasy, "", 0, 0},
      {"font-family", "monospace", start_style | FontStyleFlag::Monospace, "", 0, 0},
      {"font-family", "DejaVu Sans, Arial", start_style, "DejaVu Sans, Arial", 0, 0},
      {"font-style", "oblique", start_style | FontStyleFlag::Italic, "", 0, 0},
      {"font-weight", "normal", FontStyleFlag::Serif, "", 0, 0},
      {"font-weight", "700", start_style, "", 0, 0},
      {"font-size", "150%", start_style, "", 18, 0},
      {"font-size", "2em", start_style, "", 32, 0},
      {"font-stretch", "condensed", start_style, "", 0, 2.0 / 3},
      {"font-stretch", "normal", start_style, "", 0, 1},
      {"font-variant", "small-caps", start_style, "", 0, 0},
  };
  for (const TCase& c : cases) {
    // A fresh font for each case keeps the flags and name of one row out of the next.
    FontSpec font;
    font.style = start_style;
    double size = 0;
    double stretch = 0;
    const String name(c.name);
    const String value(c.value);
    HandleFontAttrib(font, Text(name), Text(value), dimensions, size, stretch);
    EXPECT_EQ(font.style, c.style) << c.name << ": " << c.value;
    EXPECT_EQ(font.name.CreateUtf8String(), c.fontName) << c.name << ": " << c.value;
    EXPECT_DOUBLE_EQ(size, c.size) << c.name << ": " << c.value;
    EXPECT_DOUBLE_EQ(stretch, c.stretch) << c.name << ": " << c.value;
  }
}

TEST(SvgFontTest, SizeAndStretchApplyToTheInstance) {
  Svg::TDimensionParam dimensions;
  FontSpec font;
  font.instance.transform = AffineTransform(1, 0, 0, 1, 3, 4);
  // The stretch is met before the size in this list, yet it must survive, so both are collected
  // first and applied afterwards, size before stretch.
  Svg::Font(font, TTestAttributes({{"style", "font-stretch:condensed"}, {"font-size", "20"}, {"text-color", "red"}}),
            dimensions);
  EXPECT_EQ(font.instance.size, 20);
  // Setting the size resets the transform before the stretch scales it.
  EXPECT_DOUBLE_EQ(font.instance.transform.a, 2.0 / 3);
  EXPECT_EQ(font.instance.transform.d, 1);
  // The translation by 3 set above is gone, which shows the reset.
  EXPECT_EQ(font.instance.transform.tx, 0);
  EXPECT_EQ(font.color.Value(), 0xFF0000FFu);

  FontSpec unchanged;
  Svg::Font(unchanged, String("fill:red"), dimensions);
  // A style without font properties leaves the default size 12 and the identity transform alone.
  EXPECT_EQ(unchanged.instance.size, 12);
  EXPECT_EQ(unchanged.instance.transform, AffineTransform());
  // A property name with no colon and value is rejected.
  EXPECT_THROW(Svg::Font(unchanged, String("font-size"), dimensions), Result);
}

TEST(SvgTextBoxStyleTest, FieldsFromAStyleText) {
  Svg::TDimensionParam dimensions;
  dimensions.percentAllowed = true;
  dimensions.percentBase = 20;
  TextBoxStyle style;
  // Margin and border colour start with values that the style text does not mention, so the checks
  // below can tell a full reset from a partial update.
  style.margin = 9;
  style.borderColor = 0xFF112233;
  Svg::TextBoxStyle(style,
                    String("width: 50%; padding: 2; border-width: 1.5; border-radius: 1em; "
                           "background-color: #ff000080; font-size: 30"),
                    dimensions);
  // 50% of the base 20 is 10. The "font-size" in the same text is no box field and is passed over
  // without an error.
  EXPECT_EQ(style.width, 10);
  EXPECT_EQ(style.padding, 2);
  EXPECT_EQ(style.margin, 0);  // not given: back to 0
  EXPECT_EQ(style.borderWidth, 1.5);
  EXPECT_EQ(style.borderRadius, 16);
  EXPECT_EQ(style.backgroundColor.Value(), 0x800000FFu);
  EXPECT_EQ(style.borderColor.Value(), 0u);
  EXPECT_THROW(Svg::TextBoxStyle(style, String("width: 5 %"), Svg::TDimensionParam()), Result);
}

}  // namespace
}  // namespace VeldspireCore
