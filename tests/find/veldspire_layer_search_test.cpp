// Place, post-code, layer and street searches over several map databases.
#include "find/veldspire_layer_search.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <utility>
#include <vector>

#include "base/veldspire_result.h"
#include "base/veldspire_string_tokenizer.h"
#include "find/veldspire_find_param.h"
#include "geometry/veldspire_clip.h"
#include "mapdata/veldspire_condition.h"
#include "mapdata/veldspire_layer_request.h"
#include "mapdata/veldspire_map_object.h"
#include "mapdata/veldspire_memory_map_database.h"
#include "support/veldspire_geometry_fixtures.h"
#include "support/veldspire_map_object_fixtures.h"
#include "support/veldspire_result_fixtures.h"

using namespace VeldspireCore;
using namespace VeldspireTest;

namespace {

// An in-memory database that records the requests it is asked.
class RecordingDataBase : public CMemoryMapDataBase {
 public:
  // Each item of the request is noted before the call goes on to the in-memory database, so a test
  // can compare what was asked and still receives real objects through the callback.
  void LoadObjects(ObjectCallback callback, const MultiLayerDataParam& request,
                   const std::set<String>* layersToLeaveOut,
                   std::shared_ptr<MapDataStackAllocator> allocator) override {
    for (const LayerDataParam& item : request.items) {
      std::string name;
      // The cast narrows each character to one byte, which holds only for plain ASCII layer names
      // such as those used here.
      for (size_t i = 0; i < item.layer.Length(); i++) name += char(item.layer[i]);
      layers.push_back(name);
      regions.push_back(item.clipRegion.Rect());
      // This expectation sits inside the override, so it covers each item requested in any test
      // that uses this class, not just one case.
      EXPECT_EQ(uint32_t(item.purpose), 3u);
      // Only the presence of a condition is kept, so nothing here refers to the request after the
      // call returns.
      conditions.push_back(item.condition != nullptr);
    }
    CMemoryMapDataBase::LoadObjects(std::move(callback), request, layersToLeaveOut, std::move(allocator));
  }

  // Places a 10-unit square with its left edge at x. The label argument goes through the attribute
  // parser, so "B|tag=yes" gives the label B plus an attribute tag.
  void Add(const char* layer, int32_t x, const char* label) {
    uint64_t id = 0;
    InsertMapObject(MapObjectType::Polygon, String(layer), MakeOutline({MakeRectangle(x, 0, x + 10, 10)}),
                    Attributes(label), FeatureInfo(), id, false);
  }

  // The three lists run in parallel: entry i of each comes from the same requested item. They grow
  // over the life of the object and are not cleared between searches.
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
    // Compared with each recorded region. In the row without names nothing is recorded, so its
    // value there is not used.
    Rect requestedRect;
  };
  const Case cases[] = {
      {"comma and space", u"road, rail", ClipRegion(Rect(0, 0, 50, 50)), {"road", "rail"}, Rect(0, 0, 50, 50)},
      {"spaces only", u"  road  rail ", ClipRegion(Rect(1, 2, 3, 4)), {"road", "rail"}, Rect(1, 2, 3, 4)},
      {"empty region is the whole plane", u"road", ClipRegion(), {"road"}, Rect::Largest()},
      {"no names", u" , ", ClipRegion(), {}, Rect()},
  };
  for (const Case& c : cases) {
    // A new database for each row keeps the recorded requests of one row out of the next.
    RecordingDataBase db;
    FindInLayers(
        {&db}, Text(c.layers), c.region, [](std::unique_ptr<MapObject>) { return true; }, nullptr);
    // Comparing whole lists also catches a name requested twice, a changed order, or an empty name
    // produced by neighbouring separators, as in "  road  rail ".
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
  // The pattern "road/" takes in both road and road/minor, giving A and B before rail adds C. The
  // second database follows with D and E and has no rail layer to add to them.
  EXPECT_EQ(found, (std::vector<std::string>{"A", "B", "C", "D", "E"}));

  // A false return ends the search of the current database only.
  found.clear();
  // In the first database A ends the search, so B and C are not handed over, yet the second still
  // delivers D before it stops as well.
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
  // A and D lie in the layers and the rectangle but have no tag, so the condition drops them. B at
  // x 100 to 110 is inside the rectangle and stays, as does E at 20 to 30.
  FindInLayers(
      {&first, &second}, Text(u"road/"), ClipRegion(Rect(0, 0, 150, 150)),
      [&](std::unique_ptr<MapObject> object) {
        found.push_back(object->Label().CreateUtf8String());
        return true;
      },
      &condition);
  EXPECT_EQ(found, (std::vector<std::string>{"B", "E"}));
  // The list still holds entries from the two searches without a condition, so only the last entry
  // speaks for this one.
  EXPECT_TRUE(second.conditions.back());
}

namespace {

using Clock = std::chrono::system_clock;

// An in-memory database that records the text searches it is asked and,
// when `handEverything` is set, hands over every object of the searched
// layers whatever their text (so that tests choose the grades freely).
class TextRecordingDataBase : public CMemoryMapDataBase {
 public:
  // Parameters and deadline are recorded before either path is taken, so tests can check them
  // whether the real search runs or not.
  void FindText(ObjectCallback callback, const FindTextParam& param, Deadline deadline) override {
    params.push_back(param);
    deadlines.push_back(deadline);
    if (!handEverything) {
      CMemoryMapDataBase::FindText(std::move(callback), param, deadline);
      return;
    }
    // This path ignores the text, the clip and the deadline. Only the first layer pattern selects
    // layers, and at() throws if the caller gave none. A false return from the callback leaves the
    // whole function, not just the current layer.
    for (size_t layer = 0; layer < Layers(); layer++) {
      if (!LayerName(layer)->LayerMatch(param.layers.at(0))) continue;
      std::vector<std::unique_ptr<MapObject>> objects;
      FindInLayer(*LayerName(layer), ClipRegion(), objects, nullptr);
      for (auto& object : objects)
        if (!callback(std::move(object))) return;
    }
  }

  // The object count sets the position: the third object starts at x 40 and ends at 50, so squares
  // within one database do not overlap.
  void Add(const char* layer, const char* attributes) {
    uint64_t id = 0;
    const int32_t x = int32_t(MapObjectCount()) * 20;
    InsertMapObject(MapObjectType::Polygon, String(layer), MakeOutline({MakeRectangle(x, 0, x + 10, 10)}),
                    Attributes(attributes), FeatureInfo(), id, false);
  }

  bool handEverything = false;
  std::vector<FindTextParam> params;
  std::vector<Deadline> deadlines;
};

std::vector<std::string> ObjectLabels(const std::vector<std::unique_ptr<MapObject>>& objects) {
  std::vector<std::string> labels;
  for (const auto& object : objects) labels.push_back(object->Label().CreateUtf8String());
  return labels;
}

}  // namespace

TEST(PlaceSearch, FindCitiesKeepsTheBestPlaces) {
  const String ely("Ely");
  const AbbreviationDictionary abbreviations;
  struct Case {
    const char* name;
    std::vector<std::pair<const char*, int32_t>> places;  // label and its grade for "Ely"
    std::vector<int64_t> grades;
  };
  // In the first row the three places graded 3 or 4 stay and the 2 and 1 go. In the second nothing
  // reaches 3, and the best four of five stay. In the third even a grade 0 survives, as there are
  // only two places.
  const Case cases[] = {
      {"grades 4, 3, 3, 2, 1 keep the three strong ones",
       {{"Elk", 2}, {"Ely Park", 3}, {"Ely", 4}, {"Belyton", 1}, {"Ely Green", 3}},
       {4, 3, 3}},
      {"grades 2, 2, 1, 1, 1 keep four",
       {{"Belyton", 1}, {"Elk", 2}, {"Kelyworth", 1}, {"Eli", 2}, {"Smelyn", 1}},
       {2, 2, 1, 1}},
      {"fewer than four weak ones are all kept", {{"Elk", 2}, {"Soham", 0}}, {2, 0}},
  };
  for (const Case& c : cases) {
    TextRecordingDataBase first;
    TextRecordingDataBase second;
    first.handEverything = second.handEverything = true;
    // Even indexes go to the first database and odd ones to the second, so a correct result has to
    // merge and rank across both.
    for (size_t i = 0; i < c.places.size(); i++) {
      const auto& [label, grade] = c.places[i];
      (i % 2 ? second : first).Add("place/town", label);
      // Checks the grade written in the table on a separate object first. If grading itself
      // changes, the test stops here instead of blaming the selection in FindCities.
      const auto object = MakeObject(MapObjectType::Point, {{{0, 0}}}, label, FeatureInfo(), "place/town");
      ASSERT_EQ(object->MatchType(ely, &abbreviations), grade) << c.name << ": " << label;
    }
    // Its label would earn the top grade, and this database does not filter by text, so only the
    // layer pattern keeps it out.
    second.Add("road", "Ely");  // not a place
    // The two clock readings enclose the call, which bounds the deadline without knowing the exact
    // moment at which it was computed.
    const Clock::time_point before = Clock::now();
    const auto places =
        FindCities({&first, &second}, StringMatchMethod::Fuzzy, ely, ClipRegion(Rect(0, 0, 500, 500)), abbreviations);
    const Clock::time_point after = Clock::now();
    std::vector<int64_t> grades;
    // FindCities leaves the grade of each place in its user data, and the order of the result is
    // compared too.
    for (const auto& place : places) grades.push_back(place->UserData());
    EXPECT_EQ(grades, c.grades) << c.name;
    for (const TextRecordingDataBase* db : {&first, &second}) {
      ASSERT_EQ(db->params.size(), 1u) << c.name;
      const FindTextParam& param = db->params[0];
      EXPECT_EQ(param.layers, std::vector<String>{String("place/")}) << c.name;
      EXPECT_TRUE(param.attributes.empty()) << c.name;
      EXPECT_EQ(param.method, StringMatchMethod::Fuzzy) << c.name;
      EXPECT_EQ(param.clip.Rect(), Rect(0, 0, 500, 500)) << c.name;
      // One deadline, 2 seconds after the call began.
      EXPECT_GE(db->deadlines[0], before + std::chrono::seconds(2)) << c.name;
      EXPECT_LE(db->deadlines[0], after + std::chrono::seconds(2)) << c.name;
    }
    // Exact equality shows that the time was taken once for the whole call. The range checks above
    // would also accept a separate deadline for each database.
    EXPECT_EQ(first.deadlines[0], second.deadlines[0]) << c.name;
  }
}

TEST(PlaceSearch, FindPostCodesSearchesThePostCodeAttribute) {
  TextRecordingDataBase db;
  db.Add("postcode/unit", "|pco=SW1A 1AA");
  db.Add("postcode", "|pco=SW11 4NJ");
  db.Add("postcode", "SW1 label only|pco=E1 6AN");
  db.Add("building", "|pco=SW1A 2AA");
  db.Add("postcode", "|pco=sw1a 0aa");
  // Exact still accepts a text that is only the start of the value, so SW1 finds both SW1A 1AA and
  // SW11 4NJ. It does respect case, which leaves out sw1a 0aa. The label starting with SW1 does
  // not count, and the building is in the wrong layer.
  const auto found = FindPostCodes({&db}, String("SW1"), ClipRegion());
  std::vector<std::string> codes;
  for (const auto& object : found)
    codes.push_back(object->StringAttributes().Attribute(Text(u"pco")).CreateUtf8String());
  // Sorting leaves the order in which layers are visited out of the comparison.
  std::sort(codes.begin(), codes.end());
  EXPECT_EQ(codes, (std::vector<std::string>{"SW11 4NJ", "SW1A 1AA"}));
  ASSERT_EQ(db.params.size(), 1u);
  EXPECT_EQ(db.params[0].attributes, std::vector<String>{String("pco")});
  EXPECT_EQ(db.params[0].method, StringMatchMethod::Exact);
}

TEST(PlaceSearch, EmptyTextsAreRefused) {
  TextRecordingDataBase db;
  const AbbreviationDictionary abbreviations;
  EXPECT_EQ(ErrorOf([&] { FindCities({&db}, StringMatchMethod(), String(), ClipRegion(), abbreviations); }),
            KErrorInvalidArgument);
  EXPECT_EQ(ErrorOf([&] { FindPostCodes({&db}, String(), ClipRegion()); }), KErrorInvalidArgument);
  // No search was recorded, so both calls refuse the text before asking the database.
  EXPECT_TRUE(db.params.empty());
}

TEST(PlaceSearch, FindStreetsTakesEachDatabaseInTurn) {
  auto first = std::make_shared<TextRecordingDataBase>();
  auto second = std::make_shared<TextRecordingDataBase>();
  first->Add("road/minor", "Mill Lane");
  first->Add("road/major", "Mill Road");
  second->Add("road", "Mill Hill");
  second->Add("building", "Mill House");
  FindStreetsParam param;
  param.street = String("Mill");
  const AbbreviationDictionary abbreviations;
  // The second database is passed first, and its Mill Hill heads the expected list. Mill House
  // contains the text as well but lies in a building layer.
  const auto streets = FindStreets({second, first}, param, abbreviations);
  EXPECT_EQ(ObjectLabels(streets), (std::vector<std::string>{"Mill Hill", "Mill Lane", "Mill Road"}));
}
