// Address search and reverse geocoding on a real country: Liechtenstein,
// converted by the OSM converter with its find layers and indexes when the
// tests start. The reference addresses come from the OSM data alone
// (veldspire_osm_address_queries.h); the searches run as the application
// runs them, through a map over the converted file and over a copy of it
// without indexes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "base/veldspire_string.h"
#include "draw/veldspire_map.h"
#include "framework/veldspire_framework_engine.h"
#include "framework/veldspire_framework_map_dataset.h"
#include "geometry/veldspire_clip.h"
#include "mapdata/veldspire_address.h"
#include "mapdata/veldspire_feature_info.h"
#include "mapdata/veldspire_feature_type.h"
#include "mapdata/veldspire_map_object.h"
#include "mapdata/veldspire_type1_map_database.h"
#include "osm2vdm1/veldspire_osm_address_queries.h"
#include "osm2vdm1/veldspire_osm_converter.h"
#include "osm2vdm1/veldspire_osm_find_index.h"
#include "support/veldspire_stream_fixtures.h"
#include "support/veldspire_test_data.h"
#include "support/veldspire_vdm1_read.h"

using namespace VeldspireCore;
using namespace VeldspireTest;

// The converted country, its reference addresses and maps over it: the
// indexed file and a copy without indexes. Made once for the suite.
class OsmFindFixture {
 public:
  explicit OsmFindFixture(const std::string& path) : file(OsmFindMap(path)), addresses(OsmAddresses(path)) {
    db = std::make_unique<CType1MapDataBase>(file.Stream());
    auto engine = std::make_shared<FrameworkEngine>(String());
    indexed = std::make_unique<CMap>(std::make_shared<FrameworkMapDataSet>(engine, OpenVdm1(file)), 256, 256);
    unindexed = std::make_unique<CMap>(
        std::make_shared<FrameworkMapDataSet>(engine, OpenVdm1(file)->ThreadSafeCopy(false)), 256, 256);
    for (const char* layer : {"road/minor", "road/mid", "road/major", "path"})
      for (const auto& road : Layer(layer)) roadNames.insert(road->Label().CreateUtf8String());
    for (const char* layer : {"place/minor", "place/major"})
      for (const auto& place : Layer(layer)) placeNames.insert(place->Label().CreateUtf8String());
  }

  std::vector<std::unique_ptr<MapObject>> Layer(const char* layer) const {
    return Vdm1Load(*db, Vdm1ClipRequest(Rect(), layer));
  }

  Vdm1File file;
  std::vector<TOsmAddress> addresses;
  std::unique_ptr<CType1MapDataBase> db;
  std::unique_ptr<CMap> indexed;
  std::unique_ptr<CMap> unindexed;
  std::set<std::string> roadNames;
  std::set<std::string> placeNames;
};

namespace {

const OsmFindFixture* LiechtensteinFind(const std::string& path) {
  static const OsmFindFixture* fixture = new OsmFindFixture(path);
  return fixture;
}

// Ground metres between two points of Web Mercator map units near the
// latitude.
double OsmFindMetres(const PointFP& a, const PointFP& b, double latitude) {
  return std::hypot(a.x - b.x, a.y - b.y) / 32 * std::cos(latitude * M_PI / 180);
}

std::string OsmFindAttribute(const MapObject& object, const char16_t* key) {
  return String(object.StringAttributes().Attribute(Text(key))).CreateUtf8String();
}

// The last item of the building part ("Haus Gutenberg, 12" gives "12").
std::string OsmFindLastItem(const String& building) {
  const std::string text = building.CreateUtf8String();
  const size_t comma = text.rfind(", ");
  return comma == std::string::npos ? text : text.substr(comma + 2);
}

struct TOsmFindRate {
  size_t hits = 0;
  std::map<std::string, std::vector<std::string>> misses;
  double Rate(size_t total) const { return total ? double(hits) / double(total) : 0; }
};

// Address search over every reference address: a hit when the first result
// carries the number and lies within 50 m of the object; misses by cause.
TOsmFindRate OsmFindSearch(const OsmFindFixture& country, const CMap& map, const char* name) {
  TOsmFindRate rate;
  for (const TOsmAddress& reference : country.addresses) {
    Address address;
    address.Building = String(reference.number);
    address.Street = String(reference.street);
    address.Locality = String(reference.locality);
    const auto found = map.FindAddress(address, 100, true);
    bool hit = false;
    if (!found.empty()) {
      const MapObject& first = *found.front();
      const std::string number = OsmFindAttribute(first, u"addr:housenumber");
      const PointFP at(reference.centre.x, reference.centre.y);
      hit =
          OsmFindMetres(first.Center(), at, reference.latitude) <= 50 && (number.empty() || number == reference.number);
    }
    if (hit) {
      rate.hits++;
      continue;
    }
    const char* cause = "other";
    if (!country.roadNames.count(reference.street))
      cause = "street name on no road";
    else if (!reference.locality.empty() && !country.placeNames.count(reference.locality) &&
             reference.locality != reference.municipality)
      cause = "place not found";
    else if (found.empty())
      cause = "number not found";
    // The query, then what came first: its number, street and distance.
    std::string miss =
        reference.object + " \"" + reference.number + "\" " + reference.street + ", " + reference.locality + ": ";
    if (found.empty()) {
      miss += "nothing";
    } else {
      const MapObject& first = *found.front();
      char metres[32];
      std::snprintf(metres, sizeof metres, " %.0f m",
                    OsmFindMetres(first.Center(), PointFP(reference.centre.x, reference.centre.y), reference.latitude));
      miss += "\"" + OsmFindAttribute(first, u"addr:housenumber") + "\" " + OsmFindAttribute(first, u"addr:street") +
              first.Label().CreateUtf8String() + metres;
    }
    rate.misses[cause].push_back(miss);
  }
  std::printf("%s map: address search hit first for %zu of %zu (%.1f %%)\n", name, rate.hits, country.addresses.size(),
              100 * rate.Rate(country.addresses.size()));
  for (const auto& [cause, list] : rate.misses) {
    std::printf("  misses, %s: %zu\n", cause.c_str(), list.size());
    for (const std::string& miss : list) std::printf("    %s\n", miss.c_str());
  }
  return rate;
}

// A village with its post code and its municipality, a street with a
// numbered building, a shop, an address node and a numbered meadow beside
// it, a motorway, and a second village 4 km away.
const char* const KOsmFindXml = R"(<?xml version="1.0" encoding="UTF-8"?>
<osm version="0.6" generator="hand">
  <node id="1" lat="47.1000" lon="9.5200">
    <tag k="place" v="village"/><tag k="name" v="Triesen"/><tag k="postal_code" v="9495"/>
    <tag k="alt_name" v="Trisa"/>
  </node>
  <node id="2" lat="47.0640" lon="9.5000"><tag k="place" v="village"/><tag k="name" v="Balzers"/></node>
  <node id="10" lat="47.1010" lon="9.5180"/>
  <node id="11" lat="47.1010" lon="9.5230"/>
  <node id="12" lat="47.0990" lon="9.5180"/>
  <node id="13" lat="47.0990" lon="9.5230"/>
  <node id="20" lat="47.1014" lon="9.5200"/>
  <node id="21" lat="47.1014" lon="9.5202"/>
  <node id="22" lat="47.1016" lon="9.5202"/>
  <node id="23" lat="47.1016" lon="9.5200"/>
  <node id="24" lat="47.1014" lon="9.5210"/>
  <node id="25" lat="47.1014" lon="9.5214"/>
  <node id="26" lat="47.1018" lon="9.5214"/>
  <node id="30" lat="47.0900" lon="9.5000"/>
  <node id="31" lat="47.0900" lon="9.5400"/>
  <node id="32" lat="47.1100" lon="9.5400"/>
  <node id="33" lat="47.1100" lon="9.5000"/>
  <node id="40" lat="47.1012" lon="9.5205">
    <tag k="shop" v="bakery"/><tag k="name" v="Beck"/>
    <tag k="addr:housenumber" v="7"/><tag k="addr:street" v="Dorfstrasse"/>
  </node>
  <node id="41" lat="47.1012" lon="9.5220">
    <tag k="addr:housenumber" v="9"/><tag k="addr:street" v="Dorfstrasse"/>
  </node>
  <way id="100">
    <nd ref="10"/><nd ref="11"/>
    <tag k="highway" v="residential"/><tag k="name" v="Dorfstrasse"/><tag k="int_name" v="Village Street"/>
  </way>
  <way id="101">
    <nd ref="12"/><nd ref="13"/>
    <tag k="highway" v="motorway"/><tag k="name" v="Autobahn"/>
  </way>
  <way id="102">
    <nd ref="20"/><nd ref="21"/><nd ref="22"/><nd ref="23"/><nd ref="20"/>
    <tag k="building" v="house"/><tag k="addr:housenumber" v="5"/><tag k="addr:street" v="Dorfstrasse"/>
  </way>
  <way id="103">
    <nd ref="24"/><nd ref="25"/><nd ref="26"/><nd ref="24"/>
    <tag k="landuse" v="meadow"/><tag k="addr:housenumber" v="11"/><tag k="addr:street" v="Dorfstrasse"/>
  </way>
  <way id="104">
    <nd ref="30"/><nd ref="31"/><nd ref="32"/><nd ref="33"/><nd ref="30"/>
    <tag k="boundary" v="administrative"/><tag k="admin_level" v="8"/><tag k="name" v="Triesen"/>
  </way>
</osm>
)";

std::vector<std::unique_ptr<MapObject>> OsmFindLayer(CType1MapDataBase& db, const char* layer) {
  return Vdm1Load(db, Vdm1ClipRequest(Rect(), layer));
}

}  // namespace

// What the converter adds for finding, on a small hand-made file: the
// objects and attributes, the routable layers, and searches that read the
// text and street indexes.
TEST(OsmFindTest, HandMadeFileGivesTheFindObjectsAndIndexes) {
  const std::string osm = BuildDir() + "/tests/tools/find_fixture.osm";
  WriteFileBytes(osm, reinterpret_cast<const uint8_t*>(KOsmFindXml), std::strlen(KOsmFindXml));
  const Vdm1File file = OsmFindMap(osm);
  const std::unique_ptr<CType1MapDataBase> db = OpenVdm1(file);
  ASSERT_NE(db->TextIndex(), nullptr);
  ASSERT_NE(db->StreetIndex(), nullptr);

  const auto boundaries = OsmFindLayer(*db, "boundary/minor");
  ASSERT_EQ(boundaries.size(), 1u);
  EXPECT_EQ(boundaries[0]->Type(), MapObjectType::Polygon);
  EXPECT_EQ(boundaries[0]->FeatureInfo().Type(), ThreeLetterFeatureType("bou"));
  EXPECT_EQ(boundaries[0]->FeatureInfo().SubType(), 8u);
  EXPECT_EQ(boundaries[0]->Label().CreateUtf8String(), "Triesen");
  const auto codes = OsmFindLayer(*db, "postcode");
  ASSERT_EQ(codes.size(), 1u);
  EXPECT_EQ(codes[0]->Label().CreateUtf8String(), "9495");
  EXPECT_EQ(OsmFindAttribute(*codes[0], u"pco"), "9495");
  const auto villages = OsmFindLayer(*db, "place/minor");
  ASSERT_EQ(villages.size(), 2u);
  EXPECT_EQ(OsmFindAttribute(*villages[0], u"alt_name"), "Trisa");
  const auto shops = OsmFindLayer(*db, "amenity/minor");
  ASSERT_EQ(shops.size(), 1u);
  EXPECT_EQ(shops[0]->Label().CreateUtf8String(), "Beck");
  EXPECT_EQ(shops[0]->FeatureInfo().Type(), ThreeLetterFeatureType("sho"));
  EXPECT_EQ(OsmFindAttribute(*shops[0], u"addr:housenumber"), "7");
  const auto buildings = OsmFindLayer(*db, "building");
  ASSERT_EQ(buildings.size(), 1u);
  EXPECT_EQ(OsmFindAttribute(*buildings[0], u"addr:street"), "Dorfstrasse");
  // The address node, and the meadow's number at the middle of its way.
  const auto points = OsmFindLayer(*db, "address");
  ASSERT_EQ(points.size(), 2u);
  EXPECT_EQ(OsmFindAttribute(*points[0], u"addr:housenumber"), "9");
  EXPECT_EQ(points[1]->FeatureInfo().Type(), ThreeLetterFeatureType("add"));
  EXPECT_EQ(OsmFindAttribute(*points[1], u"addr:housenumber"), "11");
  const Point a = Vdm1WebMercatorPoint(9.5210, 47.1014), b = Vdm1WebMercatorPoint(9.5214, 47.1018);
  EXPECT_EQ(RoundedPoint(points[1]->Center()), Point((a.x + b.x) / 2, (a.y + b.y) / 2));
  // Of the layers that hold objects, the roads alone are routable.
  for (size_t i = 0; i < db->Layers(); i++) {
    const std::string name = db->LayerName(i)->CreateUtf8String();
    if (OsmFindLayer(*db, name.c_str()).empty()) continue;
    EXPECT_EQ(db->LayerMayContainRoutableObjects(i), name.starts_with("road/")) << name;
  }

  // Searches as the application runs them, on the indexes.
  CMap map(std::make_shared<FrameworkMapDataSet>(std::make_shared<FrameworkEngine>(String()), OpenVdm1(file)), 256,
           256);
  const auto find = [&map](const char* building, const char* street, const char* locality) {
    Address address;
    address.Building = String(building);
    address.Street = String(street);
    address.Locality = String(locality);
    return map.FindAddress(address, 100, true);
  };
  const auto house = find("5", "Dorfstrasse", "Triesen");
  ASSERT_FALSE(house.empty());
  EXPECT_EQ(OsmFindAttribute(*house.front(), u"addr:housenumber"), "5");
  EXPECT_EQ(find("", "Dorfstrasse", "Trisa").size(), 1u) << "the village's other name";
  EXPECT_TRUE(find("", "Dorfstrasse", "Balzers").empty()) << "a street in another village";
  EXPECT_TRUE(find("", "Autobahn", "Triesen").empty()) << "a motorway is no street of a place";
  const Address address =
      map.GetAddress(buildings[0]->Center().x, buildings[0]->Center().y, CoordType::Map, nullptr, nullptr, true);
  EXPECT_EQ(address.Street.CreateUtf8String(), "Dorfstrasse");
  EXPECT_EQ(OsmFindLastItem(address.Building), "5");
}

// The converted map carries the layers and indexes the searches read, and
// the same input gives the same bytes.
TEST(OsmFindTest, LiechtensteinMapCarriesTheFindLayersAndIndexes) {
  VELDSPIRE_REQUIRE_SHARED_DATA(path, "osm/liechtenstein-latest.osm.pbf");
  const OsmFindFixture& country = *LiechtensteinFind(path);
  EXPECT_EQ(OsmFindMap(path).bytes, country.file.bytes);
  ASSERT_NE(country.db->TextIndex(), nullptr);
  ASSERT_NE(country.db->StreetIndex(), nullptr);

  // Only road and path layers are routable.
  for (size_t i = 0; i < country.db->Layers(); i++) {
    const std::string name = country.db->LayerName(i)->CreateUtf8String();
    EXPECT_EQ(country.db->LayerMayContainRoutableObjects(i), name.starts_with("road/") || name == "path") << name;
  }

  // The eleven municipalities, level 8 boundaries; the villages as places,
  // with their post codes.
  std::set<std::string> municipalities;
  for (const auto& boundary : country.Layer("boundary/minor"))
    if (boundary->FeatureInfo().Type() == ThreeLetterFeatureType("bou") && boundary->FeatureInfo().SubType() == 8 &&
        boundary->Type() == MapObjectType::Polygon)
      municipalities.insert(boundary->Label().CreateUtf8String());
  for (const char* name : {"Balzers", "Eschen", "Gamprin", "Mauren", "Planken", "Ruggell", "Schaan", "Schellenberg",
                           "Triesen", "Triesenberg", "Vaduz"})
    EXPECT_TRUE(municipalities.count(name)) << name;
  EXPECT_TRUE(country.placeNames.count("Vaduz"));
  bool vaduzCode = false;
  for (const auto& code : country.Layer("postcode"))
    vaduzCode |= code->Label().CreateUtf8String() == "9490" && OsmFindAttribute(*code, u"pco") == "9490";
  EXPECT_TRUE(vaduzCode);

  // Every reference address is on an object the building search reads.
  size_t numbered = 0;
  for (const char* layer : {"building", "address", "amenity", "amenity/minor", "tourism"})
    for (const auto& object : country.Layer(layer)) numbered += !OsmFindAttribute(*object, u"addr:housenumber").empty();
  EXPECT_GE(numbered, country.addresses.size());
  EXPECT_GE(country.addresses.size(), 1000u);
}

// FindAddress (100 objects, fuzzy) for each address of the extract, on the
// indexed map and on the map without indexes.
TEST(OsmFindTest, LiechtensteinAddressSearchPutsAHitFirst) {
  VELDSPIRE_REQUIRE_SHARED_DATA(path, "osm/liechtenstein-latest.osm.pbf");
  const OsmFindFixture& country = *LiechtensteinFind(path);
  const size_t total = country.addresses.size();
  const TOsmFindRate indexed = OsmFindSearch(country, *country.indexed, "indexed");
  const TOsmFindRate unindexed = OsmFindSearch(country, *country.unindexed, "unindexed");
  // The goal is 95 %; the floors are the rates reached (971 of 1,001 on
  // both maps). The misses are addresses whose street is no road of the
  // map, objects sharing one address more than 50 m apart, buildings that
  // name a street sharing a word with the one asked for ("Im Täscherloch"
  // for "Täscherlochstrasse") standing nearer it, and streets outside the
  // place's area.
  std::printf("goal 95 %%: %s\n", indexed.Rate(total) >= 0.95 ? "met" : "missed");
  EXPECT_GE(indexed.hits, 971u);
  EXPECT_GE(unindexed.hits, 971u);
}

// GetAddress of each object's centre, with and without the places and
// areas: its street and, last in the building part, its number.
TEST(OsmFindTest, LiechtensteinReverseGeocodingGivesStreetAndNumber) {
  VELDSPIRE_REQUIRE_SHARED_DATA(path, "osm/liechtenstein-latest.osm.pbf");
  const OsmFindFixture& country = *LiechtensteinFind(path);
  const size_t total = country.addresses.size();
  for (const bool full : {false, true}) {
    size_t right = 0, inMunicipality = 0, withMunicipality = 0;
    std::map<std::string, size_t> wrong;
    for (const TOsmAddress& reference : country.addresses) {
      const Address address =
          country.indexed->GetAddress(reference.centre.x, reference.centre.y, CoordType::Map, nullptr, nullptr, full);
      const bool street = address.Street.CreateUtf8String() == reference.street;
      const bool number = OsmFindLastItem(address.Building) == reference.number;
      right += street && number;
      if (!street) wrong["street"]++;
      if (!number) wrong["number"]++;
      if (!full || reference.municipality.empty()) continue;
      withMunicipality++;
      const std::string locality = address.Locality.CreateUtf8String();
      inMunicipality +=
          locality == reference.municipality ||
          std::count(reference.placesInMunicipality.begin(), reference.placesInMunicipality.end(), locality) > 0;
    }
    std::printf("reverse geocoding%s: street and number for %zu of %zu (%.1f %%)\n", full ? " (full)" : "", right,
                total, 100.0 * double(right) / double(total));
    for (const auto& [part, count] : wrong) std::printf("  wrong %s: %zu\n", part.c_str(), count);
    if (full)
      std::printf("  locality the municipality or a place in it: %zu of %zu\n", inMunicipality, withMunicipality);
    // The goal is 95 %; the floor is the rate reached (992 of 1,001).
    EXPECT_GE(right, 992u) << (full ? "full" : "building and street");
  }
}
