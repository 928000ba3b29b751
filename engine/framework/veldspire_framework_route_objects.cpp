// The route on the map: the current route's lines and envelopes, its
// points, alternatives to choose from and the vehicle's position, written
// as objects of the in-memory map in the route layers.
#include <cstdint>
#include <string>

#include "base/veldspire_string.h"
#include "framework/veldspire_framework.h"
#include "framework/veldspire_framework_boundary.h"
#include "framework/veldspire_framework_map_dataset.h"
#include "geometry/veldspire_contour.h"
#include "geometry/veldspire_pen.h"
#include "mapdata/veldspire_feature_info.h"
#include "mapdata/veldspire_map_object.h"
#include "navigation/veldspire_navigator.h"
#include "routing/veldspire_route.h"
#include "style/veldspire_map_style.h"

namespace VeldspireCore {

namespace {

// Feature types of the packed letters w, p, t and r, u, t.
constexpr uint32_t KWaypointFeatureType = 24084;
// Each letter takes five bits, counting a as 1: r is 18, u is 21 and t is 20, so 18 * 1024 + 21 *
// 32 + 20 = 19124.
constexpr uint32_t KRouteFeatureType = 19124;
// The unknown non-route at level 7: the vehicle position and its arrow.
constexpr uint32_t KRoutePositionWord = 0x81C;
// Ten metres.
constexpr int32_t KRouteEnvelopeRadius = 320;

// Route points use level 4 with their number along the route as subtype; lines and envelopes use
// level 7 with subtype 0.
FeatureInfo RouteObjectInfo(uint32_t type, uint32_t subType, uint32_t level) {
  FeatureInfo info(FeatureType(type), subType);
  info.SetField(FeatureInfo::Field::Level, level);
  return info;
}

FeatureInfo RouteVehicleInfo() {
  FeatureInfo info;
  info.SetField(FeatureInfo::Field::RawValue, KRoutePositionWord);
  return info;
}

String RouteDecimal(int64_t value) { return String(std::to_string(value)); }

}  // namespace

Result Framework::DisplayRoute(bool display) {
  // The flag is cleared before the route is read. If a new route arrives while this one is being
  // written, the flag is set again and the next DisplayNewRoute picks it up; clearing it at the
  // end would lose that route.
  m_newRoute.exchange(false);
  return AtBoundary([&] {
    // Old objects go first in every case, so hiding the route, or having no navigator or route,
    // simply ends here with the layers emptied.
    DeleteRouteObjects();
    if (!display || !m_navigator) return;
    const std::shared_ptr<VeldspireCore::Route> route = m_navigator->Route();
    if (!route) return;
    const std::vector<RoutePointInternal>& points = m_navigator->RoutePoints();
    const size_t n = points.size();
    const Point first = n >= 2 ? points.front().Point : Point();
    const Point last = n >= 2 ? points.back().Point : Point();
    uint64_t id = 0;
    m_dataSet->InsertPointMapObject(MemoryMapHandle(), String(Text(KRouteStartLayer)), first, String(),
                                    RouteObjectInfo(KWaypointFeatureType, 0, 4), id, true);
    // The insertion takes id by reference, so it is zeroed before each use to keep the end point
    // from being inserted under the start point's id.
    id = 0;
    m_dataSet->InsertPointMapObject(MemoryMapHandle(), String(Text(KRouteEndLayer)), last, String(),
                                    RouteObjectInfo(KWaypointFeatureType, n >= 2 ? uint32_t(n - 1) : 0, 4), id, true);
    // Only the points between start and end are visited: with four points the start is 0, these
    // are 1 and 2, and the end is 3. Writing i + 1 < n avoids n - 1, which would wrap to a huge
    // value for an empty list.
    for (size_t i = 1; i + 1 < n; i++) {
      String attributes;
      attributes.SetAttribute(String("_route:waypoint_number"), RouteDecimal(int64_t(i)));
      id = 0;
      m_dataSet->InsertPointMapObject(MemoryMapHandle(), String(Text(KRouteWaypointLayer)), points[i].Point, attributes,
                                      RouteObjectInfo(KWaypointFeatureType, uint32_t(i), 4), id, true);
    }
    // Without a position nothing counts as travelled, so the whole path is written as remaining.
    InsertRouteObjects(nullptr);
    SetStyleSheetVariable(String("ROUTE_PROFILE"), String(m_routeProfile.Name));
  });
}

Result Framework::DisplayNewRoute() {
  // The flag is only tested here; DisplayRoute clears it.
  if (!m_newRoute.load()) return KErrorNone;
  return DisplayRoute(true);
}

void Framework::DeleteRouteObjects() {
  static const Text condition(u"@layer='route'||@layer eqw 'route/*'");
  uint64_t count = 0;
  // The id range spans every possible id, so the layer condition alone selects what is deleted:
  // the layer route itself and those below it.
  m_dataSet->DeleteMapObjectRange(MemoryMapHandle(), 0, ~uint64_t{0}, count, String(condition));
  // These ids named objects that are now gone. Zero makes the next insertion start afresh, and for
  // the arrow it also means there is no earlier direction to keep.
  m_travelledLineId = 0;
  m_travelledEnvelopeId = 0;
  m_remainingLineId = 0;
  m_remainingEnvelopeId = 0;
  m_vectorId = 0;
}

// Splits the route at the vehicle into a remaining and a travelled part. The split f is a
// fractional point index: with five points and f = 2.5, halfway between points 2 and 3, the
// travelled part runs from 0 to 2.5 and the remaining part from 2.5 to 4.
void Framework::InsertRouteObjects(const Point* position) {
  if (!m_navigator) return;
  const std::shared_ptr<VeldspireCore::Route> route = m_navigator->Route();
  if (!route) return;
  Contour path;
  for (size_t i = 0; i < route->Path.Points(); i++) {
    path.AppendPoint(route->Path.Point(i));
  }
  path.SetClosed(route->Path.Closed());
  const size_t m = path.Points();
  // An empty path must stop here, because m is unsigned and m - 1 below would wrap.
  if (m == 0) return;
  double f = 0;
  double distance = route->Distance;
  double time = route->Time;
  if (position) {
    // Only the fractional index of the place on the path nearest the vehicle is wanted; the
    // distance itself is ignored.
    path.DistanceFromPoint(PointFP(position->x, position->y), nullptr, nullptr, nullptr, nullptr, &f, false);
    distance = m_navigator->DistanceToDestination();
    time = m_navigator->EstimatedTimeToDestination();
  }
  const String layer(KRouteLayer);
  uint64_t count = 0;
  if (f < double(m - 1)) {
    const Contour part = path.SubContourBetweenFractionalPoints(f, double(m - 1));
    InsertRouteObject(part, layer, route->Profile, 0, time, distance, false, m_remainingLineId, m_remainingEnvelopeId);
  } else {
    // The vehicle has reached the last point, so the remaining objects are deleted and their ids
    // zeroed, lest a later update refer to deleted objects.
    const uint64_t ids[2] = {m_remainingLineId, m_remainingEnvelopeId};
    m_dataSet->DeleteMapObjectArray(MemoryMapHandle(), ids, 2, count, String());
    m_remainingLineId = 0;
    m_remainingEnvelopeId = 0;
  }
  if (f > 0) {
    const Contour part = path.SubContourBetweenFractionalPoints(0, f);
    // Travelled figures are the totals less what remains: a 600 second route with 200 seconds to
    // go gives 400.
    InsertRouteObject(part, layer, route->Profile, 0, route->Time - time, route->Distance - distance, true,
                      m_travelledLineId, m_travelledEnvelopeId);
  } else {
    const uint64_t ids[2] = {m_travelledLineId, m_travelledEnvelopeId};
    m_dataSet->DeleteMapObjectArray(MemoryMapHandle(), ids, 2, count, String());
    m_travelledLineId = 0;
    m_travelledEnvelopeId = 0;
  }
}

// Writes one part of a route as two objects, a line and an envelope around it, with the same
// attributes. The ids are passed by reference: members let a later update address the same
// objects, while fresh zeros create separate ones.
void Framework::InsertRouteObject(const MPath& path, const MString& layer, const VeldspireCore::RouteProfile& profile,
                                  int profileNumber, double time, double distance, bool travelled, uint64_t& lineId,
                                  uint64_t& envelopeId) {
  String attributes;
  attributes.SetAttribute(String("_route:time"), TimeToString(time));
  attributes.SetAttribute(String("_route:distance"), DistanceToString(distance, true));
  attributes.SetAttribute(String("_route:profile_number"), RouteDecimal(profileNumber));
  attributes.SetAttribute(String("_route:profile_name"), String(profile.Name));
  attributes.SetAttribute(String("_route:shortest"), String(profile.Shortest ? "true" : "false"));
  attributes.SetAttribute(String("_route:travelled"), String(travelled ? "true" : "false"));
  const FeatureInfo info = RouteObjectInfo(KRouteFeatureType, 0, 7);
  const String layerName(layer);
  m_dataSet->InsertMapObject(MemoryMapHandle(), layerName, path, attributes, info, lineId, true);
  m_dataSet->InsertEnvelopeMapObject(MemoryMapHandle(), layerName, path, KRouteEnvelopeRadius, attributes, info,
                                     envelopeId, true, LineCap::Butt, false);
}

Result Framework::DisplayRouteChoices(const std::vector<std::shared_ptr<VeldspireCore::Route>>& routes) {
  return AtBoundary([&]() -> Result {
    DeleteRouteObjects();
    // Choices replace the current route, so the navigator drops it too and no longer has a route
    // for InsertRouteObjects to draw.
    if (m_navigator) m_navigator->DeleteRoute();
    const String layer(KRouteChoiceLayer);
    for (size_t i = 0; i < routes.size(); i++) {
      const std::shared_ptr<VeldspireCore::Route>& route = routes[i];
      // A null entry ends the call with an error; choices before it have already been inserted.
      if (!route) return KErrorInvalidArgument;
      uint64_t lineId = 0;
      uint64_t envelopeId = 0;
      // The index in the list becomes the profile number attribute, which ties an object on the
      // map to its entry in routes.
      InsertRouteObject(route->Path, layer, route->Profile, int(i), route->Time, route->Distance, false, lineId,
                        envelopeId);
    }
    return KErrorNone;
  });
}

void Framework::SetRoutePositionAndVector(const Point& position, const Point& vector) {
  String attributes;
  const std::shared_ptr<VeldspireCore::Route> route = Route();
  if (route) attributes.SetAttribute(String("_route:profile_name"), String(route->Profile.Name));
  const FeatureInfo info = RouteVehicleInfo();
  static const Text position_layer(u"route/position");
  m_dataSet->InsertPointMapObject(MemoryMapHandle(), String(position_layer), position, attributes, info, m_positionId,
                                  true);
  Point v = vector;
  // A zero vector means no new direction. If an arrow exists, its own is reused: one from (100,
  // 100) to (130, 140) gives (30, 40), so at position (200, 200) the new arrow ends at (230, 240).
  // Without an earlier arrow, both ends fall on the position.
  if (v.x == 0 && v.y == 0 && m_vectorId != 0) {
    // The arrow keeps the direction it had.
    const std::unique_ptr<MapObject> arrow = m_dataSet->LoadMapObject(MemoryMapHandle(), m_vectorId);
    if (arrow && arrow->Contours() > 0) {
      const ContourView contour = arrow->ContourByIndex(0);
      // Only a plain two-point line yields a direction; for anything else v stays zero.
      if (contour.Points() == 2) {
        const OutlinePoint a = contour.Point(0);
        const OutlinePoint b = contour.Point(1);
        v = Point(b.x - a.x, b.y - a.y);
      }
    }
  }
  Contour line;
  line.AppendPoint(OutlinePoint(position.x, position.y));
  line.AppendPoint(OutlinePoint(position.x + v.x, position.y + v.y));
  m_dataSet->InsertMapObject(MemoryMapHandle(), MapObjectType::Line, String(Text(KRouteVectorLayer)), line, attributes,
                             info, m_vectorId, true);
}

}  // namespace VeldspireCore
