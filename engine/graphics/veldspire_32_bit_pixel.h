// The pixels of 32-bit colour bitmaps: four bytes alpha, blue, green, red in
// memory, premultiplied, handled as one 32-bit word, and the one blending
// rule every drawing operation of the 32-bit context follows.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "base/veldspire_rect.h"
#include "graphics/veldspire_color.h"

namespace VeldspireCore::Pixel32 {

// Bit positions of the bytes within the word loaded from memory.
constexpr bool KLittleEndian = std::endian::native == std::endian::little;
constexpr int KAlphaShift = KLittleEndian ? 0 : 24;
constexpr int KBlueShift = KLittleEndian ? 8 : 16;
constexpr int KGreenShift = KLittleEndian ? 16 : 8;
constexpr int KRedShift = KLittleEndian ? 24 : 0;

constexpr uint32_t Make(uint32_t alpha, uint32_t blue, uint32_t green, uint32_t red) noexcept {
  return alpha << KAlphaShift | blue << KBlueShift | green << KGreenShift | red << KRedShift;
}
constexpr uint32_t Alpha(uint32_t pixel) noexcept { return (pixel >> KAlphaShift) & 0xFF; }
constexpr uint32_t Blue(uint32_t pixel) noexcept { return (pixel >> KBlueShift) & 0xFF; }
constexpr uint32_t Green(uint32_t pixel) noexcept { return (pixel >> KGreenShift) & 0xFF; }
constexpr uint32_t Red(uint32_t pixel) noexcept { return (pixel >> KRedShift) & 0xFF; }
// A colour value (red in its low byte) in pixel byte order, bytes as they are.
constexpr uint32_t FromColor(Color color) noexcept {
  return Make(static_cast<uint32_t>(color.Alpha()), static_cast<uint32_t>(color.Blue()),
              static_cast<uint32_t>(color.Green()), static_cast<uint32_t>(color.Red()));
}

// Every byte multiplied by m (0..255) as (x * m + 255) >> 8, two bytes per
// multiplication: each 16-bit lane holds at most 255 * 255 + 255.
constexpr uint32_t MulAll(uint32_t pixel, uint32_t m) noexcept {
  uint32_t even = (((pixel & 0x00FF00FF) * m + 0x00FF00FF) >> 8) & 0x00FF00FF;
  uint32_t odd = (((pixel >> 8) & 0x00FF00FF) * m + 0x00FF00FF) & 0xFF00FF00;
  return even | odd;
}

// Byte-wise sum, each byte kept to 8 bits.
constexpr uint32_t AddBytes(uint32_t x, uint32_t y) noexcept {
  return (((x & 0x00FF00FF) + (y & 0x00FF00FF)) & 0x00FF00FF) | (((x & 0xFF00FF00) + (y & 0xFF00FF00)) & 0xFF00FF00);
}

// The blending rule: an opaque source, or any source over an empty pixel
// (alpha 0, whatever its other bytes hold), replaces the pixel; otherwise
// each byte d becomes s + mul(d, 255 - source alpha).
constexpr uint32_t Blend(uint32_t destination, uint32_t source) noexcept {
  uint32_t a = Alpha(source);
  if (a == 255 || Alpha(destination) == 0) return source;
  return AddBytes(source, MulAll(destination, 255 - a));
}

// The source of a straight colour at effective alpha m.
constexpr uint32_t ColorSource(uint32_t m, uint32_t blue, uint32_t green, uint32_t red) noexcept {
  return Make(m, static_cast<uint32_t>(MulByte(static_cast<int>(blue), static_cast<int>(m))),
              static_cast<uint32_t>(MulByte(static_cast<int>(green), static_cast<int>(m))),
              static_cast<uint32_t>(MulByte(static_cast<int>(red), static_cast<int>(m))));
}

// Pixels of source bitmaps need not be aligned.
inline uint32_t Load(const uint8_t* p) noexcept {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

// Whether the 8 pixels from p all have alpha 0.
inline bool EmptyPixels8(const uint8_t* p) noexcept {
  uint64_t w[4];
  std::memcpy(w, p, sizeof(w));
  constexpr uint64_t KAlphas = uint64_t{0xFF} << KAlphaShift | uint64_t{0xFF} << (32 + KAlphaShift);
  return ((w[0] | w[1] | w[2] | w[3]) & KAlphas) == 0;
}

// Whether the `bytes` bytes from p are all 0.
inline bool ZeroBytes(const uint8_t* p, size_t bytes) noexcept {
  uint64_t any = 0;
  size_t i = 0;
  for (; i + 8 <= bytes; i += 8) {
    uint64_t w;
    std::memcpy(&w, p + i, sizeof(w));
    any |= w;
  }
  for (; i < bytes; i++) any |= p[i];
  return any == 0;
}

// The columns [begin, end) of a row of `width` pixels that a scan of a
// label layer reads: with the note of the row's held columns (`held`:
// first and end, first >= end for an empty row) only those, from the run of
// 8 pixels that holds the first. False for a row with nothing in it, whose
// note is then set empty.
template <typename THeld>
inline bool HeldRowColumns(const uint8_t* row, int width, THeld* held, int& begin, int& end) noexcept {
  begin = 0;
  end = width;
  if (held) {
    if (held->first >= held->end) return false;
    begin = held->first & ~7;
    end = held->end;
  }
  if (ZeroBytes(row + static_cast<ptrdiff_t>(begin) * 4, static_cast<size_t>(end - begin) * 4)) {
    if (held) *held = THeld{0, 0};
    return false;
  }
  return true;
}

// Turns the drawn pixels (alpha not 0) of a run of a label layer into
// reservations at the highest level (alpha 0, red 255); reservations stay.
inline void RetireDrawnPixels(uint32_t* p, int count) noexcept {
  for (int k = 0; k < count; k++)
    if (Alpha(p[k]) != 0) p[k] = 255u << KRedShift;
}

// Frees the reservations below the highest level of a run of a label
// layer; drawn pixels and reservations at that level stay.
inline void FreeLowReservations(uint32_t* p, int count) noexcept {
  for (int k = 0; k < count; k++)
    if (Alpha(p[k]) == 0 && Red(p[k]) < 255) p[k] = 0;
}

// Whether the 8 pixels from p are all 0 bytes.
inline bool ZeroPixels8(const uint8_t* p) noexcept {
  uint64_t w[4];
  std::memcpy(w, p, sizeof(w));
  return (w[0] | w[1] | w[2] | w[3]) == 0;
}

// The pixels of a width x height block placed with its top left pixel at
// (x, y), within `limit`; false when none remain. Computed in 64 bits, so
// no placement overflows.
inline bool PlaceBlock(int64_t x, int64_t y, int64_t width, int64_t height, const Rect& limit, Rect& area) noexcept {
  int64_t x0 = x > limit.minX ? x : limit.minX;
  int64_t y0 = y > limit.minY ? y : limit.minY;
  int64_t x1 = x + width < limit.maxX ? x + width : limit.maxX;
  int64_t y1 = y + height < limit.maxY ? y + height : limit.maxY;
  if (x0 >= x1 || y0 >= y1) return false;
  area = Rect(static_cast<int32_t>(x0), static_cast<int32_t>(y0), static_cast<int32_t>(x1), static_cast<int32_t>(y1));
  return true;
}

}  // namespace VeldspireCore::Pixel32
