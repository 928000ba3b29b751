// The members of Geometry that work on map objects: a geometry from an
// object, buffer zones round objects, and the intersection and clipping
// queries of a geometry against one object or many.
#include "base/veldspire_arithmetic.h"
#include "geometry/veldspire_geometry_object.h"
#include "geometry/veldspire_pen.h"
#include "geometry/veldspire_projection.h"
#include "mapdata/veldspire_map_object.h"

namespace VeldspireCore {

namespace {

bool IsArea(const MapObject& object) noexcept {
  return object.Type() == MapObjectType::Polygon || object.Type() == MapObjectType::Array;
}

// The queries of the geometry, converted to map units by the object's
// projection, against the object.

PathIntersectionType TypeAgainst(const Outline& outline, const MapObject& object, const Projection&) {
  return outline.IntersectionType(object);
}

PathIntersectionInfo InfoAgainst(const Outline& outline, const MapObject& object, const Projection& projection) {
  PathIntersectionInfo info;
  double distance = 0;
  PointFP onGeometry, onObject;
  info.type = outline.IntersectionType(object, &distance, &onGeometry, &onObject);
  info.nearest1 = projection.Inverse(onGeometry);
  info.nearest2 = projection.Inverse(onObject);
  info.distance =
      GreatCircleDistanceInMetersUsingEllipsoid(info.nearest1.x, info.nearest1.y, info.nearest2.x, info.nearest2.y);
  return info;
}

// The clip query of the operation.
auto ClipAgainst(ClipOperation operation) {
  return [operation](const Outline& outline, const MapObject& object, const Projection& projection) {
    const Outline clipped = static_cast<const MPath&>(object).Clip(operation, outline);
    if (clipped.Contours() == 0) return Geometry();
    return Geometry::FromMapUnits(clipped, IsArea(object), &projection);
  };
}

// Runs `query` with the geometry converted by the object's projection;
// `failed` when the object has no projection or the conversion fails.
template <class T, class Query>
T AgainstObject(const Geometry& geometry, const MapObject& object, T failed, Query query) {
  const std::shared_ptr<Projection> projection = object.Projection();
  Result result;
  const Outline outline = geometry.ConvertToMapUnits(result, projection.get());
  if (result != KErrorNone) return failed;
  return query(outline, object, *projection);
}

// Runs `query` for each object with the geometry converted by the object's
// projection, converting again only when the projection changes. Entries
// of null objects, objects without projection and failed conversions stay
// as made.
template <class T, class Query>
std::vector<T> ForEachObject(const Geometry& geometry, const Geometry::ObjectAt& objectAt, size_t count, Query query) {
  std::vector<T> entries(count);
  const Projection* converted_with = nullptr;
  Outline outline;
  Result conversion;
  for (size_t i = 0; i < count; i++) {
    const MapObject* object = objectAt(i);
    if (!object) continue;
    const std::shared_ptr<Projection> projection = object->Projection();
    if (!projection) continue;
    if (projection.get() != converted_with) {
      outline = geometry.ConvertToMapUnits(conversion, projection.get());
      converted_with = projection.get();
    }
    if (conversion != KErrorNone) continue;
    entries[i] = query(outline, *object, *projection);
  }
  return entries;
}

Geometry::ObjectAt AtIndex(const std::vector<std::unique_ptr<MapObject>>& objects) {
  return [&objects](size_t i) { return objects[i].get(); };
}

}  // namespace

Geometry::Geometry(const MapObject& object) : GeneralGeometry(object, CoordType::Map, IsArea(object)) {}

Geometry Geometry::Envelope(const MapObject& object, double distance) {
  const std::shared_ptr<Projection> projection = object.Projection();
  if (!projection) return Geometry();
  // Map units are 32 to the metre.
  const Outline envelope = static_cast<const MPath&>(object).Envelope(distance * 32, LineCap::Round, false);
  return FromMapUnits(envelope, IsArea(object), projection.get());
}

PathIntersectionType Geometry::IntersectionType(const MapObject& object) const {
  return AgainstObject(*this, object, PathIntersectionType::NotSet, TypeAgainst);
}

PathIntersectionInfo Geometry::IntersectionInfo(const MapObject& object) const {
  return AgainstObject(*this, object, PathIntersectionInfo(), InfoAgainst);
}

Geometry Geometry::Clip(ClipOperation operation, const MapObject& object) const {
  if (!closed) return Geometry();
  return AgainstObject(*this, object, Geometry(), ClipAgainst(operation));
}

std::vector<PathIntersectionType> Geometry::IntersectionType(const ObjectAt& objectAt, size_t count) const {
  return ForEachObject<PathIntersectionType>(*this, objectAt, count, TypeAgainst);
}

std::vector<PathIntersectionInfo> Geometry::IntersectionInfo(const ObjectAt& objectAt, size_t count) const {
  return ForEachObject<PathIntersectionInfo>(*this, objectAt, count, InfoAgainst);
}

std::vector<Geometry> Geometry::Clip(ClipOperation operation, const ObjectAt& objectAt, size_t count) const {
  if (!closed) return {};
  return ForEachObject<Geometry>(*this, objectAt, count, ClipAgainst(operation));
}

std::vector<PathIntersectionType> Geometry::IntersectionType(
    const std::vector<std::unique_ptr<MapObject>>& objects) const {
  return IntersectionType(AtIndex(objects), objects.size());
}

std::vector<PathIntersectionInfo> Geometry::IntersectionInfo(
    const std::vector<std::unique_ptr<MapObject>>& objects) const {
  return IntersectionInfo(AtIndex(objects), objects.size());
}

std::vector<Geometry> Geometry::Clip(ClipOperation operation,
                                     const std::vector<std::unique_ptr<MapObject>>& objects) const {
  return Clip(operation, AtIndex(objects), objects.size());
}

}  // namespace VeldspireCore
