// Outline: the owning path of contours with curves, the usual result of
// path operations.
#pragma once

#include <cstddef>
#include <vector>

#include "geometry/veldspire_contour.h"

namespace VeldspireCore {

class Projection;
class Rect;

class Outline final : public MPath {
 public:
  Outline() = default;
  Outline(const Outline&) = default;
  Outline(Outline&&) noexcept = default;
  Outline& operator=(const Outline&) = default;
  Outline& operator=(Outline&&) noexcept = default;

  // A copy of any path: each contour with its closed flag and points; curve
  // types are kept and plain points become on-curve points.
  explicit Outline(const MPath& path) { Assign(path); }
  Outline& operator=(const MPath& path) {
    Assign(path);
    return *this;
  }
  // One closed contour of the corners (min x, min y), (max x, min y),
  // (max x, max y), (min x, max y); equal corners of a degenerate
  // rectangle collapse.
  explicit Outline(const Rect& rect) { Assign(rect); }
  Outline& operator=(const Rect& rect) {
    Assign(rect);
    return *this;
  }

  size_t Contours() const override { return m_contours.size(); }
  ContourView ContourByIndex(size_t index) const override { return m_contours[index].ContourByIndex(0); }
  bool MayHaveCurves() const override { return true; }

  // Contour `index`, which must be below Contours().
  Contour& ContourAt(size_t index) noexcept { return m_contours[index]; }
  const Contour& ContourAt(size_t index) const noexcept { return m_contours[index]; }
  // Appends an empty open contour and returns it.
  Contour& AppendContour() { return m_contours.emplace_back(); }
  // Appends a contour and returns the stored copy.
  Contour& AppendContour(Contour&& contour) { return m_contours.emplace_back(std::move(contour)); }
  void Clear() noexcept { m_contours.clear(); }

  std::vector<Contour>::iterator begin() noexcept { return m_contours.begin(); }
  std::vector<Contour>::iterator end() noexcept { return m_contours.end(); }
  std::vector<Contour>::const_iterator begin() const noexcept { return m_contours.begin(); }
  std::vector<Contour>::const_iterator end() const noexcept { return m_contours.end(); }

  // Converts every point from map units to degrees x 2^fractionalBits,
  // rounded half away from zero; point types are kept.
  void MapCoordinatesToLatLong(const Projection& projection, int fractionalBits);
  // Converts every point from degrees x 2^fractionalBits to map units,
  // rounded half away from zero; point types are kept.
  void LatLongToMapCoordinates(const Projection& projection, int fractionalBits);

  // Reads a path in the path binary form.
  static Outline Read(InputStream& stream);
  // Reads a path in the path XML form.
  static Outline ReadFromXml(InputStream& stream);

 private:
  void Assign(const MPath& path);
  void Assign(const Rect& rect);

  std::vector<Contour> m_contours;
};

}  // namespace VeldspireCore
