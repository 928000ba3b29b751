/*
 * Turns a drawing and its reviewed PNG into the same form, straight RGBA bytes, and decides by
 * counting differing pixels whether they match. MatchesReviewedImage builds the paths for
 * MatchesImageFile, which decodes both pictures, passes them to CompareRgba only once their sizes
 * agree, and writes PNG files for a mismatch. DecodePngToRgba reports unreadable input by its
 * return value, while RgbaOf and WriteRgbaPng throw. No state is kept between calls.
 */
#include "support/veldspire_render_compare.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>

#include <png.h>

#include "base/veldspire_result.h"
#include "base/veldspire_stream.h"
#include "graphics/veldspire_bitmap.h"
#include "graphics/veldspire_color.h"
#include "support/veldspire_test_data.h"

using namespace VeldspireCore;

namespace VeldspireTest {

bool DecodePngToRgba(const std::string& png, TRgbaImage& image) {
  png_image reader{};
  reader.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&reader, png.data(), png.size())) return false;
  // Set before PNG_IMAGE_SIZE is used, since that macro derives the byte count from the format: a
  // 256 x 256 image needs 262144 bytes as RGBA. libpng converts files with other pixel layouts to
  // this one while reading.
  reader.format = PNG_FORMAT_RGBA;
  image.width = reader.width;
  image.height = reader.height;
  image.pixels.assign(PNG_IMAGE_SIZE(reader), 0);
  // Data with a good header can still fail here. The image then already has its new size and
  // buffer, so its contents mean nothing after a false result.
  if (!png_image_finish_read(&reader, nullptr, image.pixels.data(), 0, nullptr)) {
    png_image_free(&reader);
    return false;
  }
  return true;
}

TRgbaImage RgbaOf(const BitmapView& bitmap) {
  if (bitmap.Type() != BitmapType::KColor32Bit && bitmap.Type() != BitmapType::KPalette8Bit) {
    // Formats without a PNG writer, through their pixel reader.
    TRgbaImage image{bitmap.Width(), bitmap.Height(), {}};
    // The cast comes first so that the product is computed in size_t and not in 32 bits.
    image.pixels.reserve(size_t(image.width) * image.height * 4);
    const BitmapView::ColorFunctionType color = bitmap.ColorFunction();
    for (uint32_t y = 0; y < image.height; y++) {
      for (uint32_t x = 0; x < image.width; x++) {
        const Color c = color(bitmap, x, y);
        for (int channel : {c.Red(), c.Green(), c.Blue(), c.Alpha()}) image.pixels.push_back(uint8_t(channel));
      }
    }
    return image;
  }
  // Writing the PNG and decoding it again gives the drawing the same form as the decoded reviewed
  // image.
  MemoryOutputStream stream;
  if (bitmap.WritePng(stream, false) != KErrorNone) throw std::runtime_error("the bitmap cannot be written as PNG");
  TRgbaImage image;
  if (!DecodePngToRgba(std::string(stream.Bytes().begin(), stream.Bytes().end()), image))
    throw std::runtime_error("the bitmap's PNG cannot be read back");
  return image;
}

void WriteRgbaPng(const std::string& path, const TRgbaImage& image) {
  png_image writer{};
  writer.version = PNG_IMAGE_VERSION;
  writer.width = image.width;
  writer.height = image.height;
  writer.format = PNG_FORMAT_RGBA;
  if (!png_image_write_to_file(&writer, path.c_str(), 0, image.pixels.data(), 0, nullptr))
    throw std::runtime_error("cannot write " + path);
}

// Both images must have the same size: the loop runs over the bytes of expected and reads drawn at
// the same positions without a check of its own.
TImageDifference CompareRgba(const TRgbaImage& drawn, const TRgbaImage& expected, int channelTolerance) {
  TImageDifference result;
  result.image.width = expected.width;
  result.image.height = expected.height;
  result.image.pixels.resize(expected.pixels.size());
  for (size_t i = 0; i + 3 < expected.pixels.size(); i += 4) {
    int largest = 0;
    for (size_t c = 0; c < 4; c++)
      largest = std::max(largest, std::abs(int(drawn.pixels[i + c]) - expected.pixels[i + c]));
    result.largestChannelDifference = std::max(result.largestChannelDifference, largest);
    uint8_t* out = &result.image.pixels[i];
    // The limit itself still passes: with a tolerance of 2, an offset of 2 stays grey, while 3
    // counts and gets red 128 + 3 = 131. From an offset of 127 on, red stays at 255.
    if (largest > channelTolerance) {
      result.differingPixels++;
      out[0] = uint8_t(std::min(255, 128 + largest));
      out[1] = out[2] = 0;
    } else {
      // The expected pixel over white, as a light grey.
      const int alpha = expected.pixels[i + 3];
      const int luma = (expected.pixels[i] * 3 + expected.pixels[i + 1] * 6 + expected.pixels[i + 2]) / 10;
      const int grey = (luma * alpha + 255 * (255 - alpha)) / 255;
      // Squeezes the grey into 192 to 255 so that red pixels stand out: black gives 255 - 255 / 4
      // = 192, white stays 255.
      out[0] = out[1] = out[2] = uint8_t(255 - (255 - grey) / 4);
    }
    // Opaque even where the expected pixel is transparent, so that a difference there remains
    // visible.
    out[3] = 255;
  }
  return result;
}

::testing::AssertionResult MatchesImageFile(const BitmapView& drawn, const std::string& expectedPng,
                                            const std::string& outputFolder) {
  namespace fs = std::filesystem;
  const fs::path actualPath = fs::path(outputFolder) / "actual.png";
  const fs::path differencePath = fs::path(outputFolder) / "difference.png";
  // With an error code, remove does not throw, so a file that cannot be removed does not end the
  // comparison.
  std::error_code ignored;
  fs::remove(actualPath, ignored);
  fs::remove(differencePath, ignored);

  const TRgbaImage actual = RgbaOf(drawn);
  TRgbaImage expected;
  std::string problem;
  TImageDifference difference;
  if (!FileExists(expectedPng)) {
    problem = "there is no reviewed image " + expectedPng;
  } else if (!DecodePngToRgba(ReadFileBytes(expectedPng), expected)) {
    problem = "the reviewed image " + expectedPng + " is not a readable PNG";
  } else if (actual.width != expected.width || actual.height != expected.height) {
    problem = "the drawing is " + std::to_string(actual.width) + "x" + std::to_string(actual.height) +
              " pixels, the reviewed image " + expectedPng + " " + std::to_string(expected.width) + "x" +
              std::to_string(expected.height);
  } else {
    difference = CompareRgba(actual, expected);
    if (difference.differingPixels <= KRenderDifferingPixels) return ::testing::AssertionSuccess();
    problem = "the drawing differs from " + expectedPng + " in " + std::to_string(difference.differingPixels) +
              " pixels (at most " + std::to_string(KRenderDifferingPixels) + " may differ by more than " +
              std::to_string(KRenderChannelTolerance) + " in a channel; the largest difference is " +
              std::to_string(difference.largestChannelDifference) + ")";
  }

  fs::create_directories(outputFolder);
  WriteRgbaPng(actualPath.string(), actual);
  std::string written = "; the drawing is in " + actualPath.string();
  // Empty unless CompareRgba ran: with an absent or unreadable reviewed image, or one of another
  // size, only actual.png is written.
  if (!difference.image.pixels.empty()) {
    WriteRgbaPng(differencePath.string(), difference.image);
    written += ", the differing pixels in red in " + differencePath.string();
  }
  return ::testing::AssertionFailure() << problem << written;
}

::testing::AssertionResult MatchesReviewedImage(const BitmapView& drawn, const std::string& caseFolder) {
  // caseFolder must be relative: an absolute path would replace the root on its left, and the
  // expected image and the output would then share one folder.
  const std::filesystem::path expected = std::filesystem::path(SourceDir()) / caseFolder / "expected.png";
  return MatchesImageFile(drawn, expected.string(), (std::filesystem::path(BuildDir()) / caseFolder).string());
}

}  // namespace VeldspireTest
