// The contraction-hierarchy router on a town of 99,904 roads (224 by 224
// junctions 100 m apart, every block side one bent road of a random type,
// a tenth one-way), written as a stand-alone table (kind 14) after a small
// contraction has added shortcuts, with its road objects in an in-memory
// map. The same 64 legs between random junctions every run: with cold
// caches (a new router per leg, so every node and arc is decoded from the
// table) and with warm caches (one router, each leg calculated once untimed
// just before), for legs anywhere (argument 0) and short legs within 10
// blocks (argument 1). Counters give the nodes and arcs decoded per leg.
#include <benchmark/benchmark.h>

#include <algorithm>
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
    VeldspireTest::CHContract(graph, 11, VeldspireTest::CHRoadArcCosts(car, graph), 40);
    VeldspireTest::CHTableOptions options;
    options.kind = 14;
    options.profiles = {car};
    VeldspireTest::CHTestMap writer({graph}, options);
    auto dbs = writer.TakeDataBases();
    databases = {dbs[0].get()};
    map = VeldspireTest::RoadMap(std::move(dbs[0]));
    std::mt19937 random(3);
    for (int k = 0; k < 64; k++) {
      // Anywhere, or (short legs) within 10 blocks of each other.
      const uint32_t i = random() % 224;
      const uint32_t j = random() % 224;
      legs.push_back({graph.nodes[j * 224 + i].position, graph.nodes[random() % graph.nodes.size()].position});
      const uint32_t i2 = std::min<uint32_t>(223, i + random() % 11);
      const uint32_t j2 = std::min<uint32_t>(223, j + random() % 11);
      shortLegs.push_back({graph.nodes[j * 224 + i].position, graph.nodes[j2 * 224 + i2].position});
    }
  }
  VeldspireTest::CHGraph graph;
  std::vector<CMapDataBase*> databases;
  std::shared_ptr<CMap> map;
  std::vector<std::pair<Point, Point>> legs;
  std::vector<std::pair<Point, Point>> shortLegs;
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

// Argument 0: legs anywhere; 1: short legs.
const std::vector<std::pair<Point, Point>>& ChLegs(const benchmark::State& state) {
  return state.range(0) ? ChTown().shortLegs : ChTown().legs;
}

void BM_ChLegsColdCache(benchmark::State& state) {
  ChBenchTown& town = ChTown();
  const auto& legs = ChLegs(state);
  size_t leg = 0;
  double nodes = 0;
  double arcs = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto router = std::make_unique<Router::CContractionHierarchyRouter>(town.map, town.databases, 14);
    const auto& [a, b] = legs[leg++ % legs.size()];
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
BENCHMARK(BM_ChLegsColdCache)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_ChLegsWarmCache(benchmark::State& state) {
  ChBenchTown& town = ChTown();
  const auto& legs = ChLegs(state);
  Router::CContractionHierarchyRouter router(town.map, town.databases, 14);
  size_t leg = 0;
  double arcs = 0;
  for (auto _ : state) {
    const auto& [a, b] = legs[leg++ % legs.size()];
    // The same leg once before, untimed, fills the caches.
    state.PauseTiming();
    try {
      router.CalculateRoute(ChBenchPoint(a), ChBenchPoint(b), false, nullptr, nullptr);
    } catch (const Result&) {
    }
    state.ResumeTiming();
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
BENCHMARK(BM_ChLegsWarmCache)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
