// The route server: lazy router creation and its failure, routes through
// several points, the best-order search, the worker's queue (override,
// empty and throwing callbacks, destruction), range cost limits, the
// arrival heading, and routing on the worker while the owner's thread reads
// the same map file.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "base/veldspire_result.h"
#include "draw/veldspire_map.h"
#include "framework/veldspire_framework_map_dataset.h"
#include "geometry/veldspire_contour.h"
#include "geometry/veldspire_outline.h"
#include "mapdata/veldspire_map_data.h"
#include "mapdata/veldspire_memory_map_database.h"
#include "navigation/veldspire_traffic.h"
#include "routing/veldspire_astar_router.h"
#include "routing/veldspire_location_match_param.h"
#include "routing/veldspire_route.h"
#include "routing/veldspire_route_info2.h"
#include "routing/veldspire_route_server.h"
#include "support/veldspire_grid_town.h"
#include "support/veldspire_result_fixtures.h"
#include "support/veldspire_route_info2_fixtures.h"
#include "support/veldspire_router_fixtures.h"

using namespace VeldspireCore;
using VeldspireTest::ErrorOf;

namespace {

// Junction indexes run from 0 to 11 in both directions.
constexpr int32_t KServerTownSize = 12;

// Called anew for the map and for each junction's position. The fixed seed and sizes make both
// describe the same town, so the options must not vary between calls.
VeldspireTest::GridTownOptions ServerTownOptions() {
  VeldspireTest::GridTownOptions options;
  options.junctions = KServerTownSize;
  options.seed = 7;
  options.oneWay = 0.1;
  options.restrictions = 0.1;
  options.trafficLights = 0.1;
  return options;
}

// The grid town with its A* graph stored as route table 10.
VeldspireTest::RoadMapSpec StoredServerTownSpec() {
  // Works in two passes: the town is first built without route tables, a routing graph is made
  // from it and written out, and the tables are then added to the same spec, so that roads and
  // graph match.
  VeldspireTest::RoadMapSpec spec = VeldspireTest::GridTown(ServerTownOptions());
  auto source = VeldspireTest::SourceMap(spec);
  // The graph gets a bare pointer to the source map, so the map has to be declared first and
  // thereby outlive it.
  AStar::CRouteInfo graph(nullptr, std::vector<CMapDataBase*>{source.get()}, false, true, nullptr, nullptr);
  const VeldspireTest::StoredTables tables = VeldspireTest::WrittenTables(graph);
  spec.routeTables.push_back({10, tables.table10});
  spec.routeTables.push_back({12, tables.table12});
  return spec;
}

// Turns the spec with its route tables into a map file and opens that, so the server finds its
// graph in the map as stored data.
std::shared_ptr<CMap> StoredServerTown() {
  return VeldspireTest::RoadMap(VeldspireTest::Vdm1RoadMapFrom(StoredServerTownSpec()));
}

// Sets the position only; everything else about the point keeps its default.
RoutePointInternal ServerJunction(int32_t x, int32_t y) {
  RoutePointInternal point;
  point.Point = VeldspireTest::GridJunction(ServerTownOptions(), x, y);
  return point;
}

// Leaves the other settings at their defaults: points are visited in the given order, and for the
// best-order search both ends are fixed.
RouteParam ServerRequest(const std::vector<RoutePointInternal>& points) {
  RouteParam request;
  request.RoutePoints = points;
  return request;
}

// Reduces the outline points to their coordinates, so that two routes can be compared as plain
// point lists.
std::vector<Point> PathPoints(const Route& route) {
  std::vector<Point> points;
  for (size_t i = 0; i < route.Path.Points(); i++) {
    const OutlinePoint p = route.Path.Point(i);
    points.emplace_back(p.x, p.y);
  }
  return points;
}

// A gate the worker's callback waits at until the test opens it.
class ServerGate {
 public:
  // The gate stays open for good, so it makes no difference whether Open or Wait comes first.
  void Open() {
    {
      // The flag changes under the mutex; otherwise a waiter could test it, miss the change and
      // then sleep through the notification.
      std::lock_guard<std::mutex> lock(m_mutex);
      m_open = true;
    }
    m_changed.notify_all();
  }
  void Wait() {
    std::unique_lock<std::mutex> lock(m_mutex);
    // The predicate covers both a gate opened earlier and a wake-up without cause.
    m_changed.wait(lock, [this] { return m_open; });
  }

 private:
  std::mutex m_mutex;
  std::condition_variable m_changed;
  bool m_open = false;
};

// The names of the callbacks that ran, in order.
class ServerLog {
 public:
  // The callback keeps bare pointers to the log and the gates, so these have to live until it has
  // run; the tests make sure of that with WaitFor.
  RouteServer::TCallback Entry(std::string name, ServerGate* wait = nullptr, ServerGate* started = nullptr) {
    return [this, name, wait, started](Result result, std::unique_ptr<Route> route) {
      // Signals before it waits: the test opens the second gate only after it has seen the first,
      // so the other order would leave both threads waiting.
      if (started) started->Open();
      // Waits before taking the log's mutex, so that the log stays readable while the callback is
      // held up.
      if (wait) wait->Wait();
      std::lock_guard<std::mutex> lock(m_mutex);
      m_names.push_back(name);
      m_results.push_back(result);
      // Counts only callbacks that were given a route; a failed request, or one without points,
      // passes none.
      m_routes += route ? 1 : 0;
      m_changed.notify_all();
    };
  }
  // Waits until `count` callbacks have run; returns their names.
  std::vector<std::string> WaitFor(size_t count) {
    // There is no time limit, so count must be a number of callbacks that really will run. More
    // may have run by the time it returns, and their names are then included.
    std::unique_lock<std::mutex> lock(m_mutex);
    m_changed.wait(lock, [&] { return m_names.size() >= count; });
    return m_names;
  }
  // The codes stand in the same order as the names, since each callback adds both under one lock.
  std::vector<uint32_t> Results() {
    std::lock_guard<std::mutex> lock(m_mutex);
    std::vector<uint32_t> codes;
    for (const Result& r : m_results) codes.push_back(r.Code());
    return codes;
  }
  int Routes() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_routes;
  }

 private:
  std::mutex m_mutex;
  std::condition_variable m_changed;
  std::vector<std::string> m_names;
  std::vector<Result> m_results;
  int m_routes = 0;
};

}  // namespace

// One stored town for the whole suite; each test makes its own server.
class RouteServerTest : public ::testing::Test {
 protected:
  // Building the town and its graph is the costly part, so it is done once. The tests share the
  // map and must not change it.
  static void SetUpTestSuite() { s_map = StoredServerTown(); }
  // Drops the suite's reference here instead of leaving it to the destruction of static objects at
  // program end.
  static void TearDownTestSuite() { s_map.reset(); }
  static std::shared_ptr<CMap> s_map;
};
std::shared_ptr<CMap> RouteServerTest::s_map;

// The first call that needs a router creates it, even when there is nothing to route; before that
// the server reports None, whatever type it was asked for.
TEST_F(RouteServerTest, NoPointsCreateTheRouterAndOnePointIsRefused) {
  RouteServer server(s_map, VeldspireCore::RouterType::AStar);
  EXPECT_EQ(server.RouterType(), VeldspireCore::RouterType::None);
  EXPECT_EQ(server.CreateRoute(RouteParam(), nullptr), nullptr);
  EXPECT_EQ(server.RouterType(), VeldspireCore::RouterType::AStar);
  EXPECT_EQ(ErrorOf([&] { server.CreateRoute(ServerRequest({ServerJunction(1, 1)}), nullptr); }),
            KErrorInvalidArgument);
  // The best-order path has its own handling of points, so the lower limit is checked there as
  // well.
  RouteParam best = ServerRequest({ServerJunction(1, 1)});
  best.BestOrder = true;
  EXPECT_EQ(ErrorOf([&] { server.CreateRoute(best, nullptr); }), KErrorInvalidArgument);
}

TEST_F(RouteServerTest, AMultiPointRouteVisitsThePointsInOrderWithStatistics) {
  // None as the wanted type leaves the choice of router to the server.
  RouteServer server(s_map, VeldspireCore::RouterType::None);
  const RouteParam request = ServerRequest({ServerJunction(1, 1), ServerJunction(8, 2), ServerJunction(3, 9)});
  RouteCreationData statistics;
  // A value the calculation has to replace, which shows that the statistics passed in are really
  // filled.
  statistics.NodeRequests = 12345;
  std::unique_ptr<Route> route = server.CreateRoute(request, &statistics);
  ASSERT_NE(route, nullptr);
  const std::vector<Point> vias = route->RoutePoints();
  ASSERT_EQ(vias.size(), 3u);
  for (size_t i = 0; i < 3; i++) {
    // Route points are matched to the road network, so they may lie a little off the requested
    // positions; 32 * 30 allows 960 units in each direction.
    EXPECT_NEAR(vias[i].x, request.RoutePoints[i].Point.x, 32 * 30) << i;
    EXPECT_NEAR(vias[i].y, request.RoutePoints[i].Point.y, 32 * 30) << i;
  }
  EXPECT_GT(statistics.RouteCalculationTime, 0);
  EXPECT_NE(statistics.NodeRequests, 12345u);

  // Three points, both ends fixed: one movable point, so the best-order
  // request routes them in the given order.
  RouteParam best = request;
  best.BestOrder = true;
  best.Iterations = 100;
  std::unique_ptr<Route> same = server.CreateRoute(best, nullptr);
  ASSERT_NE(same, nullptr);
  // With one movable point there is no order to search, and both requests have to give the same
  // path.
  EXPECT_EQ(PathPoints(*same), PathPoints(*route));
}

// The points lie on row 5 at x = 0, 10, 3 and 7. Only the start is fixed, so the shortest way is
// to go along the row, 0, 3, 7, 10, and x has to grow from each point to the next.
TEST_F(RouteServerTest, TheBestOrderVisitsPointsAlongARowInTurn) {
  RouteServer server(s_map, VeldspireCore::RouterType::AStar);
  RouteParam request =
      ServerRequest({ServerJunction(0, 5), ServerJunction(10, 5), ServerJunction(3, 5), ServerJunction(7, 5)});
  request.BestOrder = true;
  // With a fixed end the point at x = 7 would have to stay last, and the order along the row would
  // be impossible.
  request.EndFixed = false;
  // Enough for all orders of the three movable points, of which there are 3! = 6.
  request.Iterations = 100;
  std::unique_ptr<Route> route = server.CreateRoute(request, nullptr);
  ASSERT_NE(route, nullptr);
  const std::vector<Point> vias = route->RoutePoints();
  ASSERT_EQ(vias.size(), 4u);
  for (size_t i = 1; i < vias.size(); i++) EXPECT_LT(vias[i - 1].x, vias[i].x) << i;
}

TEST(RouteServerBestOrderTest, OrdersComeFromNearestNeighbourToursUpToTheBudget) {
  // A start and three points east of it at growing distances.
  const std::vector<Point> points = {{0, 0}, {3000, 0}, {1000, 0}, {2100, 0}};
  struct Case {
    uint32_t iterations;
    // A budget of 100 is more than the 3! = 6 possible orders, so 6 are tried; a budget of 0 still
    // tries one, so that there is a result.
    uint32_t tried;
  };
  for (const Case& c : {Case{100, 6}, Case{2, 2}, Case{0, 1}}) {
    std::set<std::pair<size_t, size_t>> legs;
    int repeats = 0;
    const Router::TBestOrder best =
        Router::FindBestOrder(points, true, false, c.iterations, [&](size_t from, size_t to) -> uint64_t {
          // A leg asked for a second time counts as a repeat. Each cost stands for a route
          // calculation in real use, so the search has to remember the costs it was given.
          if (!legs.insert({from, to}).second) repeats++;
          // Costs by straight-line distance, except that 2 to 3 is dear.
          const int64_t d = std::abs(points[from].x - points[to].x);
          // The dear leg makes the first tour 0, 2, 3, 1 cost 1000 + 100000 + 900 = 101900, while
          // 0, 2, 1, 3 costs 1000 + 2000 + 900 = 3900.
          return uint64_t(from == 2 && to == 3 ? 100000 : d);
        });
    EXPECT_EQ(best.OrdersTried, c.tried) << c.iterations;
    EXPECT_EQ(repeats, 0) << c.iterations;
    // The first order is the nearest-neighbour tour 0, 2, 3, 1; its dear
    // leg makes the later orders cheaper, 0, 2, 1, 3 the cheapest.
    if (c.tried == 1) {
      // Shows that the nearest neighbour is chosen by straight-line distance and not by the cost
      // function: by cost, point 1 at 2000 would follow point 2, not point 3 at 100000.
      EXPECT_EQ(best.Order, (std::vector<size_t>{0, 2, 3, 1}));
    }
    if (c.tried == 6) {
      EXPECT_EQ(best.Order, (std::vector<size_t>{0, 2, 1, 3}));
    }
  }
  // A free start tries at least one order per point.
  const Router::TBestOrder free =
      Router::FindBestOrder(points, false, false, 1, [](size_t, size_t) -> uint64_t { return 1; });
  // The budget of 1 is exceeded on purpose: each of the four points gets its turn as the start.
  EXPECT_EQ(free.OrdersTried, 4u);
  // Fewer than two movable points are refused.
  EXPECT_EQ(ErrorOf([&] {
              // Three points with both ends fixed leave one to move. CreateRoute accepts such a
              // request because it then keeps the given order instead of relying on this search.
              Router::FindBestOrder({{0, 0}, {1, 1}, {2, 2}}, true, true, 1, [](size_t, size_t) { return 0; });
            }),
            KErrorInvalidArgument);
}

// The vector runs from a point further back on the path to its end. In the first case the end is
// (500, 0): (400, 0) is only 100 away, the next point back, (100, 0), is 400 away, and the vector
// is (400, 0).
TEST(RouteServerHeadingTest, TheArrivalHeadingSpansTheLast320MapUnits) {
  struct Case {
    std::vector<Point> path;
    Point expected;
  };
  const Case cases[] = {
      // 100 units back is too near; 400 units back is far enough.
      {{{0, 0}, {100, 0}, {400, 0}, {500, 0}}, {400, 0}},
      // Exactly 320 units counts.
      {{{0, 0}, {180, 0}, {500, 0}}, {320, 0}},
      // A short path gives the vector from its first point.
      {{{0, 0}, {10, 5}, {20, 10}}, {20, 10}},
      {{{7, 7}}, {0, 0}},
      {{}, {0, 0}},
  };
  for (const Case& c : cases) {
    Contour contour;
    for (const Point& p : c.path) contour.AppendPoint(OutlinePoint(p));
    EXPECT_EQ(Router::ArrivalHeadingVector(contour), c.expected) << c.path.size();
  }
}

// The time cases fit 569 per second, rounded to the nearest whole number: 1.5 gives 853.5 and so
// 854, 0.25 gives 142.25 and so 142. Distances lose their fraction instead, 100.9 becoming 100.
// Both stop at the largest 32-bit value and don't wrap around.
TEST(RouteServerRangeTest, CostLimitsOfTimesAndDistances) {
  struct Case {
    double range;
    bool time;
    uint32_t limit;
  };
  for (const Case& c : {Case{1, true, 569}, Case{1e7, true, 0xFFFFFFFF}, Case{1.5, true, 854}, Case{0.25, true, 142},
                        Case{100.9, false, 100}, Case{5e9, false, 0xFFFFFFFF}})
    EXPECT_EQ(RouteServer::RangeCostLimit(c.range, c.time), c.limit) << c.range;
}

// Checks the server's range against a router driven by hand. For a range in time, the server has
// to set aside the profile's bonuses, toll penalty and shortest flag, so all three are given
// values that would matter.
TEST_F(RouteServerTest, ARangeIsTheRoutersRangeOfPureTravelTime) {
  RouteServer server(s_map, VeldspireCore::RouterType::AStar);
  RouteProfile profile(RouteProfileType::Car);
  std::fill(profile.Bonus.begin(), profile.Bonus.end(), 0.5);
  profile.TollPenalty = 3;
  profile.Shortest = true;
  const Point start = ServerJunction(5, 5).Point;
  // A range has to be greater than zero, for times and distances alike.
  EXPECT_EQ(ErrorOf([&] { server.Range(profile, 0, start, 0, true); }), KErrorInvalidArgument);
  EXPECT_EQ(ErrorOf([&] { server.Range(profile, 0, start, -3, false); }), KErrorInvalidArgument);

  // The same router, given the profile as the server changes it.
  RouteProfile pure = profile;
  std::fill(pure.Bonus.begin(), pure.Bonus.end(), 0.0);
  pure.TollPenalty = 0;
  pure.Shortest = false;
  AStar::CRouter router(s_map, {s_map->Db()}, true, nullptr);
  router.SetProfile(pure);
  // Follows each SetProfile before the range is calculated, here and again for the distance below.
  router.SetProfileInternal();
  for (double seconds : {1.0, 60.0, 1e7}) {
    const Outline expected = router.Range(start, RouteServer::RangeCostLimit(seconds, true));
    EXPECT_TRUE(server.Range(profile, 0, start, seconds, true) == expected) << seconds;
  }
  // For a distance the bonuses and the toll penalty stay in the profile; only Shortest has to be
  // on. The 500.7 becomes a limit of 500.
  RouteProfile shortest = profile;
  shortest.Shortest = true;
  router.SetProfile(shortest);
  router.SetProfileInternal();
  EXPECT_TRUE(server.Range(profile, 0, start, 500.7, false) == router.Range(start, 500)) << "distance";
}

TEST(RouteServerDataTest, NoRouteDataGives68AndIsTriedAgainNextTime) {
  // A map with a single road and no route tables, so no router can be made from it.
  VeldspireTest::MultiRoadMap owner(
      VeldspireTest::MemoryRoadMap({{"A", {{100000, 100000}, {110000, 100000}}, {}, VeldspireTest::RoadWord(9)}}));
  RouteServer server(owner.map, VeldspireCore::RouterType::AStar);
  // The second round shows that a failure isn't remembered: the server tries again, fails with the
  // same code and still has no router.
  for (int attempt = 0; attempt < 2; attempt++) {
    EXPECT_EQ(ErrorOf([&] { server.CreateRoute(RouteParam(), nullptr); }), KErrorNoRouteData) << attempt;
    // Asking for the dynamic routing state needs the router too, so it runs into the same failure.
    EXPECT_EQ(ErrorOf([&] { server.DynamicRoutingInfoEnabled(); }), KErrorNoRouteData) << attempt;
    EXPECT_EQ(server.RouterType(), VeldspireCore::RouterType::None);
  }
  // A queued request reports the code to its callback.
  ServerLog log;
  // On the worker there is no caller to throw to, so the code has to arrive as the callback's
  // result.
  server.CreateRouteAsync(ServerRequest({ServerJunction(1, 1), ServerJunction(2, 2)}), log.Entry("a"), false, true);
  log.WaitFor(1);
  EXPECT_EQ(log.Results(), (std::vector<uint32_t>{KErrorNoRouteData}));
  // Route data loaded into the owner's map afterwards is found.
  owner.Load(VeldspireTest::Vdm1RoadMapWriter(StoredServerTownSpec()));
  std::unique_ptr<Route> route =
      server.CreateRoute(ServerRequest({ServerJunction(1, 1), ServerJunction(4, 6)}), nullptr);
  EXPECT_NE(route, nullptr);
  EXPECT_EQ(server.RouterType(), VeldspireCore::RouterType::AStar);
}

// An online database: no route tables, but an online router type.
class ServerOnlineDatabase : public VeldspireCore::CMemoryMapDataBase {
 public:
  int OnlineRouterType() override { return 1; }
  // The copy has to be of this class as well; a plain memory database would not report the online
  // router type.
  std::unique_ptr<CMapDataBase> ThreadSafeCopy(bool) override { return std::make_unique<ServerOnlineDatabase>(); }
};

TEST(RouteServerDataTest, OnlineDatabasesGetTheOnlineRouter) {
  auto map = VeldspireTest::RoadMap(std::make_unique<ServerOnlineDatabase>());
  // With no type asked for, the database's online router type decides, and the router it gives can
  // take a profile.
  const std::unique_ptr<Router::CRouter> router = Router::CreateRouter(map, VeldspireCore::RouterType::None);
  EXPECT_EQ(router->RouterType(), VeldspireCore::RouterType::AStar);
  EXPECT_TRUE(router->CanSetProfile());
  RouteServer server(map, VeldspireCore::RouterType::None);
  EXPECT_EQ(server.CreateRoute(RouteParam(), nullptr), nullptr);
  EXPECT_EQ(server.RouterType(), VeldspireCore::RouterType::AStar);
}

// In CreateRouteAsync the first flag makes a request an override and the second lets a later
// override drop it. "kept" survives because its second flag is false, and "running" because it has
// already left the queue, though it could have been dropped.
TEST_F(RouteServerTest, AnOverrideDropsOnlyQueuedDroppableRequests) {
  RouteServer server(s_map, VeldspireCore::RouterType::AStar);
  ServerLog log;
  ServerGate release;
  ServerGate busy;
  const RouteParam request = ServerRequest({ServerJunction(1, 1), ServerJunction(6, 3)});
  server.CreateRouteAsync(request, log.Entry("running", &release, &busy), false, true);
  // Once this returns, the worker is held inside the first callback. The next four requests
  // therefore really are queued together; without it the worker might finish some before the
  // override arrives.
  busy.Wait();
  server.CreateRouteAsync(request, log.Entry("dropped 1"), false, true);
  server.CreateRouteAsync(request, log.Entry("kept"), false, false);
  server.CreateRouteAsync(request, log.Entry("dropped 2"), false, true);
  server.CreateRouteAsync(request, log.Entry("override"), true, true);
  release.Open();
  // The dropped requests get no callback at all, not even one with an error, so three entries are
  // all there will be.
  EXPECT_EQ(log.WaitFor(3), (std::vector<std::string>{"running", "kept", "override"}));
  EXPECT_EQ(log.Routes(), 3);
}

TEST_F(RouteServerTest, EmptyAndThrowingCallbacksLeaveTheWorkerRunning) {
  RouteServer server(s_map, VeldspireCore::RouterType::AStar);
  // A request without callback is still run: it creates the router.
  server.CreateRouteAsync(ServerRequest({ServerJunction(1, 1), ServerJunction(9, 9)}), nullptr, false, false);
  // Without a callback there is nothing to wait on, so the test polls for the router. The time
  // limit turns a request that never runs into a failure instead of a hang.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (server.RouterType() == VeldspireCore::RouterType::None && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(server.RouterType(), VeldspireCore::RouterType::AStar);
  // A callback that throws does not end the worker.
  ServerLog log;
  // The single point makes the request fail early, but its callback is still called, and that is
  // where the exception comes from.
  server.CreateRouteAsync(
      ServerRequest({ServerJunction(2, 2)}), [](Result, std::unique_ptr<Route>) { throw Result(KErrorGeneral); }, false,
      false);
  // Queued behind the throwing callback, so it can only be logged if the worker has survived.
  server.CreateRouteAsync(ServerRequest({ServerJunction(2, 2)}), log.Entry("one point"), false, false);
  server.LoadRouteData();
  server.CreateRouteAsync(RouteParam(), log.Entry("no points"), false, false);
  EXPECT_EQ(log.WaitFor(2), (std::vector<std::string>{"one point", "no points"}));
  // A request without points is no error: it reports KErrorNone with no route, which is why the
  // number of routes stays 0.
  EXPECT_EQ(log.Results(), (std::vector<uint32_t>{KErrorInvalidArgument, KErrorNone}));
  EXPECT_EQ(log.Routes(), 0);
}

TEST_F(RouteServerTest, DestructionCallsNoQueuedCallback) {
  std::atomic<int> queuedCalls{0};
  ServerLog log;
  ServerGate release;
  ServerGate busy;
  // Held by pointer so that the test picks the moment of destruction, while the log, the gates and
  // the counter are still alive.
  auto server = std::make_unique<RouteServer>(s_map, VeldspireCore::RouterType::AStar);
  const RouteParam request = ServerRequest({ServerJunction(1, 1), ServerJunction(6, 3)});
  server->CreateRouteAsync(request, log.Entry("running", &release, &busy), false, true);
  busy.Wait();
  // These can't be dropped by an override, yet destroying the server has to discard them.
  for (int i = 0; i < 3; i++)
    server->CreateRouteAsync(
        request, [&](Result, std::unique_ptr<Route>) { queuedCalls++; }, false, false);
  // The running callback completes once the destructor has had time to
  // stop the queue.
  std::thread opener([&] {
    // Gives reset() below time to begin. If the gate opened earlier, the worker could go on to the
    // queued requests before the destructor stops it.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    release.Open();
  });
  // This thread is busy in the destructor while the running callback still waits at the gate, so
  // the gate has to be opened from another thread.
  server.reset();
  opener.join();
  EXPECT_EQ(log.WaitFor(1), (std::vector<std::string>{"running"}));
  EXPECT_EQ(queuedCalls.load(), 0);
}

// Mixes queued requests, synchronous routes and plain map reading, so that the worker and this
// thread use the map at the same time. Each part has to succeed as if it were alone.
TEST_F(RouteServerTest, TheWorkerRoutesWhileTheOwnerReadsTheSameMapFile) {
  RouteServer server(s_map, VeldspireCore::RouterType::AStar);
  ServerLog log;
  constexpr int KRequests = 6;
  for (int i = 0; i < KRequests; i++)
    server.CreateRouteAsync(ServerRequest({ServerJunction(i + 1, 1), ServerJunction(KServerTownSize - 2 - i, 10)}),
                            log.Entry(std::to_string(i)), false, false);
  // The owner's thread reads the map's objects meanwhile, and routes
  // synchronously between the worker's tasks.
  size_t roads = 0;
  for (int round = 0; round < 4; round++) {
    // Reads the objects through the owner's own database, not through the server.
    roads = VeldspireTest::RoadObjects(*s_map->Db()).size();
    std::unique_ptr<Route> route =
        server.CreateRoute(ServerRequest({ServerJunction(0, round), ServerJunction(11, 11 - round)}), nullptr);
    EXPECT_NE(route, nullptr);
  }
  EXPECT_EQ(log.WaitFor(KRequests).size(), size_t(KRequests));
  // One code for each request, all without error; a read disturbed by the other thread would show
  // up here or as a missing route.
  EXPECT_EQ(log.Results(), std::vector<uint32_t>(KRequests, KErrorNone));
  EXPECT_EQ(log.Routes(), KRequests);
  EXPECT_GT(roads, size_t(KServerTownSize * KServerTownSize));
}

TEST_F(RouteServerTest, DynamicRoutingInfoIsForwardedToTheRouter) {
  RouteServer server(s_map, VeldspireCore::RouterType::AStar);
  // Enabled from the start; each call returns the value before it.
  EXPECT_TRUE(server.EnableDynamicRoutingInfo(false));
  EXPECT_FALSE(server.EnableDynamicRoutingInfo(false));
  EXPECT_FALSE(server.EnableDynamicRoutingInfo(true));
  EXPECT_TRUE(server.DynamicRoutingInfoEnabled());
  const RoutePointInternal point = ServerJunction(5, 5);
  // 255 is what the server reports where no speed limit applies.
  EXPECT_EQ(server.GetTrafficInfoSpeed(point, 0xFFFFFFFF), 255);
  Contour square;
  // A square of 6400 units a side with the queried junction at its centre, so the point lies well
  // inside.
  for (const Point& offset : {Point(-3200, -3200), Point(3200, -3200), Point(3200, 3200), Point(-3200, 3200)})
    square.AppendPoint(OutlinePoint(Point(point.Point.x + offset.x, point.Point.y + offset.y)));
  square.SetClosed(true);
  server.AddSpeedLimit(1, square, 20, 0xFFFFFFFF);
  EXPECT_EQ(server.GetTrafficInfoSpeed(point, 0xFFFFFFFF), 20);
  // Disabled, the limit stays but does not count.
  EXPECT_TRUE(server.EnableDynamicRoutingInfo(false));
  EXPECT_EQ(server.GetTrafficInfoSpeed(point, 0xFFFFFFFF), 255);
  // Returns false, the state before the call, and the limit of 20 counts again without having been
  // added anew.
  EXPECT_FALSE(server.EnableDynamicRoutingInfo(true));
  EXPECT_EQ(server.GetTrafficInfoSpeed(point, 0xFFFFFFFF), 20);
  server.DeleteSpeedLimit(1);
  EXPECT_EQ(server.GetTrafficInfoSpeed(point, 0xFFFFFFFF), 255);
  server.AddSpeedLimit(2, square, 30, 0xFFFFFFFF);
  // Clearing removes the limits but leaves the switch alone: the routing info is still enabled
  // afterwards.
  server.ClearDynamicRoutingInfo();
  EXPECT_EQ(server.GetTrafficInfoSpeed(point, 0xFFFFFFFF), 255);
  EXPECT_TRUE(server.DynamicRoutingInfoEnabled());
}

TEST_F(RouteServerTest, GeometryAndMatrixGoThroughTheRouter) {
  RouteServer server(s_map, VeldspireCore::RouterType::AStar);
  const RouteParam request = ServerRequest({ServerJunction(1, 1), ServerJunction(6, 2), ServerJunction(9, 8)});
  Contour contour;
  std::vector<Router::TArcAndDirection> arcs;
  EXPECT_EQ(
      ErrorOf([&] { server.GetRouteGeometry(ServerRequest({ServerJunction(1, 1)}), nullptr, contour, &arcs, false); }),
      KErrorInvalidArgument);
  // Two references for three route points don't match, so the request is refused.
  const std::vector<LRPoint> twoReferences(2);
  EXPECT_EQ(ErrorOf([&] { server.GetRouteGeometry(request, &twoReferences, contour, &arcs, false); }),
            KErrorInvalidArgument);
  // Neither refused call has put anything into the contour.
  EXPECT_EQ(contour.Points(), 0u);
  server.GetRouteGeometry(request, nullptr, contour, &arcs, false);
  std::unique_ptr<Route> route = server.CreateRoute(request, nullptr);
  ASSERT_NE(route, nullptr);
  // The geometry may have more points than the path of the route for the same request, but not
  // fewer, and both have to end at the same place.
  EXPECT_GE(contour.Points(), route->Path.Points());
  EXPECT_FALSE(arcs.empty());
  const OutlinePoint end = contour.Point(contour.Points() - 1);
  EXPECT_EQ(Point(end.x, end.y), PathPoints(*route).back());

  const std::vector<Point> places = {ServerJunction(1, 1).Point, ServerJunction(9, 8).Point};
  const std::vector<uint32_t> matrix = server.TimeAndDistanceMatrix(RouteProfile(RouteProfileType::Car), 0, places,
                                                                    places, LocationMatchParam(), nullptr);
  // Two starts by two destinations make four pairs, with a time and a distance for each.
  ASSERT_EQ(matrix.size(), 8u);
}

// The owner changes the locale while holding a lock of its own and while
// the worker calculates routes: changing it must not wait for the router
// (work under the router mutex may wait for such a lock), and the router
// takes the locale last set for the next route.
TEST_F(RouteServerTest, TheLocaleChangesWhileRoutesAreCalculated) {
  RouteServer server(s_map, VeldspireCore::RouterType::AStar);
  std::mutex ownerMutex;
  ServerLog log;
  constexpr int KRequests = 4;
  for (int i = 0; i < KRequests; i++)
    server.CreateRouteAsync(ServerRequest({ServerJunction(i + 1, 1), ServerJunction(KServerTownSize - 2 - i, 10)}),
                            log.Entry(std::to_string(i)), false, false);
  // The null pointer is among the locales on purpose: it has to be accepted like a name while
  // routes are being calculated.
  const char* const locales[] = {"de", "fr", nullptr, "en"};
  std::atomic<bool> routed{false};
  std::thread owner([&] {
    // Keeps setting locales until all routes are done, so that the changes fall into the
    // calculations whatever their speed.
    for (int i = 0; !routed.load(); i++) {
      std::lock_guard<std::mutex> lock(ownerMutex);
      server.SetLocale(locales[i % 4]);
    }
  });
  // An expectation and not an assertion: returning from the test here would destroy a thread that
  // is still running and end the program.
  EXPECT_EQ(log.WaitFor(KRequests).size(), size_t(KRequests));
  routed = true;
  owner.join();
  EXPECT_EQ(log.Results(), std::vector<uint32_t>(KRequests, KErrorNone));
  // With the worker idle, one more route shows that the router still works after the many changes.
  server.SetLocale("nl");
  EXPECT_NE(server.CreateRoute(ServerRequest({ServerJunction(1, 1), ServerJunction(9, 8)}), nullptr), nullptr);
}
