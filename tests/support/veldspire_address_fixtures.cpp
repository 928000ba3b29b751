/*
 * Builds small map objects from metres and tags them with the data that address searches read. The
 * point and square helpers both go through the general object builder, which converts metres to
 * map units, closes polygon contours and sets attributes and feature info. A scene then takes
 * ownership of each object, measures it against its point and writes the tag. Changing a tagged
 * distance later relies on that first tag being there.
 */
#include "support/veldspire_address_fixtures.h"

#include <cmath>

#include "base/veldspire_string.h"
#include "find/veldspire_address_helper.h"
#include "support/veldspire_map_object_fixtures.h"

using namespace VeldspireCore;

namespace VeldspireTest {

// The dictionary is built on the first call and shared by all later ones, so the returned
// reference stays valid between tests.
const AbbreviationDictionary& StreetAbbreviations() {
  static const AbbreviationDictionary dictionary = [] {
    AbbreviationDictionary d;
    d.Add(String("street"), String("st"), AbbreviationType::Any);
    d.Add(String("road"), String("rd"), AbbreviationType::Any);
    return d;
  }();
  return dictionary;
}

FeatureInfo FeatureOf(const char* code, uint32_t subType) {
  return FeatureInfo(FeatureTypeFromName(String(code)), subType);
}

FeatureInfo RoadOf(uint32_t routeType, uint32_t bridgeOrTunnel) {
  FeatureInfo info{FeatureType(routeType)};
  info.SetField(FeatureInfo::Field::BridgeTunnel, bridgeOrTunnel);
  return info;
}

std::unique_ptr<CBasicMapObject> AddressObject(MapObjectType type,
                                               std::initializer_list<std::vector<PointFP>> contoursInMetres,
                                               FeatureInfo info, const char* attributes, const char* layer,
                                               std::shared_ptr<Projection> projection) {
  auto object = std::make_unique<CBasicMapObject>(RefCountedString(layer), type, std::move(projection), 1);
  for (const std::vector<PointFP>& points : contoursInMetres) {
    Contour& contour = object->AppendContour();
    // Closing is a flag on the contour, so callers list each corner once and do not repeat the
    // first.
    contour.SetClosed(type == MapObjectType::Polygon);
    for (const PointFP& p : points)
      contour.AppendPoint(
          OutlinePoint(static_cast<int32_t>(std::lround(p.x * 32)), static_cast<int32_t>(std::lround(p.y * 32))));
  }
  object->SetStringAttributes(Attributes(attributes));
  object->SetFeatureInfo(info);
  return object;
}

std::unique_ptr<CBasicMapObject> AddressPoint(double x, double y, FeatureInfo info, const char* attributes,
                                              const char* layer) {
  return AddressObject(MapObjectType::Point, {{PointFP(x, y)}}, info, attributes, layer);
}

// A centre of (10, 0) with a half side of 5 spans x from 5 to 15 m, stored as 160 to 480 map
// units.
std::unique_ptr<CBasicMapObject> AddressSquare(double x, double y, double half, FeatureInfo info,
                                               const char* attributes, const char* layer) {
  return AddressObject(MapObjectType::Polygon,
                       {{PointFP(x - half, y - half), PointFP(x + half, y - half), PointFP(x + half, y + half),
                         PointFP(x - half, y + half)}},
                       info, attributes, layer);
}

// The distance is in map units, so an object 3 m away is tagged with 96. The returned reference
// survives later additions, because the vector holds pointers and growing it does not move the
// objects.
MapObject& AddressScene::Add(std::unique_ptr<MapObject> object) {
  const double distance = object->DistanceFromPoint(PointFP(m_point.x, m_point.y));
  TagAddressObject(*object, distance, object->GeoCodeType(), IsNamedAddressObject(*object));
  return *m_objects.emplace_back(std::move(object));
}

void AddressScene::SetDistance(MapObject& object, int32_t metres) {
  // The old tag is read before it is overwritten, as the type and named flag come from it.
  const AddressObjectInfo info(object);
  TagAddressObject(object, metres * 32.0, info.type, info.named);
}

}  // namespace VeldspireTest
