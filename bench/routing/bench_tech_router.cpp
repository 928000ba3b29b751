// Routes on a stored turn-expanded hierarchy: a grid town of 7,080 roads
// (60 by 60 junctions 100 m apart, a piece each way per road, every turn an
// arc) contracted by the test contraction and written as route table 15 of
// a VDM1 map. (The test contraction takes too long on a town of 10^5 roads
// and leaves too many shortcuts to stand for a map tool's hierarchy.) Legs between random points of the town (the same
// 64 pairs every run) with cold caches (a new router for every leg, built outside the timing) and with warm ones (one
// router, every pair routed once before). Counters give the nodes and arcs a leg asks for and decodes.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <random>
#include <vector>

#include "mapdata/veldspire_type1_map_database.h"
#include "routing/veldspire_route_param.h"
#include "routing/veldspire_tech_router.h"
#include "support/veldspire_router_fixtures.h"
#include "support/veldspire_tech_writer.h"

using namespace VeldspireCore;

namespace {

constexpr int KTechBenchSide = 60;
constexpr int32_t KTechBenchSpacing = 3200;

struct TechBenchTown {
  TechBenchTown() {
    const Point origin{16000, 16000};
    const VeldspireTest::TechGraph graph =
        VeldspireTest::TechGridGraph(KTechBenchSide, KTechBenchSide, KTechBenchSpacing, origin, 17);
    VeldspireTest::TechTableSpec spec;
    spec.extent = Rect(0, 0, 32000 + KTechBenchSide * KTechBenchSpacing, 32000 + KTechBenchSide * KTechBenchSpacing);
    const VeldspireTest::TechHierarchy hierarchy = VeldspireTest::TechContract(graph);
    shortcuts = hierarchy.arcs.size() - graph.arcs.size();
    const VeldspireTest::TechTables tables = VeldspireTest::TechWriteTables(graph, hierarchy, spec);
    file = VeldspireTest::Vdm1RoadMapWriter(VeldspireTest::TechRoadMap(tables, 0, false, spec.extent)).Write();
    database = std::make_unique<CType1MapDataBase>(file.Stream());
    map = VeldspireTest::RoadMap(std::make_unique<CType1MapDataBase>(file.Stream()));
    roads = graph.roads.size();
    std::mt19937 random(5);
    std::uniform_int_distribution<int32_t> junction(0, KTechBenchSide - 2);
    for (int i = 0; i < 64; i++) {
      RoutePointInternal a;
      RoutePointInternal b;
      a.Point = {origin.x + junction(random) * KTechBenchSpacing + KTechBenchSpacing / 2,
                 origin.y + junction(random) * KTechBenchSpacing};
      b.Point = {origin.x + junction(random) * KTechBenchSpacing,
                 origin.y + junction(random) * KTechBenchSpacing + KTechBenchSpacing / 2};
      pairs.push_back({a, b});
    }
  }
  std::unique_ptr<Router::CTECHRouter> Router() {
    return std::make_unique<Router::CTECHRouter>(map, std::vector<CMapDataBase*>{database.get()}, 15);
  }

  VeldspireTest::Vdm1File file;
  std::unique_ptr<CMapDataBase> database;
  std::shared_ptr<CMap> map;
  size_t roads = 0;
  size_t shortcuts = 0;
  std::vector<std::pair<RoutePointInternal, RoutePointInternal>> pairs;
};

TechBenchTown& TechTown() {
  static TechBenchTown town;
  return town;
}

void TechCount(benchmark::State& state, const RouteCreationData& total, size_t legs) {
  const double n = double(legs ? legs : 1);
  state.counters["roads"] = double(TechTown().roads);
  state.counters["shortcuts"] = double(TechTown().shortcuts);
  state.counters["node_requests"] = total.NodeRequests / n;
  state.counters["nodes_loaded"] = total.NodesLoaded / n;
  state.counters["arc_requests"] = total.ArcRequests / n;
  state.counters["arcs_loaded"] = total.ArcsLoaded / n;
}

void TechAdd(RouteCreationData& total, const RouteCreationData& leg) {
  total.NodeRequests += leg.NodeRequests;
  total.NodesLoaded += leg.NodesLoaded;
  total.ArcRequests += leg.ArcRequests;
  total.ArcsLoaded += leg.ArcsLoaded;
}

void BM_TechRouteCold(benchmark::State& state) {
  TechBenchTown& town = TechTown();
  RouteCreationData total;
  size_t legs = 0;
  for (auto _ : state) {
    state.PauseTiming();
    std::unique_ptr<Router::CTECHRouter> router = town.Router();
    const auto& pair = town.pairs[legs % town.pairs.size()];
    state.ResumeTiming();
    uint64_t cost = 0;
    RouteCreationData leg;
    router->CalculateRoute(pair.first, pair.second, false, &cost, &leg);
    benchmark::DoNotOptimize(cost);
    TechAdd(total, leg);
    legs++;
  }
  TechCount(state, total, legs);
}
BENCHMARK(BM_TechRouteCold)->Unit(benchmark::kMillisecond);

void BM_TechRouteWarm(benchmark::State& state) {
  TechBenchTown& town = TechTown();
  std::unique_ptr<Router::CTECHRouter> router = town.Router();
  const auto& pair = town.pairs[size_t(state.range(0))];
  uint64_t cost = 0;
  router->CalculateRoute(pair.first, pair.second, false, &cost, nullptr);
  RouteCreationData total;
  size_t legs = 0;
  for (auto _ : state) {
    RouteCreationData leg;
    router->CalculateRoute(pair.first, pair.second, false, &cost, &leg);
    benchmark::DoNotOptimize(cost);
    TechAdd(total, leg);
    legs++;
  }
  TechCount(state, total, legs);
}
BENCHMARK(BM_TechRouteWarm)->Arg(0)->Arg(1)->Arg(2)->Arg(3)->Unit(benchmark::kMillisecond);

}  // namespace
