// The map's style state: when the compiled style is kept and when it is
// made again, the style-sheet variables, and the day, night and monochrome
// display modes.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

#include "base/veldspire_sax.h"
#include "draw/veldspire_map.h"
#include "graphics/veldspire_blend_style.h"
#include "mapdata/veldspire_feature_info.h"
#include "mapdata/veldspire_map_object.h"
#include "style/veldspire_draw_param.h"
#include "style/veldspire_layer_style.h"
#include "style/veldspire_map_style.h"
#include "style/veldspire_style_sheet.h"
#include "support/veldspire_map_fixtures.h"
#include "support/veldspire_result_fixtures.h"

using namespace VeldspireCore;
using VeldspireTest::ErrorOf;
using VeldspireTest::StyleSheets;
using VeldspireTest::WebMercatorMapDataSet;

namespace {

std::string Sheet(const std::string& content) { return "<VeldspireStyleSheet>" + content + "</VeldspireStyleSheet>"; }

// The names of the compiled style's layers, joined by commas.
std::string LayerNames(CMap& map) {
  std::string names;
  for (const auto& layer : map.Style()->layers) names += (names.empty() ? "" : ",") + layer->name.CreateUtf8String();
  return names;
}

std::unique_ptr<CMap> MapWithSheet(const std::string& content) {
  auto map = std::make_unique<CMap>(WebMercatorMapDataSet(), 500, 400);
  const auto sheets = StyleSheets({Sheet(content)});
  EXPECT_EQ(map->SetStyleSheetData(&sheets, nullptr, nullptr, nullptr), KErrorNone);
  return map;
}

TEST(MapStyleStateTest, CompilationSeesTheMapsScaleModeAndVariables) {
  auto map = MapWithSheet(
      "<layer name=\"s&scale;z&zoom;\"/><layer name=\"&v;\"/><if exp=\"night\"><layer name=\"night\"/></if>");
  // Setting the variable that the sheet needs.
  EXPECT_TRUE(map->SetStyleSheetVariable(String("v"), String("water")));
  map->SetScale(30000);
  const int zoom =
      static_cast<int>(std::lround(map->ZoomLevelFromScaleDenominator(map->ScaleDenominatorInView(), 256)));
  const std::string scaled =
      "s" + std::to_string(static_cast<int>(map->ScaleDenominatorInView())) + "z" + std::to_string(zoom);
  EXPECT_EQ(LayerNames(*map), scaled + ",water");
  map->SetNightMode(true);
  EXPECT_EQ(LayerNames(*map), scaled + ",water,night");
  // The compiler's variables are its own.
  EXPECT_EQ(map->StyleSheetVariables().size(), 1u);

  // An empty value removes the variable: the next style no longer sees it.
  EXPECT_TRUE(map->SetStyleSheetVariable(String("v"), String()));
  EXPECT_EQ(map->StyleSheetVariables().count(String("v")), 0u);
  EXPECT_EQ(LayerNames(*map), scaled + ",,night");
  EXPECT_TRUE(map->SetStyleSheetVariable(String("v"), -12));
  EXPECT_EQ(map->StyleSheetVariables().at(String("v")), Text(u"-12"));
  EXPECT_EQ(LayerNames(*map), scaled + ",-12,night");
  EXPECT_TRUE(map->SetStyleSheetVariable(String("never set"), String())) << "removing a missing variable";
}

TEST(MapStyleStateTest, TheStyleIsKeptUntilAnInputChanges) {
  auto map = MapWithSheet("<layer name=\"a\"/>");
  map->SetStyleSheetVariable(String("v"), String("1"));
  struct Case {
    const char* name;
    bool (*change)(CMap&);  // true when the style must be made again
  };
  const Case cases[] = {
      {"the same variable value", [](CMap& m) { return m.SetStyleSheetVariable(String("v"), String("1")); }},
      {"another variable value", [](CMap& m) { return m.SetStyleSheetVariable(String("v"), String("2")); }},
      {"the same exclusion scale",
       [](CMap& m) {
         m.SetExclusionScale(m.ExclusionScale());
         return false;
       }},
      {"another exclusion scale",
       [](CMap& m) {
         m.SetExclusionScale(5000);
         return true;
       }},
      {"no exclusion scale",
       [](CMap& m) {
         m.SetExclusionScale(std::nan(""));
         return true;
       }},
      {"not a number again, which is none",
       [](CMap& m) {
         m.SetExclusionScale(std::nan(""));
         return m.ExclusionScale() != 0;
       }},
      {"panning at one scale",
       [](CMap& m) {
         m.Pan(0, 0, CoordType::Display, 1, 1, CoordType::Display);
         return false;
       }},
      {"another scale",
       [](CMap& m) {
         m.SetScale(m.ScaleDenominator() * 2);
         return true;
       }},
      {"night mode", [](CMap& m) { return !m.SetNightMode(true); }},
      {"night mode again", [](CMap& m) { return !m.SetNightMode(true); }},
      {"day mode", [](CMap& m) { return m.SetNightMode(false); }},
      {"the day set in day mode", [](CMap& m) { return m.SetBlendStyleSet(nullptr); }},
  };
  for (const Case& c : cases) {
    const std::shared_ptr<CMapStyle> before = map->Style();
    const bool changed = c.change(*map);
    EXPECT_EQ(map->Style() != before, changed) << c.name;
  }
}

TEST(MapStyleStateTest, NightColours) {
  struct Case {
    uint32_t given;
    uint32_t main;      // of "*"
    uint32_t roadMain;  // of "road/ path/ [legend]"
    uint32_t roadText;
  };
  const Case cases[] = {
      // An opaque colour is stored with alpha 191 and blends roads at 95.
      {0xFF402010, 0xBF402010, 0x5FA09088, 0xBF402010},
      // Alpha 191 as given: the same set, reported back as given.
      {0xBF402010, 0xBF402010, 0x5FA09088, 0xBF402010},
      // Alpha 128: kept, and the road blends take half of it.
      {0x80402010, 0x80402010, 0x40A09088, 0x80402010},
  };
  for (const Case& c : cases) {
    CMap map(WebMercatorMapDataSet(), 0, 0);
    map.SetNightModeColor(c.given);
    EXPECT_EQ(map.NightModeColor(), Color(c.given));
    EXPECT_FALSE(map.NightMode()) << "a map in day mode stays in day mode";
    map.SetNightMode(true);
    const BlendStyleSet& set = map.CurrentBlendStyleSet();
    ASSERT_EQ(set.size(), 3u);
    EXPECT_EQ(set[0].layers, Text(u"route/"));
    EXPECT_EQ(set[0].mainColor.Value(), 0u);
    EXPECT_EQ(set[0].iconColor.Value(), 0u);
    EXPECT_EQ(set[1].layers, Text(u"road/ path/ [legend]"));
    EXPECT_EQ(set[1].mainColor.Value(), c.roadMain) << std::hex << c.given;
    EXPECT_EQ(set[1].borderColor.Value(), c.roadMain);
    EXPECT_EQ(set[1].textColor.Value(), c.roadText);
    EXPECT_EQ(set[1].textGlowColor.Value(), c.roadMain);
    EXPECT_EQ(set[2].layers, Text(u"*"));
    EXPECT_EQ(set[2].mainColor.Value(), c.main);
    EXPECT_EQ(set[2].textGlowColor.Value(), c.roadMain);
    // The icon colour is the colour washed halfway to white.
    Color washed(c.given);
    washed.Blend(Color(0xFFFFFFFF), 128);
    EXPECT_EQ(set[2].iconColor, washed);
  }

  // Given again, the same colour rebuilds nothing; another rebuilds the
  // current night set and the style.
  CMap map(WebMercatorMapDataSet(), 0, 0);
  map.SetNightModeColor(0xFF336699);
  map.SetNightMode(true);
  const BlendStyleSet* set = &map.CurrentBlendStyleSet();
  const std::shared_ptr<CMapStyle> style = map.Style();
  map.SetNightModeColor(0xFF336699);
  EXPECT_EQ(&map.CurrentBlendStyleSet(), set);
  EXPECT_EQ(map.Style(), style);
  map.SetNightModeColor(0xFF996633);
  EXPECT_TRUE(map.NightMode());
  EXPECT_EQ(map.CurrentBlendStyleSet()[2].mainColor.Value(), 0xBF996633u);
  EXPECT_NE(map.Style(), style);
}

TEST(MapStyleStateTest, DisplayModes) {
  CMap map(WebMercatorMapDataSet(), 0, 0);
  EXPECT_FALSE(map.SetBlendStyleSet(nullptr)) << "already in day mode";
  EXPECT_FALSE(map.SetMonochrome(false));
  EXPECT_FALSE(map.HasMonochromeSet());

  // Monochrome replaces night mode; switched off it returns to day mode.
  EXPECT_FALSE(map.SetNightMode(true));
  EXPECT_FALSE(map.SetMonochrome(true));
  EXPECT_TRUE(map.Monochrome());
  EXPECT_FALSE(map.NightMode());
  const BlendStyleSet& mono = map.CurrentBlendStyleSet();
  ASSERT_EQ(mono.size(), 8u);
  EXPECT_EQ(mono[0].layers, Text(u"road/major"));
  EXPECT_EQ(mono[0].iconColor, Color(Text(u"lightgrey+white")));
  EXPECT_EQ(mono[5].layers, Text(u"urban-area"));
  EXPECT_EQ(mono[5].mainColor, Color(Text(u"lightgrey+white")));
  EXPECT_EQ(mono[5].borderColor.Value(), 0u);
  EXPECT_EQ(mono[7].layers, Text(u"*"));
  EXPECT_EQ(mono[7].textColor.Value(), 0xFF555555u);
  // Roads take the first matching row.
  EXPECT_EQ(mono.FindStyle(Text(u"road/major")), &mono[0]);
  EXPECT_EQ(mono.FindStyle(Text(u"road/minor")), &mono[1]);
  EXPECT_EQ(mono.FindStyle(Text(u"forest")), &mono[7]);
  EXPECT_TRUE(map.SetMonochrome(false));
  EXPECT_FALSE(map.Monochrome());
  EXPECT_FALSE(map.NightMode());
  EXPECT_TRUE(map.CurrentBlendStyleSet().empty());
  EXPECT_TRUE(map.HasMonochromeSet());

  // A caller's set becomes current as a private copy; the day set stays
  // empty.
  BlendStyleSet custom(1);
  custom[0].layers = String("water");
  custom[0].mainColor = 0xFF0000FF;
  EXPECT_TRUE(map.SetBlendStyleSet(&custom));
  EXPECT_NE(&map.CurrentBlendStyleSet(), &custom);
  EXPECT_EQ(map.CurrentBlendStyleSet(), custom);
  EXPECT_FALSE(map.SetBlendStyleSet(&custom)) << "an equal set";
  custom[0].mainColor = 0xFF00FF00;
  EXPECT_NE(map.CurrentBlendStyleSet(), custom) << "a copy";
  EXPECT_TRUE(map.SetBlendStyleSet(nullptr));
  EXPECT_TRUE(map.CurrentBlendStyleSet().empty());
}

TEST(MapStyleStateTest, StyleSheetData) {
  CMap map(WebMercatorMapDataSet(), 0, 0);
  const std::shared_ptr<CMapStyle> first = map.Style();
  EXPECT_EQ(map.SetStyleSheetData(nullptr, nullptr, nullptr, nullptr), KErrorNone);
  EXPECT_EQ(map.Style(), first) << "nothing given changes nothing";

  // Variables and a blend set alone.
  CMap::VariableMap variables;
  variables[String("name")] = String("x");
  BlendStyleSet set(1);
  set[0].layers = String("*");
  set[0].mainColor = 0xFF112233;
  EXPECT_EQ(map.SetStyleSheetData(nullptr, &variables, &set, nullptr), KErrorNone);
  EXPECT_EQ(map.StyleSheetVariables(), variables);
  EXPECT_EQ(map.CurrentBlendStyleSet(), set);
  EXPECT_FALSE(map.NightMode());

  // A faulty sheet is reported at once and stays in place; the next use of
  // the style reports it again.
  const auto bad = StyleSheets({Sheet("<layer name=\"unclosed\">")});
  FileLocation location;
  EXPECT_NE(ErrorOf([&] { map.SetStyleSheetData(&bad, nullptr, nullptr, &location); }), KErrorNone);
  EXPECT_EQ(location.lineNumber, 1);
  EXPECT_EQ(map.StyleSheets(), bad);
  EXPECT_NE(ErrorOf([&] { map.Style(); }), KErrorNone);
  EXPECT_NE(ErrorOf([&] { map.MarginInMapUnits(); }), KErrorNone);

  // While map objects are not drawn the style is not even compiled.
  CMapDrawParam param;
  param.drawMapObjects = false;
  const TObjectStyle* found = reinterpret_cast<const TObjectStyle*>(&param);
  EXPECT_FALSE(map.ObjectWouldBeDrawn(param, 1, MapObjectType::Line, Text(u"road"), FeatureInfo(), Text(), &found));
  EXPECT_EQ(found, nullptr);
  param.drawMapObjects = true;
  EXPECT_NE(ErrorOf([&] {
              map.ObjectWouldBeDrawn(param, 1, MapObjectType::Line, Text(u"road"), FeatureInfo(), Text(), &found);
            }),
            KErrorNone);
}

TEST(MapStyleStateTest, ObjectsAndLayerColours) {
  auto map = MapWithSheet("<layer name=\"road\"><line width=\"3\" fill=\"red\"/></layer>");
  CMapDrawParam param;
  const TObjectStyle* found = nullptr;
  EXPECT_TRUE(map->ObjectWouldBeDrawn(param, 1, MapObjectType::Line, Text(u"road"), FeatureInfo(), Text(), &found));
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(found->line.width, 3);
  EXPECT_FALSE(map->ObjectWouldBeDrawn(param, 1, MapObjectType::Line, Text(u"rail"), FeatureInfo(), Text(), &found));
  EXPECT_EQ(found, nullptr);

  // Without "outline" and "map-border" layers the colours stay.
  EXPECT_EQ(map->OutlineColor(), Color(0xFFFFFFFF));
  EXPECT_EQ(map->MapBorderColor(), Color(0xFFD3D3D3));
  // With them, each is taken from its first style; later layers of the
  // same names do not count.
  const auto sheets =
      StyleSheets({Sheet("<layer name=\"outline\"><shape fill=\"red\"/></layer>"
                         "<layer name=\"map-border\"><shape fill=\"#00ff00\"/></layer>"
                         "<layer name=\"outline\"><shape fill=\"blue\"/></layer>")});
  map->SetStyleSheetData(&sheets, nullptr, nullptr, nullptr);
  EXPECT_EQ(map->OutlineColor(), Color(0xFF0000FF));
  EXPECT_EQ(map->MapBorderColor(), Color(0xFF00FF00));
  // A sheet without them leaves the last colours.
  const auto plain = StyleSheets({Sheet("<layer name=\"road\"/>")});
  map->SetStyleSheetData(&plain, nullptr, nullptr, nullptr);
  EXPECT_EQ(map->OutlineColor(), Color(0xFF0000FF));
  EXPECT_EQ(map->MapBorderColor(), Color(0xFF00FF00));
}

}  // namespace
