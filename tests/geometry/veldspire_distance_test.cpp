/*
 * Checks distances between points, contours and paths, how two paths lie to each other, and a
 * cursor that walks along a path. The distance from a point comes with optional outputs that
 * describe the nearest place; the checks on pairs add whether one path contains, meets or is apart
 * from the other. PathIterator starts at the first segment, moves on by a distance or to the next
 * contour, and can be placed at the point nearest to a given one. Its steps depend on each other,
 * as each call goes on from where the last one stopped.
 */
#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

#include <gtest/gtest.h>

#include "geometry/veldspire_contour.h"
#include "geometry/veldspire_outline.h"
#include "geometry/veldspire_path_iterator.h"
#include "support/veldspire_geometry_fixtures.h"

using namespace VeldspireCore;
using VeldspireTest::MakeContour;
using VeldspireTest::MakeOutline;
using VeldspireTest::MakeRectangle;

namespace {

// Reported as the distance, and as both nearest coordinates, when there is no point to measure to.
constexpr double Far = std::numeric_limits<double>::max();
// Reported for a contour without segments, whether it is empty or a single point. Valid segments
// count from 0.
constexpr size_t NoSegment = static_cast<size_t>(-1);

struct DistanceCase {
  const char* name;
  Contour contour;
  PointFP point;
  bool boundaryOnly;
  double distance;
  PointFP nearest;
  // Length along the contour from its first point to the nearest point.
  double along;
  // Whether the point lies to the left of the nearest segment's direction; expected false when the
  // point is inside a closed contour or there is no segment.
  bool left;
  size_t segment;
  // Segment index plus the part of that segment already passed. On the triangle's middle edge from
  // (10, 0) to (0, 10), the point (4.5, 5.5) is 0.55 of the way, giving 1.55.
  double fractional;
};

TEST(DistanceTest, FromPointToContour) {
  const Contour triangle = MakeContour({{0, 0}, {10, 0}, {0, 10}}, true);
  // The same points without the closing edge enclose nothing, so (2, 2) is measured to the bottom
  // edge although it counts as inside the closed triangle.
  const Contour openTriangle = MakeContour({{0, 0}, {10, 0}, {0, 10}}, false);
  // The last point equals the first, so the edge that closes the contour has no length. The left
  // side is then segment 3, between the last two stored points, and must be the one reported.
  const Contour repeatedSquare = MakeContour({{0, 0}, {10, 0}, {10, 10}, {0, 10}, {0, 0}}, true);
  const Contour bottom = MakeContour({{0, 0}, {10, 0}}, false);
  const double diagonal = std::sqrt(0.5);
  const DistanceCase cases[] = {
      {"inside a closed triangle", triangle, {2, 2}, false, 0, {2, 2}, 0, false, 0, 0},
      // Two edges are 2 away: the earlier one wins.
      {"boundary only", triangle, {2, 2}, true, 2, {2, 0}, 2, true, 0, 0.2},
      {"open contour", openTriangle, {2, 2}, false, 2, {2, 0}, 2, true, 0, 0.2},
      {"nearest the middle edge",
       triangle,
       {5, 6},
       true,
       diagonal,
       {4.5, 5.5},
       10 + 5.5 * std::sqrt(2.0),
       false,
       1,
       1.55},
      {"closing edge", triangle, {-3, 5}, false, 3, {0, 5}, 10 + std::sqrt(200.0) + 5, false, 2, 2.5},
      {"last point repeats the first", repeatedSquare, {-3, 5}, false, 3, {0, 5}, 35, false, 3, 3.5},
      {"left of the start", bottom, {-3, 2}, false, std::sqrt(13.0), {0, 0}, 0, true, 0, 0},
      {"right of the start", bottom, {-3, -2}, false, std::sqrt(13.0), {0, 0}, 0, false, 0, 0},
      {"beyond the end on the left", bottom, {14, 3}, false, 5, {10, 0}, 10, true, 0, 1},
      {"single point", MakeContour({{3, 4}}, false), {0, 0}, false, 5, {3, 4}, 0, false, NoSegment, 0},
      {"empty", Contour(), {0, 0}, false, Far, {Far, Far}, Far, false, NoSegment, 0},
  };
  for (const DistanceCase& c : cases) {
    // The outputs start with values that no case expects, and left with the opposite of the
    // expected one, so an output that is not written makes the case fail.
    PointFP nearest(-1, -1);
    double along = -1, fractional = -1;
    bool left = !c.left;
    size_t segment = 99;
    const double d =
        c.contour.DistanceFromPoint(c.point, &nearest, &along, &left, &segment, &fractional, c.boundaryOnly);
    // The tolerance grows with the expected value, which lets the same check serve ordinary
    // distances and the huge value for an empty contour.
    EXPECT_NEAR(d, c.distance, 1e-9 * std::max(1.0, c.distance)) << c.name;
    EXPECT_NEAR(nearest.x, c.nearest.x, 1e-9 * std::max(1.0, std::abs(c.nearest.x))) << c.name;
    EXPECT_NEAR(nearest.y, c.nearest.y, 1e-9 * std::max(1.0, std::abs(c.nearest.y))) << c.name;
    EXPECT_NEAR(along, c.along, 1e-9 * std::max(1.0, c.along)) << c.name;
    EXPECT_EQ(left, c.left) << c.name;
    EXPECT_EQ(segment, c.segment) << c.name;
    EXPECT_NEAR(fractional, c.fractional, 1e-12) << c.name;
    // Every output is optional.
    EXPECT_EQ(c.contour.DistanceFromPoint(c.point, nullptr, nullptr, nullptr, nullptr, nullptr, c.boundaryOnly), d)
        << c.name;
  }
}

TEST(DistanceTest, FromPointToPath) {
  const Outline path = MakeOutline(
      {MakeRectangle(0, 0, 10, 10), Contour(), MakeContour({{100, 0}, {100, 50}}, false), MakeRectangle(95, 5, 99, 9)});
  PointFP nearest;
  size_t contour = 99, segment = 99;
  double fractional = -1;
  // The vertical line at x = 100 is 3 away and is met at y = 20, 20 / 50 = 0.4 of its length. Its
  // index is 2 because the empty contour before it is counted.
  EXPECT_DOUBLE_EQ(path.DistanceFromPoint({103, 20}, &nearest, &contour, &segment, &fractional), 3);
  EXPECT_EQ(nearest, PointFP(100, 20));
  EXPECT_EQ(contour, 2u);
  EXPECT_EQ(segment, 0u);
  EXPECT_DOUBLE_EQ(fractional, 0.4);
  // Inside the first square the search stops there, even though the last
  // square's boundary would also answer.
  EXPECT_EQ(path.DistanceFromPoint({5, 5}, &nearest, &contour), 0);
  EXPECT_EQ(contour, 0u);
  // With only the boundary considered, the centre of the first square is no longer at distance 0
  // but 5 from its sides.
  EXPECT_DOUBLE_EQ(path.DistanceFromPoint({5, 5}, nullptr, &contour, nullptr, nullptr, true), 5);

  // A path without contours leaves the contour output as it was, so a caller must look at the
  // distance before using the index.
  contour = 77;
  EXPECT_EQ(Outline().DistanceFromPoint({1, 1}, &nearest, &contour), Far);
  EXPECT_EQ(contour, 77u);
}

struct PairCase {
  const char* name;
  Contour first, second;
  // The expected answers with the contours in the given order and swapped. They differ only where
  // one contour lies inside the other.
  PathIntersectionType forward, backward;
  double distance;
};

// Pairs of contours: disjoint, touching, overlapping and nested squares,
// crossing lines, single points.
TEST(DistanceTest, IntersectionTypesOfContours) {
  using T = PathIntersectionType;
  const Contour square = MakeRectangle(0, 0, 10, 10);
  // Touching squares count as intersecting, even at one corner, but a single point on the edge
  // counts as contained. The gap of 5 in the diagonal case is that from (10, 10) to (13, 14), with
  // sides 3 and 4. The direction of the inner square makes no difference.
  const PairCase cases[] = {
      {"disjoint squares", square, MakeRectangle(15, 0, 25, 10), T::Separate, T::Separate, 5},
      {"diagonal gap", square, MakeRectangle(13, 14, 20, 20), T::Separate, T::Separate, 5},
      {"touching squares", square, MakeRectangle(10, 2, 20, 8, false), T::Intersects, T::Intersects, 0},
      {"touching at a corner", square, MakeRectangle(10, 10, 20, 20), T::Intersects, T::Intersects, 0},
      {"overlapping squares", square, MakeRectangle(5, 5, 15, 15), T::Intersects, T::Intersects, 0},
      {"square inside", square, MakeRectangle(2, 2, 4, 4), T::Contains, T::Contained, 0},
      {"clockwise square inside", square, MakeRectangle(2, 2, 4, 4, false), T::Contains, T::Contained, 0},
      {"open line inside", square, MakeContour({{2, 2}, {8, 3}}, false), T::Contains, T::Contained, 0},
      {"crossing lines", MakeContour({{0, 0}, {10, 10}}, false), MakeContour({{0, 10}, {10, 0}}, false), T::Intersects,
       T::Intersects, 0},
      {"parallel lines", MakeContour({{0, 0}, {10, 0}}, false), MakeContour({{0, 3}, {10, 3}}, false), T::Separate,
       T::Separate, 3},
      {"point inside", square, MakeContour({{3, 3}}, false), T::Contains, T::Contained, 0},
      {"point on the edge", square, MakeContour({{10, 3}}, false), T::Contains, T::Contained, 0},
      {"point outside", square, MakeContour({{13, 14}}, false), T::Separate, T::Separate, 5},
      {"empty", square, Contour(), T::Separate, T::Separate, Far},
  };
  for (const PairCase& c : cases) {
    double d = -1;
    PointFP n1, n2;
    EXPECT_EQ(c.first.IntersectionType(c.second, &d, &n1, &n2), c.forward) << c.name;
    EXPECT_NEAR(d, c.distance, 1e-9) << c.name;
    // For an empty contour the distance is a marker, with no pair of points behind it to compare.
    if (c.distance != Far) {
      // The nearest points lie the distance apart.
      EXPECT_NEAR(std::hypot(n2.x - n1.x, n2.y - n1.y), c.distance, 1e-9) << c.name;
    }
    EXPECT_EQ(c.second.IntersectionType(c.first), c.backward) << c.name;

    // DistanceFrom and IntersectionInfo must agree with IntersectionType, the latter also when
    // each contour is wrapped in a path of its own. Starting from NotSet shows that the type is
    // written.
    PathIntersectionType type = T::NotSet;
    EXPECT_NEAR(c.first.DistanceFrom(c.second, nullptr, nullptr, &type), c.distance, 1e-9) << c.name;
    EXPECT_EQ(type, c.forward) << c.name;
    const PathIntersectionInfo info = MakeOutline({c.first}).IntersectionInfo(MakeOutline({c.second}));
    EXPECT_EQ(info.type, c.forward) << c.name;
    EXPECT_NEAR(info.distance, c.distance, 1e-9) << c.name;
  }

  // A contained contour's nearest points are the first point of the inner.
  PathIntersectionInfo info = square.IntersectionInfo(MakeRectangle(2, 3, 4, 4));
  EXPECT_EQ(info.nearest1, PointFP(2, 3));
  EXPECT_EQ(info.nearest2, PointFP(2, 3));
  // The same object, and two views of the same points, intersect.
  info = square.IntersectionInfo(square);
  // Equal contours could also be read as containing each other; the answer is fixed as
  // intersecting, with the first point reported as the nearest.
  EXPECT_EQ(info.type, T::Intersects);
  EXPECT_EQ(info.nearest1, PointFP(0, 0));
  EXPECT_EQ(MakeOutline({square}).IntersectionType(MakeOutline({square})), T::Intersects);
  // The separating distance is between the right points.
  PointFP n1, n2;
  square.IntersectionType(MakeRectangle(13, 14, 20, 20), nullptr, &n1, &n2);
  EXPECT_EQ(n1, PointFP(10, 10));
  EXPECT_EQ(n2, PointFP(13, 14));
}

TEST(DistanceTest, IntersectionTypesOfPaths) {
  using T = PathIntersectionType;
  const Outline big = MakeOutline({MakeRectangle(0, 0, 10, 10), MakeRectangle(100, 0, 110, 10)});
  const Outline small = MakeOutline({MakeRectangle(2, 2, 4, 4), MakeRectangle(103, 3, 105, 5)});
  // The first contour lies inside a square of the big path, the second outside both. The answer is
  // Separate with distance 0, so Separate does not by itself mean that there is a gap.
  const Outline oneOutside = MakeOutline({MakeRectangle(2, 2, 4, 4), MakeRectangle(203, 3, 205, 5)});
  // The first contour is apart from both squares and only the second crosses one, so the search
  // may not stop at the first separate contour.
  const Outline crossing = MakeOutline({MakeRectangle(200, 0, 210, 10), MakeRectangle(8, 8, 12, 12)});
  struct Case {
    const char* name;
    // The temporaries bound to these references live as long as the array, because brace
    // initialisation of an aggregate extends their lifetime. A constructor in this struct would
    // end that and leave the references dangling.
    const Outline& first;
    const Outline& second;
    T type;
    double distance;
  };
  const Case cases[] = {
      {"every contour inside one of them", big, small, T::Contains, 0},
      {"every contour inside some contour", small, big, T::Contained, 0},
      {"one contour outside them all", big, oneOutside, T::Separate, 0},
      {"crossing contours", big, crossing, T::Intersects, 0},
      {"no contours", big, Outline(), T::Separate, Far},
      {"single contours", MakeOutline({MakeRectangle(0, 0, 1, 1)}), MakeOutline({MakeRectangle(4, 5, 6, 6)}),
       T::Separate, 5},
  };
  for (const Case& c : cases) {
    double d = -1;
    EXPECT_EQ(c.first.IntersectionType(c.second, &d), c.type) << c.name;
    EXPECT_EQ(d, c.distance) << c.name;
  }
}

// A path of a bent line, a single point and a vertical line.
Outline IteratorPath() {
  return MakeOutline({MakeContour({{0, 0}, {10, 0}, {10, 10}}, false), MakeContour({{50, 50}}, false),
                      MakeContour({{100, 100}, {100, 120}}, false)});
}

TEST(PathIteratorTest, WalksForwardAcrossContours) {
  const Outline path = IteratorPath();
  PathIterator it(path);
  EXPECT_EQ(it.Position(), Point(0, 0));
  EXPECT_DOUBLE_EQ(it.SegmentLength(), 10);
  // The angle is measured from the positive y axis and grows anticlockwise: a segment towards
  // larger x gives minus a quarter turn, one towards larger y gives 0.
  EXPECT_DOUBLE_EQ(it.Direction(), -std::numbers::pi / 2);

  EXPECT_TRUE(it.Forward(0));
  // A negative distance succeeds without moving the cursor, just as zero does; there is no walking
  // backwards.
  EXPECT_TRUE(it.Forward(-1));
  EXPECT_EQ(it.Position(), Point(0, 0));

  struct Step {
    double distance;
    bool result;
    Point position;
    size_t contour, segment;
    // Counted from the start of the current segment, not of the path. In the second step 6 of the
    // 10 units finish the first segment and the remaining 4 are spent on the next, so 4 is
    // expected and not 14.
    double travelled;
  };
  const Step steps[] = {
      {4, true, {4, 0}, 0, 0, 4},
      {10, true, {10, 4}, 0, 1, 4},
      // 6 to the end of the line; the single point is passed over.
      {10, true, {100, 104}, 2, 0, 4},
      {100, false, {100, 120}, 2, 0, 20},
  };
  for (const Step& s : steps) {
    // The steps build on each other through the one cursor. The last step asks for 100 with 16
    // left, so it returns false and stops at the end of the path.
    EXPECT_EQ(it.Forward(s.distance), s.result) << s.distance;
    EXPECT_EQ(it.Position(), s.position) << s.distance;
    EXPECT_EQ(it.ContourIndex(), s.contour) << s.distance;
    EXPECT_EQ(it.SegmentIndex(), s.segment) << s.distance;
    EXPECT_DOUBLE_EQ(it.Travelled(), s.travelled) << s.distance;
  }
  EXPECT_DOUBLE_EQ(it.Direction(), 0);

  // Zero-length segments use no distance.
  const Outline repeated = MakeOutline({MakeContour({{0, 0}, {0, 0}, {0, 10}}, false)});
  PathIterator r(repeated);
  // The cursor does not skip the empty segment when it is created: it reports length and direction
  // 0 there, and only Forward moves past it.
  EXPECT_EQ(r.SegmentLength(), 0);
  EXPECT_EQ(r.Direction(), 0);
  EXPECT_TRUE(r.Forward(5));
  EXPECT_EQ(r.Position(), Point(0, 5));
  EXPECT_EQ(r.SegmentIndex(), 1u);

  // An empty path has nowhere to go.
  const Outline empty;
  PathIterator e(empty);
  EXPECT_FALSE(e.Forward(5));
  EXPECT_EQ(e.Position(), Point(0, 0));
  EXPECT_FALSE(e.NextContour());
}

TEST(PathIteratorTest, MovesToTheNearestPoint) {
  const Outline path = IteratorPath();
  PathIterator it(path);
  it.MoveToNearestPoint({95.4, 110.6});
  EXPECT_EQ(it.ContourIndex(), 2u);
  EXPECT_EQ(it.SegmentIndex(), 0u);
  // The nearest point (100, 110.6) is rounded to whole coordinates, and the distance travelled is
  // taken from the rounded position: 111 - 100 = 11. The next step of 4 therefore ends exactly at
  // 115.
  EXPECT_EQ(it.Position(), Point(100, 111));
  EXPECT_DOUBLE_EQ(it.Travelled(), 11);
  EXPECT_TRUE(it.Forward(4));
  EXPECT_EQ(it.Position(), Point(100, 115));

  // The search covers the whole path again, so the cursor can also go back to an earlier contour.
  it.MoveToNearestPoint({12, 3});
  EXPECT_EQ(it.ContourIndex(), 0u);
  EXPECT_EQ(it.SegmentIndex(), 1u);
  EXPECT_EQ(it.Position(), Point(10, 3));
  EXPECT_DOUBLE_EQ(it.Travelled(), 3);
  EXPECT_DOUBLE_EQ(it.Direction(), 0);

  it.MoveToNearestPoint({52, 50});
  EXPECT_EQ(it.ContourIndex(), 1u);
  EXPECT_EQ(it.Position(), Point(50, 50));
  EXPECT_EQ(it.SegmentLength(), 0);

  // Near the closing edge of a closed square, the cursor runs along it to
  // the first point, where the path ends.
  const Outline square = MakeOutline({MakeRectangle(0, 0, 10, 10)});
  PathIterator s(square);
  // The closing edge is segment 3 and runs from (0, 10) down to (0, 0). After the step to (0, 3)
  // only 3 units are left, so a step of 10 fails at the first point and does not start another
  // round.
  s.MoveToNearestPoint({-1, 5});
  EXPECT_EQ(s.SegmentIndex(), 3u);
  EXPECT_EQ(s.Position(), Point(0, 5));
  EXPECT_TRUE(s.Forward(2));
  EXPECT_EQ(s.Position(), Point(0, 3));
  EXPECT_FALSE(s.Forward(10));
  EXPECT_EQ(s.Position(), Point(0, 0));
}

TEST(PathIteratorTest, NextContour) {
  const Outline path = IteratorPath();
  PathIterator it(path);
  it.Forward(3);
  // The cursor now has contour 1 as its current one, while the position is still where the last
  // step left it on contour 0. Code that needs both must not assume that they belong together
  // after this call.
  EXPECT_TRUE(it.NextContour());
  EXPECT_EQ(it.ContourIndex(), 1u);
  EXPECT_EQ(it.SegmentLength(), 0);
  // The position and the distance travelled stay.
  EXPECT_EQ(it.Position(), Point(3, 0));
  EXPECT_DOUBLE_EQ(it.Travelled(), 3);
  EXPECT_TRUE(it.NextContour());
  EXPECT_EQ(it.ContourIndex(), 2u);
  EXPECT_DOUBLE_EQ(it.SegmentLength(), 20);
  // On the last contour the last segment is already current.
  EXPECT_FALSE(it.NextContour());

  const Outline one = MakeOutline({MakeContour({{0, 0}, {10, 0}, {10, 10}}, false)});
  PathIterator o(one);
  // With no contour to follow, the call moves to the last segment of the current one and returns
  // true because that was a change. The second call finds the cursor already there and returns
  // false, which ends a loop over the contours.
  EXPECT_TRUE(o.NextContour());
  EXPECT_EQ(o.SegmentIndex(), 1u);
  EXPECT_DOUBLE_EQ(o.Direction(), 0);
  EXPECT_FALSE(o.NextContour());
}

}  // namespace
