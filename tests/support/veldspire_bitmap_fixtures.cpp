/*
 * Bitmaps for drawing tests are built from given bytes, painted pixel by pixel and compared with
 * stored images. Reading, setting and filling pixels share one address helper that throws for a
 * bitmap of another type or a point outside it. The image comparison gives its verdict as text,
 * and leaves the drawing in the build folder when the expected image is missing or differs.
 */
#include "support/veldspire_bitmap_fixtures.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "base/veldspire_stream.h"
#include "support/veldspire_test_data.h"

namespace VeldspireTest {

using namespace VeldspireCore;

namespace {

uint8_t* PixelPointer(const BitmapView& bitmap, int x, int y) {
  if (bitmap.Type() != BitmapType::KColor32Bit || x < 0 || y < 0 || uint32_t(x) >= bitmap.Width() ||
      uint32_t(y) >= bitmap.Height())
    throw std::out_of_range("no such pixel of a 32-bit bitmap");
  // Pixels are four bytes wide, so x = 3 starts at byte 12 of its row.
  return bitmap.Row(static_cast<uint32_t>(y)) + static_cast<size_t>(x) * 4;
}

}  // namespace

TPixel PixelAt(const BitmapView& bitmap, int x, int y) {
  const uint8_t* p = PixelPointer(bitmap, x, y);
  return TPixel{p[0], p[1], p[2], p[3]};
}

void SetPixel(const BitmapView& bitmap, int x, int y, const TPixel& pixel) {
  uint8_t* p = PixelPointer(bitmap, x, y);
  // The order matches the one PixelAt reads. The casts keep the low eight bits, so 256 is stored
  // as 0.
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
  // An empty vector may give a null pointer, which memcpy must not be handed even for zero bytes.
  if (!bytes.empty()) std::memcpy(bitmap.Data(), bytes.data(), bytes.size());
  return bitmap;
}

std::string ReviewedImageDifference(const BitmapView& drawing, const std::string& caseFolder, int tolerance) {
  MemoryOutputStream png;
  if (drawing.WritePng(png, false) != KErrorNone) return "the drawing cannot be written as PNG";
  const std::filesystem::path expected = std::filesystem::path(SourceDir()) / caseFolder / "expected.png";
  std::string message;
  if (!FileExists(expected.string())) {
    message = "no reviewed image " + expected.string();
  } else {
    // The drawing is read back from its PNG bytes, so both sides have gone through PNG and the
    // same decoder.
    MemoryInputStream drawnStream(png.Bytes().data(), png.Bytes().size());
    const Bitmap drawn(drawnStream);
    const std::string bytes = ReadFileBytes(expected.string());
    MemoryInputStream wantStream(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    const Bitmap want(wantStream);
    if (drawn.Width() != want.Width() || drawn.Height() != want.Height() || drawn.Type() != want.Type()) {
      message = "the drawing's size or type differs from " + expected.string();
    } else {
      // The largest single difference decides, not a sum: 10 against 13 gives 3, which passes a
      // tolerance of 3 and fails one of 2.
      int worst = 0;
      for (uint32_t y = 0; y < drawn.Height(); y++) {
        const uint8_t* a = drawn.Row(y);
        const uint8_t* b = want.Row(y);
        for (uint32_t i = 0; i < drawn.Width() * 4; i++) worst = std::max(worst, std::abs(int(a[i]) - int(b[i])));
      }
      if (worst <= tolerance) return std::string();
      message = "a channel differs by " + std::to_string(worst) + " from " + expected.string();
    }
  }
  const std::filesystem::path actual = std::filesystem::path(BuildDir()) / caseFolder / "actual.png";
  std::filesystem::create_directories(actual.parent_path());
  std::ofstream(actual, std::ios::binary)
      .write(reinterpret_cast<const char*>(png.Bytes().data()), static_cast<std::streamsize>(png.Bytes().size()));
  return message + "; the drawing is in " + actual.string();
}

}  // namespace VeldspireTest
