/*
 * Encodes small patterned images in memory with libpng and libjpeg and appends each result to the
 * caller's list as a named seed. The two public functions walk a table of forms and call the
 * matching encoder. A fatal library error jumps back into the encoder, which releases the
 * library's state and returns an empty vector, so a form that cannot be encoded costs its own seed
 * and not the run.
 */
#include "fuzz_image_seeds.h"

#include <algorithm>
#include <csetjmp>
#include <cstdlib>
#include <string>

#include <jpeglib.h>
#include <png.h>

namespace VeldspireFuzz {

namespace {

// Odd sizes, so that rows end within a byte and interlace passes and
// JPEG blocks are partly filled.
constexpr int KWidth = 13;
constexpr int KHeight = 7;

// libpng hands over its output in pieces, in order; the io pointer is the vector that EncodePng
// gave to png_set_write_fn.
void AppendPngBytes(png_structp png, png_bytep data, png_size_t length) {
  auto* bytes = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
  bytes->insert(bytes->end(), data, data + length);
}

// Passed in place of null, for which libpng would put in its own flush that takes the io pointer
// for a FILE.
void FlushNothing(png_structp) {}

// A PNG of the colour type and bit depth with a pattern of samples;
// palette images get a palette of every index the depth allows and a
// transparency chunk when asked, other types a transparent colour.
std::vector<uint8_t> EncodePng(int colorType, int depth, bool interlaced, bool transparency) {
  std::vector<uint8_t> bytes;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  // Either create call may have failed; png_destroy_write_struct accepts a pointer to a null png.
  if (!info) {
    png_destroy_write_struct(&png, nullptr);
    return {};
  }
  const int channels = colorType == PNG_COLOR_TYPE_RGB          ? 3
                       : colorType == PNG_COLOR_TYPE_RGB_ALPHA  ? 4
                       : colorType == PNG_COLOR_TYPE_GRAY_ALPHA ? 2
                                                                : 1;
  // Rounded up to whole bytes: 13 grey samples of 1 bit take (13 + 7) / 8 = 2 bytes, 13 RGB
  // samples of 16 bits take 78.
  const size_t rowBytes = (size_t(KWidth) * channels * depth + 7) / 8;
  std::vector<uint8_t> pixels(rowBytes * KHeight);
  // The second term shifts each row against the one above. With 13-byte rows, byte 13 opens row 1
  // and gets 13 * 37 + 11 = 492, which wraps to 236.
  for (size_t i = 0; i < pixels.size(); i++) pixels[i] = uint8_t(i * 37 + i / rowBytes * 11);
  std::vector<png_bytep> rows(KHeight);
  for (int y = 0; y < KHeight; y++) rows[size_t(y)] = pixels.data() + rowBytes * size_t(y);

  // libpng's default error handler jumps here, so this must be set before the first call below
  // that can fail. Neither png nor info changes after it, so both are still good to destroy.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return {};
  }
  png_set_write_fn(png, &bytes, AppendPngBytes, FlushNothing);
  png_set_IHDR(png, info, KWidth, KHeight, depth, colorType, interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  if (colorType == PNG_COLOR_TYPE_PALETTE) {
    // One entry for each index the depth can express, 2 for depth 1 and 256 for depth 8, so that
    // no pixel pattern points past the palette.
    std::vector<png_color> palette(size_t(1) << depth);
    std::vector<png_byte> alpha(palette.size());
    for (size_t i = 0; i < palette.size(); i++) {
      palette[i] = {png_byte(i * 67), png_byte(255 - i * 13), png_byte(i * 5)};
      alpha[i] = png_byte(255 - i * 97);
    }
    png_set_PLTE(png, info, palette.data(), int(palette.size()));
    // The chunk covers 129 of 256 entries at depth 8 but both entries at depth 1; by the PNG
    // standard, entries past its end are opaque.
    if (transparency) png_set_tRNS(png, info, alpha.data(), int(alpha.size() / 2 + 1), nullptr);
  } else if (transparency && (colorType == PNG_COLOR_TYPE_GRAY || colorType == PNG_COLOR_TYPE_RGB)) {
    png_color_16 key{};
    // Grey samples are packed from the top of the byte, so the shift brings the first one down to
    // its value: by 4 at depth 4, by 0 from depth 8 up.
    key.gray = png_uint_16(pixels[0] >> (8 - std::min(depth, 8)));
    key.red = key.green = key.blue = pixels[0];
    png_set_tRNS(png, info, nullptr, 0, &key);
  }
  // Writes the header chunks, so the palette and transparency must be set by now.
  png_write_info(png, info);
  // Takes all the rows at once and makes the interlace passes over them itself.
  png_write_image(png, rows.data());
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return bytes;
}

// The manager must stay the first member: libjpeg knows only its address, and JumpOnJpegError
// casts that back to the whole struct.
struct TJpegError {
  jpeg_error_mgr manager;
  std::jmp_buf jump;
};

// libjpeg requires that error_exit does not return; control goes on at the setjmp in EncodeJpeg.
void JumpOnJpegError(j_common_ptr info) { std::longjmp(reinterpret_cast<TJpegError*>(info->err)->jump, 1); }

// A JPEG of a pattern in grey or colour; `sampling` is the horizontal and
// vertical sampling of the first component (1 or 2).
std::vector<uint8_t> EncodeJpeg(bool color, int sampling, bool progressive, int restartRows, int quality) {
  jpeg_compress_struct info{};
  TJpegError error{};
  info.err = jpeg_std_error(&error.manager);
  error.manager.error_exit = JumpOnJpegError;
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  std::vector<uint8_t> bytes;
  if (setjmp(error.jump)) {
    jpeg_destroy_compress(&info);
    std::free(buffer);
    return {};
  }
  jpeg_create_compress(&info);
  jpeg_mem_dest(&info, &buffer, &size);
  info.image_width = KWidth;
  info.image_height = KHeight;
  info.input_components = color ? 3 : 1;
  info.in_color_space = color ? JCS_RGB : JCS_GRAYSCALE;
  // Chooses its defaults by in_color_space, so that must be set before, and the quality, sampling
  // and scan settings after, or they would be overwritten.
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, quality, TRUE);
  // With sampling 2 in colour the whole image fits in one unit of 16 by 16 pixels; with sampling 1
  // it takes two of 8 by 8.
  info.comp_info[0].h_samp_factor = info.comp_info[0].v_samp_factor = sampling;
  info.restart_in_rows = restartRows;
  if (progressive) jpeg_simple_progression(&info);
  jpeg_start_compress(&info, TRUE);
  std::vector<JSAMPLE> row(size_t(KWidth) * (color ? 3 : 1));
  while (info.next_scanline < info.image_height) {
    for (size_t i = 0; i < row.size(); i++) row[i] = JSAMPLE(i * 19 + info.next_scanline * 31);
    JSAMPROW rows[1] = {row.data()};
    jpeg_write_scanlines(&info, rows, 1);
  }
  // Flushes the last data and only then stores the final buffer and size, so the copy must come
  // after it.
  jpeg_finish_compress(&info);
  bytes.assign(buffer, buffer + size);
  jpeg_destroy_compress(&info);
  // The memory destination allocates with malloc and leaves the buffer to the caller; destroying
  // the compressor does not free it.
  std::free(buffer);
  return bytes;
}

}  // namespace

void PngSeeds(std::vector<Seed>& seeds) {
  struct TForm {
    const char* name;
    int colorType;
    std::vector<int> depths;
  };
  const TForm forms[] = {
      {"grey", PNG_COLOR_TYPE_GRAY, {1, 2, 4, 8, 16}},
      {"palette", PNG_COLOR_TYPE_PALETTE, {1, 2, 4, 8}},
      {"rgb", PNG_COLOR_TYPE_RGB, {8, 16}},
      {"grey_alpha", PNG_COLOR_TYPE_GRAY_ALPHA, {8, 16}},
      {"rgba", PNG_COLOR_TYPE_RGB_ALPHA, {8, 16}},
  };
  for (const TForm& form : forms) {
    for (int depth : form.depths) {
      for (int variant = 0; variant < 3; variant++) {
        // Plain, interlaced, and with a transparency chunk (which types
        // with an alpha channel do not take).
        if (variant == 2 && (form.colorType & PNG_COLOR_MASK_ALPHA)) continue;
        std::vector<uint8_t> bytes = EncodePng(form.colorType, depth, variant == 1, variant == 2);
        if (bytes.empty()) continue;
        const char* kind[] = {"", "_interlaced", "_transparent"};
        // The suffixes stand in the order of the variant numbers, which gives names such as grey8,
        // grey8_interlaced and grey8_transparent.
        seeds.push_back({std::string(form.name) + std::to_string(depth) + kind[variant], std::move(bytes)});
      }
    }
  }
}

void JpegSeeds(std::vector<Seed>& seeds) {
  struct TForm {
    const char* name;
    bool color;
    int sampling;
    bool progressive;
    int restartRows;
    int quality;
  };
  const TForm forms[] = {
      {"grey", false, 1, false, 0, 75},           {"grey_progressive", false, 1, true, 0, 90},
      {"colour_420", true, 2, false, 0, 75},      {"colour_444", true, 1, false, 0, 95},
      {"colour_restarts", true, 2, false, 1, 50}, {"colour_progressive", true, 2, true, 0, 75},
  };
  for (const TForm& form : forms) {
    std::vector<uint8_t> bytes =
        EncodeJpeg(form.color, form.sampling, form.progressive, form.restartRows, form.quality);
    if (!bytes.empty()) seeds.push_back({form.name, std::move(bytes)});
  }
}

}  // namespace VeldspireFuzz
