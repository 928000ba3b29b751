// Converts OpenStreetMap extracts (.osm.pbf, .osm, .osm.gz, .osm.bz2) to
// VDM1 maps in Web Mercator map units, through the fixed tag table
// (veldspire_osm_table.h): nodes become points, ways lines and closed ways
// and multipolygon relations, assembled by libosmium, polygons. What the
// searches need besides (boundaries, post codes, addresses, the indexes)
// comes from veldspire_osm_find_index.h.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "vdm1/veldspire_vdm1_builder.h"

namespace VeldspireTest {

// Reads the OSM file and files the objects that the table takes into the
// builder, whose layers are declared in the table's order. Throws
// std::runtime_error naming the file when it cannot be read or converted.
// With `leaveOutRoads` the ways that the routing output takes
// (OsmIsRoadWay) are left to it.
void ReadOsmFile(const std::string& path, Vdm1MapBuilder& builder, bool leaveOutRoads = false);

// A builder for a map of OSM data: the table's layers, then the layers
// added for finding (veldspire_osm_find_index.h), the name and the
// OpenStreetMap copyright.
Vdm1MapBuilder OsmMapBuilder(const std::string& name);

// The map name of an input file: its file name without folder and without
// the OSM suffixes.
std::string OsmMapName(const std::string& path);

// Writes the bytes as the file; throws std::runtime_error when it cannot.
void WriteMapFile(const std::string& path, const std::vector<uint8_t>& bytes);

}  // namespace VeldspireTest
