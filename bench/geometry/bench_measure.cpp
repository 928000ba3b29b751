// Throughput of the path measures that run per drawn object or per hit
// test: area, even-odd containment, clip type and length.
#include <benchmark/benchmark.h>

#include <cmath>
#include <numbers>
#include <random>
#include <vector>

#include "geometry/veldspire_contour.h"
#include "geometry/veldspire_outline.h"

using namespace VeldspireCore;

namespace {

// A closed star-shaped polygon of `n` points round (0, 0), with radii
// between 0.5 and 1 times `radius`.
Contour Star(size_t n, double radius) {
  Contour contour;
  std::mt19937 random(1);
  std::uniform_real_distribution<double> spread(0.5, 1.0);
  for (size_t i = 0; i < n; i++) {
    const double angle = 2 * std::numbers::pi * double(i) / double(n);
    const double r = radius * spread(random);
    contour.AppendPoint(r * std::cos(angle), r * std::sin(angle), PointType::OnCurve);
  }
  contour.SetClosed(true);
  return contour;
}

void BM_Area(benchmark::State& state) {
  const Contour polygon = Star(static_cast<size_t>(state.range(0)), 1e6);
  for (auto _ : state) benchmark::DoNotOptimize(polygon.Area());
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_Area)->Arg(16)->Arg(1024)->Arg(65536);

void BM_Contains(benchmark::State& state) {
  const Contour polygon = Star(static_cast<size_t>(state.range(0)), 1e6);
  std::mt19937 random(2);
  std::uniform_real_distribution<double> coordinate(-1e6, 1e6);
  std::vector<PointFP> probes(256);
  for (PointFP& p : probes) p = PointFP(coordinate(random), coordinate(random));
  size_t i = 0;
  for (auto _ : state) {
    const PointFP& p = probes[i++ & 255];
    benchmark::DoNotOptimize(polygon.Contains(p.x, p.y));
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_Contains)->Arg(16)->Arg(1024)->Arg(65536);

// A path of several contours with holes: containment over all contours.
void BM_ContainsPath(benchmark::State& state) {
  Outline path;
  for (int k = 0; k < 8; k++) path.AppendContour(Star(static_cast<size_t>(state.range(0)), 1e6 / (k + 1)));
  for (auto _ : state) benchmark::DoNotOptimize(path.Contains(1000, 2000));
  state.SetItemsProcessed(state.iterations() * state.range(0) * 8);
}
BENCHMARK(BM_ContainsPath)->Arg(1024);

// The common case of drawing: the whole path lies inside the view, so every
// point is looked at.
void BM_ClipTypeInside(benchmark::State& state) {
  const Contour polygon = Star(static_cast<size_t>(state.range(0)), 1e6);
  const Rect view(-2'000'000, -2'000'000, 2'000'000, 2'000'000);
  for (auto _ : state) benchmark::DoNotOptimize(polygon.ClipType(view));
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ClipTypeInside)->Arg(1024)->Arg(65536);

void BM_Length(benchmark::State& state) {
  const Contour polygon = Star(static_cast<size_t>(state.range(0)), 1e6);
  for (auto _ : state) benchmark::DoNotOptimize(polygon.Length());
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_Length)->Arg(1024)->Arg(65536);

}  // namespace
