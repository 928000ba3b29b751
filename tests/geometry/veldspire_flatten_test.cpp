#include "geometry/veldspire_flatten.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "geometry/veldspire_line.h"
#include "geometry/veldspire_traverse.h"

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
    best = std::min(best, DistanceSquaredFromLineSegmentToPoint(line[i - 1].x, line[i - 1].y, line[i].x, line[i].y,
                                                                p.x, p.y));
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
      const double quadWorst = WorstSampleDistance(quad.points, [&](double t) {
        return QuadraticAt(ToPointFP(q0), ToPointFP(q1), ToPointFP(q2), t);
      });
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
