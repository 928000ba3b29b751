// JPEG decoding through libjpeg, reading from the engine's streams.
//
// libjpeg's error exit long-jumps back into DecodeJpegImage, which holds only
// plain data, so that no C++ object is skipped; the bitmap is allocated by
// the caller before decoding starts.
#include <cstdio>  // jpeglib.h needs FILE and size_t first

#include <jerror.h>
#include <jpeglib.h>

#include <algorithm>
#include <csetjmp>
#include <cstdint>
#include <cstring>
#include <new>

#include "base/veldspire_stream.h"
#include "graphics/veldspire_bitmap.h"

namespace VeldspireCore {

namespace {

// The most memory the decoder's working buffers may take, and the largest
// bitmap it makes.
constexpr long KJpegMaxWorkingMemory = 256L << 20;
constexpr uint64_t KJpegMaxBitmapBytes = uint64_t(1) << 30;

// libjpeg's error manager with the jump target of MyJpgErrorExit.
struct JpegErrorManager {
  jpeg_error_mgr manager;
  jmp_buf jump;
};

void MyJpgErrorExit(j_common_ptr info) {
  auto* errors = reinterpret_cast<JpegErrorManager*>(info->err);
  longjmp(errors->jump, 1);
}

// Hands the stream's own blocks to libjpeg without copying them.
struct JpegStreamSource {
  jpeg_source_mgr manager;
  InputStream* stream;
  bool startOfFile;
  JOCTET endOfImage[2];

  static void DoNothing(j_decompress_ptr) {}

  static boolean Fill(j_decompress_ptr info) {
    auto* source = reinterpret_cast<JpegStreamSource*>(info->src);
    const uint8_t* block = nullptr;
    size_t length = 0;
    bool failed = false;
    try {
      source->stream->Read(block, length);
    } catch (...) {
      failed = true;
    }
    if (failed) ERREXIT(info, JERR_FILE_READ);
    if (length == 0) {
      if (source->startOfFile) ERREXIT(info, JERR_INPUT_EMPTY);
      // The data ended early: an end-of-image marker lets libjpeg finish
      // with what it has.
      source->endOfImage[0] = 0xFF;
      source->endOfImage[1] = JPEG_EOI;
      block = source->endOfImage;
      length = 2;
    } else {
      source->startOfFile = false;
    }
    source->manager.next_input_byte = block;
    source->manager.bytes_in_buffer = length;
    return TRUE;
  }

  static void Skip(j_decompress_ptr info, long count) {
    if (count <= 0) return;
    auto* source = reinterpret_cast<JpegStreamSource*>(info->src);
    while (static_cast<size_t>(count) > source->manager.bytes_in_buffer) {
      count -= static_cast<long>(source->manager.bytes_in_buffer);
      Fill(info);
    }
    source->manager.next_input_byte += count;
    source->manager.bytes_in_buffer -= static_cast<size_t>(count);
  }
};

struct JpegDecoder {
  jpeg_decompress_struct info;
  JpegErrorManager errors;
  JpegStreamSource source;
  bool created;
};

// Reads the header and starts decompressing; false after a libjpeg error.
// The caller then allocates the bitmap and calls ReadJpegRows.
bool StartJpegImage(JpegDecoder* decoder, InputStream* stream) {
  decoder->info.err = jpeg_std_error(&decoder->errors.manager);
  decoder->errors.manager.error_exit = MyJpgErrorExit;
  if (setjmp(decoder->errors.jump)) return false;
  jpeg_create_decompress(&decoder->info);
  decoder->created = true;
  // Progressive and multi-scan images keep every coefficient of the image
  // in memory; a small file can claim a huge image, so that memory is
  // bounded (the library fails when it would need more).
  decoder->info.mem->max_memory_to_use = KJpegMaxWorkingMemory;
  JpegStreamSource& source = decoder->source;
  source.manager.next_input_byte = nullptr;
  source.manager.bytes_in_buffer = 0;
  source.manager.init_source = JpegStreamSource::DoNothing;
  source.manager.fill_input_buffer = JpegStreamSource::Fill;
  source.manager.skip_input_data = JpegStreamSource::Skip;
  source.manager.resync_to_restart = jpeg_resync_to_restart;
  source.manager.term_source = JpegStreamSource::DoNothing;
  source.stream = stream;
  source.startOfFile = true;
  decoder->info.src = &source.manager;
  jpeg_read_header(&decoder->info, TRUE);
  // Three-component output is asked for in blue, green, red order, the
  // order of 24-bit pixels, where the library offers it.
#ifdef JCS_EXTENSIONS
  if (decoder->info.out_color_space == JCS_RGB) decoder->info.out_color_space = JCS_EXT_BGR;
#endif
  // The bitmap is allocated whole before any row is decoded.
  const uint64_t bytes = uint64_t(decoder->info.image_width) * decoder->info.image_height *
                         uint64_t(std::max(decoder->info.num_components, 1));
  if (bytes > KJpegMaxBitmapBytes) ERREXIT(&decoder->info, JERR_IMAGE_TOO_BIG);
  jpeg_start_decompress(&decoder->info);
  return true;
}

// Reads every scanline into its bitmap row; false after a libjpeg error.
bool ReadJpegRows(JpegDecoder* decoder, uint8_t* data, ptrdiff_t rowBytes) {
  if (setjmp(decoder->errors.jump)) return false;
  jpeg_decompress_struct& info = decoder->info;
  while (info.output_scanline < info.output_height) {
    JSAMPROW row = data + static_cast<ptrdiff_t>(info.output_scanline) * rowBytes;
    jpeg_read_scanlines(&info, &row, 1);
  }
  jpeg_finish_decompress(&info);
  return true;
}

struct JpegDecoderGuard {
  JpegDecoder* decoder;
  ~JpegDecoderGuard() {
    if (decoder->created) jpeg_destroy_decompress(&decoder->info);
  }
};

}  // namespace

Bitmap CreateBitmapFromJpg(InputStream& stream) {
  auto decoder = std::make_unique<JpegDecoder>();
  std::memset(decoder.get(), 0, sizeof(JpegDecoder));
  JpegDecoderGuard guard{decoder.get()};
  if (!StartJpegImage(decoder.get(), &stream)) throw Result(KErrorJpegRead);

  const jpeg_decompress_struct& info = decoder->info;
  BitmapType type;
  if (info.output_components == 1) {
    type = BitmapType::KMono8Bit;
  } else if (info.output_components == 3) {
    type = BitmapType::KColor24Bit;
  } else {
    throw Result(KErrorUnimplemented);
  }
  Bitmap bitmap(type, static_cast<int>(info.output_width), static_cast<int>(info.output_height));
  if (bitmap.Data() && !ReadJpegRows(decoder.get(), bitmap.Data(), bitmap.RowBytes())) throw Result(KErrorJpegRead);
#ifndef JCS_EXTENSIONS
  if (type == BitmapType::KColor24Bit) {
    for (uint32_t y = 0; y < bitmap.Height(); y++) {
      uint8_t* p = bitmap.Row(y);
      for (uint32_t x = 0; x < bitmap.Width(); x++, p += 3) std::swap(p[0], p[2]);
    }
  }
#endif
  return bitmap;
}

}  // namespace VeldspireCore
