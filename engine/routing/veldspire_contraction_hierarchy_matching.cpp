// Route-point matching of the contraction-hierarchy router: the arc whose
// road lies best for a route point is split at the point nearest to it into
// two partial arcs, joined to a link node at the point by two connectors.
// The virtual nodes and arcs live in fixed slots (references up to 6 and 8)
// until ClearRoute.
//
// A partial arc costs its share of the whole arc's cost by length, and a
// connector is priced like the road it joins for its own length, so that
// a leg from the middle of a long road, or from a point well off the road,
// pays for what it travels.
//
// A router that has matched a few points reads the route layer once into a
// road index and rates the roads' points kept there, ring by ring of cells
// about the point, instead of searching and decoding the layer's objects
// for every point; the roads are numbered in the order a search of the
// layer gives them, so the same road wins a tie.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <unordered_set>
#include <vector>

#include "base/veldspire_result.h"
#include "base/veldspire_string.h"
#include "geometry/veldspire_clip.h"
#include "geometry/veldspire_line.h"
#include "mapdata/veldspire_map_data.h"
#include "mapdata/veldspire_map_object.h"
#include "routing/veldspire_contraction_hierarchy_router.h"
#include "routing/veldspire_road_matching.h"
#include "routing/veldspire_road_segment_index.h"
#include "routing/veldspire_road_type.h"
#include "routing/veldspire_route_param.h"
#include "routing/veldspire_turn_classification.h"

namespace VeldspireCore::Router {

namespace {

constexpr int KCHMatchTiledKind = 16;
constexpr double KCHMetresPerMapUnit = 0.03125;
// A point this near a stored node (without heading) starts at the node.
constexpr double KCHNearNodeMetres = 5.0;
// Up to this far from the road the leg starts at the split point.
constexpr double KCHConnectorMetres = 10.0;
// Half the side of the square searched first for roads near a point: 20 m.
constexpr int32_t KCHNearSquareHalf = 640;
constexpr double KCHPi = 3.14159265358979323846;

// The virtual references of the two route points.
struct TCHVirtualRefs {
  int64_t link;
  int64_t nodeA;
  int64_t nodeB;
  int64_t arcA;
  int64_t arcB;
  int64_t connector;
};
constexpr TCHVirtualRefs KStartRefs{4, 5, 6, 5, 6, 7};
constexpr TCHVirtualRefs KEndRefs{1, 2, 3, 1, 2, 3};

Result NoRoadResult(bool isStart) {
  return Result(isStart ? KErrorNoRoadsNearStartOfRoute : KErrorNoRoadsNearEndOfRoute);
}

double CHWrapAngle(double a) noexcept {
  if (a > KCHPi) return a - 2 * KCHPi;
  if (a < -KCHPi) return a + 2 * KCHPi;
  return a;
}

bool CHSamePoint(const Point& p, const OutlinePoint& q) noexcept {
  return p.x == q.x && p.y == q.y && q.type == PointType::OnCurve;
}

// The arc reference a road object of a profile's layer carries: its feature
// word, else the decimal attribute "_p"; 0 when it has neither.
int64_t CHLayerObjectReference(const MapObject& object) {
  const uint32_t word = object.FeatureInfo().RawValue();
  if (word) return word;
  const std::string text = object.StringAttributes().Attribute(Text(u"_p")).CreateUtf8String();
  int64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return 0;
  return value;
}

uint32_t CHRoundedLength(double metres) { return uint32_t(std::min(std::round(metres), 4294967295.0)); }

double CHGroundLength(const CMapDataBase& db, const Contour& geometry) {
  const OutlinePoint* p = geometry.PointVector().data();
  return ArcDistance(db, p, p + geometry.Points());
}

}  // namespace

std::unique_ptr<CContractionHierarchyRouterForProfile::TSearchNode>
CContractionHierarchyRouterForProfile::CreateActiveNodeIfNearEnough(const TNodeRef& node, const Point& point) const {
  const double dx = double(node->Position.x) - point.x;
  const double dy = double(node->Position.y) - point.y;
  if (std::sqrt(dx * dx + dy * dy) * KCHMetresPerMapUnit > KCHNearNodeMetres) return nullptr;
  return NewSearchNode(node);
}

CRoadSegmentIndex* CContractionHierarchyRouterForProfile::RoadIndex() {
  // The leg has brought the databases' states up to date.
  if (m_roadIndex && m_dataStates == m_roadIndexStates) return m_roadIndex.get();
  m_roadIndex.reset();
  if (m_layerMatches < KCHMatchesBeforeIndex) {
    m_layerMatches++;
    return nullptr;
  }
  auto index = std::make_unique<CRoadSegmentIndex>();
  for (size_t i = 0; i < m_inputs->size(); i++) {
    const TInputInfo& input = (*m_inputs)[i];
    const int32_t square = input.DegreeSquare;
    index->Add(*input.DataBase, uint32_t(i), m_layerName, [&](MapObject& object, CRoadSegmentIndex::TRoad& road) {
      int64_t ref = CHLayerObjectReference(object);
      if (ref <= KLastVirtualArc) ref = 0;
      if (ref && m_kind == KCHMatchTiledKind) {
        if (uint64_t(ref) >> m_degreeSquareShift)
          ref = 0;
        else
          ref |= int64_t(uint64_t(uint32_t(square)) << m_degreeSquareShift);
      }
      road.Data[0] = ref;
      return true;
    });
  }
  index->Finish();
  m_roadIndex = std::move(index);
  m_roadIndexStates = m_dataStates;
  return m_roadIndex.get();
}

void CContractionHierarchyRouterForProfile::RateIndexRoads(CRoadSegmentIndex& index, const RoutePointInternal& point,
                                                           const Rect& area, TLayerMatch& match) {
  // Of equal ratings the last road in the layer's order wins, as over a
  // search. The rings of cells about the point are rated nearest first,
  // until a road not yet rated lies so far away that even its least rating
  // is worse than the best found: it can neither win nor tie.
  int64_t clearance = 0;
  for (int32_t ring = 0; index.RoadsInRing(point.Point, area, ring, m_roadCandidates, clearance); ring++) {
    match.found += m_roadCandidates.size();
    for (const uint32_t road : m_roadCandidates) {
      const CRoadSegmentIndex::TRoad& candidate = index.Road(road);
      const int64_t ref = candidate.Data[0];
      if (!ref || ref == m_startSplitArc || ref == m_endSplitArc) continue;
      // A road whose points' bounds lie so far off that even its least
      // rating is worse than the best found can neither win nor tie.
      // (Bounds grown past the largest coordinate wrap round: no test.)
      const Rect& b = candidate.Bounds;
      if (match.Matched() && b.minX <= b.maxX && b.minY <= b.maxY) {
        const int64_t px = point.Point.x;
        const int64_t py = point.Point.y;
        const int64_t dx = std::max<int64_t>({int64_t(b.minX) - px, px - int64_t(b.maxX), 0});
        const int64_t dy = std::max<int64_t>({int64_t(b.minY) - py, py - int64_t(b.maxY), 0});
        const double off =
            std::sqrt(double(dx) * double(dx) + double(dy) * double(dy)) * KCHMetresPerMapUnit * (1 - 1e-9);
        if (LeastRoadDistanceRating(point, off) > match.rating) continue;
      }
      const double rating = RoadDistanceRating(point, index.Line(road), nullptr, nullptr, nullptr);
      if (!(rating < std::numeric_limits<double>::max()) || rating > match.rating ||
          (rating == match.rating && road < match.road))
        continue;
      match.rating = rating;
      match.ref = ref;
      match.road = road;
    }
    if (match.Matched() && match.rating < LeastRoadDistanceRating(point, double(clearance) / 32)) break;
  }
}

void CContractionHierarchyRouterForProfile::RateLayerObjects(const RoutePointInternal& point, int32_t half,
                                                             TLayerMatch& match) {
  const Rect area(point.Point.x - half, point.Point.y - half, point.Point.x + half, point.Point.y + half);
  const auto rate = [&](std::unique_ptr<MapObject> object, int32_t square) {
    match.found++;
    int64_t ref = CHLayerObjectReference(*object);
    // The lowest references name virtual arcs, which no object stands for;
    // a tiled object's reference is relative to its own degree square and
    // must fit below it. Either kind of object names no arc.
    if (ref <= KLastVirtualArc || object->Contours() == 0) return;
    if (m_kind == KCHMatchTiledKind) {
      if (uint64_t(ref) >> m_degreeSquareShift) return;
      ref |= int64_t(uint64_t(uint32_t(square)) << m_degreeSquareShift);
    }
    const double rating = RoadDistanceRating(point, object->ContourByIndex(0), nullptr, nullptr, nullptr);
    if (rating <= match.rating && rating < std::numeric_limits<double>::max() && ref != m_startSplitArc &&
        ref != m_endSplitArc) {
      match.rating = rating;
      match.ref = ref;
      match.object = std::move(object);
    }
  };
  for (const TInputInfo& input : *m_inputs) {
    const int32_t square = input.DegreeSquare;
    input.DataBase->FindInLayer(
        m_layerName, ClipRegion(area),
        [&](std::unique_ptr<MapObject> object) {
          rate(std::move(object), square);
          return true;
        },
        nullptr);
  }
}

CContractionHierarchyRouterForProfile::TArcRef CContractionHierarchyRouterForProfile::NearestArc(
    const RoutePointInternal& point, Contour& geometry, bool isStart) {
  LocationMatchParam match = point.LocationMatch;
  match.Normalize();
  const int32_t half = int32_t(32 * match.MaxRoadDistance);
  TLayerMatch best;
  CRoadSegmentIndex* const index = RoadIndex();
  if (index) {
    RateIndexRoads(*index, point,
                   Rect(point.Point.x - half, point.Point.y - half, point.Point.x + half, point.Point.y + half), best);
  } else {
    // The objects near the point first: when the best of them rates better
    // than any object outside their square could (at least its distance,
    // or a twentieth of it with a matching heading), it is the best of the
    // whole area too, and, as the spatial tree hands the objects of the
    // smaller square over in the same order, the same one of equal
    // ratings.
    if (KCHNearSquareHalf < half) {
      RateLayerObjects(point, KCHNearSquareHalf, best);
      const bool heading = point.HeadingVector.x != 0 || point.HeadingVector.y != 0;
      const double outside = (KCHNearSquareHalf - 1) * KCHMetresPerMapUnit * (heading ? 0.04 : 0.99);
      if (!(best.rating < outside)) best = TLayerMatch();
    }
    if (!best.object) RateLayerObjects(point, half, best);
    if (best.found == 0) throw NoRoadResult(isStart);
  }
  bool virtualArc = false;
  for (int64_t k = 0; k <= KLastVirtualArc; k++) {
    const Contour& g = m_virtualGeometry[size_t(k)];
    if (g.Points() == 0) continue;
    const double rating = RoadDistanceRating(point, g.ContourByIndex(0), nullptr, nullptr, nullptr);
    if (rating < best.rating && k != m_startSplitArc && k != m_endSplitArc) {
      best.rating = rating;
      best.ref = k;
      best.object.reset();
      best.road = TLayerMatch::KNoRoad;
      virtualArc = true;
    }
  }
  // The index lists only the objects with a segment near the area; with no
  // road of it rated, whether a virtual arc may be matched depends on the
  // layer having any object in the area at all.
  if (index && virtualArc && best.found == 0) {
    TLayerMatch search;
    RateLayerObjects(point, half, search);
    if (search.found == 0) throw NoRoadResult(isStart);
  }
  geometry.Clear();
  geometry.SetClosed(false);
  if (best.ref <= KLastVirtualArc) {
    if (best.ref == 0) throw NoRoadResult(isStart);
    geometry = m_virtualGeometry[size_t(best.ref)];
  } else {
    const ContourView view =
        best.road != TLayerMatch::KNoRoad ? index->Line(best.road) : best.object->ContourByIndex(0);
    geometry.Reserve(view.Points());
    for (size_t k = 0; k < view.Points(); k++) {
      const OutlinePoint p = view.Point(k);
      geometry.AppendPoint(p.x, p.y, p.type);
    }
  }
  TArcRef arc = Arc(best.ref, false);
  if (!arc) throw NoRoadResult(isStart);
  return arc;
}

uint32_t CContractionHierarchyRouterForProfile::PartCost(uint32_t wholeCost, double partLength, double wholeLength) {
  if (wholeCost == KNoCost) return KNoCost;
  if (!(wholeLength > 0)) return wholeCost;
  const double share = std::round(double(wholeCost) * std::clamp(partLength / wholeLength, 0.0, 1.0));
  return uint32_t(std::min(share, double(KMaxSearchCost)));
}

bool CContractionHierarchyRouterForProfile::HasOpenRoad(const TNode& node, bool leaving) {
  // A stored node's answer is kept with it: its arcs, their costs and the
  // route layer stay while the store does.
  const uint8_t known = leaving ? TNode::KLeavingKnown : TNode::KReachingKnown;
  const uint8_t open = leaving ? TNode::KOpenLeaving : TNode::KOpenReaching;
  const bool stored = node.Ref > KLastVirtualNode;
  if (stored && (node.OpenRoads & known)) return (node.OpenRoads & open) != 0;
  const bool found = FindOpenRoad(node, leaving);
  if (stored) node.OpenRoads |= uint8_t(known | (found ? open : 0));
  return found;
}

bool CContractionHierarchyRouterForProfile::FindOpenRoad(const TNode& node, bool leaving) {
  // An arc that may be travelled from the node (leaving) or to it, as the
  // search's one-way rule allows.
  const auto serves = [&](const TArc& a) {
    if (a.IsShortcut() || a.Cost == KNoCost) return false;
    if (!(a.RouteInfo & FeatureInfo::KRouteMask) || !(a.RouteInfo & FeatureInfo::KOneWay)) return true;
    const int64_t other = a.From == node.Ref ? a.To : a.From;
    const int64_t travelStart = leaving ? node.Ref : other;
    const bool backward = (a.RouteInfo & FeatureInfo::KOneWayBackward) != 0;
    return (travelStart == a.To) == backward;
  };
  for (const int64_t arcRef : node.Arcs) {
    const TArcRef a = Arc(arcRef, true);
    if (a && serves(*a)) return true;
  }
  // A node lists only the arcs to nodes above it in the hierarchy: the
  // roads to those below are found by the route layer's objects that end
  // at the node.
  // The arcs are read after the layer's search, which reads the same file.
  std::vector<int64_t> refs;
  LayerReferencesAt(node.Position, refs);
  for (const int64_t ref : refs) {
    const TArcRef a = Arc(ref, true);
    if (a && (a->From == node.Ref || a->To == node.Ref) && serves(*a)) return true;
  }
  return false;
}

void CContractionHierarchyRouterForProfile::LayerReferencesAt(const Point& at, std::vector<int64_t>& refs) {
  const Rect area(at.x - 1, at.y - 1, at.x + 1, at.y + 1);
  if (m_roadIndex) {
    m_roadIndex->RoadsIn(area, m_roadCandidates);
    for (const uint32_t road : m_roadCandidates)
      if (const int64_t ref = m_roadIndex->Road(road).Data[0]) refs.push_back(ref);
    return;
  }
  for (const TInputInfo& input : *m_inputs) {
    const int32_t square = input.DegreeSquare;
    input.DataBase->FindInLayer(
        m_layerName, ClipRegion(area),
        [&](std::unique_ptr<MapObject> object) {
          int64_t ref = CHLayerObjectReference(*object);
          if (ref <= KLastVirtualArc || object->Contours() == 0) return true;
          if (m_kind == KCHMatchTiledKind) {
            if (uint64_t(ref) >> m_degreeSquareShift) return true;
            ref |= int64_t(uint64_t(uint32_t(square)) << m_degreeSquareShift);
          }
          refs.push_back(ref);
          return true;
        },
        nullptr);
  }
}

void CContractionHierarchyRouterForProfile::OpenRestrictedArea(std::vector<int64_t> from, int64_t matched) {
  // The walk skips only the matched arc, whatever else is open: it finds
  // the same arcs every time, and is kept. Another area open already is
  // whole (its walk went through every private road joined to it), so the
  // arcs both open are the same with either walk first.
  std::vector<int64_t> key = from;
  key.push_back(matched);
  if (const auto kept = m_keptAreas.find(key); kept != m_keptAreas.end()) {
    for (const auto& [arc, cost] : kept->second) m_openedArcs.emplace(arc, cost);
    return;
  }
  std::vector<std::pair<int64_t, uint32_t>> opened;
  WalkRestrictedArea(std::move(from), matched, opened);
  for (const auto& [arc, cost] : opened) m_openedArcs.emplace(arc, cost);
  if (m_keptAreaArcs + opened.size() > KKeptAreaArcs) {
    m_keptAreas.clear();
    m_keptAreaArcs = 0;
  }
  m_keptAreaArcs += opened.size() + 1;
  m_keptAreas.emplace(std::move(key), std::move(opened));
}

void CContractionHierarchyRouterForProfile::WalkRestrictedArea(std::vector<int64_t> stack, int64_t matched,
                                                               std::vector<std::pair<int64_t, uint32_t>>& opened) {
  std::unordered_set<int64_t> seen(stack.begin(), stack.end());
  std::unordered_set<int64_t> taken;
  while (!stack.empty()) {
    const int64_t ref = stack.back();
    stack.pop_back();
    if (ref <= KLastVirtualNode) continue;
    const TNodeRef node = Node(ref, true);
    if (!node) continue;
    for (const int64_t arcRef : node->Arcs) {
      if (arcRef == matched || taken.count(arcRef)) continue;
      const TArcRef a = Arc(arcRef, true);
      if (!a || a->Cost != KNoCost || a->IsShortcut() || a->Ref <= KLastVirtualArc) continue;
      const uint32_t cost = RoadArcCost(*a, true);
      if (cost == KNoCost) continue;
      taken.insert(arcRef);
      opened.emplace_back(arcRef, cost);
      for (const int64_t end : {a->From, a->To})
        if (seen.insert(end).second) stack.push_back(end);
    }
  }
}

std::unique_ptr<CContractionHierarchyRouterForProfile::TSearchNode> CContractionHierarchyRouterForProfile::NearestNode(
    const RoutePointInternal& point, bool isStart) {
  Contour g;
  const TArcRef arc = NearestArc(point, g, isStart);
  // A geometry without a segment cannot be split.
  if (g.Points() < 2) throw NoRoadResult(isStart);
  const bool noHeading = point.HeadingVector.x == 0 && point.HeadingVector.y == 0;
  const TNodeRef from = Node(arc->From, true);
  const TNodeRef to = Node(arc->To, true);
  if (noHeading) {
    // The nearer of the arc's nodes within reach: a point on one node of a
    // short arc starts or ends there, not at the other one a few metres
    // off (the from node only wins a tie).
    const auto squared = [&point](const TNodeRef& node) {
      const double dx = double(node->Position.x) - point.Point.x;
      const double dy = double(node->Position.y) - point.Point.y;
      return dx * dx + dy * dy;
    };
    const bool toFirst = from && to && squared(to) < squared(from);
    for (const TNodeRef* end : {toFirst ? &to : &from, toFirst ? &from : &to}) {
      if (!*end) continue;
      std::unique_ptr<TSearchNode> node = CreateActiveNodeIfNearEnough(*end, point.Point);
      if (!node) continue;
      // A point at a node that only restricted roads serve (none leaves it
      // for a start, or reaches it for an end, without authorisation) may
      // start or end its leg there: those roads open to the leg as for a
      // point along one of them, whichever road of the node it was matched
      // to (an open road that the leg cannot travel left them closed).
      if (!HasOpenRoad(**end, isStart)) {
        std::vector<int64_t> from{(*end)->Ref};
        if (arc->Cost == KNoCost && !arc->IsShortcut() && arc->Ref > KLastVirtualArc) {
          const uint32_t cost = RoadArcCost(*arc, true);
          if (cost != KNoCost) {
            m_openedArcs.emplace(arc->Ref, cost);
            from.insert(from.end(), {arc->From, arc->To});
          }
        }
        OpenRestrictedArea(std::move(from), arc->Ref);
      }
      return node;
    }
  }
  const size_t count = g.Points();
  const bool forwards =
      (!from || CHSamePoint(from->Position, g.Point(0))) && (!to || CHSamePoint(to->Position, g.Point(count - 1)));
  (isStart ? m_startSplitArc : m_endSplitArc) = arc->Ref;
  // A leg may start or end on a road the profile may use only with
  // authorisation (a private road, a track closed to all): the road under
  // the point is open to this leg, its parts priced with restricted use
  // allowed, and so are the private roads joined to it. Every other
  // restricted road stays closed. (A virtual arc under the point is a part
  // of the start's road, priced and opened already.)
  uint32_t wholeCost = arc->Cost;
  if (wholeCost == KNoCost && !arc->IsShortcut() && arc->Ref > KLastVirtualArc) {
    wholeCost = RoadArcCost(*arc, true);
    if (wholeCost != KNoCost) OpenRestrictedArea({arc->From, arc->To}, arc->Ref);
  }
  const TCHVirtualRefs& refs = isStart ? KStartRefs : KEndRefs;

  // The nearest segment: the first of equal distances.
  size_t segment = 1;
  double nearest = std::numeric_limits<double>::max();
  double sx = 0;
  double sy = 0;
  for (size_t i = 1; i < count; i++) {
    const OutlinePoint a = g.Point(i - 1);
    const OutlinePoint b = g.Point(i);
    double nx = 0;
    double ny = 0;
    const double d = DistanceSquaredFromLineSegmentToPoint(a.x, a.y, b.x, b.y, point.Point.x, point.Point.y, &nx, &ny);
    if (d < nearest) {
      nearest = d;
      segment = i;
      sx = nx;
      sy = ny;
    }
  }
  const Point s(int32_t(std::round(sx)), int32_t(std::round(sy)));
  const OutlinePoint p0 = g.Point(segment - 1);
  const OutlinePoint p1 = g.Point(segment);

  TNode& nodeA = VirtualNode(refs.nodeA);
  nodeA.Position = s;
  nodeA.Arcs = {refs.arcA};
  TNode& nodeB = VirtualNode(refs.nodeB);
  nodeB.Position = s;
  nodeB.Arcs = {refs.arcB};
  m_splitPoints.push_back({p0, OutlinePoint(s), p1});

  // The geometry with S inserted, and the two parts on either side of it.
  Contour& geometryA = m_virtualGeometry[size_t(refs.arcA)];
  Contour& geometryB = m_virtualGeometry[size_t(refs.arcB)];
  geometryA.Clear();
  geometryB.Clear();
  for (size_t k = 0; k < segment; k++) {
    const OutlinePoint p = g.Point(k);
    geometryA.AppendPoint(p.x, p.y, p.type);
  }
  geometryA.AppendPoint(s.x, s.y, PointType::OnCurve);
  geometryB.AppendPoint(s.x, s.y, PointType::OnCurve);
  for (size_t k = segment; k < count; k++) {
    const OutlinePoint p = g.Point(k);
    geometryB.AppendPoint(p.x, p.y, p.type);
  }
  const double lengthA = CHGroundLength(*m_mainDb, geometryA);
  const double lengthB = CHGroundLength(*m_mainDb, geometryB);

  // Each part is the matched arc with its own ends, length, cost and
  // ground length (measured in the order of its geometry).
  const auto makePart = [&](int64_t ref, int64_t from, int64_t to, double metres) {
    const TArc whole = *arc;
    TArc& part = VirtualArc(ref);
    part = whole;
    part.Ref = ref;
    part.From = from;
    part.To = to;
    part.Length = CHRoundedLength(metres);
    part.Cost = PartCost(wholeCost, metres, lengthA + lengthB);
    part.Metres[0] = metres;
    part.Metres[1] = std::numeric_limits<double>::quiet_NaN();
    part.EndRecords[0] = part.EndRecords[1] = nullptr;
    part.PartRecords[0] = part.PartRecords[1] = nullptr;
    part.ExpansionStart[0] = part.ExpansionStart[1] = KNoRecord;
  };
  makePart(refs.arcA, forwards ? arc->From : arc->To, refs.nodeA, lengthA);
  makePart(refs.arcB, refs.nodeB, forwards ? arc->To : arc->From, lengthB);

  // The link node: at the route point when it lies off the road, else at
  // S, or with a heading one metre before (start) or beyond (end) S.
  const double dx = double(s.x) - point.Point.x;
  const double dy = double(s.y) - point.Point.y;
  const double d = std::sqrt(dx * dx + dy * dy) * KCHMetresPerMapUnit;
  Point linkPosition = d < KCHConnectorMetres ? s : point.Point;
  uint32_t penalty[2] = {0, 0};
  if (d <= KCHConnectorMetres && !noHeading) {
    const double h = std::atan2(double(point.HeadingVector.y), double(point.HeadingVector.x));
    const double segX = double(p1.x) - p0.x;
    const double segY = double(p1.y) - p0.y;
    const double gAngle = segX == 0 && segY == 0 ? 0.0 : std::atan2(segY, segX);
    const double delta = std::fabs(CHWrapAngle(gAngle - h));
    double vx = point.HeadingVector.x;
    double vy = point.HeadingVector.y;
    if (delta <= KCHPi / 4) {
      vx = segX;
      vy = segY;
    } else if (delta >= 2.356194490192345) {
      vx = -segX;
      vy = -segY;
    }
    const double length = std::sqrt(vx * vx + vy * vy);
    const double f = length == 0 ? 32.0 : 32.0 / length;
    const double sign = isStart ? -1.0 : 1.0;
    linkPosition = Point(int32_t(std::round(s.x + sign * f * vx)), int32_t(std::round(s.y + sign * f * vy)));

    float startA = 0;
    float endA = 0;
    float startB = 0;
    float endB = 0;
    GetArcAngles(geometryA.ContourByIndex(0), !forwards, m_arcAngleDistance, startA, endA);
    GetArcAngles(geometryB.ContourByIndex(0), forwards, m_arcAngleDistance, startB, endB);
    const Point link[2] = {linkPosition, s};
    float startL = 0;
    float endL = 0;
    GetArcAngles(link, link + 2, true, m_arcAngleDistance, startL, endL);
    const double uTurn = 2.356194490192345;
    if (std::fabs(CHWrapAngle(double(startA) - endL)) >= uTurn) penalty[0] = m_profileInternal.UTurnCost;
    if (std::fabs(CHWrapAngle(double(startB) - endL)) >= uTurn) penalty[1] = m_profileInternal.UTurnCost;
  }

  TNode& link = VirtualNode(refs.link);
  link.Position = linkPosition;
  link.Arcs = {refs.connector, refs.connector + 1};

  // The connectors take the road's word without its direction bits and
  // are priced like it for their own length, restricted use allowed as on
  // the road's parts.
  uint32_t word = arc->RouteInfo;
  if (word & FeatureInfo::KRouteMask) word &= ~(FeatureInfo::KOneWay | FeatureInfo::KOneWayBackward | (1u << 12));
  FeatureInfo connectorInfo;
  connectorInfo.SetField(FeatureInfo::Field::RawValue, word);
  // Both connectors run from the link node to S: one length.
  double connectorMetres = 0;
  for (int k = 0; k < 2; k++) {
    const int64_t ref = refs.connector + k;
    Contour& geometry = m_virtualGeometry[size_t(ref)];
    geometry.Clear();
    const Point first = d < KCHConnectorMetres ? s : linkPosition;
    geometry.AppendPoint(first.x, first.y, PointType::OnCurve);
    geometry.AppendPoint(s.x, s.y, PointType::OnCurve);
    if (k == 0) connectorMetres = CHGroundLength(*m_mainDb, geometry);
    TArc& connector = VirtualArc(ref);
    connector.Metres[0] = connectorMetres;
    connector.From = refs.link;
    connector.To = k == 0 ? refs.nodeA : refs.nodeB;
    connector.Length = CHRoundedLength(connectorMetres);
    connector.RouteInfo = word;
    const uint32_t travel =
        m_profileInternal.ArcCost(nullptr, TExtendedRoadType(connectorInfo), connector.Length, true, true);
    TRouteCost cost(travel);
    cost += penalty[k];
    connector.Cost = cost.Value();
  }
  return NewSearchNode(&link);
}

}  // namespace VeldspireCore::Router
