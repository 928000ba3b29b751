// Speed of stroke envelopes (a long polyline stroked with each join, and a
// curved closed path) and of the boolean operations and buffer zones of
// polygons.
#include <cmath>
#include <cstdint>

#include <benchmark/benchmark.h>

#include "geometry/veldspire_contour.h"
#include "geometry/veldspire_envelope.h"
#include "geometry/veldspire_outline.h"
#include "geometry/veldspire_pen.h"

using namespace VeldspireCore;

namespace {

constexpr double KEnvelopePi = 3.141592653589793;

// An open zig-zag of n points in 64ths of a pixel, turning at every point
// like a road drawn at a small scale.
Contour Polyline(size_t n, double turn = 0.7) {
  Contour c;
  for (size_t i = 0; i < n; i++) {
    const double x = double(i) * 640;
    const double y = 2000 * std::sin(double(i) * turn);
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
    const double a = 2 * KEnvelopePi * double(i) / double(n);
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

// A closed star-like polygon of n points round (cx, cy), its radius
// alternating between r and 0.6 r, as map units of a town's outline.
Contour Star(size_t n, double cx, double cy, double r) {
  Contour c;
  c.SetClosed(true);
  for (size_t i = 0; i < n; i++) {
    const double a = 2 * KEnvelopePi * double(i) / double(n);
    const double radius = i % 2 ? r * 0.6 : r;
    c.AppendPoint(cx + radius * std::cos(a), cy + radius * std::sin(a), PointType::OnCurve);
  }
  return c;
}

// Combines two overlapping polygons of range(0) points each with the
// operation range(1) (0 intersection, 1 union, 2 difference, 3 exclusive
// or).
void BM_BooleanOperation(benchmark::State& state) {
  const size_t n = size_t(state.range(0));
  const Contour a = Star(n, 0, 0, 100000);
  const Contour b = Star(n, 50000, 20000, 100000);
  const ClipOperation operation = static_cast<ClipOperation>(state.range(1));
  for (auto _ : state) {
    const Outline result = a.Clip(operation, b);
    benchmark::DoNotOptimize(result.Contours());
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * state.range(0) * 2);
}
BENCHMARK(BM_BooleanOperation)->Args({1000, 0})->Args({1000, 1})->Args({1000, 2})->Args({1000, 3});

// The intersection test of two overlapping polygons, which runs the
// clipper.
void BM_PolygonsIntersect(benchmark::State& state) {
  const Contour a = Star(size_t(state.range(0)), 0, 0, 100000);
  const Contour b = Star(size_t(state.range(0)), 150000, 0, 100000);
  for (auto _ : state) benchmark::DoNotOptimize(a.Intersects(b));
  state.SetItemsProcessed(int64_t(state.iterations()) * state.range(0) * 2);
}
BENCHMARK(BM_PolygonsIntersect)->Arg(1000);

// The buffer zone of a long gently winding line with round caps, as the
// writable map databases build it round a road (1,000 points 20 metres
// apart, a zone of 20 metres).
void BM_LineBufferZone(benchmark::State& state) {
  const Contour line = Polyline(size_t(state.range(0)), 0.05);
  for (auto _ : state) {
    const Outline zone = line.Envelope(640, LineCap::Round, false);
    benchmark::DoNotOptimize(zone.Contours());
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * state.range(0));
}
BENCHMARK(BM_LineBufferZone)->Arg(1000);

}  // namespace
