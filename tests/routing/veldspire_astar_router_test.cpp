// The A* router against two searches written apart from it on grid towns
// (Boost.Graph's Dijkstra where no turn is priced and no restriction
// binds, the turn-aware Dijkstra over directed arcs that applies the turn
// and restriction rules for the car profile), and its cases on small
// hand-made maps.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <queue>
#include <random>
#include <string>
#include <vector>

#include "base/veldspire_result.h"
#include "draw/veldspire_map.h"
#include "geometry/veldspire_contour.h"
#include "mapdata/veldspire_feature_info.h"
#include "mapdata/veldspire_map_data.h"
#include "navigation/veldspire_traffic.h"
#include "routing/veldspire_astar_router.h"
#include "routing/veldspire_junction_info.h"
#include "routing/veldspire_route.h"
#include "routing/veldspire_route_param.h"
#include "support/veldspire_astar_oracle.h"
#include "support/veldspire_grid_town.h"
#include "support/veldspire_result_fixtures.h"
#include "support/veldspire_route_info2_fixtures.h"
#include "support/veldspire_router_fixtures.h"
#include "support/veldspire_router_oracle_check.h"
#include "support/veldspire_turn_oracle.h"

using namespace VeldspireCore;
using namespace VeldspireCore::AStar;
using VeldspireTest::AstarOtherEnd;
using VeldspireTest::AstarTypeFrom;
using VeldspireTest::ErrorOf;
using VeldspireTest::KAstarUnreachable;

namespace {

RoutePointInternal AstarPoint(Point p, Point heading = Point(0, 0)) {
  RoutePointInternal point;
  point.Point = p;
  point.HeadingVector = heading;
  return point;
}

// The router over an in-memory map of the roads.
class AstarTown {
 public:
  explicit AstarTown(const VeldspireTest::RoadMapSpec& spec)
      : map(VeldspireTest::RoadMap(VeldspireTest::MemoryRoadMapFrom(spec))), router(map, {map->Db()}, false, nullptr) {}
  void Use(const RouteProfile& profile) {
    router.SetProfile(profile);
    router.SetProfileInternal();
  }
  // The leg's cost between two nodes of the graph; KAstarUnreachable when they
  // are not connected.
  uint64_t Leg(const CNode& from, const CNode& to) {
    uint64_t cost = 0;
    try {
      router.CalculateRoute(AstarPoint(from.Point), AstarPoint(to.Point), false, &cost, nullptr);
    } catch (const Result& error) {
      if (error != KErrorRouteStartAndEndNotConnected) throw;
      return KAstarUnreachable;
    }
    return cost;
  }
  std::shared_ptr<CMap> map;
  CRouter router;
};

RouteProfile AstarNoTurnTimes() {
  RouteProfile profile(RouteProfileType::Car);
  profile.TurnTime = 0;
  profile.UTurnTime = 0;
  profile.CrossTrafficTurnTime = 0;
  profile.TrafficLightTime = 0;
  return profile;
}

}  // namespace

TEST(AstarRouterTest, LegCostsEqualBoostDijkstraOnAGridTownWithoutTurnCosts) {
  VeldspireTest::GridTownOptions options;
  options.seed = 7;
  options.latitude = 47;
  options.oneWay = 0.2;
  options.trafficLights = 0.2;
  AstarTown town(VeldspireTest::GridTown(options));
  town.Use(AstarNoTurnTimes());
  const CRouteInfo& graph = town.router.Graph();
  ASSERT_EQ(graph.Nodes().size(), 10000u);
  std::mt19937 random(11);
  std::uniform_int_distribution<size_t> pick(0, graph.Nodes().size() - 1);
  VeldspireTest::AstarBoostOracle oracle(graph, town.router.ProfileInternal());
  int reached = 0;
  for (int pair = 0; pair < 1000; pair++) {
    const size_t a = pick(random);
    const size_t b = pick(random);
    const uint64_t expected = oracle.Leg(a, b);
    const uint64_t cost = town.Leg(graph.Nodes()[a], graph.Nodes()[b]);
    ASSERT_EQ(cost, expected) << "pair " << pair << ": node " << a << " to " << b;
    if (cost != KAstarUnreachable) reached++;
  }
  EXPECT_GT(reached, 900);
}

TEST(AstarRouterTest, LegCostsEqualAnArcBasedDijkstraWithTurnsRestrictionsAndPrivateAreas) {
  VeldspireTest::GridTownOptions options;
  options.seed = 3;
  // Far north, where a degree of longitude is half that at the equator
  // and nodes north of both ends are common.
  options.latitude = 60;
  options.oneWay = 0.2;
  options.restrictions = 0.3;
  options.trafficLights = 0.2;
  options.privateAreas = 12;
  AstarTown town(VeldspireTest::GridTown(options));
  // Private roads (route type 7) allowed at 250 km/h with a bonus that
  // takes the speed to 0: priced at their base weight, 8 a metre, below
  // every weight of an ordinary road.
  RouteProfile profile(RouteProfileType::Car);
  profile.Speed[7] = 250;
  profile.Bonus[7] = -250;
  town.Use(profile);
  const CRouteInfo& graph = town.router.Graph();
  const Router::TProfileInternal& compiled = town.router.ProfileInternal();
  std::vector<size_t> privateNodes;
  for (size_t i = 0; i < graph.Nodes().size(); i++) {
    bool allRestricted = true;
    for (const TArc* a : graph.Nodes()[i].Arcs) allRestricted &= compiled.RoadTypeWeights[a->RoadType].Restricted;
    if (allRestricted) privateNodes.push_back(i);
  }
  ASSERT_GT(privateNodes.size(), 20u);
  // The cheapest leg over the directed arcs, turns priced at junctions of
  // three or more arcs as the router prices them: a junction may be passed
  // twice, round a block where a restriction bars the turn from the
  // cheapest arrival. Where the map does not tell the driving side, the
  // router charges a turn across traffic as any other turn.
  ASSERT_FALSE(town.router.DrivingSideKnown());
  RouteProfile routed = profile;
  routed.CrossTrafficTurnTime = routed.TurnTime;
  const VeldspireTest::TurnOracle oracle(graph, routed, VeldspireTest::OracleRouterRowOf(10).model);
  std::mt19937 random(5);
  std::uniform_int_distribution<size_t> pick(0, graph.Nodes().size() - 1);
  std::uniform_int_distribution<size_t> pickPrivate(0, privateNodes.size() - 1);
  int reached = 0;
  for (int pair = 0; pair < 1000; pair++) {
    // Every fourth leg starts and every seventh ends inside a private area.
    const size_t a = pair % 4 == 0 ? privateNodes[pickPrivate(random)] : pick(random);
    const size_t b = pair % 7 == 0 ? privateNodes[pickPrivate(random)] : pick(random);
    const VeldspireTest::TurnOracleLeg expected = oracle.Leg(a, b);
    const uint64_t cost = town.Leg(graph.Nodes()[a], graph.Nodes()[b]);
    ASSERT_EQ(cost, a == b             ? 0
                    : expected.Found() ? expected.cost
                                       : KAstarUnreachable)
        << "pair " << pair << ": node " << a << " to " << b;
    if (cost == KAstarUnreachable) continue;
    reached++;
    // Without a tie the router's leg is the oracle's, arc for arc.
    if (!expected.tied && a != b) {
      const std::vector<const TArc*>& arcs = town.router.RouteArcs();
      ASSERT_EQ(arcs.size(), expected.pieces.size() + 1) << "pair " << pair;
      for (size_t i = 1; i < arcs.size(); i++)
        EXPECT_EQ(size_t(arcs[i] - graph.Arcs().data()), expected.pieces[i - 1] / 2) << "pair " << pair;
    }
  }
  EXPECT_GT(reached, 700);
}

// One router takes leg after leg under profiles that price the same
// junctions differently (turn times, shortest mode, vehicles that may
// ignore a restriction or may not use a road the car takes): each leg
// costs what the search under its own profile finds, whatever profile the
// legs before it had.
TEST(AstarRouterTest, LegsUnderChangingProfilesCostWhatTheirOwnProfilesSearchFinds) {
  VeldspireTest::GridTownOptions options;
  options.junctions = 40;
  options.seed = 9;
  options.latitude = 52;
  options.oneWay = 0.2;
  options.restrictions = 0.4;
  options.trafficLights = 0.3;
  AstarTown town(VeldspireTest::GridTown(options));
  ASSERT_FALSE(town.router.DrivingSideKnown());
  const CRouteInfo& graph = town.router.Graph();
  RouteProfile slowTurns(RouteProfileType::Car);
  slowTurns.TurnTime = 40;
  slowTurns.TrafficLightTime = 2;
  RouteProfile shortest(RouteProfileType::Car);
  shortest.Shortest = true;
  const RouteProfile profiles[] = {RouteProfile(RouteProfileType::Car), slowTurns, shortest,
                                   RouteProfile(RouteProfileType::Walk), RouteProfile(RouteProfileType::Cycle)};
  std::vector<std::unique_ptr<VeldspireTest::TurnOracle>> oracles;
  for (RouteProfile profile : profiles) {
    // Where the map does not tell the driving side, the router charges a
    // turn across traffic as any other turn.
    profile.CrossTrafficTurnTime = profile.TurnTime;
    oracles.push_back(
        std::make_unique<VeldspireTest::TurnOracle>(graph, profile, VeldspireTest::OracleRouterRowOf(10).model));
  }
  std::mt19937 random(13);
  std::uniform_int_distribution<size_t> pick(0, graph.Nodes().size() - 1);
  std::vector<int> reached(std::size(profiles));
  for (int pair = 0; pair < 500; pair++) {
    const size_t p = size_t(pair) % std::size(profiles);
    town.Use(profiles[p]);
    const size_t a = pick(random);
    const size_t b = pick(random);
    const VeldspireTest::TurnOracleLeg expected = oracles[p]->Leg(a, b);
    const uint64_t cost = town.Leg(graph.Nodes()[a], graph.Nodes()[b]);
    ASSERT_EQ(cost, a == b             ? 0
                    : expected.Found() ? expected.cost
                                       : KAstarUnreachable)
        << "pair " << pair << " under profile " << p << ": node " << a << " to " << b;
    reached[p] += cost != KAstarUnreachable;
  }
  for (size_t p = 0; p < std::size(profiles); p++) EXPECT_GT(reached[p], 70) << "profile " << p;
}

namespace {

constexpr int32_t KAx = 100000;
constexpr int32_t KAy = 100000;
// 100 metres.
constexpr int32_t KAl = 3200;

uint32_t AstarResidential(uint32_t bits = 0) { return VeldspireTest::RoadWord(9, bits); }

VeldspireTest::RoadMapSpec AstarRoads(std::vector<VeldspireTest::RoadSpec> roads) {
  VeldspireTest::RoadMapSpec spec;
  spec.roads = std::move(roads);
  return spec;
}

// The cost of the arc of the graph from the node at `from` to the node at
// `to`.
uint32_t AstarArcCost(CRouter& router, Point from, Point to) {
  for (const TArc& a : router.Graph().Arcs()) {
    for (const CNode* n : {a.StartNode, a.EndNode}) {
      if (n->Point != from || AstarOtherEnd(a, n)->Point != to) continue;
      return router.ProfileInternal().ArcCostForIndex(&a, AstarTypeFrom(router.Graph(), a, n), a.Length, true,
                                                      n == a.StartNode);
    }
  }
  throw Result(KErrorNotFound);
}

}  // namespace

TEST(AstarRouterTest, StartAndEndOnOneNodeTakeOneStepAndAppendNothing) {
  AstarTown town(AstarRoads({{"A", {{KAx, KAy}, {KAx + KAl, KAy}}, {}, AstarResidential()}}));
  uint64_t cost = 99;
  town.router.CalculateRoute(AstarPoint({KAx + KAl, KAy}), AstarPoint({KAx + KAl, KAy}), false, &cost, nullptr);
  EXPECT_EQ(cost, 0u);
  EXPECT_EQ(town.router.StepCount(), 1u);
  EXPECT_EQ(town.router.RouteCalculationCost(), 1u);
  EXPECT_EQ(town.router.RouteNodes().size(), 1u);
  Route route(RouteProfile(RouteProfileType::Car), nullptr);
  town.router.AppendRoute(route);
  EXPECT_TRUE(route.Segments.empty());
  Contour contour;
  town.router.AppendRouteGeometry(contour, nullptr, nullptr);
  EXPECT_EQ(contour.Points(), 0u);
}

TEST(AstarRouterTest, TurnsArePricedAndRestrictedOnlyWhereThreeOrMoreArcsMeet) {
  const Point a{KAx, KAy};
  const Point j{KAx + KAl, KAy};
  // Back sharply from the junction, nearly along A.
  const Point b{KAx, KAy + 300};
  const Point c{KAx + 2 * KAl, KAy};
  const std::string from = "_R=" + VeldspireTest::Restriction(1, 0);
  const std::string to = "_R=" + VeldspireTest::Restriction(1, 2);
  struct TCase {
    const char* name;
    bool third;
    bool shortest;
  };
  for (const TCase& t : {TCase{"bend", false, false}, TCase{"junction", true, false}, TCase{"shortest", true, true}}) {
    SCOPED_TRACE(t.name);
    std::vector<VeldspireTest::RoadSpec> roads{{"A", {a, j}, {from}, AstarResidential()},
                                               {"B", {j, b}, {to}, AstarResidential()}};
    if (t.third) roads.push_back({"C", {j, c}, {}, AstarResidential()});
    AstarTown town(AstarRoads(roads));
    RouteProfile profile(RouteProfileType::Car);
    profile.Shortest = t.shortest;
    town.Use(profile);
    uint64_t cost = 0;
    if (t.third) {
      // The prohibited turn is never taken, in shortest mode too.
      EXPECT_EQ(ErrorOf([&] { town.router.CalculateRoute(AstarPoint(a), AstarPoint(b), false, &cost, nullptr); }),
                KErrorRouteStartAndEndNotConnected);
      // A turn that is allowed costs its turn time, except in shortest mode.
      town.router.CalculateRoute(AstarPoint(a), AstarPoint(c), false, &cost, nullptr);
      const uint64_t arcs = uint64_t(AstarArcCost(town.router, a, j)) + AstarArcCost(town.router, j, c);
      if (t.shortest)
        EXPECT_EQ(cost, arcs);
      else
        EXPECT_GT(cost, arcs);
    } else {
      // Two arcs: no restriction, no turn cost, even turning back sharply.
      town.router.CalculateRoute(AstarPoint(a), AstarPoint(b), false, &cost, nullptr);
      EXPECT_EQ(cost, uint64_t(AstarArcCost(town.router, a, j)) + AstarArcCost(town.router, j, b));
      EXPECT_EQ(town.router.RouteNodes().size(), 3u);
    }
  }
}

TEST(AstarRouterTest, ALegGoesRoundABlockThroughAJunctionItHasPassedToKeepATurnRestriction) {
  // From the west into junction j, where turning left to the north is
  // prohibited; the way on goes east, round a block to the south and back
  // into j from the south, then straight on to the north.
  const Point a{KAx, KAy};
  const Point j{KAx + KAl, KAy};
  const Point c{KAx + 2 * KAl, KAy};
  const Point d{KAx + 2 * KAl, KAy - KAl};
  const Point e{KAx + KAl, KAy - KAl};
  const Point b{KAx + KAl, KAy + KAl};
  AstarTown town(AstarRoads({{"A", {a, j}, {"_R=" + VeldspireTest::Restriction(1, 0)}, AstarResidential()},
                             {"B", {j, b}, {"_R=" + VeldspireTest::Restriction(1, 2)}, AstarResidential()},
                             {"C", {j, c, d}, {}, AstarResidential()},
                             {"D", {d, e, j}, {}, AstarResidential()}}));
  for (const bool shortest : {false, true}) {
    SCOPED_TRACE(shortest ? "shortest" : "fastest");
    RouteProfile profile(RouteProfileType::Car);
    profile.Shortest = shortest;
    town.Use(profile);
    uint64_t cost = 0;
    town.router.CalculateRoute(AstarPoint(a), AstarPoint(b), false, &cost, nullptr);
    std::vector<Point> passed;
    for (const CNode* n : town.router.RouteNodes()) passed.push_back(n->Point);
    EXPECT_EQ(passed, (std::vector<Point>{a, j, d, j, b}));
    Route route(profile, nullptr);
    town.router.AppendRoute(route);
    // Six pieces of 100 m in map units.
    EXPECT_NEAR(route.Distance, 600, 5);
    Contour contour;
    town.router.AppendRouteGeometry(contour, nullptr, nullptr);
    ASSERT_GT(contour.Points(), 1u);
    EXPECT_EQ(contour.Point(contour.Points() - 1).ToPoint(), b);
  }
  // The other way the turn is allowed: straight to the west.
  town.router.CalculateRoute(AstarPoint(b), AstarPoint(a), false, nullptr, nullptr);
  EXPECT_EQ(town.router.RouteNodes().size(), 3u);
}

TEST(AstarRouterTest, PrivateRoadsAreUsedOnlyInTheNetworksOfTheEnds) {
  // A square of public roads whose diagonal shortcut is private, and a
  // private spur at one corner.
  const Point sw{KAx, KAy};
  const Point se{KAx + 4 * KAl, KAy};
  const Point nw{KAx, KAy + 4 * KAl};
  const Point ne{KAx + 4 * KAl, KAy + 4 * KAl};
  const Point spur{KAx - KAl, KAy - KAl};
  const uint32_t closed = AstarResidential(FeatureInfo::KNoMotorVehicles);
  AstarTown town(AstarRoads({{"S", {sw, se}, {}, AstarResidential()},
                             {"E", {se, ne}, {}, AstarResidential()},
                             {"W", {sw, nw}, {}, AstarResidential()},
                             {"N", {nw, ne}, {}, AstarResidential()},
                             {"Diagonal", {sw, ne}, {}, closed},
                             {"Spur", {spur, sw}, {}, closed}}));
  std::vector<Router::TArcAndDirection> arcs;
  Contour contour;
  // Public to public: round the square, never along the diagonal.
  town.router.CalculateRoute(AstarPoint(sw), AstarPoint(ne), false, nullptr, nullptr);
  EXPECT_EQ(town.router.RouteNodes().size(), 3u);
  // From the end of the private spur: out through the private network,
  // which includes the diagonal.
  town.router.CalculateRoute(AstarPoint(spur), AstarPoint(ne), false, nullptr, nullptr);
  ASSERT_EQ(town.router.RouteNodes().size(), 3u);
  EXPECT_EQ(town.router.RouteNodes()[1]->Point, sw);
  town.router.AppendRouteGeometry(contour, &arcs, nullptr);
  ASSERT_EQ(contour.Points(), 3u);
  EXPECT_EQ(contour.Point(2).ToPoint(), ne);
  ASSERT_EQ(arcs.size(), 2u);
}

TEST(AstarRouterTest, AJunctionThatNoOrdinaryRoadServesLiesInAPrivateNetwork) {
  // A public road to a junction, a private road on to a second junction
  // where a footway ends and a one-way road leaves back to the first
  // junction. The car cannot use the footway, and the one-way road only
  // leaves: arriving, only the private road reaches that junction, so a
  // leg ending there uses it; leaving, the one-way road serves it, so a leg
  // starting there takes that road and not the private one. (Any road not
  // restricted counted as an ordinary one: the junction was not
  // authorised and the leg to it was refused.)
  const Point start{KAx, KAy};
  const Point junction{KAx + KAl, KAy};
  const Point end{KAx + 2 * KAl, KAy};
  const Point side{KAx + KAl, KAy + KAl};
  const Point path{KAx + 3 * KAl, KAy};
  AstarTown town(AstarRoads({{"Public", {start, junction}, {}, AstarResidential()},
                             {"Back", {end, side, junction}, {}, AstarResidential(FeatureInfo::KOneWay)},
                             {"Private", {junction, end}, {}, AstarResidential(FeatureInfo::KNoMotorVehicles)},
                             {"Footway", {end, path}, {}, VeldspireTest::RoadWord(19)}}));
  town.router.CalculateRoute(AstarPoint(start), AstarPoint(end), false, nullptr, nullptr);
  ASSERT_EQ(town.router.RouteNodes().size(), 3u);
  EXPECT_EQ(town.router.RouteNodes()[1]->Point, junction);
  Contour contour;
  town.router.CalculateRoute(AstarPoint(end), AstarPoint(start), false, nullptr, nullptr);
  town.router.AppendRouteGeometry(contour, nullptr, nullptr);
  ASSERT_EQ(contour.Points(), 4u);
  EXPECT_EQ(contour.Point(1).ToPoint(), side);
  // The walker may use the footway: the junction is a public one for it.
  town.router.SetProfile(RouteProfile(RouteProfileType::Walk));
  town.router.SetProfileInternal();
  town.router.CalculateRoute(AstarPoint(start), AstarPoint(path), false, nullptr, nullptr);
  EXPECT_EQ(town.router.RouteNodes().size(), 4u);
}

TEST(AstarRouterTest, APrivateOneWayRoadStoredAgainstItsTrafficBelongsToTheRestrictedNetworkOfItsEnd) {
  // A public road to a junction, and from there a private road that may be
  // driven only against its points (oneway=-1) to the route's end. The
  // arc's own road type, along the points, is forbidden: judged by it alone
  // the private road was an ordinary one, the end was not authorised and
  // the route was refused.
  const Point start{KAx, KAy};
  const Point junction{KAx + KAl, KAy};
  const Point end{KAx + 2 * KAl, KAy};
  const Point side{KAx + KAl, KAy + KAl};
  const uint32_t privateBackward =
      AstarResidential(FeatureInfo::KNoMotorVehicles | FeatureInfo::KOneWay | FeatureInfo::KOneWayBackward);
  AstarTown town(AstarRoads({{"Public", {start, junction}, {}, AstarResidential()},
                             {"Side", {junction, side}, {}, AstarResidential()},
                             {"Private", {end, junction}, {}, privateBackward}}));
  town.router.CalculateRoute(AstarPoint(start), AstarPoint(end), false, nullptr, nullptr);
  ASSERT_EQ(town.router.RouteNodes().size(), 3u);
  EXPECT_EQ(town.router.RouteNodes()[2]->Point, end);
  // Between public ends the private road stays closed.
  const TArc* road = nullptr;
  for (const TArc& a : town.router.Graph().Arcs())
    if (a.StartNode->Point == end || a.EndNode->Point == end) road = &a;
  ASSERT_NE(road, nullptr);
  EXPECT_TRUE(town.router.Restricted(*road, nullptr));
  EXPECT_TRUE(town.router.Restricted(*road, road->StartNode));
  EXPECT_TRUE(town.router.Restricted(*road, road->EndNode));
}

TEST(AstarRouterTest, ALocationReferencePointChecksTheLegsLengthAndRoadClass) {
  struct TCase {
    int32_t metres;
    double distance;
    LRFunctionalRoadClass lowest;
    Result expected;
  };
  const TCase cases[] = {{1090, 1000, LRFunctionalRoadClass::FRC7, KErrorNone},
                         {1101, 1000, LRFunctionalRoadClass::FRC7, KErrorTrafficRouteNotMatched},
                         {1101, 0, LRFunctionalRoadClass::FRC7, KErrorNone},
                         // A residential street is of class 5.
                         {1000, 1000, LRFunctionalRoadClass::FRC4, KErrorTrafficRouteNotMatched}};
  for (const TCase& t : cases) {
    SCOPED_TRACE(t.metres);
    const Point end{KAx + 32 * t.metres, KAy};
    AstarTown town(AstarRoads({{"A", {{KAx, KAy}, {KAx + 16 * t.metres, KAy}, end}, {}, AstarResidential()}}));
    town.router.CalculateRoute(AstarPoint({KAx, KAy}), AstarPoint(end), false, nullptr, nullptr);
    LRPoint point;
    point.DistanceToNextPoint = t.distance;
    point.LowestFunctionalRoadClassToNextPoint = t.lowest;
    Contour contour;
    EXPECT_EQ(ErrorOf([&] { town.router.AppendRouteGeometry(contour, nullptr, &point); }), t.expected);
  }
}

TEST(AstarRouterTest, TheEndKeepsTheLowerOfTwoCostsFoundForIt) {
  // Two roads between the same two nodes: 500 m straight across and 700 m
  // round three sides of a rectangle. In shortest mode a metre costs 1, so
  // the two arcs reach the end at 500 and 700. The road given first is
  // attached first, so the end is reached at one cost and then the other.
  const Point start{KAx, KAy};
  const Point end{KAx + 16000, KAy};
  const VeldspireTest::RoadSpec straight{"Straight", {start, end}, {}, AstarResidential()};
  // 100 m north: a metre along the meridian takes a little more than 32
  // units here.
  const int32_t north = KAy + 3222;
  const VeldspireTest::RoadSpec round{
      "Round", {start, {KAx, north}, {KAx + 16000, north}, end}, {}, AstarResidential()};
  struct TCase {
    const char* name;
    std::vector<VeldspireTest::RoadSpec> roads;
    uint32_t firstLength;
  };
  const TCase cases[] = {{"500 then 700", {straight, round}, 500}, {"700 then 500", {round, straight}, 700}};
  for (const TCase& t : cases) {
    SCOPED_TRACE(t.name);
    AstarTown town(AstarRoads(t.roads));
    RouteProfile profile(RouteProfileType::Car);
    profile.Shortest = true;
    town.Use(profile);
    uint64_t cost = 0;
    town.router.CalculateRoute(AstarPoint(start), AstarPoint(end), false, &cost, nullptr);
    ASSERT_EQ(town.router.RouteNodes().size(), 2u);
    const CNode& first = *town.router.RouteNodes().front();
    ASSERT_EQ(first.Arcs.Size(), 2u);
    ASSERT_EQ(first.Arcs[0]->Length, t.firstLength);
    ASSERT_EQ(first.Arcs[1]->Length, 1200 - t.firstLength);
    EXPECT_EQ(cost, 500u);
    // The leg runs along the straight road.
    Contour contour;
    town.router.AppendRouteGeometry(contour, nullptr, nullptr);
    EXPECT_EQ(contour.Points(), 2u);
  }
}

TEST(AstarRouterTest, AHeadingConnectorGivesNoSegmentOfItsOwnOnLegsOfFourOrMoreNodes) {
  // Three roads in a row, meeting at j1 and j2; the start lies halfway
  // along the first. With a heading it is projected on the road (split
  // there) and joined to it by a one-metre connector from behind.
  const Point west{KAx, KAy};
  const Point start{KAx + KAl, KAy};
  const Point j1{KAx + 2 * KAl, KAy};
  const Point j2{KAx + 4 * KAl, KAy};
  const Point east{KAx + 6 * KAl, KAy};
  AstarTown town(AstarRoads({{"A", {west, j1}, {}, AstarResidential()},
                             {"B", {j1, j2}, {}, AstarResidential()},
                             {"C", {j2, east}, {}, AstarResidential()}}));
  const Point behind{start.x - 32, start.y};
  struct TCase {
    const char* name;
    Point heading;
    Point end;
    size_t nodes;
    // The route's segments and the point where the first one starts.
    size_t segments;
    Point firstPoint;
    // The arcs of the leg's geometry and its first point.
    size_t arcs;
    Point geometryStart;
  };
  const TCase cases[] = {
      // Connector, split node, j1: the connector is a segment of its own.
      {"three nodes with connector", {1, 0}, j1, 3, 2, behind, 2, behind},
      // From the fourth node on it is left out of the route.
      {"four nodes with connector", {1, 0}, j2, 4, 2, start, 3, behind},
      {"five nodes with connector", {1, 0}, east, 5, 3, start, 4, behind},
      // Without heading the start is the split node and every arc counts.
      {"four nodes without connector", {0, 0}, east, 4, 3, start, 3, start},
  };
  for (const TCase& t : cases) {
    SCOPED_TRACE(t.name);
    town.router.CalculateRoute(AstarPoint(start, t.heading), AstarPoint(t.end), false, nullptr, nullptr);
    ASSERT_EQ(town.router.RouteNodes().size(), t.nodes);
    Route route(RouteProfile(RouteProfileType::Car), nullptr);
    town.router.AppendRoute(route);
    ASSERT_EQ(route.Segments.size(), t.segments);
    EXPECT_EQ(route.Segments.front()->Path.Point(0).ToPoint(), t.firstPoint);
    EXPECT_EQ(route.Segments.back()->Path.Point(route.Segments.back()->Path.Points() - 1).ToPoint(), t.end);
    Contour contour;
    std::vector<Router::TArcAndDirection> arcs;
    town.router.AppendRouteGeometry(contour, &arcs, nullptr);
    EXPECT_EQ(arcs.size(), t.arcs);
    ASSERT_GT(contour.Points(), 0u);
    EXPECT_EQ(contour.Point(0).ToPoint(), t.geometryStart);
    EXPECT_EQ(contour.Point(contour.Points() - 1).ToPoint(), t.end);
  }
}

TEST(AstarRouterTest, TheMatrixFillsReachedPairsOnly) {
  const Point a{KAx, KAy};
  const Point b{KAx + KAl, KAy};
  const Point c{KAx + 3 * KAl, KAy};
  AstarTown town(AstarRoads({{"A", {a, b}, {}, AstarResidential()}, {"B", {b, c}, {}, AstarResidential()}}));
  const Point nowhere{KAx, KAy + 100 * KAl};
  const std::vector<uint32_t> m =
      town.router.TimeAndDistanceMatrix({a, nowhere, c}, {a, c, nowhere, c}, LocationMatchParam(), nullptr);
  ASSERT_EQ(m.size(), 24u);
  const uint32_t none = Router::KNoCost;
  // From a: to itself, to c twice, nowhere.
  EXPECT_EQ(m[0], 0u);
  EXPECT_EQ(m[1], 0u);
  EXPECT_NEAR(m[3], 300, 1);
  EXPECT_EQ(m[2], m[6]);
  EXPECT_EQ(m[3], m[7]);
  EXPECT_EQ(m[4], none);
  EXPECT_EQ(m[5], none);
  // The origin with no road near it leaves its row.
  for (size_t k = 8; k < 16; k++) EXPECT_EQ(m[k], none) << k;
  // From c back to a.
  EXPECT_EQ(m[16], m[2]);
  EXPECT_EQ(m[17], m[3]);
  EXPECT_EQ(m[18], 0u);
}

// A route's pieces are measured on the ground as a fresh router measures
// them, whichever legs the router travelled before: one way and back along
// winding roads, and from points inside a road, whose split halves are the
// leg's own.
TEST(AstarRouterTest, AFoundLegsGroundLengthsDoNotDependOnTheLegsBefore) {
  std::vector<Point> winding;
  for (int32_t k = 0; k <= 24; k++) winding.emplace_back(KAx + k * 400, KAy + (k % 2 ? 77 : -53) + k * k);
  const Point a = winding.front();
  const Point j = winding.back();
  const Point b{j.x + KAl, j.y - KAl};
  const Point c{j.x + 7, j.y + KAl};
  const Point inside{winding[7].x + 150, winding[7].y + 40};
  const auto roads = [&] {
    return AstarRoads({{"A", winding, {}, AstarResidential()},
                       {"B", {j, {j.x + 1900, j.y - 300}, {j.x + 2500, j.y - 2100}, b}, {}, AstarResidential()},
                       {"C", {j, {j.x - 900, j.y + 1700}, c}, {}, AstarResidential()}});
  };
  const auto measured = [](AstarTown& town, Point from, Point to) {
    town.router.ClearRoute();
    town.router.CalculateRoute(AstarPoint(from), AstarPoint(to), false, nullptr, nullptr);
    Route route(RouteProfile(RouteProfileType::Car), nullptr);
    town.router.AppendRoute(route);
    std::vector<double> metres;
    for (const auto& segment : route.Segments) metres.push_back(segment->Distance);
    metres.push_back(route.Distance);
    return metres;
  };
  const std::pair<Point, Point> legs[] = {{a, b}, {b, a}, {c, a}, {a, c}, {inside, b}, {b, inside}, {a, b}, {b, a}};
  AstarTown travelled(roads());
  for (const auto& [from, to] : legs) {
    AstarTown fresh(roads());
    const std::vector<double> expected = measured(fresh, from, to);
    ASSERT_GT(expected.size(), 1u);
    EXPECT_EQ(measured(travelled, from, to), expected) << from.x << "," << from.y << " to " << to.x << "," << to.y;
  }
}
