// Helpers of the routing fuzz targets: the layout of their inputs (a flag
// byte choosing the requests, a byte choosing the town's variant, then the
// route tables of one kind, each but the last preceded by its length) and
// the route requests made on the map built around them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "base/veldspire_point.h"
#include "fuzz_support.h"

namespace VeldspireCore {
class CMap;
}  // namespace VeldspireCore

namespace VeldspireFuzz {

// Flag bits of a routing target's input. The low nibble chooses the two
// route points; the others are the target's own.
constexpr uint8_t KRouteFuzzRange = 0x10;
constexpr uint8_t KRouteFuzzMatrix = 0x20;
// Through a route server (which copies the map and its engine) rather than
// the router the server would make.
constexpr uint8_t KRouteFuzzServer = 0x40;

// Up to `count` tables from the input: each but the last is preceded by
// its length in three bytes (big-endian, cut to what is left); the last
// takes the rest.
std::vector<std::vector<uint8_t>> TakeRouteTables(FuzzInput& input, size_t count);
// Bits of the variant byte.
constexpr uint8_t KRouteFuzzWide = 1;        // 5-byte file positions
constexpr uint8_t KRouteFuzzContracted = 2;  // a contracted hierarchy
constexpr uint8_t KRouteFuzzTiled = 4;       // tables over two tiles
// The tables are whole map files of the target's kind (such as real roads
// the OSM tool converted) rather than tables of the target's town.
constexpr uint8_t KRouteFuzzFiles = 8;

// The input of a routing target: the flag and variant bytes and the
// tables, laid out as TakeRouteTables reads them.
std::vector<uint8_t> RouteTablesFuzzInput(uint8_t flags, uint8_t variant,
                                          const std::vector<std::vector<uint8_t>>& tables);

// Routes on the map through a route server, or the router it makes for
// the map: between two of the points (chosen by the flags' low nibble),
// then, as the flags ask, the range of a short drive from the first and
// the time-and-distance matrix of both ways. Failures the engine reports
// are expected; a route that is made must have finite figures.
void RouteThroughServer(const std::shared_ptr<VeldspireCore::CMap>& map,
                        const std::vector<VeldspireCore::Point>& points, uint8_t flags);

}  // namespace VeldspireFuzz
