// The route model: construction, the position queries, waypoints, the copy
// without restricted segments and the merging of segments into steps.
#include "routing/veldspire_route.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "geometry/veldspire_geometry_object.h"
#include "geometry/veldspire_projection.h"
#include "routing/veldspire_routing_io.h"

namespace VeldspireCore {

namespace {

// The access bits that together close a road to everyone a profile routes.
constexpr uint32_t KClosedToAll = FeatureInfo::KNoPedestrians | FeatureInfo::KNoCycles | FeatureInfo::KNoMotorVehicles;

// All three bits have to be set: a road closed only to motor vehicles is not restricted in this
// sense and stays in the copied route.
bool IsRestricted(const RouteSegment& segment) noexcept {
  return segment.FeatureInfo.IsRoute() && (segment.FeatureInfo.RawValue() & KClosedToAll) == KClosedToAll;
}

// A turn off the road at a junction that has a name or a reference: always
// an instruction step of its own.
bool IsTurnOffAtNamedJunction(const RouteSegment& segment) noexcept {
  const Turn& turn = segment.Turn;
  return turn.TurnOff && (!turn.JunctionName.IsEmpty() || !turn.JunctionRef.IsEmpty());
}

// A turn back the way the route came (at a dead end, or where turning back
// was cheaper than going on): always an instruction step of its own, even
// on the same road.
bool TurnsBack(const RouteSegment& segment) noexcept {
  constexpr double KTurnBackDegrees = 168.75;
  // Angles of 175 and -170 both count, 160 does not. A segment whose turn type is None is left out
  // whatever its angle.
  return segment.Turn.Type != TurnType::None && std::fabs(segment.Turn.TurnAngle) >= KTurnBackDegrees;
}

bool SameNonEmptyName(const RouteSegment& a, const RouteSegment& b) { return !a.Name.IsEmpty() && a.Name == b.Name; }

// The points of `contour` from point `first` on, as a view.
ContourView ViewFrom(const MContour& contour, size_t first) {
  // The view points into the contour's own storage, outline or plain, so the contour must outlive
  // it. A start at or past the end gives an empty view, which keeps `n - first` from wrapping
  // around.
  const ContourView view = contour.ContourByIndex(0);
  const size_t n = view.Points();
  if (first >= n) return ContourView(static_cast<const OutlinePoint*>(nullptr), 0, view.Closed());
  if (const OutlinePoint* p = view.OutlinePoints()) return ContourView(p + first, n - first, view.Closed());
  return ContourView(view.PlainPoints() + first, n - first, view.Closed());
}

// The direction of line `index` of the contour, in radians anticlockwise
// from the x axis; 0 when there is no such line or it has no length.
double LineHeading(const MContour& contour, int32_t index) {
  if (index < 0 || static_cast<size_t>(index) + 1 >= contour.Points()) return 0;
  const OutlinePoint a = contour.Point(static_cast<size_t>(index));
  const OutlinePoint b = contour.Point(static_cast<size_t>(index) + 1);
  const double dx = double(b.x) - a.x;
  const double dy = double(b.y) - a.y;
  return dx == 0 && dy == 0 ? 0 : std::atan2(dy, dx);
}

// Merges into a roundabout group the group after it (the road leaving the
// roundabout), whose road the group then carries.
void MergeLeavingRoad(RouteSegment& group, const Route& route, size_t& index) {
  if (group.Turn.Roundabout == RoundaboutState::None) return;
  if (index >= route.Segments.size() || route.Segments[index]->Section != group.Section) return;
  const RouteSegment leaving = RouteSegment::MergeRouteSegmentsHelper(route, index);
  // Merge may blank the group's name and reference, and the assignments after it put in those of
  // the leaving road. The turn and destination stay the roundabout's.
  RouteSegment::Merge(group, leaving);
  group.FeatureInfo = leaving.FeatureInfo;
  group.Name = leaving.Name;
  group.Ref = leaving.Ref;
}

}  // namespace

// ---------------------------------------------------------------------------
// Segments

RouteSegment::RouteSegment(VeldspireCore::FeatureInfo featureInfo, const MString& name, const MString& ref,
                           const MString& destination, double distance, double time, double turnTime,
                           const ContourView& path, int section, const VeldspireCore::Turn& turn,
                           const MString& instructions)
    : FeatureInfo(featureInfo),
      Name(name),
      Ref(ref),
      Destination(destination),
      Distance(distance),
      Time(time + turnTime),
      TurnTime(turnTime),
      Section(section),
      Turn(turn),
      Instructions(instructions) {
  Path.AppendContour(path);
  Path.SetClosed(path.Closed());
}

// The first segment keeps its own turn, section, destination and feature word. A name or reference
// that differs is blanked, except when `b` belongs to a roundabout, which leaves both as they are.
void RouteSegment::Merge(RouteSegment& a, const RouteSegment& b) {
  if (b.Turn.Roundabout == RoundaboutState::None) {
    if (!(a.Name == b.Name)) a.Name.Clear();
    if (!(a.Ref == b.Ref)) a.Ref.Clear();
  }
  a.Distance += b.Distance;
  // Time already contains the turn time, so the turn into `b` is counted here, while a.TurnTime
  // stays that of the first turn.
  a.Time += b.Time;
  const size_t n = b.Path.Points();
  for (size_t i = 0; i < n; i++) a.Path.AppendPoint(b.Path.Point(i));
  a.Instructions.Clear();
}

// The result starts as a copy, so the route's own segments are not changed. Each call consumes at
// least one segment and leaves `index` at the first one not merged, so a loop over the route
// always moves on.
RouteSegment RouteSegment::MergeRouteSegmentsHelper(const Route& route, size_t& index) {
  const auto& segments = route.Segments;
  if (index >= segments.size()) throw Result(KErrorInvalidArgument);
  RouteSegment result = *segments[index++];

  if (result.Turn.Roundabout != RoundaboutState::None) {
    while (index < segments.size()) {
      const RouteSegment& s = *segments[index];
      // A roundabout state below 2 or a new section ends the group; the road that leaves the
      // roundabout is added separately by MergeLeavingRoad.
      if (s.Section != result.Section || static_cast<int32_t>(s.Turn.Roundabout) < 2) break;
      Merge(result, s);
      index++;
    }
    return result;
  }

  while (index < segments.size()) {
    const RouteSegment& s = *segments[index];
    if (s.Section != result.Section || IsTurnOffAtNamedJunction(s) || TurnsBack(s) ||
        s.Turn.Roundabout != RoundaboutState::None || s.FeatureInfo.Type() != result.FeatureInfo.Type())
      break;
    bool sameRoad;
    // The reference decides before the name: two segments with "A7" merge even if their names
    // differ. Without a reference equal names count, and two nameless segments go together only
    // when the turn is Ahead.
    if (!result.Ref.IsEmpty())
      sameRoad = s.Ref == result.Ref;
    else
      sameRoad = s.Ref.IsEmpty() && (SameNonEmptyName(result, s) ||
                                     (result.Name.IsEmpty() && s.Name.IsEmpty() && s.Turn.Type == TurnType::Ahead));
    // A turn marked Continue merges even onto another road. Merge then blanks what differs, and
    // the next segment is compared with the blanked values: after "A7" and "A8" the reference is
    // empty, so the names decide.
    if (!s.Turn.Continue && !sameRoad) break;
    Merge(result, s);
    index++;
  }
  return result;
}

// Works on whole groups, so that a road which passes through a roundabout and keeps its reference
// or name beyond it comes out as one step. Unlike in the helper, two groups without name and
// reference do not join here.
RouteSegment RouteSegment::MergeRouteSegments(const Route& route, size_t& index) {
  const auto& segments = route.Segments;
  RouteSegment result = MergeRouteSegmentsHelper(route, index);
  MergeLeavingRoad(result, route, index);
  while (index < segments.size()) {
    const RouteSegment& next = *segments[index];
    if (next.Section != result.Section || IsTurnOffAtNamedJunction(next) || TurnsBack(next)) break;
    const size_t start = index;
    RouteSegment group = MergeRouteSegmentsHelper(route, index);
    MergeLeavingRoad(group, route, index);
    const bool sameRoad =
        result.Ref.IsEmpty() ? group.Ref.IsEmpty() && SameNonEmptyName(result, group) : result.Ref == group.Ref;
    if (!sameRoad) {
      // A group must be built before its road can be compared, so a mismatch gives its segments
      // back. With segments 0 to 2 on "A7" and 3 to 4 on "B1", `index` returns to 3 and the next
      // call starts there.
      index = start;
      break;
    }
    Merge(result, group);
  }
  return result;
}

// ---------------------------------------------------------------------------
// Routes

Route::Route(const RouteProfile& profile, std::shared_ptr<VeldspireCore::Projection> projection)
    : Profile(profile), Projection(std::move(projection)) {}

VeldspireCore::Geometry Route::Geometry() const { return VeldspireCore::Geometry(Path, CoordType::Map, false); }

VeldspireCore::Geometry Route::GeometryInDegrees(Result& result) const {
  VeldspireCore::Geometry geometry = Geometry();
  VeldspireCore::Geometry converted;
  // The conversion runs on a copy, since a failure partway would leave degrees and map coordinates
  // mixed. After a failure the caller gets the map coordinates and has to check `result` to know
  // it.
  result = Router::ResultOf([&] {
    if (!Projection) throw Result(KErrorNoProjection);
    converted = geometry;
    converted.coordType = CoordType::Degree;
    for (std::vector<OutlinePointFP>& contour : converted.contours)
      for (OutlinePointFP& p : contour) {
        const PointFP q = Projection->Inverse(PointFP(p.x, p.y));
        p.x = q.x;
        p.y = q.y;
      }
  });
  return result == KErrorNone ? converted : geometry;
}

std::vector<Point> Route::RoutePoints() const {
  std::vector<Point> points;
  if (Segments.empty()) return points;
  // Checked for every segment first, because `Point(0)` and `Points() - 1` below need at least one
  // point.
  for (const auto& segment : Segments)
    if (segment->Path.Points() == 0) throw Result(KErrorCorrupt);
  // Segments in sections 0, 0 and 1 give three points: the starts of the first and third segments
  // and the end of the last.
  for (size_t i = 0; i < Segments.size(); i++)
    if (i == 0 || Segments[i]->Section != Segments[i - 1]->Section)
      points.push_back(Segments[i]->Path.Point(0).ToPoint());
  const Contour& last = Segments.back()->Path;
  points.push_back(last.Point(last.Points() - 1).ToPoint());
  return points;
}

// One walk serves three queries. For a point, every segment from `minSection` on is scored and the
// best is kept; for a distance or time, the walk stops at the first segment that reaches the
// target, which is clamped to the route. A point takes precedence, then a distance.
RoutePositionInfo Route::Position(const PointFP* point, const double* distance, const double* time, int minSection,
                                  double expectedDistance) const {
  RoutePositionInfo info;
  double target = 0;
  if (distance || time) {
    target = distance ? *distance : *time;
    const double total = distance ? Distance : Time;
    if (target < 0) target = 0;
    if (target > total) target = total;
  }
  bool found = false;
  double bestScore = 0;
  double startDistance = 0;
  double startTime = 0;
  for (size_t i = 0; i < Segments.size(); i++) {
    const RouteSegment& s = *Segments[i];
    const bool last = i + 1 == Segments.size();
    const double segmentStart = distance ? startDistance : startTime;
    // The last segment's end is put past the target, so that rounding in the running sums cannot
    // leave the target beyond the route.
    const double segmentEnd = last ? target + 1 : segmentStart + (distance ? s.Distance : s.Time);
    auto record = [&](double f, const PointFP& nearest, int32_t line, double fromRoute) {
      info.SegmentIndex = static_cast<int32_t>(i);
      info.LineIndex = std::max(line, int32_t(0));
      info.NearestPoint = nearest;
      info.DistanceFromRoute = fromRoute;
      info.DistanceAlongSegment = f * s.Distance;
      info.DistanceAlongRoute = startDistance + info.DistanceAlongSegment;
      info.TimeAlongSegment = f * s.Time;
      info.TimeAlongRoute = startTime + info.TimeAlongSegment;
      found = true;
    };
    if (s.Section >= minSection) {
      if (point) {
        if (s.Path.Points() > 0) {
          PointFP nearest;
          double along = 0;
          size_t line = 0;
          const double away = s.Path.DistanceFromPoint(*point, &nearest, &along, nullptr, &line, nullptr, false) / 32;
          const double length = s.Path.Length();
          const double f = length > 0 ? along / length : 0;
          const double alongRoute = startDistance + f * s.Distance;
          // Being off the expected distance costs 1 per 1000, doubled when the position lies
          // behind it. With 5000 expected and both candidates 10 away, a position at 4000 scores
          // 12 and one at 6000 scores 11, so the one ahead wins.
          double score = std::abs(alongRoute - expectedDistance) / 1000;
          if (alongRoute < expectedDistance) score *= 2;
          score += away;
          // On a tie the later segment wins, as at a point shared by the end of one segment and
          // the start of the next.
          if (!found || score <= bestScore) {
            bestScore = score;
            record(f, nearest, line < s.Path.Points() ? static_cast<int32_t>(line) : 0, away);
          }
        }
      } else if (segmentEnd >= target) {
        const double span = distance ? s.Distance : s.Time;
        // A target of 300 in a segment that starts at 200 and spans 400 gives 0.25. The path is
        // measured in its own units, so the fraction is carried over to it, and for a time query
        // progress counts as even along the segment.
        const double f = span > 0 ? (target - segmentStart) / span : 0;
        int line = 0;
        const PointFP at = s.Path.PointAtLength(f * s.Path.Length(), 0, &line);
        record(f, at, line, 0);
        break;
      }
    }
    // Segments before `minSection` are added too, so that positions along the route still count
    // from its start.
    startDistance += s.Distance;
    startTime += s.Time;
  }
  if (found) info.Heading = LineHeading(Segments[static_cast<size_t>(info.SegmentIndex)]->Path, info.LineIndex);
  return info;
}

RoutePositionInfo Route::NearestSegment(const Point& point, int section, double expectedDistance) const {
  const PointFP p = ToPointFP(point);
  return Position(&p, nullptr, nullptr, section, expectedDistance);
}

RoutePositionInfo Route::PointAtDistance(double distance) const { return Position(nullptr, &distance, nullptr, 0, 0); }

RoutePositionInfo Route::PointAtTime(double time) const { return Position(nullptr, nullptr, &time, 0, 0); }

double Route::TollRoadDistance() const {
  double distance = 0;
  for (const auto& segment : Segments)
    if (segment->FeatureInfo.Toll()) distance += segment->Distance;
  return distance;
}

std::unique_ptr<Route> Route::CopyWithoutRestrictedSegments() const {
  auto copy = std::make_unique<Route>(Profile, Projection);
  for (const auto& segment : Segments) {
    if (IsRestricted(*segment)) continue;
    // The copy shares the segment objects but sums its own distance and time, so neither includes
    // a removed segment.
    copy->Segments.push_back(segment);
    copy->Distance += segment->Distance;
    copy->Time += segment->Time;
    if (segment->Path.Points() == 0) continue;
    // The first segment with points gives the whole path; each later one
    // joins on at its first point, which the path already ends with.
    if (copy->Path.Points() == 0) {
      copy->Path.AppendContour(ViewFrom(segment->Path, 0));
      copy->Path.SetClosed(segment->Path.Closed());
    } else {
      copy->Path.AppendContour(ViewFrom(segment->Path, 1));
    }
  }
  if (!Segments.empty()) {
    // A path to a junction goes with the segment at that end of the route and is dropped when that
    // segment is.
    if (!IsRestricted(*Segments.front())) copy->StartPathToJunction = StartPathToJunction;
    if (!IsRestricted(*Segments.back())) copy->EndPathToJunction = EndPathToJunction;
  }
  return copy;
}

// A null route throws before Iterator is set up. Members are initialised in declaration order, so
// Route must be declared before Iterator, which is built from its path.
RouteIterator::RouteIterator(std::shared_ptr<VeldspireCore::Route> route)
    : Route(route ? std::move(route) : throw Result(KErrorInvalidArgument)), Iterator(Route->Path) {}

}  // namespace VeldspireCore
