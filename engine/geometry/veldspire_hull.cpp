// Concave hulls: small notches of closed contours filled in.
#include <cstdint>
#include <vector>

#include "geometry/veldspire_outline.h"

namespace VeldspireCore {

namespace {

// The most passes of the hull over one contour.
constexpr int KMaxHullPasses = 32;

Contour UnchangedCopy(const MContour& source) {
  Contour copy;
  copy.SetClosed(source.Closed());
  copy.AppendContour(source.ContourByIndex(0));
  return copy;
}

}  // namespace

Contour MContour::ConcaveHull(double detail, PolygonOrientation orientation) const {
  const size_t count = Points();
  if (!Closed() || count < 4 || detail <= 0) return UnchangedCopy(*this);
  // On-curve points, each repeat of the point before it left out.
  Contour hull;
  hull.SetClosed(true);
  for (size_t i = 0; i < count; i++) {
    const OutlinePoint p = Point(i);
    if (p == Point(i > 0 ? i - 1 : count - 1)) continue;
    hull.AppendPoint(OutlinePoint(p.x, p.y));
  }
  const bool anticlockwise = orientation == PolygonOrientation::Anticlockwise ||
                             (orientation != PolygonOrientation::Clockwise && Anticlockwise());
  for (int pass = 0; pass < KMaxHullPasses; pass++) {
    Contour next = hull.ConcaveHullHelper(detail, anticlockwise);
    const bool shrank = next.Points() < hull.Points();
    hull = std::move(next);
    if (!shrank) break;
  }
  if (hull.Points() > 3) return hull;
  return Contour();
}

Outline MPath::ConcaveHull(double detail, PolygonOrientation orientation) const {
  Outline result;
  const size_t contours = Contours();
  for (size_t i = 0; i < contours; i++) {
    Contour hull = ContourByIndex(i).ConcaveHull(detail, orientation);
    if (hull.Points() > 0) result.AppendContour(std::move(hull));
  }
  return result;
}

Contour MContour::ConcaveHullHelper(double detail, bool anticlockwise) const {
  const size_t n = Points();
  if (!Closed() || n <= 3 || detail <= 0) return UnchangedCopy(*this);
  const ContourView view = ContourByIndex(0);
  auto at = [&](size_t i) { return view.Point(i % n); };

  // Each vertex's class: +1 convex, -1 reflex, 0 on a straight line.
  std::vector<int8_t> kind(n);
  for (size_t v = 0; v < n; v++) {
    const OutlinePoint a = at(v + n - 1), b = at(v), c = at(v + 1);
    const double cross = (double(b.x) - a.x) * (double(c.y) - b.y) - (double(b.y) - a.y) * (double(c.x) - b.x);
    kind[v] = cross == 0 ? 0 : ((cross > 1) == anticlockwise ? 1 : -1);
  }

  // Start at vertex 1 when it is convex, else at the first vertex after it
  // of another class (vertex 0 when there is none).
  size_t j = 1;
  if (kind[1] != 1) {
    j = 0;
    for (size_t step = 1; step < n; step++) {
      const size_t v = (1 + step) % n;
      if (kind[v] != kind[1]) {
        j = v;
        break;
      }
    }
  }

  const double limit = detail * detail;
  Contour result;
  result.SetClosed(true);
  size_t consumed = 0;
  while (consumed < n) {
    const size_t remaining = n - consumed;
    const size_t anchor = j;
    const OutlinePoint anchorPoint = at(anchor);
    const size_t k = (j + 1) % n;
    const int runKind = kind[k];
    size_t taken = k;
    size_t steps = 1;
    if (runKind != 1 && remaining > 1) {
      // Step along the run of vertices of this class.
      for (;;) {
        if (steps >= remaining) break;
        const size_t following = (taken + 1) % n;
        if (runKind == -1) {
          const OutlinePoint f = at(following);
          const double dx = double(f.x) - anchorPoint.x;
          const double dy = double(f.y) - anchorPoint.y;
          if (dx * dx + dy * dy > limit) break;
        }
        taken = following;
        steps++;
        if (kind[following] != runKind) break;
      }
    }
    const OutlinePoint p = at(taken);
    result.AppendPoint(OutlinePoint(p.x, p.y));
    consumed += steps;
    j = taken;
  }
  return result;
}

}  // namespace VeldspireCore
