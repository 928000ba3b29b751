/*
 * Times turning an XML error code, made from three numbers beforehand, into its message.
 */
#include "base/veldspire_result.h"

#include <benchmark/benchmark.h>

using namespace VeldspireCore;

static void BM_ResultStringXml(benchmark::State& state) {
  uint32_t code = XmlErrorCode(7, 12, 5);
  for (auto _ : state) benchmark::DoNotOptimize(ResultString(code));
}
BENCHMARK(BM_ResultStringXml);
