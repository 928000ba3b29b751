// Fixtures of the A* road graph tests: restriction attributes, terrain
// rasters, the stored tables of a graph, maps carrying them, hand-made
// tables, and a full text dump of a graph for comparisons.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/veldspire_rect.h"
#include "base/veldspire_stream.h"
#include "routing/veldspire_route_info2.h"
#include "support/veldspire_vdm1_road_writer.h"

namespace VeldspireTest {

// A small town for the stored-table tests and the table fuzz target: a
// junction with a signal, a restricted turn, a road with limits, a one-way
// link and a road digitised from its higher-numbered end.
RoadMapSpec RouteTableTown();
// The fuzz target's input of two tables: a flag byte (bit 0: table 12 is
// present), the length of table 10 in two bytes (big-endian), table 10,
// then table 12.
std::vector<uint8_t> RouteTableFuzzInput(const std::vector<uint8_t>& table10,
                                         const std::optional<std::vector<uint8_t>>& table12);

// The UTF-8 text of UTF-16 code units (none a surrogate).
std::string Units(const std::vector<uint32_t>& units);
// An "_R" value of one restriction, two code units of 15 bits each.
std::string Restriction(uint32_t id, uint32_t kind);
// A 16-bit terrain raster over the bounds: two rows of the heights.
Vdm1Object TerrainRaster(const VeldspireCore::Rect& bounds, const std::vector<int>& heights);

// Tables 10 and 12 as the graph writes them.
struct StoredTables {
  std::vector<uint8_t> table10;
  std::vector<uint8_t> table12;
};
StoredTables WrittenTables(const VeldspireCore::AStar::CRouteInfo& graph);
// The road map with the tables (table 12 left out when absent, an empty
// table 13 in its place), as a VDM1 file of the given version.
std::unique_ptr<VeldspireCore::CMapDataBase> StoredMap(RoadMapSpec spec, const std::vector<uint8_t>& table10,
                                                       const std::optional<std::vector<uint8_t>>& table12,
                                                       uint16_t major = 8, uint16_t minor = 3);
// The road map with empty tables: its objects have the ids they have in
// every StoredMap of the same RoadMapSpec.
std::unique_ptr<VeldspireCore::CMapDataBase> SourceMap(const RoadMapSpec& spec, uint16_t major = 8, uint16_t minor = 3);
// The road map with its A* graph stored (tables 10 and 12), as the bytes
// of a VDM1 file (version 8.3): a map a framework can route on.
std::vector<uint8_t> StoredRoadMapFileBytes(RoadMapSpec spec);
// The graph read from the first database's stored table.
std::unique_ptr<VeldspireCore::AStar::CRouteInfo> StoredGraph(VeldspireCore::CMapDataBase& db);

// A hand-made table: varints, signed varints and floats.
class TableBytes {
 public:
  TableBytes& U(uint64_t value);
  TableBytes& I(int64_t value);
  TableBytes& F(float value);
  // One arc record.
  TableBytes& Arc(uint32_t end, uint32_t length, uint32_t routeInfo, uint64_t id, uint32_t first, uint32_t count,
                  uint32_t set);
  const std::vector<uint8_t>& Bytes() const noexcept { return m_stream.Bytes(); }

 private:
  VeldspireCore::MemoryOutputStream m_stream;
};

// Every node (point, degrees, flags, arcs in attachment order), arc (as
// seen from its lower-numbered node, with its road type and the reverse's
// word) and restriction set, one a line; temporary nodes are named by their place. Without
// `attachmentOrder` the arcs of each node are listed sorted.
std::string GraphDump(const VeldspireCore::AStar::CRouteInfo& graph, bool attachmentOrder = true);

}  // namespace VeldspireTest
