/*
 * Builds graphs as flat arrays and holds the record router's lookups. Arc lists are turned into
 * ranges per tail and per head, and an arc's place in the leaving array is its index from then on.
 * The router's parent references are those indices plus 1, which PathCost follows to add up a path
 * from the arcs themselves rather than from the costs in the records.
 */
#include "support/veldspire_dijkstra_graph.h"

#include <random>

using VeldspireCore::Router::KNoCost;

namespace VeldspireTest {

DijkstraGraph MakeDijkstraGraph(uint32_t nodes, const std::vector<uint32_t>& tails, const std::vector<uint32_t>& heads,
                                const std::vector<uint32_t>& costs) {
  DijkstraGraph g;
  g.nodes = nodes;
  const size_t arcs = tails.size();
  g.firstOut.assign(nodes + 1, 0);
  g.firstIn.assign(nodes + 1, 0);
  for (size_t a = 0; a < arcs; a++) {
    // Counts go one place up so that the sums below turn them into range starts. With 3 nodes and
    // tails 0, 2, 0, firstOut goes from {0, 2, 0, 1} to {0, 2, 2, 3}. Tails and heads must be
    // below nodes.
    g.firstOut[tails[a] + 1]++;
    g.firstIn[heads[a] + 1]++;
  }
  for (uint32_t v = 0; v < nodes; v++) {
    g.firstOut[v + 1] += g.firstOut[v];
    g.firstIn[v + 1] += g.firstIn[v];
  }
  g.arcs.resize(arcs);
  g.inArcs.resize(arcs);
  std::vector<uint32_t> nextOut(g.firstOut.begin(), g.firstOut.end() - 1);
  for (size_t a = 0; a < arcs; a++) {
    const uint32_t slot = nextOut[tails[a]]++;
    g.arcs[slot] = {heads[a], costs[a]};
  }
  std::vector<uint32_t> nextIn(g.firstIn.begin(), g.firstIn.end() - 1);
  // Walks the finished leaving array, not the input lists, since each entering arc stores the
  // final slot of the same arc there.
  for (uint32_t v = 0; v < nodes; v++) {
    for (uint32_t a = g.firstOut[v]; a < g.firstOut[v + 1]; a++) {
      const uint32_t slot = nextIn[g.arcs[a].head]++;
      g.inArcs[slot] = {v, g.arcs[a].cost, a};
    }
  }
  return g;
}

DijkstraGraph RandomDijkstraGraph(uint32_t nodes, uint32_t averageDegree, uint32_t maxCost, uint64_t seed) {
  std::mt19937_64 random(seed);
  std::uniform_int_distribution<uint32_t> degree(0, 2 * averageDegree);
  // Needs at least one node, as nodes - 1 would wrap round at 0.
  std::uniform_int_distribution<uint32_t> node(0, nodes - 1);
  std::uniform_int_distribution<uint32_t> cost(0, maxCost);
  std::vector<uint32_t> tails, heads, costs;
  tails.reserve(size_t(nodes) * averageDegree);
  heads.reserve(size_t(nodes) * averageDegree);
  costs.reserve(size_t(nodes) * averageDegree);
  for (uint32_t v = 0; v < nodes; v++) {
    const uint32_t arcs = degree(random);
    for (uint32_t k = 0; k < arcs; k++) {
      tails.push_back(v);
      heads.push_back(node(random));
      costs.push_back(cost(random));
    }
  }
  return MakeDijkstraGraph(nodes, tails, heads, costs);
}

RecordGraphRouter::TRecord* RecordGraphRouter::Record(uint32_t v, bool forward) {
  // Pointers to elements of an unordered_map survive rehashing, so records handed out earlier stay
  // valid as more are added.
  auto [place, added] = m_records[forward ? 0 : 1].try_emplace(v);
  if (added) place->second.NodeRef = v;
  return &place->second;
}

const RecordGraphRouter::TRecord* RecordGraphRouter::FindRecord(uint32_t v, bool forward) const {
  const auto& records = m_records[forward ? 0 : 1];
  const auto found = records.find(v);
  return found == records.end() ? nullptr : &found->second;
}

uint32_t RecordGraphRouter::NodeCostInQuery(const TRecord* node, bool forward) const {
  const TRecord* other = FindRecord(node->NodeRef, forward);
  // Only a closed record's cost is given out; an open one could still drop.
  if (!other || !(other->Flags & TRecord::KClosed)) return KNoCost;
  return other->Cost;
}

uint64_t RecordGraphRouter::PathCost(uint32_t start, uint32_t end, uint32_t meeting) const {
  uint64_t total = 0;
  // Forward parents lead from the meeting node back to start, backward
  // parents from it on to end; a chain longer than the graph is broken.
  for (bool forward : {true, false}) {
    uint32_t v = meeting;
    const uint32_t goal = forward ? start : end;
    for (uint32_t steps = 0; v != goal; steps++) {
      const TRecord* record = FindRecord(v, forward);
      if (!record || record->ParentArc == 0 || steps > m_graph.nodes) return KNoCost;
      const uint32_t arc = uint32_t(record->ParentArc - 1);
      total += m_graph.arcs[arc].cost;
      if (forward) {
        // The tail of a leaving arc: the node whose range holds it.
        uint32_t lo = 0, hi = m_graph.nodes;
        // Keeps firstOut[lo] <= arc < firstOut[hi] and so ends on the last node starting at or
        // before arc, passing over nodes without arcs: with {0, 2, 2, 3}, arc 2 gives node 2, not
        // 1.
        while (hi - lo > 1) {
          const uint32_t mid = (lo + hi) / 2;
          (m_graph.firstOut[mid] <= arc ? lo : hi) = mid;
        }
        v = lo;
      } else {
        v = m_graph.arcs[arc].head;
      }
    }
  }
  return total;
}

}  // namespace VeldspireTest
