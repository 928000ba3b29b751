// PNG decoding and encoding through libpng, driven by the engine's streams.
//
// libpng reports errors by a long jump. Each long jump lands in a small
// function that holds only plain data (ReadPngImage, WritePngImage), so that
// no C++ object is skipped; the callers own the libpng structures through
// guards and convert the pixels after the jump target has returned.
#include <png.h>

#include <algorithm>
#include <csetjmp>
#include <cstring>
#include <new>
#include <vector>

#include "base/veldspire_stream.h"
#include "graphics/veldspire_bitmap.h"

namespace VeldspireCore {

namespace {

// libpng's read function: the requested bytes from the stream; fewer bytes,
// or a failing stream, raise a libpng error.
void ReadPngDataFromInputStream(png_structp png, png_bytep data, size_t length) {
  auto* stream = static_cast<InputStream*>(png_get_io_ptr(png));
  size_t got = 0;
  bool failed = false;
  try {
    stream->ReadBytes(data, length, got);
  } catch (...) {
    failed = true;
  }
  if (failed || got < length) png_error(png, "error reading from stream");
}

// libpng's write function: the bytes go to the stream.
void WritePngDataToOutputStream(png_structp png, png_bytep data, size_t length) {
  auto* stream = static_cast<OutputStream*>(png_get_io_ptr(png));
  bool failed = false;
  try {
    stream->Write(data, length);
  } catch (...) {
    failed = true;
  }
  if (failed) png_error(png, "error writing to stream");
}

struct PngReadGuard {
  png_structp png = nullptr;
  png_infop info = nullptr;
  ~PngReadGuard() {
    if (png) png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
  }
};

struct PngWriteGuard {
  png_structp png = nullptr;
  png_infop info = nullptr;
  ~PngWriteGuard() {
    if (png) png_destroy_write_struct(&png, info ? &info : nullptr);
  }
};

// What the decoder needs of a decoded image, copied out of libpng.
struct PngImage {
  png_uint_32 width = 0;
  png_uint_32 height = 0;
  int bitDepth = 0;
  int colorType = 0;
  png_bytepp rows = nullptr;
  int paletteSize = 0;
  png_color palette[256] = {};
  int transparencySize = 0;
  png_byte transparency[256] = {};
};

// Ancillary chunks that can be large and that the decoder does not use,
// each a four-letter name and a NUL.
constexpr png_byte KPngSkippedChunks[] = "eXIf\0iCCP\0iTXt\0sPLT\0tEXt\0zTXt";
// The largest ancillary chunk read, and the most ancillary chunks kept.
constexpr png_alloc_size_t KPngChunkMallocMax = 8000000;
constexpr png_uint_32 KPngChunkCacheMax = 1000;

// Reads the whole image, 16-bit samples stripped to 8 bits; false after a
// libpng error.
bool ReadPngImage(png_structp png, png_infop info, InputStream* stream, PngImage* image) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_set_read_fn(png, stream, ReadPngDataFromInputStream);
  // An ancillary chunk may claim any length, and libpng allocates and
  // clears a text or profile chunk's whole length before finding the data
  // short. The decoder uses none of them, so they (and unknown chunks) are
  // skipped unread; the limits bound what is still kept.
  png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, nullptr, 0);
  png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, KPngSkippedChunks,
                              static_cast<int>(sizeof KPngSkippedChunks / 5));
  png_set_chunk_malloc_max(png, KPngChunkMallocMax);
  png_set_chunk_cache_max(png, KPngChunkCacheMax);
  png_read_png(png, info, PNG_TRANSFORM_STRIP_16, nullptr);
  png_get_IHDR(png, info, &image->width, &image->height, &image->bitDepth, &image->colorType, nullptr, nullptr,
               nullptr);
  image->rows = png_get_rows(png, info);
  png_colorp palette = nullptr;
  int paletteSize = 0;
  if (png_get_PLTE(png, info, &palette, &paletteSize) && palette) {
    image->paletteSize = std::clamp(paletteSize, 0, 256);
    std::copy_n(palette, image->paletteSize, image->palette);
  }
  png_bytep transparency = nullptr;
  int transparencySize = 0;
  if (png_get_tRNS(png, info, &transparency, &transparencySize, nullptr) && transparency) {
    image->transparencySize = std::clamp(transparencySize, 0, 256);
    std::copy_n(transparency, image->transparencySize, image->transparency);
  }
  return true;
}

// Samples of 1, 2 or 4 bits, most significant first, each made a byte and
// multiplied by `scale`.
void UnpackSamples(const png_byte* source, uint8_t* dest, uint32_t width, int bitDepth, int scale) {
  int perByte = 8 / bitDepth;
  int mask = (1 << bitDepth) - 1;
  for (uint32_t x = 0; x < width; x++) {
    int shift = 8 - bitDepth * (1 + static_cast<int>(x % perByte));
    dest[x] = static_cast<uint8_t>(((source[x / perByte] >> shift) & mask) * scale);
  }
}

Bitmap ConvertPngImage(const PngImage& image) {
  int width = static_cast<int>(image.width);
  int height = static_cast<int>(image.height);
  int depth = image.bitDepth;
  switch (image.colorType) {
    case PNG_COLOR_TYPE_GRAY: {
      if (depth != 1 && depth != 2 && depth != 4 && depth != 8 && depth != 16) throw Result(KErrorUnimplemented);
      Bitmap bitmap(BitmapType::KMono8Bit, width, height);
      for (int y = 0; y < height; y++) {
        if (depth >= 8) {
          std::memcpy(bitmap.Row(y), image.rows[y], image.width);
        } else {
          UnpackSamples(image.rows[y], bitmap.Row(y), image.width, depth, 255 / ((1 << depth) - 1));
        }
      }
      return bitmap;
    }
    case PNG_COLOR_TYPE_PALETTE: {
      // Indices of 1, 2 and 4 bits are widened to bytes like those of 8.
      if (depth != 1 && depth != 2 && depth != 4 && depth != 8) throw Result(KErrorUnimplemented);
      std::shared_ptr<Palette> palette;
      if (image.paletteSize) {
        palette = std::make_shared<Palette>(image.paletteSize);
        for (int i = 0; i < image.paletteSize; i++) {
          int alpha = i < image.transparencySize ? image.transparency[i] : 255;
          Color c = Color::FromRgba(image.palette[i].red, image.palette[i].green, image.palette[i].blue, alpha);
          c.PremultiplyAlpha();
          (*palette)[i] = c;
        }
      }
      Bitmap bitmap(BitmapType::KPalette8Bit, width, height, 0, std::move(palette));
      for (int y = 0; y < height; y++) {
        if (depth == 8) {
          std::memcpy(bitmap.Row(y), image.rows[y], image.width);
        } else {
          UnpackSamples(image.rows[y], bitmap.Row(y), image.width, depth, 1);
        }
      }
      return bitmap;
    }
    case PNG_COLOR_TYPE_RGB:
    case PNG_COLOR_TYPE_GRAY_ALPHA:
    case PNG_COLOR_TYPE_RGB_ALPHA:
      break;
    default:
      throw Result(KErrorUnimplemented);
  }
  if (depth != 8 && depth != 16) throw Result(KErrorUnimplemented);
  Bitmap bitmap(BitmapType::KColor32Bit, width, height);
  for (int y = 0; y < height; y++) {
    const png_byte* s = image.rows[y];
    uint8_t* d = bitmap.Row(y);
    for (int x = 0; x < width; x++, d += 4) {
      switch (image.colorType) {
        case PNG_COLOR_TYPE_RGB:
          d[0] = 255, d[1] = s[2], d[2] = s[1], d[3] = s[0];
          s += 3;
          break;
        case PNG_COLOR_TYPE_GRAY_ALPHA: {
          uint8_t v = static_cast<uint8_t>(MulByte(s[0], s[1]));
          d[0] = s[1], d[1] = v, d[2] = v, d[3] = v;
          s += 2;
          break;
        }
        default: {
          int a = s[3];
          d[0] = static_cast<uint8_t>(a);
          d[1] = static_cast<uint8_t>(MulByte(s[2], a));
          d[2] = static_cast<uint8_t>(MulByte(s[1], a));
          d[3] = static_cast<uint8_t>(MulByte(s[0], a));
          s += 4;
          break;
        }
      }
    }
  }
  return bitmap;
}

// A premultiplied channel made straight again for writing. The straight
// value is the one nearest c x 255 / alpha among those that the decoder's
// (s x alpha + 255) >> 8 turns back into c, so that writing and reading
// give back every premultiplied colour exactly; a plain c / (alpha / 255)
// truncated loses one step for many colours (white at alpha 132 would come
// back as 131).
inline uint8_t Straight(int c, int alpha) {
  if (alpha == 255) return static_cast<uint8_t>(c);
  if (alpha == 0 || c == 0) return 0;
  if (c >= alpha) return 255;
  int lowest = (256 * c - 255 + alpha - 1) / alpha;
  int highest = (256 * c + alpha) / alpha - 1;
  int nearest = (c * 255 + alpha / 2) / alpha;
  return static_cast<uint8_t>(std::clamp(nearest, lowest, std::min(highest, 255)));
}

struct PngWriteImage {
  png_uint_32 width = 0;
  png_uint_32 height = 0;
  int colorType = 0;
  png_bytepp rows = nullptr;
  int paletteSize = 0;
  png_color palette[256] = {};
  png_byte transparency[256] = {};
};

// Encodes the image; false after a libpng error.
bool WritePngImage(png_structp png, png_infop info, OutputStream* stream, const PngWriteImage* image) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_set_IHDR(png, info, image->width, image->height, 8, image->colorType, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  if (image->colorType == PNG_COLOR_TYPE_PALETTE) {
    png_set_PLTE(png, info, image->palette, image->paletteSize);
    png_set_tRNS(png, info, image->transparency, image->paletteSize, nullptr);
  }
  png_set_rows(png, info, image->rows);
  png_set_write_fn(png, stream, WritePngDataToOutputStream, nullptr);
  png_write_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
  return true;
}

Result EncodePng(const BitmapView& view, OutputStream& stream) {
  PngWriteImage image;
  image.width = view.Width();
  image.height = view.Height();
  std::vector<png_bytep> rows(view.Height());
  std::vector<uint8_t> straight;
  if (view.Type() == BitmapType::KPalette8Bit) {
    const Palette* palette = view.PalettePtr();
    if (!palette || palette->empty()) return KErrorNoPalette;
    image.colorType = PNG_COLOR_TYPE_PALETTE;
    image.paletteSize = static_cast<int>(std::min<size_t>(palette->size(), 256));
    for (int i = 0; i < image.paletteSize; i++) {
      Color c = (*palette)[i];
      int a = c.Alpha();
      image.palette[i] = png_color{Straight(c.Red(), a), Straight(c.Green(), a), Straight(c.Blue(), a)};
      image.transparency[i] = static_cast<png_byte>(a);
    }
    for (uint32_t y = 0; y < view.Height(); y++) rows[y] = view.Row(y);
  } else {
    // Pixels alpha, blue, green, red, premultiplied, become straight red,
    // green, blue, alpha.
    image.colorType = PNG_COLOR_TYPE_RGB_ALPHA;
    size_t rowBytes = static_cast<size_t>(view.Width()) * 4;
    straight.resize(rowBytes * view.Height());
    for (uint32_t y = 0; y < view.Height(); y++) {
      const uint8_t* s = view.Row(y);
      uint8_t* d = straight.data() + y * rowBytes;
      rows[y] = d;
      for (uint32_t x = 0; x < view.Width(); x++, s += 4, d += 4) {
        int a = s[0];
        d[0] = Straight(s[3], a);
        d[1] = Straight(s[2], a);
        d[2] = Straight(s[1], a);
        d[3] = static_cast<uint8_t>(a);
      }
    }
  }
  image.rows = rows.data();

  PngWriteGuard guard;
  guard.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (!guard.png) return KErrorPngWrite;
  guard.info = png_create_info_struct(guard.png);
  if (!guard.info) return KErrorPngWrite;
  if (!WritePngImage(guard.png, guard.info, &stream, &image)) return KErrorPngWrite;
  return KErrorNone;
}

}  // namespace

Bitmap CreateBitmapFromPng(InputStream& stream) {
  PngReadGuard guard;
  guard.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (!guard.png) throw Result(KErrorPngRead);
  guard.info = png_create_info_struct(guard.png);
  if (!guard.info) throw Result(KErrorPngRead);
  auto image = std::make_unique<PngImage>();
  if (!ReadPngImage(guard.png, guard.info, &stream, image.get())) throw Result(KErrorPngRead);
  return ConvertPngImage(*image);
}

Result BitmapView::WritePng(OutputStream& stream, bool palettize) const {
  try {
    if (m_type != BitmapType::KColor32Bit && m_type != BitmapType::KPalette8Bit) return KErrorUnimplemented;
    // A palette bitmap is always written indexed: its bytes are indices.
    if (palettize && m_type == BitmapType::KColor32Bit) return EncodePng(Palettize(), stream);
    return EncodePng(*this, stream);
  } catch (...) {
    return CurrentExceptionResult();
  }
}

}  // namespace VeldspireCore
