// A builder of whole VDM1 maps: objects in map units of Web Mercator (1/32
// of a projected metre) are filed into named layers, and the builder works
// out the rest of the file: polygon rings oriented for the non-zero fill,
// delta coding where an object's steps allow it, repeated attributes in the
// string table, the extent in map units and in degrees, the Web Mercator
// projection record and a spatial tree for each layer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "base/veldspire_point.h"
#include "base/veldspire_rect.h"
#include "vdm1/veldspire_vdm1_writer.h"

namespace VeldspireTest {

// Orients polygon rings for the non-zero fill rule: a ring that lies inside
// an even number of the other rings (an outer ring, or an island in a hole)
// runs anticlockwise, one inside an odd number (a hole) clockwise, with the
// y axis up. Rings of fewer than three points are left as they are.
void Vdm1OrientRings(std::vector<std::vector<VeldspireCore::Point>>& rings);

// The twice-signed area of a ring, positive when it runs anticlockwise with
// the y axis up.
double Vdm1RingArea2(const std::vector<VeldspireCore::Point>& ring);

class Vdm1MapBuilder {
 public:
  std::string name = "Map";
  std::string copyright;
  // A tree node holding more records than this is split.
  size_t leafSize = 64;
  // Attributes repeated by at least this many objects go to the string
  // table; 0 keeps every attribute in its object.
  size_t sharedAttributeMinimum = 2;
  // The rectangle the map covers, in map units: the file's extent, and so
  // the root of every layer's tree, is this joined with the objects'
  // bounds. Empty: the objects' bounds alone. Maps of one set (the tiles
  // of a tiled route table) that must state the same extent set it.
  VeldspireCore::Rect extent;

  // Fixes the order of these layers (written first, in this order, even when
  // they stay empty); other layers follow in the order of their first
  // object.
  void DeclareLayers(const std::vector<std::string>& names);
  // Files an object into the layer. Polygon rings are oriented, and deltas
  // are chosen when every step fits 16 bits; a count width of 0 is chosen
  // when the record is written. The attribute text's entries must have the
  // form key=value with a non-empty key. Throws std::logic_error for an
  // object that no record can hold.
  void Add(const std::string& layer, Vdm1Object object);

  const std::vector<std::string>& LayerNames() const { return m_names; }
  // The objects filed into the layer of that index, in the order filed (an
  // object's place in it is its record's tag).
  const std::vector<Vdm1Object>& Objects(size_t layer) const { return m_objects.at(layer); }
  // The number of objects filed into the layer (0 for an unknown one).
  size_t Count(const std::string& layer) const;
  // The union of the objects' bounds and `extent` in map units; empty
  // without either.
  VeldspireCore::Rect Extent() const;

  // The writer of the whole map: the global table with the extent in map
  // units and degrees, the layers with their trees (each record tagged
  // with its object's number in its layer), the string table and the Web
  // Mercator projection.
  Vdm1Writer Writer() const;
  Vdm1File Write() const { return Writer().Write(); }

 private:
  size_t LayerIndex(const std::string& layer);

  std::vector<std::string> m_names;
  std::map<std::string, size_t> m_index;
  std::vector<std::vector<Vdm1Object>> m_objects;
};

// The extent in degrees (minimum longitude, minimum latitude, maximum
// longitude, maximum latitude) of a rectangle in Web Mercator map units.
void Vdm1WebMercatorDegrees(const VeldspireCore::Rect& extent, double degrees[4]);

// Map units of Web Mercator for a longitude and latitude in degrees,
// rounded half away from zero; latitudes beyond the square of the 3857
// tile grid (85.0511287798 degrees) are held at its edge.
VeldspireCore::Point Vdm1WebMercatorPoint(double longitude, double latitude);

}  // namespace VeldspireTest
