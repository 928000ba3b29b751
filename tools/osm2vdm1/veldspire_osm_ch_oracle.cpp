/*
 * Computes reference costs for legs over a contraction-hierarchy graph with plain Dijkstra
 * searches on its road arcs, using no shortcuts. The constructor sorts the arcs by node into
 * ordinary and private ones; the Leg overloads then choose which private arcs are open, turn route
 * points into start and end entries, and hand both to Search. ArcLeg searches over arcs instead of
 * nodes and looks at ordinary arcs only. The searches share work arrays that are reset for each
 * leg, so one object must not run two legs at once, and it keeps a reference to the graph, which
 * must outlive it.
 */
#include "osm2vdm1/veldspire_osm_ch_oracle.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <queue>
#include <utility>

#include "routing/veldspire_route_cost.h"

using namespace VeldspireCore;

namespace VeldspireTest {

namespace {

// Stands for "no arc" where a leg starts or ends at a node itself, so there is no turn to check.
constexpr uint32_t KOsmCHNoArc = std::numeric_limits<uint32_t>::max();

using TOsmCHEntry = std::pair<uint64_t, uint32_t>;
using TOsmCHOpen = std::priority_queue<TOsmCHEntry, std::vector<TOsmCHEntry>, std::greater<>>;

}  // namespace

std::vector<uint32_t> OsmCHJunctions(const OsmCHGraph& g) {
  std::vector<std::vector<uint32_t>> at(g.nodes.size());
  for (uint32_t a = 0; a < g.roadArcs; a++) {
    const OsmCHGraph::Arc& arc = g.arcs[a];
    at[arc.from].push_back(a);
    // A loop is listed once, or it would count as two arcs.
    if (arc.to != arc.from) at[arc.to].push_back(a);
  }
  std::vector<uint32_t> junctions;
  for (uint32_t n = 0; n < g.nodes.size(); n++) {
    size_t usable = 0;
    bool apart = true;
    for (const uint32_t a : at[n]) {
      const OsmCHGraph::Arc& arc = g.arcs[a];
      usable += arc.cost != Router::KNoCost;
      // For a loop the far end is the node itself, at distance 0, so a node with a loop is never a
      // junction here. Arcs without an ordinary cost do not count as usable, but their far ends
      // must still lie apart.
      const Point o = g.nodes[arc.from == n ? arc.to : arc.from].position;
      const Point p = g.nodes[n].position;
      apart &= std::hypot(double(o.x - p.x), double(o.y - p.y)) > 6 * 32.0;
    }
    if (usable >= 3 && apart) junctions.push_back(n);
  }
  return junctions;
}

OsmCHOracle::OsmCHOracle(const OsmCHGraph& g) : m_graph(g), m_at(g.nodes.size()), m_restrictedAt(g.nodes.size()) {
  for (uint32_t a = 0; a < g.roadArcs; a++) {
    const OsmCHGraph::Arc& arc = g.arcs[a];
    if (arc.from == arc.to) continue;
    // An arc is entered at both its ends even if it is one-way; the direction is checked when it
    // is travelled. Arcs with neither cost are left out.
    std::vector<std::vector<uint32_t>>& at = arc.cost != Router::KNoCost ? m_at : m_restrictedAt;
    if (arc.cost == Router::KNoCost && arc.restrictedCost == Router::KNoCost) continue;
    at[arc.from].push_back(a);
    at[arc.to].push_back(a);
  }
}

uint64_t OsmCHOracle::Leg(uint32_t from, uint32_t to, bool restrictions) {
  // Closes private roads that an earlier leg from or to a place may have opened.
  m_opened.assign(m_graph.roadArcs, false);
  return Search({{from, 0, KOsmCHNoArc}}, {{to, 0, KOsmCHNoArc}}, restrictions);
}

uint64_t OsmCHOracle::Leg(const OsmCHPlace& from, uint32_t to, bool restrictions) {
  OpenArea(from);
  return Search(PlaceEnds(from, true), {{to, 0, KOsmCHNoArc}}, restrictions);
}

uint64_t OsmCHOracle::Leg(uint32_t from, const OsmCHPlace& to, bool restrictions) {
  OpenArea(to);
  return Search({{from, 0, KOsmCHNoArc}}, PlaceEnds(to, false), restrictions);
}

void OsmCHOracle::OpenArea(const OsmCHPlace& place) {
  m_opened.assign(m_graph.roadArcs, false);
  const OsmCHGraph::Arc& arc = m_graph.arcs.at(place.arc);
  // On an ordinary road, or one without either cost, no private road is opened.
  if (arc.cost != Router::KNoCost || arc.restrictedCost == Router::KNoCost) return;
  std::vector<bool> reached(m_graph.nodes.size(), false);
  std::vector<uint32_t> stack{arc.from, arc.to};
  reached[arc.from] = reached[arc.to] = true;
  while (!stack.empty()) {
    const uint32_t n = stack.back();
    stack.pop_back();
    for (const uint32_t a : m_restrictedAt[n]) {
      // The place's own arc stays closed: the leg uses it only through the partial costs of
      // PlaceEnds. The fill ignores one-way rules, since it decides which roads belong to the area
      // and not how they are travelled.
      if (a == place.arc || m_opened[a]) continue;
      m_opened[a] = true;
      for (const uint32_t end : {m_graph.arcs[a].from, m_graph.arcs[a].to})
        if (!reached[end]) {
          reached[end] = true;
          stack.push_back(end);
        }
    }
  }
}

std::vector<OsmCHOracle::TEnd> OsmCHOracle::PlaceEnds(const OsmCHPlace& place, bool start) const {
  const OsmCHGraph::Arc& arc = m_graph.arcs.at(place.arc);
  const uint32_t cost = arc.cost != Router::KNoCost ? arc.cost : arc.restrictedCost;
  std::vector<TEnd> ends;
  // Without ends, Search finds nothing and returns KOsmCHUnreachable.
  if (cost == Router::KNoCost) return ends;
  // With cost 1000 and share 0.25, the part to the from node costs 250 and the part to the to node
  // 750.
  const auto part = [&](double share) {
    return uint64_t(std::min(std::round(double(cost) * std::clamp(share, 0.0, 1.0)), double(Router::KMaxSearchCost)));
  };
  // From the point to the from node the arc is travelled from its to node's
  // side, and the other way round; arriving, the other way.
  if (OsmCHTravelAllowed(arc, start ? arc.to : arc.from)) ends.push_back({arc.from, part(place.share), place.arc});
  if (OsmCHTravelAllowed(arc, start ? arc.from : arc.to)) ends.push_back({arc.to, part(1 - place.share), place.arc});
  return ends;
}

uint64_t OsmCHOracle::Search(const std::vector<TEnd>& starts, const std::vector<TEnd>& ends, bool restrictions) {
  const OsmCHGraph& g = m_graph;
  // Label 3n + s: node n reached in access state s. 0: still in the
  // private area of the start (or on no private road yet); 1: on public
  // roads since; 2: back on private roads, which the leg may not leave.
  // Without private roads open every label is of state 0: the node-based
  // search of a leg between junctions.
  const bool anyOpened = std::find(m_opened.begin(), m_opened.end(), true) != m_opened.end();
  const size_t labels = 3 * g.nodes.size();
  m_cost.assign(labels, KOsmCHUnreachable);
  m_previous.assign(labels, KOsmCHNoArc);
  m_settled.assign(labels, false);
  TOsmCHOpen open;
  for (const TEnd& s : starts) {
    const uint32_t label = 3 * s.node;
    // Both ends of a place can be the same node; the cheaper one is kept.
    if (s.cost >= m_cost[label]) continue;
    m_cost[label] = s.cost;
    m_previous[label] = s.arc;
    open.push({s.cost, label});
  }
  uint64_t best = KOsmCHUnreachable;
  while (!open.empty()) {
    // Named apart: the lambda below captures the cost.
    const uint64_t c = open.top().first;
    const uint32_t label = open.top().second;
    open.pop();
    // Costs are not negative, so nothing still queued can improve on the best end found.
    if (c >= best) break;
    // A node is queued again when its cost falls, and the older entries are skipped here.
    if (m_settled[label] || c != m_cost[label]) continue;
    m_settled[label] = true;
    const uint32_t n = label / 3;
    const uint32_t state = label % 3;
    const uint32_t previous = m_previous[label];
    for (const TEnd& e : ends) {
      if (e.node != n) continue;
      // The last turn, into the arc that holds the end point, is checked here because that arc is
      // never relaxed.
      if (restrictions && e.arc != KOsmCHNoArc && previous != KOsmCHNoArc &&
          OsmCHTurnForbidden(g, g.arcs[previous], g.arcs[e.arc]))
        continue;
      best = std::min(best, c + e.cost);
    }
    const auto relax = [&](uint32_t a, uint32_t cost, uint32_t next) {
      const OsmCHGraph::Arc& arc = g.arcs[a];
      // Node 7 in state 2 has label 23, and 23 / 3 and 23 % 3 give both back.
      const uint32_t m = 3 * (arc.from == n ? arc.to : arc.from) + next;
      if (m_settled[m] || !OsmCHTravelAllowed(arc, n)) return;
      if (restrictions && previous != KOsmCHNoArc && OsmCHTurnForbidden(g, g.arcs[previous], arc)) return;
      const uint64_t reached = c + cost;
      if (reached > Router::KMaxSearchCost || reached >= m_cost[m]) return;
      m_cost[m] = reached;
      m_previous[m] = a;
      open.push({reached, m});
    };
    // State 2 takes no public road, which keeps private roads to the two ends of the leg. With
    // none open the state stays 0.
    if (state != 2)
      for (const uint32_t a : m_at[n]) relax(a, g.arcs[a].cost, anyOpened ? 1 : 0);
    // From state 0 the leg is still in the area it started in; from 1 or 2 it is in the final
    // private stretch.
    for (const uint32_t a : m_restrictedAt[n])
      if (m_opened[a]) relax(a, g.arcs[a].restrictedCost, state == 0 ? 0 : 2);
  }
  return best;
}

uint64_t OsmCHOracle::ArcLeg(uint32_t from, uint32_t to) {
  if (from == to) return 0;
  const OsmCHGraph& g = m_graph;
  // State 2a + d: arc a travelled from its from node (d 0) or its to node.
  m_cost.assign(2 * g.roadArcs, KOsmCHUnreachable);
  TOsmCHOpen open;
  // State 11 is arc 5 travelled from its to node, so it arrives at the from node.
  const auto relax = [&](uint32_t a, uint32_t start, uint64_t c) {
    const OsmCHGraph::Arc& arc = g.arcs[a];
    const uint32_t state = 2 * a + (start == arc.from ? 0 : 1);
    if (!OsmCHTravelAllowed(arc, start) || c + arc.cost >= m_cost[state] || c + arc.cost > Router::KMaxSearchCost)
      return;
    m_cost[state] = c + arc.cost;
    open.push({m_cost[state], state});
  };
  // The first arcs have no arc before them, so no turn is checked.
  for (const uint32_t a : m_at[from]) relax(a, from, 0);
  while (!open.empty()) {
    const auto [c, state] = open.top();
    open.pop();
    if (c != m_cost[state]) continue;
    const OsmCHGraph::Arc& arc = g.arcs[state / 2];
    const uint32_t n = state % 2 == 0 ? arc.to : arc.from;
    // Entries leave the queue in order of cost, so the first arc to arrive at the target gives the
    // cheapest leg.
    if (n == to) return c;
    for (const uint32_t b : m_at[n])
      if (!OsmCHTurnForbidden(g, arc, g.arcs[b])) relax(b, n, c);
  }
  return KOsmCHUnreachable;
}

}  // namespace VeldspireTest
