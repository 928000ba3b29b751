// osm2vdm1: converts an OpenStreetMap extract to a VDM1 map for the tests
// and benchmarks.
//
//   osm2vdm1 INPUT.osm.pbf OUTPUT.vdm1 [--name NAME]
//            [--route [--drive-on-left] [--route-table KIND [--shift-longitude DEGREES]]]
//
// The map carries the text and street indexes that the searches read.
//
// The tags it reads (veldspire_osm_table.cpp has the values it takes):
//   what an object is: highway, railway, waterway, aerialway, building,
//     landuse, natural, leisure, amenity, shop, tourism, man_made, place,
//     boundary with admin_level (borders, levels 2 to 8, and the areas the
//     address search reads, up to 10), area=yes (a closed way is no line);
//   names: name, name:xx (every language), ref, int_name, alt_name;
//   more of the object: layer, bridge, tunnel, oneway, junction (routes);
//     height, building:levels (buildings); population, capital (places);
//     ele (peaks, volcanoes, huts); postal_code (places); addr:* (every
//     object, and address points where no other layer takes the number);
//   with --route (veldspire_osm_roads.cpp): route=ferry; access, foot,
//     bicycle, vehicle, motor_vehicle, motorcar, emergency, maxspeed, toll,
//     maxweight, maxheight, maxwidth, maxlength, hazmat, destination;
//     barrier nodes with their access keys, highway=traffic_signals and
//     highway=motorway_junction nodes; type=restriction relations with
//     restriction and restriction:motorcar.
// Points of interest come from nodes and from the centres of areas; the
// relations of boundaries give their ways as border lines.
// Prints the number of objects of each layer. With --route the map is
// routable as well: every highway way is a road with its full route word,
// turn restrictions and traffic signals are written, and route tables 10
// and 12 hold the A* graph (veldspire_osm_roads.h); the graph's figures are
// printed too. With --route-table the map carries route table KIND (11 or
// 14: contraction hierarchies of the car, cycle and walk profiles; 13: the
// turn-expanded graph; 18: its compact form; 15: the contraction hierarchy
// of the turn-expanded graph for the same profiles with hub labels)
// instead of the A* tables, and the time and peak memory of preparing it
// are printed (veldspire_osm_route_kinds.h). KIND 16 (17) writes the tiled
// form of 11 (15) instead, one map per degree square named OUTPUT with the
// square's number before its suffix (OUTPUT-49508.vdm1), after moving the
// roads --shift-longitude degrees east (0 by default), so that a degree
// line can cut a small extract.
#include <sys/resource.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <vector>

#include "osm2vdm1/veldspire_osm_converter.h"
#include "osm2vdm1/veldspire_osm_find_index.h"
#include "osm2vdm1/veldspire_osm_roads.h"
#include "osm2vdm1/veldspire_osm_route_kinds.h"

int main(int argc, char** argv) {
  std::string name;
  bool route = false;
  bool driveOnLeft = false;
  int kind = 0;
  double shift = 0;
  bool shifted = false;
  bool usage = argc < 3;
  for (int i = 3; i < argc && !usage; i++) {
    const std::string option = argv[i];
    if (option == "--name" && i + 1 < argc)
      name = argv[++i];
    else if (option == "--route")
      route = true;
    else if (option == "--drive-on-left")
      driveOnLeft = true;
    else if (option == "--route-table" && i + 1 < argc)
      usage = (kind = std::atoi(argv[++i])) == 0;
    else if (option == "--shift-longitude" && i + 1 < argc) {
      char* end = nullptr;
      shift = std::strtod(argv[++i], &end);
      shifted = true;
      usage = *end != 0 || !std::isfinite(shift) || std::fabs(shift) > 180;
    } else
      usage = true;
  }
  const bool tiled = kind == 16 || kind == 17;
  bool knownKind = kind == 0 || tiled;
  for (int k : VeldspireTest::KOsmRouteKinds) knownKind |= k == kind;
  if (usage || ((driveOnLeft || kind) && !route) || !knownKind || (shifted && !tiled)) {
    std::fprintf(stderr,
                 "usage: osm2vdm1 INPUT.osm.pbf|INPUT.osm OUTPUT.vdm1 [--name NAME] [--route [--drive-on-left] "
                 "[--route-table 11|13|14|15|16|17|18 [--shift-longitude DEGREES]]]\n");
    return 2;
  }
  const std::string input = argv[1];
  const std::string output = argv[2];
  try {
    VeldspireTest::Vdm1MapBuilder builder =
        VeldspireTest::OsmMapBuilder(name.empty() ? VeldspireTest::OsmMapName(input) : name);
    VeldspireTest::ReadOsmFile(input, builder, route);
    if (!route) {
      VeldspireTest::WriteMapFile(output, VeldspireTest::OsmFindWriter(builder).Write().bytes);
    } else if (kind) {
      VeldspireTest::TOsmRoadFigures roads;
      VeldspireTest::ReadOsmRoads(input, builder, driveOnLeft, &roads);
      VeldspireTest::TOsmRouteKindFigures figures;
      const auto start = std::chrono::steady_clock::now();
      std::vector<VeldspireTest::Vdm1File> files;
      std::vector<std::string> paths;
      if (tiled) {
        std::vector<uint16_t> squares;
        files = VeldspireTest::WriteOsmTiledRouteMaps(builder, shift, &squares, &figures, kind);
        const size_t dot = output.rfind('.');
        const bool suffix = dot != std::string::npos && output.find('/', dot) == std::string::npos;
        for (const uint16_t square : squares)
          paths.push_back(suffix ? output.substr(0, dot) + "-" + std::to_string(square) + output.substr(dot)
                                 : output + "-" + std::to_string(square));
      } else {
        files.push_back(VeldspireTest::WriteOsmRouteKindMap(builder, kind, &figures));
        paths.push_back(output);
      }
      const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      rusage usage{};
      getrusage(RUSAGE_SELF, &usage);
      for (size_t k = 0; k < files.size(); k++) {
        VeldspireTest::WriteMapFile(paths[k], files[k].bytes);
        std::printf("map %s\n", paths[k].c_str());
      }
      std::printf("route table %d: %zu bytes\ngraph nodes %zu\ngraph arcs %zu\nshortcuts %zu\ncore nodes %zu\n", kind,
                  figures.tableBytes, figures.nodes, figures.arcs, figures.shortcuts, figures.coreNodes);
      if (figures.labelLists)
        std::printf("hub label entries %zu\nhub label entries a list %.1f\n", figures.labelEntries,
                    double(figures.labelEntries) / double(figures.labelLists));
      std::printf("preparation %.3f s\npeak memory %ld kB\n", seconds, long(usage.ru_maxrss));
    } else {
      VeldspireTest::TOsmRoadFigures figures;
      VeldspireTest::ReadOsmRoads(input, builder, driveOnLeft, &figures);
      VeldspireTest::WriteMapFile(output, VeldspireTest::WriteOsmRoutableMap(builder, &figures).bytes);
      std::printf("graph nodes %zu\ngraph arcs %zu\nrestriction sets %zu\ntraffic light nodes %zu\n",
                  figures.graphNodes, figures.graphArcs, figures.restrictionSets, figures.trafficLightNodes);
      std::printf("restrictions %zu\nrestrictions left out: without roads %zu, via a way %zu, not at way ends %zu\n",
                  figures.restrictions, figures.restrictionsWithoutRoads, figures.restrictionsViaWay,
                  figures.restrictionsNotAtEnds);
    }
    for (const std::string& layer : builder.LayerNames()) std::printf("%s %zu\n", layer.c_str(), builder.Count(layer));
  } catch (const std::exception& e) {
    std::fprintf(stderr, "osm2vdm1: %s\n", e.what());
    return 1;
  }
  return 0;
}
