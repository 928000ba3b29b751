// Speed of clipping paths to rectangles and of flattening curves.
#include <cmath>
#include <cstdint>

#include <benchmark/benchmark.h>

#include "geometry/veldspire_contour.h"
#include "geometry/veldspire_flatten.h"
#include "geometry/veldspire_traverse.h"

using namespace VeldspireCore;

namespace {

constexpr double KPi = 3.141592653589793;

// Counts the pieces it is handed, so that the flattening is what is
// measured.
class CountingFlattener final : public TFlattenTraverser {
 public:
  explicit CountingFlattener(double squaredTolerance) : TFlattenTraverser(squaredTolerance) {}
  void FlatMoveTo(const PointFP& p) override { sum += p.x; }
  void FlatLineTo(const PointFP& p) override {
    sum += p.y;
    pieces++;
  }
  double sum = 0;
  int64_t pieces = 0;
};

// A closed contour of n points round a circle of the given radius, every
// other point a control point of the given type.
Contour CurvedCircle(size_t n, double radius, PointType type) {
  Contour c;
  c.SetClosed(true);
  for (size_t i = 0; i < n; i++) {
    const double a = 2 * KPi * double(i) / double(n);
    c.AppendPoint(radius * std::cos(a), radius * std::sin(a), i % 2 ? type : PointType::OnCurve);
  }
  return c;
}

// Flattens a circle of quadratic or cubic curves (radius 10,000 units, as a
// large symbol in 64ths of a pixel) with a tolerance of 4 units.
void BM_FlattenCurves(benchmark::State& state) {
  const PointType type = state.range(1) == 2 ? PointType::Quadratic : PointType::Cubic;
  const Contour c = CurvedCircle(size_t(state.range(0)), 10000, type);
  int64_t pieces = 0;
  for (auto _ : state) {
    CountingFlattener f(4.0 * 4.0);
    Traverse(f, c.ContourByIndex(0));
    benchmark::DoNotOptimize(f.sum);
    pieces = f.pieces;
  }
  state.counters["pieces"] = double(pieces);
  state.SetItemsProcessed(state.iterations() * pieces);
}
BENCHMARK(BM_FlattenCurves)->Args({64, 2})->Args({64, 3})->Args({4096, 2})->Args({4096, 3});

}  // namespace
