// Address fixtures: map objects laid out in metres around a point and
// tagged as reverse geocoding tags the objects it loads (distance from the
// point, address-part type, named flag).
#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <vector>

#include "base/veldspire_point.h"
#include "base/veldspire_string_tokenizer.h"
#include "mapdata/veldspire_basic_map_object.h"

namespace VeldspireTest {

// A dictionary that abbreviates "street" to "st" and "road" to "rd" (in
// lower, title and upper case) wherever they stand.
const VeldspireCore::AbbreviationDictionary& StreetAbbreviations();

// The feature info of a three-letter code ("cit") with a sub-type.
VeldspireCore::FeatureInfo FeatureOf(const char* code, uint32_t subType = 0);
// The feature info of a route type (10 residential road, 12 service road
// ...), plain, on a bridge or in a tunnel (FeatureInfo::KPlainRoute,
// KBridge, KTunnel).
VeldspireCore::FeatureInfo RoadOf(uint32_t routeType,
                                  uint32_t bridgeOrTunnel = VeldspireCore::FeatureInfo::KPlainRoute);

// A basic object whose points are given in metres (1 m = 32 map units,
// rounded), with attributes written with '|' for NUL, in `layer`. Polygon
// contours are closed.
std::unique_ptr<VeldspireCore::CBasicMapObject> AddressObject(
    VeldspireCore::MapObjectType type, std::initializer_list<std::vector<VeldspireCore::PointFP>> contoursInMetres,
    VeldspireCore::FeatureInfo info, const char* attributes, const char* layer = "place",
    std::shared_ptr<VeldspireCore::Projection> projection = nullptr);
// A point object at (x, y) metres.
std::unique_ptr<VeldspireCore::CBasicMapObject> AddressPoint(double x, double y, VeldspireCore::FeatureInfo info,
                                                             const char* attributes, const char* layer = "place");
// A square polygon of side 2 x `half` metres about (x, y) metres.
std::unique_ptr<VeldspireCore::CBasicMapObject> AddressSquare(double x, double y, double half,
                                                              VeldspireCore::FeatureInfo info, const char* attributes,
                                                              const char* layer = "place");

// The objects loaded around a point, in load order, each tagged when added
// with its distance from the point, its own address-part type and whether
// it is named.
class AddressScene {
 public:
  // The point in map units.
  explicit AddressScene(VeldspireCore::Point point = VeldspireCore::Point(0, 0)) : m_point(point) {}

  // Tags the object and appends it; returns it.
  VeldspireCore::MapObject& Add(std::unique_ptr<VeldspireCore::MapObject> object);
  // Rewrites an object's tag distance (whole metres), keeping its type and
  // named flag.
  static void SetDistance(VeldspireCore::MapObject& object, int32_t metres);

  const VeldspireCore::Point& Point() const noexcept { return m_point; }
  const std::vector<std::unique_ptr<VeldspireCore::MapObject>>& Objects() const noexcept { return m_objects; }

 private:
  VeldspireCore::Point m_point;
  std::vector<std::unique_ptr<VeldspireCore::MapObject>> m_objects;
};

}  // namespace VeldspireTest
