// Measures of paths.
#include <gtest/gtest.h>

#include "base/veldspire_rect.h"
#include "geometry/veldspire_outline.h"

using namespace VeldspireCore;

namespace {

TEST(PathMeasureTest, ControlBoxCoversEveryPoint) {
  Outline none;
  EXPECT_EQ(none.CBox(), Rect(0, 0, 0, 0));

  // A contour without points leaves the box inverted, with its minimums at INT32_MAX, unlike the
  // zero box of a path without contours.
  Outline empty;
  empty.AppendContour();
  EXPECT_EQ(empty.CBox(), Rect(INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN));

  // Control points count, and every contour does.
  Outline path;
  Contour& first = path.AppendContour();
  first.AppendPoint(OutlinePoint(10, 20));
  first.AppendPoint(OutlinePoint(-5, 100, PointType::Cubic));
  first.AppendPoint(OutlinePoint(30, 40));
  // This empty contour must not disturb the box: -5 and 100 come from the cubic control point, 200
  // and -7 from the third contour.
  path.AppendContour();
  Contour& third = path.AppendContour();
  third.AppendPoint(OutlinePoint(200, -7, PointType::Quadratic));
  EXPECT_EQ(path.CBox(), Rect(-5, -7, 200, 100));

  // Plain-point contours are measured the same way.
  const Point points[] = {{3, 4}, {-1, 9}};
  ContourView view(points, 2, true);
  EXPECT_EQ(view.CBox(), Rect(-1, 4, 3, 9));
}

}  // namespace
