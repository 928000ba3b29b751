// Contraction-hierarchy route tables for the router tests and benchmarks:
// a graph of nodes, road arcs and shortcuts with restriction lists, written
// as route table 11 (plain), 14 (stand-alone) or 16 (tiled, one database a
// degree square) with 4- or 5-byte positions, and in-memory map databases
// that present the tables and the per-profile "_route" layers of road
// objects as a map file does. A small contraction adds shortcuts to a flat
// graph, and a node-based Dijkstra search is the oracle of route costs.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/veldspire_point.h"
#include "routing/veldspire_route_profile.h"

namespace VeldspireCore {
class CMapDataBase;
}  // namespace VeldspireCore

namespace VeldspireTest {

// A graph. Arcs are numbered road arcs first, then shortcuts.
struct CHGraph {
  struct Node {
    VeldspireCore::Point position;
    // The degree square of the tile (kind 16) that holds the node.
    uint16_t tile = 1;
  };
  struct RoadArc {
    uint32_t from = 0;
    uint32_t to = 0;
    // From the from node's position to the to node's; more points between.
    std::vector<VeldspireCore::Point> points;
    uint32_t word = 0;
    uint32_t length = 0;
    // 1-based number of the restriction list; 0 none.
    uint32_t restrictionList = 0;
    std::string label;
    // The layer object carries its arc in "_p" instead of its feature word.
    bool referenceInAttribute = false;
    // When set, the layer object's "_p" text instead of its reference (and
    // feature word 0), as a damaged map may carry.
    std::optional<std::string> layerReference;
  };
  struct Shortcut {
    uint32_t from = 0;
    uint32_t to = 0;
    // Arc numbers.
    uint32_t firstPart = 0;
    uint32_t secondPart = 0;
    uint32_t cost = 0;
    uint32_t word = 0;
    uint32_t length = 0;
  };
  std::vector<Node> nodes;
  std::vector<RoadArc> roads;
  std::vector<Shortcut> shortcuts;
  std::vector<std::vector<uint32_t>> restrictionLists;
  // Arc numbers each node lists, for every node; when empty, every node
  // lists every arc at it in number order.
  std::vector<std::vector<uint32_t>> nodeArcs;

  uint32_t ArcCount() const noexcept { return uint32_t(roads.size() + shortcuts.size()); }
  // The tile of an arc: its from node's.
  uint16_t ArcTile(uint32_t arc) const;
};

// How to write the tables.
struct CHTableOptions {
  int kind = 11;
  int positionWidth = 4;
  uint32_t version = 2;
  uint32_t tileSetId = 77;
  // Data version of the map (7 or less: arc words in the older layout).
  uint16_t majorVersion = 8;
  // One profile record per graph.
  std::vector<VeldspireCore::RouteProfile> profiles;
  // The databases see only this many bytes of each tile's table data.
  size_t truncateAt = SIZE_MAX;
  // Bytes written over each tile's data at the given positions.
  std::vector<std::pair<size_t, uint8_t>> patches;
};

// Where things went in one database's table.
struct CHTile {
  uint16_t degreeSquare = 0;
  std::vector<uint8_t> bytes;
  int64_t tableStart = 0;
  // Per profile: the record start.
  std::vector<int64_t> recordStarts;
};

// One test database per tile (one for kinds 11 and 14) over the graphs
// (one per profile, written in order). The references of node n and arc a
// of profile p are given by the functions below.
class CHTestMap {
 public:
  CHTestMap(const std::vector<CHGraph>& graphs, const CHTableOptions& options);
  ~CHTestMap();

  // The databases, tile by tile in ascending degree square; the map's
  // first. Owned here until taken.
  std::vector<std::unique_ptr<VeldspireCore::CMapDataBase>> TakeDataBases();
  const std::vector<CHTile>& Tiles() const noexcept { return m_tiles; }
  int64_t NodeReference(size_t profile, uint32_t node) const { return m_nodeRefs[profile][node]; }
  int64_t ArcReference(size_t profile, uint32_t arc) const { return m_arcRefs[profile][arc]; }

 private:
  std::vector<CHTile> m_tiles;
  std::vector<std::vector<int64_t>> m_nodeRefs;
  std::vector<std::vector<int64_t>> m_arcRefs;
  std::vector<std::unique_ptr<VeldspireCore::CMapDataBase>> m_dbs;
};

// A database over raw table bytes (the table at `tableStart`), with the
// layers and objects given by the caller: the route-table stream of `kind`
// with the position width, the table's extent, and data version `major`.
std::unique_ptr<VeldspireCore::CMapDataBase> CHRawDataBase(std::vector<uint8_t> bytes, int64_t tableStart, int kind,
                                                           int positionWidth, uint16_t major = 8);

// The cost of a road arc under a profile, as the router computes it.
uint32_t CHRoadArcCost(const VeldspireCore::RouteProfile& profile, const CHGraph::RoadArc& arc);
// Whether the arc may be travelled starting at `node` (one-way rule).
bool CHTravelAllowed(uint32_t word, uint32_t from, uint32_t to, uint32_t start);

// A random grid town of `side` × `side` nodes `spacing` map units apart,
// joined right and up with bent roads of random types, some one-way.
CHGraph CHRandomGrid(uint32_t seed, uint32_t side, int32_t spacing, VeldspireCore::Point origin);
// Every arc at each node, in number order.
std::vector<std::vector<uint32_t>> CHAllArcLists(const CHGraph& graph);
// Makes a hierarchy: contracts nodes of at most `maxDegree` remaining arcs
// in a random order, in passes until none is left, adding a shortcut over
// every pair of arcs at the node that may be travelled through it (with the
// given costs of the road arcs). The ends of restricted arcs and the nodes
// of higher degree stay as the core. A contracted node then lists its arcs
// to nodes contracted later or in the core, and a core node its arcs to
// other core nodes, so that both searches only climb the hierarchy.
void CHContract(CHGraph& graph, uint32_t seed, const std::vector<uint32_t>& roadCosts, size_t maxDegree = 6);
// The cheapest cost from node to node over the road arcs alone (one-way
// rule, forbidden arcs left out); 0xFFFFFFFF when unreachable.
uint64_t CHOracleCost(const CHGraph& graph, const std::vector<uint32_t>& roadCosts, uint32_t from, uint32_t to);
// The cost of every road arc of the graph, in order.
std::vector<uint32_t> CHRoadArcCosts(const VeldspireCore::RouteProfile& profile, const CHGraph& graph);

}  // namespace VeldspireTest
