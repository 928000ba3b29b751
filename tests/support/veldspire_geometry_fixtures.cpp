/*
 * Turns short literal lists into contours and outlines, and a contour back into a vector for
 * comparison. The contour makers set the size first and then fill the points by index.
 */
#include "support/veldspire_geometry_fixtures.h"

using namespace VeldspireCore;

namespace VeldspireTest {

Contour MakeContour(std::initializer_list<OutlinePoint> points, bool closed) {
  Contour contour;
  contour.SetSize(points.size());
  size_t i = 0;
  for (const OutlinePoint& p : points) contour.SetPoint(i++, p);
  contour.SetClosed(closed);
  return contour;
}

OnCurveContour MakeOnCurveContour(std::initializer_list<Point> points, bool closed) {
  OnCurveContour contour;
  contour.SetSize(points.size());
  size_t i = 0;
  for (const Point& p : points) contour.SetPoint(i++, OutlinePoint(p));
  contour.SetClosed(closed);
  return contour;
}

Outline MakeOutline(std::initializer_list<Contour> contours) {
  Outline outline;
  // Elements of an initializer list are const, so each contour is copied into a temporary.
  for (const Contour& c : contours) outline.AppendContour(Contour(c));
  return outline;
}

Contour MakeRectangle(int64_t x0, int64_t y0, int64_t x1, int64_t y1, bool anticlockwise) {
  // The coordinates must fit in 32 bits.
  const auto X0 = static_cast<int32_t>(x0), Y0 = static_cast<int32_t>(y0);
  const auto X1 = static_cast<int32_t>(x1), Y1 = static_cast<int32_t>(y1);
  // With y upwards, (0,0), (10,0), (10,10), (0,10) runs anticlockwise; the other order visits the
  // same corners the opposite way.
  if (anticlockwise) return MakeContour({{X0, Y0}, {X1, Y0}, {X1, Y1}, {X0, Y1}}, true);
  return MakeContour({{X0, Y0}, {X0, Y1}, {X1, Y1}, {X1, Y0}}, true);
}

std::vector<OutlinePoint> PointsOf(const MContour& contour) {
  std::vector<OutlinePoint> result;
  for (size_t i = 0; i < contour.Points(); i++) result.push_back(contour.Point(i));
  return result;
}

}  // namespace VeldspireTest
