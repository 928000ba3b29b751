// Hub labels of a stored turn-expanded hierarchy: a grid town of 24 by 24
// junctions 100 m apart (1,104 roads, a piece each way, every turn an arc),
// contracted by the test contraction and written as route table 15 of a
// VDM1 map with a label for every node (tests/support/veldspire_tech_writer.h).
// `BM_TechFindBestRoute` meets the labels of one node pair (the labels read
// into memory first; the same 4,096 random pairs every run), one pair per
// iteration; `BM_TechMatrix` answers a time-and-distance matrix of 32 by 32
// points near the roads through the router (matching each point and
// reading its labels included), counting pairs.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <random>
#include <vector>

#include "routing/veldspire_road_type.h"
#include "routing/veldspire_route_param.h"
#include "routing/veldspire_tech_labels.h"
#include "routing/veldspire_tech_router.h"
#include "support/veldspire_router_fixtures.h"
#include "support/veldspire_tech_writer.h"

using namespace VeldspireCore;

namespace {

constexpr int KLabelBenchSide = 24;
constexpr int32_t KLabelBenchSpacing = 3200;

VeldspireTest::TechGraph LabelBenchGraph() {
  VeldspireTest::TechGraph graph =
      VeldspireTest::TechGridGraph(KLabelBenchSide, KLabelBenchSide, KLabelBenchSpacing, {16000, 16000}, 23);
  for (VeldspireTest::TechGraph::Road& road : graph.roads) road.featureWord = VeldspireTest::RoadWord(9);
  return graph;
}

VeldspireTest::TechTableSpec LabelBenchSpec() {
  VeldspireTest::TechTableSpec spec;
  spec.extent = Rect(0, 0, 32000 + KLabelBenchSide * KLabelBenchSpacing, 32000 + KLabelBenchSide * KLabelBenchSpacing);
  return spec;
}

struct LabelBenchTown {
  LabelBenchTown() : graph(LabelBenchGraph()), town(graph, VeldspireTest::TechContract(graph), LabelBenchSpec()) {
    router = town.Router();
    for (int64_t reference : town.tables.nodeReferences) {
      labels.push_back(router->Current().ReadHubLabel(reference));
      entries += labels.back().Forward.size() + labels.back().Backward.size();
    }
    std::mt19937 random(9);
    std::uniform_int_distribution<size_t> node(0, labels.size() - 1);
    for (int i = 0; i < 4096; i++) pairs.push_back({node(random), node(random)});
    std::uniform_int_distribution<int32_t> junction(0, KLabelBenchSide - 2);
    std::uniform_int_distribution<int32_t> along(200, KLabelBenchSpacing - 200);
    for (int i = 0; i < 32; i++)
      points.push_back({16000 + junction(random) * KLabelBenchSpacing + along(random),
                        16000 + junction(random) * KLabelBenchSpacing});
  }

  VeldspireTest::TechGraph graph;
  VeldspireTest::TechLabelledMap town;
  std::unique_ptr<Router::CTECHRouter> router;
  std::vector<Router::CHubLabel> labels;
  size_t entries = 0;
  std::vector<std::pair<size_t, size_t>> pairs;
  std::vector<Point> points;
};

LabelBenchTown& LabelTown() {
  static LabelBenchTown town;
  return town;
}

void LabelCount(benchmark::State& state) {
  const LabelBenchTown& town = LabelTown();
  state.counters["roads"] = double(town.graph.roads.size());
  state.counters["entries_per_list"] = double(town.entries) / double(2 * town.labels.size());
}

void BM_TechFindBestRoute(benchmark::State& state) {
  const LabelBenchTown& town = LabelTown();
  size_t i = 0;
  for (auto _ : state) {
    const auto& [a, b] = town.pairs[i++ & 4095];
    benchmark::DoNotOptimize(Router::FindBestRoute(town.labels[a].Forward, town.labels[b].Backward));
  }
  LabelCount(state);
}
BENCHMARK(BM_TechFindBestRoute);

void BM_TechMatrix(benchmark::State& state) {
  LabelBenchTown& town = LabelTown();
  const LocationMatchParam match;
  for (auto _ : state) {
    const std::vector<uint32_t> matrix = town.router->TimeAndDistanceMatrix(town.points, town.points, match, nullptr);
    benchmark::DoNotOptimize(matrix.data());
  }
  state.counters["pairs_per_second"] = benchmark::Counter(
      double(state.iterations()) * double(town.points.size() * town.points.size()), benchmark::Counter::kIsRate);
  LabelCount(state);
}
BENCHMARK(BM_TechMatrix)->Unit(benchmark::kMillisecond);

}  // namespace
