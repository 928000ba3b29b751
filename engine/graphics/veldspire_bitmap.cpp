/*
 * Turns stored pixels into colours and manages the pixel memory of owning bitmaps. A caller asks a
 * view once for the reader that matches its type, then calls that function per pixel with the same
 * view. The other half creates, copies, moves and frees pixel blocks: a new block is filled first
 * and then handed to TakeBytes, which updates the owner and the raw pointer that the view methods
 * read. Palettes are shared between copies, while pixel bytes are not.
 */
#include "graphics/veldspire_bitmap.h"

#include <cassert>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>

namespace VeldspireCore {

namespace {

// Pixel readers. Each wraps the position so that a pattern tiles the plane;
// ColorFunction hands them out only for non-empty views.

Color ReadUnsupported(const BitmapView&, unsigned, unsigned) { return Color(0); }

Color ReadMono1Bit(const BitmapView& view, unsigned x, unsigned y) {
  x %= view.Width();
  const uint8_t* row = view.Row(y % view.Height());
  // The leftmost pixel is the highest bit: x = 10 reads byte 1 and shifts by 5.
  return (row[x >> 3] >> (7 - (x & 7))) & 1 ? Color(0xFF000000) : Color(0);
}

Color ReadMono8Bit(const BitmapView& view, unsigned x, unsigned y) {
  const uint8_t* row = view.Row(y % view.Height());
  return Color(static_cast<uint32_t>(row[x % view.Width()]) << 24);
}

Color ReadMono16Bit(const BitmapView& view, unsigned x, unsigned y) {
  const uint8_t* p = view.Row(y % view.Height()) + (x % view.Width()) * 2;
  uint32_t value = static_cast<uint32_t>(p[0]) << 8 | p[1];
  // Samples are stored high byte first. Dividing by 257 scales 0..65535 to 0..255 exactly at both
  // ends, since 65535 / 257 = 255.
  return Color((value / 257) << 24);
}

Color ReadColor16Bit(const BitmapView& view, unsigned x, unsigned y) {
  const uint8_t* p = view.Row(y % view.Height()) + (x % view.Width()) * 2;
  uint32_t word = static_cast<uint32_t>(p[1]) << 8 | p[0];
  uint32_t red = word >> 11;
  uint32_t green = (word >> 5) & 0x3F;
  uint32_t blue = word & 0x1F;
  // The top bits of each channel are repeated in its low bits so that full intensity stays full:
  // red 31 gives 248 | 7 = 255.
  return Color::FromRgba(red << 3 | red >> 2, green << 2 | green >> 4, blue << 3 | blue >> 2, 255);
}

Color ReadColor24Bit(const BitmapView& view, unsigned x, unsigned y) {
  const uint8_t* p = view.Row(y % view.Height()) + (x % view.Width()) * 3;
  return Color::FromRgba(p[2], p[1], p[0], 255);
}

Color ReadColor32Bit(const BitmapView& view, unsigned x, unsigned y) {
  const uint8_t* p = view.Row(y % view.Height()) + (x % view.Width()) * 4;
  // Bytes lie in memory as alpha, blue, green, red, the order that UnPalettize writes.
  return Color::FromRgba(p[3], p[2], p[1], p[0]);
}

Color ReadPalette8Bit(const BitmapView& view, unsigned x, unsigned y) {
  const Palette* palette = view.PalettePtr();
  if (!palette) return Color(0);
  uint8_t index = view.Row(y % view.Height())[x % view.Width()];
  return index < palette->size() ? (*palette)[index] : Color(0);
}

}  // namespace

BitmapView::ColorFunctionType BitmapView::ColorFunction() const noexcept {
  // The readers take remainders by width and height, so a zero size must not reach them.
  if (IsEmpty()) return ReadUnsupported;
  switch (m_type.Value()) {
    case BitmapType::KMono1Bit:
      return ReadMono1Bit;
    case BitmapType::KMono8Bit:
      return ReadMono8Bit;
    case BitmapType::KMono16Bit:
      return ReadMono16Bit;
    case BitmapType::KColor16Bit:
      return ReadColor16Bit;
    case BitmapType::KColor24Bit:
      return ReadColor24Bit;
    case BitmapType::KColor32Bit:
      return ReadColor32Bit;
    case BitmapType::KPalette8Bit:
      return ReadPalette8Bit;
    default:
      return ReadUnsupported;
  }
}

Bitmap::Bitmap(BitmapType type, int width, int height, int rowBytes, std::shared_ptr<Palette> palette) {
  if (width < 0) width = 0;
  if (height < 0) height = 0;
  int64_t minRowBytes = type.MinRowBytes(width);
  // Worked out in 64 bits, so that a wide row is caught by the limit check below before it is
  // narrowed to int32_t.
  int64_t row = rowBytes > minRowBytes ? rowBytes : minRowBytes;
  if (row > std::numeric_limits<int32_t>::max()) throw std::bad_alloc();
  m_type = type;
  m_width = static_cast<uint32_t>(width);
  m_height = static_cast<uint32_t>(height);
  m_rowBytes = static_cast<int32_t>(row);
  m_palette = std::move(palette);
  size_t count = ByteCount();
  if (count) TakeBytes(AllocateBytes(count, true));
}

Bitmap::Bitmap(const BitmapView& view) : BitmapView() { *this = view; }

Bitmap::Bitmap(const Bitmap& other)
    : BitmapView(other.m_type, other.m_width, other.m_height, other.m_rowBytes, nullptr, other.m_palette) {
  const size_t count = other.m_data ? other.ByteCount() : 0;
  if (count) {
    Bytes bytes = AllocateBytes(count, false);
    std::memcpy(bytes.get(), other.m_data, count);
    TakeBytes(std::move(bytes));
  }
}

Bitmap::Bitmap(Bitmap&& other) noexcept
    : BitmapView(other.m_type, other.m_width, other.m_height, other.m_rowBytes, nullptr, other.m_palette) {
  TakeBytes(std::move(other.m_bytes));
  // Moving the owner leaves the source's m_data pointing at the moved block; this clears it.
  other.TakeBytes(nullptr);
  other.m_width = other.m_height = 0;
  other.m_rowBytes = 0;
}

Bitmap& Bitmap::operator=(Bitmap&& other) noexcept {
  // Without this test a self-move would free its own pixels in the clearing steps below.
  if (this == &other) return *this;
  m_type = other.m_type;
  m_width = other.m_width;
  m_height = other.m_height;
  m_rowBytes = other.m_rowBytes;
  m_palette = other.m_palette;
  TakeBytes(std::move(other.m_bytes));
  other.TakeBytes(nullptr);
  other.m_width = other.m_height = 0;
  other.m_rowBytes = 0;
  return *this;
}

Bitmap& Bitmap::operator=(const Bitmap& other) {
  // The cast selects the BitmapView overload; without it this operator would call itself
  // endlessly.
  if (this != &other) *this = static_cast<const BitmapView&>(other);
  return *this;
}

Bitmap& Bitmap::operator=(const BitmapView& view) {
  // ByteCount() converts the row bytes to size_t, where a negative value would become a huge
  // count.
  assert(view.RowBytes() >= 0);
  // Copied into a new buffer first, so that a view of this bitmap's own
  // bytes can be assigned to it.
  Bytes bytes;
  const size_t count = view.Data() ? view.ByteCount() : 0;
  if (count) {
    bytes = AllocateBytes(count, false);
    std::memcpy(bytes.get(), view.Data(), count);
  }
  // Fields change only after allocation and copying have succeeded, so a bad_alloc leaves the
  // bitmap as it was.
  m_type = view.Type();
  m_width = view.Width();
  m_height = view.Height();
  m_rowBytes = view.RowBytes();
  m_palette = view.SharedPalette();
  TakeBytes(std::move(bytes));
  return *this;
}

void Bitmap::FreeBytes::operator()(uint8_t* bytes) const noexcept { std::free(bytes); }

Bitmap::Bytes Bitmap::AllocateBytes(size_t count, bool zeroed) {
  // malloc(0) may return null, which would be reported as bad_alloc, so callers skip a count of 0.
  void* bytes = zeroed ? std::calloc(count, 1) : std::malloc(count);
  if (!bytes) throw std::bad_alloc();
  return Bytes(static_cast<uint8_t*>(bytes));
}

void Bitmap::TakeBytes(Bytes bytes) noexcept {
  m_bytes = std::move(bytes);
  m_data = m_bytes.get();
}

}  // namespace VeldspireCore
