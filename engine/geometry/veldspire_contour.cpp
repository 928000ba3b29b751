/*
 * Appends points and whole contours to contours, and rebuilds an outline from a path or a
 * rectangle. Bulk appending copies each point as it is, converting between plain and outline
 * points where the two sides differ. The single-point appends compare the new point with the last
 * one or two stored, so their result depends on the order of calls. An outline made from a path
 * therefore keeps repeated points, while one made from a rectangle loses them.
 */
#include "geometry/veldspire_contour.h"

#include <algorithm>

#include "base/veldspire_rect.h"
#include "geometry/veldspire_outline.h"

namespace VeldspireCore {

void MWritableContour::AppendContour(const ContourView& source) {
  const size_t n = source.Points();
  if (n == 0) return;
  const size_t start = Points();
  // SetSize may reallocate, so `source` must not view this contour's own storage, and the data
  // pointers are fetched only afterwards.
  SetSize(start + n);
  const size_t size = Points();
  // A contour of fixed size may grow less than asked: with 2 points held, 5 to add and room for 4,
  // only the first 2 are copied.
  const size_t added = size > start ? std::min(size - start, n) : 0;
  if (added == 0) return;

  if (OutlinePoint* target = OutlinePointData()) {
    target += start;
    if (const OutlinePoint* s = source.OutlinePoints()) {
      std::copy_n(s, added, target);
    } else {
      const VeldspireCore::Point* p = source.PlainPoints();
      for (size_t i = 0; i < added; i++) target[i] = OutlinePoint(p[i]);
    }
  } else if (VeldspireCore::Point* target = PointData()) {
    target += start;
    if (const VeldspireCore::Point* p = source.PlainPoints()) {
      std::copy_n(p, added, target);
    } else {
      const OutlinePoint* s = source.OutlinePoints();
      for (size_t i = 0; i < added; i++) target[i] = s[i].ToPoint();
    }
  } else {
    // A contour without contiguous storage takes the points one by one.
    for (size_t i = 0; i < added; i++) SetPoint(start + i, source.Point(i));
  }
}

void Contour::AppendPoint(const OutlinePoint& point) {
  if (!m_points.empty() && point.type == PointType::OnCurve) {
    const OutlinePoint& last = m_points.back();
    // Both points must be on-curve, because one that coincides with a control point still ends its
    // curve.
    if (last.type == PointType::OnCurve && last.x == point.x && last.y == point.y) return;
  }
  m_points.push_back(point);
}

void Contour::AppendPoint(double x, double y, PointType type) {
  m_points.emplace_back(RoundToInt32(x), RoundToInt32(y), type);
}

// The type is ignored: a control point is stored as an ordinary vertex.
void OnCurveContour::AppendPoint(const OutlinePoint& point) {
  if (!m_points.empty()) {
    const VeldspireCore::Point& last = m_points.back();
    if (last.x == point.x && last.y == point.y) return;
  }
  m_points.push_back(point.ToPoint());
}

void OnCurveContour::AppendPointMerging(const OutlinePoint& point) {
  const size_t n = m_points.size();
  if (n > 0) {
    const VeldspireCore::Point& last = m_points[n - 1];
    if (last.x == point.x && last.y == point.y) return;
    if (n > 1) {
      const VeldspireCore::Point& before = m_points[n - 2];
      // Same sign of the steps along the run: the run goes on.
      auto onward = [](int64_t from, int64_t via, int64_t to) { return (via - from > 0) == (to - via > 0); };
      // After (0, 0), (0, 5), the point (0, 9) replaces (0, 5), whereas (0, 3) reverses the step
      // and is appended. The 64-bit parameters keep differences of extreme coordinates from
      // overflowing.
      if ((point.x == last.x && last.x == before.x && onward(before.y, last.y, point.y)) ||
          (point.y == last.y && last.y == before.y && onward(before.x, last.x, point.x))) {
        m_points[n - 1] = point.ToPoint();
        return;
      }
    }
  }
  m_points.push_back(point.ToPoint());
}

void Outline::Assign(const MPath& path) {
  if (&path == this) return;
  // Built apart first, because the source may be a part of this outline.
  std::vector<Contour> contours;
  const size_t count = path.Contours();
  contours.reserve(count);
  for (size_t i = 0; i < count; i++) {
    const ContourView view = path.ContourByIndex(i);
    Contour& contour = contours.emplace_back();
    contour.SetClosed(view.Closed());
    contour.AppendContour(view);
  }
  // Replaced only once all is copied, so an exception before this leaves the old contours intact.
  m_contours = std::move(contours);
}

// Corners run anticlockwise with y up. A zero width leaves two points, as AppendPoint drops each
// repeated neighbour.
void Outline::Assign(const Rect& rect) {
  m_contours.clear();
  Contour& contour = m_contours.emplace_back();
  contour.SetClosed(true);
  contour.AppendPoint(OutlinePoint(rect.minX, rect.minY));
  contour.AppendPoint(OutlinePoint(rect.maxX, rect.minY));
  contour.AppendPoint(OutlinePoint(rect.maxX, rect.maxY));
  contour.AppendPoint(OutlinePoint(rect.minX, rect.maxY));
  // A zero-height rectangle comes back to its first corner, which the
  // closed contour already joins to.
  const std::vector<OutlinePoint>& points = contour.PointVector();
  // The size test keeps the single point left by a rectangle without width and height.
  if (points.size() > 1 && points.back() == points.front()) contour.ReduceSizeTo(points.size() - 1);
}

}  // namespace VeldspireCore
