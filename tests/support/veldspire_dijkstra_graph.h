// Graphs for the Dijkstra search template, as flat arrays (the first arc
// of each node and the arcs with their heads and costs, and the same for
// the arcs entering each node), with the two kinds of router the template
// serves:
//
// FlatGraphRouter keeps one record per node in one array, stamped with the
// id of the search that last touched it, so that nothing is reset between
// searches (as the A* and turn-expanded routers do).
//
// RecordGraphRouter keeps one record per reached node and direction in a
// hash map per direction, keyed by the node (as the hierarchy routers do),
// for the bidirectional search.
//
// No test framework is used here: the benchmarks build this file too.
#pragma once

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "routing/veldspire_dijkstra.h"

namespace VeldspireTest {

struct DijkstraGraph {
  // An arc leaving a node: its head and cost.
  struct TArc {
    uint32_t head;
    uint32_t cost;
  };
  // An arc entering a node: its tail, cost and index among the leaving
  // arcs.
  struct TInArc {
    uint32_t tail;
    uint32_t cost;
    uint32_t arc;
  };

  uint32_t nodes = 0;
  // Arcs leaving node v: arcs[firstOut[v]] to arcs[firstOut[v + 1] - 1].
  std::vector<uint32_t> firstOut;
  std::vector<TArc> arcs;
  // Arcs entering node v, likewise.
  std::vector<uint32_t> firstIn;
  std::vector<TInArc> inArcs;

  uint32_t Arcs() const noexcept { return uint32_t(arcs.size()); }
};

// Builds the arrays from arcs (tail, head, cost), keeping their order per
// tail.
DijkstraGraph MakeDijkstraGraph(uint32_t nodes, const std::vector<uint32_t>& tails, const std::vector<uint32_t>& heads,
                                const std::vector<uint32_t>& costs);
// A random graph: each node gets 0 to 2 × `averageDegree` arcs to random
// nodes (self-loops and parallel arcs included) with costs 0 to `maxCost`.
DijkstraGraph RandomDijkstraGraph(uint32_t nodes, uint32_t averageDegree, uint32_t maxCost, uint64_t seed);

class FlatGraphRouter {
 public:
  static constexpr uint32_t KNoArc = 0xFFFFFFFF;
  static constexpr uint8_t KClosed = 1;
  static constexpr uint8_t KTarget = 2;
  static constexpr uint8_t KReached = 4;

  // Eight bytes, so that many records share a cache line: the cost, and
  // the id of the search that last touched the node (high 24 bits) with
  // its flags (low 8 bits). Parent arcs are kept apart.
  struct TNode {
    uint32_t cost = 0;
    uint32_t stamp = 0;
  };
  using Search = VeldspireCore::Router::TDijkstra<FlatGraphRouter, TNode, uint32_t, KNoArc>;

  class TArcIterator {
   public:
    TArcIterator(FlatGraphRouter& router, TNode* node, bool forward) noexcept
        : m_nodes(router.m_nodes.data()), m_forward(forward) {
      const DijkstraGraph& g = router.m_graph;
      const uint32_t v = router.Index(node);
      const std::vector<uint32_t>& first = forward ? g.firstOut : g.firstIn;
      m_next = first[v];
      m_end = first[v + 1];
      m_arcs = g.arcs.data();
      m_inArcs = g.inArcs.data();
    }
    bool Next() noexcept {
      if (m_next == m_end) return false;
      m_current = m_next++;
      return true;
    }
    TNode* Node() const noexcept { return m_nodes + (m_forward ? m_arcs[m_current].head : m_inArcs[m_current].tail); }
    uint32_t Cost() const noexcept { return m_forward ? m_arcs[m_current].cost : m_inArcs[m_current].cost; }
    uint32_t Arc() const noexcept { return m_forward ? m_current : m_inArcs[m_current].arc; }

   private:
    TNode* m_nodes;
    const DijkstraGraph::TArc* m_arcs;
    const DijkstraGraph::TInArc* m_inArcs;
    bool m_forward;
    uint32_t m_next = 0;
    uint32_t m_end = 0;
    uint32_t m_current = 0;
  };

  explicit FlatGraphRouter(const DijkstraGraph& graph)
      : m_graph(graph), m_nodes(graph.nodes), m_parents(graph.nodes, KNoArc) {}

  // Starts a new search: every node counts as not reached.
  void NewSearch() noexcept { m_searchId = (m_searchId + 1) & KSearchIdMask; }
  TNode* Node(uint32_t v) noexcept { return &m_nodes[v]; }
  uint32_t Index(const TNode* node) const noexcept { return uint32_t(node - m_nodes.data()); }
  bool IsClosed(const TNode* node) const noexcept { return IsOpen(node) && (node->stamp & KClosed); }
  bool IsReached(const TNode* node) const noexcept { return node->stamp & KReached; }
  uint32_t ParentArc(uint32_t v) const noexcept { return m_parents[v]; }
  // The cost of a node reached in this search, else KNoCost.
  uint32_t SearchCost(uint32_t v) const noexcept {
    return IsOpen(&m_nodes[v]) ? m_nodes[v].cost : VeldspireCore::Router::KNoCost;
  }

  // The template's hooks.
  uint32_t Cost(const TNode* node) const noexcept { return node->cost; }
  bool IsOpen(const TNode* node) const noexcept { return (node->stamp >> 8) == m_searchId; }
  void Set(TNode* node, uint32_t cost, uint32_t arc) noexcept {
    node->cost = cost;
    node->stamp = (m_searchId << 8) | (node->stamp & (KTarget | KReached));
    m_parents[Index(node)] = arc;
  }
  void Close(TNode* node) noexcept { node->stamp = (m_searchId << 8) | (node->stamp & 0xFF) | KClosed; }
  uint64_t CostAtExit(const TNode* node) const noexcept { return node->cost; }
  bool IsTarget(const TNode* node) const noexcept { return node->stamp & KTarget; }
  void SetTarget(TNode* node, bool on) noexcept { SetFlag(node, KTarget, on); }
  void SetReached(TNode* node, bool on) noexcept { SetFlag(node, KReached, on); }

 private:
  static constexpr uint32_t KSearchIdMask = 0xFFFFFF;

  static void SetFlag(TNode* node, uint8_t flag, bool on) noexcept {
    node->stamp = on ? (node->stamp | flag) : (node->stamp & ~uint32_t(flag));
  }

  const DijkstraGraph& m_graph;
  std::vector<TNode> m_nodes;
  std::vector<uint32_t> m_parents;
  uint32_t m_searchId = 1;
};

class RecordGraphRouter {
 public:
  using TRecord = VeldspireCore::Router::TDijkstraNodeTemplate<uint32_t, uint32_t>;
  using Search = VeldspireCore::Router::TDijkstra<RecordGraphRouter, TRecord, int64_t, 0>;

  class TArcIterator {
   public:
    TArcIterator(RecordGraphRouter& router, TRecord* node, bool forward) noexcept
        : m_router(router), m_forward(forward) {
      const uint32_t v = node->NodeRef;
      const std::vector<uint32_t>& first = forward ? router.m_graph.firstOut : router.m_graph.firstIn;
      m_next = first[v];
      m_end = first[v + 1];
    }
    bool Next() noexcept {
      if (m_next == m_end) return false;
      m_current = m_next++;
      return true;
    }
    TRecord* Node() const {
      const DijkstraGraph& g = m_router.m_graph;
      return m_router.Record(m_forward ? g.arcs[m_current].head : g.inArcs[m_current].tail, m_forward);
    }
    uint32_t Cost() const noexcept {
      const DijkstraGraph& g = m_router.m_graph;
      return m_forward ? g.arcs[m_current].cost : g.inArcs[m_current].cost;
    }
    // Arc references are arc indices plus 1, 0 meaning none.
    int64_t Arc() const noexcept { return int64_t(m_forward ? m_current : m_router.m_graph.inArcs[m_current].arc) + 1; }

   private:
    RecordGraphRouter& m_router;
    bool m_forward;
    uint32_t m_next = 0;
    uint32_t m_end = 0;
    uint32_t m_current = 0;
  };

  explicit RecordGraphRouter(const DijkstraGraph& graph) : m_graph(graph) {}

  // The record of node v in one direction, made (unreached) when missing.
  TRecord* Record(uint32_t v, bool forward);
  // The record when there is one, else null.
  const TRecord* FindRecord(uint32_t v, bool forward) const;
  // The cost of the path start → meeting → end rebuilt from the parent
  // arcs of both directions; KNoCost when a chain is broken.
  uint64_t PathCost(uint32_t start, uint32_t end, uint32_t meeting) const;

  // The template's hooks. A record is reached when it has a cost, so that
  // an arc back to a search's own start never reopens it.
  uint32_t Cost(const TRecord* node) const noexcept { return node->Cost; }
  bool IsOpen(const TRecord* node) const noexcept { return node->Cost != VeldspireCore::Router::KNoCost; }
  void Set(TRecord* node, uint32_t cost, int64_t arc) noexcept {
    node->Cost = cost;
    node->ParentArc = arc;
    node->Flags &= uint8_t(~TRecord::KClosed);
  }
  void Close(TRecord* node) noexcept { node->Flags |= TRecord::KClosed; }
  uint64_t CostAtExit(const TRecord* node) const noexcept { return node->Cost; }
  uint32_t NodeCostInQuery(const TRecord* node, bool forward) const;

 private:
  const DijkstraGraph& m_graph;
  std::unordered_map<uint32_t, TRecord> m_records[2];
};

}  // namespace VeldspireTest
