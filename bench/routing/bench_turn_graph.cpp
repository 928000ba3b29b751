// The turn-expanded graph of a grid town of 99,904 roads (224 by 224
// junctions 100 m apart, one road per block side, a tenth of the streets
// one-way and a tenth of the junctions with a prohibited turn) in a VDM1
// map: building it from the roads (through the A* road graph), reading it
// from route table 13 as the graph writes it, computing node and turn costs
// under a profile, and marking the connected parts. Counters give the nodes
// and turns, the bytes each takes in memory (node with its search label;
// turn) and in the table. On the same graph: legs between random points of
// the town (the same 64 pairs every run), the time-and-distance matrix of
// 100 origins and 100 destinations within 6 km of each other with 1, 2, 4
// and 8 workers, and a matrix of 5 by 5 pairs with and without a progress
// callback (whose thread is woken when the rows are done, so the callback
// costs no waiting).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <random>
#include <vector>

#include "base/veldspire_result.h"
#include "base/veldspire_stream.h"
#include "mapdata/veldspire_map_data.h"
#include "mapdata/veldspire_type1_map_database.h"
#include "routing/veldspire_location_match_param.h"
#include "routing/veldspire_route_param.h"
#include "routing/veldspire_turn_expanded_router.h"
#include "support/veldspire_grid_town.h"
#include "support/veldspire_router_fixtures.h"
#include "support/veldspire_vdm1_road_writer.h"

using namespace VeldspireCore;
using namespace VeldspireCore::TurnExpanded;

namespace {

VeldspireTest::RoadMapSpec TurnGraphBenchTown() {
  VeldspireTest::GridTownOptions options;
  options.junctions = 224;
  options.oneWay = 0.1;
  options.restrictions = 0.1;
  options.trafficLights = 0.1;
  VeldspireTest::RoadMapSpec spec = VeldspireTest::GridTown(options);
  Rect extent(INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN);
  for (const VeldspireTest::MapFeature& road : spec.roads) {
    for (const Point& p : road.points) {
      extent.minX = std::min(extent.minX, p.x - 3200);
      extent.minY = std::min(extent.minY, p.y - 3200);
      extent.maxX = std::max(extent.maxX, p.x + 3200);
      extent.maxY = std::max(extent.maxY, p.y + 3200);
    }
  }
  spec.extent = extent;
  return spec;
}

std::unique_ptr<CMapDataBase> TurnGraphBenchMap(const std::vector<uint8_t>& table13) {
  VeldspireTest::RoadMapSpec spec = TurnGraphBenchTown();
  spec.routeTables.push_back({KTurnExpandedTable, table13});
  VeldspireTest::Vdm1Writer writer = VeldspireTest::Vdm1RoadMapWriter(spec);
  writer.majorVersion = 8;
  writer.minorVersion = 4;
  return std::make_unique<CType1MapDataBase>(writer.Write().Stream());
}

// The town with an empty table 13, and with the table its graph writes.
struct TurnGraphBenchMaps {
  std::unique_ptr<CMapDataBase> roads;
  std::unique_ptr<CMapDataBase> stored;
  size_t tableBytes = 0;
};

TurnGraphBenchMaps& Maps() {
  static TurnGraphBenchMaps maps = [] {
    TurnGraphBenchMaps m;
    m.roads = TurnGraphBenchMap({0, 0, 0, 0});
    const CTurnExpandedRouter built(nullptr, {m.roads.get()}, nullptr, false, {});
    MemoryOutputStream out;
    built.WriteSerialized(out, KTurnExpandedTable, 0);
    m.tableBytes = out.Bytes().size();
    m.stored = TurnGraphBenchMap(out.Bytes());
    return m;
  }();
  return maps;
}

void TurnGraphCount(benchmark::State& state, const CTurnExpandedRouter& router) {
  state.counters["nodes"] = double(router.Nodes().size());
  state.counters["turns"] = double(router.TurnArcs().size());
  state.counters["bytes/node"] = double(sizeof(CRoadNode) + sizeof(CRoadNodeLabel));
  state.counters["bytes/turn"] = double(sizeof(CTurnArc) + sizeof(uint32_t));
}

void BM_TurnGraphBuildFromRoads(benchmark::State& state) {
  CMapDataBase& db = *Maps().roads;
  for (auto _ : state) {
    CTurnExpandedRouter router(nullptr, {&db}, nullptr, false, {});
    benchmark::DoNotOptimize(router.TurnArcs().data());
    state.PauseTiming();
    TurnGraphCount(state, router);
    state.ResumeTiming();
  }
}
BENCHMARK(BM_TurnGraphBuildFromRoads)->Unit(benchmark::kMillisecond);

void BM_TurnGraphReadTable13(benchmark::State& state) {
  CMapDataBase& db = *Maps().stored;
  state.counters["table bytes"] = double(Maps().tableBytes);
  for (auto _ : state) {
    CTurnExpandedRouter router(nullptr, {&db}, nullptr, true, {});
    benchmark::DoNotOptimize(router.TurnArcs().data());
    state.PauseTiming();
    TurnGraphCount(state, router);
    state.counters["table bytes/node"] = double(Maps().tableBytes) / double(router.Nodes().size());
    state.ResumeTiming();
  }
}
BENCHMARK(BM_TurnGraphReadTable13)->Unit(benchmark::kMillisecond);

void BM_TurnGraphComputeGraphCosts(benchmark::State& state) {
  CTurnExpandedRouter router(nullptr, {Maps().stored.get()}, nullptr, true, {});
  for (auto _ : state) router.ComputeGraphCosts();
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(router.Nodes().size()));
}
BENCHMARK(BM_TurnGraphComputeGraphCosts)->Unit(benchmark::kMillisecond);

void BM_TurnGraphMarkConnectivity(benchmark::State& state) {
  CTurnExpandedRouter router(nullptr, {Maps().stored.get()}, nullptr, true, {});
  for (auto _ : state) {
    // A new profile id, with its costs, so that the parts are marked anew.
    state.PauseTiming();
    router.SetProfileInternal();
    router.ComputeGraphCosts();
    state.ResumeTiming();
    router.MarkConnectivity();
    benchmark::DoNotOptimize(router.Labels().data());
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(router.Nodes().size()));
}
BENCHMARK(BM_TurnGraphMarkConnectivity)->Unit(benchmark::kMillisecond);

// `n` random points of the town, within `blocks` blocks of its south-west
// corner.
std::vector<Point> TurnRouterBenchPoints(size_t n, int32_t blocks, uint32_t seed) {
  VeldspireTest::GridTownOptions options;
  options.junctions = 224;
  const Point low = VeldspireTest::GridJunction(options, 0, 0);
  const Point high = VeldspireTest::GridJunction(options, blocks, blocks);
  std::mt19937 random(seed);
  std::uniform_int_distribution<int32_t> x(low.x, high.x);
  std::uniform_int_distribution<int32_t> y(low.y, high.y);
  std::vector<Point> points;
  for (size_t i = 0; i < n; i++) points.emplace_back(x(random), y(random));
  return points;
}

// The town in an in-memory map, whose R-tree lets matching load only the
// roads near a point, and its router.
CTurnExpandedRouter& TurnRouterBenchRouter() {
  static const std::unique_ptr<CMapDataBase> db = VeldspireTest::MemoryRoadMapFrom(TurnGraphBenchTown());
  static CTurnExpandedRouter router(nullptr, {db.get()}, nullptr, false, {});
  return router;
}

void BM_TurnRouterLegs(benchmark::State& state) {
  CTurnExpandedRouter& router = TurnRouterBenchRouter();
  const std::vector<Point> points = TurnRouterBenchPoints(128, 223, 1);
  size_t pair = 0;
  uint64_t steps = 0;
  for (auto _ : state) {
    RoutePointInternal start;
    RoutePointInternal end;
    start.Point = points[2 * pair];
    end.Point = points[2 * pair + 1];
    pair = (pair + 1) % 64;
    try {
      router.CalculateRoute(start, end, false, nullptr, nullptr);
    } catch (const Result&) {
    }
    steps += router.RouteCalculationCost();
  }
  state.SetItemsProcessed(int64_t(state.iterations()));
  state.counters["steps/leg"] = double(steps) / double(state.iterations());
}
BENCHMARK(BM_TurnRouterLegs)->Unit(benchmark::kMillisecond);

void BM_TurnRouterMatrix(benchmark::State& state) {
  CTurnExpandedRouter& router = TurnRouterBenchRouter();
  router.SetMatrixWorkerLimit(size_t(state.range(0)));
  const std::vector<Point> from = TurnRouterBenchPoints(100, 60, 2);
  const std::vector<Point> to = TurnRouterBenchPoints(100, 60, 3);
  for (auto _ : state) {
    const std::vector<uint32_t> result = router.TimeAndDistanceMatrix(from, to, LocationMatchParam(), nullptr);
    benchmark::DoNotOptimize(result.data());
  }
  state.counters["workers"] = double(router.LastMatrixWorkers());
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(from.size() * to.size()));
}
BENCHMARK(BM_TurnRouterMatrix)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_TurnRouterSmallMatrix(benchmark::State& state) {
  CTurnExpandedRouter& router = TurnRouterBenchRouter();
  const std::vector<Point> from = TurnRouterBenchPoints(5, 5, 4);
  const std::vector<Point> to = TurnRouterBenchPoints(5, 5, 5);
  const std::function<void(double, double)> progress = [](double, double) {};
  for (auto _ : state) {
    const std::vector<uint32_t> result =
        router.TimeAndDistanceMatrix(from, to, LocationMatchParam(), state.range(0) ? &progress : nullptr);
    benchmark::DoNotOptimize(result.data());
  }
}
BENCHMARK(BM_TurnRouterSmallMatrix)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
