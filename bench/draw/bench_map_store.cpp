// The map store: building a store of an area of 10,000 objects of the
// synthetic town (from the VDM1 file and from an in-memory map, against
// reading the same objects without a store), combining 100,000 icon
// points, and making the label index of a store of many layers and levels.
#include <benchmark/benchmark.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "draw/veldspire_map_object_cache.h"
#include "geometry/veldspire_map_transform.h"
#include "mapdata/veldspire_basic_map_object.h"
#include "mapdata/veldspire_memory_map_database.h"
#include "mapdata/veldspire_type1_accessor.h"
#include "style/veldspire_layer_style.h"
#include "style/veldspire_map_style.h"
#include "support/veldspire_style_fixtures.h"
#include "support/veldspire_town_fixtures.h"

using namespace VeldspireCore;
using namespace VeldspireTest;

namespace {

// 20 x 20 towns: 40,000 objects; a store covers 10 x 10 towns.
constexpr int KTownsPerSide = 20;
constexpr int KStoreTowns = 10;

const TownFile& Town() {
  static TownFile file(KTownsPerSide);
  return file;
}

// Every layer of the town drawn; buildings extruded, points of interest
// with combining icons and labels, parks by a condition.
std::shared_ptr<CMapStyle> TownStyle() {
  static const std::shared_ptr<CMapStyle> style = [] {
    std::shared_ptr<CMapStyle> compiled;
    CompileStyle(SheetParam("<defs><icon id=\"shop\" width=\"16\" height=\"16\"><svg width=\"16\" height=\"16\">"
                            "<circle cx=\"8\" cy=\"8\" r=\"7\" fill=\"red\"/></svg></icon></defs>"
                            "<layer name=\"park\" enableDefault=\"yes\"><shape fill=\"green\"/>"
                            "<condition exp=\"leisure == 'park'\"><shape fill=\"#80c080\"/></condition></layer>"
                            "<layer name=\"building\"><shape fill=\"gray\" height=\"yes\"/></layer>"
                            "<layer name=\"road/minor\"><line width=\"3\" fill=\"white\"/><label/></layer>"
                            "<layer name=\"poi\"><icon ref=\"shop\" canCombine=\"yes\"/><label/></layer>"),
                 &compiled);
    return compiled;
  }();
  return style;
}

std::shared_ptr<CMapDataBase> OpenTown() { return CType1MapDataAccessor().NewDataBase(String(Town().Path())); }

// The area of the store of step `step`: 10 x 10 towns moving over the map.
RectFP StoreArea(int step) {
  const int tx = step * 3 % (KTownsPerSide - KStoreTowns + 1);
  const int ty = step * 7 % (KTownsPerSide - KStoreTowns + 1);
  return RectFP(double(tx) * KTownSize + 1, double(ty) * KTownSize + 1, double(tx + KStoreTowns) * KTownSize - 1,
                double(ty + KStoreTowns) * KTownSize - 1);
}

// Stores of 10,000 objects from the database, for drawing (purpose 0, on
// the heap) or for vector tiles (purpose 1, on the store's allocator).
void BuildStores(benchmark::State& state, const std::shared_ptr<CMapDataBase>& db, bool tiles) {
  const auto databases = std::make_shared<CMapDataBaseArray>(CMapDataBaseArray{db});
  const std::shared_ptr<CMapStyle> style = TownStyle();
  int64_t objects = 0;
  int step = 0;
  for (auto _ : state) {
    CMapStore store(databases, 0, nullptr, style, tiles ? KPurposeVectorTiles : MapObjectPurpose{0}, StoreArea(step++),
                    tiles, true, true);
    objects += static_cast<int64_t>(store.ObjectCount());
  }
  state.SetItemsProcessed(objects);
  state.counters["objects per store"] = double(objects) / double(std::max<int64_t>(1, state.iterations()));
}

void BM_MapStoreBuildVdm1(benchmark::State& state) { BuildStores(state, OpenTown(), state.range(0) != 0); }
BENCHMARK(BM_MapStoreBuildVdm1)->Name("BM_MapStoreBuild/vdm1")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The same objects in an in-memory map, where reading costs little and the
// store's own work shows.
void BM_MapStoreBuildMemory(benchmark::State& state) {
  static const std::shared_ptr<CMapDataBase> memory = [] {
    auto db = std::make_shared<CMemoryMapDataBase>();
    std::vector<std::unique_ptr<MapObject>> objects;
    MultiLayerDataParam request;
    for (const char* layer : KTownLayers) {
      LayerDataParam item;
      item.layer = String(layer);
      request.items.push_back(std::move(item));
    }
    OpenTown()->LoadObjects(
        [&](std::unique_ptr<MapObject> object) {
          objects.push_back(std::move(object));
          return true;
        },
        request, nullptr, nullptr);
    db->InsertMapObjects(objects, false);
    return db;
  }();
  BuildStores(state, memory, false);
}
BENCHMARK(BM_MapStoreBuildMemory)->Name("BM_MapStoreBuild/memory")->Unit(benchmark::kMillisecond);

// The store's request read from the database with nothing filed: what the
// store adds is the difference.
void BM_MapStoreReadOnly(benchmark::State& state) {
  const std::shared_ptr<CMapDataBase> db = OpenTown();
  const std::shared_ptr<CMapStyle> style = TownStyle();
  int64_t objects = 0;
  int step = 0;
  for (auto _ : state) {
    const MultiLayerDataParam request =
        style->CreateMultiLayerDataParam(ClipRegion(StoreArea(step++).Rounded()), {}, MapObjectPurpose{0});
    db->LoadObjects(
        [&](std::unique_ptr<MapObject>) {
          objects++;
          return true;
        },
        request, nullptr, nullptr);
  }
  state.SetItemsProcessed(objects);
}
BENCHMARK(BM_MapStoreReadOnly)->Name("BM_MapStoreBuild/vdm1_read_only")->Unit(benchmark::kMillisecond);

// 100,000 points spread evenly over a 4,000 x 4,000 pixel view, one map
// unit a pixel, combined for icons of 16 pixels (about one and a half
// points a cell) and of one pixel (a grid of 16 million cells).
void BM_CombinePoints(benchmark::State& state) {
  const double iconSize = double(state.range(0));
  const MapTransform transform(AffineTransform(64, 0, 0, 64, 0, 0));
  const RectFP view(0, 0, 4000, 4000);
  std::mt19937 random(11);
  std::uniform_int_distribution<int32_t> coordinate(0, 4000 * 64 - 1);
  std::vector<Point> positions(100000);
  for (Point& p : positions) p = Point(coordinate(random), coordinate(random));
  const RefCountedString layer("poi");
  int64_t combinedPoints = 0;
  for (auto _ : state) {
    state.PauseTiming();
    MapObjectList points;
    points.reserve(positions.size());
    for (const Point& p : positions) points.push_back(std::make_unique<CBasicMapObject>(p, layer, nullptr, 0, 1));
    MapObjectList combined;
    state.ResumeTiming();
    CombinePointArray(points, combined, view, transform, iconSize);
    combinedPoints += static_cast<int64_t>(combined.size());
    state.PauseTiming();
    points.clear();
    combined.clear();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * int64_t(positions.size()));
  state.counters["combined points"] = double(combinedPoints) / double(std::max<int64_t>(1, state.iterations()));
}
BENCHMARK(BM_CombinePoints)->Arg(16)->Arg(1)->Unit(benchmark::kMillisecond);

// The label index of 40 layers of 6 object styles at 8 levels: 1,920
// groups.
void BM_LabelIndex(benchmark::State& state) {
  static const std::shared_ptr<CMapStyle> style = [] {
    std::string sheet;
    for (int layer = 0; layer < 40; layer++) {
      sheet += "<layer name=\"l" + std::to_string(layer) + "\" enableDefault=\"yes\"><label priority=\"" +
               std::to_string(layer * 7 % 13) + "\"/>";
      for (int s = 0; s < 5; s++)
        sheet += "<condition exp=\"kind == " + std::to_string(s) + "\"><label priority=\"" +
                 std::to_string((layer + s) % 9) + "\"/></condition>";
      sheet += "</layer>";
    }
    std::shared_ptr<CMapStyle> compiled;
    CompileStyle(SheetParam(sheet), &compiled);
    return compiled;
  }();
  CMapStore store(std::make_shared<CMapDataBaseArray>(), 0, nullptr, style, MapObjectPurpose{0}, RectFP(), false, true,
                  true);
  for (int level = -4; level < 4; level++)
    for (size_t layer = 0; layer < style->layers.size(); layer++)
      store.LevelStore(level).LayerStore(*style->layers[layer], layer);
  std::vector<TMapObjectGroup> index;
  for (auto _ : state) {
    store.CreateLabelIndex(index, 0, style->layers.size() - 1, *style);
    benchmark::DoNotOptimize(index.data());
  }
  state.SetItemsProcessed(state.iterations() * int64_t(index.size()));
  state.counters["groups"] = double(index.size());
}
BENCHMARK(BM_LabelIndex)->Unit(benchmark::kMicrosecond);

}  // namespace
