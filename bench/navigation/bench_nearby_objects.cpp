// The nearby-object warnings on a real country: Liechtenstein
// (../shared/data/osm/liechtenstein-latest.osm.pbf) converted by the OSM
// converter with its roads when the benchmark starts. One iteration is one
// position fix: CNearbyObjectManager::Update with three warnings (points of
// the amenity layer within 500 m, the 8 nearest major and middle roads
// within 150 m, and the roads a 4 m high 12 t lorry may not use within
// 1 km) at the next of 2,000 points spread over the major roads. The
// counter "objects" is the mean number of objects found per fix.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "base/veldspire_rect.h"
#include "base/veldspire_string.h"
#include "draw/veldspire_map.h"
#include "find/veldspire_layer_search.h"
#include "framework/veldspire_framework_engine.h"
#include "framework/veldspire_framework_map_dataset.h"
#include "geometry/veldspire_clip.h"
#include "geometry/veldspire_contour.h"
#include "mapdata/veldspire_map_object.h"
#include "mapdata/veldspire_type1_map_database.h"
#include "navigation/veldspire_nearby_object_manager.h"
#include "osm2vdm1/veldspire_osm_converter.h"
#include "osm2vdm1/veldspire_osm_roads.h"
#include "routing/veldspire_route_profile.h"

using namespace VeldspireCore;
using namespace VeldspireTest;

namespace {

constexpr size_t KNearbyBenchFixes = 2000;

struct TNearbyBenchCountry {
  std::string error;
  Vdm1File file;
  std::shared_ptr<CMap> map;
  std::vector<Point> fixes;
};

const TNearbyBenchCountry& NearbyBenchCountry() {
  static const TNearbyBenchCountry* country = [] {
    auto c = new TNearbyBenchCountry;
    const std::string extract = std::string(VELDSPIRE_DEFAULT_SHARED_DATA) + "/osm/liechtenstein-latest.osm.pbf";
    if (!std::filesystem::exists(extract)) {
      c->error = "the shared test data's Liechtenstein extract is missing";
      return c;
    }
    Vdm1MapBuilder builder = OsmMapBuilder(OsmMapName(extract));
    ReadOsmFile(extract, builder, true);
    TOsmRoadFigures figures;
    ReadOsmRoads(extract, builder, false, &figures);
    c->file = WriteOsmRoutableMap(builder, &figures);
    auto engine = std::make_shared<FrameworkEngine>(String());
    auto db = std::make_unique<CType1MapDataBase>(c->file.Stream(1 << 16));
    c->map = std::make_shared<CMap>(std::make_shared<FrameworkMapDataSet>(engine, std::move(db)), 256, 256);

    // Every vertex of the major roads, then an even spread of them.
    std::vector<Point> vertices;
    FindInLayers(
        {c->map->Db()}, String("road/major"), ClipRegion(Rect()),
        [&vertices](std::unique_ptr<MapObject> road) {
          if (road->Contours() == 0) return true;
          const ContourView line = road->ContourByIndex(0);
          for (size_t i = 0; i < line.Points(); i++) {
            const OutlinePoint p = line.Point(i);
            vertices.emplace_back(p.x, p.y);
          }
          return true;
        },
        nullptr);
    if (vertices.empty()) {
      c->error = "the converted map has no major roads";
      return c;
    }
    for (size_t i = 0; i < KNearbyBenchFixes; i++)
      c->fixes.push_back(vertices[i * vertices.size() / KNearbyBenchFixes]);
    return c;
  }();
  return *country;
}

void BM_NearbyObjectUpdate(benchmark::State& state) {
  const TNearbyBenchCountry& country = NearbyBenchCountry();
  if (!country.error.empty()) {
    state.SkipWithError(country.error.c_str());
    return;
  }
  CNearbyObjectManager manager(country.map);
  CNearbyObjectWarning amenities;
  amenities.Layers = String("amenity/minor");
  amenities.MaxDistance = 500;
  amenities.MaxObjectCount = 0;
  manager.SetWarning(0, amenities);
  CNearbyObjectWarning roads;
  roads.Layers = String("road/major road/mid");
  roads.Condition = String("@type == 1");
  roads.MaxDistance = 150;
  roads.MaxObjectCount = 8;
  manager.SetWarning(0, roads);
  manager.SetVehicleTypeWarning(1000, 0);
  VehicleType lorry;
  lorry.Height = 4;
  lorry.Weight = 12;

  size_t fix = 0;
  size_t found = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(manager.Update(country.fixes[fix], lorry));
    found += manager.Objects()->size();
    fix = (fix + 1) % country.fixes.size();
  }
  state.counters["objects"] = benchmark::Counter(double(found) / double(state.iterations()));
}
BENCHMARK(BM_NearbyObjectUpdate)->Unit(benchmark::kMicrosecond);

}  // namespace
