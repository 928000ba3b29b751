/*
 * Times the shaping of label text in several scripts, without and with style markers in it.
 * Shaping changes the text in place, so each pass first assigns the unshaped source to a reused
 * text, and the cost of that copy is part of the result. Rates count UTF-16 units of the source.
 */
#include "base/veldspire_bidi.h"

#include <string>

#include <benchmark/benchmark.h>

#include "base/veldspire_string.h"

using namespace VeldspireCore;

namespace {

// Label-like texts: Latin (no work), Hebrew with digits and Latin, Arabic
// with a lam-alef and digits; the second argument repeats them into a long
// text of many runs.
const char16_t* Sample(int64_t kind) {
  switch (kind) {
    case 0:
      return u"Rue de la Paix 12 ";
    case 1:
      return u"\u05E8\u05D7\u05D5\u05D1 \u05D4\u05E8\u05E6\u05DC 12 (Herzl) ";
    default:
      return u"\u0634\u0627\u0631\u0639 \u0627\u0644\u0633\u0644\u0627\u0645 \u0661\u0662 ";
  }
}

void BM_Shape(benchmark::State& state) {
  std::u16string sample;
  for (int64_t i = 0; i < state.range(1); i++) sample += Sample(state.range(0));
  String source(sample.c_str(), sample.size());
  String text;
  for (auto _ : state) {
    text = source;
    text.Shape(BidiParDir::LeftToRightDefault, nullptr, true, false);
    benchmark::DoNotOptimize(text.Data());
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * sample.size()));
}
// Each of the three kinds runs at both repeat counts, six runs in all.
BENCHMARK(BM_Shape)->ArgsProduct({{0, 1, 2}, {1, 50}});

void BM_ShapeWithStyleMarkers(benchmark::State& state) {
  std::u16string sample;
  for (int64_t i = 0; i < state.range(0); i++) {
    // Puts one private-use unit before each fragment, cycling through U+F000 to U+F003 as i & 3
    // does; with Arg(1) only U+F000 occurs.
    sample += static_cast<char16_t>(0xF000 + (i & 3));
    sample += Sample(1);
  }
  String source(sample.c_str(), sample.size());
  String text;
  for (auto _ : state) {
    text = source;
    text.Shape(BidiParDir::LeftToRightDefault, nullptr, true, true);
    benchmark::DoNotOptimize(text.Data());
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * sample.size()));
}
BENCHMARK(BM_ShapeWithStyleMarkers)->Arg(1)->Arg(50);

}  // namespace
