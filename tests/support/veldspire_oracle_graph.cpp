/*
 * Edges gathered in a flat vector are turned into one fixed Boost compressed sparse row graph,
 * over which Boost's Dijkstra answers distance queries. The calls go in one order: Reserve if
 * wanted, Add for the edges, Finish once, then the searches. Whether m_layout is set tells the two
 * phases apart, and Add and the searches throw std::logic_error in the wrong one. Both searches
 * run through the Search template and differ only in the visitor.
 */
#include "support/veldspire_oracle_graph.h"

#include <boost/graph/compressed_sparse_row_graph.hpp>
#include <boost/graph/dijkstra_shortest_paths.hpp>
#include <boost/iterator/transform_iterator.hpp>
#include <stdexcept>
#include <utility>

namespace VeldspireTest {

namespace {
struct TEdgeCost {
  uint64_t cost;
};
}  // namespace

struct OracleGraph::TEdge {
  size_t from;
  size_t to;
  uint64_t cost;
};

struct OracleGraph::TLayout {
  boost::compressed_sparse_row_graph<boost::directedS, boost::no_property, TEdgeCost> graph;
};

OracleGraph::OracleGraph() = default;
// Defined here because TEdge and TLayout, which the members own, are complete types only in this
// file.
OracleGraph::~OracleGraph() = default;

void OracleGraph::Reserve(size_t edges) { m_edges.reserve(edges); }

void OracleGraph::Add(size_t from, size_t to, uint64_t cost) {
  if (m_layout) throw std::logic_error("OracleGraph: an edge added after the graph was laid out");
  m_edges.push_back({from, to, cost});
}

void OracleGraph::Finish(size_t vertices) {
  const auto ends = [](const TEdge& e) { return std::pair<size_t, size_t>(e.from, e.to); };
  const auto cost = [](const TEdge& e) { return TEdgeCost{e.cost}; };
  // Boost walks the edges more than once to sort them by source vertex, so it gets iterators over
  // the stored vector. Vertex numbers in the edges must be below `vertices`.
  m_layout = std::make_unique<TLayout>(
      TLayout{{boost::edges_are_unsorted_multi_pass, boost::make_transform_iterator(m_edges.cbegin(), ends),
               boost::make_transform_iterator(m_edges.cend(), ends),
               boost::make_transform_iterator(m_edges.cbegin(), cost), vertices}});
  // The layout holds its own copy by now; a second Finish would lay out a graph without edges.
  m_edges = {};
}

namespace {
// Boost's Dijkstra from `source`, a distance for every vertex, under
// `visitor`.
template <typename Graph, typename Visitor>
void Search(const Graph& graph, size_t source, uint64_t unreachable, std::vector<uint64_t>& distances,
            Visitor visitor) {
  distances.resize(boost::num_vertices(graph));
  boost::dijkstra_shortest_paths(
      graph, source,
      boost::weight_map(boost::get(&TEdgeCost::cost, graph))
          .distance_map(boost::make_iterator_property_map(distances.begin(), boost::get(boost::vertex_index, graph)))
          .distance_inf(unreachable)
          .distance_zero(0)
          .visitor(visitor));
}
}  // namespace

std::vector<uint64_t> OracleGraph::Distances(size_t source, uint64_t unreachable) const {
  if (!m_layout) throw std::logic_error("OracleGraph: searched before it was laid out");
  std::vector<uint64_t> distances;
  Search(m_layout->graph, source, unreachable, distances, boost::default_dijkstra_visitor());
  return distances;
}

namespace {
// Ends Boost's Dijkstra when it settles one of the targets: its distance
// is final then.
struct TTargetSettled {
  size_t vertex;
};
struct TStopAtTarget : boost::default_dijkstra_visitor {
  const std::vector<size_t>* targets;
  template <typename Graph>
  void examine_vertex(size_t v, const Graph&) const {
    // Throwing is how a visitor leaves Boost's search early.
    for (const size_t t : *targets)
      if (t == v) throw TTargetSettled{v};
  }
};
}  // namespace

uint64_t OracleGraph::Distance(size_t source, const std::vector<size_t>& targets, uint64_t unreachable) const {
  if (!m_layout) throw std::logic_error("OracleGraph: searched before it was laid out");
  std::vector<uint64_t> distances;
  TStopAtTarget stop;
  stop.targets = &targets;
  try {
    Search(m_layout->graph, source, unreachable, distances, stop);
  } catch (const TTargetSettled& settled) {
    // The vector is declared outside the try block, so the distances outlive the exception. With
    // edges of cost 5 to target 1 and 3 to target 2, vertex 2 settles first and 3 is returned.
    return distances[settled.vertex];
  }
  return unreachable;
}

}  // namespace VeldspireTest
