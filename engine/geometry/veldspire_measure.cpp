// Measures and tests of paths and contours: equality, bounds, containment,
// clipping tests, lengths, areas, centroids, orientation and principal axes.
//
// Points are read through ContourByIndex once per contour and then directly
// from the viewed storage. Coordinate differences and sums are taken in 64
// bits (or exactly in 128 bits for orientation signs), so that coordinates
// anywhere in the 32-bit range measure correctly.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "base/veldspire_arithmetic.h"
#include "base/veldspire_result.h"
#include "geometry/veldspire_contour.h"
#include "geometry/veldspire_even_odd.h"
#include "geometry/veldspire_point_access.h"
#include "geometry/veldspire_projection.h"

namespace VeldspireCore {

using PointAccess::ToFP;
using PointAccess::TypeOf;
using PointAccess::ViewOf;
using PointAccess::Visit;

namespace {

// The largest rectangle acts as no limit, which lets callers answer without reading any points.
constexpr bool IsLargest(const Rect& r) noexcept { return r == Rect::Largest(); }

// Includes the maximum edges, unlike the overlap tests in MContour::MayIntersect, which treat them
// as outside.
template <class P>
constexpr bool InClosedRect(const Rect& r, const P& p) noexcept {
  return p.x >= r.minX && p.x <= r.maxX && p.y >= r.minY && p.y <= r.maxY;
}

// The total length of the contours as open polylines, or, when `point` is
// not null, the point at `target` along them (walking stops there).
double LengthHelper(const MPath& path, double target, PointFP* point) {
  if (target < 0) target = 0;
  double total = 0;
  const size_t contours = path.Contours();
  for (size_t c = 0; c < contours; c++) {
    const ContourView view = path.ContourByIndex(c);
    const bool found = Visit(view, [&](const auto* pts, size_t n) {
      if (n == 0) return false;
      // Fallback for a target beyond the end: each contour that has points overwrites it, so the
      // last point of the last such contour remains. The gap between contours adds no length.
      if (point) *point = ToFP(pts[n - 1]);
      for (size_t i = 1; i < n; i++) {
        const double dx = double(pts[i].x) - pts[i - 1].x;
        const double dy = double(pts[i].y) - pts[i - 1].y;
        const double length = std::sqrt(dx * dx + dy * dy);
        total += length;
        if (point && total >= target) {
          // A zero-length segment can satisfy the test only while the total is still 0, because
          // otherwise the segment before it would already have stopped the walk.
          if (length > 0) {
            // The fraction to step back from the segment's end. With segments of 3 and 4 and
            // target 5, the total is 7 and f is (7 - 5) / 4 = 0.5, the middle of the second
            // segment.
            const double f = (total - target) / length;
            *point = PointFP(pts[i].x - f * dx, pts[i].y - f * dy);
          } else {
            *point = ToFP(pts[i - 1]);
          }
          return true;
        }
      }
      return false;
    });
    if (found) break;
  }
  return total;
}

}  // namespace

// Compares contours and points in stored order, so the same outline started at another point is
// unequal. How the points are stored does not matter, because both sides are read through views.
bool MPath::operator==(const MPath& other) const {
  const size_t contours = Contours();
  if (contours != other.Contours()) return false;
  for (size_t c = 0; c < contours; c++) {
    const ContourView a = ContourByIndex(c);
    const ContourView b = other.ContourByIndex(c);
    // The equal point counts checked here are what allow the loop below to index both contours
    // with one n.
    if (a.Closed() != b.Closed() || a.Points() != b.Points()) return false;
    const bool same = Visit(a, [&](const auto* pa, size_t n) {
      return Visit(b, [&](const auto* pb, size_t) {
        for (size_t i = 0; i < n; i++)
          if (pa[i].x != pb[i].x || pa[i].y != pb[i].y || TypeOf(pa[i]) != TypeOf(pb[i])) return false;
        return true;
      });
    });
    if (!same) return false;
  }
  return true;
}

// Control points count like any others, so the box can be larger than the curve drawn from them.
Rect MPath::CBox() const {
  const size_t contours = Contours();
  if (contours == 0) return Rect();
  // Starts inverted so that the first point sets all four sides. Contours without any points leave
  // it inverted, whereas a path with no contours returns the default rectangle above.
  Rect box(std::numeric_limits<int32_t>::max(), std::numeric_limits<int32_t>::max(),
           std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::min());
  for (size_t c = 0; c < contours; c++) {
    Visit(ContourByIndex(c), [&](const auto* pts, size_t n) {
      for (size_t i = 0; i < n; i++) {
        box.minX = std::min(box.minX, pts[i].x);
        box.minY = std::min(box.minY, pts[i].y);
        box.maxX = std::max(box.maxX, pts[i].x);
        box.maxY = std::max(box.maxY, pts[i].y);
      }
    });
  }
  return box;
}

// Grows one box over all contours and stops at the first point that makes either side exceed size,
// so a large path is usually settled early. A path without points gives false.
bool MPath::CBoxBiggerThan(int32_t size) const {
  bool first = true;
  Rect box;
  const size_t contours = Contours();
  for (size_t c = 0; c < contours; c++) {
    const bool bigger = Visit(ContourByIndex(c), [&](const auto* pts, size_t n) {
      for (size_t i = 0; i < n; i++) {
        if (first) {
          box = Rect(pts[i].x, pts[i].y, pts[i].x, pts[i].y);
          first = false;
        } else {
          box.Combine(VeldspireCore::Point(pts[i].x, pts[i].y));
        }
        if (box.Width() > size || box.Height() > size) return true;
      }
      return false;
    });
    if (bigger) return true;
  }
  return false;
}

// One point outside settles the answer; points on the maximum edges count as inside. A path
// without points is contained in any rectangle.
bool MPath::IsContainedIn(const Rect& rect) const {
  if (IsLargest(rect)) return true;
  const size_t contours = Contours();
  for (size_t c = 0; c < contours; c++) {
    const bool outside = Visit(ContourByIndex(c), [&](const auto* pts, size_t n) {
      for (size_t i = 0; i < n; i++)
        if (!InClosedRect(rect, pts[i])) return true;
      return false;
    });
    if (outside) return false;
  }
  return true;
}

bool MPath::Contains(double x, double y) const {
  const size_t contours = Contours();
  if (contours == 0) return false;
  if (contours == 1) return ContourByIndex(0).Contains(x, y);
  // Every contour adds its edges to one parity, so a contour inside another
  // is a hole whichever way it runs.
  bool inside = false;
  for (size_t c = 0; c < contours; c++) {
    // The parity returned for one contour is the starting value for the next. A point inside both
    // an outer and an inner contour goes from false to true and back to false.
    inside = Visit(ContourByIndex(c), [&](const auto* pts, size_t n) { return EvenOdd::Toggle(pts, n, x, y, inside); });
  }
  return inside;
}

// Returns 0 when no point lies outside the rectangle, 1 when some do and the path has no control
// points, and 2 when it has both outside points and control points.
int MPath::ClipType(const Rect& rect) const {
  const size_t contours = Contours();
  if (IsLargest(rect) || contours == 0) return 0;
  // With no possible control points the answer can only be 0 or 1, so the first outside point
  // settles it.
  if (!MayHaveCurves()) {
    for (size_t c = 0; c < contours; c++) {
      const bool outside = Visit(ContourByIndex(c), [&](const auto* pts, size_t n) {
        for (size_t i = 0; i < n; i++)
          if (!InClosedRect(rect, pts[i])) return true;
        return false;
      });
      if (outside) return 1;
    }
    return 0;
  }
  // These flags span all contours: a control point inside the rectangle in one contour and an
  // outside on-curve point in another still give 2.
  bool outsideSeen = false;
  bool controlSeen = false;
  for (size_t c = 0; c < contours; c++) {
    const bool curvedOutside = Visit(ContourByIndex(c), [&](const auto* pts, size_t n) {
      for (size_t i = 0; i < n; i++) {
        const bool inside = InClosedRect(rect, pts[i]);
        const bool control = TypeOf(pts[i]) != PointType::OnCurve;
        // Settled as soon as an outside point and a control point have both
        // been seen.
        if ((control && (!inside || outsideSeen)) || (!inside && controlSeen)) return true;
        outsideSeen |= !inside;
        controlSeen |= control;
      }
      return false;
    });
    if (curvedOutside) return 2;
  }
  return outsideSeen ? 1 : 0;
}

bool MPath::HasCurves() const {
  const size_t contours = Contours();
  for (size_t c = 0; c < contours; c++) {
    const ContourView view = ContourByIndex(c);
    const OutlinePoint* pts = view.OutlinePoints();
    // Contours stored as bare points carry no types and so cannot hold control points.
    if (!pts) continue;
    const size_t n = view.Points();
    for (size_t i = 0; i < n; i++)
      if (pts[i].type != PointType::OnCurve) return true;
  }
  return false;
}

size_t MPath::PointCount() const {
  size_t count = 0;
  const size_t contours = Contours();
  for (size_t c = 0; c < contours; c++) count += ContourByIndex(c).Points();
  return count;
}

// Contours may exist without points, so the contour count alone does not decide this.
bool MPath::IsEmpty() const {
  const size_t contours = Contours();
  for (size_t c = 0; c < contours; c++)
    if (ContourByIndex(c).Points() != 0) return false;
  return true;
}

// Requires exactly one contour; a second one, even without points, makes this false.
bool MPath::IsPoint() const { return Contours() == 1 && ContourByIndex(0).Points() == 1; }

bool MPath::IsGridOrientedRectangle(Rect* rect) const {
  return Contours() == 1 && ContourByIndex(0).IsGridOrientedRectangle(rect);
}

bool MPath::MayIntersect(const Rect& rect) const {
  const size_t contours = Contours();
  for (size_t c = 0; c < contours; c++)
    if (ContourByIndex(c).MayIntersect(rect)) return true;
  return false;
}

// Grows the rectangle by margin on every side, then runs the plain test. A negative margin shrinks
// it.
bool MPath::MayIntersect(const Rect& rect, int32_t margin) const {
  constexpr int64_t low = std::numeric_limits<int32_t>::min();
  constexpr int64_t high = std::numeric_limits<int32_t>::max();
  auto grow = [&](int32_t value, int64_t delta) {
    // An edge at the end of the 32-bit range means no limit on that side and stays there for any
    // margin. Other edges move in 64 bits and are clamped: 10 with a margin of 20 becomes -10.
    if (value == low || value == high) return value;
    return static_cast<int32_t>(std::clamp(value + delta, low, high));
  };
  const Rect grown(grow(rect.minX, -int64_t(margin)), grow(rect.minY, -int64_t(margin)), grow(rect.maxX, margin),
                   grow(rect.maxY, margin));
  return MayIntersect(grown);
}

// Contours are tested separately, not by parity, so a rectangle lying in a hole still meets the
// closed contour around it.
bool MPath::Intersects(const Rect& rect) const {
  const size_t contours = Contours();
  for (size_t c = 0; c < contours; c++)
    if (ContourByIndex(c).Intersects(rect)) return true;
  return false;
}

int64_t MPath::MaxDistanceFromOrigin() const {
  int64_t d = 0;
  const size_t contours = Contours();
  for (size_t c = 0; c < contours; c++) {
    Visit(ContourByIndex(c), [&](const auto* pts, size_t n) {
      for (size_t i = 0; i < n; i++) d = std::max({d, std::abs(int64_t(pts[i].x)), std::abs(int64_t(pts[i].y))});
    });
  }
  // A point whose coordinates are at most d in size lies at most d times the square root of 2
  // away. Multiplying by 1.42 and rounding up gives a whole-number upper bound: d = 100 gives 142,
  // and d = 1 gives 2.
  return (d * 142 + 99) / 100;
}

// The area-weighted centroid of all contours together, from the shoelace sums. Contours running in
// opposite directions have opposite signs, so a hole that runs against its outer contour is
// subtracted.
PointFP MPath::CenterOfGravity() const {
  const size_t contours = Contours();
  bool haveReference = false;
  PointFP g;
  double area = 0;
  PointFP moment;
  for (size_t c = 0; c < contours; c++) {
    Visit(ContourByIndex(c), [&](const auto* pts, size_t n) {
      // One reference point is shared by all contours so that their sums can be added. Measuring
      // from it keeps the products small and precise when the coordinates are large.
      if (n > 0 && !haveReference) {
        g = ToFP(pts[0]);
        haveReference = true;
      }
      if (n <= 2) return;
      PointFP p = ToFP(pts[n - 1]) - g;
      for (size_t i = 0; i < n; i++) {
        const PointFP q = ToFP(pts[i]) - g;
        const double cross = p.x * q.y - p.y * q.x;
        area += cross;
        moment = moment + (p + q) * cross;
        p = q;
      }
    });
  }
  // Here area holds twice the signed area, so dividing by 3 * area is the usual division by six
  // times the area. The square (0,0), (2,0), (2,2), (0,2) has area 8 and moment (24,24), giving
  // (1,1). With no net area the reference point is returned.
  if (area != 0) return moment / (3 * area) + g;
  return g;
}

// With a null point the target is ignored and every contour is walked. The closing edge of a
// closed contour is not counted.
double MPath::Length() const { return LengthHelper(*this, 0, nullptr); }

// Signed: positive for contours that Anticlockwise reports as true, negative the other way round,
// so opposing holes subtract.
double MPath::Area() const {
  double sum = 0;
  const size_t contours = Contours();
  for (size_t c = 0; c < contours; c++) {
    Visit(ContourByIndex(c), [&](const auto* pts, size_t n) {
      if (n <= 2) return;
      // Relative to the last point, so that large coordinates keep their
      // precision.
      const double lx = pts[n - 1].x, ly = pts[n - 1].y;
      // The last point is the origin of the relative coordinates, so starting at (0,0) includes
      // the closing edge. The square (0,0), (2,0), (2,2), (0,2) sums to 8, an area of 4.
      double px = 0, py = 0;
      for (size_t i = 0; i < n; i++) {
        const double qx = pts[i].x - lx, qy = pts[i].y - ly;
        sum += (px + qx) * (qy - py);
        px = qx;
        py = qy;
      }
    });
  }
  return sum / 2;
}

// Distances run on across contours. Below 0 they are taken as 0, and past the end they give the
// last point.
PointFP MPath::PointAtLength(double distance) const {
  PointFP point;
  LengthHelper(*this, distance, &point);
  return point;
}

std::optional<Point> MPath::End() const {
  // Walks backwards past contours without points. The decrement inside the condition lets the
  // unsigned counter stop at 0 without wrapping.
  for (size_t c = Contours(); c-- > 0;) {
    const ContourView view = ContourByIndex(c);
    const size_t n = view.Points();
    if (n > 0) return view.Point(n - 1).ToPoint();
  }
  return std::nullopt;
}

// Adds up the spherical measures of the contours. Either output may be null, but not both, and a
// null output is passed on as null for each contour.
void MPath::GetSphericalAreaAndLength(const Projection& projection, double* area, double* length) const {
  if (!area && !length) throw Result(KErrorInvalidArgument);
  if (area) *area = 0;
  if (length) *length = 0;
  const size_t contours = Contours();
  for (size_t c = 0; c < contours; c++) {
    const ContourView view = ContourByIndex(c);
    const size_t n = view.Points();
    if (n < 2) continue;
    // Each point is converted to degrees as the measure asks for it.
    size_t next = 0;
    PointFP degrees;
    // Returns a pointer to the single degrees variable, which the next call overwrites, so each
    // point must be used before the following one is requested. Null marks the end of the contour.
    const PointSupplier supplier = [&]() -> const PointFP* {
      if (next >= n) return nullptr;
      const OutlinePoint p = view.Point(next++);
      degrees = projection.Inverse(PointFP(p.x, p.y));
      return &degrees;
    };
    double contourArea = 0, contourLength = 0;
    // The qualified name is needed because this member function has the same name and would hide
    // the free function.
    VeldspireCore::GetSphericalAreaAndLength(supplier, !view.Closed(), area ? &contourArea : nullptr,
                                             length ? &contourLength : nullptr);
    if (area) *area += contourArea;
    if (length) *length += contourLength;
  }
}

// Fewer than three points enclose nothing. The closed flag is not consulted, so an open contour is
// tested as well.
bool MContour::Contains(double x, double y) const {
  const ContourView view = ViewOf(*this);
  return Visit(view, [&](const auto* pts, size_t n) { return n >= 3 && EvenOdd::Toggle(pts, n, x, y, false); });
}

// A cheap test on boxes: true only means that the shapes may meet, and Intersects gives the closer
// answer.
bool MContour::MayIntersect(const Rect& rect) const {
  const ContourView view = ViewOf(*this);
  const bool closed = view.Closed();
  return Visit(view, [&](const auto* pts, size_t n) {
    if (n == 0) return false;
    if (n == 1) return rect.Contains(VeldspireCore::Point(pts[0].x, pts[0].y));
    if (closed) {
      // The box of the points seen so far overlaps the rectangle.
      bool right = false, left = false, above = false, below = false;
      for (size_t i = 0; i < n; i++) {
        // Different points may set different flags: against x from 0 to 10, a point at 50 sets
        // right and one at -5 sets left, as their common box spans the rectangle. The maximum
        // edges count as outside.
        right |= pts[i].x >= rect.minX;
        left |= pts[i].x < rect.maxX;
        above |= pts[i].y >= rect.minY;
        below |= pts[i].y < rect.maxY;
        if (right && left && above && below) return true;
      }
      return false;
    }
    // Each segment's box, one unit larger at its maximum, against the
    // rectangle (in 64 bits, since the maximum may be the largest value).
    for (size_t i = 1; i < n; i++) {
      // The extra unit keeps the box of a horizontal or vertical segment from being empty: a
      // segment at y = 10 covers 10 to 11. Testing segments one by one is tighter than one box
      // around a long open line.
      const int64_t minX = std::min(pts[i - 1].x, pts[i].x), maxX = std::max(pts[i - 1].x, pts[i].x) + int64_t(1);
      const int64_t minY = std::min(pts[i - 1].y, pts[i].y), maxY = std::max(pts[i - 1].y, pts[i].y) + int64_t(1);
      if (minX < rect.maxX && rect.minX < maxX && minY < rect.maxY && rect.minY < maxY) return true;
    }
    return false;
  });
}

// Goes from cheap to costly: any point in the rectangle, then any edge crossing it, and last
// whether a closed contour surrounds it.
bool MContour::Intersects(const Rect& rect) const {
  const ContourView view = ViewOf(*this);
  const bool closed = view.Closed();
  const bool meets = Visit(view, [&](const auto* pts, size_t n) {
    for (size_t i = 0; i < n; i++)
      if (rect.Contains(VeldspireCore::Point(pts[i].x, pts[i].y))) return true;
    if (n < 2) return false;
    auto segment = [&](size_t a, size_t b) {
      return rect.Intersects(VeldspireCore::Point(pts[a].x, pts[a].y), VeldspireCore::Point(pts[b].x, pts[b].y),
                             nullptr, nullptr);
    };
    // A closed contour has an implied edge from the last point to the first, which the loop below
    // does not visit.
    if (closed && segment(n - 1, 0)) return true;
    for (size_t i = 1; i < n; i++)
      if (segment(i - 1, i)) return true;
    return false;
  });
  if (meets) return true;
  // Without an edge there is no interior either. Past this line one corner can stand for the whole
  // rectangle, since no edge separates its corners.
  if (view.Points() < 2) return false;
  // No edge meets the rectangle: it is either wholly inside or outside.
  return closed && Contains(rect.minX, rect.minY);
}

// Interpolates between neighbouring points: index 2.5 lies halfway between points 2 and 3, so x
// values of 10 and 20 give 15. The contour must have at least one point and the index must not be
// negative.
OutlinePoint MContour::FractionalPoint(double index) const {
  const ContourView view = ViewOf(*this);
  const size_t n = view.Points();
  const size_t i = static_cast<size_t>(index);
  const double f = index - static_cast<double>(i);
  // A whole index returns the stored point with its type, and an index at or past the last point
  // returns the last point. This also keeps i + 1 in range below.
  if (f == 0 || i + 1 >= n) return view.Point(std::min(i, n - 1));
  const OutlinePoint p = view.Point(i);
  const OutlinePoint q = view.Point(i + 1);
  return OutlinePoint(RoundToInt32(p.x + (double(q.x) - p.x) * f), RoundToInt32(p.y + (double(q.y) - p.y) * f));
}

bool MContour::IsGridOrientedRectangle(Rect* rect) const {
  const ContourView view = ViewOf(*this);
  if (!view.Closed()) return false;
  const size_t n = view.Points();
  // Accepts four corners, or five when the last repeats the first.
  if (n != 4 && !(n == 5 && view.Point(4) == view.Point(0))) return false;
  const OutlinePoint p0 = view.Point(0), p1 = view.Point(1), p2 = view.Point(2), p3 = view.Point(3);
  // The two alternatives cover a first edge that is vertical or horizontal. (0,0), (10,0), (10,5),
  // (0,5) matches the second. Points 0 and 2 are then opposite corners, from which the bounds are
  // taken in either direction of travel.
  const bool rectangle = (p0.x == p1.x && p1.y == p2.y && p2.x == p3.x && p3.y == p0.y) ||
                         (p0.y == p1.y && p1.x == p2.x && p2.y == p3.y && p3.x == p0.x);
  if (rectangle && rect)
    *rect = Rect(std::min(p0.x, p2.x), std::min(p0.y, p2.y), std::max(p0.x, p2.x), std::max(p0.y, p2.y));
  return rectangle;
}

// Finds the turn at one extreme vertex instead of summing the whole area. Fewer than three points,
// or points that all coincide, give false.
bool MContour::Anticlockwise() const {
  const ContourView view = ViewOf(*this);
  return Visit(view, [&](const auto* pts, size_t n) {
    if (n < 3) return false;
    // The pivot: the first point of least x, ties to least y. It is a
    // vertex of the convex hull, so the turn there gives the orientation.
    size_t gi = 0;
    for (size_t i = 1; i < n; i++)
      if (pts[i].x < pts[gi].x || (pts[i].x == pts[gi].x && pts[i].y < pts[gi].y)) gi = i;
    const auto& g = pts[gi];
    auto differs = [&](size_t j) { return pts[j].x != g.x || pts[j].y != g.y; };
    // Look backwards and forwards for the nearest points that differ from the pivot; repeated
    // points would give a zero cross product and hide the turn.
    size_t li = gi, mi = gi;
    for (size_t k = 1; k < n; k++) {
      const size_t j = (gi + n - k) % n;
      if (differs(j)) {
        li = j;
        break;
      }
    }
    for (size_t k = 1; k < n; k++) {
      const size_t j = (gi + k) % n;
      if (differs(j)) {
        mi = j;
        break;
      }
    }
    const auto& l = pts[li];
    const auto& m = pts[mi];
    // Exact signs: differences fit in 64 bits, their products in 128.
    const __int128 u =
        __int128(int64_t(m.y) - l.y) * (int64_t(g.x) - l.x) - __int128(int64_t(m.x) - l.x) * (int64_t(g.y) - l.y);
    // Positive means a left turn with y pointing up. For (0,0), (2,0), (2,2), (0,2) the pivot is
    // (0,0), l is (0,2), m is (2,0) and u is 4, so the contour is anticlockwise.
    if (u != 0) return u > 0;
    // Collinear at the pivot: the sign of the shoelace sum decides.
    __int128 sum = 0;
    const auto* p = &pts[n - 1];
    for (size_t i = 0; i < n; i++) {
      sum += __int128(int64_t(p->x) + pts[i].x) * (int64_t(pts[i].y) - p->y);
      p = &pts[i];
    }
    return sum > 0;
  });
}

// Open contours and those with fewer than three points have no orientation. A closed contour
// without net area is reported as Clockwise, because Anticlockwise is false for it.
PolygonOrientation MContour::Orientation() const {
  const ContourView view = ViewOf(*this);
  if (!view.Closed() || view.Points() < 3) return PolygonOrientation::None;
  return Anticlockwise() ? PolygonOrientation::Anticlockwise : PolygonOrientation::Clockwise;
}

// Integer relative of GetPrincipalAxis: builds second moments about the given center and derives a
// direction vector that is not normalized. With no points, or when the vector comes out as zero,
// it returns (0,1).
Point MContour::Orientation(const VeldspireCore::Point& center) const {
  const ContourView view = ViewOf(*this);
  const size_t n = view.Points();
  if (n == 0) return VeldspireCore::Point(0, 1);
  // The arithmetic is done in 64 bits; the scaling keeps the moment sums
  // small, as integer code that must not overflow would.
  struct P64 {
    int64_t x, y;
  };
  auto rel = [&](size_t i) {
    const OutlinePoint p = view.Point(i);
    return P64{int64_t(p.x) - center.x, int64_t(p.y) - center.y};
  };
  auto mid = [](const P64& a, const P64& b) { return P64{a.x + (b.x - a.x) / 2, a.y + (b.y - a.y) / 2}; };
  auto shifted = [](const P64& a, int k) { return P64{a.x >> k, a.y >> k}; };

  uint64_t d = 0;
  for (size_t i = 0; i < n; i++) {
    const P64 p = rel(i);
    d = std::max({d, uint64_t(std::abs(p.x)), uint64_t(std::abs(p.y))});
  }
  const unsigned __int128 s = static_cast<uint64_t>(std::sqrt(static_cast<double>(n))) + 1;
  int k = 0;
  // Finds how many bits to drop from the coordinates. With 4 points s is 3, and an offset of 1000
  // is halved four times to 62, as 125 * 125 * 3 = 46875 is still too large. The product is taken
  // in 128 bits because d * d can exceed 64.
  while ((unsigned __int128)d * d * s > 46340) {
    d >>= 1;
    k++;
  }

  int64_t sxx = 0, syy = 0, sxy = 0;
  // Starts with the midpoint of the closing edge. Each step then reuses the midpoint after one
  // point as the midpoint before the next. Midpoints are computed at full precision and shifted
  // only afterwards.
  P64 m = mid(rel(n - 1), rel(0));
  for (size_t i = 0; i < n; i++) {
    const P64 p = rel(i);
    const P64 next = mid(p, rel((i + 1) % n));
    const P64 ms = shifted(m, k), ps = shifted(p, k), ns = shifted(next, k);
    // The weight of a point: the cross products from the midpoint before it to the point, and from
    // the point to the midpoint after it. Together they measure the signed area the point accounts
    // for as seen from center.
    const int64_t e = ms.x * ps.y - ms.y * ps.x + ns.y * ps.x - ns.x * ps.y;
    sxx += ps.x * ps.x * e;
    syy += ps.y * ps.y * e;
    sxy -= ps.x * ps.y * e;
    m = next;
  }
  auto outside = [](int64_t v, int64_t limit) { return v < -limit || v > limit; };
  // The three sums are halved together, because the direction depends only on their ratios.
  while (outside(sxx, 16383) || outside(sxy, 16383) || outside(syy, 16383)) {
    sxx >>= 1;
    sxy >>= 1;
    syy >>= 1;
  }
  const int64_t r = static_cast<int64_t>(std::sqrt(static_cast<double>((sxx - syy) * (sxx - syy) + 4 * sxy * sxy)));
  // The smaller root of the 2 by 2 moment matrix. With sums 100, 20 and 0, r is 80 and h is 20,
  // giving the vector (80,0) along the axis with the larger moment.
  const int64_t h = (sxx + syy - r) / 2;
  int64_t vx = sxx - h - sxy;
  int64_t vy = syy - h - sxy;
  if (vx == 0 && vy == 0) return VeldspireCore::Point(0, 1);
  // Only the direction counts, so both components are halved until they fit: (8000,0) becomes
  // (2000,0).
  while (outside(vx, 2047) || outside(vy, 2047)) {
    vx >>= 1;
    vy >>= 1;
  }
  return VeldspireCore::Point(static_cast<int32_t>(vx), static_cast<int32_t>(vy));
}

// The floating-point version, about the centre of gravity, with an axis of unit length. The center
// must be set first, since the lambdas below measure from it. With two points or fewer the axis is
// (1,0).
void MContour::GetPrincipalAxis(PointFP& center, PointFP& axis) const {
  center = CenterOfGravity();
  const ContourView view = ViewOf(*this);
  const size_t n = view.Points();
  if (n <= 2) {
    axis = PointFP(1, 0);
    return;
  }
  Visit(view, [&](const auto* pts, size_t count) {
    auto rel = [&](size_t i) { return ToFP(pts[i]) - center; };
    auto mid = [&](size_t i, size_t j) { return (ToFP(pts[i]) + ToFP(pts[j])) * 0.5 - center; };
    double sxx = 0, syy = 0, sxy = 0;
    PointFP m = mid(count - 1, 0);
    for (size_t i = 0; i < count; i++) {
      const PointFP p = rel(i);
      const PointFP next = mid(i, (i + 1) % count);
      const double e = (m.x * p.y - m.y * p.x) + (p.x * next.y - p.y * next.x);
      sxx += e * p.x * p.x;
      syy += e * p.y * p.y;
      sxy -= e * p.x * p.y;
      m = next;
    }
    const double lambda = (sxx + syy - std::sqrt((sxx - syy) * (sxx - syy) + 4 * sxy * sxy)) / 2;
    const PointFP v(sxx - lambda - sxy, syy - lambda - sxy);
    const double length = std::sqrt(v.x * v.x + v.y * v.y);
    axis = length != 0 ? v / length : PointFP(1, 0);
  });
  // Clockwise contours have negative weights, so the smaller root selects the short axis, and a
  // quarter turn brings back the long one. A clockwise 4 by 2 rectangle first gives (0,1) and then
  // (-1,0), along its long side.
  if (!Anticlockwise()) axis = PointFP(-axis.y, axis.x);
}

// Unlike the path version, this also moves the point sideways by offset and reports the index of
// the segment's first point.
PointFP MContour::PointAtLength(double distance, double offset, int* segment) const {
  const ContourView view = ViewOf(*this);
  return Visit(view, [&](const auto* pts, size_t n) {
    if (n == 0) {
      if (segment) *segment = -1;
      return PointFP();
    }
    // There is no segment to follow, or the start is wanted: the first point is returned with
    // offset added to y. A lone point reports segment -1, otherwise the segment is 0.
    if (n == 1 || distance <= 0) {
      if (segment) *segment = n == 1 ? -1 : 0;
      return PointFP(pts[0].x, pts[0].y + offset);
    }
    double total = 0;
    for (size_t i = 1; i < n; i++) {
      const PointFP p = ToFP(pts[i - 1]);
      const PointFP q = ToFP(pts[i]);
      const PointFP d = q - p;
      const double length = std::sqrt(d.x * d.x + d.y * d.y);
      total += length;
      // The last segment is never skipped, so a distance past the end falls through to the limit
      // below.
      if (total - distance < 0 && i + 1 < n) continue;
      // Beyond the end the end of the last segment is taken.
      const double excess = std::max(total - distance, 0.0);
      // Steps back from the segment's end by the overshoot: for segments of 3 and 4 and a distance
      // of 5, the excess is 2, half of the second segment.
      PointFP point = length > 0 ? q - d * (excess / length) : p;
      // (-d.y, d.x) is the direction turned by a quarter turn, so a positive offset lies to the
      // left with y pointing up. For a segment along +x an offset of 2 adds (0,2).
      if (offset != 0 && length > 0) point = point + PointFP(-d.y, d.x) * (offset / length);
      if (segment) *segment = static_cast<int>(i - 1);
      return point;
    }
    return PointFP();  // not reached: the last segment always answers
  });
}

// Measures chords rather than edges, so tiny segments at the ends do not dominate the angles. Both
// angles stay 0 with fewer than two points or a distance that is not positive.
void MContour::GetAngles(double distance, double& start, double& end) const {
  start = end = 0;
  const ContourView view = ViewOf(*this);
  const size_t n = view.Points();
  if (n < 2 || distance <= 0) return;
  auto angle = [](const PointFP& v) { return v.x == 0 && v.y == 0 ? 0.0 : std::atan2(v.y, v.x); };
  const OutlinePoint first = view.Point(0);
  const OutlinePoint last = view.Point(n - 1);
  start = angle(PointAtLength(distance, 0, nullptr) - PointFP(first.x, first.y));
  // Looks from the last point back into the contour, so the angle points against the direction of
  // travel. For (0,0) to (10,0) and distance 2, start is 0 and end is pi. A distance longer than
  // the contour takes the first point.
  end = angle(PointAtLength(Length() - distance, 0, nullptr) - PointFP(last.x, last.y));
}

}  // namespace VeldspireCore
