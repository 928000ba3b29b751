// The contraction-hierarchy router: the forwarding router of the selected
// profile, the search hooks, the expansion of shortcuts and the route
// built from the road arcs of a leg.
#include "routing/veldspire_contraction_hierarchy_router.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>

#include "base/veldspire_result.h"
#include "base/veldspire_string.h"
#include "mapdata/veldspire_map_object.h"
#include "routing/veldspire_junction_info.h"
#include "routing/veldspire_road_type.h"
#include "routing/veldspire_route.h"
#include "routing/veldspire_route_builder.h"
#include "routing/veldspire_route_param.h"
#include "routing/veldspire_turn_classification.h"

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

// Whether a search leaving `travelStart` along `a` would travel against
// the arc's one-way direction.
bool CHAgainstOneWay(const CContractionHierarchyRouterForProfile::TArc& a, int64_t travelStart) noexcept {
  if (!(a.RouteInfo & FeatureInfo::KRouteMask) || !(a.RouteInfo & FeatureInfo::KOneWay)) return false;
  const bool backward = (a.RouteInfo & FeatureInfo::KOneWayBackward) != 0;
  return travelStart == a.To ? !backward : backward;
}

// The cost of a private road of the area around a leg's end: travelled
// only while the search has not left that area, and only where a walk
// about the leg's end opened the road.
bool CHOpenedCost(const std::unordered_map<int64_t, uint32_t>& openedArcs, int64_t ref, bool left, uint32_t& cost) {
  if (openedArcs.empty() || left) return false;
  const auto opened = openedArcs.find(ref);
  if (opened == openedArcs.end()) return false;
  cost = opened->second;
  return true;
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
  search->NodeRef = node;
  search->Cost = 0;
  return search;
}

CContractionHierarchyRouterForProfile::TSearchNode* CContractionHierarchyRouterForProfile::TSearchRecords::Find(
    uint32_t index, int64_t arrival, uint32_t generation) noexcept {
  const TSlot* slot = SlotOf(index, generation);
  if (!slot) return nullptr;
  if (arrival == 0) return slot->Plain == KNoRecord ? nullptr : &(*this)[slot->Plain];
  for (uint32_t r = slot->FirstArrival; r != KNoRecord;) {
    TSearchNode& record = (*this)[r];
    if (record.Arrival == arrival) return &record;
    r = record.NextArrival;
  }
  return nullptr;
}

CContractionHierarchyRouterForProfile::TSearchNode& CContractionHierarchyRouterForProfile::TSearchRecords::Add(
    TNodeRef node, uint32_t index, int64_t arrival, uint32_t generation, bool forward) {
  if (index >= m_slots.size()) m_slots.resize(std::max<size_t>(index + 1, m_slots.size() * 2));
  TSlot& slot = m_slots[index];
  if (slot.Stamp != generation) slot = TSlot{generation, KNoRecord, KNoRecord};
  const uint32_t place = uint32_t(m_size);
  if ((place >> KBlockBits) == m_blocks.size())
    m_blocks.push_back(std::make_unique<TSearchNode[]>(size_t(1) << KBlockBits));
  m_size++;
  TSearchNode& record = (*this)[place];
  record = TSearchNode();
  record.NodeRef = node;
  record.Cost = 0;
  record.Arrival = arrival;
  record.Index = index;
  record.Forward = forward;
  if (arrival == 0) {
    slot.Plain = place;
  } else {
    record.NextArrival = slot.FirstArrival;
    slot.FirstArrival = place;
  }
  return record;
}

void CContractionHierarchyRouterForProfile::CalculateRouteHelper(const RoutePointInternal& start,
                                                                 const RoutePointInternal& end, uint64_t* cost) {
  ClearRoute();
  ForgetChangedData();
  // Both points' roads asked for at once, rather than the end's after the
  // start's: matching waits mostly on first loads.
  if (m_roadIndex && m_dataStates == m_roadIndexStates) {
    m_roadIndex->Prefetch(start.Point);
    m_roadIndex->Prefetch(end.Point);
  }
  const std::unique_ptr<TSearchNode> s = NearestNode(start, true);
  const std::unique_ptr<TSearchNode> e = NearestNode(end, false);
  m_startNode = &m_records[0].Add(s->NodeRef, 0, m_generation, true);
  m_endNode = &m_records[1].Add(e->NodeRef, 0, m_generation, false);
  TSearchNode* meeting = nullptr;
  const TSearchNode* partner = nullptr;
  if (!SearchCoreLast(m_startNode, m_endNode, meeting, partner)) {
    // A core that a search may leave: the search of TDijkstra alone, from
    // new records.
    const TNodeRef from = m_startNode->NodeRef;
    const TNodeRef to = m_endNode->NodeRef;
    NewSearchGeneration();
    m_startNode = &m_records[0].Add(from, 0, m_generation, true);
    m_endNode = &m_records[1].Add(to, 0, m_generation, false);
    m_stepFrom = nullptr;
    meeting = nullptr;
    partner = nullptr;
    TDijkstra<CContractionHierarchyRouterForProfile, TSearchNode, int64_t, 0>::CalculateRoutesBidirectionally(
        *this, m_startNode, m_endNode, meeting);
  }
  if (cost) *cost = std::numeric_limits<uint64_t>::max();
  m_routeCalculationCost = 0;
  if (!meeting) throw Result(KErrorRouteStartAndEndNotConnected);
  m_routeCalculationCost = m_records[0].Size() + m_records[1].Size();
  // The meeting record is one search's; the other's record that it joins
  // is the cheapest it may join, as when the searches met.
  const bool meetingForward = meeting->Forward;
  if (!partner) partner = MeetingPartner(meeting, !meetingForward);
  if (!partner) throw Result(KErrorRouteStartAndEndNotConnected);
  m_forwardMeeting = meetingForward ? meeting : partner;
  m_backwardMeeting = meetingForward ? partner : meeting;
  if (cost) *cost = uint64_t(m_forwardMeeting->Cost) + m_backwardMeeting->Cost;
  CreateRouteArcArray();
}

const CContractionHierarchyRouterForProfile::TSearchNode* CContractionHierarchyRouterForProfile::MeetingPartner(
    const TSearchNode* node, bool forward, const TSearchNode** reached) {
  TSearchRecords& records = m_records[forward ? 0 : 1];
  if (reached) *reached = nullptr;
  const TSearchRecords::TSlot* slot = records.SlotOf(*node->NodeRef, m_generation);
  if (!slot) return nullptr;
  const TSearchNode* best = nullptr;
  const auto consider = [&](const TSearchNode& found) {
    const bool closed = (found.Flags & TSearchNode::KClosed) != 0;
    const bool wanted = closed && (!best || found.Cost < best->Cost);
    const bool wantedReached =
        reached && (closed || found.ParentArc != 0) && (!*reached || found.Cost < (*reached)->Cost);
    if (!wanted && !wantedReached) return;
    const TSearchNode& forwardNode = forward ? found : *node;
    const TSearchNode& backwardNode = forward ? *node : found;
    if (forwardNode.ParentArc && backwardNode.ParentArc) {
      if (forwardNode.ParentArc == backwardNode.ParentArc) return;
      const TArc* into = backwardNode.ParentRecord;
      const TArc* from = forwardNode.ParentRecord;
      if (into && from && into->Restricted(*from)) return;
    }
    if (wanted) best = &found;
    if (wantedReached) *reached = &found;
  };
  if (slot->Plain != KNoRecord) consider(records[slot->Plain]);
  // The node's own arrivals, in the order they were first reached.
  uint32_t own[16];
  size_t count = 0;
  std::vector<uint32_t> more;
  for (uint32_t r = slot->FirstArrival; r != KNoRecord; r = records[r].NextArrival) {
    if (count < std::size(own))
      own[count++] = r;
    else
      more.push_back(r);
  }
  for (auto r = more.rbegin(); r != more.rend(); ++r) consider(records[*r]);
  while (count > 0) consider(records[own[--count]]);
  return best;
}

uint32_t CContractionHierarchyRouterForProfile::NodeCostInQuery(const TSearchNode* node, bool forward) {
  const TSearchNode* partner = MeetingPartner(node, forward);
  return partner ? partner->Cost : KNoCost;
}

// The search of a leg in two rounds, with TDijkstra's steps. A way up the
// hierarchy from one end meets a way down to the other only where they
// meet, so outside the core each search alone must go on until its least
// cost reaches the best meeting; but in the core both searches travel the
// same arcs, in either direction, and never leave it. So first each search
// settles its records outside the core below the best meeting (holding
// back the core records it reaches), then both search the core from the
// records held back until their least costs together reach the best
// meeting, as a plain bidirectional search may. In the core a record is
// tested for a meeting both when it is reached and when it is settled: on
// the cheapest leg, each search has reached its first core record at its
// cost; along the leg's core part, the first record the forward search has
// not settled costs at least the forward search's least cost, so the
// backward search, whose least cost makes up the rest, has settled the
// record after it at its cost (or began there), and the test of whichever
// of the two was reached or settled last found the leg. (Tested only when
// settled, a leg ending at a core junction is lost when the backward
// search settled the junction before the forward search reached it.) Each
// record of the leg's core part must be open to its search at its cost for
// that: a junction settled before the core's search, whose cost a way
// through the core may beat, is reached again by a record of its own
// (ArrivalFromCore).
bool CContractionHierarchyRouterForProfile::SearchCoreLast(TSearchNode* start, TSearchNode* end, TSearchNode*& meeting,
                                                           const TSearchNode*& partner) {
  using TSearch = TDijkstra<CContractionHierarchyRouterForProfile, TSearchNode, int64_t, 0>;
  m_bestMeeting = TSearch::KNoMeeting;
  m_legPart = KNoRecord;
  m_meeting = nullptr;
  m_meetingPartner = nullptr;
  m_meetOnReach = false;
  std::array<TSearch, 2> searches{TSearch(*this, true), TSearch(*this, false)};
  // The open lists' room, kept from leg to leg.
  struct TKeptOpen {
    std::array<TSearch, 2>& Searches;
    std::array<std::vector<TDijkstraOpenNode<TSearchNode>>, 2>& Room;
    ~TKeptOpen() {
      for (size_t k = 0; k < 2; k++) Searches[k].SwapOpen(Room[k]);
    }
  };
  for (size_t k = 0; k < 2; k++) {
    m_openRoom[k].clear();
    searches[k].SwapOpen(m_openRoom[k]);
  }
  const TKeptOpen kept{searches, m_openRoom};
  m_stepFrom = nullptr;
  Set(start, 0, 0);
  searches[0].Push(start, 0);
  Set(end, 0, 0);
  searches[1].Push(end, 0);
  // The least open record of a search below the best meeting, or null.
  const auto least = [&](int k) -> TSearchNode* {
    TSearchNode* node = searches[size_t(k)].PeekMin();
    return node && Cost(node) < m_bestMeeting ? node : nullptr;
  };
  const auto settle = [&](int k, TSearchNode* node) {
    searches[size_t(k)].ExtractMin();
    searches[size_t(k)].CalculateRouteStep(node);
    Meet(node);
  };
  for (auto& waiting : m_coreWaiting) waiting.clear();
  for (auto& settled : m_coreSettled) settled.clear();
  // Outside the core; the backward search wins ties.
  for (;;) {
    TSearchNode* node[2] = {least(0), least(1)};
    if (!node[0] && !node[1]) break;
    const int k = node[0] && (!node[1] || Cost(node[0]) < Cost(node[1])) ? 0 : 1;
    if (InCore(node[k])) {
      searches[size_t(k)].ExtractMin();
      m_coreWaiting[size_t(k)].push_back({node[k], Cost(node[k])});
      continue;
    }
    if (NodeCore(node[k]->Index) == KCoreNode) m_coreSettled[size_t(k)].push_back(node[k]);
    settle(k, node[k]);
    if (m_coreLeaks) return false;
  }
  // The core, where the records reached are tested for meetings too.
  m_meetOnReach = true;
  {
    SearchCoreDirected();
    m_meetOnReach = false;
    meeting = m_meeting;
    partner = m_meetingPartner;
    return !m_coreLeaks;
  }
  for (int k = 0; k < 2; k++)
    for (const TDijkstraOpenNode<TSearchNode>& entry : m_coreWaiting[size_t(k)])
      if (!(entry.Node->Flags & TSearchNode::KClosed) && Cost(entry.Node) == entry.Key) {
        searches[size_t(k)].Push(entry.Node, entry.Key);
        Meet(entry.Node);
      }
  for (;;) {
    TSearchNode* node[2] = {least(0), least(1)};
    if (!node[0] || !node[1]) break;
    if (uint64_t(Cost(node[0])) + Cost(node[1]) >= m_bestMeeting) break;
    const int k = Cost(node[0]) < Cost(node[1]) ? 0 : 1;
    settle(k, node[k]);
    if (m_coreLeaks) break;
  }
  m_meetOnReach = false;
  meeting = m_meeting;
  partner = m_meetingPartner;
  return !m_coreLeaks;
}

uint32_t CContractionHierarchyRouterForProfile::CoreRow(const TNode& node) {
  constexpr uint32_t KNoRow = KNoRecord - 1;
  if (node.Index >= m_rowOfIndex.size())
    m_rowOfIndex.resize(std::max<size_t>(node.Index + 1, m_nodes.size()), KNoRecord);
  uint32_t& row = m_rowOfIndex[node.Index];
  if (row == KNoRecord) {
    const auto found = m_coreRows.find(node.Ref);
    row = found == m_coreRows.end() ? KNoRow : found->second;
  }
  return row == KNoRow ? KNoRecord : row;
}

void CContractionHierarchyRouterForProfile::MakeLandmarks() {
  m_landmarksMade = true;
  m_coreRows.clear();
  m_rowOfIndex.clear();
  m_rowPart.clear();
  m_landmarkCosts.clear();
  m_parts.clear();
  std::vector<const TNode*> rows;
  for (size_t index = KLastVirtualNode + 1; index < m_nodes.size(); index++)
    if (NodeCore(uint32_t(index)) == KCoreNode && m_coreRows.emplace(m_nodes[index].Ref, uint32_t(rows.size())).second)
      rows.push_back(&m_nodes[index]);
  // The whole core from those: its arcs' other ends.
  struct TWay {
    uint32_t To;
    uint32_t Cost;
  };
  std::vector<std::vector<TWay>> forward;
  for (size_t r = 0; r < rows.size(); r++) {
    const TNode& node = *rows[r];
    forward.emplace_back();
    if (!MakeEdges(node)) {
      m_coreRows.clear();
      return;
    }
    // Its ways out, then its ways in, whose other ends may not list a way
    // out to it.
    const uint32_t firstIn = node.FirstEdge + node.EdgeCount[0];
    for (uint32_t e = node.FirstEdge; e < firstIn + node.EdgeCount[1]; e++) {
      const TEdge edge = m_edges[e];
      if (edge.Cost == KNoCost || edge.Arc->From == edge.Arc->To) continue;
      const TNode* other = EndOf(*edge.Arc, (edge.Flags & TEdge::KToOther) != 0);
      if (!other) continue;
      if (NodeCore(other->Index) == 0) MakeEdges(*other);
      // A core that leads out of itself: no landmarks.
      if (NodeCore(other->Index) != KCoreNode) {
        m_coreRows.clear();
        return;
      }
      const auto [at, added] = m_coreRows.emplace(other->Ref, uint32_t(rows.size()));
      if (added) rows.push_back(other);
      if (e < firstIn) forward[r].push_back({at->second, edge.Cost});
    }
  }
  const size_t n = rows.size();
  std::vector<std::vector<TWay>> backward(n);
  for (size_t r = 0; r < n; r++)
    for (const TWay& w : forward[r]) backward[w.To].push_back({uint32_t(r), w.Cost});
  // Parts joined by arcs either way.
  m_rowPart.assign(n, KNoRecord);
  std::vector<std::vector<uint32_t>> members;
  for (uint32_t r = 0; r < n; r++) {
    if (m_rowPart[r] != KNoRecord) continue;
    const uint32_t part = uint32_t(members.size());
    members.emplace_back();
    std::vector<uint32_t> stack{r};
    m_rowPart[r] = part;
    while (!stack.empty()) {
      const uint32_t u = stack.back();
      stack.pop_back();
      members[part].push_back(u);
      for (const auto* ways : {&forward[u], &backward[u]})
        for (const TWay& w : *ways)
          if (m_rowPart[w.To] == KNoRecord) {
            m_rowPart[w.To] = part;
            stack.push_back(w.To);
          }
    }
  }
  m_parts.assign(members.size(), TCorePart());
  m_landmarkCosts.assign(n * 2 * KLandmarks, KNoLandmarkBound);
  std::vector<int64_t> cost(n);
  using TEntry = std::pair<int64_t, uint32_t>;
  std::vector<TEntry> open;
  const auto search = [&](uint32_t from, const std::vector<std::vector<TWay>>& ways) {
    std::fill(cost.begin(), cost.end(), KNoLandmarkBound);
    open.clear();
    cost[from] = 0;
    open.push_back({0, from});
    while (!open.empty()) {
      std::pop_heap(open.begin(), open.end(), std::greater<>());
      const auto [c, u] = open.back();
      open.pop_back();
      if (c != cost[u]) continue;
      for (const TWay& w : ways[u])
        if (c + w.Cost < cost[w.To]) {
          cost[w.To] = c + w.Cost;
          open.push_back({cost[w.To], w.To});
          std::push_heap(open.begin(), open.end(), std::greater<>());
        }
    }
  };
  for (size_t part = 0; part < members.size(); part++) {
    const std::vector<uint32_t>& nodes = members[part];
    // The nodes furthest out in eight directions from the part's middle.
    double cx = 0;
    double cy = 0;
    for (const uint32_t r : nodes) {
      cx += rows[r]->Position.x;
      cy += rows[r]->Position.y;
    }
    cx /= double(nodes.size());
    cy /= double(nodes.size());
    std::vector<uint32_t> chosen;
    for (uint32_t k = 0; k < KLandmarks; k++) {
      const double angle = double(k) * 3.141592653589793 * 2 / KLandmarks;
      uint32_t best = nodes[0];
      double furthest = -std::numeric_limits<double>::max();
      for (const uint32_t r : nodes) {
        const double along =
            (rows[r]->Position.x - cx) * std::cos(angle) + (rows[r]->Position.y - cy) * std::sin(angle);
        if (along > furthest) {
          furthest = along;
          best = r;
        }
      }
      if (std::find(chosen.begin(), chosen.end(), best) == chosen.end()) chosen.push_back(best);
    }
    TCorePart& p = m_parts[part];
    p.Count = uint32_t(chosen.size());
    for (uint32_t slot = 0; slot < p.Count; slot++)
      for (const bool from : {true, false}) {
        search(chosen[slot], from ? forward : backward);
        for (const uint32_t r : nodes)
          m_landmarkCosts[size_t(r) * 2 * KLandmarks + (from ? 0 : KLandmarks) + slot] = cost[r];
      }
  }
}

int64_t CContractionHierarchyRouterForProfile::CorePotential(const TNode& node) noexcept {
  if (m_legPart == KNoRecord) return 0;
  const uint32_t row = CoreRow(node);
  if (row == KNoRecord || m_rowPart[row] != m_legPart) return 0;
  int64_t toEnd = 0;
  int64_t fromStart = 0;
  RowBounds(row, toEnd, fromStart);
  return toEnd - fromStart;
}

void CContractionHierarchyRouterForProfile::RowBounds(uint32_t row, int64_t& toEnd, int64_t& fromStart) const noexcept {
  const TCorePart& p = m_parts[m_legPart];
  const int64_t* costs = &m_landmarkCosts[size_t(row) * 2 * KLandmarks];
  // A node that no way joins to a landmark: a bound without its term
  // where the term would be unbounded below, and KUnreachable where
  // it would be unbounded above (kept only when every record of that end
  // is joined to the landmark, none of which the node then reaches or is
  // reached from), so that along every arc it stays a bound.
  constexpr int64_t KUnreachable = int64_t(1) << 52;
  toEnd = 0;
  fromStart = 0;
  for (uint32_t l = 0; l < p.Count; l++) {
    const int64_t* b = &m_legBounds[4 * l];
    const int64_t from = costs[l];
    const int64_t to = costs[KLandmarks + l];
    if (b[0] != KNoLandmarkBound && from != KNoLandmarkBound) toEnd = std::max(toEnd, b[0] - from);
    if (b[1] != KNoLandmarkBound) toEnd = std::max(toEnd, to != KNoLandmarkBound ? to + b[1] : KUnreachable);
    if (b[2] != KNoLandmarkBound)
      fromStart = std::max(fromStart, from != KNoLandmarkBound ? from + b[2] : KUnreachable);
    if (b[3] != KNoLandmarkBound && to != KNoLandmarkBound) fromStart = std::max(fromStart, b[3] - to);
  }
}

bool CContractionHierarchyRouterForProfile::LegCoreBounds(int64_t reference, int64_t& toEnd,
                                                          int64_t& fromStart) const noexcept {
  if (m_legPart == KNoRecord) return false;
  const auto found = m_coreRows.find(reference);
  if (found == m_coreRows.end() || m_rowPart[found->second] != m_legPart) return false;
  RowBounds(found->second, toEnd, fromStart);
  return true;
}

// A* in both directions with the averaged potentials: along an arc from u
// to v of cost l, 2l - h(u) + h(v) is never below 0 for the forward search
// (h = CorePotential) nor 2l + h(u) - h(v) for the backward one, so each
// is Dijkstra's search on those reduced costs, which are the same for the
// two, and the plain bidirectional stop holds for them: the reduced cost
// of a way from start to end is twice its cost plus a constant, which the
// two keys' sum shares. The meetings are tested as in the plain core.
void CContractionHierarchyRouterForProfile::SearchCoreDirected() {
  const auto greater = [](const TCoreOpen& a, const TCoreOpen& b) { return a.Key > b.Key; };
  const auto push = [&](int k, TSearchNode* node, uint32_t cost) {
    const int64_t h = CorePotential(*node->NodeRef);
    std::vector<TCoreOpen>& open = m_coreOpen[size_t(k)];
    open.push_back({2 * int64_t(cost) + (k == 0 ? h : -h), cost, node});
    std::push_heap(open.begin(), open.end(), greater);
  };
  // The least current entry of a search, stale ones dropped; null when none.
  const auto least = [&](int k) -> TCoreOpen* {
    std::vector<TCoreOpen>& open = m_coreOpen[size_t(k)];
    while (!open.empty()) {
      const TCoreOpen& top = open.front();
      if (top.Cost == top.Node->Cost && !(top.Node->Flags & TSearchNode::KClosed)) return &open.front();
      std::pop_heap(open.begin(), open.end(), greater);
      open.pop_back();
    }
    return nullptr;
  };
  for (auto& open : m_coreOpen) open.clear();
  // Landmark bounds when every record held back or settled at a core
  // junction lies in one part of the core that has landmarks.
  m_legPart = KNoRecord;
  if (!m_landmarksMade && ++m_coreLegs >= KCoreLegsBeforeLandmarks) MakeLandmarks();
  if (m_landmarksMade && !m_coreRows.empty()) {
    // The records each way from a leg's end into the core passes: those
    // held back and those settled at core junctions, with their costs.
    std::array<std::vector<std::pair<const TSearchNode*, int64_t>>, 2>& ends = m_legEnds;
    for (int k = 0; k < 2; k++) {
      ends[size_t(k)].clear();
      for (const TDijkstraOpenNode<TSearchNode>& entry : m_coreWaiting[size_t(k)])
        if (!(entry.Node->Flags & TSearchNode::KClosed) && Cost(entry.Node) == entry.Key)
          ends[size_t(k)].emplace_back(entry.Node, entry.Key);
      for (const TSearchNode* node : m_coreSettled[size_t(k)]) ends[size_t(k)].emplace_back(node, node->Cost);
    }
    uint32_t part = KNoRecord;
    bool one = true;
    for (int k = 0; k < 2 && one; k++)
      for (const auto& [node, cost] : ends[size_t(k)]) {
        const uint32_t row = CoreRow(*node->NodeRef);
        if (row == KNoRecord || (part != KNoRecord && m_rowPart[row] != part)) {
          one = false;
          break;
        }
        part = m_rowPart[row];
      }
    if (one && part != KNoRecord) {
      const TCorePart& p = m_parts[part];
      m_legBounds.fill(KNoLandmarkBound);
      // Whether a record of the end lacks the cost to (k = 1) or from
      // (k = 0) each landmark.
      std::array<bool, KLandmarks> lacking[2]{};
      for (int k = 0; k < 2; k++)
        for (const auto& [node, o] : ends[size_t(k)]) {
          const int64_t* costs = &m_landmarkCosts[size_t(CoreRow(*node->NodeRef)) * 2 * KLandmarks];
          for (uint32_t l = 0; l < p.Count; l++) {
            int64_t* b = &m_legBounds[4 * l];
            const int64_t from = costs[l];
            const int64_t to = costs[KLandmarks + l];
            if (k == 1) {
              // To the end, through the backward search's records.
              if (from != KNoLandmarkBound) b[0] = std::min(b[0], o + from);
              if (to != KNoLandmarkBound)
                b[1] = std::min(b[1], o - to);
              else
                lacking[1][l] = true;
            } else {
              if (from != KNoLandmarkBound)
                b[2] = std::min(b[2], o - from);
              else
                lacking[0][l] = true;
              if (to != KNoLandmarkBound) b[3] = std::min(b[3], o + to);
            }
          }
        }
      for (uint32_t l = 0; l < p.Count; l++) {
        if (lacking[1][l]) m_legBounds[4 * l + 1] = KNoLandmarkBound;
        if (lacking[0][l]) m_legBounds[4 * l + 2] = KNoLandmarkBound;
      }
      m_legPart = part;
    }
  }
  for (int k = 0; k < 2; k++)
    for (const TDijkstraOpenNode<TSearchNode>& entry : m_coreWaiting[size_t(k)])
      if (!(entry.Node->Flags & TSearchNode::KClosed) && Cost(entry.Node) == entry.Key) {
        push(k, entry.Node, entry.Key);
        Meet(entry.Node);
      }
  for (;;) {
    const TCoreOpen* top[2] = {least(0), least(1)};
    if (!top[0] || !top[1]) break;
    if (m_bestMeeting != TDijkstra<CContractionHierarchyRouterForProfile, TSearchNode, int64_t, 0>::KNoMeeting &&
        top[0]->Key + top[1]->Key >= 2 * int64_t(m_bestMeeting))
      break;
    const int k = top[0]->Key < top[1]->Key ? 0 : 1;
    TSearchNode* node = top[size_t(k)]->Node;
    std::vector<TCoreOpen>& open = m_coreOpen[size_t(k)];
    std::pop_heap(open.begin(), open.end(), greater);
    open.pop_back();
    // The steps of TDijkstra::CalculateRouteStep, keyed by potential.
    Close(node);
    const uint64_t cost = node->Cost;
    if (cost <= KMaxSearchCost) {
      TArcIterator arcs(*this, node, k == 0);
      while (arcs.Next()) {
        const uint64_t reached = cost + arcs.Cost();
        if (reached > KMaxSearchCost) continue;
        TSearchNode* other = arcs.Node();
        const uint32_t key = uint32_t(reached);
        if (IsOpen(other) && key >= other->Cost) continue;
        Set(other, key, arcs.Arc());
        push(k, other, key);
      }
    }
    Meet(node);
    if (m_coreLeaks) break;
  }
}

CContractionHierarchyRouterForProfile::TSearchNode* CContractionHierarchyRouterForProfile::ArrivalFromCore(
    bool forward, uint64_t reached, const TSearchNode& closed, TNodeRef node, uint32_t index, int64_t arc,
    bool leaves) {
  if (!leaves || CoreRecord(&closed) || reached >= closed.Cost) return nullptr;
  TSearchRecords& records = m_records[forward ? 0 : 1];
  TSearchNode* own = records.Find(index, -arc, m_generation);
  if (!own) return &records.Add(node, index, -arc, m_generation, forward);
  return (own->Flags & TSearchNode::KClosed) ? nullptr : own;
}

void CContractionHierarchyRouterForProfile::Meet(TSearchNode* node) {
  const TSearchNode* reached = nullptr;
  MeetingPartner(node, !node->Forward, &reached);
  if (reached && uint64_t(node->Cost) + reached->Cost < m_bestMeeting) {
    m_bestMeeting = uint64_t(node->Cost) + reached->Cost;
    m_meeting = node;
    m_meetingPartner = reached;
  }
}

CContractionHierarchyRouterForProfile::TArcIterator::TArcIterator(CContractionHierarchyRouterForProfile& router,
                                                                  TSearchNode* node, bool forward)
    : m_router(router), m_node(node), m_forward(forward) {
  // Only an arrival by an arc with a restriction list has a record of its
  // own (TSearchNode::Arrival), and only such an arc forbids a way on.
  if (node->ParentArc && node->Arrival) m_previous = node->ParentRecord;
  if (node->Index < router.m_edgeRuns.size() && router.m_edgeRuns[node->Index].First != KNoRecord) {
    const TEdgeRun& run = router.m_edgeRuns[node->Index];
    m_firstEdge = run.First + (forward ? 0 : run.Count[0]);
    m_edgeCount = run.Count[forward ? 0 : 1];
  } else if (router.MakeEdges(*node->NodeRef)) {
    const TNode& here = *node->NodeRef;
    m_firstEdge = here.FirstEdge + (forward ? 0 : here.EdgeCount[0]);
    m_edgeCount = here.EdgeCount[forward ? 0 : 1];
  }
}

bool CContractionHierarchyRouterForProfile::MakeEdges(const TNode& node) {
  if (node.FirstEdge == TNode::KIrregular) return false;
  if (node.FirstEdge != KNoRecord) return true;
  if (node.Ref <= KLastVirtualNode) return false;
  // Virtual records change from leg to leg: a node that names one keeps
  // being read through its arc list.
  for (const int64_t ref : node.Arcs)
    if (ref <= KLastVirtualArc) {
      node.FirstEdge = TNode::KIrregular;
      return false;
    }
  const size_t first = m_edges.size();
  for (size_t position = 0; position < node.Arcs.size(); position++) {
    const TArc* a = StoredArcOf(node, position);
    if (!a) continue;
    if (a->From <= KLastVirtualNode || a->To <= KLastVirtualNode) {
      node.FirstEdge = TNode::KIrregular;
      return false;
    }
  }
  // The ways of each direction in the order of the node's arcs.
  for (const bool forward : {true, false}) {
    const size_t start = m_edges.size();
    for (size_t position = 0; position < node.Arcs.size(); position++) {
      const TArc* a = StoredArcOf(node, position);
      if (!a) continue;
      const bool toOther = a->From == node.Ref;
      const int64_t other = toOther ? a->To : a->From;
      if (CHAgainstOneWay(*a, forward ? node.Ref : other)) continue;
      TEdge edge;
      edge.Ref = a->Ref;
      edge.Arc = a;
      edge.Cost = a->Cost;
      if (toOther) edge.Flags |= TEdge::KToOther;
      if (a->Restrictions) edge.Flags |= TEdge::KRestricted;
      m_edges.push_back(edge);
    }
    node.EdgeCount[forward ? 0 : 1] = uint32_t(m_edges.size() - start);
  }
  node.FirstEdge = uint32_t(first);
  if (node.Index >= m_edgeRuns.size()) m_edgeRuns.resize(std::max<size_t>(node.Index + 1, m_edgeRuns.size() * 2));
  m_edgeRuns[node.Index] = TEdgeRun{node.FirstEdge, {node.EdgeCount[0], node.EdgeCount[1]}};
  // In the core when every usable arc is a loop or listed at its other end
  // as well (the arcs a node lists that climb the hierarchy are listed only
  // there).
  bool core = false;
  for (size_t position = 0; position < node.Arcs.size(); position++) {
    const TArc* a = StoredArcOf(node, position);
    if (!a || a->Cost == KNoCost) continue;
    if (a->From == a->To) {
      core = true;
      continue;
    }
    const TNode* other = EndOf(*a, a->From == node.Ref);
    if (!other || std::find(other->Arcs.begin(), other->Arcs.end(), a->Ref) == other->Arcs.end()) {
      core = false;
      break;
    }
    core = true;
  }
  if (node.Index >= m_nodeCore.size()) m_nodeCore.resize(std::max<size_t>(node.Index + 1, m_nodeCore.size() * 2), 0);
  m_nodeCore[node.Index] = core ? KCoreNode : KOuterNode;
  return true;
}

bool CContractionHierarchyRouterForProfile::TArcIterator::NextEdge() {
  CContractionHierarchyRouterForProfile& r = m_router;
  const bool left = (m_node->Flags & KLeftArea) != 0;
  TSearchRecords& records = r.m_records[m_forward ? 0 : 1];
  while (m_position < m_edgeCount) {
    TEdge& e = r.m_edges[m_firstEdge + m_position++];
    const int64_t ref = e.Ref;
    // Never back along the arc the node was reached by.
    if (ref == r.m_startSplitArc || ref == r.m_endSplitArc || ref == m_node->ParentArc) continue;
    r.m_arcHits++;
    uint32_t cost = e.Cost;
    // A stored arc leaves the private area around a leg's end.
    bool leaves = true;
    if (cost == KNoCost) {
      if (!CHOpenedCost(r.m_openedArcs, ref, left, cost)) continue;
      leaves = false;
    }
    if (m_previous && (e.Flags & TEdge::KRestricted)) {
      const bool forbidden = m_forward ? e.Arc->Restricted(*m_previous) : m_previous->Restricted(*e.Arc);
      if (forbidden) continue;
    }
    if (!e.Target) {
      if (e.Flags & TEdge::KNoTarget) continue;
      e.Target = r.EndOf(*e.Arc, (e.Flags & TEdge::KToOther) != 0);
      if (!e.Target) {
        e.Flags |= TEdge::KNoTarget;
        continue;
      }
      e.TargetIndex = e.Target->Index;
    } else {
      r.m_nodeHits++;
    }
    const int64_t arrival = (e.Flags & TEdge::KRestricted) ? ref : 0;
    TSearchNode* destination = records.Find(e.TargetIndex, arrival, r.m_generation);
    if (destination && (destination->Flags & TSearchNode::KClosed)) {
      // Below the core a settled record is final (ArrivalFromCore).
      if (!r.m_meetOnReach) continue;
      destination = r.ArrivalFromCore(m_forward, uint64_t(m_node->Cost) + cost, *destination, e.Target, e.TargetIndex,
                                      ref, leaves);
      if (!destination) continue;
    } else if (!destination) {
      destination = &records.Add(e.Target, e.TargetIndex, arrival, r.m_generation, m_forward);
    }
    m_arc = ref;
    m_cost = cost;
    m_destination = destination;
    r.m_stepLeavesArea = leaves;
    r.m_stepFrom = m_node;
    r.m_stepArc = e.Arc;
    return true;
  }
  return false;
}

bool CContractionHierarchyRouterForProfile::TArcIterator::Next() {
  if (m_firstEdge != KNoRecord) return NextEdge();
  CContractionHierarchyRouterForProfile& r = m_router;
  const TNode& here = *m_node->NodeRef;
  while (m_position < here.Arcs.size()) {
    const size_t position = m_position++;
    const int64_t ref = here.Arcs[position];
    // Never back along the arc the node was reached by.
    if (ref == r.m_startSplitArc || ref == r.m_endSplitArc || ref == m_node->ParentArc) continue;
    const TArc* a = r.StoredArcOf(here, position);
    if (!a) continue;
    const bool toOther = a->From == here.Ref;
    const int64_t other = toOther ? a->To : a->From;
    if (CHAgainstOneWay(*a, m_forward ? here.Ref : other)) continue;
    uint32_t cost = a->Cost;
    const bool left = (m_node->Flags & KLeftArea) != 0;
    bool leaves = left || ref > KLastVirtualArc;
    if (cost == KNoCost) {
      if (!CHOpenedCost(r.m_openedArcs, ref, left, cost)) continue;
      leaves = false;
    }
    if (m_previous && m_previous->Restrictions) {
      const bool forbidden = m_forward ? a->Restricted(*m_previous) : m_previous->Restricted(*a);
      if (forbidden) continue;
    }
    const TNode* node = r.EndOf(*a, toOther);
    if (!node) continue;
    TSearchRecords& records = r.m_records[m_forward ? 0 : 1];
    const int64_t arrival = a->Restrictions ? ref : 0;
    TSearchNode* destination = records.Find(*node, arrival, r.m_generation);
    if (destination && (destination->Flags & TSearchNode::KClosed)) {
      // Below the core a settled record is final (ArrivalFromCore).
      if (!r.m_meetOnReach) continue;
      destination =
          r.ArrivalFromCore(m_forward, uint64_t(m_node->Cost) + cost, *destination, node, node->Index, ref, leaves);
      if (!destination) continue;
    } else if (!destination) {
      destination = &records.Add(node, arrival, r.m_generation, m_forward);
    }
    m_arc = ref;
    m_cost = cost;
    m_destination = destination;
    r.m_stepLeavesArea = leaves;
    r.m_stepFrom = m_node;
    r.m_stepArc = a;
    return true;
  }
  return false;
}

void CContractionHierarchyRouterForProfile::CreateRouteArcArray() {
  m_routeArcs.clear();
  m_routeGeometry.clear();
  if (!m_forwardMeeting || !m_backwardMeeting) throw Result(KErrorNotFound);
  std::vector<TArcRef>& arcs = m_legArcs;
  arcs.clear();
  // Walks the parent arcs of one search; a walk longer than the search's
  // records would be a cycle, which consistent data cannot make.
  const auto walk = [&arcs](const TSearchNode* node, const TSearchRecords& records) {
    size_t steps = 0;
    while (node->ParentArc) {
      if (++steps > records.Size()) throw Result(KErrorCorrupt);
      const TArc* a = node->ParentRecord;
      arcs.push_back(a);
      const int64_t previous = a->From == node->NodeRef->Ref ? a->To : a->From;
      if (!node->Parent || node->Parent->NodeRef->Ref != previous) throw Result(KErrorCorrupt);
      node = node->Parent;
    }
  };
  walk(m_forwardMeeting, m_records[0]);
  std::reverse(arcs.begin(), arcs.end());
  walk(m_backwardMeeting, m_records[1]);
  TNodeRef h = m_startNode->NodeRef;
  for (const TArc* a : arcs) {
    ExpandArc(h, a);
    h = OtherEnd(*a, *h);
  }
  // The point arrays no longer grow this leg: the views hold.
  for (size_t k = 0; k < m_routeArcs.size(); k++) {
    const TRouteGeometry& g = m_routeGeometry[k];
    ContourView& view = m_routeArcs[k].Geometry;
    switch (g.Store) {
      case TGeometryStore::Arcs:
        view = ContourView(m_arcPoints.data() + g.Run.First, g.Run.Count, g.Run.Closed);
        break;
      case TGeometryStore::Leg:
        view = ContourView(m_legPoints.data() + g.Run.First, g.Run.Count, g.Run.Closed);
        break;
      case TGeometryStore::Virtual:
        view = m_virtualGeometry[g.Run.First].ContourByIndex(0);
        break;
    }
  }
}

CContractionHierarchyRouterForProfile::TNodeRef CContractionHierarchyRouterForProfile::OtherEnd(const TArc& arc,
                                                                                                const TNode& entry) {
  const bool to = arc.From == entry.Ref;
  if (const TNode* node = EndOf(arc, to)) return node;
  return Node(to ? arc.To : arc.From, false);
}

void CContractionHierarchyRouterForProfile::ExpandArc(TNodeRef entry, TArcRef arc) {
  // A stored shortcut entered at one of its ends expands into the same road
  // arcs, with the same geometries, every time while the store keeps its
  // records: expanded once, its arcs are copied.
  int side = -1;
  if (arc->IsShortcut() && entry) side = entry->Ref == arc->From ? 0 : entry->Ref == arc->To ? 1 : -1;
  if (side >= 0 && arc->ExpansionStart[side] != KNoRecord) {
    const auto first = ptrdiff_t(arc->ExpansionStart[side]);
    const auto count = ptrdiff_t(arc->ExpansionCount[side]);
    m_routeArcs.insert(m_routeArcs.end(), m_expandedArcs.begin() + first, m_expandedArcs.begin() + first + count);
    m_routeGeometry.insert(m_routeGeometry.end(), m_expandedGeometry.begin() + first,
                           m_expandedGeometry.begin() + first + count);
    return;
  }
  const size_t firstRouteArc = m_routeArcs.size();
  // An explicit stack instead of recursion, so that a deep hierarchy
  // cannot overflow the thread's stack; the top is expanded next. Its
  // memory is kept from one arc to the next.
  std::vector<TExpansionStep>& stack = m_expansionStack;
  stack.clear();
  stack.push_back({entry, arc});
  size_t steps = 0;
  while (!stack.empty()) {
    if (++steps > KCHMaxExpansionSteps) throw Result(KErrorCorrupt);
    const TExpansionStep step = stack.back();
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
    const TArc* p1 = PartOf(a, 0);
    const TArc* p2 = PartOf(a, 1);
    const int64_t h = step.Entry->Ref;
    // The part that starts at the entry node goes first; the other starts
    // where it ends.
    if (p1->From != h && p1->To != h) std::swap(p1, p2);
    if (p1->From != h && p1->To != h) throw Result(KErrorCorrupt);
    const int64_t middle = p1->From == h ? p1->To : p1->From;
    if (p2->From != middle && p2->To != middle) throw Result(KErrorCorrupt);
    if (stack.size() >= KCHMaxExpansionDepth) throw Result(KErrorCorrupt);
    stack.push_back({OtherEnd(*p1, *step.Entry), p2});
    stack.push_back({step.Entry, p1});
  }
  // Kept when every road arc's geometry lies in the arc points, which the
  // store keeps as long as the arcs.
  if (side < 0) return;
  for (size_t k = firstRouteArc; k < m_routeGeometry.size(); k++)
    if (m_routeGeometry[k].Store != TGeometryStore::Arcs) return;
  arc->ExpansionStart[side] = uint32_t(m_expandedArcs.size());
  arc->ExpansionCount[side] = uint32_t(m_routeArcs.size() - firstRouteArc);
  m_expandedArcs.insert(m_expandedArcs.end(), m_routeArcs.begin() + ptrdiff_t(firstRouteArc), m_routeArcs.end());
  m_expandedGeometry.insert(m_expandedGeometry.end(), m_routeGeometry.begin() + ptrdiff_t(firstRouteArc),
                            m_routeGeometry.end());
}

void CContractionHierarchyRouterForProfile::AppendRouteArc(TArcRef arc, TNodeRef entry) {
  CRouteArc routeArc;
  routeArc.Arc = arc;
  routeArc.Entry = entry;
  if (!routeArc.Entry) throw Result(KErrorCorrupt);
  // Where the geometry lies; the view is made once the leg's arcs are.
  TRouteGeometry where;
  if (arc->Ref >= 0 && arc->Ref <= KLastVirtualArc) {
    const Contour& forward = m_virtualGeometry[size_t(arc->Ref)];
    where.Store = TGeometryStore::Virtual;
    where.Run = TGeometryRun{uint32_t(arc->Ref), uint32_t(forward.Points()), forward.Closed()};
    if (forward.Points() && !CHSameOnCurvePosition(forward.Point(0), routeArc.Entry->Position)) {
      where.Store = TGeometryStore::Leg;
      where.Run.First = uint32_t(m_legPoints.size());
      m_legPoints.insert(m_legPoints.end(), forward.PointVector().rbegin(), forward.PointVector().rend());
      routeArc.Reversed = true;
    }
  } else {
    where.Run = StoredArcGeometry(*arc, false);
    if (where.Run.Count && !CHSameOnCurvePosition(m_arcPoints[where.Run.First], routeArc.Entry->Position)) {
      where.Run = StoredArcGeometry(*arc, true);
      routeArc.Reversed = true;
    }
  }
  m_routeArcs.push_back(routeArc);
  m_routeGeometry.push_back(where);
}

// 2^13 slots of road texts (some 2.5 MB).
constexpr int KRoadTextSlotBits = 13;

size_t CContractionHierarchyRouterForProfile::RoadTextSlot(const MapObject& road) const noexcept {
  // Roads loaded together lie near each other in memory and along routes:
  // their slots lie near each other too, so that a route's roads share
  // the table's pages.
  const uint64_t address = reinterpret_cast<uintptr_t>(&road);
  return size_t(address >> 7) & ((size_t(1) << KRoadTextSlotBits) - 1);
}

void CContractionHierarchyRouterForProfile::FetchRoadTexts(const MapObject& road) const noexcept {
  if (m_roadTextPlaces.empty()) return;
  const uint16_t place = m_roadTextPlaces[RoadTextSlot(road)];
  if (!place) return;
  const TRoadTextSlot* slot = &m_roadTextSlots[place - 1];
  constexpr uintptr_t KLine = 64;
  const uintptr_t end = reinterpret_cast<uintptr_t>(slot + 1);
  for (uintptr_t line = reinterpret_cast<uintptr_t>(slot) & ~(KLine - 1); line < end; line += KLine)
    __builtin_prefetch(reinterpret_cast<const void*>(line));
}

const CContractionHierarchyRouterForProfile::TRoadTexts& CContractionHierarchyRouterForProfile::RoadTexts(
    const MapObject& road) {
  constexpr size_t KSlots = size_t(1) << KRoadTextSlotBits;
  static_assert(KSlots <= std::numeric_limits<uint16_t>::max());
  if (m_roadTextPlaces.empty()) {
    m_roadTextPlaces.assign(KSlots, 0);
    m_roadTextSlots.reserve(KSlots);
    m_roadTextsLocale = m_locale;
  } else if (m_roadTextsLocale != m_locale) {
    std::fill(m_roadTextPlaces.begin(), m_roadTextPlaces.end(), uint16_t(0));
    m_roadTextSlots.clear();
    m_roadTextsLocale = m_locale;
  }
  uint16_t& place = m_roadTextPlaces[RoadTextSlot(road)];
  if (!place) {
    m_roadTextSlots.emplace_back();
    place = uint16_t(m_roadTextSlots.size());
  }
  TRoadTextSlot& slot = m_roadTextSlots[place - 1];
  const uint64_t generation = TurnRoadsGeneration();
  if (slot.Road == &road && slot.Generation == generation) return slot.Texts;
  slot.Road = &road;
  slot.Generation = generation;
  TRoadTexts& texts = slot.Texts;
  texts.Name = road.StringAttributeForLocale(Text(), m_locale.c_str());
  const Text attributes = road.StringAttributes();
  texts.Reference = attributes.Attribute(Text(u"ref"));
  texts.Destination = attributes.Attribute(Text(u"_d"));
  texts.Info = road.FeatureInfo();
  return texts;
}

void CContractionHierarchyRouterForProfile::AppendRoute(Route& route) {
  if (m_routeArcs.empty() || !m_startNode) return;
  // The geometry before each arc's: the route's last segment's, then the
  // previous arc's.
  Contour lastSegment;
  ContourView previousView;
  bool hasPrevious = false;
  int section = 0;
  if (!route.Segments.empty()) {
    lastSegment = route.Segments.back()->Path;
    previousView = lastSegment.ContourByIndex(0);
    hasPrevious = true;
    section = route.Segments.back()->Section + 1;
  }
  size_t first = 0;
  size_t last = m_routeArcs.size();
  if (m_routeArcs[first].Geometry.Length() == 0) first++;
  if (last - first >= 2 && m_routeArcs[last - 1].Geometry.Length() == 0) last--;
  // The name of an arc in a direction of travel, which fixes its geometry:
  // 0 for the split pieces, whose geometry is the leg's own.
  const auto arcName = [](const CRouteArc& arc) -> uint64_t {
    return arc.Arc->Ref <= KLastVirtualArc ? 0 : uint64_t(arc.Arc->Ref) * 2 + (arc.Reversed ? 1 : 0);
  };
  // The arcs' records lie scattered in the store: read in a pass of their
  // own, their loads overlap, where the loop below would wait for each in
  // turn behind the work on the arc before; so do the times' divisions.
  const auto wordOf = [](uint32_t routeInfo) {
    FeatureInfo word;
    word.SetField(FeatureInfo::Field::RawValue, routeInfo);
    return word;
  };
  std::vector<TRouteArcFacts>& facts = m_routeArcFacts;
  facts.resize(last - first);
  RouteBuilder builder(route);
  size_t points = 0;
  // The speed of the last word: consecutive arcs mostly lie on one road.
  uint32_t speedWord = 0;
  double speed = 0;
  bool speedKnown = false;
  for (size_t i = first; i < last; i++) {
    const CRouteArc& ra = m_routeArcs[i];
    points += ra.Geometry.Points();
    const TArc& a = *ra.Arc;
    const double metres = a.Metres[ra.Reversed ? 1 : 0];
    if (!speedKnown || a.RouteInfo != speedWord) {
      speed = m_profileInternal.ArcSpeed(TExtendedRoadType(wordOf(a.RouteInfo)));
      speedWord = a.RouteInfo;
      speedKnown = true;
    }
    const double time = std::isnan(metres) ? metres : TProfileInternal::TimeAtSpeed(metres, speed);
    facts[i - first] = TRouteArcFacts{arcName(ra), metres, time, a.RouteInfo};
  }
  builder.Reserve(last - first, points);
  // The headings the turn measured on the roads' arms, which the builder
  // takes where the route's own points give the same.
  TJunctionHeadings headings;
  // The road's texts and word, looked up again only where the road
  // changes: consecutive arcs mostly lie on one road.
  const MapObject* named = nullptr;
  uint64_t namedGeneration = 0;
  const TRoadTexts* texts = &m_noRoadTexts;
  // The name of the arc before the junction (0 at the leg's start).
  uint64_t previousName = 0;
  // Each junction's turn and facts, made anew in place at every arc (the
  // turn's texts keep their room from one junction to the next).
  Turn turn;
  TJunctionInfo junction;
  for (size_t i = first; i < last; i++) {
    const CRouteArc& ra = m_routeArcs[i];
    const ContourView& g = ra.Geometry;
    if (g.Points() == 0) continue;
    const Point junctionPoint = g.Point(0).ToPoint();
    const TRouteArcFacts& fact = facts[i - first];
    const uint64_t name = fact.Name;
    // The points of the arc after next, which the builder copies and
    // measures first, are fetched while this arc and the next are built.
    if (i + 2 < last) {
      const ContourView& ahead = m_routeArcs[i + 2].Geometry;
      if (const OutlinePoint* points = ahead.OutlinePoints(); points && ahead.Points()) {
        __builtin_prefetch(points);
        __builtin_prefetch(points + ahead.Points() - 1);
      }
    }
    // While this junction's turn is made, the turn kept between the next
    // two arcs is fetched, and the next junction's note's kept turn and
    // arms (and the one after's note) unless a turn is kept between this
    // arc and the next.
    if (i + 1 < last && m_routeArcs[i + 1].Geometry.Points()) {
      const uint64_t nextName = facts[i + 1 - first].Name;
      const bool further = i + 2 < last && m_routeArcs[i + 2].Geometry.Points();
      // The next arc's road, where the turn is kept: its texts are fetched
      // too when they differ from this arc's.
      const MapObject* nextRoad = nullptr;
      if (!name || !nextName || !ArcTurnKept(name, nextName, &nextRoad)) {
        const Point afterNext = further ? m_routeArcs[i + 2].Geometry.Point(0).ToPoint() : Point();
        FetchTurnAhead(m_routeArcs[i + 1].Geometry.Point(0).ToPoint(), further ? &afterNext : nullptr);
      } else if (nextRoad && nextRoad != named) {
        FetchRoadTexts(*nextRoad);
      }
      const uint64_t afterName = further ? facts[i + 2 - first].Name : 0;
      if (nextName && afterName) FetchArcTurn(nextName, afterName);
    }
    const MapObject* object = nullptr;
    if (hasPrevious && previousName && name)
      CreateArcTurn(previousName, name, turn, junction, junctionPoint, previousView, g, &object, &m_splitPoints,
                    &headings);
    else
      CreateTurn(turn, junction, junctionPoint, hasPrevious ? &previousView : nullptr, g, &object, &m_splitPoints,
                 nullptr, &headings);
    previousName = name;
    if (i == first || object != named || TurnRoadsGeneration() != namedGeneration) {
      named = object;
      namedGeneration = TurnRoadsGeneration();
      texts = object ? &RoadTexts(*object) : &m_noRoadTexts;
    }
    // The arc measured on the ground in full, as its length in whole metres
    // is a metre out on each arc of a route: once in each direction, kept
    // with the record (read again here: the arc may have come earlier in
    // this route).
    double metres = fact.Metres;
    double time = fact.Time;
    if (std::isnan(metres)) {
      const TArc& a = *ra.Arc;
      double& known = a.Metres[ra.Reversed ? 1 : 0];
      metres = known;
      if (std::isnan(metres)) {
        metres = double(a.Length);
        if (g.Points() >= 2) {
          metres = ArcDistance(*m_mainDb, g.OutlinePoints(), g.OutlinePoints() + g.Points());
          known = metres;
        }
      }
      time = m_profileInternal.ArcTime(nullptr, TExtendedRoadType(wordOf(fact.RouteInfo)), metres, true);
    }
    builder.AppendSegment(junction, turn.JunctionName, turn.JunctionRef, g, texts->Name, texts->Reference,
                          texts->Destination, texts->Info, metres, time, section, &headings);
    previousView = g;
    hasPrevious = true;
  }
}

void CContractionHierarchyRouterForProfile::NewSearchGeneration() {
  // A new generation unstamps every search slot; when the stamps wrap
  // round, the slots are emptied once.
  if (++m_generation == 0) {
    for (TSearchRecords& records : m_records) records.ClearSlots();
    m_generation = 1;
  }
  for (TSearchRecords& records : m_records) records.Clear();
  m_coreLeaks = false;
}

void CContractionHierarchyRouterForProfile::ClearRoute() {
  NewSearchGeneration();
  m_stepFrom = nullptr;
  m_routeArcs.clear();
  m_routeGeometry.clear();
  m_legPoints.clear();
  m_startNode = nullptr;
  m_endNode = nullptr;
  m_forwardMeeting = nullptr;
  m_backwardMeeting = nullptr;
  m_arcHits = m_arcLoads = m_nodeHits = m_nodeLoads = 0;
  m_startSplitArc = m_endSplitArc = 0;
  m_openedArcs.clear();
  m_virtualArcs.fill(nullptr);
  m_virtualNodes.fill(nullptr);
  for (Contour& g : m_virtualGeometry) {
    g.Clear();
    g.SetClosed(false);
  }
  m_splitPoints.clear();
}

}  // namespace VeldspireCore::Router
