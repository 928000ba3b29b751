// The compact turn-expanded graph and router over route table 18 in VDM1
// files: reading (header forms, empty graph, pair look-up, reverse road
// types), damaged tables as a table of cases and cut at every byte, point
// matching, the polygon test, leg costs against a Dijkstra oracle over the
// same graph, legs on one road, connections, private roads, turn
// restrictions, closures and reachable areas.
#include "routing/veldspire_compact_router.h"

#include <gtest/gtest.h>

#include <boost/graph/adjacency_list.hpp>
#include <boost/graph/dijkstra_shortest_paths.hpp>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "base/veldspire_result.h"
#include "base/veldspire_stream.h"
#include "draw/veldspire_map.h"
#include "geometry/veldspire_outline.h"
#include "mapdata/veldspire_feature_info.h"
#include "mapdata/veldspire_map_data.h"
#include "routing/veldspire_dynamic_routing_info.h"
#include "routing/veldspire_junction_info.h"
#include "routing/veldspire_road_matching.h"
#include "routing/veldspire_route.h"
#include "routing/veldspire_route_param.h"
#include "routing/veldspire_route_server.h"
#include "routing/veldspire_turn_expanded_router.h"
#include "support/veldspire_allocation_probe.h"
#include "support/veldspire_grid_town.h"
#include "support/veldspire_result_fixtures.h"
#include "support/veldspire_router_fixtures.h"
#include "support/veldspire_turn_oracles.h"
#include "vdm1/veldspire_compact_table_writer.h"

using namespace VeldspireCore;
using namespace VeldspireCore::CompactRouting;
using VeldspireTest::CompactGraph;
using VeldspireTest::CompactOracle;
using VeldspireTest::ErrorOf;
using VeldspireTest::RoadWord;

namespace {

constexpr uint64_t KCompactUnreachable = std::numeric_limits<uint64_t>::max();
constexpr int32_t KCompactB = 100000;
// 1000 metres.
constexpr int32_t KCompactKm = 32000;

RoutePointInternal CompactPoint(Point p, Point heading = {}, double degrees = 0) {
  RoutePointInternal point;
  point.Point = p;
  point.HeadingVector = heading;
  point.Heading = degrees;
  return point;
}

RouteProfile CompactProfile(RouteProfileType type, bool turnTimes = true) {
  RouteProfile profile(type);
  if (!turnTimes) {
    profile.TurnTime = 0;
    profile.UTurnTime = 0;
    profile.CrossTrafficTurnTime = 0;
    profile.TrafficLightTime = 0;
  }
  return profile;
}

// The graph of the roads as the turn-expanded router builds it.
CompactGraph CompactGraphOfRoads(const VeldspireTest::RoadMapSpec& spec) {
  auto map = VeldspireTest::RoadMap(VeldspireTest::MemoryRoadMapFrom(spec));
  TurnExpanded::CTurnExpandedRouter router(map, {map->Db()}, nullptr, false, {});
  return VeldspireTest::CompactGraphFrom(router);
}

// Node numbers a and b exchange places, turns and turn targets.
void CompactSwapNodes(CompactGraph& graph, uint32_t a, uint32_t b) {
  std::swap(graph.nodes[a], graph.nodes[b]);
  for (auto& node : graph.nodes)
    for (auto& turn : node.turns) {
      if (turn.to == a)
        turn.to = b;
      else if (turn.to == b)
        turn.to = a;
    }
}

// Road k becomes road 0.
void CompactMoveRoadFirst(CompactGraph& graph, size_t k) {
  if (k == 0) return;
  CompactSwapNodes(graph, uint32_t(2 * k), 0);
  CompactSwapNodes(graph, uint32_t(2 * k + 1), 1);
  std::swap(graph.roads[k], graph.roads[0]);
}

// Road k's points run the other way, and its nodes swap numbers.
void CompactReverseRoad(CompactGraph& graph, size_t k) {
  CompactSwapNodes(graph, uint32_t(2 * k), uint32_t(2 * k + 1));
  CompactGraph::Road& road = graph.roads[k];
  std::reverse(road.points.begin(), road.points.end());
  road.roadTypeIndex = graph.roadTypes[road.roadTypeIndex].ReverseIndex;
  road.featureWord = graph.roadTypes[road.roadTypeIndex].RouteInfo;
}

// The road running from a to b (either way); its node travelling a to b.
uint32_t CompactNodeFromTo(const CompactGraph& graph, Point a, Point b) {
  for (size_t k = 0; k < graph.roads.size(); k++) {
    const auto& p = graph.roads[k].points;
    if (p.front() == a && p.back() == b) return uint32_t(2 * k);
    if (p.front() == b && p.back() == a) return uint32_t(2 * k + 1);
  }
  throw std::logic_error("no such road");
}

// A chain of `roads` straight roads of 100 m along the x axis, each with
// its own road type pair, turning on to the next road either way.
CompactGraph CompactChainGraph(size_t roads) {
  CompactGraph graph;
  for (size_t k = 0; k < roads; k++) {
    CompactGraph::Road road;
    road.points = {{KCompactB + int32_t(k) * 3200, KCompactB}, {KCompactB + int32_t(k + 1) * 3200, KCompactB}};
    road.length = 100;
    road.roadTypeIndex = uint32_t(2 * k);
    road.featureWord = RoadWord(9);
    road.label = "R" + std::to_string(k);
    graph.roads.push_back(road);
    CompactGraph::Node forward;
    CompactGraph::Node backward;
    if (k + 1 < roads) forward.turns.push_back({0, 2 * (k + 1), 0});
    if (k > 0) backward.turns.push_back({0, 2 * (k - 1) + 1, 0});
    graph.nodes.push_back(forward);
    graph.nodes.push_back(backward);
    Router::TExtendedRoadType along{FeatureInfo(FeatureType(9))};
    along.ReverseIndex = uint32_t(2 * k + 1);
    Router::TExtendedRoadType against = along;
    against.ReverseIndex = uint32_t(2 * k);
    // Distinct limits tell the road types apart.
    along.MaxWeight = float(10 + 2 * k);
    against.MaxWeight = float(11 + 2 * k);
    graph.roadTypes.push_back(along);
    graph.roadTypes.push_back(against);
  }
  if (graph.roadTypes.empty()) graph.roadTypes.push_back(Router::TExtendedRoadType{FeatureInfo(FeatureType(9))});
  return graph;
}

// A VDM1 map holding the table, over the roads' extent when that goes
// beyond the writer's default.
std::unique_ptr<CMapDataBase> CompactDatabase(const VeldspireTest::Vdm1RawTable& table,
                                              const CompactGraph* graph = nullptr) {
  VeldspireTest::RoadMapSpec spec;
  spec.routeTables = {table};
  if (graph && !graph->roads.empty()) {
    Rect extent(0, 0, 320000, 320000);
    for (const auto& road : graph->roads)
      for (const Point& p : road.points) {
        extent.minX = std::min(extent.minX, p.x - 32000);
        extent.minY = std::min(extent.minY, p.y - 32000);
        extent.maxX = std::max(extent.maxX, p.x + 32000);
        extent.maxY = std::max(extent.maxY, p.y + 32000);
      }
    spec.extent = extent;
  }
  return VeldspireTest::Vdm1RoadMapFrom(spec);
}

// The graph of the table, or the code its reading throws (0 when read).
uint32_t CompactReadError(const VeldspireTest::Vdm1RawTable& table) {
  return ErrorOf([&] {
    auto db = CompactDatabase(table);
    CRouteGraph graph(*db, String(u"_route"));
  });
}

}  // namespace

// A map whose main database holds only the compact table of a graph, and
// its router.
class CompactRouterTown {
 public:
  explicit CompactRouterTown(const CompactGraph& graph)
      : map(VeldspireTest::RoadMap(CompactDatabase(VeldspireTest::Vdm1CompactGraphTable(graph), &graph))),
        router(map, *map->Db()) {}
  void Use(const RouteProfile& profile) {
    router.SetProfile(profile);
    router.SetProfileInternal();
  }
  // The leg's cost; KCompactUnreachable when not connected.
  uint64_t Leg(Point from, Point to, bool snap = false) {
    uint64_t cost = 0;
    try {
      router.CalculateRoute(CompactPoint(from), CompactPoint(to), snap, &cost, nullptr);
    } catch (const Result& error) {
      if (error != KErrorRouteStartAndEndNotConnected) throw;
      return KCompactUnreachable;
    }
    return cost;
  }
  const CRouteCalculation& Calculation() const { return *router.Graph().Calculation(); }
  std::vector<uint32_t> RouteNodes() const { return Calculation().RouteNodes(); }
  bool RouteUses(uint32_t node) const {
    const auto nodes = RouteNodes();
    return std::find(nodes.begin(), nodes.end(), node) != nodes.end();
  }

  std::shared_ptr<CMap> map;
  CTurnExpandedCompactRouter router;
};

TEST(CompactRouteGraphTest, ReadsHeaderFormsPairsAndReverseRoadTypes) {
  const CompactGraph chain = CompactChainGraph(4);
  struct Case {
    const char* name;
    CompactGraph graph;
    VeldspireTest::CompactTableOptions options;
    uint32_t error;
  };
  VeldspireTest::CompactTableOptions twelve;
  twelve.headerLength = 12;
  VeldspireTest::CompactTableOptions formatOne;
  formatOne.format = 1;
  VeldspireTest::CompactTableOptions seven;
  seven.headerLength = 7;
  const Case cases[] = {
      {"header of 8", chain, {}, 0},
      {"header of 12 skips 8 bytes", chain, twelve, 0},
      {"format 1", chain, formatOne, KErrorUnknownDataFormat},
      {"header of 7", chain, seven, KErrorUnknownDataFormat},
      {"no nodes", CompactChainGraph(0), {}, 0},
  };
  for (const Case& c : cases) {
    auto db = CompactDatabase(VeldspireTest::Vdm1CompactGraphTable(c.graph, c.options));
    if (c.error) {
      EXPECT_EQ(ErrorOf([&] { CRouteGraph graph(*db, String(u"_route")); }), c.error) << c.name;
      continue;
    }
    CRouteGraph graph(*db, String(u"_route"));
    const size_t n = c.graph.nodes.size();
    ASSERT_EQ(graph.NodeCount(), n) << c.name;
    ASSERT_EQ(graph.Nodes().size(), n + 2) << c.name;
    ASSERT_EQ(graph.NodePairs().size(), n / 2 + 1) << c.name;
    EXPECT_EQ(graph.NodePairs().back().ObjectId, 0u) << c.name;
    EXPECT_EQ(graph.NodePairs().back().Length, 0u) << c.name;
    EXPECT_EQ(graph.Nodes()[n].FirstArc, graph.TurnArcs().size()) << c.name;
    size_t turns = 0;
    for (const auto& node : c.graph.nodes) turns += node.turns.size();
    EXPECT_EQ(graph.TurnArcs().size(), turns) << c.name;
    for (size_t k = 0; k < n / 2; k++) {
      // Node 2k ends at the road's last point, node 2k+1 at its first, and
      // the pair's object is the road.
      EXPECT_EQ(graph.Nodes()[2 * k].End, c.graph.roads[k].points.back()) << c.name;
      EXPECT_EQ(graph.Nodes()[2 * k + 1].End, c.graph.roads[k].points.front()) << c.name;
      EXPECT_EQ(graph.NodeIndexForMapObject(graph.NodePairs()[k].ObjectId), 2 * k) << c.name;
      EXPECT_EQ(graph.RoadContour(uint32_t(2 * k)).Point(0).ToPoint(), c.graph.roads[k].points.front()) << c.name;
      EXPECT_EQ(graph.RoadType(uint32_t(2 * k + 1)).MaxWeight, float(11 + 2 * k)) << c.name;
    }
    EXPECT_EQ(graph.NodeIndexForMapObject(0xFFFFFFFF), KNoNode) << c.name;
    if (n >= 6) {
      EXPECT_EQ(graph.NodeIndexForMapObject(graph.NodePairs()[2].ObjectId), 4u) << c.name;
    }
  }

  // Node 2k+1 of a road of type index 5 travels type 5's reverse.
  CompactGraph typed = CompactChainGraph(4);
  typed.roads[1].roadTypeIndex = 5;
  typed.roadTypes[5].ReverseIndex = 2;
  auto db = CompactDatabase(VeldspireTest::Vdm1CompactGraphTable(typed));
  CRouteGraph graph(*db, String(u"_route"));
  EXPECT_EQ(graph.RoadTypeIndex(2), 5u);
  EXPECT_EQ(graph.RoadTypeIndex(3), 2u);
}

TEST(CompactRouteGraphTest, TheTurnExpandedRoutersWriterMakesTable18) {
  const int32_t b = KCompactB;
  VeldspireTest::RoadMapSpec spec;
  spec.roads = {{"N", {{b, b + KCompactKm}, {b + KCompactKm, b + KCompactKm}}, {}, RoadWord(9)},
                {"W", {{b, b + KCompactKm}, {b, b}}, {}, RoadWord(9, FeatureInfo::KOneWay)},
                {"S", {{b, b}, {b + KCompactKm, b}}, {}, RoadWord(5)},
                {"E", {{b + KCompactKm, b}, {b + KCompactKm, b + KCompactKm}}, {}, RoadWord(9)}};
  auto source = VeldspireTest::RoadMap(VeldspireTest::MemoryRoadMapFrom(spec));
  TurnExpanded::CTurnExpandedRouter te(source, {source->Db()}, nullptr, false, {});
  MemoryOutputStream stream;
  te.WriteSerialized(stream, 18, 0);
  auto db = CompactDatabase({18, stream.TakeBytes()});
  CRouteGraph graph(*db, String(u"_route"));
  const auto& nodes = te.Nodes();
  ASSERT_EQ(graph.NodeCount(), nodes.size());
  const uint64_t start = uint64_t(db->TableInfo(18).start);
  // The pairs in ascending order of object id, each node ending where
  // its partner starts, the turns renumbered with them.
  std::vector<uint32_t> newIndex(nodes.size());
  for (uint32_t k = 0; k < graph.NodeCount() / 2; k++) {
    const uint64_t id = graph.NodePairs()[k].ObjectId - start;
    const auto old = std::find_if(nodes.begin(), nodes.end(), [id](const auto& n) { return n.ObjectId == id; });
    ASSERT_NE(old, nodes.end());
    const uint32_t o = uint32_t(old - nodes.begin());
    newIndex[o] = 2 * k;
    newIndex[o + 1] = 2 * k + 1;
    EXPECT_EQ(graph.NodePairs()[k].Length, old->Length);
    EXPECT_EQ(graph.NodePairs()[k].RoadTypeIndex, old->RoadTypeIndex);
    EXPECT_EQ(graph.Nodes()[2 * k].End, nodes[o + 1].Start);
    EXPECT_EQ(graph.Nodes()[2 * k + 1].End, old->Start);
  }
  for (uint32_t u = 0; u < nodes.size(); u++) {
    const uint32_t v = newIndex[u];
    ASSERT_EQ(graph.Nodes()[v + 1].FirstArc - graph.Nodes()[v].FirstArc, nodes[u].Arcs.Size());
    for (size_t i = 0; i < nodes[u].Arcs.Size(); i++) {
      const TurnExpanded::CTurnArc& turn = te.TurnArcs()[nodes[u].Arcs[i]];
      const CRouteGraph::TTurnArc& written = graph.TurnArcs()[graph.Nodes()[v].FirstArc + i];
      EXPECT_EQ(written.To, newIndex[turn.To]);
      EXPECT_EQ(written.Flags, turn.Flags);
      EXPECT_EQ(written.TurnFlags, turn.TurnFlags);
    }
  }
  // Road types with their reverse indices.
  const auto& types = *te.RoadTypeArray();
  ASSERT_EQ(graph.RoadTypeArray()->size(), types.size());
  for (size_t i = 0; i < types.size(); i++) {
    EXPECT_EQ((*graph.RoadTypeArray())[i].RouteInfo, types[i].RouteInfo);
    EXPECT_EQ((*graph.RoadTypeArray())[i].ReverseIndex, types[i].ReverseIndex);
  }
}

TEST(CompactRouteGraphTest, DamagedTablesAreRefusedWithoutLargeAllocations) {
  struct Case {
    const char* name;
    CompactGraph graph;
    VeldspireTest::CompactTableOptions options;
    uint32_t error;
  };
  const CompactGraph chain = CompactChainGraph(3);
  const auto changed = [&chain](auto change) {
    CompactGraph g = chain;
    change(g);
    return g;
  };
  const auto with = [](auto change) {
    VeldspireTest::CompactTableOptions o;
    change(o);
    return o;
  };
  const Case cases[] = {
      {"odd node count", chain, with([](auto& o) { o.nodeCount = 5; }), KErrorCorrupt},
      {"node count beyond the table", chain, with([](auto& o) { o.nodeCount = uint64_t(1) << 60; }), KErrorCorrupt},
      {"turn count beyond the table", chain, with([](auto& o) { o.turnCount = uint64_t(1) << 40; }), KErrorCorrupt},
      {"road type count beyond the table", chain, with([](auto& o) { o.roadTypeCount = 1000000; }), KErrorCorrupt},
      {"turn target not below N", changed([](auto& g) { g.nodes[0].turns[0].to = 6; }), {}, KErrorCorrupt},
      {"turn target beyond 32 bits",
       changed([](auto& g) { g.nodes[0].turns[0].to = uint64_t(1) << 32; }),
       {},
       KErrorOverflow},
      {"road type index not below R", changed([](auto& g) { g.roads[2].roadTypeIndex = 6; }), {}, KErrorCorrupt},
      {"reverse index not below R", changed([](auto& g) { g.roadTypes[3].ReverseIndex = 6; }), {}, KErrorCorrupt},
      {"object ids out of order", chain, with([](auto& o) {
         o.objectOffset = {{1, 1}};
       }),
       KErrorCorrupt},
  };
  for (const Case& c : cases) {
    VeldspireTest::Vdm1RawTable table = VeldspireTest::Vdm1CompactGraphTable(c.graph, c.options);
    auto db = CompactDatabase(table);
    VeldspireTest::AllocationProbe probe;
    const uint32_t error = ErrorOf([&] { CRouteGraph graph(*db, String(u"_route")); });
    EXPECT_EQ(error, c.error) << c.name;
    if (VeldspireTest::AllocationProbe::Available()) {
      EXPECT_LT(probe.Largest(), size_t(1) << 20) << c.name;
    }
  }

  // Cut at every byte of the graph: each reading fails with a code the
  // table gives, never a crash, a hang or a huge allocation.
  size_t end = 0;
  const VeldspireTest::Vdm1RawTable whole = VeldspireTest::Vdm1CompactGraphTable(chain, {}, &end);
  for (size_t cut = 0; cut < end; cut++) {
    VeldspireTest::Vdm1RawTable table = whole;
    table.bytes.resize(cut);
    const uint32_t error = CompactReadError(table);
    EXPECT_TRUE(error == KErrorCorrupt || error == KErrorUnknownDataFormat || error == KErrorOverflow)
        << "cut at " << cut << ": " << error;
  }
  EXPECT_EQ(CompactReadError(whole), 0u);
}

TEST(CompactRouteGraphTest, MatchesPointsWithHeadingsAndNeverToFerries) {
  const int32_t b = KCompactB;
  VeldspireTest::RoadMapSpec spec;
  spec.roads = {{"R", {{b, b}, {b + KCompactKm, b}}, {}, RoadWord(9)},
                {"F", {{b, b + 1600}, {b + KCompactKm, b + 1600}}, {}, RoadWord(14)}};
  CompactRouterTown town(CompactGraphOfRoads(spec));
  const CRouteGraph& graph = town.router.Graph();
  const Router::TProfileInternal& car = town.router.ProfileInternal();
  const uint32_t road = CompactNodeFromTo(CompactGraphOfRoads(spec), {b, b}, {b + KCompactKm, b}) & ~1u;
  struct Case {
    const char* name;
    RoutePointInternal point;
    double headingDifference;
  };
  // 3 m and 15 m north of the road, which runs east (bearing 90).
  const Case cases[] = {
      {"heading along", CompactPoint({b + 8000, b + 96}, {1024, 0}, 90), 0},
      {"heading against", CompactPoint({b + 8000, b + 96}, {-1024, 0}, 270), 180},
      {"no heading", CompactPoint({b + 8000, b + 96}), -1},
      {"15 m away", CompactPoint({b + 8000, b + 480}, {-1024, 0}, 270), 90},
      {"nearer the ferry", CompactPoint({b + 8000, b + 1400}), 90},
  };
  for (const Case& c : cases) {
    const CRouteGraph::TNearestNodeInfo info = graph.NearestNode(car, c.point, true);
    EXPECT_EQ(info.Node, road) << c.name;
    EXPECT_NEAR(info.HeadingDifference, c.headingDifference, 1) << c.name;
    EXPECT_NEAR(info.Fraction, 0.25, 0.01) << c.name;
    EXPECT_NEAR(info.NearestPoint.y, b, 1) << c.name;
  }
  EXPECT_EQ(ErrorOf([&] {
              graph.NearestNode(car, CompactPoint({b + 8000, b + 12000}), false);
            }),
            KErrorNoRoadsNearEndOfRoute);
}

// Once the graph has matched enough points by searching the map it
// matches through a road index: the road chosen must stay the same, also
// where roads lie over each other and rate alike (an open road before a
// closed one, of two alike the last in the layer's order).
TEST(CompactRouteGraphTest, TheRoadIndexMatchesAsTheMapSearch) {
  const int32_t b = KCompactB;
  const Point j(b, b), k(b + KCompactKm, b), n(b + KCompactKm, b + KCompactKm);
  const VeldspireTest::RoadSpec open{"P", {j, k}, {}, RoadWord(9)};
  const VeldspireTest::RoadSpec other{"Q", {j, k}, {}, RoadWord(9)};
  const VeldspireTest::RoadSpec closed{"R", {j, k}, {}, RoadWord(9, FeatureInfo::KNoMotorVehicles)};
  const VeldspireTest::RoadSpec side{"S", {k, n}, {}, RoadWord(9)};
  struct Case {
    const char* name;
    std::vector<VeldspireTest::RoadSpec> roads;
  };
  const Case cases[] = {{"closed road first", {closed, open, side}},
                        {"closed road last", {open, closed, side}},
                        {"two open roads", {open, other, side}},
                        {"closed road between two open ones", {open, closed, other, side}},
                        {"side road first", {side, other, open}}};
  const RoutePointInternal points[] = {CompactPoint({b + 8000, b + 96}), CompactPoint({b + 16000, b - 200}),
                                       CompactPoint({b + KCompactKm - 64, b + 64}), CompactPoint(k),
                                       CompactPoint({b + KCompactKm + 96, b + 9000}, {0, 1024}, 0)};
  const size_t passes = CRouteGraph::KCompactMatchesBeforeIndex / std::size(points) + 3;
  for (const Case& c : cases) {
    VeldspireTest::RoadMapSpec spec;
    spec.roads = c.roads;
    CompactRouterTown town(CompactGraphOfRoads(spec));
    town.Use(CompactProfile(RouteProfileType::Car));
    const CRouteGraph& graph = town.router.Graph();
    const Router::TProfileInternal& car = town.router.ProfileInternal();
    std::vector<CRouteGraph::TNearestNodeInfo> bySearch;
    for (size_t pass = 0; pass < passes; pass++) {
      for (size_t i = 0; i < std::size(points); i++) {
        const CRouteGraph::TNearestNodeInfo info = graph.NearestNode(car, points[i], true);
        EXPECT_FALSE(Router::ClosedToProfile(graph.RoadType(info.Node), car)) << c.name << " point " << i;
        if (pass == 0) {
          bySearch.push_back(info);
          continue;
        }
        EXPECT_EQ(info.Node, bySearch[i].Node) << c.name << " pass " << pass << " point " << i;
        EXPECT_EQ(info.Fraction, bySearch[i].Fraction) << c.name << " pass " << pass << " point " << i;
        EXPECT_EQ(info.Distance, bySearch[i].Distance) << c.name << " pass " << pass << " point " << i;
      }
    }
    EXPECT_TRUE(graph.HasRoadIndex()) << c.name;
  }
}

TEST(CompactRouteGraphTest, PolygonTestsUseEndsAndLengthBeforeGeometry) {
  const int32_t b = KCompactB;
  VeldspireTest::RoadMapSpec spec;
  // A road bending 500 m north between its ends.
  spec.roads = {{"R", {{b, b}, {b + KCompactKm / 2, b + KCompactKm / 2}, {b + KCompactKm, b}}, {}, RoadWord(9)}};
  CompactRouterTown town(CompactGraphOfRoads(spec));
  const CRouteGraph& graph = town.router.Graph();
  const auto square = [](int32_t x, int32_t y, int32_t half) {
    Outline o;
    Contour& c = o.AppendContour();
    c.AppendPoint(x - half, y - half, PointType::OnCurve);
    c.AppendPoint(x + half, y - half, PointType::OnCurve);
    c.AppendPoint(x + half, y + half, PointType::OnCurve);
    c.AppendPoint(x - half, y + half, PointType::OnCurve);
    c.SetClosed(true);
    return o;
  };
  struct Case {
    const char* name;
    Outline polygon;
    bool intersects;
    uint64_t loads;
  };
  const Case cases[] = {
      {"holds one end", square(b, b, 320), true, 0},
      {"far away", square(b, b + 20 * KCompactKm, 320), false, 0},
      {"on the bend", square(b + KCompactKm / 2, b + KCompactKm / 2, 320), true, 1},
      {"between the ends, off the road", square(b + KCompactKm / 2, b + 640, 320), false, 1},
  };
  for (const Case& c : cases) {
    const Router::CPolygonSpeedLimit limit(1, c.polygon, 0, 0);
    const uint64_t before = graph.GeometryLoads();
    EXPECT_EQ(graph.NodeIntersects(0, limit), c.intersects) << c.name;
    EXPECT_EQ(graph.NodeIntersects(1, limit), c.intersects) << c.name;
    EXPECT_EQ(graph.GeometryLoads() - before, 2 * c.loads) << c.name;
  }

  // Far north a ground metre is many map units: the bend of a road, 1000
  // map units from its ends, lies further from them than 32 units a metre
  // of its length reach.
  VeldspireTest::GridTownOptions north;
  north.latitude = 75;
  const Point a = VeldspireTest::GridJunction(north, 0, 0);
  VeldspireTest::RoadMapSpec far;
  far.roads = {{"V", {a, {a.x + 3200, a.y + KCompactKm}, {a.x + 6400, a.y}}, {}, RoadWord(9)}};
  CompactRouterTown farTown(CompactGraphOfRoads(far));
  const Router::CPolygonSpeedLimit bend(2, square(a.x + 3200, a.y + KCompactKm, 320), 0, 0);
  EXPECT_TRUE(farTown.router.Graph().NodeIntersects(0, bend));
}

TEST(CompactRouterTest, LegCostsEqualADijkstraOracleOverTheSameGraph) {
  VeldspireTest::GridTownOptions options;
  options.junctions = 16;
  options.seed = 11;
  // North, where a degree of longitude is short.
  options.latitude = 52;
  options.oneWay = 0.2;
  options.restrictions = 0.3;
  options.trafficLights = 0.2;
  options.privateAreas = 2;
  const VeldspireTest::RoadMapSpec spec = VeldspireTest::GridTown(options);
  CompactRouterTown town(CompactGraphOfRoads(spec));
  const Point low = VeldspireTest::GridJunction(options, 0, 0);
  const Point high = VeldspireTest::GridJunction(options, options.junctions - 1, options.junctions - 1);
  std::mt19937 random(23);
  std::uniform_int_distribution<int32_t> x(low.x, high.x);
  std::uniform_int_distribution<int32_t> y(low.y, high.y);
  RouteProfile shortest(RouteProfileType::Car);
  shortest.Shortest = true;
  struct Case {
    const char* name;
    RouteProfile profile;
    int pairs;
  };
  const Case cases[] = {{"car", CompactProfile(RouteProfileType::Car), 900},
                        {"cycle", CompactProfile(RouteProfileType::Cycle), 500},
                        {"walk", CompactProfile(RouteProfileType::Walk), 300},
                        {"shortest", shortest, 300}};
  for (const Case& c : cases) {
    town.Use(c.profile);
    int reached = 0;
    for (int pair = 0; pair < c.pairs; pair++) {
      const Point a(x(random), y(random));
      const Point b(x(random), y(random));
      const bool snap = pair % 5 == 0;
      const uint64_t cost = town.Leg(a, b, snap);
      const uint64_t expected = CompactOracle(town.router.Graph(), town.Calculation(), town.router.ProfileInternal());
      ASSERT_EQ(cost, expected) << c.name << " pair " << pair;
      if (cost != KCompactUnreachable) reached++;
    }
    EXPECT_GT(reached, c.pairs * 3 / 4) << c.name;
  }
}

// A router keeps the search's node states, the nodes' prices under its
// profile and a road index from leg to leg: a leg after many others, under
// a profile changed between them, is the leg of a router that has
// calculated none (same matches, cost, nodes, authorised private roads,
// route length and time).
TEST(CompactRouterTest, ALegAfterOthersIsTheLegOfAFreshRouter) {
  VeldspireTest::GridTownOptions options;
  options.junctions = 10;
  options.seed = 5;
  options.oneWay = 0.2;
  options.restrictions = 0.3;
  options.trafficLights = 0.2;
  options.privateAreas = 3;
  const VeldspireTest::RoadMapSpec spec = VeldspireTest::GridTown(options);
  const CompactGraph graph = CompactGraphOfRoads(spec);
  CompactRouterTown kept(graph);
  const Point low = VeldspireTest::GridJunction(options, 0, 0);
  const Point high = VeldspireTest::GridJunction(options, options.junctions - 1, options.junctions - 1);
  std::mt19937 random(7);
  std::uniform_int_distribution<int32_t> x(low.x, high.x);
  std::uniform_int_distribution<int32_t> y(low.y, high.y);
  RouteProfile shortest(RouteProfileType::Car);
  shortest.Shortest = true;
  RouteProfile slowCar = CompactProfile(RouteProfileType::Car);
  for (double& speed : slowCar.Speed) speed /= 2;
  const RouteProfile profiles[] = {CompactProfile(RouteProfileType::Car), CompactProfile(RouteProfileType::Walk),
                                   shortest, slowCar};
  int reached = 0;
  const int legs = 120;
  for (int leg = 0; leg < legs; leg++) {
    const RouteProfile& profile = profiles[(leg / 7) % std::size(profiles)];
    const Point a(x(random), y(random));
    const Point b(x(random), y(random));
    const bool snap = leg % 5 == 0;
    kept.Use(profile);
    CompactRouterTown fresh(graph);
    fresh.Use(profile);
    const uint64_t cost = kept.Leg(a, b, snap);
    ASSERT_EQ(cost, fresh.Leg(a, b, snap)) << "leg " << leg;
    const CRouteCalculation& k = kept.Calculation();
    const CRouteCalculation& f = fresh.Calculation();
    EXPECT_EQ(k.StartInfo().Node, f.StartInfo().Node) << "leg " << leg;
    EXPECT_EQ(k.EndInfo().Node, f.EndInfo().Node) << "leg " << leg;
    EXPECT_EQ(k.StartInfo().Fraction, f.StartInfo().Fraction) << "leg " << leg;
    EXPECT_EQ(k.EndInfo().Fraction, f.EndInfo().Fraction) << "leg " << leg;
    size_t authorisedDiffer = 0;
    for (uint32_t node = 0; node < kept.router.Graph().NodeCount(); node++)
      authorisedDiffer += k.Authorised(node) != f.Authorised(node);
    EXPECT_EQ(authorisedDiffer, 0u) << "leg " << leg;
    if (cost == KCompactUnreachable) continue;
    reached++;
    EXPECT_EQ(k.RouteNodes(), f.RouteNodes()) << "leg " << leg;
    const auto keptRoute = kept.router.CreateRoute();
    const auto freshRoute = fresh.router.CreateRoute();
    EXPECT_EQ(keptRoute->Distance, freshRoute->Distance) << "leg " << leg;
    EXPECT_EQ(keptRoute->Time, freshRoute->Time) << "leg " << leg;
    EXPECT_EQ(keptRoute->Segments.size(), freshRoute->Segments.size()) << "leg " << leg;
  }
  EXPECT_GT(reached, legs / 2);
  EXPECT_TRUE(kept.router.Graph().HasRoadIndex());
  EXPECT_TRUE(kept.Calculation().UsesKeptPrices());
}

TEST(CompactRouterTest, LegsOnOneRoadAndTheirConnections) {
  const int32_t b = KCompactB;
  VeldspireTest::RoadMapSpec spec;
  spec.roads = {{"R", {{b, b}, {b + KCompactKm / 2, b}, {b + KCompactKm, b}}, {"ref=B1"}, RoadWord(9)}};
  const CompactGraph graph = CompactGraphOfRoads(spec);
  CompactRouterTown town(graph);
  town.Use(CompactProfile(RouteProfileType::Car, false));
  const uint32_t east = CompactNodeFromTo(graph, {b, b}, {b + KCompactKm, b});
  const uint32_t n = town.router.Graph().NodeCount();
  struct Case {
    const char* name;
    Point from;
    Point to;
    bool snap;
    std::vector<uint32_t> nodes;
    // Road metres of the leg, and whether the start and end connections
    // make segments of road type 22.
    double roadMetres;
    bool startSegment;
    bool endSegment;
  };
  const Case cases[] = {
      {"forward, connections of 20 m",
       {b + 8000, b + 640},
       {b + 24000, b + 640},
       false,
       {n + 1, east, n + 2},
       500,
       true,
       true},
      {"backward, connections of 5 m",
       {b + 24000, b - 160},
       {b + 8000, b - 160},
       false,
       {n + 1, east ^ 1, n + 2},
       500,
       false,
       false},
      {"forward to a point 5 m off",
       {b + 8000, b + 640},
       {b + 24000, b + 160},
       false,
       {n + 1, east, n + 2},
       500,
       true,
       false},
      {"snapped to the road's ends",
       {b + 3200, b + 640},
       {b + 28800, b + 640},
       true,
       {n + 1, east, n + 2},
       1000,
       false,
       false},
  };
  for (const Case& c : cases) {
    uint64_t cost = 0;
    town.router.CalculateRoute(CompactPoint(c.from), CompactPoint(c.to), c.snap, &cost, nullptr);
    EXPECT_EQ(town.RouteNodes(), c.nodes) << c.name;
    EXPECT_NEAR(double(town.Calculation().NodeLength(c.nodes[1]).first), c.roadMetres, 2) << c.name;
    EXPECT_EQ(cost, CompactOracle(town.router.Graph(), town.Calculation(), town.router.ProfileInternal())) << c.name;
    Route route(town.router.Profile(), nullptr);
    town.router.AppendRoute(route);
    ASSERT_FALSE(route.Segments.empty()) << c.name;
    const auto isConnection = [](const RouteSegment& s) { return s.FeatureInfo.Type() == FeatureType(22); };
    const size_t expected = 1 + (c.startSegment ? 1 : 0) + (c.endSegment ? 1 : 0);
    EXPECT_EQ(route.Segments.size(), expected) << c.name;
    EXPECT_EQ(isConnection(*route.Segments.front()), c.startSegment) << c.name;
    EXPECT_EQ(isConnection(*route.Segments.back()), c.endSegment) << c.name;
    if (c.startSegment) {
      EXPECT_NEAR(route.Segments.front()->Distance, 20, 1) << c.name;
    }
    double roadMetres = 0;
    for (const auto& s : route.Segments)
      if (!isConnection(*s)) roadMetres += s->Distance;
    EXPECT_NEAR(roadMetres, c.roadMetres, 2) << c.name;
    // The geometry runs from the route's start to its end; its one road
    // arc is the travelled node, known as node + 1.
    Contour line;
    std::vector<Router::TArcAndDirection> arcs;
    town.router.AppendRouteGeometry(line, &arcs, nullptr);
    const Point first =
        c.snap ? (c.nodes[1] % 2 ? graph.roads[0].points.back() : graph.roads[0].points.front()) : c.from;
    EXPECT_EQ(line.Point(0).ToPoint(), first) << c.name;
    ASSERT_EQ(arcs.size(), 1u) << c.name;
    EXPECT_EQ(arcs[0].Arc, CRouteGraph::Identity(c.nodes[1])) << c.name;
  }
  town.router.ClearRoute();
  Route route(town.router.Profile(), nullptr);
  EXPECT_EQ(ErrorOf([&] { town.router.AppendRoute(route); }), KErrorNoRoute);
}

TEST(CompactRouterTest, AProfileForbiddingTheGenericRoadTypeStillConnects) {
  const int32_t b = KCompactB;
  VeldspireTest::RoadMapSpec spec;
  spec.roads = {{"R", {{b, b}, {b + KCompactKm, b}}, {}, RoadWord(9)}};
  CompactRouterTown town(CompactGraphOfRoads(spec));
  RouteProfile profile = CompactProfile(RouteProfileType::Car);
  profile.Speed[22] = 0;
  town.Use(profile);
  const uint64_t cost = town.Leg({b + 8000, b + 640}, {b + 24000, b + 640});
  ASSERT_NE(cost, KCompactUnreachable);
  EXPECT_EQ(cost, CompactOracle(town.router.Graph(), town.Calculation(), town.router.ProfileInternal()));
  // The connections are priced and timed as the road they join.
  const Router::TExtendedRoadType road{FeatureInfo(FeatureType(9))};
  EXPECT_EQ(town.Calculation().ConnectionCost(town.Calculation().StartInfo()),
            town.router.ProfileInternal().ArcCost(nullptr, road, uint32_t(town.Calculation().StartInfo().Distance),
                                                  true, true));
  Route route(town.router.Profile(), nullptr);
  town.router.AppendRoute(route);
  ASSERT_EQ(route.Segments.size(), 3u);
  EXPECT_EQ(route.Segments.front()->FeatureInfo.Type(), FeatureType(22));
  EXPECT_LT(route.Segments.front()->Time, 60);
}

// A square of roads: S (1 km, J0 to J1) and the long way round by W, N
// and E (2 km each side), with the route from W near J0 to E near J1.
class CompactSquare {
 public:
  static constexpr int32_t b = KCompactB;
  static constexpr Point J0{b, b};
  static constexpr Point J1{b + KCompactKm, b};
  static constexpr Point J2{b + KCompactKm, b + 2 * KCompactKm};
  static constexpr Point J3{b, b + 2 * KCompactKm};
  static constexpr Point From{b - 640, b + 3200};
  static constexpr Point To{b + KCompactKm + 640, b + 3200};

  explicit CompactSquare(uint32_t southBits = 0) {
    spec.roads = {{"N", {J2, J3}, {}, RoadWord(9)},
                  {"W", {J3, J0}, {}, RoadWord(9)},
                  {"S", {J0, J1}, {}, RoadWord(9, southBits)},
                  {"E", {J1, J2}, {}, RoadWord(9)}};
    graph = CompactGraphOfRoads(spec);
  }
  // The eastbound node of S.
  uint32_t South() const { return CompactNodeFromTo(graph, J0, J1); }

  VeldspireTest::RoadMapSpec spec;
  CompactGraph graph;
};

TEST(CompactRouterTest, PrivateRoadsTurnRestrictionsAndClosures) {
  using S = CompactSquare;
  struct Case {
    const char* name;
    RouteProfileType vehicle;
    uint32_t southBits;
    bool restrictTurn;
    bool closeSouth;
    bool closeSouthByArcs;
    Point from;
    bool usesSouth;
  };
  const uint32_t motorVehicles = FeatureInfo::KNoMotorVehicles;
  const Point onSouth{S::b + 8000, S::b + 320};
  const Case cases[] = {
      {"car, open roads", RouteProfileType::Car, 0, false, false, false, S::From, true},
      {"car, private road mid-route", RouteProfileType::Car, motorVehicles, false, false, false, S::From, false},
      {"walk, road closed to motor vehicles", RouteProfileType::Walk, motorVehicles, false, false, false, S::From,
       true},
      {"car, private road at the start", RouteProfileType::Car, motorVehicles, false, false, false, onSouth, true},
      {"car, restricted turn", RouteProfileType::Car, 0, true, false, false, S::From, false},
      {"cycle, restricted turn", RouteProfileType::Cycle, 0, true, false, false, S::From, false},
      {"walk, restricted turn", RouteProfileType::Walk, 0, true, false, false, S::From, true},
      {"car, closure over node 0", RouteProfileType::Car, 0, false, true, false, S::From, false},
      {"walk, closure over node 0", RouteProfileType::Walk, 0, false, true, false, S::From, false},
      {"car, arcs near a point closed", RouteProfileType::Car, 0, false, false, true, S::From, false},
  };
  for (const Case& c : cases) {
    CompactSquare square(c.southBits);
    CompactGraph& graph = square.graph;
    // S first, travelled east by node 0.
    CompactMoveRoadFirst(graph, square.South() / 2);
    if (square.South() != 0) CompactReverseRoad(graph, 0);
    ASSERT_EQ(square.South(), 0u) << c.name;
    if (c.restrictTurn) {
      // Only the flags word bars the turn from W on to S.
      for (auto& turn : graph.nodes[CompactNodeFromTo(graph, S::J3, S::J0)].turns)
        if (turn.to == 0) turn.flags |= TurnExpanded::KTurnBarredByRestriction;
    }
    CompactRouterTown town(graph);
    town.Use(CompactProfile(c.vehicle));
    if (c.closeSouth) {
      Outline area;
      Contour& k = area.AppendContour();
      for (const Point p : {Point(S::b + 12000, S::b - 3200), Point(S::b + 20000, S::b - 3200),
                            Point(S::b + 20000, S::b + 3200), Point(S::b + 12000, S::b + 3200)})
        k.AppendPoint(p.x, p.y, PointType::OnCurve);
      k.SetClosed(true);
      town.router.AddSpeedLimit(7, area, 0, 0xFFFFFFFF);
    }
    if (c.closeSouthByArcs)
      town.router.AddSpeedLimit(8, town.router.NearestArcs(CompactPoint({S::b + 16000, S::b + 320})), 0, 0xFFFFFFFF);
    // The arcs are closed by the keys of the nearest road: the route runs
    // west, on node 1.
    const uint64_t cost = c.closeSouthByArcs ? town.Leg(S::To, c.from) : town.Leg(c.from, S::To);
    ASSERT_NE(cost, KCompactUnreachable) << c.name;
    EXPECT_EQ(town.RouteUses(0) || town.RouteUses(1), c.usesSouth) << c.name;
    EXPECT_EQ(cost, CompactOracle(town.router.Graph(), town.Calculation(), town.router.ProfileInternal())) << c.name;
  }
}

// A public road P to junction J, a private road Q from J to K and a
// private road R from K to a dead end at L (or drawn from L to K). A car
// route between P and a point on R passes Q, which lies next to R at R's
// first point when R is drawn from K: the private roads at either end of
// the matched road are open to it, whichever way that road is drawn.
TEST(CompactRouterTest, PrivateRoadsAtEitherEndOfTheMatchedRoadAreOpen) {
  const int32_t b = KCompactB;
  const int32_t km = KCompactKm;
  const Point x(b, b - km), j(b, b), k(b + km, b), l(b + km, b + km);
  const Point onP(b - 640, b - km / 2), onR(b + km + 640, b + km / 2);
  const uint32_t privateRoad = RoadWord(9, FeatureInfo::KNoMotorVehicles);
  struct Case {
    const char* name;
    bool drawnFromK;
    bool toR;
  };
  const Case cases[] = {
      {"to R drawn from K", true, true},
      {"to R drawn towards K", false, true},
      {"from R drawn from K", true, false},
      {"from R drawn towards K", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    VeldspireTest::RoadMapSpec spec;
    spec.roads = {{"P", {x, j}, {}, RoadWord(9)},
                  {"Q", {j, k}, {}, privateRoad},
                  {"R", c.drawnFromK ? std::vector<Point>{k, l} : std::vector<Point>{l, k}, {}, privateRoad}};
    CompactRouterTown town(CompactGraphOfRoads(spec));
    town.Use(CompactProfile(RouteProfileType::Car));
    const uint64_t cost = c.toR ? town.Leg(onP, onR) : town.Leg(onR, onP);
    ASSERT_NE(cost, KCompactUnreachable);
    EXPECT_EQ(cost, CompactOracle(town.router.Graph(), town.Calculation(), town.router.ProfileInternal()));
  }
}

// A cyclist at junction J, where the one-way road O begins (towards K) or
// ends (coming from K), and the two-way road P leads to Q. A point at J
// may be matched to O, whose piece against its direction then has no
// length: it moves nowhere, so it is not refused for its direction, and
// the route leaves J, or reaches it, by P as when the point is matched to
// P. Which of the two roads a point at J is matched to depends on the
// order in which they are found: both orders are tried.
TEST(CompactRouterTest, AJunctionOnAOneWayRoadIsLeftAndReachedByEveryRoad) {
  const int32_t b = KCompactB;
  const int32_t km = KCompactKm;
  const Point j(b, b), k(b + km, b), q(b, b + km), onP(b, b + km / 2);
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
  const RouteProfile cycle = CompactProfile(RouteProfileType::Cycle, false);
  for (const Case& c : cases) {
    const Point from = c.fromJ ? j : onP;
    const Point to = c.fromJ ? onP : j;
    VeldspireTest::RoadMapSpec alone;
    alone.roads = {p};
    CompactRouterTown pOnly(CompactGraphOfRoads(alone));
    pOnly.Use(cycle);
    const uint64_t expected = pOnly.Leg(from, to);
    ASSERT_NE(expected, KCompactUnreachable) << c.name;
    const VeldspireTest::RoadSpec o{"O",
                                    c.oneWayLeavesJ ? std::vector<Point>{j, k} : std::vector<Point>{k, j},
                                    {},
                                    RoadWord(9, FeatureInfo::KOneWay)};
    for (const bool oneWayFirst : {true, false}) {
      SCOPED_TRACE(oneWayFirst ? "O listed first" : "O listed last");
      VeldspireTest::RoadMapSpec spec;
      spec.roads =
          oneWayFirst ? std::vector<VeldspireTest::RoadSpec>{o, p} : std::vector<VeldspireTest::RoadSpec>{p, o};
      CompactRouterTown town(CompactGraphOfRoads(spec));
      town.Use(cycle);
      EXPECT_EQ(town.Leg(from, to), expected) << c.name;
      EXPECT_EQ(CompactOracle(town.router.Graph(), town.Calculation(), town.router.ProfileInternal()), expected)
          << c.name;
    }
  }
}

// A junction J of three roads, W, E and N, and a point P on N. A leg from
// J to P, or from P to J, turns nowhere: it costs what it costs where N
// alone reaches J, whichever road J is matched to (each listed last in
// turn). Matched to W or E the leg paid a turn at J from that road onto N
// (or back) that nobody drives.
TEST(CompactRouterTest, ALegFromOrToAJunctionTakesNoTurnThere) {
  const int32_t b = KCompactB;
  const int32_t km = KCompactKm;
  const Point j(b, b), w(b - km, b), e(b + km, b), n(b, b + km), onN(b, b + km / 2);
  const VeldspireTest::RoadSpec west{"W", {j, w}, {}, RoadWord(9)};
  const VeldspireTest::RoadSpec east{"E", {j, e}, {}, RoadWord(9)};
  const VeldspireTest::RoadSpec north{"N", {j, n}, {}, RoadWord(9)};
  const RouteProfile car(RouteProfileType::Car);
  VeldspireTest::RoadMapSpec alone;
  alone.roads = {north};
  CompactRouterTown northOnly(CompactGraphOfRoads(alone));
  northOnly.Use(car);
  for (const bool fromJ : {true, false}) {
    const uint64_t expected = fromJ ? northOnly.Leg(j, onN) : northOnly.Leg(onN, j);
    ASSERT_NE(expected, KCompactUnreachable);
    const std::vector<std::vector<VeldspireTest::RoadSpec>> orders = {
        {north, east, west}, {west, north, east}, {east, west, north}};
    for (const auto& roads : orders) {
      SCOPED_TRACE(std::string(fromJ ? "from J, " : "to J, ") + "matched to " + roads.back().label);
      VeldspireTest::RoadMapSpec spec;
      spec.roads = roads;
      CompactRouterTown town(CompactGraphOfRoads(spec));
      town.Use(car);
      EXPECT_EQ(fromJ ? town.Leg(j, onN) : town.Leg(onN, j), expected);
      EXPECT_EQ(CompactOracle(town.router.Graph(), town.Calculation(), town.router.ProfileInternal()), expected);
    }
  }
}

// Two ways from A to B: two roads of 1,000 m (in map units) with a turn at
// C, where a third road goes on, or 2.5 m more along a bent road and its
// continuation, with no turn. The shortest leg takes the
// first, as the turn-expanded router's does: a shortest profile's costs are
// metres, and the turn time (2,276 units for the car) is no distance. (The
// compact router added the turn time to the metres and took the second.)
TEST(CompactRouterTest, ShortestLegsPayNoTurnTimeAsMetres) {
  const int32_t b = KCompactB;
  const int32_t km = KCompactKm;
  const Point a(b, b), c(b + km, b), d(b + 2 * km, b), end(b + km, b + km);
  const Point bend(b + km + km / 20, b + km / 20), near(b + km, b + km - km / 20);
  VeldspireTest::RoadMapSpec spec;
  spec.roads = {{"AC", {a, c}, {}, RoadWord(9)},
                {"CD", {c, d}, {}, RoadWord(9)},
                {"CB", {c, end}, {}, RoadWord(9)},
                {"Bent", {a, bend, near}, {}, RoadWord(9)},
                {"Last", {near, end}, {}, RoadWord(9)}};
  RouteProfile shortest(RouteProfileType::Car);
  shortest.Shortest = true;
  CompactRouterTown compact(CompactGraphOfRoads(spec));
  compact.Use(shortest);
  const auto passesC = [&](const Route& route) {
    for (size_t i = 0; i < route.Path.Points(); i++)
      if (route.Path.Point(i).ToPoint() == c) return true;
    return false;
  };
  // A cost of metres, the two roads by C and no turn time.
  EXPECT_LT(compact.Leg(a, end), 2000u);
  const auto route = compact.router.CreateRoute();
  ASSERT_TRUE(route);
  EXPECT_TRUE(passesC(*route));
  auto map = VeldspireTest::RoadMap(VeldspireTest::MemoryRoadMapFrom(spec));
  TurnExpanded::CTurnExpandedRouter turnExpanded(map, {map->Db()}, nullptr, false, {});
  turnExpanded.SetProfile(shortest);
  turnExpanded.SetProfileInternal();
  turnExpanded.CalculateRoute(CompactPoint(a), CompactPoint(end), false, nullptr, nullptr);
  EXPECT_TRUE(passesC(*turnExpanded.CreateRoute()));
}

// A leg whose end lies behind its start on S. On a one-way S the route goes
// on to the road's end, round the block and back on to S from its beginning
// (S is then travelled twice the same way, never against its direction);
// on a two-way S it turns back along S.
TEST(CompactRouterTest, AnEndBehindTheStartOnAOneWayRoadIsReachedRoundTheBlock) {
  using S = CompactSquare;
  const Point east{S::b + 24000, S::b + 320};
  const Point west{S::b + 8000, S::b + 320};
  struct Case {
    const char* name;
    uint32_t southBits;
    RouteProfileType vehicle;
    Point from;
    Point to;
    // Whether the route goes round the block, and whether S is travelled
    // eastward (its drawn direction, node 0) and westward (node 1).
    bool roundTheBlock;
    bool eastward;
    bool westward;
  };
  const uint32_t againstDrawing = FeatureInfo::KOneWay | FeatureInfo::KOneWayBackward;
  const Case cases[] = {
      {"one-way east, end to the west", FeatureInfo::KOneWay, RouteProfileType::Car, east, west, true, true, false},
      {"one-way west, end to the east", againstDrawing, RouteProfileType::Car, west, east, true, false, true},
      {"one-way east, cycle", FeatureInfo::KOneWay, RouteProfileType::Cycle, east, west, true, true, false},
      {"one-way east, walking", FeatureInfo::KOneWay, RouteProfileType::Walk, east, west, false, false, true},
      {"two-way, end to the west", 0, RouteProfileType::Car, east, west, false, false, true},
      {"one-way east, end ahead", FeatureInfo::KOneWay, RouteProfileType::Car, west, east, false, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CompactSquare square(c.southBits);
    CompactGraph& graph = square.graph;
    CompactMoveRoadFirst(graph, square.South() / 2);
    if (square.South() != 0) CompactReverseRoad(graph, 0);
    ASSERT_EQ(square.South(), 0u);
    CompactRouterTown town(graph);
    town.Use(CompactProfile(c.vehicle, false));
    const uint64_t cost = town.Leg(c.from, c.to);
    ASSERT_NE(cost, KCompactUnreachable);
    EXPECT_EQ(cost, CompactOracle(town.router.Graph(), town.Calculation(), town.router.ProfileInternal()));

    // Round the block: the whole loop of roads but the half of S between
    // the points; else that half of S alone.
    double loop = 0;
    for (const auto& road : graph.roads) loop += road.length;
    const double half = graph.roads[0].length / 2;
    Route route(town.router.Profile(), nullptr);
    town.router.AppendRoute(route);
    double roadMetres = 0;
    for (const auto& segment : route.Segments)
      if (segment->FeatureInfo.Type() != FeatureType(22)) roadMetres += segment->Distance;
    EXPECT_NEAR(roadMetres, c.roundTheBlock ? loop - half : half, 3);

    Contour line;
    std::vector<Router::TArcAndDirection> arcs;
    town.router.AppendRouteGeometry(line, &arcs, nullptr);
    ASSERT_GT(line.Points(), 1u);
    EXPECT_EQ(line.Point(0).ToPoint(), c.from);
    EXPECT_EQ(line.Point(line.Points() - 1).ToPoint(), c.to);
    const auto travels = [&](uint32_t node) {
      return std::any_of(arcs.begin(), arcs.end(),
                         [&](const Router::TArcAndDirection& a) { return a.Arc == CRouteGraph::Identity(node); });
    };
    EXPECT_EQ(travels(0), c.eastward);
    EXPECT_EQ(travels(1), c.westward);
    // The geometry (in metres of the map's projection) runs round the
    // 6 km of the block but the 500 m between the points, or along those,
    // with the connections of 10 m at either end.
    double length = 0;
    for (size_t i = 1; i < line.Points(); i++) {
      const Point a = line.Point(i - 1).ToPoint();
      const Point b = line.Point(i).ToPoint();
      length += std::hypot(double(b.x) - a.x, double(b.y) - a.y) / 32;
    }
    EXPECT_NEAR(length, (c.roundTheBlock ? 5500 : 500) + 20, 5);
  }
}

// R runs 200 m east from junction J to a dead end D with a turning circle:
// as a map maker's table may have it, a turn without cost leads round onto
// R westward. W runs 1 km west from J. A start 50 m along R heading east would have to turn
// round at once, which costs more than going on to D: the route goes to D,
// turns there, travels R back whole and goes on along W. The turn back
// enters R at D, not at the start: R is paid and drawn in both directions
// in full, and the turn at D is a turn of the route.
TEST(CompactRouterTest, ALegTurnedRoundAtADeadEndTravelsItsStartRoadBackWhole) {
  const int32_t b = KCompactB;
  const Point j(b, b), d(b + KCompactKm / 5, b), w(b - KCompactKm, b);
  VeldspireTest::RoadMapSpec spec;
  spec.roads = {{"R", {j, d}, {}, RoadWord(9)}, {"W", {j, w}, {}, RoadWord(9)}};
  CompactGraph graph = CompactGraphOfRoads(spec);
  const uint32_t east = CompactNodeFromTo(graph, j, d);
  ASSERT_TRUE(graph.nodes[east].turns.empty()) << "D is a dead end";
  graph.nodes[east].turns.push_back({0, east ^ 1, 0});
  CompactRouterTown town(graph);
  town.Use(CompactProfile(RouteProfileType::Car));
  uint64_t cost = 0;
  town.router.CalculateRoute(CompactPoint({j.x + 1600, b}, {1024, 0}, 90), CompactPoint({b - KCompactKm / 2, b + 320}),
                             false, &cost, nullptr);
  EXPECT_EQ(cost, CompactOracle(town.router.Graph(), town.Calculation(), town.router.ProfileInternal()));
  Contour line;
  std::vector<Router::TArcAndDirection> arcs;
  town.router.AppendRouteGeometry(line, &arcs, nullptr);
  const auto travels = [&](uint32_t node) {
    return std::any_of(arcs.begin(), arcs.end(),
                       [&](const Router::TArcAndDirection& a) { return a.Arc == CRouteGraph::Identity(node); });
  };
  EXPECT_TRUE(travels(east));
  EXPECT_TRUE(travels(east ^ 1));
  double length = 0;
  for (size_t i = 1; i < line.Points(); i++) {
    const Point a = line.Point(i - 1).ToPoint();
    const Point c = line.Point(i).ToPoint();
    length += std::hypot(double(c.x) - a.x, double(c.y) - a.y) / 32;
  }
  // 150 m to D, 200 m back to J, 500 m along W and the end's 10 m.
  EXPECT_NEAR(length, 860, 5);
  Route route(town.router.Profile(), nullptr);
  town.router.AppendRoute(route);
  const auto turned = std::find_if(route.Segments.begin(), route.Segments.end(),
                                   [&](const auto& segment) { return segment->Path.Point(0).ToPoint() == d; });
  ASSERT_NE(turned, route.Segments.end()) << "a segment starts at the dead end";
  EXPECT_FALSE((*turned)->Turn.Continue);
}

// A car at junction J, where the public road P (north to Q) and the
// private road R (east to K) meet; the end lies on the public road U
// between K and T, which the public road N joins to Q. A point at J is as
// near to R as to P, but it stands on a public road: the private road is
// not around the leg's start, and the car goes round by Q and T, whichever
// road the database gives first, on the compact and on the turn-expanded
// graph alike (as the A* router decides by the junction).
TEST(CompactRouterTest, APointWhereAPublicAndAPrivateRoadMeetIsOnThePublicRoad) {
  const int32_t b = KCompactB;
  const int32_t km = KCompactKm;
  const Point j(b, b), k(b + km, b), q(b, b + km), t(b + km, b + km), onU(b + km, b + km / 2);
  const VeldspireTest::RoadSpec p{"P", {j, q}, {}, RoadWord(9)};
  const VeldspireTest::RoadSpec r{"R", {j, k}, {}, RoadWord(9, FeatureInfo::KNoMotorVehicles)};
  const VeldspireTest::RoadSpec n{"N", {q, t}, {}, RoadWord(9)};
  const VeldspireTest::RoadSpec u{"U", {k, t}, {}, RoadWord(9)};
  const RouteProfile car = CompactProfile(RouteProfileType::Car, false);
  uint64_t first = 0;
  for (const bool privateFirst : {true, false}) {
    SCOPED_TRACE(privateFirst ? "R listed first" : "R listed last");
    VeldspireTest::RoadMapSpec spec;
    spec.roads = privateFirst ? std::vector<VeldspireTest::RoadSpec>{r, p, n, u}
                              : std::vector<VeldspireTest::RoadSpec>{p, n, u, r};
    const CompactGraph graph = CompactGraphOfRoads(spec);
    CompactRouterTown town(graph);
    town.Use(car);
    const uint64_t cost = town.Leg(j, onU);
    ASSERT_NE(cost, KCompactUnreachable);
    const uint32_t privateRoad = CompactNodeFromTo(graph, j, k) & ~1u;
    EXPECT_FALSE(town.RouteUses(privateRoad) || town.RouteUses(privateRoad + 1));
    EXPECT_EQ(cost, CompactOracle(town.router.Graph(), town.Calculation(), town.router.ProfileInternal()));
    if (!first) first = cost;
    EXPECT_EQ(cost, first);

    auto map = VeldspireTest::RoadMap(VeldspireTest::MemoryRoadMapFrom(spec));
    TurnExpanded::CTurnExpandedRouter turns(map, {map->Db()}, nullptr, false, {});
    turns.SetProfile(car);
    turns.SetProfileInternal();
    uint64_t turnCost = 0;
    turns.CalculateRoute(CompactPoint(j), CompactPoint(onU), false, &turnCost, nullptr);
    const uint64_t connectors = uint64_t(turns.Nodes()[turns.StartNode()].Cost) + turns.Nodes()[turns.EndNode()].Cost;
    EXPECT_EQ(turnCost, cost + connectors);
  }
}

// A square of public roads of 1,000 m whose diagonal is private, and a
// private spur at its far corner. Between public junctions both
// turn-expanded routers go round the square: a public end is not reached
// along private roads entered from public ones, though the diagonal is
// shorter (the full router took it, after its last public road). The
// spur's end only private roads reach: into it and out of it both take
// the diagonal and the spur, the private roads joined to it.
TEST(CompactRouterTest, APublicEndIsNotReachedAlongPrivateRoadsByEitherTurnExpandedRouter) {
  const int32_t b = KCompactB;
  const int32_t km = KCompactKm;
  const Point sw(b, b), se(b + km, b), nw(b, b + km), ne(b + km, b + km), spur(b + km + km / 2, b + km + km / 2);
  const uint32_t closed = RoadWord(9, FeatureInfo::KNoMotorVehicles);
  VeldspireTest::RoadMapSpec spec;
  spec.roads = {{"S", {sw, se}, {}, RoadWord(9)}, {"E", {se, ne}, {}, RoadWord(9)},   {"W", {sw, nw}, {}, RoadWord(9)},
                {"N", {nw, ne}, {}, RoadWord(9)}, {"Diagonal", {sw, ne}, {}, closed}, {"Spur", {ne, spur}, {}, closed}};
  auto map = VeldspireTest::RoadMap(VeldspireTest::MemoryRoadMapFrom(spec));
  TurnExpanded::CTurnExpandedRouter turns(map, {map->Db()}, nullptr, false, {});
  CompactRouterTown compact(CompactGraphOfRoads(spec));
  struct TCase {
    const char* name;
    Point from;
    Point to;
    double metres;
  };
  const double side = km / 32.0;
  for (const bool shortest : {true, false}) {
    RouteProfile car(RouteProfileType::Car);
    car.Shortest = shortest;
    turns.SetProfile(car);
    turns.SetProfileInternal();
    compact.Use(car);
    for (const TCase& c :
         {TCase{"public to public", sw, ne, 2 * side}, TCase{"public to public, back", ne, sw, 2 * side},
          TCase{"into the spur", sw, spur, side * (std::sqrt(2.0) + std::sqrt(0.5))},
          TCase{"out of the spur", spur, sw, side * (std::sqrt(2.0) + std::sqrt(0.5))}}) {
      SCOPED_TRACE(std::string(c.name) + (shortest ? ", shortest" : ", fastest"));
      turns.CalculateRoute(CompactPoint(c.from), CompactPoint(c.to), false, nullptr, nullptr);
      const auto full = turns.CreateRoute();
      ASSERT_NE(compact.Leg(c.from, c.to), KCompactUnreachable);
      const auto small = compact.router.CreateRoute();
      ASSERT_TRUE(full && small);
      // Map units of the test maps are metres at the equator, up to the
      // sphere's measure.
      EXPECT_NEAR(full->Distance, c.metres, c.metres / 100);
      EXPECT_NEAR(small->Distance, full->Distance, 0.01);
    }
  }
}

TEST(CompactRouterTest, ReachableAreasCutTheLastRoadByCost) {
  const int32_t b = KCompactB;
  VeldspireTest::RoadMapSpec spec;
  spec.roads = {{"R", {{b, b}, {b + KCompactKm, b}}, {}, RoadWord(9)}};
  CompactRouterTown town(CompactGraphOfRoads(spec));
  town.Use(CompactProfile(RouteProfileType::Car, false));
  const Router::TProfileInternal& car = town.router.ProfileInternal();
  // The start lies 10 m off the road at its west end.
  const Router::TExtendedRoadType road{FeatureInfo(FeatureType(9))};
  const uint32_t connection =
      car.ArcCost(nullptr, Router::TExtendedRoadType(FeatureInfo(FeatureType(22))), 10, true, true);
  struct Case {
    const char* name;
    uint32_t limit;
    double reachX;
  };
  const Case cases[] = {
      {"half the road", connection + car.ArcCost(nullptr, road, 500, true, true), b + KCompactKm / 2},
      {"a quarter of the road", connection + car.ArcCost(nullptr, road, 250, true, true), b + KCompactKm / 4},
      {"the whole road", 0xFFFFFFFE, b + KCompactKm},
  };
  for (const Case& c : cases) {
    const Outline area = town.router.Range({b, b + 320}, c.limit);
    ASSERT_GT(area.Contours(), 0u) << c.name;
    const Rect bounds = area.CBox();
    // The area's grid cells are 1024 units; roads are three cells wide.
    EXPECT_NEAR(bounds.maxX, c.reachX, 3 * 1024) << c.name;
  }
}

TEST(CompactRouterTest, ReachableAreasKeepTheCheaperOfTwoWaysIntoARoad) {
  // Three roads of 1 km in a row. The start, 300 m along the first, reaches
  // the second road first from the first road's backward node by a dear
  // u-turn, then from its forward node for nothing.
  const int32_t b = KCompactB;
  CompactGraph graph = CompactChainGraph(3);
  for (size_t k = 0; k < 3; k++) {
    graph.roads[k].points = {{b + int32_t(k) * KCompactKm, b}, {b + int32_t(k + 1) * KCompactKm, b}};
    graph.roads[k].length = 1000;
  }
  graph.nodes[0].turns = {{0, 2, Router::KTurnFlagSmallAngle}};
  graph.nodes[1].turns = {{0, 2, uint8_t(Router::KTurnFlagChoice | Router::KTurnFlagUTurn)}};
  CompactRouterTown town(graph);
  RouteProfile profile = CompactProfile(RouteProfileType::Car, false);
  profile.UTurnTime = 600;
  town.Use(profile);
  const Router::TProfileInternal& car = town.router.ProfileInternal();
  const Router::TExtendedRoadType road{FeatureInfo(FeatureType(9))};
  const uint32_t connection =
      car.ArcCost(nullptr, Router::TExtendedRoadType(FeatureInfo(FeatureType(22))), 10, true, true);
  const uint32_t limit = connection + car.ArcCost(nullptr, road, 700, true, true) +
                         car.ArcCost(nullptr, road, 1000, true, true) + car.ArcCost(nullptr, road, 500, true, true);
  const Outline area = town.router.Range({b + 9600, b + 320}, limit);
  ASSERT_GT(area.Contours(), 0u);
  EXPECT_NEAR(area.CBox().maxX, b + 2 * KCompactKm + KCompactKm / 2, 3 * 1024);
}

TEST(CompactRouterTest, TheRouteServerCreatesItForTable18) {
  const int32_t b = KCompactB;
  VeldspireTest::RoadMapSpec spec;
  spec.roads = {{"R", {{b, b}, {b + KCompactKm, b}}, {}, RoadWord(9)}};
  auto map = VeldspireTest::RoadMap(CompactDatabase(VeldspireTest::Vdm1CompactGraphTable(CompactGraphOfRoads(spec))));
  const std::unique_ptr<Router::CRouter> router = Router::CreateRouter(map, VeldspireCore::RouterType::None);
  ASSERT_NE(dynamic_cast<CTurnExpandedCompactRouter*>(router.get()), nullptr);
  EXPECT_EQ(router->RouterType(), VeldspireCore::RouterType::TurnExpanded);
  EXPECT_TRUE(router->CanSetProfile());
  EXPECT_TRUE(router->HandlesTrafficInfo());
  uint64_t cost = 0;
  router->CalculateRoute(CompactPoint({b + 3200, b + 640}), CompactPoint({b + 28800, b + 640}), false, &cost, nullptr);
  EXPECT_GT(cost, 0u);
}
