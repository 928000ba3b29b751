// The even-odd crossing rule shared by every point-in-polygon test of the
// geometry: integer contours, floating-point contours and whole paths.
#pragma once

#include <cstddef>

namespace VeldspireCore::EvenOdd {

// True when the edge from p to q crosses the horizontal ray from (x, y)
// toward +x. An edge counts when (y > p.y) differs from (y > q.y); the half-
// open rules make a point exactly on an edge count on one side only.
template <class P>
inline bool Crosses(const P& p, const P& q, double x, double y) noexcept {
  const double px = p.x, py = p.y, qx = q.x, qy = q.y;
  if ((y > py) == (y > qy)) return false;
  if (px >= x && qx > x) return true;
  if (px < x && qx <= x) return false;
  const double c = (px - x) * (qy - y) - (qx - x) * (py - y);
  return (c > 0) == (qy > py);
}

// Toggles `inside` for every edge of the points taken as a closed polygon
// (the closing edge from the last point to the first included) that crosses
// the ray; returns the result.
template <class P>
inline bool Toggle(const P* points, size_t count, double x, double y, bool inside) noexcept {
  if (count == 0) return inside;
  const P* previous = &points[count - 1];
  for (size_t i = 0; i < count; i++) {
    if (Crosses(*previous, points[i], x, y)) inside = !inside;
    previous = &points[i];
  }
  return inside;
}

}  // namespace VeldspireCore::EvenOdd
