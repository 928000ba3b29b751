/*
 * Runs the SQLite map database against real files in temporary places, through the accessor as
 * well as directly. The helpers build creation parameters, open or create databases, make objects
 * and drain a search into a list; the tests then write through one handle and compare what that
 * handle, a reopened one or a copy gives back. Several tests change the file through a plain
 * SQLite connection to produce contents that the database itself would not write. The count of
 * library users is shared by the whole process, so each test has to let go of its accessors and
 * databases before the next one begins.
 */
#include "mapdata/veldspire_sqlite_map_database.h"

#include <algorithm>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/veldspire_file_buffer.h"
#include "base/veldspire_result.h"
#include "base/veldspire_stream.h"
#include "geometry/veldspire_projection.h"
#include "mapdata/veldspire_basic_map_object.h"
#include "mapdata/veldspire_condition.h"
#include "mapdata/veldspire_layer_request.h"
#include "mapdata/veldspire_sqlite_accessor.h"
#include "support/veldspire_geometry_fixtures.h"
#include "support/veldspire_map_object_fixtures.h"
#include "support/veldspire_result_fixtures.h"
#include "support/veldspire_stream_fixtures.h"

using namespace VeldspireCore;
using VeldspireTest::Attributes;
using VeldspireTest::ErrorOf;
using VeldspireTest::MakeContour;
using VeldspireTest::MakeOutline;
using VeldspireTest::MakeRectangle;
using VeldspireTest::TempFile;
using VeldspireTest::TempPath;

namespace {

// The first test expects this text back from the projection of a reopened file, so it has to
// survive storage character for character.
constexpr const char* KMercator = "+proj=merc +a=6378137 +b=6378137 +no_defs";

CWritableDataBaseParam Param(const std::string& path, const char* dataSetName = "Walks") {
  CWritableDataBaseParam param;
  param.projection = std::make_shared<Projection>(String(KMercator));
  param.dataSetName = String(dataSetName);
  param.copyright = String("(c) walkers");
  param.fileName = String(path.c_str());
  return param;
}

// The parameters are a local of this function, so the pointer handed over is valid only while the
// constructor runs.
std::unique_ptr<CSqliteDataBase> NewDataBase(const std::string& path) {
  const CWritableDataBaseParam param = Param(path);
  return std::make_unique<CSqliteDataBase>(nullptr, &param);
}

// The reverse of the creating call: a file name and no parameters, so projection, names and layers
// have to come out of the file itself.
std::unique_ptr<CSqliteDataBase> Reopen(const std::string& path) {
  return std::make_unique<CSqliteDataBase>(path.c_str(), nullptr);
}

// An object of the database's layer list, made as a caller would make one.
std::unique_ptr<MapObject> MakeObject(const char* layer, MapObjectType type, Outline geometry, const String& attributes,
                                      uint32_t info = 0x800) {
  auto object = std::make_unique<CBasicMapObject>(RefCountedString(layer), type, nullptr, 0);
  // The geometry is taken by value, so its contours can be moved out without touching the caller's
  // outline. An outline without contours gives an object with empty geometry, which the
  // failed-write test relies on.
  for (Contour& contour : geometry) object->AppendContour(std::move(contour));
  object->SetStringAttributes(attributes);
  FeatureInfo featureInfo;
  featureInfo.SetField(FeatureInfo::Field::RawValue, info);
  object->SetFeatureInfo(featureInfo);
  return object;
}

// Returns an empty list both when the search is refused and when it matches nothing; a test that
// must tell the two apart calls the context itself. An empty clip rectangle stands for no
// clipping.
std::vector<std::unique_ptr<MapObject>> Search(CMapDataBase& database, const char* layer, const Rect& clip,
                                               std::shared_ptr<MapDataCondition> condition = nullptr) {
  LayerDataParam request;
  request.layer = String(layer);
  request.clipRegion = ClipRegion(clip);
  request.condition = std::move(condition);
  std::vector<std::unique_ptr<MapObject>> found;
  // The context ends with this function while the objects live on in the caller, so they must not
  // depend on it for their layer name, attributes or user data.
  auto context = database.NewContext();
  if (!context->Search(request)) return found;
  while (auto object = context->Next()) found.push_back(std::move(object));
  return found;
}

}  // namespace

TEST(SqliteAccessorTest, CreatesWritableDatabasesAndOpensThemByNameOnly) {
  // Taken as a baseline instead of assuming zero, so the check at the end holds whatever else uses
  // the library at the time.
  const int32_t usersBefore = TSqliteLibraryUse::UserCount();
  TempPath path;
  {
    CSqliteAccessor accessor;
    EXPECT_EQ(accessor.WritableMapType(), 1);
    // Both kinds of quote and a semicolon are in the data set name, so it comes back intact only
    // if it is stored as data and not pasted into a statement.
    auto created = accessor.NewWritableDataBase(Param(path.Path(), "It's a \"map\"; really"));
    EXPECT_EQ(created->DataFormatCode(), 6);
    EXPECT_EQ(created->Name(), path.Path());
    EXPECT_NE(created->GetWritableDataBaseInterface(), nullptr);
    // Closes the writing handle first, so that everything checked below was read from the file.
    created.reset();

    auto opened = accessor.NewDataBase(FilePolicy::Default, nullptr, String(path.Path().c_str()), nullptr);
    EXPECT_EQ(opened->DataFormatCode(), 6);
    EXPECT_EQ(opened->Name(), path.Path());
    EXPECT_EQ(opened->DataSetName(), String("It's a \"map\"; really"));
    EXPECT_EQ(opened->Copyright(), String("(c) walkers"));
    ASSERT_TRUE(opened->Projection());
    EXPECT_EQ(opened->Projection()->ParameterString(), String(KMercator));
    // Nothing has been inserted yet: a fresh database has an empty extent and no layers, not a
    // placeholder of either.
    EXPECT_EQ(opened->Extent(), Rect());
    EXPECT_EQ(opened->Layers(), 0u);

    const std::string key = "secret";
    // A key makes the open fail even though the same file has just opened without one; it is
    // refused, not ignored. Opening from a stream is refused with the same code.
    EXPECT_EQ(ErrorOf([&] { accessor.NewDataBase(FilePolicy::Default, nullptr, String(path.Path().c_str()), &key); }),
              KErrorUnimplemented);
    EXPECT_EQ(ErrorOf([&] { accessor.NewDataBase(std::unique_ptr<InputStream>(new MemoryInputStream(nullptr, 0))); }),
              KErrorUnimplemented);
  }
  EXPECT_EQ(TSqliteLibraryUse::UserCount(), usersBefore);
}

TEST(SqliteAccessorTest, TheLibraryStartsWithTheFirstUseAndStopsWithTheLast) {
  // Starting and stopping can be observed only from zero users. A database or accessor left alive
  // by an earlier test would stop this one here.
  ASSERT_EQ(TSqliteLibraryUse::UserCount(), 0);
  // These two counters cover the whole process and earlier tests have already raised them, so only
  // the differences are compared at the end.
  const int32_t initialized = TSqliteLibraryUse::InitializeCount();
  const int32_t shutDown = TSqliteLibraryUse::ShutdownCount();
  TempPath path;
  {
    auto first = std::make_unique<CSqliteAccessor>();
    auto second = std::make_unique<CSqliteAccessor>();
    EXPECT_EQ(TSqliteLibraryUse::UserCount(), 2);
    // A database outliving the accessors keeps the library up.
    auto database = first->NewWritableDataBase(Param(path.Path()));
    first.reset();
    second.reset();
    EXPECT_EQ(TSqliteLibraryUse::ShutdownCount(), shutDown);
    // A real write after both accessors are gone shows that the library still works, not merely
    // that the shutdown counter stood still.
    uint64_t id = 0;
    database->GetWritableDataBaseInterface()->InsertMapObject(MapObjectType::Point, String("poi"),
                                                              MakeOutline({MakeContour({{1, 1}}, false)}), String("x"),
                                                              FeatureInfo(), id, false);
  }
  EXPECT_EQ(TSqliteLibraryUse::UserCount(), 0);
  // Two accessors and a database were users in this test, yet the library started once: only the
  // step from zero to one user starts it, and only the step back to zero stops it.
  EXPECT_EQ(TSqliteLibraryUse::InitializeCount(), initialized + 1);
  EXPECT_EQ(TSqliteLibraryUse::ShutdownCount(), shutDown + 1);
}

TEST(SqliteAccessorTest, FilesThatAreNotMapDatabasesGiveTheirCodes) {
  CSqliteAccessor accessor;
  // A SQLite file opens with a fixed 16-byte signature. Ten bytes are too few to hold it, while
  // the text below is long enough but differs, so both the short read and the mismatch have to end
  // in the same code.
  TempFile tenBytes(std::string("0123456789"));
  TempFile text(std::string("This is a plain text file and not a database."));
  TempPath pointFormat;
  {
    // Creates a complete, valid database and closes it, so that the changed point format is the
    // one thing that can make the later open fail.
    NewDataBase(pointFormat.Path()).reset();
    TSqliteConnection connection;
    ASSERT_EQ(connection.Open(pointFormat.Path(), TSqliteConnection::KReadWrite), 0);
    ASSERT_EQ(connection.Exec("UPDATE veldspire_global SET global_attrib_value = '2' WHERE global_attrib_name = "
                              "'point_format'"),
              0);
  }
  TempPath plainSqlite;
  {
    // The braces close the connection before the accessor opens the file. This one is sound SQLite
    // but has no map tables, hence the expected code 1, SQLite's general error, instead of the
    // unknown format code.
    TSqliteConnection connection;
    ASSERT_EQ(connection.Open(plainSqlite.Path(), TSqliteConnection::KReadWrite | TSqliteConnection::KCreate), 0);
    ASSERT_EQ(connection.Exec("CREATE TABLE t (a)"), 0);
  }
  TempPath missing;
  const struct {
    const char* name;
    std::string path;
    uint32_t expected;
  } cases[] = {
      {"ten bytes", tenBytes.Path(), KErrorUnknownDataFormat},
      {"text", text.Path(), KErrorUnknownDataFormat},
      {"point format 2", pointFormat.Path(), KErrorUnimplemented},
      {"other SQLite database", plainSqlite.Path(), SqliteErrorCode(1)},
      {"missing", missing.Path(), KErrorNotFound},
  };
  for (const auto& c : cases) EXPECT_EQ(ErrorOf([&] { accessor.NewDataBase(c.path.c_str()); }), c.expected) << c.name;
}

TEST(SqliteDataBaseTest, ObjectsOfEachKindRoundTripThroughTheFile) {
  TempPath path;
  struct Case {
    const char* name;
    const char* layer;
    MapObjectType type;
    Outline geometry;
    String attributes;
    String expected;
    uint32_t info;
  };
  // The first attribute is the name and the others are key and value pairs. From the line's pairs,
  // the one with an empty key and the one with an empty value are dropped, and "access" comes back
  // ahead of "ref" although it went in after it. The polygon shows that an empty name is kept,
  // since it holds the first position.
  const Case cases[] = {
      {"point", "poi", MapObjectType::Point, MakeOutline({MakeContour({{100, 200}}, false)}), Attributes({"Well"}),
       Attributes({"Well"}), 0x800},
      {"line", "road/minor", MapObjectType::Line,
       MakeOutline({MakeContour({{0, 0}, {5, 9, PointType::Quadratic}, {10, 0}}, false),
                    MakeContour({{20, 20}, {30, 30}}, false)}),
       Attributes({"Mill Lane", "ref", "B12", "", "", "access", "no", "blank", ""}),
       Attributes({"Mill Lane", "access", "no", "ref", "B12"}), 0x80000001},
      {"polygon", "poi", MapObjectType::Polygon, MakeOutline({MakeRectangle(-50, -50, 50, 50)}),
       Attributes({"", "building", "yes"}), Attributes({"", "building", "yes"}), 0xFFE00800},
  };
  std::vector<uint64_t> ids;
  {
    auto database = NewDataBase(path.Path());
    for (const Case& c : cases) {
      // Zero asks the database to choose the id, which it writes back through the reference; the
      // ids are kept because the file is reopened before the objects are loaded.
      uint64_t id = 0;
      FeatureInfo info;
      info.SetField(FeatureInfo::Field::RawValue, c.info);
      database->InsertMapObject(c.type, String(c.layer), c.geometry, c.attributes, info, id, false);
      EXPECT_NE(id, 0u) << c.name;
      ids.push_back(id);
    }
    EXPECT_EQ(database->Layers(), 2u);
    // The point's bounds are one unit large.
    EXPECT_EQ(database->Extent(), Rect(-50, -50, 101, 201));
  }
  auto database = Reopen(path.Path());
  // Has to stop the test on a mismatch, as the next lines dereference the names of both layers.
  ASSERT_EQ(database->Layers(), 2u);
  EXPECT_EQ(*database->LayerName(0), String("poi"));
  EXPECT_EQ(*database->LayerName(1), String("road/minor"));
  // The minima come from the polygon at (-50, -50) and the maxima from the point at (100, 200)
  // plus one unit. Equal values before and after reopening show that the extent is stored in the
  // file.
  EXPECT_EQ(database->Extent(), Rect(-50, -50, 101, 201));
  for (size_t i = 0; i < std::size(cases); i++) {
    const Case& c = cases[i];
    std::unique_ptr<MapObject> object = database->LoadObjectById(ids[i]);
    EXPECT_EQ(object->Id(), ids[i]) << c.name;
    EXPECT_EQ(object->Type(), c.type) << c.name;
    EXPECT_EQ(*object->LayerName(), String(c.layer)) << c.name;
    // Compares pointers, not texts: an object shares the name held by the database's layer list
    // instead of carrying its own copy.
    EXPECT_EQ(object->LayerName().get(), database->LayerName(database->LayerIndex(String(c.layer))).get()) << c.name;
    // Two of the values have bit 31 set, so a signed conversion on the way through the file that
    // is not undone would show here.
    EXPECT_EQ(object->FeatureInfo().RawValue(), c.info) << c.name;
    EXPECT_TRUE(*object == c.geometry) << c.name;
    EXPECT_EQ(String(object->StringAttributes()), c.expected) << c.name;
    EXPECT_EQ(object->Projection(), database->Projection()) << c.name;
    // An object loaded by id was not matched by any style, so its index is -1; a search without a
    // condition gives 0 instead.
    EXPECT_EQ(UserDataStyleIndex(object->UserData()), -1) << c.name;
  }
  EXPECT_EQ(ErrorOf([&] { database->LoadObjectById(999); }), KErrorNotFound);
}

TEST(SqliteDataBaseTest, HostileTextsRoundTripInLayerNamesKeysAndValues) {
  // Each text has quotes or semicolons that would end a literal or a statement if it became part
  // of the SQL. Every one serves as layer name, object name, key and value.
  const char* const texts[] = {"O'Brien's", "say \"hi\"", "x'); DROP TABLE veldspire_object; --", "a;b;c",
                               "'; DELETE FROM veldspire_layer; SELECT '"};
  TempPath path;
  std::vector<uint64_t> ids;
  {
    auto database = NewDataBase(path.Path());
    for (const char* text : texts) {
      uint64_t id = 0;
      database->InsertMapObject(MapObjectType::Point, String(text), MakeOutline({MakeContour({{7, 7}}, false)}),
                                Attributes({text, text, text}), FeatureInfo(), id, false);
      ids.push_back(id);
    }
  }
  auto database = Reopen(path.Path());
  ASSERT_EQ(database->Layers(), std::size(texts));
  for (size_t i = 0; i < std::size(texts); i++) {
    EXPECT_EQ(*database->LayerName(i), String(texts[i]));
    auto object = database->LoadObjectById(ids[i]);
    EXPECT_EQ(String(object->StringAttributes()), Attributes({texts[i], texts[i], texts[i]})) << texts[i];
    // The search passes the text in once more as a layer name, so reading has to treat it as plain
    // data just as writing does.
    EXPECT_EQ(Search(*database, texts[i], Rect()).size(), 1u) << texts[i];
  }
}

TEST(SqliteDataBaseTest, SearchesMatchABruteForceScanOfTheBounds) {
  TempPath path;
  auto database = NewDataBase(path.Path());
  // The fixed seed repeats the same objects and queries on every run with the same standard
  // library, so the query number in a failure message is enough to find the case again.
  std::mt19937 random(11);
  std::uniform_int_distribution<int32_t> coordinate(-50000, 50000);
  std::uniform_int_distribution<int32_t> size(0, 2000);
  const char* const layers[] = {"a", "b"};
  std::vector<std::unique_ptr<MapObject>> objects;
  for (int i = 0; i < 2500; i++) {
    const int32_t x = coordinate(random);
    const int32_t y = coordinate(random);
    // A size of zero is possible, so a line may have no width or height; the rectangles add one to
    // each size and therefore have an area. The order in which the random sizes are drawn does not
    // matter, as the expected bounds are taken from the finished objects.
    Outline geometry;
    MapObjectType type = static_cast<MapObjectType>(i % 3);
    if (type == MapObjectType::Point)
      geometry = MakeOutline({MakeContour({{x, y}}, false)});
    else if (type == MapObjectType::Line)
      geometry = MakeOutline({MakeContour({{x, y}, {x + size(random), y + size(random)}}, false)});
    else
      geometry = MakeOutline({MakeRectangle(x, y, x + size(random) + 1, y + size(random) + 1)});
    // Layers alternate by two and types by three, so both layers receive all three types.
    objects.push_back(MakeObject(layers[i % 2], type, std::move(geometry), Attributes({"n", "i", "v"})));
  }
  database->InsertMapObjects(objects, false);
  // Bounds as stored: one unit added to the maxima of a box without area.
  std::map<uint64_t, std::pair<Rect, const char*>> stored;
  // Relies on a new database numbering a batch from 1 in the order of the list. If that changes,
  // every expected set below is off.
  uint64_t id = 1;
  for (size_t i = 0; i < objects.size(); i++, id++) {
    // A point at (4, 4) has the box (4, 4, 4, 4) and is stored as (4, 4, 5, 5).
    Rect box = objects[i]->CBox();
    if (box.IsEmpty()) {
      box.maxX++;
      box.maxY++;
    }
    stored[id] = {box, layers[i % 2]};
  }
  const Rect extent = database->Extent();
  for (int query = 0; query < 30; query++) {
    const int32_t x = coordinate(random);
    const int32_t y = coordinate(random);
    // Some queries reach beyond the extent, the last one is unclipped.
    const Rect clip = query == 29 ? Rect() : Rect(x, y, x + size(random) * 10, y + size(random) * 10);
    // With an empty clip the whole extent is searched; otherwise the clip is first cut down to the
    // extent, as queries may reach beyond it.
    Rect area = extent;
    if (!clip.IsEmpty()) area.Intersection(clip);
    const char* layer = layers[query % 2];
    std::set<uint64_t> expected;
    for (const auto& [storedId, entry] : stored) {
      // The comparisons are inclusive, so a box that only touches the edge of the area is expected
      // too. Changing one to a strict comparison would part from the search exactly at shared
      // edges.
      const Rect& b = entry.first;
      if (entry.second == layer && b.minX <= area.maxX && b.maxX >= area.minX && b.minY <= area.maxY &&
          b.maxY >= area.minY)
        expected.insert(storedId);
    }
    // Sets are compared because the search promises no particular order of ids here.
    std::set<uint64_t> found;
    for (const auto& object : Search(*database, layer, clip)) {
      EXPECT_EQ(*object->LayerName(), String(layer));
      EXPECT_EQ(UserDataStyleIndex(object->UserData()), 0);
      EXPECT_EQ(String(object->StringAttributes()), Attributes({"n", "i", "v"}));
      found.insert(object->Id());
    }
    EXPECT_EQ(found, expected) << "query " << query;
  }
}

TEST(SqliteDataBaseTest, SearchesWithoutAQueryOrWithAConditionGiveWhatTheyShould) {
  TempPath path;
  auto database = NewDataBase(path.Path());
  std::vector<std::unique_ptr<MapObject>> objects;
  objects.push_back(MakeObject("road", MapObjectType::Line, MakeOutline({MakeContour({{0, 0}, {100, 0}}, false)}),
                               Attributes({"A", "ref", "A1"})));
  objects.push_back(MakeObject("road", MapObjectType::Line, MakeOutline({MakeContour({{0, 50}, {100, 50}}, false)}),
                               Attributes({"B", "ref", "B2"})));
  objects.push_back(
      MakeObject("road", MapObjectType::Polygon, MakeOutline({MakeRectangle(10, 10, 20, 20)}), Attributes({"C"})));
  database->InsertMapObjects(objects, false);

  // The lines lie at y = 0 and y = 50 and the polygon spans 10 to 20, so the last clip, with y
  // from 40 to 60, meets only the second line.
  const struct {
    const char* name;
    const char* layer;
    Rect clip;
    size_t count;
  } plain[] = {
      {"empty layer name", "", Rect(), 0},
      {"unknown layer", "rail", Rect(), 0},
      {"clip outside the extent", "road", Rect(1000, 1000, 2000, 2000), 0},
      {"whole extent", "road", Rect(), 3},
      {"one line", "road", Rect(-10, 40, 5, 60), 1},
  };
  for (const auto& c : plain) EXPECT_EQ(Search(*database, c.layer, c.clip).size(), c.count) << c.name;
  auto context = database->NewContext();
  // A request without a layer is refused, and the context must then answer Next with null instead
  // of failing.
  LayerDataParam request;
  EXPECT_FALSE(context->Search(request));
  EXPECT_EQ(context->Next(), nullptr);

  // The second argument of each test is the style index that a match carries. A matches the first
  // test, C as a polygon matches the second, and B matches neither, so it must be missing from the
  // result.
  std::vector<MapObjectTest> tests;
  tests.emplace_back(Text(u"ref == 'A1'"), 5, 0);
  tests.emplace_back(Text(u"@type == 2"), 7, 0);
  auto condition = std::make_shared<MapDataCondition>(std::move(tests));
  std::map<String, int32_t> styles;
  for (const auto& object : Search(*database, "road", Rect(), condition))
    styles[String(object->Label())] = UserDataStyleIndex(object->UserData());
  EXPECT_EQ(styles, (std::map<String, int32_t>{{String("A"), 5}, {String("C"), 7}}));
}

TEST(SqliteDataBaseTest, AFailedWriteLeavesTheDatabaseAsItWas) {
  TempPath path;
  auto database = NewDataBase(path.Path());
  MWritableMapDataBase& writable = *database->GetWritableDataBaseInterface();
  const Outline point = MakeOutline({MakeContour({{10, 10}}, false)});
  uint64_t kept = 0;
  writable.InsertMapObject(MapObjectType::Point, String("poi"), point, String("kept"), FeatureInfo(), kept, false);

  // Builds a batch whose middle object cannot be written: an array object for "array", a line
  // without contours for anything else. The first object is valid and brings a new layer and a
  // point at (900, 900), so a layer count or extent that is not rolled back shows up in the
  // checks. The last is valid too and must not be stored either.
  auto bad = [&](const char* what) -> std::vector<std::unique_ptr<MapObject>> {
    std::vector<std::unique_ptr<MapObject>> batch;
    batch.push_back(MakeObject("new layer", MapObjectType::Point, MakeOutline({MakeContour({{900, 900}}, false)}),
                               String("first")));
    if (std::string(what) == "array")
      batch.push_back(std::make_unique<CBasicArrayMapObject>(RefCountedString("poi"), nullptr, 0));
    else
      batch.push_back(MakeObject("poi", MapObjectType::Line, Outline(), String("empty")));
    batch.push_back(
        MakeObject("poi", MapObjectType::Point, MakeOutline({MakeContour({{5, 5}}, false)}), String("last")));
    return batch;
  };
  const struct {
    const char* name;
    std::function<void()> write;
    uint32_t expected;
  } cases[] = {
      {"batch with an array object", [&] { writable.InsertMapObjects(bad("array"), false); }, KErrorUnimplemented},
      {"batch with an empty geometry", [&] { writable.InsertMapObjects(bad("empty"), false); }, KErrorInvalidArgument},
      {"existing id without replace",
       [&] {
         // The id is passed by reference, so a copy protects the one the later checks load. The
         // object also names a new layer, which must vanish with the failed insertion. The
         // expected 1555 is SQLite's extended code for a primary key conflict, 19 + 6 * 256.
         uint64_t id = kept;
         writable.InsertMapObject(MapObjectType::Point, String("other layer"), point, String("new"), FeatureInfo(), id,
                                  false);
       },
       SqliteErrorCode(1555)},
      {"array object",
       [&] {
         uint64_t id = 0;
         writable.InsertMapObject(MapObjectType::Array, String("poi"), point, String(), FeatureInfo(), id, false);
       },
       KErrorUnimplemented},
      {"deleting with a condition",
       [&] {
         // Starts at 7 so that the check can see the count being reset to 0 even though the call
         // fails.
         uint64_t count = 7;
         writable.DeleteMapObjectRange(0, 100, count, String("@type == 0"));
         EXPECT_EQ(count, 0u);
       },
       KErrorUnimplemented},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ErrorOf(c.write), c.expected) << c.name;
    // An open transaction would swallow or block the next write. The layer count and extent after
    // it check that the values the handle reports went back along with the rows.
    EXPECT_FALSE(database->File().InTransaction()) << c.name;
    EXPECT_EQ(database->Layers(), 1u) << c.name;
    EXPECT_EQ(database->Extent(), Rect(10, 10, 11, 11)) << c.name;
    EXPECT_EQ(String(database->LoadObjectById(kept)->StringAttributes()), String("kept")) << c.name;
    EXPECT_EQ(Search(*database, "poi", Rect()).size(), 1u) << c.name;
  }
  // The database takes later writes, and a reopened file holds no trace of
  // the failed ones.
  uint64_t id = 0;
  writable.InsertMapObject(MapObjectType::Point, String("later"), point, String("later"), FeatureInfo(), id, false);
  // Closes the file before it is opened again. The writable interface was obtained from this
  // database and must not be used from here on.
  database.reset();
  auto reopened = Reopen(path.Path());
  EXPECT_EQ(reopened->Layers(), 2u);
  // The new layer follows directly after "poi", so neither "new layer" nor "other layer" left a
  // row behind.
  EXPECT_EQ(*reopened->LayerName(1), String("later"));
  EXPECT_EQ(Search(*reopened, "poi", Rect()).size(), 1u);
}

TEST(SqliteDataBaseTest, ReplacingAndDeletingObjects) {
  TempPath path;
  auto database = NewDataBase(path.Path());
  MWritableMapDataBase& writable = *database->GetWritableDataBaseInterface();
  // A nonzero id is used as given. This one is 2^32 + 1, so cutting it to 32 bits anywhere would
  // turn it into 1.
  uint64_t id = 0x1'0000'0001;
  writable.InsertMapObject(MapObjectType::Point, String("poi"), MakeOutline({MakeContour({{0, 0}}, false)}),
                           Attributes({"old", "a", "1"}), FeatureInfo(), id, false);
  EXPECT_EQ(id, 0x1'0000'0001u);
  writable.InsertMapObject(MapObjectType::Line, String("poi"), MakeOutline({MakeContour({{50, 50}, {60, 60}}, false)}),
                           Attributes({"new", "b", "2"}), FeatureInfo(), id, true);
  auto object = database->LoadObjectById(id);
  EXPECT_EQ(object->Type(), MapObjectType::Line);
  EXPECT_EQ(String(object->StringAttributes()), Attributes({"new", "b", "2"}));
  // Replacing must also replace the bounds: the object is no longer found around its old point,
  // only along its new line.
  EXPECT_EQ(Search(*database, "poi", Rect(-5, -5, 5, 5)).size(), 0u);
  EXPECT_EQ(Search(*database, "poi", Rect(55, 55, 56, 56)).size(), 1u);

  uint64_t other = 0;
  writable.InsertMapObject(MapObjectType::Point, String("poi"), MakeOutline({MakeContour({{3, 3}}, false)}),
                           String("other"), FeatureInfo(), other, false);
  const Rect extent = database->Extent();
  // Starts at 5 so that a range without objects has to write 0. Neither stored id lies between 2
  // and 3.
  uint64_t count = 5;
  writable.DeleteMapObjectRange(2, 3, count, String());
  EXPECT_EQ(count, 0u);
  // The upper end is the largest unsigned 64-bit value, which does not fit SQLite's signed
  // integers; the range must still take in both objects and not turn out empty.
  writable.DeleteMapObjectRange(0, ~uint64_t(0), count, String());
  EXPECT_EQ(count, 2u);
  EXPECT_EQ(Search(*database, "poi", Rect()).size(), 0u);
  // Deleting removes objects only. The extent does not shrink and the layer stays, so both may
  // describe more than the file currently holds.
  EXPECT_EQ(database->Extent(), extent);
  EXPECT_EQ(database->Layers(), 1u);
}

TEST(SqliteDataBaseTest, CopiesForOtherThreadsShareTheFile) {
  TempPath path;
  auto database = NewDataBase(path.Path());
  uint64_t id = 0;
  database->InsertMapObject(MapObjectType::Point, String("poi"), MakeOutline({MakeContour({{4, 4}}, false)}),
                            String("first"), FeatureInfo(), id, false);
  std::unique_ptr<CMapDataBase> copy = database->ThreadSafeCopy(false);
  EXPECT_EQ(copy->DataFormatCode(), 6);
  EXPECT_EQ(copy->Name(), database->Name());
  EXPECT_EQ(copy->Projection(), database->Projection());
  EXPECT_EQ(copy->Extent(), database->Extent());
  EXPECT_EQ(String(copy->LoadObjectById(id)->StringAttributes()), String("first"));
  uint64_t second = 0;
  copy->GetWritableDataBaseInterface()->InsertMapObject(MapObjectType::Point, String("poi"),
                                                        MakeOutline({MakeContour({{8, 8}}, false)}), String("second"),
                                                        FeatureInfo(), second, false);
  // Ids hold across handles: the object written through the copy is loaded by the original, since
  // both work on the same file.
  EXPECT_EQ(String(database->LoadObjectById(second)->StringAttributes()), String("second"));

  // A layer and an extent that one handle adds, the other takes in.
  uint64_t road = 0;
  copy->GetWritableDataBaseInterface()->InsertMapObject(MapObjectType::Line, String("roads"),
                                                        MakeOutline({MakeContour({{0, 0}, {900, 700}}, false)}),
                                                        String("A1"), FeatureInfo(), road, false);
  EXPECT_EQ(database->Layers(), 2u);
  EXPECT_EQ(String(*database->LayerName(1)), String("roads"));
  EXPECT_EQ(database->Extent(), copy->Extent());
  ASSERT_EQ(Search(*database, "roads", Rect()).size(), 1u);
  // The search has gone through the new layer by now; a refresh that appended it again would give
  // three.
  EXPECT_EQ(database->Layers(), 2u) << "taken in once";
}

TEST(SqliteDataBaseTest, RowsThatNoObjectCanBeMadeFromAreCorrupt) {
  const struct {
    const char* name;
    const char* change;
    bool bySearch;
  } cases[] = {
      {"layer index beyond the layers", "UPDATE veldspire_object SET layer_id = 7", false},
      {"object type 9, loaded by id", "UPDATE veldspire_object SET object_type = 9", false},
      {"object type 9, searched", "UPDATE veldspire_object SET object_type = 9", true},
  };
  for (const auto& c : cases) {
    TempPath path;
    uint64_t id = 0;
    {
      // Writes one good row and spoils it through a second connection. The block closes both
      // handles, so the reopened database cannot answer from anything it held in memory.
      auto database = NewDataBase(path.Path());
      database->InsertMapObject(MapObjectType::Point, String("poi"), MakeOutline({MakeContour({{4, 4}}, false)}),
                                String("x"), FeatureInfo(), id, false);
      TSqliteConnection connection;
      ASSERT_EQ(connection.Open(path.Path(), TSqliteConnection::KReadWrite), 0);
      ASSERT_EQ(connection.Exec(c.change), 0);
    }
    auto database = Reopen(path.Path());
    if (c.bySearch)
      EXPECT_EQ(ErrorOf([&] { Search(*database, "poi", Rect()); }), KErrorCorrupt) << c.name;
    else
      EXPECT_EQ(ErrorOf([&] { database->LoadObjectById(id); }), KErrorCorrupt) << c.name;
  }
}

TEST(SqliteDataBaseTest, TheGenericLoadingReadsLayersThroughTheSearch) {
  TempPath path;
  auto database = NewDataBase(path.Path());
  std::vector<std::unique_ptr<MapObject>> objects;
  const char* const layers[] = {"road", "road/minor", "rail", "road"};
  for (int i = 0; i < 4; i++)
    objects.push_back(MakeObject(layers[i], MapObjectType::Line,
                                 MakeOutline({MakeContour({{i * 100, 0}, {i * 100 + 50, 50}}, false)}),
                                 Attributes({std::to_string(i).c_str()})));
  database->InsertMapObjects(objects, false);

  MultiLayerDataParam request;
  request.items.resize(2);
  request.items[0].layer = String("rail");
  // The trailing slash takes in "road" itself as well as "road/minor".
  request.items[1].layer = String("road/");
  // The lines start at x = 0, 100, 200 and 300 and are 50 wide. The clip ends at 200, which leaves
  // out the second "road" line at 300.
  request.items[1].clipRegion = ClipRegion(Rect(0, 0, 200, 100));
  std::vector<std::pair<std::string, int32_t>> loaded;
  database->LoadObjects(
      [&](std::unique_ptr<MapObject> object) {
        loaded.emplace_back(object->Label().CreateUtf8String(), UserDataLayerRequestIndex(object->UserData()));
        return true;
      },
      request, nullptr, nullptr);
  // Each label is the object's index in the batch. Object 2 comes first although it was inserted
  // later, because the results follow the order of the request's items; within the second item
  // they follow the order of insertion.
  const std::vector<std::pair<std::string, int32_t>> expected = {{"2", 0}, {"0", 1}, {"1", 1}};
  EXPECT_EQ(loaded, expected);
}
