// The map database base: state, layers, extents, compatibility, the
// engine's accessor list and the stack allocator.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <limits>

#include "base/veldspire_file_buffer.h"
#include "base/veldspire_result.h"
#include "base/veldspire_stream.h"
#include "framework/veldspire_engine.h"
#include "geometry/veldspire_projection.h"
#include "mapdata/veldspire_address.h"
#include "mapdata/veldspire_map_data.h"
#include "mapdata/veldspire_map_metadata.h"
#include "routing/veldspire_route_profile.h"
#include "support/veldspire_stream_fixtures.h"

using namespace VeldspireCore;
using namespace VeldspireTest;

namespace {

// A database whose state the tests set directly.
class TestDataBase : public CMapDataBase {
 public:
  TestDataBase() = default;
  explicit TestDataBase(std::unique_ptr<InputStream> stream) : CMapDataBase(std::move(stream)) {}
  // The tests here need no context, so asking for one throws instead of returning an empty
  // pointer.
  std::unique_ptr<CMapDataContext> NewContext() override { throw Result(KErrorUnimplemented); }
  // Both update hooks just count their calls. The base class calls them before it answers a query,
  // and since they change no state, whatever a test has set is still there afterwards.
  void UpdateLayers() override { layerUpdates++; }
  void UpdateExtent() override { extentUpdates++; }

  void SetExtent(const VeldspireCore::Rect& extent) { m_extent = extent; }
  void SetExtentInDegrees(const RectFP& extent) { m_extentInDegrees = extent; }
  void SetPointFormat(int32_t format) { m_pointFormat = format; }
  // Gives the copied fields values that differ from a new database, such as state 5 instead of 0
  // and data format 3 instead of -1, so a field that CopyHelper forgets shows up. The tile is set
  // too, to prove that it stays behind.
  void Fill() {
    m_state = 5;
    m_lastWantedPass = 9;
    m_tile = TileXYZ{3, 4, 5};
    m_routeProfiles.resize(2);
    m_routeProfiles[1].Name = "walk";
    m_formatVersionMajor = 8;
    m_formatVersionMinor = 1;
    m_dataFormatCode = 3;
    m_dataSetName = "data";
    m_copyright = "(c)";
    m_serializedVersionMajor = 2;
    AppendLayer(String("road"));
  }
  void CopyFrom(const CMapDataBase& other) { CopyHelper(other); }

  int layerUpdates = 0;
  int extentUpdates = 0;
};

// Each call builds a separate Projection, so two databases given the same definition share its
// text but not the object.
std::shared_ptr<Projection> MakeProjection(const char* definition) {
  return std::make_shared<Projection>(String(definition));
}

}  // namespace

TEST(MapDataBaseTest, StartsWithTheConstructionValues) {
  TestDataBase db(std::make_unique<ChunkedInputStream>(std::vector<uint8_t>{1, 2, 3}, 2));
  EXPECT_EQ(db.Handle(), 0u);
  EXPECT_EQ(db.State(), 0u);
  EXPECT_EQ(db.Tile().zoom, -1);
  EXPECT_TRUE(db.Enabled());
  EXPECT_EQ(db.PointFormat(), 8);
  EXPECT_EQ(db.DataFormatCode(), -1);
  EXPECT_EQ(db.Extent(), VeldspireCore::Rect());
  EXPECT_EQ(db.Projection(), nullptr);
  EXPECT_NE(db.Stream(), nullptr);
  // A database with a stream does not count as empty, even though no layer has been appended yet.
  EXPECT_FALSE(db.IsEmpty());
  EXPECT_EQ(db.GetWritableDataBaseInterface(), nullptr);
  EXPECT_EQ(db.MetaData(), nullptr);
  EXPECT_EQ(db.OnlineRouterType(), 0);
  // No layer 0 exists here. The base class still answers, with all content bits set, which goes
  // with the next check: without better knowledge a layer may hold routable objects.
  EXPECT_EQ(db.LayerContentTypeFlags(0), 0xFFFFFFFFu);
  EXPECT_TRUE(db.LayerMayContainRoutableObjects(0));
  EXPECT_EQ(db.RouteInfoStream(10), nullptr);
  EXPECT_EQ(db.TableInfo(0).start, 0);
  EXPECT_EQ(db.TableInfo(0).end, 0);

  // The calls are wrapped in lambdas so that the loop can catch each exception separately; the
  // first throw does not keep the second operation from being tested.
  const std::vector<std::function<void()>> unimplemented = {[&] { db.ThreadSafeCopy(true); },
                                                            [&] { db.ReverseGeocode(0, 0, nullptr); }};
  for (size_t i = 0; i < unimplemented.size(); i++) {
    // Stays 0 if the operation returns normally, so a missing exception fails the comparison
    // below.
    uint32_t code = 0;
    try {
      unimplemented[i]();
    } catch (const Result& error) {
      code = error.Code();
    }
    EXPECT_EQ(code, KErrorUnimplemented) << "operation " << i;
  }
}

TEST(MapDataBaseTest, LayersAreFoundByExactNameAfterAnUpdate) {
  TestDataBase db;
  for (const char* name : {"road", "Road", "road/major", "road"}) db.AppendLayer(String(name));
  EXPECT_EQ(db.Layers(), 4u);
  // "road" was appended at 0 and again at 3; the lowest index wins.
  EXPECT_EQ(db.LayerIndex(String("road")), 0);
  EXPECT_EQ(db.LayerIndex(String("Road")), 1);
  // Neither a different case nor a mere prefix of "road/major" counts as a match.
  EXPECT_EQ(db.LayerIndex(String("ROAD")), -1);
  EXPECT_EQ(db.LayerIndex(String("road/")), -1);
  // Four appends, one Layers call and four LayerIndex calls have run by now. Five updates for
  // these nine calls means that some of them do not trigger one. A query added above this line may
  // change the number.
  EXPECT_EQ(db.layerUpdates, 5);
  // Every append is a new shared name, also for a repeated name.
  EXPECT_NE(db.LayerName(0).get(), db.LayerName(3).get());
}

TEST(MapDataBaseTest, MapBorderExtentGrowsByTheLargerDimension) {
  struct Case {
    VeldspireCore::Rect extent;
    VeldspireCore::Rect border;
  };
  const int32_t lo = std::numeric_limits<int32_t>::min();
  const int32_t hi = std::numeric_limits<int32_t>::max();
  // The larger of width and height is added on all four sides. For -10, -20, 10, 60 the width is
  // 20 and the height 80, so minX becomes -90 and maxY 140. In the fourth row the width is
  // 2147483643: minX and maxY would leave the 32-bit range and are held at its ends, while the
  // other two sides still fit.
  const Case cases[] = {
      {{0, 0, 100, 50}, {-100, -100, 200, 150}},
      {{0, 0, 0, 0}, {0, 0, 0, 0}},
      {{-10, -20, 10, 60}, {-90, -100, 90, 140}},
      {{lo + 5, 0, 0, 10}, {lo, -2147483643, 2147483643, hi}},
      // The width 2^32 - 1 taken as a 32-bit integer is -1.
      {{lo, lo, hi, hi}, {lo + 1, lo + 1, hi - 1, hi - 1}},
  };
  for (const Case& c : cases) {
    TestDataBase db;
    db.SetExtent(c.extent);
    const VeldspireCore::Rect border = db.MapBorderExtent();
    EXPECT_EQ(border, c.border) << c.extent.minX << "," << c.extent.minY << "," << c.extent.maxX << "," << c.extent.maxY
                                << " gave " << border.minX << "," << border.minY << "," << border.maxX << ","
                                << border.maxY;
    // The extent must be refreshed before it is used, but how often is left open.
    EXPECT_GE(db.extentUpdates, 1);
  }
}

TEST(MapDataBaseTest, ExtentInDegreesPrefersTheStoredBox) {
  TestDataBase db;
  db.SetProjection(MakeProjection(KWebMercatorDefinition));
  db.SetExtent(VeldspireCore::Rect(0, 0, 3563137, 3563137));
  // This box has nothing to do with the map extent set above, so getting it back shows that it was
  // not computed.
  db.SetExtentInDegrees(RectFP(5, 6, 7, 8));
  EXPECT_EQ(db.ExtentInDegrees(), RectFP(5, 6, 7, 8));
  // Width 5 - 5 is zero, and that alone makes the box empty although its height is 2.
  db.SetExtentInDegrees(RectFP(5, 6, 5, 8));  // empty: computed from the corners
  const RectFP box = db.ExtentInDegrees();
  EXPECT_NEAR(box.minX, 0, 1e-9);
  EXPECT_NEAR(box.minY, 0, 1e-9);
  EXPECT_NEAR(box.maxX, 1.0003, 1e-3);
  EXPECT_NEAR(box.maxY, 1.0, 1e-3);
  // One degree along the equator is about 111.3 km. Spread over 3563137 map units, that makes a
  // unit roughly 0.031 metres.
  EXPECT_NEAR(db.DistanceInMetersBetweenMapPoints(Point(0, 0), Point(3563137, 0)), 111319.5, 100);

  TestDataBase none;
  try {
    none.MapCoordinatesToDegrees(PointFP(0, 0));
    // Reached only if the conversion did not throw. FAIL also leaves the test function at once.
    FAIL() << "converted without a projection";
  } catch (const Result& error) {
    EXPECT_EQ(error.Code(), KErrorNoProjection);
  }
}

// Two missing projections are compatible, but one missing projection is not, whichever side lacks
// it. The last row keeps the projection equal so that the point format alone decides.
TEST(MapDataBaseTest, CompatibilityNeedsEqualFormatsAndProjectionTexts) {
  struct Case {
    const char* name;
    int32_t formatA;
    const char* projectionA;
    int32_t formatB;
    const char* projectionB;
    bool compatible;
  };
  const char* merc = KWebMercatorDefinition;
  const char* eqc = KPlateCarreeDefinition;
  const Case cases[] = {
      {"no projections", 8, nullptr, 8, nullptr, true},     {"same projection", 8, merc, 8, merc, true},
      {"other projection", 8, merc, 8, eqc, false},         {"one projection", 8, merc, 8, nullptr, false},
      {"other one projection", 8, nullptr, 8, merc, false}, {"point formats differ", 8, merc, 2, merc, false},
  };
  for (const Case& c : cases) {
    TestDataBase a;
    TestDataBase b;
    a.SetPointFormat(c.formatA);
    b.SetPointFormat(c.formatB);
    // A null definition leaves the database without a projection. Otherwise a and b get separate
    // objects, so "same projection" passes only if the texts are compared and not the pointers.
    if (c.projectionA) a.SetProjection(MakeProjection(c.projectionA));
    if (c.projectionB) b.SetProjection(MakeProjection(c.projectionB));
    EXPECT_EQ(a.IsCompatible(b), c.compatible) << c.name;
  }
}

TEST(MapDataBaseTest, CopyHelperCopiesTheCommonState) {
  TestDataBase source(std::make_unique<ChunkedInputStream>(std::vector<uint8_t>{1}, 1));
  source.Fill();
  source.SetHandle(0x10000);
  source.SetProjection(MakeProjection(KWebMercatorDefinition));
  source.SetExtent(VeldspireCore::Rect(1, 2, 3, 4));
  // New databases are enabled, so the copied value has to be false to be noticed.
  source.SetEnabled(false);
  // The handle fills the upper 32 bits and the state the lower: 0x10000 and 5 give 0x00010000
  // followed by 0x00000005.
  EXPECT_EQ(source.CombinedHandleAndState(), 0x0001000000000005u);

  TestDataBase copy;
  copy.CopyFrom(source);
  EXPECT_EQ(copy.CombinedHandleAndState(), 0x0001000000000005u);
  EXPECT_EQ(copy.LastWantedPass(), 9u);
  EXPECT_FALSE(copy.Enabled());
  // The pointers are compared: the copy shares the projection object with its source.
  EXPECT_EQ(copy.Projection(), source.Projection());
  ASSERT_EQ(copy.RouteProfiles().size(), 2u);
  EXPECT_EQ(copy.RouteProfiles()[1].Name, "walk");
  EXPECT_EQ(copy.Extent(), VeldspireCore::Rect(1, 2, 3, 4));
  EXPECT_EQ(copy.LayerName(0), source.LayerName(0));
  EXPECT_EQ(copy.FormatVersionMajor(), 8);
  EXPECT_EQ(copy.FormatVersionMinor(), 1);
  EXPECT_EQ(copy.DataFormatCode(), 3);
  EXPECT_EQ(copy.DataSetName(), String("data"));
  EXPECT_EQ(copy.Copyright(), String("(c)"));
  // Not copied: the tile and the stream.
  EXPECT_EQ(copy.Tile().zoom, -1);
  EXPECT_EQ(copy.Stream(), nullptr);
}

namespace {

// An accessor that records its calls and throws a chosen code, or succeeds.
class FakeAccessor : public CMapDataAccessor {
 public:
  FakeAccessor(uint32_t code, std::vector<int>& log, int id) : m_code(code), m_log(log), m_id(id) {}
  using CMapDataAccessor::NewDataBase;
  // The id is logged before the throw, so refused attempts are recorded as well. The stream is
  // taken by value and is gone after a throw, so it cannot be handed on to the next accessor.
  std::unique_ptr<CMapDataBase> NewDataBase(std::unique_ptr<InputStream> stream) override {
    m_log.push_back(m_id);
    if (m_code) throw Result(m_code);
    return std::make_unique<TestDataBase>(std::move(stream));
  }

 private:
  uint32_t m_code;
  // Refers to the vector of the running test case. All accessors of the case append to it, which
  // makes its content the order of the calls.
  std::vector<int>& m_log;
  int m_id;
};

}  // namespace

TEST(MapDataBaseTest, EngineTriesItsAccessorsInOrder) {
  // The engine is given a path, so a real file is needed. Its bytes do not matter because the fake
  // accessors never read them.
  TempFile file(std::string("some bytes"));
  struct Case {
    const char* name;
    std::vector<uint32_t> codes;  // one accessor per code; 0 succeeds
    uint32_t expected;            // 0: opened
    std::vector<int> tried;
  };
  const Case cases[] = {
      {"none registered", {}, KErrorUnknownDataFormat, {}},
      {"7 and 11 are passed over", {KErrorUnimplemented, KErrorUnknownDataFormat, 0}, 0, {0, 1, 2}},
      {"all passed over", {KErrorUnknownDataFormat, KErrorUnimplemented}, KErrorUnknownDataFormat, {0, 1}},
      {"other errors end the search", {KErrorCorrupt, 0}, KErrorCorrupt, {0}},
      {"not found becomes map not found", {KErrorNotFound, 0}, KErrorMapNotFound, {0}},
      {"first success wins", {0, 0}, 0, {0}},
  };
  for (const Case& c : cases) {
    // A new engine for each case, so that accessors do not pile up from one case to the next.
    CEngine engine;
    std::vector<int> log;
    for (size_t i = 0; i < c.codes.size(); i++)
      engine.LoadMapDataAccessor(std::make_unique<FakeAccessor>(c.codes[i], log, int(i)));
    uint32_t code = 0;
    try {
      auto db = engine.NewDataBase(FilePolicy::Default, String(file.Path()), "");
      // The fake accessor passes on just a stream, so the name has to be set from the path outside
      // of it.
      EXPECT_EQ(db->Name(), file.Path()) << c.name;
    } catch (const Result& error) {
      code = error.Code();
    }
    EXPECT_EQ(code, c.expected) << c.name;
    // Comparing the whole log also proves that accessors after the deciding one were not asked.
    EXPECT_EQ(log, c.tried) << c.name;
  }
}

TEST(StackAllocatorTest, TakesChunksInOrderAndAlignsEveryAllocation) {
  StackAllocatorBase<256> allocator;
  // The first chunk is not allocated until something is requested.
  EXPECT_EQ(allocator.Chunks(), 0u);
  auto* a = static_cast<uint8_t*>(allocator.Allocate(10));
  auto* b = static_cast<uint8_t*>(allocator.Allocate(1));
  EXPECT_EQ(allocator.Chunks(), 1u);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(a) % alignof(std::max_align_t), 0u);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(b) % alignof(std::max_align_t), 0u);
  // The first request ends at an unaligned size of 10 bytes, so the second has to skip padding to
  // be aligned.
  EXPECT_GT(b, a);
  std::memset(a, 1, 10);
  // Too big for the rest of the chunk: a new chunk.
  auto* big = static_cast<uint8_t*>(allocator.Allocate(1000));
  EXPECT_EQ(allocator.Chunks(), 2u);
  std::memset(big, 2, 1000);
  // The big chunk is used up; the next small allocation needs a third.
  allocator.Allocate(8);
  // The first chunk has handed out just 11 bytes plus padding, yet the count rises: earlier chunks
  // are not searched again for space.
  EXPECT_EQ(allocator.Chunks(), 3u);
  // Filling the big block must not have touched the first allocation.
  EXPECT_EQ(a[9], 1);
}
