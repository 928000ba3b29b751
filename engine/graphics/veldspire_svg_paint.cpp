/*
 * Reads paint texts and gradient definitions and makes gradient paint servers from them. CSvgState
 * adds a CGradientParam when a gradient element starts, and stop and range elements then add to
 * the newest one. A later paint text naming the gradient goes from Svg::Paint to CGState::Paint,
 * which looks the definition up through its owner and has NewGradient build a server for the
 * current size and transforms. The definition itself is not changed by this, so one gradient can
 * serve elements of different sizes.
 */
#include "graphics/veldspire_svg_paint.h"

#include <algorithm>
#include <cmath>

#include "base/veldspire_point.h"
#include "base/veldspire_result.h"
#include "base/veldspire_sax.h"
#include "graphics/veldspire_svg_state.h"

namespace VeldspireCore {

namespace {

Color PaintColor(const MString& text) { return Svg::Paint(text, nullptr, nullptr).color; }

// A geometry text read as a dimension, or its default when empty.
double GeometryValue(const Svg::TDimensionParam& dimensions, const MString& text, double defaultValue) {
  return text.IsEmpty() ? defaultValue : Svg::Dimension(dimensions, text);
}

// A radius truncated to an int, kept within 0..int32 maximum.
int TruncatedRadius(double radius) noexcept {
  // The negated test also catches NaN; the upper bound comes before the cast because converting a
  // double outside the int range is undefined.
  if (!(radius >= 0)) return 0;
  if (radius >= 2147483647.0) return 2147483647;
  return static_cast<int>(radius);
}

}  // namespace

namespace Svg {

VeldspireCore::Paint Paint(const MString& text, std::vector<std::shared_ptr<PaintServer>>* servers, CGState* state) {
  const size_t length = text.Length();
  // "url(#a)" has length 7, so Substring(5, 1) gives "a"; "url(#)" has no id and is read as a
  // colour text.
  if (length > 6 && text.First(5) == "url(#" && text[length - 1] == ')') {
    const Text id = text.Substring(5, length - 6);
    if (servers) {
      for (const std::shared_ptr<PaintServer>& server : *servers)
        if (server && server->Name() == id) return VeldspireCore::Paint(KOpaqueBlack, server);
    }
    // With a state its answer is final: an id it does not know comes back as opaque black, and the
    // colour reading below is not reached.
    if (state) return state->Paint(id);
  }
  return VeldspireCore::Paint(Color(text));
}

}  // namespace Svg

void TRampFeetUnitConverter::Convert(const MString& unit, double& value) const {
  if (!(unit == "ft-height")) throw Result(KErrorCorrupt);
  const double feet = value == value ? std::clamp(std::round(value), -1e9, 1e9) : 0;
  const int64_t f = static_cast<int64_t>(feet);
  // Both formulas meet at the switch: 18,099 gives 180 + 15 = 195 and 18,100 gives 90 + 105 = 195.
  // The top entry 255 is reached at 30,000 feet. Division truncates towards zero, so -99 to 99
  // feet all give 15.
  const int64_t index = f <= 18099 ? f / 100 + 15 : f / 200 + 105;
  value = static_cast<double>(std::clamp<int64_t>(index, 1, 255));
}

CGradientParam::CGradientParam(const Sax::MAttributes& attributes, TGradientType aType) : type(aType) {
  Text name;
  Text value;
  for (size_t i = 0; i < attributes.Count(); i++) {
    attributes.GetQName(name, i);
    attributes.GetValue(value, i);
    if (name == "id") {
      id = value;
    } else if (name == "gradientUnits") {
      if (value == "userSpaceOnUse")
        userSpace = true;
      else if (value == "objectBoundingBox")
        userSpace = false;
    } else if (name == "gradientTransform") {
      ApplyTransformAttribute(gradientTransform, value, 0, 0);
    } else if (name == "x1") {
      x1 = value;
    } else if (name == "y1") {
      y1 = value;
    } else if (name == "x2") {
      x2 = value;
    } else if (name == "y2") {
      y2 = value;
    } else if (name == "cx") {
      cx = value;
    } else if (name == "cy") {
      cy = value;
    } else if (name == "r") {
      r = value;
    } else if (name == "fx") {
      fx = value;
    } else if (name == "fy") {
      fy = value;
    } else if (name == "spreadMethod") {
      if (value == "pad")
        spread = KSpreadPad;
      else if (value == "reflect")
        spread = KSpreadReflect;
      else if (value == "repeat")
        spread = KSpreadRepeat;
    }
  }
}

void CGradientParam::StartStopElement(const Sax::MAttributes& attributes, const Svg::TDimensionParam& dimensions) {
  Svg::TDimensionParam offset_param = dimensions;
  // An offset of "50%" becomes 0.5; the change is made on a copy, so the caller's parameters keep
  // their own percentage base.
  offset_param.percentAllowed = true;
  offset_param.percentBase = 1;
  TGradientStop stop;
  stop.color = KOpaqueBlack;
  int opacity = -1;  // not given
  // The short names count only as attributes, so "color" inside a style text is ignored.
  auto handle = [&](const MString& name, const MString& value, bool plain_names) {
    if (name == "offset")
      stop.offset = Svg::Dimension(offset_param, value);
    else if (name == "stop-color" || (plain_names && name == "color"))
      stop.color = PaintColor(value);
    else if (name == "stop-opacity" || (plain_names && name == "opacity"))
      opacity = Svg::Opacity(value);
  };

  Text name;
  Text value;
  std::vector<Text> style;
  for (size_t i = 0; i < attributes.Count(); i++) {
    attributes.GetQName(name, i);
    attributes.GetValue(value, i);
    if (name == "style") {
      style.clear();
      Svg::ParseStyleAttrib(style, value);
      for (size_t k = 0; k + 1 < style.size(); k += 2) handle(style[k], style[k + 1], false);
    } else {
      handle(name, value, true);
    }
  }
  // Opacity waits until all attributes are read, because a colour read later would replace the
  // alpha. At -1 the colour keeps its own alpha.
  if (opacity >= 0) stop.color = WithAlpha(stop.color, opacity);
  stops.push_back(stop);
}

void CGradientParam::StartRangeElement(const Sax::MAttributes& attributes) {
  static const TRampFeetUnitConverter feet;
  Svg::TDimensionParam param;
  param.unitConverter = &feet;
  TGradientRange range;
  range.color = KOpaqueBlack;
  int opacity = -1;  // not given
  Text name;
  Text value;
  for (size_t i = 0; i < attributes.Count(); i++) {
    attributes.GetQName(name, i);
    attributes.GetValue(value, i);
    if (name == "start")
      range.start = RoundToInt32(Svg::Dimension(param, value));
    else if (name == "end")
      range.end = RoundToInt32(Svg::Dimension(param, value));
    else if (name == "color" || name == "range-color")
      range.color = PaintColor(value);
    else if (name == "opacity" || name == "range-opacity")
      opacity = Svg::Opacity(value);
  }
  if (opacity >= 0) range.color = WithAlpha(range.color, opacity);
  ranges.push_back(range);
}

std::shared_ptr<PaintServer> CGradientParam::NewGradient(const Svg::TDimensionParam& dimensions, double halfWidth,
                                                         double halfHeight, double referenceWidth,
                                                         double referenceHeight, const AffineTransform* transform,
                                                         const AffineTransform* viewport) const {
  Svg::TDimensionParam param = dimensions;
  param.percentAllowed = true;

  // Object units measure against the element's full width: with halfWidth 50 the base is 100, so
  // an empty x2 is 100 and empty cx and r are 50. Since y1 and y2 default to 0, a linear gradient
  // without coordinates runs along the x axis.
  param.percentBase = userSpace ? referenceWidth : 2 * halfWidth;
  const double base_x = param.percentBase;
  const double gx1 = GeometryValue(param, x1, 0);
  const double gx2 = GeometryValue(param, x2, base_x);
  const double gcx = GeometryValue(param, cx, base_x / 2);
  const double gr = GeometryValue(param, r, base_x / 2);

  // The same parameter object now gets the vertical base, so the horizontal values and r must be
  // read before this line.
  param.percentBase = userSpace ? referenceHeight : 2 * halfHeight;
  const double base_y = param.percentBase;
  const double gy1 = GeometryValue(param, y1, 0);
  const double gy2 = GeometryValue(param, y2, 0);
  const double gcy = GeometryValue(param, cy, base_y / 2);

  // Object-bounding-box coordinates are measured from the user-space
  // origin; only the element's half size moves them.
  AffineTransform t;
  if (!userSpace) {
    t.tx += gcx - halfWidth;
    t.ty += gcy - halfHeight;
  }
  // Concatenation does not commute; changing the order of these three changes where the gradient
  // lands.
  if (transform) t.Concat(*transform);
  t.Concat(gradientTransform);
  if (viewport) t.Concat(*viewport);

  std::shared_ptr<CLinearOrRadialGradient> gradient;
  switch (type) {
    case Linear: {
      PointFP p1(gx1, gy1);
      PointFP p2(gx2, gy2);
      t.Transform(p1);
      t.Transform(p2);
      gradient = std::make_shared<CLinearGradient>(RoundedPoint(p1), RoundedPoint(p2));
      break;
    }
    case Radial: {
      PointFP centre(gcx, gcy);
      PointFP edge(gcx + gr, gcy);
      t.Transform(centre);
      t.Transform(edge);
      // The radius is measured after the transforms, along the direction the x axis ends up in, so
      // uneven scaling follows that axis only. Adding 0.5 before the truncation rounds to nearest:
      // 10.6 becomes 11.
      const double radius = std::hypot(edge.x - centre.x, edge.y - centre.y) + 0.5;
      gradient = std::make_shared<CRadialGradient>(RoundedPoint(centre), TruncatedRadius(radius));
      break;
    }
    case Ramp:
      gradient = std::make_shared<CRampGradient>();
      break;
  }
  gradient->SetSpread(spread);
  gradient->SetStops(stops.data(), stops.size());
  gradient->SetRanges(ranges.data(), ranges.size());
  gradient->SetName(id);
  return gradient;
}

// ---- Gradients of the SVG interpreter ----

VeldspireCore::Paint CGState::Paint(const MString& id) {
  const CGradientParam* gradient = owner ? owner->GradientParam(id) : nullptr;
  if (!gradient) return VeldspireCore::Paint(KOpaqueBlack);
  std::shared_ptr<PaintServer> server = gradient->NewGradient(dimensions, halfWidth, halfHeight, referenceWidth,
                                                              referenceHeight, &transform, &viewportTransform);
  // The list gets its copy before the move below empties the local pointer.
  paintServers.push_back(server);
  return VeldspireCore::Paint(KOpaqueBlack, std::move(server));
}

void CSvgState::StartGradientElement(const Sax::MAttributes& attributes, bool radial) {
  if (m_inGradient) throw Result(KErrorCorrupt);
  // Held by unique_ptr so that pointers returned by GradientParam stay valid when the vector
  // grows.
  m_gradients.push_back(
      std::make_unique<CGradientParam>(attributes, radial ? CGradientParam::Radial : CGradientParam::Linear));
  // Set after the definition is added, so the stop and range handlers find one in back(); a
  // constructor that throws leaves the flag unset.
  m_inGradient = true;
}

void CSvgState::StartStopElement(const Sax::MAttributes& attributes) {
  if (!m_inGradient) throw Result(KErrorCorrupt);
  m_gradients.back()->StartStopElement(attributes, GState().dimensions);
}

void CSvgState::StartRangeElement(const Sax::MAttributes& attributes) {
  if (!m_inGradient) throw Result(KErrorCorrupt);
  m_gradients.back()->StartRangeElement(attributes);
}

const CGradientParam* CSvgState::GradientParam(const MString& id) const {
  // With duplicate ids the first definition wins, and a gradient that starts later in the document
  // is not found yet.
  for (const std::unique_ptr<CGradientParam>& gradient : m_gradients)
    if (gradient->id == id) return gradient.get();
  return nullptr;
}

}  // namespace VeldspireCore
