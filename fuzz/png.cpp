// Decodes a PNG image, reads its pixels, and encodes it again as PNG: the
// encoding must decode to the same pixels.
#include <cstdint>
#include <cstring>

#include "base/veldspire_result.h"
#include "base/veldspire_stream.h"
#include "fuzz_support.h"
#include "graphics/veldspire_bitmap.h"

using namespace VeldspireCore;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  MemoryInputStream stream(data, size);
  Bitmap bitmap;
  try {
    bitmap = CreateBitmapFromPng(stream);
  } catch (const Result&) {
    return 0;
  }
  if (bitmap.IsEmpty()) return 0;
  const BitmapView::ColorFunctionType color = bitmap.ColorFunction();
  for (uint32_t y = 0; y < bitmap.Height(); y += 7)
    for (uint32_t x = 0; x < bitmap.Width(); x += 7) static_cast<void>(color(bitmap, x, y));

  MemoryOutputStream encoded;
  if (bitmap.WritePng(encoded, false) != KErrorNone) return 0;
  MemoryInputStream again(encoded.Bytes().data(), encoded.Bytes().size());
  const Bitmap second = Bitmap(again);
  VELDSPIRE_FUZZ_CHECK(second.Width() == bitmap.Width() && second.Height() == bitmap.Height());
  const BitmapView::ColorFunctionType secondColor = second.ColorFunction();
  for (uint32_t y = 0; y < bitmap.Height(); y += 7)
    for (uint32_t x = 0; x < bitmap.Width(); x += 7) {
      const Color a = color(bitmap, x, y);
      const Color b = secondColor(second, x, y);
      // Fully transparent pixels may change colour.
      VELDSPIRE_FUZZ_CHECK(a == b || (a.Alpha() == 0 && b.Alpha() == 0));
    }
  return 0;
}
