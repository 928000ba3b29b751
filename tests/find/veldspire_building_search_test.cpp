// Buildings near a street and house-number interpolation: positions along
// a numbering, the side and layer an interpolated number takes, the
// candidates that count, and the building search over an in-memory map.
#include "find/veldspire_building_search.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "base/veldspire_string.h"
#include "find/veldspire_address_relevance.h"
#include "mapdata/veldspire_basic_map_object.h"
#include "mapdata/veldspire_map_object.h"
#include "mapdata/veldspire_memory_map_database.h"
#include "support/veldspire_address_fixtures.h"
#include "support/veldspire_map_object_fixtures.h"

using namespace VeldspireCore;
using namespace VeldspireTest;

namespace {

std::vector<TNearestBuildingInfo> Numbering(std::initializer_list<std::pair<int32_t, double>> numbers) {
  std::vector<TNearestBuildingInfo> buildings;
  for (const auto& [number, position] : numbers)
    buildings.push_back({RefCountedString(("building/" + std::to_string(number)).c_str()), position, number});
  return buildings;
}

// A building numbered (and named) as given, a 20-unit square about (x, y)
// map units, in its own layer "building/<number>".
struct THouse {
  int32_t x;
  int32_t y;
  const char* attributes;
  const char* layer = nullptr;
};

const String KNoText;
const String KHighStreetName("High Street");

// High Street along x from (0, 0) to (4000, 0) map units, rated as found
// by name; buildings on the left lie at positive y.
class BuildingSearchTest : public ::testing::Test {
 protected:
  void SetUp() override { MakeStreet({{{0, 0}, {4000, 0}}}); }

  void MakeStreet(std::initializer_list<std::vector<OutlinePoint>> contours) {
    street = MakeObject(MapObjectType::Line, contours, "High Street", RoadOf(10), "road");
  }

  // The buildings that the search hands over for the text.
  std::vector<std::unique_ptr<MapObject>> Search(const std::vector<THouse>& houses, const char* text,
                                                 bool buildingLayerOnly = false, size_t stopAfter = 100) {
    CMemoryMapDataBase db;
    for (const THouse& house : houses) {
      std::string layer = house.layer ? house.layer : "building/" + std::to_string(&house - houses.data());
      auto object = MakeObject(MapObjectType::Polygon,
                               {{{house.x - 10, house.y - 10},
                                 {house.x + 10, house.y - 10},
                                 {house.x + 10, house.y + 10},
                                 {house.x - 10, house.y + 10}}},
                               house.attributes, FeatureOf("bui"), layer.c_str());
      uint64_t id = 0;
      db.InsertMapObject(object->Type(), *object->LayerName(), *object, object->StringAttributes(),
                         object->FeatureInfo(), id, false);
    }
    building = String(text);
    AddressRelevanceSetter setter(StreetAbbreviations(), KNoText, KHighStreetName, building, KNoText);
    EXPECT_TRUE(setter.SetStreetRelevance(*street, nullptr, nullptr));
    FindBuildingsNearStreetParam param;
    param.building = building;
    param.buildingLayerOnly = buildingLayerOnly;
    std::vector<std::unique_ptr<MapObject>> found;
    db.FindBuildingsNearStreet(
        [&](std::unique_ptr<MapObject> object) {
          found.push_back(std::move(object));
          return found.size() < stopAfter;
        },
        *street, param, StreetAbbreviations(), setter);
    return found;
  }

  std::unique_ptr<CBasicMapObject> street;
  String building;
};

std::string HouseNumber(const MapObject& object) {
  return object.StringAttributes().Attribute(String("addr:housenumber")).CreateUtf8String();
}

TEST(TNearestBuildingInfo, PositionOfANumber) {
  struct Case {
    const char* name;
    std::vector<TNearestBuildingInfo> buildings;
    int number;
    double position;
    const char* layer;  // null: left as it was
  };
  const Case cases[] = {
      {"between 12 and 14", Numbering({{10, 0}, {12, 1000}, {14, 2000}}), 13, 1500, "building/12"},
      {"between 10 and 12, decreasing", Numbering({{14, 0}, {12, 1000}, {10, 2000}}), 11, 1500, "building/12"},
      {"beyond the last, increasing", Numbering({{1, 0}, {3, 1000}, {5, 2000}}), 7, 2320, nullptr},
      {"before the first, increasing", Numbering({{5, 1000}, {7, 2000}}), 2, 520, nullptr},
      {"before the first, never below 0", Numbering({{5, 100}, {7, 2000}}), 1, 0, nullptr},
      {"beyond the last, decreasing", Numbering({{14, 0}, {12, 1000}, {10, 2000}}), 8, 2320, nullptr},
      {"before the first, decreasing", Numbering({{14, 0}, {12, 1000}, {10, 2000}}), 16, 0, nullptr},
      {"not monotonic", Numbering({{10, 0}, {14, 1000}, {12, 2000}}), 16, -1, nullptr},
      {"not monotonic, below", Numbering({{10, 0}, {14, 1000}, {12, 2000}}), 8, -1, nullptr},
      {"equal first numbers", Numbering({{10, 0}, {10, 1000}, {8, 2000}}), 4, -1, nullptr},
      {"one building", Numbering({{10, 0}}), 12, -1, nullptr},
      // A listed number stands where its building stands (it was not
      // accepted on the street), not at the street's start.
      {"a listed number", Numbering({{10, 0}, {12, 1000}, {14, 2000}}), 12, 1000, "building/12"},
      {"a listed number, first of two", Numbering({{10, 0}, {12, 1000}, {12, 1200}, {14, 2000}}), 12, 1000,
       "building/12"},
      // 160 times a difference beyond the 32-bit range.
      {"far beyond the last", Numbering({{1, 0}, {3, 1000}}), 2000000000, 1000 + 160.0 * 1999999997, nullptr},
  };
  for (const Case& c : cases) {
    RefCountedString layer("unchanged");
    EXPECT_EQ(TNearestBuildingInfo::Position(c.buildings, c.number, layer), c.position) << c.name;
    EXPECT_EQ(*layer, String(c.layer ? c.layer : "unchanged")) << c.name;
  }
}

TEST_F(BuildingSearchTest, InterpolatesOnTheSideOfTheNumbering) {
  struct Case {
    const char* name;
    std::vector<THouse> houses;
    const char* text;
    Point point;
    const char* layer;
  };
  const Case cases[] = {
      {"13 among 10, 12, 14 on the left",
       {{0, 100, "|addr:housenumber=10"}, {1000, 100, "|addr:housenumber=12"}, {2000, 100, "|addr:housenumber=14"}},
       "13",
       Point(1500, 160),
       "building/1"},
      {"7 beyond 1, 3, 5 on the left",
       {{0, 100, "|addr:housenumber=1"},
        {1000, 100, "|addr:housenumber=3"},
        {2000, 100, "|addr:housenumber=5"},
        {0, -100, "|addr:housenumber=2"},
        {1000, -100, "|addr:housenumber=4"},
        {2000, -100, "|addr:housenumber=6"}},
       "7",
       Point(2320, 160),
       ""},
      {"8 beyond 2, 4, 6 on the right",
       {{0, 100, "|addr:housenumber=1"},
        {1000, 100, "|addr:housenumber=3"},
        {2000, 100, "|addr:housenumber=5"},
        {0, -100, "|addr:housenumber=2"},
        {1000, -100, "|addr:housenumber=4"},
        {2000, -100, "|addr:housenumber=6"}},
       "8",
       Point(2320, -160),
       ""},
      // The listed 12 stands more than 50 m away and names no street: it
      // is not found, and its number lands where it stands.
      {"a rejected listed 12",
       {{0, 100, "|addr:housenumber=10"}, {1600, 1700, "|addr:housenumber=12"}, {2000, 100, "|addr:housenumber=14"}},
       "12",
       Point(1600, 160),
       "building/1"},
      // Two on the right, one on the left: the right side is used.
      {"two on the right of other parity",
       {{0, -100, "|addr:housenumber=2"}, {2000, -100, "|addr:housenumber=6"}, {1000, 100, "|addr:housenumber=9"}},
       "5",
       Point(1500, -160),
       "building/0"},
      // Neither side used: the position the right side gives, on the left
      // (here extrapolated before 4, 3).
      {"neither side used, the right numbering",
       {{0, 100, "|addr:housenumber=2"},
        {2000, 100, "|addr:housenumber=6"},
        {0, -100, "|addr:housenumber=4"},
        {2000, -100, "|addr:housenumber=3"}},
       "5",
       Point(0, 160),
       ""},
      // ... else the position the left side gives, on the right.
      {"neither side used, the left numbering",
       {{0, 100, "|addr:housenumber=2"},
        {2000, 100, "|addr:housenumber=6"},
        {0, -100, "|addr:housenumber=4"},
        {2000, -100, "|addr:housenumber=4"}},
       "5",
       Point(1500, -160),
       "building/0"},
      {"12a reads as 12",
       {{0, 100, "|addr:housenumber=10"}, {2000, 100, "|addr:housenumber=14"}},
       "12a",
       Point(1000, 160),
       "building/0"},
      // 30 m away and naming another street: not used, so 11 lies between
      // 10 and 14.
      {"far candidate naming another street",
       {{0, 100, "|addr:housenumber=10"},
        {1600, 960, "|addr:housenumber=12|addr:street=Mill Lane"},
        {2000, 100, "|addr:housenumber=14"}},
       "11",
       Point(500, 160),
       "building/0"},
      // 15 m away: used whatever it names.
      {"near candidate naming another street",
       {{0, 100, "|addr:housenumber=10"},
        {1600, 480, "|addr:housenumber=12|addr:street=Mill Lane"},
        {2000, 100, "|addr:housenumber=14"}},
       "11",
       Point(800, 160),
       "building/0"},
  };
  for (const Case& c : cases) {
    const auto found = Search(c.houses, c.text);
    ASSERT_EQ(found.size(), 1u) << c.name;
    const MapObject& house = *found[0];
    EXPECT_EQ(house.Id(), 0u) << c.name;
    ASSERT_TRUE(house.IsPoint()) << c.name;
    EXPECT_EQ(house.ContourByIndex(0).Point(0), OutlinePoint(c.point)) << c.name;
    EXPECT_EQ(*house.LayerName(), String(c.layer)) << c.name;
    EXPECT_EQ(house.FeatureInfo().Type(), FeatureType(2729)) << c.name;
    EXPECT_EQ(HouseNumber(house), "[" + std::to_string(String(c.text).ToInt32()) + "]") << c.name;
    EXPECT_EQ(house.Label().Length(), 0u) << c.name;
    EXPECT_EQ(house.StringAttributes().Attribute(String("addr:street")), String("High Street")) << c.name;
    const AddressRelevanceData data(house.UserData());
    EXPECT_EQ(data.buildingGrade, 2) << c.name;
    EXPECT_EQ(data.streetGrade, 4) << c.name;
    EXPECT_EQ(data.streetDistance, 25u) << c.name;
  }
}

TEST_F(BuildingSearchTest, FindsOrDoesNotInterpolate) {
  const std::vector<THouse> odd = {
      {0, 100, "|addr:housenumber=1"}, {1000, 100, "|addr:housenumber=3"}, {2000, 100, "|addr:housenumber=5"}};
  struct Case {
    const char* name;
    std::vector<THouse> houses;
    const char* text;
    std::vector<std::string> found;
  };
  const Case cases[] = {
      {"a building near the street is found", odd, "3", {"3"}},
      {"a name is never interpolated", odd, "Town Hall", {}},
      {"no candidate numbered", {{0, 100, "Mill House"}, {100, 100, "|addr:housenumber=x"}}, "3", {}},
      {"not monotonic",
       {{0, 100, "|addr:housenumber=10"}, {1000, 100, "|addr:housenumber=14"}, {2000, 100, "|addr:housenumber=12"}},
       "16",
       {}},
      {"0 is not interpolated", odd, "0", {}},
      {"a minus sign is not interpolated", odd, "-", {}},
      {"a negative number is not interpolated", odd, "-4", {}},
      {"candidates numbered below 1 are not used",
       {{0, 100, "|addr:housenumber=0"}, {1000, 100, "|addr:housenumber=-2"}},
       "1",
       {}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> numbers;
    for (const auto& house : Search(c.houses, c.text)) numbers.push_back(HouseNumber(*house));
    EXPECT_EQ(numbers, c.found) << c.name;
  }

  // A street of two contours, or without a name, gets no interpolation.
  MakeStreet({{{0, 0}, {2000, 0}}, {{2000, 0}, {4000, 0}}});
  EXPECT_TRUE(Search(odd, "7").empty());
}

// A number with a letter, or a range, is found before the plain number
// that also matches it (grade 3), however much nearer the street the plain
// one stands; and the plain number before the lettered one.
TEST_F(BuildingSearchTest, RanksTheWholeNumberBeforeAPartialOne) {
  // 32 map units are a metre: 5 m, 10 m and 45 m from the street.
  const THouse near12 = {1000, 160, "|addr:housenumber=12"};
  const THouse far12a = {1100, -1440, "|addr:housenumber=12a"};
  const THouse near12a = {1100, -320, "|addr:housenumber=12a"};
  const THouse far12 = {1000, 1440, "|addr:housenumber=12"};
  const THouse near12b = {1200, 160, "|addr:housenumber=12b"};
  const THouse near3 = {3000, 160, "|addr:housenumber=3"};
  const THouse far3to7 = {3100, -1440, "|addr:housenumber=3-7"};
  struct Case {
    const char* name;
    std::vector<THouse> houses;
    const char* text;
    size_t found;
    const char* first;
  };
  const Case cases[] = {
      {"a lettered number", {near12, far12a, near12b}, "12a", 3, "12a"},
      {"the plain number", {near12a, far12}, "12", 2, "12"},
      {"a range", {near3, far3to7}, "3-7", 2, "3-7"},
  };
  for (const Case& c : cases) {
    std::vector<std::unique_ptr<MapObject>> found = Search(c.houses, c.text);
    ASSERT_EQ(found.size(), c.found) << c.name;
    SortAndDeduplicateOnAddressRelevance(found);
    EXPECT_EQ(HouseNumber(*found.front()), c.first) << c.name;
  }
}

TEST_F(BuildingSearchTest, SearchesTheLayersAndStopsWhenTold) {
  const std::vector<THouse> houses = {
      {100, 100, "|addr:housenumber=12", "building"},  {200, 100, "Twelve|addr:housenumber=12", "amenity/cafe"},
      {300, 100, "|addr:housenumber=12", "address"},   {400, 100, "|addr:housenumber=12", "shop"},
      {8000, 100, "|addr:housenumber=12", "building"}, {100, 3300, "|addr:housenumber=12", "building"}};
  EXPECT_EQ(Search(houses, "12").size(), 3u);
  EXPECT_EQ(Search(houses, "12", true).size(), 1u);
  // The search ends at the callback's first false.
  EXPECT_EQ(Search(houses, "12", false, 1).size(), 1u);
}

}  // namespace
