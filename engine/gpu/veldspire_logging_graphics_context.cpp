/*
 * Passes the path of each drawn shape to a stored callback within the drawing call and reports
 * success, while a bitmap or texture ends in a thrown Result.
 */
#include "gpu/veldspire_logging_graphics_context.h"

#include <utility>

#include "graphics/veldspire_bitmap.h"

namespace VeldspireCore {

CLoggingGraphicsContext::CLoggingGraphicsContext(const Rect& bounds, Callback callback)
    : GraphicsContext(nullptr, bounds, nullptr), m_callback(std::move(callback)) {}

CLoggingGraphicsContext::~CLoggingGraphicsContext() = default;

Result CLoggingGraphicsContext::DrawBitmap(const BitmapView& /*bitmap*/, const Point& /*topLeft*/) {
  throw Result(KErrorUnimplemented);
}

Result CLoggingGraphicsContext::DrawShape(const MPath& path) {
  m_callback(path);
  return KErrorNone;
}

Result CLoggingGraphicsContext::DrawTexture(const Texture& /*texture*/, const PointFP& /*point*/,
                                            const AffineTransform& /*transform*/) {
  throw Result(KErrorUnimplemented);
}

// Nothing is stored here, so paths already handed over stay with whoever received them.
void CLoggingGraphicsContext::Clear() {}

}  // namespace VeldspireCore
