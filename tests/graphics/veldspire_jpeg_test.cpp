// JPEG decoding against libjpeg's own decoding of the libjpeg test images
// and against their source image.
#include <cstdio>  // jpeglib.h needs FILE first

#include <jpeglib.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/veldspire_stream.h"
#include "graphics/veldspire_bitmap.h"
#include "support/veldspire_test_data.h"

using namespace VeldspireCore;

namespace {

// A decoding failure leaves here as a thrown Result, which the refusal tests catch and compare by
// code.
Bitmap DecodeImage(const std::string& bytes) {
  MemoryInputStream stream(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  return Bitmap(stream);
}

// Decodes with libjpeg's own memory source, as red, green, blue rows.
std::vector<uint8_t> ReferenceDecode(const std::string& bytes, int& width, int& height, int& components) {
  jpeg_decompress_struct info;
  jpeg_error_mgr errors;
  // The standard error manager ends the process on a fatal libjpeg error, so this helper must be
  // given only images that libjpeg can decode. Broken input goes through the engine's decoder
  // alone.
  info.err = jpeg_std_error(&errors);
  jpeg_create_decompress(&info);
  // The memory source reads the string in place without copying it, so bytes has to stay alive and
  // unchanged until decompression has finished.
  jpeg_mem_src(&info, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
  jpeg_read_header(&info, TRUE);
  jpeg_start_decompress(&info);
  width = static_cast<int>(info.output_width);
  height = static_cast<int>(info.output_height);
  components = info.output_components;
  std::vector<uint8_t> pixels(size_t(width) * height * components);
  // Each jpeg_read_scanlines call moves output_scanline on, which both ends the loop and picks the
  // next row's place. Rows lie back to back, the layout ToRgb also produces, so the two vectors
  // can be compared directly.
  while (info.output_scanline < info.output_height) {
    JSAMPROW row = pixels.data() + size_t(info.output_scanline) * width * components;
    jpeg_read_scanlines(&info, &row, 1);
  }
  jpeg_finish_decompress(&info);
  jpeg_destroy_decompress(&info);
  return pixels;
}

// The red, green, blue bytes of a 24-bit bitmap's pixels (stored blue,
// green, red) or the grey bytes of an 8-bit one.
std::vector<uint8_t> ToRgb(const BitmapView& bitmap) {
  // Every type other than 24-bit is stepped through one byte per pixel, so a 32-bit bitmap would
  // come out wrong; check the type before relying on the result.
  int components = bitmap.Type() == BitmapType::KColor24Bit ? 3 : 1;
  std::vector<uint8_t> out;
  for (uint32_t y = 0; y < bitmap.Height(); y++) {
    const uint8_t* p = bitmap.Row(y);
    for (uint32_t x = 0; x < bitmap.Width(); x++, p += components) {
      if (components == 3) {
        out.insert(out.end(), {p[2], p[1], p[0]});
      } else {
        out.push_back(p[0]);
      }
    }
  }
  return out;
}

// The pixels of a binary PPM file.
std::vector<uint8_t> ReadPpm(const std::string& path, int& width, int& height) {
  std::string text = VeldspireTest::ReadFileBytes(path);
  int maxValue = 0;
  int consumed = 0;
  EXPECT_EQ(std::sscanf(text.c_str(), "P6 %d %d %d%n", &width, &height, &maxValue, &consumed), 3);
  // One whitespace byte separates the maximum value from the pixels. For the header "P6 227 149
  // 255" consumed is 14, so the pixels start at offset 15.
  size_t start = static_cast<size_t>(consumed) + 1;
  return std::vector<uint8_t>(text.begin() + static_cast<ptrdiff_t>(start), text.end());
}

double Psnr(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  EXPECT_EQ(a.size(), b.size());
  double sum = 0;
  for (size_t i = 0; i < a.size() && i < b.size(); i++) sum += (a[i] - b[i]) * double(a[i] - b[i]);
  // Identical images have no error to divide by; infinity passes any finite lower bound a caller
  // sets.
  if (sum == 0) return INFINITY;
  // A mean squared error of 65.025 gives 10 * log10(1000) = 30 dB, so a bound of 30 asks for a
  // smaller error than that.
  return 10 * std::log10(255.0 * 255.0 / (sum / double(a.size())));
}

// Compresses pixels with libjpeg into memory: baseline, or progressive.
std::string Compress(const std::vector<uint8_t>& pixels, int width, int height, int components, J_COLOR_SPACE space,
                     bool progressive) {
  jpeg_compress_struct info;
  jpeg_error_mgr errors;
  info.err = jpeg_std_error(&errors);
  jpeg_create_compress(&info);
  // A null buffer with size 0 makes jpeg_mem_dest allocate the memory itself and enlarge it as
  // needed; the caller then owns it, hence the free below.
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&info, &buffer, &size);
  info.image_width = static_cast<JDIMENSION>(width);
  info.image_height = static_cast<JDIMENSION>(height);
  info.input_components = components;
  info.in_color_space = space;
  // The defaults depend on in_color_space, so that is set first. They also overwrite earlier
  // settings, so quality and progression have to follow.
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, 90, TRUE);
  if (progressive) jpeg_simple_progression(&info);
  jpeg_start_compress(&info, TRUE);
  while (info.next_scanline < info.image_height) {
    JSAMPROW row = const_cast<uint8_t*>(pixels.data()) + size_t(info.next_scanline) * width * components;
    jpeg_write_scanlines(&info, &row, 1);
  }
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  std::string bytes(reinterpret_cast<char*>(buffer), size);
  free(buffer);
  return bytes;
}

TEST(JpegTest, TestImagesDecodeAsLibjpegDoes) {
  VELDSPIRE_REQUIRE_SHARED_DATA(folder, "jpeg");
  int ppmWidth = 0, ppmHeight = 0;
  std::vector<uint8_t> original = ReadPpm(folder + "/testorig.ppm", ppmWidth, ppmHeight);
  std::string baseline = VeldspireTest::ReadFileBytes(folder + "/testorig.jpg");
  int width = 0, height = 0, components = 0;
  // This call also fills width and height, which the progressive case needs together with the
  // pixels, so it must come before the table of cases.
  std::vector<uint8_t> baselinePixels = ReferenceDecode(baseline, width, height, components);
  struct Case {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"baseline", baseline},
      {"arithmetic-coded", VeldspireTest::ReadFileBytes(folder + "/testimgari.jpg")},
      {"integer DCT", VeldspireTest::ReadFileBytes(folder + "/testimgint.jpg")},
      {"progressive", Compress(baselinePixels, width, height, 3, JCS_RGB, true)},
  };
  for (const Case& c : cases) {
    Bitmap bitmap = DecodeImage(c.bytes);
    ASSERT_EQ(bitmap.Type(), BitmapType::KColor24Bit) << c.name;
    EXPECT_EQ(bitmap.RowBytes(), int(bitmap.Width()) * 3) << c.name;
    int w = 0, h = 0, n = 0;
    std::vector<uint8_t> reference = ReferenceDecode(c.bytes, w, h, n);
    EXPECT_EQ(int(bitmap.Width()), w) << c.name;
    EXPECT_EQ(int(bitmap.Height()), h) << c.name;
    EXPECT_TRUE(ToRgb(bitmap) == reference) << c.name << " differs from libjpeg's own decoding";
    // The progressive image was compressed again from decoded pixels, a second loss, so it is held
    // only to libjpeg's decoding and not to the source image.
    if (w == ppmWidth && h == ppmHeight && std::string(c.name) != "progressive") {
      double psnr = Psnr(ToRgb(bitmap), original);
      EXPECT_GT(psnr, 30.0) << c.name;
    }
  }
}

TEST(JpegTest, GreyImageGivesCoverageBitmap) {
  std::vector<uint8_t> grey(16 * 8);
  // The 128 pixels get values 0 to 254, so nothing wraps in a byte.
  for (size_t i = 0; i < grey.size(); i++) grey[i] = static_cast<uint8_t>(i * 2);
  std::string bytes = Compress(grey, 16, 8, 1, JCS_GRAYSCALE, false);
  Bitmap bitmap = DecodeImage(bytes);
  EXPECT_EQ(bitmap.Type(), BitmapType::KMono8Bit);
  int w = 0, h = 0, n = 0;
  EXPECT_TRUE(ToRgb(bitmap) == ReferenceDecode(bytes, w, h, n));
  EXPECT_EQ(n, 1);
}

TEST(JpegTest, UnsupportedAndBrokenImages) {
  VELDSPIRE_REQUIRE_SHARED_DATA(folder, "jpeg");
  std::string baseline = VeldspireTest::ReadFileBytes(folder + "/testorig.jpg");
  std::vector<uint8_t> cmykPixels(8 * 8 * 4, 100);
  struct Case {
    const char* name;
    std::string bytes;
    uint32_t want;
  } cases[] = {
      {"12-bit samples", VeldspireTest::ReadFileBytes(folder + "/monkey12.jpg"), KErrorJpegRead},
      {"four components", Compress(cmykPixels, 8, 8, 4, JCS_CMYK, false), KErrorUnimplemented},
      {"header only", baseline.substr(0, 20), KErrorJpegRead},
  };
  for (const Case& c : cases) {
    try {
      DecodeImage(c.bytes);
      // Reached only when nothing was thrown, so an image that decodes quietly fails the test.
      ADD_FAILURE() << c.name << " decoded";
    } catch (const Result& error) {
      EXPECT_EQ(error.Code(), c.want) << c.name;
    }
  }
  std::vector<uint8_t> nothing;
  MemoryInputStream empty(nothing.data(), 0);
  try {
    CreateBitmapFromJpg(empty);
    ADD_FAILURE() << "empty stream decoded";
  } catch (const Result& error) {
    EXPECT_EQ(error.Code(), KErrorJpegRead);
  }
}

// The image with the frame header's height and width replaced.
std::string WithClaimedSize(std::string bytes, uint16_t width, uint16_t height) {
  // Starts past the two-byte start-of-image marker and steps from segment to segment. The bound
  // keeps bytes i to i + 8 inside the string, the furthest that the size fields reach.
  for (size_t i = 2; i + 9 <= bytes.size();) {
    const uint8_t marker = static_cast<uint8_t>(bytes[i + 1]);
    // 0xC0 and 0xC2 mark baseline and progressive frames. Marker, length and sample precision take
    // five bytes, then height comes before width, high byte first: 65000 is stored as 0xFD 0xE8.
    if (marker == 0xC0 || marker == 0xC2) {
      bytes[i + 5] = static_cast<char>(height >> 8);
      bytes[i + 6] = static_cast<char>(height);
      bytes[i + 7] = static_cast<char>(width >> 8);
      bytes[i + 8] = static_cast<char>(width);
      return bytes;
    }
    // The stored length counts its own two bytes but not the marker's two, so length bytes 0x00
    // 0x10 move i on by 18.
    i += 2 + (size_t(uint8_t(bytes[i + 2])) << 8 | uint8_t(bytes[i + 3]));
  }
  ADD_FAILURE() << "no frame header";
  return bytes;
}

TEST(JpegTest, SmallFilesClaimingHugeImagesAreRefused) {
  // A few bytes must not make the decoder allocate gigabytes: the bitmap is
  // limited to 1 GiB, and the coefficients a progressive image keeps to
  // 256 MiB.
  std::vector<uint8_t> pixels(16 * 16 * 3, 90);
  const std::string baseline = Compress(pixels, 16, 16, 3, JCS_RGB, false);
  const std::string progressive = Compress(pixels, 16, 16, 3, JCS_RGB, true);
  // 65000 x 65000 pixels of 3 bytes are about 12.7 billion bytes, far over the bitmap limit. 20000
  // x 10000 needs 600 million, which is under 1 GiB, so that case is there to reach the
  // coefficient limit.
  struct Case {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"baseline, 12 GiB bitmap", WithClaimedSize(baseline, 65000, 65000)},
      {"progressive, 12 GiB bitmap", WithClaimedSize(progressive, 65000, 65000)},
      {"progressive, 600 MiB bitmap with 1.2 GiB of coefficients", WithClaimedSize(progressive, 20000, 10000)},
  };
  for (const Case& c : cases) {
    try {
      DecodeImage(c.bytes);
      ADD_FAILURE() << c.name << " decoded";
    } catch (const Result& error) {
      EXPECT_EQ(error.Code(), KErrorJpegRead) << c.name;
    }
  }
}

TEST(JpegTest, TruncatedImageEndsWithWhatArrived) {
  VELDSPIRE_REQUIRE_SHARED_DATA(folder, "jpeg");
  std::string baseline = VeldspireTest::ReadFileBytes(folder + "/testorig.jpg");
  Bitmap bitmap = DecodeImage(baseline.substr(0, baseline.size() / 2));
  // The size comes from the frame header, which lies in the half that is kept, so the bitmap has
  // its full size although later rows are missing.
  EXPECT_EQ(bitmap.Width(), 227u);
  EXPECT_EQ(bitmap.Height(), 149u);
  // The top rows arrived whole and match the full decoding.
  Bitmap full = DecodeImage(baseline);
  EXPECT_EQ(std::memcmp(bitmap.Data(), full.Data(), size_t(full.RowBytes()) * 16), 0);
}

}  // namespace
