// The operations that make a new bitmap from a view: copying with a margin,
// blurring, converting a palette bitmap to colour, trimming and clipping.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>
#include <vector>

#include "base/veldspire_rect.h"
#include "graphics/veldspire_bitmap.h"

namespace VeldspireCore {

namespace {

int CheckedSize(int64_t size) {
  if (size > std::numeric_limits<int32_t>::max()) throw std::bad_alloc();
  return static_cast<int>(size);
}

// A format whose pixels are whole bytes.
bool HasWholeBytes(BitmapType type) { return type.BitsPerPixel() >= 8 && type.BitsPerPixel() % 8 == 0; }

// The byte weights of a blur and its radius; the weights sum to at most 255.
struct BlurKernel {
  int radius = 1;
  std::array<uint8_t, 65> weights{};
};

BlurKernel MakeBlurKernel(bool gaussian, double width) {
  static constexpr uint8_t KGaussian[4][9] = {
      {3, 249, 3}, {2, 50, 151, 50, 2}, {1, 14, 62, 101, 62, 14, 1}, {1, 6, 25, 58, 75, 58, 25, 6, 1}};
  BlurKernel kernel;
  if (gaussian) {
    // Not-a-number is taken as the smallest radius.
    double r = std::ceil(width);
    kernel.radius = r >= 4 ? 4 : (r >= 1 ? static_cast<int>(r) : 1);
    std::copy_n(KGaussian[kernel.radius - 1], 2 * kernel.radius + 1, kernel.weights.begin());
    return kernel;
  }
  if (width == 1) {
    kernel.weights[0] = kernel.weights[1] = kernel.weights[2] = 85;
    return kernel;
  }
  if (!(width >= 0.5)) {  // also not-a-number
    kernel.weights[0] = kernel.weights[2] = 64;
    kernel.weights[1] = 127;
    return kernel;
  }
  double r = std::ceil(width);
  kernel.radius = r >= 32 ? 32 : static_cast<int>(r);
  int d = 2 * kernel.radius + 1;
  if (width == std::floor(width)) {
    std::fill_n(kernel.weights.begin(), d, static_cast<uint8_t>(255 / d));
  } else {
    int u = static_cast<int>(std::floor(255 / (2 * width + 1)));
    int end = (255 - (d - 2) * u) / 2;
    std::fill_n(kernel.weights.begin(), d, static_cast<uint8_t>(u));
    kernel.weights[0] = kernel.weights[d - 1] = static_cast<uint8_t>(end);
  }
  return kernel;
}

// One weighted pass of the blur: out[x] = min(sum of weights[k] * in[x + k],
// 65280) >> 8 for the `count` bytes of a line whose input starts `radius`
// bytes before the first output and is padded with zeros on both sides.
// The sums are whole numbers, so their order does not change them.
inline void BlurSums(const uint8_t* in, int count, const BlurKernel& kernel, uint32_t* sums) {
  const int d = 2 * kernel.radius + 1;
  for (int x = 0; x < count; x++) sums[x] = 0;
  for (int k = 0; k < d; k++) {
    const uint32_t w = kernel.weights[static_cast<size_t>(k)];
    const uint8_t* p = in + k;
    for (int x = 0; x < count; x++) sums[x] += w * p[x];
  }
}

// Copies the byte columns [byteStart, byteEnd) of rows [y0, y1) of a view
// into a new bitmap of the given pixel width.
Bitmap CopyByteColumns(const BitmapView& view, int64_t byteStart, int64_t byteEnd, uint32_t y0, uint32_t y1,
                       int64_t width) {
  int rowBytes = CheckedSize(byteEnd - byteStart);
  Bitmap result(view.Type(), CheckedSize(width), static_cast<int>(y1 - y0), rowBytes, view.SharedPalette());
  for (uint32_t y = y0; y < y1; y++) {
    std::memcpy(result.Row(y - y0), view.Row(y) + byteStart, static_cast<size_t>(rowBytes));
  }
  return result;
}

}  // namespace

Bitmap BitmapView::Copy(int margin) const {
  int64_t m = std::max(margin, 0);
  Bitmap result(m_type, CheckedSize(m_width + 2 * m), CheckedSize(m_height + 2 * m), m_rowBytes, m_palette);
  if (!m_data) return result;
  if (m == 0) {
    std::memcpy(result.Data(), m_data, ByteCount());
    return result;
  }
  // A format below 8 bits per pixel gets the enlarged bitmap without pixels.
  if (!HasWholeBytes(m_type)) return result;
  size_t bytesPerPixel = static_cast<size_t>(m_type.BitsPerPixel() / 8);
  size_t offset = static_cast<size_t>(m) * bytesPerPixel;
  // Only the pixel bytes of each row are copied: the bytes beyond them hold
  // no pixel and need not fit beside the margin.
  size_t count = m_width * bytesPerPixel;
  for (uint32_t y = 0; y < m_height; y++) std::memcpy(result.Row(y + m) + offset, Row(y), count);
  return result;
}

Bitmap BitmapView::Blur(bool gaussian, double width) const {
  if (m_type != BitmapType::KMono8Bit || m_palette) return Copy(0);
  BlurKernel kernel = MakeBlurKernel(gaussian, width);
  const int r = kernel.radius;
  Bitmap result = Copy(r);
  const int grownWidth = static_cast<int>(result.Width());
  const int grownHeight = static_cast<int>(result.Height());
  if (!result.Data()) return result;

  // The horizontal pass over the rows that hold the image, then the
  // vertical pass over the whole grown bitmap, each a weighted sum of the
  // bytes around a pixel that lie inside the bitmap. Both run along rows:
  // the rows after the horizontal pass go into a scratch image with `r`
  // zero rows above and below, and `r` zero bytes left and right of each
  // row, so that every sum takes all the weights.
  thread_local std::vector<uint8_t> scratch;
  thread_local std::vector<uint32_t> sums;
  const size_t paddedWidth = static_cast<size_t>(grownWidth) + 2 * static_cast<size_t>(r);
  const size_t paddedHeight = static_cast<size_t>(grownHeight) + 2 * static_cast<size_t>(r);
  scratch.assign(paddedWidth * paddedHeight, 0);
  sums.resize(static_cast<size_t>(grownWidth));
  const auto paddedRow = [&](int y) { return scratch.data() + static_cast<size_t>(y) * paddedWidth; };

  // The image's rows, padded, in the scratch rows of the vertical pass's
  // rows 0 to 2r, which are left zero, serve as the line buffer.
  uint8_t* line = paddedRow(0);
  for (int y = r; y < static_cast<int>(m_height) + r; y++) {
    std::memcpy(line + r, result.Row(static_cast<uint32_t>(y)), static_cast<size_t>(grownWidth));
    BlurSums(line, grownWidth, kernel, sums.data());
    uint8_t* out = paddedRow(y + r) + r;
    for (int x = 0; x < grownWidth; x++) out[x] = static_cast<uint8_t>(std::min<uint32_t>(sums[x], 65280) >> 8);
  }
  std::memset(line, 0, paddedWidth);

  // The vertical pass sums rows y to y + 2r of the scratch image for
  // result row y; partial coverage is then multiplied by six.
  const int d = 2 * r + 1;
  for (int y = 0; y < grownHeight; y++) {
    uint32_t* s = sums.data();
    for (int x = 0; x < grownWidth; x++) s[x] = 0;
    for (int k = 0; k < d; k++) {
      const uint32_t w = kernel.weights[static_cast<size_t>(k)];
      const uint8_t* p = paddedRow(y + k) + r;
      for (int x = 0; x < grownWidth; x++) s[x] += w * p[x];
    }
    uint8_t* out = result.Row(static_cast<uint32_t>(y));
    for (int x = 0; x < grownWidth; x++) {
      const uint32_t v = std::min<uint32_t>(s[x], 65280) >> 8;
      out[x] = static_cast<uint8_t>(v >= 1 && v <= 254 ? std::min<uint32_t>(6 * v, 255) : v);
    }
  }
  return result;
}

Bitmap BitmapView::UnPalettize() const {
  if (!m_palette || m_type.BitsPerPixel() != 8) return Copy(0);
  // Indexes beyond the palette read as transparent black rather than from
  // outside it.
  std::array<uint8_t[4], 256> pixels{};
  size_t n = std::min<size_t>(m_palette->size(), 256);
  for (size_t i = 0; i < n; i++) {
    Color c = (*m_palette)[i];
    pixels[i][0] = static_cast<uint8_t>(c.Alpha());
    pixels[i][1] = static_cast<uint8_t>(c.Blue());
    pixels[i][2] = static_cast<uint8_t>(c.Green());
    pixels[i][3] = static_cast<uint8_t>(c.Red());
  }
  Bitmap result(BitmapType::KColor32Bit, static_cast<int>(m_width), static_cast<int>(m_height));
  if (!m_data) return result;
  for (uint32_t y = 0; y < m_height; y++) {
    const uint8_t* source = Row(y);
    uint8_t* dest = result.Row(y);
    for (uint32_t x = 0; x < m_width; x++, dest += 4) std::memcpy(dest, pixels[source[x]], 4);
  }
  return result;
}

Bitmap BitmapView::Trim(Rect& rect, bool left, bool right, bool top, bool bottom) const {
  rect = Rect(0, 0, 0, 0);
  if (IsEmpty() || !m_data) return Bitmap();
  int64_t firstRow = -1, lastRow = -1;
  int64_t firstColumn = m_rowBytes, lastColumn = -1;
  for (uint32_t y = 0; y < m_height; y++) {
    const uint8_t* row = Row(y);
    int64_t first = -1, last = -1;
    for (int64_t i = 0; i < m_rowBytes; i++) {
      if (row[i]) {
        first = i;
        break;
      }
    }
    if (first < 0) continue;
    for (int64_t i = m_rowBytes - 1; i >= first; i--) {
      if (row[i]) {
        last = i;
        break;
      }
    }
    if (firstRow < 0) firstRow = y;
    lastRow = y;
    firstColumn = std::min(firstColumn, first);
    lastColumn = std::max(lastColumn, last);
  }
  if (firstRow < 0) return Bitmap();

  int64_t byteStart = left ? firstColumn : 0;
  int64_t byteEnd = right ? lastColumn + 1 : m_rowBytes;
  int bits = m_type.BitsPerPixel();
  if (HasWholeBytes(m_type)) {
    int64_t bytesPerPixel = bits / 8;
    byteStart -= byteStart % bytesPerPixel;
    byteEnd = (byteEnd + bytesPerPixel - 1) / bytesPerPixel * bytesPerPixel;
    byteEnd = std::min<int64_t>(byteEnd, m_rowBytes);
  }
  // Pixel columns stay within the width: bytes beyond a row's pixels may be
  // kept but never become pixels.
  int64_t pixelStart = std::min<int64_t>(byteStart * 8 / std::max(bits, 1), m_width);
  int64_t pixelEnd = std::min<int64_t>(byteEnd * 8 / std::max(bits, 1), m_width);
  uint32_t y0 = top ? static_cast<uint32_t>(firstRow) : 0;
  uint32_t y1 = bottom ? static_cast<uint32_t>(lastRow + 1) : m_height;
  rect = Rect(static_cast<int32_t>(pixelStart), static_cast<int32_t>(y0), static_cast<int32_t>(pixelEnd),
              static_cast<int32_t>(y1));
  return CopyByteColumns(*this, byteStart, byteEnd, y0, y1, pixelEnd - pixelStart);
}

Bitmap BitmapView::Clip(Rect rect) const {
  rect.Intersection(Rect(0, 0, static_cast<int32_t>(std::min<uint32_t>(m_width, INT32_MAX)),
                         static_cast<int32_t>(std::min<uint32_t>(m_height, INT32_MAX))));
  if (rect.IsEmpty() || !m_data) return Bitmap();
  if (rect == Rect(0, 0, static_cast<int32_t>(m_width), static_cast<int32_t>(m_height))) return Copy(0);
  int64_t bits = m_type.BitsPerPixel();
  int64_t x0 = rect.minX, x1 = rect.maxX;
  uint32_t y0 = static_cast<uint32_t>(rect.minY), y1 = static_cast<uint32_t>(rect.maxY);
  int64_t shift = (x0 * bits) % 8;
  if (shift == 0) return CopyByteColumns(*this, x0 * bits / 8, (x1 * bits + 7) / 8, y0, y1, x1 - x0);

  // A format below 8 bits per pixel cut inside a byte: the bits are moved
  // so that pixel x0 becomes the first pixel of each row.
  Bitmap result(m_type, static_cast<int>(x1 - x0), static_cast<int>(y1 - y0), 0, m_palette);
  int64_t sourceStart = x0 * bits / 8;
  int64_t sourceEnd = (x1 * bits + 7) / 8;
  for (uint32_t y = y0; y < y1; y++) {
    const uint8_t* source = Row(y);
    uint8_t* dest = result.Row(y - y0);
    for (int32_t i = 0; i < result.RowBytes(); i++) {
      int64_t s = sourceStart + i;
      uint32_t high = s < sourceEnd ? source[s] : 0;
      uint32_t low = s + 1 < sourceEnd ? source[s + 1] : 0;
      dest[i] = static_cast<uint8_t>(high << shift | low >> (8 - shift));
    }
  }
  return result;
}

}  // namespace VeldspireCore
