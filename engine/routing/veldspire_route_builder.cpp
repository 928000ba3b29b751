// Building routes segment by segment: joining paths, classifying turns,
// the continuation and roundabout rules and the merging of segments.
#include "routing/veldspire_route_builder.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <memory>
#include <new>

#include "base/veldspire_result.h"
#include "base/veldspire_string.h"
#include "geometry/veldspire_contour.h"
#include "mapdata/veldspire_feature_type.h"
#include "routing/veldspire_junction_info.h"
#include "routing/veldspire_route.h"
#include "routing/veldspire_turn_classification.h"

namespace VeldspireCore {

namespace {

// The most segments made in one block.
constexpr size_t KMostBlockSegments = 64;
// The feature type of a route that is no known map object.
constexpr uint32_t KUnknownRoute = 31;
// Degrees of a turn from which the route turns back the way it came, as
// the junction's u-turn flag counts it (15/16 of a half turn).
constexpr double KUTurnDegrees = 168.75;
constexpr float KDegreesPerRadianFloat = 57.29578f;

bool IsRoad(uint32_t word) noexcept { return (word & FeatureInfo::KRouteMask) != 0; }
// The road type of a road, the feature type of anything else.
uint32_t TypeOf(uint32_t word) noexcept {
  return (word & (IsRoad(word) ? FeatureInfo::KRouteTypeMask : FeatureInfo::KNonRouteTypeMask)) >>
         FeatureInfo::KTypeShift;
}
bool IsToll(uint32_t word) noexcept { return IsRoad(word) && (word & FeatureInfo::KToll); }
bool IsRoundabout(uint32_t word) noexcept { return IsRoad(word) && (word & FeatureInfo::KRoundabout); }
bool IsLink(uint32_t type) noexcept { return FeatureTypeIsLink(FeatureType(uint16_t(type))); }
bool IsPath(uint32_t type) noexcept { return FeatureTypeIsPath(FeatureType(uint16_t(type))); }
uint32_t Major(uint32_t type) noexcept { return MajorRouteType(FeatureType(uint16_t(type))); }

// The compass bearing of a heading worked in single precision, as the
// first segment of a route records it.
double FirstSegmentBearing(float heading) noexcept {
  float bearing = 90.0f - heading * KDegreesPerRadianFloat;
  // Within a whole turn either way the remainder is the value itself.
  if (!(bearing > -360.0f && bearing < 360.0f)) bearing = std::fmod(bearing, 360.0f);
  if (bearing < 0) bearing += 360.0f;
  return bearing;
}

// Appends the points of the path from `first` on as they are, without
// leaving out repeated points.
template <class TContour>
void AppendPoints(TContour& out, const ContourView& path, size_t first) {
  const size_t n = path.Points();
  if (first >= n) return;
  if (const OutlinePoint* points = path.OutlinePoints())
    out.AppendContour(ContourView(points + first, n - first, path.Closed()));
  else
    out.AppendContour(ContourView(path.PlainPoints() + first, n - first, path.Closed()));
}

// Writes every fact of the turn but its texts into `to`.
void CopyTurnFacts(const Turn& from, Turn& to) noexcept {
  to.Type = from.Type;
  to.Continue = from.Continue;
  to.Roundabout = from.Roundabout;
  to.TurnAngle = from.TurnAngle;
  to.InDirection = from.InDirection;
  to.OutDirection = from.OutDirection;
  to.ExitNumber = from.ExitNumber;
  to.Choices = from.Choices;
  to.LeftAlternatives = from.LeftAlternatives;
  to.RightAlternatives = from.RightAlternatives;
  to.IsFork = from.IsFork;
  to.TurnOff = from.TurnOff;
}

// A turn's facts as a new turn has them, but for the continue flag, which
// is cleared; its texts are left as they are.
void ClearTurnFacts(Turn& turn) noexcept {
  static const Turn fresh;
  CopyTurnFacts(fresh, turn);
  turn.Continue = false;
}

// The continue flag of a turn onto the road of the name and reference, in
// the leg `section`: set when the route just goes on along the same road, so that no instruction is needed.
// `arrivingWord` receives the arriving road the rule settled on (the previous segment's road when the junction knew
// none).
bool ContinueFlag(const Router::TJunctionInfo& junction, const Turn& turn, const RouteSegment& previous,
                  const String& name, const String& ref, int section, uint32_t& arrivingWord) {
  const uint32_t junctionArrivingType = TypeOf(junction.ArrivingRouteInfo);
  const uint32_t leavingWord = junction.LeavingRouteInfo;
  const uint32_t leavingType = TypeOf(leavingWord);
  const uint32_t bestOther = junction.MinOtherType;
  const uint32_t choices = junction.Choices;
  const bool straightOn =
      turn.Type == TurnType::Ahead || turn.Type == TurnType::BearRight || turn.Type == TurnType::BearLeft;
  bool flag = (choices == 1 && junctionArrivingType != KUnknownRoute) || ((choices == 2 || choices == 3) && straightOn);

  arrivingWord = junctionArrivingType == KUnknownRoute ? previous.FeatureInfo.RawValue() : junction.ArrivingRouteInfo;
  const uint32_t arrivingType = TypeOf(arrivingWord);
  if (junctionArrivingType != KUnknownRoute && bestOther != KUnknownRoute) {
    if (flag) {
      // Another arm of a more important class than the route's roads.
      if (bestOther < std::max(arrivingType, leavingType)) flag = false;
    } else if (arrivingType == leavingType && bestOther > leavingType &&
               ((!IsLink(leavingType) && IsLink(bestOther)) || (leavingType <= 5 && bestOther > 5))) {
      // Only lesser roads branch off: the route keeps to its road.
      flag = true;
    }
  }
  if (flag) {
    if (Major(leavingType) != Major(arrivingType))
      flag = false;
    else if (IsToll(arrivingWord) != IsToll(leavingWord))
      flag = false;
    else if (ref != previous.Ref)
      flag = false;
    else if (ref.IsEmpty() && previous.Ref.IsEmpty() && name != previous.Name)
      flag = false;
    if (choices > 1 && (IsPath(leavingType) || IsPath(arrivingType))) flag = false;
  }
  if (previous.Section != section) flag = false;
  // Turning back the way the route came is never a continuation: at a dead
  // end it offers no choice, yet it is a turn the driver must be told of.
  if (std::fabs(turn.TurnAngle) >= KUTurnDegrees) flag = false;
  return flag;
}

}  // namespace

// Several segments made together: one allocation for them all, each
// segment's shared pointer sharing the block's count, so that the block
// with its segments goes when the last of them goes.
class RouteSegmentBlock {
 public:
  explicit RouteSegmentBlock(size_t capacity)
      : m_segments(static_cast<RouteSegment*>(::operator new(capacity * sizeof(RouteSegment)))), m_capacity(capacity) {}
  ~RouteSegmentBlock() {
    for (size_t i = 0; i < m_count; i++) m_segments[i].~RouteSegment();
    ::operator delete(m_segments);
  }
  RouteSegmentBlock(const RouteSegmentBlock&) = delete;
  RouteSegmentBlock& operator=(const RouteSegmentBlock&) = delete;

  bool Full() const noexcept { return m_count == m_capacity; }
  // Where the next segment goes.
  RouteSegment* Next() const noexcept { return m_segments + m_count; }
  // A new segment with its members' own initial values, made at Next().
  RouteSegment* Add() {
    RouteSegment* segment = new (m_segments + m_count) RouteSegment;
    m_count++;
    return segment;
  }

 private:
  RouteSegment* m_segments;
  size_t m_capacity;
  size_t m_count = 0;
};

std::shared_ptr<RouteSegment> RouteBuilder::NewSegment() {
  if (!m_block || m_block->Full()) {
    m_block = std::make_shared<RouteSegmentBlock>(m_blockSegments);
    m_blockSegments = std::min(m_blockSegments * 2, KMostBlockSegments);
  }
  // The pointer takes its share of the block's count before the segment is
  // written: the count's locked increment then need not wait for the
  // segment's stores to reach memory.
  std::shared_ptr<RouteSegment> segment(m_block, m_block->Next());
  m_block->Add();
  return segment;
}

void RouteBuilder::JoinPath(const ContourView& path, bool compareType) {
  OnCurveContour& out = m_route.Path;
  // Leading points at the route's last point add nothing: a segment that
  // stands on that point (a service's arrival step) adds no point at all.
  size_t first = 0;
  if (out.Points() > 0) {
    const OutlinePoint last = out.Point(out.Points() - 1);
    while (first < path.Points()) {
      const OutlinePoint p = path.Point(first);
      if (p.x != last.x || p.y != last.y || (compareType && p.type != PointType::OnCurve)) break;
      first++;
    }
  }
  // The path grows arc by arc: room for many arcs at a time.
  constexpr size_t KLeastRoom = 512;
  const size_t needed = out.Points() + path.Points();
  if (needed > out.PointVector().capacity()) out.Reserve(std::max(needed * 2, KLeastRoom));
  AppendPoints(out, path, first);
}

void RouteBuilder::AppendSegment(const Router::TJunctionInfo& junction, const String& junctionName,
                                 const String& junctionRef, const MContour& geometry, const String& name,
                                 const String& ref, const String& destination, FeatureInfo featureInfo, double distance,
                                 double time, int section, const Router::TJunctionHeadings* headings) {
  // Whether the route's last segment is the previous call's geometry alone.
  const bool previousAlone = m_previousAlone;
  m_previousAlone = false;
  if (geometry.Points() < 2) return;
  const double turnTime = junction.JunctionTime;
  const double segmentTime = time + turnTime;
  const ContourView path = geometry.ContourByIndex(0);
  // The segment is made only when it does not join the previous one, in
  // place: the turn's facts and the texts that are not empty are written
  // into it (a new segment's texts are empty), the junction's texts only
  // at a junction.
  const auto push = [&](const Turn& turn, bool atJunction) {
    std::shared_ptr<RouteSegment> segment = NewSegment();
    segment->FeatureInfo = featureInfo;
    // A new segment's texts are empty: only texts are copied.
    if (!name.IsEmpty()) segment->Name = name;
    if (!ref.IsEmpty()) segment->Ref = ref;
    if (!destination.IsEmpty()) segment->Destination = destination;
    segment->Distance = distance;
    segment->Time = segmentTime;
    segment->TurnTime = turnTime;
    // Its path is written once, in room of its own size.
    segment->Path.AppendContour(path);
    segment->Path.SetClosed(path.Closed());
    segment->Section = section;
    CopyTurnFacts(turn, segment->Turn);
    if (atJunction) {
      if (!junctionName.IsEmpty()) segment->Turn.JunctionName = junctionName;
      if (!junctionRef.IsEmpty()) segment->Turn.JunctionRef = junctionRef;
    }
    m_route.Segments.push_back(std::move(segment));
    m_previousAlone = true;
  };
  // The turn is worked out in the builder's own, whose texts stay empty:
  // most arcs join the segment before them and need no turn of their own.
  Turn& turn = m_turn;
  ClearTurnFacts(turn);
  m_route.Distance += distance;
  m_route.Time += segmentTime;
  JoinPath(path, true);

  if (m_route.Segments.empty()) {
    turn.InDirection = turn.OutDirection =
        FirstSegmentBearing(Router::GetArcStartAngle(path, true, Router::KTurnHeadingDistanceSquared));
    push(turn, false);
    return;
  }

  RouteSegment& previous = *m_route.Segments.back();
  // The arcs' own headings stand for the route's where the segment before
  // the junction is the previous arc alone; the route's end heading of a
  // longer segment may reach back past that arc.
  const bool arcHeadings = headings && !std::isnan(headings->ArcLeaving) && !std::isnan(headings->ArcArriving);
  const float arriving = arcHeadings && previousAlone ? headings->ArcArriving
                                                      : Router::PathHeading(previous.Path.ContourByIndex(0), false,
                                                                            headings ? &headings->Arriving : nullptr);
  const float start =
      arcHeadings ? headings->ArcLeaving : Router::PathHeading(path, true, headings ? &headings->Leaving : nullptr);
  Router::ClassifyTurn(arriving, start, junction, turn);

  uint32_t arrivingWord = 0;
  turn.Continue = ContinueFlag(junction, turn, previous, name, ref, section, arrivingWord);

  // Roundabouts: entered, passed through or left. Leaving one numbers the
  // exit at the turn that entered it: one more than the junctions with a
  // choice that the route passed on it.
  if (IsRoundabout(junction.LeavingRouteInfo)) {
    turn.Roundabout = IsRoundabout(arrivingWord) ? RoundaboutState::Continue : RoundaboutState::Enter;
    turn.Continue = false;
  } else if (IsRoundabout(arrivingWord)) {
    turn.Roundabout = RoundaboutState::Exit;
    turn.Continue = false;
    auto& segments = m_route.Segments;
    auto onRoundabout = [](const RouteSegment& s) {
      return s.Turn.Roundabout == RoundaboutState::Enter || s.Turn.Roundabout == RoundaboutState::Continue;
    };
    int32_t exitNumber = 1;
    for (auto it = segments.rbegin(); it != segments.rend() && onRoundabout(**it); ++it)
      if ((*it)->Turn.Choices > 1) exitNumber++;
    for (auto it = segments.rbegin(); it != segments.rend() && onRoundabout(**it); ++it) {
      (*it)->Turn.ExitNumber = exitNumber;
      if ((*it)->Turn.Choices > 1) (*it)->Turn.Continue = false;
    }
  } else {
    turn.Roundabout = RoundaboutState::None;
  }

  if (turn.Choices == 1 && turn.Continue && previous.FeatureInfo == featureInfo && previous.Name == name &&
      previous.Ref == ref && previous.Section == section) {
    previous.Distance += distance;
    previous.Time += segmentTime;
    AppendPoints(previous.Path, path, 1);
    return;
  }
  push(turn, true);
}

void RouteBuilder::AppendSegment(const RouteSegment& segment) {
  const ContourView path = segment.Path.ContourByIndex(0);
  if (path.Points() < 2) return;
  m_route.Distance += segment.Distance;
  m_route.Time += segment.Time;
  JoinPath(path, false);
  m_route.Segments.push_back(std::make_shared<RouteSegment>(segment));
  m_previousAlone = false;
}

void RouteBuilder::Append(const Route& other) {
  const int32_t section = m_route.Segments.empty() ? 0 : m_route.Segments.back()->Section + 1;
  for (const std::shared_ptr<RouteSegment>& segment : other.Segments) {
    auto copy = std::make_shared<RouteSegment>(*segment);
    copy->Section = section;
    m_route.Segments.push_back(std::move(copy));
  }
  AppendPoints(m_route.Path, other.Path.ContourByIndex(0), 0);
  m_route.Distance += other.Distance;
  m_route.Time += other.Time;
  m_route.StartPathToJunction = other.StartPathToJunction;
  m_route.EndPathToJunction = other.EndPathToJunction;
  m_previousAlone = false;
}

void RouteBuilder::Reserve(size_t arcs, size_t points) {
  m_route.Segments.reserve(m_route.Segments.size() + arcs);
  OnCurveContour& path = m_route.Path;
  if (path.Points() + points > path.PointVector().capacity()) path.Reserve(path.Points() + points);
  // The first block holds the route's segments, within the largest block.
  if (!m_block) m_blockSegments = std::clamp<size_t>(arcs, m_blockSegments, KMostBlockSegments);
}

void RouteBuilder::SetAllSectionsToZero() {
  for (const std::shared_ptr<RouteSegment>& segment : m_route.Segments) segment->Section = 0;
}

namespace Router {

void AppendPartContour(Contour& result, const ContourView& arc, double whole, double part) {
  if (std::isnan(whole) || std::isnan(part)) throw Result(KErrorInvalidArgument);
  if (arc.Points() == 0) return;
  const double fraction = whole == 0 ? 1.0 : std::clamp(part / whole, 0.0, 1.0);
  int index = 0;
  const PointFP place = arc.PointAtLength(arc.Length() * fraction, 0, &index);
  for (int i = 0; i <= index; i++) result.AppendPoint(arc.Point(size_t(i)));
  result.AppendPoint(place.x, place.y, PointType::OnCurve);
}

}  // namespace Router
}  // namespace VeldspireCore
