// C8BitMonoBitmapGraphicsContext: draws into a bitmap of one byte per pixel,
// each byte a grey level or a coverage 0..255; also used as a depth or
// occupancy buffer through the value writes and threshold tests.
#pragma once

#include <cstdint>
#include <memory>

#include "graphics/veldspire_graphics.h"

namespace VeldspireCore {

class CEngine;
class TAntiAliasRender;

// The grey level of a colour: (red x 77 + green x 150 + blue x 29) >> 8.
constexpr uint8_t Luminance(Color color) noexcept {
  return static_cast<uint8_t>((color.Red() * 77 + color.Green() * 150 + color.Blue() * 29) >> 8);
}

class C8BitMonoBitmapGraphicsContext final : public GraphicsContext {
 public:
  // Owns a new zero-filled 8-bit bitmap; a width or height below 1 is taken
  // as 1.
  C8BitMonoBitmapGraphicsContext(std::shared_ptr<CEngine> engine, int width, int height);

  // 1-bit and 8-bit coverage sources; other types throw Result 7.
  Result DrawBitmap(const BitmapView& bitmap, const Point& topLeft) override;
  // Fills a path (64ths of a pixel) with the engine's scan converter; with an
  // opaque white paint each pixel becomes its coverage.
  Result DrawShape(const MPath& path) override;
  // Throws Result 7: the context draws no textures.
  Result DrawTexture(const Texture& texture, const PointFP& point, const AffineTransform& transform) override;
  void Clear() override;
  Result DrawRect(const Rect& rect) override;

  // Fills a path into any 8-bit bitmap in the colour's grey level at full
  // opacity, with a scan converter of its own; other bitmap types throw
  // Result 15.
  static Result DrawShape(VeldspireCore::Bitmap& bitmap, const MPath& path, Color color);

  // Writes the low 8 bits of `value` under every set pixel of a 1-bit or
  // non-zero byte of an 8-bit source; other types throw Result 7.
  Result DrawBitmapZ(const BitmapView& source, const Point& topLeft, int value);

  // Whether any pixel of the rectangle within the clip exceeds the threshold.
  bool TestRect(const Rect& rect, int threshold) const;
  // Whether any pixel the path reaches, whatever its coverage, is at least
  // the threshold.
  bool TestShape(const MPath& path, int threshold) const;
  // Whether the pixel exceeds the threshold; a point outside the clip (when
  // `clip` is set) or outside the bitmap gives false.
  bool TestPoint(const Point& point, bool clip, int threshold) const;
  // 0: no hit, 1: a set source pixel over a byte above the threshold, 2: the
  // source does not lie wholly inside the bitmap. Types 1, 8 and 96 only,
  // others throw Result 7.
  int TestBitmap(const BitmapView& source, const Point& topLeft, int threshold);

  // Takes over the paint colour's grey level and opacity when it changed.
  void Sync();

 private:
  TAntiAliasRender& Renderer() const;
  // The bitmap drawn into: the context's own, or one swapped in for a while.
  VeldspireCore::Bitmap* Pixels() const noexcept { return OwnBitmap(); }

  uint8_t m_grey = 0;
  uint8_t m_opacity = 0;
};

}  // namespace VeldspireCore
