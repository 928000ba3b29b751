// Geometry objects: contours of floating-point points in degrees, display
// pixels, map units or map metres, as the public interface hands them to
// applications, with their conversion to and from integer paths and their
// queries against map objects.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <vector>

#include "base/veldspire_rect.h"
#include "base/veldspire_result.h"
#include "geometry/veldspire_geometry.h"
#include "geometry/veldspire_outline.h"
#include "geometry/veldspire_path_iterator.h"

namespace VeldspireCore {

class MapObject;
class Projection;

// Contours of floating-point points of kind P (which has x and y, and may
// have a point type) with a coordinate type and one closed flag for all
// contours: closed contours describe areas, open ones lines. A geometry
// always holds at least one contour.
template <class P>
class GeneralGeometry {
 public:
  // One empty contour in map units, open.
  GeneralGeometry() : contours(1) {}
  // The points of the path as on-curve points: a curve's control points
  // become corners. Path contours without points are left out, so a path
  // without points gives one empty contour.
  GeneralGeometry(const MPath& path, CoordType type, bool isClosed);
  // One closed contour of the corners (min x, min y), (min x, max y),
  // (max x, max y), (max x, min y).
  GeneralGeometry(const RectFP& rect, CoordType type);

  // The contours with each coordinate rounded half away from zero, as they
  // stand whatever the coordinate type; point types are kept. Throws Result
  // 17 (KErrorOverflow) for a coordinate outside the 32-bit range (or not a
  // number).
  operator Outline() const;

  std::vector<std::vector<P>> contours;
  CoordType coordType = CoordType::Map;
  bool closed = false;
};

// The geometry of the public interface, its points OutlinePointFP.
class Geometry : public GeneralGeometry<OutlinePointFP> {
 public:
  using GeneralGeometry::GeneralGeometry;
  Geometry() = default;
  // The object's contours in map units, closed for polygons and arrays.
  explicit Geometry(const MapObject& object);

  // The path, in map units, converted to degrees; without a projection the
  // empty geometry (one empty contour, map units, open).
  static Geometry FromMapUnits(const MPath& path, bool closed, const Projection* projection);
  // The area within `distance` metres of the object, in degrees (open for a
  // line object, although it describes an area); the empty geometry when
  // the object has no projection.
  static Geometry Envelope(const MapObject& object, double distance);

  // The geometry as an integer outline in map units: degrees are projected,
  // map metres multiplied by 32, map units taken as they are. Without a
  // projection or for display pixels `result` is 7 (KErrorUnimplemented)
  // and the outline empty; otherwise 0. Throws 17 for a point beyond the
  // 32-bit range.
  Outline ConvertToMapUnits(Result& result, const Projection* projection) const;

  // The queries against one object work in map units through the object's
  // own projection; an object without projection, or a geometry in display
  // pixels, gives the empty answer.

  // How this geometry lies to the object; 0 (not determined) when it
  // cannot be converted.
  PathIntersectionType IntersectionType(const MapObject& object) const;
  // The type, the distance in metres between the nearest points and the
  // nearest points on the geometry and on the object in degrees; all zero
  // when it cannot be converted.
  PathIntersectionInfo IntersectionInfo(const MapObject& object) const;
  // The object (the subject) combined with this geometry, in degrees. Empty
  // when the geometry is not closed or cannot be converted, or the result
  // is empty.
  Geometry Clip(ClipOperation operation, const MapObject& object) const;

  // The same for many objects: one entry per index, the empty value for a
  // null object or one without projection. The geometry is converted once
  // for each run of objects sharing one projection. The many-object Clip
  // gives no entries at all when the geometry is not closed.
  using ObjectAt = std::function<const MapObject*(size_t)>;
  std::vector<PathIntersectionType> IntersectionType(const ObjectAt& objectAt, size_t count) const;
  std::vector<PathIntersectionInfo> IntersectionInfo(const ObjectAt& objectAt, size_t count) const;
  std::vector<Geometry> Clip(ClipOperation operation, const ObjectAt& objectAt, size_t count) const;
  std::vector<PathIntersectionType> IntersectionType(const std::vector<std::unique_ptr<MapObject>>& objects) const;
  std::vector<PathIntersectionInfo> IntersectionInfo(const std::vector<std::unique_ptr<MapObject>>& objects) const;
  std::vector<Geometry> Clip(ClipOperation operation, const std::vector<std::unique_ptr<MapObject>>& objects) const;

  // Replaces each straight segment between on-curve points (and the
  // closing segment of a closed contour of three or more points) by points
  // along the great circle, at most `spacing` metres apart. Only for a
  // geometry in degrees: other types give 7 and stay unchanged.
  Result ConvertLinesToGreatCircles(double spacing);
};

namespace GeometryDetail {

template <class P>
constexpr PointType TypeOf(const P& point) noexcept {
  if constexpr (requires { point.type; })
    return point.type;
  else
    return PointType::OnCurve;
}

template <class P>
P MakePoint(double x, double y) {
  P point{};
  point.x = x;
  point.y = y;
  return point;
}

// Rounds a coordinate half away from zero; throws 17 outside the 32-bit
// range.
int32_t RoundCoordinate(double value);

}  // namespace GeometryDetail

template <class P>
GeneralGeometry<P>::GeneralGeometry(const MPath& path, CoordType type, bool isClosed)
    : contours(1), coordType(type), closed(isClosed) {
  const size_t count = path.Contours();
  for (size_t i = 0; i < count; i++) {
    const ContourView contour = path.ContourByIndex(i);
    const size_t n = contour.Points();
    if (n == 0) continue;
    if (!contours.back().empty()) contours.emplace_back();
    std::vector<P>& out = contours.back();
    out.reserve(n);
    for (size_t j = 0; j < n; j++) {
      const OutlinePoint p = contour.Point(j);
      out.push_back(GeometryDetail::MakePoint<P>(p.x, p.y));
    }
  }
}

template <class P>
GeneralGeometry<P>::GeneralGeometry(const RectFP& rect, CoordType type) : contours(1), coordType(type), closed(true) {
  std::vector<P>& c = contours.back();
  c.push_back(GeometryDetail::MakePoint<P>(rect.minX, rect.minY));
  c.push_back(GeometryDetail::MakePoint<P>(rect.minX, rect.maxY));
  c.push_back(GeometryDetail::MakePoint<P>(rect.maxX, rect.maxY));
  c.push_back(GeometryDetail::MakePoint<P>(rect.maxX, rect.minY));
}

template <class P>
GeneralGeometry<P>::operator Outline() const {
  Outline outline;
  for (const std::vector<P>& points : contours) {
    Contour& contour = outline.AppendContour();
    contour.SetClosed(closed);
    contour.SetSize(points.size());
    OutlinePoint* out = contour.OutlinePointData();
    for (size_t i = 0; i < points.size(); i++)
      out[i] = OutlinePoint(GeometryDetail::RoundCoordinate(points[i].x), GeometryDetail::RoundCoordinate(points[i].y),
                            GeometryDetail::TypeOf(points[i]));
  }
  return outline;
}

}  // namespace VeldspireCore
