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
#include <limits>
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
  explicit OsmFindFixture(const std::string& path)
      : file(OsmFindMap(path)), addresses(OsmAddresses(path)), places(OsmPlaceNodes(path)) {
    db = std::make_unique<CType1MapDataBase>(file.Stream());
    auto engine = std::make_shared<FrameworkEngine>(String());
    indexed = std::make_unique<CMap>(std::make_shared<FrameworkMapDataSet>(engine, OpenVdm1(file)), 256, 256);
    unindexed = std::make_unique<CMap>(
        std::make_shared<FrameworkMapDataSet>(engine, OpenVdm1(file)->ThreadSafeCopy(false)), 256, 256);
    for (const char* layer : {"road/minor", "road/mid", "road/major", "path"})
      for (auto& road : Layer(layer)) roads[road->Label().CreateUtf8String()].push_back(std::move(road));
    for (const char* layer : {"place/minor", "place/major"})
      for (auto& place : Layer(layer)) mapPlaces.push_back(std::move(place));
    for (auto& boundary : Layer("boundary/minor")) boundaryNames.insert(boundary->Label().CreateUtf8String());
  }

  std::vector<std::unique_ptr<MapObject>> Layer(const char* layer) const {
    return Vdm1Load(*db, Vdm1ClipRequest(Rect(), layer));
  }

  Vdm1File file;
  std::vector<TOsmAddress> addresses;
  std::vector<TOsmPlace> places;
  std::unique_ptr<CType1MapDataBase> db;
  std::unique_ptr<CMap> indexed;
  std::unique_ptr<CMap> unindexed;
  // The roads and paths of the map by name, its places and the names of
  // its lower boundaries.
  std::map<std::string, std::vector<std::unique_ptr<MapObject>>> roads;
  std::vector<std::unique_ptr<MapObject>> mapPlaces;
  std::set<std::string> boundaryNames;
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

// Whether the building part is the number or ends with it after a name
// ("Haus Gutenberg, 12"); the number may hold commas itself ("76, 76a").
bool OsmFindBuildingHasNumber(const String& building, const std::string& number) {
  const std::string text = building.CreateUtf8String();
  return text == number || text.ends_with(", " + number);
}

// Whether a name is the text or holds it as a word ("Gamprin-Bendern" holds
// "Bendern").
bool OsmFindNameHolds(const std::string& name, const std::string& text) {
  if (name == text) return true;
  for (size_t at = name.find(text); at != std::string::npos; at = name.find(text, at + 1)) {
    const bool start = at == 0 || name[at - 1] == ' ' || name[at - 1] == '-';
    const size_t end = at + text.size();
    if (start && (end == name.size() || name[end] == ' ' || name[end] == '-')) return true;
  }
  return false;
}

struct TOsmFindRate {
  size_t hits = 0;
  // Hits whose first result is another object of the same address.
  size_t sharedAddress = 0;
  std::map<std::string, std::vector<std::string>> misses;
  double Rate(size_t total) const { return total ? double(hits) / double(total) : 0; }
  size_t Misses() const {
    size_t count = 0;
    for (const auto& [cause, list] : misses) count += list.size();
    return count;
  }
};

// A miss's cause in the data, or "other" when the data explain nothing.
// The causes: the street names no road or path of the map (nor a place,
// which the search takes for one); the object stands more than 100 m
// from every road of its street, beyond the building search's reach; it
// lies farther from every place holding its locality's name than a
// settlement of its kind reaches (1 km for a village) while no boundary
// bears that name.
std::string OsmFindMissCause(const OsmFindFixture& country, const TOsmAddress& reference) {
  const PointFP at(reference.centre.x, reference.centre.y);
  const auto road = country.roads.find(reference.street);
  if (road == country.roads.end()) {
    const bool place = std::any_of(country.mapPlaces.begin(), country.mapPlaces.end(),
                                   [&](const auto& p) { return p->Label().CreateUtf8String() == reference.street; });
    return place ? "street names no road but a place" : "street name on no road";
  }
  double nearest = std::numeric_limits<double>::max();
  for (const auto& piece : road->second)
    nearest = std::min(nearest, piece->DistanceFromPoint(at) / 32 * std::cos(reference.latitude * M_PI / 180));
  if (nearest > 100) return "more than 100 m from every road of its street";
  if (!reference.locality.empty() && !country.boundaryNames.count(reference.locality)) {
    double place = std::numeric_limits<double>::max();
    for (const auto& p : country.mapPlaces)
      if (OsmFindNameHolds(p->Label().CreateUtf8String(), reference.locality))
        place = std::min(place, OsmFindMetres(p->Center(), at, reference.latitude));
    if (place > 1000) return "beyond the reach of the place named, which has no boundary";
  }
  return "other";
}

// Address search over every reference address: a hit when the first result
// carries the number and lies within 50 m of the object, or is another
// object of the reference set with the same address (number, street and
// locality: the data give one address to several objects); misses by
// cause.
TOsmFindRate OsmFindSearch(const OsmFindFixture& country, const CMap& map, const char* name) {
  std::map<std::string, std::vector<const TOsmAddress*>> byAddress;
  for (const TOsmAddress& reference : country.addresses)
    byAddress[reference.number + "|" + reference.street + "|" + reference.locality].push_back(&reference);
  TOsmFindRate rate;
  for (const TOsmAddress& reference : country.addresses) {
    Address address;
    address.Building = String(reference.number);
    address.Street = String(reference.street);
    address.Locality = String(reference.locality);
    const auto found = map.FindAddress(address, 100, true);
    const auto within = [&](const MapObject& object, const TOsmAddress& r) {
      return OsmFindMetres(object.Center(), PointFP(r.centre.x, r.centre.y), r.latitude) <= 50;
    };
    if (!found.empty() && OsmFindAttribute(*found.front(), u"addr:housenumber") == reference.number) {
      const MapObject& first = *found.front();
      if (within(first, reference)) {
        rate.hits++;
        continue;
      }
      const auto& same = byAddress[reference.number + "|" + reference.street + "|" + reference.locality];
      if (OsmFindAttribute(first, u"addr:street") == reference.street &&
          std::any_of(same.begin(), same.end(), [&](const TOsmAddress* other) { return within(first, *other); })) {
        rate.hits++;
        rate.sharedAddress++;
        continue;
      }
    }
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
              " " + first.Label().CreateUtf8String() + metres;
    }
    rate.misses[OsmFindMissCause(country, reference)].push_back(miss);
  }
  std::printf(
      "%s map: address search right first for %zu of %zu (%.1f %%), %zu of them another object of the "
      "same address\n",
      name, rate.hits, country.addresses.size(), 100 * rate.Rate(country.addresses.size()), rate.sharedAddress);
  for (const auto& [cause, list] : rate.misses) {
    std::printf("  misses, %s: %zu\n", cause.c_str(), list.size());
    for (const std::string& miss : list) std::printf("    %s\n", miss.c_str());
  }
  return rate;
}

// A village with its post code and its municipality, a street with a
// numbered building, a shop, an address node and a numbered meadow beside
// it, a motorway, and a second village 4 km away. A café stands half a
// metre outside the building, a zoo beside the street; a garden centre
// (building=no) carries a number; a footway with a numbered house and a
// path.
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
  <node id="42" lat="47.101396" lon="9.5201">
    <tag k="amenity" v="cafe"/><tag k="name" v="Piazza"/>
    <tag k="addr:housenumber" v="3"/><tag k="addr:street" v="Dorfstrasse"/>
  </node>
  <node id="43" lat="47.1007" lon="9.5190">
    <tag k="tourism" v="zoo"/><tag k="name" v="Vogelpark"/>
    <tag k="addr:housenumber" v="13"/><tag k="addr:street" v="Dorfstrasse"/>
  </node>
  <node id="50" lat="47.0990" lon="9.5250"/>
  <node id="51" lat="47.0985" lon="9.5260"/>
  <node id="52" lat="47.0980" lon="9.5270"/>
  <node id="53" lat="47.0989" lon="9.5253"/>
  <node id="54" lat="47.0987" lon="9.5253"/>
  <node id="55" lat="47.0987" lon="9.5255"/>
  <node id="56" lat="47.0989" lon="9.5255"/>
  <node id="60" lat="47.1004" lon="9.5230"/>
  <node id="61" lat="47.1004" lon="9.5233"/>
  <node id="62" lat="47.1006" lon="9.5233"/>
  <node id="63" lat="47.1006" lon="9.5230"/>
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
  <way id="105">
    <nd ref="50"/><nd ref="51"/><nd ref="52"/>
    <tag k="highway" v="footway"/><tag k="name" v="Kirchweg"/>
  </way>
  <way id="106">
    <nd ref="53"/><nd ref="54"/><nd ref="55"/><nd ref="56"/><nd ref="53"/>
    <tag k="building" v="house"/><tag k="addr:housenumber" v="2"/><tag k="addr:street" v="Kirchweg"/>
  </way>
  <way id="107">
    <nd ref="12"/><nd ref="50"/>
    <tag k="highway" v="path"/><tag k="name" v="Rietpfad"/>
  </way>
  <way id="108">
    <nd ref="60"/><nd ref="61"/><nd ref="62"/><nd ref="63"/><nd ref="60"/>
    <tag k="shop" v="garden_centre"/><tag k="building" v="no"/><tag k="name" v="Gartencenter"/>
    <tag k="addr:housenumber" v="15"/><tag k="addr:street" v="Dorfstrasse"/>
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
  // The shop, the café, the zoo and the garden centre.
  const auto shops = OsmFindLayer(*db, "amenity/minor");
  ASSERT_EQ(shops.size(), 4u);
  EXPECT_EQ(shops[0]->Label().CreateUtf8String(), "Beck");
  EXPECT_EQ(shops[0]->FeatureInfo().Type(), ThreeLetterFeatureType("sho"));
  EXPECT_EQ(OsmFindAttribute(*shops[0], u"addr:housenumber"), "7");
  const auto buildings = OsmFindLayer(*db, "building");
  ASSERT_EQ(buildings.size(), 2u);
  EXPECT_EQ(OsmFindAttribute(*buildings[0], u"addr:street"), "Dorfstrasse");
  // The address points: of the numbered points of interest (their address
  // parts alone, at their own positions) and the address node in file
  // order, then the meadow's and the garden centre's numbers at the middle
  // of their ways.
  const auto points = OsmFindLayer(*db, "address");
  std::vector<std::string> numbers;
  for (const auto& point : points) {
    numbers.push_back(OsmFindAttribute(*point, u"addr:housenumber"));
    EXPECT_EQ(point->FeatureInfo().Type(), ThreeLetterFeatureType("add"));
    EXPECT_EQ(OsmFindAttribute(*point, u"addr:street"), "Dorfstrasse");
  }
  EXPECT_EQ(numbers, (std::vector<std::string>{"7", "9", "3", "13", "11", "15"}));
  ASSERT_EQ(points.size(), 6u);
  EXPECT_EQ(points[0]->Label().CreateUtf8String(), "");
  EXPECT_EQ(RoundedPoint(points[0]->Center()), RoundedPoint(shops[0]->Center()));
  const Point a = Vdm1WebMercatorPoint(9.5210, 47.1014), b = Vdm1WebMercatorPoint(9.5214, 47.1018);
  EXPECT_EQ(RoundedPoint(points[4]->Center()), Point((a.x + b.x) / 2, (a.y + b.y) / 2));
  // Of the layers that hold objects, the roads and paths alone are
  // routable.
  for (size_t i = 0; i < db->Layers(); i++) {
    const std::string name = db->LayerName(i)->CreateUtf8String();
    if (OsmFindLayer(*db, name.c_str()).empty()) continue;
    EXPECT_EQ(db->LayerMayContainRoutableObjects(i), name.starts_with("road/") || name == "path") << name;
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
  // Footways and other paths are streets of the place.
  const auto path = find("2", "Kirchweg", "Triesen");
  ASSERT_FALSE(path.empty());
  EXPECT_EQ(OsmFindAttribute(*path.front(), u"addr:street"), "Kirchweg");
  EXPECT_EQ(find("", "Kirchweg", "Triesen").size(), 1u);
  EXPECT_EQ(find("", "Rietpfad", "Triesen").size(), 1u);
  EXPECT_TRUE(find("", "Rietpfad", "Balzers").empty()) << "a path in another village";

  // The address at a building, at points of interest with their own
  // addresses (the café half a metre beside the building, the zoo, which
  // is no building) and at the middle of the garden centre.
  struct {
    const char* what;
    Point at;
    const char* number;
  } const reverse[] = {
      {"building", RoundedPoint(buildings[0]->Center()), "5"},
      {"café", Vdm1WebMercatorPoint(9.5201, 47.101396), "3"},
      {"zoo", Vdm1WebMercatorPoint(9.5190, 47.1007), "13"},
      {"garden centre", RoundedPoint(points[5]->Center()), "15"},
  };
  for (const auto& r : reverse)
    for (const bool full : {false, true}) {
      const Address address = map.GetAddress(r.at.x, r.at.y, CoordType::Map, nullptr, nullptr, full);
      EXPECT_EQ(address.Street.CreateUtf8String(), "Dorfstrasse") << r.what;
      EXPECT_TRUE(OsmFindBuildingHasNumber(address.Building, r.number))
          << r.what << ": " << address.Building.CreateUtf8String();
    }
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
  EXPECT_TRUE(std::any_of(country.mapPlaces.begin(), country.mapPlaces.end(),
                          [](const auto& place) { return place->Label().CreateUtf8String() == "Vaduz"; }));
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

// FindAddress (100 objects, fuzzy) for each address of the extract, on the
// indexed map and on the map without indexes. Every miss has a cause in the
// data.
TEST(OsmFindTest, LiechtensteinAddressSearchPutsTheRightObjectFirst) {
  VELDSPIRE_REQUIRE_SHARED_DATA(path, "osm/liechtenstein-latest.osm.pbf");
  const OsmFindFixture& country = *LiechtensteinFind(path);
  const size_t total = country.addresses.size();
  const TOsmFindRate indexed = OsmFindSearch(country, *country.indexed, "indexed");
  const TOsmFindRate unindexed = OsmFindSearch(country, *country.unindexed, "unindexed");
  for (const TOsmFindRate* rate : {&indexed, &unindexed}) {
    std::printf("goal 99 %% on the %s map: %s\n", rate == &indexed ? "indexed" : "unindexed",
                rate->Rate(total) >= 0.99 ? "met" : "missed");
    EXPECT_GE(rate->Rate(total), 0.99);
    EXPECT_EQ(rate->misses.count("other"), 0u);
  }
}

// FindAddress with the name of each place node of the extract as the
// locality puts that place first.
TEST(OsmFindTest, LiechtensteinPlacesAreFoundFirstByName) {
  VELDSPIRE_REQUIRE_SHARED_DATA(path, "osm/liechtenstein-latest.osm.pbf");
  const OsmFindFixture& country = *LiechtensteinFind(path);
  size_t first = 0;
  std::vector<std::string> misses;
  for (const TOsmPlace& place : country.places) {
    Address address;
    address.Locality = String(place.name);
    const auto found = country.indexed->FindAddress(address, 100, true);
    const PointFP at(place.centre.x, place.centre.y);
    if (!found.empty() && found.front()->Label().CreateUtf8String() == place.name &&
        OsmFindMetres(found.front()->Center(), at, place.latitude) < 1) {
      first++;
      continue;
    }
    misses.push_back(place.object + " " + place.kind + " " + place.name + ": " +
                     (found.empty() ? std::string("nothing") : found.front()->Label().CreateUtf8String()));
  }
  std::printf("places found first by name: %zu of %zu\n", first, country.places.size());
  for (const std::string& miss : misses) std::printf("    %s\n", miss.c_str());
  EXPECT_GE(country.places.size(), 39u);
  EXPECT_EQ(first, country.places.size());
}

// GetAddress at each addressed object (the node, or a point on the way or
// area), with and without the places and areas: its street and, last in
// the building part, its number.
TEST(OsmFindTest, LiechtensteinReverseGeocodingGivesStreetAndNumber) {
  VELDSPIRE_REQUIRE_SHARED_DATA(path, "osm/liechtenstein-latest.osm.pbf");
  const OsmFindFixture& country = *LiechtensteinFind(path);
  const size_t total = country.addresses.size();
  for (const bool full : {false, true}) {
    size_t streets = 0, numbers = 0, inMunicipality = 0, withMunicipality = 0;
    std::vector<std::string> misses;
    for (const TOsmAddress& reference : country.addresses) {
      const Address address =
          country.indexed->GetAddress(reference.centre.x, reference.centre.y, CoordType::Map, nullptr, nullptr, full);
      const bool street = address.Street.CreateUtf8String() == reference.street;
      const bool number = OsmFindBuildingHasNumber(address.Building, reference.number);
      streets += street;
      numbers += number;
      if (!street || !number)
        misses.push_back(reference.object + " \"" + reference.number + "\" " + reference.street + ": \"" +
                         address.Building.CreateUtf8String() + "\" " + address.Street.CreateUtf8String());
      if (!full || reference.municipality.empty()) continue;
      withMunicipality++;
      const std::string locality = address.Locality.CreateUtf8String();
      inMunicipality +=
          locality == reference.municipality ||
          std::count(reference.placesInMunicipality.begin(), reference.placesInMunicipality.end(), locality) > 0;
    }
    std::printf("reverse geocoding%s: street right for %zu of %zu (%.1f %%), number right for %zu (%.1f %%)\n",
                full ? " (full)" : "", streets, total, 100.0 * double(streets) / double(total), numbers,
                100.0 * double(numbers) / double(total));
    for (const std::string& miss : misses) std::printf("    %s\n", miss.c_str());
    if (full)
      std::printf("  locality the municipality or a place in it: %zu of %zu\n", inMunicipality, withMunicipality);
    EXPECT_GE(double(streets), 0.995 * double(total)) << (full ? "full" : "building and street");
    EXPECT_GE(double(numbers), 0.995 * double(total)) << (full ? "full" : "building and street");
  }
}
