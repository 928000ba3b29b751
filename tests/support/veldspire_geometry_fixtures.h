// Small geometry fixtures: contours and outlines from point lists, squares
// and rectangles in either direction.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <vector>

#include "geometry/veldspire_contour.h"
#include "geometry/veldspire_outline.h"

namespace VeldspireTest {

// A contour of the given points, open or closed.
VeldspireCore::Contour MakeContour(std::initializer_list<VeldspireCore::OutlinePoint> points, bool closed);
// An on-curve contour of plain points.
VeldspireCore::OnCurveContour MakeOnCurveContour(std::initializer_list<VeldspireCore::Point> points, bool closed);
// An outline of the given contours.
VeldspireCore::Outline MakeOutline(std::initializer_list<VeldspireCore::Contour> contours);
// The closed axis-aligned rectangle (x0, y0)-(x1, y1), anticlockwise from
// (x0, y0) when `anticlockwise`, else clockwise from (x0, y0).
VeldspireCore::Contour MakeRectangle(int64_t x0, int64_t y0, int64_t x1, int64_t y1, bool anticlockwise = true);
// The points of a contour, in order.
std::vector<VeldspireCore::OutlinePoint> PointsOf(const VeldspireCore::MContour& contour);

}  // namespace VeldspireTest
