#include "vdm1/veldspire_tech_hierarchy.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <map>
#include <queue>
#include <stdexcept>
#include <utility>

#include "routing/veldspire_route_cost.h"
#include "routing/veldspire_turn_expanded_router.h"
#include "vdm1/veldspire_compact_table_writer.h"
#include "vdm1/veldspire_vdm1_writer.h"

namespace VeldspireTest {

using VeldspireCore::Point;

namespace {

constexpr uint64_t KTechFar = std::numeric_limits<uint64_t>::max();

// Big-endian and variable-length writing into a byte vector.
// A number's bytes are put together first and appended at once: the
// label records of a town are millions of numbers.
struct TechBytes {
  std::vector<uint8_t> data;
  void Byte(uint32_t v) { data.push_back(uint8_t(v)); }
  void Fixed(uint64_t v, int width) {
    uint8_t bytes[8];
    for (int i = 0; i < width; i++) bytes[i] = uint8_t(v >> (8 * (width - 1 - i)));
    data.insert(data.end(), bytes, bytes + width);
  }
  void Varint(uint64_t v) {
    uint8_t bytes[10];
    int n = 0;
    while (v >= 0x80) {
      bytes[n++] = uint8_t(v | 0x80);
      v >>= 7;
    }
    bytes[n++] = uint8_t(v);
    data.insert(data.end(), bytes, bytes + n);
  }
  void Text(const std::string& s) {
    if (s.size() < 255) {
      Byte(uint32_t(s.size()));
    } else {
      Byte(255);
      Fixed(s.size(), 4);
    }
    data.insert(data.end(), s.begin(), s.end());
  }
  void Append(const std::vector<uint8_t>& bytes) { data.insert(data.end(), bytes.begin(), bytes.end()); }
};

size_t TechVarintSize(uint64_t v) {
  size_t n = 1;
  while (v >= 0x80) {
    v >>= 7;
    n++;
  }
  return n;
}

// The small functions of the searches' inner loops, inlined in every
// build: the sanitized builds compile the tools with little inlining, and
// these run hundreds of millions of times a conversion.
#define VELDSPIRE_TECH_INLINE [[gnu::always_inline]] inline

// The searches' open nodes: a binary heap of the cheapest first (the
// lower node first at equal costs) in storage kept from search to
// search. Its nodes come out in the order of a std::priority_queue of
// (cost, node) pairs with std::greater: every entry is smaller or larger
// than any other, or equal to it.
class TechHeap {
 public:
  struct Entry {
    uint64_t cost = 0;
    size_t node = 0;
  };
  VELDSPIRE_TECH_INLINE bool Empty() const { return m_size == 0; }
  VELDSPIRE_TECH_INLINE void Clear() { m_size = 0; }
  // (The entries are moved field by field: the sanitized builds copy a
  // whole structure through a checked memory copy.)
  VELDSPIRE_TECH_INLINE void Push(uint64_t cost, size_t node) {
    if (m_size == m_entries.size()) m_entries.resize(std::max<size_t>(64, 2 * m_size));
    Entry* heap = m_entries.data();
    size_t at = m_size++;
    while (at > 0) {
      const size_t parent = (at - 1) / 2;
      if (!Before(cost, node, heap[parent])) break;
      Move(heap[at], heap[parent]);
      at = parent;
    }
    heap[at].cost = cost;
    heap[at].node = node;
  }
  // The cheapest entry, taken off the heap (not empty).
  VELDSPIRE_TECH_INLINE void Pop(uint64_t& cost, size_t& node) {
    Entry* heap = m_entries.data();
    cost = heap[0].cost;
    node = heap[0].node;
    const size_t size = --m_size;
    const uint64_t lastCost = heap[size].cost;
    const size_t lastNode = heap[size].node;
    size_t at = 0;
    for (;;) {
      size_t child = 2 * at + 1;
      if (child >= size) break;
      if (child + 1 < size && Before(heap[child + 1].cost, heap[child + 1].node, heap[child])) child++;
      if (!Before(heap[child].cost, heap[child].node, lastCost, lastNode)) break;
      Move(heap[at], heap[child]);
      at = child;
    }
    heap[at].cost = lastCost;
    heap[at].node = lastNode;
  }

 private:
  VELDSPIRE_TECH_INLINE static bool Before(uint64_t cost, size_t node, const Entry& other) {
    return Before(cost, node, other.cost, other.node);
  }
  VELDSPIRE_TECH_INLINE static bool Before(uint64_t cost, size_t node, uint64_t otherCost, size_t otherNode) {
    return cost < otherCost || (cost == otherCost && node < otherNode);
  }
  VELDSPIRE_TECH_INLINE static void Move(Entry& to, const Entry& from) {
    to.cost = from.cost;
    to.node = from.node;
  }
  std::vector<Entry> m_entries;
  size_t m_size = 0;
};

bool TechImpassable(const TechGraph& graph, size_t v) { return graph.nodes[v].cost == UINT32_MAX; }

// Pieces joined into areas (a restricted area: its pieces joined by the
// turns between them); each area named by one of its pieces.
class TechAreaSets {
 public:
  explicit TechAreaSets(size_t n) : m_parent(n) {
    for (size_t v = 0; v < n; v++) m_parent[v] = v;
  }
  size_t Root(size_t v) {
    while (m_parent[v] != v) v = m_parent[v] = m_parent[m_parent[v]];
    return v;
  }
  void Join(size_t a, size_t b) { m_parent[Root(a)] = Root(b); }

 private:
  std::vector<size_t> m_parent;
};

}  // namespace

TechGraph TechGraphFrom(VeldspireCore::TurnExpanded::CTurnExpandedRouter& router) {
  if (router.TempNodeCount() || router.TempArcCount()) throw std::logic_error("a turn-expanded router holding a leg");
  router.UpdateGraphCosts();
  TechGraph graph;
  for (CompactGraph::Road& road : CompactGraphFrom(router).roads)
    graph.roads.push_back({std::move(road.points), road.featureWord, -1, std::move(road.label)});
  const auto& nodes = router.Nodes();
  for (size_t v = 0; v < nodes.size(); v++) {
    graph.nodes.push_back({v / 2, v % 2 == 1, nodes[v].Cost, nodes[v].Restricted, 0});
    for (const uint32_t t : nodes[v].Arcs) {
      const VeldspireCore::TurnExpanded::CTurnArc& turn = router.TurnArcs()[t];
      if (turn.Cost == VeldspireCore::Router::KNoCost) continue;
      graph.arcs.push_back({v, turn.To, turn.Cost, turn.Time});
    }
  }
  // A piece that may not be travelled is restricted as the other piece of
  // its road: a route point standing on it (at the junction where a
  // one-way road begins or ends) opens the restricted area of the road's
  // way, not one that the forbidden way would lead into.
  for (size_t v = 0; v < graph.nodes.size(); v++)
    if (graph.nodes[v].cost == VeldspireCore::Router::KNoCost && (v ^ 1) < graph.nodes.size() &&
        graph.nodes[v ^ 1].cost != VeldspireCore::Router::KNoCost)
      graph.nodes[v].restricted = graph.nodes[v ^ 1].restricted;
  return graph;
}

TechHierarchy TechFlatHierarchy(const TechGraph& graph) {
  TechHierarchy h;
  h.out.resize(graph.nodes.size());
  h.in.resize(graph.nodes.size());
  h.rank.assign(graph.nodes.size(), 0);
  for (const TechGraph::Arc& arc : graph.arcs) {
    h.out[arc.from].push_back(h.arcs.size());
    h.in[arc.to].push_back(h.arcs.size());
    h.arcs.push_back({arc.from, arc.to, arc.cost, -1, -1, arc.time});
  }
  return h;
}

namespace {

// The contraction of a turn-expanded graph (TechContract).
class TechContraction {
 public:
  explicit TechContraction(const TechGraph& graph)
      : m_graph(graph),
        m_outs(graph.nodes.size()),
        m_ins(graph.nodes.size()),
        m_done(graph.nodes.size(), false),
        m_deleted(graph.nodes.size(), 0),
        m_reach(graph.nodes.size(), KTechFar),
        m_stamp(graph.nodes.size(), 0),
        m_target(graph.nodes.size(), 0),
        m_targetIndex(graph.nodes.size(), 0),
        m_loop(graph.nodes.size(), -1) {
    const size_t n = graph.nodes.size();
    // What the witness searches read of each node, packed.
    m_searched.resize(n);
    for (size_t v = 0; v < n; v++) m_searched[v] = {graph.nodes[v].cost, graph.nodes[v].restricted};
    m_h.out.resize(n);
    m_h.in.resize(n);
    m_h.rank.assign(n, 0);
    // An impassable piece of a road that may be travelled the other way
    // keeps its turns: a route point on the junction where the one-way
    // road begins or ends stands on it (the router prices it at nothing
    // there), and leaves or reaches the junction through them.
    std::vector<std::vector<size_t>> ofRoad(graph.roads.size());
    for (size_t v = 0; v < n; v++) ofRoad[graph.nodes[v].road].push_back(v);
    std::vector<bool> standing(n, false);
    for (const std::vector<size_t>& pieces : ofRoad)
      for (const size_t v : pieces)
        standing[v] = TechImpassable(graph, v) && std::any_of(pieces.begin(), pieces.end(), [&](size_t w) {
                        return graph.nodes[w].reversed != graph.nodes[v].reversed && !TechImpassable(graph, w);
                      });
    const auto usable = [&](size_t v) { return !TechImpassable(graph, v) || standing[v]; };
    for (const TechGraph::Arc& arc : graph.arcs)
      if (arc.from != arc.to && usable(arc.from) && usable(arc.to) &&
          !(TechImpassable(graph, arc.from) && TechImpassable(graph, arc.to)))
        Add({arc.from, arc.to, arc.cost, -1, -1, arc.time});
  }

  TechHierarchy Run() {
    const size_t n = m_graph.nodes.size();
    using Candidate = std::pair<int64_t, size_t>;
    std::priority_queue<Candidate, std::vector<Candidate>, std::greater<>> order;
    for (size_t v = 0; v < n; v++) order.push({Priority(v), v});
    size_t step = 0;
    while (!order.empty()) {
      const size_t x = order.top().second;
      order.pop();
      if (m_done[x]) continue;
      // Lazy update: a node whose priority grew waits its turn again.
      const int64_t now = Priority(x);
      if (!order.empty() && now > order.top().first) {
        order.push({now, x});
        continue;
      }
      m_h.rank[x] = step++;
      m_done[x] = true;
      // No shortcut runs through a restricted piece.
      if (!TechImpassable(m_graph, x) && !m_graph.nodes[x].restricted) Shortcuts(x, true);
      for (const TLink& in : m_ins[x]) {
        Erase(m_outs[in.node], x);
        m_deleted[in.node]++;
      }
      for (const TLink& out : m_outs[x]) {
        Erase(m_ins[out.node], x);
        m_deleted[out.node]++;
      }
      m_ins[x].clear();
      m_ins[x].shrink_to_fit();
      m_outs[x].clear();
      m_outs[x].shrink_to_fit();
    }
    for (size_t i = 0; i < m_h.arcs.size(); i++) {
      const TechHierarchy::Arc& arc = m_h.arcs[i];
      // A piece's cheapest way back to itself is among its out-arcs, where
      // neither search follows it (the piece is settled) but a route that
      // ends behind its start on that piece finds it.
      if (arc.from == arc.to) {
        if (m_loop[arc.from] == int64_t(i)) m_h.out[arc.from].push_back(i);
      } else if (m_graph.nodes[arc.from].restricted && m_graph.nodes[arc.to].restricted) {
        // Between two restricted pieces both searches may go either way.
        m_h.out[arc.from].push_back(i);
        m_h.in[arc.to].push_back(i);
      } else if (m_h.rank[arc.from] < m_h.rank[arc.to])
        m_h.out[arc.from].push_back(i);
      else
        m_h.in[arc.to].push_back(i);
    }
    AreaDetours();
    return std::move(m_h);
  }

 private:
  // Each remaining node's arcs to and from other remaining nodes, the
  // cheapest per pair: the other node, the arc and its cost (read by the
  // searches without the arc's record).
  struct TLink {
    size_t node = 0;
    size_t arc = 0;
    uint32_t cost = 0;
  };
  using TArcs = std::vector<TLink>;

  static void Erase(TArcs& arcs, size_t node) {
    arcs.erase(std::remove_if(arcs.begin(), arcs.end(), [node](const TLink& e) { return e.node == node; }), arcs.end());
  }

  // Whether the arc was added (or took the place of a dearer one).
  bool Add(const TechHierarchy::Arc& arc) {
    TArcs& outs = m_outs[arc.from];
    const auto found = std::find_if(outs.begin(), outs.end(), [&](const TLink& e) { return e.node == arc.to; });
    if (found != outs.end() && found->cost <= arc.cost) return false;
    const size_t index = m_h.arcs.size();
    m_h.arcs.push_back(arc);
    if (found != outs.end()) {
      found->arc = index;
      found->cost = arc.cost;
      for (TLink& e : m_ins[arc.to])
        if (e.node == arc.from) {
          e.arc = index;
          e.cost = arc.cost;
        }
      return true;
    }
    outs.push_back({arc.to, index, arc.cost});
    m_ins[arc.to].push_back({arc.from, index, arc.cost});
    return true;
  }

  void AddLoop(const TechHierarchy::Arc& arc) {
    int64_t& loop = m_loop[arc.from];
    if (loop >= 0 && m_h.arcs[size_t(loop)].cost <= arc.cost) return;
    loop = int64_t(m_h.arcs.size());
    m_h.arcs.push_back(arc);
  }

  // The cheapest way from `u` to the end of each node among the remaining
  // public nodes other than `x`, within a few settled nodes (an arc adds
  // its cost and the cost of the node it enters), far enough to decide for
  // each target (m_targets) whether its cost is at most the target's
  // bound. A target is decided once the search reaches it within its bound
  // (its cost only falls) or settles it beyond, and every open target once
  // the search passes its bound: the search ends when every target is
  // decided, as the whole search (to `limit`) would decide it.
  void Witness(size_t u, size_t x) {
    TechHeap& open = m_open;
    open.Clear();
    SetReach(u, 0);
    size_t undecided = m_targets.size();
    if (!undecided) return;
    uint64_t limit = OpenTargetsBound();
    open.Push(0, u);
    const uint32_t search = m_search;
    uint32_t* const stamp = m_stamp.data();
    uint64_t* const reach = m_reach.data();
    const uint32_t* const target = m_target.data();
    const TSearched* const searched = m_searched.data();
    // The bound on the nodes taken from the heap, stale entries counted.
    for (int settled = 0; !open.Empty() && settled < 500; settled++) {
      uint64_t c = 0;
      size_t v = 0;
      open.Pop(c, v);
      if (c > limit) break;
      if (c != reach[v]) continue;
      if (target[v] == search && !m_targets[m_targetIndex[v]].decided) {
        // Settled beyond its bound.
        m_targets[m_targetIndex[v]].decided = true;
        if (--undecided == 0) return;
        limit = OpenTargetsBound();
      }
      const TArcs& outs = m_outs[v];
      for (const TLink *out = outs.data(), *end = out + outs.size(); out != end; ++out) {
        const size_t w = out->node;
        const TSearched& node = searched[w];
        if (w == x || node.restricted) continue;
        const uint64_t next = c + out->cost + node.cost;
        if (stamp[w] == search && next >= reach[w]) continue;
        stamp[w] = search;
        reach[w] = next;
        open.Push(next, w);
        if (target[w] == search) {
          TTarget& t = m_targets[m_targetIndex[w]];
          if (!t.decided && next <= t.bound) {
            t.decided = true;
            if (--undecided == 0) return;
            limit = OpenTargetsBound();
          }
        }
      }
    }
  }
  // The highest bound of the targets not yet decided.
  uint64_t OpenTargetsBound() const {
    uint64_t bound = 0;
    for (const TTarget& target : m_targets)
      if (!target.decided) bound = std::max(bound, target.bound);
    return bound;
  }
  uint64_t Reach(size_t v) const { return m_stamp[v] == m_search ? m_reach[v] : KTechFar; }
  void SetReach(size_t v, uint64_t c) {
    m_stamp[v] = m_search;
    m_reach[v] = c;
  }

  // The shortcuts that contracting x needs (added when `apply`). A rating
  // (not applied) keeps its searches' decisions: contracting the same
  // node right after it, before any shortcut changes the remaining arcs,
  // the searches would decide the same, and are not run again.
  size_t Shortcuts(size_t x, bool apply) {
    size_t count = 0;
    const uint32_t through = m_graph.nodes[x].cost;
    // Adding shortcuts changes the lists: then the loops run over copies.
    TArcs insCopy;
    TArcs outsCopy;
    if (apply) {
      insCopy = m_ins[x];
      outsCopy = m_outs[x];
    }
    const TArcs& ins = apply ? insCopy : m_ins[x];
    const TArcs& outs = apply ? outsCopy : m_outs[x];
    // Whether the decisions of the last rating hold: the same node, and no
    // arc added since.
    bool rated = apply && m_ratedNode == x;
    m_ratedNode = SIZE_MAX;
    if (!apply) {
      m_rated.clear();
      m_ratedNode = x;
    }
    size_t decision = 0;
    for (const TLink& in : ins) {
      const size_t u = in.node;
      const size_t a = in.arc;
      if (rated) {
        for (const TLink& out : outs) {
          const bool needed = m_rated[decision++];
          const uint64_t cost = uint64_t(in.cost) + through + out.cost;
          if (u == out.node) {
            AddLoop({u, u, uint32_t(std::min<uint64_t>(cost, UINT32_MAX - 1)), int64_t(a), int64_t(out.arc), 0});
          } else if (needed) {
            count++;
            if (Add({u, out.node, uint32_t(std::min<uint64_t>(cost, UINT32_MAX - 1)), int64_t(a), int64_t(out.arc), 0}))
              rated = false;
          }
        }
        continue;
      }
      // The nodes whose costs decide the shortcuts from u: every other
      // public neighbour (a restricted one the search never reaches), each
      // with the cost of the way through x.
      m_search++;
      m_targets.clear();
      for (const TLink& out : outs)
        if (out.node != u && !m_searched[out.node].restricted) {
          m_target[out.node] = m_search;
          m_targetIndex[out.node] = m_targets.size();
          m_targets.push_back({uint64_t(in.cost) + through + out.cost + m_searched[out.node].cost, false});
        }
      Witness(u, x);
      for (const TLink& out : outs) {
        const size_t w = out.node;
        const size_t b = out.arc;
        const uint64_t cost = uint64_t(in.cost) + through + out.cost;
        if (u == w) {
          // A way from u back to itself through lower pieces, which no
          // search between two pieces needs: kept apart, the cheapest.
          if (apply) AddLoop({u, u, uint32_t(std::min<uint64_t>(cost, UINT32_MAX - 1)), int64_t(a), int64_t(b), 0});
          if (!apply) m_rated.push_back(false);
          continue;
        }
        const bool needed = Reach(w) > cost + m_graph.nodes[w].cost;
        if (!apply) m_rated.push_back(needed);
        if (!needed) continue;
        count++;
        if (apply) Add({u, w, uint32_t(std::min<uint64_t>(cost, UINT32_MAX - 1)), int64_t(a), int64_t(b), 0});
      }
    }
    return count;
  }

  // The upward search space of public piece v over the public pieces:
  // each piece reached (sorted by piece) with the cost from the end of v to
  // the end of that piece (forward) or from its end to the end of v, and
  // the arc by which the search reached it.
  struct Space {
    struct Entry {
      size_t node = 0;
      uint64_t cost = 0;
      int64_t arc = -1;
    };
    std::vector<Entry> entries;
    const Entry* Find(size_t node) const {
      const auto it =
          std::lower_bound(entries.begin(), entries.end(), node, [](const Entry& e, size_t n) { return e.node < n; });
      return it != entries.end() && it->node == node ? &*it : nullptr;
    }
  };
  bool Public(size_t v) const { return !TechImpassable(m_graph, v) && !m_graph.nodes[v].restricted; }
  Space Upward(size_t v, bool forward) const {
    std::map<size_t, Space::Entry> reached;
    using Entry = std::pair<uint64_t, size_t>;
    std::priority_queue<Entry, std::vector<Entry>, std::greater<>> queue;
    reached[v] = {v, 0, -1};
    queue.push({0, v});
    while (!queue.empty()) {
      const auto [c, x] = queue.top();
      queue.pop();
      if (c != reached[x].cost) continue;
      for (const size_t a : forward ? m_h.out[x] : m_h.in[x]) {
        const TechHierarchy::Arc& arc = m_h.arcs[a];
        const size_t y = forward ? arc.to : arc.from;
        if (arc.from == arc.to || !Public(y)) continue;
        const uint64_t next = c + arc.cost + m_graph.nodes[forward ? y : x].cost;
        const auto [it, added] = reached.try_emplace(y, Space::Entry{y, next, int64_t(a)});
        if (!added) {
          if (next >= it->second.cost) continue;
          it->second = {y, next, int64_t(a)};
        }
        queue.push({next, y});
      }
    }
    Space space;
    for (const auto& [node, entry] : reached) space.entries.push_back(entry);
    return space;
  }

  // A shortcut of `first` and then `second`, through the piece between.
  size_t Joined(size_t first, size_t second) {
    const TechHierarchy::Arc a = m_h.arcs[first];
    const TechHierarchy::Arc b = m_h.arcs[second];
    const uint64_t cost = uint64_t(a.cost) + m_graph.nodes[a.to].cost + b.cost;
    m_h.arcs.push_back(
        {a.from, b.to, uint32_t(std::min<uint64_t>(cost, UINT32_MAX - 1)), int64_t(first), int64_t(second), 0});
    return m_h.arcs.size() - 1;
  }

  // A route that starts or ends in a restricted area may travel the whole
  // area, and may leave it over public pieces and come back into it. The
  // searches climb out of the area and never come down into it again: each
  // way out over public pieces and back in that is cheaper than the way
  // within the area between its two pieces becomes a shortcut between them,
  // which both searches follow as they follow turns within the area.
  void AreaDetours() {
    const size_t n = m_graph.nodes.size();
    TechAreaSets sets(n);
    const auto root = [&](size_t v) { return sets.Root(v); };
    const auto restricted = [&](size_t v) { return !TechImpassable(m_graph, v) && m_graph.nodes[v].restricted; };
    // Plain arcs only (the arcs of the graph, as the constructor added them).
    std::map<size_t, std::vector<size_t>> leave;
    std::map<size_t, std::vector<size_t>> enter;
    std::vector<std::vector<std::pair<size_t, uint64_t>>> within(n);
    const size_t plain = m_h.arcs.size();
    for (size_t i = 0; i < plain; i++) {
      const TechHierarchy::Arc& arc = m_h.arcs[i];
      if (arc.first >= 0 || arc.from == arc.to) continue;
      if (restricted(arc.from) && restricted(arc.to)) {
        sets.Join(arc.from, arc.to);
        within[arc.from].push_back({arc.to, uint64_t(arc.cost) + m_graph.nodes[arc.to].cost});
      }
    }
    for (size_t i = 0; i < plain; i++) {
      const TechHierarchy::Arc& arc = m_h.arcs[i];
      if (arc.first >= 0 || arc.from == arc.to) continue;
      if (restricted(arc.from) && Public(arc.to)) leave[root(arc.from)].push_back(i);
      if (Public(arc.from) && restricted(arc.to)) enter[root(arc.to)].push_back(i);
    }
    std::map<size_t, Space> forwardSpaces;
    std::map<size_t, Space> backwardSpaces;
    const auto spaceOf = [&](std::map<size_t, Space>& spaces, size_t v, bool forward) -> const Space& {
      auto it = spaces.find(v);
      if (it == spaces.end()) it = spaces.emplace(v, Upward(v, forward)).first;
      return it->second;
    };
    for (const auto& [areaRoot, outs] : leave) {
      const auto ins = enter.find(areaRoot);
      if (ins == enter.end()) continue;
      // The cheapest detour per pair of pieces: (cost from the end of the
      // piece left to the end of the piece entered, leave arc, enter arc,
      // meeting piece).
      struct Best {
        uint64_t cost = KTechFar;
        size_t out = 0;
        size_t in = 0;
        size_t meeting = 0;
      };
      std::map<std::pair<size_t, size_t>, Best> best;
      for (const size_t a : outs) {
        const TechHierarchy::Arc& out = m_h.arcs[a];
        const Space& up = spaceOf(forwardSpaces, out.to, true);
        for (const size_t b : ins->second) {
          const TechHierarchy::Arc& in = m_h.arcs[b];
          const Space& down = spaceOf(backwardSpaces, in.from, false);
          Best here;
          for (const Space::Entry& e : up.entries)
            if (const Space::Entry* f = down.Find(e.node); f && e.cost + f->cost < here.cost)
              here = {e.cost + f->cost, a, b, e.node};
          if (here.cost == KTechFar) continue;
          here.cost += uint64_t(out.cost) + m_graph.nodes[out.to].cost + in.cost + m_graph.nodes[in.to].cost;
          Best& kept = best[{out.from, in.to}];
          if (here.cost < kept.cost) kept = here;
        }
      }
      // The ways within the area from each piece that a detour leaves.
      std::map<size_t, uint64_t> inside;
      size_t from = n;
      for (const auto& [ends, detour] : best) {
        if (ends.first != from) {
          from = ends.first;
          inside.clear();
          using Entry = std::pair<uint64_t, size_t>;
          std::priority_queue<Entry, std::vector<Entry>, std::greater<>> queue;
          inside[from] = 0;
          queue.push({0, from});
          while (!queue.empty()) {
            const auto [c, x] = queue.top();
            queue.pop();
            if (c != inside[x]) continue;
            for (const auto& [y, step] : within[x]) {
              const auto [it, added] = inside.try_emplace(y, c + step);
              if (!added) {
                if (c + step >= it->second) continue;
                it->second = c + step;
              }
              queue.push({c + step, y});
            }
          }
        }
        if (ends.first == ends.second) continue;
        const auto there = inside.find(ends.second);
        if (there != inside.end() && there->second <= detour.cost) continue;
        // The shortcut: the turn out, up to the meeting piece, down to the
        // piece before the area, the turn in.
        const TechHierarchy::Arc& out = m_h.arcs[detour.out];
        std::vector<size_t> up;
        for (const Space::Entry* e = forwardSpaces.at(out.to).Find(detour.meeting); e && e->arc >= 0;
             e = forwardSpaces.at(out.to).Find(m_h.arcs[size_t(e->arc)].from))
          up.push_back(size_t(e->arc));
        size_t shortcut = detour.out;
        for (auto it = up.rbegin(); it != up.rend(); ++it) shortcut = Joined(shortcut, *it);
        const Space& down = backwardSpaces.at(m_h.arcs[detour.in].from);
        for (const Space::Entry* e = down.Find(detour.meeting); e && e->arc >= 0;
             e = down.Find(m_h.arcs[size_t(e->arc)].to))
          shortcut = Joined(shortcut, size_t(e->arc));
        shortcut = Joined(shortcut, detour.in);
        m_h.out[ends.first].push_back(shortcut);
        m_h.in[ends.second].push_back(shortcut);
      }
    }
  }

  // Impassable pieces come first, then restricted ones: the searches from
  // and to them climb to the public pieces, and no search between public
  // pieces sees them.
  int64_t Priority(size_t x) {
    if (TechImpassable(m_graph, x)) return -(int64_t(1) << 41);
    if (m_graph.nodes[x].restricted) return -(int64_t(1) << 40);
    return int64_t(Shortcuts(x, false)) - int64_t(m_ins[x].size() + m_outs[x].size()) + int64_t(m_deleted[x]);
  }

  const TechGraph& m_graph;
  TechHierarchy m_h;
  std::vector<TArcs> m_outs;
  std::vector<TArcs> m_ins;
  std::vector<bool> m_done;
  std::vector<uint32_t> m_deleted;
  std::vector<uint64_t> m_reach;
  std::vector<uint32_t> m_stamp;
  // The witness search's targets: the search for which each node is one
  // (m_search), its place in m_targets.
  std::vector<uint32_t> m_target;
  std::vector<size_t> m_targetIndex;
  struct TTarget {
    uint64_t bound = 0;
    bool decided = false;
  };
  std::vector<TTarget> m_targets;
  uint32_t m_search = 0;
  TechHeap m_open;
  // The node last rated and its searches' decisions, a shortcut needed
  // or not for each in-arc and out-arc in turn.
  size_t m_ratedNode = SIZE_MAX;
  std::vector<bool> m_rated;
  struct TSearched {
    uint32_t cost = 0;
    bool restricted = false;
  };
  std::vector<TSearched> m_searched;
  // Each node's cheapest shortcut back to itself, -1 for none.
  std::vector<int64_t> m_loop;
};

}  // namespace

TechHierarchy TechContract(const TechGraph& graph) { return TechContraction(graph).Run(); }

namespace {

// A label entry while labels are made: time and distance summed exactly.
struct TechExactEntry {
  uint32_t hub = 0;
  uint64_t cost = 0;
  double time = 0;
  double distance = 0;
};
using TechExactList = std::vector<TechExactEntry>;

// The making of hub labels (TechHubLabels).
class TechLabelMaker {
 public:
  TechLabelMaker(const TechGraph& graph, const TechHierarchy& h, const std::vector<double>& seconds,
                 const std::vector<double>& metres)
      : m_graph(graph),
        m_h(h),
        m_seconds(seconds),
        m_metres(metres),
        m_forward(graph.nodes.size()),
        m_backward(graph.nodes.size()),
        m_made(graph.nodes.size(), 0),
        m_reached(graph.nodes.size()),
        m_meet(graph.nodes.size(), KTechFar) {
    // What an arc adds besides the piece it enters: a plain arc its turn
    // time, a shortcut its parts and the piece between them (whose parts
    // come before it).
    m_arcSeconds.assign(h.arcs.size(), 0);
    m_arcMetres.assign(h.arcs.size(), 0);
    for (size_t a = 0; a < h.arcs.size(); a++) {
      const TechHierarchy::Arc& arc = h.arcs[a];
      if (arc.first < 0) {
        m_arcSeconds[a] = arc.time;
        continue;
      }
      const size_t first = size_t(arc.first);
      const size_t second = size_t(arc.second);
      const size_t middle = h.arcs[first].to;
      m_arcSeconds[a] = m_arcSeconds[first] + seconds[middle] + m_arcSeconds[second];
      m_arcMetres[a] = m_arcMetres[first] + metres[middle] + m_arcMetres[second];
    }
  }

  TechLabels Run() {
    const size_t n = m_graph.nodes.size();
    // From the top of the hierarchy down, so that the lists of every hub
    // above a node are there to prune its own.
    std::vector<size_t> order(n);
    for (size_t v = 0; v < n; v++) order[v] = v;
    const std::vector<size_t>& rank = m_h.rank;
    std::stable_sort(order.begin(), order.end(),
                     [&](size_t a, size_t b) { return rank.empty() ? false : rank[a] > rank[b]; });
    for (const size_t v : order) {
      if (TechImpassable(m_graph, v)) continue;
      m_forward[v] = Search(v, true);
      m_backward[v] = Search(v, false);
      m_made[v] = 1;
    }
    // A restricted piece lies above every public one: its searches stop
    // at once. A route that starts or ends on it may travel its whole
    // restricted area (the router opens the area for the route), leave it
    // for public pieces and come back: its lists take the labels of its
    // area (the ways through the area and its detours over public pieces),
    // and the lists of the public pieces where the area is left (forward)
    // or entered (backward).
    std::vector<std::vector<size_t>> outTurns(n);
    std::vector<std::vector<size_t>> inTurns(n);
    for (size_t a = 0; a < m_graph.arcs.size(); a++) {
      const TechGraph::Arc& arc = m_graph.arcs[a];
      if (arc.from == arc.to || TechImpassable(m_graph, arc.from) || TechImpassable(m_graph, arc.to)) continue;
      if (m_graph.nodes[arc.from].restricted) outTurns[arc.from].push_back(a);
      if (m_graph.nodes[arc.to].restricted) inTurns[arc.to].push_back(a);
    }
    Detours(outTurns, inTurns);
    AreaLabels(outTurns);
    for (size_t r = 0; r < n; r++)
      if (!outTurns[r].empty()) m_forward[r] = Joined(r, outTurns, m_detoursOut, true);
    // Public backward lists may hold restricted hubs, whose forward lists
    // are whole only now.
    for (size_t v = 0; v < n; v++) {
      if (m_graph.nodes[v].restricted || TechImpassable(m_graph, v)) continue;
      TechExactList& list = m_backward[v];
      if (std::none_of(list.begin(), list.end(),
                       [&](const TechExactEntry& e) { return m_graph.nodes[e.hub - 1].restricted; }))
        continue;
      list = Pruned(v, list, false);
    }
    for (size_t r = 0; r < n; r++)
      if (!inTurns[r].empty()) m_backward[r] = Joined(r, inTurns, m_detoursIn, false);
    TechLabels labels;
    labels.forward.resize(n);
    labels.backward.resize(n);
    for (size_t v = 0; v < n; v++) {
      labels.forward[v] = Rounded(m_forward[v]);
      labels.backward[v] = Rounded(m_backward[v]);
      TechExactList().swap(m_forward[v]);
      TechExactList().swap(m_backward[v]);
    }
    return labels;
  }

 private:
  struct Reached {
    uint64_t cost = KTechFar;
    double time = 0;
    double distance = 0;
  };

  // The cheapest meeting of the entries put into m_meet with the other
  // direction's list of `hub`: through `list` (a forward list when
  // `forward`, else a backward one).
  uint64_t Meeting(const TechExactList& list) const {
    uint64_t best = KTechFar;
    for (const TechExactEntry& e : list) {
      const uint64_t here = m_meet[e.hub - 1];
      if (here != KTechFar) best = std::min(best, here + e.cost);
    }
    return best;
  }
  // Whether a meeting of the entries put into m_meet with `list` costs
  // less than `cost` (Meeting(list) < cost, ended at the first such
  // meeting).
  VELDSPIRE_TECH_INLINE bool MeetsBelow(const TechExactList& list, uint64_t cost) const {
    const uint64_t* const meet = m_meet.data();
    for (const TechExactEntry *e = list.data(), *end = e + list.size(); e != end; ++e) {
      const uint64_t here = meet[e->hub - 1];
      if (here != KTechFar && here + e->cost < cost) return true;
    }
    return false;
  }
  void ClearMeet(const TechExactList& list) {
    for (const TechExactEntry& e : list) m_meet[e.hub - 1] = KTechFar;
  }

  // The upward search space of v in one direction, leaving out (and not
  // searching on from) every node that a meeting of the entries found so
  // far with that node's own list reaches more cheaply.
  TechExactList Search(size_t v, bool forward) {
    for (const size_t t : m_touched) m_reached[t] = Reached();
    m_touched.clear();
    // The entries and the open pieces, in buffers kept from search to
    // search; the list is copied out whole at the end.
    TechExactList& list = m_found;
    list.clear();
    TechHeap& queue = m_open;
    queue.Clear();
    Reached* const reached = m_reached.data();
    reached[v] = {0, 0, 0};
    m_touched.push_back(v);
    queue.Push(0, v);
    const std::vector<TechExactList>& others = forward ? m_backward : m_forward;
    const std::vector<std::vector<size_t>>& arcs = forward ? m_h.out : m_h.in;
    const TechGraph::Node* const nodes = m_graph.nodes.data();
    while (!queue.Empty()) {
      uint64_t c = 0;
      size_t x = 0;
      queue.Pop(c, x);
      if (c != reached[x].cost) continue;
      if (x != v && m_made[x] && MeetsBelow(others[x], c)) continue;
      TechExactEntry& entry = list.emplace_back();
      entry.hub = uint32_t(x + 1);
      entry.cost = c;
      entry.time = reached[x].time;
      entry.distance = reached[x].distance;
      m_meet[x] = c;
      // Backward, the piece expanded is entered by the route: a
      // restricted one (other than the node's own) ends the way there.
      if (!forward && x != v && nodes[x].restricted) continue;
      const std::vector<size_t>& from = arcs[x];
      for (const size_t *a = from.data(), *end = a + from.size(); a != end; ++a) {
        const TechHierarchy::Arc& arc = m_h.arcs[*a];
        const size_t y = forward ? arc.to : arc.from;
        const size_t entered = forward ? y : x;
        if (nodes[y].cost == UINT32_MAX || (forward && nodes[y].restricted)) continue;
        const uint64_t next = c + arc.cost + nodes[entered].cost;
        if (next >= reached[y].cost) continue;
        if (reached[y].cost == KTechFar) m_touched.push_back(y);
        reached[y] = {next, reached[x].time + m_arcSeconds[*a] + m_seconds[entered],
                      reached[x].distance + m_arcMetres[*a] + m_metres[entered]};
        queue.Push(next, y);
      }
    }
    ClearMeet(list);
    std::sort(list.begin(), list.end(), [](const TechExactEntry& a, const TechExactEntry& b) { return a.hub < b.hub; });
    return TechExactList(list.begin(), list.end());
  }

  // A way out of a restricted area over public pieces and back into it:
  // from the end of the piece left to the end of the piece entered again
  // (`to`), or, in the lists into each piece, from the end of `to`.
  struct Detour {
    size_t to = 0;
    uint64_t cost = 0;
    double time = 0;
    double distance = 0;
  };

  // The cheapest meeting of a forward and a backward list.
  static TechExactEntry ExactMeeting(const TechExactList& forward, const TechExactList& backward) {
    TechExactEntry best{0, KTechFar, 0, 0};
    for (size_t i = 0, j = 0; i < forward.size() && j < backward.size();) {
      if (forward[i].hub < backward[j].hub) {
        i++;
      } else if (backward[j].hub < forward[i].hub) {
        j++;
      } else {
        const uint64_t cost = forward[i].cost + backward[j].cost;
        if (cost < best.cost)
          best = {forward[i].hub, cost, forward[i].time + backward[j].time, forward[i].distance + backward[j].distance};
        i++;
        j++;
      }
    }
    return best;
  }

  // The restricted areas (m_area) and their detours: each turn out of an
  // area joined to each turn into the same area by the public pieces
  // between them (the meeting of the public lists), the cheapest a pair of
  // pieces.
  void Detours(const std::vector<std::vector<size_t>>& outTurns, const std::vector<std::vector<size_t>>& inTurns) {
    const size_t n = m_graph.nodes.size();
    m_detoursOut.assign(n, {});
    m_detoursIn.assign(n, {});
    TechAreaSets sets(n);
    const auto root = [&](size_t v) { return sets.Root(v); };
    std::vector<size_t> leave;
    std::vector<size_t> enter;
    for (size_t v = 0; v < n; v++) {
      for (const size_t a : outTurns[v]) {
        const TechGraph::Arc& arc = m_graph.arcs[a];
        if (m_graph.nodes[arc.to].restricted)
          sets.Join(arc.from, arc.to);
        else
          leave.push_back(a);
      }
      for (const size_t a : inTurns[v])
        if (!m_graph.nodes[m_graph.arcs[a].from].restricted) enter.push_back(a);
    }
    m_area.resize(n);
    for (size_t v = 0; v < n; v++) m_area[v] = root(v);
    std::map<size_t, std::vector<size_t>> entering;
    for (const size_t a : enter) entering[root(m_graph.arcs[a].to)].push_back(a);
    std::map<std::pair<size_t, size_t>, Detour> best;
    for (const size_t a : leave) {
      const TechGraph::Arc& out = m_graph.arcs[a];
      const auto found = entering.find(root(out.from));
      if (found == entering.end()) continue;
      const size_t p = out.to;
      for (const size_t b : found->second) {
        const TechGraph::Arc& in = m_graph.arcs[b];
        const TechExactEntry between = ExactMeeting(m_forward[p], m_backward[in.from]);
        if (between.cost == KTechFar) continue;
        const Detour d{in.to,
                       uint64_t(out.cost) + m_graph.nodes[p].cost + between.cost + in.cost + m_graph.nodes[in.to].cost,
                       double(out.time) + m_seconds[p] + between.time + double(in.time) + m_seconds[in.to],
                       m_metres[p] + between.distance + m_metres[in.to]};
        auto [it, added] = best.emplace(std::pair{out.from, in.to}, d);
        if (!added && d.cost < it->second.cost) it->second = d;
      }
    }
    for (const auto& [ends, d] : best) {
      m_detoursOut[ends.first].push_back(d);
      m_detoursIn[ends.second].push_back({ends.first, d.cost, d.time, d.distance});
    }
  }

  // An arc of a restricted area's own graph: a turn between two of its
  // pieces (with the piece entered) or a detour, to a piece numbered
  // within the area.
  struct AreaArc {
    size_t to = 0;
    uint64_t cost = 0;
    double time = 0;
    double distance = 0;
  };
  // A label within an area: each hub is named by its place in the area's
  // order.
  using AreaList = std::vector<TechExactEntry>;

  // The labels within each restricted area, so that any two pieces of an
  // area meet at the cost of the cheapest way between them without every
  // piece of the area in every list: searches from each piece in turn, the
  // pieces that most cheapest ways pass first, each leaving out (and not
  // searching on from) the pieces that the labels made before already
  // join as cheaply.
  void AreaLabels(const std::vector<std::vector<size_t>>& outTurns) {
    const size_t n = m_graph.nodes.size();
    m_areaForward.assign(n, {});
    m_areaBackward.assign(n, {});
    std::map<size_t, std::vector<size_t>> areas;
    for (size_t v = 0; v < n; v++)
      if (m_graph.nodes[v].restricted && !TechImpassable(m_graph, v)) areas[m_area[v]].push_back(v);
    std::vector<size_t> local(n, 0);
    for (const auto& [root, pieces] : areas) {
      for (size_t i = 0; i < pieces.size(); i++) local[pieces[i]] = i;
      const size_t m = pieces.size();
      std::vector<std::vector<AreaArc>> out(m);
      std::vector<std::vector<AreaArc>> in(m);
      const auto join = [&](size_t i, const AreaArc& arc) {
        if (arc.to == i) return;
        out[i].push_back(arc);
        in[arc.to].push_back({i, arc.cost, arc.time, arc.distance});
      };
      for (size_t i = 0; i < m; i++) {
        for (const size_t a : outTurns[pieces[i]]) {
          const TechGraph::Arc& arc = m_graph.arcs[a];
          if (!m_graph.nodes[arc.to].restricted) continue;
          join(i, {local[arc.to], uint64_t(arc.cost) + m_graph.nodes[arc.to].cost, double(arc.time) + m_seconds[arc.to],
                   m_metres[arc.to]});
        }
        for (const Detour& d : m_detoursOut[pieces[i]]) join(i, {local[d.to], d.cost, d.time, d.distance});
      }
      const std::vector<size_t> order = AreaOrder(out);
      std::vector<AreaList> forward(m);
      std::vector<AreaList> backward(m);
      for (size_t k = 0; k < m; k++) {
        // Ways from the hub go into the backward lists of the pieces they
        // reach, ways to it into the forward lists of the pieces they
        // leave.
        AreaSearch(order[k], uint32_t(k), out, forward, backward);
        AreaSearch(order[k], uint32_t(k), in, backward, forward);
      }
      for (size_t i = 0; i < m; i++) {
        AreaList& f = m_areaForward[pieces[i]];
        AreaList& b = m_areaBackward[pieces[i]];
        for (const TechExactEntry& e : forward[i])
          f.push_back({uint32_t(pieces[order[e.hub]] + 1), e.cost, e.time, e.distance});
        for (const TechExactEntry& e : backward[i])
          b.push_back({uint32_t(pieces[order[e.hub]] + 1), e.cost, e.time, e.distance});
        // The cheapest way round from the piece back to itself, which the
        // labels need not hold: through the last piece before it.
        TechExactEntry there{0, KTechFar, 0, 0};
        const AreaArc* last = nullptr;
        for (const AreaArc& arc : in[i]) {
          const TechExactEntry way = ExactMeeting(forward[i], backward[arc.to]);
          if (way.cost == KTechFar || (last && way.cost + arc.cost >= there.cost + last->cost)) continue;
          there = way;
          last = &arc;
        }
        if (!last) continue;
        const uint32_t hub = uint32_t(pieces[last->to] + 1);
        f.push_back({hub, there.cost, there.time, there.distance});
        b.push_back({hub, last->cost, last->time, last->distance});
      }
    }
  }

  // The order in which an area's pieces become hubs: by how many pieces
  // their subtrees hold in the cheapest-way trees from a sample of pieces.
  static std::vector<size_t> AreaOrder(const std::vector<std::vector<AreaArc>>& out) {
    const size_t m = out.size();
    std::vector<uint64_t> weight(m, 0);
    std::vector<uint64_t> reached(m);
    std::vector<size_t> parent(m);
    std::vector<uint64_t> below(m);
    const size_t samples = std::min<size_t>(m, 16);
    for (size_t s = 0; s < samples; s++) {
      std::fill(reached.begin(), reached.end(), KTechFar);
      std::vector<size_t> settled;
      using Entry = std::pair<uint64_t, size_t>;
      std::priority_queue<Entry, std::vector<Entry>, std::greater<>> queue;
      const size_t source = s * m / samples;
      reached[source] = 0;
      parent[source] = source;
      queue.push({0, source});
      while (!queue.empty()) {
        const auto [c, x] = queue.top();
        queue.pop();
        if (c != reached[x]) continue;
        settled.push_back(x);
        for (const AreaArc& arc : out[x])
          if (c + arc.cost < reached[arc.to]) {
            reached[arc.to] = c + arc.cost;
            parent[arc.to] = x;
            queue.push({c + arc.cost, arc.to});
          }
      }
      for (const size_t x : settled) below[x] = 1;
      for (auto it = settled.rbegin(); it != settled.rend(); ++it) {
        weight[*it] += below[*it];
        if (parent[*it] != *it) below[parent[*it]] += below[*it];
      }
    }
    std::vector<size_t> order(m);
    for (size_t i = 0; i < m; i++) order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return weight[a] > weight[b]; });
    return order;
  }

  // One search of the area labels from the hub numbered `k` (piece
  // `hub`) over `arcs`: each piece reached gets the hub in `reachedLists`
  // unless the hub's `ownLists` label and the piece's already meet at most
  // as cheaply, and then is not searched on from.
  static void AreaSearch(size_t hub, uint32_t k, const std::vector<std::vector<AreaArc>>& arcs,
                         const std::vector<AreaList>& ownLists, std::vector<AreaList>& reachedLists) {
    std::map<size_t, TechExactEntry> reached;
    using Entry = std::pair<uint64_t, size_t>;
    std::priority_queue<Entry, std::vector<Entry>, std::greater<>> queue;
    reached[hub] = {k, 0, 0, 0};
    queue.push({0, hub});
    while (!queue.empty()) {
      const auto [c, x] = queue.top();
      queue.pop();
      const TechExactEntry here = reached[x];
      if (c != here.cost) continue;
      if (ExactMeeting(ownLists[hub], reachedLists[x]).cost <= c) continue;
      reachedLists[x].push_back(here);
      for (const AreaArc& arc : arcs[x]) {
        const uint64_t next = c + arc.cost;
        const auto it = reached.try_emplace(arc.to, TechExactEntry{k, KTechFar, 0, 0}).first;
        if (next >= it->second.cost) continue;
        it->second = {k, next, here.time + arc.time, here.distance + arc.distance};
        queue.push({next, arc.to});
      }
    }
  }

  // The list of restricted piece r: its label within its restricted area
  // (the restricted pieces joined to it by turns, and its detours), and,
  // after the cheapest ways through the area to or from them, the lists of
  // the public pieces the area turns into (forward) or is entered from
  // (backward). The cheapest entry a hub, pruned. `turns` holds each
  // restricted piece's turns out of it (forward) or into it (backward),
  // `detours` its detours.
  TechExactList Joined(size_t r, const std::vector<std::vector<size_t>>& turns,
                       const std::vector<std::vector<Detour>>& detours, bool forward) {
    std::map<uint32_t, TechExactEntry> best;
    const auto offer = [&](const TechExactEntry& e) {
      auto [it, added] = best.emplace(e.hub, e);
      if (!added && e.cost < it->second.cost) it->second = e;
    };
    for (const TechExactEntry& e : forward ? m_forward[r] : m_backward[r]) offer(e);
    for (const TechExactEntry& e : forward ? m_areaForward[r] : m_areaBackward[r]) offer(e);
    for (const size_t t : m_touched) m_reached[t] = Reached();
    m_touched.clear();
    using Entry = std::pair<uint64_t, size_t>;
    std::priority_queue<Entry, std::vector<Entry>, std::greater<>> queue;
    const auto reach = [&](size_t v, uint64_t cost, double time, double distance) {
      if (cost >= m_reached[v].cost) return;
      if (m_reached[v].cost == KTechFar) m_touched.push_back(v);
      m_reached[v] = {cost, time, distance};
      queue.push({cost, v});
    };
    reach(r, 0, 0, 0);
    while (!queue.empty()) {
      const auto [c, x] = queue.top();
      queue.pop();
      const Reached here = m_reached[x];
      if (c != here.cost) continue;
      for (const size_t a : turns[x]) {
        const TechGraph::Arc& arc = m_graph.arcs[a];
        const size_t other = forward ? arc.to : arc.from;
        const size_t entered = arc.to;
        const uint64_t cost = c + arc.cost + m_graph.nodes[entered].cost;
        const double time = here.time + double(arc.time) + m_seconds[entered];
        const double distance = here.distance + m_metres[entered];
        if (m_graph.nodes[other].restricted) {
          reach(other, cost, time, distance);
          continue;
        }
        for (const TechExactEntry& e : forward ? m_forward[other] : m_backward[other])
          offer({e.hub, e.cost + cost, e.time + time, e.distance + distance});
      }
      for (const Detour& d : detours[x]) reach(d.to, c + d.cost, here.time + d.time, here.distance + d.distance);
    }
    TechExactList list;
    for (const auto& [hub, e] : best) list.push_back(e);
    return Pruned(r, list, forward);
  }

  // The list without the entries that a meeting with the hub's own list
  // (the other direction's) undercuts.
  TechExactList Pruned(size_t v, const TechExactList& list, bool forward) {
    for (const TechExactEntry& e : list) m_meet[e.hub - 1] = e.cost;
    TechExactList kept;
    for (const TechExactEntry& e : list) {
      const size_t hub = e.hub - 1;
      if (hub != v && Meeting(forward ? m_backward[hub] : m_forward[hub]) < e.cost) continue;
      kept.push_back(e);
    }
    ClearMeet(list);
    return kept;
  }

  static std::vector<TechLabelEntry> Rounded(const TechExactList& list) {
    const auto whole = [](double value) { return uint32_t(std::min(std::round(value), double(UINT32_MAX - 1))); };
    std::vector<TechLabelEntry> entries;
    entries.reserve(list.size());
    for (const TechExactEntry& e : list)
      entries.push_back(
          {e.hub, uint32_t(std::min<uint64_t>(e.cost, UINT32_MAX - 1)), whole(e.time), whole(e.distance)});
    return entries;
  }

  const TechGraph& m_graph;
  const TechHierarchy& m_h;
  const std::vector<double>& m_seconds;
  const std::vector<double>& m_metres;
  std::vector<double> m_arcSeconds;
  std::vector<double> m_arcMetres;
  std::vector<TechExactList> m_forward;
  std::vector<TechExactList> m_backward;
  // Whether each node's lists are made (a byte a node: read for every
  // piece the label searches settle).
  std::vector<uint8_t> m_made;
  std::vector<Reached> m_reached;
  std::vector<size_t> m_touched;
  TechHeap m_open;
  TechExactList m_found;
  // The cost of each hub of the list being pruned or searched.
  std::vector<uint64_t> m_meet;
  // Each restricted piece's detours, out of it and into it.
  std::vector<std::vector<Detour>> m_detoursOut;
  std::vector<std::vector<Detour>> m_detoursIn;
  // Each piece's restricted area (a piece of the area named for all).
  std::vector<size_t> m_area;
  // Each restricted piece's label within its area.
  std::vector<TechExactList> m_areaForward;
  std::vector<TechExactList> m_areaBackward;
};

}  // namespace

TechLabels TechHubLabels(const TechGraph& graph, const TechHierarchy& hierarchy, const std::vector<double>& seconds,
                         const std::vector<double>& metres) {
  return TechLabelMaker(graph, hierarchy, seconds, metres).Run();
}

TechTableBytes TechWriteTableBytes(const std::vector<TechProfileRecord>& records, const TechTableLayout& spec) {
  const int w = spec.positionWidth;
  const int rw = spec.tiled ? w + 2 : w;
  const bool withLabels = spec.version >= 3 && !records.empty() && records.front().labels;
  const int shift = spec.tiled ? (w == 5 ? 40 : 32) : 0;
  const size_t tiles = spec.tiled ? spec.squares.size() : 1;
  if (spec.tiled && (tiles == 0 || spec.tileSets.size() != tiles))
    throw std::logic_error("a tiled table with a square and a tile set a tile");

  TechTableBytes result;
  for (size_t tile = 0; tile < tiles; tile++) {
    TechBytes header;
    header.Varint(spec.version);
    if (spec.version <= 2) {
      header.Varint(records.size());
    } else {
      header.Fixed(spec.headerSize, 4);
      header.Fixed(records.size(), 2);
      header.Fixed(withLabels ? spec.labelFlag : 0, 2);
      for (uint32_t i = 8; i < spec.headerSize; i++) header.Byte(0xEE);
    }
    if (spec.tiled) {
      header.Fixed(12, 4);
      header.Fixed(spec.tileSets[tile], 4);
      header.Fixed(spec.squares[tile], 2);
      header.Byte(1);
      header.Byte(1);
    }
    result.tables.push_back(header.data);
  }
  for (size_t p = 0; p < records.size(); p++) {
    const TechProfileRecord& record = records[p];
    const TechGraph& graph = *record.graph;
    const TechHierarchy& h = *record.hierarchy;
    const TechLabels* labels = withLabels ? record.labels : nullptr;
    if (withLabels && !labels) throw std::logic_error("labels for every profile record or none");
    const std::string& profile = record.profile;
    const auto tileOfRoad = [&](size_t road) { return spec.tiled ? spec.roadTiles.at(road) : size_t(0); };
    const auto tileOfNode = [&](size_t node) { return tileOfRoad(graph.nodes[node].road); };
    // An arc's record lies in the tile of its from node.
    const auto tileOfArc = [&](size_t arc) { return tileOfNode(h.arcs[arc].from); };
    const auto labelSize = [&](size_t v) {
      uint64_t size = 0;
      for (const auto* list : {&labels->forward[v], &labels->backward[v]}) {
        size += TechVarintSize(list->size());
        for (const TechLabelEntry& e : *list)
          size += TechVarintSize(e.hub) + TechVarintSize(e.cost) + TechVarintSize(e.time) + TechVarintSize(e.distance);
      }
      return size;
    };
    // Positions relative to the profile record.
    std::vector<uint64_t> nodePos(graph.nodes.size());
    std::vector<uint64_t> arcPos(h.arcs.size());
    std::vector<uint64_t> roadPos(graph.roads.size());
    std::vector<uint64_t> labelPos(graph.nodes.size());
    const auto reference = [&](size_t tile, uint64_t position) {
      return spec.tiled ? (uint64_t(spec.squares[tile]) << shift) | position : position;
    };
    std::vector<std::vector<size_t>> nodesOfRoad(graph.roads.size());
    for (size_t v = 0; v < graph.nodes.size(); v++) nodesOfRoad[graph.nodes[v].road].push_back(v);
    std::vector<std::vector<size_t>> nodesOfTile(tiles);
    std::vector<std::vector<size_t>> arcsOfTile(tiles);
    std::vector<std::vector<size_t>> roadsOfTile(tiles);
    for (size_t v = 0; v < graph.nodes.size(); v++) nodesOfTile[tileOfNode(v)].push_back(v);
    for (size_t a = 0; a < h.arcs.size(); a++) arcsOfTile[tileOfArc(a)].push_back(a);
    for (size_t r = 0; r < graph.roads.size(); r++) {
      const std::vector<size_t>& pieces = nodesOfRoad[r];
      if (spec.leaveOutImpassableRoads &&
          std::all_of(pieces.begin(), pieces.end(), [&](size_t v) { return TechImpassable(graph, v); }))
        continue;
      roadsOfTile[tileOfRoad(r)].push_back(r);
    }
    // Every tile is laid out before any is written: arcs refer across
    // tiles.
    std::vector<uint64_t> treeAts(tiles);
    for (size_t tile = 0; tile < tiles; tile++) {
      uint64_t at = uint64_t(2 * w) + (profile.size() < 255 ? 1 : 5) + profile.size();
      for (const size_t v : nodesOfTile[tile]) {
        nodePos[v] = at;
        at += uint64_t(w) + TechVarintSize(graph.nodes[v].cost) + 1 + TechVarintSize(h.out[v].size()) +
              h.out[v].size() * uint64_t(rw) + TechVarintSize(h.in[v].size()) + h.in[v].size() * uint64_t(rw) +
              (labels ? uint64_t(w) : 0);
      }
      for (const size_t a : arcsOfTile[tile]) {
        arcPos[a] = at;
        at += uint64_t(2 * rw) + TechVarintSize(h.arcs[a].cost) + 1 + (h.arcs[a].first >= 0 ? 2 * rw : 0);
      }
      for (const size_t v : labels ? nodesOfTile[tile] : std::vector<size_t>()) {
        labelPos[v] = at;
        at += labelSize(v);
      }
      treeAts[tile] = at;
    }
    for (size_t tile = 0; tile < tiles; tile++) {
      // The road objects, as a spatial tree over the map's extent.
      const uint64_t treeAt = treeAts[tile];
      std::vector<Vdm1Item> items;
      std::map<int32_t, size_t> recordSizes;
      for (const size_t r : roadsOfTile[tile]) {
        const std::vector<size_t>& pieces = nodesOfRoad[r];
        std::string nodes = "_p=" + std::to_string(pieces.empty() ? 0 : nodePos[pieces[0]]);
        if (pieces.size() > 1) nodes += "|" + std::to_string(nodePos[pieces[1]]);
        std::vector<std::string> attributes{nodes};
        if (graph.roads[r].gradient >= 0) attributes.push_back("_g=" + std::to_string(graph.roads[r].gradient));
        Vdm1Object object;
        object.type = 1;
        object.contours = {graph.roads[r].points};
        object.integerAttribute = graph.roads[r].featureWord;
        object.attributes = Vdm1Attributes(graph.roads[r].label, attributes);
        items.push_back(Vdm1MakeItem(int32_t(r), object));
        recordSizes[int32_t(r)] = items.back().record.size();
      }
      const Vdm1TreeNode tree = Vdm1BuildTree(std::move(items), spec.extent, 64, spec.splitLongerSide);
      for (const auto& [tag, position] : Vdm1TreeRecordPositions(tree, treeAt, w, recordSizes))
        roadPos[size_t(tag)] = position;
      TechBytes sub;
      sub.Fixed(treeAt, w);
      sub.Fixed(0, w);  // the next record's offset, set below
      sub.Text(profile);
      for (const size_t v : nodesOfTile[tile]) {
        if (sub.data.size() != nodePos[v]) throw std::logic_error("node record misplaced");
        const TechGraph::Node& node = graph.nodes[v];
        sub.Fixed(roadPos[node.road], w);
        sub.Varint(node.cost);
        sub.Byte((node.restricted ? 1 : 0) | (node.reversed ? 2 : 0) | node.extraFlags);
        for (const std::vector<size_t>* arcs : {&h.out[v], &h.in[v]}) {
          sub.Varint(arcs->size());
          for (size_t a : *arcs) sub.Fixed(reference(tileOfArc(a), arcPos[a]), rw);
        }
        if (labels) sub.Fixed(labelPos[v], w);
      }
      for (const size_t a : arcsOfTile[tile]) {
        if (sub.data.size() != arcPos[a]) throw std::logic_error("arc record misplaced");
        const TechHierarchy::Arc& arc = h.arcs[a];
        sub.Fixed(reference(tileOfNode(arc.from), nodePos[arc.from]), rw);
        sub.Fixed(reference(tileOfNode(arc.to), nodePos[arc.to]), rw);
        sub.Varint(arc.cost);
        sub.Byte(arc.first >= 0 ? 1 : 0);
        if (arc.first >= 0) {
          sub.Fixed(reference(tileOfArc(size_t(arc.first)), arcPos[size_t(arc.first)]), rw);
          sub.Fixed(reference(tileOfArc(size_t(arc.second)), arcPos[size_t(arc.second)]), rw);
        }
      }
      for (const size_t v : labels ? nodesOfTile[tile] : std::vector<size_t>()) {
        if (sub.data.size() != labelPos[v]) throw std::logic_error("label record misplaced");
        for (const auto* list : {&labels->forward[v], &labels->backward[v]}) {
          sub.Varint(list->size());
          for (const TechLabelEntry& e : *list) {
            sub.Varint(e.hub);
            sub.Varint(e.cost);
            sub.Varint(e.time);
            sub.Varint(e.distance);
          }
        }
      }
      sub.Append(Vdm1TreeBytes(tree, treeAt, w));
      if (p + 1 < records.size() && int(p) != spec.zeroLink) {
        const uint64_t size = sub.data.size();
        for (int i = 0; i < w; i++) sub.data[size_t(w + i)] = uint8_t(size >> (8 * (w - 1 - i)));
      }
      if (w == 4 && result.tables[tile].size() + sub.data.size() > 0xFFFFFFFFull)
        throw std::logic_error("a table too large for 4-byte positions");
      result.tables[tile].insert(result.tables[tile].end(), sub.data.begin(), sub.data.end());
    }
    std::vector<int64_t> references;
    for (size_t v = 0; v < graph.nodes.size(); v++) references.push_back(int64_t(reference(tileOfNode(v), nodePos[v])));
    result.nodeReferences.push_back(std::move(references));
  }
  return result;
}

}  // namespace VeldspireTest
