// Drawing into a 32-bit colour bitmap: filling shapes with opaque,
// translucent and gradient paints, filling rectangles, blitting bitmaps of
// each format, and the label tests. Items are destination pixels.
#include "graphics/veldspire_32_bit_color_graphics.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>

#include "framework/veldspire_engine.h"
#include "geometry/veldspire_outline.h"
#include "geometry/veldspire_shape.h"
#include "geometry/veldspire_transform.h"
#include "graphics/veldspire_gradient.h"
#include "graphics/veldspire_texture.h"

using namespace VeldspireCore;

namespace {

constexpr int KSize = 512;

// A star of 24 spikes filling most of the bitmap, in 64ths of a pixel.
Outline Star() {
  Outline outline;
  Contour& c = outline.AppendContour();
  // 48 points, 7.5 degrees apart, alternate between radii of 153.6 and 245.76 pixels. The first
  // lies at (409.6, 256), stored as (26214, 16384) in 64ths.
  for (int i = 0; i < 48; i++) {
    const double r = (i % 2 ? 0.48 : 0.3) * KSize;
    const double a = i * 3.14159265358979 / 24;
    c.AppendPoint(OutlinePoint(Point(static_cast<int32_t>(std::lround((KSize / 2 + r * std::cos(a)) * 64)),
                                     static_cast<int32_t>(std::lround((KSize / 2 + r * std::sin(a)) * 64)))));
  }
  c.SetClosed(true);
  return outline;
}

// The number of pixels a path covers, counted once by drawing it.
int64_t CoveredPixels(const std::shared_ptr<CEngine>& engine, const MPath& path) {
  // A separate context keeps the caller's bitmap untouched. The count relies on this one starting
  // out as zeros.
  C32BitColorBitmapGraphicsContext probe(engine, KSize, KSize);
  probe.SetColor(0xFFFFFFFF);
  probe.DrawShape(path);
  int64_t count = 0;
  const Bitmap& b = *probe.Bitmap();
  // Tests the first byte of each four-byte pixel, so an edge pixel that is only partly covered
  // still counts as a whole one.
  for (uint32_t y = 0; y < b.Height(); y++)
    for (uint32_t x = 0; x < b.Width(); x++) count += b.Row(y)[x * 4] != 0;
  return count;
}

// The values double as benchmark arguments and come back through state.range(0), which is why
// SetPaint takes an int.
enum TPaintKind { KOpaque, KTranslucent, KGradient };

// The two plain paints share their colour and differ only in the top byte, FF against 80, so their
// runs compare opaque filling with blending.
void SetPaint(C32BitColorBitmapGraphicsContext& context, int kind) {
  if (kind == KOpaque) context.SetColor(0xFF2040C0);
  if (kind == KTranslucent) context.SetColor(0x802040C0);
  if (kind == KGradient)
    context.SetPaintServer(std::make_shared<CLinearGradient>(Point(0, 0), Point(KSize, KSize), 0xFF0000FF, 0xFFFF0000));
}

void BM_FillStar(benchmark::State& state) {
  auto engine = std::make_shared<CEngine>();
  C32BitColorBitmapGraphicsContext context(engine, KSize, KSize);
  const Outline star = Star();
  SetPaint(context, static_cast<int>(state.range(0)));
  for (auto _ : state) {
    // Nothing clears the bitmap between iterations, so translucent paint lands on the result of
    // the previous pass. The area drawn stays the same.
    context.DrawShape(star);
    // Makes the compiler treat the pixels as read, so it cannot drop the drawing.
    benchmark::ClobberMemory();
  }
  // The covered pixels are counted after the loop, outside the measured time.
  state.SetItemsProcessed(state.iterations() * CoveredPixels(engine, star));
}
BENCHMARK(BM_FillStar)->ArgName("paint")->Arg(KOpaque)->Arg(KTranslucent)->Arg(KGradient);

// Many small circles, like the symbols of a map.
void BM_FillSmallCircles(benchmark::State& state) {
  auto engine = std::make_shared<CEngine>();
  C32BitColorBitmapGraphicsContext context(engine, KSize, KSize);
  Outline circles;
  // A 16 x 16 grid of 32-pixel cells with a circle in the middle of each: centres run from 16 to
  // 496 pixels, times 64 for outline units.
  for (int y = 0; y < 16; y++)
    for (int x = 0; x < 16; x++) circles.AppendContour() = Circle(Point((x * 32 + 16) * 64, (y * 32 + 16) * 64), 9.3);
  SetPaint(context, KOpaque);
  for (auto _ : state) {
    // One call per circle, 256 in an iteration, so the fixed cost of starting a shape weighs much
    // more than in BM_FillStar.
    for (size_t i = 0; i < circles.Contours(); i++) context.DrawShape(circles.ContourByIndex(i));
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * CoveredPixels(engine, circles));
}
BENCHMARK(BM_FillSmallCircles);

void BM_FillRect(benchmark::State& state) {
  auto engine = std::make_shared<CEngine>();
  C32BitColorBitmapGraphicsContext context(engine, KSize, KSize);
  SetPaint(context, static_cast<int>(state.range(0)));
  for (auto _ : state) {
    context.DrawRect(Rect(0, 0, KSize, KSize));
    benchmark::ClobberMemory();
  }
  // The iteration count is 64 bits wide and comes first, so the whole product is computed in 64
  // bits. One iteration is 262,144 pixels.
  state.SetItemsProcessed(state.iterations() * KSize * KSize);
}
BENCHMARK(BM_FillRect)->ArgName("paint")->Arg(KOpaque)->Arg(KTranslucent)->Arg(KGradient);

// A 64 x 64 source of the given type blitted over the whole bitmap.
Bitmap Source(uint32_t type) {
  auto palette = std::make_shared<Palette>(Palette{0, 0xFF0000FF, 0x80FF0000, 0xFF00FF00});
  Bitmap bitmap(type, 64, 64, 0, type == BitmapType::KPalette8Bit ? palette : nullptr);
  for (uint32_t y = 0; y < 64; y++) {
    uint8_t* row = bitmap.Row(y);
    // Runs over bytes instead of pixels, so one loop fills every format, whatever its bits per
    // pixel.
    for (int32_t i = 0; i < bitmap.RowBytes(); i++) {
      // A repeatable pattern: byte 1 of row 2 is 7 + 26 = 33. For 32-bit pixels the alpha byte is
      // at least 128 and a colour byte at most 255 / 2 = 127, which keeps them premultiplied.
      const auto v = static_cast<uint8_t>((i * 7 + y * 13) & 0xFF);
      // Palette indices stay within the palette; 32-bit pixels stay
      // premultiplied (every colour byte at most the alpha byte, the first).
      if (type == BitmapType::KPalette8Bit)
        row[i] = v & 3;
      else if (type == BitmapType::KColor32Bit)
        row[i] = i % 4 == 0 ? static_cast<uint8_t>(128 | v) : static_cast<uint8_t>(v / 2);
      else
        row[i] = v;
    }
  }
  return bitmap;
}

void BM_BlitBitmap(benchmark::State& state) {
  auto engine = std::make_shared<CEngine>();
  C32BitColorBitmapGraphicsContext context(engine, KSize, KSize);
  context.SetColor(state.range(1) ? 0xFF000000 : 0x80000000);
  const Bitmap source = Source(static_cast<uint32_t>(state.range(0)));
  for (auto _ : state) {
    // 8 x 8 copies of the 64-pixel source fill the bitmap exactly, with no overlap and nothing to
    // clip.
    for (int y = 0; y < KSize; y += 64)
      for (int x = 0; x < KSize; x += 64) context.DrawBitmap(source, Point(x, y));
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * KSize * KSize);
}
// Five formats, each with an opaque and a translucent colour, make ten runs.
BENCHMARK(BM_BlitBitmap)
    ->ArgNames({"type", "opaque"})
    ->ArgsProduct({{BitmapType::KMono1Bit, BitmapType::KMono8Bit, BitmapType::KColor24Bit, BitmapType::KColor32Bit,
                    BitmapType::KPalette8Bit},
                   {0, 1}});

// Glyph-sized coverage bitmaps drawn with a glow.
void BM_GlyphsWithGlow(benchmark::State& state) {
  auto engine = std::make_shared<CEngine>();
  C32BitColorBitmapGraphicsContext context(engine, KSize, KSize);
  context.SetColor(0xFF000000);
  context.SetGlow(0xFFFFFFFF, 2, PointFP(0, 0));
  const Bitmap glyph = Source(BitmapType::KMono8Bit).Clip(Rect(0, 0, 12, 16));
  int64_t glyphs = 0;
  for (auto _ : state) {
    // Steps of 20 and 14 pixels leave gaps of 4 and 2 between the 12 x 16 glyphs. That makes 25
    // rows of 36, or 900 glyphs per iteration.
    for (int y = 4; y < KSize - 20; y += 20)
      for (int x = 4; x < KSize - 16; x += 14, glyphs++) context.DrawBitmap(glyph, Point(x, y));
    benchmark::ClobberMemory();
  }
  // Counts the glyph rectangles alone; pixels touched only by the glow are not included.
  state.SetItemsProcessed(glyphs * 12 * 16);
}
BENCHMARK(BM_GlyphsWithGlow);

class TBitmapTexture final : public Texture {
 public:
  explicit TBitmapTexture(const BitmapView& view) : m_view(view) {}
  const BitmapView* Bitmap() const override { return &m_view; }
  Rect Bounds() const override { return Rect(0, 0, int32_t(m_view.Width()), int32_t(m_view.Height())); }
  bool IsEmpty() const override { return false; }

 private:
  // A reference, not a copy: the object given to the constructor must outlive the texture, and
  // Bitmap() hands out a pointer to that same object.
  const BitmapView& m_view;
};

// A texture turned and enlarged over most of the bitmap.
void BM_DrawTexture(benchmark::State& state) {
  auto engine = std::make_shared<CEngine>();
  C32BitColorBitmapGraphicsContext context(engine, KSize, KSize);
  context.SetColor(0xFF0000FF);
  context.SetTextureMask(0x01000000);
  const Bitmap source = Source(BitmapType::KMono8Bit);
  const TBitmapTexture texture(source);
  const double scale = state.range(0) ? 5.0 : 0.9;
  // 0.8 and 0.6 are the cosine and sine of about 36.9 degrees, since 0.64 + 0.36 = 1, so this is a
  // pure turn times the scale. At 5.0 the entries are 4, 3, -3 and 4.
  const AffineTransform turn(scale * 0.8, scale * 0.6, -scale * 0.6, scale * 0.8, 0, 0);
  for (auto _ : state) {
    context.DrawTexture(texture, PointFP(KSize / 2, 10), turn);
    benchmark::ClobberMemory();
  }
  // Worked out from the scaled area, not counted: 64 x 64 x 25 = 102,400 pixels when magnified,
  // and 3317 at 0.9 after truncation.
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(64 * 64 * scale * scale));
}
BENCHMARK(BM_DrawTexture)->ArgName("magnified")->Arg(0)->Arg(1);

// Label tests over a bitmap with a few reservations, and reservations.
void BM_LabelTests(benchmark::State& state) {
  auto engine = std::make_shared<CEngine>();
  C32BitColorBitmapGraphicsContext context(engine, KSize, KSize);
  // Lies beyond the rectangles tested below, which end at 480 in both directions.
  context.DrawRectZ(Rect(500, 500, 510, 510), 2);
  int64_t pixels = 0;
  for (auto _ : state) {
    // 12 rows of 6 rectangles, so 72 tests and 230,400 pixels per iteration. The limits keep every
    // rectangle inside the bitmap.
    for (int y = 0; y < KSize - 40; y += 40) {
      for (int x = 0; x < KSize - 80; x += 80) {
        benchmark::DoNotOptimize(context.TestRectZ(Rect(x, y, x + 80, y + 40), false, 1));
        pixels += 80 * 40;
      }
    }
  }
  state.SetItemsProcessed(pixels);
}
BENCHMARK(BM_LabelTests);

}  // namespace
