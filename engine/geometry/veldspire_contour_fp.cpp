/*
 * Computes bounding boxes of floating-point contours and polygons, and tests a contour against a
 * point or a rectangle. Both box methods feed one accumulator, whose "first" flag carries over
 * from contour to contour. The rectangle test tries points, then edges, and only then the even-odd
 * test on a single corner.
 */
#include "geometry/veldspire_contour_fp.h"

#include "geometry/veldspire_even_odd.h"

namespace VeldspireCore {

namespace {

// Grows `box` by the points; `first` says whether the box is still unset.
void AddPoints(RectFP& box, bool& first, const PointFP* begin, const PointFP* end) noexcept {
  for (const PointFP* p = begin; p != end; ++p) {
    // The first point replaces the box instead of joining it; a lone (5, 7) must give (5, 7, 5,
    // 7), not a box stretched to the origin.
    if (first) {
      box = RectFP(p->x, p->y, p->x, p->y);
      first = false;
    } else {
      box.Combine(*p);
    }
  }
}

bool InHalfOpen(const RectFP& r, const PointFP& p) noexcept {
  return p.x >= r.minX && p.x < r.maxX && p.y >= r.minY && p.y < r.maxY;
}

}  // namespace

RectFP ContourViewFP::Bounds() const noexcept {
  RectFP box;
  bool first = true;
  AddPoints(box, first, m_begin, m_end);
  return box;
}

bool ContourViewFP::Contains(const PointFP& point) const noexcept {
  const size_t n = Points();
  if (n < 3) return false;
  return EvenOdd::Toggle(m_begin, n, point.x, point.y, false);
}

bool ContourViewFP::Intersects(const RectFP& rect) const noexcept {
  const size_t n = Points();
  if (n == 0) return false;
  for (const PointFP* p = m_begin; p != m_end; ++p)
    if (InHalfOpen(rect, *p)) return true;
  if (n == 1) return false;
  // Index 0 is valid here because n is at least 2.
  if (m_closed && rect.Intersects(m_begin[n - 1], m_begin[0], nullptr, nullptr)) return true;
  for (size_t i = 1; i < n; i++)
    if (rect.Intersects(m_begin[i - 1], m_begin[i], nullptr, nullptr)) return true;
  // No edge meets the rectangle: it is either wholly inside or wholly
  // outside the contour.
  return m_closed && Contains(PointFP(rect.minX, rect.minY));
}

RectFP PolygonFP::Bounds() const noexcept {
  RectFP box;
  bool first = true;
  for (const std::vector<PointFP>& contour : *this)
    AddPoints(box, first, contour.data(), contour.data() + contour.size());
  return box;
}

}  // namespace VeldspireCore
