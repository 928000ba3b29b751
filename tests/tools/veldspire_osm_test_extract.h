#ifndef VELDSPIRE_TESTS_TOOLS_OSM_TEST_EXTRACT_H
#define VELDSPIRE_TESTS_TOOLS_OSM_TEST_EXTRACT_H

// An OSM file read once for the whole test binary, and the maps written
// from it: the routing tests of several files convert the same extracts,
// and each conversion (most of all the hierarchies and hub labels) costs
// far more than the checks that follow it.

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "osm2vdm1/veldspire_osm_roads.h"
#include "osm2vdm1/veldspire_osm_route_kinds.h"
#include "vdm1/veldspire_vdm1_builder.h"
#include "vdm1/veldspire_vdm1_writer.h"

namespace VeldspireTest {

class OsmTestExtract {
 public:
  // Reads the file and its roads (driving on the right).
  explicit OsmTestExtract(const std::string& path);

  // The map builder holding everything read.
  const Vdm1MapBuilder& Builder() const noexcept { return m_builder; }
  // The figures of the roads read and of the A* graph of the routable map.
  const TOsmRoadFigures& RoadFigures();
  // The routable map with A*'s tables (kind 10), or the routable map with
  // route table `kind` (one of KOsmRouteKinds).
  const Vdm1File& File(int kind);
  // The figures of the route table `kind` (one of KOsmRouteKinds).
  const TOsmRouteKindFigures& KindFigures(int kind);
  // The tiled hierarchy (route table 16) of the roads moved `shiftDegrees`
  // east: one map a degree square.
  const std::vector<Vdm1File>& Tiles(double shiftDegrees);

 private:
  Vdm1MapBuilder m_builder;
  TOsmRoadFigures m_figures;
  std::map<int, Vdm1File> m_files;
  std::map<int, TOsmRouteKindFigures> m_kindFigures;
  std::map<double, std::vector<Vdm1File>> m_tiles;
};

// The extract of the file, read on first use.
OsmTestExtract& OsmTestExtractOf(const std::string& path);

}  // namespace VeldspireTest

#endif  // VELDSPIRE_TESTS_TOOLS_OSM_TEST_EXTRACT_H
