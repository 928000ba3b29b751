// The contraction-hierarchy router: the forwarding router of the selected
// profile, the search hooks, the expansion of shortcuts and the route
// built from the road arcs of a leg.
#include "routing/veldspire_contraction_hierarchy_router.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "base/veldspire_result.h"
#include "base/veldspire_string.h"
#include "mapdata/veldspire_map_object.h"
#include "routing/veldspire_junction_info.h"
#include "routing/veldspire_road_type.h"
#include "routing/veldspire_route.h"
#include "routing/veldspire_route_builder.h"
#include "routing/veldspire_route_param.h"

namespace VeldspireCore::Router {

namespace {

// Shortcuts expand into at most this many steps (stack entries taken), and
// hold at most this many halves waiting (one a level of the hierarchy): a
// hierarchy whose shortcuts contain themselves would otherwise never end.
constexpr size_t KCHMaxExpansionSteps = 4'000'000;
constexpr size_t KCHMaxExpansionDepth = 65'536;

bool CHSameOnCurvePosition(const OutlinePoint& p, const Point& q) noexcept {
  return p.x == q.x && p.y == q.y && p.type == PointType::OnCurve;
}

}  // namespace

// The router of one profile.

void CContractionHierarchyRouterForProfile::CalculateRoute(const RoutePointInternal& start,
                                                           const RoutePointInternal& end, bool snap,
                                                           uint64_t* routeCost, RouteCreationData* statistics) {
  if (snap) throw Result(KErrorUnimplemented);
  CalculateRouteHelper(start, end, routeCost);
  if (statistics) {
    *statistics = RouteCreationData();
    statistics->NodeRequests = m_nodeHits + m_nodeLoads;
    statistics->NodesLoaded = m_nodeLoads;
    statistics->ArcRequests = m_arcHits + m_arcLoads;
    statistics->ArcsLoaded = m_arcLoads;
  }
}

void CContractionHierarchyRouterForProfile::AppendRouteGeometry(Contour&, std::vector<TArcAndDirection>*,
                                                                const LRPoint*) {
  throw Result(KErrorUnimplemented);
}

std::unique_ptr<CContractionHierarchyRouterForProfile::TSearchNode>
CContractionHierarchyRouterForProfile::NewSearchNode(TNodeRef node) const {
  auto search = std::make_unique<TSearchNode>();
  search->NodeRef = std::move(node);
  search->Cost = 0;
  return search;
}

void CContractionHierarchyRouterForProfile::CalculateRouteHelper(const RoutePointInternal& start,
                                                                 const RoutePointInternal& end, uint64_t* cost) {
  ClearRoute();
  ForgetChangedData();
  std::unique_ptr<TSearchNode> s = NearestNode(start, true);
  std::unique_ptr<TSearchNode> e = NearestNode(end, false);
  const int64_t startRef = s->NodeRef->Ref;
  const int64_t endRef = e->NodeRef->Ref;
  m_startNode = &m_forwardNodes.insert_or_assign(TSearchKey{startRef, 0}, std::move(*s)).first->second;
  m_endNode = &m_backwardNodes.insert_or_assign(TSearchKey{endRef, 0}, std::move(*e)).first->second;
  m_stepFrom = nullptr;
  TSearchNode* meeting = nullptr;
  TDijkstra<CContractionHierarchyRouterForProfile, TSearchNode, int64_t, 0>::CalculateRoutesBidirectionally(
      *this, m_startNode, m_endNode, meeting);
  if (cost) *cost = std::numeric_limits<uint64_t>::max();
  m_routeCalculationCost = 0;
  if (!meeting) throw Result(KErrorRouteStartAndEndNotConnected);
  m_routeCalculationCost = m_forwardNodes.size() + m_backwardNodes.size();
  // The meeting record is one search's; the other's record that it joins
  // is the cheapest it may join, as when the searches met.
  const auto f = m_forwardNodes.find(TSearchKey{meeting->NodeRef->Ref, meeting->Arrival});
  const bool meetingForward = f != m_forwardNodes.end() && &f->second == meeting;
  const TSearchNode* partner = MeetingPartner(meeting, !meetingForward);
  if (!partner) throw Result(KErrorRouteStartAndEndNotConnected);
  m_forwardMeeting = meetingForward ? meeting : partner;
  m_backwardMeeting = meetingForward ? partner : meeting;
  if (cost) *cost = uint64_t(m_forwardMeeting->Cost) + m_backwardMeeting->Cost;
  CreateRouteArcArray();
}

const CContractionHierarchyRouterForProfile::TSearchNode* CContractionHierarchyRouterForProfile::MeetingPartner(
    const TSearchNode* node, bool forward) {
  const TSearchMap& map = forward ? m_forwardNodes : m_backwardNodes;
  const TArrivalMap& arrivals = forward ? m_forwardArrivals : m_backwardArrivals;
  const int64_t ref = node->NodeRef->Ref;
  const TSearchNode* best = nullptr;
  const auto consider = [&](int64_t arrival) {
    const auto it = map.find(TSearchKey{ref, arrival});
    if (it == map.end() || !(it->second.Flags & TSearchNode::KClosed)) return;
    const TSearchNode* found = &it->second;
    if (best && found->Cost >= best->Cost) return;
    const int64_t forwardArc = forward ? found->ParentArc : node->ParentArc;
    const int64_t backwardArc = forward ? node->ParentArc : found->ParentArc;
    if (forwardArc && backwardArc) {
      if (forwardArc == backwardArc) return;
      const TArcRef into = Arc(backwardArc, false);
      const TArc* from = ArcRecord(forwardArc, false);
      if (into && from && into->Restricted(*from)) return;
    }
    best = found;
  };
  consider(0);
  const auto own = arrivals.find(ref);
  if (own != arrivals.end())
    for (const int64_t arrival : own->second) consider(arrival);
  return best;
}

uint32_t CContractionHierarchyRouterForProfile::NodeCostInQuery(const TSearchNode* node, bool forward) {
  const TSearchNode* partner = MeetingPartner(node, forward);
  return partner ? partner->Cost : KNoCost;
}

CContractionHierarchyRouterForProfile::TArcIterator::TArcIterator(CContractionHierarchyRouterForProfile& router,
                                                                  TSearchNode* node, bool forward)
    : m_router(router), m_node(node), m_forward(forward) {
  if (node->ParentArc) m_previous = router.Arc(node->ParentArc, false);
}

bool CContractionHierarchyRouterForProfile::TArcIterator::Next() {
  CContractionHierarchyRouterForProfile& r = m_router;
  const TNode& here = *m_node->NodeRef;
  while (m_position < here.Arcs.size()) {
    const int64_t ref = here.Arcs[m_position++];
    // Never back along the arc the node was reached by.
    if (ref == r.m_startSplitArc || ref == r.m_endSplitArc || ref == m_node->ParentArc) continue;
    // The record is read before Node, which may decode a node but takes
    // no arc into the cache.
    const TArc* a = r.ArcRecord(ref, true);
    if (!a) continue;
    const int64_t other = a->From == here.Ref ? a->To : a->From;
    if ((a->RouteInfo & FeatureInfo::KRouteMask) && (a->RouteInfo & FeatureInfo::KOneWay)) {
      const int64_t travelStart = m_forward ? here.Ref : other;
      const bool backward = (a->RouteInfo & FeatureInfo::KOneWayBackward) != 0;
      if (travelStart == a->To ? !backward : backward) continue;
    }
    uint32_t cost = a->Cost;
    const bool left = (m_node->Flags & KLeftArea) != 0;
    bool leaves = left || ref > KLastVirtualArc;
    if (cost == KNoCost) {
      // A private road of the area around a leg's end: travelled only
      // while the search has not left that area.
      if (r.m_openedArcs.empty() || left) continue;
      const auto opened = r.m_openedArcs.find(ref);
      if (opened == r.m_openedArcs.end()) continue;
      cost = opened->second;
      leaves = false;
    }
    if (m_previous && m_previous->Restrictions) {
      const bool forbidden = m_forward ? a->Restricted(*m_previous) : m_previous->Restricted(*a);
      if (forbidden) continue;
    }
    TSearchMap& map = m_forward ? r.m_forwardNodes : r.m_backwardNodes;
    const TSearchKey key{other, a->Restrictions ? ref : 0};
    TSearchNode* destination = nullptr;
    const auto it = map.find(key);
    if (it != map.end()) {
      if (it->second.Flags & TSearchNode::KClosed) continue;
      destination = &it->second;
    } else {
      TNodeRef node = r.Node(other, true);
      if (!node) continue;
      destination = &map.try_emplace(key).first->second;
      destination->NodeRef = std::move(node);
      destination->Cost = 0;
      destination->Arrival = key.Arrival;
      if (key.Arrival) (m_forward ? r.m_forwardArrivals : r.m_backwardArrivals)[other].push_back(key.Arrival);
    }
    m_arc = ref;
    m_cost = cost;
    m_destination = destination;
    r.m_stepLeavesArea = leaves;
    r.m_stepFrom = m_node;
    return true;
  }
  return false;
}

void CContractionHierarchyRouterForProfile::CreateRouteArcArray() {
  m_routeArcs.clear();
  if (!m_forwardMeeting || !m_backwardMeeting) throw Result(KErrorNotFound);
  std::vector<int64_t> refs;
  // Walks the parent arcs of one search; a walk longer than the search's
  // records would be a cycle, which consistent data cannot make.
  const auto walk = [this, &refs](const TSearchNode* node, const TSearchMap& map) {
    size_t steps = 0;
    while (node->ParentArc) {
      if (++steps > map.size()) throw Result(KErrorCorrupt);
      refs.push_back(node->ParentArc);
      const TArc* a = ArcRecord(node->ParentArc, false);
      const int64_t previous = a->From == node->NodeRef->Ref ? a->To : a->From;
      if (!node->Parent || node->Parent->NodeRef->Ref != previous) throw Result(KErrorCorrupt);
      node = node->Parent;
    }
  };
  walk(m_forwardMeeting, m_forwardNodes);
  std::reverse(refs.begin(), refs.end());
  walk(m_backwardMeeting, m_backwardNodes);
  int64_t h = m_startNode->NodeRef->Ref;
  for (const int64_t r : refs) {
    const TArcRef a = Arc(r, false);
    ExpandArc(h, a);
    h = a->From == h ? a->To : a->From;
  }
}

void CContractionHierarchyRouterForProfile::ExpandArc(int64_t entry, const TArcRef& arc) {
  // An explicit stack instead of recursion, so that a deep hierarchy
  // cannot overflow the thread's stack; the top is expanded next. Its
  // memory is kept from one arc to the next.
  std::vector<TExpansionStep>& stack = m_expansionStack;
  stack.clear();
  stack.push_back({entry, arc});
  size_t steps = 0;
  while (!stack.empty()) {
    if (++steps > KCHMaxExpansionSteps) throw Result(KErrorCorrupt);
    TExpansionStep step = std::move(stack.back());
    stack.pop_back();
    const TArc& a = *step.Arc;
    if (!a.IsShortcut()) {
      AppendRouteArc(step.Arc, step.Entry);
      continue;
    }
    // A stored shortcut is made of stored arcs other than itself.
    if (a.FirstPart <= KLastVirtualArc || a.SecondPart <= KLastVirtualArc || a.FirstPart == a.Ref ||
        a.SecondPart == a.Ref)
      throw Result(KErrorCorrupt);
    TArcRef p1 = Arc(a.FirstPart, false);
    TArcRef p2 = Arc(a.SecondPart, false);
    const int64_t h = step.Entry;
    // The part that starts at the entry node goes first; the other starts
    // where it ends.
    if (p1->From != h && p1->To != h) std::swap(p1, p2);
    if (p1->From != h && p1->To != h) throw Result(KErrorCorrupt);
    const int64_t middle = p1->From == h ? p1->To : p1->From;
    if (p2->From != middle && p2->To != middle) throw Result(KErrorCorrupt);
    if (stack.size() >= KCHMaxExpansionDepth) throw Result(KErrorCorrupt);
    stack.push_back({middle, std::move(p2)});
    stack.push_back({h, std::move(p1)});
  }
}

void CContractionHierarchyRouterForProfile::AppendRouteArc(const TArcRef& arc, int64_t entry) {
  CRouteArc routeArc;
  routeArc.Arc = arc;
  routeArc.Entry = Node(entry, false);
  if (!routeArc.Entry) throw Result(KErrorCorrupt);
  routeArc.Geometry = ArcGeometry(*arc, false);
  if (routeArc.Geometry->Points() && !CHSameOnCurvePosition(routeArc.Geometry->Point(0), routeArc.Entry->Position)) {
    routeArc.Geometry = ArcGeometry(*arc, true);
    routeArc.Reversed = true;
  }
  m_routeArcs.push_back(std::move(routeArc));
}

void CContractionHierarchyRouterForProfile::AppendRoute(Route& route) {
  if (m_routeArcs.empty() || !m_startNode) return;
  // The geometry before each arc's: the route's last segment's, then the
  // previous arc's.
  Contour lastSegment;
  const Contour* previous = nullptr;
  int section = 0;
  if (!route.Segments.empty()) {
    lastSegment = route.Segments.back()->Path;
    previous = &lastSegment;
    section = route.Segments.back()->Section + 1;
  }
  size_t first = 0;
  size_t last = m_routeArcs.size();
  if (m_routeArcs[first].Geometry->Length() == 0) first++;
  if (last - first >= 2 && m_routeArcs[last - 1].Geometry->Length() == 0) last--;
  RouteBuilder builder(route);
  for (size_t i = first; i < last; i++) {
    const CRouteArc& ra = m_routeArcs[i];
    const Contour& g = *ra.Geometry;
    if (g.Points() == 0) continue;
    const Point junctionPoint = g.Point(0).ToPoint();
    Turn turn;
    TJunctionInfo junction;
    const MapObject* object = nullptr;
    const ContourView previousView = previous ? previous->ContourByIndex(0) : ContourView();
    CreateTurn(turn, junction, junctionPoint, previous ? &previousView : nullptr, g.ContourByIndex(0), &object,
               &m_splitPoints, nullptr);
    String name;
    String reference;
    String destination;
    // Without a road object: the unknown non-route.
    FeatureInfo info;
    if (object) {
      name = String(object->StringAttributeForLocale(Text(), m_locale.c_str()));
      const Text attributes = object->StringAttributes();
      reference = String(attributes.Attribute(Text(u"ref")));
      destination = String(attributes.Attribute(Text(u"_d")));
      info = object->FeatureInfo();
    }
    const TArc& a = *ra.Arc;
    FeatureInfo word;
    word.SetField(FeatureInfo::Field::RawValue, a.RouteInfo);
    // The arc measured on the ground in full, as its length in whole metres
    // is a metre out on each arc of a route.
    // A stored arc's from the cache, as its geometry.
    const bool stored = a.Ref > KLastVirtualArc;
    const int64_t key = a.Ref * 2 + (ra.Reversed ? 1 : 0);
    const double* known = stored ? m_arcMetresSlots.Find(key) : nullptr;
    if (!stored && !ra.Reversed && a.Ref >= 0 && !std::isnan(m_virtualMetres[size_t(a.Ref)]))
      known = &m_virtualMetres[size_t(a.Ref)];
    double metres = known ? *known : double(a.Length);
    if (!known && g.Points() >= 2) {
      metres = ArcDistance(*m_mainDb, g.PointVector().data(), g.PointVector().data() + g.Points());
      if (stored) m_arcMetresSlots.Put(key, metres);
    }
    const double time = m_profileInternal.ArcTime(nullptr, TExtendedRoadType(word), metres, true);
    builder.AppendSegment(junction, turn.JunctionName, turn.JunctionRef, g, name, reference, destination, info, metres,
                          time, section);
    previous = &g;
  }
}

void CContractionHierarchyRouterForProfile::ClearRoute() {
  m_forwardNodes.clear();
  m_backwardNodes.clear();
  m_forwardArrivals.clear();
  m_backwardArrivals.clear();
  m_stepFrom = nullptr;
  m_routeArcs.clear();
  m_startNode = nullptr;
  m_endNode = nullptr;
  m_forwardMeeting = nullptr;
  m_backwardMeeting = nullptr;
  m_arcHits = m_arcLoads = m_nodeHits = m_nodeLoads = 0;
  m_startSplitArc = m_endSplitArc = 0;
  m_openedArcs.clear();
  for (TArcRef& a : m_virtualArcs) a.reset();
  for (TNodeRef& n : m_virtualNodes) n.reset();
  m_virtualMetres.fill(std::numeric_limits<double>::quiet_NaN());
  for (Contour& g : m_virtualGeometry) {
    g.Clear();
    g.SetClosed(false);
  }
  m_splitPoints.clear();
}

}  // namespace VeldspireCore::Router
