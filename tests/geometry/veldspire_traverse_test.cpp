/*
 * Turns lists of contour points into drawing steps and compares the steps with expected text. Each
 * check hands its points, their count and the closed flag to Traverse, which calls a recorder, and
 * the recorder's text is then read back. Typed outline points, plain points and a view over either
 * kind are covered. The cases share no state.
 */
#include "geometry/veldspire_traverse.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/veldspire_geometry_fixtures.h"
#include "support/veldspire_path_text.h"

using namespace VeldspireCore;
using VeldspireTest::TRecordingTraverser;

namespace {

using VeldspireTest::Cub;
using VeldspireTest::On;
using VeldspireTest::Quad;

// The expected text has M for the start, L for a line, Q for one control point and its end, and C
// for two control points and their end. An empty text means that not even the start was reported.
struct WalkCase {
  const char* name;
  std::vector<OutlinePoint> points;
  bool closed;
  const char* expected;
};

// Between two neighbouring quadratic control points the walk adds an on-curve midpoint: (10, 10)
// and (20, 10) give (15, 10), then (20, 10) and (30, 0) give (25, 5). With control points only,
// the start is made the same way from the first and last: (0, 10) and (0, 0) give (0, 5).
TEST(ContourWalkTest, StepsForEachKindOfCurve) {
  // Two rows pin down the midpoint arithmetic. For (1, 1) and (4, -2) the sums 5 and -1 are halved
  // to 2 and 0, where rounding down would give -1. For the huge coordinates the sum 4000000000 is
  // beyond a signed 32-bit integer, so adding before halving in that type would fail.
  const WalkCase cases[] = {
      {"empty", {}, true, ""},
      {"one point gives no step", {{5, 5}}, true, ""},
      {"open straight", {{0, 0}, {10, 0}, {10, 10}}, false, "M0,0 L10,0 L10,10"},
      {"closed straight", {{0, 0}, {10, 0}, {10, 10}}, true, "M0,0 L10,0 L10,10 L0,0"},
      {"closed straight repeating first point", {{0, 0}, {10, 0}, {0, 0}}, true, "M0,0 L10,0 L0,0"},
      {"one quadratic control point", {{0, 0}, {5, 10, Quad}, {10, 0}}, false, "M0,0 Q5,10 10,0"},
      {"closed quadratic", {{0, 0}, {5, 10, Quad}, {10, 0}}, true, "M0,0 Q5,10 10,0 L0,0"},
      {"three quadratic control points imply two midpoints",
       {{0, 0}, {10, 10, Quad}, {20, 10, Quad}, {30, 0, Quad}, {40, 0}},
       false,
       "M0,0 Q10,10 15,10 Q20,10 25,5 Q30,0 40,0"},
      {"cubic pair", {{0, 0}, {0, 10, Cub}, {10, 10, Cub}, {10, 0}}, false, "M0,0 C0,10 10,10 10,0"},
      {"cubic pair ending the walk curves back to the start",
       {{0, 0}, {0, 10, Cub}, {10, 10, Cub}},
       true,
       "M0,0 C0,10 10,10 0,0"},
      {"mixed",
       {{0, 0}, {5, 5, Quad}, {10, 0}, {15, 5, Cub}, {20, 5, Cub}, {25, 0}, {30, 0}},
       false,
       "M0,0 Q5,5 10,0 C15,5 20,5 25,0 L30,0"},
      // The walk ends at (10, 0), away from the start, so the closing edge
      // back to the start is drawn.
      {"closed starting with a control point starts at the last point",
       {{5, 10, Quad}, {10, 0}, {0, 0}},
       true,
       "M0,0 Q5,10 10,0 L0,0"},
      {"two points: control then on-curve", {{5, 10, Quad}, {0, 0}}, false, "M0,0 Q5,10 0,0"},
      {"closed of control points only starts at the midpoint of first and last",
       {{0, 10, Quad}, {10, 10, Quad}, {10, 0, Quad}, {0, 0, Quad}},
       true,
       "M0,5 Q0,10 5,10 Q10,10 10,5 Q10,0 5,0 Q0,0 0,5"},
      {"closed ending with a control point curves back to the start",
       {{0, 0}, {10, 0}, {10, 10, Quad}},
       true,
       "M0,0 L10,0 Q10,10 0,0"},
      {"open ending with a control point drops it", {{0, 0}, {10, 0}, {10, 10, Quad}}, false, "M0,0 L10,0"},
      {"lone cubic control point ends the walk", {{0, 0}, {10, 0}, {10, 10, Cub}}, true, "M0,0 L10,0"},
      {"quadratic run ended by a cubic point ends the walk",
       {{0, 0}, {5, 5, Quad}, {10, 10, Cub}, {20, 0}},
       true,
       "M0,0"},
      {"unknown point type ends the walk",
       {{0, 0}, {10, 0}, {10, 10, static_cast<PointType>(7)}, {0, 10}},
       true,
       "M0,0 L10,0"},
      {"midpoints of odd sums are halved toward zero",
       {{0, 0}, {1, 1, Quad}, {4, -2, Quad}, {9, 0}},
       false,
       "M0,0 Q1,1 2,0 Q4,-2 9,0"},
      {"midpoint of huge coordinates does not overflow",
       {{0, 0}, {2000000000, 0, Quad}, {2000000000, 2000000000, Quad}, {0, 2000000000}},
       false,
       "M0,0 Q2000000000,0 2000000000,1000000000 Q2000000000,2000000000 0,2000000000"},
  };
  for (const auto& c : cases) {
    // A new recorder for each case, so that the text compared holds the steps of that case alone.
    TRecordingTraverser r;
    Traverse(r, c.points.data(), c.points.size(), c.closed);
    EXPECT_EQ(r.steps, c.expected) << c.name;
  }
}

// Plain points carry no type, so only M and L can appear. When the last point repeats the first,
// the final L0,0 is that point itself and no second closing edge follows.
TEST(ContourWalkTest, PlainPoints) {
  struct PlainCase {
    const char* name;
    std::vector<Point> points;
    bool closed;
    const char* expected;
  };
  const PlainCase cases[] = {
      {"one point", {{1, 1}}, true, ""},
      {"open", {{0, 0}, {5, 0}, {5, 5}}, false, "M0,0 L5,0 L5,5"},
      {"closed", {{0, 0}, {5, 0}, {5, 5}}, true, "M0,0 L5,0 L5,5 L0,0"},
      {"closed, last repeats first", {{0, 0}, {5, 0}, {5, 5}, {0, 0}}, true, "M0,0 L5,0 L5,5 L0,0"},
  };
  for (const auto& c : cases) {
    TRecordingTraverser r;
    Traverse(r, c.points.data(), c.points.size(), c.closed);
    EXPECT_EQ(r.steps, c.expected) << c.name;
  }
}

// The same Traverse overload takes a view of either point kind. The control point (5, 5) has to
// come out as part of a Q step; reading the outline as plain points would give a line to it.
TEST(ContourWalkTest, ViewDispatchesOnPointKind) {
  const std::vector<Point> plain = {{0, 0}, {5, 0}};
  const std::vector<OutlinePoint> outline = {{0, 0}, {5, 5, Quad}, {10, 0}};
  TRecordingTraverser a;
  Traverse(a, ContourView(plain.data(), plain.size(), true));
  EXPECT_EQ(a.steps, "M0,0 L5,0 L0,0");
  TRecordingTraverser b;
  Traverse(b, ContourView(outline.data(), outline.size(), false));
  EXPECT_EQ(b.steps, "M0,0 Q5,5 10,0");
}

}  // namespace
