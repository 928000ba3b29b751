// The A* router on a synthetic town of 1,000,000 junctions: a grid of 1,000
// by 1,000 junctions 100 m apart in an in-memory map, every block side one
// straight residential road with a speed limit of 20 to 90 km/h and one
// street in ten a fast road. BM_AstarLegs calculates legs between random
// junctions (the same 64 pairs every run) and counts legs per second and the
// search steps of a leg; BM_AstarShortLegs does the same for pairs at most 20
// blocks apart.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <random>
#include <vector>

#include "base/veldspire_string.h"
#include "geometry/veldspire_contour.h"
#include "geometry/veldspire_outline.h"
#include "mapdata/veldspire_feature_info.h"
#include "mapdata/veldspire_map_data.h"
#include "mapdata/veldspire_memory_map_database.h"
#include "routing/veldspire_astar_router.h"
#include "routing/veldspire_route_param.h"
#include "support/veldspire_map_object_fixtures.h"

using namespace VeldspireCore;

namespace {

constexpr int32_t KTownJunctions = 1000;
constexpr int32_t KTownBlock = 3200;
constexpr int32_t KTownOrigin = 100000;

std::unique_ptr<CMapDataBase> BigTown() {
  CWritableDataBaseParam param;
  param.projection = VeldspireTest::MercatorProjection();
  auto db = std::make_unique<CMemoryMapDataBase>(param);
  std::mt19937 random(1);
  std::uniform_int_distribution<uint32_t> limit(20, 90);
  std::uniform_int_distribution<int> tenth(0, 9);
  auto road = [&](int32_t x0, int32_t y0, int32_t dx, int32_t dy) {
    Outline path;
    Contour& contour = path.AppendContour();
    contour.AppendPoint(OutlinePoint(x0, y0));
    contour.AppendPoint(OutlinePoint(x0 + dx, y0 + dy));
    uint32_t word = FeatureInfo(FeatureType(9)).RawValue() | (limit(random) << FeatureInfo::KSpeedLimitShift);
    if (tenth(random) == 0) word = FeatureInfo(FeatureType(2)).RawValue();
    FeatureInfo info;
    info.SetField(FeatureInfo::Field::RawValue, word);
    uint64_t id = 0;
    db->InsertMapObject(MapObjectType::Line, String("roads"), path, String(), info, id, false);
  };
  for (int32_t i = 0; i < KTownJunctions; i++) {
    for (int32_t j = 0; j + 1 < KTownJunctions; j++) {
      road(KTownOrigin + j * KTownBlock, KTownOrigin + i * KTownBlock, KTownBlock, 0);
      road(KTownOrigin + i * KTownBlock, KTownOrigin + j * KTownBlock, 0, KTownBlock);
    }
  }
  return db;
}

AStar::CRouter& TownRouter() {
  static const std::unique_ptr<CMapDataBase> db = BigTown();
  static AStar::CRouter router(nullptr, {db.get()}, false, nullptr);
  return router;
}

RoutePointInternal Junction(int32_t x, int32_t y) {
  RoutePointInternal point;
  point.Point = Point(KTownOrigin + x * KTownBlock, KTownOrigin + y * KTownBlock);
  return point;
}

void RunLegs(benchmark::State& state, int32_t maxBlocks) {
  AStar::CRouter& router = TownRouter();
  std::mt19937 random(2);
  std::uniform_int_distribution<int32_t> any(0, KTownJunctions - 1);
  std::uniform_int_distribution<int32_t> near(-maxBlocks, maxBlocks);
  std::vector<std::pair<RoutePointInternal, RoutePointInternal>> pairs;
  for (int k = 0; k < 64; k++) {
    const int32_t x = any(random);
    const int32_t y = any(random);
    const int32_t x2 = maxBlocks ? std::clamp(x + near(random), 0, KTownJunctions - 1) : any(random);
    const int32_t y2 = maxBlocks ? std::clamp(y + near(random), 0, KTownJunctions - 1) : any(random);
    pairs.emplace_back(Junction(x, y), Junction(x2, y2));
  }
  size_t next = 0;
  uint64_t steps = 0;
  for (auto _ : state) {
    const auto& [from, to] = pairs[next++ % pairs.size()];
    uint64_t cost = 0;
    router.CalculateRoute(from, to, false, &cost, nullptr);
    benchmark::DoNotOptimize(cost);
    steps += router.StepCount();
  }
  state.counters["legs/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["steps/leg"] = double(steps) / double(state.iterations());
  state.counters["nodes"] = double(router.Graph().Nodes().size());
}

void BM_AstarLegs(benchmark::State& state) { RunLegs(state, 0); }
void BM_AstarShortLegs(benchmark::State& state) { RunLegs(state, 20); }

BENCHMARK(BM_AstarLegs)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AstarShortLegs)->Unit(benchmark::kMillisecond);

}  // namespace
