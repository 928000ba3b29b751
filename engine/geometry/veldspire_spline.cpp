#include "geometry/veldspire_spline.h"

#include <cstddef>
#include <cstdint>

#include "base/veldspire_rect.h"

namespace VeldspireCore::Spline {

namespace {

// Bisects [0, 1] for the parameter at which the curve's coordinate (given by
// `at`) comes within the cut tolerance of `value`. The interval shrinks
// toward the value from the side the curve runs: a coordinate above the
// value on a rising curve means the cut lies earlier. The loop also ends
// when the interval can shrink no further, which only happens for input
// that does not reach the value.
template <class F>
double Bisect(F at, bool rising, double value) noexcept {
  double low = 0;
  double high = 1;
  for (;;) {
    const double t = (low + high) * 0.5;
    const double f = at(t) - value;
    if (f >= -KCutTolerance && f <= KCutTolerance) return t;
    if (t <= low || t >= high) return t;
    if (rising ? f > 0 : f < 0)
      high = t;
    else
      low = t;
  }
}

constexpr PointFP Lerp(const PointFP& a, const PointFP& b, double t) noexcept {
  return PointFP(a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t);
}

// Cuts the curve of N points (3 or 4) at t, in doubles.
template <size_t N>
void CutAt(PointFP (&p)[N], double t, bool keepFirst) noexcept {
  if constexpr (N == 3) {
    const PointFP q0 = Lerp(p[0], p[1], t);
    const PointFP q1 = Lerp(p[1], p[2], t);
    const PointFP cut = Lerp(q0, q1, t);
    if (keepFirst) {
      p[1] = q0;
      p[2] = cut;
    } else {
      p[0] = cut;
      p[1] = q1;
    }
  } else {
    const PointFP q0 = Lerp(p[0], p[1], t);
    const PointFP q1 = Lerp(p[1], p[2], t);
    const PointFP q2 = Lerp(p[2], p[3], t);
    const PointFP r0 = Lerp(q0, q1, t);
    const PointFP r1 = Lerp(q1, q2, t);
    const PointFP cut = Lerp(r0, r1, t);
    if (keepFirst) {
      p[1] = q0;
      p[2] = r0;
      p[3] = cut;
    } else {
      p[0] = cut;
      p[1] = r1;
      p[2] = q2;
    }
  }
}

// Cuts an integer curve of N points at t; the points that change are
// rounded, the end that stays is kept exactly.
template <size_t N>
void CutAt(Point (&p)[N], double t, bool keepFirst) noexcept {
  PointFP f[N];
  for (size_t i = 0; i < N; i++) f[i] = ToPointFP(p[i]);
  CutAt(f, t, keepFirst);
  if (keepFirst) {
    for (size_t i = 1; i < N; i++) p[i] = RoundedPoint(f[i]);
  } else {
    for (size_t i = 0; i + 1 < N; i++) p[i] = RoundedPoint(f[i]);
  }
}

template <class P>
constexpr auto Coordinate(const P& p, bool xAxis) noexcept {
  return xAxis ? p.x : p.y;
}

// The parameter at which the curve of N points reaches `value` on an axis.
template <size_t N, class P>
double ParameterAt(const P (&p)[N], bool xAxis, double value) noexcept {
  if constexpr (N == 3) {
    return QuadraticParameterAt(Coordinate(p[0], xAxis), Coordinate(p[1], xAxis), Coordinate(p[2], xAxis), value);
  } else {
    return CubicParameterAt(Coordinate(p[0], xAxis), Coordinate(p[1], xAxis), Coordinate(p[2], xAxis),
                            Coordinate(p[3], xAxis), value);
  }
}

// Clips an integer curve, monotonic on the axis, to [min, max] on it; false
// when it lies outside.
template <size_t N>
bool ClipAxis(Point (&p)[N], bool xAxis, int32_t min, int32_t max) noexcept {
  const int32_t s = Coordinate(p[0], xAxis);
  const int32_t e = Coordinate(p[N - 1], xAxis);
  if (s < e) {
    if (s >= max || e <= min) return false;
    if (s < min) {
      CutAt(p, ParameterAt(p, xAxis, min), false);
      if (Coordinate(p[0], xAxis) >= max) return true;
    }
    if (Coordinate(p[N - 1], xAxis) > max) CutAt(p, ParameterAt(p, xAxis, max), true);
  } else {
    if (e >= max || s <= min) return false;
    if (e < min) {
      CutAt(p, ParameterAt(p, xAxis, min), true);
      if (Coordinate(p[0], xAxis) > max && Coordinate(p[N - 1], xAxis) < max)
        CutAt(p, ParameterAt(p, xAxis, max), false);
    } else if (s > max) {
      CutAt(p, ParameterAt(p, xAxis, max), false);
    }
  }
  return true;
}

template <size_t N>
bool ClipMonotonic(Point (&p)[N], const Rect& rect) noexcept {
  return ClipAxis(p, true, rect.minX, rect.maxX) && ClipAxis(p, false, rect.minY, rect.maxY);
}

// Cuts a floating-point cubic where it reaches `value` on an axis.
bool CutMonotonicCubicAt(PointFP& p0, PointFP& p1, PointFP& p2, PointFP& p3, bool xAxis, double value,
                         bool keepFirst) noexcept {
  const double s = Coordinate(p0, xAxis);
  const double e = Coordinate(p3, xAxis);
  if (!((s < value && value < e) || (e < value && value < s))) return false;
  PointFP p[4] = {p0, p1, p2, p3};
  CutAt(p, ParameterAt(p, xAxis, value), keepFirst);
  p0 = p[0];
  p1 = p[1];
  p2 = p[2];
  p3 = p[3];
  return true;
}

// The floor of the average of two integers, without overflow.
constexpr int32_t Average(int32_t a, int32_t b) noexcept { return (a >> 1) + (b >> 1) + (a & b & 1); }

constexpr Point Average(const Point& a, const Point& b) noexcept { return Point(Average(a.x, b.x), Average(a.y, b.y)); }

}  // namespace

double QuadraticParameterAt(double p0, double p1, double p2, double value) noexcept {
  const double a = p0 - 2 * p1 + p2;
  const double b = 2 * p1 - 2 * p0;
  return Bisect([=](double t) { return (a * t + b) * t + p0; }, p2 > p0, value);
}

double CubicParameterAt(double p0, double p1, double p2, double p3, double value) noexcept {
  const double a = -p0 + 3 * p1 - 3 * p2 + p3;
  const double b = 3 * p0 - 6 * p1 + 3 * p2;
  const double c = 3 * p1 - 3 * p0;
  return Bisect([=](double t) { return ((a * t + b) * t + c) * t + p0; }, p3 > p0, value);
}

void CutQuadraticAt(Point& start, Point& control, Point& end, double t, bool keepFirst) noexcept {
  Point p[3] = {start, control, end};
  CutAt(p, t, keepFirst);
  start = p[0];
  control = p[1];
  end = p[2];
}

void CutCubicAt(Point& start, Point& control1, Point& control2, Point& end, double t, bool keepFirst) noexcept {
  Point p[4] = {start, control1, control2, end};
  CutAt(p, t, keepFirst);
  start = p[0];
  control1 = p[1];
  control2 = p[2];
  end = p[3];
}

void CutQuadraticAt(PointFP& start, PointFP& control, PointFP& end, double t, bool keepFirst) noexcept {
  PointFP p[3] = {start, control, end};
  CutAt(p, t, keepFirst);
  start = p[0];
  control = p[1];
  end = p[2];
}

void CutCubicAt(PointFP& start, PointFP& control1, PointFP& control2, PointFP& end, double t, bool keepFirst) noexcept {
  PointFP p[4] = {start, control1, control2, end};
  CutAt(p, t, keepFirst);
  start = p[0];
  control1 = p[1];
  control2 = p[2];
  end = p[3];
}

bool CutMonotonicCubicAtX(PointFP& p0, PointFP& p1, PointFP& p2, PointFP& p3, double value, bool keepFirst) noexcept {
  return CutMonotonicCubicAt(p0, p1, p2, p3, true, value, keepFirst);
}

bool CutMonotonicCubicAtY(PointFP& p0, PointFP& p1, PointFP& p2, PointFP& p3, double value, bool keepFirst) noexcept {
  return CutMonotonicCubicAt(p0, p1, p2, p3, false, value, keepFirst);
}

bool ClipMonotonicQuadratic(Point& start, Point& control, Point& end, const Rect& rect) noexcept {
  Point p[3] = {start, control, end};
  if (!ClipMonotonic(p, rect)) return false;
  start = p[0];
  control = p[1];
  end = p[2];
  return true;
}

bool ClipMonotonicCubic(Point& start, Point& control1, Point& control2, Point& end, const Rect& rect) noexcept {
  Point p[4] = {start, control1, control2, end};
  if (!ClipMonotonic(p, rect)) return false;
  start = p[0];
  control1 = p[1];
  control2 = p[2];
  end = p[3];
  return true;
}

void SplitCubic(Point* points) noexcept {
  const Point p1 = points[1];
  const Point p2 = points[2];
  const Point p3 = points[3];
  points[6] = p3;
  points[1] = Average(points[0], p1);
  points[5] = Average(p2, p3);
  const Point middle = Average(p1, p2);
  points[2] = Average(points[1], middle);
  points[4] = Average(middle, points[5]);
  points[3] = Average(points[2], points[4]);
}

}  // namespace VeldspireCore::Spline
