// Tests of paints and the bitmap pattern paint server.
#include "graphics/veldspire_paint.h"

#include <gtest/gtest.h>

#include <memory>

#include "graphics/veldspire_gradient.h"
#include "graphics/veldspire_hachure.h"

namespace VeldspireCore {
namespace {

// A 3 x 2 32-bit bitmap whose pixel (x, y) has red 10 x + 1 and green y.
std::shared_ptr<Bitmap> SmallBitmap() {
  auto bitmap = std::make_shared<Bitmap>(BitmapType::KColor32Bit, 3, 2);
  for (uint32_t y = 0; y < 2; y++)
    for (uint32_t x = 0; x < 3; x++) {
      uint8_t* p = bitmap->Row(y) + x * 4;
      // Bytes lie alpha, blue, green, red. The reds are 1, 11 and 21, never 0, so a transparent
      // result cannot pass for a pixel.
      p[0] = 255;
      p[1] = 0;
      p[2] = static_cast<uint8_t>(y);
      p[3] = static_cast<uint8_t>(10 * x + 1);
    }
  return bitmap;
}

TEST(PatternTest, RepeatsItsBitmapFromTheOffset) {
  const auto bitmap = SmallBitmap();
  const Pattern pattern(bitmap, 1, 5);
  for (int y = -7; y < 7; y++)
    for (int x = -10; x < 10; x++) {
      // The position in the bitmap, wrapped without a seam at 0.
      const int bx = (((x + 1) % 3) + 3) % 3;
      // The % operator keeps the sign of the dividend, so the remainder is shifted and reduced
      // again: y = -6 gives -1 % 2 = -1, then (-1 + 2) % 2 = 1.
      const int by = (((y + 5) % 2) + 2) % 2;
      const Color c = pattern.Color(x, y);
      ASSERT_EQ(c.Red(), 10 * bx + 1) << x << "," << y;
      ASSERT_EQ(c.Green(), by) << x << "," << y;
    }
  EXPECT_EQ(pattern.Texture(), bitmap.get());
  EXPECT_EQ(pattern.Ramp(), nullptr);
  EXPECT_EQ(pattern.HachureParam(), nullptr);
}

TEST(PatternTest, BlendedDrawsTheSamePixels) {
  Pattern pattern(SmallBitmap(), -2, 3);
  pattern.SetName(String("bricks"));
  // An opaque green would show in the pixels if it were blended in. The pattern is expected to
  // ignore it and to hand the copy the same bitmap and name.
  const std::shared_ptr<PaintServer> copy = pattern.Blended(0xFF00FF00);
  EXPECT_EQ(copy->Texture(), pattern.Texture());
  EXPECT_EQ(copy->Name().CreateUtf8String(), "bricks");
  for (int y = -3; y < 3; y++)
    for (int x = -4; x < 4; x++) EXPECT_EQ(copy->Color(x, y).Value(), pattern.Color(x, y).Value()) << x << "," << y;
}

TEST(PatternTest, EmptyOrMissingBitmapsAreTransparent) {
  const Pattern none(nullptr, 0, 0);
  EXPECT_EQ(none.Color(3, 4).Value(), 0u);
  const Pattern empty(std::make_shared<Bitmap>(), 0, 0);
  // Prefilled with a nonzero value, so an entry that Colors leaves unwritten is noticed.
  Color run[4] = {1, 1, 1, 1};
  empty.Colors(0, 0, 4, run);
  for (const Color& c : run) EXPECT_EQ(c.Value(), 0u);
}

TEST(PatternTest, RunsOfColoursMatchSingleColours) {
  const Pattern pattern(SmallBitmap(), 7, -11);
  const CHachure hachure(0xC0406080, 1.5, 5.5, 0.7);
  const PaintServer* servers[] = {&pattern, &hachure};
  int index = 0;
  for (const PaintServer* server : servers) {
    for (int y = -9; y < 9; y++) {
      Color run[64];
      // The run covers x from -30 to 33, so it crosses 0 and repeats the three-pixel pattern 21
      // times.
      server->Colors(-30, y, 64, run);
      for (int i = 0; i < 64; i++)
        ASSERT_EQ(run[i].Value(), server->Color(-30 + i, y).Value()) << "server " << index << " at " << i << "," << y;
    }
    index++;
  }
}

TEST(PaintTest, SetBlendColorTintsColourAndServer) {
  Paint plain(0xFF000000);
  plain.SetBlendColor(0x80FFFFFF);
  // White at alpha 0x80 over black moves each colour channel to 0x80, while the paint's own alpha
  // stays 0xFF.
  EXPECT_EQ(plain.color.Value(), 0xFF808080u);
  EXPECT_EQ(plain.paintServer, nullptr);

  const auto hachure = std::make_shared<CHachure>(0xFF000000, 2, 8, 0);
  Paint hatched(0xFF000000, hachure);
  hatched.SetBlendColor(0x80FFFFFF);
  ASSERT_NE(hatched.paintServer, nullptr);
  EXPECT_NE(hatched.paintServer, hachure) << "replaced by a tinted copy";
  EXPECT_EQ(hatched.paintServer->Color(0, 0).Value(), 0xFF808080u);
  // Paints can share one server, so the tint has to go into a new one and leave this one black.
  // The last part of the test uses it again and relies on that.
  EXPECT_EQ(hachure->Color(0, 0).Value(), 0xFF000000u);

  // Transparent blend colours leave everything as it was.
  Paint unchanged(0xFF112233, hachure);
  unchanged.SetBlendColor(0x00FFFFFF);
  EXPECT_EQ(unchanged.color.Value(), 0xFF112233u);
  EXPECT_EQ(unchanged.paintServer->Color(0, 0).Value(), 0xFF000000u);
}

}  // namespace
}  // namespace VeldspireCore
