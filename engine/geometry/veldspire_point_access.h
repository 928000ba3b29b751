// Typed access to the points of a contour view, so that the measures and
// distances read outline points and plain points without a virtual call per
// point: a function template is instantiated for each point kind.
#pragma once

#include <cstddef>

#include "geometry/veldspire_contour.h"

namespace VeldspireCore::PointAccess {

constexpr PointType TypeOf(const OutlinePoint& p) noexcept { return p.type; }
constexpr PointType TypeOf(const Point&) noexcept { return PointType::OnCurve; }

constexpr bool SamePoint(const OutlinePoint& p, const OutlinePoint& q) noexcept { return p == q; }
constexpr bool SamePoint(const Point& p, const Point& q) noexcept { return p == q; }

template <class P>
constexpr PointFP ToFP(const P& p) noexcept {
  return PointFP(p.x, p.y);
}

// Calls f(points, count) with the view's points as `const OutlinePoint*` or
// `const Point*`, whichever the view holds.
template <class F>
decltype(auto) Visit(const ContourView& view, F&& f) {
  if (const OutlinePoint* p = view.OutlinePoints()) return f(p, view.Points());
  return f(view.PlainPoints(), view.Points());
}

// The view of a contour: one virtual call, then direct access.
inline ContourView ViewOf(const MContour& contour) { return contour.ContourByIndex(0); }

}  // namespace VeldspireCore::PointAccess
