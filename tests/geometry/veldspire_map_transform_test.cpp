/*
 * Checks the transform between map units and display coordinates, which are whole pixels or 64ths
 * of a pixel depending on a flag. The transform holds a forward matrix and its inverse, and the
 * tests check that both stay in step as the view is moved, reflected or interpolated. The scale
 * also sets a thinning distance, which decides how many points ProjectContour drops. The expected
 * numbers follow from the matrix working in 64ths and from 32 map units making a metre.
 */
#include "geometry/veldspire_map_transform.h"

#include <cmath>
#include <numbers>
#include <vector>

#include <gtest/gtest.h>

#include "base/veldspire_rect.h"
#include "geometry/veldspire_contour.h"
#include "support/veldspire_geometry_fixtures.h"

using namespace VeldspireCore;
using VeldspireTest::PointsOf;

namespace {

using VeldspireTest::On;
using VeldspireTest::Quad;

// A view at 1/8 pixel per map unit (4 pixels per metre) with y reflected and
// moved by (100, 50) pixels.
MapTransform SampleView() {
  // The matrix gives 64ths of a pixel: 8 / 64 is 1/8 pixel per unit, and 6400 / 64 and 3200 / 64
  // are the 100 and 50 pixels.
  MapTransform t(AffineTransform(8, 0, 0, -8, 6400, 3200));
  return t;
}

TEST(MapTransformTest, NewTransformScaleAndThinning) {
  const MapTransform t;
  EXPECT_DOUBLE_EQ(t.Scale(), 0.5);
  // The thinning distance follows the inverse of the scale, 1 / 0.5 = 2, but is at least 1: a
  // scale of 4 gives 1, and 0.01 * 32 / 64 = 0.005 gives 200.
  EXPECT_EQ(t.ThinningDistance(), 2);
  EXPECT_EQ(SampleView().ThinningDistance(), 1);
  EXPECT_DOUBLE_EQ(SampleView().Scale(), 4);
  const MapTransform far(AffineTransform(0.01, 0, 0, 0.01, 0, 0));
  EXPECT_EQ(far.ThinningDistance(), 200);
  // An all-zero matrix cannot be inverted, so no transform can be made from it.
  EXPECT_THROW(MapTransform(AffineTransform(0, 0, 0, 0, 0, 0)), Result);
}

TEST(MapTransformTest, ProjectAndInverseRoundTrip) {
  const MapTransform t = SampleView();
  PointFP display;
  t.Project(PointFP(10, 20), display, false);
  // x is 10 * 8 + 6400 = 6480 in 64ths, or 101.25 pixels; y is 3200 - 160 = 3040, or 47.5.
  EXPECT_DOUBLE_EQ(display.x, 101.25);
  EXPECT_DOUBLE_EQ(display.y, 47.5);
  t.Project(PointFP(10, 20), display, true);
  EXPECT_DOUBLE_EQ(display.x, 6480);

  for (bool in64ths : {false, true}) {
    const Point samples[] = {{0, 0}, {123, -456}, {-100000, 7}};
    for (const Point& p : samples) {
      Point d, back;
      t.Project(p, d, in64ths);
      t.Inverse(d, back, in64ths);
      // A pixel spans 8 map units here, so rounding to whole pixels loses up to 4 units each way.
      // In 64ths the projected values are whole numbers and come back exactly.
      EXPECT_NEAR(back.x, p.x, in64ths ? 0 : 8) << p.x << " " << in64ths;
      EXPECT_NEAR(back.y, p.y, in64ths ? 0 : 8) << p.y << " " << in64ths;
    }
  }
  Point d;
  t.Project(Point(1, 1), d, false);  // (100.125, 49.875) pixels
  EXPECT_EQ(d, Point(100, 50));
}

TEST(MapTransformTest, Rectangles) {
  const MapTransform t = SampleView();
  Rect display;
  t.ProjectRect(Rect(0, 0, 80, 40), display, false);
  // The reflection swaps top and bottom: y = 40 lands on 45 and y = 0 on 50, and the result is put
  // back in order.
  EXPECT_EQ(display, Rect(100, 45, 110, 50));
  RectFP displayFP;
  t.ProjectRect(RectFP(0, 0, 80, 40), displayFP, false);
  EXPECT_EQ(displayFP, RectFP(100, 45, 110, 50));
  t.ProjectRect(RectFP(0, 0, 80, 40), displayFP, true);
  EXPECT_EQ(displayFP, RectFP(6400, 2880, 7040, 3200));

  Rect map;
  t.InverseRect(Rect(100, 45, 110, 50), map, false);
  EXPECT_EQ(map, Rect(0, 0, 80, 40));
  t.InverseRect(Rect(6400, 2880, 7040, 3200), map, true);
  EXPECT_EQ(map, Rect(0, 0, 80, 40));
  RectFP mapFP;
  t.InverseRect(RectFP(100, 45, 110, 50), mapFP, false);
  EXPECT_EQ(mapFP, RectFP(0, 0, 80, 40));
}

TEST(MapTransformTest, ProjectContourThinsAtSmallScales) {
  // Thinning distance 4: a quarter of a pixel per metre.
  const MapTransform t(AffineTransform(0.5, 0, 0, 0.5, 0, 0));
  ASSERT_EQ(t.ThinningDistance(), 4);
  struct Case {
    const char* name;
    std::vector<OutlinePoint> points;
    std::vector<OutlinePoint> expected;
  };
  // Thinning measures in map units before converting: from (0, 0), x = 3 is dropped and 6 kept,
  // then 7 is dropped and 9 kept as the last point. The output is in 64ths, so 9 * 0.5 = 4.5
  // becomes 4.
  const Case cases[] = {
      {"close on-curve points are dropped", {{0, 0}, {1, 1}, {2, 2}, {100, 100}}, {{0, 0}, {50, 50}}},
      {"a control point and the point after it are kept",
       {{0, 0}, {1, 1, Quad}, {2, 2}, {100, 100}},
       {{0, 0}, {0, 0, Quad}, {1, 1}, {50, 50}}},
      {"the last point is always kept", {{0, 0}, {1, 1}, {2, 2}}, {{0, 0}, {1, 1}}},
      {"distance is measured from the last kept point",
       {{0, 0}, {3, 0}, {6, 0}, {7, 0}, {9, 0}},
       {{0, 0}, {3, 0}, {4, 0}}},
      {"converted points are truncated toward zero", {{-3, 5}, {-9, 9}}, {{-1, 2}, {-4, 4}}},
  };
  for (const auto& c : cases) {
    Contour contour;
    for (const auto& p : c.points) contour.AppendPoint(p);
    t.ProjectContour(contour);
    EXPECT_EQ(PointsOf(contour), c.expected) << c.name;
  }

  OnCurveContour plain;
  for (const auto& p : {Point(0, 0), Point(1, 1), Point(2, 2), Point(100, 100)}) plain.AppendPoint(p);
  t.ProjectContour(plain);
  EXPECT_EQ(plain.PointVector(), (std::vector<Point>{{0, 0}, {50, 50}}));

  // At thinning distance 1 every point is kept and rounded.
  const MapTransform near(AffineTransform(2.5, 0, 0, 2.5, 0, 0));
  Contour all;
  all.AppendPoint({1, 1});
  all.AppendPoint({1, -1, Quad});
  all.AppendPoint({2, 2});
  near.ProjectContour(all);
  // Without thinning 2.5 rounds to 3 and -2.5 to -3, where the thinning path would truncate.
  EXPECT_EQ(PointsOf(all), (std::vector<OutlinePoint>{{3, 3}, {3, -3, Quad}, {5, 5}}));
}

TEST(MapTransformTest, MovingRotatingAndZooming) {
  MapTransform t;
  const MapTransform before = t;
  t.RotateAndZoom(0, 1, 10, 10);
  // No turn and a zoom of 1 must leave the matrix exactly as it was, with no rounding drift.
  EXPECT_EQ(t.Forward(), before.Forward());

  // Zoom by 2 about the pixel (10, 10): that pixel stays in place.
  t.RotateAndZoom(0, 2, 10, 10);
  PointFP p;
  // In a new transform 64 map units make a pixel, so (640, 640) is the map point under pixel (10,
  // 10).
  t.Project(PointFP(640, 640), p, false);
  EXPECT_NEAR(p.x, 10, 1e-9);
  EXPECT_NEAR(p.y, 10, 1e-9);
  EXPECT_DOUBLE_EQ(t.Scale(), 1);

  // Rotate about (10, 10): the pixel stays and the rotation is reported.
  t.SetRotation(0.5, 10, 10);
  EXPECT_NEAR(t.Rotation(), 0.5, 1e-12);
  t.Project(PointFP(640, 640), p, false);
  EXPECT_NEAR(p.x, 10, 1e-9);
  EXPECT_NEAR(p.y, 10, 1e-9);
  t.SetRotation(-1, 0, 0);
  // The angle is absolute: after 0.5, setting -1 reports -1 and not -0.5.
  EXPECT_NEAR(t.Rotation(), -1, 1e-12);

  MapTransform m;
  m.Translate(1, 2, false);
  m.Project(PointFP(0, 0), p, true);
  // The flag false means whole pixels, so (1, 2) moves by (64, 128); with true the same numbers
  // add just (1, 2).
  EXPECT_EQ(p, PointFP(64, 128));
  m.Translate(1, 2, true);
  m.Project(PointFP(0, 0), p, true);
  EXPECT_EQ(p, PointFP(65, 130));
  m.TranslateMapCoords(10, 0);
  m.Project(PointFP(0, 0), p, true);
  EXPECT_EQ(p, PointFP(75, 130));
  m.ReflectY();
  m.Project(PointFP(0, 0), p, true);
  // The reflection acts on the display side, so it also negates the offset already there, 130 to
  // -130.
  EXPECT_EQ(p, PointFP(75, -130));
  // The inverse is kept in step.
  m.Inverse(PointFP(75, -130), p, true);
  EXPECT_EQ(p, PointFP(0, 0));
}

TEST(MapTransformTest, Interpolate) {
  const MapTransform a;
  const MapTransform b(AffineTransform(1, 0, 0, 1, 640, 0));
  const MapTransform mid = a.Interpolate(b, 0.5);
  EXPECT_EQ(mid.Forward(), AffineTransform(1, 0, 0, 1, 320, 0));
  // The inverse belongs to the blended matrix: a forward move of 320 is undone by -320.
  EXPECT_EQ(mid.InverseTransform(), AffineTransform(1, 0, 0, 1, -320, 0));
}

}  // namespace
