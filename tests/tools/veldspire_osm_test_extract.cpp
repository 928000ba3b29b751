/*
 * Reads an OSM extract once into a map builder, then writes map files from it on demand and keeps
 * them by route kind or tile shift, so later requests skip the conversion.
 */
#include "veldspire_osm_test_extract.h"

#include <memory>

#include "osm2vdm1/veldspire_osm_converter.h"

namespace VeldspireTest {

OsmTestExtract::OsmTestExtract(const std::string& path) : m_builder(OsmMapBuilder(OsmMapName(path))) {
  ReadOsmFile(path, m_builder, true);
  ReadOsmRoads(path, m_builder, false, &m_figures);
}

const TOsmRoadFigures& OsmTestExtract::RoadFigures() {
  // Writing the kind 10 map also takes m_figures, so it has to run before the figures are handed
  // out.
  File(10);
  return m_figures;
}

const Vdm1File& OsmTestExtract::File(int kind) {
  auto found = m_files.find(kind);
  if (found != m_files.end()) return found->second;
  Vdm1File file = kind == 10 ? WriteOsmRoutableMap(m_builder, &m_figures)
                             : WriteOsmRouteKindMap(m_builder, kind, &m_kindFigures[kind]);
  return m_files.emplace(kind, std::move(file)).first->second;
}

const TOsmRouteKindFigures& OsmTestExtract::KindFigures(int kind) {
  // File() creates the entry that at() looks up; kind 10 adds none, as its figures go to
  // m_figures.
  File(kind);
  return m_kindFigures.at(kind);
}

const std::vector<Vdm1File>& OsmTestExtract::Tiles(double shiftDegrees) {
  // The key matches only an exactly equal double.
  auto found = m_tiles.find(shiftDegrees);
  if (found != m_tiles.end()) return found->second;
  return m_tiles.emplace(shiftDegrees, WriteOsmTiledRouteMaps(m_builder, shiftDegrees)).first->second;
}

OsmTestExtract& OsmTestExtractOf(const std::string& path) {
  static std::map<std::string, std::unique_ptr<OsmTestExtract>> extracts;
  std::unique_ptr<OsmTestExtract>& extract = extracts[path];
  if (!extract) extract = std::make_unique<OsmTestExtract>(path);
  return *extract;
}

}  // namespace VeldspireTest
