// The routable part of an OSM conversion: every highway way (and ferry
// route) as a road line with its full route word and attributes, turn
// restrictions in "_R", traffic signals and motorway junctions as points,
// and the A* route tables 10 and 12 written by the engine's own graph.
//
// Roads keep their OSM nodes as points, so ways that share a node meet at
// the same integer point (a junction of the graph) and ways that cross
// without one stay apart (a bridge over a road). Distinct nodes keep
// distinct points: a node whose position (in map units) another road node
// has taken already moves to the nearest free map unit, so that ways whose
// nodes coincide without being one node do not meet either. A way is cut
// at a junction only where a turn restriction needs the road arm next to
// its via node as an object of its own, and round barriers (below).
//
// The tags read, and what each becomes:
// - Ways: highway (the route type from the tag table, unknown values 31;
//   lifecycle values such as proposed or construction and area=yes are no
//   roads), route=ferry (route type 14 when motor_vehicle or motorcar is
//   yes or designated, else 15), bridge, tunnel, layer, junction=roundabout
//   or circular (roundabout, and one-way unless oneway says otherwise),
//   oneway (yes, true, 1 one-way along the way; -1, reverse against it;
//   implied on motorways),
//   toll=yes (the toll bit), maxspeed (the speed limit), name, ref and
//   name:xx (the label), destination ("_d").
// - Access on ways: foot closes the road to pedestrians; bicycle, then
//   vehicle, to cycles; motorcar, then motor_vehicle, then vehicle, to motor
//   vehicles; emergency to emergency vehicles; the first of these keys the
//   way has decides, the general access last. The values no, private,
//   agricultural, forestry, delivery, agricultural;forestry, military,
//   customers, use_sidepath and destination close; every other value opens.
//   A closed road is one the router uses only round a route's ends.
// - Vehicle limits on ways: maxweight, maxheight, maxwidth and maxlength
//   with a positive number ("_maxweight" and so on) and hazmat=no
//   ("_hazmat"), each with the bit that the road has limits.
// - Barriers (barrier on a node of a road): one that stops motor vehicles
//   cuts the way round its node, and the piece holding it is closed to
//   motor vehicles. The node's own motorcar, motor_vehicle, vehicle or
//   access tag decides (the first it has, with the closing values above);
//   without one, block, bollard, bus_trap, chain, cycle_barrier, debris,
//   fence, full-height_turnstile, jersey_barrier, kissing_gate, log,
//   motorcycle_barrier, planter, rope, stile, sump_buster, turnstile and wall
//   stop them, and every other barrier (gates, lift gates) does not.
// - Turn restrictions: relations of type=restriction with restriction, or
//   else restriction:motorcar, of no_* (a prohibited turn) or only_* (the
//   only turn allowed), one from way, one to way and one via node at an end
//   of both: "_R" values on the road arms next to the via node (id × 8 + 0
//   from, + 2 to; + 4 and + 6 for only_*), the ways cut so that each arm is
//   an object of its own. A via way, a missing member or a via node inside
//   a way leaves the restriction out (counted in the figures).
// - Nodes: highway=traffic_signals (a traffic-signal point, "trf") and
//   highway=motorway_junction (a junction point, "jct", with name and ref as
//   "_jr"), in "amenity/minor" at the point of their node on the roads.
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
  // Road nodes moved to the nearest free map unit because another node of
  // the roads had their point.
  size_t nodesMoved = 0;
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
