// Compact turn-expanded tables (route table 18) for the routing tests, the
// benchmarks and the OSM tool: a graph of road pairs and turns, taken from a turn-expanded
// graph or made by hand, written as the table's bytes with one "_route"
// object per road whose id is its record's file position. Damaged tables
// are made by changing the graph or the options before writing.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/veldspire_point.h"
#include "routing/veldspire_road_type.h"
#include "vdm1/veldspire_vdm1_writer.h"

namespace VeldspireCore::TurnExpanded {
class CTurnExpandedRouter;
}  // namespace VeldspireCore::TurnExpanded

namespace VeldspireTest {

struct CompactGraph {
  struct Turn {
    uint32_t flags = 0;
    // Written as a 64-bit number, so that a target beyond 32 bits can be
    // stored.
    uint64_t to = 0;
    uint8_t turnFlags = 0;
  };
  // Node 2k travels road k along its points, node 2k+1 against them.
  struct Node {
    std::vector<Turn> turns;
  };
  struct Road {
    std::vector<VeldspireCore::Point> points;
    uint32_t featureWord = 0;
    std::string label;
    // Metres.
    uint32_t length = 0;
    uint32_t roadTypeIndex = 0;
  };
  std::vector<Road> roads;
  std::vector<Node> nodes;
  std::vector<VeldspireCore::Router::TExtendedRoadType> roadTypes;
};

// The graph of a turn-expanded router built from roads: road k is the road
// piece of its nodes 2k and 2k+1, its points in node 2k's direction, and
// its label that of its map object.
CompactGraph CompactGraphFrom(VeldspireCore::TurnExpanded::CTurnExpandedRouter& router);

struct CompactTableOptions {
  uint32_t headerLength = 8;
  uint32_t format = 0;
  // Bytes of the header after the third word (headerLength - 8 of them).
  uint8_t headerFiller = 0xEE;
  // Written instead of the node count, or of each node's turn count.
  std::optional<uint64_t> nodeCount;
  std::optional<uint64_t> turnCount;
  std::optional<uint64_t> roadTypeCount;
  // Written instead of the object offset of the road with that index.
  std::optional<std::pair<size_t, uint64_t>> objectOffset;
};

// The table: header, nodes (each end the far end of its road), road types
// with reverse indices and a closing 0, then the roads as the objects of
// the route layer. `routeDataEnd`, when not null, receives the table
// offset after the last road type (where the closing 0 lies).
Vdm1RawTable Vdm1CompactGraphTable(const CompactGraph& graph, const CompactTableOptions& options = {},
                                   size_t* routeDataEnd = nullptr);

}  // namespace VeldspireTest
