// Turn-expanded hierarchies and their route tables (15 and 17) for the
// tests, the benchmarks and the OSM tool: a turn-expanded graph of road
// pieces and turns, a flat hierarchy of it (no shortcuts, every arc stored
// at both ends) or a contracted one, hub labels taken from the contracted
// hierarchy and pruned, and the table bytes with profile, node, arc and
// label records and the "_route" road objects, plain or split over tiles,
// with 4- or 5-byte file positions.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "base/veldspire_point.h"
#include "base/veldspire_rect.h"

namespace VeldspireCore::TurnExpanded {
class CTurnExpandedRouter;
}  // namespace VeldspireCore::TurnExpanded

namespace VeldspireTest {

// Roads (lines in map units) and the directed pieces that travel along
// them (nodes: at most two per road, in the order of the road's "_p"), and
// the turns between pieces (arcs).
struct TechGraph {
  struct Road {
    std::vector<VeldspireCore::Point> points;
    uint32_t featureWord = 0;
    // The road's gradient class, written as "_g" in tables of version 3.
    int gradient = -1;
    // The road object's label.
    std::string label = {};
  };
  struct Node {
    size_t road = 0;
    bool reversed = false;
    uint32_t cost = 0;
    bool restricted = false;
    // Further bits of the stored flag byte.
    uint8_t extraFlags = 0;
  };
  struct Arc {
    size_t from = 0;
    size_t to = 0;
    uint32_t cost = 0;
    // The turn's own time, seconds.
    uint32_t time = 0;
  };
  std::vector<Road> roads;
  std::vector<Node> nodes;
  std::vector<Arc> arcs;
};

// The graph of a turn-expanded router under its current profile: road k
// of the router's node pairs (2k along its points, 2k + 1 against them)
// with its line and feature word, each node's cost (0xFFFFFFFF
// impassable) and access (an impassable piece of a road that may be
// travelled the other way takes the access of that way), and every turn
// the profile allows.
TechGraph TechGraphFrom(VeldspireCore::TurnExpanded::CTurnExpandedRouter& router);

// The arcs of a stored hierarchy: the graph's arcs and shortcuts (parts
// are arc indices, -1 for a plain arc), and each node's out-arcs (searched
// forward) and in-arcs (searched backward).
struct TechHierarchy {
  struct Arc {
    size_t from = 0;
    size_t to = 0;
    uint32_t cost = 0;
    int64_t first = -1;
    int64_t second = -1;
    // A plain arc's turn time, seconds.
    uint32_t time = 0;
  };
  std::vector<Arc> arcs;
  std::vector<std::vector<size_t>> out;
  std::vector<std::vector<size_t>> in;
  // Each node's place in the contraction order (0 first); all 0 in a flat
  // hierarchy.
  std::vector<size_t> rank;
};

// Every arc of the graph, at both of its ends.
TechHierarchy TechFlatHierarchy(const TechGraph& graph);
// A contraction hierarchy: restricted nodes lie lowest, without shortcuts
// through them, so that the searches from and to a restricted area climb
// out of it and no search between public nodes enters it. The public
// nodes are then contracted in order of the shortcuts they add less the
// arcs they remove plus the neighbours already contracted (updated
// lazily), each contraction joining the node's remaining neighbours by a
// shortcut (the two arcs' costs plus the node's own) unless a short
// search among the remaining nodes finds a way at most as cheap. An arc
// is stored as an out-arc of its from node when that lies lower, else as
// an in-arc of its to node; an arc between two restricted nodes at both
// ends. Where a contraction joins a neighbour to itself, the cheapest
// such way back is kept as a shortcut from the node to itself, stored as
// one of its out-arcs: a route that ends behind its start on one piece
// goes round through lower pieces by it. Impassable pieces lie lowest of
// all, without shortcuts through them: an impassable piece keeps its turns
// to and from passable pieces where the other piece of its road is
// passable (a one-way road's forbidden direction, on which a route point
// at the road's end junction stands), other arcs into or out of impassable
// pieces are left out. A restricted area's ways out over public nodes
// and back into it, where cheaper than the way within the area, are
// shortcuts between two of its nodes (made of the turn out, the public
// arcs up to the top of the way and down again, and the turn in), stored
// at both ends: a route that starts or ends in the area may leave it and
// come back, while its searches only climb.
TechHierarchy TechContract(const TechGraph& graph);

// Hub labels in the meaning the router reads them
// (engine/routing/veldspire_tech_labels.h): for each node its forward and
// backward lists. A public node's lists are its upward search spaces in
// the hierarchy (over the stored out-arcs forward, the stored in-arcs
// backward), searched from the top of the hierarchy down and pruned of
// every entry that a meeting with a list made before shows to be dearer
// than the cheapest route. A restricted node's lists hold its label within
// its restricted area (the restricted pieces joined to it by turns, with
// the ways over public pieces out of the area and back): pruned searches
// from the area's pieces in turn, so that two pieces of the area meet at
// the cost of the cheapest way between them with a few of the area's
// pieces in each list, and the cheapest way round back to the node itself.
// They join the lists of the public pieces the area turns into (forward)
// or is entered from (backward) after the cheapest ways through the area,
// so that routes leave and reach it through its area without entering
// other restricted pieces whatever the hierarchy. The hub of
// node v is v + 1. `seconds` and `metres` are each node's whole piece;
// plain arcs add their turn time, a shortcut the time and length of its
// parts and of the piece between them.
struct TechLabelEntry {
  uint32_t hub = 0;
  uint32_t cost = 0;
  uint32_t time = 0;
  uint32_t distance = 0;
};
struct TechLabels {
  std::vector<std::vector<TechLabelEntry>> forward;
  std::vector<std::vector<TechLabelEntry>> backward;
};
TechLabels TechHubLabels(const TechGraph& graph, const TechHierarchy& hierarchy, const std::vector<double>& seconds,
                         const std::vector<double>& metres);

// One profile record of a table: the profile's XML and its graph,
// hierarchy and (for versions 3 and 4) labels.
struct TechProfileRecord {
  std::string profile;
  const TechGraph* graph = nullptr;
  const TechHierarchy* hierarchy = nullptr;
  const TechLabels* labels = nullptr;
};

struct TechTableLayout {
  uint32_t version = 4;
  int positionWidth = 4;
  // The header-size field of versions 3 and 4 (at least 8).
  uint32_t headerSize = 8;
  // The profile record whose next-record offset is written as 0 (none
  // when negative).
  int zeroLink = -1;
  // The header's label flag when the records carry labels.
  uint16_t labelFlag = 1;
  // Tiled (kind 17): each road's tile (its nodes lie there, an arc in its
  // from node's tile), and each tile's degree square and tile-set
  // identifier; every tile is one table.
  bool tiled = false;
  std::vector<size_t> roadTiles;
  std::vector<uint16_t> squares;
  std::vector<uint32_t> tileSets;
  // The map's extent, over which the road objects' tree is built, and
  // how the tree cuts it (Vdm1BuildTree): as the map's own layers.
  VeldspireCore::Rect extent{0, 0, 320000, 320000};
  bool splitLongerSide = false;
  // Roads none of whose pieces a profile can travel (both impassable) are
  // left out of that profile's road layer, so that the router matches no
  // route point to them; their pieces name no road.
  bool leaveOutImpassableRoads = false;
};

// The table's bytes for each tile (one for a plain table) and, per
// profile record, each node's reference (with its degree square in a tiled
// table). Records whose graphs differ in size are laid out apart; the
// roads of every record lie in the tiles of `roadTiles`.
struct TechTableBytes {
  std::vector<std::vector<uint8_t>> tables;
  std::vector<std::vector<int64_t>> nodeReferences;
};
TechTableBytes TechWriteTableBytes(const std::vector<TechProfileRecord>& records, const TechTableLayout& layout);

}  // namespace VeldspireTest
