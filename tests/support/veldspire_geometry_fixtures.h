// Small geometry fixtures: contours and outlines from point lists, squares
// and rectangles in either direction.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <vector>

#include "geometry/veldspire_contour.h"
#include "geometry/veldspire_outline.h"

namespace VeldspireTest {

// Short names of the point types for point tables.
constexpr VeldspireCore::PointType On = VeldspireCore::PointType::OnCurve;
constexpr VeldspireCore::PointType Quad = VeldspireCore::PointType::Quadratic;
constexpr VeldspireCore::PointType Cub = VeldspireCore::PointType::Cubic;

// A contour of the given points, open or closed.
VeldspireCore::Contour MakeContour(std::initializer_list<VeldspireCore::OutlinePoint> points, bool closed);
// An on-curve contour of plain points.
VeldspireCore::OnCurveContour MakeOnCurveContour(std::initializer_list<VeldspireCore::Point> points, bool closed);
// An outline of the given contours.
VeldspireCore::Outline MakeOutline(std::initializer_list<VeldspireCore::Contour> contours);
// The closed axis-aligned rectangle (x0, y0)-(x1, y1), anticlockwise from
// (x0, y0) when `anticlockwise`, else clockwise from (x0, y0).
VeldspireCore::Contour MakeRectangle(int64_t x0, int64_t y0, int64_t x1, int64_t y1, bool anticlockwise = true);
// The points of a contour, in order.
std::vector<VeldspireCore::OutlinePoint> PointsOf(const VeldspireCore::MContour& contour);

// A writable contour over a fixed array of three points: it cannot grow
// beyond three. A contiguous one hands out its array (OutlinePointData);
// otherwise it keeps its storage to itself.
class FixedContour final : public VeldspireCore::MWritableContour {
 public:
  explicit FixedContour(bool contiguous) noexcept : m_contiguous(contiguous) {}

  VeldspireCore::ContourView ContourByIndex(size_t) const override {
    return VeldspireCore::ContourView(m_points, m_size, false);
  }
  bool MayHaveCurves() const override { return true; }
  size_t Points() const override { return m_size; }
  VeldspireCore::OutlinePoint Point(size_t index) const override { return m_points[index]; }
  bool Closed() const override { return false; }
  void SetPoint(size_t index, const VeldspireCore::OutlinePoint& p) override { m_points[index] = p; }
  void ReduceSizeTo(size_t count) override { SetSize(count); }
  void SetSize(size_t count) override { m_size = count < 3 ? count : 3; }
  void SetClosed(bool) override {}
  void AppendPoint(const VeldspireCore::OutlinePoint& p) override {
    if (m_size < 3) m_points[m_size++] = p;
  }
  VeldspireCore::OutlinePoint* OutlinePointData() override { return m_contiguous ? m_points : nullptr; }
  VeldspireCore::Point* PointData() override { return nullptr; }

 private:
  bool m_contiguous;
  VeldspireCore::OutlinePoint m_points[3];
  size_t m_size = 0;
};

}  // namespace VeldspireTest
