// The members of Geometry that work on map objects: a geometry from an
// object, buffer zones round objects, and the intersection and clipping
// queries of a geometry against one object or many.
#include "base/veldspire_arithmetic.h"
#include "geometry/veldspire_geometry_object.h"
#include "geometry/veldspire_projection.h"
#include "graphics/veldspire_pen.h"
#include "mapdata/veldspire_map_object.h"

namespace VeldspireCore {

namespace {

bool IsArea(const MapObject& object) noexcept {
  return object.Type() == MapObjectType::Polygon || object.Type() == MapObjectType::Array;
}

PathIntersectionType TypeAgainst(const Outline& outline, const MapObject& object) {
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

Geometry ClipAgainst(const Outline& outline, ClipOperation operation, const MapObject& object,
                     const Projection* projection) {
  const Outline clipped = static_cast<const MPath&>(object).Clip(operation, outline);
  if (clipped.Contours() == 0) return Geometry();
  return Geometry::FromMapUnits(clipped, IsArea(object), projection);
}

// Runs `query` for each object with the geometry converted by the object's
// projection, converting again only when the projection changes. Entries
// of null objects, objects without projection and failed conversions stay
// as made.
template <class T, class Query>
std::vector<T> ForEachObject(const Geometry& geometry, const Geometry::ObjectAt& objectAt, size_t count,
                             Query query) {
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
  const std::shared_ptr<Projection> projection = object.Projection();
  Result result;
  const Outline outline = ConvertToMapUnits(result, projection.get());
  if (result != KErrorNone) return PathIntersectionType::NotSet;
  return TypeAgainst(outline, object);
}

PathIntersectionInfo Geometry::IntersectionInfo(const MapObject& object) const {
  const std::shared_ptr<Projection> projection = object.Projection();
  Result result;
  const Outline outline = ConvertToMapUnits(result, projection.get());
  if (result != KErrorNone) return PathIntersectionInfo();
  return InfoAgainst(outline, object, *projection);
}

Geometry Geometry::Clip(ClipOperation operation, const MapObject& object) const {
  if (!closed) return Geometry();
  const std::shared_ptr<Projection> projection = object.Projection();
  Result result;
  const Outline outline = ConvertToMapUnits(result, projection.get());
  if (result != KErrorNone) return Geometry();
  return ClipAgainst(outline, operation, object, projection.get());
}

std::vector<PathIntersectionType> Geometry::IntersectionType(const ObjectAt& objectAt, size_t count) const {
  return ForEachObject<PathIntersectionType>(
      *this, objectAt, count,
      [](const Outline& outline, const MapObject& object, const Projection&) { return TypeAgainst(outline, object); });
}

std::vector<PathIntersectionInfo> Geometry::IntersectionInfo(const ObjectAt& objectAt, size_t count) const {
  return ForEachObject<PathIntersectionInfo>(
      *this, objectAt, count, [](const Outline& outline, const MapObject& object, const Projection& projection) {
        return InfoAgainst(outline, object, projection);
      });
}

std::vector<Geometry> Geometry::Clip(ClipOperation operation, const ObjectAt& objectAt, size_t count) const {
  if (!closed) return {};
  return ForEachObject<Geometry>(
      *this, objectAt, count, [operation](const Outline& outline, const MapObject& object, const Projection& projection) {
        return ClipAgainst(outline, operation, object, &projection);
      });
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
