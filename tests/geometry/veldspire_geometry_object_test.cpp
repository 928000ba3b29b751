// Geometry objects: making them from paths and rectangles, integer
// outlines, conversion between map units and degrees, and great circles.
#include "geometry/veldspire_geometry_object.h"

#include <cmath>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "base/veldspire_arithmetic.h"
#include "geometry/veldspire_projection.h"
#include "support/veldspire_geometry_fixtures.h"

using namespace VeldspireCore;
using VeldspireTest::MakeContour;
using VeldspireTest::MakeOutline;

namespace {

using PointsFP = std::vector<OutlinePointFP>;
using VeldspireTest::On;

// The projection is built on the first call and kept by the static pointer for the rest of the
// run. That is why a test may hold a plain reference to it after the returned pointer is gone.
std::shared_ptr<Projection> Mercator() {
  static const std::shared_ptr<Projection> projection = Projection::NewMercator(TMercatorParam());
  return projection;
}

TEST(GeometryObjectTest, FromPath) {
  const Geometry none(Outline(), CoordType::Map, false);
  // An empty path still gives one empty contour, the same shape a default geometry has, so
  // contours[0] can be used without a check.
  ASSERT_EQ(none.contours.size(), 1u);
  EXPECT_TRUE(none.contours[0].empty());

  // Empty path contours leave no empty contour behind; control points
  // become corners.
  const Outline path =
      MakeOutline({MakeContour({}, false), MakeContour({{1, 2}, {3, 4, PointType::Quadratic}, {5, 6}}, false),
                   MakeContour({}, false), MakeContour({{7, 8}}, false)});
  // Four contours go in and the two empty ones are dropped, leaving two. The closed argument
  // decides the result, although the path's contours are open.
  const Geometry g(path, CoordType::Degree, true);
  EXPECT_EQ(g.coordType, CoordType::Degree);
  EXPECT_TRUE(g.closed);
  ASSERT_EQ(g.contours.size(), 2u);
  EXPECT_EQ(g.contours[0], (PointsFP{{1, 2}, {3, 4}, {5, 6}}));
  EXPECT_EQ(g.contours[1], (PointsFP{{7, 8}}));

  // Back as an outline of straight segments, closed as the geometry.
  const Outline back = g;
  ASSERT_EQ(back.Contours(), 2u);
  EXPECT_TRUE(back.ContourAt(0).Closed());
  EXPECT_EQ(back.ContourAt(0).PointVector(), (std::vector<OutlinePoint>{{1, 2}, {3, 4}, {5, 6}}));

  const Geometry rect(RectFP(0, 0, 10, 5), CoordType::Map);
  EXPECT_TRUE(rect.closed);
  EXPECT_EQ(rect.coordType, CoordType::Map);
  ASSERT_EQ(rect.contours.size(), 1u);
  // The corners run from the minimum along y first. The start is not repeated at the end, as the
  // closed flag implies the last side.
  EXPECT_EQ(rect.contours[0], (PointsFP{{0, 0}, {0, 5}, {10, 5}, {10, 0}}));

  const Geometry empty;
  EXPECT_EQ(empty.contours.size(), 1u);
  EXPECT_EQ(empty.coordType, CoordType::Map);
  EXPECT_FALSE(empty.closed);
}

TEST(GeometryObjectTest, OutlineRounding) {
  struct Case {
    const char* name;
    double value;
    int32_t expected;
    bool overflow;
  };
  // Halves round away from zero. The range is tested on the value before rounding: 2147483647.4
  // would round to a number that fits, yet it counts as overflow. The smallest value is written as
  // a difference because 2147483648 does not fit an int literal.
  const Case cases[] = {
      {"half up", 2.5, 3, false},
      {"half down", -2.5, -3, false},
      {"below half", 2.4, 2, false},
      {"largest", 2147483647.0, 2147483647, false},
      {"smallest", -2147483648.0, -2147483647 - 1, false},
      {"just beyond", 2147483647.4, 0, true},
      {"below the range", -2147483648.5, 0, true},
      {"not a number", std::nan(""), 0, true},
  };
  for (const Case& c : cases) {
    Geometry g;
    // This relies on a new geometry already having one contour. The Cubic type shows that this
    // conversion keeps control points, unlike making a geometry from a path.
    g.contours[0] = {{c.value, 0, PointType::Cubic}};
    if (c.overflow) {
      try {
        // A conversion operator has no result to return an error in, so it throws one. Reaching
        // the next line means the value was wrongly accepted.
        const Outline outline = g;
        ADD_FAILURE() << c.name << ": no exception";
      } catch (const Result& r) {
        EXPECT_EQ(r.Code(), KErrorOverflow) << c.name;
      }
      continue;
    }
    const Outline outline = g;
    ASSERT_EQ(outline.Contours(), 1u) << c.name;
    EXPECT_EQ(outline.ContourAt(0).Point(0).x, c.expected) << c.name;
    EXPECT_EQ(outline.ContourAt(0).Point(0).type, PointType::Cubic) << c.name << ": type kept";
  }
}

TEST(GeometryObjectTest, MapUnitsAndDegrees) {
  const Projection& mercator = *Mercator();
  const PointFP london(-0.1275, 51.5072);
  const PointFP inMapUnits = mercator.Project(london);
  // Rounding to whole map units moves the point by up to half a unit, 1/64 of a metre or about
  // 1.4e-7 degrees at the equator. The tolerance of 1e-6 below leaves room for that.
  const Outline path = MakeOutline({MakeContour({OutlinePoint(RoundedPoint(inMapUnits)), {0, 0}}, false)});

  // Without a projection the result equals a default geometry: map units, one empty contour, and
  // open even though closed was asked for.
  const Geometry none = Geometry::FromMapUnits(path, true, nullptr);
  EXPECT_EQ(none.coordType, CoordType::Map);
  EXPECT_FALSE(none.closed);
  EXPECT_TRUE(none.contours.size() == 1 && none.contours[0].empty());

  const Geometry degrees = Geometry::FromMapUnits(path, true, &mercator);
  EXPECT_EQ(degrees.coordType, CoordType::Degree);
  EXPECT_TRUE(degrees.closed);
  ASSERT_EQ(degrees.contours[0].size(), 2u);
  EXPECT_NEAR(degrees.contours[0][0].x, london.x, 1e-6);
  EXPECT_NEAR(degrees.contours[0][0].y, london.y, 1e-6);
  EXPECT_EQ(degrees.contours[0][1], OutlinePointFP(0, 0));

  // And back: degrees are projected, map units kept, map metres times 32.
  struct Case {
    const char* name;
    Geometry geometry;
    const Projection* projection;
    uint32_t result;
    Point first;
  };
  Geometry metres(RectFP(10, 20, 30, 40), CoordType::MapMeter);
  Geometry units(RectFP(10, 20, 30, 40), CoordType::Map);
  Geometry display(RectFP(10, 20, 30, 40), CoordType::Display);
  const Case cases[] = {
      {"degrees", degrees, &mercator, KErrorNone, RoundedPoint(inMapUnits)},
      {"map units", units, &mercator, KErrorNone, Point(10, 20)},
      {"map metres", metres, &mercator, KErrorNone, Point(320, 640)},
      {"display pixels", display, &mercator, KErrorUnimplemented, Point()},
      {"no projection", units, nullptr, KErrorUnimplemented, Point()},
  };
  for (const Case& c : cases) {
    // Starts with a value other than success, so the good cases pass only if the call sets the
    // result.
    Result result = 99;
    const Outline outline = c.geometry.ConvertToMapUnits(result, c.projection);
    EXPECT_EQ(result.Code(), c.result) << c.name;
    // A failed conversion returns an outline with no contours, so there is no first point to look
    // at.
    if (c.result != KErrorNone) {
      EXPECT_EQ(outline.Contours(), 0u) << c.name;
      continue;
    }
    ASSERT_GE(outline.Contours(), 1u) << c.name;
    EXPECT_EQ(outline.ContourAt(0).Point(0).ToPoint(), c.first) << c.name;
    EXPECT_EQ(outline.ContourAt(0).Closed(), c.geometry.closed) << c.name;
  }
}

TEST(GeometryObjectTest, GreatCircles) {
  const PointFP a(0, 50), b(20, 50), c(10, 60);
  const std::vector<PointFP> ab = GreatCircleLine(a, b, 100000);
  // Makes sure the line really gets points in between; with two points, the comparison below would
  // also pass for a line left as it was.
  ASSERT_GT(ab.size(), 2u);

  // An open line: the start, then the great-circle points to the end.
  Geometry line;
  line.coordType = CoordType::Degree;
  line.contours[0] = {{a.x, a.y}, {b.x, b.y}};
  EXPECT_EQ(line.ConvertLinesToGreatCircles(100000).Code(), KErrorNone);
  ASSERT_EQ(line.contours.size(), 1u);
  ASSERT_EQ(line.contours[0].size(), ab.size());
  for (size_t i = 0; i < ab.size(); i++) {
    EXPECT_DOUBLE_EQ(line.contours[0][i].x, ab[i].x) << i;
    EXPECT_DOUBLE_EQ(line.contours[0][i].y, ab[i].y) << i;
    EXPECT_EQ(line.contours[0][i].type, On) << i;
  }

  // A closed triangle: the points from the last vertex back to the first
  // come first; every side follows its great circle.
  Geometry triangle;
  triangle.coordType = CoordType::Degree;
  triangle.closed = true;
  triangle.contours[0] = {{a.x, a.y}, {b.x, b.y}, {c.x, c.y}};
  // The added empty contour must be gone after the conversion, which leaves one.
  triangle.contours.push_back({});
  EXPECT_EQ(triangle.ConvertLinesToGreatCircles(100000).Code(), KErrorNone);
  ASSERT_EQ(triangle.contours.size(), 1u);
  const PointsFP& points = triangle.contours[0];
  const std::vector<PointFP> ca = GreatCircleLine(c, a, 100000);
  const std::vector<PointFP> bc = GreatCircleLine(b, c, 100000);
  // Every side's list holds both of its ends. Its first point is left out because the side before
  // already ended there, hence one less for each of the three sides.
  ASSERT_EQ(points.size(), ca.size() - 1 + ab.size() - 1 + bc.size() - 1);
  // The side from c to a leads, without c itself, so the contour starts at ca[1] and reaches a at
  // index ca.size() - 2. The last side then ends at c.
  EXPECT_DOUBLE_EQ(points[0].x, ca[1].x);
  EXPECT_EQ(points[ca.size() - 2], OutlinePointFP(a.x, a.y));
  EXPECT_EQ(points.back(), OutlinePointFP(c.x, c.y));

  // A control point breaks the chain: no great circle into or out of it.
  Geometry curved;
  curved.coordType = CoordType::Degree;
  curved.contours[0] = {{a.x, a.y}, {10, 55, PointType::Quadratic}, {b.x, b.y}};
  EXPECT_EQ(curved.ConvertLinesToGreatCircles(100000).Code(), KErrorNone);
  // Still three points: neither side of the control point is divided, and the two on-curve points
  // are not joined past it.
  EXPECT_EQ(curved.contours[0].size(), 3u);

  // Only degrees.
  Geometry units(RectFP(0, 0, 10, 10), CoordType::Map);
  // A copy to compare with, since the conversion works in place and must leave the contours alone
  // when it fails.
  const Geometry before = units;
  EXPECT_EQ(units.ConvertLinesToGreatCircles(1000).Code(), KErrorUnimplemented);
  EXPECT_EQ(units.contours, before.contours);
}

}  // namespace
