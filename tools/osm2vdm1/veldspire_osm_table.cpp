// The converter's tag table and the feature information it gives.
#include "osm2vdm1/veldspire_osm_table.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <stdexcept>

#include "base/veldspire_string.h"
#include "mapdata/veldspire_feature_info.h"

namespace VeldspireTest {

using VeldspireCore::FeatureInfo;
using VeldspireCore::FeatureType;

namespace {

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
    // Places.
    {P, "place", "country", "place/major", "cry"},
    {P, "place", "state", "place/major", "sta"},
    {P, "place", "city", "place/major", "cit"},
    {P, "place", "town", "place/major", "tow"},
    {P, "place", "village", "place/minor", "vil"},
    {P, "place", "suburb", "place/minor", "sub"},
    {P, "place", "hamlet", "place/minor", "ham"},
    {P, "place", "neighbourhood", "place/minor", "nei"},
    // Stations.
    {P, "railway", "station", "amenity/minor", "stn"},
    {P, "railway", "halt", "amenity/minor", "hlt"},
};
// clang-format on

const std::vector<std::string> KLayers = {"land/major",  "land/minor",  "water",        "waterway", "building",
                                          "railway",     "path",        "road/minor",   "road/mid", "road/major",
                                          "place/minor", "place/major", "amenity/minor"};

std::string_view TagValue(const TOsmTags& tags, std::string_view key) {
  for (const auto& [k, v] : tags)
    if (k == key) return v;
  return {};
}

bool HasTag(const TOsmTags& tags, std::string_view key) {
  return std::any_of(tags.begin(), tags.end(), [&](const auto& tag) { return tag.first == key; });
}

bool RuleMatches(const TOsmRule& rule, const TOsmTags& tags) {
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
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end == text.data()) return std::nullopt;
  return value;
}

// A positive length in metres ("12", "12.5 m", "40 ft"); none when the
// text is not one.
std::optional<double> Length(std::string_view text) {
  const VeldspireCore::String string(text.data(), text.size());
  size_t used = 0;
  const double metres = string.ToDimension(&used);
  if (used == 0 || !(metres > 0) || metres > 10000) return std::nullopt;
  return metres;
}

std::string Decimal(double value) {
  char text[32];
  const auto [end, error] = std::to_chars(text, text + sizeof text, value);
  return std::string(text, error == std::errc() ? end : text);
}

// A "name:xx" key of a language (letters, '-' or '_' after the colon).
bool IsLanguageName(std::string_view key) {
  if (key.substr(0, 5) != "name:" || key.size() == 5 || key.size() > 16) return false;
  return std::all_of(key.begin() + 5, key.end(),
                     [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-' || c == '_'; });
}

uint32_t RouteFeatureInfo(FeatureInfo info, const TOsmRule& rule, const TOsmTags& tags) {
  const std::string_view bridge = TagValue(tags, "bridge");
  const std::string_view tunnel = TagValue(tags, "tunnel");
  if (!bridge.empty() && bridge != "no")
    info.SetField(FeatureInfo::Field::BridgeTunnel, FeatureInfo::KBridge);
  else if (!tunnel.empty() && tunnel != "no")
    info.SetField(FeatureInfo::Field::BridgeTunnel, FeatureInfo::KTunnel);
  const std::string_view oneWay = TagValue(tags, "oneway");
  const std::string_view junction = TagValue(tags, "junction");
  const bool roundabout = junction == "roundabout" || junction == "circular";
  if (roundabout) info.SetField(FeatureInfo::Field::Roundabout, 1);
  if (IsOneOf(oneWay, {"yes", "true", "1"}))
    info.SetField(FeatureInfo::Field::OneWayForward, 1);
  else if (IsOneOf(oneWay, {"-1", "reverse"}))
    info.SetField(FeatureInfo::Field::OneWayBackward, 1);
  else if (oneWay.empty() && ((rule.flags & KOsmImpliedOneWay) || roundabout))
    info.SetField(FeatureInfo::Field::OneWayForward, 1);
  return info.RawValue();
}

}  // namespace

const std::vector<TOsmRule>& OsmRules() { return KRules; }

const std::vector<std::string>& OsmLayers() { return KLayers; }

VeldspireCore::FeatureType OsmRuleType(const TOsmRule& rule) {
  return VeldspireCore::FeatureTypeFromName(VeldspireCore::String(rule.type));
}

std::optional<TOsmFeature> OsmFeature(TOsmShape shape, const TOsmTags& tags) {
  if (shape == TOsmShape::Line && TagValue(tags, "area") == "yes") return std::nullopt;
  const auto rule = std::find_if(KRules.begin(), KRules.end(),
                                 [&](const TOsmRule& r) { return r.shape == shape && RuleMatches(r, tags); });
  if (rule == KRules.end()) return std::nullopt;

  TOsmFeature feature;
  feature.rule = &*rule;
  FeatureInfo info(OsmRuleType(*rule));
  if (const std::optional<long> level = LeadingInteger(TagValue(tags, "layer")))
    info.SetField(FeatureInfo::Field::Level, static_cast<uint32_t>(std::clamp(*level, -8L, 7L)));
  feature.featureInfo = info.IsRoute() ? RouteFeatureInfo(info, *rule, tags) : info.RawValue();

  feature.attributes = std::string(TagValue(tags, "name"));
  auto append = [&feature](std::string_view key, std::string_view value) {
    if (value.empty()) return;
    feature.attributes += '\0';
    feature.attributes += key;
    feature.attributes += '=';
    feature.attributes += value;
  };
  append("ref", TagValue(tags, "ref"));
  for (const auto& [key, value] : tags)
    if (IsLanguageName(key)) append(key, value);
  if (rule->flags & KOsmBuildingHeight) {
    std::optional<double> top = Length(TagValue(tags, "height"));
    if (!top && HasTag(tags, "building:levels")) {
      const std::optional<double> levels = Length(TagValue(tags, "building:levels"));
      if (levels) top = *levels * 3;
    }
    if (top) append("_t", Decimal(*top));
  }
  return feature;
}

std::vector<std::pair<std::string, std::vector<std::string>>> OsmLayerFilters() {
  std::vector<std::pair<std::string, std::vector<std::string>>> filters;
  for (const std::string& layer : KLayers) filters.emplace_back(layer, std::vector<std::string>());
  for (const TOsmRule& rule : KRules) {
    const char* prefix = rule.shape == TOsmShape::Point ? "n/" : rule.shape == TOsmShape::Line ? "w/" : "a/";
    const std::string value = std::string_view(rule.value) == "*" ? "!=no" : std::string("=") + rule.value;
    const auto layer =
        std::find_if(filters.begin(), filters.end(), [&](const auto& f) { return f.first == rule.layer; });
    if (layer == filters.end()) throw std::logic_error("a rule names a layer that is not written");
    layer->second.push_back(prefix + std::string(rule.key) + value);
  }
  return filters;
}

}  // namespace VeldspireTest
