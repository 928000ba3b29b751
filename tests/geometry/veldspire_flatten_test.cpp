#include "geometry/veldspire_flatten.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "geometry/veldspire_flat_path.h"
#include "geometry/veldspire_line.h"
#include "geometry/veldspire_outline.h"
#include "geometry/veldspire_traverse.h"
#include "support/veldspire_geometry_fixtures.h"
#include "support/veldspire_path_text.h"

using namespace VeldspireCore;

namespace {

// Collects what a flattening traverser hands on.
class Collector final : public TFlattenTraverser {
 public:
  explicit Collector(double squaredTolerance) : TFlattenTraverser(squaredTolerance) {}
  void FlatMoveTo(const PointFP& p) override {
    moves++;
    points.push_back(p);
  }
  void FlatLineTo(const PointFP& p) override { points.push_back(p); }

  int moves = 0;
  std::vector<PointFP> points;
};

PointFP QuadraticAt(const PointFP& a, const PointFP& b, const PointFP& c, double t) {
  const double u = 1 - t;
  return PointFP(u * u * a.x + 2 * u * t * b.x + t * t * c.x, u * u * a.y + 2 * u * t * b.y + t * t * c.y);
}

PointFP CubicAt(const PointFP& a, const PointFP& b, const PointFP& c, const PointFP& d, double t) {
  const double u = 1 - t;
  const double wa = u * u * u, wb = 3 * u * u * t, wc = 3 * u * t * t, wd = t * t * t;
  return PointFP(wa * a.x + wb * b.x + wc * c.x + wd * d.x, wa * a.y + wb * b.y + wc * c.y + wd * d.y);
}

// The distance from p to the nearest piece of the polyline.
double DistanceToPolyline(const std::vector<PointFP>& line, const PointFP& p) {
  double best = 1e300;
  for (size_t i = 1; i < line.size(); i++) {
    best = std::min(
        best, DistanceSquaredFromLineSegmentToPoint(line[i - 1].x, line[i - 1].y, line[i].x, line[i].y, p.x, p.y));
  }
  return std::sqrt(std::max(best, 0.0));
}

// The largest distance from 1001 samples of a curve to the polyline.
template <class F>
double WorstSampleDistance(const std::vector<PointFP>& line, F curveAt) {
  double worst = 0;
  for (int i = 0; i <= 1000; i++) worst = std::max(worst, DistanceToPolyline(line, curveAt(i / 1000.0)));
  return worst;
}

TEST(FlattenTraverserTest, MovesAndLinesPassStraightThrough) {
  Collector c(1);
  c.MoveTo(Point(3, 4));
  c.LineTo(Point(-7, 9));
  EXPECT_EQ(c.moves, 1);
  ASSERT_EQ(c.points.size(), 2u);
  EXPECT_EQ(c.points[0], PointFP(3, 4));
  EXPECT_EQ(c.points[1], PointFP(-7, 9));
  EXPECT_EQ(c.CurrentPoint(), PointFP(-7, 9));
}

TEST(FlattenTraverserTest, ControlPointOnTheChordGivesOneLine) {
  Collector c(1);
  c.MoveTo(Point(0, 0));
  c.QuadraticTo(Point(50, 50), Point(100, 100));
  c.CubicTo(Point(120, 100), Point(180, 100), Point(200, 100));
  ASSERT_EQ(c.points.size(), 3u);
  EXPECT_EQ(c.points[1], PointFP(100, 100));
  EXPECT_EQ(c.points[2], PointFP(200, 100));
  EXPECT_EQ(c.CurrentPoint(), PointFP(200, 100));
}

// A sharply bent curve is split until it stays within the tolerance of its
// pieces, whatever the direction of its chord; the pieces end at the
// curve's end.
TEST(FlattenTraverserTest, CurvesStayWithinTheToleranceInEveryDirection) {
  const double tolerances[] = {0.25, 1, 16};
  for (double tolerance : tolerances) {
    for (int step = 0; step < 8; step++) {
      const double angle = step * 3.141592653589793 / 4 + 0.3;
      auto at = [&](double x, double y) {
        return Point(RoundToInt32(x * std::cos(angle) - y * std::sin(angle)),
                     RoundToInt32(x * std::sin(angle) + y * std::cos(angle)));
      };
      const std::string name = "tolerance " + std::to_string(tolerance) + " direction " + std::to_string(step);
      const Point q0 = at(0, 0), q1 = at(5000, 9000), q2 = at(10000, 0);
      Collector quad(tolerance * tolerance);
      quad.MoveTo(q0);
      quad.QuadraticTo(q1, q2);
      EXPECT_GT(quad.points.size(), 8u) << name;
      EXPECT_EQ(quad.points.back(), ToPointFP(q2)) << name;
      const double quadWorst = WorstSampleDistance(
          quad.points, [&](double t) { return QuadraticAt(ToPointFP(q0), ToPointFP(q1), ToPointFP(q2), t); });
      EXPECT_LE(quadWorst, tolerance + 1e-9) << name;

      const Point c0 = at(0, 0), c1 = at(0, 8000), c2 = at(10000, -8000), c3 = at(10000, 0);
      Collector cubic(tolerance * tolerance);
      cubic.MoveTo(c0);
      cubic.CubicTo(c1, c2, c3);
      EXPECT_GT(cubic.points.size(), 8u) << name;
      EXPECT_EQ(cubic.points.back(), ToPointFP(c3)) << name;
      const double cubicWorst = WorstSampleDistance(cubic.points, [&](double t) {
        return CubicAt(ToPointFP(c0), ToPointFP(c1), ToPointFP(c2), ToPointFP(c3), t);
      });
      EXPECT_LE(cubicWorst, tolerance + 1e-9) << name;
    }
  }
}

// The pieces of a flattened curve follow one another along the curve: each
// piece's points lie on the curve at increasing parameters, so the polyline
// never doubles back.
TEST(FlattenTraverserTest, PiecesAdvanceAlongTheCurve) {
  Collector c(0.01);
  c.MoveTo(Point(0, 0));
  c.QuadraticTo(Point(0, 1000), Point(1000, 1000));
  // Every point of this curve has x = t^2 * 1000, so x only grows.
  for (size_t i = 1; i < c.points.size(); i++) EXPECT_GT(c.points[i].x, c.points[i - 1].x) << i;
}

// Stops a flattening after its first piece, for curves whose flattening
// would go on for too long.
class FirstPiece final : public TFlattenTraverser {
 public:
  struct Done {};
  FirstPiece() : TFlattenTraverser(0) {}
  void FlatMoveTo(const PointFP&) override {}
  void FlatLineTo(const PointFP& p) override {
    piece = p;
    throw Done();
  }
  PointFP piece;
};

// With a zero tolerance every piece would be split again: the subdivision
// stops when the fixed stack is full, after 47 halvings of a quadratic and
// 31 of a cubic, and the first piece is emitted as a line.
TEST(FlattenTraverserTest, ZeroToleranceStopsAtTheStackDepth) {
  FirstPiece quad;
  quad.MoveTo(Point(0, 0));
  EXPECT_THROW(quad.QuadraticTo(Point(1, 1), Point(2, 0)), FirstPiece::Done);
  // x = 2t on this curve: the first piece ends at t = 2^-47.
  EXPECT_EQ(quad.piece.x, std::ldexp(1.0, -46));

  FirstPiece cubic;
  cubic.MoveTo(Point(0, 0));
  EXPECT_THROW(cubic.CubicTo(Point(1, 3), Point(2, 0), Point(3, 0)), FirstPiece::Done);
  // x = 3t on this curve: the first piece ends at t = 2^-31.
  EXPECT_EQ(cubic.piece.x, 3 * std::ldexp(1.0, -31));
}

TEST(DistanceSquaredExceedsTest, MeasuresInnerPointsAgainstTheSegment) {
  struct Case {
    const char* name;
    std::vector<PointFP> points;
    double limit;
    bool expected;
  };
  const Case cases[] = {
      {"no points between", {{0, 0}, {10, 0}}, 0, false},
      {"point on the segment", {{0, 0}, {5, 0}, {10, 0}}, 0, false},
      {"perpendicular distance equal to the limit", {{0, 0}, {5, 2}, {10, 0}}, 4, false},
      {"perpendicular distance above the limit", {{0, 0}, {5, 2}, {10, 0}}, 3.9, true},
      {"beyond the end measures to the end", {{0, 0}, {13, 0}, {10, 0}}, 9, false},
      {"beyond the end farther than the limit", {{0, 0}, {13, 0}, {10, 0}}, 8.9, true},
      {"before the start measures to the start", {{0, 0}, {-2, -2}, {10, 0}}, 8, false},
      {"any inner point exceeding", {{0, 0}, {3, 0}, {7, 5}, {10, 0}}, 24, true},
      {"zero-length segment", {{1, 1}, {4, 5}, {1, 1}}, 25, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DistanceSquaredExceeds(c.points.data(), c.points.data() + c.points.size() - 1, c.limit), c.expected)
        << c.name;
  }
}

}  // namespace

namespace {

using VeldspireTest::MakeContour;
using VeldspireTest::MakeOnCurveContour;
using VeldspireTest::MakeOutline;
using VeldspireTest::PathText;

TEST(FlatPathTest, StraightContoursKeepTheirPointsAndClosingLine) {
  const Outline path = MakeOutline({MakeContour({{0, 0}, {10, 0}, {10, 10}, {0, 10}}, true),
                                    MakeContour({{5, 5}}, false), MakeContour({{1, 2}, {3, 4}}, false)});
  EXPECT_EQ(PathText(path.FlatPath(1)), "[C 0,0 10,0 10,10 0,10 0,0] [O 1,2 3,4]");
  const OnCurveContour plain = MakeOnCurveContour({{0, 0}, {10, 0}, {10, 10}, {0, 10}}, true);
  EXPECT_EQ(PathText(plain.FlatPath(1)), "[C 0,0 10,0 10,10 0,10 0,0]");
}

TEST(FlatPathTest, CurvesStayWithinTheDistance) {
  const Contour arch = MakeContour({{0, 0},
                                    {0, 4000, PointType::Cubic},
                                    {4000, 4000, PointType::Cubic},
                                    {4000, 0},
                                    {2000, -3000, PointType::Quadratic}},
                                   true);
  for (double maxDistance : {0.5, 2.0, 10.0}) {
    const Outline flat = arch.FlatPath(maxDistance);
    ASSERT_EQ(flat.Contours(), 1u);
    const Contour& c = flat.ContourAt(0);
    EXPECT_TRUE(c.Closed());
    EXPECT_FALSE(c.HasCurves());
    std::vector<PointFP> line;
    for (const OutlinePoint& p : c.PointVector()) line.push_back(ToPointFP(p.ToPoint()));
    // Rounding to integers adds up to half a diagonal unit.
    const double allowed = maxDistance + 0.71;
    EXPECT_LE(WorstSampleDistance(line,
                                  [](double t) {
                                    return CubicAt(PointFP(0, 0), PointFP(0, 4000), PointFP(4000, 4000),
                                                   PointFP(4000, 0), t);
                                  }),
              allowed)
        << maxDistance;
    EXPECT_LE(WorstSampleDistance(
                  line, [](double t) { return QuadraticAt(PointFP(4000, 0), PointFP(2000, -3000), PointFP(0, 0), t); }),
              allowed)
        << maxDistance;
  }
}

// Distances below 0.001 flatten with the squared tolerance 1e-6, the same
// as 0.001 itself; nothing is split without end.
TEST(FlatPathTest, TinyDistancesUseTheSmallestTolerance) {
  const Contour curve = MakeContour({{0, 0}, {50, 100, PointType::Quadratic}, {100, 0}}, false);
  const std::string reference = PathText(curve.FlatPath(0.001));
  for (double d : {0.0, 0.0005, -3.0}) EXPECT_EQ(PathText(curve.FlatPath(d)), reference) << d;
}

// A flat path of the polyline (0, 0), (30, 0), (30, 40) in 64ths: two lines
// of 30 and 40 units.
CFlatPath LShape() { return CFlatPath(MakeContour({{0, 0}, {30 * 64, 0}, {30 * 64, 40 * 64}}, false), 6, 1, nullptr); }

TEST(CFlatPathTest, LinesAreInWholeUnitsAndLengthsAddUp) {
  const CFlatPath flat = LShape();
  ASSERT_EQ(flat.Lines().size(), 2u);
  EXPECT_EQ(flat.Lines()[1].start, PointFP(30, 0));
  EXPECT_EQ(flat.Lines()[1].end, PointFP(30, 40));
  EXPECT_DOUBLE_EQ(flat.Length(), 70);

  // Contours follow one another without a bridge.
  const CFlatPath two(MakeOutline({MakeContour({{0, 0}, {640, 0}}, false), MakeContour({{0, 640}, {0, 0}}, false)}), 6,
                      1, nullptr);
  EXPECT_DOUBLE_EQ(two.Length(), 20);
  EXPECT_EQ(two.Point(15), PointFP(0, 5));

  // A quarter circle of radius 100 units (cubic approximation) measures
  // close to pi * 50.
  const int32_t r = 100 * 64, k = RoundToInt32(0.5522847498 * r);
  const CFlatPath arc(MakeContour({{r, 0}, {r, k, PointType::Cubic}, {k, r, PointType::Cubic}, {0, r}}, false), 6, 0.01,
                      nullptr);
  EXPECT_NEAR(arc.Length(), 3.141592653589793 * 50, 0.05);

  // Set empties the path first.
  CFlatPath reused = LShape();
  reused.Set(MakeContour({{0, 0}, {64, 0}}, false), 6, 1, nullptr);
  EXPECT_EQ(reused.Lines().size(), 1u);
  EXPECT_DOUBLE_EQ(reused.Length(), 1);
}

TEST(CFlatPathTest, ClipCutsTheLines) {
  const Rect clip(0, -64, 10 * 64, 64);
  const CFlatPath flat(MakeContour({{-640, 0}, {2560, 0}}, false), 6, 1, &clip);
  ASSERT_EQ(flat.Lines().size(), 1u);
  EXPECT_EQ(flat.Lines()[0].start, PointFP(0, 0));
  EXPECT_EQ(flat.Lines()[0].end, PointFP(10, 0));
}

TEST(CFlatPathTest, PointAtDistance) {
  const CFlatPath flat = LShape();
  struct Case {
    double distance;
    PointFP expected;
  };
  const Case cases[] = {{-5, {0, 0}},   {0, {0, 0}},    {12, {12, 0}},  {30, {30, 0}},
                        {50, {30, 20}}, {70, {30, 40}}, {500, {30, 40}}};
  for (const Case& c : cases) EXPECT_EQ(flat.Point(c.distance), c.expected) << c.distance;
  EXPECT_EQ(CFlatPath().Point(3), PointFP(0, 0));
}

TEST(CFlatPathTest, SubPaths) {
  const CFlatPath flat = LShape();
  struct Case {
    double start, length;
    const char* expected;
  };
  const Case cases[] = {
      {0, 70, "[O 0,0 1920,0 1920,2560]"},     {10, 10, "[O 640,0 1280,0]"},    {-10, 40, "[O 0,0 1920,0 1920,640]"},
      {20, 30, "[O 1280,0 1920,0 1920,1280]"}, {30, 10, "[O 1920,0 1920,640]"}, {80, 10, "[O]"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(PathText(*flat.SubPath(c.start, c.length)), c.expected) << c.start << " " << c.length;
  }
  EXPECT_EQ(PathText(*CFlatPath().SubPath(0, 10)), "[O]");
}

TEST(CFlatPathTest, TangentPaths) {
  const CFlatPath flat = LShape();
  struct Case {
    double distance;
    PointFP start, end;
  };
  const Case cases[] = {
      {10, {5, 0}, {15, 0}},     {-4, {-9, 0}, {1, 0}},  // the first line, extended back
      {30, {25, 0}, {35, 0}},                            // the first line whose end reaches it
      {31, {30, -4}, {30, 6}},                           // on the second line
      {100, {30, 65}, {30, 75}},                         // the last line, extended on
  };
  for (const Case& c : cases) {
    const CFlatPath tangent = *flat.TangentPath(c.distance, 10);
    ASSERT_EQ(tangent.Lines().size(), 1u) << c.distance;
    EXPECT_NEAR(tangent.Lines()[0].start.x, c.start.x, 1e-9) << c.distance;
    EXPECT_NEAR(tangent.Lines()[0].start.y, c.start.y, 1e-9) << c.distance;
    EXPECT_NEAR(tangent.Lines()[0].end.x, c.end.x, 1e-9) << c.distance;
    EXPECT_NEAR(tangent.Lines()[0].end.y, c.end.y, 1e-9) << c.distance;
    EXPECT_DOUBLE_EQ(tangent.Length(), 10) << c.distance;
  }
  EXPECT_TRUE(CFlatPath().TangentPath(5, 10)->Lines().empty());
}

}  // namespace
