// Road maps in VDM1 for the routing tests and benchmarks: layers of
// features (roads with feature words and attributes, junction and
// traffic-light points) laid out as spatial trees, and route tables of any
// kind, written as raw bytes, so that a file says which route data it
// holds. Writers of real route graphs put their table bytes into
// RoadMapSpec::routeTables.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "base/veldspire_point.h"
#include "base/veldspire_rect.h"
#include "vdm1/veldspire_vdm1_writer.h"

namespace VeldspireTest {

// The layers of a road map.
constexpr const char* KRoadLayer = "roads";
constexpr const char* KJunctionLayer = "amenity/minor";

// A feature of a test map: its label, points (map units; one point makes a
// point object, more a line), named attributes ("key=value") and feature
// word.
struct MapFeature {
  std::string label;
  std::vector<VeldspireCore::Point> points;
  std::vector<std::string> attributes;
  uint32_t featureWord = 0;
};

// A road map: roads in KRoadLayer, points in KJunctionLayer, and (in VDM1)
// route tables and the driving-side flag.
struct RoadMapSpec {
  std::vector<MapFeature> roads;
  std::vector<MapFeature> points;
  // Raster objects (type 3) of the layer "terrain-height-metres".
  std::vector<Vdm1Object> terrain;
  // Written after the map's own tables, in order.
  std::vector<Vdm1RawTable> routeTables;
  bool drivingSideKnown = false;
  // The name of the roads' layer.
  std::string roadLayer = KRoadLayer;
  // Records per tree leaf; with the default every layer is one leaf
  // holding its features in order.
  size_t leafSize = std::numeric_limits<size_t>::max();
  // The map's extent; the writer's default (0 to 320000 on both axes) when
  // not given.
  std::optional<VeldspireCore::Rect> extent;
};

// One item (record, bounds and its index as tag) per feature, in order.
std::vector<Vdm1Item> Vdm1FeatureItems(const std::vector<MapFeature>& features);
// A layer of the items as a spatial tree over the extent.
Vdm1Layer Vdm1ItemLayer(const std::string& name, std::vector<Vdm1Item> items, const VeldspireCore::Rect& extent,
                        size_t leafSize);

// A route table of the kind that the reader accepts but that carries no
// graph: raw bytes for 10, 12 and 13, one sub-table with a profile for the
// hierarchies (11, 14 and 16 tiled; 15 and 17 tiled), and the compact
// table 18 without objects.
Vdm1RawTable Vdm1EmptyRouteTable(uint16_t kind, int positionWidth = 4);

// A writer (version 8.3) of the road map over the default extent.
Vdm1Writer Vdm1RoadMapWriter(const RoadMapSpec& spec);

}  // namespace VeldspireTest
