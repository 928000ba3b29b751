// Clip regions, the areas of map queries and clips, and the clipping of
// floating-point polygons. The clipping of paths and contours to rectangles
// is MPath::ClippedPath and MContour::AppendClippedContour.
#pragma once

#include <utility>
#include <vector>

#include "base/veldspire_point.h"
#include "base/veldspire_rect.h"
#include "geometry/veldspire_outline.h"

namespace VeldspireCore {

// An area: a rectangle, or a path with its bounding rectangle. The default
// region is the empty one: rectangular, rectangle (0, 0, 0, 0), no contours.
class ClipRegion {
 public:
  // The largest number of points a region keeps unsimplified.
  static constexpr size_t KMaxPoints = 256;

  ClipRegion() = default;
  // A rectangular region; the corners are put in order first.
  explicit ClipRegion(const VeldspireCore::Rect& rect);
  // A region from a path: the empty region for an empty path or one whose
  // control box has no area, a rectangular region for a grid-aligned
  // rectangle, otherwise the path itself, simplified when it has more than
  // KMaxPoints points.
  explicit ClipRegion(const MPath& path);

  // The bounding rectangle: the rectangle itself for a rectangular region,
  // else the control box of the path the region was made from.
  const VeldspireCore::Rect& Rect() const noexcept { return m_rect; }
  // The region's contours: for a rectangular region the rectangle as one
  // closed contour of four points (none for the empty region).
  const VeldspireCore::Outline& Outline() const noexcept { return m_outline; }
  // True when the region is exactly its bounding rectangle.
  bool IsRectangular() const noexcept { return m_rectangular; }
  // True when the bounding rectangle is empty.
  bool IsEmpty() const noexcept { return m_rect.IsEmpty(); }

 private:
  void SetRect(const VeldspireCore::Rect& rect);

  VeldspireCore::Rect m_rect;
  VeldspireCore::Outline m_outline;
  bool m_rectangular = true;
};

// A polygon of floating-point points without curves, read as closed.
class ContourFP {
 public:
  ContourFP() = default;
  explicit ContourFP(std::vector<PointFP> points) : m_points(std::move(points)) {}

  std::vector<PointFP>& Points() noexcept { return m_points; }
  const std::vector<PointFP>& Points() const noexcept { return m_points; }

  // Clips the polygon to the rectangle, bounds included: no polygon, or one
  // polygon of three or more points that follows the rectangle's edges
  // where this one runs outside.
  std::vector<ContourFP> Clip(const RectFP& rect) const;

 private:
  std::vector<PointFP> m_points;
};

}  // namespace VeldspireCore
