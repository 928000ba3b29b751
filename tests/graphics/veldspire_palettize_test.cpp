// Palettize: the exact palette of few colours and the octree quantiser.
#include <algorithm>
#include <cstdlib>
#include <set>
#include <vector>

#include <gtest/gtest.h>

#include "graphics/veldspire_bitmap.h"

using namespace VeldspireCore;

namespace {

// A 32-bit bitmap of `count` distinct opaque colours, one per pixel.
Bitmap DistinctColors(int count) {
  Bitmap bitmap(BitmapType::KColor32Bit, count, 1);
  uint8_t* p = bitmap.Data();
  for (int i = 0; i < count; i++, p += 4) {
    p[0] = 255;
    p[1] = static_cast<uint8_t>(i * 7);
    p[2] = static_cast<uint8_t>(i * 13);
    p[3] = static_cast<uint8_t>(i);
  }
  return bitmap;
}

TEST(PalettizeTest, FewColoursGetAnExactPalette) {
  // Transparent, red, blue, red again; alpha 0 pixels map to entry 0
  // whatever their other bytes hold.
  Bitmap bitmap(BitmapType::KColor32Bit, 4, 1);
  const uint8_t pixels[16] = {0, 9, 9, 9, 255, 0, 0, 255, 128, 128, 0, 0, 255, 0, 0, 255};
  std::copy(pixels, pixels + 16, bitmap.Data());
  Bitmap indexed = bitmap.Palettize();
  ASSERT_EQ(indexed.Type(), BitmapType::KPalette8Bit);
  EXPECT_EQ(indexed.RowBytes(), 4);
  ASSERT_NE(indexed.PalettePtr(), nullptr);
  EXPECT_EQ(*indexed.PalettePtr(), (Palette{0, 0xFF0000FF, 0x80800000}));
  EXPECT_EQ(std::vector<uint8_t>(indexed.Data(), indexed.Data() + 4), (std::vector<uint8_t>{0, 1, 2, 1}));
}

TEST(PalettizeTest, TwentyFourBitPixelsAreOpaque) {
  Bitmap bitmap(BitmapType::KColor24Bit, 2, 1);
  const uint8_t pixels[6] = {0, 0, 0, 0x30, 0x20, 0x10};
  std::copy(pixels, pixels + 6, bitmap.Data());
  Bitmap indexed = bitmap.Palettize();
  EXPECT_EQ(*indexed.PalettePtr(), (Palette{0, 0xFF000000, 0xFF302010}));
  EXPECT_EQ(indexed.Data()[0], 1);
  EXPECT_EQ(indexed.Data()[1], 2);
}

TEST(PalettizeTest, ExactPaletteHoldsAtMost255Colours) {
  Bitmap exact = DistinctColors(255).Palettize();
  ASSERT_EQ(exact.PalettePtr()->size(), 256u);
  EXPECT_EQ((*exact.PalettePtr())[0], Color(0));
  for (int i = 0; i < 255; i++) {
    Color want = Color::FromRgba(i, (i * 13) & 0xFF, (i * 7) & 0xFF, 255);
    ASSERT_EQ((*exact.PalettePtr())[exact.Data()[i]], want) << i;
  }

  // One colour more: the octree pass runs and averages colours.
  Bitmap bitmap = DistinctColors(256);
  Bitmap reduced = bitmap.Palettize();
  const Palette& palette = *reduced.PalettePtr();
  EXPECT_LE(palette.size(), 256u);
  EXPECT_LT(palette.size(), 256u) << "the octree keeps fewer than 256 leaves";
  EXPECT_EQ(palette[0], Color(0));
  for (int i = 0; i < 256; i++) {
    uint8_t index = reduced.Data()[i];
    ASSERT_GT(index, 0) << "opaque pixel " << i << " mapped to the transparent entry";
    ASSERT_LT(index, palette.size());
  }
}

TEST(PalettizeTest, OctreeMapsEveryPixelNearItsColour) {
  // A smooth gradient of 64 x 64 colours: every opaque pixel gets an opaque
  // entry within the octree's precision, and no pixel falls back to the
  // transparent entry.
  Bitmap bitmap(BitmapType::KColor32Bit, 64, 64);
  for (uint32_t y = 0; y < 64; y++) {
    uint8_t* p = bitmap.Row(y);
    for (uint32_t x = 0; x < 64; x++, p += 4) {
      p[0] = 255;
      p[1] = static_cast<uint8_t>(x * 4);
      p[2] = static_cast<uint8_t>(y * 4);
      p[3] = static_cast<uint8_t>((x + y) * 2);
    }
  }
  Bitmap reduced = bitmap.Palettize();
  const Palette& palette = *reduced.PalettePtr();
  ASSERT_LE(palette.size(), 256u);
  int worst = 0;
  for (uint32_t y = 0; y < 64; y++) {
    for (uint32_t x = 0; x < 64; x++) {
      uint8_t index = reduced.Row(y)[x];
      ASSERT_NE(index, 0) << x << ", " << y;
      Color got = palette[index];
      const uint8_t* p = bitmap.Row(y) + x * 4;
      worst = std::max({worst, std::abs(got.Red() - p[3]), std::abs(got.Green() - p[2]), std::abs(got.Blue() - p[1]),
                        std::abs(got.Alpha() - p[0])});
    }
  }
  EXPECT_LE(worst, 48);
}

TEST(PalettizeTest, OtherTypesAreCopied) {
  Bitmap grey(BitmapType::KMono8Bit, 2, 2);
  grey.Data()[3] = 7;
  Bitmap result = grey.Palettize();
  EXPECT_EQ(result.Type(), BitmapType::KMono8Bit);
  EXPECT_EQ(result.Data()[3], 7);
}

}  // namespace
