// Navigation through the framework while other threads work: fixes given
// while the loader's thread adds maps, traffic added while the routing
// thread re-routes, and frameworks destroyed in the middle of a re-route.
// Run under ThreadSanitizer (the framework_navigation stage) and
// AddressSanitizer.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "base/veldspire_file_buffer.h"
#include "base/veldspire_result.h"
#include "framework/veldspire_framework.h"
#include "framework/veldspire_framework_map_dataset.h"
#include "geometry/veldspire_geometry_object.h"
#include "navigation/veldspire_navigator.h"
#include "routing/veldspire_route.h"
#include "support/veldspire_framework_fixtures.h"
#include "support/veldspire_grid_town.h"
#include "support/veldspire_map_dataset_fixtures.h"
#include "support/veldspire_route_info2_fixtures.h"
#include "support/veldspire_stream_fixtures.h"

using namespace VeldspireCore;

namespace {

VeldspireTest::GridTownOptions FwNavThreadsTownOptions() {
  VeldspireTest::GridTownOptions options;
  options.junctions = 10;
  options.seed = 31;
  options.fast = 0;
  return options;
}

PointFP FwNavThreadsJunction(int32_t x, int32_t y) {
  const Point p = VeldspireTest::GridJunction(FwNavThreadsTownOptions(), x, y);
  return PointFP(p.x, p.y);
}

}  // namespace

class FrameworkNavigationThreadsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    s_town = new VeldspireTest::TempFile(
        VeldspireTest::StoredRoadMapFileBytes(VeldspireTest::GridTown(FwNavThreadsTownOptions())));
  }
  static void TearDownTestSuite() {
    delete s_town;
    s_town = nullptr;
  }
  static std::unique_ptr<Framework> NewTownFramework() {
    Framework::Param param;
    param.MapFileName = String(s_town->Path());
    param.StyleSheetText =
        VeldspireTest::FrameworkSheet("<layer name='roads'><line width='3' fill='#808080'/></layer>");
    param.ViewWidth = 200;
    param.ViewHeight = 200;
    Result error;
    std::unique_ptr<Framework> framework = Framework::New(error, param);
    EXPECT_EQ(error, KErrorNone);
    return framework;
  }
  // Navigating from junction (1, 1) to (1, 7), with fixes without times
  // (so that leaving the route re-routes at once).
  static std::shared_ptr<Route> Start(Framework& framework) {
    const std::vector<PointFP> points = {FwNavThreadsJunction(1, 1), FwNavThreadsJunction(1, 7)};
    EXPECT_EQ(framework.StartNavigation(RouteCoordSet(points, CoordType::Map, LocationMatchParam())), KErrorNone);
    return framework.Route();
  }
  static NavigationData Fix(const Framework& framework, const PointFP& map) {
    NavigationData fix;
    fix.Validity = NavigationData::KPositionValid;
    fix.Position = framework.ConvertPointInternal(map, CoordType::Map, CoordType::Degree);
    return fix;
  }
  // A fix `metres` east of junction (1, y).
  static NavigationData FixNear(const Framework& framework, int32_t y, double metres) {
    const PointFP junction = FwNavThreadsJunction(1, y);
    return Fix(framework, PointFP(junction.x + metres * 32, junction.y));
  }
  // A square polygon of `size` metres round the point, in map units.
  static Geometry Square(const PointFP& centre, double size) {
    Geometry square;
    square.coordType = CoordType::Map;
    square.closed = true;
    const double h = size * 16;
    for (const PointFP& p : {PointFP(centre.x - h, centre.y - h), PointFP(centre.x + h, centre.y - h),
                             PointFP(centre.x + h, centre.y + h), PointFP(centre.x - h, centre.y + h)})
      square.contours[0].push_back(OutlinePointFP(p.x, p.y));
    return square;
  }

  static VeldspireTest::TempFile* s_town;
};
VeldspireTest::TempFile* FrameworkNavigationThreadsTest::s_town = nullptr;

// The loader's thread adds maps while this thread navigates and draws: the
// map change reaches the navigator only on this thread, which then drops
// it with its route (its routing data belonged to the old set of maps).
TEST_F(FrameworkNavigationThreadsTest, NavigateWhileMapsLoadOnTheLoaderThread) {
  std::unique_ptr<Framework> framework = NewTownFramework();
  ASSERT_TRUE(framework);
  ASSERT_TRUE(Start(*framework));
  std::vector<std::unique_ptr<VeldspireTest::TempFile>> maps;
  for (int i = 0; i < 6; i++) {
    const int32_t x = 2000000 + 300000 * i;
    maps.push_back(VeldspireTest::Vdm1MapFile("land", Rect(x, x, x + 200000, x + 200000)));
  }
  std::atomic<int> loaded{0};
  for (const auto& map : maps)
    ASSERT_EQ(framework->LoadMapAsync([&](Result, const String&, const std::string&) { loaded++; }, String(map->Path()),
                                      std::string(), FilePolicy::Default),
              KErrorNone);
  for (int i = 0; i < 40 || loaded.load() < int(maps.size()); i++) {
    ASSERT_LT(i, 4000) << "the maps did not load";
    EXPECT_EQ(framework->Navigate(FixNear(*framework, 1 + (i % 6), 0)), KErrorNone);
    Result result;
    framework->MapBitmap(result, nullptr);
    EXPECT_EQ(result, KErrorNone);
  }
  ASSERT_TRUE(framework->MapDataSet()->WaitForAsyncMapLoads(30000));
  EXPECT_EQ(framework->Navigate(FixNear(*framework, 2, 0)), KErrorNone);
  EXPECT_EQ(framework->MapCount(), maps.size() + 2);
  EXPECT_FALSE(framework->Navigating()) << "the route went with the old maps";
}

// Areas closed and opened on this thread while the routing thread
// re-routes from positions off the route.
TEST_F(FrameworkNavigationThreadsTest, TrafficAddedDuringReRoutes) {
  std::unique_ptr<Framework> framework = NewTownFramework();
  ASSERT_TRUE(framework);
  ASSERT_TRUE(Start(*framework));
  ASSERT_EQ(framework->Navigate(FixNear(*framework, 1, 0)), KErrorNone);
  int reRoutes = 0;
  for (int round = 0; round < 8; round++) {
    // 60 m off the route, on alternate sides.
    const double off = (round % 2 == 0) ? 60 : -60;
    ASSERT_EQ(framework->Navigate(FixNear(*framework, 2 + round % 4, off)), KErrorNone);
    if (framework->NavigationState() == NavigationState::Routing) reRoutes++;
    uint64_t area = 0;
    EXPECT_EQ(framework->AddForbiddenArea(area, Square(FwNavThreadsJunction(4, 2 + round % 5), 40)), KErrorNone);
    uint64_t slow = 0;
    EXPECT_EQ(framework->AddPolygonSpeedLimit(slow, Square(FwNavThreadsJunction(6, 3), 80), 20, 0), KErrorNone);
    EXPECT_TRUE(framework->TrafficInfoEnabled());
    EXPECT_EQ(framework->DeleteTrafficEvent(area), KErrorNone);
    if (round % 3 == 2) {
      EXPECT_EQ(framework->ClearTrafficInfo(), KErrorNone);
    }
    // The next fixes take the new route over when it has arrived.
    for (int i = 0; i < 20 && framework->NavigationState() == NavigationState::Routing; i++) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      EXPECT_EQ(framework->Navigate(FixNear(*framework, 2 + round % 4, off + (i % 2 ? 8 : 0))), KErrorNone);
    }
  }
  EXPECT_GT(reRoutes, 0);
}

// A framework destroyed while its navigator's re-route runs: the routing
// thread finishes without calling back into it.
TEST_F(FrameworkNavigationThreadsTest, DestroyedInTheMiddleOfAReRoute) {
  for (int round = 0; round < 6; round++) {
    SCOPED_TRACE(round);
    std::unique_ptr<Framework> framework = NewTownFramework();
    ASSERT_TRUE(framework);
    ASSERT_TRUE(Start(*framework));
    ASSERT_EQ(framework->Navigate(FixNear(*framework, 1, 0)), KErrorNone);
    ASSERT_EQ(framework->Navigate(FixNear(*framework, 3, 70)), KErrorNone);
    EXPECT_EQ(framework->NavigationState(), NavigationState::Routing);
    if (round % 2) std::this_thread::sleep_for(std::chrono::milliseconds(round));
    framework.reset();
  }
}
