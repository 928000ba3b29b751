// Turn-expanded hierarchy tables (route tables 15 and 17) for the tests of
// the hierarchy router: a grid town's turn-expanded graph, the table bytes
// of a graph and its hierarchy (tools/vdm1/veldspire_tech_hierarchy.h)
// with the same graph in every profile record, plain or split over two
// tiles, and maps over them with hub labels. A turn-expanded Dijkstra
// search over the graph is the oracle of the router's costs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/veldspire_point.h"
#include "base/veldspire_rect.h"
#include "support/veldspire_vdm1_road_writer.h"
#include "vdm1/veldspire_tech_hierarchy.h"

namespace VeldspireCore {
class CMap;
class CMapDataBase;
namespace Router {
class CTECHRouter;
class CTECHRouterForProfile;
}  // namespace Router
}  // namespace VeldspireCore

namespace VeldspireTest {

// A grid town of `columns` by `rows` junctions `spacing` map units apart
// from `origin`: each road between two junctions has a node each way
// (cost: length in map units, times `costScale`), every turn at a junction
// is an arc (a u-turn costs `uTurnCost`, any other turn 7 + the seed's
// jitter). `seed` varies the costs; no two roads share a junction twice.
TechGraph TechGridGraph(int columns, int rows, int32_t spacing, VeldspireCore::Point origin, uint32_t seed,
                        uint32_t uTurnCost = 500);

// The length on the earth, in metres, of the line through the points in the
// database's projection, as pieces and routes are measured.
double TechGroundLength(const std::vector<VeldspireCore::Point>& points, const VeldspireCore::CMapDataBase& db);

// The built-in car profile in its XML form.
std::string TechCarProfileXml();

struct TechTableSpec {
  uint32_t version = 4;
  int positionWidth = 4;
  // The header-size field of versions 3 and 4 (at least 8).
  uint32_t headerSize = 8;
  // Profile records, each holding the same graph.
  std::vector<std::string> profiles = {TechCarProfileXml()};
  // Tiled (kind 17): the nodes of roads whose first point has x below
  // `split` lie in tile 0 (degree square `squares[0]`), the others in tile
  // 1; every tile is one file.
  // The profile record whose next-record offset is written as 0 (none
  // when negative).
  int zeroLink = -1;
  bool tiled = false;
  int32_t split = 0;
  uint16_t squares[2] = {3, 4};
  uint32_t tileSets[2] = {7, 7};
  // Hub labels (versions 3 and 4): the node records end with the position
  // of the node's label record, and the header's label flag is
  // `labelFlag`.
  const TechLabels* labels = nullptr;
  uint16_t labelFlag = 1;
  // The map's extent, over which the road objects' tree is built.
  VeldspireCore::Rect extent{0, 0, 320000, 320000};
};

// The table's bytes for each tile (one for a plain table) and, for the
// map, the roads of each tile in its "roads" layer.
struct TechTables {
  std::vector<std::vector<uint8_t>> tables;
  std::vector<std::vector<MapFeature>> roads;
  // Each node's reference (with its degree square in a tiled table).
  std::vector<int64_t> nodeReferences;
};
TechTables TechWriteTables(const TechGraph& graph, const TechHierarchy& hierarchy, const TechTableSpec& spec);
// The road map of one tile with its table.
RoadMapSpec TechRoadMap(const TechTables& tables, size_t tile, bool tiled, const VeldspireCore::Rect& extent);

// Sources (node, cost at the end of the piece) and targets (node, cost
// from its start to the end point): the cheapest cost from a source to a
// target over the graph's arcs, each arc adding its cost and the cost of
// the piece it enters; UINT64_MAX when none. Restricted nodes are not
// entered unless listed in `allowed`.
uint64_t TechOracleCost(const TechGraph& graph, const std::vector<std::pair<size_t, uint64_t>>& sources,
                        const std::vector<std::pair<size_t, uint64_t>>& targets,
                        const std::vector<size_t>& allowed = {});

// Each node's restricted area, named by one of its pieces: the passable
// restricted pieces joined by turns, which a route that starts or ends on
// one of them may travel. A public or impassable piece is an area alone.
std::vector<size_t> TechAreas(const TechGraph& graph);
// The passable pieces of the restricted areas of `nodes` (`areas` from
// TechAreas); public nodes add none.
std::vector<size_t> TechAreaPieces(const TechGraph& graph, const std::vector<size_t>& areas,
                                   const std::vector<size_t>& nodes);

// The cost of the router's last leg by the oracle: from the start
// record's nodes (each at its recorded cost, with the whole pieces that
// leave the junction a point stands on) to the end record's (with those
// that reach it), or along one piece from the start to an end further on;
// `nodeIndex` gives the graph's node of a reference.
uint64_t TechLegOracleCost(const TechGraph& graph, const VeldspireCore::Router::CTECHRouterForProfile& router,
                           const std::function<size_t(int64_t)>& nodeIndex, const std::vector<size_t>& allowed = {});

// The databases of a written table (one per tile) and a map over a copy of
// the first, with hub labels made from the table's own hierarchy unless
// `withLabels` is false: each piece measured on the earth along its road
// and timed by the stored profile over its length, as a route over it is.
class TechLabelledMap {
 public:
  TechLabelledMap(TechGraph graph, TechHierarchy hierarchy, const TechTableSpec& spec, bool withLabels = true);
  ~TechLabelledMap();
  TechLabelledMap(const TechLabelledMap&) = delete;
  TechLabelledMap& operator=(const TechLabelledMap&) = delete;

  // Writes the tables again (after a change of the members) and makes new
  // databases and a new map.
  void Build();
  std::unique_ptr<VeldspireCore::CMapDataBase> Database(size_t tile) const;
  std::unique_ptr<VeldspireCore::Router::CTECHRouter> Router() const;

  TechGraph graph;
  TechHierarchy hierarchy;
  TechTableSpec spec;
  TechLabels labels;
  TechTables tables;
  std::vector<std::unique_ptr<VeldspireCore::CMapDataBase>> databases;
  std::shared_ptr<VeldspireCore::CMap> map;
};

}  // namespace VeldspireTest
