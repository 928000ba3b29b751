// Layer searches over several map databases.
#include "find/veldspire_layer_search.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "geometry/veldspire_clip.h"
#include "mapdata/veldspire_condition.h"
#include "mapdata/veldspire_layer_request.h"
#include "mapdata/veldspire_map_object.h"
#include "mapdata/veldspire_memory_map_database.h"
#include "support/veldspire_geometry_fixtures.h"
#include "support/veldspire_map_object_fixtures.h"

using namespace VeldspireCore;
using namespace VeldspireTest;

namespace {

// An in-memory database that records the requests it is asked.
class RecordingDataBase : public CMemoryMapDataBase {
 public:
  void LoadObjects(ObjectCallback callback, const MultiLayerDataParam& request,
                   const std::set<String>* layersToLeaveOut,
                   std::shared_ptr<MapDataStackAllocator> allocator) override {
    for (const LayerDataParam& item : request.items) {
      std::string name;
      for (size_t i = 0; i < item.layer.Length(); i++) name += char(item.layer[i]);
      layers.push_back(name);
      regions.push_back(item.clipRegion.Rect());
      EXPECT_EQ(uint32_t(item.purpose), 3u);
      conditions.push_back(item.condition != nullptr);
    }
    CMemoryMapDataBase::LoadObjects(std::move(callback), request, layersToLeaveOut, std::move(allocator));
  }

  void Add(const char* layer, int32_t x, const char* label) {
    uint64_t id = 0;
    InsertMapObject(MapObjectType::Polygon, String(layer), MakeOutline({MakeRectangle(x, 0, x + 10, 10)}),
                    Attributes(label), FeatureInfo(), id, false);
  }

  std::vector<std::string> layers;
  std::vector<Rect> regions;
  std::vector<bool> conditions;
};

}  // namespace

TEST(LayerSearchTest, MakesOneRequestPerLayerName) {
  struct Case {
    const char* name;
    const char16_t* layers;
    ClipRegion region;
    std::vector<std::string> requested;
    Rect requestedRect;
  };
  const Case cases[] = {
      {"comma and space", u"road, rail", ClipRegion(Rect(0, 0, 50, 50)), {"road", "rail"}, Rect(0, 0, 50, 50)},
      {"spaces only", u"  road  rail ", ClipRegion(Rect(1, 2, 3, 4)), {"road", "rail"}, Rect(1, 2, 3, 4)},
      {"empty region is the whole plane", u"road", ClipRegion(), {"road"}, Rect::Largest()},
      {"no names", u" , ", ClipRegion(), {}, Rect()},
  };
  for (const Case& c : cases) {
    RecordingDataBase db;
    FindInLayers(
        {&db}, Text(c.layers), c.region, [](std::unique_ptr<MapObject>) { return true; }, nullptr);
    EXPECT_EQ(db.layers, c.requested) << c.name;
    for (const Rect& rect : db.regions) EXPECT_EQ(rect, c.requestedRect) << c.name;
    for (const bool condition : db.conditions) EXPECT_FALSE(condition) << c.name;
  }
}

TEST(LayerSearchTest, AsksEveryDatabaseAndFiltersByCondition) {
  RecordingDataBase first;
  first.Add("road", 0, "A");
  first.Add("road/minor", 100, "B|tag=yes");
  first.Add("rail", 200, "C");
  RecordingDataBase second;
  second.Add("road", 0, "D");
  second.Add("road", 20, "E|tag=yes");

  std::vector<std::string> found;
  FindInLayers(
      {&first, &second}, Text(u"road/,rail"), ClipRegion(),
      [&](std::unique_ptr<MapObject> object) {
        found.push_back(object->Label().CreateUtf8String());
        return true;
      },
      nullptr);
  EXPECT_EQ(found, (std::vector<std::string>{"A", "B", "C", "D", "E"}));

  // A false return ends the search of the current database only.
  found.clear();
  FindInLayers(
      {&first, &second}, Text(u"road/ rail"), ClipRegion(),
      [&](std::unique_ptr<MapObject> object) {
        found.push_back(object->Label().CreateUtf8String());
        return false;
      },
      nullptr);
  EXPECT_EQ(found, (std::vector<std::string>{"A", "D"}));

  found.clear();
  const Text condition(u"tag == 'yes'");
  FindInLayers(
      {&first, &second}, Text(u"road/"), ClipRegion(Rect(0, 0, 150, 150)),
      [&](std::unique_ptr<MapObject> object) {
        found.push_back(object->Label().CreateUtf8String());
        return true;
      },
      &condition);
  EXPECT_EQ(found, (std::vector<std::string>{"B", "E"}));
  EXPECT_TRUE(second.conditions.back());
}
