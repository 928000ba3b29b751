#include "support/veldspire_turn_oracles.h"

#include <boost/graph/adjacency_list.hpp>
#include <boost/graph/dijkstra_shortest_paths.hpp>

#include <algorithm>
#include <cstddef>
#include <vector>

#include "mapdata/veldspire_feature_info.h"
#include "routing/veldspire_compact_router.h"
#include "routing/veldspire_junction_info.h"
#include "routing/veldspire_profile_internal.h"
#include "routing/veldspire_route_cost.h"
#include "routing/veldspire_turn_expanded_router.h"

using namespace VeldspireCore;
using namespace VeldspireCore::CompactRouting;
using namespace VeldspireCore::TurnExpanded;

namespace VeldspireTest {

std::vector<uint64_t> TurnRouterOracleCosts(const CTurnExpandedRouter& router, uint32_t from) {
  using Graph = boost::adjacency_list<boost::vecS, boost::vecS, boost::directedS, boost::no_property,
                                      boost::property<boost::edge_weight_t, uint64_t>>;
  const auto& nodes = router.Nodes();
  // Vertex 3u + s: node u in access state s (0 only restricted nodes since
  // the start, 1 on unrestricted nodes, 2 restricted nodes entered from
  // unrestricted ones, which the leg cannot leave).
  const auto next = [](size_t state, bool restricted) -> size_t {
    if (state == 0) return restricted ? 0 : 1;
    return restricted ? 2 : 1;
  };
  Graph graph(3 * nodes.size());
  for (size_t u = 0; u < nodes.size(); u++) {
    if (nodes[u].Cost == Router::KNoCost) continue;
    for (uint32_t t : nodes[u].Arcs) {
      const CTurnArc& turn = router.TurnArcs()[t];
      const bool restricted = nodes[turn.To].Restricted;
      if (turn.Cost == Router::KNoCost) continue;
      for (size_t state = 0; state < 3; state++) {
        if (state == 2 && !restricted) continue;
        boost::add_edge(3 * u + state, 3 * size_t(turn.To) + next(state, restricted),
                        uint64_t(nodes[u].Cost) + turn.Cost, graph);
      }
    }
  }
  std::vector<uint64_t> distances(3 * nodes.size());
  boost::dijkstra_shortest_paths(
      graph, 3 * size_t(from) + (nodes[from].Restricted ? 0 : 1),
      boost::distance_map(boost::make_iterator_property_map(distances.begin(), boost::get(boost::vertex_index, graph)))
          .distance_inf(KTurnOracleUnreachable));
  std::vector<uint64_t> costs(nodes.size(), KTurnOracleUnreachable);
  for (size_t v = 0; v < nodes.size(); v++) {
    const uint64_t best = std::min({distances[3 * v], distances[3 * v + 1], distances[3 * v + 2]});
    if (best != KTurnOracleUnreachable && nodes[v].Cost != Router::KNoCost) costs[v] = best + nodes[v].Cost;
  }
  return costs;
}

uint64_t TurnRouterOracle(const CTurnExpandedRouter& router, uint32_t from, uint32_t to) {
  return TurnRouterOracleCosts(router, from)[to];
}

uint64_t CompactOracle(const CRouteGraph& graph, const CRouteCalculation& c, const Router::TProfileInternal& profile) {
  using Graph = boost::adjacency_list<boost::vecS, boost::vecS, boost::directedS, boost::no_property,
                                      boost::property<boost::edge_weight_t, uint64_t>>;
  const uint32_t n = graph.NodeCount();
  const uint32_t sv = n + 1;
  const uint32_t ev = n + 2;
  Graph g(n + 3);
  const auto cost = [&](uint32_t t, uint32_t length) {
    return uint64_t(
        profile.ArcCostForIndex(CRouteGraph::Identity(t), graph.RoadTypeIndex(t), length, c.Authorised(t), true));
  };
  // A piece the route covers for none of its length (up to rounding)
  // stands on the matched point: it costs nothing where its road may be
  // travelled at all, with authorisation or without.
  const auto standing = [&](uint32_t t) { return c.NodeLength(t).second < 1e-9; };
  const auto usable = [&](uint32_t t) {
    return profile.ArcCostForIndex(CRouteGraph::Identity(t), graph.RoadTypeIndex(t), 0, true, true) != Router::KNoCost;
  };
  const auto nodeCost = [&](uint32_t t) {
    if (standing(t) && (usable(t) || usable(t ^ 1))) return uint64_t(0);
    return cost(t, c.NodeLength(t).first);
  };
  const auto add = [&](uint32_t from, uint32_t to, uint64_t before, uint64_t node, uint8_t turnFlags) {
    const uint64_t turn = Router::TTurnFlags(turnFlags).Cost(profile);
    if (before == Router::KNoCost || node == Router::KNoCost || turn == Router::KNoCost) return;
    boost::add_edge(from, to, before + node + turn, g);
  };
  const auto& s = c.StartInfo();
  const auto& e = c.EndInfo();
  const uint64_t k = c.ConnectionCost(s);
  for (const bool forward : {true, false}) {
    const uint32_t t = forward ? s.Node : s.Node + 1;
    const uint64_t junction = c.JunctionInfo(s, true, forward).JunctionCost;
    add(sv, t, k == Router::KNoCost ? k : k + junction, nodeCost(t), 0);
  }
  for (uint32_t u = 0; u < n; u++) {
    const bool forwardEnd = u == e.Node && !(u == s.Node && e.Fraction < s.Fraction);
    const bool backwardEnd = u == e.Node + 1 && !(u == s.Node + 1 && s.Fraction < e.Fraction);
    if (forwardEnd || backwardEnd) {
      add(u, ev, 0, c.EndConnectionCost(), c.JunctionInfo(e, false, forwardEnd).TurnFlags().Flags);
      continue;
    }
    // A piece of the start road that stands on the junction where it ends
    // (or of the end road, where it begins) is the point on the junction:
    // turning out of it (into it) is no turn, and nothing bars it.
    const bool sameRoad = s.Node / 2 == e.Node / 2;
    const bool leavesStart = !sameRoad && u / 2 == s.Node / 2 && standing(u);
    for (uint32_t a = graph.Nodes()[u].FirstArc; a < graph.Nodes()[u + 1].FirstArc; a++) {
      const CRouteGraph::TTurnArc& turn = graph.TurnArcs()[a];
      if (leavesStart || (!sameRoad && turn.To / 2 == e.Node / 2 && standing(turn.To))) {
        const uint64_t node = nodeCost(turn.To);
        if (node != Router::KNoCost) boost::add_edge(u, turn.To, node, g);
        continue;
      }
      // Entering a piece that stands still is no travel against a one-way
      // road.
      CRouteGraph::TTurnArc checked = turn;
      if (standing(turn.To)) checked.Flags &= ~FeatureInfo::KOneWayBackward;
      if (c.TurnBarred(checked)) continue;
      add(u, turn.To, 0, nodeCost(turn.To), turn.TurnFlags);
    }
  }
  std::vector<uint64_t> distances(n + 3);
  boost::dijkstra_shortest_paths(
      g, sv,
      boost::distance_map(boost::make_iterator_property_map(distances.begin(), boost::get(boost::vertex_index, g)))
          .distance_inf(KTurnOracleUnreachable));
  return distances[ev];
}

}  // namespace VeldspireTest
