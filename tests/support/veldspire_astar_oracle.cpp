// The searches that check the A* router.
#include "support/veldspire_astar_oracle.h"

#include <boost/graph/adjacency_list.hpp>
#include <boost/graph/dijkstra_shortest_paths.hpp>
#include <cmath>
#include <functional>
#include <queue>
#include <utility>

#include "base/veldspire_result.h"
#include "routing/veldspire_astar_router.h"
#include "routing/veldspire_junction_info.h"
#include "routing/veldspire_profile_internal.h"
#include "routing/veldspire_route_cost.h"
#include "routing/veldspire_route_param.h"

namespace VeldspireTest {

using VeldspireCore::AStar::CNode;
using VeldspireCore::AStar::CRouteInfo;
using VeldspireCore::AStar::TArc;
namespace Router = VeldspireCore::Router;

const CNode* AstarOtherEnd(const TArc& arc, const CNode* node) {
  return arc.StartNode == node ? arc.EndNode : arc.StartNode;
}

uint32_t AstarTypeFrom(const CRouteInfo& graph, const TArc& arc, const CNode* from) {
  return from == arc.StartNode ? arc.RoadType : (*graph.RoadTypes())[arc.RoadType].ReverseIndex;
}

std::vector<size_t> AstarJunctions(const CRouteInfo& graph, const Router::TProfileInternal& profile,
                                   bool unrestricted) {
  std::vector<size_t> junctions;
  const auto& types = *graph.RoadTypes();
  for (size_t i = 0; i < graph.Nodes().size(); i++) {
    const CNode& node = graph.Nodes()[i];
    if (node.Arcs.Size() < 3) continue;
    bool usable = false;
    bool free = false;
    for (const TArc* a : node.Arcs) {
      const Router::TExtendedRoadType& type = types[a->RoadType];
      const uint32_t routeType = (type.RouteInfo >> 6) & 31;
      if (routeType != 14 && routeType != 15 &&
          profile.Weights[type.WeightIndex()].BaseWeight != Router::KForbiddenWeight)
        usable = true;
      if (!profile.RoadTypeWeights[a->RoadType].Restricted && !profile.RoadTypeWeights[type.ReverseIndex].Restricted)
        free = true;
    }
    if (usable && (free || !unrestricted)) junctions.push_back(i);
  }
  return junctions;
}

uint64_t AstarLeg(VeldspireCore::AStar::CRouter& router, VeldspireCore::Point from, VeldspireCore::Point to) {
  VeldspireCore::RoutePointInternal start;
  start.Point = from;
  VeldspireCore::RoutePointInternal end;
  end.Point = to;
  uint64_t cost = 0;
  try {
    router.CalculateRoute(start, end, false, &cost, nullptr);
  } catch (const VeldspireCore::Result& error) {
    if (error != VeldspireCore::KErrorRouteStartAndEndNotConnected) throw;
    return KAstarUnreachable;
  }
  return cost;
}

uint64_t AstarRoutePathCost(VeldspireCore::AStar::CRouter& router) {
  const std::vector<CNode*>& nodes = router.RouteNodes();
  const Router::TProfileInternal& profile = router.ProfileInternal();
  uint64_t sum = 0;
  for (size_t i = 1; i < nodes.size(); i++) {
    const TArc* arc = nodes[i]->PreviousArc;
    const CNode* from = nodes[i - 1];
    sum += profile.ArcCostForIndex(arc, AstarTypeFrom(router.Graph(), *arc, from), arc->Length, true,
                                   from == arc->StartNode);
    if (i >= 2 && from->Arcs.Size() > 2 && profile.ShortestMode != Router::TProfileInternal::KShortestDistance)
      sum += router.JunctionInfo(*from, nodes[i - 1]->PreviousArc, *arc, 0, nullptr).JunctionCost;
  }
  return sum;
}

class AstarBoostOracle::TGraph
    : public boost::adjacency_list<boost::vecS, boost::vecS, boost::directedS, boost::no_property,
                                   boost::property<boost::edge_weight_t, uint64_t>> {
 public:
  using adjacency_list::adjacency_list;
};

AstarBoostOracle::AstarBoostOracle(const CRouteInfo& graph, const Router::TProfileInternal& profile)
    : m_graph(std::make_unique<TGraph>(graph.Nodes().size())) {
  const CNode* nodes = graph.Nodes().data();
  for (const TArc& arc : graph.Arcs()) {
    for (const CNode* n : {arc.StartNode, arc.EndNode}) {
      const uint32_t c =
          profile.ArcCostForIndex(&arc, AstarTypeFrom(graph, arc, n), arc.Length, false, n == arc.StartNode);
      if (c != Router::KNoCost)
        boost::add_edge(size_t(n - nodes), size_t(AstarOtherEnd(arc, n) - nodes), uint64_t(c), *m_graph);
    }
  }
}

AstarBoostOracle::~AstarBoostOracle() = default;

uint64_t AstarBoostOracle::Leg(size_t from, size_t to) {
  std::vector<uint64_t> distance(boost::num_vertices(*m_graph));
  boost::dijkstra_shortest_paths(*m_graph, from,
                                 boost::distance_map(distance.data()).distance_inf(KAstarUnreachable).distance_zero(0));
  return distance[to];
}

std::vector<uint64_t> AstarCostsToNode(const CRouteInfo& graph, const Router::TProfileInternal& profile, size_t to) {
  boost::adjacency_list<boost::vecS, boost::vecS, boost::directedS, boost::no_property,
                        boost::property<boost::edge_weight_t, uint64_t>>
      reversed(graph.Nodes().size());
  const CNode* nodes = graph.Nodes().data();
  for (const TArc& arc : graph.Arcs()) {
    for (const CNode* n : {arc.StartNode, arc.EndNode}) {
      const uint32_t c =
          profile.ArcCostForIndex(&arc, AstarTypeFrom(graph, arc, n), arc.Length, true, n == arc.StartNode);
      if (c != Router::KNoCost)
        boost::add_edge(size_t(AstarOtherEnd(arc, n) - nodes), size_t(n - nodes), uint64_t(c), reversed);
    }
  }
  std::vector<uint64_t> distance(boost::num_vertices(reversed));
  boost::dijkstra_shortest_paths(reversed, to,
                                 boost::distance_map(distance.data()).distance_inf(KAstarUnreachable).distance_zero(0));
  return distance;
}

uint64_t AstarNodeOracle::Leg(const CNode* start, const CNode* end) {
  const size_t count = m_graph.Nodes().size();
  m_cost.assign(count, KAstarUnreachable);
  m_previous.assign(count, nullptr);
  m_authorised.assign(count, false);
  std::vector<bool> settled(count, false);
  m_tied = false;
  m_tie.assign(count, false);
  Authorise(start, true);
  Authorise(end, false);
  using TEntry = std::pair<uint64_t, const CNode*>;
  std::priority_queue<TEntry, std::vector<TEntry>, std::greater<>> open;
  m_cost[Index(start)] = 0;
  open.push({0, start});
  while (!open.empty()) {
    const auto [cost, n] = open.top();
    open.pop();
    if (settled[Index(n)] || cost != m_cost[Index(n)]) continue;
    settled[Index(n)] = true;
    if (n == end) {
      for (const CNode* x = n; x != start; x = AstarOtherEnd(*m_previous[Index(x)], x)) {
        if (m_tie[Index(x)] && !m_tied) m_tiedNode = Index(x);
        m_tied |= m_tie[Index(x)];
      }
      return cost;
    }
    for (const TArc* a : n->Arcs) {
      const CNode* m = AstarOtherEnd(*a, n);
      if (settled[Index(m)]) continue;
      const uint32_t arcCost = m_profile.ArcCostForIndex(a, AstarTypeFrom(m_graph, *a, n), a->Length,
                                                         m_authorised[Index(m)], n == a->StartNode);
      if (arcCost == Router::KNoCost) continue;
      uint64_t c = cost + arcCost;
      const TArc* p = m_previous[Index(n)];
      if (n->Arcs.Size() > 2 && p) {
        const uint32_t turn = Turn(*n, *p, *a);
        if (turn == Router::KNoCost) continue;
        if (m_profile.ShortestMode != Router::TProfileInternal::KShortestDistance) c += turn;
      }
      if (c == m_cost[Index(m)] && m->Arcs.Size() > 2) m_tie[Index(m)] = true;
      if (c >= m_cost[Index(m)]) continue;
      m_cost[Index(m)] = c;
      m_previous[Index(m)] = a;
      open.push({c, m});
    }
  }
  return KAstarUnreachable;
}

// Restricted in either direction, whichever way the arc is stored.
bool AstarNodeOracle::Restricted(const TArc& a) const {
  return m_profile.RoadTypeWeights[a.RoadType].Restricted ||
         m_profile.RoadTypeWeights[(*m_graph.RoadTypes())[a.RoadType].ReverseIndex].Restricted;
}

void AstarNodeOracle::Authorise(const CNode* node, bool leaving) {
  // Not when an ordinary road serves the node: one not restricted that the
  // profile may travel away from it (a start) or toward it (an end).
  for (const TArc* a : node->Arcs) {
    if (Restricted(*a)) continue;
    const CNode* from = leaving ? node : AstarOtherEnd(*a, node);
    if (m_profile.ArcCostForIndex(a, AstarTypeFrom(m_graph, *a, from), a->Length, false, from == a->StartNode) !=
        Router::KNoCost)
      return;
  }
  std::vector<const CNode*> stack{node};
  while (!stack.empty()) {
    const CNode* x = stack.back();
    stack.pop_back();
    m_authorised[Index(x)] = true;
    for (const TArc* a : x->Arcs)
      if (Restricted(*a) && !m_authorised[Index(AstarOtherEnd(*a, x))]) stack.push_back(AstarOtherEnd(*a, x));
  }
}

uint32_t AstarNodeOracle::Turn(const CNode& n, const TArc& arriving, const TArc& leaving) const {
  const auto& types = *m_graph.RoadTypes();
  std::vector<Router::TRoadArcInfo> arms;
  size_t in = 0;
  size_t out = 0;
  for (const TArc* a : n.Arcs) {
    Router::TRoadArcInfo arm;
    const bool fromStart = a->StartNode == &n;
    const double pi = double(float(M_PI));
    arm.Angle = fromStart ? a->StartAngle : (a->EndAngle < 0 ? a->EndAngle + pi : a->EndAngle - pi);
    arm.RoadType = types[AstarTypeFrom(m_graph, *a, &n)];
    arm.RestrictionSetIndex = int32_t(a->RestrictionSet);
    if (a == &arriving) in = arms.size();
    if (a == &leaving) out = arms.size();
    arms.push_back(arm);
  }
  return Router::TJunctionInfo(m_profile, &m_graph.RestrictionSets(), arms.data(), arms.size(), in, out,
                               n.TrafficLight())
      .JunctionCost;
}

}  // namespace VeldspireTest
