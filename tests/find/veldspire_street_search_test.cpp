// The street search of a map database without a street index, over an
// in-memory map: streets by name, in places and post codes, rated, joined
// and replaced by the buildings asked for.
#include "find/veldspire_street_search.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "base/veldspire_string.h"
#include "find/veldspire_address_relevance.h"
#include "find/veldspire_find_param.h"
#include "geometry/veldspire_clip.h"
#include "mapdata/veldspire_map_object.h"
#include "mapdata/veldspire_memory_map_database.h"
#include "support/veldspire_address_fixtures.h"

using namespace VeldspireCore;
using namespace VeldspireTest;

namespace {

// Upton, a village point at (0, 0) metres, with High Street in two pieces
// at y = 100 (houses 1 and 3 on it); the post-code point EX1 1AA at
// (3,000, 0) with another High Street 40 m away (house 5) and Mill Lane;
// Exton, a
// village at (20,000, 0) with a third High Street.
class StreetSearchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Add(AddressPoint(0, 0, FeatureOf("vil"), "Upton"));
    Add(AddressPoint(20000, 0, FeatureOf("vil"), "Exton"));
    Add(AddressPoint(3000, 0, FeatureOf("pco"), "|pco=EX1 1AA", "postcode"));
    Add(Road(-300, 100, 0, 100, "High Street"));
    Add(Road(0, 100, 300, 100, "High Street"));
    Add(Road(2900, -40, 3100, -40, "High Street"));
    Add(Road(2900, 20, 3100, 20, "Mill Lane"));
    Add(Road(19900, 0, 20100, 0, "High Street"));
    Add(AddressSquare(-100, 110, 4, FeatureOf("bui"), "|addr:housenumber=1", "building"));
    Add(AddressSquare(100, 110, 4, FeatureOf("bui"), "|addr:housenumber=3", "building"));
    Add(AddressSquare(3000, -30, 4, FeatureOf("bui"), "|addr:housenumber=5", "building"));
  }

  void Add(std::unique_ptr<CBasicMapObject> object) {
    uint64_t id = 0;
    db.InsertMapObject(object->Type(), *object->LayerName(), *object, object->StringAttributes(), object->FeatureInfo(),
                       id, false);
  }

  static std::unique_ptr<CBasicMapObject> Road(double x0, double y0, double x1, double y1, const char* name) {
    return AddressObject(MapObjectType::Line, {{PointFP(x0, y0), PointFP(x1, y1)}}, RoadOf(10), name, "road/minor");
  }

  std::vector<std::unique_ptr<MapObject>> Search(const FindStreetsParam& param, size_t limit = 100) {
    std::vector<std::unique_ptr<MapObject>> found;
    db.FindStreets(
        [&](std::unique_ptr<MapObject> object) {
          found.push_back(std::move(object));
          return found.size() < limit;
        },
        param, StreetAbbreviations());
    return found;
  }

  CMemoryMapDataBase db;
};

FindStreetsParam Param(const char* street, const char* city = "", const char* postCode = "",
                       const char* building = "") {
  FindStreetsParam param;
  param.street = String(street);
  param.city = String(city);
  param.postCode = String(postCode);
  param.building = String(building);
  param.method = StringMatchMethod::Loose;
  return param;
}

// Each object as "label@x" (x of its box's left edge in metres) or, for a
// building, "#number@x".
std::vector<std::string> Described(const std::vector<std::unique_ptr<MapObject>>& objects) {
  std::vector<std::string> described;
  for (const auto& object : objects) {
    const Text number = object->StringAttributes().Attribute(String("addr:housenumber"));
    described.push_back((number.IsEmpty() ? object->Label().CreateUtf8String() : "#" + number.CreateUtf8String()) +
                        "@" + std::to_string(object->CBox().minX / 32));
  }
  return described;
}

TEST_F(StreetSearchTest, FindsStreetsInPlacesAndPostCodes) {
  struct Case {
    const char* name;
    FindStreetsParam param;
    std::vector<std::string> found;
  };
  const Case cases[] = {
      {"no street text", Param("", "Upton", "EX1 1AA", "3"), {}},
      {"everywhere by name", Param("High Street"), {"High Street@-300", "High Street@2900", "High Street@19900"}},
      {"in a village, pieces joined", Param("High Street", "Upton"), {"High Street@-300"}},
      {"in a post code", Param("High Street", "", "EX1"), {"High Street@2900"}},
      {"places first, post codes after",
       Param("High Street", "Upton", "EX1"),
       {"High Street@-300", "High Street@2900"}},
      {"an unmatched place searches everywhere",
       Param("High Street", "Nowhere"),
       {"High Street@-300", "High Street@2900", "High Street@19900"}},
      {"a building replaces its street", Param("High Street", "Upton", "", "3"), {"#3@96"}},
      // No 5 on the first High Street: one is interpolated after 1 and 3.
      {"buildings on every street found", Param("High Street", "", "", "5"), {"#[5]@110", "#5@2996"}},
      {"no building found: the streets", Param("Mill Lane", "", "", "12"), {"Mill Lane@2900"}},
      {"a numbered building interpolated", Param("High Street", "Upton", "", "2"), {"#[2]@0"}},
  };
  for (const Case& c : cases) EXPECT_EQ(Described(Search(c.param)), c.found) << c.name;

  // The clip region limits the places, not the search by name.
  FindStreetsParam clipped = Param("High Street", "Exton");
  clipped.clip = ClipRegion(Rect(-32000, -32000, 32000, 32000));
  EXPECT_EQ(Described(Search(clipped)),
            (std::vector<std::string>{"High Street@-300", "High Street@2900", "High Street@19900"}));
}

TEST_F(StreetSearchTest, RatesWhatItFinds) {
  const auto inVillage = Search(Param("High Street", "Upton", "EX1"));
  ASSERT_EQ(inVillage.size(), 2u);
  const AddressRelevanceData village(inVillage[0]->UserData());
  EXPECT_EQ(village.streetGrade, 4);
  EXPECT_EQ(village.placeGrade, 4);
  EXPECT_EQ(village.placeGeoCodeType, 33);
  EXPECT_EQ(village.placeDistance, 100u);
  EXPECT_EQ(village.postCodeGrade, 0);
  const AddressRelevanceData postCode(inVillage[1]->UserData());
  EXPECT_EQ(postCode.placeGrade, 0);
  EXPECT_EQ(postCode.postCodeGrade, 3);

  const auto building = Search(Param("High Street", "Upton", "", "1"));
  ASSERT_EQ(building.size(), 1u);
  const AddressRelevanceData house(building[0]->UserData());
  EXPECT_EQ(house.buildingGrade, 4);
  EXPECT_EQ(house.streetGrade, 4);
  EXPECT_EQ(house.placeGrade, 4);
  EXPECT_EQ(house.streetDistance, 10u);
}

TEST_F(StreetSearchTest, ObeysTheCallback) {
  EXPECT_EQ(Search(Param("High Street"), 1).size(), 1u);
  // Three buildings 5: the search ends at the first false, in the building
  // phase too.
  Add(AddressSquare(20000, 10, 4, FeatureOf("bui"), "|addr:housenumber=5", "building"));
  EXPECT_EQ(Search(Param("High Street", "", "", "5")).size(), 3u);
  EXPECT_EQ(Search(Param("High Street", "", "", "5"), 1).size(), 1u);
}

}  // namespace
