// Insertion, removal and query throughput of the R-tree over map-object-like
// rectangles: mostly small boxes and points spread over a country-sized
// area.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "bench_random_boxes.h"
#include "mapdata/veldspire_rtree.h"

using namespace VeldspireCore;

namespace {

using Tree = CRTree<uintptr_t>;

using VeldspireBench::Box;
using VeldspireBench::RandomBoxes;

void BM_RTreeInsert(benchmark::State& state) {
  const std::vector<Box> boxes = RandomBoxes(static_cast<size_t>(state.range(0)), 1);
  for (auto _ : state) {
    Tree tree;
    for (size_t i = 0; i < boxes.size(); i++) tree.Insert(boxes[i].min, boxes[i].max, i);
    benchmark::DoNotOptimize(tree.Cover());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_RTreeInsert)->Arg(1000)->Arg(100000);

// Rectangle queries the size of a map view (about 20 km across) on a tree
// of `range` entries.
void BM_Query(benchmark::State& state) {
  const std::vector<Box> boxes = RandomBoxes(static_cast<size_t>(state.range(0)), 2);
  Tree tree;
  for (size_t i = 0; i < boxes.size(); i++) tree.Insert(boxes[i].min, boxes[i].max, i);
  const std::vector<Box> views = [] {
    std::vector<Box> v = RandomBoxes(1024, 3);
    for (Box& b : v) {
      b.max[0] = b.min[0] + 640'000;
      b.max[1] = b.min[1] + 640'000;
    }
    return v;
  }();
  size_t next = 0;
  int64_t found = 0;
  for (auto _ : state) {
    const Box& view = views[next++ & 1023];
    tree.Search(view.min, view.max, [&](uintptr_t) {
      ++found;
      return true;
    });
  }
  state.SetItemsProcessed(state.iterations());
  state.counters["found_per_query"] = benchmark::Counter(double(found) / double(state.iterations()));
}
BENCHMARK(BM_Query)->Arg(10000)->Arg(100000)->Arg(1000000);

// Removal and reinsertion of entries of a standing tree, as an editable map
// does when objects are replaced.
void BM_RemoveAndInsert(benchmark::State& state) {
  const std::vector<Box> boxes = RandomBoxes(static_cast<size_t>(state.range(0)), 4);
  Tree tree;
  for (size_t i = 0; i < boxes.size(); i++) tree.Insert(boxes[i].min, boxes[i].max, i);
  size_t next = 0;
  for (auto _ : state) {
    const size_t i = (next++ * 7919) % boxes.size();
    tree.Remove(boxes[i].min, boxes[i].max, i);
    tree.Insert(boxes[i].min, boxes[i].max, i);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RemoveAndInsert)->Arg(100000);

}  // namespace
