/*
 * Drives CSqliteMapFile against real database files in temporary paths and checks what it stores,
 * finds, deletes and refuses. Results are checked by reading back through the class, and in
 * several tests also by the sqlite3 tool, which sees the tables without the class in between.
 * Before another reader opens the file, most tests destroy the CSqliteMapFile with reset.
 * InsertObject hands its id back through a reference, and reads, searches and deletions then work
 * from those ids. Failures arrive as codes caught by ErrorOf, either the library's own or SQLite
 * result codes wrapped by SqliteErrorCode.
 */
#include "mapdata/veldspire_sqlite_map_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/veldspire_result.h"
#include "support/veldspire_command_tool.h"
#include "support/veldspire_geometry_fixtures.h"
#include "support/veldspire_map_object_fixtures.h"
#include "support/veldspire_result_fixtures.h"
#include "support/veldspire_sqlite_tool.h"
#include "support/veldspire_stream_fixtures.h"

using namespace VeldspireCore;
using VeldspireTest::Attributes;
using VeldspireTest::ErrorOf;
using VeldspireTest::MakeContour;
using VeldspireTest::MakeOutline;
using VeldspireTest::SqliteTool;
using VeldspireTest::TempFile;
using VeldspireTest::TempPath;

namespace {

// Texts that would change a statement built by pasting them into SQL.
const char* const KHostileTexts[] = {
    "O'Brien's",  "a\"b\"", "x'); DROP TABLE veldspire_object; --", "'; DELETE FROM veldspire_attrib; SELECT '",
    "semi;colon",
};

// Runs SQL on the file through a connection of its own.
void ExecOnFile(const std::string& path, const char* sql) {
  // A failed ASSERT returns from this helper alone, so the test is marked as failed but its caller
  // carries on with the unchanged file.
  TSqliteConnection connection;
  ASSERT_EQ(connection.Open(path, TSqliteConnection::KReadWrite), 0);
  ASSERT_EQ(connection.Exec(sql), 0) << sql;
}

// The three texts are fixed because tests compare them with what comes back, such as the global
// rows and the data set name. Callers that need just the file on disk reset the returned pointer
// at once.
std::unique_ptr<CSqliteMapFile> NewFile(const std::string& path) {
  return CSqliteMapFile::Create(path, String("+proj=merc +a=6378137 +b=6378137"), String("Test data"),
                                String("(c) nobody"));
}

}  // namespace

TEST(SqliteMapFileTest, CreatesTheTablesAndGlobalSettings) {
  VELDSPIRE_REQUIRE_TOOL("sqlite3");
  TempPath path;
  NewFile(path.Path()).reset();

  std::string expected;
  const char* names[] = {"veldspire_global", "veldspire_layer", "veldspire_object", "veldspire_bounds",
                         "veldspire_attrib"};
  // KSchema must list the statements in the order of these names, since sqlite_master returns them
  // by rowid, the order of creation. The tool puts a bar between columns and a newline after each
  // row. The NOT LIKE filter drops the helper tables that an R*Tree makes with names continuing
  // after veldspire_bounds_, but keeps veldspire_bounds itself.
  for (size_t i = 0; i < 5; i++) expected += std::string(names[i]) + "|" + CSqliteMapFile::KSchema[i] + "\n";
  EXPECT_EQ(
      SqliteTool(path.Path(),
                 "SELECT name, sql FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'veldspire_bounds_%' "
                 "ORDER BY rowid"),
      expected);
  // Rowid order fixes the order in which the six settings are written, not just their values.
  EXPECT_EQ(SqliteTool(path.Path(), "SELECT * FROM veldspire_global ORDER BY rowid"),
            "point_format|8\nx_axis_right|1\ny_axis_up|1\nproj4_param|+proj=merc +a=6378137 +b=6378137\n"
            "data_set_name|Test data\ncopyright|(c) nobody\n");
  // Integers are kept through the text column.
  EXPECT_EQ(SqliteTool(path.Path(), "SELECT DISTINCT typeof(global_attrib_value) FROM veldspire_global"), "text\n");
  // The bounds are an R*Tree of 32-bit integers.
  EXPECT_EQ(SqliteTool(path.Path(),
                       "INSERT INTO veldspire_bounds VALUES (1, 0.5, 2.5, 3, 4); "
                       "SELECT min_x, max_x FROM veldspire_bounds"),
            "0|2\n");
}

TEST(SqliteMapFileTest, CreatingReplacesAnExistingFileOnlyWhenTheNewDatabaseIsComplete) {
  // The old file gets an unusual mode and a journal beside it, so the checks below can tell
  // whether each was carried over or removed.
  TempFile existing(std::string("an older file that is replaced"));
  ::chmod(existing.Path().c_str(), 0640);
  ::close(::open((existing.Path() + "-journal").c_str(), O_CREAT | O_WRONLY, 0644));
  NewFile(existing.Path()).reset();
  auto reopened = CSqliteMapFile::Open(existing.Path());
  String name;
  reopened->GetGlobal(CSqliteMapFile::KDataSetName, name);
  EXPECT_EQ(name, String("Test data"));
  struct stat status;
  ASSERT_EQ(::stat(existing.Path().c_str(), &status), 0);
  // The replacement takes over the mode of the file it replaces, here 0640, instead of one derived
  // from the process umask.
  EXPECT_EQ(status.st_mode & 0777, 0640u);
  // SQLite finds a journal by the database's name, so one left behind with content could be rolled
  // back into the new database.
  EXPECT_NE(::access((existing.Path() + "-journal").c_str(), F_OK), 0) << "the old file's journal must go";

  // A folder of that name cannot be replaced; it stays, and no new file is
  // left beside it.
  TempPath folderPath;
  ASSERT_EQ(::mkdir(folderPath.Path().c_str(), 0755), 0);
  // A file inside keeps the folder from being empty, so it cannot be removed or renamed over as an
  // empty one could.
  ASSERT_EQ(::close(::open((folderPath.Path() + "/inside").c_str(), O_CREAT | O_WRONLY, 0644)), 0);
  const uint32_t code = ErrorOf([&] { NewFile(folderPath.Path()); });
  // The failure is a system error, and only the range is checked, so the exact errno may differ
  // between platforms.
  EXPECT_GE(code, KErrorSystemBase);
  EXPECT_EQ(::access((folderPath.Path() + "/inside").c_str(), F_OK), 0);
  std::vector<std::string> names;
  for (const auto& entry :
       std::filesystem::directory_iterator(folderPath.Path().substr(0, folderPath.Path().rfind('/'))))
    names.push_back(entry.path().filename().string());
  // The temporary path lies in a folder of its own under the name file.bin, so a partly built
  // database left by the failed creation would show up as a second entry.
  EXPECT_EQ(names, std::vector<std::string>{"file.bin"});
  ::unlink((folderPath.Path() + "/inside").c_str());
  ::rmdir(folderPath.Path().c_str());
}

TEST(SqliteMapFileTest, OpeningRejectsFilesThatAreNotMapDatabases) {
  struct Case {
    const char* name;
    // Statement run on a new map database, or null for raw file bytes.
    const char* change;
    std::string bytes;
    uint32_t expected;
  };
  // Raw bytes without the full 16-byte SQLite header are an unknown format. With the header
  // complete but nothing after it, the error comes from SQLite itself. The other cases start from
  // a valid database and change one thing: a setting with another value is unimplemented, a
  // missing setting is corrupt, and a missing table is again SQLite's own error.
  const Case cases[] = {
      {"ten bytes", nullptr, "SQLite for", KErrorUnknownDataFormat},
      {"not SQLite", nullptr, std::string(200, 'x'), KErrorUnknownDataFormat},
      {"header only", nullptr, std::string("SQLite format 3") + '\0', SqliteErrorCode(26)},
      {"point format 2",
       "UPDATE veldspire_global SET global_attrib_value = '2' WHERE global_attrib_name = "
       "'point_format'",
       "", KErrorUnimplemented},
      {"x axis 0", "UPDATE veldspire_global SET global_attrib_value = '0' WHERE global_attrib_name = 'x_axis_right'",
       "", KErrorUnimplemented},
      {"y axis 0", "UPDATE veldspire_global SET global_attrib_value = 0 WHERE global_attrib_name = 'y_axis_up'", "",
       KErrorUnimplemented},
      {"no point format", "DELETE FROM veldspire_global WHERE global_attrib_name = 'point_format'", "", KErrorCorrupt},
      {"no global table", "DROP TABLE veldspire_global", "", SqliteErrorCode(1)},
  };
  for (const Case& c : cases) {
    // Both holders are declared outside the branches so that the file still exists when Open runs.
    // The raw one is a pointer because it needs its bytes at construction and is made in one
    // branch only.
    std::unique_ptr<TempFile> raw;
    TempPath made;
    std::string path;
    if (c.change) {
      // The map file is closed before the change, so the second connection does not compete with
      // it for locks.
      NewFile(made.Path()).reset();
      ExecOnFile(made.Path(), c.change);
      path = made.Path();
    } else {
      raw = std::make_unique<TempFile>(c.bytes);
      path = raw->Path();
    }
    EXPECT_EQ(ErrorOf([&] { CSqliteMapFile::Open(path); }), c.expected) << c.name;
  }
  TempPath missing;
  EXPECT_EQ(ErrorOf([&] { CSqliteMapFile::Open(missing.Path()); }), KErrorNotFound);
}

TEST(SqliteMapFileTest, GlobalsKeepHostileTextsUnchanged) {
  for (const char* text : KHostileTexts) {
    TempPath path;
    // Closing and reopening makes the values below come from the file and not from anything kept
    // in memory.
    CSqliteMapFile::Create(path.Path(), String("+proj=longlat"), String(text), String(text)).reset();
    auto file = CSqliteMapFile::Open(path.Path());
    String name;
    String copyright;
    file->GetGlobal(CSqliteMapFile::KDataSetName, name);
    file->GetGlobal(CSqliteMapFile::KCopyright, copyright);
    EXPECT_EQ(name, String(text)) << text;
    EXPECT_EQ(copyright, String(text)) << text;
    // With no objects stored, the extent is the zero rectangle and not an error.
    EXPECT_EQ(file->ReadExtent(), Rect(0, 0, 0, 0));
    EXPECT_TRUE(file->ReadLayerNames().empty());
    // Here the text serves as the setting's name, so the key must survive as well as the value.
    // The number passes through a text column and has to come back as 5.
    file->SetGlobal(text, 5);
    EXPECT_EQ(file->GetGlobalInt(text), 5) << text;
    // A missing setting is an error and never a default value, which is also why Open refuses a
    // file without its point format.
    EXPECT_EQ(ErrorOf([&] { file->GetGlobalInt("missing"); }), KErrorCorrupt);
  }
}

TEST(SqliteMapFileTest, ObjectsRoundTripWithTheLabelFirstAndKeysInOrder) {
  TempPath path;
  auto file = NewFile(path.Path());
  struct Case {
    const char* name;
    int32_t type;
    Outline geometry;
    String attributes;
    String expected;
    uint32_t featureInfo;
  };
  // The expected attributes show three rules. The label comes first even when it is empty or
  // another key, such as "!", sorts before its stored name. The remaining pairs come back sorted
  // by key, so maxspeed precedes ref. A pair with an empty value is dropped, as "empty" is in the
  // second case. The feature info values include all bits set and zero, to show that the full 32
  // bits are kept.
  const Case cases[] = {
      {"point", 0, MakeOutline({MakeContour({{-5, 7}}, false)}), Attributes({"Summit"}), Attributes({"Summit"}), 0x800},
      {"line with curves", 1,
       MakeOutline({MakeContour({{0, 0},
                                 {10, 20, PointType::Quadratic},
                                 {30, 0},
                                 {40, 5, PointType::Cubic},
                                 {45, 5, PointType::Cubic},
                                 {50, 0}},
                                false)}),
       Attributes({"High Street", "ref", "A1", "maxspeed", "50", "empty", ""}),
       Attributes({"High Street", "maxspeed", "50", "ref", "A1"}), 0xFFFFFFFF},
      {"polygon with a hole", 2,
       MakeOutline({VeldspireTest::MakeRectangle(0, 0, 100, 100), VeldspireTest::MakeRectangle(10, 10, 20, 20, false)}),
       Attributes({"", "z", "last", "!", "before the label's name", "b", "2"}),
       Attributes({"", "!", "before the label's name", "b", "2", "z", "last"}), 0},
  };
  std::vector<uint64_t> ids;
  for (const Case& c : cases) {
    // An id of 0 asks InsertObject to choose one, which it writes back through the reference.
    uint64_t id = 0;
    file->InsertObject(c.type, 0, c.geometry, c.attributes, c.featureInfo, id, false);
    EXPECT_GT(id, 0u) << c.name;
    ids.push_back(id);
  }
  // Reading starts after all inserts, so rows of one object mixed into another would be noticed.
  for (size_t i = 0; i < std::size(cases); i++) {
    const Case& c = cases[i];
    TSqliteObjectRow row;
    ASSERT_TRUE(file->ReadObject(ids[i], row)) << c.name;
    EXPECT_EQ(row.id, ids[i]) << c.name;
    EXPECT_EQ(row.objectType, c.type) << c.name;
    EXPECT_EQ(row.featureInfo, c.featureInfo) << c.name;
    EXPECT_TRUE(row.geometry == c.geometry) << c.name;
    EXPECT_EQ(row.attributes, c.expected) << c.name;
  }
  TSqliteObjectRow row;
  // An unknown id is an ordinary false, not an error.
  EXPECT_FALSE(file->ReadObject(12345, row));
}

TEST(SqliteMapFileTest, HostileTextsInLayersKeysAndValuesChangeNothingElse) {
  TempPath path;
  auto file = NewFile(path.Path());
  const Outline point = MakeOutline({MakeContour({{1, 2}}, false)});
  int64_t layer = 0;
  for (const char* text : KHostileTexts) {
    file->InsertLayer(layer, String(text));
    uint64_t id = 0;
    // The text is used as label, as key and as both values. "O'Brien's" sorts before "plain"
    // because O precedes p in byte order, while "semi;colon" sorts after it.
    const String attributes = Attributes({text, text, text, "plain", text});
    file->InsertObject(0, layer, point, attributes, 0x800, id, false);
    TSqliteObjectRow row;
    ASSERT_TRUE(file->ReadObject(id, row));
    // The hostile key sorts either side of "plain".
    const String expected = std::string(text) < "plain" ? Attributes({text, text, text, "plain", text})
                                                        : Attributes({text, "plain", text, text, text});
    EXPECT_EQ(row.attributes, expected) << text;
    layer++;
  }
  const std::vector<String> names = file->ReadLayerNames();
  ASSERT_EQ(names.size(), std::size(KHostileTexts));
  for (size_t i = 0; i < names.size(); i++) EXPECT_EQ(names[i], String(KHostileTexts[i]));
  file.reset();
  VELDSPIRE_REQUIRE_TOOL("sqlite3");
  TempPath fresh;
  NewFile(fresh.Path()).reset();
  const std::string schema = "SELECT type, name, tbl_name, sql FROM sqlite_master ORDER BY name";
  // Comparing with an untouched database reveals any table dropped, added or altered by the texts.
  EXPECT_EQ(SqliteTool(path.Path(), schema), SqliteTool(fresh.Path(), schema));
  // Five objects with three attribute rows each, the label and two pairs, give 15. The bounds
  // match the objects, and the six settings are still there.
  EXPECT_EQ(SqliteTool(path.Path(),
                       "SELECT count(*) FROM veldspire_object; SELECT count(*) FROM veldspire_attrib; "
                       "SELECT count(*) FROM veldspire_bounds; SELECT count(*) FROM veldspire_global"),
            "5\n15\n5\n6\n");
}

TEST(SqliteMapFileTest, IdsAreKeptAs64BitValuesAndReplacedObjectsLoseTheirOldRows) {
  TempPath path;
  auto file = NewFile(path.Path());
  const Outline a = MakeOutline({MakeContour({{0, 0}, {10, 10}}, false)});
  const Outline b = MakeOutline({MakeContour({{1000, 1000}, {1010, 1010}}, false)});
  // SQLite rowids are signed, so ids from 2^63 up have to be stored as negative numbers: 2^64 - 2
  // becomes -2 and must be read back unsigned. The smaller values catch a cut to 32 bits.
  for (uint64_t wanted : {uint64_t(3), uint64_t(0x80000000), uint64_t(0x123456789AB), ~uint64_t(0) - 1}) {
    uint64_t id = wanted;
    file->InsertObject(1, 0, a, Attributes({"old", "k", "v"}), 1, id, false);
    EXPECT_EQ(id, wanted);
    TSqliteObjectRow row;
    ASSERT_TRUE(file->ReadObject(wanted, row));
    EXPECT_EQ(row.id, wanted);

    // Without replace an existing id is a constraint failure.
    uint32_t code = ErrorOf([&] { file->InsertObject(1, 0, b, Attributes({"new"}), 2, id, false); });
    // The mask clears bits 8 to 15, where SQLite's extended codes keep their detail. For example
    // 1555, which is 0x613, becomes 0x13, or 19.
    EXPECT_EQ(code & 0xFFFF00FF, SqliteErrorCode(19)) << std::hex << code;

    // The id is set again because the failed call had it by reference.
    id = wanted;
    file->InsertObject(1, 0, b, Attributes({"new"}), 2, id, true);
    ASSERT_TRUE(file->ReadObject(wanted, row));
    EXPECT_EQ(row.attributes, String("new"));
    EXPECT_EQ(row.featureInfo, 2u);
    TSqliteStatement search;
    // The area covers the old geometry at 0 to 10 but not the new one at 1000. Objects from
    // earlier rounds were moved there too, so any hit is a stale bounds row.
    file->PrepareSearch(search, Rect(0, 0, 20, 20), 0);
    EXPECT_FALSE(file->NextRow(search, row)) << "the old bounds must be gone";
  }
}

TEST(SqliteMapFileTest, SearchesFindExactlyTheObjectsWhoseBoundsMeetTheArea) {
  TempPath path;
  auto file = NewFile(path.Path());
  // A fixed seed repeats the same objects and queries on each run, so a failing query number can
  // be reproduced.
  std::mt19937 random(7);
  std::uniform_int_distribution<int32_t> coordinate(-100000, 100000);
  std::uniform_int_distribution<int32_t> size(0, 3000);
  struct Stored {
    Rect bounds;
    int64_t layer;
  };
  std::map<uint64_t, Stored> stored;
  // One transaction around all the inserts spares a separate commit for each of the 3000 objects.
  file->Begin();
  for (int i = 0; i < 3000; i++) {
    const int32_t x = coordinate(random);
    const int32_t y = coordinate(random);
    // Type cycles by 3 and layer by 2, so each of the six combinations occurs 500 times.
    const int type = i % 3;
    Outline geometry;
    if (type == 0)
      geometry = MakeOutline({MakeContour({{x, y}}, false)});
    else if (type == 1)
      geometry = MakeOutline({MakeContour({{x, y}, {x + size(random), y}}, false)});
    else
      geometry = MakeOutline({VeldspireTest::MakeRectangle(x, y, x + size(random) + 1, y + size(random) + 1)});
    uint64_t id = 0;
    const int64_t layer = i % 2;
    const Rect box = file->InsertObject(type, layer, geometry, String(), 0x800, id, false);
    // A box without area gains one unit at its maxima.
    Rect expected = geometry.CBox();
    // A point at (5, 7) is stored as 5, 7, 6, 8. A level line from (0, 3) to (10, 3) has width but
    // no area, so it also grows in both directions, to 0, 3, 11, 4.
    if (expected.IsEmpty()) {
      expected.maxX++;
      expected.maxY++;
    }
    EXPECT_EQ(box, expected);
    stored[id] = {box, layer};
  }
  file->Commit();
  EXPECT_FALSE(file->InTransaction());

  for (int query = 0; query < 40; query++) {
    const int32_t x = coordinate(random);
    const int32_t y = coordinate(random);
    // The sides are up to 15000 units long, and a side of 0 is possible, so degenerate areas may
    // be searched too.
    const Rect area(x, y, x + size(random) * 5, y + size(random) * 5);
    const int64_t layer = query % 2;
    std::set<uint64_t> expected;
    for (const auto& [id, s] : stored) {
      const Rect& b = s.bounds;
      // This plain scan is the reference for the index. The comparisons are inclusive, so a box
      // that only touches the edge of the area counts as found.
      if (s.layer == layer && b.minX <= area.maxX && b.maxX >= area.minX && b.minY <= area.maxY && b.maxY >= area.minY)
        expected.insert(id);
    }
    std::set<uint64_t> found;
    TSqliteStatement search;
    file->PrepareSearch(search, area, layer);
    TSqliteObjectRow row;
    while (file->NextRow(search, row)) {
      EXPECT_EQ(row.layerIndex, layer);
      found.insert(row.id);
    }
    EXPECT_EQ(found, expected) << "query " << query;
  }
  Rect extent;
  // The extent spans both layers and is built from the boxes as stored, including the unit added
  // to those without area.
  for (const auto& [id, s] : stored) extent.Combine(s.bounds);
  EXPECT_EQ(file->ReadExtent(), extent);
}

TEST(SqliteMapFileTest, RangeDeletionCountsAndRemovesEveryRowOfTheObjects) {
  TempPath path;
  auto file = NewFile(path.Path());
  const Outline point = MakeOutline({MakeContour({{5, 5}}, false)});
  // The last three ids lie around the sign change: 0x7FFFFFFFFFFFFFFF is the largest signed value
  // and 0x8000000000000000 the smallest, though they are neighbours as unsigned ids.
  const uint64_t ids[] = {1, 2, 3, 10, 0x7FFFFFFFFFFFFFFF, 0x8000000000000000, ~uint64_t(0)};
  for (uint64_t wanted : ids) {
    uint64_t id = wanted;
    file->InsertObject(0, 0, point, Attributes({"label", "k", "v"}), 0x800, id, false);
  }
  struct Case {
    uint64_t first;
    uint64_t last;
    uint64_t count;
  };
  // The cases run in this order on one file, and each count depends on what earlier ones removed.
  // Both ends are inclusive, and a reversed range deletes nothing. The fifth range crosses the
  // sign change, so a single signed comparison would miss it. Ids 1 and 2^64 - 1 are then left for
  // the full range, making 2 + 1 + 2 + 2 = 7.
  const Case cases[] = {
      {4, 9, 0}, {9, 4, 0}, {2, 3, 2}, {10, 10, 1}, {0x7FFFFFFFFFFFFFFF, 0x8000000000000000, 2}, {0, ~uint64_t(0), 2}};
  for (const Case& c : cases) EXPECT_EQ(file->DeleteObjectRange(c.first, c.last), c.count) << c.first << ".." << c.last;
  file.reset();
  VELDSPIRE_REQUIRE_TOOL("sqlite3");
  // The counts returned above concern objects, so the attribute and bounds tables are checked
  // separately for orphaned rows.
  EXPECT_EQ(SqliteTool(path.Path(),
                       "SELECT count(*) FROM veldspire_object; SELECT count(*) FROM veldspire_attrib; "
                       "SELECT count(*) FROM veldspire_bounds"),
            "0\n0\n0\n");
}

TEST(SqliteMapFileTest, RollingBackLeavesNothingOfTheTransaction) {
  TempPath path;
  auto file = NewFile(path.Path());
  file->Begin();
  EXPECT_TRUE(file->InTransaction());
  file->InsertLayer(0, String("road"));
  uint64_t id = 0;
  file->InsertObject(0, 0, MakeOutline({MakeContour({{5, 5}}, false)}), String("x"), 0x800, id, false);
  file->RollBack();
  EXPECT_FALSE(file->InTransaction());
  // Rolling back without an open transaction must do nothing, so cleanup code may call it twice.
  file->RollBack();
  TSqliteObjectRow row;
  // The id was handed out inside the transaction and no longer refers to anything.
  EXPECT_FALSE(file->ReadObject(id, row));
  EXPECT_TRUE(file->ReadLayerNames().empty());
  EXPECT_EQ(file->ReadExtent(), Rect());
}

TEST(SqliteMapFileTest, ReadingBadRowsIsAnError) {
  struct Case {
    const char* name;
    const char* change;
    uint32_t expected;
  };
  // Values that SQLite reads without complaint but that make no valid object are corrupt, whereas
  // a missing table passes on SQLite's own error.
  const Case cases[] = {
      {"object type", "UPDATE veldspire_object SET object_type = 3", KErrorCorrupt},
      {"geometry", "UPDATE veldspire_object SET geometry = x'05'", KErrorCorrupt},
      {"attribute table", "DROP TABLE veldspire_attrib", SqliteErrorCode(1)},
  };
  for (const Case& c : cases) {
    TempPath path;
    auto file = NewFile(path.Path());
    uint64_t id = 0;
    file->InsertObject(0, 0, MakeOutline({MakeContour({{5, 5}}, false)}), String("x"), 0x800, id, false);
    TSqliteObjectRow row;
    // This read proves the row was good before the change. It must also leave no statement active,
    // since a read lock still held could keep the other connection from writing.
    ASSERT_TRUE(file->ReadObject(id, row));
    ExecOnFile(path.Path(), c.change);
    // The map file has stayed open, so it must notice a change made by another connection, even
    // when a table it has already read from is gone.
    EXPECT_EQ(ErrorOf([&] { file->ReadObject(id, row); }), c.expected) << c.name;
  }
}
