#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <queue>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "base/veldspire_result.h"
#include "geometry/veldspire_contour.h"
#include "mapdata/veldspire_feature_info.h"
#include "mapdata/veldspire_type1_map_database.h"
#include "routing/veldspire_road_type.h"
#include "routing/veldspire_route.h"
#include "routing/veldspire_route_param.h"
#include "routing/veldspire_tech_labels.h"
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
using VeldspireCore::Router::THubLabelEntry;
using VeldspireTest::TechGraph;
using VeldspireTest::TechHierarchy;
using VeldspireTest::TechTableSpec;

constexpr int32_t KHubSpacing = 3200;  // 100 m
const Point KHubOrigin{16000, 16000};
constexpr uint32_t KHubNone = 0xFFFFFFFF;

RoutePointInternal HubPoint(Point p) {
  RoutePointInternal r;
  r.Point = p;
  return r;
}

int32_t HubResultOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const Result& result) {
    return int32_t(result);
  }
  return 0;
}

// Every road of the graph an unclassified two-way road.
TechGraph HubRoads(TechGraph graph) {
  for (TechGraph::Road& road : graph.roads) road.featureWord = VeldspireTest::RoadWord(9);
  return graph;
}

}  // namespace

namespace {

// The cheapest costs from the end of a piece to the end of every piece
// (each arc adds its cost and the whole piece it enters); UINT64_MAX where
// none.
std::vector<uint64_t> HubOracle(const TechGraph& graph, size_t source) {
  std::vector<std::vector<size_t>> out(graph.nodes.size());
  for (size_t a = 0; a < graph.arcs.size(); a++) out[graph.arcs[a].from].push_back(a);
  std::vector<uint64_t> cost(graph.nodes.size(), UINT64_MAX);
  using Entry = std::pair<uint64_t, size_t>;
  std::priority_queue<Entry, std::vector<Entry>, std::greater<>> queue;
  cost[source] = 0;
  queue.push({0, source});
  while (!queue.empty()) {
    const auto [c, v] = queue.top();
    queue.pop();
    if (c != cost[v]) continue;
    for (size_t a : out[v]) {
      const size_t t = graph.arcs[a].to;
      const TechGraph::Node& node = graph.nodes[t];
      if (node.cost == UINT32_MAX || node.restricted) continue;
      const uint64_t next = c + graph.arcs[a].cost + node.cost;
      if (next < cost[t]) {
        cost[t] = next;
        queue.push({next, t});
      }
    }
  }
  return cost;
}

// A point near a random road of the graph, up to `off` map units away.
Point HubRandomPoint(const TechGraph& graph, std::mt19937& random, int32_t off) {
  const auto& points = graph.roads[std::uniform_int_distribution<size_t>(0, graph.roads.size() - 1)(random)].points;
  const double t = std::uniform_real_distribution<double>(0.02, 0.98)(random);
  const Point& a = t < 0.5 ? points[0] : points[1];
  const Point& b = t < 0.5 ? points[1] : points[2];
  const double u = t < 0.5 ? 2 * t : 2 * t - 1;
  std::uniform_int_distribution<int32_t> d(-off, off);
  return {int32_t(a.x + u * (b.x - a.x)) + d(random), int32_t(a.y + u * (b.y - a.y)) + d(random)};
}

}  // namespace

// Meetings of forward and backward lists.
TEST(TechLabelTest, FindBestRouteMeetings) {
  using List = std::vector<THubLabelEntry>;
  struct Case {
    const char* name;
    List forward;
    List backward;
    THubLabelEntry expected;
  };
  const Case cases[] = {
      {"no common hub", {{1, 5, 1, 1}, {4, 5, 1, 1}}, {{3, 5, 1, 1}, {5, 5, 1, 1}}, {0, KHubNone, KHubNone, KHubNone}},
      {"hub 5 cheaper",
       {{2, 1, 1, 1}, {5, 10, 3, 30}, {9, 12, 4, 40}},
       {{5, 10, 5, 50}, {9, 20, 6, 60}},
       {5, 20, 8, 80}},
      {"hub 9 cheaper",
       {{2, 1, 1, 1}, {5, 10, 3, 30}, {9, 12, 4, 40}},
       {{5, 30, 5, 50}, {9, 7, 6, 60}},
       {9, 19, 10, 100}},
      {"a tie goes to hub 5",
       {{2, 1, 1, 1}, {5, 10, 3, 30}, {9, 12, 4, 40}},
       {{5, 10, 5, 50}, {9, 8, 6, 60}},
       {5, 20, 8, 80}},
      {"empty forward list", {}, {{5, 1, 1, 1}}, {0, KHubNone, KHubNone, KHubNone}},
      {"empty backward list", {{5, 1, 1, 1}}, {}, {0, KHubNone, KHubNone, KHubNone}},
      {"both empty", {}, {}, {0, KHubNone, KHubNone, KHubNone}},
      {"sums past 32 bits meet nowhere", {{3, 0xFFFFFFF0, 1, 1}}, {{3, 0x20, 1, 1}}, {0, KHubNone, KHubNone, KHubNone}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const THubLabelEntry found = VeldspireCore::Router::FindBestRoute(c.forward, c.backward);
    EXPECT_EQ(found.Hub, c.expected.Hub);
    EXPECT_EQ(found.Cost, c.expected.Cost);
    EXPECT_EQ(found.Time, c.expected.Time);
    EXPECT_EQ(found.Distance, c.expected.Distance);
  }
  // A node's own lists meet at the node itself for nothing; the way round
  // is the cheapest meeting that costs something.
  const List forward{{4, 0, 0, 0}, {7, 30, 3, 300}};
  const List backward{{4, 0, 0, 0}, {7, 40, 4, 400}};
  EXPECT_EQ(VeldspireCore::Router::FindBestRoute(forward, backward).Hub, 4u);
  EXPECT_EQ(VeldspireCore::Router::FindBestLoop(forward, backward).Hub, 7u);
  EXPECT_EQ(VeldspireCore::Router::FindBestLoop(forward, backward).Cost, 70u);
}

// Node-to-node costs of the stored labels against a turn-expanded
// Dijkstra search on the graph the labels were made from: 10,000 random
// pairs in a contracted plain table, and fewer in a tiled one.
TEST(TechLabelTest, NodeCostsEqualTheTurnExpandedOracle) {
  const TechGraph graph = HubRoads(VeldspireTest::TechGridGraph(14, 12, KHubSpacing, KHubOrigin, 21));
  const TechHierarchy contracted = VeldspireTest::TechContract(graph);
  struct Case {
    const char* name;
    bool tiled;
    int width;
    size_t sources;
  };
  for (const Case& c : {Case{"plain", false, 4, 100}, Case{"tiled", true, 5, 20}}) {
    SCOPED_TRACE(c.name);
    TechTableSpec spec;
    spec.tiled = c.tiled;
    spec.positionWidth = c.width;
    spec.split = KHubOrigin.x + 6 * KHubSpacing;
    const VeldspireTest::TechLabelledMap f(graph, contracted, spec);
    const std::unique_ptr<CTECHRouter> router = f.Router();
    CTECHRouterForProfile& r = router->Current();
    std::vector<VeldspireCore::Router::CHubLabel> labels;
    for (int64_t reference : f.tables.nodeReferences) labels.push_back(r.ReadHubLabel(reference));
    std::mt19937 random(5);
    std::uniform_int_distribution<size_t> node(0, graph.nodes.size() - 1);
    int mismatches = 0;
    for (size_t s = 0; s < c.sources && mismatches < 5; s++) {
      const size_t a = node(random);
      const std::vector<uint64_t> oracle = HubOracle(graph, a);
      for (int t = 0; t < 100; t++) {
        const size_t b = node(random);
        const uint32_t cost = VeldspireCore::Router::FindBestRoute(labels[a].Forward, labels[b].Backward).Cost;
        const uint64_t expected = oracle[b] == UINT64_MAX ? KHubNone : oracle[b];
        if (cost != expected && ++mismatches <= 5)
          ADD_FAILURE() << a << " to " << b << ": " << cost << " against " << expected;
      }
    }
  }
}

// The matrix against routes calculated between the same points: the same
// points reach each other, and every distance agrees within 1 m per end.
TEST(TechLabelTest, MatrixAgreesWithRoutes) {
  const TechGraph graph = HubRoads(VeldspireTest::TechGridGraph(6, 5, KHubSpacing, KHubOrigin, 8));
  for (const bool contracted : {false, true}) {
    SCOPED_TRACE(contracted ? "contracted" : "flat");
    const VeldspireTest::TechLabelledMap f(
        graph, contracted ? VeldspireTest::TechContract(graph) : VeldspireTest::TechFlatHierarchy(graph), {});
    const std::unique_ptr<CTECHRouter> router = f.Router();
    std::mt19937 random(contracted ? 3 : 4);
    std::vector<Point> points;
    // Up to about 19 m from the road: some points have connectors.
    for (int i = 0; i < 12; i++) points.push_back(HubRandomPoint(graph, random, 600));
    int progressCalls = 0;
    const std::function<void(double, double)> progress = [&](double, double) { progressCalls++; };
    const std::vector<uint32_t> matrix =
        router->TimeAndDistanceMatrix(points, points, VeldspireCore::LocationMatchParam(), &progress);
    EXPECT_EQ(progressCalls, 0);
    ASSERT_EQ(matrix.size(), 2 * points.size() * points.size());
    for (size_t i = 0; i < points.size(); i++) {
      for (size_t j = 0; j < points.size(); j++) {
        SCOPED_TRACE(testing::Message() << "from " << i << " to " << j);
        const uint32_t time = matrix[2 * (i * points.size() + j)];
        const uint32_t distance = matrix[2 * (i * points.size() + j) + 1];
        if (i == j) {
          EXPECT_EQ(time, 0u);
          EXPECT_EQ(distance, 0u);
          continue;
        }
        const int32_t code = HubResultOf(
            [&] { router->CalculateRoute(HubPoint(points[i]), HubPoint(points[j]), false, nullptr, nullptr); });
        if (code != 0) {
          EXPECT_EQ(distance, KHubNone);
          continue;
        }
        ASSERT_NE(distance, KHubNone);
        const std::unique_ptr<VeldspireCore::Route> route = router->CreateRoute();
        EXPECT_NEAR(double(distance), route->Distance, 2.0);
        EXPECT_NE(time, KHubNone);
      }
    }
  }
}

namespace {

// One road from (16000, 16000) to (48000, 16000), a node each way or only
// along its points, and for the one-way road a way round through three
// further one-way roads.
TechGraph HubOneRoad(bool oneWay) {
  TechGraph graph;
  graph.roads.push_back({{{16000, 16000}, {48000, 16000}}, VeldspireTest::RoadWord(9)});
  graph.nodes.push_back({0, false, 10000, false});
  if (!oneWay) {
    graph.nodes.push_back({0, true, 10000, false});
    return graph;
  }
  graph.roads.push_back({{{48000, 16000}, {48000, 32000}}, VeldspireTest::RoadWord(9)});
  graph.roads.push_back({{{48000, 32000}, {16000, 32000}}, VeldspireTest::RoadWord(9)});
  graph.roads.push_back({{{16000, 32000}, {16000, 16000}}, VeldspireTest::RoadWord(9)});
  graph.nodes.push_back({1, false, 5000, false});
  graph.nodes.push_back({2, false, 10000, false});
  graph.nodes.push_back({3, false, 5000, false});
  graph.arcs = {{0, 1, 7}, {1, 2, 7}, {2, 3, 7}, {3, 0, 7}};
  return graph;
}

}  // namespace

// Points on one road: the same point, a point further along, a point
// behind on a one-way road; a point far from every road; tables without
// labels.
TEST(TechLabelTest, MatrixAlongOneRoad) {
  const Point a{20000, 16000 - 480};  // 15 m off the road
  const Point b{40000, 16000 + 640};  // 20 m off
  const Point far{20000, 26000};
  {
    SCOPED_TRACE("further along a two-way road");
    const TechGraph graph = HubOneRoad(false);
    const VeldspireTest::TechLabelledMap f(graph, VeldspireTest::TechFlatHierarchy(graph), {});
    const std::unique_ptr<CTECHRouter> router = f.Router();
    const auto ia = router->Current().HubLabel(HubPoint(a));
    const auto ib = router->Current().HubLabel(HubPoint(b));
    EXPECT_GT(ia.OffRoadDistance, 10u);
    EXPECT_GT(ib.OffRoadDistance, 10u);
    const std::vector<uint32_t> m =
        router->TimeAndDistanceMatrix({a, b, far}, {a, b, far}, VeldspireCore::LocationMatchParam(), nullptr);
    EXPECT_EQ(m[0], 0u);
    EXPECT_EQ(m[1], 0u);
    // a to b: the difference along the road and both connectors.
    const double along = double(ib.DistanceToPoint) - double(ia.DistanceToPoint);
    EXPECT_NEAR(double(m[3]), along + ia.OffRoadDistance + ib.OffRoadDistance, 1.5);
    EXPECT_NEAR(double(m[2]), double(ib.TimeToPoint) - ia.TimeToPoint + ia.OffRoadTime + ib.OffRoadTime, 1.5);
    // b to a along the other node, the same way back.
    EXPECT_NEAR(double(m[7]), double(m[3]), 1.0);
    // The point far from every road has no entries, and no other entry
    // suffers from it.
    for (size_t k = 0; k < 3; k++) {
      EXPECT_EQ(m[2 * (k * 3 + 2)], KHubNone);
      EXPECT_EQ(m[2 * (2 * 3 + k) + 1], KHubNone);
    }
    router->CalculateRoute(HubPoint(a), HubPoint(b), false, nullptr, nullptr);
    EXPECT_NEAR(double(m[3]), router->CreateRoute()->Distance, 2.0);
  }
  {
    SCOPED_TRACE("behind on a one-way road");
    const TechGraph graph = HubOneRoad(true);
    const VeldspireTest::TechLabelledMap f(graph, VeldspireTest::TechFlatHierarchy(graph), {});
    const std::unique_ptr<CTECHRouter> router = f.Router();
    const std::vector<uint32_t> m =
        router->TimeAndDistanceMatrix({b}, {a}, VeldspireCore::LocationMatchParam(), nullptr);
    ASSERT_NE(m[1], KHubNone);
    router->CalculateRoute(HubPoint(b), HubPoint(a), false, nullptr, nullptr);
    const std::unique_ptr<VeldspireCore::Route> route = router->CreateRoute();
    EXPECT_NEAR(double(m[1]), route->Distance, 2.0);
    // Round the square: more than the three other roads.
    double round = 0;
    for (size_t r = 1; r < 4; r++) round += VeldspireTest::TechGroundLength(graph.roads[r].points, *f.databases[0]);
    EXPECT_GT(double(m[1]), round);
  }
  for (const auto& [name, version, flag] :
       {std::tuple{"version 2", 2u, uint16_t(1)}, std::tuple{"label flag 2", 4u, uint16_t(2)}}) {
    SCOPED_TRACE(name);
    const TechGraph graph = HubOneRoad(false);
    TechTableSpec spec;
    spec.version = version;
    spec.labelFlag = flag;
    const VeldspireTest::TechLabelledMap f(graph, VeldspireTest::TechFlatHierarchy(graph), spec);
    const std::unique_ptr<CTECHRouter> router = f.Router();
    EXPECT_EQ(
        HubResultOf([&] { router->TimeAndDistanceMatrix({a}, {b}, VeldspireCore::LocationMatchParam(), nullptr); }),
        int32_t(VeldspireCore::KErrorUnimplemented));
    EXPECT_TRUE(router->Current().ReadHubLabel(f.tables.nodeReferences[0]).Forward.empty());
  }
}

// Labels are read within their table: damaged counts, positions and hub
// orders give KErrorCorrupt, never a crash or a huge allocation.
TEST(TechLabelTest, DamagedLabels) {
  const TechGraph graph = HubRoads(VeldspireTest::TechGridGraph(2, 2, KHubSpacing, KHubOrigin, 1));
  {
    SCOPED_TRACE("hubs out of order");
    TechTableSpec spec;
    VeldspireTest::TechLabelledMap f(graph, VeldspireTest::TechFlatHierarchy(graph), spec);
    std::reverse(f.labels.forward[0].begin(), f.labels.forward[0].end());
    f.Build();
    EXPECT_EQ(HubResultOf([&] { f.Router()->Current().ReadHubLabel(f.tables.nodeReferences[0]); }),
              int32_t(VeldspireCore::KErrorCorrupt));
  }
  {
    SCOPED_TRACE("cut or overwritten at every byte");
    VeldspireTest::TechLabelledMap f(graph, VeldspireTest::TechContract(graph), {});
    const std::vector<uint8_t> table = f.tables.tables[0];
    const std::vector<Point> points{{KHubOrigin.x + 1600, KHubOrigin.y},
                                    {KHubOrigin.x + KHubSpacing, KHubOrigin.y + 1600}};
    size_t answered = 0;
    for (size_t i = 0; i <= table.size(); i++) {
      for (const bool cut : {true, false}) {
        if (!cut && i == table.size()) continue;
        f.tables.tables[0] = table;
        if (cut)
          f.tables.tables[0].resize(i);
        else
          f.tables.tables[0][i] = 0xFF;
        try {
          f.databases[0] = f.Database(0);
          const std::unique_ptr<CTECHRouter> router = f.Router();
          for (int64_t reference : f.tables.nodeReferences) {
            const int32_t code = HubResultOf([&] { router->Current().ReadHubLabel(reference); });
            EXPECT_TRUE(code == 0 || code == VeldspireCore::KErrorCorrupt) << code;
          }
          router->TimeAndDistanceMatrix(points, points, VeldspireCore::LocationMatchParam(), nullptr);
          answered++;
        } catch (const Result&) {
        }
      }
    }
    EXPECT_GT(answered, 0u);
  }
}

// The distance between one pair of points (whose start and end pieces are
// met through a table of the start's hubs) equals the same pair's entry
// in the matrix of many points (whose lists are folded per point): on the
// grid's junctions, where a point has a piece of each road there and
// equal roads tie, near roads and at the same point; flat and contracted.
TEST(TechLabelTest, OnePairOfPointsAgreesWithTheMatrixOfMany) {
  const TechGraph graph = HubRoads(VeldspireTest::TechGridGraph(6, 5, KHubSpacing, KHubOrigin, 8));
  for (const bool contracted : {false, true}) {
    SCOPED_TRACE(contracted ? "contracted" : "flat");
    const VeldspireTest::TechLabelledMap f(
        graph, contracted ? VeldspireTest::TechContract(graph) : VeldspireTest::TechFlatHierarchy(graph), {});
    const std::unique_ptr<CTECHRouter> router = f.Router();
    std::mt19937 random(contracted ? 7 : 8);
    std::vector<Point> points;
    for (size_t r = 0; r < graph.roads.size(); r += 3) points.push_back(graph.roads[r].points.front());
    for (int i = 0; i < 8; i++) points.push_back(HubRandomPoint(graph, random, 600));
    // A point no road is near, at either end and at both.
    points.push_back(Point(KHubOrigin.x - 200000, KHubOrigin.y - 200000));
    const std::vector<uint32_t> matrix =
        router->TimeAndDistanceMatrix(points, points, VeldspireCore::LocationMatchParam(), nullptr);
    int differences = 0;
    int connected = 0;
    for (size_t i = 0; i < points.size(); i++)
      for (size_t j = 0; j < points.size(); j++) {
        const std::vector<uint32_t> one =
            router->TimeAndDistanceMatrix({points[i]}, {points[j]}, VeldspireCore::LocationMatchParam(), nullptr);
        const size_t k = 2 * (i * points.size() + j);
        connected += one[1] != KHubNone;
        if ((one[0] != matrix[k] || one[1] != matrix[k + 1]) && ++differences <= 5)
          ADD_FAILURE() << "from " << i << " to " << j << ": " << one[0] << " s " << one[1] << " m against "
                        << matrix[k] << " s " << matrix[k + 1] << " m";
      }
    EXPECT_GT(connected, int(points.size() * points.size() / 2));
  }
}

// When more pieces are met than the router keeps, the table of kept pieces
// is emptied during a matrix and the pieces set aside until it ends: the
// points matched before keep their labels (a freed label would be read
// here), and the matrix is the one a router that keeps every piece gives.
TEST(TechLabelTest, MatrixPastTheKeptPieces) {
  const TechGraph graph = HubRoads(VeldspireTest::TechGridGraph(6, 5, KHubSpacing, KHubOrigin, 8));
  const VeldspireTest::TechLabelledMap f(graph, VeldspireTest::TechContract(graph), {});
  const std::unique_ptr<CTECHRouter> all = f.Router();
  const std::unique_ptr<CTECHRouter> few = f.Router();
  std::mt19937 random(9);
  std::vector<Point> points;
  for (size_t r = 0; r < graph.roads.size(); r += 4) points.push_back(graph.roads[r].points.front());
  for (int i = 0; i < 6; i++) points.push_back(HubRandomPoint(graph, random, 600));
  const std::vector<uint32_t> expected =
      all->TimeAndDistanceMatrix(points, points, VeldspireCore::LocationMatchParam(), nullptr);
  for (const size_t kept : {1, 3, 16}) {
    SCOPED_TRACE(kept);
    few->Current().SetHubPieceCapacity(kept);
    EXPECT_EQ(few->TimeAndDistanceMatrix(points, points, VeldspireCore::LocationMatchParam(), nullptr), expected);
    // One pair at a time, the table emptied within a point's pieces.
    for (size_t i = 0; i + 1 < points.size(); i += 3) {
      const std::vector<uint32_t> one =
          few->TimeAndDistanceMatrix({points[i]}, {points[i + 1]}, VeldspireCore::LocationMatchParam(), nullptr);
      const size_t k = 2 * (i * points.size() + i + 1);
      EXPECT_EQ(one, std::vector<uint32_t>({expected[k], expected[k + 1]})) << i;
    }
  }
}
