// Reads a bitmap in its serialised form, reads back every pixel through the
// format's colour reader, runs the image operations on it, and checks that
// writing it and reading it again gives the same bytes.
#include <cstdint>
#include <vector>

#include "base/veldspire_rect.h"
#include "base/veldspire_result.h"
#include "base/veldspire_stream.h"
#include "fuzz_support.h"
#include "graphics/veldspire_bitmap.h"

using namespace VeldspireCore;

namespace {

std::vector<uint8_t> Written(const Bitmap& bitmap) {
  MemoryOutputStream stream;
  VELDSPIRE_FUZZ_CHECK(bitmap.Write(stream) == KErrorNone);
  return stream.TakeBytes();
}

// Exercises the pixel readers and the operations that make new bitmaps;
// large bitmaps only partly, to keep each input fast.
void UsePixels(const Bitmap& bitmap) {
  if (bitmap.IsEmpty()) return;
  const BitmapView::ColorFunctionType color = bitmap.ColorFunction();
  for (uint32_t y = 0; y < bitmap.Height() && y < 64; y++)
    for (uint32_t x = 0; x < bitmap.Width() && x < 64; x++) static_cast<void>(color(bitmap, x, y));
  if (static_cast<uint64_t>(bitmap.Width()) * bitmap.Height() > 65536) return;
  bitmap.Copy(2);
  bitmap.UnPalettize();
  bitmap.Palettize();
  Rect kept;
  bitmap.Trim(kept, true, true, true, true);
  bitmap.Clip(Rect(1, 1, 9, 9));
  bitmap.Blur(true, 1.5);
  MemoryOutputStream png;
  bitmap.WritePng(png, false);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  MemoryInputStream stream(data, size);
  Result result;
  const Bitmap bitmap = Bitmap::Read(result, stream);
  if (result != KErrorNone) {
    VELDSPIRE_FUZZ_CHECK(bitmap.IsEmpty());
    return 0;
  }
  UsePixels(bitmap);
  const std::vector<uint8_t> written = Written(bitmap);
  MemoryInputStream again(written.data(), written.size());
  const Bitmap second = Bitmap::Read(result, again);
  VELDSPIRE_FUZZ_CHECK(result == KErrorNone);
  VELDSPIRE_FUZZ_CHECK(Written(second) == written);
  return 0;
}
