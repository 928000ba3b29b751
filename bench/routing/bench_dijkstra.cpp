// The Dijkstra search template against Boost.Graph's dijkstra_shortest_paths
// on one random graph of 10^6 nodes and about 3 × 10^6 arcs: a search from
// the first node with an arc from the argument on, settling every node it
// reaches, parents recorded by both. Ours runs on flat arrays: 8-byte node
// records stamped by search id (nothing is reset between searches), parent
// arcs apart, arcs as head and cost; Boost on its compressed sparse row
// graph with distance and predecessor vectors and its default 4-ary heap.
#include <benchmark/benchmark.h>

#include <boost/graph/compressed_sparse_row_graph.hpp>
#include <boost/graph/dijkstra_shortest_paths.hpp>
#include <cstdint>
#include <limits>
#include <utility>
#include <vector>

#include "support/veldspire_dijkstra_graph.h"

using VeldspireTest::DijkstraGraph;
using VeldspireTest::FlatGraphRouter;

namespace {

constexpr uint32_t KNodes = 1000000;
constexpr uint32_t KAverageDegree = 3;
constexpr uint32_t KMaxCost = 1000;

const DijkstraGraph& Graph() {
  static const DijkstraGraph graph = VeldspireTest::RandomDijkstraGraph(KNodes, KAverageDegree, KMaxCost, 2024);
  return graph;
}

// The first node from `from` on that has an arc.
uint32_t StartNode(int64_t from) {
  const DijkstraGraph& g = Graph();
  uint32_t v = uint32_t(from);
  while (v + 1 < g.nodes && g.firstOut[v + 1] == g.firstOut[v]) v++;
  return v;
}

struct TArcWeight {
  uint32_t weight = 0;
};
using BoostGraph = boost::compressed_sparse_row_graph<boost::directedS, boost::no_property, TArcWeight>;

const BoostGraph& Boost() {
  static const BoostGraph graph = [] {
    const DijkstraGraph& g = Graph();
    std::vector<std::pair<uint32_t, uint32_t>> arcs;
    std::vector<TArcWeight> weights;
    arcs.reserve(g.Arcs());
    weights.reserve(g.Arcs());
    for (uint32_t v = 0; v < g.nodes; v++) {
      for (uint32_t a = g.firstOut[v]; a < g.firstOut[v + 1]; a++) {
        arcs.emplace_back(v, g.arcs[a].head);
        weights.push_back({g.arcs[a].cost});
      }
    }
    return BoostGraph(boost::edges_are_sorted, arcs.begin(), arcs.end(), weights.begin(), g.nodes);
  }();
  return graph;
}

void BM_DijkstraOneToAll_Ours(benchmark::State& state) {
  const DijkstraGraph& g = Graph();
  FlatGraphRouter router(g);
  FlatGraphRouter::Search search(router, true);
  const uint32_t start = StartNode(state.range(0));
  const auto run = [&] {
    router.NewSearch();
    search.Clear(false);
    router.Set(router.Node(start), 0, FlatGraphRouter::KNoArc);
    search.Push(router.Node(start), 0);
    size_t count = 0;
    while (FlatGraphRouter::TNode* node = search.ExtractMin()) {
      search.CalculateRouteStep(node);
      count++;
    }
    return count;
  };
  // A router keeps its node records and open list from search to search:
  // the first search, which touches them first, is not timed.
  size_t settled = run();
  for (auto _ : state) {
    settled = run();
    benchmark::DoNotOptimize(settled);
  }
  state.counters["settled"] = double(settled);
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(settled));
}
BENCHMARK(BM_DijkstraOneToAll_Ours)
    ->Name("BM_DijkstraOneToAll/ours")
    ->Arg(0)
    ->Arg(500000)
    ->Unit(benchmark::kMillisecond);

void BM_DijkstraOneToAll_Boost(benchmark::State& state) {
  const BoostGraph& graph = Boost();
  std::vector<uint32_t> distances(KNodes);
  std::vector<uint32_t> parents(KNodes);
  const uint32_t start = StartNode(state.range(0));
  size_t settled = 0;
  for (auto _ : state) {
    boost::dijkstra_shortest_paths(
        graph, start,
        boost::weight_map(boost::get(&TArcWeight::weight, graph))
            .distance_map(boost::make_iterator_property_map(distances.begin(), boost::get(boost::vertex_index, graph)))
            .predecessor_map(
                boost::make_iterator_property_map(parents.begin(), boost::get(boost::vertex_index, graph))));
    benchmark::DoNotOptimize(distances.data());
  }
  // Counted outside the timed loop, from the last search.
  for (uint32_t d : distances)
    if (d != std::numeric_limits<uint32_t>::max()) settled++;
  state.counters["settled"] = double(settled);
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(settled));
}
BENCHMARK(BM_DijkstraOneToAll_Boost)
    ->Name("BM_DijkstraOneToAll/boost")
    ->Arg(0)
    ->Arg(500000)
    ->Unit(benchmark::kMillisecond);

}  // namespace
