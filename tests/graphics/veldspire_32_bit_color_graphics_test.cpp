// The 32-bit colour context: its bitmap, the blending rule, the colour state
// taken from the paint, rectangles, shapes and every bitmap format.
#include <cstring>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "framework/veldspire_engine.h"
#include "graphics/veldspire_32_bit_color_graphics.h"
#include "graphics/veldspire_paint.h"
#include "support/veldspire_bitmap_fixtures.h"
#include "support/veldspire_geometry_fixtures.h"

using namespace VeldspireCore;
using namespace VeldspireTest;

namespace {

constexpr Color KOpaqueRed = 0xFF0000FF;
constexpr Color KHalfRed = 0x800000FF;  // red at alpha 128
constexpr Color KOpaqueBlue = 0xFFFF0000;

// Colours alternating by column: premultiplied red at alpha 128 on even
// columns, opaque green on odd ones.
class TStripeServer final : public PaintServer {
 public:
  VeldspireCore::Color Color(int x, int /*y*/) const override { return (x & 1) ? 0xFF00FF00 : 0x80000080; }
  const Bitmap* Texture() const override { return nullptr; }
  std::shared_ptr<PaintServer> Blended(VeldspireCore::Color /*color*/) const override {
    return std::make_shared<TStripeServer>();
  }
};

class ColorContextTest : public ::testing::Test {
 protected:
  std::shared_ptr<CEngine> engine = std::make_shared<CEngine>();
  C32BitColorBitmapGraphicsContext context{engine, 12, 8};

  const Bitmap& Pixels() { return *context.Bitmap(); }
  TPixel At(int x, int y) { return PixelAt(Pixels(), x, y); }
  void Fill(const TPixel& pixel) { FillPixels(Pixels(), pixel); }
  // Asserts that every pixel but those of `except` is `pixel`.
  void ExpectAllOutside(const Rect& except, const TPixel& pixel, const char* name) {
    for (int y = 0; y < 8; y++) {
      for (int x = 0; x < 12; x++) {
        if (!except.Contains(Point(x, y))) {
          ASSERT_EQ(At(x, y), pixel) << name << " at " << x << "," << y;
        }
      }
    }
  }
};

TEST_F(ColorContextTest, NewContextOwnsAZeroedBitmapOfAtLeastOnePixel) {
  const Bitmap& bitmap = Pixels();
  EXPECT_EQ(bitmap.Type(), BitmapType::KColor32Bit);
  EXPECT_EQ(bitmap.Width(), 12u);
  EXPECT_EQ(bitmap.Height(), 8u);
  EXPECT_EQ(bitmap.RowBytes(), 48);
  EXPECT_EQ(context.Bounds(), Rect(0, 0, 12, 8));
  EXPECT_EQ(context.LabelHandler(), nullptr);
  ExpectAllOutside(Rect(), KEmptyPixel, "new");

  C32BitColorBitmapGraphicsContext tiny(engine, 0, -5);
  EXPECT_EQ(tiny.Bitmap()->Width(), 1u);
  EXPECT_EQ(tiny.Bitmap()->Height(), 1u);
  EXPECT_EQ(tiny.Bounds(), Rect(0, 0, 1, 1));
}

TEST_F(ColorContextTest, ClearZeroesEveryByte) {
  Fill(TPixel{9, 8, 7, 6});
  context.Clear();
  std::vector<uint8_t> bytes(Pixels().Data(), Pixels().Data() + Pixels().ByteCount());
  EXPECT_EQ(bytes, std::vector<uint8_t>(bytes.size(), 0));
}

// DrawRect over one pixel set beforehand, for every kind of paint and
// destination the blending rule distinguishes.
TEST_F(ColorContextTest, RectanglesFollowTheBlendingRule) {
  struct Case {
    const char* name;
    Paint paint;
    TPixel before;
    TPixel after;
  } cases[] = {
      {"half red over white", Paint(KHalfRed), KWhitePixel, {255, 127, 127, 255}},
      {"opaque red over anything", Paint(KOpaqueRed), {100, 20, 30, 40}, {255, 0, 0, 255}},
      {"half red over empty", Paint(KHalfRed), KEmptyPixel, {128, 0, 0, 128}},
      {"empty pixel is replaced whole", Paint(KHalfRed), {0, 9, 9, 7}, {128, 0, 0, 128}},
      {"alpha 0 wipes a reservation", Paint(0x000000FF), {0, 0, 0, 3}, KEmptyPixel},
      {"alpha 0 leaves a drawn pixel", Paint(0x000000FF), {100, 20, 30, 40}, {100, 20, 30, 40}},
      {"translucent over translucent", Paint(0x40FF0000), {128, 0, 0, 128}, {160, 64, 0, 96}},
      {"server even column over white",
       Paint(0xFF000000, std::make_shared<TStripeServer>()),
       KWhitePixel,
       {255, 127, 127, 255}},
      {"server at paint alpha 128",
       Paint(0x80000000, std::make_shared<TStripeServer>()),
       KWhitePixel,
       {255, 191, 191, 255}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fill(KEmptyPixel);
    SetPixel(Pixels(), 4, 2, c.before);
    context.SetPaint(c.paint);
    ASSERT_EQ(context.DrawRect(Rect(4, 2, 5, 3)), KErrorNone);
    EXPECT_EQ(At(4, 2), c.after);
    ExpectAllOutside(Rect(4, 2, 5, 3), KEmptyPixel, c.name);
  }
}

TEST_F(ColorContextTest, RectanglesAreClippedAndFollowPaintChanges) {
  context.SetClip(Rect(2, 1, 6, 4));
  context.SetColor(KOpaqueRed);
  context.DrawRect(Rect(-100, -100, 100, 100));
  ExpectAllOutside(Rect(2, 1, 6, 4), KEmptyPixel, "outside the clip");
  EXPECT_EQ(At(2, 1), (TPixel{255, 0, 0, 255}));
  EXPECT_EQ(At(5, 3), (TPixel{255, 0, 0, 255}));

  // A new colour and then a new alpha reach the next drawing.
  context.SetColor(KOpaqueBlue);
  context.DrawRect(Rect(2, 1, 3, 2));
  EXPECT_EQ(At(2, 1), (TPixel{255, 255, 0, 0}));
  context.SetAlpha(0);
  context.DrawRect(Rect(3, 1, 4, 2));
  EXPECT_EQ(At(3, 1), (TPixel{255, 0, 0, 255}));
  EXPECT_EQ(context.ChangeFlags(), 0u);

  // A rectangle wholly outside the clip draws nothing and succeeds.
  EXPECT_EQ(context.DrawRect(Rect(8, 5, 10, 7)), KErrorNone);
  ExpectAllOutside(Rect(2, 1, 6, 4), KEmptyPixel, "outside the clip");
}

TEST_F(ColorContextTest, PaintServerColoursArePerPixel) {
  Fill(KWhitePixel);
  context.SetPaintServer(std::make_shared<TStripeServer>());
  context.DrawRect(Rect(0, 0, 4, 1));
  EXPECT_EQ(At(0, 0), (TPixel{255, 127, 127, 255}));
  EXPECT_EQ(At(1, 0), (TPixel{255, 0, 255, 0}));
  EXPECT_EQ(At(2, 0), (TPixel{255, 127, 127, 255}));
  context.SetAlpha(128);
  context.DrawRect(Rect(0, 1, 2, 2));
  EXPECT_EQ(At(0, 1), (TPixel{255, 191, 191, 255}));
  EXPECT_EQ(At(1, 1), (TPixel{255, 127, 255, 127}));
}

// Shapes at whole pixels fill exactly; a half-pixel edge gets coverage 128,
// which each kind of raster turns into its own source.
TEST_F(ColorContextTest, ShapesBlendTheirCoverage) {
  struct Case {
    const char* name;
    Paint paint;
    TPixel background;
    TPixel inside;
    TPixel edge;  // the half-covered column
  } cases[] = {
      {"opaque colour over empty", Paint(KOpaqueRed), KEmptyPixel, {255, 0, 0, 255}, {128, 0, 0, 128}},
      {"opaque colour over white", Paint(KOpaqueRed), KWhitePixel, {255, 0, 0, 255}, {255, 127, 127, 255}},
      {"translucent colour over white", Paint(KHalfRed), KWhitePixel, {255, 127, 127, 255}, {255, 191, 191, 255}},
      {"paint server over empty",
       Paint(0xFF000000, std::make_shared<TStripeServer>()),
       KEmptyPixel,
       {128, 0, 0, 128},
       {64, 0, 0, 64}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fill(c.background);
    context.SetPaint(c.paint);
    // Columns 2..5 fully, column 6 half; rows 1..3.
    ASSERT_EQ(context.DrawShape(MakeRectangle(2 * 64, 64, 6 * 64 + 32, 4 * 64)), KErrorNone);
    EXPECT_EQ(At(2, 1), c.inside);
    EXPECT_EQ(At(4, 3), c.inside);
    EXPECT_EQ(At(6, 2), c.edge);
    ExpectAllOutside(Rect(2, 1, 7, 4), c.background, c.name);
  }
}

TEST_F(ColorContextTest, ShapesAreClippedAndNeedAnEngine) {
  context.SetClip(Rect(3, 0, 12, 8));
  context.SetColor(KOpaqueRed);
  context.DrawShape(MakeRectangle(0, 0, 5 * 64, 2 * 64));
  ExpectAllOutside(Rect(3, 0, 5, 2), KEmptyPixel, "clipped shape");
  EXPECT_EQ(At(3, 0), (TPixel{255, 0, 0, 255}));

  C32BitColorBitmapGraphicsContext noEngine(nullptr, 4, 4);
  try {
    noEngine.DrawShape(MakeRectangle(0, 0, 64, 64));
    FAIL() << "no exception";
  } catch (Result r) {
    EXPECT_EQ(r, KErrorInvalidArgument);
  }
}

TEST_F(ColorContextTest, BitmapsOfEveryFormat) {
  auto palette = std::make_shared<Palette>(Palette{0, KOpaqueRed, 0x80FF0000, 0x00FFFFFF});
  struct Case {
    const char* name;
    Bitmap bitmap;
    Color paint;
    TPixel background;
    std::vector<TPixel> row;  // the destination pixels 3, 4 and 5 of row 2
  } cases[] = {
      {"1-bit, leftmost pixel in bit 7",
       MakeBitmap(BitmapType::KMono1Bit, 3, 1, {0xA0}),
       KOpaqueBlue,
       KEmptyPixel,
       {{255, 255, 0, 0}, KEmptyPixel, {255, 255, 0, 0}}},
      {"1-bit translucent over white",
       MakeBitmap(BitmapType::KMono1Bit, 3, 1, {0x40}),
       KHalfRed,
       KWhitePixel,
       {KWhitePixel, {255, 127, 127, 255}, KWhitePixel}},
      {"8-bit coverage",
       MakeBitmap(BitmapType::KMono8Bit, 3, 1, {255, 128, 0}),
       KOpaqueRed,
       KWhitePixel,
       {{255, 0, 0, 255}, {255, 127, 127, 255}, KWhitePixel}},
      {"8-bit coverage, translucent paint",
       MakeBitmap(BitmapType::KMono8Bit, 3, 1, {255, 128, 0}),
       KHalfRed,
       KEmptyPixel,
       {{128, 0, 0, 128}, {64, 0, 0, 64}, KEmptyPixel}},
      {"8-bit coverage, paint alpha 0 draws nothing",
       MakeBitmap(BitmapType::KMono8Bit, 3, 1, {255, 128, 0}),
       0x000000FF,
       {0, 0, 0, 5},
       {{0, 0, 0, 5}, {0, 0, 0, 5}, {0, 0, 0, 5}}},
      {"24-bit opaque paint",
       MakeBitmap(BitmapType::KColor24Bit, 1, 1, {10, 20, 30}),
       KOpaqueRed,
       KWhitePixel,
       {{255, 10, 20, 30}, KWhitePixel, KWhitePixel}},
      {"24-bit at paint alpha 128",
       MakeBitmap(BitmapType::KColor24Bit, 1, 1, {10, 20, 30}),
       KHalfRed,
       KEmptyPixel,
       {{128, 5, 10, 15}, KEmptyPixel, KEmptyPixel}},
      {"24-bit at paint alpha 0",
       MakeBitmap(BitmapType::KColor24Bit, 1, 1, {10, 20, 30}),
       0x000000FF,
       KEmptyPixel,
       {KEmptyPixel, KEmptyPixel, KEmptyPixel}},
      {"32-bit premultiplied over white",
       MakeBitmap(BitmapType::KColor32Bit, 3, 1, {128, 10, 20, 64, 0, 50, 50, 50, 255, 1, 2, 3}),
       KOpaqueRed,
       KWhitePixel,
       {{255, 137, 147, 191}, KWhitePixel, {255, 1, 2, 3}}},
      {"32-bit at paint alpha 128",
       MakeBitmap(BitmapType::KColor32Bit, 1, 1, {128, 10, 20, 64}),
       KHalfRed,
       KEmptyPixel,
       {{64, 5, 10, 32}, KEmptyPixel, KEmptyPixel}},
      {"palette",
       MakeBitmap(BitmapType::KPalette8Bit, 3, 1, {1, 0, 2}, palette),
       0x00000000,
       KEmptyPixel,
       {{255, 0, 0, 255}, KEmptyPixel, {128, 128, 0, 0}}},
      {"palette entry of alpha 0",
       MakeBitmap(BitmapType::KPalette8Bit, 1, 1, {3}, palette),
       KOpaqueRed,
       {0, 0, 0, 5},
       {{0, 0, 0, 5}, {0, 0, 0, 5}, {0, 0, 0, 5}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fill(KEmptyPixel);
    for (int x = 3; x < 6; x++) SetPixel(Pixels(), x, 2, c.background);
    context.SetColor(c.paint);
    ASSERT_EQ(context.DrawBitmap(c.bitmap, Point(3, 2)), KErrorNone);
    for (int x = 3; x < 6; x++) EXPECT_EQ(At(x, 2), c.row[size_t(x - 3)]) << "column " << x;
    ExpectAllOutside(Rect(3, 2, 6, 3), KEmptyPixel, c.name);
  }
}

TEST_F(ColorContextTest, BitmapsAreClippedWherePlaced) {
  const Bitmap square = MakeBitmap(BitmapType::KMono8Bit, 3, 3, std::vector<uint8_t>(9, 255));
  context.SetColor(KOpaqueRed);
  struct Case {
    const char* name;
    Point at;
    Rect drawn;
  } cases[] = {
      {"over the top left corner", Point(-2, -1), Rect(0, 0, 1, 2)},
      {"over the bottom right corner", Point(10, 7), Rect(10, 7, 12, 8)},
      {"wholly outside", Point(12, 0), Rect()},
      {"far outside", Point(INT32_MAX - 1, INT32_MIN), Rect()},
  };
  for (const Case& c : cases) {
    Fill(KEmptyPixel);
    ASSERT_EQ(context.DrawBitmap(square, c.at), KErrorNone) << c.name;
    ExpectAllOutside(c.drawn, KEmptyPixel, c.name);
    for (int y = c.drawn.minY; y < c.drawn.maxY; y++)
      for (int x = c.drawn.minX; x < c.drawn.maxX; x++) EXPECT_EQ(At(x, y), (TPixel{255, 0, 0, 255})) << c.name;
  }
}

// A layer drawn and cleared in one pass gives the target and the layer that
// DrawBitmap followed by Clear give, or ReserveDrawnPixels when what was
// drawn stays taken: translucent and opaque pixels, label reservations
// (alpha 0, red set) in blocks that hold nothing else, a block of 8 whole
// pixels left empty, placements over the clip's edges, and a layer wider
// than a block of 8 whose last block is short.
TEST_F(ColorContextTest, LayersAreDrawnAndClearedAsDrawBitmapAndClear) {
  struct Case {
    const char* name;
    Point at;
    Rect clip;
    uint8_t alpha;
  } cases[] = {
      {"at the corner", Point(0, 0), Rect(0, 0, 12, 8), 255},
      {"over the top left corner", Point(-3, -2), Rect(0, 0, 12, 8), 255},
      {"over the bottom right corner, clipped", Point(2, 3), Rect(1, 1, 9, 6), 255},
      {"wholly outside", Point(20, 0), Rect(0, 0, 12, 8), 255},
      {"at half alpha", Point(1, 0), Rect(0, 0, 12, 8), 128},
  };
  auto make_layer = [&] {
    auto layer = std::make_unique<C32BitColorBitmapGraphicsContext>(engine, 11, 5);
    const Bitmap& pixels = *layer->Bitmap();
    SetPixel(pixels, 0, 0, TPixel{255, 10, 20, 30});
    SetPixel(pixels, 9, 1, TPixel{128, 40, 0, 64});
    SetPixel(pixels, 10, 1, TPixel{0, 0, 0, 7});   // a reservation in the short block
    SetPixel(pixels, 3, 2, TPixel{0, 0, 0, 200});  // a reservation alone in its block
    SetPixel(pixels, 7, 4, TPixel{64, 64, 0, 0});
    return layer;
  };
  for (const bool keepTaken : {false, true})
    for (const Case& c : cases) {
      SCOPED_TRACE(keepTaken ? "kept taken" : "cleared");
      C32BitColorBitmapGraphicsContext expected(engine, 12, 8);
      FillPixels(*expected.Bitmap(), TPixel{255, 0, 200, 0});
      FillPixels(Pixels(), TPixel{255, 0, 200, 0});
      SetPixel(*expected.Bitmap(), 5, 5, TPixel{0, 0, 0, 3});
      SetPixel(Pixels(), 5, 5, TPixel{0, 0, 0, 3});
      for (C32BitColorBitmapGraphicsContext* gc : {&expected, &context}) {
        gc->SetClip(c.clip);
        gc->SetColor(Color(static_cast<uint32_t>(c.alpha) << 24));
      }
      const auto expected_layer = make_layer();
      ASSERT_EQ(expected.DrawBitmap(*expected_layer->Bitmap(), c.at), KErrorNone) << c.name;
      if (keepTaken)
        expected_layer->ReserveDrawnPixels();
      else
        expected_layer->Clear();
      const auto layer = make_layer();
      ASSERT_EQ(context.DrawAndClearLayer(*layer, c.at, keepTaken), KErrorNone) << c.name;
      const Bitmap& got = Pixels();
      const Bitmap& want = *expected.Bitmap();
      EXPECT_EQ(std::vector<uint8_t>(got.Data(), got.Data() + got.ByteCount()),
                std::vector<uint8_t>(want.Data(), want.Data() + want.ByteCount()))
          << c.name;
      const Bitmap& cleared = *layer->Bitmap();
      const Bitmap& wantLayer = *expected_layer->Bitmap();
      EXPECT_EQ(std::vector<uint8_t>(cleared.Data(), cleared.Data() + cleared.ByteCount()),
                std::vector<uint8_t>(wantLayer.Data(), wantLayer.Data() + wantLayer.ByteCount()))
          << c.name;
    }
}

// What a label layer drew stays taken at every level once composited, and
// its reservations below the highest level are freed when placing starts
// anew: drawn pixels become reservations at 255, lower reservations go,
// empty pixels stay empty.
TEST_F(ColorContextTest, DrawnLabelsStayTakenAndLowReservationsAreFreed) {
  C32BitColorBitmapGraphicsContext layer(engine, 10, 3);
  const Bitmap& pixels = *layer.Bitmap();
  SetPixel(pixels, 0, 0, TPixel{255, 10, 20, 30});
  SetPixel(pixels, 9, 1, TPixel{40, 4, 5, 6});
  SetPixel(pixels, 3, 2, TPixel{0, 0, 0, 2});
  layer.ReserveDrawnPixels();
  for (const Point& p : {Point(0, 0), Point(9, 1)}) {
    EXPECT_EQ(layer.TestRectZ(Rect(p.x, p.y, p.x + 1, p.y + 1), false, 255), 1);
    EXPECT_EQ(layer.TestRectZ(Rect(p.x, p.y, p.x + 1, p.y + 1), false, 256), 0) << "no longer drawn";
  }
  EXPECT_EQ(layer.TestRectZ(Rect(3, 2, 4, 3), false, 2), 1);
  EXPECT_EQ(layer.TestRectZ(Rect(5, 0, 6, 1), false, 1), 0);
  layer.ClearReservations();
  EXPECT_EQ(layer.TestRectZ(Rect(0, 0, 1, 1), false, 255), 1);
  EXPECT_EQ(layer.TestRectZ(Rect(9, 1, 10, 2), false, 255), 1);
  EXPECT_EQ(layer.TestRectZ(Rect(3, 2, 4, 3), false, 1), 0) << "the low reservation is freed";
}

// A cleared layer passes over the scans of reservations and drawn pixels
// until something may have written it: each way of writing after the
// clear leaves a low reservation that ClearReservations must free, or a
// drawn pixel that ReserveDrawnPixels must turn into a reservation.
TEST_F(ColorContextTest, ClearedLayersAreScannedAgainAfterEveryWayOfWriting) {
  struct Case {
    const char* name;
    bool drawn;  // a drawn pixel (else a reservation at level 3) at (1, 1)
    void (*write)(C32BitColorBitmapGraphicsContext& layer);
  } cases[] = {
      {"reserved rectangle", false, [](auto& layer) { layer.DrawRectZ(Rect(1, 1, 2, 2), 3); }},
      {"reserved shape", false, [](auto& layer) { layer.DrawShapeZ(MakeRectangle(64, 64, 128, 128), 3); }},
      {"through the bitmap handed out", false,
       [](auto& layer) {
         SetPixel(*layer.Bitmap(), 1, 1, TPixel{0, 0, 0, 3});
       }},
      {"while swapped out", false,
       [](auto& layer) {
         auto own = layer.SwapBitmap(std::make_unique<Bitmap>(BitmapType::KColor32Bit, 1, 1));
         SetPixel(*own, 1, 1, TPixel{0, 0, 0, 3});
         layer.SwapBitmap(std::move(own));
       }},
      {"drawn rectangle", true,
       [](auto& layer) {
         layer.SetColor(KOpaqueRed);
         layer.DrawRect(Rect(1, 1, 2, 2));
       }},
      {"drawn shape", true,
       [](auto& layer) {
         layer.SetColor(KOpaqueRed);
         layer.DrawShape(MakeRectangle(64, 64, 128, 128));
       }},
      {"drawn bitmap", true,
       [](auto& layer) {
         Bitmap glyph(BitmapType::KMono8Bit, 1, 1);
         glyph.Data()[0] = 255;
         layer.SetColor(KOpaqueRed);
         layer.DrawBitmap(glyph, Point(1, 1));
       }},
  };
  for (const Case& c : cases) {
    C32BitColorBitmapGraphicsContext layer(engine, 4, 3);
    layer.Clear();
    layer.ClearReservations();
    layer.ReserveDrawnPixels();
    c.write(layer);
    // The write shows (a test reads the layer, so the scans below follow a
    // fresh clear and the write alone).
    EXPECT_EQ(layer.TestRectZ(Rect(1, 1, 2, 2), false, c.drawn ? 256 : 3), 1) << c.name;
    layer.Clear();
    c.write(layer);
    if (c.drawn) {
      layer.ReserveDrawnPixels();
      EXPECT_EQ(layer.TestRectZ(Rect(1, 1, 2, 2), false, 256), 0) << c.name << ": retired";
      EXPECT_EQ(layer.TestRectZ(Rect(1, 1, 2, 2), false, 255), 1) << c.name << ": taken";
    } else {
      layer.ClearReservations();
      EXPECT_EQ(layer.TestRectZ(Rect(1, 1, 2, 2), false, 1), 0) << c.name << ": freed";
    }
  }
}

// A new context's bitmap is known to be clear, so its first clear writes
// nothing; whatever way it is written first, a clear then zeroes it.
TEST_F(ColorContextTest, NewContextsAreClearUntilWritten) {
  struct Case {
    const char* name;
    void (*write)(C32BitColorBitmapGraphicsContext& layer);
  } cases[] = {
      {"nothing", [](auto&) {}},
      {"reserved rectangle", [](auto& layer) { layer.DrawRectZ(Rect(1, 1, 2, 2), 3); }},
      {"drawn rectangle",
       [](auto& layer) {
         layer.SetColor(KOpaqueRed);
         layer.DrawRect(Rect(0, 0, 4, 3));
       }},
      {"through the bitmap handed out",
       [](auto& layer) {
         SetPixel(*layer.Bitmap(), 2, 1, TPixel{1, 2, 3, 4});
       }},
      {"a written bitmap swapped in",
       [](auto& layer) {
         auto written = std::make_unique<Bitmap>(BitmapType::KColor32Bit, 4, 3);
         SetPixel(*written, 3, 2, TPixel{1, 2, 3, 4});
         layer.SwapBitmap(std::move(written));
       }},
  };
  for (const Case& c : cases) {
    for (const bool keepHeldRows : {false, true}) {
      C32BitColorBitmapGraphicsContext layer(engine, 4, 3);
      layer.KeepHeldRows(keepHeldRows);
      c.write(layer);
      layer.Clear();
      const Bitmap& bitmap = *layer.Bitmap();
      const std::vector<uint8_t> bytes(bitmap.Data(), bitmap.Data() + bitmap.ByteCount());
      EXPECT_EQ(bytes, std::vector<uint8_t>(bytes.size(), 0)) << c.name << (keepHeldRows ? ", held rows kept" : "");
    }
  }
}

// A layer that notes the columns each row holds gives the same bytes and
// glyph tests as one that reads everything, however it was written: each
// way of writing lands where the rows noted so far do not reach (another
// row, and columns past a row's narrower reservation), then the scans
// free, composite, retire and clear the two layers alike. A drawer that
// wrote beyond what it noted would leave pixels unscanned here: a
// reservation not freed, a label not composited, a pixel left after the
// clear, a glyph placed over a label.
TEST_F(ColorContextTest, LayersNotingTheirHeldRowsScanAsThoseThatDoNot) {
  struct Case {
    const char* name;
    void (*write)(C32BitColorBitmapGraphicsContext& layer);
  } cases[] = {
      {"reserved rectangle", [](auto& layer) { layer.DrawRectZ(Rect(30, 1, 37, 3), 3); }},
      {"reserved shape", [](auto& layer) { layer.DrawShapeZ(MakeRectangle(20 * 64, 96, 37 * 64 + 32, 4 * 64), 2); }},
      {"drawn rectangle",
       [](auto& layer) {
         layer.SetColor(KOpaqueRed);
         layer.DrawRect(Rect(25, 4, 38, 6));
       }},
      {"translucent shape over the clip's edge",
       [](auto& layer) {
         layer.SetClip(Rect(0, 0, 36, 5));
         layer.SetColor(KHalfRed);
         layer.DrawShape(MakeRectangle(33 * 64 + 20, 64 + 10, 45 * 64, 7 * 64));
       }},
      {"shape in a paint server",
       [](auto& layer) {
         layer.SetPaintServer(std::make_shared<TStripeServer>());
         layer.DrawShape(MakeRectangle(26 * 64, 3 * 64 + 5, 31 * 64 + 40, 5 * 64));
       }},
      {"glyph with its glow",
       [](auto& layer) {
         Bitmap glyph(BitmapType::KMono8Bit, 3, 2);
         std::memset(glyph.Data(), 200, glyph.ByteCount());
         layer.SetColor(KOpaqueBlue);
         layer.SetGlow(Color(0xFFFFFFFF), 2, PointFP(1, 0));
         layer.DrawBitmap(glyph, Point(33, 3));
       }},
      {"32-bit bitmap",
       [](auto& layer) {
         const Bitmap icon = MakeBitmap(BitmapType::KColor32Bit, 2, 2,
                                        {0, 0, 0, 0, 255, 10, 20, 30,  //
                                         128, 0, 64, 0, 0, 0, 0, 0});
         layer.SetColor(KOpaqueRed);
         layer.DrawBitmap(icon, Point(36, 4));
       }},
      {"1-bit bitmap",
       [](auto& layer) {
         const Bitmap mask = MakeBitmap(BitmapType::KMono1Bit, 9, 1, {0xA5, 0x80});
         layer.SetColor(KOpaqueRed);
         layer.DrawBitmap(mask, Point(29, 0));
       }},
      {"through the bitmap handed out",
       [](auto& layer) {
         SetPixel(*layer.Bitmap(), 34, 5, TPixel{0, 0, 0, 3});
       }},
      {"while swapped out",
       [](auto& layer) {
         auto own = layer.SwapBitmap(std::make_unique<Bitmap>(BitmapType::KColor32Bit, 1, 1));
         SetPixel(*own, 35, 2, TPixel{255, 1, 2, 3});
         layer.SwapBitmap(std::move(own));
       }},
  };
  // Read without handing the bitmap out, which would end the notes.
  auto bytes = [](C32BitColorBitmapGraphicsContext& gc) {
    const Bitmap& b = *gc.GraphicsContext::Bitmap();
    return std::vector<uint8_t>(b.Data(), b.Data() + b.ByteCount());
  };
  for (const Case& c : cases) {
    C32BitColorBitmapGraphicsContext noting(engine, 40, 7), plain(engine, 40, 7);
    noting.KeepHeldRows(true);
    C32BitColorBitmapGraphicsContext targetNoting(engine, 40, 7), targetPlain(engine, 40, 7);
    for (auto* target : {&targetNoting, &targetPlain}) {
      FillPixels(*target->Bitmap(), TPixel{255, 0, 200, 0});
      target->SetColor(KOpaqueBlue);
    }
    // A glyph's test at every place over the layer, where the noting
    // layer reads only its held columns.
    Bitmap glyph(BitmapType::KMono8Bit, 3, 2);
    std::memset(glyph.Data(), 255, glyph.ByteCount());
    auto glyph_tests = [&](C32BitColorBitmapGraphicsContext& layer) {
      std::vector<int> results;
      for (int y = -1; y < 7; y++)
        for (int x = -2; x < 40; x++) results.push_back(layer.TestBitmap(glyph, Point(x, y), true));
      return results;
    };
    // The same steps on both; after each the layers (and targets) agree.
    auto step = [&](const char* what, auto&& f) {
      f(noting, targetNoting);
      f(plain, targetPlain);
      ASSERT_EQ(bytes(noting), bytes(plain)) << c.name << ", " << what;
      ASSERT_EQ(bytes(targetNoting), bytes(targetPlain)) << c.name << ", " << what;
      ASSERT_EQ(glyph_tests(noting), glyph_tests(plain)) << c.name << ", " << what;
    };
    auto write = [&](auto& layer, auto&) {
      layer.SetClip(Rect(0, 0, 40, 7));
      layer.SetGlow(Color(0), 0, PointFP(0, 0));
      c.write(layer);
    };
    // Noted rows that are narrower than the writes, and a drawn pixel on
    // the first row.
    auto seed = [](auto& layer, auto&) {
      layer.Clear();
      layer.DrawRectZ(Rect(2, 2, 5, 5), 2);
      layer.SetColor(KOpaqueRed);
      layer.DrawRect(Rect(9, 0, 10, 1));
    };
    for (int round = 0; round < 2; round++) {
      step("seeded", seed);
      step("written", write);
      step("low reservations freed", [](auto& layer, auto&) { layer.ClearReservations(); });
      step("composited, kept taken",
           [](auto& layer, auto& target) { target.DrawAndClearLayer(layer, Point(0, 0), true); });
      step("written again", write);
      step("drawn pixels retired", [](auto& layer, auto&) { layer.ReserveDrawnPixels(); });
      step("written once more", write);
      step("composited and cleared",
           [](auto& layer, auto& target) { target.DrawAndClearLayer(layer, Point(-1, 1), false); });
      step("written after the clear", write);
      step("cleared", [](auto& layer, auto&) { layer.Clear(); });
      ASSERT_EQ(bytes(noting), std::vector<uint8_t>(40 * 7 * 4, 0)) << c.name;
    }
  }
}

TEST_F(ColorContextTest, UnsupportedAndCorruptBitmapsThrow) {
  for (uint32_t type : {BitmapType::KMono16Bit, BitmapType::KColor16Bit}) {
    Bitmap bitmap(type, 2, 2);
    try {
      context.DrawBitmap(bitmap, Point(0, 0));
      ADD_FAILURE() << "type " << type << " drew";
    } catch (Result r) {
      EXPECT_EQ(r, KErrorUnimplemented) << "type " << type;
    }
  }
  // An index equal to the palette size is corrupt; the pixels before it
  // stay drawn.
  auto palette = std::make_shared<Palette>(Palette{0, KOpaqueRed});
  const Bitmap bad = MakeBitmap(BitmapType::KPalette8Bit, 3, 1, {1, 2, 1}, palette);
  try {
    context.DrawBitmap(bad, Point(0, 0));
    FAIL() << "no exception";
  } catch (Result r) {
    EXPECT_EQ(r, KErrorCorrupt);
  }
  EXPECT_EQ(At(0, 0), (TPixel{255, 0, 0, 255}));
  EXPECT_EQ(At(2, 0), KEmptyPixel);
  // All index 0 changes nothing.
  Fill(KWhitePixel);
  context.DrawBitmap(MakeBitmap(BitmapType::KPalette8Bit, 2, 1, {0, 0}, palette), Point(0, 0));
  ExpectAllOutside(Rect(), KWhitePixel, "index 0");
}

TEST_F(ColorContextTest, MonochromeBitmapsTintThePaintColour) {
  struct Case {
    const char* name;
    std::vector<uint8_t> source;  // one 32-bit pixel
    Color paint;
    TPixel after;  // over an empty pixel
  } cases[] = {
      {"white stays white", {255, 255, 255, 255}, KOpaqueRed, {255, 255, 255, 255}},
      {"black gives the paint colour", {255, 0, 0, 0}, KOpaqueRed, {255, 0, 0, 255}},
      {"half-transparent grey", {128, 64, 64, 64}, KOpaqueRed, {128, 64, 64, 128}},
      {"paint alpha scales the alpha", {255, 0, 0, 0}, KHalfRed, {128, 0, 0, 128}},
      {"transparent source", {0, 50, 50, 50}, KOpaqueRed, KEmptyPixel},
  };
  for (const Case& c : cases) {
    Fill(KEmptyPixel);
    context.SetColor(c.paint);
    context.DrawBitmapMonochrome(MakeBitmap(BitmapType::KColor32Bit, 1, 1, c.source), Point(1, 1));
    EXPECT_EQ(At(1, 1), c.after) << c.name;
  }

  // Any other bitmap is drawn as DrawBitmap draws it.
  const Bitmap coverage = MakeBitmap(BitmapType::KMono8Bit, 3, 1, {255, 128, 7});
  C32BitColorBitmapGraphicsContext other(engine, 12, 8);
  context.Clear();
  context.SetColor(KHalfRed);
  other.SetColor(KHalfRed);
  context.DrawBitmapMonochrome(coverage, Point(2, 2));
  other.DrawBitmap(coverage, Point(2, 2));
  EXPECT_EQ(0, std::memcmp(context.Bitmap()->Data(), other.Bitmap()->Data(), context.Bitmap()->ByteCount()));
}

}  // namespace
