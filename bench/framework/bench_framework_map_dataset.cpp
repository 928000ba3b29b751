// The framework's map data set: bringing a worker's copy up to date with
// Sync, and copying a set whose main map is a large VDM1 file.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "base/veldspire_file_buffer.h"
#include "base/veldspire_result.h"
#include "base/veldspire_string.h"
#include "framework/veldspire_framework_engine.h"
#include "framework/veldspire_framework_map_dataset.h"
#include "support/veldspire_stream_fixtures.h"
#include "vdm1/veldspire_vdm1_writer.h"

using namespace VeldspireCore;
using namespace VeldspireTest;

namespace {

// A VDM1 file of `layers` layers of `records` objects each, with
// low-resolution copies and `strings` strings.
std::unique_ptr<TempFile> MapFile(int layers, uint32_t records, size_t strings) {
  std::vector<std::string> names;
  for (int i = 0; i < layers; i++) names.push_back("layer/" + std::to_string(i));
  Vdm1Writer writer = SimpleVdm1Writer(names, records, 40);
  writer.lowResolutionTable = true;
  Vdm1Level level;
  level.scaleThreshold = 10;
  for (int i = 0; i < layers; i++) level.layers.push_back({0, Vdm1TreeNode::Leaf(1, std::vector<uint8_t>(20, 1))});
  writer.levels.push_back(level);
  std::vector<std::string> texts;
  for (size_t i = 0; i < strings; i++) texts.push_back("Street number " + std::to_string(i));
  writer.strings = std::move(texts);
  return std::make_unique<TempFile>(writer.Write().bytes);
}

// A set whose main map is a VDM1 file with `loaded` further small maps.
struct TBenchSet {
  TBenchSet(int mainLayers, uint32_t records, size_t strings, int loaded)
      : mainFile(MapFile(mainLayers, records, strings)), engine(std::make_shared<FrameworkEngine>(String())) {
    set = std::make_shared<FrameworkMapDataSet>(engine, FilePolicy::Default, String(mainFile->Path()), "");
    for (int i = 0; i < loaded; i++) {
      files.push_back(MapFile(4, 2, 10));
      set->LoadMapData(FilePolicy::Default, String(files.back()->Path()), "", nullptr);
    }
  }
  std::unique_ptr<TempFile> mainFile;
  std::vector<std::unique_ptr<TempFile>> files;
  std::shared_ptr<FrameworkEngine> engine;
  std::shared_ptr<FrameworkMapDataSet> set;
};

std::unique_ptr<FrameworkMapDataSet> CopyOf(FrameworkMapDataSet& set, bool full) {
  Result result;
  return set.Copy(result, full, false, false);
}

// Sync with no change since the last: a comparison of generations.
void BM_SyncNoChange(benchmark::State& state) {
  TBenchSet f(40, 2, 1000, static_cast<int>(state.range(0)));
  std::unique_ptr<FrameworkMapDataSet> copy = CopyOf(*f.set, false);
  for (auto _ : state) copy->Sync(*f.set);
}
BENCHMARK(BM_SyncNoChange)->Arg(0)->Arg(32);

// Sync after the source loaded one map (unloaded again, untimed, before
// the next round): the copy keeps its maps and copies the new one.
void BM_SyncAfterOneAddedMap(benchmark::State& state) {
  TBenchSet f(40, 2, 1000, static_cast<int>(state.range(0)));
  const std::unique_ptr<TempFile> added = MapFile(40, 2, 1000);
  std::unique_ptr<FrameworkMapDataSet> copy = CopyOf(*f.set, false);
  for (auto _ : state) {
    state.PauseTiming();
    f.set->LoadMapData(FilePolicy::Default, String(added->Path()), "", nullptr);
    state.ResumeTiming();
    copy->Sync(*f.set);
    state.PauseTiming();
    f.set->UnloadMapByHandle(f.set->LastMapHandle());
    copy->Sync(*f.set);
    state.ResumeTiming();
  }
}
BENCHMARK(BM_SyncAfterOneAddedMap)->Arg(0)->Arg(32);

// A copy of a set whose main map is a large VDM1 file (400 layers of 1,000
// objects, 200,000 strings): the copy shares the file's tables.
void BM_CopyLargeVdm1(benchmark::State& state) {
  static TBenchSet f(400, 1000, 200000, 0);
  const bool full = state.range(0) != 0;
  for (auto _ : state) benchmark::DoNotOptimize(CopyOf(*f.set, full));
  state.counters["file MB"] = static_cast<double>(std::filesystem::file_size(f.mainFile->Path())) / 1e6;
}
BENCHMARK(BM_CopyLargeVdm1)->Arg(0)->Arg(1);

// The same copy with an engine of its own (without fonts, and with the
// built-in font).
void BM_CopyLargeVdm1WithEngine(benchmark::State& state) {
  static TBenchSet f(400, 1000, 200000, 0);
  const bool fonts = state.range(0) != 0;
  for (auto _ : state) {
    Result result;
    benchmark::DoNotOptimize(f.set->Copy(result, false, true, fonts));
  }
}
BENCHMARK(BM_CopyLargeVdm1WithEngine)->Arg(0)->Arg(1);

}  // namespace
