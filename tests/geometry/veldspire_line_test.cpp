/*
 * Checks the line and segment functions: crossings, tangents, nearest points, squared distances
 * and the LineFP methods. Most tests walk a table of cases and name the failing one in the
 * message. Outputs are often preset to values no case expects, so a function that leaves one unset
 * is noticed. Degenerate input has fixed answers here: parallel lines report an error code but
 * still fill in a point, and a zero-length direction counts as +x in the tangent functions and in
 * PointAtLength.
 */
#include "geometry/veldspire_line.h"

#include <cmath>

#include <gtest/gtest.h>

#include "base/veldspire_result.h"

using namespace VeldspireCore;

namespace {

// The type pair gives the place of the crossing along the first line and then along the second.
// The crossing field is what the floating-point form returns, including the point it gives when
// there is no crossing.
struct IntersectionCase {
  const char* name;
  PointFP a0, a1, b0, b1;
  uint32_t code;
  IntersectionType type;
  PointFP crossing;
};

TEST(LineIntersectionTest, PositionsOfTheCrossing) {
  using T = IntersectionType;
  // Lines are extended without end, so a crossing outside the segments still succeeds and the type
  // tells where it lies. From (2, 0) to (10, 0) the crossing (0, 0) comes before the start, giving
  // KBefore. End points count as KOn. Parallel lines give the first line's end, here (10, 0).
  const IntersectionCase cases[] = {
      {"crossing", {0, 0}, {10, 10}, {0, 10}, {10, 0}, 0, {T::KOn, T::KOn}, {5, 5}},
      {"touching at an end point", {0, 0}, {10, 0}, {10, -5}, {10, 5}, 0, {T::KOn, T::KOn}, {10, 0}},
      {"touching at a start point", {0, 0}, {10, 0}, {0, 0}, {0, 5}, 0, {T::KOn, T::KOn}, {0, 0}},
      {"before the first, on the second", {2, 0}, {10, 0}, {0, -5}, {0, 5}, 0, {T::KBefore, T::KOn}, {0, 0}},
      {"beyond the first, beyond the second", {0, 0}, {1, 0}, {5, 5}, {5, 4}, 0, {T::KBeyond, T::KBeyond}, {5, 0}},
      {"on the first, before the second", {0, 0}, {10, 0}, {5, 1}, {5, 2}, 0, {T::KOn, T::KBefore}, {5, 0}},
      {"parallel", {0, 0}, {10, 0}, {0, 5}, {10, 5}, KErrorNoIntersection, {}, {10, 0}},
      {"collinear overlapping", {0, 0}, {10, 0}, {5, 0}, {15, 0}, KErrorNoIntersection, {}, {10, 0}},
      {"zero-length segment", {3, 3}, {3, 3}, {0, 0}, {10, 10}, KErrorNoIntersection, {}, {3, 3}},
  };
  for (const auto& c : cases) {
    double x = -1, y = -1;
    // Preset to a pair outside the expected ones, so the parallel cases show that the type is
    // reset even on an error.
    IntersectionType t{9, 9};
    EXPECT_EQ(LineIntersection(x, y, c.a0.x, c.a0.y, c.a1.x, c.a1.y, c.b0.x, c.b0.y, c.b1.x, c.b1.y, &t), c.code)
        << c.name;
    EXPECT_EQ(t.first, c.type.first) << c.name;
    EXPECT_EQ(t.second, c.type.second) << c.name;
    EXPECT_DOUBLE_EQ(x, c.crossing.x) << c.name;
    EXPECT_DOUBLE_EQ(y, c.crossing.y) << c.name;

    // The integer form agrees, except that parallel lines give the first
    // line's start.
    Point p;
    IntersectionType ti{9, 9};
    // All coordinates in the table are whole numbers, so rounding the inputs changes nothing and
    // both forms see the same lines.
    EXPECT_EQ(LineIntersection(p, RoundedPoint(c.a0), RoundedPoint(c.a1), RoundedPoint(c.b0), RoundedPoint(c.b1), &ti),
              c.code)
        << c.name;
    EXPECT_EQ(ti, t) << c.name;
    EXPECT_EQ(p, c.code ? RoundedPoint(c.a0) : RoundedPoint(c.crossing)) << c.name;
  }
}

TEST(LineIntersectionTest, IntegerCrossingRoundsOffsetsHalfAwayFromZero) {
  // The crossing of these lines lies at (2.5, -2.5) from the first start.
  Point p;
  EXPECT_EQ(LineIntersection(p, {0, 0}, {10, -10}, {0, -5}, {5, 0}), 0u);
  EXPECT_EQ(p, Point(3, -3));
  // Without a type the result is the same.
  EXPECT_EQ(LineIntersection(p, {100, 100}, {110, 90}, {100, 95}, {105, 100}), 0u);
  // The true crossing is (102.5, 97.5). The offset from the first start, (2.5, -2.5), is rounded
  // to (3, -3) and then added, giving 97; rounding the coordinate itself would give 98.
  EXPECT_EQ(p, Point(103, 97));
}

TEST(LineTest, VertexTangent) {
  PointFP r;
  // The unit directions into and out of the vertex are added and scaled by 512: (10, 0) + 512 *
  // (1, 1) = (522, 512). The lengths of the two sides do not matter.
  GetVertexTangent(r, {0, 0}, {10, 0}, {10, 10});
  EXPECT_DOUBLE_EQ(r.x, 522);
  EXPECT_DOUBLE_EQ(r.y, 512);
  // A path that turns straight back gives the vertex.
  GetVertexTangent(r, {0, 0}, {10, 0}, {0, 0});
  EXPECT_DOUBLE_EQ(r.x, 10);
  EXPECT_DOUBLE_EQ(r.y, 0);
  // A zero-length incoming direction counts as +x.
  Point p;
  GetVertexTangent(p, Point(5, 5), Point(5, 5), Point(5, 6));
  EXPECT_EQ(p, Point(517, 517));
}

TEST(LineTest, SegmentContainsPointWhicheverEndIsLarger) {
  // The point (10, 0) is not on this diagonal, yet the answer is true: the test covers the box
  // spanned by the ends, edges included. It settles containment only for a point already known to
  // lie on the line.
  EXPECT_TRUE(LineSegmentContainsPoint({10, 10}, {0, 0}, {10, 0}));
  EXPECT_TRUE(LineSegmentContainsPoint({0, 10}, {10, 0}, {5, 5}));
  EXPECT_FALSE(LineSegmentContainsPoint({0, 0}, {10, 10}, {11, 5}));
  EXPECT_FALSE(LineSegmentContainsPoint({0, 0}, {10, 10}, {5, -1}));
}

TEST(LineTest, DistanceFromSegmentToPoint) {
  struct Case {
    const char* name;
    double px, py;
    double distance;
    PointFP nearest;
  };
  // Distances are squared, and the nearest point is held to the segment: (-3, 4) measures to the
  // start, 9 + 16 = 25.
  const Case cases[] = {
      {"before the start", -3, 4, 25, {0, 0}},
      {"beyond the end", 13, 4, 25, {10, 0}},
      {"beside the segment", 4, 3, 9, {4, 0}},
      {"on the segment", 7, 0, 0, {7, 0}},
  };
  for (const auto& c : cases) {
    double nx = -1, ny = -1;
    EXPECT_NEAR(DistanceSquaredFromLineSegmentToPoint(0, 0, 10, 0, c.px, c.py, &nx, &ny), c.distance, 1e-12) << c.name;
    EXPECT_NEAR(nx, c.nearest.x, 1e-12) << c.name;
    EXPECT_NEAR(ny, c.nearest.y, 1e-12) << c.name;
    EXPECT_NEAR(DistanceSquaredFromLineSegmentToPoint(0, 0, 10, 0, c.px, c.py), c.distance, 1e-12) << c.name;
  }
  // A zero-length segment measures to its start.
  EXPECT_DOUBLE_EQ(DistanceSquaredFromLineSegmentToPoint(1, 1, 1, 1, 4, 5), 25);
  // The line has no ends, so x = 20 adds nothing and 3 * 3 = 9 remains. Measured to the segment it
  // would be 100 + 9 = 109.
  EXPECT_DOUBLE_EQ(DistanceSquaredFromLineToPoint(0, 0, 10, 0, 20, 3), 9);
  EXPECT_DOUBLE_EQ(DistanceSquaredFromLineToPoint(0, 0, 1, 1, 1, 0), 0.5);
}

TEST(LineTest, DistanceBetweenSegments) {
  using T = IntersectionType;
  struct Case {
    const char* name;
    PointFP a0, a1, b0, b1;
    double distance;
    PointFP nearestA, nearestB;
    IntersectionType type;
  };
  // The type describes where the extended lines cross, not the nearest points. In "both ends
  // apart" they cross at (3, 0), beyond A and before B, while the nearest points (1, 0) and (3, 4)
  // give 4 + 16 = 20. Parallel segments leave the type at its default.
  const Case cases[] = {
      {"crossing", {0, 0}, {10, 10}, {0, 10}, {10, 0}, 0, {5, 5}, {5, 5}, {T::KOn, T::KOn}},
      {"B ends short of A", {0, 0}, {10, 0}, {5, 2}, {5, 8}, 4, {5, 0}, {5, 2}, {T::KOn, T::KBefore}},
      {"A ends short of B", {5, 9}, {5, 3}, {0, 0}, {10, 0}, 9, {5, 3}, {5, 0}, {T::KBeyond, T::KOn}},
      {"both ends apart", {0, 0}, {1, 0}, {3, 4}, {3, 5}, 20, {1, 0}, {3, 4}, {T::KBeyond, T::KBefore}},
      {"parallel, B's start nearest", {0, 0}, {10, 0}, {4, 3}, {20, 3}, 9, {4, 0}, {4, 3}, {}},
      {"parallel, A's end nearest", {0, 0}, {10, 0}, {12, 3}, {20, 3}, 13, {10, 0}, {12, 3}, {}},
  };
  for (const auto& c : cases) {
    PointFP na, nb;
    IntersectionType t{9, 9};
    EXPECT_NEAR(DistanceSquaredBetweenLineSegments(c.a0, c.a1, c.b0, c.b1, &na, &nb, &t), c.distance, 1e-9) << c.name;
    EXPECT_NEAR(na.x, c.nearestA.x, 1e-9) << c.name;
    EXPECT_NEAR(na.y, c.nearestA.y, 1e-9) << c.name;
    EXPECT_NEAR(nb.x, c.nearestB.x, 1e-9) << c.name;
    EXPECT_NEAR(nb.y, c.nearestB.y, 1e-9) << c.name;
    EXPECT_EQ(t, c.type) << c.name;
  }
}

TEST(LineTest, LineTangent) {
  double x, y;
  // The direction (3, 4) has length 5, so 10 along it adds (6, 8) to the start. A negative length
  // goes backwards from the start.
  GetLineTangent(1, 1, 4, 5, 10, x, y);
  EXPECT_DOUBLE_EQ(x, 7);
  EXPECT_DOUBLE_EQ(y, 9);
  GetLineTangent(1, 1, 4, 5, -5, x, y);
  EXPECT_DOUBLE_EQ(x, -2);
  EXPECT_DOUBLE_EQ(y, -3);
  GetLineTangent(2, 3, 2, 3, 4, x, y);
  EXPECT_DOUBLE_EQ(x, 6);
  EXPECT_DOUBLE_EQ(y, 3);
}

TEST(LineFPTest, PointAtLengthExtrapolatesAndCachesLength) {
  const LineFP line(0, 0, 3, 4);
  // A negative length means not measured yet. PointAtLength fills it in even on a const line.
  EXPECT_LT(line.length, 0);
  const PointFP mid = line.PointAtLength(2.5);
  EXPECT_DOUBLE_EQ(line.length, 5);
  EXPECT_DOUBLE_EQ(mid.x, 1.5);
  EXPECT_DOUBLE_EQ(mid.y, 2);
  const PointFP before = line.PointAtLength(-5);
  EXPECT_DOUBLE_EQ(before.x, -3);
  EXPECT_DOUBLE_EQ(before.y, -4);
  // The stored length is used as it is.
  line.length = 10;
  // With the length set to 10, a distance of 5 is half the way, so x is 1.5. A stored length is
  // not checked against the end points.
  EXPECT_DOUBLE_EQ(line.PointAtLength(5).x, 1.5);

  const LineFP dot(2, 2, 2, 2);
  const PointFP p = dot.PointAtLength(3);
  EXPECT_DOUBLE_EQ(p.x, 5);
  EXPECT_DOUBLE_EQ(p.y, 2);
}

TEST(LineFPTest, DistanceExceedsInTheSegmentsOwnFrame) {
  struct Case {
    const char* name;
    LineFP line;
    double x0, y0, x1, y1;
    int count;
    bool exceeds;
  };
  // The maximum is 3 and must be exceeded, not just reached. Past an end the distance is a true
  // radius: (-2.5, 2.5) is within 3 on both axes but about 3.54 away. The count says how many of
  // the two points are tested.
  const Case cases[] = {
      {"beside, within", {0, 0, 10, 0}, 5, 2, 0, 0, 1, false},
      {"beside, exactly at the maximum", {0, 0, 10, 0}, 5, 3, 0, 0, 1, false},
      {"beside, beyond", {0, 0, 10, 0}, 5, 3.5, 0, 0, 1, true},
      {"count 1 ignores the second point", {0, 0, 10, 0}, 5, 0, 50, 50, 1, false},
      {"count 2 tests the second point", {0, 0, 10, 0}, 5, 0, 50, 50, 2, true},
      {"count 0", {0, 0, 10, 0}, 50, 50, 50, 50, 0, false},
      {"before the start, diagonal", {0, 0, 10, 0}, -2.5, 2.5, 0, 0, 1, true},
      {"beyond the end, within", {0, 0, 10, 0}, 12, 1, 0, 0, 1, false},
      {"vertical segment", {0, 0, 0, 10}, 2, 5, 0, 0, 1, false},
      {"vertical segment, beyond", {0, 0, 0, 10}, 0, 14, 0, 0, 1, true},
      {"right-to-left segment", {10, 0, 0, 0}, -2, 0, 0, 0, 1, false},
      {"right-to-left segment, beside", {10, 0, 0, 0}, 5, -4, 0, 0, 1, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.line.DistanceExceeds(c.x0, c.y0, c.x1, c.y1, c.count, 3), c.exceeds) << c.name;
  }
}

}  // namespace
