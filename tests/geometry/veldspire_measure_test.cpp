/*
 * Checks the measuring functions of contours and outlines on small hand-made shapes: signed area,
 * orientation, bounds, containment, clipping, centroids, lengths and points along a path. Many
 * tests are tables whose rows pair a shape with its expected answers; a loop puts the questions
 * and streams the row's name or input on failure. Contours are often wrapped in an outline as
 * well, to show how an outline combines the answers of its contours. The last two tests cover
 * geodesic measures against a projection and the floating-point views.
 */
#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

#include <gtest/gtest.h>

#include "base/veldspire_arithmetic.h"
#include "base/veldspire_result.h"
#include "base/veldspire_string.h"

#include "geometry/veldspire_contour.h"
#include "geometry/veldspire_contour_fp.h"
#include "geometry/veldspire_outline.h"
#include "geometry/veldspire_projection.h"
#include "support/veldspire_geometry_fixtures.h"

using namespace VeldspireCore;
using VeldspireTest::MakeContour;
using VeldspireTest::MakeOnCurveContour;
using VeldspireTest::MakeOutline;
using VeldspireTest::MakeRectangle;

namespace {

using VeldspireTest::Cub;
using VeldspireTest::Quad;

struct Probe {
  double x, y;
  bool inside;
};

// One row of the shape table. The area is positive for anticlockwise contours and negative for
// clockwise ones, summed over all contours, so the sign and the orientation flag of a one-contour
// row must agree.
struct ShapeCase {
  const char* name;
  Outline path;
  double area;
  bool anticlockwise;  // of the first contour
  Rect box;
  std::vector<Probe> probes;
};

// Area with sign, orientation, bounds and even-odd containment of typical
// shapes.
TEST(MeasureTest, ShapeTable) {
  const Contour square = MakeRectangle(0, 0, 10, 10);
  const Contour reversed = MakeRectangle(0, 0, 10, 10, false);
  const Contour hole = MakeRectangle(3, 3, 7, 7, false);
  // Running the same way as the outer square, this adds its 16 units to the area instead of taking
  // them off, while even-odd containment still treats it as a hole.
  const Contour sameWayHole = MakeRectangle(3, 3, 7, 7);
  // Two triangles meeting at (5, 5).
  const Contour bowTie = MakeContour({{0, 0}, {10, 0}, {5, 5}, {10, 10}, {0, 10}, {5, 5}}, true);
  // A clockwise triangle with a spike, collinear at the leftmost point.
  const Contour spike = MakeContour({{0, 0}, {10, 0}, {10, 10}, {20, 0}}, true);
  // The same points backwards. At the leftmost point (0, 0) both neighbours, (10, 0) and (20, 0),
  // lie on one line, so the turn there tells nothing and the direction has to come from the whole
  // contour.
  const Contour spikeReversed = MakeContour({{20, 0}, {10, 10}, {10, 0}, {0, 0}}, true);

  // The areas follow from signed sums: 100 - 16 = 84 with the reversed hole, 100 + 16 = 116 with
  // the hole running the same way, and 25 + 25 = 50 for the two triangles of the bow tie. For the
  // spike the edge terms are 0, 100, -200 and 0, and half their sum is -50.
  const ShapeCase cases[] = {
      {"square", MakeOutline({square}), 100, true, {0, 0, 10, 10}, {{5, 5, true}, {15, 5, false}, {-1, 5, false}}},
      {"reversed square", MakeOutline({reversed}), -100, false, {0, 0, 10, 10}, {{5, 5, true}, {5, 11, false}}},
      {"square with a hole",
       MakeOutline({square, hole}),
       84,
       true,
       {0, 0, 10, 10},
       {{5, 5, false}, {1, 1, true}, {8, 5, true}, {12, 5, false}}},
      {"hole running the same way",
       MakeOutline({square, sameWayHole}),
       116,
       true,
       {0, 0, 10, 10},
       {{5, 5, false}, {1, 1, true}}},
      {"self-touching",
       MakeOutline({bowTie}),
       50,
       true,
       {0, 0, 10, 10},
       {{5, 2, true}, {5, 8, true}, {2, 5, false}, {8, 5, false}}},
      {"collinear at the pivot", MakeOutline({spike}), -50, false, {0, 0, 20, 10}, {{12, 2, true}, {5, 5, false}}},
      {"collinear at the pivot reversed", MakeOutline({spikeReversed}), 50, true, {0, 0, 20, 10}, {{12, 2, true}}},
  };
  for (const ShapeCase& c : cases) {
    EXPECT_DOUBLE_EQ(c.path.Area(), c.area) << c.name;
    const Contour& first = c.path.ContourAt(0);
    // For these closed contours the boolean and the enum form must agree; they part company for
    // open contours and for fewer than three points, as the next test shows.
    EXPECT_EQ(first.Anticlockwise(), c.anticlockwise) << c.name;
    EXPECT_EQ(first.Orientation(), c.anticlockwise ? PolygonOrientation::Anticlockwise : PolygonOrientation::Clockwise)
        << c.name;
    EXPECT_EQ(c.path.CBox(), c.box) << c.name;
    for (const Probe& p : c.probes)
      EXPECT_EQ(c.path.Contains(p.x, p.y), p.inside) << c.name << " at " << p.x << "," << p.y;
    // The box itself needs no clipping; a box one unit smaller does.
    EXPECT_EQ(c.path.ClipType(c.box), 0) << c.name;
    Rect smaller = c.box;
    // Each box is tight, so moving its right side in by one leaves at least one point outside. The
    // answer is 1 and not 2 because none of these shapes has control points.
    smaller.maxX -= 1;
    EXPECT_EQ(c.path.ClipType(smaller), 1) << c.name;
  }
}

// Orientation() answers None for an open contour and for two points. Three coincident points pass
// both conditions but enclose no area, and that zero falls on the Clockwise side.
TEST(MeasureTest, OrientationOfDegenerateContours) {
  struct Case {
    const char* name;
    Contour contour;
    PolygonOrientation orientation;
  };
  const Case cases[] = {
      {"open", MakeContour({{0, 0}, {10, 0}, {10, 10}}, false), PolygonOrientation::None},
      {"two points", MakeContour({{0, 0}, {10, 0}}, true), PolygonOrientation::None},
      {"coincident points", MakeContour({{4, 4}, {4, 4}, {4, 4}}, true), PolygonOrientation::Clockwise},
      {"closed triangle", MakeContour({{0, 0}, {10, 0}, {10, 10}}, true), PolygonOrientation::Anticlockwise},
  };
  for (const Case& c : cases) EXPECT_EQ(c.contour.Orientation(), c.orientation) << c.name;
  // Anticlockwise() ignores the closed flag: the open triangle that has orientation None above
  // still answers true here. With two points there is no turn to judge and the answer is false.
  EXPECT_TRUE(MakeContour({{0, 0}, {10, 0}, {10, 10}}, false).Anticlockwise());
  EXPECT_FALSE(MakeContour({{0, 0}, {10, 0}}, false).Anticlockwise());
}

// A polygon spanning most of the 32-bit range: differences and sums of its
// coordinates overflow 32-bit integers.
TEST(MeasureTest, LargePolygonMeasuresCorrectly) {
  // Each coordinate fits in 32 bits, but the side of 4'000'000'000 does not. The area of 1.6e19
  // exceeds even a signed 64-bit integer, so the expected value is computed in double.
  constexpr int64_t big = 2'000'000'000;
  const Contour square = MakeRectangle(-big, -big, big, big);
  const Contour reversed = MakeRectangle(-big, -big, big, big, false);
  const double side = 2.0 * big;

  EXPECT_DOUBLE_EQ(square.Area(), side * side);
  EXPECT_DOUBLE_EQ(reversed.Area(), -side * side);
  EXPECT_TRUE(square.Anticlockwise());
  EXPECT_FALSE(reversed.Anticlockwise());
  // Three sides, not four: Length() leaves out the edge that closes the contour. A caller who
  // needs the full perimeter must add that edge.
  EXPECT_DOUBLE_EQ(square.Length(), 3 * side);
  // The expected values here and in BoundsAndCounts fit the largest absolute coordinate times
  // 1.42, rounded up. As 1.42 is just above the square root of 2, this is an upper bound: the
  // corners are really about 2'828'427'125 away.
  EXPECT_EQ(square.MaxDistanceFromOrigin(), 2'840'000'000);
  EXPECT_TRUE(square.CBoxBiggerThan(std::numeric_limits<int32_t>::max()));
  EXPECT_TRUE(square.Contains(0, 0));
  // The probe at 2.1e9 lies beyond the top side at 2e9 but still within the 32-bit range.
  EXPECT_FALSE(square.Contains(0, 2.1e9));
  const PointFP c = square.CenterOfGravity();
  EXPECT_NEAR(c.x, 0, 1e-3);
  EXPECT_NEAR(c.y, 0, 1e-3);

  // A clockwise triangle with a spike, straight at its leftmost point, so
  // that the sum over all edges decides; its terms overflow 32 bits.
  constexpr int32_t e = 2'100'000'000;
  const Contour spike = MakeContour({{-e, -e}, {0, -e}, {0, e}, {e, -e}}, true);
  const Contour spikeReversed = MakeContour({{e, -e}, {0, e}, {0, -e}, {-e, -e}}, true);
  EXPECT_FALSE(spike.Anticlockwise());
  EXPECT_TRUE(spikeReversed.Anticlockwise());
  // The triangle has a base of 2e along x = 0 and a height of e, so its area is -e * e, about
  // -4.41e18.
  EXPECT_LT(spike.Area(), 0);

  // A long rectangle has its principal axis along x at any scale.
  for (int64_t scale : {int64_t(1), int64_t(10'000'000)}) {
    // The products are formed in 64 bits. At the larger scale the corners reach 2'000'000'000,
    // which still fits a 32-bit coordinate, though the width of 4'000'000'000 does not.
    const Contour bar = MakeRectangle(-200 * scale, -10 * scale, 200 * scale, 10 * scale);
    // This overload takes a centre point and returns a direction in integers, unlike Orientation()
    // without arguments, which returns the winding.
    const Point axis = bar.Orientation(Point(0, 0));
    EXPECT_GT(axis.x, 0) << scale;
    EXPECT_EQ(axis.y, 0) << scale;
    // The same limit holds at both scales, so the length of the returned vector does not grow with
    // the shape. Use it as a direction, not as a size.
    EXPECT_LE(axis.x, 2047) << scale;
  }
}

TEST(MeasureTest, PrincipalAxis) {
  // Reversing the contour flips the sign of its area, and the centre and axis must not change with
  // it.
  for (bool anticlockwise : {true, false}) {
    const Contour bar = MakeRectangle(0, 0, 400, 20, anticlockwise);
    PointFP center, axis;
    bar.GetPrincipalAxis(center, axis);
    EXPECT_NEAR(center.x, 200, 1e-9) << anticlockwise;
    EXPECT_NEAR(center.y, 10, 1e-9) << anticlockwise;
    // An axis has no preferred end, so (1, 0) and (-1, 0) are equally good and the sign is
    // dropped.
    EXPECT_NEAR(std::abs(axis.x), 1, 1e-12) << anticlockwise;
    EXPECT_NEAR(axis.y, 0, 1e-12) << anticlockwise;
  }
  PointFP center, axis;
  MakeContour({{0, 0}, {5, 5}}, true).GetPrincipalAxis(center, axis);
  // Two points enclose no area, and the axis falls back to (1, 0) instead of following the
  // diagonal between them.
  EXPECT_EQ(axis, PointFP(1, 0));
  // The integer overload has a different fallback: coincident points give (0, 1).
  EXPECT_EQ(MakeContour({{3, 3}, {3, 3}, {3, 3}}, true).Orientation(Point(3, 3)), Point(0, 1));
}

TEST(MeasureTest, ClipTypeWithCurves) {
  const Rect rect(0, 0, 100, 100);
  struct Case {
    const char* name;
    Outline path;
    // 0 means that no point lies outside the rectangle, 1 that a point does and the path has
    // straight lines alone, 2 that a point does and the path has curves. The two conditions may be
    // met by different contours of the outline. Control points are tested like other points, so
    // one outside is enough, and points on the edges count as inside.
    int clipType;
  };
  const Case cases[] = {
      {"curve inside", MakeOutline({MakeContour({{10, 10}, {50, 90, Quad}, {90, 10}}, false)}), 0},
      {"curve with an on-curve point outside", MakeOutline({MakeContour({{10, 10}, {50, 90, Quad}, {190, 10}}, false)}),
       2},
      {"control point outside", MakeOutline({MakeContour({{10, 10}, {50, 190, Cub}, {60, 190, Cub}, {90, 10}}, false)}),
       2},
      {"outside point in one contour, control point in the next",
       MakeOutline(
           {MakeContour({{-10, 10}, {90, 10}}, false), MakeContour({{10, 10}, {50, 90, Quad}, {90, 10}}, false)}),
       2},
      {"polyline crossing the edge", MakeOutline({MakeContour({{10, 10}, {150, 10}}, false)}), 1},
      {"polyline on the edges", MakeOutline({MakeContour({{0, 0}, {100, 100}}, false)}), 0},
      {"no contours", Outline(), 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.path.ClipType(rect), c.clipType) << c.name;
    EXPECT_EQ(c.path.IsClippingNeeded(rect), c.clipType != 0) << c.name;
  }
  const OnCurveContour plain = MakeOnCurveContour({{10, 10}, {150, 10}}, false);
  EXPECT_EQ(plain.ClipType(rect), 1);
  // No point can lie outside the largest rectangle, so it gives 0 for a polyline and for a path
  // with curves, though both leave the smaller rectangle above.
  EXPECT_EQ(plain.ClipType(Rect::Largest()), 0);
  EXPECT_EQ(cases[1].path.ClipType(Rect::Largest()), 0);
}

TEST(MeasureTest, RectangleTests) {
  const Rect rect(0, 0, 100, 100);
  struct Case {
    const char* name;
    Contour contour;
    // Containment includes all four edges, while intersection leaves out the maximum ones: (100,
    // 50) is contained but does not intersect. An empty contour is contained, having no point that
    // could lie outside, and intersects nothing. A closed contour around the rectangle intersects
    // it by its interior; the same corners left open do not.
    bool containedIn, intersects, mayIntersect;
  };
  const Case cases[] = {
      {"point inside", MakeContour({{50, 50}}, false), true, true, true},
      {"point on the maximum edge", MakeContour({{100, 50}}, false), true, false, false},
      {"point on the minimum corner", MakeContour({{0, 0}}, false), true, true, true},
      {"segment across without points inside", MakeContour({{-10, 50}, {110, 50}}, false), false, true, true},
      {"open line passing by", MakeContour({{-10, 150}, {110, 150}}, false), false, false, false},
      {"closed contour around the rectangle", MakeRectangle(-10, -10, 110, 110), false, true, true},
      {"open contour around the rectangle", MakeContour({{-10, -10}, {110, -10}, {110, 110}, {-10, 110}}, false), false,
       false, false},
      {"closed contour beside it", MakeRectangle(200, 0, 300, 100), false, false, false},
      {"empty", Contour(), true, false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.contour.IsContainedIn(rect), c.containedIn) << c.name;
    EXPECT_EQ(c.contour.Intersects(rect), c.intersects) << c.name;
    EXPECT_EQ(c.contour.MayIntersect(rect), c.mayIntersect) << c.name;
    // The contour under test comes second, behind a point far outside the rectangle. The outline
    // must therefore look past its first contour, and that point must not change the answer.
    const Outline path = MakeOutline({MakeContour({{1000, 1000}}, false), c.contour});
    EXPECT_EQ(path.Intersects(rect), c.intersects) << c.name;
    EXPECT_EQ(path.MayIntersect(rect), c.mayIntersect) << c.name;
  }
  // A margin reaches a point just outside; extreme sides stay where they are.
  const Contour outside = MakeContour({{105, 50}}, false);
  // A margin of 5 moves the right side to 105, but the maximum side is excluded, so a point at x =
  // 105 needs a margin of 6.
  EXPECT_FALSE(outside.MayIntersect(rect, 5));
  EXPECT_TRUE(outside.MayIntersect(rect, 6));
  // Adding 10 to the largest 32-bit value would overflow; a side wrapped round to a negative
  // number would shut out the point at the maximum minus 1.
  const Rect toTheEnd(0, 0, std::numeric_limits<int32_t>::max(), 100);
  EXPECT_TRUE(MakeContour({{std::numeric_limits<int32_t>::max() - 1, 50}}, false).MayIntersect(toTheEnd, 10));
  EXPECT_TRUE(MakeContour({{1, 1}}, false).IsContainedIn(Rect::Largest()));
}

TEST(MeasureTest, BoundsAndCounts) {
  // An outline without contours has a zero box, but one holding an empty contour gives an inverted
  // box with its minimum above its maximum. Code that reads the box must expect both forms.
  EXPECT_EQ(Outline().CBox(), Rect(0, 0, 0, 0));
  const Outline oneEmpty = MakeOutline({Contour()});
  EXPECT_EQ(oneEmpty.CBox(), Rect(std::numeric_limits<int32_t>::max(), std::numeric_limits<int32_t>::max(),
                                  std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::min()));
  EXPECT_TRUE(oneEmpty.IsEmpty());
  EXPECT_FALSE(oneEmpty.End().has_value());

  const Outline path = MakeOutline(
      {MakeContour({{0, 0}, {3, 4, Quad}, {6, 0}}, false), Contour(), MakeContour({{-7, 2}}, false), Contour()});
  // The top side at 4 comes from the control point (3, 4), which the curve itself does not reach:
  // the box encloses control points, not the exact curve.
  EXPECT_EQ(path.CBox(), Rect(-7, 0, 6, 4));
  EXPECT_EQ(path.PointCount(), 4u);
  EXPECT_TRUE(path.HasCurves());
  EXPECT_FALSE(path.IsEmpty());
  EXPECT_FALSE(path.IsPoint());
  // The last contour is empty, so the end is taken from the last contour that has a point.
  EXPECT_EQ(path.End(), Point(-7, 2));
  EXPECT_TRUE(MakeContour({{1, 2}}, false).IsPoint());
  EXPECT_FALSE(MakeOnCurveContour({{0, 0}, {1, 1}}, false).HasCurves());

  // Width 13 and height 4: bigger than 12, not bigger than 13.
  EXPECT_TRUE(path.CBoxBiggerThan(12));
  EXPECT_FALSE(path.CBoxBiggerThan(13));
  // Without contours the answer is false whatever the limit, even for -1, which the zero width of
  // the box would exceed.
  EXPECT_FALSE(Outline().CBoxBiggerThan(-1));

  // 100 * 1.42 = 142, and 1 * 1.42 is rounded up to 2. The sign of the coordinate does not matter.
  EXPECT_EQ(MakeContour({{100, -3}}, false).MaxDistanceFromOrigin(), 142);
  EXPECT_EQ(MakeContour({{0, -1}}, false).MaxDistanceFromOrigin(), 2);
  EXPECT_EQ(Outline().MaxDistanceFromOrigin(), 0);
}

TEST(MeasureTest, Equality) {
  const Contour outline = MakeContour({{0, 0}, {5, 5}}, true);
  struct Case {
    const char* name;
    Outline other;
    bool equal;
  };
  // Equality takes in the coordinates, the kind of each point, the closed flag and the number of
  // contours. An extra contour counts even when it is empty.
  const Case cases[] = {
      {"same", MakeOutline({outline}), true},
      {"open", MakeOutline({MakeContour({{0, 0}, {5, 5}}, false)}), false},
      {"a control point", MakeOutline({MakeContour({{0, 0}, {5, 5, Quad}}, true)}), false},
      {"another point", MakeOutline({MakeContour({{0, 0}, {5, 6}}, true)}), false},
      {"more contours", MakeOutline({outline, Contour()}), false},
  };
  for (const Case& c : cases) EXPECT_EQ(MakeOutline({outline}) == c.other, c.equal) << c.name;
  // The two contour classes compare equal when their points and closed flags match.
  EXPECT_TRUE(outline == MakeOnCurveContour({{0, 0}, {5, 5}}, true));
}

TEST(MeasureTest, GridOrientedRectangle) {
  struct Case {
    const char* name;
    Contour contour;
    bool rectangle;
    Rect rect;
  };
  // The contour must be closed, with sides along the axes. It may start at any of these corners,
  // with a horizontal or a vertical side, and run either way. A fifth point is accepted when it
  // repeats the first.
  const Case cases[] = {
      {"four corners", MakeContour({{10, 20}, {0, 20}, {0, 0}, {10, 0}}, true), true, {0, 0, 10, 20}},
      {"starting with a vertical side", MakeContour({{0, 0}, {0, 5}, {8, 5}, {8, 0}}, true), true, {0, 0, 8, 5}},
      {"last repeats first", MakeContour({{0, 0}, {8, 0}, {8, 5}, {0, 5}, {0, 0}}, true), true, {0, 0, 8, 5}},
      {"fifth point elsewhere", MakeContour({{0, 0}, {8, 0}, {8, 5}, {0, 5}, {0, 1}}, true), false, {}},
      {"open", MakeContour({{0, 0}, {8, 0}, {8, 5}, {0, 5}}, false), false, {}},
      {"diamond", MakeContour({{5, 0}, {10, 5}, {5, 10}, {0, 5}}, true), false, {}},
  };
  for (const Case& c : cases) {
    // Starting from a rectangle that no row expects makes sure that a positive answer also fills
    // in the result.
    Rect rect(-1, -1, -1, -1);
    EXPECT_EQ(c.contour.IsGridOrientedRectangle(&rect), c.rectangle) << c.name;
    // The output pointer may be null when the yes or no is enough, and an outline with a single
    // contour gives that contour's answer.
    EXPECT_EQ(MakeOutline({c.contour}).IsGridOrientedRectangle(nullptr), c.rectangle) << c.name;
    // After a negative answer the rectangle is not checked, so callers should not count on what it
    // holds.
    if (c.rectangle) {
      EXPECT_EQ(rect, c.rect) << c.name;
    }
  }
  // Two contours are refused even when both are the same rectangle.
  EXPECT_FALSE(MakeOutline({MakeRectangle(0, 0, 1, 1), MakeRectangle(0, 0, 1, 1)}).IsGridOrientedRectangle());
}

TEST(MeasureTest, LengthsAndPointsAtDistance) {
  const Outline path = MakeOutline({MakeContour({{0, 0}, {10, 0}}, true), Contour(),
                                    MakeContour({{100, 0}, {100, 0}, {100, 10}}, false), MakeContour({{7, 7}}, false)});
  // 10 + 0 + 10 + 0: the closing edge of the first contour, the empty contour, the repeated point
  // and the single point add nothing.
  EXPECT_DOUBLE_EQ(path.Length(), 20);
  struct Case {
    double distance;
    PointFP point;
  };
  // Distances run on from one contour to the next: 15 uses up the 10 of the first and goes 5 into
  // the third, giving (100, 5). Exactly 10 still belongs to the first contour. Negative distances
  // give the first point, and those past the end give the last point of the outline, (7, 7).
  const Case cases[] = {{-5, {0, 0}},   {0, {0, 0}},     {5, {5, 0}},  {10, {10, 0}},
                        {15, {100, 5}}, {20, {100, 10}}, {100, {7, 7}}};
  for (const Case& c : cases) EXPECT_EQ(path.PointAtLength(c.distance), c.point) << c.distance;
  EXPECT_EQ(Outline().PointAtLength(3), PointFP(0, 0));
  EXPECT_DOUBLE_EQ(Outline().Length(), 0);
}

TEST(MeasureTest, ContourPointAtLengthWithOffset) {
  const Contour line = MakeContour({{0, 0}, {10, 0}, {10, 10}}, false);
  struct Case {
    double distance, offset;
    PointFP point;
    int segment;
  };
  // A positive offset turns the direction of travel by 90 degrees from +x towards +y. At distance
  // 12 the path is at (10, 2) heading along +y, so an offset of 1 leads to (9, 2). The corner at
  // distance 10 belongs to the segment that ends there, and 50 stops at the end of segment 1.
  const Case cases[] = {
      {0, 3, {0, 3}, 0},   {-2, 0, {0, 0}, 0},  {4, 0, {4, 0}, 0},  {4, 2, {4, 2}, 0},
      {4, -2, {4, -2}, 0}, {10, 0, {10, 0}, 0}, {12, 1, {9, 2}, 1}, {50, 0, {10, 10}, 1},
  };
  for (const Case& c : cases) {
    // The marker 99 is no valid segment, so an index that was not written shows up.
    int segment = 99;
    EXPECT_EQ(line.PointAtLength(c.distance, c.offset, &segment), c.point) << c.distance << " " << c.offset;
    EXPECT_EQ(segment, c.segment) << c.distance << " " << c.offset;
  }
  int segment = 99;
  // A single point has no direction; the offset then goes along +y, and the segment is -1. An
  // empty contour gives the origin, without the offset.
  EXPECT_EQ(MakeContour({{4, 4}}, false).PointAtLength(5, 1, &segment), PointFP(4, 5));
  EXPECT_EQ(segment, -1);
  EXPECT_EQ(Contour().PointAtLength(5, 1, &segment), PointFP(0, 0));
  EXPECT_EQ(segment, -1);

  double start = 1, end = 1;
  // Both angles look from an end into the line: from (0, 0) along +x is 0, and from (10, 10) back
  // down to (10, 5) is -pi/2. With 0 as the argument both are set to 0.
  line.GetAngles(5, start, end);
  EXPECT_DOUBLE_EQ(start, 0);
  EXPECT_DOUBLE_EQ(end, -std::numbers::pi / 2);
  line.GetAngles(0, start, end);
  EXPECT_EQ(start, 0);
  EXPECT_EQ(end, 0);
}

TEST(MeasureTest, CentresAndFractionalPoints) {
  EXPECT_EQ(MakeRectangle(0, 0, 10, 10).CenterOfGravity(), PointFP(5, 5));
  // Collinear points enclose no area to divide by, and the result is the first point, not the
  // middle one.
  EXPECT_EQ(MakeContour({{2, 2}, {4, 4}, {6, 6}}, true).CenterOfGravity(), PointFP(2, 2));
  EXPECT_EQ(Outline().CenterOfGravity(), PointFP(0, 0));
  // The hole pulls the centroid away from it.
  const Outline holed = MakeOutline({MakeRectangle(0, 0, 10, 10), MakeRectangle(0, 0, 5, 10, false)});
  const PointFP c = holed.CenterOfGravity();
  // The areas weigh the centres: (100 * 5 - 50 * 2.5) / 50 = 7.5. The hole must run the other way
  // for its area to count as negative.
  EXPECT_NEAR(c.x, 7.5, 1e-12);
  EXPECT_NEAR(c.y, 5, 1e-12);

  const Contour contour = MakeContour({{0, 0}, {10, -5, Quad}, {20, 20}}, false);
  EXPECT_EQ(contour.FractionalPoint(1), OutlinePoint(10, -5, Quad));
  // The integer part selects a point and the fraction moves towards the next one. Halfway to (10,
  // -5) is (5, -2.5), rounded away from zero to (5, -3); 1.25 gives (12.5, 1.25), rounded to (13,
  // 1). Whole numbers keep the kind of the point, while points in between are plain ones.
  EXPECT_EQ(contour.FractionalPoint(0.5), OutlinePoint(5, -3));
  EXPECT_EQ(contour.FractionalPoint(1.25), OutlinePoint(13, 1));
  EXPECT_EQ(contour.FractionalPoint(2), OutlinePoint(20, 20));
}

// The geodesic measure of a path in map units equals that of its corners in
// degrees; open contours add length only, and the contours add up.
TEST(MeasureTest, SphericalAreaAndLength) {
  const Projection projection{String(KWebMercatorDefinition)};
  const std::vector<PointFP> degrees = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
  Contour square;
  // The corners are rounded to whole map units, hence the relative tolerance of 1e-6 in the
  // comparisons below.
  for (const PointFP& d : degrees) square.AppendPoint(RoundedPoint(projection.Project(d)));
  square.SetClosed(true);
  // x and y lie interleaved in one array, so the set gets a pointer to the first of each and the
  // size of a PointFP as the step between them.
  const CoordSet coords(&degrees[0].x, &degrees[0].y, sizeof(PointFP), degrees.size());
  double expectedArea = 0, expectedPerimeter = 0, expectedLine = 0;
  GetSphericalAreaAndLength(coords, false, &expectedArea, &expectedPerimeter);
  // With true the corners are measured as an open line, so the side from the last corner back to
  // the first is left out.
  GetSphericalAreaAndLength(coords, true, nullptr, &expectedLine);

  double area = 0, length = 0;
  square.GetSphericalAreaAndLength(projection, &area, &length);
  EXPECT_NEAR(area, expectedArea, 1e-6 * expectedArea);
  EXPECT_NEAR(length, expectedPerimeter, 1e-6 * expectedPerimeter);

  Contour line = square;
  line.SetClosed(false);
  const Outline both = MakeOutline({square, line, MakeContour({{5, 5}}, false)});
  // Either output may be null when the other is given; leaving out both is an invalid argument, as
  // checked below.
  both.GetSphericalAreaAndLength(projection, &area, nullptr);
  EXPECT_NEAR(area, expectedArea, 1e-6 * expectedArea);
  both.GetSphericalAreaAndLength(projection, nullptr, &length);
  EXPECT_NEAR(length, expectedPerimeter + expectedLine, 1e-6 * (expectedPerimeter + expectedLine));

  // The code stays 0 unless the call throws a Result.
  uint32_t code = 0;
  try {
    square.GetSphericalAreaAndLength(projection, nullptr, nullptr);
  } catch (const Result& r) {
    code = r.Code();
  }
  EXPECT_EQ(code, KErrorInvalidArgument);
}

TEST(MeasureTest, FloatingPointContours) {
  const std::vector<PointFP> square = {{0, 0}, {10, 0}, {10, 10}, {0, 10}};
  // Both views cover the same points and differ in the closed flag alone, so differing answers
  // below come from that flag.
  const ContourViewFP closed(square.data(), square.data() + square.size(), true);
  const ContourViewFP open(square.data(), square.data() + square.size(), false);
  EXPECT_EQ(closed.Bounds(), RectFP(0, 0, 10, 10));
  EXPECT_EQ(ContourViewFP().Bounds(), RectFP());
  EXPECT_TRUE(closed.Contains({5, 5}));
  // Contains() treats an open contour as if it were closed, whereas Intersects() below does not.
  EXPECT_TRUE(open.Contains({5, 5}));
  EXPECT_FALSE(closed.Contains({11, 5}));
  EXPECT_FALSE(ContourViewFP(square.data(), square.data() + 2, true).Contains({5, 0}));

  struct Case {
    const char* name;
    RectFP rect;
    bool closedAnswer, openAnswer;
  };
  // A rectangle wholly inside meets the area of the closed contour but no edge of the open one.
  // The second row touches the side from (0, 10) back to (0, 0), which the open contour lacks.
  const Case cases[] = {
      {"inside", {2, 2, 3, 3}, true, false},
      {"crossing the closing edge", {-1, 4, 1, 5}, true, false},
      {"holding a point", {9, 9, 11, 11}, true, true},
      {"outside", {20, 20, 30, 30}, false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(closed.Intersects(c.rect), c.closedAnswer) << c.name;
    EXPECT_EQ(open.Intersects(c.rect), c.openAnswer) << c.name;
  }
  EXPECT_FALSE(ContourViewFP().Intersects({0, 0, 1, 1}));
  EXPECT_FALSE(ContourViewFP(square.data() + 1, square.data() + 2, true).Intersects({0, 0, 1, 1}));

  const PolygonFP polygon = {{{1, 2}, {3, -4}}, {}, {{-5, 0}}};
  // The left side comes from the last contour and the other three from the first; the empty
  // contour between them adds nothing.
  EXPECT_EQ(polygon.Bounds(), RectFP(-5, -4, 3, 2));
  EXPECT_EQ(PolygonFP().Bounds(), RectFP());
}

}  // namespace
