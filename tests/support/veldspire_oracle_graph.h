// A weighted directed graph for the routing oracles' Dijkstra searches: the
// edges are gathered into flat arrays and laid out once as Boost.Graph's
// compressed sparse row graph, with no container per vertex, so that a
// graph made for a single search (a leg over a router's nodes as they
// stand) costs little to build. The edges are kept in a type of this
// graph's own, so that every container operation on them is compiled with
// this file's optimisation: a standard container of standard pairs would
// share its functions with the unoptimised test code, and the linker may
// keep that copy for the whole binary.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace VeldspireTest {

class OracleGraph {
 public:
  OracleGraph();
  ~OracleGraph();
  OracleGraph(const OracleGraph&) = delete;
  OracleGraph& operator=(const OracleGraph&) = delete;

  // Room for `edges` edges, so that a large graph is not moved as it
  // grows (each move of a large block is a fresh mapping under the
  // sanitizers).
  void Reserve(size_t edges);
  void Add(size_t from, size_t to, uint64_t cost);
  // Lays out the edges added so far over vertices 0 to `vertices` - 1;
  // edges cannot be added after it.
  void Finish(size_t vertices);
  // Boost's Dijkstra from `source`: the cheapest cost to every vertex,
  // `unreachable` where there is no way.
  std::vector<uint64_t> Distances(size_t source, uint64_t unreachable) const;
  // The same search from `source`, stopped at the first of `targets` that
  // it settles: the cheapest cost to any of them, `unreachable` where
  // there is no way to any.
  uint64_t Distance(size_t source, const std::vector<size_t>& targets, uint64_t unreachable) const;

 private:
  struct TLayout;
  struct TEdge;
  std::vector<TEdge> m_edges;
  std::unique_ptr<TLayout> m_layout;
};

}  // namespace VeldspireTest
