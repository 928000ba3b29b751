// CPerspectiveGraphicsContext: a graphics context that draws onto another
// one through the perspective camera. Everything drawn into it is in
// plan-view display coordinates; it moves each point to where the camera
// sees it and passes the drawing on to the target. It also tells which
// plan-view area is visible, and offers the 2-D and 3-D point transforms
// that coordinate conversion uses.
#pragma once

#include <vector>

#include "base/veldspire_rect.h"
#include "draw/veldspire_perspective_transform.h"
#include "geometry/veldspire_outline.h"
#include "graphics/veldspire_graphics.h"

namespace VeldspireCore {

class CPerspectiveGraphicsContext final : public GraphicsContext {
 public:
  // The target is not owned and must outlive this context.
  CPerspectiveGraphicsContext(GraphicsContext& target, const TPerspectiveTransform& transform);

  // The bitmap drawn unscaled at the transformed anchor point.
  Result DrawBitmap(const BitmapView& bitmap, const Point& topLeft) override;
  // The path transformed point by point; a path with a point the camera
  // cannot show is clipped to the visible area and tried again, and
  // dropped silently when that fails too.
  Result DrawShape(const MPath& path) override;
  // Textures cannot be mapped through the camera: Result 7
  // (unimplemented), so that a caller knows the texture is missing.
  Result DrawTexture(const Texture& texture, const PointFP& point, const AffineTransform& transform) override;
  void Clear() override;
  VeldspireCore::Bitmap* Bitmap() override { return nullptr; }
  Result DrawRect(const Rect& rect) override;
  bool TransformsPoints() const override { return true; }
  // Result 6 (KErrorNotFound), with the point unchanged, for a point the
  // camera cannot show: one less than 1 in front of it, or one whose
  // display position leaves the 32-bit range.
  Result Transform2D(PointFP& point, int fractionalBits) override;
  Result Transform3D(Point3<double>& point) override;
  // The ground point under the display point; NaN for a point above the
  // horizon, whose line of sight meets no ground in front of the camera.
  void InverseTransform2D(PointFP& point, int fractionalBits) override;
  bool EnableTransform(bool enable) override;
  // The visible plan-view area in whole pixels.
  Rect UntransformedBounds() const override { return m_visibleArea; }
  Result DrawBitmapMonochrome(const BitmapView& bitmap, const Point& topLeft) override;

  const TPerspectiveTransform& PerspectiveTransform() const noexcept { return m_transform; }
  // The visible plan-view area in 64ths of a pixel.
  const Rect& VisibleArea64ths() const noexcept { return m_visibleArea64ths; }

  // The part of the closed polygon at depth z or more: the polygon's points
  // in front, with the points where its edges cross depth z. When the first
  // point is in front it is also the last of the result.
  static std::vector<Point3<double>> ClipToZ(const std::vector<Point3<double>>& polygon, double z);

 private:
  // Passes the paint, pen and clip set on this context on to the target.
  void Sync();
  Result DrawTransformedShape(const MPath& path);

  GraphicsContext& m_target;
  TPerspectiveTransform m_transform;
  bool m_transformEnabled = true;
  Rect m_visibleArea;
  Rect m_visibleArea64ths;
  Outline m_pathBuffer;
};

}  // namespace VeldspireCore
