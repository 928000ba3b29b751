// Following a route fix by fix: completing each fix, dead reckoning along
// the route, matching to the route, leaving it and turning round, and the
// turns ahead with their announcements.
#include <cmath>
#include <ctime>
#include <numbers>
#include <utility>

#include "base/veldspire_arithmetic.h"
#include "base/veldspire_local_time.h"
#include "draw/veldspire_map.h"
#include "geometry/veldspire_path_iterator.h"
#include "mapdata/veldspire_map_data.h"
#include "navigation/veldspire_navigator.h"
#include "navigation/veldspire_nearby_object_manager.h"
#include "routing/veldspire_navigator_turn.h"

namespace VeldspireCore {

namespace {

// Metres. Distances here treat the earth as a sphere of this radius, so they suit the short hops
// between fixes.
constexpr double KEarthRadius = 6378137;
constexpr double KNavigateRadiansPerDegree = std::numbers::pi / 180;
// A course further than this from the route's direction is the wrong way.
constexpr double KWrongWayDegrees = 135;
// Within this of the end of its section the vehicle has arrived.
constexpr double KArrivalDistance = 25;
// Junctions farther apart than this are announced separately.
constexpr double KNextTurnDistance = 100;

// The distance in metres between two positions in degrees on the sphere.
double NavigateSphereDistance(const PointFP& a, const PointFP& b) {
  // Equal positions leave early, so a vehicle at rest gets exactly 0 and no rounding residue from
  // the cosines.
  if (a == b) return 0;
  const double phi1 = a.y * KNavigateRadiansPerDegree;
  const double phi2 = b.y * KNavigateRadiansPerDegree;
  const double c = std::cos(phi1) * std::cos(phi2) * std::cos((b.x - a.x) * KNavigateRadiansPerDegree) +
                   std::sin(phi1) * std::sin(phi2);
  // Rounding can lift the cosine of two very close points just above 1, where acos gives NaN; such
  // a pair counts as distance 0.
  return c >= 1 ? 0 : std::acos(c) * KEarthRadius;
}

// The fix with the bits of fields that cannot be used cleared: values that
// are not finite, and positions outside the globe or whose map units leave
// the 32-bit plane (or that cannot be converted). The map position of a
// usable position is stored in `mapPosition`.
NavigationData NavigateCheckedFix(const NavigationData& data, const CMapDataBase* db, Point& mapPosition) {
  NavigationData fix = data;
  if (!std::isfinite(fix.Time)) fix.Validity &= ~NavigationData::KTimeValid;
  if (!std::isfinite(fix.Speed)) fix.Validity &= ~NavigationData::KSpeedValid;
  if (!std::isfinite(fix.Course)) fix.Validity &= ~NavigationData::KCourseValid;
  if (fix.Validity & NavigationData::KPositionValid) {
    // Without a database the position cannot be put on the map, so it counts as unusable however
    // good its degrees are.
    bool usable = db && std::isfinite(fix.Position.x) && std::isfinite(fix.Position.y) &&
                  std::fabs(fix.Position.x) <= 180 && std::fabs(fix.Position.y) <= 90;
    if (usable) {
      try {
        const PointFP map = db->DegreesToMapCoordinates(fix.Position);
        // The limit is the largest 32-bit value, so the rounding into Point below cannot overflow.
        // An unusable position leaves mapPosition untouched.
        usable = std::isfinite(map.x) && std::isfinite(map.y) && std::fabs(map.x) <= 2147483647.0 &&
                 std::fabs(map.y) <= 2147483647.0;
        if (usable) mapPosition = RoundedPoint(map);
      } catch (const Result&) {
        usable = false;
      }
    }
    if (!usable) fix.Validity &= ~NavigationData::KPositionValid;
  }
  return fix;
}

}  // namespace

// A fix with a usable position goes through CompleteFix; one without may first get a position from
// DeadReckon and then takes the same way. Only an accepted fix becomes the last fix, updates the
// nearby objects and reaches FollowRoute. The outputs are reset first, so each early return leaves
// them defined.
void CNavigator::Navigate(const NavigationData& data, bool allowDeadReckoning, bool& positionChanged,
                          bool& deadReckoned, bool& nearbyObjectsChanged) {
  positionChanged = false;
  deadReckoned = false;
  nearbyObjectsChanged = false;
  m_voiceInstruction = String();
  const CMapDataBase* db = m_map->Db();

  Point mapPosition;
  NavigationData fix = NavigateCheckedFix(data, db, mapPosition);
  // Remembered before the local clock fills the gap below: FollowRoute grants its time off the
  // route, and records the time on it, only for times that came with the fix.
  const bool fixTimeGiven = (fix.Validity & NavigationData::KTimeValid) != 0;
  if (!fixTimeGiven) {
    fix.Time = LocalEpochSecondsNow();
    fix.Validity |= NavigationData::KTimeValid;
  }
  // A clock that steps back gives 0 and no negative time, and 0 in turn stops speeds from being
  // derived. Without an earlier fix the time itself stands in for the elapsed time.
  const double elapsed = m_hasFix ? std::max(fix.Time - m_lastFix.Time, 0.0) : std::max(fix.Time, 0.0);
  // A lambda rather than a stored flag, because the route is looked at again after the re-routing
  // check further down.
  auto following = [this] { return m_route && !m_route->Segments.empty() && m_param.NavigationEnabled; };

  bool accepted = false;
  if (fix.Validity & NavigationData::KPositionValid) {
    accepted = CompleteFix(fix, mapPosition, elapsed);
  } else if (allowDeadReckoning && following() && db) {
    // Dead reckoning needs an earlier fix, time that has passed, a match on the route from an
    // earlier call and a speed from either fix. The flag reports that these held; whether the
    // position moved is told by positionChanged.
    deadReckoned = m_hasFix && elapsed > 0 && m_routePosition.SegmentIndex != -1 && m_routePosition.LineIndex != -1 &&
                   ((fix.Validity | m_lastFix.Validity) & NavigationData::KSpeedValid);
    if (deadReckoned && DeadReckon(fix, mapPosition, elapsed)) accepted = CompleteFix(fix, mapPosition, elapsed);
  }

  // A rejected fix leaves the last one as the origin, so small moves add up. With a minimum of 10
  // m and steps of 4 m, the fixes at 4 and 8 m are dropped and the one at 12 m is accepted,
  // measured over the whole time since the origin.
  if (accepted) {
    positionChanged = true;
    m_lastFix = fix;
    m_lastMapPosition = mapPosition;
    m_hasFix = true;
    nearbyObjectsChanged = m_nearbyObjects->Update(mapPosition, FollowedProfile().VehicleType);
  }

  // While a new route is still being made the old one is not followed: the position and nearby
  // objects above are kept current, but no matching or announcing takes place.
  if (m_state == NavigationState::Routing) {
    EndReRoutingIfReRouteDone();
    if (m_state == NavigationState::Routing) return;
  }
  if (!following()) {
    SetState(NavigationState::None);
    return;
  }
  // Applies only until the first accepted fix. A later gap in positions keeps the present state,
  // since the next line returns without changing it.
  if (!m_hasFix) SetState(NavigationState::NoPosition);
  if (!accepted) return;
  FollowRoute(m_lastFix, fixTimeGiven);
}

// Decides whether the fix counts and fills in a missing course and speed from the last accepted
// fix. False means it lies too near that fix; values the receiver supplied are not overwritten.
bool CNavigator::CompleteFix(NavigationData& fix, const Point& mapPosition, double elapsed) {
  static_cast<void>(mapPosition);
  if (!m_hasFix) {
    // A first fix has nothing to measure from, so its course stays unknown. Speed 0 is assumed
    // only when no minimum distance is set.
    if (m_param.MinimumFixDistance <= 0 && elapsed > 0 && !(fix.Validity & NavigationData::KSpeedValid)) {
      fix.Speed = 0;
      fix.Validity |= NavigationData::KSpeedValid;
    }
    return true;
  }
  const double d = NavigateSphereDistance(m_lastFix.Position, fix.Position);
  // The comparison is strict, so a minimum of 0 rejects nothing, not even a fix at the same place.
  if (d < m_param.MinimumFixDistance) return false;
  if (!(fix.Validity & NavigationData::KCourseValid)) {
    fix.Course = AzimuthInDegrees(m_lastFix.Position.x, m_lastFix.Position.y, fix.Position.x, fix.Position.y);
    fix.Validity |= NavigationData::KCourseValid;
  }
  if (elapsed > 0 && !(fix.Validity & NavigationData::KSpeedValid)) {
    // Metres per second times 3.6 gives km/h: 50 m in 2 s is 25 m/s, or 90 km/h. The test for
    // elapsed time above keeps the division from meeting 0.
    fix.Speed = d / elapsed * 3.6;
    fix.Validity |= NavigationData::KSpeedValid;
  }
  return true;
}

// Moves the last map position forward along the route path by speed times time. On false, neither
// the fix nor mapPosition has been changed. The caller must have made sure that one of the two
// fixes has a valid speed.
bool CNavigator::DeadReckon(NavigationData& fix, Point& mapPosition, double elapsed) {
  const CMapDataBase* db = m_map->Db();
  PathIterator iterator(m_route->Path);
  iterator.MoveToNearestPoint(PointFP(m_lastMapPosition.x, m_lastMapPosition.y));
  // The speed of the last accepted fix goes first, and the new fix's own speed is used only when
  // that one had none. Both are km/h, hence the division.
  const double speed = ((m_lastFix.Validity & NavigationData::KSpeedValid) ? m_lastFix.Speed : fix.Speed) / 3.6;
  const double metres = speed * elapsed;
  if (!std::isfinite(metres)) return false;
  // 32 map units stand for one metre where the projection is true to scale.
  double step = metres * 32;
  if (metres > 0) {
    // Map units are not metres away from the projection's true-scale line:
    // measure what the step is worth eastward here and scale it.
    const Point east(SaturateToInt32(int64_t(m_lastMapPosition.x) + int64_t(std::floor(std::min(step, 4.0e9) + 0.5))),
                     m_lastMapPosition.y);
    const double measured = db->DistanceInMetersBetweenMapPoints(m_lastMapPosition, east);
    // Example: 25 m is first 800 units. If those 800 units measure only 12.5 m here, the step
    // becomes 25 * (25 / 12.5) * 32 = 1600 units. A measurement of 0 or one that is not finite
    // leaves the step unscaled.
    if (measured > 0 && std::isfinite(measured)) step = metres * (metres / measured) * 32;
  }
  if (!std::isfinite(step) || !iterator.Forward(step)) return false;
  mapPosition = iterator.Position();
  // Converted back from the rounded map point, so that the degrees and the map position of the fix
  // describe the same place.
  fix.Position = db->MapCoordinatesToDegrees(PointFP(mapPosition.x, mapPosition.y));
  if (!(fix.Validity & NavigationData::KSpeedValid)) fix.Speed = m_lastFix.Speed;
  // The course bit is left alone: CompleteFix, which runs next, works out a missing course from
  // the last and the new position.
  fix.Validity |= NavigationData::KPositionValid | NavigationData::KSpeedValid;
  return true;
}

void CNavigator::FollowRoute(const NavigationData& fix, bool fixTimeGiven) {
  // The section and the distance along the route from the previous match go into the search, so
  // m_routePosition must still hold the old match when this line runs.
  m_routePosition = m_route->NearestSegment(m_lastMapPosition, m_currentSection, m_routePosition.DistanceAlongRoute);
  // Both indices are used as array indices further down, so a match without them has to count as
  // off the route.
  const bool offRoute = m_routePosition.SegmentIndex == -1 || m_routePosition.LineIndex == -1 ||
                        m_routePosition.DistanceFromRoute > m_param.DistanceOffRouteTolerance;
  if (offRoute) {
    if (m_state != NavigationState::OffRoute && m_state != NavigationState::Routing)
      SetState(NavigationState::OffRoute);
    // With fix times the vehicle may stay off the route for a while (a
    // detour round a block) before a new route is asked for.
    if (m_lastOnRouteTime != 0 && fixTimeGiven && fix.Time - m_lastOnRouteTime <= m_param.TimeOffRouteTolerance) return;
    // Reached at once when the fix brought no time or no time on the route is known yet.
    // Otherwise, with a tolerance of 10 s and a last time on the route of 1000, a fix at 1010
    // still waits and one at 1011 asks for a new route.
    StartReRouting();
    return;
  }
  if (fixTimeGiven) m_lastOnRouteTime = fix.Time;

  // The wrong way: the course against the direction of the matched line.
  const RouteSegment& segment = *m_route->Segments[size_t(m_routePosition.SegmentIndex)];
  const size_t line = size_t(m_routePosition.LineIndex);
  const CMapDataBase* db = m_map->Db();
  // The match names the line's first point, so the next point has to exist before a direction can
  // be taken.
  if ((fix.Validity & NavigationData::KCourseValid) && db && line + 1 < segment.Path.Points()) {
    const OutlinePoint a = segment.Path.Point(line);
    const OutlinePoint b = segment.Path.Point(line + 1);
    const PointFP from = db->MapCoordinatesToDegrees(PointFP(a.x, a.y));
    const PointFP to = db->MapCoordinatesToDegrees(PointFP(b.x, b.y));
    const double direction = AzimuthInDegrees(from.x, from.y, to.x, to.y);
    // The remainder folds the difference into half a turn either way: direction 350 and course 10
    // differ by 340 degrees, which becomes -20, and so is not the wrong way.
    const double difference =
        std::remainder((direction - fix.Course) * KNavigateRadiansPerDegree, 2 * std::numbers::pi);
    if (std::fabs(difference) > KWrongWayDegrees * KNavigateRadiansPerDegree) {
      // The instruction is made on entering the state only, so further fixes in the wrong
      // direction do not repeat it.
      if (m_state != NavigationState::TurnRound) {
        SetState(NavigationState::TurnRound);
        m_voiceInstruction =
            NavigatorTurn().CreateInstructions(m_map->Engine(), m_route->Profile, m_locale.c_str(), m_metricUnits,
                                               false, nullptr, NavigationState::TurnRound, nullptr, 0, 0);
        m_routingInstructionGiven = false;
      }
      m_lastAnnouncedTurnKey = -1;
      // Leaving here skips AnnounceTurns, so the current section does not advance and the observer
      // gets no turns while the vehicle faces the wrong way.
      return;
    }
  }
  AnnounceTurns();
}

// Needs a valid segment index in m_routePosition, which FollowRoute has checked. Gathers the turns
// ahead, decides the state from the first of them, then makes the texts and tells the observer.
void CNavigator::AnnounceTurns() {
  const std::vector<std::shared_ptr<RouteSegment>>& segments = m_route->Segments;
  const RouteProfile& profile = m_route->Profile;
  const size_t current = size_t(m_routePosition.SegmentIndex);
  const RouteSegment& segment = *segments[current];
  // Read before it is overwritten: -1 means that no section has been followed yet, which below
  // selects the departure.
  const int previousSection = m_currentSection;
  m_currentSection = segment.Section;

  NavigatorTurn first;
  NavigatorTurn second;
  NavigatorTurn continuation;
  bool hasSecond = false;
  bool hasContinuation = false;
  const double remaining = segment.Distance - m_routePosition.DistanceAlongSegment;
  // The segment's time is shared out by length: with 400 m taking 20 s and 300 m already done, 100
  // m and 5 s remain. A segment of length 0 would divide by 0.
  const double remainingTime = segment.Distance > 0 ? segment.Time * (remaining / segment.Distance) : 0;
  // Set in advance for the case that the loop finds no junction, as on the last segment; first
  // then stands for the end of the section.
  first.Distance = remaining;
  first.Time = remainingTime;

  // The junctions ahead in this section: the first turn collects those
  // announced with it, the second turn is the one after it when it comes
  // within 100 m (with those announced with it).
  size_t lastVisited = current;
  bool ranPastEnd = false;
  // At departure the junction at the start of the current segment is included; afterwards it lies
  // behind the vehicle and the search begins with the next one.
  size_t next = previousSection == -1 ? current : current + 1;
  double distance = remaining;
  double time = remainingTime;
  NavigatorTurn working;
  bool haveWorking = false;
  bool collectingFirst = true;
  for (;; next++) {
    if (next >= segments.size()) {
      ranPastEnd = true;
      break;
    }
    const RouteSegment& s = *segments[next];
    if (s.Section != m_currentSection) break;
    const RouteSegment* previous = next > 0 ? segments[next - 1].get() : nullptr;
    // The distance passed in replaces the length of the previous segment, because the vehicle has
    // already covered part of it. After the first round it is the length of the segment just
    // visited, so it counts from the junction before.
    const NavigatorTurn candidate(int32_t(next) - 1, previous, s, distance, time);
    lastVisited = next;
    if (!haveWorking) {
      working = candidate;
      haveWorking = true;
      // The first junction is also kept as it is, before others are merged into the first turn.
      continuation = candidate;
      hasContinuation = true;
      first = working;
    } else if (working.MergeIfPossible(candidate, profile)) {
      if (collectingFirst)
        first = working;
      else
        second = working;
    } else if (collectingFirst) {
      // The first turn is complete; this junction starts the second.
      collectingFirst = false;
      working = candidate;
      second = working;
      hasSecond = true;
    } else {
      break;
    }
    // The junction at the start of this segment has been dealt with already; the one at its far
    // end is too distant to belong to it. With segments of 60, 80 and 150 m ahead, the search
    // stops after the third.
    if (s.Distance > KNextTurnDistance) break;
    distance = s.Distance;
    time = s.Time;
  }
  // A second turn that only continues along the road is no turn.
  if (hasSecond && second.Turn.Continue) hasSecond = false;

  // The destination: a continuing first turn runs on to the end.
  if (ranPastEnd && current + 1 != segments.size() && first.Turn.Continue) {
    const RouteSegment& last = *segments.back();
    NavigatorTurn destination;
    destination.Distance = last.Distance;
    destination.Time = last.Time;
    destination.FromName = last.Name;
    destination.FromRef = last.Ref;
    destination.FromFeatureInfo = last.FeatureInfo;
    if (last.Path.Points() > 0) {
      const OutlinePoint end = last.Path.Point(last.Path.Points() - 1);
      destination.Position = Point(end.x, end.y);
    }
    destination.Index = int32_t(segments.size()) - 1;
    first.Merge(destination, profile);
    // The end of the route is no junction, so the junction texts go. The type None set below is
    // what the choice of state recognises as a destination.
    first.Turn.JunctionName = String();
    first.Turn.JunctionRef = String();
    first.Turn.Type = TurnType::None;
  }

  NavigationState state = NavigationState::Turn;
  // Departure takes precedence over arrival, so even a very short section starts with its
  // departure.
  if (previousSection == -1)
    state = NavigationState::Departure;
  else if (first.Turn.Type == TurnType::None && first.Distance < KArrivalDistance)
    state = NavigationState::Arrival;
  if (first.Turn.Type == TurnType::None) {
    const RouteSegment& visited = *segments[lastVisited];
    first.FromName = visited.Name;
    first.FromRef = visited.Ref;
    first.FromFeatureInfo = visited.FeatureInfo;
    // A fixed index for the destination: as it comes nearer only the band can change the
    // announcement key.
    first.Index = int32_t(segments.size()) - 1;
  }
  // At an equal distance it would tell the observer nothing beyond the first turn.
  if (hasContinuation && continuation.Distance == first.Distance) hasContinuation = false;

  int band = 0;
  const char* locale = m_locale.c_str();
  first.SetInstructions(m_map->Engine(), profile, locale, m_metricUnits, false, &band, state);
  if (hasSecond)
    second.SetInstructions(m_map->Engine(), profile, locale, m_metricUnits, false, nullptr, NavigationState::Turn);
  if (hasContinuation)
    continuation.SetInstructions(m_map->Engine(), profile, locale, m_metricUnits, false, nullptr,
                                 NavigationState::Turn);

  // Four keys for each index leave room for bands 0 to 3: index 7 with band 2 gives 30, and index
  // 8 with band 0 gives 32. A new band or another junction therefore gives a new key.
  const int key = band + 4 * first.Index;
  // A change of state is always spoken. Within the Turn state a new key is spoken as well, while
  // departure and arrival are spoken only on entry.
  if (state != m_state) {
    SetState(state);
    m_voiceInstruction = first.Instructions;
    m_routingInstructionGiven = false;
  } else if (state == NavigationState::Turn && key != m_lastAnnouncedTurnKey) {
    m_voiceInstruction = first.Instructions;
    m_routingInstructionGiven = false;
  }
  m_lastAnnouncedTurnKey = key;
  // Called for each matched fix, also when nothing is spoken. The turns are locals here, so the
  // pointers hold only during the call.
  if (m_observer)
    m_observer->OnTurn(first, hasSecond ? &second : nullptr, hasContinuation ? &continuation : nullptr,
                       DistanceToDestination(), EstimatedTimeToDestination());
}

}  // namespace VeldspireCore
