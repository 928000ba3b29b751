#include "osm2vdm1/veldspire_osm_route_kinds.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <stdexcept>

#include "base/veldspire_rect.h"
#include "base/veldspire_stream.h"
#include "geometry/veldspire_contour.h"
#include "mapdata/veldspire_feature_info.h"
#include "mapdata/veldspire_type1_map_database.h"
#include "osm2vdm1/veldspire_osm_contraction.h"
#include "osm2vdm1/veldspire_osm_converter.h"
#include "osm2vdm1/veldspire_osm_roads.h"
#include "routing/veldspire_profile_internal.h"
#include "routing/veldspire_road_type.h"
#include "routing/veldspire_route_info2.h"
#include "routing/veldspire_turn_expanded_router.h"
#include "vdm1/veldspire_compact_table_writer.h"
#include "vdm1/veldspire_tech_hierarchy.h"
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

// The profiles in their XML form, in record order.
std::vector<std::string> OsmProfileTexts() {
  std::vector<std::string> texts;
  for (const RouteProfile& profile : OsmBuiltInRouteProfiles()) {
    MemoryOutputStream xml;
    profile.WriteAsXml(xml);
    texts.emplace_back(xml.Bytes().begin(), xml.Bytes().end());
  }
  return texts;
}

// The contracted turn-expanded graph of every built-in profile with its
// hub labels, its roads moved `shiftX` map units east.
struct OsmTechProfiles {
  std::vector<TechGraph> graphs;
  std::vector<TechHierarchy> hierarchies;
  std::vector<TechLabels> labels;

  std::vector<TechProfileRecord> Records() const {
    const std::vector<std::string> texts = OsmProfileTexts();
    std::vector<TechProfileRecord> records;
    for (size_t p = 0; p < graphs.size(); p++) records.push_back({texts[p], &graphs[p], &hierarchies[p], &labels[p]});
    return records;
  }
};

OsmTechProfiles OsmTechHierarchies(CMapDataBase& db, TOsmRouteKindFigures& figures, int32_t shiftX = 0) {
  TurnExpanded::CTurnExpandedRouter router(nullptr, {&db}, nullptr, false, {});
  OsmTechProfiles result;
  for (const RouteProfile& profile : OsmBuiltInRouteProfiles()) {
    router.SetProfile(profile);
    router.SetProfileInternal();
    TechGraph g = TechGraphFrom(router);
    // Each piece measured on the earth along its road and timed by the
    // profile over its length in whole metres, as the router times a
    // piece.
    std::vector<double> seconds;
    std::vector<double> metres;
    std::vector<double> roadMetres;
    for (const TechGraph::Road& road : g.roads) {
      Contour line;
      for (const Point& p : road.points) line.AppendPoint(p.x, p.y, PointType::OnCurve);
      double length = 0;
      line.GetSphericalAreaAndLength(*db.Projection(), nullptr, &length);
      roadMetres.push_back(length);
    }
    for (const TechGraph::Node& node : g.nodes) {
      const double length = roadMetres[node.road];
      const double whole = std::round(length);
      FeatureInfo word;
      word.SetField(FeatureInfo::Field::RawValue, g.roads[node.road].featureWord);
      metres.push_back(length);
      seconds.push_back(
          whole < 1 ? 0
                    : router.ProfileInternal().ArcTime(nullptr, Router::TExtendedRoadType(word), int32_t(whole), true));
    }
    for (TechGraph::Road& road : g.roads)
      for (Point& p : road.points) p.x += shiftX;
    TechHierarchy h = TechContract(g);
    TechLabels labels = TechHubLabels(g, h, seconds, metres);
    figures.nodes += g.nodes.size();
    figures.arcs += h.arcs.size();
    figures.shortcuts +=
        size_t(std::count_if(h.arcs.begin(), h.arcs.end(), [](const auto& a) { return a.first >= 0; }));
    for (size_t v = 0; v < g.nodes.size(); v++) {
      figures.labelEntries += labels.forward[v].size() + labels.backward[v].size();
      figures.labelLists += 2 * (g.nodes[v].cost != Router::KNoCost);
    }
    result.graphs.push_back(std::move(g));
    result.hierarchies.push_back(std::move(h));
    result.labels.push_back(std::move(labels));
  }
  return result;
}

std::vector<uint8_t> OsmTechTable(CMapDataBase& db, const Rect& extent, TOsmRouteKindFigures& figures) {
  const OsmTechProfiles profiles = OsmTechHierarchies(db, figures);
  TechTableLayout layout;
  layout.extent = extent;
  layout.splitLongerSide = true;
  layout.leaveOutImpassableRoads = true;
  return std::move(TechWriteTableBytes(profiles.Records(), layout).tables.front());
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
  // writing its bytes moves no record.
  // The draft's compact table holds a version that the map's reader
  // passes over, its hierarchy table one without profiles.
  std::vector<uint8_t> placeholder;
  if (kind == 18) placeholder.assign(4, 0);
  if (kind == 15) placeholder.assign(2, 0);
  writer.extraTables = {{uint16_t(kind), placeholder}};
  const Vdm1File draft = writer.Write();
  TOsmRouteKindFigures local;
  TOsmRouteKindFigures& counts = figures ? *figures : local;
  counts = {};
  {
    auto db = std::make_unique<CType1MapDataBase>(draft.Stream(1 << 16));
    if (kind == 13 || kind == 18)
      writer.extraTables[0].bytes = OsmTurnExpandedTable(*db, kind, counts);
    else if (kind == 15)
      writer.extraTables[0].bytes = OsmTechTable(*db, writer.global->extent, counts);
    else
      writer.extraTables[0].bytes = OsmContractionTable(*db, kind, writer.global->extent, counts);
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
                                             std::vector<uint16_t>* squares, TOsmRouteKindFigures* figures, int kind) {
  if (kind != 16 && kind != 17) throw std::logic_error("the tiled route tables are of kind 16 or 17");
  TOsmRouteKindFigures local;
  TOsmRouteKindFigures& counts = figures ? *figures : local;
  counts = {};
  const Vdm1File source = WriteOsmRoutableMap(builder, nullptr);
  auto db = std::make_unique<CType1MapDataBase>(source.Stream(1 << 16));
  // Map units run evenly with longitude: one shift moves every point.
  const int32_t shiftX = Vdm1WebMercatorPoint(shiftDegrees, 0).x - Vdm1WebMercatorPoint(0, 0).x;
  Rect extent = builder.Extent();
  extent.minX += shiftX;
  extent.maxX += shiftX;
  std::vector<std::pair<uint16_t, std::vector<uint8_t>>> tables;
  if (kind == 16) {
    const AStar::CRouteInfo graph(nullptr, {db.get()}, false, false, nullptr, nullptr);
    const std::vector<OsmCHGraph> graphs = OsmContractedGraphs(graph, counts, shiftX);
    tables = OsmCHTiledTables(graphs, OsmBuiltInRouteProfiles(), extent, 1);
  } else {
    const OsmTechProfiles profiles = OsmTechHierarchies(*db, counts, shiftX);
    // A road lies in the degree square of its first point, with its two
    // pieces.
    TechTableLayout layout;
    layout.extent = extent;
    layout.splitLongerSide = true;
    layout.leaveOutImpassableRoads = true;
    layout.tiled = true;
    std::vector<uint16_t> roadSquares;
    for (const TechGraph::Road& road : profiles.graphs.front().roads)
      roadSquares.push_back(OsmDegreeSquare(road.points.front()));
    layout.squares = roadSquares;
    std::sort(layout.squares.begin(), layout.squares.end());
    layout.squares.erase(std::unique(layout.squares.begin(), layout.squares.end()), layout.squares.end());
    layout.tileSets.assign(layout.squares.size(), 1);
    for (const uint16_t square : roadSquares)
      layout.roadTiles.push_back(
          size_t(std::lower_bound(layout.squares.begin(), layout.squares.end(), square) - layout.squares.begin()));
    TechTableBytes bytes = TechWriteTableBytes(profiles.Records(), layout);
    for (size_t t = 0; t < layout.squares.size(); t++)
      tables.emplace_back(layout.squares[t], std::move(bytes.tables[t]));
  }
  std::vector<Vdm1File> files;
  if (squares) squares->clear();
  for (auto& [square, table] : tables) {
    // The square's own map: the moved objects whose first point lies in
    // it, so that routes find the roads, names and traffic lights around
    // their junctions as on any map, and the square's table.
    Vdm1MapBuilder tile = OsmMapBuilder(builder.name);
    // Every square's map states the extent of all the moved roads, which
    // the table's route layers are laid out in: the trees of its own
    // layers are laid out over it too, since a reader walks every tree
    // from the extent the map states.
    tile.extent = extent;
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
    counts.tableBytes += table.size();
    writer.extraTables = {{uint16_t(kind), std::move(table)}};
    files.push_back(writer.Write());
    if (squares) squares->push_back(square);
  }
  return files;
}

}  // namespace VeldspireTest
