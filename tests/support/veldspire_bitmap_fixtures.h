// Small bitmaps for the drawing tests, and the pixels of 32-bit colour
// bitmaps read and written as their four bytes.
#pragma once

#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "graphics/veldspire_bitmap.h"

namespace VeldspireTest {

// A 32-bit pixel as its bytes in memory order.
struct TPixel {
  int alpha = 0;
  int blue = 0;
  int green = 0;
  int red = 0;
  friend bool operator==(const TPixel& p, const TPixel& q) {
    return p.alpha == q.alpha && p.blue == q.blue && p.green == q.green && p.red == q.red;
  }
  friend std::ostream& operator<<(std::ostream& out, const TPixel& p) {
    return out << "(a " << p.alpha << ", b " << p.blue << ", g " << p.green << ", r " << p.red << ")";
  }
};

constexpr TPixel KEmptyPixel{0, 0, 0, 0};
constexpr TPixel KRedPixel{255, 0, 0, 255};
constexpr TPixel KWhitePixel{255, 255, 255, 255};

// The pixel (x, y) of a 32-bit colour bitmap.
TPixel PixelAt(const VeldspireCore::BitmapView& bitmap, int x, int y);
void SetPixel(const VeldspireCore::BitmapView& bitmap, int x, int y, const TPixel& pixel);
// Every pixel of a 32-bit colour bitmap.
void FillPixels(const VeldspireCore::BitmapView& bitmap, const TPixel& pixel);

// A bitmap whose rows are filled from `bytes`, row after row; the rows have
// the least row bytes of the width.
VeldspireCore::Bitmap MakeBitmap(VeldspireCore::BitmapType type, int width, int height,
                                 const std::vector<uint8_t>& bytes,
                                 std::shared_ptr<VeldspireCore::Palette> palette = nullptr);

// Compares a drawing (a 32-bit colour bitmap) with its reviewed image
// <source>/<caseFolder>/expected.png, both read as decoded PNG: the sizes
// must be equal and every channel of every pixel within `tolerance`. On a
// mismatch the drawing is written to <build>/<caseFolder>/actual.png and
// the message says what differs; empty when they match.
std::string ReviewedImageDifference(const VeldspireCore::BitmapView& drawing, const std::string& caseFolder,
                                    int tolerance);

}  // namespace VeldspireTest
