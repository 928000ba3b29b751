/*
 * Gives fills and strokes their colours, one pixel or one run at a time. Pattern repeats a bitmap
 * by wrapping each shifted coordinate into it, and yields 0 everywhere when the bitmap is null or
 * empty.
 */
#include "graphics/veldspire_paint.h"

namespace VeldspireCore {

void PaintServer::Colors(int x, int y, int count, VeldspireCore::Color* colors) const {
  for (int i = 0; i < count; i++) colors[i] = Color(x + i, y);
}

void Paint::SetBlendColor(const VeldspireCore::Color& blend) {
  color.Blend(blend);
  if (paintServer) paintServer = paintServer->Blended(blend);
}

// The reader is picked from the member because the parameter has been moved from, so m_bitmap must
// stay declared before m_reader.
Pattern::Pattern(std::shared_ptr<Bitmap> bitmap, int offsetX, int offsetY)
    : m_bitmap(std::move(bitmap)),
      m_reader(m_bitmap ? m_bitmap->ColorFunction() : BitmapView().ColorFunction()),
      m_offsetX(offsetX),
      m_offsetY(offsetY) {}

namespace {

// The position within a repeat of `size` (> 0), also for negative positions,
// so that the bitmap tiles the plane without a seam at 0.
inline unsigned Wrap(int64_t position, uint32_t size) {
  int64_t r = position % size;
  // The remainder takes the sign of the position: for size 10, position -1 gives -1 and becomes 9.
  if (r < 0) r += size;
  return static_cast<unsigned>(r);
}

}  // namespace

VeldspireCore::Color Pattern::Color(int x, int y) const {
  if (!m_bitmap || m_bitmap->IsEmpty()) return 0;
  // The sum is formed in 64 bits, since x plus the offset can overflow an int.
  return m_reader(*m_bitmap, Wrap(int64_t{x} + m_offsetX, m_bitmap->Width()),
                  Wrap(int64_t{y} + m_offsetY, m_bitmap->Height()));
}

void Pattern::Colors(int x, int y, int count, VeldspireCore::Color* colors) const {
  if (!m_bitmap || m_bitmap->IsEmpty()) {
    for (int i = 0; i < count; i++) colors[i] = 0;
    return;
  }
  const uint32_t width = m_bitmap->Width();
  const unsigned row = Wrap(int64_t{y} + m_offsetY, m_bitmap->Height());
  unsigned column = Wrap(int64_t{x} + m_offsetX, width);
  for (int i = 0; i < count; i++) {
    colors[i] = m_reader(*m_bitmap, column, row);
    if (++column == width) column = 0;
  }
}

std::shared_ptr<PaintServer> Pattern::Blended(VeldspireCore::Color /*color*/) const {
  return std::make_shared<Pattern>(*this);
}

}  // namespace VeldspireCore
