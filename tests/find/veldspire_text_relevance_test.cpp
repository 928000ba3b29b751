// Text relevance: the parts of the weight, the relevance keys and the
// ranking and de-duplication of found objects.
#include "find/veldspire_text_relevance.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "base/veldspire_string.h"
#include "geometry/veldspire_outline.h"
#include "geometry/veldspire_projection.h"
#include "mapdata/veldspire_feature_info.h"
#include "mapdata/veldspire_feature_type.h"
#include "mapdata/veldspire_map_object.h"
#include "support/veldspire_map_object_fixtures.h"

using namespace VeldspireCore;
using namespace VeldspireTest;

namespace {

// x is the longitude and y the latitude, in degrees. Both must stay non-zero: a location with a
// zero coordinate counts as no location, and the distance cases would then lose their distances.
const PointFP KLocation(10, 50);

FeatureInfo Type(const char* code) { return FeatureInfo(FeatureTypeFromName(String(code))); }

// The point `kilometres` north of the location on the sphere the ranking
// measures on, in map units of the Mercator projection.
OutlinePoint NorthOfLocation(double kilometres) {
  // Kilometres divided by the sphere's radius give an angle in radians, which is then turned into
  // degrees: 9 km moves the latitude by about 0.081 degrees.
  const double latitude = KLocation.y + kilometres / 6378.137 * 180 / std::numbers::pi;
  const PointFP p = MercatorProjection()->Project(PointFP(KLocation.x, latitude));
  return OutlinePoint(int32_t(std::lround(p.x)), int32_t(std::lround(p.y)));
}

// With `projected` false the object gets a null projection, so its distance cannot be measured and
// counts as 0.
std::unique_ptr<MapObject> Place(const char* label, FeatureInfo info, uint64_t id, OutlinePoint at = {0, 0},
                                 bool projected = true) {
  return MakeObject(MapObjectType::Point, {{at}}, label, info, "place", id, projected ? MercatorProjection() : nullptr);
}

std::vector<uint64_t> Ids(const std::vector<std::unique_ptr<MapObject>>& objects) {
  std::vector<uint64_t> ids;
  for (const auto& object : objects) ids.push_back(object->Id());
  return ids;
}

}  // namespace

// The weight is a sum of up to 0.5 for the feature type, 0.3 for the name match and 0.2 for
// nearness. The key is (1 - weight) * 10,000, so the most relevant object has the smallest key. An
// unmatched town without a location weighs 0.5 * 36 / 37 + 0.2 = 0.6865 and gets key 3135.
TEST(TextRelevance, WeightsAndKeys) {
  const String ely("Ely");
  struct Case {
    const char* name;
    const char* label;
    FeatureInfo info;
    double kilometres;  // below 0: at the map origin
    PointFP location;
    bool projected;
    double weight;
    int32_t key;
  };
  // The nearness part follows 0.2 / (1 + kilometres): 1 km leaves 0.1 and 9 km leaves 0.02.
  // Without a usable location or projection the distance is 0 and the full 0.2 stays.
  const Case cases[] = {
      {"whole name of a city, no location", "Ely", Type("cit"), -1, PointFP(), true, 1.0, 0},
      {"no match, no type", "Soham", FeatureInfo(), -1, PointFP(), true, 0.2, 8000},
      {"town", "Soham", Type("tow"), -1, PointFP(), true, 0.5 * 36 / 37 + 0.2, 3135},
      {"country weighs as a city", "Soham", Type("cry"), -1, PointFP(), true, 0.7, 3000},
      {"word match", "Ely Cathedral", FeatureInfo(), -1, PointFP(), true, 0.3 * 0.75 + 0.2, 5750},
      {"1 km away", "Soham", FeatureInfo(), 1, KLocation, true, 0.1, 9000},
      {"9 km away", "Soham", FeatureInfo(), 9, KLocation, true, 0.02, 9800},
      {"location on the equator is none", "Soham", FeatureInfo(), 9, PointFP(10, 0), true, 0.2, 8000},
      {"location on the prime meridian is none", "Soham", FeatureInfo(), 9, PointFP(0, 50), true, 0.2, 8000},
      {"object without projection lies at the location", "Soham", FeatureInfo(), 9, KLocation, false, 0.2, 8000},
  };
  for (const Case& c : cases) {
    const auto object =
        Place(c.label, c.info, 1, c.kilometres < 0 ? OutlinePoint() : NorthOfLocation(c.kilometres), c.projected);
    const TextRelevanceData relevance(*object, ely, c.location, nullptr);
    // The tolerance takes up the rounding of the object's position to whole map units.
    EXPECT_NEAR(relevance.Weight(), c.weight, 1e-4) << c.name;
    EXPECT_EQ(relevance.Key(), c.key) << c.name;
  }
}

TEST(TextRelevance, RanksAndKeepsOneObjectPerId) {
  const String ely("Ely");
  std::vector<std::unique_ptr<MapObject>> objects;
  objects.push_back(Place("Ely Road", FeatureInfo(), 7));  // key 5750
  objects.push_back(Place("Soham", FeatureInfo(), 3));     // key 8000
  objects.push_back(Place("Ely", Type("cit"), 7));         // the same id from another map: key 0
  objects.push_back(Place("Ely", Type("tow"), 5));         // key 135
  // Sorting by key gives 0 (id 7), 135 (id 5), 5750 (id 7) and 8000 (id 3). The second object with
  // id 7 is dropped, and each survivor carries its key as user data.
  SortAndDeduplicateOnTextRelevance(objects, ely, 0, nullptr, nullptr);
  EXPECT_EQ(Ids(objects), (std::vector<uint64_t>{7, 5, 3}));
  EXPECT_EQ(objects[0]->Label().CreateUtf8String(), "Ely") << "the more relevant copy stays";
  EXPECT_EQ(objects[0]->UserData(), 0);
  EXPECT_EQ(objects[1]->UserData(), 135);
  EXPECT_EQ(objects[2]->UserData(), 8000);
}

TEST(TextRelevance, LeavesEarlierObjectsAndShortListsAlone) {
  const String ely("Ely");
  // Exactly first + 1 objects: nothing is keyed or removed.
  std::vector<std::unique_ptr<MapObject>> two;
  two.push_back(Place("Ely", Type("cit"), 4));
  two.push_back(Place("Ely", Type("cit"), 4));
  two[0]->SetUserData(77);
  two[1]->SetUserData(88);
  // With `first` 1 only one object is open to ranking, so the call leaves the list as it is: the
  // shared id 4 stays twice and the marks 77 and 88 are not overwritten by keys.
  SortAndDeduplicateOnTextRelevance(two, ely, 1, nullptr, nullptr);
  ASSERT_EQ(two.size(), 2u);
  EXPECT_EQ(two[0]->UserData(), 77);
  EXPECT_EQ(two[1]->UserData(), 88);

  // Objects before `first` keep their place and user data, duplicates
  // among them included.
  std::vector<std::unique_ptr<MapObject>> objects;
  objects.push_back(Place("Soham", FeatureInfo(), 9));
  objects.push_back(Place("Soham", FeatureInfo(), 9));
  objects.push_back(Place("Soham", FeatureInfo(), 2));
  objects.push_back(Place("Ely", Type("cit"), 9));
  objects.push_back(Place("Ely", Type("cit"), 2));
  objects[0]->SetUserData(-5);
  objects[1]->SetUserData(-6);
  // Only the last three objects are ranked. The two with id 2 have keys 8000 and 0, and the one
  // with key 0 survives. The city with id 9 stays although earlier objects have that id, because
  // those before `first` are not compared.
  SortAndDeduplicateOnTextRelevance(objects, ely, 2, nullptr, nullptr);
  ASSERT_EQ(objects.size(), 4u);
  EXPECT_EQ(objects[0]->UserData(), -5);
  EXPECT_EQ(objects[1]->UserData(), -6);
  // Both remaining cities have key 0, so the checks do not depend on which of the two comes first.
  EXPECT_EQ(objects[2]->UserData(), 0);
  EXPECT_EQ(objects[3]->UserData(), 0);
  EXPECT_EQ(Ids(objects)[0], 9u);
}

TEST(TextRelevance, NearerObjectsRankFirst) {
  const String text("Mill");
  Outline location;
  const PointFP here = MercatorProjection()->Project(KLocation);
  location.AppendContour().AppendPoint(here.x, here.y, PointType::OnCurve);

  // The ids are deliberately not in order of distance, so an unsorted list cannot pass.
  // `projectedFirst` decides only about the first object, the one whose projection converts the
  // location.
  const auto make = [](bool projectedFirst) {
    std::vector<std::unique_ptr<MapObject>> objects;
    objects.push_back(Place("Mill", FeatureInfo(), 1, NorthOfLocation(9), projectedFirst));
    objects.push_back(Place("Mill", FeatureInfo(), 2, NorthOfLocation(1)));
    objects.push_back(Place("Mill", FeatureInfo(), 3, NorthOfLocation(20)));
    return objects;
  };
  std::vector<std::unique_ptr<MapObject>> objects = make(true);
  SortAndDeduplicateOnTextRelevance(objects, text, 0, &location, nullptr);
  // All three match the whole name and have no type, so only nearness differs: 1 km gives key
  // 6000, 9 km 6800 and 20 km about 6905.
  EXPECT_EQ(Ids(objects), (std::vector<uint64_t>{2, 1, 3}));

  // The location is converted through the first object's projection; when
  // it has none there is no location and every distance is 0.
  objects = make(false);
  SortAndDeduplicateOnTextRelevance(objects, text, 0, &location, nullptr);
  // A distance of 0 gives each object 0.3 + 0.2 = 0.5, hence key 5000, also for the two that do
  // have a projection.
  for (const auto& object : objects) EXPECT_EQ(object->UserData(), 5000) << object->Id();
}
