// The routable part of an OSM conversion: every highway way (and ferry
// route) as a road line with its full route word and attributes, turn
// restrictions in "_R", traffic signals and motorway junctions as points,
// and the A* route tables 10 and 12 written by the engine's own graph.
//
// Roads keep their OSM nodes as points, so ways that share a node meet at
// the same integer point (a junction of the graph) and ways that cross
// without one stay apart (a bridge over a road). A way is cut at a junction
// only where a turn restriction needs the road arm next to its via node as
// an object of its own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "osm2vdm1/veldspire_osm_table.h"
#include "vdm1/veldspire_vdm1_builder.h"

namespace VeldspireTest {

// The layer of ferry routes; it and the road and path layers of the tag
// table are the routable layers of a routing map.
inline constexpr const char* KOsmFerryLayer = "ferry";

// Whether a way with the tags is a road of the routing output: a line (not
// area=yes) with a highway tag that is not a lifecycle value (proposed,
// construction, abandoned...), or a ferry route.
bool OsmIsRoadWay(const TOsmTags& tags);

// The route word and attributes that a road way with the tags gets: the
// route type from highway (unknown values 31) or the ferry kind (14 with
// motor vehicles, 15 without), bridge or tunnel, level, one-way (implied
// on motorways and roundabouts), roundabout, toll, the speed limit from
// maxspeed, the access bits for pedestrians, cycles, motor vehicles,
// emergency vehicles and vehicle limits; the label "name" followed by
// "ref", "name:xx", "_d" (destination) and the limits "_maxweight",
// "_maxheight", "_maxwidth", "_maxlength" and "_hazmat". `layer` receives
// the layer. With `driveOnLeft` the word carries the left-hand traffic bit.
TOsmFeature OsmRoadFeature(const TOsmTags& tags, bool driveOnLeft, std::string* layer);

// The "_R" attribute value of restriction values (id * 8 + kind): two
// UTF-16 units per value, 15 bits in each above a set low bit, as UTF-8.
std::string OsmRestrictionText(const std::vector<uint32_t>& values);

// What a routing conversion wrote and left out.
struct TOsmRoadFigures {
  size_t roads = 0;
  size_t ferries = 0;
  size_t trafficSignals = 0;
  size_t motorwayJunctions = 0;
  // Restriction relations written, and those left out because a member is
  // missing or not a road, the via member is a way, or the via node is not
  // at an end of the from and the to way (the turn then is not one turn
  // at one node).
  size_t restrictions = 0;
  size_t restrictionsWithoutRoads = 0;
  size_t restrictionsViaWay = 0;
  size_t restrictionsNotAtEnds = 0;
  // Ways cut into more than one road object for restrictions or barriers.
  size_t waysCut = 0;
  // Road objects closed to motor vehicles because they hold a barrier that
  // stops them (a bollard, a chain; not a gate).
  size_t barrierPieces = 0;
  // The A* graph written to the route tables.
  size_t graphNodes = 0;
  size_t graphArcs = 0;
  size_t restrictionSets = 0;
  size_t trafficLightNodes = 0;
};

// Reads the roads, restrictions, traffic signals and motorway junctions of
// the OSM file into the builder (roads into the table's road and path
// layers or the ferry layer, points into "amenity/minor"). The rest of the
// file is read by ReadOsmFile with its roads left out. Throws
// std::runtime_error naming the file when it cannot be read.
void ReadOsmRoads(const std::string& path, Vdm1MapBuilder& builder, bool driveOnLeft, TOsmRoadFigures* figures);

// The writer of the routable map of the builder without route tables: the
// map with its find indexes (OsmFindWriter), the ferry layer also marked as
// holding routable objects and the header flag that the driving side is
// known.
Vdm1Writer OsmRoutableWriter(const Vdm1MapBuilder& builder);

// The routable map of the builder: the map with its find indexes
// (OsmFindWriter), the ferry layer also marked as holding routable objects,
// the header flag that the driving side is known, and route tables 10 and
// 12 of the A* graph built by the engine from the map's roads. The graph's
// figures go to `figures` when given.
Vdm1File WriteOsmRoutableMap(const Vdm1MapBuilder& builder, TOsmRoadFigures* figures);

// Whether the layer is one of the routable layers of a routing map.
bool OsmIsRoutableLayer(std::string_view layer);

}  // namespace VeldspireTest
