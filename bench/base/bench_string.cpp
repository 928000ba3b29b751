#include "base/veldspire_string.h"

#include <string>

#include <benchmark/benchmark.h>

using namespace VeldspireCore;

namespace {

// A street-name-like UTF-8 text of about n bytes, mixing ASCII with two-,
// three- and four-byte sequences when mixed is set.
std::string SampleUtf8(size_t n, bool mixed) {
  const char* fragment = mixed ? "Stra\xC3\x9F"
                                 "e \xE2\x82\xAC \xF0\x9F\x98\x80 "
                               : "Main Street ";
  std::string s;
  while (s.size() < n) s += fragment;
  return s;
}

void BM_SetUtf8(benchmark::State& state) {
  std::string text = SampleUtf8(static_cast<size_t>(state.range(0)), state.range(1) != 0);
  String s;
  for (auto _ : state) {
    s.Set(text.data(), text.size());
    benchmark::DoNotOptimize(s.Data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_SetUtf8)->Args({16, 0})->Args({16, 1})->Args({1000, 0})->Args({1000, 1});

void BM_ReplaceUtf8(benchmark::State& state) {
  std::string text = SampleUtf8(static_cast<size_t>(state.range(0)), state.range(1) != 0);
  String s;
  for (auto _ : state) {
    s.Replace(0, s.Length(), text.data(), text.size());
    benchmark::DoNotOptimize(s.Data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ReplaceUtf8)->Args({16, 0})->Args({16, 1})->Args({1000, 0})->Args({1000, 1});

void BM_AppendUnits(benchmark::State& state) {
  const String fragment(u"word ");
  const int64_t count = state.range(0);
  for (auto _ : state) {
    String s;
    for (int64_t i = 0; i < count; i++) s.Append(fragment);
    benchmark::DoNotOptimize(s.Data());
  }
  state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_AppendUnits)->Arg(4)->Arg(1000);

// Copy assignment of a road-name-like text (16 units, inline) or a long
// one (1000 units, on the heap) into a text of the same storage class, as
// a route's segments take their road's texts.
void BM_AssignString(benchmark::State& state) {
  const String source(SampleUtf8(static_cast<size_t>(state.range(0)), false));
  String target(source);
  for (auto _ : state) {
    benchmark::DoNotOptimize(&source);
    target = source;
    benchmark::DoNotOptimize(target.Data());
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_AssignString)->Arg(16)->Arg(1000);

// Equality of two owned texts, as a route's builder compares a segment's
// name and reference with the next road's: equal texts of 16 units
// (inline) or 1000 (on the heap), or texts of different lengths.
void BM_CompareStrings(benchmark::State& state) {
  const std::string text = SampleUtf8(static_cast<size_t>(state.range(0)), false);
  const String a(text);
  const String b(state.range(1) ? text : text + "x");
  for (auto _ : state) {
    benchmark::DoNotOptimize(&a);
    benchmark::DoNotOptimize(&b);
    benchmark::DoNotOptimize(a == b);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CompareStrings)->Args({16, 1})->Args({16, 0})->Args({1000, 1});

void BM_CreateUtf8String(benchmark::State& state) {
  const String s(SampleUtf8(static_cast<size_t>(state.range(0)), state.range(1) != 0));
  for (auto _ : state) benchmark::DoNotOptimize(s.CreateUtf8String());
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * s.Length()));
}
BENCHMARK(BM_CreateUtf8String)->Args({16, 0})->Args({1000, 0})->Args({1000, 1});

void BM_Utf16Iteration(benchmark::State& state) {
  const String s(SampleUtf8(1000, true));
  for (auto _ : state) {
    Utf16ToUtf32 iter(s);
    int c;
    int sum = 0;
    while (iter.Next(c) == KErrorNone) sum += c;
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * s.Length()));
}
BENCHMARK(BM_Utf16Iteration);

}  // namespace
