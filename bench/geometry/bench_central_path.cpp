#include <benchmark/benchmark.h>

#include <memory>

#include "framework/veldspire_engine.h"
#include "geometry/veldspire_contour.h"
#include "geometry/veldspire_line.h"

using namespace VeldspireCore;

namespace {

// Polygons in 64ths of a pixel as the polygon labels pass them: a wide band
// (kind 0), whose straight chord is the result, and a C 600 pixels across
// (kind 1), which is drawn into the largest bitmap and traced.
Contour Shape(int kind) {
  Contour c;
  c.SetClosed(true);
  const int32_t s = 64;
  if (kind == 0) {
    for (const Point p : {Point(0, 0), Point(900, 0), Point(900, 60), Point(0, 60)})
      c.AppendPoint(OutlinePoint(p.x * s, p.y * s));
  } else {
    for (const Point p : {Point(0, 0), Point(600, 0), Point(600, 160), Point(160, 160), Point(160, 440),
                          Point(600, 440), Point(600, 600), Point(0, 600)})
      c.AppendPoint(OutlinePoint(p.x * s, p.y * s));
  }
  return c;
}

void BM_PolygonCentralPath(benchmark::State& state) {
  const Contour shape = Shape(static_cast<int>(state.range(0)));
  const auto engine = std::make_shared<CEngine>();
  const Rect clip(-64 * 100, -64 * 100, 64 * 1000, 64 * 1000);
  for (auto _ : state) {
    Line chord;
    Contour path = shape.CentralPath(engine, clip, true, chord, false);
    benchmark::DoNotOptimize(path.Points());
  }
}
BENCHMARK(BM_PolygonCentralPath)->Arg(0)->Arg(1);

}  // namespace
