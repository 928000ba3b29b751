// BitmapType: the pixel formats of bitmaps, and Palette.
#pragma once

#include <cstdint>
#include <vector>

#include "graphics/veldspire_color.h"

namespace VeldspireCore {

// A pixel format: the low 6 bits are the bits per pixel, bit 6 marks colour
// and bit 7 a palette.
class BitmapType {
 public:
  static constexpr uint32_t KMono1Bit = 1;       // bit 7 of a byte is its leftmost pixel
  static constexpr uint32_t KMono8Bit = 8;       // one coverage (alpha) byte
  static constexpr uint32_t KMono16Bit = 16;     // big-endian 16-bit grey or coverage
  static constexpr uint32_t KColor16Bit = 80;    // little-endian word: red 11-15, green 5-10, blue 0-4
  static constexpr uint32_t KColor24Bit = 88;    // bytes blue, green, red; opaque
  static constexpr uint32_t KColor32Bit = 96;    // bytes alpha, blue, green, red; premultiplied
  static constexpr uint32_t KPalette8Bit = 136;  // one palette index byte

  static constexpr uint32_t KBitsPerPixelMask = 63;
  static constexpr uint32_t KColored = 64;
  static constexpr uint32_t KPalettized = 128;

  constexpr BitmapType(uint32_t value = KMono8Bit) noexcept : m_value(value) {}
  constexpr operator uint32_t() const noexcept { return m_value; }
  constexpr uint32_t Value() const noexcept { return m_value; }

  constexpr int BitsPerPixel() const noexcept { return m_value & KBitsPerPixelMask; }
  // Bytes per pixel of a format with whole bytes per pixel.
  constexpr int BytesPerPixel() const noexcept { return (m_value >> 3) & 7; }
  constexpr bool IsColored() const noexcept { return (m_value & KColored) != 0; }
  constexpr bool IsPalettized() const noexcept { return (m_value & KPalettized) != 0; }
  // One of the formats listed above.
  constexpr bool IsKnown() const noexcept {
    return m_value == KMono1Bit || m_value == KMono8Bit || m_value == KMono16Bit || m_value == KColor16Bit ||
           m_value == KColor24Bit || m_value == KColor32Bit || m_value == KPalette8Bit;
  }
  // The least row bytes of `width` pixels (0 for a negative width).
  constexpr int64_t MinRowBytes(int64_t width) const noexcept {
    return width <= 0 ? 0 : (width * BitsPerPixel() + 7) >> 3;
  }

 private:
  uint32_t m_value;
};

// The colours of a palette bitmap, shared between bitmaps by shared pointer.
using Palette = std::vector<Color>;

}  // namespace VeldspireCore
