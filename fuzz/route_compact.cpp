// Routes on a grid town whose compact turn-expanded table (route table 18,
// holding the roads as its own objects, with 4- or 5-byte positions) is
// the input, through a route server: a route between two of the town's
// points and, as the input asks, a range and a small matrix.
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
  const Vdm1RouteFuzzTown& town = CompactFuzzTown(variant & KRouteFuzzWide ? 5 : 4);
  RouteOnVdm1Town(town, TakeRouteTables(input, 1), flags);
  return 0;
}
