/*
 * Writes the test suite's grid town as an OSM file into a temporary folder, reads it into a map
 * builder and returns the bytes of the finished maps. The kind chooses which writer runs on the
 * builder, and the folder is gone again before the function returns or throws.
 */
#include "fuzz_osm_seeds.h"

#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <iterator>
#include <string>

#include "osm2vdm1/veldspire_osm_converter.h"
#include "osm2vdm1/veldspire_osm_grid_town.h"
#include "osm2vdm1/veldspire_osm_roads.h"
#include "osm2vdm1/veldspire_osm_route_kinds.h"
#include "support/veldspire_stream_fixtures.h"

namespace VeldspireFuzz {

std::vector<std::vector<uint8_t>> OsmToolRouteFiles(int kind) {
  const bool tiled = kind == 16 || kind == 17;
  const bool known = kind == 10 || tiled ||
                     std::find(std::begin(VeldspireTest::KOsmRouteKinds), std::end(VeldspireTest::KOsmRouteKinds),
                               kind) != std::end(VeldspireTest::KOsmRouteKinds);
  if (!known) return {};
  // The OSM reader knows the format by the file's suffix.
  std::string folder = (std::filesystem::temp_directory_path() / "veldspire-fuzz-osm-XXXXXX").string();
  // mkdtemp replaces the X characters within the string itself, so the path below can be put
  // together only after it.
  if (!mkdtemp(folder.data())) return {};
  const std::string path = folder + "/grid.osm";
  const std::string xml = VeldspireTest::OsmGridTownXml();
  std::vector<std::vector<uint8_t>> files;
  // Any exception is passed on, but the folder is removed first, so repeated runs leave nothing
  // behind.
  try {
    VeldspireTest::WriteFileBytes(path, reinterpret_cast<const uint8_t*>(xml.data()), xml.size());
    VeldspireTest::Vdm1MapBuilder builder = VeldspireTest::OsmMapBuilder("grid");
    VeldspireTest::ReadOsmFile(path, builder, true);
    // The second pass adds to the same builder, which must have had both before a map is written.
    VeldspireTest::ReadOsmRoads(path, builder, false, nullptr);
    if (kind == 10)
      files.push_back(VeldspireTest::WriteOsmRoutableMap(builder, nullptr).bytes);
    else if (tiled)
      for (VeldspireTest::Vdm1File& file : VeldspireTest::WriteOsmTiledRouteMaps(builder, 0, nullptr, nullptr, kind))
        files.push_back(std::move(file.bytes));
    else
      files.push_back(VeldspireTest::WriteOsmRouteKindMap(builder, kind).bytes);
  } catch (...) {
    std::filesystem::remove_all(folder);
    throw;
  }
  std::filesystem::remove_all(folder);
  return files;
}

}  // namespace VeldspireFuzz
