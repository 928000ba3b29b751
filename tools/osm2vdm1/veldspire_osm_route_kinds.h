// The routable map of an OSM conversion with one other kind of prepared
// route data in place of the A* tables: the turn-expanded graph (route
// table 13, written by the engine's own graph), its compact form (table 18
// with one "_route" object per road piece), the contraction hierarchy of
// the node graph for the built-in car, cycle and walk profiles (tables 11
// and 14 with their "_route" layers, veldspire_osm_contraction.h), or the
// contraction hierarchy of the turn-expanded graph for the same profiles
// with a hub label for every piece (table 15, "_route" layers whose
// objects name their pieces in "_p", vdm1/veldspire_tech_hierarchy.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "routing/veldspire_route_profile.h"
#include "vdm1/veldspire_vdm1_builder.h"

namespace VeldspireTest {

// What preparing one kind made.
struct TOsmRouteKindFigures {
  // The nodes of the graph the table holds (turn-expanded: road-piece
  // directions) and its arcs (turns, or road arcs and shortcuts).
  size_t nodes = 0;
  size_t arcs = 0;
  // Contraction hierarchies, summed over the profiles.
  size_t shortcuts = 0;
  size_t coreNodes = 0;
  size_t tableBytes = 0;
  // Hub labels: the entries of all lists, and the lists (two a passable
  // piece).
  size_t labelEntries = 0;
  size_t labelLists = 0;
};

// The route tables the tool can write besides A*'s 10 and 12.
inline constexpr int KOsmRouteKinds[] = {11, 13, 14, 15, 18};

// The profiles of the contraction tables, in record order.
std::vector<VeldspireCore::RouteProfile> OsmBuiltInRouteProfiles();

// The routable map of the builder (OsmRoutableWriter) with route table
// `kind` (one of KOsmRouteKinds) as its last table. Throws
// std::logic_error for another kind.
Vdm1File WriteOsmRouteKindMap(const Vdm1MapBuilder& builder, int kind, TOsmRouteKindFigures* figures = nullptr);

// The tiled contraction hierarchy (route table 16, or with `kind` 17 the
// tiled turn-expanded hierarchy with its labels) of the builder's roads
// for the same profiles, after moving every road `shiftDegrees` of
// longitude east (negative: west), so that a degree line can cut a small
// extract: one map per degree square under the extent of all the moved
// roads, each holding the square's table (with its route layers) and the
// moved objects of every layer whose first point lies in the square, with
// their indexes, as a map of the square would. The maps come in ascending
// order of square; `squares` receives the numbers.
std::vector<Vdm1File> WriteOsmTiledRouteMaps(const Vdm1MapBuilder& builder, double shiftDegrees,
                                             std::vector<uint16_t>* squares = nullptr,
                                             TOsmRouteKindFigures* figures = nullptr, int kind = 16);

}  // namespace VeldspireTest
