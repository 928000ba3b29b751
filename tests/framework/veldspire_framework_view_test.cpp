/*
 * Checks how a framework converts coordinates between map units, degrees and display pixels, and
 * how view changes behave under limits, in perspective and after a failure. A test builds a
 * framework over a generated map file, changes the view and reads the outcome back through a
 * conversion or a ViewState. A counting observer registered with the framework shows whether a
 * call announced a change. Many expected numbers rest on two facts: a map unit is 1/32 metre, and
 * the display starts at 256 x 256 pixels.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "base/veldspire_arithmetic.h"
#include "framework/veldspire_framework.h"
#include "framework/veldspire_framework_map_dataset.h"
#include "geometry/veldspire_geometry_object.h"
#include "geometry/veldspire_map_transform.h"
#include "support/veldspire_command_tool.h"
#include "support/veldspire_framework_fixtures.h"
#include "support/veldspire_map_dataset_fixtures.h"
#include "vdm1/veldspire_vdm1_writer.h"

using namespace VeldspireCore;
using VeldspireTest::CountingObserver;
using VeldspireTest::FrameworkMapFile;
using VeldspireTest::NewFramework;

namespace {

// A UTM map (zone 33 north, WGS84) of 20 km each way around 15 degrees
// east, 52.3 degrees north.
VeldspireTest::Vdm1Projection Utm33() {
  VeldspireTest::Vdm1Projection projection;
  projection.type = 5;
  projection.zone = 33;
  projection.hemisphere = 1;
  projection.ellipsoid = 0;
  return projection;
}
// In map units of 1/32 metre: 15680000 / 32 = 490000 m and 16320000 / 32 = 510000 m east, so the
// map straddles the zone's central meridian at 500000 m. Northings run from 5790000 m to 5810000
// m.
const Rect KUtmExtent(15680000, 185280000, 16320000, 185920000);

struct FrameworkViewTest : testing::Test {
  void SetUp() override {
    framework = NewFramework(map);
    // A fatal failure here makes GoogleTest skip the test body, so the tests can use the framework
    // without checking it again.
    ASSERT_TRUE(framework);
    // Registered after the framework is built, so the counters reflect calls made by the test and
    // nothing from construction.
    framework->AddObserver(observer);
  }
  // The display position of a point in map units.
  PointFP Display(double x, double y) {
    // EXPECT is used because the ASSERT macros return without a value and would not compile in a
    // function that returns a point.
    Result result;
    const PointFP p = framework->ConvertPoint(result, PointFP(x, y), CoordType::Map, CoordType::Display);
    EXPECT_EQ(result, KErrorNone);
    return p;
  }
  // The display centre in the given coordinate type. The fixed pixel (128, 128) is the centre of a
  // 256 x 256 display, so after a Resize to another size this helper no longer gives the centre.
  PointFP Centre(CoordType type) {
    Result result;
    const PointFP p = framework->ConvertPoint(result, PointFP(128, 128), CoordType::Display, type);
    EXPECT_EQ(result, KErrorNone);
    return p;
  }

  FrameworkMapFile map;  // Web Mercator, 10 km each way from (0, 0)
  // Declared after the map because members are destroyed in reverse order: the framework goes
  // first, while its map file still exists.
  std::unique_ptr<Framework> framework;
  std::shared_ptr<CountingObserver> observer = std::make_shared<CountingObserver>();
};

TEST_F(FrameworkViewTest, LengthsAndLabelDirection) {
  // 254 dpi gives round numbers: 10 mm is 10 / 25.4 inch, times 254 makes 100 pixels. Both 72 pt
  // and 6 pc are one inch, hence 254.
  ASSERT_EQ(framework->SetResolutionDpi(254), KErrorNone);
  EXPECT_DOUBLE_EQ(framework->Pixels(10, "mm"), 100);
  EXPECT_DOUBLE_EQ(framework->Pixels(1, "in"), 254);
  EXPECT_DOUBLE_EQ(framework->Pixels(72, "pt"), 254);
  EXPECT_DOUBLE_EQ(framework->Pixels(6, "pc"), 254);
  // A unit that is not a known paper length, including an empty or null one, leaves the number as
  // it is, so 10 stays 10 whatever the resolution.
  for (const char* unit : {"px", "m", "", "mmm", static_cast<const char*>(nullptr)})
    EXPECT_EQ(framework->Pixels(10, unit), 10) << (unit ? unit : "null");

  // The setter returns the angle that was in force before the call: 0 here, then 90 when -45 is
  // set below. At 90 degrees the up vector points along positive x.
  EXPECT_EQ(framework->SetLabelUpAngle(90), 0);
  EXPECT_NEAR(framework->LabelUpAngle(), 90, 1e-12);
  EXPECT_NEAR(framework->LabelUpVector().x, 1, 1e-12);
  EXPECT_NEAR(framework->SetLabelUpAngle(-45), 90, 1e-12);
  EXPECT_NEAR(framework->LabelUpAngle(), -45, 1e-12);
  // A zero vector has no direction; it is accepted and puts the angle back to 0.
  ASSERT_EQ(framework->SetLabelUpVector(PointFP(0, 0)), KErrorNone);
  EXPECT_EQ(framework->LabelUpAngle(), 0);

  // Map metres and pixels follow the scale.
  EXPECT_NEAR(framework->MetersToPixels(framework->PixelsToMeters(37)), 37, 1e-9);
}

TEST_F(FrameworkViewTest, ExtentsAndViews) {
  RectFP extent;
  ASSERT_EQ(framework->GetMapExtent(extent, CoordType::Map), KErrorNone);
  // The same extent is read in two units: 320000 map units / 32 = 10000 metres.
  EXPECT_EQ(extent, RectFP(0, 0, 320000, 320000));
  ASSERT_EQ(framework->GetMapExtent(extent, CoordType::MapMeter), KErrorNone);
  EXPECT_EQ(extent, RectFP(0, 0, 10000, 10000));
  // In degrees: the map's own extent; the empty in-memory map is left out.
  ASSERT_EQ(framework->GetMapExtent(extent, CoordType::Degree), KErrorNone);
  EXPECT_EQ(extent, RectFP(-1.5, 50.25, 0.75, 51.125));

  RectFP view;
  ASSERT_EQ(framework->GetView(view, CoordType::Display), KErrorNone);
  EXPECT_EQ(view, RectFP(0, 0, 256, 256));

  // On a rotated view the corners differ from their box.
  ASSERT_EQ(framework->SetRotation(30), KErrorNone);
  // GetView fills either the four corners or their bounding box, depending on the type passed. At
  // 30 degrees each corner must lie inside the box or on its edge, yet none may coincide with a
  // corner of the box, which would mean the rotation had been ignored.
  FixedSizeContourFP<4, true> corners;
  ASSERT_EQ(framework->GetView(corners, CoordType::Degree), KErrorNone);
  ASSERT_EQ(framework->GetView(view, CoordType::Degree), KErrorNone);
  for (const PointFP& c : corners.points) {
    EXPECT_GE(c.x, view.minX);
    EXPECT_LE(c.x, view.maxX);
    EXPECT_GE(c.y, view.minY);
    EXPECT_LE(c.y, view.maxY);
    EXPECT_FALSE((c.x == view.minX || c.x == view.maxX) && (c.y == view.minY || c.y == view.maxY));
  }

  // 1 / cos(60 degrees) on the sphere, each way; 1 where there are no
  // degrees.
  const PointFP distortion = framework->DistortionAtPoint(PointFP(5, 60), CoordType::Degree);
  EXPECT_NEAR(distortion.x, 2, 0.01);
  EXPECT_NEAR(distortion.y, 2, 0.01);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  EXPECT_EQ(framework->DistortionAtPoint(PointFP(nan, nan), CoordType::Degree), PointFP(1, 1));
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
    // Blank lines are dropped, so the number of results can be compared with the number of points
    // sent. Reading a line stops at the first field that is not a number.
    if (!values.empty()) lines.push_back(values);
  }
  return lines;
}

TEST(FrameworkViewConversionTest, DegreesToMapUnitsAgreeWithCs2cs) {
  VELDSPIRE_REQUIRE_TOOL("cs2cs");
  // One map and the cs2cs arguments describing the same projection. The origin is the south-west
  // corner of the grid in degrees; its sign also selects the grid step below.
  struct Case {
    const char* name;
    std::unique_ptr<FrameworkMapFile> map;
    const char* cs2cs;
    PointFP origin;
  };
  Case cases[] = {
      {"Web Mercator", std::make_unique<FrameworkMapFile>(),
       "+proj=longlat +a=6378137 +b=6378137 +to +proj=merc +a=6378137 +b=6378137", PointFP(-60, -60)},
      {"UTM", std::make_unique<FrameworkMapFile>(Utm33(), KUtmExtent),
       "+proj=longlat +datum=WGS84 +to +proj=utm +zone=33 +ellps=WGS84", PointFP(10, 40)},
  };
  for (Case& c : cases) {
    auto framework = NewFramework(*c.map);
    ASSERT_TRUE(framework);
    // A grid of 11 x 11 points: 12 degrees apart on the Mercator map,
    // 1 degree apart on the UTM map.
    const double step = c.origin.x < 0 ? 12 : 1;
    std::vector<double> xy;
    std::string input;
    for (int i = 0; i <= 10; i++)
      for (int j = 0; j <= 10; j++) {
        xy.push_back(c.origin.x + i * step);
        xy.push_back(c.origin.y + j * step);
        // The text must be built before ConvertCoords runs, since that call overwrites xy in
        // place. Six decimals lose nothing because the grid lies on whole degrees.
        input += std::to_string(xy[xy.size() - 2]) + " " + std::to_string(xy.back()) + "\n";
      }
    const auto lines = Numbers(VeldspireTest::CommandOutput("printf '%s' '" + input + "' | cs2cs -f %.6f " + c.cs2cs));
    ASSERT_EQ(lines.size(), xy.size() / 2) << c.name;
    // The count is in doubles, not points: 121 points make 242 values. The values alternate x and
    // y, which is why point k sits at 2k and 2k + 1 below.
    ASSERT_EQ(framework->ConvertCoords(xy.data(), xy.size(), CoordType::Degree, CoordType::Map), KErrorNone);
    for (size_t k = 0; k < lines.size(); k++) {
      // cs2cs answers in metres, so its value is multiplied by 32 to get map units. The tolerance
      // of 1 unit is about 3 cm on the map. Further columns in the output are ignored.
      EXPECT_NEAR(xy[2 * k], lines[k][0] * 32, 1) << c.name << " " << k;
      EXPECT_NEAR(xy[2 * k + 1], lines[k][1] * 32, 1) << c.name << " " << k;
    }
  }
}

TEST(FrameworkViewConversionTest, DisplayPixelsAndBackInPlanAndPerspective) {
  FrameworkMapFile mercator;
  FrameworkMapFile utm(Utm33(), KUtmExtent);
  for (const FrameworkMapFile* map : {&mercator, &utm}) {
    auto framework = NewFramework(*map);
    ASSERT_TRUE(framework);
    ASSERT_EQ(framework->SetRotation(20), KErrorNone);
    // Plan comes first and perspective second, so the framework is still in perspective when the
    // horizon check after this loop runs.
    for (bool perspective : {false, true}) {
      ASSERT_EQ(framework->SetPerspective(perspective), KErrorNone);
      EXPECT_EQ(framework->Perspective(), perspective);
      EXPECT_EQ(framework->PerspectiveGc() != nullptr, perspective);
      // Points over the display, in degrees.
      std::vector<PointFP> degrees;
      for (int i = 0; i <= 8; i++)
        for (int j = 0; j <= 8; j++) degrees.emplace_back(i * 32, j * 32);
      // Converts the 81 points in place. The coordinate set views the x and y members inside the
      // PointFP array, with sizeof(PointFP) as the distance from one point to the next.
      ASSERT_EQ(
          framework->ConvertCoords(WritableCoordSet(&degrees[0].x, &degrees[0].y, sizeof(PointFP), degrees.size()),
                                   CoordType::Display, CoordType::Degree),
          KErrorNone);
      for (const PointFP& d : degrees) {
        double x = d.x;
        double y = d.y;
        // x and y are overwritten at each step, so the second call starts from the display
        // position the first one produced, and the result is compared with the untouched d.
        ASSERT_EQ(framework->ConvertPoint(x, y, CoordType::Degree, CoordType::Display), KErrorNone);
        ASSERT_EQ(framework->ConvertPoint(x, y, CoordType::Display, CoordType::Degree), KErrorNone);
        EXPECT_NEAR(x, d.x, 1e-7) << perspective;
        EXPECT_NEAR(y, d.y, 1e-7) << perspective;
      }
      // The camera and the plan map agree on the display centre.
      Result result;
      const PointFP centre = framework->ConvertPoint(result, PointFP(128, 128), CoordType::Display, CoordType::Map);
      // The 2D transform works in 1/64 pixel, so the centre pixel 128 becomes 8192 before the
      // inverse transform takes it back to map units.
      PointFP plan(128 * 64, 128 * 64);
      framework->MapTransform2D().InverseTransform().Transform(plan);
      EXPECT_NEAR(centre.x, plan.x, 1e-3);
      EXPECT_NEAR(centre.y, plan.y, 1e-3);
      // The 3D transform takes map units to the display pixels of the
      // conversion, in perspective too.
      const PointFP corner(degrees[10]);
      const PointFP inMap = framework->ConvertPoint(result, corner, CoordType::Degree, CoordType::Map);
      const PointFP shown = framework->ConvertPoint(result, corner, CoordType::Degree, CoordType::Display);
      Point3<double> p(inMap.x, inMap.y, 0);
      framework->MapTransform3D().Transform(p);
      EXPECT_NEAR(p.x, shown.x, 1e-6);
      EXPECT_NEAR(p.y, shown.y, 1e-6);
    }
    // Above the horizon there is no ground: the conversion fails with 13
    // and hands on no NaN.
    PerspectiveParam low;
    low.DeclinationDegrees = 25;
    low.FieldOfViewDegrees = 179;
    ASSERT_EQ(framework->SetPerspectiveParam(low), KErrorNone);
    Result result;
    const PointFP sky = framework->ConvertPoint(result, PointFP(128, -1e6), CoordType::Display, CoordType::Degree);
    EXPECT_EQ(result, KErrorProjectionOverflow);
    EXPECT_EQ(sky, PointFP(0, 0));
    // A batch containing a point above the horizon reports the same error as the single
    // conversion, and the slots of that point must still hold numbers.
    double xy[4] = {128, 200, 128, -1e6};
    EXPECT_EQ(framework->ConvertCoords(xy, 4, CoordType::Display, CoordType::Map), KErrorProjectionOverflow);
    EXPECT_FALSE(std::isnan(xy[2]) || std::isnan(xy[3]));
  }
}

TEST_F(FrameworkViewTest, SizeAndEmptyAreaNotifyNothing) {
  // Setting the present size, an empty geometry or a null array of no points succeeds without
  // changing the view, so observers are not called.
  EXPECT_EQ(framework->Resize(256, 256), KErrorNone);
  EXPECT_EQ(framework->SetView(Geometry(), 10, 0), KErrorNone);
  EXPECT_EQ(framework->SetView(nullptr, 0, 10, 0), KErrorNone);
  EXPECT_EQ(observer->Total(), 0);
  // Zero, negative and too large sizes are refused before anything changes, which the unchanged
  // observer total confirms.
  for (auto [w, h] : {std::pair{0, 10}, {10, 32768}, {-1, -1}})
    EXPECT_EQ(framework->Resize(w, h), KErrorInvalidArgument);
  EXPECT_EQ(observer->Total(), 0);

  // A new size keeps the centre.
  const PointFP centre = Centre(CoordType::Map);
  EXPECT_EQ(framework->Resize(400, 300), KErrorNone);
  EXPECT_EQ(observer->views, 1);
  Result result;
  // The middle of a 400 x 300 display is (200, 150), so the Centre helper does not apply here. The
  // tolerance of 32 units is one metre.
  const PointFP moved = framework->ConvertPoint(result, PointFP(200, 150), CoordType::Display, CoordType::Map);
  EXPECT_NEAR(moved.x, centre.x, 32);
  EXPECT_NEAR(moved.y, centre.y, 32);
  EXPECT_EQ(framework->ViewState().Width, 400);
}

TEST_F(FrameworkViewTest, ZoomIsLimitedByScaleLimits) {
  ASSERT_EQ(framework->SetViewLimits(1000, 50000, Geometry()), KErrorNone);
  // A factor below 1 zooms out and raises the scale denominator, so it stops at the maximum of
  // 50000; a factor above 1 stops at the minimum of 1000. The count of 2 further down shows one
  // notification per Zoom and none from SetViewLimits.
  EXPECT_EQ(framework->Zoom(1e-6), KErrorNone);
  EXPECT_NEAR(framework->ScaleDenominator(), 50000, 1);
  EXPECT_EQ(framework->Zoom(1e6), KErrorNone);
  EXPECT_NEAR(framework->ScaleDenominator(), 1000, 1);
  EXPECT_EQ(observer->views, 2);
  // A maximum of 0 means 1e9; limits are held within 100 to 1e9.
  ASSERT_EQ(framework->SetViewLimits(1, 0, Geometry()), KErrorNone);
  EXPECT_EQ(framework->SetScaleDenominator(10), KErrorNone);
  EXPECT_NEAR(framework->ScaleDenominator(), 100, 1);
  EXPECT_EQ(framework->SetScaleDenominator(1e12), KErrorNone);
  EXPECT_NEAR(framework->ScaleDenominator(), 1e9, 1);
}

TEST_F(FrameworkViewTest, PanLimitClosesGaps) {
  // An area wider and taller than the display: a gap on the left closes,
  // the map moving back by the gap (the smaller of gap and overhang).
  ASSERT_EQ(framework->SetView(0, 0, 64000, 64000, CoordType::Map, 0, 0), KErrorNone);
  // Although given in display pixels, the area is tied to the map position it has when the limits
  // are set. It then moves with the map, which is what lets a pan open a gap.
  Geometry wide(RectFP(-100, -100, 400, 400), CoordType::Display);
  Result result;
  const PointFP topLeft = framework->ConvertPoint(result, PointFP(-100, -100), CoordType::Display, CoordType::Map);
  ASSERT_EQ(framework->SetViewLimits(100, 0, wide), KErrorNone);
  // Panning by -150 moves the map right, taking the area's left edge from -100 to 50. The right
  // edge goes from 400 to 550, an overhang of 294 pixels. The smaller value, 50, is taken back,
  // leaving the edge at 0.
  ASSERT_EQ(framework->Pan(-150, 0), KErrorNone);
  PointFP corner = Display(topLeft.x, topLeft.y);
  EXPECT_NEAR(corner.x, 0, 1);
  EXPECT_NEAR(corner.y, -100, 1);
  // Both axes at once.
  ASSERT_EQ(framework->Pan(-30, -200), KErrorNone);
  corner = Display(topLeft.x, topLeft.y);
  EXPECT_NEAR(corner.x, 0, 1);
  EXPECT_NEAR(corner.y, 0, 1);

  // An area narrower than the display but taller, lying within it across:
  // only the vertical rule applies.
  const PointFP narrowTopLeft = framework->ConvertPoint(result, PointFP(60, -200), CoordType::Display, CoordType::Map);
  ASSERT_EQ(framework->SetViewLimits(100, 0, Geometry(RectFP(60, -200, 160, 500), CoordType::Display)), KErrorNone);
  // The top edge goes from -200 to 50 and is moved back to 0. Across, the area is 100 pixels wide
  // and already inside the display, so it stays at 60.
  ASSERT_EQ(framework->Pan(0, -250), KErrorNone);
  corner = Display(narrowTopLeft.x, narrowTopLeft.y);
  EXPECT_NEAR(corner.x, 60, 1);
  EXPECT_NEAR(corner.y, 0, 1);
}

TEST_F(FrameworkViewTest, LimitAreaSmallerThanDisplayZoomsBackIn) {
  const Geometry area(RectFP(28, 28, 228, 228), CoordType::Display);
  Result result;
  const PointFP a = framework->ConvertPoint(result, PointFP(28, 28), CoordType::Display, CoordType::Map);
  const PointFP b = framework->ConvertPoint(result, PointFP(228, 228), CoordType::Display, CoordType::Map);
  ASSERT_EQ(framework->SetViewLimits(100, 0, area), KErrorNone);
  // Halving the scale would shrink the area from 200 to 100 pixels. The view zooms in again until
  // the longer side fills the 256-pixel display, with one pixel of slack in the check.
  ASSERT_EQ(framework->Zoom(0.5), KErrorNone);
  const PointFP da = Display(a.x, a.y);
  const PointFP db = Display(b.x, b.y);
  EXPECT_GE(std::max(std::abs(db.x - da.x), std::abs(db.y - da.y)), 255);
  // Panning away brings it back into the display.
  ASSERT_EQ(framework->Pan(100, 100), KErrorNone);
  EXPECT_LE(std::abs(Display(a.x, a.y).x - 0), 1.5);
  // One notification for the Zoom and one for the Pan: the correction belongs to the call that
  // caused it and is not announced separately.
  EXPECT_EQ(observer->views, 2);

  // A geometry with an empty first contour removes the limit.
  ASSERT_EQ(framework->SetViewLimits(100, 0, Geometry()), KErrorNone);
  // The same pan as before, now uncorrected: the area's corner ends at -100 instead of being
  // brought back to 0.
  ASSERT_EQ(framework->Pan(100, 100), KErrorNone);
  EXPECT_NEAR(Display(a.x, a.y).x, -100, 1.5);
}

TEST_F(FrameworkViewTest, WholeMapLimitFollowsLoadedMaps) {
  // Without a geometry the limit is the extent of the loaded maps, which grows when another map is
  // loaded.
  ASSERT_EQ(framework->SetViewLimits(100, 0), KErrorNone);
  // A 1 km view, then its centre pushed east beyond the map.
  ASSERT_EQ(framework->SetView(0, 0, 32000, 32000, CoordType::Map, 0, 0), KErrorNone);
  ASSERT_EQ(framework->SetViewCenter(400000, 160000, CoordType::Map), KErrorNone);
  // The view is about 32000 units wide, so centred on 400000 it would lie wholly east of the map's
  // edge at 320000. The limit brings that edge back to the right side of the display, at pixel
  // 256.
  EXPECT_NEAR(Display(320000, 160000).x, 256, 1);

  const auto east = VeldspireTest::Vdm1MapFile("land", Rect(320000, 0, 960000, 320000), "East");
  ASSERT_EQ(framework->MapDataSet()->LoadMapData(FilePolicy{0}, String(east->Path()), "", nullptr), KErrorNone);
  EXPECT_GE(observer->maps, 1);
  // With the second map the extent reaches 960000, so the centre refused before is now accepted. A
  // pixel covers about 125 units here, so 64 is roughly half a pixel.
  ASSERT_EQ(framework->SetViewCenter(400000, 160000, CoordType::Map), KErrorNone);
  const PointFP centre = Centre(CoordType::Map);
  EXPECT_NEAR(centre.x, 400000, 64);
  EXPECT_NEAR(centre.y, 160000, 64);
}

TEST_F(FrameworkViewTest, FarLimitAreaAtLargeScaleIsSaturated) {
  // At 1:100 this area spans far more pixels than 32 bits hold.
  ASSERT_EQ(framework->SetViewLimits(100, 0, Geometry(RectFP(-2e9, -2e9, 2e9, 2e9), CoordType::Map)), KErrorNone);
  // The area is 4e9 units wide, or 125000 km. At 1:100 that is 1250 km on the display, so its
  // edges in pixels must be saturated; wrapped values could look like gaps and undo the pan below.
  ASSERT_EQ(framework->SetScaleDenominator(100), KErrorNone);
  const PointFP centre = Centre(CoordType::Map);
  ASSERT_EQ(framework->Pan(10, 0), KErrorNone);
  EXPECT_GT(Centre(CoordType::Map).x, centre.x);
  // A gap on the left still closes.
  ASSERT_EQ(framework->SetViewCenter(-2e9, 0, CoordType::Map), KErrorNone);
  EXPECT_NEAR(Display(-2e9, 0).x, 0, 1);

  // An area lying wholly beyond the display's left edge, more than 2^31
  // pixels away: the view moves toward it by the largest 32-bit shift.
  ASSERT_EQ(framework->SetScaleDenominator(1000), KErrorNone);
  ASSERT_EQ(framework->SetViewCenter(160000, 0, CoordType::Map), KErrorNone);
  ASSERT_EQ(framework->SetViewLimits(100, 0, Geometry(RectFP(-2e9, -1e6, -1.3e9, 1e6), CoordType::Map)), KErrorNone);
  ASSERT_EQ(framework->SetScaleDenominator(100), KErrorNone);
  // Checks a very long move to the left without requiring the view to reach the area, whose
  // nearest edge is at -1.3e9.
  EXPECT_LT(Centre(CoordType::Map).x, -1e9);
}

TEST(FrameworkViewRestoreTest, UndefinedCentreRestoresTheView) {
  FrameworkMapFile utm(Utm33(), KUtmExtent);
  auto framework = NewFramework(utm);
  ASSERT_TRUE(framework);
  auto observer = std::make_shared<CountingObserver>();
  framework->AddObserver(observer);
  const ViewState before = framework->ViewState();
  // Half a turn about a point far beyond the projection's range takes the
  // centre out of it.
  EXPECT_EQ(framework->RotateAt(180, 3.2e13, 0, CoordType::Map), KErrorProjectionOverflow);
  const ViewState after = framework->ViewState();
  EXPECT_NEAR(after.ViewCenterDegrees.x, before.ViewCenterDegrees.x, 1e-9);
  EXPECT_NEAR(after.ViewCenterDegrees.y, before.ViewCenterDegrees.y, 1e-9);
  EXPECT_EQ(after.RotationDegrees, before.RotationDegrees);
  EXPECT_EQ(after.ScaleDenominator, before.ScaleDenominator);
}

TEST_F(FrameworkViewTest, ViewStateRestoresTheView) {
  ASSERT_EQ(framework->SetView(32000, 32000, 64000, 96000, CoordType::Map, 0, 0), KErrorNone);
  ASSERT_EQ(framework->SetRotation(33), KErrorNone);
  ASSERT_EQ(framework->SetPerspective(true), KErrorNone);
  // The state goes through its XML text and back, so the test covers writing and parsing as well
  // as restoring.
  const ViewState saved(framework->ViewState().ToXml().c_str());
  EXPECT_TRUE(saved.Perspective);

  ASSERT_EQ(framework->SetViewToWholeMap(), KErrorNone);
  ASSERT_EQ(framework->SetPerspective(false), KErrorNone);
  ASSERT_EQ(framework->Resize(300, 200), KErrorNone);
  // The setup calls above have already notified, so the count is taken here. Restoring size,
  // centre, scale, rotation and perspective together must add just one.
  const int views = observer->views;
  ASSERT_EQ(framework->SetView(saved), KErrorNone);
  EXPECT_EQ(observer->views, views + 1);
  const ViewState restored = framework->ViewState();
  EXPECT_EQ(restored.Width, 256);
  EXPECT_EQ(restored.Height, 256);
  EXPECT_TRUE(restored.Perspective);
  EXPECT_NEAR(restored.ViewCenterDegrees.x, saved.ViewCenterDegrees.x, 1e-7);
  EXPECT_NEAR(restored.ViewCenterDegrees.y, saved.ViewCenterDegrees.y, 1e-7);
  EXPECT_NEAR(restored.RotationDegrees, 33, 1e-9);
  EXPECT_NEAR(restored.ScaleDenominator, saved.ScaleDenominator, 1);

  // A copy of a state that was just accepted, so the width alone can be the reason for the
  // refusal.
  ViewState bad = saved;
  bad.Width = 0;
  EXPECT_EQ(framework->SetView(bad), KErrorInvalidArgument);
  bad.Width = 40000;
  EXPECT_EQ(framework->SetView(bad), KErrorInvalidArgument);
}

TEST_F(FrameworkViewTest, PerspectiveParametersAreClamped) {
  // Applies one change to default parameters and returns the resulting camera. Starting from
  // defaults each time keeps one case from affecting the next.
  auto camera = [&](auto change) {
    PerspectiveParam param;
    change(param);
    EXPECT_EQ(framework->SetPerspectiveParam(param), KErrorNone);
    return framework->PerspectiveTransform();
  };
  const struct {
    const char* name;
    void (*given)(PerspectiveParam&);
    void (*used)(PerspectiveParam&);
  } cases[] = {
      {"field of view 0", [](PerspectiveParam& p) { p.FieldOfViewDegrees = 0; },
       [](PerspectiveParam& p) { p.FieldOfViewDegrees = 1; }},
      {"field of view 180", [](PerspectiveParam& p) { p.FieldOfViewDegrees = 180; },
       [](PerspectiveParam& p) { p.FieldOfViewDegrees = 179; }},
      {"declination 10", [](PerspectiveParam& p) { p.DeclinationDegrees = 10; },
       [](PerspectiveParam& p) { p.DeclinationDegrees = 25; }},
      {"declination 100", [](PerspectiveParam& p) { p.DeclinationDegrees = 100; },
       [](PerspectiveParam& p) { p.DeclinationDegrees = 90; }},
  };
  // The default camera serves as a control: a value out of range must give the same camera as the
  // nearest limit, and a different one from the defaults, so falling back to the defaults would
  // fail. The limits are 1 to 179 degrees for the field of view and 25 to 90 for the declination.
  const Transform3D standard = camera([](PerspectiveParam&) {});
  for (const auto& c : cases) {
    const Transform3D given = camera(c.given);
    EXPECT_TRUE(given.VirtuallyEqual(camera(c.used))) << c.name;
    EXPECT_FALSE(given.VirtuallyEqual(standard)) << c.name;
  }
  // Parameters in plan view change no view.
  EXPECT_EQ(observer->views, 0);
}

TEST_F(FrameworkViewTest, AutoFlagsMoveTheViewOnce) {
  const PointFP target(0.05, 0.04);
  PerspectiveParam param;
  param.PositionDegrees = target;
  // With an auto flag off, the given position or azimuth is applied to the view once. Afterwards
  // the stored flags are on again, while the stored position keeps its value. Both changes share
  // one notification.
  param.AutoPosition = false;
  param.AzimuthDegrees = 40;
  param.AutoAzimuth = false;
  ASSERT_EQ(framework->SetPerspectiveParam(param), KErrorNone);
  EXPECT_EQ(observer->views, 1);
  const PerspectiveParam stored = framework->PerspectiveParam();
  EXPECT_TRUE(stored.AutoPosition);
  EXPECT_TRUE(stored.AutoAzimuth);
  EXPECT_EQ(stored.PositionDegrees, target);
  const PointFP centre = Centre(CoordType::Degree);
  EXPECT_NEAR(centre.x, target.x, 1e-9);
  EXPECT_NEAR(centre.y, target.y, 1e-9);
  EXPECT_NEAR(framework->Rotation(), 40, 1e-9);

  // In perspective too, and the camera looks at the display centre.
  ASSERT_EQ(framework->SetPerspective(true), KErrorNone);
  // The local param still has both auto flags off, since they were switched on again in the
  // framework's stored parameters, so this call moves the view once more.
  param.PositionDegrees = PointFP(0.03, 0.06);
  ASSERT_EQ(framework->SetPerspectiveParam(param), KErrorNone);
  const PointFP seen = Centre(CoordType::Degree);
  EXPECT_NEAR(seen.x, 0.03, 1e-9);
  EXPECT_NEAR(seen.y, 0.06, 1e-9);
}

TEST_F(FrameworkViewTest, FailedPerspectiveParamRestoresAndFails) {
  ASSERT_EQ(framework->SetPerspective(true), KErrorNone);
  // These settings differ from the defaults, so the checks below can tell a return to the previous
  // parameters from a reset.
  PerspectiveParam first;
  first.DeclinationDegrees = 50;
  ASSERT_EQ(framework->SetPerspectiveParam(first), KErrorNone);
  const ViewState before = framework->ViewState();
  const Transform3D camera = framework->PerspectiveTransform();

  // The Web Mercator projection has no place for the pole.
  PerspectiveParam polar;
  polar.PositionDegrees = PointFP(0, 89.9999);
  polar.AutoPosition = false;
  // 70 lies within the accepted range and is valid by itself. It must still be dropped together
  // with the position, because the call takes effect as a whole or not at all.
  polar.DeclinationDegrees = 70;
  EXPECT_EQ(framework->SetPerspectiveParam(polar), KErrorProjectionOverflow);
  EXPECT_EQ(framework->PerspectiveParam(), first);
  EXPECT_TRUE(framework->PerspectiveTransform().VirtuallyEqual(camera));
  const ViewState after = framework->ViewState();
  EXPECT_NEAR(after.ViewCenterDegrees.x, before.ViewCenterDegrees.x, 1e-9);
  EXPECT_NEAR(after.ViewCenterDegrees.y, before.ViewCenterDegrees.y, 1e-9);
}

}  // namespace
