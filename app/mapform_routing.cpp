// MapForm: routing in the view. The route through the view's route points
// (start, waypoints, end) is calculated on the engine's routing thread; the
// callback there only stores the result under the hand-off mutex and posts
// an event, and this thread makes the route current and sums it up in the
// status bar. Also deleting and reversing the route, the route profile and
// router of the view, and the range areas round the route start.
#include <QCoreApplication>
#include <QEvent>
#include <QStatusBar>
#include <algorithm>
#include <limits>

#include "enginestring.h"
#include "framework/veldspire_framework.h"
#include "geometry/veldspire_geometry_object.h"
#include "mainwindow.h"
#include "mapdata/veldspire_feature_info.h"
#include "mapform.h"
#include "routing/veldspire_nearest_road_info.h"
#include "routing/veldspire_route.h"
#include "routing/veldspire_route_profile.h"

using namespace VeldspireCore;

namespace {

// A start or end point takes its road's heading when the road is nearer
// than this (the nearest-road distance).
constexpr double KRoutingHeadingRoadDistance = 10;
// The range areas: how far one gets from the route start in 10 and 20
// minutes.
constexpr double KRoutingShortRange = 600;
constexpr double KRoutingLongRange = 1200;

bool RoutingPointIsSet(const MapForm::RoutePoint& point) { return point.Point.x != 0 || point.Point.y != 0; }

// The engine's standard profile of a route profile index of a map without
// built-in profiles (index 5, the custom profile, is the caller's).
RouteProfileType RoutingProfileTypeOf(size_t index) {
  switch (index) {
    case 1:
      return RouteProfileType::Cycle;
    case 2:
      return RouteProfileType::Walk;
    case 3:
      return RouteProfileType::Hike;
    case 4:
      return RouteProfileType::Ski;
    default:
      return RouteProfileType::Car;
  }
}

}  // namespace

MapForm::RoutePoint MapForm::RoutePointAt(const PointFP& point) {
  RoutePoint routePoint;
  routePoint.Point = point;
  NearestRoadInfo info;
  if (framework->FindNearestRoad(info, point.x, point.y, CoordType::Map, -1, false) == KErrorNone &&
      info.Distance < KRoutingHeadingRoadDistance) {
    routePoint.Heading = info.HeadingInDegrees;
    routePoint.HeadingKnown = true;
  }
  return routePoint;
}

void MapForm::UsePushpinAsWaypoint(uint64_t id, const PointFP& position) {
  const auto waypoint = std::find_if(routePoints.begin() + 1, routePoints.end() - 1,
                                     [id](const RoutePoint& point) { return point.pushpinId == id; });
  if (waypoint != routePoints.end() - 1) {
    // The same pushpin again moves its waypoint rather than adding one.
    waypoint->Point = position;
  } else {
    RoutePoint point;
    point.Point = position;
    point.pushpinId = id;
    routePoints.insert(routePoints.end() - 1, point);
  }
  unsavedData = true;
  CalculateAndDisplayRoute();
}

void MapForm::RemovePushpinWaypoint(uint64_t id) {
  if (routePoints.size() <= 2) return;
  const auto waypoint = std::find_if(routePoints.begin() + 1, routePoints.end() - 1,
                                     [id](const RoutePoint& point) { return point.pushpinId == id; });
  if (waypoint == routePoints.end() - 1) return;
  routePoints.erase(waypoint);
  CalculateAndDisplayRoute();
}

void MapForm::CalculateAndDisplayRoute() {
  if (!framework || !RoutingPointIsSet(routePoints.front()) || !RoutingPointIsSet(routePoints.back())) return;
  RouteCoordSet points;
  points.Type = CoordType::Map;
  for (const RoutePoint& point : routePoints) points.Points.push_back(point);
  const VeldspireCore::RouteProfile profile = *framework->RouteProfile();
  // The callback holds a plain pointer: the view stops its engine, and with
  // it the routing thread, before the hand-off fields go (~MapForm).
  const Framework::RouteCallback callback = [this](Result code, std::unique_ptr<Route> route) {
    OnRouteResult(code, std::move(route));
  };
  const size_t count = routePoints.size();
  lastRouteRequest.made = true;
  Result queued;
  if (visitWaypointsInAnyOrder && count > 3) {
    const uint32_t iterations = uint32_t(std::clamp<size_t>(count * count, 16, 256));
    lastRouteRequest.bestOrder = true;
    lastRouteRequest.iterations = iterations;
    queued = framework->CreateBestRouteAsync(callback, profile, points, true, true, iterations, true);
  } else {
    lastRouteRequest.bestOrder = false;
    lastRouteRequest.iterations = 0;
    queued = framework->CreateRouteAsync(callback, profile, points, true);
  }
  // A request that could not be queued has no callback to come: it is
  // reported at once rather than left "calculating" for ever.
  if (queued != KErrorNone) {
    mainWindow.statusBar()->clearMessage();
    mainWindow.ShowError("Routing error", int(queued.Code()));
    return;
  }
  mainWindow.statusBar()->showMessage(QStringLiteral("calculating route..."));
}

// The hand-off event is made on the routing thread and read on this one
// after Qt's event queue has passed it over. That queue locks with Qt's own
// mutex, which ThreadSanitizer does not see (Qt is not built for it); under
// ThreadSanitizer these marks tell it of the order the queue gives. Other
// builds do nothing here.
#if defined(VELDSPIRE_THREAD_SANITIZER)
extern "C" void __tsan_acquire(void* address);
extern "C" void __tsan_release(void* address);
#endif

namespace {

void MapFormRoutingEventPosted([[maybe_unused]] QEvent* event) {
#if defined(VELDSPIRE_THREAD_SANITIZER)
  __tsan_release(event);
#endif
}

void MapFormRoutingEventReceived([[maybe_unused]] QEvent* event) {
#if defined(VELDSPIRE_THREAD_SANITIZER)
  __tsan_acquire(event);
#endif
}

}  // namespace

void MapForm::OnRouteResult(Result code, std::unique_ptr<Route> route) {
  std::shared_ptr<Route> shared(std::move(route));
  std::lock_guard<std::mutex> lock(routeMutex);
  routeResultPending.exchange(true);
  routeResult = std::move(shared);
  routeResultCode = code;
  auto* event = new QEvent(QEvent::Type(KRouteResultEvent));
  MapFormRoutingEventPosted(event);
  QCoreApplication::postEvent(this, event);
}

bool MapForm::event(QEvent* e) {
  MapFormRoutingEventReceived(e);
  if (e->type() != QEvent::Type(KRouteResultEvent)) return QOpenGLWidget::event(e);
  // An earlier event already took the result.
  if (!routeResultPending.load()) return true;
  // The result is taken out under the lock and used after it is released:
  // the error box below runs an event loop, in which a later result may
  // arrive and its event be handled on this same thread.
  std::shared_ptr<Route> route;
  Result code;
  {
    std::lock_guard<std::mutex> lock(routeMutex);
    route = std::move(routeResult);
    routeResult.reset();
    code = routeResultCode;
    routeResultCode = KErrorNone;
    routeResultPending.store(false);
  }
  if (!framework) return true;
  if (route) framework->UseRoute(route);
  if (code != KErrorNone) {
    mainWindow.statusBar()->clearMessage();
    mainWindow.ShowError("Routing error", int(code.Code()));
  } else if (route) {
    mainWindow.statusBar()->showMessage(QtString(framework->DistanceToString(route->Distance, false)) +
                                        QStringLiteral(" (") + QtString(framework->TimeToString(route->Time)) +
                                        QStringLiteral(")"));
  }
  mainWindow.UpdateManageRoute();
  update();
  return true;
}

void MapForm::DeleteRoute() {
  routePoints.assign(2, RoutePoint());
  if (framework) framework->DeleteRoute();
  mainWindow.UpdateManageRoute();
  update();
}

void MapForm::ReverseRoute() {
  if (!framework || framework->ReverseRoute() != KErrorNone) return;
  std::reverse(routePoints.begin(), routePoints.end());
  CalculateAndDisplayRoute();
}

size_t MapForm::BuiltInProfileCount() const { return framework ? framework->BuiltInRouteProfileCount() : 0; }

const VeldspireCore::RouteProfile* MapForm::BuiltInProfile(size_t index) const {
  if (!framework || index > std::numeric_limits<uint32_t>::max()) return nullptr;
  return framework->BuiltInRouteProfile(uint32_t(index));
}

void MapForm::SetRouteProfileIndex(size_t index) {
  if (index == routeProfileIndex || !framework) return;
  routeProfileIndex = index;
  if (framework->BuiltInRouteProfileCount() != 0)
    framework->SetBuiltInRouteProfile(uint32_t(std::min<size_t>(index, std::numeric_limits<uint32_t>::max())));
  else if (index == 5)
    framework->SetRouteProfile(mainWindow.CustomRouteProfile());
  else
    framework->SetRouteProfile(VeldspireCore::RouteProfile(RoutingProfileTypeOf(index)));
  CalculateAndDisplayRoute();
  if (drawRange) DrawRange();
  mainWindow.UpdateRouteProfile();
  update();
}

void MapForm::SetPreferredRouterType(RouterType type) {
  if (!framework || type == framework->PreferredRouterType()) return;
  framework->SetPreferredRouterType(type);
  framework->LoadNavigationData();
  CalculateAndDisplayRoute();
  update();
}

void MapForm::OnCustomRouteProfileLoaded() {
  if (!framework) return;
  // Refused (and not reported) when the maps have built-in profiles.
  framework->SetRouteProfile(mainWindow.CustomRouteProfile());
  CalculateAndDisplayRoute();
}

void MapForm::DrawRange() {
  if (!framework) return;
  if (drawRange) {
    const RoutePoint& start = routePoints.front();
    if (RoutingPointIsSet(start)) {
      for (auto [seconds, id] :
           {std::pair{KRoutingShortRange, &shortRangeObjectId}, std::pair{KRoutingLongRange, &longRangeObjectId}}) {
        Result result;
        Geometry area = framework->Range(result, framework->RouteProfile(), start.Point.x, start.Point.y,
                                         CoordType::Map, seconds, true);
        // Roads reached only along their line give contours of one or two
        // points, which enclose nothing and which the map refuses in an
        // area.
        std::erase_if(area.contours, [](const auto& contour) { return contour.size() < 3; });
        if (result == KErrorNone && !area.contours.empty())
          framework->InsertMapObject(0, String("range"), area, String(), FeatureInfo(KUnknownNonRouteFeatureType), *id,
                                     true);
      }
    }
  } else {
    // The ids go with their objects: the engine replaces only an object
    // that exists, so the areas drawn again are new objects.
    for (uint64_t* id : {&shortRangeObjectId, &longRangeObjectId}) {
      uint64_t count = 0;
      if (*id != 0) framework->DeleteMapObjects(0, *id, *id, count, String());
      *id = 0;
    }
  }
  update();
}
