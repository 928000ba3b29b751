// Throughput of the SQLite map database: inserting batches of objects in one
// transaction, and bounding-box queries that read the objects found with
// their attributes.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "mapdata/veldspire_basic_map_object.h"
#include "mapdata/veldspire_layer_request.h"
#include "mapdata/veldspire_sqlite_map_database.h"
#include "mapdata/veldspire_sqlite_map_file.h"
#include "support/veldspire_stream_fixtures.h"

using namespace VeldspireCore;
using VeldspireTest::TempPath;

namespace {

// Times the SQLite map storage at two levels with the same random objects: the map file with raw
// rows, and the map database with map objects. Insertion runs against a fresh temporary file in
// each iteration, with creating and closing it kept off the clock, while each query benchmark
// fills one file first and then times random square windows over it. Seeds are fixed, so the two
// insert benchmarks draw from one object sequence, and both query benchmarks search the same
// 50,000 geometries with the same sequence of windows.
struct TestObject {
  int32_t type;
  Outline geometry;
  String attributes;
};

// Points, short lines and small polygons over a 1,000 km square, each with
// a label and two attributes.
std::vector<TestObject> RandomObjects(size_t count, uint32_t seed) {
  std::mt19937 random(seed);
  std::uniform_int_distribution<int32_t> coordinate(0, 32'000'000);
  std::uniform_int_distribution<int32_t> step(-2'000, 2'000);
  std::vector<TestObject> objects(count);
  const uint16_t nul = 0;
  for (size_t i = 0; i < count; i++) {
    TestObject& object = objects[i];
    // The type cycles 0, 1, 2 and decides the shape: type 0 gets one point, type 1 an open line of
    // eight points, type 2 a closed ring of six.
    object.type = static_cast<int32_t>(i % 3);
    Contour& contour = object.geometry.AppendContour();
    int32_t x = coordinate(random);
    int32_t y = coordinate(random);
    const int points = object.type == 0 ? 1 : object.type == 1 ? 8 : 6;
    for (int p = 0; p < points; p++) {
      // The point is appended before the step, so the first vertex is the drawn coordinate. Later
      // vertices wander by up to 2,000 units per axis and may leave the area slightly.
      contour.AppendPoint(OutlinePoint(x, y));
      x += step(random);
      y += step(random);
    }
    contour.SetClosed(object.type == 2);
    object.attributes.Set(("Object " + std::to_string(i)).c_str());
    // One zero unit separates the label from the attributes and the attributes from each other.
    // Object 205 holds "Object 205", "highway=residential" and "ref=R5", and no separator follows
    // the last.
    object.attributes.Append(&nul, 1);
    object.attributes.Append(String("highway=residential"));
    object.attributes.Append(&nul, 1);
    object.attributes.Append(String(("ref=R" + std::to_string(i % 100)).c_str()));
  }
  return objects;
}

void InsertAll(CSqliteMapFile& file, const std::vector<TestObject>& objects) {
  // The whole batch shares one transaction, so the measured time includes a single commit however
  // many objects there are.
  file.Begin();
  for (const TestObject& object : objects) {
    // Receives the id of the inserted object, which nothing here needs.
    uint64_t id = 0;
    file.InsertObject(object.type, 0, object.geometry, object.attributes, 0x800, id, false);
  }
  file.Commit();
}

void BM_SqliteInsertObjects(benchmark::State& state) {
  const std::vector<TestObject> objects = RandomObjects(static_cast<size_t>(state.range(0)), 1);
  for (auto _ : state) {
    // The clock stops while the file and its layer are created, so an iteration measures insertion
    // into an empty file.
    state.PauseTiming();
    TempPath path;
    auto file = CSqliteMapFile::Create(path.Path(), String("+proj=merc"), String("bench"), String());
    file->InsertLayer(0, String("road"));
    state.ResumeTiming();
    InsertAll(*file, objects);
    state.PauseTiming();
    // The file is closed with the clock stopped, and before the path it lies at goes out of scope.
    file.reset();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_SqliteInsertObjects)->Arg(1'000)->Arg(20'000)->Unit(benchmark::kMillisecond);

// Queries of about 10 km square over 50,000 objects; each finds a few
// dozen objects, read with their geometry and attributes.
void BM_SqliteBoundingBoxQuery(benchmark::State& state) {
  TempPath path;
  auto file = CSqliteMapFile::Create(path.Path(), String("+proj=merc"), String("bench"), String());
  file->InsertLayer(0, String("road"));
  InsertAll(*file, RandomObjects(50'000, 2));
  std::mt19937 random(3);
  std::uniform_int_distribution<int32_t> coordinate(0, 32'000'000);
  // The area has 32 units to the metre, so the arguments 320,000 and 1,600,000 are windows of 10
  // km and 50 km a side.
  const int32_t size = static_cast<int32_t>(state.range(0));
  // The statement and the row are declared outside the loop and serve every query.
  TSqliteStatement search;
  TSqliteObjectRow row;
  size_t found = 0;
  for (auto _ : state) {
    const int32_t x = coordinate(random);
    const int32_t y = coordinate(random);
    // The drawn coordinate is the window's lower corner, so a window near the upper edge reaches
    // past the area. The largest corner, 33,600,000, still fits an int32_t.
    file->PrepareSearch(search, Rect(x, y, x + size, y + size), 0);
    while (file->NextRow(search, row)) found++;
  }
  state.counters["objects/query"] = benchmark::Counter(static_cast<double>(found) / state.iterations());
}
BENCHMARK(BM_SqliteBoundingBoxQuery)->Arg(320'000)->Arg(1'600'000);

// The same objects as map objects of one layer.
std::vector<std::unique_ptr<MapObject>> RandomMapObjects(size_t count, uint32_t seed) {
  std::vector<std::unique_ptr<MapObject>> objects;
  RefCountedString layer("road");
  for (TestObject& source : RandomObjects(count, seed)) {
    auto object = std::make_unique<CBasicMapObject>(layer, static_cast<MapObjectType>(source.type), nullptr, 0);
    // Contours are moved out of the temporary objects, which are discarded after the loop. The
    // attributes are a separate member and can still be read afterwards.
    for (Contour& contour : source.geometry) object->AppendContour(std::move(contour));
    object->SetStringAttributes(source.attributes);
    objects.push_back(std::move(object));
  }
  return objects;
}

// Only the file name is set; the other parameters keep their defaults. Both map object benchmarks
// open their database this way.
std::unique_ptr<CSqliteDataBase> NewDataBase(const std::string& path) {
  CWritableDataBaseParam param;
  param.fileName = String(path.c_str());
  return std::make_unique<CSqliteDataBase>(nullptr, &param);
}

// Batches of map objects through the writable interface, one transaction
// each, as a whole database is saved.
void BM_SqliteInsertMapObjects(benchmark::State& state) {
  // The objects are built once, outside the loop, and are passed unchanged to a new database in
  // each iteration.
  const std::vector<std::unique_ptr<MapObject>> objects = RandomMapObjects(static_cast<size_t>(state.range(0)), 1);
  for (auto _ : state) {
    state.PauseTiming();
    TempPath path;
    auto database = NewDataBase(path.Path());
    state.ResumeTiming();
    database->InsertMapObjects(objects, false);
    state.PauseTiming();
    database.reset();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_SqliteInsertMapObjects)->Arg(20'000)->Unit(benchmark::kMillisecond);

// Layer searches through a context, as the drawing code loads a view: the
// objects found are made into map objects.
void BM_SqliteContextSearch(benchmark::State& state) {
  TempPath path;
  auto database = NewDataBase(path.Path());
  database->InsertMapObjects(RandomMapObjects(50'000, 2), false);
  std::mt19937 random(3);
  std::uniform_int_distribution<int32_t> coordinate(0, 32'000'000);
  const int32_t size = static_cast<int32_t>(state.range(0));
  LayerDataParam request;
  request.layer = String("road");
  // One context is created after the database is filled and is reused for all windows; only the
  // clip region of the request changes between searches.
  auto context = database->NewContext();
  size_t found = 0;
  for (auto _ : state) {
    const int32_t x = coordinate(random);
    const int32_t y = coordinate(random);
    request.clipRegion = ClipRegion(Rect(x, y, x + size, y + size));
    // A search that returns false adds no objects but still counts as an iteration in the average
    // below.
    if (!context->Search(request)) continue;
    while (auto object = context->Next()) found++;
  }
  state.counters["objects/query"] = benchmark::Counter(static_cast<double>(found) / state.iterations());
}
BENCHMARK(BM_SqliteContextSearch)->Arg(320'000)->Arg(1'600'000);

}  // namespace
