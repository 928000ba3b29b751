#include "support/veldspire_oracle_graph.h"

#include <boost/graph/compressed_sparse_row_graph.hpp>
#include <boost/graph/dijkstra_shortest_paths.hpp>
#include <stdexcept>

namespace VeldspireTest {

namespace {
struct TEdgeCost {
  uint64_t cost;
};
}  // namespace

struct OracleGraph::TLayout {
  boost::compressed_sparse_row_graph<boost::directedS, boost::no_property, TEdgeCost> graph;
};

OracleGraph::OracleGraph() = default;
OracleGraph::~OracleGraph() = default;

void OracleGraph::Add(size_t from, size_t to, uint64_t cost) {
  if (m_layout) throw std::logic_error("OracleGraph: an edge added after the graph was laid out");
  m_ends.emplace_back(from, to);
  m_costs.push_back(cost);
}

void OracleGraph::Finish(size_t vertices) {
  std::vector<TEdgeCost> costs(m_costs.size());
  for (size_t i = 0; i < costs.size(); i++) costs[i].cost = m_costs[i];
  m_layout = std::make_unique<TLayout>(
      TLayout{{boost::edges_are_unsorted_multi_pass, m_ends.begin(), m_ends.end(), costs.begin(), vertices}});
  m_ends = {};
  m_costs = {};
}

std::vector<uint64_t> OracleGraph::Distances(size_t source, uint64_t unreachable) const {
  if (!m_layout) throw std::logic_error("OracleGraph: searched before it was laid out");
  const auto& graph = m_layout->graph;
  std::vector<uint64_t> distances(boost::num_vertices(graph));
  boost::dijkstra_shortest_paths(
      graph, source,
      boost::weight_map(boost::get(&TEdgeCost::cost, graph))
          .distance_map(boost::make_iterator_property_map(distances.begin(), boost::get(boost::vertex_index, graph)))
          .distance_inf(unreachable)
          .distance_zero(0));
  return distances;
}

}  // namespace VeldspireTest
