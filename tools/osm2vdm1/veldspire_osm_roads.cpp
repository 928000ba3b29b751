// The routing output of the OSM converter: roads with their route words,
// turn restrictions, traffic signals, motorway junctions and the A* route
// tables.
#include "osm2vdm1/veldspire_osm_roads.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <stdexcept>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include <osmium/handler.hpp>
#include <osmium/handler/node_locations_for_ways.hpp>
#include <osmium/index/map/flex_mem.hpp>
#include <osmium/io/any_input.hpp>
#include <osmium/visitor.hpp>

#include "base/veldspire_stream.h"
#include "base/veldspire_string.h"
#include "mapdata/veldspire_feature_info.h"
#include "mapdata/veldspire_type1_map_database.h"
#include "osm2vdm1/veldspire_osm_find_index.h"
#include "routing/veldspire_route_info2.h"

namespace VeldspireTest {

using VeldspireCore::FeatureInfo;
using VeldspireCore::Point;

namespace {

using TField = FeatureInfo::Field;

std::string_view RoadTag(const TOsmTags& tags, std::string_view key) {
  for (const auto& [k, v] : tags)
    if (k == key) return v;
  return {};
}

bool RoadValueIsOneOf(std::string_view value, std::initializer_list<std::string_view> values) {
  return std::find(values.begin(), values.end(), value) != values.end();
}

// Highway values of roads that are not (or no longer) there to travel.
bool IsLifecycleHighway(std::string_view value) {
  return RoadValueIsOneOf(value, {"proposed", "construction", "planned", "abandoned", "disused", "razed", "dismantled",
                                  "demolished", "removed", "no", "none"});
}

bool IsFerryWay(const TOsmTags& tags) { return RoadTag(tags, "route") == "ferry"; }

// Access values that close a road to a kind of traveller. The router
// lets a closed road be used only inside the closed network round a route's
// start or end, which is what "destination" (no through traffic) means.
bool ClosesRoad(std::string_view value) {
  return RoadValueIsOneOf(value, {"no", "private", "agricultural", "forestry", "delivery", "agricultural;forestry",
                                  "military", "customers", "use_sidepath", "destination"});
}

// The first of the keys that the way has decides; the general "access"
// last.
bool ClosedFor(const TOsmTags& tags, std::initializer_list<std::string_view> keys) {
  for (std::string_view key : keys) {
    const std::string_view value = RoadTag(tags, key);
    if (!value.empty()) return ClosesRoad(value);
  }
  return ClosesRoad(RoadTag(tags, "access"));
}

// A positive number at the start of a limit ("3.5", "7.5 t", "4 m");
// none for "default", "none" and the like.
bool IsPositiveLimit(std::string_view value) {
  const VeldspireCore::String text(value.data(), value.size());
  size_t used = 0;
  const double number = text.ToDimension(&used);
  return used > 0 && number > 0;
}

// The table's rule for the highway value; null for values the table does
// not know.
const TOsmRule* HighwayRule(std::string_view value) {
  for (const TOsmRule& rule : OsmRules())
    if (rule.shape == TOsmShape::Line && std::string_view(rule.key) == "highway" && value == rule.value) return &rule;
  return nullptr;
}

void AppendAttribute(std::string& attributes, std::string_view key, std::string_view value) {
  if (value.empty()) return;
  attributes += '\0';
  attributes += key;
  attributes += '=';
  attributes += value;
}

bool IsRoadLanguageName(std::string_view key) {
  if (key.substr(0, 5) != "name:" || key.size() == 5 || key.size() > 16) return false;
  return std::all_of(key.begin() + 5, key.end(),
                     [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-' || c == '_'; });
}

void AppendUtf8Unit(std::string& out, uint32_t unit) {
  if (unit < 0x80) {
    out += char(unit);
  } else if (unit < 0x800) {
    out += char(0xC0 | (unit >> 6));
    out += char(0x80 | (unit & 0x3F));
  } else {
    out += char(0xE0 | (unit >> 12));
    out += char(0x80 | ((unit >> 6) & 0x3F));
    out += char(0x80 | (unit & 0x3F));
  }
}

bool IsSurrogate(uint32_t unit) { return unit >= 0xD800 && unit < 0xE000; }

// The units of a restriction value: 15 bits each above a set low bit, so
// that neither is ever NUL.
std::pair<uint32_t, uint32_t> RestrictionUnits(uint32_t value) {
  return {((value >> 15) << 1) | 1, ((value & 0x7FFF) << 1) | 1};
}

// A restriction relation: the turn from the from way onto the to way at
// the via node.
struct TRoadRestriction {
  int64_t from = 0;
  int64_t via = 0;
  int64_t to = 0;
  bool mandatory = false;
};

enum class TRestrictionRead { Usable, Incomplete, ViaWay, Other };

TRestrictionRead ReadRestriction(const osmium::Relation& relation, TRoadRestriction& out) {
  std::string_view kind = relation.tags().get_value_by_key("restriction", "");
  if (kind.empty()) kind = relation.tags().get_value_by_key("restriction:motorcar", "");
  if (kind.substr(0, 3) == "no_")
    out.mandatory = false;
  else if (kind.substr(0, 5) == "only_")
    out.mandatory = true;
  else
    return TRestrictionRead::Other;
  int from = 0;
  int to = 0;
  int via = 0;
  bool viaWay = false;
  for (const osmium::RelationMember& member : relation.members()) {
    const std::string_view role = member.role();
    if (role == "from" && member.type() == osmium::item_type::way) {
      out.from = member.ref();
      from++;
    } else if (role == "to" && member.type() == osmium::item_type::way) {
      out.to = member.ref();
      to++;
    } else if (role == "via") {
      via++;
      if (member.type() == osmium::item_type::node)
        out.via = member.ref();
      else
        viaWay = true;
    }
  }
  if (viaWay) return TRestrictionRead::ViaWay;
  if (from != 1 || to != 1 || via != 1) return TRestrictionRead::Incomplete;
  return TRestrictionRead::Usable;
}

// A road way as read: its points with their OSM node ids, without repeats
// of the point before.
// Whether a barrier node stops motor vehicles: its own access tags decide
// where it has them, else its kind (bollards, chains, stiles and the like
// stop them; gates and lift gates do not).
bool BarrierStopsMotorVehicles(const TOsmTags& tags) {
  const std::string_view barrier = RoadTag(tags, "barrier");
  if (barrier.empty() || barrier == "no") return false;
  for (std::string_view key : {"motorcar", "motor_vehicle", "vehicle", "access"}) {
    const std::string_view value = RoadTag(tags, key);
    if (!value.empty()) return ClosesRoad(value);
  }
  return RoadValueIsOneOf(
      barrier, {"block", "bollard", "bus_trap", "chain", "cycle_barrier", "debris", "fence", "full-height_turnstile",
                "jersey_barrier", "kissing_gate", "log", "motorcycle_barrier", "planter", "rope", "stile",
                "sump_buster", "turnstile", "wall"});
}

struct TRoadWay {
  int64_t id = 0;
  std::vector<Point> points;
  std::vector<int64_t> nodes;
  TOsmFeature feature;
  std::string layer;
  bool ferry = false;
};

class CRoadHandler : public osmium::handler::Handler {
 public:
  CRoadHandler(Vdm1MapBuilder& builder, bool driveOnLeft, TOsmRoadFigures& figures)
      : m_builder(builder), m_driveOnLeft(driveOnLeft), m_figures(figures) {}

  void node(const osmium::Node& node) {
    if (!node.location().valid()) return;
    if (node.tags().has_key("barrier")) {
      TOsmTags tags;
      for (const osmium::Tag& tag : node.tags()) tags.emplace_back(tag.key(), tag.value());
      if (BarrierStopsMotorVehicles(tags)) m_barriers.insert(node.id());
    }
    const std::string_view highway = node.tags().get_value_by_key("highway", "");
    const bool signals = highway == "traffic_signals";
    if (!signals && highway != "motorway_junction") return;
    TNodePoint point;
    point.node = node.id();
    point.at = Vdm1WebMercatorPoint(node.location().lon(), node.location().lat());
    point.object.type = 0;
    point.object.integerAttribute = FeatureInfo(signals ? VeldspireCore::ThreeLetterFeatureType("trf")
                                                        : VeldspireCore::ThreeLetterFeatureType("jct"))
                                        .RawValue();
    if (!signals) {
      std::string attributes(node.tags().get_value_by_key("name", ""));
      AppendAttribute(attributes, "_jr", node.tags().get_value_by_key("ref", ""));
      point.object.attributes = attributes;
    }
    m_nodePoints.push_back(std::move(point));
    (signals ? m_figures.trafficSignals : m_figures.motorwayJunctions)++;
  }

  void way(const osmium::Way& way) {
    TOsmTags tags;
    for (const osmium::Tag& tag : way.tags()) tags.emplace_back(tag.key(), tag.value());
    if (!OsmIsRoadWay(tags)) return;
    TRoadWay road;
    road.id = way.id();
    for (const osmium::NodeRef& ref : way.nodes()) {
      if (!ref.location().valid()) continue;
      const Point p = RoadNodePoint(ref.ref(), Vdm1WebMercatorPoint(ref.location().lon(), ref.location().lat()));
      if (!road.points.empty() && road.points.back() == p) continue;
      road.points.push_back(p);
      road.nodes.push_back(ref.ref());
    }
    // Other names and addresses, as the rest of the conversion gives them.
    std::optional<TOsmFeature> feature = OsmRoadFeature(tags, m_driveOnLeft, &road.layer);
    OsmCompleteForFind(TOsmShape::Line, tags, feature, road.points, m_builder);
    if (road.points.size() < 2) return;
    road.feature = std::move(*feature);
    road.ferry = IsFerryWay(tags);
    m_ways.push_back(std::move(road));
  }

  std::vector<TRoadWay>& Ways() { return m_ways; }
  const std::unordered_set<int64_t>& Barriers() const { return m_barriers; }

  // Files the traffic signals and motorway junctions, each at the point
  // its node has on the roads.
  void FilePoints() {
    for (TNodePoint& point : m_nodePoints) {
      const auto found = m_roadNodes.find(point.node);
      point.object.contours = {{found == m_roadNodes.end() ? point.at : found->second}};
      m_builder.Add("amenity/minor", std::move(point.object));
    }
    m_nodePoints.clear();
  }

 private:
  // A traffic signal or motorway junction, filed once the roads have
  // given its node its point.
  struct TNodePoint {
    int64_t node = 0;
    Point at;
    Vdm1Object object;
  };

  struct TPointHash {
    size_t operator()(const Point& p) const noexcept {
      return std::hash<uint64_t>()((uint64_t(uint32_t(p.x)) << 32) | uint32_t(p.y));
    }
  };

  // The point of a road node: where its location falls in map units, or,
  // when a different node of the roads has that point already (two nodes
  // at one position, or within a map unit of each other), the nearest
  // point free of road nodes. The road graph joins roads at equal points,
  // so distinct nodes must keep distinct points: ways that cross without a
  // shared node stay apart even where their nodes coincide.
  Point RoadNodePoint(int64_t node, Point at) {
    if (const auto known = m_roadNodes.find(node); known != m_roadNodes.end()) return known->second;
    for (int32_t ring = 1; m_roadPoints.count(at); ring++) {
      // The first free point round the position, ring by ring.
      bool placed = false;
      for (int32_t dy = -ring; dy <= ring && !placed; dy++)
        for (int32_t dx = -ring; dx <= ring && !placed; dx++) {
          if (std::max(std::abs(dx), std::abs(dy)) != ring) continue;
          const Point candidate(at.x + dx, at.y + dy);
          if (m_roadPoints.count(candidate)) continue;
          at = candidate;
          placed = true;
          m_figures.nodesMoved++;
        }
    }
    m_roadNodes.emplace(node, at);
    m_roadPoints.insert(at);
    return at;
  }

  Vdm1MapBuilder& m_builder;
  bool m_driveOnLeft;
  TOsmRoadFigures& m_figures;
  std::vector<TRoadWay> m_ways;
  // Nodes whose barrier stops motor vehicles.
  std::unordered_set<int64_t> m_barriers;
  std::vector<TNodePoint> m_nodePoints;
  // The points of the roads' nodes, and the points taken.
  std::unordered_map<int64_t, Point> m_roadNodes;
  std::unordered_set<Point, TPointHash> m_roadPoints;
};

// Where a restriction's arm lies on its way: next to the first or the
// last point, with the value it carries.
struct TArmValue {
  bool atEnd = false;
  uint32_t value = 0;
};

// The next restriction id whose value units are no surrogates (the value
// is stored as UTF-16 units in a UTF-8 text).
uint32_t NextRestrictionId(uint32_t& id) {
  for (;;) {
    const uint32_t candidate = id++;
    bool usable = true;
    for (uint32_t kind = 0; kind < 8; kind++) {
      const auto [c0, c1] = RestrictionUnits(candidate * 8 + kind);
      usable &= !IsSurrogate(c0) && !IsSurrogate(c1);
    }
    if (usable) return candidate;
  }
}

// Cuts the ways where restrictions need their arms as objects of their
// own and round the barriers that stop motor vehicles, gives the arms their
// restriction values, closes the pieces holding such a barrier to motor
// vehicles (they can still reach the points next to it) and files the
// roads.
void FileRoads(std::vector<TRoadWay>& ways, const std::vector<TRoadRestriction>& restrictions,
               const std::unordered_set<int64_t>& barriers, Vdm1MapBuilder& builder, TOsmRoadFigures& figures) {
  std::unordered_map<int64_t, size_t> wayIndex;
  std::unordered_map<int64_t, uint32_t> uses;
  for (size_t i = 0; i < ways.size(); i++) {
    wayIndex.emplace(ways[i].id, i);
    for (int64_t node : ways[i].nodes) uses[node]++;
  }
  auto junction = [&uses](int64_t node) { return uses[node] >= 2; };

  // The point index of the junction or way end nearest to the arm's end
  // along the way: the arm runs from there to the via node.
  auto armCut = [&](const TRoadWay& way, bool atEnd) -> size_t {
    const size_t n = way.nodes.size();
    if (atEnd) {
      for (size_t j = n - 1; j-- > 0;)
        if (junction(way.nodes[j])) return j;
      return 0;
    }
    for (size_t j = 1; j < n; j++)
      if (junction(way.nodes[j])) return j;
    return n - 1;
  };

  std::map<size_t, std::vector<TArmValue>> armValues;
  std::map<size_t, std::set<size_t>> cuts;
  uint32_t nextId = 1;
  for (const TRoadRestriction& r : restrictions) {
    const auto from = wayIndex.find(r.from);
    const auto to = wayIndex.find(r.to);
    if (from == wayIndex.end() || to == wayIndex.end()) {
      figures.restrictionsWithoutRoads++;
      continue;
    }
    const TRoadWay& fromWay = ways[from->second];
    const TRoadWay& toWay = ways[to->second];
    // The from way must end at the via node and the to way start there
    // (either may be digitised the other way); a closed way has no single
    // arm there.
    auto side = [&r](const TRoadWay& way, bool& atEnd) {
      const bool closed = way.nodes.front() == way.nodes.back();
      if (closed) return false;
      if (way.nodes.back() == r.via) {
        atEnd = true;
        return true;
      }
      atEnd = false;
      return way.nodes.front() == r.via;
    };
    bool fromAtEnd = false;
    bool toAtEnd = false;
    if (!side(fromWay, fromAtEnd) || !side(toWay, toAtEnd)) {
      figures.restrictionsNotAtEnds++;
      continue;
    }
    const uint32_t id = NextRestrictionId(nextId);
    const uint32_t fromKind = r.mandatory ? 4 : 0;
    const uint32_t toKind = r.mandatory ? 6 : 2;
    armValues[from->second].push_back({fromAtEnd, id * 8 + fromKind});
    armValues[to->second].push_back({toAtEnd, id * 8 + toKind});
    cuts[from->second].insert(armCut(fromWay, fromAtEnd));
    cuts[to->second].insert(armCut(toWay, toAtEnd));
    figures.restrictions++;
  }

  for (size_t i = 0; i < ways.size(); i++) {
    TRoadWay& way = ways[i];
    const size_t n = way.points.size();
    std::set<size_t> wayCuts;
    if (const auto found = cuts.find(i); found != cuts.end()) wayCuts = found->second;
    std::vector<size_t> barrierPoints;
    for (size_t j = 0; j < n; j++) {
      if (!barriers.count(way.nodes[j])) continue;
      barrierPoints.push_back(j);
      if (j > 0) wayCuts.insert(j - 1);
      wayCuts.insert(j + 1);
    }
    std::vector<size_t> bounds{0};
    for (size_t cut : wayCuts)
      if (cut > 0 && cut + 1 < n) bounds.push_back(cut);
    bounds.push_back(n - 1);
    if (bounds.size() > 2) figures.waysCut++;
    std::vector<uint32_t> startValues;
    std::vector<uint32_t> endValues;
    if (const auto found = armValues.find(i); found != armValues.end())
      for (const TArmValue& arm : found->second) (arm.atEnd ? endValues : startValues).push_back(arm.value);
    for (size_t piece = 0; piece + 1 < bounds.size(); piece++) {
      Vdm1Object object;
      object.type = 1;
      object.contours = {std::vector<Point>(way.points.begin() + long(bounds[piece]),
                                            way.points.begin() + long(bounds[piece + 1]) + 1)};
      object.integerAttribute = way.feature.featureInfo;
      for (size_t j : barrierPoints)
        if (j >= bounds[piece] && j <= bounds[piece + 1]) {
          object.integerAttribute = *object.integerAttribute | FeatureInfo::KNoMotorVehicles;
          figures.barrierPieces++;
          break;
        }
      std::string attributes = way.feature.attributes;
      std::vector<uint32_t> values;
      if (piece == 0) values = startValues;
      if (piece + 2 == bounds.size()) values.insert(values.end(), endValues.begin(), endValues.end());
      if (!values.empty()) AppendAttribute(attributes, "_R", OsmRestrictionText(values));
      object.attributes = std::move(attributes);
      builder.Add(way.layer, std::move(object));
    }
    (way.ferry ? figures.ferries : figures.roads)++;
  }
}

}  // namespace

bool OsmIsRoadWay(const TOsmTags& tags) {
  if (RoadTag(tags, "area") == "yes") return false;
  const std::string_view highway = RoadTag(tags, "highway");
  if (!highway.empty()) return !IsLifecycleHighway(highway);
  return IsFerryWay(tags);
}

bool OsmIsRoutableLayer(std::string_view layer) {
  return RoadValueIsOneOf(layer, {"road/major", "road/mid", "road/minor", "path", KOsmFerryLayer});
}

TOsmFeature OsmRoadFeature(const TOsmTags& tags, bool driveOnLeft, std::string* layer) {
  const std::string_view highway = RoadTag(tags, "highway");
  const TOsmRule* rule = highway.empty() ? nullptr : HighwayRule(highway);
  TOsmFeature feature;
  uint32_t type = 31;
  if (rule) {
    // The table gives the type, level, bridge, tunnel, direction and the
    // label with "ref" and the names in other languages.
    feature = *OsmFeature(TOsmShape::Line, tags);
    if (layer) *layer = rule->layer;
  } else {
    if (IsFerryWay(tags) && highway.empty()) {
      const bool vehicles = RoadValueIsOneOf(RoadTag(tags, "motor_vehicle"), {"yes", "designated"}) ||
                            RoadValueIsOneOf(RoadTag(tags, "motorcar"), {"yes", "designated"});
      type = vehicles ? 14 : 15;
      if (layer) *layer = KOsmFerryLayer;
    } else if (layer) {
      *layer = "road/minor";
    }
    // A way with route=ferry and an unknown highway value stays unknown.
    feature.attributes = std::string(RoadTag(tags, "name"));
    AppendAttribute(feature.attributes, "ref", RoadTag(tags, "ref"));
    for (const auto& [key, value] : tags)
      if (IsRoadLanguageName(key)) AppendAttribute(feature.attributes, key, value);
    FeatureInfo info(static_cast<VeldspireCore::FeatureType>(type));
    const std::string_view levelText = RoadTag(tags, "layer");
    long level = 0;
    if (std::from_chars(levelText.data(), levelText.data() + levelText.size(), level).ec == std::errc())
      info.SetField(TField::Level, uint32_t(std::clamp(level, -8L, 7L)));
    const std::string_view bridge = RoadTag(tags, "bridge");
    const std::string_view tunnel = RoadTag(tags, "tunnel");
    if (!bridge.empty() && bridge != "no")
      info.SetField(TField::BridgeTunnel, FeatureInfo::KBridge);
    else if (!tunnel.empty() && tunnel != "no")
      info.SetField(TField::BridgeTunnel, FeatureInfo::KTunnel);
    const std::string_view oneWay = RoadTag(tags, "oneway");
    const bool roundabout = RoadValueIsOneOf(RoadTag(tags, "junction"), {"roundabout", "circular"});
    if (roundabout) info.SetField(TField::Roundabout, 1);
    if (RoadValueIsOneOf(oneWay, {"yes", "true", "1"}) || (oneWay.empty() && roundabout))
      info.SetField(TField::OneWayForward, 1);
    else if (RoadValueIsOneOf(oneWay, {"-1", "reverse"}))
      info.SetField(TField::OneWayBackward, 1);
    feature.featureInfo = info.RawValue();
  }

  FeatureInfo info;
  info.SetField(TField::RawValue, feature.featureInfo);
  if (driveOnLeft) info.SetField(TField::DriveOnLeft, 1);
  if (RoadTag(tags, "toll") == "yes") info.SetField(TField::Toll, 1);
  const std::string_view maxSpeed = RoadTag(tags, "maxspeed");
  if (!maxSpeed.empty()) {
    const double speed = VeldspireCore::OsmSpeedLimit(VeldspireCore::String(maxSpeed.data(), maxSpeed.size()));
    if (speed >= 1) info.SetField(TField::SpeedLimit, uint32_t(std::min(speed + 0.5, 255.0)));
  }
  if (ClosedFor(tags, {"foot"})) info.SetField(TField::NoPedestrians, 1);
  if (ClosedFor(tags, {"bicycle", "vehicle"})) info.SetField(TField::NoCycles, 1);
  if (ClosedFor(tags, {"motorcar", "motor_vehicle", "vehicle"})) info.SetField(TField::NoMotorVehicles, 1);
  if (ClosedFor(tags, {"emergency"})) info.SetField(TField::NoEmergencyVehicles, 1);

  AppendAttribute(feature.attributes, "_d", RoadTag(tags, "destination"));
  bool limited = false;
  for (const char* key : {"maxweight", "maxheight", "maxwidth", "maxlength"}) {
    const std::string_view value = RoadTag(tags, key);
    if (!IsPositiveLimit(value)) continue;
    AppendAttribute(feature.attributes, std::string("_") + key, value);
    limited = true;
  }
  if (RoadTag(tags, "hazmat") == "no") {
    AppendAttribute(feature.attributes, "_hazmat", "no");
    limited = true;
  }
  if (limited) info.SetField(TField::OtherAccessRestricted, 1);
  feature.featureInfo = info.RawValue();
  return feature;
}

std::string OsmRestrictionText(const std::vector<uint32_t>& values) {
  std::string text;
  for (uint32_t value : values) {
    const auto [c0, c1] = RestrictionUnits(value);
    if (IsSurrogate(c0) || IsSurrogate(c1)) throw std::logic_error("a restriction value that UTF-8 cannot hold");
    AppendUtf8Unit(text, c0);
    AppendUtf8Unit(text, c1);
  }
  return text;
}

void ReadOsmRoads(const std::string& path, Vdm1MapBuilder& builder, bool driveOnLeft, TOsmRoadFigures* figures) {
  using Index = osmium::index::map::FlexMem<osmium::unsigned_object_id_type, osmium::Location>;
  TOsmRoadFigures local;
  TOsmRoadFigures& counts = figures ? *figures : local;
  try {
    const osmium::io::File input{path};
    // First pass: the turn restrictions.
    std::vector<TRoadRestriction> restrictions;
    {
      osmium::io::Reader reader{input, osmium::osm_entity_bits::relation, osmium::io::read_meta::no};
      while (osmium::memory::Buffer buffer = reader.read()) {
        for (const osmium::Relation& relation : buffer.select<osmium::Relation>()) {
          if (std::string_view(relation.tags().get_value_by_key("type", "")) != "restriction") continue;
          TRoadRestriction restriction;
          switch (ReadRestriction(relation, restriction)) {
            case TRestrictionRead::Usable:
              restrictions.push_back(restriction);
              break;
            case TRestrictionRead::ViaWay:
              counts.restrictionsViaWay++;
              break;
            case TRestrictionRead::Incomplete:
              counts.restrictionsWithoutRoads++;
              break;
            case TRestrictionRead::Other:
              break;
          }
        }
      }
      reader.close();
    }
    // Second pass: node locations, the points and the roads.
    Index index;
    osmium::handler::NodeLocationsForWays<Index> locations{index};
    locations.ignore_errors();
    CRoadHandler handler(builder, driveOnLeft, counts);
    osmium::io::Reader reader{input, osmium::osm_entity_bits::node | osmium::osm_entity_bits::way,
                              osmium::io::read_meta::no};
    osmium::apply(reader, locations, handler);
    reader.close();
    handler.FilePoints();
    FileRoads(handler.Ways(), restrictions, handler.Barriers(), builder, counts);
  } catch (const std::logic_error&) {
    throw;
  } catch (const std::exception& e) {
    throw std::runtime_error("cannot read the roads of the OSM file " + path + ": " + e.what());
  }
}

Vdm1Writer OsmRoutableWriter(const Vdm1MapBuilder& builder) {
  // The map with its find indexes; the ferry layer is routable too.
  Vdm1Writer writer = OsmFindWriter(builder);
  // Bit 0 of the header flags: the driving side of the roads is known.
  writer.flags |= 1;
  writer.lowResolutionTable = true;
  for (Vdm1Layer& layer : writer.layers)
    if (OsmIsRoutableLayer(layer.name)) layer.contentFlags = KVdm1RoutableContent;
  return writer;
}

Vdm1File WriteOsmRoutableMap(const Vdm1MapBuilder& builder, TOsmRoadFigures* figures) {
  Vdm1Writer writer = OsmRoutableWriter(builder);
  // Object ids are record positions: the route tables go last, so that
  // writing their bytes moves no record.
  writer.extraTables = {{10, {}}, {12, {}}};
  const Vdm1File draft = writer.Write();
  auto db = std::make_unique<VeldspireCore::CType1MapDataBase>(draft.Stream(1 << 16));
  VeldspireCore::AStar::CRouteInfo graph(nullptr, {db.get()}, false, false, nullptr, nullptr);
  VeldspireCore::MemoryOutputStream out;
  int64_t extra = 0;
  graph.WriteSerialized(out, extra);
  std::vector<uint8_t> bytes = out.TakeBytes();
  writer.extraTables[0].bytes.assign(bytes.begin(), bytes.begin() + extra);
  writer.extraTables[1].bytes.assign(bytes.begin() + extra, bytes.end());
  Vdm1File file = writer.Write();
  if (file.TablePosition(10) != draft.TablePosition(10))
    throw std::logic_error("the route tables moved the map's records");
  if (figures) {
    figures->graphNodes = graph.Nodes().size();
    figures->graphArcs = graph.Arcs().size();
    figures->restrictionSets = graph.RestrictionSets().size();
    figures->trafficLightNodes = size_t(
        std::count_if(graph.Nodes().begin(), graph.Nodes().end(), [](const auto& n) { return n.TrafficLight(); }));
  }
  return file;
}

}  // namespace VeldspireTest
