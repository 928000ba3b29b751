// Tests of the hatching paint server.
#include "graphics/veldspire_hachure.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace VeldspireCore {
namespace {

constexpr double KPi = 3.14159265358979323846;

// A premultiplied colour scaled by a coverage, as the ramp stores it.
Color Covered(Color c, int coverage) {
  return Color::FromRgba(MulByte(c.Red(), coverage), MulByte(c.Green(), coverage), MulByte(c.Blue(), coverage),
                         MulByte(c.Alpha(), coverage));
}

TEST(HachureTest, RampOfTheWorkedExample) {
  // Width 2, interval 8, angle 0: pixels 0 and 1 are inside a line, 2 to 7
  // between lines, 8 reaches into the next line (coverage 247), 9 is inside
  // it and 10 is covered by its last 32nd.
  const Color colour = 0xFF2080C0;
  const CHachure hachure(colour, 2, 8, 0);
  struct TCase {
    int x;
    int rampIndex;
    Color expected;
  };
  const TCase cases[] = {
      {0, 0, colour},  {1, 32, colour},
      {2, 64, 0},      {5, 159, 0},
      {7, 223, 0},     {8, 255, Covered(colour, 247)},
      {9, 31, colour}, {10, 63, Covered(colour, 8)},
  };
  for (const TCase& c : cases) {
    for (int y : {0, 3, -17}) EXPECT_EQ(hachure.Color(c.x, y).Value(), c.expected.Value()) << "x " << c.x << " y " << y;
    EXPECT_EQ(hachure.RampEntries()[c.rampIndex].Value(), c.expected.Value()) << "ramp " << c.rampIndex;
  }
}

TEST(HachureTest, NegativePositionsRepeatThePattern) {
  // With an interval of 255/32 a pixel moves the ramp by 32 entries, so the
  // pattern repeats every 8 pixels exactly, also before 0.
  const CHachure hachure(0xFF000000, 1.5, 255.0 / 32, 0);
  for (int x = -40; x < 40; x++) EXPECT_EQ(hachure.Color(x, 0).Value(), hachure.Color(x + 8, 0).Value()) << "x " << x;
  EXPECT_NE(hachure.Color(-8, 0).Value(), 0u);
  EXPECT_EQ(hachure.Color(-4, 0).Value(), 0u);
}

TEST(HachureTest, AngleTurnsTheLines) {
  // At a quarter turn the normal points down: the colour changes with y and
  // not with x.
  const CHachure hachure(0xFF0000FF, 2, 8, KPi / 2);
  for (int y = 0; y < 16; y++)
    for (int x = 1; x < 40; x += 7)
      EXPECT_EQ(hachure.Color(x, y).Value(), hachure.Color(0, y).Value()) << x << "," << y;
  EXPECT_EQ(hachure.Color(3, 0).Value(), 0xFF0000FFu);
  EXPECT_EQ(hachure.Color(3, 4).Value(), 0u);
}

TEST(HachureTest, RampIsPremultiplied) {
  const CHachure hachure(0x80FF8040, 3, 6, 0);
  const Color full = hachure.Color(1, 0);
  // Half-transparent red 0x40, green 0x80, blue 0xFF keeps half of each.
  EXPECT_EQ(full.Value(), Color::FromRgba(32, 64, 128, 0x80).Value());
  EXPECT_EQ(hachure.HachureParam()->color.Value(), 0x80FF8040u);
}

TEST(HachureTest, IntervalsWithoutALengthTakeTheDefault) {
  // An interval of 0 (allowed by style sheets), less or not a number
  // hatches with the default interval of 4 pixels instead of dividing by 0.
  const CHachure reference(0xFF000000, 1, CHachure::KDefaultInterval, 0.5);
  for (double interval : {0.0, -3.0, std::numeric_limits<double>::quiet_NaN()}) {
    const CHachure hachure(0xFF000000, 1, interval, 0.5);
    EXPECT_EQ(hachure.HachureParam()->interval, 4.0) << interval;
    for (int i = 0; i < 256; i++)
      ASSERT_EQ(hachure.RampEntries()[i].Value(), reference.RampEntries()[i].Value()) << interval << " entry " << i;
    EXPECT_EQ(hachure.Color(7, 3).Value(), reference.Color(7, 3).Value());
  }
}

TEST(HachureTest, WidthsAtAndBeyondTheLimits) {
  // Lines wider than the interval cover everything at full colour; lines of
  // no width cover nothing.
  const CHachure wide(0xFF00FF00, 12, 8, 0.3);
  const CHachure none(0xFF00FF00, 0, 8, 0.3);
  for (int i = 0; i < 256; i++) {
    EXPECT_EQ(wide.RampEntries()[i].Value(), 0xFF00FF00u) << "wide, entry " << i;
    EXPECT_EQ(none.RampEntries()[i].Value(), 0u) << "none, entry " << i;
  }
  // Very dense lines (many per pixel) cover the share width / interval.
  const CHachure dense(0xFFFFFFFF, 0.0025, 0.01, 0);
  EXPECT_NEAR(dense.RampEntries()[100].Alpha(), 64, 1);
}

TEST(HachureTest, TextureTilesTheHatching) {
  // Angle 0 and interval 8 give k = 8, a 64 x 16 tile of vertical lines.
  const CHachure hachure(0xFF102030, 2, 8, 0);
  const Bitmap* texture = hachure.Texture();
  ASSERT_NE(texture, nullptr);
  EXPECT_EQ(texture->Type(), BitmapType::KColor32Bit);
  EXPECT_EQ(texture->Width(), 64u);
  EXPECT_EQ(texture->Height(), 16u);
  EXPECT_EQ(texture->RowBytes(), 256);
  const auto read = texture->ColorFunction();
  for (unsigned y = 0; y < 16; y++)
    for (unsigned x = 0; x < 64; x++)
      ASSERT_EQ(read(*texture, x, y).Value(), hachure.Color(static_cast<int>(x), static_cast<int>(y)).Value())
          << x << "," << y;
  EXPECT_EQ(hachure.Texture(), texture) << "made once and kept";

  // An angle of 45 degrees and interval 8: dy = 5.657, k = 11, n = m = 62.
  const CHachure slanted(0xFF102030, 2, 8, KPi / 4);
  EXPECT_EQ(slanted.Texture()->Width(), 62u);
  EXPECT_EQ(slanted.Texture()->Height(), 62u);
  // A quarter turn: m = 0 gives a tile 16 wide with 64 bytes a row.
  const CHachure vertical(0xFF102030, 2, 8, KPi / 2);
  EXPECT_EQ(vertical.Texture()->Width(), 16u);
  EXPECT_EQ(vertical.Texture()->Height(), 64u);
  EXPECT_EQ(vertical.Texture()->RowBytes(), 64);
}

TEST(HachureTest, BlendedCopyIsTinted) {
  const CHachure hachure(0xFF000000, 2, 8, 0);
  (void)hachure.Texture();
  const std::shared_ptr<PaintServer> tinted = hachure.Blended(0x80FFFFFF);
  const THachureParam* param = tinted->HachureParam();
  ASSERT_NE(param, nullptr);
  Color expected = 0xFF000000;
  expected.Blend(0x80FFFFFF);
  EXPECT_EQ(param->color.Value(), expected.Value());
  EXPECT_EQ(tinted->Color(0, 0).Value(), expected.Value());
  EXPECT_EQ(tinted->Color(4, 0).Value(), 0u);
  EXPECT_EQ(hachure.Color(0, 0).Value(), 0xFF000000u) << "the original is unchanged";
  // The copy makes its own texture, from the tinted colours.
  const Bitmap* texture = tinted->Texture();
  ASSERT_NE(texture, hachure.Texture());
  EXPECT_EQ(texture->ColorFunction()(*texture, 0, 0).Value(), expected.Value());
}

TEST(HachureTest, OnlyHachuresHaveParameters) {
  const CHachure hachure(0xFF000000, 2, 8, 0.25);
  EXPECT_EQ(hachure.Ramp(), nullptr);
  const THachureParam* param = hachure.HachureParam();
  ASSERT_NE(param, nullptr);
  EXPECT_EQ(param->width, 2);
  EXPECT_EQ(param->interval, 8);
  EXPECT_EQ(param->angle, 0.25);
}

}  // namespace
}  // namespace VeldspireCore
