// The turn-expanded router: leg costs against a Dijkstra oracle (Boost.Graph
// over the router's own nodes and turns after matching) and against the A*
// router, matching and splitting of road pieces, connectors, route
// building, nearest arcs, reachable areas and mutual accessibility; and the
// time-and-distance matrix with its worker threads (TurnMatrixTest, which
// the ThreadSanitizer build runs 20 times).
#include "routing/veldspire_turn_expanded_router.h"

#include <gtest/gtest.h>

#include <boost/graph/adjacency_list.hpp>
#include <boost/graph/dijkstra_shortest_paths.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "base/veldspire_result.h"
#include "base/veldspire_stream.h"
#include "draw/veldspire_map.h"
#include "geometry/veldspire_outline.h"
#include "mapdata/veldspire_feature_info.h"
#include "mapdata/veldspire_map_data.h"
#include "mapdata/veldspire_type1_map_database.h"
#include "routing/veldspire_astar_router.h"
#include "routing/veldspire_location_match_param.h"
#include "routing/veldspire_route.h"
#include "routing/veldspire_route_param.h"
#include "routing/veldspire_route_server.h"
#include "support/veldspire_grid_town.h"
#include "support/veldspire_result_fixtures.h"
#include "support/veldspire_router_fixtures.h"
#include "support/veldspire_turn_oracles.h"
#include "support/veldspire_vdm1_road_writer.h"

using namespace VeldspireCore;
using namespace VeldspireCore::TurnExpanded;
using VeldspireTest::ErrorOf;
using VeldspireTest::RoadWord;
using VeldspireTest::TurnRouterOracle;

namespace {

constexpr uint64_t KTrUnreachable = std::numeric_limits<uint64_t>::max();
constexpr int32_t KTrB = 100000;
// 100 metres.
constexpr int32_t KTrH = 3200;

RoutePointInternal TurnRouterPoint(Point p, Point heading = {}) {
  RoutePointInternal point;
  point.Point = p;
  point.HeadingVector = heading;
  return point;
}

// A map of the roads and its turn-expanded router built from them.
class TurnRouterTown {
 public:
  explicit TurnRouterTown(const VeldspireTest::RoadMapSpec& spec)
      : map(VeldspireTest::RoadMap(VeldspireTest::MemoryRoadMapFrom(spec))),
        router(map, {map->Db()}, nullptr, false, {}) {}
  void Use(const RouteProfile& profile) {
    router.SetProfile(profile);
    router.SetProfileInternal();
  }
  // The leg's cost; KTrUnreachable when not connected.
  uint64_t Leg(Point from, Point to) {
    uint64_t cost = 0;
    try {
      router.CalculateRoute(TurnRouterPoint(from), TurnRouterPoint(to), false, &cost, nullptr);
    } catch (const Result& error) {
      if (error != KErrorRouteStartAndEndNotConnected) throw;
      return KTrUnreachable;
    }
    return cost;
  }
  std::shared_ptr<CMap> map;
  CTurnExpandedRouter router;
};

RouteProfile TurnRouterNoTurnTimes(RouteProfileType type = RouteProfileType::Car) {
  RouteProfile profile(type);
  profile.TurnTime = 0;
  profile.UTurnTime = 0;
  profile.CrossTrafficTurnTime = 0;
  profile.TrafficLightTime = 0;
  return profile;
}

VeldspireTest::RoadMapSpec TurnRouterRoads(std::vector<VeldspireTest::RoadSpec> roads) {
  VeldspireTest::RoadMapSpec spec;
  spec.roads = std::move(roads);
  return spec;
}

}  // namespace

// Also in a town with private areas, where a leg starting in one may leave
// it while a leg that entered one from public roads may not.
TEST(TurnRouterTest, LegCostsEqualADijkstraOracleOverTheMatchedGraph) {
  struct Case {
    const char* name;
    uint32_t seed;
    int privateAreas;
  };
  for (const Case& c : {Case{"public roads", 5, 0}, Case{"private areas", 7, 12}}) {
    VeldspireTest::GridTownOptions options;
    options.junctions = 20;
    options.seed = c.seed;
    options.latitude = 52;
    options.oneWay = 0.2;
    options.restrictions = 0.3;
    options.trafficLights = 0.2;
    options.privateAreas = c.privateAreas;
    TurnRouterTown town(VeldspireTest::GridTown(options));
    const Point low = VeldspireTest::GridJunction(options, 0, 0);
    const Point high = VeldspireTest::GridJunction(options, options.junctions - 1, options.junctions - 1);
    std::mt19937 random(17);
    std::uniform_int_distribution<int32_t> x(low.x, high.x);
    std::uniform_int_distribution<int32_t> y(low.y, high.y);
    int reached = 0;
    for (int pair = 0; pair < 2000; pair++) {
      const Point a(x(random), y(random));
      const Point b(x(random), y(random));
      const uint64_t cost = town.Leg(a, b);
      // The router's graph as matching left it, connectors included.
      const uint64_t expected = TurnRouterOracle(town.router, town.router.StartNode(), town.router.EndNode());
      ASSERT_EQ(cost, expected) << c.name << ", pair " << pair;
      if (cost != KTrUnreachable) reached++;
    }
    EXPECT_GT(reached, 1500) << c.name;
  }
}

// One router takes leg after leg under profiles that price the pieces and
// turns differently, from points anywhere (pieces split and put back):
// each leg costs what the oracle finds over the graph as its own profile
// and matching left it.
TEST(TurnRouterTest, LegsUnderChangingProfilesCostWhatTheOracleFindsForEach) {
  VeldspireTest::GridTownOptions options;
  options.junctions = 20;
  options.seed = 9;
  options.latitude = 52;
  options.oneWay = 0.2;
  options.restrictions = 0.3;
  options.trafficLights = 0.2;
  options.privateAreas = 6;
  TurnRouterTown town(VeldspireTest::GridTown(options));
  RouteProfile slowTurns(RouteProfileType::Car);
  slowTurns.TurnTime = 40;
  RouteProfile shortest(RouteProfileType::Car);
  shortest.Shortest = true;
  const RouteProfile profiles[] = {RouteProfile(RouteProfileType::Car), slowTurns, shortest,
                                   RouteProfile(RouteProfileType::Walk), RouteProfile(RouteProfileType::Cycle)};
  const Point low = VeldspireTest::GridJunction(options, 0, 0);
  const Point high = VeldspireTest::GridJunction(options, options.junctions - 1, options.junctions - 1);
  // The second series meets, within its first thousand legs, an end off
  // the road whose connector a cheaper arrival's estimate counts, whatever
  // order the search takes equal keys in.
  for (const uint32_t seed : {23u, 8u}) {
    SCOPED_TRACE(testing::Message() << "points of seed " << seed);
    std::mt19937 random(seed);
    std::uniform_int_distribution<int32_t> x(low.x, high.x);
    std::uniform_int_distribution<int32_t> y(low.y, high.y);
    std::vector<int> reached(std::size(profiles));
    for (int pair = 0; pair < 1000; pair++) {
      // Two legs a profile before the next, so that a leg follows one of
      // its own profile as well as one of another.
      const size_t p = size_t(pair / 2) % std::size(profiles);
      town.Use(profiles[p]);
      const uint64_t cost = town.Leg(Point(x(random), y(random)), Point(x(random), y(random)));
      const uint64_t expected = TurnRouterOracle(town.router, town.router.StartNode(), town.router.EndNode());
      ASSERT_EQ(cost, expected) << "pair " << pair << " under profile " << p;
      reached[p] += cost != KTrUnreachable;
    }
    for (size_t p = 0; p < std::size(profiles); p++) EXPECT_GT(reached[p], 100) << "profile " << p;
  }
}

TEST(TurnRouterTest, WithoutTurnTimesLegsCostWhatAStarsDoPlusTheConnectors) {
  VeldspireTest::GridTownOptions options;
  options.junctions = 20;
  options.seed = 9;
  options.latitude = 47;
  // No one-way streets: a point at the end of a one-way piece is reached
  // only along that piece, where A* starts and ends at the junction itself.
  options.trafficLights = 0.2;
  TurnRouterTown town(VeldspireTest::GridTown(options));
  town.Use(TurnRouterNoTurnTimes());
  AStar::CRouter astar(town.map, {town.map->Db()}, false, nullptr);
  astar.SetProfile(TurnRouterNoTurnTimes());
  astar.SetProfileInternal();
  const auto& junctions = astar.Graph().Nodes();
  std::mt19937 random(3);
  std::uniform_int_distribution<size_t> pick(0, junctions.size() - 1);
  int compared = 0;
  for (int pair = 0; pair < 300; pair++) {
    const Point a = junctions[pick(random)].Point;
    const Point b = junctions[pick(random)].Point;
    if (a == b) continue;
    uint64_t expected = 0;
    try {
      astar.CalculateRoute(TurnRouterPoint(a), TurnRouterPoint(b), false, &expected, nullptr);
    } catch (const Result& error) {
      ASSERT_EQ(error, KErrorRouteStartAndEndNotConnected);
      EXPECT_EQ(town.Leg(a, b), KTrUnreachable) << "pair " << pair;
      continue;
    }
    const uint64_t cost = town.Leg(a, b);
    const auto& nodes = town.router.Nodes();
    const uint64_t connectors = nodes[town.router.StartNode()].Cost + nodes[town.router.EndNode()].Cost;
    ASSERT_EQ(cost, expected + connectors) << "pair " << pair;
    compared++;
  }
  EXPECT_GT(compared, 200);
}

// A cyclist at junction J, where the one-way road O begins (towards K) or
// ends (coming from K), and the two-way road P leads to Q. Splitting O at
// J leaves a half of no length against its direction: it moves nowhere,
// so it is not refused for its direction, and the route leaves J, or
// reaches it, by P as when the point is matched to P. Which of the two
// roads a point at J is matched to depends on the order in which they are
// found: both orders are tried.
TEST(TurnRouterTest, AJunctionOnAOneWayRoadIsLeftAndReachedByEveryRoad) {
  const int32_t b = KTrB;
  const int32_t h = KTrH;
  const Point j(b, b), k(b + 10 * h, b), q(b, b + 10 * h), onP(b, b + 5 * h);
  const VeldspireTest::RoadSpec p{"P", {j, q}, {}, RoadWord(9)};
  struct Case {
    const char* name;
    bool oneWayLeavesJ;
    bool fromJ;
  };
  const Case cases[] = {
      {"from J, O leaving J", true, true},
      {"to J, O leaving J", true, false},
      {"from J, O coming into J", false, true},
      {"to J, O coming into J", false, false},
  };
  const RouteProfile cycle = TurnRouterNoTurnTimes(RouteProfileType::Cycle);
  for (const Case& c : cases) {
    const Point from = c.fromJ ? j : onP;
    const Point to = c.fromJ ? onP : j;
    TurnRouterTown pOnly(TurnRouterRoads({p}));
    pOnly.Use(cycle);
    const uint64_t expected = pOnly.Leg(from, to);
    ASSERT_NE(expected, KTrUnreachable) << c.name;
    const VeldspireTest::RoadSpec o{"O",
                                    c.oneWayLeavesJ ? std::vector<Point>{j, k} : std::vector<Point>{k, j},
                                    {},
                                    RoadWord(9, FeatureInfo::KOneWay)};
    for (const bool oneWayFirst : {true, false}) {
      SCOPED_TRACE(oneWayFirst ? "O listed first" : "O listed last");
      TurnRouterTown town(TurnRouterRoads(oneWayFirst ? std::vector<VeldspireTest::RoadSpec>{o, p}
                                                      : std::vector<VeldspireTest::RoadSpec>{p, o}));
      town.Use(cycle);
      EXPECT_EQ(town.Leg(from, to), expected) << c.name;
      EXPECT_EQ(TurnRouterOracle(town.router, town.router.StartNode(), town.router.EndNode()), expected) << c.name;
    }
  }
}

// A junction J of three roads, W, E and N, and a point P on N. A leg from
// J to P, or from P to J, turns nowhere: it costs what it costs where N
// alone reaches J, whichever road J is matched to (each listed last in
// turn, since the last of equally near roads is taken). Matched to W or E
// the leg paid a turn at J from that road onto N (or back) that nobody
// drives, with the car's turn times, and a U-turn where one was the only
// way.
TEST(TurnRouterTest, ALegFromOrToAJunctionTakesNoTurnThere) {
  const int32_t b = KTrB;
  const int32_t h = KTrH;
  const Point j(b, b), w(b - 10 * h, b), e(b + 10 * h, b), n(b, b + 10 * h), onN(b, b + 5 * h);
  const VeldspireTest::RoadSpec west{"W", {j, w}, {}, RoadWord(9)};
  const VeldspireTest::RoadSpec east{"E", {j, e}, {}, RoadWord(9)};
  const VeldspireTest::RoadSpec north{"N", {j, n}, {}, RoadWord(9)};
  const RouteProfile car(RouteProfileType::Car);
  TurnRouterTown alone(TurnRouterRoads({north}));
  alone.Use(car);
  for (const bool fromJ : {true, false}) {
    const uint64_t expected = fromJ ? alone.Leg(j, onN) : alone.Leg(onN, j);
    ASSERT_NE(expected, KTrUnreachable);
    const std::vector<std::vector<VeldspireTest::RoadSpec>> orders = {
        {north, east, west}, {west, north, east}, {east, west, north}};
    for (const auto& roads : orders) {
      SCOPED_TRACE(std::string(fromJ ? "from J, " : "to J, ") + "matched to " + roads.back().label);
      TurnRouterTown town(TurnRouterRoads(roads));
      town.Use(car);
      EXPECT_EQ(fromJ ? town.Leg(j, onN) : town.Leg(onN, j), expected);
      EXPECT_EQ(TurnRouterOracle(town.router, town.router.StartNode(), town.router.EndNode()), expected);
    }
  }
}

// A start on a junction J that the public road D leaves is not in a
// private area, whichever road J is matched to: the private road P from J
// is entered as from public roads, and the leg to the public road Q beyond
// P goes round by D. Where only private roads leave J (D private too), the
// leg starts in a private area and leaves it by P.
TEST(TurnRouterTest, AStartOnAJunctionThatAPublicRoadLeavesIsInNoPrivateArea) {
  const int32_t b = KTrB;
  const int32_t h = KTrH;
  const uint32_t privateWord = RoadWord(9, FeatureInfo::KNoMotorVehicles);
  const Point j(b, b), k(b + 2 * h, b), f(b + 4 * h, b), onQ(b + 3 * h, b);
  const std::vector<Point> round{j, {b, b + 3 * h}, {b + 4 * h, b + 3 * h}, f};
  const VeldspireTest::RoadSpec p{"P", {j, k}, {}, privateWord};
  const VeldspireTest::RoadSpec q{"Q", {k, f}, {}, RoadWord(9)};
  const VeldspireTest::RoadSpec d{"D", round, {}, RoadWord(9)};
  const VeldspireTest::RoadSpec privateD{"D", round, {}, privateWord};
  const RouteProfile car = TurnRouterNoTurnTimes();
  TurnRouterTown withoutP(TurnRouterRoads({d, q}));
  withoutP.Use(car);
  const uint64_t byD = withoutP.Leg(j, onQ);
  ASSERT_NE(byD, KTrUnreachable);
  TurnRouterTown publicP(TurnRouterRoads({d, q, {"P", {j, k}, {}, RoadWord(9)}}));
  publicP.Use(car);
  const uint64_t byP = publicP.Leg(j, onQ);
  ASSERT_LT(byP, byD);
  struct Case {
    const char* name;
    std::vector<VeldspireTest::RoadSpec> roads;
    bool leavesByP;
  };
  const Case cases[] = {
      {"public D, matched to P", {d, q, p}, false},
      {"public D, matched to D", {p, q, d}, false},
      {"private D, matched to P", {privateD, q, p}, true},
      {"private D, matched to D", {p, q, privateD}, true},
  };
  for (const Case& c : cases) {
    TurnRouterTown town(TurnRouterRoads(c.roads));
    town.Use(car);
    const uint64_t cost = town.Leg(j, onQ);
    if (c.leavesByP) {
      // Private roads cost what public ones do under the car profile, once
      // allowed.
      EXPECT_EQ(cost, byP) << c.name;
    } else {
      EXPECT_EQ(cost, byD) << c.name;
    }
  }
}

// A matrix origin on a junction leaves it by every road without a turn,
// while the legs of other origins that pass the junction pay their turns
// there: the row of a point S on the matched road E, turning at J onto N,
// is the row it has alone.
TEST(TurnMatrixTest, ALegPassingAnOriginOnAJunctionPaysItsTurnThere) {
  const int32_t b = KTrB;
  const int32_t h = KTrH;
  const Point j(b, b), s(b + 5 * h, b), onN(b, b + 5 * h);
  TurnRouterTown town(TurnRouterRoads({{"W", {j, {b - 10 * h, b}}, {}, RoadWord(9)},
                                       {"N", {j, {b, b + 10 * h}}, {}, RoadWord(9)},
                                       {"E", {j, {b + 10 * h, b}}, {}, RoadWord(9)}}));
  town.Use(RouteProfile(RouteProfileType::Car));
  const std::vector<uint32_t> alone = town.router.TimeAndDistanceMatrix({s}, {onN}, LocationMatchParam(), nullptr);
  const std::vector<uint32_t> both = town.router.TimeAndDistanceMatrix({j, s}, {onN}, LocationMatchParam(), nullptr);
  ASSERT_EQ(alone.size(), 2u);
  ASSERT_EQ(both.size(), 4u);
  EXPECT_EQ(both[2], alone[0]);
  EXPECT_EQ(both[3], alone[1]);
}

TEST(TurnRouterTest, OnePieceSplitTwiceAndConnectors) {
  const int32_t b = KTrB;
  const int32_t h = KTrH;
  TurnRouterTown town(TurnRouterRoads({{"W", {{b, b}, {b + h / 2, b}, {b + h, b}}, {}, RoadWord(9)},
                                       {"N", {{b + h, b}, {b + h, b + h}}, {}, RoadWord(9)}}));
  CTurnExpandedRouter& router = town.router;
  const size_t permanent = router.Nodes().size();
  // Start and end on W within 10 m, no heading: connectors end at the split
  // points, and are too short to make segments.
  uint64_t cost = 0;
  router.CalculateRoute(TurnRouterPoint({b + h / 4, b + 40}), TurnRouterPoint({b + 3 * h / 4, b + 40}), false, &cost,
                        nullptr);
  const auto& nodes = router.Nodes();
  const auto& route = router.RouteNodes();
  ASSERT_EQ(route.size(), 3u);
  EXPECT_EQ(route.front(), router.StartNode());
  EXPECT_EQ(route.back(), router.EndNode());
  const CRoadNode& middle = nodes[route[1]];
  // The second half of the start's split, cut again by the end's split.
  EXPECT_GE(route[1], permanent);
  EXPECT_EQ(middle.Start, Point(b + h / 4, b));
  EXPECT_EQ(middle.StartPos, 0.5f);
  EXPECT_EQ(middle.EndPos, 1.5f);
  EXPECT_EQ(nodes[router.StartNode()].Start, Point(b + h / 4, b));
  EXPECT_EQ(nodes[router.StartNode()].Length, 1u);
  EXPECT_TRUE(router.IgnoreFirstNode());
  EXPECT_TRUE(router.IgnoreLastNode());
  std::unique_ptr<Route> built = router.CreateRoute();
  ASSERT_EQ(built->Segments.size(), 1u);
  EXPECT_NEAR(built->Segments[0]->Distance, 50, 1);
  EXPECT_EQ(built->Segments[0]->Path.Point(0).ToPoint(), Point(b + h / 4, b));
  Contour geometry;
  std::vector<Router::TArcAndDirection> arcs;
  router.AppendRouteGeometry(geometry, &arcs, nullptr);
  ASSERT_EQ(geometry.Points(), 3u);
  EXPECT_EQ(geometry.Point(1).ToPoint(), Point(b + h / 2, b));
  ASSERT_EQ(arcs.size(), 1u);
  EXPECT_EQ(arcs[0].Arc, nodes[route[1]].Identity());

  // 20 m off the road: connectors of 20 m, each a segment.
  router.CalculateRoute(TurnRouterPoint({b + h / 4, b + 640}), TurnRouterPoint({b + 3 * h / 4, b + 640}), false,
                        nullptr, nullptr);
  EXPECT_EQ(router.Nodes()[router.StartNode()].Length, 20u);
  EXPECT_EQ(router.CreateRoute()->Segments.size(), 3u);

  // A heading along the road: the connector starts 1 m behind the split
  // point.
  router.CalculateRoute(TurnRouterPoint({b + h / 4, b + 40}, {1024, 0}), TurnRouterPoint({b + 3 * h / 4, b}), false,
                        nullptr, nullptr);
  EXPECT_EQ(router.Nodes()[router.StartNode()].Start, Point(b + h / 4 - 32, b));
  EXPECT_EQ(router.Nodes()[router.StartNode()].Length, 1u);
  // Against the heading's road direction the connector comes from the
  // other side.
  router.CalculateRoute(TurnRouterPoint({b + h / 4, b + 40}, {-1024, 10}), TurnRouterPoint({b + 3 * h / 4, b}), false,
                        nullptr, nullptr);
  EXPECT_EQ(router.Nodes()[router.StartNode()].Start, Point(b + h / 4 + 32, b));

  // Snapped to the nearer junction: the leg runs from W's start to N's
  // end.
  router.CalculateRoute(TurnRouterPoint({b + h / 4, b + 40}), TurnRouterPoint({b + h + 40, b + 3 * h / 4}), true,
                        nullptr, nullptr);
  EXPECT_EQ(router.Nodes()[router.StartNode()].Start, Point(b, b));
  EXPECT_EQ(router.Nodes()[router.EndNode()].Start, Point(b + h, b + h));

  // Everything the legs changed goes with ClearRoute.
  router.ClearRoute();
  EXPECT_EQ(router.Nodes().size(), permanent);
  // W on into N; W back into its dead end.
  EXPECT_EQ(router.Nodes()[0].Arcs.Size() + router.Nodes()[1].Arcs.Size(), 1u);
}

namespace {

void WarmAndFreshRoutes(uint32_t keptRoads) {
  VeldspireTest::GridTownOptions options;
  options.junctions = 10;
  options.seed = 3;
  options.latitude = 47;
  options.oneWay = 0.2;
  options.restrictions = 0.3;
  options.trafficLights = 0.2;
  TurnRouterTown warm(VeldspireTest::GridTown(options));
  warm.Use(RouteProfile(RouteProfileType::Car));
  warm.router.SetKeptRoads(keptRoads);
  const Point low = VeldspireTest::GridJunction(options, 0, 0);
  const Point high = VeldspireTest::GridJunction(options, options.junctions - 1, options.junctions - 1);
  std::mt19937 random(29);
  std::uniform_int_distribution<int32_t> x(low.x, high.x);
  std::uniform_int_distribution<int32_t> y(low.y, high.y);
  std::vector<Point> points;
  for (int i = 0; i < 24; i++) points.emplace_back(x(random), y(random));
  // Junctions too, where a point's piece is split at one of its ends.
  points.push_back(VeldspireTest::GridJunction(options, 2, 3));
  points.push_back(VeldspireTest::GridJunction(options, 7, 5));
  const auto build = [](CTurnExpandedRouter& router, Point from, Point to) {
    router.CalculateRoute(TurnRouterPoint(from), TurnRouterPoint(to), false, nullptr, nullptr);
    return router.CreateRoute();
  };
  int built = 0;
  for (size_t i = 0; i + 1 < points.size(); i++) {
    const Point from = points[i];
    const Point to = points[i + 1];
    CTurnExpandedRouter fresh(warm.map, {warm.map->Db()}, nullptr, false, {});
    fresh.SetProfile(RouteProfile(RouteProfileType::Car));
    fresh.SetProfileInternal();
    std::unique_ptr<Route> expected;
    try {
      expected = build(fresh, from, to);
    } catch (const Result& error) {
      EXPECT_EQ(ErrorOf([&] { build(warm.router, from, to); }), uint32_t(error)) << "leg " << i;
      continue;
    }
    const std::unique_ptr<Route> route = build(warm.router, from, to);
    ASSERT_EQ(route->Segments.size(), expected->Segments.size()) << "leg " << i;
    for (size_t k = 0; k < route->Segments.size(); k++) {
      const RouteSegment& a = *route->Segments[k];
      const RouteSegment& b = *expected->Segments[k];
      EXPECT_TRUE(a.Name == b.Name) << "leg " << i << " segment " << k;
      EXPECT_EQ(a.Distance, b.Distance) << "leg " << i << " segment " << k;
      EXPECT_EQ(a.Time, b.Time) << "leg " << i << " segment " << k;
      EXPECT_EQ(a.Turn.Type, b.Turn.Type) << "leg " << i << " segment " << k;
      EXPECT_EQ(a.Turn.TurnAngle, b.Turn.TurnAngle) << "leg " << i << " segment " << k;
      ASSERT_EQ(a.Path.Points(), b.Path.Points()) << "leg " << i << " segment " << k;
      for (size_t q = 0; q < a.Path.Points(); q++)
        EXPECT_TRUE(a.Path.Point(q) == b.Path.Point(q)) << "leg " << i << " segment " << k << " point " << q;
    }
    built++;
  }
  EXPECT_GT(built, 20);
}

}  // namespace

// A router that has built leg after leg (its open list's room, its
// decoded roads, pieces split and put back) builds every route as a router
// new to the map does: the same pieces, names, lengths, times, turns and
// points; also when its kept roads take each other's slots all the time.
TEST(TurnRouterTest, AWarmRouterBuildsEveryRouteAsAFreshOne) {
  for (const uint32_t keptRoads : {CTurnExpandedRouter::KKeptRoadsShift, 0u, 2u}) {
    SCOPED_TRACE(keptRoads);
    WarmAndFreshRoutes(keptRoads);
  }
}

// A piece split by a leg keeps the ground length of its whole line for
// later legs only where the split fell on one of its ends; halves of a
// piece split inside it, also twice by one leg, are measured as what they
// are. Each leg of a router that built the others before is the leg of a
// router new to the map, in every segment's length and time.
TEST(TurnRouterTest, SplitPiecesKeepTheGroundLengthsOfTheirOwnLines) {
  const int32_t b = KTrB;
  const int32_t h = KTrH;
  // A bent road between two straight ones, so that its halves and its
  // whole line measure differently on the ground.
  const VeldspireTest::RoadMapSpec spec =
      TurnRouterRoads({{"West", {{b, b}, {b + h, b}}, {}, RoadWord(9)},
                       {"Bent", {{b + h, b}, {b + h + h / 2, b + h / 3}, {b + 2 * h, b}}, {}, RoadWord(9)},
                       {"East", {{b + 2 * h, b}, {b + 3 * h, b}}, {}, RoadWord(9)}});
  struct Case {
    const char* name;
    Point from;
    Point to;
  };
  const Point westMiddle(b + h / 2, b);
  const Point eastMiddle(b + 2 * h + h / 2, b);
  const Case cases[] = {
      {"inside the bent road, split twice", {b + h + h / 5, b + h / 8}, {b + h + 4 * h / 5, b + h / 8}},
      {"across the bent road", westMiddle, eastMiddle},
      {"from the junction at its start", {b + h, b}, eastMiddle},
      {"from the junction at its start again", {b + h, b}, eastMiddle},
      {"to the junction at its end", {b + h + h / 5, b + h / 8}, {b + 2 * h, b}},
      {"across it the other way", eastMiddle, westMiddle},
      {"from the junction at its end the other way", {b + 2 * h, b}, westMiddle},
      {"across it again", westMiddle, eastMiddle},
  };
  TurnRouterTown warm(spec);
  warm.Use(RouteProfile(RouteProfileType::Car));
  const auto build = [](CTurnExpandedRouter& router, Point from, Point to) {
    router.CalculateRoute(TurnRouterPoint(from), TurnRouterPoint(to), false, nullptr, nullptr);
    return router.CreateRoute();
  };
  for (const Case& c : cases) {
    TurnRouterTown fresh(spec);
    fresh.Use(RouteProfile(RouteProfileType::Car));
    const std::unique_ptr<Route> expected = build(fresh.router, c.from, c.to);
    const std::unique_ptr<Route> route = build(warm.router, c.from, c.to);
    ASSERT_TRUE(expected && route) << c.name;
    ASSERT_EQ(route->Segments.size(), expected->Segments.size()) << c.name;
    EXPECT_GT(route->Distance, 0) << c.name;
    EXPECT_EQ(route->Distance, expected->Distance) << c.name;
    for (size_t k = 0; k < route->Segments.size(); k++) {
      EXPECT_EQ(route->Segments[k]->Distance, expected->Segments[k]->Distance) << c.name << ", segment " << k;
      EXPECT_EQ(route->Segments[k]->Time, expected->Segments[k]->Time) << c.name << ", segment " << k;
    }
  }
}

// The open list gives its entries back smallest key first, each once,
// whatever the list's size when they are taken off (a last entry that
// sinks to a parent of one child, at the end of the list, included), with
// pushes between the pops and many keys alike.
TEST(TurnOpenListTest, PopsComeInOrderOfKeysEachEntryOnce) {
  struct Case {
    const char* name;
    uint32_t keyRange;
    int pushesPerRound;
  };
  const Case cases[] = {{"wide keys, one push a pop", 1u << 16, 1},
                        {"few keys, one push a pop", 4, 1},
                        {"few keys, three pushes a pop", 6, 3},
                        {"wide keys, growing", 1u << 16, 2}};
  for (const Case& c : cases) {
    std::mt19937 random(23);
    std::uniform_int_distribution<uint32_t> key(0, c.keyRange - 1);
    TOpenTurnList list;
    std::vector<uint32_t> keyOf;
    std::vector<int> taken;
    uint32_t floor = 0;
    const auto push = [&] {
      // Keys of A*'s open list never fall below the last taken off.
      const uint32_t k = floor + key(random);
      list.Push(uint32_t(keyOf.size()), k);
      keyOf.push_back(k);
      taken.push_back(0);
    };
    for (int i = 0; i < 40; i++) push();
    for (int round = 0; round < 3000 && !list.Empty(); round++) {
      TOpenTurnExpandedNode top;
      ASSERT_TRUE(list.Pop(top)) << c.name;
      ASSERT_GE(top.Key, floor) << c.name << ", round " << round << ", size " << list.Size();
      ASSERT_LT(top.Label, keyOf.size()) << c.name;
      EXPECT_EQ(top.Key, keyOf[top.Label]) << c.name;
      taken[top.Label]++;
      floor = top.Key;
      if (round < 2000)
        for (int p = 0; p < c.pushesPerRound; p++) push();
    }
    TOpenTurnExpandedNode top;
    while (list.Pop(top)) {
      EXPECT_GE(top.Key, floor) << c.name;
      floor = top.Key;
      taken[top.Label]++;
    }
    EXPECT_EQ(std::count(taken.begin(), taken.end(), 1), std::ptrdiff_t(taken.size())) << c.name;
  }
}

TEST(TurnRouterTest, NoRoadNearAndNotConnected) {
  const int32_t b = KTrB;
  const int32_t h = KTrH;
  TurnRouterTown town(TurnRouterRoads(
      {{"A", {{b, b}, {b + h, b}}, {}, RoadWord(9)}, {"B", {{b, b + 5 * h}, {b + h, b + 5 * h}}, {}, RoadWord(9)}}));
  EXPECT_EQ(ErrorOf([&] { town.Leg({b - 10 * h, b}, {b, b}); }), KErrorNoRoadsNearStartOfRoute);
  EXPECT_EQ(ErrorOf([&] { town.Leg({b, b}, {b - 10 * h, b}); }), KErrorNoRoadsNearEndOfRoute);
  EXPECT_EQ(town.Leg({b + h / 2, b}, {b + h / 2, b + 5 * h}), KTrUnreachable);

  // Nearest arcs: both directions, the graph unchanged.
  const size_t nodes = town.router.Nodes().size();
  const auto arcs = town.router.NearestArcs(TurnRouterPoint({b + h / 2, b + 10}));
  ASSERT_EQ(arcs.size(), 2u);
  EXPECT_TRUE(arcs[0].Forward);
  EXPECT_FALSE(arcs[1].Forward);
  EXPECT_EQ(town.router.Nodes().size(), nodes);

  // Mutual accessibility: parts differ; a point without a road keeps 0.
  std::vector<uint32_t> groups;
  EXPECT_FALSE(town.router.MutuallyAccessible(
      {TurnRouterPoint({b + h / 2, b}), TurnRouterPoint({b + h / 2, b + 5 * h}), TurnRouterPoint({b - 10 * h, b})},
      &groups));
  ASSERT_EQ(groups.size(), 3u);
  EXPECT_NE(groups[0], 0u);
  EXPECT_NE(groups[1], 0u);
  EXPECT_NE(groups[0], groups[1]);
  EXPECT_EQ(groups[2], 0u);
  EXPECT_TRUE(
      town.router.MutuallyAccessible({TurnRouterPoint({b + 10, b}), TurnRouterPoint({b + h - 10, b})}, nullptr));
  EXPECT_FALSE(town.router.MutuallyAccessible({}, nullptr));
}

// Once the router has matched enough points by searching the map it
// matches through an index of the roads: the road chosen must stay the
// same where roads lie over each other and rate alike (an open road before
// a closed one, of two alike the last the map gives), and roads the search
// leaves out (ferries, types the profile forbids) or rates by their type
// word (a one-way road against the point's heading) must not win.
TEST(TurnRouterTest, TheRoadIndexMatchesAsTheMapSearch) {
  const int32_t b = KTrB;
  const int32_t h = KTrH;
  const Point j(b, b), k(b + 10 * h, b), n(b + 10 * h, b + 10 * h);
  const VeldspireTest::RoadSpec open{"P", {j, k}, {}, RoadWord(9)};
  const VeldspireTest::RoadSpec other{"Q", {j, k}, {}, RoadWord(9)};
  const VeldspireTest::RoadSpec closed{"R", {j, k}, {}, RoadWord(9, FeatureInfo::KNoMotorVehicles)};
  const VeldspireTest::RoadSpec side{"S", {k, n}, {}, RoadWord(9)};
  const VeldspireTest::RoadSpec ferry{"F", {j, k}, {}, RoadWord(14)};
  const VeldspireTest::RoadSpec forbidden{"T", {j, k}, {}, RoadWord(8)};
  // One-way westwards: against the eastward headings below.
  const VeldspireTest::RoadSpec oneWay{"W", {k, j}, {}, RoadWord(9, FeatureInfo::KOneWay)};
  struct Case {
    const char* name;
    std::vector<VeldspireTest::RoadSpec> roads;
  };
  const Case cases[] = {{"closed road first", {closed, open, side}},
                        {"closed road last", {open, closed, side}},
                        {"two open roads", {open, other, side}},
                        {"closed road between two open ones", {open, closed, other, side}},
                        {"side road first", {side, other, open}},
                        {"ferry last", {open, side, ferry}},
                        {"forbidden type last", {open, side, forbidden}},
                        {"one-way road last", {open, side, oneWay}}};
  const RoutePointInternal points[] = {
      TurnRouterPoint({b + 8000, b + 96}),          TurnRouterPoint({b + 16000, b - 200}, {1024, 0}),
      TurnRouterPoint({b + 10 * h - 64, b + 64}),   TurnRouterPoint(k, {1024, 0}),
      TurnRouterPoint({b + 10 * h + 96, b + 9000}), TurnRouterPoint({b + 4000, b + 30}, {1024, 0})};
  RouteProfile profile(RouteProfileType::Car);
  profile.Speed[8] = 0;
  const size_t passes = CTurnExpandedRouter::KMatchesBeforeRoadIndex / std::size(points) + 3;
  for (const Case& c : cases) {
    TurnRouterTown town(TurnRouterRoads(c.roads));
    town.Use(profile);
    std::vector<std::vector<Router::TArcAndDirection>> bySearch;
    for (size_t pass = 0; pass < passes; pass++) {
      for (size_t i = 0; i < std::size(points); i++) {
        const std::vector<Router::TArcAndDirection> arcs = town.router.NearestArcs(points[i]);
        ASSERT_FALSE(arcs.empty()) << c.name << " pass " << pass << " point " << i;
        if (pass == 0) {
          bySearch.push_back(arcs);
          continue;
        }
        ASSERT_EQ(arcs.size(), bySearch[i].size()) << c.name << " pass " << pass << " point " << i;
        for (size_t a = 0; a < arcs.size(); a++) {
          EXPECT_EQ(arcs[a].Arc, bySearch[i][a].Arc) << c.name << " pass " << pass << " point " << i;
          EXPECT_EQ(arcs[a].Forward, bySearch[i][a].Forward) << c.name << " pass " << pass << " point " << i;
        }
      }
    }
    EXPECT_TRUE(town.router.HasRoadIndex()) << c.name;
  }
}

TEST(TurnRouterTest, RangeIsEmptyBelowTheStartConnectorsCost) {
  const int32_t b = KTrB;
  const int32_t h = KTrH;
  TurnRouterTown town(TurnRouterRoads(
      {{"A", {{b, b}, {b + h, b}}, {}, RoadWord(9)}, {"B", {{b + h, b}, {b + 2 * h, b}}, {}, RoadWord(9)}}));
  EXPECT_EQ(town.router.Range({b + h / 2, b + 640}, 0).Contours(), 0u);
  const uint32_t connector = town.router.Nodes()[town.router.Nodes().size() - 1].Cost;
  ASSERT_GT(connector, 1u);
  EXPECT_EQ(town.router.Range({b + h / 2, b + 640}, connector - 1).Contours(), 0u);
  const Outline all = town.router.Range({b + h / 2, b + 640}, 0xFFFFFFFE);
  EXPECT_GT(all.Contours(), 0u);
}

// A road of two 1 km pieces in a row, the start on the first 100 m from
// its west end, where a lane of 1 km leads north: a limit that runs out
// inside a piece draws that piece from where it is entered up to the point
// the budget reaches, in proportion to its cost, and the area is the one
// the A* router draws on the same roads.
TEST(TurnRouterTest, RangeDrawsThePieceTheLimitCutsAsFarAsTheBudgetReaches) {
  const int32_t b = KTrB;
  const int32_t km = 10 * KTrH;
  TurnRouterTown town(TurnRouterRoads({{"A", {{b, b}, {b + km, b}}, {}, RoadWord(9)},
                                       {"B", {{b + km, b}, {b + 2 * km, b}}, {}, RoadWord(9)},
                                       {"C", {{b, b}, {b, b + km}}, {}, RoadWord(9)}}));
  town.Use(TurnRouterNoTurnTimes());
  AStar::CRouter astar(town.map, {town.map->Db()}, false, nullptr);
  astar.SetProfile(TurnRouterNoTurnTimes());
  astar.SetProfileInternal();
  const Router::TExtendedRoadType road{FeatureInfo(FeatureType(9))};
  const auto metres = [&](uint32_t d) { return town.router.ProfileInternal().ArcCost(nullptr, road, d, true, true); };
  const Point start(b + KTrH, b);
  struct Case {
    const char* name;
    uint32_t limit;
    // How far east and north the area reaches.
    int32_t reachX;
    int32_t reachY;
  };
  const Case cases[] = {
      {"400 m: both roads cut", metres(400), b + 5 * KTrH, b + 3 * KTrH},
      {"1,400 m: into the second piece, the lane whole", metres(1400), b + km + 5 * KTrH, b + km},
      {"no limit: everything", 0xFFFFFFFE, b + 2 * km, b + km},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Outline area = town.router.Range(start, c.limit);
    ASSERT_GT(area.Contours(), 0u);
    const Rect bounds = area.CBox();
    // Grid cells of 1024 units; roads are bands three cells wide, and the
    // outline's simplification moves corners by up to a cell.
    EXPECT_NEAR(bounds.maxX, c.reachX, 2 * 1024);
    EXPECT_NEAR(bounds.maxY, c.reachY, 2 * 1024);
    const Rect expected = astar.Range(start, c.limit).CBox();
    EXPECT_NEAR(bounds.maxX, expected.maxX, 1024);
    EXPECT_NEAR(bounds.maxY, expected.maxY, 1024);
    EXPECT_EQ(bounds.minX, expected.minX);
    EXPECT_EQ(bounds.minY, expected.minY);
  }
}

TEST(TurnRouterTest, AProfileThatForbidsTheDefaultRoadTypeStillRoutes) {
  const int32_t b = KTrB;
  const int32_t h = KTrH;
  // Roads of route type 8; the profile forbids type 9, the default road
  // type that connectors once had.
  TurnRouterTown town(TurnRouterRoads(
      {{"A", {{b, b}, {b + h, b}}, {}, RoadWord(8)}, {"B", {{b + h, b}, {b + 2 * h, b}}, {}, RoadWord(8)}}));
  RouteProfile profile(RouteProfileType::Car);
  ASSERT_GT(profile.Speed[8], 0);
  profile.Speed[9] = 0;
  town.Use(profile);
  EXPECT_NE(town.Leg({b + h / 4, b + 640}, {b + 7 * h / 4, b - 640}), KTrUnreachable);
  // Even a profile that forbids the roads' own type keeps connectors open:
  // the leg then fails only because the roads are closed.
  profile.Speed[8] = 0;
  town.Use(profile);
  EXPECT_EQ(ErrorOf([&] { town.Leg({b + h / 4, b + 640}, {b + 7 * h / 4, b - 640}); }), KErrorNoRoadsNearStartOfRoute);
}

TEST(TurnRouterTest, APieceFoundInOneDirectionOnlyIsUsedAlone) {
  const int32_t b = KTrB;
  const int32_t h = KTrH;
  TurnRouterTown town(TurnRouterRoads({{"A", {{b, b}, {b + h, b}}, {}, RoadWord(9)}}));
  // A damaged graph: the backward node of the piece is not found.
  town.router.Nodes()[1].Db = nullptr;
  uint64_t cost = 0;
  town.router.CalculateRoute(TurnRouterPoint({b + h / 4, b}), TurnRouterPoint({b + 3 * h / 4, b}), false, &cost,
                             nullptr);
  EXPECT_GT(cost, 0u);
  EXPECT_EQ(town.router.RouteNodes().size(), 3u);
  EXPECT_EQ(ErrorOf([&] {
              town.router.CalculateRoute(TurnRouterPoint({b + 3 * h / 4, b}), TurnRouterPoint({b + h / 4, b}), false,
                                         nullptr, nullptr);
            }),
            KErrorRouteStartAndEndNotConnected);
}

namespace {

// The number of threads of this process.
size_t TurnMatrixThreads() {
  size_t count = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) count++;
  return count;
}

// The number of threads once it has fallen to `expected`, or after 1 s. A
// thread that has been joined may still be listed for a moment while the
// system finishes its exit.
size_t TurnMatrixThreadsSettled(size_t expected) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(1);
  size_t count = TurnMatrixThreads();
  while (count > expected && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    count = TurnMatrixThreads();
  }
  return count;
}

class TurnMatrixTown : public TurnRouterTown {
 public:
  TurnMatrixTown() : TurnRouterTown(Town()) {}
  static VeldspireTest::RoadMapSpec Town() {
    VeldspireTest::GridTownOptions options;
    options.junctions = 10;
    options.seed = 4;
    options.oneWay = 0.2;
    options.restrictions = 0.2;
    return VeldspireTest::GridTown(options);
  }
  // n points spread over the town.
  static std::vector<Point> Points(size_t n, uint32_t seed) {
    VeldspireTest::GridTownOptions options;
    options.junctions = 10;
    const Point low = VeldspireTest::GridJunction(options, 0, 0);
    const Point high = VeldspireTest::GridJunction(options, 9, 9);
    std::mt19937 random(seed);
    std::uniform_int_distribution<int32_t> x(low.x, high.x);
    std::uniform_int_distribution<int32_t> y(low.y, high.y);
    std::vector<Point> points;
    for (size_t i = 0; i < n; i++) points.emplace_back(x(random), y(random));
    return points;
  }
};

// The time and length of the router's last leg: the times and lengths of
// its nodes and turns, both connectors included.
template <class TRouter>
std::pair<uint64_t, uint64_t> TurnLegTimeAndDistance(const TRouter& router) {
  uint64_t time = 0;
  uint64_t distance = 0;
  const auto& route = router.RouteNodes();
  for (size_t r = 0; r < route.size(); r++) {
    const CRoadNode& node = router.Nodes()[route[r]];
    time += node.Time;
    distance += node.Length;
    if (r > 0) time += router.TurnArcs()[router.Labels()[route[r]].PrevArc].Time;
  }
  return {time, distance};
}

}  // namespace

TEST(TurnMatrixTest, OneWorkerAndEightGiveTheSameResult) {
  TurnMatrixTown town;
  const std::vector<Point> from = TurnMatrixTown::Points(100, 1);
  const std::vector<Point> to = TurnMatrixTown::Points(100, 2);
  town.router.SetMatrixWorkerLimit(1);
  const std::vector<uint32_t> one = town.router.TimeAndDistanceMatrix(from, to, LocationMatchParam(), nullptr);
  EXPECT_EQ(town.router.LastMatrixWorkers(), 1u);
  town.router.SetMatrixWorkerLimit(8);
  const std::vector<uint32_t> eight = town.router.TimeAndDistanceMatrix(from, to, LocationMatchParam(), nullptr);
  EXPECT_EQ(town.router.LastMatrixWorkers(), std::min<size_t>(8, std::max(1u, std::thread::hardware_concurrency())));
  ASSERT_EQ(one.size(), 2u * 100 * 100);
  EXPECT_EQ(one, eight);
  EXPECT_LT(std::count(one.begin(), one.end(), Router::KNoCost), 10000);

  // A pair costs what the leg does: the times and lengths of its nodes and
  // turns, both connectors included.
  for (size_t k = 0; k < 10; k++) {
    const size_t i = k * 7;
    const size_t j = k * 11;
    uint64_t cost = 0;
    try {
      town.router.CalculateRoute(TurnRouterPoint(from[i]), TurnRouterPoint(to[j]), false, &cost, nullptr);
    } catch (const Result& error) {
      ASSERT_EQ(error, KErrorRouteStartAndEndNotConnected);
      EXPECT_EQ(one[2 * (i * 100 + j)], Router::KNoCost);
      continue;
    }
    const auto [time, distance] = TurnLegTimeAndDistance(town.router);
    // The matrix splits the roads at every point, the leg at its two only:
    // whole seconds and metres of the extra pieces may add up differently.
    EXPECT_NEAR(double(one[2 * (i * 100 + j)]), double(time), 3) << i << " " << j;
    EXPECT_NEAR(double(one[2 * (i * 100 + j) + 1]), double(distance), 3) << i << " " << j;
  }
}

// In a town with private areas, rows starting inside one may leave it
// while a way that entered one from public roads may not: every entry, from
// and to points on private roads and elsewhere, is what the leg costs.
TEST(TurnMatrixTest, EntriesFromAndIntoPrivateAreasAreTheLegs) {
  VeldspireTest::GridTownOptions options;
  options.junctions = 20;
  options.seed = 7;
  options.latitude = 52;
  options.oneWay = 0.2;
  options.restrictions = 0.3;
  options.trafficLights = 0.2;
  options.privateAreas = 12;
  const VeldspireTest::RoadMapSpec spec = VeldspireTest::GridTown(options);
  TurnRouterTown town(spec);
  // Points a third of the way along roads, so that the matrix and the leg
  // match them to the same road: on every eighth private road and every
  // fortieth other.
  std::vector<Point> points;
  std::vector<bool> inPrivateArea;
  size_t privateRoads = 0;
  size_t publicRoads = 0;
  for (const auto& road : spec.roads) {
    const bool isPrivate = road.featureWord & FeatureInfo::KNoMotorVehicles;
    if (isPrivate ? privateRoads++ % 8 != 0 : publicRoads++ % 40 != 0) continue;
    const Point a = road.points.front();
    const Point b = road.points.back();
    points.emplace_back(a.x + (b.x - a.x) / 3, a.y + (b.y - a.y) / 3);
    inPrivateArea.push_back(isPrivate);
  }
  ASSERT_GE(std::count(inPrivateArea.begin(), inPrivateArea.end(), true), 10);
  ASSERT_GE(std::count(inPrivateArea.begin(), inPrivateArea.end(), false), 10);
  const size_t n = points.size();
  // All points at once as well: every other point's connector is then in
  // the graph, and must not serve as a way through (a U-turn on its road
  // for the cost of its access length).
  const std::vector<uint32_t> all = town.router.TimeAndDistanceMatrix(points, points, LocationMatchParam(), nullptr);
  ASSERT_EQ(all.size(), 2 * n * n);
  int privateLegs = 0;
  for (size_t i = 0; i < n; i++) {
    for (size_t j = 0; j < n; j++) {
      if (i == j) continue;
      const uint32_t allTime = all[2 * (i * n + j)];
      const uint32_t allDistance = all[2 * (i * n + j) + 1];
      // The pair alone, so that the roads are split at its two points only,
      // as for the leg.
      const std::vector<uint32_t> entry =
          town.router.TimeAndDistanceMatrix({points[i]}, {points[j]}, LocationMatchParam(), nullptr);
      ASSERT_EQ(entry.size(), 2u);
      try {
        town.router.CalculateRoute(TurnRouterPoint(points[i]), TurnRouterPoint(points[j]), false, nullptr, nullptr);
      } catch (const Result& error) {
        ASSERT_EQ(error, KErrorRouteStartAndEndNotConnected);
        EXPECT_EQ(entry[0], Router::KNoCost) << i << " " << j;
        EXPECT_EQ(allTime, Router::KNoCost) << i << " " << j;
        continue;
      }
      const auto [time, distance] = TurnLegTimeAndDistance(town.router);
      // The matrix rounds its sum of times once, the sum here each term.
      EXPECT_NEAR(double(entry[0]), double(time), 1) << i << " " << j;
      EXPECT_EQ(entry[1], distance) << i << " " << j;
      // Other points split the roads on the way too: the times of the
      // halves are rounded each.
      EXPECT_NEAR(double(allTime), double(time), 2) << i << " " << j << " all at once";
      EXPECT_EQ(allDistance, distance) << i << " " << j << " all at once";
      if (inPrivateArea[i]) privateLegs++;
    }
  }
  EXPECT_GT(privateLegs, 100);
}

TEST(TurnMatrixTest, EmptySameDuplicateAndUnmatchedPoints) {
  TurnMatrixTown town;
  const std::vector<Point> points = TurnMatrixTown::Points(3, 5);
  EXPECT_TRUE(town.router.TimeAndDistanceMatrix({}, points, LocationMatchParam(), nullptr).empty());
  EXPECT_EQ(town.router.LastMatrixWorkers(), 0u);
  EXPECT_TRUE(town.router.TimeAndDistanceMatrix(points, {}, LocationMatchParam(), nullptr).empty());
  EXPECT_EQ(town.router.LastMatrixWorkers(), 0u);

  const Point far(1000, 1000);
  const std::vector<Point> from = {points[0], far};
  const std::vector<Point> to = {points[0], points[1], points[1], far};
  const std::vector<uint32_t> result = town.router.TimeAndDistanceMatrix(from, to, LocationMatchParam(), nullptr);
  ASSERT_EQ(result.size(), 16u);
  EXPECT_EQ(result[0], 0u);
  EXPECT_EQ(result[1], 0u);
  EXPECT_NE(result[2], Router::KNoCost);
  EXPECT_EQ(result[2], result[4]);
  EXPECT_EQ(result[3], result[5]);
  EXPECT_EQ(result[6], Router::KNoCost);
  for (size_t k = 8; k < 16; k++) EXPECT_EQ(result[k], Router::KNoCost) << k;
}

TEST(TurnMatrixTest, OneOriginRunsInOneWorkerAndProgressNeverFalls) {
  TurnMatrixTown town;
  const std::vector<Point> points = TurnMatrixTown::Points(50, 6);
  std::vector<Point> to;
  for (size_t i = 0; i < 10000; i++) to.push_back(points[i % points.size()]);
  std::mutex mutex;
  std::vector<double> fractions;
  const std::function<void(double, double)> progress = [&](double fraction, double remaining) {
    std::lock_guard<std::mutex> lock(mutex);
    EXPECT_GE(remaining, 0);
    fractions.push_back(fraction);
  };
  const size_t threads = TurnMatrixThreads();
  // The progress thread at once, whatever the work takes.
  town.router.SetMatrixProgressDelay(std::chrono::nanoseconds(0));
  const std::vector<uint32_t> result =
      town.router.TimeAndDistanceMatrix({points[0]}, to, LocationMatchParam(), &progress);
  EXPECT_EQ(town.router.LastMatrixWorkers(), 1u);
  EXPECT_EQ(TurnMatrixThreadsSettled(threads), threads);
  ASSERT_EQ(result.size(), 20000u);
  EXPECT_EQ(result[0], 0u);
  for (size_t j = 50; j < 10000; j++) EXPECT_EQ(result[2 * j], result[2 * (j % 50)]) << j;
  std::lock_guard<std::mutex> lock(mutex);
  ASSERT_FALSE(fractions.empty());
  EXPECT_TRUE(std::is_sorted(fractions.begin(), fractions.end()));
  EXPECT_LE(fractions.back(), 1.0);
}

// Work done before the progress thread's delay starts no thread and makes
// no report; work that outlasts it is reported on, also by the copies that
// share it: the first report comes when the delay has passed.
TEST(TurnMatrixTest, WorkDoneWithinTheDelayMakesNoReport) {
  TurnMatrixTown town;
  const std::vector<Point> from = TurnMatrixTown::Points(40, 9);
  const std::vector<Point> to = TurnMatrixTown::Points(40, 10);
  std::atomic<int> reports{0};
  const std::function<void(double, double)> progress = [&reports](double, double) { reports++; };
  const std::vector<uint32_t> plain = town.router.TimeAndDistanceMatrix(from, to, LocationMatchParam(), nullptr);
  town.router.SetMatrixProgressDelay(std::chrono::hours(1));
  EXPECT_EQ(town.router.TimeAndDistanceMatrix(from, to, LocationMatchParam(), &progress), plain);
  EXPECT_EQ(reports.load(), 0);
  for (const size_t workers : {size_t(1), size_t(2)}) {
    SCOPED_TRACE(std::to_string(workers) + " workers");
    town.router.SetMatrixWorkerLimit(workers);
    // Each row waits 2 ms: a delay of 1 ms has passed at the next look.
    town.router.SetMatrixRowHook([](size_t) { std::this_thread::sleep_for(std::chrono::milliseconds(2)); });
    town.router.SetMatrixProgressDelay(std::chrono::milliseconds(1));
    reports = 0;
    EXPECT_EQ(town.router.TimeAndDistanceMatrix(from, to, LocationMatchParam(), &progress), plain);
    EXPECT_EQ(town.router.LastMatrixWorkers(), workers);
    EXPECT_GE(reports.load(), 1);
    town.router.SetMatrixRowHook({});
  }
}

TEST(TurnMatrixTest, AFailingWorkerPassesItsCodeOnAndLeavesNoThread) {
  TurnMatrixTown town;
  const std::vector<Point> from = TurnMatrixTown::Points(100, 7);
  const std::vector<Point> to = TurnMatrixTown::Points(100, 8);
  town.router.SetMatrixWorkerLimit(8);
  std::atomic<int> rows{0};
  town.router.SetMatrixRowHook([&rows](size_t row) {
    rows++;
    if (row == 77) throw Result(KErrorCorrupt);
  });
  const std::function<void(double, double)> progress = [](double, double) {};
  const size_t threads = TurnMatrixThreads();
  EXPECT_EQ(ErrorOf([&] { town.router.TimeAndDistanceMatrix(from, to, LocationMatchParam(), &progress); }),
            KErrorCorrupt);
  EXPECT_EQ(TurnMatrixThreadsSettled(threads), threads);
  EXPECT_GT(rows.load(), 1);
  // Out of memory in a worker passes on as such.
  town.router.SetMatrixRowHook([](size_t row) {
    if (row == 3) throw std::bad_alloc();
  });
  EXPECT_THROW(town.router.TimeAndDistanceMatrix(from, to, LocationMatchParam(), nullptr), std::bad_alloc);
  EXPECT_EQ(TurnMatrixThreadsSettled(threads), threads);
  // The router is whole afterwards.
  town.router.SetMatrixRowHook({});
  EXPECT_EQ(town.router.TimeAndDistanceMatrix(from, to, LocationMatchParam(), nullptr).size(), 20000u);
}

TEST(TurnRouterTest, TheRouteServerRoutesOnTable13) {
  const int32_t b = KTrB;
  const int32_t h = KTrH;
  VeldspireTest::RoadMapSpec spec = TurnRouterRoads(
      {{"A", {{b, b}, {b + h, b}}, {}, RoadWord(9)}, {"B", {{b + h, b}, {b + h, b + h}}, {}, RoadWord(9)}});
  const auto mapWithTable = [&spec](std::vector<uint8_t> table) {
    VeldspireTest::RoadMapSpec copy = spec;
    copy.routeTables.push_back({KTurnExpandedTable, std::move(table)});
    VeldspireTest::Vdm1Writer writer = VeldspireTest::Vdm1RoadMapWriter(copy);
    writer.majorVersion = 8;
    writer.minorVersion = 4;
    return VeldspireTest::RoadMap(std::make_unique<CType1MapDataBase>(writer.Write().Stream()));
  };
  std::shared_ptr<CMap> source = mapWithTable({0, 0, 0, 0});
  const CTurnExpandedRouter built(source, {source->Db()}, nullptr, false, {});
  MemoryOutputStream table;
  built.WriteSerialized(table, KTurnExpandedTable, 0);
  std::shared_ptr<CMap> map = mapWithTable(table.Bytes());
  std::unique_ptr<Router::CRouter> router = Router::CreateRouter(map, RouterType::None);
  ASSERT_EQ(router->RouterType(), RouterType::TurnExpanded);
  router->CalculateRoute(TurnRouterPoint({b + h / 4, b + 640}), TurnRouterPoint({b + h + 640, b + 3 * h / 4}), false,
                         nullptr, nullptr);
  const std::unique_ptr<Route> route = router->CreateRoute();
  // Connector, A, B, connector; a turn onto B.
  ASSERT_EQ(route->Segments.size(), 4u);
  EXPECT_NEAR(route->Segments[1]->Distance, 75, 1);
  EXPECT_NEAR(route->Segments[2]->Distance, 75, 1);
}

TEST(TurnRouterTest, AClosedAreaTurnsTheLegAside) {
  const int32_t b = KTrB;
  const int32_t h = KTrH;
  // A square: the leg from the left side to the right one runs along the
  // bottom A unless an area closes it, then along the top C.
  TurnRouterTown town(TurnRouterRoads({{"A", {{b, b}, {b + h, b}}, {}, RoadWord(9)},
                                       {"B", {{b, b}, {b, b + h}}, {}, RoadWord(9)},
                                       {"C", {{b, b + h}, {b + h, b + h}}, {}, RoadWord(9)},
                                       {"D", {{b + h, b + h}, {b + h, b}}, {}, RoadWord(9)}}));
  const Point from(b - 640, b + h / 4);
  const Point to(b + h + 640, b + h / 4);
  const uint64_t open = town.Leg(from, to);
  Outline area;
  Contour& square = area.AppendContour();
  for (Point corner : {Point(b + h / 2 - 320, b - 320), Point(b + h / 2 + 320, b - 320),
                       Point(b + h / 2 + 320, b + 320), Point(b + h / 2 - 320, b + 320)})
    square.AppendPoint(OutlinePoint(corner.x, corner.y));
  square.SetClosed(true);
  town.router.AddSpeedLimit(1, area, 0, 0xFFFFFFFF);
  const uint64_t closed = town.Leg(from, to);
  EXPECT_GT(closed, open);
  Contour geometry;
  town.router.AppendRouteGeometry(geometry, nullptr, nullptr);
  bool top = false;
  for (size_t i = 0; i < geometry.Points(); i++) top |= geometry.Point(i).y == b + h;
  EXPECT_TRUE(top);
  town.router.DeleteSpeedLimit(1);
  EXPECT_EQ(town.Leg(from, to), open);
}

// A start on a private road P whose cheapest way onto the private road R
// comes over the public road Y (entering R from public roads, the leg may
// not leave it), while the dearer way along P alone keeps the way out of R
// onto the public road Q, where the end lies. Whether the way along P or
// the one over Y reaches R first depends on where P's pieces begin: both
// are tried. The time-and-distance matrix and the reachable area from the
// start find the same way out.
TEST(TurnRouterTest, AStartInAPrivateAreaKeepsItsWayOutWhereAPublicWayInIsCheaper) {
  const int32_t b = KTrB;
  const int32_t h = KTrH;
  const uint32_t privateWord = RoadWord(9, FeatureInfo::KNoMotorVehicles);
  const Point w(b, b), j(b + 2 * h, b), k(b + 3 * h, b), f(b + 5 * h, b);
  struct Case {
    const char* name;
    std::vector<std::vector<Point>> privateWay;
  };
  const Case cases[] = {
      {"private way found first", {{w, {b, b - 3 * h}, {b + 2 * h, b - 3 * h}, j}}},
      {"public way found first", {{w, {b, b - 6 * h}}, {{b, b - 6 * h}, j}}},
  };
  for (const Case& c : cases) {
    std::vector<VeldspireTest::RoadSpec> roads = {
        {"Y", {w, j}, {}, RoadWord(9)}, {"R", {j, k}, {}, privateWord}, {"Q", {k, f}, {}, RoadWord(9)}};
    for (const auto& points : c.privateWay) roads.push_back({"P", points, {}, privateWord});
    TurnRouterTown town(TurnRouterRoads(roads));
    town.Use(TurnRouterNoTurnTimes());
    const Point start(b, b - h / 2);
    const Point end(b + 4 * h, b);
    const uint64_t cost = town.Leg(start, end);
    const uint64_t expected = TurnRouterOracle(town.router, town.router.StartNode(), town.router.EndNode());
    EXPECT_NE(expected, KTrUnreachable) << c.name;
    EXPECT_EQ(cost, expected) << c.name;
    // The leg's nodes and the turns their labels were reached by add up to
    // its cost.
    const auto& route = town.router.RouteNodes();
    if (route.empty()) continue;
    const auto& nodes = town.router.Nodes();
    uint64_t sum = nodes[route[0]].Cost;
    uint64_t time = nodes[route[0]].Time;
    uint64_t distance = nodes[route[0]].Length;
    for (size_t r = 1; r < route.size(); r++) {
      const CTurnArc& turn = town.router.TurnArcs()[town.router.Labels()[route[r]].PrevArc];
      EXPECT_EQ(turn.From, route[r - 1]) << c.name << " " << r;
      sum += turn.Cost + nodes[route[r]].Cost;
      time += turn.Time + nodes[route[r]].Time;
      distance += nodes[route[r]].Length;
    }
    EXPECT_EQ(sum, cost) << c.name;
    // The matrix and the reachable area search as the leg does.
    const std::vector<uint32_t> matrix =
        town.router.TimeAndDistanceMatrix({start}, {end}, LocationMatchParam(), nullptr);
    ASSERT_EQ(matrix.size(), 2u) << c.name;
    EXPECT_EQ(matrix[0], time) << c.name;
    EXPECT_EQ(matrix[1], distance) << c.name;
    const Rect area = town.router.Range(start, 0xFFFFFFFE).CBox();
    // Grid cells of 1024 units; the outline's simplification moves corners
    // by up to a cell.
    EXPECT_NEAR(area.maxX, f.x, 2 * 1024) << c.name;
  }
}
