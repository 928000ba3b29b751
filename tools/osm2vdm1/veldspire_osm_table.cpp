// The converter's tag table and the feature information it gives.
#include "osm2vdm1/veldspire_osm_table.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <stdexcept>

#include "base/veldspire_string.h"
#include "mapdata/veldspire_feature_info.h"

namespace VeldspireTest {

using VeldspireCore::FeatureInfo;
using VeldspireCore::FeatureType;

namespace {

// One-letter names for the shapes keep each row of the table below on one line. The shape is also
// what the searches compare, so rows of different shapes do not compete with each other.
constexpr TOsmShape P = TOsmShape::Point;
constexpr TOsmShape L = TOsmShape::Line;
constexpr TOsmShape A = TOsmShape::Area;

// clang-format off
const std::vector<TOsmRule> KRules = {
    // Roads: route types, with bridge, tunnel, direction and level.
    {L, "highway", "motorway", "road/major", "motorway", KOsmImpliedOneWay},
    {L, "highway", "motorway_link", "road/major", "motorway link", KOsmImpliedOneWay},
    {L, "highway", "trunk", "road/major", "trunk road"},
    {L, "highway", "trunk_link", "road/major", "trunk road link"},
    {L, "highway", "primary", "road/major", "primary road"},
    {L, "highway", "primary_link", "road/major", "primary road link"},
    {L, "highway", "secondary", "road/mid", "secondary road"},
    {L, "highway", "secondary_link", "road/mid", "secondary road link"},
    {L, "highway", "tertiary", "road/mid", "tertiary road"},
    {L, "highway", "tertiary_link", "road/mid", "tertiary road"},
    {L, "highway", "unclassified", "road/minor", "unclassified road"},
    {L, "highway", "residential", "road/minor", "residential road"},
    {L, "highway", "living_street", "road/minor", "living street"},
    {L, "highway", "pedestrian", "road/minor", "pedestrian road"},
    {L, "highway", "service", "road/minor", "service road"},
    {L, "highway", "track", "road/minor", "track"},
    {L, "highway", "road", "road/minor", "road"},
    {L, "highway", "cycleway", "path", "cycleway"},
    {L, "highway", "path", "path", "path"},
    {L, "highway", "footway", "path", "footway"},
    {L, "highway", "bridleway", "path", "bridleway"},
    {L, "highway", "steps", "path", "steps"},
    // Railways.
    {L, "railway", "rail", "railway", "railway"},
    {L, "railway", "light_rail", "railway", "light railway"},
    {L, "railway", "narrow_gauge", "railway", "light railway"},
    {L, "railway", "tram", "railway", "light railway"},
    {L, "railway", "monorail", "railway", "light railway"},
    {L, "railway", "funicular", "railway", "light railway"},
    {L, "railway", "subway", "railway", "subway"},
    // Waterways.
    {L, "waterway", "river", "waterway", "riv"},
    {L, "waterway", "canal", "waterway", "can"},
    {L, "waterway", "stream", "waterway", "str"},
    {L, "waterway", "ditch", "waterway", "dit"},
    {L, "waterway", "drain", "waterway", "dra"},
    // Buildings before the land uses they may carry.
    {A, "building", "*", "building", "bui", KOsmBuildingHeight},
    // Water.
    {A, "natural", "water", "water", "wat"},
    {A, "waterway", "riverbank", "water", "rvb"},
    {A, "waterway", "dock", "water", "doc"},
    {A, "landuse", "reservoir", "water", "rsv"},
    {A, "landuse", "basin", "water", "bas"},
    // Large land covers.
    {A, "landuse", "forest", "land/major", "for"},
    {A, "natural", "wood", "land/major", "woo"},
    {A, "natural", "glacier", "land/major", "gla"},
    // Land uses and leisure areas.
    {A, "leisure", "park", "land/minor", "par"},
    {A, "leisure", "garden", "land/minor", "gdn"},
    {A, "leisure", "pitch", "land/minor", "spp"},
    {A, "leisure", "playground", "land/minor", "ply"},
    {A, "leisure", "sports_centre", "land/minor", "spo"},
    {A, "leisure", "stadium", "land/minor", "stm"},
    {A, "leisure", "golf_course", "land/minor", "gol"},
    {A, "leisure", "nature_reserve", "land/minor", "nat"},
    {A, "landuse", "grass", "land/minor", "gra"},
    {A, "natural", "grassland", "land/minor", "gra"},
    {A, "landuse", "meadow", "land/minor", "mea"},
    {A, "landuse", "orchard", "land/minor", "orc"},
    {A, "landuse", "vineyard", "land/minor", "vin"},
    {A, "landuse", "farmland", "land/minor", "far"},
    {A, "landuse", "farmyard", "land/minor", "fay"},
    {A, "landuse", "allotments", "land/minor", "all"},
    {A, "landuse", "commercial", "land/minor", "cmr"},
    {A, "landuse", "retail", "land/minor", "ret"},
    {A, "landuse", "industrial", "land/minor", "ind"},
    {A, "landuse", "residential", "land/minor", "rsd"},
    {A, "landuse", "construction", "land/minor", "cns"},
    {A, "landuse", "quarry", "land/minor", "qar"},
    {A, "landuse", "cemetery", "land/minor", "cem"},
    {A, "landuse", "recreation_ground", "land/minor", "rec"},
    {A, "landuse", "village_green", "land/minor", "vig"},
    {A, "landuse", "military", "land/minor", "mil"},
    {A, "amenity", "parking", "land/minor", "pkg"},
    {A, "natural", "heath", "land/minor", "hea"},
    {A, "natural", "scrub", "land/minor", "scb"},
    {A, "natural", "wetland", "land/minor", "wet"},
    {A, "natural", "bare_rock", "land/minor", "brc"},
    {A, "natural", "scree", "land/minor", "scr"},
    {A, "natural", "sand", "land/minor", "san"},
    {A, "natural", "beach", "land/minor", "bea"},
    // Places, from the country down to the single farm and the named spot.
    {P, "place", "country", "place/major", "cry", KOsmPlace},
    {P, "place", "state", "place/major", "sta", KOsmPlace},
    {P, "place", "city", "place/major", "cit", KOsmPlace},
    {P, "place", "town", "place/major", "tow", KOsmPlace},
    {P, "place", "village", "place/minor", "vil", KOsmPlace},
    {P, "place", "suburb", "place/minor", "sub", KOsmPlace},
    {P, "place", "quarter", "place/minor", "qrt", KOsmPlace},
    {P, "place", "hamlet", "place/minor", "ham", KOsmPlace},
    {P, "place", "neighbourhood", "place/minor", "nei", KOsmPlace},
    {P, "place", "isolated_dwelling", "place/minor", "iso", KOsmPlace},
    {P, "place", "locality", "place/minor", "loc", KOsmPlace},
    {P, "place", "island", "place/minor", "isl", KOsmPlace},
    {P, "place", "islet", "place/minor", "isl", KOsmPlace},
    // Points of interest, from nodes and from the centres of areas. The
    // first rule an object's tags meet decides its one point: stations and
    // summits before the rest, lodging before the restaurant it may hold.
    {P, "railway", "station", "amenity/minor", "stn", KOsmAreaCentre},
    {P, "railway", "halt", "amenity/minor", "hlt", KOsmAreaCentre},
    {P, "railway", "tram_stop", "amenity/minor", "trs"},
    {P, "aerialway", "station", "amenity/minor", "ast", KOsmAreaCentre},
    {P, "amenity", "bus_station", "amenity/minor", "bst", KOsmAreaCentre},
    {P, "highway", "bus_stop", "amenity/minor", "bsp"},
    {P, "natural", "peak", "amenity/minor", "pea", KOsmElevation},
    {P, "natural", "volcano", "amenity/minor", "vol", KOsmElevation},
    {P, "natural", "cave_entrance", "amenity/minor", "cav"},
    {P, "natural", "spring", "amenity/minor", "spr"},
    {P, "tourism", "hotel", "amenity/minor", "hot", KOsmAreaCentre},
    {P, "tourism", "motel", "amenity/minor", "mot", KOsmAreaCentre},
    {P, "tourism", "guest_house", "amenity/minor", "gue", KOsmAreaCentre},
    {P, "tourism", "hostel", "amenity/minor", "hst", KOsmAreaCentre},
    {P, "tourism", "alpine_hut", "amenity/minor", "alp", KOsmAreaCentre | KOsmElevation},
    {P, "tourism", "wilderness_hut", "amenity/minor", "wil", KOsmAreaCentre | KOsmElevation},
    {P, "tourism", "chalet", "amenity/minor", "chl", KOsmAreaCentre},
    {P, "tourism", "camp_site", "amenity/minor", "cam", KOsmAreaCentre},
    {P, "tourism", "caravan_site", "amenity/minor", "cvn", KOsmAreaCentre},
    {P, "amenity", "cafe", "amenity/minor", "caf", KOsmAreaCentre},
    {P, "amenity", "restaurant", "amenity/minor", "rst", KOsmAreaCentre},
    {P, "amenity", "fast_food", "amenity/minor", "ffd", KOsmAreaCentre},
    {P, "amenity", "pub", "amenity/minor", "pub", KOsmAreaCentre},
    {P, "amenity", "biergarten", "amenity/minor", "pub", KOsmAreaCentre},
    {P, "amenity", "bar", "amenity/minor", "bar", KOsmAreaCentre},
    {P, "amenity", "school", "amenity/minor", "sch", KOsmAreaCentre},
    {P, "amenity", "kindergarten", "amenity/minor", "kin", KOsmAreaCentre},
    {P, "amenity", "university", "amenity/minor", "uni", KOsmAreaCentre},
    {P, "amenity", "college", "amenity/minor", "col", KOsmAreaCentre},
    {P, "amenity", "hospital", "amenity/minor", "hos", KOsmAreaCentre},
    {P, "amenity", "clinic", "amenity/minor", "cli", KOsmAreaCentre},
    {P, "amenity", "pharmacy", "amenity/minor", "pha", KOsmAreaCentre},
    {P, "amenity", "doctors", "amenity/minor", "drs", KOsmAreaCentre},
    {P, "amenity", "dentist", "amenity/minor", "den", KOsmAreaCentre},
    {P, "amenity", "nursing_home", "amenity/minor", "nur", KOsmAreaCentre},
    {P, "amenity", "place_of_worship", "amenity/minor", "plw", KOsmAreaCentre},
    {P, "amenity", "post_office", "amenity/minor", "pof", KOsmAreaCentre},
    {P, "amenity", "post_box", "amenity/minor", "pbx"},
    {P, "amenity", "police", "amenity/minor", "pol", KOsmAreaCentre},
    {P, "amenity", "fire_station", "amenity/minor", "fis", KOsmAreaCentre},
    {P, "amenity", "townhall", "amenity/minor", "pbu", KOsmAreaCentre},
    {P, "amenity", "public_building", "amenity/minor", "pbu", KOsmAreaCentre},
    {P, "amenity", "library", "amenity/minor", "lib", KOsmAreaCentre},
    {P, "amenity", "cinema", "amenity/minor", "cin", KOsmAreaCentre},
    {P, "amenity", "theatre", "amenity/minor", "the", KOsmAreaCentre},
    {P, "amenity", "bank", "amenity/minor", "bnk", KOsmAreaCentre},
    {P, "amenity", "atm", "amenity/minor", "atm"},
    {P, "amenity", "toilets", "amenity/minor", "toi", KOsmAreaCentre},
    {P, "amenity", "parking", "amenity/minor", "pkg", KOsmAreaCentre},
    {P, "amenity", "fuel", "amenity/minor", "fue", KOsmAreaCentre},
    {P, "amenity", "charging_station", "amenity/minor", "evc", KOsmAreaCentre},
    {P, "amenity", "car_rental", "amenity/minor", "cre", KOsmAreaCentre},
    {P, "amenity", "car_sharing", "amenity/minor", "csh", KOsmAreaCentre},
    {P, "amenity", "car_wash", "amenity/minor", "cwa", KOsmAreaCentre},
    {P, "amenity", "bicycle_rental", "amenity/minor", "bre", KOsmAreaCentre},
    {P, "amenity", "taxi", "amenity/minor", "tax", KOsmAreaCentre},
    {P, "amenity", "recycling", "amenity/minor", "rcy", KOsmAreaCentre},
    {P, "amenity", "telephone", "amenity/minor", "pho"},
    {P, "shop", "supermarket", "amenity/minor", "sup", KOsmAreaCentre},
    {P, "shop", "*", "amenity/minor", "sho", KOsmAreaCentre},
    {P, "tourism", "museum", "amenity/minor", "mus", KOsmAreaCentre},
    {P, "tourism", "viewpoint", "amenity/minor", "viw", KOsmAreaCentre},
    {P, "tourism", "attraction", "amenity/minor", "att", KOsmAreaCentre},
    {P, "tourism", "zoo", "amenity/minor", "zoo", KOsmAreaCentre},
    {P, "tourism", "theme_park", "amenity/minor", "thp", KOsmAreaCentre},
    {P, "tourism", "information", "amenity/minor", "inf", KOsmAreaCentre},
    {P, "tourism", "artwork", "amenity/minor", "art", KOsmAreaCentre},
    {P, "tourism", "picnic_site", "amenity/minor", "pic", KOsmAreaCentre},
    {P, "leisure", "sports_centre", "amenity/minor", "spo", KOsmAreaCentre},
    {P, "leisure", "stadium", "amenity/minor", "stm", KOsmAreaCentre},
    {P, "leisure", "water_park", "amenity/minor", "wap", KOsmAreaCentre},
    {P, "leisure", "sauna", "amenity/minor", "sau", KOsmAreaCentre},
    {P, "leisure", "playground", "amenity/minor", "ply", KOsmAreaCentre},
    {P, "leisure", "marina", "amenity/minor", "mna", KOsmAreaCentre},
    {P, "man_made", "tower", "amenity/minor", "twr", KOsmAreaCentre},
    {P, "man_made", "water_tower", "amenity/minor", "wtt", KOsmAreaCentre},
};
// clang-format on

const std::vector<std::string> KLayers = {"land/major",  "land/minor",  "water",        "waterway", "building",
                                          "railway",     "path",        "road/minor",   "road/mid", "road/major",
                                          "place/minor", "place/major", "amenity/minor"};

// The first tag with the key decides. A missing key and a key with an empty value both give an
// empty view, so callers treat the two alike. Nothing is copied: the result must not outlive the
// text behind the tags.
std::string_view TagValue(const TOsmTags& tags, std::string_view key) {
  for (const auto& [k, v] : tags)
    if (k == key) return v;
  return {};
}

// Asks for the key alone, so unlike TagValue it also finds a tag whose value is empty.
bool HasTag(const TOsmTags& tags, std::string_view key) {
  return std::any_of(tags.begin(), tags.end(), [&](const auto& tag) { return tag.first == key; });
}

// Compares the whole value, so amenity "cafe;bar" meets neither the cafe row nor the bar row. The
// value "*" takes everything except "no": building=yes and building=house match, building=no does
// not.
bool RuleMatches(const TOsmRule& rule, const TOsmTags& tags) {
  // Returns at the first tag that has the rule's key, whether its value fits or not; a second tag
  // with the same key is not looked at.
  for (const auto& [key, value] : tags)
    if (key == rule.key) return std::string_view(rule.value) == "*" ? value != "no" : value == rule.value;
  return false;
}

bool IsOneOf(std::string_view value, std::initializer_list<std::string_view> values) {
  return std::find(values.begin(), values.end(), value) != values.end();
}

// A whole leading integer of the text, as OSM's "layer" is written
// ("-1", "2"); none for anything else.
std::optional<long> LeadingInteger(std::string_view text) {
  long value = 0;
  // from_chars reads no leading blank and no plus sign, so " 1" and "+1" give none, as does a
  // number too large for a long. It stops at the first character that does not belong to the
  // number: "1;2" gives 1. A caller that needs the whole text to be the number has to check that
  // itself, as CapitalLevel does.
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end == text.data()) return std::nullopt;
  return value;
}

// A positive length in metres ("12", "12.5 m", "40 ft"); none when the
// text is not one.
std::optional<double> Length(std::string_view text) {
  // Shared by heights in metres and by the count of building levels, which is read as a plain
  // number.
  const VeldspireCore::String string(text.data(), text.size());
  size_t used = 0;
  const double metres = string.ToDimension(&used);
  // Nothing read, zero, negative values and values above 10000 all give none. Writing the test as
  // a negated comparison makes it refuse a NaN too, which "metres <= 0" would let through.
  if (used == 0 || !(metres > 0) || metres > 10000) return std::nullopt;
  return metres;
}

// to_chars without a format writes the shortest text that reads back as the same double, with a
// point whatever the locale: 12.5 gives "12.5" and 9.0 gives "9". On an error the text is empty,
// and FeatureOf then leaves the attribute out.
std::string Decimal(double value) {
  char text[32];
  const auto [end, error] = std::to_chars(text, text + sizeof text, value);
  return std::string(text, error == std::errc() ? end : text);
}

// A "name:xx" key of a language (letters, '-' or '_' after the colon).
bool IsLanguageName(std::string_view key) {
  // The limit of 16 characters leaves one to eleven after the colon: "name:de" and "name:zh-Hant"
  // pass, "name:1990" fails on its digits. Only the form is tested, not whether there is such a
  // language. The length test also has to come before the next line, which starts five characters
  // in.
  if (key.substr(0, 5) != "name:" || key.size() == 5 || key.size() > 16) return false;
  return std::all_of(key.begin() + 5, key.end(),
                     [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-' || c == '_'; });
}

// Takes the information by value with type and level already set, adds the route fields to that
// copy and returns the raw word. What the tags do not state keeps the value it came with.
uint32_t RouteFeatureInfo(FeatureInfo info, const TOsmRule& rule, const TOsmTags& tags) {
  const std::string_view bridge = TagValue(tags, "bridge");
  const std::string_view tunnel = TagValue(tags, "tunnel");
  // Any value but "no" counts, so bridge=viaduct is a bridge. Both kinds share one field, and the
  // bridge is asked for first: a way tagged as both becomes a bridge, while bridge=no with
  // tunnel=yes becomes a tunnel.
  if (!bridge.empty() && bridge != "no")
    info.SetField(FeatureInfo::Field::BridgeTunnel, FeatureInfo::KBridge);
  else if (!tunnel.empty() && tunnel != "no")
    info.SetField(FeatureInfo::Field::BridgeTunnel, FeatureInfo::KTunnel);
  const std::string_view oneWay = TagValue(tags, "oneway");
  const std::string_view junction = TagValue(tags, "junction");
  const bool roundabout = junction == "roundabout" || junction == "circular";
  if (roundabout) info.SetField(FeatureInfo::Field::Roundabout, 1);
  // An explicit tag goes before the implied direction. The last branch needs the oneway value to
  // be empty, so a motorway with oneway=no gets neither bit, and so does one with a value not
  // listed here, such as "reversible". A roundabout without the tag becomes one-way along the
  // order of its points.
  if (IsOneOf(oneWay, {"yes", "true", "1"}))
    info.SetField(FeatureInfo::Field::OneWayForward, 1);
  else if (IsOneOf(oneWay, {"-1", "reverse"}))
    info.SetField(FeatureInfo::Field::OneWayBackward, 1);
  else if (oneWay.empty() && ((rule.flags & KOsmImpliedOneWay) || roundabout))
    info.SetField(FeatureInfo::Field::OneWayForward, 1);
  return info.RawValue();
}

}  // namespace

// The table lives as long as the program, which is what lets a TOsmFeature keep a bare pointer to
// its row. It is filled when the program starts, so the static initialisers of other source files
// must not rely on it.
const std::vector<TOsmRule>& OsmRules() { return KRules; }

// OsmLayerFilters returns its entries in this order too. A layer named by a new rule has to be
// added to the list, or that function throws.
const std::vector<std::string>& OsmLayers() { return KLayers; }

// Rows hold their type as text, either a full name such as "motorway" or a short code such as
// "riv"; both go through the same lookup, which is made afresh at each call.
VeldspireCore::FeatureType OsmRuleType(const TOsmRule& rule) {
  return VeldspireCore::FeatureTypeFromName(VeldspireCore::String(rule.type));
}

namespace {

// A whole number as OSM writes populations: digits, with their thousands
// set apart or not ("5229", "5 229", "5,229", "5'229"); none for anything
// else ("ca. 500", "5000-6000", "12,34").
std::optional<long> WholeNumber(std::string_view text) {
  // Collects the digits without their separators while checking the grouping. "5 229" closes a
  // group of one and ends with a group of three, giving 5229; "12,34" ends with a group of two and
  // gives none.
  std::string digits;
  // The digits since the last separator, or since the start of the text.
  size_t group = 0;
  bool separated = false;
  for (const char c : text) {
    if (c >= '0' && c <= '9') {
      digits += c;
      group++;
    } else if (c == ' ' || c == ',' || c == '\'' || c == '.') {
      // The first group has one to three digits, every later one three.
      if (group == 0 || group > 3 || (separated && group != 3)) return std::nullopt;
      // Set only after the test above, so that the first group may be shorter than three digits.
      // Two separators in a row, or one at the very start, fail that test because the group is
      // then empty.
      separated = true;
      group = 0;
    } else {
      // A sign, a letter or a range dash refuses the whole text; no part of it is kept as a guess.
      return std::nullopt;
    }
  }
  // The last group has no separator after it and is checked here: "1.5" and "5," give none,
  // "1.500" gives 1500. Digits without separators may be of any group length, as in "5229". Empty
  // text must stop here, since stol throws when it finds no digits.
  if (digits.empty() || digits.size() > 10 || (separated && group != 3)) return std::nullopt;
  return std::stol(digits);
}

// The level of what a place is the capital of: "yes" is a country's (2),
// a level is kept ("4"); none for anything else.
std::optional<long> CapitalLevel(std::string_view text) {
  if (text == "yes") return 2;
  const std::optional<long> level = LeadingInteger(text);
  // Writing the level back and comparing makes sure that the text is the number and nothing more:
  // "4;6" reads as 4 but differs from "4", and "04" differs as well. Levels outside 2 to 11 and
  // words such as "no" give none.
  if (!level || std::to_string(*level) != text || *level < 2 || *level > 11) return std::nullopt;
  return level;
}

// An elevation in whole metres ("2599", "2599.4", "2599 m"); none for
// anything else.
std::optional<long> Elevation(std::string_view text) {
  // Uses the same dimension reader as Length but keeps zero and negative heights, since land can
  // lie below the sea.
  const VeldspireCore::String string(text.data(), text.size());
  size_t used = 0;
  const double metres = string.ToDimension(&used);
  // Accepts values above -500 up to and including 9000; the negated comparison refuses a NaN as
  // well.
  if (used == 0 || !(metres > -500) || metres > 9000) return std::nullopt;
  // Rounds to the nearest metre, halves away from zero: 2599.4 gives 2599 and 2599.5 gives 2600.
  return std::lround(metres);
}

// Builds the feature once a rule has been chosen, for both public lookups. It does not check the
// match again. The result points at the rule, so the caller must pass a row of the table and not a
// temporary copy.
TOsmFeature FeatureOf(const TOsmRule& rule, const TOsmTags& tags) {
  TOsmFeature feature;
  feature.rule = &rule;
  FeatureInfo info(OsmRuleType(rule));
  // The level is read for features of all shapes, not just for roads. It is clamped while still
  // signed, so "12" becomes 7 and "-20" becomes -8; after the cast a negative level would be a
  // huge number and clamp to the wrong end. Without a readable layer tag the field stays as the
  // type set it.
  if (const std::optional<long> level = LeadingInteger(TagValue(tags, "layer")))
    info.SetField(FeatureInfo::Field::Level, static_cast<uint32_t>(std::clamp(*level, -8L, 7L)));
  // The word is taken from the information here, so fields set on it further down would not reach
  // the feature. The level therefore has to be set before this line.
  feature.featureInfo = info.IsRoute() ? RouteFeatureInfo(info, rule, tags) : info.RawValue();

  // The name comes first, without a key, and is there even when empty. Each further attribute
  // follows a zero character as key=value: name "Main Street" with ref "B1" gives "Main Street", a
  // zero character, then "ref=B1". The text must be handled with its length, because a C string
  // would end after the name.
  feature.attributes = std::string(TagValue(tags, "name"));
  auto append = [&feature](std::string_view key, std::string_view value) {
    // An empty value adds neither the separator nor the key, so callers can pass the value of a
    // missing tag straight in.
    if (value.empty()) return;
    feature.attributes += '\0';
    feature.attributes += key;
    feature.attributes += '=';
    feature.attributes += value;
  };
  append("ref", TagValue(tags, "ref"));
  // Keeps the translated names in the order of the object's tags.
  for (const auto& [key, value] : tags)
    if (IsLanguageName(key)) append(key, value);
  // A readable height goes first. Otherwise each level counts as three metres: building:levels=4
  // gives "_t=12" and 2.5 gives "_t=7.5". A height that cannot be read falls back to the levels
  // too, and with neither the attribute is left out.
  if (rule.flags & KOsmBuildingHeight) {
    std::optional<double> top = Length(TagValue(tags, "height"));
    if (!top && HasTag(tags, "building:levels")) {
      const std::optional<double> levels = Length(TagValue(tags, "building:levels"));
      if (levels) top = *levels * 3;
    }
    if (top) append("_t", Decimal(*top));
  }
  // Writes the number that was read and not the tag's own text, so "5 229" is stored as
  // "population=5229" and capital=yes as "capital=2". Values that cannot be read are dropped
  // without an error.
  if (rule.flags & KOsmPlace) {
    if (const std::optional<long> population = WholeNumber(TagValue(tags, "population")))
      append("population", std::to_string(*population));
    if (const std::optional<long> level = CapitalLevel(TagValue(tags, "capital")))
      append("capital", std::to_string(*level));
  }
  // The flag is set on summits and mountain huts; on other points an ele tag has no effect.
  if (rule.flags & KOsmElevation)
    if (const std::optional<long> metres = Elevation(TagValue(tags, "ele"))) append("ele", std::to_string(*metres));
  return feature;
}

}  // namespace

// The first row in table order wins, so moving a row can change what an object becomes: an area
// with building=yes and landuse=retail is a building because that row stands before the land uses.
// No matching row gives none, and the object is then no feature of this shape.
std::optional<TOsmFeature> OsmFeature(TOsmShape shape, const TOsmTags& tags) {
  // An outline tagged area=yes is not a line, even with a highway tag. Points and areas are not
  // affected by the tag.
  if (shape == TOsmShape::Line && TagValue(tags, "area") == "yes") return std::nullopt;
  const auto rule = std::find_if(KRules.begin(), KRules.end(),
                                 [&](const TOsmRule& r) { return r.shape == shape && RuleMatches(r, tags); });
  if (rule == KRules.end()) return std::nullopt;
  return FeatureOf(*rule, tags);
}

// Looks for the point that stands for an area, apart from the area's own feature: amenity=parking
// meets both an area row and a point row. Rows without the flag are passed over and the search
// goes on, so tags with highway=bus_stop and amenity=cafe give a bus stop on a node but a cafe on
// an area.
std::optional<TOsmFeature> OsmAreaCentreFeature(const TOsmTags& tags) {
  const auto rule = std::find_if(KRules.begin(), KRules.end(), [&](const TOsmRule& r) {
    return r.shape == TOsmShape::Point && (r.flags & KOsmAreaCentre) && RuleMatches(r, tags);
  });
  if (rule == KRules.end()) return std::nullopt;
  return FeatureOf(*rule, tags);
}

// Turns one row into filter expressions, with a prefix for the kind of object: "n/" nodes, "w/"
// ways, "a/" areas.
std::vector<std::string> OsmRuleFilters(const TOsmRule& rule) {
  // Must agree with RuleMatches, where "*" means any value but "no": the shop row gives "shop!=no"
  // and the cafe row "amenity=cafe".
  const std::string tag =
      std::string(rule.key) + (std::string_view(rule.value) == "*" ? "!=no" : std::string("=") + rule.value);
  switch (rule.shape) {
    case TOsmShape::Point:
      // A point that may also come from an area's centre needs both expressions, or the areas
      // would be missing: "n/amenity=cafe" and "a/amenity=cafe".
      if (rule.flags & KOsmAreaCentre) return {"n/" + tag, "a/" + tag};
      return {"n/" + tag};
    case TOsmShape::Line:
      return {"w/" + tag};
    case TOsmShape::Area:
      break;
  }
  return {"a/" + tag};
}

// Gathers the expressions by layer. They test one row each and know nothing of the order of the
// rows, so they can select more than a layer holds: a building with landuse=retail passes a filter
// of "land/minor" too, though OsmFeature puts it in "building". Lines with area=yes pass as well.
std::vector<std::pair<std::string, std::vector<std::string>>> OsmLayerFilters() {
  std::vector<std::pair<std::string, std::vector<std::string>>> filters;
  // Entering all layers first fixes their order and keeps a layer in the result even if no row
  // names it.
  for (const std::string& layer : KLayers) filters.emplace_back(layer, std::vector<std::string>());
  for (const TOsmRule& rule : KRules) {
    const auto layer =
        std::find_if(filters.begin(), filters.end(), [&](const auto& f) { return f.first == rule.layer; });
    // A misspelt layer in the table stops here with an exception, where skipping the row would
    // lose its objects unnoticed.
    if (layer == filters.end()) throw std::logic_error("a rule names a layer that is not written");
    for (std::string& filter : OsmRuleFilters(rule)) layer->second.push_back(std::move(filter));
  }
  return filters;
}

}  // namespace VeldspireTest
