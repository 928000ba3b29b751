// The navigator on a real route server and A* router: a new navigator,
// starting, using, reversing and deleting routes, deferred starts and
// re-routes that arrive through the routing thread, failures between
// unconnected road networks, observers that call back into the navigator,
// the re-route request, and the nearby-object warnings it wraps.
#include "navigation/veldspire_navigator.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <limits>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "draw/veldspire_map.h"
#include "geometry/veldspire_projection.h"
#include "mapdata/veldspire_map_data.h"
#include "mapdata/veldspire_map_object.h"
#include "routing/veldspire_astar_router.h"
#include "routing/veldspire_route.h"
#include "support/veldspire_grid_town.h"
#include "support/veldspire_navigator_fixtures.h"
#include "support/veldspire_result_fixtures.h"
#include "support/veldspire_route_info2_fixtures.h"
#include "support/veldspire_router_fixtures.h"

using namespace VeldspireCore;
using VeldspireTest::ErrorOf;
using VeldspireTest::NavigatorTestLog;

namespace {

// Keeps just the positions of the navigator's route points, so that they compare directly with the
// plain points that Route::RoutePoints() gives.
std::vector<Point> NavigatorRoutePoints(const CNavigator& navigator) {
  std::vector<Point> points;
  for (const RoutePointInternal& p : navigator.RoutePoints()) points.push_back(p.Point);
  return points;
}

}  // namespace

// Without a route or a fix the plain getters answer with zero, null or empty, while the position
// getters throw KErrorNotFound. GetNavigationData is the exception among the latter: it reports
// the missing fix through an empty Validity.
TEST(NavigatorTest, ANewNavigatorHasNoRoute) {
  CNavigator navigator(VeldspireTest::NavigatorTown(), VeldspireTest::NavigatorTown(), RouterType::AStar);
  EXPECT_EQ(navigator.State(), NavigationState::None);
  EXPECT_EQ(navigator.Route(), nullptr);
  EXPECT_EQ(navigator.CurrentRouteSegment(), nullptr);
  EXPECT_EQ(navigator.DistanceToDestination(), 0);
  EXPECT_EQ(navigator.EstimatedTimeToDestination(), 0);
  EXPECT_EQ(navigator.NavigationTime(), 0);
  EXPECT_TRUE(navigator.VoiceInstruction().IsEmpty());
  EXPECT_TRUE(navigator.NearbyObjects()->empty());
  double heading = 1;
  double speed = 1;
  EXPECT_EQ(ErrorOf([&] { navigator.GetMapPos(heading, speed, nullptr); }), KErrorNotFound);
  EXPECT_EQ(ErrorOf([&] { navigator.GetPosInDegrees(); }), KErrorNotFound);
  NavigationData data;
  // Set to a non-zero value first, so that the zero expected below shows that the call wrote the
  // field.
  data.Validity = 7;
  navigator.GetNavigationData(data, heading);
  EXPECT_EQ(data.Validity, 0u);
  EXPECT_EQ(heading, 0);
}

// One navigator is taken through its whole synchronous life, and the log is cleared between steps
// so that each expected event list holds just what that step told.
TEST(NavigatorTest, StartsUsesReversesAndDeletesRoutes) {
  std::shared_ptr<CMap> map = VeldspireTest::NavigatorTown();
  CNavigator navigator(map, map, RouterType::AStar);
  NavigatorTestLog log;
  navigator.SetObserver(&log);
  const RoutePointInternal a = VeldspireTest::NavigatorJunction(0, 0);
  const RoutePointInternal b = VeldspireTest::NavigatorJunction(4, 3);

  // A single point makes no route. The request is refused before the state changes or the observer
  // hears of anything.
  EXPECT_EQ(ErrorOf([&] { navigator.Start({a}); }), KErrorNoRoute);
  EXPECT_EQ(navigator.State(), NavigationState::None);
  EXPECT_TRUE(log.Events().empty());

  navigator.Start(a, b);
  ASSERT_NE(navigator.Route(), nullptr);
  // Blocks are 100 m, so four by three of them are 500 m apart in a straight line and about 700 m
  // along the streets; 400 leaves room for the shaken junctions.
  EXPECT_GT(navigator.DistanceToDestination(), 400);
  EXPECT_EQ(navigator.DistanceToDestination(), navigator.Route()->Distance) << "no position on it yet";
  EXPECT_EQ(navigator.State(), NavigationState::NoPosition);
  EXPECT_EQ(log.Events(), (std::vector<std::string>{"state NoPosition"})) << "a started route is not announced";

  log.Clear();
  navigator.SetRoute(navigator.Route());
  EXPECT_TRUE(log.Events().empty()) << "the route already held";

  // A null route and a route built without any road are both refused, and neither disturbs the
  // route held: the event list checked further down starts before these calls and contains no
  // trace of them.
  EXPECT_EQ(ErrorOf([&] { navigator.UseRoute(nullptr); }), KErrorInvalidArgument);
  EXPECT_EQ(ErrorOf([&] { navigator.UseRoute(std::make_shared<Route>(RouteProfile(RouteProfileType::Car), nullptr)); }),
            KErrorInvalidArgument);
  RouteParam request;
  request.RoutePoints = {b, VeldspireTest::NavigatorJunction(1, 4), a};
  // CreateRoute only calculates. The navigator keeps its old route, and tells nothing, until
  // UseRoute hands it the new one.
  std::shared_ptr<Route> calculated = navigator.CreateRoute(request, nullptr);
  navigator.UseRoute(calculated);
  EXPECT_EQ(navigator.Route(), calculated);
  // Using a route also replaces the request: the two points given to Start give way to the three
  // of this route. Otherwise a later reversal or re-route would work from the wrong points.
  EXPECT_EQ(NavigatorRoutePoints(navigator), calculated->RoutePoints());
  EXPECT_EQ(navigator.RoutePoints().size(), 3u);
  EXPECT_EQ(log.Events(), (std::vector<std::string>{"route"})) << "still NoPosition";

  log.Clear();
  // Copied before the reversal, since the navigator's own list changes under it. The via point
  // must stay in the middle while the ends swap.
  const std::vector<Point> before = NavigatorRoutePoints(navigator);
  navigator.ReverseRoute();
  EXPECT_EQ(NavigatorRoutePoints(navigator), (std::vector<Point>{before[2], before[1], before[0]}));
  ASSERT_NE(navigator.Route(), nullptr);
  EXPECT_EQ(navigator.Route()->RoutePoints().front(), before[2]);

  log.Clear();
  navigator.DeleteRoute();
  EXPECT_EQ(navigator.Route(), nullptr);
  EXPECT_TRUE(navigator.RoutePoints().empty());
  // The observer hears of the empty route before the state falls back to None.
  EXPECT_EQ(log.Events(), (std::vector<std::string>{"empty route", "state None"}));
  // With the points gone as well as the route, there is nothing to reverse or to re-route to, so
  // these calls throw instead of quietly doing nothing.
  EXPECT_EQ(ErrorOf([&] { navigator.ReverseRoute(); }), KErrorNoRoute);
  EXPECT_EQ(ErrorOf([&] { navigator.StartDeferred({a}); }), KErrorNoRoute);
  EXPECT_EQ(ErrorOf([&] { navigator.StartReRouting(); }), KErrorNoRoute);
}

// The work is split between two threads: the routing thread calculates and calls OnRouteAsync, and
// the owner later collects the outcome with EndReRoutingIfReRouteDone. Until that call the
// navigator shows no route, even though one is ready.
TEST(NavigatorTest, ADeferredStartArrivesThroughTheRoutingThread) {
  std::shared_ptr<CMap> map = VeldspireTest::NavigatorTown();
  CNavigator navigator(map, map, RouterType::AStar);
  NavigatorTestLog log;
  navigator.SetObserver(&log);
  const std::vector<RoutePointInternal> points = {VeldspireTest::NavigatorJunction(0, 0),
                                                  VeldspireTest::NavigatorJunction(3, 1),
                                                  VeldspireTest::NavigatorJunction(5, 5)};
  navigator.StartDeferred(points);
  // The state is already Routing when StartDeferred returns, so a caller can poll it straight away
  // without mistaking the old state for a finished request.
  EXPECT_EQ(navigator.State(), NavigationState::Routing);
  EXPECT_EQ(navigator.VoiceInstruction().CreateUtf8String(), "Rerouting...");
  ASSERT_TRUE(log.WaitForAsync(1));
  EXPECT_NE(log.AsyncThread(), std::this_thread::get_id()) << "told on the routing thread";
  EXPECT_EQ(navigator.Route(), nullptr) << "taken over only by the owner";

  navigator.EndReRoutingIfReRouteDone();
  // The log was not cleared before, so this is the full order: StartDeferred drops the old route
  // and enters Routing, the routing thread reports, and the takeover tells the empty route, then
  // the new one, then the state.
  EXPECT_EQ(log.Events(), (std::vector<std::string>{"empty route", "state Routing", "async", "empty route", "route",
                                                    "state NewRoute"}));
  ASSERT_NE(navigator.Route(), nullptr);
  EXPECT_EQ(navigator.Route()->RoutePoints().size(), 3u);
  EXPECT_EQ(NavigatorRoutePoints(navigator), (std::vector<Point>{points[0].Point, points[1].Point, points[2].Point}))
      << "the re-route request became the route request";
  EXPECT_EQ(navigator.State(), NavigationState::NewRoute);

  log.Clear();
  navigator.EndReRoutingIfReRouteDone();
  EXPECT_TRUE(log.Events().empty()) << "taken once";

  // Another re-route gives no second "rerouting" instruction until another
  // instruction has been given.
  navigator.StartReRouting();
  EXPECT_EQ(navigator.State(), NavigationState::Routing);
  // The count of async calls goes on from the first start, although the event list was cleared,
  // hence two and not one.
  ASSERT_TRUE(log.WaitForAsync(2));
  navigator.EndReRoutingIfReRouteDone();
  EXPECT_EQ(navigator.State(), NavigationState::NewRoute);
}

// A failure on the routing thread can't be thrown there to anyone who could handle it. It is kept
// and thrown to the owner from EndReRoutingIfReRouteDone, with the state set to OffRoute.
TEST(NavigatorTest, ARouteBetweenUnconnectedNetworksEndsOffRoute) {
  std::shared_ptr<CMap> map = VeldspireTest::NavigatorTown();
  CNavigator navigator(map, map, RouterType::AStar);
  NavigatorTestLog log;
  navigator.SetObserver(&log);
  navigator.StartDeferred({VeldspireTest::NavigatorJunction(1, 1), VeldspireTest::NavigatorIsland()});
  ASSERT_TRUE(log.WaitForAsync(1));
  EXPECT_EQ(ErrorOf([&] { navigator.EndReRoutingIfReRouteDone(); }), KErrorRouteStartAndEndNotConnected);
  EXPECT_EQ(navigator.State(), NavigationState::OffRoute);
  EXPECT_EQ(navigator.Route(), nullptr) << "no route taken over";
  EXPECT_EQ(log.Events().back(), "state OffRoute");
  EXPECT_NO_THROW(navigator.EndReRoutingIfReRouteDone()) << "thrown once";
}

TEST(NavigatorTest, TheObserverMayCallBackIntoTheNavigator) {
  std::shared_ptr<CMap> map = VeldspireTest::NavigatorTown();
  CNavigator navigator(map, map, RouterType::AStar);
  NavigatorTestLog log;
  // Each call made from the observer takes the re-route mutex: called with
  // it held, they would deadlock.
  log.SetReaction([&navigator, &log](const std::string& event) {
    // This event comes on the routing thread. Reacting to it would take the route over there, and
    // not on the owner's thread as the navigator's users do.
    if (event == "async") return;
    // Sets the same observer again, so the log keeps receiving events while the calls are nested
    // inside one another.
    navigator.SetObserver(&log);
    navigator.EndReRoutingIfReRouteDone();
  });
  navigator.SetObserver(&log);
  navigator.StartDeferred({VeldspireTest::NavigatorJunction(0, 0), VeldspireTest::NavigatorJunction(2, 4)});
  ASSERT_TRUE(log.WaitForAsync(1));
  navigator.EndReRoutingIfReRouteDone();
  EXPECT_EQ(navigator.State(), NavigationState::NewRoute);
  EXPECT_NE(navigator.Route(), nullptr);
}

// Runs ReRouteRequest alone, with no navigator or thread. The section is the leg being driven: the
// points up to and including its start are dropped and the fix takes their place, so section 1 of
// five points gives the fix and points 2, 3 and 4.
TEST(NavigatorTest, TheReRouteRequestDropsThePassedLegs) {
  std::vector<RoutePointInternal> five;
  for (int i = 0; i < 5; i++) five.push_back(VeldspireTest::NavigatorJunction(i, i));
  RouteParam request;
  request.RoutePoints = five;
  // An arbitrary value that must come through unchanged, showing that the request's other settings
  // are copied along with the points.
  request.Iterations = 7;
  const Point fixPosition(5000, 7000);
  const std::shared_ptr<Projection> projection = VeldspireTest::NavigatorTown()->Db()->Projection();
  NavigationData withCourse;
  withCourse.Validity = NavigationData::KPositionValid | NavigationData::KCourseValid;
  // West, given as a negative course. The request must carry it normalised: -90 + 360 = 270.
  withCourse.Course = -90;
  NavigationData withoutCourse = withCourse;
  withoutCourse.Validity = NavigationData::KPositionValid;
  NavigationData badCourse = withCourse;
  // The validity flag still claims a course here, so the value itself has to be checked as well; a
  // heading that is not a number must count as no heading.
  badCourse.Course = std::numeric_limits<double>::quiet_NaN();

  struct Case {
    const char* name;
    int section;
    const NavigationData* fix;
    std::vector<int> kept;  // indexes of the request's points; -1 the fix
    bool heading;
  };
  const Case cases[] = {
      {"not started, no fix", -1, nullptr, {0, 1, 2, 3, 4}, false},
      {"first leg", 0, &withCourse, {-1, 1, 2, 3, 4}, true},
      {"second leg", 1, &withCourse, {-1, 2, 3, 4}, true},
      {"leg 3 of five points", 3, &withCourse, {-1, 4}, true},
      {"beyond the last leg", 9, &withCourse, {-1, 4}, true},
      {"leg 3 without a course", 3, &withoutCourse, {-1, 4}, false},
      {"leg 3, course not a number", 3, &badCourse, {-1, 4}, false},
      {"leg 2 without a fix", 2, nullptr, {2, 3, 4}, false},
  };
  // Section 9 is held to the last leg, 3, so the destination is never dropped. Without a fix
  // nothing can stand in for the leg's start, so section 2 keeps points 2, 3 and 4.
  for (const Case& c : cases) {
    const RouteParam reRoute = ReRouteRequest(request, c.section, c.fix, fixPosition, projection.get());
    EXPECT_EQ(reRoute.Iterations, 7u) << c.name;
    ASSERT_EQ(reRoute.RoutePoints.size(), c.kept.size()) << c.name;
    for (size_t i = 0; i < c.kept.size(); i++) {
      const Point expected = c.kept[i] < 0 ? fixPosition : five[size_t(c.kept[i])].Point;
      EXPECT_EQ(reRoute.RoutePoints[i].Point, expected) << c.name << " point " << i;
    }
    const RoutePointInternal& first = reRoute.RoutePoints.front();
    if (c.heading) {
      EXPECT_EQ(first.Heading, 270) << c.name;
      EXPECT_EQ(first.HeadingVector,
                projection->HeadingVector(fixPosition.x, fixPosition.y, CoordType::Map, 270, nullptr))
          << c.name;
      EXPECT_LT(first.HeadingVector.x, -1000) << c.name << ": west";
    } else {
      // A zero vector means that no direction is asked for, so the new route may leave the fix
      // either way.
      EXPECT_EQ(first.HeadingVector, Point()) << c.name;
    }
  }
  // Two points on their last leg stay two.
  request.RoutePoints = {five[0], five[1]};
  // Section 1 is past the only leg, 0, and is held to it: the fix replaces the first point and the
  // destination stays.
  EXPECT_EQ(ReRouteRequest(request, 1, &withCourse, fixPosition, projection.get()).RoutePoints.size(), 2u);
}

TEST(NavigatorTest, WrapsTheNearbyObjectWarnings) {
  std::shared_ptr<CMap> map = VeldspireTest::NavigatorTown();
  CNavigator navigator(map, map, RouterType::AStar);
  bool changed = true;
  EXPECT_EQ(navigator.SetNearbyObjectWarning(0, String(), String(), 100, 0, changed), 0u);
  EXPECT_FALSE(changed);
  // Set back to true, so that false afterwards comes from this call and not from the one before.
  changed = true;
  EXPECT_EQ(navigator.SetNearbyObjectWarning(0, String("camera"), String(), 100, 0, changed), 1u);
  EXPECT_FALSE(changed) << "no fix to search round";
  // A filter that can't be parsed is refused without using up a number: the next warning set gets
  // 2.
  EXPECT_EQ(ErrorOf([&] { navigator.SetNearbyObjectWarning(0, String("camera"), String("@@"), 100, 0, changed); }),
            KErrorCorrupt);
  EXPECT_EQ(navigator.SetVehicleTypeWarning(0, 0, changed), 2u);
  // The first deletion finds warning 1 and the second no longer does; an unknown number is
  // reported by the return value, not by an error.
  EXPECT_TRUE(navigator.DeleteNearbyObjectWarning(1, changed));
  EXPECT_FALSE(navigator.DeleteNearbyObjectWarning(1, changed));
  EXPECT_FALSE(navigator.ClearNearbyObjectWarnings()) << "nothing was found";
}

// ---------------------------------------------------------------------------
// Re-routing while the owner changes the observer, starts again or goes
// away. These run 20 times over under ThreadSanitizer.

namespace {

// Takes the re-route over once it is there; false when it did not arrive
// within a minute.
bool NavigatorAwaitReRoute(CNavigator& navigator) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  while (std::chrono::steady_clock::now() < end) {
    navigator.EndReRoutingIfReRouteDone();
    if (navigator.State() != NavigationState::Routing) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return false;
}

// An observer that must not be told anything once it is let go.
class NavigatorDetachedObserver : public MNavigatorObserver {
 public:
  // Called on the routing thread while the test's thread sets and reads the flags, hence the
  // atomics.
  void OnRouteAsync() override {
    if (m_detached.load()) m_toldAfterDetach.store(true);
  }
  std::atomic<bool> m_detached{false};
  std::atomic<bool> m_toldAfterDetach{false};
};

}  // namespace

TEST(NavigatorReRoutingTest, DeferredStartsInALoopEndInTheLastRequestsRoute) {
  std::shared_ptr<CMap> map = VeldspireTest::NavigatorTown();
  CNavigator navigator(map, map, RouterType::AStar);
  NavigatorTestLog log;
  navigator.SetObserver(&log);
  std::vector<RoutePointInternal> last;
  for (int i = 0; i < 6; i++) {
    // The last round, i = 5, asks for junction (3, 1) to junction (5, 3).
    last = {VeldspireTest::NavigatorJunction(1 + i % 3, 1), VeldspireTest::NavigatorJunction(5, 2 + i % 4)};
    navigator.StartDeferred(last);
  }
  ASSERT_TRUE(NavigatorAwaitReRoute(navigator));
  EXPECT_EQ(navigator.State(), NavigationState::NewRoute);
  ASSERT_NE(navigator.Route(), nullptr);
  // Earlier requests still running when a later one was made deliver
  // nothing: the route taken over is the last request's.
  const std::vector<Point> routePoints = navigator.Route()->RoutePoints();
  ASSERT_EQ(routePoints.size(), 2u);
  // Junctions are shaken by up to 15 m; the other requests' ends lie a
  // block (100 m) or more away.
  EXPECT_LT(std::abs(routePoints[1].x - last[1].Point.x) + std::abs(routePoints[1].y - last[1].Point.y), 1600);
  EXPECT_EQ(NavigatorRoutePoints(navigator), (std::vector<Point>{last[0].Point, last[1].Point}));
  // At least one, not exactly one: an earlier request may have finished and reported before the
  // next one replaced it.
  EXPECT_GE(log.AsyncCount(), 1u);
}

TEST(NavigatorReRoutingTest, AnObserverLetGoMidReRouteIsNeverToldAgain) {
  std::shared_ptr<CMap> map = VeldspireTest::NavigatorTown();
  CNavigator navigator(map, map, RouterType::AStar);
  for (int i = 0; i < 4; i++) {
    // A new observer on the heap each round, destroyed while the route may still be in
    // calculation, so a late call would reach freed memory.
    auto observer = std::make_unique<NavigatorDetachedObserver>();
    navigator.SetObserver(observer.get());
    navigator.StartDeferred({VeldspireTest::NavigatorJunction(0, i), VeldspireTest::NavigatorJunction(5, 5 - i)});
    // The owner lets its observer go while the route is calculated, as a
    // framework does before it is destroyed.
    navigator.SetObserver(nullptr);
    // Raised only after SetObserver has returned. A call already under way must have ended by
    // then, so any call that sees the flag came too late.
    observer->m_detached.store(true);
    EXPECT_FALSE(observer->m_toldAfterDetach.load()) << i;
    observer.reset();
    // The takeover needs no observer: the route still arrives for an owner who only polls.
    ASSERT_TRUE(NavigatorAwaitReRoute(navigator)) << i;
    EXPECT_NE(navigator.Route(), nullptr) << i;
  }

  // Swapped for another one instead: each outcome is told to exactly one.
  NavigatorTestLog first;
  NavigatorTestLog second;
  navigator.SetObserver(&first);
  navigator.StartDeferred({VeldspireTest::NavigatorJunction(1, 1), VeldspireTest::NavigatorJunction(4, 4)});
  navigator.SetObserver(&second);
  // Waiting on the observers alone, so that nothing but the navigator's
  // own locking orders the swap before the routing thread's call.
  const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  while (first.AsyncCount() + second.AsyncCount() == 0 && std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_EQ(first.AsyncCount() + second.AsyncCount(), 1u);
  ASSERT_TRUE(NavigatorAwaitReRoute(navigator));
  // Taking the route over on the owner's thread must not report the outcome a second time.
  EXPECT_EQ(first.AsyncCount() + second.AsyncCount(), 1u);
}

TEST(NavigatorReRoutingTest, ANavigatorDestroyedWithARequestQueuedGoesQuietly) {
  std::shared_ptr<CMap> map = VeldspireTest::NavigatorTown();
  NavigatorTestLog log;
  // Declared outside the navigator's block, as is the log, so that both outlive the navigator and
  // the routing thread's calls into them.
  std::atomic<int> queuedCalls{0};
  {
    CNavigator navigator(map, map, RouterType::AStar);
    navigator.SetObserver(&log);
    navigator.StartDeferred({VeldspireTest::NavigatorJunction(0, 0), VeldspireTest::NavigatorJunction(5, 5)});
    RouteParam request;
    request.RoutePoints = {VeldspireTest::NavigatorJunction(5, 0), VeldspireTest::NavigatorJunction(0, 5)};
    navigator.CreateRouteAsync(
        request, [&queuedCalls](Result, std::unique_ptr<Route>) { queuedCalls++; }, false);
  }
  // The re-route may have finished before the navigator went (and told
  // the observer once); the queued request is either run or dropped.
  EXPECT_LE(log.AsyncCount(), 1u);
  EXPECT_LE(queuedCalls.load(), 1);
  // Taken after the destructor has run. Any rise during the short sleep would mean that a routing
  // call outlived the navigator.
  const size_t told = log.AsyncCount();
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(log.AsyncCount(), told) << "nothing after the navigator is gone";
}
