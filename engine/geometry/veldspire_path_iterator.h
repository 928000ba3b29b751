// How two paths lie to each other (PathIntersectionType and the record
// PathIntersectionInfo) and PathIterator, a cursor that walks along a path by
// distance. The distance and intersection tests themselves are members of
// MPath and MContour (veldspire_contour.h, veldspire_distance.cpp).
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/veldspire_point.h"
#include "geometry/veldspire_contour.h"

namespace VeldspireCore {

// How two paths lie to each other.
enum class PathIntersectionType : int32_t {
  NotSet = 0,      // not determined; the tests never return it
  Separate = 1,    // the paths do not touch (also when either is empty)
  Intersects = 2,  // the paths touch or cross, or are the same object
  Contains = 3,    // the first path contains the second
  Contained = 4    // the first path lies inside the second
};

// The result of IntersectionInfo.
struct PathIntersectionInfo {
  PathIntersectionType type = PathIntersectionType::NotSet;
  // 0 when the paths touch, cross or one contains the other.
  double distance = 0;
  PointFP nearest1;  // on the first path
  PointFP nearest2;  // on the second path
};

// A cursor on a path it does not own: the path must outlive it and stay
// unchanged. It starts at the start of the path (or is moved to the point
// nearest a given one) and moves only forward. It never allocates.
//
// Segment i of a contour runs from point i to point i + 1. Contours of fewer
// than two points are passed over when moving forward.
class PathIterator {
 public:
  explicit PathIterator(const MPath& path);

  // Moves forward by `distance` along the path, from the end of one contour
  // to the start of the next. False when the end of the path is reached; the
  // position is then the end of the last segment. A distance of 0 or less
  // changes nothing and gives true.
  bool Forward(double distance);
  // Moves to the point of the path nearest to `point`.
  void MoveToNearestPoint(const PointFP& point);
  // Moves to segment 0 of the next contour, or on the last contour to its
  // last segment; false when there is nowhere to go. The position and the
  // distance travelled are left as they were.
  bool NextContour();
  // Recomputes the position from the segment and the distance travelled.
  void CalculatePosition();

  size_t ContourIndex() const noexcept { return m_contourIndex; }
  const ContourView& CurrentContour() const noexcept { return m_contour; }
  size_t SegmentIndex() const noexcept { return m_segment; }
  // The current position, rounded from the exact position.
  const Point& Position() const noexcept { return m_position; }
  // The distance already travelled along the current segment.
  double Travelled() const noexcept { return m_travelled; }
  double SegmentLength() const noexcept { return m_length; }
  // The direction of the current segment, atan2(-dx, dy): 0 along +y,
  // positive turning toward -x; 0 for a segment of zero length.
  double Direction() const noexcept { return m_direction; }
  double Dx() const noexcept { return m_dx; }
  double Dy() const noexcept { return m_dy; }

 private:
  // Makes segment `index` of the current contour current; zero when the
  // contour has fewer than two points.
  void SetSegment(size_t index);
  // Moves to segment 0 of the first contour after the current one that has
  // a segment; false when there is none.
  bool EnterNextContourWithSegment();

  const MPath& m_path;
  size_t m_contourIndex = 0;
  ContourView m_contour;
  size_t m_segment = 0;
  Point m_position;
  double m_travelled = 0;
  double m_length = 0;
  double m_direction = 0;
  double m_dx = 0;
  double m_dy = 0;
};

}  // namespace VeldspireCore
