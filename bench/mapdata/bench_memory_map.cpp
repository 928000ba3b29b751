// The in-memory map database: inserting objects (with and without the
// duplicate check), area queries of a map view's size through the layer
// loader and the generic multi-layer load, and the cached extent check.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

#include "geometry/veldspire_clip.h"
#include "geometry/veldspire_contour.h"
#include "geometry/veldspire_outline.h"
#include "mapdata/veldspire_feature_info.h"
#include "mapdata/veldspire_layer_request.h"
#include "mapdata/veldspire_map_object.h"
#include "mapdata/veldspire_memory_map_database.h"

using namespace VeldspireCore;

namespace {

// Small squares and points spread over a country-sized area (1,000 km in
// map units), in four layers.
struct TShape {
  Outline path;
  MapObjectType type;
  // Index into KMemoryLayers, from 0 to 3.
  int layer;
};

std::vector<TShape> RandomShapes(size_t count, uint32_t seed) {
  // A fixed seed gives the same shapes on every run with the same library, so results can be
  // compared.
  std::mt19937 random(seed);
  std::uniform_int_distribution<int> coordinate(0, 32'000'000);
  std::uniform_int_distribution<int> size(10, 20'000);
  std::vector<TShape> shapes(count);
  for (size_t i = 0; i < count; i++) {
    // Two declarators are evaluated in order, so x is drawn before y. As arguments of one call
    // their order would be unspecified and the shapes could differ between compilers.
    const int x = coordinate(random), y = coordinate(random);
    Contour& contour = shapes[i].path.AppendContour();
    // The same i % 4 picks the layer below, so the points all fall in layer 0, "pin", and the
    // squares fill the other three.
    if (i % 4 == 0) {
      contour.AppendPoint(OutlinePoint(x, y));
      shapes[i].type = MapObjectType::Point;
    } else {
      const int s = size(random);
      // The corners go round the square in order; closing the contour supplies the fourth side, so
      // the first point is not repeated. The furthest corner is at 32,020,000, well inside the
      // range of a 32-bit int.
      for (const OutlinePoint& p :
           {OutlinePoint(x, y), OutlinePoint(x + s, y), OutlinePoint(x + s, y + s), OutlinePoint(x, y + s)})
        contour.AppendPoint(p);
      contour.SetClosed(true);
      shapes[i].type = MapObjectType::Polygon;
    }
    shapes[i].layer = int(i % 4);
  }
  return shapes;
}

// The order matters: RandomShapes puts only squares at index 2, and BM_LoadLayerObjects queries
// that entry.
const String KMemoryLayers[4] = {String("pin"), String("drawing/line"), String("drawing/area"), String("import")};
const String KLabel("Label|name=Something");

void Fill(CMemoryMapDataBase& db, const std::vector<TShape>& shapes) {
  for (const TShape& shape : shapes) {
    // Set to 0 again for each shape, so no id carries over from the one before.
    uint64_t id = 0;
    db.InsertMapObject(shape.type, KMemoryLayers[shape.layer], shape.path, KLabel, FeatureInfo(), id, false);
  }
}

void BM_MemoryMapInsert(benchmark::State& state) {
  const std::vector<TShape> shapes = RandomShapes(size_t(state.range(0)), 1);
  for (auto _ : state) {
    // Each iteration fills an empty database. Creating and destroying it lies inside the loop and
    // is part of the time.
    CMemoryMapDataBase db;
    Fill(db, shapes);
    benchmark::DoNotOptimize(db.MapObjectCount());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_MemoryMapInsert)->Arg(1000)->Arg(100000);

void BM_InsertIfNotDuplicate(benchmark::State& state) {
  const std::vector<TShape> shapes = RandomShapes(size_t(state.range(0)), 2);
  for (auto _ : state) {
    // The database has to be new here: if it were kept, the second iteration would offer only
    // shapes already inserted and time the rejection of duplicates instead.
    CMemoryMapDataBase db;
    for (const TShape& shape : shapes)
      db.InsertMapObjectIfNotDuplicate(shape.type, KMemoryLayers[shape.layer], shape.path, KLabel, FeatureInfo());
    benchmark::DoNotOptimize(db.MapObjectCount());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_InsertIfNotDuplicate)->Arg(1000)->Arg(100000);

// Queries the size of a map view (about 20 km across) on `range` objects.
std::vector<Rect> Views(size_t count) {
  std::mt19937 random(3);
  // The upper limit is 32,000,000 less the view's side of 640,000, so every view lies wholly
  // within the area the shapes are spread over.
  std::uniform_int_distribution<int> coordinate(0, 31'360'000);
  std::vector<Rect> views(count);
  for (Rect& view : views) {
    const int x = coordinate(random), y = coordinate(random);
    view = Rect(x, y, x + 640'000, y + 640'000);
  }
  return views;
}

void BM_LoadLayerObjects(benchmark::State& state) {
  CMemoryMapDataBase db;
  // Filled once, before timing. A view covers 1/50 of each side, or 1/2,500 of the area, and the
  // layer holds a quarter of the objects, so with 1,000,000 objects expect about 100 per query,
  // plus squares that reach over the edge.
  Fill(db, RandomShapes(size_t(state.range(0)), 4));
  const std::vector<Rect> views = Views(256);
  LayerDataParam request;
  request.layer = KMemoryLayers[2];
  size_t i = 0, found = 0;
  for (auto _ : state) {
    // The 256 prepared views are used in turn, query 256 starting again with the first, so no
    // random numbers are drawn in the timed part. Building the clip region is timed.
    request.clipRegion = ClipRegion(views[i++ % views.size()]);
    found += db.LoadLayerObjects(request).size();
  }
  state.counters["objects/query"] = benchmark::Counter(double(found) / double(state.iterations()));
}
BENCHMARK(BM_LoadLayerObjects)->Arg(10000)->Arg(1000000);

void BM_LoadObjectsAllLayers(benchmark::State& state) {
  CMemoryMapDataBase db;
  // All four layers are queried here, so with 1,000,000 objects about 400 per view are to be
  // expected, four times the figure for one layer.
  Fill(db, RandomShapes(size_t(state.range(0)), 5));
  const std::vector<Rect> views = Views(256);
  MultiLayerDataParam request;
  request.items.resize(1);
  request.items[0].layer = String("*");
  size_t i = 0, found = 0;
  for (auto _ : state) {
    request.items[0].clipRegion = ClipRegion(views[i++ % views.size()]);
    // The callback receives ownership and keeps nothing, so each object is freed once counted and
    // its release is part of the query's time. A null pointer would add 0.
    db.LoadObjects(
        [&found](std::unique_ptr<MapObject> object) {
          found += object != nullptr;
          return true;
        },
        request, nullptr, nullptr);
  }
  state.counters["objects/query"] = benchmark::Counter(double(found) / double(state.iterations()));
}
BENCHMARK(BM_LoadObjectsAllLayers)->Arg(10000)->Arg(1000000);

// The extent check every reader makes; no lock while nothing changed.
void BM_CurrentExtent(benchmark::State& state) {
  CMemoryMapDataBase db;
  // Nothing in the loop alters the database, so the repeated calls measure the unchanged case.
  Fill(db, RandomShapes(1000, 6));
  for (auto _ : state) benchmark::DoNotOptimize(db.Extent());
}
BENCHMARK(BM_CurrentExtent);

}  // namespace
