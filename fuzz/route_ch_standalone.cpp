// Routes on a grid town whose route data is a stand-alone contraction hierarchy (route table 14, which holds its road
// objects), flat or contracted, with 4- or 5-byte positions: the input holds the tables, the town's databases present
// them with the road objects they refer to, and a route server routes between two of the town's points and, as the
// input asks, draws a range and a small matrix.
// With the files bit of the variant byte the input holds a map file whole
// instead, such as real roads the OSM tool converted, and two points to
// route between (RouteOnMapFiles).
#include <cstdint>

#include "fuzz_route_towns.h"
#include "fuzz_routing.h"

using namespace VeldspireFuzz;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzInput input(data, size);
  const uint8_t flags = input.TakeByte();
  const uint8_t variant = input.TakeByte();
  if (variant & KRouteFuzzFiles) {
    RouteOnMapFiles(input, 1, flags);
    return 0;
  }
  const ChRouteFuzzTown& town = ChFuzzTown(14, (variant & KRouteFuzzContracted) != 0, variant & KRouteFuzzWide ? 5 : 4);
  RouteOnChTown(town, TakeRouteTables(input, town.tables.size()), flags);
  return 0;
}
