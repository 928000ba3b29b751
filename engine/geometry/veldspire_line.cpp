/*
 * Computes crossings, distances and tangents of straight segments in double precision; the integer
 * overloads round their result at the end. Both LineIntersection overloads get two parameters from
 * CrossingParameters, which say how far along each line the crossing lies, and Position turns them
 * into before, on or beyond. The segment-to-segment distance uses those positions to choose which
 * end points to measure from. The only stored state is the length cached in LineFP. Where a
 * direction has zero length, the tangent and point-at-length functions substitute +x instead of
 * dividing by zero.
 */
#include "geometry/veldspire_line.h"

#include <cmath>

#include "base/veldspire_result.h"

namespace VeldspireCore {

namespace {

int32_t Position(double t) noexcept {
  if (t < 0) return IntersectionType::KBefore;
  if (t > 1) return IntersectionType::KBeyond;
  return IntersectionType::KOn;
}

// The crossing parameters of two lines; false for parallel lines.
bool CrossingParameters(double x1, double y1, double x2, double y2, double x3, double y3, double x4, double y4,
                        double& ua, double& ub) noexcept {
  // The cross product of the two directions. It is 0 for parallel and coincident lines and also
  // when either pair of points coincides, so a degenerate segment is reported as parallel. For
  // (0,0)-(10,0) and (5,-5)-(5,5) it is 100, and ua and ub both come out as 0.5.
  const double d = (x2 - x1) * (y4 - y3) - (x4 - x3) * (y2 - y1);
  if (d == 0) return false;
  ua = ((x4 - x3) * (y1 - y3) - (y4 - y3) * (x1 - x3)) / d;
  ub = ((x2 - x1) * (y1 - y3) - (y2 - y1) * (x1 - x3)) / d;
  return true;
}

}  // namespace

double LineFP::Length() const noexcept {
  // Once stored, the length is not recomputed, so code that moves start or end afterwards must set
  // length back to a negative value.
  if (length < 0) {
    const double dx = end.x - start.x;
    const double dy = end.y - start.y;
    length = std::sqrt(dx * dx + dy * dy);
  }
  return length;
}

PointFP LineFP::PointAtLength(double distance) const noexcept {
  // Avoids dividing by a zero length below. Otherwise the direction is scaled by distance / len:
  // from (0,0) to (3,4), a distance of 10 gives (6,8).
  if (start == end) return PointFP(start.x + distance, start.y);
  const double len = Length();
  return PointFP(start.x + (end.x - start.x) * distance / len, start.y + (end.y - start.y) * distance / len);
}

// Works in a frame where the segment runs from 0 to len along x, so each point needs one of three
// simple tests. Comparisons are strict: a point exactly at maxDistance does not exceed it. For
// (0,0)-(10,0) the point (13,4) is 5 away, which exceeds 4 but not 5.
bool LineFP::DistanceExceeds(double x0, double y0, double x1, double y1, int count, double maxDistance) const noexcept {
  if (count <= 0) return false;
  const double dx = end.x - start.x;
  const double dy = end.y - start.y;
  const double angle = (dx == 0 && dy == 0) ? 0 : std::atan2(dy, dx);
  const double cosA = std::cos(angle);
  const double sinA = std::sin(angle);
  const double len = Length();
  auto exceeds = [&](double px, double py) {
    // Rotate by minus the segment's angle about its start.
    const double tx = px - start.x;
    const double ty = py - start.y;
    const double x = tx * cosA + ty * sinA;
    const double y = ty * cosA - tx * sinA;
    // Before the start the nearest point is the start itself. The first comparison settles points
    // that are far along x without a square root.
    if (x < 0) return -x > maxDistance || std::sqrt(x * x + y * y) > maxDistance;
    if (x > len) return x - len > maxDistance || std::sqrt((x - len) * (x - len) + y * y) > maxDistance;
    return std::fabs(y) > maxDistance;
  };
  if (exceeds(x0, y0)) return true;
  return count >= 2 && exceeds(x1, y1);
}

uint32_t LineIntersection(double& x, double& y, double x1, double y1, double x2, double y2, double x3, double y3,
                          double x4, double y4, IntersectionType* type) noexcept {
  double ua = 0;
  double ub = 0;
  if (!CrossingParameters(x1, y1, x2, y2, x3, y3, x4, y4, ua, ub)) {
    // The outputs are written even on failure, so a caller that ignores the return code still
    // reads defined values.
    x = x2;
    y = y2;
    if (type) *type = IntersectionType{};
    return KErrorNoIntersection;
  }
  if (type) {
    type->first = Position(ua);
    type->second = Position(ub);
  }
  // Only ua is needed for the point. It is not limited to 0..1, so the crossing may lie outside
  // both segments; callers that care must look at type.
  x = x1 + ua * (x2 - x1);
  y = y1 + ua * (y2 - y1);
  return KErrorNone;
}

uint32_t LineIntersection(Point& crossing, const Point& start1, const Point& end1, const Point& start2,
                          const Point& end2, IntersectionType* type) noexcept {
  const double x1 = start1.x, y1 = start1.y, x2 = end1.x, y2 = end1.y;
  double ua = 0;
  double ub = 0;
  if (!CrossingParameters(x1, y1, x2, y2, start2.x, start2.y, end2.x, end2.y, ua, ub)) {
    crossing = start1;
    if (type) *type = IntersectionType{};
    return KErrorNoIntersection;
  }
  if (type) {
    type->first = Position(ua);
    type->second = Position(ub);
  }
  // The offset is rounded, not the final coordinate, so shifting all inputs by whole units shifts
  // the result equally. With start x -3 and offset 2.5 the result is 0, whereas rounding -0.5
  // would give -1. The sum is formed in 64 bits to avoid signed overflow in the addition.
  crossing = Point(static_cast<int32_t>(start1.x + static_cast<int64_t>(RoundToInt32(ua * (x2 - x1)))),
                   static_cast<int32_t>(start1.y + static_cast<int64_t>(RoundToInt32(ua * (y2 - y1)))));
  return KErrorNone;
}

void GetVertexTangent(PointFP& result, const PointFP& previous, const PointFP& vertex, const PointFP& next) noexcept {
  auto unit = [](double dx, double dy) {
    const double len = std::hypot(dx, dy);
    return len == 0 ? PointFP(1, 0) : PointFP(dx / len, dy / len);
  };
  const PointFP u = unit(vertex.x - previous.x, vertex.y - previous.y);
  const PointFP v = unit(next.x - vertex.x, next.y - vertex.y);
  // The sum of the unit vectors bisects the turn whatever the lengths of the two edges. For (0,0),
  // (10,0), (10,10) it is (1,1), giving (522,512). An exact reversal cancels to zero and returns
  // the vertex itself.
  result = PointFP(vertex.x + 512 * (u.x + v.x), vertex.y + 512 * (u.y + v.y));
}

void GetVertexTangent(Point& result, const Point& previous, const Point& vertex, const Point& next) noexcept {
  PointFP r;
  GetVertexTangent(r, ToPointFP(previous), ToPointFP(vertex), ToPointFP(next));
  result = RoundedPoint(r);
}

bool LineSegmentContainsPoint(const Point& start, const Point& end, const Point& point) noexcept {
  // The ends may come in either order on each axis. This is no collinearity test: (10,0) passes
  // for the segment (0,0)-(10,10).
  const bool inX =
      start.x <= end.x ? (point.x >= start.x && point.x <= end.x) : (point.x >= end.x && point.x <= start.x);
  const bool inY =
      start.y <= end.y ? (point.y >= start.y && point.y <= end.y) : (point.y >= end.y && point.y <= start.y);
  return inX && inY;
}

double DistanceSquaredFromLineToPoint(double x1, double y1, double x2, double y2, double px, double py) noexcept {
  // The cross product of the line's direction with the vector to the point; its square over the
  // squared length is the squared distance. For (0,0)-(10,0) and (3,4), n is 40 and the result
  // 1600 / 100 = 16. Coinciding line points would divide 0 by 0.
  const double n = (y1 - y2) * px + (x2 - x1) * py - (y1 * (x2 - x1) + x1 * (y1 - y2));
  return n * n / ((x2 - x1) * (x2 - x1) + (y2 - y1) * (y2 - y1));
}

double DistanceSquaredBetweenLineSegments(const PointFP& a0, const PointFP& a1, const PointFP& b0, const PointFP& b1,
                                          PointFP* nearestA, PointFP* nearestB, IntersectionType* type) noexcept {
  IntersectionType t;
  PointFP crossing;
  LineIntersection(crossing.x, crossing.y, a0.x, a0.y, a1.x, a1.y, b0.x, b0.y, b1.x, b1.y, &t);
  if (type) *type = t;

  // Distance from point p to segment (s0, s1), with the nearest point.
  auto toSegment = [](const PointFP& p, const PointFP& s0, const PointFP& s1, PointFP& nearest) {
    return DistanceSquaredFromLineSegmentToPoint(s0.x, s0.y, s1.x, s1.y, p.x, p.y, &nearest.x, &nearest.y);
  };
  PointFP onA;
  PointFP onB;
  double result = 0;
  // Parallel segments are nearest at an end point of one of them, so all four ends are tried; a
  // tie keeps the earlier pair. Zero-length segments also land here, and the point-to-segment
  // function handles them without dividing.
  if (t.first == IntersectionType::KParallel) {
    PointFP n;
    result = toSegment(b0, a0, a1, n);
    onA = n;
    onB = b0;
    double d = toSegment(b1, a0, a1, n);
    if (d < result) {
      result = d;
      onA = n;
      onB = b1;
    }
    d = toSegment(a0, b0, b1, n);
    if (d < result) {
      result = d;
      onA = a0;
      onB = n;
    }
    d = toSegment(a1, b0, b1, n);
    if (d < result) {
      result = d;
      onA = a1;
      onB = n;
    }
  } else if (t.first == IntersectionType::KOn && t.second == IntersectionType::KOn) {
    onA = crossing;
    onB = crossing;
    result = 0;
  } else if (t.first == IntersectionType::KOn) {
    // The crossing lies on A but outside B, so B's end nearer the crossing is its closest point to
    // A. For A (0,0)-(10,0) and B (5,3)-(5,8) that is b0, at squared distance 9.
    onB = t.second == IntersectionType::KBefore ? b0 : b1;
    result = toSegment(onB, a0, a1, onA);
  } else if (t.second == IntersectionType::KOn) {
    onA = t.first == IntersectionType::KBefore ? a0 : a1;
    result = toSegment(onA, b0, b1, onB);
  } else {
    onA = t.first == IntersectionType::KBefore ? a0 : a1;
    onB = t.second == IntersectionType::KBefore ? b0 : b1;
    result = (onA.x - onB.x) * (onA.x - onB.x) + (onA.y - onB.y) * (onA.y - onB.y);
  }
  if (nearestA) *nearestA = onA;
  if (nearestB) *nearestB = onB;
  return result;
}

void GetLineTangent(double x1, double y1, double x2, double y2, double length, double& x, double& y) noexcept {
  const double l = std::sqrt((x2 - x1) * (x2 - x1) + (y2 - y1) * (y2 - y1));
  if (l == 0) {
    x = x1 + length;
    y = y1;
    return;
  }
  x = x1 + (x2 - x1) * length / l;
  y = y1 + (y2 - y1) * length / l;
}

}  // namespace VeldspireCore
