// Texture: the abstract image source of textured drawing.
#pragma once

#include "base/veldspire_rect.h"

namespace VeldspireCore {

class BitmapView;

class Texture {
 public:
  virtual ~Texture() = default;
  // The texture's pixels, or null.
  virtual const BitmapView* Bitmap() const = 0;
  // The texture's extent in pixels.
  virtual Rect Bounds() const = 0;
  virtual bool IsEmpty() const = 0;
};

}  // namespace VeldspireCore
