// Area simplification of contours: points that add little area are dropped.
#pragma once

#include <cstddef>

#include "geometry/veldspire_geometry.h"

namespace VeldspireCore {

// Compacts the `count` points in place, keeping those at which the area
// swept since the last kept point (the anchor) reaches the threshold, and
// returns the new count. The area added at point p is that of the triangle
// (anchor, p, the point after p).
//
// An open contour always keeps its first and last points and keeps an inner
// point when the sum reaches the threshold (sum >= threshold). A closed
// contour starts with its last point as the anchor, visits every point, the
// last included (whose next point is the first survivor), and keeps a point
// when the sum exceeds the threshold (sum > threshold); a large threshold
// can leave no point. Contours of fewer than 3 points are left as they are.
// Made for OutlinePoint (types travel with their points; control points
// count as any other point) and Point.
template <class P>
size_t SimplifyContour(P* points, size_t count, bool closed, double areaThreshold) noexcept;

}  // namespace VeldspireCore
