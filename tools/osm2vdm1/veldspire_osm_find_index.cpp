// The converter's objects and indexes for finding places and addresses.
#include "osm2vdm1/veldspire_osm_find_index.h"

#include <algorithm>
#include <charconv>
#include <memory>
#include <set>

#include "base/veldspire_string.h"
#include "find/veldspire_place_bounds.h"
#include "geometry/veldspire_outline.h"
#include "mapdata/veldspire_basic_map_object.h"
#include "mapdata/veldspire_feature_info.h"
#include "mapdata/veldspire_feature_type.h"
#include "mapdata/veldspire_type1_map_database.h"
#include "osm2vdm1/veldspire_osm_converter.h"

namespace VeldspireTest {

using VeldspireCore::FeatureInfo;
using VeldspireCore::FeatureType;
using VeldspireCore::Point;

namespace {

constexpr TOsmShape KFindPoint = TOsmShape::Point;
constexpr TOsmShape KFindArea = TOsmShape::Area;

// The rules of the objects that only the searches need. The first two are
// chosen by the admin level, the others as the table's rules are.
// clang-format off
const std::vector<TOsmRule> KFindRules = {
    {KFindArea, "boundary", "administrative", "boundary/major", "bou"},
    {KFindArea, "boundary", "administrative", "boundary/minor", "bou"},
    {KFindPoint, "tourism", "*", "tourism", "att"},
    {KFindPoint, "amenity", "*", "amenity", "pbu"},
    {KFindPoint, "shop", "*", "amenity", "sho"},
};
const TOsmRule KPostCodeRule = {KFindPoint, "postal_code", "*", "postcode", "pco"};
const TOsmRule KAddressRule = {KFindPoint, "addr:housenumber", "*", "address", "add"};
// clang-format on

const std::vector<std::string> KFindLayers = {"boundary/major", "boundary/minor", "postcode",
                                              "address",        "amenity",        "tourism"};
const std::vector<const char*> KFindAreaKeys = {"boundary"};

// The names indexed besides the label and the "name:xx" names.
const std::vector<std::string> KIndexedNames = {
    "ref", "pco", "int_name", "alt_name", "addr:housename", "addr:housenumber"};

std::string_view FindTagValue(const TOsmTags& tags, std::string_view key) {
  for (const auto& [k, v] : tags)
    if (k == key) return v;
  return {};
}

bool FindHasTag(const TOsmTags& tags, std::string_view key) { return !FindTagValue(tags, key).empty(); }

// A "name:xx" key of a language, as the drawing table takes them.
bool FindIsLanguageName(std::string_view key) {
  if (key.substr(0, 5) != "name:" || key.size() == 5 || key.size() > 16) return false;
  return std::all_of(key.begin() + 5, key.end(),
                     [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-' || c == '_'; });
}

void AppendEntry(std::string& attributes, std::string_view key, std::string_view value) {
  if (value.empty()) return;
  attributes += '\0';
  attributes += key;
  attributes += '=';
  attributes += value;
}

// The label and names of an object that the drawing table did not take, as
// the table writes them: "name", then "ref" and the "name:xx" names.
std::string NameAttributes(const TOsmTags& tags) {
  std::string attributes(FindTagValue(tags, "name"));
  AppendEntry(attributes, "ref", FindTagValue(tags, "ref"));
  for (const auto& [key, value] : tags)
    if (FindIsLanguageName(key)) AppendEntry(attributes, key, value);
  return attributes;
}

// The other names and the address of the object.
void AppendFindAttributes(std::string& attributes, const TOsmTags& tags) {
  AppendEntry(attributes, "int_name", FindTagValue(tags, "int_name"));
  AppendEntry(attributes, "alt_name", FindTagValue(tags, "alt_name"));
  for (const auto& [key, value] : tags)
    if (key.starts_with("addr:") && key.size() > 5) AppendEntry(attributes, key, value);
}

// The feature type named by an OSM value ("place_of_worship"), or the
// rule's own when the name is no feature type of a non-route.
FeatureType PoiType(std::string_view value, const TOsmRule& rule) {
  std::string name(value);
  std::replace(name.begin(), name.end(), '_', ' ');
  const FeatureType type = VeldspireCore::FeatureTypeFromName(VeldspireCore::String(name));
  if (type == VeldspireCore::KInvalidFeatureType || static_cast<uint32_t>(type) <= 32) return OsmRuleType(rule);
  return type;
}

// What an object that the drawing table left out becomes for finding.
std::optional<TOsmFeature> FindFeature(TOsmShape shape, const TOsmTags& tags) {
  TOsmFeature feature;
  if (shape == KFindArea) {
    if (FindTagValue(tags, "boundary") != "administrative") return std::nullopt;
    const std::string_view text = FindTagValue(tags, "admin_level");
    uint32_t level = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), level);
    if (error != std::errc() || end != text.data() + text.size() || level < 2 || level > 10) return std::nullopt;
    feature.rule = &KFindRules[level == 2 ? 0 : 1];
    feature.featureInfo = FeatureInfo(OsmRuleType(*feature.rule), level).RawValue();
  } else if (shape == KFindPoint) {
    // Points of interest that can be found: named or numbered.
    if (!FindHasTag(tags, "name") && !FindHasTag(tags, "addr:housenumber")) return std::nullopt;
    for (size_t i = 2; i < KFindRules.size() && !feature.rule; i++) {
      const std::string_view value = FindTagValue(tags, KFindRules[i].key);
      if (!value.empty() && value != "no") {
        feature.rule = &KFindRules[i];
        feature.featureInfo = FeatureInfo(PoiType(value, KFindRules[i])).RawValue();
      }
    }
    if (!feature.rule) return std::nullopt;
  } else {
    return std::nullopt;
  }
  feature.attributes = NameAttributes(tags);
  return feature;
}

// Whether objects of the layer are what the building search looks through
// for house numbers.
bool TakesAddresses(const std::string& layer) {
  return layer == "building" || layer.starts_with("amenity") || layer == "tourism" || layer == "address";
}

Vdm1Object PointObject(const Point& point, const TOsmRule& rule, std::string attributes) {
  Vdm1Object object;
  object.type = 0;
  object.contours = {{point}};
  object.integerAttribute = FeatureInfo(OsmRuleType(rule)).RawValue();
  object.attributes = std::move(attributes);
  return object;
}

bool IsRoutableLayer(const std::string& layer) { return layer.starts_with("road/") || layer == "path"; }

// The label of an attribute text: what stands before the first entry.
std::string LabelOf(const std::string& attributes) { return attributes.substr(0, attributes.find('\0')); }

// A map object of an object of the builder, as the searches see it read
// from the map.
std::unique_ptr<VeldspireCore::CBasicMapObject> FindMapObject(const std::string& layer, const Vdm1Object& record,
                                                              std::shared_ptr<VeldspireCore::Projection> projection,
                                                              uint64_t id) {
  using namespace VeldspireCore;
  const MapObjectType type = static_cast<MapObjectType>(record.type);
  auto object = std::make_unique<CBasicMapObject>(RefCountedString(layer.c_str()), type, std::move(projection), id);
  for (const std::vector<Point>& points : record.contours) {
    Contour& contour = object->AppendContour();
    for (const Point& p : points) contour.AppendPoint(OutlinePoint(p));
    contour.SetClosed(type == MapObjectType::Polygon);
  }
  if (record.attributes) object->SetStringAttributes(String(*record.attributes));
  FeatureInfo info;
  info.SetField(FeatureInfo::Field::RawValue, record.integerAttribute.value_or(0));
  object->SetFeatureInfo(info);
  return object;
}

// The street index: for each named street of the routable layers (the
// roads but motorways and their links, and the footways, cycleways and
// other paths), every place and post-code point that holds it, decided
// with the place bounds that the street search of a map without a street
// index would make.
Vdm1StreetIndex StreetIndexOf(const Vdm1MapBuilder& builder, const Vdm1Writer& writer) {
  using namespace VeldspireCore;
  const Vdm1File withoutStreets = writer.Write();
  CType1MapDataBase map(withoutStreets.Stream());
  const std::shared_ptr<Projection> projection = map.Projection();
  const std::vector<CMapDataBase*> databases{&map};

  struct TPlace {
    size_t layer;
    int32_t tag;
    uint16_t attribute;
    std::unique_ptr<CBasicMapObject> object;
    std::unique_ptr<PlaceBounds> bounds;
  };
  std::vector<TPlace> places;
  const std::vector<std::string>& layers = builder.LayerNames();
  uint64_t id = 1;
  for (size_t l = 0; l < layers.size(); l++) {
    const bool postCode = layers[l] == "postcode";
    if (!postCode && !layers[l].starts_with("place/")) continue;
    const std::vector<Vdm1Object>& objects = builder.Objects(l);
    for (size_t i = 0; i < objects.size(); i++) {
      TPlace& place = places.emplace_back();
      place.layer = l;
      place.tag = static_cast<int32_t>(i);
      place.attribute = postCode ? 2 : 1;
      place.object = FindMapObject(layers[l], objects[i], projection, id++);
      place.bounds = std::make_unique<PlaceBounds>(*place.object, &databases, nullptr);
    }
  }

  Vdm1StreetIndex index;
  for (size_t l = 0; l < layers.size(); l++) {
    if (!IsRoutableLayer(layers[l])) continue;
    const std::vector<Vdm1Object>& objects = builder.Objects(l);
    for (size_t i = 0; i < objects.size(); i++) {
      const Vdm1Object& record = objects[i];
      if (!record.attributes || LabelOf(*record.attributes).empty()) continue;
      FeatureInfo info;
      info.SetField(FeatureInfo::Field::RawValue, record.integerAttribute.value_or(0));
      // Motorways and their links are no streets of a place; paths are.
      const FeatureType type = info.Type();
      if (!info.IsRoute() || static_cast<uint32_t>(type) <= 1 || !(FeatureTypeIsRoad(type) || FeatureTypeIsPath(type)))
        continue;
      const std::unique_ptr<CBasicMapObject> street = FindMapObject(layers[l], record, projection, id++);
      for (const TPlace& place : places)
        if (StreetIsInPlace(*place.bounds, *street))
          index.entries.push_back(
              {l, static_cast<int32_t>(i), std::nullopt, place.attribute, place.layer, place.tag, std::nullopt});
    }
  }
  return index;
}

}  // namespace

const std::vector<std::string>& OsmFindLayers() { return KFindLayers; }

const std::vector<const char*>& OsmFindAreaKeys() { return KFindAreaKeys; }

void OsmCompleteForFind(TOsmShape shape, const TOsmTags& tags, std::optional<TOsmFeature>& feature,
                        const std::vector<Point>& points, Vdm1MapBuilder& builder) {
  if (!feature) feature = FindFeature(shape, tags);
  if (feature) AppendFindAttributes(feature->attributes, tags);
  if (shape == KFindPoint && points.size() == 1) {
    // A place's post code becomes a post-code point of its own.
    const std::string_view postCode = FindTagValue(tags, "postal_code");
    if (feature && std::string_view(feature->rule->layer).starts_with("place/") && !postCode.empty()) {
      std::string attributes(postCode);
      AppendEntry(attributes, "pco", postCode);
      builder.Add(KPostCodeRule.layer, PointObject(points[0], KPostCodeRule, std::move(attributes)));
    }
  }
  // A house number on an object that the building search does not look
  // through: an address point at the node, or at the middle of the way.
  // A point of interest that carries its own address gives an address
  // point too, with its address parts alone (its name stays its own): the
  // address of its position is then its own, whatever building stands
  // beside it.
  if (!FindHasTag(tags, "addr:housenumber") || points.empty() || shape == KFindArea) return;
  const bool pointOfInterest = shape == KFindPoint && feature && TakesAddresses(feature->rule->layer);
  if (feature && TakesAddresses(feature->rule->layer) && !pointOfInterest) return;
  // A closed way tagged as a building is the building polygon, which
  // carries the number itself; "building=no" is no building.
  const std::string_view building = FindTagValue(tags, "building");
  if (shape == TOsmShape::Line && !building.empty() && building != "no" && points.size() > 2 &&
      points.front() == points.back())
    return;
  const auto [left, right] =
      std::minmax_element(points.begin(), points.end(), [](const Point& a, const Point& b) { return a.x < b.x; });
  const auto [bottom, top] =
      std::minmax_element(points.begin(), points.end(), [](const Point& a, const Point& b) { return a.y < b.y; });
  const Point middle(static_cast<int32_t>((int64_t{left->x} + right->x) / 2),
                     static_cast<int32_t>((int64_t{bottom->y} + top->y) / 2));
  std::string attributes(pointOfInterest ? std::string_view() : FindTagValue(tags, "name"));
  if (pointOfInterest) {
    for (const auto& [key, value] : tags)
      if (key.starts_with("addr:") && key.size() > 5) AppendEntry(attributes, key, value);
  } else {
    AppendFindAttributes(attributes, tags);
  }
  builder.Add(KAddressRule.layer, PointObject(middle, KAddressRule, std::move(attributes)));
}

std::vector<std::string> OsmIndexedNames(const Vdm1MapBuilder& builder) {
  std::set<std::string> languages;
  for (size_t l = 0; l < builder.LayerNames().size(); l++)
    for (const Vdm1Object& object : builder.Objects(l)) {
      if (!object.attributes) continue;
      const std::string& text = *object.attributes;
      for (size_t start = text.find('\0'); start != std::string::npos; start = text.find('\0', start + 1)) {
        const size_t equals = text.find('=', start + 1);
        if (equals == std::string::npos) break;
        const std::string key = text.substr(start + 1, equals - start - 1);
        if (FindIsLanguageName(key)) languages.insert(key);
      }
    }
  std::vector<std::string> names = KIndexedNames;
  names.insert(names.end(), languages.begin(), languages.end());
  return names;
}

Vdm1Writer OsmFindWriter(const Vdm1MapBuilder& builder) {
  Vdm1Writer writer = builder.Writer();
  writer.lowResolutionTable = true;
  // The other layers are drawn too: a layer of no content kind is left out
  // of map tiles.
  for (Vdm1Layer& layer : writer.layers)
    layer.contentFlags = IsRoutableLayer(layer.name) ? KVdm1RoutableContent : KVdm1FullDetailOnly | KVdm1DrawnContent;

  Vdm1TextIndex texts;
  texts.attributeNames = OsmIndexedNames(builder);
  for (size_t l = 0; l < builder.LayerNames().size(); l++) {
    const std::vector<Vdm1Object>& objects = builder.Objects(l);
    for (size_t i = 0; i < objects.size(); i++) {
      if (!objects[i].attributes) continue;
      for (Vdm1IndexedText& text :
           Vdm1IndexTexts(l, static_cast<int32_t>(i), *objects[i].attributes, texts.attributeNames))
        texts.texts.push_back(std::move(text));
    }
  }
  writer.textIndex = std::move(texts);
  writer.streetIndex = StreetIndexOf(builder, writer);
  return writer;
}

Vdm1File OsmFindMap(const std::string& path) {
  Vdm1MapBuilder builder = OsmMapBuilder(OsmMapName(path));
  ReadOsmFile(path, builder);
  return OsmFindWriter(builder).Write();
}

}  // namespace VeldspireTest
