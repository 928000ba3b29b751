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

#include <sys/stat.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "base/veldspire_string.h"
#include "draw/veldspire_map.h"
#include "mapdata/veldspire_map_object.h"
#include "mapdata/veldspire_type1_map_database.h"
#include "osm2vdm1/veldspire_osm_converter.h"
#include "osm2vdm1/veldspire_osm_roads.h"
#include "osm2vdm1/veldspire_osm_route_kinds.h"
#include "routing/veldspire_road_type.h"
#include "routing/veldspire_route_param.h"
#include "routing/veldspire_tech_labels.h"
#include "routing/veldspire_tech_router.h"
#include "support/veldspire_router_fixtures.h"
#include "support/veldspire_tech_writer.h"
#include "support/veldspire_vdm1_read.h"

using namespace VeldspireCore;

namespace {

// Two fixtures, a synthetic grid and a real country, each put a map, a router over it, hub labels
// already read into memory, index pairs and points in one object. Each is a function-local static,
// so the first benchmark that asks for it pays for the whole build before its timing loop starts,
// and the next one reuses it. The label benchmarks use the index pairs to look up two labels and
// join the forward list of one with the backward list of the other, while the matrix benchmarks
// hand the points to the router. The country fixture can fail to build, so its benchmarks read its
// error text before they touch anything else.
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
  // The junctions span 16000 to 16000 + 23 * 3200 = 89600 on each axis and the extent ends at
  // 32000 + 24 * 3200 = 108800, so the whole grid lies inside with a margin on every side.
  spec.extent = Rect(0, 0, 32000 + KLabelBenchSide * KLabelBenchSpacing, 32000 + KLabelBenchSide * KLabelBenchSpacing);
  return spec;
}

struct LabelBenchTown {
  LabelBenchTown() : graph(LabelBenchGraph()), town(graph, VeldspireTest::TechContract(graph), LabelBenchSpec()) {
    router = town.Router();
    for (int64_t reference : town.tables.nodeReferences) {
      // Labels are stored in the order of the node references, and the pairs below are positions
      // in this vector, not references.
      labels.push_back(router->Current().ReadHubLabel(reference));
      entries += labels.back().Forward.size() + labels.back().Backward.size();
    }
    // The fixed seed repeats the draws, but the standard leaves the mapping in
    // uniform_int_distribution to the library, so figures compare best between builds that use the
    // same one.
    std::mt19937 random(9);
    std::uniform_int_distribution<size_t> node(0, labels.size() - 1);
    for (int i = 0; i < 4096; i++) pairs.push_back({node(random), node(random)});
    // The upper bound is 22, not 23, because a point lies between junction j and j + 1. Draws of
    // 2, 500 and 3 give x = 16000 + 6400 + 500 = 22900 and y = 16000 + 9600 = 25600, on a
    // horizontal road and at least 200 units from either junction.
    std::uniform_int_distribution<int32_t> junction(0, KLabelBenchSide - 2);
    std::uniform_int_distribution<int32_t> along(200, KLabelBenchSpacing - 200);
    for (int i = 0; i < 32; i++)
      points.push_back({16000 + junction(random) * KLabelBenchSpacing + along(random),
                        16000 + junction(random) * KLabelBenchSpacing});
  }

  // Members are initialized in this order, so the graph must stay ahead of the town built from it.
  // Destruction runs backwards, which releases the router before the town it came from.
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
  // Each label has two lists, hence the factor 2: 3,000 entries in 100 labels would give 15 per
  // list.
  state.counters["entries_per_list"] = double(town.entries) / double(2 * town.labels.size());
}

void BM_TechFindBestRoute(benchmark::State& state) {
  const LabelBenchTown& town = LabelTown();
  size_t i = 0;
  for (auto _ : state) {
    // The mask wraps the index, so iteration 4096 takes pair 0 again. It works only while the
    // number of pairs is 4096, a power of two.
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
  // kIsRate divides the total by the elapsed time: 10 iterations of 32 * 32 pairs are 10,240,
  // which over 2 seconds reports 5,120.
  state.counters["pairs_per_second"] = benchmark::Counter(
      double(state.iterations()) * double(town.points.size() * town.points.size()), benchmark::Counter::kIsRate);
  LabelCount(state);
}
BENCHMARK(BM_TechMatrix)->Unit(benchmark::kMillisecond);

// Liechtenstein's table 15, the car's labels of every passable piece in
// memory and points on its roads.
struct LabelBenchCountry {
  LabelBenchCountry() {
    const char* shared = std::getenv("VELDSPIRE_SHARED_DATA");
    const std::string path =
        std::string(shared ? shared : VELDSPIRE_DEFAULT_SHARED_DATA) + "/osm/liechtenstein-latest.osm.pbf";
    struct stat info;
    // A missing file ends the constructor here, with the error set, the router null and the labels
    // and points empty.
    if (::stat(path.c_str(), &info) != 0) {
      error = "the shared test data is missing";
      return;
    }
    VeldspireTest::Vdm1MapBuilder builder = VeldspireTest::OsmMapBuilder("liechtenstein");
    VeldspireTest::ReadOsmFile(path, builder, true);
    VeldspireTest::ReadOsmRoads(path, builder, false, nullptr);
    // The clock covers only the writing of the route table map; reading the OSM file before it and
    // loading the labels after it are left out.
    const auto start = std::chrono::steady_clock::now();
    const VeldspireTest::Vdm1File file = VeldspireTest::WriteOsmRouteKindMap(builder, 15, &figures);
    seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    auto db = VeldspireTest::OpenVdm1(file);
    // The reference has to be taken before the move below, which leaves db null. It names the
    // database object itself, which stays at its address when ownership passes on.
    VeldspireCore::CType1MapDataBase& tech = *db;
    map = VeldspireTest::RoadMap(std::move(db));
    router = std::make_unique<Router::CTECHRouter>(map, std::vector<CMapDataBase*>{&tech}, 15);
    // Every piece of the car's layer, named by its road's "_p".
    VeldspireTest::Vdm1Request request;
    request.layer = "_route";
    std::mt19937 random(17);
    for (const auto& object : VeldspireTest::Vdm1Load(tech, request)) {
      const std::string nodes = object->StringAttributeMap()[String("_p")].CreateUtf8String();
      // A "_p" of "120|245" yields the references 120 and 245; without a bar, substr takes the
      // whole text as the single reference. Text that doesn't start with a number makes stoll
      // throw.
      const size_t bar = nodes.find('|');
      std::vector<std::string> references{nodes.substr(0, bar)};
      if (bar != std::string::npos) references.push_back(nodes.substr(bar + 1));
      for (const std::string& reference : references) {
        Router::CHubLabel label = router->Current().ReadHubLabel(std::stoll(reference));
        // Skipped labels enter neither the entry sum nor the vector, so the averages cover only
        // the labels kept.
        if (label.Forward.empty()) continue;
        entries += label.Forward.size() + label.Backward.size();
        longest = std::max({longest, label.Forward.size(), label.Backward.size()});
        labels.push_back(std::move(label));
      }
      const std::vector<Point> line = VeldspireTest::Vdm1Geometry(*object).at(0);
      // The size test guards line[1], and the random draw comes last, so the generator advances
      // only for lines that could still give a point. About one in 64 is taken, at the middle of
      // its first segment: (100, 200) and (300, 260) give (200, 230).
      if (line.size() >= 2 && points.size() < 32 && random() % 64 == 0)
        points.push_back({(line[0].x + line[1].x) / 2, (line[0].y + line[1].y) / 2});
    }
    // The same generator goes on from the point draws, so changing how points are picked changes
    // these pairs too.
    std::uniform_int_distribution<size_t> node(0, labels.size() - 1);
    for (int i = 0; i < 4096; i++) pairs.push_back({node(random), node(random)});
  }

  std::string error;
  VeldspireTest::TOsmRouteKindFigures figures;
  double seconds = 0;
  std::shared_ptr<CMap> map;
  std::unique_ptr<Router::CTECHRouter> router;
  std::vector<Router::CHubLabel> labels;
  size_t entries = 0;
  size_t longest = 0;
  std::vector<std::pair<size_t, size_t>> pairs;
  std::vector<Point> points;
};

LabelBenchCountry& LabelCountry() {
  static LabelBenchCountry country;
  return country;
}

void LabelCountryCount(benchmark::State& state, const LabelBenchCountry& country) {
  state.counters["pieces"] = double(country.labels.size());
  state.counters["entries_per_list"] = double(country.entries) / double(2 * country.labels.size());
  state.counters["longest_list"] = double(country.longest);
  state.counters["table_mb"] = double(country.figures.tableBytes) / 1e6;
  state.counters["prepare_s"] = country.seconds;
}

void BM_TechFindBestRouteLiechtenstein(benchmark::State& state) {
  const LabelBenchCountry& country = LabelCountry();
  // This must come before the loop, which would otherwise index an empty pair list.
  if (!country.error.empty()) return state.SkipWithError(country.error.c_str());
  size_t i = 0;
  for (auto _ : state) {
    const auto& [a, b] = country.pairs[i++ & 4095];
    benchmark::DoNotOptimize(Router::FindBestRoute(country.labels[a].Forward, country.labels[b].Backward));
  }
  LabelCountryCount(state, country);
}
BENCHMARK(BM_TechFindBestRouteLiechtenstein);

void BM_TechMatrixLiechtenstein(benchmark::State& state) {
  LabelBenchCountry& country = LabelCountry();
  if (!country.error.empty()) return state.SkipWithError(country.error.c_str());
  const LocationMatchParam match;
  for (auto _ : state) {
    const std::vector<uint32_t> matrix =
        country.router->TimeAndDistanceMatrix(country.points, country.points, match, nullptr);
    benchmark::DoNotOptimize(matrix.data());
  }
  // The points are counted rather than assumed to be 32, since the sampling may end with fewer.
  state.counters["pairs_per_second"] = benchmark::Counter(
      double(state.iterations()) * double(country.points.size() * country.points.size()), benchmark::Counter::kIsRate);
  LabelCountryCount(state, country);
}
BENCHMARK(BM_TechMatrixLiechtenstein)->Unit(benchmark::kMillisecond);

}  // namespace
