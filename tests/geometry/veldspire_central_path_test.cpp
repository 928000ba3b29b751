#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "framework/veldspire_engine.h"
#include "geometry/veldspire_contour.h"
#include "geometry/veldspire_line.h"
#include "support/veldspire_geometry_fixtures.h"

using namespace VeldspireCore;
using VeldspireTest::MakeContour;
using VeldspireTest::MakeRectangle;

namespace {

const Rect KNoClip = Rect::Largest();

// A C open to the right: a 300 x 300 square less the notch x 80..300,
// y 80..220. Its centre of gravity lies in the notch.
Contour CShape(int32_t scale = 1) {
  Contour c = MakeContour({{0, 0}, {300, 0}, {300, 80}, {80, 80}, {80, 220}, {300, 220}, {300, 300}, {0, 300}}, true);
  for (size_t i = 0; i < c.Points(); i++) {
    const OutlinePoint p = c.Point(i);
    c.SetPoint(i, OutlinePoint(p.x * scale, p.y * scale));
  }
  return c;
}

// A Y of bars 20 wide: arms about 212 long to (-150, 150) and (150, 150)
// and a stem of 40 down to y = -40. Its centre of gravity lies between the
// arms, outside the shape.
Contour YShape() {
  return MakeContour(
      {{-10, -40}, {10, -40}, {10, -4}, {157, 143}, {143, 157}, {0, 14}, {-143, 157}, {-157, 143}, {-10, -4}}, true);
}

double Distance(const OutlinePoint& p, double x, double y) { return std::hypot(p.x - x, p.y - y); }

// The largest distance of a point of `path` outside `shape`.
double WorstOutside(const Contour& path, const MContour& shape) {
  double worst = 0;
  for (size_t i = 0; i < path.Points(); i++) {
    const OutlinePoint p = path.Point(i);
    worst = std::max(worst, shape.DistanceFromPoint(PointFP(p.x, p.y)));
  }
  return worst;
}

TEST(CentralPathTest, LongThinRectangleGetsItsHorizontalChord) {
  const Contour rect = MakeRectangle(0, 0, 1000, 40);
  for (const bool horizontalOnly : {false, true}) {
    Line chord(Point(1, 1), Point(1, 1));
    const Contour path = rect.CentralPath(nullptr, KNoClip, false, chord, horizontalOnly);
    ASSERT_EQ(path.Points(), 2u) << "horizontal only " << horizontalOnly;
    EXPECT_FALSE(path.Closed());
    EXPECT_EQ(path.Point(0).y, 20) << "horizontal only " << horizontalOnly;
    EXPECT_EQ(path.Point(1).y, 20) << "horizontal only " << horizontalOnly;
    EXPECT_GE(path.Length(), 999.0) << "horizontal only " << horizontalOnly;
    EXPECT_EQ(chord, Line(path.Point(0).ToPoint(), path.Point(1).ToPoint())) << "horizontal only " << horizontalOnly;
  }
}

TEST(CentralPathTest, CShapeGetsACurvedPathInsideIt) {
  // Scale 1 draws the shape into a 200 x 150 bitmap scaled down; scale 2
  // scales further, and the bitmap path still comes back in the contour's
  // units.
  for (const int32_t scale : {1, 2}) {
    const Contour shape = CShape(scale);
    Line chord(Point(5, 5), Point(6, 6));
    const Contour path = shape.CentralPath(nullptr, KNoClip, false, chord, false);
    ASSERT_GE(path.Points(), 3u) << "scale " << scale;
    EXPECT_FALSE(path.Closed());
    EXPECT_EQ(chord, Line()) << "scale " << scale;  // the centre lies outside: no chord tried
    // One pixel of the scaled bitmap is 1.5 units at scale 1.
    EXPECT_LE(WorstOutside(path, shape), 3.0 * scale) << "scale " << scale;
    // It runs from the upper arm through the back to the lower arm.
    const OutlinePoint first = path.Point(0);
    const OutlinePoint last = path.Point(path.Points() - 1);
    EXPECT_GT(std::max(first.y, last.y), 220 * scale) << "scale " << scale;
    EXPECT_LT(std::min(first.y, last.y), 80 * scale) << "scale " << scale;
    EXPECT_GT(std::max(first.x, last.x), 150 * scale) << "scale " << scale;
    bool throughBack = false;
    for (size_t i = 0; i < path.Points(); i++) throughBack |= path.Point(i).x < 80 * scale;
    EXPECT_TRUE(throughBack) << "scale " << scale;
  }
}

TEST(CentralPathTest, YShapeFollowsItsTwoLongestArms) {
  const Contour shape = YShape();
  Line chord;
  const Contour path = shape.CentralPath(nullptr, KNoClip, false, chord, false);
  ASSERT_GE(path.Points(), 2u);
  EXPECT_EQ(chord, Line());
  const OutlinePoint a = path.Point(0);
  const OutlinePoint b = path.Point(path.Points() - 1);
  const OutlinePoint& left = a.x < b.x ? a : b;
  const OutlinePoint& right = a.x < b.x ? b : a;
  // Thinning shortens each arm by about half its width.
  EXPECT_LT(Distance(left, -150, 150), 30) << left.x << "," << left.y;
  EXPECT_LT(Distance(right, 150, 150), 30) << right.x << "," << right.y;
  for (size_t i = 0; i < path.Points(); i++) EXPECT_GT(path.Point(i).y, -20) << "point " << i << " in the stem";
  EXPECT_LE(WorstOutside(path, shape), 4.0);
}

TEST(CentralPathTest, HorizontalOnlyKeepsTheHorizontalChordWhenTheBitmapIsUsed) {
  // A tall bar: its horizontal chord (30 long) is too short, so the bitmap
  // path along the bar is the result.
  const Contour bar = MakeRectangle(0, 0, 30, 600);
  Line chord;
  const Contour path = bar.CentralPath(nullptr, KNoClip, false, chord, true);
  EXPECT_EQ(chord.start.y, chord.end.y);
  EXPECT_EQ(chord.start.y, 300);
  EXPECT_NEAR(std::abs(chord.end.x - chord.start.x), 30, 1);
  ASSERT_GE(path.Points(), 2u);
  const OutlinePoint first = path.Point(0);
  const OutlinePoint last = path.Point(path.Points() - 1);
  EXPECT_GT(std::abs(last.y - first.y), 400);
  EXPECT_LT(std::abs(last.x - first.x), 10);
}

TEST(CentralPathTest, SixtyFourthsGiveThePixelResultScaledBack) {
  struct Case {
    const char* name;
    Contour shape;  // in pixels
  } cases[] = {
      {"chord", MakeRectangle(10, 10, 510, 50)},
      {"bitmap", CShape()},
  };
  for (const Case& k : cases) {
    Contour scaled = k.shape;
    for (size_t i = 0; i < scaled.Points(); i++) {
      const OutlinePoint p = scaled.Point(i);
      // Sub-pixel offsets vanish when rounded down to whole pixels.
      scaled.SetPoint(i, OutlinePoint(p.x * 64 + 17, p.y * 64 + 40));
    }
    Line pixelChord, chord64;
    const Contour pixels = k.shape.CentralPath(nullptr, KNoClip, false, pixelChord, false);
    const Contour path64 = scaled.CentralPath(nullptr, KNoClip, true, chord64, false);
    ASSERT_EQ(path64.Points(), pixels.Points()) << k.name;
    ASSERT_GE(pixels.Points(), 2u) << k.name;
    for (size_t i = 0; i < pixels.Points(); i++) {
      EXPECT_EQ(path64.Point(i).x, pixels.Point(i).x * 64) << k.name << " point " << i;
      EXPECT_EQ(path64.Point(i).y, pixels.Point(i).y * 64) << k.name << " point " << i;
    }
    EXPECT_EQ(chord64.start.x, pixelChord.start.x * 64) << k.name;
    EXPECT_EQ(chord64.end.y, pixelChord.end.y * 64) << k.name;
  }
}

TEST(CentralPathTest, EngineAndOwnScanConverterAgree) {
  const auto engine = std::make_shared<CEngine>();
  const Contour shape = CShape();
  Line chord1, chord2;
  const Contour withEngine = shape.CentralPath(engine, KNoClip, false, chord1, false);
  const Contour without = shape.CentralPath(nullptr, KNoClip, false, chord2, false);
  EXPECT_GE(withEngine.Points(), 3u);
  EXPECT_TRUE(withEngine == without);
}

TEST(CentralPathTest, ClipRectangleLimitsThePath) {
  // Only the left 400 of a 1000-wide band is inside the clip.
  const Contour band = MakeRectangle(0, 0, 1000, 40);
  Line chord;
  const Contour path = band.CentralPath(nullptr, Rect(0, -10, 400, 50), false, chord, false);
  ASSERT_EQ(path.Points(), 2u);
  for (size_t i = 0; i < 2; i++) {
    EXPECT_LE(path.Point(i).x, 401) << i;
    EXPECT_GE(path.Point(i).x, 0) << i;
  }
  EXPECT_GE(path.Length(), 399.0);
}

TEST(CentralPathTest, NoPathGivesAnEmptyResult) {
  struct Case {
    const char* name;
    Contour shape;
    Rect clip;
  } cases[] = {
      {"open contour", MakeContour({{0, 0}, {100, 0}, {100, 100}, {0, 100}}, false), KNoClip},
      {"clipped away", MakeRectangle(0, 0, 100, 100), Rect(500, 500, 600, 600)},
      {"two points", MakeContour({{0, 0}, {100, 0}}, true), KNoClip},
      {"empty", Contour(), KNoClip},
  };
  for (Case& k : cases) {
    k.shape.SetClosed(k.name != std::string("open contour"));
    Line chord(Point(3, 3), Point(4, 4));
    const Contour path = k.shape.CentralPath(nullptr, k.clip, false, chord, false);
    EXPECT_EQ(path.Points(), 0u) << k.name;
    EXPECT_EQ(chord, Line()) << k.name;
  }
}

}  // namespace
