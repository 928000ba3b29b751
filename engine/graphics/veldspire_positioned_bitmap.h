// PositionedBitmap: a bitmap with the display position of its top-left
// corner, as notices and overlays are handed around.
#pragma once

#include <memory>

#include "base/veldspire_point.h"
#include "graphics/veldspire_bitmap.h"

namespace VeldspireCore {

struct PositionedBitmap {
  // Null when there is nothing to show.
  std::unique_ptr<VeldspireCore::Bitmap> bitmap;
  // Display pixels.
  Point position;
};

}  // namespace VeldspireCore
