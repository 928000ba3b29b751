// GraphicsContext: the abstract drawing surface, with the state every
// surface shares (engine, bounds, clip, paint, pen, owned bitmap, change
// flags), and the turning of strokes into filled shapes.
#pragma once

#include <cstdint>
#include <memory>

#include "base/veldspire_point.h"
#include "base/veldspire_rect.h"
#include "base/veldspire_result.h"
#include "geometry/veldspire_pen.h"
#include "geometry/veldspire_transform.h"
#include "graphics/veldspire_bitmap.h"
#include "graphics/veldspire_paint.h"

namespace VeldspireCore {

class CEngine;
class MPath;
class Texture;

// What SetParam applies at once.
struct GraphicsParam {
  Rect clip;  // pixels
  Paint paint;
  CircularPen pen;
};

// The drawing surface. Shapes and strokes are in 64ths of a pixel; the clip,
// the bounds and DrawRect's rectangle in whole pixels; pen widths and dash
// lengths in pixels.
class GraphicsContext {
 public:
  // Bits of ChangeFlags(): state changed since the derived context last
  // applied it.
  enum : uint32_t {
    KClipChanged = 1,
    KPaintChanged = 2,
    KGlowChanged = 4,
    KTextureMaskChanged = 8,
  };

  // Clip = bounds, opaque black paint, a pen of width 1 with round caps and
  // joins and miter limit 2, texture mask 0 and every change flag set.
  GraphicsContext(std::shared_ptr<CEngine> engine, const Rect& bounds, std::unique_ptr<VeldspireCore::Bitmap> bitmap);
  virtual ~GraphicsContext();
  GraphicsContext(const GraphicsContext&) = delete;
  GraphicsContext& operator=(const GraphicsContext&) = delete;

  virtual Result DrawBitmap(const BitmapView& bitmap, const Point& topLeft) = 0;
  // Fills a path with the current paint, clipped.
  virtual Result DrawShape(const MPath& path) = 0;
  // Maps a texture through `transform`, moved by `point`; a context that
  // draws no textures throws Result 7.
  virtual Result DrawTexture(const Texture& texture, const PointFP& point, const AffineTransform& transform) = 0;
  virtual void Clear() = 0;
  // The bitmap drawn into, or null.
  virtual VeldspireCore::Bitmap* Bitmap();
  // Fills the rectangle as a closed four-point contour.
  virtual Result DrawRect(const Rect& rect);
  // True for a context that maps the drawing plane to the display itself.
  virtual bool TransformsPoints() const;
  // Maps a point (with `fractionalBits` fractional bits: 6 for 64ths, 0 for
  // pixels) from the drawing plane to the display; the base leaves it.
  virtual Result Transform2D(PointFP& point, int fractionalBits);
  virtual Result Transform3D(Point3<double>& point);
  virtual void InverseTransform2D(PointFP& point, int fractionalBits);
  // Switches the context's own transform; returns the previous state.
  virtual bool EnableTransform(bool enable);
  virtual Rect UntransformedBounds() const;
  // Strokes a path with the current pen: a dashed pen through
  // DrawDashedStroke, a solid one by filling the path's envelope. A
  // transform other than the identity is applied to the points (its
  // translation in pixels; one that is not finite or is flat draws
  // nothing);
  // `useStrokeClip` clips an untransformed solid stroke to the stroke clip.
  virtual Result DrawStroke(const MPath& path, const AffineTransform* transform, bool useStrokeClip);
  virtual void SetGlow(Color color, double width, const PointFP& offset);
  virtual void GetGlow(Color& color, double& width, PointFP& offset) const;
  virtual Result DrawBitmapMonochrome(const BitmapView& bitmap, const Point& topLeft);

  // The clip is kept within the bounds unless the context transforms
  // points. The stroke clip is always recomputed.
  void SetClip(const Rect& clip);
  void SetPaint(const Paint& paint);
  void SetColor(Color color);
  // A server paints with opaque black and the server; null keeps the colour
  // without a server.
  void SetPaintServer(std::shared_ptr<PaintServer> server);
  // Sets the paint colour's alpha (0..255), keeping red, green and blue.
  void SetAlpha(int alpha);
  void SetTextureMask(Color mask);
  void SetPen(const CircularPen& pen);
  void SetParam(const GraphicsParam& param);
  // The clip for strokes, in 64ths: the clip grown by the pen width rounded
  // to whole pixels on every side (the largest rectangle stays so).
  void SetStrokeClip();

  // Maps an integer point through Transform2D, rounding half away from
  // zero; the point is written back also when a Result is returned.
  Result Transform(Point& point, int fractionalBits);

  // Fills the path with the current paint, when it is visible, and strokes
  // it with `strokePaint` and the current pen; the current paint is kept.
  // Stops at the first failure.
  Result DrawShapeAndStroke(const MPath& path, const Paint& strokePaint, const AffineTransform* transform);
  // Cuts the path into dashes by the pen's dash array and strokes each dash
  // solid. Returns the first failure of a dash, or 0.
  Result DrawDashedStroke(const MPath& path, const AffineTransform* transform);

  const std::shared_ptr<CEngine>& Engine() const noexcept { return m_engine; }
  const Rect& Clip() const noexcept { return m_clip; }
  const Rect& Bounds() const noexcept { return m_bounds; }
  const Paint& CurrentPaint() const noexcept { return m_paint; }
  const CircularPen& Pen() const noexcept { return m_pen; }
  Color TextureMask() const noexcept { return m_textureMask; }
  const Rect& StrokeClip() const noexcept { return m_strokeClip; }
  uint32_t ChangeFlags() const noexcept { return m_changeFlags; }

  // Puts `bitmap` in place of the context's own and returns the one it
  // held, so that a caller can draw into another bitmap for a while (a
  // label, an icon, a tile) and then swap the first one back. The bounds
  // become the rectangle from (0, 0) to the size of the bitmap swapped in
  // and the clip is cut to them, so that every write and every test stays
  // inside that bitmap whatever its size and the context's own; after
  // swapping back the caller sets its clip again. A null bitmap, one
  // without pixels, one of another type than the context's own or whose
  // rows break the pixel alignment throws Result 15 (invalid argument), a
  // context without a bitmap of its own Result 7; neither changes anything.
  std::unique_ptr<VeldspireCore::Bitmap> SwapBitmap(std::unique_ptr<VeldspireCore::Bitmap> bitmap);

 protected:
  // The bitmap drawn into, for derived contexts that read it in const
  // operations.
  VeldspireCore::Bitmap* OwnBitmap() const noexcept { return m_bitmap.get(); }
  // A derived context clears the flags of the state it has applied.
  void ClearChangeFlags(uint32_t flags) noexcept { m_changeFlags &= ~flags; }
  void RaiseChangeFlags(uint32_t flags) noexcept { m_changeFlags |= flags; }
  // How often SwapBitmap has put another bitmap in place: a bitmap swapped
  // out may have been written by whoever held it.
  uint64_t BitmapSwaps() const noexcept { return m_bitmapSwaps; }

 private:
  friend class CDashedStrokeTraverser;

  // True when a stroke of the path with the current pen lies wholly outside
  // the clip, so that it draws nothing (an untransformed path in 64ths of a
  // pixel).
  bool StrokeMissesClip(const MPath& path) const;

  std::shared_ptr<CEngine> m_engine;
  Rect m_clip;
  Paint m_paint;
  CircularPen m_pen;
  Color m_textureMask;
  Rect m_bounds;
  uint32_t m_changeFlags;
  std::unique_ptr<VeldspireCore::Bitmap> m_bitmap;
  Rect m_strokeClip;
  uint64_t m_bitmapSwaps = 0;
};

// True when the transform is missing or exactly the identity; a NaN makes
// it a real transform.
bool IsIdentityTransform(const AffineTransform* transform) noexcept;
// True when the transform is missing, or finite and not flat. A transform
// with an infinite or NaN coefficient places nothing anywhere, and one that
// maps the plane onto a line or a point (determinant 0) leaves every shape
// without area, so what is drawn through either is left out.
bool IsDrawableTransform(const AffineTransform* transform) noexcept;

// The transform for points in 64ths of a pixel: the translation times 64.
AffineTransform TransformFor64ths(const AffineTransform& transform) noexcept;

// How far the glow set by SetGlow reaches beyond a glyph on any side, in
// whole pixels, as the bitmap contexts draw it: the growth of the blur
// (the width rounded up, at least 1 and at most 32) plus the larger of the
// offsets rounded to whole pixels, either way; 0 for colour 0 (no glow).
int64_t GlowReach(Color color, double width, const PointFP& offset) noexcept;

}  // namespace VeldspireCore
