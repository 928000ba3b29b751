// The OSM converter: its tag table, a small hand-made OSM XML file read
// back through the VDM1 reader, and real extracts (Liechtenstein, whose
// per-layer counts are checked against osmium-tool's counts of the same
// tags, and Heidelberg's old town).
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <algorithm>
#include <cstdio>
#include <map>
#include <sstream>
#include <stdexcept>

#include "base/veldspire_file_stream.h"
#include "geometry/veldspire_projection.h"
#include "mapdata/veldspire_feature_info.h"
#include "mapdata/veldspire_map_metadata.h"
#include "mapdata/veldspire_map_object.h"
#include "mapdata/veldspire_type1_map_database.h"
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
constexpr uint32_t KBackward = FeatureInfo::KOneWayBackward;
constexpr uint32_t KRoundabout = FeatureInfo::KRoundabout;

// A route word: type, bridge (1), tunnel (2) or neither (3), level, flags.
uint32_t RouteWord(uint32_t type, uint32_t state = 3, int level = 0, uint32_t flags = 0) {
  return state | (uint32_t(level & 15) << 2) | (type << 6) | flags;
}

uint32_t NonRoute(const char (&code)[4], int level = 0) {
  return (uint32_t(level & 15) << 2) | (uint32_t(ThreeLetterFeatureType(code)) << 6);
}

std::unique_ptr<CType1MapDataBase> Open(const Vdm1MapBuilder& builder) { return OpenVdm1(builder.Write()); }

// The layers a converted map holds: the table's, then those added for
// finding.
std::vector<std::string> OsmWrittenLayers() {
  std::vector<std::string> layers = OsmLayers();
  layers.insert(layers.end(), OsmFindLayers().begin(), OsmFindLayers().end());
  return layers;
}

Vdm1Request WholeLayer(const std::string& layer) { return Vdm1ClipRequest(Rect(), layer); }

// A path for a file the test writes into the build folder.
std::string BuildPath(const std::string& name) {
  const std::string dir = BuildDir() + "/tests/tools/output";
  ::mkdir(dir.c_str(), 0755);
  return dir + "/" + name;
}

void WriteText(const std::string& path, const std::string& text) {
  WriteFileBytes(path, reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

// The map that the program osm2vdm1 wrote from the OSM file, opened from
// its file, and the object counts per layer that it printed; null when the
// program failed (a test failure).
std::unique_ptr<CType1MapDataBase> ConvertWithProgram(const std::string& input, const std::string& output,
                                                      std::map<std::string, size_t>& counts) {
  std::remove(output.c_str());
  const std::string printed =
      CommandOutput("'" + std::string(VELDSPIRE_OSM2VDM1) + "' '" + input + "' '" + output + "' 2>&1; echo status=$?");
  std::istringstream lines(printed);
  for (std::string line; std::getline(lines, line);) {
    const size_t space = line.rfind(' ');
    const std::string number = space == std::string::npos ? std::string() : line.substr(space + 1);
    if (!number.empty() && std::all_of(number.begin(), number.end(), [](char c) { return c >= '0' && c <= '9'; }))
      counts[line.substr(0, space)] = std::stoul(number);
  }
  if (printed.find("status=0") == std::string::npos) {
    ADD_FAILURE() << printed;
    return nullptr;
  }
  return std::make_unique<CType1MapDataBase>(std::make_unique<SimpleFileInputStream>(output, 65536));
}

// A converted OSM file.
Vdm1MapBuilder Convert(const std::string& path) {
  Vdm1MapBuilder builder = OsmMapBuilder(OsmMapName(path));
  ReadOsmFile(path, builder);
  return builder;
}

// A village, a one-way street against its geometry, a building with a
// height, a forest with a clearing (a multipolygon relation), a pedestrian
// square drawn as an area, a bench and a bridge in a tunnel-free layer.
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
  <relation id="200">
    <member type="way" ref="102" role="outer"/><member type="way" ref="103" role="inner"/>
    <tag k="type" v="multipolygon"/><tag k="landuse" v="forest"/><tag k="name" v="Schlosswald"/>
  </relation>
</osm>
)";

}  // namespace

TEST(OsmTableTest, TagsGiveTheLayerFeatureInformationAndAttributes) {
  struct Case {
    const char* name;
    TOsmShape shape;
    TOsmTags tags;
    const char* layer;  // null: no object
    uint32_t featureInfo;
    std::string attributes;
  };
  using S = TOsmShape;
  const std::string n(1, '\0');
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
      {"station", S::Point, {{"railway", "station"}, {"name", "Schaan"}}, "amenity/minor", NonRoute("stn"), "Schaan"},
      {"bench", S::Point, {{"amenity", "bench"}}, nullptr, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::optional<TOsmFeature> feature = OsmFeature(c.shape, c.tags);
    ASSERT_EQ(feature.has_value(), c.layer != nullptr);
    if (!feature) continue;
    EXPECT_STREQ(feature->rule->layer, c.layer);
    EXPECT_EQ(feature->featureInfo, c.featureInfo) << std::hex << feature->featureInfo;
    EXPECT_EQ(feature->attributes, c.attributes);
  }
}

TEST(OsmTableTest, EveryRuleNamesAKnownTypeAndAWrittenLayer) {
  const std::vector<std::string>& layers = OsmLayers();
  EXPECT_EQ(layers.size(), 13u);
  for (const TOsmRule& rule : OsmRules()) {
    SCOPED_TRACE(std::string(rule.key) + "=" + rule.value);
    const FeatureType type = OsmRuleType(rule);
    EXPECT_NE(type, KInvalidFeatureType) << rule.type;
    // Routes are lines; points and areas are never routes.
    if (rule.shape != TOsmShape::Line) {
      EXPECT_GE(type, 32) << rule.type;
    }
    EXPECT_NE(std::find(layers.begin(), layers.end(), rule.layer), layers.end());
  }
  for (const auto& [layer, filters] : OsmLayerFilters()) EXPECT_FALSE(filters.empty()) << layer;
}

TEST(OsmConverterTest, ConvertsAnOsmXmlFile) {
  const std::string path = BuildPath("fixture.osm");
  WriteText(path, KOsmXml);
  const Vdm1MapBuilder builder = Convert(path);
  EXPECT_EQ(builder.LayerNames(), OsmWrittenLayers());
  std::map<std::string, size_t> counts;
  for (const std::string& layer : builder.LayerNames())
    if (builder.Count(layer)) counts[layer] = builder.Count(layer);
  EXPECT_EQ(counts, (std::map<std::string, size_t>{
                        {"place/minor", 1}, {"road/minor", 1}, {"road/major", 1}, {"building", 1}, {"land/major", 1}}));

  auto db = Open(builder);
  EXPECT_EQ(db->MetaData()->dataSetName, "fixture");

  const auto places = Vdm1Load(*db, WholeLayer("place/minor"));
  ASSERT_EQ(places.size(), 1u);
  EXPECT_EQ(places[0]->StringAttributes().CreateUtf8String(), std::string("Triesen\0name:de=Triesen", 23));
  EXPECT_EQ(Vdm1Geometry(*places[0]), (std::vector<std::vector<Point>>{{Vdm1WebMercatorPoint(9.52, 47.14)}}));
  EXPECT_EQ(places[0]->FeatureInfo().RawValue(), NonRoute("vil"));

  const auto streets = Vdm1Load(*db, WholeLayer("road/minor"));
  ASSERT_EQ(streets.size(), 1u);
  EXPECT_EQ(streets[0]->Label().CreateUtf8String(), "Dorfstrasse");
  EXPECT_EQ(streets[0]->FeatureInfo().RawValue(), RouteWord(10, 2, -8, KOneWay | KBackward));
  EXPECT_EQ(Vdm1Geometry(*streets[0]),
            (std::vector<std::vector<Point>>{{Vdm1WebMercatorPoint(9.521, 47.141), Vdm1WebMercatorPoint(9.521, 47.142),
                                              Vdm1WebMercatorPoint(9.523, 47.143)}}));
  const auto motorways = Vdm1Load(*db, WholeLayer("road/major"));
  ASSERT_EQ(motorways.size(), 1u);
  EXPECT_EQ(motorways[0]->FeatureInfo().RawValue(), RouteWord(0, 1, 7, KOneWay));

  const auto buildings = Vdm1Load(*db, WholeLayer("building"));
  ASSERT_EQ(buildings.size(), 1u);
  EXPECT_EQ(buildings[0]->Type(), MapObjectType::Polygon);
  EXPECT_EQ(buildings[0]->StringAttributes().Attribute(String("_t")).CreateUtf8String(), "12");
  EXPECT_EQ(Vdm1Geometry(*buildings[0])[0].size(), 4u);

  // The forest from the relation: the outer ring anticlockwise, the
  // clearing clockwise.
  const auto forests = Vdm1Load(*db, WholeLayer("land/major"));
  ASSERT_EQ(forests.size(), 1u);
  EXPECT_EQ(forests[0]->Label().CreateUtf8String(), "Schlosswald");
  const auto rings = Vdm1Geometry(*forests[0]);
  ASSERT_EQ(rings.size(), 2u);
  EXPECT_EQ(rings[0].size(), 4u);
  EXPECT_EQ(rings[1].size(), 3u);
  EXPECT_GT(Vdm1RingArea2(rings[0]), 0);
  EXPECT_LT(Vdm1RingArea2(rings[1]), 0);

  // The extent holds every object.
  const Rect extent = db->Extent();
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
  const struct {
    const char* name;
    Vdm1Writer writer;
  } maps[] = {{"converted", OsmFindWriter(builder)}, {"routable", OsmRoutableWriter(builder)}};
  for (const auto& map : maps) {
    SCOPED_TRACE(map.name);
    auto db = OpenVdm1(map.writer);
    const std::map<std::string, Vdm1TileLayerCount> counts = Vdm1TileLayerCounts(*db);
    for (const char* layer : {"road/minor", "road/major", "building", "land/major"})
      EXPECT_EQ(counts.at(layer).shapes, 1u) << layer;
    for (const auto& [layer, count] : counts) EXPECT_EQ(count.forTiles, count.shapes) << layer;
  }
}

TEST(OsmConverterTest, UnreadableInputFailsWithItsName) {
  const std::string missing = BuildPath("missing.osm.pbf");
  std::remove(missing.c_str());
  Vdm1MapBuilder builder = OsmMapBuilder("x");
  try {
    ReadOsmFile(missing, builder);
    ADD_FAILURE() << "a missing file was read";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find(missing), std::string::npos) << e.what();
  }
  const std::string corrupt = BuildPath("corrupt.osm.pbf");
  WriteText(corrupt, std::string("\0\0\0\x0dnot a pbf file at all", 25));
  EXPECT_THROW(ReadOsmFile(corrupt, builder), std::runtime_error);
  const std::string broken = BuildPath("broken.osm");
  WriteText(broken, "<osm version=\"0.6\"><node id=\"1\" lat=\"1\" lon=\"2\"><tag k=\"place\"");
  EXPECT_THROW(ReadOsmFile(broken, builder), std::runtime_error);

  // The program reports failures by its exit status.
  const std::string program = VELDSPIRE_OSM2VDM1;
  EXPECT_NE(CommandOutput("'" + program + "' 2>&1; echo status=$?").find("usage:"), std::string::npos);
  const std::string output =
      CommandOutput("'" + program + "' '" + missing + "' '" + BuildPath("x.vdm1") + "' 2>&1; echo status=$?");
  EXPECT_NE(output.find("status=1"), std::string::npos) << output;
  EXPECT_NE(output.find(missing), std::string::npos) << output;
  const std::string fixture = BuildPath("cli.osm");
  WriteText(fixture, KOsmXml);
  const std::string map = BuildPath("cli.vdm1");
  const std::string converted =
      CommandOutput("'" + program + "' '" + fixture + "' '" + map + "' --name Fixture 2>&1; echo status=$?");
  EXPECT_NE(converted.find("building 1\n"), std::string::npos) << converted;
  EXPECT_NE(converted.find("status=0"), std::string::npos) << converted;
  const std::string bytes = ReadFileBytes(map);
  auto db = std::make_unique<CType1MapDataBase>(
      std::make_unique<ChunkedInputStream>(std::vector<uint8_t>(bytes.begin(), bytes.end()), 4096));
  EXPECT_EQ(db->MetaData()->dataSetName, "Fixture");
}

TEST(OsmConverterTest, LiechtensteinLayersAgreeWithOsmiumCounts) {
  VELDSPIRE_REQUIRE_SHARED_DATA(path, "osm/liechtenstein-latest.osm.pbf");
  VELDSPIRE_REQUIRE_TOOL("osmium");
  std::map<std::string, size_t> counts;
  const auto db = ConvertWithProgram(path, BuildPath("liechtenstein.vdm1"), counts);
  ASSERT_TRUE(db);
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
    ASSERT_EQ(counts.count(layer), 1u);
    const size_t count = counts[layer];
    EXPECT_LE(std::abs(double(count) - double(expected)), 0.02 * double(expected))
        << count << " objects, osmium-tool " << expected;
    // The file holds every object counted.
    EXPECT_EQ(Vdm1Load(*db, WholeLayer(layer)).size(), count);
    total += count;
  }
  EXPECT_GT(counts["building"], 8000u);
  EXPECT_GT(counts["road/minor"], 2000u);
  EXPECT_GT(total, 14000u);

  // The map opens with its layers, and its extent holds Vaduz.
  EXPECT_EQ(db->MetaData()->dataSetName, "liechtenstein-latest");
  EXPECT_EQ(db->MetaData()->layerNames, OsmWrittenLayers());
  EXPECT_TRUE(db->Projection()->IsWebMercator());
  const RectFP degrees = db->ExtentInDegrees();
  EXPECT_TRUE(degrees.minX < 9.52 && degrees.maxX > 9.52 && degrees.minY < 47.14 && degrees.maxY > 47.14)
      << degrees.minX << " " << degrees.minY << " " << degrees.maxX << " " << degrees.maxY;
  EXPECT_TRUE(db->Extent().Contains(Vdm1WebMercatorPoint(9.52, 47.14)));
}

// The map of the drawing tests: Heidelberg's old town, converted by the
// program and opened from its file.
TEST(OsmConverterTest, ConvertsHeidelbergsOldTown) {
  VELDSPIRE_REQUIRE_SHARED_DATA(path, "osm/bus.osm.pbf");
  std::map<std::string, size_t> counts;
  const auto db = ConvertWithProgram(path, BuildPath("bus.vdm1"), counts);
  ASSERT_TRUE(db);
  EXPECT_EQ(db->MetaData()->dataSetName, "bus");
  EXPECT_TRUE(db->Projection()->IsWebMercator());
  for (const char* layer : {"road/major", "road/mid", "road/minor", "path", "railway", "building", "land/minor"}) {
    SCOPED_TRACE(layer);
    const auto objects = Vdm1Load(*db, WholeLayer(layer));
    EXPECT_FALSE(objects.empty());
    EXPECT_EQ(objects.size(), counts[layer]);
  }
  // Streets are named routes; buildings are polygons of type "bui".
  size_t named = 0;
  for (const auto& street : Vdm1Load(*db, WholeLayer("road/minor"))) {
    EXPECT_TRUE(street->FeatureInfo().IsRoute());
    if (street->Label().Length() > 0) named++;
  }
  EXPECT_GT(named, 50u);
  for (const auto& building : Vdm1Load(*db, WholeLayer("building"))) {
    EXPECT_EQ(building->Type(), MapObjectType::Polygon);
    EXPECT_EQ(building->FeatureInfo().Type(), ThreeLetterFeatureType("bui"));
  }
  const RectFP degrees = db->ExtentInDegrees();
  EXPECT_TRUE(degrees.minX < 8.71 && degrees.maxX > 8.71 && degrees.minY < 49.41 && degrees.maxY > 49.41)
      << degrees.minX << " " << degrees.minY << " " << degrees.maxX << " " << degrees.maxY;
}
