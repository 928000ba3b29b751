// CNavigator: the route and route request a framework works with, and its
// route server. It routes on a second map (the map of a copy of the
// framework) so that the route server's thread never touches the map that
// the owner draws, holds the current route with the route points it came
// from, and tells one observer of new routes and of its state.
//
// Threads: everything runs on the owner's thread except the callbacks of
// queued requests, which run on the route server's thread. A re-route's
// callback stores its result under the re-route mutex and tells the
// observer (OnRouteAsync) under that mutex, which SetObserver takes too:
// once SetObserver returns, the previous observer is never called again.
// The owner takes the result over with EndReRoutingIfReRouteDone.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "base/veldspire_point.h"
#include "base/veldspire_result.h"
#include "base/veldspire_string.h"
#include "navigation/veldspire_navigation_data.h"
#include "routing/veldspire_navigator_observer.h"
#include "routing/veldspire_route.h"
#include "routing/veldspire_route_param.h"
#include "routing/veldspire_router.h"

namespace VeldspireCore {

class CMap;
class CNearbyObjectManager;
class InputStream;
class LRPoint;
class MapObject;
class MPath;
class Outline;
class Projection;
class RouteServer;

// The request of a re-route from the route request: the points of the legs
// already passed are dropped, so that on leg `section` (counted from 0) the
// request runs from point `section` on (at least the last two points stay);
// with a fix, the first point becomes
// the fix's position (map units) and, when the fix has a course, takes it
// as its heading.
RouteParam ReRouteRequest(const RouteParam& request, int section, const NavigationData* fix, const Point& fixPosition,
                          const Projection* projection);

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

  // Null for none. Waits while a re-route callback is telling the previous
  // observer.
  void SetObserver(MNavigatorObserver* observer);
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
  void SetNavigatorParam(const VeldspireCore::NavigatorParam& param) noexcept { m_param = param; }
  const VeldspireCore::NavigatorParam& NavigatorParam() const noexcept { return m_param; }

  // The points become the route points and the route is calculated on
  // this thread: KErrorNoRoute for fewer than two points. A failure leaves
  // the current route as it was.
  void Start(const std::vector<RoutePointInternal>& points);
  void Start(const RoutePointInternal& start, const RoutePointInternal& end);
  // The points become the route points and the route is calculated on the
  // routing thread, as a re-route: the state becomes Routing and the route
  // arrives through EndReRoutingIfReRouteDone. KErrorNoRoute for fewer
  // than two points.
  void StartDeferred(const std::vector<RoutePointInternal>& points);
  // Reverses the route points and calculates again.
  void ReverseRoute();
  // Makes a calculated route current: KErrorInvalidArgument for null or a
  // route without segments; its waypoints become the route points.
  void UseRoute(std::shared_ptr<VeldspireCore::Route> route);
  // Tells the observer when the route differs from the one held. A null
  // route is no route to follow, like an empty one.
  void SetRoute(std::shared_ptr<VeldspireCore::Route> route);
  // An empty route of the request's profile becomes current.
  void ClearRoute();
  // Drops the route points and the route.
  void DeleteRoute();
  // State NoPosition with a route that has segments, else None (told to
  // the observer when it changes); the last fix, the route position and
  // the nearby objects are cleared.
  void ResetRoutingState();

  // Re-routing. StartReRouting sets the state Routing (with the spoken
  // "rerouting" instruction, once until another instruction is given) and
  // queues a route from the position (or the start of the current leg) to
  // the remaining route points; KErrorNoRoute for fewer than two points.
  void StartReRouting();
  // Stores a re-route's outcome under the re-route mutex.
  void SetNewRoute(Result result, std::shared_ptr<VeldspireCore::Route> route, bool done);
  // When a re-route has finished: on success its route and request become
  // current (the observer sees an empty route, then the new one) and the
  // state NewRoute; on failure the state becomes OffRoute and the failure
  // is thrown. The observer is called without the re-route mutex held, so
  // it may call back into the navigator.
  void EndReRoutingIfReRouteDone();

  // Follows the route with one position fix (degrees, km/h, seconds,
  // course clockwise from north): completes what the fix lacks, ignores it
  // when it is too close to the last one, extrapolates a fix without a
  // position along the route (when `allowDeadReckoning`), matches it to the
  // route, re-routes when it stays off the route, and announces the turns
  // ahead through the observer and the voice instruction. A field whose
  // validity bit is set but whose value is not finite, and a position
  // outside the globe or the map's 32-bit plane, count as absent. The
  // outputs tell whether the fix was accepted, extrapolated and whether the
  // nearby objects changed. A failed re-route is thrown (state OffRoute).
  void Navigate(const NavigationData& fix, bool allowDeadReckoning, bool& positionChanged, bool& deadReckoned,
                bool& nearbyObjectsChanged);

  // A route read from a text: a document when it begins with '<', else the
  // name of a file. GPX is rebuilt on the roads (CreateRouteFromGpx); text
  // that the GPX reader refuses as corrupt is read as route XML.
  // KErrorInvalidArgument for an empty text.
  std::unique_ptr<VeldspireCore::Route> CreateRouteFromXml(const RouteProfile& profile, const String& text);
  // The first route of the GPX (else its first track, routed by the
  // shortest way) rebuilt on the map's roads: routed from end to end, then
  // cut at the middle of each stretch that strays 35 m or more from the
  // track, at most 8 rounds; the route has one section. KErrorNoProjection
  // without a projection, KErrorNotFound without a route or track of two
  // points; the GPX reader's failures pass on.
  std::unique_ptr<VeldspireCore::Route> CreateRouteFromGpx(const RouteProfile& profile, InputStream& stream);
  // The routes the last GPX route or track rebuilt on the roads took to
  // calculate, the final one included (0 before any): a track that the
  // direct route follows takes 2, each round of cuts one per piece left.
  uint32_t GpxRoutesCalculated() const noexcept { return m_gpxRoutesCalculated; }

  // Nearby-object warnings. Each sets `changed` to false, then to whether
  // the found objects changed when they are searched again (only after a
  // fix has been accepted). Empty layers: 0 and nothing stored;
  // KErrorCorrupt for a condition that does not compile.
  uint32_t SetNearbyObjectWarning(uint32_t id, const String& layers, const String& condition, double maxDistance,
                                  uint64_t maxObjectCount, bool& changed);
  uint32_t SetVehicleTypeWarning(double maxDistance, uint64_t maxObjectCount, bool& changed);
  bool DeleteNearbyObjectWarning(uint32_t id, bool& changed);
  bool ClearNearbyObjectWarnings();
  std::shared_ptr<std::vector<std::unique_ptr<MapObject>>> NearbyObjects() const;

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
  // The last fix's time when it has one, else 0.
  double NavigationTime() const noexcept;
  // The last fix's longitude, latitude and time (0 without one);
  // KErrorNotFound without a fix or without a position.
  Point3<double> GetPosInDegrees() const;
  // The last position in map units with the heading in map terms (degrees)
  // and its vector 1024 long (both 0 unless the fix has a position and a
  // course) and the speed; KErrorNotFound without a fix.
  Point GetMapPos(double& heading, double& speed, Point* vector) const;
  // The last fix and the negated heading angle (radians) of its course, 0
  // unless it has a position and a course.
  void GetNavigationData(NavigationData& data, double& heading) const;
  // The instruction to speak now; empty unless an event has just happened.
  const String& VoiceInstruction() const noexcept { return m_voiceInstruction; }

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
  // See RouteServer::GetRouteGeometry.
  void GetRouteGeometry(const RouteParam& request, const std::vector<LRPoint>* locationReferences, Contour& contour,
                        std::vector<Router::TArcAndDirection>* arcs, bool snapToNearestJunction,
                        bool ignoreTraffic = false);
  double GetTrafficInfoSpeed(const RoutePointInternal& point, uint32_t vehicleTypes);
  void AddSpeedLimit(uint64_t id, const MPath& polygon, double speed, uint32_t vehicleTypes);
  void AddSpeedLimit(uint64_t id, const std::vector<Router::TArcAndDirection>& arcs, double speed,
                     uint32_t vehicleTypes);
  void DeleteSpeedLimit(uint64_t id);
  void ClearDynamicRoutingInfo();
  bool EnableDynamicRoutingInfo(bool enable);
  bool DynamicRoutingInfoEnabled() const;

 private:
  void CreateRoute();
  void SetState(NavigationState state);
  // The current route's profile; the request's while SetRoute holds no
  // route.
  const RouteProfile& FollowedProfile() const noexcept { return m_route ? m_route->Profile : m_request.Profile; }
  void ClearRoutePosition();
  // Searches the nearby objects again at the last position, when a fix
  // has been accepted.
  void UpdateNearbyObjects(bool& changed);
  const Projection* MapProjection() const;
  // Navigate's steps: completing a fix with a position (false: ignore
  // it), extrapolating one without, and matching and announcing.
  bool CompleteFix(NavigationData& fix, const Point& mapPosition, double elapsed);
  bool DeadReckon(NavigationData& fix, Point& mapPosition, double elapsed);
  void FollowRoute(const NavigationData& fix, bool fixTimeGiven);
  void AnnounceTurns();
  // The route rebuilt from the points of a GPX route or track.
  std::unique_ptr<VeldspireCore::Route> CreateRouteFromTrack(const RouteProfile& profile,
                                                             const std::vector<Point>& track, bool fromTrack);

  std::shared_ptr<CMap> m_map;
  std::shared_ptr<CMap> m_routingMap;
  // Written on the owner's thread under the re-route mutex; read there
  // freely and on the routing thread under the mutex.
  MNavigatorObserver* m_observer = nullptr;
  std::shared_ptr<VeldspireCore::Route> m_route;
  RouteParam m_request;
  // The leg of the route position, -1 before it is known.
  int m_currentSection = -1;
  NavigationData m_lastFix;
  Point m_lastMapPosition;
  bool m_hasFix = false;
  NavigationState m_state = NavigationState::None;
  RoutePositionInfo m_routePosition;
  std::unique_ptr<CNearbyObjectManager> m_nearbyObjects;
  // The time of the last fix on the route; 0 for none.
  double m_lastOnRouteTime = 0;
  VeldspireCore::NavigatorParam m_param;
  std::string m_locale;
  bool m_metricUnits = true;
  // Guards the observer pointer against the routing thread, and the three
  // members after it.
  mutable std::mutex m_reRouteMutex;
  std::shared_ptr<VeldspireCore::Route> m_reRouteResult;
  Result m_reRouteCode;
  bool m_reRouteDone = false;
  // Numbers the re-route requests; only the latest one's outcome counts.
  uint64_t m_reRouteSerial = 0;
  RouteParam m_reRouteRequest;
  // The band and turn last announced (band + 4 x turn index); -1 for none.
  int m_lastAnnouncedTurnKey = -1;
  String m_voiceInstruction;
  bool m_routingInstructionGiven = false;
  uint32_t m_gpxRoutesCalculated = 0;
  // Last: its thread stops (a running re-route calls back into this
  // navigator) before anything else goes.
  std::unique_ptr<RouteServer> m_routeServer;
};

}  // namespace VeldspireCore
