// Routes on a stored turn-expanded hierarchy: grid towns of 7,080 roads
// (60 by 60 junctions 100 m apart) and of 99,904 (224 by 224), a piece each
// way per road and every turn an arc, contracted by the contraction of the
// tests and the OSM tool and written as route table 15 of a VDM1 map. Legs
// between random points of the town (the same 64 pairs every run) with cold
// caches (a new router for every leg, built outside the timing) and with
// warm ones (one router, the pair routed once before). Counters give the
// nodes and arcs a leg asks for and decodes, and the town's roads,
// shortcuts and contraction time. The large town's contraction takes most
// of an hour: its benchmarks run only when VELDSPIRE_BENCH_TECH_TOWN names
// a file, which keeps the map (and its figures beside it, in a ".txt" file)
// for the runs after the first.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "mapdata/veldspire_type1_map_database.h"
#include "routing/veldspire_route_param.h"
#include "routing/veldspire_tech_router.h"
#include "support/veldspire_router_fixtures.h"
#include "support/veldspire_tech_writer.h"

using namespace VeldspireCore;

namespace {

constexpr int KTechBenchSide = 60;
// 224 by 224 junctions: 99,904 roads.
constexpr int KTechBenchLargeSide = 224;
constexpr int32_t KTechBenchSpacing = 3200;

struct TechBenchTown {
  // The town of side by side junctions; its map is read from `cache` when
  // that file exists, and written there when it is named and missing.
  TechBenchTown(int side, const char* cache) {
    const Point origin{16000, 16000};
    const VeldspireTest::TechGraph graph = VeldspireTest::TechGridGraph(side, side, KTechBenchSpacing, origin, 17);
    if (cache && std::filesystem::exists(cache)) {
      std::ifstream bytes(cache, std::ios::binary);
      file.bytes.assign(std::istreambuf_iterator<char>(bytes), std::istreambuf_iterator<char>());
      std::ifstream figures(std::string(cache) + ".txt");
      figures >> shortcuts >> contractionSeconds;
    } else {
      VeldspireTest::TechTableSpec spec;
      spec.extent = Rect(0, 0, 32000 + side * KTechBenchSpacing, 32000 + side * KTechBenchSpacing);
      const auto contractionStart = std::chrono::steady_clock::now();
      const VeldspireTest::TechHierarchy hierarchy = VeldspireTest::TechContract(graph);
      contractionSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - contractionStart).count();
      shortcuts = hierarchy.arcs.size() - graph.arcs.size();
      const VeldspireTest::TechTables tables = VeldspireTest::TechWriteTables(graph, hierarchy, spec);
      file = VeldspireTest::Vdm1RoadMapWriter(VeldspireTest::TechRoadMap(tables, 0, false, spec.extent)).Write();
      if (cache) {
        std::ofstream(cache, std::ios::binary)
            .write(reinterpret_cast<const char*>(file.bytes.data()), std::streamsize(file.bytes.size()));
        std::ofstream(std::string(cache) + ".txt") << shortcuts << ' ' << contractionSeconds << '\n';
      }
    }
    database = std::make_unique<CType1MapDataBase>(file.Stream());
    map = VeldspireTest::RoadMap(std::make_unique<CType1MapDataBase>(file.Stream()));
    roads = graph.roads.size();
    std::mt19937 random(5);
    std::uniform_int_distribution<int32_t> junction(0, side - 2);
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
  double contractionSeconds = 0;
  std::vector<std::pair<RoutePointInternal, RoutePointInternal>> pairs;
};

const char* LargeTechTownCache() { return std::getenv("VELDSPIRE_BENCH_TECH_TOWN"); }

TechBenchTown& TechTown(bool large) {
  if (large) {
    static TechBenchTown town(KTechBenchLargeSide, LargeTechTownCache());
    return town;
  }
  static TechBenchTown town(KTechBenchSide, nullptr);
  return town;
}

// False (the benchmark skipped) for the large town without its file.
bool TechTownWanted(benchmark::State& state) {
  if (state.range(0) == 0 || LargeTechTownCache()) return true;
  state.SkipWithError("the town of 99,904 roads needs VELDSPIRE_BENCH_TECH_TOWN (a file for its map)");
  return false;
}

void TechCount(benchmark::State& state, const TechBenchTown& town, const RouteCreationData& total, size_t legs) {
  const double n = double(legs ? legs : 1);
  state.counters["roads"] = double(town.roads);
  state.counters["shortcuts"] = double(town.shortcuts);
  state.counters["contraction_s"] = town.contractionSeconds;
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

// Argument: 0 the town of 7,080 roads, 1 that of 99,904.
void BM_TechRouteCold(benchmark::State& state) {
  if (!TechTownWanted(state)) return;
  TechBenchTown& town = TechTown(state.range(0) != 0);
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
  TechCount(state, town, total, legs);
}
BENCHMARK(BM_TechRouteCold)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// Arguments: the town (as above) and the pair routed again and again.
void BM_TechRouteWarm(benchmark::State& state) {
  if (!TechTownWanted(state)) return;
  TechBenchTown& town = TechTown(state.range(0) != 0);
  std::unique_ptr<Router::CTECHRouter> router = town.Router();
  const auto& pair = town.pairs[size_t(state.range(1))];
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
  TechCount(state, town, total, legs);
}
BENCHMARK(BM_TechRouteWarm)->ArgsProduct({{0, 1}, {0, 1, 2, 3}})->Unit(benchmark::kMillisecond);

}  // namespace
