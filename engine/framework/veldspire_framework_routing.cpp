// The framework's routing calls: router kind and profiles, routes on this
// thread or the routing thread, the current route, route files and the
// network queries, all through the navigator.
#include <algorithm>
#include <cmath>
#include <utility>

#include "base/veldspire_file_stream.h"
#include "base/veldspire_stream.h"
#include "draw/veldspire_map.h"
#include "draw/veldspire_perspective.h"
#include "framework/veldspire_framework.h"
#include "framework/veldspire_framework_boundary.h"
#include "framework/veldspire_framework_engine.h"
#include "framework/veldspire_framework_graphics.h"
#include "geometry/veldspire_geometry_object.h"
#include "geometry/veldspire_outline.h"
#include "geometry/veldspire_projection.h"
#include "mapdata/veldspire_map_data.h"
#include "navigation/veldspire_navigator.h"
#include "routing/veldspire_nearest_road_info.h"
#include "routing/veldspire_road_matching.h"
#include "routing/veldspire_route.h"
#include "routing/veldspire_turn_instructions.h"

namespace VeldspireCore {

namespace {

// A coordinate in whole map units, rounded half away from zero; not a
// number is no coordinate.
int32_t RoutingMapUnit(double value) {
  // The error is thrown, not returned. The functions here that convert points do so inside
  // AtBoundary, which turns it into the call's Result.
  if (std::isnan(value)) throw Result(KErrorInvalidArgument);
  return RoundToInt32(value);
}

// The request of a route through the points as the framework sends it.
RouteParam RoutingRequest(const CNavigator& navigator, const RouteProfile& profile,
                          std::vector<RoutePointInternal> points) {
  RouteParam request;
  // Both the navigator's built-in index and the caller's profile go into the request. The index is
  // read from the navigator, so a navigator must exist before a request can be built.
  request.ProfileIndex = navigator.BuiltInProfileIndex();
  request.Profile = profile;
  request.RoutePoints = std::move(points);
  return request;
}

// Writes the route in the form of the file type: 7 for another type.
Result WriteRouteForm(const Route& route, OutputStream& stream, FileType type) {
  if (type == KRouteXmlFileType) return route.WriteAsXml(stream);
  if (type == KGpxFileType) return route.WriteAsGpx(stream);
  return KErrorUnimplemented;
}

}  // namespace

// ---------------------------------------------------------------------------
// Router kind and profiles

VeldspireCore::RouterType Framework::ActualRouterType() const {
  // Without a navigator no router is running, so the answer is None whatever type is preferred.
  return m_navigator ? m_navigator->RouterType() : VeldspireCore::RouterType::None;
}

// The new type is compared with the router actually running, not with the earlier preference. A
// navigator of another type is dropped, while one that already fits is kept along with its state.
void Framework::SetPreferredRouterType(VeldspireCore::RouterType type) {
  m_preferredRouterType = type;
  if (type == ActualRouterType()) return;
  DiscardNavigator();
}

namespace {

// Fills the profile list once and marks it valid. A separate flag is needed because an empty list
// is a proper result: it stands for a router without built-in profiles, and must not cause a
// rebuild on each call.
void BuildBuiltInProfiles(const CMap& map, VeldspireCore::RouterType type, std::vector<RouteProfile>& profiles,
                          bool& valid) {
  if (valid) return;
  profiles = CNavigator::CreateBuiltInProfileArray(map, type);
  // Set last, so that if creating the array throws, the flag stays false and the next call tries
  // again.
  valid = true;
}

}  // namespace

uint32_t Framework::BuiltInRouteProfileCount() {
  BuildBuiltInProfiles(*m_map, m_preferredRouterType, m_builtInProfiles, m_builtInProfilesValid);
  return uint32_t(m_builtInProfiles.size());
}

// The pointer leads into m_builtInProfiles and holds only until that list is built again or
// changed. An index past the end gives null.
const RouteProfile* Framework::BuiltInRouteProfile(uint32_t index) {
  BuildBuiltInProfiles(*m_map, m_preferredRouterType, m_builtInProfiles, m_builtInProfilesValid);
  return index < m_builtInProfiles.size() ? &m_builtInProfiles[index] : nullptr;
}

// Without a navigator the result is 0, which is also the index of the first profile, so 0 alone
// does not show that a profile was chosen.
uint32_t Framework::BuiltInRouteProfileIndex() const { return m_navigator ? m_navigator->BuiltInProfileIndex() : 0; }

Result Framework::SetBuiltInRouteProfile(uint32_t index) {
  return AtBoundary([&]() -> Result {
    BuildBuiltInProfiles(*m_map, m_preferredRouterType, m_builtInProfiles, m_builtInProfilesValid);
    // Checked before the navigator is created, so a refused index changes neither the navigator
    // nor the current profile. With three profiles, 2 is the last index accepted.
    if (index >= m_builtInProfiles.size()) return KErrorInvalidArgument;
    CreateNavigator();
    m_navigator->SetBuiltInProfile(index);
    // Stored after the navigator has taken the index. If that call throws, m_routeProfile still
    // holds the profile used before.
    m_routeProfile = m_builtInProfiles[index];
    return KErrorNone;
  });
}

// Sets a profile of the caller's own. The list of built-in profiles is built first because whether
// it is empty decides if the call is allowed at all.
Result Framework::SetRouteProfile(const VeldspireCore::RouteProfile& profile) {
  return AtBoundary([&]() -> Result {
    BuildBuiltInProfiles(*m_map, m_preferredRouterType, m_builtInProfiles, m_builtInProfilesValid);
    // A router with built-in profiles takes no other.
    if (!m_builtInProfiles.empty()) return KErrorUnimplemented;
    m_routeProfile = profile;
    // No navigator is created just for this. Without one the profile waits in m_routeProfile.
    if (m_navigator) m_navigator->SetRouteProfile(profile);
    // Makes the profile's name available to style sheets as a variable, so choosing a profile can
    // also change the map's look. The map is redrawn only if the map accepts the variable as
    // changed.
    SetStyleSheetVariable(String("ROUTE_PROFILE"), String(profile.Name));
    return KErrorNone;
  });
}

Result Framework::SetRouteProfileType(RouteProfileType type) {
  // The profile is constructed inside the boundary, so a failure there comes back as a Result like
  // one from SetRouteProfile itself.
  return AtBoundary([&] { return SetRouteProfile(VeldspireCore::RouteProfile(type)); });
}

// ---------------------------------------------------------------------------
// Calculating routes

std::vector<RoutePointInternal> Framework::CreateRoutePointArray(const RouteCoordSet& points) const {
  // A copy is normalized, leaving m_locationMatch as the application set it.
  VeldspireCore::LocationMatchParam defaults = m_locationMatch;
  defaults.Normalize();
  const CMapDataBase* main = MainDb();
  std::vector<RoutePointInternal> result;
  result.reserve(points.Points.size());
  for (const RoutePoint& given : points.Points) {
    RoutePointInternal point;
    PointFP p = given.Point;
    // Points already in map coordinates skip the conversion and are only rounded below.
    if (points.Type != CoordType::Map) p = ConvertPointInternal(p, points.Type, CoordType::Map);
    point.Point = Point(RoutingMapUnit(p.x), RoutingMapUnit(p.y));
    point.LocationMatch = given.LocationMatch;
    // Zero in a point means "not given" and is filled from the framework's settings, field by
    // field. A point with HeadingTolerance 30 and MaxRoadDistance 0 keeps its 30 and takes only
    // the default distance.
    if (point.LocationMatch.PositionTolerance == 0) point.LocationMatch.PositionTolerance = defaults.PositionTolerance;
    if (point.LocationMatch.HeadingTolerance == 0) point.LocationMatch.HeadingTolerance = defaults.HeadingTolerance;
    if (point.LocationMatch.MaxRoadDistance == 0) point.LocationMatch.MaxRoadDistance = defaults.MaxRoadDistance;
    if (given.HeadingKnown) {
      // An infinite or undefined heading has no remainder, so it must be refused before fmod turns
      // it into a value that is not a number.
      if (!std::isfinite(given.Heading)) throw Result(KErrorInvalidArgument);
      // Brings the heading into the range from 0 up to but not including 360. fmod keeps the sign
      // of its argument: 725 gives 5 directly, while -90 stays -90 and becomes 270 by the next
      // step.
      double heading = std::fmod(given.Heading, 360.0);
      if (heading < 0) heading += 360.0;
      // A remainder just below 0 rounds up to 360 once 360 is added.
      if (heading >= 360.0) heading = 0;
      point.Heading = heading;
      // Only a point with a heading needs the projection here, because the direction of a heading
      // on the map depends on the projection at that place. Points without one pass even if there
      // is no main database.
      if (!main || !main->Projection()) throw Result(KErrorNoProjection);
      // Computed at the rounded map point stored above, so the vector belongs to the same position
      // the router gets.
      point.HeadingVector =
          main->Projection()->HeadingVector(point.Point.x, point.Point.y, CoordType::Map, heading, nullptr);
    }
    result.push_back(point);
  }
  return result;
}

std::unique_ptr<Route> Framework::CreateRoute(Result& error, const VeldspireCore::RouteProfile& profile,
                                              const RouteCoordSet& points) {
  // The two true values and the 0 have no effect here: RoutingRequestOf copies them only when the
  // best order is asked for.
  return CreateRouteInternal(error, profile, points, false, true, true, 0);
}

std::unique_ptr<Route> Framework::CreateRoute(Result& error, const VeldspireCore::RouteProfile& profile,
                                              const CoordSet& points, CoordType type) {
  std::unique_ptr<VeldspireCore::Route> route;
  // The outer boundary covers building the RouteCoordSet, which happens before CreateRouteInternal
  // enters its own. The inner error is returned from the lambda, so either kind of failure ends up
  // in error.
  error = AtBoundary([&] {
    Result inner;
    route = CreateRouteInternal(inner, profile, RouteCoordSet(points, type, m_locationMatch), false, true, true, 0);
    return inner;
  });
  if (error) return nullptr;
  return route;
}

namespace {

// The request as the synchronous and asynchronous calls make it.
RouteParam RoutingRequestOf(const CNavigator& navigator, const RouteProfile& profile,
                            std::vector<RoutePointInternal> points, bool best, bool startFixed, bool endFixed,
                            uint32_t iterations) {
  RouteParam request = RoutingRequest(navigator, profile, std::move(points));
  // Without best, the order and iteration fields keep the values RouteParam gives them, and the
  // points are to be visited as listed.
  if (best) {
    request.BestOrder = true;
    request.StartFixed = startFixed;
    request.EndFixed = endFixed;
    request.Iterations = iterations;
  }
  return request;
}

}  // namespace

std::unique_ptr<Route> Framework::CreateBestRoute(Result& error, const VeldspireCore::RouteProfile& profile,
                                                  const RouteCoordSet& points, bool startFixed, bool endFixed,
                                                  uint32_t iterations) {
  // Differs from CreateRoute only in the best flag, which makes startFixed, endFixed and
  // iterations count.
  return CreateRouteInternal(error, profile, points, true, startFixed, endFixed, iterations);
}

std::unique_ptr<Route> Framework::CreateBestRoute(Result& error, const VeldspireCore::RouteProfile& profile,
                                                  const CoordSet& points, CoordType type, bool startFixed,
                                                  bool endFixed, uint32_t iterations) {
  std::unique_ptr<VeldspireCore::Route> route;
  // Same double boundary as in CreateRoute for a CoordSet: the outer one catches failures while
  // the point set is built, and the lambda passes on the inner error.
  error = AtBoundary([&] {
    Result inner;
    route = CreateRouteInternal(inner, profile, RouteCoordSet(points, type, m_locationMatch), true, startFixed,
                                endFixed, iterations);
    return inner;
  });
  if (error) return nullptr;
  return route;
}

// All synchronous route creation ends here. The new route belongs to the caller and does not
// become the current one; that takes a call of UseRoute.
std::unique_ptr<Route> Framework::CreateRouteInternal(Result& error, const VeldspireCore::RouteProfile& profile,
                                                      const RouteCoordSet& points, bool best, bool startFixed,
                                                      bool endFixed, uint32_t iterations) {
  std::unique_ptr<VeldspireCore::Route> route;
  error = AtBoundary([&] {
    // Must come first, since the request reads the built-in profile index from the navigator.
    CreateNavigator();
    const RouteParam request =
        RoutingRequestOf(*m_navigator, profile, CreateRoutePointArray(points), best, startFixed, endFixed, iterations);
    // The lambda returns nothing, so finishing without an exception counts as success. A failed
    // conversion of a point or a failing router leaves by an exception, which sets error and makes
    // the result null.
    route = m_navigator->CreateRoute(request, &m_routeCreationData);
  });
  if (error) return nullptr;
  return route;
}

Result Framework::CreateRouteAsync(const RouteCallback& callback, const VeldspireCore::RouteProfile& profile,
                                   const RouteCoordSet& points, bool override) {
  // The Result tells only whether the request could be built and handed over. The points are still
  // converted on the calling thread, so a bad coordinate is reported here and not through the
  // callback.
  return AtBoundary([&] {
    CreateNavigator();
    const RouteParam request =
        RoutingRequestOf(*m_navigator, profile, CreateRoutePointArray(points), false, true, true, 0);
    m_navigator->CreateRouteAsync(request, callback, override);
  });
}

Result Framework::CreateBestRouteAsync(const RouteCallback& callback, const VeldspireCore::RouteProfile& profile,
                                       const RouteCoordSet& points, bool startFixed, bool endFixed, uint32_t iterations,
                                       bool override) {
  // As in CreateRouteAsync, bad points fail at once in the returned Result. The order of the
  // points is then optimized as part of the request.
  return AtBoundary([&] {
    CreateNavigator();
    const RouteParam request =
        RoutingRequestOf(*m_navigator, profile, CreateRoutePointArray(points), true, startFixed, endFixed, iterations);
    m_navigator->CreateRouteAsync(request, callback, override);
  });
}

// ---------------------------------------------------------------------------
// The current route

Result Framework::UseRoute(std::shared_ptr<VeldspireCore::Route> route) {
  return AtBoundary([&]() -> Result {
    if (!route) return KErrorInvalidArgument;
    RectFP extent;
    const Result result = GetMapExtent(extent, CoordType::Map);
    if (result) return result;
    // The route's points are whole map units, so the extent is rounded to the same units before
    // comparing.
    const Rect area(RoundToInt32(extent.minX), RoundToInt32(extent.minY), RoundToInt32(extent.maxX),
                    RoundToInt32(extent.maxY));
    for (size_t i = 0; i < route->Path.Points(); i++) {
      const OutlinePoint p = route->Path.Point(i);
      // The borders belong to the map: with maxX at 1000, a point at 1000 is accepted and one at
      // 1001 refuses the whole route. The test runs before the navigator is touched, so a refused
      // route leaves the current one in place.
      if (p.x < area.minX || p.x > area.maxX || p.y < area.minY || p.y > area.maxY) return KErrorRouteOutsideMap;
    }
    CreateNavigator();
    m_navigator->UseRoute(route);
    // The framework takes over the route's profile, so later calls that use m_routeProfile, such
    // as FindNearestRoad and ReadRouteFromXml, match the route in use.
    m_routeProfile = route->Profile;
    const Result shown = DisplayRoute(true);
    if (shown) return shown;
    // Reached only when the route has been displayed; a display error returns before navigation is
    // switched on.
    EnableNavigation(true);
    return KErrorNone;
  });
}

std::unique_ptr<Route> Framework::CreateRouteFromXml(Result& error, const VeldspireCore::RouteProfile& profile,
                                                     const String& fileNameOrText) {
  std::unique_ptr<VeldspireCore::Route> route;
  error = AtBoundary([&] {
    CreateNavigator();
    // Only builds the route. Unlike ReadRouteFromXml, it neither displays it nor makes it current.
    route = m_navigator->CreateRouteFromXml(profile, fileNameOrText);
  });
  if (error) return nullptr;
  return route;
}

Result Framework::ReadRouteFromXml(const String& fileNameOrText) {
  return AtBoundary([&]() -> Result {
    // Done before reading, so the earlier turns are gone even if the file or text turns out to be
    // unusable.
    ClearTurns();
    CreateNavigator();
    std::shared_ptr<VeldspireCore::Route> route = m_navigator->CreateRouteFromXml(m_routeProfile, fileNameOrText);
    if (!route) return KErrorInvalidArgument;
    // UseRoute checks the extent, so a readable route can still be refused because it leaves the
    // map. Its Result is passed on unchanged.
    return UseRoute(std::move(route));
  });
}

Result Framework::ReverseRoute() {
  return AtBoundary([&]() -> Result {
    if (!m_navigator) return KErrorNoRoute;
    m_navigator->ReverseRoute();
    // The route is already reversed in the navigator at this point, so a display error is dropped
    // and the call still reports success.
    static_cast<void>(DisplayRoute(true));
    return KErrorNone;
  });
}

Result Framework::DeleteRoute() {
  return AtBoundary([&] {
    if (m_navigator) m_navigator->DeleteRoute();
    // Runs even without a navigator, so leftover route objects are removed and deleting when there
    // is no route succeeds.
    DeleteRouteObjects();
  });
}

// The caller shares ownership, so the route it gets stays alive even if the framework deletes or
// replaces its current route meanwhile.
std::shared_ptr<Route> Framework::Route() const { return m_navigator ? m_navigator->Route() : nullptr; }

std::shared_ptr<RouteSegment> Framework::CurrentRouteSegment() const {
  return m_navigator ? m_navigator->CurrentRouteSegment() : nullptr;
}

std::shared_ptr<RouteSegment> Framework::NextRouteSegment() const {
  return m_navigator ? m_navigator->NextRouteSegment() : nullptr;
}

Point Framework::RouteStart() const {
  // A single point makes no route. With fewer than two, a default Point comes back, so callers
  // should first make sure there is a route.
  if (!m_navigator || m_navigator->RoutePoints().size() < 2) return {};
  return m_navigator->RoutePoints().front().Point;
}

Point Framework::RouteEnd() const {
  if (!m_navigator || m_navigator->RoutePoints().size() < 2) return {};
  return m_navigator->RoutePoints().back().Point;
}

uint64_t Framework::RouteCalculationCost() const { return m_navigator ? m_navigator->RouteCalculationCost() : 0; }

String Framework::RouteInstructions(const VeldspireCore::Route& route) const {
  return route.Instructions(*m_map, m_locale.c_str(), m_metricUnits, false);
}

Result Framework::SetViewToRoute(int32_t margin, int32_t minScale) {
  return AtBoundary([&]() -> Result {
    const std::shared_ptr<VeldspireCore::Route> route = Route();
    // Having no route is not an error here: the view stays as it is.
    if (!route) return KErrorNone;
    return SetView(route->Geometry(), margin, minScale);
  });
}

Result Framework::FindNearestRoad(NearestRoadInfo& info, double x, double y, CoordType type, double heading,
                                  bool displayPosition) {
  // Cleared before anything can fail, so after an error the caller never sees results of an
  // earlier search.
  info = NearestRoadInfo();
  return AtBoundary([&] {
    // The point keeps its fractions here, unlike the points of route requests, which are rounded
    // to whole map units.
    const PointFP point = ConvertPointInternal(PointFP(x, y), type, CoordType::Map);
    Router::GetNearestRoad(*m_map, m_locale, info, m_routeProfile, point, heading, m_locationMatch);
    // Everything below moves the map, so a plain query ends here and leaves the view alone.
    if (!displayPosition) return;
    const PointFP nearest(info.NearestPoint.x, info.NearestPoint.y);
    m_map->SetViewCenter(nearest, CoordType::Map, PointFP(0, 0), false, PerspectiveGc());
    // The vector has to fit an integer Point, so it is multiplied by 1000 to keep three decimals:
    // (0.6, 0.8) becomes (600, 800).
    SetRoutePositionAndVector(
        info.NearestPoint, Point(RoundToInt32(1000 * info.HeadingVector.x), RoundToInt32(1000 * info.HeadingVector.y)));
    m_map->SetScale(10000);
    m_map->SetRotationDegrees(info.HeadingInDegrees);
    // Called once, after centre, scale and rotation have all been set, so the change is handled
    // for the final view and not for a half-changed one.
    HandleChangedView();
  });
}

// ---------------------------------------------------------------------------
// Route files

Result Framework::WriteRouteAsXml(const VeldspireCore::Route& route, const String& fileName, FileType type) const {
  return AtBoundary([&]() -> Result {
    // Refused before the new file is set up, so an unsupported type touches nothing on disk.
    if (type != KRouteXmlFileType && type != KGpxFileType) return KErrorUnimplemented;
    if (fileName.IsEmpty()) return KErrorInvalidArgument;
    // The route goes to a new file beside the target, which takes the
    // target's place (and permissions) only once it is complete: a writer
    // failing half-way or a full disk leaves the earlier file as it was.
    TNewFile file(fileName.CreateUtf8String());
    {
      // The stream lives in its own block, so it is closed and destroyed before the file is moved
      // to its target.
      FileOutputStream stream(file.Path());
      const Result result = WriteRouteForm(route, stream, type);
      if (result) return result;
      stream.Close();
    }
    file.MoveToTarget();
    return KErrorNone;
  });
}

Result Framework::WriteRouteAsXmlString(const VeldspireCore::Route& route, std::string& text, FileType type) const {
  text.clear();
  return AtBoundary([&]() -> Result {
    if (type != KRouteXmlFileType && type != KGpxFileType) return KErrorUnimplemented;
    MemoryOutputStream stream;
    const Result result = WriteRouteForm(route, stream, type);
    if (result) return result;
    const std::vector<uint8_t>& bytes = stream.Bytes();
    // Assigned only after the whole route has been written, so on an error the text stays empty
    // rather than cut short.
    text.assign(bytes.begin(), bytes.end());
    return KErrorNone;
  });
}

// ---------------------------------------------------------------------------
// Network queries

Geometry Framework::Range(Result& error, const VeldspireCore::RouteProfile* profile, double x, double y, CoordType type,
                          double timeOrDistance, bool isTime) {
  // Returned even on failure, when it may hold no points, so callers must look at error before
  // using it.
  Geometry geometry;
  geometry.coordType = CoordType::Map;
  geometry.closed = true;
  error = AtBoundary([&] {
    CreateNavigator();
    const PointFP p = ConvertPointInternal(PointFP(x, y), type, CoordType::Map);
    const Point start(RoutingMapUnit(p.x), RoutingMapUnit(p.y));
    const Outline outline = m_navigator->Range(profile, start, timeOrDistance, isTime);
    // The loop relies on a new Geometry already having one contour: the first contour with points
    // fills it, and later ones each append their own. Empty contours are skipped, so contours of
    // 5, 0 and 7 points give two in the result.
    bool first = true;
    for (size_t c = 0; c < outline.Contours(); c++) {
      const Contour& contour = outline.ContourAt(c);
      if (contour.Points() == 0) continue;
      if (!first) geometry.contours.emplace_back();
      first = false;
      std::vector<OutlinePointFP>& points = geometry.contours.back();
      for (size_t i = 0; i < contour.Points(); i++) {
        const OutlinePoint q = contour.Point(i);
        points.emplace_back(q.x, q.y);
      }
    }
  });
  return geometry;
}

namespace {

// Points converted to whole map units through the map and the context.
std::vector<Point> RoutingMapPoints(const CMap& map, const std::vector<PointFP>& points, CoordType type,
                                    GraphicsContext* gc) {
  std::vector<Point> result;
  result.reserve(points.size());
  for (const PointFP& given : points) {
    // A single coordinate that is not a number ends the whole conversion with an exception, so the
    // result always has one point for each given point, in the same order.
    const PointFP p = map.ConvertPoint(given, type, CoordType::Map, gc);
    result.emplace_back(RoutingMapUnit(p.x), RoutingMapUnit(p.y));
  }
  return result;
}

}  // namespace

TimeAndDistanceMatrixData Framework::TimeAndDistanceMatrix(Result& error, const std::vector<PointFP>& from,
                                                           const std::vector<PointFP>& to, CoordType type,
                                                           std::function<void(double, double)>* progress) {
  TimeAndDistanceMatrixData data;
  error = AtBoundary([&]() -> Result {
    CreateNavigator();
    GraphicsContext* gc = PerspectiveGc();
    const std::vector<Point> starts = RoutingMapPoints(*m_map, from, type, gc);
    const std::vector<Point> ends = RoutingMapPoints(*m_map, to, type, gc);
    // Drops the data of an earlier calculation, so what the navigator reports here is not mixed
    // with it.
    m_routeCreationData = VeldspireCore::RouteCreationData();
    std::vector<uint32_t> values =
        m_navigator->TimeAndDistanceMatrix(starts, ends, m_locationMatch, &m_routeCreationData, progress);
    // Each pair of start and end takes two values, so 3 starts and 4 ends need 2 * 3 * 4 = 24. Any
    // other count is an error, as readers could not index the matrix by FromCount and ToCount.
    if (values.size() != 2 * starts.size() * ends.size()) return KErrorInvalidArgument;
    data.FromCount = starts.size();
    data.ToCount = ends.size();
    data.Values = std::move(values);
    return KErrorNone;
  });
  // Guarantees an empty matrix on any error, so the counts and the values never disagree.
  if (error) data = TimeAndDistanceMatrixData();
  return data;
}

bool Framework::MutuallyAccessible(Result& error, const std::vector<PointFP>& points, CoordType type,
                                   std::vector<uint32_t>* groups) {
  bool accessible = false;
  error = AtBoundary([&] {
    CreateNavigator();
    std::vector<RoutePointInternal> internal;
    for (const Point& p : RoutingMapPoints(*m_map, points, type, PerspectiveGc())) {
      RoutePointInternal point;
      point.Point = p;
      // The points get the framework's own matching settings and no heading, since the caller
      // gives bare coordinates.
      point.LocationMatch = m_locationMatch;
      internal.push_back(point);
    }
    accessible = m_navigator->MutuallyAccessible(internal, groups);
  });
  // False can mean "not all reachable from each other" or "failed"; only error tells the two
  // apart.
  return error ? false : accessible;
}

}  // namespace VeldspireCore
