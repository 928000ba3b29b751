// The 8-bit mono context: grey levels and coverages, value writes and the
// threshold tests.
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "framework/veldspire_engine.h"
#include "geometry/veldspire_contour.h"
#include "graphics/veldspire_8_bit_mono_graphics.h"
#include "graphics/veldspire_aa_render.h"
#include "graphics/veldspire_paint.h"
#include "graphics/veldspire_texture.h"
#include "support/veldspire_bitmap_fixtures.h"
#include "support/veldspire_geometry_fixtures.h"
#include "support/veldspire_test_raster.h"

using namespace VeldspireCore;
using namespace VeldspireTest;

namespace {

// Premultiplied colours by column: white at alpha 128 on even columns,
// opaque red on odd ones.
class TMonoStripeServer final : public PaintServer {
 public:
  // The row is ignored, so an expected grey depends on the column alone: even columns have alpha
  // 128, odd ones are opaque.
  VeldspireCore::Color Color(int x, int /*y*/) const override { return (x & 1) ? 0xFF0000FF : 0x80808080; }
  const Bitmap* Texture() const override { return nullptr; }
  // The colour has no effect; the result is a new server with the same stripes.
  std::shared_ptr<PaintServer> Blended(VeldspireCore::Color /*color*/) const override {
    return std::make_shared<TMonoStripeServer>();
  }
};

// A quadrilateral with edges at every angle, in 64ths of a pixel.
Contour Quadrilateral() {
  // The points span about 1.1 to 9.4 pixels across and 0.6 to 9.2 down, so the shape fits a 12 x
  // 10 bitmap and no edge is lost to clipping.
  return MakeContour({OutlinePoint(Point(70, 40)), OutlinePoint(Point(600, 150)), OutlinePoint(Point(300, 590)),
                      OutlinePoint(Point(100, 400))},
                     true);
}

class MonoContextTest : public ::testing::Test {
 protected:
  std::shared_ptr<CEngine> engine = std::make_shared<CEngine>();
  C8BitMonoBitmapGraphicsContext context{engine, 12, 10};

  // There is no range check: x must be 0 to 11 and y 0 to 9.
  int At(int x, int y) { return context.Bitmap()->Row(uint32_t(y))[x]; }
  // The result is a copy, so it can be compared after the context has been drawn on again.
  std::vector<uint8_t> Bytes() {
    const Bitmap& b = *context.Bitmap();
    return std::vector<uint8_t>(b.Data(), b.Data() + b.ByteCount());
  }
  // This writes the bytes directly, so neither the paint nor the clip affects it.
  void FillAll(uint8_t value) { std::fill_n(context.Bitmap()->Data(), context.Bitmap()->ByteCount(), value); }
};

TEST_F(MonoContextTest, NewContextIsAZeroedBitmapOfAtLeastOnePixel) {
  const Bitmap& b = *context.Bitmap();
  EXPECT_EQ(b.Type(), BitmapType::KMono8Bit);
  EXPECT_EQ(b.Width(), 12u);
  EXPECT_EQ(b.Height(), 10u);
  // Rows have no padding, which is why the whole bitmap can be compared as 12 * 10 = 120 bytes.
  EXPECT_EQ(b.RowBytes(), 12);
  EXPECT_EQ(Bytes(), std::vector<uint8_t>(120, 0));
  // A negative or zero extent is raised to 1 in each direction.
  C8BitMonoBitmapGraphicsContext tiny(engine, -2, 0);
  EXPECT_EQ(tiny.Bitmap()->Width(), 1u);
  EXPECT_EQ(tiny.Bitmap()->Height(), 1u);
  // The bitmap starts out zeroed, so it is filled first; otherwise a Clear that did nothing would
  // pass.
  FillAll(7);
  context.Clear();
  EXPECT_EQ(Bytes(), std::vector<uint8_t>(120, 0));
}

TEST_F(MonoContextTest, GreyLevelsAndOpacities) {
  // Red is in the lowest byte of a colour. The three pure greys 76, 149 and 28 add up to 253 while
  // white gives 255, so the weighted sum is rounded once and not channel by channel.
  EXPECT_EQ(Luminance(0xFF0000FF), 76);
  EXPECT_EQ(Luminance(0xFF00FF00), 149);
  EXPECT_EQ(Luminance(0xFFFF0000), 28);
  EXPECT_EQ(Luminance(0xFFFFFFFF), 255);
  struct Case {
    const char* name;
    Paint paint;
    uint8_t before;
    int even, odd;  // the pixels of columns 2 and 3 after DrawRect
  } cases[] = {
      {"white", Paint(0xFFFFFFFF), 0, 255, 255},
      {"white at alpha 128", Paint(0x80FFFFFF), 0, 128, 128},
      {"red", Paint(0xFF0000FF), 200, 76, 76},
      {"black at alpha 128 over white", Paint(0x80000000), 255, 128, 128},
      {"paint server", Paint(0xFF000000, std::make_shared<TMonoStripeServer>()), 0, 64, 76},
  };
  // Opaque red replaces 200 by its grey 76, while white at alpha 128 over 0 gives 128. For the
  // paint server, column 2 combines grey 128 with opacity 128, and 128 * 128 / 255 is about 64;
  // column 3 is opaque red, 76.
  for (const Case& c : cases) {
    FillAll(c.before);
    context.SetPaint(c.paint);
    ASSERT_EQ(context.DrawRect(Rect(2, 1, 4, 2)), KErrorNone);
    EXPECT_EQ(At(2, 1), c.even) << c.name;
    EXPECT_EQ(At(3, 1), c.odd) << c.name;
    // Column 4 and row 0 touch the rectangle from outside and must keep the earlier value.
    EXPECT_EQ(At(4, 1), c.before) << c.name;
    EXPECT_EQ(At(2, 0), c.before) << c.name;
  }
  // The first 5 x 5 pixels of a clean context.
  context.Clear();
  // The last case left a paint server set. The uniform 255 expected below holds only if setting a
  // colour takes its place.
  context.SetColor(0xFFFFFFFF);
  context.DrawRect(Rect(0, 0, 5, 5));
  for (int y = 0; y < 10; y++)
    for (int x = 0; x < 12; x++) EXPECT_EQ(At(x, y), x < 5 && y < 5 ? 255 : 0) << x << "," << y;
}

// With an opaque white paint a filled polygon's pixels are its coverage.
TEST_F(MonoContextTest, ShapesGiveTheirCoverage) {
  context.SetColor(0xFFFFFFFF);
  const Contour shape = Quadrilateral();
  ASSERT_EQ(context.DrawShape(shape), KErrorNone);
  // The same shape is rendered a second time into a separate coverage store with the bitmap's
  // extent, so both can be compared position by position.
  TCoverageRaster coverage(Rect(0, 0, 12, 10));
  // The renderer works in memory supplied by the caller, so this buffer has to outlive it.
  std::vector<uint8_t> cells(65536);
  TAntiAliasRender render(cells.data(), int(cells.size()));
  render.Render(shape, coverage);
  int inside = 0, partial = 0;
  for (int y = 0; y < 10; y++) {
    for (int x = 0; x < 12; x++) {
      ASSERT_EQ(At(x, y), coverage.At(x, y)) << x << "," << y;
      inside += At(x, y) == 255;
      partial += At(x, y) > 0 && At(x, y) < 255;
    }
  }
  // Two empty results would also be equal. These counts make sure that the shape really produced
  // both full and partly covered pixels.
  EXPECT_GT(inside, 10);
  EXPECT_GT(partial, 10);

  // The colour -1 used for central paths fills the same way.
  C8BitMonoBitmapGraphicsContext other(engine, 12, 10);
  other.SetColor(Color(0xFFFFFFFF));
  other.DrawShape(shape);
  EXPECT_EQ(std::vector<uint8_t>(other.Bitmap()->Data(), other.Bitmap()->Data() + 120), Bytes());
}

TEST_F(MonoContextTest, ShapesBlendTowardsTheGreyLevel) {
  struct Case {
    const char* name;
    Paint paint;
    uint8_t before;
    int inside, edge;
  } cases[] = {
      {"white at alpha 128", Paint(0x80FFFFFF), 0, 128, 64},
      {"black over white", Paint(0xFF000000), 255, 0, 128},
      {"paint server", Paint(0xFF000000, std::make_shared<TMonoStripeServer>()), 0, 64, 32},
  };
  // Column 6 is covered from 6 * 64 to 6 * 64 + 32, half a pixel, and so moves half as far: 64
  // instead of 128 for the translucent white, 32 instead of 64 for the server. Rows 1 and 2 are
  // covered, so (7, 2) and (2, 3) lie just outside.
  for (const Case& c : cases) {
    FillAll(c.before);
    context.SetPaint(c.paint);
    // Columns 2..5 fully, column 6 by half.
    context.DrawShape(MakeRectangle(2 * 64, 64, 6 * 64 + 32, 3 * 64));
    EXPECT_EQ(At(2, 1), c.inside) << c.name;
    EXPECT_EQ(At(6, 2), c.edge) << c.name;
    EXPECT_EQ(At(7, 2), c.before) << c.name;
    EXPECT_EQ(At(2, 3), c.before) << c.name;
  }
}

TEST_F(MonoContextTest, StaticShapesFillAnyMonoBitmapOpaquely) {
  Bitmap bitmap(BitmapType::KMono8Bit, 12, 10);
  // The colour has alpha 128, yet the result must equal the context's drawing in opaque white: the
  // static form ignores the alpha.
  ASSERT_EQ(C8BitMonoBitmapGraphicsContext::DrawShape(bitmap, Quadrilateral(), 0x80FFFFFF), KErrorNone);
  context.SetColor(0xFFFFFFFF);
  context.DrawShape(Quadrilateral());
  EXPECT_EQ(std::vector<uint8_t>(bitmap.Data(), bitmap.Data() + 120), Bytes());
  // A shape beyond the bitmap is clipped to it.
  Bitmap small(BitmapType::KMono8Bit, 3, 2);
  // The square runs from -10 to 10 pixels and covers all six pixels of the bitmap, each of which
  // becomes the grey of red, 76.
  C8BitMonoBitmapGraphicsContext::DrawShape(small, MakeRectangle(-640, -640, 640, 640), 0xFF0000FF);
  EXPECT_EQ(std::vector<uint8_t>(small.Data(), small.Data() + 6), std::vector<uint8_t>(6, 76));

  Bitmap colour(BitmapType::KColor32Bit, 4, 4);
  try {
    // The static form accepts the target bitmap from the caller, so it has to refuse a format that
    // is not 8-bit mono.
    C8BitMonoBitmapGraphicsContext::DrawShape(colour, Quadrilateral(), 0xFFFFFFFF);
    FAIL() << "no exception";
  } catch (Result r) {
    EXPECT_EQ(r, KErrorInvalidArgument);
  }
}

TEST_F(MonoContextTest, Bitmaps) {
  struct Case {
    const char* name;
    Bitmap source;
    Point at;
    Paint paint;
    uint8_t before;
    // In the 1-bit case 0xA0 is 1010 from the left, giving 255, 0, 255, 0. Under the server,
    // coverage 128 falls on the even column 4 and halves its 64 to 32.
    std::vector<int> row;  // pixels 2..5 of row 0 afterwards
  } cases[] = {
      {"1-bit set bits",
       MakeBitmap(BitmapType::KMono1Bit, 4, 1, {0xA0}),
       Point(2, 0),
       Paint(0xFFFFFFFF),
       0,
       {255, 0, 255, 0}},
      {"1-bit at half opacity",
       MakeBitmap(BitmapType::KMono1Bit, 2, 1, {0x80}),
       Point(2, 0),
       Paint(0x80FFFFFF),
       0,
       {128, 0, 0, 0}},
      {"8-bit coverage",
       MakeBitmap(BitmapType::KMono8Bit, 4, 1, {255, 128, 0, 1}),
       Point(2, 0),
       Paint(0xFFFFFFFF),
       0,
       {255, 128, 0, 1}},
      {"8-bit at half opacity",
       MakeBitmap(BitmapType::KMono8Bit, 4, 1, {255, 128, 0, 64}),
       Point(2, 0),
       Paint(0x80FFFFFF),
       0,
       {128, 64, 0, 32}},
      {"8-bit with a paint server",
       MakeBitmap(BitmapType::KMono8Bit, 4, 1, {255, 255, 128, 0}),
       Point(2, 0),
       Paint(0xFF000000, std::make_shared<TMonoStripeServer>()),
       0,
       {64, 76, 32, 0}},
  };
  for (const Case& c : cases) {
    FillAll(c.before);
    context.SetPaint(c.paint);
    ASSERT_EQ(context.DrawBitmap(c.source, c.at), KErrorNone) << c.name;
    for (int x = 2; x < 6; x++) EXPECT_EQ(At(x, 0), c.row[size_t(x - 2)]) << c.name << " column " << x;
    // The pixels to the left of the source and below it must stay as they were.
    EXPECT_EQ(At(1, 0), c.before) << c.name;
    EXPECT_EQ(At(2, 1), c.before) << c.name;
  }
  // A first byte of 0xFF at (3, 0) paints columns 3 to 10.
  context.Clear();
  context.SetColor(0xFFFFFFFF);
  // The source starts away from a byte boundary and would run to column 14, beyond the bitmap's
  // last column 11, so it also checks the shift and the cut at the right edge.
  context.DrawBitmap(MakeBitmap(BitmapType::KMono1Bit, 12, 1, {0xFF, 0x00}), Point(3, 0));
  for (int x = 0; x < 12; x++) EXPECT_EQ(At(x, 0), x >= 3 && x <= 10 ? 255 : 0) << "column " << x;

  // These formats cannot be drawn here, although the 32-bit one is accepted by TestBitmap below.
  for (uint32_t type : {BitmapType::KColor32Bit, BitmapType::KPalette8Bit, BitmapType::KColor24Bit}) {
    Bitmap other(type, 1, 1);
    EXPECT_THROW(context.DrawBitmap(other, Point(0, 0)), Result) << "type " << type;
    EXPECT_THROW(context.DrawBitmapZ(other, Point(0, 0), 1), Result) << "type " << type;
  }
  // The bounds are not empty and the texture says so too, so the exception cannot be put down to
  // there being nothing to draw.
  class TNoTexture final : public Texture {
   public:
    const BitmapView* Bitmap() const override { return nullptr; }
    Rect Bounds() const override { return Rect(0, 0, 1, 1); }
    bool IsEmpty() const override { return false; }
  };
  try {
    context.DrawTexture(TNoTexture(), PointFP(), AffineTransform());
    ADD_FAILURE() << "a texture was drawn";
  } catch (Result r) {
    EXPECT_EQ(r, KErrorUnimplemented);
  }
}

TEST_F(MonoContextTest, ValueWritesAndTests) {
  // Writes replace, keeping the low 8 bits of the value.
  context.SetColor(0xFFFFFFFF);
  context.DrawRect(Rect(0, 0, 12, 1));
  // The source bytes act only as a mask: 9 and 200 both write 0x105 & 0xFF = 5, and the 0 leaves
  // the 255 at column 5. The write also lowers 255 to 5, unlike a reservation in the 32-bit
  // context.
  context.DrawBitmapZ(MakeBitmap(BitmapType::KMono8Bit, 3, 1, {9, 0, 200}), Point(4, 0), 0x105);
  EXPECT_EQ(At(4, 0), 5);
  EXPECT_EQ(At(5, 0), 255);
  EXPECT_EQ(At(6, 0), 5);
  context.Clear();
  // 0x40 is the second bit from the left, so this sets a vertical line in column 5, rows 4 to 6,
  // to the value 3.
  context.DrawBitmapZ(MakeBitmap(BitmapType::KMono1Bit, 3, 3, {0x40, 0x40, 0x40}), Point(4, 4), 3);
  EXPECT_EQ(At(5, 4), 3);
  EXPECT_EQ(At(5, 6), 3);
  EXPECT_EQ(At(4, 5), 0);

  // Rectangles and points count values above the threshold, shapes values
  // at or above it.
  const Rect around(3, 3, 7, 7);
  const Contour aroundPath = MakeRectangle(3 * 64, 3 * 64, 7 * 64, 7 * 64);
  EXPECT_TRUE(context.TestRect(around, 2));
  // The highest value in the area is 3, which does not exceed 3; the shape test below hits at the
  // same threshold.
  EXPECT_FALSE(context.TestRect(around, 3));
  EXPECT_TRUE(context.TestShape(aroundPath, 3));
  EXPECT_FALSE(context.TestShape(aroundPath, 4));
  EXPECT_TRUE(context.TestPoint(Point(5, 5), true, 2));
  EXPECT_FALSE(context.TestPoint(Point(5, 5), true, 3));
  EXPECT_FALSE(context.TestRect(Rect(0, 0, 3, 10), 0));
  // Any pixel would exceed -1, so this is false only because the area holds no pixel of the
  // bitmap.
  EXPECT_FALSE(context.TestRect(Rect(20, 20, 30, 30), -1));
  // Threshold 0 on empty pixels: a shape hits, a rectangle does not.
  const Contour emptyCorner = MakeRectangle(8 * 64, 0, 10 * 64, 2 * 64);
  EXPECT_TRUE(context.TestShape(emptyCorner, 0));
  EXPECT_FALSE(context.TestRect(Rect(8, 0, 10, 2), 0));
  // The clip limits the tests.
  context.SetClip(Rect(0, 0, 5, 10));
  EXPECT_FALSE(context.TestRect(Rect(5, 4, 6, 7), 0));
  EXPECT_FALSE(context.TestShape(MakeRectangle(5 * 64, 4 * 64, 6 * 64, 7 * 64), 1));
  // The second argument decides whether the clip counts. Column 5 is just outside the clip, so the
  // point is missed with it and hit without it.
  EXPECT_FALSE(context.TestPoint(Point(5, 5), true, 0));
  EXPECT_TRUE(context.TestPoint(Point(5, 5), false, 0));
}

TEST_F(MonoContextTest, PointsOutsideTheBitmapAreNeverHits) {
  // Every pixel exceeds the threshold, so a miss can come only from the position.
  FillAll(255);
  for (Point p : {Point(-1, 0), Point(0, -1), Point(12, 0), Point(0, 10), Point(INT32_MIN, INT32_MAX)}) {
    EXPECT_FALSE(context.TestPoint(p, false, 0)) << p.x << "," << p.y;
    EXPECT_FALSE(context.TestPoint(p, true, 0)) << p.x << "," << p.y;
  }
  EXPECT_TRUE(context.TestPoint(Point(11, 9), false, 0));
}

TEST_F(MonoContextTest, BitmapTests) {
  // The source byte 1 is a mask, so the single pixel (6, 6) holds 50 and everything else 0.
  context.DrawBitmapZ(MakeBitmap(BitmapType::KMono8Bit, 1, 1, {1}), Point(6, 6), 50);
  struct Case {
    const char* name;
    Bitmap source;
    Point at;
    int threshold;
    int want;
  } cases[] = {
      {"8-bit over the value", MakeBitmap(BitmapType::KMono8Bit, 2, 2, {0, 0, 0, 1}), Point(5, 5), 49, 1},
      {"threshold not exceeded", MakeBitmap(BitmapType::KMono8Bit, 2, 2, {0, 0, 0, 1}), Point(5, 5), 50, 0},
      {"clear source pixel", MakeBitmap(BitmapType::KMono8Bit, 2, 2, {1, 1, 1, 0}), Point(5, 5), 0, 0},
      {"1-bit", MakeBitmap(BitmapType::KMono1Bit, 2, 1, {0x40}), Point(5, 6), 10, 1},
      {"32-bit", MakeBitmap(BitmapType::KColor32Bit, 1, 1, {0, 0, 1, 0}), Point(6, 6), 10, 1},
      {"left of the bitmap", MakeBitmap(BitmapType::KMono8Bit, 1, 1, {1}), Point(-1, 0), 0, 2},
      {"beyond the bottom", MakeBitmap(BitmapType::KMono8Bit, 1, 2, {1, 1}), Point(0, 9), 0, 2},
      {"touching the bottom right", MakeBitmap(BitmapType::KMono8Bit, 1, 1, {1}), Point(11, 9), 0, 0},
  };
  // The 2 x 2 sources at (5, 5) put their last pixel on (6, 6): 50 exceeds 49 but not 50, and a
  // zero there is no hit even at threshold 0. A source leaving the bitmap gives 2 whatever the
  // values, while one at (11, 9) still fits and finds 0.
  for (const Case& c : cases) EXPECT_EQ(context.TestBitmap(c.source, c.at, c.threshold), c.want) << c.name;
  // The clip limits the examined area.
  context.SetClip(Rect(0, 0, 6, 10));
  // The source lies outside the clip but inside the bitmap, which gives 0 and not the 2 for
  // leaving the bitmap.
  EXPECT_EQ(context.TestBitmap(MakeBitmap(BitmapType::KMono8Bit, 1, 1, {1}), Point(6, 6), 0), 0);
  Bitmap palette(BitmapType::KPalette8Bit, 1, 1);
  // Palette bitmaps are refused by this test, whereas the 32-bit context's bitmap test reads them.
  EXPECT_THROW(context.TestBitmap(palette, Point(0, 0), 0), Result);
}

}  // namespace
