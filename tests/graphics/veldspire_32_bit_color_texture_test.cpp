// The glow behind glyphs and the textures of the 32-bit colour context.
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "framework/veldspire_engine.h"
#include "geometry/veldspire_transform.h"
#include "graphics/veldspire_32_bit_color_graphics.h"
#include "graphics/veldspire_gradient.h"
#include "graphics/veldspire_texture.h"
#include "support/veldspire_bitmap_fixtures.h"

using namespace VeldspireCore;
using namespace VeldspireTest;

namespace {

constexpr Color KTexelRed = 0xFF0000FF;

// A texture over a bitmap view it does not own, or over nothing.
// A texture without pixels.
class TNoBitmapTexture final : public Texture {
 public:
  const BitmapView* Bitmap() const override { return nullptr; }
  Rect Bounds() const override { return Rect(); }
  bool IsEmpty() const override { return false; }
};

TPixel PixelOf(Color color) { return TPixel{color.Alpha(), color.Blue(), color.Green(), color.Red()}; }

// Opaque red at coverage c over white.
TPixel RedOverWhite(int c) { return TPixel{255, 255 - c, 255 - c, 255}; }

class GlowTest : public ::testing::Test {
 protected:
  std::shared_ptr<CEngine> engine = std::make_shared<CEngine>();
  C32BitColorBitmapGraphicsContext context{engine, 31, 31};
  const Bitmap dot = MakeBitmap(BitmapType::KMono8Bit, 1, 1, {255});

  TPixel At(int x, int y) { return PixelAt(*context.Bitmap(), x, y); }
  // The coverage the glow of the dot has at a distance of one pixel across
  // and `down` pixels down.
  int BlurredNeighbour(double width, int down) {
    const Bitmap blurred = dot.Blur(false, width);
    const int r = int(blurred.Width() / 2);
    return blurred.Row(uint32_t(r + down))[r + 1];
  }
};

TEST_F(GlowTest, SettingsAreStoredWithTheWidthAtLeastZero) {
  Color color;
  double width = -1;
  PointFP offset(9, 9);
  context.GetGlow(color, width, offset);
  EXPECT_EQ(color.Value(), 0u);
  EXPECT_EQ(width, 1.0);
  EXPECT_EQ(offset, PointFP(0, 0));

  struct Case {
    double width;
    double want;
  } cases[] = {{-3, 0}, {2.5, 2.5}, {std::numeric_limits<double>::quiet_NaN(), 0}, {0, 0}};
  for (const Case& c : cases) {
    context.SetGlow(0xFFFFFFFF, c.width, PointFP(1.5, -2));
    context.GetGlow(color, width, offset);
    EXPECT_EQ(color.Value(), 0xFFFFFFFFu);
    EXPECT_EQ(width, c.want) << "width " << c.width;
    EXPECT_EQ(offset, PointFP(1.5, -2));
  }
}

TEST_F(GlowTest, GlowIsDrawnBehindOpaqueGlyphsInItsColourWithoutItsAlpha) {
  context.SetColor(KTexelRed);
  context.SetGlow(0x00FF0000, 1, PointFP(0, 0));  // blue, alpha ignored
  context.DrawBitmap(dot, Point(15, 15));
  const int e = BlurredNeighbour(1, 0);
  ASSERT_GT(e, 0);
  ASSERT_LT(e, 255);
  const TPixel glow{e, MulByte(255, e), 0, 0};
  EXPECT_EQ(At(15, 15), (TPixel{255, 0, 0, 255}));
  EXPECT_EQ(At(14, 15), glow);
  EXPECT_EQ(At(16, 15), glow);
  EXPECT_EQ(At(15, 14), glow);
  EXPECT_EQ(At(18, 15), KEmptyPixel);

  // The offset moves the glow by whole pixels.
  context.Clear();
  context.SetGlow(0xFFFFFFFF, 1, PointFP(2, -1.4));
  context.DrawBitmap(dot, Point(15, 15));
  EXPECT_EQ(At(18, 14), (TPixel{e, e, e, e}));
  EXPECT_EQ(At(16, 14), (TPixel{e, e, e, e}));
  EXPECT_EQ(At(14, 15), KEmptyPixel);
}

// The glow stays centred on the glyph at every width, also where the blur
// grows the bitmap by more or less than the width rounded up. The glyph is
// large enough for the widest blur to leave some glow.
TEST_F(GlowTest, GlowIsCentredAtEveryWidth) {
  const Bitmap block = MakeBitmap(BitmapType::KMono8Bit, 21, 21, std::vector<uint8_t>(21 * 21, 255));
  context.SetColor(KTexelRed);
  for (double width : {0.0, 0.4, 1.0, 2.5, 7.0, 40.0}) {
    context.Clear();
    context.SetGlow(0xFFFFFFFF, width, PointFP(0, 0));
    context.DrawBitmap(block, Point(5, 5));
    EXPECT_NE(At(4, 15), KEmptyPixel) << "width " << width;
    for (int d = 1; d <= 15; d++) {
      ASSERT_EQ(At(15 - d, 15), At(15 + d, 15)) << "width " << width << " distance " << d;
      ASSERT_EQ(At(15, 15 - d), At(15, 15 + d)) << "width " << width << " distance " << d;
    }
  }
}

TEST_F(GlowTest, GlowNeverCoversPixelsFilledInThePaintColour) {
  context.SetColor(KTexelRed);
  context.DrawRect(Rect(16, 15, 17, 16));
  SetPixel(*context.Bitmap(), 14, 15, TPixel{255, 255, 0, 0});
  context.SetGlow(0xFFFFFFFF, 1, PointFP(0, 0));
  context.DrawBitmap(dot, Point(15, 15));
  const int e = BlurredNeighbour(1, 0);
  EXPECT_EQ(At(16, 15), (TPixel{255, 0, 0, 255}));
  EXPECT_EQ(At(14, 15), (TPixel{255, 255, e + MulByte(0, 255 - e), e}));

  // A glyph drawn twice keeps its fully covered pixels in the paint colour.
  const Bitmap glyph = MakeBitmap(BitmapType::KMono8Bit, 3, 1, {128, 255, 128});
  context.Clear();
  context.DrawBitmap(glyph, Point(5, 5));
  context.DrawBitmap(glyph, Point(5, 5));
  EXPECT_EQ(At(6, 5), (TPixel{255, 0, 0, 255}));
  // A full-coverage glow pixel gets the glow fill pixel.
  context.Clear();
  context.Draw8BitMonoGlow(MakeBitmap(BitmapType::KMono8Bit, 2, 1, {255, 0}), Point(3, 3));
  EXPECT_EQ(At(3, 3), KWhitePixel);
  EXPECT_EQ(At(4, 3), KEmptyPixel);
}

TEST_F(GlowTest, NoGlowForTranslucentPaintsServersOrColourZero) {
  struct Case {
    const char* name;
    Paint paint;
    Color glow;
  } cases[] = {
      {"translucent paint", Paint(0x800000FF), 0xFFFFFFFF},
      {"paint server",
       Paint(0xFF000000, std::make_shared<CLinearGradient>(Point(0, 0), Point(30, 0), 0xFF000000, 0xFFFFFFFF)),
       0xFFFFFFFF},
      {"glow colour 0", Paint(KTexelRed), 0},
  };
  for (const Case& c : cases) {
    context.Clear();
    context.SetPaint(c.paint);
    context.SetGlow(c.glow, 2, PointFP(0, 0));
    context.DrawBitmap(dot, Point(15, 15));
    EXPECT_NE(At(15, 15), KEmptyPixel) << c.name;
    EXPECT_EQ(At(14, 15), KEmptyPixel) << c.name;
  }
}

class TextureTest : public ::testing::Test {
 protected:
  std::shared_ptr<CEngine> engine = std::make_shared<CEngine>();
  C32BitColorBitmapGraphicsContext context{engine, 8, 6};

  TPixel At(int x, int y) { return PixelAt(*context.Bitmap(), x, y); }
  // Checks every pixel against a function of its position.
  template <typename F>
  void ExpectPixels(const std::string& name, F want) {
    for (int y = 0; y < 6; y++)
      for (int x = 0; x < 8; x++) ASSERT_EQ(At(x, y), want(x, y)) << name << " at " << x << "," << y;
  }
};

TEST_F(TextureTest, CoverageTexturesAreMappedThroughTheirPlacement) {
  const Bitmap coverage = MakeBitmap(BitmapType::KMono8Bit, 3, 2, {0, 64, 255, 128, 200, 1});
  auto sample = [&](int u, int v) { return int(coverage.Row(uint32_t(v))[u]); };
  const Bitmap wide = MakeBitmap(BitmapType::KMono8Bit, 2, 1, {0, 200});
  const Bitmap large = MakeBitmap(BitmapType::KMono8Bit, 4, 2, {10, 20, 30, 40, 50, 60, 70, 80});
  struct Case {
    const char* name;
    const Bitmap* bitmap;
    PointFP point;
    AffineTransform transform;
    std::function<int(int x, int y)> want;  // the coverage drawn at a pixel
  } cases[] = {
      {"identity samples pixel for pixel", &coverage, PointFP(0, 0), AffineTransform(),
       [&](int x, int y) { return x < 3 && y < 2 ? sample(x, y) : 0; }},
      {"moved by the point", &coverage, PointFP(2, 1), AffineTransform(),
       [&](int x, int y) { return x >= 2 && x < 5 && y >= 1 && y < 3 ? sample(x - 2, y - 1) : 0; }},
      {"magnified is interpolated", &wide, PointFP(0, 0), AffineTransform(2, 0, 0, 2, 0, 0),
       [](int x, int y) {
         return y < 2 ? (x == 1 ? 100 : (x == 2 || x == 3) ? 200 : 0) : 0;
       }},
      {"reduced takes the sample below", &large, PointFP(0, 0), AffineTransform(0.5, 0, 0, 0.5, 0, 0),
       [](int x, int y) { return x < 2 && y < 1 ? (x == 0 ? 10 : 30) : 0; }},
      {"quarter turn", &wide, PointFP(2, 0), AffineTransform(0, 1, -1, 0, 0, 0),
       [](int x, int y) { return x == 2 && y == 1 ? 200 : 0; }},
  };
  context.SetColor(KTexelRed);
  for (const Case& c : cases) {
    FillPixels(*context.Bitmap(), KWhitePixel);
    const BitmapTexture texture(*c.bitmap);
    ASSERT_EQ(context.DrawTexture(texture, c.point, c.transform), KErrorNone) << c.name;
    ExpectPixels(c.name, [&](int x, int y) { return RedOverWhite(c.want(x, y)); });
  }
}

TEST_F(TextureTest, TheTextureMaskProtectsMatchingPixels) {
  const Bitmap coverage = MakeBitmap(BitmapType::KMono8Bit, 2, 1, {255, 255});
  const BitmapTexture texture(coverage);
  context.SetColor(KTexelRed);
  // The default mask 0 keeps the texture off empty pixels.
  context.DrawTexture(texture, PointFP(0, 0), AffineTransform());
  ExpectPixels("default mask", [](int, int) { return KEmptyPixel; });
  // A white mask keeps it off white pixels only.
  context.SetTextureMask(0xFFFFFFFF);
  SetPixel(*context.Bitmap(), 0, 0, KWhitePixel);
  context.DrawTexture(texture, PointFP(0, 0), AffineTransform());
  EXPECT_EQ(At(0, 0), KWhitePixel);
  EXPECT_EQ(At(1, 0), (TPixel{255, 0, 0, 255}));
}

TEST_F(TextureTest, ColourTablesFromTheRampOrThePalette) {
  auto gradient = std::make_shared<CLinearGradient>(Point(0, 0), Point(255, 0), 0xFF000000, 0xFFFFFFFF);
  const Color* ramp = gradient->Ramp();
  const Bitmap indices = MakeBitmap(BitmapType::KMono8Bit, 3, 1, {0, 10, 255});
  const Bitmap between = MakeBitmap(BitmapType::KMono8Bit, 2, 1, {10, 11});
  context.SetPaintServer(gradient);

  FillPixels(*context.Bitmap(), KWhitePixel);
  context.DrawTexture(BitmapTexture(indices), PointFP(0, 0), AffineTransform());
  EXPECT_EQ(At(0, 0), KWhitePixel);
  EXPECT_EQ(At(1, 0), PixelOf(ramp[10]));
  EXPECT_EQ(At(2, 0), PixelOf(ramp[255]));

  // Magnified, the ramp colours between two indices are blended.
  FillPixels(*context.Bitmap(), KWhitePixel);
  context.DrawTexture(BitmapTexture(between), PointFP(0, 0), AffineTransform(2, 0, 0, 2, 0, 0));
  Color half = ramp[10];
  half.Blend(ramp[11], 127);
  ASSERT_NE(half.Value(), ramp[10].Value());
  EXPECT_EQ(At(1, 0), PixelOf(half));

  // A translucent paint scales the table colours.
  FillPixels(*context.Bitmap(), TPixel{0, 0, 0, 1});
  context.SetAlpha(128);
  context.DrawTexture(BitmapTexture(indices), PointFP(0, 0), AffineTransform());
  EXPECT_EQ(At(2, 0), (TPixel{128, 128, 128, 128}));

  // A palette bitmap uses its palette, premultiplied colours as they are.
  auto palette = std::make_shared<Palette>(Palette{0, KTexelRed, 0x80800000});
  const Bitmap paletted = MakeBitmap(BitmapType::KPalette8Bit, 3, 1, {1, 2, 0}, palette);
  context.SetColor(0xFF000000);
  FillPixels(*context.Bitmap(), KWhitePixel);
  context.DrawTexture(BitmapTexture(paletted), PointFP(1, 1), AffineTransform());
  EXPECT_EQ(At(1, 1), (TPixel{255, 0, 0, 255}));
  EXPECT_EQ(At(2, 1), (TPixel{255, 255, 127, 127}));
  EXPECT_EQ(At(3, 1), KWhitePixel);
}

TEST_F(TextureTest, FailuresDrawNothing) {
  const Bitmap coverage = MakeBitmap(BitmapType::KMono8Bit, 2, 2, {255, 255, 255, 255});
  const Bitmap colour(BitmapType::KColor32Bit, 2, 2);
  auto shortPalette = std::make_shared<Palette>(Palette{0, KTexelRed});
  const Bitmap badIndex = MakeBitmap(BitmapType::KPalette8Bit, 2, 1, {1, 2}, shortPalette);
  struct Case {
    const char* name;
    const BitmapView* bitmap;
    AffineTransform transform;
    uint32_t code;
  } cases[] = {
      {"no bitmap", nullptr, AffineTransform(), KErrorUnimplemented},
      {"colour bitmap without a table", &colour, AffineTransform(), KErrorUnimplemented},
      {"no inverse", &coverage, AffineTransform(1, 2, 2, 4, 0, 0), KErrorNoInverse},
      {"index beyond the palette", &badIndex, AffineTransform(), KErrorCorrupt},
  };
  context.SetColor(KTexelRed);
  for (const Case& c : cases) {
    FillPixels(*context.Bitmap(), KWhitePixel);
    try {
      if (c.bitmap)
        context.DrawTexture(BitmapTexture(*c.bitmap), PointFP(0, 0), c.transform);
      else
        context.DrawTexture(TNoBitmapTexture(), PointFP(0, 0), c.transform);
      ADD_FAILURE() << c.name << ": no exception";
    } catch (Result r) {
      EXPECT_EQ(r, c.code) << c.name;
    }
    // Only a pixel before a corrupt index may have been drawn.
    for (int x = 1; x < 8; x++) EXPECT_EQ(At(x, 0), KWhitePixel) << c.name;
  }
  // Without a paint server an 8-bit bitmap with no palette is a coverage
  // mask; with a server and no ramp there is no table.
  class TNoRamp final : public PaintServer {
   public:
    VeldspireCore::Color Color(int, int) const override { return 0xFFFFFFFF; }
    const Bitmap* Texture() const override { return nullptr; }
    std::shared_ptr<PaintServer> Blended(VeldspireCore::Color) const override { return nullptr; }
  };
  context.SetPaintServer(std::make_shared<TNoRamp>());
  EXPECT_THROW(context.DrawTexture(BitmapTexture(coverage), PointFP(0, 0), AffineTransform()), Result);
}

}  // namespace
