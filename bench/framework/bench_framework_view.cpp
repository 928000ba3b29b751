// Converting points from degrees to display pixels through the framework,
// on a Web Mercator map (the built-in formulas) and a UTM map (PROJ), side
// by side with PROJ's own batch call proj_trans_generic on the same points
// followed by the same affine step from projected metres to pixels.
#include <benchmark/benchmark.h>
#include <proj.h>

#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "base/veldspire_result.h"
#include "base/veldspire_string.h"
#include "framework/veldspire_framework.h"
#include "geometry/veldspire_geometry.h"
#include "geometry/veldspire_map_transform.h"
#include "support/veldspire_stream_fixtures.h"
#include "support/veldspire_vdm1_read.h"
#include "vdm1/veldspire_vdm1_writer.h"

using namespace VeldspireCore;
using namespace VeldspireTest;

namespace {

constexpr size_t KPoints = 1000000;

struct TMapCase {
  Vdm1Projection projection;
  Rect extent;      // map units
  PointFP centre;   // degrees
  const char* crs;  // the same projection for PROJ
};

// 0: Web Mercator around (0.05, 0.05); 1: UTM zone 33 around (15, 52.3).
TMapCase MapCase(int index) {
  TMapCase c;
  if (index == 0) {
    c.extent = Rect(0, 0, 320000, 320000);
    c.centre = PointFP(0.05, 0.05);
    c.crs = "+proj=merc +lon_0=0 +k=1 +x_0=0 +y_0=0 +a=6378137 +b=6378137 +no_defs +type=crs";
  } else {
    c.projection.type = 5;
    c.projection.zone = 33;
    c.projection.hemisphere = 1;
    c.projection.ellipsoid = 0;
    c.extent = Rect(15680000, 185280000, 16320000, 185920000);
    c.centre = PointFP(14.9, 52.3);
    c.crs = "+proj=utm +zone=33 +ellps=WGS84 +no_defs +type=crs";
  }
  return c;
}

// A framework over a one-polygon map of the case, and a million points in
// degrees within a degree of the map, x and y alternating.
struct TViewBench {
  explicit TViewBench(int index) : mapCase(MapCase(index)) {
    Vdm1Object polygon;
    polygon.type = 2;
    const Rect& e = mapCase.extent;
    polygon.contours = {{{e.minX, e.minY}, {e.maxX, e.minY}, {e.maxX, e.maxY}, {e.minX, e.maxY}}};
    Vdm1Writer writer = Vdm1ObjectWriter({polygon}, "land");
    writer.global->extent = e;
    writer.projection = mapCase.projection;
    file = std::make_unique<TempFile>(writer.Write().bytes);
    Framework::Param param;
    param.MapFileName = String(file->Path());
    param.ViewWidth = 1024;
    param.ViewHeight = 768;
    Result result;
    framework = Framework::New(result, param);
    if (!framework) throw result;
    framework->SetRotation(15);
    std::mt19937_64 random(1);
    std::uniform_real_distribution<double> offset(-1, 1);
    degrees.resize(2 * KPoints);
    for (size_t i = 0; i < KPoints; i++) {
      degrees[2 * i] = mapCase.centre.x + offset(random);
      degrees[2 * i + 1] = mapCase.centre.y + offset(random);
    }
  }
  TMapCase mapCase;
  std::unique_ptr<TempFile> file;
  std::unique_ptr<Framework> framework;
  std::vector<double> degrees;
};

TViewBench& Bench(int index) {
  static TViewBench mercator(0);
  static TViewBench utm(1);
  return index == 0 ? mercator : utm;
}

void BM_ConvertDegreesToDisplay(benchmark::State& state) {
  TViewBench& bench = Bench(static_cast<int>(state.range(0)));
  std::vector<double> xy(bench.degrees.size());
  for (auto _ : state) {
    std::memcpy(xy.data(), bench.degrees.data(), xy.size() * sizeof(double));
    if (bench.framework->ConvertCoords(xy.data(), xy.size(), CoordType::Degree, CoordType::Display))
      state.SkipWithError("conversion failed");
    benchmark::DoNotOptimize(xy.data());
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * KPoints);
}

// PROJ's batch conversion of the same points, then projected metres to map
// units and the map's own affine transform to 64ths of a pixel, to pixels.
void BM_ConvertDegreesToDisplayPeerProj(benchmark::State& state) {
  TViewBench& bench = Bench(static_cast<int>(state.range(0)));
  PJ_CONTEXT* context = proj_context_create();
  PJ* raw =
      proj_create_crs_to_crs(context, "+proj=latlong +datum=WGS84 +ellps=WGS84 +type=crs", bench.mapCase.crs, nullptr);
  PJ* operation = proj_normalize_for_visualization(context, raw);
  proj_destroy(raw);
  const AffineTransform forward = bench.framework->MapTransform2D().Forward();
  std::vector<double> xy(bench.degrees.size());
  for (auto _ : state) {
    std::memcpy(xy.data(), bench.degrees.data(), xy.size() * sizeof(double));
    proj_trans_generic(operation, PJ_FWD, xy.data(), 2 * sizeof(double), KPoints, xy.data() + 1, 2 * sizeof(double),
                       KPoints, nullptr, 0, 0, nullptr, 0, 0);
    for (size_t i = 0; i < xy.size(); i += 2) {
      PointFP p(xy[i] * 32, xy[i + 1] * 32);
      forward.Transform(p);
      xy[i] = p.x / 64;
      xy[i + 1] = p.y / 64;
    }
    benchmark::DoNotOptimize(xy.data());
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * KPoints);
  proj_destroy(operation);
  proj_context_destroy(context);
}

// Argument 0: the Web Mercator map; 1: the UTM map.
BENCHMARK(BM_ConvertDegreesToDisplay)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ConvertDegreesToDisplayPeerProj)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
