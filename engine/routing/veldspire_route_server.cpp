// The route server: router creation, single and best-order routes, the
// worker's queue and the forwarded router operations.
#include "routing/veldspire_route_server.h"
#include "routing/veldspire_lr_point.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <utility>

#include "draw/veldspire_map.h"
#include "framework/veldspire_framework_map_dataset.h"
#include "geometry/veldspire_contour.h"
#include "geometry/veldspire_outline.h"
#include "mapdata/veldspire_type1_map_database.h"
#include "online/veldspire_online_router.h"
#include "routing/veldspire_astar_router.h"
#include "routing/veldspire_compact_router.h"
#include "routing/veldspire_contraction_hierarchy_router.h"
#include "routing/veldspire_dynamic_routing_info.h"
#include "routing/veldspire_routable_set.h"
#include "routing/veldspire_route.h"
#include "routing/veldspire_tech_router.h"
#include "routing/veldspire_turn_expanded_router.h"

namespace VeldspireCore {

namespace Router {

std::unique_ptr<CRouter> CreateRouter(const std::shared_ptr<CMap>& map, VeldspireCore::RouterType preferred) {
  if (!map) throw Result(KErrorInvalidArgument);
  // The table type found here selects the router class below, and all databases of the set are
  // handed to one router, except that the compact and the online router take the first one alone.
  const TRoutableSet set = GetRoutableSet(*map, preferred);
  if (set.Databases.empty()) throw Result(KErrorNoRouteData);
  switch (set.TableType) {
    case KRouteTableAStar:
      return std::make_unique<AStar::CRouter>(map, set.Databases, true, nullptr);
    case KRouteTableTurnExpanded:
      return std::make_unique<TurnExpanded::CTurnExpandedRouter>(map, set.Databases, nullptr, true,
                                                                 TurnExpanded::TLogFunction());
    case KRouteTableCH:
    case KRouteTableCHStandAlone:
    case KRouteTableCHTiled:
      return std::make_unique<CContractionHierarchyRouter>(map, set.Databases, set.TableType);
    case KRouteTableTurnExpandedCompact:
      return std::make_unique<CompactRouting::CTurnExpandedCompactRouter>(map, *set.Databases.front());
    case 0:
      return CreateOnlineRouter(map, *set.Databases.front());
    case KRouteTableTECH:
    case KRouteTableTECHTiled:
      return std::make_unique<CTECHRouter>(map, set.Databases, set.TableType);
    default:
      // The routers of the other route tables are not available: their
      // data cannot be routed on.
      throw Result(KErrorNoRouteData);
  }
}

Point ArrivalHeadingVector(const MContour& path) {
  const size_t count = path.Points();
  // The zero vector returned here equals the empty heading, so CreateSingleRoute's next leg starts
  // without one.
  if (count < 2) return {};
  const OutlinePoint last = path.Point(count - 1);
  // Back from the point before the last one to the first point at least
  // 320 map units from it (102400 squared), or to the first point.
  size_t k = count - 2;
  // Differences of 200 and 200 give 80000 and the search goes on; 300 and 150 give 112500 and it
  // stops. The test for k == 0 ends the loop before the unsigned index can wrap round.
  for (;; k--) {
    const OutlinePoint p = path.Point(k);
    // Computed in double because the square of a coordinate difference can exceed 32 bits.
    const double dx = double(last.x) - p.x;
    const double dy = double(last.y) - p.y;
    if (dx * dx + dy * dy >= 102400.0 || k == 0) break;
  }
  const OutlinePoint from = path.Point(k);
  // Last point minus earlier point, so the vector points in the direction of travel.
  return {int32_t(last.x - from.x), int32_t(last.y - from.y)};
}

TBestOrder FindBestOrder(const std::vector<Point>& points, bool startFixed, bool endFixed, uint32_t iterations,
                         const std::function<uint64_t(size_t from, size_t to)>& legCost) {
  const size_t n = points.size();
  const size_t e = endFixed ? 1 : 0;
  // At least two points must be free to change places, besides the fixed ones.
  if (n < 2 + (startFixed ? 1 : 0) + e) throw Result(KErrorInvalidArgument);
  // Zero iterations still try one order. Without a fixed start the budget is raised to the number
  // of points: position 0 of the counter moves fastest, so every permitted start is then tried
  // once before any other choice varies.
  uint32_t budget = std::max<uint32_t>(iterations, 1);
  if (!startFixed && budget < n) budget = uint32_t(n);

  // Straight-line distances only rank the candidates for the next stop. What decides between
  // orders is the cost from legCost, which is asked for as late as possible because each call may
  // be a whole route calculation.
  std::vector<double> distance(n * n);
  for (size_t i = 0; i < n; i++)
    for (size_t j = 0; j < n; j++) {
      const double dx = double(points[i].x) - points[j].x;
      const double dy = double(points[i].y) - points[j].y;
      distance[i * n + j] = std::sqrt(dx * dx + dy * dy);
    }
  constexpr uint64_t KUnknown = std::numeric_limits<uint64_t>::max();
  std::vector<uint64_t> legs(n * n, KUnknown);
  // One digit per position. Digit 0 names the starting point; each later digit says which of the
  // unvisited points to take, 0 being the nearest. All digits 0 thus give the nearest-neighbour
  // order, which is tried first.
  std::vector<size_t> counter(n, 0);
  std::vector<size_t> limit(n);
  // At position k, k points are already placed and a fixed end is set aside, so n - e - k choices
  // remain. Five points with a fixed end give 4, 3, 2, 1, or 24 orders; the 0 at the last position
  // is not read.
  for (size_t k = 0; k < n; k++) limit[k] = n - e - k;
  // A single choice for position 0 keeps point 0 as the start.
  if (startFixed) limit[0] = 1;

  uint64_t best = KUnknown;
  TBestOrder result;
  result.Order.assign(n, 0);
  std::vector<size_t> order(n);
  std::vector<bool> visited(n);
  std::vector<std::pair<double, size_t>> candidates;
  candidates.reserve(n);
  for (uint32_t iteration = 0; iteration < budget; iteration++) {
    result.OrdersTried++;
    std::fill(visited.begin(), visited.end(), false);
    order[0] = counter[0];
    visited[order[0]] = true;
    // The fixed end is marked as visited before the other positions are filled, so it cannot be
    // picked as a stop in between.
    if (e) {
      order[n - 1] = n - 1;
      visited[n - 1] = true;
    }
    for (size_t j = 1; j < n - e; j++) {
      candidates.clear();
      for (size_t p = 0; p < n; p++)
        if (!visited[p]) candidates.emplace_back(distance[order[j - 1] * n + p], p);
      std::sort(candidates.begin(), candidates.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
      // The candidates left at position j number exactly limit[j], and the digit is below that, so
      // the index is in range.
      order[j] = candidates[counter[j]].second;
      visited[order[j]] = true;
    }
    // A best cost of 0 cannot be beaten, so no more legs are calculated; the remaining orders are
    // only counted.
    if (best != 0) {
      uint64_t sum = 0;
      bool dropped = false;
      for (size_t j = 1; j < n; j++) {
        uint64_t& leg = legs[order[j - 1] * n + order[j]];
        // Each directed leg is kept once calculated, since later orders share many legs. Row and
        // column differ by direction, because the way back may cost something else.
        if (leg == KUnknown) leg = legCost(order[j - 1], order[j]);
        // The sum stops at the maximum instead of wrapping round to a small number that would look
        // like a good order.
        sum = leg > KUnknown - sum ? KUnknown : sum + leg;
        // Costs are unsigned, so a partial sum cannot shrink again. With a best of 900 and 950
        // reached before the last leg, the order is dropped and its remaining legs are not
        // calculated.
        if (j < n - 1 && sum >= best) {
          dropped = true;
          break;
        }
      }
      // Strictly smaller, so of two orders with equal cost the one tried first stays.
      if (!dropped && sum < best) {
        best = sum;
        result.Order = order;
      }
    }
    // The odometer, position 0 first.
    size_t k = 0;
    // Counts up with carry. For three free points the limits are 3, 2, 1 and the digits run 000,
    // 100, 200, 010, 110, 210; the next carry runs past the last position, which means that all
    // six orders have been tried.
    for (; k + e < n; k++) {
      if (++counter[k] < limit[k]) break;
      counter[k] = 0;
    }
    if (k + e >= n) break;
  }
  return result;
}

}  // namespace Router

namespace {

// The map's own copy: a data set over thread-safe copies of the databases,
// with an engine of its own (without fonts, which routing does not draw).
std::shared_ptr<CMap> OwnMapCopy(const std::shared_ptr<CMap>& map) {
  if (!map) throw Result(KErrorInvalidArgument);
  // A map without a data set has nothing to copy and is shared with the caller as it is.
  if (!map->DataSet()) return map;
  Result error;
  std::unique_ptr<FrameworkMapDataSet> copy = map->DataSet()->Copy(error, false, true, false);
  if (!copy) throw error;
  return std::make_shared<CMap>(std::shared_ptr<FrameworkMapDataSet>(std::move(copy)), 0, 0);
}

}  // namespace

RouteServer::RouteServer(std::shared_ptr<CMap> map, VeldspireCore::RouterType preferred)
    : m_sourceDataSet(map ? map->DataSet() : nullptr), m_map(OwnMapCopy(map)), m_preferredRouterType(preferred) {
  // The thread starts in the body, after all members are initialised, because Run uses the mutex,
  // the condition variable and the queue at once.
  m_worker = std::thread([this] { Run(); });
}

RouteServer::~RouteServer() {
  {
    // Setting the flag under the queue mutex keeps the worker from missing it between testing its
    // condition and going to sleep.
    std::lock_guard<std::mutex> lock(m_queueMutex);
    m_stop = true;
  }
  m_wakeUp.notify_all();
  // Waits for the task that is running. Tasks still queued are discarded and their callbacks are
  // not called.
  m_worker.join();
}

void RouteServer::SetLocale(const char* locale) {
  // Not the router mutex: the caller may hold a lock of its own that work
  // under the router mutex waits for. The router takes the locale when it
  // is next used.
  std::lock_guard<std::mutex> lock(m_localeMutex);
  m_locale = locale ? locale : "";
}

// The caller holds m_routerMutex and m_router exists. The locale is copied out under its own
// mutex, which is released before the router is called, so SetLocale is held up only for the
// length of a string copy.
void RouteServer::HandLocaleToRouterLocked() {
  std::string locale;
  {
    std::lock_guard<std::mutex> lock(m_localeMutex);
    locale = m_locale;
  }
  if (m_router->Locale() != locale) m_router->SetLocale(std::move(locale));
}

uint64_t RouteServer::RouteCalculationCost() {
  std::lock_guard<std::mutex> lock(m_routerMutex);
  // Does not create a router: before the first use the answer is 0.
  return m_router ? m_router->RouteCalculationCost() : 0;
}

// Call with m_routerMutex held. Afterwards m_router is set, or an exception has left it empty and
// the next call tries again.
void RouteServer::CreateRouterLocked() {
  if (m_router) {
    HandLocaleToRouterLocked();
    return;
  }
  // Safe only while no router holds the databases: maps the owner no
  // longer has are dropped.
  if (m_sourceDataSet && m_map->DataSet()) m_map->DataSet()->Sync(*m_sourceDataSet);
  // Held in a local until creation has succeeded, so a failure leaves no member changed.
  std::unique_ptr<Router::CRouter> router = Router::CreateRouter(m_map, m_preferredRouterType);
  const VeldspireCore::RouterType type = router->RouterType();
  m_router = std::move(router);
  HandLocaleToRouterLocked();
  // Published only after the router has its locale; the release order lets a thread that loads the
  // pointer with acquire see a finished router without taking the router mutex.
  m_routerPointer.store(m_router.get(), std::memory_order_release);
  m_routerType.store(type, std::memory_order_release);
}

void RouteServer::CreateRouterAndSetProfile(const RouteProfile& profile, uint32_t profileIndex) {
  CreateRouterLocked();
  // A router that cannot take a profile uses the built-in one of that index, and `profile` is
  // ignored. For the others the index has no effect.
  if (!m_router->CanSetProfile()) {
    m_router->SetBuiltInProfile(profileIndex);
    return;
  }
  // Spares setting up the same profile again for consecutive requests. The comparison covers every
  // field, so changing just the name sets the profile anew.
  if (m_router->Profile() == profile) return;
  m_router->SetProfile(profile);
  m_router->SetProfileInternal();
}

std::unique_ptr<Route> RouteServer::CreateRoute(const RouteParam& request, RouteCreationData* statistics) {
  // A router being created on the worker is likely to be there soon.
  if (!HasRouter()) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  std::lock_guard<std::mutex> lock(m_routerMutex);
  // A request without points only makes sure that the router exists, which is how LoadRouteData
  // uses it. The null route is no failure here.
  if (request.RoutePoints.empty()) {
    CreateRouterLocked();
    return nullptr;
  }
  CreateRouterAndSetProfile(request.Profile, request.ProfileIndex);
  // Cleared beforehand, so that a calculation that throws leaves zeros instead of the figures of
  // an earlier route.
  if (statistics) *statistics = RouteCreationData();
  return request.BestOrder ? CreateBestRoute(request, statistics) : CreateSingleRoute(request, statistics);
}

std::unique_ptr<Route> RouteServer::CreateSingleRoute(const RouteParam& request, RouteCreationData* statistics) {
  const size_t count = request.RoutePoints.size();
  if (count < 2) throw Result(KErrorInvalidArgument);
  using Clock = std::chrono::steady_clock;
  std::unique_ptr<Route> route;
  RouteCreationData sums;
  RoutePointInternal previous;
  // The route's turns are made on the map set as it is now, read once.
  const Router::CRouter::TurnPass turns(*m_router);
  // Point 0 only fills `previous`; each later point ends a leg, so three points give two legs.
  for (size_t i = 0; i < count; i++) {
    const RoutePointInternal& point = request.RoutePoints[i];
    if (i > 0) {
      RouteCreationData leg;
      const auto start = Clock::now();
      // The result stays inside the router, and CreateRoute or AppendRoute takes it from there. It
      // must therefore be used before the next leg is calculated.
      m_router->CalculateRoute(previous, point, request.SnapToNearestJunction, nullptr, &leg);
      const auto calculated = Clock::now();
      leg.RouteCalculationTime = std::chrono::duration<double>(calculated - start).count();
      // The first leg creates the route and the following ones are appended to it, so the caller
      // gets one route for all points.
      if (!route)
        route = m_router->CreateRoute();
      else
        m_router->AppendRoute(*route);
      const auto built = Clock::now();
      sums.RouteCalculationTime += leg.RouteCalculationTime;
      sums.RouteCreationTime += std::chrono::duration<double>(built - calculated).count();
      sums.NodeRequests += leg.NodeRequests;
      sums.NodesLoaded += leg.NodesLoaded;
      sums.ArcRequests += leg.ArcRequests;
      sums.ArcsLoaded += leg.ArcsLoaded;
    }
    // A copy, so that the heading set below does not touch the caller's request. A heading given
    // with the point is kept, and after the last point none is worked out since no leg follows.
    previous = point;
    // A via point without a heading: the next leg leaves the way the route
    // arrived.
    if (request.HeadingFromArrival && previous.HeadingVector == Point() && route && route->Path.Points() >= 2 &&
        i + 1 < count)
      previous.HeadingVector = Router::ArrivalHeadingVector(route->Path);
  }
  m_router->ClearRoute();
  if (statistics) *statistics = sums;
  return route;
}

std::unique_ptr<Route> RouteServer::CreateBestRoute(const RouteParam& request, RouteCreationData* statistics) {
  const size_t n = request.RoutePoints.size();
  if (n < 2) throw Result(KErrorInvalidArgument);
  const size_t movable = n - (request.StartFixed ? 1 : 0) - (request.EndFixed ? 1 : 0);
  // Fewer than two movable points leave a single possible order, such as three points with both
  // ends fixed (3 - 2 = 1). FindBestOrder would refuse these with KErrorInvalidArgument.
  if (movable < 2) return CreateSingleRoute(request, statistics);
  std::vector<Point> points;
  points.reserve(n);
  for (const RoutePointInternal& point : request.RoutePoints) points.push_back(point.Point);
  const Router::TBestOrder best = Router::FindBestOrder(
      points, request.StartFixed, request.EndFixed, request.Iterations, [&](size_t from, size_t to) {
        uint64_t cost = 0;
        // Only the cost is wanted here, so no route is built and no statistics are kept. The
        // figures the caller gets cover the final route, not the search.
        m_router->CalculateRoute(request.RoutePoints[from], request.RoutePoints[to], request.SnapToNearestJunction,
                                 &cost, nullptr);
        return cost;
      });
  RouteParam ordered = request;
  // Order[k] is the index in the request of the point visited at position k. It is read from
  // `request`, not from `ordered`, whose points are being overwritten.
  for (size_t k = 0; k < n; k++) ordered.RoutePoints[k] = request.RoutePoints[best.Order[k]];
  return CreateSingleRoute(ordered, statistics);
}

void RouteServer::Queue(TAsyncTask task, bool override) {
  {
    std::lock_guard<std::mutex> lock(m_queueMutex);
    // Removes only waiting tasks marked as droppable, and their callbacks are never called. A task
    // already taken by the worker runs to its end.
    if (override)
      m_queue.erase(std::remove_if(m_queue.begin(), m_queue.end(), [](const TAsyncTask& t) { return t.Droppable; }),
                    m_queue.end());
    m_queue.push_back(std::move(task));
  }
  m_wakeUp.notify_one();
}

void RouteServer::CreateRouteAsync(const RouteParam& request, const TCallback& callback, bool override,
                                   bool droppable) {
  Queue(TAsyncTask{request, callback, droppable}, override);
}

void RouteServer::LoadRouteData() {
  if (HasRouter()) return;
  // Not droppable, so a later request with `override` cannot remove it. Having no callback, it
  // reports a failure to nobody; the next call that needs the router tries again.
  Queue(TAsyncTask{RouteParam(), nullptr, false}, false);
}

// A failure of the calculation reaches the callback as its code, together with a null route. The
// callback runs on the worker thread, after CreateRoute has released the router mutex, and delays
// the queue for as long as it takes.
void RouteServer::TAsyncTask::operator()(RouteServer& server) {
  std::unique_ptr<Route> route;
  Result outcome;
  try {
    route = server.CreateRoute(Request, nullptr);
  } catch (...) {
    outcome = CurrentExceptionResult();
  }
  if (Callback) Callback(outcome, std::move(route));
}

void RouteServer::Run() {
  for (;;) {
    TAsyncTask task;
    {
      std::unique_lock<std::mutex> lock(m_queueMutex);
      m_wakeUp.wait(lock, [this] { return m_stop || !m_queue.empty(); });
      // Checked before the queue, so stopping takes precedence over waiting tasks.
      if (m_stop) return;
      // The task is taken out under the lock but runs after the lock is released, so Queue can add
      // further tasks during a long calculation.
      task = std::move(m_queue.front());
      m_queue.pop_front();
    }
    // A callback that throws must not end the worker: the failure belongs
    // to the caller's code, and the queue goes on.
    try {
      task(*this);
    } catch (...) {
    }
  }
}

void RouteServer::SetDynamicRoutingLocked(bool enable) {
  m_router->SetDynamicRoutingInfoEnabled(enable);
  const std::shared_ptr<Router::CDynamicRoutingInfo>& info = m_router->DynamicRoutingInfo();
  // The profile gets the information only when it is enabled and holds something; otherwise it is
  // given null and routes without it.
  m_router->SetProfileDynamicRoutingInfo(enable && info && !info->IsEmpty() ? info : nullptr);
}

bool RouteServer::EnableDynamicRoutingInfo(bool enable) {
  std::lock_guard<std::mutex> lock(m_routerMutex);
  CreateRouterLocked();
  const bool old = m_router->DynamicRoutingInfoEnabled();
  if (enable != old) SetDynamicRoutingLocked(enable);
  // Returns the former state, so that a caller can put it back later.
  return old;
}

bool RouteServer::DynamicRoutingInfoEnabled() {
  std::lock_guard<std::mutex> lock(m_routerMutex);
  // Even this query creates a missing router first. It can therefore take long and throw, for
  // example KErrorNoRouteData when the map has no data to route on.
  CreateRouterLocked();
  return m_router->DynamicRoutingInfoEnabled();
}

double RouteServer::GetTrafficInfoSpeed(const RoutePointInternal& point, uint32_t vehicleTypes) {
  std::lock_guard<std::mutex> lock(m_routerMutex);
  CreateRouterLocked();
  return m_router->GetTrafficInfoSpeed(point, vehicleTypes);
}

void RouteServer::AddSpeedLimit(uint64_t id, const MPath& polygon, double speed, uint32_t vehicleTypes) {
  std::lock_guard<std::mutex> lock(m_routerMutex);
  CreateRouterLocked();
  m_router->AddSpeedLimit(id, polygon, speed, vehicleTypes);
}

void RouteServer::AddSpeedLimit(uint64_t id, const std::vector<Router::TArcAndDirection>& arcs, double speed,
                                uint32_t vehicleTypes) {
  std::lock_guard<std::mutex> lock(m_routerMutex);
  CreateRouterLocked();
  m_router->AddSpeedLimit(id, arcs, speed, vehicleTypes);
}

void RouteServer::DeleteSpeedLimit(uint64_t id) {
  std::lock_guard<std::mutex> lock(m_routerMutex);
  CreateRouterLocked();
  m_router->DeleteSpeedLimit(id);
}

void RouteServer::ClearDynamicRoutingInfo() {
  std::lock_guard<std::mutex> lock(m_routerMutex);
  CreateRouterLocked();
  if (m_router->DynamicRoutingInfo()) m_router->DynamicRoutingInfo()->Clear();
  // The profile must let go of the information as well, in keeping with SetDynamicRoutingLocked,
  // which hands over no empty one.
  m_router->SetProfileDynamicRoutingInfo(nullptr);
}

std::vector<uint32_t> RouteServer::TimeAndDistanceMatrix(const RouteProfile& profile, uint32_t profileIndex,
                                                         const std::vector<Point>& from, const std::vector<Point>& to,
                                                         const LocationMatchParam& match,
                                                         const std::function<void(double, double)>* progress) {
  std::lock_guard<std::mutex> lock(m_routerMutex);
  CreateRouterAndSetProfile(profile, profileIndex);
  // Runs with m_routerMutex held. A progress function called from here must not call a method of
  // this server that takes the same mutex, since it is not recursive.
  return m_router->TimeAndDistanceMatrix(from, to, match, progress);
}

bool RouteServer::MutuallyAccessible(const RouteProfile& profile, uint32_t profileIndex,
                                     const std::vector<RoutePointInternal>& points, std::vector<uint32_t>* groups) {
  std::lock_guard<std::mutex> lock(m_routerMutex);
  CreateRouterAndSetProfile(profile, profileIndex);
  return m_router->MutuallyAccessible(points, groups);
}

void RouteServer::GetRouteGeometry(const RouteParam& request, const std::vector<LRPoint>* locationReferences,
                                   Contour& contour, std::vector<Router::TArcAndDirection>* arcs,
                                   bool snapToNearestJunction, bool ignoreTraffic) {
  std::lock_guard<std::mutex> lock(m_routerMutex);
  const size_t count = request.RoutePoints.size();
  // Location references are optional, but when given there must be one per point. The check comes
  // before the router is created, so a bad request costs little.
  if (count < 2 || (locationReferences && locationReferences->size() != count)) throw Result(KErrorInvalidArgument);
  CreateRouterAndSetProfile(request.Profile, request.ProfileIndex);
  // Traffic switched off for these legs comes back however they end.
  struct TTrafficBack {
    RouteServer& server;
    bool restore;
    ~TTrafficBack() {
      // The guard is declared after the lock and so destroyed before it; traffic is switched on
      // again while the router mutex is still held, as SetDynamicRoutingLocked needs.
      if (restore) server.SetDynamicRoutingLocked(true);
    }
  } trafficBack{*this, ignoreTraffic && m_router->DynamicRoutingInfoEnabled()};
  // Comes after the guard is set up, so that an exception from here on still restores traffic.
  // Nothing is switched when traffic was already off.
  if (trafficBack.restore) SetDynamicRoutingLocked(false);
  for (size_t i = 0; i + 1 < count; i++) {
    m_router->CalculateRoute(request.RoutePoints[i], request.RoutePoints[i + 1], snapToNearestJunction, nullptr,
                             nullptr);
    // Each leg is added to `contour` before the router is cleared for the next one. If a later leg
    // throws, the legs already added stay in the caller's contour.
    m_router->AppendRouteGeometry(contour, arcs, locationReferences ? &(*locationReferences)[i] : nullptr);
    m_router->ClearRoute();
  }
  m_router->ClearRoute();
}

uint32_t RouteServer::RangeCostLimit(double range, bool rangeIsTime) noexcept {
  // Times are scaled by 569 and rounded to the nearest unit, distances are rounded down: a time of
  // 60 gives 34140, a distance of 1500.7 gives 1500.
  const double limit = rangeIsTime ? std::floor(range * 569.0 + 0.5) : std::floor(range);
  // Written as a negation so that a NaN also takes this branch. A time of 8000000 gives
  // 4552000000, which does not fit 32 bits and becomes the largest limit; converting it directly
  // would be undefined.
  if (!(limit < 4294967295.0)) return 0xFFFFFFFF;
  return limit > 0 ? uint32_t(limit) : 0;
}

Outline RouteServer::Range(const RouteProfile& profile, uint32_t profileIndex, Point start, double range,
                           bool rangeIsTime) {
  std::lock_guard<std::mutex> lock(m_routerMutex);
  // The negated test refuses NaN along with zero and negative ranges.
  if (!(range > 0)) throw Result(KErrorInvalidArgument);
  // The changes below are made to a copy, which then becomes the router's profile. The next
  // request with the original profile compares unequal in CreateRouterAndSetProfile and sets it
  // again.
  RouteProfile copy = profile;
  if (rangeIsTime) {
    // Pure travel times: no bonus of any road or gradient, no toll
    // penalty, and not the shortest distance.
    std::fill(copy.Bonus.begin(), copy.Bonus.end(), 0.0);
    std::fill(copy.GradientBonus.begin(), copy.GradientBonus.end(), 0.0);
    copy.TollPenalty = 0;
    copy.Shortest = false;
  } else {
    // Makes the router's cost a distance, to match the unscaled limit that RangeCostLimit returns
    // for it.
    copy.Shortest = true;
  }
  CreateRouterAndSetProfile(copy, profileIndex);
  return m_router->Range(start, RangeCostLimit(range, rangeIsTime));
}

}  // namespace VeldspireCore
