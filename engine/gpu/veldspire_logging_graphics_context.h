// CLoggingGraphicsContext: a graphics context that draws nothing and hands
// every shape drawn into it to a callback, so that what an icon draws can be
// collected as paths.
#pragma once

#include <functional>

#include "graphics/veldspire_graphics.h"

namespace VeldspireCore {

class CLoggingGraphicsContext final : public GraphicsContext {
 public:
  using Callback = std::function<void(const MPath&)>;

  // A context over `bounds` (pixels) with no engine and no bitmap.
  CLoggingGraphicsContext(const Rect& bounds, Callback callback);
  ~CLoggingGraphicsContext() override;

  // Only shapes can be recorded: bitmaps and textures throw Result 7.
  Result DrawBitmap(const BitmapView& bitmap, const Point& topLeft) override;
  // Calls the callback (std::bad_function_call when it is empty).
  Result DrawShape(const MPath& path) override;
  Result DrawTexture(const Texture& texture, const PointFP& point, const AffineTransform& transform) override;
  void Clear() override;

 private:
  Callback m_callback;
};

}  // namespace VeldspireCore
