// Point records: integer points in map units (or 64ths of a pixel) and the
// floating-point point templates.
#pragma once

#include <cstdint>

namespace VeldspireCore {

class InputStream;
class OutputStream;

// Rounds half away from zero (add 0.5, or subtract 0.5 when negative, then
// truncate toward zero) to a signed 32-bit integer, saturating at the ends
// of the 32-bit range; NaN gives 0. Inline because paths round every point.
constexpr int32_t RoundToInt32(double value) noexcept {
  if (!(value == value)) return 0;
  if (value < -2147483648.0) return INT32_MIN;
  if (value > 2147483647.0) return INT32_MAX;
  return static_cast<int32_t>(value < 0 ? value - 0.5 : value + 0.5);
}

// Saturates a 64-bit integer to the signed 32-bit range.
constexpr int32_t SaturateToInt32(int64_t value) noexcept {
  return value < INT32_MIN ? INT32_MIN : value > INT32_MAX ? INT32_MAX : static_cast<int32_t>(value);
}

// Truncates toward zero to a signed 32-bit integer, saturating at the ends
// of the 32-bit range; NaN gives 0. A plain conversion of a double outside
// the range is undefined behaviour.
constexpr int32_t TruncateToInt32(double value) noexcept {
  if (!(value == value)) return 0;
  if (value <= -2147483648.0) return INT32_MIN;
  if (value >= 2147483647.0) return INT32_MAX;
  return static_cast<int32_t>(value);
}

// A point of two signed 32-bit coordinates.
class Point {
 public:
  constexpr Point() noexcept = default;
  constexpr Point(int32_t aX, int32_t aY) noexcept : x(aX), y(aY) {}
  // Reads the stream form: x then y, each a zig-zag varint that must fit in
  // 32 bits (Result 10 otherwise).
  explicit Point(InputStream& stream);
  void Write(OutputStream& stream) const;

  friend constexpr bool operator==(const Point& a, const Point& b) noexcept { return a.x == b.x && a.y == b.y; }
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

  friend constexpr bool operator==(const Point2& a, const Point2& b) noexcept { return a.x == b.x && a.y == b.y; }
  friend constexpr bool operator!=(const Point2& a, const Point2& b) noexcept { return !(a == b); }
  friend constexpr Point2 operator+(const Point2& a, const Point2& b) noexcept { return Point2(a.x + b.x, a.y + b.y); }
  friend constexpr Point2 operator-(const Point2& a, const Point2& b) noexcept { return Point2(a.x - b.x, a.y - b.y); }
  friend constexpr Point2 operator*(const Point2& a, T f) noexcept { return Point2(a.x * f, a.y * f); }
  friend constexpr Point2 operator/(const Point2& a, T f) noexcept { return Point2(a.x / f, a.y / f); }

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

// The integer point nearest to p, each coordinate rounded half away from zero.
constexpr Point RoundedPoint(const PointFP& p) noexcept { return Point(RoundToInt32(p.x), RoundToInt32(p.y)); }
constexpr PointFP ToPointFP(const Point& p) noexcept { return PointFP(p.x, p.y); }

}  // namespace VeldspireCore
