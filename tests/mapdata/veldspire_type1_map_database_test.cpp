// The VDM1 database: header versions, the table directory, the global
// table, flags, copies, the accessor and damaged files.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>

#include "base/veldspire_file_buffer.h"
#include "base/veldspire_result.h"
#include "base/veldspire_stream.h"
#include "framework/veldspire_engine.h"
#include "geometry/veldspire_projection.h"
#include "mapdata/veldspire_type1_accessor.h"
#include "mapdata/veldspire_type1_map_database.h"
#include "mapdata/veldspire_type1_string_table.h"
#include "support/veldspire_result_fixtures.h"
#include "support/veldspire_stream_fixtures.h"
#include "support/veldspire_vdm1_read.h"
#include "vdm1/veldspire_vdm1_writer.h"

using namespace VeldspireCore;
using namespace VeldspireTest;

namespace {

// Takes raw bytes rather than a Vdm1File, so that a test can damage or cut them between writing
// and opening. The database is built in place, so whatever the constructor throws passes straight
// to the caller.
std::unique_ptr<CType1MapDataBase> Open(const std::vector<uint8_t>& bytes) {
  return std::make_unique<CType1MapDataBase>(std::make_unique<ChunkedInputStream>(bytes, 4096));
}

// The code thrown when the bytes are opened, or 0.
uint32_t OpenError(const std::vector<uint8_t>& bytes) {
  // The database that Open returns is dropped at once, so the code tells only what opening itself
  // found. A file whose tables were merely noted and not checked would give 0 here.
  return ErrorOf([&] { Open(bytes); });
}

// Writes big-endian, the byte order of the file: 0x40000000 becomes 40 00 00 00. It overwrites
// four bytes without growing the vector or checking its size, so at + 4 must not pass the end.
void PutU32(std::vector<uint8_t>& bytes, size_t at, uint32_t v) {
  for (int i = 0; i < 4; i++) bytes[at + i] = static_cast<uint8_t>(v >> (24 - 8 * i));
}

// A file with every table this reader builds, and a route table.
Vdm1Writer FullWriter() {
  Vdm1Writer writer = SimpleVdm1Writer({"road/major", "water", "place"}, 3, 11);
  writer.layers[1].attributes = {{"name", 1, 7}, {"ref", 1, 9}};
  writer.lowResolutionTable = true;
  Vdm1Level level;
  level.scaleThreshold = 10;
  // One entry for each of the three layers, in layer order, because a level names its layers only
  // by their place in this list.
  for (int i = 0; i < 3; i++) level.layers.push_back({2, Vdm1TreeNode::Leaf(1, std::vector<uint8_t>(5, 9))});
  writer.levels.push_back(level);
  writer.projection->type = 10;
  writer.projection->text = "+proj=laea +lat_0=52 +lon_0=10 +x_0=4321000 +y_0=3210000 +ellps=GRS80 +units=m +no_defs";
  // Covers an empty string, UTF-8 beyond ASCII and a length above 255, which one byte could not
  // hold. The literal with the two-byte letters is split because a hex escape takes in every hex
  // digit after it: without the break, the "e" would become part of \x9f.
  writer.strings = std::vector<std::string>{"High Street", "",
                                            "Gro\xc3\x9f"
                                            "e Stra\xc3\x9f"
                                            "e",
                                            std::string(300, 'x')};
  // The first palette has two colours and the second none, so an empty palette still counts
  // towards the two that the tests expect.
  writer.palettes = std::vector<std::vector<uint32_t>>{{0xFF0000FF, 0xFF00FF00}, {}};
  // A contraction-hierarchy table of one sub-table too short to carry a
  // profile (length 3, no route objects), then bytes for the router.
  std::vector<uint8_t> routeTable(40, 3);
  // After the fill and the next line the table starts 00 00 00 03, the big-endian length 3, and
  // five more zero bytes follow. The other 31 bytes keep the value 3. The thread-safe copy test
  // reads this length back.
  std::fill(routeTable.begin(), routeTable.begin() + 9, 0);
  routeTable[3] = 3;
  // Extra tables are written after the others, which makes this the last table of the file. The
  // truncation and directory tests depend on that.
  writer.extraTables.push_back({KRouteTableCH, routeTable});
  return writer;
}

}  // namespace

// The directory position follows from the header's fields: four magic bytes and two 2-byte version
// numbers make 8, a width byte from version 5 makes 9, and four bytes of flags from version 7 make
// 13. A reader that gets one step wrong takes the wrong bytes for the table count.
TEST(Type1MapDataBaseTest, HeaderVersionsPlaceTheDirectoryAndPositionWidth) {
  struct Case {
    uint16_t major;
    uint16_t minor;
    uint8_t width;
    int64_t directory;
    int expectedWidth;
  };
  // The first case asks for 5-byte positions in a version 4 file. That header has no width byte,
  // so the reader must fall back to 4 whatever the writer was told.
  const Case cases[] = {{4, 1, 5, 8, 4},  {4, 2, 4, 8, 4},  {5, 0, 5, 9, 5}, {6, 7, 4, 9, 4},
                        {7, 0, 5, 13, 5}, {8, 2, 4, 13, 4}, {8, 3, 5, 13, 5}};
  for (const Case& c : cases) {
    const std::string name = std::to_string(c.major) + "." + std::to_string(c.minor) + "/" + std::to_string(c.width);
    Vdm1Writer writer = FullWriter();
    writer.majorVersion = c.major;
    writer.minorVersion = c.minor;
    writer.positionWidth = c.width;
    const Vdm1File file = writer.Write();
    EXPECT_EQ(file.directoryPosition, c.directory) << name;
    auto db = OpenVdm1(file);
    EXPECT_EQ(db->FormatVersionMajor(), c.major) << name;
    EXPECT_EQ(db->FormatVersionMinor(), c.minor) << name;
    EXPECT_EQ(db->PositionWidth(), c.expectedWidth) << name;
    EXPECT_EQ(db->DataFormatCode(), 3) << name;
    EXPECT_EQ(db->MetaDataRecord().fileVersion, DataVersion(c.major, c.minor)) << name;
    ASSERT_EQ(db->TableDirectory().size(), file.tables.size()) << name;
    for (size_t i = 0; i < file.tables.size(); i++) {
      const auto info = db->TableInfo(file.tables[i].first);
      EXPECT_EQ(info.start, file.tables[i].second) << name << " table " << file.tables[i].first;
      // The directory stores only where a table starts. Its end is the start of the next table in
      // the file, or the file size for the last one.
      const int64_t end = i + 1 < file.tables.size() ? file.tables[i + 1].second : int64_t(file.bytes.size());
      EXPECT_EQ(info.end, end) << name << " table " << file.tables[i].first;
    }
    // What the tables hold is read through those positions.
    // Three map layers and the route layer of the route table.
    EXPECT_EQ(db->Layers(), 4u) << name;
    EXPECT_EQ(db->StringTable()->Count(), 4u) << name;
    EXPECT_EQ(db->Palettes()->size(), 2u) << name;
    EXPECT_EQ(db->MetaDataRecord().projectionName, "Lambert Azimuthal Equal Area") << name;
  }
}

TEST(Type1MapDataBaseTest, RefusedHeadersGiveTheirCodes) {
  const std::vector<uint8_t> good = FullWriter().Write().bytes;
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    uint32_t code;
  };
  std::vector<Case> cases;
  for (size_t i = 0; i < 4; i++) {
    std::vector<uint8_t> bytes = good;
    // Flips one bit in one of the four magic bytes at a time, so a reader that compares only some
    // of them, or ignores letter case, fails here.
    bytes[i] ^= 0x20;
    cases.push_back({"magic byte changed", bytes, KErrorUnknownDataFormat});
  }
  // Too few bytes to hold the magic count as an unknown format, not as a damaged file. Only once
  // the magic has matched does missing data become KErrorCorrupt, as in the cut header below.
  cases.push_back({"three bytes", {'V', 'D', 'm'}, KErrorUnknownDataFormat});
  cases.push_back({"empty", {}, KErrorUnknownDataFormat});
  // 3 and 9 lie just outside the accepted range of 4 to 8. 0x0108 has the low byte 8, so it would
  // pass if the reader looked at only one byte of the version.
  for (uint16_t major : {0, 3, 9, 0x0108}) {
    std::vector<uint8_t> bytes = good;
    bytes[4] = static_cast<uint8_t>(major >> 8);
    bytes[5] = static_cast<uint8_t>(major);
    cases.push_back({"major version", bytes, KErrorUnknownVersion});
  }
  for (uint8_t width : {0, 3, 6, 8}) {
    std::vector<uint8_t> bytes = good;
    // Byte 8 is the first after the magic and the versions. The writer's default version is recent
    // enough to keep the position width there, and the reader accepts only 4 and 5.
    bytes[8] = width;
    cases.push_back({"position width", bytes, KErrorCorrupt});
  }
  cases.push_back(
      {"header cut after the versions", std::vector<uint8_t>(good.begin(), good.begin() + 8), KErrorCorrupt});
  for (const Case& c : cases) EXPECT_EQ(OpenError(c.bytes), c.code) << c.name;
}

// The changes are made to the writer, not to its bytes, so positions and lengths in the file still
// agree and the refusal comes from the content. The codes differ by kind: a required table that is
// absent or an impossible value is corrupt, while a setting the reader does not support is
// unimplemented or an unknown version.
TEST(Type1MapDataBaseTest, DamagedTablesAreRefused) {
  struct Case {
    const char* name;
    std::function<void(Vdm1Writer&)> change;
    uint32_t code;
  };
  const Case cases[] = {
      {"no global table", [](Vdm1Writer& w) { w.global.reset(); }, KErrorCorrupt},
      {"empty directory",
       [](Vdm1Writer& w) {
         // Starts again from a plain writer, since the one passed in carries strings, palettes and
         // extra tables. With the global, layer and projection tables removed as well, the
         // directory has no entries.
         w = Vdm1Writer();
         w.global.reset();
         w.layerTable = false;
         w.projection.reset();
       },
       KErrorCorrupt},
      {"first global byte 0", [](Vdm1Writer& w) { w.global->firstByte = 0; }, KErrorUnimplemented},
      {"x axis not right", [](Vdm1Writer& w) { w.global->xAxisRight = 0; }, KErrorUnimplemented},
      {"y axis not up", [](Vdm1Writer& w) { w.global->yAxisUp = 0; }, KErrorUnimplemented},
      {"point format 4", [](Vdm1Writer& w) { w.global->pointFormat = 4; }, KErrorUnknownVersion},
      {"attribute type 2",
       [](Vdm1Writer& w) {
         w.layers[0].attributes = {{"a", 2, 0}};
       },
       KErrorCorrupt},
      {"projection type 2", [](Vdm1Writer& w) { w.projection->type = 2; }, KErrorUnimplemented},
      {"projection type 3", [](Vdm1Writer& w) { w.projection->type = 3; }, KErrorUnimplemented},
  };
  for (const Case& c : cases) {
    // A new writer for each case keeps one change from hiding behind the error of an earlier one.
    Vdm1Writer writer = FullWriter();
    c.change(writer);
    EXPECT_EQ(OpenError(writer.Write().bytes), c.code) << c.name;
  }
}

TEST(Type1MapDataBaseTest, PositionsAndCountsOutsideTheFileAreCorrupt) {
  const Vdm1File file = FullWriter().Write();
  // Skips the directory's 2-byte entry count. An entry is 6 bytes, a 2-byte type and a 4-byte
  // position, so entry i has its position at firstEntry + 6 * i + 2. With the directory at 13,
  // firstEntry is 15 and the position of entry 3 is at 15 + 18 + 2 = 35. Another position width
  // would change this arithmetic.
  const size_t firstEntry = size_t(file.directoryPosition) + 2;
  struct Case {
    const char* name;
    std::function<void(std::vector<uint8_t>&)> change;
  };
  // The lambdas look up table positions in the undamaged file and write into a copy. The string
  // and palette tables begin with a 4-byte count, and the first palette's colour count follows the
  // palette count directly, hence the + 4 in the last case.
  const Case cases[] = {
      {"table position beyond the file",
       [&](std::vector<uint8_t>& b) { PutU32(b, firstEntry + 6 * 3 + 2, uint32_t(b.size() + 1)); }},
      {"global table at the very end", [&](std::vector<uint8_t>& b) { PutU32(b, firstEntry + 2, uint32_t(b.size())); }},
      {"layer count larger than the table",
       [&](std::vector<uint8_t>& b) {
         // The layer count is 2 bytes, so this claims 65535 layers in a table that holds three.
         const size_t at = size_t(file.TablePosition(KLayerTable));
         b[at] = 0xFF;
         b[at + 1] = 0xFF;
       }},
      {"layer data offset beyond the table",
       [&](std::vector<uint8_t>& b) {
         // Steps over the 2-byte layer count, the byte that holds the name's length and the 10
         // characters of the name, which puts the first layer's data offset 13 bytes into the
         // table. Renaming the first layer in FullWriter means changing the name here too.
         const size_t at = size_t(file.TablePosition(KLayerTable)) + 2 + 1 + std::strlen("road/major");
         PutU32(b, at, 0x7FFFFFFF);
       }},
      {"string count larger than the table",
       [&](std::vector<uint8_t>& b) { PutU32(b, size_t(file.TablePosition(KStringTable)), 0x40000000); }},
      {"palette count larger than the table",
       [&](std::vector<uint8_t>& b) { PutU32(b, size_t(file.TablePosition(KPaletteTable)), 0x10000000); }},
      {"colour count larger than the table",
       [&](std::vector<uint8_t>& b) { PutU32(b, size_t(file.TablePosition(KPaletteTable)) + 4, 0xFFFFFFFF); }},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> bytes = file.bytes;
    c.change(bytes);
    EXPECT_EQ(OpenError(bytes), KErrorCorrupt) << c.name;
  }
}

TEST(Type1MapDataBaseTest, TruncatedFilesNeverCrash) {
  const Vdm1File file = FullWriter().Write();
  const std::vector<uint8_t>& bytes = file.bytes;
  // More than 500 bytes guarantees at least six cuts, at 0, 97, 194, 291, 388 and 485, so the loop
  // cannot pass by hardly running.
  ASSERT_GT(bytes.size(), 500u);
  // Only the route table, of which opening reads the first sub-table's
  // header, may lose bytes.
  const size_t unread = size_t(file.TablePosition(KRouteTableCH));
  for (size_t cut = 0; cut < bytes.size(); cut += 97) {
    const uint32_t code = OpenError(std::vector<uint8_t>(bytes.begin(), bytes.begin() + cut));
    // A cut inside the route table may open without error. Before it, a code of 0 falls through to
    // the check below and fails, since opening must notice every table that is cut short or gone.
    if (cut >= unread && code == 0) continue;
    EXPECT_TRUE(code == KErrorCorrupt || code == KErrorUnknownDataFormat) << "cut at " << cut << ": " << code;
  }
}

TEST(Type1MapDataBaseTest, DirectoryRulesForEndsDuplicatesAndRouteTables) {
  // Listed in reverse: the ends still follow file order.
  Vdm1Writer writer = FullWriter();
  writer.reverseDirectory = true;
  Vdm1File file = writer.Write();
  file.bytes.insert(file.bytes.end(), 123, 0);  // trailing bytes belong to the last table
  auto db = Open(file.bytes);
  EXPECT_EQ(db->TableInfo(KRouteTableCH).end, int64_t(file.bytes.size()));
  EXPECT_EQ(db->TableInfo(KGlobalTable).end, file.TablePosition(KLayerTable));
  // A type that is not in the directory gives 0 for both start and end instead of an error. No
  // table can start at 0, because the header is there.
  EXPECT_EQ(db->TableInfo(KTable2Obsolete).start, 0);
  EXPECT_EQ(db->TableInfo(KTable2Obsolete).end, 0);

  // A later entry of a type replaces the earlier one, which no longer ends
  // the table before it.
  Vdm1Writer twice = FullWriter();
  // The file holds 10 bytes of the first table 3, then 30 of table 9, then 20 of the second table
  // 3. Only the last of these is found under type 3.
  twice.extraTables = {{KTable3Obsolete, std::vector<uint8_t>(10, 1)},
                       {KTable9Obsolete, std::vector<uint8_t>(30, 2)},
                       {KTable3Obsolete, std::vector<uint8_t>(20, 4)}};
  const Vdm1File second = twice.Write();
  auto db2 = OpenVdm1(second);
  const int64_t firstTable3 = second.TablePosition(KTable3Obsolete);
  EXPECT_EQ(db2->TableInfo(KTable3Obsolete).start, second.tables.back().second);
  EXPECT_EQ(db2->TableInfo(KTable3Obsolete).end, int64_t(second.bytes.size()));
  // With the first table 3 out of the directory, the palette table's end moves on to the start of
  // table 9, 10 bytes later, and so takes in the replaced table's bytes.
  EXPECT_EQ(db2->TableInfo(KPaletteTable).end, firstTable3 + 10);
  EXPECT_EQ(db2->TableInfo(KTable9Obsolete).start, firstTable3 + 10);

  struct RouteCase {
    std::vector<uint16_t> types;
    uint16_t expected;
  };
  // In these cases the lowest type number that counts as a route table wins, not the first one
  // listed: 13 before 11 gives 11. Type 9 is lower than 14 but does not count. With no type that
  // counts, as for 12 alone or an empty list, the result is 65535.
  const RouteCase routeCases[] = {{{13, 11}, 11}, {{12}, 65535}, {{}, 65535}, {{18, 14, 9}, 14}, {{10, 11}, 10}};
  for (const RouteCase& c : routeCases) {
    Vdm1Writer w = FullWriter();
    w.extraTables.clear();
    for (uint16_t type : c.types) w.extraTables.push_back({type, std::vector<uint8_t>(8, 0)});
    EXPECT_EQ(OpenVdm1(w)->MetaDataRecord().routeTableType, c.expected) << c.types.size() << " route tables";
  }
}

TEST(Type1MapDataBaseTest, RouteInfoStreamPositionsTheDatabaseStream) {
  Vdm1Writer writer = FullWriter();
  // Replaces FullWriter's route table, so KRouteTableCH is now missing. The null results below
  // thus cover both reasons: a table that is present but not a route table, and a route table that
  // is absent.
  writer.extraTables = {{KRouteTableExtra, {1, 2, 3, 4}}, {KTable9Obsolete, {5, 6}}};
  const Vdm1File file = writer.Write();
  auto db = OpenVdm1(file);
  EXPECT_EQ(db->RouteInfoStream(KTable9Obsolete), nullptr);
  EXPECT_EQ(db->RouteInfoStream(KRouteTableCH), nullptr);
  EXPECT_EQ(db->RouteInfoStream(KGlobalTable), nullptr);
  InputStream* stream = db->RouteInfoStream(KRouteTableExtra);
  ASSERT_NE(stream, nullptr);
  // The result is the database's own stream, moved to the table, and not a new one. The caller
  // must not delete it, and other reads through the database move the same position.
  EXPECT_EQ(stream, db->Stream());
  EXPECT_EQ(stream->Position(), file.TablePosition(KRouteTableExtra));
  EXPECT_EQ(stream->ReadUint32(), 0x01020304u);
}

TEST(Type1MapDataBaseTest, HeaderFlagsReachTheDatabaseAndMetadata) {
  struct Case {
    uint16_t major;
    uint32_t flags;
    bool drivingSide;
    bool gradients;
    bool flag3;
  };
  // Bit 0 is the driving side, bit 1 the gradients and bit 2 flag3. 0xFFFFFFF8 sets the other 29
  // bits and must turn on none of them. Version 6 has no flags in its header, so 7 given to the
  // writer has no effect.
  const Case cases[] = {{7, 0x7, true, true, true},           {8, 0x1, true, false, false},
                        {8, 0x2, false, true, false},         {8, 0x4, false, false, true},
                        {8, 0xFFFFFFF8, false, false, false}, {6, 0x7, false, false, false}};
  for (const Case& c : cases) {
    Vdm1Writer writer = FullWriter();
    writer.majorVersion = c.major;
    writer.minorVersion = 0;
    writer.flags = c.flags;
    auto db = OpenVdm1(writer);
    const std::string name = std::to_string(c.major) + " flags " + std::to_string(c.flags);
    EXPECT_EQ(db->DrivingSideKnown(), c.drivingSide) << name;
    EXPECT_EQ(db->RouteDataHasGradients(), c.gradients) << name;
    const auto meta = db->MetaData();
    EXPECT_EQ(meta->drivingSideKnown, c.drivingSide) << name;
    EXPECT_EQ(meta->routeDataHasGradients, c.gradients) << name;
    EXPECT_EQ(meta->flag3, c.flag3) << name;
    EXPECT_FALSE(meta->flag1) << name;
  }
}

TEST(Type1MapDataBaseTest, GlobalInformationComesBackExactly) {
  Vdm1Writer writer = FullWriter();
  writer.global->name = "Veldspire \xe2\x80\x94 Test";
  // 400 characters need a length of more than one byte, so a reader that takes only one would cut
  // the text and misread the fields after it.
  writer.global->copyright = std::string(400, 'c');
  writer.global->engineVersion = 1000;
  writer.global->engineBuild = 4321;
  writer.global->extent = VeldspireCore::Rect(-1000, -2000, 3000, 4000);
  auto db = OpenVdm1(writer);
  EXPECT_EQ(db->DataSetName(), String("Veldspire \xe2\x80\x94 Test"));
  EXPECT_EQ(db->Copyright().CreateUtf8String(), std::string(400, 'c'));
  EXPECT_EQ(db->Extent(), VeldspireCore::Rect(-1000, -2000, 3000, 4000));
  EXPECT_EQ(db->PointFormat(), 8);
  EXPECT_FALSE(db->FileDataIsFullMeters());
  const MapMetaData& meta = db->MetaDataRecord();
  EXPECT_EQ(meta.dataSetName, "Veldspire \xe2\x80\x94 Test");
  // The file stores the version as one number, major times 100 plus minor: 1000 is 10.0, and 905
  // below is 9.5, not 9.05 or 90.5.
  EXPECT_EQ(meta.engineVersion, DataVersion(10, 0));
  EXPECT_EQ(meta.engineBuild, 4321u);
  EXPECT_EQ(meta.pointFormat, 8u);
  EXPECT_EQ(meta.extentMin, Point(-1000, -2000));
  EXPECT_EQ(meta.extentMax, Point(3000, 4000));
  EXPECT_EQ(meta.layerNames, (std::vector<std::string>{"road/major", "water", "place"}));
  // 8.3 stores degrees in units of 2^-21: exact.
  EXPECT_EQ(meta.extentInDegrees, RectFP(-1.5, 50.25, 0.75, 51.125));
  EXPECT_EQ(db->ExtentInDegrees(), RectFP(-1.5, 50.25, 0.75, 51.125));

  writer.global->engineVersion = 905;
  EXPECT_EQ(OpenVdm1(writer)->MetaDataRecord().engineVersion, DataVersion(9, 5));
}

TEST(Type1MapDataBaseTest, WholeMetreDataScalesTheExtentOnly) {
  Vdm1Writer writer = FullWriter();
  writer.global->pointFormat = 2;
  writer.global->extent = VeldspireCore::Rect(10, 20, 30, 40);
  auto db = OpenVdm1(writer);
  EXPECT_TRUE(db->FileDataIsFullMeters());
  EXPECT_EQ(db->PointFormat(), 2);
  // A metre is 32 map units, so the stored 10 becomes 320 and 40 becomes 1280. The metadata keeps
  // the stored numbers, so the two extents must not be mixed.
  EXPECT_EQ(db->Extent(), VeldspireCore::Rect(320, 640, 960, 1280));
  EXPECT_EQ(db->MetaDataRecord().extentMin, Point(10, 20));
  EXPECT_EQ(db->MetaDataRecord().extentMax, Point(30, 40));
  EXPECT_EQ(db->MetaDataRecord().pointFormat, 2u);
}

TEST(Type1MapDataBaseTest, ExtentInDegreesFollowsTheFileVersion) {
  struct Case {
    const char* name;
    uint16_t major;
    uint16_t minor;
    VeldspireCore::Rect extent;
    double stored;
    double expected;
  };
  // The two widths stand on either side of the limit: 65535 keeps four decimal places and 65536
  // only three. The narrow extent is 200000 high, which shows that a large height alone does not
  // cost the fourth place.
  const VeldspireCore::Rect narrow(0, 0, 65535, 200000);
  const VeldspireCore::Rect wide(0, 0, 65536, 65536);
  // In 16.16 form 1.23456 is stored as 80908, which reads back as about 1.23456 and is then
  // rounded to 1.2346 or 1.235. From 8.3 on the finer value is kept without decimal rounding, so
  // the expected value repeats the conversion to 2^-21 units.
  const Case cases[] = {
      {"6.0 narrow: four places", 6, 0, narrow, 1.23456, 1.2346},
      {"6.0 wide: three places", 6, 0, wide, 1.23456, 1.235},
      {"8.2 uses 16.16", 8, 2, narrow, 1.23456, 1.2346},
      {"4.2 uses 16.16", 4, 2, narrow, 1.23456, 1.2346},
      {"8.3 uses 2^21", 8, 3, narrow, 1.23456, std::lround(1.23456 * 2097152.0) / 2097152.0},
      {"4.1 stores nothing", 4, 1, narrow, 1.23456, 0.0},
  };
  for (const Case& c : cases) {
    Vdm1Writer writer = FullWriter();
    writer.majorVersion = c.major;
    writer.minorVersion = c.minor;
    writer.global->extent = c.extent;
    for (double& d : writer.global->degrees) d = c.stored;
    auto db = OpenVdm1(writer);
    // Reads the metadata record, which holds only what the file stored and so stays 0 for 4.1.
    // ExtentInDegrees, used for the older file below, works the degrees out when none are stored.
    const RectFP degrees = db->MetaDataRecord().extentInDegrees;
    EXPECT_DOUBLE_EQ(degrees.minX, c.expected) << c.name;
    EXPECT_DOUBLE_EQ(degrees.maxY, c.expected) << c.name;
  }
  // Without stored degrees the extent is converted through the projection.
  Vdm1Writer old = FullWriter();
  old.majorVersion = 4;
  old.minorVersion = 0;
  old.projection->type = 6;
  // At 32 units to the metre this is about 111348 m, against some 111320 m for a degree at the
  // equator. The result is near 1.0003, which is why the upper bounds allow 1e-3 while the origin
  // must fit within 1e-9.
  old.global->extent = VeldspireCore::Rect(0, 0, 3563137, 3563137);  // about 1 degree each way in map units
  const RectFP derived = OpenVdm1(old)->ExtentInDegrees();
  EXPECT_NEAR(derived.minX, 0.0, 1e-9);
  EXPECT_NEAR(derived.maxX, 1.0, 1e-3);
  EXPECT_NEAR(derived.maxY, 1.0, 1e-3);
}

TEST(Type1MapDataBaseTest, ThreadSafeCopySharesTheReadOnlyTables) {
  Vdm1Writer writer = FullWriter();
  writer.flags = 3;
  auto db = OpenVdm1(writer);
  std::unique_ptr<CMapDataBase> copy = db->ThreadSafeCopy(false);
  auto* type1 = dynamic_cast<CType1MapDataBase*>(copy.get());
  ASSERT_NE(type1, nullptr);
  // The stream is the one thing that must differ, because its read position changes with each
  // query. The tables compared below are the same objects, not equal copies, and can be shared
  // because they are not changed after opening.
  EXPECT_NE(type1->Stream(), db->Stream());
  EXPECT_EQ(type1->StringTable(), db->StringTable());
  EXPECT_EQ(type1->Palettes(), db->Palettes());
  EXPECT_EQ(type1->Projection(), db->Projection());
  ASSERT_EQ(type1->Type1Layers().size(), 4u);
  for (size_t i = 0; i < 4; i++) {
    EXPECT_EQ(type1->Type1Layers()[i], db->Type1Layers()[i]);
    EXPECT_EQ(type1->LayerName(i), db->LayerName(i));
  }
  EXPECT_EQ(*type1->MetaData(), *db->MetaData());
  EXPECT_TRUE(type1->DrivingSideKnown());
  EXPECT_TRUE(type1->RouteDataHasGradients());
  EXPECT_EQ(type1->Extent(), db->Extent());
  EXPECT_EQ(type1->TableDirectory().size(), db->TableDirectory().size());
  // The copy reads its own stream with the file's position width.
  EXPECT_EQ(type1->Stream()->FilePosBytes(), db->PositionWidth());
  InputStream* route = type1->RouteInfoStream(KRouteTableCH);
  ASSERT_NE(route, nullptr);
  EXPECT_EQ(route->ReadUint32(), 3u);
}

TEST(Type1MapDataBaseTest, AccessorOpensFilesThroughTheEngine) {
  const Vdm1File file = FullWriter().Write();
  TempFile map(file.bytes);
  TempFile other(std::string("not a map at all"));

  CEngine engine;
  // The file is valid, but an engine without an accessor for the format cannot recognise it. This
  // shows that the success further down comes from the accessor loaded in between.
  EXPECT_EQ(
      [&] {
        try {
          engine.NewDataBase(FilePolicy::Default, String(map.Path()), "");
        } catch (const Result& error) {
          return error.Code();
        }
        // Must be 0u and not 0, since both returns of the lambda have to give the same unsigned
        // type.
        return 0u;
      }(),
      KErrorUnknownDataFormat);

  engine.LoadMapDataAccessor(std::make_unique<CType1MapDataAccessor>());
  std::unique_ptr<CMapDataBase> db = engine.NewDataBase(FilePolicy::Default, String(map.Path()), "");
  EXPECT_EQ(db->Name(), map.Path());
  EXPECT_EQ(db->Layers(), 4u);
  EXPECT_EQ(db->MetaData()->dataSetName, "Test map");

  struct Case {
    const char* name;
    std::string path;
    uint32_t code;
  };
  // A path that does not exist has its own code, while a file or name that the accessor does not
  // take gives the same code as an engine with no accessor. Callers can thus tell a missing map
  // from an unsupported one.
  const Case cases[] = {
      {"not VDM1", other.Path(), KErrorUnknownDataFormat},
      {"missing file", map.Path() + ".missing", KErrorMapNotFound},
      {"online name", "https://example.invalid/map", KErrorUnknownDataFormat},
  };
  for (const Case& c : cases) {
    // Stays 0 if the call throws nothing, which matches none of the expected codes, so an
    // unexpected success fails the check.
    uint32_t code = 0;
    try {
      engine.NewDataBase(FilePolicy::Default, String(c.path), "");
    } catch (const Result& error) {
      code = error.Code();
    }
    EXPECT_EQ(code, c.code) << c.name;
  }

  // The accessor also works without an engine. The database it returns lasts only to the end of
  // the statement, which is long enough to count three map layers and the route layer.
  CType1MapDataAccessor accessor;
  EXPECT_EQ(accessor.WritableMapType(), -1);
  EXPECT_EQ(accessor.NewDataBase(String(map.Path()))->Layers(), 4u);
}
