/*
 * Generates road graphs and writes them, with their hierarchy, as route tables inside in-memory
 * map databases that the real router can open. TechGridGraph makes a repeatable grid,
 * TechWriteTables turns a graph into tables and road lists, and TechRoadMap joins one tile of
 * these into a map specification. TechLabelledMap runs the whole chain, and runs it twice when
 * labels are wanted, because their travel times come from a router on the map without labels.
 */
#include "support/veldspire_tech_writer.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>
#include <stdexcept>
#include <utility>

#include "base/veldspire_result.h"
#include "base/veldspire_stream.h"
#include "draw/veldspire_map.h"
#include "geometry/veldspire_contour.h"
#include "geometry/veldspire_projection.h"
#include "mapdata/veldspire_feature_info.h"
#include "mapdata/veldspire_type1_map_database.h"
#include "routing/veldspire_road_type.h"
#include "routing/veldspire_route_profile.h"
#include "routing/veldspire_tech_router.h"
#include "support/veldspire_router_fixtures.h"
#include "vdm1/veldspire_vdm1_writer.h"

namespace VeldspireTest {

using VeldspireCore::Point;

// The same arguments give the same graph. A grid of 3 columns and 2 rows has 2 * 2 + 3 * 1 = 7
// roads and so 14 nodes, one for each direction. The spacing must be positive, as it is used as a
// range for the random numbers.
TechGraph TechGridGraph(int columns, int rows, int32_t spacing, Point origin, uint32_t seed, uint32_t uTurnCost) {
  TechGraph graph;
  uint32_t state = seed * 2654435761u + 12345;
  const auto next = [&state](uint32_t range) {
    state = state * 1103515245u + 12345u;
    // The lowest bits of such a generator repeat after a few steps, so they are dropped. The range
    // must not be zero.
    return (state >> 8) % range;
  };
  // Each junction's roads: (road, the junction is the road's first point).
  std::map<std::pair<int, int>, std::vector<std::pair<size_t, bool>>> junctions;
  const auto addRoad = [&](int c0, int r0, int c1, int r1) {
    TechGraph::Road road;
    const Point a{origin.x + c0 * spacing, origin.y + r0 * spacing};
    const Point b{origin.x + c1 * spacing, origin.y + r1 * spacing};
    // A bend in the middle makes the roads' lengths differ.
    const int32_t bend = int32_t(next(uint32_t(spacing / 8 + 1)));
    // The bend is across the road: in y for a road along a row, in x for one along a column. With
    // a spacing of 800 it is 0 to 100.
    const Point mid{(a.x + b.x) / 2 + (r0 == r1 ? 0 : bend), (a.y + b.y) / 2 + (r0 == r1 ? bend : 0)};
    road.points = {a, mid, b};
    const size_t index = graph.roads.size();
    graph.roads.push_back(road);
    // From one spacing up to just under two: 800 to 1599 for a spacing of 800. The opposite
    // direction costs up to 49 more, so the two directions can differ.
    const uint32_t cost = uint32_t(spacing) + next(uint32_t(spacing));
    // Road i owns nodes 2i (forward) and 2i + 1 (reversed); the arcs below compute node numbers
    // from this, so both are pushed together and in this order.
    graph.nodes.push_back({index, false, cost, false});
    graph.nodes.push_back({index, true, cost + next(50), false});
    junctions[{c0, r0}].push_back({index, true});
    junctions[{c1, r1}].push_back({index, false});
  };
  // Links each junction just to its next column and next row, so that no road is added twice.
  for (int r = 0; r < rows; r++)
    for (int c = 0; c < columns; c++) {
      if (c + 1 < columns) addRoad(c, r, c + 1, r);
      if (r + 1 < rows) addRoad(c, r, c, r + 1);
    }
  // The map visits junctions in sorted order, which keeps the order of the random draws, and so
  // the turn costs, repeatable.
  for (const auto& [where, roads] : junctions) {
    // Arriving pieces end at the junction, leaving ones start there.
    for (const auto& [inRoad, inFirst] : roads)
      for (const auto& [outRoad, outFirst] : roads) {
        // Arriving at a road's first point means travelling it reversed; leaving from there means
        // travelling it forward. Road 3 reaching its last point is node 6, road 5 left from its
        // first point is node 10, and a U-turn on road 3 goes from 6 to 7.
        const size_t from = 2 * inRoad + (inFirst ? 1 : 0);
        const size_t to = 2 * outRoad + (outFirst ? 0 : 1);
        const uint32_t cost = inRoad == outRoad ? uTurnCost : 7 + next(40);
        graph.arcs.push_back({from, to, cost});
      }
  }
  return graph;
}

std::string TechCarProfileXml() {
  VeldspireCore::MemoryOutputStream out;
  if (VeldspireCore::RouteProfile(VeldspireCore::RouteProfileType::Car).WriteAsXml(out) != 0)
    throw std::logic_error("the car profile does not write");
  return std::string(out.Bytes().begin(), out.Bytes().end());
}

TechTables TechWriteTables(const TechGraph& graph, const TechHierarchy& h, const TechTableSpec& spec) {
  TechTableLayout layout;
  layout.version = spec.version;
  layout.positionWidth = spec.positionWidth;
  layout.headerSize = spec.headerSize;
  layout.zeroLink = spec.zeroLink;
  layout.labelFlag = spec.labelFlag;
  layout.extent = spec.extent;
  layout.tiled = spec.tiled;
  if (spec.tiled) {
    // The comparison gives the tile number: 0 left of the split, 1 from it onwards. The first
    // point decides, even if the road crosses the split.
    for (const TechGraph::Road& road : graph.roads) layout.roadTiles.push_back(road.points.front().x >= spec.split);
    layout.squares = {spec.squares[0], spec.squares[1]};
    layout.tileSets = {spec.tileSets[0], spec.tileSets[1]};
  }
  // Road objects named after their index, as the map's roads are.
  TechGraph named = graph;
  for (size_t r = 0; r < named.roads.size(); r++)
    if (named.roads[r].label.empty()) named.roads[r].label = std::string("r").append(std::to_string(r));
  std::vector<TechProfileRecord> records;
  // The records hold pointers to the named copy and the hierarchy, so both must live until the
  // tables are written.
  for (const std::string& profile : spec.profiles) records.push_back({profile, &named, &h, spec.labels});
  TechTableBytes bytes = TechWriteTableBytes(records, layout);
  TechTables result;
  result.tables = std::move(bytes.tables);
  if (!bytes.nodeReferences.empty()) result.nodeReferences = std::move(bytes.nodeReferences.front());
  result.roads.resize(result.tables.size());
  for (size_t r = 0; r < named.roads.size(); r++) {
    const TechGraph::Road& road = named.roads[r];
    // Sorts the roads by the same tile numbers that the layout was given, so each map carries the
    // roads its table refers to.
    result.roads[spec.tiled ? layout.roadTiles[r] : 0].push_back({road.label, road.points, {}, road.featureWord});
  }
  return result;
}

RoadMapSpec TechRoadMap(const TechTables& tables, size_t tile, bool tiled, const VeldspireCore::Rect& extent) {
  RoadMapSpec spec;
  spec.extent = extent;
  spec.roads = tables.roads[tile];
  // The number has to match the one that TechLabelledMap::Router passes for the same tiled
  // setting.
  spec.routeTables.push_back({uint16_t(tiled ? 17 : 15), tables.tables[tile]});
  return spec;
}

double TechGroundLength(const std::vector<Point>& points, const VeldspireCore::CMapDataBase& db) {
  VeldspireCore::Contour line;
  for (const Point& p : points) line.AppendPoint(p.x, p.y, VeldspireCore::PointType::OnCurve);
  double length = 0;
  line.GetSphericalAreaAndLength(*db.Projection(), nullptr, &length);
  return length;
}

TechLabelledMap::TechLabelledMap(TechGraph g, TechHierarchy h, const TechTableSpec& s, bool withLabels)
    : graph(std::move(g)), hierarchy(std::move(h)), spec(s) {
  // Drops any labels the caller's specification pointed to: the first build is to be without them.
  spec.labels = nullptr;
  Build();
  if (!withLabels) return;
  const std::unique_ptr<VeldspireCore::Router::CTECHRouter> router = Router();
  std::vector<double> seconds;
  std::vector<double> metres;
  for (const TechGraph::Node& node : graph.nodes) {
    const TechGraph::Road& road = graph.roads[node.road];
    const double length = TechGroundLength(road.points, *databases[0]);
    metres.push_back(length);
    VeldspireCore::FeatureInfo word;
    word.SetField(VeldspireCore::FeatureInfo::Field::RawValue, road.featureWord);
    const double whole = std::round(length);
    // Times are asked for whole metres: 12.6 is passed as 13, while a road that rounds to 0 gets 0
    // seconds without a call. The metres list keeps the unrounded length.
    seconds.push_back(whole < 1 ? 0
                                : router->ProfileInternal().ArcTime(
                                      nullptr, VeldspireCore::Router::TExtendedRoadType(word), int32_t(whole), true));
  }
  labels = TechHubLabels(graph, hierarchy, seconds, metres);
  // Points at this object's own member, which must therefore be filled before the second build
  // reads it.
  spec.labels = &labels;
  Build();
}

TechLabelledMap::~TechLabelledMap() = default;

// The order matters: Database reads the tables just written. Clearing the list destroys the old
// databases, so a router made before a build must not be used after it.
void TechLabelledMap::Build() {
  tables = TechWriteTables(graph, hierarchy, spec);
  databases.clear();
  for (size_t tile = 0; tile < tables.tables.size(); tile++) databases.push_back(Database(tile));
  map = RoadMap(Database(0));
}

std::unique_ptr<VeldspireCore::CMapDataBase> TechLabelledMap::Database(size_t tile) const {
  Vdm1Writer writer = Vdm1RoadMapWriter(TechRoadMap(tables, tile, spec.tiled, spec.extent));
  writer.positionWidth = uint8_t(spec.positionWidth);
  return std::make_unique<VeldspireCore::CType1MapDataBase>(writer.Write().Stream());
}

// The router gets plain pointers to the databases, which this object owns, so it must not be used
// after this object is gone.
std::unique_ptr<VeldspireCore::Router::CTECHRouter> TechLabelledMap::Router() const {
  std::vector<VeldspireCore::CMapDataBase*> list;
  for (const auto& db : databases) list.push_back(db.get());
  return std::make_unique<VeldspireCore::Router::CTECHRouter>(map, list, spec.tiled ? 17 : 15);
}

}  // namespace VeldspireTest
