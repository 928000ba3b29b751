// The framework's navigation calls: the navigator and its parameters,
// starting and following a route fix by fix with the view, the turns and
// state the navigator announces, worded distances and times, and the nearby
// objects of the warnings shown on the map.
#include <cmath>
#include <utility>

#include "base/veldspire_string.h"
#include "draw/veldspire_legend.h"
#include "draw/veldspire_map.h"
#include "draw/veldspire_perspective.h"
#include "framework/veldspire_engine.h"
#include "framework/veldspire_framework.h"
#include "framework/veldspire_framework_boundary.h"
#include "framework/veldspire_framework_engine.h"
#include "framework/veldspire_framework_map_dataset.h"
#include "framework/veldspire_framework_turns.h"
#include "framework/veldspire_track.h"
#include "geometry/veldspire_geometry_object.h"
#include "mapdata/veldspire_feature_info.h"
#include "mapdata/veldspire_map_data.h"
#include "mapdata/veldspire_map_object.h"
#include "navigation/veldspire_navigator.h"
#include "routing/veldspire_navigator_turn.h"
#include "routing/veldspire_nearest_road_info.h"
#include "routing/veldspire_route.h"
#include "routing/veldspire_turn_instructions.h"

namespace VeldspireCore {

namespace {

constexpr double KNavigationDegreesPerRadian = 57.29577951308232;
// The envelope radius (map metres) of nearby points and lines, and the
// level the nearby objects are drawn at.
constexpr double KNearbyPointRadius = 8;
constexpr double KNearbyLineRadius = 4;
constexpr uint32_t KNearbyLevel = 6;
// Bit 32 of a nearby object's user data: the vehicle-type warning found it.
constexpr uint64_t KNearbyVehicleTypeBit = uint64_t{1} << 32;

}  // namespace

// ---------------------------------------------------------------------------
// The navigator

void Framework::CreateNavigator() {
  // Does nothing when a navigator exists, so the calls that need one can simply call this first.
  if (m_navigator) return;
  // Must come before the copy is made, so that the navigator's maps include the pending change.
  ApplyPendingMapChange();
  // The navigator routes on the map of a copy, whose databases are
  // thread-safe copies of this framework's: the routing thread moves their
  // streams while this thread draws.
  Result result;
  std::unique_ptr<Framework> copy = Copy(result, false, false);
  if (result) throw result;
  // Configured through a local pointer and stored in the member last. If a step throws,
  // m_navigator stays null and the next call starts afresh, so no half-configured navigator is
  // ever used. Settings made before the navigator existed were kept in the framework's members and
  // are handed over here.
  auto navigator = std::make_unique<CNavigator>(m_map, copy->Map(), m_preferredRouterType);
  navigator->SetObserver(this);
  navigator->SetNavigatorParam(m_navigatorParam);
  navigator->SetRouteProfile(m_routeProfile);
  navigator->SetLocale(m_locale.c_str());
  navigator->SetMetricUnits(m_metricUnits);
  m_navigator = std::move(navigator);
}

void Framework::DiscardNavigator() {
  m_builtInProfilesValid = false;
  // The maps changed: the track is converted to map units again when it is
  // next shown.
  m_trackInMap.clear();
  if (!m_navigator) return;
  // Runs while the navigator is still in its member, so the disabled parameter reaches it too; it
  // also resets the navigation state to None.
  EnableNavigation(false);
  // The member is emptied before the nearby objects are refreshed below. AddNearbyObjectsToMap
  // then finds no navigator and only deletes the old objects instead of inserting them again.
  std::unique_ptr<CNavigator> navigator = std::move(m_navigator);
  // Detached first, so that no event reaches this framework while the navigator is being
  // destroyed.
  navigator->SetObserver(nullptr);
  navigator.reset();
  // The nearby objects came from the navigator's warnings.
  static_cast<void>(AtBoundary([&] { AddNearbyObjectsToMap(); }));
}

Result Framework::LoadNavigationData() {
  return AtBoundary([&] {
    // Creates the navigator if needed, so the data can be loaded before a route is started.
    CreateNavigator();
    m_navigator->LoadNavigationData();
  });
}

Result Framework::StartNavigation(const RouteCoordSet& points) {
  return AtBoundary([&]() -> Result {
    ClearTurns();
    // Enabling before creating matters: an existing navigator gets the new parameter at once, and
    // a new one copies it from m_navigatorParam.
    EnableNavigation(true);
    CreateNavigator();
    m_navigator->Start(CreateRoutePointArray(points));
    // The result of drawing becomes the result of the call, so an error here can mean that the
    // route was started but could not be shown.
    return DisplayRoute(true);
  });
}

Result Framework::StartNavigation(double startX, double startY, CoordType startType, double endX, double endY,
                                  CoordType endType) {
  return AtBoundary([&] {
    ClearTurns();
    EnableNavigation(true);
    RouteCoordSet points;
    // Start and end may come in different coordinate types, but a route set has only one, so both
    // are converted to map units first.
    points.Type = CoordType::Map;
    points.Points.resize(2);
    points.Points[0].Point = ConvertPointInternal(PointFP(startX, startY), startType, CoordType::Map);
    points.Points[1].Point = ConvertPointInternal(PointFP(endX, endY), endType, CoordType::Map);
    // The called overload clears the turns and enables navigation again, which changes nothing the
    // second time.
    return StartNavigation(points);
  });
}

Result Framework::StartNavigation(const CoordSet& points, CoordType type) {
  // The point list carries no matching rule of its own, so the framework's m_locationMatch is
  // applied to it.
  return AtBoundary([&] { return StartNavigation(RouteCoordSet(points, type, m_locationMatch)); });
}

Result Framework::StartNavigationDeferred(const RouteCoordSet& points) {
  return AtBoundary([&] {
    ClearTurns();
    EnableNavigation(true);
    CreateNavigator();
    // Nothing is drawn here, unlike in StartNavigation; the route is displayed when the navigator
    // announces it through OnRoute.
    m_navigator->StartDeferred(CreateRoutePointArray(points));
  });
}

// Returns the former setting so that a caller can restore it. Switching off resets the state to
// None, while switching on leaves the state for the navigator to report through OnState.
bool Framework::EnableNavigation(bool enable) {
  const bool previous = m_navigatorParam.NavigationEnabled;
  m_navigatorParam.NavigationEnabled = enable;
  if (m_navigator) m_navigator->SetNavigatorParam(m_navigatorParam);
  if (!enable) m_navigationState = VeldspireCore::NavigationState::None;
  return previous;
}

// The navigator and its route are kept; only the flag makes Navigating false from here on.
void Framework::EndNavigation() {
  ClearTurns();
  EnableNavigation(false);
}

bool Framework::Navigating() const { return m_navigator && m_navigator->Route() && m_navigatorParam.NavigationEnabled; }

void Framework::ClearTurns() {
  // Creates the holder on first use, so m_turns is not null after this call. Observers are not
  // told that the turns were cleared.
  if (!m_turns) m_turns = std::make_unique<TNavigationTurns>();
  m_turns->First.Clear();
  m_turns->Second.Clear();
  m_turns->Continuation.Clear();
}

// ---------------------------------------------------------------------------
// The navigator's events

void Framework::OnRoute(std::shared_ptr<VeldspireCore::Route> route) {
  // A failure to draw the route does not keep it from the observers.
  static_cast<void>(DisplayRoute(true));
  NotifyObservers([&](MFrameworkObserver& observer) { observer.OnRoute(route); });
}

void Framework::OnTurn(const NavigatorTurn& first, const NavigatorTurn* second, const NavigatorTurn* continuation,
                       double distance, double time) {
  if (!m_turns) m_turns = std::make_unique<TNavigationTurns>();
  m_turns->First = first;
  // A missing second or continuation turn is stored as an empty one, so that the one from the
  // previous announcement does not linger. Observers still receive the original pointers, which
  // may be null.
  m_turns->Second = second ? *second : NavigatorTurn();
  m_turns->Continuation = continuation ? *continuation : NavigatorTurn();
  NotifyObservers([&](MFrameworkObserver& observer) { observer.OnTurn(first, second, continuation, distance, time); });
}

// Only raises a flag; nothing is drawn and no observer is called here.
void Framework::OnRouteAsync() { m_newRoute.exchange(true); }

void Framework::OnState(VeldspireCore::NavigationState state) {
  // Stored before the observers are called, so one that asks the framework for the state gets the
  // new one.
  m_navigationState = state;
  NotifyObservers([&](MFrameworkObserver& observer) { observer.OnState(state); });
}

// ---------------------------------------------------------------------------
// Following the route

Result Framework::Navigate(const NavigationData& fix) {
  return AtBoundary([&]() -> Result {
    // A map change the loader's thread made meanwhile discards the
    // navigator here, on this thread, before it is used.
    ApplyPendingMapChange();
    // Makes a new navigator if the pending change has just discarded the old one.
    CreateNavigator();
    // All three start as false, so that if Navigate throws before setting them, the fix counts as
    // not accepted.
    bool positionChanged = false;
    bool deadReckoned = false;
    bool nearbyChanged = false;
    // A re-route that failed is told (the state is OffRoute then); a fix
    // accepted before it is still recorded and followed.
    Result navigated;
    try {
      // Only a Result is held back here; any other exception leaves for the boundary and ends the
      // call.
      m_navigator->Navigate(fix, true, positionChanged, deadReckoned, nearbyChanged);
    } catch (const Result& result) {
      navigated = result;
    }
    // Without a new position there is nothing to record or follow, but a re-route failure is still
    // returned.
    if (!positionChanged) return navigated;

    // Dead-reckoned positions are estimates, so they are followed on the map but not recorded in
    // the track.
    if (m_tracking && !deadReckoned) {
      const Point3<double> position = m_navigator->GetPosInDegrees();
      // New points go to the last contour, so an empty track needs one opened first.
      if (m_track->contours.empty()) m_track->contours.emplace_back();
      m_track->contours.back().push_back(TrackPoint{position.x, position.y, position.z});
      if (m_trackDisplayed) InsertTrackObject();
    }

    // Animation is switched on just for this view change. The former setting is put back on both
    // the normal and the exceptional path.
    const bool animate = SetAnimateTransitions(true);
    double heading = 0;
    double speed = 0;
    Point vector;
    const Point position = m_navigator->GetMapPos(heading, speed, &vector);
    try {
      // A vector equal to the default one is taken to mean that the heading is unknown, so the map
      // is not turned by it.
      FollowPosition(position, heading, speed, vector != Point());
      const VeldspireCore::NavigationState state = m_navigationState;
      // Route objects are updated for the position only while there is a position on the route;
      // the excluded states lack either navigation, a position or the route.
      if (state != VeldspireCore::NavigationState::None && state != VeldspireCore::NavigationState::NoPosition &&
          state != VeldspireCore::NavigationState::OffRoute)
        InsertRouteObjects(&position);
      HandleChangedView();
      // The turn-instruction notice may have changed.
      NoticeChanged();
    } catch (...) {
      SetAnimateTransitions(animate);
      throw;
    }
    SetAnimateTransitions(animate);
    SetRoutePositionAndVector(position, vector);
    if (nearbyChanged) AddNearbyObjectsToMap();
    // Returns the re-route failure held back above, or success if there was none.
    return navigated;
  });
}

// Each bit of m_followMode acts independently. Only the map's view is changed here, so the caller
// must call HandleChangedView afterwards, as Navigate does. An unknown heading leaves the rotation
// as it was.
void Framework::FollowPosition(const Point& position, double heading, double speed, bool headingKnown) {
  if (m_followMode & KFollowScale) m_map->SetScale(ScaleForSpeed(speed));
  if ((m_followMode & KFollowHeading) && headingKnown) m_map->SetRotationDegrees(heading);
  if (m_followMode & KFollowPosition)
    m_map->SetViewCenter(PointFP(position.x, position.y), CoordType::Map, m_vehiclePosOffset, false, PerspectiveGc());
}

Result Framework::SetFollowMode(VeldspireCore::FollowMode mode) {
  // An unchanged mode returns early, so the view is not moved again. Without a navigator the mode
  // is just stored for later fixes.
  if (mode == m_followMode) return KErrorNone;
  m_followMode = mode;
  if (!m_navigator) return KErrorNone;
  return AtBoundary([&] {
    double heading = 0;
    double speed = 0;
    Point vector;
    // Applies the new mode at once from the navigator's current position instead of waiting for
    // the next fix.
    const Point position = m_navigator->GetMapPos(heading, speed, &vector);
    if (m_followMode & KFollowScale) m_map->SetScaleDenominatorInView(ScaleForSpeed(speed));
    if (m_followMode & KFollowPosition)
      m_map->SetViewCenter(PointFP(position.x, position.y), CoordType::Map, m_vehiclePosOffset, false, PerspectiveGc());
    if ((m_followMode & KFollowHeading) && vector != Point()) m_map->SetRotationDegrees(heading);
    HandleChangedView();
  });
}

Result Framework::SetFollowScale(double minimum, double slow, double fast, double maximum) {
  // Written so that a value that is not a number fails every comparison.
  if (!(minimum >= 100 && minimum <= slow && slow <= fast && fast <= maximum && maximum <= 1e9))
    return KErrorInvalidArgument;
  m_followScales[0] = minimum;
  m_followScales[1] = slow;
  m_followScales[2] = fast;
  m_followScales[3] = maximum;
  return KErrorNone;
}

double Framework::ScaleForSpeed(double speed) const {
  // An unusable speed is treated as standing still.
  if (!std::isfinite(speed)) speed = 0;
  const double minimum = m_followScales[0];
  const double slow = m_followScales[1];
  const double fast = m_followScales[2];
  const double maximum = m_followScales[3];
  // A straight line through slow at speed 20 and fast at speed 80, rounded to whole thousands.
  // With slow 5000 and fast 20000, speed 50 gives 250 * 30 + 5000 = 12500, which rounds to 13000.
  // Speed 0 gives 0, which the minimum then replaces.
  const double thousands = ((fast - slow) / 60 * (speed - 20) + slow) / 1000;
  const double scale = std::round(thousands) * 1000;
  // The limits apply after rounding and are returned unrounded, so the result need not be a whole
  // thousand: with a maximum of 12500, a computed 13000 gives 12500.
  if (!(scale >= minimum)) return minimum;
  if (scale > maximum) return maximum;
  return scale;
}

// ---------------------------------------------------------------------------
// Queries

const NavigatorTurn& Framework::FirstTurn() const {
  // A shared empty turn lets the function return a reference before any turn holder exists.
  // Otherwise the reference is to the stored turn, which later announcements and ClearTurns
  // overwrite.
  static const NavigatorTurn none;
  return m_turns ? m_turns->First : none;
}

const NavigatorTurn& Framework::SecondTurn() const {
  static const NavigatorTurn none;
  return m_turns ? m_turns->Second : none;
}

const NavigatorTurn& Framework::ContinuationTurn() const {
  static const NavigatorTurn none;
  return m_turns ? m_turns->Continuation : none;
}

String Framework::VoiceInstruction() const { return m_navigator ? m_navigator->VoiceInstruction() : String(); }

double Framework::DistanceToDestination() const {
  // Zero also stands for having no route. The enabled flag is not consulted, so a value is still
  // given after EndNavigation while the navigator keeps its route.
  if (!m_navigator || !m_navigator->Route()) return 0;
  return m_navigator->DistanceToDestination();
}

double Framework::EstimatedTimeToDestination() const {
  if (!m_navigator || !m_navigator->Route()) return 0;
  return m_navigator->EstimatedTimeToDestination();
}

Result Framework::GetNavigationData(NavigationData& data, double& heading) const {
  data = NavigationData();
  heading = 0;
  if (!m_navigator) return KErrorNotNavigating;
  return AtBoundary([&] {
    // Filled through locals so that the caller's values, reset above, change only when the
    // navigator's call succeeds.
    NavigationData fix;
    double angle = 0;
    m_navigator->GetNavigationData(fix, angle);
    data = fix;
    // The navigator gives the angle in radians: 1.5708 becomes about 90 degrees.
    heading = angle * KNavigationDegreesPerRadian;
  });
}

Result Framework::GetNavigationPosition(PointFP& position, CoordType type) const {
  position = PointFP();
  if (!m_navigator) return KErrorNotNavigating;
  return AtBoundary([&] {
    const Point3<double> degrees = m_navigator->GetPosInDegrees();
    // The position is converted in a local, so a failed conversion leaves the caller with the
    // default point set above.
    PointFP p(degrees.x, degrees.y);
    if (type != CoordType::Degree) p = ConvertPointInternal(p, CoordType::Degree, type);
    position = p;
  });
}

bool Framework::NavigationDataHasGradients() const {
  CMapDataBase* main = MainDb();
  return main && main->RouteDataHasGradients();
}

Result Framework::DisplayPositionOnNearestRoad(const NavigationData& fix, NearestRoadInfo* info) {
  if (!(fix.Validity & NavigationData::KPositionValid)) return KErrorInvalidArgument;
  // A fix without a valid course passes -1 in place of a heading.
  const double heading = (fix.Validity & NavigationData::KCourseValid) ? fix.Course : -1;
  NearestRoadInfo found;
  const Result result = FindNearestRoad(found, fix.Position.x, fix.Position.y, CoordType::Degree, heading, true);
  // The caller's info is written only on success, and null is allowed when only the display
  // matters.
  if (!result && info) *info = found;
  return result;
}

// ---------------------------------------------------------------------------
// Parameters

void Framework::SetNavigatorParam(const VeldspireCore::NavigatorParam& param) {
  // Kept in the framework even when there is no navigator, so that CreateNavigator can hand it
  // over later.
  m_navigatorParam = param;
  if (m_navigator) m_navigator->SetNavigatorParam(m_navigatorParam);
}

void Framework::SetNavigationMinimumFixDistance(int32_t metres) {
  // Changes one field of a copy and goes through SetNavigatorParam, so the stored parameter and
  // the navigator's stay the same.
  VeldspireCore::NavigatorParam param = m_navigatorParam;
  param.MinimumFixDistance = metres;
  SetNavigatorParam(param);
}

void Framework::SetNavigationTimeOffRouteTolerance(int32_t seconds) {
  VeldspireCore::NavigatorParam param = m_navigatorParam;
  param.TimeOffRouteTolerance = seconds;
  SetNavigatorParam(param);
}

void Framework::SetNavigationDistanceOffRouteTolerance(int32_t metres) {
  VeldspireCore::NavigatorParam param = m_navigatorParam;
  param.DistanceOffRouteTolerance = metres;
  SetNavigatorParam(param);
}

void Framework::SetVehiclePosOffset(double x, double y) {
  // Written so that a value that is not a number is ignored too.
  if (!(x >= -0.5 && x <= 0.5 && y >= -0.5 && y <= 0.5)) return;
  // Used the next time the view is centred on the position; the view does not move here.
  m_vehiclePosOffset = PointFP(x, y);
}

// ---------------------------------------------------------------------------
// Texts

void Framework::AppendDistance(MString& text, double metres, bool abbreviate) const {
  Router::CTurnInstructionBuilder builder(m_engine->Engine(), m_locale.c_str(), m_metricUnits, abbreviate);
  builder.AppendDistance(metres);
  text.Append(builder.Text());
}

void Framework::AppendTime(MString& text, double seconds) const {
  // The locale decides the wording; the unit and abbreviation arguments are fixed, since only a
  // time is appended.
  Router::CTurnInstructionBuilder builder(m_engine->Engine(), m_locale.c_str(), true, false);
  builder.AppendTime(seconds);
  text.Append(builder.Text());
}

String Framework::DistanceToString(double metres, bool abbreviate) const {
  String text;
  AppendDistance(text, metres, abbreviate);
  return text;
}

String Framework::TimeToString(double seconds) const {
  String text;
  AppendTime(text, seconds);
  return text;
}

void Framework::SetCase(MString& text, LetterCase letterCase) const {
  text.SetCase(letterCase, &m_engine->Engine()->CaseWords());
}

void Framework::AbbreviatePlacename(MString& text) const {
  text.Abbreviate(m_engine->Engine()->Abbreviations(), false);
}

void Framework::SetTurnInstructionText(const String& text) {
  // The framework does not own the legend. If it no longer exists, the text is dropped, and
  // TurnInstructionText returns an empty string.
  if (const std::shared_ptr<Legend> legend = m_turnInstructionLegend.lock()) legend->SetTurnInstruction(text);
}

String Framework::TurnInstructionText() const {
  const std::shared_ptr<Legend> legend = m_turnInstructionLegend.lock();
  return legend ? legend->TurnInstruction() : String();
}

// ---------------------------------------------------------------------------
// Nearby objects

uint32_t Framework::SetNearbyObjectWarning(Result& error, uint32_t id, const String& layers, const String& condition,
                                           double maxDistance, uint64_t maxObjectCount) {
  uint32_t given = 0;
  error = AtBoundary([&] {
    CreateNavigator();
    bool changed = false;
    given = m_navigator->SetNearbyObjectWarning(id, layers, condition, maxDistance, maxObjectCount, changed);
    // The objects on the map are rebuilt only if the set changed. If that fails, the error is set
    // although the warning may already have its identifier, so a non-zero return value does not by
    // itself mean success.
    if (changed) AddNearbyObjectsToMap();
  });
  return given;
}

uint32_t Framework::SetVehicleTypeWarning(Result& error, double maxDistance, uint64_t maxObjectCount) {
  uint32_t given = 0;
  error = AtBoundary([&] {
    CreateNavigator();
    bool changed = false;
    given = m_navigator->SetVehicleTypeWarning(maxDistance, maxObjectCount, changed);
    if (changed) AddNearbyObjectsToMap();
  });
  return given;
}

bool Framework::DeleteNearbyObjectWarning(uint32_t id) {
  // Without a navigator there can be no warnings, so none is created just to delete from it.
  if (!m_navigator) return false;
  // Returns no code: a failure (of the map while the objects are shown
  // again) is false.
  try {
    bool changed = false;
    const bool deleted = m_navigator->DeleteNearbyObjectWarning(id, changed);
    // Deleting a warning and changing the nearby objects are reported separately, so the map is
    // left alone when the warning had no effect on them.
    if (changed) AddNearbyObjectsToMap();
    return deleted;
  } catch (...) {
    return false;
  }
}

bool Framework::ClearNearbyObjectWarnings() {
  if (!m_navigator) return false;
  try {
    const bool cleared = m_navigator->ClearNearbyObjectWarnings();
    if (cleared) AddNearbyObjectsToMap();
    return cleared;
  } catch (...) {
    return false;
  }
}

// The copies belong to the caller and do not depend on the navigator afterwards. Objects that are
// null or fail to copy are left out, so the list can be shorter than the navigator's.
std::vector<std::unique_ptr<MapObject>> Framework::CopyNearbyObjects() const {
  std::vector<std::unique_ptr<MapObject>> copies;
  if (!m_navigator) return copies;
  const auto objects = m_navigator->NearbyObjects();
  if (!objects) return copies;
  for (const std::unique_ptr<MapObject>& object : *objects) {
    if (!object) continue;
    Result result;
    std::unique_ptr<MapObject> copy = object->Copy(result);
    if (!result && copy) copies.push_back(std::move(copy));
  }
  return copies;
}

// Replaces the shown objects as a whole: those inserted last time are deleted by their recorded
// identifiers, then the navigator's current ones are inserted. With no navigator only the deletion
// happens, which is what DiscardNavigator relies on.
void Framework::AddNearbyObjectsToMap() {
  if (!m_nearbyObjectIds.empty()) {
    uint64_t count = 0;
    // The identifiers leave the member before the deletion, so if that throws, the next call does
    // not try to delete the same ones again.
    const std::vector<uint64_t> ids = std::move(m_nearbyObjectIds);
    m_nearbyObjectIds.clear();
    m_dataSet->DeleteMapObjectArray(MemoryMapHandle(), ids.data(), ids.size(), count, String());
  }
  if (!m_navigator) return;
  const auto objects = m_navigator->NearbyObjects();
  if (!objects) return;
  const String layer("nearby");
  const String warningKey("_warning");
  for (const std::unique_ptr<MapObject>& object : *objects) {
    if (!object) continue;
    // Stays 0 for other object types, which makes InsertCopyOfMapObject insert a plain copy and no
    // envelope.
    double radius = 0;
    if (object->Type() == MapObjectType::Point) radius = KNearbyPointRadius;
    if (object->Type() == MapObjectType::Line) radius = KNearbyLineRadius;
    String attributes(object->StringAttributes());
    // User data 0x100000005, for instance, has bit 32 set and gives "1"; 0x5 gives "0".
    const bool vehicleType = (uint64_t(object->UserData()) & KNearbyVehicleTypeBit) != 0;
    attributes.SetAttribute(warningKey, String(vehicleType ? "1" : "0"));
    FeatureInfo info = object->FeatureInfo();
    // Changes only the copied feature information; the navigator's own object keeps its level.
    info.SetField(FeatureInfo::Field::Level, KNearbyLevel);
    uint64_t id = 0;
    const Result result = InsertCopyOfMapObject(MemoryMapHandle(), layer, *object, radius, CoordType::MapMeter, id,
                                                true, &attributes, &info);
    // Thrown before the identifier is recorded, so the list holds only objects that were inserted.
    // Those from earlier rounds of the loop stay listed and are removed by the next call.
    if (result) throw result;
    m_nearbyObjectIds.push_back(id);
  }
}

}  // namespace VeldspireCore
