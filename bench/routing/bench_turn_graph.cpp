// The turn-expanded graph of a grid town of 99,904 roads (224 by 224
// junctions 100 m apart, one road per block side, a tenth of the streets
// one-way and a tenth of the junctions with a prohibited turn) in a VDM1
// map: building it from the roads (through the A* road graph), reading it
// from route table 13 as the graph writes it, computing node and turn costs
// under a profile, and marking the connected parts. Counters give the nodes
// and turns, the bytes each takes in memory (node with its search label;
// turn) and in the table.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include "base/veldspire_stream.h"
#include "mapdata/veldspire_map_data.h"
#include "mapdata/veldspire_type1_map_database.h"
#include "routing/veldspire_turn_expanded_router.h"
#include "support/veldspire_grid_town.h"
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

}  // namespace
