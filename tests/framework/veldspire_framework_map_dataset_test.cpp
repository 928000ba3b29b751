#include "framework/veldspire_framework_map_dataset.h"

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "base/veldspire_result.h"
#include "geometry/veldspire_outline.h"
#include "mapdata/veldspire_feature_info.h"
#include "mapdata/veldspire_layer_request.h"
#include "mapdata/veldspire_map_object.h"
#include "mapdata/veldspire_memory_map_database.h"
#include "support/veldspire_map_dataset_fixtures.h"
#include "support/veldspire_map_object_fixtures.h"

using namespace VeldspireCore;
using VeldspireTest::LayerObjects;
using VeldspireTest::MakeMemoryMapDataSet;
using VeldspireTest::MercatorProjection;

namespace {

// An in-memory map that refuses to be written.
class ReadOnlyMemoryMap final : public CMemoryMapDataBase {
 public:
  using CMemoryMapDataBase::CMemoryMapDataBase;
  MWritableMapDataBase* GetWritableDataBaseInterface() override { return nullptr; }
};

Outline Square(int32_t x0, int32_t y0, int32_t size) { return Outline(Rect(x0, y0, x0 + size, y0 + size)); }

TEST(FrameworkMapDataSetTest, HandlesNameTheMainAndInMemoryMaps) {
  auto dataSet = MakeMemoryMapDataSet(MercatorProjection());
  uint32_t generation = 0;
  const std::shared_ptr<CMapDataBaseArray> maps = dataSet->MapDataBaseArray(&generation);
  ASSERT_EQ(maps->size(), 2u);
  EXPECT_EQ((*maps)[0]->Handle(), FrameworkMapDataSet::KMainMapHandle);
  EXPECT_EQ((*maps)[1]->Handle(), FrameworkMapDataSet::KInMemoryMapHandle);
  EXPECT_EQ(dataSet->MainDb(), (*maps)[0].get());
  EXPECT_EQ(dataSet->MapDb(FrameworkMapDataSet::KMainMapHandle, false), (*maps)[0]);
  EXPECT_EQ(dataSet->MapDb(0, false), (*maps)[1]);
  EXPECT_EQ(dataSet->MapDb(FrameworkMapDataSet::KInMemoryMapHandle, false), (*maps)[1]);
  EXPECT_EQ((*maps)[1]->Projection(), MercatorProjection());
  EXPECT_NE((*maps)[1]->GetWritableDataBaseInterface(), nullptr);

  EXPECT_EQ(dataSet->MapDb(0x10002, true), nullptr);
  try {
    dataSet->MapDb(0x10002, false);
    FAIL() << "unknown handle accepted";
  } catch (const Result& r) {
    EXPECT_EQ(r.Code(), KErrorInvalidArgument);
  }
  EXPECT_THROW(FrameworkMapDataSet(nullptr, nullptr), Result);
}

TEST(FrameworkMapDataSetTest, EditsAdvanceTheGenerationsAndTheExtent) {
  auto dataSet = MakeMemoryMapDataSet(MercatorProjection());
  const std::shared_ptr<CMapDataBase> map = dataSet->MapDb(0, false);
  uint32_t generation = 0;
  dataSet->MapDataBaseArray(&generation);
  const uint64_t key = map->CombinedHandleAndState();

  uint64_t id = 0;
  dataSet->InsertMapObject(0, MapObjectType::Polygon, String("parks"), Square(100, 200, 50), String("Green"),
                           FeatureInfo(), id, false);
  EXPECT_NE(id, 0u);
  uint32_t after = 0;
  dataSet->MapDataBaseArray(&after);
  EXPECT_EQ(after, generation + 1);
  EXPECT_EQ(map->State(), 1u);
  EXPECT_NE(map->CombinedHandleAndState(), key);
  const RectFP extent = dataSet->MapExtent();
  EXPECT_EQ(extent.min_x, 100);
  EXPECT_EQ(extent.min_y, 200);
  EXPECT_EQ(extent.max_x, 150);
  EXPECT_EQ(extent.max_y, 250);
  ASSERT_EQ(LayerObjects(*map, "parks").size(), 1u);

  uint64_t count = 99;
  dataSet->DeleteMapObjectRange(0, id, id, count, String());
  EXPECT_EQ(count, 1u);
  dataSet->MapDataBaseArray(&after);
  EXPECT_EQ(after, generation + 2);
  EXPECT_EQ(map->State(), 2u);
  EXPECT_EQ(dataSet->MapExtent().max_x, 0);
  EXPECT_TRUE(LayerObjects(*map, "parks").empty());
}

TEST(FrameworkMapDataSetTest, EditingARefusedMapChangesNothing) {
  CWritableDataBaseParam param;
  auto dataSet = std::make_shared<FrameworkMapDataSet>(nullptr, std::make_unique<ReadOnlyMemoryMap>(param));
  uint32_t generation = 0;
  dataSet->MapDataBaseArray(&generation);
  struct Case {
    const char* name;
    uint32_t handle;
    uint32_t code;
  } cases[] = {
      {"read-only main map", FrameworkMapDataSet::KMainMapHandle, KErrorReadOnlyMapDataBase},
      {"unknown handle", 0x20000, KErrorInvalidArgument},
  };
  for (const Case& k : cases) {
    uint64_t id = 0;
    try {
      dataSet->InsertMapObject(k.handle, MapObjectType::Polygon, String("parks"), Square(0, 0, 10), String(),
                               FeatureInfo(), id, false);
      ADD_FAILURE() << k.name << ": insertion accepted";
    } catch (const Result& r) {
      EXPECT_EQ(r.Code(), k.code) << k.name;
    }
    uint64_t count = 7;
    try {
      dataSet->DeleteMapObjectRange(k.handle, 0, ~uint64_t{0}, count, String());
      ADD_FAILURE() << k.name << ": deletion accepted";
    } catch (const Result& r) {
      EXPECT_EQ(r.Code(), k.code) << k.name;
    }
    EXPECT_EQ(count, 0u) << k.name;
  }
  uint32_t after = 0;
  dataSet->MapDataBaseArray(&after);
  EXPECT_EQ(after, generation);
  EXPECT_EQ(dataSet->MainDb()->State(), 0u);
}

TEST(FrameworkMapDataSetTest, EditsFromSeveralThreadsAreEachCountedOnce) {
  // Writers insert into the in-memory map through the set, then delete every
  // second object they inserted, while readers watch the set's generation,
  // which never goes back, and its extent, which stays within what was
  // inserted. Afterwards every edit is there and counted once.
  constexpr int KWriters = 3;
  constexpr int KInsertions = 60;
  constexpr int KMaxX = (KWriters - 1) * 1000 + (KInsertions - 1) * 10 + 5;
  auto dataSet = MakeMemoryMapDataSet(MercatorProjection());
  const std::shared_ptr<CMapDataBase> map = dataSet->MapDb(0, false);
  uint32_t first = 0;
  dataSet->MapDataBaseArray(&first);
  std::atomic<bool> done{false};
  std::atomic<int> faults{0};
  std::vector<std::thread> readers;
  for (int r = 0; r < 2; r++) {
    readers.emplace_back([&] {
      uint32_t last = first;
      while (!done.load()) {
        uint32_t generation = 0;
        if (dataSet->MapDataBaseArray(&generation)->size() != 2 || generation < last) faults++;
        last = generation;
        const RectFP extent = dataSet->MapExtent();
        if (extent.max_x != 0 && (extent.min_x < 0 || extent.max_x > KMaxX || extent.min_x > extent.max_x)) faults++;
      }
    });
  }
  std::vector<std::thread> writers;
  for (int w = 0; w < KWriters; w++) {
    writers.emplace_back([&, w] {
      std::vector<uint64_t> ids;
      for (int i = 0; i < KInsertions; i++) {
        uint64_t id = 0;
        dataSet->InsertMapObject(0, MapObjectType::Polygon, String("parks"), Square(w * 1000 + i * 10, 0, 5), String(),
                                 FeatureInfo(), id, false);
        ids.push_back(id);
      }
      for (int i = 1; i < KInsertions; i += 2) {
        uint64_t count = 0;
        dataSet->DeleteMapObjectRange(0, ids[i], ids[i], count, String());
        if (count != 1) faults++;
      }
    });
  }
  for (std::thread& writer : writers) writer.join();
  done = true;
  for (std::thread& reader : readers) reader.join();
  EXPECT_EQ(faults.load(), 0);
  constexpr int KEdits = KWriters * (KInsertions + KInsertions / 2);
  uint32_t generation = 0;
  dataSet->MapDataBaseArray(&generation);
  EXPECT_EQ(generation, first + KEdits);
  EXPECT_EQ(map->State(), uint32_t(KEdits));
  EXPECT_EQ(LayerObjects(*map, "parks").size(), size_t(KWriters * KInsertions / 2));
  // The last square of the last writer was deleted; the one before it stays.
  const RectFP extent = dataSet->MapExtent();
  EXPECT_EQ(extent.min_x, 0);
  EXPECT_EQ(extent.max_x, KMaxX - 10);
}

}  // namespace
