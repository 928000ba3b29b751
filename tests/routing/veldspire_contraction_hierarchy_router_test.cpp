// The contraction-hierarchy router: reading route tables 11, 14 and 16
// (profile records, tiles, references, arc words and costs), leg costs
// against a node-based Dijkstra oracle on flat and contracted random towns,
// route-point matching with virtual arcs and priced connectors, turn
// restrictions, shortcut expansion, route building, and damaged tables.
#include "routing/veldspire_contraction_hierarchy_router.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "base/veldspire_rect.h"
#include "base/veldspire_result.h"
#include "base/veldspire_stream.h"
#include "draw/veldspire_map.h"
#include "geometry/veldspire_clip.h"
#include "geometry/veldspire_outline.h"
#include "mapdata/veldspire_feature_info.h"
#include "mapdata/veldspire_map_data.h"
#include "mapdata/veldspire_map_object.h"
#include "routing/veldspire_astar_router.h"
#include "routing/veldspire_profile_internal.h"
#include "routing/veldspire_road_type.h"
#include "routing/veldspire_route.h"
#include "routing/veldspire_route_param.h"
#include "routing/veldspire_route_server.h"
#include "support/veldspire_ch_table_writer.h"
#include "support/veldspire_map_dataset_fixtures.h"
#include "support/veldspire_result_fixtures.h"
#include "support/veldspire_router_fixtures.h"

using namespace VeldspireCore;
using VeldspireCore::Router::CContractionHierarchyRouter;
using VeldspireCore::Router::CContractionHierarchyRouterForProfile;
using namespace VeldspireTest;

namespace {

constexpr int32_t KChOrigin = 100000;
// 100 metres.
constexpr int32_t KChSpacing = 3200;

RoutePointInternal ChPoint(Point p, Point heading = {}) {
  RoutePointInternal point;
  point.Point = p;
  point.HeadingVector = heading;
  return point;
}

RouteProfile ChCar() { return RouteProfile(RouteProfileType::Car); }

uint32_t ChWord(uint32_t type, uint32_t bits = 0) { return FeatureInfo(FeatureType(type)).RawValue() | bits; }

// A road arc along the points, measured in whole metres.
CHGraph::RoadArc ChRoad(uint32_t from, uint32_t to, std::vector<Point> points, uint32_t word,
                        const std::string& label = "road") {
  CHGraph::RoadArc arc;
  arc.from = from;
  arc.to = to;
  double length = 0;
  for (size_t k = 1; k < points.size(); k++)
    length += std::hypot(double(points[k].x - points[k - 1].x), double(points[k].y - points[k - 1].y));
  arc.points = std::move(points);
  arc.word = word;
  arc.length = uint32_t(std::lround(length / 32));
  arc.label = label;
  return arc;
}

// A straight line of `count` nodes along x, `spacing` apart, joined by
// two-way roads of type 3.
CHGraph ChLine(uint32_t count, int32_t spacing = KChSpacing) {
  CHGraph g;
  for (uint32_t k = 0; k < count; k++) g.nodes.push_back({Point(KChOrigin + int32_t(k) * spacing, KChOrigin), 1});
  for (uint32_t k = 0; k + 1 < count; k++)
    g.roads.push_back(
        ChRoad(k, k + 1, {g.nodes[k].position, g.nodes[k + 1].position}, ChWord(3), "r" + std::to_string(k)));
  return g;
}

}  // namespace

// The map and router over written tables, the map with the engine given
// or one of its own; the databases of further tiles are owned here.
class ChRouterFixture {
 public:
  ChRouterFixture(const std::vector<CHGraph>& graphs, CHTableOptions options,
                  std::shared_ptr<FrameworkEngine> engine = nullptr)
      : writer(graphs, options) {
    auto dbs = writer.TakeDataBases();
    for (auto& db : dbs) databases.push_back(db.get());
    map = RoadMap(std::move(dbs[0]), engine ? std::move(engine) : MakeFrameworkEngine());
    for (size_t k = 1; k < dbs.size(); k++) more.push_back(std::move(dbs[k]));
    router = std::make_unique<CContractionHierarchyRouter>(map, databases, options.kind);
  }
  // The leg's cost, or the code it fails with (as a cost above 32 bits).
  uint64_t Cost(const RoutePointInternal& a, const RoutePointInternal& b) {
    uint64_t cost = 0;
    const uint32_t code = ErrorOf([&] { router->CalculateRoute(a, b, false, &cost, nullptr); });
    return code ? (uint64_t(1) << 40) + code : cost;
  }
  std::unique_ptr<Route> RouteOf(const RoutePointInternal& a, const RoutePointInternal& b) {
    router->CalculateRoute(a, b, false, nullptr, nullptr);
    return router->CreateRoute();
  }

  CHTestMap writer;
  std::vector<CMapDataBase*> databases;
  std::shared_ptr<CMap> map;
  std::vector<std::unique_ptr<CMapDataBase>> more;
  std::unique_ptr<CContractionHierarchyRouter> router;
};

constexpr uint64_t KChFails = uint64_t(1) << 40;

TEST(ChTablesTest, ProfileRecordsTilesAndDatabases) {
  RouteProfile fast = ChCar();
  fast.Name = "fast";
  RouteProfile slow = ChCar();
  slow.Name = "slow";
  const CHGraph line = ChLine(3);
  struct Case {
    const char* name;
    int kind;
    uint32_t version;
    size_t profiles;
  };
  const Case cases[] = {{"plain, linked", 11, 2, 2},
                        {"stand-alone, version 3", 14, 3, 2},
                        {"tiled", 16, 2, 2},
                        {"version 1 ends the list", 11, 1, 1},
                        {"version 0 ends the list", 14, 0, 1}};
  for (const Case& c : cases) {
    for (int width : {4, 5}) {
      CHTableOptions options;
      options.kind = c.kind;
      options.version = c.version;
      options.positionWidth = width;
      options.profiles = {fast, slow};
      ChRouterFixture f({line, line}, options);
      ASSERT_EQ(f.router->BuiltInProfileCount(), c.profiles) << c.name;
      EXPECT_EQ(f.router->BuiltInProfile(0)->Name, "fast") << c.name;
      EXPECT_EQ(f.router->BuiltInProfile(c.profiles), nullptr) << c.name;
      EXPECT_EQ(f.router->Profile().Name, "fast") << c.name;
      EXPECT_EQ(f.router->RouterType(), RouterType::ContractionHierarchy);
      EXPECT_FALSE(f.router->CanSetProfile());
      EXPECT_FALSE(f.router->HandlesTrafficInfo());
      // The leg from the first node to the last runs both roads.
      const uint64_t expected = uint64_t(CHRoadArcCost(fast, line.roads[0])) + CHRoadArcCost(fast, line.roads[1]);
      EXPECT_EQ(f.Cost(ChPoint(line.nodes[0].position), ChPoint(line.nodes[2].position)), expected) << c.name;
      if (c.profiles == 2) {
        CContractionHierarchyRouterForProfile* first = &f.router->Current();
        f.router->SetBuiltInProfile(0);
        EXPECT_EQ(&f.router->Current(), first) << "the selected profile keeps its router";
        f.router->SetBuiltInProfile(1);
        EXPECT_EQ(f.router->Profile().Name, "slow");
        EXPECT_EQ(f.router->BuiltInProfileIndex(), 1u);
        EXPECT_EQ(f.Cost(ChPoint(line.nodes[0].position), ChPoint(line.nodes[2].position)), expected);
      }
      EXPECT_EQ(ErrorOf([&] { f.router->SetBuiltInProfile(5); }), KErrorNotFound) << c.name;
    }
  }
}

TEST(ChTablesTest, RecordAndDatabaseFailures) {
  const CHGraph line = ChLine(2);
  // A record whose header size is 9 ends the list before any profile.
  {
    MemoryOutputStream out;
    out.WriteUint32(0xEEEEEEEE);
    out.WriteUint32(9);
    out.WriteUint32(0);
    out.WriteUint8(0);
    auto db = CHRawDataBase(out.TakeBytes(), 4, 11, 4);
    std::vector<CMapDataBase*> dbs{db.get()};
    EXPECT_EQ(ErrorOf([&] { CContractionHierarchyRouter r(nullptr, dbs, 11); }), KErrorNotFound);
  }
  // Version 4 is unknown.
  {
    CHTableOptions options;
    options.version = 4;
    options.profiles = {ChCar()};
    CHTestMap writer({line}, options);
    auto dbs = writer.TakeDataBases();
    std::vector<CMapDataBase*> list{dbs[0].get()};
    EXPECT_EQ(ErrorOf([&] { CContractionHierarchyRouter r(nullptr, list, 11); }), KErrorUnknownDataFormat);
  }
  // No database; a database without the table kind.
  {
    std::vector<CMapDataBase*> none;
    EXPECT_EQ(ErrorOf([&] { CContractionHierarchyRouter r(nullptr, none, 11); }), KErrorInvalidArgument);
    CHTableOptions options;
    options.profiles = {ChCar()};
    CHTestMap writer({line}, options);
    auto dbs = writer.TakeDataBases();
    std::vector<CMapDataBase*> list{dbs[0].get()};
    EXPECT_EQ(ErrorOf([&] { CContractionHierarchyRouter r(nullptr, list, 14); }), KErrorUnimplemented);
  }
  // A kind-11 or kind-14 table on a second database is never read: even a
  // damaged one.
  for (int kind : {11, 14}) {
    CHTableOptions options;
    options.kind = kind;
    options.profiles = {ChCar()};
    CHTestMap writer({line}, options);
    auto dbs = writer.TakeDataBases();
    auto damaged = CHRawDataBase({0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF}, 4, kind, 4);
    std::vector<CMapDataBase*> list{dbs[0].get(), damaged.get()};
    CContractionHierarchyRouter router(nullptr, list, kind);
    EXPECT_EQ(router.Inputs().size(), 1u) << kind;
  }
}

TEST(ChTablesTest, TilesOfAnotherSetAreLeftOut) {
  // Two tiles: nodes 0, 1 in square 1, node 2 in square 2.
  CHGraph g = ChLine(3);
  g.nodes[2].tile = 2;
  CHTableOptions options;
  options.kind = 16;
  options.profiles = {ChCar()};
  const uint64_t both = uint64_t(CHRoadArcCost(ChCar(), g.roads[0])) + CHRoadArcCost(ChCar(), g.roads[1]);
  for (int width : {4, 5}) {
    options.positionWidth = width;
    {
      ChRouterFixture f({g}, options);
      ASSERT_EQ(f.router->Inputs().size(), 2u);
      EXPECT_EQ(f.Cost(ChPoint(g.nodes[0].position), ChPoint(g.nodes[2].position)), both);
      // The degree square of each reference sits above bit 32 or 40.
      const int64_t ref = f.writer.NodeReference(0, 2);
      EXPECT_EQ(uint64_t(ref) >> (width == 4 ? 32 : 40), 2u);
      int64_t position = 0;
      const auto* input = f.router->Current().InputAndFilePos(ref, position);
      ASSERT_NE(input, nullptr);
      EXPECT_EQ(input->DegreeSquare, 2);
      EXPECT_EQ(position, (ref & (width == 4 ? 0xFFFFFFFFll : 0xFFFFFFFFFFll)) + f.writer.Tiles()[1].recordStarts[0]);
      EXPECT_EQ(f.router->Current().InputAndFilePos(ref + (int64_t(7) << (width == 4 ? 32 : 40)), position), nullptr);
      EXPECT_EQ(position, 0);
    }
    // A second tile of another set is read but not used: its square
    // resolves to no input, so the far node cannot be reached.
    {
      CHTestMap one({g}, options);
      CHTableOptions other = options;
      other.tileSetId = 78;
      CHTestMap two({g}, other);
      auto first = one.TakeDataBases();
      auto second = two.TakeDataBases();
      std::vector<CMapDataBase*> list{first[0].get(), second[1].get()};
      auto map = RoadMap(std::move(first[0]));
      CContractionHierarchyRouter router(map, list, 16);
      EXPECT_EQ(router.Inputs().size(), 1u);
      uint64_t cost = 0;
      EXPECT_EQ(ErrorOf([&] {
                  router.CalculateRoute(ChPoint(g.nodes[0].position), ChPoint(g.nodes[1].position), false, &cost,
                                        nullptr);
                }),
                KErrorNone);
      EXPECT_EQ(cost, CHRoadArcCost(ChCar(), g.roads[0]));
      EXPECT_EQ(router.Current().Node(one.NodeReference(0, 2), true), nullptr);
      EXPECT_EQ(ErrorOf([&] { router.Current().Node(one.NodeReference(0, 2), false); }),
                KErrorRouteStartAndEndNotConnected);
    }
    // A first tile with tile-set id 0 uses the first database alone.
    {
      CHTableOptions zero = options;
      zero.tileSetId = 0;
      ChRouterFixture f({g}, zero);
      EXPECT_EQ(f.router->Inputs().size(), 1u);
    }
  }
}

TEST(ChTablesTest, ArcWordsAndCosts) {
  RouteProfile profile = ChCar();
  profile.GradientSpeed = {0, -20, -40, -60, 0, 30, 40, 50};
  const uint32_t gradient = 2u << FeatureInfo::KGradientShift;
  const uint32_t oneWayAgainst = ChWord(3, FeatureInfo::KOneWay | FeatureInfo::KOneWayBackward | gradient);
  CHGraph g = ChLine(2);
  g.roads[0].word = oneWayAgainst;
  // A loop at node 1 with the same word.
  g.roads.push_back(ChRoad(1, 1,
                           {g.nodes[1].position, Point(KChOrigin + KChSpacing, KChOrigin + 3200), g.nodes[1].position},
                           oneWayAgainst));
  const Router::TProfileInternal internal(profile, nullptr, nullptr);
  const auto costOf = [&](uint32_t word, uint32_t length) {
    FeatureInfo f;
    f.SetField(FeatureInfo::Field::RawValue, word);
    return internal.ArcCost(nullptr, Router::TExtendedRoadType(f), length, false, true);
  };
  FeatureInfo stored;
  stored.SetField(FeatureInfo::Field::RawValue, oneWayAgainst);
  const uint32_t against = stored.ArcRouteInfo(false).RawValue();
  ASSERT_NE(costOf(against, g.roads[0].length), costOf(oneWayAgainst, g.roads[0].length));
  for (uint16_t major : {7, 8}) {
    CHTableOptions options;
    options.kind = 14;
    options.majorVersion = major;
    options.profiles = {profile};
    ChRouterFixture f({g}, options);
    auto& r = f.router->Current();
    const auto arc = r.Arc(f.writer.ArcReference(0, 0), false);
    const auto loop = r.Arc(f.writer.ArcReference(0, 1), false);
    if (major == 7) {
      // Older data store arc flags, converted on reading.
      EXPECT_EQ(arc->RouteInfo, FeatureInfo::FromKArcFlags(oneWayAgainst).RawValue());
      continue;
    }
    EXPECT_EQ(arc->RouteInfo, oneWayAgainst);
    EXPECT_EQ(arc->Cost, costOf(against, g.roads[0].length)) << "costed as travelled against its geometry";
    EXPECT_EQ(loop->Cost, costOf(oneWayAgainst, g.roads[1].length)) << "equal nodes: as stored";
    EXPECT_EQ(arc->Length, g.roads[0].length);
    EXPECT_EQ(arc->Byte, 0x5A);
  }
}

TEST(ChTablesTest, SnapFlagFailsBeforeAnySearch) {
  CHTableOptions options;
  options.profiles = {ChCar()};
  ChRouterFixture f({ChLine(2)}, options);
  // Far from every road: a search would fail with 59.
  uint64_t cost = 0;
  EXPECT_EQ(ErrorOf([&] {
              f.router->CalculateRoute(ChPoint({0, 0}), ChPoint({0, 0}), true, &cost, nullptr);
            }),
            KErrorUnimplemented);
  EXPECT_EQ(ErrorOf([&] {
              f.router->CalculateRoute(ChPoint({0, 0}), ChPoint({0, 0}), false, &cost, nullptr);
            }),
            KErrorNoRoadsNearStartOfRoute);
  EXPECT_EQ(cost, 0u);
  Contour contour;
  EXPECT_EQ(ErrorOf([&] { f.router->AppendRouteGeometry(contour, nullptr, nullptr); }), KErrorUnimplemented);
}

TEST(ChRouterTest, CostsEqualTheOracleOnRandomTowns) {
  const RouteProfile car = ChCar();
  struct Case {
    int kind;
    int width;
    bool contracted;
  };
  const Case cases[] = {{11, 4, false}, {11, 5, true}, {14, 5, false}, {14, 4, true}, {16, 4, true}, {16, 5, false}};
  for (const Case& c : cases) {
    CHGraph g = CHRandomGrid(uint32_t(c.kind * 10 + c.width), 10, KChSpacing, Point(KChOrigin, KChOrigin));
    if (c.kind == 16)
      for (CHGraph::Node& n : g.nodes) n.tile = n.position.x < KChOrigin + 5 * KChSpacing ? 3 : 4;
    if (c.contracted) {
      const std::vector<uint32_t> flat = CHRoadArcCosts(car, g);
      CHContract(g, 5, flat);
      ASSERT_GT(g.shortcuts.size(), 20u);
      // Most nodes list only the arcs that climb from them.
      const auto all = CHAllArcLists(g);
      size_t fewer = 0;
      for (size_t n = 0; n < g.nodes.size(); n++) fewer += g.nodeArcs[n].size() < all[n].size();
      ASSERT_GT(fewer, g.nodes.size() / 2);
    }
    CHTableOptions options;
    options.kind = c.kind;
    options.positionWidth = c.width;
    options.profiles = {car};
    ChRouterFixture f({g}, options);
    const std::vector<uint32_t> roadCosts = CHRoadArcCosts(car, g);
    std::mt19937 random(uint32_t(c.kind + c.width));
    for (int pair = 0; pair < 2000; pair++) {
      const uint32_t a = random() % uint32_t(g.nodes.size());
      const uint32_t b = random() % uint32_t(g.nodes.size());
      const uint64_t expected = CHOracleCost(g, roadCosts, a, b);
      const uint64_t got = f.Cost(ChPoint(g.nodes[a].position), ChPoint(g.nodes[b].position));
      if (expected == Router::KNoCost)
        ASSERT_EQ(got, KChFails + KErrorRouteStartAndEndNotConnected) << c.kind << " " << a << "->" << b;
      else
        ASSERT_EQ(got, expected) << c.kind << " contracted " << c.contracted << " " << a << "->" << b;
    }
  }
}

// Towns left whole (every junction in the core), most of their roads
// one-way, so that many junctions cannot reach, or be reached from, some
// of the core's landmarks: the bounds the core's search takes from them
// must hold there too. More legs than the router searches before it
// makes its landmarks.
TEST(ChRouterTest, CoreLegsEqualTheOracleWhereOneWaysCutJunctionsOffLandmarks) {
  const RouteProfile car = ChCar();
  struct Case {
    int kind;
    uint32_t seed;
    uint32_t oneWayPercent;
  };
  const Case cases[] = {{11, 7, 50}, {14, 8, 70}, {16, 9, 60}};
  for (const Case& c : cases) {
    CHGraph g = CHRandomGrid(c.seed, 10, KChSpacing, Point(KChOrigin, KChOrigin));
    std::mt19937 random(c.seed);
    for (CHGraph::RoadArc& road : g.roads) {
      if (random() % 100 >= c.oneWayPercent) continue;
      road.word &= ~(FeatureInfo::KOneWay | FeatureInfo::KOneWayBackward);
      road.word |= FeatureInfo::KOneWay | (random() % 2 ? FeatureInfo::KOneWayBackward : 0);
    }
    if (c.kind == 16)
      for (CHGraph::Node& n : g.nodes) n.tile = n.position.x < KChOrigin + 5 * KChSpacing ? 3 : 4;
    CHTableOptions options;
    options.kind = c.kind;
    options.profiles = {car};
    ChRouterFixture f({g}, options);
    const std::vector<uint32_t> roadCosts = CHRoadArcCosts(car, g);
    size_t connected = 0;
    for (int pair = 0; pair < 1500; pair++) {
      const uint32_t a = random() % uint32_t(g.nodes.size());
      const uint32_t b = random() % uint32_t(g.nodes.size());
      const uint64_t expected = CHOracleCost(g, roadCosts, a, b);
      const uint64_t got = f.Cost(ChPoint(g.nodes[a].position), ChPoint(g.nodes[b].position));
      if (expected == Router::KNoCost) {
        ASSERT_EQ(got, KChFails + KErrorRouteStartAndEndNotConnected) << c.kind << " " << a << "->" << b;
      } else {
        connected++;
        ASSERT_EQ(got, expected) << c.kind << " pair " << pair << " " << a << "->" << b;
      }
    }
    // Enough legs that found a way for the bounds to matter.
    EXPECT_GT(connected, 300u) << c.kind;
  }
}

// The bounds the core's search takes from its landmarks for the last leg,
// at every junction of the leg's part, against the cheapest costs from the
// leg's start and to its end over the same roads: a bound above its cost
// would drop the cheapest way from a search pruned by it. Towns left whole
// and contracted to a large core, with one-way roads (junctions that
// cannot reach, or be reached from, some landmarks while other records of
// the leg's end can) and private roads (closed but where a leg begins or
// ends on one; the junctions settled inside them before the core's search
// are ways into the core too).
TEST(ChRouterTest, CoreLandmarkBoundsStayBelowTheCosts) {
  const RouteProfile car = ChCar();
  struct Case {
    const char* name;
    int kind;
    uint32_t seed;
    uint32_t oneWayPercent;
    uint32_t privatePercent;
    bool contracted;
  };
  const Case cases[] = {
      {"whole, one-way", 11, 7, 50, 0, false},
      {"whole, private", 11, 12, 20, 15, false},
      {"contracted, one-way", 14, 8, 60, 0, true},
      {"tiled, one-way and private", 16, 9, 40, 10, true},
  };
  for (const Case& c : cases) {
    CHGraph g = CHRandomGrid(c.seed, 9, KChSpacing, Point(KChOrigin, KChOrigin));
    std::mt19937 random(c.seed);
    for (CHGraph::RoadArc& road : g.roads) {
      if (random() % 100 < c.privatePercent) road.word |= FeatureInfo::KNoMotorVehicles;
      if (random() % 100 >= c.oneWayPercent) continue;
      road.word &= ~(FeatureInfo::KOneWay | FeatureInfo::KOneWayBackward);
      road.word |= FeatureInfo::KOneWay | (random() % 2 ? FeatureInfo::KOneWayBackward : 0);
    }
    if (c.kind == 16)
      for (CHGraph::Node& n : g.nodes) n.tile = n.position.x < KChOrigin + 4 * KChSpacing ? 3 : 4;
    const std::vector<uint32_t> roadCosts = CHRoadArcCosts(car, g);
    if (c.contracted) CHContract(g, c.seed, roadCosts, 3);
    // The costs over the public roads alone: a leg that may use the
    // private ones about its ends costs no more.
    const uint32_t n = uint32_t(g.nodes.size());
    std::vector<uint64_t> costs(size_t(n) * n);
    for (uint32_t a = 0; a < n; a++)
      for (uint32_t b = 0; b < n; b++) costs[size_t(a) * n + b] = CHOracleCost(g, roadCosts, a, b);
    CHTableOptions options;
    options.kind = c.kind;
    options.profiles = {car};
    ChRouterFixture f({g}, options);
    CContractionHierarchyRouterForProfile& router = f.router->Current();
    size_t checked = 0;
    for (int pair = 0; pair < 1500; pair++) {
      const uint32_t a = random() % n;
      const uint32_t b = random() % n;
      const int64_t leg = int64_t(f.Cost(ChPoint(g.nodes[a].position), ChPoint(g.nodes[b].position)));
      for (uint32_t v = 0; v < n; v++) {
        int64_t toEnd = 0;
        int64_t fromStart = 0;
        if (!router.LegCoreBounds(f.writer.NodeReference(0, v), toEnd, fromStart)) continue;
        // The searches hold back no record dearer than the best meeting
        // found before the core's search, so a bound need hold only below
        // the leg's cost.
        toEnd = std::min(toEnd, leg);
        fromStart = std::min(fromStart, leg);
        const uint64_t to = costs[size_t(v) * n + b];
        const uint64_t from = costs[size_t(a) * n + v];
        if (to != Router::KNoCost) {
          checked++;
          EXPECT_LE(toEnd, int64_t(to)) << c.name << " pair " << pair << " " << a << "->" << b << " at " << v;
        }
        if (from != Router::KNoCost) {
          checked++;
          EXPECT_LE(fromStart, int64_t(from)) << c.name << " pair " << pair << " " << a << "->" << b << " at " << v;
        }
      }
    }
    EXPECT_GT(checked, 1000u) << c.name;
  }
}

// The same for legs between points along roads, whose roads the leg's
// searches reach by their two halves: the costs from the start and to the
// end by a second router over the same tables (its legs equal A*'s within
// a metre a leg end, CostsEqualAStarOnTheSameRoadsWithoutTurnTimes).
TEST(ChRouterTest, CoreLandmarkBoundsStayBelowTheCostsFromPointsAlongRoads) {
  // With turn times and without them, as in the A* comparison.
  for (const bool turnTimes : {true, false}) {
    RouteProfile car = ChCar();
    if (!turnTimes) {
      car.TurnTime = 0;
      car.UTurnTime = 0;
      car.CrossTrafficTurnTime = 0;
      car.TrafficLightTime = 0;
    }
    CHGraph g = CHRandomGrid(31, 9, KChSpacing, Point(KChOrigin, KChOrigin));
    CHTableOptions options;
    options.kind = 11;
    options.profiles = {car};
    ChRouterFixture f({g}, options);
    ChRouterFixture exact({g}, options);
    CContractionHierarchyRouterForProfile& router = f.router->Current();
    std::mt19937 random(11);
    const auto along = [&](const CHGraph::RoadArc& r, size_t k) {
      return Point((r.points[k].x + r.points[k + 1].x) / 2, (r.points[k].y + r.points[k + 1].y) / 2);
    };
    size_t checked = 0;
    for (int pair = 0; pair < 300; pair++) {
      const Point a = along(g.roads[random() % g.roads.size()], 0);
      const Point b = along(g.roads[random() % g.roads.size()], 1);
      const int64_t leg = int64_t(f.Cost(ChPoint(a), ChPoint(b)));
      std::vector<std::pair<uint32_t, std::array<int64_t, 2>>> bounds;
      for (uint32_t v = 0; v < g.nodes.size(); v++) {
        int64_t toEnd = 0;
        int64_t fromStart = 0;
        if (router.LegCoreBounds(f.writer.NodeReference(0, v), toEnd, fromStart))
          bounds.push_back({v, {std::min(toEnd, leg), std::min(fromStart, leg)}});
      }
      for (const auto& [v, bound] : bounds) {
        const uint64_t to = exact.Cost(ChPoint(g.nodes[v].position), ChPoint(b));
        const uint64_t from = exact.Cost(ChPoint(a), ChPoint(g.nodes[v].position));
        if (to < KChFails) {
          checked++;
          EXPECT_LE(bound[0], int64_t(to) + 2) << turnTimes << " pair " << pair << " to the end from " << v;
        }
        if (from < KChFails) {
          checked++;
          EXPECT_LE(bound[1], int64_t(from) + 2) << turnTimes << " pair " << pair << " from the start to " << v;
        }
      }
    }
    EXPECT_GT(checked, 1000u) << turnTimes;
  }
}

namespace {

// One straight road of type 3 from (origin) `metres` long along x, with a
// node at each end, written as kind 14.
CHTableOptions ChOptions(int kind = 14) {
  CHTableOptions options;
  options.kind = kind;
  options.profiles = {ChCar()};
  return options;
}

Point ChAlong(double metres, double off = 0) {
  return Point(KChOrigin + int32_t(std::lround(metres * 32)), KChOrigin + int32_t(std::lround(off * 32)));
}

// The share of a cost by length, as the router rounds it.
uint64_t ChShare(uint32_t cost, double share) { return uint64_t(std::llround(double(cost) * share)); }

}  // namespace

TEST(ChMatchingTest, RoutePointsJoinTheGraph) {
  // Node 0 at 0 m, node 1 at 100 m, node 2 at 200 m.
  const CHGraph line = ChLine(3);
  const std::vector<uint32_t> c = CHRoadArcCosts(ChCar(), line);
  ChRouterFixture f({line}, ChOptions());
  const uint32_t uTurn = f.router->ProfileInternal().UTurnCost;
  ASSERT_GT(uTurn, 0u);
  const Point east(1024, 0);
  const Point west(-1024, 0);
  // The connector from a point 25 m off the road: its 25 m as on road type 3.
  CHGraph::RoadArc connector = ChRoad(0, 1, {ChAlong(30, 25), ChAlong(30)}, ChWord(3));
  const uint32_t connectorCost = CHRoadArcCost(ChCar(), connector);
  struct Case {
    const char* name;
    RoutePointInternal start;
    RoutePointInternal end;
    uint64_t cost;
  };
  const Case cases[] = {
      {"4 m from the from node starts there", ChPoint(ChAlong(4)), ChPoint(ChAlong(200)), uint64_t(c[0]) + c[1]},
      {"with a heading never at the node", ChPoint(ChAlong(4), east), ChPoint(ChAlong(200)),
       ChShare(c[0], 0.96) + c[1]},
      {"an end on the start's road splits a virtual arc", ChPoint(ChAlong(30)), ChPoint(ChAlong(70)),
       ChShare(ChShare(c[0], 0.7), 40.0 / 70)},
      {"the same the other way", ChPoint(ChAlong(70)), ChPoint(ChAlong(30)), ChShare(ChShare(c[0], 0.7), 40.0 / 70)},
      {"25 m off: a priced connector", ChPoint(ChAlong(30, 25)), ChPoint(ChAlong(200)),
       uint64_t(connectorCost) + ChShare(c[0], 0.7) + c[1]},
      {"3 m off: free zero-length connectors", ChPoint(ChAlong(30, 3)), ChPoint(ChAlong(200)),
       ChShare(c[0], 0.7) + c[1]},
      {"heading along the leg", ChPoint(ChAlong(30, 3), east), ChPoint(ChAlong(200)), ChShare(c[0], 0.7) + c[1]},
      {"heading against the leg costs a U-turn", ChPoint(ChAlong(30, 3), west), ChPoint(ChAlong(200)),
       uTurn + ChShare(c[0], 0.7) + c[1]},
      {"arriving against the heading costs a U-turn", ChPoint(ChAlong(0)), ChPoint(ChAlong(130), west),
       uint64_t(c[0]) + ChShare(c[1], 0.3) + uTurn},
      {"a middle start pays its part only, either way", ChPoint(ChAlong(130)), ChPoint(ChAlong(0)),
       ChShare(c[1], 0.3) + c[0]},
  };
  for (const Case& k : cases) {
    const uint64_t got = f.Cost(k.start, k.end);
    EXPECT_NEAR(double(got), double(k.cost), 2.0) << k.name;
  }
  // Start and end at the same node: cost 0 and no segments.
  EXPECT_EQ(f.Cost(ChPoint(ChAlong(101)), ChPoint(ChAlong(99))), 0u);
  f.router->CalculateRoute(ChPoint(ChAlong(101)), ChPoint(ChAlong(99)), false, nullptr, nullptr);
  EXPECT_TRUE(f.router->Current().RouteArcs().empty());
}

// A line of three nodes 3 m and then 100 m apart: a point on the middle
// node starts and ends there, not at the first node 3 m off (both lie
// within 5 m; the first node of the matched arc won, and the leg ran the
// 3 m more).
TEST(ChMatchingTest, APointOnANodeOfAShortArcStaysOnIt) {
  CHGraph line;
  for (const double metres : {0.0, 3.0, 103.0}) line.nodes.push_back({ChAlong(metres), 1});
  // The short arc listed last, so that of the two equally near arcs the
  // point is matched to it.
  for (const uint32_t k : {1u, 0u})
    line.roads.push_back(
        ChRoad(k, k + 1, {line.nodes[k].position, line.nodes[k + 1].position}, ChWord(3), "r" + std::to_string(k)));
  const std::vector<uint32_t> c = CHRoadArcCosts(ChCar(), line);
  ChRouterFixture f({line}, ChOptions());
  for (const bool out : {true, false}) {
    const RoutePointInternal middle = ChPoint(ChAlong(3));
    const RoutePointInternal far = ChPoint(ChAlong(103));
    EXPECT_EQ(out ? f.Cost(middle, far) : f.Cost(far, middle), uint64_t(c[0])) << out;
    const std::unique_ptr<Route> route = out ? f.RouteOf(middle, far) : f.RouteOf(far, middle);
    ASSERT_TRUE(route);
    EXPECT_NEAR(route->Distance, 100, 1.0) << out;
  }
}

TEST(ChMatchingTest, RatingsAndGeometryDirection) {
  // Two arcs with the same geometry from node 0 to node 1: the later one
  // (slower) wins at equal rating.
  CHGraph g = ChLine(2);
  g.roads.push_back(ChRoad(0, 1, g.roads[0].points, ChWord(9), "slow"));
  const std::vector<uint32_t> c = CHRoadArcCosts(ChCar(), g);
  ASSERT_GT(c[1], c[0]);
  {
    ChRouterFixture f({g}, ChOptions());
    // The start takes the later arc; the end then takes the first arc, not
    // a virtual part of the start's arc, which is only as good.
    const uint64_t expected =
        std::min(ChShare(c[1], 0.7) + ChShare(c[0], 0.3), ChShare(c[1], 0.3) + ChShare(c[0], 0.7));
    EXPECT_NEAR(double(f.Cost(ChPoint(ChAlong(30)), ChPoint(ChAlong(70)))), double(expected), 2.0);
    EXPECT_NEAR(double(f.Cost(ChPoint(ChAlong(30)), ChPoint(ChAlong(100)))), double(ChShare(c[1], 0.7)), 2.0);
  }
  // A road whose geometry runs from its to node to its from node: partial
  // arc A (the part before the split) leads to the to node.
  CHGraph reversed = ChLine(2);
  std::reverse(reversed.roads[0].points.begin(), reversed.roads[0].points.end());
  for (int kind : {11, 14, 16}) {
    ChRouterFixture f({reversed}, ChOptions(kind));
    const uint32_t cost = CHRoadArcCost(ChCar(), reversed.roads[0]);
    EXPECT_NEAR(double(f.Cost(ChPoint(ChAlong(70)), ChPoint(ChAlong(100)))), double(ChShare(cost, 0.3)), 2.0) << kind;
    EXPECT_NEAR(double(f.Cost(ChPoint(ChAlong(70)), ChPoint(ChAlong(0)))), double(ChShare(cost, 0.7)), 2.0) << kind;
  }
  // A layer object whose feature word is 0 names its arc in "_p".
  CHGraph attribute = ChLine(2);
  attribute.roads[0].referenceInAttribute = true;
  for (int kind : {11, 14, 16}) {
    ChRouterFixture f({attribute}, ChOptions(kind));
    EXPECT_NEAR(double(f.Cost(ChPoint(ChAlong(50)), ChPoint(ChAlong(100)))),
                double(ChShare(CHRoadArcCost(ChCar(), attribute.roads[0]), 0.5)), 2.0)
        << kind;
  }
  // No road near a point; a layer object of one point only.
  ChRouterFixture f({ChLine(2)}, ChOptions());
  EXPECT_EQ(f.Cost(ChPoint({0, 0}), ChPoint(ChAlong(50))), KChFails + KErrorNoRoadsNearStartOfRoute);
  EXPECT_EQ(f.Cost(ChPoint(ChAlong(50)), ChPoint({0, 0})), KChFails + KErrorNoRoadsNearEndOfRoute);
  CHGraph dot = ChLine(2);
  dot.roads[0].points = {dot.nodes[0].position};
  ChRouterFixture d({dot}, ChOptions());
  EXPECT_EQ(d.Cost(ChPoint(ChAlong(50)), ChPoint(ChAlong(100))), KChFails + KErrorNoRoadsNearStartOfRoute);
}

// A leg may start or end on a private road (closed to the car but for
// access): the road under the point is opened for the leg, travelled from
// or to the point at its cost with restricted use allowed, and so are the
// private roads joined to it; a private road apart stays closed, even
// where it is the shorter way, and so do the private roads at a node that
// a public road serves (in the hierarchy perhaps one to a lower node,
// which the node does not list).
TEST(ChMatchingTest, ALegStartsOrEndsInThePrivateRoadsAroundItsPoint) {
  // The line 0 (0 m), 1 (100 m), 2 (200 m); private roads from 1 north to
  // 3 and on to 4, a public road from 4 back down to 2. Apart: a private
  // road from 2 south to 5, and a public road from 5 round to 0.
  CHGraph g = ChLine(3);
  g.nodes.push_back({ChAlong(100, 100), 1});
  g.nodes.push_back({ChAlong(100, 200), 1});
  g.nodes.push_back({ChAlong(200, -100), 1});
  const uint32_t privateWord = ChWord(3, FeatureInfo::KNoMotorVehicles);
  g.roads.push_back(ChRoad(1, 3, {g.nodes[1].position, g.nodes[3].position}, privateWord, "p"));
  g.roads.push_back(ChRoad(3, 4, {g.nodes[3].position, g.nodes[4].position}, privateWord, "q"));
  g.roads.push_back(ChRoad(4, 2, {g.nodes[4].position, ChAlong(200, 200), g.nodes[2].position}, ChWord(3), "back"));
  g.roads.push_back(ChRoad(2, 5, {g.nodes[2].position, g.nodes[5].position}, privateWord, "apart"));
  g.roads.push_back(ChRoad(5, 0, {g.nodes[5].position, ChAlong(0, -100), g.nodes[0].position}, ChWord(3), "round"));
  const std::vector<uint32_t> c = CHRoadArcCosts(ChCar(), g);
  for (const size_t k : {2, 3, 5}) ASSERT_EQ(c[k], Router::KNoCost);
  const Router::TProfileInternal internal(ChCar(), nullptr, nullptr);
  FeatureInfo privateInfo;
  privateInfo.SetField(FeatureInfo::Field::RawValue, privateWord);
  // Every private road is 100 m long.
  const uint32_t p = internal.ArcCost(nullptr, Router::TExtendedRoadType(privateInfo), g.roads[2].length, true, true);
  ASSERT_NE(p, Router::KNoCost);
  // The private ways are the shorter ones.
  ASSERT_LT(uint64_t(p), uint64_t(c[4]) + c[1]);
  ASSERT_LT(uint64_t(c[1]) + p, uint64_t(c[0]) + c[6]);
  ASSERT_LT(2 * uint64_t(p), uint64_t(c[4]) + c[1]);
  struct Case {
    const char* name;
    Point start;
    Point end;
    uint64_t cost;
  };
  const Case cases[] = {
      {"from the private road's middle", ChAlong(100, 50), ChAlong(0), ChShare(p, 0.5) + c[0]},
      {"to the private road's middle", ChAlong(0), ChAlong(100, 50), uint64_t(c[0]) + ChShare(p, 0.5)},
      {"3 m beside it", ChAlong(103, 40), ChAlong(0), ChShare(p, 0.4) + c[0]},
      {"on through the private road joined to it", ChAlong(100, 150), ChAlong(0), ChShare(p, 0.5) + p + c[0]},
      {"along the private road", ChAlong(100, 30), ChAlong(100, 70), ChShare(ChShare(p, 0.7), 40.0 / 70)},
      {"not through the private road apart", ChAlong(100, 50), ChAlong(200, -100), ChShare(p, 0.5) + c[0] + c[6]},
      {"a node of private roads only", ChAlong(0), ChAlong(100, 100), uint64_t(c[0]) + p},
      {"from a node of private roads only", ChAlong(100, 100), ChAlong(0), p + uint64_t(c[0])},
      {"not from a node a public road leaves", ChAlong(100, 200), ChAlong(0), uint64_t(c[4]) + c[1] + c[0]},
      {"not to a node a public road reaches", ChAlong(0), ChAlong(100, 200), uint64_t(c[0]) + c[1] + c[4]},
  };
  for (const int kind : {11, 14, 16}) {
    for (const bool contracted : {false, true}) {
      CHGraph graph = g;
      if (contracted) {
        CHContract(graph, 3, c);
        // As the OSM tool lists them: a private road at both its ends.
        for (const uint32_t k : {2u, 3u, 5u})
          for (const uint32_t end : {graph.roads[k].from, graph.roads[k].to}) {
            std::vector<uint32_t>& list = graph.nodeArcs[end];
            if (std::find(list.begin(), list.end(), k) == list.end()) list.push_back(k);
          }
      }
      ChRouterFixture f({graph}, ChOptions(kind));
      for (const Case& k : cases) {
        const uint64_t got = f.Cost(ChPoint(k.start), ChPoint(k.end));
        EXPECT_NEAR(double(got), double(k.cost), 2.0) << kind << (contracted ? " contracted: " : ": ") << k.name;
      }
      // The router keeps the private roads it opened about a point: every
      // leg between the cases' points, twice over in two orders (with an
      // area opened about the other end first, and without), costs what it
      // costs a new router.
      std::vector<Point> points;
      for (const Case& k : cases)
        for (const Point& p : {k.start, k.end})
          if (std::find(points.begin(), points.end(), p) == points.end()) points.push_back(p);
      for (int round = 0; round < 2; round++)
        for (size_t i = 0; i < points.size() * points.size(); i++) {
          // The second round runs the legs the other way round, ends first.
          const size_t k = round == 0 ? i : points.size() * points.size() - 1 - i;
          const Point& a = points[round == 0 ? k / points.size() : k % points.size()];
          const Point& b = points[round == 0 ? k % points.size() : k / points.size()];
          if (a == b) continue;
          CContractionHierarchyRouter fresh(f.map, f.databases, kind);
          uint64_t expected = 0;
          const uint32_t code =
              ErrorOf([&] { fresh.CalculateRoute(ChPoint(a), ChPoint(b), false, &expected, nullptr); });
          EXPECT_EQ(f.Cost(ChPoint(a), ChPoint(b)), code ? KChFails + code : expected)
              << kind << (contracted ? " contracted, " : ", ") << "round " << round << ": " << a.x << " " << a.y
              << " to " << b.x << " " << b.y;
        }
    }
  }
}

// Whether an open road serves a node is asked of its leaving roads for a
// start and of its reaching ones for an end, and the router keeps each
// answer with the node. Node 3 is reached by a private road from 1 and
// left by a public one-way road to 2: a leg from it leaves by the public
// road, one to it opens the private road (no open road reaches it). The
// two legs, in either order and twice over, cost with one router what
// they cost a new one.
TEST(ChMatchingTest, AnOpenRoadIsKeptApartForLeavingAndReaching) {
  CHGraph g = ChLine(3);
  g.nodes.push_back({ChAlong(100, 100), 1});
  const uint32_t privateWord = ChWord(3, FeatureInfo::KNoMotorVehicles);
  g.roads.push_back(ChRoad(1, 3, {g.nodes[1].position, g.nodes[3].position}, privateWord, "private"));
  g.roads.push_back(ChRoad(3, 2, {g.nodes[3].position, g.nodes[2].position}, ChWord(3, FeatureInfo::KOneWay), "out"));
  ASSERT_EQ(CHRoadArcCosts(ChCar(), g)[2], Router::KNoCost);
  const Point node = g.nodes[3].position;
  const Point far = ChAlong(0);
  for (const int kind : {11, 14, 16})
    for (const bool endFirst : {false, true}) {
      SCOPED_TRACE("table " + std::to_string(kind) + (endFirst ? ", the leg to the node first" : ""));
      ChRouterFixture f({g}, ChOptions(kind));
      for (int round = 0; round < 2; round++)
        for (const bool toNode : {endFirst, !endFirst}) {
          const Point a = toNode ? far : node;
          const Point b = toNode ? node : far;
          CContractionHierarchyRouter fresh(f.map, f.databases, kind);
          uint64_t expected = 0;
          fresh.CalculateRoute(ChPoint(a), ChPoint(b), false, &expected, nullptr);
          EXPECT_EQ(f.Cost(ChPoint(a), ChPoint(b)), expected) << (toNode ? "to the node" : "from the node");
        }
    }
}

TEST(ChMatchingTest, AKeptPrivateAreaIsTheWholeArea) {
  // The road 0 (0 m) to 1 (100 m); private roads a, b, c from 1 north to 2,
  // 3 and 4 (100 m each), and a long public road from 4 round to 0. A leg
  // from a to c opens b and c about its start, so the walk about its end
  // finds nothing left to open; a later leg into c from outside must still
  // be given b and a, the way in, and not the long way round.
  CHGraph g = ChLine(2);
  for (const double north : {100.0, 200.0, 300.0}) g.nodes.push_back({ChAlong(100, north), 1});
  const uint32_t privateWord = ChWord(3, FeatureInfo::KNoMotorVehicles);
  g.roads.push_back(ChRoad(1, 2, {g.nodes[1].position, g.nodes[2].position}, privateWord, "a"));
  g.roads.push_back(ChRoad(2, 3, {g.nodes[2].position, g.nodes[3].position}, privateWord, "b"));
  g.roads.push_back(ChRoad(3, 4, {g.nodes[3].position, g.nodes[4].position}, privateWord, "c"));
  g.roads.push_back(ChRoad(4, 0, {g.nodes[4].position, ChAlong(-500, 300), ChAlong(-500, 0), g.nodes[0].position},
                           ChWord(3), "round"));
  const std::vector<uint32_t> c = CHRoadArcCosts(ChCar(), g);
  for (const size_t k : {1, 2, 3}) ASSERT_EQ(c[k], Router::KNoCost);
  const Router::TProfileInternal internal(ChCar(), nullptr, nullptr);
  FeatureInfo privateInfo;
  privateInfo.SetField(FeatureInfo::Field::RawValue, privateWord);
  const uint32_t p = internal.ArcCost(nullptr, Router::TExtendedRoadType(privateInfo), g.roads[1].length, true, true);
  ASSERT_NE(p, Router::KNoCost);
  // In through a and b is the cheaper way.
  const uint64_t through = uint64_t(c[0]) + 2 * uint64_t(p) + ChShare(p, 0.5);
  ASSERT_LT(through, uint64_t(c[4]) + ChShare(p, 0.5));
  for (const int kind : {11, 14, 16}) {
    for (const bool contracted : {false, true}) {
      CHGraph graph = g;
      if (contracted) {
        CHContract(graph, 3, c);
        for (const uint32_t k : {1u, 2u, 3u})
          for (const uint32_t end : {graph.roads[k].from, graph.roads[k].to}) {
            std::vector<uint32_t>& list = graph.nodeArcs[end];
            if (std::find(list.begin(), list.end(), k) == list.end()) list.push_back(k);
          }
      }
      ChRouterFixture f({graph}, ChOptions(kind));
      const std::string name = std::to_string(kind) + (contracted ? " contracted" : "");
      EXPECT_NEAR(double(f.Cost(ChPoint(ChAlong(100, 50)), ChPoint(ChAlong(100, 250)))),
                  double(ChShare(p, 0.5) + p + ChShare(p, 0.5)), 2.0)
          << name;
      // Twice: once with the area walked, once with it kept.
      for (int round = 0; round < 2; round++)
        EXPECT_NEAR(double(f.Cost(ChPoint(ChAlong(0)), ChPoint(ChAlong(100, 250)))), double(through), 2.0)
            << name << ", round " << round;
    }
  }
}

TEST(ChRouterTest, TurnRestrictions) {
  // 0 -> 1 -> 2 straight on, or round by 3 (a longer way).
  CHGraph g = ChLine(3);
  g.nodes.push_back({ChAlong(100, 100), 1});
  g.roads.push_back(ChRoad(0, 3, {g.nodes[0].position, g.nodes[3].position}, ChWord(3)));
  g.roads.push_back(ChRoad(3, 2, {g.nodes[3].position, g.nodes[2].position}, ChWord(3)));
  g.roads[0].restrictionList = 1;
  g.roads[1].restrictionList = 2;
  const std::vector<uint32_t> c = CHRoadArcCosts(ChCar(), g);
  const uint64_t direct = uint64_t(c[0]) + c[1];
  const uint64_t around = uint64_t(c[2]) + c[3];
  struct Case {
    const char* name;
    uint32_t fromEntry;
    uint32_t intoEntry;
    bool forbidden;
    // The turn from the second road into the first, judged by the same
    // lists the other way round.
    bool reverseForbidden;
  };
  const Case cases[] = {
      {"from role 1 into role 1", (5u << 3) | 1, (5u << 3) | 1, true, true},
      {"from role 0 into role 3", (5u << 3) | 0, (5u << 3) | 3, true, false},
      {"other restriction", (5u << 3) | 1, (6u << 3) | 1, false, false},
      {"flag bit on the arc turned from", (5u << 3) | 4 | 1, (5u << 3) | 1, false, true},
      {"role 2 on the arc turned from", (5u << 3) | 2, (5u << 3) | 1, false, true},
      {"role 0 on the arc turned into", (5u << 3) | 1, (5u << 3) | 0, false, true},
  };
  for (const Case& k : cases) {
    CHGraph t = g;
    t.restrictionLists = {{k.fromEntry}, {k.intoEntry}};
    for (int kind : {11, 16}) {
      ChRouterFixture f({t}, ChOptions(kind));
      EXPECT_EQ(f.Cost(ChPoint(ChAlong(0)), ChPoint(ChAlong(200))), k.forbidden ? around : direct)
          << k.name << " " << kind;
      EXPECT_EQ(f.Cost(ChPoint(ChAlong(200)), ChPoint(ChAlong(0))), k.reverseForbidden ? around : direct) << k.name;
      // Searches that meet at the junction do not meet across the turn.
      EXPECT_EQ(
          f.Cost(ChPoint(ChAlong(50)), ChPoint(ChAlong(150))),
          k.forbidden ? ChShare(c[0], 0.5) + around + ChShare(c[1], 0.5) : ChShare(c[0], 0.5) + ChShare(c[1], 0.5))
          << k.name;
    }
  }
  // A restriction-list number beyond the lists is corrupt.
  CHGraph bad = g;
  bad.restrictionLists = {{9}};
  ChRouterFixture f({bad}, ChOptions());
  EXPECT_EQ(f.Cost(ChPoint(ChAlong(0)), ChPoint(ChAlong(200))), KChFails + KErrorCorrupt);
}

// Where a restriction bars the turn from 0 -> 1 into 1 -> 2, the leg from 0
// to 2 takes the way that keeps it, as a search over the road arcs with
// the same restrictions and no turn back onto the arc a leg arrives by
// finds it:
// - a dead end 20 m long at the junction: the two searches, kept apart at
//   the junction, met at the dead end, each having arrived there by the same
//   road, and the leg turned back onto the road it came by (240 m instead
//   of the 632 m round by node 4);
// - a hierarchy in which node 3 lies below the others, so that a shortcut
//   from 0 over 3 reaches the junction and no search goes down to 3 from
//   it: arrived at first by the restricted road, the junction was settled
//   by that arrival alone and the leg was not found at all. Each arrival by
//   a road with a restriction list is searched on its own.
TEST(ChRouterTest, TurnRestrictionsKeepTheWayRoundWithoutTurningBack) {
  const uint32_t restricted = (5u << 3) | 1;
  struct Case {
    const char* name;
    CHGraph graph;
    // The road arcs of the leg and the nodes it passes.
    std::vector<uint32_t> roads;
    std::vector<uint32_t> nodes;
  };
  std::vector<Case> cases;
  {
    CHGraph g = ChLine(3);
    g.nodes.push_back({ChAlong(100, 20), 1});
    g.nodes.push_back({ChAlong(100, -300), 1});
    g.roads.push_back(ChRoad(1, 3, {g.nodes[1].position, g.nodes[3].position}, ChWord(3), "dead end"));
    g.roads.push_back(ChRoad(0, 4, {g.nodes[0].position, g.nodes[4].position}, ChWord(3), "round 1"));
    g.roads.push_back(ChRoad(4, 2, {g.nodes[4].position, g.nodes[2].position}, ChWord(3), "round 2"));
    cases.push_back({"dead end at the junction", g, {3, 4}, {0, 4, 2}});
  }
  {
    CHGraph g = ChLine(3);
    g.nodes.push_back({ChAlong(50, 60), 1});
    g.roads.push_back(ChRoad(0, 3, {g.nodes[0].position, g.nodes[3].position}, ChWord(3), "below 1"));
    g.roads.push_back(ChRoad(3, 1, {g.nodes[3].position, g.nodes[1].position}, ChWord(3), "below 2"));
    const std::vector<uint32_t> c = CHRoadArcCosts(ChCar(), g);
    CHGraph::Shortcut over;
    over.from = 0;
    over.to = 1;
    over.firstPart = 2;
    over.secondPart = 3;
    over.cost = c[2] + c[3];
    over.length = g.roads[2].length + g.roads[3].length;
    over.word = ChWord(3);
    g.shortcuts.push_back(over);
    // Node 1 lies above every other node.
    g.nodeArcs = {{0, 4}, {}, {1}, {2, 3}};
    cases.push_back({"a shortcut below the junction", g, {2, 3, 1}, {0, 3, 1, 2}});
  }
  for (Case& k : cases) {
    k.graph.roads[0].restrictionList = 1;
    k.graph.roads[1].restrictionList = 2;
    k.graph.restrictionLists = {{restricted}, {restricted}};
    const std::vector<uint32_t> c = CHRoadArcCosts(ChCar(), k.graph);
    uint64_t expected = 0;
    for (const uint32_t r : k.roads) expected += c[r];
    for (int kind : {11, 14, 16}) {
      SCOPED_TRACE(std::string(k.name) + ", table " + std::to_string(kind));
      ChRouterFixture f({k.graph}, ChOptions(kind));
      EXPECT_EQ(f.Cost(ChPoint(ChAlong(0)), ChPoint(ChAlong(200))), expected);
      const std::unique_ptr<Route> route = f.RouteOf(ChPoint(ChAlong(0)), ChPoint(ChAlong(200)));
      ASSERT_TRUE(route);
      std::vector<Point> path;
      for (const Point& p : route->Path.PointVector()) path.push_back(p);
      std::vector<Point> passed;
      for (const uint32_t n : k.nodes) passed.push_back(k.graph.nodes[n].position);
      EXPECT_EQ(path, passed);
    }
  }
}

// Ways down from a higher node: a search climbs, and no search goes down
// from a node to one below it, so a record that a way down would reach
// more cheaply is still searched on from. A search that left such a record
// unsearched (as a pruning of the searches might) would have to keep
// these legs. The hierarchy climbs P, S, A, V, W, T, U (each node lists its
// arcs to higher ones): a leg from P to U, or back, climbs from S through A
// to V and on towards T; W lies above V, reached from S, and its road to V
// is listed at V alone.
// - W as far from V as A is: the way down ties with V's record, which
//   must be searched on from (no other way leads on to T);
// - W nearer: the way down is cheaper, and a shortcut from W over V to T
//   carries the route;
// - W nearer, but a restriction forbids the turn from W's road to V into
//   V's road to T (and back): the way down leads nowhere the record goes;
// - W nearer, the road to T leaves from W, and a restriction forbids the
//   turn from S's road to W into it: W's record, an arrival by that
//   road, may not turn to T, and V's record must climb back to W,
//   arriving there free to turn.
TEST(ChRouterTest, RecordsAWayDownReachesMoreCheaplyAreSearchedOn) {
  const uint32_t restricted = (5u << 3) | 1;
  enum : uint32_t { P, S, A, V, W, T, U };
  struct Case {
    const char* name;
    double wAcross;
    // The node the road to T leaves from.
    uint32_t toT;
    bool shortcut;
    // Roads given one restriction list between them.
    std::vector<uint32_t> restrictedRoads;
    std::vector<uint32_t> nodes;
  };
  const Case cases[] = {
      {"a way down of the same cost", -50, V, false, {}, {P, S, A, V, T, U}},
      {"a cheaper way down", -20, V, true, {}, {P, S, W, V, T, U}},
      {"a cheaper way down whose turn on is forbidden", -20, V, false, {3, 4}, {P, S, A, V, T, U}},
      {"a cheaper way down from a restricted arrival", -20, W, false, {2, 4}, {P, S, A, V, W, T, U}},
  };
  for (const Case& k : cases) {
    CHGraph g;
    for (const Point p : {ChAlong(-100), ChAlong(0), ChAlong(100, 50), ChAlong(200), ChAlong(100, k.wAcross),
                          ChAlong(300), ChAlong(400)})
      g.nodes.push_back({p, 1});
    const auto road = [&g](uint32_t from, uint32_t to) {
      g.roads.push_back(ChRoad(from, to, {g.nodes[from].position, g.nodes[to].position}, ChWord(3)));
    };
    road(S, A);      // 0
    road(A, V);      // 1
    road(S, W);      // 2
    road(W, V);      // 3
    road(k.toT, T);  // 4
    road(P, S);      // 5
    road(T, U);      // 6
    const std::vector<uint32_t> c = CHRoadArcCosts(ChCar(), g);
    g.nodeArcs = {{5}, {0, 2}, {1}, {3}, {}, {}, {6}};
    g.nodeArcs[k.toT].push_back(4);
    if (k.shortcut) {
      CHGraph::Shortcut over;
      over.from = W;
      over.to = T;
      over.firstPart = 3;
      over.secondPart = 4;
      over.cost = c[3] + c[4];
      over.length = g.roads[3].length + g.roads[4].length;
      over.word = ChWord(3);
      g.shortcuts.push_back(over);
      g.nodeArcs[W] = {7};
    }
    for (const uint32_t r : k.restrictedRoads) g.roads[r].restrictionList = 1;
    if (!k.restrictedRoads.empty()) g.restrictionLists = {{restricted}};
    uint64_t expected = 0;
    std::vector<Point> passed;
    for (size_t n = 0; n < k.nodes.size(); n++) {
      passed.push_back(g.nodes[k.nodes[n]].position);
      if (n == 0) continue;
      for (size_t r = 0; r < g.roads.size(); r++) {
        const CHGraph::RoadArc& a = g.roads[r];
        if ((a.from == k.nodes[n - 1] && a.to == k.nodes[n]) || (a.to == k.nodes[n - 1] && a.from == k.nodes[n]))
          expected += c[r];
      }
    }
    // The tie is exact; the nearer W's way down is cheaper.
    if (k.wAcross == -50)
      ASSERT_EQ(c[2] + c[3], c[0] + c[1]);
    else
      ASSERT_LT(c[2] + c[3], c[0] + c[1]);
    for (const int kind : {11, 14, 16})
      for (const bool forward : {true, false}) {
        SCOPED_TRACE(std::string(k.name) + ", table " + std::to_string(kind) + (forward ? ", P to U" : ", U to P"));
        ChRouterFixture f({g}, ChOptions(kind));
        const Point from = forward ? g.nodes[P].position : g.nodes[U].position;
        const Point to = forward ? g.nodes[U].position : g.nodes[P].position;
        EXPECT_EQ(f.Cost(ChPoint(from), ChPoint(to)), expected);
        const std::unique_ptr<Route> route = f.RouteOf(ChPoint(from), ChPoint(to));
        ASSERT_TRUE(route);
        std::vector<Point> path;
        for (const Point& p : route->Path.PointVector()) path.push_back(p);
        std::vector<Point> wanted = passed;
        if (!forward) std::reverse(wanted.begin(), wanted.end());
        EXPECT_EQ(path, wanted);
      }
  }
}

// A junction S below the core climbs to two core junctions: T, 100 m away,
// and U, 10 m away, from which a way through the core reaches T for more
// than the climb to T but less than twice it. A leg between S and T: one
// search begins at T (in the core) and settles it at once, the other
// reaches T from S at the leg's cost but, searching the core, first meets
// the other search by the dearer way through U; a search that tested the
// core records only as it settled them stopped there, its least costs
// together past that dearer meeting, without settling T.
TEST(ChRouterTest, ACoreJunctionReachedFromBelowMeetsTheSearchThatBeganThere) {
  enum : uint32_t { S, T, U, X, Y1 };
  CHGraph g;
  for (const Point p : {ChAlong(100), ChAlong(0), ChAlong(100, 10), ChAlong(60, 60)}) g.nodes.push_back({p, 1});
  // Core junctions beyond T, so that the search from T goes on by steps.
  constexpr uint32_t KBeyond = 6;
  for (uint32_t k = 1; k <= KBeyond; k++) g.nodes.push_back({ChAlong(-20.0 * k), 1});
  const auto road = [&g](uint32_t from, uint32_t to) {
    g.roads.push_back(ChRoad(from, to, {g.nodes[from].position, g.nodes[to].position}, ChWord(3)));
    return uint32_t(g.roads.size() - 1);
  };
  g.nodeArcs.assign(g.nodes.size(), {});
  // S lists the two arcs that climb from it; core junctions list their arcs
  // at both ends.
  for (const uint32_t to : {T, U}) g.nodeArcs[S].push_back(road(S, to));
  const auto core = [&](uint32_t a, uint32_t b) {
    const uint32_t r = road(a, b);
    g.nodeArcs[a].push_back(r);
    g.nodeArcs[b].push_back(r);
  };
  core(U, X);
  core(X, T);
  core(T, Y1);
  for (uint32_t k = 1; k < KBeyond; k++) core(Y1 + k - 1, Y1 + k);
  const std::vector<uint32_t> c = CHRoadArcCosts(ChCar(), g);
  // The climb to T; the dearer way through U costs less than twice it.
  const uint64_t direct = c[0];
  const uint64_t throughU = uint64_t(c[1]) + c[2] + c[3];
  ASSERT_GT(throughU, direct);
  ASSERT_LT(throughU, 2 * direct);
  ASSERT_EQ(CHOracleCost(g, c, S, T), direct);
  ASSERT_EQ(CHOracleCost(g, c, T, S), direct);
  for (const int kind : {11, 14, 16})
    for (const bool fromS : {true, false}) {
      SCOPED_TRACE("table " + std::to_string(kind) + (fromS ? ", S to T" : ", T to S"));
      ChRouterFixture f({g}, ChOptions(kind));
      const Point from = g.nodes[fromS ? S : T].position;
      const Point to = g.nodes[fromS ? T : S].position;
      EXPECT_EQ(f.Cost(ChPoint(from), ChPoint(to)), direct);
      const std::unique_ptr<Route> route = f.RouteOf(ChPoint(from), ChPoint(to));
      ASSERT_TRUE(route);
      std::vector<Point> path;
      for (const Point& p : route->Path.PointVector()) path.push_back(p);
      EXPECT_EQ(path, (std::vector<Point>{from, to}));
    }
}

// A leg's end E lies on a road N to F that runs 4 km round, 50 m from N;
// a way of some 1.2 km through G joins N to F, and the leg's start S lies
// on a road from A, 500 m beyond F, 200 m from A (the other end of S's
// road, B, leads nowhere else). The cheapest leg runs S, A, F, G, N, E.
// The search from E settles F by E's own road at some 3.95 km before the
// core's search, and the core's search from N reaches F through G for
// less: a search that would not take F again there ran out of ways at G
// and kept the meeting at F by E's own road.
TEST(ChRouterTest, ARoadEndSettledFromTheLegsEndIsReachedAgainThroughTheCore) {
  enum : uint32_t { N, F, G, A, B };
  CHGraph g;
  for (const Point p : {ChAlong(0), ChAlong(1000), ChAlong(500, 300), ChAlong(1500), ChAlong(2500)})
    g.nodes.push_back({p, 1});
  g.roads.push_back(ChRoad(N, F, {ChAlong(0), ChAlong(0, -1500), ChAlong(1000, -1500), ChAlong(1000)}, ChWord(3)));
  for (const auto& [from, to] : {std::pair{N, G}, std::pair{G, F}, std::pair{F, A}, std::pair{A, B}})
    g.roads.push_back(ChRoad(from, to, {g.nodes[from].position, g.nodes[to].position}, ChWord(3)));
  enum : uint32_t { KRound, KNG, KGF, KFA, KAB };
  const std::vector<uint32_t> c = CHRoadArcCosts(ChCar(), g);
  const Point s = ChAlong(1700);
  const Point e = ChAlong(0, -50);
  const uint64_t cheapest = ChShare(c[KAB], 0.2) + c[KFA] + c[KGF] + c[KNG] + ChShare(c[KRound], 50.0 / 4000);
  ASSERT_LT(cheapest, ChShare(c[KAB], 0.2) + c[KFA] + ChShare(c[KRound], 3950.0 / 4000));
  for (const int kind : {11, 14, 16})
    for (const bool fromS : {true, false}) {
      SCOPED_TRACE("table " + std::to_string(kind) + (fromS ? ", S to E" : ", E to S"));
      ChRouterFixture f({g}, ChOptions(kind));
      EXPECT_NEAR(double(f.Cost(ChPoint(fromS ? s : e), ChPoint(fromS ? e : s))), double(cheapest), 2);
    }
}

namespace {

// Nodes in a zigzag, 100 m apart along x and 50 m across, joined in order.
CHGraph ChZigzag(uint32_t count) {
  CHGraph g;
  for (uint32_t k = 0; k < count; k++) g.nodes.push_back({ChAlong(100.0 * k, (k % 2) * 50.0), 1});
  for (uint32_t k = 0; k + 1 < count; k++)
    g.roads.push_back(
        ChRoad(k, k + 1, {g.nodes[k].position, g.nodes[k + 1].position}, ChWord(3), "z" + std::to_string(k)));
  return g;
}

// Shortcuts nested from node 0: shortcut k joins node 0 to node k + 2 over
// shortcut k - 1 (or road 0) and road k + 1.
void ChNestShortcuts(CHGraph& g, const std::vector<uint32_t>& costs) {
  uint32_t cost = costs[0];
  uint32_t length = g.roads[0].length;
  for (uint32_t k = 0; k + 1 < g.roads.size(); k++) {
    CHGraph::Shortcut s;
    s.from = 0;
    s.to = k + 2;
    s.firstPart = k == 0 ? 0 : uint32_t(g.roads.size()) + k - 1;
    s.secondPart = k + 1;
    cost += costs[k + 1];
    length += g.roads[k + 1].length;
    s.cost = cost;
    s.length = length;
    s.word = ChWord(3);
    g.shortcuts.push_back(s);
  }
}

size_t ChSkipVarint(const std::vector<uint8_t>& bytes, size_t at) {
  while (bytes[at] & 0x80) at++;
  return at + 1;
}

}  // namespace

TEST(ChRouteTest, ShortcutsExpandIntoRoadsInTravelOrder) {
  for (int kind : {11, 14, 16}) {
    CHGraph g = ChZigzag(8);
    const std::vector<uint32_t> costs = CHRoadArcCosts(ChCar(), g);
    ChNestShortcuts(g, costs);
    // Node 0 lists only the top shortcut, so the route must expand it.
    g.nodeArcs = CHAllArcLists(g);
    g.nodeArcs[0] = {g.ArcCount() - 1};
    ChRouterFixture f({g}, ChOptions(kind));
    // Each way twice: the second leg takes the expansion kept from the
    // first, entered at the same end of the shortcut.
    for (const bool forward : {true, false, true, false}) {
      const Point a = forward ? g.nodes.front().position : g.nodes.back().position;
      const Point b = forward ? g.nodes.back().position : g.nodes.front().position;
      uint64_t cost = 0;
      RouteCreationData statistics;
      f.router->CalculateRoute(ChPoint(a), ChPoint(b), false, &cost, &statistics);
      EXPECT_EQ(cost, g.shortcuts.back().cost) << kind;
      EXPECT_GT(statistics.ArcRequests, 0u);
      EXPECT_LE(statistics.ArcsLoaded, statistics.ArcRequests);
      EXPECT_LE(statistics.NodesLoaded, statistics.NodeRequests);
      std::unique_ptr<Route> route = f.router->CreateRoute();
      std::vector<Point> expected;
      for (const CHGraph::Node& n : g.nodes) expected.push_back(n.position);
      if (!forward) std::reverse(expected.begin(), expected.end());
      std::vector<Point> path;
      for (const Point& p : route->Path.PointVector()) path.push_back(p);
      EXPECT_EQ(path, expected) << kind << (forward ? " forward" : " backward");
      // The roads as measured on the ground in full (their table lengths
      // are whole metres).
      double metres = 0;
      double ground = 0;
      for (const CHGraph::RoadArc& r : g.roads) metres += r.length;
      for (size_t k = 1; k < path.size(); k++)
        ground += Router::ArcDistance(*f.map->Db(), path.data() + k - 1, path.data() + k + 1);
      EXPECT_NEAR(route->Distance, ground, 1e-6) << kind;
      EXPECT_NEAR(route->Distance, metres, double(g.roads.size())) << kind;
    }
  }
}

TEST(ChRouteTest, DeepHierarchiesExpand) {
  // 3000 levels of shortcuts, each standing for the one below and a road.
  CHGraph g = ChZigzag(3000);
  ChNestShortcuts(g, CHRoadArcCosts(ChCar(), g));
  g.nodeArcs = CHAllArcLists(g);
  g.nodeArcs[0] = {g.ArcCount() - 1};
  ChRouterFixture f({g}, ChOptions(14));
  uint64_t cost = 0;
  f.router->CalculateRoute(ChPoint(g.nodes.front().position), ChPoint(g.nodes.back().position), false, &cost, nullptr);
  EXPECT_EQ(cost, g.shortcuts.back().cost);
  EXPECT_EQ(f.router->Current().RouteArcs().size(), g.roads.size());
}

TEST(ChRouteTest, LegEndsAndConnectors) {
  const CHGraph line = ChZigzag(3);
  ChRouterFixture f({line}, ChOptions(11));
  // 25 m off the road: the route starts at the point itself.
  const Point off = ChAlong(30, -25);
  std::unique_ptr<Route> route = f.RouteOf(ChPoint(off), ChPoint(line.nodes[2].position));
  ASSERT_FALSE(route->Path.PointVector().empty());
  EXPECT_EQ(route->Path.PointVector().front(), off);
  EXPECT_EQ(route->Path.PointVector().back(), line.nodes[2].position);
  // 3 m off: the zero-length connectors give no segment; the route starts
  // on the road.
  // (30 m, 15 m) lies on the first road; 3 m across it:
  const Point near = ChAlong(30 + 3 / std::sqrt(5.0), 15 - 6 / std::sqrt(5.0));
  route = f.RouteOf(ChPoint(near), ChPoint(line.nodes[2].position));
  ASSERT_FALSE(route->Segments.empty());
  const OutlinePoint first = route->Segments.front()->Path.Point(0);
  const double offMetres = std::hypot(double(first.x - near.x), double(first.y - near.y)) / 32;
  EXPECT_NEAR(offMetres, 3.0, 0.1);
  for (const auto& segment : route->Segments) EXPECT_GT(segment->Path.Length(), 0.0);
  // Appending a second leg continues the route as the next section.
  f.router->CalculateRoute(ChPoint(line.nodes[2].position), ChPoint(line.nodes[0].position), false, nullptr, nullptr);
  const size_t before = route->Segments.size();
  f.router->AppendRoute(*route);
  ASSERT_GT(route->Segments.size(), before);
  EXPECT_EQ(route->Segments.back()->Section, 1);
}

TEST(ChDamageTest, DamagedTablesFailCleanly) {
  const CHGraph line = ChLine(3);
  const std::vector<uint32_t> costs = CHRoadArcCosts(ChCar(), line);
  // Where the records lie.
  CHTableOptions options = ChOptions(11);
  const CHTestMap layout({line}, options);
  const std::vector<uint8_t>& bytes = layout.Tiles()[0].bytes;
  const size_t r = size_t(layout.Tiles()[0].recordStarts[0]);
  const size_t node1 = r + size_t(layout.NodeReference(0, 1));
  const size_t node1Count = ChSkipVarint(bytes, ChSkipVarint(bytes, node1));
  const size_t arc0 = r + size_t(layout.ArcReference(0, 0));
  // from, to, length, list, word, road, then the first point.
  size_t arc0FirstPoint = arc0 + 8;
  for (int k = 0; k < 4; k++) arc0FirstPoint = ChSkipVarint(bytes, arc0FirstPoint);
  uint32_t headerSize = 0;
  for (int k = 0; k < 4; k++) headerSize = (headerSize << 8) | bytes[r + size_t(k)];
  const size_t lists = r + headerSize;
  struct Case {
    const char* name;
    std::vector<std::pair<size_t, uint8_t>> patches;
  };
  const Case cases[] = {
      {"node arc count beyond the table", {{node1Count, 0x7F}}},
      {"restriction lists beyond the table", {{lists, 0x7F}}},
      {"arc position outside the table", {{node1Count + 1, 0x7F}}},
      {"first point beyond the road", {{arc0FirstPoint, 0x7F}}},
      {"over-long varint",
       {{node1Count, 0xFF},
        {node1Count + 1, 0xFF},
        {node1Count + 2, 0xFF},
        {node1Count + 3, 0xFF},
        {node1Count + 4, 0xFF},
        {node1Count + 5, 0x7F}}},
  };
  for (const Case& c : cases) {
    CHTableOptions patched = options;
    patched.patches = c.patches;
    uint32_t code = 0;
    code = ErrorOf([&] {
      ChRouterFixture f({line}, patched);
      f.router->CalculateRoute(ChPoint(line.nodes[0].position), ChPoint(line.nodes[2].position), false, nullptr,
                               nullptr);
    });
    EXPECT_EQ(code, KErrorCorrupt) << c.name;
  }
  // Shortcuts that are their own part, lead back to themselves through
  // another, or meet the entry node at neither end. Each is cheaper than
  // the roads, so that the route takes it.
  struct ShortcutCase {
    const char* name;
    std::vector<CHGraph::Shortcut> shortcuts;
  };
  const uint32_t a = 2;
  const uint32_t b = 3;
  const ShortcutCase shortcutCases[] = {
      {"its own part", {{0, 2, a, 1, 1, ChWord(3), 200}}},
      {"parts that lead back to it", {{0, 2, b, 1, 1, ChWord(3), 200}, {0, 2, a, 1, 1, ChWord(3), 200}}},
      {"parts away from the entry node", {{0, 2, 1, 1, 1, ChWord(3), 200}}},
  };
  for (const ShortcutCase& c : shortcutCases) {
    CHGraph g = line;
    g.shortcuts = c.shortcuts;
    for (int kind : {11, 16}) {
      ChRouterFixture f({g}, ChOptions(kind));
      EXPECT_EQ(f.Cost(ChPoint(line.nodes[0].position), ChPoint(line.nodes[2].position)), KChFails + KErrorCorrupt)
          << c.name;
    }
  }
  (void)costs;
}

TEST(ChDamageTest, TruncationAtEveryByte) {
  CHGraph g = ChZigzag(4);
  ChNestShortcuts(g, CHRoadArcCosts(ChCar(), g));
  g.restrictionLists = {{(3u << 3) | 1}};
  g.roads[1].restrictionList = 1;
  // One engine for the thousands of maps the cuts open.
  const std::shared_ptr<FrameworkEngine> engine = MakeFrameworkEngine();
  for (int kind : {11, 14, 16}) {
    CHTableOptions options = ChOptions(kind);
    options.positionWidth = kind == 14 ? 5 : 4;
    const CHTestMap whole({g}, options);
    const CHTile& tile = whole.Tiles()[0];
    const size_t size = tile.bytes.size();
    // Every byte of one kind; from the restriction lists on (past the
    // profile text) for the others.
    uint32_t headerSize = 0;
    for (size_t k = 0; k < 4; k++) headerSize = (headerSize << 8) | tile.bytes[size_t(tile.recordStarts[0]) + k];
    const size_t from = kind == 14 ? 0 : size_t(tile.recordStarts[0]) + headerSize;
    for (size_t cut = from; cut < size; cut++) {
      options.truncateAt = cut;
      const uint32_t code = ErrorOf([&] {
        ChRouterFixture f({g}, options, engine);
        f.router->CalculateRoute(ChPoint(g.nodes[0].position), ChPoint(g.nodes[3].position), false, nullptr, nullptr);
        f.router->CreateRoute();
      });
      // Only the stand-ins for the road objects at the end go unread.
      const bool unread = cut >= size - g.roads.size() && kind != 11;
      const bool expected =
          code == KErrorCorrupt || code == KErrorEndOfData || code >= 0x10000000 || (unread && code == KErrorNone);
      EXPECT_TRUE(expected) << kind << " cut at " << cut << " gives " << code;
    }
  }
}

TEST(ChRouteTest, RouteServerCreatesTheRouter) {
  for (int kind : {11, 14, 16}) {
    const CHGraph line = ChZigzag(3);
    CHTestMap writer({line}, ChOptions(kind));
    auto dbs = writer.TakeDataBases();
    auto map = RoadMap(std::move(dbs[0]));
    RouteServer server(map, VeldspireCore::RouterType::None);
    RouteParam request;
    request.RoutePoints = {ChPoint(line.nodes[0].position), ChPoint(line.nodes[2].position)};
    std::unique_ptr<Route> route = server.CreateRoute(request, nullptr);
    ASSERT_NE(route, nullptr);
    EXPECT_EQ(server.RouterType(), VeldspireCore::RouterType::ContractionHierarchy);
    EXPECT_EQ(route->Path.PointVector().back(), line.nodes[2].position);
  }
}

namespace {

// The car profile with every turn time 0: a node-based search then prices
// no turn, as the hierarchy does.
RouteProfile ChCarWithoutTurnTimes() {
  RouteProfile profile(RouteProfileType::Car);
  profile.TurnTime = 0;
  profile.UTurnTime = 0;
  profile.CrossTrafficTurnTime = 0;
  profile.TrafficLightTime = 0;
  return profile;
}

}  // namespace

// The same roads as a hierarchy and as an A* graph built from road objects:
// where no turn is priced and no restriction binds, every leg between
// junctions costs the same.
TEST(ChRouterTest, CostsEqualAStarOnTheSameRoadsWithoutTurnTimes) {
  const RouteProfile profile = ChCarWithoutTurnTimes();
  CHGraph g = CHRandomGrid(31, 9, KChSpacing, Point(KChOrigin, KChOrigin));
  RoadMapSpec spec;
  for (const CHGraph::RoadArc& arc : g.roads) spec.roads.push_back({arc.label, arc.points, {}, arc.word});
  auto astarMap = RoadMap(MemoryRoadMapFrom(spec));
  // The arcs measured as the A* graph measures its roads.
  for (CHGraph::RoadArc& arc : g.roads)
    arc.length = uint32_t(
        std::lround(Router::ArcDistance(*astarMap->Db(), arc.points.data(), arc.points.data() + arc.points.size())));
  AStar::CRouter astar(astarMap, {astarMap->Db()}, false, nullptr);
  astar.SetProfile(profile);
  astar.SetProfileInternal();
  const auto astarCost = [&](Point a, Point b) {
    uint64_t cost = 0;
    const uint32_t code = ErrorOf([&] { astar.CalculateRoute(ChPoint(a), ChPoint(b), false, &cost, nullptr); });
    return code ? KChFails + code : cost;
  };
  struct Case {
    int kind;
    bool contracted;
  };
  for (const Case c : {Case{11, false}, Case{14, true}, Case{16, true}}) {
    CHGraph h = g;
    if (c.kind == 16)
      for (CHGraph::Node& n : h.nodes) n.tile = n.position.x < KChOrigin + 4 * KChSpacing ? 3 : 4;
    if (c.contracted) CHContract(h, 9, CHRoadArcCosts(profile, h));
    CHTableOptions options;
    options.kind = c.kind;
    options.profiles = {profile};
    ChRouterFixture f({h}, options);
    std::mt19937 random(uint32_t(c.kind));
    int reached = 0;
    for (int pair = 0; pair < 300; pair++) {
      const Point a = h.nodes[random() % h.nodes.size()].position;
      const Point b = h.nodes[random() % h.nodes.size()].position;
      const uint64_t expected = astarCost(a, b);
      ASSERT_EQ(f.Cost(ChPoint(a), ChPoint(b)), expected) << "kind " << c.kind << " pair " << pair;
      reached += expected < KChFails;
    }
    // Points along roads, away from junctions: the A* graph measures the
    // parts of the end roads in whole metres, the hierarchy shares the
    // arc's cost by length, so each end may differ by a metre's cost.
    const std::vector<uint32_t> costs = CHRoadArcCosts(profile, h);
    const auto perMetre = [&](size_t k) {
      return costs[k] == Router::KNoCost || !h.roads[k].length ? 0.0 : double(costs[k]) / h.roads[k].length;
    };
    for (int pair = 0; pair < 200; pair++) {
      const size_t k1 = random() % h.roads.size();
      const size_t k2 = random() % h.roads.size();
      const CHGraph::RoadArc& r1 = h.roads[k1];
      const CHGraph::RoadArc& r2 = h.roads[k2];
      const Point a((r1.points[0].x + r1.points[1].x) / 2, (r1.points[0].y + r1.points[1].y) / 2);
      const Point b((r2.points[1].x + r2.points[2].x) / 2, (r2.points[1].y + r2.points[2].y) / 2);
      const uint64_t expected = astarCost(a, b);
      const uint64_t got = f.Cost(ChPoint(a), ChPoint(b));
      if (expected >= KChFails)
        ASSERT_EQ(got, expected) << "kind " << c.kind << " along " << pair;
      else
        ASSERT_NEAR(double(got), double(expected), perMetre(k1) + perMetre(k2) + 2)
            << "kind " << c.kind << " along " << pair;
    }
    EXPECT_GT(reached, 250) << c.kind;
  }
}

// A road object whose reference names no arc (a virtual slot, nothing, or
// in a tiled table a number reaching into the degree square's bits) is
// passed over: the point finds no road rather than a record read from
// wherever the number points.
TEST(ChMatchingTest, LayerReferencesThatNameNoArcArePassedOver) {
  const CHGraph line = ChLine(2, 32000);
  const Point middle = ChAlong(500);
  struct Case {
    int kind;
    int width;
    const char* reference;
  };
  const Case cases[] = {{16, 4, "0"},  {16, 4, "8"},          {16, 5, "3"},
                        {16, 4, "-5"}, {16, 4, "4294967305"}, {16, 5, "1099511627785"},
                        {14, 4, "8"},  {14, 5, "-1"},         {16, 4, "x12"}};
  for (const Case& k : cases) {
    CHGraph g = line;
    CHTableOptions options = ChOptions(k.kind);
    options.positionWidth = k.width;
    {
      ChRouterFixture good({g}, options);
      EXPECT_EQ(good.Cost(ChPoint(middle), ChPoint(g.nodes[1].position)),
                ChShare(CHRoadArcCost(ChCar(), g.roads[0]), 0.5))
          << k.kind << " " << k.reference;
    }
    g.roads[0].layerReference = k.reference;
    ChRouterFixture f({g}, options);
    EXPECT_EQ(f.Cost(ChPoint(middle), ChPoint(g.nodes[1].position)), KChFails + KErrorNoRoadsNearStartOfRoute)
        << k.kind << " " << k.reference;
  }
}

namespace {

// Moves the point `from` of every object of the layer that has it to `to`,
// as an edit of the map does (the change counter advances).
void ChMovePoint(CMapDataBase& db, const std::string& layer, Point from, Point to) {
  std::vector<std::unique_ptr<MapObject>> objects;
  db.FindInLayer(String(layer), ClipRegion(Rect(0, 0, 2 * KChOrigin, 2 * KChOrigin)), objects, nullptr);
  int moved = 0;
  for (const std::unique_ptr<MapObject>& object : objects) {
    Outline path;
    Contour& contour = path.AppendContour();
    bool has = false;
    const ContourView view = object->ContourByIndex(0);
    for (size_t k = 0; k < view.Points(); k++) {
      Point p = view.Point(k).ToPoint();
      if (p == from) {
        p = to;
        has = true;
      }
      contour.AppendPoint(p.x, p.y, PointType::OnCurve);
    }
    if (!has) continue;
    uint64_t id = object->Id();
    db.GetWritableDataBaseInterface()->InsertMapObject(
        object->Type(), String(layer), path, String(object->StringAttributes()), object->FeatureInfo(), id, true);
    moved++;
  }
  ASSERT_GT(moved, 0) << layer;
  db.AdvanceState();
}

std::vector<Point> ChRoutePath(Router::CRouter& router, Point a, Point b) {
  router.CalculateRoute(ChPoint(a), ChPoint(b), false, nullptr, nullptr);
  const std::unique_ptr<Route> route = router.CreateRoute();
  return std::vector<Point>(route->Path.PointVector().begin(), route->Path.PointVector().end());
}

}  // namespace

// Road geometries are kept from leg to leg; once the map changes, a leg
// reads its roads again instead of taking the cached ones, and the route's
// turns (kept between the same arcs, with the arcs' headings) are those of
// a router that never saw the map before the change.
TEST(ChCacheTest, AChangedMapIsReadAgain) {
  // Three nodes 100 m apart, each road bent through a middle point.
  CHGraph g;
  for (uint32_t k = 0; k < 3; k++) g.nodes.push_back({ChAlong(100.0 * k), 1});
  for (uint32_t k = 0; k < 2; k++)
    g.roads.push_back(ChRoad(k, k + 1, {ChAlong(100.0 * k), ChAlong(100.0 * k + 50, 5), ChAlong(100.0 * k + 100)},
                             ChWord(3), "b" + std::to_string(k)));
  for (const int kind : {11, 14}) {
    SCOPED_TRACE(kind);
    ChRouterFixture f({g}, ChOptions(kind));
    const Point a = g.nodes[0].position;
    const Point b = g.nodes[2].position;
    const std::vector<Point> before = ChRoutePath(*f.router, a, b);
    EXPECT_EQ(before, (std::vector<Point>{a, ChAlong(50, 5), ChAlong(100), ChAlong(150, 5), b}));
    EXPECT_GT(f.router->Current().KeptGeometryPoints(), 0u);
    // Kind 11 takes its geometry from the map's roads, 14 from the
    // route layer.
    ChMovePoint(*f.databases[0], kind == 11 ? "roads" : "_route", ChAlong(150, 5), ChAlong(150, -7));
    EXPECT_EQ(ChRoutePath(*f.router, a, b), (std::vector<Point>{a, ChAlong(50, 5), ChAlong(100), ChAlong(150, -7), b}));
    // The second road now leaves the middle node bearing the other way.
    CContractionHierarchyRouter fresh(f.map, f.databases, kind);
    const std::unique_ptr<Route> routes[2] = {f.RouteOf(ChPoint(a), ChPoint(b)), [&] {
                                                fresh.CalculateRoute(ChPoint(a), ChPoint(b), false, nullptr, nullptr);
                                                return fresh.CreateRoute();
                                              }()};
    ASSERT_EQ(routes[0]->Segments.size(), 2u);
    ASSERT_EQ(routes[1]->Segments.size(), 2u);
    const Turn& got = routes[0]->Segments[1]->Turn;
    const Turn& expected = routes[1]->Segments[1]->Turn;
    EXPECT_EQ(got.Type, expected.Type);
    EXPECT_EQ(got.TurnAngle, expected.TurnAngle);
    EXPECT_EQ(got.InDirection, expected.InDirection);
    EXPECT_EQ(got.OutDirection, expected.OutDirection);
  }
}

// Whether the store and the kept geometries last from one leg to the next
// or keep replacing each other (caches far smaller than the roads routed
// over empty them before most legs), every leg is the leg of a router whose
// caches are empty: its cost, and its route's points, lengths, times and
// road texts.
TEST(ChCacheTest, KeptOrReplacedCachesGiveTheRoutesOfEmptyOnes) {
  const RouteProfile car = ChCar();
  const struct {
    const char* name;
    size_t storeCapacity;
    size_t geometryCapacity;
    // Whether most legs begin with the store, and the geometries, emptied.
    bool storeEmptied;
    bool geometriesEmptied;
  } cases[] = {
      {"small store and geometries", 6, 8, true, true},
      {"small geometries", CContractionHierarchyRouterForProfile::KStoreCapacity, 8, true, true},
      {"kept", CContractionHierarchyRouterForProfile::KStoreCapacity,
       CContractionHierarchyRouterForProfile::KGeometryCapacity, false, false},
  };
  for (const auto& c : cases)
    for (const int kind : {11, 14, 16}) {
      SCOPED_TRACE(std::string(c.name) + ", kind " + std::to_string(kind));
      CHGraph g = CHRandomGrid(uint32_t(70 + kind), 8, KChSpacing, Point(KChOrigin, KChOrigin));
      if (kind == 16)
        for (CHGraph::Node& n : g.nodes) n.tile = n.position.x < KChOrigin + 4 * KChSpacing ? 3 : 4;
      CHContract(g, 9, CHRoadArcCosts(car, g));
      ChRouterFixture f({g}, ChOptions(kind));
      CContractionHierarchyRouterForProfile& router = f.router->Current();
      router.SetGeometryCapacity(c.geometryCapacity);
      ASSERT_EQ(router.GeometryCapacity(), c.geometryCapacity);
      router.SetStoreCapacity(c.storeCapacity);
      size_t emptied = 0;
      size_t stored = 0;
      size_t geometriesEmptied = 0;
      size_t kept = 0;
      std::mt19937 random(static_cast<uint32_t>(kind));
      int routed = 0;
      for (int leg = 0; leg < 60; leg++) {
        const Point a = g.nodes[random() % g.nodes.size()].position;
        const Point b = g.nodes[random() % g.nodes.size()].position;
        CContractionHierarchyRouter fresh(f.map, f.databases, kind);
        uint64_t cost = 0;
        uint64_t freshCost = 0;
        const uint32_t code = ErrorOf([&] { f.router->CalculateRoute(ChPoint(a), ChPoint(b), false, &cost, nullptr); });
        const uint32_t freshCode =
            ErrorOf([&] { fresh.CalculateRoute(ChPoint(a), ChPoint(b), false, &freshCost, nullptr); });
        ASSERT_EQ(code, freshCode) << leg;
        // A leg begins with the store emptied when the last one left it
        // past its capacity: it then holds fewer records than after that
        // leg. The leg's geometries are made with its arcs; those of the
        // legs before are gone when the kept ones were past their capacity.
        emptied += router.StoredArcs() < stored;
        stored = router.StoredArcs();
        geometriesEmptied += router.KeptGeometryPoints() < kept;
        kept = router.KeptGeometryPoints();
        if (code) continue;
        routed++;
        EXPECT_EQ(cost, freshCost) << leg;
        const std::unique_ptr<Route> route = f.router->CreateRoute();
        const std::unique_ptr<Route> expected = fresh.CreateRoute();
        ASSERT_EQ(route->Segments.size(), expected->Segments.size()) << leg;
        for (size_t s = 0; s < route->Segments.size(); s++) {
          EXPECT_EQ(route->Segments[s]->Path.PointVector(), expected->Segments[s]->Path.PointVector()) << leg;
          EXPECT_EQ(route->Segments[s]->Distance, expected->Segments[s]->Distance) << leg;
          EXPECT_EQ(route->Segments[s]->Time, expected->Segments[s]->Time) << leg;
          // The road texts kept from earlier legs are the segment's road's.
          EXPECT_TRUE(route->Segments[s]->Name == expected->Segments[s]->Name) << leg << " " << s;
          EXPECT_TRUE(route->Segments[s]->Ref == expected->Segments[s]->Ref) << leg << " " << s;
          EXPECT_TRUE(route->Segments[s]->FeatureInfo == expected->Segments[s]->FeatureInfo) << leg << " " << s;
        }
      }
      EXPECT_GT(routed, 40);
      if (c.storeEmptied)
        EXPECT_GT(emptied, 10u);
      else
        EXPECT_EQ(emptied, 0u);
      if (c.geometriesEmptied)
        EXPECT_GT(geometriesEmptied, 10u);
      else
        EXPECT_EQ(geometriesEmptied, 0u);
    }
}

// A road's texts are read again when the locale changes: the same route
// made in turn in several locales names each road in the locale of the
// moment (its default name where the road has none in that locale), for
// texts read before in another locale too. The roads are the map's (the
// tables of kind 11 come with them).
TEST(ChCacheTest, RoadTextsFollowTheLocale) {
  CHGraph g = ChLine(4);
  for (size_t k = 0; k < g.roads.size(); k++)
    g.roads[k].label = "Weg " + std::to_string(k) + std::string(1, '\0') + "name:en=Road " + std::to_string(k);
  ChRouterFixture f({g}, ChOptions(11));
  f.router->CalculateRoute(ChPoint(g.nodes[0].position), ChPoint(g.nodes[3].position), false, nullptr, nullptr);
  const struct {
    const char* locale;
    const char* prefix;
  } cases[] = {{"", "Weg "}, {"en", "Road "}, {"de", "Weg "}, {"en", "Road "}, {"", "Weg "}};
  for (const auto& c : cases) {
    f.router->SetLocale(c.locale);
    const std::unique_ptr<Route> route = f.router->CreateRoute();
    ASSERT_EQ(route->Segments.size(), g.roads.size()) << c.locale;
    for (size_t s = 0; s < route->Segments.size(); s++)
      EXPECT_EQ(route->Segments[s]->Name.CreateUtf8String(), c.prefix + std::to_string(s)) << c.locale;
  }
}

// A router that has matched enough points to read the route layer into its
// road index matches every later point as a router that searches the map
// does (a fresh one): the same leg cost or failure and the same route, for
// points on nodes (where the roads there tie), along roads, up to 150 m
// off them (beyond the nearest rings of cells), with and without
// headings, and end points near the start's split road.
TEST(ChMatchingTest, TheRoadIndexMatchesAsASearchOfTheLayer) {
  const RouteProfile car = ChCar();
  for (const int kind : {11, 14, 16}) {
    SCOPED_TRACE(kind);
    CHGraph g = CHRandomGrid(uint32_t(90 + kind), 7, KChSpacing, Point(KChOrigin, KChOrigin));
    if (kind == 16)
      for (CHGraph::Node& n : g.nodes) n.tile = n.position.x < KChOrigin + 3 * KChSpacing ? 3 : 4;
    CHContract(g, 4, CHRoadArcCosts(car, g));
    ChRouterFixture f({g}, ChOptions(kind));
    std::mt19937 random{uint32_t(kind)};
    std::uniform_int_distribution<size_t> node(0, g.nodes.size() - 1);
    std::uniform_int_distribution<int32_t> near(-200, 200);
    std::uniform_int_distribution<int32_t> off(-4800, 4800);
    std::uniform_int_distribution<int32_t> heading(-3, 3);
    const auto randomPoint = [&](int i) {
      Point p = g.nodes[node(random)].position;
      if (i % 3 == 1) p = Point(p.x + near(random), p.y + near(random));
      if (i % 3 == 2) p = Point(p.x + off(random), p.y + off(random));
      return ChPoint(p, i % 4 == 0 ? Point(heading(random), heading(random)) : Point());
    };
    int differences = 0;
    int routed = 0;
    const int legs = 2 * int(CContractionHierarchyRouterForProfile::KCHMatchesBeforeIndex) + 200;
    for (int i = 0; i < legs && differences < 5; i++) {
      const RoutePointInternal a = randomPoint(i);
      // Every fourth end a little way along from the start.
      const RoutePointInternal b =
          i % 4 == 3 ? ChPoint(Point(a.Point.x + near(random), a.Point.y + near(random))) : randomPoint(i + 1);
      CContractionHierarchyRouter fresh(f.map, f.databases, kind);
      uint64_t cost = 0;
      uint64_t freshCost = 0;
      const uint32_t code = ErrorOf([&] { f.router->CalculateRoute(a, b, false, &cost, nullptr); });
      const uint32_t freshCode = ErrorOf([&] { fresh.CalculateRoute(a, b, false, &freshCost, nullptr); });
      bool same = code == freshCode && cost == freshCost;
      if (same && !code) {
        routed++;
        const std::unique_ptr<Route> route = f.router->CreateRoute();
        const std::unique_ptr<Route> expected = fresh.CreateRoute();
        same = route->Path.PointVector() == expected->Path.PointVector() && route->Distance == expected->Distance;
      }
      if (!same && ++differences <= 5)
        ADD_FAILURE() << "leg " << i << " from (" << a.Point.x << ", " << a.Point.y << ") to (" << b.Point.x << ", "
                      << b.Point.y << "): code " << code << " cost " << cost << " against " << freshCode << " "
                      << freshCost;
    }
    EXPECT_GT(routed, legs / 2);
    EXPECT_TRUE(f.router->Current().HasRoadIndex());
  }
}
