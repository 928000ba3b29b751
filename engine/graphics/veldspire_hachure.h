// CHachure: the hatching paint server of style-sheet polygon fills.
#pragma once

#include <array>
#include <memory>

#include "geometry/veldspire_transform.h"
#include "graphics/veldspire_paint.h"

namespace VeldspireCore {

// The parameters of a hatching.
struct THachureParam {
  VeldspireCore::Color color;  // as given, not premultiplied
  double width = 0;            // pixels: the width of each line
  double interval = 0;         // pixels: the distance between lines
  double angle = 0;            // radians: the direction of the lines' normal
};

// Parallel lines of a colour, anti-aliased. The colour of a pixel is looked
// up in a ramp of 256 entries, an anti-aliased cross-section of one period
// of the hatching, by the pixel's position along the lines' normal.
class CHachure final : public PaintServer {
 public:
  // The interval the hatching takes when it is given none (0, less or not a
  // number), as style sheets default it.
  static constexpr double KDefaultInterval = 4;

  CHachure(VeldspireCore::Color color, double width, double interval, double angle);

  VeldspireCore::Color Color(int x, int y) const override;
  // A tile of the hatching, made on the first call and kept.
  const Bitmap* Texture() const override;
  // A copy whose colour and ramp are blended with `color`.
  std::shared_ptr<PaintServer> Blended(VeldspireCore::Color color) const override;
  const THachureParam* HachureParam() const override { return &m_param; }
  void Colors(int x, int y, int count, VeldspireCore::Color* colors) const override;

  const AffineTransform& Transform() const noexcept { return m_transform; }
  const VeldspireCore::Color* RampEntries() const noexcept { return m_ramp.data(); }

 private:
  CHachure(const CHachure& other)
      : PaintServer(other), m_transform(other.m_transform), m_ramp(other.m_ramp), m_param(other.m_param) {}

  int Index(int x, int y) const noexcept;

  AffineTransform m_transform;
  std::array<VeldspireCore::Color, 256> m_ramp;
  THachureParam m_param;
  mutable std::shared_ptr<Bitmap> m_texture;
};

}  // namespace VeldspireCore
