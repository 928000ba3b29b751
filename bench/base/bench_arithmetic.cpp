/*
 * Measures the throughput of the checksum generator and the Base64 decoder, each over input built
 * once before the timed loop, and reports both as bytes per second.
 */
#include "base/veldspire_arithmetic.h"

#include <benchmark/benchmark.h>

#include <vector>

using namespace VeldspireCore;

static void BM_Crc32(benchmark::State& state) {
  std::vector<uint8_t> data(static_cast<size_t>(state.range(0)));
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 31 + 7);
  const CRCGenerator crc;
  for (auto _ : state) benchmark::DoNotOptimize(crc.Generate(0, data.data(), data.size()));
  state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}
BENCHMARK(BM_Crc32)->Arg(64)->Arg(65536);

static void BM_DecodeBase64(benchmark::State& state) {
  std::string text;
  for (int i = 0; i < 4096; ++i) text += "Zm9vYmFy";
  for (auto _ : state) benchmark::DoNotOptimize(DecodeBase64(text));
  // The rate counts encoded characters, 4096 * 8 = 32768 a pass, not the 24576 decoded bytes.
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}
BENCHMARK(BM_DecodeBase64);
