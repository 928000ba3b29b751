// RouteServer: the one way in to the router of a map. It creates the
// router lazily from the route data of the map's databases, copies each
// request's profile into it, and calculates routes through any number of
// points, in the given order or in the cheapest order of the via points,
// either on the caller's thread or on its own worker thread, which works
// through a queue of requests and hands each result to a callback. Range,
// matrix, accessibility, geometry and dynamic-routing operations are
// forwarded to the router.
//
// Threads: a router mutex serialises every use of the router, from the
// owner's thread or the worker; a queue mutex guards the queue and the stop
// flag. The two are never held together. The locale has a mutex of its
// own, taken last and briefly, so that changing it never waits for the
// router; the router takes it when next used. The server routes on its own
// copies of the map's databases, so that the router's loads and stream
// seeks on the worker never touch the databases the owner's thread reads;
// until a router exists, the copies follow the maps loaded into the
// owner's map, so that route data loaded after a failed try is found.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/veldspire_point.h"
#include "base/veldspire_result.h"
#include "routing/veldspire_route_param.h"
#include "routing/veldspire_router.h"

namespace VeldspireCore {

class CMap;
class Contour;
class FrameworkMapDataSet;
class LocationMatchParam;
class LRPoint;
class MContour;
class MPath;
class Outline;
class Route;

namespace Router {

// The router for the routable set of the map's databases for the preferred
// kind; KErrorNoRouteData when the map has no usable route data (and, until
// the online routers exist, for a set of online databases).
std::unique_ptr<CRouter> CreateRouter(const std::shared_ptr<CMap>& map, VeldspireCore::RouterType preferred);

// The vector from the point at least 320 map units before the end of the
// path (or from its first point) to its last point: the direction in which
// the path arrives. (0, 0) for a path of fewer than two points.
Point ArrivalHeadingVector(const MContour& path);

// The best-order search over n points: candidate orders are generated from
// nearest-neighbour tours by straight-line distance, the first being the
// pure nearest-neighbour tour from the start; each ordered pair of points is
// priced at most once through `legCost`, and an order is abandoned as soon
// as its partial sum reaches the best complete sum. At least two points
// must be movable.
class TBestOrder {
 public:
  // The cheapest order found (point indexes) and the number of orders
  // generated.
  std::vector<size_t> Order;
  uint32_t OrdersTried = 0;
};
TBestOrder FindBestOrder(const std::vector<Point>& points, bool startFixed, bool endFixed, uint32_t iterations,
                         const std::function<uint64_t(size_t from, size_t to)>& legCost);

}  // namespace Router

class RouteServer {
 public:
  // Receives the outcome of a queued request on the worker thread: 0 and
  // the route, or the failure's code and no route.
  using TCallback = std::function<void(Result, std::unique_ptr<Route>)>;

  // Starts the worker thread at once. The server routes on thread-safe
  // copies of the map's databases; failures of copying are thrown.
  RouteServer(std::shared_ptr<CMap> map, VeldspireCore::RouterType preferred);
  // Stops the worker: a running task completes (its callback is called),
  // queued tasks are destroyed without being run.
  ~RouteServer();
  RouteServer(const RouteServer&) = delete;
  RouteServer& operator=(const RouteServer&) = delete;

  // Null means no locale.
  void SetLocale(const char* locale);
  // 0 until a router exists.
  VeldspireCore::RouterType RouterType() const noexcept { return m_routerType.load(std::memory_order_acquire); }
  // The router's last calculation cost; 0 without a router.
  uint64_t RouteCalculationCost();

  // A route through the request's points, in their order or, for a
  // best-order request, in the cheapest order found. No route for a
  // request without points (the router is created all the same);
  // KErrorInvalidArgument for one point. Statistics are optional.
  std::unique_ptr<Route> CreateRoute(const RouteParam& request, RouteCreationData* statistics);
  // Queues the request for the worker. With `override`, queued droppable
  // requests are removed first.
  void CreateRouteAsync(const RouteParam& request, const TCallback& callback, bool override, bool droppable);
  // Queues the creation of the router when there is none yet.
  void LoadRouteData();

  // Dynamic routing information; each creates the router first.
  // Returns the flag's value before the call.
  bool EnableDynamicRoutingInfo(bool enable);
  bool DynamicRoutingInfoEnabled();
  double GetTrafficInfoSpeed(const RoutePointInternal& point, uint32_t vehicleTypes);
  void AddSpeedLimit(uint64_t id, const MPath& polygon, double speed, uint32_t vehicleTypes);
  void AddSpeedLimit(uint64_t id, const std::vector<Router::TArcAndDirection>& arcs, double speed,
                     uint32_t vehicleTypes);
  void DeleteSpeedLimit(uint64_t id);
  // Deletes every limit and arc speed; the enabled flag stays.
  void ClearDynamicRoutingInfo();

  // The router's matrix, under the router mutex. A progress callback may be
  // called on a thread of the router's own while the mutex is held: it must
  // not call this server.
  std::vector<uint32_t> TimeAndDistanceMatrix(const RouteProfile& profile, uint32_t profileIndex,
                                              const std::vector<Point>& from, const std::vector<Point>& to,
                                              const LocationMatchParam& match,
                                              const std::function<void(double, double)>* progress);
  bool MutuallyAccessible(const RouteProfile& profile, uint32_t profileIndex,
                          const std::vector<RoutePointInternal>& points, std::vector<uint32_t>* groups);
  // The geometry (and arcs, when asked) of the legs between consecutive
  // points, appended to `contour`. KErrorInvalidArgument for fewer than two
  // points or a location-reference list of another length. With
  // `ignoreTraffic` the legs are routed without the dynamic routing
  // information, which is back in force when the call ends, also by an
  // exception, all under one hold of the router mutex (so that no queued
  // request runs without it meanwhile).
  void GetRouteGeometry(const RouteParam& request, const std::vector<LRPoint>* locationReferences, Contour& contour,
                        std::vector<Router::TArcAndDirection>* arcs, bool snapToNearestJunction,
                        bool ignoreTraffic = false);
  // The area reachable from `start` (map units) within `range` seconds
  // (`rangeIsTime`) or metres. A time range prices pure travel time: the
  // profile's bonuses and toll penalty are set to 0. KErrorInvalidArgument
  // for a range of 0 or less.
  Outline Range(const RouteProfile& profile, uint32_t profileIndex, Point start, double range, bool rangeIsTime);

  // The cost limit of a range: seconds times 569 rounded (halves up), or
  // metres truncated, capped at 0xFFFFFFFF.
  static uint32_t RangeCostLimit(double range, bool rangeIsTime) noexcept;

 private:
  class TAsyncTask {
   public:
    RouteParam Request;
    TCallback Callback;
    bool Droppable = false;
    // Runs the request and hands the outcome to the callback.
    void operator()(RouteServer& server);
  };

  // Each with the router mutex held. Creating the router, or finding it
  // made, also hands it the current locale.
  void CreateRouterLocked();
  void HandLocaleToRouterLocked();
  // Switches the router's use of the dynamic routing information; the
  // router exists.
  void SetDynamicRoutingLocked(bool enable);
  void CreateRouterAndSetProfile(const RouteProfile& profile, uint32_t profileIndex);
  std::unique_ptr<Route> CreateSingleRoute(const RouteParam& request, RouteCreationData* statistics);
  std::unique_ptr<Route> CreateBestRoute(const RouteParam& request, RouteCreationData* statistics);
  bool HasRouter() const noexcept { return m_routerPointer.load(std::memory_order_acquire) != nullptr; }
  void Queue(TAsyncTask task, bool override);
  void Run();

  // The owner's data set, and the server's map over copies of its
  // databases, brought up to date with it while there is no router.
  std::shared_ptr<FrameworkMapDataSet> m_sourceDataSet;
  std::shared_ptr<CMap> m_map;
  std::string m_locale;
  std::mutex m_localeMutex;
  std::unique_ptr<Router::CRouter> m_router;
  // The router as read without the router mutex.
  std::atomic<Router::CRouter*> m_routerPointer{nullptr};
  std::mutex m_routerMutex;
  VeldspireCore::RouterType m_preferredRouterType;
  std::atomic<VeldspireCore::RouterType> m_routerType{VeldspireCore::RouterType::None};
  std::deque<TAsyncTask> m_queue;
  std::mutex m_queueMutex;
  std::condition_variable m_wakeUp;
  bool m_stop = false;
  // Last, so that it starts when everything else exists.
  std::thread m_worker;
};

}  // namespace VeldspireCore
