// The A* router: the leg search, the restricted areas at the route's ends,
// the turn prices at junctions and the building of a found leg into a
// route or a contour. The Dijkstra searches over the same graph (the
// reachable area and the matrix) are in veldspire_astar_router_dijkstra.cpp.
#include "routing/veldspire_astar_router.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

#include "base/veldspire_result.h"
#include "base/veldspire_string.h"
#include "draw/veldspire_map.h"
#include "geometry/veldspire_contour.h"
#include "mapdata/veldspire_map_data.h"
#include "mapdata/veldspire_map_object.h"
#include "routing/veldspire_dynamic_routing_info.h"
#include "routing/veldspire_junction_info.h"
#include "routing/veldspire_lr_point.h"
#include "routing/veldspire_route.h"
#include "routing/veldspire_route_builder.h"
#include "routing/veldspire_route_estimate.h"
#include "routing/veldspire_route_param.h"

namespace VeldspireCore::AStar {

namespace {

using Router::KNoCost;

constexpr float KSinglePi = std::numbers::pi_v<float>;

// An angle turned round to point the other way.
double TurnedRound(double angle) noexcept { return angle < 0 ? angle + KSinglePi : angle - KSinglePi; }

// The comparison is exact, without a tolerance, so a node matches an end of its arc only when both
// carry identical coordinates. A control point of a curve never matches.
bool SamePosition(const OutlinePoint& p, const Point& q) noexcept {
  return p.type == PointType::OnCurve && p.x == q.x && p.y == q.y;
}

// The geometry of the arc as travelled from `from`.
Contour DirectedContour(const TArc& arc, const CNode* from, bool* forward) {
  Contour g = arc.GetContour();
  const bool along = g.Points() > 0 && SamePosition(g.Point(0), from->Point);
  // An arc whose first point is not the node is taken to end there and is turned round; the other
  // end is not compared. An arc that begins and ends at the same point therefore counts as
  // travelled forward.
  if (!along) std::reverse(g.OutlinePointData(), g.OutlinePointData() + g.Points());
  if (forward) *forward = along;
  return g;
}

FeatureInfo WordFeature(uint32_t word) noexcept {
  FeatureInfo info;
  info.SetField(FeatureInfo::Field::RawValue, word);
  return info;
}

// The feature info of no road object.
FeatureInfo NoFeature() noexcept { return WordFeature(0x800); }

uint32_t SaturatingSum(uint32_t a, uint32_t b) noexcept {
  Router::TRouteCost sum(a);
  sum += b;
  return sum.Value();
}

}  // namespace

CRouter::CRouter(std::shared_ptr<CMap> map, const std::vector<CMapDataBase*>& databases, bool useStoredTable,
                 const Rect* clip)
    : Router::CRouter(map),
      m_graph(std::make_unique<CRouteInfo>(map, databases, useStoredTable, false, clip, nullptr)) {
  if (!databases.front()) throw Result(KErrorGeneral);
  m_drivingSideKnown = databases.front()->DrivingSideKnown();
  // The greatest distance from the equator is found once for the graph. Degrees of longitude are
  // shortest there, and PrepareEstimate() needs that shortest length to keep the estimate from
  // exceeding the true cost.
  for (const CNode& node : m_graph->Nodes())
    m_graphMaxLatitude = std::max(m_graphMaxLatitude, std::fabs(double(node.Latitude)));
  SetProfileInternal();
}

CRouter::~CRouter() {
  // Temporary nodes refer to arcs of the graph; the graph removes them.
  m_routeNodes.clear();
  m_open.clear();
}

std::shared_ptr<const Router::TRoadTypeArray> CRouter::RoadTypeArray() { return m_graph->RoadTypes(); }

bool CRouter::ArcIntersects(const void* arc, const Router::CPolygonSpeedLimit& limit) const {
  return static_cast<const TArc*>(arc)->Intersects(limit);
}

Rect CRouter::Extent() { return m_graph->Bounds(); }

// An arc stores the road type for travel from its StartNode. The other direction has its own entry
// in the table, found through ReverseIndex, so costs and restrictions must be looked up with this
// index and not with arc.RoadType.
uint32_t CRouter::RoadTypeFrom(const TArc& arc, const CNode* from) const noexcept {
  if (from == arc.StartNode) return arc.RoadType;
  return (*m_graph->RoadTypes())[arc.RoadType].ReverseIndex;
}

// The leg.

void CRouter::CalculateRoute(const RoutePointInternal& start, const RoutePointInternal& end, bool snapToNearestJunction,
                             uint64_t* routeCost, RouteCreationData* statistics) {
  if (routeCost) *routeCost = 0;
  if (statistics) *statistics = RouteCreationData();
  StartRoute(start, end, snapToNearestJunction);
  // Each step settles one state. The loop ends when the end node is settled; when the two ends are
  // not connected, the step throws and the cost stays at the 0 set above.
  while (CalculateRouteStep()) {
  }
  // With start and end on one node no state is ever opened and m_bestCostToEnd is still KNoCost,
  // so the cost of 0 is given here.
  if (routeCost) *routeCost = m_startNode == m_endNode ? 0 : m_bestCostToEnd;
  m_routeCalculationCost = m_stepCount;
}

void CRouter::PrepareEstimate() {
  m_estimateWeight = Router::EstimateLowestWeight(m_profileInternal);
  // The ends can lie farther from the equator than the graph's nodes. With 52.1 for the graph,
  // 52.3 for the start and -53 for the end, the scale is taken at 53. Both ends must therefore be
  // known before this runs.
  double latitude = std::max(m_graphMaxLatitude, std::fabs(double(m_startNode->Latitude)));
  m_longitudeFactor = Router::EstimateLongitudeScale(std::max(latitude, std::fabs(m_endLatitude)));
}

void CRouter::StartRoute(const RoutePointInternal& start, const RoutePointInternal& end, bool snap) {
  ClearRoute();
  // The links are made of the graph without route points; they number
  // the search states whatever the leg is expanded from.
  MakeLinks();
  // Dynamic routing information can depend on the single arc, while a link keeps just a road type
  // and a length. With such information the search goes through the arcs themselves.
  m_useLinks = !m_profileInternal.DynamicRoutingInfo;
  // This comes after MakeLinks(), which sizes the price table and empties the kept key when it
  // builds the links anew.
  if (m_useLinks) CheckTurnPrices();
  m_startNode = m_graph->Node(start, m_profileInternal, snap, true, &m_headingConnector);
  m_endNode = m_graph->Node(end, m_profileInternal, snap, false, nullptr);
  m_endLongitude = m_endNode->Longitude;
  m_endLatitude = m_endNode->Latitude;
  PrepareEstimate();
  // Both ends are authorised before the first expansion, since the cost of a restricted road
  // depends on whether the node it leads to is authorised.
  AuthoriseNodeRecursively(m_startNode, true);
  AuthoriseNodeRecursively(m_endNode, false);
  // The place of an arc in m_extraArcs becomes part of its state number, so the list must be
  // complete before any state is opened and must not change during the leg.
  for (const auto& extra : m_graph->ExtraNodes()) {
    m_extraArcs.push_back(&extra->FirstArc);
    m_extraArcs.push_back(&extra->SecondArc);
    // The nodes whose arcs the route points changed are expanded from
    // their arcs, not from the links.
    for (const TArc* a : std::array<const TArc*, 3>{&extra->FirstArc, &extra->SecondArc, extra->SplitArc}) {
      if (!a) continue;
      for (const CNode* x : std::array<const CNode*, 2>{a->StartNode, a->EndNode}) {
        const uint32_t k = x ? NodeIndexOf(x) : KNoNode;
        if (k != KNoNode && k < m_touched.size()) m_touched[k] = m_generation;
      }
    }
  }
  // One state for each link and two for each extra arc, one per direction: 5000 links and two
  // extra nodes, which bring four arcs, make 5008 states.
  const size_t states = m_links.size() + 2 * m_extraArcs.size();
  if (states >= KNoState) throw Result(KErrorNoMemory);
  // The array only grows. States of earlier legs stay in it and are told apart by their
  // generation, so nothing has to be cleared.
  if (m_states.size() < states) m_states.resize(states);
  // Start and end on one node: the first step settles it.
  if (m_startNode != m_endNode) {
    const uint32_t k = NodeIndexOf(m_startNode);
    if (ExpandsByLinks(k))
      ExpandLinks(k, KNoNode, KNoState, 0);
    else
      Expand(m_startNode, nullptr, KNoState, 0);
  }
}

// The index comes from the node's address within the graph's array. A temporary node made for a
// route point lies outside it and gives KNoNode, which callers must test before using the result
// as an index.
uint32_t CRouter::NodeIndexOf(const CNode* node) const noexcept {
  const std::vector<CNode>& nodes = m_graph->Nodes();
  if (node < nodes.data() || node >= nodes.data() + nodes.size()) return KNoNode;
  return uint32_t(node - nodes.data());
}

void CRouter::MakeLinks() {
  const std::vector<CNode>& nodes = m_graph->Nodes();
  const std::vector<TArc>& arcs = m_graph->Arcs();
  // The links are kept from leg to leg while the node and arc arrays lie at the same addresses and
  // the number of nodes is unchanged.
  if (m_linksOf == nodes.data() && m_linksArcs == arcs.data() && m_linkStart.size() == nodes.size() + 1) return;
  if (nodes.size() >= KNoNode || 2 * arcs.size() >= KNoState) throw Result(KErrorNoMemory);
  // The links of node k run from m_linkStart[k] up to m_linkStart[k + 1]. The one additional entry
  // closes the range of the last node, so no node needs a special case.
  m_linkStart.assign(nodes.size() + 1, 0);
  m_links.clear();
  m_linkOfArcSide.assign(2 * arcs.size(), KNoState);
  m_nodeDegrees.resize(nodes.size());
  m_turnStart.assign(nodes.size(), 0);
  size_t prices = 0;
  for (size_t k = 0; k < nodes.size(); k++) {
    const CNode& n = nodes[k];
    m_linkStart[k] = uint32_t(m_links.size());
    m_nodeDegrees[k] = {n.Longitude, n.Latitude};
    for (const TArc* a : n.Arcs) {
      TLink link;
      const CNode* far = a->StartNode == &n ? a->EndNode : a->StartNode;
      link.Far = NodeIndexOf(far);
      if (link.Far == KNoNode) throw Result(KErrorGeneral);
      link.ArcSide = ArcSide(*a, &n);
      // The reverse lookup lets StateOf() find the link, and so the state, from an arc and the
      // node it is left from.
      m_linkOfArcSide[link.ArcSide] = uint32_t(m_links.size());
      link.RoadType = RoadTypeFrom(*a, &n);
      link.Length = a->Length;
      m_links.push_back(link);
    }
    const size_t degree = n.Arcs.Size();
    m_turnStart[k] = uint32_t(prices);
    // A junction has a square of prices, one row for each arriving arc and one column for each
    // leaving arc: three arcs take 9 cells. A node of two arcs or fewer prices no turn and takes
    // none.
    if (degree > 2) prices += degree * degree;
    if (prices >= KUnpriced) throw Result(KErrorNoMemory);
  }
  m_linkStart[nodes.size()] = uint32_t(m_links.size());
  m_turnPrices.assign(prices, KUnpriced);
  m_turnPricedFor.clear();
  m_touched.assign(nodes.size(), 0);
  m_linksOf = nodes.data();
  m_linksArcs = arcs.data();
}

void CRouter::CheckTurnPrices() {
  const Router::TProfileInternal& p = m_profileInternal;
  // Read in the order the kept key lists them.
  const uint64_t head[] = {p.Vehicle.AccessFlags,  p.TurnCost,         p.UTurnCost,
                           p.CrossTrafficTurnCost, p.TrafficLightCost, p.ShortestMode};
  constexpr size_t KHead = std::size(head);
  const size_t length = KHead + p.Weights.size();
  const auto weightKey = [](const Router::TProfileInternal::TWeight& w) {
    // The base weight fills the upper 32 bits and the access mask is set below it, so weight 3
    // with mask 5 becomes 0x0000000300000005 and one comparison covers both.
    return uint64_t(uint32_t(w.BaseWeight)) << 32 | w.AccessMask;
  };
  // The lengths are compared first, so that neither comparison reads past the end of the kept key.
  // A key emptied by MakeLinks() fails here and leads to a full reset.
  bool same = m_turnPricedFor.size() == length && std::equal(head, head + KHead, m_turnPricedFor.begin());
  for (size_t k = 0; same && k < p.Weights.size(); k++) same = m_turnPricedFor[KHead + k] == weightKey(p.Weights[k]);
  if (same) return;
  m_turnPricedFor.assign(head, head + KHead);
  for (const auto& w : p.Weights) m_turnPricedFor.push_back(weightKey(w));
  // Nothing is priced yet. ExpandLinks() has a row priced when the search first arrives at the
  // junction by that arc, and legs with the same key use it again.
  std::fill(m_turnPrices.begin(), m_turnPrices.end(), KUnpriced);
}

// Fills one row: the price of leaving by each arc of the node after arriving by one of them. The
// row must have room for as many prices as the node has arcs.
void CRouter::PriceTurns(uint32_t node, size_t arriving, uint32_t* prices) {
  const CNode& n = m_graph->Nodes()[node];
  const size_t degree = n.Arcs.Size();
  if (m_arms.size() < degree + 1) m_arms.resize(degree + 1);
  size_t arrivingIndex = 0;
  const size_t armCount = JunctionArms(n, n.Arcs[arriving], 0, nullptr, m_arms.data(), arrivingIndex);
  const bool shortestDistance = m_profileInternal.ShortestMode == Router::TProfileInternal::KShortestDistance;
  for (size_t j = 0; j < degree; j++) {
    if (j == arrivingIndex) {
      // The cell of the arriving arc also marks the row as priced: ExpandLinks() looks at this
      // cell for KUnpriced, and KNoCost replaces that value here.
      prices[j] = KNoCost;
      continue;
    }
    const Router::TJunctionInfo junction(m_profileInternal, &m_graph->RestrictionSets(), m_arms.data(), armCount,
                                         arrivingIndex, j, n.TrafficLight());
    // By shortest distance a turn adds nothing, but a forbidden turn stays forbidden.
    prices[j] = junction.JunctionCost == KNoCost ? KNoCost : shortestDistance ? 0 : junction.JunctionCost;
  }
}

// Does the work of Expand() from the flat links and kept turn prices, without reading the arcs.
// Both must apply the same rules for turns, costs and reopened states, because one leg can use
// either from node to node.
void CRouter::ExpandLinks(uint32_t node, uint32_t arrivingArc, uint32_t previous, uint32_t cost) {
  const uint32_t first = m_linkStart[node];
  const uint32_t degree = m_linkStart[node + 1] - first;
  const TLink* links = m_links.data() + first;
  // The arriving arm: none at the start.
  size_t arriving = degree;
  if (arrivingArc != KNoNode) {
    // The last matching link counts, as in JunctionArms(), so the cell tested below is the one
    // PriceTurns() fills even when an arc is listed twice.
    for (size_t i = 0; i < degree; i++)
      if (links[i].ArcSide / 2 == arrivingArc) arriving = i;
    if (arriving == degree) {
      // Not an arc of the node as the links hold it.
      Expand(&m_graph->Nodes()[node], &StateArc(previous), previous, cost);
      return;
    }
  }
  const uint32_t* prices = nullptr;
  if (arriving < degree && degree > 2) {
    // The row lies at the arriving index times the degree: with four arcs and arriving index 2,
    // its prices are cells 8 to 11 of the node's square.
    uint32_t* row = m_turnPrices.data() + m_turnStart[node] + arriving * degree;
    if (row[arriving] == KUnpriced) PriceTurns(node, arriving, row);
    prices = row;
  }
  const auto& weights = m_profileInternal.RoadTypeWeights;
  CNode* const nodes = m_graph->Nodes().data();
  for (size_t i = 0; i < degree; i++) {
    // No turn back onto the arriving arc.
    if (i == arriving) continue;
    const TLink& link = links[i];
    const bool restricted = link.RoadType < weights.size() && weights[link.RoadType].Restricted;
    Router::TRouteCost total(cost);
    // No arc is passed, as links are used only without dynamic information. Whether the far node
    // is authorised matters only for a restricted road, so it is looked up for no other.
    total += m_profileInternal.ArcCostForIndex(nullptr, link.RoadType, link.Length,
                                               restricted && Authorised(nodes + link.Far), true);
    if (total.Value() == KNoCost) continue;
    if (prices) {
      if (prices[i] == KNoCost) continue;
      total += prices[i];
    }
    const uint32_t c = total.Value();
    if (c == KNoCost) continue;
    // A link's state is numbered as the link.
    const uint32_t state = first + uint32_t(i);
    TState& s = m_states[state];
    const bool belongs = s.Generation == m_generation;
    if (belongs && s.Closed) {
      if (c >= s.Cost) continue;
      PromoteState(state, previous, c);
      continue;
    }
    const bool end = nodes + link.Far == m_endNode;
    // The cheapest cost known to reach the end is an upper bound. It is lowered before the state
    // is opened, and OpenState() then drops states that cannot do better.
    if (end) m_bestCostToEnd = std::min(m_bestCostToEnd, c);
    if (belongs) {
      if (c < s.Cost) PromoteState(state, previous, c);
    } else {
      const std::array<float, 2>& at = m_nodeDegrees[link.Far];
      const uint32_t h = end ? 0 : HeuristicAt(at[0], at[1]);
      OpenState(state, previous, c, link.Far, h);
    }
  }
}

uint32_t CRouter::Heuristic(const CNode& node) const noexcept { return HeuristicAt(node.Longitude, node.Latitude); }

uint32_t CRouter::HeuristicAt(double longitude, double latitude) const noexcept {
  return Router::EstimateCost(m_estimateWeight, m_longitudeFactor, longitude - m_endLongitude,
                              latitude - m_endLatitude);
}

// Arc k of the graph gives 2k when left from its StartNode and 2k + 1 from its EndNode. Extra arcs
// follow on: with 100 graph arcs, the second extra arc gives 202 and 203. An arc that is neither
// in the graph nor in m_extraArcs has no valid number.
uint32_t CRouter::ArcSide(const TArc& arc, const CNode* from) const noexcept {
  const std::vector<TArc>& arcs = m_graph->Arcs();
  const uint32_t side = from == arc.StartNode ? 0 : 1;
  if (&arc >= arcs.data() && &arc < arcs.data() + arcs.size()) return uint32_t(2 * (&arc - arcs.data())) + side;
  const auto found = std::find(m_extraArcs.begin(), m_extraArcs.end(), &arc);
  return uint32_t(2 * (arcs.size() + size_t(found - m_extraArcs.begin()))) + side;
}

// States of graph arcs are numbered by link, in node order, and extra arcs come after the last
// link. With 200 arc sides and 200 links, side 202 becomes state 202; with 198 links it would be
// state 200.
uint32_t CRouter::StateOf(const TArc& arc, const CNode* from) const noexcept {
  const uint32_t side = ArcSide(arc, from);
  const size_t graphSides = m_linkOfArcSide.size();
  return side < graphSides ? m_linkOfArcSide[side] : uint32_t(m_links.size() + (side - graphSides));
}

// The inverse of StateOf(): both must change together, or the route would be read back along other
// arcs than those searched.
uint32_t CRouter::StateArcSide(uint32_t state) const noexcept {
  return state < m_links.size() ? m_links[state].ArcSide : uint32_t(m_linkOfArcSide.size() + (state - m_links.size()));
}

const TArc& CRouter::StateArc(uint32_t state) const noexcept {
  const std::vector<TArc>& arcs = m_graph->Arcs();
  const size_t k = StateArcSide(state) / 2;
  return k < arcs.size() ? arcs[k] : *m_extraArcs[k - arcs.size()];
}

// A state stands for having travelled an arc to its far end. An odd side was left from EndNode and
// so arrives at StartNode.
const CNode* CRouter::StateNode(uint32_t state) const noexcept {
  const TArc& arc = StateArc(state);
  return StateArcSide(state) & 1 ? arc.StartNode : arc.EndNode;
}

void CRouter::Push(uint32_t state, uint32_t key) {
  m_open.push_back({state, key});
  // Up while the parent's key is greater; an equal key stops. The parents
  // move down into the hole, and the entry goes where it stops.
  TOpenNode* const heap = m_open.data();
  size_t i = m_open.size() - 1;
  while (i > 0) {
    const size_t parent = (i - 1) / 2;
    if (heap[parent].Key <= key) break;
    heap[i] = heap[parent];
    i = parent;
  }
  heap[i] = {state, key};
}

TOpenNode CRouter::PopOpen() noexcept {
  // The top is read without a size test, so the caller must first make sure that the list is not
  // empty.
  TOpenNode* const heap = m_open.data();
  const TOpenNode top = heap[0];
  const TOpenNode last = heap[m_open.size() - 1];
  m_open.pop_back();
  const size_t size = m_open.size();
  if (size == 0) return top;
  // The last entry down from the top: the smaller child (the left one of
  // two equal) moves up while it is smaller.
  size_t i = 0;
  for (;;) {
    const size_t left = 2 * i + 1;
    if (left >= size) break;
    size_t child = left;
    if (left + 1 < size && heap[left + 1].Key < heap[left].Key) child = left + 1;
    if (heap[child].Key >= last.Key) break;
    heap[i] = heap[child];
    i = child;
  }
  heap[i] = last;
  return top;
}

void CRouter::OpenState(uint32_t state, uint32_t previous, uint32_t cost, uint32_t node, uint32_t h) {
  const uint32_t e = h == KNoCost ? h : SaturatingSum(cost, h);
  // A state whose estimate is above the best known cost to the end cannot improve the leg and is
  // not stored. An equal one is kept: the state that has just set the bound has an estimate equal
  // to its cost and must still be settled.
  if (m_bestCostToEnd < e) return;
  TState& s = m_states[state];
  s.Generation = m_generation;
  s.Node = node;
  s.Previous = previous;
  s.Closed = false;
  s.Cost = cost;
  s.Estimate = e;
  Push(state, e);
}

void CRouter::PromoteState(uint32_t state, uint32_t previous, uint32_t cost) {
  TState& s = m_states[state];
  // The distance part of the estimate does not change with the way taken, so it is recovered
  // instead of computed again: cost 500 and estimate 800 give 300, and a new cost of 450 gives
  // 750.
  const uint32_t h = s.Estimate - s.Cost;
  s.Previous = previous;
  s.Closed = false;
  s.Cost = cost;
  s.Estimate = h == KNoCost ? h : SaturatingSum(cost, h);
  // The older entry stays in the heap, as finding it would take a search. CalculateRouteStep()
  // discards it when its key no longer equals the state's estimate.
  Push(state, s.Estimate);
}

void CRouter::Expand(const CNode* n, const TArc* arriving, uint32_t previous, uint32_t cost) {
  // The junction's arms are listed once for every way out of this arrival;
  // a node of two arcs or fewer, or the start, prices no turn.
  const bool junction = arriving && n->Arcs.Size() > 2;
  size_t armCount = 0;
  size_t arrivingIndex = 0;
  if (junction) {
    if (m_arms.size() < n->Arcs.Size() + 1) m_arms.resize(n->Arcs.Size() + 1);
    armCount = JunctionArms(*n, arriving, 0, nullptr, m_arms.data(), arrivingIndex);
  }
  const bool shortestDistance = m_profileInternal.ShortestMode == Router::TProfileInternal::KShortestDistance;
  const size_t arcCount = n->Arcs.Size();
  for (size_t i = 0; i < arcCount; i++) {
    const TArc* a = n->Arcs[i];
    // No turn back onto the arc by which n was reached: no junction prices
    // a turn into the arriving arm.
    if (a == arriving) continue;
    const CNode* m = a->StartNode == n ? a->EndNode : a->StartNode;
    Router::TRouteCost total(cost);
    // The graph prices the arc here, with the arc at hand, so temporary arcs and dynamic
    // information are covered as well as ordinary arcs.
    m_graph->AddArcCost(total, m_profileInternal, *a, n, Authorised(m));
    if (total.Value() == KNoCost) continue;
    if (junction) {
      // The loop index serves as the leaving arm because JunctionArms() lists the arms in the
      // order of the node's arcs.
      const Router::TJunctionInfo j(m_profileInternal, &m_graph->RestrictionSets(), m_arms.data(), armCount,
                                    arrivingIndex, i, n->TrafficLight());
      if (j.JunctionCost == KNoCost) continue;
      total += shortestDistance ? 0 : j.JunctionCost;
    }
    const uint32_t c = total.Value();
    if (c == KNoCost) continue;
    const uint32_t state = StateOf(*a, n);
    TState& s = m_states[state];
    const bool belongs = s.Generation == m_generation;
    if (belongs && s.Closed) {
      // A closed state is opened again only by a cheaper cost, which a
      // lower bound estimate makes rare (arc lengths are whole metres).
      if (c >= s.Cost) continue;
      PromoteState(state, previous, c);
      continue;
    }
    if (m == m_endNode) m_bestCostToEnd = std::min(m_bestCostToEnd, c);
    if (belongs) {
      if (c < s.Cost) PromoteState(state, previous, c);
    } else {
      OpenState(state, previous, c, NodeIndexOf(m), m == m_endNode ? 0 : Heuristic(*m));
    }
  }
}

// Returns true while the search has to go on and false once the leg is found. Further calls after
// that change nothing.
bool CRouter::CalculateRouteStep() {
  if (m_routeFound) return false;
  m_stepCount++;
  if (m_startNode == m_endNode) {
    // The leg is a single node with no arc. AppendRoute() adds nothing for it, since a segment
    // needs two nodes.
    m_routeNodes.push_back(m_startNode);
    m_routeArcs.push_back(nullptr);
    m_routeFound = true;
    return false;
  }
  uint32_t state = KNoState;
  for (;;) {
    if (m_open.empty()) throw Result(KErrorRouteStartAndEndNotConnected);
    const TOpenNode top = PopOpen();
    const TState& s = m_states[top.State];
    // The heap can hold several entries for one state. Only the one whose key equals the present
    // estimate counts, and none does once the state is closed.
    if (s.Closed || top.Key != s.Estimate) continue;
    state = top.State;
    break;
  }
  TState& settled = m_states[state];
  settled.Closed = true;
  const uint32_t index = settled.Node;
  // A temporary node has no index in the graph, so it is found from the arc and the side of the
  // state.
  CNode* n = index != KNoNode ? &m_graph->Nodes()[index] : const_cast<CNode*>(StateNode(state));
  if (n == m_endNode) {
    m_bestCostToEnd = settled.Cost;
    // The way is followed backwards from the end and then reversed. Afterwards arc i leads from
    // node i - 1 to node i, and arc 0 is null: the nodes S, A, E go with the arcs null, S-A, A-E.
    // AppendRoute() and AppendRouteGeometry() rely on this.
    for (uint32_t x = state; x != KNoState; x = m_states[x].Previous) {
      m_routeNodes.push_back(const_cast<CNode*>(StateNode(x)));
      m_routeArcs.push_back(&StateArc(x));
    }
    m_routeNodes.push_back(m_startNode);
    m_routeArcs.push_back(nullptr);
    std::reverse(m_routeNodes.begin(), m_routeNodes.end());
    std::reverse(m_routeArcs.begin(), m_routeArcs.end());
    m_routeFound = true;
    return false;
  }
  if (ExpandsByLinks(index))
    ExpandLinks(index, StateArcSide(state) / 2, state, settled.Cost);
  else
    Expand(n, &StateArc(state), state, settled.Cost);
  return true;
}

// Prices a single turn and lists the junction's arms anew on each call, where the leg search lists
// them once per arrival. A forbidden turn gives KNoCost, which the caller must test before adding.
uint32_t CRouter::TurnCost(const TArc* arriving, const TArc& a, const CNode* n) const {
  if (n->Arcs.Size() <= 2 || !arriving) return 0;
  const Router::TJunctionInfo j = JunctionInfo(*n, arriving, a, 0, nullptr);
  if (j.JunctionCost == KNoCost) return KNoCost;
  return m_profileInternal.ShortestMode == Router::TProfileInternal::KShortestDistance ? 0 : j.JunctionCost;
}

// Arm i describes arc i of the node, and callers use arc indexes as arm indexes, so the order must
// stay. The array needs room for one arm more than the node has arcs.
size_t CRouter::JunctionArms(const CNode& node, const TArc* arriving, double arrivingAngle,
                             const Router::TExtendedRoadType* arrivingRoadType, Router::TRoadArcInfo* arms,
                             size_t& arrivingIndex) const {
  const Router::TRoadTypeArray& types = *m_graph->RoadTypes();
  const size_t count = node.Arcs.Size() + 1;
  size_t armCount = 0;
  // One past the highest possible arm index, so it can stand for an arriving arc not yet found.
  arrivingIndex = count;
  for (const TArc* a : node.Arcs) {
    Router::TRoadArcInfo& arm = arms[armCount];
    const bool fromStart = a->StartNode == &node;
    // An arc that ends at the node has its end angle turned by half a circle, so that every arc's
    // angle is given as seen when leaving the node.
    arm.Angle = fromStart ? a->StartAngle : TurnedRound(a->EndAngle);
    arm.RoadType = types[fromStart ? a->RoadType : types[a->RoadType].ReverseIndex];
    arm.RestrictionSetIndex = int32_t(a->RestrictionSet);
    if (a == arriving) arrivingIndex = armCount;
    armCount++;
  }
  // The arriving arc is not one of the node's, or is null: an arm made from the given angle and
  // road type is added at the end, where it does not shift the others.
  if (arrivingIndex == count) {
    Router::TRoadArcInfo& arm = arms[armCount];
    arm.Angle = TurnedRound(arrivingAngle);
    arm.RoadType = arrivingRoadType ? *arrivingRoadType : Router::TExtendedRoadType(FeatureInfo(FeatureType(22)));
    arm.RestrictionSetIndex = 0;
    arrivingIndex = armCount++;
  }
  return armCount;
}

Router::TJunctionInfo CRouter::JunctionInfo(const CNode& node, const TArc* arriving, const TArc& leaving,
                                            double arrivingAngle,
                                            const Router::TExtendedRoadType* arrivingRoadType) const {
  // A node of up to eight arcs, plus one added arm, needs no allocation. Nine arcs need ten places
  // and use the vector.
  constexpr size_t KHeld = 9;
  std::array<Router::TRoadArcInfo, KHeld> held;
  std::vector<Router::TRoadArcInfo> many;
  Router::TRoadArcInfo* arms = held.data();
  if (node.Arcs.Size() + 1 > KHeld) {
    many.resize(node.Arcs.Size() + 1);
    arms = many.data();
  }
  size_t arrivingIndex = 0;
  const size_t armCount = JunctionArms(node, arriving, arrivingAngle, arrivingRoadType, arms, arrivingIndex);
  // The last arm of the leaving arc, as the arms were listed.
  size_t leavingIndex = armCount;
  for (size_t i = 0; i < node.Arcs.Size(); i++)
    if (node.Arcs[i] == &leaving) leavingIndex = i;
  return Router::TJunctionInfo(m_profileInternal, &m_graph->RestrictionSets(), arms, armCount, arrivingIndex,
                               leavingIndex, node.TrafficLight());
}

// Restricted areas.

bool CRouter::Restricted(const TArc& arc, const CNode* from) const {
  // Without a direction the arc counts as restricted when either direction is, which also covers
  // dynamic information that differs between the two.
  if (!from) return Restricted(arc, arc.StartNode) || Restricted(arc, arc.EndNode);
  // The road restricted in either direction is restricted: which way an arc
  // is stored (along its object's points when built from the roads, from
  // its lower-numbered node in route table 10) must not decide. A one-way
  // road's forbidden direction has no restricted flag, so the arc's own
  // index alone made a private one-way road stored against its traffic an
  // ordinary road, and the restricted network of a route's end stopped at
  // it.
  const uint32_t k = RoadTypeFrom(arc, from);
  const uint32_t reverse = (*m_graph->RoadTypes())[k].ReverseIndex;
  const auto& weights = m_profileInternal.RoadTypeWeights;
  const bool stored =
      (k < weights.size() && weights[k].Restricted) || (reverse < weights.size() && weights[reverse].Restricted);
  const auto& info = m_profileInternal.DynamicRoutingInfo;
  if (!info) return stored;
  const Router::TExtendedRoadType& type = (*m_graph->RoadTypes())[k];
  FeatureInfo word;
  word.SetField(FeatureInfo::Field::RawValue, type.RouteInfo);
  if (info->AdjustRoad(&arc, from == arc.StartNode, m_profileInternal.Vehicle.AccessFlags, word)) return true;
  const uint32_t w = word.RawValue();
  // Dynamic information left the road as it was, so the profile's stored answer stands. A changed
  // word has to be judged anew, since it can select another weight.
  if (w == type.RouteInfo) return stored;
  Router::TExtendedRoadType copy = type;
  copy.RouteInfo = w;
  const auto& e = m_profileInternal.Weights[copy.WeightIndex()];
  if (e.BonusWeight == Router::KForbiddenWeight) return true;
  // The changed road is restricted when at least one of the top six bits is set in the word, the
  // vehicle's access flags and the access mask alike.
  return copy.IsRoad() && (w & m_profileInternal.Vehicle.AccessFlags & e.AccessMask & 0xFC000000u) != 0;
}

void CRouter::AuthoriseNodeRecursively(CNode* node, bool leaving) {
  // An ordinary road serves the node when it is not restricted and the
  // profile may travel it away from the node (a start) or toward it (an
  // end): a road closed to the profile (a footway for a car), or a one-way
  // road the wrong way, serves it for nobody, so a junction of private
  // roads and footways is still a private one.
  for (const TArc* a : node->Arcs) {
    if (Restricted(*a, node)) continue;
    // The road is priced in the direction in which it would be used: out of a start, but from the
    // far node into an end.
    const CNode* from = leaving ? node : (a->StartNode == node ? a->EndNode : a->StartNode);
    if (m_profileInternal.ArcCostForIndex(a, RoadTypeFrom(*a, from), a->Length, false, from == a->StartNode) != KNoCost)
      return;
  }
  // Reached when no ordinary road serves the node. The connected restricted network is then walked
  // with a stack of its own rather than by recursion, so its size does not burden the call stack.
  std::vector<CNode*> stack{node};
  while (!stack.empty()) {
    CNode* x = stack.back();
    stack.pop_back();
    x->Generation = m_generation;
    x->PreviousArc = nullptr;
    SetFlag(x, CNode::KFlagClosed, false);
    SetFlag(x, CNode::KFlagAuthorised, true);
    for (const TArc* a : x->Arcs) {
      if (!Restricted(*a, nullptr)) continue;
      CNode* other = a->StartNode == x ? a->EndNode : a->StartNode;
      // Nodes already authorised are not added again, which ends the walk on networks with loops.
      // A node added twice before its turn is simply marked twice.
      if (!Authorised(other)) stack.push_back(other);
    }
  }
}

double CRouter::Time(const TArc& arc, const CNode* from) const { return Time(arc, from, double(arc.Length)); }

// The length is passed separately so that AppendRoute() can time a piece by its measured length
// instead of the whole metres stored in the arc.
double CRouter::Time(const TArc& arc, const CNode* from, double metres) const {
  const Router::TExtendedRoadType& type = (*m_graph->RoadTypes())[RoadTypeFrom(arc, from)];
  return m_profileInternal.ArcTime(&arc, type, metres, from == arc.StartNode);
}

void CRouter::ClearRoute() {
  m_headingConnector = false;
  m_startNode = nullptr;
  m_endNode = nullptr;
  // The open list keeps its room from leg to leg.
  m_open.clear();
  m_extraArcs.clear();
  m_routeNodes.clear();
  m_routeArcs.clear();
  // A new generation makes all search states and node marks of the last leg out of date at once,
  // without going through the arrays.
  m_generation++;
  m_routeFound = false;
  m_bestCostToEnd = KNoCost;
  m_stepCount = 0;
  m_routeCalculationCost = 0;
  // The graph drops its temporary nodes only after the lists above, which point to them and their
  // arcs, have been emptied.
  m_graph->ClearTemporaryData(m_profileInternal);
}

// Building the found leg.

void GetPathToJunction(PathToJunction& path, const CNode* node, const CNode* from) {
  // Follows the road on from the node, away from the node it was reached from, for as long as
  // there is exactly one way to go, and gathers length, features and geometry on the way.
  const auto reset = [&path] {
    path = PathToJunction();
    path.StartFeatureInfo = NoFeature();
    path.EndFeatureInfo = NoFeature();
  };
  reset();
  const CNode* x = node;
  const CNode* previous = from;
  bool first = true;
  for (;;) {
    const TArc* a = nullptr;
    int found = 0;
    for (const TArc* arc : x->Arcs) {
      const CNode* other = arc->StartNode == x ? arc->EndNode : arc->StartNode;
      // Ways back are recognised by the node they lead to, not by the arc, so a second arc to the
      // same neighbour is not counted either.
      if (other == previous) continue;
      a = arc;
      if (++found == 2) break;
    }
    // No way on is a dead end and two are a junction. Either ends the path with what has been
    // gathered, and the count stops at two because more would not change the answer.
    if (found != 1) return;
    const CNode* y = a->StartNode == x ? a->EndNode : a->StartNode;
    // The road has come round to where it began without meeting a junction, so there is no path to
    // give. The test also keeps the loop from going round for ever.
    if (y == node) {
      reset();
      return;
    }
    path.Distance += a->Length;
    FeatureInfo f = NoFeature();
    if (a->Database && a->ObjectId) {
      if (std::unique_ptr<MapObject> object = a->LoadMapObject()) f = object->FeatureInfo();
    }
    if (first) path.StartFeatureInfo = f;
    path.EndFeatureInfo = f;
    const Contour g = a->GetContour();
    if (g.Points() >= 2) {
      const bool along = SamePosition(g.Point(0), x->Point);
      const size_t count = g.Points();
      for (size_t k = 0; k < count; k++) {
        // The first point of each later arc repeats the last point of the one before and is left
        // out: arcs of 3 and 4 points give a path of 6.
        if (!first && k == 0) continue;
        path.Path.AppendPoint(g.Point(along ? k : count - 1 - k));
      }
    }
    first = false;
    previous = x;
    x = y;
  }
}

void CRouter::AppendRoute(Route& route) {
  const size_t k = m_routeNodes.size();
  if (k < 2) return;
  // Only the first leg sets the path at the start. It was gathered outward from the start, so its
  // points and end features are turned round to lead toward the start.
  if (route.Segments.empty()) {
    PathToJunction p;
    GetPathToJunction(p, m_routeNodes[0], m_routeNodes[1]);
    std::reverse(p.Path.OutlinePointData(), p.Path.OutlinePointData() + p.Path.Points());
    std::swap(p.StartFeatureInfo, p.EndFeatureInfo);
    route.StartPathToJunction = std::move(p);
  }
  // Set again by each leg, so that after the last one it belongs to the end of the whole route.
  GetPathToJunction(route.EndPathToJunction, m_routeNodes[k - 1], m_routeNodes[k - 2]);
  const int section = route.Segments.empty() ? 0 : route.Segments.back()->Section + 1;
  Contour previous;
  // The last piece of the leg before is taken up, so that the first turn of this leg is made from
  // the direction in which the route arrived.
  if (!route.Segments.empty()) previous = route.Segments.back()->Path;
  RouteBuilder builder(route);
  // With a heading connector the first arc is left out when the leg has more than three nodes:
  // four nodes begin at arc 2, three still at arc 1.
  const size_t first = k > 3 && m_headingConnector ? 2 : 1;
  const Router::TRoadTypeArray& types = *m_graph->RoadTypes();
  for (size_t i = first; i < k; i++) {
    const CNode* from = m_routeNodes[i - 1];
    const TArc* a = m_routeArcs[i];
    if (!a) throw Result(KErrorGeneral);
    const Contour g = DirectedContour(*a, from, nullptr);
    Turn turn;
    Router::TJunctionInfo junction;
    const ContourView previousView = previous.ContourByIndex(0);
    const MapObject* object = nullptr;
    CreateTurn(turn, junction, g.Points() ? Point(g.Point(0).x, g.Point(0).y) : from->Point,
               previous.Points() ? &previousView : nullptr, g.ContourByIndex(0), &object, &m_graph->SplitPoints(),
               nullptr);
    std::unique_ptr<MapObject> loaded;
    // The object is loaded only when CreateTurn() has not already supplied one. With neither, the
    // names stay empty and the segment is still added.
    if (!object) {
      loaded = a->LoadMapObject();
      object = loaded.get();
    }
    String name;
    String reference;
    String destination;
    if (object) {
      name = String(object->StringAttributeForLocale(Text(), m_locale.c_str()));
      const Text attributes = object->StringAttributes();
      reference = String(attributes.Attribute(Text(u"ref")));
      destination = String(attributes.Attribute(Text(u"_d")));
    }
    // The piece measured on the ground in full: a route of pieces rounded
    // to whole metres is metres out after a few hundred of them.
    const double metres = GroundMetres(*a, from, g);
    builder.AppendSegment(junction, turn.JunctionName, turn.JunctionRef, g, name, reference, destination,
                          WordFeature(types[RoadTypeFrom(*a, from)].RouteInfo), metres, Time(*a, from, metres),
                          section);
    previous = g;
  }
}

double CRouter::GroundMetres(const TArc& arc, const CNode* from, const Contour& g) {
  const CMapDataBase* db = arc.Database ? arc.Database : m_graph->Databases().front();
  // Without a line to measure or a database to measure it with, the arc's stored length has to do.
  if (g.Points() < 2 || !db) return double(arc.Length);
  const auto measure = [&] {
    return Router::ArcDistance(*db, g.PointVector().data(), g.PointVector().data() + g.Points());
  };
  const std::vector<TArc>& arcs = m_graph->Arcs();
  // Extra arcs are measured each time: they last for one leg, while the kept lengths are indexed
  // by the arcs of the graph.
  if (&arc < arcs.data() || &arc >= arcs.data() + arcs.size()) return measure();
  // A graph arc's length, in the direction travelled, is measured once:
  // the sum of a line's geodesic pieces may differ in its last bit when
  // taken the other way.
  if (m_groundMetresOf != arcs.data() || m_groundMetres.size() != 2 * arcs.size()) {
    // A length of -1 marks a direction not yet measured. The table starts afresh when the arc
    // array has moved or changed its size.
    m_groundMetres.assign(2 * arcs.size(), -1);
    m_groundMetresOf = arcs.data();
  }
  double& kept = m_groundMetres[ArcSide(arc, from)];
  if (kept < 0) kept = measure();
  return kept;
}

void CRouter::AppendRouteGeometry(Contour& contour, std::vector<Router::TArcAndDirection>* arcs, const LRPoint* point) {
  const Router::TRoadTypeArray& types = *m_graph->RoadTypes();
  double total = 0;
  for (size_t i = 1; i < m_routeNodes.size(); i++) {
    const CNode* from = m_routeNodes[i - 1];
    const TArc* a = m_routeArcs[i];
    if (!a) throw Result(KErrorGeneral);
    bool forward = false;
    const Contour g = DirectedContour(*a, from, &forward);
    for (size_t p = 0; p < g.Points(); p++) contour.AppendPoint(g.Point(p));
    if (point) {
      const FeatureInfo info = WordFeature(types[RoadTypeFrom(*a, from)].RouteInfo);
      const int32_t roadClass = int32_t(OpenLR::RoadClassAndFormOfWayFromFeatureInfo(info).first);
      // In OpenLR a higher class number means a less important road. When the point allows classes
      // down to 3, a road of class 4 rejects the whole leg. Points and arcs already appended stay
      // with the caller.
      if (int32_t(point->LowestFunctionalRoadClassToNextPoint) < roadClass) throw Result(KErrorTrafficRouteNotMatched);
      const CMapDataBase* main = Map().Db();
      if (!main) throw Result(KErrorGeneral);
      const ContourView view = g.ContourByIndex(0);
      total += Router::ArcDistance(*main, view.OutlinePoints(), view.OutlinePoints() + view.Points());
    }
    if (arcs) arcs->push_back({a, forward});
  }
  if (point && point->DistanceToNextPoint > 0) {
    const double d = point->DistanceToNextPoint;
    // The length may differ by a tenth or by 50, whichever is more: a distance of 300 allows 250
    // to 350, and 2000 allows 1800 to 2200. A distance of 0 is not tested.
    if (std::fabs(total - d) > std::max(0.1 * d, 50.0)) throw Result(KErrorTrafficRouteNotMatched);
  }
}

std::vector<Router::TArcAndDirection> CRouter::NearestArcs(const RoutePointInternal& point) {
  const CRouteInfo::TNearestArc nearest = m_graph->Arc(point, m_profileInternal, true, false);
  // The one nearest arc is given twice, first along its stored direction and then against it, so
  // the caller can try both.
  return {{nearest.Arc, true}, {nearest.Arc, false}};
}

// The hooks of the Dijkstra search.

void CRouter::Set(CNode* node, uint32_t cost, TArc* arc) noexcept {
  // A node not yet met in this generation may carry an authorised flag from an earlier search,
  // which is cleared. A node of this generation keeps its flag, as AuthoriseNodeRecursively() may
  // have set it.
  if (!Belongs(node)) {
    node->Generation = m_generation;
    SetFlag(node, CNode::KFlagAuthorised, false);
  }
  SetFlag(node, CNode::KFlagClosed, false);
  node->PreviousArc = arc;
  node->Cost = cost;
  // The estimate is the bare cost with no distance part, so the nodes are ordered by cost alone,
  // as Dijkstra's search needs.
  node->Estimate = cost;
}

void CRouter::Close(CNode* node) noexcept {
  SetFlag(node, CNode::KFlagClosed, true);
  node->Generation = m_generation;
}

CRouter::TArcIterator::TArcIterator(CRouter& router, CNode* node, bool) noexcept : m_router(router), m_node(node) {}

bool CRouter::TArcIterator::Next() {
  const Router::TProfileInternal& profile = m_router.m_profileInternal;
  // The costs are added in 64 bits, so the sum cannot wrap round before it is compared with
  // KMaxSearchCost.
  const uint64_t base = m_router.Cost(m_node);
  while (m_position < m_node->Arcs.Size()) {
    TArc* a = m_node->Arcs[m_position++];
    CNode* m = a->StartNode == m_node ? a->EndNode : a->StartNode;
    // A closed node has its final cost, so arcs to it are passed over before anything is priced.
    if (m_router.Closed(m)) continue;
    uint64_t k = profile.ArcCostForIndex(a, m_router.RoadTypeFrom(*a, m_node), a->Length, m_router.Authorised(m),
                                         a->StartNode == m_node);
    if (k == KNoCost) continue;
    if (m_router.m_searchTurnCosts) {
      const uint32_t turn = m_router.TurnCost(*a, m_node);
      if (turn == KNoCost) continue;
      k += turn;
    }
    if (base + k > Router::KMaxSearchCost) continue;
    m_arc = a;
    m_other = m;
    // The cost handed out is that of the arc and its turn alone; the cost of the node itself is
    // used only for the limit above.
    m_cost = uint32_t(k);
    return true;
  }
  return false;
}

}  // namespace VeldspireCore::AStar
