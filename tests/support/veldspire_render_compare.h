// Render tests: a drawing is compared with its reviewed image,
// <case folder>/expected.png, by decoded pixels with a small tolerance, so
// that a new zlib or libpng (which may compress the same pixels into other
// bytes) changes nothing. On a mismatch the drawing and an image of the
// differences are written into the build folder under the case folder's
// path, and the failure message names them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace VeldspireCore {
class BitmapView;
}

namespace VeldspireTest {

// The tolerance of every render test: a pixel differs when one of its
// channels (straight, not premultiplied, RGBA) is off by more than
// KRenderChannelTolerance, and a drawing matches while no more than
// KRenderDifferingPixels of its pixels differ.
constexpr int KRenderChannelTolerance = 2;
constexpr size_t KRenderDifferingPixels = 8;

// A decoded image: straight RGBA, four bytes a pixel, row after row.
struct TRgbaImage {
  uint32_t width = 0;
  uint32_t height = 0;
  std::vector<uint8_t> pixels;
};

// Decodes PNG bytes with libpng; false when they are not a readable PNG.
bool DecodePngToRgba(const std::string& png, TRgbaImage& image);

// The pixels of a bitmap as its PNG holds them; those of a format the PNG
// writer does not take, as its pixel reader gives them.
TRgbaImage RgbaOf(const VeldspireCore::BitmapView& bitmap);

// Writes an image as a PNG file with libpng; throws std::runtime_error when
// it cannot.
void WriteRgbaPng(const std::string& path, const TRgbaImage& image);

// How two images of one size differ: the pixels beyond the channel
// tolerance, the largest channel difference, and an image that shows the
// expected image faded to grey with each differing pixel in red (the
// stronger, the larger its difference). A pixel differs when one of its
// channels is off by more than `channelTolerance`.
struct TImageDifference {
  size_t differingPixels = 0;
  int largestChannelDifference = 0;
  TRgbaImage image;
};
TImageDifference CompareRgba(const TRgbaImage& drawn, const TRgbaImage& expected,
                             int channelTolerance = KRenderChannelTolerance);

// Compares a drawing with a PNG file. On a mismatch, writes the drawing as
// <outputFolder>/actual.png and the differences as difference.png there;
// on a match removes those left by an earlier failure.
::testing::AssertionResult MatchesImageFile(const VeldspireCore::BitmapView& drawn, const std::string& expectedPng,
                                            const std::string& outputFolder);

// Compares a drawing with <caseFolder>/expected.png, the folder given
// relative to the source tree (for example "tests/graphics/render/shapes");
// the images of a mismatch go to the same path under the build folder.
::testing::AssertionResult MatchesReviewedImage(const VeldspireCore::BitmapView& drawn, const std::string& caseFolder);

}  // namespace VeldspireTest
