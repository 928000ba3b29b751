// SVG text elements: their positions (x, y, dx, dy, rotate) and the drawing
// of their character data with the graphics state's font and fill.
#include <algorithm>
#include <cmath>
#include <optional>

#include "base/veldspire_sax.h"
#include "base/veldspire_string.h"
#include "graphics/veldspire_graphics.h"
#include "graphics/veldspire_svg_state.h"
#include "graphics/veldspire_text.h"

namespace VeldspireCore {

void CGState::SetTextParam(const Sax::MAttributes& attributes) {
  auto param = std::make_shared<CTextParam>();
  Text name;
  Text value;
  for (size_t i = 0; i < attributes.Count(); i++) {
    attributes.GetQName(name, i);
    attributes.GetValue(value, i);
    if (name == "x")
      Svg::AppendNumberListToArray(param->x, value);
    else if (name == "y")
      Svg::AppendNumberListToArray(param->y, value);
    else if (name == "dx")
      Svg::AppendNumberListToArray(param->dx, value);
    else if (name == "dy")
      Svg::AppendNumberListToArray(param->dy, value);
    else if (name == "rotate")
      Svg::AppendNumberListToArray(param->rotate, value);
    else if (name == "textLength")
      param->textLength = Svg::Dimension(PercentDimensions(referenceWidth), value);
    else if (name == "lengthAdjust")
      param->spacingAndGlyphs = value == "spacingAndGlyphs";
  }
  textParam = std::move(param);
}

void CGState::DrawText(const MString& text) {
  if (!textParam || !context) return;
  CTextParam& positions = *textParam;
  AffineTransform to_pixels = transform;
  to_pixels.Concat(viewportTransform);
  AffineTransform to_user = to_pixels;
  to_user.Invert();

  // The glyphs follow the linear parts of the element's transform and of
  // the viewport transform. Positions are mapped separately, so a
  // translation in the font's transform would move the text twice.
  FontSpec spec = font;
  AffineTransform linear = transform;
  linear.tx = 0;
  linear.ty = 0;
  spec.instance.transform.Concat(linear);
  AffineTransform viewport_linear = viewportTransform;
  viewport_linear.tx = 0;
  viewport_linear.ty = 0;
  spec.instance.transform.Concat(viewport_linear);
  Font drawing_font(context->Engine(), spec);
  context->SetPaint(fill);
  const TextParam param;

  const size_t xy_count = std::max(positions.x.size(), positions.y.size());
  const size_t n = std::max(
      {positions.dx.size(), positions.dy.size(), positions.rotate.size(), xy_count > 0 ? xy_count - 1 : size_t{0}});
  if (!positions.x.empty()) positions.current.x = positions.x[0];
  if (!positions.y.empty()) positions.current.y = positions.y[0];

  const size_t length = text.Length();
  for (size_t i = 0; i < length;) {
    size_t run = length - i;
    std::optional<Font> rotated;
    if (i < n) {
      run = 1;
      if (i < positions.x.size()) positions.current.x = positions.x[i];
      if (i < positions.y.size()) positions.current.y = positions.y[i];
      if (i < positions.dx.size()) positions.current.x += positions.dx[i];
      if (i < positions.dy.size()) positions.current.y += positions.dy[i];
      if (i < positions.rotate.size()) {
        const double angle = positions.rotate[i];
        FontSpec turned = spec;
        AffineTransform rotation(std::cos(angle), std::sin(angle), -std::sin(angle), std::cos(angle), 0, 0);
        rotation.Concat(spec.instance.transform);
        turned.instance.transform = rotation;
        rotated.emplace(context->Engine(), turned);
      }
    }
    PointFP start = positions.current;
    to_pixels.Transform(start);
    const Point2<double> at(RoundToInt32(start.x), RoundToInt32(start.y));
    TextMetrics metrics;
    // A failing status (a missing glyph) leaves the text as far as it got;
    // the position still moves by what was measured.
    (void)(rotated ? *rotated : drawing_font).DrawText(context, text.Substring(i, run), at, param, metrics);
    PointFP end(start.x + metrics.endPoint.x, start.y + metrics.endPoint.y);
    to_user.Transform(end);
    positions.current = end;
    i += run;
  }
}

void CSvgState::StartTextElement(const Sax::MAttributes& attributes) {
  CGState& state = PushGState();
  state.Set(attributes, 0, 0, 0, 0);
  state.SetTextParam(attributes);
  m_inText = true;
}

void CSvgState::EndTextElement() {
  m_inText = false;
  PopGState();
}

void CSvgState::Characters(const MString& text) {
  if (m_inText) GState().DrawText(text);
}

}  // namespace VeldspireCore
