// The addresses of an OSM extract, worked out from the OSM data alone
// (libosmium's area assembly and a point-in-polygon test, no engine code):
// the reference set that the address-search and reverse-geocoding checks
// and benchmarks compare the engine with.
#pragma once

#include <string>
#include <vector>

#include "base/veldspire_point.h"

namespace VeldspireTest {

struct TOsmAddress {
  // The object, as "n123", "w123" or "r123".
  std::string object;
  std::string number;  // addr:housenumber
  std::string street;  // addr:street
  // addr:city, or without one the name of the municipality that holds the
  // centre (empty when none does).
  std::string locality;
  // The name of the municipality (admin level 8) holding the centre, and
  // the names of the places (place nodes) inside that municipality.
  std::string municipality;
  std::vector<std::string> placesInMunicipality;
  // A point on the object, in degrees and in Web Mercator map units: the
  // node itself; for a closed way or a relation's area the middle of its
  // box when that lies inside, else the middle of the widest stretch inside
  // it along the box's middle latitude; for an open way the middle of its
  // box.
  double longitude = 0;
  double latitude = 0;
  VeldspireCore::Point centre;
};

// Every object of the file with "addr:housenumber" and "addr:street", in
// the order of the file (nodes, ways, relations). Throws
// std::runtime_error naming the file when it cannot be read.
std::vector<TOsmAddress> OsmAddresses(const std::string& path);

struct TOsmPlace {
  std::string object;  // "n123"
  std::string name;
  std::string kind;  // the "place" value
  double longitude = 0;
  double latitude = 0;
  VeldspireCore::Point centre;
};

// Every named place node of the file that names a settlement or a
// locality (city, town, village, suburb, quarter, neighbourhood, hamlet,
// isolated_dwelling, locality), in file order. Throws std::runtime_error
// naming the file when it cannot be read.
std::vector<TOsmPlace> OsmPlaceNodes(const std::string& path);

}  // namespace VeldspireTest
