/*
 * Checks the framework's searches and measurements: finding objects by text, area and display
 * position, addresses and location summaries, terrain heights, and areas and lengths. The search
 * tests put their own objects into the in-memory map and compare the ids or the number of objects
 * found. The measuring tests pass geometries or coordinate sets straight in and need no stored
 * objects. Signed areas are part of what is checked: anticlockwise contours count as positive and
 * clockwise ones as negative.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "base/veldspire_arithmetic.h"
#include "find/veldspire_find_param.h"
#include "framework/veldspire_framework.h"
#include "mapdata/veldspire_address.h"
#include "mapdata/veldspire_feature_info.h"
#include "mapdata/veldspire_map_object.h"
#include "support/veldspire_command_tool.h"
#include "support/veldspire_framework_fixtures.h"
#include "support/veldspire_map_object_fixtures.h"

using namespace VeldspireCore;
using VeldspireTest::CommandOutput;
using VeldspireTest::FrameworkMapFile;
using VeldspireTest::NewFramework;

// A framework over the small map with named points in the in-memory map,
// near 0.05 E 0.05 N.
struct FrameworkFindTest : testing::Test {
  void SetUp() override {
    framework = NewFramework(map);
    ASSERT_TRUE(framework);
    // Scale and centre are fixed so that the view covers the place where the tests put their
    // points.
    ASSERT_EQ(framework->SetScaleDenominator(20000), KErrorNone);
    ASSERT_EQ(framework->SetViewCenter(0.05, 0.05, CoordType::Degree), KErrorNone);
  }
  // Returns the new object's id. The check is an EXPECT because gtest's ASSERT macros can be used
  // only in functions that return void; if the insertion fails, the test goes on and is marked as
  // failed.
  uint64_t AddPoint(const char* layer, double lon, double lat, const char* attributes) {
    uint64_t id = 0;
    EXPECT_EQ(framework->InsertPointMapObject(Framework::MemoryMapHandle(), String(layer), lon, lat, CoordType::Degree,
                                              VeldspireTest::Attributes(attributes), FeatureInfo(), id, false),
              KErrorNone);
    return id;
  }
  // Keeps the order of the search results, so a caller that does not rely on that order sorts the
  // ids first.
  static std::vector<uint64_t> Ids(const std::vector<std::unique_ptr<MapObject>>& objects) {
    std::vector<uint64_t> ids;
    for (const auto& object : objects) ids.push_back(object->Id());
    return ids;
  }

  // Declared before the framework so that it outlives it.
  FrameworkMapFile map;
  std::unique_ptr<Framework> framework;
};

TEST_F(FrameworkFindTest, FindTextAndFindInLayerFillTheVectorAnew) {
  const uint64_t mill = AddPoint("poi", 0.05, 0.05, "Mill");
  const uint64_t mill2 = AddPoint("poi", 0.06, 0.06, "Mill");
  AddPoint("poi", 0.04, 0.04, "Forge");

  std::vector<std::unique_ptr<MapObject>> objects;
  ASSERT_EQ(framework->FindText(objects, 10, String("Mill"), StringMatchMethod::Exact, String("poi"), String()),
            KErrorNone);
  std::vector<uint64_t> ids = Ids(objects);
  // The order of the matches is not part of the check. Once sorted, the ids equal {mill, mill2}
  // because the point inserted first has the lower id.
  std::sort(ids.begin(), ids.end());
  EXPECT_EQ(ids, (std::vector<uint64_t>{mill, mill2}));

  // The same search through Find with a default parameter record.
  FindParam param;
  param.MaxObjectCount = 10;
  param.Text = String("Mill");
  param.Layers = String("poi");
  std::vector<std::unique_ptr<MapObject>> direct;
  ASSERT_EQ(framework->Find(direct, param), KErrorNone);
  EXPECT_EQ(direct.size(), 2u);

  // The vector still holds two objects from the first search. A size of 1 shows both that the
  // limit is kept and that old results are dropped, not added to.
  ASSERT_EQ(framework->FindText(objects, 1, String("Mill"), StringMatchMethod::Exact, String("poi"), String()),
            KErrorNone);
  EXPECT_EQ(objects.size(), 1u);

  // The corners may come in any order; only the point inside is found.
  ASSERT_EQ(framework->FindInLayer(objects, 10, String("poi"), 0.055, 0.055, 0.045, 0.045, CoordType::Degree),
            KErrorNone);
  EXPECT_EQ(Ids(objects), (std::vector<uint64_t>{mill}));

  // A failing find leaves the vector empty.
  FindParam bad;
  // The brackets are never closed, so the condition cannot be parsed. The vector still holds the
  // mill from the search before, which makes the empty result meaningful.
  bad.Condition = String("((");
  EXPECT_NE(framework->Find(objects, bad), KErrorNone);
  EXPECT_TRUE(objects.empty());
}

TEST_F(FrameworkFindTest, AddressesOfObjectsAndPoints) {
  AddPoint("poi", 0.05, 0.05, "Mill");
  std::vector<std::unique_ptr<MapObject>> objects;
  ASSERT_EQ(framework->FindText(objects, 1, String("Mill"), StringMatchMethod::Exact, String(), String()), KErrorNone);
  ASSERT_EQ(objects.size(), 1u);

  Address address;
  // Filled in beforehand to show that the address is cleared even when none is found.
  address.Country = String("stale");
  EXPECT_EQ(framework->GetAddressFast(address, *objects[0]), KErrorNotFound);
  EXPECT_TRUE(address.Country.IsEmpty());

  // A point's summary carries its location with hemisphere letters.
  String summary("stale");
  // The longitude comes first, and the signs turn into letters: -0.25 becomes 0.250000W and -0.125
  // becomes 0.125000S, with six decimals.
  ASSERT_EQ(framework->GetGeoCodeSummary(summary, -0.25, -0.125, CoordType::Degree), KErrorNone);
  const std::string text = summary.CreateUtf8String();
  // Searching backwards from position 0 can match only at the very start, so this tests the prefix
  // and leaves open what follows it.
  EXPECT_EQ(text.rfind("(0.250000W,0.125000S)", 0), 0u) << text;
}

// The display point is rounded half away from zero and the radius up: a
// road whose drawn edge is 2.5 pixels right of (11, 20) is found from
// (10.5, 20) with radius 2.1 (searched as 3 about (11, 20)), but neither
// from (10.4, 20) nor with radius 2.
TEST(FrameworkFindInDisplayTest, RoundsThePointAndTheRadius) {
  FrameworkMapFile map;
  const auto framework =
      NewFramework(map, VeldspireTest::FrameworkSheet("<layer name='road'><line width='8px' fill='#808080'/></layer>"));
  ASSERT_TRUE(framework);
  // A new Geometry already has one empty contour, which is why contours[0] can be filled without
  // adding one.
  Geometry road;
  road.coordType = CoordType::Display;
  for (const double y : {0.0, 250.0}) {
    OutlinePointFP point{};
    // The road is 8 pixels wide about x = 17.5, so its left edge is at 13.5. Its ends at y = 0 and
    // y = 250 are far enough from y = 20 not to matter.
    point.x = 17.5;
    point.y = y;
    road.contours[0].push_back(point);
  }
  uint64_t id = 0;
  ASSERT_EQ(framework->InsertMapObject(Framework::MemoryMapHandle(), String("road"), road,
                                       VeldspireTest::Attributes("Long Road"), FeatureInfo(), id, false),
            KErrorNone);
  std::vector<std::unique_ptr<MapObject>> objects;
  const struct {
    double x;
    double radius;
    bool found;
  } cases[] = {{10.5, 2.1, true}, {10.4, 2.1, false}, {10.5, 2.0, false}, {11.0, 2.0, false}, {12.0, 2.0, true}};
  // A search reaches the rounded x plus the rounded-up radius and must get to 13.5. 10.5 with 2.1
  // gives 11 + 3 = 14, found; 10.4 gives 10 + 3 = 13, not found; 11 with 2 gives 13, not found; 12
  // with 2 gives 14, found.
  for (const auto& c : cases) {
    ASSERT_EQ(framework->FindInDisplay(objects, 10, c.x, 20, c.radius), KErrorNone);
    EXPECT_EQ(objects.size(), c.found ? 1u : 0u) << c.x << " " << c.radius;
  }
  // Coordinates beyond the integers saturate.
  EXPECT_EQ(framework->FindInDisplay(objects, 10, 1e300, -1e300, 1e300), KErrorNone);
  // Not-a-number has no nearest integer, and converting it directly is undefined in C++. The call
  // must still return normally and report no error.
  EXPECT_EQ(framework->FindInDisplay(objects, 10, NAN, NAN, NAN), KErrorNone);
}

TEST_F(FrameworkFindTest, HeightsWithoutTerrainAreUnknown) {
  Result result;
  // With no points the result is still KErrorNotFound, and the vector is empty.
  const std::vector<double> none = framework->Heights(result, CoordSet(), CoordType::Degree);
  EXPECT_EQ(result, KErrorNotFound);
  EXPECT_TRUE(none.empty());

  const double xy[] = {0.01, 0.02, 0.03, 0.04};
  for (const CoordType type : {CoordType::Degree, CoordType::Map}) {
    // The set takes the first x, the first y, the step in bytes and the count. Stepping over two
    // doubles reads the points (0.01, 0.02) and (0.03, 0.04) from one array.
    const std::vector<double> heights = framework->Heights(result, CoordSet(xy, xy + 1, 2 * sizeof(double), 2), type);
    EXPECT_EQ(result, KErrorNotFound);
    // There is one entry for each point even though the call reports an error; -32768 stands for
    // an unknown height.
    EXPECT_EQ(heights, (std::vector<double>{-32768, -32768}));
  }
}

// A geometry in degrees of the points (longitude, latitude).
static Geometry DegreeGeometry(const std::vector<std::vector<PointFP>>& contours, bool closed) {
  Geometry geometry;
  geometry.coordType = CoordType::Degree;
  geometry.closed = closed;
  // Removes the contour that a new Geometry starts with; otherwise an empty one would come first
  // and shift the contour indexes used by the tests.
  geometry.contours.clear();
  for (const auto& points : contours) {
    geometry.contours.emplace_back();
    for (const PointFP& p : points) {
      // The braces zero the point's other fields, so that only x and y are given.
      OutlinePointFP point{};
      point.x = p.x;
      point.y = p.y;
      geometry.contours.back().push_back(point);
    }
  }
  return geometry;
}

TEST_F(FrameworkFindTest, AKilometreSquareNearTheEquator) {
  // 1 km is about 0.0089932 degrees of longitude at the equator and
  // 0.0090437 degrees of latitude.
  const double dx = 0.00898315;
  const double dy = 0.00904369;
  const std::vector<PointFP> anticlockwise = {{0, 0}, {dx, 0}, {dx, dy}, {0, dy}};
  double area = 0;
  double length = 0;
  ASSERT_EQ(framework->GetAreaAndLength(DegreeGeometry({anticlockwise}, true), area, length), KErrorNone);
  // The four sides of 1 km enclose a million square metres and add up to 4000 metres. The closing
  // side is not in the point list; it comes from the closed flag.
  EXPECT_NEAR(area, 1e6, 1e3);
  EXPECT_NEAR(length, 4000, 2);

  const std::vector<PointFP> clockwise(anticlockwise.rbegin(), anticlockwise.rend());
  double reversedArea = 0;
  ASSERT_EQ(framework->GetAreaAndLength(DegreeGeometry({clockwise}, true), reversedArea, length), KErrorNone);
  // Reversing the points flips the sign of the area and leaves its size the same.
  EXPECT_NEAR(reversedArea, -area, 1e-6 * area);

  // Open: lines only, the lengths summed over the contours.
  ASSERT_EQ(framework->GetAreaAndLength(DegreeGeometry({anticlockwise, anticlockwise}, false), area, length),
            KErrorNone);
  EXPECT_EQ(area, 0);
  // An open contour has no closing side, so each has three sides of 1 km, and two contours make
  // 6000 metres.
  EXPECT_NEAR(length, 6000, 3);

  // One contour at a time; an index beyond the contours is refused.
  const Geometry two = DegreeGeometry({anticlockwise, clockwise}, true);
  ASSERT_EQ(framework->GetContourAreaAndLength(two, 1, area, length), KErrorNone);
  // Index 1 is the clockwise contour, so the negative area also shows that the right one was
  // measured.
  EXPECT_NEAR(area, -1e6, 1e3);
  // Set to a value other than zero so that the check below shows that a refused index clears the
  // outputs.
  area = 5;
  EXPECT_EQ(framework->GetContourAreaAndLength(two, 2, area, length), KErrorInvalidArgument);
  EXPECT_EQ(area, 0);
  EXPECT_EQ(length, 0);

  // The same in map units: the points are converted one by one.
  std::vector<double> xy;
  for (const PointFP& p : anticlockwise) {
    Result result;
    const PointFP m = framework->ConvertPoint(result, p, CoordType::Degree, CoordType::Map);
    ASSERT_EQ(result, KErrorNone);
    xy.push_back(m.x);
    xy.push_back(m.y);
  }
  const CoordSet mapPoints(xy.data(), xy.data() + 1, 2 * sizeof(double), 4);
  EXPECT_NEAR(framework->PolygonArea(mapPoints, CoordType::Map), 1e6, 2e3);
  // A polyline is not closed, so the same four points give three sides, 3000 metres, not the 4000
  // of the square.
  EXPECT_NEAR(framework->PolylineLength(mapPoints, CoordType::Map), 3000, 2);
}

// Random polygons and lines in degrees agree with GeographicLib's
// Planimeter.
TEST_F(FrameworkFindTest, AreasAndLengthsAgreeWithPlanimeter) {
  VELDSPIRE_REQUIRE_TOOL("Planimeter");
  // The fixed seed gives the same sequence of random numbers on each run, so a failure can be
  // repeated.
  std::mt19937 random(60);
  // With steps of at most 2 degrees the points stay within 172 degrees of longitude and 72 of
  // latitude, clear of the 180th meridian and the poles.
  std::uniform_real_distribution<double> lon(-170, 170);
  std::uniform_real_distribution<double> lat(-70, 70);
  std::uniform_real_distribution<double> step(-2, 2);
  for (int round = 0; round < 8; round++) {
    std::vector<PointFP> points;
    const PointFP start(lon(random), lat(random));
    const int count = 3 + round;
    std::ostringstream input;
    // Seventeen significant digits carry a double through text and back unchanged, so both sides
    // measure exactly the same points.
    input.precision(17);
    for (int i = 0; i < count; i++) {
      points.emplace_back(start.x + step(random), start.y + step(random));
      input << points.back().y << ' ' << points.back().x << "\\n";
    }
    for (const bool closed : {true, false}) {
      // The points are passed as an argument, and %b makes printf expand the line ends written in
      // them. The -l option has Planimeter measure a line instead of a polygon.
      const std::string output = CommandOutput("printf '%b' '" + input.str() + "' | Planimeter" +
                                               (closed ? std::string() : std::string(" -l")));
      int n = 0;
      double perimeter = 0;
      double expectedArea = 0;
      // For a line Planimeter prints just the count and the length, so two values are enough here;
      // the area is used only in the closed case.
      ASSERT_GE(std::sscanf(output.c_str(), "%d %lf %lf", &n, &perimeter, &expectedArea), 2) << output;
      double area = 0;
      double length = 0;
      ASSERT_EQ(framework->GetAreaAndLength(DegreeGeometry({points}, closed), area, length), KErrorNone);
      EXPECT_NEAR(length, perimeter, 1e-6 * perimeter);
      // Reads the coordinates straight from the vector, stepping by whole PointFP objects, so the
      // vector must stay unchanged while the set is in use.
      const CoordSet set(&points[0].x, &points[0].y, sizeof(PointFP), points.size());
      if (closed) {
        // The sign is compared as well. Random polygons may cross themselves and have parts that
        // cancel, so a small fixed tolerance is added for areas close to zero.
        EXPECT_NEAR(area, expectedArea, 1e-6 * std::abs(expectedArea) + 1e-3);
        EXPECT_NEAR(framework->PolygonArea(set, CoordType::Degree), expectedArea, 1e-6 * std::abs(expectedArea) + 1e-3);
      } else {
        EXPECT_EQ(area, 0);
        EXPECT_NEAR(framework->PolylineLength(set, CoordType::Degree), perimeter, 1e-6 * perimeter);
      }
    }
  }
}
