// The serialised form of bitmaps, and the recognition of PNG and JPEG data.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>

#include "base/veldspire_stream.h"
#include "graphics/veldspire_bitmap.h"

namespace VeldspireCore {

namespace {

// The pixel bytes are read in pieces of this size, so that a header that
// claims more bytes than the stream holds allocates little before it fails.
constexpr size_t KReadPieceSize = 1 << 20;

// A palette index byte addresses at most 256 entries.
constexpr uint64_t KMaxPaletteSize = 256;

// Reads a varint that must fit in 32 bits.
uint32_t ReadUint32Varint(InputStream& stream) {
  uint64_t value = stream.ReadUint();
  if (value > std::numeric_limits<uint32_t>::max()) throw Result(KErrorCorrupt);
  return static_cast<uint32_t>(value);
}

// Reads exactly count bytes to `into`; a stream that ends early gives
// KErrorCorrupt.
void ReadPixelBytes(InputStream& stream, uint8_t* into, size_t count) {
  size_t got = 0;
  try {
    stream.ReadBytes(into, count, got);
  } catch (const Result& error) {
    if (error.Code() == KErrorEndOfData) throw Result(KErrorCorrupt);
    throw;
  }
  if (got < count) throw Result(KErrorCorrupt);
}

// Every index of a palette bitmap must lie inside its palette.
bool IndicesInPalette(const BitmapView& view) {
  size_t paletteSize = view.PalettePtr() ? view.PalettePtr()->size() : 0;
  // Rows without pixels hold no indices: a bitmap of width 0 may claim
  // billions of them.
  if (paletteSize >= 256 || view.Width() == 0) return true;
  for (uint32_t y = 0; y < view.Height(); y++) {
    const uint8_t* row = view.Row(y);
    const uint8_t* end = row + view.Width();
    if (std::any_of(row, end, [paletteSize](uint8_t index) { return index >= paletteSize; })) return false;
  }
  return true;
}

constexpr uint8_t KPngSignature[8] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};

}  // namespace

Result BitmapView::Write(OutputStream& stream) const {
  try {
    stream.WriteUint(static_cast<uint64_t>(m_type.Value()));
    stream.WriteUint(static_cast<uint64_t>(m_width));
    stream.WriteUint(static_cast<uint64_t>(m_height));
    stream.WriteUint(static_cast<uint64_t>(static_cast<uint32_t>(m_rowBytes)));
    if (m_data && ByteCount()) stream.Write(m_data, ByteCount());
    size_t paletteSize = m_palette ? m_palette->size() : 0;
    stream.WriteUint(static_cast<uint64_t>(paletteSize));
    for (size_t i = 0; i < paletteSize; i++) stream.WriteUint32((*m_palette)[i].Value());
  } catch (...) {
    return CurrentExceptionResult();
  }
  return KErrorNone;
}

Bitmap Bitmap::Read(Result& result, InputStream& stream) {
  result = KErrorNone;
  try {
    BitmapType type = ReadUint32Varint(stream);
    uint32_t width = ReadUint32Varint(stream);
    uint32_t height = ReadUint32Varint(stream);
    uint32_t rowBytes = ReadUint32Varint(stream);
    // The form comes from map files and servers: a header that does not
    // describe a bitmap the engine can hold is corrupt.
    if (!type.IsKnown() || width > static_cast<uint32_t>(std::numeric_limits<int32_t>::max()) ||
        height > static_cast<uint32_t>(std::numeric_limits<int32_t>::max()) ||
        rowBytes > static_cast<uint32_t>(std::numeric_limits<int32_t>::max()) ||
        rowBytes < static_cast<uint64_t>(type.MinRowBytes(width))) {
      throw Result(KErrorCorrupt);
    }
    uint64_t byteCount = static_cast<uint64_t>(rowBytes) * height;
    if (byteCount > std::numeric_limits<uint32_t>::max()) throw Result(KErrorCorrupt);

    // Read a piece at a time into a block that at least doubles as it grows.
    const size_t count = static_cast<size_t>(byteCount);
    Bytes bytes;
    size_t capacity = 0;
    for (size_t have = 0; have < count;) {
      const size_t piece = std::min(count - have, KReadPieceSize);
      if (have + piece > capacity) {
        capacity = std::min(count, std::max(have + piece, 2 * capacity));
        void* grown = std::realloc(bytes.get(), capacity);
        if (!grown) throw std::bad_alloc();
        static_cast<void>(bytes.release());
        bytes.reset(static_cast<uint8_t*>(grown));
      }
      ReadPixelBytes(stream, bytes.get() + have, piece);
      have += piece;
    }
    uint64_t paletteSize = stream.ReadUint();
    if (paletteSize > KMaxPaletteSize) throw Result(KErrorCorrupt);
    std::shared_ptr<Palette> palette;
    if (paletteSize) {
      palette = std::make_shared<Palette>(static_cast<size_t>(paletteSize));
      for (Color& c : *palette) c = stream.ReadUint32();
    }

    Bitmap bitmap;
    bitmap.m_type = type;
    bitmap.m_width = width;
    bitmap.m_height = height;
    bitmap.m_rowBytes = static_cast<int32_t>(rowBytes);
    bitmap.m_palette = std::move(palette);
    bitmap.TakeBytes(std::move(bytes));
    if (type.IsPalettized() && !IndicesInPalette(bitmap)) throw Result(KErrorCorrupt);
    return bitmap;
  } catch (...) {
    result = CurrentExceptionResult();
  }
  if (result == KErrorNone) result = KErrorGeneral;
  return Bitmap();
}

Bitmap::Bitmap(InputStream& stream) {
  int64_t start = stream.Position();
  uint8_t head[8];
  size_t got = 0;
  stream.ReadBytes(head, sizeof head, got);
  stream.Seek(start);
  if (got == sizeof head && std::memcmp(head, KPngSignature, sizeof head) == 0) {
    *this = CreateBitmapFromPng(stream);
  } else if (got >= 3 && head[0] == 0xFF && head[1] == 0xD8 && head[2] == 0xFF) {
    *this = CreateBitmapFromJpg(stream);
  } else {
    throw Result(KErrorUnknownDataFormat);
  }
}

}  // namespace VeldspireCore
