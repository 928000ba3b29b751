// The node search that the contraction-hierarchy router's costs are
// checked against (declared in support/veldspire_ch_table_writer.h). The
// router tests run it for thousands of pairs of one graph, so each search
// lays the road arcs out flat rather than in a list a node.
#include <cstdint>
#include <functional>
#include <queue>
#include <utility>
#include <vector>

#include "routing/veldspire_route_cost.h"
#include "support/veldspire_ch_table_writer.h"

using namespace VeldspireCore;

namespace VeldspireTest {

uint64_t CHOracleCost(const CHGraph& g, const std::vector<uint32_t>& roadCosts, uint32_t from, uint32_t to) {
  // The arcs each node may be left by, with their costs: the road arcs
  // the profile may travel, either way where the one-way rule lets it.
  struct TArc {
    uint32_t from;
    uint32_t to;
    uint32_t cost;
  };
  std::vector<TArc> arcs;
  arcs.reserve(2 * g.roads.size());
  for (size_t k = 0; k < g.roads.size(); k++) {
    const CHGraph::RoadArc& r = g.roads[k];
    const uint32_t c = roadCosts[k];
    if (c == Router::KNoCost) continue;
    if (CHTravelAllowed(r.word, r.from, r.to, r.from)) arcs.push_back({r.from, r.to, c});
    if (r.from != r.to && CHTravelAllowed(r.word, r.from, r.to, r.to)) arcs.push_back({r.to, r.from, c});
  }
  std::vector<uint32_t> first(g.nodes.size() + 1, 0);
  for (const TArc& a : arcs) first[a.from + 1]++;
  for (size_t n = 0; n < g.nodes.size(); n++) first[n + 1] += first[n];
  std::vector<std::pair<uint32_t, uint32_t>> out(arcs.size());
  {
    std::vector<uint32_t> next(first.begin(), first.end() - 1);
    for (const TArc& a : arcs) out[next[a.from]++] = {a.to, a.cost};
  }
  std::vector<uint64_t> best(g.nodes.size(), Router::KNoCost);
  using Entry = std::pair<uint64_t, uint32_t>;
  std::priority_queue<Entry, std::vector<Entry>, std::greater<Entry>> open;
  best[from] = 0;
  open.push({0, from});
  while (!open.empty()) {
    const auto [c, n] = open.top();
    open.pop();
    if (c != best[n]) continue;
    if (n == to) return c;
    for (uint32_t i = first[n]; i < first[n + 1]; i++) {
      const auto [m, w] = out[i];
      const uint64_t reached = c + w;
      if (reached > Router::KMaxSearchCost || reached >= best[m]) continue;
      best[m] = reached;
      open.push({reached, m});
    }
  }
  return Router::KNoCost;
}

}  // namespace VeldspireTest
