// The operations of a compiled style: tinting by blend styles, the string
// table, drawing parameters, the object-style lookup and layer requests.
#include "style/veldspire_map_style.h"

#include <gtest/gtest.h>

#include <memory>

#include "framework/veldspire_engine.h"
#include "graphics/veldspire_blend_style.h"
#include "graphics/veldspire_icon.h"
#include "mapdata/veldspire_condition.h"
#include "mapdata/veldspire_layer_request.h"
#include "mapdata/veldspire_map_object.h"
#include "style/veldspire_draw_param.h"
#include "style/veldspire_layer_style.h"
#include "style/veldspire_style_sheet.h"

using namespace VeldspireCore;

namespace {

// Colours have alpha in the highest byte and red in the lowest, so 0xFF0000FF is opaque red, not
// blue.
constexpr Color KRed = 0xFF0000FF;
constexpr Color KGreen = 0xFF00FF00;
constexpr Color KBlack = 0xFF000000;
constexpr Color KWhite = 0xFFFFFFFF;

// A style without sheets, to which the tests add layers.
std::unique_ptr<CMapStyle> EmptyStyle() {
  // LayerRequestsFollowTheLayerStyles expects this scale in each request.
  MapStyleParam param;
  param.SetScale(25000);
  return std::make_unique<CMapStyle>(param, nullptr);
}

// A layer whose conditional styles have the given expressions (the first
// one always true when empty), with its condition compiled.
std::shared_ptr<CLayerStyle> Layer(const char* name, std::initializer_list<const char*> conditions = {}) {
  // A new layer already holds one style that accepts everything, so the first expression gets
  // index 1 here, not 0.
  auto layer = std::make_shared<CLayerStyle>();
  layer->name = String(name);
  for (const char* expression : conditions) {
    const int32_t index = static_cast<int32_t>(layer->styles.size());
    layer->styles.push_back(
        std::make_unique<CConditionalLayerStyle>(MapObjectTest(String(expression), index, 0), TObjectStyle()));
  }
  if (conditions.size() != 0) {
    // The built-in style would accept each object before the expressions were tried. Marked as
    // Never it is dropped by Normalise, which renumbers the rest from 0. The condition has to be
    // compiled after that, since it is built from the tests with their final indices. A layer
    // without expressions keeps the built-in style and a null condition.
    layer->styles[0]->test.SetKind(MapObjectTest::Kind::Never);
    layer->Normalise();
    layer->condition = std::make_shared<MapDataCondition>(layer->Tests());
  }
  return layer;
}

// A main colour of 0 is fully transparent and tints nothing, but an icon colour of 0 still takes
// effect, because it is copied whatever its alpha.
BlendStyle Blend(const char* layers, Color main, Color border, Color text, Color glow, Color icon) {
  BlendStyle blend;
  blend.layers = String(layers);
  blend.mainColor = main;
  blend.borderColor = border;
  blend.textColor = text;
  blend.textGlowColor = glow;
  blend.iconColor = icon;
  return blend;
}

TEST(MapStyleBlendTest, MapBorderAndBackground) {
  struct Case {
    const char* name;
    BlendStyleSet set;
    Color border;
    Color background;
  };
  // The expected colours come from the same Blend operation, starting from the colours of an
  // untinted style. The test thus checks which blend style reaches the border and which the
  // background, not the arithmetic of mixing.
  Color tintedBorder = 0xFFD3D3D3;
  tintedBorder.Blend(KBlack);
  Color tintedBackground = 0xFFE6D8AD;
  tintedBackground.Blend(KRed);
  const Case cases[] = {
      {"an empty set changes nothing", {}, 0xFFD3D3D3, 0xFFE6D8AD},
      {"a transparent main colour changes nothing",
       {Blend("map-border", 0x00FFFFFF, 0, 0, 0, 0)},
       0xFFD3D3D3,
       0xFFE6D8AD},
      {"border and background tinted",
       {Blend("map-border", KBlack, 0, 0, 0, 0), Blend("map-extent", KRed, 0, 0, 0, 0)},
       tintedBorder,
       tintedBackground},
  };
  for (const Case& c : cases) {
    // Tinting changes the colours of the style itself, so each case needs a fresh one, or a tint
    // would carry over to the next case.
    auto style = EmptyStyle();
    style->SetBlendStyle(c.set);
    EXPECT_EQ(style->border.color, c.border) << c.name;
    EXPECT_EQ(style->background.color, c.background) << c.name;
  }
}

TEST(MapStyleBlendTest, ObjectStylesOfMatchingLayers) {
  auto style = EmptyStyle();
  auto road = Layer("road/minor");
  auto water = Layer("water");
  style->layers = {road, water};

  // This reference stays valid when another style is added below: the vector holds pointers, so
  // growing it does not move the style. The copy made there shares the extra label and the bridge
  // label with this one.
  TObjectStyle& s = road->styles[0]->style;
  s.fill = Paint(KWhite);
  s.line.color = Paint(KWhite);
  s.line.borderColor = Paint(KWhite);
  s.line.symbolColor = KWhite;
  s.iconColor = KRed;  // set by the sheet
  s.label.color = KWhite;
  s.bridge.shadow = Paint(KWhite);
  s.bridge.label = std::make_shared<TLabelStyle>();
  s.tunnel.color = Paint(KWhite);
  auto sharedExtra = std::make_shared<TLabelStyle>();
  sharedExtra->color = KWhite;
  s.label.extra = sharedExtra;
  // A second object style sharing the extra label, as a condition's copy does.
  road->styles.push_back(std::make_unique<CConditionalLayerStyle>(MapObjectTest(Text(), 1, 0), s));
  water->styles[0]->style.fill = Paint(KWhite);

  // The name "road/" covers "road/minor" but not "water". The main colour is half transparent, so
  // it mixes with the white of the sheet, while the opaque border and text colours replace it.
  const BlendStyleSet set = {Blend("road/", 0x80000000, KGreen, KBlack, KGreen, 0)};
  style->SetBlendStyle(set);

  Color half = KWhite;
  half.Blend(Color(0x80000000));
  Color green = KWhite;
  green.Blend(KGreen);
  for (const auto& conditional : road->styles) {
    const TObjectStyle& tinted = conditional->style;
    EXPECT_EQ(tinted.fill.color, half);
    EXPECT_EQ(tinted.line.color.color, half);
    EXPECT_EQ(tinted.line.borderColor.color, green);
    EXPECT_EQ(tinted.line.symbolColor, KWhite);  // symbols keep their colour
    EXPECT_EQ(tinted.bridge.shadow.color, half);
    EXPECT_EQ(tinted.tunnel.color.color, half);
    EXPECT_EQ(tinted.iconColor, Color(0));  // copied whatever its alpha
    EXPECT_EQ(tinted.label.color, KBlack);
    EXPECT_EQ(tinted.label.glowColor, Color(0));  // no glow stays no glow
    EXPECT_EQ(tinted.bridge.label->color, KBlack) << "bridge labels keep their colours";
    // Since s is the first style itself, this check matters for the second one: its bridge label
    // is still the same object, not a tinted copy.
    EXPECT_EQ(tinted.bridge.label, s.bridge.label);
    // Tinted once, not once per style that shares it.
    EXPECT_EQ(tinted.label.extra->color, KBlack);
  }
  // Tinting must put a new label in place of a shared one, because other holders of the pointer
  // would otherwise see their colour change.
  EXPECT_EQ(sharedExtra->color, KWhite) << "the shared label itself is left as it was";
  EXPECT_EQ(water->styles[0]->style.fill.color, KWhite);
}

TEST(MapStyleTest, StringTableKeepsTheFirstDefinition) {
  auto style = EmptyStyle();
  // The text comes first and the id second. Both are strings, so swapping them would still
  // compile.
  style->AddStringToTable(Text(u"M 0 0 L 1 1"), Text(u"arrow"));
  style->AddStringToTable(Text(u"M 5 5"), Text(u"arrow"));
  ASSERT_NE(style->FindStringById(Text(u"arrow")), nullptr);
  EXPECT_EQ(*style->FindStringById(Text(u"arrow")), Text(u"M 0 0 L 1 1"));
  // Ids are compared with case, and an unknown id gives null.
  EXPECT_EQ(style->FindStringById(Text(u"Arrow")), nullptr);
}

TEST(MapDrawParamTest, LayersAreEnabledAndDisabledByWholeName) {
  CMapDrawParam param;
  EXPECT_TRUE(param.LayerIsEnabled(Text(u"roads")));
  param.DisableLayer(String("roads"));
  // Disabling a layer twice must leave one entry, so that enabling it once is enough to bring it
  // back.
  param.DisableLayer(String("roads"));
  EXPECT_EQ(param.disabledLayers.size(), 1u);
  EXPECT_FALSE(param.LayerIsEnabled(Text(u"roads")));
  // The comparison is exact and knows no groups: "roads" does not cover "roads/minor", whereas a
  // layer style named "road/" does apply to "road/minor".
  EXPECT_TRUE(param.LayerIsEnabled(Text(u"roads/minor")));
  EXPECT_TRUE(param.LayerIsEnabled(Text(u"Roads")));
  param.EnableLayer(String("roads"));
  EXPECT_TRUE(param.LayerIsEnabled(Text(u"roads")));
}

TEST(MapStyleTest, ObjectWouldBeDrawn) {
  auto style = EmptyStyle();
  // Both layers match "road" as well as "road/minor", so their order decides who is asked first.
  // For a line, @type is 1: the condition of points rejects it and the first one of lines accepts
  // it.
  auto points = Layer("road/", {"@type == 0"});
  auto lines = Layer("road/", {"@type == 1", "@type == 2"});
  style->layers = {points, lines};
  CMapDrawParam param;

  struct Case {
    const char* name;
    const char* layer;
    MapObjectType type;
    bool drawMapObjects;
    const char* disabled;
    // This is the address of the style inside its layer, or null when nothing is to be drawn.
    // Layer() has already dropped the built-in style, so styles[0] belongs to the first
    // expression.
    const TObjectStyle* expected;
  };
  const Case cases[] = {
      {"first layer style matches", "road/minor", MapObjectType::Point, true, nullptr, &points->styles[0]->style},
      {"the second tried when the first rejects", "road/minor", MapObjectType::Line, true, nullptr,
       &lines->styles[0]->style},
      {"its second conditional style", "road", MapObjectType::Polygon, true, nullptr, &lines->styles[1]->style},
      {"no condition accepts", "road/minor", MapObjectType::Array, true, nullptr, nullptr},
      {"no layer matches", "water", MapObjectType::Point, true, nullptr, nullptr},
      {"objects not drawn", "road/minor", MapObjectType::Point, false, nullptr, nullptr},
      {"layer disabled", "road/minor", MapObjectType::Point, true, "road/minor", nullptr},
      {"another layer disabled", "road/minor", MapObjectType::Point, true, "road", &points->styles[0]->style},
  };
  for (const Case& c : cases) {
    param.drawMapObjects = c.drawMapObjects;
    // The parameters are shared by all cases, so the layer disabled by one must be cleared before
    // the next.
    param.disabledLayers.clear();
    if (c.disabled) param.DisableLayer(String(c.disabled));
    // The output starts with a valid style, so a null afterwards proves that the function clears
    // it when it refuses the object.
    const TObjectStyle* found = &points->styles[0]->style;
    const bool drawn = style->ObjectWouldBeDrawn(&param, 1, c.type, String(c.layer), FeatureInfo(), Text(), &found);
    EXPECT_EQ(drawn, c.expected != nullptr) << c.name;
    EXPECT_EQ(found, c.expected) << c.name;
  }
  // Without parameters or an output.
  EXPECT_TRUE(
      style->ObjectWouldBeDrawn(nullptr, 1, MapObjectType::Line, Text(u"road"), FeatureInfo(), Text(), nullptr));
}

TEST(MapStyleTest, LayerRequestsFollowTheLayerStyles) {
  auto style = EmptyStyle();
  EXPECT_TRUE(
      style->CreateMultiLayerDataParam(ClipRegion(Rect(0, 0, 10, 10)), TMapDataClipOperation{1}, MapObjectPurpose{0})
          .items.empty());

  // Two layers carry the same name on purpose: each gets a request of its own, in the order of the
  // layers, and requests of equal name are not merged.
  auto a = Layer("water");
  auto b = Layer("road/", {"@type == 1"});
  auto c = Layer("water");
  style->layers = {a, b, c};
  const MultiLayerDataParam requests =
      style->CreateMultiLayerDataParam(ClipRegion(Rect(0, 0, 10, 10)), TMapDataClipOperation{2}, MapObjectPurpose{3});
  ASSERT_EQ(requests.items.size(), 3u);
  const char* names[] = {"water", "road/", "water"};
  for (size_t i = 0; i < 3; i++) {
    const LayerDataParam& request = requests.items[i];
    EXPECT_EQ(request.layer, String(names[i])) << i;
    EXPECT_EQ(request.scaleDenominator, 25000) << i;
    EXPECT_EQ(request.clipOperation, TMapDataClipOperation{2}) << i;
    EXPECT_EQ(request.purpose, MapObjectPurpose{3}) << i;
    EXPECT_EQ(request.clipRegion.Rect(), Rect(0, 0, 10, 10)) << i;
    // The request shares the layer's compiled condition, and a layer without conditions passes on
    // null.
    EXPECT_EQ(request.condition, style->layers[i]->condition) << i;
  }
  EXPECT_EQ(requests.items[0].condition, nullptr);
  EXPECT_NE(requests.items[1].condition, nullptr);
}

TEST(MapStyleTest, LocationIconIsTheRouteLinesSymbol) {
  auto style = EmptyStyle();
  auto route = Layer("route/");
  // A square from (-5, -5) to (5, 5) pixels.
  route->styles[0]->style.line.endSymbol =
      std::make_shared<CPathIcon>(String("M -1 -1 L 1 -1 L 1 1 L -1 1 Z"), 5, Paint(0xFF0000FF), Paint(), 0, false);
  // The first layer's name also begins with "route/" but it has no end symbol, so the icon has to
  // come from the second.
  style->layers = {Layer("route/start"), route};
  style->SetLocationIcon(std::make_shared<CEngine>());
  Rect expected;
  // The bounds are asked of the symbol itself, so the test does not depend on how the icon rounds
  // or pads its square.
  route->styles[0]->style.line.endSymbol->GetBounds(expected);
  EXPECT_EQ(style->locationIconBounds, expected);
  ASSERT_EQ(style->locationIcon.Width(), static_cast<uint32_t>(expected.Width()));
  ASSERT_EQ(style->locationIcon.Height(), static_cast<uint32_t>(expected.Height()));
  // The marker's centre pixel is drawn in the symbol's own colour.
  const Color centre = style->locationIcon.ColorFunction()(style->locationIcon, static_cast<unsigned>(-expected.minX),
                                                           static_cast<unsigned>(-expected.minY));
  // The bounds start left of and above the drawing point, so negating their minimum gives its
  // pixel: with a minimum of -5 that is column 5, row 5.
  EXPECT_EQ(centre.Alpha(), 255);
  EXPECT_EQ(centre.Red(), 255);
}

TEST(MapStyleTest, LocationIconIsEmptyWithoutARouteSymbol) {
  auto style = EmptyStyle();
  // No engine is needed as long as there is no symbol to draw.
  style->SetLocationIcon(nullptr);
  EXPECT_EQ(style->locationIcon.Width(), 0u);
  // A matching layer whose line lacks an end symbol gives the same empty icon and zero bounds as
  // having no layer.
  style->layers = {Layer("route/")};
  style->SetLocationIcon(nullptr);
  EXPECT_EQ(style->locationIcon.Width(), 0u);
  EXPECT_EQ(style->locationIconBounds, Rect(0, 0, 0, 0));
}

}  // namespace
