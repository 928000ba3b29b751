// The other kinds of prepared route data on real roads: the OSM tool's maps
// with route table 13 (the turn-expanded graph), 18 (its compact form), 11
// and 14 (contraction hierarchies of the car, cycle and walk profiles) and
// 16 (the hierarchy tiled over degree squares), each read back by its
// router; legs between random junctions checked against searches written
// apart from the routers: the turn-expanded and compact routers against a
// Dijkstra over the graph they hold after matching, the contraction-
// hierarchy router against a node-based Dijkstra with its own rules over
// the road arcs, and, for walking without turn times, against the A*
// router. The shortcuts never pass a forbidden turn.
// Table 15 (the turn-expanded hierarchy with hub labels) and its tiled form
// 17: label meetings and legs against a Dijkstra over the turn-expanded
// graph, read through the route server.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "base/veldspire_file_buffer.h"
#include "base/veldspire_result.h"
#include "base/veldspire_string.h"
#include "draw/veldspire_map.h"
#include "framework/veldspire_framework_map_dataset.h"
#include "mapdata/veldspire_map_object.h"
#include "mapdata/veldspire_type1_map_database.h"
#include "osm2vdm1/veldspire_osm_ch_oracle.h"
#include "osm2vdm1/veldspire_osm_contraction.h"
#include "osm2vdm1/veldspire_osm_converter.h"
#include "osm2vdm1/veldspire_osm_roads.h"
#include "osm2vdm1/veldspire_osm_route_kinds.h"
#include "routing/veldspire_astar_router.h"
#include "routing/veldspire_compact_router.h"
#include "routing/veldspire_contraction_hierarchy_router.h"
#include "routing/veldspire_location_match_param.h"
#include "routing/veldspire_road_type.h"
#include "routing/veldspire_route.h"
#include "routing/veldspire_route_cost.h"
#include "routing/veldspire_route_info2.h"
#include "routing/veldspire_route_param.h"
#include "routing/veldspire_route_profile.h"
#include "routing/veldspire_route_server.h"
#include "routing/veldspire_tech_labels.h"
#include "routing/veldspire_tech_router.h"
#include "routing/veldspire_turn_expanded_router.h"
#include "support/veldspire_astar_oracle.h"
#include "support/veldspire_command_tool.h"
#include "support/veldspire_router_fixtures.h"
#include "support/veldspire_stream_fixtures.h"
#include "support/veldspire_tech_writer.h"
#include "support/veldspire_test_data.h"
#include "support/veldspire_turn_oracles.h"
#include "support/veldspire_vdm1_read.h"
#include "vdm1/veldspire_chunked_input_stream.h"
#include "veldspire_osm_test_extract.h"

using namespace VeldspireCore;
using namespace VeldspireTest;
using VeldspireCore::Router::CContractionHierarchyRouter;
using VeldspireCore::Router::CTECHRouter;

namespace {

// A map over a fresh database of the file.
std::shared_ptr<CMap> OsmKindMapOf(const Vdm1File& file) { return RoadMap(OpenVdm1(file)); }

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

// `pairs` pairs of the junctions drawn at random with the seed, the start
// of each pair drawn before its end.
std::vector<std::pair<uint32_t, uint32_t>> OsmJunctionPairs(const std::vector<uint32_t>& junctions, int pairs,
                                                            uint32_t seed) {
  std::mt19937 random(seed);
  std::uniform_int_distribution<size_t> pick(0, junctions.size() - 1);
  std::vector<std::pair<uint32_t, uint32_t>> drawn;
  for (int pair = 0; pair < pairs; pair++) {
    const uint32_t a = junctions[pick(random)];
    drawn.emplace_back(a, junctions[pick(random)]);
  }
  return drawn;
}

// The reference of every node of the turn-expanded graph `g` (its roads
// moved `shiftX` map units east) in the route layer of profile `p` of the
// databases: each road object names its two nodes in "_p", relative to
// the degree square of a tiled table's database.
std::vector<int64_t> OsmTechReferences(const std::vector<CType1MapDataBase*>& databases, const TechGraph& g, size_t p,
                                       int32_t shiftX, bool tiled) {
  std::map<std::vector<std::pair<int32_t, int32_t>>, size_t> roads;
  for (size_t r = 0; r < g.roads.size(); r++) {
    std::vector<std::pair<int32_t, int32_t>> key;
    for (const Point& q : g.roads[r].points) key.push_back({q.x + shiftX, q.y});
    roads[key] = r;
  }
  std::vector<int64_t> references(g.nodes.size(), 0);
  Vdm1Request request;
  request.layer = p == 0 ? "_route" : "_route" + std::to_string(p);
  for (CType1MapDataBase* db : databases) {
    for (const auto& object : Vdm1Load(*db, request)) {
      const std::vector<Point> points = Vdm1Geometry(*object).at(0);
      std::vector<std::pair<int32_t, int32_t>> key;
      for (const Point& q : points) key.push_back({q.x, q.y});
      const auto road = roads.find(key);
      if (road == roads.end()) continue;
      const std::string nodes = object->StringAttributeMap()[String("_p")].CreateUtf8String();
      const size_t bar = nodes.find('|');
      const int64_t square = tiled ? int64_t(OsmDegreeSquare(points.front())) << 32 : 0;
      references[2 * road->second] = square | std::stoll(nodes.substr(0, bar));
      if (bar != std::string::npos) references[2 * road->second + 1] = square | std::stoll(nodes.substr(bar + 1));
    }
  }
  return references;
}

// The roads that the profile's layer lists wrongly: a road is there, with
// both its pieces, exactly when the profile can travel one of them (a
// route point matched to a road of pieces all impassable, a footway for
// the car, would find no route).
int OsmUnlistedRoads(const TechGraph& g, const std::vector<int64_t>& references) {
  int wrong = 0;
  for (size_t r = 0; 2 * r + 1 < g.nodes.size(); r++) {
    const bool usable = g.nodes[2 * r].cost != Router::KNoCost || g.nodes[2 * r + 1].cost != Router::KNoCost;
    for (const size_t v : {2 * r, 2 * r + 1})
      if ((references[v] != 0) != usable && wrong++ < 5)
        ADD_FAILURE() << "road " << r << (usable ? " left out" : " listed, impassable both ways");
  }
  return wrong;
}

// The profile's turn-expanded graph of the A* map's roads, as the tool
// makes it.
TechGraph OsmTechGraph(TurnExpanded::CTurnExpandedRouter& te, const RouteProfile& profile) {
  te.SetProfile(profile);
  te.SetProfileInternal();
  return TechGraphFrom(te);
}

// Label meetings between random nodes, restricted ones among them where
// there are any, against the turn-expanded oracle from the end of the
// first node's piece to the end of the other's, through the restricted
// areas of both and no other: 8 sources and 40 targets. Returns the pairs
// met.
int OsmCheckLabelMeetings(CTECHRouter& router, const TechGraph& g, const std::vector<int64_t>& references,
                          uint32_t seed) {
  std::vector<size_t> open;
  std::vector<size_t> restricted;
  for (size_t v = 0; v < g.nodes.size(); v++)
    if (g.nodes[v].cost != Router::KNoCost) (g.nodes[v].restricted ? restricted : open).push_back(v);
  const std::vector<size_t> areas = TechAreas(g);
  std::mt19937 random(seed);
  const auto pick = [&](int k) {
    const std::vector<size_t>& from = restricted.empty() || k % 4 != 0 ? open : restricted;
    return from[std::uniform_int_distribution<size_t>(0, from.size() - 1)(random)];
  };
  int met = 0;
  for (int i = 0; i < 8; i++) {
    const size_t a = pick(i);
    const Router::CHubLabel from = router.Current().ReadHubLabel(references[a]);
    for (int j = 0; j < 40; j++) {
      const size_t b = pick(j);
      if (b == a) continue;
      const uint32_t cost =
          Router::FindBestRoute(from.Forward, router.Current().ReadHubLabel(references[b]).Backward).Cost;
      const uint64_t oracle = TechOracleCost(g, {{a, 0}}, {{b, g.nodes[b].cost}}, TechAreaPieces(g, areas, {a, b}));
      const uint64_t expected = oracle == UINT64_MAX ? uint64_t(Router::KNoCost) : oracle;
      EXPECT_EQ(cost, expected) << "node " << a << (g.nodes[a].restricted ? " (restricted)" : "") << " to " << b
                                << (g.nodes[b].restricted ? " (restricted)" : "");
      if (testing::Test::HasFailure()) return met;
      met += cost != Router::KNoCost;
    }
  }
  return met;
}

// Legs between random junctions of the profile's node graph against the
// oracle from the router's start record to its end record over the
// turn-expanded graph, where the restricted areas (passable restricted
// pieces joined by turns) of the pieces the points match are open. Returns the legs found and counts
// those whose ends lie in different degree squares.
int OsmCheckTechLegs(CTECHRouter& router, const TechGraph& g, const std::vector<int64_t>& references,
                     const OsmCHGraph& nodes, int pairs, uint32_t seed, int* across = nullptr) {
  std::map<int64_t, size_t> index;
  for (size_t v = 0; v < references.size(); v++) index[references[v]] = v;
  const std::vector<size_t> areas = TechAreas(g);
  const std::vector<uint32_t> junctions = OsmCHJunctions(nodes);
  std::mt19937 random(seed);
  std::uniform_int_distribution<size_t> pick(0, junctions.size() - 1);
  int found = 0;
  for (int pair = 0; pair < pairs; pair++) {
    const Point a = nodes.nodes[junctions[pick(random)]].position;
    Point b = nodes.nodes[junctions[pick(random)]].position;
    // Counting legs across a degree line, every second leg ends on the
    // other side of it where there are junctions there.
    for (int k = 0; across && pair % 2 && OsmDegreeSquare(a) == OsmDegreeSquare(b) && k < 100; k++)
      b = nodes.nodes[junctions[pick(random)]].position;
    const uint64_t cost = OsmKindLeg(router, a, b);
    const auto& s = router.Current().StartPoint();
    const auto& e = router.Current().EndPoint();
    std::vector<size_t> ends;
    for (const int64_t n : {s.FirstNode, s.SecondNode, e.FirstNode, e.SecondNode})
      if (n) ends.push_back(index.at(n));
    const std::vector<size_t> open = TechAreaPieces(g, areas, ends);
    const uint64_t expected = TechLegOracleCost(
        g, router.Current(), [&](int64_t n) { return index.at(n); }, open);
    EXPECT_EQ(cost, expected) << "(" << a.x << ", " << a.y << ") to (" << b.x << ", " << b.y << ")";
    if (testing::Test::HasFailure()) return found;
    found += cost != KOsmKindUnreachable;
    if (across) *across += OsmDegreeSquare(a) != OsmDegreeSquare(b) && cost != KOsmKindUnreachable;
  }
  return found;
}

}  // namespace

TEST(OsmRouteKindsTest, EveryKindIsWrittenInAMapOfItsOwnAndReadByItsRouter) {
  VELDSPIRE_REQUIRE_SHARED_DATA(path, "osm/bus.osm.pbf");
  OsmTestExtract& maps = OsmTestExtractOf(path);
  const auto astarDb = OpenVdm1(maps.File(10));
  const std::unique_ptr<AStar::CRouteInfo> graph = OsmKindGraph(*astarDb);
  for (const int kind : KOsmRouteKinds) {
    SCOPED_TRACE(kind);
    const std::shared_ptr<CMap> map = OsmKindMapOf(maps.File(kind));
    CMapDataBase& db = *map->Db();
    // The map carries its kind and no A* table.
    EXPECT_NE(db.TableInfo(kind).start, 0);
    EXPECT_EQ(db.TableInfo(10).start, 0);
    EXPECT_GT(maps.KindFigures(kind).tableBytes, 1000u);
    if (kind == 13) {
      // Read back, the stored graph is the graph of the roads.
      TurnExpanded::CTurnExpandedRouter stored(map, {&db}, nullptr, true, {});
      TurnExpanded::CTurnExpandedRouter built(map, {&db}, nullptr, false, {});
      EXPECT_EQ(stored.Nodes().size(), 2 * graph->Arcs().size());
      EXPECT_EQ(stored.Nodes().size(), built.Nodes().size());
      EXPECT_EQ(stored.TurnArcs().size(), built.TurnArcs().size());
      EXPECT_EQ(maps.KindFigures(kind).nodes, built.Nodes().size());
    } else if (kind == 18) {
      // One "_route" object per road piece, and a pair of nodes for each.
      CompactRouting::CTurnExpandedCompactRouter router(map, db);
      EXPECT_EQ(router.Graph().NodeCount(), 2 * graph->Arcs().size());
      size_t objects = 0;
      for (size_t i = 0; i < db.Layers(); i++)
        if (db.LayerName(i)->CreateUtf8String() == "_route") objects++;
      EXPECT_EQ(objects, 1u);
    } else {
      // Three profiles, each with its layer, its graph (of every road arc,
      // or of both directions of every road arc) and its shortcuts.
      std::unique_ptr<Router::CRouter> router;
      if (kind == 15)
        router = std::make_unique<CTECHRouter>(map, std::vector<CMapDataBase*>{&db}, kind);
      else
        router = std::make_unique<CContractionHierarchyRouter>(map, std::vector<CMapDataBase*>{&db}, kind);
      ASSERT_EQ(router->BuiltInProfileCount(), 3u);
      for (uint64_t p = 0; p < 3; p++) EXPECT_EQ(router->BuiltInProfile(p)->Name, OsmBuiltInRouteProfiles()[p].Name);
      std::vector<std::string> layers;
      for (size_t i = 0; i < db.Layers(); i++) layers.push_back(db.LayerName(i)->CreateUtf8String());
      for (const char* layer : {"_route", "_route1", "_route2"})
        EXPECT_NE(std::find(layers.begin(), layers.end(), layer), layers.end()) << layer;
      const TOsmRouteKindFigures& figures = maps.KindFigures(kind);
      if (kind == 15) {
        EXPECT_EQ(figures.nodes, 3 * 2 * graph->Arcs().size());
        EXPECT_GT(figures.shortcuts, graph->Arcs().size() / 2);
        // Every passable piece has two lists, each holding the piece
        // itself and more.
        EXPECT_GT(figures.labelLists, 3 * graph->Arcs().size());
        EXPECT_GT(figures.labelEntries, 4 * figures.labelLists);
      } else {
        EXPECT_EQ(figures.nodes, 3 * graph->Nodes().size());
        EXPECT_GT(figures.shortcuts, graph->Arcs().size() / 2);
        EXPECT_LT(figures.coreNodes, graph->Nodes().size());
      }
    }
  }
}

// Over every shortcut of every profile: it costs what its road arcs cost,
// its road arcs join up, and no turn inside it is forbidden; on monaco's
// car graph the restrictions are there to be passed.
TEST(OsmRouteKindsTest, ShortcutsStandForTheirRoadArcsAndPassNoForbiddenTurn) {
  VELDSPIRE_REQUIRE_SHARED_DATA(path, "osm/monaco.osm.pbf");
  OsmTestExtract& maps = OsmTestExtractOf(path);
  const auto db = OpenVdm1(maps.File(10));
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
// profiles, on each kind of hierarchy (11, 14, and 16 on the one degree
// square the extract lies in), equal the node oracle's; a difference is
// allowed only where a restriction binds the pair (the oracle without
// restrictions differs), and is printed, and no leg is cheaper than the
// arc-based search allows (which would pass a forbidden turn). Walking
// legs also equal A*'s without turn times.
TEST(OsmRouteKindsTest, ContractionHierarchyLegsEqualTheNodeOracleOnRandomJunctionPairs) {
  for (const char* name : {"bus", "monaco"}) {
    SCOPED_TRACE(name);
    VELDSPIRE_REQUIRE_SHARED_DATA(path, std::string("osm/") + name + ".osm.pbf");
    OsmTestExtract& maps = OsmTestExtractOf(path);
    const auto astarDb = OpenVdm1(maps.File(10));
    AStar::CRouter astar(nullptr, {astarDb.get()}, true, nullptr);
    astar.SetProfile(OsmKindProfile(RouteProfileType::Walk, false));
    astar.SetProfileInternal();
    const std::unique_ptr<AStar::CRouteInfo> graph = OsmKindGraph(*astarDb);
    ASSERT_EQ(maps.Tiles(0).size(), 1u);
    const std::vector<int> kinds = {11, 14, 16};
    std::vector<std::shared_ptr<CMap>> kindMaps;
    std::vector<std::unique_ptr<CContractionHierarchyRouter>> routers;
    for (const int kind : kinds) {
      kindMaps.push_back(OsmKindMapOf(kind == 16 ? maps.Tiles(0).front() : maps.File(kind)));
      routers.push_back(std::make_unique<CContractionHierarchyRouter>(
          kindMaps.back(), std::vector<CMapDataBase*>{kindMaps.back()->Db()}, kind));
    }
    const std::vector<RouteProfile> profiles = OsmBuiltInRouteProfiles();
    for (size_t p = 0; p < profiles.size(); p++) {
      SCOPED_TRACE(profiles[p].Name);
      for (const auto& router : routers) router->SetBuiltInProfile(p);
      const OsmCHGraph g = OsmCHRoadGraph(*graph, profiles[p]);
      OsmCHOracle oracle(g);
      const bool walk = p == 2;
      const std::vector<uint32_t> junctions = OsmCHJunctions(g);
      ASSERT_GT(junctions.size(), 40u);
      std::vector<int> reached(kinds.size(), 0);
      std::vector<int> bound(kinds.size(), 0);
      const int pairs = 150;
      for (const auto& [a, b] : OsmJunctionPairs(junctions, pairs, uint32_t(p + 7))) {
        const Point pa = g.nodes[a].position;
        const Point pb = g.nodes[b].position;
        const uint64_t expected = oracle.Leg(a, b, true);
        const uint64_t free = oracle.Leg(a, b, false);
        uint64_t lowest = KOsmKindUnreachable;
        for (size_t k = 0; k < kinds.size(); k++) {
          SCOPED_TRACE(kinds[k]);
          const uint64_t cost = OsmKindLeg(*routers[k], pa, pb);
          reached[k] += cost != KOsmKindUnreachable;
          if (cost != KOsmKindUnreachable) {
            if (lowest == KOsmKindUnreachable) lowest = oracle.ArcLeg(a, b);
            ASSERT_GE(cost, lowest) << "(" << pa.x << ", " << pa.y << ") to (" << pb.x << ", " << pb.y << ")";
          }
          if (cost != expected && free != expected) {
            bound[k]++;
            std::printf("%s %s, table %d: a restriction binds (%d, %d) to (%d, %d): router %llu, oracle %llu\n", name,
                        profiles[p].Name.c_str(), kinds[k], pa.x, pa.y, pb.x, pb.y, (unsigned long long)cost,
                        (unsigned long long)expected);
            continue;
          }
          ASSERT_EQ(cost, expected) << "(" << pa.x << ", " << pa.y << ") to (" << pb.x << ", " << pb.y << ")";
        }
        if (walk) {
          EXPECT_EQ(expected, OsmKindLeg(astar, pa, pb)) << "A*: (" << pa.x << ", " << pa.y << ")";
        }
      }
      for (size_t k = 0; k < kinds.size(); k++) {
        EXPECT_GT(reached[k], pairs / 2) << kinds[k];
        EXPECT_LE(bound[k], pairs / 20) << kinds[k];
      }
      // Legs between a point on a private road (one the profile may use
      // only with authorisation), at the middle point of its line, and a
      // junction, one way or the other: the router opens the private roads
      // around the point, which the leg travels only before its first
      // public road or after its last, as the oracle does. (Followed
      // anywhere, the hierarchy's searches missed ways that leave such an
      // area and come back into it: a fifth of bus's car legs were dearer.)
      std::vector<uint32_t> privateArcs;
      for (uint32_t a = 0; a < g.roadArcs; a++)
        if (g.arcs[a].restrictedCost != Router::KNoCost && g.arcs[a].from != g.arcs[a].to &&
            g.arcs[a].points.size() >= 3)
          privateArcs.push_back(a);
      if (privateArcs.empty()) continue;
      std::mt19937 random(uint32_t(p + 17));
      std::uniform_int_distribution<size_t> pickArc(0, privateArcs.size() - 1);
      std::uniform_int_distribution<size_t> pickJunction(0, junctions.size() - 1);
      int privateLegs = 0;
      std::vector<int> privateBound(kinds.size(), 0);
      for (int leg = 0; leg < 40; leg++) {
        const uint32_t a = privateArcs[pickArc(random)];
        const uint32_t b = junctions[pickJunction(random)];
        const std::vector<Point>& line = g.arcs[a].points;
        const size_t m = line.size() / 2;
        const double before = Router::ArcDistance(*astarDb, line.data(), line.data() + m + 1);
        const double whole = Router::ArcDistance(*astarDb, line.data(), line.data() + line.size());
        const auto apart = [&](Point end) {
          return std::hypot(double(end.x - line[m].x), double(end.y - line[m].y)) > 6 * 32;
        };
        if (!apart(line.front()) || !apart(line.back()) || !(whole > 0)) continue;
        privateLegs++;
        const OsmCHPlace place{a, before / whole};
        const bool out = leg % 2 == 0;
        const Point pb = g.nodes[b].position;
        const uint64_t expected = out ? oracle.Leg(place, b, true) : oracle.Leg(b, place, true);
        const uint64_t free = out ? oracle.Leg(place, b, false) : oracle.Leg(b, place, false);
        for (size_t k = 0; k < kinds.size(); k++) {
          SCOPED_TRACE(kinds[k]);
          const uint64_t cost = out ? OsmKindLeg(*routers[k], line[m], pb) : OsmKindLeg(*routers[k], pb, line[m]);
          if (cost != expected && free != expected) {
            privateBound[k]++;
            continue;
          }
          ASSERT_EQ(cost, expected) << "(" << line[m].x << ", " << line[m].y << (out ? ") to (" : ") from (") << pb.x
                                    << ", " << pb.y << ")";
        }
      }
      EXPECT_GT(privateLegs, 20);
      for (size_t k = 0; k < kinds.size(); k++) EXPECT_LE(privateBound[k], 2) << kinds[k];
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
    OsmTestExtract& maps = OsmTestExtractOf(path);
    const auto astarDb = OpenVdm1(maps.File(10));
    const std::unique_ptr<AStar::CRouteInfo> graph = OsmKindGraph(*astarDb);
    const std::shared_ptr<CMap> teMap = OsmKindMapOf(maps.File(13));
    TurnExpanded::CTurnExpandedRouter te(teMap, {teMap->Db()}, nullptr, true, {});
    const std::shared_ptr<CMap> compactMap = OsmKindMapOf(maps.File(18));
    CompactRouting::CTurnExpandedCompactRouter compact(compactMap, *compactMap->Db());
    for (const RouteProfileType type : {RouteProfileType::Car, RouteProfileType::Walk}) {
      SCOPED_TRACE(type == RouteProfileType::Car ? "car" : "walk");
      const RouteProfile profile = OsmKindProfile(type);
      for (Router::CRouter* router : {static_cast<Router::CRouter*>(&te), static_cast<Router::CRouter*>(&compact)}) {
        router->SetProfile(profile);
        router->SetProfileInternal();
      }
      const OsmCHGraph g = OsmCHRoadGraph(*graph, profile);
      int reached = 0;
      const int pairs = 80;
      for (const auto& [from, to] :
           OsmJunctionPairs(OsmCHJunctions(g), pairs, type == RouteProfileType::Car ? 41u : 43u)) {
        const Point a = g.nodes[from].position;
        const Point b = g.nodes[to].position;
        const uint64_t teCost = OsmKindLeg(te, a, b);
        ASSERT_EQ(teCost, TurnRouterOracle(te, te.StartNode(), te.EndNode()))
            << "table 13: (" << a.x << ", " << a.y << ") to (" << b.x << ", " << b.y << ")";
        const uint64_t compactCost = OsmKindLeg(compact, a, b);
        ASSERT_EQ(compactCost,
                  CompactOracle(compact.Graph(), *compact.Graph().Calculation(), compact.ProfileInternal()))
            << "table 18: (" << a.x << ", " << a.y << ") to (" << b.x << ", " << b.y << ")";
        reached += teCost != KOsmKindUnreachable;
      }
      // Bus has many private roads: a third of the pairs at least.
      EXPECT_GT(reached, pairs / 3);
    }
  }
}

// The estimate of the A* router (table 10) and of the turn-expanded router
// (table 13) never exceeds what the way to the end still costs, at any node
// of bus (many private roads) and monaco, for legs to a few junctions under
// the car, the walk and the shortest way; the costs still to go come from
// Boost's Dijkstra run backwards from the end. For the shortest way the
// estimate comes close to them somewhere: it still guides the search.
TEST(OsmRouteKindsTest, TheEstimatesNeverExceedTheCostStillToGoAtAnyNode) {
  RouteProfile shortest(RouteProfileType::Car);
  shortest.Shortest = true;
  const std::pair<const char*, RouteProfile> profiles[] = {
      {"car", OsmKindProfile(RouteProfileType::Car)},
      {"walk", OsmKindProfile(RouteProfileType::Walk)},
      {"shortest", shortest},
  };
  for (const char* name : {"bus", "monaco"}) {
    SCOPED_TRACE(name);
    VELDSPIRE_REQUIRE_SHARED_DATA(path, std::string("osm/") + name + ".osm.pbf");
    OsmTestExtract& maps = OsmTestExtractOf(path);
    const auto astarDb = OpenVdm1(maps.File(10));
    AStar::CRouter astar(nullptr, {astarDb.get()}, true, nullptr);
    const std::shared_ptr<CMap> teMap = OsmKindMapOf(maps.File(13));
    TurnExpanded::CTurnExpandedRouter te(teMap, {teMap->Db()}, nullptr, true, {});
    const std::unique_ptr<AStar::CRouteInfo> roads = OsmKindGraph(*astarDb);
    for (const auto& [profileName, profile] : profiles) {
      SCOPED_TRACE(profileName);
      for (Router::CRouter* router : {static_cast<Router::CRouter*>(&astar), static_cast<Router::CRouter*>(&te)}) {
        router->SetProfile(profile);
        router->SetProfileInternal();
      }
      const OsmCHGraph g = OsmCHRoadGraph(*roads, profile);
      size_t checked = 0;
      size_t over = 0;
      double closest = 0;
      // Reports the first nodes whose estimate exceeds the cost still to go.
      const auto check = [&](const char* router, uint64_t estimate, uint64_t toGo, Point at) {
        if (toGo == KOsmKindUnreachable) return;
        checked++;
        if (toGo > 0) closest = std::max(closest, double(estimate) / double(toGo));
        if (estimate > toGo && over++ < 5)
          ADD_FAILURE() << router << ": the estimate " << estimate << " at (" << at.x << ", " << at.y
                        << ") exceeds the cost still to go, " << toGo;
      };
      for (const auto& [from, to] : OsmJunctionPairs(OsmCHJunctions(g), 4, 61)) {
        const Point a = g.nodes[from].position;
        const Point b = g.nodes[to].position;
        SCOPED_TRACE(testing::Message() << "to (" << b.x << ", " << b.y << ")");
        OsmKindLeg(astar, a, b);
        const std::vector<AStar::CNode>& nodes = astar.Graph().Nodes();
        const auto end = std::find_if(nodes.begin(), nodes.end(), [&](const AStar::CNode& n) { return n.Point == b; });
        ASSERT_NE(end, nodes.end());
        const std::vector<uint64_t> astarToGo =
            AstarCostsToNode(astar.Graph(), astar.ProfileInternal(), size_t(end - nodes.begin()));
        for (size_t i = 0; i < nodes.size(); i++)
          check("table 10", astar.Heuristic(nodes[i]), astarToGo[i], nodes[i].Point);

        OsmKindLeg(te, a, b);
        const std::vector<uint64_t> teToGo = TurnRouterCostsToNode(te, te.EndNode());
        for (size_t i = 0; i < te.Nodes().size(); i++)
          check("table 13", i == te.EndNode() ? 0 : te.Heuristic(te.Nodes()[i]), teToGo[i], te.Nodes()[i].Start);
      }
      EXPECT_GT(checked, 4 * (g.nodes.size() / 2));
      EXPECT_EQ(over, 0u);
      if (profile.Shortest) {
        EXPECT_GT(closest, 0.9);
      }
    }
  }
}

// Walking without turn times on bus and monaco (no turn costs, and no
// restriction binds a pedestrian): legs between random junctions cost on
// the compact router of table 18 what they cost on the A* router, and on
// the turn-expanded router of table 13 that plus its two connectors; where
// A* finds no way neither finds one.
TEST(OsmRouteKindsTest, WalkingWithoutTurnTimesCostsWhatAStarDoes) {
  for (const char* name : {"bus", "monaco"}) {
    SCOPED_TRACE(name);
    VELDSPIRE_REQUIRE_SHARED_DATA(path, std::string("osm/") + name + ".osm.pbf");
    OsmTestExtract& maps = OsmTestExtractOf(path);
    const auto astarDb = OpenVdm1(maps.File(10));
    const std::unique_ptr<AStar::CRouteInfo> graph = OsmKindGraph(*astarDb);
    AStar::CRouter astar(nullptr, {astarDb.get()}, true, nullptr);
    const std::shared_ptr<CMap> teMap = OsmKindMapOf(maps.File(13));
    TurnExpanded::CTurnExpandedRouter te(teMap, {teMap->Db()}, nullptr, true, {});
    const std::shared_ptr<CMap> compactMap = OsmKindMapOf(maps.File(18));
    CompactRouting::CTurnExpandedCompactRouter compact(compactMap, *compactMap->Db());
    const RouteProfile walk = OsmKindProfile(RouteProfileType::Walk, false);
    for (Router::CRouter* router : {static_cast<Router::CRouter*>(&astar), static_cast<Router::CRouter*>(&te),
                                    static_cast<Router::CRouter*>(&compact)}) {
      router->SetProfile(walk);
      router->SetProfileInternal();
    }
    const OsmCHGraph g = OsmCHRoadGraph(*graph, walk);
    int reached = 0;
    const int pairs = 150;
    for (const auto& [from, to] : OsmJunctionPairs(OsmCHJunctions(g), pairs, 47u)) {
      // A leg from a junction to itself is no leg to compare.
      if (from == to) continue;
      const Point a = g.nodes[from].position;
      const Point b = g.nodes[to].position;
      const std::string where = "(" + std::to_string(a.x) + ", " + std::to_string(a.y) + ") to (" +
                                std::to_string(b.x) + ", " + std::to_string(b.y) + ")";
      const uint64_t expected = OsmKindLeg(astar, a, b);
      EXPECT_EQ(OsmKindLeg(compact, a, b), expected) << "table 18: " << where;
      const uint64_t teCost = OsmKindLeg(te, a, b);
      if (expected == KOsmKindUnreachable) {
        EXPECT_EQ(teCost, KOsmKindUnreachable) << "table 13: " << where;
      } else {
        const uint64_t connectors = uint64_t(te.Nodes()[te.StartNode()].Cost) + te.Nodes()[te.EndNode()].Cost;
        EXPECT_EQ(teCost, expected + connectors) << "table 13: " << where;
        reached++;
      }
      if (testing::Test::HasFailure()) return;
    }
    EXPECT_GT(reached, pairs / 2);
  }
}

// A grid town of 5 by 4 junctions with two private blocks: the roads
// among the first three columns and rows, and the two roads at the
// opposite corner. Pieces at the corners end where only private roads go
// on. A route that starts or ends on a private road may travel its whole
// block (the router opens it), so the hub labels of every pair of pieces
// meet at the cost of the turn-expanded oracle through the blocks of both
// ends. In the second case the private roads are dear and one road inside
// the first block is public: the cheapest way out of the block's corner
// takes that road and comes back into the block before it leaves. The
// label matrix connects the points that routes connect, at their
// distances.
TEST(OsmRouteKindsTest, HubLabelsLeadThroughPrivateBlocks) {
  constexpr int32_t spacing = 3200;  // 100 m
  const Point origin{16000, 16000};
  struct Case {
    const char* name;
    uint32_t dearer;
    bool publicInside;
    int privateRoads;
    // Pairs of pieces that no route joins: the public road inside the
    // block leads only into the block, which a route between its pieces
    // and public roads or the other block may not enter (2 pieces, 34
    // public and 4 private ones elsewhere, both ways).
    int apart;
  };
  for (const Case& c :
       {Case{"private blocks", 1, false, 14, 0}, Case{"dear, with a public road inside", 8, true, 13, 2 * 2 * 38}}) {
    SCOPED_TRACE(c.name);
    TechGraph graph = TechGridGraph(5, 4, spacing, origin, 9);
    const auto inBlock = [&](const Point& q) { return q.x <= origin.x + 2 * spacing && q.y <= origin.y + 2 * spacing; };
    const auto inCorner = [&](const Point& q) {
      return (q.x >= origin.x + 4 * spacing && q.y >= origin.y + 2 * spacing) ||
             (q.x >= origin.x + 3 * spacing && q.y >= origin.y + 3 * spacing);
    };
    for (TechGraph::Node& node : graph.nodes) {
      TechGraph::Road& road = graph.roads[node.road];
      road.featureWord = RoadWord(9);
      const Point& a = road.points.front();
      const Point& b = road.points.back();
      const bool inside = a.y == origin.y + spacing && b.y == a.y && std::min(a.x, b.x) == origin.x;
      if ((inBlock(a) && inBlock(b) && !(c.publicInside && inside)) || (inCorner(a) && inCorner(b))) {
        node.restricted = true;
        node.cost *= c.dearer;
      }
    }
    const VeldspireTest::TechLabelledMap f(graph, TechContract(graph), {});
    const std::unique_ptr<CTECHRouter> router = f.Router();
    const std::vector<size_t> areas = TechAreas(graph);
    int privatePieces = 0;
    int met = 0;
    for (size_t a = 0; a < graph.nodes.size(); a++) {
      privatePieces += graph.nodes[a].restricted;
      const Router::CHubLabel from = router->Current().ReadHubLabel(f.tables.nodeReferences[a]);
      for (size_t b = 0; b < graph.nodes.size(); b++) {
        if (b == a) continue;
        const Router::CHubLabel to = router->Current().ReadHubLabel(f.tables.nodeReferences[b]);
        const uint32_t cost = Router::FindBestRoute(from.Forward, to.Backward).Cost;
        const uint64_t oracle =
            TechOracleCost(graph, {{a, 0}}, {{b, graph.nodes[b].cost}}, TechAreaPieces(graph, areas, {a, b}));
        ASSERT_EQ(cost, oracle == UINT64_MAX ? uint64_t(Router::KNoCost) : oracle)
            << "node " << a << (graph.nodes[a].restricted ? " (private)" : "") << " to " << b
            << (graph.nodes[b].restricted ? " (private)" : "");
        met += cost != Router::KNoCost;
      }
    }
    EXPECT_EQ(privatePieces, 2 * c.privateRoads);
    EXPECT_EQ(met, int(graph.nodes.size() * (graph.nodes.size() - 1)) - c.apart);

    // Points beside the middle of every second road, private ones among
    // them.
    std::vector<Point> points;
    for (size_t r = 0; r < graph.roads.size(); r += 2) points.push_back(graph.roads[r].points[1]);
    const std::vector<uint32_t> matrix = router->TimeAndDistanceMatrix(points, points, LocationMatchParam(), nullptr);
    for (size_t i = 0; i < points.size(); i++)
      for (size_t j = 0; j < points.size(); j++) {
        if (i == j) continue;
        SCOPED_TRACE(testing::Message() << "road " << 2 * i << " to road " << 2 * j);
        const uint32_t distance = matrix[2 * (i * points.size() + j) + 1];
        RoutePointInternal start;
        start.Point = points[i];
        RoutePointInternal end;
        end.Point = points[j];
        router->CalculateRoute(start, end, false, nullptr, nullptr);
        ASSERT_NE(distance, Router::KNoCost);
        EXPECT_NEAR(double(distance), router->CreateRoute()->Distance, 2.0);
      }
  }
}

// A grid town of 9 by 8 junctions whose first 7 by 6 junctions form one
// private area with a public road through its middle, so that ways
// between its pieces leave it and come back. Each private piece meets 20
// random pieces either way, and itself (the cheapest way round back to
// it), at the cost of the oracle, while its lists name a small part of
// the area's pieces: lists with every piece of the area would make each
// distance query from or to a large area walk the whole area.
TEST(OsmRouteKindsTest, HubLabelsOfALargePrivateAreaNameFewOfItsPieces) {
  constexpr int32_t spacing = 3200;  // 100 m
  const Point origin{16000, 16000};
  TechGraph graph = TechGridGraph(9, 8, spacing, origin, 5);
  const auto inArea = [&](const Point& q) { return q.x <= origin.x + 6 * spacing && q.y <= origin.y + 5 * spacing; };
  for (TechGraph::Node& node : graph.nodes) {
    TechGraph::Road& road = graph.roads[node.road];
    road.featureWord = RoadWord(9);
    const Point& a = road.points.front();
    const Point& b = road.points.back();
    const bool through = a.y == b.y && a.y == origin.y + 3 * spacing;
    node.restricted = inArea(a) && inArea(b) && !through;
  }
  const VeldspireTest::TechLabelledMap f(graph, TechContract(graph), {});
  const std::unique_ptr<CTECHRouter> router = f.Router();
  const std::vector<size_t> areas = TechAreas(graph);
  std::vector<Router::CHubLabel> labels;
  for (const int64_t reference : f.tables.nodeReferences) labels.push_back(router->Current().ReadHubLabel(reference));
  std::mt19937 random(3);
  std::uniform_int_distribution<size_t> piece(0, graph.nodes.size() - 1);
  size_t privatePieces = 0;
  size_t privateHubs = 0;
  for (size_t a = 0; a < graph.nodes.size(); a++) {
    if (!graph.nodes[a].restricted) continue;
    privatePieces++;
    for (const auto* list : {&labels[a].Forward, &labels[a].Backward})
      for (const Router::THubLabelEntry& e : *list) privateHubs += graph.nodes[e.Hub - 1].restricted;
    std::vector<std::pair<size_t, size_t>> pairs{{a, a}};
    for (int k = 0; k < 20; k++) {
      const size_t b = piece(random);
      pairs.insert(pairs.end(), {{a, b}, {b, a}});
    }
    for (const auto& [from, to] : pairs) {
      const uint32_t cost = from == to ? Router::FindBestLoop(labels[from].Forward, labels[to].Backward).Cost
                                       : Router::FindBestRoute(labels[from].Forward, labels[to].Backward).Cost;
      const uint64_t oracle =
          TechOracleCost(graph, {{from, 0}}, {{to, graph.nodes[to].cost}}, TechAreaPieces(graph, areas, {from, to}));
      ASSERT_EQ(cost, std::min<uint64_t>(oracle, Router::KNoCost))
          << "node " << from << (graph.nodes[from].restricted ? " (private)" : "") << " to " << to
          << (graph.nodes[to].restricted ? " (private)" : "");
    }
  }
  // 7 by 6 junctions: 36 streets across and 35 along, less the 6 of the
  // public road, both ways.
  ASSERT_EQ(privatePieces, 2u * (36 + 35 - 6));
  const double perList = double(privateHubs) / double(2 * privatePieces);
  EXPECT_LT(perList, double(privatePieces) / 4);
}

// Table 15 on bus and monaco, for the three stored profiles: the hub
// labels of random pieces meet at the cost of the turn-expanded oracle
// (from the end of one piece to the end of the other, through the
// restricted areas of both and no other), and legs between random junctions cost
// what the oracle finds from the router's start record to its end record.
TEST(OsmRouteKindsTest, HubLabelsAndTechLegsEqualTheTurnExpandedOracle) {
  for (const char* name : {"bus", "monaco"}) {
    SCOPED_TRACE(name);
    VELDSPIRE_REQUIRE_SHARED_DATA(path, std::string("osm/") + name + ".osm.pbf");
    OsmTestExtract& maps = OsmTestExtractOf(path);
    const auto astarDb = OpenVdm1(maps.File(10));
    const std::unique_ptr<AStar::CRouteInfo> graph = OsmKindGraph(*astarDb);
    TurnExpanded::CTurnExpandedRouter te(nullptr, {astarDb.get()}, nullptr, false, {});
    auto db = OpenVdm1(maps.File(15));
    CType1MapDataBase* tech = db.get();
    const std::shared_ptr<CMap> map = RoadMap(std::move(db));
    CTECHRouter router(map, {tech}, 15);
    const std::vector<RouteProfile> profiles = OsmBuiltInRouteProfiles();
    for (size_t p = 0; p < profiles.size(); p++) {
      SCOPED_TRACE(profiles[p].Name);
      router.SetBuiltInProfile(p);
      const TechGraph g = OsmTechGraph(te, profiles[p]);
      const std::vector<int64_t> references = OsmTechReferences({tech}, g, p, 0, false);
      ASSERT_EQ(OsmUnlistedRoads(g, references), 0);
      // Most of bus's roads are private to cars.
      EXPECT_GT(OsmCheckLabelMeetings(router, g, references, uint32_t(11 + p)), 40);
      if (testing::Test::HasFailure()) return;
      const int pairs = 40;
      EXPECT_GT(OsmCheckTechLegs(router, g, references, OsmCHRoadGraph(*graph, profiles[p]), pairs, uint32_t(17 + p)),
                pairs / 3);
      if (testing::Test::HasFailure()) return;
    }
  }
}

namespace {

// The maps as the route server sees them: the first database the map's
// own, the others loaded into its data set from files.
struct OsmServedMaps {
  explicit OsmServedMaps(const std::vector<Vdm1File>& maps) : map(RoadMap(OpenVdm1(maps.front()))) {
    for (size_t k = 1; k < maps.size(); k++) {
      files.push_back(std::make_unique<TempFile>(maps[k].bytes));
      const Result loaded = map->DataSet()->LoadMapData(FilePolicy::Default, String(files.back()->Path()), "", nullptr);
      if (loaded != KErrorNone) throw loaded;
    }
  }
  std::shared_ptr<CMap> map;
  std::vector<std::unique_ptr<TempFile>> files;
};

}  // namespace

namespace {

// An extract moved so that a degree line cuts it, as table 17: bus lies
// about 8.70° E (its roads for cars, about 8.705° E, are cut in the
// middle), monaco about 7.42° E. Made once per extract.
struct OsmTechTiles {
  double shift = 0;
  std::vector<Vdm1File> files;
  std::vector<uint16_t> squares;
};

const OsmTechTiles& OsmTechTilesOf(const std::string& name, OsmTestExtract& maps) {
  static std::map<std::string, OsmTechTiles> made;
  OsmTechTiles& tiles = made[name];
  if (tiles.files.empty()) {
    tiles.shift = name == "bus" ? 0.2955 : -0.42;
    tiles.files = WriteOsmTiledRouteMaps(maps.Builder(), tiles.shift, &tiles.squares, nullptr, 17);
  }
  return tiles;
}

}  // namespace

namespace {

// A street grid of 24 × 10 junctions 0.0004° apart whose middle the 9°
// meridian cuts, each block side a way of its own: enough roads in each
// square for its map's trees to split, and wider than either half, so
// that a tree laid out over a half splits its first node the other way.
std::string OsmTiledGridFile() {
  std::string xml = R"(<?xml version="1.0" encoding="UTF-8"?><osm version="0.6" generator="test">)";
  const int columns = 24;
  const int rows = 10;
  const auto node = [&](int column, int row) { return std::to_string(1 + row * columns + column); };
  for (int row = 0; row < rows; row++)
    for (int column = 0; column < columns; column++) {
      char text[120];
      std::snprintf(text, sizeof text, R"(<node id="%s" version="1" lat="%.4f" lon="%.4f"/>)",
                    node(column, row).c_str(), 47.1 + 0.0004 * row, 8.9954 + 0.0004 * column);
      xml += text;
    }
  int way = 1000;
  for (int row = 0; row < rows; row++)
    for (int column = 0; column < columns; column++)
      for (const auto& [c, r] : {std::pair(column + 1, row), std::pair(column, row + 1)}) {
        if (c == columns || r == rows) continue;
        const std::string id = std::to_string(way++);
        xml += "<way id=\"" + id + "\" version=\"1\"><nd ref=\"" + node(column, row) + "\"/><nd ref=\"" + node(c, r) +
               R"("/><tag k="highway" v="residential"/><tag k="name" v="Street )" + id + R"("/></way>)";
      }
  xml += "</osm>";
  const std::string dir = BuildDir() + "/tests/tools/output";
  ::mkdir(dir.c_str(), 0755);
  const std::string path = dir + "/route_kinds_tiled_grid.osm";
  WriteFileBytes(path, reinterpret_cast<const uint8_t*>(xml.data()), xml.size());
  return path;
}

}  // namespace

// The squares' maps of the tiled kinds (16 and 17) hold every object of
// the source map between them, and each finds its objects by a search
// around them, as turn creation and route-point matching search: every
// tree of a map is laid out over the extent the map states.
TEST(OsmRouteKindsTest, TiledMapsHoldAndFindEveryObject) {
  const std::string path = OsmTiledGridFile();
  Vdm1MapBuilder builder = OsmMapBuilder("grid");
  ReadOsmFile(path, builder, true);
  ReadOsmRoads(path, builder, false, nullptr);
  for (const int kind : {16, 17}) {
    SCOPED_TRACE(kind);
    const std::vector<Vdm1File> files = WriteOsmTiledRouteMaps(builder, 0, nullptr, nullptr, kind);
    ASSERT_EQ(files.size(), 2u);
    std::map<std::string, size_t> held;
    size_t missed = 0;
    for (const Vdm1File& file : files) {
      const auto db = OpenVdm1(file);
      for (size_t layer = 0; layer < db->Layers(); layer++) {
        Vdm1Request whole;
        whole.layer = db->LayerName(layer)->CreateUtf8String();
        for (const auto& object : Vdm1Load(*db, whole)) {
          held[whole.layer]++;
          const Rect box = object->CBox();
          const auto around =
              Vdm1Load(*db, Vdm1ClipRequest(Rect(box.minX - 1, box.minY - 1, box.maxX + 1, box.maxY + 1), whole.layer));
          missed += std::none_of(around.begin(), around.end(), [&](const auto& o) { return o->Id() == object->Id(); });
        }
      }
    }
    for (size_t layer = 0; layer < builder.LayerNames().size(); layer++)
      EXPECT_EQ(held[builder.LayerNames()[layer]], builder.Objects(layer).size()) << builder.LayerNames()[layer];
    EXPECT_GT(held["_route"], 400u);
    EXPECT_EQ(missed, 0u);
  }
}

// Bus and monaco as table 15 and, moved so that a degree line cuts them,
// as table 17 (a map a degree square): the route server chooses the
// hierarchy router for each, routes every stored profile between two
// junctions far apart (either way: on bus no car gets from its far west
// to its far east, for the A* router neither) and answers a matrix from
// the labels that agrees with the route. Across the line the route has
// the segments, names and times of the route on one map.
TEST(OsmRouteKindsTest, TechMapsAreRoutedThroughTheRouteServer) {
  for (const char* name : {"bus", "monaco"}) {
    SCOPED_TRACE(name);
    VELDSPIRE_REQUIRE_SHARED_DATA(path, std::string("osm/") + name + ".osm.pbf");
    OsmTestExtract& maps = OsmTestExtractOf(path);
    const OsmTechTiles& tiles = OsmTechTilesOf(name, maps);
    ASSERT_EQ(tiles.files.size(), 2u);
    EXPECT_EQ(tiles.squares[1], tiles.squares[0] + 1);
    const auto astarDb = OpenVdm1(maps.File(10));
    const std::unique_ptr<AStar::CRouteInfo> graph = OsmKindGraph(*astarDb);
    const int32_t shift = Vdm1WebMercatorPoint(tiles.shift, 0).x - Vdm1WebMercatorPoint(0, 0).x;
    std::vector<Point> junctions[3];
    for (size_t p = 0; p < 3; p++) {
      const OsmCHGraph g = OsmCHRoadGraph(*graph, OsmBuiltInRouteProfiles()[p]);
      for (const uint32_t n : OsmCHJunctions(g)) junctions[p].push_back(g.nodes[n].position);
      std::sort(junctions[p].begin(), junctions[p].end(), [](Point a, Point b) { return a.x < b.x; });
    }
    // Each profile's route on one map and its points, moved as in the tiles.
    std::unique_ptr<Route> onOneMap[3];
    std::vector<Point> onOneMapPoints[3];
    for (const int kind : {15, 17}) {
      SCOPED_TRACE(kind);
      const OsmServedMaps served(kind == 15 ? std::vector<Vdm1File>{maps.File(15)} : tiles.files);
      RouteServer server(served.map, RouterType::None);
      for (uint32_t p = 0; p < 3; p++) {
        SCOPED_TRACE(p);
        // The first pair of junctions far west and far east that the
        // server routes between: across the line in the tiled maps.
        const std::vector<Point>& at = junctions[p];
        std::vector<Point> points;
        std::unique_ptr<Route> route;
        RouteParam request;
        request.ProfileIndex = p;
        for (size_t i = 0; i < 8 && !route; i++)
          for (size_t j = 0; j < 16 && !route; j++) {
            points = {at[i], at[at.size() - 1 - j / 2]};
            if (j % 2) std::swap(points[0], points[1]);
            request.RoutePoints.clear();
            for (Point& point : points) {
              point.x += kind == 17 ? shift : 0;
              RoutePointInternal routePoint;
              routePoint.Point = point;
              request.RoutePoints.push_back(routePoint);
            }
            try {
              route = server.CreateRoute(request, nullptr);
            } catch (const Result& error) {
              if (error != KErrorRouteStartAndEndNotConnected) throw;
            }
          }
        ASSERT_TRUE(route);
        EXPECT_EQ(server.RouterType(), RouterType::TurnExpandedHierarchy);
        if (kind == 17) {
          EXPECT_NE(OsmDegreeSquare(points[0]), OsmDegreeSquare(points[1]));
        }
        const std::vector<uint32_t> matrix =
            server.TimeAndDistanceMatrix(request.Profile, p, points, points, LocationMatchParam(), nullptr);
        ASSERT_EQ(matrix.size(), 8u);
        EXPECT_NEAR(double(matrix[3]), route->Distance, 2.0);
        if (kind == 15) {
          onOneMap[p] = std::move(route);
          onOneMapPoints[p] = points;
          for (Point& point : onOneMapPoints[p]) point.x += shift;
          continue;
        }
        ASSERT_EQ(points, onOneMapPoints[p]);
        const Route& one = *onOneMap[p];
        ASSERT_EQ(route->Segments.size(), one.Segments.size());
        for (size_t k = 0; k < one.Segments.size(); k++) {
          const RouteSegment& a = *route->Segments[k];
          const RouteSegment& b = *one.Segments[k];
          EXPECT_EQ(a.Name.CreateUtf8String(), b.Name.CreateUtf8String()) << "segment " << k;
          EXPECT_NEAR(a.Distance, b.Distance, 0.5) << "segment " << k;
          EXPECT_NEAR(a.Time, b.Time, 0.5) << "segment " << k;
          EXPECT_EQ(a.TurnTime, b.TurnTime) << "segment " << k;
        }
      }
    }
  }
}

// Bus and monaco moved across a degree line as table 17, a map for each
// of the two squares: label meetings and legs between random junctions,
// many of them across the line, equal the turn-expanded oracle over the
// moved roads, as on one map.
TEST(OsmRouteKindsTest, TiledTechHierarchyRoutesAcrossADegreeLine) {
  for (const char* name : {"bus", "monaco"}) {
    SCOPED_TRACE(name);
    VELDSPIRE_REQUIRE_SHARED_DATA(path, std::string("osm/") + name + ".osm.pbf");
    OsmTestExtract& maps = OsmTestExtractOf(path);
    const OsmTechTiles& tiles = OsmTechTilesOf(name, maps);
    ASSERT_EQ(tiles.files.size(), 2u);
    std::vector<std::unique_ptr<CType1MapDataBase>> databases;
    std::vector<CType1MapDataBase*> dbs;
    for (const Vdm1File& file : tiles.files) {
      databases.push_back(OpenVdm1(file));
      dbs.push_back(databases.back().get());
    }
    const std::shared_ptr<CMap> map = RoadMap(OpenVdm1(tiles.files.front()));
    CTECHRouter router(map, std::vector<CMapDataBase*>(dbs.begin(), dbs.end()), 17);
    ASSERT_EQ(router.Inputs().size(), 2u);
    ASSERT_EQ(router.BuiltInProfileCount(), 3u);
    const auto db = OpenVdm1(maps.File(10));
    const std::unique_ptr<AStar::CRouteInfo> graph = OsmKindGraph(*db);
    TurnExpanded::CTurnExpandedRouter te(nullptr, {db.get()}, nullptr, false, {});
    const int32_t shift = Vdm1WebMercatorPoint(tiles.shift, 0).x - Vdm1WebMercatorPoint(0, 0).x;
    const std::vector<RouteProfile> profiles = OsmBuiltInRouteProfiles();
    for (const size_t p : {size_t(0), size_t(2)}) {
      SCOPED_TRACE(profiles[p].Name);
      router.SetBuiltInProfile(p);
      const TechGraph g = OsmTechGraph(te, profiles[p]);
      const std::vector<int64_t> references = OsmTechReferences(dbs, g, p, shift, true);
      ASSERT_EQ(OsmUnlistedRoads(g, references), 0);
      // Both squares hold nodes.
      EXPECT_NE(std::count_if(references.begin(), references.end(),
                              [&](int64_t r) { return uint64_t(r) >> 32 == tiles.squares[0]; }),
                0);
      // From most of bus's pieces a car reaches few others: most of its
      // roads are private to cars, and no road a car may take joins its
      // riverside roads to the rest (22 of the 320 pairs meet).
      const bool fewReached = std::string(name) == "bus" && p == 0;
      EXPECT_GT(OsmCheckLabelMeetings(router, g, references, uint32_t(31 + p)), fewReached ? 20 : 40);
      OsmCHGraph nodes = OsmCHRoadGraph(*graph, profiles[p]);
      for (OsmCHGraph::Node& node : nodes.nodes) node.position.x += shift;
      int across = 0;
      const int pairs = 40;
      EXPECT_GT(OsmCheckTechLegs(router, g, references, nodes, pairs, uint32_t(37 + p), &across), pairs / 5);
      EXPECT_GT(across, pairs / 10);
      if (testing::Test::HasFailure()) return;
    }
  }
}

// Liechtenstein moved 0.52° west, where the 9° meridian cuts it: the tiled
// hierarchy has one map per degree square, and legs between random
// junctions, many of them across the line, equal the node oracle's over
// the moved roads as on a single map.
TEST(OsmRouteKindsTest, TiledHierarchyRoutesAcrossADegreeLine) {
  VELDSPIRE_REQUIRE_SHARED_DATA(path, "osm/liechtenstein-latest.osm.pbf");
  OsmTestExtract& extract = OsmTestExtractOf(path);
  const Vdm1MapBuilder& builder = extract.Builder();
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

  const auto db = OpenVdm1(extract.File(10));
  const std::unique_ptr<AStar::CRouteInfo> graph = OsmKindGraph(*db);
  const int32_t shift = Vdm1WebMercatorPoint(-0.52, 0).x - Vdm1WebMercatorPoint(0, 0).x;
  const std::vector<RouteProfile> profiles = OsmBuiltInRouteProfiles();
  for (const size_t p : {size_t(0), size_t(2)}) {
    SCOPED_TRACE(profiles[p].Name);
    router.SetBuiltInProfile(p);
    OsmCHGraph g = OsmCHRoadGraph(*graph, profiles[p]);
    for (OsmCHGraph::Node& node : g.nodes) node.position.x += shift;
    OsmCHOracle oracle(g);
    int across = 0;
    int bound = 0;
    const int pairs = 100;
    for (const auto& [a, b] : OsmJunctionPairs(OsmCHJunctions(g), pairs, uint32_t(53 + p))) {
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
  // The hierarchy of pieces with labels, tiled too.
  const std::string labelled = run("--route --route-table 15");
  EXPECT_NE(labelled.find("hub label entries a list "), std::string::npos) << labelled;
  EXPECT_NE(labelled.find("status=0"), std::string::npos) << labelled;
  const std::string tiledLabels = run("--route --route-table 17 --shift-longitude -0.6");
  EXPECT_NE(tiledLabels.find("map " + dir + "/osm_route_kinds-" + square + ".vdm1\n"), std::string::npos)
      << tiledLabels;
  for (const char* bad :
       {"--route --route-table 12", "--route --route-table x", "--route-table 14",
        "--route --route-table 15 --shift-longitude 1", "--route --route-table 14 --shift-longitude 1",
        "--route --route-table 16 --shift-longitude 200", "--route --route-table 16 --shift-longitude 1x"})
    EXPECT_NE(run(bad).find("status=2"), std::string::npos) << bad;
}
