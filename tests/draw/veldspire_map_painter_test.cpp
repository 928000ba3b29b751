// The map painter's frame: the order of layers, strata, layer groups and
// label passes, the background, cancelling (also from a second thread, run
// under ThreadSanitizer), empty draw parameters, bridge priorities and the
// label position of a polygon.
#include "draw/veldspire_map_painter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "draw/veldspire_map.h"
#include "draw/veldspire_map_label_graphics.h"
#include "framework/veldspire_engine.h"
#include "geometry/veldspire_map_transform.h"
#include "graphics/veldspire_32_bit_color_graphics.h"
#include "mapdata/veldspire_basic_map_object.h"
#include "mapdata/veldspire_feature_info.h"
#include "style/veldspire_draw_param.h"
#include "style/veldspire_object_style.h"
#include "support/veldspire_map_object_fixtures.h"
#include "support/veldspire_painter_fixtures.h"
#include "support/veldspire_result_fixtures.h"

using namespace VeldspireCore;
using namespace VeldspireTest;

namespace {

// At the usual scale of 0.5 pixels per metre the frame shows 400 m by 200 m.
constexpr int KFrameWidth = 200;
constexpr int KFrameHeight = 100;

// The colours of layer i's polygon and line.
std::string PolygonColor(int layer) { return "#1" + std::to_string(layer) + "0000"; }
// Both colours hold only for a one-digit layer number: layer 3 gives "#130000" and "#230000",
// while a two-digit one would give seven digits.
std::string LineColor(int layer) { return "#2" + std::to_string(layer) + "0000"; }
// Passes the colour through Color and ColorText, so that an expected event has one spelling
// however the style wrote the colour.
std::string Event(const char* kind, const std::string& color) {
  return std::string(kind) + " " + ColorText(Color(String(color.c_str())));
}

// A style layer "l<i>" with a polygon fill and a line.
std::string LayerElement(int i, const std::string& extra = "") {
  // The text in extra goes straight into the opening tag, so it must start with its own space, as
  // " road=\"yes\"" does.
  return "<layer name=\"l" + std::to_string(i) + "\"" + extra + "><shape fill=\"" + PolygonColor(i) +
         "\"/><line width=\"3\" fill=\"" + LineColor(i) + "\"/></layer>";
}

// Layers l0 to l7, each with one polygon and, where asked, one line.
PainterLayers EightLayers(std::initializer_list<int> withLines = {}) {
  // Each layer style has a line, but a stroke appears only for a layer listed in withLines, since
  // the others hold no line object. A test can thus choose which strokes to expect.
  PainterLayers layers;
  for (int i = 0; i < 8; i++) {
    // The polygons overlap, each with its right side 100 units further out than the one before, so
    // a wrong drawing order would also be wrong in the picture and not just in the event list.
    std::vector<Vdm1Object> objects = {PainterPolygon(
        {{159000 + i * 100, 159000}, {161000 + i * 100, 159000}, {161000 + i * 100, 161000}, {159000, 161000}})};
    for (int l : withLines)
      if (l == i) objects.push_back(PainterLine({{150000, 159500 + i * 50}, {170000, 159500 + i * 50}}));
    layers.emplace_back("l" + std::to_string(i), std::move(objects));
  }
  return layers;
}

// Takes a fresh context for each call, so the events are those of one draw, from the background to
// the last label pass.
std::vector<std::string> DrawEvents(PainterMap& map, std::shared_ptr<CMapDrawParam> param = nullptr) {
  TEventContext gc(Rect(0, 0, KFrameWidth, KFrameHeight));
  map.Map().Draw(gc, std::move(param));
  return gc.events;
}

// The first event of a frame whose style sets no border or background colour. The sheets in later
// tests make the border transparent to do without it.
const std::string KBorderEvent = "shape " + ColorText(Color(0xFFD3D3D3));

// Compares whole event lists, so an extra, missing or moved event fails as well. In these lists
// "shape" is a fill, "stroke" a line and "bitmap" the placing of the labels gathered so far.
TEST(MapPainterTest, LayersStrataGroupsAndLabelPassesComeInTheStylesOrder) {
  struct TCase {
    const char* name;
    std::string style;
    std::initializer_list<int> lines;
    std::vector<std::string> expected;
  };
  std::string plain, stratum, grouped, roadInGroup;
  // Builds the four sheets side by side from the same layers. They differ in the stratum after
  // layer 3, the group round layers 5 and 6, and the group round layers 4 to 6 with layer 5 as a
  // road.
  for (int i = 0; i < 8; i++) {
    plain += LayerElement(i);
    stratum += LayerElement(i) + (i == 3 ? "<stratum/>" : "");
    grouped += (i == 5 ? "<layerGroup>" : "") + LayerElement(i) + (i == 6 ? "</layerGroup>" : "");
    roadInGroup += (i == 4 ? "<layerGroup>" : "") + LayerElement(i, i == 5 ? " road=\"yes\"" : "") +
                   (i == 6 ? "</layerGroup>" : "");
  }
  std::vector<std::string> layersInOrder = {KBorderEvent};
  for (int i = 0; i < 8; i++) layersInOrder.push_back(Event("shape", PolygonColor(i)));
  std::vector<std::string> withStratum = layersInOrder;
  // Index 0 is the border and indexes 1 to 4 are layers 0 to 3, so index 5 is the place just
  // before layer 4. The copy was taken before the closing "bitmap" was added, so both lists get
  // their own below.
  withStratum.insert(withStratum.begin() + 5, "bitmap");
  layersInOrder.push_back("bitmap");
  withStratum.push_back("bitmap");

  std::vector<std::string> groupedExpected = {KBorderEvent};
  for (int i = 0; i < 5; i++) groupedExpected.push_back(Event("shape", PolygonColor(i)));
  // Within a group all fills come before all lines: 5, 6, then the strokes 5, 6. Without the group
  // the stroke of layer 5 would come before the fill of layer 6.
  for (const std::string& e :
       {Event("shape", PolygonColor(5)), Event("shape", PolygonColor(6)), Event("stroke", LineColor(5)),
        Event("stroke", LineColor(6)), Event("shape", PolygonColor(7)), std::string("bitmap")})
    groupedExpected.push_back(e);

  // The group (4, 5, 6) is cut at the road layer 5: layer 4's line comes
  // before layer 5's polygon.
  std::vector<std::string> splitExpected = {KBorderEvent};
  for (int i = 0; i < 4; i++) splitExpected.push_back(Event("shape", PolygonColor(i)));
  // Only layer 4 has a line here, so its stroke shows where the cut lies. In an uncut group it
  // would follow the fill of layer 6.
  for (const std::string& e :
       {Event("shape", PolygonColor(4)), Event("stroke", LineColor(4)), Event("shape", PolygonColor(5)),
        Event("shape", PolygonColor(6)), Event("shape", PolygonColor(7)), std::string("bitmap")})
    splitExpected.push_back(e);

  const TCase cases[] = {
      {"all layers, then all labels", plain, {}, layersInOrder},
      {"a stratum after layer 3 places the labels of layers 0 to 3 before layer 4", stratum, {}, withStratum},
      {"a group draws both polygons before the line of layer 5", grouped, {5, 6}, groupedExpected},
      {"a group holding the first road layer is cut there", roadInGroup, {4}, splitExpected},
  };
  for (const TCase& c : cases) {
    PainterMap map(EightLayers(c.lines), c.style, KFrameWidth, KFrameHeight, 0.5);
    EXPECT_EQ(DrawEvents(map), c.expected) << c.name;
  }

  PainterMap map(EightLayers(), plain, KFrameWidth, KFrameHeight, 0.5);
  auto labelsOnly = std::make_shared<CMapDrawParam>();
  // Not even the border colour is painted then, so the target has to be cleared instead, and the
  // label pass still runs.
  labelsOnly->drawMapObjects = false;
  EXPECT_EQ(DrawEvents(map, labelsOnly), (std::vector<std::string>{"clear", "bitmap"}))
      << "without map objects: a cleared target and the labels";
}

// The bounding box of a recorded shape in whole pixels.
Rect PixelBox(const MPath& path) {
  // Starts with an inverted box, so that the first point sets all four sides. A first contour
  // without points gives the default box instead.
  Rect box = path.ContourByIndex(0).Points() ? Rect(INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN) : Rect();
  for (size_t c = 0; c < path.Contours(); c++)
    for (size_t i = 0; i < path.ContourByIndex(c).Points(); i++) {
      // Recorded points are in 1/64 pixel: 12800 becomes 200. The division drops the fraction
      // towards zero.
      const Point p = path.ContourByIndex(c).Point(i).ToPoint();
      box.minX = std::min(box.minX, p.x / 64);
      box.minY = std::min(box.minY, p.y / 64);
      box.maxX = std::max(box.maxX, p.x / 64);
      box.maxY = std::max(box.maxY, p.y / 64);
    }
  return box;
}

TEST(MapPainterTest, TheBackgroundFillsTheBoundsOrOnlyThePartOverTheMap) {
  // The border is transparent and the one layer has no objects, so the background is the only
  // shape that can be recorded.
  const std::string sheet =
      "<VeldspireStyleSheet border=\"#00000000\" background=\"#0000ff\"><layer name=\"none\"/></VeldspireStyleSheet>";
  const std::string blue = Event("shape", "#0000ff");
  {
    PainterMap map({}, sheet, KFrameWidth, KFrameHeight, 0.5);
    TEventContext gc(Rect(0, 0, KFrameWidth, KFrameHeight));
    map.Map().Draw(gc, nullptr);
    ASSERT_EQ(gc.events, (std::vector<std::string>{blue, "bitmap"})) << "opaque: painted without clearing";
    EXPECT_EQ(PixelBox(gc.shapes[0].path), Rect(0, 0, KFrameWidth, KFrameHeight));
    EXPECT_EQ(gc.TextureMask(), Color(String("#0000ff"))) << "the frame's texture mask is the background";
  }
  {
    // 200 pixels cover 20 km: the map's 10 km fill the middle half.
    PainterMap map({}, sheet, KFrameWidth, KFrameHeight, 0.01);
    auto param = std::make_shared<CMapDrawParam>();
    // The background no longer covers the whole target, which is why a "clear" is expected before
    // it here and not in the block above.
    param->clipBackgroundToMapBounds = true;
    TEventContext gc(Rect(0, 0, KFrameWidth, KFrameHeight));
    map.Map().Draw(gc, param);
    ASSERT_EQ(gc.events, (std::vector<std::string>{"clear", blue, "bitmap"}));
    const Rect box = PixelBox(gc.shapes[0].path);
    // 10 km at 0.01 pixels per metre are 100 pixels, centred in 200: from 50 to 150. One pixel is
    // allowed for rounding.
    EXPECT_NEAR(box.minX, 50, 1);
    EXPECT_NEAR(box.maxX, 150, 1);
    // The frame's 100 pixels of height cover 10 km, just the height of the map, so nothing is cut
    // off at the top or bottom.
    EXPECT_EQ(box.minY, 0);
    EXPECT_EQ(box.maxY, KFrameHeight);
  }
}

// Records the texture mask in force at each texture drawn.
class TTextureMaskContext final : public TEventContext {
 public:
  using TEventContext::TEventContext;
  // Notes the mask while the texture is being drawn, because after the frame only the last mask
  // could still be read. It reports success so that the drawing goes on to the next layer.
  Result DrawTexture(const Texture&, const PointFP&, const AffineTransform&) override {
    masks.push_back(TextureMask());
    return KErrorNone;
  }
  std::vector<Color> masks;
};

// Images of a layer below "image" are drawn with texture mask 0 (their
// colours are never taken for the background), other array layers under
// the frame's mask, the background; the mask is the frame's again after
// the images.
TEST(MapPainterTest, ImagesAreDrawnWithoutTheTextureMaskWhichComesBack) {
  const std::string sheet =
      "<VeldspireStyleSheet border=\"#00000000\" background=\"#0000ff\">"
      "<layer name=\"image/photo\"><shape fill=\"#ffffff\"/></layer>"
      "<layer name=\"terrain\"><shape fill=\"#ffffff\"/></layer></VeldspireStyleSheet>";
  // An array object of 2 x 2 values of one byte each, so it needs exactly four values. The two
  // made below span x 157000 to 159000 and 161000 to 163000 and do not overlap.
  const auto array = [](int32_t x) {
    Vdm1Object object;
    object.type = 3;
    object.bounds = Rect(x, 159000, x + 2000, 161000);
    object.array.bytesPerValue = 1;
    object.array.width = 2;
    object.array.height = 2;
    object.array.values = {10, 20, 30, 40};
    return object;
  };
  PainterMap map({{"image/photo", {array(157000)}}, {"terrain", {array(161000)}}}, sheet, KFrameWidth, KFrameHeight,
                 0.5);
  TTextureMaskContext gc(Rect(0, 0, KFrameWidth, KFrameHeight));
  map.Map().Draw(gc, nullptr);
  const Color background(String("#0000ff"));
  // The image layer comes first in the sheet, so the second entry also shows that the mask was put
  // back between the two layers, not only at the end of the frame.
  EXPECT_EQ(gc.masks, (std::vector<Color>{Color(0), background}));
  EXPECT_EQ(gc.TextureMask(), background);
}

// Sets the engine's draw-interrupt flag when the n-th shape is drawn.
class TCancellingContext final : public TEventContext {
 public:
  // The count n starts at 1 and includes the background, which is drawn as a shape too.
  TCancellingContext(std::shared_ptr<CEngine> engine, size_t n)
      : TEventContext(Rect(0, 0, KFrameWidth, KFrameHeight)), m_engine(std::move(engine)), m_n(n) {}
  Result DrawShape(const MPath& path) override {
    // The base class has not yet recorded this shape, hence the + 1. The flag is set before the
    // call goes on, so the n-th shape itself is still drawn and recorded, and the painter notices
    // the flag afterwards.
    if (shapes.size() + 1 == m_n) m_engine->SetMapDrawInterrupt(true);
    return TEventContext::DrawShape(path);
  }

 private:
  std::shared_ptr<CEngine> m_engine;
  size_t m_n;
};

TEST(MapPainterTest, ACancelEndsTheDrawingAtTheNextObjectKeepingWhatWasDrawn) {
  std::string style;
  for (int i = 0; i < 8; i++) style += LayerElement(i);
  PainterMap map(EightLayers(), style, KFrameWidth, KFrameHeight, 0.5);
  // Left over from before the draw, this flag must not stop it. If it did, the four events checked
  // below would not be reached.
  map.Map().Engine()->SetMapDrawInterrupt(true);
  TCancellingContext gc(map.Map().Engine(), 4);
  EXPECT_EQ(ErrorOf([&] { map.Map().Draw(gc, nullptr); }), KErrorInterrupted)
      << "a flag set before the drawing began is cleared by it";
  ASSERT_EQ(gc.events.size(), 4u) << "the background and three polygons, then no further object";
  // The fourth shape is layer 2, after the background and layers 0 and 1. No "bitmap" follows, so
  // a cancelled frame places no labels.
  EXPECT_EQ(gc.events[3], Event("shape", PolygonColor(2)));
}

TEST(MapPainterTest, EmptyDrawParametersDrawWithTheDefaults) {
  PainterMap map({{"area", {PainterPolygon({{150000, 150000}, {170000, 150000}, {170000, 170000}})}}},
                 "<layer name=\"area\"><shape fill=\"red\"/></layer>", KFrameWidth, KFrameHeight, 0.5);
  C32BitColorBitmapGraphicsContext gc(map.Map().Engine(), KFrameWidth, KFrameHeight);
  map.Map().Draw(gc, nullptr);
  const BitmapView& bitmap = *gc.Bitmap();
  // Color keeps red in its lowest byte, so the style's red reads 0xFF0000FF.
  EXPECT_EQ(bitmap.ColorFunction()(bitmap, 120, 60), Color(0xFF0000FF)) << "inside the polygon";
  EXPECT_EQ(bitmap.ColorFunction()(bitmap, 10, 10), Color(0xFFD3D3D3)) << "the map border colour";
}

// A draw of a large map cancelled from a second thread ends with 39; run
// under ThreadSanitizer by the test command, which reports any race on the
// flag.
TEST(MapPainterThreadTest, ASecondThreadCancelsADrawOfALargeMap) {
  std::vector<Vdm1Object> polygons;
  // Lays out 200 columns by 100 rows. Each polygon is 150 x 300 in a cell of 200 x 400, so
  // neighbours never touch; the last one starts at (179800, 179600).
  for (int i = 0; i < 20000; i++) {
    const int32_t x = 140000 + (i % 200) * 200, y = 140000 + (i / 200) * 400;
    polygons.push_back(PainterPolygon({{x, y}, {x + 150, y}, {x + 150, y + 300}, {x, y + 300}}));
  }
  PainterMap map({{"area", polygons}},
                 "<layer name=\"area\"><shape fill=\"red\" border=\"black\" borderWidth=\"1\"/></layer>", 400, 300,
                 0.5);
  C32BitColorBitmapGraphicsContext gc(map.Map().Engine(), 400, 300);
  std::atomic<bool> done{false};
  CEngine& engine = *map.Map().Engine();
  // Sets the flag again and again, because each draw clears it on starting: a single set that fell
  // just before the start would be lost.
  std::thread canceller([&] {
    while (!done.load()) {
      engine.SetMapDrawInterrupt(true);
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
  });
  Result result;
  // A draw may finish between two sets of the flag, so it is repeated until one is interrupted, at
  // most 100 times.
  for (int attempt = 0; attempt < 100 && result != KErrorInterrupted; attempt++)
    result = ErrorOf([&] { map.Map().Draw(gc, nullptr); });
  // The thread uses the engine by reference and must end before the map does. A std::thread
  // destroyed while still joinable would also end the whole program.
  done = true;
  canceller.join();
  EXPECT_EQ(result, KErrorInterrupted);
  const BitmapView& bitmap = *gc.Bitmap();
  EXPECT_EQ(bitmap.ColorFunction()(bitmap, 2, 2), Color(0xFFD3D3D3)) << "what was drawn stays";
}

TEST(MapPainterTest, BridgesBelowTheGroundReserveTheirAreaAtPriorityZero) {
  // The shift binds tighter than the &, so the bits of -3 are first moved to the level field and
  // the mask then drops the sign bits above it.
  const uint32_t level = static_cast<uint32_t>(-3) << FeatureInfo::KLevelShift & FeatureInfo::KLevelMask;
  PainterMap map(
      {{"road", {PainterLine({{150000, 160000}, {170000, 160000}}, {}, 0x280 | level | FeatureInfo::KBridge)}}},
      "<layer name=\"road\"><line width=\"6\" fill=\"white\"/>"
      "<bridge width=\"10\" borderWidth=\"1\" border=\"black\"/></layer>",
      KFrameWidth, KFrameHeight, 0.5);
  auto param = std::make_shared<CMapDrawParam>();
  // With labels off, what is found in the label context after the draw comes from the bridge and
  // not from a label.
  param->drawLabels = false;
  C32BitColorBitmapGraphicsContext gc(map.Map().Engine(), KFrameWidth, KFrameHeight);
  map.Map().Draw(gc, param);
  // The level is unsigned: unclamped, -2 would turn into 4294967294 and outrank a label of
  // priority 1.
  EXPECT_EQ(map.Map().TestZGc()->level, 0u) << "level -3 + 1 is clamped at 0";
  // The box of 10 x 4 pixels lies round the middle of the frame, on the bridge itself, so a result
  // of 0 is not merely due to testing an empty spot.
  EXPECT_EQ(map.Map().LabelGc()->TestRectZ(Rect(95, 48, 105, 52), true, 1), 0)
      << "a later label of priority 1 is not blocked by the bridge";
}

TEST(MapPainterTest, APolygonTakesItsLabelPositionFromItsCentreAttribute) {
  PainterMap map({}, "<layer name=\"area\"/>", KFrameWidth, KFrameHeight, 0.5);
  // The painter is made only to call PolygonLabelPosition directly; no frame is drawn, so the map
  // needs no objects.
  CMapPainter painter(map.Map(), nullptr, nullptr, false);
  struct TCase {
    const char* attributes;
    int32_t once;
    bool placed;
  };
  // The centre counts only if the label's once is not 0 and both numbers are there. A comma or a
  // semicolon may part them, and negative values are allowed.
  const TCase cases[] = {
      {"|_c=1000,2000", 1, true},
      {"|_c=1000,2000", 0, false},
      {"|_c=1000", 1, false},
      {"|_c=1000,", 1, false},
      {"", 1, false},
      {"|_c=-1000;-2000", 5, true},
  };
  for (const TCase& c : cases) {
    CBasicMapObject object(Point(0, 0), RefCountedString("area"), nullptr, 0, 1);
    object.SetStringAttributes(Attributes(c.attributes));
    TLabelStyle label;
    label.once = c.once;
    const std::optional<Point> position = painter.PolygonLabelPosition(label, object);
    ASSERT_EQ(position.has_value(), c.placed) << c.attributes << " once " << c.once;
    if (!position) continue;
    Point expected;
    // "|_c=" takes indexes 0 to 3, so index 4 is the first character of the value. The empty
    // attribute text never gets here, as it gives no position and the loop has gone on.
    const bool negative = c.attributes[4] == '-';
    // The position returned is in the view's projected coordinates, so the expected point has to
    // go through the same transform as the attribute's map point.
    map.Map().ViewTransform().Project(negative ? Point(-1000, -2000) : Point(1000, 2000), expected, true);
    EXPECT_EQ(*position, expected) << c.attributes;
  }
}

}  // namespace

// Layer styles that share a name each draw every object of the layer: a
// second one (an outline over a transparent fill, as a debug block adds
// under a condition) leaves the first one's fill in place, whether or not
// the objects carry heights.
TEST(MapPainterTest, LayerStylesOfOneNameEachDrawTheLayersObjects) {
  PainterLayers layers = {{"area", {}}};
  // Four polygons 2000 wide, 1000 apart. The odd ones carry a height and the even ones a house
  // number, so both kinds go through both layer styles.
  for (int i = 0; i < 4; i++)
    layers[0].second.push_back(PainterPolygon({{154000 + i * 3000, 158000},
                                               {156000 + i * 3000, 158000},
                                               {156000 + i * 3000, 162000},
                                               {154000 + i * 3000, 162000}},
                                              {i % 2 ? "_t=12" : "addr:housenumber=1"}));
  PainterMap map(layers,
                 "<layer name=\"area\"><shape fill=\"#ff0000\"/></layer>"
                 "<if exp=\"DEBUG\"><layer name=\"area\"><shape fill=\"#00000000\" border=\"#0000ff\" "
                 "borderWidth=\"1\"/></layer></if>",
                 KFrameWidth, KFrameHeight, 0.5);
  for (const bool debug : {false, true}) {
    SCOPED_TRACE(debug);
    // The same map is drawn twice, so the condition has to be worked out anew when the variable
    // changes, not just once when the sheet is read.
    map.Map().SetStyleSheetVariable(String("DEBUG"), String(debug ? "1" : ""));
    const std::vector<std::string> events = DrawEvents(map);
    size_t fills = 0, outlines = 0;
    for (const std::string& e : events) {
      // Each comparison adds 0 or 1. The transparent fill of the second style has another colour,
      // so it could not be mistaken for a red one.
      fills += e == Event("shape", "#ff0000");
      outlines += e == Event("stroke", "#0000ff");
    }
    // Four fills in both rounds: if the second style took the place of the first, the count would
    // drop once DEBUG is set.
    EXPECT_EQ(fills, 4u);
    EXPECT_EQ(outlines, debug ? 4u : 0u);
  }
}
