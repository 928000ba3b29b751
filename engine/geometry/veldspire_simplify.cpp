/*
 * Thins contours in place and makes thinned copies. Smooth builds a copy with the same closed flag
 * and calls Simplify on it, which takes whichever point array the contour exposes, compacts it
 * through the template and then trims the contour to the surviving count. The template body lives
 * here, so another point type needs its own instantiation beside the two below.
 */
#include "geometry/veldspire_simplify.h"

#include <cmath>

#include "geometry/veldspire_contour.h"

namespace VeldspireCore {

namespace {

template <class P>
inline double TriangleArea(const P& a, const P& b, const P& c) noexcept {
  // Widening to double before subtracting keeps integer differences from overflowing.
  const double ax = a.x, ay = a.y;
  return std::fabs((ax - c.x) * (b.y - ay) - (ax - b.x) * (c.y - ay)) * 0.5;
}

}  // namespace

template <class P>
size_t SimplifyContour(P* points, size_t count, bool closed, double areaThreshold) noexcept {
  if (count < 3) return count;
  size_t kept = 0;
  double sum = 0;
  if (!closed) {
    P anchor = points[0];
    kept = 1;
    for (size_t i = 1; i + 1 < count; i++) {
      const P p = points[i];
      sum += TriangleArea(anchor, p, points[i + 1]);
      if (sum >= areaThreshold) {
        points[kept++] = p;
        anchor = p;
        sum = 0;
      }
    }
    points[kept++] = points[count - 1];
    return kept;
  }
  // The anchor is a copy because compaction may overwrite its slot. Writes never pass index i, so
  // points[i + 1] is still an original point when read.
  P anchor = points[count - 1];
  for (size_t i = 0; i < count; i++) {
    const P p = points[i];
    // After the last point comes the first, which by now holds the first
    // survivor if there is one.
    sum += TriangleArea(anchor, p, points[i + 1 < count ? i + 1 : 0]);
    if (sum > areaThreshold) {
      points[kept++] = p;
      anchor = p;
      sum = 0;
    }
  }
  return kept;
}

template size_t SimplifyContour<OutlinePoint>(OutlinePoint*, size_t, bool, double) noexcept;
template size_t SimplifyContour<Point>(Point*, size_t, bool, double) noexcept;

void MWritableContour::Simplify(double areaThreshold) {
  const size_t count = Points();
  size_t kept = count;
  if (OutlinePoint* outline = OutlinePointData())
    kept = SimplifyContour(outline, count, Closed(), areaThreshold);
  else if (VeldspireCore::Point* plain = PointData())
    kept = SimplifyContour(plain, count, Closed(), areaThreshold);
  if (kept < count) ReduceSizeTo(kept);
}

Contour MContour::Smooth(double distance) const {
  Contour copy;
  copy.SetClosed(Closed());
  copy.AppendContour(ContourByIndex(0));
  // Squaring turns the distance into an area: 3 gives a threshold of 9.
  copy.Simplify(distance * distance);
  return copy;
}

}  // namespace VeldspireCore
