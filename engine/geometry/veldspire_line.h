// Straight-line geometry: line intersections with the position of the
// crossing on each segment, point and segment distances, tangents, and
// floating-point segments. Nothing here allocates or throws; functions on
// integer points round results half away from zero.
#pragma once

#include <cstdint>

#include "base/veldspire_point.h"

namespace VeldspireCore {

// Where the crossing of two lines lies on each of the two segments.
struct IntersectionType {
  enum : int32_t {
    KParallel = 0,  // the lines are parallel: no crossing
    KBefore = 1,    // before the segment's start (t < 0)
    KOn = 2,        // on the segment, end points included (0 <= t <= 1)
    KBeyond = 3     // beyond the segment's end (t > 1)
  };
  int32_t first = KParallel;   // position on the first segment
  int32_t second = KParallel;  // position on the second segment

  friend constexpr bool operator==(const IntersectionType& a, const IntersectionType& b) noexcept {
    return a.first == b.first && a.second == b.second;
  }
};

// A straight segment between two integer points.
struct Line {
  Point start;
  Point end;

  constexpr Line() noexcept = default;
  constexpr Line(const Point& aStart, const Point& aEnd) noexcept : start(aStart), end(aEnd) {}
  friend constexpr bool operator==(const Line& a, const Line& b) noexcept {
    return a.start == b.start && a.end == b.end;
  }
};

// A straight segment between two floating-point points, with its length
// computed on first use (negative until then).
struct LineFP {
  PointFP start;
  PointFP end;
  mutable double length = -1;

  constexpr LineFP() noexcept = default;
  constexpr LineFP(const PointFP& aStart, const PointFP& aEnd) noexcept : start(aStart), end(aEnd) {}
  constexpr LineFP(double x0, double y0, double x1, double y1) noexcept : start(x0, y0), end(x1, y1) {}

  // The Euclidean length, computed and stored on first use.
  double Length() const noexcept;
  // The point at `distance` from the start along the segment's line; before
  // the start or beyond the end the line is extrapolated. A zero-length
  // segment runs along +x.
  PointFP PointAtLength(double distance) const noexcept;
  // True when (x0, y0), or with count >= 2 also (x1, y1), lies farther than
  // `maxDistance` from the segment; a count of 0 or less gives false.
  bool DistanceExceeds(double x0, double y0, double x1, double y1, int count, double maxDistance) const noexcept;
};

// Intersects the line through (x1, y1) and (x2, y2) with the line through
// (x3, y3) and (x4, y4). Returns 0 with the crossing in (x, y), or 19
// (KErrorNoIntersection) for parallel lines, with (x, y) set to (x2, y2).
uint32_t LineIntersection(double& x, double& y, double x1, double y1, double x2, double y2, double x3, double y3,
                          double x4, double y4, IntersectionType* type = nullptr) noexcept;
// The same on integer points; for parallel lines `crossing` is the first
// line's start. The crossing is the first line's start plus rounded offsets.
uint32_t LineIntersection(Point& crossing, const Point& start1, const Point& end1, const Point& start2,
                          const Point& end2, IntersectionType* type = nullptr) noexcept;

// A point on the tangent through `vertex`: the vertex plus 512 times the sum
// of the unit incoming and outgoing directions (a zero-length direction
// counts as (1, 0)).
void GetVertexTangent(PointFP& result, const PointFP& previous, const PointFP& vertex, const PointFP& next) noexcept;
void GetVertexTangent(Point& result, const Point& previous, const Point& vertex, const Point& next) noexcept;

// True when `point` lies within the bounding box of the segment, bounds
// included; the point is assumed to lie on the segment's line.
bool LineSegmentContainsPoint(const Point& start, const Point& end, const Point& point) noexcept;

// The squared distance from (px, py) to the segment; the nearest point is
// written when `nearestX` is not null (and then `nearestY` must not be null).
// Inline: distances from a point to long contours call it for every segment.
inline double DistanceSquaredFromLineSegmentToPoint(double x1, double y1, double x2, double y2, double px, double py,
                                                    double* nearestX = nullptr, double* nearestY = nullptr) noexcept {
  const double dx = x2 - x1;
  const double dy = y2 - y1;
  const double s = dx * (px - x1) + dy * (py - y1);
  if (s <= 0) {
    if (nearestX) {
      *nearestX = x1;
      *nearestY = y1;
    }
    return (px - x1) * (px - x1) + (py - y1) * (py - y1);
  }
  const double e = dx * (x2 - px) + dy * (y2 - py);
  const double endDistance = (x2 - px) * (x2 - px) + (y2 - py) * (y2 - py);
  if (e <= 0) {
    if (nearestX) {
      *nearestX = x2;
      *nearestY = y2;
    }
    return endDistance;
  }
  const double l2 = dx * dx + dy * dy;
  if (nearestX) {
    *nearestX = x2 - dx * e / l2;
    *nearestY = y2 - dy * e / l2;
  }
  return endDistance - e * e / l2;
}
// The squared distance from (px, py) to the infinite line through two
// distinct points.
double DistanceSquaredFromLineToPoint(double x1, double y1, double x2, double y2, double px, double py) noexcept;
// The squared distance between segments A and B, with the nearest points on
// each and the positions of their lines' crossing.
double DistanceSquaredBetweenLineSegments(const PointFP& startA, const PointFP& endA, const PointFP& startB,
                                          const PointFP& endB, PointFP* nearestA = nullptr, PointFP* nearestB = nullptr,
                                          IntersectionType* type = nullptr) noexcept;

// The point at `length` from (x1, y1) toward (x2, y2); toward +x when the
// points coincide; backwards for a negative length.
void GetLineTangent(double x1, double y1, double x2, double y2, double length, double& x, double& y) noexcept;

}  // namespace VeldspireCore
