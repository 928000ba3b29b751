// The turn-expanded router's legs: matching a route point to its road
// piece, splitting the piece there and joining the point to both halves by
// a connector, the A* search from the start connector to the end connector
// with an estimate that never exceeds the remaining cost, and building the
// found nodes into route segments or geometry. Also the nearest arcs of a
// point, the area reachable within a cost and mutual accessibility.
#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <numbers>
#include <utility>

#include "base/veldspire_result.h"
#include "base/veldspire_string.h"
#include "draw/veldspire_map.h"
#include "geometry/veldspire_contour.h"
#include "geometry/veldspire_outline.h"
#include "mapdata/veldspire_address.h"
#include "mapdata/veldspire_feature_info.h"
#include "mapdata/veldspire_map_data.h"
#include "mapdata/veldspire_map_object.h"
#include "routing/veldspire_dynamic_routing_info.h"
#include "routing/veldspire_isochrone.h"
#include "routing/veldspire_junction_info.h"
#include "routing/veldspire_lr_point.h"
#include "routing/veldspire_road_matching.h"
#include "routing/veldspire_road_segment_index.h"
#include "routing/veldspire_road_type.h"
#include "routing/veldspire_route.h"
#include "routing/veldspire_route_builder.h"
#include "routing/veldspire_route_cost.h"
#include "routing/veldspire_route_estimate.h"
#include "routing/veldspire_route_param.h"
#include "routing/veldspire_turn_expanded_router.h"

namespace VeldspireCore::TurnExpanded {

namespace {

using Router::KNoCost;

// Connectors and end nodes shorter than this make no route segment.
constexpr uint32_t KTurnRouterShortNode = 10;
constexpr double KTurnRouterLargestRating = std::numeric_limits<double>::max();

CMapDataBase* TurnRouterDatabaseOf(const MapObject& object) noexcept {
  return reinterpret_cast<CMapDataBase*>(static_cast<intptr_t>(object.UserData()));
}

FeatureInfo TurnRouterFeature(uint32_t word) noexcept {
  FeatureInfo info;
  info.SetField(FeatureInfo::Field::RawValue, word);
  return info;
}

bool TurnRouterStartsAt(const Contour& line, const Point& point) noexcept {
  return line.Points() && line.Point(0).type == PointType::OnCurve && line.Point(0).ToPoint() == point;
}

void TurnRouterReverse(Contour& line) {
  std::reverse(line.OutlinePointData(), line.OutlinePointData() + line.Points());
}

}  // namespace

// Matching.

CTurnExpandedRouter::TRoadMatch CTurnExpandedRouter::NearestNodes(const RoutePointInternal& point, bool isStart,
                                                                  bool useStreetName) {
  const Result notFound(isStart ? KErrorNoRoadsNearStartOfRoute : KErrorNoRoadsNearEndOfRoute);
  LocationMatchParam match = point.LocationMatch;
  match.Normalize();
  const int64_t r = int64_t(match.MaxRoadDistance * 32);
  const auto clamp = [](int64_t v) { return int32_t(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); };
  const Rect area(clamp(int64_t(point.Point.x) - r), clamp(int64_t(point.Point.y) - r),
                  clamp(int64_t(point.Point.x) + r), clamp(int64_t(point.Point.y) + r));
  CMapDataBase* db = nullptr;
  uint64_t bestId = 0;
  bool matched = false;
  if (Router::CRoadSegmentIndex* const index = RoadIndex()) {
    // The roads a search of the area would load with a segment in reach,
    // in the order it would load them: the index lists a road only when
    // one of its segments' bounds meets the area, which is grown by the
    // rounding of the point's reach.
    const Rect grown =
        Rect::Clamped(int64_t(area.minX) - 2, int64_t(area.minY) - 2, int64_t(area.maxX) + 2, int64_t(area.maxY) + 2);
    index->RoadsIn(grown, m_roadCandidates);
    m_roadRatings.clear();
    size_t kept = 0;
    for (const uint32_t road : m_roadCandidates) {
      const Router::CRoadSegmentIndex::TRoad& entry = index->Road(road);
      if (!entry.Bounds.Intersects(area)) continue;
      // As the map's search for a route's points filters them.
      if (!Router::RoadSearchTakes(entry.Type, m_profileInternal, false, true)) continue;
      m_roadCandidates[kept++] = road;
      m_roadRatings.push_back(Router::RoadDistanceRating(point, index->Line(road), entry.Type.RouteInfo, nullptr));
    }
    m_roadCandidates.resize(kept);
    // A street name that could change the match needs the roads' labels:
    // the map's search rates them.
    if (!(useStreetName && m_map && Router::StreetNameMatters(point, m_roadRatings))) {
      matched = true;
      double bestRating = KTurnRouterLargestRating;
      bool bestClosed = true;
      for (size_t k = 0; k < kept; k++) {
        const Router::CRoadSegmentIndex::TRoad& entry = index->Road(m_roadCandidates[k]);
        const double rating = m_roadRatings[k];
        const bool closed = Router::ClosedToProfile(entry.Type, m_profileInternal);
        if (rating < KTurnRouterLargestRating && Router::BetterRoadMatch(rating, closed, bestRating, bestClosed)) {
          bestRating = rating;
          bestClosed = closed;
          db = m_databases[entry.Input];
          bestId = entry.Id;
        }
      }
      if (!db) throw notFound;
    }
  }
  if (!matched) {
    std::vector<std::unique_ptr<MapObject>> loaded;
    Router::LoadData(m_databases, loaded, area, &m_profileInternal, false, true, nullptr);
    if (loaded.empty()) throw notFound;
    // The street of the point's address, looked up only when it could
    // change the match.
    String street;
    const MString* streetName = nullptr;
    std::vector<double> ratings;
    const auto rateAll = [&] {
      ratings.clear();
      for (const auto& object : loaded)
        ratings.push_back(object->Contours() == 0 ? KTurnRouterLargestRating
                                                  : Router::RoadDistanceRating(point, object->ContourByIndex(0),
                                                                               object.get(), streetName, nullptr));
    };
    rateAll();
    if (useStreetName && m_map && Router::StreetNameMatters(point, ratings)) {
      street = m_map->GetAddress(point.Point.x, point.Point.y, CoordType::Map, nullptr, nullptr, false).Street;
      if (!street.IsEmpty()) {
        streetName = &street;
        rateAll();
      }
    }
    const MapObject* best = nullptr;
    double bestRating = KTurnRouterLargestRating;
    bool bestClosed = true;
    for (size_t k = 0; k < loaded.size(); k++) {
      const auto& object = loaded[k];
      if (object->Contours() == 0) continue;
      const double rating = ratings[k];
      const bool closed = Router::ClosedToProfile(*object, m_profileInternal);
      if (rating < KTurnRouterLargestRating && Router::BetterRoadMatch(rating, closed, bestRating, bestClosed)) {
        bestRating = rating;
        bestClosed = closed;
        best = object.get();
      }
    }
    if (!best) throw notFound;
    // The loaded copy may be clipped to the area; positions are those of
    // the whole object.
    db = TurnRouterDatabaseOf(*best);
    if (!db) throw notFound;
    bestId = best->Id();
  }
  const MapObject* whole = KeptRoad(*db, bestId);
  if (!whole || whole->Contours() == 0) throw notFound;
  TRoadMatch result;
  const ContourView view = whole->ContourByIndex(0);
  result.Line.AppendContour(view);
  result.Line.SetClosed(view.Closed());
  double f = 0;
  size_t segment = 0;
  const double distance = result.Line.DistanceFromPoint(PointFP(point.Point.x, point.Point.y), nullptr, nullptr,
                                                        nullptr, &segment, &f, true);
  result.Distance = distance / 32;
  result.SegmentIndex = segment;

  const uint64_t id = whole->Id();
  const std::vector<CRoadNode>& nodes = *m_nodes;
  const size_t permanent = nodes.size() - m_tempNodeCount;
  const auto holds = [&](const CRoadNode& node) { return node.Db == db && node.StartPos <= f && f <= node.EndPos; };
  // A piece this leg has split already at the point itself (an end at the
  // start point): its first half only arrives there, its second half is
  // where the point stands and is entered from the first, so the point is
  // matched to the second half. Otherwise the leg would have to leave the
  // point and come back to it.
  const auto atSplit = [&](size_t i) {
    for (const auto& saved : m_savedNodes) {
      if (saved.second != i || nodes[i].Arcs.Size() == 0) continue;
      const size_t second = m_turnArcs[nodes[i].Arcs[0]].To;
      if (second < nodes.size() && holds(nodes[second])) return second;
    }
    return i;
  };
  const auto take = [&](size_t i) {
    i = atSplit(i);
    const CRoadNode& node = nodes[i];
    if (!holds(node) || i == result.First) return false;
    if (result.First == KNoIndex) {
      result.First = uint32_t(i);
      return false;
    }
    result.Second = uint32_t(i);
    return true;
  };
  size_t lo = 0;
  size_t hi = permanent;
  while (lo < hi) {
    const size_t mid = lo + (hi - lo) / 2;
    if (nodes[mid].ObjectId < id)
      lo = mid + 1;
    else
      hi = mid;
  }
  bool done = false;
  for (size_t i = lo; i < permanent && nodes[i].ObjectId == id && !done; i++) done = take(i);
  for (size_t i = permanent; i < nodes.size() && !done; i++)
    if (nodes[i].ObjectId == id) done = take(i);
  if (result.First == KNoIndex) throw notFound;
  return result;
}

uint32_t CTurnExpandedRouter::SplitNode(uint32_t n, const Point& p) {
  const CRoadNode original = (*m_nodes)[n];
  if (!original.Db) throw Result(KErrorCorrupt);
  const MapObject* object = KeptRoad(*original.Db, original.ObjectId);
  if (!object || object->Contours() == 0) throw Result(KErrorCorrupt);
  const ContourView k = object->ContourByIndex(0);
  // The line checks the positions against the contour first.
  Contour line = NodeContour(original, object);
  double where = 0;
  k.DistanceFromPoint(PointFP(p.x, p.y), nullptr, nullptr, nullptr, nullptr, &where, true);
  const float f = std::clamp(float(where), original.StartPos, original.EndPos);
  // Whether the piece runs along the object's points: it begins at the
  // point of its start position. A loop begins and ends at one point;
  // of the two pieces of a road (a pair in the graph) the first runs
  // along its points.
  const Point startPoint = k.FractionalPoint(original.StartPos).ToPoint();
  const Point endPoint = k.FractionalPoint(original.EndPos).ToPoint();
  const bool permanent = n < m_nodes->size() - m_tempNodeCount;
  const bool forward = startPoint != endPoint || !permanent ? startPoint == original.Start : (n & 1) == 0;
  m_savedNodes.emplace_back(original, n);

  size_t s = 0;
  line.DistanceFromPoint(PointFP(p.x, p.y), nullptr, nullptr, nullptr, &s, nullptr, true);
  s = std::min(s, line.Points() >= 2 ? line.Points() - 2 : 0);
  const OutlinePoint split = k.FractionalPoint(f);
  m_splitPoints.push_back({line.Point(s), split, line.Point(std::min(s + 1, line.Points() - 1))});

  // A split at an end of the piece leaves the other half whole, whatever
  // the measured length would round to; only a split inside the piece
  // measures its first half on the ground.
  uint32_t firstLength = 0;
  if (forward ? f >= original.EndPos : f <= original.StartPos) {
    firstLength = original.Length;
  } else if (forward ? f > original.StartPos : f < original.EndPos) {
    const Contour before = forward ? k.SubContourBetweenFractionalPoints(original.StartPos, f)
                                   : k.SubContourBetweenFractionalPoints(f, original.EndPos);
    double g = 0;
    if (before.Points() >= 2) {
      const Contour& b = before;
      g = std::trunc(Router::ArcDistance(*original.Db, b.PointVector().data(), b.PointVector().data() + b.Points()));
    }
    firstLength = uint32_t(std::min<double>(g, original.Length));
  }

  const uint32_t m = TempNode();
  std::vector<CRoadNode>& nodes = *m_nodes;
  CRoadNode& second = nodes[m];
  second.ArcId = original.ArcId;
  second.RoadTypeIndex = original.RoadTypeIndex;
  second.Db = original.Db;
  second.ObjectId = original.ObjectId;
  second.Start = split.ToPoint();
  SetDegrees(second);
  second.Length = original.Length - firstLength;
  second.StartPos = forward ? f : original.StartPos;
  second.EndPos = forward ? original.EndPos : f;
  for (uint32_t t : original.Arcs) {
    const uint32_t u = TempArc();
    m_turnArcs[u] = m_turnArcs[t];
    m_turnArcs[u].From = m;
    nodes[m].Arcs.Append(u);
  }
  CRoadNode& first = nodes[n];
  first.Arcs = CSmallArray<uint32_t, 4>();
  first.Length = firstLength;
  first.StartPos = forward ? original.StartPos : f;
  first.EndPos = forward ? f : original.EndPos;
  first.Cost = 0;
  first.Time = 0;
  first.Restricted = false;
  const uint32_t v = TempArc();
  CTurnArc& through = m_turnArcs[v];
  through.From = n;
  through.To = m;
  const Router::TRoadTypeArray& types = *m_roadTypes;
  if (original.RoadTypeIndex < types.size() && types[original.RoadTypeIndex].IsRoad() &&
      (types[original.RoadTypeIndex].RouteInfo & KTurnEntersOneWay))
    through.Flags = KTurnEntersOneWay;
  nodes[n].Arcs.Append(v);
  return m;
}

uint32_t CTurnExpandedRouter::NearestNode(const RoutePointInternal& point, bool snapToJunction, bool isStart,
                                          bool useStreetName) {
  const TRoadMatch match = NearestNodes(point, isStart, useStreetName);
  const uint32_t a = match.First;
  // A damaged table may give a piece only one direction: it is used alone.
  const uint32_t b = match.Second;
  Point p = point.Point;
  {
    const std::vector<CRoadNode>& nodes = *m_nodes;
    if (snapToJunction) {
      const auto squared = [&p](const Point& q) {
        const double dx = double(q.x) - p.x;
        const double dy = double(q.y) - p.y;
        return dx * dx + dy * dy;
      };
      p = (b != KNoIndex && squared(nodes[b].Start) <= squared(nodes[a].Start)) ? nodes[b].Start : nodes[a].Start;
    }
  }
  const uint32_t a2 = SplitNode(a, p);
  const uint32_t b2 = b != KNoIndex ? SplitNode(b, p) : KNoIndex;
  Point q = p;
  double d = match.Distance;
  if (!snapToJunction && d < 10) {
    const Point splitPoint = (*m_nodes)[a2].Start;
    const Point heading = point.HeadingVector;
    if (heading.x == 0 && heading.y == 0) {
      q = splitPoint;
    } else {
      const double h = std::atan2(double(heading.y), double(heading.x));
      const size_t count = match.Line.Points();
      const size_t i = std::min(match.SegmentIndex, count ? count - 1 : 0);
      const OutlinePoint p0 = count ? match.Line.Point(i) : OutlinePoint(p.x, p.y);
      const OutlinePoint p1 = i + 1 < count ? match.Line.Point(i + 1) : p0;
      const double sx = double(p1.x) - p0.x;
      const double sy = double(p1.y) - p0.y;
      const double angle = (sx == 0 && sy == 0) ? 0 : std::atan2(sy, sx);
      double off = std::fabs(angle - h);
      while (off > std::numbers::pi) off = std::fabs(off - 2 * std::numbers::pi);
      double vx = heading.x;
      double vy = heading.y;
      if (off <= std::numbers::pi / 4) {
        vx = sx;
        vy = sy;
      } else if (off >= 3 * std::numbers::pi / 4) {
        vx = -sx;
        vy = -sy;
      }
      const double length = std::hypot(vx, vy);
      const double scale = length > 0 ? 32 / length : 32;
      q = Point(int32_t(std::lround(splitPoint.x - scale * vx)), int32_t(std::lround(splitPoint.y - scale * vy)));
      d = 1;
    }
  }
  const uint32_t x = TempNode();
  std::vector<CRoadNode>& nodes = *m_nodes;
  CRoadNode& connector = nodes[x];
  connector.Start = q;
  SetDegrees(connector);
  connector.Length = std::max<uint32_t>(1, uint32_t(std::min(std::lround(d), long(KNoCost))));
  // The matched road's type for a direction the profile allows, so that a
  // profile that forbids some road type does not forbid every connector.
  connector.RoadTypeIndex = nodes[a].RoadTypeIndex;
  if (b != KNoIndex && m_profileInternal.ArcCostForIndex(nullptr, connector.RoadTypeIndex, 1, true, true) == KNoCost)
    connector.RoadTypeIndex = nodes[b].RoadTypeIndex;
  connector.Precompute(m_profileInternal);
  const auto join = [this](uint32_t from, uint32_t to) {
    if (from == KNoIndex || to == KNoIndex) return;
    const uint32_t t = TempArc();
    m_turnArcs[t].From = from;
    m_turnArcs[t].To = to;
    (*m_nodes)[from].Arcs.Append(t);
    SetArcTurnFlags(m_turnArcs[t]);
  };
  join(x, a2);
  join(x, b2);
  join(a, x);
  join(b, x);
  if (isStart)
    LeaveJunctionFreely(x, a2, b2);
  else
    ArriveAtJunctionFreely(a, b, a2, b2, x);
  return x;
}

// A route point standing on a junction stands on every road of it: the
// split fell on an end of its piece, so one half has no extent and its
// turns (or the turns into it) are those of the junction, taken as if the
// leg arrived along the matched road. A leg that starts there takes no
// turn and leaves by any road of the junction, and one that ends there
// arrives by any road without a turn; otherwise the leg paid a turn that
// nobody drives (up to a U-turn) and went round a block to avoid it.

void CTurnExpandedRouter::LeaveJunctionFreely(uint32_t x, uint32_t a2, uint32_t b2) {
  for (const uint32_t half : {a2, b2}) {
    if (half == KNoIndex || (*m_nodes)[half].StartPos != (*m_nodes)[half].EndPos) continue;
    // The connector leaves by each road the half turns onto, with no turn
    // of its own; the half keeps its turns for legs that pass the junction.
    const CSmallArray<uint32_t, 4> turns = (*m_nodes)[half].Arcs;
    for (const uint32_t t : turns) {
      const uint32_t to = m_turnArcs[t].To;
      const uint32_t u = TempArc();
      m_turnArcs[u].From = x;
      m_turnArcs[u].To = to;
      (*m_nodes)[x].Arcs.Append(u);
    }
  }
}

namespace {

// What the road nodes a connector turns to or from say of the junction
// under it: whether the connector stands on one (a half of a road with no
// extent) and whether a road open without restriction meets it there.
struct TConnectorJunction {
  bool stands = false;
  bool open = false;
  void Note(const CRoadNode& n, uint32_t turnCost) noexcept {
    if (n.ObjectId != 0 && n.StartPos == n.EndPos)
      stands = true;
    else if (n.Cost != KNoCost && !n.Restricted && turnCost != KNoCost)
      open = true;
  }
  bool StandsOnAnOpenOne() const noexcept { return stands && open; }
};

}  // namespace

uint32_t CTurnExpandedRouter::StartAccessState(uint32_t start) const noexcept {
  const std::vector<CRoadNode>& nodes = *m_nodes;
  const CRoadNode& s = nodes[start];
  if (!s.Restricted) return 1;
  if (s.ObjectId != 0) return 0;
  // A start connector counts as restricted, so that a leg may start in a
  // private area; but one standing on a junction that a road open without
  // restriction leaves is not in one, and the private roads there are
  // entered as from any public road.
  TConnectorJunction junction;
  for (const uint32_t t : s.Arcs) junction.Note(nodes[m_turnArcs[t].To], m_turnArcs[t].Cost);
  return junction.StandsOnAnOpenOne() ? 1 : 0;
}

bool CTurnExpandedRouter::EndStandsOnAnOpenJunction(uint32_t end) const noexcept {
  const std::vector<CRoadNode>& nodes = *m_nodes;
  if (nodes[end].ObjectId != 0) return false;
  // The turns into the connector are the temporary ones of this leg.
  TConnectorJunction junction;
  for (size_t t = m_turnArcs.size() - m_tempArcCount; t < m_turnArcs.size(); t++)
    if (m_turnArcs[t].To == end) junction.Note(nodes[m_turnArcs[t].From], m_turnArcs[t].Cost);
  return junction.StandsOnAnOpenOne();
}

void CTurnExpandedRouter::ArriveAtJunctionFreely(uint32_t a, uint32_t b, uint32_t a2, uint32_t b2, uint32_t x) {
  const std::vector<CRoadNode>& nodes = *m_nodes;
  const size_t permanent = nodes.size() - m_tempNodeCount;
  for (const auto& [first, second] : {std::pair{a, b2}, std::pair{b, a2}}) {
    // The first half that stands on the junction leaves it along the
    // matched road; the other direction's second half holds that road's
    // turns there, one to each other road leaving the junction, whose
    // partner arrives by it.
    // Both halves stand there: a second half with extent holds the turns
    // at its far end, whose roads do not leave this junction.
    if (first == KNoIndex || second == KNoIndex || nodes[first].StartPos != nodes[first].EndPos ||
        nodes[second].StartPos != nodes[second].EndPos)
      continue;
    std::vector<uint32_t> arrivals;
    for (const uint32_t t : nodes[second].Arcs) {
      const uint32_t leaving = m_turnArcs[t].To;
      if (leaving >= permanent) continue;
      uint32_t arriving = leaving ^ 1;
      // A piece split by this leg arrives by its last half.
      for (bool split = true; split;) {
        split = false;
        for (const auto& saved : m_savedNodes)
          if (saved.second == arriving && !nodes[arriving].Arcs.IsEmpty()) {
            arriving = m_turnArcs[nodes[arriving].Arcs[0]].To;
            split = true;
            break;
          }
      }
      if (std::find(arrivals.begin(), arrivals.end(), arriving) == arrivals.end()) arrivals.push_back(arriving);
    }
    for (const uint32_t arriving : arrivals) {
      const uint32_t t = TempArc();
      m_turnArcs[t].From = arriving;
      m_turnArcs[t].To = x;
      (*m_nodes)[arriving].Arcs.Append(t);
      // ClearRoute takes the turn off the node again.
      if (arriving < permanent) m_joinedNodes.push_back(arriving);
    }
  }
}

// The search.

void CTurnExpandedRouter::StartRoute(const RoutePointInternal& start, const RoutePointInternal& end,
                                     bool snapToJunction) {
  ClearRoute();
  UpdateGraphCosts();
  m_startNode = NearestNode(start, snapToJunction, true, !snapToJunction);
  m_endNode = NearestNode(end, snapToJunction, false, !snapToJunction);
  PrecomputeTemporary();
  // The end connector counts as restricted, so that a leg may end in a
  // private area; one standing on a junction that a public road reaches is
  // not in one, and a leg arrives there as at any public road: restricted
  // roads entered from public ones, which it may not leave, cannot end
  // there, just as a public road is not left for private ones round its
  // end.
  if (EndStandsOnAnOpenJunction(m_endNode)) {
    (*m_nodes)[m_endNode].Restricted = false;
    SyncSearchGraph();
  }
  const std::vector<CRoadNode>& nodes = *m_nodes;
  const CRoadNode& e = nodes[m_endNode];
  m_endLongitude = e.StartLongitude;
  m_endLatitude = e.StartLatitude;
  // The estimate scales longitude by the cosine of the largest latitude a
  // route may reach, so that it never exceeds the remaining cost.
  double latitude = std::max(m_graphMaxLatitude, std::fabs(double(nodes[m_startNode].StartLatitude)));
  m_longitudeScale = Router::EstimateLongitudeScale(std::max(latitude, std::fabs(m_endLatitude)));
  // Connectors without an allowed road type cost MinWeight, which the
  // lowest weight already bounds.
  m_estimateWeight = Router::EstimateLowestWeight(m_profileInternal);
  OpenStart(m_startNode);
}

void CTurnExpandedRouter::OpenStart(uint32_t start) {
  // The open list marks second arrivals by the top bit of a node's index.
  if (m_labels.size() >= TOpenTurnExpandedNode::KSecondLabel) throw Result(KErrorOverflow);
  // Second arrivals of the temporary nodes too, once they are kept at all
  // (the open list then holds no pointer into them).
  if (!m_startAreaLabels.empty() && m_startAreaLabels.size() < m_labels.size())
    m_startAreaLabels.resize(m_labels.size());
  OpenNode(start, KNoIndex, 0, StartAccessState(start));
}

uint32_t CTurnExpandedRouter::Heuristic(const CRoadNode& node) const noexcept {
  return Router::EstimateCost(m_estimateWeight, m_longitudeScale, double(node.StartLongitude) - m_endLongitude,
                              double(node.StartLatitude) - m_endLatitude);
}

uint32_t CTurnExpandedRouter::OpenId(const CRoadNodeLabel& label) const noexcept {
  const std::less<const CRoadNodeLabel*> before;
  const CRoadNodeLabel* own = m_labels.data();
  if (!before(&label, own) && before(&label, own + m_labels.size())) return uint32_t(&label - own);
  return uint32_t(&label - m_startAreaLabels.data()) | TOpenTurnExpandedNode::KSecondLabel;
}

void CTurnExpandedRouter::PushOpen(uint32_t id, uint32_t key) { m_openList.Push(id, key); }

// The estimate aims at the start of the end node, which for an end off the
// road is the route point beyond its connector: the end node's key holds
// its own cost too, or a cheaper arrival whose estimate counts the
// connector could stay open behind a dearer one taken as the leg.
inline uint64_t CTurnExpandedRouter::FlatOpeningKey(const TSearchNode& n, uint32_t node, uint32_t cost) const noexcept {
  if (node == m_endNode) return uint64_t(cost) + (n.Cost == Router::KNoCost ? 0 : n.Cost);
  return uint64_t(cost) + Router::EstimateCost(m_estimateWeight, m_longitudeScale, double(n.Longitude) - m_endLongitude,
                                               double(n.Latitude) - m_endLatitude);
}

uint64_t CTurnExpandedRouter::OpeningKey(uint32_t node, uint32_t cost) const noexcept {
  if (SearchGraphReady()) return FlatOpeningKey(m_search->Nodes[node], node, cost);
  const CRoadNode& n = (*m_nodes)[node];
  return uint64_t(cost) + (node == m_endNode ? (n.Cost == Router::KNoCost ? 0 : n.Cost) : Heuristic(n));
}

void CTurnExpandedRouter::OpenNode(uint32_t node, uint32_t arc, uint32_t cost, uint32_t accessState) {
  OpenLabel(node, arc, cost, OpeningKey(node, cost), accessState);
}

inline void CTurnExpandedRouter::OpenLabel(uint32_t node, uint32_t arc, uint32_t cost, uint64_t estimate,
                                           uint32_t accessState) {
  if (estimate > Router::KMaxSearchCost) return;
  CRoadNodeLabel& label = m_labels[node];
  label.Generation = m_generation;
  label.PrevArc = arc;
  label.Cost = cost;
  label.Estimate = uint32_t(estimate);
  label.Flags = uint8_t((label.Flags & CRoadNodeLabel::KKeptOnOpen) | CRoadNodeLabel::KReached |
                        (accessState << CRoadNodeLabel::KAccessShift));
  PushOpen(node, label.Estimate);
}

void CTurnExpandedRouter::PromoteNode(CRoadNodeLabel& label, uint32_t arc, uint32_t cost, uint32_t accessState) {
  const uint32_t h = label.Estimate - label.Cost;
  label.PrevArc = arc;
  label.Cost = cost;
  label.Estimate = cost + h;
  label.Flags = uint8_t((label.Flags & ~(CRoadNodeLabel::KAccessMask | CRoadNodeLabel::KClosed)) |
                        (accessState << CRoadNodeLabel::KAccessShift));
  PushOpen(OpenId(label), label.Estimate);
}

inline void CTurnExpandedRouter::RelaxTurn(uint32_t state, uint64_t c, uint32_t t, uint32_t to, uint32_t turnCost,
                                           bool restricted, const TSearchNode* flat) {
  if (state == 2 && !restricted) return;
  const uint64_t e = c + turnCost;
  if (e > Router::KMaxSearchCost) return;
  const uint32_t next = NextAccessState(state, restricted);
  CRoadNodeLabel& target = m_labels[to];
  if (!Current(target)) {
    // The flat node, when the caller holds the flat graph, gives the key
    // without asking again whether it is there.
    OpenLabel(to, t, uint32_t(e), flat ? FlatOpeningKey(flat[to], to, uint32_t(e)) : OpeningKey(to, uint32_t(e)), next);
  } else if (target.AccessState() != next) {
    // Only restricted nodes are reached in two states (0 and 2).
    ArriveInOtherState(target, to, t, uint32_t(e), next);
  } else if (e < target.Cost) {
    // Lengths in whole metres can make the estimate fall by a little more
    // than a short node costs: a closed node reached more cheaply is
    // searched again, so that the leg found is the cheapest.
    PromoteNode(target, t, uint32_t(e), next);
  }
}

void CTurnExpandedRouter::RelaxRoute(const CRoadNodeLabel& from, uint32_t n) {
  const uint32_t state = from.AccessState();
  if (SearchGraphReady()) {
    // The flat nodes and turns: the node records are read only for the
    // nodes the leg changed.
    const TSearchNode* flat = m_search->Nodes.data();
    const TSearchNode& node = flat[n];
    const uint64_t c = uint64_t(from.Cost) + node.Cost;
    if (c > Router::KMaxSearchCost) return;
    if (!node.FromRecord) {
      const TSearchTurn* turns = m_search->Turns.data();
      const uint64_t* changed = m_search->Changed.data();
      for (uint32_t t = node.FirstTurn, end = node.FirstTurn + node.TurnCount; t < end; t++) {
        const TSearchTurn turn = turns[t];
        if (turn.Cost == KNoCost) continue;
        // The turn tells the restriction of a node the leg left as it was.
        const uint32_t to = turn.To & ~TSearchTurn::KRestricted;
        const bool restricted = ((changed[to >> 6] >> (to & 63)) & 1) ? flat[to].Restricted != 0
                                                                      : (turn.To & TSearchTurn::KRestricted) != 0;
        RelaxTurn(state, c, t, to, turn.Cost, restricted, flat);
      }
      return;
    }
    for (const uint32_t t : (*m_nodes)[n].Arcs) {
      const CTurnArc& turn = m_turnArcs[t];
      if (turn.Cost == KNoCost) continue;
      RelaxTurn(state, c, t, turn.To, turn.Cost, flat[turn.To].Restricted, flat);
    }
    return;
  }
  const std::vector<CRoadNode>& nodes = *m_nodes;
  const uint64_t c = uint64_t(from.Cost) + nodes[n].Cost;
  if (c > Router::KMaxSearchCost) return;
  for (const uint32_t t : nodes[n].Arcs) {
    const CTurnArc& turn = m_turnArcs[t];
    if (turn.Cost == KNoCost) continue;
    RelaxTurn(state, c, t, turn.To, turn.Cost, nodes[turn.To].Restricted, nullptr);
  }
}

// An arrival from the start along restricted roads (state 0) can go
// wherever one from unrestricted roads (state 2) can: at no higher cost it
// replaces it. A cheaper arrival from unrestricted roads does not replace
// it: the node's label takes the cheaper one and the second label keeps
// the arrival from the start.
void CTurnExpandedRouter::ArriveInOtherState(CRoadNodeLabel& label, uint32_t node, uint32_t arc, uint32_t cost,
                                             uint32_t state) {
  if (state == 0) {
    if (cost <= label.Cost) {
      if (!m_startAreaLabels.empty()) m_startAreaLabels[node].Generation = m_generation - 1;
      PromoteNode(label, arc, cost, 0);
      return;
    }
    CRoadNodeLabel& second = StartAreaLabel(node);
    if (!Current(second)) {
      const uint64_t estimate = uint64_t(cost) + (label.Estimate - label.Cost);
      if (estimate > Router::KMaxSearchCost) return;
      second.Generation = m_generation;
      second.PrevArc = arc;
      second.Cost = cost;
      second.Estimate = uint32_t(estimate);
      second.Flags = CRoadNodeLabel::KReached;
      PushOpen(OpenId(second), second.Estimate);
    } else if (cost < second.Cost) {
      PromoteNode(second, arc, cost, 0);
    }
    return;
  }
  if (cost >= label.Cost) return;
  CRoadNodeLabel& second = StartAreaLabel(node);
  second = label;
  if (!(second.Flags & CRoadNodeLabel::KClosed)) PushOpen(OpenId(second), second.Estimate);
  PromoteNode(label, arc, cost, state);
}

CRoadNodeLabel& CTurnExpandedRouter::StartAreaLabel(uint32_t node) {
  // Made during a search only while it holds no second label, so no
  // pointer of the open list moves.
  if (m_startAreaLabels.size() < m_labels.size()) {
    m_startAreaLabels.reserve(m_labels.capacity());
    m_startAreaLabels.resize(m_labels.size());
  }
  return m_startAreaLabels[node];
}

uint32_t CTurnExpandedRouter::RouteLabelNode(const CRoadNodeLabel* label) const noexcept {
  const std::less<const CRoadNodeLabel*> before;
  const CRoadNodeLabel* second = m_startAreaLabels.data();
  if (!m_startAreaLabels.empty() && !before(label, second) && before(label, second + m_startAreaLabels.size()))
    return uint32_t(label - second);
  return uint32_t(LabelIndex(label));
}

CRoadNodeLabel& CTurnExpandedRouter::RouteLabel(uint32_t node, uint32_t state) {
  CRoadNodeLabel& label = m_labels[node];
  if (label.AccessState() == state) return label;
  if (node >= m_startAreaLabels.size() || !Current(m_startAreaLabels[node])) throw Result(KErrorGeneral);
  return m_startAreaLabels[node];
}

CRoadNodeLabel* CTurnExpandedRouter::CloseNextLabel() {
  TOpenTurnExpandedNode top;
  while (m_openList.Pop(top)) {
    CRoadNodeLabel* label = (top.Label & TOpenTurnExpandedNode::KSecondLabel)
                                ? &m_startAreaLabels[top.Label & ~TOpenTurnExpandedNode::KSecondLabel]
                                : &m_labels[top.Label];
    if (!Current(*label) || Closed(*label) || top.Key != label->Estimate) continue;
    Close(label);
    return label;
  }
  return nullptr;
}

void CTurnExpandedRouter::StartSearch(uint32_t start) {
  m_openList.Clear();
  m_routeNodes.clear();
  m_done = false;
  m_generation++;
  m_startNode = start;
  m_endNode = KNoIndex;
  m_estimateWeight = 0;
  OpenStart(start);
}

bool CTurnExpandedRouter::CalculateRouteStep() {
  if (m_done) return false;
  m_stepCount++;
  CRoadNodeLabel* label = CloseNextLabel();
  if (!label) return false;
  const uint32_t n = RouteLabelNode(label);
  if (n == m_endNode) {
    m_endState = label->AccessState();
    m_done = true;
    return false;
  }
  RelaxRoute(*label, n);
  return true;
}

void CTurnExpandedRouter::CalculateRoute(const RoutePointInternal& start, const RoutePointInternal& end,
                                         bool snapToNearestJunction, uint64_t* routeCost,
                                         RouteCreationData* statistics) {
  if (routeCost) *routeCost = 0;
  if (statistics) *statistics = RouteCreationData();
  StartRoute(start, end, snapToNearestJunction);
  m_done = false;
  while (CalculateRouteStep()) {
  }
  if (!m_done) throw Result(KErrorRouteStartAndEndNotConnected);
  m_routeNodes.clear();
  const std::vector<CRoadNode>& nodes = *m_nodes;
  uint32_t state = m_endState;
  for (uint32_t x = m_endNode;;) {
    m_routeNodes.push_back(x);
    CRoadNodeLabel& label = RouteLabel(x, state);
    // The labels of the leg's nodes hold the leg's arrivals.
    if (&label != &m_labels[x]) {
      const uint32_t component = m_labels[x].Component;
      m_labels[x] = label;
      m_labels[x].Component = component;
    }
    if (x == m_startNode) break;
    const uint32_t arc = label.PrevArc;
    if (arc == KNoIndex || m_routeNodes.size() > m_labels.size()) throw Result(KErrorGeneral);
    x = m_turnArcs[arc].From;
    state = x == m_startNode ? StartAccessState(x) : PreviousAccessState(state, nodes[x].Restricted);
  }
  std::reverse(m_routeNodes.begin(), m_routeNodes.end());
  // The leg's cost includes the end connector, as the route built from it
  // does, so that legs of every router compare.
  if (routeCost) *routeCost = uint64_t(m_labels[m_endNode].Cost) + nodes[m_endNode].Cost;
  m_routeCalculationCost = uint64_t(m_stepCount);
}

bool CTurnExpandedRouter::IgnoreFirstNode() const {
  return !m_routeNodes.empty() && (*m_nodes)[m_routeNodes.front()].Length < KTurnRouterShortNode;
}

bool CTurnExpandedRouter::IgnoreLastNode() const {
  return !m_routeNodes.empty() && (*m_nodes)[m_routeNodes.back()].Length < KTurnRouterShortNode;
}

// Building the leg.

void CTurnExpandedRouter::AppendRoute(Route& route) {
  if (m_routeNodes.empty()) return;
  const int section = route.Segments.empty() ? 0 : route.Segments.back()->Section + 1;
  Contour previous;
  if (!route.Segments.empty()) previous = route.Segments.back()->Path;
  const size_t first = IgnoreFirstNode() ? 1 : 0;
  const size_t last = m_routeNodes.size() - (IgnoreLastNode() ? 1 : 0);
  const std::vector<CRoadNode>& nodes = *m_nodes;
  const Router::TRoadTypeArray& types = *m_roadTypes;
  RouteBuilder builder(route);
  MapObject* object = nullptr;
  uint64_t objectId = 0;
  bool loaded = false;
  String name;
  String reference;
  String destination;
  for (size_t i = first; i < last; i++) {
    const CRoadNode& node = nodes[m_routeNodes[i]];
    if (!loaded || node.ObjectId != objectId) {
      loaded = true;
      objectId = node.ObjectId;
      object = nullptr;
      name = String();
      reference = String();
      destination = String();
      if (node.ObjectId && node.Db) object = KeptRoad(*node.Db, node.ObjectId);
      if (object) {
        name = String(object->StringAttributeForLocale(Text(), m_locale.c_str()));
        const Text attributes = object->StringAttributes();
        reference = String(attributes.Attribute(Text(u"ref")));
        destination = String(attributes.Attribute(Text(u"_d")));
      }
    }
    const FeatureInfo info =
        TurnRouterFeature(node.RoadTypeIndex < types.size() ? types[node.RoadTypeIndex].RouteInfo : 0x800);
    Contour line = NodeContour(node, object);
    // A piece without length (the half of a road split at one of its
    // ends, where a route point lies on a junction) has no direction: a
    // turn into or out of it would be made up, and its points would repeat
    // the junction in the route's path.
    if (line.Length() == 0) continue;
    const bool pathEmpty = route.Path.Points() == 0;
    const bool keep = TurnRouterStartsAt(line, node.Start) &&
                      (pathEmpty || route.Path.Point(route.Path.Points() - 1) == line.Point(0));
    if (!keep) TurnRouterReverse(line);
    Router::CRouter::TurnContextOverrides overrides;
    const Router::CRouter::TurnContextOverrides* context = nullptr;
    if (i > 0) {
      const CRoadNode& before = nodes[m_routeNodes[i - 1]];
      const auto add = [&overrides](uint64_t id) {
        if (id && std::find(overrides.RoadObjectIds.begin(), overrides.RoadObjectIds.end(), id) ==
                      overrides.RoadObjectIds.end())
          overrides.RoadObjectIds.push_back(id);
      };
      add(before.ObjectId);
      for (uint32_t t : before.Arcs) add(nodes[m_turnArcs[t].To].ObjectId);
      overrides.TrafficLight =
          !before.Arcs.IsEmpty() && (m_turnArcs[before.Arcs[0]].TurnFlags & Router::KTurnFlagTrafficLight);
      context = &overrides;
    }
    Turn turn;
    Router::TJunctionInfo junction;
    const ContourView previousView = previous.ContourByIndex(0);
    CreateTurn(turn, junction, node.Start, previous.Points() ? &previousView : nullptr, line.ContourByIndex(0), nullptr,
               &m_splitPoints, context);
    // The piece measured on the ground, and its time, in full: whole metres
    // and seconds a piece are metres and seconds out after a few hundred.
    const double metres = GroundMetres(m_routeNodes[i], keep, line);
    const void* identity = reinterpret_cast<const void*>(uintptr_t(node.ArcId));
    const double seconds = node.RoadTypeIndex < types.size()
                               ? m_profileInternal.ArcTime(identity, types[node.RoadTypeIndex], metres, true)
                               : double(node.Time);
    builder.AppendSegment(junction, turn.JunctionName, turn.JunctionRef, line, name, reference, destination, info,
                          metres, seconds, section);
    previous = std::move(line);
  }
}

void CTurnExpandedRouter::SetKeptRoads(uint32_t shift) {
  m_keptRoadsShift = std::min<uint32_t>(shift, 20);
  m_keptRoads.clear();
}

Router::CRoadSegmentIndex* CTurnExpandedRouter::RoadIndex() {
  bool same = m_roadIndex && m_roadIndexStates.size() == m_databases.size();
  for (size_t i = 0; same && i < m_databases.size(); i++)
    same = m_roadIndexStates[i] == (m_databases[i] ? m_databases[i]->CombinedHandleAndState() : 0);
  if (same) return m_roadIndex.get();
  m_roadIndex.reset();
  if (!m_roadIndexWanted) return nullptr;
  if (m_roadIndexMatches < KMatchesBeforeRoadIndex) {
    m_roadIndexMatches++;
    return nullptr;
  }
  auto index = std::make_unique<Router::CRoadSegmentIndex>();
  m_roadIndexStates.clear();
  for (size_t i = 0; i < m_databases.size(); i++) {
    CMapDataBase* const db = m_databases[i];
    m_roadIndexStates.push_back(db ? db->CombinedHandleAndState() : 0);
    if (!db) continue;
    index->AddRoads(*db, uint32_t(i), [](MapObject& object, Router::CRoadSegmentIndex::TRoad& road) {
      road.Type = Router::TExtendedRoadType(object);
      return true;
    });
  }
  index->Finish();
  m_roadIndex = std::move(index);
  return m_roadIndex.get();
}

MapObject* CTurnExpandedRouter::KeptRoad(CMapDataBase& db, uint64_t id) {
  if (m_keptRoads.empty()) m_keptRoads.resize(size_t(1) << m_keptRoadsShift);
  const uint64_t mixed = (id ^ uint64_t(reinterpret_cast<uintptr_t>(&db))) * 0x9E3779B97F4A7C15ull;
  TKeptRoad& kept = m_keptRoads[m_keptRoadsShift ? size_t(mixed >> (64 - m_keptRoadsShift)) : 0];
  const uint64_t state = db.CombinedHandleAndState();
  if (kept.Object && kept.Db == &db && kept.Id == id && kept.State == state) return kept.Object.get();
  kept.Object.reset();
  std::unique_ptr<MapObject> object = db.LoadObjectById(id);
  if (!object) return nullptr;
  kept.Db = &db;
  kept.Id = id;
  kept.State = state;
  kept.Object = std::move(object);
  return kept.Object.get();
}

double CTurnExpandedRouter::GroundMetres(uint32_t n, bool along, const Contour& line) {
  const std::vector<CRoadNode>& nodes = *m_nodes;
  const CRoadNode& node = nodes[n];
  const CMapDataBase* db = node.Db ? node.Db : m_databases.front();
  if (line.Points() < 2 || !db) return double(node.Length);
  const auto measure = [&] {
    return Router::ArcDistance(*db, line.PointVector().data(), line.PointVector().data() + line.Points());
  };
  // A piece of the graph, not split by this leg, is measured once in each
  // direction: the sum of a line's geodesic pieces may differ in its last
  // bit when taken the other way.
  const size_t permanent = nodes.size() - m_tempNodeCount;
  // A half of a piece this leg split (or a temporary node) is measured
  // afresh, unless the split fell on an end of the piece and the half is
  // the whole piece: its line is then the piece's own.
  size_t slot = n;
  bool split = n >= permanent;
  for (size_t k = 0; !split && k < m_savedNodes.size(); k++) split = m_savedNodes[k].second == n;
  if (split) {
    slot = permanent;
    for (size_t k = 0; k < m_savedNodes.size() && slot == permanent; k++) {
      const auto& [whole, index] = m_savedNodes[k];
      // The piece as the graph holds it is the first record kept of it.
      bool first = index < permanent;
      for (size_t j = 0; first && j < k; j++) first = m_savedNodes[j].second != index;
      if (first && whole.Db == node.Db && whole.ObjectId == node.ObjectId && whole.StartPos == node.StartPos &&
          whole.EndPos == node.EndPos)
        slot = index;
    }
    if (slot == permanent) return measure();
  }
  if (m_groundMetresOf != &nodes || m_groundMetres.size() != 2 * permanent) {
    m_groundMetres.assign(2 * permanent, -1);
    m_groundMetresOf = &nodes;
  }
  double& kept = m_groundMetres[2 * slot + (along ? 0 : 1)];
  if (kept < 0) kept = measure();
  return kept;
}

void CTurnExpandedRouter::AppendRouteGeometry(Contour& contour, std::vector<Router::TArcAndDirection>* arcs,
                                              const LRPoint* point) {
  if (m_routeNodes.empty()) return;
  const size_t first = IgnoreFirstNode() ? 1 : 0;
  const size_t last = m_routeNodes.size() - (IgnoreLastNode() ? 1 : 0);
  const std::vector<CRoadNode>& nodes = *m_nodes;
  const Router::TRoadTypeArray& types = *m_roadTypes;
  double total = 0;
  for (size_t i = first; i < last; i++) {
    const CRoadNode& node = nodes[m_routeNodes[i]];
    Contour line = NodeContour(node, nullptr);
    if (point) {
      const FeatureInfo info =
          TurnRouterFeature(node.RoadTypeIndex < types.size() ? types[node.RoadTypeIndex].RouteInfo : 0x800);
      const int32_t roadClass = int32_t(OpenLR::RoadClassAndFormOfWayFromFeatureInfo(info).first);
      if (int32_t(point->LowestFunctionalRoadClassToNextPoint) < roadClass) throw Result(KErrorTrafficRouteNotMatched);
      const CMapDataBase* main = Map().Db();
      if (!main) throw Result(KErrorGeneral);
      total += Router::ArcDistance(*main, line.PointVector().data(), line.PointVector().data() + line.Points());
    }
    if (line.Points()) {
      if (!TurnRouterStartsAt(line, node.Start)) TurnRouterReverse(line);
      for (size_t k = 0; k < line.Points(); k++) {
        const OutlinePoint q = line.Point(k);
        const size_t n = contour.Points();
        if (q.type == PointType::OnCurve && n && contour.Point(n - 1).type == PointType::OnCurve &&
            contour.Point(n - 1) == q)
          continue;
        contour.AppendPoint(q.x, q.y, q.type);
      }
    }
    if (arcs && node.ArcId) arcs->push_back({node.Identity(), true});
  }
  if (point && point->DistanceToNextPoint > 0) {
    const double d = point->DistanceToNextPoint;
    if (std::fabs(total - d) > std::max(0.1 * d, 50.0)) throw Result(KErrorTrafficRouteNotMatched);
  }
}

// Other operations.

std::vector<Router::TArcAndDirection> CTurnExpandedRouter::NearestArcs(const RoutePointInternal& point) {
  const TRoadMatch match = NearestNodes(point, true, false);
  std::vector<Router::TArcAndDirection> result;
  const std::vector<CRoadNode>& nodes = *m_nodes;
  if (match.First != KNoIndex) result.push_back({nodes[match.First].Identity(), true});
  if (match.Second != KNoIndex) result.push_back({nodes[match.Second].Identity(), false});
  return result;
}

bool CTurnExpandedRouter::NodeIntersects(const CRoadNode& node, const Router::CPolygonSpeedLimit& limit) const {
  int64_t minX = node.Start.x;
  int64_t maxX = node.Start.x;
  int64_t minY = node.Start.y;
  int64_t maxY = node.Start.y;
  if (!node.Arcs.IsEmpty()) {
    const Point& next = (*m_nodes)[m_turnArcs[node.Arcs[0]].To].Start;
    minX = std::min<int64_t>(minX, next.x);
    maxX = std::max<int64_t>(maxX, next.x);
    minY = std::min<int64_t>(minY, next.y);
    maxY = std::max<int64_t>(maxY, next.y);
  }
  if (node.Db && node.Db->Projection()) {
    // The road is at most its length away from its ends.
    const int64_t m = int64_t(node.Length) * 32;
    if (const int64_t e = m - (maxX - minX); e > 0) {
      minX -= e;
      maxX += e;
    }
    if (const int64_t e = m - (maxY - minY); e > 0) {
      minY -= e;
      maxY += e;
    }
  }
  const Rect& b = limit.Bounds();
  if (maxX < b.minX || minX > b.maxX || maxY < b.minY || minY > b.maxY) return false;
  return limit.Polygon().DistanceFrom(NodeContour(node, nullptr)) <= 0;
}

bool CTurnExpandedRouter::ArcIntersects(const void* arc, const Router::CPolygonSpeedLimit& limit) const {
  const uintptr_t id = reinterpret_cast<uintptr_t>(arc);
  if (id == 0 || id > m_nodes->size()) return false;
  return NodeIntersects((*m_nodes)[id - 1], limit);
}

Outline CTurnExpandedRouter::Range(Point start, uint32_t maxCost) {
  ClearRoute();
  UpdateGraphCosts();
  RoutePointInternal point;
  point.Point = start;
  const uint32_t s = NearestNode(point, false, true, true);
  PrecomputeTemporary();
  StartSearch(s);
  Outline outline;
  const std::vector<CRoadNode>& nodes = *m_nodes;
  while (CRoadNodeLabel* label = CloseNextLabel()) {
    const uint32_t n = RouteLabelNode(label);
    const CRoadNode& node = nodes[n];
    // A restricted node's second arrival, from the start, is dearer than
    // the one its label holds: it adds no line, only its way out.
    const bool second = label != &m_labels[n];
    // A connector without a turn out has no line of its own.
    const bool hasLine = !second && (node.ObjectId != 0 || !node.Arcs.IsEmpty());
    const uint32_t before = label->Cost;
    const uint64_t c = std::min<uint64_t>(uint64_t(before) + node.Cost, KNoCost);
    if (c >= maxCost) {
      // A piece entered below the limit and left beyond it: the part of
      // its line from where it is entered as far as the budget reaches.
      if (hasLine && before < maxCost && node.Cost != KNoCost) {
        Contour line = NodeContour(node, nullptr);
        if (!TurnRouterStartsAt(line, node.Start)) TurnRouterReverse(line);
        Router::AppendPartContour(outline.AppendContour(), line.ContourByIndex(0), double(node.Cost),
                                  double(maxCost - before));
      }
      continue;
    }
    RelaxRoute(*label, n);
    if (hasLine) outline.AppendContour() = NodeContour(node, nullptr);
  }
  m_openList.Release();
  return Router::IsochroneToPolygon(outline);
}

bool CTurnExpandedRouter::MutuallyAccessible(const std::vector<RoutePointInternal>& points,
                                             std::vector<uint32_t>* groups) {
  std::vector<uint32_t> local;
  std::vector<uint32_t>& parts = groups ? *groups : local;
  parts.resize(points.size(), 0);
  if (points.empty()) return false;
  MarkConnectivity();
  for (size_t i = 0; i < points.size(); i++) {
    TRoadMatch match;
    try {
      match = NearestNodes(points[i], true, false);
    } catch (const Result& error) {
      if (error != KErrorNoRoadsNearStartOfRoute) throw;
      continue;
    }
    parts[i] = m_labels[match.First].Component;
    if (parts[i] == 0 && match.Second != KNoIndex) parts[i] = m_labels[match.Second].Component;
  }
  for (uint32_t part : parts)
    if (part == 0 || part != parts[0]) return false;
  return true;
}

}  // namespace VeldspireCore::TurnExpanded
