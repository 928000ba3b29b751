// The generic loading and finding of the map database base, over a small
// database that serves copies of objects held in memory.
#include <gtest/gtest.h>

#include <functional>
#include <set>

#include "base/veldspire_result.h"
#include "base/veldspire_stream.h"
#include "geometry/veldspire_clip.h"
#include "mapdata/veldspire_basic_map_object.h"
#include "mapdata/veldspire_condition.h"
#include "mapdata/veldspire_layer_request.h"
#include "mapdata/veldspire_map_data.h"
#include "support/veldspire_map_object_fixtures.h"

using namespace VeldspireCore;
using namespace VeldspireTest;

namespace {

// Declared ahead because the context refers to the database and the database creates contexts. For
// the same reason OnSearch is defined only after both classes.
class MemoryDataBase;

// Hands out copies of the database's objects of the requested layer that
// meet the clip rectangle and pass the condition.
class MemoryContext : public CMapDataContext {
 public:
  explicit MemoryContext(MemoryDataBase& database) : m_database(database) {}
  bool OnSearch() override;
  // Each found object is moved out once; null tells the caller that the search is used up.
  std::unique_ptr<MapObject> Next() override {
    if (m_next >= m_found.size()) return nullptr;
    return std::move(m_found[m_next++]);
  }

 private:
  MemoryDataBase& m_database;
  std::vector<std::unique_ptr<MapObject>> m_found;
  size_t m_next = 0;
};

// Besides serving objects, it records what the base class does to it: each request that reaches a
// context and each change of the allocator. The tests judge the generic loading code by these
// records.
class MemoryDataBase : public CMapDataBase {
 public:
  MemoryDataBase(std::initializer_list<const char*> layers, VeldspireCore::Rect extent) {
    for (const char* layer : layers) AppendLayer(String(layer));
    m_extent = extent;
    SetProjection(MercatorProjection());
  }
  std::unique_ptr<CMapDataContext> NewContext() override { return std::make_unique<MemoryContext>(*this); }
  // Adds true when an allocator is set and false when it is cleared, so a complete load with an
  // allocator leaves {true, false}.
  void OnSetStackAllocator() override { allocatorEvents.push_back(StackAllocator() != nullptr); }
  // Layers without an entry report all content bits, so the content filter lets them through
  // unless a test fills flags.
  uint32_t LayerContentTypeFlags(size_t layer) override { return layer < flags.size() ? flags[layer] : 0xFFFFFFFF; }
  // Layers without an entry count as routable, so only tests that fill the vector exclude any.
  bool LayerMayContainRoutableObjects(size_t layer) override { return layer >= routable.size() || routable[layer]; }
  void SetVersion(uint16_t major, uint16_t minor) {
    m_dataFormatCode = 3;
    m_formatVersionMajor = major;
    m_formatVersionMinor = minor;
  }

  void Add(std::unique_ptr<CBasicMapObject> object) { objects.push_back(std::move(object)); }

  std::vector<std::unique_ptr<CBasicMapObject>> objects;
  std::vector<uint32_t> flags;
  std::vector<bool> routable;
  std::vector<bool> allocatorEvents;
  std::vector<LayerDataParam> requests;
  bool failSearch = false;
};

bool MemoryContext::OnSearch() {
  // Recorded before the failure below, so a search that throws still shows up in requests.
  m_database.requests.push_back(m_request);
  if (m_database.failSearch) throw Result(KErrorCorrupt);
  m_found.clear();
  m_next = 0;
  const VeldspireCore::Rect& clip = m_request.clipRegion.Rect();
  for (const auto& object : m_database.objects) {
    // Plain equality is enough: patterns such as "road*" have been turned into single layer names
    // before a context sees them.
    if (!(*object->LayerName() == m_request.layer)) continue;
    const VeldspireCore::Rect box = object->CBox();
    const bool meets = box.minX <= clip.maxX && clip.minX <= box.maxX && box.minY <= clip.maxY && clip.minY <= box.maxY;
    // An empty rectangle means no limit; the boxes are compared only when there is something to
    // compare with.
    if (!clip.IsEmpty() && !meets) continue;
    int32_t style = 0;
    if (m_request.condition) {
      style = m_request.condition->MatchedStyleIndex(*object, nullptr, nullptr);
      // A negative index means that no test matched, and the object is left out.
      if (style < 0) continue;
    }
    Result result;
    std::unique_ptr<MapObject> copy = object->Copy(result);
    // The 77 is a filler for the half that the loading code must replace with the request index.
    // If it showed up in a result, that step would have been skipped.
    copy->SetUserData(MakeUserData(style, 77));
    m_found.push_back(std::move(copy));
  }
  return !m_found.empty();
}

std::unique_ptr<CBasicMapObject> LineObject(const char* layer, uint64_t id, std::vector<OutlinePoint> points,
                                            FeatureInfo info = FeatureInfo(), const char* attributes = "") {
  return MakeObject(MapObjectType::Line, {points}, attributes, info, layer, id, MercatorProjection());
}

std::unique_ptr<CBasicMapObject> PointObject(const char* layer, uint64_t id, int32_t x, int32_t y) {
  return MakeObject(MapObjectType::Point, {{OutlinePoint(x, y)}}, "", FeatureInfo(), layer, id, MercatorProjection());
}

// Without a rectangle the item gets an empty region, which asks for the whole layer.
LayerDataParam Item(const char* layer, VeldspireCore::Rect clip = VeldspireCore::Rect()) {
  LayerDataParam item;
  item.layer = String(layer);
  item.clipRegion = clip.IsEmpty() ? ClipRegion() : ClipRegion(clip);
  return item;
}

// The ids and user data of everything a load hands out.
struct Loaded {
  std::vector<uint64_t> ids;
  std::vector<UserData> userData;
  // The callback keeps a pointer to this object, which must outlive the load. It returns false as
  // soon as the number of ids reaches stopAfter: with 1, the first object is kept and the load
  // ends.
  CMapDataBase::ObjectCallback Callback(size_t stopAfter = SIZE_MAX) {
    return [this, stopAfter](std::unique_ptr<MapObject> object) {
      ids.push_back(object->Id());
      userData.push_back(object->UserData());
      return ids.size() < stopAfter;
    };
  }
};

class SampleDataBase : public MemoryDataBase {
 public:
  // "roads" is there to be confused with "road": a pattern for the layer and those below it must
  // not take it in. Objects 1 and 5 share a layer but were added apart, so results ordered by
  // layer differ from results ordered by id.
  SampleDataBase() : MemoryDataBase({"road", "road/major", "roads", "water"}, VeldspireCore::Rect(0, 0, 1000, 1000)) {
    Add(LineObject("road", 1, {OutlinePoint(0, 0), OutlinePoint(100, 100)}));
    Add(LineObject("road/major", 2, {OutlinePoint(500, 500), OutlinePoint(600, 600)}));
    Add(LineObject("roads", 3, {OutlinePoint(0, 0), OutlinePoint(10, 10)}));
    Add(PointObject("water", 4, 900, 900));
    Add(LineObject("road", 5, {OutlinePoint(800, 0), OutlinePoint(900, 50)}));
  }
};

}  // namespace

TEST(MapDataLoadTest, ItemsAreServedInOrderLayerByLayer) {
  struct Case {
    const char* name;
    std::vector<LayerDataParam> items;
    std::set<String> leaveOut;
    std::vector<uint64_t> ids;
  };
  // "road/" stands for "road" and everything below it, but not "roads", while "road*" takes all
  // three. In the clip case the rectangle from 700 to 1000 meets only object 5, whose box is 800
  // to 900 by 0 to 50. The last two cases both give nothing, one with a clip far away and one just
  // beyond the extent.
  const Case cases[] = {
      {"pattern with a slash takes the layer and those below", {Item("road/")}, {}, {1, 5, 2}},
      {"wildcards", {Item("road*")}, {}, {1, 5, 2, 3}},
      {"left-out layers are skipped", {Item("road*")}, {String("road/major")}, {1, 5, 3}},
      {"items in order", {Item("water"), Item("road")}, {}, {4, 1, 5}},
      {"clip rectangle", {Item("road", VeldspireCore::Rect(700, 0, 1000, 100))}, {}, {5}},
      {"clip outside the border extent", {Item("road", VeldspireCore::Rect(5000, 5000, 6000, 6000))}, {}, {}},
      {"clip beyond the extent, inside the border extent",
       {Item("road", VeldspireCore::Rect(-900, -900, -800, -800))},
       {},
       {}},
  };
  for (const Case& c : cases) {
    SampleDataBase db;
    MultiLayerDataParam request;
    request.items = c.items;
    Loaded loaded;
    db.LoadObjects(loaded.Callback(), request, c.leaveOut.empty() ? nullptr : &c.leaveOut, nullptr);
    EXPECT_EQ(loaded.ids, c.ids) << c.name;
    // No allocator was passed, so none may be set or cleared either.
    EXPECT_TRUE(db.allocatorEvents.empty()) << c.name;
  }
}

TEST(MapDataLoadTest, ObjectsCarryTheirRequestIndexAndStyleIndex) {
  SampleDataBase db;
  MultiLayerDataParam request;
  request.items = {Item("water"), Item("road")};
  request.items[1].condition = std::make_shared<MapDataCondition>(String("@id==5"));
  Loaded loaded;
  db.LoadObjects(loaded.Callback(), request, nullptr, nullptr);
  ASSERT_EQ(loaded.ids, (std::vector<uint64_t>{4, 5}));
  // The request index replaces the context's high half; the style index
  // it matched stays.
  EXPECT_EQ(UserDataLayerRequestIndex(loaded.userData[0]), 0);
  // The index counts the items of the request, not the layers of the database: "road" is the first
  // layer but the second item.
  EXPECT_EQ(UserDataLayerRequestIndex(loaded.userData[1]), 1);
  // Object 5 was added fifth and so stands at index 4.
  EXPECT_EQ(UserDataStyleIndex(loaded.userData[1]),
            request.items[1].condition->MatchedStyleIndex(*db.objects[4], nullptr, nullptr));
  // An empty clip rectangle reaches the context as the whole plane.
  for (const LayerDataParam& seen : db.requests) EXPECT_EQ(seen.clipRegion.Rect(), VeldspireCore::Rect::Largest());
}

TEST(MapDataLoadTest, StopsEarlyAndAlwaysClearsTheAllocator) {
  auto allocator = std::make_shared<MapDataStackAllocator>();
  MultiLayerDataParam request;
  request.items = {Item("road*"), Item("water")};

  SampleDataBase db;
  Loaded loaded;
  db.LoadObjects(loaded.Callback(1), request, nullptr, allocator);
  EXPECT_EQ(loaded.ids, (std::vector<uint64_t>{1}));
  // Cleared also after the callback has stopped the load in its middle.
  EXPECT_EQ(db.allocatorEvents, (std::vector<bool>{true, false}));
  EXPECT_EQ(db.StackAllocator(), nullptr);

  SampleDataBase failing;
  failing.failSearch = true;
  try {
    // The context's error has to reach the caller unchanged, and the allocator has to be cleared
    // on the way out.
    failing.LoadObjects(loaded.Callback(), request, nullptr, allocator);
    FAIL() << "the context's error was lost";
  } catch (const Result& error) {
    EXPECT_EQ(error.Code(), KErrorCorrupt);
  }
  EXPECT_EQ(failing.allocatorEvents, (std::vector<bool>{true, false}));

  // A database without extent loads nothing and leaves the allocator alone.
  MemoryDataBase empty({"road"}, VeldspireCore::Rect());
  empty.Add(LineObject("road", 1, {OutlinePoint(0, 0), OutlinePoint(1, 1)}));
  Loaded none;
  empty.LoadObjects(none.Callback(), request, nullptr, allocator);
  EXPECT_TRUE(none.ids.empty());
  EXPECT_TRUE(empty.allocatorEvents.empty());
  // An empty extent ends the load before any context is asked.
  EXPECT_TRUE(empty.requests.empty());
}

TEST(MapDataLoadTest, VectorTileRequestsSkipLayersWithoutTheirContent) {
  SampleDataBase db;
  // One entry for each layer, in the order the layers were appended. With purpose 1 only the
  // layers with flags 0x2 and 0x4 are searched, which leaves objects 2 and 3; 0x1 and 0x10 alone
  // are not enough.
  db.flags = {0x1, 0x2, 0x4, 0x10};
  MultiLayerDataParam request;
  request.items = {Item("*")};
  request.items[0].purpose = static_cast<MapObjectPurpose>(1);
  Loaded loaded;
  db.LoadObjects(loaded.Callback(), request, nullptr, nullptr);
  EXPECT_EQ(loaded.ids, (std::vector<uint64_t>{2, 3}));
}

TEST(MapDataLoadTest, RoadsAreRoutableSingleContourLines) {
  const FeatureInfo road(FeatureType(8));
  FeatureInfo pedestrianRestricted = road;
  // Sets bit 27 alone; the next variant sets bits 27, 28 and 29 together.
  pedestrianRestricted.SetField(FeatureInfo::Field::RawValue, road.RawValue() | 0x08000000);
  FeatureInfo allRestricted = road;
  allRestricted.SetField(FeatureInfo::Field::RawValue, road.RawValue() | 0x38000000);

  // Objects 2 to 5 each miss one requirement: the road type, a second point, a single contour,
  // being a line. Object 8 meets them all in a layer called "water", which shows that the layer's
  // name does not matter.
  class RoadDataBase : public MemoryDataBase {
   public:
    RoadDataBase(FeatureInfo road, FeatureInfo pedestrianRestricted, FeatureInfo allRestricted)
        : MemoryDataBase({"road", "water"}, VeldspireCore::Rect(0, 0, 1000, 1000)) {
      Add(LineObject("road", 1, {OutlinePoint(0, 0), OutlinePoint(10, 10)}, road));
      Add(LineObject("road", 2, {OutlinePoint(0, 0), OutlinePoint(10, 10)}));  // not a road
      Add(LineObject("road", 3, {OutlinePoint(5, 5)}, road));                  // one point
      auto twoContours = LineObject("road", 4, {OutlinePoint(0, 0), OutlinePoint(10, 10)}, road);
      twoContours->AppendContour().AppendContour(twoContours->ContourByIndex(0));
      Add(std::move(twoContours));
      Add(MakeObject(MapObjectType::Polygon, {{OutlinePoint(0, 0), OutlinePoint(9, 0), OutlinePoint(9, 9)}}, "", road,
                     "road", 5, MercatorProjection()));
      Add(LineObject("road", 6, {OutlinePoint(0, 0), OutlinePoint(10, 10)}, pedestrianRestricted));
      Add(LineObject("road", 7, {OutlinePoint(0, 0), OutlinePoint(10, 10)}, allRestricted));
      Add(LineObject("water", 8, {OutlinePoint(0, 0), OutlinePoint(10, 10)}, road));
    }
  };
  struct Case {
    const char* name;
    uint16_t major;
    uint16_t minor;
    bool cleared;  // bit 27 of object 6 cleared
  };
  // Up to version 7.0 a lone bit 27 is cleared on loading; from 7.1 on it is kept. With bits 28
  // and 29 also set, as in object 7, it stays in every version.
  const Case cases[] = {{"6.9", 6, 9, true}, {"7.0", 7, 0, true}, {"7.1", 7, 1, false}, {"8.0", 8, 0, false}};
  for (const Case& c : cases) {
    // A fresh database for each version keeps requests[0] the first request of this load.
    RoadDataBase db(road, pedestrianRestricted, allRestricted);
    db.SetVersion(c.major, c.minor);
    std::vector<uint64_t> ids;
    std::vector<uint32_t> infos;
    db.LoadRoads(
        [&](std::unique_ptr<MapObject> object) {
          ids.push_back(object->Id());
          infos.push_back(object->FeatureInfo().RawValue());
          return true;
        },
        VeldspireCore::Rect(0, 0, 100, 100), nullptr);
    EXPECT_EQ(ids, (std::vector<uint64_t>{1, 6, 7, 8})) << c.name;
    ASSERT_EQ(infos.size(), 4u) << c.name;
    // The infos follow the ids 1, 6, 7, 8, so entry 1 belongs to object 6 and entry 2 to object 7.
    EXPECT_EQ(infos[1], c.cleared ? road.RawValue() : pedestrianRestricted.RawValue()) << c.name;
    EXPECT_EQ(infos[2], allRestricted.RawValue()) << c.name;
    ASSERT_FALSE(db.requests.empty());
    EXPECT_EQ(db.requests[0].scaleDenominator, 25000) << c.name;
  }

  // A layer that cannot hold routes is not asked; a false return stops.
  RoadDataBase db(road, pedestrianRestricted, allRestricted);
  // The entries stand for "road" and "water", so object 8 drops out of the result.
  db.routable = {true, false};
  std::vector<uint64_t> ids;
  db.LoadRoads(
      [&](std::unique_ptr<MapObject> object) {
        ids.push_back(object->Id());
        return true;
      },
      VeldspireCore::Rect(0, 0, 100, 100), nullptr);
  EXPECT_EQ(ids, (std::vector<uint64_t>{1, 6, 7}));
  size_t seen = 0;
  // The first call returns true and the second false, so the count stops at 2 although more roads
  // follow.
  db.LoadRoads([&](std::unique_ptr<MapObject>) { return ++seen < 2; }, VeldspireCore::Rect(0, 0, 100, 100), nullptr);
  EXPECT_EQ(seen, 2u);
}

TEST(MapDataLoadTest, FindUsesEveryLayerAndEmptyRegionsMeanNoLimit) {
  SampleDataBase db;
  Loaded all;
  // Radius 0 makes an empty region, and that means no limit: every object is returned, not only
  // those at the point. The order is that of the layers, and within a layer that of insertion.
  db.Find(Point(0, 0), 0, all.Callback(), nullptr);
  EXPECT_EQ(all.ids, (std::vector<uint64_t>{1, 5, 2, 3, 4}));
  for (const LayerDataParam& seen : db.requests) EXPECT_EQ(static_cast<uint32_t>(seen.purpose), 3u);

  Loaded near;
  db.Find(Point(900, 900), 20, near.Callback(), nullptr);
  // The region of 20 units round the point meets only object 4; object 5 ends at y = 50 and object
  // 2 at 600.
  EXPECT_EQ(near.ids, (std::vector<uint64_t>{4}));

  Loaded conditioned;
  const String condition("@id>2");
  db.Find(ClipRegion(), conditioned.Callback(), &condition);
  // Still in layer order, hence 5 before 3.
  EXPECT_EQ(conditioned.ids, (std::vector<uint64_t>{5, 3, 4}));

  // FindInLayer names one layer exactly; an empty condition text is none.
  std::vector<std::unique_ptr<MapObject>> found;
  const String empty;
  db.FindInLayer(String("road"), ClipRegion(), found, &empty);
  ASSERT_EQ(found.size(), 2u);
  // The empty text has to become no condition at all, not one that has no tests or that nothing
  // passes.
  EXPECT_EQ(db.requests.back().condition, nullptr);
  found.clear();
  // In a load request this name would be a pattern for "road" and the layers below. Here it is
  // taken literally, and no such layer exists.
  db.FindInLayer(String("road/"), ClipRegion(), found, nullptr);
  EXPECT_TRUE(found.empty());
}

TEST(MapDataLoadTest, ExtentPathPrefersTheMapExtentObject) {
  MemoryDataBase plain({"road"}, VeldspireCore::Rect(0, 0, 100, 50));
  const MPath& rectangle = plain.ExtentPath();
  // Without a "map-extent" layer the path is made from the extent rectangle.
  EXPECT_EQ(rectangle.Contours(), 1u);
  EXPECT_EQ(rectangle.CBox(), VeldspireCore::Rect(0, 0, 100, 50));

  MemoryDataBase shaped({"map-extent"}, VeldspireCore::Rect(0, 0, 100, 50));
  shaped.Add(MakeObject(MapObjectType::Polygon, {{OutlinePoint(0, 0), OutlinePoint(100, 0), OutlinePoint(0, 50)}}, "",
                        FeatureInfo(), "map-extent", 1, MercatorProjection()));
  const MPath& triangle = shaped.ExtentPath();
  ASSERT_EQ(triangle.Contours(), 1u);
  EXPECT_EQ(triangle.ContourByIndex(0).Points(), 3u);
  const size_t searches = shaped.requests.size();
  shaped.ExtentPath();
  // The second call returns the path found before and does not search again.
  EXPECT_EQ(shaped.requests.size(), searches);
}

TEST(MapDataLoadTest, DistanceToObjects) {
  MemoryDataBase db({"a"}, VeldspireCore::Rect(0, 0, 1000, 1000));
  // 3,563,137 map units are about one degree at the equator.
  const int32_t degree = 3563137;
  auto square =
      MakeObject(MapObjectType::Polygon,
                 {{OutlinePoint(0, 0), OutlinePoint(degree, 0), OutlinePoint(degree, degree), OutlinePoint(0, degree)}},
                 "", FeatureInfo(), "a", 1, MercatorProjection());
  auto line = LineObject("a", 2, {OutlinePoint(0, 0), OutlinePoint(degree, 0)});
  // Same points as the next line; only the closed flag of the contour will differ. The distance
  // must then count the segment from the last point back to the first in one case and not in the
  // other.
  auto open = LineObject("a", 3, {OutlinePoint(0, 0), OutlinePoint(degree, 0), OutlinePoint(degree, degree)});
  auto closedLine = LineObject("a", 4, {OutlinePoint(0, 0), OutlinePoint(degree, 0), OutlinePoint(degree, degree)});
  closedLine->ContourVector()[0].SetClosed(true);
  auto point = PointObject("a", 5, degree, 0);
  struct Case {
    const char* name;
    const MapObject* object;
    Point at;
    double metres;
  };
  // Equatorial radius times pi / 180, about 111,319.5 m.
  const double oneDegree = 6378137.0 * 0.017453292519943295;
  // For the open line, the point at (0.1, 1) degrees is 0.9 from the upright segment; a closing
  // diagonal would bring that down to about 0.64. For the closed line, (0.1, 0.1) lies on that
  // diagonal and gives 0, where the open line would give 0.1.
  const Case cases[] = {
      {"inside a polygon", square.get(), Point(degree / 2, degree / 2), 0},
      {"on a line", line.get(), Point(degree / 2, 0), 0},
      {"beside a line", line.get(), Point(degree / 2, -degree / 10), oneDegree / 10},
      {"open line far from its closing segment", open.get(), Point(degree / 10, degree), oneDegree * 0.9},
      {"closing segment counts", closedLine.get(), Point(degree / 10, degree / 10), 0.0},
      {"point", point.get(), Point(0, 0), oneDegree},
  };
  for (const Case& c : cases) {
    const double d = db.DistanceInMetersToMapObject(c.at, *c.object);
    // One percent covers the difference between a degree of latitude on the ellipsoid and on the
    // sphere, about 0.7 percent. The extra metre is for the cases that expect 0.
    EXPECT_NEAR(d, c.metres, c.metres * 0.01 + 1) << c.name;
  }
  // The value is cast past the known types; measuring it has to throw instead of returning some
  // distance.
  auto strange = MakeObject(static_cast<MapObjectType>(7), {{OutlinePoint(0, 0)}}, "", FeatureInfo(), "a", 6,
                            MercatorProjection());
  try {
    db.DistanceInMetersToMapObject(Point(0, 0), *strange);
    FAIL() << "measured an object of no known type";
  } catch (const Result& error) {
    EXPECT_EQ(error.Code(), KErrorCorrupt);
  }
}

TEST(MapDataLoadTest, WritesRequestedObjectsInMapCoordinates) {
  SampleDataBase db;
  MemoryOutputStream out;
  db.WriteMapObjectsInMapCoords(out, Item("road"));
  // The objects stand one after another without a count, so they are read until the stream ends.
  MemoryInputStream in(out.Bytes().data(), out.Bytes().size());
  std::vector<uint64_t> ids;
  while (!in.AtEnd()) ids.push_back(CBasicMapObject::NewObjectInMapCoords(in, db)->Id());
  EXPECT_EQ(ids, (std::vector<uint64_t>{1, 5}));
}

namespace {

class RecordingWritable : public MWritableMapDataBase {
 public:
  void InsertMapObject(MapObjectType type, const MString& layer, const MPath& geometry, const MString& attributes,
                       FeatureInfo info, uint64_t& id, bool replace) override {
    // The id is recorded as it came in, before the next line overwrites it. A caller that reused
    // one variable for several objects would show up here as 101 in the second entry instead of 0.
    inserted.push_back({type, String(layer), geometry.Contours(), String(attributes), info.RawValue(), id, replace});
    id = 100 + inserted.size();
  }
  void DeleteMapObjectRange(uint64_t, uint64_t, uint64_t&, const MString&) override {}
  struct Insertion {
    MapObjectType type;
    String layer;
    size_t contours;
    String attributes;
    uint32_t info;
    uint64_t id;
    bool replace;
  };
  std::vector<Insertion> inserted;
};

}  // namespace

TEST(MapDataLoadTest, InsertMapObjectsInsertsEachWithANewId) {
  std::vector<std::unique_ptr<MapObject>> objects;
  objects.push_back(
      LineObject("road", 9, {OutlinePoint(0, 0), OutlinePoint(1, 1)}, FeatureInfo(FeatureType(3)), "Main St"));
  objects.push_back(PointObject("poi", 10, 5, 5));
  RecordingWritable writable;
  // The objects' own ids, 9 and 10, must not be passed on: each insertion gets 0 and leaves the
  // choice to the database.
  writable.InsertMapObjects(objects, true);
  ASSERT_EQ(writable.inserted.size(), 2u);
  EXPECT_EQ(writable.inserted[0].type, MapObjectType::Line);
  EXPECT_EQ(writable.inserted[0].layer, String("road"));
  EXPECT_EQ(writable.inserted[0].attributes, String("Main St"));
  EXPECT_EQ(writable.inserted[0].info, FeatureInfo(FeatureType(3)).RawValue());
  EXPECT_EQ(writable.inserted[0].id, 0u);
  EXPECT_TRUE(writable.inserted[0].replace);
  EXPECT_EQ(writable.inserted[1].layer, String("poi"));
  EXPECT_EQ(writable.inserted[1].id, 0u);
  try {
    // An empty stream is enough, because the call has to refuse before it reads anything.
    MemoryInputStream in(nullptr, 0);
    writable.Read(in, FileType::Kml);
    FAIL() << "read without a reader";
  } catch (const Result& error) {
    EXPECT_EQ(error.Code(), KErrorUnimplemented);
  }
}
