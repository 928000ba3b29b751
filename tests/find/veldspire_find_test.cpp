// The find driver over in-memory maps: what each pass asks the databases,
// the collection cap and the time limit, the condition filter, ranking,
// merging and truncation, and finds from several threads.
#include "find/veldspire_find.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <limits>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "base/veldspire_result.h"
#include "base/veldspire_string.h"
#include "find/veldspire_find_param.h"
#include "framework/veldspire_framework_map_dataset.h"
#include "geometry/veldspire_clip.h"
#include "geometry/veldspire_projection.h"
#include "mapdata/veldspire_feature_info.h"
#include "mapdata/veldspire_feature_type.h"
#include "mapdata/veldspire_map_object.h"
#include "mapdata/veldspire_memory_map_database.h"
#include "support/veldspire_geometry_fixtures.h"
#include "support/veldspire_map_dataset_fixtures.h"
#include "support/veldspire_map_object_fixtures.h"
#include "support/veldspire_result_fixtures.h"

using namespace VeldspireCore;
using namespace VeldspireTest;

namespace {

using Clock = std::chrono::system_clock;

// An in-memory map in the Mercator projection that records what the driver
// asks of it: the text searches with their clip regions and deadlines, the
// area and layer loads, and the objects offered and taken.
class DriverDataBase : public CMemoryMapDataBase {
 public:
  // The test of nearness places its objects with the same projection.
  DriverDataBase() { SetProjection(MercatorProjection()); }

  // Notes the request first, then waits, then searches. The wait comes before the real search, so
  // a short time limit can run out before the map looks at its first object.
  void FindText(ObjectCallback callback, const FindTextParam& param, Deadline deadline) override {
    textParams.push_back(param);
    deadlines.push_back(deadline);
    if (delay.count() > 0) std::this_thread::sleep_for(delay);
    // Wraps the driver's callback to count its answers. An object is taken when the callback lets
    // the search go on, which is not the same as being kept: one that the condition rejects counts
    // too, because the search continues after it.
    CMemoryMapDataBase::FindText(
        [&](std::unique_ptr<MapObject> object) {
          offered++;
          const bool goOn = callback(std::move(object));
          if (goOn) taken++;
          return goOn;
        },
        param, deadline);
  }

  // Finds without a text come through here, whether by layer or by area. Only the number of calls
  // is noted, so offered and taken stay untouched by such finds.
  void LoadObjects(ObjectCallback callback, const MultiLayerDataParam& request,
                   const std::set<String>* layersToLeaveOut,
                   std::shared_ptr<MapDataStackAllocator> allocator) override {
    loads++;
    CMemoryMapDataBase::LoadObjects(std::move(callback), request, layersToLeaveOut, std::move(allocator));
  }

  // A 10-unit square with its lower left corner at (x, y).
  void Add(uint64_t id, const char* layer, int32_t x, int32_t y, const char* attributes,
           FeatureInfo info = FeatureInfo(), MapObjectType type = MapObjectType::Polygon) {
    // In the attributes the part before the first "|" is the label, and name=value pairs follow,
    // as in "Mill|name=Foo".
    InsertMapObject(type, String(layer), MakeOutline({MakeRectangle(x, y, x + 10, y + 10)}), Attributes(attributes),
                    info, id, false);
  }

  // One entry for each text search, in the order of the calls, so the sizes also tell how often
  // this map was asked.
  std::vector<FindTextParam> textParams;
  std::vector<Deadline> deadlines;
  int loads = 0;
  size_t offered = 0;
  size_t taken = 0;
  std::chrono::milliseconds delay{0};
};

FindParam TextFindParam(const char* text) {
  FindParam param;
  param.Text = String(text);
  // Turns off the default limit of half a second, so a slow machine cannot lose objects. Tests of
  // the time limit set their own.
  param.TimeOut = 0;
  return param;
}

// Keeps the order of the result, for tests of the ranking.
std::vector<std::string> Labels(const FoundObjects& objects) {
  std::vector<std::string> labels;
  for (const auto& object : objects) labels.push_back(object->Label().CreateUtf8String());
  return labels;
}

// Gives up the order of the result, for tests that only ask which objects were found.
std::vector<std::string> SortedLabels(const FoundObjects& objects) {
  std::vector<std::string> labels = Labels(objects);
  std::sort(labels.begin(), labels.end());
  return labels;
}

}  // namespace

// The condition "@=" does not compile, yet nothing fails: without a map no object or request ever
// needs it.
TEST(Find, NothingWithoutDatabases) {
  FindParam param = TextFindParam("Mill");
  param.Condition = String("@=");
  EXPECT_TRUE(Find(std::vector<CMapDataBase*>(), param, ClipRegion(), ClipRegion()).empty());
  EXPECT_TRUE(Find(CMapDataBaseArray(), param, ClipRegion(), ClipRegion()).empty());
}

TEST(Find, CollectsAtLeast1024AndReturnsTheMostRelevant) {
  // Two of every three objects are named "Mill" exactly (grade 4, key
  // 5000), the others "Mill Lane" (grade 3, key 5750).
  DriverDataBase db;
  // The squares stand 20 units apart and so do not overlap. Every third one, starting with the
  // first, is a "Mill Lane", which makes 1000 of them among 2000 plain "Mill".
  for (int i = 0; i < 3000; i++) db.Add(i + 1, "road", (i % 100) * 20, (i / 100) * 20, i % 3 ? "Mill" : "Mill Lane");
  FindParam param = TextFindParam("Mill");
  param.MaxObjectCount = 10;
  const FoundObjects found = Find({&db}, param, ClipRegion(), ClipRegion());
  // The search gathers the larger of 1024 and MaxObjectCount, and only then ranks and cuts down to
  // the 10 asked for. Stopping at 10 straight away could return a "Mill Lane" while exact matches
  // were still waiting.
  EXPECT_EQ(db.taken, 1024u);
  ASSERT_EQ(found.size(), 10u);
  for (const auto& object : found) {
    EXPECT_EQ(object->Label().CreateUtf8String(), "Mill");
    // The driver leaves each object's sort key in its user data. Lower keys come first, so 5000
    // beats the 5750 of "Mill Lane".
    EXPECT_EQ(object->UserData(), 5000);
  }

  DriverDataBase many;
  for (int i = 0; i < 6000; i++) many.Add(i + 1, "road", (i % 100) * 20, (i / 100) * 20, "Mill");
  // Now the request is above 1024 and sets the cap itself: collecting stops at 5000 of the 6000
  // objects.
  param.MaxObjectCount = 5000;
  EXPECT_EQ(Find({&many}, param, ClipRegion(), ClipRegion()).size(), 5000u);
  EXPECT_EQ(many.taken, 5000u);
}

// TimeOut is in seconds and becomes a point in time that is handed to the maps.
TEST(Find, TimeOutsBecomeDeadlines) {
  struct Case {
    const char* name;
    double timeOut;
    bool limited;
    std::chrono::microseconds ahead;
  };
  // Limits are cut to whole microseconds: 0.0123456789 s is 12345.6789 microseconds and gives
  // 12345. Values such as NaN, infinity and 1e300 have to be sorted out while still a double,
  // since converting them to an integer duration is undefined.
  const Case cases[] = {
      {"0.004 s is raised to 0.01 s", 0.004, true, std::chrono::milliseconds(10)},
      {"0.5 s", 0.5, true, std::chrono::milliseconds(500)},
      {"whole microseconds", 0.0123456789, true, std::chrono::microseconds(12345)},
      {"a billion seconds still fits", 1e9, true, std::chrono::seconds(1000000000)},
      {"0 sets none", 0, false, {}},
      {"negative sets none", -1, false, {}},
      {"not a number sets none", std::nan(""), false, {}},
      {"beyond the clock sets none", 1e10, false, {}},
      {"far beyond the clock sets none", 1e300, false, {}},
      {"infinity sets none", std::numeric_limits<double>::infinity(), false, {}},
  };
  for (const Case& c : cases) {
    DriverDataBase first;
    DriverDataBase second;
    DriverDataBase third;
    FindParam param = TextFindParam("Mill");
    param.TimeOut = c.timeOut;
    // The driver reads the clock somewhere between these two readings, so the deadline must lie
    // between before + ahead and after + ahead. That holds however slowly the test runs, with no
    // tolerance to choose.
    const Clock::time_point before = Clock::now();
    Find({&first, &second, &third}, param, ClipRegion(), ClipRegion());
    const Clock::time_point after = Clock::now();
    // An empty map answers at once, so every map is asked.
    for (const DriverDataBase* db : {&first, &second, &third}) ASSERT_EQ(db->deadlines.size(), 1u) << c.name;
    const Clock::time_point deadline = first.deadlines[0];
    if (c.limited) {
      EXPECT_GE(deadline, before + c.ahead) << c.name;
      EXPECT_LE(deadline, after + c.ahead) << c.name;
    } else {
      // Having no limit is expressed as the latest time the clock can hold, so a map can compare
      // against the deadline in the same way in both cases.
      EXPECT_EQ(deadline, Clock::time_point::max()) << c.name;
    }
  }
}

TEST(Find, TheDeadlineEndsTheSearch) {
  // A deadline already past: the first map is asked and finds nothing,
  // the others are not asked.
  DriverDataBase first;
  DriverDataBase second;
  first.Add(1, "road", 0, 0, "Mill");
  second.Add(2, "road", 0, 0, "Mill");
  FindTextParam text;
  text.text = String("Mill");
  size_t found = 0;
  // Calls the text search beneath Find directly, since a TimeOut cannot express a deadline in the
  // past. The time is checked after a map has been asked, not before the first, so the first map
  // still gets the request and has to notice the deadline itself.
  FindText(
      std::vector<CMapDataBase*>{&first, &second},
      [&found](std::unique_ptr<MapObject>) {
        found++;
        return true;
      },
      text, Clock::now() - std::chrono::seconds(1));
  EXPECT_EQ(found, 0u);
  EXPECT_EQ(first.deadlines.size(), 1u);
  EXPECT_TRUE(second.deadlines.empty());

  // A time limit that passes while the first map searches: what it found
  // is kept and ranked, the second map is not asked.
  DriverDataBase slow;
  slow.Add(1, "road", 0, 0, "Mill");
  // Three times the limit of 10 ms set below. The map sleeps before it searches, so the deadline
  // is over by the time it looks at its object, and the result is empty.
  slow.delay = std::chrono::milliseconds(30);
  DriverDataBase late;
  late.Add(2, "road", 0, 0, "Mill");
  FindParam param = TextFindParam("Mill");
  param.TimeOut = 0.01;
  const FoundObjects results = Find(std::vector<CMapDataBase*>{&slow, &late}, param, ClipRegion(), ClipRegion());
  EXPECT_TRUE(late.deadlines.empty());
  EXPECT_TRUE(results.empty()) << "the slow map's search began after the deadline";
}

// With both regions given, the first pass covers their overlap and the second the whole clip, so
// objects near the location are collected before the cap or the deadline can end the search. An
// overlap without area, such as the shared edge at x = 100, gives no pass of its own. Without a
// clip the second pass has an empty region, which means everywhere.
TEST(Find, LocationPassComesFirst) {
  struct Case {
    const char* name;
    ClipRegion clip;
    ClipRegion location;
    std::vector<Rect> passes;
  };
  const Case cases[] = {
      {"no location", ClipRegion(Rect(0, 0, 100, 100)), ClipRegion(), {Rect(0, 0, 100, 100)}},
      {"overlapping: the overlap first",
       ClipRegion(Rect(0, 0, 100, 100)),
       ClipRegion(Rect(50, 50, 150, 150)),
       {Rect(50, 50, 100, 100), Rect(0, 0, 100, 100)}},
      {"disjoint: no location pass",
       ClipRegion(Rect(0, 0, 100, 100)),
       ClipRegion(Rect(200, 200, 300, 300)),
       {Rect(0, 0, 100, 100)}},
      {"touching edges: no location pass",
       ClipRegion(Rect(0, 0, 100, 100)),
       ClipRegion(Rect(100, 0, 200, 100)),
       {Rect(0, 0, 100, 100)}},
      {"location without clip", ClipRegion(), ClipRegion(Rect(50, 50, 150, 150)), {Rect(50, 50, 150, 150), Rect()}},
  };
  for (const Case& c : cases) {
    DriverDataBase db;
    // The first object lies inside the overlap of 50 to 100, the second outside it. In the
    // two-pass rows the first is therefore found twice and the second once.
    db.Add(1, "road", 60, 60, "Mill");
    db.Add(2, "road", 10, 10, "Mill");
    const FoundObjects found = Find({&db}, TextFindParam("Mill"), c.clip, c.location);
    std::vector<Rect> passes;
    for (const FindTextParam& param : db.textParams) passes.push_back(param.clip.Rect());
    EXPECT_EQ(passes, c.passes) << c.name;
    // Objects found by both passes come back once.
    std::vector<uint64_t> ids;
    for (const auto& object : found) ids.push_back(object->Id());
    // The order is not the subject here. A duplicate would still show, as the list is compared
    // whole.
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(ids, (std::vector<uint64_t>{1, 2})) << c.name;
  }

  // A shaped location is searched as it is when there is no clip.
  DriverDataBase db;
  const Contour triangle = MakeContour({OutlinePoint(0, 0), OutlinePoint(100, 0), OutlinePoint(0, 100)}, true);
  // The map is empty, as only the requests matter. The first must carry the triangle itself and
  // not its bounds, or the pass would take in objects beyond the slanted side.
  Find({&db}, TextFindParam("Mill"), ClipRegion(), ClipRegion(MakeOutline({triangle})));
  ASSERT_EQ(db.textParams.size(), 2u);
  EXPECT_FALSE(db.textParams[0].clip.IsRectangular());
  EXPECT_EQ(db.textParams[0].clip.Rect(), Rect(0, 0, 100, 100));
}

TEST(Find, NearerObjectsComeFirst) {
  DriverDataBase db;
  // Turns a longitude of 10 and a latitude of 50 into map units, so that the objects stand at a
  // real place in the map's projection.
  const PointFP here = MercatorProjection()->Project(PointFP(10, 50));
  const int32_t x = int32_t(here.x);
  const int32_t y = int32_t(here.y);
  // Added in the order far, near, middle, so neither the order of insertion nor that of the ids
  // gives the expected result.
  db.Add(1, "road", x + 32 * 5000, y, "Mill far");
  db.Add(2, "road", x + 32 * 100, y, "Mill near");
  db.Add(3, "road", x + 32 * 2000, y, "Mill middle");
  FindParam param = TextFindParam("Mill");
  // A square of 20 units that none of the objects reaches, as the nearest starts 3200 units away
  // along x. The location pass therefore finds nothing, and the order has to come from ranking by
  // distance.
  const ClipRegion location(Rect(x - 10, y - 10, x + 10, y + 10));
  EXPECT_EQ(Labels(Find({&db}, param, ClipRegion(), location)),
            (std::vector<std::string>{"Mill near", "Mill middle", "Mill far"}));
}

TEST(Find, TextAttributesAndLayers) {
  DriverDataBase db;
  db.Add(1, "road", 0, 0, "Mill|name=Foo");
  db.Add(2, "road/minor", 20, 0, "Foo|name=Mill");
  db.Add(3, "road", 40, 0, "Bar|alt_name=Mill");
  db.Add(4, "rail", 60, 0, "Mill");
  struct Case {
    const char* name;
    const char* text;
    const char* layers;
    const char* attributes;
    std::vector<std::string> found;
    std::vector<String> layerPatterns;
    std::vector<String> attributeNames;
  };
  // In the attribute list "$" means the label and reaches the map as an empty name, while an empty
  // list means every attribute. Layer names may be separated by commas or spaces. A trailing "/"
  // takes in the layers below, so "road/" finds the object on "road/minor" and "road" does not.
  // The expected texts are labels, not the values that matched: "Foo" is found through its name
  // "Mill".
  const Case cases[] = {
      {"every attribute", "Mill", "", "", {"Bar", "Foo", "Mill", "Mill"}, {}, {}},
      {"label and name", "Mill", "", "$,name", {"Foo", "Mill", "Mill"}, {}, {String(), String("name")}},
      {"layers with the text",
       "Mill",
       "road/, rail",
       "",
       {"Bar", "Foo", "Mill", "Mill"},
       {String("road/"), String("rail")},
       {}},
      {"one layer", "Mill", "road", "", {"Bar", "Mill"}, {String("road")}, {}},
  };
  for (const Case& c : cases) {
    // The map is shared by all rows, so the requests of the row before must go.
    db.textParams.clear();
    FindParam param = TextFindParam(c.text);
    param.Layers = String(c.layers);
    param.Attributes = String(c.attributes);
    EXPECT_EQ(SortedLabels(Find({&db}, param, ClipRegion(), ClipRegion())), c.found) << c.name;
    ASSERT_EQ(db.textParams.size(), 1u) << c.name;
    EXPECT_EQ(db.textParams[0].layers, c.layerPatterns) << c.name;
    EXPECT_EQ(db.textParams[0].attributes, c.attributeNames) << c.name;
  }

  // Without a text: the layers, or else everything in the clip.
  db.textParams.clear();
  FindParam layers;
  layers.Layers = String("rail road/minor");
  EXPECT_EQ(SortedLabels(Find({&db}, layers, ClipRegion(), ClipRegion())), (std::vector<std::string>{"Foo", "Mill"}));
  FindParam area;
  // The clip runs from x = 15 to 55 and so takes the squares at 20 and 40, but not those at 0 and
  // 60. It ends at y = 5, halfway up the squares: overlapping the clip is enough.
  EXPECT_EQ(SortedLabels(Find({&db}, area, ClipRegion(Rect(15, -5, 55, 5)), ClipRegion())),
            (std::vector<std::string>{"Bar", "Foo"}));
  // Neither of the two finds used the text search. Each made one load instead.
  EXPECT_TRUE(db.textParams.empty());
  EXPECT_EQ(db.loads, 2);
}

// With a text the driver applies the condition to the objects as they are offered. Without one the
// condition goes along with the load request. Both ways must give the same objects.
TEST(Find, ConditionFiltersWithoutEndingTheSearch) {
  const auto typed = [](uint32_t subType) { return FeatureInfo(FeatureTypeFromName(String("bui")), subType); };
  DriverDataBase db;
  // Each rejected object fails for one reason: B and E have sub-types 3 and 2, below 6, and C has
  // sub-type 8 but is a line where "@=2" wants a polygon. D, at exactly 6, shows that the bound is
  // included.
  db.Add(1, "building", 0, 0, "Mill A", typed(7));
  db.Add(2, "building", 20, 0, "Mill B", typed(3));
  db.Add(3, "building", 40, 0, "Mill C", typed(8), MapObjectType::Line);
  db.Add(4, "building", 60, 0, "Mill D", typed(6));
  db.Add(5, "building", 80, 0, "Mill E", typed(2));
  for (const char* text : {"Mill", ""}) {
    db.offered = 0;
    FindParam param = TextFindParam(text);
    param.Layers = String("building");
    param.Condition = String("@=2 and @sub_type>=6");
    EXPECT_EQ(SortedLabels(Find({&db}, param, ClipRegion(), ClipRegion())),
              (std::vector<std::string>{"Mill A", "Mill D"}))
        << "text '" << text << "'";
    // The filter has to answer true for an object that it drops. Answering false would end the
    // search at the first rejected one and lose the matches after it. Loads are not counted in
    // offered, so this holds for the text run only.
    if (*text) {
      EXPECT_EQ(db.offered, 5u) << "every object reaches the filter";
    }
  }

  // A condition that does not compile fails, in the text search once an
  // object is offered, in the layer search when the request is made; text
  // after the expression is an error in both.
  for (const char* condition : {"@=", "@=2 )"}) {
    // "@=" lacks its right-hand side, while "@=2 )" starts with a whole expression and has a
    // bracket left over.
    for (const char* text : {"Mill", ""}) {
      FindParam param = TextFindParam(text);
      param.Layers = String("building");
      param.Condition = String(condition);
      EXPECT_EQ(ErrorOf([&] { Find({&db}, param, ClipRegion(), ClipRegion()); }), KErrorCorrupt)
          << condition << " with text '" << text << "'";
    }
    // In a text search the condition is compiled only when the first object arrives, so a bad one
    // goes unnoticed if the text matches nothing. A find without an error thus does not prove that
    // its condition is valid.
    FindParam nothing = TextFindParam("Nothing like it");
    nothing.Condition = String(condition);
    EXPECT_EQ(ErrorOf([&] { Find({&db}, nothing, ClipRegion(), ClipRegion()); }), KErrorNone)
        << condition << " without objects";
  }
}

TEST(Find, MergesStreetPiecesWhenAsked) {
  DriverDataBase db;
  // The contours are left open, as the pieces are streets and not areas.
  const auto addLine = [&db](uint64_t id, std::vector<Point> points) {
    Contour contour;
    for (const Point& p : points) contour.AppendPoint(OutlinePoint(p));
    db.InsertMapObject(MapObjectType::Line, String("road"), MakeOutline({contour}), String("Mill Lane"),
                       FeatureInfo(FeatureType(10)), id, false);
  };
  // The first two pieces share the end point (100, 0) and can be joined. The third has the same
  // label, layer and type but touches neither, so it must stay on its own.
  addLine(1, {Point(0, 0), Point(100, 0)});
  addLine(2, {Point(100, 0), Point(200, 0)});
  addLine(3, {Point(500, 500), Point(600, 500)});
  FindParam param = TextFindParam("Mill");
  EXPECT_EQ(Find({&db}, param, ClipRegion(), ClipRegion()).size(), 3u);
  param.Merge = true;
  const FoundObjects merged = Find({&db}, param, ClipRegion(), ClipRegion());
  ASSERT_EQ(merged.size(), 2u);
  std::vector<std::string> counts;
  for (const auto& object : merged)
    counts.push_back(object->StringAttributes().Attribute(Text(u"_merged")).CreateUtf8String());
  // The joined street carries the number of its pieces in "_merged", and an object that was not
  // joined has no such attribute, which reads as an empty text. Sorting leaves the order of the
  // two objects open.
  std::sort(counts.begin(), counts.end());
  EXPECT_EQ(counts, (std::vector<std::string>{"", "2"}));
}

TEST(Find, TheArrayFormSearchesEveryMapOfTheDataSet) {
  const auto dataSet = MakeMemoryMapDataSet(MercatorProjection());
  for (uint32_t handle : {FrameworkMapDataSet::KMainMapHandle, FrameworkMapDataSet::KInMemoryMapHandle}) {
    // Takes the handle's value, so the two objects carry different ids.
    uint64_t id = handle;
    dataSet->InsertMapObject(handle, MapObjectType::Polygon, String("road"), Outline(Rect(0, 0, 10, 10)),
                             String(handle == FrameworkMapDataSet::KMainMapHandle ? "Mill main" : "Mill added"),
                             FeatureInfo(), id, false);
  }
  // Each map holds one of the two objects, so finding both labels shows that both maps were
  // searched.
  const FoundObjects found =
      Find(*dataSet->MapDataBaseArray(nullptr), TextFindParam("Mill"), ClipRegion(), ClipRegion());
  EXPECT_EQ(SortedLabels(found), (std::vector<std::string>{"Mill added", "Mill main"}));
}

// Finds run on their own threads over their own copies of the maps while
// another thread edits the maps through the data set.
TEST(Find, FindsOnSeveralThreadsWhileTheMapsChange) {
  const auto dataSet = MakeMemoryMapDataSet(MercatorProjection());
  // In place before a thread starts, so the smallest number of matches that a finder can see is
  // known.
  for (int i = 0; i < 200; i++) {
    uint64_t id = 0;
    dataSet->InsertMapObject(0, MapObjectType::Polygon, String("road"), Outline(Rect(i * 20, 0, i * 20 + 10, 10)),
                             String("Mill " + std::to_string(i)), FeatureInfo(), id, false);
  }
  std::atomic<bool> done{false};
  // The finders only count what went wrong. The check comes once, on the main thread, after they
  // have been joined.
  std::atomic<int> faults{0};
  std::vector<std::thread> finders;
  for (int t = 0; t < 2; t++) {
    // The thread number is captured by value because the loop changes it while the threads are
    // starting. The rest is shared by reference and outlives the threads, which are joined before
    // the test returns.
    finders.emplace_back([&, t] {
      std::vector<std::unique_ptr<CMapDataBase>> copies;
      std::vector<CMapDataBase*> databases;
      for (const auto& map : *dataSet->MapDataBaseArray(nullptr)) {
        // Each finder makes its own copies, possibly while the editor is already at work. The
        // copies own the maps and the second list only points to them, so both must live through
        // all rounds. Growing the first list moves the owning pointers but not the maps, so the
        // plain pointers stay valid.
        copies.push_back(map->ThreadSafeCopy(false));
        databases.push_back(copies.back().get());
      }
      FindParam param = TextFindParam("Mill");
      // At least 200 objects match at any time, and those the editor adds match too, so a find
      // that works always fills the 50, with or without merging.
      param.MaxObjectCount = 50;
      param.Merge = t == 1;
      param.Condition = String("@=2");
      for (int round = 0; round < 20; round++) {
        // The location covers the 20 squares from x = 0 to 390. The location pass alone cannot
        // fill the 50, so every find has to go through both passes.
        const FoundObjects found = Find(databases, param, ClipRegion(), ClipRegion(Rect(0, 0, 400, 10)));
        if (found.size() != 50) faults++;
        FindParam layer;
        layer.Layers = String("road");
        // The squares at x = 0, 20, 40, 60 and 80 lie in this clip. The one at 100 only touches
        // its edge, so the check asks for at least 5 and not for an exact number. The editor's
        // squares start at y = 50 and stay outside.
        if (Find(databases, layer, ClipRegion(Rect(0, 0, 100, 10)), ClipRegion()).size() < 5) faults++;
      }
    });
  }
  std::thread editor([&] {
    // The flag lets the editor stop early once the finders are through. It has to be atomic, as
    // the main thread sets it while this loop reads it.
    for (int i = 0; i < 100 && !done; i++) {
      uint64_t id = 0;
      dataSet->InsertMapObject(0, MapObjectType::Polygon, String("road"), Outline(Rect(i * 20, 50, i * 20 + 10, 60)),
                               String("Mill new"), FeatureInfo(), id, false);
    }
  });
  // The finders are joined before the flag is set, so the editor is not told to stop while a find
  // is still running. Every thread must be joined, as destroying a joinable std::thread ends the
  // program.
  for (std::thread& finder : finders) finder.join();
  done = true;
  editor.join();
  EXPECT_EQ(faults.load(), 0);
}
