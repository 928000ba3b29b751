// The navigator's grid town and its recording observer.
#include "support/veldspire_navigator_fixtures.h"

#include <chrono>
#include <iterator>
#include <utility>

#include "draw/veldspire_map.h"
#include "mapdata/veldspire_feature_info.h"
#include "routing/veldspire_route.h"
#include "routing/veldspire_route_info2.h"
#include "support/veldspire_grid_town.h"
#include "support/veldspire_route_info2_fixtures.h"
#include "support/veldspire_router_fixtures.h"

using namespace VeldspireCore;

namespace VeldspireTest {

namespace {

// Shared by NavigatorTown and NavigatorJunction, so that the junction positions computed here
// match the roads of the map.
GridTownOptions NavigatorTownOptions() {
  GridTownOptions options;
  options.junctions = 6;
  options.seed = 3;
  options.fast = 0;
  return options;
}

// The island road, about 5 km from the town.
const Point KNavigatorIslandStart(200000, 200000);
// The road is 6400 units long, which is 200 m at 32 units a metre.
const Point KNavigatorIslandEnd(206400, 200000);

// The names are picked by the state's numeric value, so their order must follow the enumeration; a
// value past the end gives "?".
const char* NavigatorStateName(NavigationState state) {
  static const char* const names[] = {"None",     "NoPosition", "Turn",    "OffRoute", "Routing",
                                      "NewRoute", "TurnRound",  "Arrival", "Departure"};
  const auto index = size_t(state);
  return index < std::size(names) ? names[index] : "?";
}

}  // namespace

// The map is built twice. The first, without route tables, feeds the graph from which the tables
// are written; the second is made from the same roads plus those tables. The island road goes in
// before the graph is built, so that the tables cover it too.
std::shared_ptr<CMap> NavigatorTown() {
  RoadMapSpec spec = GridTown(NavigatorTownOptions());
  spec.roads.push_back({"Island Road", {KNavigatorIslandStart, KNavigatorIslandEnd}, {}, RoadWord(9)});
  std::unique_ptr<CMapDataBase> source = SourceMap(spec);
  // The graph is given a raw pointer, so the source must stay alive while the graph is in use.
  AStar::CRouteInfo graph(nullptr, std::vector<CMapDataBase*>{source.get()}, false, true, nullptr, nullptr);
  const StoredTables tables = WrittenTables(graph);
  spec.routeTables.push_back({10, tables.table10});
  spec.routeTables.push_back({12, tables.table12});
  return RoadMap(Vdm1RoadMapFrom(spec));
}

RoutePointInternal NavigatorJunction(int32_t x, int32_t y) {
  RoutePointInternal point;
  point.Point = GridJunction(NavigatorTownOptions(), x, y);
  return point;
}

RoutePointInternal NavigatorIsland() {
  RoutePointInternal point;
  // The middle of the road, (203200, 200000); the start's y serves because the road runs due east.
  point.Point = Point((KNavigatorIslandStart.x + KNavigatorIslandEnd.x) / 2, KNavigatorIslandStart.y);
  return point;
}

std::shared_ptr<CMap> NavigatorCrossing(bool corruptRouteTable) {
  RoadMapSpec spec;
  // The junction is a vertex of Long Road and the first point of North Road; the two must have the
  // same coordinates for the roads to meet.
  spec.roads.push_back(
      {"Long Road", {Point(100000, 100000), Point(110000, 100000), Point(130000, 100000)}, {}, RoadWord(9)});
  spec.roads.push_back({"North Road", {Point(110000, 100000), Point(110000, 115000)}, {}, RoadWord(9)});
  std::unique_ptr<CMapDataBase> source = SourceMap(spec);
  AStar::CRouteInfo graph(nullptr, std::vector<CMapDataBase*>{source.get()}, false, true, nullptr, nullptr);
  StoredTables tables = WrittenTables(graph);
  // Cut after the graph has written it, so the roads and table 12 stay whole and only table 10 is
  // damaged: 900 bytes would become 300.
  if (corruptRouteTable) tables.table10.resize(tables.table10.size() / 3);
  spec.routeTables.push_back({10, tables.table10});
  spec.routeTables.push_back({12, tables.table12});
  return RoadMap(Vdm1RoadMapFrom(spec));
}

RoutePointInternal NavigatorPoint(int32_t x, int32_t y) {
  RoutePointInternal point;
  point.Point = Point(x, y);
  return point;
}

// The lock ends before Add, which takes the same non-recursive mutex. The turn is stored first, so
// a reaction to "turn" already sees it in LastTurn.
void NavigatorTestLog::OnTurn(const NavigatorTurn& first, const NavigatorTurn*, const NavigatorTurn*, double, double) {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_turnCount++;
    m_lastTurn = std::make_unique<NavigatorTurn>(first);
  }
  Add("turn");
}

// Before the first turn this gives a default-made one, so TurnCount is what tells the two apart.
NavigatorTurn NavigatorTestLog::LastTurn() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_lastTurn ? *m_lastTurn : NavigatorTurn();
}

size_t NavigatorTestLog::TurnCount() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_turnCount;
}

void NavigatorTestLog::OnRoute(std::shared_ptr<Route> route) {
  // A null route is recorded just like one without segments.
  Add(route && !route->Segments.empty() ? "route" : "empty route");
}

// The count and the thread are set before Add wakes the waiters, so a WaitForAsync that returns
// true has a valid AsyncThread to follow it.
void NavigatorTestLog::OnRouteAsync() {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_asyncCount++;
    m_asyncThread = std::this_thread::get_id();
  }
  Add("async");
}

void NavigatorTestLog::OnState(NavigationState state) { Add(std::string("state ") + NavigatorStateName(state)); }

// The reaction runs on the thread that reported the event, after the lock is released, so it may
// call Events, Clear or the other locking methods without deadlock.
void NavigatorTestLog::Add(const std::string& event) {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_events.push_back(event);
  }
  m_changed.notify_all();
  if (m_reaction) m_reaction(event);
}

std::vector<std::string> NavigatorTestLog::Events() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_events;
}

// Only the event list is emptied. The turn and async counts run on, so after two async calls and a
// Clear, waiting for the next one still takes WaitForAsync(3).
void NavigatorTestLog::Clear() {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_events.clear();
}

bool NavigatorTestLog::WaitForAsync(size_t count) {
  std::unique_lock<std::mutex> lock(m_mutex);
  // The condition is tested before the first wait, so a count already reached returns at once, and
  // wake-ups caused by other events just wait on within the same minute.
  return m_changed.wait_for(lock, std::chrono::minutes(1), [&] { return m_asyncCount >= count; });
}

size_t NavigatorTestLog::AsyncCount() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_asyncCount;
}

std::thread::id NavigatorTestLog::AsyncThread() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_asyncThread;
}

}  // namespace VeldspireTest
