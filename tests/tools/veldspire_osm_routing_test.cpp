// Routing on real roads: routable maps that the OSM converter writes from
// the shared extracts, checked through the A* router against searches
// written apart from it (Boost.Graph's Dijkstra where no turn is priced, the
// turn-aware Dijkstra over directed arcs with the turn and restriction
// rules otherwise), the
// graph of route table 10 against the graph built from the roads, and the
// restrictions, one-way roads, ferries and bridges of the data.
//
// The sanitizer build checks a few hundred pairs of junctions on bus and
// monaco; the benchmark binary bench_osm_routing runs 10,000 pairs on every
// extract.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <type_traits>
#include <vector>

#include "base/veldspire_result.h"
#include "base/veldspire_string.h"
#include "framework/veldspire_framework.h"
#include "geometry/veldspire_contour.h"
#include "mapdata/veldspire_feature_info.h"
#include "mapdata/veldspire_map_object.h"
#include "mapdata/veldspire_type1_map_database.h"
#include "osm2vdm1/veldspire_osm_converter.h"
#include "osm2vdm1/veldspire_osm_roads.h"
#include "osm2vdm1/veldspire_osm_route_kinds.h"
#include "routing/veldspire_astar_router.h"
#include "routing/veldspire_profile_internal.h"
#include "routing/veldspire_route.h"
#include "routing/veldspire_route_param.h"
#include "routing/veldspire_route_profile.h"
#include "support/veldspire_astar_oracle.h"
#include "support/veldspire_framework_fixtures.h"
#include "support/veldspire_router_oracle_check.h"
#include "support/veldspire_stream_fixtures.h"
#include "support/veldspire_test_data.h"
#include "support/veldspire_turn_oracle.h"
#include "support/veldspire_vdm1_read.h"
#include "vdm1/veldspire_vdm1_builder.h"
#include "veldspire_osm_test_extract.h"

using namespace VeldspireCore;
using namespace VeldspireTest;

// A routable map of an extract with its A* routers: one on the graph built
// from the map's roads, one on the graph read from route table 10.
class OsmRoutingMap {
 public:
  explicit OsmRoutingMap(OsmTestExtract& extract) : figures(extract.RoadFigures()), file(extract.File(10)) {
    db = OpenVdm1(file);
    fromObjects = std::make_unique<AStar::CRouter>(nullptr, std::vector<CMapDataBase*>{db.get()}, false, nullptr);
    fromTable = std::make_unique<AStar::CRouter>(nullptr, std::vector<CMapDataBase*>{db.get()}, true, nullptr);
  }
  void Use(const RouteProfile& profile) {
    for (AStar::CRouter* router : {fromObjects.get(), fromTable.get()}) {
      router->SetProfile(profile);
      router->SetProfileInternal();
    }
  }

  const TOsmRoadFigures& figures;
  const Vdm1File& file;
  std::unique_ptr<CType1MapDataBase> db;
  std::unique_ptr<AStar::CRouter> fromObjects;
  std::unique_ptr<AStar::CRouter> fromTable;
};

namespace {

// One conversion per extract for the whole test binary.
OsmRoutingMap& OsmRoutingMapOf(const std::string& path) {
  static std::map<std::string, std::unique_ptr<OsmRoutingMap>> maps;
  std::unique_ptr<OsmRoutingMap>& map = maps[path];
  if (!map) map = std::make_unique<OsmRoutingMap>(OsmTestExtractOf(path));
  return *map;
}

RouteProfile OsmWalkWithoutTurnTimes() {
  RouteProfile profile(RouteProfileType::Walk);
  profile.TurnTime = 0;
  profile.UTurnTime = 0;
  profile.CrossTrafficTurnTime = 0;
  profile.TrafficLightTime = 0;
  return profile;
}

// The arcs of the router's last leg, from its start.
std::vector<const AStar::TArc*> OsmLegArcs(AStar::CRouter& router) {
  const std::vector<const AStar::TArc*>& arcs = router.RouteArcs();
  return arcs.empty() ? arcs : std::vector<const AStar::TArc*>(arcs.begin() + 1, arcs.end());
}

struct OsmPairCounts {
  int compared = 0;
  int reached = 0;
};

// A* on the graph from the objects against the oracle and against the
// graph of table 10 on random pairs of junctions: equal costs on every
// pair.
template <class TOracle>
OsmPairCounts OsmComparePairs(OsmRoutingMap& map, TOracle& oracle, bool unrestricted, int pairs, unsigned seed) {
  const AStar::CRouteInfo& graph = map.fromObjects->Graph();
  const AStar::CRouteInfo& stored = map.fromTable->Graph();
  const std::vector<size_t> junctions = AstarJunctions(graph, map.fromObjects->ProfileInternal(), unrestricted);
  OsmPairCounts counts;
  if (junctions.size() < 2) {
    ADD_FAILURE() << "fewer than two junctions";
    return counts;
  }
  std::mt19937 random(seed);
  std::uniform_int_distribution<size_t> pick(0, junctions.size() - 1);
  for (int pair = 0; pair < pairs; pair++) {
    const AStar::CNode& from = graph.Nodes()[junctions[pick(random)]];
    const AStar::CNode& to = graph.Nodes()[junctions[pick(random)]];
    uint64_t expected = 0;
    const size_t a = size_t(&from - graph.Nodes().data());
    const size_t b = size_t(&to - graph.Nodes().data());
    if constexpr (std::is_same_v<TOracle, AstarBoostOracle>) {
      expected = oracle.Leg(a, b);
    } else {
      const TurnOracleLeg leg = oracle.Leg(a, b);
      expected = a == b ? 0 : leg.Found() ? leg.cost : KAstarUnreachable;
    }
    const uint64_t cost = AstarLeg(*map.fromObjects, from.Point, to.Point);
    const uint64_t storedCost = AstarLeg(*map.fromTable, from.Point, to.Point);
    counts.compared++;
    if (cost != KAstarUnreachable) counts.reached++;
    EXPECT_EQ(cost, expected) << "(" << from.Point.x << ", " << from.Point.y << ") to (" << to.Point.x << ", "
                              << to.Point.y << ")";
    EXPECT_EQ(storedCost, cost) << "table 10: (" << from.Point.x << ", " << from.Point.y << ") to (" << to.Point.x
                                << ", " << to.Point.y << ")";
    if (testing::Test::HasFailure()) break;
  }
  (void)stored;
  return counts;
}

}  // namespace

TEST(OsmRoutingTest, EveryExtractConvertsToARoutableMapWhoseTableHoldsTheGraphOfItsRoads) {
  for (const char* name : {"bus", "monaco", "andorra", "liechtenstein-latest", "baltimore"}) {
    SCOPED_TRACE(name);
    VELDSPIRE_REQUIRE_SHARED_DATA(path, std::string("osm/") + name + ".osm.pbf");
    OsmRoutingMap& map = OsmRoutingMapOf(path);
    EXPECT_TRUE(map.db->DrivingSideKnown());
    for (size_t i = 0; i < map.db->Layers(); i++) {
      const std::string layer = map.db->LayerName(i)->CreateUtf8String();
      EXPECT_EQ(map.db->LayerMayContainRoutableObjects(i), OsmIsRoutableLayer(layer)) << layer;
    }
    EXPECT_GT(map.figures.roads, 400u);
    // The stored graph is the graph of the roads, node for node and arc
    // for arc.
    const AStar::CRouteInfo& built = map.fromObjects->Graph();
    const AStar::CRouteInfo& stored = map.fromTable->Graph();
    EXPECT_EQ(stored.Bounds(), Rect(0, 0, 0, 0)) << "the graph was not read from table 10";
    EXPECT_EQ(built.Nodes().size(), map.figures.graphNodes);
    ASSERT_EQ(stored.Nodes().size(), built.Nodes().size());
    ASSERT_EQ(stored.Arcs().size(), built.Arcs().size());
    EXPECT_EQ(stored.RestrictionSets(), built.RestrictionSets());
    EXPECT_EQ(stored.RoadTypes()->size(), built.RoadTypes()->size());
    size_t lights = 0;
    for (size_t i = 0; i < built.Nodes().size(); i++) {
      EXPECT_EQ(stored.Nodes()[i].Point, built.Nodes()[i].Point);
      EXPECT_EQ(stored.Nodes()[i].Arcs.Size(), built.Nodes()[i].Arcs.Size());
      EXPECT_EQ(stored.Nodes()[i].TrafficLight(), built.Nodes()[i].TrafficLight());
      lights += built.Nodes()[i].TrafficLight();
    }
    EXPECT_EQ(lights, map.figures.trafficLightNodes);
    if (testing::Test::HasFailure()) return;
  }
}

TEST(OsmRoutingTest, AstarLegsEqualTheOraclesOnRandomJunctionPairsOfBusAndMonaco) {
  for (const char* name : {"bus", "monaco"}) {
    SCOPED_TRACE(name);
    VELDSPIRE_REQUIRE_SHARED_DATA(path, std::string("osm/") + name + ".osm.pbf");
    OsmRoutingMap& map = OsmRoutingMapOf(path);
    const AStar::CRouteInfo& graph = map.fromObjects->Graph();
    {
      SCOPED_TRACE("walk without turn times: Boost's Dijkstra");
      map.Use(OsmWalkWithoutTurnTimes());
      AstarBoostOracle oracle(graph, map.fromObjects->ProfileInternal());
      const OsmPairCounts counts = OsmComparePairs(map, oracle, true, 300, 17);
      EXPECT_GT(counts.reached, counts.compared * 3 / 4);
    }
    for (const RouteProfileType type : {RouteProfileType::Car, RouteProfileType::Walk}) {
      SCOPED_TRACE(type == RouteProfileType::Car ? "car" : "walk");
      map.Use(RouteProfile(type));
      const TurnOracle oracle(graph, RouteProfile(type), OracleRouterRowOf(10).model);
      const OsmPairCounts counts = OsmComparePairs(map, oracle, false, 300, 23);
      EXPECT_GT(counts.reached, counts.compared / 2);
    }
    if (testing::Test::HasFailure()) return;
  }
}

namespace {

// The restriction values of an arc's set.
const std::vector<uint32_t>* OsmArcSet(const AStar::CRouteInfo& graph, const AStar::TArc& arc) {
  return arc.RestrictionSet ? &graph.RestrictionSets()[arc.RestrictionSet - 1] : nullptr;
}

}  // namespace

TEST(OsmRoutingTest, RoutesKeepTheTurnRestrictionsOneWayRoadsAndFerriesOfTheData) {
  VELDSPIRE_REQUIRE_SHARED_DATA(path, "osm/monaco.osm.pbf");
  OsmRoutingMap& map = OsmRoutingMapOf(path);
  ASSERT_GT(map.figures.restrictions, 10u);
  AStar::CRouter& router = *map.fromObjects;
  map.Use(RouteProfile(RouteProfileType::Car));
  const AStar::CRouteInfo& graph = router.Graph();

  // Every prohibited turn of the data (from arm kind 0, to arm kind 2 with
  // the same id at a junction): the car's route from the from arm's far
  // end to the to arm's far end never makes it, while the walk may.
  int prohibited = 0;
  int walked = 0;
  for (const AStar::CNode& node : graph.Nodes()) {
    if (node.Arcs.Size() < 3) continue;
    for (const AStar::TArc* a : node.Arcs) {
      const std::vector<uint32_t>* fromSet = OsmArcSet(graph, *a);
      if (!fromSet) continue;
      for (uint32_t value : *fromSet) {
        if ((value & 7) != 0) continue;
        for (const AStar::TArc* b : node.Arcs) {
          const std::vector<uint32_t>* toSet = OsmArcSet(graph, *b);
          if (b == a || !toSet || std::find(toSet->begin(), toSet->end(), value | 2) == toSet->end()) continue;
          const Point start = AstarOtherEnd(*a, &node)->Point;
          const Point end = AstarOtherEnd(*b, &node)->Point;
          map.Use(RouteProfile(RouteProfileType::Car));
          if (AstarLeg(router, start, end) != KAstarUnreachable) {
            const std::vector<const AStar::TArc*> arcs = OsmLegArcs(router);
            for (size_t i = 1; i < arcs.size(); i++)
              EXPECT_FALSE(arcs[i - 1] == a && arcs[i] == b)
                  << "the prohibited turn " << (value >> 3) << " at (" << node.Point.x << ", " << node.Point.y << ")";
          }
          prohibited++;
          map.Use(RouteProfile(RouteProfileType::Walk));
          if (AstarLeg(router, start, end) != KAstarUnreachable) {
            const std::vector<const AStar::TArc*> arcs = OsmLegArcs(router);
            for (size_t i = 1; i < arcs.size(); i++) walked += arcs[i - 1] == a && arcs[i] == b;
          }
        }
      }
    }
  }
  EXPECT_GT(prohibited, 10);
  EXPECT_GT(walked, 0) << "no prohibited turn was walked";

  // One-way roads are never driven against their direction and passenger
  // ferries never driven at all, on the routes between random junctions;
  // walks use the one-way roads both ways.
  map.Use(RouteProfile(RouteProfileType::Car));
  const std::vector<size_t> junctions = AstarJunctions(graph, router.ProfileInternal(), false);
  std::mt19937 random(31);
  std::uniform_int_distribution<size_t> pick(0, junctions.size() - 1);
  int oneWayArcs = 0;
  for (int pair = 0; pair < 200; pair++) {
    const AStar::CNode& from = graph.Nodes()[junctions[pick(random)]];
    if (AstarLeg(router, from.Point, graph.Nodes()[junctions[pick(random)]].Point) == KAstarUnreachable) continue;
    const AStar::CNode* at = &from;
    for (const AStar::TArc* arc : OsmLegArcs(router)) {
      const std::unique_ptr<MapObject> object = arc->LoadMapObject();
      const FeatureInfo info = object->FeatureInfo();
      const bool along = at == arc->StartNode;
      // The object's points run with the arc.
      if (info.OneWay()) {
        oneWayArcs++;
        EXPECT_EQ(along, !info.OneWayBackward())
            << "a one-way road driven against its direction: " << object->Label().CreateUtf8String();
      }
      EXPECT_NE(info.Type(), FeatureType(15)) << "a passenger ferry driven";
      at = AstarOtherEnd(*arc, at);
    }
  }
  EXPECT_GT(oneWayArcs, 50);
}

TEST(OsmRoutingTest, RoadsThatCrossWithoutASharedNodeMeetAtNoJunction) {
  VELDSPIRE_REQUIRE_SHARED_DATA(path, "osm/monaco.osm.pbf");
  OsmRoutingMap& map = OsmRoutingMapOf(path);
  const AStar::CRouteInfo& graph = map.fromObjects->Graph();
  std::set<std::pair<int32_t, int32_t>> nodes;
  for (const AStar::CNode& node : graph.Nodes()) nodes.insert({node.Point.x, node.Point.y});
  // The contours of the bridges and of the roads on the ground.
  std::vector<std::pair<Contour, bool>> roads;
  for (const AStar::TArc& arc : graph.Arcs()) {
    const std::unique_ptr<MapObject> object = arc.LoadMapObject();
    const FeatureInfo info = object->FeatureInfo();
    if (info.IsTunnel() || (info.Level() != 0 && !info.IsBridge())) continue;
    roads.emplace_back(arc.GetContour(), info.IsBridge());
  }
  // A crossing of a bridge's segment with a ground road's segment strictly
  // inside both is no node of the graph.
  int crossings = 0;
  for (const auto& [bridge, isBridge] : roads) {
    if (!isBridge) continue;
    const Rect box = bridge.CBox();
    for (const auto& [road, roadIsBridge] : roads) {
      if (roadIsBridge || !road.CBox().Intersects(box)) continue;
      for (size_t i = 1; i < bridge.Points(); i++) {
        for (size_t j = 1; j < road.Points(); j++) {
          const PointFP p(bridge.Point(i - 1).x, bridge.Point(i - 1).y);
          const PointFP r(bridge.Point(i).x - p.x, bridge.Point(i).y - p.y);
          const PointFP q(road.Point(j - 1).x, road.Point(j - 1).y);
          const PointFP s(road.Point(j).x - q.x, road.Point(j).y - q.y);
          const double d = r.x * s.y - r.y * s.x;
          if (d == 0) continue;
          const double t = ((q.x - p.x) * s.y - (q.y - p.y) * s.x) / d;
          const double u = ((q.x - p.x) * r.y - (q.y - p.y) * r.x) / d;
          if (t <= 0.01 || t >= 0.99 || u <= 0.01 || u >= 0.99) continue;
          crossings++;
          const Point at(int32_t(std::lround(p.x + t * r.x)), int32_t(std::lround(p.y + t * r.y)));
          EXPECT_EQ(nodes.count({at.x, at.y}), 0u) << "a junction where a bridge crosses a road";
        }
      }
    }
  }
  EXPECT_GT(crossings, 5);
}

// A road from node 1 to node 8 whose middle node 4 carries a barrier, and a
// detour round it twice as long: cars take the road only where the barrier
// lets motor vehicles through, and still reach the nodes next to it;
// walks take the road through any barrier.
TEST(OsmRoutingTest, BarriersThatStopMotorVehiclesCloseTheRoadThroughThemToCars) {
  struct TCase {
    const char* tags;
    bool carsPass;
  };
  const TCase cases[] = {
      {R"(<tag k="barrier" v="bollard"/>)", false},
      {R"(<tag k="barrier" v="chain"/>)", false},
      {R"(<tag k="barrier" v="bollard"/><tag k="motor_vehicle" v="yes"/>)", true},
      {R"(<tag k="barrier" v="gate"/>)", true},
      {R"(<tag k="barrier" v="lift_gate"/><tag k="access" v="no"/>)", false},
      {R"(<tag k="highway" v="crossing"/>)", true},
  };
  const std::string dir = BuildDir() + "/tests/tools/output";
  ::mkdir(dir.c_str(), 0755);
  const std::string path = dir + "/osm_routing_barrier.osm";
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.tags);
    std::string xml = R"(<?xml version="1.0" encoding="UTF-8"?><osm version="0.6" generator="hand">)";
    const double lons[] = {-0.001, 0, 0.001, 0.002, 0.003, 0.004, 0.005};
    for (int i = 0; i < 7; i++)
      xml += "<node id=\"" + std::to_string(i + 1) + "\" version=\"1\" lat=\"0\" lon=\"" + std::to_string(lons[i]) +
             "\">" + (i == 3 ? c.tags : "") + "</node>";
    xml += R"(<node id="11" version="1" lat="0.003" lon="0"/><node id="12" version="1" lat="0.003" lon="0.004"/>)";
    xml += R"(<way id="100" version="1"><nd ref="1"/><nd ref="2"/><nd ref="3"/><nd ref="4"/><nd ref="5"/>)"
           R"(<nd ref="6"/><nd ref="7"/><tag k="highway" v="residential"/></way>)";
    xml += R"(<way id="101" version="1"><nd ref="2"/><nd ref="11"/><nd ref="12"/><nd ref="6"/>)"
           R"(<tag k="highway" v="residential"/></way></osm>)";
    WriteFileBytes(path, reinterpret_cast<const uint8_t*>(xml.data()), xml.size());
    // The file changes from case to case: it is read again each time.
    OsmTestExtract extract(path);
    OsmRoutingMap map(extract);
    EXPECT_EQ(map.figures.barrierPieces, c.carsPass ? 0u : 1u);
    const Point from = Vdm1WebMercatorPoint(-0.001, 0);
    const Point to = Vdm1WebMercatorPoint(0.005, 0);
    const auto length = [&](AStar::CRouter& router, const Point& a, const Point& b) {
      if (AstarLeg(router, a, b) == KAstarUnreachable) return -1.0;
      double metres = 0;
      for (const AStar::TArc* arc : OsmLegArcs(router)) metres += arc->Length;
      return metres;
    };
    for (AStar::CRouter* router : {map.fromObjects.get(), map.fromTable.get()}) {
      map.Use(RouteProfile(RouteProfileType::Car));
      const double car = length(*router, from, to);
      EXPECT_NEAR(car, c.carsPass ? 668 : 1331, 4);
      // The points next to the barrier stay reachable.
      EXPECT_NEAR(length(*router, from, Vdm1WebMercatorPoint(0.001, 0)), 222, 2);
      EXPECT_NEAR(length(*router, to, Vdm1WebMercatorPoint(0.003, 0)), 222, 2);
      map.Use(RouteProfile(RouteProfileType::Walk));
      EXPECT_NEAR(length(*router, from, to), 668, 4);
    }
  }
  std::remove(path.c_str());
}

// Two ways that cross at one position, each with a node of its own there
// (no shared node): they stay apart, so that no route turns from one onto
// the other there, while a third way that shares its node with the first
// way at another position is a junction. The traffic signal on the second
// way's node goes with that node, not to the first way's point.
TEST(OsmRoutingTest, DistinctNodesAtOnePositionStayApart) {
  const std::string dir = BuildDir() + "/tests/tools/output";
  ::mkdir(dir.c_str(), 0755);
  const std::string path = dir + "/osm_routing_one_position.osm";
  std::string xml = R"(<?xml version="1.0" encoding="UTF-8"?><osm version="0.6" generator="hand">)"
                    R"(<node id="1" version="1" lat="0" lon="-0.002"/>)"
                    R"(<node id="2" version="1" lat="0" lon="0"/>)"
                    R"(<node id="3" version="1" lat="0" lon="0.002"/>)"
                    R"(<node id="4" version="1" lat="-0.002" lon="0"/>)"
                    R"(<node id="5" version="1" lat="0" lon="0"><tag k="highway" v="traffic_signals"/></node>)"
                    R"(<node id="6" version="1" lat="0.002" lon="0"/>)"
                    R"(<node id="7" version="1" lat="0.002" lon="0.002"/>)"
                    R"(<way id="100" version="1"><nd ref="1"/><nd ref="2"/><nd ref="3"/>)"
                    R"(<tag k="highway" v="residential"/></way>)"
                    R"(<way id="101" version="1"><nd ref="4"/><nd ref="5"/><nd ref="6"/>)"
                    R"(<tag k="highway" v="residential"/></way>)"
                    R"(<way id="102" version="1"><nd ref="3"/><nd ref="7"/>)"
                    R"(<tag k="highway" v="residential"/></way></osm>)";
  WriteFileBytes(path, reinterpret_cast<const uint8_t*>(xml.data()), xml.size());
  OsmTestExtract extract(path);
  OsmRoutingMap map(extract);
  EXPECT_EQ(map.figures.nodesMoved, 1u);
  const AStar::CRouteInfo& graph = map.fromObjects->Graph();
  for (const AStar::CNode& node : graph.Nodes())
    EXPECT_LT(node.Arcs.Size(), 3u) << node.Point.x << ", " << node.Point.y;
  // No node of the graph (no junction) carries the signal.
  size_t lights = 0;
  for (const AStar::CNode& node : graph.Nodes()) lights += node.TrafficLight();
  EXPECT_EQ(lights, 0u);
  for (AStar::CRouter* router : {map.fromObjects.get(), map.fromTable.get()}) {
    for (const RouteProfile& profile : {RouteProfile(RouteProfileType::Car), RouteProfile(RouteProfileType::Walk)}) {
      map.Use(profile);
      // Along each way, and from one to the third through their shared
      // node; from one way onto the other only where they are joined.
      EXPECT_NE(AstarLeg(*router, Vdm1WebMercatorPoint(-0.002, 0), Vdm1WebMercatorPoint(0.002, 0.002)),
                KAstarUnreachable);
      EXPECT_NE(AstarLeg(*router, Vdm1WebMercatorPoint(0, -0.002), Vdm1WebMercatorPoint(0, 0.002)), KAstarUnreachable);
      EXPECT_EQ(AstarLeg(*router, Vdm1WebMercatorPoint(-0.002, 0), Vdm1WebMercatorPoint(0, 0.002)), KAstarUnreachable);
      EXPECT_EQ(AstarLeg(*router, Vdm1WebMercatorPoint(0, -0.002), Vdm1WebMercatorPoint(0.002, 0)), KAstarUnreachable);
    }
  }
  // So with every other kind of route data, through the framework (the
  // hierarchies with their stored car profile).
  Vdm1MapBuilder builder = OsmMapBuilder(OsmMapName(path));
  ReadOsmFile(path, builder, true);
  ReadOsmRoads(path, builder, false, nullptr);
  for (const int kind : {13, 18, 11, 15}) {
    SCOPED_TRACE("route table " + std::to_string(kind));
    const TempFile file(WriteOsmRouteKindMap(builder, kind).bytes);
    Framework::Param param;
    param.MapFileName = String(file.Path());
    param.StyleSheetText = FrameworkSheet("");
    Result error;
    const std::unique_ptr<Framework> framework = Framework::New(error, param);
    ASSERT_EQ(error, KErrorNone);
    const auto routed = [&](Point a, Point b) {
      const std::vector<PointFP> points{PointFP(a.x, a.y), PointFP(b.x, b.y)};
      Result code = KErrorNone;
      return framework->CreateRoute(code, RouteProfile(RouteProfileType::Car),
                                    RouteCoordSet(points, CoordType::Map, LocationMatchParam())) != nullptr;
    };
    EXPECT_TRUE(routed(Vdm1WebMercatorPoint(-0.002, 0), Vdm1WebMercatorPoint(0.002, 0.002)));
    EXPECT_TRUE(routed(Vdm1WebMercatorPoint(0, -0.002), Vdm1WebMercatorPoint(0, 0.002)));
    EXPECT_FALSE(routed(Vdm1WebMercatorPoint(-0.002, 0), Vdm1WebMercatorPoint(0, 0.002)));
    EXPECT_FALSE(routed(Vdm1WebMercatorPoint(0, -0.002), Vdm1WebMercatorPoint(0.002, 0)));
  }
  std::remove(path.c_str());
}

// Liechtenstein's Guflinastrasse (way 330787384) and Gädamistrasse (way
// 333829151) have a node each at 47.1245395, 9.5494956 (nodes 3377888721
// and 3408811474) and no node in common: the map keeps them apart, where
// the two roads were joined into a junction that routes turned at.
TEST(OsmRoutingTest, LiechtensteinsTwoNodesAtOnePositionStayApart) {
  VELDSPIRE_REQUIRE_SHARED_DATA(path, "osm/liechtenstein-latest.osm.pbf");
  OsmRoutingMap& map = OsmRoutingMapOf(path);
  EXPECT_GT(map.figures.nodesMoved, 0u);
  const Point p = Vdm1WebMercatorPoint(9.5494956, 47.1245395);
  // No node there joins the two roads.
  size_t near = 0;
  for (const AStar::CNode& node : map.fromObjects->Graph().Nodes()) {
    if (std::abs(node.Point.x - p.x) > 2 || std::abs(node.Point.y - p.y) > 2) continue;
    near++;
    std::set<std::string> names;
    for (const AStar::TArc* a : node.Arcs) {
      const std::unique_ptr<MapObject> road = a->LoadMapObject();
      if (road) names.insert(road->StringAttributeForLocale(Text(), nullptr).CreateUtf8String());
    }
    EXPECT_FALSE(names.count("Guflinastrasse") && names.count("Gädamistrasse"));
  }
  EXPECT_GE(near, 1u);
}
