// The compact turn-expanded router's search: matching the route points to
// roads, joining them to the graph by the two extra nodes, the A* search
// over road nodes with costs from the profile, and building the found
// nodes into route segments, geometry or a reachable area.
#include "routing/veldspire_compact_router.h"

#include <algorithm>
#include <cmath>

#include "base/veldspire_result.h"
#include "base/veldspire_string.h"
#include "geometry/veldspire_contour.h"
#include "mapdata/veldspire_feature_info.h"
#include "mapdata/veldspire_map_data.h"
#include "mapdata/veldspire_map_object.h"
#include "routing/veldspire_dynamic_routing_info.h"
#include "routing/veldspire_isochrone.h"
#include "routing/veldspire_junction_info.h"
#include "routing/veldspire_lr_point.h"
#include "routing/veldspire_profile_internal.h"
#include "routing/veldspire_route.h"
#include "routing/veldspire_route_builder.h"
#include "routing/veldspire_route_cost.h"
#include "routing/veldspire_route_estimate.h"
#include "routing/veldspire_route_param.h"

namespace VeldspireCore::CompactRouting {

namespace {

using Router::KNoCost;

// Connections shorter than this make no route segment.
constexpr double KCompactShortConnection = 10;
// Access bits: a vehicle that obeys one-way rules; the vehicles that obey
// turn restrictions (cycles, motor vehicles, emergency vehicles); the turn
// bit of a turn restriction.
constexpr uint32_t KCompactObeysOneWay = FeatureInfo::KOneWayBackward;
constexpr uint32_t KCompactRestrictedVehicles = 0x70000000;
constexpr uint32_t KCompactTurnRestriction = 0x20000000;
// Access bits that close a road to some vehicle.
constexpr uint32_t KCompactAccessBits = 0xFC000000;
constexpr double KCompactDegreesToRadians = 0.017453292519943295;
// A share of a road below this is none: a point at a road's end may come
// out a rounding error short of it.
constexpr double KCompactNoShare = 1e-9;

Router::TExtendedRoadType CompactConnectionType() noexcept {
  return Router::TExtendedRoadType(FeatureInfo(FeatureType(22)));
}

FeatureInfo CompactFeature(uint32_t word) noexcept {
  FeatureInfo info;
  info.SetField(FeatureInfo::Field::RawValue, word);
  return info;
}

Point CompactRounded(const PointFP& p) noexcept { return Point(int32_t(std::lround(p.x)), int32_t(std::lround(p.y))); }

}  // namespace

void TSearchSpace::Reset() noexcept {
  for (const uint32_t node : Touched) {
    States[node] = TNodeState();
    Authorised[node] = 0;
  }
  Touched.clear();
  Queue.Clear();
}

CRouteCalculation::CRouteCalculation(const CRouteGraph& graph, const Router::TProfileInternal& profile)
    : m_graph(graph),
      m_profile(profile),
      m_startVirtualNode(graph.NodeCount() + 1),
      m_endVirtualNode(graph.NodeCount() + 2),
      m_enteredStartRoad(graph.NodeCount() + 3),
      m_space(graph.TakeSearchSpace()),
      m_queue(m_space->Queue),
      m_nodeStates(m_space->States),
      m_authorised(m_space->Authorised),
      m_touched(m_space->Touched),
      m_prices(graph.NodePrices(profile)),
      m_obeysOneWay((profile.Vehicle.AccessFlags & KCompactObeysOneWay) != 0) {
  if (m_prices)
    for (uint32_t flags = 0; flags < m_turnCosts.size(); flags++)
      m_turnCosts[flags] = Router::TTurnFlags(uint8_t(flags)).Cost(m_profile);
}

CRouteCalculation::~CRouteCalculation() { m_graph.ReturnSearchSpace(std::move(m_space)); }

// Costs.

std::pair<uint32_t, double> CRouteCalculation::NodeLength(uint32_t node) const noexcept {
  // The start road entered by a turn is travelled as any other road.
  const bool entered = EnteredStartRoad(node);
  node = RoadNode(node);
  const uint32_t road = node / 2;
  const bool forward = (node & 1) == 0;
  const bool startRoad = !entered && m_startInfo.Node != KNoNode && m_startInfo.Node / 2 == road;
  const bool endRoad = m_endInfo.Node != KNoNode && m_endInfo.Node / 2 == road;
  const double fs = m_startInfo.Fraction;
  const double fe = m_endInfo.Fraction;
  double begin = 0;
  double end = 1;
  if (startRoad) {
    begin = forward ? fs : 1 - fs;
    if (endRoad) end = forward ? fe : 1 - fe;
  } else if (endRoad) {
    end = forward ? fe : 1 - fe;
  }
  if (end < begin) end = 1;
  const double r = end - begin;
  return {uint32_t(double(m_graph.NodePairs()[road].Length) * r), r};
}

Router::TExtendedRoadType CRouteCalculation::ConnectionRoadType(const CRouteGraph::TNearestNodeInfo& info) const {
  const Router::TExtendedRoadType generic = CompactConnectionType();
  if (m_profile.ArcCost(nullptr, generic, 1, true, true) != KNoCost) return generic;
  // A profile that forbids the generic road type would fail every route:
  // the connection then takes the matched road's type in a direction the
  // profile allows.
  for (const uint32_t node : {info.Node, info.Node + 1})
    if (m_profile.ArcCost(nullptr, m_graph.RoadType(node), 1, true, true) != KNoCost) return m_graph.RoadType(node);
  return generic;
}

uint32_t CRouteCalculation::ConnectionCost(const CRouteGraph::TNearestNodeInfo& info) const {
  const uint32_t d = uint32_t(std::min(std::trunc(info.Distance), double(KNoCost)));
  if (m_profile.ShortestMode == Router::TProfileInternal::KShortestDistance) return d;
  return m_profile.ArcCost(nullptr, ConnectionRoadType(info), d, true, true);
}

Router::TJunctionInfo CRouteCalculation::JunctionInfo(const CRouteGraph::TNearestNodeInfo& info, bool atStart,
                                                      bool forward) const {
  Router::TJunctionInfo junction;
  junction.Choices = 0;
  junction.ArrivingRouteInfo = FeatureInfo(FeatureType(22)).RawValue();
  const FeatureInfo road = m_graph.RouteInfo(forward ? info.Node : info.Node + 1);
  junction.LeavingRouteInfo = road.RawValue();
  if (!atStart) std::swap(junction.ArrivingRouteInfo, junction.LeavingRouteInfo);
  if (!road.OneWay()) junction.Choices = 2;
  if (info.Distance < KCompactShortConnection) {
    const double degrees = info.HeadingDifference < 0 ? 0
                           : forward                  ? info.HeadingDifference
                                                      : 180 - info.HeadingDifference;
    junction.AbsTurnAngle = degrees * KCompactDegreesToRadians;
  }
  junction.SetCostAndTime(m_profile);
  return junction;
}

bool CRouteCalculation::TurnBarred(const CRouteGraph::TTurnArc& turn, bool intoStandingPiece) const noexcept {
  const uint32_t access = m_profile.Vehicle.AccessFlags;
  const uint32_t flags = intoStandingPiece ? turn.Flags & ~KCompactObeysOneWay : turn.Flags;
  if (m_obeysOneWay && (access & flags)) return true;
  // A turn restriction binds every vehicle that obeys restrictions, not
  // only those that obey one-way rules.
  return (turn.Flags & KCompactTurnRestriction) && (access & KCompactRestrictedVehicles);
}

bool CRouteCalculation::Restricted(uint32_t node) const {
  const uint32_t index = m_graph.RoadTypeIndex(node);
  const auto& weights = m_profile.RoadTypeWeights;
  const bool flag = index < weights.size() && weights[index].Restricted;
  if (!m_profile.DynamicRoutingInfo) return flag;
  const Router::TExtendedRoadType& type = m_graph.RoadType(node);
  FeatureInfo word = CompactFeature(type.RouteInfo);
  if (m_profile.DynamicRoutingInfo->AdjustRoad(CRouteGraph::Identity(node), true, m_profile.Vehicle.AccessFlags, word))
    return true;
  if (word.RawValue() == type.RouteInfo) return flag;
  Router::TExtendedRoadType adjusted = type;
  adjusted.RouteInfo = word.RawValue();
  const Router::TProfileInternal::TWeight& entry = m_profile.Weights[adjusted.WeightIndex()];
  if (entry.BonusWeight == Router::KForbiddenWeight) return true;
  return adjusted.IsRoad() && (m_profile.Vehicle.AccessFlags & KCompactAccessBits & word.RawValue() & entry.AccessMask);
}

bool CRouteCalculation::Authorise(uint32_t node) {
  // A road restricted in either direction is a restricted road (a private
  // one-way road is forbidden, not restricted, against its direction).
  if (m_authorised[node] || !(Restricted(node) || Restricted(node ^ 1))) return false;
  m_authorised[node] = 1;
  m_touched.push_back(node);
  m_nodeStates[node].Cost = 1;
  return true;
}

bool CRouteCalculation::Ordinary(uint32_t node) const {
  return !Restricted(node) &&
         m_profile.ArcCostForIndex(CRouteGraph::Identity(node), m_graph.RoadTypeIndex(node), 1, false, true) != KNoCost;
}

std::vector<uint32_t> CRouteCalculation::JunctionRoads(const CRouteGraph::TNearestNodeInfo& info) const {
  // Only a point on a junction: one on a road's line lies on that road.
  const bool atFirst = info.Fraction < KCompactNoShare;
  const bool atLast = info.Fraction > 1 - KCompactNoShare;
  if (info.Node == KNoNode || (!atFirst && !atLast)) return {};
  // The node of the matched road leaving the junction, and the one arriving
  // there, whose turns leave by every other road of the junction.
  const uint32_t out = atFirst ? info.Node : info.Node + 1;
  const uint32_t in = out ^ 1;
  std::vector<uint32_t> roads{out};
  const auto& nodes = m_graph.Nodes();
  const auto& arcs = m_graph.TurnArcs();
  for (uint32_t a = nodes[in].FirstArc; a < nodes[in + 1].FirstArc; a++) roads.push_back(arcs[a].To);
  return roads;
}

bool CRouteCalculation::ServedByOrdinaryRoad(const CRouteGraph::TNearestNodeInfo& info, bool leaving) const {
  for (const uint32_t road : JunctionRoads(info))
    if (Ordinary(leaving ? road : road ^ 1)) return true;
  return false;
}

void CRouteCalculation::AuthoriseArea(const CRouteGraph::TNearestNodeInfo& info) {
  // Both directions of the matched road, and of every road of the junction
  // the point stands on (the matched road may be an ordinary one that the
  // leg cannot travel): the restricted roads that meet them join the area
  // (a forward node's turns lead only from its far end).
  std::vector<uint32_t> stack{info.Node ^ 1, info.Node};
  for (const uint32_t road : JunctionRoads(info)) {
    stack.push_back(road ^ 1);
    stack.push_back(road);
  }
  const auto& nodes = m_graph.Nodes();
  const auto& arcs = m_graph.TurnArcs();
  while (!stack.empty()) {
    const uint32_t n = stack.back();
    stack.pop_back();
    if (!Authorise(n)) continue;
    for (uint32_t a = nodes[n].FirstArc; a < nodes[n + 1].FirstArc; a++) {
      stack.push_back(arcs[a].To);
      stack.push_back(arcs[a].To ^ 1);
    }
  }
}

// The search.

uint32_t CRouteCalculation::Estimate(uint32_t node) const noexcept {
  if (m_rangeMode || node == m_endVirtualNode || node >= m_graph.NodeCount()) return 0;
  // A node of the end road stops at the end point, not at its road's far
  // end: measured from there the estimate could exceed what is left.
  if (m_endInfo.Node != KNoNode && node / 2 == m_endInfo.Node / 2) return 0;
  // The kept prices hold the node's end beside its price, read already.
  const float longitude = m_prices ? m_prices[node].EndLongitude : m_graph.Nodes()[node].EndLongitude;
  const float latitude = m_prices ? m_prices[node].EndLatitude : m_graph.Nodes()[node].EndLatitude;
  return Router::EstimateCost(m_estimateWeight, m_longitudeScale, double(longitude) - m_targetLongitude,
                              double(latitude) - m_targetLatitude);
}

void CRouteCalculation::OpenNode(uint32_t node, uint32_t predecessor, uint32_t cost) {
  m_nodeStates[node] = {predecessor, cost};
  m_touched.push_back(node);
  const uint64_t key = uint64_t(cost) + Estimate(node);
  m_queue.Push(node, key > KNoCost ? KNoCost : uint32_t(key));
}

bool CRouteCalculation::StandsOnJunction(uint32_t node, bool start) const noexcept {
  const CRouteGraph::TNearestNodeInfo& info = start ? m_startInfo : m_endInfo;
  const CRouteGraph::TNearestNodeInfo& other = start ? m_endInfo : m_startInfo;
  if (info.Node == KNoNode || node / 2 != info.Node / 2) return false;
  if (other.Node != KNoNode && other.Node / 2 == info.Node / 2) return false;
  return NodeLength(node).second < KCompactNoShare;
}

void CRouteCalculation::OpenArc(uint32_t from, const CRouteGraph::TTurnArc& turn, uint32_t cost, bool fromStart) {
  const uint32_t t = EnteredNode(from, turn.To);
  const uint32_t road = RoadNode(t);
  const bool toEnd = t == m_endVirtualNode;
  // A piece of the start or end road that the route covers for none of
  // its length is the matched point itself, on a junction where a one-way
  // road begins or ends: it moves nowhere, so neither it nor the turn into
  // it is refused for the road's direction, and the route leaves or
  // reaches the junction by any of its roads.
  const auto [length, share] = toEnd ? std::pair<uint32_t, double>(0, 1) : NodeLength(t);
  const bool standing = share < KCompactNoShare;
  // Such a piece stands on every road of the junction: the turns out of
  // it at the start, and into it at the end, are no turns the route
  // makes (they are priced as if the leg arrived along the matched road),
  // so they cost nothing and no restriction bars them.
  const bool noTurn = (fromStart && StandsOnJunction(from, true)) || (!toEnd && standing && StandsOnJunction(t, false));
  if (!noTurn && TurnBarred(turn, standing)) return;
  uint32_t m = 0;
  if (toEnd) {
    m = m_endConnectionCost;
  } else {
    // Without dynamic routing information the identity is not looked at.
    m = m_profile.ArcCostForIndex(CRouteGraph::Identity(road), m_graph.RoadTypeIndex(road), length, Authorised(road),
                                  true);
    // Standing on a junction it enters no road, a restricted one neither.
    const auto usable = [this](uint32_t node) {
      return m_profile.ArcCostForIndex(CRouteGraph::Identity(node), m_graph.RoadTypeIndex(node), 0, true, true) !=
             KNoCost;
    };
    if (m == KNoCost && standing && (usable(road) || usable(road ^ 1))) m = 0;
  }
  const uint32_t turnCost = noTurn ? 0 : Router::TTurnFlags(turn.TurnFlags).Cost(m_profile);
  if (m_rangeMode && m != KNoCost && turnCost != KNoCost) AddNodeToRange(t, uint64_t(cost) + turnCost, m);
  if (m == KNoCost || turnCost == KNoCost) return;
  Reach(from, t, uint64_t(cost) + m + turnCost);
}

void CRouteCalculation::OpenOrdinaryArc(uint32_t from, const CRouteGraph::TTurnArc& turn, uint32_t cost, bool noTurn) {
  // OpenArc for a road node met by neither point: the whole road, no
  // standing piece, priced as ArcCostForIndex prices it without dynamic
  // information.
  if (!noTurn && TurnBarred(turn)) return;
  const uint32_t t = turn.To;
  const CRouteGraph::TNodePrice& price = m_prices[t];
  const uint32_t m = price.Restricted && !m_authorised[t] ? KNoCost : price.Cost;
  const uint32_t turnCost = noTurn ? 0 : m_turnCosts[turn.TurnFlags];
  if (m == KNoCost || turnCost == KNoCost) return;
  Reach(from, t, uint64_t(cost) + m + turnCost);
}

void CRouteCalculation::Reach(uint32_t from, uint32_t t, uint64_t c) {
  if (c > Router::KMaxSearchCost) return;
  TNodeState& state = m_nodeStates[t];
  if (state.Predecessor == KNoNode) {
    OpenNode(t, from, uint32_t(c));
    return;
  }
  // Also in a range search: a node first reached from a dearer node keeps
  // the cheaper cost found later.
  if (c >= state.Cost) return;
  state = {from, uint32_t(c)};
  const uint64_t key = c + Estimate(t);
  const uint32_t k = key > KNoCost ? KNoCost : uint32_t(key);
  // Lengths in whole metres can make the estimate fall by a little more
  // than a short node costs: a node already taken out and reached more
  // cheaply is searched again, so that the leg found is the cheapest.
  if (m_queue.Contains(t))
    m_queue.DecreaseKey(t, k);
  else
    m_queue.Push(t, k);
}

void CRouteCalculation::OpenSeeds() {
  const uint32_t k = ConnectionCost(m_startInfo);
  for (const bool forward : {true, false}) {
    CRouteGraph::TTurnArc seed;
    seed.To = forward ? m_startInfo.Node : m_startInfo.Node + 1;
    const uint64_t cost = uint64_t(k) + JunctionInfo(m_startInfo, true, forward).JunctionCost;
    if (k == KNoCost || cost > Router::KMaxSearchCost) continue;
    OpenArc(m_startVirtualNode, seed, uint32_t(cost));
  }
}

void CRouteCalculation::StartRoute(const RoutePointInternal& start, const RoutePointInternal& end,
                                   bool snapToJunction) {
  m_startInfo = m_graph.NearestNode(m_profile, start, true);
  m_endInfo = m_graph.NearestNode(m_profile, end, false);
  m_startPoint = start.Point;
  m_endPoint = end.Point;
  if (snapToJunction) {
    const auto& nodes = m_graph.Nodes();
    for (auto [info, point] : {std::pair{&m_startInfo, &m_startPoint}, std::pair{&m_endInfo, &m_endPoint}}) {
      info->Distance = 0;
      info->HeadingDifference = -1;
      const Point end = info->Fraction < 0.5 ? nodes[info->Node + 1].End : nodes[info->Node].End;
      info->Fraction = info->Fraction < 0.5 ? 0 : 1;
      info->NearestPoint = PointFP(end.x, end.y);
      *point = end;
    }
  }
  const PointFP target = m_graph.MapDataBase().MapCoordinatesToDegrees(PointFP(m_endPoint.x, m_endPoint.y));
  m_targetLongitude = target.x;
  m_targetLatitude = target.y;
  // A lower bound of the remaining cost: the lowest weight over a distance
  // measured with the shortest degree anywhere on the route's latitudes.
  m_estimateWeight = Router::EstimateLowestWeight(m_profile);
  const double startLatitude =
      std::fabs(m_graph.MapDataBase().MapCoordinatesToDegrees(PointFP(m_startPoint.x, m_startPoint.y)).y);
  m_longitudeScale =
      Router::EstimateLongitudeScale(std::max({m_graph.MaxLatitude(), std::fabs(m_targetLatitude), startLatitude}));
  // The restricted roads round a point, unless it stands on a junction
  // that an ordinary road serves: then the route is an ordinary one there,
  // whichever of the junction's roads the point was matched to.
  if (!ServedByOrdinaryRoad(m_startInfo, true)) AuthoriseArea(m_startInfo);
  if (!ServedByOrdinaryRoad(m_endInfo, false)) AuthoriseArea(m_endInfo);
  m_authorised[m_startVirtualNode] = m_authorised[m_endVirtualNode] = 1;
  m_nodeStates[m_startVirtualNode].Cost = m_nodeStates[m_endVirtualNode].Cost = 1;
  m_touched.push_back(m_startVirtualNode);
  m_touched.push_back(m_endVirtualNode);
  m_endConnectionCost = ConnectionCost(m_endInfo);
  OpenNode(m_startVirtualNode, KNoNode, 0);
  m_queue.Pop();
  OpenSeeds();
}

bool CRouteCalculation::CalculateRouteStep() {
  if (m_done) return false;
  if (m_queue.Empty()) throw Result(KErrorRouteStartAndEndNotConnected);
  const uint32_t n = m_queue.Pop().Id;
  const uint32_t cost = m_nodeStates[n].Cost;
  if (n == m_endVirtualNode) {
    m_routeCost = cost;
    m_routeNodes.clear();
    // A chain longer than the nodes is broken.
    const size_t limit = m_nodeStates.size();
    for (uint32_t x = n;;) {
      if (m_routeNodes.size() >= limit) throw Result(KErrorCorrupt);
      m_routeNodes.push_back(x);
      if (x == m_startVirtualNode) break;
      x = m_nodeStates[x].Predecessor;
      if (x == KNoNode) throw Result(KErrorCorrupt);
    }
    std::reverse(m_routeNodes.begin(), m_routeNodes.end());
    m_done = true;
    return false;
  }
  const double fs = m_startInfo.Fraction;
  const double fe = m_endInfo.Fraction;
  const uint32_t e = m_endInfo.Node;
  // The start road entered by a turn leads to the end on it when it is
  // the end road, wherever the end lies.
  const uint32_t r = RoadNode(n);
  const bool entered = r != n;
  const bool forwardEnd = r == e && (entered || !(n == m_startInfo.Node && fe < fs));
  const bool backwardEnd = r == e + 1 && (entered || !(n == m_startInfo.Node + 1 && fs < fe));
  if (forwardEnd || backwardEnd) {
    CRouteGraph::TTurnArc turn;
    turn.To = m_endVirtualNode;
    turn.TurnFlags = JunctionInfo(m_endInfo, false, forwardEnd).TurnFlags().Flags;
    OpenArc(n, turn, cost);
    return true;
  }
  Expand(n, cost);
  return true;
}

void CRouteCalculation::Expand(uint32_t n, uint32_t cost) {
  const auto& nodes = m_graph.Nodes();
  const auto& arcs = m_graph.TurnArcs();
  const uint32_t r = RoadNode(n);
  const bool fromStart = n / 2 == m_startInfo.Node / 2;
  const uint32_t a0 = nodes[r].FirstArc;
  const uint32_t a1 = nodes[r + 1].FirstArc;
  if (!m_prices || m_rangeMode) {
    for (uint32_t a = a0; a < a1; a++) OpenArc(n, arcs[a], cost, fromStart);
    return;
  }
  // Turns into the start's or the end's road take the whole rule.
  const uint32_t startPair = m_startInfo.Node / 2;
  const uint32_t endPair = m_endInfo.Node / 2;
  const bool noTurn = fromStart && StandsOnJunction(n, true);
  for (uint32_t a = a0; a < a1; a++) {
    const CRouteGraph::TTurnArc& turn = arcs[a];
    const uint32_t pair = turn.To / 2;
    if (pair == startPair || pair == endPair)
      OpenArc(n, turn, cost, fromStart);
    else
      OpenOrdinaryArc(n, turn, cost, noTurn);
  }
}

// Geometry.

Contour CRouteCalculation::NodeContour(uint32_t node, Router::CRouter::TSplitPoints* splits, bool* whole) const {
  if (whole) *whole = false;
  Contour result;
  if (node == m_startVirtualNode) {
    const Point b = CompactRounded(m_startInfo.NearestPoint);
    result.AppendPoint(m_startPoint.x, m_startPoint.y, PointType::OnCurve);
    result.AppendPoint(b.x, b.y, PointType::OnCurve);
    return result;
  }
  if (node == m_endVirtualNode) {
    const Point a = CompactRounded(m_endInfo.NearestPoint);
    result.AppendPoint(a.x, a.y, PointType::OnCurve);
    result.AppendPoint(m_endPoint.x, m_endPoint.y, PointType::OnCurve);
    return result;
  }
  // The start road entered by a turn is cut as any other road.
  const bool entered = EnteredStartRoad(node);
  node = RoadNode(node);
  const Contour road = m_graph.KeptRoadContour(node);
  const ContourView view = road.ContourByIndex(0);
  const size_t count = view.Points();
  if (count == 0) return road;
  const double last = double(count - 1);
  const bool forward = (node & 1) == 0;
  const uint32_t pair = node / 2;
  const bool startRoad = !entered && m_startInfo.Node != KNoNode && m_startInfo.Node / 2 == pair;
  const bool endRoad = m_endInfo.Node != KNoNode && m_endInfo.Node / 2 == pair;
  const auto index = [&view](const PointFP& p) {
    double f = 0;
    view.DistanceFromPoint(p, nullptr, nullptr, nullptr, nullptr, &f, true);
    return f;
  };
  double from = 0;
  double to = last;
  bool cut = false;
  const double fs = m_startInfo.Fraction;
  const double fe = m_endInfo.Fraction;
  if (startRoad) {
    cut = true;
    const double s = index(m_startInfo.NearestPoint);
    // As the node's share of the road (NodeLength): an end at the start
    // point itself leaves nothing of it.
    if (forward) {
      from = s;
      if (endRoad && fe >= fs) to = index(m_endInfo.NearestPoint);
    } else {
      to = s;
      if (endRoad && fe <= fs) from = index(m_endInfo.NearestPoint);
    }
  } else if (endRoad) {
    cut = true;
    const double e = index(m_endInfo.NearestPoint);
    if (forward)
      to = e;
    else
      from = e;
  }
  if (whole) *whole = !cut;
  Contour part = cut ? view.SubContourBetweenFractionalPoints(from, to) : road;
  if (cut && splits) {
    for (const double f : {from, to}) {
      const double whole = std::floor(f);
      if (f <= 0 || f >= last || f == whole) continue;
      const size_t s = size_t(whole);
      splits->push_back({view.Point(s), view.FractionalPoint(f), view.Point(s + 1)});
    }
  }
  if (!forward) std::reverse(part.OutlinePointData(), part.OutlinePointData() + part.Points());
  return part;
}

void CRouteCalculation::AppendRoute(Router::CRouter& router, Route& route) {
  const int section = route.Segments.empty() ? 0 : route.Segments.back()->Section + 1;
  Contour previous;
  if (!route.Segments.empty()) previous = route.Segments.back()->Path;
  Router::CRouter::TSplitPoints splits;
  RouteBuilder builder(route);
  CMapDataBase& db = m_graph.MapDataBase();
  for (const uint32_t node : m_routeNodes) {
    bool whole = false;
    Contour contour = NodeContour(node, &splits, &whole);
    const bool extra = IsExtra(node);
    // Every piece measured on the ground in full (a road's share of its
    // whole metres is a metre out on each piece of a route); a whole road
    // once in each direction.
    const std::vector<OutlinePoint>& points = contour.PointVector();
    const double length = whole ? m_graph.GroundMetres(RoadNode(node), contour)
                                : Router::ArcDistance(db, points.data(), points.data() + points.size());
    if (extra && length < KCompactShortConnection) continue;
    // A piece without length (split at a route point on a junction) has
    // no direction to turn by, and would repeat the junction's point.
    if (contour.Points() < 2 || contour.Length() == 0) continue;
    Turn turn;
    Router::TJunctionInfo junction;
    const MapObject* road = nullptr;
    const ContourView previousView = previous.ContourByIndex(0);
    const OutlinePoint first = contour.Point(0);
    router.CreateTurn(turn, junction, Point(first.x, first.y), previous.Points() ? &previousView : nullptr,
                      contour.ContourByIndex(0), &road, &splits, nullptr);
    // A connection is a segment of the generic road type, timed as it was
    // priced.
    const Router::TExtendedRoadType type = extra ? CompactConnectionType() : m_graph.RoadType(RoadNode(node));
    const Router::TExtendedRoadType timed =
        extra ? ConnectionRoadType(node == m_startVirtualNode ? m_startInfo : m_endInfo) : type;
    const double time = m_profile.ArcTime(extra ? nullptr : CRouteGraph::Identity(RoadNode(node)), timed, length, true);
    String name;
    String reference;
    String destination;
    if (road) {
      name = String(road->StringAttributeForLocale(Text(), router.Locale().c_str()));
      const Text attributes = road->StringAttributes();
      reference = String(attributes.Attribute(Text(u"ref")));
      destination = String(attributes.Attribute(Text(u"_d")));
    }
    builder.AppendSegment(junction, turn.JunctionName, turn.JunctionRef, contour, name, reference, destination,
                          CompactFeature(type.RouteInfo), length, time, section);
    previous = contour;
  }
}

void CRouteCalculation::AppendRouteGeometry(Contour& contour, std::vector<Router::TArcAndDirection>* arcs,
                                            const LRPoint* point) {
  double total = 0;
  CMapDataBase& db = m_graph.MapDataBase();
  for (const uint32_t node : m_routeNodes) {
    const Contour line = NodeContour(node, nullptr);
    const bool extra = IsExtra(node);
    if (point) {
      // The connections are no roads of the map: only their length counts.
      if (!extra) {
        const int32_t roadClass =
            int32_t(OpenLR::RoadClassAndFormOfWayFromFeatureInfo(m_graph.RouteInfo(RoadNode(node))).first);
        if (int32_t(point->LowestFunctionalRoadClassToNextPoint) < roadClass)
          throw Result(KErrorTrafficRouteNotMatched);
      }
      const std::vector<OutlinePoint>& points = line.PointVector();
      total += Router::ArcDistance(db, points.data(), points.data() + points.size());
    }
    for (size_t k = 0; k < line.Points(); k++) {
      const OutlinePoint q = line.Point(k);
      const size_t n = contour.Points();
      if (q.type == PointType::OnCurve && n && contour.Point(n - 1).type == PointType::OnCurve &&
          contour.Point(n - 1) == q)
        continue;
      contour.AppendPoint(q.x, q.y, q.type);
    }
    if (arcs && !extra) arcs->push_back({CRouteGraph::Identity(RoadNode(node)), true});
  }
  if (point && point->DistanceToNextPoint > 0) {
    const double d = point->DistanceToNextPoint;
    if (std::fabs(total - d) > std::max(0.1 * d, 50.0)) throw Result(KErrorTrafficRouteNotMatched);
  }
}

// Range.

void CRouteCalculation::AddNodeToRange(uint32_t node, uint64_t before, uint32_t nodeCost) {
  if (before >= m_rangeLimit) return;
  const Contour line = NodeContour(node, nullptr);
  if (before + nodeCost <= m_rangeLimit) {
    m_rangeOutline.AppendContour() = line;
    return;
  }
  Contour part;
  Router::AppendPartContour(part, line.ContourByIndex(0), double(nodeCost), double(m_rangeLimit - before));
  m_rangeOutline.AppendContour() = part;
}

Outline CRouteCalculation::Range(const RoutePointInternal& point, uint32_t maxCost) {
  m_rangeLimit = maxCost;
  m_rangeMode = true;
  m_startInfo = m_graph.NearestNode(m_profile, point, true);
  m_endInfo.Node = KNoNode;
  m_startPoint = point.Point;
  if (!ServedByOrdinaryRoad(m_startInfo, true)) AuthoriseArea(m_startInfo);
  m_authorised[m_startVirtualNode] = 1;
  m_nodeStates[m_startVirtualNode].Cost = 1;
  m_touched.push_back(m_startVirtualNode);
  OpenNode(m_startVirtualNode, KNoNode, 0);
  const uint32_t k = ConnectionCost(m_startInfo);
  AddNodeToRange(m_startVirtualNode, 0, k);
  m_queue.Pop();
  OpenSeeds();
  while (!m_queue.Empty()) {
    const uint32_t n = m_queue.Pop().Id;
    const uint32_t cost = m_nodeStates[n].Cost;
    if (cost >= m_rangeLimit) continue;
    Expand(n, cost);
  }
  return Router::IsochroneToPolygon(m_rangeOutline);
}

// The graph's searches.

void CRouteGraph::CalculateRoute(const Router::TProfileInternal& profile, const RoutePointInternal& start,
                                 const RoutePointInternal& end, bool snapToJunction, uint64_t* cost,
                                 RouteCreationData* statistics) {
  if (cost) *cost = 0;
  if (statistics) *statistics = RouteCreationData();
  m_calculation = std::make_unique<CRouteCalculation>(*this, profile);
  m_calculation->StartRoute(start, end, snapToJunction);
  while (m_calculation->CalculateRouteStep()) {
  }
  if (cost) *cost = m_calculation->RouteCost();
}

Outline CRouteGraph::Range(const Router::TProfileInternal& profile, const RoutePointInternal& point, uint32_t maxCost) {
  CRouteCalculation calculation(*this, profile);
  return calculation.Range(point, maxCost);
}

void CRouteGraph::AppendRoute(Router::CRouter& router, Route& route) {
  if (!m_calculation) throw Result(KErrorNoRoute);
  m_calculation->AppendRoute(router, route);
}

void CRouteGraph::AppendRouteGeometry(Contour& contour, std::vector<Router::TArcAndDirection>* arcs,
                                      const LRPoint* point) {
  if (!m_calculation) throw Result(KErrorNoRoute);
  m_calculation->AppendRouteGeometry(contour, arcs, point);
}

// The router.

CTurnExpandedCompactRouter::CTurnExpandedCompactRouter(std::shared_ptr<CMap> map, CMapDataBase& db)
    : Router::CRouter(std::move(map)), m_graph(db, String(u"_route")), m_drivingSideKnown(db.DrivingSideKnown()) {
  SetProfileInternal();
}

CTurnExpandedCompactRouter::~CTurnExpandedCompactRouter() = default;

void CTurnExpandedCompactRouter::CalculateRoute(const RoutePointInternal& start, const RoutePointInternal& end,
                                                bool snapToNearestJunction, uint64_t* routeCost,
                                                RouteCreationData* statistics) {
  m_graph.CalculateRoute(m_profileInternal, start, end, snapToNearestJunction, routeCost, statistics);
}

void CTurnExpandedCompactRouter::AppendRoute(Route& route) { m_graph.AppendRoute(*this, route); }

void CTurnExpandedCompactRouter::AppendRouteGeometry(Contour& contour, std::vector<Router::TArcAndDirection>* arcs,
                                                     const LRPoint* locationReference) {
  m_graph.AppendRouteGeometry(contour, arcs, locationReference);
}

std::vector<Router::TArcAndDirection> CTurnExpandedCompactRouter::NearestArcs(const RoutePointInternal& point) {
  return m_graph.NearestArcs(m_profileInternal, point);
}

bool CTurnExpandedCompactRouter::ArcIntersects(const void* arc, const Router::CPolygonSpeedLimit& limit) const {
  return m_graph.ArcIntersects(arc, limit);
}

Outline CTurnExpandedCompactRouter::Range(Point start, uint32_t maxCost) {
  RoutePointInternal point;
  point.Point = start;
  return m_graph.Range(m_profileInternal, point, maxCost);
}

}  // namespace VeldspireCore::CompactRouting
