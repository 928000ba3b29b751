// Making engines and frameworks: a bare engine, a framework engine with the
// built-in font and its copy for another thread, and the frameworks the
// application makes for a view, for a copy of one and for a legend panel.
// There is no peer for these.
#include <benchmark/benchmark.h>

#include <memory>

#include "base/veldspire_result.h"
#include "base/veldspire_string.h"
#include "framework/veldspire_engine.h"
#include "framework/veldspire_framework.h"
#include "framework/veldspire_framework_engine.h"
#include "support/veldspire_stream_fixtures.h"
#include "support/veldspire_vdm1_read.h"
#include "vdm1/veldspire_vdm1_writer.h"

using namespace VeldspireCore;
using namespace VeldspireTest;

namespace {

// A one-polygon map file, and a framework over it with the empty style
// sheet and the built-in font.
struct TFrameworkBench {
  TFrameworkBench() {
    Vdm1Object polygon;
    polygon.type = 2;
    polygon.contours = {{{0, 0}, {320000, 0}, {320000, 320000}, {0, 320000}}};
    Vdm1Writer writer = Vdm1ObjectWriter({polygon}, "land");
    writer.global->extent = Rect(0, 0, 320000, 320000);
    file = std::make_unique<TempFile>(writer.Write().bytes);
    param.MapFileName = String(file->Path());
    param.ViewWidth = 640;
    param.ViewHeight = 480;
    Result result;
    framework = Framework::New(result, param);
    if (!framework) throw result;
  }
  std::unique_ptr<TempFile> file;
  Framework::Param param;
  std::unique_ptr<Framework> framework;
};

TFrameworkBench& Bench() {
  static TFrameworkBench bench;
  return bench;
}

void BM_EngineNew(benchmark::State& state) {
  for (auto _ : state) {
    auto engine = std::make_shared<CEngine>();
    benchmark::DoNotOptimize(engine.get());
  }
}

void BM_FrameworkEngineNew(benchmark::State& state) {
  for (auto _ : state) {
    Result result;
    std::unique_ptr<FrameworkEngine> engine = FrameworkEngine::New(result, String());
    if (!engine) state.SkipWithError("no engine");
    benchmark::DoNotOptimize(engine.get());
  }
}

// The copy with the source's fonts, as a legend or a drawing thread gets.
void BM_FrameworkEngineCopy(benchmark::State& state) {
  Result result;
  std::unique_ptr<FrameworkEngine> source = FrameworkEngine::New(result, String());
  if (!source) state.SkipWithError("no engine");
  for (auto _ : state) {
    std::unique_ptr<FrameworkEngine> copy = source->Copy(result, true);
    if (!copy) state.SkipWithError("no copy");
    benchmark::DoNotOptimize(copy.get());
  }
}

void BM_FrameworkNew(benchmark::State& state) {
  TFrameworkBench& bench = Bench();
  for (auto _ : state) {
    Result result;
    std::unique_ptr<Framework> framework = Framework::New(result, bench.param);
    if (!framework) state.SkipWithError("no framework");
    benchmark::DoNotOptimize(framework.get());
  }
}

void BM_FrameworkCopy(benchmark::State& state) {
  TFrameworkBench& bench = Bench();
  for (auto _ : state) {
    Result result;
    std::unique_ptr<Framework> copy = bench.framework->Copy(result, false, true);
    if (!copy) state.SkipWithError("no copy");
    benchmark::DoNotOptimize(copy.get());
  }
}

void BM_LegendFrameworkNew(benchmark::State& state) {
  TFrameworkBench& bench = Bench();
  for (auto _ : state) {
    Result result;
    std::unique_ptr<Framework> legend = bench.framework->CreateLegendFramework(result);
    if (!legend) state.SkipWithError("no legend framework");
    benchmark::DoNotOptimize(legend.get());
  }
}

BENCHMARK(BM_EngineNew)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FrameworkEngineNew)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FrameworkEngineCopy)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FrameworkNew)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FrameworkCopy)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LegendFrameworkNew)->Unit(benchmark::kMicrosecond);

}  // namespace
