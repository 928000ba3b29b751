// The OSM converter: its tag table, a small hand-made OSM XML file read
// back through the VDM1 reader, and real extracts (Liechtenstein, whose
// per-layer counts are checked against osmium-tool's counts of the same
// tags, and Heidelberg's old town).
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <algorithm>
#include <cstdio>
#include <map>
#include <set>
#include <sstream>
#include <stdexcept>

#include "base/veldspire_file_stream.h"
#include "geometry/veldspire_projection.h"
#include "mapdata/veldspire_feature_info.h"
#include "mapdata/veldspire_map_metadata.h"
#include "mapdata/veldspire_map_object.h"
#include "mapdata/veldspire_type1_map_database.h"
#include "osm2vdm1/veldspire_osm_borders.h"
#include "osm2vdm1/veldspire_osm_converter.h"
#include "osm2vdm1/veldspire_osm_find_index.h"
#include "osm2vdm1/veldspire_osm_roads.h"
#include "osm2vdm1/veldspire_osm_table.h"
#include "support/veldspire_command_tool.h"
#include "support/veldspire_stream_fixtures.h"
#include "support/veldspire_test_data.h"
#include "support/veldspire_vdm1_read.h"
#include "vdm1/veldspire_vdm1_builder.h"

using namespace VeldspireCore;
using namespace VeldspireTest;

namespace {

constexpr uint32_t KOneWay = FeatureInfo::KOneWay;
// The tests expect this flag together with KOneWay: oneway=-1 sets both, because the street is
// still one-way and the second flag tells that traffic runs against the order of its points.
constexpr uint32_t KBackward = FeatureInfo::KOneWayBackward;
constexpr uint32_t KRoundabout = FeatureInfo::KRoundabout;

// A route word: type, bridge (1), tunnel (2) or neither (3), level, flags.
uint32_t RouteWord(uint32_t type, uint32_t state = 3, int level = 0, uint32_t flags = 0) {
  // The state fills the two lowest bits, the level the next four and the type starts at bit 6.
  // Masking with 15 keeps a negative level in four bits as two's complement, so -8 becomes 8 and
  // cannot spill into the type. RouteWord(6, 1, 1) is 1 | 4 | 384 = 389, and RouteWord(12, 2, -8)
  // is 2 | 32 | 768 = 802.
  return state | (uint32_t(level & 15) << 2) | (type << 6) | flags;
}

// The word of a feature that is no route leaves the two lowest bits at zero, where RouteWord puts
// 3 for a plain road. The level is packed in the same way: -1 becomes 15, which gives 60 once
// shifted.
uint32_t NonRoute(const char (&code)[4], int level = 0) {
  return (uint32_t(level & 15) << 2) | (uint32_t(ThreeLetterFeatureType(code)) << 6);
}

std::unique_ptr<CType1MapDataBase> Open(const Vdm1MapBuilder& builder) { return OpenVdm1(builder.Write()); }

// The layers a converted map holds: the table's, then those added for
// finding.
std::vector<std::string> OsmWrittenLayers() {
  // The order counts as well as the names, since the tests compare this list element by element
  // with the layer names of the builder and of the opened map. A layer added to the converter has
  // to appear here at the same place.
  std::vector<std::string> layers = OsmLayers();
  layers.insert(layers.end(), OsmFindLayers().begin(), OsmFindLayers().end());
  layers.push_back(KOsmBorderLayer);
  return layers;
}

// The default Rect stands for no clipping: the tests compare the number of objects loaded this way
// with the full count of the layer.
Vdm1Request WholeLayer(const std::string& layer) { return Vdm1ClipRequest(Rect(), layer); }

// A path for a file the test writes into the build folder.
std::string BuildPath(const std::string& name) {
  // mkdir creates just the last folder of the path, so the folder above it must exist already. Its
  // result is ignored because the folder is usually there from an earlier call.
  const std::string dir = BuildDir() + "/tests/tools/output";
  ::mkdir(dir.c_str(), 0755);
  return dir + "/" + name;
}

void WriteText(const std::string& path, const std::string& text) {
  // The length comes from the string and not from a terminating NUL, so text with NUL bytes in it,
  // such as the corrupt PBF file below, is written whole.
  WriteFileBytes(path, reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

// The map that the program osm2vdm1 wrote from the OSM file, opened from
// its file, and the object counts per layer that it printed; null when the
// program failed (a test failure).
std::unique_ptr<CType1MapDataBase> ConvertWithProgram(const std::string& input, const std::string& output,
                                                      std::map<std::string, size_t>& counts) {
  // Removes what an earlier run left, so that a map found at this path afterwards was written by
  // the call below.
  std::remove(output.c_str());
  // Error output is merged into the text, so a failure can show the program's own message. The
  // shell then appends the exit status as a last line, which is how the status gets back through a
  // function that returns text.
  const std::string printed =
      CommandOutput("'" + std::string(VELDSPIRE_OSM2VDM1) + "' '" + input + "' '" + output + "' 2>&1; echo status=$?");
  std::istringstream lines(printed);
  for (std::string line; std::getline(lines, line);) {
    // The number is whatever follows the last space, and the text before it is the key: "building
    // 2" gives counts["building"] = 2. A line without a space, such as "status=0", gives an empty
    // number and is passed over.
    const size_t space = line.rfind(' ');
    const std::string number = space == std::string::npos ? std::string() : line.substr(space + 1);
    // Testing for digits first keeps std::stoul from throwing on ordinary messages, whose last
    // word is no number.
    if (!number.empty() && std::all_of(number.begin(), number.end(), [](char c) { return c >= '0' && c <= '9'; }))
      counts[line.substr(0, space)] = std::stoul(number);
  }
  // The counts have been filled by now, so after a failure the caller may hold some counts but
  // gets no map. ADD_FAILURE marks the test as failed and lets it go on, hence the explicit
  // return; callers must check for null before they use the map.
  if (printed.find("status=0") == std::string::npos) {
    ADD_FAILURE() << printed;
    return nullptr;
  }
  return std::make_unique<CType1MapDataBase>(std::make_unique<SimpleFileInputStream>(output, 65536));
}

// Liechtenstein as the program converts it, once for the tests that read
// it: the map and the counts printed; the map is null when the program
// failed.
struct TOsmProgramMap {
  std::unique_ptr<CType1MapDataBase> db;
  std::map<std::string, size_t> counts;
};

// The path matters on the first call alone, as later calls return the stored result whatever they
// pass. The reference gives the tests one shared object: a lookup with counts[...] for a missing
// layer would add a zero entry that a later test sees too.
TOsmProgramMap& LiechtensteinByProgram(const std::string& path) {
  static TOsmProgramMap map;
  static bool converted = false;
  if (!converted) {
    // Set before the conversion and kept apart from map.db, so that a failed conversion is not
    // tried again. The failure is reported in the test that came first, and the others stop at
    // their own check for a null map.
    converted = true;
    map.db = ConvertWithProgram(path, BuildPath("liechtenstein.vdm1"), map.counts);
  }
  return map;
}

// A converted OSM file.
Vdm1MapBuilder Convert(const std::string& path) {
  // The data set name is derived from the file name without its folder and extension:
  // "fixture.osm" gives "fixture". ReadOsmFile then adds the objects to this same builder, and its
  // exception for unreadable input passes through to the caller.
  Vdm1MapBuilder builder = OsmMapBuilder(OsmMapName(path));
  ReadOsmFile(path, builder);
  return builder;
}

// A village, a one-way street against its geometry, a building with a
// height, a forest with a clearing (a multipolygon relation), a pedestrian
// square drawn as an area, a bench and a bridge in a tunnel-free layer; a
// locality, a U-shaped café building (whose centroid lies in its yard) and
// the borders of two municipalities within a country (relations whose
// shared way is the country's border, and an untagged way).
const char* const KOsmXml = R"(<?xml version="1.0" encoding="UTF-8"?>
<osm version="0.6" generator="hand">
  <node id="1" lat="47.1400" lon="9.5200">
    <tag k="place" v="village"/><tag k="name" v="Triesen"/><tag k="name:de" v="Triesen"/>
    <tag k="name:etymology:wikidata" v="Q1"/>
  </node>
  <node id="2" lat="47.1410" lon="9.5210"/>
  <node id="3" lat="47.1420" lon="9.5210"/>
  <node id="4" lat="47.1430" lon="9.5230"/>
  <node id="5" lat="47.1440" lon="9.5240"><tag k="amenity" v="bench"/></node>
  <node id="10" lat="47.1500" lon="9.5300"/>
  <node id="11" lat="47.1500" lon="9.5310"/>
  <node id="12" lat="47.1510" lon="9.5310"/>
  <node id="13" lat="47.1510" lon="9.5300"/>
  <node id="20" lat="47.1600" lon="9.5400"/>
  <node id="21" lat="47.1700" lon="9.5400"/>
  <node id="22" lat="47.1700" lon="9.5500"/>
  <node id="23" lat="47.1600" lon="9.5500"/>
  <node id="30" lat="47.1650" lon="9.5450"/>
  <node id="31" lat="47.1660" lon="9.5450"/>
  <node id="32" lat="47.1660" lon="9.5460"/>
  <node id="40" lat="47.1300" lon="9.5100"/>
  <node id="41" lat="47.1300" lon="9.5110"/>
  <node id="42" lat="47.1310" lon="9.5110"/>
  <node id="6" lat="47.1450" lon="9.5250">
    <tag k="place" v="locality"/><tag k="name" v="Gorn"/>
  </node>
  <node id="50" lat="47.1200" lon="9.5000"/>
  <node id="51" lat="47.1200" lon="9.5030"/>
  <node id="52" lat="47.1230" lon="9.5030"/>
  <node id="53" lat="47.1230" lon="9.5020"/>
  <node id="54" lat="47.1205" lon="9.5020"/>
  <node id="55" lat="47.1205" lon="9.5010"/>
  <node id="56" lat="47.1230" lon="9.5010"/>
  <node id="57" lat="47.1230" lon="9.5000"/>
  <node id="60" lat="47.1000" lon="9.4800"/>
  <node id="61" lat="47.1800" lon="9.4800"/>
  <node id="62" lat="47.1800" lon="9.5600"/>
  <way id="100">
    <nd ref="2"/><nd ref="3"/><nd ref="4"/>
    <tag k="highway" v="residential"/><tag k="oneway" v="-1"/><tag k="name" v="Dorfstrasse"/>
    <tag k="ref" v="7"/><tag k="layer" v="-12"/><tag k="tunnel" v="yes"/>
  </way>
  <way id="101">
    <nd ref="10"/><nd ref="11"/><nd ref="12"/><nd ref="13"/><nd ref="10"/>
    <tag k="building" v="yes"/><tag k="height" v="12 m"/><tag k="building:levels" v="7"/>
  </way>
  <way id="102"><nd ref="20"/><nd ref="21"/><nd ref="22"/><nd ref="23"/><nd ref="20"/></way>
  <way id="103"><nd ref="30"/><nd ref="31"/><nd ref="32"/><nd ref="30"/></way>
  <way id="104">
    <nd ref="40"/><nd ref="41"/><nd ref="42"/><nd ref="40"/>
    <tag k="highway" v="pedestrian"/><tag k="area" v="yes"/>
  </way>
  <way id="105">
    <nd ref="2"/><nd ref="40"/>
    <tag k="highway" v="motorway"/><tag k="bridge" v="viaduct"/><tag k="layer" v="9"/>
  </way>
  <way id="106">
    <nd ref="50"/><nd ref="51"/><nd ref="52"/><nd ref="53"/><nd ref="54"/><nd ref="55"/><nd ref="56"/><nd ref="57"/>
    <nd ref="50"/>
    <tag k="building" v="yes"/><tag k="amenity" v="cafe"/><tag k="name" v="Hufeisen"/>
  </way>
  <way id="107"><nd ref="60"/><nd ref="61"/></way>
  <way id="108"><nd ref="61"/><nd ref="62"/></way>
  <relation id="201">
    <member type="way" ref="107" role="outer"/><member type="way" ref="108" role="outer"/>
    <tag k="type" v="boundary"/><tag k="boundary" v="administrative"/><tag k="admin_level" v="8"/>
  </relation>
  <relation id="202">
    <member type="way" ref="107" role="outer"/><member type="node" ref="1" role="admin_centre"/>
    <tag k="type" v="boundary"/><tag k="boundary" v="administrative"/><tag k="admin_level" v="2"/>
  </relation>
  <relation id="203">
    <member type="way" ref="108" role="outer"/>
    <tag k="type" v="boundary"/><tag k="boundary" v="administrative"/><tag k="admin_level" v="9"/>
  </relation>
  <relation id="200">
    <member type="way" ref="102" role="outer"/><member type="way" ref="103" role="inner"/>
    <tag k="type" v="multipolygon"/><tag k="landuse" v="forest"/><tag k="name" v="Schlosswald"/>
  </relation>
</osm>
)";

}  // namespace

// Each case hands one shape and one set of tags to OsmFeature and compares the three results a
// table rule decides: the layer, the feature information word and the attribute string. No file is
// read, so a failure here points at the table and its value parsing and not at the OSM reader.
TEST(OsmTableTest, TagsGiveTheLayerFeatureInformationAndAttributes) {
  struct Case {
    const char* name;
    TOsmShape shape;
    TOsmTags tags;
    const char* layer;  // null: no object
    uint32_t featureInfo;
    // The label comes first, then each further attribute as key=value with a NUL before it. An
    // object without a name but with attributes therefore starts with the NUL, and one with
    // neither has an empty string.
    std::string attributes;
  };
  using S = TOsmShape;
  // The NUL is held as a std::string of length 1, because a literal "\0ref=A13" turned into a
  // string would end at its first byte.
  const std::string n(1, '\0');
  // Some expected values are derived. A height wins over levels, three levels give 3 * 3 = 9, and
  // 100 ft give 30.48 metres. Layers are held within -8 and 7, so -12 becomes -8 and 9 becomes 7.
  // A population of 12'345 becomes 12345, while 12,34 is dropped because a comma there does not
  // set thousands apart. An elevation of 2599.4 m is cut to 2599, and capital=yes becomes 2, the
  // level of a country. A value that cannot be read leaves out its attribute but keeps the object.
  const Case cases[] = {
      {"motorway, one-way by default",
       S::Line,
       {{"highway", "motorway"}, {"ref", "A13"}},
       "road/major",
       RouteWord(0, 3, 0, KOneWay),
       n + "ref=A13"},
      {"motorway made two-way", S::Line, {{"highway", "motorway"}, {"oneway", "no"}}, "road/major", RouteWord(0), ""},
      {"trunk link", S::Line, {{"highway", "trunk_link"}}, "road/major", RouteWord(3), ""},
      {"secondary on a bridge at level 1",
       S::Line,
       {{"highway", "secondary"}, {"bridge", "yes"}, {"layer", "1"}, {"name", "Rheinbrücke"}},
       "road/mid",
       RouteWord(6, 1, 1),
       "Rheinbrücke"},
      {"tertiary link", S::Line, {{"highway", "tertiary_link"}}, "road/mid", RouteWord(8), ""},
      {"residential one-way",
       S::Line,
       {{"highway", "residential"}, {"oneway", "yes"}},
       "road/minor",
       RouteWord(10, 3, 0, KOneWay),
       ""},
      {"residential against the geometry",
       S::Line,
       {{"highway", "residential"}, {"oneway", "-1"}},
       "road/minor",
       RouteWord(10, 3, 0, KOneWay | KBackward),
       ""},
      {"roundabout",
       S::Line,
       {{"highway", "primary"}, {"junction", "roundabout"}},
       "road/major",
       RouteWord(4, 3, 0, KOneWay | KRoundabout),
       ""},
      {"service road in a tunnel, level clamped",
       S::Line,
       {{"highway", "service"}, {"tunnel", "building_passage"}, {"layer", "-12"}},
       "road/minor",
       RouteWord(12, 2, -8),
       ""},
      {"bridge wins over tunnel; level 9 held at 7",
       S::Line,
       {{"highway", "track"}, {"bridge", "yes"}, {"tunnel", "yes"}, {"layer", "9"}},
       "road/minor",
       RouteWord(11, 1, 7),
       ""},
      {"bridge=no", S::Line, {{"highway", "unclassified"}, {"bridge", "no"}}, "road/minor", RouteWord(9), ""},
      {"steps", S::Line, {{"highway", "steps"}}, "path", RouteWord(21), ""},
      {"cycleway",
       S::Line,
       {{"highway", "cycleway"}, {"name:de", "Radweg"}, {"name:fr", "Piste"}},
       "path",
       RouteWord(17),
       n + "name:de=Radweg" + n + "name:fr=Piste"},
      {"railway", S::Line, {{"railway", "rail"}}, "railway", RouteWord(24), ""},
      {"tram", S::Line, {{"railway", "tram"}}, "railway", RouteWord(25), ""},
      {"abandoned railway", S::Line, {{"railway", "abandoned"}}, nullptr, 0, ""},
      {"river", S::Line, {{"waterway", "river"}, {"name", "Rhein"}}, "waterway", NonRoute("riv"), "Rhein"},
      {"culvert stream",
       S::Line,
       {{"waterway", "stream"}, {"tunnel", "culvert"}, {"layer", "-1"}},
       "waterway",
       NonRoute("str", -1),
       ""},
      {"pedestrian square", S::Line, {{"highway", "pedestrian"}, {"area", "yes"}}, nullptr, 0, ""},
      {"building with height",
       S::Area,
       {{"building", "yes"}, {"height", "12.5"}, {"building:levels", "2"}},
       "building",
       NonRoute("bui"),
       n + "_t=12.5"},
      {"building with levels",
       S::Area,
       {{"building", "house"}, {"building:levels", "3"}, {"name", "Haus"}},
       "building",
       NonRoute("bui"),
       "Haus" + n + "_t=9"},
      {"building height in feet",
       S::Area,
       {{"building", "yes"}, {"height", "100 ft"}},
       "building",
       NonRoute("bui"),
       n + "_t=30.48"},
      {"building with a height that is no length",
       S::Area,
       {{"building", "yes"}, {"height", "tall"}},
       "building",
       NonRoute("bui"),
       ""},
      {"building=no", S::Area, {{"building", "no"}}, nullptr, 0, ""},
      {"building and land use",
       S::Area,
       {{"landuse", "retail"}, {"building", "retail"}},
       "building",
       NonRoute("bui"),
       ""},
      {"forest", S::Area, {{"landuse", "forest"}}, "land/major", NonRoute("for"), ""},
      {"park", S::Area, {{"leisure", "park"}, {"name", "Rheinpark"}}, "land/minor", NonRoute("par"), "Rheinpark"},
      {"construction", S::Area, {{"landuse", "construction"}}, "land/minor", NonRoute("cns"), ""},
      {"lake", S::Area, {{"natural", "water"}}, "water", NonRoute("wat"), ""},
      {"forest drawn as a line", S::Line, {{"landuse", "forest"}}, nullptr, 0, ""},
      {"road drawn as an area", S::Area, {{"highway", "primary"}}, nullptr, 0, ""},
      {"town", S::Point, {{"place", "town"}, {"name", "Vaduz"}}, "place/major", NonRoute("tow"), "Vaduz"},
      {"hamlet", S::Point, {{"place", "hamlet"}}, "place/minor", NonRoute("ham"), ""},
      {"capital village with its population",
       S::Point,
       {{"place", "village"}, {"name", "Vaduz"}, {"population", "5229"}, {"capital", "yes"}},
       "place/minor",
       NonRoute("vil"),
       "Vaduz" + n + "population=5229" + n + "capital=2"},
      {"population with thousands set apart, a state capital",
       S::Point,
       {{"place", "town"}, {"population", "12'345"}, {"capital", "4"}},
       "place/major",
       NonRoute("tow"),
       n + "population=12345" + n + "capital=4"},
      {"population and capital that are no numbers",
       S::Point,
       {{"place", "town"}, {"population", "ca. 500"}, {"capital", "no"}},
       "place/major",
       NonRoute("tow"),
       ""},
      {"population with a decimal comma",
       S::Point,
       {{"place", "hamlet"}, {"population", "12,34"}},
       "place/minor",
       NonRoute("ham"),
       ""},
      {"locality", S::Point, {{"place", "locality"}, {"name", "Gorn"}}, "place/minor", NonRoute("loc"), "Gorn"},
      {"isolated dwelling",
       S::Point,
       {{"place", "isolated_dwelling"}, {"name", "Hof"}},
       "place/minor",
       NonRoute("iso"),
       "Hof"},
      {"station", S::Point, {{"railway", "station"}, {"name", "Schaan"}}, "amenity/minor", NonRoute("stn"), "Schaan"},
      {"peak with its elevation in metres",
       S::Point,
       {{"natural", "peak"}, {"name", "Grauspitz"}, {"ele", "2599.4 m"}},
       "amenity/minor",
       NonRoute("pea"),
       "Grauspitz" + n + "ele=2599"},
      {"peak with an elevation that is no length",
       S::Point,
       {{"natural", "peak"}, {"ele", "high"}},
       "amenity/minor",
       NonRoute("pea"),
       ""},
      {"cafe", S::Point, {{"amenity", "cafe"}, {"name", "Central"}}, "amenity/minor", NonRoute("caf"), "Central"},
      {"hotel before its restaurant",
       S::Point,
       {{"amenity", "restaurant"}, {"tourism", "hotel"}},
       "amenity/minor",
       NonRoute("hot"),
       ""},
      {"supermarket", S::Point, {{"shop", "supermarket"}}, "amenity/minor", NonRoute("sup"), ""},
      {"any other shop", S::Point, {{"shop", "bakery"}}, "amenity/minor", NonRoute("sho"), ""},
      {"shop=no", S::Point, {{"shop", "no"}}, nullptr, 0, ""},
      {"bus stop", S::Point, {{"highway", "bus_stop"}}, "amenity/minor", NonRoute("bsp"), ""},
      {"bench", S::Point, {{"amenity", "bench"}}, nullptr, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::optional<TOsmFeature> feature = OsmFeature(c.shape, c.tags);
    // The fatal check stops the test when one side has an object and the other has none, so the
    // lines below can read the feature. Where both agree that there is none, the loop moves on to
    // the next case.
    ASSERT_EQ(feature.has_value(), c.layer != nullptr);
    if (!feature) continue;
    // Compares the text of the two C strings; EXPECT_EQ would compare their addresses.
    EXPECT_STREQ(feature->rule->layer, c.layer);
    // The hexadecimal form concerns just the failure message, where the packed fields are easier
    // to tell apart.
    EXPECT_EQ(feature->featureInfo, c.featureInfo) << std::hex << feature->featureInfo;
    EXPECT_EQ(feature->attributes, c.attributes);
  }
}

// Besides its polygon an area may give a point of interest at its centre;
// the rules of points that take areas say which.
TEST(OsmTableTest, AreasGiveThePointOfInterestTheyAre) {
  struct Case {
    const char* name;
    TOsmTags tags;
    uint32_t featureInfo;  // 0: no point
  };
  // A case can match several rules. The church and the shop are buildings as well, yet their point
  // takes the type of the amenity or shop. The hotel with a restaurant gives the hotel, as the
  // same tags do on a node.
  const Case cases[] = {
      {"church building", {{"building", "church"}, {"amenity", "place_of_worship"}}, NonRoute("plw")},
      {"car park", {{"amenity", "parking"}}, NonRoute("pkg")},
      {"hotel with its restaurant", {{"amenity", "restaurant"}, {"tourism", "hotel"}}, NonRoute("hot")},
      {"shop in a building", {{"building", "retail"}, {"shop", "clothes"}}, NonRoute("sho")},
      {"a peak is never an area", {{"natural", "peak"}}, 0},
      {"a bus stop is never an area", {{"highway", "bus_stop"}}, 0},
      {"plain building", {{"building", "yes"}}, 0},
      {"park", {{"leisure", "park"}}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::optional<TOsmFeature> feature = OsmAreaCentreFeature(c.tags);
    // Zero can mean no point because the types of points and areas start at 32, which the next
    // test checks for the table. A real word is thus at least 32 << 6 = 2048.
    ASSERT_EQ(feature.has_value(), c.featureInfo != 0);
    if (!feature) continue;
    EXPECT_STREQ(feature->rule->layer, "amenity/minor");
    EXPECT_EQ(feature->featureInfo, c.featureInfo) << std::hex << feature->featureInfo;
  }
}

// Checks the table itself instead of its results, so a new rule with a mistyped type code or layer
// name fails here even if no case above uses it.
TEST(OsmTableTest, EveryRuleNamesAKnownTypeAndAWrittenLayer) {
  const std::vector<std::string>& layers = OsmLayers();
  // Pins the number of layers in the table; adding or removing one means changing this figure as
  // well. The layers added for finding and the border layer are not part of it.
  EXPECT_EQ(layers.size(), 13u);
  for (const TOsmRule& rule : OsmRules()) {
    SCOPED_TRACE(std::string(rule.key) + "=" + rule.value);
    const FeatureType type = OsmRuleType(rule);
    EXPECT_NE(type, KInvalidFeatureType) << rule.type;
    // Routes are lines; points and areas are never routes.
    if (rule.shape != TOsmShape::Line) {
      // Type numbers below 32 belong to routes, as in the cases above where roads, paths and
      // railways use 0 to 25. A point or area with such a number would be taken for a route by
      // readers of the map.
      EXPECT_GE(type, 32) << rule.type;
    }
    // Objects are sorted into layers by this name, so it has to be spelled exactly as in the list
    // of layers.
    EXPECT_NE(std::find(layers.begin(), layers.end(), rule.layer), layers.end());
  }
  // The comparison with osmium-tool builds its command from these filters, so a layer without one
  // would have nothing to be counted by.
  for (const auto& [layer, filters] : OsmLayerFilters()) EXPECT_FALSE(filters.empty()) << layer;
}

// Follows the hand-made XML through the whole path: it is read into a builder, written as VDM1 and
// loaded again by the map reader. The expected values are worked out from the nodes, ways and
// relations in KOsmXml, so a change there has to be carried over to the checks here and in the
// tests below that use the same text.
TEST(OsmConverterTest, ConvertsAnOsmXmlFile) {
  const std::string path = BuildPath("fixture.osm");
  WriteText(path, KOsmXml);
  const Vdm1MapBuilder builder = Convert(path);
  // Layers without objects are listed too, so the names are compared in full before the counts are
  // looked at.
  EXPECT_EQ(builder.LayerNames(), OsmWrittenLayers());
  // Empty layers are left out of this map, so that the expected list need name just the layers
  // that received something.
  std::map<std::string, size_t> counts;
  for (const std::string& layer : builder.LayerNames())
    if (builder.Count(layer)) counts[layer] = builder.Count(layer);
  // The two places are the village and the locality, and the two buildings are ways 101 and 106.
  // Way 106 also gives the café point. The forest comes from relation 200, its member ways having
  // no tags of their own. Ways 107 and 108 give one border each, though relation 201 uses both.
  // The bench and the pedestrian square give nothing.
  EXPECT_EQ(counts, (std::map<std::string, size_t>{{"place/minor", 2},
                                                   {"road/minor", 1},
                                                   {"road/major", 1},
                                                   {"building", 2},
                                                   {"land/major", 1},
                                                   {"amenity/minor", 1},
                                                   {KOsmBorderLayer, 2}}));

  auto db = Open(builder);
  EXPECT_EQ(db->MetaData()->dataSetName, "fixture");

  // The checks by index rely on objects being loaded in the order of the file: Triesen is node 1
  // and Gorn is node 6, which follows it.
  const auto places = Vdm1Load(*db, WholeLayer("place/minor"));
  ASSERT_EQ(places.size(), 2u);
  EXPECT_EQ(places[1]->Label().CreateUtf8String(), "Gorn");
  EXPECT_EQ(places[1]->FeatureInfo().RawValue(), NonRoute("loc"));
  // The explicit length carries the string past its embedded NUL: 7 bytes for the name, 1 for the
  // NUL and 15 for name:de=Triesen make 23. The German name is kept although it equals the main
  // one, whereas name:etymology:wikidata is left out.
  EXPECT_EQ(places[0]->StringAttributes().CreateUtf8String(), std::string("Triesen\0name:de=Triesen", 23));
  EXPECT_EQ(Vdm1Geometry(*places[0]), (std::vector<std::vector<Point>>{{Vdm1WebMercatorPoint(9.52, 47.14)}}));
  EXPECT_EQ(places[0]->FeatureInfo().RawValue(), NonRoute("vil"));

  const auto streets = Vdm1Load(*db, WholeLayer("road/minor"));
  ASSERT_EQ(streets.size(), 1u);
  EXPECT_EQ(streets[0]->Label().CreateUtf8String(), "Dorfstrasse");
  // The word joins four tags of way 100: residential is type 10, the tunnel gives state 2, layer
  // -12 is held at -8 and oneway=-1 sets both direction flags.
  EXPECT_EQ(streets[0]->FeatureInfo().RawValue(), RouteWord(10, 2, -8, KOneWay | KBackward));
  // The points stay in the order of the way's nodes 2, 3 and 4. The one-way direction is told by
  // the backward flag alone; turning the points round as well would reverse it twice.
  EXPECT_EQ(Vdm1Geometry(*streets[0]),
            (std::vector<std::vector<Point>>{{Vdm1WebMercatorPoint(9.521, 47.141), Vdm1WebMercatorPoint(9.521, 47.142),
                                              Vdm1WebMercatorPoint(9.523, 47.143)}}));
  const auto motorways = Vdm1Load(*db, WholeLayer("road/major"));
  ASSERT_EQ(motorways.size(), 1u);
  // bridge=viaduct counts as a bridge just as yes does, layer 9 is held at 7, and the one-way flag
  // comes from the motorway itself, since way 105 has no oneway tag.
  EXPECT_EQ(motorways[0]->FeatureInfo().RawValue(), RouteWord(0, 1, 7, KOneWay));

  const auto buildings = Vdm1Load(*db, WholeLayer("building"));
  ASSERT_EQ(buildings.size(), 2u);
  EXPECT_EQ(buildings[0]->Type(), MapObjectType::Polygon);
  // The unit is taken off "12 m". The height also wins over the seven levels of the same building,
  // which would have given 21.
  EXPECT_EQ(buildings[0]->StringAttributes().Attribute(String("_t")).CreateUtf8String(), "12");
  // The way names five nodes with the first repeated at the end; the stored ring leaves out that
  // closing point.
  EXPECT_EQ(Vdm1Geometry(*buildings[0])[0].size(), 4u);

  // The forest from the relation: the outer ring anticlockwise, the
  // clearing clockwise.
  const auto forests = Vdm1Load(*db, WholeLayer("land/major"));
  // Way 102 is the outer ring and way 103 the clearing. Both belong to one polygon object that
  // takes its type and name from the tags of the relation.
  ASSERT_EQ(forests.size(), 1u);
  EXPECT_EQ(forests[0]->Label().CreateUtf8String(), "Schlosswald");
  const auto rings = Vdm1Geometry(*forests[0]);
  // The outer ring has to come first. As with the building, the repeated closing node is dropped:
  // five references leave 4 points and four leave 3.
  ASSERT_EQ(rings.size(), 2u);
  EXPECT_EQ(rings[0].size(), 4u);
  EXPECT_EQ(rings[1].size(), 3u);
  // The sign of the area tells the direction of the ring, positive being anticlockwise. Way 102
  // runs north, then east, then south, which is clockwise, so this check passes because the
  // converter turned the ring round.
  EXPECT_GT(Vdm1RingArea2(rings[0]), 0);
  EXPECT_LT(Vdm1RingArea2(rings[1]), 0);

  // The café at a point inside its building: in one of the arms, not in
  // the yard between them.
  const auto pois = Vdm1Load(*db, WholeLayer("amenity/minor"));
  // The single point comes from the area of way 106; the café tag is on the building and there is
  // no café node.
  ASSERT_EQ(pois.size(), 1u);
  EXPECT_EQ(pois[0]->Label().CreateUtf8String(), "Hufeisen");
  EXPECT_EQ(pois[0]->FeatureInfo().RawValue(), NonRoute("caf"));
  const Point cafe = Vdm1Geometry(*pois[0])[0][0];
  // The building spans 9.500 to 9.503 by 47.120 to 47.123. The yard cuts into it from the north
  // between 9.501 and 9.502, down to 47.1205. The centroid lies near 9.5015, 47.1214 and thus in
  // the yard, so a converter that used the centroid would fail the second check.
  const Point south = Vdm1WebMercatorPoint(9.5000, 47.1200), north = Vdm1WebMercatorPoint(9.5030, 47.1230);
  const Point yard = Vdm1WebMercatorPoint(9.5010, 47.1205), yardEnd = Vdm1WebMercatorPoint(9.5020, 47.1230);
  EXPECT_TRUE(cafe.x > south.x && cafe.x < north.x && cafe.y > south.y && cafe.y < north.y);
  // No northern limit is needed for the yard, as it is open on that side and the check above
  // already holds the point south of the building's edge.
  EXPECT_FALSE(cafe.x > yard.x && cafe.x < yardEnd.x && cafe.y > yard.y) << "in the yard";

  // The borders: the way that the country shares at its level, the other
  // at the municipalities' (a level-9 area is not drawn).
  const auto borders = Vdm1Load(*db, WholeLayer(KOsmBorderLayer));
  // Each way is stored once, at the lowest admin_level among the relations that use it. Way 107
  // has levels 8 and 2 and becomes 2; way 108 has 8 and 9 and becomes 8. The admin_centre node of
  // relation 202 adds no object.
  ASSERT_EQ(borders.size(), 2u);
  EXPECT_EQ(borders[0]->Type(), MapObjectType::Line);
  // The admin level sits where other features have their bridge or tunnel level, so a reader can
  // choose borders by it without reading attributes.
  EXPECT_EQ(borders[0]->FeatureInfo().RawValue(), (FeatureInfo(ThreeLetterFeatureType("bou"), 2).RawValue()));
  EXPECT_EQ(borders[1]->FeatureInfo().RawValue(), (FeatureInfo(ThreeLetterFeatureType("bou"), 8).RawValue()));
  EXPECT_EQ(Vdm1Geometry(*borders[0]),
            (std::vector<std::vector<Point>>{{Vdm1WebMercatorPoint(9.48, 47.10), Vdm1WebMercatorPoint(9.48, 47.18)}}));

  // The extent holds every object.
  const Rect extent = db->Extent();
  // The first point is node 40, where the motorway ends; the second lies just inside the forest's
  // north-eastern corner at 9.55, 47.17.
  EXPECT_TRUE(extent.Contains(Vdm1WebMercatorPoint(9.51, 47.13)));
  EXPECT_TRUE(extent.Contains(Vdm1WebMercatorPoint(9.549, 47.169)));
}

// The converter's maps mark their routable layers in the low-resolution
// table; map tiles still read every other layer (areas, buildings, places),
// the map as written and the routable one alike.
TEST(OsmConverterTest, MapTilesReadEveryLayerOfTheMap) {
  const std::string path = BuildPath("fixture_tiles.osm");
  WriteText(path, KOsmXml);
  const Vdm1MapBuilder builder = Convert(path);
  // Both writers are made from the same builder, so any difference between the two maps comes from
  // the writer and not from reading the OSM file.
  const struct {
    const char* name;
    Vdm1Writer writer;
  } maps[] = {{"converted", OsmFindWriter(builder)}, {"routable", OsmRoutableWriter(builder)}};
  for (const auto& map : maps) {
    SCOPED_TRACE(map.name);
    auto db = OpenVdm1(map.writer);
    // For each layer this gives the number of shapes in the map and the number of them that a read
    // for map tiles reaches.
    const std::map<std::string, Vdm1TileLayerCount> counts = Vdm1TileLayerCounts(*db);
    for (const char* layer : {"road/minor", "road/major", "land/major"})
      EXPECT_EQ(counts.at(layer).shapes, 1u) << layer;
    // The layer is looked up with at(), which throws for a missing layer; the index operator is
    // not available on a const map and would hide the gap behind a zero.
    for (const char* layer : {"building", KOsmBorderLayer}) EXPECT_EQ(counts.at(layer).shapes, 2u) << layer;
    // Covers the layers not named above as well: a tile read that skips even one shape of a layer
    // makes the two numbers differ.
    for (const auto& [layer, count] : counts) EXPECT_EQ(count.forTiles, count.shapes) << layer;
  }
}

TEST(OsmConverterTest, UnreadableInputFailsWithItsName) {
  const std::string missing = BuildPath("missing.osm.pbf");
  // Makes sure that no file of this name is left in the build folder, as the test needs the open
  // to fail.
  std::remove(missing.c_str());
  Vdm1MapBuilder builder = OsmMapBuilder("x");
  // A try block is used in place of EXPECT_THROW because the message is checked too: it must
  // contain the path, so that a user who converts several files can tell which one failed.
  // Reaching the line after the call means that nothing was thrown.
  try {
    ReadOsmFile(missing, builder);
    ADD_FAILURE() << "a missing file was read";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find(missing), std::string::npos) << e.what();
  }
  const std::string corrupt = BuildPath("corrupt.osm.pbf");
  // The length is given because the text starts with NUL bytes, at which a plain literal would
  // end: 4 bytes and 21 characters make 25. The file exists and can be opened, so the failure must
  // come from parsing it.
  WriteText(corrupt, std::string("\0\0\0\x0dnot a pbf file at all", 25));
  EXPECT_THROW(ReadOsmFile(corrupt, builder), std::runtime_error);
  const std::string broken = BuildPath("broken.osm");
  // The XML stops in the middle of a tag, so the parser meets the end of the file with elements
  // still open.
  WriteText(broken, "<osm version=\"0.6\"><node id=\"1\" lat=\"1\" lon=\"2\"><tag k=\"place\"");
  EXPECT_THROW(ReadOsmFile(broken, builder), std::runtime_error);

  // The program reports failures by its exit status.
  const std::string program = VELDSPIRE_OSM2VDM1;
  // Without arguments the program has to explain how it is called.
  EXPECT_NE(CommandOutput("'" + program + "' 2>&1; echo status=$?").find("usage:"), std::string::npos);
  const std::string output =
      CommandOutput("'" + program + "' '" + missing + "' '" + BuildPath("x.vdm1") + "' 2>&1; echo status=$?");
  EXPECT_NE(output.find("status=1"), std::string::npos) << output;
  EXPECT_NE(output.find(missing), std::string::npos) << output;
  const std::string fixture = BuildPath("cli.osm");
  WriteText(fixture, KOsmXml);
  const std::string map = BuildPath("cli.vdm1");
  // The name given by --name must replace the one derived from the file, which would be "cli".
  const std::string converted =
      CommandOutput("'" + program + "' '" + fixture + "' '" + map + "' --name Fixture 2>&1; echo status=$?");
  // The line end belongs to the search text: without it "building 20" would match too.
  EXPECT_NE(converted.find("building 2\n"), std::string::npos) << converted;
  EXPECT_NE(converted.find("status=0"), std::string::npos) << converted;
  const std::string bytes = ReadFileBytes(map);
  // The map is read back from bytes in memory through a stream that hands them out in chunks, so
  // opening it must not depend on getting everything in one read. The vector is a copy owned by
  // the stream, and the stream is owned by the database.
  auto db = std::make_unique<CType1MapDataBase>(
      std::make_unique<ChunkedInputStream>(std::vector<uint8_t>(bytes.begin(), bytes.end()), 4096));
  EXPECT_EQ(db->MetaData()->dataSetName, "Fixture");
}

TEST(OsmConverterTest, LiechtensteinLayersAgreeWithOsmiumCounts) {
  VELDSPIRE_REQUIRE_SHARED_DATA(path, "osm/liechtenstein-latest.osm.pbf");
  VELDSPIRE_REQUIRE_TOOL("osmium");
  TOsmProgramMap& country = LiechtensteinByProgram(path);
  // A failed conversion leaves a null map, so the test has to stop here before the pointer is
  // used.
  ASSERT_TRUE(country.db);
  CType1MapDataBase* db = country.db.get();
  std::map<std::string, size_t>& counts = country.counts;
  size_t total = 0;
  for (const auto& [layer, filters] : OsmLayerFilters()) {
    SCOPED_TRACE(layer);
    // osmium-tool's objects with the same tags, one OPL line each.
    std::string command = "osmium tags-filter --omit-referenced --output-format=opl '" + path + "'";
    for (const std::string& filter : filters) command += " '" + filter + "'";
    std::istringstream lines(CommandOutput(command + " 2>/dev/null"));
    size_t expected = 0;
    for (std::string line; std::getline(lines, line);)
      if (!line.empty() && (line[0] == 'n' || line[0] == 'w' || line[0] == 'r')) expected++;
    // Checked before the index operator is used, which would otherwise add a zero for a layer that
    // the program did not print.
    ASSERT_EQ(counts.count(layer), 1u);
    const size_t count = counts[layer];
    // The counts are turned into double before the subtraction, because the difference of two
    // unsigned numbers would wrap round when the map holds fewer. The tolerance is 2 percent:
    // 10000 expected objects allow 200 either way, and fewer than 50 allow no difference at all.
    EXPECT_LE(std::abs(double(count) - double(expected)), 0.02 * double(expected))
        << count << " objects, osmium-tool " << expected;
    // The file holds every object counted.
    EXPECT_EQ(Vdm1Load(*db, WholeLayer(layer)).size(), count);
    total += count;
  }
  // Lower bounds that do not come from osmium-tool, so two counts that agree on far too little do
  // not pass unnoticed.
  EXPECT_GT(counts["building"], 8000u);
  EXPECT_GT(counts["road/minor"], 2000u);
  EXPECT_GT(total, 14000u);

  // The map opens with its layers, and its extent holds Vaduz.
  EXPECT_EQ(db->MetaData()->dataSetName, "liechtenstein-latest");
  EXPECT_EQ(db->MetaData()->layerNames, OsmWrittenLayers());
  EXPECT_TRUE(db->Projection()->IsWebMercator());
  const RectFP degrees = db->ExtentInDegrees();
  // X is the longitude and Y the latitude. The same place is checked again below in the map's own
  // projected units.
  EXPECT_TRUE(degrees.minX < 9.52 && degrees.maxX > 9.52 && degrees.minY < 47.14 && degrees.maxY > 47.14)
      << degrees.minX << " " << degrees.minY << " " << degrees.maxX << " " << degrees.maxY;
  EXPECT_TRUE(db->Extent().Contains(Vdm1WebMercatorPoint(9.52, 47.14)));
}

// Every place node and every point of interest of the table reaches the
// map with its feature type: for each point rule, osmium-tool counts the
// nodes (and, for the rules that take them, the areas) with its tag that no
// earlier point rule takes, and the map holds as many objects of the rule's
// layer and type.
TEST(OsmConverterTest, LiechtensteinPlacesAndPointsOfInterestAgreeWithOsmiumCounts) {
  VELDSPIRE_REQUIRE_SHARED_DATA(path, "osm/liechtenstein-latest.osm.pbf");
  VELDSPIRE_REQUIRE_TOOL("osmium");
  TOsmProgramMap& country = LiechtensteinByProgram(path);
  ASSERT_TRUE(country.db);
  CType1MapDataBase* db = country.db.get();
  std::map<std::string, size_t>& layerCounts = country.counts;
  // The objects that any point rule takes, once, into a small file; then
  // the objects of each rule's tag in it, the rules' selections at once,
  // each into a file of its own (the ids, one a line).
  const std::vector<TOsmRule>& rules = OsmRules();
  // Each filter gets a space before it and single quotes around it, so the result can be appended
  // straight to a command.
  const auto quoted = [](const std::vector<std::string>& filters) {
    std::string text;
    for (const std::string& filter : filters) text += " '" + filter + "'";
    return text;
  };
  std::string all;
  for (const TOsmRule& rule : rules)
    if (rule.shape == TOsmShape::Point) all += quoted(OsmRuleFilters(rule));
  const std::string points = BuildPath("liechtenstein_points.opl");
  // The first selection runs over the whole extract once; the many selections per rule then read
  // its small result. Referenced objects are left out here too, or they would be counted as points
  // of interest.
  std::string script =
      "osmium tags-filter --omit-referenced --overwrite -f opl -o '" + points + "' '" + path + "'" + all;
  // The selections start only if the first command succeeded. Each runs in the background and
  // writes to a file ending in the index of its rule. The wait is needed, since the shell would
  // otherwise return while some files were still being written. The first OPL column is the letter
  // of the kind with the id, so a node and a way of the same number stay apart.
  script += " && {";
  for (size_t i = 0; i < rules.size(); i++)
    if (rules[i].shape == TOsmShape::Point)
      script += " osmium tags-filter --omit-referenced -F opl -f opl -o - '" + points + "'" +
                quoted(OsmRuleFilters(rules[i])) + " | cut -d ' ' -f 1 >'" + points + "." + std::to_string(i) + "' &";
  script += " wait; }";
  CommandOutput(script + " 2>&1");
  // Each object is the first point rule's whose selection holds it.
  std::set<std::string> taken;
  std::map<std::pair<std::string, uint32_t>, size_t> expected;
  for (size_t i = 0; i < rules.size(); i++) {
    // Rules of other shapes have no id file. The index still runs over the whole table, because it
    // has to match the file endings used in the script.
    if (rules[i].shape != TOsmShape::Point) continue;
    std::istringstream ids(ReadFileBytes(points + "." + std::to_string(i)));
    size_t objects = 0;
    for (std::string id; std::getline(ids, id);)
      if (!id.empty() && taken.insert(id).second) objects++;
    // Adds instead of assigning, since several rules may lead to the same layer and type.
    if (objects) expected[{rules[i].layer, uint32_t(OsmRuleType(rules[i]))}] += objects;
  }

  std::map<std::pair<std::string, uint32_t>, size_t> written;
  for (const char* layer : {"place/major", "place/minor", "amenity/minor"})
    for (const auto& object : Vdm1Load(*db, WholeLayer(layer))) {
      EXPECT_EQ(object->Type(), MapObjectType::Point);
      written[{layer, uint32_t(object->FeatureInfo().Type())}]++;
    }
  // This loop finds kinds that the map holds and osmium-tool does not. The next finds the opposite
  // and compares the numbers, exactly and without the tolerance used for whole layers; a kind
  // missing from the map reads as 0 there and shows up as a difference.
  for (const auto& [kind, count] : written) EXPECT_EQ(expected.count(kind), 1u) << kind.first << " " << kind.second;
  for (const auto& [kind, count] : expected)
    EXPECT_EQ(written[kind], count) << kind.first << " "
                                    << FeatureTypeName(FeatureType(kind.second)).CreateUtf8String();
  // Guards against id files that came out nearly empty.
  EXPECT_GE(taken.size(), 900u);
  // The extract's own figures: 43 place nodes, 20 of them localities; the
  // capital with its population; peaks with their elevation.
  size_t places = 0;
  for (const char* layer : {"place/major", "place/minor"}) places += layerCounts[layer];
  EXPECT_EQ(places, 43u);
  EXPECT_EQ((written[{"place/minor", uint32_t(ThreeLetterFeatureType("loc"))}]), 20u);
  // Stays false when no place of that name is found. The expected "2" is what the tag capital=yes
  // is turned into, as in the table test.
  bool capital = false;
  for (const auto& place : Vdm1Load(*db, WholeLayer("place/minor")))
    if (place->Label().CreateUtf8String() == "Vaduz")
      capital = place->StringAttributes().Attribute(String("capital")).CreateUtf8String() == "2" &&
                place->StringAttributes().Attribute(String("population")).CreateUtf8String() == "5229";
  EXPECT_TRUE(capital);
  size_t peaks = 0, peaksWithElevation = 0;
  for (const auto& poi : Vdm1Load(*db, WholeLayer("amenity/minor")))
    if (poi->FeatureInfo().Type() == ThreeLetterFeatureType("pea")) {
      peaks++;
      // The comparison adds 1 for a peak with an elevation and 0 for one without.
      peaksWithElevation += poi->StringAttributes().Attribute(String("ele")).Length() > 0;
    }
  EXPECT_GE(peaks, 30u);
  // At most two peaks may lack an elevation: of 30 peaks, 28 need one.
  EXPECT_GE(peaksWithElevation, peaks - 2);
}

// The map of the drawing tests: Heidelberg's old town, converted by the
// program and opened from its file.
TEST(OsmConverterTest, ConvertsHeidelbergsOldTown) {
  VELDSPIRE_REQUIRE_SHARED_DATA(path, "osm/bus.osm.pbf");
  std::map<std::string, size_t> counts;
  // Converted afresh here, as no other test reads this map; the counts are those the program
  // printed for it.
  const auto db = ConvertWithProgram(path, BuildPath("bus.vdm1"), counts);
  ASSERT_TRUE(db);
  EXPECT_EQ(db->MetaData()->dataSetName, "bus");
  EXPECT_TRUE(db->Projection()->IsWebMercator());
  for (const char* layer : {"road/major", "road/mid", "road/minor", "path", "railway", "building", "land/minor"}) {
    SCOPED_TRACE(layer);
    const auto objects = Vdm1Load(*db, WholeLayer(layer));
    EXPECT_FALSE(objects.empty());
    // The number printed by the program must equal the number of objects that can be loaded from
    // its file.
    EXPECT_EQ(objects.size(), counts[layer]);
  }
  // Streets are named routes; buildings are polygons of type "bui".
  size_t named = 0;
  for (const auto& street : Vdm1Load(*db, WholeLayer("road/minor"))) {
    EXPECT_TRUE(street->FeatureInfo().IsRoute());
    if (street->Label().Length() > 0) named++;
  }
  // Many minor roads have no name, so a minimum is asked for and not a name on every one.
  EXPECT_GT(named, 50u);
  for (const auto& building : Vdm1Load(*db, WholeLayer("building"))) {
    EXPECT_EQ(building->Type(), MapObjectType::Polygon);
    EXPECT_EQ(building->FeatureInfo().Type(), ThreeLetterFeatureType("bui"));
  }
  const RectFP degrees = db->ExtentInDegrees();
  // A point in the old town, longitude 8.71 and latitude 49.41, has to lie strictly inside the
  // extent. Swapped axes or a wrong projection would put it outside.
  EXPECT_TRUE(degrees.minX < 8.71 && degrees.maxX > 8.71 && degrees.minY < 49.41 && degrees.maxY > 49.41)
      << degrees.minX << " " << degrees.minY << " " << degrees.maxX << " " << degrees.maxY;
}
