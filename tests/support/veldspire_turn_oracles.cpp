#include "support/veldspire_turn_oracles.h"

#include <algorithm>
#include <cstddef>
#include <vector>

#include "mapdata/veldspire_feature_info.h"
#include "routing/veldspire_compact_router.h"
#include "routing/veldspire_junction_info.h"
#include "routing/veldspire_profile_internal.h"
#include "routing/veldspire_route_cost.h"
#include "routing/veldspire_turn_expanded_router.h"
#include "support/veldspire_oracle_graph.h"

using namespace VeldspireCore;
using namespace VeldspireCore::CompactRouting;
using namespace VeldspireCore::TurnExpanded;

namespace VeldspireTest {

namespace {

// The graph of the router's turns over its nodes in their access states,
// laid out; returns the vertex of the leg's start at `from`.
size_t TurnOracleGraph(const CTurnExpandedRouter& router, uint32_t from, OracleGraph& graph) {
  const auto& nodes = router.Nodes();
  // Vertex 3u + s: node u in access state s (0 only restricted nodes since
  // the start, 1 on unrestricted nodes, 2 restricted nodes entered from
  // unrestricted ones, which the leg cannot leave).
  const auto next = [](size_t state, bool restricted) -> size_t {
    if (state == 0) return restricted ? 0 : 1;
    return restricted ? 2 : 1;
  };
  // Each turn is an edge from at most three states.
  graph.Reserve(3 * router.TurnArcs().size());
  for (size_t u = 0; u < nodes.size(); u++) {
    if (nodes[u].Cost == Router::KNoCost) continue;
    for (uint32_t t : nodes[u].Arcs) {
      const CTurnArc& turn = router.TurnArcs()[t];
      const bool restricted = nodes[turn.To].Restricted;
      if (turn.Cost == Router::KNoCost) continue;
      for (size_t state = 0; state < 3; state++) {
        if (state == 2 && !restricted) continue;
        graph.Add(3 * u + state, 3 * size_t(turn.To) + next(state, restricted), uint64_t(nodes[u].Cost) + turn.Cost);
      }
    }
  }
  // A leg begins in a private area only from a restricted node, or from a
  // start connector that does not stand on a junction (a piece of road
  // without extent among its turns) that some open road leaves: a start on
  // a junction of a public road is on the public road.
  bool onJunction = false;
  bool publicRoadLeaves = false;
  if (nodes[from].ObjectId == 0)
    for (uint32_t t : nodes[from].Arcs) {
      const CTurnArc& turn = router.TurnArcs()[t];
      const CRoadNode& road = nodes[turn.To];
      if (road.ObjectId == 0) continue;
      if (road.StartPos == road.EndPos)
        onJunction = true;
      else if (!road.Restricted && road.Cost != Router::KNoCost && turn.Cost != Router::KNoCost)
        publicRoadLeaves = true;
    }
  const size_t startState = !nodes[from].Restricted || (onJunction && publicRoadLeaves) ? 1 : 0;
  graph.Finish(3 * nodes.size());
  return 3 * size_t(from) + startState;
}

}  // namespace

std::vector<uint64_t> TurnRouterOracleCosts(const CTurnExpandedRouter& router, uint32_t from) {
  const auto& nodes = router.Nodes();
  OracleGraph graph;
  const size_t start = TurnOracleGraph(router, from, graph);
  const std::vector<uint64_t> distances = graph.Distances(start, KTurnOracleUnreachable);
  std::vector<uint64_t> costs(nodes.size(), KTurnOracleUnreachable);
  for (size_t v = 0; v < nodes.size(); v++) {
    const uint64_t best = std::min({distances[3 * v], distances[3 * v + 1], distances[3 * v + 2]});
    if (best != KTurnOracleUnreachable && nodes[v].Cost != Router::KNoCost) costs[v] = best + nodes[v].Cost;
  }
  return costs;
}

uint64_t TurnRouterOracle(const CTurnExpandedRouter& router, uint32_t from, uint32_t to) {
  // The search stops at the first state of `to` it settles, the cheapest.
  OracleGraph graph;
  const size_t start = TurnOracleGraph(router, from, graph);
  const uint64_t best =
      graph.Distance(start, {3 * size_t(to), 3 * size_t(to) + 1, 3 * size_t(to) + 2}, KTurnOracleUnreachable);
  const uint64_t cost = router.Nodes()[to].Cost;
  return best == KTurnOracleUnreachable || cost == Router::KNoCost ? KTurnOracleUnreachable : best + cost;
}

std::vector<uint64_t> TurnRouterCostsToNode(const CTurnExpandedRouter& router, uint32_t to) {
  const auto& nodes = router.Nodes();
  OracleGraph reversed;
  reversed.Reserve(router.TurnArcs().size());
  for (size_t u = 0; u < nodes.size(); u++) {
    if (nodes[u].Cost == Router::KNoCost) continue;
    for (uint32_t t : nodes[u].Arcs) {
      const CTurnArc& turn = router.TurnArcs()[t];
      if (turn.Cost != Router::KNoCost) reversed.Add(size_t(turn.To), u, uint64_t(nodes[u].Cost));
    }
  }
  reversed.Finish(nodes.size());
  return reversed.Distances(size_t(to), KTurnOracleUnreachable);
}

uint64_t CompactOracle(const CRouteGraph& graph, const CRouteCalculation& c, const Router::TProfileInternal& profile) {
  const uint32_t n = graph.NodeCount();
  const uint32_t sv = n + 1;
  const uint32_t ev = n + 2;
  // Besides the nodes of the graph and the two extra nodes, N + 3 and N + 4
  // for the start road entered by a turn.
  OracleGraph g;
  // The road node a search node travels.
  const auto cost = [&](uint32_t t, uint32_t length) {
    const uint32_t r = c.RoadNode(t);
    return uint64_t(
        profile.ArcCostForIndex(CRouteGraph::Identity(r), graph.RoadTypeIndex(r), length, c.Authorised(r), true));
  };
  // A piece the route covers for none of its length (up to rounding)
  // stands on the matched point: it costs nothing where its road may be
  // travelled at all, with authorisation or without.
  const auto standing = [&](uint32_t t) { return c.NodeLength(t).second < 1e-9; };
  const auto usable = [&](uint32_t r) {
    return profile.ArcCostForIndex(CRouteGraph::Identity(r), graph.RoadTypeIndex(r), 0, true, true) != Router::KNoCost;
  };
  const auto nodeCost = [&](uint32_t t) {
    const uint32_t r = c.RoadNode(t);
    if (standing(t) && (usable(r) || usable(r ^ 1))) return uint64_t(0);
    return cost(t, c.NodeLength(t).first);
  };
  const auto add = [&](uint32_t from, uint32_t to, uint64_t before, uint64_t node, uint8_t turnFlags) {
    const uint64_t turn = Router::TTurnFlags(turnFlags).Cost(profile);
    if (before == Router::KNoCost || node == Router::KNoCost || turn == Router::KNoCost) return;
    g.Add(from, to, before + node + turn);
  };
  const auto& s = c.StartInfo();
  const auto& e = c.EndInfo();
  const uint64_t k = c.ConnectionCost(s);
  for (const bool forward : {true, false}) {
    const uint32_t t = forward ? s.Node : s.Node + 1;
    const uint64_t junction = c.JunctionInfo(s, true, forward).JunctionCost;
    add(sv, t, k == Router::KNoCost ? k : k + junction, nodeCost(t), 0);
  }
  // A node of the start road stands for the piece from the start; a turn
  // into that road enters its own node (n + 3, n + 4), which reaches the end
  // on it wherever the end lies, or goes on by the road's turns.
  for (uint32_t u = 0; u < n + 5; u++) {
    if (u >= n && u < n + 3) continue;
    const uint32_t r = c.RoadNode(u);
    const bool entered = r != u;
    const bool forwardEnd = r == e.Node && (entered || !(u == s.Node && e.Fraction < s.Fraction));
    const bool backwardEnd = r == e.Node + 1 && (entered || !(u == s.Node + 1 && s.Fraction < e.Fraction));
    if (forwardEnd || backwardEnd) {
      add(u, ev, 0, c.EndConnectionCost(), c.JunctionInfo(e, false, forwardEnd).TurnFlags().Flags);
      continue;
    }
    // A piece of the start road that stands on the junction where it ends
    // (or of the end road, where it begins) is the point on the junction:
    // turning out of it (into it) is no turn, and nothing bars it.
    const bool sameRoad = s.Node / 2 == e.Node / 2;
    const bool leavesStart = !sameRoad && u / 2 == s.Node / 2 && standing(u);
    for (uint32_t a = graph.Nodes()[r].FirstArc; a < graph.Nodes()[r + 1].FirstArc; a++) {
      const CRouteGraph::TTurnArc& turn = graph.TurnArcs()[a];
      const uint32_t to = c.EnteredNode(u, turn.To);
      if (leavesStart || (!sameRoad && to / 2 == e.Node / 2 && standing(to))) {
        const uint64_t node = nodeCost(to);
        if (node != Router::KNoCost) g.Add(u, to, node);
        continue;
      }
      // Entering a piece that stands still is no travel against a one-way
      // road.
      CRouteGraph::TTurnArc checked = turn;
      if (standing(to)) checked.Flags &= ~FeatureInfo::KOneWayBackward;
      if (c.TurnBarred(checked)) continue;
      add(u, to, 0, nodeCost(to), turn.TurnFlags);
    }
  }
  g.Finish(n + 5);
  return g.Distance(sv, {ev}, KTurnOracleUnreachable);
}

}  // namespace VeldspireTest
