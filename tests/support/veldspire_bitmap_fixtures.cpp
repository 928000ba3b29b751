#include "support/veldspire_bitmap_fixtures.h"

#include <cstring>
#include <stdexcept>

namespace VeldspireTest {

using namespace VeldspireCore;

namespace {

uint8_t* PixelPointer(const BitmapView& bitmap, int x, int y) {
  if (bitmap.Type() != BitmapType::KColor32Bit || x < 0 || y < 0 || uint32_t(x) >= bitmap.Width() ||
      uint32_t(y) >= bitmap.Height())
    throw std::out_of_range("no such pixel of a 32-bit bitmap");
  return bitmap.Row(static_cast<uint32_t>(y)) + static_cast<size_t>(x) * 4;
}

}  // namespace

TPixel PixelAt(const BitmapView& bitmap, int x, int y) {
  const uint8_t* p = PixelPointer(bitmap, x, y);
  return TPixel{p[0], p[1], p[2], p[3]};
}

void SetPixel(const BitmapView& bitmap, int x, int y, const TPixel& pixel) {
  uint8_t* p = PixelPointer(bitmap, x, y);
  p[0] = static_cast<uint8_t>(pixel.alpha);
  p[1] = static_cast<uint8_t>(pixel.blue);
  p[2] = static_cast<uint8_t>(pixel.green);
  p[3] = static_cast<uint8_t>(pixel.red);
}

void FillPixels(const BitmapView& bitmap, const TPixel& pixel) {
  for (uint32_t y = 0; y < bitmap.Height(); y++)
    for (uint32_t x = 0; x < bitmap.Width(); x++) SetPixel(bitmap, int(x), int(y), pixel);
}

Bitmap MakeBitmap(BitmapType type, int width, int height, const std::vector<uint8_t>& bytes,
                  std::shared_ptr<Palette> palette) {
  Bitmap bitmap(type, width, height, 0, std::move(palette));
  if (bytes.size() != bitmap.ByteCount()) throw std::invalid_argument("wrong number of bitmap bytes");
  if (!bytes.empty()) std::memcpy(bitmap.Data(), bytes.data(), bytes.size());
  return bitmap;
}

}  // namespace VeldspireTest
