// Speed of the contour walk, the map transform and projections.
#include <proj.h>

#include <cmath>
#include <random>
#include <vector>

#include <benchmark/benchmark.h>

#include "base/veldspire_string.h"
#include "geometry/veldspire_contour.h"
#include "geometry/veldspire_map_transform.h"
#include "geometry/veldspire_projection.h"
#include "geometry/veldspire_traverse.h"

using namespace VeldspireCore;

namespace {

// A traverser that only sums what it is handed, so that the walk itself is
// what is measured.
struct SumTraverser {
  // 64 bits wide because 65,536 terms of around 100,000 can add up to billions.
  int64_t sum = 0;
  void MoveTo(const Point& p) { sum += p.x; }
  void LineTo(const Point& p) { sum += p.x ^ p.y; }
  void QuadraticTo(const Point& c, const Point& e) { sum += c.x + e.y; }
  // One coordinate of each point goes into the sum, so every point handed over is used.
  void CubicTo(const Point& c1, const Point& c2, const Point& e) { sum += c1.x + c2.y + e.x; }
};

// A closed contour of n points round a circle; every `step`-th point is a
// control point of the given type (step 0: none).
Contour MakeContour(size_t n, PointType type, size_t step) {
  Contour c;
  c.SetClosed(true);
  for (size_t i = 0; i < n; i++) {
    const double a = 2 * 3.141592653589793 * double(i) / double(n);
    // Testing step first avoids a remainder by zero. Step 2 makes points 1, 3, 5 control points
    // and leaves point 0 on the curve, so an even n closes the last curve on point 0. A step of 1
    // would give no control points, as i % 1 is never 1.
    const PointType t = step && i % step == 1 ? type : PointType::OnCurve;
    c.AppendPoint(100000 * std::cos(a), 100000 * std::sin(a), t);
  }
  return c;
}

void BM_WalkStraightContour(benchmark::State& state) {
  const Contour c = MakeContour(size_t(state.range(0)), PointType::OnCurve, 0);
  for (auto _ : state) {
    // A new traverser for each round keeps the sum from growing over the whole run, and reading
    // the sum afterwards keeps the walk from being optimised away.
    SumTraverser t;
    Traverse(t, c.ContourByIndex(0));
    benchmark::DoNotOptimize(t.sum);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_WalkStraightContour)->Arg(16)->Arg(1024)->Arg(65536);

void BM_WalkQuadraticContour(benchmark::State& state) {
  // Every other point a control point: a quadratic curve per two points.
  const Contour c = MakeContour(size_t(state.range(0)), PointType::Quadratic, 2);
  for (auto _ : state) {
    SumTraverser t;
    Traverse(t, c.ContourByIndex(0));
    benchmark::DoNotOptimize(t.sum);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_WalkQuadraticContour)->Arg(1024)->Arg(65536);

void BM_WalkPlainContour(benchmark::State& state) {
  OnCurveContour c;
  c.SetClosed(true);
  // The points climb by 7 in x while y cycles from 0 to 12, so neighbours never coincide: i = 14
  // gives (98, 1). The largest x for 65,536 points is 458,745, well within int32_t.
  for (int64_t i = 0; i < state.range(0); i++) c.AppendPoint(OutlinePoint(int32_t(i * 7), int32_t(i % 13)));
  for (auto _ : state) {
    SumTraverser t;
    Traverse(t, c.ContourByIndex(0));
    benchmark::DoNotOptimize(t.sum);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_WalkPlainContour)->Arg(65536);

std::vector<PointFP> RandomDegrees(size_t n) {
  // The fixed seed gives the Web Mercator benchmarks and their PROJ counterpart the same points.
  std::mt19937 random(1);
  std::uniform_real_distribution<double> lon(-180, 180);
  // Latitudes stop at 85 degrees because Mercator's y grows without bound towards the poles.
  std::uniform_real_distribution<double> lat(-85, 85);
  std::vector<PointFP> points;
  for (size_t i = 0; i < n; i++) points.emplace_back(lon(random), lat(random));
  return points;
}

void BM_WebMercatorProject(benchmark::State& state) {
  const Projection p{String(KWebMercatorDefinition)};
  const std::vector<PointFP> points = RandomDegrees(4096);
  for (auto _ : state) {
    // One iteration converts all 4,096 points, so the reported time is for the batch and the item
    // rate is for single points.
    for (const PointFP& q : points) benchmark::DoNotOptimize(p.Project(q));
  }
  state.SetItemsProcessed(state.iterations() * int64_t(points.size()));
}
BENCHMARK(BM_WebMercatorProject);

void BM_WebMercatorInverse(benchmark::State& state) {
  const Projection p{String(KWebMercatorDefinition)};
  std::vector<PointFP> points = RandomDegrees(4096);
  // Projected in place before timing, so the inverse is given metres that belong to real
  // positions.
  for (PointFP& q : points) q = p.Project(q);
  for (auto _ : state) {
    for (const PointFP& q : points) benchmark::DoNotOptimize(p.Inverse(q));
  }
  state.SetItemsProcessed(state.iterations() * int64_t(points.size()));
}
BENCHMARK(BM_WebMercatorInverse);

// The same conversion through PROJ, for comparison with the fast path.
void BM_ProjEpsg3857(benchmark::State& state) {
  PJ_CONTEXT* context = proj_context_create();
  PJ* raw = proj_create_crs_to_crs(context, "EPSG:4326", "EPSG:3857", nullptr);
  // EPSG:4326 puts latitude first. Normalising makes the operation take longitude first, as the
  // points hold it; without this, x and y would be read the wrong way round. The call returns a
  // new object, so both it and raw have to be destroyed.
  PJ* operation = proj_normalize_for_visualization(context, raw);
  const std::vector<PointFP> points = RandomDegrees(4096);
  for (auto _ : state) {
    // Points go through one at a time, like the calls to Project, rather than in a PROJ batch.
    // HUGE_VAL as the time coordinate means that no time is given.
    for (const PointFP& q : points)
      benchmark::DoNotOptimize(proj_trans(operation, PJ_FWD, proj_coord(q.x, q.y, 0, HUGE_VAL)));
  }
  state.SetItemsProcessed(state.iterations() * int64_t(points.size()));
  proj_destroy(operation);
  proj_destroy(raw);
  // The context goes last, after the objects created in it.
  proj_context_destroy(context);
}
BENCHMARK(BM_ProjEpsg3857);

void BM_UtmProject(benchmark::State& state) {
  const Projection p{String("+proj=utm +zone=32 +ellps=WGS84 +no_defs")};
  std::mt19937 random(1);
  // Zone 32 spans 6 to 12 degrees east, so the points stay inside it; RandomDegrees would scatter
  // them round the globe.
  std::uniform_real_distribution<double> lon(6, 12);
  std::uniform_real_distribution<double> lat(40, 60);
  std::vector<PointFP> points;
  for (int i = 0; i < 4096; i++) points.emplace_back(lon(random), lat(random));
  for (auto _ : state) {
    for (const PointFP& q : points) benchmark::DoNotOptimize(p.Project(q));
  }
  state.SetItemsProcessed(state.iterations() * int64_t(points.size()));
}
BENCHMARK(BM_UtmProject);

// Converting a contour of map units to 64ths of a pixel, zoomed in (every
// point kept) and zoomed out (runs of close points thinned).
void BM_MapTransformProjectContour(benchmark::State& state) {
  // The source points lie about 9.6 units apart (a circumference of 628,319 over 65,536 points).
  // At scale 2 that becomes about 19 units, so neighbours stay distinct; at 0.01 it is about 0.1,
  // so some ten neighbours fall within one unit.
  const double scale = state.range(0) ? 2.0 : 0.01;
  const MapTransform t(AffineTransform(scale, 0, 0, -scale, 1000, 1000));
  const Contour source = MakeContour(65536, PointType::OnCurve, 0);
  Contour c;
  for (auto _ : state) {
    state.PauseTiming();
    // ProjectContour changes the contour in place, so each round needs a fresh copy, made untimed.
    // Otherwise the second round would transform points already converted and perhaps thinned.
    c = source;
    state.ResumeTiming();
    t.ProjectContour(c);
    benchmark::DoNotOptimize(c.Points());
  }
  // Counts the points going in, even where thinning leaves fewer, so the rates of both scales can
  // be compared.
  state.SetItemsProcessed(state.iterations() * 65536);
}
BENCHMARK(BM_MapTransformProjectContour)->Arg(1)->Arg(0);

}  // namespace
