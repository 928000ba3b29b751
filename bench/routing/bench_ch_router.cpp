// The contraction-hierarchy router on a town of 99,904 roads (224 by 224
// junctions 100 m apart, every block side one bent road of a random type,
// a tenth one-way), written as a stand-alone table (kind 14) after a small
// contraction has added shortcuts, with its road objects in an in-memory
// map. The same 64 legs between random junctions every run: with cold
// caches (a new router per leg, so every node and arc is decoded from the
// table) and with warm caches (one router, each leg calculated before the
// timed run). Counters give the nodes and arcs decoded per leg.
#include <benchmark/benchmark.h>

#include <memory>
#include <random>
#include <vector>

#include "draw/veldspire_map.h"
#include "routing/veldspire_contraction_hierarchy_router.h"
#include "routing/veldspire_route_param.h"
#include "support/veldspire_ch_table_writer.h"
#include "support/veldspire_router_fixtures.h"

using namespace VeldspireCore;

namespace {

class ChBenchTown {
 public:
  ChBenchTown() {
    const RouteProfile car(RouteProfileType::Car);
    graph = VeldspireTest::CHRandomGrid(7, 224, 3200, Point(100000, 100000));
    VeldspireTest::CHContract(graph, 11, VeldspireTest::CHRoadArcCosts(car, graph));
    VeldspireTest::CHTableOptions options;
    options.kind = 14;
    options.profiles = {car};
    VeldspireTest::CHTestMap writer({graph}, options);
    auto dbs = writer.TakeDataBases();
    databases = {dbs[0].get()};
    map = VeldspireTest::RoadMap(std::move(dbs[0]));
    std::mt19937 random(3);
    for (int k = 0; k < 64; k++)
      legs.push_back({graph.nodes[random() % graph.nodes.size()].position,
                      graph.nodes[random() % graph.nodes.size()].position});
  }
  VeldspireTest::CHGraph graph;
  std::vector<CMapDataBase*> databases;
  std::shared_ptr<CMap> map;
  std::vector<std::pair<Point, Point>> legs;
};

ChBenchTown& ChTown() {
  static ChBenchTown town;
  return town;
}

RoutePointInternal ChBenchPoint(Point p) {
  RoutePointInternal point;
  point.Point = p;
  return point;
}

void BM_ChLegsColdCache(benchmark::State& state) {
  ChBenchTown& town = ChTown();
  size_t leg = 0;
  double nodes = 0;
  double arcs = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto router = std::make_unique<Router::CContractionHierarchyRouter>(town.map, town.databases, 14);
    const auto& [a, b] = town.legs[leg++ % town.legs.size()];
    state.ResumeTiming();
    RouteCreationData statistics;
    uint64_t cost = 0;
    try {
      router->CalculateRoute(ChBenchPoint(a), ChBenchPoint(b), false, &cost, &statistics);
    } catch (const Result&) {
    }
    nodes += statistics.NodesLoaded;
    arcs += statistics.ArcsLoaded;
    benchmark::DoNotOptimize(cost);
  }
  state.counters["nodes_decoded"] = benchmark::Counter(nodes, benchmark::Counter::kAvgIterations);
  state.counters["arcs_decoded"] = benchmark::Counter(arcs, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_ChLegsColdCache)->Unit(benchmark::kMillisecond);

void BM_ChLegsWarmCache(benchmark::State& state) {
  ChBenchTown& town = ChTown();
  Router::CContractionHierarchyRouter router(town.map, town.databases, 14);
  for (const auto& [a, b] : town.legs) {
    try {
      router.CalculateRoute(ChBenchPoint(a), ChBenchPoint(b), false, nullptr, nullptr);
    } catch (const Result&) {
    }
  }
  size_t leg = 0;
  double arcs = 0;
  for (auto _ : state) {
    const auto& [a, b] = town.legs[leg++ % town.legs.size()];
    RouteCreationData statistics;
    uint64_t cost = 0;
    try {
      router.CalculateRoute(ChBenchPoint(a), ChBenchPoint(b), false, &cost, &statistics);
    } catch (const Result&) {
    }
    arcs += statistics.ArcsLoaded;
    benchmark::DoNotOptimize(cost);
  }
  state.counters["arcs_decoded"] = benchmark::Counter(arcs, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_ChLegsWarmCache)->Unit(benchmark::kMillisecond);

}  // namespace
