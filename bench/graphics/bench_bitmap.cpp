// Bitmap coding and operations on map-sized images: PNG encoding and
// decoding, palettizing, the text-glow blur and the serialised form.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "base/veldspire_stream.h"
#include "graphics/veldspire_bitmap.h"

using namespace VeldspireCore;

namespace {

// A map-like 32-bit image: flat areas of a few colours with thin lines.
Bitmap MapLikeImage(int size) {
  // Bytes are in pixel order with alpha first, so each zone is opaque.
  static constexpr uint8_t KZones[4][4] = {
      {255, 230, 240, 245}, {255, 160, 220, 170}, {255, 255, 200, 150}, {255, 80, 80, 80}};
  Bitmap bitmap(BitmapType::KColor32Bit, size, size);
  for (int y = 0; y < size; y++) {
    uint8_t* p = bitmap.Row(y);
    for (int x = 0; x < size; x++, p += 4) {
      // Zones are 37 by 53 pixels and step diagonally: x = 100, y = 60 gives (2 + 1) % 4 = 3, the
      // dark grey.
      int zone = ((x / 37) + (y / 53)) % 4;
      for (int i = 0; i < 4; i++) p[i] = KZones[zone][i];
      // Draws a vertical line at every 37th column, starting at 0, and leaves alpha alone. With
      // the four zones this makes at most five colours in the image.
      if (x % 37 == 0) p[1] = p[2] = p[3] = 40;
    }
  }
  return bitmap;
}

// A photo-like 32-bit image with many colours.
Bitmap GradientImage(int size) {
  Bitmap bitmap(BitmapType::KColor32Bit, size, size);
  for (int y = 0; y < size; y++) {
    uint8_t* p = bitmap.Row(y);
    for (int x = 0; x < size; x++, p += 4) {
      p[0] = 255;
      // Multiplies before dividing, as x / size alone would be 0 in integers. The ramp stops just
      // short of 255: at size 256 the last column gives 254.
      p[1] = static_cast<uint8_t>(x * 255 / size);
      p[2] = static_cast<uint8_t>(y * 255 / size);
      p[3] = static_cast<uint8_t>((x ^ y) & 0xFF);
    }
  }
  return bitmap;
}

void BM_WritePngRgba(benchmark::State& state) {
  Bitmap bitmap = MapLikeImage(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    // A new stream for each iteration keeps the output from piling up; its growth is part of the
    // measured time.
    MemoryOutputStream stream;
    benchmark::DoNotOptimize(bitmap.WritePng(stream, false));
  }
  state.SetItemsProcessed(state.iterations() * state.range(0) * state.range(0));
}
BENCHMARK(BM_WritePngRgba)->Arg(256)->Arg(1024);

// Encodes the same image as BM_WritePngRgba with only the flag changed, so the two times can be
// compared directly.
void BM_WritePngPalettized(benchmark::State& state) {
  Bitmap bitmap = MapLikeImage(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    MemoryOutputStream stream;
    benchmark::DoNotOptimize(bitmap.WritePng(stream, true));
  }
  state.SetItemsProcessed(state.iterations() * state.range(0) * state.range(0));
}
BENCHMARK(BM_WritePngPalettized)->Arg(256)->Arg(1024);

void BM_ReadPng(benchmark::State& state) {
  Bitmap bitmap = MapLikeImage(static_cast<int>(state.range(0)));
  MemoryOutputStream out;
  bitmap.WritePng(out, false);
  // Refers to the bytes held by out, which must therefore outlive the loop and not be written
  // again.
  const std::vector<uint8_t>& png = out.Bytes();
  for (auto _ : state) {
    // Each decode needs its own stream, because reading moves the position forward.
    MemoryInputStream in(png.data(), png.size());
    Bitmap decoded(in);
    benchmark::DoNotOptimize(decoded.Data());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0) * state.range(0));
}
BENCHMARK(BM_ReadPng)->Arg(256)->Arg(1024);

void BM_PalettizeExact(benchmark::State& state) {
  Bitmap bitmap = MapLikeImage(static_cast<int>(state.range(0)));
  // The image's few colours fit a palette without loss. The temporary result lives until the end
  // of the statement, so its data pointer is still valid inside DoNotOptimize.
  for (auto _ : state) benchmark::DoNotOptimize(bitmap.Palettize().Data());
  state.SetItemsProcessed(state.iterations() * state.range(0) * state.range(0));
}
BENCHMARK(BM_PalettizeExact)->Arg(1024);

void BM_PalettizeOctree(benchmark::State& state) {
  // Even at size 256 this image has over 65,000 colours, far beyond the 256 that 8-bit indices can
  // tell apart, so colours must be merged.
  Bitmap bitmap = GradientImage(static_cast<int>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(bitmap.Palettize().Data());
  state.SetItemsProcessed(state.iterations() * state.range(0) * state.range(0));
}
BENCHMARK(BM_PalettizeOctree)->Arg(256)->Arg(1024);

void BM_BlurGlyph(benchmark::State& state) {
  // A glyph-sized coverage bitmap, blurred for a text glow.
  Bitmap glyph(BitmapType::KMono8Bit, 24, 32);
  // Since 7 leaves remainder 1 when divided by 3, the bytes repeat as 0, 255, 255, which gives the
  // blur many hard edges.
  for (uint32_t i = 0; i < glyph.ByteCount(); i++) glyph.Data()[i] = (i * 7) % 3 ? 255 : 0;
  double width = static_cast<double>(state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(glyph.Blur(false, width).Data());
}
BENCHMARK(BM_BlurGlyph)->Arg(1)->Arg(3);

void BM_SerialisedRoundTrip(benchmark::State& state) {
  Bitmap bitmap = MapLikeImage(512);
  for (auto _ : state) {
    MemoryOutputStream out;
    bitmap.Write(out);
    // Reads directly from the bytes of out, which is declared first and so is destroyed after this
    // stream.
    MemoryInputStream in(out.Bytes().data(), out.Bytes().size());
    Result result;
    benchmark::DoNotOptimize(Bitmap::Read(result, in).Data());
  }
  // Counts the raw pixels once per round trip, 1,048,576 bytes, whatever the length of the
  // serialised form.
  state.SetBytesProcessed(state.iterations() * 512 * 512 * 4);
}
BENCHMARK(BM_SerialisedRoundTrip);

}  // namespace
