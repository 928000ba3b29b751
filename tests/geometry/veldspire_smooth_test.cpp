/*
 * Checks the step from angular contours to quadratic curves at three levels: how one vertex is
 * classified by its turn, whether a contour is worth smoothing, and what the smoothed path looks
 * like. A vertex counts as smooth up to a turn of about 45 degrees, and the decision for a whole
 * contour also depends on the direction of successive turns. The smoothed path is an outline whose
 * contours are open, so a closed shape ends by repeating its start. Coordinates are integers,
 * which is why computed control points are compared with a tolerance.
 */
#include "geometry/veldspire_smooth.h"

#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "geometry/veldspire_outline.h"
#include "support/veldspire_geometry_fixtures.h"
#include "support/veldspire_path_text.h"

using namespace VeldspireCore;
using VeldspireTest::MakeContour;
using VeldspireTest::MakeOutline;
using VeldspireTest::PathText;

namespace {

TEST(VertexTest, SmoothAndTurnFlags) {
  struct Case {
    const char* name;
    Contour contour;
    int index, count;
    bool smooth, clockwise;
    OutlinePoint vertex, previous, next;
  };
  // A turn is the angle between the incoming and the outgoing direction: from (100, 0) to (69, 72)
  // it is atan(72 / 69), about 46.2 degrees. Turning straight back gives a cross product of zero,
  // so that vertex is neither smooth nor clockwise. At the end of an open contour the missing
  // neighbour reads as (0, 0); those contours start at (5, 5) so that the zero cannot be mistaken
  // for one of their points.
  const Case cases[] = {
      {"a turn of 45 degrees is smooth",
       MakeContour({{0, 0}, {100, 0}, {200, 100}}, false),
       1,
       3,
       true,
       false,
       {100, 0},
       {0, 0},
       {200, 100}},
      {"a turn of 46 degrees is not",
       MakeContour({{0, 0}, {100, 0}, {169, 72}}, false),
       1,
       3,
       false,
       false,
       {100, 0},
       {0, 0},
       {169, 72}},
      {"a right turn is clockwise",
       MakeContour({{0, 0}, {100, 0}, {200, -10}}, false),
       1,
       3,
       true,
       true,
       {100, 0},
       {0, 0},
       {200, -10}},
      {"turning back is not smooth",
       MakeContour({{0, 0}, {100, 0}, {50, 0}}, false),
       1,
       3,
       false,
       false,
       {100, 0},
       {0, 0},
       {50, 0}},
      {"an open contour's first vertex has no previous point",
       MakeContour({{5, 5}, {100, 0}, {200, 0}}, false),
       0,
       3,
       true,
       false,
       {5, 5},
       {0, 0},
       {100, 0}},
      {"an open contour's last vertex has no next point",
       MakeContour({{5, 5}, {100, 0}, {200, 7}}, false),
       2,
       3,
       true,
       false,
       {200, 7},
       {100, 0},
       {0, 0}},
      {"outside an open contour: all zero",
       MakeContour({{5, 5}, {100, 0}, {200, 7}}, false),
       -1,
       3,
       false,
       false,
       {0, 0},
       {0, 0},
       {0, 0}},
      {"a closed contour wraps",
       MakeContour({{0, 0}, {10, 0}, {10, 10}, {0, 10}}, true),
       -1,
       4,
       false,
       false,
       {0, 10},
       {10, 10},
       {0, 0}},
      {"the count stands for the contour's size",
       MakeContour({{0, 0}, {10, 0}, {10, 10}, {0, 0}}, true),
       2,
       3,
       false,
       false,
       {10, 10},
       {10, 0},
       {0, 0}},
  };
  for (const Case& c : cases) {
    // The index may lie outside the contour: -1 yields zeros for an open contour, but index 3 of 4
    // for a closed one.
    const TVertex v(c.contour.ContourByIndex(0), c.index, c.count);
    EXPECT_EQ(v.smooth, c.smooth) << c.name;
    EXPECT_EQ(v.clockwise, c.clockwise) << c.name;
    EXPECT_EQ(v.vertex, c.vertex) << c.name;
    EXPECT_EQ(v.previous, c.previous) << c.name;
    EXPECT_EQ(v.next, c.next) << c.name;
  }
  // The outgoing vector is the next point minus the vertex: (200 - 100, 100 - 0).
  const TVertex inner(MakeContour({{0, 0}, {100, 0}, {200, 100}}, false).ContourByIndex(0), 1, 3);
  EXPECT_EQ(inner.outX, 100);
  EXPECT_EQ(inner.outY, 100);
}

TEST(SmoothTest, WhenSmoothingIsNeeded) {
  struct Case {
    const char* name;
    Contour contour;
    bool needed;
  };
  // The gentle contour turns left by about 24, 21 and 21 degrees. The zigzag's turns, about 17, 33
  // and 33 degrees, are also within the limit but change side each time, so the size of the turns
  // alone does not decide.
  const Case cases[] = {
      {"right angles", MakeContour({{0, 0}, {100, 0}, {100, 100}, {0, 100}}, true), false},
      {"gentle turns one way", MakeContour({{0, 0}, {100, 0}, {190, 40}, {260, 110}, {300, 200}}, false), true},
      {"a zigzag of gentle turns", MakeContour({{0, 0}, {100, 0}, {200, -30}, {300, 0}, {400, -30}}, false), false},
      {"two points", MakeContour({{0, 0}, {100, 0}}, false), false},
  };
  for (const Case& c : cases) EXPECT_EQ(c.contour.IsSmoothingNeeded(), c.needed) << c.name;
}

// An open polyline turning gently left: one quadratic control point per
// segment, each between the segment's ends.
TEST(SmoothTest, GentleTurnsBecomeCurves) {
  // Five points have four segments, and each segment gains one control point, hence 9 points in
  // the result. Originals sit at the even indexes and control points at the odd ones.
  const Contour open = MakeContour({{0, 0}, {100, 0}, {190, 40}, {260, 110}, {300, 200}}, false);
  const Outline smoothed = open.SmoothPath();
  ASSERT_EQ(smoothed.Contours(), 1u);
  const Contour& c = smoothed.ContourAt(0);
  EXPECT_FALSE(c.Closed());
  ASSERT_EQ(c.Points(), 9u) << PathText(smoothed);
  for (size_t i = 0; i < c.Points(); i++) {
    EXPECT_EQ(c.Point(i).type, i % 2 ? PointType::Quadratic : PointType::OnCurve) << i;
    if (i % 2 == 0) {
      EXPECT_EQ(c.Point(i), open.Point(i / 2)) << i;
    }
  }
  // The inner segments' control points lie on the outside of the turn, to
  // the right of each chord.
  for (size_t i = 3; i < 7; i += 2) {
    const OutlinePoint a = c.Point(i - 1), q = c.Point(i), b = c.Point(i + 1);
    // A negative cross product of the chord and the vector to the control point means that the
    // point lies to the right of the chord.
    const double cross = double(b.x - a.x) * (q.y - a.y) - double(b.y - a.y) * (q.x - a.x);
    EXPECT_LT(cross, 0) << PathText(smoothed);
  }
}

// A regular octagon turns by 45 degrees at every vertex (just within the
// limit at radius 10,000 after rounding): each side becomes
// a curve whose control point is where the tangents of its two ends meet,
// outside the middle of the side.
TEST(SmoothTest, ClosedContoursCurveRoundAndEndAtTheirStart) {
  std::vector<OutlinePoint> points;
  for (int i = 0; i < 8; i++) {
    const double a = i * 3.141592653589793 / 4;
    points.emplace_back(RoundToInt32(10000 * std::cos(a)), RoundToInt32(10000 * std::sin(a)));
  }
  Contour octagon;
  octagon.SetClosed(true);
  for (const OutlinePoint& p : points) octagon.AppendPoint(p);
  // This copy holds the same octagon with a ninth point equal to the first, while still flagged
  // closed. The size must grow before index 8 can be set.
  Contour closedAgain = octagon;
  closedAgain.SetSize(9);
  closedAgain.SetPoint(8, points[0]);

  const Outline smoothed = octagon.SmoothPath();
  const Contour& c = smoothed.ContourAt(0);
  // Eight vertices, eight control points and the repeated start make 17.
  ASSERT_EQ(c.Points(), 17u) << PathText(smoothed);
  EXPECT_EQ(c.Point(16), points[0]);
  for (int i = 0; i < 8; i++) {
    const double a = (i + 0.5) * 3.141592653589793 / 4;
    // The tangents at two neighbouring vertices are perpendicular to their radii and meet half way
    // between them in angle, 22.5 degrees from each. Their distance from the centre is therefore
    // 10000 / cos(22.5 degrees), about 10824. The vertices and the control points are rounded,
    // which the tolerance of 3 allows for.
    const double r = 10000 / std::cos(3.141592653589793 / 8);
    const OutlinePoint control = c.Point(size_t(2 * i + 1));
    EXPECT_EQ(control.type, PointType::Quadratic) << i;
    EXPECT_NEAR(control.x, r * std::cos(a), 3) << i;
    EXPECT_NEAR(control.y, r * std::sin(a), 3) << i;
  }
  // A closing point repeating the first is not a vertex of its own.
  EXPECT_EQ(PathText(closedAgain.SmoothPath()), PathText(smoothed));
}

TEST(SmoothTest, ContoursThatAreNotSmoothedAreCopiedOpen) {
  // The square has right angles and the other two contours have too few turns to smooth, so none
  // of the three takes the curve path.
  const Outline path = MakeOutline({MakeContour({{0, 0}, {100, 0}, {100, 100}, {0, 100}}, true),
                                    MakeContour({{5, 5}, {6, 6}}, false), MakeContour({{1, 1}, {2, 2}, {1, 1}}, true)});
  EXPECT_FALSE(path.IsSmoothingNeeded());
  // The closed square gains its start as a fifth point. The last contour already ends where it
  // starts, so nothing is added to it.
  EXPECT_EQ(PathText(path.SmoothPath()), "[O 0,0 100,0 100,100 0,100 0,0] [O 5,5 6,6] [O 1,1 2,2 1,1]");
}

}  // namespace
