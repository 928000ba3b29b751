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
#include "support/veldspire_town_fixtures.h"
#include "vdm1/veldspire_vdm1_writer.h"

using namespace VeldspireCore;
using namespace VeldspireTest;

namespace {

constexpr int KTownsPerSide = 100;

const TownFile& Town() {
  static TownFile file(KTownsPerSide);
  return file;
}

std::unique_ptr<CMapDataBase> OpenTown() { return CType1MapDataAccessor().NewDataBase(String(Town().Path())); }

MultiLayerDataParam Request(const Rect& clip) {
  MultiLayerDataParam request;
  for (const char* layer : KTownLayers) {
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
