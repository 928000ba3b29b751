// The framework's route profiles on a map whose turn-expanded hierarchy
// stores its own profiles: a new framework starts with the first, custom
// profiles are refused without touching the style sheet, the stored ones
// are chosen by index.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "base/veldspire_result.h"
#include "base/veldspire_stream.h"
#include "framework/veldspire_framework.h"
#include "routing/veldspire_route.h"
#include "routing/veldspire_route_profile.h"
#include "support/veldspire_framework_fixtures.h"
#include "support/veldspire_stream_fixtures.h"
#include "support/veldspire_tech_writer.h"

using namespace VeldspireCore;

namespace {

constexpr int32_t KFwProfileSpacing = 3200;
const Point KFwProfileOrigin{16000, 16000};

// The car profile under another name, in its XML form.
std::string FwNamedCarProfileXml(const std::string& name) {
  RouteProfile profile(RouteProfileType::Car);
  profile.Name = name;
  MemoryOutputStream out;
  if (profile.WriteAsXml(out) != KErrorNone) return {};
  return std::string(out.Bytes().begin(), out.Bytes().end());
}

// A grid town whose contracted turn-expanded hierarchy stores two profiles.
std::vector<uint8_t> FwTechMapBytes() {
  const VeldspireTest::TechGraph graph = VeldspireTest::TechGridGraph(4, 4, KFwProfileSpacing, KFwProfileOrigin, 7);
  VeldspireTest::TechTableSpec spec;
  spec.profiles = {FwNamedCarProfileXml("first car"), FwNamedCarProfileXml("second car")};
  const VeldspireTest::TechTables tables =
      VeldspireTest::TechWriteTables(graph, VeldspireTest::TechContract(graph), spec);
  return VeldspireTest::Vdm1RoadMapWriter(VeldspireTest::TechRoadMap(tables, 0, false, spec.extent)).Write().bytes;
}

}  // namespace

class FrameworkRouteProfilesTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { s_map = new VeldspireTest::TempFile(FwTechMapBytes()); }
  static void TearDownTestSuite() {
    delete s_map;
    s_map = nullptr;
  }
  void SetUp() override {
    Framework::Param param;
    param.MapFileName = String(s_map->Path());
    param.StyleSheetText = VeldspireTest::FrameworkSheet("");
    Result error;
    framework = Framework::New(error, param);
    ASSERT_EQ(error, KErrorNone);
    ASSERT_TRUE(framework);
  }

  static VeldspireTest::TempFile* s_map;
  std::unique_ptr<Framework> framework;
};
VeldspireTest::TempFile* FrameworkRouteProfilesTest::s_map = nullptr;

TEST_F(FrameworkRouteProfilesTest, StartsWithTheFirstStoredProfile) {
  ASSERT_EQ(framework->BuiltInRouteProfileCount(), 2u);
  EXPECT_EQ(framework->RouteProfile()->Name, "first car");
  ASSERT_NE(framework->BuiltInRouteProfile(1), nullptr);
  EXPECT_EQ(framework->BuiltInRouteProfile(1)->Name, "second car");
  EXPECT_EQ(framework->BuiltInRouteProfile(2), nullptr);
  EXPECT_EQ(framework->BuiltInRouteProfileIndex(), 0u);
  // A copy keeps the profile of its source.
  Result error;
  const std::unique_ptr<Framework> copy = framework->Copy(error, false, false);
  ASSERT_EQ(error, KErrorNone);
  EXPECT_EQ(copy->RouteProfile()->Name, "first car");
}

TEST_F(FrameworkRouteProfilesTest, CustomProfilesAreRefusedAndSetNoVariable) {
  RouteProfile custom(RouteProfileType::Walk);
  custom.Name = "custom walk";
  EXPECT_EQ(framework->SetRouteProfile(custom), KErrorUnimplemented);
  EXPECT_EQ(framework->SetRouteProfileType(RouteProfileType::Cycle), KErrorUnimplemented);
  EXPECT_EQ(framework->RouteProfile()->Name, "first car");
  EXPECT_EQ(framework->StyleSheetVariables().count(String("ROUTE_PROFILE")), 0u);
  // Refusing the profile makes no navigator.
  EXPECT_EQ(framework->Navigator(), nullptr);
}

TEST_F(FrameworkRouteProfilesTest, StoredProfilesAreChosenByIndex) {
  EXPECT_EQ(framework->SetBuiltInRouteProfile(framework->BuiltInRouteProfileCount()), KErrorInvalidArgument);
  EXPECT_EQ(framework->Navigator(), nullptr);
  EXPECT_EQ(framework->RouteProfile()->Name, "first car");
  EXPECT_EQ(framework->BuiltInRouteProfileIndex(), 0u);

  ASSERT_EQ(framework->SetBuiltInRouteProfile(1), KErrorNone);
  ASSERT_NE(framework->Navigator(), nullptr) << "made by the choice";
  EXPECT_EQ(framework->BuiltInRouteProfileIndex(), 1u);
  EXPECT_EQ(framework->RouteProfile()->Name, "second car");
  // Another router kind discards the navigator with the choice, and the
  // profiles are read again for it.
  framework->SetPreferredRouterType(RouterType::AStar);
  EXPECT_EQ(framework->Navigator(), nullptr);
  EXPECT_EQ(framework->BuiltInRouteProfileIndex(), 0u);
  EXPECT_EQ(framework->BuiltInRouteProfileCount(), 2u) << "the hierarchy is the only route data";
}

// Routes on the stored profiles come back assembled from the hierarchy and
// can be made current.
TEST_F(FrameworkRouteProfilesTest, RoutesAreCalculatedOnAStoredProfile) {
  const double far = KFwProfileSpacing * 3;
  const RouteCoordSet points(std::vector<PointFP>{PointFP(KFwProfileOrigin.x, KFwProfileOrigin.y),
                                                  PointFP(KFwProfileOrigin.x + far, KFwProfileOrigin.y + far)},
                             CoordType::Map, LocationMatchParam());
  for (uint32_t index : {0u, 1u}) {
    ASSERT_EQ(framework->SetBuiltInRouteProfile(index), KErrorNone);
    Result error;
    std::shared_ptr<Route> route = framework->CreateRoute(error, *framework->RouteProfile(), points);
    ASSERT_EQ(error, KErrorNone) << index;
    ASSERT_NE(route, nullptr);
    EXPECT_FALSE(route->Segments.empty());
    EXPECT_GT(route->Distance, far * 2 / 32 * 0.9) << "at least the two sides of the grid, in metres";
    EXPECT_EQ(framework->UseRoute(route), KErrorNone);
  }
}
