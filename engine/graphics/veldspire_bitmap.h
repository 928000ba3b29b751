// BitmapView (pixels owned elsewhere, with the image operations) and Bitmap
// (a view over pixel bytes it owns).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "base/veldspire_result.h"
#include "graphics/veldspire_bitmap_type.h"
#include "graphics/veldspire_color.h"

namespace VeldspireCore {

class Bitmap;
class InputStream;
class MPath;
class OutputStream;
class Rect;

// A view of pixels that someone else owns; valid while the owner keeps the
// bytes unchanged. Rows run top to bottom, `RowBytes()` apart; pixel (x, y)
// of a format with whole bytes starts at Data() + y * RowBytes() + x *
// bytes per pixel.
class BitmapView {
 public:
  // The pixel reader of a format: the colour at (x mod width, y mod height).
  using ColorFunctionType = Color (*)(const BitmapView& view, unsigned x, unsigned y);

  BitmapView() noexcept = default;
  BitmapView(BitmapType type, uint32_t width, uint32_t height, int32_t rowBytes, uint8_t* data,
             std::shared_ptr<Palette> palette = nullptr) noexcept
      : m_data(data),
        m_palette(std::move(palette)),
        m_width(width),
        m_height(height),
        m_rowBytes(rowBytes),
        m_type(type) {}

  uint8_t* Data() const noexcept { return m_data; }
  const std::shared_ptr<Palette>& SharedPalette() const noexcept { return m_palette; }
  const Palette* PalettePtr() const noexcept { return m_palette.get(); }
  uint32_t Width() const noexcept { return m_width; }
  uint32_t Height() const noexcept { return m_height; }
  int32_t RowBytes() const noexcept { return m_rowBytes; }
  BitmapType Type() const noexcept { return m_type; }
  bool IsEmpty() const noexcept { return m_width == 0 || m_height == 0; }
  uint8_t* Row(uint32_t y) const noexcept { return m_data + static_cast<ptrdiff_t>(y) * m_rowBytes; }
  // The number of pixel bytes: height x row bytes.
  size_t ByteCount() const noexcept { return static_cast<size_t>(m_height) * static_cast<size_t>(m_rowBytes); }

  // The pixel reader for this view's type; the unsupported reader (always
  // transparent black) for an empty view or an unknown type.
  ColorFunctionType ColorFunction() const noexcept;

  // The bitmap with `margin` empty pixels added on every side.
  Bitmap Copy(int margin) const;
  // A blurred 8-bit coverage bitmap grown by the blur radius on every side;
  // any other bitmap is returned as a copy.
  Bitmap Blur(bool gaussian, double width) const;
  // A 32-bit colour copy of an 8-bit bitmap with a palette; others copied.
  Bitmap UnPalettize() const;
  // The bitmap without its empty margins on the chosen sides; `rect`
  // receives the kept rectangle in this view's pixels.
  Bitmap Trim(Rect& rect, bool left, bool right, bool top, bool bottom) const;
  // The part inside a rectangle (limited to the bitmap).
  Bitmap Clip(Rect rect) const;
  // The part inside a path's bounding box (path in 64ths of a pixel,
  // rounded outwards to whole pixels), limited to the bitmap; for 8-bit
  // coverage bitmaps the pixels that the path covers by less than half
  // become 0. `rect` receives the part's pixels, all zeros when the path
  // lies wholly outside.
  Bitmap Clip(const MPath& path, Rect& rect) const;

  // The serialised form: type, width, height, row bytes, pixels, palette.
  Result Write(OutputStream& stream) const;
  // Encodes a PNG image, indexed when `palettize` is set or the bitmap is a
  // palette bitmap, otherwise RGBA. Types 96 and 136 only.
  Result WritePng(OutputStream& stream, bool palettize) const;
  // An 8-bit palette bitmap of at most 256 colours (entry 0 transparent) of
  // a 24- or 32-bit colour bitmap; other bitmaps are returned as a copy.
  Bitmap Palettize() const;

 protected:
  uint8_t* m_data = nullptr;
  std::shared_ptr<Palette> m_palette;
  uint32_t m_width = 0;
  uint32_t m_height = 0;
  int32_t m_rowBytes = 0;
  BitmapType m_type = BitmapType::KMono8Bit;
};

// A bitmap owning its pixel bytes (height x row bytes of them).
class Bitmap : public BitmapView {
 public:
  // Empty: no data, size 0 x 0, type 8.
  Bitmap() noexcept = default;
  // A zero-filled bitmap; row bytes are raised to the least the width
  // needs, so 0 asks for the minimum. A negative size is taken as 0.
  // Throws std::bad_alloc when the size cannot be held.
  Bitmap(BitmapType type, int width, int height, int rowBytes = 0, std::shared_ptr<Palette> palette = nullptr);
  // A deep copy of a view's pixels, sharing its palette.
  explicit Bitmap(const BitmapView& view);
  // Decodes a PNG or JPEG image recognised by its first bytes; throws a
  // Result: 11 for neither, 36 or 37 for a failed decoding, 7 for a format
  // the engine does not read.
  explicit Bitmap(InputStream& stream);
  Bitmap(const Bitmap& other);
  // The pixel bytes move; the source keeps its type and palette and is left
  // with no data and size 0.
  Bitmap(Bitmap&& other) noexcept;
  Bitmap& operator=(Bitmap&& other) noexcept;
  Bitmap& operator=(const Bitmap& other);
  Bitmap& operator=(const BitmapView& view);

  // Reads the serialised form; on failure `result` receives the code (10 for
  // a corrupt form) and the bitmap is empty. Never throws.
  static Bitmap Read(Result& result, InputStream& stream);

 private:
  // Pixel bytes from the C allocator: a zero-filled bitmap takes them from
  // calloc, which hands over memory the system has just mapped (already
  // zero) without writing it, so pages a drawing never touches are never
  // faulted in.
  struct FreeBytes {
    void operator()(uint8_t* bytes) const noexcept;
  };
  using Bytes = std::unique_ptr<uint8_t[], FreeBytes>;
  // `count` bytes, zero-filled or not; throws std::bad_alloc.
  static Bytes AllocateBytes(size_t count, bool zeroed);
  void TakeBytes(Bytes bytes) noexcept;

  Bytes m_bytes;
};

// The image decoders behind Bitmap(InputStream&); they throw a Result.
Bitmap CreateBitmapFromPng(InputStream& stream);
Bitmap CreateBitmapFromJpg(InputStream& stream);

}  // namespace VeldspireCore
