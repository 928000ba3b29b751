#include "graphics/veldspire_medial_axis.h"

#include <cmath>
#include <cstring>

#include <benchmark/benchmark.h>

#include "graphics/veldspire_bitmap.h"

using namespace VeldspireCore;

namespace {

// A shape in the largest bitmap polygon labels use (200 x 150): a half ring
// (kind 0), which is thinned and traced, or a wide band (kind 1), which gets
// the straight centre line.
Bitmap ShapeBitmap(int kind) {
  Bitmap bitmap(BitmapType::KMono8Bit, 200, 150);
  for (uint32_t y = 0; y < 150; y++) {
    for (uint32_t x = 0; x < 200; x++) {
      bool inside;
      if (kind == 0) {
        const double r = std::hypot(x - 100.0, y - 10.0);
        inside = y >= 10 && r >= 90 && r <= 120;
      } else {
        inside = x >= 4 && x < 196 && y >= 30 && y < 120;
      }
      bitmap.Row(y)[x] = inside ? 255 : 0;
    }
  }
  return bitmap;
}

void BM_CentralPath(benchmark::State& state) {
  const Bitmap source = ShapeBitmap(static_cast<int>(state.range(0)));
  Bitmap work(source);
  const AffineTransform back(0.5, 0, 0, 0.5, 10, 20);
  for (auto _ : state) {
    // The generator clears the pixels it processes: start from the shape.
    std::memcpy(work.Data(), source.Data(), source.ByteCount());
    TMedialAxisGenerator generator(work, back);
    Contour path = generator.CentralPath();
    benchmark::DoNotOptimize(path.Points());
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * 200 * 150);
}
BENCHMARK(BM_CentralPath)->Arg(0)->Arg(1);

}  // namespace
