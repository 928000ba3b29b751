/*
 * Exercises the set of maps behind a framework through its public calls: looking maps up by
 * handle, editing, loading, enabling, copying, syncing and telling an owner. A test builds a set
 * on a VDM1 file or on an in-memory map, changes it through the set, then reads the effect back.
 * Three signals carry that effect: the set's generation, a map's own change counter from State(),
 * and the MapChange records a RecordingOwner collects. The later tests run the same calls from
 * several threads, so what they read without a lock is read after joining.
 */
#include "framework/veldspire_framework_map_dataset.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "base/veldspire_file_buffer.h"
#include "base/veldspire_result.h"
#include "framework/veldspire_engine.h"
#include "framework/veldspire_framework_engine.h"
#include "geometry/veldspire_outline.h"
#include "geometry/veldspire_projection.h"
#include "mapdata/veldspire_feature_info.h"
#include "mapdata/veldspire_layer_request.h"
#include "mapdata/veldspire_map_metadata.h"
#include "mapdata/veldspire_map_object.h"
#include "mapdata/veldspire_memory_map_database.h"
#include "mapdata/veldspire_provider_params.h"
#include "support/veldspire_command_tool.h"
#include "support/veldspire_geometry_fixtures.h"
#include "support/veldspire_http_test_server.h"
#include "support/veldspire_map_dataset_fixtures.h"
#include "support/veldspire_map_object_fixtures.h"
#include "support/veldspire_result_fixtures.h"
#include "support/veldspire_sqlite_tool.h"
#include "support/veldspire_stream_fixtures.h"
#include "support/veldspire_vdm1_read.h"

using namespace VeldspireCore;
using VeldspireTest::ErrorOf;
using VeldspireTest::LayerObjects;
using VeldspireTest::MakeMemoryMapDataSet;
using VeldspireTest::MercatorProjection;
using VeldspireTest::TempFile;
using VeldspireTest::Vdm1MapFile;

namespace {

// Files loaded and maps created later take the handles after these two, from 0x10002 on. Lookups
// and edits also accept 0 as a second name for the in-memory map.
constexpr uint32_t KMain = FrameworkMapDataSet::KMainMapHandle;
constexpr uint32_t KMemory = FrameworkMapDataSet::KInMemoryMapHandle;

// An in-memory map that refuses to be written.
class ReadOnlyMemoryMap final : public CMemoryMapDataBase {
 public:
  using CMemoryMapDataBase::CMemoryMapDataBase;
  // An edit through the set that gets null here ends in KErrorReadOnlyMapDataBase, before the
  // map's counter or the set's generation moves.
  MWritableMapDataBase* GetWritableDataBaseInterface() override { return nullptr; }
};

// An in-memory map that records how it is copied for other threads.
class RecordingMap final : public CMemoryMapDataBase {
 public:
  // The vector is held by reference, so it must outlive the map. In return, several maps can log
  // into one vector in the order they are copied.
  RecordingMap(const CWritableDataBaseParam& param, std::vector<bool>& copies)
      : CMemoryMapDataBase(param), m_copies(copies) {}
  // Logs the flag before handing over to the base, so an entry stands for an attempted copy. What
  // is returned is the base class's copy.
  std::unique_ptr<CMapDataBase> ThreadSafeCopy(bool withSearchIndexes) override {
    m_copies.push_back(withSearchIndexes);
    return CMemoryMapDataBase::ThreadSafeCopy(withSearchIndexes);
  }

 private:
  std::vector<bool>& m_copies;
};

// An accessor that opens every file it is offered with a function.
class FunctionAccessor final : public CMapDataAccessor {
 public:
  using Open = std::function<std::unique_ptr<CMapDataBase>(const String&)>;
  explicit FunctionAccessor(Open open) : m_open(std::move(open)) {}
  using CMapDataAccessor::NewDataBase;
  // Overriding one overload hides the others of that name in the base class, which is why the
  // using-declaration stands above. The policy, cache and key are ignored; the function gets the
  // file name alone.
  std::unique_ptr<CMapDataBase> NewDataBase(FilePolicy, std::shared_ptr<FileBufferCache>, const String& fileName,
                                            const std::string*) override {
    return m_open(fileName);
  }
  std::unique_ptr<CMapDataBase> NewDataBase(std::unique_ptr<InputStream>) override {
    // Streams carry no name to hand to the function, so they are turned down as an unknown format.
    throw Result(KErrorUnknownDataFormat);
  }

 private:
  Open m_open;
};

// An owner that counts the changes it is told of; each notification may
// run an action (which may call back into the set).
class RecordingOwner final : public MMapDataSetOwner {
 public:
  // The change is stored before the action runs, so an action that looks at `changes` finds the
  // one it is being told of. There is no lock here: a test that edits from another thread must
  // join it before reading the vector.
  void HandleMapChange(const MapChange& change) override {
    changes.push_back(change);
    if (action) action();
  }
  std::vector<MapChange> changes;
  std::function<void()> action;
};

// Gives a corner and a side length, not two corners: Square(100, 200, 50) covers x 100 to 150 and
// y 200 to 250.
Outline Square(int32_t x0, int32_t y0, int32_t size) { return Outline(Rect(x0, y0, x0 + size, y0 + size)); }

// A set with a new engine whose main map is a VDM1 file.
struct Vdm1DataSet {
  // Members are initialised in the order they are declared, so the file exists and the engine is
  // made before the set's constructor needs both. On the way out the set goes before the file
  // object. The main map covers 0 to 320000 both ways, which decides whether a map loaded later
  // widens the extent.
  Vdm1DataSet()
      : mainFile(Vdm1MapFile("land", Rect(0, 0, 320000, 320000))),
        engine(std::make_shared<FrameworkEngine>(String())),
        set(std::make_shared<FrameworkMapDataSet>(engine, FilePolicy::Default, String(mainFile->Path()), "")) {
    set->SetOwner(&owner);
  }
  // The generation comes back through the pointer; the array itself is dropped.
  uint32_t Generation() {
    uint32_t generation = 0;
    set->MapDataBaseArray(&generation);
    return generation;
  }
  std::unique_ptr<TempFile> mainFile;
  std::shared_ptr<FrameworkEngine> engine;
  std::shared_ptr<FrameworkMapDataSet> set;
  RecordingOwner owner;
};

// A set with a new engine whose main map is an in-memory map in Mercator;
// files are opened by `open` (after the built-in readers refuse them).
struct FakeFileDataSet {
  // Despite its name, `mainFile` is not the set's main map. It is a file on disk that tests pass
  // to LoadMapData, with contents the built-in readers turn down so that the call reaches `open`.
  explicit FakeFileDataSet(FunctionAccessor::Open open)
      : engine(std::make_shared<FrameworkEngine>(String())), mainFile(std::string("not a map")) {
    engine->Engine()->LoadMapDataAccessor(std::make_unique<FunctionAccessor>(std::move(open)));
    set = std::make_shared<FrameworkMapDataSet>(engine, std::make_unique<CMemoryMapDataBase>(Param()));
  }
  // Maps returned by `open` use this too, because the set refuses a map whose projection differs
  // from that of its main map.
  static CWritableDataBaseParam Param() {
    CWritableDataBaseParam param;
    param.projection = MercatorProjection();
    return param;
  }
  std::shared_ptr<FrameworkEngine> engine;
  std::shared_ptr<FrameworkMapDataSet> set;
  TempFile mainFile;
};

// Checks that a copy is in step with its source: the same generation,
// handles, extent and maps (each its own database, with the source's
// change counter, enabled flag and name).
void ExpectInStep(FrameworkMapDataSet& copy, FrameworkMapDataSet& source) {
  // Each side is read once, so its generation, extent and maps are compared as one state and not
  // as separate reads.
  const FrameworkMapDataSet::TState a = copy.GetState();
  const FrameworkMapDataSet::TState b = source.GetState();
  EXPECT_EQ(a.generation, b.generation);
  EXPECT_EQ(a.lastHandle, b.lastHandle);
  EXPECT_EQ(a.extent, b.extent);
  // Must be fatal, since the loop indexes both arrays by the first one's size. It leaves this
  // helper but not the calling test.
  ASSERT_EQ(a.maps->size(), b.maps->size());
  for (size_t i = 0; i < a.maps->size(); i++) {
    const CMapDataBase& mine = *(*a.maps)[i];
    const CMapDataBase& theirs = *(*b.maps)[i];
    // A copy is meant for another thread, so sharing a database object with the source would
    // defeat it even if the contents agreed.
    EXPECT_NE(&mine, &theirs) << i;
    // One value holds both handle and change counter, so this catches a wrong map at this position
    // as well as a missed edit.
    EXPECT_EQ(mine.CombinedHandleAndState(), theirs.CombinedHandleAndState()) << i;
    EXPECT_EQ(mine.Enabled(), theirs.Enabled()) << i;
    EXPECT_EQ(mine.Name(), theirs.Name()) << i;
  }
}

TEST(FrameworkMapDataSetTest, HandlesNameTheMainAndInMemoryMaps) {
  auto dataSet = MakeMemoryMapDataSet(MercatorProjection());
  uint32_t generation = 0;
  const std::shared_ptr<CMapDataBaseArray> maps = dataSet->MapDataBaseArray(&generation);
  ASSERT_EQ(maps->size(), 2u);
  EXPECT_EQ(dataSet->MapCount(), 2u);
  EXPECT_EQ(dataSet->MapHandle(0), KMain);
  EXPECT_EQ(dataSet->MapHandle(1), KMemory);
  // Two maps sit at indexes 0 and 1. Past the end the answer is 0 and not an error, and since 0
  // also names the in-memory map in lookups, callers must check the index themselves.
  EXPECT_EQ(dataSet->MapHandle(2), 0u);
  EXPECT_EQ(dataSet->LastMapHandle(), KMemory);
  EXPECT_EQ(dataSet->MainDb(), (*maps)[0].get());
  EXPECT_EQ(dataSet->MapDb(KMain, false), (*maps)[0]);
  EXPECT_EQ(dataSet->MapDb(0, false), (*maps)[1]);
  EXPECT_EQ(dataSet->MapDb(KMemory, false), (*maps)[1]);
  EXPECT_EQ((*maps)[1]->Projection(), MercatorProjection());
  EXPECT_TRUE(dataSet->MapIsWritable(1));
  EXPECT_FALSE(dataSet->MapIsWritable(2));
  EXPECT_EQ(dataSet->MapMetaData(2), nullptr);
  EXPECT_EQ(dataSet->Proj4Param(), MercatorProjection()->ParameterString().CreateUtf8String());
  // Maps hold their owner weakly, hence lock(). It has to be the provider parameters of the very
  // engine the set was made with.
  for (const auto& map : *maps) EXPECT_EQ(map->Owner().lock(), dataSet->Engine()->ProviderParams());

  // The second argument chooses what an unknown handle does: true gives null, false throws
  // KErrorInvalidArgument.
  EXPECT_EQ(dataSet->MapDb(0x10002, true), nullptr);
  EXPECT_EQ(ErrorOf([&] { dataSet->MapDb(0x10002, false); }), KErrorInvalidArgument);
  EXPECT_EQ(ErrorOf([&] { dataSet->MapIsEnabled(0x10002); }), KErrorInvalidArgument);
  // Emptiness is answered for an unknown handle, where MapIsEnabled throws. Handle 0 is empty here
  // because nothing has been inserted into the in-memory map yet.
  EXPECT_TRUE(dataSet->MapIsEmpty(0x10002));
  EXPECT_TRUE(dataSet->MapIsEmpty(0));
  // A missing engine and a missing map give different codes. The map passed here is valid, so
  // KErrorUnimplemented can come from the engine alone.
  EXPECT_EQ(ErrorOf([] { FrameworkMapDataSet(nullptr, std::make_unique<CMemoryMapDataBase>()); }), KErrorUnimplemented);
  EXPECT_EQ(ErrorOf([] { FrameworkMapDataSet(VeldspireTest::MakeFrameworkEngine(), nullptr); }), KErrorInvalidArgument);
}

// Makes four edits, two insertions and two deletions, and checks that one edit moves the set's
// generation by one, the map's counter by one, and tells the owner once.
TEST(FrameworkMapDataSetTest, EditsAdvanceTheGenerationsAndTheExtent) {
  auto dataSet = MakeMemoryMapDataSet(MercatorProjection());
  RecordingOwner owner;
  dataSet->SetOwner(&owner);
  const std::shared_ptr<CMapDataBase> map = dataSet->MapDb(0, false);
  uint32_t generation = 0;
  dataSet->MapDataBaseArray(&generation);
  // Taken before the first edit so that it can be seen to change, as a cache keyed by this value
  // would need.
  const uint64_t key = map->CombinedHandleAndState();

  uint64_t id = 0;
  // An id of 0 asks for a new one, which comes back through the same variable.
  dataSet->InsertMapObject(0, MapObjectType::Polygon, String("parks"), Square(100, 200, 50), String("Green"),
                           FeatureInfo(), id, false);
  EXPECT_NE(id, 0u);
  uint32_t after = 0;
  dataSet->MapDataBaseArray(&after);
  EXPECT_EQ(after, generation + 1);
  EXPECT_EQ(map->State(), 1u);
  EXPECT_NE(map->CombinedHandleAndState(), key);
  // The main map is empty and adds nothing, so the extent is the square alone: 100 + 50 = 150 and
  // 200 + 50 = 250.
  const RectFP extent = dataSet->MapExtent();
  EXPECT_EQ(extent.minX, 100);
  EXPECT_EQ(extent.minY, 200);
  EXPECT_EQ(extent.maxX, 150);
  EXPECT_EQ(extent.maxY, 250);
  ASSERT_EQ(LayerObjects(*map, "parks").size(), 1u);
  ASSERT_EQ(owner.changes.size(), 1u);
  // An edit leaves the list of maps as it was, so MapsChanged stays false. The extent went from
  // nothing to the square.
  EXPECT_FALSE(owner.changes[0].MapsChanged);
  EXPECT_TRUE(owner.changes[0].ExtentChanged);
  std::unique_ptr<MapObject> loaded = dataSet->LoadMapObject(0, id);
  ASSERT_TRUE(loaded);
  EXPECT_EQ(loaded->Id(), id);
  EXPECT_EQ(dataSet->LoadMapObject(0, id + 1), nullptr);

  // Inside the extent: the extent stays.
  uint64_t second = 0;
  // The point (120, 220) lies within 100 to 150 by 200 to 250. KMemory instead of 0 shows that
  // both names reach one map, whose counter goes on to 2.
  dataSet->InsertPointMapObject(KMemory, String("pins"), Point(120, 220), String(), FeatureInfo(), second, false);
  ASSERT_EQ(owner.changes.size(), 2u);
  EXPECT_FALSE(owner.changes[1].ExtentChanged);
  EXPECT_EQ(map->State(), 2u);

  // Starts at a wrong value so that the 1 below must have been written by the call.
  uint64_t count = 99;
  const uint64_t ids[] = {second};
  dataSet->DeleteMapObjectArray(0, ids, 1, count, String());
  EXPECT_EQ(count, 1u);
  // The pin is gone already, so the square is the one object left to count.
  dataSet->DeleteAllMapObjects(0, count);
  EXPECT_EQ(count, 1u);
  dataSet->MapDataBaseArray(&after);
  EXPECT_EQ(after, generation + 4);
  EXPECT_EQ(map->State(), 4u);
  // With no objects left the extent falls back to zero; it does not keep the last bounds.
  EXPECT_EQ(dataSet->MapExtent().maxX, 0);
  EXPECT_TRUE(LayerObjects(*map, "parks").empty());
  EXPECT_EQ(owner.changes.size(), 4u);
}

// A refused edit must fail before it touches anything: generation, change counter and owner are
// compared with their values from before the calls.
TEST(FrameworkMapDataSetTest, EditingARefusedMapChangesNothing) {
  CWritableDataBaseParam param;
  auto dataSet = std::make_shared<FrameworkMapDataSet>(VeldspireTest::MakeFrameworkEngine(),
                                                       std::make_unique<ReadOnlyMemoryMap>(param));
  RecordingOwner owner;
  dataSet->SetOwner(&owner);
  uint32_t generation = 0;
  dataSet->MapDataBaseArray(&generation);
  struct Case {
    const char* name;
    uint32_t handle;
    uint32_t code;
  } cases[] = {
      {"read-only main map", KMain, KErrorReadOnlyMapDataBase},
      {"unknown handle", 0x20000, KErrorInvalidArgument},
  };
  for (const Case& k : cases) {
    uint64_t id = 0;
    EXPECT_EQ(ErrorOf([&] {
                dataSet->InsertMapObject(k.handle, MapObjectType::Polygon, String("parks"), Square(0, 0, 10), String(),
                                         FeatureInfo(), id, false);
              }),
              k.code)
        << k.name;
    // The count is cleared even though the call throws, so a caller that catches the error does
    // not read a stale number. The range 0 to ~0 spans the whole range of ids, which rules out an
    // empty range as the reason for 0.
    uint64_t count = 7;
    EXPECT_EQ(ErrorOf([&] { dataSet->DeleteMapObjectRange(k.handle, 0, ~uint64_t{0}, count, String()); }), k.code)
        << k.name;
    EXPECT_EQ(count, 0u) << k.name;
  }
  uint32_t after = 0;
  dataSet->MapDataBaseArray(&after);
  EXPECT_EQ(after, generation);
  EXPECT_EQ(dataSet->MainDb()->State(), 0u);
  EXPECT_TRUE(owner.changes.empty());
}

// This overload takes no type and works it out from the contours: a single open point is a Point,
// open contours of two points are a Line, closed contours of three are a Polygon. A mix of open
// and closed, or several single points, has no answer and is refused.
TEST(FrameworkMapDataSetTest, TheObjectTypeFollowsFromThePath) {
  auto contour = [](std::vector<Point> points, bool closed) {
    Contour c;
    for (const Point& p : points) c.AppendPoint(OutlinePoint(p));
    c.SetClosed(closed);
    return c;
  };
  const Contour point = contour({{5, 5}}, false);
  const Contour line = contour({{0, 0}, {10, 0}}, false);
  const Contour triangle = contour({{0, 0}, {10, 0}, {0, 10}}, true);
  // Closed, but two points enclose no area, so it is neither a polygon nor accepted as a line.
  const Contour closedPair = contour({{0, 0}, {10, 0}}, true);
  struct Case {
    const char* name;
    std::vector<Contour> contours;
    uint32_t code;
    // For refused cases the type is a filler: the loop moves on before comparing it.
    MapObjectType type;
  } cases[] = {
      {"one point", {point}, KErrorNone, MapObjectType::Point},
      {"two lines", {line, line}, KErrorNone, MapObjectType::Line},
      {"two polygons", {triangle, triangle}, KErrorNone, MapObjectType::Polygon},
      {"no contours", {}, KErrorInvalidArgument, MapObjectType::Point},
      {"an open then a closed contour", {line, triangle}, KErrorInvalidArgument, MapObjectType::Point},
      {"a closed then an open contour", {triangle, line}, KErrorInvalidArgument, MapObjectType::Point},
      {"a closed contour of two points", {closedPair}, KErrorInvalidArgument, MapObjectType::Point},
      {"two one-point contours", {point, point}, KErrorInvalidArgument, MapObjectType::Point},
  };
  for (const Case& c : cases) {
    // A new set for each case makes the MapIsEmpty check below speak for this case alone.
    auto dataSet = MakeMemoryMapDataSet(MercatorProjection());
    Outline path;
    for (const Contour& k : c.contours) path.AppendContour() = k;
    uint64_t id = 0;
    EXPECT_EQ(ErrorOf([&] { dataSet->InsertMapObject(0, String("x"), path, String(), FeatureInfo(), id, false); }),
              c.code)
        << c.name;
    if (c.code != KErrorNone) {
      EXPECT_TRUE(dataSet->MapIsEmpty(0)) << c.name;
      continue;
    }
    std::unique_ptr<MapObject> object = dataSet->LoadMapObject(0, id);
    ASSERT_TRUE(object) << c.name;
    EXPECT_EQ(object->Type(), c.type) << c.name;
  }
}

TEST(FrameworkMapDataSetTest, LoadsAndUnloadsMapFiles) {
  Vdm1DataSet f;
  EXPECT_EQ(f.set->MainDb()->Name(), f.mainFile->Path());
  // Reaches west of the main map to -64000, so loading it must widen the extent. The second file
  // lies wholly inside the main map and must not.
  const auto roads = Vdm1MapFile("roads", Rect(-64000, 0, 32000, 32000));
  const auto land = Vdm1MapFile("land", Rect(0, 0, 3200, 3200));
  const uint32_t generation = f.Generation();

  // The last number is the zoom, read back below as 5. The tile is optional: other loads pass
  // null.
  const TileXYZ tile{3, 4, 5};
  EXPECT_EQ(f.set->LoadMapData(FilePolicy::Default, String(roads->Path()), "", &tile), KErrorNone);
  // 0x10000 is the main map and 0x10001 the in-memory one, so the first loaded file gets 0x10002.
  EXPECT_EQ(f.set->LastMapHandle(), 0x10002u) << "the first loaded map";
  ASSERT_EQ(f.owner.changes.size(), 1u);
  EXPECT_TRUE(f.owner.changes[0].MapsChanged);
  EXPECT_TRUE(f.owner.changes[0].ExtentChanged);
  EXPECT_EQ(f.set->MapExtent().minX, -64000);
  EXPECT_EQ(f.Generation(), generation + 1);
  // This reference is kept past the unload further down, to show that a holder is not left with a
  // dead map.
  std::shared_ptr<CMapDataBase> loaded = f.set->MapDb(0x10002, false);
  EXPECT_EQ(loaded->Name(), roads->Path());
  EXPECT_EQ(loaded->Tile().zoom, 5);
  EXPECT_EQ(loaded->Owner().lock(), f.engine->ProviderParams());
  EXPECT_TRUE(f.set->MapIsLoaded(roads->Path()));
  EXPECT_FALSE(f.set->MapIsLoaded(""));

  EXPECT_EQ(f.set->LoadMapData(FilePolicy::Default, String(land->Path()), "", nullptr), KErrorNone);
  EXPECT_EQ(f.set->LastMapHandle(), 0x10003u);
  ASSERT_EQ(f.owner.changes.size(), 2u);
  EXPECT_FALSE(f.owner.changes[1].ExtentChanged) << "inside the extent";
  std::vector<std::string> layers;
  // Layer names come back sorted and without repeats: land from the main file, roads, then land
  // again gives two names.
  for (const String& name : f.set->LayerNames()) layers.push_back(name.CreateUtf8String());
  EXPECT_EQ(layers, (std::vector<std::string>{"land", "roads"})) << "\"land\" of two maps once";

  // Refusals change nothing.
  const uint32_t loadedGeneration = f.Generation();
  struct Case {
    const char* name;
    std::string file;
    uint32_t code;
  } refusals[] = {
      {"the same file again", roads->Path(), KErrorMapAlreadyLoaded},
      {"a missing file", roads->Path() + ".missing", KErrorNotFound},
      {"an online map whose service does not answer",
       "http://127.0.0.1:" + std::to_string(VeldspireTest::ClosedLoopbackPort()) + "/tiles", KErrorInternetIo},
      {"an empty name", "", KErrorInvalidArgument},
  };
  for (const Case& c : refusals) {
    // LoadMapData reports failure by its return value, while the edit and unload calls of the set
    // throw. The count of 4 is main, in-memory, roads and land.
    EXPECT_EQ(f.set->LoadMapData(FilePolicy::Default, String(c.file), "", nullptr), c.code) << c.name;
    EXPECT_EQ(f.set->MapCount(), 4u) << c.name;
    EXPECT_EQ(f.Generation(), loadedGeneration) << c.name;
  }
  EXPECT_EQ(f.owner.changes.size(), 2u);

  uint64_t id = 0;
  EXPECT_EQ(ErrorOf([&] {
              f.set->InsertMapObject(KMain, MapObjectType::Polygon, String("x"), Square(0, 0, 10), String(),
                                     FeatureInfo(), id, false);
            }),
            KErrorReadOnlyMapDataBase)
      << "a VDM1 file is not writable";

  // The first two maps belong to the set for its whole life. Asking to unload them is a wrong
  // argument, which differs from KErrorNotFound for a handle that has no map.
  for (uint32_t handle : {KMain, KMemory, 0u})
    EXPECT_EQ(ErrorOf([&] { f.set->UnloadMapByHandle(handle); }), KErrorInvalidArgument) << handle;
  f.set->UnloadMapByHandle(0x10002);
  EXPECT_EQ(f.set->MapCount(), 3u);
  EXPECT_EQ(f.set->MapDb(0x10002, true), nullptr);
  ASSERT_EQ(f.owner.changes.size(), 3u);
  EXPECT_TRUE(f.owner.changes[2].MapsChanged);
  EXPECT_TRUE(f.owner.changes[2].ExtentChanged);
  // Roads was the one map west of 0, so the extent is computed anew from what remains and shrinks
  // back.
  EXPECT_EQ(f.set->MapExtent().minX, 0);
  EXPECT_EQ(ErrorOf([&] { f.set->UnloadMapByHandle(0x10002); }), KErrorNotFound);
  EXPECT_EQ(f.owner.changes.size(), 3u);
  EXPECT_EQ(loaded->Name(), roads->Path()) << "a holder keeps an unloaded map";

  f.set->UnloadAllMapsExceptFirstTwo();
  EXPECT_EQ(f.set->MapCount(), 2u);
  EXPECT_EQ(f.owner.changes.size(), 4u);
  // A second call finds nothing to remove, and the owner must not be woken for it.
  f.set->UnloadAllMapsExceptFirstTwo();
  EXPECT_EQ(f.owner.changes.size(), 4u) << "nothing to unload: no change";
  EXPECT_EQ(f.set->LoadMapData(FilePolicy::Default, String(roads->Path()), "", nullptr), KErrorNone);
  // 0x10002 and 0x10003 have been unloaded, yet roads comes back as 0x10004. An old handle
  // therefore cannot come to mean a different map.
  EXPECT_EQ(f.set->LastMapHandle(), 0x10004u) << "handles are not used again";
}

TEST(FrameworkMapDataSetTest, RefusesAMapInAnotherProjection) {
  // The file is opened without trouble and yields a map in degrees. The refusal comes after that,
  // when its projection is compared with the set's Mercator.
  FakeFileDataSet f([](const String&) {
    CWritableDataBaseParam param;
    param.projection = std::make_shared<Projection>(String("+proj=longlat +datum=WGS84"));
    return std::make_unique<CMemoryMapDataBase>(param);
  });
  EXPECT_EQ(f.set->LoadMapData(FilePolicy::Default, String(f.mainFile.Path()), "", nullptr),
            KErrorIncompatibleProjections);
  EXPECT_EQ(f.set->MapCount(), 2u);
}

TEST(FrameworkMapDataSetTest, EnablingChangesTheFlagOnce) {
  auto dataSet = MakeMemoryMapDataSet(MercatorProjection());
  RecordingOwner owner;
  dataSet->SetOwner(&owner);
  // Created maps draw their handles from the same sequence as loaded files.
  const uint32_t handle = dataSet->CreateWritableMap(WritableMapType::InMemory, String("notes"));
  EXPECT_EQ(handle, 0x10002u);
  EXPECT_TRUE(owner.changes.empty()) << "a new writable map is not reported";
  EXPECT_TRUE(dataSet->MapIsEnabled(handle));
  uint32_t generation = 0;
  // Read after the map was created, so that enabling alone is measured from here.
  dataSet->MapDataBaseArray(&generation);

  // The result tells whether the flag changed, not whether the map is enabled now. The map was
  // enabled already, so this is false and the owner hears nothing.
  EXPECT_FALSE(dataSet->EnableMap(handle, true));
  EXPECT_TRUE(owner.changes.empty());
  EXPECT_TRUE(dataSet->EnableMap(handle, false));
  EXPECT_FALSE(dataSet->MapIsEnabled(handle));
  ASSERT_EQ(owner.changes.size(), 1u);
  EXPECT_FALSE(owner.changes[0].MapsChanged);
  EXPECT_FALSE(owner.changes[0].ExtentChanged);
  uint32_t after = 0;
  dataSet->MapDataBaseArray(&after);
  // Two calls so far, one of them without effect: the generation moves by 1, not 2.
  EXPECT_EQ(after, generation + 1);
  EXPECT_FALSE(dataSet->EnableMap(handle, false));
  EXPECT_EQ(owner.changes.size(), 1u);
  EXPECT_EQ(ErrorOf([&] { dataSet->EnableMap(0x20000, true); }), KErrorInvalidArgument);
}

TEST(FrameworkMapDataSetTest, WritableSqliteMapsAreFilesTheSqliteToolReads) {
  Vdm1DataSet f;
  VeldspireTest::TempPath path;
  const uint32_t handle = f.set->CreateWritableMap(WritableMapType::Sqlite, String(path.Path()));
  EXPECT_EQ(handle, 0x10002u);
  EXPECT_TRUE(f.set->MapIsWritable(2));
  uint64_t id = 0;
  f.set->InsertMapObject(handle, MapObjectType::Polygon, String("plots"), Square(10, 10, 90), String("Plot 1"),
                         FeatureInfo(), id, false);
  // Setting up the new database does not count as a change; the single insertion does.
  EXPECT_EQ(f.set->MapDb(handle, false)->State(), 1u);
  // The new file takes over the set's projection, so it fits beside the other maps without
  // conversion.
  EXPECT_EQ(f.set->Proj4Param(), f.set->MapDb(handle, false)->Projection()->ParameterString().CreateUtf8String());
  // A type the set cannot create throws and adds nothing, so the count stays at main, in-memory
  // and the one SQLite map.
  EXPECT_EQ(ErrorOf([&] { f.set->CreateWritableMap(static_cast<WritableMapType>(5), String("x")); }),
            KErrorUnimplemented);
  EXPECT_EQ(f.set->MapCount(), 3u);

  // Comes after the checks that do not need the command-line tool.
  VELDSPIRE_REQUIRE_TOOL("sqlite3");
  EXPECT_EQ(VeldspireTest::SqliteTool(path.Path(),
                                      "SELECT count(*) FROM sqlite_master WHERE name IN "
                                      "('veldspire_object', 'veldspire_attrib', 'veldspire_bounds', "
                                      "'veldspire_layer', 'veldspire_global')"),
            "5\n");
  // Read through a second connection while the set still has the map open, so the insertion must
  // have been committed by now.
  EXPECT_EQ(VeldspireTest::SqliteTool(path.Path(), "SELECT count(*) FROM veldspire_object"), "1\n");
}

TEST(FrameworkMapDataSetTest, CopiesFollowTheirSourceWithSync) {
  // Two paths are needed, because loading one file twice gives KErrorMapAlreadyLoaded. The
  // contents do not matter, as the accessor opens whatever it is offered.
  const TempFile first(std::string("first"));
  const TempFile second(std::string("second"));
  for (bool full : {false, true}) {
    SCOPED_TRACE(full ? "full copy" : "plain copy");
    // Declared before the set so that it outlives the maps that write to it.
    std::vector<bool> copies;
    FakeFileDataSet f([&](const String&) { return std::make_unique<RecordingMap>(FakeFileDataSet::Param(), copies); });
    ASSERT_EQ(f.set->LoadMapData(FilePolicy::Default, String(first.Path()), "", nullptr), KErrorNone);
    // Begins as an error, so that KErrorNone below must have been set by Copy.
    Result result = KErrorGeneral;
    std::unique_ptr<FrameworkMapDataSet> copy = f.set->Copy(result, full, false, false);
    ASSERT_TRUE(copy);
    EXPECT_EQ(result, KErrorNone);
    EXPECT_EQ(copy->Engine(), nullptr) << "made without an engine";
    // One entry, for the one loaded file. The main and in-memory maps are not RecordingMaps and
    // leave no trace here. The entry also shows that `full` becomes the search-index flag.
    EXPECT_EQ(copies, std::vector<bool>{full});
    const FrameworkMapDataSet::TState before = copy->GetState();
    EXPECT_EQ(before.generation, f.set->GetState().generation);
    EXPECT_EQ(before.lastHandle, 0x10002u);
    // These pointers are kept to tell, after the sync, whether the copy reused its databases or
    // made new ones.
    const std::shared_ptr<CMapDataBase> ownMain = copy->MapDb(KMain, false);
    const std::shared_ptr<CMapDataBase> ownMemory = copy->MapDb(KMemory, false);
    const std::shared_ptr<CMapDataBase> ownFirst = copy->MapDb(0x10002, false);
    EXPECT_NE(ownMain, f.set->MapDb(KMain, false));

    // The source changes: a map loaded, one disabled, the in-memory map
    // edited.
    ASSERT_EQ(f.set->LoadMapData(FilePolicy::Default, String(second.Path()), "", nullptr), KErrorNone);
    EXPECT_TRUE(f.set->EnableMap(0x10002, false));
    uint64_t id = 0;
    f.set->InsertMapObject(0, MapObjectType::Polygon, String("parks"), Square(0, 0, 10), String(), FeatureInfo(), id,
                           false);
    // Sync works by difference: maps both sides have are kept and brought up to date, and a map
    // new to the copy is copied from the source.
    copy->Sync(*f.set);
    ExpectInStep(*copy, *f.set);
    const FrameworkMapDataSet::TState after = copy->GetState();
    ASSERT_EQ(after.maps->size(), 4u);
    EXPECT_EQ((*after.maps)[0], ownMain) << "the copy keeps its own main map";
    EXPECT_EQ((*after.maps)[1], ownMemory) << "and its own in-memory map";
    EXPECT_EQ((*after.maps)[2], ownFirst) << "and its own copy of a map both have";
    EXPECT_FALSE(ownFirst->Enabled()) << "with the source's enabled flag";
    EXPECT_EQ(ownMemory->State(), f.set->MapDb(0, false)->State()) << "and change counter";
    EXPECT_EQ(LayerObjects(*ownMemory, "parks").size(), 1u) << "the in-memory data are shared";
    EXPECT_EQ((*after.maps)[3]->Handle(), 0x10003u);
    EXPECT_NE((*after.maps)[3], f.set->MapDb(0x10003, false)) << "the new map is a copy";
    // The second entry is for the newly loaded file. A third would mean that Sync copied a map it
    // already had; a different flag would mean that it forgot how the copy was made.
    EXPECT_EQ(copies, (std::vector<bool>{full, full})) << "a full copy stays full";

    // No change: nothing to do.
    copy->Sync(*f.set);
    // Compares the pointer to the array, not its contents: with equal generations Sync does not
    // build a new one.
    EXPECT_EQ(copy->GetState().maps, after.maps);

    f.set->UnloadMapByHandle(0x10003);
    f.set->EnableMap(0x10002, true);
    // Here `id` merely receives the number deleted.
    f.set->DeleteAllMapObjects(0, id);
    copy->Sync(*f.set);
    // The unloaded 0x10003 is dropped from the copy too, leaving main, in-memory and 0x10002.
    EXPECT_EQ(copy->MapCount(), 3u);
    EXPECT_TRUE(ownFirst->Enabled());
  }
}

TEST(FrameworkMapDataSetTest, CopiesWithTheirOwnEngine) {
  auto dataSet = MakeMemoryMapDataSet(MercatorProjection());
  for (bool fonts : {false, true}) {
    Result result;
    // The third argument asks for an engine of the copy's own, and the fourth decides whether
    // typefaces go with it: one resource with it, none without.
    std::unique_ptr<FrameworkMapDataSet> copy = dataSet->Copy(result, false, true, fonts);
    ASSERT_TRUE(copy);
    ASSERT_TRUE(copy->Engine());
    EXPECT_NE(copy->Engine(), dataSet->Engine());
    EXPECT_EQ(copy->Engine()->Engine()->TypefaceResources().size(), fonts ? 1u : 0u);
    EXPECT_EQ(copy->MapCount(), 2u);
  }
  // A database that cannot be copied ends the copy.
  CWritableDataBaseParam param;
  class Uncopyable final : public CMemoryMapDataBase {
   public:
    using CMemoryMapDataBase::CMemoryMapDataBase;
    // Copy catches this error, returns null and hands the code over in `result`; it does not let
    // it escape to the caller.
    std::unique_ptr<CMapDataBase> ThreadSafeCopy(bool) override { throw Result(KErrorUnimplemented); }
  };
  FrameworkMapDataSet set(VeldspireTest::MakeFrameworkEngine(), std::make_unique<Uncopyable>(param));
  Result result;
  EXPECT_EQ(set.Copy(result, false, false, false), nullptr);
  EXPECT_EQ(result, KErrorUnimplemented);
}

TEST(FrameworkMapDataSetTest, ObserversMayCallBackIntoTheSet) {
  auto dataSet = MakeMemoryMapDataSet(MercatorProjection());
  RecordingOwner owner;
  std::vector<uint32_t> seen;
  // Reading the set while being told of its change needs the set's mutex,
  // which the change must have released.
  owner.action = [&] {
    uint32_t generation = 0;
    dataSet->MapDataBaseArray(&generation);
    seen.push_back(generation);
  };
  dataSet->SetOwner(&owner);
  uint64_t id = 0;
  // Four changes follow but three notifications are expected: creating a writable map is not
  // reported, while inserting, disabling and unloading are.
  dataSet->InsertPointMapObject(0, String("pins"), Point(1, 2), String(), FeatureInfo(), id, false);
  const uint32_t handle = dataSet->CreateWritableMap(WritableMapType::InMemory, String());
  dataSet->EnableMap(handle, false);
  dataSet->UnloadMapByHandle(handle);
  ASSERT_EQ(seen.size(), 3u);
  // The last generation read inside a notification is also the final one, so the owner is told
  // after the generation has advanced.
  EXPECT_EQ(seen.back(), dataSet->GetState().generation);

  // Clears the owner. The set itself stays usable, and the insertion after this goes through
  // unannounced.
  dataSet->OnFrameworkDestroyed();
  dataSet->InsertPointMapObject(0, String("pins"), Point(1, 2), String(), FeatureInfo(), id, false);
  EXPECT_EQ(seen.size(), 3u) << "no owner, no notification";
}

TEST(FrameworkMapDataSetTest, AnOwnerGoesOnlyAfterTheNotificationInFlight) {
  auto dataSet = MakeMemoryMapDataSet(MercatorProjection());
  RecordingOwner owner;
  std::atomic<bool> inside{false};
  std::atomic<bool> finished{false};
  // Holds the notification open for 50 ms. `inside` lets the test start clearing the owner in that
  // gap, and `finished` shows whether the clearing waited.
  owner.action = [&] {
    inside = true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    finished = true;
  };
  dataSet->SetOwner(&owner);
  std::thread editor([&] {
    uint64_t id = 0;
    dataSet->InsertPointMapObject(0, String("pins"), Point(1, 2), String(), FeatureInfo(), id, false);
  });
  while (!inside) std::this_thread::yield();
  // Must not return while the owner is still in use on the other thread, because a caller may
  // destroy the owner right afterwards.
  dataSet->OnFrameworkDestroyed();
  EXPECT_TRUE(finished) << "clearing the owner waited for the notification";
  // The owner's vector has no lock, so it is read after the editor thread has ended.
  editor.join();
  EXPECT_EQ(owner.changes.size(), 1u);
}

TEST(FrameworkMapDataSetTest, MapsOpenWithoutTheSetsMutexAndLoadOnce) {
  std::atomic<int> opening{0};
  // Captured by reference and filled in once the fixture exists. The function runs during a load,
  // and the loads start after that assignment.
  std::shared_ptr<FrameworkMapDataSet> set;
  FakeFileDataSet f([&](const String&) {
    // Another user of the set is not stalled by the open...
    EXPECT_EQ(set->MapCount(), 2u);
    // ...and two loads of one name both get this far before either adds
    // its map.
    opening++;
    // A deadline instead of an endless wait: if the second load never gets here, the test fails on
    // the count of 2 and does not hang.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (opening.load() < 2 && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
    return std::make_unique<CMemoryMapDataBase>(FakeFileDataSet::Param());
  });
  set = f.set;
  // Each thread writes its own element, and both are read after the joins, so no lock is needed.
  Result results[2];
  std::thread a([&] { results[0] = set->LoadMapData(FilePolicy::Default, String(f.mainFile.Path()), "", nullptr); });
  std::thread b([&] { results[1] = set->LoadMapData(FilePolicy::Default, String(f.mainFile.Path()), "", nullptr); });
  a.join();
  b.join();
  EXPECT_EQ(opening.load(), 2);
  // Either thread may win the race. The sum together with the next check shows that one load
  // succeeded and the other found the map already there, whichever came first.
  EXPECT_EQ(results[0] + results[1], KErrorMapAlreadyLoaded) << results[0] << " and " << results[1];
  EXPECT_TRUE(results[0] == KErrorNone || results[1] == KErrorNone);
  EXPECT_EQ(set->MapCount(), 3u);
}

TEST(FrameworkMapDataSetTest, EditsFromSeveralThreadsAreEachCountedOnce) {
  // Writers insert into the in-memory map through the set, then delete every
  // second object they inserted, while readers watch the set's generation,
  // which never goes back, and its extent, which stays within what was
  // inserted. Afterwards every edit is there and counted once.
  constexpr int KWriters = 3;
  constexpr int KInsertions = 60;
  // The right edge of the last square of the last writer: 2 * 1000 + 59 * 10 + 5 = 2595.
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
      // Each reader keeps its own last value. A generation may repeat between two reads but must
      // not go back.
      uint32_t last = first;
      while (!done.load()) {
        uint32_t generation = 0;
        if (dataSet->MapDataBaseArray(&generation)->size() != 2 || generation < last) faults++;
        last = generation;
        const RectFP extent = dataSet->MapExtent();
        // A right edge of 0 stands for a set that is still empty. The very first square of writer
        // 0 ends at 5, so real contents are not mistaken for that.
        if (extent.maxX != 0 && (extent.minX < 0 || extent.maxX > KMaxX || extent.minX > extent.maxX)) faults++;
      }
    });
  }
  std::vector<std::thread> writers;
  for (int w = 0; w < KWriters; w++) {
    // `w` is captured by value because the loop goes on changing it while the threads run. Writer
    // 1, insertion 2 gives x from 1020 to 1025; a writer uses less than 600 of its 1000 units, so
    // writers do not overlap.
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
        // Both ends of the range are included, so one id at both ends deletes exactly that object
        // and leaves the other writers' objects alone.
        dataSet->DeleteMapObjectRange(0, ids[i], ids[i], count, String());
        if (count != 1) faults++;
      }
    });
  }
  // Writers are joined before `done` is set, so the readers keep checking until the last edit is
  // in.
  for (std::thread& writer : writers) writer.join();
  done = true;
  for (std::thread& reader : readers) reader.join();
  EXPECT_EQ(faults.load(), 0);
  // 60 insertions and 30 deletions from each of 3 writers make 270 edits, and 3 * 30 = 90 squares
  // remain.
  constexpr int KEdits = KWriters * (KInsertions + KInsertions / 2);
  uint32_t generation = 0;
  dataSet->MapDataBaseArray(&generation);
  EXPECT_EQ(generation, first + KEdits);
  EXPECT_EQ(map->State(), uint32_t(KEdits));
  EXPECT_EQ(LayerObjects(*map, "parks").size(), size_t(KWriters * KInsertions / 2));
  // The last square of the last writer was deleted; the one before it stays.
  const RectFP extent = dataSet->MapExtent();
  EXPECT_EQ(extent.minX, 0);
  // Square 59 has an odd index and was deleted; square 58 ends at 2000 + 580 + 5 = 2585.
  EXPECT_EQ(extent.maxX, KMaxX - 10);
}

// A worker copies the set and keeps its copy in step while the owner loads,
// unloads, enables and edits maps; at the end the copy equals the source.
TEST(FrameworkMapDataSetTest, AWorkerSyncsWhileTheOwnerChangesTheMaps) {
  Vdm1DataSet f;
  std::vector<std::unique_ptr<TempFile>> files;
  // The files differ in extent, growing west and north with i: the third covers x from -6400 to
  // 3200 and y from 0 to 9600. Loading and unloading them therefore keeps moving the set's extent.
  for (int i = 0; i < 3; i++)
    files.push_back(Vdm1MapFile("layer" + std::to_string(i), Rect(-3200 * i, 0, 3200, 3200 * (i + 1))));
  VeldspireTest::TempPath sqlitePath;
  const uint32_t sqlite = f.set->CreateWritableMap(WritableMapType::Sqlite, String(sqlitePath.Path()));

  std::atomic<bool> done{false};
  Result copyResult;
  std::unique_ptr<FrameworkMapDataSet> copy = f.set->Copy(copyResult, false, false, false);
  ASSERT_TRUE(copy);
  std::thread worker([&] {
    int round = 0;
    while (!done.load()) {
      // Until the join, `copy` belongs to this thread alone; the source set is what both threads
      // use at once.
      copy->Sync(*f.set);
      // Read what a drawing thread reads of its copy.
      for (const auto& map : *copy->MapDataBaseArray(nullptr)) {
        map->Extent();
        map->Enabled();
        map->CombinedHandleAndState();
      }
      copy->LayerNames();
      // Round 16 makes a plain copy, round 32 a full one, and so on in turn, so copying from
      // scratch also meets the owner's changes.
      if (++round % 16 == 0) {
        Result result;
        std::unique_ptr<FrameworkMapDataSet> fresh = f.set->Copy(result, round % 32 == 0, false, false);
        if (fresh) fresh->Sync(*f.set);
      }
    }
  });
  for (int i = 0; i < 60; i++) {
    const std::string& name = files[i % 3]->Path();
    if (f.set->MapIsLoaded(name)) {
      // The shared pointer keeps this array alive during the loop. The loop goes on after an
      // unload, so it relies on the set leaving an array it has handed out unchanged.
      const auto maps = f.set->MapDataBaseArray(nullptr);
      for (const auto& map : *maps)
        if (map->Name() == name) f.set->UnloadMapByHandle(map->Handle());
    } else {
      EXPECT_EQ(f.set->LoadMapData(FilePolicy::Default, String(name), "", nullptr), KErrorNone);
    }
    f.set->EnableMap(sqlite, i % 2 == 0);
    f.set->EnableMap(f.set->LastMapHandle(), i % 3 != 0);
    uint64_t id = 0;
    f.set->InsertPointMapObject(0, String("pins"), Point(i * 100, i), String(), FeatureInfo(), id, false);
    if (i % 4 == 0)
      f.set->InsertMapObject(sqlite, String("plots"), Square(i, i, 50), String(), FeatureInfo(), id, false);
    if (i % 5 == 0) {
      uint64_t count = 0;
      // The range stops at id - 1, so an in-memory object with that id stays.
      f.set->DeleteMapObjectRange(0, 0, id - 1, count, String());
    }
  }
  done = true;
  worker.join();
  // The worker may have stopped before the last edits, so one more sync is needed before the two
  // can be compared.
  copy->Sync(*f.set);
  ExpectInStep(*copy, *f.set);
  EXPECT_EQ(LayerObjects(*copy->MapDb(0, false), "pins").size(), LayerObjects(*f.set->MapDb(0, false), "pins").size());
  EXPECT_EQ(copy->LayerNames(), f.set->LayerNames());
}

}  // namespace
