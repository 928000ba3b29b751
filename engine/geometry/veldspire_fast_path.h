// CFastPath: a writable multi-contour point store whose point and contour
// records are pools of slots, refilled in place so that building one path
// after another allocates nothing once the pools have grown.
#pragma once

#include <cassert>
#include <cstddef>
#include <vector>

#include "geometry/veldspire_contour.h"

namespace VeldspireCore {

class CFastPath final : public MWritableContour {
 public:
  // One contour: where its points start in the point pool, how many it has
  // and whether it is closed.
  struct TContourInfo {
    size_t start = 0;
    size_t size = 0;
    bool closed = false;
  };

  CFastPath() = default;

  size_t Contours() const override { return m_contourCount; }
  ContourView ContourByIndex(size_t index) const override {
    const TContourInfo& c = m_contours[index];
    return ContourView(m_points.data() + c.start, c.size, c.closed);
  }
  bool MayHaveCurves() const override { return true; }

  // The single-contour operations act on the last contour.
  size_t Points() const override { return m_contourCount ? Last().size : 0; }
  OutlinePoint Point(size_t index) const override { return m_points[Last().start + index]; }
  bool Closed() const override { return m_contourCount && Last().closed; }
  void SetPoint(size_t index, const OutlinePoint& point) override { m_points[Last().start + index] = point; }
  void ReduceSizeTo(size_t count) override { SetSize(count); }
  // Sets the last contour's size; new points are on-curve (0, 0) when the
  // pool has to grow, and whatever the spare slots held otherwise.
  void SetSize(size_t count) override;
  void SetClosed(bool closed) override {
    if (m_contourCount) Last().closed = closed;
  }
  // Writes the point into the next slot; a path without contours first
  // gets an open one.
  void AppendPoint(const OutlinePoint& point) override {
    if (!m_contourCount) BeginContour(false);
    if (m_pointCount < m_points.size())
      m_points[m_pointCount] = point;
    else
      m_points.push_back(point);
    ++m_pointCount;
    ++Last().size;
  }
  OutlinePoint* OutlinePointData() override { return m_contourCount ? m_points.data() + Last().start : nullptr; }
  VeldspireCore::Point* PointData() override { return nullptr; }

  // Starts a new, empty contour after the points in use.
  void BeginContour(bool closed);
  // Empties the path, cutting the pools back to at most `maxPoints` point
  // slots and `maxContours` contour slots; reserved memory stays.
  void Reset(size_t maxPoints, size_t maxContours);
  // The points in use, over all contours.
  size_t UsedPoints() const noexcept { return m_pointCount; }
  // Point `index` of the whole pool, which must be below UsedPoints().
  OutlinePoint& PoolPoint(size_t index) noexcept { return m_points[index]; }
  const OutlinePoint& PoolPoint(size_t index) const noexcept { return m_points[index]; }
  // The record of contour `index`, which must be below Contours().
  const TContourInfo& ContourInfo(size_t index) const noexcept { return m_contours[index]; }

 private:
  TContourInfo& Last() noexcept {
    assert(m_contourCount > 0);
    return m_contours[m_contourCount - 1];
  }
  const TContourInfo& Last() const noexcept {
    assert(m_contourCount > 0);
    return m_contours[m_contourCount - 1];
  }

  std::vector<OutlinePoint> m_points;
  size_t m_pointCount = 0;
  std::vector<TContourInfo> m_contours;
  size_t m_contourCount = 0;
};

}  // namespace VeldspireCore
