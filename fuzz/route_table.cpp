// Reads the A* road graph from route tables 10 and 12 of a small road map
// (the input holds the two tables, see RouteTableFuzzInput): a table must
// be refused or give a graph whose every index is in range, whose arcs'
// geometry is found or refused, and whose own tables read back. The map
// then goes through a route server, which routes between two of the town's
// points and, as the rest of the flag byte asks, draws a range and a small
// matrix. When the flag byte and two route points (see RouteOnMapFiles)
// are followed by a whole map file (its magic, as real roads the OSM tool
// converted), that file is routed on instead.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#include "base/veldspire_result.h"
#include "base/veldspire_stream.h"
#include "fuzz_route_towns.h"
#include "fuzz_routing.h"
#include "fuzz_support.h"
#include "mapdata/veldspire_map_data.h"
#include "mapdata/veldspire_type1_map_database.h"
#include "routing/veldspire_route_info2.h"
#include "support/veldspire_route_info2_fixtures.h"

using namespace VeldspireCore;
using namespace VeldspireCore::AStar;

namespace {

void CheckGraph(const CRouteInfo& graph) {
  const CNode* first = graph.Nodes().data();
  const CNode* last = first + graph.Nodes().size();
  const size_t types = graph.RoadTypes()->size();
  for (const auto& type : *graph.RoadTypes()) VELDSPIRE_FUZZ_CHECK(type.ReverseIndex < types);
  size_t budget = 64;
  for (const TArc& arc : graph.Arcs()) {
    VELDSPIRE_FUZZ_CHECK(arc.StartNode >= first && arc.StartNode < last);
    VELDSPIRE_FUZZ_CHECK(arc.EndNode >= first && arc.EndNode < last);
    VELDSPIRE_FUZZ_CHECK(arc.RestrictionSet <= graph.RestrictionSets().size());
    VELDSPIRE_FUZZ_CHECK(arc.RoadType < types);
    if (budget == 0) continue;
    budget--;
    try {
      const Contour contour = arc.GetContour();
      VELDSPIRE_FUZZ_CHECK(contour.Points() == arc.PointCount);
    } catch (const Result&) {
    }
  }
}

// Where a whole map file starts: after the flag byte and two points.
constexpr size_t KFileAt = 17;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  if (size > KFileAt + sizeof KType1Magic && std::memcmp(data + KFileAt, KType1Magic, sizeof KType1Magic) == 0) {
    VeldspireFuzz::FuzzInput input(data + 1, size - 1);
    VeldspireFuzz::RouteOnMapFiles(input, 1, uint8_t(data[0] >> 1));
    return 0;
  }
  const size_t length = std::min<size_t>(size - 3, (size_t(data[1]) << 8) | data[2]);
  const std::vector<uint8_t> table10(data + 3, data + 3 + length);
  std::optional<std::vector<uint8_t>> table12;
  if (data[0] & 1) table12 = std::vector<uint8_t>(data + 3 + length, data + size);
  const VeldspireTest::RoadMapSpec spec = VeldspireTest::RouteTableTown();
  std::unique_ptr<CMapDataBase> map = VeldspireTest::StoredMap(spec, table10, table12);
  std::unique_ptr<CRouteInfo> graph;
  try {
    graph = VeldspireTest::StoredGraph(*map);
  } catch (const Result&) {
    return 0;
  }
  CheckGraph(*graph);
  try {
    const VeldspireTest::StoredTables written = VeldspireTest::WrittenTables(*graph);
    std::unique_ptr<CMapDataBase> again = VeldspireTest::StoredMap(spec, written.table10, written.table12);
    const std::unique_ptr<CRouteInfo> read = VeldspireTest::StoredGraph(*again);
    VELDSPIRE_FUZZ_CHECK(read->Nodes().size() == graph->Nodes().size());
    VELDSPIRE_FUZZ_CHECK(read->Arcs().size() == graph->Arcs().size());
    CheckGraph(*read);
  } catch (const Result&) {
    // What the graph wrote must read back.
    VeldspireFuzz::Fail("a written route table does not read back", __FILE__, __LINE__);
  }
  graph.reset();
  std::vector<Point> points;
  // The middle of each road's first stretch, so that routes split arcs.
  for (const VeldspireTest::MapFeature& road : spec.roads) {
    const Point a = road.points.front();
    const Point b = road.points.size() > 1 ? road.points[1] : a;
    points.push_back(Point(a.x + (b.x - a.x) / 2, a.y + (b.y - a.y) / 2));
  }
  VeldspireFuzz::RouteThroughServer(VeldspireFuzz::RouteFuzzMap(std::move(map)).map, points, uint8_t(data[0] >> 1));
  return 0;
}
