// The label collision contexts of a map and the logged-text operations of
// the label context: tests and reservations through the two thin contexts,
// glyphs drawn again from the engine's glyph log, and label text handed to
// a label handler with its glow.
#include "draw/veldspire_map_label_graphics.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "framework/veldspire_engine.h"
#include "framework/veldspire_framework_engine.h"
#include "graphics/veldspire_32_bit_color_graphics.h"
#include "graphics/veldspire_label_handler.h"
#include "graphics/veldspire_text.h"
#include "graphics/veldspire_texture.h"
#include "graphics/veldspire_typeface.h"
#include "support/veldspire_bitmap_fixtures.h"
#include "support/veldspire_font_fixtures.h"
#include "support/veldspire_geometry_fixtures.h"
#include "support/veldspire_map_dataset_fixtures.h"
#include "support/veldspire_result_fixtures.h"

using namespace VeldspireCore;
using namespace VeldspireTest;

namespace {

// Checks MapLabelGraphics through its three contexts, which answer from one shared state: what
// LabelGc draws, or TestZGc reserves in drawing mode, is what later TestZGc and TestLabelGc calls
// collide with. The logged-text tests first fill an engine's glyph log, by hand through Log or by
// sending text through TestLabelGc, and then have LabelGc replay it from a start index, up to the
// log's current position. That start has to be known before the glyphs are logged. Results are
// read from the pixels of the label bitmap or, once a handler is attached, from the copies
// TKeepingHandler holds.
constexpr int KWidth = 120;
constexpr int KHeight = 80;

// A square path of `size` pixels at (x, y), in 64ths.
Outline Square64(int x, int y, int size) {
  Outline outline;
  // Square64(25, 25, 20) runs from 1600 to 2880 on both axes, which is pixels 25 to 45 with the
  // far edge exclusive, so it matches Rect(25, 25, 45, 45).
  outline.AppendContour(
      MakeRectangle(int64_t{x} * 64, int64_t{y} * 64, int64_t{x + size} * 64, int64_t{y + size} * 64));
  return outline;
}

// The engine of a framework engine, which has the built-in font.
std::shared_ptr<CEngine> FontEngine() {
  // Built on the first call and shared by every test that asks for it, so its glyph log carries
  // over between them; a test must read GlyphLogIndex rather than expect 0.
  static const std::shared_ptr<FrameworkEngine> engine = MakeFrameworkEngine();
  return engine->Engine();
}

// A solid 8-bit glyph bitmap of the size.
std::shared_ptr<Bitmap> SolidGlyph(int width, int height) {
  auto bitmap = std::make_shared<Bitmap>(BitmapType::KMono8Bit, width, height);
  // Fills by byte count instead of width times height, so any padding at the row ends is set as
  // well.
  std::fill_n(bitmap->Data(), bitmap->ByteCount(), uint8_t{255});
  return bitmap;
}

// Logs `glyph` with the bitmap at the position in the colour.
void Log(CEngine& engine, FakeGlyph& glyph, std::shared_ptr<Bitmap> bitmap, Point position, Color color) {
  // One glyph object is reused for many entries, and each call replaces its bitmap before logging.
  // The tests therefore count on an entry keeping the bitmap its glyph had when it was logged,
  // even after a later call sets null.
  glyph.bitmap = std::move(bitmap);
  engine.LogGlyph(glyph, position, color);
}

// Whether any pixel of the rectangle is drawn (alpha not 0).
bool AnyDrawn(const BitmapView& bitmap, const Rect& rect) {
  // The maximum edges are exclusive, and an empty rectangle gives false. The rectangle is not
  // clipped to the bitmap here, so callers pass one that lies inside it.
  for (int y = rect.minY; y < rect.maxY; y++)
    for (int x = rect.minX; x < rect.maxX; x++)
      if (PixelAt(bitmap, x, y).alpha != 0) return true;
  return false;
}

// The box of the drawn pixels of a bitmap; empty when none is drawn.
Rect DrawnBox(const BitmapView& bitmap) {
  Rect box;
  for (int y = 0; y < int(bitmap.Height()); y++)
    for (int x = 0; x < int(bitmap.Width()); x++)
      if (PixelAt(bitmap, x, y).alpha != 0) box.Combine(Rect(x, y, x + 1, y + 1));
  return box;
}

// A handler that keeps a copy of every bitmap it is given.
class TKeepingHandler final : public MLabelHandler {
 public:
  void operator()(const BitmapView& bitmap, const Point& topLeft) override {
    // Builds a Bitmap of its own from the view, so the pixels can still be read after the drawing
    // call has returned. Both vectors grow once per call, so equal indices belong together.
    bitmaps.emplace_back(bitmap);
    corners.push_back(topLeft);
  }
  std::vector<Bitmap> bitmaps;
  std::vector<Point> corners;
};

// Testing at level 2 passes a reservation at level 1 but not one at its own level or above; a
// label drawn through LabelGc blocks it too.
TEST(MapLabelGraphicsTest, TestZPassesReservationsBelowItsLevelOnly) {
  struct TCase {
    const char* name;
    int reservation;  // 0: a drawn label instead
    int expected;
  } cases[] = {{"level 1", 1, KLabelTestFree},
               {"level 2", 2, KLabelTestOverlap},
               {"level 3", 3, KLabelTestOverlap},
               {"drawn label", 0, KLabelTestOverlap}};
  for (const TCase& c : cases) {
    // New graphics for each case, since a reservation left from the case before would change the
    // result.
    MapLabelGraphics graphics(std::make_shared<CEngine>(), KWidth, KHeight);
    TTestZGraphicsContext& testZ = graphics.TestZGc();
    if (c.reservation) {
      // In drawing mode DrawShape reserves its area at the current level; with the mode off, the
      // same call only tests.
      testZ.drawingMode = true;
      testZ.level = c.reservation;
      ASSERT_EQ(testZ.DrawShape(Square64(10, 10, 20)), KErrorNone) << c.name;
    } else {
      ASSERT_EQ(graphics.LabelGc().DrawRect(Rect(10, 10, 30, 30)), KErrorNone) << c.name;
    }
    testZ.drawingMode = false;
    testZ.level = 2;
    // Pixels 25 to 45 meet the reserved 10 to 30 in the corner from 25 to 30. In the level 1 case
    // this test and the next both come back free over the same area, so testing must not itself
    // leave a reservation that blocks level 2.
    EXPECT_EQ(testZ.DrawShape(Square64(25, 25, 20)), Result(c.expected)) << c.name << ", shape";
    EXPECT_EQ(testZ.DrawRect(Rect(25, 25, 45, 45)), Result(c.expected)) << c.name << ", rectangle";
    EXPECT_EQ(testZ.DrawShape(Square64(50, 50, 10)), KErrorNone) << c.name << ", elsewhere";
    EXPECT_EQ(graphics.TestLabelGc().DrawRect(Rect(25, 25, 45, 45)), Result(KLabelTestOverlap))
        << c.name << ": the test-label context sees every reservation";
  }
}

TEST(MapLabelGraphicsTest, TestZRefusesBitmapsAndTexturesAndClipsRectangles) {
  MapLabelGraphics graphics(std::make_shared<CEngine>(), KWidth, KHeight);
  TTestZGraphicsContext& testZ = graphics.TestZGc();
  const Bitmap glyph = *SolidGlyph(4, 4);
  EXPECT_EQ(ErrorOf([&] { testZ.DrawBitmap(glyph, Point(1, 1)); }), KErrorUnimplemented);
  // The least a texture needs to be passed in; it can do without a bitmap because the call has to
  // be refused anyway.
  struct TNoTexture final : Texture {
    const BitmapView* Bitmap() const override { return nullptr; }
    Rect Bounds() const override { return Rect(0, 0, 4, 4); }
    bool IsEmpty() const override { return false; }
  };
  EXPECT_EQ(ErrorOf([&] { testZ.DrawTexture(TNoTexture(), PointFP(), AffineTransform()); }), KErrorUnimplemented);

  // Covers (110, 70) to (130, 90), of which only (110, 70) to (120, 80) lies on the display.
  const Rect partlyOutside(KWidth - 10, KHeight - 10, KWidth + 10, KHeight + 10);
  testZ.level = 1;
  EXPECT_EQ(testZ.DrawRect(partlyOutside), KErrorNone) << "clipped, so never outside";
  EXPECT_EQ(graphics.TestLabelGc().DrawRect(partlyOutside), Result(KLabelTestOutside));
  testZ.drawingMode = true;
  testZ.level = 5;
  EXPECT_EQ(testZ.DrawRect(partlyOutside), KErrorNone);
  testZ.drawingMode = false;
  // The level is still 5, so this meets the reservation just made at the same level, which shows
  // that the visible part was reserved.
  EXPECT_EQ(testZ.DrawRect(partlyOutside), Result(KLabelTestOverlap));

  // A stroke drawn in drawing mode reserves the stroke's area, as the
  // reservation along a line label does.
  testZ.drawingMode = true;
  testZ.level = 1;
  CircularPen pen;
  // Around a line at y 40 a pen of width 6 reaches no further than y 37 to 43, so the rectangle
  // from 38 to 42 hits it and the one from 46 to 50 is clear.
  pen.width = 6;
  testZ.SetPen(pen);
  Outline line;
  line.AppendContour(MakeContour({OutlinePoint(10 * 64, 40 * 64), OutlinePoint(60 * 64, 40 * 64)}, false));
  EXPECT_EQ(testZ.DrawStroke(line, nullptr, false), KErrorNone);
  EXPECT_EQ(graphics.TestLabelGc().DrawRect(Rect(30, 38, 34, 42)), Result(KLabelTestOverlap));
  EXPECT_EQ(graphics.TestLabelGc().DrawRect(Rect(30, 46, 34, 50)), KErrorNone) << "beyond the pen";
}

TEST(MapLabelGraphicsTest, AGlyphPartlyOutsideTheDisplayIsReportedOutside) {
  MapLabelGraphics graphics(FontEngine(), KWidth, KHeight);
  FontSpec spec;
  spec.instance.SetToSize(20);
  Font font(FontEngine(), spec);
  TextParam param;
  TextMetrics metrics;
  // Shows that the text fits where there is room. The next two calls each change one coordinate
  // only, so their result comes from the edge concerned.
  EXPECT_EQ(font.DrawText(&graphics.TestLabelGc(), Text(u"Hm"), PointFP(20, 40), param, metrics), KLabelTestFree);
  EXPECT_EQ(font.DrawText(&graphics.TestLabelGc(), Text(u"Hm"), PointFP(KWidth - 25, 40), param, metrics),
            KLabelTestOutside)
      << "the second glyph crosses the right edge";
  EXPECT_EQ(font.DrawText(&graphics.TestLabelGc(), Text(u"Hm"), PointFP(20, 8), param, metrics), KLabelTestOutside)
      << "the glyphs cross the top edge";
}

TEST(MapLabelGraphicsTest, LoggedTextWrapsAroundTheEndOfTheLog) {
  // Needs an engine of its own: the entry numbers below hold only if the log starts empty at 0.
  auto engine = EngineWithFakeTypeface("a");
  std::shared_ptr<CTypeface> typeface = engine->TypefaceResources()[0]->typefaces[0];
  auto glyph = std::static_pointer_cast<FakeGlyph>(engine->Glyph(TGlyphKey{'a', typeface}));
  ASSERT_TRUE(glyph);
  // Entries without a bitmap up to 1,018, one with a bitmap at 1,019 just
  // before the start, then eight glyphs from 1,020 across the end to 2; the
  // current position is then 3.
  for (int i = 0; i < 1019; i++) Log(*engine, *glyph, nullptr, Point(), Color(0xFF000000));
  Log(*engine, *glyph, SolidGlyph(2, 2), Point(0, 0), Color(0xFF000000));
  ASSERT_EQ(engine->GlyphLogIndex(), 1020);
  for (int i = 0; i < 8; i++) Log(*engine, *glyph, SolidGlyph(2, 2), Point(10 + 10 * i, 20), Color(0xFF000000));
  ASSERT_EQ(engine->GlyphLogIndex(), 3);

  MapLabelGraphics graphics(engine, KWidth, KHeight);
  C32BitColorBitmapGraphicsContext& label = graphics.LabelGc();
  label.DrawLoggedText(1020);
  // Bound once and read again after Clear, so it relies on the context keeping the same bitmap.
  const Bitmap& pixels = *label.Bitmap();
  // The entries were logged in black, yet white is expected: DrawLoggedText uses the context's own
  // paint, not the logged colour. For i = 5 the entry is 1025 % 1025 = 0, the first one past the
  // wrap.
  for (int i = 0; i < 8; i++) EXPECT_EQ(PixelAt(pixels, 10 + 10 * i, 20), KWhitePixel) << "entry " << (1020 + i) % 1025;
  EXPECT_FALSE(AnyDrawn(pixels, Rect(0, 0, 5, 5))) << "the entry before the start";
  EXPECT_EQ(DrawnBox(pixels), Rect(10, 20, 82, 22)) << "eight glyphs and nothing else";

  label.Clear();
  // A start equal to the current position means an empty range, not one full turn of the log.
  label.DrawLoggedText(3);
  EXPECT_TRUE(DrawnBox(pixels).IsEmpty()) << "nothing logged since the current position";
  label.DrawLoggedText(-1);
  // Valid entries run from 0 to 1024, so 1025 is the first index past the end.
  label.DrawLoggedText(1025);
  EXPECT_TRUE(DrawnBox(pixels).IsEmpty()) << "a start outside the log draws nothing";
}

TEST(MapLabelGraphicsTest, ColoredLoggedTextTakesEachGlyphsColour) {
  auto engine = EngineWithFakeTypeface("a");
  std::shared_ptr<CTypeface> typeface = engine->TypefaceResources()[0]->typefaces[0];
  auto glyph = std::static_pointer_cast<FakeGlyph>(engine->Glyph(TGlyphKey{'a', typeface}));
  const int start = engine->GlyphLogIndex();
  // A colour value holds alpha in its top byte, then blue, green and red, so 0xFF0000FF is opaque
  // red. The third value has alpha 0 and stands for a glyph without a colour of its own.
  const Color colours[] = {0xFF0000FF, 0xFF0000FF, 0x00123456, 0xFF00FF00};
  for (int i = 0; i < 4; i++) Log(*engine, *glyph, SolidGlyph(2, 2), Point(10 * i, 0), colours[i]);
  // Ends the range with an entry that has no bitmap, which the replay has to get past.
  Log(*engine, *glyph, nullptr, Point(50, 0), Color(0xFFFF0000));

  MapLabelGraphics graphics(engine, KWidth, KHeight);
  C32BitColorBitmapGraphicsContext& label = graphics.LabelGc();
  label.SetColor(Color(0xFFFF0000));
  label.DrawColoredLoggedText(start);
  const Bitmap& pixels = *label.Bitmap();
  EXPECT_EQ(PixelAt(pixels, 0, 0), (TPixel{255, 0, 0, 255}));
  EXPECT_EQ(PixelAt(pixels, 10, 0), (TPixel{255, 0, 0, 255}));
  EXPECT_EQ(PixelAt(pixels, 20, 0), (TPixel{255, 255, 0, 0})) << "no alpha: the context's own paint";
  EXPECT_EQ(PixelAt(pixels, 30, 0), (TPixel{255, 0, 255, 0}));
  EXPECT_EQ(label.CurrentPaint().color.Value(), 0xFFFF0000u) << "the paint comes back";
}

// Text drawn from the log looks exactly like the text drawn directly, also
// where one glyph was rendered at several sub-pixel positions and sizes.
TEST(MapLabelGraphicsTest, LoggedTextMatchesTextDrawnDirectly) {
  std::shared_ptr<CEngine> engine = FontEngine();
  FontSpec small;
  small.instance.SetToSize(13);
  small.color = Color(0xFF202080);
  FontSpec large = small;
  large.instance.SetToSize(22);
  large.color = Color(0xFF108010);
  Font fonts[] = {Font(engine, small), Font(engine, large)};
  TextParam param;
  param.fontCount = 2;
  // The parameter refers to the local array, so the array has to live until the last DrawText call
  // below.
  param.fonts = fonts;
  const Text text(u"lull \xF001lull\xF000 lull");
  // The fractional origin puts the glyphs at sub-pixel positions, which the replay has to
  // reproduce for the pixels to be equal.
  const PointFP origin(3.3, 40.6);

  C32BitColorBitmapGraphicsContext direct(engine, 200, 60);
  direct.SetColor(small.color);
  TextMetrics metrics;
  ASSERT_EQ(fonts[0].DrawText(&direct, text, origin, param, metrics), 0);

  MapLabelGraphics graphics(engine, 200, 60);
  // Read after the direct drawing and just before the test drawing, so the replay covers the
  // glyphs of the test drawing alone.
  const int start = engine->GlyphLogIndex();
  ASSERT_EQ(fonts[0].DrawText(&graphics.TestLabelGc(), text, origin, param, metrics), KLabelTestFree);
  graphics.LabelGc().DrawColoredLoggedText(start);
  const Bitmap& replayed = *graphics.LabelGc().Bitmap();
  const Bitmap& expected = *direct.Bitmap();
  // Without this check two blank bitmaps would pass the comparison.
  ASSERT_FALSE(DrawnBox(expected).IsEmpty());
  for (int y = 0; y < 60; y++)
    for (int x = 0; x < 200; x++) ASSERT_EQ(PixelAt(replayed, x, y), PixelAt(expected, x, y)) << x << "," << y;
}

TEST(MapLabelGraphicsTest, TheLabelHandlerGetsTheGlyphsWithTheirWholeGlow) {
  auto engine = EngineWithFakeTypeface("a");
  std::shared_ptr<CTypeface> typeface = engine->TypefaceResources()[0]->typefaces[0];
  auto glyph = std::static_pointer_cast<FakeGlyph>(engine->Glyph(TGlyphKey{'a', typeface}));
  const int start = engine->GlyphLogIndex();
  Log(*engine, *glyph, SolidGlyph(6, 8), Point(40, 30), Color(0xFF0000FF));
  Log(*engine, *glyph, SolidGlyph(6, 8), Point(50, 32), Color(0xFF00FF00));

  MapLabelGraphics graphics(engine, KWidth, KHeight);
  C32BitColorBitmapGraphicsContext& label = graphics.LabelGc();
  TKeepingHandler handler;
  label.SetLabelHandler(&handler);
  label.SetColor(Color(0xFF000000));
  label.SetGlow(Color(0xFFFFFFFF), 2.2, PointFP(1, -3));
  label.SetClip(Rect(0, 0, 100, 70));
  // Remembered to check that the context has its own bitmap back once the text has gone to the
  // handler; clip, bounds and paint are checked for the same reason.
  const Bitmap* own = label.Bitmap();
  label.DrawColoredLoggedText(start);

  ASSERT_EQ(handler.bitmaps.size(), 1u);
  // The glyphs cover (40, 30)-(56, 40); the glow reaches ceil(2.2) = 3 by
  // its blur plus 3 by its larger offset, so 6 on every side.
  EXPECT_EQ(handler.corners[0], Point(34, 24));
  // The glyph box grown by 6 on every side is (34, 24) to (62, 46), hence 28 by 22. A display
  // pixel is found here by subtracting the corner: (40, 30) becomes (6, 6) and (50, 32) becomes
  // (16, 8).
  const Bitmap& sent = handler.bitmaps[0];
  EXPECT_EQ(sent.Width(), 28u);
  EXPECT_EQ(sent.Height(), 22u);
  EXPECT_EQ(PixelAt(sent, 6, 6), (TPixel{255, 0, 0, 255})) << "the first glyph in its colour";
  EXPECT_EQ(PixelAt(sent, 16, 8), (TPixel{255, 0, 255, 0})) << "the second glyph in its colour";
  EXPECT_TRUE(AnyDrawn(sent, Rect(0, 0, 28, 1))) << "the glow moved up by 3 is not cut off";
  // The glyph top at 30, moved up by 3 and blurred by 3 more, reaches display row 24, which is row
  // 0 of the bitmap.
  EXPECT_EQ(DrawnBox(sent).minY, 0);

  EXPECT_EQ(label.Bitmap(), own);
  EXPECT_EQ(label.Clip(), Rect(0, 0, 100, 70));
  EXPECT_EQ(label.Bounds(), Rect(0, 0, KWidth, KHeight));
  EXPECT_EQ(label.CurrentPaint().color.Value(), 0xFF000000u);
  EXPECT_TRUE(AnyDrawn(*own, Rect(40, 30, 46, 38))) << "the glyphs are marked on the label layer";
  EXPECT_EQ(label.TestRectZ(Rect(50, 32, 56, 40), false, 1), KLabelTestOverlap);

  // Uncoloured text goes the same way, in the current paint.
  label.DrawLoggedText(start);
  ASSERT_EQ(handler.bitmaps.size(), 2u);
  // The second glyph was logged in green but arrives in black, the paint set above, because this
  // call ignores logged colours.
  EXPECT_EQ(PixelAt(handler.bitmaps[1], 16, 8), (TPixel{255, 0, 0, 0}));
}

TEST(MapLabelGraphicsTest, AHugeGlowOffsetAsksForNoHugeBitmap) {
  auto engine = EngineWithFakeTypeface("a");
  std::shared_ptr<CTypeface> typeface = engine->TypefaceResources()[0]->typefaces[0];
  auto glyph = std::static_pointer_cast<FakeGlyph>(engine->Glyph(TGlyphKey{'a', typeface}));
  const int start = engine->GlyphLogIndex();
  Log(*engine, *glyph, SolidGlyph(6, 8), Point(40, 30), Color(0xFF0000FF));
  // Still fits a 32-bit coordinate, but adding a glow reach of 1e9 would pass 2,147,483,647, so
  // the box must be limited before the glow is added in such integers.
  Log(*engine, *glyph, SolidGlyph(6, 8), Point(2000000000, 30), Color(0xFF0000FF));

  MapLabelGraphics graphics(engine, KWidth, KHeight);
  TKeepingHandler handler;
  graphics.LabelGc().SetLabelHandler(&handler);
  graphics.LabelGc().SetGlow(Color(0xFFFFFFFF), 1e9, PointFP(1e9, -1e9));
  graphics.LabelGc().DrawLoggedText(start);
  ASSERT_EQ(handler.bitmaps.size(), 1u);
  // The bound is 3 * 120 + 64 = 424 pixels, far below the two billion that the logged positions
  // span.
  EXPECT_LE(handler.bitmaps[0].Width(), 3u * KWidth + 64) << "limited to the layer and its glow margin";
  EXPECT_LE(handler.bitmaps[0].Height(), 3u * KWidth + 64);
}

}  // namespace
