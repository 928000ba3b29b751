// osm2vdm1: converts an OpenStreetMap extract to a VDM1 map for the tests
// and benchmarks.
//
//   osm2vdm1 INPUT.osm.pbf OUTPUT.vdm1 [--name NAME]
//
// The map carries the text and street indexes that the searches read.
// Prints the number of objects of each layer.
#include <cstdio>
#include <exception>
#include <string>

#include "osm2vdm1/veldspire_osm_converter.h"
#include "osm2vdm1/veldspire_osm_find_index.h"

int main(int argc, char** argv) {
  if (argc != 3 && !(argc == 5 && std::string(argv[3]) == "--name")) {
    std::fprintf(stderr, "usage: osm2vdm1 INPUT.osm.pbf|INPUT.osm OUTPUT.vdm1 [--name NAME]\n");
    return 2;
  }
  const std::string input = argv[1];
  const std::string output = argv[2];
  try {
    VeldspireTest::Vdm1MapBuilder builder =
        VeldspireTest::OsmMapBuilder(argc == 5 ? argv[4] : VeldspireTest::OsmMapName(input));
    VeldspireTest::ReadOsmFile(input, builder);
    VeldspireTest::WriteMapFile(output, VeldspireTest::OsmFindWriter(builder).Write().bytes);
    for (const std::string& layer : builder.LayerNames()) std::printf("%s %zu\n", layer.c_str(), builder.Count(layer));
  } catch (const std::exception& e) {
    std::fprintf(stderr, "osm2vdm1: %s\n", e.what());
    return 1;
  }
  return 0;
}
