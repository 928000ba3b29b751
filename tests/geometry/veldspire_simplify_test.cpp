/*
 * Checks how contours lose points whose triangles add little area, and compares the results as
 * text. Table cases run the member function on a copy; later checks go through a plain contour, a
 * raw point array and the smoothing call. In the expected text O or C marks an open or closed
 * contour and a trailing q marks a quadratic point, so a wrong flag or type fails just as a wrong
 * coordinate does.
 */
#include "geometry/veldspire_simplify.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "geometry/veldspire_contour.h"
#include "support/veldspire_geometry_fixtures.h"
#include "support/veldspire_path_text.h"

using namespace VeldspireCore;
using VeldspireTest::MakeContour;
using VeldspireTest::MakeOnCurveContour;
using VeldspireTest::PathText;

namespace {

TEST(SimplifyTest, DropsPointsThatAddLittleArea) {
  struct Case {
    const char* name;
    Contour contour;
    double threshold;
    const char* expected;
  };
  // The square (0, 0), (10, 0), (10, 10), (0, 10): every triangle of three
  // of its corners has area 50.
  const Case cases[] = {
      {"open of two points", MakeContour({{0, 0}, {10, 0}}, false), 1e9, "[O 0,0 10,0]"},
      {"open keeps its ends whatever the threshold", MakeContour({{0, 0}, {10, 0}, {10, 10}, {0, 10}}, false), 1e9,
       "[O 0,0 0,10]"},
      {"closed square can lose every point", MakeContour({{0, 0}, {10, 0}, {10, 10}, {0, 10}}, true), 1e9, "[C]"},
      {"open: a sum equal to the threshold keeps the point", MakeContour({{0, 0}, {10, 0}, {10, 10}, {0, 10}}, false),
       50, "[O 0,0 10,0 10,10 0,10]"},
      // Anchor (0, 10): (0,10),(0,0),(10,0) adds 50, not above 50, so (0, 0)
      // goes; (0,10),(10,0),(10,10) adds 50 more and (10, 0) stays;
      // (10,0),(10,10),(0,10) adds 50 and (0,10),(10,0),(10,0) nothing.
      {"closed: a sum equal to the threshold drops the point", MakeContour({{0, 0}, {10, 0}, {10, 10}, {0, 10}}, true),
       50, "[C 10,0]"},
      {"collinear points vanish", MakeContour({{0, 0}, {5, 0}, {10, 0}, {10, 10}}, false), 1, "[O 0,0 10,0 10,10]"},
      {"types travel with their points", MakeContour({{0, 0}, {5, 10, PointType::Quadratic}, {10, 0}}, false), 1,
       "[O 0,0 5,10q 10,0]"},
  };
  // Simplify works in place, so each constant case is copied first.
  for (const Case& c : cases) {
    Contour contour = c.contour;
    contour.Simplify(c.threshold);
    EXPECT_EQ(PathText(contour), c.expected) << c.name;
  }
}

TEST(SimplifyTest, PlainPointsAndCopies) {
  OnCurveContour plain = MakeOnCurveContour({{0, 0}, {5, 0}, {10, 0}, {10, 10}}, false);
  plain.Simplify(1);
  EXPECT_EQ(PathText(plain), "[O 0,0 10,0 10,10]");

  // With threshold 2, dropping (1, 1) brings the sum to 1; (2, 0) brings it to 2, and an open
  // contour keeps a point on equality. The sum then restarts, (3, 1) goes and the end (4, 0)
  // stays, which leaves 3 points.
  std::vector<Point> points = {{0, 0}, {1, 1}, {2, 0}, {3, 1}, {4, 0}};
  // Each step adds a triangle of area 1; the sum reaches 2 every other step.
  EXPECT_EQ(SimplifyContour(points.data(), points.size(), false, 2.0), 3u);
  // The kept points are packed at the front of the array. The vector still has size 5, so only the
  // returned count tells where the result ends.
  EXPECT_EQ(points[1], Point(2, 0));
  EXPECT_EQ(points[2], Point(4, 0));

  // Smooth(2) simplifies a copy with the area threshold 4: the triangle
  // (0,0),(2,3),(4,0) has area 6, (0,0),(2,1),(4,0) area 2.
  const Contour kept = MakeContour({{0, 0}, {2, 3}, {4, 0}}, true);
  // After (2, 1) goes, the triangle (0,0),(4,0),(4,-5) adds 10, so (4, 0) survives.
  const Contour dropped = MakeContour({{0, 0}, {2, 1}, {4, 0}, {4, -5}}, false);
  EXPECT_EQ(PathText(kept.Smooth(2)), "[C 0,0 2,3 4,0]");
  EXPECT_EQ(PathText(dropped.Smooth(2)), "[O 0,0 4,0 4,-5]");
  EXPECT_EQ(PathText(dropped), "[O 0,0 2,1 4,0 4,-5]");
}

}  // namespace
