/*
 * Checks splitting, cutting and clipping of quadratic and cubic curves given by their control
 * points. The functions overwrite the points passed to them, so the tests work on copies and
 * compare them with the originals. Cutting by coordinate first finds the parameter by bisection
 * and then cuts there, which leaves the cut end within KCutTolerance of the requested value.
 * Clipping reduces a monotonic curve to its part inside a rectangle and reports whether there is
 * one. Rounding differs between the operations: halving rounds down, while cutting integer points
 * rounds halves away from zero.
 */
#include "geometry/veldspire_spline.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/veldspire_rect.h"

using namespace VeldspireCore;

namespace {

// Comparing lists as text makes a failure show every coordinate and also catches a difference in
// length.
std::string Text(const std::vector<Point>& points) {
  std::string s;
  for (const Point& p : points) s += "(" + std::to_string(p.x) + "," + std::to_string(p.y) + ")";
  return s;
}

PointFP QuadraticAt(const Point& a, const Point& b, const Point& c, double t) {
  // Direct evaluation of the quadratic in Bernstein form, independent of the code under test, so
  // it can serve as a reference for the clipped curve.
  const double u = 1 - t;
  return PointFP(u * u * a.x + 2 * u * t * b.x + t * t * c.x, u * u * a.y + 2 * u * t * b.y + t * t * c.y);
}

TEST(SplineTest, SplitCubicHalvesInIntegersRoundingDown) {
  struct Case {
    const char* name;
    std::vector<Point> cubic;
    std::vector<Point> expected;
  };
  // Seven output points hold two cubics that share the middle one: indexes 0 to 3 and 3 to 6. For
  // the arch, the first midpoints are (0, 4), (4, 8) and (8, 4), the next (2, 6) and (6, 6), and
  // the last, (4, 6), is the shared point. In the second case -3 and 0 average to -1.5, which
  // becomes -2. In the third, adding two coordinates in 32 bits would overflow.
  const Case cases[] = {
      {"arch", {{0, 0}, {0, 8}, {8, 8}, {8, 0}}, {{0, 0}, {0, 4}, {2, 6}, {4, 6}, {6, 6}, {8, 4}, {8, 0}}},
      {"halves round toward minus infinity",
       {{-3, 0}, {0, -3}, {1, 1}, {3, 3}},
       {{-3, 0}, {-2, -2}, {-1, -2}, {0, -1}, {1, 0}, {2, 2}, {3, 3}}},
      {"extreme coordinates do not overflow",
       {{INT32_MAX, INT32_MIN}, {INT32_MAX, INT32_MIN}, {INT32_MAX, INT32_MIN}, {INT32_MAX, INT32_MIN}},
       std::vector<Point>(7, Point(INT32_MAX, INT32_MIN))},
  };
  for (const Case& c : cases) {
    std::vector<Point> points = c.cubic;
    // SplitCubic writes seven points into an array that starts with four, so the room must exist
    // beforehand. The filler (99, 99) shows up in the text if a slot is left unwritten.
    points.resize(7, Point(99, 99));
    Spline::SplitCubic(points.data());
    EXPECT_EQ(Text(points), Text(c.expected)) << c.name;
  }
}

TEST(SplineTest, CutAtParameterKeepsTheAskedPieceAndRoundsChangedPoints) {
  struct Case {
    const char* name;
    std::vector<Point> curve;
    double t;
    bool keepFirst;
    std::vector<Point> expected;
  };
  // The piece kept is the one before t when keepFirst is true, otherwise the one after it. Its
  // outer end stays as given, and the remaining points are computed and rounded.
  const Case cases[] = {
      {"quadratic first half", {{0, 0}, {10, 20}, {20, 0}}, 0.5, true, {{0, 0}, {5, 10}, {10, 10}}},
      {"quadratic second half", {{0, 0}, {10, 20}, {20, 0}}, 0.5, false, {{10, 10}, {15, 10}, {20, 0}}},
      // q0 = (2.5, 5), q1 = (12.5, 15), cut = (5, 7.5): halves away from zero.
      {"quadratic rounding", {{0, 0}, {10, 20}, {20, 0}}, 0.25, true, {{0, 0}, {3, 5}, {5, 8}}},
      {"quadratic rounding of negatives", {{0, 0}, {-10, -20}, {-20, 0}}, 0.25, true, {{0, 0}, {-3, -5}, {-5, -8}}},
      {"cubic first half", {{0, 0}, {0, 8}, {8, 8}, {8, 0}}, 0.5, true, {{0, 0}, {0, 4}, {2, 6}, {4, 6}}},
      {"cubic second half", {{0, 0}, {0, 8}, {8, 8}, {8, 0}}, 0.5, false, {{4, 6}, {6, 6}, {8, 4}, {8, 0}}},
  };
  for (const Case& c : cases) {
    std::vector<Point> p = c.curve;
    if (p.size() == 3)
      Spline::CutQuadraticAt(p[0], p[1], p[2], c.t, c.keepFirst);
    else
      Spline::CutCubicAt(p[0], p[1], p[2], p[3], c.t, c.keepFirst);
    EXPECT_EQ(Text(p), Text(c.expected)) << c.name;
  }
}

TEST(SplineTest, ParameterBisectionStopsWithinAQuarterUnit) {
  // A linear quadratic: 2.5 is met exactly at t = 0.25 after two halvings.
  EXPECT_EQ(Spline::QuadraticParameterAt(0, 5, 10, 2.5), 0.25);
  EXPECT_EQ(Spline::QuadraticParameterAt(10, 5, 0, 7.5), 0.25);
  const double values[] = {1, 123.4, 999};
  for (double v : values) {
    // With control values 0, 0, 1000, 1000 the cubic is 3000t² - 2000t³, evaluated here to turn
    // the parameter back into a coordinate. The tolerance applies to that coordinate, not to t.
    // The second call runs the same curve downwards, since the search has to work for falling
    // values too.
    const double t = Spline::CubicParameterAt(0, 0, 1000, 1000, v);
    const double x = 3000 * t * t - 2000 * t * t * t;
    EXPECT_NEAR(x, v, Spline::KCutTolerance) << v;
    const double tf = Spline::CubicParameterAt(1000, 1000, 0, 0, v);
    const double xf = 1000 - (3000 * tf * tf - 2000 * tf * tf * tf);
    EXPECT_NEAR(xf, v, Spline::KCutTolerance) << v;
  }
}

TEST(SplineTest, CutMonotonicCubicAtACoordinate) {
  // This arch rises and falls in y but is monotonic in x, so it may be cut at an x value.
  const PointFP a(0, 0), b(0, 100), c(100, 100), d(100, 0);
  // Values on or beyond an end point change nothing.
  for (double v : {0.0, 100.0, -5.0, 120.0}) {
    PointFP p0 = a, p1 = b, p2 = c, p3 = d;
    EXPECT_FALSE(Spline::CutMonotonicCubicAtX(p0, p1, p2, p3, v, true)) << v;
    EXPECT_EQ(p0, a);
    EXPECT_EQ(p1, b);
    EXPECT_EQ(p2, c);
    EXPECT_EQ(p3, d);
  }
  {
    PointFP p0 = a, p1 = b, p2 = c, p3 = d;
    // Keeping the first part leaves the start untouched and moves the end to the cut; the block
    // below does the reverse.
    ASSERT_TRUE(Spline::CutMonotonicCubicAtX(p0, p1, p2, p3, 30, true));
    EXPECT_EQ(p0, a);
    EXPECT_NEAR(p3.x, 30, Spline::KCutTolerance);
  }
  {
    PointFP p0 = a, p1 = b, p2 = c, p3 = d;
    ASSERT_TRUE(Spline::CutMonotonicCubicAtX(p0, p1, p2, p3, 30, false));
    EXPECT_NEAR(p0.x, 30, Spline::KCutTolerance);
    EXPECT_EQ(p3, d);
  }
  {
    // Falling in y from 90 to 0: the part after 40.
    PointFP p0(0, 90), p1(10, 60), p2(20, 30), p3(30, 0);
    // The control points are evenly spaced on a straight line, so y = 90 - 90t reaches 40 at t =
    // 5/9, where x is 30 * 5/9 = 50/3. The line is three times as steep in y as in x, so an error
    // of KCutTolerance in y stays below 0.1 in x.
    ASSERT_TRUE(Spline::CutMonotonicCubicAtY(p0, p1, p2, p3, 40, false));
    EXPECT_NEAR(p0.y, 40, Spline::KCutTolerance);
    EXPECT_NEAR(p0.x, 50.0 / 3, 0.1);
    EXPECT_EQ(p3, PointFP(30, 0));
  }
}

TEST(SplineTest, ClipMonotonicCurveToRectangle) {
  const Rect rect(0, 0, 100, 100);
  struct Case {
    const char* name;
    std::vector<Point> curve;
    bool inside;
  };
  // Touching is not enough to be inside: a curve that ends on the minimum x edge, starts on the
  // maximum x edge or runs along an edge counts as outside. Rising, falling and constant
  // coordinates are listed separately because the edge that is crossed first depends on the
  // direction.
  const Case cases[] = {
      {"inside", {{10, 10}, {50, 20}, {90, 90}}, true},
      {"left of the rectangle", {{-50, 10}, {-30, 20}, {-10, 90}}, false},
      {"ends on the minimum x edge", {{-50, 10}, {-30, 20}, {0, 90}}, false},
      {"starts on the maximum x edge", {{100, 10}, {130, 20}, {150, 90}}, false},
      {"enters across minimum x", {{-50, 10}, {0, 10}, {50, 90}}, true},
      {"crosses both x edges", {{-50, 50}, {50, 50}, {150, 60}}, true},
      {"falling across both y edges", {{20, 150}, {30, 50}, {40, -50}}, true},
      {"falling, leaving through minimum y", {{20, 50}, {30, 10}, {40, -50}}, true},
      {"constant y inside", {{-50, 50}, {50, 50}, {150, 50}}, true},
      {"constant y on the edge", {{-50, 100}, {50, 100}, {150, 100}}, false},
      {"cubic crossing both x edges", {{-50, 40}, {0, 45}, {100, 55}, {150, 60}}, true},
      {"cubic below", {{-50, -40}, {0, -30}, {100, -20}, {150, -10}}, false},
  };
  for (const Case& c : cases) {
    std::vector<Point> p = c.curve;
    const bool inside = p.size() == 3 ? Spline::ClipMonotonicQuadratic(p[0], p[1], p[2], rect)
                                      : Spline::ClipMonotonicCubic(p[0], p[1], p[2], p[3], rect);
    EXPECT_EQ(inside, c.inside) << c.name;
    // The points are compared only when a part was kept; after a false result the test expects
    // nothing of them.
    if (!inside) continue;
    // The part kept runs from edge to edge where the curve crossed them:
    // its ends lie within the rectangle, up to the cut tolerance and the
    // rounding of the cut points.
    for (const Point& q : {p.front(), p.back()}) {
      EXPECT_GE(q.x, rect.minX - 1) << c.name;
      EXPECT_LE(q.x, rect.maxX + 1) << c.name;
      EXPECT_GE(q.y, rect.minY - 1) << c.name;
      EXPECT_LE(q.y, rect.maxY + 1) << c.name;
    }
  }
}

// The kept part of a quadratic lies on the original curve: its points are
// those of the curve between the two cuts.
TEST(SplineTest, ClippedQuadraticFollowsTheOriginalCurve) {
  const Point s(-100, 0), c(100, 0), e(100, 200);
  Point p0 = s, p1 = c, p2 = e;
  // Here x = -100 + 400t - 200t² and y = 200t². The curve enters at x = 0 with t about 0.293 and
  // leaves at x = 90 with t about 0.776, where y is about 120.6 and so below the top of 150.
  ASSERT_TRUE(Spline::ClipMonotonicQuadratic(p0, p1, p2, Rect(0, -10, 90, 150)));
  EXPECT_NEAR(p0.x, 0, 1);
  EXPECT_NEAR(p2.x, 90, 1);  // it leaves through the right edge, below the top
  EXPECT_LT(p2.y, 150);
  for (int i = 0; i <= 10; i++) {
    const PointFP q = QuadraticAt(p0, p1, p2, i / 10.0);
    // Within 1.5 units of the original: the cut tolerance plus rounding.
    double best = 1e300;
    // The original moves at most 0.1 units between two of these samples, so the grid adds little
    // to the measured distance.
    for (int j = 0; j <= 4000; j++) {
      const PointFP o = QuadraticAt(s, c, e, j / 4000.0);
      best = std::min(best, std::hypot(o.x - q.x, o.y - q.y));
    }
    EXPECT_LT(best, 1.5) << i;
  }
}

}  // namespace
