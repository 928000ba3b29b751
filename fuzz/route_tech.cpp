// Routes on a grid town whose turn-expanded hierarchy is the input: flat or
// contracted, in one table (route table 15) or split over two tiles, each
// its own map file (17), with 4- or 5-byte positions. The maps go through
// a route server, which routes between two of the town's points and, as
// the input asks, draws a range and a small matrix.
// With the files bit of the variant byte the input holds whole map files
// instead (one of table 15, or the two tiles of table 17), such as real
// roads the OSM tool converted, and two points to route between
// (RouteOnMapFiles).
#include <cstdint>

#include "fuzz_route_towns.h"
#include "fuzz_routing.h"

using namespace VeldspireFuzz;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzInput input(data, size);
  const uint8_t flags = input.TakeByte();
  const uint8_t variant = input.TakeByte();
  if (variant & KRouteFuzzFiles) {
    RouteOnMapFiles(input, 2, flags);
    return 0;
  }
  const Vdm1RouteFuzzTown& town = TechFuzzTown((variant & KRouteFuzzTiled) != 0, (variant & KRouteFuzzContracted) != 0,
                                               variant & KRouteFuzzWide ? 5 : 4);
  RouteOnVdm1Town(town, TakeRouteTables(input, town.tables.size()), flags);
  return 0;
}
