#include <string>

#include <gtest/gtest.h>

#include "geometry/veldspire_outline.h"
#include "support/veldspire_geometry_fixtures.h"
#include "support/veldspire_path_text.h"

using namespace VeldspireCore;
using VeldspireTest::MakeContour;
using VeldspireTest::MakeOutline;
using VeldspireTest::PathText;

namespace {

// A square of 100 running anticlockwise with a notch 10 wide and 10 deep in
// its top edge.
Contour NotchedSquare() {
  return MakeContour({{0, 0}, {100, 0}, {100, 100}, {55, 100}, {55, 90}, {45, 90}, {45, 100}, {0, 100}}, true);
}

TEST(ConcaveHullTest, Contours) {
  struct Case {
    const char* name;
    Contour contour;
    double detail;
    PolygonOrientation orientation;
    const char* expected;
  };
  const Case cases[] = {
      // The notch is bridged, then the two points left on the top edge go
      // as collinear vertices; each pass starts at vertex 1, so a last pass
      // that removes nothing still moves the start.
      {"a notch narrower than the detail is filled", NotchedSquare(), 20, PolygonOrientation::None,
       "[C 100,100 0,100 0,0 100,0]"},
      {"a notch wider than the detail stays", NotchedSquare(), 5, PolygonOrientation::None,
       "[C 100,100 55,100 55,90 45,90 45,100 0,100 0,0 100,0]"},
      {"the orientation can be given", NotchedSquare(), 20, PolygonOrientation::Anticlockwise,
       "[C 100,100 0,100 0,0 100,0]"},
      {"collinear vertices always go", MakeContour({{0, 0}, {50, 0}, {100, 0}, {100, 100}, {0, 100}, {0, 50}}, true),
       0.5, PolygonOrientation::None, "[C 0,0 100,0 100,100 0,100]"},
      {"a clockwise contour",
       MakeContour({{0, 0}, {0, 100}, {45, 100}, {45, 90}, {55, 90}, {55, 100}, {100, 100}, {100, 0}}, true), 20,
       PolygonOrientation::None, "[C 0,100 100,100 100,0 0,0]"},
      {"repeated points are left out", MakeContour({{0, 0}, {100, 0}, {100, 0}, {100, 100}, {0, 100}, {0, 0}}, true), 1,
       PolygonOrientation::None, "[C 0,100 0,0 100,0 100,100]"},
      {"three points left give an empty contour", MakeContour({{0, 0}, {50, 0}, {100, 0}, {50, 80}}, true), 1,
       PolygonOrientation::None, "[O]"},
      {"an open contour is copied", MakeContour({{0, 0}, {50, 0}, {100, 0}, {50, 80}}, false), 1,
       PolygonOrientation::None, "[O 0,0 50,0 100,0 50,80]"},
      {"fewer than four points are copied", MakeContour({{0, 0}, {100, 0}, {50, 80}}, true), 1,
       PolygonOrientation::None, "[C 0,0 100,0 50,80]"},
      {"a detail of 0 copies", NotchedSquare(), 0, PolygonOrientation::None,
       "[C 0,0 100,0 100,100 55,100 55,90 45,90 45,100 0,100]"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(PathText(c.contour.ConcaveHull(c.detail, c.orientation)), c.expected) << c.name;
  }
}

// One pass bridges a run of reflex vertices from the convex vertex before
// it: up to the last vertex within the detail of that anchor.
TEST(ConcaveHullTest, OnePass) {
  EXPECT_EQ(PathText(NotchedSquare().ConcaveHullHelper(20, true)), "[C 100,100 55,100 45,100 0,100 0,0 100,0]");
  // (45, 90) lies 14.1 from the anchor (55, 100), (45, 100) 10 from it.
  EXPECT_EQ(PathText(NotchedSquare().ConcaveHullHelper(14.2, true)), "[C 100,100 55,100 45,100 0,100 0,0 100,0]");
  EXPECT_EQ(PathText(NotchedSquare().ConcaveHullHelper(14, true)),
            "[C 100,100 55,100 55,90 45,90 45,100 0,100 0,0 100,0]");
  // Told the wrong orientation, the square's corners count as reflex: out
  // of reach they stay, in reach the whole run of them is bridged, leaving
  // the floor of the notch.
  EXPECT_EQ(PathText(NotchedSquare().ConcaveHullHelper(20, false)),
            "[C 45,90 45,100 0,100 0,0 100,0 100,100 55,100 55,90]");
  EXPECT_EQ(PathText(NotchedSquare().ConcaveHullHelper(200, false)), "[C 45,90 55,90]");
}

TEST(ConcaveHullTest, PathsLeaveOutEmptyHulls) {
  const Outline path = MakeOutline({MakeContour({{0, 0}, {50, 0}, {100, 0}, {50, 80}}, true), NotchedSquare()});
  EXPECT_EQ(PathText(path.ConcaveHull(20, PolygonOrientation::None)), "[C 100,100 0,100 0,0 100,0]");
}

}  // namespace
