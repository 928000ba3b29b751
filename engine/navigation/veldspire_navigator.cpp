// The navigator's route, route points and state, and what it forwards to
// its route server.
#include "navigation/veldspire_navigator.h"

#include <algorithm>
#include <chrono>
#include <utility>

#include "draw/veldspire_map.h"
#include "geometry/veldspire_outline.h"
#include "mapdata/veldspire_map_data.h"
#include "routing/veldspire_routable_set.h"
#include "routing/veldspire_route.h"
#include "routing/veldspire_route_server.h"

namespace VeldspireCore {

CNavigator::CNavigator(std::shared_ptr<CMap> map, std::shared_ptr<CMap> routingMap,
                       VeldspireCore::RouterType routerType)
    : m_map(std::move(map)), m_routingMap(std::move(routingMap)) {
  if (!m_map || !m_routingMap) throw Result(KErrorInvalidArgument);
  m_routeServer = std::make_unique<RouteServer>(m_routingMap, routerType);
  ClearRoute();
}

CNavigator::~CNavigator() {
  m_observer = nullptr;
  m_routeServer.reset();
}

std::vector<RouteProfile> CNavigator::CreateBuiltInProfileArray(const CMap& map, VeldspireCore::RouterType type) {
  // The A* router takes any profile; the routable sets carry no built-in
  // profiles of their own.
  static_cast<void>(Router::GetRoutableSet(map, type));
  return {};
}

void CNavigator::SetRouteProfile(const RouteProfile& profile) { m_request.Profile = profile; }

void CNavigator::SetLocale(const char* locale) {
  m_locale = locale ? locale : "";
  m_routeServer->SetLocale(m_locale.c_str());
}

void CNavigator::Start(const std::vector<RoutePointInternal>& points) {
  m_request.RoutePoints = points;
  CreateRoute();
}

void CNavigator::ReverseRoute() {
  std::reverse(m_request.RoutePoints.begin(), m_request.RoutePoints.end());
  CreateRoute();
}

void CNavigator::CreateRoute() {
  if (m_request.RoutePoints.size() < 2) throw Result(KErrorNoRoute);
  ResetRoutingState();
  std::unique_ptr<VeldspireCore::Route> route = m_routeServer->CreateRoute(m_request, nullptr);
  m_route = std::move(route);
  ResetRoutingState();
}

void CNavigator::UseRoute(std::shared_ptr<VeldspireCore::Route> route) {
  if (!route || route->Segments.empty()) throw Result(KErrorInvalidArgument);
  std::vector<RoutePointInternal> points;
  for (const Point& p : route->RoutePoints()) {
    RoutePointInternal point;
    point.Point = p;
    points.push_back(point);
  }
  m_request.RoutePoints = std::move(points);
  SetRoute(std::move(route));
  ResetRoutingState();
}

void CNavigator::SetRoute(std::shared_ptr<VeldspireCore::Route> route) {
  if (route == m_route) return;
  m_route = std::move(route);
  if (m_observer) m_observer->OnRoute(m_route);
}

void CNavigator::ClearRoute() {
  const CMapDataBase* main = m_map->Db();
  SetRoute(std::make_shared<VeldspireCore::Route>(m_request.Profile, main ? main->Projection() : nullptr));
}

void CNavigator::DeleteRoute() {
  m_request.RoutePoints.clear();
  ClearRoute();
  ResetRoutingState();
}

void CNavigator::ResetRoutingState() {
  m_segmentIndex = -1;
  SetState(m_route && !m_route->Segments.empty() ? NavigationState::NoPosition : NavigationState::None);
}

void CNavigator::SetState(NavigationState state) {
  if (state == m_state) return;
  m_state = state;
  if (m_observer) m_observer->OnState(state);
}

std::shared_ptr<Route> CNavigator::Route() const { return m_route && !m_route->Segments.empty() ? m_route : nullptr; }

std::shared_ptr<RouteSegment> CNavigator::CurrentRouteSegment() const {
  if (!m_route || m_segmentIndex < 0 || size_t(m_segmentIndex) >= m_route->Segments.size()) return nullptr;
  return m_route->Segments[size_t(m_segmentIndex)];
}

std::shared_ptr<RouteSegment> CNavigator::NextRouteSegment() const {
  if (!m_route || m_segmentIndex < 0 || size_t(m_segmentIndex) + 1 >= m_route->Segments.size()) return nullptr;
  return m_route->Segments[size_t(m_segmentIndex) + 1];
}

double CNavigator::DistanceToDestination() const {
  // Nothing of the route is travelled until positions are followed.
  return m_route && !m_route->Segments.empty() ? m_route->Distance : 0;
}

double CNavigator::EstimatedTimeToDestination() const {
  return m_route && !m_route->Segments.empty() ? m_route->Time : 0;
}

VeldspireCore::RouterType CNavigator::RouterType() const { return m_routeServer->RouterType(); }

std::unique_ptr<Route> CNavigator::CreateRoute(const RouteParam& request, RouteCreationData* statistics) {
  return m_routeServer->CreateRoute(request, statistics);
}

void CNavigator::CreateRouteAsync(const RouteParam& request, const TRouteCallback& callback, bool override) {
  m_routeServer->CreateRouteAsync(request, callback, override, true);
}

Outline CNavigator::Range(const RouteProfile* profile, Point start, double range, bool rangeIsTime) {
  return m_routeServer->Range(profile ? *profile : m_request.Profile, m_request.ProfileIndex, start, range,
                              rangeIsTime);
}

std::vector<uint32_t> CNavigator::TimeAndDistanceMatrix(const std::vector<Point>& from, const std::vector<Point>& to,
                                                        const LocationMatchParam& match, RouteCreationData* statistics,
                                                        const std::function<void(double, double)>* progress) {
  if (from.empty() || to.empty()) throw Result(KErrorInvalidArgument);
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

}  // namespace VeldspireCore
