// Following a route fix by fix: CNavigator::Navigate on a synthetic route
// of 5,000 segments of 20 m (a gentle zigzag eastward at the equator, in a
// map of its own), one fix every 10 m and second along it, with three
// nearby-object warnings over an empty map. The nearest-segment search of
// each fix runs over the current section, the whole route here. The goal is
// below 250 us a fix.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "base/veldspire_string.h"
#include "draw/veldspire_map.h"
#include "framework/veldspire_framework_engine.h"
#include "framework/veldspire_framework_map_dataset.h"
#include "geometry/veldspire_contour.h"
#include "mapdata/veldspire_map_data.h"
#include "mapdata/veldspire_memory_map_database.h"
#include "navigation/veldspire_navigator.h"
#include "routing/veldspire_route.h"
#include "support/veldspire_map_object_fixtures.h"

using namespace VeldspireCore;

namespace {

constexpr int KNavigateBenchSegments = 5000;

Point NavigateBenchPoint(int k) { return Point(100000 + k * 640, 100000 + (k % 2) * 64); }

std::shared_ptr<Route> NavigateBenchRoute(const std::shared_ptr<Projection>& projection) {
  auto route = std::make_shared<Route>(RouteProfile(RouteProfileType::Car), projection);
  Turn ahead;
  ahead.Type = TurnType::Ahead;
  for (int k = 0; k < KNavigateBenchSegments; k++) {
    const Point path[] = {NavigateBenchPoint(k), NavigateBenchPoint(k + 1)};
    // Every tenth junction a real turn, the others the road going on.
    Turn turn = ahead;
    turn.Continue = k % 10 != 0;
    turn.Type = k % 10 ? TurnType::Ahead : TurnType::BearRight;
    turn.TurnAngle = k % 10 ? 0 : 20;
    route->Segments.push_back(std::make_shared<RouteSegment>(FeatureInfo(FeatureType(9)), String("Long Road"), String(),
                                                             String(), 20, 2, 0, ContourView(path, 2, false), 0, turn,
                                                             String()));
    route->Path.AppendPoint(OutlinePoint(path[0].x, path[0].y));
  }
  const Point end = NavigateBenchPoint(KNavigateBenchSegments);
  route->Path.AppendPoint(OutlinePoint(end.x, end.y));
  route->Distance = 20.0 * KNavigateBenchSegments;
  route->Time = 2.0 * KNavigateBenchSegments;
  return route;
}

void BM_NavigateSyntheticRoute(benchmark::State& state) {
  CWritableDataBaseParam param;
  param.projection = VeldspireTest::MercatorProjection();
  auto dataSet = std::make_shared<FrameworkMapDataSet>(std::make_shared<FrameworkEngine>(String()),
                                                       std::make_unique<CMemoryMapDataBase>(param));
  auto map = std::make_shared<CMap>(dataSet, 256, 256);
  CNavigator navigator(map, map, RouterType::AStar);
  bool changed = false;
  navigator.SetNearbyObjectWarning(0, String("amenity/minor"), String(), 500, 0, changed);
  navigator.SetNearbyObjectWarning(0, String("road/major road/mid"), String("@type == 1"), 150, 8, changed);
  navigator.SetVehicleTypeWarning(1000, 0, changed);
  const std::shared_ptr<Route> route = NavigateBenchRoute(param.projection);
  navigator.UseRoute(route);

  // One fix every half segment.
  std::vector<NavigationData> fixes;
  for (int k = 0; k < 2 * KNavigateBenchSegments; k++) {
    NavigationData fix;
    fix.Validity = NavigationData::KPositionValid | NavigationData::KTimeValid;
    fix.Time = k;
    const Point a = NavigateBenchPoint(k / 2);
    const Point b = NavigateBenchPoint(k / 2 + 1);
    const PointFP p = k % 2 ? PointFP((a.x + b.x) / 2.0, (a.y + b.y) / 2.0) : PointFP(a.x, a.y);
    fix.Position = map->Db()->MapCoordinatesToDegrees(p);
    fixes.push_back(fix);
  }
  size_t next = 0;
  size_t accepted = 0;
  for (auto _ : state) {
    if (next == fixes.size()) {
      state.PauseTiming();
      navigator.ResetRoutingState();
      next = 0;
      state.ResumeTiming();
    }
    bool positionChanged = false;
    bool deadReckoned = false;
    bool nearby = false;
    navigator.Navigate(fixes[next++], false, positionChanged, deadReckoned, nearby);
    accepted += positionChanged;
  }
  state.counters["accepted"] = benchmark::Counter(double(accepted) / double(state.iterations()));
}
BENCHMARK(BM_NavigateSyntheticRoute)->Unit(benchmark::kMicrosecond);

}  // namespace
