// Tests of the gradient paint servers.
#include "graphics/veldspire_gradient.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace VeldspireCore {
namespace {

// Colour values hold alpha in the top byte, then blue, green and red, with red in the lowest byte.
// 0xFF0000FF is therefore opaque red, and 0xFFFF0000 opaque blue.
constexpr Color KRed = 0xFF0000FF;
constexpr Color KGreen = 0xFF00FF00;
constexpr Color KBlue = 0xFFFF0000;

// Gives ramp entry i the opaque colour with red i, so that a colour read
// back tells its ramp index.
template <class TGradient>
void NumberTheRamp(TGradient& gradient) {
  // A range takes in its start and leaves out its end, so {i, i + 1} sets entry i alone and the
  // 256 ranges cover the ramp without overlap. Alpha 255 matters: ranges premultiply their colour,
  // and a lower alpha would change the red that stands for the index.
  std::vector<TGradientRange> ranges;
  for (int i = 0; i < 256; i++) ranges.push_back({i, i + 1, Color::FromRgba(static_cast<uint32_t>(i), 0, 0, 255)});
  gradient.SetRanges(ranges.data(), ranges.size());
}

TEST(GradientTest, NewGradientsAreTransparentAndPad) {
  const CRampGradient ramp;
  EXPECT_EQ(ramp.Spread(), KSpreadPad);
  for (int i = 0; i < 256; i++) EXPECT_EQ(ramp.Ramp()[i].Value(), 0u);
}

TEST(GradientTest, StopsFillTheRamp) {
  // Each case checks only the listed ramp entries, so a failure names the case and the entry.
  struct TCase {
    const char* name;
    std::vector<TGradientStop> stops;
    std::vector<std::pair<int, Color>> entries;
  };
  // A stop at offset t falls on entry 256 * t: 0.25 on 64, 0.5 on 128, 0.75 on 192. Offset 1 thus
  // falls one past the last entry, which is why entry 255 of red to blue still has a red of 1. The
  // premultiplied case takes 0x80 / 255 of each channel: 64 gives 32, 128 gives 64 and 255 gives
  // 128.
  const TCase cases[] = {
      {"red to blue",
       {{0.0, KRed}, {1.0, KBlue}},
       {{0, KRed}, {128, Color::FromRgba(128, 0, 128, 255)}, {255, Color::FromRgba(1, 0, 255, 255)}}},
      {"one stop at the middle", {{0.5, KGreen}}, {{0, KGreen}, {127, KGreen}, {128, KGreen}, {255, KGreen}}},
      {"three stops",
       {{0.0, KRed}, {0.5, KGreen}, {1.0, KBlue}},
       {{0, KRed}, {64, Color::FromRgba(128, 128, 0, 255)}, {128, KGreen}, {255, Color::FromRgba(0, 2, 254, 255)}}},
      {"stops inside keep their colours outside",
       {{0.25, KRed}, {0.75, KBlue}},
       {{0, KRed}, {63, KRed}, {64, KRed}, {192, KBlue}, {255, KBlue}}},
      {"offsets beyond 1 count as 1", {{0.0, KRed}, {3.0, KBlue}}, {{255, Color::FromRgba(1, 0, 255, 255)}}},
      {"transparent stops are premultiplied: half of each channel",
       {{0.0, 0x80FF8040}},
       {{0, Color::FromRgba(32, 64, 128, 0x80)}}},
  };
  for (const TCase& c : cases) {
    CRampGradient gradient;
    gradient.SetStops(c.stops.data(), c.stops.size());
    for (const auto& [index, colour] : c.entries)
      EXPECT_EQ(gradient.Ramp()[index].Value(), colour.Value()) << c.name << ", entry " << index;
  }
  // No stops: nothing changes.
  CRampGradient gradient;
  // The count of 0 goes with a null pointer here, and the new gradient's entries must stay at 0.
  gradient.SetStops(nullptr, 0);
  EXPECT_EQ(gradient.Ramp()[100].Value(), 0u);
}

TEST(GradientTest, RangesOverwriteTheStops) {
  CRampGradient gradient;
  const TGradientStop stops[] = {{0.0, KRed}, {1.0, KRed}};
  gradient.SetStops(stops, 2);
  // The ranges reach past both ends of the ramp on purpose: {-5, 2} may set only entries 0 and 1,
  // and {250, 300} only 250 to 255. Entries 2 and 249 are checked below because they are the
  // nearest ones that must keep the red of the stops.
  const TGradientRange ranges[] = {{-5, 2, KGreen}, {250, 300, 0x80FFFFFF}, {10, 10, KBlue}};
  gradient.SetRanges(ranges, 3);
  EXPECT_EQ(gradient.Ramp()[0].Value(), KGreen.Value());
  EXPECT_EQ(gradient.Ramp()[1].Value(), KGreen.Value());
  EXPECT_EQ(gradient.Ramp()[2].Value(), KRed.Value());
  EXPECT_EQ(gradient.Ramp()[10].Value(), KRed.Value()) << "an empty range sets nothing";
  EXPECT_EQ(gradient.Ramp()[249].Value(), KRed.Value());
  EXPECT_EQ(gradient.Ramp()[250].Value(), 0x80808080u) << "premultiplied";
  EXPECT_EQ(gradient.Ramp()[255].Value(), 0x80808080u);
}

TEST(GradientTest, LinearAlongItsLineWithEachSpread) {
  // From (0, 0) to (100, 0): pixel 0 gives entry 0, pixel 100 entry 255,
  // pixel 150 (entry 383) entry 255, 127 or 128 by the spread method and
  // pixel -60 (entry -153) entry 0, 103 or 152.
  struct TCase {
    int32_t spread;
    int at150;
    int atMinus60;
  };
  // Repeat keeps the low byte: 383 - 256 = 127 and -153 + 256 = 103. Reflect runs every second
  // stretch of 256 backwards: 511 - 383 = 128, and -153 mirrors to 152. Entries 0, 153 and 255 lie
  // within the ramp, so all three methods must agree on them.
  const TCase cases[] = {{KSpreadPad, 255, 0}, {KSpreadRepeat, 127, 103}, {KSpreadReflect, 128, 152}};
  for (const TCase& c : cases) {
    CLinearGradient gradient(Point(0, 0), Point(100, 0));
    NumberTheRamp(gradient);
    gradient.SetSpread(c.spread);
    // The line is horizontal, so y must have no effect, even when negative.
    for (int y : {0, 7, -30}) {
      EXPECT_EQ(gradient.Color(0, y).Red(), 0) << "spread " << c.spread;
      EXPECT_EQ(gradient.Color(100, y).Red(), 255) << "spread " << c.spread;
      EXPECT_EQ(gradient.Color(60, y).Red(), 153) << "spread " << c.spread;
      EXPECT_EQ(gradient.Color(150, y).Red(), c.at150) << "spread " << c.spread;
      EXPECT_EQ(gradient.Color(-60, y).Red(), c.atMinus60) << "spread " << c.spread;
    }
  }
}

TEST(GradientTest, LinearInAnyDirection) {
  CLinearGradient diagonal(Point(10, 10), Point(20, 20));
  NumberTheRamp(diagonal);
  EXPECT_EQ(diagonal.Color(10, 10).Red(), 0);
  EXPECT_EQ(diagonal.Color(20, 20).Red(), 255);
  // The pixel is projected onto the line: its offset (10, 2) times the line's (10, 10) is 120,
  // over the squared length 200 gives 0.6, and 0.6 * 255 = 153.
  EXPECT_EQ(diagonal.Color(20, 12).Red(), 153) << "0.6 of the way along the line, off it";
  CLinearGradient upwards(Point(0, 100), Point(0, 0));
  NumberTheRamp(upwards);
  EXPECT_EQ(upwards.Color(5, 100).Red(), 0);
  EXPECT_EQ(upwards.Color(5, 0).Red(), 255);
  // Equal ends: x scaled by 255 from the point.
  CLinearGradient point(Point(4, 4), Point(4, 4));
  NumberTheRamp(point);
  EXPECT_EQ(point.Color(4, 9).Red(), 0);
  // One pixel to the right already reaches the end of the ramp, and y plays no part.
  EXPECT_EQ(point.Color(5, 9).Red(), 255);
  // The two-colour form.
  const CLinearGradient two(Point(0, 0), Point(10, 0), KRed, KBlue);
  EXPECT_EQ(two.Color(0, 0).Value(), KRed.Value());
  // The end pixel reads entry 255, which is one step short of the second colour, so the result is
  // not exactly KBlue.
  EXPECT_EQ(two.Color(10, 0).Value(), Color::FromRgba(1, 0, 255, 255).Value());
}

TEST(GradientTest, RadialByDistance) {
  CRadialGradient gradient(Point(10, 10), 20);
  NumberTheRamp(gradient);
  EXPECT_EQ(gradient.Color(10, 10).Red(), 0);
  EXPECT_EQ(gradient.Color(30, 10).Red(), 255);
  EXPECT_EQ(gradient.Color(10, -10).Red(), 255);
  // The offsets 12 and 16 make a 3-4-5 triangle with distance 20, the full radius, so this pixel
  // must match those straight to the right and straight up.
  EXPECT_EQ(gradient.Color(22, 26).Red(), 255) << "distance 20";
  // Distance 10 of 20 gives 127.5, which rounds up to 128.
  EXPECT_EQ(gradient.Color(20, 10).Red(), 128);
  EXPECT_EQ(gradient.Color(50, 10).Red(), 255) << "padded";
  // A radius of 0 or less behaves as 1.
  for (int radius : {0, -4}) {
    CRadialGradient small(Point(0, 0), radius);
    NumberTheRamp(small);
    EXPECT_EQ(small.Color(0, 0).Red(), 0);
    EXPECT_EQ(small.Color(1, 0).Red(), 255);
  }
}

TEST(GradientTest, RampByX) {
  CRampGradient gradient;
  NumberTheRamp(gradient);
  EXPECT_EQ(gradient.Color(0, 5).Red(), 0);
  EXPECT_EQ(gradient.Color(200, -9).Red(), 200);
  // Only the low byte of x picks the entry, 300 - 256 = 44, although the spread method is still
  // the default pad. A ramp gradient has no line or radius to scale x by.
  EXPECT_EQ(gradient.Color(300, 0).Red(), 44);
  EXPECT_EQ(gradient.Color(-1, 0).Red(), 255) << "negative x wraps like its low byte";
}

TEST(GradientTest, BlendedCopiesAreTinted) {
  CLinearGradient gradient(Point(0, 0), Point(10, 0), KRed, KBlue);
  gradient.SetName(String("sky"));
  gradient.SetSpread(KSpreadRepeat);
  const std::shared_ptr<PaintServer> tinted = gradient.Blended(0x80FFFFFF);
  // The expected colour is computed with the same Blend call on the first stop, so the test ties
  // the tinted ramp to that operation and not to a fixed number.
  Color expected = KRed;
  expected.Blend(0x80FFFFFF);
  EXPECT_EQ(tinted->Color(0, 0).Value(), expected.Value());
  EXPECT_EQ(tinted->Color(10, 3).Value(), tinted->Ramp()[255].Value());
  EXPECT_EQ(tinted->Name().CreateUtf8String(), "sky");
  EXPECT_EQ(gradient.Color(0, 0).Value(), KRed.Value()) << "the original is unchanged";
  // The cast relies on the tinted copy being of the same class as its source; name and spread
  // method must come along with the ramp.
  EXPECT_EQ(static_cast<CLinearGradient&>(*tinted).Spread(), KSpreadRepeat);
}

TEST(GradientTest, OnlyRampsNoTexturesOrHachures) {
  const CRadialGradient radial(Point(0, 0), 5);
  EXPECT_EQ(radial.Texture(), nullptr);
  EXPECT_NE(radial.Ramp(), nullptr);
  EXPECT_EQ(radial.HachureParam(), nullptr);
}

// Colors fills a whole run in one call and must give exactly what Color gives pixel by pixel, for
// all three kinds of gradient. A change to one path without the other shows up here.
TEST(GradientTest, RunsOfColoursMatchSingleColours) {
  CLinearGradient linear(Point(3, -7), Point(41, 19));
  CRadialGradient radial(Point(-5, 12), 33);
  CRampGradient ramp;
  // Reflect is used because the runs go far beyond the line and the radius, where a slip in the
  // index on either side of the ramp gives another red.
  for (CLinearOrRadialGradient* g : std::initializer_list<CLinearOrRadialGradient*>{&linear, &radial, &ramp}) {
    NumberTheRamp(*g);
    g->SetSpread(KSpreadReflect);
  }
  const PaintServer* servers[] = {&linear, &radial, &ramp};
  int index = 0;
  for (const PaintServer* server : servers) {
    for (int y = -40; y < 60; y += 3) {
      Color run[300];
      // The run covers x from -120 to 179, so it starts at a negative x and crosses the start of
      // each gradient.
      server->Colors(-120, y, 300, run);
      for (int i = 0; i < 300; i++)
        ASSERT_EQ(run[i].Value(), server->Color(-120 + i, y).Value()) << "server " << index << " at " << i << "," << y;
    }
    // The index serves only to name the server in the failure message.
    index++;
  }
}

}  // namespace
}  // namespace VeldspireCore
