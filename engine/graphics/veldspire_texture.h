// Texture: the abstract image source of textured drawing, and
// BitmapTexture, the texture of a bitmap held elsewhere.
#pragma once

#include <cstdint>

#include "base/veldspire_rect.h"
#include "graphics/veldspire_bitmap.h"

namespace VeldspireCore {

class Texture {
 public:
  virtual ~Texture() = default;
  // The texture's pixels, or null.
  virtual const BitmapView* Bitmap() const = 0;
  // The texture's extent in pixels.
  virtual Rect Bounds() const = 0;
  virtual bool IsEmpty() const = 0;
};

// A texture over a bitmap that it does not own: the bitmap must outlive it
// and keep its pixels while it is drawn.
class BitmapTexture final : public Texture {
 public:
  explicit BitmapTexture(const BitmapView& bitmap) noexcept : m_bitmap(&bitmap) {}

  const BitmapView* Bitmap() const override { return m_bitmap; }
  // From (0, 0) to the bitmap's width and height.
  Rect Bounds() const override {
    return Rect(0, 0, static_cast<int32_t>(m_bitmap->Width()), static_cast<int32_t>(m_bitmap->Height()));
  }
  bool IsEmpty() const override { return m_bitmap->IsEmpty(); }

 private:
  const BitmapView* m_bitmap;
};

}  // namespace VeldspireCore
