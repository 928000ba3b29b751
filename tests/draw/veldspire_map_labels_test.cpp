// Labels on the map: the label description (text, colour, boxes, wrapping,
// the up-vector), the single test-and-draw step (a refused label leaves no
// trace; duplicate keys), labels at points and beside icons, icons, and
// labels along lines; seen through a label handler that records what
// reaches it.
#include "draw/veldspire_label.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "draw/veldspire_label_handler.h"
#include "draw/veldspire_map.h"
#include "draw/veldspire_map_painter.h"
#include "framework/veldspire_engine.h"
#include "geometry/veldspire_line.h"
#include "graphics/veldspire_32_bit_color_graphics.h"
#include "graphics/veldspire_bitmap.h"
#include "graphics/veldspire_icon.h"
#include "graphics/veldspire_textbox.h"
#include "mapdata/veldspire_map_object.h"
#include "style/veldspire_draw_param.h"
#include "style/veldspire_layer_style.h"
#include "style/veldspire_map_style.h"
#include "style/veldspire_object_style.h"
#include "support/veldspire_map_object_fixtures.h"
#include "support/veldspire_painter_fixtures.h"

using namespace VeldspireCore;
using namespace VeldspireTest;

namespace {

constexpr int KLabelMapWidth = 400;
constexpr int KLabelMapHeight = 200;
// The display shows (160000, 160000) at its centre at 0.25 pixel per metre:
// one pixel is 128 map units.
constexpr double KLabelPixelsPerMetre = 0.25;

// Map units of the display pixel (x, y).
Point LabelMapPoint(int x, int y) {
  return Point(160000 + (x - KLabelMapWidth / 2) * 128, 160000 - (y - KLabelMapHeight / 2) * 128);
}

// A label handler that keeps the rectangle of every bitmap it receives
// and its non-transparent pixels.
class TRecordingLabelHandler final : public MLabelHandler {
 public:
  struct TEntry {
    Rect rect;
    std::vector<Point> pixels;  // display pixels with alpha
  };
  void operator()(const BitmapView& bitmap, const Point& topLeft) override {
    TEntry entry;
    entry.rect = Rect(topLeft.x, topLeft.y, topLeft.x + int32_t(bitmap.Width()), topLeft.y + int32_t(bitmap.Height()));
    for (uint32_t y = 0; y < bitmap.Height(); y++)
      for (uint32_t x = 0; x < bitmap.Width(); x++) {
        const uint8_t* p = bitmap.Data() + y * bitmap.RowBytes() + x * 4;
        if (p[0] != 0) entry.pixels.emplace_back(topLeft.x + int32_t(x), topLeft.y + int32_t(y));
      }
    entries.push_back(std::move(entry));
  }
  std::vector<TEntry> entries;
};

// A map of point layer "p" (with more elements before its label) and line
// layer "l", labelled with the label attributes.
std::unique_ptr<PainterMap> LabelMap(const PainterLayers& layers, const std::string& labelAttributes,
                                     const std::string& pointElements = "") {
  const std::string style = "<layer name=\"p\">" + pointElements + "<label labelFormat=\"name\" font-size=\"12\" " +
                            labelAttributes + "/></layer><layer name=\"l\"><line width=\"2\" fill=\"#808080\"/>" +
                            "<label labelFormat=\"name\" font-size=\"12\" " + labelAttributes + "/></layer>";
  return std::make_unique<PainterMap>(layers, style, KLabelMapWidth, KLabelMapHeight, KLabelPixelsPerMetre);
}

// Draws the map with a recording handler attached; returns what reached it.
std::vector<TRecordingLabelHandler::TEntry> DrawWithHandler(PainterMap& map) {
  C32BitColorBitmapGraphicsContext gc(map.Map().Engine(), KLabelMapWidth, KLabelMapHeight);
  TRecordingLabelHandler handler;
  map.Map().LabelGc()->SetLabelHandler(&handler);
  map.Map().Draw(gc, std::make_shared<CMapDrawParam>());
  map.Map().LabelGc()->SetLabelHandler(nullptr);
  return std::move(handler.entries);
}

const TObjectStyle& FirstObjectStyle(CMap& map) { return map.Style()->layers[0]->styles[0]->style; }

std::string LabelUtf8(const MString& text) { return text.CreateUtf8String(); }

// The pixels of the label layer with alpha, as a bounding rectangle.
Rect TakenBounds(C32BitColorBitmapGraphicsContext& labelGc) {
  const Bitmap& layer = *labelGc.Bitmap();
  Rect box;
  for (uint32_t y = 0; y < layer.Height(); y++)
    for (uint32_t x = 0; x < layer.Width(); x++)
      if (layer.Data()[y * layer.RowBytes() + x * 4] != 0)
        box.Combine(Rect(int32_t(x), int32_t(y), int32_t(x) + 1, int32_t(y) + 1));
  return box;
}

// A painter over an empty map, and an object style whose icon is a bar 4
// pixels wide and 20 high centred on the point.
struct TIconFixture {
  TIconFixture()
      : map({{"p", {}}}, "<layer name=\"p\"><label labelFormat=\"name\" font-size=\"12\"/></layer>", KLabelMapWidth,
            KLabelMapHeight, KLabelPixelsPerMetre),
        gc(map.Map().Engine(), KLabelMapWidth, KLabelMapHeight),
        painter(map.Map(), &gc, std::make_shared<CMapDrawParam>(), true),
        object(MakeObject(MapObjectType::Point, {{OutlinePoint(0, 0)}}, "", FeatureInfo(), "p")) {
    painter.StartDrawing();
    style = FirstObjectStyle(map.Map());
    style.label.enabled = false;
    style.icon = std::make_shared<CPathIcon>(String("M -1 -5 L 1 -5 L 1 5 L -1 5 Z"), 2, Paint(Color(0xFF000000)),
                                             Paint(), 0, false);
  }
  CLabelInfo& Label() {
    painter.Label().Set(map.Map(), &style, &style.label, style.line, *object);
    return painter.Label();
  }
  C32BitColorBitmapGraphicsContext& LabelGc() { return *map.Map().LabelGc(); }

  PainterMap map;
  C32BitColorBitmapGraphicsContext gc;
  CMapPainter painter;
  std::unique_ptr<CBasicMapObject> object;
  TObjectStyle style;
};

TEST(MapIconTest, IconsTurnTowardsTheSecondPoint) {
  TIconFixture f;
  ASSERT_NE(f.Label().Icon(), nullptr);
  EXPECT_FALSE(f.painter.Label().NothingToDraw()) << "a disabled label with an icon";
  const Point p(100 * 64, 100 * 64);
  f.painter.DrawIcon(f.painter.Label(), p, p);
  Rect upright = TakenBounds(f.LabelGc());
  EXPECT_GE(upright.Height(), 18);
  EXPECT_LE(upright.Width(), 6);

  f.LabelGc().Clear();
  f.painter.DrawIcon(f.painter.Label(), p, Point(p.x + 640, p.y));
  const Rect turned = TakenBounds(f.LabelGc());
  EXPECT_GE(turned.Width(), 18) << "turned a quarter towards the point 10 pixels east";
  EXPECT_LE(turned.Height(), 6);
}

TEST(MapIconTest, CollisionsOverlapAndTheLabelHandler) {
  TIconFixture f;
  CLabelInfo& label = f.Label();
  const Point p(100 * 64, 100 * 64);
  ASSERT_EQ(f.LabelGc().DrawRectZ(Rect(95, 95, 105, 105), 1), Result(0));
  const Bitmap& layer = *f.LabelGc().Bitmap();
  const std::vector<uint8_t> before(layer.Data(), layer.Data() + layer.RowBytes() * layer.Height());
  EXPECT_NE(f.painter.TestIcon(label, p, p), 0);
  EXPECT_NE(f.painter.TestAndDrawIcon(label, p, p), 0);
  EXPECT_EQ(0, std::memcmp(before.data(), layer.Data(), before.size())) << "nothing drawn on a collision";

  f.style.canOverlap = true;
  CLabelInfo& overlapping = f.Label();
  EXPECT_EQ(f.painter.TestIcon(overlapping, p, p), 0);
  EXPECT_EQ(f.painter.TestIcon(overlapping, p, Point(p.x + 640, p.y)), 0);

  // With a handler the upright icon reaches it once, as a bitmap of its
  // bounds, and is drawn into the label layer as well.
  f.LabelGc().Clear();
  TRecordingLabelHandler handler;
  f.LabelGc().SetLabelHandler(&handler);
  EXPECT_EQ(f.painter.TestAndDrawIcon(overlapping, p, p), 0);
  f.LabelGc().SetLabelHandler(nullptr);
  ASSERT_EQ(handler.entries.size(), 1u);
  Rect bounds;
  overlapping.Icon()->GetBounds(bounds);
  EXPECT_EQ(handler.entries[0].rect, Rect(bounds.minX + 100, bounds.minY + 100, bounds.maxX + 100, bounds.maxY + 100));
  EXPECT_FALSE(handler.entries[0].pixels.empty());
  EXPECT_FALSE(TakenBounds(f.LabelGc()).IsEmpty());
}

TEST(LabelInfoTest, SetFillsTextColourBoxAndIcon) {
  PainterMap map({{"p", {}}},
                 "<layer name=\"p\"><label labelFormat=\"name\" colorAttrib=\"c\" font-size=\"12\"/></layer>",
                 KLabelMapWidth, KLabelMapHeight, KLabelPixelsPerMetre);
  const TObjectStyle& style = FirstObjectStyle(map.Map());
  CLabelInfo label;

  struct TCase {
    const char* name;
    const char* attributes;
    uint32_t colour;
    bool boxed;
  } cases[] = {
      {"plain", "|name=Main St", 0xFF000000, false},
      {"decimal colour", "|name=Main St|c=4278190335", 0xFF0000FF, false},
      {"named colour", "|name=Main St|c=#00FF00", 0xFF00FF00, false},
      {"empty colour attribute", "|name=Main St|c=", 0xFF000000, false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    const auto object = MakeObject(MapObjectType::Point, {{OutlinePoint(0, 0)}}, c.attributes, FeatureInfo(), "p");
    label.Set(map.Map(), &style, &style.label, style.line, *object);
    EXPECT_FALSE(label.NothingToDraw());
    EXPECT_EQ(LabelUtf8(label.LabelText()), "Main St");
    EXPECT_EQ(label.TextColor().Value(), c.colour);
    EXPECT_EQ(label.TextBox() != nullptr, c.boxed);
    EXPECT_GT(label.Width(), 20);
    EXPECT_GT(label.Ascent(), 5);
  }

  // A disabled label style without icon or symbols leaves nothing to draw.
  TLabelStyle disabled = style.label;
  disabled.enabled = false;
  const auto object = MakeObject(MapObjectType::Point, {{OutlinePoint(0, 0)}}, "|name=X", FeatureInfo(), "p");
  label.Set(map.Map(), &style, &disabled, style.line, *object);
  EXPECT_TRUE(label.NothingToDraw());
  EXPECT_TRUE(label.LabelText().IsEmpty());
  label.Set(map.Map(), &style, nullptr, style.line, *object);
  EXPECT_TRUE(label.NothingToDraw());
}

TEST(LabelInfoTest, LineFeedsAndBoxCodesLayTheTextOutInABox) {
  PainterMap map({{"p", {}}}, "<layer name=\"p\"><label labelFormat=\"name\" font-size=\"12\"/></layer>",
                 KLabelMapWidth, KLabelMapHeight, KLabelPixelsPerMetre);
  std::shared_ptr<CMapStyle> mapStyle = map.Map().Style();
  // One text-box style with a wide padding, so that its use shows in the
  // box's width.
  TextBoxStyle padded;
  padded.padding = 20;
  mapStyle->textBoxStyles = {padded};
  const TObjectStyle& style = mapStyle->layers[0]->styles[0]->style;
  CLabelInfo label;
  auto set = [&](const std::u16string& text) {
    const std::string attributes = "|name=" + String(text.c_str()).CreateUtf8String();
    const auto object =
        MakeObject(MapObjectType::Point, {{OutlinePoint(0, 0)}}, attributes.c_str(), FeatureInfo(), "p");
    label.Set(map.Map(), &style, &style.label, style.line, *object);
  };

  set(u"Main");
  const double plain = label.Width();
  EXPECT_EQ(label.TextBox(), nullptr);
  set(u"Main\nSt");
  ASSERT_NE(label.TextBox(), nullptr) << "a line feed is boxed";
  EXPECT_EQ(label.TextBox()->LineCount(), 2u);
  EXPECT_EQ(label.FormatFlags(), uint32_t(KLabelInTextBox));

  set(u"\xF400Main\xF7FF");
  ASSERT_NE(label.TextBox(), nullptr);
  EXPECT_GE(label.Width(), plain + 40) << "style 0's padding is used for the inner text";

  set(u"\xF400"
      u"A\xF7FF"
      u"B\xF7FF");
  ASSERT_NE(label.TextBox(), nullptr);
  set(u"AB");
  const double ab = label.Width();
  set(u"\xF400"
      u"A\xF7FF"
      u"B\xF7FF");
  EXPECT_LT(label.Width(), ab + 40) << "the first pair does not enclose the text: an empty box style";
}

TEST(LabelInfoTest, BalancedWrappingAndTheUpVector) {
  PainterMap map({{"p", {}}},
                 "<layer name=\"p\"><label labelFormat=\"name\" font-size=\"12\" wrapWidth=\"100\" "
                 "wrapLines=\"2\"/></layer>",
                 KLabelMapWidth, KLabelMapHeight, KLabelPixelsPerMetre);
  const TObjectStyle& style = FirstObjectStyle(map.Map());
  CLabelInfo label;
  std::string words;
  // Words until the label is about 300 pixels wide.
  for (int i = 0; i < 60; i++) {
    words += i ? " word" : "word";
    const std::string attributes = "|name=" + words;
    const auto object =
        MakeObject(MapObjectType::Point, {{OutlinePoint(0, 0)}}, attributes.c_str(), FeatureInfo(), "p");
    label.Set(map.Map(), &style, &style.label, style.line, *object);
    if (label.Width() >= 300) break;
  }
  const double wide = label.Width();
  ASSERT_GE(wide, 300);
  label.Reformat(map.Map().Engine(), KLabelInTextBox);
  ASSERT_NE(label.TextBox(), nullptr);
  EXPECT_EQ(label.TextBox()->LineCount(), 2u) << "two balanced lines, not lines of 100 pixels";
  EXPECT_LE(label.Width(), wide / 2 + 1);
  EXPECT_GT(label.Width(), 100);

  label.SetLabelUpVector(PointFP(0, 1));
  EXPECT_EQ(label.UpVectorPath().LineCount(), 0u);
  label.SetLabelUpVector(PointFP(1, 0));
  ASSERT_EQ(label.UpVectorPath().LineCount(), 1u);
  EXPECT_EQ(label.UpVectorPath().Point(label.UpVectorPath().Length()), PointFP(0, 1000000));
}

TEST(LabelDuplicateKeyTest, CellsFarApartAndTinyCellsNeverShareAKey) {
  const String text(u"A");
  EXPECT_EQ(LabelDuplicateKey(text, PointFP(10, 20), 100), LabelDuplicateKey(text, PointFP(90, 99), 100));
  EXPECT_NE(LabelDuplicateKey(text, PointFP(10, 20), 100), LabelDuplicateKey(text, PointFP(110, 20), 100));
  // 65,536 cells apart: the same low 16 bits of the quotient.
  EXPECT_NE(LabelDuplicateKey(text, PointFP(5, 5), 1), LabelDuplicateKey(text, PointFP(65541, 5), 1));
  EXPECT_NE(LabelDuplicateKey(text, PointFP(5, 5), 1), LabelDuplicateKey(text, PointFP(5, 5 - 65536), 1));
  // Quotients beyond 32 bits saturate instead of overflowing.
  EXPECT_EQ(LabelDuplicateKey(text, PointFP(1e15, -1e15), 1), LabelDuplicateKey(text, PointFP(1e16, -1e16), 1));
  EXPECT_EQ(LabelDuplicateKey(text, PointFP(0, 0), 1).Length(), 5u);
}

TEST(ExtendLineTest, ExtendsUpToTheLimit) {
  OutlinePoint out[2];
  ExtendLine(out, Line(Point(0, 0), Point(20, 0)), 5, 2);
  EXPECT_EQ(out[0].ToPoint(), Point(-5, 0));
  EXPECT_EQ(out[1].ToPoint(), Point(25, 0));
  EXPECT_EQ(ExtendLine(out, Line(Point(0, 0), Point(20, 0)), 20, 2), 30);
  EXPECT_EQ(out[0].ToPoint(), Point(-10, 0)) << "at most twice as long: 40";
}

// A refused label leaves the label context as it was: the band of spread
// text is reserved only once the triangle test has passed.
TEST(MapLabelTest, ALabelRefusedAtTheTriangleLeavesNothingBehind) {
  PainterMap map({{"p", {}}},
                 "<layer name=\"p\"><label labelFormat=\"name\" font-size=\"12\" letter-spacing=\"3\"/></layer>",
                 KLabelMapWidth, KLabelMapHeight, KLabelPixelsPerMetre);
  C32BitColorBitmapGraphicsContext gc(map.Map().Engine(), KLabelMapWidth, KLabelMapHeight);
  CMapPainter painter(map.Map(), &gc, std::make_shared<CMapDrawParam>(), true);
  painter.StartDrawing();
  const TObjectStyle& style = FirstObjectStyle(map.Map());
  const auto object = MakeObject(MapObjectType::Point, {{OutlinePoint(0, 0)}}, "|name=Spread", FeatureInfo(), "p");
  CLabelInfo& label = painter.Label();
  label.Set(map.Map(), &style, &style.label, style.line, *object);

  // A reservation at level 1 under the triangle only.
  C32BitColorBitmapGraphicsContext& labelGc = *map.Map().LabelGc();
  const Rect blocked(300, 150, 320, 170);
  ASSERT_EQ(labelGc.DrawRectZ(blocked, 1), Result(0));
  const Bitmap& layer = *labelGc.Bitmap();
  const std::vector<uint8_t> before(layer.Data(), layer.Data() + layer.RowBytes() * layer.Height());

  label.triangle[0] = Point(305 * 64, 155 * 64);
  label.triangle[1] = Point(310 * 64, 160 * 64);
  label.triangle[2] = Point(305 * 64, 165 * 64);
  label.hasTriangle = true;
  EXPECT_EQ(painter.DrawLabel(label, Point(50, 50), nullptr), 1);
  EXPECT_EQ(0, std::memcmp(before.data(), layer.Data(), before.size())) << "no band, no text left behind";

  label.hasTriangle = false;
  EXPECT_EQ(painter.DrawLabel(label, Point(50, 50), nullptr), 0);
  EXPECT_NE(0, std::memcmp(before.data(), layer.Data(), before.size()));
  EXPECT_EQ(labelGc.TestRectZ(Rect(52, 46, 54, 48), false, 1), 1) << "the band is reserved once all tests pass";
}

TEST(MapLabelTest, DuplicatesInOneCellAreDrawnOnce) {
  const PainterLayers layers = {
      {"p",
       {PainterPoint(LabelMapPoint(100, 50), {"name=Same"}), PainterPoint(LabelMapPoint(100, 150), {"name=Same"})}}};
  for (const auto& [attribute, expected] : std::vector<std::pair<std::string, size_t>>{
           {"duplicate=\"100000\"", 1}, {"duplicate=\"0\"", 2}, {"duplicate=\"10\"", 2}}) {
    SCOPED_TRACE(attribute);
    auto map = LabelMap(layers, attribute);
    EXPECT_EQ(DrawWithHandler(*map).size(), expected);
  }
}

TEST(MapLabelTest, PointLabelsStayInsideAndApart) {
  PainterLayers layers = {{"p", {}}};
  // A crowded grid of labels, and one whose glyphs would leave the display.
  for (int y = 20; y < KLabelMapHeight; y += 15)
    for (int x = 20; x < KLabelMapWidth; x += 30)
      layers[0].second.push_back(PainterPoint(LabelMapPoint(x, y), {"name=Label" + std::to_string(x + y)}));
  layers[0].second.push_back(PainterPoint(LabelMapPoint(KLabelMapWidth - 2, 100), {"name=Edge"}));
  auto map = LabelMap(layers, "");
  const auto entries = DrawWithHandler(*map);
  ASSERT_GT(entries.size(), 5u);
  EXPECT_LT(entries.size(), layers[0].second.size()) << "crowded labels are refused";
  std::vector<std::vector<bool>> taken(KLabelMapHeight, std::vector<bool>(KLabelMapWidth, false));
  for (const auto& entry : entries) {
    EXPECT_GE(entry.rect.minX, -2);
    EXPECT_LE(entry.rect.maxX, KLabelMapWidth + 2);
    for (const Point& p : entry.pixels) {
      ASSERT_TRUE(p.x >= 0 && p.x < KLabelMapWidth && p.y >= 0 && p.y < KLabelMapHeight)
          << "glyphs stay on the display";
      EXPECT_FALSE(taken[size_t(p.y)][size_t(p.x)]) << "two labels share pixel " << p.x << "," << p.y;
      taken[size_t(p.y)][size_t(p.x)] = true;
    }
  }
}

TEST(MapLabelTest, ALabelAlongALineReadsUprightAndIsLeftWhenTooLong) {
  struct TCase {
    const char* name;
    std::vector<Point> line;
    const char* text;
    size_t expected;
  } cases[] = {
      {"left to right", {LabelMapPoint(50, 100), LabelMapPoint(350, 100)}, "Road", 1},
      {"right to left", {LabelMapPoint(350, 100), LabelMapPoint(50, 100)}, "Road", 1},
      {"more than three times the path",
       {LabelMapPoint(190, 100), LabelMapPoint(200, 100)},
       "A very long road name",
       0},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    auto map = LabelMap({{"p", {}}, {"l", {PainterLine(c.line, {std::string("name=") + c.text})}}}, "");
    const auto entries = DrawWithHandler(*map);
    ASSERT_EQ(entries.size(), c.expected);
    if (c.expected == 0) continue;
    // Upright: the text's pixels lie mostly above the line (y 100), none
    // far below it.
    size_t above = 0;
    for (const Point& p : entries[0].pixels) above += p.y < 100;
    EXPECT_GT(above * 2, entries[0].pixels.size());
  }
}

// Two maps with engines of their own, over one data set and one custom
// icon list, draw labelled frames at once; run under ThreadSanitizer.
TEST(MapLabelThreadTest, TwoMapsDrawLabelledFramesOnTwoThreads) {
  PainterLayers layers = {{"p", {}}, {"l", {}}};
  for (int i = 0; i < 12; i++) {
    layers[0].second.push_back(
        PainterPoint(LabelMapPoint(30 + 30 * i, 40 + (i % 3) * 50), {"name=Place " + std::to_string(i), "sym=bar"}));
    layers[1].second.push_back(PainterLine({LabelMapPoint(10, 20 + 15 * i), LabelMapPoint(390, 30 + 15 * i)},
                                           {"name=Road " + std::to_string(i)}));
  }
  auto map = LabelMap(layers, "", "<icon refAttrib=\"sym\"/>");
  auto bar = std::make_unique<CPathIcon>(String("M -1 -5 L 1 -5 L 1 5 L -1 5 Z"), 2, Paint(Color(0xFF0000FF)), Paint(),
                                         0, false);
  bar->name = String("bar");
  map->Map().LoadIcon(std::move(bar));
  std::unique_ptr<CMap> second = map->CopyWithOwnEngine();
  ASSERT_NE(second->Engine(), map->Map().Engine());

  auto draw = [](CMap& target, size_t& placed) {
    for (int frame = 0; frame < 4; frame++) {
      C32BitColorBitmapGraphicsContext gc(target.Engine(), KLabelMapWidth, KLabelMapHeight);
      TRecordingLabelHandler handler;
      target.LabelGc()->SetLabelHandler(&handler);
      target.Draw(gc, std::make_shared<CMapDrawParam>());
      target.LabelGc()->SetLabelHandler(nullptr);
      placed = handler.entries.size();
    }
  };
  size_t first = 0, other = 0;
  std::thread a([&] { draw(map->Map(), first); });
  std::thread b([&] { draw(*second, other); });
  a.join();
  b.join();
  EXPECT_GT(first, 12u) << "labels and icons reached the handler";
  EXPECT_EQ(first, other) << "both maps place the same labels";
}

// Along a path four times the label's length the tries go to the middle,
// then a label's width plus one pixel forward, then as far back; the first
// of a pair starts at the path's start and the second ends at its end.
TEST(MapLabelTest, TriesAlongAPathGoMiddleForwardBack) {
  PainterMap map({{"p", {}}}, "<layer name=\"p\"><label labelFormat=\"name\" font-size=\"12\"/></layer>",
                 KLabelMapWidth, KLabelMapHeight, KLabelPixelsPerMetre);
  const TObjectStyle& style = FirstObjectStyle(map.Map());
  const auto object = MakeObject(MapObjectType::Point, {{OutlinePoint(0, 0)}}, "|name=Wide", FeatureInfo(), "p");

  struct TCase {
    const char* name;
    int index;
    std::vector<Rect> blocked;  // pixel rectangles reserved first
    int expected;               // 0 middle, 1 forward, -1 back, 2 start, 3 end
  } cases[] = {
      {"free", 0, {}, 0},
      {"middle taken", 0, {Rect(199, 90, 201, 110)}, 1},
      {"middle and forward taken", 0, {Rect(199, 90, 201, 110), Rect(240, 90, 300, 110)}, -1},
      {"first of two", 1, {}, 2},
      {"second of two", 2, {}, 3},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    C32BitColorBitmapGraphicsContext gc(map.Map().Engine(), KLabelMapWidth, KLabelMapHeight);
    CMapPainter painter(map.Map(), &gc, std::make_shared<CMapDrawParam>(), true);
    painter.StartDrawing();
    CLabelInfo& label = painter.Label();
    label.Set(map.Map(), &style, &style.label, style.line, *object);
    label.labelIndex = c.index;
    const double w = label.Width();
    // A path of four label widths centred on x 200, at y 100.
    CFlatPath path;
    path.AppendLine(PointFP(200 - 2 * w, 100), PointFP(200 + 2 * w, 100));
    for (const Rect& r : c.blocked) ASSERT_EQ(map.Map().LabelGc()->DrawRectZ(r, 1), Result(0));
    TRecordingLabelHandler handler;
    map.Map().LabelGc()->SetLabelHandler(&handler);
    bool drawn = false;
    painter.DrawLabelOnPath(label, path, true, &drawn);
    map.Map().LabelGc()->SetLabelHandler(nullptr);
    ASSERT_TRUE(drawn);
    ASSERT_EQ(handler.entries.size(), 1u);
    Rect taken;
    for (const Point& p : handler.entries[0].pixels) taken.Combine(Rect(p.x, p.y, p.x + 1, p.y + 1));
    const double expectedStart = c.expected == 0    ? 200 - w / 2
                                 : c.expected == 1  ? 200 + w / 2 + 1
                                 : c.expected == -1 ? 200 - 1.5 * w - 1
                                 : c.expected == 2  ? 200 - 2 * w
                                                    : 200 + w;
    EXPECT_NEAR(taken.minX, expectedStart, 3);
  }
}

}  // namespace

// A label placed at its icon near the display edge may reach past it only
// while the drawing allows overhang; tiles switch that off so that a label
// is never cut at a tile edge that the neighbouring tile does not continue.
TEST(MapLabelTest, IconLabelsReachOutsideOnlyWhenOverhangIsAllowed) {
  const std::string style =
      "<defs><icon id=\"dot\" width=\"8\" height=\"8\"><svg width=\"8\" height=\"8\">"
      "<rect width=\"8\" height=\"8\"/></svg></icon></defs>"
      "<layer name=\"p\"><icon ref=\"dot\"/>"
      "<label labelFormat=\"name\" font-size=\"12\" position=\"icon\"/></layer>";
  PainterMap map({{"p", {PainterPoint(LabelMapPoint(403, 100), {"name=A rather long label"})}}}, style, KLabelMapWidth,
                 KLabelMapHeight, KLabelPixelsPerMetre);
  for (const bool allow : {true, false}) {
    SCOPED_TRACE(allow ? "overhang allowed" : "overhang off");
    C32BitColorBitmapGraphicsContext gc(map.Map().Engine(), KLabelMapWidth, KLabelMapHeight);
    TRecordingLabelHandler handler;
    map.Map().LabelGc()->SetLabelHandler(&handler);
    auto param = std::make_shared<CMapDrawParam>();
    param->allowPartlyOutside = allow;
    map.Map().Draw(gc, param);
    map.Map().LabelGc()->SetLabelHandler(nullptr);
    bool outside = false;
    // The handler receives what lies inside the display; a cut label
    // reaches its edge.
    for (const auto& entry : handler.entries) outside |= entry.rect.maxX >= KLabelMapWidth;
    EXPECT_EQ(outside, allow);
  }
}
