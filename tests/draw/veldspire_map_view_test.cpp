// The map's view: scale and its limits, the scale in view, rotation,
// panning and fitting, and the conversions between coordinate types,
// checked against PROJ's cs2cs and GeographicLib's GeodSolve.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

#include "base/veldspire_arithmetic.h"
#include "draw/veldspire_map.h"
#include "framework/veldspire_framework_map_dataset.h"
#include "geometry/veldspire_geometry.h"
#include "geometry/veldspire_geometry_object.h"
#include "graphics/veldspire_graphics.h"
#include "mapdata/veldspire_feature_info.h"
#include "style/veldspire_map_style.h"
#include "support/veldspire_command_tool.h"
#include "support/veldspire_map_fixtures.h"
#include "support/veldspire_result_fixtures.h"

using namespace VeldspireCore;
using VeldspireTest::CommandOutput;
using VeldspireTest::ErrorOf;
using VeldspireTest::ProjectedMapDataSet;
using VeldspireTest::StyleSheets;
using VeldspireTest::WebMercatorMapDataSet;

namespace {

// A map on a 500 by 400 display over an empty Web Mercator map, centred on
// a point in degrees.
std::unique_ptr<CMap> MapAt(double longitude, double latitude) {
  auto map = std::make_unique<CMap>(WebMercatorMapDataSet(), 500, 400);
  // The final false leaves the centre unclamped. The map holds no objects, so the chosen point
  // must not depend on an extent.
  map->SetViewCenter(PointFP(longitude, latitude), CoordType::Degree, PointFP(0, 0), false);
  return map;
}

Geometry PointGeometry(double x, double y, CoordType type) {
  Geometry geometry;
  geometry.coordType = type;
  // The vertex goes straight into contours[0], which relies on a new Geometry already having its
  // first contour.
  geometry.contours[0].push_back(OutlinePointFP(x, y));
  return geometry;
}

// A context that shows the plan view shifted and squashed, as a tilted view
// would, and that cannot show points left of x = -1000.
class ShearedContext final : public GraphicsContext {
 public:
  ShearedContext() : GraphicsContext(nullptr, Rect(0, 0, 500, 400), nullptr) {}
  Result DrawBitmap(const BitmapView&, const Point&) override { return KErrorNone; }
  Result DrawShape(const MPath&) override { return KErrorNone; }
  Result DrawTexture(const Texture&, const PointFP&, const AffineTransform&) override { return KErrorNone; }
  void Clear() override {}
  // This makes the map pass display points through the two transforms below. The drawing calls
  // above do nothing and report success, because the view tests use only the transforms.
  bool TransformsPoints() const override { return true; }
  Result Transform2D(PointFP& point, int) override {
    // The limit applies to the plan x, before the shift, and the point is left untouched on
    // failure. Callers of the map see this failure as KErrorProjectionOverflow.
    if (point.x < -1000) return Result(6);
    // The plan point (100, 200) becomes (100 + 50 + 7, 100) = (157, 100). The new x needs the old
    // y, so both are computed before the point is assigned.
    point = PointFP(point.x + point.y / 4 + 7, point.y / 2);
    return KErrorNone;
  }
  void InverseTransform2D(PointFP& point, int) override {
    // The full y is restored first because the shear was computed from it. For (157, 100), y is
    // 200 and x is 157 - 7 - 50 = 100, the plan point again.
    const double y = point.y * 2;
    point = PointFP(point.x - 7 - y / 4, y);
  }
};

TEST(MapViewTest, ScaleLimitsAreClamped) {
  struct Case {
    double min;
    double max;
    double wantMin;
    double wantMax;
  };
  // The minimum is held between 100 and 1e9. A maximum that is zero, negative or not a number
  // means 1e9, and one below the minimum is raised to it, so 5000 and 1000 give 5000 and 5000.
  const Case cases[] = {
      {50, 0, 100, 1e9},   {5000, 1000, 5000, 5000}, {2e9, 3e9, 1e9, 1e9},       {200, 1e12, 200, 1e9},
      {300, -1, 300, 1e9}, {NAN, NAN, 100, 1e9},     {1000, 20000, 1000, 20000},
  };
  for (const Case& c : cases) {
    CMap map(WebMercatorMapDataSet(), 500, 400);
    const double scale = map.ScaleDenominator();
    map.SetScaleLimits(c.min, c.max);
    EXPECT_EQ(map.MinScaleDenominator(), c.wantMin) << c.min << " " << c.max;
    EXPECT_EQ(map.MaxScaleDenominator(), c.wantMax) << c.min << " " << c.max;
    // New limits do not move the current scale. It can therefore lie outside them until a scale is
    // next set: no single scale fits both the 5000 to 5000 case and the 1e9 to 1e9 case.
    EXPECT_EQ(map.ScaleDenominator(), scale) << "the scale stays";
  }
}

TEST(MapViewTest, ScalesStayWithinTheLimits) {
  CMap map(WebMercatorMapDataSet(), 500, 400);
  map.SetScale(25000);
  EXPECT_EQ(map.ScaleDenominator(), 25000) << "a scale asked for is reached exactly";
  map.SetScale(50);
  EXPECT_EQ(map.ScaleDenominator(), 100);
  // From the smallest scale to the largest is a zoom of 1e-7, which
  // RotateAndZoom takes as none; a scale asked for is reached.
  map.SetScale(5e9);
  EXPECT_EQ(map.ScaleDenominator(), 1e9);
  // A negative scale is treated like any other value below the minimum and ends at 100.
  map.SetScale(-3);
  EXPECT_EQ(map.ScaleDenominator(), 100);
  map.SetScaleLimits(5000, 5000);
  map.SetScale(123);
  EXPECT_EQ(map.ScaleDenominator(), 5000);
  // Zooming obeys the same limits as SetScale. With both limits at 5000, even a factor of 1000
  // leaves the scale where it is.
  map.RotateAndZoom(0, 1000, 250, 200);
  EXPECT_EQ(map.ScaleDenominator(), 5000);
}

TEST(MapViewTest, ScaleInViewKeepsTwoSignificantFigures) {
  // Without a projection the distortion factor is 1.
  struct Case {
    double scale;
    double inView;
  };
  // Rounding goes to the nearest value, so 99999 passes a power of ten to reach 100000 while 12345
  // falls to 12000. Only the reported scale in view is rounded; ScaleDenominator keeps the exact
  // number.
  const Case cases[] = {{123456, 120000}, {99999, 100000}, {101, 100}, {100, 100}, {12345, 12000}, {1000, 1000}};
  for (const Case& c : cases) {
    CMap map(ProjectedMapDataSet(""), 500, 400);
    EXPECT_EQ(map.DistortionFactor(), 1);
    map.SetScale(c.scale);
    EXPECT_EQ(map.ScaleDenominator(), c.scale);
    EXPECT_EQ(map.ScaleDenominatorInView(), c.inView) << c.scale;
  }
}

TEST(MapViewTest, ScaleInViewAllowsForDistortion) {
  // Web Mercator stretches by about 1 / cos(latitude).
  auto map = MapAt(10, 60);
  // The cosine of 60 degrees is 0.5, so the factor is about 2 and 1:100000 on the map is 1:50000
  // on the ground at the centre.
  map->SetScale(100000);
  EXPECT_NEAR(map->DistortionFactor(), 2, 0.01);
  EXPECT_EQ(map->ScaleDenominatorInView(), 50000);
  // The way back multiplies by the factor: 20000 times about 2 is about 40000. The factor is not
  // exactly 2, hence the tolerance of 1%.
  map->SetScaleDenominatorInView(20000);
  EXPECT_NEAR(map->ScaleDenominator(), 40000, 400);
  EXPECT_EQ(map->ScaleDenominatorInView(), 20000);

  // A centre outside the projection's range gives no factor: 1.
  CMap ortho(ProjectedMapDataSet("+proj=ortho +lat_0=0 +lon_0=0 +R=6378137"), 500, 400);
  // At 32 units to the metre, 3e8 is 9375 km on each axis, beyond the globe's radius of 6378 km.
  // An orthographic map shows nothing there, so the point has no degrees.
  ortho.SetViewCenter(PointFP(3e8, 3e8), CoordType::Map, PointFP(0, 0), false);
  ortho.SetScale(54321);
  EXPECT_EQ(ortho.DistortionFactor(), 1);
  EXPECT_EQ(ortho.ScaleDenominatorInView(), 54000);
}

TEST(MapViewTest, ZoomLevels) {
  CMap map(WebMercatorMapDataSet(), 500, 400);
  const double z10 = map.ScaleDenominatorFromZoomLevel(10, 256);
  EXPECT_NEAR(map.ZoomLevelFromScaleDenominator(z10, 256), 10, 1e-7);
  // One zoom level is a factor of 2 in scale. A factor of 1.3 is about 0.38 of a level, so level
  // 10 is still the nearest.
  map.SetScale(z10 * 1.3);
  map.SnapToNearestZoomLevel(256);
  // Snapping stores a whole denominator, rounded to the nearest, and not the exact scale of the
  // zoom level.
  EXPECT_EQ(map.ScaleDenominator(), std::trunc(z10 + 0.5));
  map.SetScale(1e9);
  map.SnapToNearestZoomLevel(256);
  EXPECT_EQ(map.ScaleDenominator(), std::trunc(map.ScaleDenominatorFromZoomLevel(0, 256) + 0.5));
}

TEST(MapViewTest, RotateAndZoomWithoutChange) {
  CMap map(WebMercatorMapDataSet(), 500, 400);
  const std::shared_ptr<CMapStyle> style = map.Style();
  const AffineTransform before = map.ViewTransform().Forward();
  // These are the factors taken as no zoom: 1 itself, tiny ones, zero, negative ones and NaN. NaN
  // needs care because it fails every ordered comparison, so a plain "less than the limit" test
  // would let it through. The style pointer must stay the same too, as a needless change would
  // compile the style again.
  for (const double zoom : {1.0, 1e-7, 1e-9, 0.0, -2.0, std::nan("")}) {
    map.RotateAndZoom(0, zoom, 100, 100);
    EXPECT_EQ(map.ViewTransform().Forward(), before) << zoom;
    EXPECT_EQ(map.Style(), style) << zoom;
  }
  // With an angle such a zoom only rotates.
  const double scale = map.ScaleDenominator();
  map.RotateAndZoom(std::numbers::pi / 2, 1e-8, 250, 200);
  EXPECT_NEAR(map.RotationDegrees(), 90, 1e-9);
  EXPECT_EQ(map.ScaleDenominator(), scale);
}

TEST(MapViewTest, Rotation) {
  struct Case {
    double set;
    double read;
  };
  // Angles are read back within one turn: -90 becomes 270, 450 becomes 90, and two full turns back
  // become 0.
  const Case cases[] = {{-90, 270}, {0, 0}, {45, 45}, {360, 0}, {450, 90}, {-720, 0}, {179, 179}};
  for (const Case& c : cases) {
    auto map = MapAt(5, 50);
    const PointFP centre = map->ViewCenterInMapCoordinates();
    const double scale = map->ScaleDenominator();
    map->SetRotationDegrees(c.set);
    const double read = map->RotationDegrees();
    // Rounding can make a turn of 0 read back as a hair under 360, so a value one full turn above
    // the expected one also passes. The range checks that follow still shut out 360 itself.
    EXPECT_TRUE(std::fabs(read - c.read) < 1e-9 || std::fabs(read - c.read - 360) < 1e-9) << c.set << " " << read;
    EXPECT_GE(read, 0);
    EXPECT_LT(read, 360);
    // About the display centre, at the same scale.
    EXPECT_NEAR(map->ViewCenterInMapCoordinates().x, centre.x, 1e-6) << c.set;
    EXPECT_NEAR(map->ViewCenterInMapCoordinates().y, centre.y, 1e-6) << c.set;
    EXPECT_EQ(map->ScaleDenominator(), scale);
  }
  // About another point, that point stays.
  auto map = MapAt(5, 50);
  // The map point under the pixel has to be read before the turn. Read afterwards, it would
  // convert back to the same pixel whatever the rotation had done.
  const PointFP fixed = map->DisplayPixelsToMapCoordinates(PointFP(100, 50));
  map->SetRotationDegreesAt(30, 100, 50);
  const PointFP shown = map->MapCoordinatesToDisplayPixels(fixed);
  EXPECT_NEAR(shown.x, 100, 1e-6);
  EXPECT_NEAR(shown.y, 50, 1e-6);
}

TEST(MapViewTest, LabelUpVectorIsAUnitVector) {
  struct Case {
    PointFP set;
    PointFP stored;
  };
  // Vectors are scaled to length 1, so (3, 4) with length 5 becomes (0.6, 0.8). A zero vector
  // falls back to (0, 1), and one with a part that is not finite to (1, 0). The square of 1e-300
  // underflows to zero, so the last case fails if the length is taken from plain squares.
  const Case cases[] = {
      {{0, 0}, {0, 1}},   {{3, 4}, {0.6, 0.8}},    {{-2, 0}, {-1, 0}},
      {{NAN, 1}, {1, 0}}, {{INFINITY, 1}, {1, 0}}, {{0, -1e-300}, {0, -1}},
  };
  for (const Case& c : cases) {
    CMap map(WebMercatorMapDataSet(), 0, 0);
    map.SetLabelUpVector(c.set);
    EXPECT_NEAR(map.LabelUpVector().x, c.stored.x, 1e-15) << c.set.x << " " << c.set.y;
    EXPECT_NEAR(map.LabelUpVector().y, c.stored.y, 1e-15) << c.set.x << " " << c.set.y;
  }
}

TEST(MapViewTest, PanAndCentre) {
  auto map = MapAt(5, 50);
  // Pan shows map point a where display point b was.
  const PointFP a = map->DisplayPixelsToMapCoordinates(PointFP(400, 300));
  // The two points may be of different coordinate types, each named after its own pair of numbers.
  // Here a map point is moved to a display pixel.
  map->Pan(a.x, a.y, CoordType::Map, 20, 30, CoordType::Display);
  const PointFP shown = map->MapCoordinatesToDisplayPixels(a);
  EXPECT_NEAR(shown.x, 20, 1e-6);
  EXPECT_NEAR(shown.y, 30, 1e-6);
  // A point that is not finite leaves the view as it is.
  const AffineTransform before = map->ViewTransform().Forward();
  // Both the first and the second point are tried. A NaN that got into the view would spoil later
  // conversions as well, since arithmetic with NaN gives NaN again.
  map->Pan(NAN, 0, CoordType::Map, 0, 0, CoordType::Display);
  map->Pan(0, 0, CoordType::Map, INFINITY, 0, CoordType::Display);
  EXPECT_EQ(map->ViewTransform().Forward(), before);

  // An offset is a fraction of the display from its centre.
  map->SetViewCenter(PointFP(5, 50), CoordType::Degree, PointFP(0.25, -0.5), false);
  const PointFP offset = map->MapCoordinatesToDisplayPixels(map->DegreesToMapCoordinates(PointFP(5, 50)));
  // From the centre (250, 200), a quarter of 500 to the right is 375, and half of 400 upwards is
  // 0, the top edge.
  EXPECT_NEAR(offset.x, 375, 1e-6);
  EXPECT_NEAR(offset.y, 0, 1e-6);
}

TEST(MapViewTest, CentreClampedToTheExtent) {
  auto dataSet = WebMercatorMapDataSet();
  uint64_t id = 0;
  dataSet->InsertPointMapObject(0, String("pins"), Point(0, 0), String(), FeatureInfo(), id, false);
  // The id is set back to zero so that the second insertion does not start with whatever the first
  // one left in it.
  id = 0;
  dataSet->InsertPointMapObject(0, String("pins"), Point(32000, 16000), String(), FeatureInfo(), id, false);
  CMap map(dataSet, 500, 400);
  const RectFP extent = map.MapExtent();
  // Each axis is clamped by itself. Here x lies beyond the right edge and y below the lower one,
  // so the centre lands on that corner of the extent.
  map.SetViewCenter(PointFP(90000, -500), CoordType::Map, PointFP(0, 0), true);
  const PointFP centre = map.ViewCenterInMapCoordinates();
  EXPECT_NEAR(centre.x, extent.maxX, 1e-6);
  EXPECT_NEAR(centre.y, extent.minY, 1e-6);
  map.SetViewCenter(PointFP(90000, -500), CoordType::Map, PointFP(0, 0), false);
  EXPECT_NEAR(map.ViewCenterInMapCoordinates().x, 90000, 1e-6);

  // Resizing keeps the centre within the extent.
  map.Resize(300, 300);
  // The unclamped centre at x = 90000 does not survive a resize. Code that sets a centre outside
  // the extent must set it again afterwards.
  EXPECT_NEAR(map.ViewCenterInMapCoordinates().x, extent.maxX, 1e-6);
  EXPECT_NEAR(map.ViewCenterInMapCoordinates().y, extent.minY, 1e-6);
}

TEST(MapViewTest, FitsAreas) {
  struct Case {
    const char* name;
    double minLimit;
    double minScale;
    double margin;
    double want;
  };
  // The display's shorter side decides for a point: 100000 / 400 = 250. A margin of 50 on both
  // sides leaves 300 pixels, and 100000 / 300 = 333.3 is stored as 333. The minimum scale argument
  // and the lower limit each raise a result that would be smaller.
  const Case cases[] = {
      {"a point at 1:100000 is one pixel, fitted to 400 pixels", 0, 0, 0, 250},
      {"the minimum scale argument", 0, 1000, 0, 1000},
      {"the minimum scale limit", 400, 0, 0, 400},
      {"a margin of 50 leaves 300 pixels", 0, 0, 50, 333},
  };
  for (const Case& c : cases) {
    auto map = MapAt(0, 0);
    // A lower limit of 0 becomes 100, which leaves room for the 250 expected in the first case.
    // The upper 0 means 1e9.
    map->SetScaleLimits(c.minLimit, 0);
    map->SetViewArea(PointGeometry(7, 45, CoordType::Degree), c.margin, c.minScale, false);
    EXPECT_EQ(map->ScaleDenominator(), c.want) << c.name;
    const PointFP shown = map->MapCoordinatesToDisplayPixels(map->DegreesToMapCoordinates(PointFP(7, 45)));
    EXPECT_NEAR(shown.x, 250, 1e-6) << c.name;
    EXPECT_NEAR(shown.y, 200, 1e-6) << c.name;
  }

  // A rectangle in a rotated view: the margin is kept and what is shown
  // is centred.
  auto map = MapAt(0, 0);
  map->SetRotationDegrees(30);
  Geometry box(RectFP(32 * 1000, 32 * 2000, 32 * 5000, 32 * 4000), CoordType::Map);
  map->SetViewArea(box, 20, 0, false);
  // The bounds start inside out, so the first corner replaces all four of them.
  RectFP shown(1e9, 1e9, -1e9, -1e9);
  for (const OutlinePointFP& p : box.contours[0]) {
    const PointFP d = map->MapCoordinatesToDisplayPixels(PointFP(p.x, p.y));
    shown = RectFP(std::min(shown.minX, d.x), std::min(shown.minY, d.y), std::max(shown.maxX, d.x),
                   std::max(shown.maxY, d.y));
  }
  EXPECT_NEAR((shown.minX + shown.maxX) / 2, 250, 1e-6);
  EXPECT_NEAR((shown.minY + shown.maxY) / 2, 200, 1e-6);
  EXPECT_GE(shown.minX, 20 - 1e-6);
  EXPECT_GE(shown.minY, 20 - 1e-6);
  // Margins of 20 leave 460 by 360 pixels. Turned by 30 degrees, the 4 by 2 km box spans about
  // 4.46 by 3.73 km, so one side fills its room and the other stays smaller. The test accepts
  // either side, within one pixel.
  EXPECT_TRUE(std::fabs(shown.Width() - 460) < 1 || std::fabs(shown.Height() - 360) < 1);

  // No points, and points the context cannot show.
  const double scale = map->ScaleDenominator();
  Geometry empty;
  // A geometry without points has no bounds to fit, so it is refused and the view is not guessed.
  EXPECT_EQ(ErrorOf([&] { map->SetViewArea(empty, 0, 0, false); }), KErrorInvalidArgument);
  // Two points 1000 km apart: at 1:100000 the western one lies far left of
  // what the context can show.
  ShearedContext sheared;
  Geometry wide(RectFP(-32 * 5e5, 0, 32 * 5e5, 0), CoordType::Map);
  EXPECT_EQ(ErrorOf([&] { map->SetViewArea(wide, 0, 0, false, &sheared); }), KErrorProjectionOverflow);
  // The fit is measured at 1:100000, but that trial scale must not remain when the fit fails.
  EXPECT_EQ(map->ScaleDenominator(), scale);
}

TEST(MapViewTest, FittingAtTheSameScaleKeepsTheStyle) {
  auto map = MapAt(0, 0);
  map->SetViewArea(PointGeometry(0, 0, CoordType::Degree), 0, 0, false);
  ASSERT_EQ(map->ScaleDenominator(), 250);
  const std::shared_ptr<CMapStyle> style = map->Style();
  // The second fit is also measured at 1:100000, yet it ends on the scale it began with. The
  // compiled style must survive this, or each repeated fit would compile it again.
  map->SetViewArea(PointGeometry(0, 0, CoordType::Degree), 0, 0, false);
  EXPECT_EQ(map->Style(), style);
  // A scale that really differs does replace the style, which shows that the comparison above can
  // fail.
  map->SetScale(260);
  EXPECT_NE(map->Style(), style);
}

TEST(MapViewTest, ConvertsBetweenCoordinateTypes) {
  auto map = MapAt(-3, 52);
  map->SetScale(30000);
  map->SetRotationDegrees(33);
  const PointFP degrees(-3.1, 52.05);
  const PointFP mapUnits = map->DegreesToMapCoordinates(degrees);
  const PointFP display = map->MapCoordinatesToDisplayPixels(mapUnits);

  // Every pair of types, through the point's four forms.
  const PointFP forms[4] = {degrees, display, mapUnits, mapUnits / 32.0};
  // The loop numbers are cast to CoordType, so the order of the forms must match the enumerators:
  // degrees, display pixels, map units, map metres.
  for (int from = 0; from < 4; from++) {
    for (int to = 0; to < 4; to++) {
      const PointFP p = map->ConvertPoint(forms[from], CoordType(from), CoordType(to));
      // A billionth of a degree is about 0.1 mm on the ground, so degrees need a much smaller
      // tolerance than pixels, map units or metres.
      const double tolerance = to == 0 ? 1e-9 : 1e-6;
      EXPECT_NEAR(p.x, forms[to].x, tolerance) << from << " to " << to;
      EXPECT_NEAR(p.y, forms[to].y, tolerance) << from << " to " << to;
    }
  }
  // Unknown types are map units.
  EXPECT_EQ(map->ConvertPoint(mapUnits, CoordType(9), CoordType::Map), mapUnits);

  // In place: `count` doubles make count / 2 points; an odd last is left.
  double xy[5] = {degrees.x, degrees.y, degrees.x + 0.01, degrees.y, 77};
  // Five doubles make 5 / 2 = 2 points. The 77 in the last place shows that the unpaired value is
  // not touched.
  map->ConvertCoords(xy, 5, CoordType::Degree, CoordType::Display, nullptr);
  EXPECT_NEAR(xy[0], display.x, 1e-6);
  EXPECT_NEAR(xy[1], display.y, 1e-6);
  EXPECT_EQ(xy[4], 77);
  // A set with a stride.
  struct Record {
    double x;
    int tag;
    double y;
  };
  Record records[2] = {{mapUnits.x, 1, mapUnits.y}, {0, 2, 0}};
  // The stride is the size of a whole record in bytes, and x and y have separate start addresses,
  // so the conversion steps over the tag that lies between them.
  map->ConvertCoords(WritableCoordSet(&records[0].x, &records[0].y, sizeof(Record), 2), CoordType::Map,
                     CoordType::MapMeter, nullptr);
  // Exact equality is fair here: dividing by 32, a power of two, changes only the exponent of a
  // double.
  EXPECT_EQ(records[0].x, mapUnits.x / 32);
  EXPECT_EQ(records[0].y, mapUnits.y / 32);
  EXPECT_EQ(records[1].tag, 2);

  // A geometry takes the new type.
  Geometry geometry = PointGeometry(degrees.x, degrees.y, CoordType::Degree);
  // The points and the type have to change together. With the old type left in place, a second
  // conversion would read map units as degrees.
  map->ConvertCoords(geometry, CoordType::Map, nullptr);
  EXPECT_EQ(geometry.coordType, CoordType::Map);
  EXPECT_NEAR(geometry.contours[0][0].x, mapUnits.x, 1e-6);

  // Rectangles are bounded by their converted corners.
  const RectFP area = map->MapCoordinatesToDegrees(RectFP(0, 0, 32e5, 64e5));
  // Map x = 0 is the prime meridian in Web Mercator. The rectangle is 100 km wide and 200 km high
  // in map metres, and since the projection keeps meridians and parallels straight along the axes,
  // going there and back does not enlarge it.
  EXPECT_NEAR(area.minX, 0, 1e-12);
  EXPECT_GT(area.maxY, 0);
  const RectFP back = map->DegreesToMapCoordinates(area);
  EXPECT_NEAR(back.maxX, 32e5, 1e-6);
  EXPECT_NEAR(back.maxY, 64e5, 1e-6);
  // Scaled degrees are whole numbers of 1/2097152 degree. One step is about 4.8e-7 degree, which
  // is why the checks allow 1e-6 degree and, on the way back, 3 map units.
  const Point scaled = map->MapCoordinatesToScaledDegrees(mapUnits);
  EXPECT_NEAR(scaled.x / 2097152.0, degrees.x, 1e-6);
  // A scaled degree is about 3 map units here.
  EXPECT_NEAR(map->ScaledDegreesToMapCoordinates(scaled).y, mapUnits.y, 3);
}

TEST(MapViewTest, DegreesAndDisplayPixelsRoundTrip) {
  for (const double rotation : {0.0, 37.5, 270.0}) {
    auto map = MapAt(151.2, -33.9);
    map->SetScale(8000);
    map->SetRotationDegrees(rotation);
    // The last point lies some 30 km from the centre, far off a display at 1:8000. Conversion must
    // work for points that are not visible too.
    for (const PointFP& p : {PointFP(151.2, -33.9), PointFP(151.21, -33.88), PointFP(151.0, -34.2)}) {
      const PointFP display = map->ConvertPoint(p, CoordType::Degree, CoordType::Display);
      const PointFP back = map->ConvertPoint(display, CoordType::Display, CoordType::Degree);
      EXPECT_NEAR(back.x, p.x, 1e-7) << rotation;
      EXPECT_NEAR(back.y, p.y, 1e-7) << rotation;
    }
  }
}

TEST(MapViewTest, DisplayPixelsThroughAContext) {
  auto map = MapAt(0, 0);
  ShearedContext sheared;
  const PointFP mapPoint(3200, 6400);
  const PointFP plan = map->MapCoordinatesToDisplayPixels(mapPoint);
  const PointFP shown = map->MapCoordinatesToDisplayPixels(mapPoint, &sheared);
  EXPECT_NEAR(shown.x, plan.x + plan.y / 4 + 7, 1e-9);
  EXPECT_NEAR(shown.y, plan.y / 2, 1e-9);
  // The way back undoes the steps in reverse order: first the context's inverse, then the view's.
  // The wrong order would not return to the map point.
  const PointFP back = map->DisplayPixelsToMapCoordinates(shown, &sheared);
  EXPECT_NEAR(back.x, mapPoint.x, 1e-6);
  EXPECT_NEAR(back.y, mapPoint.y, 1e-6);
  // This point is made without the context, so its plan x is -5000, past the -1000 that the
  // context accepts. Going forward through the context then throws.
  const PointFP farLeft = map->DisplayPixelsToMapCoordinates(PointFP(-5000, 0));
  EXPECT_EQ(ErrorOf([&] { map->MapCoordinatesToDisplayPixels(farLeft, &sheared); }), KErrorProjectionOverflow);
}

TEST(MapViewTest, NoProjectionNoDegrees) {
  // A main map without projection, and a set without maps (the start of a
  // copy): no degrees, and no distortion.
  CMap unprojected(ProjectedMapDataSet(""), 500, 400);
  CMap empty(std::make_shared<FrameworkMapDataSet>(nullptr), 500, 400);
  for (CMap* map : {&unprojected, &empty}) {
    EXPECT_EQ(ErrorOf([&] { map->ConvertPoint(PointFP(1, 2), CoordType::Degree, CoordType::Map); }),
              KErrorNoProjection);
    // Map units alone are not enough for a distance: the ellipsoid needs degrees, and those need a
    // projection.
    EXPECT_EQ(ErrorOf([&] { map->DistanceInMeters(0, 0, 1, 1, CoordType::Map); }), KErrorNoProjection);
    // Metres to map units is a plain factor of 32 and works without a projection.
    EXPECT_EQ(map->ConvertPoint(PointFP(1, 2), CoordType::MapMeter, CoordType::Map), PointFP(32, 64));
    EXPECT_EQ(map->DistortionFactor(), 1);
  }
  EXPECT_EQ(empty.Db(), nullptr);
  EXPECT_EQ(empty.Engine(), nullptr);
  // The array itself is there even when the set has no maps, so callers can walk it without a null
  // check, unlike Db and Engine above.
  EXPECT_TRUE(empty.MapDataBaseArray()->empty());
}

// The lines of a tool's output as numbers.
std::vector<std::vector<double>> Numbers(const std::string& output) {
  std::vector<std::vector<double>> lines;
  std::stringstream in(output);
  std::string line;
  while (std::getline(in, line)) {
    std::stringstream fields(line);
    std::vector<double> values;
    double value;
    while (fields >> value) values.push_back(value);
    // Reading stops at the first field that is not a number. A line of text, such as a message
    // that 2>&1 mixes in, adds nothing, and a lost result shows up in the callers' check of the
    // line count.
    if (!values.empty()) lines.push_back(values);
  }
  return lines;
}

// The points cover the origin, all combinations of hemispheres but one, and places close to the
// date line and to the latitude limits of the projection.
const PointFP KCheckPoints[] = {{0, 0},        {13.4, 52.5},  {-122.42, 37.77}, {151.21, -33.87},
                                {179.9, 84.9}, {-179.9, -80}, {2.3522, 48.8566}};

TEST(MapViewTest, DegreesToMapUnitsAgreeWithCs2cs) {
  VELDSPIRE_REQUIRE_TOOL("cs2cs");
  std::string input;
  for (const PointFP& p : KCheckPoints) input += std::to_string(p.x) + " " + std::to_string(p.y) + "\n";
  // Equal a and b on both sides make this the spherical Mercator of web maps: degrees go into the
  // sphere's formulas with no change of ellipsoid.
  const auto lines = Numbers(CommandOutput("printf '" + input +
                                           "' | cs2cs -f %.6f +proj=longlat +a=6378137 +b=6378137 +to "
                                           "+proj=merc +a=6378137 +b=6378137 2>&1"));
  ASSERT_EQ(lines.size(), std::size(KCheckPoints));
  CMap map(WebMercatorMapDataSet(), 500, 400);
  for (size_t i = 0; i < lines.size(); i++) {
    ASSERT_GE(lines[i].size(), 2u);
    // The tool is given six decimals, so the map reads the same text back and both start from
    // identical numbers, even if a point with more decimals is added.
    const PointFP p(std::stod(std::to_string(KCheckPoints[i].x)), std::stod(std::to_string(KCheckPoints[i].y)));
    const PointFP m = map.ConvertPoint(p, CoordType::Degree, CoordType::Map);
    // The tool prints metres, hence the factor of 32. The tolerance of one map unit is about 3 cm.
    EXPECT_NEAR(m.x, lines[i][0] * 32, 1) << i;
    EXPECT_NEAR(m.y, lines[i][1] * 32, 1) << i;
  }
}

TEST(MapViewTest, DistancesAgreeWithGeodSolve) {
  VELDSPIRE_REQUIRE_TOOL("GeodSolve");
  struct Pair {
    PointFP a;
    PointFP b;
  };
  // Besides long and medium distances there is a pair only some 13 m apart, a pair across the date
  // line, and two equal points whose distance is 0.
  const Pair pairs[] = {{{13.4, 52.5}, {2.35, 48.86}},
                        {{-0.1, 51.5}, {-0.1001, 51.5001}},
                        {{151.21, -33.87}, {-122.42, 37.77}},
                        {{0, 0}, {0, 0}},
                        {{10, 60}, {10.5, 60.2}}};
  std::string input;
  // PointFP holds longitude in x and latitude in y, but the tool reads latitude first, so y is
  // written before x.
  for (const Pair& p : pairs)
    input += std::to_string(p.a.y) + " " + std::to_string(p.a.x) + " " + std::to_string(p.b.y) + " " +
             std::to_string(p.b.x) + "\n";
  const auto lines = Numbers(CommandOutput("printf '" + input + "' | GeodSolve -i -p 9 2>&1"));
  ASSERT_EQ(lines.size(), std::size(pairs));
  auto map = MapAt(10, 50);
  for (size_t i = 0; i < lines.size(); i++) {
    ASSERT_EQ(lines[i].size(), 3u);
    // The inverse problem prints two azimuths and then the distance in metres, so the third number
    // is the one to compare.
    const double expected = lines[i][2];
    const PointFP a(std::stod(std::to_string(pairs[i].a.x)), std::stod(std::to_string(pairs[i].a.y)));
    const PointFP b(std::stod(std::to_string(pairs[i].b.x)), std::stod(std::to_string(pairs[i].b.y)));
    EXPECT_NEAR(map->DistanceInMeters(a.x, a.y, b.x, b.y, CoordType::Degree), expected, 1e-3) << i;
    // The same points in map units and in display pixels.
    const PointFP ma = map->DegreesToMapCoordinates(a);
    const PointFP mb = map->DegreesToMapCoordinates(b);
    EXPECT_NEAR(map->DistanceInMeters(ma.x, ma.y, mb.x, mb.y, CoordType::Map), expected, 1e-3) << i;
    // The distance must not depend on the view, so pixels are tried as well, including points far
    // outside the display. They go back through the view and the projection and must still agree
    // to a millimetre.
    const PointFP da = map->MapCoordinatesToDisplayPixels(ma);
    const PointFP db = map->MapCoordinatesToDisplayPixels(mb);
    EXPECT_NEAR(map->DistanceInMeters(da.x, da.y, db.x, db.y, CoordType::Display), expected, 1e-3) << i;
  }
}

}  // namespace
