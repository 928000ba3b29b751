// Distances from points to paths, how two paths lie to each other, and the
// path iterator.
//
// Control points count as ordinary vertices; coordinate differences are
// taken in doubles, so that coordinates anywhere in the 32-bit range
// measure correctly.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "geometry/veldspire_contour.h"
#include "geometry/veldspire_line.h"
#include "geometry/veldspire_path_iterator.h"
#include "geometry/veldspire_point_access.h"

namespace VeldspireCore {

using PointAccess::SamePoint;
using PointAccess::ToFP;
using PointAccess::ViewOf;
using PointAccess::Visit;

namespace {

constexpr double KFar = std::numeric_limits<double>::max();
// The largest size_t, so it fails every "index < count" check and cannot clash with a real
// segment.
constexpr size_t KNoSegment = static_cast<size_t>(-1);

double Norm(const PointFP& v) noexcept { return std::sqrt(v.x * v.x + v.y * v.y); }

// A closed contour has a closing segment, from its last point to its first,
// unless its last point repeats its first.
template <class P>
bool HasClosingSegment(const P* pts, size_t n, bool closed) noexcept {
  // Reads the last point, so n must be at least 1. A closed square stored as five points, the
  // fifth equal to the first, has four segments and no closing one; stored as four points it gets
  // the closing segment (3, 0).
  return closed && !SamePoint(pts[n - 1], pts[0]);
}

// Calls f(i, j) for every segment from point i to point j of a contour of at
// least two points, in index order, the closing segment last.
template <class P, class F>
void ForEachSegmentFrom0(const P* pts, size_t n, bool closed, F&& f) {
  for (size_t i = 0; i + 1 < n; i++) f(i, i + 1);
  if (HasClosingSegment(pts, n, closed)) f(n - 1, size_t(0));
}

// The same in the order of the intersection tests, the closing segment
// first; stops and returns true as soon as f does.
template <class P, class F>
bool ForEachSegmentClosingFirst(const P* pts, size_t n, bool closed, F&& f) {
  if (HasClosingSegment(pts, n, closed) && f(n - 1, size_t(0))) return true;
  for (size_t i = 0; i + 1 < n; i++)
    if (f(i, i + 1)) return true;
  return false;
}

// True when two views show the same stored points.
bool SameStorage(const ContourView& a, const ContourView& b) noexcept {
  // Compares addresses, not coordinates: equal points held in two arrays give false here and go
  // through the full segment test instead.
  if (a.Points() != b.Points() || a.Closed() != b.Closed() || a.HasOutlinePoints() != b.HasOutlinePoints())
    return false;
  return a.HasOutlinePoints() ? a.OutlinePoints() == b.OutlinePoints() : a.PlainPoints() == b.PlainPoints();
}

// Stores the requested outputs of an intersection test.
struct TOutputs {
  double* distance;
  PointFP* nearest1;
  PointFP* nearest2;

  // Each output is optional, and a null pointer is skipped.
  void Set(double d, const PointFP& p1, const PointFP& p2) const noexcept {
    if (distance) *distance = d;
    if (nearest1) *nearest1 = p1;
    if (nearest2) *nearest2 = p2;
  }
  void SetFar() const noexcept { Set(KFar, PointFP(KFar, KFar), PointFP(KFar, KFar)); }
};

}  // namespace

double MContour::DistanceFromPoint(const PointFP& point, PointFP* nearest, double* distanceAlong, bool* leftSide,
                                   size_t* segment, double* fractionalIndex, bool boundaryOnly) const {
  // Set before the early returns, so an empty contour, a single point and a hit inside the contour
  // all leave it false.
  if (leftSide) *leftSide = false;
  const ContourView view = ViewOf(*this);
  const size_t n = view.Points();
  auto report = [&](const PointFP& p, double along, size_t s, double f) {
    if (nearest) *nearest = p;
    if (distanceAlong) *distanceAlong = along;
    if (segment) *segment = s;
    if (fractionalIndex) *fractionalIndex = f;
  };
  if (n == 0) {
    report(PointFP(KFar, KFar), KFar, KNoSegment, 0);
    return KFar;
  }
  if (n == 1) {
    const OutlinePoint p = view.Point(0);
    report(PointFP(p.x, p.y), 0, KNoSegment, 0);
    return Norm(point - PointFP(p.x, p.y));
  }
  const bool closed = view.Closed();
  // A point inside a closed contour is its own nearest point at distance 0, reported with segment
  // 0 whatever its real neighbour is. Callers that need the true place on the outline pass
  // boundaryOnly.
  if (closed && !boundaryOnly && n > 2 && view.Contains(point.x, point.y)) {
    report(point, 0, 0, 0);
    return 0;
  }
  return Visit(view, [&](const auto* pts, size_t count) {
    double best = KFar;
    size_t bestIndex = KNoSegment;
    PointFP bestNearest;
    double before = 0;  // the length of the segments before the current one
    double bestBefore = 0;
    ForEachSegmentFrom0(pts, count, closed, [&](size_t i, size_t j) {
      const PointFP p = ToFP(pts[i]);
      const PointFP q = ToFP(pts[j]);
      double nx = 0, ny = 0;
      const double d2 = DistanceSquaredFromLineSegmentToPoint(p.x, p.y, q.x, q.y, point.x, point.y, &nx, &ny);
      // The earliest of equally near segments wins.
      if (bestIndex == KNoSegment || d2 < best) {
        // The first segment is taken without comparing distances, so bestIndex is a real index
        // once the loop ends; n is at least 2 here, which guarantees one segment.
        best = d2;
        bestIndex = i;
        bestNearest = PointFP(nx, ny);
        bestBefore = before;
      }
      // Only the distance along needs the lengths, a square root each.
      if (distanceAlong) before += Norm(q - p);
    });
    const PointFP p = ToFP(pts[bestIndex]);
    // The modulo brings the end of a closing segment, which starts at the last point, back to
    // point 0.
    const PointFP s = ToFP(pts[(bestIndex + 1) % count]) - p;
    const double e = Norm(bestNearest - p);
    const double sLength = Norm(s);
    // For the open contour (0, 0), (10, 0), (10, 10) and the point (12, 5), the nearest point is
    // (10, 5) on segment 1. With bestBefore 10 and e 5, the distance along is 15 and the
    // fractional index 1.5. A segment of no length adds 0 instead of dividing by zero.
    report(bestNearest, bestBefore + e, bestIndex, double(bestIndex) + (sLength > 0 ? e / sLength : 0));
    // The sign of the cross product of segment and offset. In the example above s is (0, 10) and
    // the offset (2, 5), giving -20 and false; the point (8, 5) would give 20 and true. A point
    // exactly on the segment's line gives false.
    if (leftSide) *leftSide = s.x * (point.y - p.y) - s.y * (point.x - p.x) > 0;
    return std::sqrt(best);
  });
}

// Measures contour by contour and keeps the smallest distance; segment and fractionalIndex count
// within the contour named by contourIndex. Outputs are written only when a contour beats KFar, so
// a path without points leaves the caller's variables untouched, which MoveToNearestPoint relies
// on.
double MPath::DistanceFromPoint(const PointFP& point, PointFP* nearest, size_t* contourIndex, size_t* segment,
                                double* fractionalIndex, bool boundaryOnly) const {
  double best = KFar;
  const size_t contours = Contours();
  for (size_t c = 0; c < contours; c++) {
    PointFP p;
    size_t s = KNoSegment;
    double f = 0;
    const double d = ContourByIndex(c).DistanceFromPoint(point, &p, nullptr, nullptr, &s, &f, boundaryOnly);
    if (d < best) {
      best = d;
      if (nearest) *nearest = p;
      if (contourIndex) *contourIndex = c;
      if (segment) *segment = s;
      if (fractionalIndex) *fractionalIndex = f;
      // Nothing can beat 0, so the remaining contours need no look; among equal distances the
      // earliest contour wins.
      if (d == 0) break;
    }
  }
  return best;
}

// The result is told from this contour's side: Contains means that other lies inside it, Contained
// the reverse. Empty, identical and single-point contours are settled first, since the segment
// loops need at least two points on both sides.
PathIntersectionType MContour::IntersectionType(const MContour& other, double* distance, PointFP* nearest1,
                                                PointFP* nearest2) const {
  const TOutputs out{distance, nearest1, nearest2};
  const ContourView a = ViewOf(*this);
  const ContourView b = ViewOf(other);
  if (a.Points() == 0 || b.Points() == 0) {
    out.SetFar();
    return PathIntersectionType::Separate;
  }
  const OutlinePoint a0 = a.Point(0);
  const OutlinePoint b0 = b.Point(0);
  const PointFP first1(a0.x, a0.y);
  const PointFP first2(b0.x, b0.y);
  if (this == &other || SameStorage(a, b)) {
    out.Set(0, first1, first1);
    return PathIntersectionType::Intersects;
  }
  // The distance is 0 both inside a closed contour and on an outline, so a single point lying on
  // the other's outline counts as Contained, not Intersects. Two single points are also decided
  // here.
  if (a.Points() == 1) {
    PointFP q;
    const double d = b.DistanceFromPoint(first1, &q, nullptr, nullptr, nullptr, nullptr, false);
    out.Set(d, first1, q);
    return d == 0 ? PathIntersectionType::Contained : PathIntersectionType::Separate;
  }
  if (b.Points() == 1) {
    PointFP p;
    const double d = a.DistanceFromPoint(first2, &p, nullptr, nullptr, nullptr, nullptr, false);
    out.Set(d, p, first2);
    return d == 0 ? PathIntersectionType::Contains : PathIntersectionType::Separate;
  }

  // Every segment against every segment; touching segments end the test.
  double best = KFar;
  PointFP best1(KFar, KFar), best2(KFar, KFar);
  const bool touching = Visit(a, [&](const auto* pa, size_t na) {
    return Visit(b, [&](const auto* pb, size_t nb) {
      return ForEachSegmentClosingFirst(pa, na, a.Closed(), [&](size_t i, size_t j) {
        const PointFP p0 = ToFP(pa[i]), p1 = ToFP(pa[j]);
        return ForEachSegmentClosingFirst(pb, nb, b.Closed(), [&](size_t k, size_t l) {
          PointFP n1, n2;
          const double d2 = DistanceSquaredBetweenLineSegments(p0, p1, ToFP(pb[k]), ToFP(pb[l]), &n1, &n2);
          if (d2 < best) {
            best = d2;
            best1 = n1;
            best2 = n2;
          }
          // A zero distance cannot be improved, so true unwinds both loops at once, with best1 and
          // best2 already holding the touching points.
          return d2 == 0;
        });
      });
    });
  });
  if (touching) {
    out.Set(0, best1, best2);
    return PathIntersectionType::Intersects;
  }
  // The outlines do not touch at this stage, so each contour lies wholly on one side of the other
  // and its first point speaks for all of it. Before the segment test that conclusion would not
  // hold.
  if (a.Closed() && a.Contains(first2.x, first2.y)) {
    out.Set(0, first2, first2);
    return PathIntersectionType::Contains;
  }
  if (b.Closed() && b.Contains(first1.x, first1.y)) {
    out.Set(0, first1, first1);
    return PathIntersectionType::Contained;
  }
  out.Set(std::sqrt(best), best1, best2);
  return PathIntersectionType::Separate;
}

// Combines the results of all contour pairs. One intersecting pair decides at once; otherwise
// Contained needs every contour of this path inside some contour of the other, and Contains needs
// the reverse. An empty contour is Separate from everything and so rules out the result that would
// need it inside.
PathIntersectionType MPath::IntersectionType(const MPath& other, double* distance, PointFP* nearest1,
                                             PointFP* nearest2) const {
  const TOutputs out{distance, nearest1, nearest2};
  const size_t contours = Contours();
  const size_t others = other.Contours();
  if (contours == 0 || others == 0) {
    out.SetFar();
    return PathIntersectionType::Separate;
  }
  if (contours == 1 && others == 1)
    return ContourByIndex(0).IntersectionType(other.ContourByIndex(0), distance, nearest1, nearest2);

  // Which contours of the other path lie inside some contour of this one,
  // and whether every contour of this one lies inside some contour of the
  // other.
  std::vector<uint8_t> otherContained(others, 0);
  bool allInside = true;
  double best = KFar;
  PointFP best1(KFar, KFar), best2(KFar, KFar);
  for (size_t c = 0; c < contours; c++) {
    const ContourView mine = ContourByIndex(c);
    bool inside = false;
    for (size_t o = 0; o < others; o++) {
      double d = KFar;
      PointFP n1, n2;
      const PathIntersectionType t = mine.IntersectionType(other.ContourByIndex(o), &d, &n1, &n2);
      // Strict, so the first of equally near pairs keeps its points; a nested pair already counts
      // as 0.
      if (d < best) {
        best = d;
        best1 = n1;
        best2 = n2;
      }
      if (t == PathIntersectionType::Intersects) {
        out.Set(0, best1, best2);
        return t;
      }
      if (t == PathIntersectionType::Contains) otherContained[o] = 1;
      if (t == PathIntersectionType::Contained) inside = true;
    }
    allInside = allInside && inside;
  }
  // The distance may be 0 although the type is Separate: if only one of two other contours lies
  // inside this path, otherContained is {1, 0} and neither containment holds.
  out.Set(best, best1, best2);
  if (allInside) return PathIntersectionType::Contained;
  if (std::all_of(otherContained.begin(), otherContained.end(), [](uint8_t f) { return f != 0; }))
    return PathIntersectionType::Contains;
  return PathIntersectionType::Separate;
}

PathIntersectionInfo MPath::IntersectionInfo(const MPath& other) const {
  PathIntersectionInfo info;
  info.type = IntersectionType(other, &info.distance, &info.nearest1, &info.nearest2);
  return info;
}

PathIntersectionInfo MContour::IntersectionInfo(const MContour& other) const {
  PathIntersectionInfo info;
  info.type = IntersectionType(other, &info.distance, &info.nearest1, &info.nearest2);
  return info;
}

double MPath::DistanceFrom(const MPath& other, PointFP* nearest1, PointFP* nearest2, PathIntersectionType* type) const {
  // A local receives the distance because the caller has no pointer for it; it is 0 for touching
  // or nested paths and KFar when one has no points.
  double distance = KFar;
  const PathIntersectionType t = IntersectionType(other, &distance, nearest1, nearest2);
  if (type) *type = t;
  return distance;
}

double MContour::DistanceFrom(const MContour& other, PointFP* nearest1, PointFP* nearest2,
                              PathIntersectionType* type) const {
  double distance = KFar;
  const PathIntersectionType t = IntersectionType(other, &distance, nearest1, nearest2);
  if (type) *type = t;
  return distance;
}

PathIterator::PathIterator(const MPath& path) : m_path(path) {
  if (path.Contours() > 0) {
    m_contour = path.ContourByIndex(0);
    // The segment must be set before the position is calculated, which reads its length and
    // offsets.
    SetSegment(0);
  }
  CalculatePosition();
}

// Loads the offsets, length and direction of a segment of the current contour. It leaves
// m_travelled alone, so callers set that themselves. With under two points everything stays 0,
// which makes Forward pass straight on.
void PathIterator::SetSegment(size_t index) {
  m_segment = index;
  m_length = m_direction = m_dx = m_dy = 0;
  const size_t n = m_contour.Points();
  if (n < 2) return;
  const OutlinePoint p = m_contour.Point(index);
  // The modulo serves the closing segment, which MoveToNearestPoint may select.
  const OutlinePoint q = m_contour.Point((index + 1) % n);
  m_dx = double(q.x) - p.x;
  m_dy = double(q.y) - p.y;
  m_length = std::sqrt(m_dx * m_dx + m_dy * m_dy);
  // The angle is 0 towards positive y and pi/2 towards negative x; a segment of no length keeps 0.
  if (m_length > 0) m_direction = std::atan2(-m_dx, m_dy);
}

// Works from the segment's start each time, so rounding errors do not add up over many steps. On a
// segment from (0, 0) to (3, 4), length 5, having travelled 2 gives f = 0.4, offsets 1.2 and 1.6,
// and the position (1, 2).
void PathIterator::CalculatePosition() {
  if (m_segment < m_contour.Points()) m_position = m_contour.Point(m_segment).ToPoint();
  if (m_length > 0) {
    const double f = m_travelled / m_length;
    m_position.x += RoundToInt32(m_dx * f);
    m_position.y += RoundToInt32(m_dy * f);
  }
}

bool PathIterator::EnterNextContourWithSegment() {
  const size_t contours = m_path.Contours();
  // Contours with fewer than two points are passed over. On failure nothing has changed, so
  // Forward can still place the iterator at the end of the current segment.
  for (size_t c = m_contourIndex + 1; c < contours; c++) {
    const ContourView view = m_path.ContourByIndex(c);
    if (view.Points() >= 2) {
      m_contourIndex = c;
      m_contour = view;
      SetSegment(0);
      return true;
    }
  }
  return false;
}

bool PathIterator::Forward(double distance) {
  // Written as a negation so that NaN also returns here.
  if (!(distance > 0)) return true;
  for (;;) {
    // With segments of 10 and 5, Forward(12) uses up 10, then travels 2 on the second. The lower
    // bound of 0 matters after MoveToNearestPoint, whose rounded position can lie slightly past
    // the segment's end; a negative step would add to the remaining distance.
    const double step = std::max(0.0, std::min(m_length - m_travelled, distance));
    m_travelled += step;
    distance -= step;
    if (distance <= 0) {
      CalculatePosition();
      return true;
    }
    m_travelled = 0;
    // Steps only through segments between stored neighbours: with 4 points it advances up to
    // segment 2 and does not enter the closing segment 3.
    if (m_contour.Points() >= 2 && m_segment + 2 < m_contour.Points()) {
      SetSegment(m_segment + 1);
    } else if (!EnterNextContourWithSegment()) {
      // The end of the path: the end of the last segment.
      m_travelled = m_length;
      CalculatePosition();
      return false;
    }
  }
}

void PathIterator::MoveToNearestPoint(const PointFP& point) {
  size_t contourIndex = KNoSegment;
  size_t segment = KNoSegment;
  PointFP nearest;
  if (m_path.Contours() > 0) m_path.DistanceFromPoint(point, &nearest, &contourIndex, &segment, nullptr, false);
  m_travelled = 0;
  // The index still has its starting value, so no contour reported a distance. The view is emptied
  // before SetSegment, which then clears the segment's values.
  if (contourIndex == KNoSegment) {
    // No contour has a point.
    m_contourIndex = 0;
    m_contour = ContourView();
    SetSegment(0);
    return;
  }
  m_position = RoundedPoint(nearest);
  m_contourIndex = contourIndex;
  m_contour = m_path.ContourByIndex(contourIndex);
  // A contour of a single point reports no segment, and its point is the position.
  if (m_contour.Points() < 2 || segment == KNoSegment) {
    SetSegment(0);
    return;
  }
  SetSegment(segment);
  const OutlinePoint start = m_contour.Point(segment);
  // Measured to the rounded position rather than the exact nearest point, so that it agrees with
  // m_position.
  m_travelled = Norm(ToFP(m_position) - PointFP(start.x, start.y));
}

bool PathIterator::NextContour() {
  const size_t contours = m_path.Contours();
  if (contours == 0) return false;
  // Unlike Forward, this accepts the next contour even if it has a single point or none.
  if (m_contourIndex + 1 < contours) {
    m_contourIndex++;
    m_contour = m_path.ContourByIndex(m_contourIndex);
    SetSegment(0);
    return true;
  }
  const size_t n = m_contour.Points();
  // On the last contour the target is its last stored segment, n - 2: with 5 points that is
  // segment 3, and an iterator already there or beyond gets false. Testing n first keeps n - 2
  // from wrapping around.
  if (n < 2 || m_segment >= n - 2) return false;
  SetSegment(n - 2);
  return true;
}

}  // namespace VeldspireCore
