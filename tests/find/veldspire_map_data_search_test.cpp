// The generic text and street searches of map databases, run over an
// in-memory map.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "base/veldspire_string_tokenizer.h"
#include "find/veldspire_find_param.h"
#include "geometry/veldspire_clip.h"
#include "mapdata/veldspire_feature_info.h"
#include "mapdata/veldspire_map_object.h"
#include "mapdata/veldspire_memory_map_database.h"
#include "support/veldspire_geometry_fixtures.h"
#include "support/veldspire_map_object_fixtures.h"

using namespace VeldspireCore;
using namespace VeldspireTest;

namespace {

using Clock = std::chrono::system_clock;

// Streets, a place and a building without attributes, each a 10-unit
// square at its own x.
class SearchMapTest : public ::testing::Test {
 protected:
  // Runs before each test, so every test starts with its own map. The labels differ on purpose in
  // what they exercise: Main at the start, Main after another word, and main in lower case.
  void SetUp() override {
    Add("road/major", 0, "Main Street|ref=A1");
    Add("road/minor", 100, "Old Main Street");
    Add("road", 200, "main square|name:de=Hauptplatz");
    Add("place", 300, "Main Town");
    Add("building", 400, "");
  }

  void Add(const char* layer, int32_t x, const char* attributes) {
    uint64_t id = 0;
    db.InsertMapObject(MapObjectType::Polygon, String(layer), MakeOutline({MakeRectangle(x, 0, x + 10, 10)}),
                       Attributes(attributes), FeatureInfo(), id, false);
  }

  // The labels found, in the order handed over; the callback stops after
  // `limit` objects.
  std::vector<std::string> FindText(const FindTextParam& param, size_t limit = 100,
                                    Clock::time_point deadline = Clock::now() + std::chrono::hours(1)) {
    // The default deadline is worked out anew at each call, an hour ahead, so it does not cut a
    // search short unless a test passes its own.
    std::vector<std::string> found;
    db.FindText(
        [&](std::unique_ptr<MapObject> object) {
          found.push_back(object->Label().CreateUtf8String());
          // The size is compared after the object is added: with a limit of 1 the first object
          // makes it 1, the callback returns false, and exactly one label should remain.
          return found.size() < limit;
        },
        param, deadline);
    return found;
  }

  CMemoryMapDataBase db;
};

std::vector<String> Strings(std::initializer_list<const char*> texts) {
  std::vector<String> result;
  for (const char* text : texts) result.push_back(String(text));
  return result;
}

TEST_F(SearchMapTest, FindTextMatchesLayersAttributesAndMethods) {
  using F = StringMatchMethodFlag;
  struct Case {
    const char* name;
    const char* text;
    StringMatchMethod method;
    // An empty list of layers searches all layers, just as an empty list of attributes searches
    // all attributes. That is how "Haupt" reaches main square through its name:de.
    std::vector<String> layers;
    std::vector<String> attributes;
    ClipRegion clip;
    std::vector<std::string> found;
  };
  // The clip from x 90 to 320 touches the squares at 100, 200 and 300, but main square fails on
  // case. The swapped letters in "Mian" count as one error; against main square the lower-case m
  // would be a second, which four characters do not allow. "old mian stret" has a swap and a
  // missing letter, two errors in 14 characters.
  const Case cases[] = {
      {"anywhere in the value",
       "Main",
       StringMatchMethod(),
       {},
       {},
       ClipRegion(),
       {"Main Street", "Old Main Street", "Main Town"}},
      {"prefix", "Main", StringMatchMethod(F::Prefix), {}, {}, ClipRegion(), {"Main Street", "Main Town"}},
      {"fold case",
       "main",
       StringMatchMethod(F::FoldCase),
       {},
       {},
       ClipRegion(),
       {"Main Street", "Old Main Street", "main square", "Main Town"}},
      {"any attribute", "Haupt", StringMatchMethod(), {}, {}, ClipRegion(), {"main square"}},
      {"named attribute", "A1", StringMatchMethod(), {}, Strings({"ref"}), ClipRegion(), {"Main Street"}},
      {"label only", "A1", StringMatchMethod(), {}, Strings({""}), ClipRegion(), {}},
      {"layer pattern",
       "Main",
       StringMatchMethod(),
       Strings({"road/"}),
       {},
       ClipRegion(),
       {"Main Street", "Old Main Street"}},
      {"layer matched twice is searched once",
       "Main",
       StringMatchMethod(),
       Strings({"road/", "road/major"}),
       {},
       ClipRegion(),
       {"Main Street", "Old Main Street"}},
      {"patterns in order",
       "Main",
       StringMatchMethod(),
       Strings({"place", "road/major"}),
       {},
       ClipRegion(),
       {"Main Town", "Main Street"}},
      {"clip inside the map",
       "Main",
       StringMatchMethod(),
       {},
       {},
       ClipRegion(Rect(90, -5, 320, 5)),
       {"Old Main Street", "Main Town"}},
      // Fuzzy: a text of more than 3 characters may differ by one error
      // (two from 7 characters on) from the start of a word.
      {"fuzzy, letters swapped",
       "Mian",
       StringMatchMethod(F::Fuzzy),
       {},
       {},
       ClipRegion(),
       {"Main Street", "Old Main Street", "Main Town"}},
      {"fuzzy, two errors in a long text",
       "old mian stret",
       StringMatchMethod(F::FoldCase, F::Fuzzy),
       {},
       {},
       ClipRegion(),
       {"Old Main Street"}},
      {"fuzzy, a short text only exactly", "Mia", StringMatchMethod(F::Fuzzy), {}, {}, ClipRegion(), {}},
      {"fuzzy prefix, the value's start only",
       "Mian",
       StringMatchMethod(F::Prefix, F::Fuzzy),
       {},
       {},
       ClipRegion(),
       {"Main Street", "Main Town"}},
      {"clip beyond the map border",
       "Main",
       StringMatchMethod(),
       {},
       {},
       ClipRegion(Rect(100000, 100000, 100010, 100010)),
       {}},
  };
  for (const Case& c : cases) {
    // Built afresh for each row, so no setting carries over from the row before.
    FindTextParam param;
    param.text = String(c.text);
    param.method = c.method;
    param.layers = c.layers;
    param.attributes = c.attributes;
    param.clip = c.clip;
    std::vector<std::string> found = FindText(param);
    // Layers are visited in database order; compare as sets unless the
    // patterns fix the order.
    std::vector<std::string> expected = c.found;
    // Two rows have two patterns and are compared as delivered: with place before road/major, Main
    // Town must come ahead of Main Street although the road was inserted first. Sorting the other
    // rows keeps duplicates, so an object handed over twice still fails.
    if (c.layers.size() < 2) {
      std::sort(found.begin(), found.end());
      std::sort(expected.begin(), expected.end());
    }
    EXPECT_EQ(found, expected) << c.name;
  }
}

TEST_F(SearchMapTest, FindTextStopsForTheCallbackAndTheDeadline) {
  FindTextParam param;
  param.text = String("Main");
  // If a false return ended only the current layer, road/minor and place would each add another
  // label and the size would exceed 1.
  EXPECT_EQ(FindText(param, 1).size(), 1u) << "a false return ends every layer";
  // The limit of 100 is far above the number of objects, so only the deadline can leave this
  // result empty.
  EXPECT_TRUE(FindText(param, 100, Clock::now() - std::chrono::seconds(1)).empty()) << "deadline passed";
}

TEST_F(SearchMapTest, FindStreetsSearchesRoadLayersByName) {
  struct Case {
    const char* name;
    const char* street;
    const char* city;
    ClipRegion clip;
    size_t limit;
    std::vector<std::string> found;
  };
  // Without a street text nothing is found, even though a city is given. Main Town matches the
  // text but is not in a road layer, and main square is in one but differs in case. The clip row
  // lies far from all the streets and still expects both.
  const Case cases[] = {
      {"no street text", "", "Main Town", ClipRegion(), 100, {}},
      {"roads only", "Main", "", ClipRegion(), 100, {"Main Street", "Old Main Street"}},
      {"clip not applied to the name search",
       "Main",
       "",
       ClipRegion(Rect(1000, 1000, 1010, 1010)),
       100,
       {"Main Street", "Old Main Street"}},
      {"callback stops", "Main", "", ClipRegion(), 1, {"Main Street"}},
  };
  // The dictionary has no entries added, so these rows rest on the names as written.
  AbbreviationDictionary dictionary;
  for (const Case& c : cases) {
    FindStreetsParam param;
    param.street = String(c.street);
    param.city = String(c.city);
    param.clip = c.clip;
    std::vector<std::string> found;
    db.FindStreets(
        [&](std::unique_ptr<MapObject> street) {
          found.push_back(street->Label().CreateUtf8String());
          // As in the fixture's own search, the count is checked after adding, so a limit of 1
          // stops at the first street.
          return found.size() < c.limit;
        },
        param, dictionary);
    // The expected lists are already written in sorted order, so only the found labels need
    // sorting. With a limit of 1 the single label is compared as delivered, which also fixes Main
    // Street as the first street found.
    if (c.limit > 1) std::sort(found.begin(), found.end());
    EXPECT_EQ(found, c.found) << c.name;
  }
}

}  // namespace
