// Writable contour adapters: SimpleContourData over a caller's fixed array
// of plain points, and WritableContourView, a value that forwards to any
// writable contour so that callers can edit an object's contours in place.
#pragma once

#include <cstddef>

#include "geometry/veldspire_contour.h"

namespace VeldspireCore {

// A writable contour over a fixed array of plain points that the caller
// owns. The array cannot grow: AppendPoint does nothing and the size
// setters store the count unchecked (the caller keeps it within the array).
class SimpleContourData final : public MWritableContour {
 public:
  SimpleContourData() noexcept = default;
  SimpleContourData(VeldspireCore::Point* points, size_t count, bool closed) noexcept
      : m_points(points), m_count(count), m_closed(closed) {}
  SimpleContourData(const SimpleContourData&) noexcept = default;
  SimpleContourData& operator=(const SimpleContourData&) noexcept = default;

  ContourView ContourByIndex(size_t /*index*/) const override { return ContourView(m_points, m_count, m_closed); }
  bool MayHaveCurves() const override { return false; }
  size_t Points() const override { return m_count; }
  OutlinePoint Point(size_t index) const override { return OutlinePoint(m_points[index]); }
  bool Closed() const override { return m_closed; }
  // Stores x and y; the point type is dropped.
  void SetPoint(size_t index, const OutlinePoint& point) override { m_points[index] = point.ToPoint(); }
  void ReduceSizeTo(size_t count) override { m_count = count; }
  void SetSize(size_t count) override { m_count = count; }
  void SetClosed(bool closed) override { m_closed = closed; }
  void AppendPoint(const OutlinePoint& /*point*/) override {}
  OutlinePoint* OutlinePointData() override { return nullptr; }
  VeldspireCore::Point* PointData() override { return m_points; }

 private:
  VeldspireCore::Point* m_points = nullptr;
  size_t m_count = 0;
  bool m_closed = false;
};

// A value that forwards every operation to the writable contour it points
// to. Made over a raw point array it points to its own SimpleContourData.
// Valid while the contour it points to lives and stays in place.
class WritableContourView final : public MWritableContour {
 public:
  explicit WritableContourView(MWritableContour& contour) noexcept : m_contour(&contour) {}
  WritableContourView(VeldspireCore::Point* points, size_t count, bool closed) noexcept
      : m_simple(points, count, closed), m_contour(&m_simple) {}
  WritableContourView(const WritableContourView& other) noexcept
      : m_simple(other.m_simple), m_contour(other.OwnsTarget() ? &m_simple : other.m_contour) {}
  WritableContourView& operator=(const WritableContourView& other) noexcept {
    m_simple = other.m_simple;
    m_contour = other.OwnsTarget() ? &m_simple : other.m_contour;
    return *this;
  }

  ContourView ContourByIndex(size_t index) const override { return m_contour->ContourByIndex(index); }
  bool MayHaveCurves() const override { return m_contour->MayHaveCurves(); }
  size_t Points() const override { return m_contour->Points(); }
  OutlinePoint Point(size_t index) const override { return m_contour->Point(index); }
  bool Closed() const override { return m_contour->Closed(); }
  void SetPoint(size_t index, const OutlinePoint& point) override { m_contour->SetPoint(index, point); }
  void ReduceSizeTo(size_t count) override { m_contour->ReduceSizeTo(count); }
  void SetSize(size_t count) override { m_contour->SetSize(count); }
  void SetClosed(bool closed) override { m_contour->SetClosed(closed); }
  void AppendPoint(const OutlinePoint& point) override { m_contour->AppendPoint(point); }
  OutlinePoint* OutlinePointData() override { return m_contour->OutlinePointData(); }
  VeldspireCore::Point* PointData() override { return m_contour->PointData(); }

 private:
  bool OwnsTarget() const noexcept { return m_contour == &m_simple; }

  SimpleContourData m_simple;
  MWritableContour* m_contour;
};

}  // namespace VeldspireCore
