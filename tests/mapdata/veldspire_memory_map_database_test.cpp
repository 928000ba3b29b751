// The in-memory map database: ids, insertion, duplicates, deletion, loading
// by layer and through the database interface, cached extent and layers,
// and handles on other threads.
#include "mapdata/veldspire_memory_map_database.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "base/veldspire_stream.h"
#include "geometry/veldspire_clip.h"
#include "geometry/veldspire_pen.h"
#include "mapdata/veldspire_basic_map_object.h"
#include "mapdata/veldspire_condition.h"
#include "mapdata/veldspire_layer_request.h"
#include "support/veldspire_geometry_fixtures.h"
#include "support/veldspire_map_object_fixtures.h"

using namespace VeldspireCore;
using namespace VeldspireTest;

namespace {

// Each test builds its own database, inserts small shapes through Insert, and reads them back with
// LoadObjectById, LoadLayerObjects or LoadObjects to compare ids, boxes and text. Layer loads give
// objects in ascending id order, so the Ids and AllIds lists check order as well as content.
// Table-driven tests make a fresh database per case and print the case name on failure, so one
// failing case does not disturb the next. The last two tests work through ThreadSafeCopy handles,
// which share the stored objects with the database they came from.
constexpr uint64_t KFirstId = 0x100000000;
// As the end of a range this reaches every possible id. As a stored id it leaves no room for the
// largest id + 1, which would wrap to 0.
constexpr uint64_t KLastId = std::numeric_limits<uint64_t>::max();

// A single point in an open contour.
Outline PointPath(int32_t x, int32_t y) { return MakeOutline({MakeContour({OutlinePoint(x, y)}, false)}); }
// The last argument is a side length, not a corner: Square(10, 10, 10) has the box (10, 10, 20,
// 20).
Outline Square(int32_t x, int32_t y, int32_t size) { return MakeOutline({MakeRectangle(x, y, x + size, y + size)}); }

// Inserts and returns the id the database gave or kept.
uint64_t Insert(CMemoryMapDataBase& db, const MPath& path, const char* layer = "pin", const char* attributes = "",
                uint64_t id = 0, bool replace = false, MapObjectType type = MapObjectType::Polygon,
                FeatureInfo info = FeatureInfo()) {
  // The database writes the chosen id back through its id parameter, and 0 asks for a new one.
  // Here that is the helper's own copy, so the result reaches the caller only as the return value.
  db.InsertMapObject(type, String(layer), path, Attributes(attributes), info, id, replace);
  return id;
}

// With the default rectangle the request is not limited to a region, which is how AllIds lists a
// whole layer.
LayerDataParam Request(const char* layer, const Rect& rect = Rect(),
                       std::shared_ptr<MapDataCondition> condition = nullptr) {
  LayerDataParam request;
  request.layer = String(layer);
  request.clipRegion = ClipRegion(rect);
  request.condition = std::move(condition);
  return request;
}

// Keeps the order of the load, so comparing the result with a list also checks the order of the
// objects.
std::vector<uint64_t> Ids(const std::vector<std::unique_ptr<MapObject>>& objects) {
  std::vector<uint64_t> ids;
  for (const auto& object : objects) ids.push_back(object->Id());
  return ids;
}

std::vector<uint64_t> AllIds(CMemoryMapDataBase& db, const char* layer = "pin") {
  return Ids(db.LoadLayerObjects(Request(layer)));
}

}  // namespace

TEST(MemoryMapDataBaseTest, NewIdsComeFromTheCounterThenAboveTheLargestThenFromTheFirstGap) {
  CMemoryMapDataBase db;
  EXPECT_EQ(Insert(db, PointPath(0, 0)), KFirstId);
  EXPECT_EQ(Insert(db, PointPath(1, 0)), KFirstId + 1);

  // The counter's next candidate is taken by a caller's id: the largest id
  // + 1 is used, and the counter still moves on by one.
  CMemoryMapDataBase chosen;
  // An id from the caller does not move the counter, which therefore still offers KFirstId to the
  // next insertion.
  EXPECT_EQ(Insert(chosen, PointPath(0, 0), "pin", "", KFirstId), KFirstId);
  EXPECT_EQ(Insert(chosen, PointPath(1, 0)), KFirstId + 1);
  // The counter now offers KFirstId + 1, which the previous insertion took as largest + 1, so the
  // same fallback runs again and gives KFirstId + 2.
  EXPECT_EQ(Insert(chosen, PointPath(2, 0)), KFirstId + 2);

  // The candidate is taken and so is the largest possible id: the smallest
  // free id from 1 upward.
  CMemoryMapDataBase full;
  for (const uint64_t id : {KFirstId, KLastId, uint64_t(1), uint64_t(2)}) Insert(full, PointPath(0, 0), "pin", "", id);
  // The counter offers KFirstId, which is taken, and KLastId + 1 does not exist. Counting up from
  // 1, ids 1 and 2 are taken, so 3 is the first gap.
  EXPECT_EQ(Insert(full, PointPath(0, 0)), 3u);
  EXPECT_EQ(full.MapObjectCount(), 5u);
}

TEST(MemoryMapDataBaseTest, AnIdInUseKeepsTheStoredObjectUnlessReplaced) {
  CMemoryMapDataBase db;
  Insert(db, Square(0, 0, 100), "pin", "first", 7);
  // Without replace, an insertion under a used id is dropped without an error: label, count and
  // extent stay those of the first object.
  Insert(db, Square(10, 10, 10), "pin", "second", 7, false);
  ASSERT_EQ(db.MapObjectCount(), 1u);
  EXPECT_EQ(db.LoadObjectById(7)->Label().CreateUtf8String(), "first");
  EXPECT_EQ(db.Extent(), Rect(0, 0, 100, 100));

  // The replaced object touched the extent, so it is recomputed.
  Insert(db, Square(10, 10, 10), "pin", "second", 7, true);
  ASSERT_EQ(db.MapObjectCount(), 1u);
  EXPECT_EQ(db.LoadObjectById(7)->Label().CreateUtf8String(), "second");
  // Only the small square is left, so an extent still reaching 100 would mean the old box had been
  // kept.
  EXPECT_EQ(db.Extent(), Rect(10, 10, 20, 20));
}

TEST(MemoryMapDataBaseTest, InsertionKeepsGeometryTypeAttributesAndSharedLayerNames) {
  auto projection = MercatorProjection();
  CWritableDataBaseParam param;
  param.projection = projection;
  param.dataSetName = String("user data");
  param.copyright = String("me");
  CMemoryMapDataBase db(param);
  EXPECT_EQ(db.DataSetName(), String("user data"));
  EXPECT_EQ(db.Copyright(), String("me"));

  // The curve has a quadratic point and ends with (10, 0) twice, so any simplification or
  // flattening on insertion would show in the comparison below.
  Outline curved = MakeOutline({MakeContour({OutlinePoint(0, 0), OutlinePoint(5, 9, PointType::Quadratic),
                                             OutlinePoint(10, 0), OutlinePoint(10, 0)},
                                            false),
                                MakeContour({OutlinePoint(20, 20), OutlinePoint(30, 20), OutlinePoint(30, 30)}, true)});
  const FeatureInfo info(123u);
  const uint64_t a = Insert(db, curved, "draw", "Lane|ref=B2", 0, false, MapObjectType::Line, info);
  const uint64_t b = Insert(db, PointPath(3, 4), "draw", "", 0, false, MapObjectType::Point);

  const std::unique_ptr<MapObject> first = db.LoadObjectById(a);
  EXPECT_EQ(first->Type(), MapObjectType::Line);
  EXPECT_EQ(first->FeatureInfo(), info);
  EXPECT_EQ(first->StringAttributes(), Attributes("Lane|ref=B2"));
  EXPECT_EQ(first->Projection(), projection);
  // An object loaded by its id comes from no layer request, so it carries no style or request
  // index.
  EXPECT_EQ(first->UserData(), -1);
  EXPECT_TRUE(*first == curved);  // repeated points and curve types kept
  EXPECT_TRUE(first->HasCurves());

  const std::unique_ptr<MapObject> second = db.LoadObjectById(b);
  // Compares pointers, not text: objects of one layer share a single name string, and the layer
  // list hands out the same one.
  EXPECT_EQ(first->LayerName().get(), second->LayerName().get());
  ASSERT_EQ(db.Layers(), 1u);
  EXPECT_EQ(db.LayerName(0).get(), first->LayerName().get());
}

TEST(MemoryMapDataBaseTest, RefusesInvalidInsertionsWithoutChange) {
  struct Case {
    const char* name;
    MapObjectType type;
    Outline path;
    uint32_t error;
  };
  // A type that cannot be stored gives the unimplemented error, while a storable type with an
  // unusable path gives the invalid argument error. Only one thing is wrong in each case, so the
  // table does not settle which check comes first.
  const Case cases[] = {
      {"array type", MapObjectType::Array, Square(0, 0, 10), KErrorUnimplemented},
      {"unknown type", static_cast<MapObjectType>(9), Square(0, 0, 10), KErrorUnimplemented},
      {"no contours", MapObjectType::Polygon, Outline(), KErrorInvalidArgument},
      {"empty contour", MapObjectType::Line, MakeOutline({Contour()}), KErrorInvalidArgument},
  };
  for (const Case& c : cases) {
    CMemoryMapDataBase db;
    uint64_t id = 0;
    try {
      db.InsertMapObject(c.type, String("pin"), c.path, String(), FeatureInfo(), id, false);
      // Records the failure without leaving the loop, so the remaining cases still run.
      ADD_FAILURE() << c.name << ": no error";
    } catch (const Result& result) {
      EXPECT_EQ(result.Code(), c.error) << c.name;
    }
    // A refused insertion must not hand out an id, and below it must not leave its layer name
    // behind in the layer list either.
    EXPECT_EQ(id, 0u) << c.name;
    EXPECT_TRUE(db.IsEmpty()) << c.name;
    EXPECT_EQ(db.Layers(), 0u) << c.name;
  }
}

TEST(MemoryMapDataBaseTest, APointIsIndexedUnderAUnitSquare) {
  CMemoryMapDataBase db;
  Insert(db, PointPath(50, 60), "pin", "", 0, false, MapObjectType::Point);
  // A point's own box has no area, so the index stores it one unit wide and high, to the right of
  // and below the point's coordinates.
  EXPECT_EQ(db.Extent(), Rect(50, 60, 51, 61));
  // A rectangle that only touches the unit square still finds the point
  // (the extent must overlap the rectangle, so it is widened first).
  Insert(db, PointPath(100, 100), "other", "", 0, false, MapObjectType::Point);
  // The rectangle begins at (51, 61), exactly the far corner of the unit square (50, 60, 51, 61),
  // and a shared corner counts as a hit. One unit further, at (52, 62), there is no contact and
  // the result is empty.
  EXPECT_EQ(Ids(db.LoadLayerObjects(Request("pin", Rect(51, 61, 80, 80)))).size(), 1u);
  EXPECT_TRUE(db.LoadLayerObjects(Request("pin", Rect(52, 62, 80, 80))).empty());

  // At the edge of the coordinate range the square lies inside it.
  CMemoryMapDataBase edge;
  constexpr int32_t KMax = std::numeric_limits<int32_t>::max();
  Insert(edge, PointPath(KMax, KMax), "pin", "", 0, false, MapObjectType::Point);
  // KMax + 1 would overflow, so at the limit the unit square is laid on the lower side of the
  // point instead.
  EXPECT_EQ(edge.Extent(), Rect(KMax - 1, KMax - 1, KMax, KMax));
  EXPECT_EQ(AllIds(edge).size(), 1u);
}

TEST(MemoryMapDataBaseTest, InsertingADuplicateReplacesIt) {
  struct Case {
    const char* name;
    int32_t shift;
    const char* layer;
    const char* label;
    uint32_t info;
    // 1 means the new object replaced the stored one as a duplicate, 2 means both were kept.
    size_t objectsAfter;
  };
  // Positions may differ by up to 64 units: a shift of 64 still replaces, 65 does not. Layer,
  // label and feature info must match, but an extra attribute after the same label does not make
  // the object a different one.
  const Case cases[] = {
      {"shifted by 50", 50, "pin", "Inn", 7, 1},           {"shifted by 64", 64, "pin", "Inn", 7, 1},
      {"shifted by 65", 65, "pin", "Inn", 7, 2},           {"other label", 0, "pin", "Pub", 7, 2},
      {"other layer", 0, "pin/old", "Inn", 7, 2},          {"other feature info", 0, "pin", "Inn", 8, 2},
      {"label and attributes", 0, "pin", "Inn|a=1", 7, 1},
  };
  for (const Case& c : cases) {
    CMemoryMapDataBase db;
    const uint64_t stored =
        Insert(db, Square(1000, 1000, 500), "pin", "Inn", 0, false, MapObjectType::Polygon, FeatureInfo(7u));
    db.InsertMapObjectIfNotDuplicate(MapObjectType::Polygon, String(c.layer), Square(1000 + c.shift, 1000, 500),
                                     Attributes(c.label), FeatureInfo(c.info));
    EXPECT_EQ(db.MapObjectCount(), c.objectsAfter) << c.name;
    const std::vector<uint64_t> ids = AllIds(db, c.layer);
    // Stops before back() is called on an empty vector.
    ASSERT_FALSE(ids.empty()) << c.name;
    // The new object is stored in both outcomes and takes the next id. When a duplicate is
    // replaced, it is the old object that goes, and its id is not passed on.
    EXPECT_EQ(ids.back(), stored + 1) << c.name;
    // Removing a duplicate never shrinks the extent.
    EXPECT_EQ(db.Extent(), Rect(1000, 1000, 1500 + std::max(c.shift, 0), 1500)) << c.name;
  }
}

TEST(MemoryMapDataBaseTest, LoadsTheObjectsOfOneLayerInIdOrder) {
  CMemoryMapDataBase db;
  // Ids in the reverse order of position, in two layers.
  for (int i = 0; i < 20; i++) Insert(db, Square(1000 - 50 * i, 0, 40), i % 2 ? "b" : "a", "", 100 - i);
  std::vector<uint64_t> expected;
  // Layer "a" holds the even i, and the id is 100 - i, so counting i down from 18 to 0 lists the
  // ids upward: 82, 84, up to 100.
  for (int i = 18; i >= 0; i -= 2) expected.push_back(100 - i);

  EXPECT_EQ(AllIds(db, "a"), expected);
  // Object 100 spans x 1000 to 1040 and object 98 spans 900 to 940, both inside the rectangle.
  // Object 96 ends at 840, and object 99 at 950 belongs to layer "b".
  EXPECT_EQ(Ids(db.LoadLayerObjects(Request("a", Rect(900, 0, 1100, 50)))), (std::vector<uint64_t>{98, 100}));
  EXPECT_TRUE(AllIds(db, "c").empty());
  EXPECT_TRUE(AllIds(db, "").empty());
  // The rectangle lies wholly outside the extent of the stored objects.
  EXPECT_TRUE(db.LoadLayerObjects(Request("a", Rect(5000, 5000, 6000, 6000))).empty());
}

TEST(MemoryMapDataBaseTest, ClippingRequestsCutTheObjectsToTheRegion) {
  // A square crossing the region's right edge, one inside it and one whose
  // box meets the region while its outline does not (an L round a corner).
  CMemoryMapDataBase db;
  Insert(db, Square(500, 0, 300), "pin", "", 1);
  Insert(db, Square(300, 100, 100), "pin", "", 2);
  Insert(db,
         MakeOutline({MakeContour({OutlinePoint(620, 500), OutlinePoint(700, 500), OutlinePoint(700, 640),
                                   OutlinePoint(580, 640), OutlinePoint(580, 600), OutlinePoint(620, 600)},
                                  true)}),
         "pin", "", 3);
  // The region meets the box of object 3 only in x 580 to 600 and y 500 to 520. That is the notch
  // of the L, whose upper arm starts at x 620, so clipping leaves nothing of it. Without clipping
  // the box alone decides and the object is returned whole.
  const Rect region(200, 0, 600, 520);
  struct Case {
    const char* name;
    uint32_t operation;
    std::vector<uint64_t> ids;
    Rect first;  // the box of object 1
  } cases[] = {
      {"whole objects", 0, {1, 2, 3}, Rect(500, 0, 800, 300)},
      {"clipped", 1, {1, 2}, Rect(500, 0, 600, 300)},
      {"clipped, keeping cut lines", 2, {1, 2}, Rect(500, 0, 600, 300)},
  };
  for (const Case& c : cases) {
    LayerDataParam request = Request("pin", region);
    request.clipOperation = TMapDataClipOperation(c.operation);
    const auto objects = db.LoadLayerObjects(request);
    EXPECT_EQ(Ids(objects), c.ids) << c.name;
    ASSERT_FALSE(objects.empty()) << c.name;
    // Object 1 has the lowest id and so comes first. Its right edge is cut from 800 to the
    // region's 600.
    EXPECT_EQ(objects[0]->CBox(), c.first) << c.name;
    for (const auto& object : objects) {
      if (object->Id() == 2) {
        // Object 2 lies inside the region and must come back uncut whatever the operation.
        EXPECT_EQ(object->CBox(), Rect(300, 100, 400, 200)) << c.name;
      }
    }
  }
}

TEST(MemoryMapDataBaseTest, ConditionsFilterAndSetTheStyleIndex) {
  CMemoryMapDataBase db;
  Insert(db, Square(0, 0, 10), "pin", "", 1, false, MapObjectType::Polygon);
  Insert(db, PointPath(5, 5), "pin", "", 2, false, MapObjectType::Point);

  struct Case {
    const char* name;
    std::shared_ptr<MapDataCondition> condition;
    std::vector<uint64_t> ids;
    int32_t styleIndex;
  };
  // A null condition and a condition without tests both let every object through with style index
  // 0. With tests, an object that matches none is left out, and one that matches gets the number
  // given with its test, here 4.
  const Case cases[] = {
      {"no condition", nullptr, {1, 2}, 0},
      {"no tests", std::make_shared<MapDataCondition>(), {1, 2}, 0},
      {"matches none",
       std::make_shared<MapDataCondition>(std::vector<MapObjectTest>{MapObjectTest(Text(u"@id == 9"), 4, 0)}),
       {},
       0},
      {"matches points",
       std::make_shared<MapDataCondition>(std::vector<MapObjectTest>{MapObjectTest(Text(u"@id == 2"), 4, 0)}),
       {2},
       4},
  };
  for (const Case& c : cases) {
    const auto objects = db.LoadLayerObjects(Request("pin", Rect(), c.condition));
    EXPECT_EQ(Ids(objects), c.ids) << c.name;
    for (const auto& object : objects) {
      EXPECT_EQ(UserDataStyleIndex(object->UserData()), c.styleIndex) << c.name;
      // LoadLayerObjects handles one request on its own, so no request index is set. LoadObjects,
      // which takes a list, fills it in.
      EXPECT_EQ(UserDataLayerRequestIndex(object->UserData()), -1) << c.name;
    }
  }
}

TEST(MemoryMapDataBaseTest, LoadObjectByIdGivesACopyOrNotFound) {
  CMemoryMapDataBase db;
  const uint64_t id = Insert(db, Square(0, 0, 10), "pin", "Home");
  std::unique_ptr<MapObject> copy = db.LoadObjectById(id);
  // Edits the loaded object only. The next load must still show the stored label, which it would
  // not if the two shared their attributes.
  copy->WritableStringAttributes()->Set(String("changed"));
  EXPECT_EQ(db.LoadObjectById(id)->Label().CreateUtf8String(), "Home");
  try {
    db.LoadObjectById(id + 1);
    ADD_FAILURE() << "no error";
  } catch (const Result& result) {
    EXPECT_EQ(result.Code(), KErrorNotFound);
  }
}

TEST(MemoryMapDataBaseTest, DeletesRangesWithConditions) {
  // Ids 1 to 6 lie side by side, id 3 for example at x 300 to 350, so the extent shows which of
  // them are left.
  const auto fill = [](CMemoryMapDataBase& db) {
    for (uint64_t id = 1; id <= 6; id++)
      Insert(db, Square(int32_t(id) * 100, 0, 50), "pin", id % 2 ? "odd" : "even", id);
  };
  struct Case {
    const char* name;
    uint64_t first;
    uint64_t last;
    const char16_t* condition;
    std::vector<uint64_t> left;
  };
  // Both ends of a range are included, and a range whose first id is above its last deletes
  // nothing. A condition narrows the range further: ids 1 to 3 with @id != 2 removes 1 and 3 and
  // leaves 2, 4, 5 and 6.
  const Case cases[] = {
      {"everything", 0, KLastId, u"", {}},
      {"middle", 2, 4, u"", {1, 5, 6}},
      {"reversed range", 4, 2, u"", {1, 2, 3, 4, 5, 6}},
      {"to the end", 5, KLastId, u"", {1, 2, 3, 4}},
      {"with a condition", 0, KLastId, u"@id >= 3 and @id != 5", {1, 2, 5}},
      {"condition in range", 1, 3, u"@id != 2", {2, 4, 5, 6}},
  };
  for (const Case& c : cases) {
    CMemoryMapDataBase db;
    fill(db);
    // A start value no case can produce, so the check below fails if the call does not set the
    // count, even when nothing was deleted.
    uint64_t count = 99;
    db.DeleteMapObjectRange(c.first, c.last, count, Text(c.condition));
    EXPECT_EQ(AllIds(db), c.left) << c.name;
    EXPECT_EQ(count, 6 - c.left.size()) << c.name;
  }

  // A condition that does not compile deletes nothing.
  CMemoryMapDataBase db;
  fill(db);
  uint64_t count = 99;
  // The condition is compiled before the first object is deleted, so a syntax error leaves the
  // database as it was.
  EXPECT_THROW(db.DeleteMapObjectRange(0, KLastId, count, Text(u"@id ==")), Result);
  EXPECT_EQ(db.MapObjectCount(), 6u);

  // A condition that fails on the third object: the first two stay
  // deleted and the extent follows them.
  try {
    // Objects are tested and deleted one by one in id order. For ids 1 and 2 the divisor is -2 and
    // -1, so the quotient is negative and they go. For id 3 it is 0 and the evaluation throws.
    db.DeleteMapObjectRange(0, KLastId, count, Text(u"1 / (@id - 3) < 0"));
    ADD_FAILURE() << "no error";
  } catch (const Result& result) {
    EXPECT_EQ(result.Code(), KErrorDivideByZero);
  }
  EXPECT_EQ(AllIds(db), (std::vector<uint64_t>{3, 4, 5, 6}));
  // Objects 3 to 6 remain, from x 300 to 650. The extent must be brought up to date even though
  // the call ended with an error.
  EXPECT_EQ(db.Extent(), Rect(300, 0, 650, 50));
}

TEST(MemoryMapDataBaseTest, ExtentFollowsDeletionsThatTouchIt) {
  CMemoryMapDataBase db;
  const uint64_t inner = Insert(db, Square(10, 10, 10));
  const uint64_t outer = Insert(db, Square(0, 0, 100));
  const uint64_t far = Insert(db, Square(500, 500, 10), "other");
  EXPECT_EQ(db.Extent(), Rect(0, 0, 510, 510));

  uint64_t count = 0;
  db.DeleteMapObjectRange(far, far, count, Text());
  // The deleted square supplied the edges at 510, so the extent is recomputed from the two that
  // remain.
  EXPECT_EQ(db.Extent(), Rect(0, 0, 100, 100));
  // An object inside the extent touches none of its edges: no change.
  db.DeleteMapObjectRange(inner, inner, count, Text());
  EXPECT_EQ(db.Extent(), Rect(0, 0, 100, 100));
  db.DeleteMapObjectRange(outer, outer, count, Text());
  EXPECT_EQ(db.Extent(), Rect(0, 0, 0, 0));
  EXPECT_TRUE(db.IsEmpty());
  // Layers stay known after their objects are gone.
  EXPECT_EQ(db.Layers(), 2u);
  // Index 1 shows that layers are numbered in the order they first appear: "other" sorts before
  // "pin" but was inserted after it.
  EXPECT_EQ(db.LayerIndex(String("other")), 1);
}

TEST(MemoryMapDataBaseTest, DeletesLayersAndClears) {
  CMemoryMapDataBase db;
  EXPECT_EQ(db.Clear(), 0u);
  EXPECT_EQ(db.Extent(), Rect());

  // Every third square, starting with the first, goes to layer "b": 10 there and 20 in "a".
  for (int i = 0; i < 30; i++) Insert(db, Square(i * 10, 0, 5), i % 3 ? "a" : "b");
  EXPECT_EQ(db.DeleteAllObjectsInLayer(String("b")), 10u);
  // A layer the database does not know is no error and just gives a count of 0.
  EXPECT_EQ(db.DeleteAllObjectsInLayer(String("c")), 0u);
  EXPECT_EQ(db.MapObjectCount(), 20u);
  // The square at x 0 was in "b". What is left runs from i = 1 at x 10 to i = 29, which ends at
  // 290 + 5.
  EXPECT_EQ(db.Extent(), Rect(10, 0, 295, 5));

  uint64_t count = 0;
  db.DeleteMapObjectRange(0, KLastId, count, Text());
  EXPECT_EQ(count, 20u);
  EXPECT_TRUE(db.IsEmpty());
  EXPECT_EQ(db.Extent(), Rect());
  // Deleting the last object of a layer does not remove its name from the layer list.
  EXPECT_EQ(db.Layers(), 2u);
  // The counter goes on from where it was.
  EXPECT_EQ(Insert(db, Square(0, 0, 5)), KFirstId + 30);
}

TEST(MemoryMapDataBaseTest, DeletesArraysOfIdsInRuns) {
  // Records the range deletions that the array deletion makes.
  class RecordingDataBase : public CMemoryMapDataBase {
   public:
    // Works because the array deletion goes through this virtual method for each run. The call is
    // then passed on to the base class so that objects are really deleted and counted.
    void DeleteMapObjectRange(uint64_t first, uint64_t last, uint64_t& count, const MString& condition) override {
      ranges.emplace_back(first, last);
      CMemoryMapDataBase::DeleteMapObjectRange(first, last, count, condition);
    }
    std::vector<std::pair<uint64_t, uint64_t>> ranges;
  };
  struct Case {
    const char* name;
    std::vector<uint64_t> ids;
    std::vector<std::pair<uint64_t, uint64_t>> ranges;
    // The number of objects deleted, not of ids passed in: {2, 3, 20} gives 2 because there is no
    // object 20.
    uint64_t count;
  };
  // A run grows only while the next id is the previous one + 1, and the array is not sorted first,
  // so {7, 5, 6} becomes 7 alone and then 5 to 6. After the largest id, + 1 would wrap to 0, so
  // the run must end there. Joined with 0 and 1, it would make a range whose first id is above its
  // last, which deletes nothing.
  const Case cases[] = {
      {"runs", {5, 6, 7, 9}, {{5, 7}, {9, 9}}, 4},
      {"unsorted", {7, 5, 6}, {{7, 7}, {5, 6}}, 3},
      {"missing ids", {2, 3, 20}, {{2, 3}, {20, 20}}, 2},
      {"none", {}, {}, 0},
      {"the largest id ends a run", {KLastId, 0, 1}, {{KLastId, KLastId}, {0, 1}}, 2},
  };
  for (const Case& c : cases) {
    RecordingDataBase db;
    for (uint64_t id = 1; id <= 10; id++) Insert(db, Square(0, 0, 5), "pin", "", id);
    Insert(db, Square(0, 0, 5), "pin", "", KLastId);
    uint64_t count = 99;
    db.DeleteMapObjectArray(c.ids.data(), c.ids.size(), count, Text());
    EXPECT_EQ(db.ranges, c.ranges) << c.name;
    EXPECT_EQ(count, c.count) << c.name;
    // The database starts with 11 objects: ids 1 to 10 and the largest id.
    EXPECT_EQ(db.MapObjectCount(), 11 - c.count) << c.name;
  }
}

TEST(MemoryMapDataBaseTest, ConvenienceInsertions) {
  CMemoryMapDataBase db;
  uint64_t id = 0;
  db.InsertPointMapObject(String("pin"), Point(7, 8), Attributes("Here"), FeatureInfo(), id, false);
  std::unique_ptr<MapObject> point = db.LoadObjectById(id);
  EXPECT_EQ(point->Type(), MapObjectType::Point);
  EXPECT_TRUE(point->IsPoint());
  // The object keeps its true box without area. The unit square serves only the index and the
  // extent.
  EXPECT_EQ(point->CBox(), Rect(7, 8, 7, 8));

  // The earlier call left its new id in the variable. Without the reset this insertion would ask
  // for an id in use and, with replace off, be dropped.
  id = 0;
  db.InsertEllipseMapObject(String("pin"), PointFP(1000, 2000), 300, 100, 0, String(), FeatureInfo(), id, false);
  std::unique_ptr<MapObject> ellipse = db.LoadObjectById(id);
  EXPECT_EQ(ellipse->Type(), MapObjectType::Polygon);
  Contour expected;
  expected.MakeEllipse(1000, 2000, 300, 100, 0);
  EXPECT_TRUE(*ellipse == expected);

  // An envelope of a single point is the circle of the radius.
  id = 0;
  db.InsertEnvelopeMapObject(String("pin"), PointPath(0, 0), 64, String(), FeatureInfo(), id, false, LineCap(1), false);
  std::unique_ptr<MapObject> circle = db.LoadObjectById(id);
  // The contour is used a second time, so MakeEllipse has to replace the points of the first
  // ellipse, not add to them.
  expected.MakeEllipse(0, 0, 64, 64, 0);
  EXPECT_EQ(circle->Type(), MapObjectType::Polygon);
  EXPECT_TRUE(*circle == expected);

  // Objects inserted from a vector get new ids and stay unchanged.
  std::vector<std::unique_ptr<MapObject>> objects;
  // Both objects carry the id 5. If the insertion kept their ids, the second would collide with
  // the first and only one road would be stored.
  objects.push_back(
      MakeObject(MapObjectType::Line, {{OutlinePoint(0, 0), OutlinePoint(9, 9)}}, "A", FeatureInfo(3u), "road", 5));
  objects.push_back(
      MakeObject(MapObjectType::Line, {{OutlinePoint(0, 0), OutlinePoint(9, 0)}}, "B", FeatureInfo(4u), "road", 5));
  const size_t before = db.MapObjectCount();
  db.InsertMapObjects(objects, false);
  EXPECT_EQ(db.MapObjectCount(), before + 2);
  EXPECT_EQ(objects[0]->Id(), 5u);
  const auto roads = db.LoadLayerObjects(Request("road"));
  ASSERT_EQ(roads.size(), 2u);
  EXPECT_EQ(roads[0]->Label().CreateUtf8String(), "A");
  EXPECT_EQ(roads[1]->FeatureInfo(), FeatureInfo(4u));
  EXPECT_NE(roads[0]->Id(), 5u);
}

TEST(MemoryMapDataBaseTest, ReadRefusesTheFileTypesItCannotRead) {
  CMemoryMapDataBase db;
  // The stream holds no bytes: the refusal has to come from the file type alone.
  MemoryInputStream stream(nullptr, 0);
  // Serialised map data (4) and KML (5) are read by the import area.
  for (const int type : {0, 3, 6, 11}) {
    try {
      db.Read(stream, static_cast<FileType>(type));
      ADD_FAILURE() << "type " << type << ": no error";
    } catch (const Result& result) {
      EXPECT_EQ(result.Code(), KErrorUnimplemented) << "type " << type;
    }
  }
}

TEST(MemoryMapDataBaseTest, ServesTheDatabaseInterface) {
  CMemoryMapDataBase db;
  EXPECT_TRUE(db.IsEmpty());
  // The database is its own writable interface, so no separate object has to be kept alive.
  EXPECT_EQ(db.GetWritableDataBaseInterface(), static_cast<MWritableMapDataBase*>(&db));
  for (int i = 0; i < 5; i++) Insert(db, Square(i * 100, 0, 50), i < 3 ? "road" : "road/minor");
  Insert(db, Square(0, 0, 50), "rail");

  // Objects come one at a time, request by request, each with the index of
  // the request that loaded it.
  MultiLayerDataParam requests;
  // The trailing slash takes in the sublayers too: this one request loads the three "road" and the
  // two "road/minor" objects.
  requests.items.push_back(Request("road/"));
  requests.items.push_back(Request("rail", Rect(0, 0, 10, 10)));
  std::vector<std::pair<uint64_t, int32_t>> loaded;
  db.LoadObjects(
      [&](std::unique_ptr<MapObject> object) {
        loaded.emplace_back(object->Id(), UserDataLayerRequestIndex(object->UserData()));
        EXPECT_EQ(UserDataStyleIndex(object->UserData()), 0);
        return true;
      },
      requests, nullptr, nullptr);
  // The five road objects carry request index 0 and the rail object, inserted last, carries 1.
  const std::vector<std::pair<uint64_t, int32_t>> expected = {{KFirstId, 0},     {KFirstId + 1, 0}, {KFirstId + 2, 0},
                                                              {KFirstId + 3, 0}, {KFirstId + 4, 0}, {KFirstId + 5, 1}};
  EXPECT_EQ(loaded, expected);

  // A false return stops the whole load.
  int calls = 0;
  db.LoadObjects(
      [&](std::unique_ptr<MapObject>) {
        calls++;
        return false;
      },
      requests, nullptr, nullptr);
  // The two requests match six objects, so a single call shows that the second request is not
  // started either.
  EXPECT_EQ(calls, 1);
}

TEST(MemoryMapDataBaseTest, CopiesShareTheDataAndRefreshTheirCaches) {
  CMemoryMapDataBase db;
  Insert(db, Square(0, 0, 10), "a");
  EXPECT_EQ(db.Layers(), 1u);
  std::unique_ptr<CMapDataBase> copy = db.ThreadSafeCopy(false);
  // Reading the extent here lets the copy cache it, so the next check fails if an insertion
  // through the other handle does not make that cache stale.
  EXPECT_EQ(copy->Extent(), Rect(0, 0, 10, 10));

  Insert(db, Square(100, 100, 10), "b");
  EXPECT_EQ(copy->Extent(), Rect(0, 0, 110, 110));
  ASSERT_EQ(copy->Layers(), 2u);
  ASSERT_EQ(db.Layers(), 2u);
  // Both handles give out the same string object, not two equal ones.
  EXPECT_EQ(copy->LayerName(1).get(), db.LayerName(1).get());

  // Writing through the copy is seen by the original.
  MWritableMapDataBase* writable = copy->GetWritableDataBaseInterface();
  ASSERT_NE(writable, nullptr);
  uint64_t count = 0;
  writable->DeleteMapObjectRange(0, KLastId, count, Text());
  EXPECT_EQ(count, 2u);
  EXPECT_TRUE(db.IsEmpty());
  EXPECT_EQ(db.Extent(), Rect());

  // The block outlives the handle that made it.
  std::unique_ptr<CMapDataBase> second = copy->ThreadSafeCopy(true);
  copy.reset();
  // The handle this one was made from is gone, and so are the objects, but the shared layer list
  // can still be read.
  EXPECT_EQ(second->Layers(), 2u);
}

// One writer and several readers on their own handles. The writer inserts
// objects with rising ids, then deletes them from the lowest; every load a
// reader makes must be a consecutive run of ids, each object whole, inside
// the extent the reader sees afterwards while the writer only inserts.
TEST(MemoryMapDataBaseTest, ReadersOnCopiesSeeConsistentDataWhileOneThreadWrites) {
  constexpr int KObjects = 400;
  constexpr int KReaders = 3;
  CMemoryMapDataBase db;
  // Gives the readers something to load before the writer adds more. The box follows from the id,
  // here x 10 to 20 for id 1, so a reader can check each object without asking the writer.
  Insert(db, Square(10, 0, 10), "grid", "", 1);
  std::atomic<bool> done{false};
  std::atomic<bool> deleting{false};
  std::atomic<int> faults{0};

  std::vector<std::unique_ptr<CMapDataBase>> copies;
  // The handles are made before any thread starts, and each reader uses only its own.
  for (int i = 0; i < KReaders; i++) copies.push_back(db.ThreadSafeCopy(false));
  std::vector<std::thread> readers;
  for (int r = 0; r < KReaders; r++) {
    // The handle pointer is taken while the loop runs, on this thread, so the new thread never
    // reads the changing loop variable r.
    readers.emplace_back([&, reader = copies[r].get()] {
      MultiLayerDataParam requests;
      requests.items.push_back(Request("grid"));
      while (!done.load()) {
        std::vector<std::unique_ptr<MapObject>> objects;
        reader->LoadObjects(
            [&](std::unique_ptr<MapObject> object) {
              objects.push_back(std::move(object));
              return true;
            },
            requests, nullptr, nullptr);
        // Must be read after the load. While objects are only added, a later extent covers
        // everything loaded before it, but an earlier one could miss objects inserted in between.
        const Rect extent = reader->Extent();
        // Until the writer starts deleting, the extent only grows.
        const bool growing = !deleting.load();
        for (size_t i = 0; i < objects.size(); i++) {
          const MapObject& object = *objects[i];
          const uint64_t id = object.Id();
          const Rect box = object.CBox();
          // Inserting above the highest id and deleting the lowest leaves no gap at any moment, so
          // ids 5, 6, 7 are right and 5, 7 is a fault. The box must match the id as well: id 3
          // lies at x 30 to 40.
          if ((i > 0 && id != objects[i - 1]->Id() + 1) || object.PointCount() != 4 ||
              box != Rect(int32_t(id) * 10, 0, int32_t(id) * 10 + 10, 10))
            faults++;
          // Only x is compared because every square spans the same y from 0 to 10.
          if (growing && (box.minX < extent.minX || box.maxX > extent.maxX)) faults++;
        }
        // The result is not used. The call makes the reader refresh its layer list while the
        // writer is at work.
        reader->Layers();
      }
    });
  }
  for (int id = 2; id <= KObjects; id++) {
    Insert(db, Square(id * 10, 0, 10), "grid", "", id);
  }
  // Has to come before the first deletion, or a reader could take a shrunken extent for a growing
  // one and count a fault.
  deleting = true;
  for (int id = 1; id <= KObjects; id++) {
    uint64_t count = 0;
    db.DeleteMapObjectRange(id, id, count, Text());
    if (count != 1) faults++;
  }
  done = true;
  // The threads use the local flags and handles by reference, and destroying a std::thread that is
  // still joinable ends the program, so they are joined before anything goes out of scope.
  for (std::thread& reader : readers) reader.join();
  EXPECT_EQ(faults.load(), 0);
  EXPECT_TRUE(db.IsEmpty());
}
