// Legends: their framework, sizes in units, settings, the scale in line
// texts, the lines each operation adds and the standard legends.
#include "draw/veldspire_legend.h"

#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "draw/veldspire_map.h"
#include "framework/veldspire_framework.h"
#include "framework/veldspire_framework_engine.h"
#include "mapdata/veldspire_map_object.h"
#include "style/veldspire_draw_param.h"
#include "style/veldspire_style_sheet.h"
#include "support/veldspire_framework_fixtures.h"

using namespace VeldspireCore;
using namespace VeldspireTest;

namespace {

// A framework of the test map at the resolution, and legends of it.
class LegendTest : public testing::Test {
 protected:
  // Gives null when the map cannot be opened as a framework, so callers must check before use. A
  // resolution that is refused is reported by EXPECT_EQ but does not stop the helper: the
  // framework is still returned.
  std::unique_ptr<Framework> FrameworkAt(double dpi) {
    std::unique_ptr<Framework> framework = NewFramework(m_map, FrameworkSheet("<layer name='land'/>"));
    if (framework) {
      EXPECT_EQ(framework->SetResolutionDpi(dpi), KErrorNone);
    }
    return framework;
  }

  // Puts a new framework into m_framework and builds the legend from it. A second call in the same
  // test destroys the earlier framework, so a legend made before then loses its main map, which it
  // holds only weakly. The result starts as KErrorGeneral so that the check fails unless
  // Legend::New itself writes KErrorNone.
  std::unique_ptr<Legend> LegendAt(double dpi, uint32_t style = 0) {
    m_framework = FrameworkAt(dpi);
    if (!m_framework) return nullptr;
    Result result(KErrorGeneral);
    std::unique_ptr<Legend> legend = Legend::New(result, *m_framework, style);
    EXPECT_EQ(result, KErrorNone) << result.ToString();
    return legend;
  }

  // Declared before m_framework because members are destroyed in reverse order: the map file
  // outlives the framework made from it.
  FrameworkMapFile m_map;
  std::unique_ptr<Framework> m_framework;
};

std::string LegendUtf8(const MString& text) { return text.CreateUtf8String(); }

TEST_F(LegendTest, MakesItsOwnFrameworkWithTheMapsSettings) {
  std::unique_ptr<Framework> framework = FrameworkAt(72);
  ASSERT_TRUE(framework);
  // Locale and units are set before Legend::New, because the legend takes them over when it is
  // made. The checks on its own framework below depend on this order.
  framework->SetLocale("fr");
  framework->SetMetricUnits(false);
  Result result(KErrorGeneral);
  const std::unique_ptr<Legend> legend = Legend::New(result, *framework, 0);
  ASSERT_TRUE(legend) << result.ToString();
  EXPECT_EQ(result, KErrorNone);
  const Framework& own = legend->LegendFramework();
  // A legend drawn as a notice runs on the thread that draws notices, and
  // the engine has no lock: the legend framework has an engine of its own.
  EXPECT_NE(own.Engine(), framework->Engine());
  // Two levels are compared: the framework engine, and the CEngine inside it. Two different
  // wrappers round one shared CEngine would pass the check above but still let two threads meet in
  // the same engine.
  EXPECT_NE(own.Engine()->Engine(), framework->Engine()->Engine());
  EXPECT_FALSE(own.DrawParam()->drawBackground);
  EXPECT_TRUE(framework->DrawParam()->drawBackground) << "the map keeps its background";
  EXPECT_EQ(own.Locale(), "fr");
  EXPECT_FALSE(own.MetricUnits());
  EXPECT_EQ(legend->MainMap(), framework->Map());

  // At 72 dots per inch the pixel defaults equal their point sizes.
  const TLegendSettings& s = legend->Settings();
  EXPECT_EQ(s.resolution, 72);
  // An inch is 2.54 cm, so 72 dots per inch are 72 / 2.54 * 100, about 2834.6 pixels per metre.
  // The division is not exact in floating point, hence the tolerance.
  EXPECT_NEAR(s.pixelsPerMetre, 72 / 2.54 * 100, 1e-9);
  EXPECT_EQ(s.pixelsPerPoint, 1);
  EXPECT_EQ(s.borderRadius, 4);
  EXPECT_EQ(s.marginWidth, 8);
  EXPECT_EQ(s.minLineHeight, 14);
  // A new legend starts at 7 pixels here, under the 10 that SetFontSize would give at this
  // resolution: the bounds belong to the setter and are not applied to the starting value.
  EXPECT_EQ(s.font.instance.size, 7);
  EXPECT_EQ(s.font.color, Color(0xFFAAAAAA));
  EXPECT_EQ(s.backgroundColor, Color(0xFFFFFFFF));
  EXPECT_EQ(s.borderColor, Color(0xFFAAAAAA));
  EXPECT_EQ(s.borderWidth, 0);
  EXPECT_EQ(s.alignment, Align::Left);
  EXPECT_EQ(legend->DiagramColor(), Color(0xFF555555));
  EXPECT_FALSE(legend->HasScale());
  EXPECT_FALSE(legend->UsesRoute());
  EXPECT_TRUE(legend->Lines().empty());

  // The legend holds the map weakly.
  const std::weak_ptr<CMap> map = framework->Map();
  // The test keeps just a weak pointer too, so the local framework is the owner that matters. Once
  // it goes the map must expire, and MainMap has to answer null instead of a dangling pointer.
  framework.reset();
  EXPECT_TRUE(map.expired());
  EXPECT_EQ(legend->MainMap(), nullptr);
}

TEST_F(LegendTest, PixelsConvertUnitsOfExactlyTwoLetters) {
  const std::unique_ptr<Legend> legend = LegendAt(144);
  ASSERT_TRUE(legend);
  constexpr double KNaN = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    double value;
    const char* unit;
    int32_t pixels;
  };
  // Halves round away from zero, so 2.5 gives 3 and -2.5 gives -3. The two small negative values
  // lie on either side of that limit: -0.24 pt is -0.48 pixels and gives 0, -0.26 pt is -0.52 and
  // gives -1. Not-a-number gives 0, and values beyond 32 bits stop at the nearest end of the range
  // instead of overflowing.
  const Case cases[] = {
      {1, "pt", 2},
      {2.5, "px", 3},  // an unknown unit: pixels
      {-2.5, nullptr, -3},
      {1, "ptx", 1},
      {1, "p", 1},
      {1, "", 1},
      {1.25, "PT", 1},
      {1, "pc", 24},
      {1, "in", 144},
      {2.54, "cm", 144},
      {25.4, "mm", 144},
      {-0.24, "pt", 0},
      {-0.26, "pt", -1},
      {KNaN, "pt", 0},
      {1e300, "in", std::numeric_limits<int32_t>::max()},
      {-1e300, nullptr, std::numeric_limits<int32_t>::min()},
  };
  for (const Case& c : cases) {
    // A null unit is a valid argument to Pixels but must not be streamed as a C string, so the
    // message replaces it.
    EXPECT_EQ(legend->Pixels(c.value, c.unit), c.pixels) << c.value << " " << (c.unit ? c.unit : "(null)");
  }
}

TEST_F(LegendTest, SettingsTakeUnitsAndKeepSizesInRange) {
  struct FontCase {
    double dpi;
    double size;
    const char* unit;
    double pixels;
  };
  // The sizes fit a lower bound of 10 pixels or 4 pt, whichever is larger, and an upper bound of
  // 72 pt. At 72 dpi 4 pt is just 4 pixels, so 10 counts; at 300 dpi it is 16.67, which rounds to
  // 17. Two inches at 300 dpi would be 600 pixels and are cut to 300. The bounds are applied after
  // conversion to pixels, so a negative size in any unit ends at the lower one.
  const FontCase fonts[] = {
      {72, 1, "pt", 10},  // raised to the lower bound
      {72, 200, nullptr, 72}, {72, 20, nullptr, 20}, {72, -5, "mm", 10}, {300, 1, "pt", 17},  // 4 pt is 16.67 pixels
      {300, 8, "pt", 33},     {300, 2, "in", 300},                                            // 72 pt
  };
  for (const FontCase& c : fonts) {
    const std::unique_ptr<Legend> legend = LegendAt(c.dpi);
    ASSERT_TRUE(legend);
    // The size is read back as whole pixels: 8 pt at 300 dpi is 33.33 and is stored as 33.
    legend->SetFontSize(c.size, c.unit);
    EXPECT_EQ(legend->Settings().font.instance.size, c.pixels) << c.dpi << " dpi, " << c.size;
  }

  const std::unique_ptr<Legend> legend = LegendAt(72);
  ASSERT_TRUE(legend);
  // One unit serves both the width and the radius. The negative width becomes 0 without affecting
  // the radius: 2 mm at 72 dpi is 5.67 pixels, rounded to 6.
  legend->SetBorder(Color(0xFF102030), -3, 2, "mm");
  EXPECT_EQ(legend->Settings().borderColor, Color(0xFF102030));
  EXPECT_EQ(legend->Settings().borderWidth, 0);
  EXPECT_EQ(legend->Settings().borderRadius, legend->Pixels(2, "mm"));
  EXPECT_EQ(legend->Settings().borderRadius, 6);
  legend->SetMarginWidth(-1, "pt");
  // Half a centimetre at 72 dpi is 14.17 pixels, stored as 14. The margin and wrap width around it
  // are negative and become 0, as the border width did.
  legend->SetMinLineHeight(0.5, "cm");
  legend->SetLabelWrapWidth(-10, nullptr);
  EXPECT_EQ(legend->Settings().marginWidth, 0);
  EXPECT_EQ(legend->Settings().minLineHeight, 14);
  EXPECT_EQ(legend->Settings().labelWrapWidth, 0);
  legend->SetPolygonRotation(90);
  // The setter takes degrees but the setting holds radians, so 90 is stored as half of pi. Code
  // that reads the setting must not convert it again.
  EXPECT_DOUBLE_EQ(legend->Settings().polygonRotation, 1.5707963267948966);
  legend->SetFontFamily(String("DejaVu Sans"));
  legend->SetFontStyle(3);
  legend->SetTextColor(Color(0xFF000000));
  legend->SetAlignment(Align::Right);
  // The font, colour and alignment have to be set before the line is added, since a line copies
  // the settings current at that moment.
  legend->AddTextLine(String("after"));
  const LegendObjectParam& line = legend->Lines().back();
  EXPECT_EQ(line.font.name, String("DejaVu Sans"));
  EXPECT_EQ(line.font.style, 3u);
  EXPECT_EQ(line.font.color, Color(0xFF000000));
  EXPECT_EQ(line.alignment, Align::Right);
  // Lines are values: a later setting leaves them alone.
  legend->SetTextColor(Color(0xFFFF0000));
  EXPECT_EQ(legend->Lines().back().font.color, Color(0xFF000000));
}

TEST_F(LegendTest, TheFirstScalePlaceholderBecomesTheScale) {
  struct Case {
    const char* label;
    double scale;
    const char* locale;
    const char* text;
  };
  // The scale is rounded to a whole number before it is written, so 24999.6 becomes 25,000. In the
  // "en" locale a thousands separator appears at five digits but not at four, as 9999 shows. The
  // placeholder is matched with its case, and a second one in the same label stays as it is. A
  // half rounds away from zero, so -0.5 gives -1, and not-a-number gives 0.
  const Case cases[] = {
      {"{scale}", 24999.6, "en", "1:25,000"},
      {"{scale}", 9999, "en", "1:9999"},
      {"Map {scale} and {scale}", 50000, "en", "Map 1:50,000 and {scale}"},
      {"{Scale}", 50000, "en", "{Scale}"},
      {"no scale", 50000, "en", "no scale"},
      {"{scale}", -0.5, "en", "1:-1"},
      {"{scale}", std::numeric_limits<double>::quiet_NaN(), "en", "1:0"},
  };
  for (const Case& c : cases) {
    // LabelText needs no legend or engine: the line, a locale and a scale are enough. The label
    // itself is left unchanged, so the same line can be written again at another scale.
    LegendObjectParam line;
    line.label = String(c.label);
    EXPECT_EQ(LegendUtf8(line.LabelText(c.locale, c.scale)), c.text) << c.label << " at " << c.scale;
  }

  // The box shows that text in the line's font.
  const std::unique_ptr<Legend> legend = LegendAt(72);
  ASSERT_TRUE(legend);
  const std::shared_ptr<CEngine> engine = legend->LegendFramework().Engine()->Engine();
  LegendObjectParam placeholder;
  placeholder.label = String("{scale}");
  placeholder.font.instance.size = 12;
  // Copied after the font size is set, so the two lines differ in their label alone and equal box
  // sizes mean equal text.
  LegendObjectParam literal = placeholder;
  literal.label = String("1:25,000");
  // The width of 1000 leaves room for the text on one line. The placeholder box gets the real
  // scale, while the literal one gets 1, which has no effect because its label holds no
  // placeholder.
  const std::unique_ptr<CTextBox> box = placeholder.CreateTextBox(engine, "en", 1000, 24999.6);
  const std::unique_ptr<CTextBox> expected = literal.CreateTextBox(engine, "en", 1000, 1);
  ASSERT_TRUE(box);
  ASSERT_TRUE(expected);
  // Without this check two empty boxes of width 0 would count as a match.
  EXPECT_GT(box->width, 0);
  EXPECT_EQ(box->width, expected->width);
  EXPECT_EQ(box->height, expected->height);
  EXPECT_EQ(box->LineCount(), 1u);
  // Wrapped at a narrow width the text takes more lines.
  literal.label = String("one two three four five six");
  EXPECT_GT(literal.CreateTextBox(engine, "en", 30, 1)->LineCount(), 1u);
}

TEST_F(LegendTest, EachKindOfLineHasItsOwnLeastHeight) {
  // A 7.2-pixel font counts as 8.
  struct Case {
    LegendLineKind kind;
    int32_t height;
  };
  // The heights are multiples of the counted font size of 8: one and a half times for text (12),
  // three for the scale (24), four for the height profile (32) and one for a turn (8). A map
  // object has no height from the font and keeps the minimum passed in, here 2.
  const Case cases[] = {{LegendLineKind::Text, 12},
                        {LegendLineKind::Scale, 24},
                        {LegendLineKind::HeightProfile, 32},
                        {LegendLineKind::Turn, 8},
                        {LegendLineKind::MapObject, 2}};
  for (const Case& c : cases) {
    EXPECT_EQ(LegendLineMinHeight(c.kind, 2, 7.2), c.height) << static_cast<int>(c.kind);
    // The larger of the two heights counts: a minimum of 40 is above every height derived from the
    // font, so each kind returns 40.
    EXPECT_EQ(LegendLineMinHeight(c.kind, 40, 7.2), 40) << static_cast<int>(c.kind);
  }

  const std::unique_ptr<Framework> framework = FrameworkAt(72);
  ASSERT_TRUE(framework);
  // Set before the legend is made, so that its framework is not metric. The scale, profile and
  // turn lines take their units from there, while text and map object lines stay metric whatever
  // the framework says.
  framework->SetMetricUnits(false);
  Result result;
  const std::unique_ptr<Legend> legend = Legend::New(result, *framework, 0);
  ASSERT_TRUE(legend) << result.ToString();
  // A minimum of 1 pixel keeps the general line height from hiding the heights that come from the
  // font.
  legend->SetMinLineHeight(1, nullptr);
  legend->SetFontSize(11, nullptr);
  legend->AddTextLine(String("Scale {scale}"));
  EXPECT_TRUE(legend->HasScale());
  legend->AddMapObjectLine(MapObjectType::Line, String("road"), FeatureInfo(FeatureType(4)), String("x"),
                           String("{scale}"));
  legend->AddScaleLine();
  legend->AddHeightProfileLine();
  legend->AddTurnLine(true);
  const std::vector<LegendObjectParam>& lines = legend->Lines();
  ASSERT_EQ(lines.size(), 5u);
  // With an 11-pixel font the text line gets 1.5 * 11 = 16.5, cut to 16; the scale line gets 3 *
  // 11 = 33, the height profile 4 * 11 = 44 and the turn 11. The map object line falls back to the
  // minimum of 1.
  const int32_t heights[] = {16, 1, 33, 44, 11};
  for (size_t i = 0; i < lines.size(); i++) EXPECT_EQ(lines[i].minHeight, heights[i]) << i;
  EXPECT_EQ(lines[0].objectType, KLegendNoObject);
  EXPECT_EQ(lines[0].featureInfo.RawValue(), 0x800u);
  EXPECT_TRUE(lines[0].layer.IsEmpty());
  EXPECT_TRUE(lines[0].metric);
  EXPECT_EQ(lines[1].objectType, MapObjectType::Line);
  EXPECT_EQ(lines[1].layer, String("road"));
  EXPECT_EQ(lines[1].stringAttributes, String("x"));
  EXPECT_EQ(lines[1].label, String("{scale}"));
  EXPECT_TRUE(lines[1].metric);
  EXPECT_TRUE(lines[2].scaleLine && !lines[2].turnLine && !lines[2].heightProfileLine);
  EXPECT_TRUE(lines[3].heightProfileLine);
  EXPECT_TRUE(lines[4].turnLine);
  EXPECT_TRUE(lines[4].abbreviate);
  for (size_t i = 2; i < lines.size(); i++) {
    EXPECT_FALSE(lines[i].metric) << "the legend framework's units, line " << i;
    EXPECT_TRUE(lines[i].label.IsEmpty()) << i;
    EXPECT_EQ(lines[i].objectType, KLegendNoObject) << i;
  }
  for (const LegendObjectParam& line : lines) EXPECT_TRUE(line.shown);
  EXPECT_FALSE(lines[0].abbreviate);
  EXPECT_TRUE(legend->UsesRoute());

  // Clear keeps the route flags but not the scale flag.
  legend->Clear();
  // The scale flag was set by the text line's placeholder and by the scale line, and both are gone
  // now. UsesRoute therefore cannot be taken as a sign that a route line is still present.
  EXPECT_TRUE(legend->Lines().empty());
  EXPECT_FALSE(legend->HasScale());
  EXPECT_TRUE(legend->UsesRoute());
  // A sample's label with the placeholder does not set the flag.
  legend->AddMapObjectLine(MapObjectType::Point, String("poi"), FeatureInfo(), String(), String("{scale}"));
  EXPECT_FALSE(legend->HasScale());
}

TEST_F(LegendTest, StyleSheetsOfTheLegendFramework) {
  const std::unique_ptr<Legend> legend = LegendAt(72);
  ASSERT_TRUE(legend);
  const Framework& own = legend->LegendFramework();
  // Sheet 0 is the main sheet and sheet 1, when present, the extra one. A new legend has the main
  // sheet alone, so the first extra sheet is appended and the next one takes its place.
  ASSERT_EQ(own.StyleSheetDataArray().size(), 1u);
  const std::string extra = FrameworkSheet("<layer name='extra'/>");
  EXPECT_EQ(legend->SetExtraStyleSheet(extra.data(), extra.size()), KErrorNone);
  ASSERT_EQ(own.StyleSheetDataArray().size(), 2u) << "appended";
  EXPECT_EQ(own.StyleSheetText(1), extra);
  const std::string other = FrameworkSheet("<layer name='other'/>");
  EXPECT_EQ(legend->SetExtraStyleSheet(other.data(), other.size()), KErrorNone);
  ASSERT_EQ(own.StyleSheetDataArray().size(), 2u) << "replaced";
  EXPECT_EQ(own.StyleSheetText(1), other);
  const std::string main = FrameworkSheet("<layer name='_dummy'/>");
  // Replacing the main sheet keeps the order: the new text stands at index 0 and the extra sheet
  // stays at index 1.
  EXPECT_EQ(legend->SetMainStyleSheet(main.data(), main.size()), KErrorNone);
  EXPECT_EQ(own.StyleSheetText(0), main);
  EXPECT_EQ(own.StyleSheetText(1), other);
  // The root element is never closed, so this is not well-formed XML and the sheet cannot be
  // added.
  const std::string broken = "<VeldspireStyleSheet>";
  EXPECT_NE(legend->SetExtraStyleSheet(broken.data(), broken.size()), KErrorNone);
  EXPECT_EQ(own.StyleSheetDataArray().size(), 1u) << "the old second sheet was deleted before the append failed";
}

TEST_F(LegendTest, PopulateBuildsTheStandardLegends) {
  struct Case {
    const char* name;
    double dpi;
    uint32_t style;
    const char* title;
    std::vector<std::string> labels;
    double sampleFont;
  };
  std::vector<std::string> samples = {"motorway",
                                      "trunk road",
                                      "primary road",
                                      "secondary road",
                                      "tertiary road",
                                      "cycleway",
                                      "bridle path",
                                      "footpath",
                                      "forest",
                                      "park",
                                      "grassland",
                                      "orchard, vineyard",
                                      "commercial, industrial",
                                      "construction, quarry",
                                      "station"};
  // The map legend is a title with the scale placeholder appended, then the 15 samples in their
  // fixed order, then a scale line, whose label is empty.
  std::vector<std::string> map = {"Veldhaven {scale}"};
  map.insert(map.end(), samples.begin(), samples.end());
  map.push_back("");
  // The style is a set of bits: 1 adds the title, 2 the scale in the title, 4 the samples, 8 the
  // scale line and 16 the height profile. Style 15 thus gives 1 + 15 + 1 = 17 lines. An empty
  // title with bit 1 alone adds no line, but with bit 2 as well the placeholder stands by itself.
  const Case cases[] = {
      {"scale title without a title", 72, 3, "", {"{scale}"}, 0},
      {"empty title", 72, 1, "", {}, 0},
      {"title alone", 72, 1, "Veldhaven", {"Veldhaven"}, 0},
      {"samples at 72 dpi", 72, 4, "", samples, 10},
      {"samples at 300 dpi", 300, 4, "", samples, 25},
      {"map legend", 72, 15, "Veldhaven", map, 10},
      {"height profile and scale", 72, 24, "", {"", ""}, 0},
  };
  for (const Case& c : cases) {
    const std::unique_ptr<Legend> legend = LegendAt(c.dpi);
    ASSERT_TRUE(legend) << c.name;
    legend->Populate(c.style, String(c.title));
    std::vector<std::string> labels;
    for (const LegendObjectParam& line : legend->Lines()) labels.push_back(LegendUtf8(line.label));
    EXPECT_EQ(labels, c.labels) << c.name;
    for (const LegendObjectParam& line : legend->Lines()) {
      if (line.objectType == KLegendNoObject) continue;
      // Samples are set in 6 pt, which is 25 pixels at 300 dpi. At 72 dpi it would be 6 pixels and
      // is raised to the lower bound of 10.
      EXPECT_EQ(line.font.instance.size, c.sampleFont) << c.name;
      EXPECT_EQ(line.alignment, Align::Right) << c.name;
      EXPECT_EQ(line.font.color, Color(0xFF5A5A5A)) << c.name;
    }
    const LegendObjectParam* first = legend->Lines().empty() ? nullptr : &legend->Lines()[0];
    // Recognises a title by elimination: the first line is one if it is neither a sample nor a
    // scale or height profile line. Legends that start with one of those skip the title checks.
    if (first && first->objectType == KLegendNoObject && !first->scaleLine && !first->heightProfileLine) {
      EXPECT_EQ(first->alignment, Align::Center) << c.name << ": the title";
      EXPECT_EQ(first->font.instance.size, 10) << c.name << ": the title";
    }
    // 10 is bits 2 and 8 together, the scale in the title or the scale line. Either sets the flag,
    // provided that a line was added.
    EXPECT_EQ(legend->HasScale(), (c.style & 10) != 0 && !labels.empty()) << c.name;
    EXPECT_EQ(legend->Settings().backgroundColor, Color(0xE0FFFFFF)) << c.name;
    EXPECT_EQ(legend->Settings().borderWidth, legend->Pixels(1, "pt")) << c.name;
    EXPECT_EQ(legend->Settings().borderRadius, legend->Pixels(4, "pt")) << c.name;
  }

  // The samples' types, layers, feature types and references.
  const std::unique_ptr<Legend> legend = LegendAt(72);
  ASSERT_TRUE(legend);
  legend->Populate(Legend::KSampleLines, String());
  const std::vector<LegendObjectParam>& lines = legend->Lines();
  // This must stop the test on a mismatch, because the loop below uses the index of a line to read
  // the table of 15 expected samples.
  ASSERT_EQ(lines.size(), 15u);
  struct Sample {
    MapObjectType type;
    const char* layer;
    uint32_t featureType;
    const char* ref;
  };
  const Sample expected[] = {
      {MapObjectType::Line, "road/major", 0, "M1"},
      {MapObjectType::Line, "road/major", 2, "A1"},
      {MapObjectType::Line, "road/major", 4, "A123"},
      {MapObjectType::Line, "road/mid", 6, "B1234"},
      {MapObjectType::Line, "road/mid", 8, nullptr},
      {MapObjectType::Line, "path", 17, nullptr},
      {MapObjectType::Line, "path", 20, nullptr},
      {MapObjectType::Line, "path", 18, nullptr},
      {MapObjectType::Polygon, "land/major", 6642, nullptr},
      {MapObjectType::Polygon, "land/minor", 16434, nullptr},
      {MapObjectType::Polygon, "land/minor", 7745, nullptr},
      {MapObjectType::Polygon, "land/minor", 15939, nullptr},
      {MapObjectType::Polygon, "land/minor", 3506, nullptr},
      {MapObjectType::Polygon, "land/minor", 3539, nullptr},
      {MapObjectType::Point, "amenity/minor", 20110, nullptr},
  };
  for (size_t i = 0; i < lines.size(); i++) {
    const LegendObjectParam& line = lines[i];
    const std::string name = LegendUtf8(line.label);
    EXPECT_EQ(line.objectType, expected[i].type) << name;
    EXPECT_EQ(line.layer, String(expected[i].layer)) << name;
    // Comparing the whole value shows that nothing but the type is set in the feature information;
    // the next check reads the type back out of it.
    EXPECT_EQ(line.featureInfo, FeatureInfo(FeatureType(expected[i].featureType))) << name;
    EXPECT_EQ(line.featureInfo.Type(), FeatureType(expected[i].featureType)) << name;
    // The minimum line height at 72 dpi. Samples are map object lines, so their font does not
    // raise it.
    EXPECT_EQ(line.minHeight, 14) << name;
    if (expected[i].ref) {
      EXPECT_EQ(LegendUtf8(line.stringAttributes.Attribute(String("ref"))), expected[i].ref) << name;
      EXPECT_TRUE(line.stringAttributes.Attribute(String()).IsEmpty()) << name << ": no label";
    } else {
      EXPECT_TRUE(line.stringAttributes.IsEmpty()) << name;
    }
  }
}

TEST_F(LegendTest, PopulateGivesOneLookOfThree) {
  struct Case {
    const char* name;
    uint32_t style;
    Color background;
    int32_t borderWidth;
    int32_t borderRadius;
    Color textColor;
    int32_t margin;
  };
  // At 144 dpi: 1 pt is 2 pixels, 3 pt 6, 4 pt 8, 8 pt 16.
  const Case cases[] = {
      {"standard", 4, Color(0xE0FFFFFF), 2, 8, Color(0xFF5A5A5A), 16},
      {"turn instructions", 32, Color(0xFFFFFFFF), 2, 6, Color(0xFF555555), 6},
      {"turn instructions, not the scale bar", 96, Color(0xFFFFFFFF), 2, 6, Color(0xFF555555), 6},
      {"scale bar", 64, Color(0), 0, 0, Color(0xFF555555), 16},
  };
  for (const Case& c : cases) {
    const std::unique_ptr<Legend> legend = LegendAt(144);
    ASSERT_TRUE(legend) << c.name;
    // Set before Populate to see which look resets it: the scale bar look puts back 0xFF555555,
    // while the others leave the blue alone.
    legend->SetDiagramColor(Color(0xFF0000FF));
    // The scale line is added in every case, so there is a last line whose font and alignment can
    // be read. With style 96 both look bits are set and the turn-instruction look wins.
    legend->Populate(c.style | Legend::KScaleLine, String());
    const TLegendSettings& s = legend->Settings();
    EXPECT_EQ(s.backgroundColor, c.background) << c.name;
    // The scale bar look has neither frame nor fill: width, radius, border colour and background
    // are all zero.
    EXPECT_EQ(s.borderColor, c.borderWidth ? Color(0xFFAAAAAA) : Color(0)) << c.name;
    EXPECT_EQ(s.borderWidth, c.borderWidth) << c.name;
    EXPECT_EQ(s.borderRadius, c.borderRadius) << c.name;
    EXPECT_EQ(s.font.color, c.textColor) << c.name;
    EXPECT_EQ(s.marginWidth, c.margin) << c.name;
    EXPECT_EQ(legend->DiagramColor(), c.style == 64 ? Color(0xFF555555) : Color(0xFF0000FF)) << c.name;
    // The scale line takes the size and alignment current when it is added:
    // 7 pt in the turn-instruction look, else 6 pt, centred.
    ASSERT_FALSE(legend->Lines().empty()) << c.name;
    const LegendObjectParam& scale = legend->Lines().back();
    EXPECT_TRUE(scale.scaleLine) << c.name;
    EXPECT_EQ(scale.font.instance.size, c.style & Legend::KTurnLook ? 14 : 12) << c.name;
    EXPECT_EQ(scale.alignment, Align::Center) << c.name;
    EXPECT_TRUE(legend->HasScale()) << c.name;
  }

  // The constructor populates with the data-set name as title.
  const std::unique_ptr<Legend> legend = LegendAt(72, 15);
  ASSERT_TRUE(legend);
  ASSERT_EQ(legend->Lines().size(), 17u);
  EXPECT_EQ(LegendUtf8(legend->Lines()[0].label), "Veldhaven {scale}");
  EXPECT_TRUE(legend->Lines().back().scaleLine);
}

TEST_F(LegendTest, CopiesHaveTheirOwnFrameworkAndTheSameLinesAndSettings) {
  const std::unique_ptr<Legend> legend = LegendAt(144, 48);
  ASSERT_TRUE(legend);
  const std::string extra = FrameworkSheet("<layer name='extra'/>");
  ASSERT_EQ(legend->SetExtraStyleSheet(extra.data(), extra.size()), KErrorNone);
  legend->SetLabelWrapWidth(100, nullptr);
  legend->SetPolygonRotation(45);
  // The turn line is added and cleared again so that UsesRoute is true with no such line left. The
  // copy must therefore take over the flag itself; working it out from its lines would give false.
  legend->AddTurnLine(false);
  legend->Clear();
  legend->AddTextLine(String("Route"));
  Result result(KErrorGeneral);
  // The copy is made after every change, including the extra style sheet. From here on the two
  // legends share the main map but not a framework or an engine.
  const std::unique_ptr<Legend> copy = Legend::Copy(result, *legend);
  ASSERT_TRUE(copy) << result.ToString();
  EXPECT_EQ(result, KErrorNone);
  EXPECT_NE(&copy->LegendFramework(), &legend->LegendFramework());
  EXPECT_NE(copy->LegendFramework().Engine(), legend->LegendFramework().Engine());
  EXPECT_FALSE(copy->LegendFramework().DrawParam()->drawBackground);
  EXPECT_EQ(copy->LegendFramework().StyleSheetData(0), legend->LegendFramework().StyleSheetData(0));
  EXPECT_EQ(copy->MainMap(), legend->MainMap());
  ASSERT_EQ(copy->Lines().size(), 1u);
  EXPECT_EQ(copy->Lines()[0].label, String("Route"));
  const TLegendSettings& a = legend->Settings();
  const TLegendSettings& b = copy->Settings();
  EXPECT_EQ(b.backgroundColor, a.backgroundColor);
  EXPECT_EQ(b.borderWidth, a.borderWidth);
  EXPECT_EQ(b.borderRadius, a.borderRadius);
  EXPECT_EQ(b.marginWidth, a.marginWidth);
  EXPECT_EQ(b.labelWrapWidth, 100);
  EXPECT_EQ(b.font.instance.size, a.font.instance.size);
  EXPECT_EQ(b.font.color, a.font.color);
  EXPECT_EQ(b.polygonRotation, a.polygonRotation);
  EXPECT_EQ(b.resolution, 144);
  // The resolution is copied as well, so the copy converts units as its source does: one point is
  // 2 pixels at 144 dpi.
  EXPECT_EQ(copy->Pixels(1, "pt"), 2);
  EXPECT_TRUE(copy->UsesRoute());
  EXPECT_FALSE(copy->HasScale());
}

}  // namespace
