// Copying a map database into a new SQLite map database: the batches, the
// objects read back through the engine's SQLite database and the sqlite3
// tool, arrays left out, refused point formats, and the source's stack
// allocator.
#include "import/veldspire_sqlite_export.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "base/veldspire_result.h"
#include "geometry/veldspire_outline.h"
#include "geometry/veldspire_projection.h"
#include "mapdata/veldspire_basic_map_object.h"
#include "mapdata/veldspire_layer_request.h"
#include "mapdata/veldspire_memory_map_database.h"
#include "mapdata/veldspire_sqlite_map_database.h"
#include "support/veldspire_map_object_fixtures.h"
#include "support/veldspire_result_fixtures.h"
#include "support/veldspire_sqlite_tool.h"
#include "support/veldspire_stream_fixtures.h"
#include "support/veldspire_user_data_fixtures.h"

using namespace VeldspireCore;
using namespace VeldspireTest;

namespace {

// A source database of given objects, arrays among them, that notes each
// change of its stack allocator and may fail its search of one layer.
class TSourceDataBase final : public CMapDataBase {
 public:
  TSourceDataBase() { SetProjection(WebMercatorProjection()); }

  // Takes ownership of the object. A layer is appended at its first use, so layers stand in the
  // order in which they were first named here.
  void Add(const char* layer, std::unique_ptr<MapObject> object) {
    if (LayerIndex(String(layer)) < 0) AppendLayer(String(layer));
    m_objects.emplace_back(layer, std::move(object));
  }
  // Stores a null object as the mark of an array; OnSearch turns each mark into an array object.
  void AddArray(const char* layer) {
    if (LayerIndex(String(layer)) < 0) AppendLayer(String(layer));
    m_objects.emplace_back(layer, nullptr);
  }
  void SetPointFormat(int32_t format) { m_pointFormat = format; }
  // Notes true when an allocator has been set and false when it has been taken away, so one
  // complete export leaves {true, false}.
  void OnSetStackAllocator() override { allocatorEvents.push_back(StackAllocator() != nullptr); }
  std::unique_ptr<CMapDataContext> NewContext() override;

  std::vector<bool> allocatorEvents;
  std::string failingLayer;

 private:
  friend class TSourceContext;
  // One list for all layers in order of insertion. A null object stands for an array.
  std::vector<std::pair<std::string, std::unique_ptr<MapObject>>> m_objects;
};

// Answers a search from the database's list. It holds a reference to the database, which must
// outlive it.
class TSourceContext final : public CMapDataContext {
 public:
  explicit TSourceContext(TSourceDataBase& database) : m_database(database) {}
  // Collects copies, not the stored objects, so the same source can be searched again, as when a
  // test exports it and then reads it for comparison. The result is false when the layer holds
  // nothing.
  bool OnSearch() override {
    const std::string layer = Request().layer.CreateUtf8String();
    // Thrown out of the search itself, so the code that runs the export has to clean up while the
    // exception passes through it.
    if (layer == m_database.failingLayer) throw Result(KErrorCorrupt);
    m_found.clear();
    for (const auto& [name, object] : m_database.m_objects) {
      if (name != layer) continue;
      if (!object) {
        m_found.push_back(std::make_unique<CBasicArrayMapObject>(RefCountedString(name.c_str()), nullptr, 7));
        continue;
      }
      Result result;
      m_found.push_back(object->Copy(result));
    }
    m_next = 0;
    return !m_found.empty();
  }
  // Hands each found object over once, moving it out of the list, and returns null at the end.
  // Another pass needs a new search.
  std::unique_ptr<MapObject> Next() override {
    return m_next < m_found.size() ? std::move(m_found[m_next++]) : nullptr;
  }

 private:
  TSourceDataBase& m_database;
  std::vector<std::unique_ptr<MapObject>> m_found;
  size_t m_next = 0;
};

// Defined down here because make_unique needs the complete TSourceContext.
std::unique_ptr<CMapDataContext> TSourceDataBase::NewContext() { return std::make_unique<TSourceContext>(*this); }

// Records the size of each batch inserted.
class TRecordingWritable final : public MWritableMapDataBase {
 public:
  void InsertMapObject(MapObjectType, const MString&, const MPath&, const MString&, FeatureInfo, uint64_t&,
                       bool) override {
    // The copy is expected to insert in batches only; a single insertion or a deletion throws and
    // so fails the test.
    throw Result(KErrorUnimplemented);
  }
  void DeleteMapObjectRange(uint64_t, uint64_t, uint64_t&, const MString&) override {
    throw Result(KErrorUnimplemented);
  }
  // An empty batch is recorded as well, as a 0, which the expected lists below rely on.
  void InsertMapObjects(const std::vector<std::unique_ptr<MapObject>>& objects, bool replace) override {
    EXPECT_FALSE(replace);
    batches.push_back(objects.size());
    for (const auto& object : objects) EXPECT_NE(object->Type(), MapObjectType::Array);
  }
  std::vector<size_t> batches;
};

// A small square line object at the n-th place of a grid, labelled by n.
std::unique_ptr<MapObject> GridObject(int32_t n, const char* layer = "grid") {
  // Rows of 200 places, 400 units apart. For n = 401 the corner is x = 30000400, y = 200000800.
  // The line spans 300 by 100 units, so neighbours do not touch.
  const int32_t x = 30000000 + (n % 200) * 400;
  const int32_t y = 200000000 + (n / 200) * 400;
  // The feature value repeats after 2048 objects, so the label "n<number>" is what tells objects
  // of a layer apart.
  return MakeObject(MapObjectType::Line, {{OutlinePoint(x, y), OutlinePoint(x + 300, y + 100)}},
                    ("n" + std::to_string(n) + "|k=v").c_str(), FeatureInfo(uint32_t(n % 2048)), layer, 0,
                    WebMercatorProjection());
}

// Reads every layer through a context and brings the records into one order, so that two databases
// can be compared whatever order they return objects in.
std::vector<TObjectRecord> SortedRecords(CMapDataBase& db) {
  std::vector<TObjectRecord> records;
  for (size_t i = 0; i < db.Layers(); i++) {
    std::unique_ptr<CMapDataContext> context = db.NewContext();
    LayerDataParam request;
    request.layer = *db.LayerName(i);
    if (!context->Search(request)) continue;
    while (std::unique_ptr<MapObject> object = context->Next()) {
      // Skipping arrays lets a source that holds some compare equal to its export, which has none.
      if (object->Type() == MapObjectType::Array) continue;
      TObjectRecord record = ObjectRecord(*object);
      // Ids are new, and the SQLite form keeps no closed flags.
      record.id = 0;
      record.closed.assign(record.closed.size(), false);
      records.push_back(record);
    }
  }
  // Records with the same layer and attributes have no fixed order between them, so compared
  // objects need distinct labels within a layer.
  std::sort(records.begin(), records.end(), [](const TObjectRecord& a, const TObjectRecord& b) {
    return std::tie(a.layer, a.attributes) < std::tie(b.layer, b.attributes);
  });
  return records;
}

}  // namespace

TEST(SqliteExportTest, CopiesInBatchesOf16384) {
  struct TCase {
    std::vector<std::pair<const char*, int32_t>> layers;
    std::vector<size_t> batches;
  };
  // 40000 objects give two full batches and 40000 - 32768 = 7232 over. Exactly 16384 give a full
  // batch and then an empty one, as the last batch is inserted even when empty. Batches run on
  // across layers: 10 + 16380 = 16390 leaves 6.
  const TCase cases[] = {
      {{{"grid", 40000}}, {16384, 16384, 7232}},
      {{{"a", 16384}}, {16384, 0}},
      {{{"a", 10}, {"b", 16380}}, {16384, 6}},
      {{}, {0}},
  };
  for (const TCase& c : cases) {
    TSourceDataBase source;
    for (const auto& [layer, count] : c.layers)
      for (int32_t i = 0; i < count; i++) source.Add(layer, GridObject(i, layer));
    // Present in every case, yet absent from the expected sizes: an array must not count towards a
    // batch.
    source.AddArray("arrays");
    TRecordingWritable target;
    CopyMapObjectsInBatches(source, target);
    EXPECT_EQ(target.batches, c.batches);
  }
}

TEST(SqliteExportTest, ObjectsReadBackEqualThroughTheSqliteDatabase) {
  auto db = NewUserMap("Walks", "(c) walkers");
  AddSampleUserData(*db);
  for (int32_t i = 0; i < 40000; i++) {
    const std::unique_ptr<MapObject> object = GridObject(i);
    uint64_t id = 0;
    db->InsertMapObject(object->Type(), *object->LayerName(), *object, object->StringAttributes(),
                        object->FeatureInfo(), id, false);
  }
  TempPath path;
  db->WriteVdsql(String(path.Path()));

  CSqliteDataBase read(path.Path().c_str(), nullptr);
  EXPECT_EQ(read.DataSetName(), String("Walks"));
  EXPECT_EQ(read.Copyright(), String("(c) walkers"));
  ASSERT_TRUE(read.Projection());
  EXPECT_EQ(read.Projection()->ParameterString(), WebMercatorProjection()->ParameterString());
  const std::vector<TObjectRecord> expected = SortedRecords(*db);
  // 40000 grid objects and the six of the sample data. Checking the number first keeps two empty
  // lists from passing as equal.
  ASSERT_EQ(expected.size(), 40006u);
  EXPECT_EQ(SortedRecords(read), expected);
  // Counts the rows without the engine's own reader, which could otherwise hide a mistake shared
  // with the writer.
  EXPECT_EQ(SqliteTool(path.Path(), "SELECT count(*) FROM veldspire_object"), "40006\n");
}

TEST(SqliteExportTest, LeavesArraysOut) {
  TempPath onlyArrays;
  TSourceDataBase arrays;
  arrays.AddArray("raster");
  arrays.AddArray("raster");
  // With nothing but arrays the export still succeeds and makes the table, with no rows.
  arrays.WriteVdsql(String(onlyArrays.Path()));
  EXPECT_EQ(SqliteTool(onlyArrays.Path(), "SELECT count(*) FROM veldspire_object"), "0\n");

  TempPath mixed;
  TSourceDataBase source;
  // Arrays stand alone in one layer and between two lines in the other, so leaving one out must
  // not end the layer early.
  source.AddArray("raster");
  source.Add("grid", GridObject(1));
  source.AddArray("grid");
  source.Add("grid", GridObject(2));
  source.WriteVdsql(String(mixed.Path()));
  CSqliteDataBase read(mixed.Path().c_str(), nullptr);
  EXPECT_EQ(SortedRecords(read), SortedRecords(source));
  EXPECT_EQ(SqliteTool(mixed.Path(), "SELECT count(*) FROM veldspire_object"), "2\n");
}

TEST(SqliteExportTest, RefusesPointFormatsOtherThanMapUnitsAndCreatesNoFile) {
  TempPath path;
  TSourceDataBase source;
  source.Add("grid", GridObject(1));
  source.SetPointFormat(4);
  EXPECT_EQ(VeldspireTest::ErrorOf([&] { source.WriteVdsql(String(path.Path())); }), KErrorUnimplemented);
  // The check relies on the path lying in a folder of its own; it also catches files left under
  // another name.
  const std::filesystem::path folder = std::filesystem::path(path.Path()).parent_path();
  EXPECT_TRUE(std::filesystem::is_empty(folder));
  // The refusal comes before the source is given an allocator, so there is no event at all.
  EXPECT_TRUE(source.allocatorEvents.empty());
}

TEST(SqliteExportTest, TheSourceGivesUpItsStackAllocatorWhateverHappens) {
  TempPath path;
  TSourceDataBase source;
  source.Add("first", GridObject(1));
  source.Add("second", GridObject(2));
  source.WriteVdsql(String(path.Path()));
  // One setting and one removal for the whole export, not one pair for each of the two layers.
  EXPECT_EQ(source.allocatorEvents, (std::vector<bool>{true, false}));
  EXPECT_FALSE(source.StackAllocator());

  // A search that fails: no file, and the allocator gone again.
  TempPath failed;
  // Events add up over exports; without this the list would hold four entries.
  source.allocatorEvents.clear();
  // Only the second layer fails, so the first can still be searched and copied before the error.
  source.failingLayer = "second";
  EXPECT_EQ(VeldspireTest::ErrorOf([&] { source.WriteVdsql(String(failed.Path())); }), KErrorCorrupt);
  EXPECT_EQ(source.allocatorEvents, (std::vector<bool>{true, false}));
  EXPECT_FALSE(source.StackAllocator());
  EXPECT_TRUE(std::filesystem::is_empty(std::filesystem::path(failed.Path()).parent_path()));
}
