// Following a route fix by fix on a crossing of two roads routed by the A*
// route server: fixes too close together, speed and course from movement,
// departure, leaving the route with and without fix times, turning round,
// arriving, dead reckoning, fixes while a re-route is calculated, the
// re-route request on a later leg, and fixes whose fields cannot be used.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <ctime>
#include <limits>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "draw/veldspire_map.h"
#include "geometry/veldspire_contour.h"
#include "mapdata/veldspire_map_data.h"
#include "navigation/veldspire_navigator.h"
#include "routing/veldspire_navigator_turn.h"
#include "routing/veldspire_route.h"
#include "support/veldspire_navigator_fixtures.h"
#include "support/veldspire_result_fixtures.h"
#include "support/veldspire_time_zone.h"

using namespace VeldspireCore;
using VeldspireTest::NavigatorPoint;
using VeldspireTest::NavigatorTestLog;

namespace {

constexpr uint32_t KFixPosition = NavigationData::KPositionValid;
constexpr uint32_t KFixTime = NavigationData::KTimeValid;
constexpr uint32_t KFixSpeed = NavigationData::KSpeedValid;
constexpr uint32_t KFixCourse = NavigationData::KCourseValid;

struct NavigateOutcome {
  bool accepted = false;
  bool deadReckoned = false;
  bool nearby = false;
};

// A navigator on the crossing following the route from Long Road near its
// west end, left at the junction, up North Road.
class NavigateFixture {
 public:
  NavigateFixture() : map(VeldspireTest::NavigatorCrossing()), navigator(map, map, RouterType::AStar) {
    navigator.SetObserver(&log);
  }
  void StartTurningLeft() { navigator.Start(NavigatorPoint(101000, 100000), NavigatorPoint(110000, 112000)); }

  // A fix at the map position with the fields of `validity`.
  NavigationData Fix(int32_t x, int32_t y, double time, uint32_t validity = KFixPosition | KFixTime, double course = 0,
                     double speed = 0) const {
    NavigationData fix;
    fix.Validity = validity;
    fix.Time = time;
    fix.Position = map->Db()->MapCoordinatesToDegrees(PointFP(x, y));
    fix.Course = course;
    fix.Speed = speed;
    return fix;
  }
  NavigateOutcome Navigate(const NavigationData& fix, bool allowDeadReckoning = true) {
    NavigateOutcome outcome;
    navigator.Navigate(fix, allowDeadReckoning, outcome.accepted, outcome.deadReckoned, outcome.nearby);
    return outcome;
  }
  Point MapPosition() const {
    double heading = 0;
    double speed = 0;
    return navigator.GetMapPos(heading, speed, nullptr);
  }
  NavigationData LastFix() const {
    NavigationData data;
    double heading = 0;
    navigator.GetNavigationData(data, heading);
    return data;
  }

  std::shared_ptr<CMap> map;
  NavigatorTestLog log;
  CNavigator navigator;
};

// Holds the routing thread with a request of its own until opened, so that
// a re-route queued behind it stays in calculation.
class NavigateRoutingGate {
 public:
  explicit NavigateRoutingGate(CNavigator& navigator) {
    RouteParam request;
    request.RoutePoints = {NavigatorPoint(101000, 100000), NavigatorPoint(120000, 100000)};
    navigator.CreateRouteAsync(
        request,
        [this](Result, std::unique_ptr<Route>) {
          std::unique_lock<std::mutex> lock(m_mutex);
          m_changed.wait(lock, [this] { return m_open; });
          m_finished = true;
          m_changed.notify_all();
        },
        false);
  }
  // Waits for the held request to finish, so that it never outlives the
  // gate.
  ~NavigateRoutingGate() {
    Open();
    std::unique_lock<std::mutex> lock(m_mutex);
    m_changed.wait_for(lock, std::chrono::minutes(1), [this] { return m_finished; });
  }
  void Open() {
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_open = true;
    }
    m_changed.notify_all();
  }

 private:
  std::mutex m_mutex;
  std::condition_variable m_changed;
  bool m_open = false;
  bool m_finished = false;
};

}  // namespace

TEST(NavigatorNavigateTest, DepartsSkipsCloseFixesAndDerivesSpeedAndCourse) {
  NavigateFixture f;
  f.StartTurningLeft();
  f.log.Clear();

  NavigateOutcome out = f.Navigate(f.Fix(101000, 100000, 1000));
  EXPECT_TRUE(out.accepted);
  EXPECT_EQ(f.navigator.State(), NavigationState::Departure);
  EXPECT_FALSE(f.navigator.VoiceInstruction().IsEmpty()) << "the departure is announced";
  EXPECT_EQ(f.log.TurnCount(), 1u);
  EXPECT_EQ(f.log.Events(), (std::vector<std::string>{"state Departure", "turn"}));

  // 3 m on: under the minimum fix distance of 4 m.
  out = f.Navigate(f.Fix(101096, 100000, 1001));
  EXPECT_FALSE(out.accepted);
  EXPECT_EQ(f.MapPosition(), Point(101000, 100000));
  EXPECT_EQ(f.log.TurnCount(), 1u);
  EXPECT_TRUE(f.navigator.VoiceInstruction().IsEmpty()) << "emptied by every call";

  // 100 m east in 10 s: 36 km/h, heading east.
  out = f.Navigate(f.Fix(104200, 100000, 1010));
  EXPECT_TRUE(out.accepted);
  const NavigationData last = f.LastFix();
  EXPECT_EQ(last.Validity & (KFixSpeed | KFixCourse), KFixSpeed | KFixCourse);
  EXPECT_NEAR(last.Speed, 36, 0.1);
  EXPECT_NEAR(last.Course, 90, 0.1);
  EXPECT_EQ(f.navigator.State(), NavigationState::Turn);
  EXPECT_EQ(f.log.LastTurn().Turn.Type, TurnType::Left);
  EXPECT_NEAR(f.log.LastTurn().Distance, 181, 3) << "from x 104200 to the junction at 110000";
  EXPECT_NEAR(f.navigator.DistanceToDestination(), 181 + 375, 5);
  ASSERT_NE(f.navigator.CurrentRouteSegment(), nullptr);
  EXPECT_EQ(f.navigator.CurrentRouteSegment()->Name.CreateUtf8String(), "Long Road");
  ASSERT_NE(f.navigator.NextRouteSegment(), nullptr);
  EXPECT_EQ(f.navigator.NextRouteSegment()->Name.CreateUtf8String(), "North Road");
  double heading = 0;
  double speed = 0;
  Point vector;
  f.navigator.GetMapPos(heading, speed, &vector);
  EXPECT_NEAR(heading, 90, 0.5) << "clockwise from map up";
  EXPECT_GT(vector.x, 1000);
  const Point3<double> degrees = f.navigator.GetPosInDegrees();
  EXPECT_EQ(degrees.z, 1010);
}

TEST(NavigatorNavigateTest, TurnsRoundOnceAndArrives) {
  NavigateFixture f;
  f.StartTurningLeft();
  f.Navigate(f.Fix(101000, 100000, 0));
  f.Navigate(f.Fix(104200, 100000, 10));
  ASSERT_EQ(f.navigator.State(), NavigationState::Turn);

  // Driving west on the eastbound route.
  const size_t turns = f.log.TurnCount();
  f.Navigate(f.Fix(103800, 100000, 20, KFixPosition | KFixTime | KFixCourse, 270));
  EXPECT_EQ(f.navigator.State(), NavigationState::TurnRound);
  EXPECT_EQ(f.navigator.VoiceInstruction().CreateUtf8String(), "Turn around where possible.");
  f.Navigate(f.Fix(103400, 100000, 30, KFixPosition | KFixTime | KFixCourse, 270));
  EXPECT_EQ(f.navigator.State(), NavigationState::TurnRound);
  EXPECT_TRUE(f.navigator.VoiceInstruction().IsEmpty()) << "said once";
  EXPECT_EQ(f.log.TurnCount(), turns) << "no turns announced while turned round";

  // Up North Road: 30 m before the end a turn of no type, 20 m before it
  // the arrival.
  f.Navigate(f.Fix(110000, 100000, 100, KFixPosition | KFixTime | KFixCourse, 0));
  f.Navigate(f.Fix(110000, 112000 - 30 * 32, 140, KFixPosition | KFixTime | KFixCourse, 0));
  EXPECT_EQ(f.navigator.State(), NavigationState::Turn);
  EXPECT_EQ(f.log.LastTurn().Turn.Type, TurnType::None);
  EXPECT_NEAR(f.log.LastTurn().Distance, 30, 1);
  f.Navigate(f.Fix(110000, 112000 - 20 * 32, 141, KFixPosition | KFixTime | KFixCourse, 0));
  EXPECT_EQ(f.navigator.State(), NavigationState::Arrival);
  EXPECT_EQ(f.navigator.VoiceInstruction().CreateUtf8String(), "You have arrived.");
  EXPECT_NEAR(f.navigator.DistanceToDestination(), 20, 1);
}

TEST(NavigatorNavigateTest, LeavesTheRouteAndReRoutes) {
  struct Case {
    const char* name;
    bool times;
  };
  for (const Case c : {Case{"with fix times", true}, Case{"without fix times", false}}) {
    NavigateFixture f;
    f.StartTurningLeft();
    const uint32_t bits = KFixPosition | (c.times ? KFixTime : 0);
    f.Navigate(f.Fix(101000, 100000, 0, bits));
    f.Navigate(f.Fix(103000, 100000, 10, bits));
    // 25 m north of Long Road.
    f.Navigate(f.Fix(104000, 100800, 20, bits));
    EXPECT_EQ(f.navigator.State(), c.times ? NavigationState::OffRoute : NavigationState::Routing) << c.name;
    if (c.times) {
      f.Navigate(f.Fix(104400, 100800, 40, bits));
      EXPECT_EQ(f.navigator.State(), NavigationState::OffRoute) << "30 s since the last fix on the route";
      f.Navigate(f.Fix(104800, 100800, 41, bits));
      EXPECT_EQ(f.navigator.State(), NavigationState::Routing) << "31 s";
    }
    EXPECT_EQ(f.navigator.VoiceInstruction().CreateUtf8String(), "Rerouting...") << c.name;
    ASSERT_TRUE(f.log.WaitForAsync(1)) << c.name;
    f.log.Clear();
    // The next fix takes the new route over and departs on it.
    const NavigateOutcome out = f.Navigate(f.Fix(105400, 100000, 50, bits));
    EXPECT_TRUE(out.accepted) << c.name;
    EXPECT_EQ(f.log.Events(),
              (std::vector<std::string>{"empty route", "route", "state NewRoute", "state Departure", "turn"}))
        << c.name;
    ASSERT_NE(f.navigator.Route(), nullptr);
    EXPECT_EQ(f.navigator.RoutePoints().size(), 2u) << c.name;
  }
}

TEST(NavigatorNavigateTest, FixesWhileReRoutingAreStoredNotMatched) {
  NavigateFixture f;
  f.StartTurningLeft();
  f.Navigate(f.Fix(101000, 100000, 0, KFixPosition));
  NavigateRoutingGate gate(f.navigator);
  f.Navigate(f.Fix(104000, 101000, 10, KFixPosition));
  ASSERT_EQ(f.navigator.State(), NavigationState::Routing);
  const size_t turns = f.log.TurnCount();
  const NavigateOutcome out = f.Navigate(f.Fix(106000, 100000, 20, KFixPosition));
  EXPECT_TRUE(out.accepted);
  EXPECT_EQ(f.MapPosition(), Point(106000, 100000)) << "stored";
  EXPECT_EQ(f.navigator.State(), NavigationState::Routing);
  EXPECT_EQ(f.log.TurnCount(), turns) << "not matched";
  gate.Open();
  ASSERT_TRUE(f.log.WaitForAsync(1));
  f.Navigate(f.Fix(107000, 100000, 30, KFixPosition));
  EXPECT_EQ(f.navigator.State(), NavigationState::Departure);
}

TEST(NavigatorNavigateTest, TheReRouteOnALaterLegStartsAtThePosition) {
  NavigateFixture f;
  // Five points along Long Road: legs 0 to 3; leg 3 runs from x 113000 to
  // 125000.
  f.navigator.Start({NavigatorPoint(101000, 100000), NavigatorPoint(104000, 100000), NavigatorPoint(107000, 100000),
                     NavigatorPoint(113000, 100000), NavigatorPoint(125000, 100000)});
  for (int32_t x = 101000; x <= 116000; x += 1500) f.Navigate(f.Fix(x, 100000, 0, KFixPosition));
  ASSERT_NE(f.navigator.CurrentRouteSegment(), nullptr);
  EXPECT_EQ(f.navigator.CurrentRouteSegment()->Section, 3);
  // 40 m off the route, heading north-east, without fix times: re-routed
  // at once from the position to the last point.
  f.Navigate(f.Fix(117000, 101280, 0, KFixPosition | KFixCourse, 45));
  ASSERT_EQ(f.navigator.State(), NavigationState::Routing);
  ASSERT_TRUE(f.log.WaitForAsync(1));
  f.Navigate(f.Fix(117500, 101280, 0, KFixPosition | KFixCourse, 45));
  const std::vector<RoutePointInternal>& points = f.navigator.RoutePoints();
  ASSERT_EQ(points.size(), 2u);
  EXPECT_EQ(points[0].Point, Point(117000, 101280));
  EXPECT_EQ(points[0].Heading, 45);
  EXPECT_NE(points[0].HeadingVector, Point());
  EXPECT_EQ(points[1].Point, Point(125000, 100000));
}

TEST(NavigatorNavigateTest, DeadReckonsAlongTheRoute) {
  NavigateFixture f;
  f.StartTurningLeft();
  f.Navigate(f.Fix(101000, 100000, 0, KFixPosition | KFixTime | KFixSpeed, 0, 36));
  // 2 s at 36 km/h without a position: 20 m on along the route.
  NavigationData blind;
  blind.Validity = KFixTime;
  blind.Time = 2;
  NavigateOutcome out = f.Navigate(blind);
  EXPECT_TRUE(out.deadReckoned);
  EXPECT_TRUE(out.accepted);
  EXPECT_NEAR(f.MapPosition().x, 101000 + 20 * 32, 8);
  EXPECT_EQ(f.MapPosition().y, 100000);
  EXPECT_NEAR(f.LastFix().Speed, 36, 1e-9);

  // Without dead reckoning nothing moves.
  blind.Time = 4;
  out = f.Navigate(blind, false);
  EXPECT_FALSE(out.deadReckoned || out.accepted);

  // The speed of the last fix beyond any road (10^6 km/h, the largest
  // double): the step leaves the route or the plane, nothing moves and
  // nothing overflows.
  for (const double speed : {1e6, std::numeric_limits<double>::max()}) {
    NavigateFixture fast;
    fast.StartTurningLeft();
    fast.Navigate(fast.Fix(101000, 100000, 0, KFixPosition | KFixTime | KFixSpeed, 0, speed));
    NavigationData next;
    next.Validity = KFixTime;
    next.Time = 2;
    out = fast.Navigate(next);
    EXPECT_TRUE(out.deadReckoned) << speed;
    EXPECT_FALSE(out.accepted) << speed;
    EXPECT_EQ(fast.MapPosition(), Point(101000, 100000)) << speed;
  }
}

TEST(NavigatorNavigateTest, FieldsThatCannotBeUsedCountAsAbsent) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double infinity = std::numeric_limits<double>::infinity();
  struct Case {
    const char* name;
    double longitude;
    double latitude;
    bool accepted;
  };
  const Case cases[] = {
      {"longitude not a number", nan, 0.9, false},       {"latitude infinite", 0.1, infinity, false},
      {"latitude beyond the pole", 0.1, 90.5, false},    {"longitude beyond 180", 181, 0.9, false},
      {"map units beyond 32 bits", 0.1, 89.9999, false}, {"a usable position", 0.1, 0.5, true},
  };
  for (const Case& c : cases) {
    NavigateFixture f;
    f.StartTurningLeft();
    NavigationData fix;
    fix.Validity = KFixPosition | KFixTime;
    fix.Position = PointFP(c.longitude, c.latitude);
    fix.Time = 5;
    EXPECT_EQ(f.Navigate(fix).accepted, c.accepted) << c.name;
    if (!c.accepted) {
      EXPECT_EQ(f.navigator.State(), NavigationState::NoPosition) << c.name;
    }
  }

  // Speed, course and time that are not finite are dropped: speed and
  // course are worked out again, the time is the clock's.
  NavigateFixture f;
  f.StartTurningLeft();
  f.Navigate(f.Fix(101000, 100000, 0));
  NavigationData fix = f.Fix(104200, 100000, 10, KFixPosition | KFixTime | KFixSpeed | KFixCourse, infinity, nan);
  EXPECT_TRUE(f.Navigate(fix).accepted);
  EXPECT_NEAR(f.LastFix().Speed, 36, 0.1);
  EXPECT_NEAR(f.LastFix().Course, 90, 0.1);
  fix = f.Fix(107400, 100000, nan);
  EXPECT_TRUE(f.Navigate(fix).accepted);
  EXPECT_GT(f.navigator.NavigationTime(), 1e9) << "seconds since 1970";
}

TEST(NavigatorNavigateTest, AFixWithoutTimeTakesLocalSecondsSince1970) {
  struct Case {
    const char* zone;
    double offset;  // seconds ahead of UTC in December
  };
  for (const Case c : {Case{"UTC", 0}, Case{"Europe/Berlin", 3600}, Case{"America/New_York", -5 * 3600}}) {
    VeldspireTest::TScopedTimeZone zone(c.zone);
    NavigateFixture f;
    f.StartTurningLeft();
    const double before = double(std::time(nullptr));
    f.Navigate(f.Fix(101000, 100000, 0, KFixPosition));
    const double after = double(std::time(nullptr));
    std::tm local{};
    const std::time_t now = std::time(nullptr);
    localtime_r(&now, &local);
    // The zone's offset now (summer time included where it applies).
    const double offset = double(local.tm_gmtoff) - (local.tm_isdst > 0 ? 3600 : 0);
    EXPECT_EQ(offset, c.offset) << c.zone;
    EXPECT_GE(f.navigator.NavigationTime(), before + offset) << c.zone;
    EXPECT_LE(f.navigator.NavigationTime(), after + offset + (local.tm_isdst > 0 ? 3600 : 0)) << c.zone;
  }
}

TEST(NavigatorNavigateTest, TheWrongWayNeedsALineWithAnEnd) {
  // A route whose last segment is a single point (a destination stub):
  // a fix matched there has no line to compare its course with.
  NavigateFixture f;
  auto route = std::make_shared<Route>(RouteProfile(RouteProfileType::Car), f.map->Db()->Projection());
  const Point road[] = {Point(101000, 100000), Point(105000, 100000)};
  const Point stub[] = {Point(105000, 100000)};
  Turn ahead;
  ahead.Type = TurnType::Ahead;
  route->Segments.push_back(std::make_shared<RouteSegment>(FeatureInfo(FeatureType(9)), String("Long Road"), String(),
                                                           String(), 125, 12, 0, ContourView(road, 2, false), 0, Turn(),
                                                           String()));
  route->Segments.push_back(std::make_shared<RouteSegment>(FeatureInfo(FeatureType(9)), String("Long Road"), String(),
                                                           String(), 0, 0, 0, ContourView(stub, 1, false), 0, ahead,
                                                           String()));
  route->Distance = 125;
  route->Time = 12;
  for (const Point& p : road) route->Path.AppendPoint(OutlinePoint(p.x, p.y));
  f.navigator.UseRoute(route);
  f.Navigate(f.Fix(101000, 100000, 0));
  const NavigateOutcome out = f.Navigate(f.Fix(105000, 100000, 10, KFixPosition | KFixTime | KFixCourse, 270));
  EXPECT_TRUE(out.accepted);
  EXPECT_NE(f.navigator.State(), NavigationState::OffRoute);
}

TEST(NavigatorNavigateTest, ANullRouteIsNoRouteToFollow) {
  // SetRoute takes any route, null too: fixes, nearby warnings and a
  // re-route must then work without one.
  NavigateFixture f;
  f.StartTurningLeft();
  bool changed = false;
  f.navigator.SetVehicleTypeWarning(500, 0, changed);
  f.navigator.SetRoute(nullptr);
  EXPECT_EQ(f.navigator.Route(), nullptr);
  EXPECT_TRUE(f.Navigate(f.Fix(101000, 100000, 0)).accepted);
  EXPECT_EQ(f.navigator.State(), NavigationState::None);
  f.navigator.SetVehicleTypeWarning(600, 0, changed);
  f.navigator.StartReRouting();
  EXPECT_EQ(f.navigator.State(), NavigationState::Routing);
  EXPECT_FALSE(f.navigator.VoiceInstruction().IsEmpty());
  ASSERT_TRUE(f.log.WaitForAsync(1));
  EXPECT_TRUE(f.Navigate(f.Fix(102000, 100000, 10)).accepted);
  ASSERT_NE(f.navigator.Route(), nullptr) << "the re-route's route is followed";
  EXPECT_EQ(f.navigator.State(), NavigationState::Departure);
}
