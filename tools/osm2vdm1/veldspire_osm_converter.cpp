// Reading OSM files with libosmium into the map builder.
#include "osm2vdm1/veldspire_osm_converter.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>
#include <stdexcept>
#include <utility>
#include <vector>

#include <osmium/area/assembler.hpp>
#include <osmium/area/multipolygon_manager.hpp>
#include <osmium/handler.hpp>
#include <osmium/handler/node_locations_for_ways.hpp>
#include <osmium/index/map/flex_mem.hpp>
#include <osmium/io/any_input.hpp>
#include <osmium/relations/manager_util.hpp>
#include <osmium/tags/tags_filter.hpp>
#include <osmium/visitor.hpp>

#include "geometry/veldspire_outline.h"
#include "mapdata/veldspire_feature_info.h"
#include "mapdata/veldspire_feature_type.h"
#include "osm2vdm1/veldspire_osm_borders.h"
#include "osm2vdm1/veldspire_osm_find_index.h"
#include "osm2vdm1/veldspire_osm_roads.h"
#include "osm2vdm1/veldspire_osm_table.h"

namespace VeldspireTest {

using VeldspireCore::FeatureInfo;
using VeldspireCore::Point;

namespace {

TOsmTags Tags(const osmium::TagList& list) {
  TOsmTags tags;
  for (const osmium::Tag& tag : list) tags.emplace_back(tag.key(), tag.value());
  return tags;
}

// The points of nodes with locations, in map units, without repeats of the
// point before.
std::vector<Point> Points(const osmium::NodeRefList& nodes) {
  std::vector<Point> points;
  points.reserve(nodes.size());
  for (const osmium::NodeRef& node : nodes) {
    if (!node.location().valid()) continue;
    const Point p = Vdm1WebMercatorPoint(node.location().lon(), node.location().lat());
    if (points.empty() || points.back() != p) points.push_back(p);
  }
  return points;
}

// A ring without its closing point; empty when fewer than three points
// remain.
std::vector<Point> Ring(const osmium::NodeRefList& nodes) {
  std::vector<Point> ring = Points(nodes);
  if (ring.size() > 1 && ring.front() == ring.back()) ring.pop_back();
  if (ring.size() < 3) ring.clear();
  return ring;
}

// A point inside the polygon of the rings (outer rings and their holes):
// its centroid when that lies inside, else the middle of the widest piece
// of the horizontal line through the centroid that does; none for a
// polygon without area.
std::optional<Point> PointInside(const std::vector<std::vector<Point>>& rings) {
  VeldspireCore::Outline outline;
  for (const std::vector<Point>& ring : rings) {
    VeldspireCore::Contour& contour = outline.AppendContour();
    for (const Point& p : ring) contour.AppendPoint(VeldspireCore::OutlinePoint(p));
    contour.SetClosed(true);
  }
  if (outline.Area() == 0) return std::nullopt;
  const VeldspireCore::PointFP centre = outline.CenterOfGravity();
  if (outline.Contains(centre.x, centre.y))
    return Point(int32_t(std::lround(centre.x)), int32_t(std::lround(centre.y)));
  // The crossings of the edges with the line; under the even-odd rule the
  // pieces between the first and second, third and fourth ... lie inside.
  std::vector<double> crossings;
  for (const std::vector<Point>& ring : rings)
    for (size_t i = 0; i < ring.size(); i++) {
      const Point& a = ring[i];
      const Point& b = ring[(i + 1) % ring.size()];
      if ((a.y <= centre.y) == (b.y <= centre.y)) continue;
      crossings.push_back(a.x + (centre.y - a.y) * double(b.x - a.x) / double(b.y - a.y));
    }
  std::sort(crossings.begin(), crossings.end());
  double widest = 0, middle = 0;
  for (size_t i = 0; i + 1 < crossings.size(); i += 2)
    if (crossings[i + 1] - crossings[i] > widest) {
      widest = crossings[i + 1] - crossings[i];
      middle = (crossings[i] + crossings[i + 1]) / 2;
    }
  if (widest == 0) return std::nullopt;
  return Point(int32_t(std::lround(middle)), int32_t(std::lround(centre.y)));
}

class COsmHandler : public osmium::handler::Handler {
 public:
  COsmHandler(Vdm1MapBuilder& builder, const COsmBorderLevels& borders, bool leaveOutRoads)
      : m_builder(builder), m_borders(borders), m_leaveOutRoads(leaveOutRoads) {}

  void node(const osmium::Node& node) {
    if (node.tags().empty() || !node.location().valid()) return;
    const TOsmTags tags = Tags(node.tags());
    auto feature = OsmFeature(TOsmShape::Point, tags);
    const Point point = Vdm1WebMercatorPoint(node.location().lon(), node.location().lat());
    OsmCompleteForFind(TOsmShape::Point, tags, feature, {point}, m_builder);
    if (!feature) return;
    Vdm1Object object;
    object.type = 0;
    object.contours = {{point}};
    Add(*feature, std::move(object));
  }

  void way(const osmium::Way& way) {
    const TOsmTags tags = Tags(way.tags());
    // Borders, whose ways often carry no tags of their own.
    const std::optional<uint32_t> level = m_borders.Level(way.id(), tags);
    if (tags.empty() && !level) return;
    std::vector<Point> points = Points(way.nodes());
    if (level && points.size() >= 2) {
      Vdm1Object border;
      border.type = 1;
      border.contours = {points};
      border.integerAttribute = FeatureInfo(VeldspireCore::ThreeLetterFeatureType("bou"), *level).RawValue();
      m_builder.Add(KOsmBorderLayer, std::move(border));
    }
    if (tags.empty()) return;
    // The roads come from the routing output when it runs.
    if (m_leaveOutRoads && OsmIsRoadWay(tags)) return;
    auto feature = OsmFeature(TOsmShape::Line, tags);
    OsmCompleteForFind(TOsmShape::Line, tags, feature, points, m_builder);
    if (!feature || points.size() < 2) return;
    Vdm1Object object;
    object.type = 1;
    object.contours = {std::move(points)};
    Add(*feature, std::move(object));
  }

  void area(const osmium::Area& area) {
    const TOsmTags tags = Tags(area.tags());
    auto feature = OsmFeature(TOsmShape::Area, tags);
    OsmCompleteForFind(TOsmShape::Area, tags, feature, {}, m_builder);
    auto centre = OsmAreaCentreFeature(tags);
    if (!feature && !centre) return;
    Vdm1Object object;
    object.type = 2;
    for (const osmium::OuterRing& outer : area.outer_rings()) {
      std::vector<Point> ring = Ring(outer);
      if (ring.empty()) continue;
      object.contours.push_back(std::move(ring));
      for (const osmium::InnerRing& inner : area.inner_rings(outer)) {
        std::vector<Point> hole = Ring(inner);
        if (!hole.empty()) object.contours.push_back(std::move(hole));
      }
    }
    if (object.contours.empty()) return;
    if (centre) {
      // The point of interest that the area is, at its centre.
      if (const std::optional<Point> inside = PointInside(object.contours)) {
        OsmCompleteForFind(TOsmShape::Area, tags, centre, {}, m_builder);
        Vdm1Object point;
        point.type = 0;
        point.contours = {{*inside}};
        Add(*centre, std::move(point));
      }
    }
    if (feature) Add(*feature, std::move(object));
  }

 private:
  void Add(const TOsmFeature& feature, Vdm1Object object) {
    object.integerAttribute = feature.featureInfo;
    object.attributes = feature.attributes;
    m_builder.Add(feature.rule->layer, std::move(object));
  }

  Vdm1MapBuilder& m_builder;
  const COsmBorderLevels& m_borders;
  // The roads come from the routing output (veldspire_osm_roads.h).
  bool m_leaveOutRoads = false;
};

// The area keys of the table: only closed ways and relations that carry
// one are assembled.
osmium::TagsFilter AreaFilter() {
  osmium::TagsFilter filter{false};
  for (const TOsmRule& rule : OsmRules())
    if (rule.shape == TOsmShape::Area || (rule.flags & KOsmAreaCentre))
      filter.add_rule(true, osmium::TagMatcher{rule.key});
  for (const char* key : OsmFindAreaKeys()) filter.add_rule(true, osmium::TagMatcher{key});
  return filter;
}

}  // namespace

void ReadOsmFile(const std::string& path, Vdm1MapBuilder& builder, bool leaveOutRoads) {
  using Index = osmium::index::map::FlexMem<osmium::unsigned_object_id_type, osmium::Location>;
  try {
    const osmium::io::File input{path};
    osmium::area::Assembler::config_type config;
    osmium::area::MultipolygonManager<osmium::area::Assembler> areas{config, AreaFilter()};
    // First pass: the relations whose members the areas need, and the
    // levels of the border ways.
    COsmBorderLevels borders;
    osmium::relations::read_relations(input, areas, borders);
    // Second pass: node locations for the ways, then every object.
    Index index;
    osmium::handler::NodeLocationsForWays<Index> locations{index};
    locations.ignore_errors();
    COsmHandler handler(builder, borders, leaveOutRoads);
    osmium::io::Reader reader{input, osmium::io::read_meta::no};
    osmium::apply(reader, locations, handler,
                  areas.handler([&handler](osmium::memory::Buffer&& buffer) { osmium::apply(buffer, handler); }));
    reader.close();
  } catch (const std::exception& e) {
    throw std::runtime_error("cannot read the OSM file " + path + ": " + e.what());
  }
}

Vdm1MapBuilder OsmMapBuilder(const std::string& name) {
  Vdm1MapBuilder builder;
  builder.name = name;
  builder.copyright = "\xC2\xA9 OpenStreetMap contributors";
  std::vector<std::string> layers = OsmLayers();
  layers.insert(layers.end(), OsmFindLayers().begin(), OsmFindLayers().end());
  layers.push_back(KOsmBorderLayer);
  builder.DeclareLayers(layers);
  return builder;
}

std::string OsmMapName(const std::string& path) {
  std::string name = path.substr(path.find_last_of('/') == std::string::npos ? 0 : path.find_last_of('/') + 1);
  for (const char* suffix : {".gz", ".bz2", ".pbf", ".osm"})
    if (name.size() > std::string(suffix).size() && name.ends_with(suffix))
      name.resize(name.size() - std::string(suffix).size());
  return name;
}

void WriteMapFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) throw std::runtime_error("cannot write the map file " + path);
  const bool written = bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  if (std::fclose(file) != 0 || !written) {
    std::remove(path.c_str());
    throw std::runtime_error("cannot write the map file " + path);
  }
}

}  // namespace VeldspireTest
