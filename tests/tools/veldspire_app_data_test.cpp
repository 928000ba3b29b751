// The application's data files as the build makes them in its folder: the
// standard style sheet, the sample town, the icon font and the window icon.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "base/veldspire_file_stream.h"
#include "base/veldspire_sax.h"
#include "base/veldspire_stream.h"
#include "base/veldspire_string.h"
#include "draw/veldspire_legend.h"
#include "draw/veldspire_map.h"
#include "framework/veldspire_engine.h"
#include "framework/veldspire_framework.h"
#include "geometry/veldspire_projection.h"
#include "graphics/veldspire_32_bit_color_graphics.h"
#include "graphics/veldspire_bitmap.h"
#include "graphics/veldspire_freetype_accessor.h"
#include "graphics/veldspire_text.h"
#include "graphics/veldspire_typeface.h"
#include "mapdata/veldspire_feature_info.h"
#include "mapdata/veldspire_map_metadata.h"
#include "mapdata/veldspire_map_object.h"
#include "mapdata/veldspire_type1_map_database.h"
#include "osm2vdm1/veldspire_osm_table.h"
#include "style/veldspire_draw_param.h"
#include "style/veldspire_layer_style.h"
#include "style/veldspire_map_style.h"
#include "style/veldspire_object_style.h"
#include "style/veldspire_style_sheet.h"
#include "support/veldspire_bitmap_fixtures.h"
#include "support/veldspire_command_tool.h"
#include "support/veldspire_test_data.h"
#include "support/veldspire_vdm1_read.h"
#include "town/veldspire_sample_town.h"
#include "vdm1/veldspire_chunked_input_stream.h"

using namespace VeldspireCore;
using namespace VeldspireTest;

namespace {

std::string AppPath(const std::string& relative) { return std::string(VELDSPIRE_APP_DIR) + "/" + relative; }

// An engine with the application's sans-serif font and its icon font.
std::shared_ptr<CEngine> AppDataEngine() {
  auto engine = std::make_shared<CEngine>();
  engine->LoadTypefaceAccessor(std::make_unique<CFreeTypeAccessor>());
  for (const char* font : {"font/DejaVuSans.ttf", "font/VozidoIcons.ttf"})
    engine->LoadTypefaceResource(String(AppPath(font)));
  return engine;
}

// The standard sheet compiled as a map view does, with the whole-sheet
// check, at a display of 96 dots per inch.
std::shared_ptr<CMapStyle> StandardStyle(double scale, bool night = false, const char* debug = "") {
  static const std::string text = ReadFileBytes(AppPath("style/standard.vdstyle"));
  MapStyleParam param;
  param.engine = AppDataEngine();
  param.pixelSize = 0.75;
  param.SetScale(scale);
  param.SetNightMode(night);
  param.variables.entries[String("DEBUG")] = String(debug);
  param.styleSheets.push_back(std::make_shared<StyleSheetData>(text.data(), text.size()));
  FileLocation location;
  try {
    return CMapStyle::New(param, nullptr, 0, 0, 0, 0, &location, true);
  } catch (const Result& failure) {
    ADD_FAILURE() << "scale " << scale << (night ? " night" : "") << " DEBUG '" << debug
                  << "': " << ResultString(failure.Code()) << " at line " << location.lineNumber << ", column "
                  << location.columnNumber;
    return nullptr;
  }
}

std::unique_ptr<CType1MapDataBase> OpenTown() {
  const std::string bytes = ReadFileBytes(AppPath("maps/wrenmouth.vdm1"));
  return std::make_unique<CType1MapDataBase>(
      std::make_unique<ChunkedInputStream>(std::vector<uint8_t>(bytes.begin(), bytes.end()), 4096));
}

std::vector<std::unique_ptr<MapObject>> TownLayer(CType1MapDataBase& town, const std::string& layer) {
  return Vdm1Load(town, Vdm1ClipRequest(Rect(), layer));
}

size_t LayersNamed(const CMapStyle& style, const char* name) {
  return std::count_if(style.layers.begin(), style.layers.end(),
                       [&](const std::shared_ptr<CLayerStyle>& layer) { return layer->name == name; });
}

const TObjectStyle* StyleOf(const CMapStyle& style, MapObjectType type, const char* layer, FeatureInfo info,
                            const std::string& attributes = {}) {
  const TObjectStyle* objectStyle = nullptr;
  const String attributeText(attributes.data(), attributes.size());
  if (!style.ObjectWouldBeDrawn(nullptr, 1, type, String(layer), info, attributeText, &objectStyle)) return nullptr;
  return objectStyle;
}

}  // namespace

TEST(StandardStyleSheetTest, CompilesWholeAtEveryScaleByDayNightAndDebug) {
  for (double scale : {1000.0, 5000.0, 20000.0, 100000.0, 1000000.0})
    for (bool night : {false, true})
      for (const char* debug : {"", "1"}) EXPECT_NE(StandardStyle(scale, night, debug), nullptr);

  // The debug block adds its layers only when DEBUG is "1" (the view sets
  // the empty text, not "0", to switch it off).
  const auto plain = StandardStyle(5000);
  const auto debug = StandardStyle(5000, false, "1");
  ASSERT_TRUE(plain && debug);
  EXPECT_EQ(LayersNamed(*plain, "building"), 1u);
  EXPECT_EQ(LayersNamed(*debug, "building"), 2u);
  EXPECT_EQ(debug->layers.size(), plain->layers.size() + 7);

  // Night mode changes the water; the labels keep their day colours, dark
  // text on a white glow, which the engine's night blend darkens and
  // lightens when it draws them.
  const auto night = StandardStyle(5000, true);
  ASSERT_TRUE(night);
  const TObjectStyle* dayWater =
      StyleOf(*plain, MapObjectType::Polygon, "water", FeatureInfo(ThreeLetterFeatureType("wat")));
  const TObjectStyle* nightWater =
      StyleOf(*night, MapObjectType::Polygon, "water", FeatureInfo(ThreeLetterFeatureType("wat")));
  ASSERT_TRUE(dayWater && nightWater);
  EXPECT_NE(dayWater->fill.color, nightWater->fill.color);
  EXPECT_EQ(dayWater->label.color, nightWater->label.color);
  EXPECT_EQ(dayWater->label.glowColor, nightWater->label.glowColor);
}

TEST(StandardStyleSheetTest, DrawsEveryObjectOfTheTown) {
  auto town = OpenTown();
  for (double scale : {4000.0, 20000.0}) {
    const auto style = StandardStyle(scale);
    ASSERT_TRUE(style);
    for (const std::string& layer : SampleTownLayers()) {
      for (const auto& object : TownLayer(*town, layer)) {
        const TObjectStyle* drawn = nullptr;
        EXPECT_TRUE(style->ObjectWouldBeDrawn(nullptr, object->Id(), object->Type(), String(layer),
                                              object->FeatureInfo(), object->StringAttributes(), &drawn))
            << layer << " " << FeatureTypeName(object->FeatureInfo().Type()).CreateUtf8String() << " "
            << object->Label().CreateUtf8String() << " at 1:" << scale;
      }
    }
  }
}

// Every kind of point the OSM converter writes shows on the map: a point
// of interest at a street's scale as a glyph of the icon font (a code the
// font holds), a place by its name at a street's scale or, for a country
// or a state, at a country's. A kind that the sheet spells differently
// from the engine's feature-type names would draw nothing.
TEST(StandardStyleSheetTest, ShowsEveryKindOfPointTheConverterWrites) {
  const auto street = StandardStyle(2000);
  const auto country = StandardStyle(1000000);
  ASSERT_TRUE(street && country);
  const std::string attributes("Name\0population=100", 19);
  size_t kinds = 0;
  for (const TOsmRule& rule : OsmRules()) {
    if (rule.shape != TOsmShape::Point) continue;
    SCOPED_TRACE(std::string(rule.key) + "=" + rule.value + " (" + rule.type + ")");
    const FeatureInfo info(OsmRuleType(rule));
    const TObjectStyle* drawn = StyleOf(*street, MapObjectType::Point, rule.layer, info, attributes);
    if (std::string(rule.layer) == "amenity/minor") {
      ASSERT_NE(drawn, nullptr);
      ASSERT_TRUE(drawn->DrawsIcon());
      ASSERT_EQ(drawn->iconText.Length(), 1u);
      const char16_t code = drawn->iconText[0];
      EXPECT_TRUE(code >= 0xE003 && code <= 0xE12E) << std::hex << int(code);
      EXPECT_EQ(drawn->iconColor.Alpha(), 255);
    } else {
      const TObjectStyle* far = StyleOf(*country, MapObjectType::Point, rule.layer, info, attributes);
      EXPECT_TRUE((drawn && drawn->DrawsLabel()) || (far && far->DrawsLabel()));
    }
    kinds++;
  }
  EXPECT_GE(kinds, 85u);
}

// Places keep their names from the country's scale to the street's: at
// every wheel step from 1:2,000 to 1:1,000,000 the capital and a village of
// 2,000 people are named, every village up to 1:500,000; the capital is
// set larger than a village, and a village larger than a neighbourhood,
// and the larger place is placed first.
TEST(StandardStyleSheetTest, NamesThePlacesAtEveryScaleByRank) {
  const auto place = [](const char* kind, const std::string& tags) {
    return std::pair<FeatureInfo, std::string>(FeatureInfo(FeatureTypeFromName(String(kind))), "Name" + tags);
  };
  using namespace std::string_literals;
  const auto capital = place("vil", "\0population=5229\0capital=2"s);
  const auto large = place("vil", "\0population=2000"s);
  const auto village = place("vil", "");
  const auto hamlet = place("ham", "");
  const auto neighbourhood = place("nei", "");
  const auto label = [](const CMapStyle& style, const std::pair<FeatureInfo, std::string>& what) {
    const TObjectStyle* drawn = StyleOf(style, MapObjectType::Point, "place/minor", what.first, what.second);
    return drawn && drawn->DrawsLabel() ? drawn : nullptr;
  };
  // The wheel's steps and the scales of the reviewed pictures.
  std::vector<double> scales = {2500, 10000, 25000, 50000, 100000, 500000, 1000000};
  for (double scale = 2000; scale < 1000000; scale *= std::sqrt(2.0)) scales.push_back(scale);
  for (double scale : scales) {
    SCOPED_TRACE(testing::Message() << "1:" << scale);
    const auto style = StandardStyle(scale);
    ASSERT_TRUE(style);
    const TObjectStyle* capitalStyle = label(*style, capital);
    const TObjectStyle* largeStyle = label(*style, large);
    const TObjectStyle* villageStyle = label(*style, village);
    ASSERT_NE(capitalStyle, nullptr);
    ASSERT_NE(largeStyle, nullptr);
    if (scale <= 500000) {
      ASSERT_NE(villageStyle, nullptr);
      EXPECT_GT(capitalStyle->label.font.instance.size, villageStyle->label.font.instance.size);
      EXPECT_LT(capitalStyle->priority, largeStyle->priority);
      EXPECT_LT(largeStyle->priority, villageStyle->priority);
    }
    EXPECT_NE(capitalStyle->label.font.style & FontStyleFlag::Bold, 0u);
    for (const auto& small : {hamlet, neighbourhood}) {
      const TObjectStyle* smallStyle = label(*style, small);
      if (!smallStyle) continue;
      ASSERT_NE(villageStyle, nullptr);
      EXPECT_GT(villageStyle->label.font.instance.size, smallStyle->label.font.instance.size);
      EXPECT_LT(villageStyle->priority, smallStyle->priority);
    }
  }
}

TEST(StandardStyleSheetTest, DrawsTheLegendSamplesAndWhatTheApplicationAdds) {
  const auto style = StandardStyle(10000);
  ASSERT_TRUE(style);
  struct TCase {
    MapObjectType type;
    const char* layer;
    FeatureInfo info;
  };
  const auto code = [](const char(&letters)[4]) { return FeatureInfo(ThreeLetterFeatureType(letters)); };
  const auto route = [](int type) { return FeatureInfo(FeatureType(type)); };
  const TCase cases[] = {
      // The legend's sample lines.
      {MapObjectType::Line, "road/major", route(0)},
      {MapObjectType::Line, "road/major", route(2)},
      {MapObjectType::Line, "road/major", route(4)},
      {MapObjectType::Line, "road/mid", route(6)},
      {MapObjectType::Line, "road/mid", route(8)},
      {MapObjectType::Line, "path", route(17)},
      {MapObjectType::Line, "path", route(20)},
      {MapObjectType::Line, "path", route(18)},
      {MapObjectType::Polygon, "land/major", code("for")},
      {MapObjectType::Polygon, "land/minor", code("par")},
      {MapObjectType::Polygon, "land/minor", code("gra")},
      {MapObjectType::Polygon, "land/minor", code("orc")},
      {MapObjectType::Polygon, "land/minor", code("cmr")},
      {MapObjectType::Polygon, "land/minor", code("cns")},
      {MapObjectType::Point, "amenity/minor", code("stn")},
      // What the application and the engine put on the map.
      {MapObjectType::Point, "found", FeatureInfo(2048u)},
      {MapObjectType::Line, "found", FeatureInfo(2048u)},
      {MapObjectType::Polygon, "found", FeatureInfo(2048u)},
      {MapObjectType::Polygon, "range", FeatureInfo(2048u)},
      {MapObjectType::Line, "edit", FeatureInfo()},
      {MapObjectType::Polygon, "edit", FeatureInfo()},
      {MapObjectType::Line, "route", FeatureInfo()},
      {MapObjectType::Point, "route/start", FeatureInfo()},
      {MapObjectType::Point, "route/end", FeatureInfo()},
      {MapObjectType::Point, "route/waypoint", FeatureInfo()},
      {MapObjectType::Point, "route/position", FeatureInfo()},
      {MapObjectType::Line, "route/vector", FeatureInfo()},
      {MapObjectType::Line, "route/choice", FeatureInfo()},
      {MapObjectType::Line, "outline", FeatureInfo()},
      {MapObjectType::Polygon, "map-border", FeatureInfo()},
  };
  for (const TCase& c : cases)
    EXPECT_NE(StyleOf(*style, c.type, c.layer, c.info), nullptr)
        << c.layer << " " << FeatureTypeName(c.info.Type()).CreateUtf8String();

  // A pushpin shows its glyph from the icon font in its colour.
  const std::string pushpin = std::string("Home") + '\0' + "_color=#00ff00" + '\0' + "_iconText=\xEE\x80\x87";
  const TObjectStyle* pin = StyleOf(*style, MapObjectType::Point, "pushpin", FeatureInfo(2048u), pushpin);
  ASSERT_NE(pin, nullptr);
  EXPECT_EQ(pin->iconColorAttrib, String("_color"));
  EXPECT_EQ(pin->iconTextAttrib, String("_iconText"));
  EXPECT_TRUE(pin->label.enabled);
  // The route line's symbol is the location icon.
  EXPECT_GT(style->locationIcon.Width(), 0u);
}

namespace {

// The town seen through a framework with the standard sheet, drawn into
// square frames centred on a point of the town.
class CTownView {
 public:
  explicit CTownView(int32_t size = 96) : m_size(size) {
    Framework::Param param;
    param.MapFileName = String(AppPath("maps/wrenmouth.vdm1"));
    param.StyleSheetFileName = String(AppPath("style/standard.vdstyle"));
    param.FontFileName = String(AppPath("font/DejaVuSans.ttf"));
    param.ViewWidth = size;
    param.ViewHeight = size;
    Result error;
    m_framework = Framework::New(error, param);
    if (!m_framework) ADD_FAILURE() << "framework: " << ResultString(error.Code());
  }

  Framework& Get() { return *m_framework; }

  // The frame at the scale centred on the point given in metres east and
  // north of the town centre, as the town generator lays the town out;
  // without labels, which would cover the colours probed under a road's name.
  Bitmap Draw(double scale, double east, double north, bool labels = true) {
    constexpr double KPi = 3.14159265358979323846;
    const double longitude = KSampleTownLongitude + east / (111320.0 * std::cos(KSampleTownLatitude * KPi / 180));
    const double latitude = KSampleTownLatitude + north / 110574.0;
    EXPECT_EQ(m_framework->SetScaleDenominator(scale).Code(), 0u);
    EXPECT_EQ(m_framework->SetViewCenter(longitude, latitude, CoordType::Degree).Code(), 0u);
    C32BitColorBitmapGraphicsContext gc(m_framework->Map()->Engine(), m_size, m_size);
    auto param = std::make_shared<CMapDrawParam>(*m_framework->DrawParam());
    param->drawLabels = labels;
    m_framework->Map()->Draw(gc, param);
    return *gc.Bitmap();
  }

 private:
  int32_t m_size;
  std::unique_ptr<Framework> m_framework;
};

TPixel Rgb(uint32_t rgb) {
  TPixel p;
  p.alpha = 255;
  p.red = (rgb >> 16) & 0xFF;
  p.green = (rgb >> 8) & 0xFF;
  p.blue = rgb & 0xFF;
  return p;
}

int ColourDistance(const TPixel& a, const TPixel& b) {
  return std::max(
      {std::abs(a.red - b.red), std::abs(a.green - b.green), std::abs(a.blue - b.blue), std::abs(a.alpha - b.alpha)});
}

// Whether a pixel within `radius` of the frame's centre has the colour,
// allowing for rounding in blending.
bool ShowsNearCentre(const Bitmap& frame, TPixel colour, int radius) {
  const int c = static_cast<int>(frame.Width()) / 2;
  for (int y = c - radius; y <= c + radius; y++)
    for (int x = c - radius; x <= c + radius; x++)
      if (ColourDistance(PixelAt(frame, x, y), colour) <= 6) return true;
  return false;
}

// A point of the town that shows one colour of the sheet: wide features
// are probed at their centre pixel, thin dashed ones anywhere within a few
// pixels of it.
struct TTownProbe {
  const char* what;
  double east;
  double north;
  uint32_t colour;
  int radius;
};

// The points of the town generator's layout and the colours of the
// standard sheet that draw them.
constexpr TTownProbe KTownProbes[] = {
    {"land (the background)", -1050, -1400, 0xf2efe9, 0},
    {"forest", 1300, 1000, 0xadd19e, 0},
    {"park", -1600, -100, 0xc8facc, 0},
    {"lake", -1400, 750, 0xaad3df, 0},
    {"building", -40, 75, 0xd9d0c9, 0},
    {"railway", -1500, -450, 0x707070, 2},
    {"motorway", -300, 1388, 0xe892a2, 0},
    {"trunk road", -800, 900, 0xf9b29c, 0},
    {"primary road", 1150, 0, 0xfcd6a4, 0},
    {"secondary road", 400, 800, 0xf7fabf, 0},
    {"tertiary road", -300, -300, 0xffffff, 0},
    {"residential road", 1000, 500, 0xffffff, 0},
    {"cycleway", -1800, 50, 0x2a50e8, 4},
};

}  // namespace

TEST(SampleTownDrawingTest, ShowsTheSheetsColoursAtThreeScalesAndOthersAtNight) {
  CTownView view;
  for (double scale : {4000.0, 10000.0, 25000.0}) {
    for (const TTownProbe& probe : KTownProbes) {
      SCOPED_TRACE(testing::Message() << probe.what << " at 1:" << scale);
      view.Get().SetNightMode(false);
      const Bitmap day = view.Draw(scale, probe.east, probe.north, false);
      EXPECT_TRUE(ShowsNearCentre(day, Rgb(probe.colour), probe.radius)) << "centre " << PixelAt(day, 48, 48);
      view.Get().SetNightMode(true);
      const Bitmap night = view.Draw(scale, probe.east, probe.north, false);
      EXPECT_FALSE(ShowsNearCentre(night, Rgb(probe.colour), probe.radius)) << "centre " << PixelAt(night, 48, 48);
    }
  }
}

// A street's name: Queen Street, a residential road from 760 m west to
// 1,320 m east at 250 m north, is labelled at its middle in the sheet's
// label colour for minor roads (#333333) along the street at the scales
// that name minor roads, and nothing of
// that colour shows there without labels. The town keeps its names as the
// objects' labels, as the converter does, so the sheet's label formats
// must fall back to the label ("$").
TEST(SampleTownDrawingTest, ShowsAStreetsNameAlongTheStreet) {
  constexpr int size = 200;
  CTownView view(size);
  for (const double scale : {4000.0, 10000.0})
    for (const bool labels : {true, false}) {
      SCOPED_TRACE(testing::Message() << (labels ? "labels" : "no labels") << " at 1:" << scale);
      const Bitmap frame = view.Draw(scale, 280, 250, labels);
      Rect dark;
      size_t count = 0;
      for (int y = 0; y < size; y++)
        for (int x = 0; x < size; x++)
          if (ColourDistance(PixelAt(frame, x, y), Rgb(0x333333)) <= 12) {
            count++;
            dark.Combine(Rect(x, y, x + 1, y + 1));
          }
      if (!labels) {
        EXPECT_EQ(count, 0u);
        continue;
      }
      EXPECT_GT(count, 20u);
      // One line of text on the street, which runs through the frame's
      // middle row, as wide as a two-word name.
      EXPECT_GE(dark.minY, size / 2 - 12);
      EXPECT_LE(dark.maxY, size / 2 + 12);
      EXPECT_GT(dark.Width(), 50);
      EXPECT_LT(std::abs((dark.minX + dark.maxX) / 2 - size / 2), 20);
    }
}

// The debug switch: DEBUG "1" draws the debug block's outlines (magenta
// around buildings, a red centre line on roads); the empty text, which the
// view sets to switch it off, draws none. The debug frame of the town
// centre is written into the build folder for review.
TEST(SampleTownDrawingTest, DebugSwitchShowsAndHidesTheOutlines) {
  CTownView view(400);
  const auto debugPixels = [](const Bitmap& frame) {
    size_t count = 0;
    for (uint32_t y = 0; y < frame.Height(); y++)
      for (uint32_t x = 0; x < frame.Width(); x++) {
        const TPixel p = PixelAt(frame, x, y);
        count += p.red > 200 && p.green < 60 && (p.blue < 60 || p.blue > 200);
      }
    return count;
  };
  // The buildings' own fill: the debug layer of the same name draws its
  // outline over a transparent fill and leaves the fill of every house
  // inside its outline.
  const auto buildingPixels = [](const Bitmap& frame) {
    size_t count = 0;
    for (uint32_t y = 0; y < frame.Height(); y++)
      for (uint32_t x = 0; x < frame.Width(); x++) count += ColourDistance(PixelAt(frame, x, y), Rgb(0xd9d0c9)) <= 2;
    return count;
  };
  size_t filled[2] = {0, 0};
  for (const char* debug : {"1", ""}) {
    SCOPED_TRACE(testing::Message() << "DEBUG '" << debug << "'");
    view.Get().SetStyleSheetVariable(String("DEBUG"), String(debug));
    const Bitmap frame = view.Draw(10000, 0, 80);
    filled[*debug ? 1 : 0] = buildingPixels(frame);
    if (*debug) {
      EXPECT_GT(debugPixels(frame), 50u);
      FileOutputStream out(BuildDir() + "/sample_town_debug_frame.png");
      EXPECT_EQ(frame.WritePng(out, false).Code(), 0u);
    } else {
      EXPECT_EQ(debugPixels(frame), 0u);
    }
  }
  EXPECT_GT(filled[0], 1000u);
  EXPECT_GT(filled[1] * 10, filled[0] * 7) << "the houses keep most of their fill under the outlines";
}

// The framework's standard legend with samples (title, scale in the
// title, sample lines, scale bar) on the town: every one of the fifteen
// sample objects is drawn by the standard sheet, and the legend is drawn.
TEST(SampleTownDrawingTest, TheStandardLegendDrawsFifteenSampleLines) {
  CTownView view(400);
  ASSERT_EQ(view.Get().SetScaleDenominator(10000).Code(), 0u);
  Result result;
  std::unique_ptr<Legend> legend = Legend::New(
      result, view.Get(), Legend::KTitle | Legend::KScaleInTitle | Legend::KSampleLines | Legend::KScaleLine);
  ASSERT_TRUE(legend) << ResultString(result.Code());
  const std::unique_ptr<Bitmap> bitmap = legend->CreateBitmap(result, 60, "mm", Point(0, 0), 0);
  ASSERT_EQ(result.Code(), 0u);
  ASSERT_TRUE(bitmap);
  EXPECT_GT(bitmap->Width(), 0u);
  EXPECT_GT(bitmap->Height(), 0u);
  std::vector<std::string> samples, hidden;
  for (const LegendObjectParam& line : legend->Lines()) {
    if (line.objectType == KLegendNoObject) continue;
    samples.push_back(line.layer.CreateUtf8String());
    if (!line.shown) hidden.push_back(line.layer.CreateUtf8String());
  }
  EXPECT_EQ(samples.size(), 15u);
  EXPECT_TRUE(hidden.empty()) << "not drawn by the sheet: " << testing::PrintToString(hidden);
}

TEST(SampleTownTest, OpensWithEveryRouteTypeNamesAndAddresses) {
  auto town = OpenTown();
  const std::unique_ptr<MapMetaData> meta = town->MetaData();
  EXPECT_EQ(meta->dataSetName, KSampleTownName);
  EXPECT_EQ(meta->layerNames, SampleTownLayers());
  EXPECT_TRUE(town->Projection()->IsWebMercator());

  // The converter's layers, and those of the routes its table has no rule
  // for, so that one sheet serves both kinds of map.
  std::set<std::string> known(OsmLayers().begin(), OsmLayers().end());
  known.insert({"ferry", "piste", "aerialway"});
  for (const std::string& layer : SampleTownLayers()) EXPECT_TRUE(known.count(layer)) << layer;

  std::set<uint32_t> routeTypes;
  std::map<std::string, std::set<std::string>> labels;
  size_t addressed = 0;
  size_t withHeight = 0;
  bool bridge = false, tunnel = false, oneWay = false, oneWayBackward = false;
  for (const std::string& layer : SampleTownLayers()) {
    const auto objects = TownLayer(*town, layer);
    EXPECT_FALSE(objects.empty()) << layer;
    for (const auto& object : objects) {
      const FeatureInfo info = object->FeatureInfo();
      if (info.IsRoute()) {
        routeTypes.insert(info.Type());
        bridge |= info.IsBridge();
        tunnel |= info.IsTunnel();
        oneWay |= info.OneWay() && !info.OneWayBackward();
        oneWayBackward |= info.OneWayBackward();
      }
      if (object->Label().Length()) labels[layer].insert(object->Label().CreateUtf8String());
      const Text attributes = object->StringAttributes();
      if (layer == "building" && attributes.Attribute(String("addr:street")).Length() &&
          attributes.Attribute(String("addr:postcode")).Length() &&
          attributes.Attribute(String("addr:housenumber")).Length())
        addressed++;
      if (attributes.Attribute(String("_t")).Length()) withHeight++;
    }
  }
  for (uint32_t type = 0; type < 32; type++)
    EXPECT_TRUE(routeTypes.count(type)) << RouteTypeName(type).CreateUtf8String();
  EXPECT_TRUE(bridge && tunnel && oneWay && oneWayBackward);
  EXPECT_GT(addressed, 100u);
  EXPECT_GT(withHeight, 30u);
  EXPECT_TRUE(labels["place/major"].count(KSampleTownName));
  EXPECT_GE(labels["place/minor"].size(), 4u);
  EXPECT_TRUE(labels["road/major"].count("High Street"));
  EXPECT_TRUE(labels["road/minor"].count("Queen Street"));
  EXPECT_TRUE(labels["amenity/minor"].count("The Ferryman"));
  EXPECT_TRUE(labels["water"].count("Wren Mere"));

  // A few kilometres across, inside Great Britain (and its National Grid).
  const RectFP degrees = town->ExtentInDegrees();
  EXPECT_GT(degrees.minX, -8.0);
  EXPECT_LT(degrees.maxX, 1.8);
  EXPECT_GT(degrees.minY, 49.9);
  EXPECT_LT(degrees.maxY, 60.9);
  EXPECT_LT(degrees.maxX - degrees.minX, 0.1);
  EXPECT_GT(degrees.maxX - degrees.minX, 0.04);
  EXPECT_TRUE(degrees.minX < KSampleTownLongitude && degrees.maxX > KSampleTownLongitude);
}

// The town marks its routable layers in the low-resolution table; map
// tiles (the GPU's drawing) still read every other layer: land, water,
// buildings, railways.
TEST(SampleTownTest, MapTilesReadEveryLayerItDraws) {
  auto town = OpenTown();
  const std::map<std::string, Vdm1TileLayerCount> counts = Vdm1TileLayerCounts(*town);
  ASSERT_EQ(counts.size(), SampleTownLayers().size());
  for (const char* layer : {"land/major", "land/minor", "water", "waterway", "building", "railway", "road/minor"})
    EXPECT_GT(counts.at(layer).shapes, 0u) << layer;
  for (const auto& [layer, count] : counts) EXPECT_EQ(count.forTiles, count.shapes) << layer;
}

TEST(IconFontTest, FontconfigReadsOneTrueTypeFaceOfTheIconRange) {
  VELDSPIRE_REQUIRE_TOOL("fc-scan");
  const std::string output = CommandOutput("fc-scan --format '%{family}|%{fontformat}|%{charset}|%{outline}\\n' '" +
                                           AppPath("font/VozidoIcons.ttf") + "'");
  EXPECT_EQ(output, "Vozido Icons|TrueType|e003-e12e|True\n");
}

// The pushpins' 35 pictures in five forms (U+E003 to U+E0B1), then the 25
// pictures of the map's points of interest, each in its five forms.
TEST(IconFontTest, EveryGlyphDrawsADistinctPictogramInsideItsSquare) {
  constexpr int KLastCode = 0xE12E;
  const auto engine = AppDataEngine();
  FontSpec spec;
  spec.name = String("Vozido Icons");
  spec.instance.SetToSize(32);
  Font font(engine, spec);
  C32BitColorBitmapGraphicsContext context(engine, 36, 36);
  context.SetColor(Color(0xFF000000));
  // All glyphs side by side, for review.
  C32BitColorBitmapGraphicsContext sheet(engine, 36 * 25, 36 * 12);
  std::map<std::vector<uint8_t>, int> seen;
  for (int code = 0xE003; code <= KLastCode; code++) {
    SCOPED_TRACE(testing::Message() << std::hex << code);
    context.Clear();
    const char16_t character = static_cast<char16_t>(code);
    TextMetrics metrics;
    font.DrawText(&context, String(&character, 1), Point2<double>(0, 18), TextParam(), metrics);
    const Bitmap& bitmap = *context.Bitmap();
    std::vector<uint8_t> alpha;
    size_t inked = 0;
    bool edge = false;
    for (uint32_t y = 0; y < 36; y++) {
      for (uint32_t x = 0; x < 36; x++) {
        const uint8_t a = static_cast<uint8_t>(PixelAt(bitmap, x, y).alpha);
        alpha.push_back(a);
        if (a == 0) continue;
        inked++;
        edge |= x == 0 || y == 0 || x == 35 || y == 35;
      }
    }
    EXPECT_GT(inked, 40u);
    EXPECT_FALSE(edge);
    const auto [first, added] = seen.emplace(alpha, code);
    EXPECT_TRUE(added) << "draws like " << std::hex << first->second;
    const int index = code - 0xE003;
    sheet.SetColor(Color(0xFF000000));
    font.DrawText(&sheet, String(&character, 1), Point2<double>(36 * (index % 25), 36 * (index / 25) + 18), TextParam(),
                  metrics);
  }
  EXPECT_EQ(seen.size(), size_t(KLastCode - 0xE003 + 1));
  const std::string review = BuildDir() + "/icon_font_glyphs.png";
  FileOutputStream out(review);
  EXPECT_EQ(sheet.Bitmap()->WritePng(out, false).Code(), 0u);
}

TEST(WindowIconTest, IsAValid256PixelPng) {
  VELDSPIRE_REQUIRE_TOOL("pngcheck");
  const std::string path = AppPath("VD_Arrow-RGB-256x256.png");
  const std::string output = CommandOutput("pngcheck '" + path + "'");
  EXPECT_EQ(output.rfind("OK: ", 0), 0u) << output;
  EXPECT_NE(output.find("(256x256, 32-bit RGB+alpha"), std::string::npos) << output;
  const std::string bytes = ReadFileBytes(path);
  MemoryInputStream stream(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  const Bitmap icon = CreateBitmapFromPng(stream);
  ASSERT_EQ(icon.Width(), 256u);
  ASSERT_EQ(icon.Height(), 256u);
  // Transparent round the tile's corners, opaque inside.
  EXPECT_EQ(PixelAt(icon, 1, 1).alpha, 0);
  EXPECT_EQ(PixelAt(icon, 128, 128).alpha, 255);
  EXPECT_EQ(PixelAt(icon, 30, 128).alpha, 255);
}
