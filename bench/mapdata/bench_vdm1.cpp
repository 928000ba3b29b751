// VDM1 files: opening a map, and looking up held and on-demand strings.
#include <benchmark/benchmark.h>

#include <map>
#include <string>

#include "mapdata/veldspire_type1_map_database.h"
#include "mapdata/veldspire_type1_string_table.h"
#include "vdm1/veldspire_vdm1_writer.h"

using namespace VeldspireCore;
using namespace VeldspireTest;

namespace {

// A map of 40 layers with low-resolution copies and `strings` strings.
const Vdm1File& BenchFile(size_t strings) {
  // Static, so each string count is built once and later calls reuse it; std::map nodes don't
  // move, so references handed out earlier stay valid when another count is added.
  static std::map<size_t, Vdm1File> files;
  auto found = files.find(strings);
  if (found != files.end()) return found->second;
  std::vector<std::string> names;
  for (int i = 0; i < 40; i++) names.push_back("layer/" + std::to_string(i));
  Vdm1Writer writer = SimpleVdm1Writer(names, 4, 40);
  writer.lowResolutionTable = true;
  for (int32_t threshold : {10, 40}) {
    Vdm1Level level;
    level.scaleThreshold = threshold;
    // Each of the two levels gets one layer entry for each of the 40 names, all a single leaf of
    // 20 bytes.
    for (size_t i = 0; i < names.size(); i++)
      level.layers.push_back({0, Vdm1TreeNode::Leaf(1, std::vector<uint8_t>(20, 1))});
    writer.levels.push_back(level);
  }
  std::vector<std::string> texts;
  for (size_t i = 0; i < strings; i++) texts.push_back("Street number " + std::to_string(i));
  writer.strings = std::move(texts);
  writer.palettes = std::vector<std::vector<uint32_t>>{std::vector<uint32_t>(256, 0xFF00FF00)};
  return files.emplace(strings, writer.Write()).first->second;
}

void BM_OpenMap(benchmark::State& state) {
  const Vdm1File& file = BenchFile(static_cast<size_t>(state.range(0)));
  for (auto _ : state) {
    // A new database each time round, so its construction and destruction are both timed; the file
    // itself was built before the loop.
    CType1MapDataBase db(file.Stream(65536));
    benchmark::DoNotOptimize(db.StringTable().get());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * file.bytes.size()));
}
BENCHMARK(BM_OpenMap)->Arg(1000)->Arg(65536);

void BM_HeldStrings(benchmark::State& state) {
  CType1MapDataBase db(BenchFile(65536).Stream(65536));
  CType1StringTable& table = *db.StringTable();
  uint64_t index = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(table.Find(*db.Stream(), index));
    // 7919 is odd and so shares no factor with 65536: the index visits all 65,536 strings in
    // scattered order before repeating.
    index = (index + 7919) % 65536;
  }
}
BENCHMARK(BM_HeldStrings);

void BM_OnDemandStrings(benchmark::State& state) {
  CType1MapDataBase db(BenchFile(100000).Stream(65536));
  CType1StringTable& table = *db.StringTable();
  uint64_t index = 65536;
  for (auto _ : state) {
    benchmark::DoNotOptimize(table.Find(*db.Stream(), index));
    // Keeps the index within 65536 to 99999, the strings past the first 65,536. Each step moves it
    // on by 4527 modulo 34464: 65536, 70063, 74590.
    index = 65536 + (index + 7919) % 34464;
  }
}
BENCHMARK(BM_OnDemandStrings);

}  // namespace
