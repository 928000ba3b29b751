// Decodes a JPEG image, through the JPEG decoder and through the format
// recognition of bitmaps, and reads its pixels. Images that claim more than
// a megapixel are passed over: decoding them is slow by nature, and the
// decoder's own size limits are tested in the test suite.
#include <cstdint>

#include "base/veldspire_result.h"
#include "base/veldspire_stream.h"
#include "fuzz_support.h"
#include "graphics/veldspire_bitmap.h"

using namespace VeldspireCore;

namespace {

// The largest pixel count that any frame header in the data claims. The
// decoder skips stray bytes in its search for markers, so every 0xFF
// followed by a start-of-frame code counts, wherever it lies.
uint64_t ClaimedPixels(const uint8_t* data, size_t size) {
  uint64_t largest = 0;
  for (size_t i = 0; i + 9 <= size; i++) {
    const uint8_t marker = data[i + 1];
    if (data[i] != 0xFF || marker < 0xC0 || marker > 0xCF || marker == 0xC4 || marker == 0xC8 || marker == 0xCC)
      continue;
    const uint64_t pixels = uint64_t(data[i + 5] << 8 | data[i + 6]) * uint64_t(data[i + 7] << 8 | data[i + 8]);
    if (pixels > largest) largest = pixels;
  }
  return largest;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (ClaimedPixels(data, size) > (1u << 20)) return 0;
  MemoryInputStream stream(data, size);
  Bitmap bitmap;
  try {
    bitmap = CreateBitmapFromJpg(stream);
  } catch (const Result&) {
    return 0;
  }
  if (bitmap.IsEmpty()) return 0;
  const BitmapView::ColorFunctionType color = bitmap.ColorFunction();
  for (uint32_t y = 0; y < bitmap.Height(); y += 5)
    for (uint32_t x = 0; x < bitmap.Width(); x += 5) static_cast<void>(color(bitmap, x, y));
  // The format recognition knows JPEG by its three-byte signature; the
  // decoder also takes data with only the start-of-image marker.
  if (size < 3 || data[2] != 0xFF) return 0;
  MemoryInputStream again(data, size);
  const Bitmap recognised(again);
  VELDSPIRE_FUZZ_CHECK(recognised.Width() == bitmap.Width() && recognised.Height() == bitmap.Height());
  return 0;
}
