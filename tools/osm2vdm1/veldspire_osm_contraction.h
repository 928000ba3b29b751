// The contraction hierarchy of a routable map's node graph, per route
// profile, and its route tables 11 (arcs name the map's road objects) and
// 14 (arcs name road objects stored with the table).
//
// The graph is the A* road graph of the map (its nodes, its road arcs and,
// after the graph fixed them, its restriction sets as restriction lists).
// Nodes are contracted in the order of a lazily updated priority (the arcs
// a contraction adds less the arcs it removes, plus the neighbours already
// contracted); a shortcut over a contracted node is added unless a witness
// search, bounded by settled nodes, finds another way at most as dear. The
// ends of arcs that carry a restriction list stay uncontracted (the core),
// so that no shortcut passes a turn that a restriction may forbid and every
// restricted turn is met by the router's searches between two road arcs.
// Contracting a node also leaves each neighbour the cheapest loop through
// it (a shortcut from the neighbour back to itself), and a core node lists
// its cheapest loop: where a restriction bars the way on from a leg's
// arrival at a junction, the leg may turn round in a loop and come back to
// the junction by another arrival, never turning back onto the road it
// arrived by. As the witness searches know nothing of turning round, a
// core node's loop is also searched for over the road arcs under the
// router's rules, and the cheaper kept.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "base/veldspire_point.h"
#include "base/veldspire_rect.h"
#include "routing/veldspire_route_profile.h"

namespace VeldspireCore::AStar {
class CRouteInfo;
}  // namespace VeldspireCore::AStar

namespace VeldspireTest {

struct OsmCHGraph {
  struct Node {
    VeldspireCore::Point position;
  };
  // Road arcs come first, then shortcuts.
  struct Arc {
    uint32_t from = 0;
    uint32_t to = 0;
    // Metres.
    uint32_t length = 0;
    // The route information the router reads: a road arc's feature word
    // (bit 26: one-way against from-to), a shortcut's one-way bits.
    uint32_t word = 0;
    // Cost units; 0xFFFFFFFF: the profile forbids the arc.
    uint32_t cost = 0;
    // Road arcs that `cost` forbids but the profile may use with
    // authorisation (a private road, a track closed to all): the cost with
    // restricted use allowed, which a leg starting or ending on the arc
    // pays for it; 0xFFFFFFFF for every other arc.
    uint32_t restrictedCost = 0xFFFFFFFF;
    // 1-based restriction list; 0 none.
    uint32_t restrictionList = 0;
    bool shortcut = false;
    // Road arcs: the map object, its points (from node to to node) and
    // where they lie in the object's first contour; the object's label.
    uint64_t objectId = 0;
    uint32_t firstPoint = 0;
    uint32_t pointCount = 0;
    std::vector<VeldspireCore::Point> points;
    std::string label;
    // Shortcuts: the two arcs they stand for, meeting at the contracted
    // node (the first at the from node).
    uint32_t firstPart = 0;
    uint32_t secondPart = 0;
  };
  std::vector<Node> nodes;
  std::vector<Arc> arcs;
  std::vector<std::vector<uint32_t>> restrictionLists;
  // The arcs that node lists: those climbing to nodes contracted later,
  // those between core nodes, and the private roads at it (arcs with a
  // restricted cost, which the router opens only around a leg's ends).
  std::vector<std::vector<uint32_t>> nodeArcs;
  size_t roadArcs = 0;
  size_t coreNodes = 0;
};

// Whether the arc may be travelled starting at `start` (one of its ends).
bool OsmCHTravelAllowed(const OsmCHGraph::Arc& arc, uint32_t start);
// Whether a turn from `previous` into `next` is forbidden by their
// restriction lists (an entry of previous's list that names a from arm and
// one of next's that names a to arm of the same restriction).
bool OsmCHTurnForbidden(const OsmCHGraph& graph, const OsmCHGraph::Arc& previous, const OsmCHGraph::Arc& next);

// The road arcs of the A* graph priced for the profile: the feature word of
// each arc's road (without one-way bits when the profile's vehicle ignores
// one-way roads), its cost as the contraction-hierarchy router prices it,
// and the graph's restriction sets as restriction lists when the profile's
// vehicle obeys turn restrictions (none otherwise). Nodes lists every road
// arc at it; nothing is contracted.
OsmCHGraph OsmCHRoadGraph(const VeldspireCore::AStar::CRouteInfo& graph, const VeldspireCore::RouteProfile& profile);

// Contracts the graph: adds shortcuts and sets each node's arc list.
// `witnessSettled` bounds every witness search.
void OsmContract(OsmCHGraph& graph, size_t witnessSettled = 400);

// The road arcs, in order, that arc `arc` stands for when entered at node
// `from` (one of its ends).
std::vector<uint32_t> OsmCHExpand(const OsmCHGraph& graph, uint32_t arc, uint32_t from);

// Route table 11 or 14: one profile record per graph, the record of graph
// p holding profiles[p] and a "_route" layer (p > 0: "_route{p}") of one
// object per road arc that a leg may travel (at least from or to a point
// on it) carrying the arc's reference in its feature word.
// `extent` is the map's extent (map units), whose longer side the layer's
// spatial tree cuts first, as the map's own layers. The references of each graph's
// nodes (relative to its record) go to `nodeReferences` when given.
std::vector<uint8_t> OsmCHTable(const std::vector<OsmCHGraph>& graphs,
                                const std::vector<VeldspireCore::RouteProfile>& profiles, int kind,
                                const VeldspireCore::Rect& extent,
                                std::vector<std::vector<int64_t>>* nodeReferences = nullptr);

// The number of the degree square that holds the position (map units):
// (latitude + 90) * 360 + longitude + 180, each degree rounded down.
uint16_t OsmDegreeSquare(const VeldspireCore::Point& position);

// Route table 16: the graphs split over the degree squares of their nodes
// (an arc lies in its from node's square, a road arc's route-layer object
// with it), one table per square in ascending order with its number, all
// of tile set `tileSetId`; each map of a square carries its table. The
// nodes' tiled references go to `nodeReferences` when given.
std::vector<std::pair<uint16_t, std::vector<uint8_t>>> OsmCHTiledTables(
    const std::vector<OsmCHGraph>& graphs, const std::vector<VeldspireCore::RouteProfile>& profiles,
    const VeldspireCore::Rect& extent, uint32_t tileSetId, std::vector<std::vector<int64_t>>* nodeReferences = nullptr);

}  // namespace VeldspireTest
