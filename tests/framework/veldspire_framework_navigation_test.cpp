// The framework's navigation calls over a grid town with its A* graph:
// calls before any navigation, the follow scales, following a route fix by
// fix with the view and the track, fixes that are ignored or
// dead-reckoned, the new route of a re-route drawn by the next fix, the
// turns kept from the navigator, worded distances and times, and the
// nearby objects of the warnings in "nearby".
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "base/veldspire_char.h"
#include "base/veldspire_result.h"
#include "draw/veldspire_legend.h"
#include "framework/veldspire_framework.h"
#include "framework/veldspire_framework_map_dataset.h"
#include "framework/veldspire_track.h"
#include "geometry/veldspire_geometry_object.h"
#include "mapdata/veldspire_feature_info.h"
#include "mapdata/veldspire_map_data.h"
#include "mapdata/veldspire_map_object.h"
#include "navigation/veldspire_navigator.h"
#include "routing/veldspire_navigator_turn.h"
#include "routing/veldspire_route.h"
#include "support/veldspire_framework_fixtures.h"
#include "support/veldspire_grid_town.h"
#include "support/veldspire_map_dataset_fixtures.h"
#include "support/veldspire_route_info2_fixtures.h"
#include "support/veldspire_router_fixtures.h"
#include "support/veldspire_stream_fixtures.h"

using namespace VeldspireCore;

namespace {

VeldspireTest::GridTownOptions FwNavTownOptions() {
  VeldspireTest::GridTownOptions options;
  options.junctions = 10;
  options.seed = 23;
  options.fast = 0;
  options.trafficLights = 0.5;
  return options;
}

PointFP FwNavJunction(int32_t x, int32_t y) {
  const Point p = VeldspireTest::GridJunction(FwNavTownOptions(), x, y);
  return PointFP(p.x, p.y);
}

constexpr uint32_t KFwNavPosition = NavigationData::KPositionValid;
constexpr uint32_t KFwNavTime = NavigationData::KTimeValid;
constexpr uint32_t KFwNavSpeed = NavigationData::KSpeedValid;

// Points along the path every `step` map units (its first point included).
std::vector<PointFP> FwNavPointsAlong(const Route& route, double step) {
  std::vector<PointFP> points;
  const size_t n = route.Path.Points();
  if (n == 0) return points;
  const OutlinePoint first = route.Path.Point(0);
  points.emplace_back(first.x, first.y);
  double carried = 0;
  for (size_t i = 1; i < n; i++) {
    const OutlinePoint a = route.Path.Point(i - 1);
    const OutlinePoint b = route.Path.Point(i);
    const double length = std::hypot(double(b.x) - a.x, double(b.y) - a.y);
    double at = step - carried;
    for (; at <= length; at += step)
      points.emplace_back(a.x + (b.x - a.x) * at / length, a.y + (b.y - a.y) * at / length);
    carried = length - (at - step);
  }
  return points;
}

// Records the framework's navigation events.
class FwNavObserver : public MFrameworkObserver {
 public:
  void OnRoute(std::shared_ptr<Route> route) override { routes.push_back(route); }
  void OnState(NavigationState state) override { states.push_back(state); }
  void OnTurn(const NavigatorTurn&, const NavigatorTurn*, const NavigatorTurn*, double, double) override { turns++; }
  std::vector<std::shared_ptr<Route>> routes;
  std::vector<NavigationState> states;
  size_t turns = 0;
};

}  // namespace

class FrameworkNavigationTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    s_town =
        new VeldspireTest::TempFile(VeldspireTest::StoredRoadMapFileBytes(VeldspireTest::GridTown(FwNavTownOptions())));
  }
  static void TearDownTestSuite() {
    delete s_town;
    s_town = nullptr;
  }
  void SetUp() override {
    Framework::Param param;
    param.MapFileName = String(s_town->Path());
    param.StyleSheetText =
        VeldspireTest::FrameworkSheet("<layer name='roads'><line width='3' fill='#808080'/></layer>");
    param.ViewWidth = 400;
    param.ViewHeight = 300;
    Result error;
    framework = Framework::New(error, param);
    ASSERT_EQ(error, KErrorNone);
    ASSERT_TRUE(framework);
  }
  // A fix at the map position.
  NavigationData Fix(const PointFP& map, double time, uint32_t validity = KFwNavPosition | KFwNavTime) const {
    NavigationData fix;
    fix.Validity = validity;
    fix.Time = time;
    fix.Position = framework->ConvertPointInternal(map, CoordType::Map, CoordType::Degree);
    return fix;
  }
  std::vector<std::unique_ptr<MapObject>> Objects(const char* layer) const {
    return VeldspireTest::LayerObjects(*framework->MapDataSet()->MapDb(0, false), layer);
  }
  size_t TrackPoints() const {
    size_t count = 0;
    for (const auto& segment : framework->Track().contours) count += segment.size();
    return count;
  }
  // Starts navigating from junction (1, 1) to (1, 7).
  std::shared_ptr<Route> Start() {
    const std::vector<PointFP> points = {FwNavJunction(1, 1), FwNavJunction(1, 7)};
    EXPECT_EQ(framework->StartNavigation(RouteCoordSet(points, CoordType::Map, LocationMatchParam())), KErrorNone);
    return framework->Route();
  }

  static VeldspireTest::TempFile* s_town;
  std::unique_ptr<Framework> framework;
};
VeldspireTest::TempFile* FrameworkNavigationTest::s_town = nullptr;

TEST_F(FrameworkNavigationTest, CallsBeforeNavigationAndParameters) {
  NavigationData data;
  data.Validity = 15;
  data.Speed = 3;
  double heading = 7;
  EXPECT_EQ(framework->GetNavigationData(data, heading), KErrorNotNavigating);
  EXPECT_EQ(data.Validity, 0u);
  EXPECT_EQ(data.Speed, 0);
  EXPECT_EQ(heading, 0);
  PointFP position(5, 5);
  EXPECT_EQ(framework->GetNavigationPosition(position, CoordType::Map), KErrorNotNavigating);
  EXPECT_EQ(position, PointFP());
  EXPECT_FALSE(framework->Navigating());
  EXPECT_FALSE(framework->DeleteNearbyObjectWarning(1));
  EXPECT_FALSE(framework->ClearNearbyObjectWarnings());
  EXPECT_TRUE(framework->CopyNearbyObjects().empty());
  EXPECT_TRUE(framework->VoiceInstruction().IsEmpty());
  EXPECT_EQ(framework->DistanceToDestination(), 0);
  EXPECT_EQ(framework->FollowMode(), KFollowPosition | KFollowHeading | KFollowScale);
  // None of these makes a navigator.
  EXPECT_EQ(framework->Navigator(), nullptr);

  // The follow scales: the defaults, then refused and accepted sets.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double infinity = std::numeric_limits<double>::infinity();
  struct SpeedCase {
    double speed;
    double scale;
  };
  for (const SpeedCase c :
       {SpeedCase{20, 2000}, SpeedCase{50, 5000}, SpeedCase{80, 8000}, SpeedCase{0, 2000}, SpeedCase{20000, 1000000},
        SpeedCase{nan, 2000}, SpeedCase{infinity, 2000}, SpeedCase{-infinity, 2000}})
    EXPECT_EQ(framework->ScaleForSpeed(c.speed), c.scale) << c.speed;
  EXPECT_EQ(framework->SetFollowScale(50, 100, 200, 300), KErrorInvalidArgument);
  EXPECT_EQ(framework->SetFollowScale(1000, 3000, 2000, 9000), KErrorInvalidArgument);
  EXPECT_EQ(framework->SetFollowScale(1000, 2000, 4000, 2e9), KErrorInvalidArgument);
  EXPECT_EQ(framework->SetFollowScale(nan, 2000, 4000, 9000), KErrorInvalidArgument);
  EXPECT_EQ(framework->ScaleForSpeed(80), 8000) << "unchanged";
  EXPECT_EQ(framework->SetFollowScale(1000, 2000, 4000, 1e9), KErrorNone);
  EXPECT_EQ(framework->ScaleForSpeed(0), 1000);
  EXPECT_EQ(framework->ScaleForSpeed(80), 4000);

  // The vehicle offset: only fractions within the view.
  framework->SetVehiclePosOffset(0.1, -0.25);
  for (const PointFP& refused : {PointFP(0, 0.6), PointFP(-0.51, 0), PointFP(nan, 0)})
    framework->SetVehiclePosOffset(refused.x, refused.y);
  EXPECT_EQ(framework->VehiclePosOffset(), PointFP(0.1, -0.25));

  // Parameters are pushed into the navigator made later.
  framework->SetNavigationMinimumFixDistance(9);
  framework->SetNavigationDistanceOffRouteTolerance(33);
  framework->SetNavigationTimeOffRouteTolerance(44);
  EXPECT_EQ(framework->LoadNavigationData(), KErrorNone);
  ASSERT_NE(framework->Navigator(), nullptr);
  EXPECT_EQ(framework->Navigator()->NavigatorParam().MinimumFixDistance, 9);
  EXPECT_EQ(framework->Navigator()->NavigatorParam().DistanceOffRouteTolerance, 33);
  EXPECT_EQ(framework->Navigator()->NavigatorParam().TimeOffRouteTolerance, 44);
  EXPECT_EQ(framework->GetNavigationData(data, heading), KErrorNone) << "a navigator without a fix";
  EXPECT_EQ(framework->GetNavigationPosition(position, CoordType::Map), KErrorNotFound);
  // A new mode without a fix: stored, 6.
  EXPECT_EQ(framework->SetFollowMode(KFollowPosition), KErrorNotFound);
  EXPECT_EQ(framework->FollowMode(), KFollowPosition);

  // Disabling navigation: the previous setting, state None at once.
  EXPECT_TRUE(framework->EnableNavigation(false));
  EXPECT_FALSE(framework->NavigationEnabled());
  EXPECT_FALSE(framework->Navigator()->NavigatorParam().NavigationEnabled);
  EXPECT_EQ(framework->NavigationState(), NavigationState::None);
  EXPECT_FALSE(framework->EnableNavigation(true));
}

// Follow mode 7 with a vehicle offset: after each accepted fix the vehicle
// is at the offset from the view's centre within a pixel, the view turned
// to its heading and at the scale for its speed; the track has one point
// per accepted fix. A fix too close to the last one and a dead-reckoned
// one move neither the view nor the track.
TEST_F(FrameworkNavigationTest, TheViewAndTheTrackFollowEachAcceptedFix) {
  const std::shared_ptr<Route> route = Start();
  ASSERT_TRUE(route);
  EXPECT_TRUE(framework->Navigating());
  EXPECT_EQ(framework->NavigationState(), NavigationState::NoPosition);
  ASSERT_EQ(framework->DisplayTrack(true), KErrorNone);
  framework->StartTracking();
  framework->SetVehiclePosOffset(0.2, 0.3);

  const std::vector<PointFP> along = FwNavPointsAlong(*route, 25 * 32.0);
  ASSERT_GT(along.size(), 10u);
  double time = 1000;
  size_t accepted = 0;
  for (size_t i = 0; i < along.size(); i++) {
    SCOPED_TRACE(i);
    time += 2.5;
    ASSERT_EQ(framework->Navigate(Fix(along[i], time)), KErrorNone);
    NavigationData data;
    double heading = 0;
    ASSERT_EQ(framework->GetNavigationData(data, heading), KErrorNone);
    ASSERT_EQ(data.Time, time) << "every fix 25 m on is accepted";
    accepted++;
    EXPECT_EQ(TrackPoints(), accepted);
    const TrackPoint last = framework->Track().contours.back().back();
    EXPECT_EQ(last.time, time);
    EXPECT_NEAR(last.x, data.Position.x, 1e-9);
    EXPECT_NEAR(last.y, data.Position.y, 1e-9);

    double mapHeading = 0;
    double speed = 0;
    Point vector;
    const Point position = framework->Navigator()->GetMapPos(mapHeading, speed, &vector);
    const PointFP shown =
        framework->ConvertPointInternal(PointFP(position.x, position.y), CoordType::Map, CoordType::Display);
    EXPECT_NEAR(shown.x, 400 * 0.7, 1.0);
    EXPECT_NEAR(shown.y, 300 * 0.8, 1.0);
    EXPECT_EQ(framework->ScaleDenominator(), framework->ScaleForSpeed(speed));
    if (i > 0) {
      ASSERT_NE(vector, Point());
      EXPECT_NEAR(std::remainder(framework->Rotation() - mapHeading, 360.0), 0, 1e-6);
      const PointFP before = along[i - 1];
      const double metres = framework->DistanceInMeters(before.x, before.y, along[i].x, along[i].y, CoordType::Map);
      EXPECT_NEAR(speed, metres / 2.5 * 3.6, 0.05 * speed);
    }
    NavigationData raw;
    double radians = 0;
    framework->Navigator()->GetNavigationData(raw, radians);
    EXPECT_DOUBLE_EQ(heading, radians * 57.29577951308232) << "the heading in degrees";
    // On the route: the travelled and remaining parts are shown.
    if (i > 0 && i + 1 < along.size()) {
      EXPECT_FALSE(Objects("route/position").empty());
    }
  }
  EXPECT_EQ(Objects("track").size(), 1u);

  // A fix 1 m from the last one is ignored: 0, nothing moves.
  const ViewState before = framework->ViewState();
  const PointFP end = along.back();
  time += 1;
  EXPECT_EQ(framework->Navigate(Fix(PointFP(end.x + 32, end.y), time)), KErrorNone);
  EXPECT_EQ(framework->ViewState(), before);
  EXPECT_EQ(TrackPoints(), accepted);

  // A fix without a position is not recorded, whatever the navigator does
  // with it.
  NavigationData blind;
  blind.Validity = KFwNavTime | KFwNavSpeed;
  blind.Time = time + 2;
  blind.Speed = 30;
  EXPECT_EQ(framework->Navigate(blind), KErrorNone);
  EXPECT_EQ(TrackPoints(), accepted);

  // Without tracking nothing more is recorded.
  framework->EndTracking();
  EXPECT_EQ(framework->Navigate(Fix(along.front(), time + 10)), KErrorNone);
  EXPECT_EQ(TrackPoints(), accepted);
}

TEST_F(FrameworkNavigationTest, AChangedFollowModeMovesTheViewAtOnce) {
  const std::shared_ptr<Route> route = Start();
  ASSERT_TRUE(route);
  ASSERT_EQ(framework->SetFollowMode(0), KErrorNotFound) << "no fix yet";
  const std::vector<PointFP> along = FwNavPointsAlong(*route, 25 * 32.0);
  ASSERT_GT(along.size(), 3u);
  // Mode 0: the view stays where it is.
  const ViewState before = framework->ViewState();
  ASSERT_EQ(framework->Navigate(Fix(along[0], 10)), KErrorNone);
  ASSERT_EQ(framework->Navigate(Fix(along[1], 12)), KErrorNone);
  EXPECT_EQ(framework->ViewState().ViewCenterDegrees, before.ViewCenterDegrees);
  EXPECT_EQ(framework->ViewState().RotationDegrees, before.RotationDegrees);

  EXPECT_EQ(framework->SetFollowMode(KFollowPosition | KFollowHeading), KErrorNone);
  double heading = 0;
  double speed = 0;
  Point vector;
  const Point position = framework->Navigator()->GetMapPos(heading, speed, &vector);
  const PointFP shown =
      framework->ConvertPointInternal(PointFP(position.x, position.y), CoordType::Map, CoordType::Display);
  EXPECT_NEAR(shown.x, 200, 1.0);
  EXPECT_NEAR(shown.y, 150, 1.0);
  EXPECT_NEAR(std::remainder(framework->Rotation() - heading, 360.0), 0, 1e-6);
  EXPECT_EQ(framework->SetFollowMode(KFollowPosition | KFollowHeading), KErrorNone) << "unchanged";
}

// Off the route without fix times the navigator re-routes at once; the new
// route is drawn by the first Navigate after it arrived, and the deferred
// start is taken over the same way.
TEST_F(FrameworkNavigationTest, ANewRouteIsDrawnByTheNextFix) {
  auto observer = std::make_shared<FwNavObserver>();
  framework->AddObserver(observer);
  const std::shared_ptr<Route> route = Start();
  ASSERT_TRUE(route);
  const std::vector<PointFP> along = FwNavPointsAlong(*route, 25 * 32.0);
  ASSERT_GT(along.size(), 4u);
  ASSERT_EQ(framework->Navigate(Fix(along[0], 0, KFwNavPosition)), KErrorNone);
  ASSERT_EQ(framework->Navigate(Fix(along[1], 0, KFwNavPosition)), KErrorNone);
  EXPECT_GT(observer->turns, 0u);
  EXPECT_NE(framework->FirstTurn().Index, -1);

  // 80 m east of the route.
  const PointFP off(along[2].x + 80 * 32, along[2].y);
  ASSERT_EQ(framework->Navigate(Fix(off, 0, KFwNavPosition)), KErrorNone);
  ASSERT_EQ(framework->NavigationState(), NavigationState::Routing);
  const size_t routesBefore = observer->routes.size();
  std::shared_ptr<Route> taken;
  for (int i = 0; i < 600 && !taken; i++) {
    const PointFP next(off.x + 10 * 32 * (i % 2), off.y);
    ASSERT_EQ(framework->Navigate(Fix(next, 0, KFwNavPosition)), KErrorNone);
    if (framework->Route() && framework->Route() != route) taken = framework->Route();
    if (!taken) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ASSERT_TRUE(taken) << "no new route within half a minute";
  EXPECT_GT(observer->routes.size(), routesBefore);
  // Drawn at once: its start point object lies at the start of the new
  // route, and the route's path is in "route".
  const std::vector<std::unique_ptr<MapObject>> starts = Objects("route/start");
  ASSERT_EQ(starts.size(), 1u);
  const OutlinePoint start = starts[0]->ContourByIndex(0).Point(0);
  EXPECT_EQ(Point(start.x, start.y), framework->RouteStart());
  EXPECT_NEAR(framework->RouteStart().x, off.x, 32 * 25);
  EXPECT_FALSE(Objects("route").empty());
  // DisplayNewRoute has nothing left to draw.
  const size_t count = Objects("route").size();
  EXPECT_EQ(framework->DisplayNewRoute(), KErrorNone);
  EXPECT_EQ(Objects("route").size(), count);

  // A deferred start: not navigating until a fix takes the route over.
  const std::vector<PointFP> points = {FwNavJunction(2, 2), FwNavJunction(5, 2)};
  ASSERT_EQ(framework->StartNavigationDeferred(RouteCoordSet(points, CoordType::Map, LocationMatchParam())),
            KErrorNone);
  EXPECT_FALSE(framework->Navigating());
  for (int i = 0; i < 600 && !framework->Navigating(); i++) {
    ASSERT_EQ(framework->Navigate(Fix(PointFP(points[0].x + 64 * (i % 2), points[0].y), 0, KFwNavPosition)),
              KErrorNone);
    if (!framework->Navigating()) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_TRUE(framework->Navigating());
  EXPECT_EQ(framework->RouteEnd(), Point(int32_t(points[1].x), int32_t(points[1].y)));
}

TEST_F(FrameworkNavigationTest, TurnsStateAndWords) {
  NavigatorTurn first;
  first.Index = 4;
  first.Distance = 120;
  first.Turn.Type = TurnType::Left;
  framework->OnTurn(first, nullptr, nullptr, 500, 60);
  EXPECT_EQ(framework->FirstTurn().Index, 4);
  EXPECT_EQ(framework->SecondTurn().Index, -1);
  EXPECT_EQ(framework->FirstTurn().Turn.Type, TurnType::Left);
  EXPECT_EQ(framework->SecondTurn().Turn.Type, TurnType::None);
  EXPECT_EQ(framework->ContinuationTurn().Index, -1);
  NavigatorTurn second;
  second.Index = 5;
  framework->OnTurn(first, &second, &first, 500, 60);
  EXPECT_EQ(framework->SecondTurn().Index, 5);
  EXPECT_EQ(framework->ContinuationTurn().Index, 4);
  framework->ClearTurns();
  EXPECT_EQ(framework->FirstTurn().Index, -1);

  framework->OnState(NavigationState::Turn);
  EXPECT_EQ(framework->NavigationState(), NavigationState::Turn);
  framework->EndNavigation();
  EXPECT_EQ(framework->NavigationState(), NavigationState::None);

  // Words appended to what the text holds.
  String text("to go: ");
  framework->AppendDistance(text, 1100, false);
  EXPECT_EQ(text.CreateUtf8String(), "to go: 1.1 kilometres");
  text = String("in ");
  framework->AppendTime(text, 125);
  EXPECT_EQ(text.CreateUtf8String(), "in " + framework->TimeToString(125).CreateUtf8String());
  EXPECT_FALSE(framework->TimeToString(125).IsEmpty());
  EXPECT_EQ(framework->DistanceToString(1100, false).CreateUtf8String(), "1.1 kilometres");

  // Case words and abbreviations of the engine.
  text = String("main street");
  framework->SetCase(text, LetterCase::Title);
  EXPECT_EQ(text.CreateUtf8String(), "Main Street");
  text = String("Main Street");
  framework->AbbreviatePlacename(text);
  EXPECT_EQ(text.CreateUtf8String(), "Main St");
}

// The turn-instruction text goes to the turn-instructions legend while the
// framework shows one, and to nothing otherwise.
TEST_F(FrameworkNavigationTest, TurnInstructionTextLivesInTheTurnLegend) {
  framework->SetTurnInstructionText(String("Turn left"));
  EXPECT_TRUE(framework->TurnInstructionText().IsEmpty());
  ASSERT_EQ(framework->SetTurnInstructions(NoticeAnchor::TopRight, 60, "mm", 10, "pt", false), KErrorNone);
  framework->SetTurnInstructionText(String("Turn left into Main Street"));
  EXPECT_EQ(framework->TurnInstructionText().CreateUtf8String(), "Turn left into Main Street");
  const std::shared_ptr<Legend> legend = framework->TurnInstructionLegend();
  ASSERT_TRUE(legend);
  EXPECT_EQ(legend->TurnInstruction().CreateUtf8String(), "Turn left into Main Street");
}

// The junction points near each accepted fix appear in "nearby", drawn at
// level 6 and marked as found by an ordinary warning; deleting the warning
// takes them away.
TEST_F(FrameworkNavigationTest, NearbyObjectsAreShownInTheirLayer) {
  const std::shared_ptr<Route> route = Start();
  ASSERT_TRUE(route);
  Result error;
  const uint32_t id = framework->SetNearbyObjectWarning(error, 0, String("amenity/minor"), String(), 400, 4);
  ASSERT_EQ(error, KErrorNone);
  ASSERT_NE(id, 0u);
  EXPECT_TRUE(Objects("nearby").empty()) << "found only at a fix";
  ASSERT_EQ(framework->Navigate(Fix(FwNavJunction(1, 2), 10)), KErrorNone);
  const std::vector<std::unique_ptr<MapObject>> nearby = Objects("nearby");
  ASSERT_FALSE(nearby.empty());
  EXPECT_EQ(nearby.size(), framework->CopyNearbyObjects().size());
  for (const std::unique_ptr<MapObject>& object : nearby) {
    EXPECT_EQ(object->FeatureInfo().Level(), 6);
    EXPECT_EQ(object->StringAttributeMap()[String("_warning")], String("0"));
    EXPECT_EQ(object->Type(), MapObjectType::Polygon) << "the envelope of a point";
  }
  EXPECT_TRUE(framework->DeleteNearbyObjectWarning(id));
  EXPECT_TRUE(Objects("nearby").empty());
  EXPECT_FALSE(framework->DeleteNearbyObjectWarning(id));

  // Clearing the warnings takes the objects away too.
  const uint32_t again = framework->SetNearbyObjectWarning(error, 0, String("amenity/minor"), String(), 400, 4);
  ASSERT_EQ(error, KErrorNone);
  EXPECT_NE(again, 0u);
  const uint32_t vehicle = framework->SetVehicleTypeWarning(error, 400, 4);
  ASSERT_EQ(error, KErrorNone);
  EXPECT_NE(vehicle, 0u);
  ASSERT_EQ(framework->Navigate(Fix(FwNavJunction(1, 3), 20)), KErrorNone);
  ASSERT_FALSE(Objects("nearby").empty());
  EXPECT_TRUE(framework->ClearNearbyObjectWarnings());
  EXPECT_TRUE(Objects("nearby").empty());
}

// The vehicle-type warning finds the road beside the route that the
// vehicle is too high for; its copy in "nearby" is marked "_warning" 1,
// the point found by an ordinary warning 0.
TEST(FrameworkNearbyTest, ObjectsOfTheVehicleTypeWarningAreMarked) {
  const int32_t x = 100000, y = 100000, km = 32000;
  VeldspireTest::RoadMapSpec spec;
  spec.roadLayer = "road/minor";
  spec.roads = {{"Open Road", {{x, y}, {x + 2 * km, y}}, {}, VeldspireTest::RoadWord(9)},
                {"Low Bridge",
                 {{x, y + 640}, {x + 2 * km, y + 640}},
                 {"_maxheight=3.0"},
                 VeldspireTest::RoadWord(9, FeatureInfo::KOtherAccessRestricted)}};
  spec.points = {{"Kiosk", {{x + km / 2, y - 320}}, {}, 0}};
  VeldspireTest::TempFile file(VeldspireTest::StoredRoadMapFileBytes(spec));
  Framework::Param param;
  param.MapFileName = String(file.Path());
  param.StyleSheetText = VeldspireTest::FrameworkSheet("<layer name='road/minor'><line width='3'/></layer>");
  Result error;
  std::unique_ptr<Framework> framework = Framework::New(error, param);
  ASSERT_EQ(error, KErrorNone);
  RouteProfile profile(RouteProfileType::Car);
  profile.VehicleType.Height = 4;
  ASSERT_EQ(framework->SetRouteProfile(profile), KErrorNone);
  const std::vector<PointFP> points = {PointFP(x + 1000, y - 100), PointFP(x + 2 * km - 1000, y - 100)};
  ASSERT_EQ(framework->StartNavigation(RouteCoordSet(points, CoordType::Map, LocationMatchParam())), KErrorNone);
  ASSERT_NE(framework->SetVehicleTypeWarning(error, 400, 4), 0u);
  ASSERT_EQ(error, KErrorNone);
  ASSERT_NE(framework->SetNearbyObjectWarning(error, 0, String("amenity/minor"), String(), 400, 4), 0u);
  ASSERT_EQ(error, KErrorNone);
  NavigationData fix;
  fix.Validity = NavigationData::KPositionValid | NavigationData::KTimeValid;
  fix.Time = 10;
  fix.Position = framework->ConvertPointInternal(PointFP(x + km / 2, y), CoordType::Map, CoordType::Degree);
  ASSERT_EQ(framework->Navigate(fix), KErrorNone);
  std::map<std::string, std::string> marks;
  for (const std::unique_ptr<MapObject>& object :
       VeldspireTest::LayerObjects(*framework->MapDataSet()->MapDb(0, false), "nearby"))
    marks[object->Label().CreateUtf8String()] = object->StringAttributeMap()[String("_warning")].CreateUtf8String();
  EXPECT_EQ(marks, (std::map<std::string, std::string>{{"Kiosk", "0"}, {"Low Bridge", "1"}}));
}

// A re-route that fails (from a place no road reaches) is told by the fix
// that takes its outcome over; that fix is still recorded and followed.
TEST_F(FrameworkNavigationTest, AFailedReRouteKeepsTheFix) {
  const std::shared_ptr<Route> route = Start();
  ASSERT_TRUE(route);
  framework->StartTracking();
  ASSERT_EQ(framework->Navigate(Fix(FwNavJunction(1, 1), 0, KFwNavPosition)), KErrorNone);
  // Far east of the town, beyond every road.
  const PointFP far(FwNavJunction(9, 4).x + 5000 * 32, FwNavJunction(9, 4).y);
  ASSERT_EQ(framework->Navigate(Fix(far, 0, KFwNavPosition)), KErrorNone);
  ASSERT_EQ(framework->NavigationState(), NavigationState::Routing);
  Result result = KErrorNone;
  size_t fixes = 2;
  for (int i = 0; i < 600 && !result; i++) {
    const PointFP next(far.x + 320 * (i % 2 ? 1 : -1), far.y);
    result = framework->Navigate(Fix(next, 0, KFwNavPosition));
    fixes++;
    if (!result) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_NE(result, KErrorNone) << "the re-route did not fail";
  EXPECT_EQ(framework->NavigationState(), NavigationState::OffRoute);
  EXPECT_EQ(TrackPoints(), fixes) << "the fix that told the failure is recorded";
  const TrackPoint last = framework->Track().contours.back().back();
  const PointFP map = framework->ConvertPointInternal(PointFP(last.x, last.y), CoordType::Degree, CoordType::Map);
  const PointFP shown = framework->ConvertPointInternal(map, CoordType::Map, CoordType::Display);
  EXPECT_NEAR(shown.x, 200, 1.0) << "the view follows it";
  EXPECT_NEAR(shown.y, 150, 1.0);
}
