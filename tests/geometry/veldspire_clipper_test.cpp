// Boolean operations, intersection tests, buffer zones and one-sided
// offsets of paths.
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/veldspire_result.h"
#include "geometry/veldspire_clip.h"
#include "geometry/veldspire_contour.h"
#include "geometry/veldspire_outline.h"
#include "geometry/veldspire_pen.h"
#include "support/veldspire_geometry_fixtures.h"

using namespace VeldspireCore;
using VeldspireTest::MakeContour;
using VeldspireTest::MakeOutline;
using VeldspireTest::MakeRectangle;
using VeldspireTest::PointsOf;

namespace {

using Points = std::vector<OutlinePoint>;

// The squares share a 50 by 50 corner, so the areas follow from 10000 each and 2500 in common:
// 10000 + 10000 - 2500 = 17500 for the union, 10000 - 2500 = 7500 for the difference and 2 * 7500
// = 15000 for the exclusive or. The second square runs clockwise, so these values also show that
// the direction of an operand does not change the result.
TEST(ClipperTest, BooleanOperationsOfOverlappingSquares) {
  const Contour a = MakeRectangle(0, 0, 100, 100);
  const Contour b = MakeRectangle(50, 50, 150, 150, false);
  struct Case {
    const char* name;
    ClipOperation operation;
    double area;
    // False for the exclusive or alone. Its two L-shaped rests meet at (50, 100) and (100, 50), so
    // their division into contours is left open, and neither the number of contours nor the
    // direction of the first one is checked.
    bool oneOuterContour;
  };
  const Case cases[] = {
      {"intersection", ClipOperation::Intersection, 2500, true},
      {"union", ClipOperation::Union, 17500, true},
      {"difference", ClipOperation::Difference, 7500, true},
      {"exclusive or", ClipOperation::ExclusiveOr, 15000, false},
  };
  for (const Case& c : cases) {
    const Outline result = a.Clip(c.operation, b);
    ASSERT_GE(result.Contours(), 1u) << c.name;
    // Outer contours come back anticlockwise (y up) and holes clockwise, so
    // the signed area is the area.
    EXPECT_DOUBLE_EQ(result.Area(), c.area) << c.name;
    if (c.oneOuterContour) {
      EXPECT_EQ(result.Contours(), 1u) << c.name;
      EXPECT_TRUE(result.ContourAt(0).Anticlockwise()) << c.name;
    }
    for (const Contour& contour : result) {
      EXPECT_TRUE(contour.Closed()) << c.name;
      for (const OutlinePoint& p : contour.PointVector()) EXPECT_EQ(p.type, PointType::OnCurve) << c.name;
    }
  }

  // A hole comes back as a clockwise contour.
  const Outline frame =
      MakeRectangle(0, 0, 300, 300).Clip(ClipOperation::Difference, MakeRectangle(100, 100, 200, 200));
  // Both indexes used below must exist, hence the ASSERT. The order of the outer contour and the
  // hole is not fixed here, so their directions are only compared with each other; the area of
  // 90000 - 10000 shows that the hole counts negatively.
  ASSERT_EQ(frame.Contours(), 2u);
  EXPECT_DOUBLE_EQ(frame.Area(), 80000);
  EXPECT_NE(frame.ContourAt(0).Anticlockwise(), frame.ContourAt(1).Anticlockwise());
}

// An empty operand behaves as an empty set. Only the difference depends on which side is empty:
// nothing minus the square is nothing, while the square minus nothing is the square.
TEST(ClipperTest, ClipWithEmptyPaths) {
  const Outline empty;
  const Outline square = MakeOutline({MakeRectangle(0, 0, 10, 10)});
  struct Case {
    const char* name;
    ClipOperation operation;
    bool emptyFirst;
    bool expectSquare;
  };
  const Case cases[] = {
      {"empty union", ClipOperation::Union, true, true},
      {"empty exclusive or", ClipOperation::ExclusiveOr, true, true},
      {"empty intersection", ClipOperation::Intersection, true, false},
      {"empty difference", ClipOperation::Difference, true, false},
      {"intersection with empty", ClipOperation::Intersection, false, false},
      {"union with empty", ClipOperation::Union, false, true},
      {"difference with empty", ClipOperation::Difference, false, true},
      {"exclusive or with empty", ClipOperation::ExclusiveOr, false, true},
  };
  for (const Case& c : cases) {
    const Outline result = c.emptyFirst ? empty.Clip(c.operation, square) : square.Clip(c.operation, empty);
    if (c.expectSquare)
      EXPECT_TRUE(result == square) << c.name;
    else
      EXPECT_EQ(result.Contours(), 0u) << c.name;
  }
  // The enumeration can hold a value that names no operation once a cast is involved. Such a value
  // has to end in a thrown Result, not in some default operation.
  EXPECT_THROW(square.Clip(static_cast<ClipOperation>(4), square), Result);
}

TEST(ClipperTest, ClippedPathByPath) {
  // A line through a diamond comes back as the open piece inside it.
  const Contour diamond = MakeContour({{0, -100}, {100, 0}, {0, 100}, {-100, 0}}, true);
  const Contour line = MakeContour({{-200, 0}, {200, 0}}, false);
  // The line runs from x = -200 to 200 and the diamond is 200 wide at y = 0, so the piece kept
  // runs from -100 to 100. It must stay open, since closing it would add an edge back to its
  // start.
  const Outline inside = line.ClippedPath(diamond);
  ASSERT_EQ(inside.Contours(), 1u);
  EXPECT_FALSE(inside.ContourAt(0).Closed());
  EXPECT_EQ(inside.CBox(), Rect(-100, 0, 100, 0));

  // A zig-zag crossing the square twice gives two pieces.
  const Contour zigzag = MakeContour({{-50, 10}, {50, 10}, {150, 50}, {50, 90}, {-50, 90}}, false);
  // The path enters at (0, 10), leaves at (100, 30) halfway along its second segment, comes back
  // in at (100, 70) and leaves again at (0, 90). The tip at x = 150 lies outside and separates the
  // two pieces.
  EXPECT_EQ(zigzag.ClippedPath(MakeRectangle(0, 0, 100, 100)).Contours(), 2u);

  // Closed contours of two points are not clipped; open lines are never
  // clip paths.
  EXPECT_EQ(MakeContour({{0, 0}, {50, 50}}, true).ClippedPath(MakeRectangle(0, 0, 100, 100)).Contours(), 0u);
  EXPECT_EQ(MakeRectangle(0, 0, 100, 100).ClippedPath(line).Contours(), 0u);
  // The closed contour of two points encloses nothing, so as the second operand of a union it must
  // leave the area at 100 * 100.
  const Outline unchanged =
      MakeRectangle(0, 0, 100, 100).Clip(ClipOperation::Union, MakeContour({{0, 0}, {500, 500}}, true));
  EXPECT_DOUBLE_EQ(unchanged.Area(), 10000);

  // A region clip: the rectangle clip for a rectangle, the path clip else.
  const ClipRegion rectangle(Rect(0, 0, 50, 50));
  const ClipRegion region(diamond);
  // The line lies exactly on the bottom edge y = 0 of the rectangle, so this also fixes that an
  // edge belongs to the region: the part from x = 0 to 50 is kept.
  EXPECT_EQ(line.ClippedPath(rectangle).CBox(), Rect(0, 0, 50, 0));
  EXPECT_EQ(line.ClippedPath(region).CBox(), Rect(-100, 0, 100, 0));
}

TEST(ClipperTest, Intersects) {
  // The slanted side is x + y = 1000, which decides the cases below whose boxes overlap. The
  // corner (400, 400) sums to 800 and is inside, while (600, 600) sums to 1200 and (900, 900) to
  // 1800, both outside although within the triangle's box.
  const Contour triangle = MakeContour({{0, 0}, {1000, 0}, {0, 1000}}, true);
  struct Case {
    const char* name;
    Outline first;
    Outline second;
    bool expected;
  };
  const Case cases[] = {
      {"point inside", MakeOutline({MakeContour({{100, 100}}, false)}), MakeOutline({triangle}), true},
      {"polygon round a point", MakeOutline({triangle}), MakeOutline({MakeContour({{100, 100}}, false)}), true},
      {"point outside, boxes meet", MakeOutline({MakeContour({{900, 900}}, false)}),
       MakeOutline({triangle, MakeContour({{1000, 1000}, {1001, 1001}}, false)}), false},
      {"disjoint boxes", MakeOutline({triangle}), MakeOutline({MakeRectangle(2000, 2000, 3000, 3000)}), false},
      {"rectangle meets polygon", MakeOutline({MakeRectangle(400, 400, 600, 600)}), MakeOutline({triangle}), true},
      {"rectangle beside polygon", MakeOutline({MakeRectangle(600, 600, 900, 900)}), MakeOutline({triangle}), false},
      {"overlapping polygons", MakeOutline({triangle}),
       MakeOutline({MakeContour({{500, 100}, {1500, 100}, {1500, 1500}}, true)}), true},
      {"polygons apart", MakeOutline({triangle}),
       MakeOutline({MakeContour({{600, 600}, {1000, 700}, {700, 1000}}, true)}), false},
      {"open line in polygon", MakeOutline({MakeContour({{100, 100}, {200, 200}}, false)}), MakeOutline({triangle}),
       true},
      {"polygon round open line", MakeOutline({triangle}), MakeOutline({MakeContour({{100, 100}, {200, 200}}, false)}),
       true},
      {"crossing lines", MakeOutline({MakeContour({{0, 0}, {100, 100}}, false)}),
       MakeOutline({MakeContour({{0, 100}, {100, 0}}, false)}), true},
      {"lines that would cross if longer", MakeOutline({MakeContour({{0, 0}, {40, 40}}, false)}),
       MakeOutline({MakeContour({{0, 100}, {100, 0}}, false)}), false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.first.Intersects(c.second), c.expected) << c.name;
    // The optional second argument takes the bounds of the first path when the caller already has
    // them. Passing them must not change the answer.
    const Rect box = c.first.CBox();
    EXPECT_EQ(c.first.Intersects(c.second, &box), c.expected) << c.name << " with bounds";
  }
}

TEST(ClipperTest, EnvelopeOfASquare) {
  // Every edge moves 64 units out; the corners are rounded.
  const Outline envelope = MakeRectangle(0, 0, 1000, 1000).Envelope(64, LineCap::Round, false);
  ASSERT_EQ(envelope.Contours(), 1u);
  EXPECT_EQ(envelope.CBox(), Rect(-64, -64, 1064, 1064));
  const Contour& c = envelope.ContourAt(0);
  EXPECT_TRUE(c.Closed());
  int onEdges = 0;
  for (const OutlinePoint& p : c.PointVector()) {
    // These are the distances by which the point lies outside the square on each axis, zero within
    // 0 to 1000. Their hypotenuse is the distance to the square, along the edges as well as round
    // the corners; the tolerance of 1 allows for whole-number coordinates on the arcs.
    const double dx = p.x < 0 ? -p.x : p.x > 1000 ? p.x - 1000 : 0;
    const double dy = p.y < 0 ? -p.y : p.y > 1000 ? p.y - 1000 : 0;
    EXPECT_NEAR(std::hypot(dx, dy), 64, 1) << p.x << "," << p.y;
    onEdges += (p.x == -64 || p.x == 1064 || p.y == -64 || p.y == 1064);
  }
  // Each of the four moved edges has two ends lying exactly on a side of the box, which makes at
  // least eight such points.
  EXPECT_GE(onEdges, 8);
  // A negative offset shrinks it.
  EXPECT_EQ(MakeRectangle(0, 0, 1000, 1000).Envelope(-100, LineCap::Round, false).CBox(), Rect(100, 100, 900, 900));
}

TEST(ClipperTest, EnvelopeOfAnOpenLine) {
  const Contour line = MakeContour({{0, 0}, {1000, 0}}, false);
  struct Case {
    const char* name;
    LineCap cap;
    Rect box;
  };
  // A butt cap stops at the ends of the line, x = 0 and 1000. Round and square caps both reach 64
  // further and have the same box, so the box cannot tell them apart; the Contains checks after
  // the loop do.
  const Case cases[] = {
      {"butt", LineCap::Butt, Rect(0, -64, 1000, 64)},
      {"round", LineCap::Round, Rect(-64, -64, 1064, 64)},
      {"square", LineCap::Square, Rect(-64, -64, 1064, 64)},
  };
  for (const Case& c : cases) {
    const Outline envelope = line.Envelope(64, c.cap, false);
    ASSERT_EQ(envelope.Contours(), 1u) << c.name;
    EXPECT_EQ(envelope.CBox(), c.box) << c.name;
  }
  // Round caps are half circles: the point straight beyond the end is on
  // the envelope; square caps reach the corners.
  EXPECT_FALSE(line.Envelope(64, LineCap::Round, false).Contains(1060, 60));
  // The point is 60 beyond the end and 60 to the side, about 84.9 from the end itself: outside a
  // half circle of radius 64, but within the square cap.
  EXPECT_TRUE(line.Envelope(64, LineCap::Square, false).Contains(1060, 60));

  // As a closed line, an open U is buffered as the ring of the square.
  const Contour u = MakeContour({{0, 0}, {1000, 0}, {1000, 1000}, {0, 1000}}, false);
  // The last argument adds the missing side from (0, 1000) to (0, 0). The envelope then has an
  // outer and an inner contour, with (500, 500) in the hole and (0, 500) on the added side.
  const Outline ring = u.Envelope(64, LineCap::Butt, true);
  EXPECT_EQ(ring.Contours(), 2u);
  EXPECT_FALSE(ring.Contains(500, 500));
  EXPECT_TRUE(ring.Contains(0, 500));
  // Without the closing side, (0, 500) is 500 away from the nearest arm, far more than the offset
  // of 64.
  EXPECT_FALSE(u.Envelope(64, LineCap::Butt, false).Contains(0, 500));
}

TEST(ClipperTest, EnvelopeOutOfRange) {
  const Contour square = MakeRectangle(0, 0, 1000, 1000);
  struct Case {
    const char* name;
    Contour path;
    double offset;
  };
  // The largest signed 32-bit value is 2147483647. The last case has valid input, but its right
  // edge would move to 2147483600 + 1000 = 2147484600, so checking the arguments alone is not
  // enough.
  const Case cases[] = {
      {"offset beyond 32 bits", square, 1e12},
      {"not a number", square, std::nan("")},
      {"result beyond 32 bits", MakeRectangle(2147483000, 0, 2147483600, 1000), 1000},
  };
  for (const Case& c : cases) {
    // The exception is caught by hand because its code is checked too; a call that returns
    // normally reaches ADD_FAILURE.
    try {
      c.path.Envelope(c.offset, LineCap::Round, false);
      ADD_FAILURE() << c.name << ": no exception";
    } catch (const Result& r) {
      EXPECT_EQ(r.Code(), KErrorOverflow) << c.name;
    }
  }
}

TEST(ClipperTest, OffsetPath) {
  const Contour line = MakeContour({{0, 0}, {640, 0}}, false);
  struct Case {
    const char* name;
    double distance;
    Points expected;
  };
  // With y up, the right of a line running towards larger x is negative y. A positive distance
  // returns the right side in reverse order, from x = 640 back to 0, while a negative one keeps
  // the order of the line; the points are compared in order, so this is part of the expectation.
  const Case cases[] = {
      {"zero", 0, {{0, 0}, {640, 0}}},
      {"right side", 64, {{640, -64}, {0, -64}}},
      {"left side", -64, {{0, 64}, {640, 64}}},
  };
  for (const Case& c : cases) {
    const Outline offset = line.OffsetPath(c.distance);
    ASSERT_EQ(offset.Contours(), 1u) << c.name;
    EXPECT_FALSE(offset.ContourAt(0).Closed()) << c.name;
    EXPECT_EQ(offset.ContourAt(0).PointVector(), c.expected) << c.name;
  }
  // A closed square offset outwards (to the right of its anticlockwise
  // run) is a closed square 64 units out.
  const Outline outer = MakeRectangle(0, 0, 640, 640).OffsetPath(64);
  ASSERT_EQ(outer.Contours(), 1u);
  EXPECT_TRUE(outer.ContourAt(0).Closed());
  EXPECT_EQ(outer.CBox(), Rect(-64, -64, 704, 704));
  // A one-point contour contributes nothing.
  EXPECT_EQ(MakeContour({{5, 5}}, false).OffsetPath(64).Contours(), 0u);
}

}  // namespace
