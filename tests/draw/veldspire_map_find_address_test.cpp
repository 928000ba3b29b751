// Finding the objects that match a structured address: street addresses,
// places with the buildings and points of interest near them, narrowing by
// islands and areas, the fallback finds, and the ranking of places.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "draw/veldspire_map.h"
#include "find/veldspire_address_relevance.h"
#include "find/veldspire_find_param.h"
#include "find/veldspire_find_streets_param.h"
#include "framework/veldspire_framework_map_dataset.h"
#include "geometry/veldspire_projection.h"
#include "mapdata/veldspire_address.h"
#include "mapdata/veldspire_basic_map_object.h"
#include "mapdata/veldspire_layer_request.h"
#include "mapdata/veldspire_map_object.h"
#include "mapdata/veldspire_memory_map_database.h"
#include "mapdata/veldspire_type1_map_database.h"
#include "support/veldspire_address_fixtures.h"
#include "support/veldspire_map_dataset_fixtures.h"
#include "support/veldspire_map_object_fixtures.h"
#include "support/veldspire_test_town.h"

using namespace VeldspireCore;
using namespace VeldspireTest;

namespace {

using FoundList = std::vector<std::unique_ptr<MapObject>>;

// Each object as its label, or "#number" for a numbered building, with
// "@x" (its box's left edge in whole metres) when `where`.
std::vector<std::string> FoundLabels(const FoundList& objects, bool where = false) {
  std::vector<std::string> labels;
  for (const auto& object : objects) {
    const Text number = object->StringAttributes().Attribute(String("addr:housenumber"));
    std::string label = number.IsEmpty() ? object->Label().CreateUtf8String() : "#" + number.CreateUtf8String();
    if (where) label += "@" + std::to_string(static_cast<int>(std::floor(object->CBox().minX / 32.0)));
    labels.push_back(label);
  }
  return labels;
}

// A structured address from "part=value" entries.
Address AddressOf(std::initializer_list<std::pair<const char*, const char*>> parts) {
  Address address;
  for (const auto& [part, value] : parts) {
    const std::string name(part);
    String* target = name == "building"       ? &address.Building
                     : name == "feature"      ? &address.Feature
                     : name == "street"       ? &address.Street
                     : name == "sublocality"  ? &address.SubLocality
                     : name == "locality"     ? &address.Locality
                     : name == "island"       ? &address.Island
                     : name == "subadminarea" ? &address.SubAdminArea
                     : name == "adminarea"    ? &address.AdminArea
                     : name == "country"      ? &address.Country
                                              : &address.PostCode;
    *target = String(value);
  }
  return address;
}

}  // namespace

// A map in Mercator about the origin, objects given in metres: Ashford, a
// city at (0, 0) on the Isle of Ash, with its suburb Eastgate at (2,000, 0),
// a town hall, a bakery and an inn, and Mill Lane with houses 1 and 3;
// Ashby, a village at (20,000, 0) with its own town hall and Mill Lane
// (houses 1 and 3) in the second database; a second Ashford, a village at
// (40,000, 0) off the island; a town hall far from every place. The country
// Ashland holds everything, Farland only the second Ashford; Ashshire is an
// admin area twice (levels 3 and 4) and a district once (level 7). Two
// hamlets called Oldmill, near Ashford at (5,000, 0) and near Ashby at
// (20,600, 0), have houses numbered 4 whose street is the hamlet's name;
// beside the first stand a house 4 of Mill Lane and one without a street,
// and 700 m from it house 6 of Oldmill. Quarry Road runs through
// Ashby and again 3 km east, where house 9 gives Ashby as its city and
// house 11 Ashford.
class MapFindAddressTest : public testing::Test {
 protected:
  static constexpr uint32_t KMain = FrameworkMapDataSet::KMainMapHandle;
  static constexpr uint32_t KSecond = FrameworkMapDataSet::KInMemoryMapHandle;

  void SetUp() override {
    m_dataSet = MakeMemoryMapDataSet(MercatorProjection());
    m_map = std::make_unique<CMap>(m_dataSet, 256, 256);
    Add(AddressSquare(0, 0, 60000, FeatureOf("cou", 2), "Ashland", "boundary/major"));
    Add(AddressSquare(40000, 0, 5000, FeatureOf("cou", 2), "Farland", "boundary/major"));
    Add(AddressSquare(0, 0, 10000, FeatureOf("isl"), "Isle of Ash", "outline"));
    Add(AddressSquare(0, 0, 30000, FeatureOf("adm", 4), "Ashshire", "boundary/minor"));
    Add(AddressSquare(0, 0, 31000, FeatureOf("adm", 3), "Ashshire", "boundary/minor"));
    Add(AddressSquare(0, 0, 32000, FeatureOf("adm", 7), "Ashshire", "boundary/minor"));
    Add(AddressPoint(0, 0, FeatureOf("cit"), "Ashford", "place/city"));
    Add(AddressPoint(1000, 0, FeatureOf("sub"), "Eastgate", "place/suburb"));
    Add(AddressPoint(60000, 0, FeatureOf("vil"), "Ashby Magna", "place/village"));
    Add(AddressPoint(20000, 0, FeatureOf("vil"), "Ashby", "place/village"));
    Add(AddressSquare(0, -500, 400, FeatureOf("pco"), "AS1 1AA|pco=AS1 1AA", "postcode"));
    Add(AddressPoint(40000, 0, FeatureOf("vil"), "Ashford", "place/village"));
    Add(AddressPoint(100, 100, FeatureOf("pbu"), "Town Hall", "amenity"));
    Add(AddressPoint(20100, 0, FeatureOf("pbu"), "Town Hall", "amenity"));
    Add(AddressPoint(50000, 0, FeatureOf("pbu"), "Town Hall", "amenity"));
    Add(AddressPoint(300, 100, FeatureOf("res"), "Bakery", "amenity"));
    Add(AddressPoint(400, 100, FeatureOf("res"), "Inn", "amenity"));
    Street(0, KMain);
    Street(20000, KSecond);
    for (const double x : {5000.0, 20600.0}) {
      Add(AddressPoint(x, 0, FeatureOf("ham"), "Oldmill", "place/hamlet"));
      Add(AddressSquare(x + 100, 0, 4, FeatureOf("bui"), "|addr:housenumber=4|addr:street=Oldmill", "building"));
    }
    Add(AddressSquare(5000, 100, 4, FeatureOf("bui"), "|addr:housenumber=4|addr:street=Mill Lane", "building"));
    Add(AddressSquare(5000, -100, 4, FeatureOf("bui"), "|addr:housenumber=4", "building"));
    Add(AddressSquare(5700, 0, 4, FeatureOf("bui"), "|addr:housenumber=6|addr:street=Oldmill", "building"));
    for (const double x : {20000.0, 23000.0})
      Add(AddressObject(MapObjectType::Line, {{PointFP(x - 300, -200), PointFP(x + 300, -200)}}, RoadOf(10),
                        "Quarry Road", "road/minor"));
    Add(AddressSquare(23000, -190, 4, FeatureOf("bui"), "|addr:housenumber=9|addr:street=Quarry Road|addr:city=Ashby",
                      "building"));
    Add(AddressSquare(23100, -190, 4, FeatureOf("bui"),
                      "|addr:housenumber=11|addr:street=Quarry Road|addr:city=Ashford", "building"));
  }

  void Add(std::unique_ptr<CBasicMapObject> object, uint32_t handle = KMain) {
    uint64_t id = 0;
    m_dataSet->InsertMapObject(handle, object->Type(), String(*object->LayerName()), *object,
                               String(object->StringAttributes()), object->FeatureInfo(), id, false);
  }
  // Mill Lane from x - 300 to x + 300 at y = 200 m, with houses 1 and 3
  // on its north side.
  void Street(double x, uint32_t handle) {
    Add(AddressObject(MapObjectType::Line, {{PointFP(x - 300, 200), PointFP(x + 300, 200)}}, RoadOf(10), "Mill Lane",
                      "road/minor"),
        handle);
    Add(AddressSquare(x - 100, 210, 4, FeatureOf("bui"), "|addr:housenumber=1", "building"), handle);
    Add(AddressSquare(x + 100, 210, 4, FeatureOf("bui"), "|addr:housenumber=3", "building"), handle);
  }

  FoundList Find(const Address& address, size_t maxCount = 50, bool fuzzy = false) {
    return m_map->FindAddress(address, maxCount, fuzzy);
  }

  std::shared_ptr<FrameworkMapDataSet> m_dataSet;
  std::unique_ptr<CMap> m_map;
};

TEST_F(MapFindAddressTest, FindsWhatTheAddressPartsName) {
  struct Case {
    const char* name;
    Address address;
    std::vector<std::string> found;
    size_t maxCount = 50;
    // Results that rank alike come in no set order.
    bool anyOrder = false;
  };
  const Case cases[] = {
      {"a street alone, in every database, the areas unused",
       AddressOf({{"street", "Mill Lane"}, {"island", "Nowhere"}, {"adminarea", "Farland"}, {"country", "Farland"}}),
       {"Mill Lane@-300", "Mill Lane@19700"},
       50,
       true},
      {"a street in a locality that matches no place",
       AddressOf({{"street", "Mill Lane"}, {"locality", "Nowhereville"}}),
       {"Mill Lane@-300", "Mill Lane@19700"},
       50,
       true},
      {"a street in a locality", AddressOf({{"street", "Mill Lane"}, {"locality", "Ashby"}}), {"Mill Lane@19700"}},
      {"a house on a street",
       AddressOf({{"street", "Mill Lane"}, {"building", "3"}, {"locality", "Ashby"}}),
       {"#3@20096"}},
      {"a locality alone gives its places", AddressOf({{"locality", "Ashby"}}), {"Ashby@20000", "Ashby Magna@60000"}},
      {"the buildings near a place come before it",
       AddressOf({{"building", "Town Hall"}, {"locality", "Ashby"}}),
       {"Town Hall@20100", "Ashby@20000", "Ashby Magna@60000"}},
      {"points of interest near a place",
       AddressOf({{"feature", "Bakery"}, {"locality", "Ashford"}, {"island", "Isle of Ash"}}),
       {"Bakery@300", "Ashford@0"}},
      {"a building in a locality that matches no place: found anywhere",
       AddressOf({{"building", "Town Hall"}, {"locality", "Nowhereville"}}),
       {"Town Hall@100", "Town Hall@20100", "Town Hall@50000"},
       50,
       true},
      {"a house that names the locality beyond the place's reach, before the street in the place",
       AddressOf({{"street", "Quarry Road"}, {"building", "9"}, {"locality", "Ashby"}}),
       {"#9@22996", "Quarry Road@19700"}},
      {"a house of that street that names another locality",
       AddressOf({{"street", "Quarry Road"}, {"building", "11"}, {"locality", "Ashby"}}),
       {"Quarry Road@19700"}},
      {"a street that names a place: the house near it in the locality",
       AddressOf({{"street", "Oldmill"}, {"building", "4"}, {"locality", "Ashford"}}),
       {"#4@5096"}},
      {"the same in the other locality",
       AddressOf({{"street", "Oldmill"}, {"building", "4"}, {"locality", "Ashby"}}),
       {"#4@20696"}},
      {"the same without a locality, near either place",
       AddressOf({{"street", "Oldmill"}, {"building", "4"}}),
       {"#4@20696", "#4@5096"},
       50,
       true},
      {"the same in a locality that holds neither place",
       AddressOf({{"street", "Oldmill"}, {"building", "4"}, {"locality", "Ashby Magna"}}),
       {"#4@20696", "#4@5096"},
       50,
       true},
      {"the same beyond the points of interest's reach",
       AddressOf({{"street", "Oldmill"}, {"building", "6"}, {"locality", "Ashford"}}),
       {"#6@5696"}},
      {"a street that names a place, no building: the place",
       AddressOf({{"street", "Oldmill"}, {"locality", "Ashford"}}),
       {"Oldmill@5000"}},
      {"a number near no such place", AddressOf({{"street", "Oldmill"}, {"building", "7"}}), {}},
      {"a post code alone", AddressOf({{"postcode", "AS1 1AA"}}), {"AS1 1AA@-400"}},
      {"an island alone", AddressOf({{"island", "Isle of Ash"}}), {"Isle of Ash@-10000"}},
      {"an admin area alone: levels 3 and 4, the country unused",
       AddressOf({{"adminarea", "Ashshire"}, {"country", "Nowhere"}}),
       {"Ashshire", "Ashshire"}},
      {"the admin areas cut to the count asked for", AddressOf({{"adminarea", "Ashshire"}}), {"Ashshire"}, 1},
      {"a district alone", AddressOf({{"subadminarea", "Ashshire"}}), {"Ashshire@-32000"}},
      {"a country alone", AddressOf({{"country", "Farland"}}), {"Farland@35000"}},
      {"nothing asked", Address(), {}},
      {"maximum 0", AddressOf({{"locality", "Ashby"}}), {}, 0},
  };
  for (const Case& c : cases) {
    const FoundList found = Find(c.address, c.maxCount);
    // The admin areas differ only in size: compare their labels alone.
    const bool where = c.found.empty() || c.found[0].find('@') != std::string::npos;
    std::vector<std::string> labels = FoundLabels(found, where);
    if (c.anyOrder) std::sort(labels.begin(), labels.end());
    EXPECT_EQ(labels, c.found) << c.name;
  }
}

TEST_F(MapFindAddressTest, IslandsAndAreasNarrowThePlacesFound) {
  struct Case {
    const char* name;
    Address address;
    std::vector<std::string> found;
  };
  const Case cases[] = {
      {"both places called Ashford", AddressOf({{"locality", "Ashford"}}), {"Ashford@0", "Ashford@40000"}},
      {"the island keeps the one on it",
       AddressOf({{"locality", "Ashford"}, {"island", "Isle of Ash"}}),
       {"Ashford@0"}},
      {"an island that matches nothing narrows nothing",
       AddressOf({{"locality", "Ashford"}, {"island", "Nowhere"}}),
       {"Ashford@0", "Ashford@40000"}},
      {"island and country both narrow",
       AddressOf({{"locality", "Ashford"}, {"island", "Isle of Ash"}, {"country", "Farland"}}),
       {}},
      {"a country that holds both",
       AddressOf({{"locality", "Ashford"}, {"country", "Ashland"}}),
       {"Ashford@0", "Ashford@40000"}},
      {"a country that holds one", AddressOf({{"locality", "Ashford"}, {"country", "Farland"}}), {"Ashford@40000"}},
      {"an admin area", AddressOf({{"locality", "Ashford"}, {"adminarea", "Ashshire"}}), {"Ashford@0"}},
  };
  for (const Case& c : cases) {
    FoundList found = Find(c.address);
    // The two places rank alike: compare them in place order.
    std::vector<std::string> labels = FoundLabels(found, true);
    std::sort(labels.begin(), labels.end());
    EXPECT_EQ(labels, c.found) << c.name;
  }
}

TEST_F(MapFindAddressTest, LocalityAndSubLocalityRunTwoSearchesWithoutDuplicates) {
  // The second database has no places: each search finds its Mill Lane
  // anywhere, and the result holds it once.
  FindStreetsParam param;
  param.street = String("Mill Lane");
  param.method = StringMatchMethod::Loose;
  param.city = String("Ashford");
  const FoundList inLocality = m_map->FindStreetAddress(param);
  param.city = String("Eastgate");
  const FoundList inSubLocality = m_map->FindStreetAddress(param);
  const std::vector<std::string> both{"Mill Lane@-300", "Mill Lane@19700"};
  ASSERT_EQ(FoundLabels(inLocality, true), both);
  ASSERT_EQ(FoundLabels(inSubLocality, true), std::vector<std::string>{"Mill Lane@19700"});
  std::vector<std::string> labels = FoundLabels(
      Find(AddressOf({{"street", "Mill Lane"}, {"locality", "Ashford"}, {"sublocality", "Eastgate"}})), true);
  std::sort(labels.begin(), labels.end());
  EXPECT_EQ(labels, both);

  // Buildings near both places come once too, before both places.
  EXPECT_EQ(
      FoundLabels(Find(AddressOf({{"building", "Town Hall"}, {"locality", "Ashford"}, {"sublocality", "Eastgate"}})),
                  true),
      (std::vector<std::string>{"Town Hall@100", "Ashford@0", "Eastgate@1000", "Ashford@40000"}));
}

TEST_F(MapFindAddressTest, InterpolatedHousesOnSeveralStreetsKeepOnlyTheBest) {
  // No house 2 on either Mill Lane: each street gets an interpolated one,
  // all of id 0.
  FindStreetsParam param;
  param.street = String("Mill Lane");
  param.building = String("2");
  param.method = StringMatchMethod::Loose;
  const FoundList interpolated = m_map->FindStreetAddress(param);
  ASSERT_EQ(interpolated.size(), 2u);
  EXPECT_EQ(interpolated[0]->Id(), 0u);
  EXPECT_EQ(interpolated[1]->Id(), 0u);
  EXPECT_EQ(FoundLabels(Find(AddressOf({{"street", "Mill Lane"}, {"building", "2"}}))),
            std::vector<std::string>{"#[2]"});
}

TEST_F(MapFindAddressTest, AnExactlyMatchedLocalityRanksAboveALooseOne) {
  // Ashby Magna, matching at word boundaries only, has the smaller id: were
  // the places left unrated, both would tie and keep that order.
  const FoundList found = Find(AddressOf({{"locality", "Ashby"}}));
  ASSERT_EQ(FoundLabels(found), (std::vector<std::string>{"Ashby", "Ashby Magna"}));
  EXPECT_LT(found[1]->Id(), found[0]->Id());
  // Two village matches of the sub-locality, after the suburb that the
  // locality names exactly.
  EXPECT_EQ(FoundLabels(Find(AddressOf({{"locality", "Eastgate"}, {"sublocality", "Ashby"}}))),
            (std::vector<std::string>{"Eastgate", "Ashby", "Ashby Magna"}));
}

TEST_F(MapFindAddressTest, AFallbackFindReturnsAtMostAHundred) {
  for (int i = 0; i < 120; i++) Add(AddressPoint(-20000 - 10.0 * i, 0, FeatureOf("kio"), "Kiosk", "amenity"));
  EXPECT_EQ(Find(AddressOf({{"feature", "Kiosk"}}), 1000).size(), 100u);
  EXPECT_EQ(Find(AddressOf({{"feature", "Kiosk"}}), 7).size(), 7u);
}

// An in-memory map that notes the text searches asked of it.
class TextSearchSpyDataBase : public CMemoryMapDataBase {
 public:
  using CMemoryMapDataBase::CMemoryMapDataBase;
  struct TSearch {
    std::string text;
    uint16_t method;
    Rect clip;
  };
  void FindText(ObjectCallback callback, const FindTextParam& param, Deadline deadline) override {
    searches.push_back({param.text.CreateUtf8String(), param.method.Bits(), param.clip.Rect()});
    CMemoryMapDataBase::FindText(std::move(callback), param, deadline);
  }
  std::vector<TSearch> searches;
};

TEST(MapFindAddress, ShortTextsAreNeverMatchedFuzzilyNearAPlace) {
  CWritableDataBaseParam dbParam;
  auto db = std::make_unique<TextSearchSpyDataBase>(dbParam);
  TextSearchSpyDataBase& spy = *db;
  CMap map(std::make_shared<FrameworkMapDataSet>(MakeFrameworkEngine(), std::move(db)), 256, 256);
  // A city without projection: its square is 192,000 units each way.
  const auto city = AddressPoint(0, 0, FeatureOf("cit"), "Ashford", "place/city");
  const uint16_t fuzzy = StringMatchMethod::Fuzzy.Bits();
  const uint16_t loose = StringMatchMethod::Loose.Bits();
  const struct {
    const char* text;
    uint16_t method;
  } cases[] = {{"Bakary", fuzzy}, {"Inns", fuzzy}, {"Imn", loose}, {"I", loose}};
  for (const auto& c : cases) {
    spy.searches.clear();
    map.FindPointsOfInterestNearLocality(*city, StringMatchMethod::Fuzzy, String(c.text));
    ASSERT_EQ(spy.searches.size(), 1u) << c.text;
    EXPECT_EQ(spy.searches[0].method, c.method) << c.text;
    EXPECT_EQ(spy.searches[0].clip, Rect(-192000, -192000, 192000, 192000)) << c.text;
  }
  // The whole address search: the place by its name fuzzily, the short
  // text near it not.
  uint64_t id = 0;
  spy.InsertMapObject(city->Type(), *city->LayerName(), *city, city->StringAttributes(), city->FeatureInfo(), id,
                      false);
  spy.searches.clear();
  map.FindAddress(AddressOf({{"feature", "Imn"}, {"locality", "Ashford"}}), 10, true);
  ASSERT_EQ(spy.searches.size(), 2u);
  EXPECT_EQ(spy.searches[0].text, "Ashford");
  EXPECT_EQ(spy.searches[0].method, fuzzy);
  EXPECT_EQ(spy.searches[1].text, "Imn");
  EXPECT_EQ(spy.searches[1].method, loose);
}

TEST_F(MapFindAddressTest, PointPlacesAreSearchedWithinTheirKindsRadiusOnTheGround) {
  // A city at 60 degrees north, where Mercator stretches the ground about
  // twofold: its 6 km reach 12 km of the map each way.
  const std::shared_ptr<Projection> projection = MercatorProjection();
  const PointFP centre = projection->Project(PointFP(10, 60));
  const PointFP k = projection->DistortionAtPoint(PointFP(10, 60));
  ASSERT_GT(k.x, 1.9);
  const double reachX = k.x * 192000;
  const double reachY = k.y * 192000;
  CBasicMapObject city(RefCountedString("place/city"), MapObjectType::Point, projection, 7);
  city.AppendContour().AppendPoint(OutlinePoint(RoundToInt32(centre.x), RoundToInt32(centre.y)));
  city.SetFeatureInfo(FeatureOf("cit"));
  const struct {
    double dx;
    double dy;
    bool found;
  } cases[] = {{0.99, 0, true}, {1.01, 0, false}, {0, 0.99, true}, {0, -1.01, false}, {-0.99, -0.99, true}};
  for (const auto& c : cases) {
    SetUp();
    const Point at = RoundedPoint(PointFP(centre.x + c.dx * reachX, centre.y + c.dy * reachY));
    uint64_t id = 0;
    Outline point;
    point.AppendContour().AppendPoint(OutlinePoint(at.x, at.y));
    m_dataSet->InsertMapObject(KMain, MapObjectType::Point, String("amenity"), point, String("Lighthouse"),
                               FeatureOf("lig"), id, false);
    const FoundList found =
        m_map->FindPointsOfInterestNearLocality(city, StringMatchMethod::Loose, String("Lighthouse"));
    EXPECT_EQ(found.size(), c.found ? 1u : 0u) << c.dx << "," << c.dy;
  }

  // A polygon place is searched within its box only; a point place of no
  // listed kind within 500 m.
  const auto town = AddressSquare(0, 0, 1000, FeatureOf("tow"), "Ashton", "place/town");
  const auto hamlet = AddressPoint(0, 0, FeatureOf("ham"), "Ashcot", "place/hamlet");
  const struct {
    const MapObject* place;
    double x;
    bool found;
  } reach[] = {
      {town.get(), 990, true}, {town.get(), 1010, false}, {hamlet.get(), 490, true}, {hamlet.get(), 510, false}};
  for (const auto& c : reach) {
    SetUp();
    Add(AddressPoint(c.x, 0, FeatureOf("lig"), "Lighthouse", "amenity"));
    const FoundList found =
        m_map->FindPointsOfInterestNearLocality(*c.place, StringMatchMethod::Loose, String("Lighthouse"));
    EXPECT_EQ(found.size(), c.found ? 1u : 0u) << c.place->Label().CreateUtf8String() << " " << c.x;
  }
}

// Two threads, each with its own map over a full thread-safe copy of one
// indexed VDM1 file, search addresses and give the addresses of points and
// objects while a third thread loads objects from the original database.
TEST(MapFindAddress, SearchesAndReverseGeocodesOnSeveralThreads) {
  const TestTown town;
  const std::unique_ptr<CType1MapDataBase> original = town.OpenIndexed();
  const FoundList buildings = LayerObjects(*original, "building");
  ASSERT_GE(buildings.size(), 40u);
  std::vector<std::unique_ptr<CMapDataBase>> copies;
  for (int t = 0; t < 2; t++) copies.push_back(original->ThreadSafeCopy(true));

  std::atomic<bool> done{false};
  std::atomic<int> faults{0};
  std::vector<std::thread> workers;
  for (int t = 0; t < 2; t++) {
    workers.emplace_back([&, t] {
      CMap map(std::make_shared<FrameworkMapDataSet>(MakeFrameworkEngine(), std::move(copies[t])), 256, 256);
      const TestTown::TTown& home = town.Towns()[t];
      for (int round = 0; round < 8; round++) {
        const TestTown::TStreet& street = home.streets[round % home.streets.size()];
        Address address;
        address.Street = String(street.name);
        address.Locality = String(home.name);
        address.Building = String(std::to_string(street.numbers[round]));
        if (map.FindAddress(address, 10, round % 2 == 1).empty()) faults++;
        Address place;
        place.Locality = String(home.name);
        place.Building = String("Town Hall");
        if (map.FindAddress(place, 10, false).empty()) faults++;

        const MapObject& building = *buildings[(t * 8 + round) * 3];
        const PointFP centre = building.Center();
        if (map.GetAddress(centre.x, centre.y, CoordType::Map, nullptr, nullptr, round % 2 == 0).Street.IsEmpty())
          faults++;
        if (map.GetAddress(building, nullptr).Building.IsEmpty()) faults++;
        bool have = false;
        map.GetAddressFast(have, building, nullptr);
      }
    });
  }
  std::thread loader([&] {
    MultiLayerDataParam request;
    for (const char* layer : {"building", "road/", "place/"}) {
      LayerDataParam& item = request.items.emplace_back();
      item.layer = String(layer);
      item.clipRegion = ClipRegion(Rect(0, 0, 2 * TestTown::KTownSize, 2 * TestTown::KTownSize));
    }
    while (!done) {
      size_t loaded = 0;
      original->LoadObjects(
          [&loaded](std::unique_ptr<MapObject>) {
            loaded++;
            return true;
          },
          request, nullptr, nullptr);
      if (loaded < buildings.size()) faults++;
    }
  });
  for (std::thread& worker : workers) worker.join();
  done = true;
  loader.join();
  EXPECT_EQ(faults.load(), 0);
}
