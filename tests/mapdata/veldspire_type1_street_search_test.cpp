// Street search through the VDM1 street index: the index's lookups of
// packed ids in both key forms, the search's places, post codes, clip,
// buildings and callback, the same first results as the generic search
// over an in-memory map of the test towns, and copies searched on threads.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "base/veldspire_string.h"
#include "base/veldspire_string_tokenizer.h"
#include "find/veldspire_address_relevance.h"
#include "find/veldspire_find_param.h"
#include "find/veldspire_object_id_text.h"
#include "geometry/veldspire_clip.h"
#include "mapdata/veldspire_feature_info.h"
#include "mapdata/veldspire_feature_type.h"
#include "mapdata/veldspire_map_object.h"
#include "mapdata/veldspire_memory_map_database.h"
#include "mapdata/veldspire_type1_map_database.h"
#include "mapdata/veldspire_type1_text_index.h"
#include "support/veldspire_test_town.h"
#include "support/veldspire_vdm1_read.h"
#include "vdm1/veldspire_vdm1_writer.h"

using namespace VeldspireCore;
using namespace VeldspireTest;

namespace {

using Objects = std::vector<std::unique_ptr<MapObject>>;

// The place id a street of the lookup tests is listed with.
uint64_t PlaceOf(uint64_t street) { return street + 0x1000000; }

// A file whose street index lists each street under "sc" with its own
// place, the ids given raw.
Vdm1File LookupFile(const std::vector<uint64_t>& streets, uint16_t minorVersion) {
  Vdm1Writer writer = SimpleVdm1Writer({"road"});
  writer.minorVersion = minorVersion;
  writer.positionWidth = 5;
  Vdm1StreetIndex index;
  for (uint64_t street : streets) index.entries.push_back({0, 0, street, 1, 0, 0, PlaceOf(street)});
  writer.streetIndex = std::move(index);
  return writer.Write();
}

std::vector<uint64_t> Sorted(std::vector<uint64_t> ids) {
  std::sort(ids.begin(), ids.end());
  return ids;
}

const std::vector<String> KPlaceAttribute{String("sc")};
const std::vector<String> KPostCodeAttribute{String("sp")};

// One object of a small street scene.
struct TSceneObject {
  size_t layer;
  Vdm1Object record;
  FeatureInfo info;
};

// A file of the layers "place", "postcode", "road" (routable) and
// "building", with a text index over the labels and "pco", and a street
// index of the given entries (objects named by their index in the list)
// when asked.
Vdm1File SceneFile(std::vector<TSceneObject> objects, const std::vector<Vdm1StreetIndexEntry>& entries,
                   bool withStreetIndex = true) {
  const char* const names[] = {"place", "postcode", "road", "building"};
  Vdm1Writer writer;
  writer.global->extent = Rect(0, 0, 320000, 320000);
  writer.lowResolutionTable = true;
  std::vector<std::vector<Vdm1Item>> items(std::size(names));
  Vdm1TextIndex text;
  text.attributeNames = {"pco"};
  for (size_t i = 0; i < objects.size(); i++) {
    TSceneObject& object = objects[i];
    object.record.integerAttribute = object.info.RawValue();
    items[object.layer].push_back(Vdm1MakeItem(int32_t(i), object.record));
    for (Vdm1IndexedText& t : Vdm1IndexTexts(object.layer, int32_t(i), *object.record.attributes, text.attributeNames))
      text.texts.push_back(std::move(t));
  }
  for (size_t l = 0; l < items.size(); l++) {
    Vdm1Layer layer;
    layer.name = names[l];
    layer.data = Vdm1BuildTree(std::move(items[l]), writer.global->extent, 8, true);
    layer.contentFlags = l == 2 ? 0x2 : 0x1;
    writer.layers.push_back(std::move(layer));
  }
  writer.textIndex = std::move(text);
  Vdm1StreetIndex index;
  for (Vdm1StreetIndexEntry entry : entries) {
    entry.streetLayer = objects[size_t(entry.streetTag)].layer;
    entry.placeLayer = objects[size_t(entry.placeTag)].layer;
    index.entries.push_back(entry);
  }
  if (withStreetIndex) writer.streetIndex = std::move(index);
  return writer.Write();
}

TSceneObject Road(int32_t x0, int32_t y, int32_t x1, const std::string& name) {
  Vdm1Object record;
  record.contours = {{Point(x0, y), Point(x1, y)}};
  record.attributes = name;
  return {2, record, FeatureInfo(FeatureType(10))};
}

TSceneObject Spot(size_t layer, int32_t x, int32_t y, const std::string& attributes, const char (&code)[4]) {
  Vdm1Object record;
  record.type = 0;
  record.contours = {{Point(x, y)}};
  record.attributes = attributes;
  return {layer, record, FeatureInfo(ThreeLetterFeatureType(code))};
}

Vdm1StreetIndexEntry Entry(int32_t street, uint16_t attribute, int32_t place) {
  return {0, street, std::nullopt, attribute, 0, place, std::nullopt};
}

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

Objects Search(CMapDataBase& db, const FindStreetsParam& param, size_t limit = 1000) {
  AbbreviationDictionary dictionary;
  Objects found;
  db.FindStreets(
      [&](std::unique_ptr<MapObject> object) {
        found.push_back(std::move(object));
        return found.size() < limit;
      },
      param, dictionary);
  return found;
}

// Each object as its label or house number, the left edge of its box and
// the place grade, distance and type and the post-code grade it was rated
// with.
std::vector<std::string> Described(const Objects& objects) {
  std::vector<std::string> described;
  for (const auto& object : objects) {
    const Text number = object->StringAttributes().Attribute(String("addr:housenumber"));
    const AddressRelevanceData data(object->UserData());
    described.push_back((number.IsEmpty() ? object->Label().CreateUtf8String() : "#" + number.CreateUtf8String()) +
                        "@" + std::to_string(object->CBox().minX) + " place " + std::to_string(data.placeGrade) + "/" +
                        std::to_string(data.placeDistance) + "/" + std::to_string(data.placeGeoCodeType) + " code " +
                        std::to_string(data.postCodeGrade));
  }
  return described;
}

}  // namespace

TEST(Type1StreetIndex, MatchesPackedIdsUnitByUnit) {
  // Ids whose packed forms hold the units that text searches give special
  // meanings: 0xFFFF (any unit) and U+FDD0 (padding).
  std::vector<uint64_t> streets = {0x1FFFF, 0x1FDD0, 0x2FFFF, 0xFFFF, 0xFF0000FFFF, 0x1ABCD, 0x10041};
  for (uint64_t id = 0x10000; id < 0x10040; id++) streets.push_back(id);
  for (uint16_t minor : {1, 3}) {
    const auto db = OpenVdm1(LookupFile(streets, minor));
    CType1TextIndex* index = db->StreetIndex();
    ASSERT_NE(index, nullptr);
    for (uint64_t street : {uint64_t(0x1FFFF), uint64_t(0x1FDD0), uint64_t(0x2FFFF), uint64_t(0xFFFF),
                            uint64_t(0xFF0000FFFF), uint64_t(0x1ABCD), uint64_t(0x10000)}) {
      EXPECT_EQ(index->FindKeyIds(IdToString(street), &KPlaceAttribute), std::vector<uint64_t>{PlaceOf(street)})
          << std::hex << street << " in 8." << minor;
      EXPECT_TRUE(index->FindKeyIds(IdToString(street), &KPostCodeAttribute).empty()) << std::hex << street;
    }
    // A street the index does not list, and the keys cut short.
    EXPECT_TRUE(index->FindKeyIds(IdToString(0x1FFFE), &KPlaceAttribute).empty());
    EXPECT_TRUE(index->FindKeyIds(IdToString(0x1), &KPlaceAttribute).empty());
    // Any attribute.
    EXPECT_EQ(index->FindKeyIds(IdToString(0x1ABCD), nullptr), std::vector<uint64_t>{PlaceOf(0x1ABCD)});
  }

  // Before 8.2 the keys are lower-cased, the search's too: 0x10041 ends in
  // 'A' and is stored as 0x10061 ('a'), so both are found under it.
  std::vector<uint64_t> cased = {0x10041, 0x10061, 0x10042};
  const auto old = OpenVdm1(LookupFile(cased, 1));
  EXPECT_EQ(Sorted(old->StreetIndex()->FindKeyIds(IdToString(0x10041), &KPlaceAttribute)),
            (std::vector<uint64_t>{PlaceOf(0x10041), PlaceOf(0x10061)}));
  EXPECT_EQ(Sorted(old->StreetIndex()->FindKeyIds(IdToString(0x10062), &KPlaceAttribute)),
            (std::vector<uint64_t>{PlaceOf(0x10042)}));
  const auto current = OpenVdm1(LookupFile(cased, 2));
  EXPECT_EQ(current->StreetIndex()->FindKeyIds(IdToString(0x10041), &KPlaceAttribute),
            std::vector<uint64_t>{PlaceOf(0x10041)});
  EXPECT_TRUE(current->StreetIndex()->FindKeyIds(IdToString(0x10062), &KPlaceAttribute).empty());

  // A copy for another thread reads its own street index.
  const auto copy = current->ThreadSafeCopy(true);
  auto* typed = dynamic_cast<CType1MapDataBase*>(copy.get());
  ASSERT_TRUE(typed && typed->StreetIndex());
  EXPECT_EQ(dynamic_cast<CType1MapDataBase*>(current->ThreadSafeCopy(false).get())->StreetIndex(), nullptr);
}

TEST(Type1StreetSearch, FindsStreetsThroughTheIndexes) {
  // Two places named Upton (a village and a hamlet) both contain High
  // Street; Mill Lane lies in the village and the post code; Low Road only
  // in the post code; Far Lane in no place.
  std::vector<TSceneObject> objects = {
      Spot(0, 10000, 10000, "Upton", "vil"),                // 0
      Spot(0, 12000, 10000, "Upton", "ham"),                // 1
      Spot(0, 90000, 10000, "Exton", "vil"),                // 2
      Spot(1, 20000, 20000, "AB1 2CD|pco=AB1 2CD", "pco"),  // 3
      Road(9000, 11000, 13000, "High Street"),              // 4
      Road(13000, 11000, 15000, "High Street"),             // 5
      Road(9000, 12000, 21000, "Mill Lane"),                // 6
      Road(19000, 21000, 22000, "Low Road"),                // 7
      Road(200000, 5000, 201000, "Far Lane"),               // 8
      Road(89000, 11000, 91000, "High Street"),             // 9
  };
  for (TSceneObject& o : objects)
    if (o.record.attributes->find('|') != std::string::npos)
      o.record.attributes = Vdm1Attributes("AB1 2CD", {"pco=AB1 2CD"});
  Vdm1Object house;
  house.type = 2;
  house.contours = {{Point(10000, 11300), Point(10300, 11300), Point(10300, 11600), Point(10000, 11600)}};
  house.attributes = Vdm1Attributes("", {"addr:housenumber=4"});
  objects.push_back({3, house, FeatureInfo(ThreeLetterFeatureType("bui"))});  // 10
  const std::vector<Vdm1StreetIndexEntry> entries = {Entry(4, 1, 0), Entry(4, 1, 1), Entry(5, 1, 0), Entry(5, 1, 1),
                                                     Entry(6, 1, 0), Entry(6, 2, 3), Entry(7, 2, 3), Entry(9, 1, 2)};
  const auto db = OpenVdm1(SceneFile(objects, entries));
  ASSERT_TRUE(db->TextIndex() && db->StreetIndex());

  struct Case {
    const char* name;
    FindStreetsParam param;
    std::vector<std::string> found;
  };
  FindStreetsParam clipped = Param("High Street", "Upton");
  clipped.clip = ClipRegion(Rect(8000, 8000, 12500, 14000));
  FindStreetsParam exact = Param("Low Road", "", "ab1 2cd");
  exact.method = StringMatchMethod::Exact;
  const Case cases[] = {
      {"no street text", Param("", "Upton"), {}},
      {"by name everywhere, pieces joined",
       Param("High Street"),
       {"High Street@9000 place 0/0/0 code 0", "High Street@89000 place 0/0/0 code 0"}},
      // High Street lies in both Uptons: rated with each, and the readings
      // joined again, the first reading's rating kept.
      {"in two places of the name", Param("High Street", "Upton"), {"High Street@9000 place 4/31/33 code 0"}},
      // A place or post code that names nothing in the map restricts
      // nothing, as in the generic search.
      {"an unmatched place restricts nothing",
       Param("High Street", "Nowhere"),
       {"High Street@9000 place 0/0/0 code 0", "High Street@89000 place 0/0/0 code 0"}},
      {"an unmatched place and post code restrict nothing",
       Param("Far Lane", "Nowhere", "ZZ9 9ZZ"),
       {"Far Lane@200000 place 0/0/0 code 0"}},
      {"an unmatched place with a found post code",
       Param("Low Road", "Nowhere", "AB1 2CD"),
       {"Low Road@19000 place 0/0/0 code 4"}},
      {"in the place and the post code",
       Param("Mill Lane", "Upton", "AB1 2CD"),
       {"Mill Lane@9000 place 4/62/33 code 4"}},
      {"only in the post code", Param("Low Road", "Upton", "AB1 2CD"), {"Low Road@19000 place 0/0/0 code 4"}},
      {"in no place named", Param("Far Lane", "Upton", "AB1 2CD"), {}},
      {"post codes are matched loosely", exact, {"Low Road@19000 place 0/0/0 code 4"}},
      {"a piece outside the clip is skipped", clipped, {"High Street@9000 place 4/31/33 code 0"}},
      // The building is found beside the street's reading in each place.
      {"the building replaces the streets",
       Param("High Street", "Upton", "", "4"),
       {"#4@10000 place 4/31/33 code 0", "#4@10000 place 4/31/31 code 0"}},
      {"no building: the streets", Param("Mill Lane", "Upton", "", "9"), {"Mill Lane@9000 place 4/62/33 code 0"}},
  };
  for (const Case& c : cases) EXPECT_EQ(Described(Search(*db, c.param)), c.found) << c.name;

  // The clip keeps one piece of the two.
  const Objects pieces = Search(*db, clipped);
  ASSERT_EQ(pieces.size(), 1u);
  EXPECT_EQ(pieces[0]->CBox().maxX, 13000);

  // The callback's false is obeyed, for streets and for buildings.
  EXPECT_EQ(Search(*db, Param("High Street"), 1).size(), 1u);
  EXPECT_EQ(Search(*db, Param("High Street", "Upton", "", "4"), 1).size(), 1u);

  // Without the street index the generic search answers: the place names
  // are then found through the places' radii.
  Vdm1File withoutIndex = SceneFile(objects, {}, false);
  const auto plain = OpenVdm1(withoutIndex);
  EXPECT_EQ(Described(Search(*plain, Param("Far Lane", "Nowhere"))),
            (std::vector<std::string>{"Far Lane@200000 place 0/0/0 code 0"}));
  EXPECT_EQ(Described(Search(*db, Param("Far Lane", "Nowhere"))),
            Described(Search(*plain, Param("Far Lane", "Nowhere"))))
      << "a place the map lacks: the indexes answer as the generic search";
}

TEST(Type1StreetSearch, RanksTheSameFirstAsTheGenericSearch) {
  // Four towns in a file of 8.3, one in a file of 8.1 (keys lower-cased).
  for (const TestTownParam& townParam : {TestTownParam{2, 58, 8, 3}, TestTownParam{1, 59, 8, 1}}) {
    const TestTown town(townParam);
    const auto indexed = town.OpenIndexed();
    const auto generic = town.MemoryMap();
    ASSERT_GT(town.StreetIndexEntryCount(), 0u);
    size_t queries = 0;
    size_t interpolated = 0;
    // The objects ranked first, by their number or label and box.
    const auto best = [](Objects objects) {
      std::multiset<std::string> first;
      SortAndDeduplicateOnAddressRelevance(objects);
      for (const auto& object : objects) {
        if (object->UserData() != objects[0]->UserData()) break;
        const Rect box = object->CBox();
        first.insert(object->StringAttributes().Attribute(String("addr:housenumber")).CreateUtf8String() + "|" +
                     object->Label().CreateUtf8String() + "@" + std::to_string(box.minX) + "," +
                     std::to_string(box.minY) + " key " + std::to_string(object->UserData()));
      }
      return first;
    };
    for (const TestTown::TTown& t : town.Towns()) {
      for (const TestTown::TStreet& street : t.streets) {
        const std::string numbers[] = {std::to_string(street.numbers[3]), std::to_string(street.missing[1]),
                                       std::to_string(street.numbers.back())};
        for (const std::string& number : numbers) {
          for (int form = 0; form < 3; form++) {
            FindStreetsParam param = Param(street.name.c_str(), form == 1 ? t.name.c_str() : "",
                                           form == 2 ? street.postCode.c_str() : "", number.c_str());
            const auto fromIndex = best(Search(*indexed, param));
            const auto fromMap = best(Search(*generic, param));
            ASSERT_FALSE(fromIndex.empty()) << street.name << " " << number << " in " << t.name << " form " << form
                                            << " 8." << townParam.minorVersion;
            EXPECT_EQ(fromIndex, fromMap) << street.name << " " << number << " in " << t.name << " form " << form
                                          << " 8." << townParam.minorVersion;
            interpolated += fromIndex.begin()->front() == '[';
            queries++;
          }
        }
      }
    }
    EXPECT_EQ(queries, town.Towns().size() * 8 * 3 * 3);
    EXPECT_GT(interpolated, 0u);
  }
}

// Copies made with indexes are searched on three threads at once; each
// finds what one search alone finds.
TEST(Type1StreetSearch, CopiesSearchOnTheirOwnThreads) {
  TestTownParam param;
  param.townsPerSide = 1;
  const TestTown town(param);
  const auto db = town.OpenIndexed();
  const TestTown::TTown& t = town.Towns()[0];
  std::vector<FindStreetsParam> params;
  for (const TestTown::TStreet& street : t.streets)
    params.push_back(Param(street.name.c_str(), t.name.c_str(), "", std::to_string(street.missing[0]).c_str()));
  std::vector<std::vector<std::string>> expected;
  for (const FindStreetsParam& p : params) expected.push_back(Described(Search(*db, p)));

  std::vector<std::unique_ptr<CMapDataBase>> copies;
  for (int i = 0; i < 3; i++) copies.push_back(db->ThreadSafeCopy(true));
  std::vector<std::vector<std::vector<std::string>>> found(copies.size());
  std::vector<std::thread> threads;
  for (size_t i = 0; i < copies.size(); i++)
    threads.emplace_back([&, i] {
      for (int round = 0; round < 3; round++)
        for (const FindStreetsParam& p : params) found[i].push_back(Described(Search(*copies[i], p)));
    });
  for (std::thread& thread : threads) thread.join();
  for (size_t i = 0; i < copies.size(); i++) {
    ASSERT_EQ(found[i].size(), 3 * params.size());
    for (size_t k = 0; k < found[i].size(); k++) EXPECT_EQ(found[i][k], expected[k % params.size()]) << k;
  }
}
