// The label collision contexts of a map: the label context, a 32-bit colour
// bitmap the size of the display that holds the drawn labels and the
// reservations later labels must avoid, and two thin contexts that turn
// ordinary drawing into tests or reservations on it, so that the text,
// stroke and icon drawing code serves collision testing unchanged.
#pragma once

#include <cstdint>
#include <memory>

#include "graphics/veldspire_graphics.h"

namespace VeldspireCore {

class C32BitColorBitmapGraphicsContext;
class CEngine;

// Turns every drawing call into a test against the labels and any
// reservation of the label context; returns the label context's result
// (0 free, 1 overlap, 2 outside).
class TTestLabelGraphicsContext final : public GraphicsContext {
 public:
  // Bounds (0, 0) to (width, height), no bitmap; the label context is not
  // owned.
  TTestLabelGraphicsContext(std::shared_ptr<CEngine> engine, int width, int height,
                            C32BitColorBitmapGraphicsContext& labelContext);

  Result DrawBitmap(const BitmapView& bitmap, const Point& topLeft) override;
  Result DrawShape(const MPath& path) override;
  Result DrawTexture(const Texture& texture, const PointFP& point, const AffineTransform& transform) override;
  void Clear() override {}
  VeldspireCore::Bitmap* Bitmap() override { return nullptr; }
  Result DrawRect(const Rect& rect) override;

 private:
  C32BitColorBitmapGraphicsContext* m_labelContext;
};

// Turns shape and rectangle drawing into a test at `level` or, in drawing
// mode, a reservation at `level` on the label context. Users set the mode
// and level directly before drawing.
class TTestZGraphicsContext final : public GraphicsContext {
 public:
  TTestZGraphicsContext(std::shared_ptr<CEngine> engine, int width, int height,
                        C32BitColorBitmapGraphicsContext& labelContext);

  // Bitmaps and textures are never tested this way: Result 7.
  Result DrawBitmap(const BitmapView& bitmap, const Point& topLeft) override;
  Result DrawShape(const MPath& path) override;
  Result DrawTexture(const Texture& texture, const PointFP& point, const AffineTransform& transform) override;
  void Clear() override {}
  Result DrawRect(const Rect& rect) override;

  bool drawingMode = false;  // false: test; true: reserve
  uint32_t level = 0;        // the level of tests and reservations

 private:
  C32BitColorBitmapGraphicsContext* m_labelContext;
};

// The three label contexts of one display size, made together.
class MapLabelGraphics {
 public:
  // The label context's colour starts opaque white; the test-Z context is
  // in test mode at level 0.
  MapLabelGraphics(std::shared_ptr<CEngine> engine, int width, int height);
  ~MapLabelGraphics();
  MapLabelGraphics(const MapLabelGraphics&) = delete;
  MapLabelGraphics& operator=(const MapLabelGraphics&) = delete;

  C32BitColorBitmapGraphicsContext& LabelGc() noexcept { return *m_labelGc; }
  TTestLabelGraphicsContext& TestLabelGc() noexcept { return *m_testLabelGc; }
  TTestZGraphicsContext& TestZGc() noexcept { return *m_testZGc; }

 private:
  // Destroyed in reverse order: the test contexts before the context they
  // point to.
  std::unique_ptr<C32BitColorBitmapGraphicsContext> m_labelGc;
  std::unique_ptr<TTestLabelGraphicsContext> m_testLabelGc;
  std::unique_ptr<TTestZGraphicsContext> m_testZGc;
};

}  // namespace VeldspireCore
