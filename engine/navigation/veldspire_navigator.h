// CNavigator: the route and route request a framework works with, and its
// route server. It routes on a second map (the map of a copy of the
// framework) so that the route server's thread never touches the map that
// the owner draws, holds the current route with the route points it came
// from, and tells one observer of new routes and of its state.
//
// Threads: everything runs on the owner's thread; callbacks of queued
// requests run on the route server's thread and are the caller's.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/veldspire_point.h"
#include "navigation/veldspire_navigator_observer.h"
#include "routing/veldspire_route_param.h"
#include "routing/veldspire_router.h"

namespace VeldspireCore {

class CMap;
class Outline;
class Route;
class RouteSegment;
class RouteServer;

class CNavigator {
 public:
  using TRouteCallback = std::function<void(Result, std::unique_ptr<VeldspireCore::Route>)>;

  // Starts the route server on `routingMap` for the preferred router kind;
  // the current route is an empty one.
  CNavigator(std::shared_ptr<CMap> map, std::shared_ptr<CMap> routingMap, VeldspireCore::RouterType routerType);
  // Stops the route server's thread (a calculation in flight finishes and
  // calls back, queued ones are dropped) before the maps go.
  ~CNavigator();
  CNavigator(const CNavigator&) = delete;
  CNavigator& operator=(const CNavigator&) = delete;

  // Null for none.
  void SetObserver(MNavigatorObserver* observer) noexcept { m_observer = observer; }
  // The built-in profiles of the first group of routable databases for the
  // router kind; empty when its routers take any profile.
  static std::vector<RouteProfile> CreateBuiltInProfileArray(const CMap& map, VeldspireCore::RouterType type);

  // Settings of the route request; none recalculates.
  void SetRouteProfile(const RouteProfile& profile);
  const RouteProfile& RouteRequestProfile() const noexcept { return m_request.Profile; }
  void SetBuiltInProfile(uint32_t index) noexcept { m_request.ProfileIndex = index; }
  uint32_t BuiltInProfileIndex() const noexcept { return m_request.ProfileIndex; }
  // Null stores the empty locale.
  void SetLocale(const char* locale);
  void SetMetricUnits(bool metric) noexcept { m_metricUnits = metric; }

  // The points become the route points and the route is calculated on
  // this thread: KErrorNoRoute for fewer than two points. A failure leaves
  // the current route as it was.
  void Start(const std::vector<RoutePointInternal>& points);
  // Reverses the route points and calculates again.
  void ReverseRoute();
  // Makes a calculated route current: KErrorInvalidArgument for null or a
  // route without segments; its waypoints become the route points.
  void UseRoute(std::shared_ptr<VeldspireCore::Route> route);
  // Tells the observer when the route differs from the one held.
  void SetRoute(std::shared_ptr<VeldspireCore::Route> route);
  // An empty route of the request's profile becomes current.
  void ClearRoute();
  // Drops the route points and the route.
  void DeleteRoute();
  // State NoPosition with a route that has segments, else None (told to
  // the observer when it changes); the route position is cleared.
  void ResetRoutingState();

  // Null when the current route has no segments.
  std::shared_ptr<VeldspireCore::Route> Route() const;
  // The segment at the route position and the one after it; null while
  // no position lies on the route.
  std::shared_ptr<RouteSegment> CurrentRouteSegment() const;
  std::shared_ptr<RouteSegment> NextRouteSegment() const;
  // What is left of the route after the route position (metres, seconds).
  double DistanceToDestination() const;
  double EstimatedTimeToDestination() const;
  const std::vector<RoutePointInternal>& RoutePoints() const noexcept { return m_request.RoutePoints; }
  NavigationState State() const noexcept { return m_state; }
  VeldspireCore::RouterType RouterType() const;

  // Forwarded to the route server.
  std::unique_ptr<VeldspireCore::Route> CreateRoute(const RouteParam& request, RouteCreationData* statistics);
  // The request may be dropped by a later overriding one while it waits.
  void CreateRouteAsync(const RouteParam& request, const TRouteCallback& callback, bool override);
  // Null profile: the request's.
  Outline Range(const RouteProfile* profile, Point start, double range, bool rangeIsTime);
  // KErrorInvalidArgument when either list is empty; the statistics, when
  // given, receive the elapsed seconds.
  std::vector<uint32_t> TimeAndDistanceMatrix(const std::vector<Point>& from, const std::vector<Point>& to,
                                              const LocationMatchParam& match, RouteCreationData* statistics,
                                              const std::function<void(double, double)>* progress);
  bool MutuallyAccessible(const std::vector<RoutePointInternal>& points, std::vector<uint32_t>* groups);
  uint64_t RouteCalculationCost() const;
  void LoadNavigationData();

 private:
  void CreateRoute();
  void SetState(NavigationState state);

  std::shared_ptr<CMap> m_map;
  std::shared_ptr<CMap> m_routingMap;
  MNavigatorObserver* m_observer = nullptr;
  RouteParam m_request;
  std::string m_locale;
  bool m_metricUnits = true;
  std::shared_ptr<VeldspireCore::Route> m_route;
  // The segment of the route position, -1 for none.
  int64_t m_segmentIndex = -1;
  NavigationState m_state = NavigationState::None;
  // Last: its thread stops before anything else goes.
  std::unique_ptr<RouteServer> m_routeServer;
};

}  // namespace VeldspireCore
