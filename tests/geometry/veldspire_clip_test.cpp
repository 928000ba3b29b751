#include "geometry/veldspire_clip.h"

#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "geometry/veldspire_traverse.h"
#include "support/veldspire_geometry_fixtures.h"
#include "support/veldspire_path_text.h"

using namespace VeldspireCore;
using VeldspireTest::MakeContour;
using VeldspireTest::MakeOnCurveContour;
using VeldspireTest::MakeOutline;
using VeldspireTest::PathText;
using VeldspireTest::TRecordingTraverser;

namespace {

using VeldspireTest::Cub;
using VeldspireTest::Quad;

const Rect KBox(0, 0, 100, 100);

struct ClipCase {
  const char* name;
  Contour contour;
  const char* expected;
};

// Closed contours come back as at most one closed contour that follows the
// rectangle's edges where they run outside; curves that cross an edge are
// cut and stay curves.
TEST(ClipTest, ClosedContours) {
  const ClipCase cases[] = {
      {"inside keeps its points and types",
       MakeContour({{10, 10}, {50, 0, Quad}, {90, 10}, {90, 90}, {60, 95, Cub}, {40, 95, Cub}, {10, 90}}, true),
       "[C 10,10 50,0q 90,10 90,90 60,95c 40,95c 10,90]"},
      {"inside, touching the edges", MakeContour({{0, 0}, {100, 0}, {100, 100}}, true), "[C 0,0 100,0 100,100]"},
      {"outside gives nothing", MakeContour({{110, 10}, {150, 10}, {150, 50}}, true), ""},
      {"surrounding gives the four corners", MakeContour({{-50, -50}, {150, -50}, {150, 150}, {-50, 150}}, true),
       "[C 100,0 100,100 0,100 0,0]"},
      {"crossing one edge gets two points on it", MakeContour({{50, 20}, {150, 20}, {150, 80}, {50, 80}}, true),
       "[C 50,20 100,20 100,80 50,80]"},
      // x(t) = -40t^2 + 160t - 40 reaches 0 within a quarter unit at
      // t = 0.26953125 (bisection); the first piece's end is (0.22, 43.63),
      // the second piece's control q1 = (50.78, 63.83).
      {"quadratic entering the x slab is cut exactly", MakeContour({{-40, 20}, {40, 80, Quad}, {80, 20}}, true),
       "[C 0,44 51,64q 80,20 0,20]"},
      // Halved at its apex first, then each half cut where y reaches 100.
      {"quadratic bulging out of the top is cut twice", MakeContour({{20, 50}, {50, 250, Quad}, {80, 50}}, true),
       "[C 20,50 24,79q 29,100 71,100 76,79q 80,50]"},
      // Halved into two parts monotonic in x, each cut at x = 100.
      {"cubic crossing the right edge", MakeContour({{50, 10}, {150, 10, Cub}, {150, 90, Cub}, {50, 90}}, true),
       "[C 50,10 71,10c 88,14c 100,19 100,81 88,86c 71,90c 50,90]"},
      {"quadratic ending at the top edge is not cut", MakeContour({{20, 50}, {50, 150, Quad}, {80, 50}}, true),
       "[C 20,50 35,100q 50,100 65,100q 80,50]"},
      {"empty contour", Contour(), ""},
  };
  for (const ClipCase& c : cases) {
    Outline out;
    c.contour.AppendClippedContour(out, KBox);
    EXPECT_EQ(PathText(out), c.expected) << c.name;
  }
  // A contour of plain points clips like the same outline points.
  const OnCurveContour plain = MakeOnCurveContour({{-50, -50}, {150, -50}, {150, 150}, {-50, 150}}, true);
  EXPECT_EQ(PathText(plain.ClippedContour(KBox)), "[C 100,0 100,100 0,100 0,0]");
}

// Open contours give one open piece per stretch inside; an end on the
// maximum edge counts as outside for ending a piece.
TEST(ClipTest, OpenContours) {
  const ClipCase cases[] = {
      {"inside", MakeContour({{10, 10}, {50, 50}, {90, 10}}, false), "[O 10,10 50,50 90,10]"},
      {"outside", MakeContour({{110, 10}, {150, 50}}, false), ""},
      {"leaving and coming back gives two pieces", MakeContour({{10, 10}, {200, 10}, {200, 90}, {10, 90}}, false),
       "[O 10,10 100,10] [O 100,90 10,90]"},
      {"an end on the maximum x edge ends the piece", MakeContour({{10, 50}, {100, 50}, {50, 60}}, false),
       "[O 10,50 100,50] [O 100,50 50,60]"},
      {"a segment on the minimum x edge survives", MakeContour({{0, 10}, {0, 90}}, false), "[O 0,10 0,90]"},
      {"passing through", MakeContour({{-50, 50}, {150, 50}}, false), "[O 0,50 100,50]"},
      {"monotonic quadratic crossing the left edge stays a curve",
       MakeContour({{-40, 20}, {0, 60, Quad}, {80, 100}}, false), "[O 0,53 33,77q 80,100]"},
      // Not monotonic in y: halved in integers at (0, 50), (30, 50), (60, 50)
      // first; the first half is cut at x = 0.
      {"quadratic turning in y is halved", MakeContour({{-40, 20}, {40, 80, Quad}, {80, 20}}, false),
       "[O 0,44 16,50q 30,50 60,50q 80,20]"},
      // Halved at the apex (40, 150); each half is cut at y = 100 and the
      // first piece ends on the maximum y edge, which ends it.
      {"quadratic over the top gives two pieces", MakeContour({{20, 50}, {40, 250, Quad}, {60, 50}}, false),
       "[O 20,50 23,79q 26,100] [O 54,100 57,79q 60,50]"},
      {"quadratic up to the top edge gives two pieces", MakeContour({{20, 50}, {40, 150, Quad}, {60, 50}}, false),
       "[O 20,50 30,100q 40,100] [O 40,100 50,100q 60,50]"},
      {"cubic leaving through the right edge", MakeContour({{50, 50}, {80, 50, Cub}, {120, 60, Cub}, {150, 60}}, false),
       "[O 50,50 65,50c 83,53c 100,55]"},
  };
  for (const ClipCase& c : cases) {
    EXPECT_EQ(PathText(c.contour.ClippedContour(KBox)), c.expected) << c.name;
  }
}

TEST(ClipTest, ClippedPathClipsEveryContourInOrder) {
  const Outline path = MakeOutline({MakeContour({{-50, -50}, {150, -50}, {150, 150}, {-50, 150}}, true),
                                    MakeContour({{200, 0}, {300, 0}}, false),
                                    MakeContour({{10, 10}, {200, 10}, {200, 90}, {10, 90}}, false)});
  EXPECT_EQ(PathText(path.ClippedPath(KBox)), "[C 100,0 100,100 0,100 0,0] [O 10,10 100,10] [O 100,90 10,90]");
}

// The path walk clips only the contours that need it.
TEST(ClipTest, PathWalkClipsContoursThatNeedIt) {
  const Outline path =
      MakeOutline({MakeContour({{10, 10}, {20, 10}, {20, 20}}, true),
                   MakeContour({{50, 50}, {150, 50}, {150, 60}, {50, 60}}, true), MakeContour({{500, 500}}, true)});
  TRecordingTraverser clipped;
  path.Traverse(clipped, &KBox);
  EXPECT_EQ(clipped.steps, "M10,10 L20,10 L20,20 L10,10 M50,50 L100,50 L100,60 L50,60 L50,50");

  // The largest rectangle stands for no clip.
  const Rect largest = Rect::Largest();
  TRecordingTraverser whole;
  path.Traverse(whole, &largest);
  TRecordingTraverser unclipped;
  path.Traverse(unclipped, nullptr);
  EXPECT_EQ(whole.steps, "M10,10 L20,10 L20,20 L10,10 M50,50 L150,50 L150,60 L50,60 L50,50");
  EXPECT_EQ(unclipped.steps, whole.steps);
}

TEST(ClipTest, LongestLineIntersection) {
  struct Case {
    const char* name;
    Contour contour;
    Point lineStart, lineEnd;
    Point expectedStart, expectedEnd;
  };
  const Case cases[] = {
      {"not crossed", MakeContour({{0, 0}, {10, 0}, {10, 10}, {0, 10}}, true), {-5, 20}, {15, 20}, {-5, 20}, {-5, 20}},
      {"crossed once", MakeContour({{0, 0}, {10, 0}, {10, 10}}, false), {-5, 5}, {15, 5}, {-5, 5}, {-5, 5}},
      {"square", MakeContour({{0, 0}, {10, 0}, {10, 10}, {0, 10}}, true), {-5, 5}, {15, 5}, {0, 5}, {10, 5}},
      {"square, line given backwards",
       MakeContour({{0, 0}, {10, 0}, {10, 10}, {0, 10}}, true),
       {15, 5},
       {-5, 5},
       {0, 5},
       {10, 5}},
      // A U open at the top: the line at y = 15 crosses both arms; the
      // right arm is the wider one.
      {"the widest of two stretches",
       MakeContour({{0, 0}, {40, 0}, {40, 20}, {20, 20}, {20, 10}, {10, 10}, {10, 20}, {0, 20}}, true),
       {-5, 15},
       {50, 15},
       {20, 15},
       {40, 15}},
      {"equal stretches: the later one",
       MakeContour({{0, 0}, {30, 0}, {30, 20}, {20, 20}, {20, 10}, {10, 10}, {10, 20}, {0, 20}}, true),
       {-5, 15},
       {50, 15},
       {20, 15},
       {30, 15}},
  };
  for (const Case& c : cases) {
    Point start(-1, -1), end(-1, -1);
    c.contour.GetLongestLineIntersection(c.lineStart, c.lineEnd, start, end, Rect::Largest());
    EXPECT_EQ(start, c.expectedStart) << c.name;
    EXPECT_EQ(end, c.expectedEnd) << c.name;
  }
  // The clip rectangle cuts the contour before its crossings are found.
  const Contour square = MakeContour({{0, 0}, {100, 0}, {100, 100}, {0, 100}}, true);
  Point start, end;
  square.GetLongestLineIntersection(Point(-5, 50), Point(150, 50), start, end, Rect(-10, -10, 60, 110));
  EXPECT_EQ(start, Point(0, 50));
  EXPECT_EQ(end, Point(60, 50));
}

TEST(ClipTest, FloatingPointPolygons) {
  const RectFP rect(0, 0, 10, 10);
  struct Case {
    const char* name;
    std::vector<PointFP> points;
    std::vector<PointFP> expected;  // empty: no polygon
  };
  const Case cases[] = {
      {"triangle inside is unchanged", {{1, 1}, {9, 1}, {5, 8}}, {{1, 1}, {9, 1}, {5, 8}}},
      {"outside", {{11, 1}, {19, 1}, {15, 8}}, {}},
      {"one point", {{5, 5}}, {}},
      {"surrounding gives the corners", {{-5, -5}, {15, -5}, {15, 15}, {-5, 15}}, {{10, 0}, {10, 10}, {0, 10}, {0, 0}}},
      {"crossing the right edge", {{5, 2}, {15, 2}, {15, 8}, {5, 8}}, {{5, 2}, {10, 2}, {10, 8}, {5, 8}}},
      {"touching an edge only", {{10, 2}, {15, 2}, {15, 8}}, {}},
      {"bounds count as inside", {{0, 0}, {10, 0}, {10, 10}}, {{0, 0}, {10, 0}, {10, 10}}},
  };
  for (const Case& c : cases) {
    const std::vector<ContourFP> result = ContourFP(c.points).Clip(rect);
    if (c.expected.empty()) {
      EXPECT_TRUE(result.empty()) << c.name;
      continue;
    }
    ASSERT_EQ(result.size(), 1u) << c.name;
    EXPECT_EQ(result[0].Points(), c.expected) << c.name;
  }
}

TEST(ClipRegionTest, FromRectangles) {
  const ClipRegion region(Rect(100, 50, 0, 0));
  EXPECT_TRUE(region.IsRectangular());
  EXPECT_EQ(region.Rect(), Rect(0, 0, 100, 50));
  EXPECT_EQ(PathText(region.Outline()), "[C 0,0 100,0 100,50 0,50]");

  const ClipRegion empty;
  EXPECT_TRUE(empty.IsRectangular());
  EXPECT_TRUE(empty.IsEmpty());
  EXPECT_EQ(empty.Rect(), Rect(0, 0, 0, 0));
  EXPECT_EQ(empty.Outline().Contours(), 0u);
}

TEST(ClipRegionTest, FromPaths) {
  struct Case {
    const char* name;
    Outline path;
    bool rectangular;
    Rect rect;
    const char* outline;
  };
  const Case cases[] = {
      {"empty path", Outline(), true, Rect(0, 0, 0, 0), ""},
      {"path of empty contours", MakeOutline({Contour(), Contour()}), true, Rect(0, 0, 0, 0), ""},
      {"zero-height box", MakeOutline({MakeContour({{0, 5}, {10, 5}, {20, 5}}, true)}), true, Rect(0, 0, 0, 0), ""},
      {"zero-width grid rectangle", MakeOutline({MakeContour({{5, 0}, {5, 10}, {5, 10}, {5, 0}}, true)}), true,
       Rect(0, 0, 0, 0), ""},
      {"grid-aligned rectangle", MakeOutline({MakeContour({{10, 20}, {10, 0}, {0, 0}, {0, 20}}, true)}), true,
       Rect(0, 0, 10, 20), "[C 0,0 10,0 10,20 0,20]"},
      {"triangle", MakeOutline({MakeContour({{0, 0}, {10, 0}, {5, 8}}, true)}), false, Rect(0, 0, 10, 8),
       "[C 0,0 10,0 5,8]"},
  };
  for (const Case& c : cases) {
    const ClipRegion region(c.path);
    EXPECT_EQ(region.IsRectangular(), c.rectangular) << c.name;
    EXPECT_EQ(region.Rect(), c.rect) << c.name;
    EXPECT_EQ(PathText(region.Outline()), c.outline) << c.name;
  }
}

// A closed contour of n points on a circle.
Contour Circle(size_t n, double radius) {
  Contour c;
  c.SetClosed(true);
  for (size_t i = 0; i < n; i++) {
    const double a = 2 * 3.141592653589793 * double(i) / double(n);
    c.AppendPoint(radius * std::cos(a), radius * std::sin(a), PointType::OnCurve);
  }
  return c;
}

// Regions of more than 256 points are simplified, with an area threshold
// that grows tenfold per pass, until 256 points or fewer remain.
TEST(ClipRegionTest, LargePathsAreSimplified) {
  const Contour circle256 = Circle(256, 100000);
  const ClipRegion kept{MakeOutline({circle256})};
  EXPECT_FALSE(kept.IsRectangular());
  EXPECT_EQ(kept.Outline().PointCount(), 256u);
  EXPECT_EQ(kept.Rect(), circle256.CBox());

  // 257 points round a circle of radius 100,000: each point adds a triangle
  // of about 29,000, so the first pass (921,600) keeps about one point in
  // 32.
  const Contour circle257 = Circle(257, 100000);
  const ClipRegion simplified{MakeOutline({circle257})};
  EXPECT_FALSE(simplified.IsRectangular());
  Contour expected = circle257;
  expected.Simplify(921600);
  EXPECT_EQ(PathText(simplified.Outline()), PathText(expected));
  EXPECT_LE(simplified.Outline().PointCount(), 256u);
  EXPECT_EQ(simplified.Rect(), circle257.CBox());

  // A tiny contour beside it vanishes (two points or fewer left).
  const ClipRegion withSpeck{MakeOutline({circle257, MakeContour({{0, 0}, {3, 0}, {3, 3}, {0, 3}}, true)})};
  EXPECT_EQ(withSpeck.Outline().Contours(), 1u);
}

}  // namespace
