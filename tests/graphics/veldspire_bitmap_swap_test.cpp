// Swapping another bitmap into a bitmap context for a while: every write and
// every test stays inside the bitmap swapped in, whatever its size, and the
// context's own bitmap, bounds and clip come back with it.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "framework/veldspire_engine.h"
#include "graphics/veldspire_32_bit_color_graphics.h"
#include "graphics/veldspire_8_bit_mono_graphics.h"
#include "support/veldspire_bitmap_fixtures.h"
#include "support/veldspire_geometry_fixtures.h"
#include "support/veldspire_result_fixtures.h"
#include "support/veldspire_test_context.h"

using namespace VeldspireCore;
using namespace VeldspireTest;

namespace {

// A square path of `size` pixels at (x, y), in 64ths.
Outline Square64(int x, int y, int size) {
  Outline outline;
  // Coordinates are widened before the multiplication, so scaling to 64ths cannot overflow an int.
  // Square64(2, 2, 500) runs from 128 to 502 * 64 = 32128 on both axes.
  outline.AppendContour(
      MakeRectangle(int64_t{x} * 64, int64_t{y} * 64, int64_t{x + size} * 64, int64_t{y + size} * 64));
  return outline;
}

// The number of non-zero bytes of a bitmap.
size_t NonZeroBytes(const BitmapView& bitmap) {
  // The count runs over whole rows, padding included, so a stray write behind the last pixel of a
  // row is counted too. It counts bytes, not pixels: one 32-bit pixel can add up to four.
  size_t count = 0;
  for (uint32_t y = 0; y < bitmap.Height(); y++)
    for (int32_t x = 0; x < bitmap.RowBytes(); x++) count += bitmap.Row(y)[x] != 0;
  return count;
}

// Every drawing operation of a bitmap context, aimed far beyond a small
// bitmap: each must stay inside whatever bitmap the context draws into
// (AddressSanitizer reports any write or read outside it).
struct TReachingDraw {
  const char* name;
  std::function<void(GraphicsContext&)> draw;
};

std::vector<TReachingDraw> ReachingDraws() {
  // Static storage lets the lambdas below use the bitmap without capturing it, and keeps it alive
  // after this function has returned them.
  static const Bitmap coverage = [] {
    Bitmap b(BitmapType::KMono8Bit, 300, 300);
    std::fill_n(b.Data(), b.ByteCount(), uint8_t{255});
    return b;
  }();
  return {
      {"rectangle", [](GraphicsContext& gc) { gc.DrawRect(Rect(-100, -100, 1000, 1000)); }},
      {"shape", [](GraphicsContext& gc) { gc.DrawShape(Square64(-50, -50, 900)); }},
      {"stroke",
       [](GraphicsContext& gc) {
         CircularPen pen;
         pen.width = 30;
         gc.SetPen(pen);
         gc.DrawStroke(Square64(2, 2, 500), nullptr, false);
       }},
      {"bitmap", [](GraphicsContext& gc) { gc.DrawBitmap(coverage, Point(-3, -3)); }},
      {"glyph with glow",
       [](GraphicsContext& gc) {
         gc.SetGlow(Color(0xFFFFFFFF), 4, PointFP(3, 3));
         gc.DrawBitmap(coverage, Point(1, 1));
         // The glow is state of the context, so it is switched off again; otherwise it would still
         // be set for whatever is drawn next.
         gc.SetGlow(Color(0), 0, PointFP());
       }},
  };
}

TEST(BitmapSwapTest, WritesStayInsideASmallerBitmapSwappedIn) {
  auto engine = std::make_shared<CEngine>();
  C32BitColorBitmapGraphicsContext color(engine, 800, 600);
  // Both contexts are far larger than the 10 by 8 bitmaps swapped in, so bounds or a clip left
  // over from the own bitmap would let the draws write out of range.
  C8BitMonoBitmapGraphicsContext mono(engine, 800, 600);
  struct TCase {
    const char* name;
    GraphicsContext& context;
    BitmapType type;
  } contexts[] = {{"32-bit colour", color, BitmapType::KColor32Bit}, {"8-bit mono", mono, BitmapType::KMono8Bit}};
  for (TCase& c : contexts) {
    GraphicsContext& gc = c.context;
    gc.SetColor(Color(0xFF0000FF));
    gc.SetClip(Rect(5, 5, 700, 500));
    for (const TReachingDraw& draw : ReachingDraws()) {
      SCOPED_TRACE(std::string(c.name) + ", " + draw.name);
      const Bitmap* own = gc.Bitmap();
      // SwapBitmap takes ownership of the new bitmap and returns the previous one, which has to be
      // kept here to be put back later.
      std::unique_ptr<Bitmap> swapped = gc.SwapBitmap(std::make_unique<Bitmap>(c.type, 10, 8));
      EXPECT_EQ(gc.Bounds(), Rect(0, 0, 10, 8));
      EXPECT_EQ(gc.Clip(), Rect(5, 5, 10, 8)) << "the clip is cut to the bitmap swapped in";
      // The clip so far covers only 5 by 3 pixels. Asking for far too much opens the whole small
      // bitmap to the draws and shows that SetClip itself cuts to the bounds.
      gc.SetClip(Rect(-1000, -1000, 1000, 1000));
      EXPECT_EQ(gc.Clip(), Rect(0, 0, 10, 8));
      draw.draw(gc);
      gc.Clear();
      // Drawing again after Clear leaves pixels in the small bitmap for the non-zero count below.
      draw.draw(gc);
      std::unique_ptr<Bitmap> small = gc.SwapBitmap(std::move(swapped));
      EXPECT_EQ(gc.Bitmap(), own);
      EXPECT_EQ(gc.Bounds(), Rect(0, 0, 800, 600));
      // The next pass expects a clip that starts at (5, 5), so it is set again once the own bitmap
      // is back.
      gc.SetClip(Rect(5, 5, 700, 500));
      EXPECT_GT(NonZeroBytes(*small), 0u) << "drawn into the small bitmap";
      EXPECT_EQ(NonZeroBytes(*gc.Bitmap()), 0u) << "nothing reached the context's own bitmap";
    }
  }
}

TEST(BitmapSwapTest, LabelTestsAndReservationsStayInsideTheBitmapSwappedIn) {
  auto engine = std::make_shared<CEngine>();
  C32BitColorBitmapGraphicsContext gc(engine, 400, 300);
  std::unique_ptr<Bitmap> own = gc.SwapBitmap(std::make_unique<Bitmap>(BitmapType::KColor32Bit, 6, 4));
  // Reservations that reach beyond the 6 by 4 bitmap are not an error; the part inside still
  // counts for the tests that follow.
  EXPECT_EQ(gc.DrawRectZ(Rect(-50, -50, 300, 300), 3), KErrorNone);
  EXPECT_EQ(gc.DrawShapeZ(Square64(-10, -10, 200), 4), KErrorNone);
  // The flag set to true accepts a shape that lies partly outside. The last argument is the lowest
  // level that blocks: at 5 the reservations of 3 and 4 are passed over, at 4 the second one
  // counts.
  EXPECT_EQ(gc.TestRectZ(Rect(0, 0, 200, 200), true, 5), KLabelTestFree) << "levels 3 and 4 lie below 5";
  EXPECT_EQ(gc.TestRectZ(Rect(0, 0, 200, 200), true, 4), KLabelTestOverlap);
  EXPECT_EQ(gc.TestRectZ(Rect(0, 0, 7, 4), false, 1), KLabelTestOutside) << "outside the bitmap swapped in";
  EXPECT_EQ(gc.TestShapeZ(Square64(0, 0, 300), 4), KLabelTestOverlap);
  Bitmap glyph(BitmapType::KMono8Bit, 100, 100);
  std::fill_n(glyph.Data(), glyph.ByteCount(), uint8_t{200});
  EXPECT_EQ(gc.TestBitmap(glyph, Point(0, 0), true), KLabelTestOverlap) << "bitmaps meet reservations of any level";
  // With the flag false, reaching outside is reported even though the glyph also overlaps the
  // reservations, as the line above shows.
  EXPECT_EQ(gc.TestBitmap(glyph, Point(0, 0), false), KLabelTestOutside);
  gc.SwapBitmap(std::move(own));
  // The rectangle fills the 400 by 300 bitmap exactly, so any reservation carried over from the
  // small bitmap would show as an overlap.
  EXPECT_EQ(gc.TestRectZ(Rect(0, 0, 400, 300), false, 1), KLabelTestFree) << "the own bitmap holds nothing";
}

TEST(BitmapSwapTest, ALargerBitmapIsDrawnWhole) {
  auto engine = std::make_shared<CEngine>();
  C32BitColorBitmapGraphicsContext gc(engine, 20, 10);
  gc.SetColor(Color(0xFF00FF00));
  std::unique_ptr<Bitmap> own = gc.SwapBitmap(std::make_unique<Bitmap>(BitmapType::KColor32Bit, 50, 40));
  EXPECT_EQ(gc.Clip(), Rect(0, 0, 20, 10)) << "the clip is kept until the caller widens it";
  // Swapping in a larger bitmap never widens the clip by itself. Without this call the rectangle
  // would stop at 20 by 10 and the corner pixel tested below would stay untouched.
  gc.SetClip(gc.Bounds());
  gc.DrawRect(Rect(0, 0, 50, 40));
  std::unique_ptr<Bitmap> large = gc.SwapBitmap(std::move(own));
  EXPECT_EQ(PixelAt(*large, 49, 39), (TPixel{255, 0, 255, 0}));
  EXPECT_EQ(gc.Clip(), Rect(0, 0, 20, 10)) << "swapping back cuts the clip to the own bitmap again";
}

TEST(BitmapSwapTest, BitmapsThatDoNotFitAreRefused) {
  auto engine = std::make_shared<CEngine>();
  C32BitColorBitmapGraphicsContext gc(engine, 20, 10);
  const Bitmap* own = gc.Bitmap();
  // Each case holds a function that makes its bitmap, because SwapBitmap takes ownership and the
  // loop sees the cases as const. In the last one, five 32-bit pixels need 20 bytes, so 22 is wide
  // enough but not a whole number of pixels.
  struct TCase {
    const char* name;
    std::function<std::unique_ptr<Bitmap>()> make;
  } cases[] = {
      {"null", [] { return std::unique_ptr<Bitmap>(); }},
      {"no pixels", [] { return std::make_unique<Bitmap>(BitmapType::KColor32Bit, 0, 5); }},
      {"another type", [] { return std::make_unique<Bitmap>(BitmapType::KMono8Bit, 5, 5); }},
      {"rows out of step", [] { return std::make_unique<Bitmap>(BitmapType::KColor32Bit, 5, 5, 22); }},
  };
  for (const TCase& c : cases) {
    EXPECT_EQ(ErrorOf([&] { gc.SwapBitmap(c.make()); }), KErrorInvalidArgument) << c.name;
    // A refused swap must leave the context as it was, still drawing into its own bitmap with the
    // old bounds.
    EXPECT_EQ(gc.Bitmap(), own) << c.name;
    EXPECT_EQ(gc.Bounds(), Rect(0, 0, 20, 10)) << c.name;
  }
  // A context that has no bitmap of its own refuses even a well-formed one, and with a different
  // code from that for a bad argument.
  TRecordingContext noBitmap(Rect(0, 0, 20, 10));
  EXPECT_EQ(ErrorOf([&] { noBitmap.SwapBitmap(std::make_unique<Bitmap>(BitmapType::KColor32Bit, 5, 5)); }),
            KErrorUnimplemented);
}

}  // namespace
