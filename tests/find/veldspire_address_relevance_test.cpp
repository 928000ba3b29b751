// Address relevance: the packed form and its weight, ranking by it, and
// the rating of streets and of buildings in places and beside streets.
#include "find/veldspire_address_relevance.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "base/veldspire_string.h"
#include "geometry/veldspire_projection.h"
#include "mapdata/veldspire_basic_map_object.h"
#include "mapdata/veldspire_map_object.h"
#include "support/veldspire_address_fixtures.h"
#include "support/veldspire_map_object_fixtures.h"

using namespace VeldspireCore;
using namespace VeldspireTest;

namespace {

// The setter views its texts: they live as long as the tests.
const String KNone;
const String KExeter("Exeter");
const String KHighStreet("High Street");

// The arguments stand in packed order, from the high bits down, so a row of the table can be read
// against its hexadecimal value. streetReduced has no argument and keeps its default.
AddressRelevanceData Data(int32_t building, int32_t street, int32_t place, int32_t postCode, int32_t type,
                          uint32_t streetDistance, uint32_t placeDistance) {
  AddressRelevanceData data;
  data.buildingGrade = building;
  data.streetGrade = street;
  data.placeGrade = place;
  data.postCodeGrade = postCode;
  data.placeGeoCodeType = type;
  data.streetDistance = streetDistance;
  data.placeDistance = placeDistance;
  return data;
}

// Sorting replaces an object's packed rating with its key, so one object sent through the sort is
// enough to read the key. After a sort the user data can no longer be unpacked as
// AddressRelevanceData.
int32_t Key(const AddressRelevanceData& data) {
  std::vector<std::unique_ptr<MapObject>> objects;
  objects.push_back(AddressPoint(0, 0, FeatureInfo(), ""));
  objects[0]->SetUserData(data.ToInt64());
  SortAndDeduplicateOnAddressRelevance(objects);
  return static_cast<int32_t>(objects[0]->UserData());
}

// High Street from (0, 0) to (200, 0) metres, without a projection (one
// metre is 32 map units).
std::unique_ptr<CBasicMapObject> HighStreet(const char* attributes = "High Street") {
  return AddressObject(MapObjectType::Line, {{PointFP(0, 0), PointFP(200, 0)}}, RoadOf(10), attributes, "road");
}

// A building of 4 m by 4 m whose centre stands at (x, y) metres.
std::unique_ptr<CBasicMapObject> House(double x, double y, const char* attributes) {
  return AddressSquare(x, y, 2, FeatureOf("bui"), attributes, "building");
}

}  // namespace

// In the packed form the four grades take four bits each from bit 52 down, the place type takes
// eight bits from bit 32, and the two distances take sixteen bits each. For 0x00443025000A03E8
// that reads as grades 4, 4, 3, 0, type 0x25 = 37, street distance 0x000A = 10 and place distance
// 0x03E8 = 1000.
TEST(AddressRelevanceData, PacksWeighsAndKeys) {
  struct Case {
    const char* name;
    AddressRelevanceData data;
    int64_t packed;
    double weight;
    int32_t key;
  };
  // The weights are sums of shares: at grade 4 a building gives 0.3, a street 0.2 and a place 0.1,
  // and a city gives 0.1 for its type. The first row is 0.3 + 0.2 + 0.075 (place grade 3 of 4) +
  // 0.1 (type) + 0.1 (nearness) + 0.05 (place 1 km away) = 0.825. Its key is (1 - 0.825) * 10000 =
  // 1750, so a better match has a smaller key.
  const Case cases[] = {
      {"building, street and city", Data(4, 4, 3, 0, 37, 10, 1000), 0x00443025000A03E8, 0.825, 1750},
      {"a street alone", Data(0, 4, 0, 0, 0, 0, 0), 0x0004000000000000, 0.2, 8000},
      {"nothing", Data(0, 0, 0, 0, 0, 0, 0), 0, 0, 10000},
      {"everything, 20 m from the street", Data(4, 4, 4, 4, 37, 20, 0), 0x0044442500140000, 1.0, 0},
      {"a town weighs 36/37 of a city", Data(0, 0, 0, 0, 36, 0, 0), 0x0000002400000000, 0.1 * 36 / 37, 9027},
      {"21 m from the street: nearness 0.1", Data(4, 4, 0, 0, 0, 21, 0), 0x0044000000150000, 0.6, 4000},
      {"70 m from the street: nearness 0.002", Data(4, 4, 0, 0, 0, 70, 0), 0x0044000000460000, 0.502, 4980},
      {"nearness needs a building grade", Data(0, 4, 0, 0, 0, 0, 0), 0x0004000000000000, 0.2, 8000},
      // Nearness weighs a quarter per building grade: a partial number
      // ("12" for "12a") close to the street stays below the whole one
      // 70 m away (0.502).
      {"a partial number 10 m from the street", Data(3, 4, 0, 0, 0, 10, 0), 0x00340000000A0000, 0.5, 5000},
      {"an interpolated number", Data(2, 4, 0, 0, 0, 25, 0), 0x0024000000190000, 0.35 + 0.01, 6400},
      {"place distance 3 km", Data(0, 4, 4, 0, 33, 0, 3000), 0x0004402100000BB8, 0.2 + 0.1 + 0.0891892 + 0.025, 5858},
  };
  // Each row is checked in both directions, from fields to packed value and back, so a field that
  // overlaps its neighbour shows up in at least one of them.
  for (const Case& c : cases) {
    EXPECT_EQ(c.data.ToInt64(), c.packed) << c.name;
    // The expected weights are decimal sums typed by hand, so they need a tolerance. The
    // comparison after unpacking can be exact, because equal fields go through the same
    // arithmetic.
    EXPECT_NEAR(c.data.Weight(), c.weight, 1e-6) << c.name;
    EXPECT_EQ(Key(c.data), c.key) << c.name;
    const AddressRelevanceData back(c.packed);
    EXPECT_EQ(back.ToInt64(), c.packed) << c.name;
    EXPECT_EQ(back.Weight(), c.data.Weight()) << c.name;
  }

  // Distances above 65,535 m saturate; the others come back as they were.
  AddressRelevanceData far = Data(1, 2, 3, 4, 45, 70000, 65535);
  // 70000 does not fit sixteen bits: cut off instead of saturated it would come back as 4464, a
  // far street posing as a nearer one. 65535 is the largest distance that is kept exactly.
  const AddressRelevanceData back(far.ToInt64());
  EXPECT_EQ(back.streetDistance, 65535u);
  EXPECT_EQ(back.placeDistance, 65535u);
  EXPECT_EQ(back.buildingGrade, 1);
  EXPECT_EQ(back.streetGrade, 2);
  EXPECT_EQ(back.placeGrade, 3);
  EXPECT_EQ(back.postCodeGrade, 4);
  EXPECT_EQ(back.placeGeoCodeType, 45);
}

// Id 1 is added twice with different ratings, and the better one must survive: 0.2 + 0.1 + 0.1 +
// 0.1 gives key 5000, against 8000 for the street grade alone. The worse rating comes first, so
// keeping whichever was added first would fail.
TEST(AddressRelevance, RanksByKeyAndKeepsOneObjectPerId) {
  std::vector<std::unique_ptr<MapObject>> objects;
  // The objects share shape, layer and label, so only the id and the rating can decide what is
  // merged and how the rest is ordered.
  const auto add = [&](uint64_t id, const AddressRelevanceData& data) {
    objects.push_back(MakeObject(MapObjectType::Point, {{{0, 0}}}, "", FeatureInfo(), "road", id));
    objects.back()->SetUserData(data.ToInt64());
  };
  add(1, Data(0, 4, 0, 0, 0, 0, 0));
  add(2, Data(4, 4, 3, 0, 37, 10, 1000));
  add(1, Data(0, 4, 4, 0, 37, 0, 0));
  add(3, Data(0, 0, 0, 0, 0, 0, 0));
  SortAndDeduplicateOnAddressRelevance(objects);
  ASSERT_EQ(objects.size(), 3u);
  EXPECT_EQ(objects[0]->Id(), 2u);
  EXPECT_EQ(objects[0]->UserData(), 1750);
  EXPECT_EQ(objects[1]->Id(), 1u);
  EXPECT_EQ(objects[1]->UserData(), 5000);
  EXPECT_EQ(objects[2]->Id(), 3u);
  EXPECT_EQ(objects[2]->UserData(), 10000);
}

TEST(AddressRelevanceSetter, RatesStreetsByNamePlaceAndPostCode) {
  // The text needs a name that outlives the setter; a temporary String passed to the constructor
  // would leave the setter viewing freed text.
  const String postCode("EX1");
  AddressRelevanceSetter setter(StreetAbbreviations(), KExeter, KHighStreet, KNone, postCode);
  auto place = AddressPoint(100, 3000, FeatureOf("cit"), "Exeter");
  place->SetUserData(0);
  auto postCodeArea = AddressSquare(0, 0, 500, FeatureOf("pco"), "|pco=EX1 1AA", "postcode");

  auto road = HighStreet();
  ASSERT_TRUE(setter.SetStreetRelevance(*road, place.get(), postCodeArea.get()));
  const AddressRelevanceData data(road->UserData());
  EXPECT_EQ(data.streetGrade, 4);
  EXPECT_EQ(data.placeGrade, 4);
  EXPECT_EQ(data.placeGeoCodeType, 37);
  // The place stands at x = 100 m, between the street's ends, so its distance is the perpendicular
  // 3000 m and not the longer way to an end point.
  EXPECT_EQ(data.placeDistance, 3000u);
  // "EX1" is only part of the area's "EX1 1AA", so the grade is 3 and not 4.
  EXPECT_EQ(data.postCodeGrade, 3);
  EXPECT_EQ(data.buildingGrade, 0);
  EXPECT_EQ(setter.PlaceId(), 1u);
  EXPECT_EQ(setter.PlaceScale(), 1.0);

  // The abbreviated name matches through the dictionary.
  auto abbreviated = HighStreet("High St");
  // Place and post code area may both be null; the street is then accepted on its name alone.
  EXPECT_TRUE(setter.SetStreetRelevance(*abbreviated, nullptr, nullptr));
  EXPECT_EQ(AddressRelevanceData(abbreviated->UserData()).streetGrade, 4);

  // A street whose name does not match is rejected, whatever its place.
  auto other = HighStreet("Low Road");
  // The nonzero value shows that a rejection clears the user data, so no rating from an earlier
  // search stays behind.
  other->SetUserData(77);
  EXPECT_FALSE(setter.SetStreetRelevance(*other, place.get(), postCodeArea.get()));
  EXPECT_EQ(other->UserData(), 0);
}

TEST(AddressRelevanceSetter, CachesThePlaceById) {
  AddressRelevanceSetter setter(StreetAbbreviations(), KExeter, KHighStreet, KNone, KNone);
  // A place of id 0 is never taken while nothing else has been.
  auto zero = MakeObject(MapObjectType::Point, {{{0, 5000 * 32}}}, "Exeter", FeatureOf("cit"), "place", 0);
  auto road = HighStreet();
  ASSERT_TRUE(setter.SetStreetRelevance(*road, zero.get(), nullptr));
  EXPECT_EQ(AddressRelevanceData(road->UserData()).placeGrade, 0);
  EXPECT_EQ(AddressRelevanceData(road->UserData()).placeGeoCodeType, 0);

  // A place taken once is not taken again under the same id, even when it
  // lies elsewhere.
  auto first = AddressPoint(0, 1000, FeatureOf("tow"), "Exeter");
  // Both points must carry the same id for this check. Had the second been taken, the distance
  // would be 9000 and the type no longer 36. The setter therefore relies on different places
  // having different ids.
  auto moved = AddressPoint(0, 9000, FeatureOf("vil"), "Exeter");
  ASSERT_TRUE(setter.SetStreetRelevance(*road, first.get(), nullptr));
  ASSERT_TRUE(setter.SetStreetRelevance(*road, moved.get(), nullptr));
  EXPECT_EQ(AddressRelevanceData(road->UserData()).placeDistance, 1000u);
  EXPECT_EQ(AddressRelevanceData(road->UserData()).placeGeoCodeType, 36);
}

TEST(AddressRelevanceSetter, RatesBuildingsInPlaces) {
  const String townHall("Town Hall");
  // The street text is empty here, so the building is rated by its own name and the place, and the
  // street grade stays 0.
  AddressRelevanceSetter setter(StreetAbbreviations(), KExeter, KNone, townHall, KNone);
  auto place = AddressPoint(0, 0, FeatureOf("cit"), "Exeter");
  auto hall = House(0, 1500, "Town Hall");
  ASSERT_TRUE(setter.SetBuildingInCityRelevance(*hall, *place));
  const AddressRelevanceData data(hall->UserData());
  EXPECT_EQ(data.buildingGrade, 4);
  EXPECT_EQ(data.streetGrade, 0);
  EXPECT_EQ(data.placeGrade, 4);
  EXPECT_EQ(data.placeGeoCodeType, 37);
  // The place distance runs to the nearest edge of the building: the centre is 1500 m away and the
  // square reaches 2 m towards the place.
  EXPECT_EQ(data.placeDistance, 1498u);
  // At 10 m this building is far closer than the hall, yet distance cannot make up for a name that
  // does not match.
  auto inn = House(0, 10, "Red Lion");
  EXPECT_FALSE(setter.SetBuildingInCityRelevance(*inn, *place));
  EXPECT_EQ(inn->UserData(), 0);
}

TEST(AddressRelevanceSetter, RatesBuildingsBesideStreets) {
  const String number("12");
  struct Case {
    const char* name;
    const char* streetName;
    double y;  // metres from the street
    const char* building;
    bool fuzzy;
    bool interpolated;
    bool accepted;
    // Rejected rows hold 0 here, which is not compared, since the loop moves on after checking
    // that the rating was cleared.
    uint32_t distance;
    // The own street names the street asked for only without the
    // dictionary's words.
    bool reduced = false;
  };
  // A building that names no street is accepted up to and including 50 m, counted from its centre.
  // Naming the street lifts that limit, as at 900 m, while naming another one rejects the building
  // even at 1 m. When the street's name holds nothing but dictionary words, the building's own
  // street decides nothing and the 50 m limit applies again.
  const Case cases[] = {
      {"50 m away", "High Street", 50, "|addr:housenumber=12", false, false, true, 50},
      {"51 m away", "High Street", 51, "|addr:housenumber=12", false, false, false, 0},
      {"51 m away, named street", "High Street", 51, "|addr:housenumber=12|addr:street=High St", false, false, true,
       51},
      {"far, named street", "High Street", 900, "|addr:housenumber=12|addr:street=High Street", false, false, true,
       900},
      {"on the street, another street named", "High Street", 1, "|addr:housenumber=12|addr:street=Mill Lane", false,
       false, false, 0},
      {"street of dictionary words only", "Street", 51, "|addr:housenumber=12|addr:street=Mill Lane", false, false,
       false, 0},
      {"street of dictionary words only, near", "Street", 10, "|addr:housenumber=12|addr:street=Mill Lane", false,
       false, true, 10},
      {"another number", "High Street", 10, "|addr:housenumber=14", false, false, false, 0},
      {"number in a range", "High Street", 10, "|addr:housenumber=10-14", false, false, true, 10},
      {"fuzzy grade without the fuzzy flag", "High Street", 10, "|addr:housename=Ivy House 13", false, false, false, 0},
      {"interpolated, not fuzzy", "High Street", 10, "|addr:housenumber=[12]", false, true, false, 0},
      {"interpolated, fuzzy", "High Street", 300, "|addr:housenumber=[12]", true, true, true, 25},
      {"named street shares the words left", "High Street", 5, "|addr:housenumber=12|addr:street=High Road", false,
       false, true, 5, true},
      {"named street abbreviated", "High Street", 5, "|addr:housenumber=12|addr:street=High St", false, false, true, 5,
       false},
      {"named street a word of the one asked for", "High Street", 5, "|addr:housenumber=12|addr:street=High", false,
       false, true, 5, false},
  };
  for (const Case& c : cases) {
    AddressRelevanceSetter setter(StreetAbbreviations(), KNone, KHighStreet, number, KNone);
    auto road = HighStreet(c.streetName);
    // The setter refuses a street called only "Street", but those rows go on all the same, because
    // the next line gives the road its rating by hand.
    ASSERT_TRUE(setter.SetStreetRelevance(*road, nullptr, nullptr) || std::string(c.streetName) == "Street") << c.name;
    // The building's rating is built on the one stored in the road, so the road must be rated
    // first. The grades 4, 2 and 1 differ, so a mix-up while copying would be seen.
    road->SetUserData(Data(0, 4, 2, 1, 33, 0, 700).ToInt64());
    auto house = House(100, c.y, c.building);
    house->SetUserData(99);
    EXPECT_EQ(setter.SetBuildingInStreetRelevance(*house, *road, c.fuzzy, c.interpolated), c.accepted) << c.name;
    if (!c.accepted) {
      EXPECT_EQ(house->UserData(), 0) << c.name;
      continue;
    }
    const AddressRelevanceData data(house->UserData());
    EXPECT_EQ(data.streetDistance, c.distance) << c.name;
    // An interpolated number has the fixed grade 2, and its distance is reported as 25 m even for
    // the house 300 m away.
    EXPECT_EQ(data.buildingGrade, c.interpolated ? 2 : house->MatchType(number, nullptr)) << c.name;
    // The street's own rating is kept.
    EXPECT_EQ(data.streetGrade, 4) << c.name;
    EXPECT_EQ(data.placeGrade, 2) << c.name;
    EXPECT_EQ(data.postCodeGrade, 1) << c.name;
    EXPECT_EQ(data.placeGeoCodeType, 33) << c.name;
    EXPECT_EQ(data.placeDistance, 700u) << c.name;
    // Only "High Road" sets the mark: without the dictionary's words both names come down to
    // "High". "High St" is the same name abbreviated, and "High" is a word of the name as it
    // stands, so neither counts as reduced.
    EXPECT_EQ(data.streetReduced, c.reduced) << c.name;
  }
}

// A building whose "addr:street" is the street asked for ranks before one
// whose own street shares only the words left without the dictionary's,
// however much nearer the street that one stands; the mark survives
// packing and adds 10,001 to the key.
TEST(AddressRelevanceSetter, RanksTheStreetAskedForBeforeAReducedOne) {
  const String number("12");
  AddressRelevanceSetter setter(StreetAbbreviations(), KNone, KHighStreet, number, KNone);
  auto road = HighStreet();
  ASSERT_TRUE(setter.SetStreetRelevance(*road, nullptr, nullptr));
  std::vector<std::unique_ptr<MapObject>> buildings;
  // The ids must differ, or the sort would merge the two buildings into one.
  buildings.push_back(MakeObject(MapObjectType::Point, {{{100 * 32, 2 * 32}}},
                                 "|addr:housenumber=12|addr:street=High Road", FeatureOf("bui"), "building", 1));
  buildings.push_back(MakeObject(MapObjectType::Point, {{{100 * 32, 400 * 32}}},
                                 "|addr:housenumber=12|addr:street=High Street", FeatureOf("bui"), "building", 2));
  for (const auto& building : buildings)
    ASSERT_TRUE(setter.SetBuildingInStreetRelevance(*building, *road, false, false));
  // The rating is copied before the sort, which overwrites the user data with the key.
  const AddressRelevanceData near(buildings[0]->UserData());
  ASSERT_TRUE(near.streetReduced);
  EXPECT_EQ(AddressRelevanceData(near.ToInt64()).ToInt64(), buildings[0]->UserData());
  // The mark sits in bit 56, just above the building grade. The cast to unsigned keeps the shift
  // from spreading a sign bit.
  EXPECT_EQ(static_cast<uint64_t>(near.ToInt64()) >> 56, 1u);
  // Ordinary keys end at 10000, so adding 10001 puts even a perfect reduced match behind the worst
  // ordinary one. Here the weight is 0.3 + 0.2 + 0.1 = 0.6, which gives 4000 + 10001 = 14001.
  const int32_t nearKey = static_cast<int32_t>(std::lround((1 - near.Weight()) * 10000)) + 10001;
  // By weight alone the nearer building would come first, so the order checked below can only come
  // from the mark.
  EXPECT_GT(near.Weight(), AddressRelevanceData(buildings[1]->UserData()).Weight());

  SortAndDeduplicateOnAddressRelevance(buildings);
  ASSERT_EQ(buildings.size(), 2u);
  EXPECT_EQ(buildings[0]->Id(), 2u);
  EXPECT_EQ(buildings[1]->Id(), 1u);
  EXPECT_EQ(buildings[1]->UserData(), nearKey);
}

TEST(AddressRelevanceSetter, MeasuresInGroundMetres) {
  // At 60 degrees north a Mercator map unit is half a ground unit: a
  // building 100 projected metres from the street stands 50 m away.
  const String number("12");
  AddressRelevanceSetter setter(StreetAbbreviations(), KNone, KHighStreet, number, KNone);
  const std::shared_ptr<Projection> mercator = MercatorProjection();
  // The fixtures take metres and the projection returns map units, hence the divisions by 32
  // below.
  const PointFP origin = mercator->Project(PointFP(0, 60));
  auto road = AddressObject(MapObjectType::Line,
                            {{PointFP(origin.x / 32, origin.y / 32), PointFP(origin.x / 32 + 400, origin.y / 32)}},
                            RoadOf(10), "High Street", "road", mercator);
  ASSERT_TRUE(setter.SetStreetRelevance(*road, nullptr, nullptr));
  auto house = AddressObject(MapObjectType::Point, {{PointFP(origin.x / 32 + 200, origin.y / 32 + 100)}},
                             FeatureOf("bui"), "|addr:housenumber=12", "building", mercator);
  // The house names no street, so the 50 m limit applies to it: measured in projected metres it
  // would stand 100 m away and be rejected.
  ASSERT_TRUE(setter.SetBuildingInStreetRelevance(*house, *road, false, false));
  // The scale changes slightly with latitude and distances are whole metres, so one metre of
  // tolerance is allowed.
  EXPECT_NEAR(AddressRelevanceData(house->UserData()).streetDistance, 50, 1);
}
