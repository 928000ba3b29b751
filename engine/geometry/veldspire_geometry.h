// The basic geometry records: point types, outline points and coordinate
// types.
#pragma once

#include <cstdint>

#include "base/veldspire_point.h"

namespace VeldspireCore {

// The kind of a point of an outline. Consecutive quadratic control points
// imply an on-curve point midway between them; cubic control points come in
// pairs. Values read from streams are stored unchecked, so a point type may
// hold other values, which the walks treat as ending a contour.
enum class PointType : int32_t { OnCurve = 0, Quadratic = 1, Cubic = 2 };

// A point of an outline that may hold curves.
struct OutlinePoint {
  int32_t x = 0;
  int32_t y = 0;
  PointType type = PointType::OnCurve;

  constexpr OutlinePoint() noexcept = default;
  constexpr OutlinePoint(int32_t aX, int32_t aY, PointType aType = PointType::OnCurve) noexcept
      : x(aX), y(aY), type(aType) {}
  // An on-curve point, or a point of the given type, at an integer point.
  constexpr OutlinePoint(const Point& p, PointType aType = PointType::OnCurve) noexcept : x(p.x), y(p.y), type(aType) {}

  constexpr VeldspireCore::Point ToPoint() const noexcept { return VeldspireCore::Point(x, y); }

  // Equal when x, y and type are equal.
  friend constexpr bool operator==(const OutlinePoint& p, const OutlinePoint& q) noexcept {
    return p.x == q.x && p.y == q.y && p.type == q.type;
  }
};

// The floating-point counterpart of OutlinePoint.
struct OutlinePointFP {
  double x = 0;
  double y = 0;
  PointType type = PointType::OnCurve;

  constexpr OutlinePointFP() noexcept = default;
  constexpr OutlinePointFP(double aX, double aY, PointType aType = PointType::OnCurve) noexcept
      : x(aX), y(aY), type(aType) {}

  friend constexpr bool operator==(const OutlinePointFP& p, const OutlinePointFP& q) noexcept {
    return p.x == q.x && p.y == q.y && p.type == q.type;
  }
};

// The kind of coordinates a caller passes.
enum class CoordType : int32_t {
  Degree = 0,   // x longitude, y latitude
  Display = 1,  // display pixels
  Map = 2,      // map units, 1/32 of a projected metre
  MapMeter = 3  // projected metres
};

// A boolean operation on two paths; the values are those of the polygon
// clipper's clip types.
enum class ClipOperation : int32_t { Intersection = 0, Union = 1, Difference = 2, ExclusiveOr = 3 };

}  // namespace VeldspireCore
