// The navigator's route, route points and state, re-routing on the routing
// thread, the nearby-object warnings, and what it forwards to its route
// server.
#include "navigation/veldspire_navigator.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <utility>

#include "draw/veldspire_map.h"
#include "geometry/veldspire_contour.h"
#include "geometry/veldspire_outline.h"
#include "geometry/veldspire_projection.h"
#include "mapdata/veldspire_map_data.h"
#include "mapdata/veldspire_map_object.h"
#include "mapdata/veldspire_type1_map_database.h"
#include "navigation/veldspire_nearby_object_manager.h"
#include "routing/veldspire_contraction_hierarchy_router.h"
#include "routing/veldspire_navigator_turn.h"
#include "routing/veldspire_routable_set.h"
#include "routing/veldspire_route.h"
#include "routing/veldspire_route_server.h"
#include "routing/veldspire_tech_router.h"

namespace VeldspireCore {

// Builds the request for the rest of the journey on a copy, so the caller's request stays whole.
// Passed points are dropped first and then the new first point is moved to the fix. A section of 0
// or less drops nothing.
RouteParam ReRouteRequest(const RouteParam& request, int section, const NavigationData* fix, const Point& fixPosition,
                          const Projection* projection) {
  RouteParam reRoute = request;
  std::vector<RoutePointInternal>& points = reRoute.RoutePoints;
  // Leg s runs from point s to point s + 1: the points before s have been
  // passed. At least two points stay.
  if (section >= 1 && points.size() > 2) {
    // With points A, B, C, D and section 2, A and B go and C, the start of the current leg, is
    // then replaced by the fix, leaving a route from here to D. Section 3 would also drop just
    // two, because a route needs two points.
    const size_t passed = std::min(size_t(section), points.size() - 2);
    points.erase(points.begin(), points.begin() + std::ptrdiff_t(passed));
  }
  if (fix && !points.empty()) {
    RoutePointInternal& first = points.front();
    first.Point = fixPosition;
    // Without a valid, finite course the first point keeps the heading it had in the request.
    // std::fmod keeps the sign, so -90 becomes 270 after the correction, and 450 becomes 90.
    if ((fix->Validity & NavigationData::KCourseValid) && std::isfinite(fix->Course)) {
      double heading = std::fmod(fix->Course, 360.0);
      if (heading < 0) heading += 360;
      first.Heading = heading;
      first.HeadingVector =
          projection ? projection->HeadingVector(fixPosition.x, fixPosition.y, CoordType::Map, heading, nullptr)
                     : Point();
    }
  }
  return reRoute;
}

CNavigator::CNavigator(std::shared_ptr<CMap> map, std::shared_ptr<CMap> routingMap,
                       VeldspireCore::RouterType routerType)
    : m_map(std::move(map)), m_routingMap(std::move(routingMap)) {
  // Checked before anything else is built, because the other methods use m_map without a test.
  if (!m_map || !m_routingMap) throw Result(KErrorInvalidArgument);
  m_nearbyObjects = std::make_unique<CNearbyObjectManager>(m_map);
  m_reRouteRequest = m_request;
  m_routeServer = std::make_unique<RouteServer>(m_routingMap, routerType);
  // Puts an empty route in place, so m_route is set from the start. Having no route is told by its
  // empty Segments.
  ClearRoute();
}

// The observer is removed first, so that a re-route finishing now cannot call it. The route server
// goes next, while the mutex and the result fields that its callback writes still exist; leaving
// it to member destruction would make that depend on the order of declaration.
CNavigator::~CNavigator() {
  SetObserver(nullptr);
  // A re-route still running finishes and stores its result here.
  m_routeServer.reset();
}

// Waits for the mutex that the re-route callback holds while calling the observer, so once this
// returns the old observer gets no more OnRouteAsync calls. An observer must not call it from
// inside OnRouteAsync: the same thread would lock the mutex twice.
void CNavigator::SetObserver(MNavigatorObserver* observer) {
  std::lock_guard<std::mutex> lock(m_reRouteMutex);
  m_observer = observer;
}

std::vector<RouteProfile> CNavigator::CreateBuiltInProfileArray(const CMap& map, VeldspireCore::RouterType type) {
  const Router::TRoutableSet set = Router::GetRoutableSet(map, type);
  if (set.Databases.empty()) return {};
  // Only the hierarchies store their profiles with the route data; the
  // other routers take any profile. The router is made to read the stored
  // profiles and dropped at once: it shares the map without owning it.
  const std::shared_ptr<CMap> unowned(std::shared_ptr<CMap>(), const_cast<CMap*>(&map));
  std::unique_ptr<Router::CRouter> router;
  switch (set.TableType) {
    case KRouteTableCH:
    case KRouteTableCHStandAlone:
    case KRouteTableCHTiled:
      router = std::make_unique<Router::CContractionHierarchyRouter>(unowned, set.Databases, set.TableType);
      break;
    case KRouteTableTECH:
    case KRouteTableTECHTiled:
      router = std::make_unique<Router::CTECHRouter>(unowned, set.Databases, set.TableType);
      break;
    default:
      return {};
  }
  std::vector<RouteProfile> profiles;
  const uint64_t count = router->BuiltInProfileCount();
  for (uint64_t i = 0; i < count; i++) {
    const RouteProfile* profile = router->BuiltInProfile(i);
    // Copied, because the originals belong to the router, which ends with this function. Null
    // profiles are skipped, so the result can be shorter than the count.
    if (profile) profiles.push_back(*profile);
  }
  return profiles;
}

// Changes the request only: the current route stays as it is, and the profile applies to what is
// calculated next.
void CNavigator::SetRouteProfile(const RouteProfile& profile) { m_request.Profile = profile; }

void CNavigator::SetLocale(const char* locale) {
  // Kept here as well as in the server, because StartReRouting needs it for its voice instruction.
  // Null becomes an empty string.
  m_locale = locale ? locale : "";
  m_routeServer->SetLocale(m_locale.c_str());
}

// Null when the map has no main database, which callers must allow for. The raw pointer is owned
// elsewhere, so it should be fetched anew for each use and not stored.
const Projection* CNavigator::MapProjection() const {
  const CMapDataBase* main = m_map->Db();
  return main ? main->Projection().get() : nullptr;
}

// ---------------------------------------------------------------------------
// Routes

void CNavigator::Start(const std::vector<RoutePointInternal>& points) {
  m_request.RoutePoints = points;
  CreateRoute();
}

void CNavigator::Start(const RoutePointInternal& start, const RoutePointInternal& end) { Start({start, end}); }

void CNavigator::ReverseRoute() {
  std::reverse(m_request.RoutePoints.begin(), m_request.RoutePoints.end());
  CreateRoute();
}

void CNavigator::CreateRoute() {
  // Blocks until the server has an answer. When it finds nothing the old route stays in m_route,
  // but its position and last fix have already been cleared.
  if (m_request.RoutePoints.size() < 2) throw Result(KErrorNoRoute);
  ResetRoutingState();
  std::unique_ptr<VeldspireCore::Route> route = m_routeServer->CreateRoute(m_request, nullptr);
  if (!route) throw Result(KErrorNoRoute);
  // Set without SetRoute, so the observer gets no OnRoute for it and hears at most of a state
  // change. The second reset has to follow, because it chooses the state from the route now in
  // place.
  m_route = std::move(route);
  ResetRoutingState();
}

void CNavigator::StartDeferred(const std::vector<RoutePointInternal>& points) {
  if (points.size() < 2) throw Result(KErrorNoRoute);
  m_request.RoutePoints = points;
  // With the fix forgotten and the section at -1, ReRouteRequest leaves the points exactly as
  // given: none is dropped and the first is not moved to an old position.
  m_hasFix = false;
  m_lastFix = NavigationData();
  m_lastMapPosition = Point();
  ClearRoutePosition();
  m_currentSection = -1;
  m_lastOnRouteTime = 0;
  m_nearbyObjects->ClearObjects();
  // An empty route stands in until EndReRoutingIfReRouteDone takes the calculated one.
  // StartReRouting then sets the state to Routing.
  ClearRoute();
  StartReRouting();
}

// Adopts a ready route without calculating. The request's points are rebuilt from the route, so
// that a later re-route leads to the same destination; the profile and the rest of the request
// stay as they were.
void CNavigator::UseRoute(std::shared_ptr<VeldspireCore::Route> route) {
  if (!route || route->Segments.empty()) throw Result(KErrorInvalidArgument);
  std::vector<RoutePointInternal> points;
  for (const Point& p : route->RoutePoints()) {
    RoutePointInternal point;
    point.Point = p;
    points.push_back(point);
  }
  m_request.RoutePoints = std::move(points);
  // Must come before ResetRoutingState, which picks NoPosition because the route now in place has
  // segments.
  SetRoute(std::move(route));
  ResetRoutingState();
}

// Setting the same object again is not reported. The route is stored before the observer is told,
// so an observer that asks the navigator sees the new one.
void CNavigator::SetRoute(std::shared_ptr<VeldspireCore::Route> route) {
  if (route == m_route) return;
  m_route = std::move(route);
  if (m_observer) m_observer->OnRoute(m_route);
}

void CNavigator::ClearRoute() {
  const CMapDataBase* main = m_map->Db();
  // A new object each time, so SetRoute does not take it for the current route and an observer is
  // told. It carries the request's profile and the map's projection, or null without a main
  // database.
  SetRoute(std::make_shared<VeldspireCore::Route>(m_request.Profile, main ? main->Projection() : nullptr));
}

// The order matters: ResetRoutingState reads the route, so the empty one must be in place for the
// state to become None.
void CNavigator::DeleteRoute() {
  m_request.RoutePoints.clear();
  ClearRoute();
  ResetRoutingState();
}

void CNavigator::ClearRoutePosition() {
  m_routePosition = RoutePositionInfo();
  m_routePosition.LineIndex = -1;
}

// Forgets the fix, the position on the route and the nearby objects, and derives the state from
// m_route: NoPosition for a route with segments, otherwise None. Callers that change the route
// call it after the change.
void CNavigator::ResetRoutingState() {
  m_currentSection = -1;
  m_lastAnnouncedTurnKey = -1;
  m_hasFix = false;
  m_lastFix = NavigationData();
  m_lastMapPosition = Point();
  SetState(m_route && !m_route->Segments.empty() ? NavigationState::NoPosition : NavigationState::None);
  m_nearbyObjects->ClearObjects();
  m_lastOnRouteTime = 0;
  ClearRoutePosition();
}

void CNavigator::SetState(NavigationState state) {
  // Only changes are reported, so setting the current state again does not call the observer.
  if (state == m_state) return;
  m_state = state;
  if (m_observer) m_observer->OnState(state);
}

// ---------------------------------------------------------------------------
// Re-routing

void CNavigator::StartReRouting() {
  // Starts a calculation on the routing thread and returns at once. The callback stores the
  // outcome, and the owner's thread takes it over in EndReRoutingIfReRouteDone.
  if (m_request.RoutePoints.size() < 2) throw Result(KErrorNoRoute);
  if (m_state != NavigationState::Routing) {
    SetState(NavigationState::Routing);
    if (!m_routingInstructionGiven) {
      m_voiceInstruction =
          NavigatorTurn().CreateInstructions(m_map->Engine(), FollowedProfile(), m_locale.c_str(), m_metricUnits, false,
                                             nullptr, NavigationState::Routing, nullptr, 0, 0);
      m_routingInstructionGiven = true;
    }
  }
  // Kept apart from m_request until the route arrives. If the calculation fails, m_request still
  // has all its points and the next attempt starts from them.
  m_reRouteRequest =
      ReRouteRequest(m_request, m_currentSection, m_hasFix ? &m_lastFix : nullptr, m_lastMapPosition, MapProjection());
  uint64_t serial = 0;
  {
    // A re-route still running for an earlier request delivers nothing:
    // its route would not match the request that becomes current.
    std::lock_guard<std::mutex> lock(m_reRouteMutex);
    m_reRouteCode = KErrorNone;
    m_reRouteResult = nullptr;
    m_reRouteDone = false;
    // Each start takes a new number. If request 7 is still running when number 8 is given out, its
    // callback finds 8 here and drops its route. Clearing the done flag above also discards a
    // finished outcome not yet taken.
    serial = ++m_reRouteSerial;
  }
  // Called after the mutex is released, since the callback locks it. The callback captures `this`,
  // which is why the destructor ends the server before the members go.
  m_routeServer->CreateRouteAsync(
      m_reRouteRequest,
      [this, serial](Result result, std::unique_ptr<VeldspireCore::Route> route) {
        std::shared_ptr<VeldspireCore::Route> shared(std::move(route));
        // Stored and told under the mutex, so that an observer being
        // replaced or removed on the owner's thread is never called after
        // SetObserver has returned.
        std::lock_guard<std::mutex> lock(m_reRouteMutex);
        if (serial != m_reRouteSerial) return;
        m_reRouteCode = result;
        m_reRouteResult = std::move(shared);
        m_reRouteDone = true;
        // Runs on the routing thread with the mutex held. The observer must not call methods that
        // lock it, such as StartReRouting or EndReRoutingIfReRouteDone; it should signal the
        // owner's thread, which then makes the call.
        if (m_observer) m_observer->OnRouteAsync();
      },
      false, false);
}

// Stores an outcome as the callback of StartReRouting does, but without checking the serial or
// telling the observer.
void CNavigator::SetNewRoute(Result result, std::shared_ptr<VeldspireCore::Route> route, bool done) {
  std::lock_guard<std::mutex> lock(m_reRouteMutex);
  m_reRouteCode = result;
  m_reRouteResult = std::move(route);
  m_reRouteDone = done;
}

void CNavigator::EndReRoutingIfReRouteDone() {
  // The outcome is taken under the mutex; the observer is told after it is
  // released, so that it may call back into the navigator.
  Result result;
  std::shared_ptr<VeldspireCore::Route> route;
  {
    std::lock_guard<std::mutex> lock(m_reRouteMutex);
    if (!m_reRouteDone) return;
    // Cleared at once so that each outcome is handled a single time, even when the code below
    // throws.
    m_reRouteDone = false;
    result = m_reRouteCode;
    route = std::move(m_reRouteResult);
  }
  // On failure the route and m_request stay untouched and the state becomes OffRoute before the
  // throw, so a caller that catches the error can start re-routing again.
  if (result != KErrorNone || !route) {
    SetState(NavigationState::OffRoute);
    throw Result(result != KErrorNone ? result : Result(KErrorNoRoute));
  }
  // The new route's legs count from its own first point, so a section or turn remembered from the
  // old one would point to the wrong place.
  m_currentSection = -1;
  m_lastAnnouncedTurnKey = -1;
  ClearRoutePosition();
  m_lastOnRouteTime = 0;
  ClearRoute();
  // The shortened request becomes current together with its route, keeping leg numbers and points
  // in step. The state is set last, so an observer told of NewRoute finds both in place.
  m_request = m_reRouteRequest;
  SetRoute(std::move(route));
  SetState(NavigationState::NewRoute);
}

// ---------------------------------------------------------------------------
// Nearby objects

void CNavigator::UpdateNearbyObjects(bool& changed) {
  // Without a fix `changed` is left as it was, so the callers set it to false beforehand.
  if (!m_hasFix) return;
  changed = m_nearbyObjects->Update(m_lastMapPosition, FollowedProfile().VehicleType);
}

uint32_t CNavigator::SetNearbyObjectWarning(uint32_t id, const String& layers, const String& condition,
                                            double maxDistance, uint64_t maxObjectCount, bool& changed) {
  changed = false;
  // A warning without layers is not stored, and 0 is returned for it.
  if (layers.IsEmpty()) return 0;
  CNearbyObjectWarning warning;
  warning.Layers = layers;
  warning.Condition = condition;
  warning.MaxDistance = maxDistance;
  warning.MaxObjectCount = maxObjectCount;
  const uint32_t stored = m_nearbyObjects->SetWarning(id, warning);
  // Brings the objects up to date at the last position, so that the new warning counts without
  // waiting for another fix.
  UpdateNearbyObjects(changed);
  return stored;
}

uint32_t CNavigator::SetVehicleTypeWarning(double maxDistance, uint64_t maxObjectCount, bool& changed) {
  changed = false;
  const uint32_t id = m_nearbyObjects->SetVehicleTypeWarning(maxDistance, maxObjectCount);
  UpdateNearbyObjects(changed);
  return id;
}

bool CNavigator::DeleteNearbyObjectWarning(uint32_t id, bool& changed) {
  changed = false;
  // An unknown id changes nothing, so the objects are searched again only after a real deletion.
  if (!m_nearbyObjects->DeleteWarning(id)) return false;
  UpdateNearbyObjects(changed);
  return true;
}

bool CNavigator::ClearNearbyObjectWarnings() { return m_nearbyObjects->Clear(); }

std::shared_ptr<std::vector<std::unique_ptr<MapObject>>> CNavigator::NearbyObjects() const {
  return m_nearbyObjects->Objects();
}

// ---------------------------------------------------------------------------
// Queries

std::shared_ptr<Route> CNavigator::Route() const { return m_route && !m_route->Segments.empty() ? m_route : nullptr; }

std::shared_ptr<RouteSegment> CNavigator::CurrentRouteSegment() const {
  const int32_t index = m_routePosition.SegmentIndex;
  // The negative test comes before the cast, which would turn -1 into a huge index.
  if (!m_route || index < 0 || size_t(index) >= m_route->Segments.size()) return nullptr;
  return m_route->Segments[size_t(index)];
}

std::shared_ptr<RouteSegment> CNavigator::NextRouteSegment() const {
  const int32_t index = m_routePosition.SegmentIndex;
  // Null on the last segment as well: with three segments and index 2, 2 + 1 reaches the size.
  if (!m_route || index < 0 || size_t(index) + 1 >= m_route->Segments.size()) return nullptr;
  return m_route->Segments[size_t(index) + 1];
}

double CNavigator::DistanceToDestination() const {
  // 0 is also the answer when there is no route, so a caller that must tell this from arrival
  // should ask Route first.
  if (!m_route || m_route->Segments.empty()) return 0;
  return m_route->Distance - m_routePosition.DistanceAlongRoute;
}

double CNavigator::EstimatedTimeToDestination() const {
  if (!m_route || m_route->Segments.empty()) return 0;
  return m_route->Time - m_routePosition.TimeAlongRoute;
}

VeldspireCore::RouterType CNavigator::RouterType() const { return m_routeServer->RouterType(); }

// 0 stands for an unknown time. GetPosInDegrees passes it on as the third coordinate.
double CNavigator::NavigationTime() const noexcept {
  return (m_lastFix.Validity & NavigationData::KTimeValid) ? m_lastFix.Time : 0;
}

Point3<double> CNavigator::GetPosInDegrees() const {
  if (!m_hasFix || !(m_lastFix.Validity & NavigationData::KPositionValid)) throw Result(KErrorNotFound);
  return Point3<double>(m_lastFix.Position.x, m_lastFix.Position.y, NavigationTime());
}

Point CNavigator::GetMapPos(double& heading, double& speed, Point* vector) const {
  // Throws before writing the outputs. With a fix but no valid course, position or projection, the
  // heading stays 0 and the vector empty, while the speed and position are still given.
  if (!m_hasFix) throw Result(KErrorNotFound);
  heading = 0;
  if (vector) *vector = Point();
  speed = m_lastFix.Speed;
  const Projection* projection = MapProjection();
  if (projection && (m_lastFix.Validity & NavigationData::KPositionValid) &&
      (m_lastFix.Validity & NavigationData::KCourseValid)) {
    double angle = 0;
    const Point v =
        projection->HeadingVector(m_lastMapPosition.x, m_lastMapPosition.y, CoordType::Map, m_lastFix.Course, &angle);
    // The vector's rotation is anticlockwise; the heading on the map runs
    // clockwise from map up, like a course.
    heading = std::fmod(-angle * 57.29577951308232, 360.0);
    // std::fmod keeps the sign: a rotation of a quarter turn anticlockwise gives -90, which
    // becomes 270.
    if (heading < 0) heading += 360;
    if (vector) *vector = v;
  }
  return m_lastMapPosition;
}

// Unlike GetMapPos this does not throw without a fix. Its heading is in radians and is not brought
// into one turn: a quarter turn clockwise gives about 1.57 here and 90 there.
void CNavigator::GetNavigationData(NavigationData& data, double& heading) const {
  data = m_lastFix;
  heading = 0;
  const Projection* projection = MapProjection();
  if (m_hasFix && projection && (m_lastFix.Validity & NavigationData::KPositionValid) &&
      (m_lastFix.Validity & NavigationData::KCourseValid)) {
    double angle = 0;
    projection->HeadingVector(m_lastMapPosition.x, m_lastMapPosition.y, CoordType::Map, m_lastFix.Course, &angle);
    heading = -angle;
  }
}

// ---------------------------------------------------------------------------
// Forwarded to the route server

std::unique_ptr<Route> CNavigator::CreateRoute(const RouteParam& request, RouteCreationData* statistics) {
  // The route goes to the caller alone; the navigator's own route, request and state stay as they
  // are.
  return m_routeServer->CreateRoute(request, statistics);
}

void CNavigator::CreateRouteAsync(const RouteParam& request, const TRouteCallback& callback, bool override) {
  // The outcome goes straight to the given callback and does not touch the fields that re-routing
  // uses.
  m_routeServer->CreateRouteAsync(request, callback, override, true);
}

Outline CNavigator::Range(const RouteProfile* profile, Point start, double range, bool rangeIsTime) {
  // A null profile means the one set for the navigator.
  return m_routeServer->Range(profile ? *profile : m_request.Profile, m_request.ProfileIndex, start, range,
                              rangeIsTime);
}

std::vector<uint32_t> CNavigator::TimeAndDistanceMatrix(const std::vector<Point>& from, const std::vector<Point>& to,
                                                        const LocationMatchParam& match, RouteCreationData* statistics,
                                                        const std::function<void(double, double)>* progress) {
  if (from.empty() || to.empty()) throw Result(KErrorInvalidArgument);
  // A steady clock, so that adjusting the system time cannot distort the result. The time covers
  // the whole server call and is stored in seconds.
  const auto begin = std::chrono::steady_clock::now();
  std::vector<uint32_t> values =
      m_routeServer->TimeAndDistanceMatrix(m_request.Profile, m_request.ProfileIndex, from, to, match, progress);
  if (statistics) {
    const auto elapsed = std::chrono::steady_clock::now() - begin;
    statistics->RouteCalculationTime =
        double(std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed).count()) / 1e9;
  }
  return values;
}

bool CNavigator::MutuallyAccessible(const std::vector<RoutePointInternal>& points, std::vector<uint32_t>* groups) {
  return m_routeServer->MutuallyAccessible(m_request.Profile, m_request.ProfileIndex, points, groups);
}

uint64_t CNavigator::RouteCalculationCost() const { return m_routeServer->RouteCalculationCost(); }

void CNavigator::LoadNavigationData() { m_routeServer->LoadRouteData(); }

void CNavigator::GetRouteGeometry(const RouteParam& request, const std::vector<LRPoint>* locationReferences,
                                  Contour& contour, std::vector<Router::TArcAndDirection>* arcs,
                                  bool snapToNearestJunction, bool ignoreTraffic) {
  m_routeServer->GetRouteGeometry(request, locationReferences, contour, arcs, snapToNearestJunction, ignoreTraffic);
}

double CNavigator::GetTrafficInfoSpeed(const RoutePointInternal& point, uint32_t vehicleTypes) {
  return m_routeServer->GetTrafficInfoSpeed(point, vehicleTypes);
}

// The limit is kept by the route server under the caller's id, the same id that DeleteSpeedLimit
// takes. The navigator does not recalculate its current route because of it.
void CNavigator::AddSpeedLimit(uint64_t id, const MPath& polygon, double speed, uint32_t vehicleTypes) {
  m_routeServer->AddSpeedLimit(id, polygon, speed, vehicleTypes);
}

void CNavigator::AddSpeedLimit(uint64_t id, const std::vector<Router::TArcAndDirection>& arcs, double speed,
                               uint32_t vehicleTypes) {
  m_routeServer->AddSpeedLimit(id, arcs, speed, vehicleTypes);
}

void CNavigator::DeleteSpeedLimit(uint64_t id) { m_routeServer->DeleteSpeedLimit(id); }

void CNavigator::ClearDynamicRoutingInfo() { m_routeServer->ClearDynamicRoutingInfo(); }

bool CNavigator::EnableDynamicRoutingInfo(bool enable) { return m_routeServer->EnableDynamicRoutingInfo(enable); }

bool CNavigator::DynamicRoutingInfoEnabled() const { return m_routeServer->DynamicRoutingInfoEnabled(); }

}  // namespace VeldspireCore
