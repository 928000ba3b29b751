// Gradient paint servers: linear, radial and ramp gradients over a ramp of
// 256 premultiplied colours.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "base/veldspire_point.h"
#include "geometry/veldspire_transform.h"
#include "graphics/veldspire_paint.h"

namespace VeldspireCore {

// A colour at an offset 0..1 along a gradient.
struct TGradientStop {
  double offset = 0;
  VeldspireCore::Color color;
};

// A colour for the ramp entries start to end - 1.
struct TGradientRange {
  int32_t start = 0;
  int32_t end = 0;
  VeldspireCore::Color color;
};

// How a gradient continues beyond its ends.
enum : int32_t { KSpreadPad = 0, KSpreadReflect = 1, KSpreadRepeat = 2 };

// The ramp and spread method shared by the gradients. A new gradient is
// transparent throughout and pads.
class CLinearOrRadialGradient : public PaintServer {
 public:
  const Bitmap* Texture() const override { return nullptr; }
  const VeldspireCore::Color* Ramp() const override { return m_ramp.data(); }

  // Fills the ramp from stops in increasing order of offset, interpolating
  // between them; before the first stop and after the last the ramp keeps
  // their colours.
  void SetStops(const TGradientStop* stops, size_t count);
  // Sets the ramp entries of each range to its colour, over the stops.
  void SetRanges(const TGradientRange* ranges, size_t count);
  // Blends every ramp entry with `color` (Color::Blend with one argument).
  void Blend(VeldspireCore::Color color);
  // The ramp index for an index outside 0..255, by the spread method.
  int Snap(int index) const noexcept;

  int32_t Spread() const noexcept { return m_spread; }
  void SetSpread(int32_t spread) noexcept { m_spread = spread; }

 protected:
  CLinearOrRadialGradient() { m_ramp.fill(0); }
  CLinearOrRadialGradient(const CLinearOrRadialGradient&) = default;

  // The ramp entry for a position along the gradient, in ramp steps.
  VeldspireCore::Color RampColor(double position) const noexcept;

  std::array<VeldspireCore::Color, 256> m_ramp;
  int32_t m_spread = KSpreadPad;
};

// A gradient along the line from one point to another (pixels).
class CLinearGradient final : public CLinearOrRadialGradient {
 public:
  CLinearGradient(const Point& p1, const Point& p2);
  // With two stops: c1 at offset 0, c2 at offset 1.
  CLinearGradient(const Point& p1, const Point& p2, VeldspireCore::Color c1, VeldspireCore::Color c2);

  void SetRange(const Point& p1, const Point& p2);

  VeldspireCore::Color Color(int x, int y) const override;
  std::shared_ptr<PaintServer> Blended(VeldspireCore::Color color) const override;
  void Colors(int x, int y, int count, VeldspireCore::Color* colors) const override;

  // Maps a pixel to its ramp position along x.
  const AffineTransform& Transform() const noexcept { return m_transform; }

 private:
  AffineTransform m_transform;
};

// A gradient by distance from a centre (pixels).
class CRadialGradient final : public CLinearOrRadialGradient {
 public:
  CRadialGradient(const Point& centre, int radius);
  // With two stops: c1 at offset 0, c2 at offset 1.
  CRadialGradient(const Point& centre, int radius, VeldspireCore::Color c1, VeldspireCore::Color c2);

  // A radius of 0 or less counts as 1.
  void SetRange(const Point& centre, int radius);

  VeldspireCore::Color Color(int x, int y) const override;
  std::shared_ptr<PaintServer> Blended(VeldspireCore::Color color) const override;
  void Colors(int x, int y, int count, VeldspireCore::Color* colors) const override;

 private:
  Point m_centre;
  double m_scale = 255;  // ramp steps per pixel of distance
};

// A plain lookup of 256 colours by x: pixel (x, y) has ramp entry x mod 256.
class CRampGradient final : public CLinearOrRadialGradient {
 public:
  CRampGradient() = default;

  VeldspireCore::Color Color(int x, int y) const override;
  std::shared_ptr<PaintServer> Blended(VeldspireCore::Color color) const override;
  void Colors(int x, int y, int count, VeldspireCore::Color* colors) const override;
};

}  // namespace VeldspireCore
