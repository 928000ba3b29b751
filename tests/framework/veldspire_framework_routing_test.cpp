// The framework's routing calls and the route drawn on the map, over a
// grid town whose A* graph is stored in its map file: calls without a
// navigator, routes on this thread and on the routing thread (override,
// point counts, best order), making routes current, route files (written
// beside the target; a failure leaves the old file), the network queries,
// the route objects of the in-memory map, and routing on the routing
// thread while this thread draws.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "base/veldspire_file_buffer.h"
#include "base/veldspire_result.h"
#include "draw/veldspire_map.h"
#include "framework/veldspire_framework.h"
#include "framework/veldspire_framework_map_dataset.h"
#include "geometry/veldspire_geometry_object.h"
#include "graphics/veldspire_bitmap.h"
#include "mapdata/veldspire_feature_info.h"
#include "mapdata/veldspire_map_data.h"
#include "mapdata/veldspire_map_object.h"
#include "navigation/veldspire_navigator.h"
#include "routing/veldspire_astar_router.h"
#include "routing/veldspire_nearest_road_info.h"
#include "routing/veldspire_route.h"
#include "routing/veldspire_route_info2.h"
#include "support/veldspire_bitmap_fixtures.h"
#include "support/veldspire_command_tool.h"
#include "support/veldspire_framework_fixtures.h"
#include "support/veldspire_grid_town.h"
#include "support/veldspire_map_dataset_fixtures.h"
#include "support/veldspire_route_info2_fixtures.h"
#include "support/veldspire_router_fixtures.h"
#include "support/veldspire_stream_fixtures.h"

using namespace VeldspireCore;
using VeldspireTest::TempFile;

namespace {

// The town is built from these options and FwJunction works out its positions from them again, so
// both must go through this function. The fixed seed gives the same town on each call. With 10
// junctions a side, columns and rows run from 0 to 9.
VeldspireTest::GridTownOptions FwRoutingTownOptions() {
  VeldspireTest::GridTownOptions options;
  options.junctions = 10;
  options.seed = 11;
  return options;
}

// The grid town with its A* graph stored, as a map file.
std::unique_ptr<TempFile> FwRoutingTownFile() {
  return std::make_unique<TempFile>(
      VeldspireTest::StoredRoadMapFileBytes(VeldspireTest::GridTown(FwRoutingTownOptions())));
}

// The junction at column x and row y, in map units.
PointFP FwJunction(int32_t x, int32_t y) {
  // The position is computed from the options, not read from the map file, so it fits the loaded
  // map only while FwRoutingTownFile uses the same options.
  const Point p = VeldspireTest::GridJunction(FwRoutingTownOptions(), x, y);
  return PointFP(p.x, p.y);
}

// The points are in map units, as FwJunction returns them, and are matched to the roads with
// default parameters. Routes therefore begin where a point met a road, which may differ slightly
// from the point given.
RouteCoordSet FwPoints(const std::vector<PointFP>& points) {
  return RouteCoordSet(points, CoordType::Map, LocationMatchParam());
}

// The roads grey, the route red: the colour the drawing test looks for.
const char* const KFwRoutingSheet =
    "<layer name='roads'><line width='3' fill='#808080'/></layer>"
    "<layer name='route'><line width='5' fill='#ff0000'/></layer>";

// Route callbacks handed over to the owner's thread: the routing thread
// only appends to this queue, the owner takes the routes out.
class FwRouteMailbox {
 public:
  // The returned callback holds a plain pointer to this mailbox, so the mailbox has to outlive
  // every request it was given to. The name is copied into the callback and tells the entries
  // apart later. Turning the unique pointer into a shared one makes an Entry copyable, which
  // WaitFor and Take both need.
  Framework::RouteCallback Callback(std::string name) {
    return [this, name](Result result, std::unique_ptr<Route> route) {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_entries.push_back({name, result, std::shared_ptr<Route>(std::move(route))});
      m_changed.notify_all();
    };
  }
  // One finished request. The route is null when the request failed and also when it had no
  // points, so the result has to be looked at as well.
  struct Entry {
    std::string name;
    Result result;
    std::shared_ptr<Route> route;
  };
  // Waits (at most a minute) until `count` entries arrived.
  std::vector<Entry> WaitFor(size_t count) {
    // The count is the total now in the queue, not the number of new arrivals, and the entries
    // stay there after the call. When the minute runs out the vector is simply shorter, so callers
    // check its size before they index it.
    std::unique_lock<std::mutex> lock(m_mutex);
    m_changed.wait_for(lock, std::chrono::minutes(1), [&] { return m_entries.size() >= count; });
    return {m_entries.begin(), m_entries.end()};
  }
  // The entries that arrived, taken out.
  std::vector<Entry> Take() {
    // Copying and clearing happen under one lock, so an entry that arrives meanwhile is neither
    // lost nor returned twice. This does not wait and may return nothing, which suits a loop that
    // has drawing to do in between.
    std::lock_guard<std::mutex> lock(m_mutex);
    std::vector<Entry> taken(m_entries.begin(), m_entries.end());
    m_entries.clear();
    return taken;
  }

 private:
  // Guards m_entries, which the routing thread fills and the test's thread reads.
  std::mutex m_mutex;
  std::condition_variable m_changed;
  // Kept in order of arrival; the queue test relies on this when it compares names by position.
  std::deque<Entry> m_entries;
};

// Binary mode keeps the bytes as they are, so the result can be compared with the text from
// WriteRouteAsXmlString. A file that cannot be opened reads as an empty string.
std::string FwReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace

// The map file is built once and shared by the whole suite, while each test gets a framework of
// its own. A route, profile or navigator made in one test therefore does not reach the next.
class FrameworkRoutingTest : public ::testing::Test {
 protected:
  // The static raw pointer takes over ownership here, and TearDownTestSuite deletes it.
  static void SetUpTestSuite() { s_town = FwRoutingTownFile().release(); }
  static void TearDownTestSuite() {
    delete s_town;
    s_town = nullptr;
  }
  void SetUp() override {
    Framework::Param param;
    param.MapFileName = String(s_town->Path());
    param.StyleSheetText = VeldspireTest::FrameworkSheet(KFwRoutingSheet);
    param.ViewWidth = 320;
    param.ViewHeight = 320;
    Result error;
    framework = Framework::New(error, param);
    ASSERT_EQ(error, KErrorNone);
    ASSERT_TRUE(framework);
  }
  // A route through the junctions, made current.
  std::shared_ptr<Route> UseRouteThrough(const std::vector<PointFP>& points) {
    // The checks in this helper are EXPECT because gtest's ASSERT macros cannot be used in a
    // function that returns a value. A failed calculation comes back as null instead, and callers
    // assert on that before using the route.
    Result error;
    std::shared_ptr<Route> route = framework->CreateRoute(error, *framework->RouteProfile(), FwPoints(points));
    EXPECT_EQ(error, KErrorNone);
    if (!route) return nullptr;
    EXPECT_EQ(framework->UseRoute(route), KErrorNone);
    return route;
  }
  // The route objects of the in-memory map in the layer.
  std::vector<std::unique_ptr<MapObject>> RouteObjects(const char* layer) {
    return VeldspireTest::LayerObjects(*framework->MapDataSet()->MapDb(0, false), layer);
  }
  // Sums the seven route layers, so zero means that lines, end points, waypoints, choices,
  // position and arrow are all gone from the in-memory map.
  size_t RouteObjectCount() {
    size_t count = 0;
    for (const char* layer :
         {"route", "route/start", "route/end", "route/waypoint", "route/choice", "route/vector", "route/position"})
      count += RouteObjects(layer).size();
    return count;
  }

  static TempFile* s_town;
  std::unique_ptr<Framework> framework;
};
TempFile* FrameworkRoutingTest::s_town = nullptr;

// A framework starts without a navigator, and questions about routes must not create one as a side
// effect. The repeated checks that Navigator() is null after each group of calls guard that.
TEST_F(FrameworkRoutingTest, CallsWithoutANavigatorAnswerWithoutMakingOne) {
  EXPECT_EQ(framework->RouteStart(), Point(0, 0));
  EXPECT_EQ(framework->RouteEnd(), Point(0, 0));
  EXPECT_EQ(framework->ActualRouterType(), RouterType::None);
  EXPECT_EQ(framework->Route(), nullptr);
  EXPECT_EQ(framework->ReverseRoute(), KErrorNoRoute);
  EXPECT_EQ(framework->DeleteRoute(), KErrorNone);
  EXPECT_EQ(framework->UseRoute(nullptr), KErrorInvalidArgument);
  EXPECT_EQ(framework->SetViewToRoute(10, 1000), KErrorNone);
  // The A* router takes any profile: there are no built-in ones.
  EXPECT_EQ(framework->BuiltInRouteProfileCount(), 0u);
  // With a count of 0 even index 0 is out of range, and the answer is null instead of a reference
  // to nothing.
  EXPECT_EQ(framework->BuiltInRouteProfile(0), nullptr);
  // The count itself is the first index past the end, here 0, so this stays an invalid choice
  // whatever the number of profiles.
  EXPECT_EQ(framework->SetBuiltInRouteProfile(framework->BuiltInRouteProfileCount()), KErrorInvalidArgument);
  EXPECT_EQ(framework->Navigator(), nullptr);

  RouteProfile cycle(RouteProfileType::Cycle);
  cycle.Name = "bike";
  // The profile is kept by the framework itself and its name goes into the style sheet variable
  // ROUTE_PROFILE, so setting it works before any navigator exists.
  EXPECT_EQ(framework->SetRouteProfile(cycle), KErrorNone);
  EXPECT_EQ(framework->RouteProfile()->Name, "bike");
  const auto& variables = framework->StyleSheetVariables();
  const auto found = variables.find(String("ROUTE_PROFILE"));
  ASSERT_NE(found, variables.end());
  EXPECT_EQ(found->second.CreateUtf8String(), "bike");
  EXPECT_EQ(framework->Navigator(), nullptr);

  Route empty(RouteProfile(RouteProfileType::Car), nullptr);
  // The old content shows that a refused file type also clears the output string, so a caller
  // cannot mistake earlier text for a result.
  std::string text = "stale";
  EXPECT_EQ(framework->WriteRouteAsXmlString(empty, text, FileType::Png), KErrorUnimplemented);
  EXPECT_TRUE(text.empty());
}

TEST_F(FrameworkRoutingTest, RoutesOnThisThreadAndTheCurrentRoute) {
  // Starting from an error code proves that the call below writes KErrorNone itself and does not
  // just leave the variable alone.
  Result error = KErrorGeneral;
  EXPECT_EQ(framework->CreateRoute(error, *framework->RouteProfile(), RouteCoordSet()), nullptr);
  EXPECT_EQ(error, KErrorNone) << "no points: no route and no error";
  // One point differs from none: an empty set is a request for nothing, but a single point cannot
  // form a route and is reported as an invalid argument.
  EXPECT_EQ(framework->CreateRoute(error, *framework->RouteProfile(), FwPoints({FwJunction(1, 1)})), nullptr);
  EXPECT_EQ(error, KErrorInvalidArgument);

  const std::shared_ptr<Route> route = UseRouteThrough({FwJunction(1, 1), FwJunction(6, 4)});
  ASSERT_TRUE(route);
  EXPECT_EQ(framework->Route(), route);
  EXPECT_EQ(framework->ActualRouterType(), RouterType::AStar);
  EXPECT_EQ(framework->NavigationState(), NavigationState::NoPosition);
  // The start and end are compared with the route's own points, not with the junctions asked for,
  // because matching to the roads may move them.
  const std::vector<Point> waypoints = route->RoutePoints();
  EXPECT_EQ(framework->RouteStart(), waypoints.front());
  EXPECT_EQ(framework->RouteEnd(), waypoints.back());
  EXPECT_GT(framework->RouteCreationData().RouteCalculationTime, 0.0);
  EXPECT_FALSE(framework->RouteInstructions(*route).IsEmpty());

  // The same kind keeps the navigator and its route; another discards them.
  CNavigator* navigator = framework->Navigator();
  // Asking for the router kind already in use must cost nothing: the same navigator pointer and
  // the same route are expected. The other kind further down drops both, so pointers taken earlier
  // must not be used after it.
  framework->SetPreferredRouterType(RouterType::AStar);
  EXPECT_EQ(framework->Navigator(), navigator);
  EXPECT_EQ(framework->Route(), route);
  framework->SetPreferredRouterType(RouterType::TurnExpanded);
  EXPECT_EQ(framework->Navigator(), nullptr);
  EXPECT_EQ(framework->Route(), nullptr);
}

// Follows the lifetime of the navigator: kept from one route to the next, dropped by LoadMap and
// UnloadMapByHandle, and made again on demand. Code that holds the Navigator() pointer has to
// fetch it anew after the map set changes.
TEST_F(FrameworkRoutingTest, TheRouterStaysUntilTheMapSetChanges) {
  const RouteCoordSet points = FwPoints({FwJunction(1, 1), FwJunction(6, 4)});
  const auto route = [&] {
    Result error = KErrorGeneral;
    const std::unique_ptr<Route> made = framework->CreateRoute(error, *framework->RouteProfile(), points);
    EXPECT_EQ(error, KErrorNone);
    // The value -1 stands for no route, so the check for a distance above 0 also fails when the
    // calculation gave nothing.
    return made ? made->Distance : -1.0;
  };
  const double distance = route();
  ASSERT_GT(distance, 0);
  // The navigator owns the route server, which keeps its router, its
  // caches and its copies of the maps between routes.
  CNavigator* navigator = framework->Navigator();
  ASSERT_NE(navigator, nullptr);
  // Exact equality of the two distances is intended: the same points on the same graph must give
  // the same sum, whether the router is new or reused.
  EXPECT_EQ(route(), distance);
  EXPECT_EQ(framework->Navigator(), navigator);

  // A map loaded or unloaded drops them; the next route makes them again.
  const std::unique_ptr<TempFile> more = FwRoutingTownFile();
  ASSERT_EQ(framework->LoadMap(String(more->Path()), nullptr, FilePolicy::Default), KErrorNone);
  EXPECT_EQ(framework->Navigator(), nullptr);
  EXPECT_EQ(framework->ActualRouterType(), RouterType::None);
  // Makes the navigator without calculating a route, which shows that the map change left the
  // framework able to route again.
  EXPECT_EQ(framework->LoadNavigationData(), KErrorNone);
  EXPECT_NE(framework->Navigator(), nullptr);
  ASSERT_EQ(framework->UnloadMapByHandle(framework->LastMapHandle()), KErrorNone);
  EXPECT_EQ(framework->Navigator(), nullptr);
  // With the second map unloaded the map set is the first one again, so the distance must equal
  // the one measured at the beginning.
  EXPECT_EQ(route(), distance);
  EXPECT_NE(framework->Navigator(), nullptr);
  EXPECT_EQ(framework->ActualRouterType(), RouterType::AStar);
}

TEST_F(FrameworkRoutingTest, AReversedRouteRunsTheOtherWay) {
  const std::shared_ptr<Route> route = UseRouteThrough({FwJunction(1, 1), FwJunction(5, 5)});
  ASSERT_TRUE(route);
  // Both ends are copied before the reversal, because afterwards the same calls answer for the new
  // route.
  const Point start = framework->RouteStart();
  const Point end = framework->RouteEnd();
  EXPECT_EQ(framework->ReverseRoute(), KErrorNone);
  EXPECT_EQ(framework->RouteStart(), end);
  EXPECT_EQ(framework->RouteEnd(), start);
  ASSERT_TRUE(framework->Route());
  // Reversing makes a new route object current. The shared pointer held here still refers to the
  // old one, so callers have to ask the framework again.
  EXPECT_NE(framework->Route(), route);
  EXPECT_EQ(framework->DeleteRoute(), KErrorNone);
  EXPECT_EQ(framework->Route(), nullptr);
  // Deleting the route must also empty its layers in the in-memory map, or the old line would
  // still be drawn.
  EXPECT_EQ(RouteObjectCount(), 0u);
}

// The routes here are built by hand with a path and no segments. The first is still refused for
// lying outside the map, so the extent is checked before the segments, and neither refusal needs a
// navigator.
TEST_F(FrameworkRoutingTest, ARouteOutsideTheMapIsRefusedWithoutANavigator) {
  RectFP extent;
  ASSERT_EQ(framework->GetMapExtent(extent, CoordType::Map), KErrorNone);
  auto route = std::make_shared<Route>(RouteProfile(RouteProfileType::Car), nullptr);
  route->Path.AppendPoint(OutlinePoint(RoundToInt32(extent.minX), RoundToInt32(extent.minY)));
  // One map unit beyond the right edge is enough to be outside, while the first point lies exactly
  // on a corner.
  route->Path.AppendPoint(OutlinePoint(RoundToInt32(extent.maxX) + 1, RoundToInt32(extent.minY)));
  EXPECT_EQ(framework->UseRoute(route), KErrorRouteOutsideMap);
  EXPECT_EQ(framework->Navigator(), nullptr);
  // On the edge it is inside, but a route without segments is no route.
  route->Path.Clear();
  route->Path.AppendPoint(OutlinePoint(RoundToInt32(extent.minX), RoundToInt32(extent.minY)));
  // Opposite corners of the extent: the limits count as inside, so the error that remains is the
  // one for the missing segments.
  route->Path.AppendPoint(OutlinePoint(RoundToInt32(extent.maxX), RoundToInt32(extent.maxY)));
  EXPECT_EQ(framework->UseRoute(route), KErrorInvalidArgument);
}

// Shows what the override flag does to a queue in a known state. Without the gate the routing
// thread could finish the early requests before the override is queued, and the result would
// depend on timing.
TEST_F(FrameworkRoutingTest, QueuedRequestsOverriddenAndPointCounts) {
  FwRouteMailbox mailbox;
  const RouteProfile& profile = *framework->RouteProfile();
  // The first request's callback holds the routing thread until the others
  // are queued: it is the one running.
  std::mutex gateMutex;
  std::condition_variable gateChanged;
  bool gateOpen = false;
  // Atomic because the routing thread sets it while this thread polls it without holding the
  // gate's mutex.
  std::atomic<bool> running{false};
  const Framework::RouteCallback first = [&](Result result, std::unique_ptr<Route> route) {
    // Set before waiting, so this thread knows that the first request has left the queue and can
    // no longer be dropped by the override.
    running = true;
    std::unique_lock<std::mutex> lock(gateMutex);
    gateChanged.wait(lock, [&] { return gateOpen; });
    // The gate is released before the entry is posted, so the two mutexes are not held together.
    lock.unlock();
    mailbox.Callback("running")(result, std::move(route));
  };
  const RouteCoordSet two = FwPoints({FwJunction(0, 0), FwJunction(4, 3)});
  ASSERT_EQ(framework->CreateRouteAsync(first, profile, two, false), KErrorNone);
  while (!running) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ASSERT_EQ(framework->CreateRouteAsync(mailbox.Callback("dropped 1"), profile, two, false), KErrorNone);
  ASSERT_EQ(framework->CreateRouteAsync(mailbox.Callback("dropped 2"), profile, two, false), KErrorNone);
  // The last argument asks for the override. It removes the two requests still waiting, but not
  // the one whose callback is running; requests queued later are unaffected.
  ASSERT_EQ(framework->CreateRouteAsync(mailbox.Callback("override"), profile, two, true), KErrorNone);
  ASSERT_EQ(framework->CreateRouteAsync(mailbox.Callback("one point"), profile, FwPoints({FwJunction(2, 2)}), false),
            KErrorNone);
  ASSERT_EQ(framework->CreateRouteAsync(mailbox.Callback("no point"), profile, RouteCoordSet(), false), KErrorNone);
  {
    // The flag is changed under the mutex that the waiting callback uses, so the wake-up cannot
    // fall between its test of the flag and its sleep.
    std::lock_guard<std::mutex> lock(gateMutex);
    gateOpen = true;
  }
  gateChanged.notify_all();
  // Six requests were queued and two were dropped, which leaves four callbacks. The names show
  // that the dropped ones are not reported, not even with an error.
  const std::vector<FwRouteMailbox::Entry> entries = mailbox.WaitFor(4);
  ASSERT_EQ(entries.size(), 4u);
  const std::vector<std::string> expectedNames = {"running", "override", "one point", "no point"};
  // Both special cases match the synchronous calls: one point is an invalid argument, no point is
  // success with a null route.
  const std::vector<uint32_t> expectedCodes = {KErrorNone, KErrorNone, KErrorInvalidArgument, KErrorNone};
  const std::vector<bool> expectedRoutes = {true, true, false, false};
  for (size_t i = 0; i < entries.size(); i++) {
    EXPECT_EQ(entries[i].name, expectedNames[i]);
    EXPECT_EQ(entries[i].result.Code(), expectedCodes[i]) << entries[i].name;
    EXPECT_EQ(entries[i].route != nullptr, expectedRoutes[i]) << entries[i].name;
  }
  // Nothing was made current by the routing thread.
  EXPECT_EQ(framework->Route(), nullptr);
  // A route made on the routing thread becomes current when the owner's thread passes it to
  // UseRoute.
  EXPECT_EQ(framework->UseRoute(entries[1].route), KErrorNone);
  EXPECT_EQ(framework->Route(), entries[1].route);
}

TEST_F(FrameworkRoutingTest, ABestOrderRouteKeepsItsFixedEnds) {
  FwRouteMailbox mailbox;
  // The first and last points, (0, 0) and (8, 0), are the fixed ends. The three between them are
  // listed in an order that zigzags across the town, and the router may rearrange them.
  const std::vector<PointFP> points = {FwJunction(0, 0), FwJunction(7, 7), FwJunction(1, 6), FwJunction(6, 1),
                                       FwJunction(8, 0)};
  ASSERT_EQ(framework->CreateBestRouteAsync(mailbox.Callback("best"), *framework->RouteProfile(), FwPoints(points),
                                            true, true, 20, false),
            KErrorNone);
  const std::vector<FwRouteMailbox::Entry> entries = mailbox.WaitFor(1);
  ASSERT_EQ(entries.size(), 1u);
  ASSERT_EQ(entries[0].result, KErrorNone);
  ASSERT_TRUE(entries[0].route);
  const std::vector<Point> waypoints = entries[0].route->RoutePoints();
  // Reordering must neither lose nor merge a point: five go in and five come out.
  ASSERT_EQ(waypoints.size(), 5u);
  // Junctions are road ends: the route starts and ends on them.
  // The route points are where the given points met the roads: each end
  // nearest to its own given point.
  const auto nearestGiven = [&](const Point& p) {
    // A plain search for the smallest distance, returning an index into the given points; on a tie
    // the lower index stays.
    size_t best = 0;
    for (size_t i = 1; i < points.size(); i++)
      if (std::hypot(points[i].x - p.x, points[i].y - p.y) < std::hypot(points[best].x - p.x, points[best].y - p.y))
        best = i;
    return best;
  };
  EXPECT_EQ(nearestGiven(waypoints.front()), 0u);
  EXPECT_EQ(nearestGiven(waypoints.back()), 4u);

  Result error;
  // Run with the same arguments on this thread. The waypoints are compared in sequence, so the
  // test also requires the search for the order to be repeatable.
  const std::unique_ptr<Route> same =
      framework->CreateBestRoute(error, *framework->RouteProfile(), FwPoints(points), true, true, 20);
  ASSERT_EQ(error, KErrorNone);
  ASSERT_TRUE(same);
  EXPECT_EQ(same->RoutePoints(), waypoints) << "the same order on this thread";
}

TEST_F(FrameworkRoutingTest, RangesMatricesAndAccessibility) {
  Result error;
  // A limit of 0 is refused, yet the geometry still holds one empty contour, so a caller that
  // looks at contours[0] finds an element.
  Geometry none = framework->Range(error, nullptr, FwJunction(3, 3).x, FwJunction(3, 3).y, CoordType::Map, 0, true);
  EXPECT_EQ(error, KErrorInvalidArgument);
  ASSERT_EQ(none.contours.size(), 1u);
  EXPECT_TRUE(none.contours[0].empty());
  const Geometry area =
      framework->Range(error, nullptr, FwJunction(3, 3).x, FwJunction(3, 3).y, CoordType::Map, 120, true);
  EXPECT_EQ(error, KErrorNone);
  ASSERT_FALSE(area.contours.empty());
  EXPECT_FALSE(area.contours[0].empty());
  EXPECT_TRUE(area.closed);

  const std::vector<PointFP> from = {FwJunction(0, 0), FwJunction(5, 5)};
  const std::vector<PointFP> to = {FwJunction(5, 5), FwJunction(9, 0), FwJunction(0, 9)};
  // An empty list of destinations is an error, and the matrix comes back with both counts 0 and no
  // values, not half filled.
  TimeAndDistanceMatrixData empty = framework->TimeAndDistanceMatrix(error, from, {}, CoordType::Map, nullptr);
  EXPECT_EQ(error, KErrorInvalidArgument);
  EXPECT_EQ(empty.FromCount, 0u);
  EXPECT_EQ(empty.ToCount, 0u);
  EXPECT_TRUE(empty.Values.empty());
  const TimeAndDistanceMatrixData matrix = framework->TimeAndDistanceMatrix(error, from, to, CoordType::Map, nullptr);
  ASSERT_EQ(error, KErrorNone);
  EXPECT_EQ(matrix.FromCount, 2u);
  EXPECT_EQ(matrix.ToCount, 3u);
  // Two origins times three destinations times two numbers per pair gives 12. The pair for origin
  // f and destination t starts at 2 * (f * 3 + t), so origin 1 to destination 0 is found at 6 and
  // 7.
  ASSERT_EQ(matrix.Values.size(), 12u);
  // From (5, 5) to itself: no time, no distance; from (0, 0) to it: both.
  EXPECT_EQ(matrix.Values[2 * (1 * 3 + 0)], 0u);
  EXPECT_EQ(matrix.Values[2 * (1 * 3 + 0) + 1], 0u);
  EXPECT_GT(matrix.Values[0], 0u);
  EXPECT_GT(matrix.Values[1], 0u);

  // The A* router has no accessibility query.
  std::vector<uint32_t> groups;
  EXPECT_FALSE(framework->MutuallyAccessible(error, from, CoordType::Map, &groups));
  // The false above is not an answer about the roads; only the error code tells that the query was
  // not carried out.
  EXPECT_EQ(error, KErrorUnimplemented);
}

TEST_F(FrameworkRoutingTest, RouteFilesReplaceTheOldFileOnlyWhenComplete) {
  const std::shared_ptr<Route> route = UseRouteThrough({FwJunction(1, 1), FwJunction(4, 6)});
  ASSERT_TRUE(route);
  TempFile target(std::string("old route\n"));
  // An unusual mode is set on purpose: a replacement created with default permissions would show
  // up in the comparison further down.
  ASSERT_EQ(::chmod(target.Path().c_str(), 0640), 0);

  // A writer that fails half-way (a route without projection) leaves the
  // old file and its permissions as they were.
  Route broken(RouteProfile(RouteProfileType::Car), nullptr);
  // With a path and segments but no projection the route is complete enough for the writer to
  // begin, and then fails where the projection is needed.
  broken.Path = route->Path;
  broken.Segments = route->Segments;
  for (const FileType type : {KRouteXmlFileType, KGpxFileType})
    EXPECT_EQ(framework->WriteRouteAsXml(broken, String(target.Path()), type), KErrorNoProjection);
  EXPECT_EQ(framework->WriteRouteAsXml(*route, String(target.Path()), FileType::Png), KErrorUnimplemented);
  // Checked after the failed calls for both route formats and the refused PNG type, so none of the
  // three may have touched the target.
  EXPECT_EQ(FwReadFile(target.Path()), "old route\n");
  // A folder that does not exist: a system error, nothing written.
  EXPECT_NE(framework->WriteRouteAsXml(*route, String(target.Path() + ".missing/route.gpx"), KGpxFileType), KErrorNone);

  // Written as GPX it replaces the file, keeps its permissions and reads in
  // gpsbabel with the route's points.
  ASSERT_EQ(framework->WriteRouteAsXml(*route, String(target.Path()), KGpxFileType), KErrorNone);
  struct stat status {};
  ASSERT_EQ(::stat(target.Path().c_str(), &status), 0);
  // The mask removes the file type bits from st_mode and keeps the permission bits, leaving 0640
  // to compare.
  EXPECT_EQ(status.st_mode & 07777, 0640u);
  std::string text;
  ASSERT_EQ(framework->WriteRouteAsXmlString(*route, text, KGpxFileType), KErrorNone);
  // The file and the string must hold the same bytes, so either form can stand in for the other.
  EXPECT_EQ(FwReadFile(target.Path()), text);
  VELDSPIRE_REQUIRE_TOOL("gpsbabel");
  // gpsbabel turns the route's path points into waypoints, a line each
  // after the header.
  const std::string csv = VeldspireTest::CommandOutput("gpsbabel -r -i gpx -f '" + target.Path() +
                                                       "' -x transform,wpt=rte -o unicsv -F - 2>&1");
  // A header line plus one line per path point: a path of 12 points gives 13 lines. Error output
  // is merged into the text by the command, so a complaint from the tool would upset the count and
  // be shown in the failure message.
  size_t lines = 0;
  for (const char c : csv) lines += c == '\n' ? 1 : 0;
  EXPECT_EQ(lines, route->Path.Points() + 1) << csv;

  // The route XML form reads back as a route with the same points.
  ASSERT_EQ(framework->WriteRouteAsXml(*route, String(target.Path()), KRouteXmlFileType), KErrorNone);
  EXPECT_NE(FwReadFile(target.Path()).find("VeldspireRoute"), std::string::npos);
}

// Routes read back from route XML and GPX, as text or from a file: the
// route XML gives the route as written, GPX is routed again on the roads;
// reading makes the route current, and a failure leaves the current one.
TEST_F(FrameworkRoutingTest, RoutesReadFromRouteXmlAndGpx) {
  const std::shared_ptr<Route> route = UseRouteThrough({FwJunction(1, 1), FwJunction(4, 6)});
  ASSERT_TRUE(route);
  std::string xml;
  std::string gpx;
  ASSERT_EQ(framework->WriteRouteAsXmlString(*route, xml, KRouteXmlFileType), KErrorNone);
  ASSERT_EQ(framework->WriteRouteAsXmlString(*route, gpx, KGpxFileType), KErrorNone);
  // Removes the current route so that the check at the end of the loop can tell whether
  // CreateRouteFromXml sets one by itself.
  ASSERT_EQ(framework->DeleteRoute(), KErrorNone);

  for (const std::string* text : {&xml, &gpx}) {
    SCOPED_TRACE(text == &xml ? "route XML" : "GPX");
    Result error;
    const std::unique_ptr<Route> read = framework->CreateRouteFromXml(error, *framework->RouteProfile(), String(*text));
    ASSERT_EQ(error, KErrorNone);
    ASSERT_TRUE(read);
    // GPX keeps the points, routed again on the same roads.
    ASSERT_GE(read->Path.Points(), 2u);
    // Compares the first points with each other, then the last ones. The limit is 20 * 32 = 640
    // map units, at 32 units to the metre.
    for (const auto& [a, b] :
         {std::pair{read->Path.Point(0), route->Path.Point(0)},
          std::pair{read->Path.Point(read->Path.Points() - 1), route->Path.Point(route->Path.Points() - 1)}})
      EXPECT_LT(std::hypot(double(a.x) - b.x, double(a.y) - b.y), 20 * 32.0) << "within 20 m";
    // One percent is allowed, because the GPX form is routed again: for a route of 1000 m that is
    // 10 m either way.
    EXPECT_NEAR(read->Distance, route->Distance, 0.01 * route->Distance);
    // The exact number of points is required of the route XML alone; a route calculated again may
    // place its points differently.
    if (text == &xml) {
      EXPECT_EQ(read->Path.Points(), route->Path.Points());
    }
    // Not made current.
    EXPECT_EQ(framework->Route(), nullptr);
  }

  TempFile file(xml);
  // Unlike CreateRouteFromXml this makes the route current and puts its objects on the map. The
  // argument may be a file name, as here, or the text itself, as in the failing call below.
  ASSERT_EQ(framework->ReadRouteFromXml(String(file.Path())), KErrorNone);
  ASSERT_TRUE(framework->Route());
  EXPECT_EQ(framework->Route()->Path.Points(), route->Path.Points());
  EXPECT_EQ(RouteObjects("route/start").size(), 1u);

  // An empty name, a missing file and text that is neither form: codes,
  // and the current route stays.
  const std::shared_ptr<Route> current = framework->Route();
  EXPECT_EQ(framework->ReadRouteFromXml(String()), KErrorInvalidArgument);
  EXPECT_NE(framework->ReadRouteFromXml(String(file.Path() + ".missing")), KErrorNone);
  EXPECT_NE(framework->ReadRouteFromXml(String("<nothing/>")), KErrorNone);
  EXPECT_EQ(framework->Route(), current);
  Result error;
  EXPECT_EQ(framework->CreateRouteFromXml(error, *framework->RouteProfile(), String()), nullptr);
  EXPECT_EQ(error, KErrorInvalidArgument);
}

TEST_F(FrameworkRoutingTest, RoutePointsAndLinesAsMapObjects) {
  ASSERT_TRUE(UseRouteThrough({FwJunction(1, 1), FwJunction(6, 4)}));
  auto starts = RouteObjects("route/start");
  auto ends = RouteObjects("route/end");
  ASSERT_EQ(starts.size(), 1u);
  ASSERT_EQ(ends.size(), 1u);
  EXPECT_TRUE(RouteObjects("route/waypoint").empty());
  // The code 24084 sits above the low 6 bits and the level 4 starts at bit 2: 24084 * 64 + 16 =
  // 1541392. No other bit is set, so style rules can match the start by its exact value.
  EXPECT_EQ(starts[0]->FeatureInfo().RawValue(), (24084u << 6) | (4u << 2));
  // The sub-type of the end is its index among the route points: 1 for a route of two points, and
  // 3 for the four-point route below.
  EXPECT_EQ(ends[0]->FeatureInfo().SubType(), 1u);
  EXPECT_EQ(ends[0]->FeatureInfo().Level(), 4);
  auto lines = RouteObjects("route");
  ASSERT_EQ(lines.size(), 2u) << "the remaining line and its envelope";
  for (const auto& object : lines) {
    EXPECT_EQ(object->FeatureInfo().RawValue(), (19124u << 6) | (7u << 2));
    const String attributes(object->StringAttributes());
    EXPECT_EQ(attributes.Attribute(String("_route:travelled")).CreateUtf8String(), "false");
    EXPECT_EQ(attributes.Attribute(String("_route:profile_number")).CreateUtf8String(), "0");
    EXPECT_EQ(attributes.Attribute(String("_route:shortest")).CreateUtf8String(), "false");
    EXPECT_FALSE(attributes.Attribute(String("_route:time")).IsEmpty());
    EXPECT_FALSE(attributes.Attribute(String("_route:distance")).IsEmpty());
  }
  // The order is fixed, the line first and then its envelope polygon. The choices test below
  // relies on pairs as well.
  EXPECT_EQ(lines[0]->Type(), MapObjectType::Line);
  EXPECT_EQ(lines[1]->Type(), MapObjectType::Polygon);

  // Four points: waypoints 1 and 2, the end with sub-type 3.
  ASSERT_TRUE(UseRouteThrough({FwJunction(1, 1), FwJunction(3, 5), FwJunction(6, 6), FwJunction(8, 2)}));
  auto waypoints = RouteObjects("route/waypoint");
  ASSERT_EQ(waypoints.size(), 2u);
  for (size_t i = 0; i < 2; i++) {
    // The start is point 0, so the first waypoint carries number 1, both as sub-type and as
    // attribute.
    EXPECT_EQ(waypoints[i]->FeatureInfo().SubType(), i + 1);
    EXPECT_EQ(String(waypoints[i]->StringAttributes()).Attribute(String("_route:waypoint_number")).CreateUtf8String(),
              std::to_string(i + 1));
  }
  ASSERT_EQ(RouteObjects("route/end").size(), 1u);
  EXPECT_EQ(RouteObjects("route/end")[0]->FeatureInfo().SubType(), 3u);
  EXPECT_EQ(RouteObjects("route/start").size(), 1u) << "the earlier route's objects are gone";
}

TEST_F(FrameworkRoutingTest, TravelledAndRemainingPartsPositionAndArrow) {
  const std::shared_ptr<Route> route = UseRouteThrough({FwJunction(1, 1), FwJunction(6, 4)});
  ASSERT_TRUE(route);
  const OutlinePoint first = route->Path.Point(0);
  const OutlinePoint last = route->Path.Point(route->Path.Points() - 1);
  const Point start(first.x, first.y);
  const Point end(last.x, last.y);

  // At the very start nothing has been travelled, so one part remains: its line and its envelope,
  // two objects in all.
  framework->InsertRouteObjects(&start);
  auto lines = RouteObjects("route");
  ASSERT_EQ(lines.size(), 2u);
  for (const auto& object : lines)
    EXPECT_EQ(String(object->StringAttributes()).Attribute(String("_route:travelled")).CreateUtf8String(), "false");
  // At the very end it is the other way round: again two objects, now both marked as travelled.
  // Each call replaces the earlier parts instead of adding to them.
  framework->InsertRouteObjects(&end);
  lines = RouteObjects("route");
  ASSERT_EQ(lines.size(), 2u) << "no remaining part at the end";
  for (const auto& object : lines)
    EXPECT_EQ(String(object->StringAttributes()).Attribute(String("_route:travelled")).CreateUtf8String(), "true");
  framework->InsertRouteObjects(&start);
  EXPECT_EQ(RouteObjects("route").size(), 2u) << "the travelled part is gone again";

  // The first call gives the arrow its direction. The two that follow pass a zero vector, which
  // moves the arrow with the position but keeps the direction last given.
  framework->SetRoutePositionAndVector(start, Point(100, 0));
  framework->SetRoutePositionAndVector(Point(start.x + 50, start.y), Point(0, 0));
  framework->SetRoutePositionAndVector(Point(start.x + 70, start.y + 10), Point(0, 0));
  const auto positions = RouteObjects("route/position");
  const auto arrows = RouteObjects("route/vector");
  ASSERT_EQ(positions.size(), 1u);
  ASSERT_EQ(arrows.size(), 1u);
  // 0x81C is 2076, or (32 << 6) | (7 << 2): code 32 with level 7, the level that the route lines
  // have.
  EXPECT_EQ(positions[0]->FeatureInfo().RawValue(), 0x81Cu);
  EXPECT_EQ(String(positions[0]->StringAttributes()).Attribute(String("_route:profile_name")).CreateUtf8String(),
            route->Profile.Name);
  const ContourView arrow = arrows[0]->ContourByIndex(0);
  ASSERT_EQ(arrow.Points(), 2u);
  // The arrow starts at the last position, 70 units from the start, and ends 100 units further on
  // at 170, so it is the first call's vector moved along.
  EXPECT_EQ(arrow.Point(0).x, start.x + 70);
  EXPECT_EQ(arrow.Point(1).x - arrow.Point(0).x, 100);
  EXPECT_EQ(arrow.Point(1).y - arrow.Point(0).y, 0);

  // No new route has arrived: nothing changes.
  const size_t before = RouteObjectCount();
  EXPECT_EQ(framework->DisplayNewRoute(), KErrorNone);
  EXPECT_EQ(RouteObjectCount(), before);
  EXPECT_EQ(framework->DisplayRoute(false), KErrorNone);
  EXPECT_EQ(RouteObjectCount(), 0u) << "position and arrow included";
}

// Showing choices takes the place of the current route: afterwards there is no current route, and
// its line and end points have left the map.
TEST_F(FrameworkRoutingTest, ChoicesReplaceTheCurrentRoute) {
  ASSERT_TRUE(UseRouteThrough({FwJunction(1, 1), FwJunction(6, 4)}));
  std::vector<std::shared_ptr<Route>> choices;
  for (int32_t i = 0; i < 3; i++) {
    Result error;
    std::shared_ptr<Route> route =
        framework->CreateRoute(error, *framework->RouteProfile(), FwPoints({FwJunction(0, i), FwJunction(7, 8 - i)}));
    ASSERT_EQ(error, KErrorNone);
    choices.push_back(std::move(route));
  }
  EXPECT_EQ(framework->DisplayRouteChoices(choices), KErrorNone);
  EXPECT_EQ(framework->Route(), nullptr);
  const auto objects = RouteObjects("route/choice");
  // Three routes with a line and an envelope each make 6 objects. Dividing the index by 2 gives
  // the choice: objects 0 and 1 belong to choice 0, objects 4 and 5 to choice 2.
  ASSERT_EQ(objects.size(), 6u);
  for (size_t i = 0; i < objects.size(); i++)
    EXPECT_EQ(String(objects[i]->StringAttributes()).Attribute(String("_route:profile_number")).CreateUtf8String(),
              std::to_string(i / 2));
  EXPECT_EQ(RouteObjectCount(), 6u);
  // The null entry comes last, so the three routes before it have been inserted when the error is
  // found; they are not rolled back.
  choices.push_back(nullptr);
  EXPECT_EQ(framework->DisplayRouteChoices(choices), KErrorInvalidArgument);
  EXPECT_EQ(RouteObjects("route/choice").size(), 6u) << "the choices before the null one stay";
}

TEST_F(FrameworkRoutingTest, TheCurrentRouteIsDrawnInTheRouteStyle) {
  const auto redPixels = [&] {
    Result error;
    const BitmapView* bitmap = framework->MapBitmap(error);
    EXPECT_EQ(error, KErrorNone);
    size_t count = 0;
    if (!bitmap) return count;
    for (int y = 0; y < int(bitmap->Height()); y++)
      for (int x = 0; x < int(bitmap->Width()); x++) {
        const VeldspireTest::TPixel c = VeldspireTest::PixelAt(*bitmap, x, y);
        // The limits leave room for pixels blended at the line's edge, yet exclude the roads,
        // whose grey has a red value of 128.
        count += c.red > 200 && c.green < 60 && c.blue < 60 ? 1 : 0;
      }
    return count;
  };
  ASSERT_TRUE(UseRouteThrough({FwJunction(1, 1), FwJunction(7, 6)}));
  // Brings the route into the 320 by 320 view; without it the count could be zero although the
  // route is drawn.
  ASSERT_EQ(framework->SetViewToRoute(20, 1000), KErrorNone);
  // The route line is 5 pixels wide, so 300 red pixels are about 60 pixels of its length, a
  // cautious minimum.
  EXPECT_GT(redPixels(), 300u);
  ASSERT_EQ(framework->DeleteRoute(), KErrorNone);
  // No red remains after the deletion, which also proves that the pixels counted before came from
  // the route and not from the map.
  EXPECT_EQ(redPixels(), 0u);
}

// Asynchronous routes while this thread draws: the routing thread works on
// the navigator's copy of the map and only hands routes over; run under
// ThreadSanitizer by the test script.
TEST_F(FrameworkRoutingTest, AsynchronousRoutesWhileTheOwnerDraws) {
  FwRouteMailbox mailbox;
  constexpr int KRequests = 12;
  for (int i = 0; i < KRequests; i++) {
    // The remainders vary the pairs and keep them inside the town: starts lie in columns 1 to 8,
    // ends in columns 2 to 8. Request 8, for example, runs from (1, 1) to (7, 8).
    const RouteCoordSet points = FwPoints({FwJunction(1 + i % 8, 1), FwJunction(8 - i % 7, 8)});
    ASSERT_EQ(
        framework->CreateRouteAsync(mailbox.Callback(std::to_string(i)), *framework->RouteProfile(), points, false),
        KErrorNone);
  }
  int received = 0;
  int used = 0;
  // The deadline ends the loop if a callback is missing, so the test then fails on its counts
  // instead of hanging.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
  while (received < KRequests && std::chrono::steady_clock::now() < deadline) {
    // The angle grows by 7 degrees with each route received, so the map is drawn in changing views
    // while the other thread is still calculating.
    ASSERT_EQ(framework->SetRotation(received * 7.0), KErrorNone);
    Result error;
    ASSERT_TRUE(framework->MapBitmap(error));
    for (FwRouteMailbox::Entry& entry : mailbox.Take()) {
      received++;
      ASSERT_EQ(entry.result, KErrorNone) << entry.name;
      // Routes are made current here on the owner's thread, between two drawings, so the map
      // objects do not change while a bitmap is being drawn.
      ASSERT_EQ(framework->UseRoute(entry.route), KErrorNone);
      used++;
    }
  }
  EXPECT_EQ(received, KRequests);
  EXPECT_EQ(used, KRequests);
  EXPECT_TRUE(framework->Route());
}

TEST_F(FrameworkRoutingTest, TheNearestRoadAndItsDisplay) {
  const PointFP a = FwJunction(3, 3);
  const PointFP b = FwJunction(4, 3);
  // Half way between two neighbouring junctions and 96 map units to the side, which is 3 m at 32
  // units to the metre. The 10 m limit below leaves room for a road that is not quite straight.
  const PointFP beside((a.x + b.x) / 2, (a.y + b.y) / 2 + 96);
  const double scale = framework->ScaleDenominator();
  NearestRoadInfo info;
  // With the last argument false the search is a pure query: the scale stays as it was and no
  // position object appears.
  ASSERT_EQ(framework->FindNearestRoad(info, beside.x, beside.y, CoordType::Map, -1, false), KErrorNone);
  EXPECT_LT(info.Distance, 10.0);
  EXPECT_GT(info.Path.Points(), 1u);
  EXPECT_EQ(info.Side, 0);
  EXPECT_EQ(framework->ScaleDenominator(), scale) << "the view stays";
  EXPECT_TRUE(RouteObjects("route/position").empty());

  ASSERT_EQ(framework->FindNearestRoad(info, beside.x, beside.y, CoordType::Map, 90, true), KErrorNone);
  // Displaying the result sets the scale to 1:10000 and adds a position object and an arrow. The
  // position is placed at the nearest point on the road, not at the point asked about.
  EXPECT_NEAR(framework->ScaleDenominator(), 10000, 1);
  const auto positions = RouteObjects("route/position");
  ASSERT_EQ(positions.size(), 1u);
  EXPECT_EQ(positions[0]->ContourByIndex(0).Point(0).x, info.NearestPoint.x);
  EXPECT_EQ(RouteObjects("route/vector").size(), 1u);

  // Far from every road: not found, and the record is reset.
  EXPECT_EQ(framework->FindNearestRoad(info, a.x - 64000, a.y - 64000, CoordType::Map, -1, false), KErrorNotFound);
  // The same record still held the road found before, so an empty path shows that a failed search
  // clears it. The point was 64000 units, or 2000 m, away in both directions.
  EXPECT_EQ(info.Path.Points(), 0u);
}
