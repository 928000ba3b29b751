// Routable sets: which databases of a map, with which kind of route data, a
// router is built on, over VDM1 files whose route tables say what they
// hold.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "draw/veldspire_map.h"
#include "mapdata/veldspire_map_data.h"
#include "routing/veldspire_routable_set.h"
#include "routing/veldspire_router.h"
#include "support/veldspire_router_fixtures.h"
#include "support/veldspire_vdm1_road_writer.h"

using namespace VeldspireCore;
using namespace VeldspireCore::Router;
using VeldspireTest::MultiRoadMap;
using VeldspireTest::RoadMapSpec;
using VeldspireTest::Vdm1EmptyRouteTable;
using VeldspireTest::Vdm1RoadMapWriter;

namespace {

const std::vector<RouterType> KAllPreferences = {RouterType::None,
                                                 RouterType::AStar,
                                                 RouterType::TurnExpanded,
                                                 RouterType::ContractionHierarchy,
                                                 RouterType::TurnExpandedHierarchy,
                                                 RouterType::Mapbox};

// A road map holding route tables of the kinds given.
RoadMapSpec WithTables(const std::vector<uint16_t>& kinds) {
  RoadMapSpec spec;
  spec.roads = {{"road", {{1000, 1000}, {9000, 1000}}, {}, VeldspireTest::RoadWord(10)}};
  for (uint16_t kind : kinds) spec.routeTables.push_back(Vdm1EmptyRouteTable(kind));
  return spec;
}

// A map of VDM1 databases with the route tables given, one list per
// database: the first the main map, the others loaded after the data set's
// in-memory map (which has no route data).
struct TableMap {
  explicit TableMap(const std::vector<std::vector<uint16_t>>& tables) {
    std::vector<VeldspireTest::Vdm1Writer> more;
    for (size_t i = 1; i < tables.size(); i++) more.push_back(Vdm1RoadMapWriter(WithTables(tables[i])));
    maps = std::make_unique<MultiRoadMap>(VeldspireTest::Vdm1RoadMapFrom(WithTables(tables[0])), more);
  }
  // The positions in the given table lists of the set's databases; the
  // in-memory map, second in the map's list, has none.
  std::vector<size_t> Positions(const TRoutableSet& set) const {
    const std::shared_ptr<CMapDataBaseArray> all = maps->map->MapDataBaseArray();
    std::vector<size_t> positions;
    for (CMapDataBase* db : set.Databases)
      for (size_t i = 0; i < all->size(); i++)
        if ((*all)[i].get() == db) positions.push_back(i == 0 ? 0 : i == 1 ? SIZE_MAX : i - 1);
    return positions;
  }
  std::unique_ptr<MultiRoadMap> maps;
};

TEST(RoutableSetTest, ChoosesTheGroupOfThePreferredRouterOrTheFirstThatCanBeRouted) {
  struct Case {
    const char* name;
    std::vector<std::vector<uint16_t>> tables;
    std::vector<RouterType> preferences;
    int32_t type;
    std::vector<size_t> databases;
  };
  const Case cases[] = {
      {"A* and hierarchy tables in one database: A* first", {{10, 11}}, KAllPreferences, 10, {0}},
      {"two turn-expanded databases are passed over for the TECH one",
       {{13}, {13}, {15}},
       {RouterType::TurnExpanded},
       15,
       {2}},
      {"tiled hierarchies are combined", {{16}, {16}}, KAllPreferences, 16, {0, 1}},
      {"a single hierarchy database preferred before tiled data",
       {{16}, {16}, {11}},
       {RouterType::ContractionHierarchy},
       11,
       {2}},
      {"tiled TECH data come first after the preferred group", {{16}, {17}, {11}}, {RouterType::AStar}, 17, {1}},
      {"the compact table before the full turn-expanded one", {{13}, {18}}, {RouterType::TurnExpanded}, 18, {1}},
      {"the full turn-expanded table without a compact one", {{13}, {11}}, {RouterType::TurnExpanded}, 13, {0}},
      {"the fixed order after the preferred group", {{11}, {14}}, {RouterType::AStar}, 14, {1}},
      {"two A* databases cannot be combined", {{10}, {10}}, KAllPreferences, 0, {}},
      {"no route table", {{}}, KAllPreferences, 0, {}},
      {"an extra A* table selects no router", {{12}}, KAllPreferences, 0, {}},
  };
  for (const Case& c : cases) {
    const TableMap map(c.tables);
    for (RouterType preferred : c.preferences) {
      const TRoutableSet set = GetRoutableSet(*map.maps->map, preferred);
      const std::string name = std::string(c.name) + ", preferring " + std::to_string(int(preferred));
      EXPECT_EQ(set.TableType, c.type) << name;
      EXPECT_EQ(map.Positions(set), c.databases) << name;
      EXPECT_EQ(set.Databases.size(), c.databases.size()) << name;
    }
  }
}

}  // namespace
