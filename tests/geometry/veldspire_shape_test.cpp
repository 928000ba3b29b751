#include "geometry/veldspire_shape.h"

#include <cmath>
#include <numbers>
#include <vector>

#include <gtest/gtest.h>

#include "geometry/veldspire_transform.h"
#include "support/veldspire_geometry_fixtures.h"

using namespace VeldspireCore;
using VeldspireTest::FixedContour;
using VeldspireTest::PointsOf;

namespace {

using VeldspireTest::Cub;
using VeldspireTest::On;
using Points = std::vector<OutlinePoint>;

// Every point a cubic control point except each third one.
void ExpectCubicPattern(const Points& points, size_t firstOnCurve, const char* name) {
  for (size_t i = 0; i < points.size(); i++)
    EXPECT_EQ(points[i].type, (i + 3 - firstOnCurve) % 3 == 0 ? On : Cub) << name << " point " << i;
}

TEST(ShapeTest, Circle) {
  const Points unit = {{0, -64},       {-35, -64, Cub}, {-64, -35, Cub}, {-64, 0},      {-64, 35, Cub},
                       {-35, 64, Cub}, {0, 64},         {35, 64, Cub},   {64, 35, Cub}, {64, 0},
                       {64, -35, Cub}, {35, -64, Cub},  {0, -64}};
  const Contour circle = Circle(Point(0, 0), 1);
  EXPECT_EQ(PointsOf(circle), unit);
  EXPECT_TRUE(circle.Closed());
  const Contour moved = Circle(Point(100, -50), 1);
  ASSERT_EQ(moved.Points(), 13u);
  for (size_t i = 0; i < 13; i++)
    EXPECT_EQ(moved.Point(i), OutlinePoint(unit[i].x + 100, unit[i].y - 50, unit[i].type)) << i;
}

TEST(ShapeTest, Ellipse) {
  // Radii 2 and 1 pixels: the start at the end of the x radius, then a
  // quarter piece of the circle of radius 1 stretched along x.
  const Contour e = Ellipse(Point(0, 0), 2, 1, 0);
  const Points points = PointsOf(e);
  ASSERT_EQ(points.size(), 13u);
  EXPECT_TRUE(e.Closed());
  ExpectCubicPattern(points, 0, "ellipse");
  EXPECT_EQ(points[0], OutlinePoint(128, 0));
  EXPECT_EQ(points[1], OutlinePoint(128, 35, Cub));
  EXPECT_EQ(points[2], OutlinePoint(71, 64, Cub));
  EXPECT_EQ(points[3], OutlinePoint(0, 64));
  EXPECT_EQ(points[6], OutlinePoint(-128, 0));
  EXPECT_EQ(points[9], OutlinePoint(0, -64));
  EXPECT_EQ(points[12], points[0]);

  // Turned a quarter: the long axis along y.
  const Contour turned = Ellipse(Point(640, 640), 2, 1, std::numbers::pi / 2);
  EXPECT_EQ(turned.Point(0), OutlinePoint(704, 640));
  EXPECT_EQ(turned.Point(3), OutlinePoint(640, 768));
  EXPECT_EQ(turned.CBox(), Rect(576, 512, 704, 768));
}

TEST(ShapeTest, EllipticalArcByAngles) {
  // Without an x radius the points lie on the circle of the y radius.
  Contour c;
  AppendEllipticalArc(c, Point(0, 0), 0, 1, 0, 0, std::numbers::pi / 2, EllipseAngleType::Shorter, true);
  EXPECT_EQ(PointsOf(c), (Points{{64, 0}, {64, 35, Cub}, {35, 64, Cub}, {0, 64}}));

  // The rotation is subtracted from the angles: the same arc turned.
  Contour r;
  AppendEllipticalArc(r, Point(0, 0), 1, 1, std::numbers::pi / 2, std::numbers::pi / 2, std::numbers::pi,
                      EllipseAngleType::Shorter, false);
  EXPECT_EQ(PointsOf(r), (Points{{-35, 64, Cub}, {-64, 35, Cub}, {-64, 0}}));

  // A zero sweep appends the end point alone.
  for (EllipseAngleType type : {EllipseAngleType::Shorter, EllipseAngleType::Negative}) {
    Contour z;
    AppendEllipticalArc(z, Point(64, 0), 1, 1, 0, 0.5, 0.5, type, true);
    ASSERT_EQ(z.Points(), 1u);
    EXPECT_EQ(z.Point(0), OutlinePoint(RoundToInt32(64 + 64 * std::cos(0.5)), RoundToInt32(64 * std::sin(0.5))));
  }
  // The other types make a full turn of the same direction.
  Contour full;
  AppendEllipticalArc(full, Point(0, 0), 1, 1, 0, 0.5, 0.5, EllipseAngleType::Positive, true);
  EXPECT_EQ(full.Points(), 13u);

  // A zero y radius flattens the arc onto the x axis.
  Contour flat;
  AppendEllipticalArc(flat, Point(0, 0), 2, 0, 0, 0, std::numbers::pi, EllipseAngleType::Positive, true);
  for (const OutlinePoint& p : PointsOf(flat)) EXPECT_EQ(p.y, 0);
  EXPECT_EQ(flat.Point(flat.Points() - 1), OutlinePoint(-128, 0));
}

TEST(ShapeTest, EllipticalArcByEndPoints) {
  struct Case {
    const char* name;
    Point start, end;
    double rx, ry;
    bool large, sweep;
    size_t points;  // with the start
    OutlinePoint first;
  };
  const Case cases[] = {
      {"half circle", {0, 0}, {128, 0}, 1, 1, false, true, 7, {0, 0}},
      {"small arc", {0, 0}, {128, 0}, 2, 2, false, true, 4, {0, 0}},
      {"large arc", {0, 0}, {128, 0}, 2, 2, true, true, 13, {0, 0}},
      {"large arc, other side", {0, 0}, {128, 0}, 2, 2, true, false, 13, {0, 0}},
      // The arc keeps its radius round the chord's middle; only its end is
      // moved onto the given end.
      {"radius a little short", {0, 0}, {6400, 0}, 20, 20, false, false, 7, {1920, 0}},
      {"ellipse", {0, 0}, {256, 128}, 4, 2, false, true, 4, {0, 0}},
  };
  for (const Case& c : cases) {
    Contour contour;
    AppendEllipticalArc(contour, c.start, c.rx, c.ry, 0, c.large, c.sweep, c.end, true);
    const Points points = PointsOf(contour);
    ASSERT_EQ(points.size(), c.points) << c.name;
    EXPECT_EQ(points.front(), c.first) << c.name;
    EXPECT_EQ(points.back(), OutlinePoint(c.end)) << c.name;
    ExpectCubicPattern(points, 0, c.name);
  }
  // The half circle with the sweep flag set runs through negative y.
  Contour half;
  AppendEllipticalArc(half, Point(0, 0), 1, 1, 0, false, true, Point(128, 0), false);
  EXPECT_EQ(half.Point(2), OutlinePoint(64, -64));
  // The large arcs of either sweep lie on opposite sides of the chord.
  Contour up, down;
  AppendEllipticalArc(up, Point(0, 0), 2, 2, 0, true, true, Point(128, 0), false);
  AppendEllipticalArc(down, Point(0, 0), 2, 2, 0, true, false, Point(128, 0), false);
  EXPECT_LT(up.CBox().minY, -200);
  EXPECT_GT(down.CBox().maxY, 200);

  Contour nothing;
  AppendEllipticalArc(nothing, Point(5, 5), 1, 1, 0, false, true, Point(5, 5), true);
  AppendEllipticalArc(nothing, Point(0, 0), 0.01, 0.01, 0, false, true, Point(12800, 0), true);
  EXPECT_EQ(nothing.Points(), 0u);

  Contour line;
  AppendEllipticalArc(line, Point(0, 0), 3, 0, 0, false, true, Point(640, 64), true);
  EXPECT_EQ(PointsOf(line), (Points{{0, 0}, {640, 64}}));
}

TEST(ShapeTest, CircularArc) {
  struct Case {
    const char* name;
    EllipseAngleType type;
    Points expected;  // without the start
  };
  const Case cases[] = {
      {"shorter way", EllipseAngleType::Shorter, {{100, 55, Cub}, {55, 100, Cub}, {0, 100}}},
      {"positive", EllipseAngleType::Positive, {{100, 55, Cub}, {55, 100, Cub}, {0, 100}}},
      {"other way, three pieces",
       EllipseAngleType::Other,
       {{100, -55, Cub},
        {55, -100, Cub},
        {0, -100},
        {-55, -100, Cub},
        {-100, -55, Cub},
        {-100, 0},
        {-100, 55, Cub},
        {-55, 100, Cub},
        {0, 100}}},
  };
  for (const Case& c : cases) {
    Contour contour;
    contour.AppendPoint(OutlinePoint(100, 0));
    contour.AppendCircularArc(Point(0, 0), Point(100, 0), Point(0, 100), c.type, false);
    Points expected = {{100, 0}};
    expected.insert(expected.end(), c.expected.begin(), c.expected.end());
    EXPECT_EQ(PointsOf(contour), expected) << c.name;
  }
  // The end is used for its direction only: the radius is the start's.
  Contour shorter;
  shorter.AppendCircularArc(Point(0, 0), Point(100, 0), Point(0, 7), EllipseAngleType::Other, true);
  EXPECT_EQ(shorter.Point(shorter.Points() - 1), OutlinePoint(0, 100));
  EXPECT_EQ(shorter.Points(), 10u);

  struct Degenerate {
    const char* name;
    Point center, start, end;
    EllipseAngleType type;
    Points expected;
  };
  const Degenerate degenerate[] = {
      {"equal ends", {0, 0}, {5, 5}, {5, 5}, EllipseAngleType::Shorter, {}},
      {"centre at the start", {5, 5}, {5, 5}, {9, 9}, EllipseAngleType::Shorter, {{9, 9}}},
      {"centre at the end", {9, 9}, {5, 5}, {9, 9}, EllipseAngleType::Other, {{9, 9}}},
      {"same ray", {0, 0}, {10, 0}, {30, 0}, EllipseAngleType::Shorter, {{30, 0}}},
      {"same ray, negative", {0, 0}, {10, 0}, {30, 0}, EllipseAngleType::Negative, {{30, 0}}},
  };
  for (const Degenerate& d : degenerate) {
    Contour contour;
    contour.AppendCircularArc(d.center, d.start, d.end, d.type, true);
    EXPECT_EQ(PointsOf(contour), d.expected) << d.name;
  }
  // The same ray with a type that asks for a turn gives a full circle.
  Contour full;
  full.AppendCircularArc(Point(0, 0), Point(10, 0), Point(30, 0), EllipseAngleType::Positive, true);
  EXPECT_EQ(full.Points(), 13u);
  EXPECT_EQ(full.Point(12), OutlinePoint(10, 0));
}

// Round joins turn by anything from a fraction of a degree to a right
// angle, either way, at pen radii from half a pixel to far beyond a tile:
// each arc is one cubic piece whose middle lies on the circle and whose
// control points lie on the tangents at the ends, towards each other.
TEST(ShapeTest, CircularArcsOfRoundJoins) {
  struct Case {
    double degrees;
    int64_t radius;  // in 64ths
  };
  const Case cases[] = {{0.05, 32},  {0.5, 640},  {1, 32},       {10, 320}, {45, 32},     {45, 100000},
                        {60, 3000},  {89.9, 640}, {90, 6400},    {90, 32},  {30, 900000}, {75, 2000000},
                        {-0.5, 640}, {-20, 3000}, {-89.9, 6400}, {-90, 32}};
  for (const Case& c : cases) {
    const double angle = c.degrees * std::numbers::pi / 180;
    const double r = static_cast<double>(c.radius);
    const Point center(1000, -2000);
    const Point start(center.x + static_cast<int32_t>(c.radius), center.y);
    const Point end(center.x + static_cast<int32_t>(std::lround(r * std::cos(angle))),
                    center.y + static_cast<int32_t>(std::lround(r * std::sin(angle))));
    if (start == end) continue;
    Contour contour;
    contour.AppendCircularArc(center, start, end, EllipseAngleType::Shorter, true);
    ASSERT_EQ(contour.Points(), 4u) << c.degrees << " degrees, radius " << r;
    const Points p = PointsOf(contour);
    EXPECT_EQ(p[0], OutlinePoint(start)) << c.degrees;
    EXPECT_EQ(p[3], OutlinePoint(end)) << c.degrees;
    // The middle of the cubic, on the circle within the rounding of the
    // control points (1/1024 of the radius) and a unit.
    const double mx = (p[0].x + 3.0 * p[1].x + 3.0 * p[2].x + p[3].x) / 8 - center.x;
    const double my = (p[0].y + 3.0 * p[1].y + 3.0 * p[2].y + p[3].y) / 8 - center.y;
    EXPECT_NEAR(std::hypot(mx, my), r, r / 1024 + 2) << c.degrees << " degrees, radius " << r;
    // The middle lies on the bisector of the turn, on the side of the sweep.
    const double half = std::atan2(end.y - center.y, end.x - center.x) / 2;
    EXPECT_NEAR(std::atan2(my, mx), half, 2.0 / r + 1e-4) << c.degrees << " degrees, radius " << r;
    // The first control point leaves the start along the tangent, turning
    // the way the sweep does.
    EXPECT_EQ(p[1].x, start.x) << c.degrees;
    if (angle > 0)
      EXPECT_GE(p[1].y, start.y) << c.degrees;
    else
      EXPECT_LE(p[1].y, start.y) << c.degrees;
  }
}

TEST(ShapeTest, ArcsIntoContoursThatCannotTakeThem) {
  // A contour that cannot grow far enough takes what fits.
  FixedContour fixed(/*contiguous=*/true);
  fixed.AppendCircularArc(Point(0, 0), Point(100, 0), Point(0, 100), EllipseAngleType::Shorter, true);
  EXPECT_EQ(PointsOf(fixed), (Points{{100, 0}, {100, 55, Cub}, {55, 100, Cub}}));
  FixedContour half(/*contiguous=*/true);
  half.AppendHalfCircle(Point(0, 0), Point(100, 0), Point(-100, 0), EllipseAngleType::Shorter, true);
  EXPECT_EQ(half.Points(), 3u);

  // A contour of plain points is grown and its new points left alone.
  OnCurveContour plain;
  plain.AppendPoint(OutlinePoint(7, 7));
  plain.AppendCircularArc(Point(0, 0), Point(100, 0), Point(0, 100), EllipseAngleType::Shorter, false);
  EXPECT_EQ(PointsOf(plain), (Points{{7, 7}, {0, 0}, {0, 0}, {0, 0}}));
}

TEST(ShapeTest, IntegerHalfCircle) {
  struct Case {
    const char* name;
    EllipseAngleType type;
    Points expected;
  };
  const Case cases[] = {
      {"negative",
       EllipseAngleType::Negative,
       {{100, 0}, {100, -56, Cub}, {55, -100, Cub}, {0, -100}, {-55, -100, Cub}, {-100, -55, Cub}, {-100, 0}}},
      {"positive",
       EllipseAngleType::Shorter,
       {{100, 0}, {100, 56, Cub}, {55, 100, Cub}, {0, 100}, {-55, 100, Cub}, {-100, 55, Cub}, {-100, 0}}},
  };
  for (const Case& c : cases) {
    Contour contour;
    contour.AppendHalfCircle(Point(0, 0), Point(100, 0), Point(-100, 0), c.type, true);
    EXPECT_EQ(PointsOf(contour), c.expected) << c.name;
    // Moved away from the origin, the points move with it.
    Contour moved;
    moved.AppendHalfCircle(Point(1000, -1000), Point(1100, -1000), Point(900, -1000), c.type, false);
    ASSERT_EQ(moved.Points(), 6u) << c.name;
    for (size_t i = 0; i < 6; i++)
      EXPECT_EQ(moved.Point(i),
                OutlinePoint(c.expected[i + 1].x + 1000, c.expected[i + 1].y - 1000, c.expected[i + 1].type))
          << c.name << " " << i;
  }
  Contour none;
  none.AppendHalfCircle(Point(0, 0), Point(3, 3), Point(3, 3), EllipseAngleType::Negative, true);
  EXPECT_EQ(none.Points(), 0u);
  none.AppendHalfCircle(Point(3, 3), Point(3, 3), Point(9, 3), EllipseAngleType::Negative, true);
  EXPECT_EQ(PointsOf(none), (Points{{9, 3}}));
}

TEST(ShapeTest, FloatingPointQuadrantsAndHalfCircles) {
  struct Case {
    const char* name;
    double ex, ey;
    bool exact, negative;
    Points expected;  // centre (1, 1), start offset (1, 0), radius 1
  };
  const double cos60 = 0.5, sin60 = std::sqrt(3.0) / 2;
  const Case cases[] = {
      {"positive quarter", 0, 1, true, false, {{128, 64}, {128, 99, Cub}, {99, 128, Cub}, {64, 128}}},
      {"negative quarter", 0, -1, true, true, {{128, 64}, {128, 29, Cub}, {99, 0, Cub}, {64, 0}}},
      {"perpendicular without the flag", 0, 1, false, false, {{128, 64}, {128, 99, Cub}, {99, 128, Cub}, {64, 128}}},
      // 4/3 tan(15 degrees) = 0.35727 for a sixth of a turn.
      {"sixth of a turn",
       cos60,
       sin60,
       false,
       false,
       {{128, 64},
        {128, 87, Cub},
        {RoundToInt32(64 * (1 + cos60 + 0.357266 * sin60)), RoundToInt32(64 * (1 + sin60 - 0.357266 * cos60)), Cub},
        {96, RoundToInt32(64 * (1 + sin60))}}},
  };
  for (const Case& c : cases) {
    Contour contour;
    contour.AppendQuadrant(1, 1, 1, 0, c.ex, c.ey, 1, true, c.exact, c.negative);
    EXPECT_EQ(PointsOf(contour), c.expected) << c.name;
  }

  Contour same;
  same.AppendHalfCircle(1, 1, 1, 0, 1.001, 0.001, 1, true, false, false);
  EXPECT_EQ(PointsOf(same), (Points{{128, 64}}));
  Contour quarter;
  quarter.AppendHalfCircle(1, 1, 1, 0, 0, 1, 1, true, false, false);
  EXPECT_EQ(PointsOf(quarter), cases[0].expected);
  Contour half;
  half.AppendHalfCircle(1, 1, 1, 0, -1, 0, 1, true, false, false);
  EXPECT_EQ(PointsOf(half),
            (Points{{128, 64}, {128, 99, Cub}, {99, 128, Cub}, {64, 128}, {29, 128, Cub}, {0, 99, Cub}, {0, 64}}));
  // With the exact-half flag even a short arc goes round by the quarter.
  Contour forced;
  forced.AppendHalfCircle(1, 1, 1, 0, cos60, sin60, 1, false, true, true);
  EXPECT_EQ(forced.Points(), 6u);
  EXPECT_EQ(forced.Point(2), OutlinePoint(64, 0));
}

TEST(ShapeTest, Rectangles) {
  EXPECT_EQ(PointsOf(Contour::Rectangle(Point(64, 128), 3, 4)), (Points{{64, 128}, {256, 128}, {256, 384}, {64, 384}}));
  EXPECT_EQ(PointsOf(Contour::Rectangle(Point(64, 128), 0, 4)), (Points{{64, 128}, {64, 384}}));
  EXPECT_EQ(PointsOf(Contour::Rectangle(Point(64, 128), 0, 0)), (Points{{64, 128}}));
  EXPECT_TRUE(Contour::Rectangle(Point(0, 0), 1, 1).Closed());

  EXPECT_EQ(PointsOf(Contour::RoundedRectangle(Point(64, 128), 3, 4, 0, 1)),
            PointsOf(Contour::Rectangle(Point(64, 128), 3, 4)));
  const Contour rounded = Contour::RoundedRectangle(Point(0, 0), 10, 6, 2, 1);
  const Points points = PointsOf(rounded);
  ASSERT_EQ(points.size(), 16u);
  EXPECT_TRUE(rounded.Closed());
  EXPECT_EQ(rounded.CBox(), Rect(0, 0, 640, 384));
  const Points onCurve = {{0, 64}, {128, 0}, {512, 0}, {640, 64}, {640, 320}, {512, 384}, {128, 384}, {0, 320}};
  for (size_t i = 0; i < 8; i++) EXPECT_EQ(points[i / 2 * 4 + (i % 2) * 3], onCurve[i]) << i;
}

TEST(ShapeTest, MadeShapes) {
  Contour circle;
  circle.MakeCircle(0, 0, 100);
  Points points = PointsOf(circle);
  ASSERT_EQ(points.size(), 13u);
  EXPECT_TRUE(circle.Closed());
  ExpectCubicPattern(points, 0, "circle");
  EXPECT_EQ(points[0], OutlinePoint(0, -100));
  EXPECT_EQ(points[1], OutlinePoint(-55, -100, Cub));
  EXPECT_EQ(points[9], OutlinePoint(100, 0));
  EXPECT_EQ(points[12], points[0]);

  // A positive rotation turns +y toward +x.
  Contour turned;
  turned.AppendPoint(OutlinePoint(1, 1));
  turned.MakeEllipse(1000, 1000, 200, 100, 90);
  points = PointsOf(turned);
  ASSERT_EQ(points.size(), 13u);
  EXPECT_EQ(points[6], OutlinePoint(1100, 1000));
  EXPECT_EQ(points[9], OutlinePoint(1000, 800));

  Contour polygon;
  polygon.MakePolygon(0, 0, 10, 2);
  EXPECT_EQ(polygon.Points(), 0u);
  EXPECT_FALSE(polygon.Closed());
  polygon.MakePolygon(0, 0, 10, 4);
  EXPECT_EQ(PointsOf(polygon), (Points{{10, 0}, {0, 10}, {-10, 0}, {0, -10}}));
  EXPECT_TRUE(polygon.Closed());
  polygon.MakePolygon(5, 5, 10, 3);
  EXPECT_EQ(PointsOf(polygon), (Points{{15, 5}, {0, 14}, {0, -4}}));
}

TEST(ShapeTest, Bars) {
  Contour bar;
  bar.MakeRoundedRectangle(0, 0, 100, 0, 10, 0.5);
  EXPECT_EQ(PointsOf(bar), (Points{{0, -5}, {100, -5}, {100, 5}, {0, 5}, {0, -5}}));
  EXPECT_TRUE(bar.Closed());

  // The radius is limited to half the width.
  bar.MakeRoundedRectangle(0, 0, 100, 0, 10, 1000);
  EXPECT_EQ(PointsOf(bar), (Points{{0, 0},
                                   {0, -3, Cub},
                                   {2, -5, Cub},
                                   {5, -5},
                                   {95, -5},
                                   {98, -5, Cub},
                                   {100, -3, Cub},
                                   {100, 0},
                                   {100, 0},
                                   {100, 3, Cub},
                                   {98, 5, Cub},
                                   {95, 5},
                                   {5, 5},
                                   {2, 5, Cub},
                                   {0, 3, Cub},
                                   {0, 0},
                                   {0, 0}}));
  // A negative width has none; equal ends have no length: no curves then.
  bar.MakeRoundedRectangle(0, 0, 100, 0, -10, 3);
  EXPECT_EQ(PointsOf(bar), (Points{{0, 0}, {100, 0}, {100, 0}, {0, 0}, {0, 0}}));
  bar.MakeRoundedRectangle(7, 7, 7, 7, 4, 3);
  EXPECT_EQ(bar.Points(), 5u);
  EXPECT_FALSE(bar.HasCurves());
}

TEST(ShapeTest, TransformedPointsIn64ths) {
  AffineTransform t;
  t.Scale(2, 2);
  t.tx = 1;
  Contour c;
  c.AppendTransformedPoint64ths(t, PointFP(0.5, 0.25), Cub);
  c.AppendTransformedPoint64ths(t, PointFP(0.5, 0.25), Cub);
  EXPECT_EQ(PointsOf(c), (Points{{128, 32, Cub}, {128, 32, Cub}}));
  OnCurveContour plain;
  plain.AppendTransformedPoint64ths(t, PointFP(-0.5, -0.25));
  EXPECT_EQ(PointsOf(plain), (Points{{0, -32}}));
}

}  // namespace
