#include "fuzz_osm_seeds.h"

#include <stdlib.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <iterator>
#include <string>

#include "osm2vdm1/veldspire_osm_converter.h"
#include "osm2vdm1/veldspire_osm_roads.h"
#include "osm2vdm1/veldspire_osm_route_kinds.h"
#include "support/veldspire_stream_fixtures.h"

namespace VeldspireFuzz {

namespace {

// A grid of 4 × 3 junctions 0.001° apart across the 9° meridian: three
// rows (the middle one one-way, the first in two pieces so that a
// forbidden left turn lies at way ends), four columns (one tertiary) and
// traffic signals at one junction.
std::string OsmSeedGridTown() {
  std::string xml = R"(<?xml version="1.0" encoding="UTF-8"?><osm version="0.6" generator="seed">)";
  const auto node = [](int column, int row) { return std::to_string(1 + row * 4 + column); };
  for (int row = 0; row < 3; row++)
    for (int column = 0; column < 4; column++) {
      char text[160];
      std::snprintf(text, sizeof text, R"(<node id="%s" version="1" lat="%.4f" lon="%.4f">)", node(column, row).c_str(),
                    47.1 + 0.001 * row, 8.9985 + 0.001 * column);
      xml += text;
      if (row == 1 && column == 2) xml += R"(<tag k="highway" v="traffic_signals"/>)";
      xml += "</node>";
    }
  int way = 100;
  const auto addWay = [&](const std::vector<std::string>& nodes, const std::string& tags) {
    xml += "<way id=\"" + std::to_string(way++) + "\" version=\"1\">";
    for (const std::string& n : nodes) xml += "<nd ref=\"" + n + "\"/>";
    xml += tags + "</way>";
  };
  const std::string residential = R"(<tag k="highway" v="residential"/>)";
  addWay({node(0, 0), node(1, 0)}, residential);              // 100
  addWay({node(1, 0), node(2, 0), node(3, 0)}, residential);  // 101
  addWay({node(0, 1), node(1, 1), node(2, 1), node(3, 1)}, residential + R"(<tag k="oneway" v="yes"/>)");
  addWay({node(0, 2), node(1, 2), node(2, 2), node(3, 2)}, residential);  // 103
  for (int column = 0; column < 4; column++)
    addWay({node(column, 0), node(column, 1), node(column, 2)},
           column == 2 ? R"(<tag k="highway" v="tertiary"/>)" : residential);  // 104 to 107
  xml += R"(<relation id="300" version="1"><member type="way" ref="100" role="from"/>)"
         R"(<member type="node" ref=")" +
         node(1, 0) +
         R"(" role="via"/><member type="way" ref="105" role="to"/>)"
         R"(<tag k="type" v="restriction"/><tag k="restriction" v="no_left_turn"/></relation></osm>)";
  return xml;
}

}  // namespace

std::vector<std::vector<uint8_t>> OsmToolRouteFiles(int kind) {
  const bool tiled = kind == 16 || kind == 17;
  const bool known = kind == 10 || tiled ||
                     std::find(std::begin(VeldspireTest::KOsmRouteKinds), std::end(VeldspireTest::KOsmRouteKinds),
                               kind) != std::end(VeldspireTest::KOsmRouteKinds);
  if (!known) return {};
  // The OSM reader knows the format by the file's suffix.
  std::string folder = (std::filesystem::temp_directory_path() / "veldspire-fuzz-osm-XXXXXX").string();
  if (!mkdtemp(folder.data())) return {};
  const std::string path = folder + "/grid.osm";
  const std::string xml = OsmSeedGridTown();
  std::vector<std::vector<uint8_t>> files;
  try {
    VeldspireTest::WriteFileBytes(path, reinterpret_cast<const uint8_t*>(xml.data()), xml.size());
    VeldspireTest::Vdm1MapBuilder builder = VeldspireTest::OsmMapBuilder("grid");
    VeldspireTest::ReadOsmFile(path, builder, true);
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
