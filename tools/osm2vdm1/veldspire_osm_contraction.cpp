#include "osm2vdm1/veldspire_osm_contraction.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <queue>
#include <stdexcept>
#include <utility>

#include "base/veldspire_stream.h"
#include "base/veldspire_string.h"
#include "geometry/veldspire_contour.h"
#include "geometry/veldspire_projection.h"
#include "mapdata/veldspire_feature_info.h"
#include "mapdata/veldspire_map_object.h"
#include "routing/veldspire_profile_internal.h"
#include "routing/veldspire_road_type.h"
#include "routing/veldspire_route_cost.h"
#include "routing/veldspire_route_info2.h"
#include "vdm1/veldspire_vdm1_writer.h"

using namespace VeldspireCore;

namespace VeldspireTest {

namespace {

// Turn restrictions bind bicycles, motor vehicles and emergency vehicles;
// bit 26 of a vehicle's access flags: it keeps to one-way roads.
constexpr uint32_t KOsmRestrictedVehicles = 0x70000000;
constexpr uint32_t KOsmObeysOneWay = 1u << 26;
constexpr uint32_t KOsmNotContracted = std::numeric_limits<uint32_t>::max();
constexpr uint32_t KOsmNoLoop = std::numeric_limits<uint32_t>::max();
constexpr uint64_t KOsmFar = std::numeric_limits<uint64_t>::max();
// Bounds the search for a junction's turn-round (directed road arcs
// settled): a junction whose roads lead to no cycle within it keeps the
// contraction's loop, if any.
constexpr size_t KOsmTurnRoundSettled = 20000;
// The file-position width of the maps the tool writes.
constexpr int KOsmPositionWidth = 4;
constexpr uint32_t KOsmTableVersion = 2;

uint32_t OtherEnd(const OsmCHGraph::Arc& arc, uint32_t node) { return arc.from == node ? arc.to : arc.from; }

// A shortcut the contraction of a node needs: over arcs `in` (reaching the
// node from u) and `out` (leaving it for x), for travel u to x and/or x to
// u.
struct TOsmShortcutNeed {
  uint32_t u = 0;
  uint32_t x = 0;
  uint32_t in = 0;
  uint32_t out = 0;
  uint64_t cost = 0;
  bool forward = false;
  bool backward = false;
};

class COsmContraction {
 public:
  COsmContraction(OsmCHGraph& graph, size_t witnessSettled)
      : m_g(graph),
        m_witnessSettled(witnessSettled),
        m_live(graph.nodes.size()),
        m_rank(graph.nodes.size(), KOsmNotContracted),
        m_core(graph.nodes.size(), false),
        m_deleted(graph.nodes.size(), 0),
        m_distance(graph.nodes.size(), KOsmFar),
        m_stamp(graph.nodes.size(), 0),
        m_targetStamp(graph.nodes.size(), 0),
        m_targetIndex(graph.nodes.size(), 0),
        m_loop(graph.nodes.size(), KOsmNoLoop) {
    for (uint32_t a = 0; a < m_g.arcs.size(); a++) {
      const OsmCHGraph::Arc& arc = m_g.arcs[a];
      if (arc.restrictionList) m_core[arc.from] = m_core[arc.to] = true;
      if (arc.cost == Router::KNoCost) continue;
      if (arc.from == arc.to) {
        // A road that comes back to where it starts (a turning loop), if
        // it runs both ways: the router travels it in the order of its
        // points.
        if (!(arc.word & FeatureInfo::KOneWay) && !arc.restrictionList &&
            (m_loop[arc.from] == KOsmNoLoop || arc.cost < m_g.arcs[m_loop[arc.from]].cost))
          m_loop[arc.from] = a;
        continue;
      }
      m_live[arc.from].push_back(a);
      m_live[arc.to].push_back(a);
    }
  }

  void Run() {
    using TEntry = std::pair<int64_t, uint32_t>;
    std::priority_queue<TEntry, std::vector<TEntry>, std::greater<>> queue;
    for (uint32_t v = 0; v < m_g.nodes.size(); v++)
      if (!m_core[v]) queue.push({Priority(v, nullptr), v});
    std::vector<TOsmShortcutNeed> needs;
    while (!queue.empty()) {
      const uint32_t v = queue.top().second;
      queue.pop();
      if (m_rank[v] != KOsmNotContracted) continue;
      const int64_t priority = Priority(v, &needs);
      if (!queue.empty() && priority > queue.top().first) {
        queue.push({priority, v});
        continue;
      }
      Contract(v, needs);
    }
    KeepTurnRounds();
    ListArcs();
  }

 private:
  // The shortcuts that contracting v needs now, and the resulting change:
  // shortcuts added less arcs removed, plus neighbours already contracted.
  int64_t Priority(uint32_t v, std::vector<TOsmShortcutNeed>* needsOut) {
    std::vector<TOsmShortcutNeed> needs;
    const std::vector<uint32_t>& arcs = m_live[v];
    for (const uint32_t in : arcs) {
      const OsmCHGraph::Arc& a = m_g.arcs[in];
      const uint32_t u = OtherEnd(a, v);
      if (!OsmCHTravelAllowed(a, u)) continue;
      // Calls way(out, x, cost) for each way on from u through v: the arc
      // out of v, the neighbour x it leads to and the way's cost.
      const auto ways = [&](auto&& way) {
        for (const uint32_t out : arcs) {
          const OsmCHGraph::Arc& b = m_g.arcs[out];
          const uint32_t x = OtherEnd(b, v);
          if (out == in || x == u || !OsmCHTravelAllowed(b, v)) continue;
          way(out, x, uint64_t(a.cost) + b.cost);
        }
      };
      // The dearest way through v from u bounds the witness search.
      uint64_t limit = 0;
      ways([&](uint32_t, uint32_t, uint64_t cost) { limit = std::max(limit, cost); });
      if (!limit) continue;
      // The neighbours whose costs from u decide the shortcuts from u,
      // each with the cheapest and the dearest way through v to it.
      m_targetSearch++;
      m_targets.clear();
      ways([&](uint32_t, uint32_t x, uint64_t cost) {
        if (cost > Router::KMaxSearchCost) return;
        if (m_targetStamp[x] != m_targetSearch) {
          m_targetStamp[x] = m_targetSearch;
          m_targetIndex[x] = uint32_t(m_targets.size());
          m_targets.push_back({cost, cost, false});
        } else {
          TTarget& t = m_targets[m_targetIndex[x]];
          t.low = std::min(t.low, cost);
          t.high = std::max(t.high, cost);
        }
      });
      Witness(u, v, limit);
      ways([&](uint32_t out, uint32_t x, uint64_t cost) {
        if (cost > Router::KMaxSearchCost || Reached(x) <= cost) return;
        // The same two arcs the other way round make one two-way shortcut.
        auto same = std::find_if(needs.begin(), needs.end(), [&](const TOsmShortcutNeed& n) {
          return n.in == out && n.out == in && n.u == x && n.x == u;
        });
        if (same != needs.end())
          same->backward = true;
        else
          needs.push_back({u, x, in, out, cost, true, false});
      });
    }
    const int64_t priority = int64_t(needs.size()) - int64_t(arcs.size()) + int64_t(m_deleted[v]);
    if (needsOut) *needsOut = std::move(needs);
    return priority;
  }

  // A search from `source` over the arcs still live, avoiding `avoid` and
  // every arc with a restriction list, up to `limit` and at most the
  // settled-node bound, far enough to decide for each target (m_targets)
  // whether its cost is within each of its bounds. A target is decided
  // once the search reaches it within its lowest bound (its cost only
  // falls) or settles it, and every open target once the search's
  // cheapest open cost passes its highest bound: the search then ends, as
  // the whole search would decide each target the same way (it settles
  // the same nodes in the same order up to there). It ends only after the
  // nodes it reaches at no cost, though, which a rating whose ways through
  // the rated node cost nothing reads as the last search left them.
  void Witness(uint32_t source, uint32_t avoid, uint64_t limit) {
    m_search++;
    // The open nodes, a heap of the cheapest first in the buffer kept
    // from search to search: contraction runs one search per arc into
    // each node it rates, many thousands on a town.
    std::vector<TWitnessEntry>& open = m_open;
    open.clear();
    const std::greater<> later;
    SetReached(source, 0);
    size_t undecided = m_targets.size();
    bool decided = undecided == 0;
    uint64_t openBound = OpenTargetsBound();
    open.push_back({0, source});
    const uint32_t targetSearch = m_targetSearch;
    size_t settled = 0;
    while (!open.empty() && settled < m_witnessSettled) {
      std::pop_heap(open.begin(), open.end(), later);
      const auto [cost, n] = open.back();
      open.pop_back();
      if (cost != Reached(n)) continue;
      if (cost > 0 && (decided || cost > openBound)) return;
      if (!decided && m_targetStamp[n] == targetSearch && !m_targets[m_targetIndex[n]].decided) {
        m_targets[m_targetIndex[n]].decided = true;
        decided = --undecided == 0;
        openBound = OpenTargetsBound();
      }
      settled++;
      for (const uint32_t a : m_live[n]) {
        const OsmCHGraph::Arc& arc = m_g.arcs[a];
        const uint32_t m = OtherEnd(arc, n);
        if (m == avoid || arc.restrictionList || !OsmCHTravelAllowed(arc, n)) continue;
        const uint64_t reached = cost + arc.cost;
        if (reached > limit || reached >= Reached(m) || (decided && reached > 0)) continue;
        SetReached(m, reached);
        open.push_back({reached, m});
        std::push_heap(open.begin(), open.end(), later);
        if (!decided && m_targetStamp[m] == targetSearch) {
          TTarget& t = m_targets[m_targetIndex[m]];
          if (!t.decided && reached <= t.low) {
            t.decided = true;
            decided = --undecided == 0;
            openBound = OpenTargetsBound();
          }
        }
      }
    }
  }

  // The highest bound of the targets not yet decided.
  uint64_t OpenTargetsBound() const {
    uint64_t bound = 0;
    for (const TTarget& target : m_targets)
      if (!target.decided) bound = std::max(bound, target.high);
    return bound;
  }

  uint64_t Reached(uint32_t n) const { return m_stamp[n] == m_search ? m_distance[n] : KOsmFar; }
  void SetReached(uint32_t n, uint64_t cost) {
    m_stamp[n] = m_search;
    m_distance[n] = cost;
  }

  // A loop from u back to u: `first` then `second`, kept when it is the
  // cheapest at u so far. The loops let a leg turn round without turning
  // back onto the road it arrives by: where a turn restriction bars the
  // way on from its arrival at a junction, a leg may go out along one
  // road, round a loop and back to the junction, which it then leaves
  // from another arrival. Any loop at a node serves that; the cheapest
  // is kept.
  void OfferLoop(uint32_t u, uint32_t first, uint32_t second) {
    const uint64_t cost = uint64_t(m_g.arcs[first].cost) + m_g.arcs[second].cost;
    if (cost > Router::KMaxSearchCost) return;
    if (m_loop[u] != KOsmNoLoop && m_g.arcs[m_loop[u]].cost <= cost) return;
    m_loop[u] = AddShortcut(u, u, first, second, cost, true);
  }

  // A shortcut that only a loop expands into: no node lists it, as the
  // searches would travel it from its far end too.
  uint32_t PartOnly(uint32_t arc) {
    if (m_partOnly.size() <= arc) m_partOnly.resize(arc + 1, false);
    m_partOnly[arc] = true;
    return arc;
  }

  uint32_t AddShortcut(uint32_t from, uint32_t to, uint32_t first, uint32_t second, uint64_t cost, bool twoWay) {
    OsmCHGraph::Arc s;
    s.shortcut = true;
    s.from = from;
    s.to = to;
    s.firstPart = first;
    s.secondPart = second;
    s.cost = uint32_t(cost);
    s.length = m_g.arcs[first].length + m_g.arcs[second].length;
    s.word = FeatureInfo(FeatureType(0)).RawValue();
    if (!twoWay) s.word |= FeatureInfo::KOneWay;
    m_g.arcs.push_back(std::move(s));
    return uint32_t(m_g.arcs.size() - 1);
  }

  // The loops that contracting v leaves its neighbours: out to v and back
  // by another arc, or out to v, round v's loop and back by the same arc
  // (a turn at v onto the arc it arrives by is no turn a leg may make).
  void OfferLoops(uint32_t v) {
    const std::vector<uint32_t>& arcs = m_live[v];
    for (const uint32_t in : arcs) {
      const OsmCHGraph::Arc& a = m_g.arcs[in];
      const uint32_t u = OtherEnd(a, v);
      if (!OsmCHTravelAllowed(a, u)) continue;
      for (const uint32_t out : arcs)
        if (out != in && OtherEnd(m_g.arcs[out], v) == u && OsmCHTravelAllowed(m_g.arcs[out], v)) OfferLoop(u, in, out);
      if (m_loop[v] == KOsmNoLoop || !OsmCHTravelAllowed(a, v)) continue;
      const uint64_t round = uint64_t(a.cost) + m_g.arcs[m_loop[v]].cost;
      if (round + a.cost > Router::KMaxSearchCost) continue;
      if (m_loop[u] != KOsmNoLoop && m_g.arcs[m_loop[u]].cost <= round + a.cost) continue;
      // Out to v and round its loop: a part of the loop at u only, listed
      // nowhere, entered at u.
      OfferLoop(u, PartOnly(AddShortcut(u, v, in, m_loop[v], round, false)), in);
    }
  }

  void Contract(uint32_t v, const std::vector<TOsmShortcutNeed>& needs) {
    OfferLoops(v);
    for (const TOsmShortcutNeed& need : needs) {
      const uint32_t number = AddShortcut(need.u, need.x, need.in, need.out, need.cost, need.backward);
      m_live[need.u].push_back(number);
      m_live[need.x].push_back(number);
    }
    m_rank[v] = m_contracted++;
    for (const uint32_t a : m_live[v]) {
      const uint32_t other = OtherEnd(m_g.arcs[a], v);
      std::vector<uint32_t>& list = m_live[other];
      list.erase(std::remove(list.begin(), list.end(), a), list.end());
      m_deleted[other]++;
    }
    m_live[v].clear();
    m_live[v].shrink_to_fit();
  }

  // The loops that the contraction leaves a node are found by its witness
  // searches, which look for another way between two nodes and so know
  // nothing of turning round: where the way back round a triangle of roads
  // is witnessed by the triangle's other side, the shortcut over it is
  // dropped and with it every loop through the triangle, although that
  // other side and the way back make a turn onto the road arrived by. A
  // junction of the core, where a leg may need a loop to get round a turn
  // restriction, therefore gets its cheapest turn-round searched over the
  // road arcs under the rules of the router's searches (one-way roads, the
  // restrictions, never back onto the arc arrived by). The searches take a
  // loop from any arrival and leave by any arc after it, so it leaves the
  // junction and comes back to it by arcs without a restriction list, which
  // no restriction binds and which no restricted arrival is. It replaces
  // the loop the contraction left where it is cheaper, as a chain of
  // shortcuts listed nowhere.
  void KeepTurnRounds() {
    std::vector<std::vector<uint32_t>> roadsAt(m_g.nodes.size());
    for (uint32_t a = 0; a < m_g.roadArcs; a++) {
      const OsmCHGraph::Arc& arc = m_g.arcs[a];
      if (arc.cost == Router::KNoCost) continue;
      roadsAt[arc.from].push_back(a);
      if (arc.to != arc.from) roadsAt[arc.to].push_back(a);
    }
    // One state a road arc and direction (0: from its from node).
    std::vector<uint64_t> cost(2 * m_g.roadArcs, KOsmFar);
    std::vector<uint32_t> stamp(2 * m_g.roadArcs, 0);
    std::vector<uint32_t> previous(2 * m_g.roadArcs, 0);
    uint32_t search = 0;
    const auto head = [&](uint32_t state) {
      const OsmCHGraph::Arc& arc = m_g.arcs[state / 2];
      return state % 2 ? arc.from : arc.to;
    };
    for (uint32_t j = 0; j < m_g.nodes.size(); j++) {
      if (m_rank[j] != KOsmNotContracted) continue;
      search++;
      using TEntry = std::pair<uint64_t, uint32_t>;
      std::priority_queue<TEntry, std::vector<TEntry>, std::greater<>> open;
      const auto reach = [&](uint32_t state, uint64_t reached, uint32_t from) {
        if (reached > Router::KMaxSearchCost) return;
        if (stamp[state] == search && cost[state] <= reached) return;
        stamp[state] = search;
        cost[state] = reached;
        previous[state] = from;
        open.push({reached, state});
      };
      const auto leave = [&](uint32_t node, uint64_t at, uint32_t arrival, bool first) {
        for (const uint32_t a : roadsAt[node]) {
          const OsmCHGraph::Arc& arc = m_g.arcs[a];
          if (first ? arc.restrictionList != 0
                    : a == arrival / 2 || OsmCHTurnForbidden(m_g, m_g.arcs[arrival / 2], arc))
            continue;
          // A road that comes back to where it starts is travelled in the
          // order of its points.
          for (const uint32_t direction : {0u, 1u}) {
            if ((direction ? arc.to : arc.from) != node || (direction && arc.from == arc.to)) continue;
            if (!OsmCHTravelAllowed(arc, node)) continue;
            reach(2 * a + direction, at + arc.cost, first ? KOsmNoLoop : arrival);
          }
        }
      };
      leave(j, 0, 0, true);
      uint32_t found = KOsmNoLoop;
      size_t settled = 0;
      while (!open.empty() && settled < KOsmTurnRoundSettled) {
        const auto [at, state] = open.top();
        open.pop();
        if (at != cost[state]) continue;
        if (head(state) == j && !m_g.arcs[state / 2].restrictionList) {
          found = state;
          break;
        }
        settled++;
        leave(head(state), at, state, false);
      }
      if (found == KOsmNoLoop) continue;
      if (m_loop[j] != KOsmNoLoop && m_g.arcs[m_loop[j]].cost <= cost[found]) continue;
      std::vector<uint32_t> states;
      for (uint32_t s = found; s != KOsmNoLoop; s = previous[s]) states.push_back(s);
      std::reverse(states.begin(), states.end());
      // A road that leaves the junction and comes back to it: the loop
      // the contraction keeps from the start.
      if (states.size() < 2) continue;
      uint32_t out = states.front() / 2;
      for (size_t i = 1; i + 1 < states.size(); i++)
        out = PartOnly(AddShortcut(j, head(states[i]), out, states[i] / 2, cost[states[i]], false));
      m_loop[j] = AddShortcut(j, j, out, states.back() / 2, cost[found], true);
    }
  }

  // Each node lists the usable arcs that climb from it; core nodes also
  // those to other core nodes. Both ends list a private road, which the
  // searches pass over but for a leg that starts or ends in its area.
  void ListArcs() {
    m_g.nodeArcs.assign(m_g.nodes.size(), {});
    m_g.coreNodes = size_t(std::count(m_rank.begin(), m_rank.end(), KOsmNotContracted));
    for (uint32_t a = 0; a < m_g.arcs.size(); a++) {
      const OsmCHGraph::Arc& arc = m_g.arcs[a];
      if (a < m_partOnly.size() && m_partOnly[a]) continue;
      if (arc.from == arc.to) {
        // The cheapest loop at a node of the core, which the searches
        // take to turn round there.
        if (m_rank[arc.from] == KOsmNotContracted && m_loop[arc.from] == a) m_g.nodeArcs[arc.from].push_back(a);
        continue;
      }
      if (arc.cost == Router::KNoCost) {
        if (arc.restrictedCost != Router::KNoCost) {
          m_g.nodeArcs[arc.from].push_back(a);
          m_g.nodeArcs[arc.to].push_back(a);
        }
        continue;
      }
      const uint32_t rf = m_rank[arc.from];
      const uint32_t rt = m_rank[arc.to];
      if (rf == KOsmNotContracted && rt == KOsmNotContracted) {
        m_g.nodeArcs[arc.from].push_back(a);
        m_g.nodeArcs[arc.to].push_back(a);
      } else {
        m_g.nodeArcs[rf < rt ? arc.from : arc.to].push_back(a);
      }
    }
  }

  OsmCHGraph& m_g;
  size_t m_witnessSettled;
  std::vector<std::vector<uint32_t>> m_live;
  std::vector<uint32_t> m_rank;
  std::vector<bool> m_core;
  std::vector<uint32_t> m_deleted;
  std::vector<uint64_t> m_distance;
  std::vector<uint32_t> m_stamp;
  uint32_t m_search = 0;
  // The witness search's targets: the rating step for which each node is
  // one (m_targetSearch), its place in m_targets; a target's cheapest and
  // dearest way through the rated node.
  struct TTarget {
    uint64_t low = 0;
    uint64_t high = 0;
    bool decided = false;
  };
  std::vector<uint32_t> m_targetStamp;
  std::vector<uint32_t> m_targetIndex;
  std::vector<TTarget> m_targets;
  uint32_t m_targetSearch = 0;
  using TWitnessEntry = std::pair<uint64_t, uint32_t>;
  std::vector<TWitnessEntry> m_open;
  uint32_t m_contracted = 0;
  // The cheapest loop at each node (an arc from the node back to it), or
  // none.
  std::vector<uint32_t> m_loop;
  // By arc: a part of a loop only (PartOnly).
  std::vector<bool> m_partOnly;
};

// Where each graph's nodes and arcs lie: the tile (index into the squares)
// and the position relative to the record start of their profile in that
// tile; a road arc's object likewise (in its arc's tile).
struct TOsmCHLayout {
  std::vector<std::vector<uint64_t>> nodePos;
  std::vector<std::vector<uint64_t>> arcPos;
  std::vector<std::map<int32_t, uint64_t>> objectPos;
};

// Writes the tables of every tile: profile records, each with the
// restriction lists, the tile's nodes, the arcs leaving from them and the
// route layer of its road arcs. Every position is written at a fixed
// width, so a first call (with zeros in `layout`) lays the tables out as
// the second writes them.
std::vector<std::vector<uint8_t>> WriteOsmCHTiles(const std::vector<OsmCHGraph>& graphs,
                                                  const std::vector<std::string>& profileTexts, int kind,
                                                  const Rect& extent, const std::vector<uint16_t>& squares,
                                                  const std::vector<size_t>& nodeTile, uint32_t tileSetId,
                                                  TOsmCHLayout& layout) {
  const bool plain = kind == 11;
  const bool tiled = kind == 16;
  const auto reference = [&](size_t tile, uint64_t position) {
    return tiled ? uint64_t(squares[tile]) << 32 | position : position;
  };
  const int referenceWidth = tiled ? KOsmPositionWidth + 2 : KOsmPositionWidth;
  TOsmCHLayout next = layout;
  std::vector<std::vector<uint8_t>> tables;
  for (size_t t = 0; t < squares.size(); t++) {
    MemoryOutputStream table;
    if (tiled) {
      table.WriteUint32(12);
      table.WriteUint32(tileSetId);
      table.WriteUint16(squares[t]);
      table.WriteUint8(1);
      table.WriteUint8(1);
    }
    // Where each profile record starts, and where its link lies.
    std::vector<size_t> starts;
    std::vector<size_t> links;
    for (size_t p = 0; p < graphs.size(); p++) {
      const OsmCHGraph& g = graphs[p];
      const auto arcTile = [&](uint32_t a) { return nodeTile[g.arcs[a].from]; };
      starts.push_back(table.Bytes().size());
      MemoryOutputStream body;
      uint64_t objectsAt = 0;
      const Vdm1CHHeaderFields header = Vdm1CHRecordHeader(body, KOsmTableVersion, profileTexts[p], KOsmPositionWidth);
      Vdm1CHRestrictionLists(body, g.restrictionLists);
      for (uint32_t n = 0; n < g.nodes.size(); n++) {
        if (nodeTile[n] != t) continue;
        next.nodePos[p][n] = body.Bytes().size();
        Vdm1CHNode(body, g.nodes[n].position, g.nodeArcs[n].size());
        for (const uint32_t a : g.nodeArcs[n])
          Vdm1CHPosition(body, reference(arcTile(a), layout.arcPos[p][a]), referenceWidth);
      }
      for (uint32_t a = 0; a < g.arcs.size(); a++) {
        if (arcTile(a) != t) continue;
        const OsmCHGraph::Arc& arc = g.arcs[a];
        next.arcPos[p][a] = body.Bytes().size();
        Vdm1CHArc written;
        written.from = reference(nodeTile[arc.from], layout.nodePos[p][arc.from]);
        written.to = reference(nodeTile[arc.to], layout.nodePos[p][arc.to]);
        written.length = arc.length;
        written.restrictionList = arc.restrictionList;
        written.word = arc.word;
        written.shortcut = arc.shortcut;
        if (!arc.shortcut) {
          written.objectId = arc.objectId;
          written.firstPoint = arc.firstPoint;
          written.pointCount = arc.pointCount;
          const auto it = layout.objectPos[p].find(int32_t(a));
          written.objectPosition = it == layout.objectPos[p].end() ? 0 : it->second;
        } else {
          written.firstPart = reference(arcTile(arc.firstPart), layout.arcPos[p][arc.firstPart]);
          written.secondPart = reference(arcTile(arc.secondPart), layout.arcPos[p][arc.secondPart]);
          written.cost = arc.cost;
        }
        Vdm1CHWriteArc(body, written, plain, KOsmPositionWidth, referenceWidth);
      }
      // The route layer: one object per road arc that the profile can
      // travel, with the arc's reference relative to the record. The router
      // matches a route point to the nearest object of the layer, so an
      // arc it can never travel (a footway for the car) must not be there;
      // a private road, which a leg may travel from or to a point on it,
      // is.
      objectsAt = body.Bytes().size();
      std::vector<Vdm1Item> items;
      std::map<int32_t, size_t> recordSizes;
      for (uint32_t a = 0; a < g.roadArcs; a++) {
        if (arcTile(a) != t) continue;
        const OsmCHGraph::Arc& arc = g.arcs[a];
        if (arc.cost == Router::KNoCost && arc.restrictedCost == Router::KNoCost) continue;
        if (next.arcPos[p][a] > 0xFFFFFFFFu) throw std::logic_error("an arc reference that a feature word cannot hold");
        Vdm1Object object;
        object.type = 1;
        object.contours = {arc.points};
        object.integerAttribute = uint32_t(next.arcPos[p][a]);
        object.attributes = Vdm1Attributes(arc.label);
        items.push_back(Vdm1MakeItem(int32_t(a), object));
        recordSizes[int32_t(a)] = items.back().record.size();
      }
      if (!items.empty()) {
        const Vdm1TreeNode tree = Vdm1BuildTree(std::move(items), extent, 64, true);
        for (const auto& [tag, position] : Vdm1TreeRecordPositions(tree, objectsAt, KOsmPositionWidth, recordSizes))
          next.objectPos[p][tag] = position;
        const std::vector<uint8_t> treeBytes = Vdm1TreeBytes(tree, objectsAt, KOsmPositionWidth);
        body.Write(treeBytes.data(), treeBytes.size());
      }
      std::vector<uint8_t> record = body.TakeBytes();
      Vdm1CHPutPosition(record, header.objects, recordSizes.empty() ? 0 : objectsAt, KOsmPositionWidth);
      table.Write(record.data(), record.size());
      links.push_back(starts.back() + header.next);
    }
    std::vector<uint8_t> bytes = table.TakeBytes();
    // Each record links to the next.
    for (size_t p = 0; p + 1 < starts.size(); p++)
      Vdm1CHPutPosition(bytes, links[p], starts[p + 1] - starts[p], KOsmPositionWidth);
    tables.push_back(std::move(bytes));
  }
  layout = std::move(next);
  return tables;
}

std::vector<std::vector<uint8_t>> OsmCHTables(const std::vector<OsmCHGraph>& graphs,
                                              const std::vector<RouteProfile>& profiles, int kind, const Rect& extent,
                                              const std::vector<uint16_t>& squares, const std::vector<size_t>& nodeTile,
                                              uint32_t tileSetId, std::vector<std::vector<int64_t>>* nodeReferences) {
  if (graphs.size() != profiles.size() || graphs.empty()) throw std::logic_error("one profile a graph");
  std::vector<std::string> texts;
  for (const RouteProfile& profile : profiles) {
    MemoryOutputStream xml;
    profile.WriteAsXml(xml);
    texts.emplace_back(xml.Bytes().begin(), xml.Bytes().end());
  }
  TOsmCHLayout layout;
  for (const OsmCHGraph& g : graphs) {
    layout.nodePos.emplace_back(g.nodes.size(), 0);
    layout.arcPos.emplace_back(g.arcs.size(), 0);
    layout.objectPos.emplace_back();
  }
  WriteOsmCHTiles(graphs, texts, kind, extent, squares, nodeTile, tileSetId, layout);
  std::vector<std::vector<uint8_t>> tables =
      WriteOsmCHTiles(graphs, texts, kind, extent, squares, nodeTile, tileSetId, layout);
  if (nodeReferences) {
    nodeReferences->clear();
    for (size_t p = 0; p < graphs.size(); p++) {
      std::vector<int64_t> refs;
      for (uint32_t n = 0; n < graphs[p].nodes.size(); n++)
        refs.push_back(
            int64_t(kind == 16 ? uint64_t(squares[nodeTile[n]]) << 32 | layout.nodePos[p][n] : layout.nodePos[p][n]));
      nodeReferences->push_back(std::move(refs));
    }
  }
  return tables;
}

}  // namespace

bool OsmCHTravelAllowed(const OsmCHGraph::Arc& arc, uint32_t start) {
  if (!(arc.word & FeatureInfo::KRouteMask) || !(arc.word & FeatureInfo::KOneWay)) return true;
  const bool backward = (arc.word & FeatureInfo::KOneWayBackward) != 0;
  return start == arc.to ? backward : !backward;
}

bool OsmCHTurnForbidden(const OsmCHGraph& graph, const OsmCHGraph::Arc& previous, const OsmCHGraph::Arc& next) {
  if (!previous.restrictionList || !next.restrictionList) return false;
  const std::vector<uint32_t>& from = graph.restrictionLists.at(previous.restrictionList - 1);
  const std::vector<uint32_t>& to = graph.restrictionLists.at(next.restrictionList - 1);
  for (const uint32_t e : from) {
    if ((e & 4) || (e & 3) == 2) continue;
    for (const uint32_t f : to)
      if ((f & 3) != 0 && (e ^ f) <= 7) return true;
  }
  return false;
}

OsmCHGraph OsmCHRoadGraph(const AStar::CRouteInfo& graph, const RouteProfile& profile) {
  const Router::TProfileInternal internal(profile, nullptr, nullptr);
  const bool restrictions = (internal.Vehicle.AccessFlags & KOsmRestrictedVehicles) != 0;
  const bool oneWay = (internal.Vehicle.AccessFlags & KOsmObeysOneWay) != 0;
  OsmCHGraph g;
  const AStar::CNode* first = graph.Nodes().data();
  for (const AStar::CNode& node : graph.Nodes()) g.nodes.push_back({node.Point});
  if (restrictions) g.restrictionLists = graph.RestrictionSets();
  for (const AStar::TArc& a : graph.Arcs()) {
    OsmCHGraph::Arc arc;
    arc.from = uint32_t(a.StartNode - first);
    arc.to = uint32_t(a.EndNode - first);
    arc.length = a.Length;
    arc.objectId = a.ObjectId;
    arc.firstPoint = a.FirstPoint;
    arc.pointCount = a.PointCount;
    arc.restrictionList = restrictions ? a.RestrictionSet : 0;
    const Contour line = a.GetContour();
    for (size_t i = 0; i < line.Points(); i++) arc.points.push_back(line.Point(i).ToPoint());
    const std::unique_ptr<MapObject> object = a.LoadMapObject();
    if (!object) throw std::logic_error("an arc of the road graph without its road");
    arc.label = object->Label().CreateUtf8String();
    FeatureInfo word = object->FeatureInfo();
    if (!oneWay && word.IsRoute())
      word.SetField(FeatureInfo::Field::RawValue,
                    word.RawValue() & ~(FeatureInfo::KOneWay | FeatureInfo::KOneWayBackward));
    arc.word = word.RawValue();
    // Priced as the router prices a stored road arc: as travelled, so a
    // one-way road against its points is seen from its other end.
    if (word.OneWayBackward() && arc.from != arc.to) word = word.ArcRouteInfo(false);
    arc.cost = internal.ArcCost(nullptr, Router::TExtendedRoadType(word), arc.length, false, true);
    if (arc.cost == Router::KNoCost)
      arc.restrictedCost = internal.ArcCost(nullptr, Router::TExtendedRoadType(word), arc.length, true, true);
    g.arcs.push_back(std::move(arc));
  }
  g.roadArcs = g.arcs.size();
  g.nodeArcs.assign(g.nodes.size(), {});
  for (uint32_t a = 0; a < g.arcs.size(); a++) {
    g.nodeArcs[g.arcs[a].from].push_back(a);
    if (g.arcs[a].to != g.arcs[a].from) g.nodeArcs[g.arcs[a].to].push_back(a);
  }
  return g;
}

void OsmContract(OsmCHGraph& graph, size_t witnessSettled) {
  graph.arcs.resize(graph.roadArcs);
  COsmContraction(graph, witnessSettled).Run();
}

std::vector<uint32_t> OsmCHExpand(const OsmCHGraph& graph, uint32_t arc, uint32_t from) {
  std::vector<uint32_t> roads;
  // Arcs to expand, each with the node it is entered at, last first.
  std::vector<std::pair<uint32_t, uint32_t>> stack{{arc, from}};
  while (!stack.empty()) {
    const auto [a, at] = stack.back();
    stack.pop_back();
    const OsmCHGraph::Arc& x = graph.arcs.at(a);
    if (!x.shortcut) {
      roads.push_back(a);
      continue;
    }
    const uint32_t middle = OtherEnd(graph.arcs.at(x.firstPart), x.from);
    if (at == x.from) {
      stack.push_back({x.secondPart, middle});
      stack.push_back({x.firstPart, x.from});
    } else {
      stack.push_back({x.firstPart, middle});
      stack.push_back({x.secondPart, x.to});
    }
  }
  return roads;
}

std::vector<uint8_t> OsmCHTable(const std::vector<OsmCHGraph>& graphs, const std::vector<RouteProfile>& profiles,
                                int kind, const Rect& extent, std::vector<std::vector<int64_t>>* nodeReferences) {
  if (kind != 11 && kind != 14) throw std::logic_error("a single contraction table is of kind 11 or 14");
  const std::vector<size_t> nodeTile(graphs.empty() ? 0 : graphs.front().nodes.size(), 0);
  return OsmCHTables(graphs, profiles, kind, extent, {0}, nodeTile, 0, nodeReferences).front();
}

uint16_t OsmDegreeSquare(const Point& position) {
  const PointFP degrees = CWebMercatorProjection::Inverse(PointFP(position.x / 32.0, position.y / 32.0));
  const int lon = int(std::floor(degrees.x)) + 180;
  const int lat = int(std::floor(degrees.y)) + 90;
  return uint16_t(std::clamp(lat, 0, 179) * 360 + std::clamp(lon, 0, 359));
}

std::vector<std::pair<uint16_t, std::vector<uint8_t>>> OsmCHTiledTables(
    const std::vector<OsmCHGraph>& graphs, const std::vector<RouteProfile>& profiles, const Rect& extent,
    uint32_t tileSetId, std::vector<std::vector<int64_t>>* nodeReferences) {
  if (graphs.empty()) throw std::logic_error("one profile a graph");
  std::vector<uint16_t> squares;
  for (const OsmCHGraph::Node& node : graphs.front().nodes) squares.push_back(OsmDegreeSquare(node.position));
  std::vector<uint16_t> distinct = squares;
  std::sort(distinct.begin(), distinct.end());
  distinct.erase(std::unique(distinct.begin(), distinct.end()), distinct.end());
  std::vector<size_t> nodeTile;
  for (const uint16_t square : squares)
    nodeTile.push_back(size_t(std::lower_bound(distinct.begin(), distinct.end(), square) - distinct.begin()));
  std::vector<std::vector<uint8_t>> tables =
      OsmCHTables(graphs, profiles, 16, extent, distinct, nodeTile, tileSetId, nodeReferences);
  std::vector<std::pair<uint16_t, std::vector<uint8_t>>> result;
  for (size_t t = 0; t < distinct.size(); t++) result.emplace_back(distinct[t], std::move(tables[t]));
  return result;
}

}  // namespace VeldspireTest
