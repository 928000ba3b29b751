#include "geometry/veldspire_envelope.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "geometry/veldspire_flatten.h"
#include "geometry/veldspire_outline.h"
#include "geometry/veldspire_pen.h"
#include "geometry/veldspire_traverse.h"
#include "support/veldspire_geometry_fixtures.h"

using namespace VeldspireCore;
using VeldspireTest::MakeContour;
using VeldspireTest::PointsOf;

namespace {

using VeldspireTest::On;
using Points = std::vector<OutlinePoint>;

CircularPen Pen(double width, LineCap cap, LineJoin join = LineJoin::Round, double miterLimit = 2) {
  CircularPen pen;
  pen.width = width;
  pen.cap = cap;
  pen.join = join;
  pen.miterLimit = miterLimit;
  return pen;
}

double DistanceFrom(const OutlinePoint& p, double x, double y) { return std::hypot(p.x - x, p.y - y); }

// A contour flattened within a unit of its curves, as an open contour.
class TCollect final : public TFlattenTraverser {
 public:
  void FlatMoveTo(const PointFP& p) override { points.AppendPoint(p.x, p.y, On); }
  void FlatLineTo(const PointFP& p) override { points.AppendPoint(p.x, p.y, On); }
  Contour points;
};

Contour Flattened(const ContourView& contour) {
  TCollect collect;
  Traverse(collect, contour);
  return std::move(collect.points);
}

TEST(EnvelopeTest, StraightLineCaps) {
  const Contour line = MakeContour({{0, 0}, {640, 0}}, false);
  struct Case {
    const char* name;
    LineCap cap;
    Points expected;
  };
  const Case cases[] = {
      {"butt", LineCap::Butt, {{0, 64}, {640, 64}, {640, -64}, {0, -64}, {0, 64}}},
      {"square", LineCap::Square, {{-64, 64}, {704, 64}, {704, -64}, {-64, -64}, {-64, 64}}},
  };
  CEnvelope envelope;
  for (const Case& c : cases) {
    envelope.Create(line, Pen(2, c.cap));
    ASSERT_EQ(envelope.Contours(), 1u) << c.name;
    EXPECT_TRUE(envelope.ContourByIndex(0).Closed()) << c.name;
    EXPECT_EQ(PointsOf(envelope.ContourByIndex(0)), c.expected) << c.name;
  }
}

TEST(EnvelopeTest, SegmentsWithButtCapsMatchTheWalkedContour) {
  // A segment with butt caps is built straight from its ends, a clipped
  // contour always by the walk; a clip holding everything must change
  // nothing. Directions of every octant, steep and shallow, pens thinner
  // than a pixel and none at all, ends whose sides leave the coordinate
  // range, and segments beside longer contours in one path.
  struct Case {
    const char* name;
    std::vector<Points> contours;
    double width;
  };
  const Case cases[] = {
      {"right", {{{0, 0}, {640, 0}}}, 2},
      {"down steep", {{{10, 7}, {13, 500}}}, 1.26},
      {"up left shallow", {{{900, 300}, {-77, 251}}}, 0.5},
      {"down left", {{{5, 5}, {-300, 300}}}, 3.3},
      {"up", {{{64, 640}, {64, 0}}}, 1},
      {"no width", {{{0, 0}, {100, 37}}}, 0},
      {"one unit", {{{1000, 1000}, {1001, 1000}}}, 1.26},
      {"saturating", {{{0x7FFFFFF0, 0}, {0x7FFFFFF0, 6400}}, {{-0x7FFFFFF0, 0}, {-0x7FFFFFF0, -6400}}}, 4},
      {"among longer contours",
       {{{0, 0}, {640, 0}, {640, 640}}, {{100, 100}, {228, 163}}, {{0, 0}, {0, 0}}, {{5, 9}, {70, 71}, {800, 12}}},
       1.5},
  };
  const Rect all(std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::min(),
                 std::numeric_limits<int32_t>::max(), std::numeric_limits<int32_t>::max() - 1);
  CEnvelope direct, walked;
  for (const Case& c : cases) {
    Outline path;
    for (const Points& points : c.contours) {
      Contour& contour = path.AppendContour();
      for (const OutlinePoint& p : points) contour.AppendPoint(p);
    }
    direct.Create(path, Pen(c.width, LineCap::Butt));
    walked.Create(path, Pen(c.width, LineCap::Butt), &all);
    ASSERT_EQ(direct.Contours(), walked.Contours()) << c.name;
    for (size_t i = 0; i < direct.Contours(); i++) {
      EXPECT_EQ(direct.ContourByIndex(i).Closed(), walked.ContourByIndex(i).Closed()) << c.name << " " << i;
      EXPECT_EQ(PointsOf(direct.ContourByIndex(i)), PointsOf(walked.ContourByIndex(i))) << c.name << " " << i;
    }
  }
}

TEST(EnvelopeTest, RoundCapsAreHalfCircles) {
  CEnvelope envelope;
  envelope.Create(MakeContour({{0, 0}, {640, 0}}, false), Pen(2, LineCap::Round));
  ASSERT_EQ(envelope.Contours(), 1u);
  const Points points = PointsOf(envelope.ContourByIndex(0));
  ASSERT_GE(points.size(), 4u);
  EXPECT_EQ(points[0], OutlinePoint(0, 64));
  EXPECT_EQ(points[1], OutlinePoint(640, 64));
  EXPECT_EQ(points.back(), OutlinePoint(0, 64));
  EXPECT_EQ(envelope.CBox(), Rect(-64, -64, 704, 64));
  // Each cap passes through the point straight beyond the line's end, and
  // every on-curve point of a cap lies on the circle of radius 64.
  bool endTip = false, startTip = false;
  for (const OutlinePoint& p : points) {
    if (p.type != On) continue;
    if (p.x > 640) {
      EXPECT_NEAR(DistanceFrom(p, 640, 0), 64, 1) << p.x << "," << p.y;
    } else if (p.x < 0) {
      EXPECT_NEAR(DistanceFrom(p, 0, 0), 64, 1) << p.x << "," << p.y;
    }
    endTip |= p == OutlinePoint(704, 0);
    startTip |= p == OutlinePoint(-64, 0);
  }
  EXPECT_TRUE(endTip);
  EXPECT_TRUE(startTip);
}

TEST(EnvelopeTest, CornerJoins) {
  // A left turn (y up) at (640, 0): the inner corner on the first side,
  // the outer corner on the second.
  const Contour corner = MakeContour({{0, 0}, {640, 0}, {640, 640}}, false);
  CEnvelope envelope;
  for (LineJoin join : {LineJoin::Bevel, LineJoin::Miter}) {
    envelope.Create(corner, Pen(2, LineCap::Butt, join));
    ASSERT_EQ(envelope.Contours(), 1u);
    EXPECT_EQ(PointsOf(envelope.ContourByIndex(0)),
              (Points{{0, 64}, {576, 64}, {576, 640}, {704, 640}, {704, -64}, {640, -64}, {0, -64}, {0, 64}}))
        << int(join);
  }

  envelope.Create(corner, Pen(2, LineCap::Butt, LineJoin::Round));
  const Points round = PointsOf(envelope.ContourByIndex(0));
  // The outer corner is an arc of radius 64 round the vertex from (640, -64)
  // to (704, 0), running through the second side reversed.
  const Points head = {{0, 64}, {576, 64}, {576, 640}, {704, 640}, {704, 0}};
  ASSERT_GT(round.size(), head.size() + 3);
  EXPECT_EQ(Points(round.begin(), round.begin() + 5), head);
  EXPECT_EQ(round[round.size() - 3], OutlinePoint(640, -64));
  for (size_t i = 5; i + 3 < round.size(); i++)
    if (round[i].type == On) {
      EXPECT_NEAR(DistanceFrom(round[i], 640, 0), 64, 1) << i;
    }
}

TEST(EnvelopeTest, MiterCutAtLimit) {
  // A sharp left turn: the miter would reach far beyond twice the half
  // width, so it is cut on the line perpendicular to the bisector at one
  // pen width (128 units) from the vertex.
  const Contour sharp = MakeContour({{0, 0}, {6400, 0}, {0, 1280}}, false);
  for (double limit : {2.0, 3.0}) {
    CEnvelope envelope;
    envelope.Create(sharp, Pen(2, LineCap::Butt, LineJoin::Miter, limit));
    ASSERT_EQ(envelope.Contours(), 1u);
    const Points points = PointsOf(envelope.ContourByIndex(0));
    // The outer (right, second) side: the bisector of the turn points away
    // from the inside of the corner.
    const double ux0 = 1, uy0 = 0;
    const double len1 = std::hypot(-6400.0, 1280.0);
    const double ux1 = -6400 / len1, uy1 = 1280 / len1;
    double bx = ux0 - ux1, by = uy0 - uy1;  // incoming minus outgoing: outward bisector
    const double bl = std::hypot(bx, by);
    bx /= bl;
    by /= bl;
    const double cut = 64 * limit;  // pen width x limit / 2, in 64ths
    int onCut = 0;
    for (const OutlinePoint& p : points) {
      const double along = (p.x - 6400) * bx + (p.y - 0) * by;
      if (std::abs(along - cut) <= 2) ++onCut;
      EXPECT_LE(along, cut + 2) << "limit " << limit << " point " << p.x << "," << p.y;
    }
    EXPECT_EQ(onCut, 2) << "limit " << limit;
  }
}

TEST(EnvelopeTest, ClosedSquareGivesTwoRings) {
  const Contour square = MakeContour({{0, 0}, {640, 0}, {640, 640}, {0, 640}}, true);
  CEnvelope envelope;
  envelope.Create(square, Pen(2, LineCap::Butt, LineJoin::Miter));
  ASSERT_EQ(envelope.Contours(), 2u);
  const ContourView inner = envelope.ContourByIndex(0);
  const ContourView outer = envelope.ContourByIndex(1);
  EXPECT_TRUE(inner.Closed());
  EXPECT_TRUE(outer.Closed());
  EXPECT_EQ(PointsOf(inner), (Points{{64, 64}, {576, 64}, {576, 576}, {64, 576}, {64, 64}}));
  EXPECT_EQ(inner.CBox(), Rect(64, 64, 576, 576));
  EXPECT_EQ(outer.CBox(), Rect(-64, -64, 704, 704));
  EXPECT_TRUE(inner.Anticlockwise());
  EXPECT_FALSE(outer.Anticlockwise());
  // Filled even-odd, the rings cover the band of the stroke only.
  EXPECT_TRUE(envelope.Contains(0, 320));
  EXPECT_TRUE(envelope.Contains(700, 700));
  EXPECT_FALSE(envelope.Contains(320, 320));
  EXPECT_FALSE(envelope.Contains(800, 320));
}

TEST(EnvelopeTest, DegenerateInput) {
  CEnvelope envelope;
  const CircularPen pen = Pen(2, LineCap::Butt);
  envelope.Create(MakeContour({{5, 5}}, false), pen);
  EXPECT_EQ(envelope.Contours(), 0u) << "one-point open contour";
  envelope.Create(MakeContour({{0, 0}, {640, 0}}, true), pen);
  EXPECT_EQ(envelope.Contours(), 0u) << "two-point closed contour";

  // A repeated point is skipped: the same envelope as without it.
  envelope.Create(MakeContour({{0, 0}, {320, 0}, {320, 0}, {640, 0}}, false), pen);
  ASSERT_EQ(envelope.Contours(), 1u);
  EXPECT_EQ(PointsOf(envelope.ContourByIndex(0)),
            (Points{{0, 64}, {320, 64}, {640, 64}, {640, -64}, {320, -64}, {0, -64}, {0, 64}}));
}

TEST(EnvelopeTest, CreateSidesOfOpenLine) {
  CEnvelope envelope;
  envelope.CreateSides(MakeContour({{0, 0}, {640, 0}, {640, 640}}, false).ContourByIndex(0), 2);
  ASSERT_EQ(envelope.Contours(), 2u);
  const ContourView left = envelope.ContourByIndex(0);
  const ContourView right = envelope.ContourByIndex(1);
  EXPECT_FALSE(left.Closed());
  EXPECT_FALSE(right.Closed());
  EXPECT_EQ(PointsOf(left), (Points{{0, 64}, {576, 64}, {576, 640}}));
  const Points r = PointsOf(right);
  ASSERT_GE(r.size(), 4u);
  EXPECT_EQ(r.front(), OutlinePoint(704, 640));
  EXPECT_EQ(r.back(), OutlinePoint(0, -64));
  EXPECT_EQ(r[r.size() - 2], OutlinePoint(640, -64));
}

TEST(EnvelopeTest, CurvesStayWithinTolerance) {
  // The sides of curves lie at the half width from the curve: each point
  // of a finely flattened side is measured against the flattened curve. A
  // piece is offset through its control polygon once that turns by at most
  // a right angle at each joint, so the error grows with the turn: up to
  // about 8% of the half width for a quarter circle (45 degrees), a quarter
  // for an S whose polygon turns a full right angle twice.
  struct Case {
    const char* name;
    Contour curve;
    double tolerance;  // a fraction of the half width
  };
  const Case cases[] = {
      {"quarter circle",
       MakeContour({{6400, 0}, {6400, 3535, PointType::Cubic}, {3535, 6400, PointType::Cubic}, {0, 6400}}, false),
       0.08},
      {"sharp quadratic", MakeContour({{0, 0}, {6400, 12800, PointType::Quadratic}, {12800, 0}}, false), 0.03},
      {"s curve",
       MakeContour({{0, 0}, {6400, 0, PointType::Cubic}, {6400, 6400, PointType::Cubic}, {12800, 6400}}, false), 0.25},
      // A control point on the start: the sides still begin at the half
      // width from it.
      {"control on start",
       MakeContour({{0, 0}, {0, 0, PointType::Cubic}, {6400, 3200, PointType::Cubic}, {6400, 0}}, false), 0.1},
      // And on the end: the sides end at the half width from it.
      {"control on end",
       MakeContour({{0, 0}, {0, 3200, PointType::Cubic}, {6400, 0, PointType::Cubic}, {6400, 0}}, false), 0.1},
  };
  CEnvelope envelope;
  for (const Case& c : cases) {
    const double width = 10;  // a half width of 320 units
    envelope.CreateSides(c.curve.ContourByIndex(0), width);
    ASSERT_EQ(envelope.Contours(), 2u) << c.name;
    EXPECT_TRUE(envelope.HasCurves()) << c.name;
    const Contour path = Flattened(c.curve.ContourByIndex(0));
    for (size_t side = 0; side < 2; side++) {
      const Contour flat = Flattened(envelope.ContourByIndex(side));
      EXPECT_GT(flat.Points(), 8u) << c.name;
      for (const OutlinePoint& p : flat.PointVector()) {
        const double d = path.DistanceFromPoint(PointFP(p.x, p.y));
        EXPECT_NEAR(d, 320, 320 * c.tolerance) << c.name << " side " << side << " at " << p.x << "," << p.y;
      }
    }
  }
}

TEST(EnvelopeTest, CurveControlPointOnTheJointKeepsTheSidesAtTheStroke) {
  // A curve whose control point lies on the joint has no length at that
  // end; its direction there is that of its next distinct control point.
  // The corner of the sides is built along that direction, so the sides
  // stay within the stroke instead of running back across the curve, and
  // the outer side keeps the half width.
  // Coordinates in 64ths of the pixel values of each drawing.
  constexpr int K = 64;
  struct Case {
    const char* name;
    Contour path;
    size_t outer;  // the side on the outside of every turn
  };
  const Case cases[] = {
      // M 30 30 Q 30 30 40 170 C 40 170 170 170 170 30
      {"control on the start of both curves",
       MakeContour({{30 * K, 30 * K},
                    {30 * K, 30 * K, PointType::Quadratic},
                    {40 * K, 170 * K},
                    {40 * K, 170 * K, PointType::Cubic},
                    {170 * K, 170 * K, PointType::Cubic},
                    {170 * K, 30 * K}},
                   false),
       0},
      {"control on the end of a curve before a line",
       MakeContour({{30 * K, 30 * K},
                    {100 * K, 30 * K, PointType::Cubic},
                    {170 * K, 170 * K, PointType::Cubic},
                    {170 * K, 170 * K},
                    {30 * K, 170 * K}},
                   false),
       1},
      {"closed contour beginning with such a curve",
       MakeContour({{30 * K, 30 * K}, {30 * K, 30 * K, PointType::Quadratic}, {170 * K, 100 * K}, {30 * K, 170 * K}},
                   true),
       1},
  };
  const double halfWidth = 320;  // a pen 10 pixels wide
  CEnvelope envelope;
  for (const Case& c : cases) {
    const Contour path = Flattened(c.path.ContourByIndex(0));
    envelope.CreateSides(c.path.ContourByIndex(0), 10);
    ASSERT_EQ(envelope.Contours(), 2u) << c.name;
    for (size_t side = 0; side < 2; side++) {
      // Every point along the flattened side, every 16 units.
      const Contour flat = Flattened(envelope.ContourByIndex(side));
      const std::vector<OutlinePoint>& points = flat.PointVector();
      for (size_t i = 0; i + 1 < points.size(); i++) {
        const double length = std::hypot(points[i + 1].x - points[i].x, points[i + 1].y - points[i].y);
        const int steps = std::max(1, static_cast<int>(length / 16));
        for (int j = 0; j < steps; j++) {
          const double t = static_cast<double>(j) / steps;
          const PointFP p(points[i].x + t * (points[i + 1].x - points[i].x),
                          points[i].y + t * (points[i + 1].y - points[i].y));
          const double distance = path.DistanceFromPoint(p);
          ASSERT_LE(distance, halfWidth * 1.1)
              << c.name << " side " << side << " leaves the stroke at " << p.x << "," << p.y;
          if (side == c.outer) {
            ASSERT_GE(distance, halfWidth * 0.9)
                << c.name << ": the outer side cuts into the stroke at " << p.x << "," << p.y;
          }
        }
      }
    }

    // Filled, the stroke covers the path near the joint on both sides.
    envelope.Create(c.path, Pen(10, LineCap::Butt, LineJoin::Miter, 4));
    const Contour outline = Flattened(envelope.ContourByIndex(0));
    for (const OutlinePoint& p : outline.PointVector())
      EXPECT_LE(path.DistanceFromPoint(PointFP(p.x, p.y)), halfWidth * 4 / 2 * 1.05)
          << c.name << ": a miter within its limit at " << p.x << "," << p.y;
  }
}

TEST(EnvelopeTest, ClippedLineHasNoBridge) {
  // The line leaves the clip rectangle through its right edge and comes
  // back through its top edge: each piece inside gets its own envelope,
  // and nothing joins the exit to the re-entry across the rectangle.
  const Contour line = MakeContour({{500, 200}, {1500, 200}, {1500, 1500}, {200, 900}}, false);
  const Rect clip(0, 0, 1000, 1000);
  CEnvelope envelope;
  envelope.Create(line, Pen(1, LineCap::Butt), &clip);
  EXPECT_EQ(envelope.Contours(), 2u);
  EXPECT_TRUE(envelope.Contains(700, 200));
  EXPECT_TRUE(envelope.Contains(300, 960));
  EXPECT_FALSE(envelope.Contains(708, 600));
}

TEST(EnvelopeTest, ReusedEnvelopeIsRefilled) {
  CEnvelope envelope;
  const Contour square = MakeContour({{0, 0}, {640, 0}, {640, 640}, {0, 640}}, true);
  envelope.Create(square, Pen(2, LineCap::Butt, LineJoin::Round));
  const Outline first(envelope);
  envelope.Create(MakeContour({{0, 0}, {64000, 0}}, false), Pen(4, LineCap::Round));
  EXPECT_EQ(envelope.Contours(), 1u);
  envelope.Create(square, Pen(2, LineCap::Butt, LineJoin::Round));
  EXPECT_TRUE(Outline(envelope) == first);
}

TEST(EnvelopeTest, SmallStepThreshold) {
  // A miter corner adds one point on the outer side unless the side lines
  // end and start within the threshold: 15 for a pen of width 1, 127 for a
  // pen wider than 8 pixels.
  struct Case {
    const char* name;
    double width;
    Point end;
    size_t points;
  };
  const Case cases[] = {
      {"width 1, gap 13", 1, {1280, 280}, 7},
      {"width 1, gap 19", 1, {1280, 480}, 8},
      {"width 10, gap 120", 10, {1280, 260}, 7},
      {"width 10, gap 136", 10, {1280, 300}, 8},
  };
  CEnvelope envelope;
  for (const Case& c : cases) {
    envelope.Create(MakeContour({{0, 0}, {640, 0}, OutlinePoint(c.end)}, false),
                    Pen(c.width, LineCap::Butt, LineJoin::Miter, 10));
    ASSERT_EQ(envelope.Contours(), 1u) << c.name;
    EXPECT_EQ(envelope.ContourByIndex(0).Points(), c.points) << c.name;
  }
}

}  // namespace
