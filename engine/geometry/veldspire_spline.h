// Cutting Bezier curves: at a parameter, at a coordinate value and to a
// rectangle, and halving cubics in integers. The clippers keep curves as
// curves by cutting out the part that lies inside.
#pragma once

#include "base/veldspire_point.h"

namespace VeldspireCore {

class Rect;

namespace Spline {

// The tolerance, in path units, within which a cut lands on the value asked
// for.
constexpr double KCutTolerance = 0.25;

// The parameter t at which the quadratic (p0, p1, p2), monotonic on the
// coordinate given, comes within KCutTolerance of `value`, found by
// bisection of [0, 1]. The value must lie between p0 and p2.
double QuadraticParameterAt(double p0, double p1, double p2, double value) noexcept;
// The same for the monotonic cubic (p0, p1, p2, p3).
double CubicParameterAt(double p0, double p1, double p2, double p3, double value) noexcept;

// Cuts the quadratic (start, control, end) at parameter t by de Casteljau and
// keeps the first piece (start to the cut) when `keepFirst`, else the second
// (the cut to end). Changed coordinates are rounded half away from zero.
void CutQuadraticAt(Point& start, Point& control, Point& end, double t, bool keepFirst) noexcept;
// The same for the cubic (start, control1, control2, end).
void CutCubicAt(Point& start, Point& control1, Point& control2, Point& end, double t, bool keepFirst) noexcept;
// The same in doubles, without rounding.
void CutQuadraticAt(PointFP& start, PointFP& control, PointFP& end, double t, bool keepFirst) noexcept;
void CutCubicAt(PointFP& start, PointFP& control1, PointFP& control2, PointFP& end, double t, bool keepFirst) noexcept;

// Cuts the cubic, monotonic in x, where its x reaches `value` and keeps the
// piece asked for. False, changing nothing, unless the value lies strictly
// between the x of p0 and of p3.
bool CutMonotonicCubicAtX(PointFP& p0, PointFP& p1, PointFP& p2, PointFP& p3, double value, bool keepFirst) noexcept;
// The same in y.
bool CutMonotonicCubicAtY(PointFP& p0, PointFP& p1, PointFP& p2, PointFP& p3, double value, bool keepFirst) noexcept;

// Clips the quadratic, monotonic in x and in y, to the rectangle: true when
// part of it lies inside, the three points then holding that part (rounded
// to integers).
bool ClipMonotonicQuadratic(Point& start, Point& control, Point& end, const Rect& rect) noexcept;
// The same for a cubic monotonic in x and in y.
bool ClipMonotonicCubic(Point& start, Point& control1, Point& control2, Point& end, const Rect& rect) noexcept;

// Halves the cubic in points[0] to points[3] in integers: points[0] to
// points[3] become the first half and points[3] to points[6] the second.
// Every new point is the average of two points, rounded toward minus
// infinity, computed so that it cannot overflow.
void SplitCubic(Point* points) noexcept;

}  // namespace Spline

}  // namespace VeldspireCore
