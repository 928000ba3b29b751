// The path interfaces through which all geometry is read and written
// (MPath, MContour, MWritableContour), the non-owning ContourView and the
// owning contours Contour and OnCurveContour.
//
// Further operations on paths and contours (measures, clipping, flattening,
// offsetting, copies...) are members declared here and defined in their own
// source files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "geometry/veldspire_geometry.h"

namespace VeldspireCore {

class ContourView;
class InputStream;
class OutputStream;
class Rect;

// A path of one or more contours. Reading any path through this interface
// allocates nothing: ContourByIndex returns a view of the owner's storage.
class MPath {
 public:
  virtual ~MPath() = default;
  // The number of contours.
  virtual size_t Contours() const = 0;
  // A view of contour `index`, which must be below Contours().
  virtual ContourView ContourByIndex(size_t index) const = 0;
  // False guarantees that every point is on the curve.
  virtual bool MayHaveCurves() const = 0;

  // Writes the path binary form: the contour count as an unsigned varint,
  // then each contour in the contour binary form.
  void Write(OutputStream& stream) const;
  // Writes the path XML form (root element "VeldspirePath").
  void WriteAsXml(OutputStream& stream) const;

  // The integer box of all points, control points included: (min x, min y,
  // max x, max y), the maxima being the largest coordinates. No contours
  // give (0, 0, 0, 0); contours that are all empty give the inverted box
  // (INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN).
  Rect CBox() const;

 protected:
  MPath() = default;
  MPath(const MPath&) = default;
  MPath& operator=(const MPath&) = default;
};

// A single contour: a path of exactly one contour. A closed contour joins
// its last point back to its first.
class MContour : public MPath {
 public:
  size_t Contours() const override { return 1; }
  // The number of points.
  virtual size_t Points() const = 0;
  // Point `index`, which must be below Points(); kinds that hold plain
  // points return on-curve points.
  virtual OutlinePoint Point(size_t index) const = 0;
  virtual bool Closed() const = 0;

  // Writes the contour binary form.
  void Write(OutputStream& stream) const;

 protected:
  MContour() = default;
  MContour(const MContour&) = default;
  MContour& operator=(const MContour&) = default;
};

// A contour that can be changed.
class MWritableContour : public MContour {
 public:
  virtual void SetPoint(size_t index, const OutlinePoint& point) = 0;
  // Makes the contour hold exactly `count` points (see SetSize).
  virtual void ReduceSizeTo(size_t count) = 0;
  // Makes the contour hold exactly `count` points: points beyond are
  // dropped, missing ones are added as on-curve (0, 0). A contour of fixed
  // size may change its size less or not at all.
  virtual void SetSize(size_t count) = 0;
  virtual void SetClosed(bool closed) = 0;
  virtual void AppendPoint(const OutlinePoint& point) = 0;
  // Contiguous outline-point storage, or null when the contour holds
  // another kind.
  virtual OutlinePoint* OutlinePointData() = 0;
  // Contiguous plain-point storage, or null when the contour holds another
  // kind.
  virtual VeldspireCore::Point* PointData() = 0;

  // Appends all points of `source` in order, as many as the contour can take.
  // Curve types are kept where both sides hold outline points, dropped when
  // this contour holds plain points, and plain source points become on-curve.
  void AppendContour(const ContourView& source);

 protected:
  MWritableContour() = default;
  MWritableContour(const MWritableContour&) = default;
  MWritableContour& operator=(const MWritableContour&) = default;
};

// A non-owning view of one contour whose points, plain or outline points,
// are held elsewhere. The storage must outlive the view and must not be
// reallocated while the view is in use.
class ContourView final : public MContour {
 public:
  ContourView() noexcept = default;
  ContourView(const OutlinePoint* points, size_t count, bool closed) noexcept
      : m_points(points), m_count(count), m_closed(closed), m_outline(true) {}
  ContourView(const VeldspireCore::Point* points, size_t count, bool closed) noexcept
      : m_points(points), m_count(count), m_closed(closed), m_outline(false) {}
  ContourView(const ContourView&) noexcept = default;
  ContourView& operator=(const ContourView&) noexcept = default;

  ContourView ContourByIndex(size_t /*index*/) const override { return *this; }
  bool MayHaveCurves() const override { return m_outline; }
  size_t Points() const override { return m_count; }
  OutlinePoint Point(size_t index) const override {
    return m_outline ? OutlinePoints()[index] : OutlinePoint(PlainPoints()[index]);
  }
  bool Closed() const override { return m_closed; }

  // True when the viewed points are OutlinePoint records.
  bool HasOutlinePoints() const noexcept { return m_outline; }
  // The viewed outline points, or null when the points are plain.
  const OutlinePoint* OutlinePoints() const noexcept {
    return m_outline ? static_cast<const OutlinePoint*>(m_points) : nullptr;
  }
  // The viewed plain points, or null when they are outline points.
  const VeldspireCore::Point* PlainPoints() const noexcept {
    return m_outline ? nullptr : static_cast<const VeldspireCore::Point*>(m_points);
  }

 private:
  const void* m_points = nullptr;
  size_t m_count = 0;
  uint8_t m_closed = false;
  uint8_t m_outline = true;
};

// An owning contour over a vector of points of kind P (Point or
// OutlinePoint) with a closed flag, open when made.
template <class P>
class ContourBase : public MWritableContour {
 public:
  ContourView ContourByIndex(size_t /*index*/) const override {
    return ContourView(m_points.data(), m_points.size(), m_closed);
  }
  size_t Points() const override { return m_points.size(); }
  OutlinePoint Point(size_t index) const override { return OutlinePoint(m_points[index]); }
  bool Closed() const override { return m_closed; }
  void SetPoint(size_t index, const OutlinePoint& point) override { Assign(m_points[index], point); }
  void ReduceSizeTo(size_t count) override { m_points.resize(count); }
  void SetSize(size_t count) override { m_points.resize(count); }
  void SetClosed(bool closed) override { m_closed = closed; }

  // The stored points.
  const std::vector<P>& PointVector() const noexcept { return m_points; }
  void Clear() noexcept { m_points.clear(); }

 protected:
  ContourBase() = default;
  ContourBase(const ContourBase&) = default;
  ContourBase(ContourBase&&) noexcept = default;
  ContourBase& operator=(const ContourBase&) = default;
  ContourBase& operator=(ContourBase&&) noexcept = default;

  static void Assign(OutlinePoint& target, const OutlinePoint& source) noexcept { target = source; }
  static void Assign(VeldspireCore::Point& target, const OutlinePoint& source) noexcept {
    target = source.ToPoint();
  }

  std::vector<P> m_points;
  bool m_closed = false;
};

// The owning contour of outline points, which may hold curves.
class Contour final : public ContourBase<OutlinePoint> {
 public:
  Contour() = default;
  Contour(const Contour&) = default;
  Contour(Contour&&) noexcept = default;
  Contour& operator=(const Contour&) = default;
  Contour& operator=(Contour&&) noexcept = default;

  bool MayHaveCurves() const override { return true; }
  // Appends the point, except that an on-curve point equal to an on-curve
  // last point is dropped. Repeated control points are kept.
  void AppendPoint(const OutlinePoint& point) override;
  // Appends (x, y), each rounded half away from zero, with the given type
  // and without merging repeats.
  void AppendPoint(double x, double y, PointType type);
  OutlinePoint* OutlinePointData() override { return m_points.data(); }
  VeldspireCore::Point* PointData() override { return nullptr; }

  // Reads a contour in the contour binary form.
  static Contour Read(InputStream& stream);
};

// The owning contour of plain, on-curve points.
class OnCurveContour final : public ContourBase<VeldspireCore::Point> {
 public:
  OnCurveContour() = default;
  OnCurveContour(const OnCurveContour&) = default;
  OnCurveContour(OnCurveContour&&) noexcept = default;
  OnCurveContour& operator=(const OnCurveContour&) = default;
  OnCurveContour& operator=(OnCurveContour&&) noexcept = default;

  bool MayHaveCurves() const override { return false; }
  // Appends (x, y) unless it equals the last point.
  void AppendPoint(const OutlinePoint& point) override;
  // Appends (x, y) unless it equals the last point or continues a vertical
  // or horizontal run of the last two points (the run then keeps its
  // earlier end point).
  void AppendPointMerging(const OutlinePoint& point);
  OutlinePoint* OutlinePointData() override { return nullptr; }
  VeldspireCore::Point* PointData() override { return m_points.data(); }
};

}  // namespace VeldspireCore
