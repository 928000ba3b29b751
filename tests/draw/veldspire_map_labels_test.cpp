// Labels on the map: the label description (text, colour, boxes, wrapping,
// the up-vector), the single test-and-draw step (a refused label leaves no
// trace; repeat distances), labels at points and beside icons, icons, and
// labels along lines; seen through a label handler that records what
// reaches it.
#include "draw/veldspire_label.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "base/veldspire_file_buffer.h"
#include "draw/veldspire_map.h"
#include "draw/veldspire_map_painter.h"
#include "draw/veldspire_placed_label.h"
#include "framework/veldspire_engine.h"
#include "framework/veldspire_framework_map_dataset.h"
#include "geometry/veldspire_line.h"
#include "graphics/veldspire_32_bit_color_graphics.h"
#include "graphics/veldspire_bitmap.h"
#include "graphics/veldspire_icon.h"
#include "graphics/veldspire_label_handler.h"
#include "graphics/veldspire_textbox.h"
#include "graphics/veldspire_typeface.h"
#include "mapdata/veldspire_map_object.h"
#include "style/veldspire_draw_param.h"
#include "style/veldspire_layer_style.h"
#include "style/veldspire_map_style.h"
#include "style/veldspire_object_style.h"
#include "style/veldspire_style_sheet.h"
#include "support/veldspire_bitmap_fixtures.h"
#include "support/veldspire_map_dataset_fixtures.h"
#include "support/veldspire_map_object_fixtures.h"
#include "support/veldspire_painter_fixtures.h"
#include "support/veldspire_town_fixtures.h"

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

// A notice line without a label handler lies on the target in white with
// the colour one pixel right of and below it (a reviewed picture); with a
// handler it reaches the handler as a label beside the point and the
// target is left alone.
TEST(MapNoticeTest, ANoticeLineHasAWhiteShadowOrReachesTheHandler) {
  TIconFixture f;
  FontSpec spec;
  spec.instance.size = 16;
  Font font(f.map.Map().Engine(), spec);
  const Color red(0xFF0000FF);
  C32BitColorBitmapGraphicsContext small(f.map.Map().Engine(), 120, 32);
  CMapPainter direct(f.map.Map(), &small, std::make_shared<CMapDrawParam>(), true);
  direct.StartDrawing();
  small.SetColor(Color(0xFF808080));
  ASSERT_EQ(small.DrawRect(Rect(0, 0, 120, 32)), Result(0));
  direct.DrawNotice(font, String("Notice"), red, Point(10, 22));
  EXPECT_EQ(ReviewedImageDifference(*small.Bitmap(), "tests/draw/render/notice_line", 8), "");

  C32BitColorBitmapGraphicsContext other(f.map.Map().Engine(), KLabelMapWidth, KLabelMapHeight);
  CMapPainter painter(f.map.Map(), &other, std::make_shared<CMapDrawParam>(), true);
  painter.StartDrawing();
  const std::vector<uint8_t> before(other.Bitmap()->Data(),
                                    other.Bitmap()->Data() + other.Bitmap()->RowBytes() * other.Bitmap()->Height());
  TRecordingLabelHandler handler;
  f.LabelGc().SetLabelHandler(&handler);
  painter.DrawNotice(font, String("Notice"), red, Point(100, 100));
  f.LabelGc().SetLabelHandler(nullptr);
  ASSERT_EQ(handler.entries.size(), 1u);
  EXPECT_FALSE(handler.entries[0].pixels.empty());
  // A point label beside the point: to its right, on its line.
  const Rect& placed = handler.entries[0].rect;
  EXPECT_NEAR(placed.minX, 100, 3);
  EXPECT_LT(placed.minY, 100);
  EXPECT_GT(placed.maxY, 95);
  EXPECT_EQ(0, std::memcmp(before.data(), other.Bitmap()->Data(), before.size())) << "nothing on the target";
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

// Labels of one text keep the repeat distance from each other however the
// ground is cut into cells: two a little apart on either side of a whole
// multiple of the distance are near, two of other texts never are.
TEST(PlacedLabelTextsTest, ATextIsNearItsOwnPlacesWithinTheDistance) {
  TPlacedLabelTexts placed;
  placed.Add(String(u"A"), PointFP(100, 100));
  placed.Add(String(u"A"), PointFP(-999.9, 5000));
  EXPECT_TRUE(placed.Near(String(u"A"), PointFP(103, 104), 6)) << "5 apart";
  EXPECT_FALSE(placed.Near(String(u"A"), PointFP(103, 104), 5)) << "not nearer than 5";
  EXPECT_TRUE(placed.Near(String(u"A"), PointFP(-1000.1, 5000), 100)) << "either side of -1,000";
  EXPECT_FALSE(placed.Near(String(u"B"), PointFP(100, 100), 1000));
  EXPECT_FALSE(placed.Near(String(u"AB"), PointFP(100, 100), 1000));
  placed.Clear();
  EXPECT_FALSE(placed.Near(String(u"A"), PointFP(100, 100), 1000));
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

// Two labels of one text 100 pixels (400 m) apart: one is drawn when the
// repeat distance is longer, both when it is shorter or 0.
TEST(MapLabelTest, ATextNearerThanTheRepeatDistanceIsDrawnOnce) {
  const PainterLayers layers = {
      {"p",
       {PainterPoint(LabelMapPoint(100, 50), {"name=Same"}), PainterPoint(LabelMapPoint(100, 150), {"name=Same"})}}};
  for (const auto& [attribute, expected] : std::vector<std::pair<std::string, size_t>>{
           {"duplicate=\"100000\"", 1}, {"duplicate=\"110\"", 1}, {"duplicate=\"90\"", 2}, {"duplicate=\"0\"", 2}}) {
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

TEST(MapLabelTest, LabelsAlongUprightLinesReadDownwardsWhicheverWayTheLinesRun) {
  // With the map upright, the names of a line drawn downwards and of one
  // drawn upwards read the same way: they have the same pixels.
  const struct TCase {
    const char* name;
    std::vector<Point> line;
  } cases[] = {
      {"drawn downwards", {LabelMapPoint(200, 50), LabelMapPoint(200, 350)}},
      {"drawn upwards", {LabelMapPoint(200, 350), LabelMapPoint(200, 50)}},
  };
  std::vector<std::vector<Point>> drawn;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    auto map = LabelMap({{"p", {}}, {"l", {PainterLine(c.line, {"name=Road"})}}}, "");
    const auto entries = DrawWithHandler(*map);
    ASSERT_EQ(entries.size(), 1u);
    ASSERT_FALSE(entries[0].pixels.empty());
    drawn.push_back(entries[0].pixels);
  }
  ASSERT_EQ(drawn.size(), 2u);
  EXPECT_EQ(drawn[0], drawn[1]);

  // The choice itself, for the upright map and turned ones, with stretches
  // leaning by less and by more than half a pixel from the up vector.
  const struct {
    PointFP along, up;
    bool backward;
  } choices[] = {
      {{0, 10}, {0, 1}, false},         {{0, -10}, {0, 1}, true},        {{1e-9, -10}, {0, 1}, true},
      {{-1e-9, 10}, {0, 1}, false},     {{0.4, -60}, {0, 1}, true},      {{0.6, -60}, {0, 1}, false},
      {{-0.6, 60}, {0, 1}, true},       {{10, 0}, {0, 1}, false},        {{-10, 0}, {0, 1}, true},
      {{10, 0}, {1, 0}, false},         {{-10, 0}, {1, 0}, true},        {{0, 0}, {0, 1}, false},
      {{30, -52}, {0.5, 0.866}, false}, {{-30, 52}, {0.5, 0.866}, true}, {{52, 30}, {0.5, 0.866}, false},
  };
  for (const auto& choice : choices)
    EXPECT_EQ(CMapPainter::PathLabelReadsBackward(choice.along, choice.up), choice.backward)
        << choice.along.x << ", " << choice.along.y << " with up " << choice.up.x << ", " << choice.up.y;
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

namespace {

// A painter over an empty map of point layer "p" styled by the layer's
// content, with one point object; labels are set and placed directly.
struct TPlacementFixture {
  explicit TPlacementFixture(const std::string& layerContent, const PointFP& upVector = PointFP(0, 1))
      : map({{"p", {}}}, KPlacementIcon + "<layer name=\"p\">" + layerContent + "</layer>", KLabelMapWidth,
            KLabelMapHeight, KLabelPixelsPerMetre),
        gc(map.Map().Engine(), KLabelMapWidth, KLabelMapHeight) {
    map.Map().SetLabelUpVector(upVector);
    painter = std::make_unique<CMapPainter>(map.Map(), &gc, std::make_shared<CMapDrawParam>(), true);
    painter->StartDrawing();
    map.Map().LabelGc()->SetLabelHandler(&handler);
  }
  ~TPlacementFixture() { map.Map().LabelGc()->SetLabelHandler(nullptr); }
  TPlacementFixture(const TPlacementFixture&) = delete;
  TPlacementFixture& operator=(const TPlacementFixture&) = delete;

  CLabelInfo& Label(const std::string& name) {
    const TObjectStyle& style = FirstObjectStyle(map.Map());
    object = MakeObject(MapObjectType::Point, {{OutlinePoint(0, 0)}}, ("|name=" + name).c_str(), FeatureInfo(), "p");
    painter->Label().Set(map.Map(), &style, &style.label, style.line, *object);
    return painter->Label();
  }
  void Block(const std::vector<Rect>& rects) {
    for (const Rect& r : rects) ASSERT_EQ(map.Map().LabelGc()->DrawRectZ(r, 1), Result(0));
  }

  // An 8 x 8 square icon "dot".
  inline static const std::string KPlacementIcon =
      "<defs><icon id=\"dot\" width=\"8\" height=\"8\"><svg width=\"8\" height=\"8\">"
      "<rect width=\"8\" height=\"8\"/></svg></icon></defs>";

  PainterMap map;
  C32BitColorBitmapGraphicsContext gc;
  std::unique_ptr<CMapPainter> painter;
  std::unique_ptr<CBasicMapObject> object;
  TRecordingLabelHandler handler;
};

// The bounding rectangle of an entry's pixels.
Rect PixelBounds(const TRecordingLabelHandler::TEntry& entry) {
  Rect box;
  for (const Point& p : entry.pixels) box.Combine(Rect(p.x, p.y, p.x + 1, p.y + 1));
  return box;
}

// The box beside which labels are placed: 20 x 20 pixels around (200, 100).
const Rect KPlacementBox(190, 90, 210, 110);
const Point KPlacementPoint(200 * 64, 100 * 64);

}  // namespace

// Position "point" without a pointer triangle tries only the place centred
// on the point; with a triangle the eight places around the box are tried
// in turn, the last one below and shifted left.
TEST(MapLabelPlacementTest, ATriangleOpensTheEightPlacesAroundTheBox) {
  struct TCase {
    const char* name;
    bool triangle;
    bool blockAllButTheLast;
    bool placed;
  } cases[] = {
      {"no triangle, free", false, false, true},
      {"no triangle, the centre taken", false, false, false},
      {"triangle, the centre taken: the right", true, false, true},
      {"triangle, all but the eighth taken", true, true, true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    TPlacementFixture f(std::string("<label labelFormat=\"name\" font-size=\"12\" position=\"point\" ") +
                        (c.triangle ? "triangleColor=\"black\" triangleSize=\"4\"" : "") + "/>");
    CLabelInfo& label = f.Label("Labelled place");
    const double w = label.Width();
    ASSERT_GT(w, 60);
    const bool centreTaken = std::string(c.name).find("free") == std::string::npos;
    if (centreTaken) f.Block({Rect(196, 96, 204, 104)});
    if (c.blockAllButTheLast)
      f.Block({Rect(212, 92, 400, 108), Rect(0, 92, 188, 108), Rect(0, 0, 400, 88),
               Rect(int32_t(200 + 0.3 * w), 112, 400, 200)});
    const int r = f.painter->DrawLabelBesideIcon(label, KPlacementBox, KPlacementPoint);
    ASSERT_EQ(r == 0, c.placed) << r;
    if (!c.placed) {
      EXPECT_TRUE(f.handler.entries.empty());
      continue;
    }
    ASSERT_FALSE(f.handler.entries.empty());
    const Rect text = PixelBounds(f.handler.entries.back());
    if (!c.triangle) {
      EXPECT_NEAR((text.minX + text.maxX) / 2.0, 200, 3) << "centred on the point";
      EXPECT_EQ(f.handler.entries.size(), 1u);
    } else if (!c.blockAllButTheLast) {
      EXPECT_GE(text.minX, 211) << "right of the box";
      EXPECT_NEAR((text.minY + text.maxY) / 2.0, 100, 6);
    } else {
      EXPECT_GE(text.minY, 111) << "below the box";
      EXPECT_NEAR(text.minX, 200 - 0.75 * w, 3) << "shifted left";
    }
    if (c.triangle) {
      EXPECT_EQ(f.handler.entries.size(), 2u) << "the triangle, then the text";
    }
  }
}

// With the up-vector (1, 0) the places turn a quarter around the box: the
// first place, right of the box when upright, lies below it.
TEST(MapLabelPlacementTest, TheUpVectorTurnsThePlacesAQuarter) {
  TPlacementFixture f("<label labelFormat=\"name\" font-size=\"12\" triangleColor=\"black\" triangleSize=\"4\"/>",
                      PointFP(1, 0));
  CLabelInfo& label = f.Label("Turned");
  ASSERT_EQ(f.painter->DrawLabelBesideIcon(label, KPlacementBox, KPlacementPoint), 0);
  ASSERT_FALSE(f.handler.entries.empty());
  const Rect text = PixelBounds(f.handler.entries.back());
  // The box counts as a circle of its half diagonal (about 14 pixels).
  EXPECT_GE(text.minY, 100 + 14) << "below the box";
  EXPECT_GT(text.Height(), text.Width()) << "the text runs down the display";
  EXPECT_NEAR((text.minX + text.maxX) / 2.0, 200, 10);
}

// A label that fits nowhere as it is, but fits abbreviated, is drawn
// abbreviated, and keeps that form; with "abbreviate" off it is refused.
TEST(MapLabelPlacementTest, ALabelThatFitsOnlyAbbreviatedIsDrawnAbbreviated) {
  for (const bool abbreviate : {true, false}) {
    SCOPED_TRACE(abbreviate ? "abbreviate" : "no abbreviation");
    TPlacementFixture f(std::string("<label labelFormat=\"name\" font-size=\"12\" position=\"point\"") +
                        (abbreviate ? "" : " abbreviate=\"no\"") + "/>");
    CLabelInfo& shortForm = f.Label("Long Street");
    shortForm.Reformat(f.map.Map().Engine(), 1);
    const double abbreviated = shortForm.Width();
    CLabelInfo& label = f.Label("Long Street");
    const double full = label.Width();
    ASSERT_LT(abbreviated + 10, full);
    // Taken just right of where the short form ends.
    const Rect point(200, 100, 200, 100);
    f.Block({Rect(int32_t(200 + abbreviated / 2 + 3), 80, 400, 120)});
    const int r = f.painter->DrawLabelBesideIcon(label, point, KPlacementPoint);
    EXPECT_EQ(r == 0, abbreviate) << r;
    if (!abbreviate) continue;
    EXPECT_EQ(LabelUtf8(label.DisplayText()), "Long St");
    EXPECT_TRUE(label.FormatFlags() & 1u);
    ASSERT_EQ(f.handler.entries.size(), 1u);
    EXPECT_LE(PixelBounds(f.handler.entries[0]).Width(), abbreviated + 2);
  }
}

// An icon whose label finds no place is hidden with "needsLabel" and drawn
// alone without it; an icon that collides hides its label as well.
TEST(MapLabelPlacementTest, NeedsLabelAndCollidingIcons) {
  const std::vector<Rect> allAround = {Rect(0, 0, 400, 94), Rect(0, 107, 400, 200), Rect(0, 94, 194, 107),
                                       Rect(207, 94, 400, 107)};
  struct TCase {
    const char* name;
    bool needsLabel;
    std::vector<Rect> blocked;
    size_t icons, labels;
  } cases[] = {
      {"free, needs its label", true, {}, 1, 1},
      {"the label finds no place, needs it", true, allAround, 0, 0},
      {"the label finds no place", false, allAround, 1, 0},
      {"the icon collides", false, {Rect(199, 99, 201, 101)}, 0, 0},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    TPlacementFixture f(std::string("<icon ref=\"dot\"") + (c.needsLabel ? " needsLabel=\"yes\"" : "") +
                        "/><label labelFormat=\"name\" font-size=\"12\" position=\"point\" "
                        "triangleColor=\"black\" triangleSize=\"4\"/>");
    CLabelInfo& label = f.Label("Place");
    ASSERT_NE(label.Icon(), nullptr);
    Rect icon;
    label.Icon()->GetBounds(icon);
    icon = Rect(icon.minX + 200, icon.minY + 100, icon.maxX + 200, icon.maxY + 100);
    ASSERT_TRUE(icon.minX >= 194 && icon.minY >= 94 && icon.maxX <= 207 && icon.maxY <= 107)
        << "the icon itself fits between the blocks";
    f.Block(c.blocked);
    f.painter->DrawPointLabel(label, KPlacementPoint, KPlacementPoint, true);
    size_t icons = 0;
    for (const auto& entry : f.handler.entries) icons += entry.rect == icon;
    EXPECT_EQ(icons, c.icons);
    EXPECT_EQ(f.handler.entries.size() - icons, c.labels ? 2u : 0u) << "a label is its triangle and its text";
  }
}

// A label exactly as long as its path has no place on it; a little more
// room is enough.
TEST(MapLabelPlacementTest, ALabelAsLongAsItsPathIsNeverPlaced) {
  for (const double extra : {0.0, 4.0}) {
    SCOPED_TRACE(extra);
    TPlacementFixture f("<label labelFormat=\"name\" font-size=\"12\"/>");
    CLabelInfo& label = f.Label("Exact");
    const double w = label.Width();
    CFlatPath path;
    path.AppendLine(PointFP(200 - w / 2 - extra / 2, 100), PointFP(200 + w / 2 + extra / 2, 100));
    bool drawn = true;
    f.painter->DrawLabelOnPath(label, path, true, &drawn);
    EXPECT_EQ(drawn, extra > 0);
  }
}

// The tries along a path alternate right and left of the middle, a label's
// width plus one pixel at a time; after the tenth failure the label is
// given up, though the eleventh place would be free.
TEST(MapLabelPlacementTest, ALabelIsGivenUpAfterTenTries) {
  for (const int freeTry : {9, 10}) {
    SCOPED_TRACE(freeTry);
    TPlacementFixture f("<label labelFormat=\"name\" font-size=\"12\"/>");
    CLabelInfo& label = f.Label("Mo");
    const double w = label.Width();
    CFlatPath path;
    path.AppendLine(PointFP(10, 100), PointFP(390, 100));
    const double middle = (380 - w) / 2, step = w + 1;
    ASSERT_GT(middle - 5 * step, 0) << "the eleventh try lies on the path";
    // Try 2j - 1 lies j steps forward, try 2j j steps back.
    const int j = (freeTry + 1) / 2;
    const double start = 10 + (freeTry % 2 ? middle + j * step : middle - j * step);
    f.Block({Rect(0, 90, int32_t(start - 2), 110), Rect(int32_t(start + w + 2), 90, 400, 110)});
    bool drawn = false;
    f.painter->DrawLabelOnPath(label, path, true, &drawn);
    EXPECT_EQ(drawn, freeTry < 10);
    if (!drawn) continue;
    ASSERT_EQ(f.handler.entries.size(), 1u);
    EXPECT_NEAR(PixelBounds(f.handler.entries[0]).minX, start, 3);
  }
}

// A one-way arrow drawn as a label shows on one-way roads only, also beside
// a road name that reserves its line against later labels.
TEST(MapLabelPlacementTest, OneWayArrowsAsLabelsShowOnlyOnOneWayRoads) {
  constexpr uint32_t road = 0x280 | 3;
  struct TCase {
    const char* name;
    uint32_t featureInfo;
    const char* label;
    bool arrows;
  } cases[] = {
      {"one-way road", road | FeatureInfo::KOneWay, "", true},
      {"one-way road, a name that lets others on", road | FeatureInfo::KOneWay, " allowOtherLabels=\"yes\"", true},
      {"two-way road", road, "", false},
      {"not a road", FeatureInfo::KOneWay, "", false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    PainterMap map(
        {{"l", {PainterLine({LabelMapPoint(20, 100), LabelMapPoint(380, 100)}, {"name=Road"}, c.featureInfo)}}},
        std::string("<layer name=\"l\"><line width=\"8\" fill=\"white\"><oneWayArrow "
                    "maxScale=\"100000000\" isLabel=\"yes\" fill=\"#ff0000\" "
                    "path=\"M -512 -512 L 512 0 L -512 512 z\"/></line>"
                    "<label labelFormat=\"name\" font-size=\"12\"") +
            c.label + "/></layer>",
        KLabelMapWidth, KLabelMapHeight, KLabelPixelsPerMetre);
    C32BitColorBitmapGraphicsContext gc(map.Map().Engine(), KLabelMapWidth, KLabelMapHeight);
    map.Map().Draw(gc, std::make_shared<CMapDrawParam>());
    const Bitmap& image = *gc.Bitmap();
    size_t red = 0;
    for (uint32_t y = 0; y < image.Height(); y++)
      for (uint32_t x = 0; x < image.Width(); x++) {
        const uint8_t* p = image.Data() + y * image.RowBytes() + x * 4;
        red += p[3] > 200 && p[2] < 80 && p[1] < 80;  // alpha, blue, green, red
      }
    EXPECT_EQ(red > 0, c.arrows) << red;
  }
}

// A "labelLayer" marker puts the labels of the layers after it above those
// before it: they are placed first, and those below keep clear of them, so
// that no label covers another. Of two names at one point the upper label
// layer's is drawn; without the marker the first layer's.
TEST(MapLabelPlacementTest, LabelsAboveALabelLayerKeepClearOfThoseBelowIt) {
  for (const bool labelLayer : {false, true}) {
    SCOPED_TRACE(labelLayer);
    const std::string label = "<label labelFormat=\"name\" font-size=\"12\" position=\"point\"/>";
    PainterMap map({{"a", {PainterPoint(LabelMapPoint(200, 100), {"name=Same place"})}},
                    {"b", {PainterPoint(LabelMapPoint(200, 100), {"name=Other place"})}}},
                   "<layer name=\"a\">" + label + "</layer>" + (labelLayer ? "<labelLayer/>" : "") +
                       "<layer name=\"b\">" + label + "</layer>",
                   KLabelMapWidth, KLabelMapHeight, KLabelPixelsPerMetre);
    CPlacedLabelList placed;
    map.Map().SetPlacedLabelLog(&placed);
    EXPECT_EQ(DrawWithHandler(map).size(), 1u);
    ASSERT_EQ(placed.labels.size(), 1u);
    EXPECT_EQ(placed.labels[0].text.CreateUtf8String(), labelLayer ? "Other place" : "Same place");
    map.Map().SetPlacedLabelLog(nullptr);
  }
}

// A bridge reserves its area in the label layer for the sides of the
// bridges below it, not against labels: a name centred on an unnamed bridge
// is placed, in a whole drawing as in one of labels alone (the GPU's),
// and so is a name beside it.
TEST(MapLabelPlacementTest, BridgesKeepNoLabelOffWithOrWithoutTheMapObjects) {
  const std::string label = "<label labelFormat=\"name\" font-size=\"12\" position=\"point\"/>";
  PainterMap map(
      {{"b", {PainterLine({LabelMapPoint(0, 100), LabelMapPoint(400, 100)}, {}, 0x280 | FeatureInfo::KBridge)}},
       {"p",
        {PainterPoint(LabelMapPoint(100, 100), {"name=On the bridge"}),
         PainterPoint(LabelMapPoint(300, 50), {"name=Beside it"})}}},
      "<layer name=\"b\"><line width=\"6\" fill=\"white\"/>"
      "<bridge width=\"10\" borderWidth=\"1\" border=\"black\"/></layer><layer name=\"p\">" +
          label + "</layer>",
      KLabelMapWidth, KLabelMapHeight, KLabelPixelsPerMetre);
  for (const bool objects : {true, false}) {
    SCOPED_TRACE(objects ? "the whole map" : "labels alone");
    auto param = std::make_shared<CMapDrawParam>();
    param->drawMapObjects = objects;
    CPlacedLabelList placed;
    map.Map().SetPlacedLabelLog(&placed);
    C32BitColorBitmapGraphicsContext gc(map.Map().Engine(), KLabelMapWidth, KLabelMapHeight);
    map.Map().Draw(gc, param);
    map.Map().SetPlacedLabelLog(nullptr);
    ASSERT_EQ(placed.labels.size(), 2u);
    EXPECT_EQ(placed.labels[0].text.CreateUtf8String(), "On the bridge");
    EXPECT_EQ(placed.labels[1].text.CreateUtf8String(), "Beside it");
  }
}

// A tunnel whose style has no label of its own is labelled with the
// object's label along the tunnel's line style: symbols placed like labels
// come with it, here the tunnel's green mouths at the line's ends, which
// the plain line style does not have.
TEST(MapLabelPlacementTest, ATunnelIsLabelledAlongTheTunnelsLineStyle) {
  for (const uint32_t featureInfo : {0u, FeatureInfo::KTunnel}) {
    SCOPED_TRACE(featureInfo);
    PainterMap map(
        {{"l", {PainterLine({LabelMapPoint(50, 100), LabelMapPoint(350, 100)}, {"name=Road"}, featureInfo)}}},
        "<layer name=\"l\"><line width=\"8\" fill=\"#808080\"><repeatedSymbol isLabel=\"yes\" "
        "gap=\"1000\" fill=\"#0000ff\" path=\"M -100 -100 L 100 -100 L 100 100 L -100 100 z\"/></line>"
        "<tunnel mouth=\"#00ff00\" mouthWidth=\"3\" mouthPath=\"M 0 -800 L 0 800\"/>"
        "<label labelFormat=\"name\" font-size=\"12\"/></layer>",
        KLabelMapWidth, KLabelMapHeight, KLabelPixelsPerMetre);
    C32BitColorBitmapGraphicsContext gc(map.Map().Engine(), KLabelMapWidth, KLabelMapHeight);
    TRecordingLabelHandler handler;
    map.Map().LabelGc()->SetLabelHandler(&handler);
    map.Map().Draw(gc, std::make_shared<CMapDrawParam>());
    map.Map().LabelGc()->SetLabelHandler(nullptr);
    ASSERT_FALSE(handler.entries.empty()) << "the name is placed";
    const Bitmap& image = *gc.Bitmap();
    size_t green = 0;
    for (uint32_t y = 0; y < image.Height(); y++)
      for (uint32_t x = 0; x < image.Width(); x++) {
        const uint8_t* p = image.Data() + y * image.RowBytes() + x * 4;
        green += p[2] > 200 && p[3] < 80 && p[1] < 80;  // alpha, blue, green, red
      }
    EXPECT_EQ(green > 0, featureInfo == FeatureInfo::KTunnel) << green;
  }
}

namespace {

// The synthetic town with names on parks, the lake and streets (in blue),
// and shops shown by a black square icon with a magenta name at it, placed
// first.
const char KDenseTownStyle[] =
    "<VeldspireStyleSheet background=\"#f2efe9\">"
    "<defs><icon id=\"shop\" width=\"8\" height=\"8\"><svg width=\"8\" height=\"8\">"
    "<rect width=\"8\" height=\"8\"/></svg></icon></defs>"
    "<layer name=\"poi\"><icon ref=\"shop\"/><label labelFormat=\"'Bakery'\" font-size=\"10\" color=\"#c000c0\" "
    "position=\"icon\" "
    "iconLabelOffsetY=\"14\"/></layer>"
    "<layer name=\"park\"><shape fill=\"#c8e6a0\"/><label labelFormat=\"'Town park'\" font-size=\"12\" "
    "color=\"#305018\"/></layer>"
    "<layer name=\"water\"><shape fill=\"#a8c8f0\"/><label labelFormat=\"'Lake'\" font-size=\"12\" "
    "color=\"#204080\"/></layer>"
    "<layer name=\"building\"><shape fill=\"#c8b8a8\"/></layer>"
    "<layer name=\"road/minor\"><line width=\"6\" fill=\"#ffffff\"/>"
    "<label labelFormat=\"name\" font-size=\"10\" color=\"#0000c0\"/></layer>"
    "<layer name=\"road/major\"><line width=\"10\" fill=\"#f8d070\"/>"
    "<label labelFormat=\"name\" font-size=\"11\" color=\"#0000c0\"/></layer>"
    "</VeldspireStyleSheet>";

// Keeps each bitmap's pixels with alpha, and whether it shows a shop: its
// black icon or its magenta name.
class TShopRecordingLabelHandler final : public MLabelHandler {
 public:
  struct TEntry {
    Rect rect;
    std::vector<Point> pixels;
    bool shop = false;
  };
  void operator()(const BitmapView& bitmap, const Point& topLeft) override {
    TEntry entry;
    entry.rect = Rect(topLeft.x, topLeft.y, topLeft.x + int32_t(bitmap.Width()), topLeft.y + int32_t(bitmap.Height()));
    for (uint32_t y = 0; y < bitmap.Height(); y++)
      for (uint32_t x = 0; x < bitmap.Width(); x++) {
        const uint8_t* p = bitmap.Data() + y * bitmap.RowBytes() + x * 4;  // alpha, blue, green, red
        if (p[0] == 0) continue;
        entry.pixels.emplace_back(topLeft.x + int32_t(x), topLeft.y + int32_t(y));
        if (p[0] > 200 && p[2] < 100 && ((p[1] > 150 && p[3] > 150) || (p[1] < 40 && p[3] < 40))) entry.shop = true;
      }
    entries.push_back(std::move(entry));
  }
  std::vector<TEntry> entries;
};

}  // namespace

// A dense labelled frame of the synthetic town at 1:10,000 through a label
// handler: no two labels share a pixel, and only shops, whose names sit at
// their icons, reach past the frame's edge.
TEST(MapLabelPlacementTest, ADenseTownFrameKeepsItsLabelsApartAndInside) {
  constexpr int width = 512, height = 384;
  const TownFile town(2, true);
  auto dataSet = std::make_shared<FrameworkMapDataSet>(MakeFrameworkEngine(), FilePolicy::Default,
                                                       String(town.Path().c_str()), "");
  CMap map(dataSet, width, height);
  const std::vector<std::shared_ptr<StyleSheetData>> sheets = {
      std::make_shared<StyleSheetData>(KDenseTownStyle, sizeof(KDenseTownStyle) - 1)};
  ASSERT_EQ(map.SetStyleSheetData(&sheets, nullptr, nullptr, nullptr), Result(KErrorNone));
  map.SetScale(10000);
  // Between the first two towns, over their shops and parks.
  map.SetViewCenter(PointFP(KTownSize, 20000), CoordType::Map, PointFP(), false);

  C32BitColorBitmapGraphicsContext gc(map.Engine(), width, height);
  TShopRecordingLabelHandler handler;
  map.LabelGc()->SetLabelHandler(&handler);
  map.Draw(gc, std::make_shared<CMapDrawParam>());
  map.LabelGc()->SetLabelHandler(nullptr);

  // The handler receives the glyphs on the frame only: a label cut at the
  // edge has ink in the frame's outermost pixels, or (the shops' names are
  // all alike) fewer pixels than a whole one.
  size_t wholeShopName = 0;
  for (const auto& entry : handler.entries)
    if (entry.shop && entry.rect.Width() > 12) wholeShopName = std::max(wholeShopName, entry.pixels.size());
  size_t shops = 0, others = 0, shopsCut = 0;
  std::vector<std::vector<int>> owner(height, std::vector<int>(width, -1));
  for (size_t i = 0; i < handler.entries.size(); i++) {
    const auto& entry = handler.entries[i];
    (entry.shop ? shops : others)++;
    bool atTheEdge = false;
    for (const Point& p : entry.pixels) {
      ASSERT_TRUE(p.x >= 0 && p.y >= 0 && p.x < width && p.y < height);
      atTheEdge |= p.x == 0 || p.y == 0 || p.x == width - 1 || p.y == height - 1;
      int& o = owner[size_t(p.y)][size_t(p.x)];
      EXPECT_EQ(o, -1) << "labels " << o << " and " << i << " share pixel " << p.x << "," << p.y;
      o = int(i);
    }
    if (entry.shop) {
      const bool icon = entry.rect.Width() <= 12;
      shopsCut += atTheEdge || entry.pixels.size() < (icon ? 64u : wholeShopName * 9 / 10);
    } else {
      EXPECT_FALSE(atTheEdge) << "a label not at an icon reaches the edge at " << entry.rect.minX << ","
                              << entry.rect.minY;
    }
  }
  EXPECT_GT(shops, 10u);
  EXPECT_GT(others, 20u) << "a dense frame";
  EXPECT_GT(shopsCut, 0u) << "shops at the edge are kept, partly outside";
}

// Glyphs leaving the display refuse a label, except one at its icon, which
// may reach past the edge while the drawing allows overhang. Text stops at
// its first glyph partly outside, so such a label shows the glyphs before
// it: at the right edge its start, at the left edge nothing.
TEST(MapLabelPlacementTest, GlyphsLeavingTheDisplayRefuseALabelExceptAtItsIcon) {
  struct TCase {
    const char* position;
    int x;
    int expected;
    size_t entries;
  } cases[] = {
      {"point", 300, 0, 1},
      {"point", 380, KLabelTestOutside, 0},
      {"point", -10, KLabelTestOutside, 0},
      {"icon", 380, 0, 1},
      {"icon", -10, 0, 0},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::string(c.position) + " at " + std::to_string(c.x));
    TPlacementFixture f(std::string("<label labelFormat=\"name\" font-size=\"12\" position=\"") + c.position + "\"/>");
    CLabelInfo& label = f.Label("Outside");
    EXPECT_EQ(f.painter->DrawLabel(label, Point(c.x, 100), nullptr), c.expected);
    ASSERT_EQ(f.handler.entries.size(), c.entries);
    if (c.entries) {
      EXPECT_LE(PixelBounds(f.handler.entries[0]).maxX, KLabelMapWidth);
    }
  }
}

// A label at its icon whose icon collides is refused before the band of its
// spread text is reserved: the label layer stays as it was.
TEST(MapLabelPlacementTest, ALabelRefusedAtItsIconLeavesNothingBehind) {
  for (const bool iconTaken : {true, false}) {
    SCOPED_TRACE(iconTaken);
    TPlacementFixture f(
        "<icon ref=\"dot\"/><label labelFormat=\"name\" font-size=\"12\" letter-spacing=\"3\" position=\"icon\"/>");
    CLabelInfo& label = f.Label("Spread");
    if (iconTaken) f.Block({Rect(198, 98, 202, 102)});
    const Bitmap& layer = *f.map.Map().LabelGc()->Bitmap();
    const std::vector<uint8_t> before(layer.Data(), layer.Data() + layer.RowBytes() * layer.Height());
    const Point iconPoint(200, 100);
    const int r = f.painter->DrawLabel(label, Point(50, 50), &iconPoint);
    EXPECT_EQ(r != 0, iconTaken) << r;
    EXPECT_EQ(std::memcmp(before.data(), layer.Data(), before.size()) == 0, iconTaken);
    EXPECT_EQ(f.map.Map().LabelGc()->TestRectZ(Rect(52, 46, 54, 48), false, 1), iconTaken ? 0 : 1)
        << "the band is reserved only for a label drawn";
  }
}
