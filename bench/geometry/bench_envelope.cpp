// Speed of stroke envelopes: a long polyline stroked with each join, and a
// curved closed path.
#include <cmath>
#include <cstdint>

#include <benchmark/benchmark.h>

#include "geometry/veldspire_contour.h"
#include "geometry/veldspire_envelope.h"

using namespace VeldspireCore;

namespace {

constexpr double KPi = 3.141592653589793;

// An open zig-zag of n points in 64ths of a pixel, turning at every point
// like a road drawn at a small scale.
Contour Polyline(size_t n) {
  Contour c;
  for (size_t i = 0; i < n; i++) {
    const double x = double(i) * 640;
    const double y = 2000 * std::sin(double(i) * 0.7);
    c.AppendPoint(x, y, PointType::OnCurve);
  }
  return c;
}

// Strokes a polyline of range(0) points, pen width 4 pixels, with round
// (0), bevel (1) or miter (2) joins and round caps.
void BM_EnvelopePolyline(benchmark::State& state) {
  const Contour line = Polyline(size_t(state.range(0)));
  CircularPen pen;
  pen.width = 4;
  pen.cap = LineCap::Round;
  pen.join = static_cast<LineJoin>(state.range(1));
  CEnvelope envelope;
  size_t points = 0;
  for (auto _ : state) {
    envelope.Create(line, pen);
    points = envelope.Path().UsedPoints();
    benchmark::DoNotOptimize(points);
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * state.range(0));
  state.counters["envelope_points"] = double(points);
}
BENCHMARK(BM_EnvelopePolyline)->Args({10000, 0})->Args({10000, 1})->Args({10000, 2});

// Strokes a closed circle of cubic pieces (radius 10,000 units), pen width
// 8 pixels.
void BM_EnvelopeCurves(benchmark::State& state) {
  Contour circle;
  circle.SetClosed(true);
  const size_t n = size_t(state.range(0));
  for (size_t i = 0; i < n; i++) {
    const double a = 2 * KPi * double(i) / double(n);
    circle.AppendPoint(10000 * std::cos(a), 10000 * std::sin(a), i % 3 ? PointType::Cubic : PointType::OnCurve);
  }
  CircularPen pen;
  pen.width = 8;
  CEnvelope envelope;
  for (auto _ : state) {
    envelope.Create(circle, pen);
    benchmark::DoNotOptimize(envelope.Path().UsedPoints());
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * state.range(0));
}
BENCHMARK(BM_EnvelopeCurves)->Arg(300);

}  // namespace
