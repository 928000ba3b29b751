// Closed shapes and elliptical arcs made of cubic Bezier pieces. The
// graphics shapes take points in 64ths of a pixel and radii in pixels. The
// members of Contour and MWritableContour that make shapes and arcs are
// declared with those classes (veldspire_contour.h).
//
// Angles are radians from +x toward +y; a positive sweep turns the same way.
#pragma once

#include <cstdint>

#include "geometry/veldspire_contour.h"

namespace VeldspireCore {

// How an arc appender chooses its sweep once the raw difference between
// the end and start angles has been brought into range.
enum class EllipseAngleType : int32_t {
  Shorter = 0,   // the normalised difference itself
  Other = 1,     // the other way round: a sweep of 0 or below gains 2 pi, a positive one loses 2 pi
  Positive = 2,  // a sweep of 0 or below gains 2 pi
  Negative = 3   // a positive sweep loses 2 pi (a zero sweep stays zero)
};

// A closed circle of 13 points (four cubic pieces) round a centre in 64ths,
// radius in pixels, starting at the bottom (0, -r).
Contour Circle(const Point& center, double radius);
// A closed ellipse of 13 points round a centre in 64ths, radii in pixels,
// rotated by `rotation` radians; it starts at the end of the x radius.
Contour Ellipse(const Point& center, double radiusX, double radiusY, double rotation);

// Appends an elliptical arc round a centre in 64ths (radii in pixels) from
// the start angle to the end angle, both measured in the ellipse's own frame
// after the rotation has been subtracted. A zero sweep appends the end point
// alone.
void AppendEllipticalArc(Contour& contour, const Point& center, double radiusX, double radiusY, double rotation,
                         double startAngle, double endAngle, EllipseAngleType type, bool appendStart);
// Appends the elliptical arc of an SVG path "A" command from `start` to
// `end` (both in 64ths), with its large-arc and sweep flags. Nothing for
// equal ends or when the radius falls short of half the chord by more than
// 64 units; otherwise the last point is exactly `end`. A zero y radius gives
// a straight line to the end.
void AppendEllipticalArc(Contour& contour, const Point& start, double radiusX, double radiusY, double rotation,
                         bool largeArc, bool sweep, const Point& end, bool appendStart);

}  // namespace VeldspireCore
