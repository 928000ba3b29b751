// Integer and floating-point rectangles.
#pragma once

#include <cstdint>
#include <limits>

#include "base/veldspire_point.h"

namespace VeldspireCore {

class RectFP;

// A rectangle of signed 32-bit coordinates: minimum x, minimum y, maximum x,
// maximum y. It is empty when its minimum is not below its maximum on either
// axis.
class Rect {
 public:
  constexpr Rect() noexcept = default;
  constexpr Rect(int32_t minX, int32_t minY, int32_t maxX, int32_t maxY) noexcept
      : minX(minX), minY(minY), maxX(maxX), maxY(maxY) {}
  // Rounds each coordinate half away from zero, clamping to the 32-bit range.
  explicit Rect(const RectFP& rect) noexcept;
  // The rectangle of 64-bit coordinates, each clamped to the 32-bit range
  // (for corners computed beyond it, such as a box grown by a margin).
  static constexpr Rect Clamped(int64_t minX, int64_t minY, int64_t maxX, int64_t maxY) noexcept {
    return Rect(Clamp(minX), Clamp(minY), Clamp(maxX), Clamp(maxY));
  }

  // The largest rectangle, which stands for no clipping.
  static constexpr Rect Largest() noexcept {
    return Rect(std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::min(),
                std::numeric_limits<int32_t>::max(), std::numeric_limits<int32_t>::max());
  }

  constexpr bool IsEmpty() const noexcept { return minX >= maxX || minY >= maxY; }
  constexpr int64_t Width() const noexcept { return int64_t(maxX) - minX; }
  constexpr int64_t Height() const noexcept { return int64_t(maxY) - minY; }
  // Minimum inclusive, maximum exclusive.
  constexpr bool Contains(const Point& p) const noexcept {
    return p.x >= minX && p.x < maxX && p.y >= minY && p.y < maxY;
  }

  // True when p.x is the minimum or maximum x, or p.y the minimum or maximum y.
  constexpr bool IsOnEdge(const Point& p) const noexcept {
    return p.x == minX || p.x == maxX || p.y == minY || p.y == maxY;
  }
  // True when the interiors overlap; rectangles that only touch do not.
  constexpr bool Intersects(const Rect& r) const noexcept {
    return minX < r.maxX && r.minX < maxX && minY < r.maxY && r.minY < maxY;
  }
  // In place: the minima become the larger, the maxima the smaller of the
  // two. The result may be empty.
  void Intersection(const Rect& r) noexcept;
  // Grows to contain r; an empty r changes nothing and an empty rectangle
  // takes r's value.
  void Combine(const Rect& r) noexcept;
  // Grows to contain the point.
  void Combine(const Point& p) noexcept;
  // Clips the segment a-b to the closed rectangle; true when any part of it,
  // even a single point, lies inside. When both outputs are given they
  // receive the clipped ends, rounded half away from zero.
  bool Intersects(const Point& a, const Point& b, Point* clippedA, Point* clippedB) const noexcept;

  friend constexpr bool operator==(const Rect& a, const Rect& b) noexcept {
    return a.minX == b.minX && a.minY == b.minY && a.maxX == b.maxX && a.maxY == b.maxY;
  }
  friend constexpr bool operator!=(const Rect& a, const Rect& b) noexcept { return !(a == b); }

  int32_t minX = 0;
  int32_t minY = 0;
  int32_t maxX = 0;
  int32_t maxY = 0;

 private:
  static constexpr int32_t Clamp(int64_t v) noexcept {
    return v < std::numeric_limits<int32_t>::min()   ? std::numeric_limits<int32_t>::min()
           : v > std::numeric_limits<int32_t>::max() ? std::numeric_limits<int32_t>::max()
                                                     : static_cast<int32_t>(v);
  }
};

// A rectangle of doubles, in the same order as Rect.
class RectFP {
 public:
  constexpr RectFP() noexcept = default;
  constexpr RectFP(double minX, double minY, double maxX, double maxY) noexcept
      : minX(minX), minY(minY), maxX(maxX), maxY(maxY) {}
  // Reads the stream form: four big-endian doubles, minimum x, minimum y,
  // maximum x, maximum y.
  explicit RectFP(InputStream& stream);
  void Write(OutputStream& stream) const;
  constexpr explicit RectFP(const Rect& r) noexcept : minX(r.minX), minY(r.minY), maxX(r.maxX), maxY(r.maxY) {}

  constexpr bool IsEmpty() const noexcept { return !(minX < maxX) || !(minY < maxY); }
  constexpr double Width() const noexcept { return maxX - minX; }
  constexpr double Height() const noexcept { return maxY - minY; }

  // Clips the segment a-b to the closed rectangle by the parametric
  // (Liang-Barsky) method; true when a range of the segment, even a single
  // point, remains. An empty rectangle intersects nothing. When both outputs
  // are given they receive the clipped ends; an end that was not cut is
  // copied exactly.
  bool Intersects(const PointFP& a, const PointFP& b, PointFP* clippedA, PointFP* clippedB) const noexcept;
  // Each coordinate rounded half away from zero (saturating at the 32-bit
  // range).
  Rect Rounded() const noexcept;
  // Grows to contain r; an empty r changes nothing and an empty rectangle
  // takes r's value.
  void Combine(const RectFP& r) noexcept;
  // Grows to contain the point. A coordinate that is not a number leaves
  // its bounds as they are.
  void Combine(const PointFP& p) noexcept;

  friend constexpr bool operator==(const RectFP& a, const RectFP& b) noexcept {
    return a.minX == b.minX && a.minY == b.minY && a.maxX == b.maxX && a.maxY == b.maxY;
  }
  friend constexpr bool operator!=(const RectFP& a, const RectFP& b) noexcept { return !(a == b); }

  double minX = 0;
  double minY = 0;
  double maxX = 0;
  double maxY = 0;
};

// The bounding box of the four corners of r, each passed through `convert`
// (a function from PointFP to PointFP), taken in the order (min, min),
// (max, max), (min, max), (max, min). The box starts at the first converted
// corner, so a first corner that is not a number makes the box not a number.
template <class R, class F>
RectFP BoundsOfConvertedCorners(const R& r, F&& convert) {
  const PointFP first = convert(PointFP(r.minX, r.minY));
  RectFP box(first.x, first.y, first.x, first.y);
  box.Combine(convert(PointFP(r.maxX, r.maxY)));
  box.Combine(convert(PointFP(r.minX, r.maxY)));
  box.Combine(convert(PointFP(r.maxX, r.minY)));
  return box;
}

}  // namespace VeldspireCore
