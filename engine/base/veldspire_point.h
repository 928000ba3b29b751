// Point records: integer points in map units (or 64ths of a pixel) and the
// floating-point point templates.
#pragma once

#include <cstdint>

namespace VeldspireCore {

// A point of two signed 32-bit coordinates.
class Point {
 public:
  constexpr Point() noexcept = default;
  constexpr Point(int32_t aX, int32_t aY) noexcept : x(aX), y(aY) {}

  friend constexpr bool operator==(const Point& a, const Point& b) noexcept {
    return a.x == b.x && a.y == b.y;
  }
  friend constexpr bool operator!=(const Point& a, const Point& b) noexcept { return !(a == b); }

  int32_t x = 0;
  int32_t y = 0;
};

// A two-dimensional point over any coordinate type.
template <typename T>
class Point2 {
 public:
  constexpr Point2() noexcept = default;
  constexpr Point2(T aX, T aY) noexcept : x(aX), y(aY) {}

  friend constexpr bool operator==(const Point2& a, const Point2& b) noexcept {
    return a.x == b.x && a.y == b.y;
  }
  friend constexpr bool operator!=(const Point2& a, const Point2& b) noexcept { return !(a == b); }

  T x = T();
  T y = T();
};

// A three-dimensional point over any coordinate type.
template <typename T>
class Point3 {
 public:
  constexpr Point3() noexcept = default;
  constexpr Point3(T aX, T aY, T aZ) noexcept : x(aX), y(aY), z(aZ) {}

  friend constexpr bool operator==(const Point3& a, const Point3& b) noexcept {
    return a.x == b.x && a.y == b.y && a.z == b.z;
  }
  friend constexpr bool operator!=(const Point3& a, const Point3& b) noexcept { return !(a == b); }

  T x = T();
  T y = T();
  T z = T();
};

// The floating-point point; in the spherical measures x is the longitude and
// y the latitude, in degrees.
using PointFP = Point2<double>;

}  // namespace VeldspireCore
