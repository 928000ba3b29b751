// Terrain heights of a map: heights at points from terrain rasters written
// into VDM1 maps, a new height getter when the maps change, and the
// sampling of a route's height profile.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

#include "base/veldspire_arithmetic.h"
#include "base/veldspire_file_buffer.h"
#include "draw/veldspire_map.h"
#include "find/veldspire_height.h"
#include "framework/veldspire_framework_map_dataset.h"
#include "geometry/veldspire_transform.h"
#include "mapdata/veldspire_map_object.h"
#include "mapdata/veldspire_type1_map_database.h"
#include "routing/veldspire_route.h"
#include "support/veldspire_map_dataset_fixtures.h"
#include "support/veldspire_result_fixtures.h"
#include "support/veldspire_vdm1_read.h"
#include "vdm1/veldspire_vdm1_writer.h"

using namespace VeldspireCore;
using namespace VeldspireTest;

namespace {

constexpr int KTerrainColumns = 5;
constexpr int KTerrainRows = 3;

// The height written at sample (column, row) of the raster with the base.
double TerrainSampleHeight(int base, int column, int row) { return base + 10 * column + 100 * row; }

// A map whose layer "terrain-height-metres" holds one 16-bit raster of
// KTerrainColumns by KTerrainRows samples over the bounds (file units), each sample
// holding TerrainSampleHeight.
Vdm1Writer TerrainWriter(const Rect& bounds, int base) {
  Vdm1Object raster;
  raster.type = 3;
  raster.bounds = bounds;
  raster.array.bytesPerValue = 2;
  raster.array.width = KTerrainColumns;
  raster.array.height = KTerrainRows;
  for (int row = 0; row < KTerrainRows; row++) {
    for (int column = 0; column < KTerrainColumns; column++) {
      const auto value = static_cast<uint16_t>(TerrainSampleHeight(base, column, row));
      raster.array.values.push_back(static_cast<uint8_t>(value >> 8));
      raster.array.values.push_back(static_cast<uint8_t>(value & 0xFF));
    }
  }
  return Vdm1ObjectWriter({raster}, "terrain-height-metres");
}

// A route of `metres` along a straight path between two points (map
// units), one segment of 0.1 s a metre.
Route StraightProfileRoute(const PointFP& from, const PointFP& to, double metres) {
  Route route(RouteProfile(RouteProfileType::Car), nullptr);
  const Point path[] = {Point(RoundToInt32(from.x), RoundToInt32(from.y)),
                        Point(RoundToInt32(to.x), RoundToInt32(to.y))};
  route.Segments.push_back(std::make_shared<RouteSegment>(FeatureInfo(FeatureType(8)), String("Lane"), String(),
                                                          String(), metres, metres / 10, 0, ContourView(path, 2, false),
                                                          0, Turn(), String()));
  route.Distance = metres;
  route.Time = metres / 10;
  return route;
}

// A map over a data set whose main map holds the first terrain raster.
class MapHeightsTest : public testing::Test {
 protected:
  void SetUp() override {
    m_dataSet = std::make_shared<FrameworkMapDataSet>(MakeFrameworkEngine(),
                                                      OpenVdm1(TerrainWriter(Rect(0, 0, 4000, 3000), 100)));
    m_map = std::make_unique<CMap>(m_dataSet, 256, 256);
    const auto rasters = LayerObjects(*m_dataSet->MainDb(), "terrain-height-metres");
    ASSERT_EQ(rasters.size(), 1u);
    m_transform = *rasters[0]->BitmapTransform();
  }

  // Sample (column, row) of the main map's raster in map units.
  PointFP SamplePoint(double column, double row) const {
    PointFP p(column, row);
    m_transform.Transform(p);
    return p;
  }

  std::vector<double> Heights(const std::vector<PointFP>& points) {
    return m_map->Heights(CoordSet(&points[0].x, &points[0].y, sizeof(PointFP), points.size()));
  }

  std::shared_ptr<FrameworkMapDataSet> m_dataSet;
  std::unique_ptr<CMap> m_map;
  AffineTransform m_transform;
};

TEST_F(MapHeightsTest, HeightsAtTheSamplesOfAWrittenRaster) {
  std::vector<PointFP> points;
  std::vector<double> expected;
  for (int row = 0; row < KTerrainRows; row++) {
    for (int column = 0; column < KTerrainColumns; column++) {
      points.push_back(SamplePoint(column, row));
      expected.push_back(TerrainSampleHeight(100, column, row));
    }
  }
  // Between samples the height is interpolated; outside every raster, and
  // at a point that is no number, it is not known.
  points.push_back(SamplePoint(0.5, 1.5));
  expected.push_back((TerrainSampleHeight(100, 0, 1) + TerrainSampleHeight(100, 1, 1) + TerrainSampleHeight(100, 0, 2) +
                      TerrainSampleHeight(100, 1, 2)) /
                     4);
  points.push_back(SamplePoint(40, 40));
  expected.push_back(KNoHeight);
  points.emplace_back(std::numeric_limits<double>::quiet_NaN(), 0);
  expected.push_back(KNoHeight);
  EXPECT_EQ(Heights(points), expected);
  EXPECT_TRUE(m_map->Heights(CoordSet()).empty());
}

TEST_F(MapHeightsTest, ANewGenerationOfTheDataSetGetsANewHeightGetter) {
  // The second raster lies beyond the first; its map is not loaded yet.
  const Rect farBounds(8000, 8000, 12000, 11000);
  const TempFile farMap(TerrainWriter(farBounds, 500).Write().bytes);
  const std::vector<PointFP> points{SamplePoint(1, 1), SamplePoint(0, 0)};
  const std::vector<double> before = Heights(points);
  EXPECT_EQ(before[0], TerrainSampleHeight(100, 1, 1));

  // The far raster's first sample, in map units of the loaded map.
  ASSERT_EQ(m_dataSet->LoadMapData(FilePolicy::Default, String(farMap.Path()), "", nullptr), KErrorNone);
  const auto maps = m_dataSet->MapDataBaseArray(nullptr);
  ASSERT_EQ(maps->size(), 3u);
  const auto farRasters = LayerObjects(*maps->back(), "terrain-height-metres");
  ASSERT_EQ(farRasters.size(), 1u);
  PointFP farPoint(2, 1);
  farRasters[0]->BitmapTransform()->Transform(farPoint);

  // A getter made before the load would know only the first map.
  EXPECT_EQ(Heights({farPoint, SamplePoint(1, 1)}),
            (std::vector<double>{TerrainSampleHeight(500, 2, 1), TerrainSampleHeight(100, 1, 1)}));

  const uint32_t handle = m_dataSet->LastMapHandle();
  m_dataSet->UnloadMapByHandle(handle);
  EXPECT_EQ(Heights({farPoint})[0], KNoHeight) << "the unloaded map's raster is not kept";
}

TEST_F(MapHeightsTest, AProfileSamplesEveryIntervalAndTheEnd) {
  // 250 m along the raster's first row, from column 0 to column 4.
  const Route route = StraightProfileRoute(SamplePoint(0, 0), SamplePoint(4, 0), 250);
  struct Case {
    const char* name;
    double interval;
    std::vector<double> distances;
  };
  const double KNaN = std::numeric_limits<double>::quiet_NaN();
  const double KInfinity = std::numeric_limits<double>::infinity();
  const Case cases[] = {
      {"100 m", 100, {0, 100, 200, 250}},
      {"0: every 100 m", 0, {0, 100, 200, 250}},
      {"negative: every 100 m", -5, {0, 100, 200, 250}},
      {"not a number: every 100 m", KNaN, {0, 100, 200, 250}},
      {"infinite: every 100 m", KInfinity, {0, 100, 200, 250}},
      {"125 m: the end once", 125, {0, 125, 250}},
      {"longer than the route", 1000, {0, 250}},
  };
  for (const Case& c : cases) {
    const std::vector<HeightProfilePoint> profile = m_map->HeightProfile(route, c.interval);
    ASSERT_EQ(profile.size(), c.distances.size()) << c.name;
    for (size_t i = 0; i < profile.size(); i++) {
      const double d = c.distances[i];
      const double column = 4 * d / 250;
      EXPECT_EQ(profile[i].distance, d) << c.name << " " << i;
      EXPECT_NEAR(profile[i].time, d / 10, 1e-9) << c.name << " " << i;
      EXPECT_NEAR(profile[i].height, 100 + 10 * column, 1e-6) << c.name << " " << i;
      const PointFP degrees = m_map->MapCoordinatesToDegrees(SamplePoint(column, 0));
      EXPECT_NEAR(profile[i].position.x, degrees.x, 1e-6) << c.name << " " << i;
      EXPECT_NEAR(profile[i].position.y, degrees.y, 1e-6) << c.name << " " << i;
    }
  }

  // A route of length 0 gives one point.
  const Route point = StraightProfileRoute(SamplePoint(1, 1), SamplePoint(1, 1), 0);
  const std::vector<HeightProfilePoint> single = m_map->HeightProfile(point, 100);
  ASSERT_EQ(single.size(), 1u);
  EXPECT_EQ(single[0].height, TerrainSampleHeight(100, 1, 1));
}

TEST_F(MapHeightsTest, AProfileStaysWithinItsBound) {
  // A nanometre interval on a 250 m route would give 2.5e11 points: the
  // interval is widened to keep the profile within its bound.
  const Route route = StraightProfileRoute(SamplePoint(0, 0), SamplePoint(4, 0), 250);
  const std::vector<HeightProfilePoint> profile = m_map->HeightProfile(route, 1e-9);
  ASSERT_EQ(profile.size(), CMap::KMaxHeightProfilePoints);
  EXPECT_EQ(profile.front().distance, 0);
  EXPECT_EQ(profile.back().distance, 250);
  for (size_t i = 1; i < profile.size(); i++) ASSERT_GT(profile[i].distance, profile[i - 1].distance) << i;
  EXPECT_NEAR(profile.back().height, 140, 1e-6);
}

TEST_F(MapHeightsTest, AProfileFailsWhereHeightsAreUnknown) {
  // From the raster's last column out beyond it.
  const Route route = StraightProfileRoute(SamplePoint(4, 1), SamplePoint(40, 1), 900);
  EXPECT_EQ(ErrorOf([&] { m_map->HeightProfile(route, 100); }), KErrorNotFound);
  // Heights along the same route give the unknown value instead.
  const std::vector<double> heights = Heights({SamplePoint(4, 1), SamplePoint(22, 1), SamplePoint(40, 1)});
  EXPECT_EQ(heights, (std::vector<double>{TerrainSampleHeight(100, 4, 1), KNoHeight, KNoHeight}));

  // A route without segments has no position to sample; one whose length
  // is no number cannot be sampled.
  Route empty(RouteProfile(RouteProfileType::Car), nullptr);
  EXPECT_EQ(ErrorOf([&] { m_map->HeightProfile(empty, 100); }), KErrorNotFound);
  Route endless = StraightProfileRoute(SamplePoint(0, 0), SamplePoint(4, 0), 250);
  endless.Distance = std::numeric_limits<double>::quiet_NaN();
  EXPECT_EQ(ErrorOf([&] { m_map->HeightProfile(endless, 100); }), KErrorInvalidArgument);
  endless.Distance = std::numeric_limits<double>::infinity();
  EXPECT_EQ(ErrorOf([&] { m_map->HeightProfile(endless, 100); }), KErrorInvalidArgument);
}

}  // namespace
