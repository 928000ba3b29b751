/*
 * Checks the operations that derive new contours from existing ones: plain and transformed copies,
 * interpolation, truncation, sub-contours and splitting. Inputs are built from literal points, and
 * PathText turns a result into text such as [O 1,1 5,9q 9,1], where O or C tells open from closed
 * and q marks a quadratic control point. One expected string therefore fixes point order,
 * rounding, point types and the closed flag together. The tests share no state and can run in any
 * order.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "geometry/veldspire_outline.h"
#include "geometry/veldspire_point_transformer.h"
#include "geometry/veldspire_transform.h"
#include "support/veldspire_geometry_fixtures.h"
#include "support/veldspire_path_text.h"

using namespace VeldspireCore;
using VeldspireTest::MakeContour;
using VeldspireTest::MakeOnCurveContour;
using VeldspireTest::MakeOutline;
using VeldspireTest::PathText;

namespace {

using VeldspireTest::Quad;

TEST(PathCopyTest, CopyOpensEveryContour) {
  const Outline path = MakeOutline({MakeContour({{0, 0}, {10, 0}, {10, 10}, {0, 10}}, true), Contour(),
                                    MakeContour({{1, 1}, {5, 9, Quad}, {9, 1}}, false)});
  EXPECT_EQ(PathText(path.Copy()), "[O 0,0 10,0 10,10 0,10] [O] [O 1,1 5,9q 9,1]");
}

TEST(PathCopyTest, AffineCopyRoundsEveryPoint) {
  const Outline path =
      MakeOutline({MakeContour({{0, 0}, {10, 0, Quad}, {10, 10}}, true), Contour(), MakeContour({{7, 7}}, false)});
  // Scale by 0.25, then move by (0.5, -0.5): 2.5 -> 3, -0.5 -> -1.
  const AffineTransform t(0.25, 0, 0, 0.25, 0.5, -0.5);
  // The empty contour is dropped here, though Copy keeps it as [O]. The lone point (7,7) maps to
  // (2.25, 1.25) and rounds to 2,1. Closed flags and the quadratic type survive.
  EXPECT_EQ(PathText(path.TransformedPath(t)), "[C 1,-1 3,-1q 3,2] [O 2,1]");
  const OnCurveContour plain = MakeOnCurveContour({{4, 4}, {8, 4}}, false);
  EXPECT_EQ(PathText(plain.TransformedPath(t)), "[O 2,1 3,1]");
}

// Moves each point by (1000, 0) and fails at a given x.
class TestTransformer final : public MPointTransformer {
 public:
  explicit TestTransformer(int32_t failAtX) : m_failAtX(failAtX) {}
  int32_t Transform(Point& p, int fractionalBits) override {
    bits = fractionalBits;
    // Counted before the failure check, so a failing call is included.
    calls++;
    if (p.x == m_failAtX) return 6;
    p.x += 1000;
    return 0;
  }
  int bits = -1;
  int calls = 0;

 private:
  int32_t m_failAtX;
};

TEST(PathCopyTest, TransformerCopyStopsAtTheFirstFailure) {
  const Outline path = MakeOutline({MakeContour({{0, 0}, {10, 0}}, true), Contour(), MakeContour({{20, 5}}, false)});
  // No input point has x = -1, so this transformer does not fail.
  TestTransformer good(-1);
  // Preset to 99, so the check for 0 proves that success is written to it.
  DrawResult result = 99;
  EXPECT_EQ(PathText(path.TransformedPath(result, good, 6)), "[C 1000,0 1010,0] [O 1020,5]");
  EXPECT_EQ(result, 0);
  EXPECT_EQ(good.bits, 6);

  TestTransformer failing(10);
  // The point (10,0) is the second of three. The transformer's code 6 comes back in result, the
  // point already moved is discarded with the whole path, and the last contour is not visited,
  // which leaves calls at 2.
  EXPECT_EQ(PathText(path.TransformedPath(result, failing, 0)), "");
  EXPECT_EQ(result, 6);
  EXPECT_EQ(failing.calls, 2);
}

TEST(PathCopyTest, Interpolate) {
  struct Case {
    const char* name;
    Contour contour;
    int32_t step;
    const char* expected;
  };
  // Points are added where the axis with the larger extent meets a multiple of the step, if that
  // extent exceeds the step. From (0,0) to (250,50) x leads: x = 100 gives y = 50 * 100 / 250 =
  // 20, and x = 200 gives 40. A start on a multiple comes out twice, but an end on one, such as
  // 300 in the second case, comes out once. With equal extents y leads, so (30,250) to (280,500)
  // is cut at y = 300 and 400.
  const Case cases[] = {
      {"a start on a multiple is repeated", MakeContour({{0, 0}, {250, 50}}, false), 100,
       "[O 0,0 0,0 100,20 200,40 250,50]"},
      {"between multiples", MakeContour({{50, 0}, {300, 0}}, false), 100, "[O 50,0 100,0 200,0 300,0]"},
      {"extent equal to the step", MakeContour({{0, 0}, {100, 0}}, false), 100, "[O 0,0 100,0]"},
      {"extent below the step", MakeContour({{0, 0}, {50, 0}}, false), 100, "[O 0,0 50,0]"},
      {"running back", MakeContour({{300, 0}, {50, 10}}, false), 100, "[O 300,0 300,0 200,4 100,8 50,10]"},
      {"negative coordinates", MakeContour({{-250, 0}, {-20, 0}}, false), 100, "[O -250,0 -200,0 -100,0 -20,0]"},
      {"longer in y, ties going to y", MakeContour({{0, 0}, {30, 250}, {280, 500}}, false), 100,
       "[O 0,0 0,0 12,100 24,200 30,250 80,300 180,400 280,500]"},
      {"closed: the closing segment comes first", MakeContour({{0, 0}, {50, 0}, {250, 0}}, true), 100,
       "[C 200,0 100,0 0,0 50,0 100,0 200,0 250,0]"},
      {"control points are vertices", MakeContour({{0, 0}, {150, 50, Quad}, {160, 0}}, false), 100,
       "[O 0,0 0,0 100,33 150,50q 160,0]"},
      {"one point disappears", MakeContour({{5, 5}}, false), 100, ""},
      {"a step of 0 copies", MakeContour({{0, 0}, {250, 50}}, true), 0, "[C 0,0 250,50]"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(PathText(c.contour.Interpolate(c.step)), c.expected) << c.name;
  }
}

TEST(PathCopyTest, TruncatedContours) {
  struct Case {
    const char* name;
    Contour contour;
    double start, end;
    const char* expected;
  };
  const Contour line = MakeContour({{0, 0}, {100, 0}}, false);
  const Contour five = MakeContour({{0, 0}, {10, 0}, {20, 0}, {30, 0}, {40, 0}}, true);
  // The cuts are distances measured independently from either end, so on the line of length 100
  // cuts of 60 and 60 give x = 60 and x = 40, and the piece runs backwards. A closed contour is
  // measured without its closing segment: the length here is 40, and an end cut of 15 lands at 25.
  // The result is open.
  const Case cases[] = {
      {"both ends", line, 10, 10, "[O 10,0 90,0]"},
      {"crossing cuts", line, 60, 60, "[O 60,0 40,0]"},
      {"a negative start extends", line, -10, 0, "[O -10,0 100,0]"},
      {"a start beyond the end gives the last point twice", line, 150, 0, "[O 100,0 100,0]"},
      {"an end that eats the start segment gives its start twice", line, 10, 100, "[O 0,0 0,0]"},
      {"several segments", five, 15, 15, "[O 15,0 20,0 25,0]"},
      {"cuts on vertices", five, 10, 10, "[O 10,0 20,0 30,0]"},
      {"one point", MakeContour({{3, 3}}, false), 0, 0, "[O]"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(PathText(c.contour.TruncatedContour(c.start, c.end)), c.expected) << c.name;
  }
  // The path form leaves out results of fewer than two points: the two cuts
  // of the first contour meet in one point.
  const Outline path = MakeOutline({line, MakeContour({{0, 0}, {0, 300}}, false)});
  EXPECT_EQ(PathText(path.TruncatedPath(50, 50)), "[O 0,50 0,250]");
}

TEST(PathCopyTest, SubContoursBetweenFractionalPoints) {
  const Contour four = MakeContour({{0, 0}, {10, 0}, {10, 10, Quad}, {0, 10}}, true);
  struct Case {
    double start, end;
    const char* expected;
  };
  // The whole part of a position is a point index and the fraction lies along the segment after
  // it, so 2.5 is halfway from (10,10) to (0,10). Positions are clamped to 0 and 3. A range that
  // covers both limits keeps the contour closed, and a start after the end gives just the two end
  // points.
  const Case cases[] = {
      {0.5, 2.5, "[O 5,0 10,0 10,10q 5,10]"},
      {1, 1, "[O 10,0 10,0]"},
      {0, 3, "[C 0,0 10,0 10,10q 0,10]"},
      {-1, 5, "[C 0,0 10,0 10,10q 0,10]"},
      {1.5, 9, "[O 10,5 10,10q 0,10]"},
      {2.5, 0.5, "[O 5,10 5,0]"},
      {2, -4, "[O 10,10q 0,0]"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(PathText(four.SubContourBetweenFractionalPoints(c.start, c.end)), c.expected) << c.start << " " << c.end;
  }
}

TEST(PathCopyTest, SubContoursBetweenNearestPoints) {
  const Contour line = MakeContour({{0, 0}, {100, 0}, {100, 100}}, false);
  const PointFP a(30, 7), b(104, 40);
  // The points are first brought onto the contour: (30,7) goes to (30,0) and (104,40) to (100,40).
  // A null pointer stands for the contour's own start or end.
  EXPECT_EQ(PathText(line.SubContourBetweenNearestPoints(&a, &b)), "[O 30,0 100,0 100,40]");
  EXPECT_EQ(PathText(line.SubContourBetweenNearestPoints(&a, nullptr)), "[O 30,0 100,0 100,100]");
  EXPECT_EQ(PathText(line.SubContourBetweenNearestPoints(nullptr, &b)), "[O 0,0 100,0 100,40]");
  EXPECT_EQ(PathText(line.SubContourBetweenNearestPoints(nullptr, nullptr)), "[O 0,0 100,0 100,100]");
  // On a closed contour the nearest point may lie on the closing segment;
  // positions are kept within the contour.
  const Contour square = MakeContour({{0, 0}, {10, 0}, {10, 10}, {0, 10}}, true);
  const PointFP c(5, 2), d(-1, 5);
  // The point (-1,5) is nearest to (0,5), halfway along the closing segment, yet the result stops
  // at the last vertex (0,10).
  EXPECT_EQ(PathText(square.SubContourBetweenNearestPoints(&c, &d)), "[O 5,0 10,0 10,10 0,10]");
}

TEST(PathCopyTest, SplitByALine) {
  const Contour square = MakeContour({{-10, -10}, {10, -10}, {10, 10}, {-10, 10}}, true);
  Outline out;
  // The line is given by a point and a direction. Pieces to the left of the direction, here y > 0,
  // are appended first, and the return value counts just those.
  EXPECT_EQ(square.AppendSplitContour(out, PointFP(0, 0), PointFP(1, 0)), 1u);
  EXPECT_EQ(PathText(out), "[C 10,0 10,10 -10,10 -10,0] [C -10,-10 10,-10 10,0 -10,0]");

  // Along +y the left side is x < 0; pieces are appended after what the
  // outline holds.
  Outline more = MakeOutline({MakeContour({{1, 1}}, false)});
  // The last argument is a direction and not a second point: the cut is vertical at x = 2.
  EXPECT_EQ(square.AppendSplitContour(more, PointFP(2, 0), PointFP(0, 5)), 1u);
  EXPECT_EQ(PathText(more), "[O 1,1] [C -10,-10 2,-10 2,10 -10,10] [C 2,-10 10,-10 10,10 2,10]");

  // An open line crossing the split line twice gives two pieces above it.
  const Contour vee = MakeContour({{-20, 10}, {0, -10}, {20, 10}}, false);
  Outline pieces;
  EXPECT_EQ(vee.AppendSplitContour(pieces, PointFP(0, 0), PointFP(1, 0)), 2u);
  // Pieces of an open contour stay open, and the part below the line follows the two counted ones.
  EXPECT_EQ(PathText(pieces), "[O -20,10 -10,0] [O 10,0 20,10] [O -10,0 0,-10 10,0]");

  Outline none;
  EXPECT_EQ(Contour().AppendSplitContour(none, PointFP(0, 0), PointFP(1, 0)), 0u);
  EXPECT_EQ(none.Contours(), 0u);
}

}  // namespace
