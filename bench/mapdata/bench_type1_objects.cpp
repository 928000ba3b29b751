// Reading VDM1 objects: every object of a file of 1,000,000 objects (a
// synthetic town repeated 100 x 100 times) on the stack allocator and on the
// heap, and queries of one town-sized area. The file is written to a
// temporary folder when the benchmark starts.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "base/veldspire_rect.h"
#include "mapdata/veldspire_layer_request.h"
#include "mapdata/veldspire_map_object.h"
#include "mapdata/veldspire_sqlite_map_database.h"
#include "mapdata/veldspire_type1_accessor.h"
#include "mapdata/veldspire_type1_map_database.h"
#include "support/veldspire_stream_fixtures.h"
#include "support/veldspire_vdm1_writer.h"

using namespace VeldspireCore;
using namespace VeldspireTest;

namespace {

constexpr int KTownsPerSide = 100;
// One town covers 1 km square: 32,000 map units.
constexpr int32_t KTownSize = 32000;
const char* const KLayers[] = {"building", "road/minor", "poi", "park"};

// The 100 objects of one town at (ox, oy), by layer: 40 buildings, 30
// roads, 20 points of interest and 10 parks with a pond.
void AddTown(std::vector<std::vector<Vdm1Item>>& layers, int32_t ox, int32_t oy, int32_t& tag) {
  for (int i = 0; i < 40; i++) {
    const int32_t x = ox + 800 * (i % 8) + 200;
    const int32_t y = oy + 6000 * (i / 8) + 300;
    Vdm1Object b;
    b.type = 2;
    b.deltas = true;
    b.contours = {{{x, y}, {x + 500, y}, {x + 500, y + 400}, {x + 250, y + 600}, {x, y + 400}}};
    b.integerAttribute = 0x00000A00;
    if (i % 4 == 0) b.attributes = Vdm1Attributes("", {"addr:housenumber=" + std::to_string(i + 1)});
    layers[0].push_back(Vdm1MakeItem(tag++, b));
  }
  for (int i = 0; i < 30; i++) {
    Vdm1Object r;
    r.deltas = true;
    const int32_t x = ox + 1000 * i + 100;
    r.contours = {{{x, oy + 100},
                   {x + 40, oy + 6000},
                   {x - 30, oy + 12000},
                   {x + 20, oy + 18000},
                   {x, oy + 24000},
                   {x + 10, oy + 31000}}};
    r.integerAttribute = 0x00000283;
    r.attributes = Vdm1Attributes("", {"maxspeed=30"});
    r.stringReferences = {static_cast<uint32_t>(i)};
    layers[1].push_back(Vdm1MakeItem(tag++, r));
  }
  for (int i = 0; i < 20; i++) {
    Vdm1Object p;
    p.type = 0;
    p.contours = {{{ox + 1500 * i + 700, oy + 16000 + 400 * i}}};
    p.attributes = Vdm1Attributes("Shop " + std::to_string(i), {"shop=bakery"});
    layers[2].push_back(Vdm1MakeItem(tag++, p));
  }
  for (int i = 0; i < 10; i++) {
    const int32_t x = ox + 3000 * i + 300;
    const int32_t y = oy + 26000;
    Vdm1Object park;
    park.type = 2;
    park.multiple = true;
    park.deltas = true;
    park.contours = {{{x, y}, {x + 2400, y}, {x + 2400, y + 2400}, {x, y + 2400}},
                     {{x + 800, y + 800}, {x + 1200, y + 800}, {x + 1200, y + 1200}, {x + 800, y + 1200}}};
    park.attributes = Vdm1Attributes("Park " + std::to_string(i), {"leisure=park"});
    layers[3].push_back(Vdm1MakeItem(tag++, park));
  }
}

// The file, written once and removed when the program ends.
class TownFile {
 public:
  TownFile() {
    const Rect extent(0, 0, KTownSize * KTownsPerSide, KTownSize * KTownsPerSide);
    std::vector<std::vector<Vdm1Item>> items(std::size(KLayers));
    int32_t tag = 0;
    for (int ty = 0; ty < KTownsPerSide; ty++)
      for (int tx = 0; tx < KTownsPerSide; tx++) AddTown(items, tx * KTownSize, ty * KTownSize, tag);
    m_objects = tag;
    Vdm1Writer writer;
    writer.global->extent = extent;
    std::vector<std::string> streets;
    for (int i = 0; i < 30; i++) streets.push_back("name=Street " + std::to_string(i));
    writer.strings = streets;
    for (size_t i = 0; i < items.size(); i++) {
      Vdm1Layer layer;
      layer.name = KLayers[i];
      layer.data = Vdm1BuildTree(std::move(items[i]), extent, 64, true);
      writer.layers.push_back(std::move(layer));
    }
    const Vdm1File file = writer.Write();
    WriteFileBytes(m_path.Path(), file.bytes.data(), file.bytes.size());
  }

  const std::string& Path() const { return m_path.Path(); }
  int64_t Objects() const { return m_objects; }

 private:
  TempPath m_path;
  int64_t m_objects = 0;
};

const TownFile& Town() {
  static TownFile file;
  return file;
}

std::unique_ptr<CMapDataBase> OpenTown() { return CType1MapDataAccessor().NewDataBase(String(Town().Path())); }

MultiLayerDataParam Request(const Rect& clip) {
  MultiLayerDataParam request;
  for (const char* layer : KLayers) {
    LayerDataParam item;
    item.layer = String(layer);
    if (!clip.IsEmpty()) item.clipRegion = ClipRegion(clip);
    request.items.push_back(std::move(item));
  }
  return request;
}

// The same objects in an SQLite map database made from the file once, kept
// open for reading and removed when the program ends.
class TownDataBase {
 public:
  TownDataBase() {
    CWritableDataBaseParam param;
    param.fileName = String(m_path.Path().c_str());
    m_database = std::make_unique<CSqliteDataBase>(nullptr, &param);
    auto source = OpenTown();
    std::vector<std::unique_ptr<MapObject>> batch;
    auto flush = [&] {
      m_database->InsertMapObjects(batch, false);
      batch.clear();
    };
    source->LoadObjects(
        [&](std::unique_ptr<MapObject> object) {
          batch.push_back(std::move(object));
          if (batch.size() == 100'000) flush();
          return true;
        },
        Request(Rect()), nullptr, nullptr);
    flush();
  }
  CMapDataBase& DataBase() { return *m_database; }

 private:
  // Declared first, so that the file is removed after the database closes.
  TempPath m_path;
  std::unique_ptr<CSqliteDataBase> m_database;
};

// Every object of the database, on the stack allocator or on the heap.
void ReadEveryObject(benchmark::State& state, CMapDataBase& db, bool stack = true) {
  const MultiLayerDataParam request = Request(Rect());
  int64_t points = 0;
  for (auto _ : state) {
    int64_t count = 0;
    auto allocator = stack ? std::make_shared<MapDataStackAllocator>() : nullptr;
    db.LoadObjects(
        [&](std::unique_ptr<MapObject> object) {
          points += static_cast<int64_t>(object->ContourByIndex(0).Points());
          count++;
          return true;
        },
        request, nullptr, allocator);
    if (count != Town().Objects()) state.SkipWithError("objects missing");
  }
  benchmark::DoNotOptimize(points);
  state.SetItemsProcessed(state.iterations() * Town().Objects());
}

// Every object from the VDM1 file and from the SQLite map database made
// from it.
void BM_ReadObjectsVdm1(benchmark::State& state) {
  auto db = OpenTown();
  ReadEveryObject(state, *db);
}
BENCHMARK(BM_ReadObjectsVdm1)->Name("BM_ReadObjects/vdm1/all_1M")->Unit(benchmark::kMillisecond);

void BM_ReadObjectsSqlite(benchmark::State& state) {
  static TownDataBase database;
  ReadEveryObject(state, database.DataBase());
}
BENCHMARK(BM_ReadObjectsSqlite)->Name("BM_ReadObjects/sqlite/all_1M")->Unit(benchmark::kMillisecond);

// Every object of the file; argument 1 reads onto the stack allocator, 0
// onto the heap.
void BM_ReadAllObjects(benchmark::State& state) {
  auto db = OpenTown();
  ReadEveryObject(state, *db, state.range(0) != 0);
  state.SetLabel("items are objects");
}
BENCHMARK(BM_ReadAllObjects)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

// All layers within one town-sized square, moving over the map.
void BM_SmallAreaQuery(benchmark::State& state) {
  auto db = OpenTown();
  int64_t objects = 0;
  int step = 0;
  for (auto _ : state) {
    const int32_t x = (step * 37 % KTownsPerSide) * KTownSize + KTownSize / 3;
    const int32_t y = (step * 61 % KTownsPerSide) * KTownSize + KTownSize / 5;
    step++;
    const MultiLayerDataParam request = Request(Rect(x, y, x + KTownSize, y + KTownSize));
    auto allocator = std::make_shared<MapDataStackAllocator>();
    db->LoadObjects(
        [&](std::unique_ptr<MapObject>) {
          objects++;
          return true;
        },
        request, nullptr, allocator);
  }
  state.SetItemsProcessed(objects);
  state.counters["objects per query"] =
      benchmark::Counter(static_cast<double>(objects) / static_cast<double>(std::max<int64_t>(1, state.iterations())));
}
BENCHMARK(BM_SmallAreaQuery)->Unit(benchmark::kMicrosecond);

}  // namespace
