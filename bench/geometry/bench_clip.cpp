// Speed of clipping paths to rectangles and of flattening curves.
#include <cmath>
#include <cstdint>

#include <benchmark/benchmark.h>

#include "base/veldspire_rect.h"
#include "geometry/veldspire_contour.h"
#include "geometry/veldspire_flatten.h"
#include "geometry/veldspire_outline.h"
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

// A wiggly line or polygon of n points spiralling out over a square of
// 200,000 units, so that much of it crosses a clip rectangle in the middle.
Contour Spiral(size_t n, bool closed) {
  Contour c;
  c.SetClosed(closed);
  for (size_t i = 0; i < n; i++) {
    const double a = 40 * KPi * double(i) / double(n);
    const double r = 1000 + 99000 * double(i) / double(n);
    c.AppendPoint(r * std::cos(a), r * std::sin(a), PointType::OnCurve);
  }
  return c;
}

const Rect KClip(-30000, -20000, 30000, 20000);

void BM_ClipLongPolyline(benchmark::State& state) {
  const Contour line = Spiral(size_t(state.range(0)), false);
  size_t pieces = 0;
  for (auto _ : state) {
    const Outline clipped = line.ClippedContour(KClip);
    pieces = clipped.Contours();
    benchmark::DoNotOptimize(pieces);
  }
  state.counters["pieces"] = double(pieces);
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ClipLongPolyline)->Arg(1024)->Arg(65536);

void BM_ClipBigPolygon(benchmark::State& state) {
  const Contour polygon = Spiral(size_t(state.range(0)), true);
  size_t points = 0;
  for (auto _ : state) {
    const Outline clipped = polygon.ClippedContour(KClip);
    points = clipped.PointCount();
    benchmark::DoNotOptimize(points);
  }
  state.counters["points"] = double(points);
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ClipBigPolygon)->Arg(1024)->Arg(65536);

// A closed polygon of quadratic curves crossing the clip rectangle: every
// curve that crosses an edge is cut exactly.
void BM_ClipCurvedPolygon(benchmark::State& state) {
  const Contour polygon = CurvedCircle(size_t(state.range(0)), 40000, PointType::Quadratic);
  for (auto _ : state) {
    const Outline clipped = polygon.ClippedContour(KClip);
    benchmark::DoNotOptimize(clipped.Contours());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ClipCurvedPolygon)->Arg(1024);

}  // namespace
