/*
 * Compares rectangle, earth-measure, coordinate-array, tile, checksum and Base64 helpers with
 * hand-worked values. Most tests run a table of cases through one loop and print the case with a
 * failure, so a new edge case is usually just a new row. Operations that have an inverse are also
 * run there and back, such as writing and reading, tile to bounds to tile, and zoom to scale to
 * zoom. Failing input is checked by the error code that ErrorOf returns.
 */
#include "base/veldspire_arithmetic.h"

#include <zlib.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/veldspire_result.h"
#include "base/veldspire_stream.h"
#include "support/veldspire_result_fixtures.h"

namespace VeldspireCore {
namespace {

using VeldspireTest::ErrorOf;

constexpr int32_t KMin32 = std::numeric_limits<int32_t>::min();
constexpr int32_t KMax32 = std::numeric_limits<int32_t>::max();

// ---------------------------------------------------------------------------
// Rectangles

TEST(RectTest, FromRectFPRoundsHalfAwayFromZeroAndClamps) {
  struct Case {
    const char* name;
    double value;
    int32_t expected;
  };
  // One value fills all four coordinates, so each row covers every side of the rectangle. Halves
  // move away from zero: -2.5 gives -3 and 2.5 gives 3, where rounding to even would give -2 and
  // 2. 3e9 is above 2147483647 and saturates instead of wrapping, and a value that is not a number
  // becomes 0.
  const Case cases[] = {
      {"minus two and a half", -2.5, -3},
      {"two and a half", 2.5, 3},
      {"just below a half", 1.49, 1},
      {"negative just below a half", -1.49, -1},
      {"far above the range", 3e9, KMax32},
      {"far below the range", -3e9, KMin32},
      {"top of the range", 2147483647.0, KMax32},
      {"bottom of the range", -2147483648.0, KMin32},
      {"not a number", std::nan(""), 0},
  };
  for (const Case& c : cases) {
    const Rect r(RectFP(c.value, c.value, c.value, c.value));
    EXPECT_EQ(r, Rect(c.expected, c.expected, c.expected, c.expected)) << c.name;
    EXPECT_EQ(RectFP(c.value, c.value, c.value, c.value).Rounded(), r) << c.name;
  }
}

// Rectangles that only share an edge or a corner have no common area and do not intersect. Each
// pair is asked both ways round because the relation must be symmetric.
TEST(RectTest, IntersectsNeedsOverlappingInteriors) {
  const Rect base(0, 0, 10, 10);
  struct Case {
    const char* name;
    Rect other;
    bool expected;
  };
  const Case cases[] = {
      {"overlap", Rect(5, 5, 15, 15), true},
      {"contained", Rect(2, 2, 3, 3), true},
      {"containing", Rect(-5, -5, 20, 20), true},
      {"shares the right edge", Rect(10, 0, 20, 10), false},
      {"shares the top edge", Rect(0, 10, 10, 20), false},
      {"touches a corner", Rect(10, 10, 20, 20), false},
      {"disjoint", Rect(30, 30, 40, 40), false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(base.Intersects(c.other), c.expected) << c.name;
    EXPECT_EQ(c.other.Intersects(base), c.expected) << c.name << " (reversed)";
  }
}

TEST(RectTest, IntersectionAndCombine) {
  Rect r(0, 0, 10, 10);
  r.Intersection(Rect(5, -5, 20, 8));
  EXPECT_EQ(r, Rect(5, 0, 10, 8));
  // Intersection takes the larger minimum and the smaller maximum on each axis. From (5, 0, 10, 8)
  // this gives minX = max(5, 20) = 20 and maxX = min(10, 30) = 10, so the minimum passes the
  // maximum. Callers have to ask IsEmpty before they use the sides.
  r.Intersection(Rect(20, 20, 30, 30));
  EXPECT_EQ(r, Rect(20, 20, 10, 8)) << "a disjoint intersection is left empty, not normalised";
  EXPECT_TRUE(r.IsEmpty());

  struct Case {
    const char* name;
    Rect start;
    Rect other;
    Rect expected;
  };
  // Empty covers both zero width, as in (50, 50, 50, 60), and inverted sides, as in (100, 100, 0,
  // 0). An empty rectangle adds nothing to the union, even when its coordinates lie outside the
  // other one.
  const Case cases[] = {
      {"grows", Rect(0, 0, 10, 10), Rect(-5, 5, 20, 30), Rect(-5, 0, 20, 30)},
      {"empty argument changes nothing", Rect(0, 0, 10, 10), Rect(50, 50, 50, 60), Rect(0, 0, 10, 10)},
      {"empty rectangle copies the argument", Rect(100, 100, 0, 0), Rect(1, 2, 3, 4), Rect(1, 2, 3, 4)},
      {"both empty", Rect(), Rect(5, 5, 5, 5), Rect()},
  };
  for (const Case& c : cases) {
    Rect combined = c.start;
    combined.Combine(c.other);
    EXPECT_EQ(combined, c.expected) << c.name;
    RectFP combinedFP(c.start);
    combinedFP.Combine(RectFP(c.other));
    EXPECT_EQ(combinedFP, RectFP(c.expected)) << c.name << " (RectFP)";
  }

  // Combining with a point differs from combining with a rectangle: a box without area still
  // counts as a starting point. From (2, 2, 2, 2), the point (-1, 7) gives (-1, 2, 2, 7), and (4,
  // 3) then moves only maxX to 4.
  Rect box(2, 2, 2, 2);
  box.Combine(Point(-1, 7));
  box.Combine(Point(4, 3));
  EXPECT_EQ(box, Rect(-1, 2, 4, 7));
  RectFP boxFP(2, 2, 2, 2);
  boxFP.Combine(PointFP(-1.5, 7));
  boxFP.Combine(PointFP(std::nan(""), 3.5));
  EXPECT_EQ(boxFP, RectFP(-1.5, 2, 2, 7)) << "a coordinate that is not a number is passed over";
}

TEST(RectTest, BoundsOfConvertedCorners) {
  std::vector<PointFP> corners;
  // A quarter turn about the origin.
  const RectFP turned = BoundsOfConvertedCorners(Rect(1, 2, 3, 5), [&corners](const PointFP& p) {
    corners.push_back(p);
    return PointFP(-p.y, p.x);
  });
  // The turn maps (1, 2) to (-2, 1) and (3, 5) to (-5, 3), which already span the result. The
  // order of the calls is fixed as well: minimum corner, maximum corner, then the two mixed ones.
  // It matters because the first corner seeds the box.
  EXPECT_EQ(turned, RectFP(-5, 1, -2, 3));
  EXPECT_EQ(corners, (std::vector<PointFP>{{1, 2}, {3, 5}, {1, 5}, {3, 2}}));
  // The box starts at the first corner: not a number there spreads, not a
  // number at a later corner is passed over.
  const double nan = std::nan("");
  const RectFP firstLost = BoundsOfConvertedCorners(
      RectFP(0, 0, 1, 1), [nan](const PointFP& p) { return p.x == 0 && p.y == 0 ? PointFP(nan, nan) : p; });
  EXPECT_TRUE(std::isnan(firstLost.minX) && std::isnan(firstLost.maxY));
  // Losing the corner (1, 1) costs nothing here, since (0, 1) and (1, 0) still supply both maxima.
  const RectFP laterLost = BoundsOfConvertedCorners(
      RectFP(0, 0, 1, 1), [nan](const PointFP& p) { return p.x == 1 && p.y == 1 ? PointFP(nan, nan) : p; });
  EXPECT_EQ(laterLost, RectFP(0, 0, 1, 1));
}

// A true result means only that x or y equals one of the edge values. (-40, 10) passes because y
// is 10, although the point lies far outside, so a caller that needs the real outline must test
// the range too.
TEST(RectTest, IsOnEdgeLooksAtOneCoordinate) {
  const Rect r(0, 0, 10, 10);
  EXPECT_TRUE(r.IsOnEdge(Point(0, 5)));
  EXPECT_TRUE(r.IsOnEdge(Point(10, 500))) << "the other coordinate is not examined";
  EXPECT_TRUE(r.IsOnEdge(Point(-40, 10)));
  EXPECT_FALSE(r.IsOnEdge(Point(5, 5)));
  EXPECT_FALSE(r.IsOnEdge(Point(11, 11)));
}

// The minimum edges belong to the rectangle and the maximum edges do not, so a point on the border
// between two adjoining rectangles falls in just one of them.
TEST(RectTest, ContainsHalfOpen) {
  const Rect r(0, 0, 10, 10);
  EXPECT_TRUE(r.Contains(Point(0, 0)));
  EXPECT_TRUE(r.Contains(Point(9, 9)));
  EXPECT_FALSE(r.Contains(Point(10, 5)));
  EXPECT_FALSE(r.Contains(Point(5, 10)));
  // The width is 2147483647 - (-2147483648) = 4294967295, which does not fit in 32 bits, so Width
  // has to subtract in a wider type.
  EXPECT_EQ(Rect::Largest().Width(), 4294967295LL);
}

TEST(RectTest, SegmentClipping) {
  const RectFP r(0, 0, 10, 10);
  struct Case {
    const char* name;
    PointFP a, b;
    bool expected;
    PointFP clippedA, clippedB;
  };
  // For segments the border counts: the line from (-1, 1) to (1, -1) meets the square only at (0,
  // 0) and is still a hit, with both clipped ends there. In the diagonal miss x + y is 21 all
  // along the line, while the nearest corner has 20, so overlapping extents alone must not count
  // as a hit.
  const Case cases[] = {
      {"inside, ends copied", {1.25, 2.5}, {3.75, 9.5}, true, {1.25, 2.5}, {3.75, 9.5}},
      {"crosses left to right", {-5, 5}, {15, 5}, true, {0, 5}, {10, 5}},
      {"enters from below", {5, -10}, {5, 6}, true, {5, 0}, {5, 6}},
      {"touches a corner", {-1, 1}, {1, -1}, true, {0, 0}, {0, 0}},
      {"runs along an edge", {-2, 10}, {14, 10}, true, {0, 10}, {10, 10}},
      {"misses", {-5, 11}, {15, 11}, false, {}, {}},
      {"stops short", {-5, 5}, {-1, 5}, false, {}, {}},
      {"diagonal miss past a corner", {9, 12}, {12, 9}, false, {}, {}},
      {"single point inside", {4, 4}, {4, 4}, true, {4, 4}, {4, 4}},
  };
  for (const Case& c : cases) {
    // The -99 values show up in the comparisons below if a hit leaves an output unwritten. Null
    // outputs must be accepted and give the same answer; what a miss leaves in the outputs is not
    // examined.
    PointFP ca(-99, -99);
    PointFP cb(-99, -99);
    ASSERT_EQ(r.Intersects(c.a, c.b, &ca, &cb), c.expected) << c.name;
    EXPECT_EQ(r.Intersects(c.a, c.b, nullptr, nullptr), c.expected) << c.name;
    if (!c.expected) continue;
    EXPECT_DOUBLE_EQ(ca.x, c.clippedA.x) << c.name;
    EXPECT_DOUBLE_EQ(ca.y, c.clippedA.y) << c.name;
    EXPECT_DOUBLE_EQ(cb.x, c.clippedB.x) << c.name;
    EXPECT_DOUBLE_EQ(cb.y, c.clippedB.y) << c.name;
  }

  PointFP ca;
  PointFP cb;
  // The segment does cross x = 0, but a rectangle of zero width has nothing to hit.
  EXPECT_FALSE(RectFP(0, 0, 0, 10).Intersects({-5, 5}, {5, 5}, &ca, &cb)) << "empty rectangle";

  // The integer form rounds the cut ends half away from zero.
  Point ia;
  Point ib;
  // The line rises by 1 for every 2 in x, so it meets x = 0 at y = 0.5. After rounding, a clipped
  // end can lie slightly off the original line.
  ASSERT_TRUE(Rect(0, 0, 10, 10).Intersects(Point(-1, 0), Point(3, 2), &ia, &ib));
  EXPECT_EQ(ia, Point(0, 1)) << "the cut end (0, 0.5) rounds up";
  EXPECT_EQ(ib, Point(3, 2));
  EXPECT_FALSE(Rect(0, 0, 10, 10).Intersects(Point(-5, -1), Point(20, -1), &ia, &ib));
}

// Zigzag turns n into 2n, or -2n - 1 when n is negative, so small negative numbers stay short. A
// varint then stores 7 bits a byte, lowest group first, with the top bit set on all but the last
// byte. 150 becomes 300 = 2 * 128 + 44, written AC 02, and -65 becomes 129, written 81 01.
TEST(StreamFormTest, PointAsZigZagVarints) {
  using Bytes = std::vector<uint8_t>;
  struct Case {
    Point point;
    Bytes bytes;
  };
  const Case cases[] = {
      {Point(0, 0), {0x00, 0x00}},
      {Point(1, -1), {0x02, 0x01}},
      {Point(150, -65), {0xAC, 0x02, 0x81, 0x01}},
      {Point(KMax32, KMin32), {0xFE, 0xFF, 0xFF, 0xFF, 0x0F, 0xFF, 0xFF, 0xFF, 0xFF, 0x0F}},
  };
  for (const Case& c : cases) {
    MemoryOutputStream out;
    c.point.Write(out);
    EXPECT_EQ(out.Bytes(), c.bytes) << c.point.x << "," << c.point.y;
    MemoryInputStream in(c.bytes.data(), c.bytes.size());
    EXPECT_EQ(Point(in), c.point) << c.point.x << "," << c.point.y;
  }

  // 2^31 does not fit in 32 bits.
  const Bytes tooLarge = {0x80, 0x80, 0x80, 0x80, 0x10, 0x00};
  // The first five bytes hold 16 << 28 = 2^32, which zigzag halves to 2^31, one more than x can
  // take. The reader must report this as corrupt data and not wrap it to a negative number.
  MemoryInputStream in(tooLarge.data(), tooLarge.size());
  EXPECT_EQ(ErrorOf([&] { Point p(in); }), KErrorCorrupt);
  // The single byte is a complete x of 1. The input then ends where y should start, which is
  // reported as end of data, not as corruption.
  const Bytes truncated = {0x02};
  MemoryInputStream shortInput(truncated.data(), truncated.size());
  EXPECT_EQ(ErrorOf([&] { Point p(shortInput); }), KErrorEndOfData);
}

// The sides are written as minX, minY, maxX, maxY, eight bytes each. minX is 1.0 and maxX 0.5 on
// purpose: an inverted rectangle must come back as it was, without its sides being swapped.
TEST(StreamFormTest, RectFPAsBigEndianDoubles) {
  const RectFP r(1.0, -2.0, 0.5, 1e300);
  MemoryOutputStream out;
  r.Write(out);
  const std::vector<uint8_t>& bytes = out.Bytes();
  ASSERT_EQ(bytes.size(), 32u);
  const std::vector<uint8_t> first(bytes.begin(), bytes.begin() + 16);
  EXPECT_EQ(first, (std::vector<uint8_t>{0x3F, 0xF0, 0, 0, 0, 0, 0, 0, 0xC0, 0x00, 0, 0, 0, 0, 0, 0}));
  MemoryInputStream in(bytes.data(), bytes.size());
  EXPECT_EQ(RectFP(in), r);
  MemoryInputStream shortInput(bytes.data(), 31);
  EXPECT_EQ(ErrorOf([&] { RectFP back(shortInput); }), KErrorEndOfData);
}

// ---------------------------------------------------------------------------
// Measures on the earth

TEST(SphericalTest, DistanceAndAzimuth) {
  // One degree along the equator is the WGS84 radius 6378137 m times pi / 180, about 111319.49 m.
  // The arguments are longitude before latitude.
  EXPECT_NEAR(GreatCircleDistanceInMetersUsingEllipsoid(0, 0, 1, 0), 111319.49, 0.001);
  EXPECT_EQ(GreatCircleDistanceInMetersUsingEllipsoid(12.5, 51.25, 12.5, 51.25), 0.0);
  // Meridian distance from the equator to the pole on WGS84.
  EXPECT_NEAR(GreatCircleDistanceInMetersUsingEllipsoid(7, 0, 7, 90), 10001965.729, 0.01);

  struct Case {
    const char* name;
    double lon2, lat2;
    double expected;
  };
  const Case cases[] = {
      {"north", 0, 1, 0},
      {"east", 1, 0, 90},
      {"west", -1, 0, -90},
      {"south", 0, -1, 180},
  };
  for (const Case& c : cases) {
    // Due south can be given as 180 or -180, so the sizes are compared first. The sign is checked
    // only for the other directions, where it tells west (-90) from east (90).
    EXPECT_NEAR(std::fabs(AzimuthInDegrees(0, 0, c.lon2, c.lat2)), std::fabs(c.expected), 1e-9) << c.name;
    if (c.expected != 180) {
      EXPECT_NEAR(AzimuthInDegrees(0, 0, c.lon2, c.lat2), c.expected, 1e-9) << c.name;
    }
  }

  const PointFP start(-0.5, 51.5);
  const PointFP end(2.35, 48.85);
  const double azimuth = AzimuthInDegrees(start.x, start.y, end.x, end.y);
  const double distance = GreatCircleDistanceInMetersUsingEllipsoid(start.x, start.y, end.x, end.y);
  // Azimuth and distance are worked out from two points and then followed from the first, which
  // must lead back to the second. The tolerance of 1e-9 degrees is about a tenth of a millimetre
  // on the ground.
  const PointFP reached = PointAtAzimuth(start, azimuth, distance);
  EXPECT_NEAR(reached.x, end.x, 1e-9);
  EXPECT_NEAR(reached.y, end.y, 1e-9);
}

// Corners run anticlockwise give a positive area, and the same corners reversed give its negative.
// The square is about 111.3 km by 110.6 km, hence the expected 1.23e10 square metres.
TEST(SphericalTest, AreaSignFollowsOrientation) {
  const std::vector<PointFP> square = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
  const std::vector<PointFP> reversed(square.rbegin(), square.rend());
  const CoordSet forward(&square[0].x, &square[0].y, sizeof(PointFP), square.size());
  const CoordSet backward(&reversed[0].x, &reversed[0].y, sizeof(PointFP), reversed.size());

  const double area = SphericalPolygonArea(forward);
  EXPECT_GT(area, 1.23e10);
  EXPECT_LT(area, 1.232e10);
  EXPECT_NEAR(SphericalPolygonArea(backward), -area, 1e-3);

  // The outputs start at -1, a value no measure of this square can give, so one left unwritten
  // would fail.
  double a = -1;
  double perimeter = -1;
  GetSphericalAreaAndLength(forward, false, &a, &perimeter);
  EXPECT_EQ(a, area);
  double sides = 0;
  for (size_t i = 0; i < 4; ++i) {
    const PointFP& p = square[i];
    const PointFP& q = square[(i + 1) % 4];
    sides += GreatCircleDistanceInMetersUsingEllipsoid(p.x, p.y, q.x, q.y);
  }
  EXPECT_NEAR(perimeter, sides, 1e-6) << "the perimeter includes the closing edge";
  // As an open line the square loses its closing edge from (0, 1) back to (0, 0), so that one side
  // is subtracted.
  EXPECT_NEAR(SphericalPolylineLength(forward), sides - GreatCircleDistanceInMetersUsingEllipsoid(0, 1, 0, 0), 1e-6);

  GetSphericalAreaAndLength(forward, true, &a, &perimeter);
  EXPECT_EQ(a, 0.0) << "no area for a polyline";
}

// Coordinates may come from arrays with a stride or from a supplier that is called until it
// returns null. The supplier here advances next with each call, so it can be run through only
// once.
TEST(SphericalTest, SupplierAndStridedSets) {
  // x and y kept in separate arrays, read with the stride of one double.
  const double xs[] = {10, 11, 11};
  const double ys[] = {50, 50, 51};
  const CoordSet set(xs, ys, sizeof(double), 3);
  size_t next = 0;
  std::vector<PointFP> points = {{10, 50}, {11, 50}, {11, 51}};
  const double viaSupplier =
      SphericalPolylineLength([&]() -> const PointFP* { return next < points.size() ? &points[next++] : nullptr; });
  EXPECT_DOUBLE_EQ(SphericalPolylineLength(set), viaSupplier);
  // At latitude 50 a degree of longitude is about 71.7 km and a degree of latitude about 111.2 km,
  // together near 183 km.
  EXPECT_GT(viaSupplier, 180000.0);

  double area = -1;
  double length = -1;
  // A supplier that ends at once must set both results to 0 and not leave the -1 in place.
  GetSphericalAreaAndLength([]() -> const PointFP* { return nullptr; }, false, &area, &length);
  EXPECT_EQ(area, 0.0);
  EXPECT_EQ(length, 0.0);
}

TEST(SphericalTest, GreatCircleLineSpacing) {
  struct Case {
    const char* name;
    PointFP start, end;
    double spacing;
  };
  const Case cases[] = {
      {"zero spacing means one metre", {0, 0}, {0.0001, 0.0001}, 0},
      {"a kilometre apart", {5, 45}, {6, 46}, 1000},
      {"spacing longer than the line", {5, 45}, {5.001, 45}, 1e6},
      {"crossing the antimeridian", {179.5, 10}, {-179.5, 10}, 5000},
  };
  for (const Case& c : cases) {
    const std::vector<PointFP> line = GreatCircleLine(c.start, c.end, c.spacing);
    const double total = GreatCircleDistanceInMetersUsingEllipsoid(c.start.x, c.start.y, c.end.x, c.end.y);
    const double limit = std::max(c.spacing, 1.0);
    ASSERT_GE(line.size(), 2u) << c.name;
    EXPECT_EQ(line.front(), c.start) << c.name;
    EXPECT_EQ(line.back(), c.end) << c.name;
    // The inner points number the whole part of total / limit. Zero spacing is raised to 1 m, and
    // the first line is about 15.7 m long, so it gets 15 inner points. In the third case the line
    // is far shorter than the spacing, so only its two ends remain.
    EXPECT_EQ(line.size() - 2, static_cast<size_t>(total / limit)) << c.name;
    double sum = 0;
    for (size_t i = 1; i < line.size(); ++i) {
      const double step = GreatCircleDistanceInMetersUsingEllipsoid(line[i - 1].x, line[i - 1].y, line[i].x, line[i].y);
      EXPECT_LE(step, limit + 1e-6) << c.name << " step " << i;
      sum += step;
    }
    EXPECT_NEAR(sum, total, 1e-3) << c.name << ": the points lie on the geodesic";
  }
  // Both ends are returned even when they coincide, so a caller can rely on at least two points.
  EXPECT_EQ(GreatCircleLine({3, 4}, {3, 4}, 10).size(), 2u);
}

// ---------------------------------------------------------------------------
// Coordinate arrays

CoordSet SetOf(const std::vector<PointFP>& points) {
  // The vector must not be empty, because the addresses are taken from its first element. The
  // stride of a whole PointFP steps from one x to the next, and likewise for y.
  return CoordSet(&points[0].x, &points[0].y, sizeof(PointFP), points.size());
}

TEST(CoordSetTest, PolygonContains) {
  // An L shape: a concave polygon.
  const std::vector<PointFP> shape = {{0, 0}, {10, 0}, {10, 4}, {4, 4}, {4, 10}, {0, 10}};
  // A triangle with slanted edges, run clockwise.
  const std::vector<PointFP> triangle = {{0, 0}, {5, 10}, {10, 0}};
  struct Case {
    const char* name;
    const std::vector<PointFP>* polygon;
    double x, y;
    bool expected;
  };
  // The triangle's left side is x = y / 2, so at y = 5 it stands at 2.5: 2.6 is inside and 1 is
  // outside. The right side stands at 7.5 there, which leaves 9 outside. No row lies exactly on an
  // edge.
  const Case cases[] = {
      {"in the foot of the L", &shape, 8, 2, true},
      {"in the stem of the L", &shape, 2, 8, true},
      {"in the notch of the L", &shape, 8, 8, false},
      {"left of the L", &shape, -1, 2, false},
      {"right of the L", &shape, 11, 2, false},
      {"above the L", &shape, 2, 11, false},
      {"in the triangle", &triangle, 5, 5, true},
      {"left of the triangle's slope", &triangle, 1, 5, false},
      {"right of the triangle's slope", &triangle, 9, 5, false},
      {"just inside the left slope", &triangle, 2.6, 5, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SetOf(*c.polygon).PolygonContains(c.x, c.y), c.expected) << c.name;
  }
  // Two points enclose no area, so the answer is false even though (5, 5) lies on the line between
  // them.
  const std::vector<PointFP> two = {{0, 0}, {10, 10}};
  EXPECT_FALSE(SetOf(two).PolygonContains(5, 5));
}

TEST(CoordSetTest, DistanceFromPoint) {
  const std::vector<PointFP> square = {{0, 0}, {10, 0}, {10, 10}, {0, 10}};
  const std::vector<PointFP> one = {{3, 4}};
  struct Case {
    const char* name;
    const std::vector<PointFP>* points;
    bool closed;
    double x, y;
    double distance, nearestX, nearestY;
  };
  // A closed set is treated as a filled area: a point inside has distance 0 and is its own nearest
  // point. An open set is only its line, so (5, 8) is 2 away from the top edge. Without the
  // closing edge, the point (-3, 7) finds the end (0, 10) nearest, at the square root of 3 * 3 + 3
  // * 3.
  const Case cases[] = {
      {"single point", &one, false, 0, 0, 5, 3, 4},
      {"inside a closed set", &square, true, 4, 6, 0, 4, 6},
      {"inside an open set", &square, false, 5, 8, 2, 5, 10},
      {"closing edge counts when closed", &square, true, -3, 5, 3, 0, 5},
      {"no closing edge when open", &square, false, -3, 7, std::sqrt(18.0), 0, 10},
      {"foot on an edge", &square, true, 4, -2, 2, 4, 0},
      {"beyond a corner", &square, true, 13, -4, 5, 10, 0},
  };
  for (const Case& c : cases) {
    double nx = 0;
    double ny = 0;
    EXPECT_DOUBLE_EQ(SetOf(*c.points).DistanceFromPoint(c.closed, c.x, c.y, nx, ny), c.distance) << c.name;
    EXPECT_DOUBLE_EQ(nx, c.nearestX) << c.name;
    EXPECT_DOUBLE_EQ(ny, c.nearestY) << c.name;
  }
  double nx = 0;
  double ny = 0;
  // An empty set reports the largest double for the distance and for both coordinates, so it loses
  // to any real distance when a caller looks for the smallest.
  EXPECT_EQ(CoordSet().DistanceFromPoint(true, 1, 1, nx, ny), std::numeric_limits<double>::max());
  EXPECT_EQ(nx, std::numeric_limits<double>::max());
  EXPECT_EQ(ny, std::numeric_limits<double>::max());
}

// ---------------------------------------------------------------------------
// Notice positions

TEST(NoticePositionTest, DefaultsByAnchor) {
  struct Case {
    NoticeAnchor anchor;
    double x, y;
  };
  // The inset is 3 mm on an axis where the anchor sits at an edge and 0 on an axis where it is
  // centred. TopCentre is therefore 0 across and 3 down, and Centre is 0 both ways.
  const Case cases[] = {
      {NoticeAnchor::TopLeft, 3, 3},     {NoticeAnchor::TopRight, 3, 3},     {NoticeAnchor::BottomLeft, 3, 3},
      {NoticeAnchor::BottomRight, 3, 3}, {NoticeAnchor::TopCentre, 0, 3},    {NoticeAnchor::RightCentre, 3, 0},
      {NoticeAnchor::LeftCentre, 3, 0},  {NoticeAnchor::BottomCentre, 0, 3}, {NoticeAnchor::Centre, 0, 0},
  };
  for (const Case& c : cases) {
    const NoticePosition p(c.anchor);
    const int anchor = static_cast<int>(c.anchor);
    EXPECT_EQ(p.anchor, c.anchor);
    EXPECT_EQ(p.width.value, 0.0) << "anchor " << anchor;
    EXPECT_STREQ(p.width.unit, "mm") << "anchor " << anchor;
    EXPECT_EQ(p.xInset.value, c.x) << "anchor " << anchor;
    EXPECT_STREQ(p.xInset.unit, "mm") << "anchor " << anchor;
    EXPECT_EQ(p.yInset.value, c.y) << "anchor " << anchor;
    EXPECT_STREQ(p.yInset.unit, "mm") << "anchor " << anchor;
  }
}

TEST(NoticePositionTest, PairsReplaceDefaultsOnlyWithAUnit) {
  // A value counts only together with its unit: the 7 comes with an empty unit, so it is dropped
  // and the 0 mm of TopCentre stays.
  const NoticePosition p(NoticeAnchor::TopCentre, 40, "points", 7, "", 2.5, "in");
  EXPECT_EQ(p.width.value, 40.0);
  EXPECT_STREQ(p.width.unit, "po") << "only two characters of a unit are kept";
  EXPECT_EQ(p.xInset.value, 0.0) << "an empty unit keeps the anchor's default";
  EXPECT_STREQ(p.xInset.unit, "mm");
  EXPECT_EQ(p.yInset.value, 2.5);
  EXPECT_STREQ(p.yInset.unit, "in");

  // Pairs left out of the call keep the anchor's defaults too, here 3 mm on both axes.
  const NoticePosition q(NoticeAnchor::BottomRight, 25, "m");
  EXPECT_EQ(q.width.value, 25.0);
  EXPECT_STREQ(q.width.unit, "m");
  EXPECT_EQ(q.xInset.value, 3.0);
  EXPECT_EQ(q.yInset.value, 3.0);
}

// ---------------------------------------------------------------------------
// CRC-32, Base64, heap counters

TEST(CrcTest, StandardCheckValueAndRunningCrc) {
  const CRCGenerator crc;
  const std::string check = "123456789";
  const auto* bytes = reinterpret_cast<const uint8_t*>(check.data());
  EXPECT_EQ(crc.Generate(0, bytes, check.size()), 0xCBF43926u);
  // The result for the first 4 bytes goes straight back in as the start for the other 5. Callers
  // can therefore feed data in pieces without adjusting the value in between.
  EXPECT_EQ(crc.Generate(crc.Generate(0, bytes, 4), bytes + 4, 5), 0xCBF43926u) << "continued in two parts";
  EXPECT_EQ(crc.Generate(0x12345678u, bytes, 0), 0x12345678u) << "length 0 returns the crc unchanged";

  // Agrees with zlib on data of every length up to a few blocks.
  std::mt19937 random(7);
  std::vector<uint8_t> data(1000);
  // The generator has a fixed seed, so a mismatch with zlib can be repeated with the same bytes.
  for (auto& b : data) b = static_cast<uint8_t>(random());
  for (size_t length : {1u, 2u, 3u, 255u, 256u, 999u, 1000u}) {
    EXPECT_EQ(crc.Generate(0, data.data(), length), crc32(0, data.data(), static_cast<uInt>(length)))
        << "length " << length;
  }
}

TEST(Base64Test, Rfc4648VectorsWithAndWithoutPadding) {
  struct Case {
    const char* encoded;
    const char* unpadded;
    const char* decoded;
  };
  // Four characters carry 24 bits, or three bytes. Zg carries only 12 bits, which make one byte
  // with 4 bits to spare, so the length follows from the characters and the padding is not needed.
  const Case cases[] = {
      {"", "", ""},
      {"Zg==", "Zg", "f"},
      {"Zm8=", "Zm8", "fo"},
      {"Zm9v", "Zm9v", "foo"},
      {"Zm9vYg==", "Zm9vYg", "foob"},
      {"Zm9vYmE=", "Zm9vYmE", "fooba"},
      {"Zm9vYmFy", "Zm9vYmFy", "foobar"},
  };
  for (const Case& c : cases) {
    const std::string expected = c.decoded;
    const std::vector<uint8_t> want(expected.begin(), expected.end());
    EXPECT_EQ(DecodeBase64(c.encoded), want) << c.encoded;
    EXPECT_EQ(DecodeBase64(c.unpadded), want) << c.unpadded;
  }
}

// An equals sign ends the text, while other characters outside the alphabet are passed over and do
// not break up a group of four. Neither is an error, so a caller cannot tell from the result that
// input was skipped.
TEST(Base64Test, StopsAtEqualsAndSkipsForeignCharacters) {
  using Bytes = std::vector<uint8_t>;
  EXPECT_EQ(DecodeBase64("/+8="), (Bytes{0xFF, 0xEF})) << "the last two alphabet characters";
  EXPECT_EQ(DecodeBase64("Zm9v=YmFy"), (Bytes{'f', 'o', 'o'})) << "an equals sign in the middle ends the text";
  EXPECT_EQ(DecodeBase64("Zm 9v\r\nYm\tFy"), (Bytes{'f', 'o', 'o', 'b', 'a', 'r'})) << "white space is skipped";
  EXPECT_EQ(DecodeBase64("Zm9v\xC3\xA9YmFy"), (Bytes{'f', 'o', 'o', 'b', 'a', 'r'})) << "bytes above 127 too";
  // Q is 16 and U is 20, which makes the bits 010000 010100. The first eight are 0x41, the letter
  // A, and the remaining 0100 is discarded although it is not zero.
  EXPECT_EQ(DecodeBase64("QU"), (Bytes{'A'})) << "the 4 left-over bits are dropped";
  EXPECT_EQ(DecodeBase64("Q"), Bytes{}) << "six bits make no byte";
}

TEST(HeapCountersTest, NothingTheEngineAllocatesMovesThem) {
  // The counters are not kept by the engine's allocations: a megabyte held
  // in a stream and released again leaves both where they were, at 0.
  const size_t size = HeapSize();
  const size_t maximum = HeapMaxSize();
  {
    MemoryOutputStream stream;
    // 262144 values of 4 bytes make the 1048576 bytes expected below. The size is read while the
    // stream still holds them and again after it is gone.
    for (uint32_t i = 0; i < 262144; i++) stream.WriteUint32(i);
    EXPECT_EQ(stream.Bytes().size(), 1048576u);
    EXPECT_EQ(HeapSize(), size);
  }
  EXPECT_EQ(HeapSize(), size);
  EXPECT_EQ(HeapMaxSize(), maximum);
  EXPECT_EQ(size, 0u);
  EXPECT_EQ(maximum, 0u);
}

// ---------------------------------------------------------------------------
// Tiles and zoom levels

TEST(TileTest, VectorTileGrid) {
  struct Case {
    int zoom;
    double width;
  };
  // The width halves with each zoom level: 2013265920 / 2^27 = 15 at zoom 27. Zooms outside 0 to
  // 27 get the width of zoom 0 and raise no error.
  const Case widths[] = {{0, 2013265920}, {1, 1006632960}, {27, 15}, {28, 2013265920}, {-1, 2013265920}};
  for (const Case& c : widths) EXPECT_EQ(VectorTileXYZ(0, 0, c.zoom).Width(), c.width) << "zoom " << c.zoom;

  // The origin is the middle of the grid, and a point on a border belongs to the tile with the
  // higher number. (0, 0) is therefore in tile 1, 1 at zoom 1, while (-1, -0.5) must round down
  // into tile 0, 0.
  EXPECT_EQ(VectorTileXYZ(PointFP(0, 0), 1), VectorTileXYZ(1, 1, 1));
  EXPECT_EQ(VectorTileXYZ(PointFP(-1, -0.5), 1), VectorTileXYZ(0, 0, 1));
  EXPECT_EQ(VectorTileXYZ(PointFP(-1006632960, 1006632959), 2), VectorTileXYZ(0, 3, 2)) << "rows grow with y";
  EXPECT_EQ(VectorTileXYZ(1, 1, 1).Bounds(), RectFP(0, 0, 1006632960, 1006632960));
  EXPECT_EQ(VectorTileXYZ(0, 0, 0).Bounds(), RectFP(-1006632960, -1006632960, 1006632960, 1006632960));

  VectorTileXYZ tile;
  // At zoom 27 the middle is column 2^26 = 67108864. Tiles are 15 wide, so x = 30 lies 2 columns
  // further and y = 45 lies 3 rows further.
  tile.Set(PointFP(30, 45), 27);
  EXPECT_EQ(tile, VectorTileXYZ(67108866, 67108867, 27));
  EXPECT_EQ(TileAt(0, PointFP(30, 45), 27).column, 67108866);
  EXPECT_EQ(TileAt(0, PointFP(30, 45), 27).row, 67108867);
}

TEST(TileTest, RasterTileBounds) {
  // The raster world reaches this far from the origin on each side, which is not the extent of the
  // vector grid above.
  const double half = 641200266.9692551;
  const RectFP world = TileBounds(KTileSchemeWebMercator, 0, 0, 0);
  EXPECT_DOUBLE_EQ(world.minX, -half);
  EXPECT_DOUBLE_EQ(world.minY, -half);
  EXPECT_DOUBLE_EQ(world.maxX, half);
  EXPECT_DOUBLE_EQ(world.maxY, half);

  // This scheme has two square tiles side by side at zoom 0. Column 1 is the eastern one, from 0
  // to half in x, and reaches only half / 2 up and down.
  const RectFP east = TileBounds(KTileSchemePlateCarree, 1, 0, 0);
  EXPECT_DOUBLE_EQ(east.minX, 0);
  EXPECT_DOUBLE_EQ(east.maxX, half);
  EXPECT_DOUBLE_EQ(east.maxY, half / 2);
  EXPECT_DOUBLE_EQ(east.minY, -half / 2);

  // Row 0 is at the top here, with y from 0 to half, whereas row 0 of the vector grid is at the
  // bottom. Rows cannot be carried over from one scheme to the other.
  const RectFP northWest = TileBounds(KTileSchemeWebMercator, 0, 0, 1);
  EXPECT_DOUBLE_EQ(northWest.minX, -half);
  EXPECT_DOUBLE_EQ(northWest.maxY, half) << "rows run from north to south";
  EXPECT_DOUBLE_EQ(northWest.minY, 0);

  // A scheme number that is neither of the two raster schemes, such as 1234, gives the bounds of
  // the vector grid.
  EXPECT_EQ(TileBounds(1234, 1, 1, 1), VectorTileXYZ(1, 1, 1).Bounds());
  EXPECT_EQ(TileBounds(0, -7, 100, 1), VectorTileXYZ(-7, 100, 1).Bounds()) << "no range check on vector tiles";

  struct Failure {
    const char* name;
    int scheme, x, y, zoom;
  };
  // The zoom limit holds for the vector grid too, so TileBounds refuses zoom 22 there although
  // VectorTileXYZ itself accepts it. Columns and rows are checked only for the raster schemes: at
  // zoom 1 the Mercator grid has columns 0 and 1, so 2 is refused.
  const Failure failures[] = {
      {"zoom 22", KTileSchemeWebMercator, 0, 0, 22},
      {"negative zoom", KTileSchemeWebMercator, 0, 0, -1},
      {"zoom 22 on the vector grid", 0, 0, 0, 22},
      {"column beyond the grid", KTileSchemeWebMercator, 2, 0, 1},
      {"negative row", KTileSchemeWebMercator, 0, -1, 1},
      {"plate carree has two columns at zoom 0", KTileSchemePlateCarree, 2, 0, 0},
      {"plate carree has one row at zoom 0", KTileSchemePlateCarree, 0, 1, 0},
  };
  for (const Failure& f : failures) {
    EXPECT_EQ(ErrorOf([&] { TileBounds(f.scheme, f.x, f.y, f.zoom); }), KErrorInvalidArgument) << f.name;
  }
}

TEST(TileTest, TileAtFindsTheTileWhoseBoundsHoldThePoint) {
  struct Case {
    int scheme, x, y, zoom;
  };
  const Case cases[] = {
      {KTileSchemeWebMercator, 0, 0, 0}, {KTileSchemeWebMercator, 3, 5, 3},  {KTileSchemeWebMercator, 1023, 17, 10},
      {KTileSchemePlateCarree, 1, 0, 0}, {KTileSchemePlateCarree, 15, 2, 3}, {0, 5, 9, 4},
  };
  // The centre is used because it is well away from the borders, where rounding could pick the
  // neighbouring tile. Column 1023 at zoom 10 and column 15 of the plate carree grid at zoom 3 are
  // the last in their rows.
  for (const Case& c : cases) {
    const RectFP b = TileBounds(c.scheme, c.x, c.y, c.zoom);
    const PointFP centre((b.minX + b.maxX) / 2, (b.minY + b.maxY) / 2);
    const TileColumnRow tile = TileAt(c.scheme, centre, c.zoom);
    EXPECT_EQ(tile.column, c.x) << "scheme " << c.scheme << " tile " << c.x << "," << c.y << "," << c.zoom;
    EXPECT_EQ(tile.row, c.y) << "scheme " << c.scheme << " tile " << c.x << "," << c.y << "," << c.zoom;
  }
}

TEST(TileTest, ScaleDenominatorsAndZoomLevels) {
  EXPECT_NEAR(OsmScaleDenominatorFromZoomLevel(0, 256, 1), 443744033.230807, 1e-4);
  EXPECT_EQ(OsmScaleDenominatorFromZoomLevel(-3, 256, 1), OsmScaleDenominatorFromZoomLevel(0, 256, 1))
      << "negative zooms count as 0";
  // Each zoom level halves the denominator, so the zoom is the base 2 logarithm of 443744033.23 /
  // 1000, about 18.76. Raising small scales to 1 keeps 0 out of that division.
  EXPECT_NEAR(OsmZoomLevelFromScaleDenominator(1000, 256, 1), 18.759368210141066, 1e-9);
  EXPECT_EQ(OsmZoomLevelFromScaleDenominator(0.25, 256, 1), OsmZoomLevelFromScaleDenominator(1, 256, 1))
      << "scales below 1 count as 1";
  EXPECT_NEAR(VectorTileScaleDenominatorFromZoomLevel(0, 1), 348321259.84251964, 1e-4);
  EXPECT_EQ(VectorTileZoomLevelFromScaleDenominator(0, 1), VectorTileZoomLevelFromScaleDenominator(1, 1));

  // The two directions undo each other only when given the same remaining arguments. 3.5 shows
  // that zoom levels between whole numbers are kept and not rounded.
  for (double zoom : {0.0, 3.5, 12.0, 21.0}) {
    EXPECT_NEAR(OsmZoomLevelFromScaleDenominator(OsmScaleDenominatorFromZoomLevel(zoom, 512, 2), 512, 2), zoom, 1e-6)
        << "zoom " << zoom;
    EXPECT_NEAR(VectorTileZoomLevelFromScaleDenominator(VectorTileScaleDenominatorFromZoomLevel(zoom, 0.75), 0.75),
                zoom, 1e-6)
        << "zoom " << zoom;
  }
}

}  // namespace
}  // namespace VeldspireCore
