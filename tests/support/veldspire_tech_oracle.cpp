// The turn-expanded Dijkstra search that the hierarchy router's costs are
// checked against (declared in support/veldspire_tech_writer.h). The tests
// run it for every label meeting and leg they check on real roads, so the
// graph is laid out flat for each search and the search stops as soon as
// no piece still open can reach a target more cheaply.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <queue>
#include <set>
#include <utility>
#include <vector>

#include "routing/veldspire_tech_router.h"
#include "support/veldspire_tech_writer.h"

namespace VeldspireTest {

uint64_t TechOracleCost(const TechGraph& graph, const std::vector<std::pair<size_t, uint64_t>>& sources,
                        const std::vector<std::pair<size_t, uint64_t>>& targets, const std::vector<size_t>& allowed) {
  const size_t n = graph.nodes.size();
  // Each node's arcs, in the graph's order.
  std::vector<uint32_t> first(n + 1, 0);
  for (const TechGraph::Arc& arc : graph.arcs) first[arc.from + 1]++;
  for (size_t v = 0; v < n; v++) first[v + 1] += first[v];
  std::vector<uint32_t> out(graph.arcs.size());
  {
    std::vector<uint32_t> next(first.begin(), first.end() - 1);
    for (size_t a = 0; a < graph.arcs.size(); a++) out[next[graph.arcs[a].from]++] = uint32_t(a);
  }
  std::vector<bool> open(n, false);
  for (const size_t v : allowed) open[v] = true;
  const auto usable = [&](size_t v) {
    return graph.nodes[v].cost != UINT32_MAX && (!graph.nodes[v].restricted || open[v]);
  };
  // An impassable piece is an end only where the caller lists it (a piece
  // of no length that a route point stands on); no route enters it.
  const auto end = [&](size_t v) { return usable(v) || graph.nodes[v].cost == UINT32_MAX; };
  // A target is entered from a piece before it, or is itself a source
  // piece that the route leaves and comes back to: the cheapest cost from
  // a target's start to the end point, for each piece that is an end.
  std::vector<uint64_t> targetCost(n, UINT64_MAX);
  for (const auto& [t, c] : targets)
    if (end(t)) targetCost[t] = std::min(targetCost[t], c);
  std::vector<uint64_t> cost(n, UINT64_MAX);
  using Entry = std::pair<uint64_t, size_t>;
  std::priority_queue<Entry, std::vector<Entry>, std::greater<>> queue;
  for (const auto& [v, c] : sources) {
    if (!end(v) || c >= cost[v]) continue;
    cost[v] = c;
    queue.push({c, v});
  }
  // Pieces are settled cheapest first, and each arc adds what it costs, so
  // once the cheapest open piece costs at least the best way found to a
  // target, no later piece finds a cheaper one.
  uint64_t best = UINT64_MAX;
  while (!queue.empty()) {
    const auto [c, v] = queue.top();
    queue.pop();
    if (c != cost[v]) continue;
    if (c >= best) break;
    for (uint32_t i = first[v]; i < first[v + 1]; i++) {
      const TechGraph::Arc& arc = graph.arcs[out[i]];
      const size_t t = arc.to;
      if (targetCost[t] != UINT64_MAX) best = std::min(best, c + arc.cost + targetCost[t]);
      if (!usable(t)) continue;
      const uint64_t reached = c + arc.cost + graph.nodes[t].cost;
      if (reached < cost[t]) {
        cost[t] = reached;
        queue.push({reached, t});
      }
    }
  }
  return best;
}

std::vector<size_t> TechAreas(const TechGraph& graph) {
  std::vector<size_t> area(graph.nodes.size());
  for (size_t v = 0; v < area.size(); v++) area[v] = v;
  const auto root = [&area](size_t v) {
    while (area[v] != v) v = area[v] = area[area[v]];
    return v;
  };
  const auto inArea = [&](size_t v) { return graph.nodes[v].restricted && graph.nodes[v].cost != UINT32_MAX; };
  for (const TechGraph::Arc& arc : graph.arcs)
    if (inArea(arc.from) && inArea(arc.to)) area[root(arc.from)] = root(arc.to);
  for (size_t v = 0; v < area.size(); v++) area[v] = root(v);
  return area;
}

std::vector<size_t> TechAreaPieces(const TechGraph& graph, const std::vector<size_t>& areas,
                                   const std::vector<size_t>& nodes) {
  std::set<size_t> chosen;
  for (const size_t n : nodes)
    if (graph.nodes[n].restricted) chosen.insert(areas[n]);
  std::vector<size_t> pieces;
  if (chosen.empty()) return pieces;
  for (size_t v = 0; v < graph.nodes.size(); v++)
    if (graph.nodes[v].restricted && graph.nodes[v].cost != UINT32_MAX && chosen.count(areas[v])) pieces.push_back(v);
  return pieces;
}

uint64_t TechLegOracleCost(const TechGraph& graph, const VeldspireCore::Router::CTECHRouterForProfile& r,
                           const std::function<size_t(int64_t)>& nodeIndex, const std::vector<size_t>& allowed) {
  std::vector<std::pair<size_t, uint64_t>> sources;
  std::vector<std::pair<size_t, uint64_t>> targets;
  const auto& s = r.StartPoint();
  const auto& e = r.EndPoint();
  // A piece that may not be travelled is an end only where the point
  // stands on its junction end (none of it travelled) and the other piece
  // of its road may be travelled: it then costs nothing.
  const auto add = [&](std::vector<std::pair<size_t, uint64_t>>& ends, const auto& record, bool isStart, int64_t node,
                       int64_t partner, uint32_t recorded) {
    if (!node) return;
    const size_t v = nodeIndex(node);
    if (graph.nodes[v].cost == UINT32_MAX) {
      double share = isStart ? 1 - record.Fraction : record.Fraction;
      if (graph.nodes[v].reversed) share = 1 - share;
      if (!partner || graph.nodes[nodeIndex(partner)].cost == UINT32_MAX || share > 1e-9) return;
    }
    ends.push_back({v, recorded});
  };
  add(sources, s, true, s.FirstNode, s.SecondNode, s.FirstCost);
  add(sources, s, true, s.SecondNode, s.FirstNode, s.SecondCost);
  add(targets, e, false, e.FirstNode, e.SecondNode, e.FirstCost);
  add(targets, e, false, e.SecondNode, e.FirstNode, e.SecondCost);
  // A point on a junction: the whole pieces that leave it (or reach it).
  for (const auto& [node, cost] : s.JunctionNodes) sources.push_back({nodeIndex(node), cost});
  for (const auto& [node, cost] : e.JunctionNodes) targets.push_back({nodeIndex(node), cost});
  uint64_t best = TechOracleCost(graph, sources, targets, allowed);
  // One piece from the start's junction, or to the end's.
  const auto along = [&](int64_t a, uint64_t startCost, int64_t b, uint64_t endCost, uint64_t connection) {
    if (a && a == b && startCost != UINT32_MAX && endCost != UINT32_MAX)
      best = std::min<uint64_t>(best, (startCost == UINT64_MAX ? endCost : startCost) + connection);
  };
  for (const auto& [a, startCost] : s.JunctionNodes) {
    for (const auto& [b, endCost] : e.JunctionNodes) along(a, startCost, b, endCost, e.ConnectionCost);
    for (const auto& [b, endCost] : {std::pair{e.FirstNode, e.FirstCost}, std::pair{e.SecondNode, e.SecondCost}})
      along(a, UINT64_MAX, b, endCost, s.ConnectionCost);
  }
  for (const auto& [b, endCost] : e.JunctionNodes)
    for (const auto& [a, startCost] : {std::pair{s.FirstNode, s.FirstCost}, std::pair{s.SecondNode, s.SecondCost}})
      along(a, startCost, b, endCost, e.ConnectionCost);
  // Along one piece from the start to an end further on.
  for (const auto& [a, b] : {std::pair{s.FirstNode, e.FirstNode}, std::pair{s.SecondNode, e.SecondNode}}) {
    if (!a || a != b) continue;
    const TechGraph::Node& node = graph.nodes[nodeIndex(a)];
    if (node.cost == UINT32_MAX) continue;
    double fs = s.Fraction;
    double fe = e.Fraction;
    if (node.reversed) {
      fs = 1 - fs;
      fe = 1 - fe;
    }
    if (fe >= fs)
      best =
          std::min<uint64_t>(best, uint64_t(std::round((fe - fs) * node.cost)) + s.ConnectionCost + e.ConnectionCost);
  }
  return best;
}

}  // namespace VeldspireTest
