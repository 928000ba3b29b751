// The map view's per-paint copy: CopyBitmapToImage of a 1920 x 1080 engine
// bitmap into a premultiplied ARGB32 image, against Qt's own conversion of
// the same pixels from premultiplied RGBA8888 to premultiplied ARGB32, which
// is the same byte shuffle (one byte rotation per pixel) done by Qt.
#include <benchmark/benchmark.h>

#include <QImage>
#include <cstdint>

#include "graphics/veldspire_bitmap.h"
#include "util.h"

using namespace VeldspireCore;

namespace {

constexpr int KPaintWidth = 1920;
constexpr int KPaintHeight = 1080;

// A map-like picture: flat areas of a few opaque colours, thin lines and a
// band of translucent (premultiplied) pixels, bytes alpha, blue, green, red.
Bitmap PaintSourceBitmap() {
  static constexpr uint8_t KZones[4][4] = {
      {255, 230, 240, 245}, {255, 160, 220, 170}, {255, 255, 200, 150}, {128, 40, 40, 40}};
  Bitmap bitmap(BitmapType::KColor32Bit, KPaintWidth, KPaintHeight);
  for (int y = 0; y < KPaintHeight; y++) {
    uint8_t* p = bitmap.Row(uint32_t(y));
    for (int x = 0; x < KPaintWidth; x++, p += 4) {
      const int zone = ((x / 37) + (y / 53)) % 4;
      for (int i = 0; i < 4; i++) p[i] = KZones[zone][i];
      if (x % 37 == 0) p[1] = p[2] = p[3] = 40;
    }
  }
  return bitmap;
}

void BM_PaintCopy_CopyBitmapToImage(benchmark::State& state) {
  Bitmap bitmap = PaintSourceBitmap();
  QImage image(KPaintWidth, KPaintHeight, QImage::Format_ARGB32_Premultiplied);
  for (auto _ : state) {
    CopyBitmapToImage(bitmap, image);
    benchmark::DoNotOptimize(image.constBits());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * KPaintWidth * KPaintHeight * 4);
}
BENCHMARK(BM_PaintCopy_CopyBitmapToImage)->Unit(benchmark::kMicrosecond);

// The same pixels in Qt's byte order red, green, blue, alpha.
QImage PaintSourceImage(const Bitmap& bitmap) {
  QImage source(KPaintWidth, KPaintHeight, QImage::Format_RGBA8888_Premultiplied);
  for (int y = 0; y < KPaintHeight; y++) {
    const uint8_t* from = bitmap.Row(uint32_t(y));
    uchar* to = source.scanLine(y);
    for (int x = 0; x < KPaintWidth; x++, from += 4, to += 4) {
      to[0] = from[3];
      to[1] = from[2];
      to[2] = from[1];
      to[3] = from[0];
    }
  }
  return source;
}

// Qt's conversion as an application calls it: a new image each time.
void BM_PaintCopy_QtConvertToFormat(benchmark::State& state) {
  const QImage source = PaintSourceImage(PaintSourceBitmap());
  for (auto _ : state) {
    QImage target = source.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    benchmark::DoNotOptimize(target.constBits());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * KPaintWidth * KPaintHeight * 4);
}
BENCHMARK(BM_PaintCopy_QtConvertToFormat)->Unit(benchmark::kMicrosecond);

// Qt's shuffle alone, without the new image: converted in place, then the
// buffer is labelled RGBA8888 again (no pixel touched) for the next round.
// This reads and writes one buffer, where the others read one and write
// another, so it is the stricter comparison.
void BM_PaintCopy_QtConvertInPlace(benchmark::State& state) {
  QImage image = PaintSourceImage(PaintSourceBitmap());
  for (auto _ : state) {
    image.convertTo(QImage::Format_ARGB32_Premultiplied);
    benchmark::DoNotOptimize(image.constBits());
    benchmark::ClobberMemory();
    image.reinterpretAsFormat(QImage::Format_RGBA8888_Premultiplied);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * KPaintWidth * KPaintHeight * 4);
}
BENCHMARK(BM_PaintCopy_QtConvertInPlace)->Unit(benchmark::kMicrosecond);

}  // namespace
