// The other kinds of prepared route data on real roads: the OSM tool's maps
// with route table 13 (the turn-expanded graph), 18 (its compact form) and
// 11 and 14 (contraction hierarchies of the car, cycle and walk profiles),
// each read back by its router; legs between random junctions checked
// against searches written apart from the routers: the turn-expanded and
// compact routers against a Dijkstra over the graph they hold after
// matching, the contraction-hierarchy router against a node-based Dijkstra
// with its own rules over the road arcs, and, for walking without turn
// times, against the A* router. The shortcuts never pass a forbidden turn.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "base/veldspire_result.h"
#include "draw/veldspire_map.h"
#include "mapdata/veldspire_type1_map_database.h"
#include "osm2vdm1/veldspire_osm_ch_oracle.h"
#include "osm2vdm1/veldspire_osm_contraction.h"
#include "osm2vdm1/veldspire_osm_converter.h"
#include "osm2vdm1/veldspire_osm_roads.h"
#include "osm2vdm1/veldspire_osm_route_kinds.h"
#include "routing/veldspire_astar_router.h"
#include "routing/veldspire_compact_router.h"
#include "routing/veldspire_contraction_hierarchy_router.h"
#include "routing/veldspire_route.h"
#include "routing/veldspire_route_cost.h"
#include "routing/veldspire_route_info2.h"
#include "routing/veldspire_route_param.h"
#include "routing/veldspire_route_profile.h"
#include "routing/veldspire_turn_expanded_router.h"
#include "support/veldspire_astar_oracle.h"
#include "support/veldspire_command_tool.h"
#include "support/veldspire_router_fixtures.h"
#include "support/veldspire_test_data.h"
#include "support/veldspire_turn_oracles.h"
#include "support/veldspire_vdm1_read.h"
#include "vdm1/veldspire_chunked_input_stream.h"

using namespace VeldspireCore;
using namespace VeldspireTest;
using VeldspireCore::Router::CContractionHierarchyRouter;

// One extract converted once: its roads, the A* map and the map of every
// other kind of route table, each with its own database.
class OsmRouteKindMaps {
 public:
  explicit OsmRouteKindMaps(const std::string& path) : builder(OsmMapBuilder(OsmMapName(path))) {
    ReadOsmFile(path, builder, true);
    ReadOsmRoads(path, builder, false, nullptr);
    astarFile = WriteOsmRoutableMap(builder, nullptr);
    for (const int kind : KOsmRouteKinds) files[kind] = WriteOsmRouteKindMap(builder, kind, &figures[kind]);
  }
  // A map over a fresh database of the file.
  static std::shared_ptr<CMap> MapOf(const Vdm1File& file) { return RoadMap(OpenVdm1(file)); }

  Vdm1MapBuilder builder;
  Vdm1File astarFile;
  std::map<int, Vdm1File> files;
  std::map<int, TOsmRouteKindFigures> figures;
};

namespace {

OsmRouteKindMaps& OsmRouteKindMapsOf(const std::string& path) {
  static std::map<std::string, std::unique_ptr<OsmRouteKindMaps>> maps;
  std::unique_ptr<OsmRouteKindMaps>& m = maps[path];
  if (!m) m = std::make_unique<OsmRouteKindMaps>(path);
  return *m;
}

constexpr uint64_t KOsmKindUnreachable = KTurnOracleUnreachable;

// The leg's cost; unreachable when start and end are not connected.
uint64_t OsmKindLeg(Router::CRouter& router, Point from, Point to) {
  RoutePointInternal start;
  start.Point = from;
  RoutePointInternal end;
  end.Point = to;
  uint64_t cost = 0;
  try {
    router.CalculateRoute(start, end, false, &cost, nullptr);
  } catch (const Result& error) {
    if (error != KErrorRouteStartAndEndNotConnected) throw;
    return KOsmKindUnreachable;
  }
  return cost;
}

RouteProfile OsmKindProfile(RouteProfileType type, bool turnTimes = true) {
  RouteProfile profile(type);
  if (!turnTimes) {
    profile.TurnTime = 0;
    profile.UTurnTime = 0;
    profile.CrossTrafficTurnTime = 0;
    profile.TrafficLightTime = 0;
  }
  return profile;
}

// The A* graph of the routable map's roads, as the tool reads it.
std::unique_ptr<AStar::CRouteInfo> OsmKindGraph(CMapDataBase& db) {
  return std::make_unique<AStar::CRouteInfo>(nullptr, std::vector<CMapDataBase*>{&db}, false, false, nullptr, nullptr);
}

}  // namespace

TEST(OsmRouteKindsTest, EveryKindIsWrittenInAMapOfItsOwnAndReadByItsRouter) {
  VELDSPIRE_REQUIRE_SHARED_DATA(path, "osm/bus.osm.pbf");
  OsmRouteKindMaps& maps = OsmRouteKindMapsOf(path);
  const auto astarDb = OpenVdm1(maps.astarFile);
  const std::unique_ptr<AStar::CRouteInfo> graph = OsmKindGraph(*astarDb);
  for (const int kind : KOsmRouteKinds) {
    SCOPED_TRACE(kind);
    const std::shared_ptr<CMap> map = OsmRouteKindMaps::MapOf(maps.files[kind]);
    CMapDataBase& db = *map->Db();
    // The map carries its kind and no A* table.
    EXPECT_NE(db.TableInfo(kind).start, 0);
    EXPECT_EQ(db.TableInfo(10).start, 0);
    EXPECT_GT(maps.figures[kind].tableBytes, 1000u);
    if (kind == 13) {
      // Read back, the stored graph is the graph of the roads.
      TurnExpanded::CTurnExpandedRouter stored(map, {&db}, nullptr, true, {});
      TurnExpanded::CTurnExpandedRouter built(map, {&db}, nullptr, false, {});
      EXPECT_EQ(stored.Nodes().size(), 2 * graph->Arcs().size());
      EXPECT_EQ(stored.Nodes().size(), built.Nodes().size());
      EXPECT_EQ(stored.TurnArcs().size(), built.TurnArcs().size());
      EXPECT_EQ(maps.figures[kind].nodes, built.Nodes().size());
    } else if (kind == 18) {
      // One "_route" object per road piece, and a pair of nodes for each.
      CompactRouting::CTurnExpandedCompactRouter router(map, db);
      EXPECT_EQ(router.Graph().NodeCount(), 2 * graph->Arcs().size());
      size_t objects = 0;
      for (size_t i = 0; i < db.Layers(); i++)
        if (db.LayerName(i)->CreateUtf8String() == "_route") objects++;
      EXPECT_EQ(objects, 1u);
    } else {
      // Three profiles, each with its layer, its graph of every road arc
      // and its shortcuts.
      CContractionHierarchyRouter router(map, {&db}, kind);
      ASSERT_EQ(router.BuiltInProfileCount(), 3u);
      for (uint64_t p = 0; p < 3; p++) EXPECT_EQ(router.BuiltInProfile(p)->Name, OsmBuiltInRouteProfiles()[p].Name);
      std::vector<std::string> layers;
      for (size_t i = 0; i < db.Layers(); i++) layers.push_back(db.LayerName(i)->CreateUtf8String());
      for (const char* layer : {"_route", "_route1", "_route2"})
        EXPECT_NE(std::find(layers.begin(), layers.end(), layer), layers.end()) << layer;
      EXPECT_EQ(maps.figures[kind].nodes, 3 * graph->Nodes().size());
      EXPECT_GT(maps.figures[kind].shortcuts, graph->Arcs().size() / 2);
      EXPECT_LT(maps.figures[kind].coreNodes, graph->Nodes().size());
    }
  }
}

// Over every shortcut of every profile: it costs what its road arcs cost,
// its road arcs join up, and no turn inside it is forbidden; on monaco's
// car graph the restrictions are there to be passed.
TEST(OsmRouteKindsTest, ShortcutsStandForTheirRoadArcsAndPassNoForbiddenTurn) {
  VELDSPIRE_REQUIRE_SHARED_DATA(path, "osm/monaco.osm.pbf");
  OsmRouteKindMaps& maps = OsmRouteKindMapsOf(path);
  const auto db = OpenVdm1(maps.astarFile);
  const std::unique_ptr<AStar::CRouteInfo> graph = OsmKindGraph(*db);
  const std::vector<RouteProfile> profiles = OsmBuiltInRouteProfiles();
  for (size_t p = 0; p < profiles.size(); p++) {
    SCOPED_TRACE(profiles[p].Name);
    OsmCHGraph g = OsmCHRoadGraph(*graph, profiles[p]);
    // Car, cycle, walk: pedestrians obey no turn restriction.
    const bool car = p == 0;
    EXPECT_EQ(g.restrictionLists.empty(), p == 2);
    OsmContract(g);
    ASSERT_GT(g.arcs.size(), g.roadArcs);
    size_t restrictedTurns = 0;
    for (uint32_t s = uint32_t(g.roadArcs); s < g.arcs.size(); s++) {
      const OsmCHGraph::Arc& shortcut = g.arcs[s];
      const std::vector<uint32_t> roads = OsmCHExpand(g, s, shortcut.from);
      ASSERT_GE(roads.size(), 2u);
      uint64_t cost = 0;
      uint32_t at = shortcut.from;
      for (size_t i = 0; i < roads.size(); i++) {
        const OsmCHGraph::Arc& arc = g.arcs[roads[i]];
        ASSERT_TRUE(arc.from == at || arc.to == at) << "shortcut " << s << " does not join up";
        EXPECT_TRUE(OsmCHTravelAllowed(arc, at));
        cost += arc.cost;
        at = arc.from == at ? arc.to : arc.from;
        if (i > 0) {
          EXPECT_FALSE(OsmCHTurnForbidden(g, g.arcs[roads[i - 1]], arc)) << "shortcut " << s;
        }
      }
      EXPECT_EQ(at, shortcut.to);
      EXPECT_EQ(cost, shortcut.cost);
      if (testing::Test::HasFailure()) return;
    }
    // Forbidden turns exist between the road arcs of the car's graph.
    std::vector<std::vector<uint32_t>> into(g.nodes.size());
    for (uint32_t a = 0; a < g.roadArcs && car; a++)
      if (g.arcs[a].restrictionList) into[g.arcs[a].to].push_back(a);
    for (uint32_t b = 0; b < g.roadArcs && car; b++)
      for (const uint32_t a : into[g.arcs[b].from])
        restrictedTurns += a != b && OsmCHTurnForbidden(g, g.arcs[a], g.arcs[b]);
    if (car) {
      EXPECT_GT(restrictedTurns, 10u);
    }
  }
}

// Legs between random junctions of bus and monaco for the three stored
// profiles equal the node oracle's; a difference is allowed only where a
// restriction binds the pair (the oracle without restrictions differs),
// and is printed, and no leg is cheaper than the arc-based search allows
// (which would pass a forbidden turn). Walking legs also equal A*'s
// without turn times.
TEST(OsmRouteKindsTest, ContractionHierarchyLegsEqualTheNodeOracleOnRandomJunctionPairs) {
  for (const char* name : {"bus", "monaco"}) {
    SCOPED_TRACE(name);
    VELDSPIRE_REQUIRE_SHARED_DATA(path, std::string("osm/") + name + ".osm.pbf");
    OsmRouteKindMaps& maps = OsmRouteKindMapsOf(path);
    const auto astarDb = OpenVdm1(maps.astarFile);
    AStar::CRouter astar(nullptr, {astarDb.get()}, true, nullptr);
    astar.SetProfile(OsmKindProfile(RouteProfileType::Walk, false));
    astar.SetProfileInternal();
    const std::unique_ptr<AStar::CRouteInfo> graph = OsmKindGraph(*astarDb);
    const int kind = std::string(name) == "bus" ? 11 : 14;
    const std::shared_ptr<CMap> map = OsmRouteKindMaps::MapOf(maps.files[kind]);
    CContractionHierarchyRouter router(map, {map->Db()}, kind);
    const std::vector<RouteProfile> profiles = OsmBuiltInRouteProfiles();
    for (size_t p = 0; p < profiles.size(); p++) {
      SCOPED_TRACE(profiles[p].Name);
      router.SetBuiltInProfile(p);
      const OsmCHGraph g = OsmCHRoadGraph(*graph, profiles[p]);
      OsmCHOracle oracle(g);
      const bool walk = p == 2;
      const std::vector<uint32_t> junctions = OsmCHJunctions(g);
      ASSERT_GT(junctions.size(), 40u);
      std::mt19937 random(uint32_t(p + 7));
      std::uniform_int_distribution<size_t> pick(0, junctions.size() - 1);
      int reached = 0;
      int bound = 0;
      const int pairs = 150;
      for (int pair = 0; pair < pairs; pair++) {
        const uint32_t a = junctions[pick(random)];
        const uint32_t b = junctions[pick(random)];
        const Point pa = g.nodes[a].position;
        const Point pb = g.nodes[b].position;
        const uint64_t expected = oracle.Leg(a, b, true);
        const uint64_t cost = OsmKindLeg(router, pa, pb);
        reached += cost != KOsmKindUnreachable;
        if (cost != KOsmKindUnreachable) {
          ASSERT_GE(cost, oracle.ArcLeg(a, b))
              << "(" << pa.x << ", " << pa.y << ") to (" << pb.x << ", " << pb.y << ")";
        }
        if (cost != expected && oracle.Leg(a, b, false) != expected) {
          bound++;
          std::printf("%s %s: a restriction binds (%d, %d) to (%d, %d): router %llu, oracle %llu\n", name,
                      profiles[p].Name.c_str(), pa.x, pa.y, pb.x, pb.y, (unsigned long long)cost,
                      (unsigned long long)expected);
          continue;
        }
        ASSERT_EQ(cost, expected) << "(" << pa.x << ", " << pa.y << ") to (" << pb.x << ", " << pb.y << ")";
        if (walk) {
          EXPECT_EQ(cost, OsmKindLeg(astar, pa, pb)) << "A*: (" << pa.x << ", " << pa.y << ")";
        }
      }
      EXPECT_GT(reached, pairs / 2);
      EXPECT_LE(bound, pairs / 20);
    }
  }
}

// Legs between random junctions on the turn-expanded router of table 13
// and the compact router of table 18 equal a Dijkstra over the graph each
// holds after matching the leg's points.
TEST(OsmRouteKindsTest, TurnExpandedAndCompactLegsEqualTheirOraclesOnRandomJunctionPairs) {
  for (const char* name : {"bus", "monaco"}) {
    SCOPED_TRACE(name);
    VELDSPIRE_REQUIRE_SHARED_DATA(path, std::string("osm/") + name + ".osm.pbf");
    OsmRouteKindMaps& maps = OsmRouteKindMapsOf(path);
    const auto astarDb = OpenVdm1(maps.astarFile);
    const std::unique_ptr<AStar::CRouteInfo> graph = OsmKindGraph(*astarDb);
    const std::shared_ptr<CMap> teMap = OsmRouteKindMaps::MapOf(maps.files[13]);
    TurnExpanded::CTurnExpandedRouter te(teMap, {teMap->Db()}, nullptr, true, {});
    const std::shared_ptr<CMap> compactMap = OsmRouteKindMaps::MapOf(maps.files[18]);
    CompactRouting::CTurnExpandedCompactRouter compact(compactMap, *compactMap->Db());
    for (const RouteProfileType type : {RouteProfileType::Car, RouteProfileType::Walk}) {
      SCOPED_TRACE(type == RouteProfileType::Car ? "car" : "walk");
      const RouteProfile profile = OsmKindProfile(type);
      for (Router::CRouter* router : {static_cast<Router::CRouter*>(&te), static_cast<Router::CRouter*>(&compact)}) {
        router->SetProfile(profile);
        router->SetProfileInternal();
      }
      const OsmCHGraph g = OsmCHRoadGraph(*graph, profile);
      const std::vector<uint32_t> junctions = OsmCHJunctions(g);
      std::mt19937 random(type == RouteProfileType::Car ? 41u : 43u);
      std::uniform_int_distribution<size_t> pick(0, junctions.size() - 1);
      int reached = 0;
      int privateWays = 0;
      const int pairs = 80;
      for (int pair = 0; pair < pairs; pair++) {
        const Point a = g.nodes[junctions[pick(random)]].position;
        const Point b = g.nodes[junctions[pick(random)]].position;
        const uint64_t teCost = OsmKindLeg(te, a, b);
        const uint64_t teExpected = TurnRouterOracle(te, te.StartNode(), te.EndNode());
        // The router keeps one access state a node, that of its cheapest
        // arrival; where private roads change the cheapest way a dearer
        // arrival may have kept a way out: printed.
        if (teCost != teExpected && TurnRouterOracle(te, te.StartNode(), te.EndNode(), true) != teExpected) {
          privateWays++;
          std::printf("%s: private roads change the leg (%d, %d) to (%d, %d): router %llu, oracle %llu\n", name, a.x,
                      a.y, b.x, b.y, (unsigned long long)teCost, (unsigned long long)teExpected);
        } else {
          ASSERT_EQ(teCost, teExpected) << "table 13: (" << a.x << ", " << a.y << ") to (" << b.x << ", " << b.y << ")";
        }
        const uint64_t compactCost = OsmKindLeg(compact, a, b);
        ASSERT_EQ(compactCost,
                  CompactOracle(compact.Graph(), *compact.Graph().Calculation(), compact.ProfileInternal()))
            << "table 18: (" << a.x << ", " << a.y << ") to (" << b.x << ", " << b.y << ")";
        reached += teCost != KOsmKindUnreachable;
      }
      // Bus has many private roads: a third of the pairs at least.
      EXPECT_GT(reached, pairs / 3);
      EXPECT_LE(privateWays, pairs / 20);
    }
  }
}

// Liechtenstein moved 0.52° west, where the 9° meridian cuts it: the tiled
// hierarchy has one map per degree square, and legs between random
// junctions, many of them across the line, equal the node oracle's over
// the moved roads as on a single map.
TEST(OsmRouteKindsTest, TiledHierarchyRoutesAcrossADegreeLine) {
  VELDSPIRE_REQUIRE_SHARED_DATA(path, "osm/liechtenstein-latest.osm.pbf");
  Vdm1MapBuilder builder = OsmMapBuilder("liechtenstein");
  ReadOsmFile(path, builder, true);
  ReadOsmRoads(path, builder, false, nullptr);
  std::vector<uint16_t> squares;
  const std::vector<Vdm1File> files = WriteOsmTiledRouteMaps(builder, -0.52, &squares);
  ASSERT_EQ(squares.size(), 2u);
  // 47° N, 8° E and 9° E.
  EXPECT_EQ(squares[0], (47 + 90) * 360 + 8 + 180);
  EXPECT_EQ(squares[1], squares[0] + 1);
  std::vector<std::unique_ptr<CMapDataBase>> databases;
  std::vector<CMapDataBase*> pointers;
  for (const Vdm1File& file : files) {
    databases.push_back(OpenVdm1(file));
    pointers.push_back(databases.back().get());
  }
  const std::shared_ptr<CMap> map = RoadMap(std::move(databases.front()));
  CContractionHierarchyRouter router(map, pointers, 16);
  ASSERT_EQ(router.Inputs().size(), 2u);
  ASSERT_EQ(router.BuiltInProfileCount(), 3u);

  const Vdm1File source = WriteOsmRoutableMap(builder, nullptr);
  const auto db = OpenVdm1(source);
  const std::unique_ptr<AStar::CRouteInfo> graph = OsmKindGraph(*db);
  const int32_t shift = Vdm1WebMercatorPoint(-0.52, 0).x - Vdm1WebMercatorPoint(0, 0).x;
  const std::vector<RouteProfile> profiles = OsmBuiltInRouteProfiles();
  for (const size_t p : {size_t(0), size_t(2)}) {
    SCOPED_TRACE(profiles[p].Name);
    router.SetBuiltInProfile(p);
    OsmCHGraph g = OsmCHRoadGraph(*graph, profiles[p]);
    for (OsmCHGraph::Node& node : g.nodes) node.position.x += shift;
    OsmCHOracle oracle(g);
    const std::vector<uint32_t> junctions = OsmCHJunctions(g);
    std::mt19937 random(uint32_t(53 + p));
    std::uniform_int_distribution<size_t> pick(0, junctions.size() - 1);
    int across = 0;
    int bound = 0;
    const int pairs = 100;
    for (int pair = 0; pair < pairs; pair++) {
      const uint32_t a = junctions[pick(random)];
      const uint32_t b = junctions[pick(random)];
      const Point pa = g.nodes[a].position;
      const Point pb = g.nodes[b].position;
      const uint64_t expected = oracle.Leg(a, b, true);
      const uint64_t cost = OsmKindLeg(router, pa, pb);
      across += OsmDegreeSquare(pa) != OsmDegreeSquare(pb) && cost != KOsmKindUnreachable;
      if (cost != expected && oracle.Leg(a, b, false) != expected) {
        bound++;
        std::printf("liechtenstein %s: a restriction binds (%d, %d) to (%d, %d): router %llu, oracle %llu\n",
                    profiles[p].Name.c_str(), pa.x, pa.y, pb.x, pb.y, (unsigned long long)cost,
                    (unsigned long long)expected);
        continue;
      }
      ASSERT_EQ(cost, expected) << "(" << pa.x << ", " << pa.y << ") to (" << pb.x << ", " << pb.y << ")";
    }
    EXPECT_GT(across, pairs / 10);
    EXPECT_LE(bound, pairs / 20);
  }
}

// The program writes each kind's map, or one map a degree square, and
// refuses kinds and shifts it does not know.
TEST(OsmRouteKindsTest, TheProgramWritesEachKindAndRefusesWhatItDoesNotKnow) {
  VELDSPIRE_REQUIRE_SHARED_DATA(path, "osm/bus.osm.pbf");
  const std::string program = VELDSPIRE_OSM2VDM1;
  const std::string dir = BuildDir() + "/tests/tools/output";
  ::mkdir(dir.c_str(), 0755);
  const std::string map = dir + "/osm_route_kinds.vdm1";
  const auto run = [&](const std::string& options) {
    return CommandOutput("'" + program + "' '" + path + "' '" + map + "' " + options + " 2>&1; echo status=$?");
  };
  const std::string written = run("--route --route-table 14");
  EXPECT_NE(written.find("route table 14: "), std::string::npos) << written;
  EXPECT_NE(written.find("preparation "), std::string::npos) << written;
  EXPECT_NE(written.find("peak memory "), std::string::npos) << written;
  EXPECT_NE(written.find("status=0"), std::string::npos) << written;
  const std::string bytes = ReadFileBytes(map);
  const auto db = std::make_unique<CType1MapDataBase>(
      std::make_unique<ChunkedInputStream>(std::vector<uint8_t>(bytes.begin(), bytes.end()), 4096));
  EXPECT_NE(db->TableInfo(14).start, 0);
  // Bus (8.7° E, 49.5° N) moved 0.6° west: one map, for the square at
  // 8° E, 49° N, named after its number.
  const std::string tiled = run("--route --route-table 16 --shift-longitude -0.6");
  EXPECT_NE(tiled.find("status=0"), std::string::npos) << tiled;
  const std::string square = std::to_string((49 + 90) * 360 + 8 + 180);
  EXPECT_NE(tiled.find("map " + dir + "/osm_route_kinds-" + square + ".vdm1\n"), std::string::npos) << tiled;
  for (const char* bad :
       {"--route --route-table 12", "--route --route-table x", "--route-table 14",
        "--route --route-table 14 --shift-longitude 1", "--route --route-table 16 --shift-longitude 200",
        "--route --route-table 16 --shift-longitude 1x"})
    EXPECT_NE(run(bad).find("status=2"), std::string::npos) << bad;
}
