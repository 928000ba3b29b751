// MWritableMapDataBase: the insertions and deletions that every writable
// database offers through its virtual operations.
#include <cstddef>
#include <cstdint>

#include "base/veldspire_point.h"
#include "base/veldspire_string.h"
#include "geometry/veldspire_contour.h"
#include "geometry/veldspire_outline.h"
#include "geometry/veldspire_pen.h"
#include "mapdata/veldspire_feature_info.h"
#include "mapdata/veldspire_map_data.h"
#include "mapdata/veldspire_map_object.h"

namespace VeldspireCore {

// Wraps the point as an open contour of one outline point and hands it to the virtual
// InsertMapObject, so a derived database needs no separate code for points. The id goes through by
// reference.
void MWritableMapDataBase::InsertPointMapObject(const MString& layer, const Point& point,
                                                const MString& stringAttributes, FeatureInfo info, uint64_t& id,
                                                bool replace) {
  // The contour handed on is built from this local's address, so the local has to live until
  // InsertMapObject returns.
  const OutlinePoint single(point);
  InsertMapObject(MapObjectType::Point, layer, ContourView(&single, 1, false), stringAttributes, info, id, replace);
}

void MWritableMapDataBase::InsertEllipseMapObject(const MString& layer, const PointFP& center, double radiusX,
                                                  double radiusY, double rotationDegrees,
                                                  const MString& stringAttributes, FeatureInfo info, uint64_t& id,
                                                  bool replace) {
  Contour ellipse;
  ellipse.MakeEllipse(center.x, center.y, radiusX, radiusY, rotationDegrees);
  InsertMapObject(MapObjectType::Polygon, layer, ellipse, stringAttributes, info, id, replace);
}

// A path of one contour with one point has no line to widen, so it becomes a circle: an ellipse
// with `radius` on both axes, where the line cap and closedLine play no part. Other paths, empty
// ones included, go through Envelope.
void MWritableMapDataBase::InsertEnvelopeMapObject(const MString& layer, const MPath& path, int32_t radius,
                                                   const MString& stringAttributes, FeatureInfo info, uint64_t& id,
                                                   bool replace, LineCap lineCap, bool closedLine) {
  if (path.Contours() == 1) {
    const ContourView contour = path.ContourByIndex(0);
    if (contour.Points() == 1) {
      const OutlinePoint center = contour.Point(0);
      InsertEllipseMapObject(layer, PointFP(center.x, center.y), radius, radius, 0, stringAttributes, info, id,
                             replace);
      return;
    }
  }
  const Outline envelope = path.Envelope(radius, lineCap, closedLine);
  InsertMapObject(MapObjectType::Polygon, layer, envelope, stringAttributes, info, id, replace);
}

// Turns the list into as few range deletions as its order allows and adds up what each one
// deleted. The ids 4, 5, 6, 9, 9 give the ranges 4 to 6, 9 to 9 and 9 to 9. An unsorted list gives
// shorter runs, and an empty one leaves count at 0.
void MWritableMapDataBase::DeleteMapObjectArray(const uint64_t* ids, size_t idCount, uint64_t& count,
                                                const MString& condition) {
  count = 0;
  size_t start = 0;
  // Each pass takes one run and resumes at its end, so every entry falls in exactly one range. The
  // UINT64_MAX test stops the sum from wrapping: without it UINT64_MAX followed by 0 would count
  // as a run, and its range would end below its start.
  while (start < idCount) {
    // The run of ids each one above the one before.
    size_t end = start + 1;
    while (end < idCount && ids[end - 1] != UINT64_MAX && ids[end - 1] + 1 == ids[end]) end++;
    uint64_t deleted = 0;
    DeleteMapObjectRange(ids[start], ids[end - 1], deleted, condition);
    count += deleted;
    start = end;
  }
}

}  // namespace VeldspireCore
