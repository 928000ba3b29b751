// The VDM1 projection table: the projection made for each record type, its
// PROJ text and its descriptive name.
#include <gtest/gtest.h>

#include "base/veldspire_result.h"
#include "geometry/veldspire_projection.h"
#include "mapdata/veldspire_type1_map_database.h"
#include "mapdata/veldspire_type1_projection.h"
#include "vdm1/veldspire_vdm1_writer.h"

using namespace VeldspireCore;
using namespace VeldspireTest;

namespace {

// These texts serve both as expected output and as type 10 input, and they are compared as whole
// strings, so parameter order and spacing count.
const char* const KMercatorDefinition = "+proj=merc +lon_0=0 +k=1 +x_0=0 +y_0=0 +a=6378137 +b=6378137 +no_defs";
const char* const KPlateCarree = "+proj=eqc +lat_ts=0 +lon_0=0 +x_0=0 +y_0=0 +R_A +a=6378137 +b=6378137 +no_defs";
const char* const KOsgb =
    "+proj=tmerc +lat_0=49 +lon_0=-2 +k=0.9996012717 +x_0=400000 +y_0=-100000 +a=6377563 +b=6356256.161 "
    "+towgs84=446.448,-125.157,542.060,0.1502,0.2470,0.8421,-20.4894 +units=m +no_defs";
const char* const KMiller = "+proj=mill +lon_0=0 +k=1 +x_0=0 +y_0=0 +R_A +a=6378137 +b=6378137 +no_defs";

}  // namespace

TEST(Type1ProjectionTest, EachRecordTypeGivesItsProjectionAndName) {
  struct Case {
    const char* name;
    Vdm1Projection record;
    const char* parameters;  // null: no projection
    const char* projectionName;
  };
  auto record = [](uint32_t type) {
    Vdm1Projection p;
    p.type = type;
    return p;
  };
  // The meridian is stored in ten-millionths of a degree: -20000000 must come out as +lon_0=-2 and
  // 125000000 as +lon_0=12.5.
  auto mercator = [](uint32_t type, int32_t meridian) {
    Vdm1Projection p;
    p.type = type;
    p.centralMeridian = meridian;
    return p;
  };
  // In the cases below hemisphere 0 adds +south, while 1 and 7 leave it out. Ellipsoid 0 gives
  // WGS84, 1 gives WGS72 and the out-of-list 9 gives WGS66.
  auto utm = [](uint8_t zone, uint8_t hemisphere, uint8_t ellipsoid) {
    Vdm1Projection p;
    p.type = 5;
    p.zone = zone;
    p.hemisphere = hemisphere;
    p.ellipsoid = ellipsoid;
    return p;
  };
  // A type 10 record carries its own PROJ text, which has to come back unchanged, extra spaces
  // included.
  auto text = [](const char* definition) {
    Vdm1Projection p;
    p.type = 10;
    p.text = definition;
    return p;
  };
  // The type 10 cases show two ways to a name. A text equal to a known definition gets that
  // definition's name, so the Mercator text is "Web Mercator" although the map calls merc
  // "Mercator". Otherwise the identifier after +proj= is looked up: one doubled space in the Plate
  // Carree text is enough to fall back to the map's name for eqc. An identifier the map lacks,
  // such as geos, leaves the name empty but keeps the projection.
  const Case cases[] = {
      {"type 0", record(0), nullptr, ""},
      {"type 1", record(1), nullptr, ""},
      {"type 11", record(11), nullptr, ""},
      {"type 4", record(4), KPlateCarree, "Cylindrical Equidistant"},
      {"type 5 south WGS84", utm(30, 0, 0), "+proj=utm +zone=30 +south +ellps=WGS84 +no_defs",
       "Universal Transverse Mercator"},
      {"type 5 north WGS72", utm(31, 1, 1), "+proj=utm +zone=31 +ellps=WGS72 +no_defs",
       "Universal Transverse Mercator"},
      {"type 5 other ellipsoid", utm(32, 7, 9), "+proj=utm +zone=32 +ellps=WGS66 +no_defs",
       "Universal Transverse Mercator"},
      {"type 6 meridian 0", mercator(6, 0), KMercatorDefinition, "Web Mercator"},
      {"type 6 meridian -2", mercator(6, -20000000),
       "+proj=merc +lon_0=-2 +k=1 +x_0=0 +y_0=0 +a=6378137 +b=6378137 +no_defs", "Web Mercator"},
      {"type 7", mercator(7, 0), KMiller, "Miller Cylindrical"},
      {"type 7 meridian 12.5", mercator(7, 125000000),
       "+proj=mill +lon_0=12.5 +k=1 +x_0=0 +y_0=0 +R_A +a=6378137 +b=6378137 +no_defs", "Miller Cylindrical"},
      {"type 8", record(8), KOsgb, "Ordnance Survey of Great Britain"},
      {"type 9", record(9), KPlateCarree, "Plate Carree"},
      {"type 10 Web Mercator text", text(KMercatorDefinition), KMercatorDefinition, "Web Mercator"},
      {"type 10 Miller text", text(KMiller), KMiller, "Miller Cylindrical"},
      {"type 10 OSGB text", text(KOsgb), KOsgb, "Ordnance Survey of Great Britain"},
      {"type 10 Plate Carree text", text(KPlateCarree), KPlateCarree, "Plate Carree"},
      {"type 10 Plate Carree with a space",
       text("+proj=eqc  +lat_ts=0 +lon_0=0 +x_0=0 +y_0=0 +R_A +a=6378137 +b=6378137 +no_defs"),
       "+proj=eqc  +lat_ts=0 +lon_0=0 +x_0=0 +y_0=0 +R_A +a=6378137 +b=6378137 +no_defs",
       "Equidistant Cylindrical (Plate Carree)"},
      {"type 10 laea", text("+proj=laea +lat_0=52 +lon_0=10 +ellps=GRS80 +units=m +no_defs"),
       "+proj=laea +lat_0=52 +lon_0=10 +ellps=GRS80 +units=m +no_defs", "Lambert Azimuthal Equal Area"},
      {"type 10 identifier at the end", text("+ellps=WGS84 +proj=robin"), "+ellps=WGS84 +proj=robin", "Robinson"},
      {"type 10 identifier not in the map", text("+proj=geos +h=35785831 +lon_0=0 +datum=WGS84 +units=m +no_defs"),
       "+proj=geos +h=35785831 +lon_0=0 +datum=WGS84 +units=m +no_defs", ""},
  };
  for (const Case& c : cases) {
    Vdm1Writer writer = SimpleVdm1Writer({"a"});
    writer.projection = c.record;
    CType1MapDataBase db(writer.Write().Stream());
    const MapMetaData& meta = db.MetaDataRecord();
    // Without a projection the metadata text must be empty too; the name is checked after both
    // branches.
    if (!c.parameters) {
      EXPECT_EQ(db.Projection(), nullptr) << c.name;
      EXPECT_EQ(meta.projectionParameters, "") << c.name;
    } else {
      // The next line dereferences the projection, so a null one has to stop the test here.
      ASSERT_NE(db.Projection(), nullptr) << c.name;
      EXPECT_EQ(db.Projection()->ParameterString().CreateUtf8String(), c.parameters) << c.name;
      EXPECT_EQ(meta.projectionParameters, c.parameters) << c.name;
    }
    EXPECT_EQ(meta.projectionName, c.projectionName) << c.name;
  }
}

TEST(Type1ProjectionTest, AbsentTableLeavesTheMapWithoutProjection) {
  Vdm1Writer writer = SimpleVdm1Writer({"a"});
  // Resetting the optional leaves the table out of the file, which differs from writing a record
  // of type 0.
  writer.projection.reset();
  CType1MapDataBase db(writer.Write().Stream());
  EXPECT_EQ(db.Projection(), nullptr);
  EXPECT_EQ(db.MetaDataRecord().projectionName, "");
}

TEST(Type1ProjectionTest, RejectedAndDamagedRecordsEndTheOpening) {
  struct Case {
    const char* name;
    Vdm1Projection record;
    uint32_t code;
  };
  Vdm1Projection refused;
  refused.type = 3;
  // The record itself is well formed here; the failure comes from PROJ not knowing the identifier,
  // and it is reported with the same code as the refused type.
  Vdm1Projection unknownProj;
  unknownProj.type = 10;
  unknownProj.text = "+proj=no_such_projection";
  const Case cases[] = {{"type 3", refused, KErrorUnimplemented},
                        {"text PROJ rejects", unknownProj, KErrorUnimplemented}};
  for (const Case& c : cases) {
    Vdm1Writer writer = SimpleVdm1Writer({"a"});
    writer.projection = c.record;
    // Stays 0 when the opening throws nothing, so a missing error shows up as a mismatch with the
    // expected code.
    uint32_t code = 0;
    try {
      CType1MapDataBase db(writer.Write().Stream());
    } catch (const Result& error) {
      code = error.Code();
    }
    EXPECT_EQ(code, c.code) << c.name;
  }

  // A text whose terminating NUL is missing runs into the next table.
  Vdm1Writer writer = SimpleVdm1Writer({"a"});
  writer.projection->type = 10;
  writer.projection->text = KMercatorDefinition;
  // Gives the file a string table, whose start marks the end of the projection text.
  writer.strings = std::vector<std::string>{"x"};
  Vdm1File file = writer.Write();
  // The byte just before the string table is the terminator of the projection text. The assertion
  // below confirms this layout before the byte is changed.
  const size_t nul = size_t(file.TablePosition(KStringTable)) - 1;
  ASSERT_EQ(file.bytes[nul], 0);
  // Replacing the byte in place keeps the file size and the table positions as they were, so the
  // missing terminator is the sole damage.
  file.bytes[nul] = ' ';
  uint32_t code = 0;
  try {
    CType1MapDataBase db(file.Stream());
  } catch (const Result& error) {
    code = error.Code();
  }
  EXPECT_EQ(code, KErrorCorrupt);
}

TEST(Type1ProjectionTest, NameMapIsTheFullTableInByteOrder) {
  const auto& names = TheProjectionNameMap();
  // The count is pinned, so adding or dropping a name has to be matched here.
  EXPECT_EQ(names.size(), 123u);
  EXPECT_EQ(names.at("merc"), "Mercator");
  // Two identifiers may share one name, so the map can't be inverted.
  EXPECT_EQ(names.at("kav6"), "Wagner I (Kavraisky VI)");
  EXPECT_EQ(names.at("wag1"), "Wagner I (Kavraisky VI)");
  EXPECT_EQ(names.at("utm"), "Universal Transverse Mercator");
  EXPECT_EQ(names.begin()->first, "aea");
  struct Case {
    const char* parameters;
    const char* name;
  };
  // The identifier runs through the underscore in ups_south but ends at a tab, so the second case
  // is looked up as ups. An empty identifier, a missing plus sign and an empty text give an empty
  // name rather than an error.
  const Case cases[] = {{"+proj=ups_south +ellps=WGS84", "Universal Polar Stereographic (South Polar Aspect)"},
                        {"+proj=ups\t+south", "Universal Polar Stereographic"},
                        {"+proj=", ""},
                        {"proj=merc", ""},
                        {"", ""}};
  for (const Case& c : cases) EXPECT_EQ(ProjectionNameFromParameters(c.parameters), c.name) << c.parameters;
}
