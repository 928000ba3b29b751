#include "osm2vdm1/veldspire_osm_route_kinds.h"

#include <algorithm>
#include <memory>
#include <stdexcept>

#include "base/veldspire_rect.h"
#include "base/veldspire_stream.h"
#include "mapdata/veldspire_type1_map_database.h"
#include "osm2vdm1/veldspire_osm_contraction.h"
#include "osm2vdm1/veldspire_osm_roads.h"
#include "routing/veldspire_route_info2.h"
#include "routing/veldspire_turn_expanded_router.h"
#include "vdm1/veldspire_compact_table_writer.h"
#include "vdm1/veldspire_vdm1_builder.h"

using namespace VeldspireCore;

namespace VeldspireTest {

namespace {

std::vector<uint8_t> OsmTurnExpandedTable(CMapDataBase& db, int kind, TOsmRouteKindFigures& figures) {
  TurnExpanded::CTurnExpandedRouter router(nullptr, {&db}, nullptr, false, {});
  figures.nodes = router.Nodes().size();
  figures.arcs = router.TurnArcs().size();
  if (kind == 18) return Vdm1CompactGraphTable(CompactGraphFrom(router)).bytes;
  MemoryOutputStream out;
  router.WriteSerialized(out, uint16_t(kind), 0);
  return out.TakeBytes();
}

// The contracted graph of every built-in profile.
std::vector<OsmCHGraph> OsmContractedGraphs(const AStar::CRouteInfo& graph, TOsmRouteKindFigures& figures,
                                            int32_t shiftX = 0) {
  std::vector<OsmCHGraph> graphs;
  for (const RouteProfile& profile : OsmBuiltInRouteProfiles()) {
    OsmCHGraph g = OsmCHRoadGraph(graph, profile);
    for (OsmCHGraph::Node& node : g.nodes) node.position.x += shiftX;
    for (OsmCHGraph::Arc& arc : g.arcs)
      for (Point& p : arc.points) p.x += shiftX;
    OsmContract(g);
    figures.nodes += g.nodes.size();
    figures.arcs += g.arcs.size();
    figures.shortcuts += g.arcs.size() - g.roadArcs;
    figures.coreNodes += g.coreNodes;
    graphs.push_back(std::move(g));
  }
  return graphs;
}

std::vector<uint8_t> OsmContractionTable(CMapDataBase& db, int kind, const Rect& extent,
                                         TOsmRouteKindFigures& figures) {
  const AStar::CRouteInfo graph(nullptr, {&db}, false, false, nullptr, nullptr);
  return OsmCHTable(OsmContractedGraphs(graph, figures), OsmBuiltInRouteProfiles(), kind, extent);
}

}  // namespace

std::vector<RouteProfile> OsmBuiltInRouteProfiles() {
  return {RouteProfile(RouteProfileType::Car), RouteProfile(RouteProfileType::Cycle),
          RouteProfile(RouteProfileType::Walk)};
}

Vdm1File WriteOsmRouteKindMap(const Vdm1MapBuilder& builder, int kind, TOsmRouteKindFigures* figures) {
  if (std::find(std::begin(KOsmRouteKinds), std::end(KOsmRouteKinds), kind) == std::end(KOsmRouteKinds))
    throw std::logic_error("the tool writes no route table of kind " + std::to_string(kind));
  Vdm1Writer writer = OsmRoutableWriter(builder);
  // Object ids are record positions: the route table goes last, so that
  // writing its bytes moves no record. The draft's compact table holds a
  // version that the map's reader passes over.
  writer.extraTables = {{uint16_t(kind), kind == 18 ? std::vector<uint8_t>(4, 0) : std::vector<uint8_t>()}};
  const Vdm1File draft = writer.Write();
  TOsmRouteKindFigures local;
  TOsmRouteKindFigures& counts = figures ? *figures : local;
  counts = {};
  {
    auto db = std::make_unique<CType1MapDataBase>(draft.Stream(1 << 16));
    writer.extraTables[0].bytes = kind == 13 || kind == 18
                                      ? OsmTurnExpandedTable(*db, kind, counts)
                                      : OsmContractionTable(*db, kind, writer.global->extent, counts);
  }
  counts.tableBytes = writer.extraTables[0].bytes.size();
  Vdm1File file = writer.Write();
  if (file.TablePosition(uint16_t(kind)) != draft.TablePosition(uint16_t(kind)))
    throw std::logic_error("the route table moved the map's records");
  return file;
}

}  // namespace VeldspireTest

namespace VeldspireTest {

std::vector<Vdm1File> WriteOsmTiledRouteMaps(const Vdm1MapBuilder& builder, double shiftDegrees,
                                             std::vector<uint16_t>* squares, TOsmRouteKindFigures* figures) {
  TOsmRouteKindFigures local;
  TOsmRouteKindFigures& counts = figures ? *figures : local;
  counts = {};
  const Vdm1File source = WriteOsmRoutableMap(builder, nullptr);
  auto db = std::make_unique<CType1MapDataBase>(source.Stream(1 << 16));
  const AStar::CRouteInfo graph(nullptr, {db.get()}, false, false, nullptr, nullptr);
  // Map units run evenly with longitude: one shift moves every point.
  const int32_t shiftX = Vdm1WebMercatorPoint(shiftDegrees, 0).x - Vdm1WebMercatorPoint(0, 0).x;
  const std::vector<OsmCHGraph> graphs = OsmContractedGraphs(graph, counts, shiftX);
  Rect extent = builder.Extent();
  extent.minX += shiftX;
  extent.maxX += shiftX;
  std::vector<Vdm1File> files;
  if (squares) squares->clear();
  for (auto& [square, table] : OsmCHTiledTables(graphs, OsmBuiltInRouteProfiles(), extent, 1)) {
    // The square's own map: the moved objects whose first point lies in
    // it, so that routes find the roads, names and traffic lights around
    // their junctions as on any map, and the square's table.
    Vdm1MapBuilder tile = OsmMapBuilder(builder.name);
    for (size_t layer = 0; layer < builder.LayerNames().size(); layer++)
      for (const Vdm1Object& object : builder.Objects(layer)) {
        if (object.contours.empty() || object.contours.front().empty()) continue;
        Point first = object.contours.front().front();
        first.x += shiftX;
        if (OsmDegreeSquare(first) != square) continue;
        Vdm1Object moved = object;
        for (std::vector<Point>& contour : moved.contours)
          for (Point& p : contour) p.x += shiftX;
        if (moved.bounds) {
          moved.bounds->minX += shiftX;
          moved.bounds->maxX += shiftX;
        }
        tile.Add(builder.LayerNames()[layer], std::move(moved));
      }
    Vdm1Writer writer = OsmRoutableWriter(tile);
    writer.global->name = "tile " + std::to_string(square);
    // The extent of all the moved roads, which the table's route layers
    // are laid out in.
    writer.global->extent = extent;
    Vdm1WebMercatorDegrees(extent, writer.global->degrees);
    counts.tableBytes += table.size();
    writer.extraTables = {{16, std::move(table)}};
    files.push_back(writer.Write());
    if (squares) squares->push_back(square);
  }
  return files;
}

}  // namespace VeldspireTest
