// Route maps written by the OSM tool's conversion for the routing targets'
// seeds: a small hand-made street grid, converted at fuzz time (and on
// every replay) into the map of each route-table kind the tool writes, so
// that the targets start from whole map files as the tool makes them.
#pragma once

#include <cstdint>
#include <vector>

namespace VeldspireFuzz {

// The map files of route-table `kind`: 10 for the A* tables 10 and 12, 11,
// 13, 14, 15 or 18 in one file, 16 and 17 as one file per degree square
// (the grid straddles the 9° meridian). None for a kind the tool does not write.
std::vector<std::vector<uint8_t>> OsmToolRouteFiles(int kind);

}  // namespace VeldspireFuzz
