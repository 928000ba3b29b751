// Reachable areas: the polygons traced round the grid cells that reached
// roads cover, the grid's size, holes kept or filled, the A* router's range
// search and the base router's range router, kept while its area covers the
// reach.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "base/veldspire_result.h"
#include "draw/veldspire_map.h"
#include "geometry/veldspire_outline.h"
#include "mapdata/veldspire_feature_info.h"
#include "mapdata/veldspire_map_data.h"
#include "routing/veldspire_astar_router.h"
#include "routing/veldspire_isochrone.h"
#include "routing/veldspire_profile_internal.h"
#include "routing/veldspire_route_profile.h"
#include "support/veldspire_result_fixtures.h"
#include "support/veldspire_router_fixtures.h"

using namespace VeldspireCore;
using namespace VeldspireCore::AStar;
using VeldspireTest::ErrorOf;

namespace {

Outline Polylines(const std::vector<std::vector<Point>>& lines) {
  Outline outline;
  for (const auto& line : lines) {
    Contour& c = outline.AppendContour();
    for (const Point& p : line) c.AppendPoint(OutlinePoint(p));
  }
  return outline;
}

// Twice the signed area, counter-clockwise positive.
int64_t IsochroneDoubleArea(const ContourView& c) {
  int64_t sum = 0;
  for (size_t i = 0; i < c.Points(); i++) {
    const OutlinePoint a = c.Point(i);
    const OutlinePoint b = c.Point((i + 1) % c.Points());
    sum += int64_t(a.x) * b.y - int64_t(b.x) * a.y;
  }
  return sum;
}

// A diamond ring of roads whose corners lie `half` map units from the
// centre.
std::vector<Point> Ring(Point centre, int32_t half) {
  return {{centre.x - half, centre.y},
          {centre.x, centre.y - half},
          {centre.x + half, centre.y},
          {centre.x, centre.y + half},
          {centre.x - half, centre.y}};
}

}  // namespace

TEST(IsochroneTest, GridSizes) {
  struct TCase {
    int64_t w, h, cell, columns, rows;
  };
  for (const TCase& t : {TCase{0, 500, 1024, 0, 0}, TCase{500, 0, 1024, 0, 0}, TCase{1, 1023, 1024, 1, 1},
                         TCase{1048575, 1024, 1024, 1024, 2}, TCase{2000000, 100, 2048, 977, 1},
                         TCase{1048576, 1048576, 2048, 513, 513}}) {
    const Router::TIsochroneGrid grid(t.w, t.h);
    EXPECT_EQ(grid.Columns, t.columns) << t.w << "x" << t.h;
    EXPECT_EQ(grid.Rows, t.rows) << t.w << "x" << t.h;
    if (t.columns) {
      EXPECT_EQ(grid.CellSize, t.cell) << t.w << "x" << t.h;
    }
  }
}

TEST(IsochroneTest, FlatOutlinesGiveNothingAndOneCellGivesTwoPoints) {
  EXPECT_EQ(Router::IsochroneToPolygon(Polylines({{{0, 0}, {5000, 0}}})).Contours(), 0u);
  EXPECT_EQ(Router::IsochroneToPolygon(Polylines({{{7, 0}, {7, 5000}}})).Contours(), 0u);
  EXPECT_EQ(Router::IsochroneToPolygon(Outline()).Contours(), 0u);
  const Outline one = Router::IsochroneToPolygon(Polylines({{{100, 200}, {600, 900}}}));
  ASSERT_EQ(one.Contours(), 1u);
  const ContourView c = one.ContourByIndex(0);
  ASSERT_EQ(c.Points(), 2u);
  EXPECT_EQ(c.Point(0).ToPoint(), Point(1124, 200));
  EXPECT_EQ(c.Point(1).ToPoint(), Point(100, 200));
}

TEST(IsochroneTest, EnclosedAreasAreHolesAboveAHundredthOfTheGrid) {
  struct TCase {
    const char* name;
    std::vector<std::vector<Point>> lines;
    size_t outer;
    size_t holes;
  };
  // A ring 40 cells across encloses about 700 cells of a 41 by 41 grid;
  // the same ring in a grid made 400 cells wide by a far road encloses
  // less than a hundredth of it. (A straight band of cells is traced as a
  // rectangle, which simplification takes down to two points, no area.)
  const std::vector<Point> ring = Ring({20 * 1024, 20 * 1024}, 20 * 1024);
  const TCase cases[] = {{"hole", {ring}, 1, 1}, {"filled", {ring, {{0, 400 * 1024}, {400 * 1024, 400 * 1024}}}, 1, 0}};
  for (const TCase& t : cases) {
    const Outline polygons = Router::IsochroneToPolygon(Polylines(t.lines));
    size_t outer = 0;
    size_t holes = 0;
    for (size_t i = 0; i < polygons.Contours(); i++) {
      const ContourView c = polygons.ContourByIndex(i);
      EXPECT_TRUE(c.Closed()) << t.name;
      const int64_t area = IsochroneDoubleArea(c);
      if (area > 0) outer++;
      if (area < 0) holes++;
    }
    EXPECT_EQ(outer, t.outer) << t.name;
    EXPECT_EQ(holes, t.holes) << t.name;
  }
}

namespace {

constexpr int32_t KIx = 100000;
constexpr int32_t KIy = 100000;

}  // namespace

TEST(IsochroneTest, TheAstarRangeReachesAsFarAsTheLimit) {
  // A road of about 2 km north-east of the start.
  auto map = VeldspireTest::RoadMap(
      VeldspireTest::MemoryRoadMap({{"A", {{KIx, KIy}, {KIx + 45255, KIy + 45255}}, {}, VeldspireTest::RoadWord(9)}}));
  AStar::CRouter router(map, {map->Db()}, false, nullptr);
  EXPECT_EQ(router.Range({KIx, KIy}, 0).Contours(), 0u);
  const TArc& arc = router.Graph().Arcs().front();
  const uint32_t whole = router.ProfileInternal().ArcCostForIndex(&arc, arc.RoadType, arc.Length, false, true);
  // Half the road's cost: about 1 km of it.
  const Outline half = router.Range({KIx, KIy}, whole / 2);
  ASSERT_GE(half.Contours(), 1u);
  const Rect box = half.CBox();
  EXPECT_NEAR(box.maxX, KIx + 22627, 2 * 1024);
  EXPECT_NEAR(box.maxY, KIy + 22627, 2 * 1024);
  EXPECT_LE(box.minX, KIx);
  const Outline all = router.Range({KIx, KIy}, whole + 1);
  EXPECT_NEAR(all.CBox().maxX, KIx + 45255, 2 * 1024);
  EXPECT_EQ(ErrorOf([&] { router.Range({KIx, KIy + 3200000}, 1000); }), KErrorNoRoadsNearStartOfRoute);
}

// Roads from the start: 300 m east to n, 650 m north to m, and a road of
// 1,950 m from n round to m (400 m east, 650 m north, 900 m west). Within
// 600 m, m is reached by its own road beyond the limit, never from n: the
// long road is drawn from n's side as far as n's budget reaches, 300 m
// east, though m is not reached by it.
TEST(IsochroneTest, TheAstarRangeDrawsAnArcFromAReachedEndWhoseOtherEndLiesBeyond) {
  constexpr int32_t m = 32;
  auto map = VeldspireTest::RoadMap(VeldspireTest::MemoryRoadMap(
      {{"east", {{KIx, KIy}, {KIx + 300 * m, KIy}}, {}, VeldspireTest::RoadWord(9)},
       {"north", {{KIx, KIy}, {KIx, KIy + 650 * m}}, {}, VeldspireTest::RoadWord(9)},
       {"round",
        {{KIx + 300 * m, KIy}, {KIx + 700 * m, KIy}, {KIx + 700 * m, KIy + 650 * m}, {KIx, KIy + 650 * m}},
        {},
        VeldspireTest::RoadWord(9)}}));
  AStar::CRouter router(map, {map->Db()}, false, nullptr);
  const TArc& arc = router.Graph().Arcs().front();
  const uint32_t limit = router.ProfileInternal().ArcCostForIndex(&arc, arc.RoadType, 600, false, true);
  const Outline area = router.Range({KIx, KIy}, limit);
  ASSERT_GE(area.Contours(), 1u);
  const Rect box = area.CBox();
  EXPECT_NEAR(box.maxX, KIx + 600 * m, 2 * 1024);
  EXPECT_NEAR(box.maxY, KIy + 600 * m, 2 * 1024);
}

// A primary road of 300 m north from the start to a junction, where it
// goes on north for 1 km and a residential road turns east for 1 km (and a
// spur of 100 m leaves the start westward). The limit reaches 500 m past
// the junction on the primary road; turning east costs the profile's turn
// time there, as on a route: with 10 minutes for a turn the area reaches
// as far north as without, and nowhere east.
TEST(IsochroneTest, TheAstarRangeChargesTurnsAsARouteDoes) {
  constexpr int32_t m = 32;
  const Point j(KIx, KIy + 300 * m);
  auto map = VeldspireTest::RoadMap(
      VeldspireTest::MemoryRoadMap({{"main", {{KIx, KIy}, j, {j.x, j.y + 1000 * m}}, {}, VeldspireTest::RoadWord(4)},
                                    {"east", {j, {j.x + 1000 * m, j.y}}, {}, VeldspireTest::RoadWord(9)},
                                    {"spur", {{KIx, KIy}, {KIx - 100 * m, KIy}}, {}, VeldspireTest::RoadWord(9)}}));
  AStar::CRouter router(map, {map->Db()}, false, nullptr);
  for (const int32_t turnTime : {0, 600}) {
    SCOPED_TRACE("turn time " + std::to_string(turnTime));
    RouteProfile profile(RouteProfileType::Car);
    profile.TurnTime = turnTime;
    router.SetProfile(profile);
    router.SetProfileInternal();
    const Router::TExtendedRoadType primary{FeatureInfo(FeatureType(4))};
    const uint32_t limit = router.ProfileInternal().ArcCost(nullptr, primary, 800, false, true);
    const Rect box = router.Range({KIx, KIy}, limit).CBox();
    EXPECT_NEAR(box.maxY, j.y + 500 * m, 2 * 1024);
    if (turnTime == 0)
      EXPECT_GT(box.maxX, j.x + 100 * m);
    else
      EXPECT_LE(box.maxX, j.x + 2 * 1024) << "the turn east costs more than the limit leaves";
  }
}

TEST(IsochroneTest, TheBaseRangeKeepsItsRouterWhileItsAreaCoversTheReach) {
  std::vector<VeldspireTest::RoadSpec> roads;
  for (int k = 0; k < 20; k++)
    roads.push_back({"R",
                     {{KIx + k * 3200, KIy + k * 3200}, {KIx + (k + 1) * 3200, KIy + (k + 1) * 3200}},
                     {},
                     VeldspireTest::RoadWord(9)});
  // Roads far out, so that the map's data cover the range router's area.
  roads.push_back(
      {"Far", {{KIx - 400000, KIy - 400000}, {KIx - 399000, KIy - 400000}}, {}, VeldspireTest::RoadWord(9)});
  roads.push_back(
      {"Far", {{KIx + 400000, KIy + 400000}, {KIx + 399000, KIy + 400000}}, {}, VeldspireTest::RoadWord(9)});
  VeldspireTest::RoadListRouter router(VeldspireTest::RoadMap(VeldspireTest::MemoryRoadMap(roads)));
  // 60 seconds.
  const uint32_t limit = 60 * 569;
  const Outline first = router.Range({KIx, KIy}, limit);
  const AStar::CRouter* built = router.RangeRouter();
  ASSERT_NE(built, nullptr);
  EXPECT_GT(first.Contours(), 0u);
  router.Range({KIx, KIy}, limit);
  EXPECT_EQ(router.RangeRouter(), built);
  router.Range({KIx, KIy}, 2 * limit);
  EXPECT_NE(router.RangeRouter(), built);
}
