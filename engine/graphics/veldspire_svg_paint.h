// SVG paints and gradients: Svg::Paint (a colour text or a reference to a
// gradient), the gradient definitions read from linearGradient,
// radialGradient and rampGradient elements with their stops and ranges
// (CGradientParam), their conversion into gradient paint servers, and the
// "ft-height" unit of ranges (TRampFeetUnitConverter).
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "base/veldspire_string.h"
#include "geometry/veldspire_transform.h"
#include "graphics/veldspire_gradient.h"
#include "graphics/veldspire_paint.h"
#include "graphics/veldspire_svg_values.h"

namespace VeldspireCore {

class CGState;

namespace Sax {
class MAttributes;
}

namespace Svg {

// A paint text: "url(#id)" names a gradient, found first among `servers`
// by name and then through the state's gradient definitions; anything else
// (a reference neither resolves included) is read as a colour text. Either
// pointer may be null.
VeldspireCore::Paint Paint(const MString& text, std::vector<std::shared_ptr<PaintServer>>* servers, CGState* state);

}  // namespace Svg

// The unit "ft-height": a height in feet as an index of a 256-entry colour
// ramp (15 at 0 feet, steps of 100 feet up to 18,099 feet and of 200 feet
// above, kept within 1..255).
class TRampFeetUnitConverter final : public Svg::MUnitConverter {
 public:
  // Any other unit throws Result 10.
  void Convert(const MString& unit, double& value) const override;
};

// One gradient definition as read; its geometry stays text until the
// gradient is made for an element.
class CGradientParam {
 public:
  enum TGradientType : int32_t { Linear = 0, Radial = 1, Ramp = 2 };
  using TGeometryText = TextBuffer<16>;

  // Reads the attributes of a gradient element.
  CGradientParam(const Sax::MAttributes& attributes, TGradientType type);

  // Appends the stop of a stop element; "offset" is read with the given
  // parameters and percentages of 1.
  void StartStopElement(const Sax::MAttributes& attributes, const Svg::TDimensionParam& dimensions);
  // Appends the range of a range element (start and end in ramp entries or
  // "ft-height").
  void StartRangeElement(const Sax::MAttributes& attributes);

  // A new paint server for an element of the given half size, in pixels:
  // the geometry is read (percentages of the reference size in user space,
  // of the element's size otherwise), moved by the element, gradient and
  // viewport transforms, and the stops, ranges, spread and id are set.
  std::shared_ptr<PaintServer> NewGradient(const Svg::TDimensionParam& dimensions, double halfWidth, double halfHeight,
                                           double referenceWidth, double referenceHeight,
                                           const AffineTransform* transform, const AffineTransform* viewport) const;

  String id;
  TGradientType type;
  bool userSpace = false;  // "gradientUnits" is "userSpaceOnUse"
  AffineTransform gradientTransform;
  int32_t spread = KSpreadPad;
  TGeometryText x1;
  TGeometryText x2;
  TGeometryText y1;
  TGeometryText y2;
  TGeometryText cx;
  TGeometryText cy;
  TGeometryText r;
  TGeometryText fx;  // kept, not used
  TGeometryText fy;  // kept, not used
  std::vector<TGradientStop> stops;
  std::vector<TGradientRange> ranges;
};

}  // namespace VeldspireCore
