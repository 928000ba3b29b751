// Joining route points to the A* road graph: the arc that best matches a
// point, the node the route starts or ends at (an end of the arc, or a new
// node splitting it), connectors to points far from the road or pointing
// the route's first turn, and the removal of all of them before the next
// search.
#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

#include "base/veldspire_result.h"
#include "draw/veldspire_map.h"
#include "geometry/veldspire_line.h"
#include "mapdata/veldspire_address.h"
#include "mapdata/veldspire_basic_map_object.h"
#include "mapdata/veldspire_feature_info.h"
#include "mapdata/veldspire_map_data.h"
#include "mapdata/veldspire_map_object.h"
#include "routing/veldspire_profile_internal.h"
#include "routing/veldspire_road_matching.h"
#include "routing/veldspire_route_info2.h"
#include "routing/veldspire_route_param.h"

namespace VeldspireCore::AStar {

namespace {

constexpr double KSnapMetresPerMapUnit = 1.0 / 32;
// A point this close to an end of its arc, without heading, starts or ends
// there.
constexpr double KNodeSnapMetres = 5;
// A point farther than this from its road gets a connector.
constexpr double KConnectorMetres = 10;
constexpr double KLargestRating = std::numeric_limits<double>::max();

double MetresBetween(const PointFP& a, const PointFP& b) noexcept {
  return std::hypot(a.x - b.x, a.y - b.y) * KSnapMetresPerMapUnit;
}

// Points first..last (inclusive) of the view.
ContourView SubView(const ContourView& view, size_t first, size_t last) {
  const size_t count = last + 1 - first;
  if (view.HasOutlinePoints()) return ContourView(view.OutlinePoints() + first, count, false);
  return ContourView(view.PlainPoints() + first, count, false);
}

bool IsAttached(const TArc& arc) noexcept {
  if (!arc.StartNode) return false;
  for (const TArc* a : arc.StartNode->Arcs)
    if (a == &arc) return true;
  return false;
}

// The arc's place among the node's arcs; the size when absent.
size_t SnapArcPlace(const CNode& node, const TArc* arc) noexcept {
  size_t i = 0;
  while (i < node.Arcs.Size() && node.Arcs[i] != arc) i++;
  return i;
}

CMapDataBase* DatabaseOf(const MapObject& object) noexcept {
  return reinterpret_cast<CMapDataBase*>(static_cast<intptr_t>(object.UserData()));
}

}  // namespace

CRouteInfo::TNearestArc CRouteInfo::Arc(const RoutePointInternal& point, Router::TProfileInternal& profile,
                                        bool isStart, bool useAddress) const {
  const Result notFound(isStart ? KErrorNoRoadsNearStartOfRoute : KErrorNoRoadsNearEndOfRoute);
  LocationMatchParam match = point.LocationMatch;
  match.Normalize();
  const int64_t half = int64_t(32 * match.MaxRoadDistance);
  auto clamp = [](int64_t v) { return int32_t(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); };
  const Rect area(clamp(int64_t(point.Point.x) - half), clamp(int64_t(point.Point.y) - half),
                  clamp(int64_t(point.Point.x) + half), clamp(int64_t(point.Point.y) + half));
  std::vector<std::unique_ptr<MapObject>> loaded;
  Router::LoadData(m_databases, loaded, area, &profile, false, true, nullptr);
  if (loaded.empty()) throw notFound;
  // The street of the point's address: a road of that name is preferred
  // over an equally near one of another name. It is looked up only when it
  // could change the match.
  String street;
  const MString* streetName = nullptr;

  // The first temporary node, other than `self`, that split an arc of the
  // object.
  auto splitOf = [this](uint64_t id, const CMapDataBase* db, const CExtraNode* self) -> const TArc* {
    for (const auto& extra : m_extraNodes)
      if (extra.get() != self && extra->SplitArc && extra->SplitArc->ObjectId == id && extra->SplitArc->Database == db)
        return extra->SplitArc;
    return nullptr;
  };
  auto rate = [&](const MapObject& object, const CMapDataBase* db, const CExtraNode* self) {
    if (object.Contours() == 0) return KLargestRating;
    const ContourView view = object.ContourByIndex(0);
    const size_t p = view.Points();
    auto rating = [&](size_t first, size_t last) {
      if (p == 0 || first > last || last >= p) return KLargestRating;
      return Router::RoadDistanceRating(point, SubView(view, first, last), &object, streetName, nullptr);
    };
    const TArc* split = splitOf(object.Id(), db, self);
    if (!split || split->PointCount == 0) return rating(0, p ? p - 1 : 0);
    // Only the parts of the road outside the split arc take part: the
    // halves of the split are matched through the temporary node's copy.
    const size_t m = split->FirstPoint;
    const size_t n = split->PointCount;
    if (m == 0) return n >= p ? KLargestRating : rating(n - 1, p - 1);
    double best = rating(0, std::min(m, p - 1));
    if (m + n < p) best = std::min(best, rating(m + n - 1, p - 1));
    return best;
  };

  // The loaded roads' ratings, then those of the temporary nodes' copies
  // in the area.
  std::vector<double> ratings;
  const auto rateAll = [&] {
    ratings.clear();
    for (const auto& object : loaded) ratings.push_back(rate(*object, DatabaseOf(*object), nullptr));
    for (const auto& extra : m_extraNodes)
      if (extra->ObjectCopy && extra->ObjectCopy->CBox().Intersects(area))
        ratings.push_back(rate(*extra->ObjectCopy, extra->SplitArc->Database, extra.get()));
  };
  rateAll();
  if (m_map && useAddress && Router::StreetNameMatters(point, ratings)) {
    street = m_map->GetAddress(point.Point.x, point.Point.y, CoordType::Map, nullptr, nullptr, false).Street;
    if (!street.IsEmpty()) {
      streetName = &street;
      rateAll();
    }
  }

  const MapObject* bestObject = nullptr;
  const CExtraNode* bestExtra = nullptr;
  double best = KLargestRating;
  bool bestClosed = true;
  size_t rated = 0;
  for (const auto& object : loaded) {
    const double r = ratings[rated++];
    const bool closed = Router::ClosedToProfile(*object, profile);
    if (r < KLargestRating && Router::BetterRoadMatch(r, closed, best, bestClosed)) {
      best = r;
      bestClosed = closed;
      bestObject = object.get();
    }
  }
  for (const auto& extra : m_extraNodes) {
    if (!extra->ObjectCopy || !extra->ObjectCopy->CBox().Intersects(area)) continue;
    const double r = ratings[rated++];
    const bool closed = Router::ClosedToProfile(*extra->ObjectCopy, profile);
    if (r < KLargestRating && Router::BetterRoadMatch(r, closed, best, bestClosed)) {
      best = r;
      bestClosed = closed;
      bestObject = extra->ObjectCopy.get();
      bestExtra = extra.get();
    }
  }
  if (!bestObject) throw notFound;

  TNearestArc result;
  std::unique_ptr<MapObject> reloaded;
  CMapDataBase* db = bestExtra ? bestExtra->SplitArc->Database : DatabaseOf(*bestObject);
  if (!bestExtra) {
    // The loaded copy may be clipped; the graph's point indices are those
    // of the whole object.
    if (!db) throw notFound;
    reloaded = db->LoadObjectById(bestObject->Id());
    if (!reloaded || reloaded->Contours() == 0) throw notFound;
    bestObject = reloaded.get();
  }
  const ContourView view = bestObject->ContourByIndex(0);
  result.ArcContour.AppendContour(view);
  result.ArcContour.SetClosed(view.Closed());
  double nearest = KLargestRating;
  for (size_t i = 1; i < view.Points(); i++) {
    const OutlinePoint a = view.Point(i - 1);
    const OutlinePoint b = view.Point(i);
    const double d = DistanceSquaredFromLineSegmentToPoint(a.x, a.y, b.x, b.y, point.Point.x, point.Point.y);
    if (d < nearest) {
      nearest = d;
      result.SegmentIndex = i;
    }
  }
  const uint64_t i = result.SegmentIndex;
  auto covers = [i](const TArc& arc) { return arc.FirstPoint < i && i < uint64_t(arc.FirstPoint) + arc.PointCount; };
  const uint64_t id = bestObject->Id();
  if (!bestExtra) {
    auto byId = [](const TArc& arc, uint64_t value) { return arc.ObjectId < value; };
    for (auto it = std::lower_bound(m_arcs.begin(), m_arcs.end(), id, byId); it != m_arcs.end() && it->ObjectId == id;
         ++it) {
      // A split arc stays in the vector but is no longer part of the
      // graph; its halves are matched through their temporary node.
      if (it->Database == db && covers(*it) && IsAttached(*it)) {
        result.Arc = const_cast<TArc*>(&*it);
        break;
      }
    }
  } else {
    for (TArc* arc : bestExtra->Node->Arcs) {
      if (arc->ObjectId == id && arc->Database == db && arc->OwnContour == &bestExtra->ExtraContour && covers(*arc)) {
        result.Arc = arc;
        break;
      }
    }
  }
  if (!result.Arc) throw notFound;
  return result;
}

CNode* CRouteInfo::Node(const RoutePointInternal& point, Router::TProfileInternal& profile, bool nearestJunction,
                        bool isStart, bool* headingConnector) {
  TNearestArc nearest = Arc(point, profile, isStart, true);
  TArc& arc = *nearest.Arc;
  const PointFP p = ToPointFP(point.Point);
  const double ds = MetresBetween(p, ToPointFP(arc.StartNode->Point));
  const double de = MetresBetween(p, ToPointFP(arc.EndNode->Point));
  if (nearestJunction) return de > ds ? arc.StartNode : arc.EndNode;
  const bool hasHeading = point.HeadingVector.x != 0 || point.HeadingVector.y != 0;
  if (!hasHeading && ds <= KNodeSnapMetres) return de > ds ? arc.StartNode : arc.EndNode;
  if (!hasHeading && de <= KNodeSnapMetres) return arc.EndNode;

  const size_t i = size_t(nearest.SegmentIndex);
  if (i == 0 || i >= nearest.ArcContour.Points())
    throw Result(isStart ? KErrorNoRoadsNearStartOfRoute : KErrorNoRoadsNearEndOfRoute);
  const OutlinePoint a = nearest.ArcContour.PointVector()[i - 1];
  const OutlinePoint b = nearest.ArcContour.PointVector()[i];
  double nx = 0;
  double ny = 0;
  DistanceSquaredFromLineSegmentToPoint(a.x, a.y, b.x, b.y, p.x, p.y, &nx, &ny);
  const VeldspireCore::Point q = RoundedPoint(PointFP(nx, ny));
  const double dist = MetresBetween(p, PointFP(nx, ny));
  // The arc's road type, kept before a split may move the arc.
  const TArc road = arc;
  CNode* node = q == arc.StartNode->Point ? arc.StartNode
                : q == arc.EndNode->Point ? arc.EndNode
                                          : SplitArc(arc, q, profile);

  const uint32_t word = (*m_roadTypes)[road.RoadType].RouteInfo;
  const bool oneWay = (word & FeatureInfo::KRouteMask) && (word & FeatureInfo::KOneWay);
  if (headingConnector) *headingConnector = false;
  if (oneWay || !isStart) return dist > KConnectorMetres ? AddConnector(road, *node, point.Point, q, isStart) : node;
  if (dist > KConnectorMetres) return AddConnector(road, *node, point.Point, q, isStart);
  if (!hasHeading) return node;

  // A start with a heading: a one-metre connector from behind the split
  // point, so that leaving against the heading means turning round.
  const double sx = double(b.x) - a.x;
  const double sy = double(b.y) - a.y;
  const double s = (sx == 0 && sy == 0) ? 0 : std::atan2(sy, sx);
  const double h = std::atan2(double(point.HeadingVector.y), double(point.HeadingVector.x));
  double d = s - h;
  while (d > std::numbers::pi) d -= 2 * std::numbers::pi;
  while (d < -std::numbers::pi) d += 2 * std::numbers::pi;
  PointFP direction(point.HeadingVector.x, point.HeadingVector.y);
  if (std::fabs(d) <= std::numbers::pi / 4)
    direction = PointFP(sx, sy);
  else if (std::fabs(d) >= 3 * std::numbers::pi / 4)
    direction = PointFP(-sx, -sy);
  const double size = std::hypot(direction.x, direction.y);
  const VeldspireCore::Point far =
      size == 0 ? q : RoundedPoint(PointFP(q.x - direction.x * 32 / size, q.y - direction.y * 32 / size));
  CNode* result = AddConnector(road, *node, far, q, isStart);
  if (headingConnector) *headingConnector = true;
  return result;
}

CNode* CRouteInfo::AddConnector(const TArc& road, CNode& node, const VeldspireCore::Point& far,
                                const VeldspireCore::Point& meeting, bool isStart) {
  auto extra = std::make_unique<CExtraNode>();
  extra->Node = std::make_unique<CNode>(MakeNode(far));
  extra->ExtraContour.AppendPoint(OutlinePoint(far));
  extra->ExtraContour.AppendPoint(OutlinePoint(meeting));
  // The connector is travelled from its start to its end: it takes the
  // road's type seen whichever way that is allowed, so that a point beside
  // a one-way road digitised against its traffic is not cut off.
  uint32_t roadType = road.RoadType;
  const Router::TExtendedRoadType& type = (*m_roadTypes)[roadType];
  if ((type.RouteInfo & FeatureInfo::KRouteMask) && (type.RouteInfo & FeatureInfo::KOneWayBackward) &&
      type.ReverseIndex < m_roadTypes->size())
    roadType = type.ReverseIndex;
  CNode& start = isStart ? *extra->Node : node;
  CNode& end = isStart ? node : *extra->Node;
  extra->FirstArc = TArc(*road.Database, start, end, 0, roadType, extra->ExtraContour, 0, 2, m_angleDistance, 0);
  extra->FirstArc.AttachToNodes();
  CNode* result = extra->Node.get();
  m_extraNodes.push_back(std::move(extra));
  return result;
}

CNode* CRouteInfo::SplitArc(TArc& arc, const VeldspireCore::Point& point, Router::TProfileInternal& profile) {
  if (arc.PointCount < 2) throw Result(KErrorInvalidArgument);
  auto extra = std::make_unique<CExtraNode>();
  extra->Node = std::make_unique<CNode>(MakeNode(point));
  extra->SplitArc = &arc;
  if (arc.Database && arc.ObjectId) {
    const std::unique_ptr<MapObject> object = arc.LoadMapObject();
    if (!object) throw Result(KErrorCorrupt);
    extra->ObjectCopy = std::make_unique<CBasicMapObject>(*object, 0, arc.ObjectId);
    extra->ObjectCopy->SetUserData(static_cast<UserData>(reinterpret_cast<intptr_t>(arc.Database)));
  }

  Contour c = arc.GetContour();
  const OutlinePoint startPoint(arc.StartNode->Point);
  if (c.Points() < 2) throw Result(KErrorCorrupt);
  if (!(c.PointVector().front() == startPoint)) std::reverse(c.OutlinePointData(), c.OutlinePointData() + c.Points());
  size_t segment = 0;
  double nearest = KLargestRating;
  for (size_t k = 0; k + 1 < c.Points(); k++) {
    const OutlinePoint a = c.PointVector()[k];
    const OutlinePoint b = c.PointVector()[k + 1];
    const double d = DistanceSquaredFromLineSegmentToPoint(a.x, a.y, b.x, b.y, point.x, point.y);
    if (d < nearest) {
      nearest = d;
      segment = k;
    }
  }
  // The arc's points with the split point after the nearest segment's
  // start, repeats kept, so that the two halves' point ranges below index
  // the contour as built.
  const size_t j = segment + 1;
  const OutlinePoint q(point);
  const auto append = [&extra](const OutlinePoint& p) { extra->ExtraContour.AppendPoint(p.x, p.y, p.type); };
  for (size_t k = 0; k < c.Points(); k++) {
    if (k == j) append(q);
    append(c.PointVector()[k]);
  }
  const std::vector<OutlinePoint>& points = extra->ExtraContour.PointVector();
  m_splitPoints.push_back({points[j - 1], q, points[j + 1]});
  if (extra->ObjectCopy) {
    auto& contours = extra->ObjectCopy->ContourVector();
    if (contours.empty()) contours.emplace_back();
    contours[0] = extra->ExtraContour;
  }

  CMapDataBase& db = arc.Database ? *arc.Database : *m_databases.front();
  const uint32_t count = uint32_t(points.size());
  extra->FirstArc = TArc(db, *arc.StartNode, *extra->Node, arc.ObjectId, arc.RoadType, extra->ExtraContour, 0,
                         uint32_t(j + 1), m_angleDistance, arc.RestrictionSet);
  extra->SecondArc = TArc(db, *extra->Node, *arc.EndNode, arc.ObjectId, arc.RoadType, extra->ExtraContour, uint32_t(j),
                          count - uint32_t(j), m_angleDistance, arc.RestrictionSet);
  extra->FirstArc.AttachToNodes();
  extra->SecondArc.AttachToNodes();
  for (bool forward : {true, false}) {
    profile.CopySpeedLimits({&arc, forward}, {&extra->FirstArc, forward});
    profile.CopySpeedLimits({&arc, forward}, {&extra->SecondArc, forward});
  }
  extra->SplitStartPosition = SnapArcPlace(*arc.StartNode, &arc);
  extra->SplitEndPosition = SnapArcPlace(*arc.EndNode, &arc);
  arc.DetachFromNodes();
  CNode* result = extra->Node.get();
  m_extraNodes.push_back(std::move(extra));
  return result;
}

void CRouteInfo::ClearTemporaryData(Router::TProfileInternal& profile) {
  for (size_t k = m_extraNodes.size(); k-- > 0;) {
    CExtraNode& extra = *m_extraNodes[k];
    if (!extra.Node) continue;
    for (TArc* arc : {&extra.FirstArc, &extra.SecondArc}) {
      arc->DetachFromNodes();
      for (bool forward : {true, false}) profile.DeleteSpeedLimits({arc, forward});
    }
    if (TArc* split = extra.SplitArc) {
      // Back to the places it had, so that the graph is exactly as before.
      split->StartNode->Arcs.Insert(std::min(extra.SplitStartPosition, split->StartNode->Arcs.Size()), split);
      if (split->EndNode != split->StartNode)
        split->EndNode->Arcs.Insert(std::min(extra.SplitEndPosition, split->EndNode->Arcs.Size()), split);
    }
  }
  m_extraNodes.clear();
  m_splitPoints.clear();
}

}  // namespace VeldspireCore::AStar
