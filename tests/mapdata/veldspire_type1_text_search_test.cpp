// Text search through the VDM1 text index: the match methods, attributes,
// layers, deadlines and callbacks, an answer worked out from the written
// names, damaged and truncated indexes, and copies searched on threads.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "base/veldspire_result.h"
#include "base/veldspire_stream.h"
#include "find/veldspire_find_param.h"
#include "geometry/veldspire_clip.h"
#include "mapdata/veldspire_map_object.h"
#include "mapdata/veldspire_type1_accessor.h"
#include "mapdata/veldspire_type1_map_database.h"
#include "mapdata/veldspire_type1_text_index.h"
#include "support/veldspire_result_fixtures.h"
#include "support/veldspire_stream_fixtures.h"
#include "support/veldspire_vdm1_read.h"
#include "vdm1/veldspire_vdm1_writer.h"

using namespace VeldspireCore;
using namespace VeldspireTest;
using Clock = std::chrono::system_clock;
using MatchFlag = StringMatchMethodFlag;

namespace {

// An object of the test maps: its layer, its attribute text (label first)
// and where its point lies. Each object also gets "tag=<number>", which is
// not indexed.
struct TestObject {
  size_t layer;
  std::string attributes;
  int32_t x = 5000;
  int32_t y = 5000;
};

const std::vector<std::string> KIndexedNames = {"name:de", "name:fr", "ref"};

std::string Tag(size_t i) { return "tag=" + std::to_string(i); }

// A map of the layers with the objects, indexed by their labels and the
// indexed names' attributes.
Vdm1Writer IndexedWriter(const std::vector<std::string>& layerNames, const std::vector<TestObject>& objects) {
  Vdm1Writer writer;
  writer.global->extent = VeldspireCore::Rect(0, 0, 100000, 100000);
  std::vector<std::vector<Vdm1Item>> items(layerNames.size());
  Vdm1TextIndex index;
  index.attributeNames = KIndexedNames;
  for (size_t i = 0; i < objects.size(); i++) {
    const TestObject& object = objects[i];
    Vdm1Object record = Vdm1ShapedObject(0, object.x, object.y, 10);
    record.attributes = object.attributes + '\0' + Tag(i);
    items[object.layer].push_back(Vdm1MakeItem(int32_t(i), record));
    for (Vdm1IndexedText& text : Vdm1IndexTexts(object.layer, int32_t(i), object.attributes, KIndexedNames))
      index.texts.push_back(std::move(text));
  }
  for (size_t l = 0; l < layerNames.size(); l++) {
    Vdm1Layer layer;
    layer.name = layerNames[l];
    layer.data = Vdm1BuildTree(items[l], writer.global->extent, 4, true);
    writer.layers.push_back(std::move(layer));
  }
  writer.textIndex = std::move(index);
  return writer;
}

std::unique_ptr<CType1MapDataBase> Open(const Vdm1File& file) {
  return std::make_unique<CType1MapDataBase>(file.Stream(64));
}

FindTextParam Param(const std::u16string& text, StringMatchMethod method, std::vector<String> attributes = {},
                    std::vector<String> layers = {}) {
  FindTextParam param;
  param.text = String(text.data(), text.size());
  param.method = method;
  param.attributes = std::move(attributes);
  param.layers = std::move(layers);
  return param;
}

// The tag numbers of the objects found, in the order found.
std::vector<int> FindTags(CMapDataBase& db, const FindTextParam& param, Clock::time_point deadline,
                          size_t limit = 1000000) {
  std::vector<int> tags;
  db.FindText(
      [&](std::unique_ptr<MapObject> object) {
        tags.push_back(object->StringAttributes().Attribute(String("tag")).ToInt32());
        return tags.size() < limit;
      },
      param, deadline);
  return tags;
}

std::vector<int> Sorted(std::vector<int> tags) {
  std::sort(tags.begin(), tags.end());
  return tags;
}

Clock::time_point Later() { return Clock::now() + std::chrono::hours(1); }

// Objects for the edge cases, numbered by position in the list.
std::vector<TestObject> EdgeCaseObjects() {
  return {
      {0, Vdm1Attributes("Main Street", {"ref=A10"})},  // 0
      {0, Vdm1Attributes("Mill")},                      // 1
      {0, Vdm1Attributes("Mill Lane")},                 // 2
      {0, Vdm1Attributes("Millbrook")},                 // 3
      {0, Vdm1Attributes("Gro\xC3\x9Fstra\xC3\x9F"
                         "e")},                                                                                // 4
      {1, Vdm1Attributes("Ely")},                                                                              // 5
      {1, Vdm1Attributes("Bourn")},                                                                            // 6
      {1, Vdm1Attributes("Cambridge")},                                                                        // 7
      {1, Vdm1Attributes("Cathedral Close", {"name:de=Domplatz", "name:fr=Parvis", "name:en=Minster Yard"})},  // 8
      {0, Vdm1Attributes("Mews Mews Row"), 90000, 90000},                                                      // 9
  };
}

class TextSearchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    file = IndexedWriter({"road", "place"}, EdgeCaseObjects()).Write();
    db = Open(file);
    ASSERT_NE(db->TextIndex(), nullptr);
  }
  Vdm1File file;
  std::unique_ptr<CType1MapDataBase> db;
};

TEST_F(TextSearchTest, EdgeCases) {
  const StringMatchMethod fold(MatchFlag::FoldCase);
  const StringMatchMethod prefix(MatchFlag::FoldCase, MatchFlag::Prefix);
  const StringMatchMethod fuzzy(MatchFlag::Fuzzy, MatchFlag::FoldCase);
  struct Case {
    const char* name;
    FindTextParam param;
    std::vector<int> found;
  };
  const Case cases[] = {
      {"only ignored characters", Param(u" - / ", StringMatchMethod::Loose), {}},
      {"exact gives the node alone", Param(u"mill", fold), {1}},
      {"prefix gives the subtree", Param(u"mill", prefix), {1, 2, 3}},
      {"exact whole name", Param(u"MILL LANE", fold), {2}},
      {"a later word", Param(u"lane", fold), {2}},
      {"case is folded", Param(u"Main Street", StringMatchMethod::Exact), {0}},
      {"white space ignored", Param(u"mainstreet", StringMatchMethod::Loose), {0}},
      {"white space kept", Param(u"mainstreet", fold), {}},
      {"ss finds a stored sharp s", Param(u"grossstrasse", fold), {4}},
      {"3 units: no error allowed", Param(u"elx", fuzzy), {}},
      {"3 units exact under fuzzy", Param(u"ely", fuzzy), {5}},
      {"5 units: one error", Param(u"bourm", fuzzy), {6}},
      {"5 units: not two", Param(u"boxrm", fuzzy), {}},
      {"9 units: two errors", Param(u"cambrxdgx", fuzzy), {7}},
      {"9 units: not three", Param(u"cxmbrxdgx", fuzzy), {}},
      {"9 units: a swap and a missing letter", Param(u"cmabrdge", fuzzy), {7}},
      {"attribute by name", Param(u"domplatz", fold, {String("name:de")}), {8}},
      {"label only", Param(u"domplatz", fold, {String("")}), {}},
      {"unindexed attribute", Param(u"minster yard", fold, {String("name:en")}), {}},
      {"unindexed attribute beside the label", Param(u"cathedral close", fold, {String("name:en"), String("")}), {8}},
      {"name:* selects every name: attribute", Param(u"parvis", fold, {String("name:*")}), {8}},
      {"name:* leaves out other attributes", Param(u"a10", fold, {String("name:*")}), {}},
      {"any attribute", Param(u"a10", fold), {0}},
      {"layer pattern", Param(u"m", prefix, {}, {String("place")}), {}},
      {"found through two words, once", Param(u"mews", prefix), {9}},
      {"U+FFFF is no wild card", Param(u"m\uFFFFll", fold), {}},
      {"U+FDD0 is dropped", Param(u"mi\uFDD0ll", fold), {1}},
  };
  for (const Case& c : cases) EXPECT_EQ(Sorted(FindTags(*db, c.param, Later())), c.found) << c.name;
}

TEST_F(TextSearchTest, ClipDeadlineAndCallback) {
  const StringMatchMethod prefix(MatchFlag::FoldCase, MatchFlag::Prefix);
  FindTextParam param = Param(u"m", prefix);
  EXPECT_EQ(Sorted(FindTags(*db, param, Later())), (std::vector<int>{0, 1, 2, 3, 9}));

  // A clip rectangle inside the map keeps the objects it meets; one
  // outside the map's border finds nothing.
  param.clip = ClipRegion(VeldspireCore::Rect(80000, 80000, 100000, 100000));
  EXPECT_EQ(FindTags(*db, param, Later()), std::vector<int>{9});
  param.clip = ClipRegion(VeldspireCore::Rect(200000, 200000, 300000, 300000));
  EXPECT_TRUE(FindTags(*db, param, Later()).empty());
  param.clip = ClipRegion();

  EXPECT_TRUE(FindTags(*db, param, Clock::now() - std::chrono::seconds(1)).empty());

  size_t calls = 0;
  db->FindText(
      [&](std::unique_ptr<MapObject>) {
        calls++;
        return false;
      },
      param, Later());
  EXPECT_EQ(calls, 1u);
  // The next search starts afresh.
  EXPECT_EQ(FindTags(*db, param, Later()).size(), 5u);
}

TEST_F(TextSearchTest, CopiesAndFilesWithoutAnIndex) {
  std::unique_ptr<CMapDataBase> withIndex = db->ThreadSafeCopy(true);
  std::unique_ptr<CMapDataBase> without = db->ThreadSafeCopy(false);
  auto* copy = dynamic_cast<CType1MapDataBase*>(withIndex.get());
  ASSERT_NE(copy, nullptr);
  ASSERT_NE(copy->TextIndex(), nullptr);
  EXPECT_NE(copy->TextIndex(), db->TextIndex());
  EXPECT_EQ(dynamic_cast<CType1MapDataBase*>(without.get())->TextIndex(), nullptr);

  const FindTextParam param = Param(u"Mill", StringMatchMethod(MatchFlag::Prefix));
  EXPECT_EQ(Sorted(FindTags(*copy, param, Later())), (std::vector<int>{1, 2, 3}));
  // Without an index the generic search reads the layers: the prefix
  // compares whole values.
  EXPECT_EQ(Sorted(FindTags(*without, param, Later())), (std::vector<int>{1, 2, 3}));

  Vdm1Writer plain = IndexedWriter({"road", "place"}, EdgeCaseObjects());
  plain.textIndex.reset();
  std::unique_ptr<CType1MapDataBase> noIndex = Open(plain.Write());
  EXPECT_EQ(noIndex->TextIndex(), nullptr);
  EXPECT_EQ(Sorted(FindTags(*noIndex, param, Later())), (std::vector<int>{1, 2, 3}));
}

// Words for generated names, some sharing beginnings.
const char* const KWords[] = {"mill",   "miller", "lane",   "lanes",  "market",  "marsh",  "oak",
                              "oakley", "north",  "norton", "church", "chapel",  "bridge", "brook",
                              "green",  "grange", "castle", "cross",  "station", "street", "st",
                              "saint",  "new",    "newton", "high",   "hill",    "park",   "parkway"};
const char* const KSeparators[] = {" ", " ", " ", "-", "/", ":", "'"};

// A name of one to three words with their separators.
std::string RandomName(std::mt19937& random) {
  std::string name;
  const int words = 1 + int(random() % 3);
  for (int w = 0; w < words; w++) {
    if (w) name += KSeparators[random() % std::size(KSeparators)];
    std::string word = KWords[random() % std::size(KWords)];
    if (random() % 3 == 0) word[0] = char(word[0] - 'a' + 'A');
    name += word;
  }
  return name;
}

std::vector<TestObject> RandomObjects(size_t count, unsigned seed) {
  std::mt19937 random(seed);
  std::vector<TestObject> objects;
  for (size_t i = 0; i < count; i++) {
    std::vector<std::string> entries;
    if (random() % 4 == 0) entries.push_back("name:de=" + RandomName(random));
    if (random() % 5 == 0) entries.push_back("note=" + RandomName(random));  // not indexed
    objects.push_back({random() % 3, Vdm1Attributes(RandomName(random), entries), int32_t(random() % 100000),
                       int32_t(random() % 100000)});
  }
  return objects;
}

std::string Lower(std::string text) {
  for (char& c : text) c = char(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// The lower-cased indexed texts of an object: its label and its name:de.
std::vector<std::string> IndexedTexts(const TestObject& object) {
  std::vector<std::string> texts;
  for (const Vdm1IndexedText& text : Vdm1IndexTexts(0, 0, object.attributes, KIndexedNames))
    texts.push_back(Lower(text.text));
  return texts;
}

bool IsSeparator(char c) { return c == ' ' || c == '-' || c == '/' || c == ':' || c == '\''; }

// Every text from a word start to the end.
std::vector<std::string> WordStartTails(const std::string& text) {
  std::vector<std::string> tails;
  for (size_t i = 0; i < text.size(); i++)
    if (!IsSeparator(text[i]) && (i == 0 || IsSeparator(text[i - 1]))) tails.push_back(text.substr(i));
  return tails;
}

// For every word of every name, a fold-case prefix search finds exactly the
// objects with a word that begins with it, and an exact search those with
// a text that ends in it from a word start; worked out here from the
// attributes written.
TEST(TextSearchAnswerTest, PrefixAndExactSearchesMatchTheWrittenNames) {
  const std::vector<TestObject> objects = RandomObjects(400, 35);
  std::unique_ptr<CType1MapDataBase> db = Open(IndexedWriter({"a", "b", "c"}, objects).Write());
  std::set<std::string> queries;
  for (const TestObject& object : objects)
    for (const std::string& text : IndexedTexts(object))
      for (const std::string& tail : WordStartTails(text)) {
        const size_t end = std::find_if(tail.begin(), tail.end(), IsSeparator) - tail.begin();
        queries.insert(tail.substr(0, end));
        queries.insert(tail.substr(0, std::min<size_t>(end, 2)));
      }
  ASSERT_GT(queries.size(), 30u);
  for (const std::string& query : queries) {
    std::vector<int> prefixExpected;
    std::vector<int> exactExpected;
    for (size_t i = 0; i < objects.size(); i++) {
      bool prefix = false;
      bool exact = false;
      for (const std::string& text : IndexedTexts(objects[i]))
        for (const std::string& tail : WordStartTails(text)) {
          prefix = prefix || tail.compare(0, query.size(), query) == 0;
          exact = exact || tail == query;
        }
      if (prefix) prefixExpected.push_back(int(i));
      if (exact) exactExpected.push_back(int(i));
    }
    const std::u16string text(query.begin(), query.end());
    EXPECT_EQ(Sorted(FindTags(*db, Param(text, StringMatchMethod(MatchFlag::FoldCase, MatchFlag::Prefix)), Later())),
              prefixExpected)
        << query;
    EXPECT_EQ(Sorted(FindTags(*db, Param(text, StringMatchMethod::FoldCase), Later())), exactExpected) << query;
    // Exact and prefix matching alone bisect the children.
    EXPECT_EQ(Sorted(FindTags(*db, Param(text, StringMatchMethod(MatchFlag::Prefix)), Later())), prefixExpected)
        << query;
    EXPECT_EQ(Sorted(FindTags(*db, Param(text, StringMatchMethod::Exact), Later())), exactExpected) << query;
  }
}

// A file without a text index is searched by the generic search, which
// honours the fuzzy flag as the index does: a text of more than three
// characters may differ by one error (up to six) or two from the beginning
// of a word. Every object the index finds for a misspelt word of the
// random names, the generic search finds too.
TEST(TextSearchAnswerTest, FuzzySearchesWithoutAnIndexFindWhatTheIndexFinds) {
  const StringMatchMethod fuzzy(MatchFlag::Fuzzy, MatchFlag::FoldCase);
  Vdm1Writer plain = IndexedWriter({"road", "place"}, EdgeCaseObjects());
  plain.textIndex.reset();
  std::unique_ptr<CType1MapDataBase> noIndex = Open(plain.Write());
  ASSERT_EQ(noIndex->TextIndex(), nullptr);
  struct Case {
    const char16_t* text;
    std::vector<int> found;
  };
  const Case cases[] = {
      {u"elx", {}},
      {u"ely", {5}},
      {u"bourm", {6}},
      {u"boxrm", {}},
      {u"cambrxdgx", {7}},
      {u"cxmbrxdgx", {}},
      {u"cmabrdge", {7}},
      {u"laen", {2}},
      {u"domplaz", {8}},
      // The generic search reads every attribute, also those the index
      // leaves out: "name:en=Minster Yard".
      {u"minstr", {8}},
      {u"mils", {1, 2, 3, 8}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Sorted(FindTags(*noIndex, Param(c.text, fuzzy), Later())), c.found)
        << std::string(c.text, c.text + std::char_traits<char16_t>::length(c.text));
  // With the prefix flag the value itself must begin with the text.
  const StringMatchMethod prefix(MatchFlag::Fuzzy, MatchFlag::Prefix, MatchFlag::FoldCase);
  EXPECT_EQ(Sorted(FindTags(*noIndex, Param(u"cambrxd", prefix), Later())), std::vector<int>{7});
  EXPECT_EQ(Sorted(FindTags(*noIndex, Param(u"lxne", prefix), Later())), std::vector<int>{});

  const std::vector<TestObject> objects = RandomObjects(300, 41);
  std::unique_ptr<CType1MapDataBase> indexed = Open(IndexedWriter({"a", "b", "c"}, objects).Write());
  Vdm1Writer withoutIndex = IndexedWriter({"a", "b", "c"}, objects);
  withoutIndex.textIndex.reset();
  std::unique_ptr<CType1MapDataBase> generic = Open(withoutIndex.Write());
  std::mt19937 random(7);
  size_t compared = 0;
  for (const char* word : KWords) {
    std::string misspelt = word;
    if (misspelt.size() <= 3) continue;
    // A changed letter, and for long words a swap of neighbours as well.
    misspelt[1 + random() % (misspelt.size() - 1)] = 'x';
    if (misspelt.size() > 6) std::swap(misspelt[0], misspelt[1]);
    const std::u16string text(misspelt.begin(), misspelt.end());
    // Without the prefix flag: the index lists every word start, and the
    // generic search tries every one.
    const std::vector<int> byIndex = Sorted(FindTags(*indexed, Param(text, fuzzy), Later()));
    const std::vector<int> byReading = Sorted(FindTags(*generic, Param(text, fuzzy), Later()));
    EXPECT_TRUE(std::includes(byReading.begin(), byReading.end(), byIndex.begin(), byIndex.end()))
        << misspelt << ": the index finds " << testing::PrintToString(byIndex) << ", reading finds "
        << testing::PrintToString(byReading);
    compared += byIndex.size();
  }
  EXPECT_GT(compared, 50u) << "the misspelt words are found";
}

// Every search the damage tests run, in every method.
void SearchAll(CMapDataBase& db) {
  for (const char16_t* text : {u"mill", u"m", u"cambridge", u"street"}) {
    for (StringMatchMethod method :
         {StringMatchMethod::Exact, StringMatchMethod(MatchFlag::Prefix), StringMatchMethod::FoldCase,
          StringMatchMethod::Fuzzy, StringMatchMethod(MatchFlag::Fuzzy, MatchFlag::Prefix, MatchFlag::FoldCase)})
      FindTags(db, Param(text, method), Later());
  }
}

// The number of the first node written whose text begins with the units.
size_t NodeNumber(const Vdm1File& file, const std::u16string& text) {
  for (size_t n = 0; n < file.indexNodes.size(); n++)
    if (file.indexNodes[n].text.compare(0, text.size(), text) == 0) return n;
  throw std::logic_error("no such node");
}

TEST(TextSearchDamageTest, DamagedIndexesAreCorrupt) {
  const Vdm1Writer good = IndexedWriter({"road", "place"}, EdgeCaseObjects());
  const Vdm1File goodFile = good.Write();
  const auto& nodes = goodFile.indexNodes;
  // A node deep enough to be read during searches, its parent and a node
  // two levels above it, and a node among the preloaded levels.
  size_t deep = 0;
  for (size_t n = 0; n < nodes.size(); n++)
    if (nodes[n].depth >= 5 && nodes[n].depth > nodes[deep].depth) deep = n;
  ASSERT_GE(nodes[deep].depth, 5u);
  const size_t parent = nodes[deep].parent;
  const size_t grandparent = nodes[parent].parent;
  const size_t preloaded = NodeNumber(goodFile, u"\u0001");
  ASSERT_EQ(nodes[preloaded].depth, 1u);
  size_t firstChild = 0;
  while (nodes[firstChild].parent != preloaded || firstChild == 0) firstChild++;

  struct Case {
    const char* name;
    std::function<void(Vdm1Writer&)> damage;
  };
  const Case cases[] = {
      {"id count past the table", [&](Vdm1Writer& w) { w.textIndex->damage.idCounts[deep] = 0x7FFFFFFF; }},
      {"child count past the table", [&](Vdm1Writer& w) { w.textIndex->damage.childCounts[parent] = 0x40000000; }},
      {"preloaded count past the table", [&](Vdm1Writer& w) { w.textIndex->damage.idCounts[preloaded] = 100000; }},
      {"a node its own child", [&](Vdm1Writer& w) { w.textIndex->damage.children[deep] = {deep}; }},
      {"a preloaded node its own child", [&](Vdm1Writer& w) { w.textIndex->damage.children[preloaded] = {preloaded}; }},
      {"a cycle two levels down", [&](Vdm1Writer& w) { w.textIndex->damage.children[deep] = {grandparent}; }},
      {"children repeating one node",
       [&](Vdm1Writer& w) { w.textIndex->damage.children[preloaded] = std::vector<size_t>(50, firstChild); }},
      {"a child outside the table", [&](Vdm1Writer& w) { w.textIndex->damage.childPositions[parent] = {3}; }},
      {"a child past the file", [&](Vdm1Writer& w) { w.textIndex->damage.childPositions[parent] = {0xFFFFFF00}; }},
      {"an id past the end of the file",
       [&](Vdm1Writer& w) {
         w.textIndex->texts.push_back({0, 0, 0, "mill", uint64_t(0xFFFFFF00)});
       }},
      {"an id inside the index",
       [&](Vdm1Writer& w) {
         w.textIndex->texts.push_back({0, 0, 0, "mill", uint64_t(goodFile.TablePosition(KTextIndexTable) + 4)});
       }},
  };
  for (const Case& c : cases) {
    Vdm1Writer writer = good;
    c.damage(writer);
    const Vdm1File file = writer.Write();
    const auto started = Clock::now();
    EXPECT_EQ(ErrorOf([&] { SearchAll(*Open(file)); }), KErrorCorrupt) << c.name;
    EXPECT_LT(Clock::now() - started, std::chrono::seconds(5)) << c.name;
  }
  // Counts that straddle the table's end, with more of the file after it:
  // the root's id count, and the attribute name count.
  for (const std::vector<uint8_t>& table :
       {std::vector<uint8_t>{0, 0, 0, 0, 0, 0xFF, 0xFF}, std::vector<uint8_t>{0xFF, 0xFF}}) {
    std::vector<uint8_t> bytes = table;
    bytes.resize(4096, 0xFF);
    MemoryInputStream stream(bytes.data(), bytes.size());
    EXPECT_EQ(ErrorOf([&] { CType1TextIndex(stream, int64_t(table.size()), 0, TextIndexSearchTermFormat::LowerCase); }),
              KErrorCorrupt);
  }
  // The undamaged index searches without error.
  EXPECT_EQ(ErrorOf([&] { SearchAll(*Open(goodFile)); }), KErrorNone);
}

TEST(TextSearchDamageTest, TruncatedFilesNeverCrash) {
  Vdm1Writer writer = IndexedWriter({"road", "place"}, EdgeCaseObjects());
  // A table after the index, so that files cut inside it still open.
  writer.extraTables.push_back({KTable9Obsolete, std::vector<uint8_t>(500, 0xAB)});
  const Vdm1File file = writer.Write();
  size_t opened = 0;
  for (size_t size = 97; size < file.bytes.size(); size += 97) {
    Vdm1File cut = file;
    cut.bytes.resize(size);
    const uint32_t error = ErrorOf([&] {
      std::unique_ptr<CType1MapDataBase> db = Open(cut);
      opened++;
      SearchAll(*db);
    });
    EXPECT_TRUE(error == KErrorNone || error == KErrorCorrupt) << size << ": " << error;
  }
  EXPECT_GT(opened, 0u);

  // The index alone, cut anywhere while its table still claims its whole
  // length.
  const int64_t start = file.TablePosition(KTextIndexTable);
  const int64_t end = file.TablePosition(KTable9Obsolete);
  for (int64_t size = start + 1; size < end; size += 7) {
    MemoryInputStream stream(file.bytes.data(), static_cast<size_t>(size));
    const uint32_t error = ErrorOf([&] {
      stream.Seek(start);
      CType1TextIndex index(stream, end, 0, TextIndexSearchTermFormat::LowerCase);
      // Prefixes of every letter reach every node below the preloaded
      // levels.
      index.FindObjectIds(String("mill"), StringMatchMethod::Fuzzy, nullptr, 0, nullptr);
      for (char letter = 'a'; letter <= 'z'; letter++)
        index.FindObjectIds(String(std::string(1, letter)), StringMatchMethod(MatchFlag::Prefix), nullptr, 0, nullptr);
    });
    EXPECT_EQ(error, KErrorCorrupt) << size;
  }
}

// Two copies made with indexes are searched on two threads while a third
// thread loads objects from the original; each thread sees what one
// thread alone sees.
TEST(TextSearchThreadsTest, CopiesSearchBesideTheOriginal) {
  const std::vector<TestObject> objects = RandomObjects(600, 7);
  const Vdm1File file = IndexedWriter({"a", "b", "c"}, objects).Write();
  TempFile temp(file.bytes);
  CType1MapDataAccessor accessor;
  std::unique_ptr<CMapDataBase> original = accessor.NewDataBase(String(temp.Path()));
  const FindTextParam prefix = Param(u"m", StringMatchMethod(MatchFlag::FoldCase, MatchFlag::Prefix));
  const FindTextParam fuzzy = Param(u"chruch", StringMatchMethod::Fuzzy);
  const std::vector<int> prefixAlone = Sorted(FindTags(*original, prefix, Later()));
  const std::vector<int> fuzzyAlone = Sorted(FindTags(*original, fuzzy, Later()));
  ASSERT_FALSE(prefixAlone.empty());
  ASSERT_FALSE(fuzzyAlone.empty());
  std::vector<uint64_t> ids;
  original->FindText(
      [&](std::unique_ptr<MapObject> object) {
        ids.push_back(object->Id());
        return true;
      },
      prefix, Later());

  std::unique_ptr<CMapDataBase> copies[] = {original->ThreadSafeCopy(true), original->ThreadSafeCopy(true)};
  std::atomic<int> mismatches{0};
  std::vector<std::thread> threads;
  for (auto& copy : copies) {
    threads.emplace_back([&, db = copy.get()] {
      for (int round = 0; round < 20; round++) {
        if (Sorted(FindTags(*db, prefix, Later())) != prefixAlone) mismatches++;
        if (Sorted(FindTags(*db, fuzzy, Later())) != fuzzyAlone) mismatches++;
      }
    });
  }
  threads.emplace_back([&] {
    for (int round = 0; round < 20; round++)
      for (uint64_t id : ids)
        if (original->LoadObjectById(id)->Id() != id) mismatches++;
  });
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(mismatches.load(), 0);
}

}  // namespace
