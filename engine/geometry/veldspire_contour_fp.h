// Floating-point contours: a non-owning view of a contour of PointFP and a
// polygon of several floating-point contours.
#pragma once

#include <array>
#include <cstddef>
#include <vector>

#include "base/veldspire_point.h"
#include "base/veldspire_rect.h"

namespace VeldspireCore {

// A view of a contour of floating-point points held elsewhere.
class ContourViewFP {
 public:
  constexpr ContourViewFP() noexcept = default;
  constexpr ContourViewFP(const PointFP* begin, const PointFP* end, bool closed) noexcept
      : m_begin(begin), m_end(end), m_closed(closed) {}

  const PointFP* begin() const noexcept { return m_begin; }
  const PointFP* end() const noexcept { return m_end; }
  size_t Points() const noexcept { return static_cast<size_t>(m_end - m_begin); }
  bool Closed() const noexcept { return m_closed; }

  // The box of the points; (0, 0, 0, 0) for an empty view.
  RectFP Bounds() const noexcept;
  // Even-odd test, the closing edge always included; false under three
  // points.
  bool Contains(const PointFP& point) const noexcept;
  // True when the contour meets the half-open rectangle: a point inside, a
  // segment crossing it or, for a closed view, the rectangle lying inside.
  bool Intersects(const RectFP& rect) const noexcept;

 private:
  const PointFP* m_begin = nullptr;
  const PointFP* m_end = nullptr;
  bool m_closed = false;
};

// A polygon of floating-point contours.
class PolygonFP : public std::vector<std::vector<PointFP>> {
 public:
  using std::vector<std::vector<PointFP>>::vector;

  // The box of the points of all contours; (0, 0, 0, 0) when there are none.
  RectFP Bounds() const noexcept;
};

// A contour of exactly N floating-point points, closed or open by its type.
template <size_t N, bool IsClosed>
class FixedSizeContourFP {
 public:
  static constexpr size_t KPoints = N;
  static constexpr bool KClosed = IsClosed;

  PointFP& operator[](size_t index) noexcept { return points[index]; }
  const PointFP& operator[](size_t index) const noexcept { return points[index]; }
  ContourViewFP View() const noexcept { return ContourViewFP(points.data(), points.data() + N, IsClosed); }

  std::array<PointFP, N> points{};
};

}  // namespace VeldspireCore
