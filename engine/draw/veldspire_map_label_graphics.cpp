/*
 * Turns drawing calls into overlap tests on one shared label bitmap, or into reservations on it
 * when the level-based context is in drawing mode. A test's answer comes back through the Result
 * return value as a plain number, so a nonzero Result can mean a collision rather than a failed
 * drawing. Both forwarding contexts hold a bare pointer to the label context, which therefore has
 * to be built before them and outlive them.
 */
#include "draw/veldspire_map_label_graphics.h"

#include "graphics/veldspire_32_bit_color_graphics.h"

namespace VeldspireCore {

namespace {

Rect DisplayBounds(int width, int height) noexcept { return Rect(0, 0, width, height); }

}  // namespace

TTestLabelGraphicsContext::TTestLabelGraphicsContext(std::shared_ptr<CEngine> engine, int width, int height,
                                                     C32BitColorBitmapGraphicsContext& labelContext)
    : GraphicsContext(std::move(engine), DisplayBounds(width, height), nullptr), m_labelContext(&labelContext) {}

Result TTestLabelGraphicsContext::DrawBitmap(const BitmapView& bitmap, const Point& topLeft) {
  return static_cast<uint32_t>(m_labelContext->TestBitmap(bitmap, topLeft, false));
}

Result TTestLabelGraphicsContext::DrawShape(const MPath& path) {
  // Shapes and rectangles are tested at the fixed level 1; bitmaps and textures go to tests that
  // take no level.
  return static_cast<uint32_t>(m_labelContext->TestShapeZ(path, 1));
}

Result TTestLabelGraphicsContext::DrawTexture(const Texture& texture, const PointFP& point,
                                              const AffineTransform& transform) {
  return static_cast<uint32_t>(m_labelContext->TestTexture(texture, point, transform, false));
}

Result TTestLabelGraphicsContext::DrawRect(const Rect& rect) {
  return static_cast<uint32_t>(m_labelContext->TestRectZ(rect, false, 1));
}

TTestZGraphicsContext::TTestZGraphicsContext(std::shared_ptr<CEngine> engine, int width, int height,
                                             C32BitColorBitmapGraphicsContext& labelContext)
    : GraphicsContext(std::move(engine), DisplayBounds(width, height), nullptr), m_labelContext(&labelContext) {}

// Thrown rather than returned, because a returned code would arrive where callers expect a test
// answer.
Result TTestZGraphicsContext::DrawBitmap(const BitmapView&, const Point&) { throw Result(KErrorUnimplemented); }

Result TTestZGraphicsContext::DrawShape(const MPath& path) {
  // Mode and level are read afresh on each call, so a change affects the next shape or rectangle
  // and stays until it is set again.
  if (drawingMode) return m_labelContext->DrawShapeZ(path, level);
  return static_cast<uint32_t>(m_labelContext->TestShapeZ(path, level));
}

Result TTestZGraphicsContext::DrawTexture(const Texture&, const PointFP&, const AffineTransform&) {
  throw Result(KErrorUnimplemented);
}

Result TTestZGraphicsContext::DrawRect(const Rect& rect) {
  if (drawingMode) return m_labelContext->DrawRectZ(rect, level);
  return static_cast<uint32_t>(m_labelContext->TestRectZ(rect, true, level));
}

MapLabelGraphics::MapLabelGraphics(std::shared_ptr<CEngine> engine, int width, int height) {
  m_labelGc = std::make_unique<C32BitColorBitmapGraphicsContext>(engine, width, height);
  m_labelGc->SetColor(Color(0xFFFFFFFF));
  // Labels lie in few places of the layer: its scans read only the rows'
  // columns that labels and reservations reached.
  m_labelGc->KeepHeldRows(true);
  m_testLabelGc = std::make_unique<TTestLabelGraphicsContext>(engine, width, height, *m_labelGc);
  // The engine is moved only in its last use; moving it earlier would leave a later context with a
  // null engine.
  m_testZGc = std::make_unique<TTestZGraphicsContext>(std::move(engine), width, height, *m_labelGc);
}

// Defined here because the header only forward-declares the label context, and unique_ptr needs
// the complete type to delete it.
MapLabelGraphics::~MapLabelGraphics() = default;

}  // namespace VeldspireCore
