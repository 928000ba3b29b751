#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "base/veldspire_result.h"
#include "mapdata/veldspire_type1_map_database.h"
#include "routing/veldspire_route_param.h"
#include "routing/veldspire_tech_router.h"
#include "support/veldspire_router_fixtures.h"
#include "support/veldspire_tech_writer.h"

namespace {

using VeldspireCore::CMapDataBase;
using VeldspireCore::Point;
using VeldspireCore::Result;
using VeldspireCore::RoutePointInternal;
using VeldspireCore::Router::CTECHRouter;
using VeldspireCore::Router::CTECHRouterForProfile;
using VeldspireTest::TechGraph;
using VeldspireTest::TechTables;
using VeldspireTest::TechTableSpec;

constexpr int32_t KTechSpacing = 3200;  // 100 m
const Point KTechOrigin{16000, 16000};

RoutePointInternal TechPoint(int32_t x, int32_t y) {
  RoutePointInternal p;
  p.Point = {x, y};
  return p;
}

int32_t TechResultOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const Result& result) {
    return int32_t(result);
  }
  return 0;
}

}  // namespace

// The databases of one written table (one per tile) and a router over them.
class TechFixture {
 public:
  TechFixture(const TechGraph& graph, bool contracted, const TechTableSpec& spec)
      : hierarchy(contracted ? VeldspireTest::TechContract(graph) : VeldspireTest::TechFlatHierarchy(graph)),
        tables(VeldspireTest::TechWriteTables(graph, hierarchy, spec)) {
    for (size_t tile = 0; tile < tables.tables.size(); tile++) databases.push_back(Database(tile, spec));
    // The map's main database is a copy of the first tile's.
    map = VeldspireTest::RoadMap(Database(0, spec));
    kind = spec.tiled ? 17 : 15;
  }
  std::unique_ptr<CMapDataBase> Database(size_t tile, const TechTableSpec& spec) const {
    VeldspireTest::Vdm1Writer writer =
        VeldspireTest::Vdm1RoadMapWriter(VeldspireTest::TechRoadMap(tables, tile, spec.tiled));
    writer.positionWidth = uint8_t(spec.positionWidth);
    return std::make_unique<VeldspireCore::CType1MapDataBase>(writer.Write().Stream());
  }
  std::unique_ptr<CTECHRouter> Router(size_t count = SIZE_MAX) {
    std::vector<CMapDataBase*> list;
    for (size_t i = 0; i < databases.size() && i < count; i++) list.push_back(databases[i].get());
    return std::make_unique<CTECHRouter>(map, list, kind);
  }
  size_t NodeIndex(int64_t reference) const {
    for (size_t i = 0; i < tables.nodeReferences.size(); i++)
      if (tables.nodeReferences[i] == reference) return i;
    ADD_FAILURE() << "no node " << reference;
    return 0;
  }

  VeldspireTest::TechHierarchy hierarchy;
  TechTables tables;
  std::vector<std::unique_ptr<CMapDataBase>> databases;
  std::shared_ptr<VeldspireCore::CMap> map;
  int32_t kind = 15;
};

// The cost the oracle finds between the router's start and end records.
uint64_t TechExpectedCost(const TechFixture& f, const TechGraph& graph, const CTECHRouterForProfile& r,
                          const std::vector<size_t>& allowed = {}) {
  std::vector<std::pair<size_t, uint64_t>> sources;
  std::vector<std::pair<size_t, uint64_t>> targets;
  const auto& s = r.StartPoint();
  const auto& e = r.EndPoint();
  if (s.FirstNode) sources.push_back({f.NodeIndex(s.FirstNode), s.FirstCost});
  if (s.SecondNode) sources.push_back({f.NodeIndex(s.SecondNode), s.SecondCost});
  if (e.FirstNode) targets.push_back({f.NodeIndex(e.FirstNode), e.FirstCost});
  if (e.SecondNode) targets.push_back({f.NodeIndex(e.SecondNode), e.SecondCost});
  uint64_t best = VeldspireTest::TechOracleCost(graph, sources, targets, allowed);
  // Along one piece from the start to an end further on.
  for (const auto& [a, b] : {std::pair{s.FirstNode, e.FirstNode}, std::pair{s.SecondNode, e.SecondNode}}) {
    if (!a || a != b) continue;
    const TechGraph::Node& node = graph.nodes[f.NodeIndex(a)];
    double fs = s.Fraction;
    double fe = e.Fraction;
    if (node.reversed) {
      fs = 1 - fs;
      fe = 1 - fe;
    }
    if (fe >= fs)
      best =
          std::min<uint64_t>(best, uint64_t(std::round((fe - fs) * node.cost)) + s.ConnectionCost + e.ConnectionCost);
  }
  return best;
}

// Route costs against a turn-expanded Dijkstra search on the graph the
// table was made from, for flat and contracted tables, plain and tiled,
// between random points near the roads.
TEST(TechRouterTest, CostsEqualTheTurnExpandedOracle) {
  const TechGraph graph = VeldspireTest::TechGridGraph(7, 6, KTechSpacing, KTechOrigin, 5);
  struct Case {
    const char* name;
    bool contracted;
    bool tiled;
    int width;
  };
  const Case cases[] = {{"flat plain", false, false, 4},
                        {"contracted plain", true, false, 5},
                        {"flat tiled", false, true, 4},
                        {"contracted tiled", true, true, 5}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TechTableSpec spec;
    spec.tiled = c.tiled;
    spec.positionWidth = c.width;
    spec.split = KTechOrigin.x + 3 * KTechSpacing;
    TechFixture f(graph, c.contracted, spec);
    std::unique_ptr<CTECHRouter> router = f.Router();
    std::mt19937 random(11);
    std::uniform_int_distribution<size_t> road(0, graph.roads.size() - 1);
    std::uniform_real_distribution<double> along(0.02, 0.98);
    std::uniform_int_distribution<int32_t> off(-150, 150);
    const auto pointOnRoad = [&] {
      const auto& points = graph.roads[road(random)].points;
      const double t = along(random);
      const Point& a = t < 0.5 ? points[0] : points[1];
      const Point& b = t < 0.5 ? points[1] : points[2];
      const double u = t < 0.5 ? 2 * t : 2 * t - 1;
      return TechPoint(int32_t(a.x + u * (b.x - a.x)) + off(random), int32_t(a.y + u * (b.y - a.y)) + off(random));
    };
    int mismatches = 0;
    for (int i = 0; i < 2000 && mismatches < 5; i++) {
      const RoutePointInternal start = pointOnRoad();
      const RoutePointInternal end = pointOnRoad();
      uint64_t cost = 0;
      const int32_t code = TechResultOf([&] { router->CalculateRoute(start, end, false, &cost, nullptr); });
      ASSERT_EQ(code, 0) << "pair " << i;
      const uint64_t expected = TechExpectedCost(f, graph, router->Current());
      if (cost != expected) {
        mismatches++;
        ADD_FAILURE() << "pair " << i << ": " << cost << " against " << expected;
      }
      ASSERT_FALSE(router->Current().RouteNodes().empty());
    }
  }
}

// Start and end on one piece, the end further along: the direct route
// competes with the search, which wins a tie.
TEST(TechRouterTest, DirectRouteAlongOnePiece) {
  TechGraph graph;
  graph.roads.push_back({{{16000, 16000}, {19200, 16000}}});
  graph.nodes.push_back({0, false, 1000, false});
  TechFixture f(graph, false, TechTableSpec());
  std::unique_ptr<CTECHRouter> router = f.Router();
  uint64_t cost = 0;
  router->CalculateRoute(TechPoint(16800, 16000), TechPoint(18400, 16000), false, &cost, nullptr);
  EXPECT_EQ(cost, 500u);
  EXPECT_TRUE(router->Current().DirectRoute());
  ASSERT_EQ(router->Current().RouteNodes().size(), 1u);
  // The end behind the start on a one-way piece with no way round.
  EXPECT_EQ(TechResultOf([&] {
              router->CalculateRoute(TechPoint(18400, 16000), TechPoint(16800, 16000), false, &cost, nullptr);
            }),
            int32_t(VeldspireCore::KErrorRouteStartAndEndNotConnected));
}
