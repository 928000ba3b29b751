// The R-tree against libspatialindex's R*-tree: building an index of
// 1,000,000 random rectangles and querying 10,000 windows, small (1 km
// across, a few hits) and large (20 km across, a map view), over a 1,000 km
// square. Ours is built by insertion; libspatialindex's tree is bulk-loaded
// (sort-tile-recursive) into its memory storage with its default fill factor
// and capacities, which gives it a tightly packed tree. Both trees are built
// once and shared by the query benchmarks; the counter "found" checks that
// both find the same number of rectangles.
#include <benchmark/benchmark.h>
#include <spatialindex/SpatialIndex.h>

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "bench_random_boxes.h"
#include "mapdata/veldspire_rtree.h"

using namespace VeldspireCore;

namespace {

using Tree = CRTree<uintptr_t>;

constexpr size_t KRectangles = 1'000'000;
constexpr size_t KWindows = 10'000;

using VeldspireBench::Box;
using VeldspireBench::RandomBoxes;

const std::vector<Box>& Rectangles() {
  static const std::vector<Box> boxes = RandomBoxes(KRectangles, 1, 20'000);
  return boxes;
}

std::vector<Box> Windows(int size) {
  std::vector<Box> windows = RandomBoxes(KWindows, 2, 0);
  for (Box& b : windows) {
    b.max[0] = b.min[0] + size;
    b.max[1] = b.min[1] + size;
  }
  return windows;
}

std::unique_ptr<Tree> BuildOurs() {
  auto tree = std::make_unique<Tree>();
  const std::vector<Box>& boxes = Rectangles();
  for (size_t i = 0; i < boxes.size(); i++) tree->Insert(boxes[i].min, boxes[i].max, i);
  return tree;
}

// libspatialindex's regions, fed to the bulk loader one by one.
class TBoxStream : public SpatialIndex::IDataStream {
 public:
  explicit TBoxStream(const std::vector<Box>& boxes) : m_boxes(boxes) {}
  SpatialIndex::IData* getNext() override {
    if (m_next >= m_boxes.size()) return nullptr;
    const Box& b = m_boxes[m_next];
    const double low[2] = {double(b.min[0]), double(b.min[1])};
    const double high[2] = {double(b.max[0]), double(b.max[1])};
    SpatialIndex::Region region(low, high, 2);
    return new SpatialIndex::RTree::Data(0, nullptr, region, static_cast<SpatialIndex::id_type>(m_next++));
  }
  bool hasNext() override { return m_next < m_boxes.size(); }
  uint32_t size() override { return static_cast<uint32_t>(m_boxes.size()); }
  void rewind() override { m_next = 0; }

 private:
  const std::vector<Box>& m_boxes;
  size_t m_next = 0;
};

struct TPeerTree {
  std::unique_ptr<SpatialIndex::IStorageManager> storage;
  std::unique_ptr<SpatialIndex::ISpatialIndex> tree;
};

std::unique_ptr<TPeerTree> BuildPeer() {
  auto peer = std::make_unique<TPeerTree>();
  peer->storage.reset(SpatialIndex::StorageManager::createNewMemoryStorageManager());
  TBoxStream stream(Rectangles());
  SpatialIndex::id_type index = 0;
  peer->tree.reset(SpatialIndex::RTree::createAndBulkLoadNewRTree(
      SpatialIndex::RTree::BLM_STR, stream, *peer->storage, 0.7, 100, 100, 2, SpatialIndex::RTree::RV_RSTAR, index));
  return peer;
}

Tree& Ours() {
  static const std::unique_ptr<Tree> tree = BuildOurs();
  return *tree;
}

TPeerTree& Peer() {
  static const std::unique_ptr<TPeerTree> peer = BuildPeer();
  return *peer;
}

void BM_RTreePeerBuild_ours(benchmark::State& state) {
  Rectangles();
  for (auto _ : state) benchmark::DoNotOptimize(BuildOurs());
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(KRectangles));
}

void BM_RTreePeerBuild_peer(benchmark::State& state) {
  Rectangles();
  for (auto _ : state) benchmark::DoNotOptimize(BuildPeer());
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(KRectangles));
}

// Each iteration is one window; the windows are taken in turn.
void BM_RTreePeerQuery_ours(benchmark::State& state) {
  const Tree& tree = Ours();
  const std::vector<Box> windows = Windows(static_cast<int>(state.range(0)));
  size_t next = 0;
  int64_t found = 0;
  for (auto _ : state) {
    const Box& w = windows[next];
    next = next + 1 == KWindows ? 0 : next + 1;
    tree.Search(w.min, w.max, [&](uintptr_t) {
      ++found;
      return true;
    });
  }
  state.SetItemsProcessed(state.iterations());
  state.counters["found"] = static_cast<double>(found) / static_cast<double>(state.iterations());
}

class TCountingVisitor : public SpatialIndex::IVisitor {
 public:
  void visitNode(const SpatialIndex::INode&) override {}
  void visitData(const SpatialIndex::IData&) override { found++; }
  void visitData(std::vector<const SpatialIndex::IData*>& v) override { found += static_cast<int64_t>(v.size()); }
  int64_t found = 0;
};

void BM_RTreePeerQuery_peer(benchmark::State& state) {
  SpatialIndex::ISpatialIndex& tree = *Peer().tree;
  const std::vector<Box> windows = Windows(static_cast<int>(state.range(0)));
  std::vector<SpatialIndex::Region> regions;
  for (const Box& w : windows) {
    const double low[2] = {double(w.min[0]), double(w.min[1])};
    const double high[2] = {double(w.max[0]), double(w.max[1])};
    regions.emplace_back(low, high, 2);
  }
  size_t next = 0;
  TCountingVisitor visitor;
  for (auto _ : state) {
    tree.intersectsWithQuery(regions[next], visitor);
    next = next + 1 == KWindows ? 0 : next + 1;
  }
  state.SetItemsProcessed(state.iterations());
  state.counters["found"] = static_cast<double>(visitor.found) / static_cast<double>(state.iterations());
}

// Named BM_RTreePeer<what>/<engine>/<case> so that the report pairs them.
const bool KRegistered = [] {
  benchmark::RegisterBenchmark("BM_RTreePeer/ours/build_1M", BM_RTreePeerBuild_ours)
      ->Iterations(1)
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("BM_RTreePeer/libspatialindex/build_1M", BM_RTreePeerBuild_peer)
      ->Iterations(1)
      ->Unit(benchmark::kMillisecond);
  for (const auto& [name, size] : {std::pair{"query_1km", 32'000}, std::pair{"query_20km", 640'000}}) {
    benchmark::RegisterBenchmark((std::string("BM_RTreePeer/ours/") + name).c_str(), BM_RTreePeerQuery_ours)->Arg(size);
    benchmark::RegisterBenchmark((std::string("BM_RTreePeer/libspatialindex/") + name).c_str(), BM_RTreePeerQuery_peer)
        ->Arg(size);
  }
  return true;
}();

}  // namespace
