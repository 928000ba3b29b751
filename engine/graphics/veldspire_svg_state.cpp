/*
 * Keeps the inherited SVG graphics state and draws paths and group opacity layers with it.
 * CSvgState holds a stack whose top is the current state: a g element pushes a copy and applies
 * its attributes with Set, and its end pops that copy. Copies share the context pointer, so what
 * inner states draw lands in the layer of the outer state that made one. A layer is blended into
 * its parent at the latest when its owner is destroyed, so states have to end innermost first.
 */
#include "graphics/veldspire_svg_state.h"

#include <algorithm>

#include "base/veldspire_result.h"
#include "base/veldspire_sax.h"
#include "base/veldspire_string.h"
#include "geometry/veldspire_contour.h"
#include "graphics/veldspire_32_bit_color_graphics.h"
#include "graphics/veldspire_graphics.h"
#include "graphics/veldspire_svg_font.h"
#include "graphics/veldspire_svg_paint.h"

namespace VeldspireCore {

// ---- CGState ----

CGState::CGState(GraphicsContext* aContext, const Svg::TDimensionParam& aDimensions)
    : context(aContext), dimensions(aDimensions) {}

// If the source owns a layer, the copied context is that layer, so the copy may draw only while
// the source lives. Opacity stays at 255 because the source's layer already stands for it. The
// text positions are shared, so advancing them through a copy advances them for the source too.
CGState::CGState(const CGState& other)
    : owner(other.owner),
      context(other.context),
      dimensions(other.dimensions),
      referenceWidth(other.referenceWidth),
      referenceHeight(other.referenceHeight),
      fill(other.fill),
      stroke(other.stroke),
      pen(other.pen),
      transform(other.transform),
      viewportTransform(other.viewportTransform),
      textParam(other.textParam),
      centreX(other.centreX),
      centreY(other.centreY),
      halfWidth(other.halfWidth),
      halfHeight(other.halfHeight) {}

// CompositeLayer needs the old opacity and layerParent, so it runs before the fields are replaced.
// The copied context may be a layer owned by the other state, which must then outlive this one's
// drawing unless TakeLayer moves the layer here.
CGState& CGState::operator=(const CGState& other) {
  if (this == &other) return *this;
  // A layer of this state's own ends here; the other's layer stays with
  // the other, and with it the group opacity it stands for, so that the
  // opacity is not applied twice.
  CompositeLayer();
  owner = other.owner;
  context = other.context;
  dimensions = other.dimensions;
  referenceWidth = other.referenceWidth;
  referenceHeight = other.referenceHeight;
  fill = other.fill;
  stroke = other.stroke;
  pen = other.pen;
  opacity = 255;
  transform = other.transform;
  viewportTransform = other.viewportTransform;
  font = other.font;
  textParam = other.textParam;
  centreX = other.centreX;
  centreY = other.centreY;
  halfWidth = other.halfWidth;
  halfHeight = other.halfHeight;
  paintServers = other.paintServers;
  return *this;
}

CGState::~CGState() { CompositeLayer(); }

// Runs from the destructor, so no exception may leave it. The layer moves to a local and the
// context goes back to the parent before drawing starts; even if drawing fails, the state owns no
// layer and a second call returns at once.
void CGState::CompositeLayer() noexcept {
  if (!m_layer) return;
  GraphicsContext* parent = layerParent;
  std::unique_ptr<GraphicsContext> layer = std::move(m_layer);
  context = parent;
  layerParent = nullptr;
  try {
    if (const VeldspireCore::Bitmap* bitmap = layer->Bitmap()) {
      // The parent's own alpha is borrowed to blend the bitmap with the group opacity, then put
      // back for later drawing.
      const int saved_alpha = parent->CurrentPaint().color.Alpha();
      parent->SetAlpha(opacity);
      parent->DrawBitmap(*bitmap, Point(0, 0));
      parent->SetAlpha(saved_alpha);
    }
  } catch (...) {
    // The group's drawing is lost; the parent keeps what it had.
  }
}

// A layer this state already owns is blended first, since the move would otherwise discard its
// drawing. The opacity travels with the layer because it is applied only at blending, and the
// other state returns to drawing into the parent.
void CGState::TakeLayer(CGState& other) noexcept {
  if (!other.m_layer) return;
  CompositeLayer();
  m_layer = std::move(other.m_layer);
  layerParent = other.layerParent;
  context = other.context;
  opacity = other.opacity;
  other.layerParent = nullptr;
  other.context = layerParent;
  other.opacity = 255;
}

Svg::TDimensionParam CGState::PercentDimensions(double base) const noexcept {
  Svg::TDimensionParam param = dimensions;
  param.percentAllowed = true;
  param.percentBase = base;
  return param;
}

void CGState::Set(const Sax::MAttributes& attributes, double aCentreX, double aCentreY, double aHalfWidth,
                  double aHalfHeight) {
  // Stored before the attributes are read, because a "transform" among them uses the centre at
  // once.
  centreX = aCentreX;
  centreY = aCentreY;
  halfWidth = aHalfWidth;
  halfHeight = aHalfHeight;
  Text fill_text;
  Text stroke_text;
  bool fill_given = false;
  bool stroke_given = false;
  int fill_opacity = -1;  // not given
  int stroke_opacity = -1;

  Text name;
  Text value;
  std::vector<Text> style;
  auto handle = [&](const MString& n, const MString& v) {
    if (n == "fill") fill_given = true;
    if (n == "stroke") stroke_given = true;
    HandleStyleAttrib(n, v, fill_text, stroke_text, fill_opacity, stroke_opacity);
  };
  for (size_t i = 0; i < attributes.Count(); i++) {
    attributes.GetQName(name, i);
    attributes.GetValue(value, i);
    if (name == "style") {
      style.clear();
      Svg::ParseStyleAttrib(style, value);
      // The list alternates names and values; the bound skips a last name that has no value.
      for (size_t k = 0; k + 1 < style.size(); k += 2) handle(style[k], style[k + 1]);
    } else {
      handle(name, value);
    }
  }

  Svg::Font(font, attributes, PercentDimensions(font.instance.size));
  dimensions.emSize = font.instance.size;
  dimensions.exSize = font.instance.size / 4;

  // Without the flag, an element that says nothing about fill would lose its inherited paint to
  // one made from empty text.
  if (fill_given) fill = Svg::Paint(fill_text, nullptr, this);
  if (stroke_given) stroke = Svg::Paint(stroke_text, nullptr, this);
  // Applied after the paint is replaced, so the order of "fill" and "fill-opacity" does not
  // matter. Given alone, it changes the alpha of the inherited fill.
  if (fill_opacity >= 0) fill.color = WithAlpha(fill.color, fill_opacity);
  if (stroke_opacity >= 0) stroke.color = WithAlpha(stroke.color, stroke_opacity);

  // Group opacity: everything this state and its copies draw goes into a
  // layer of the context's size, composited when this state ends.
  if (opacity < 255 && !m_layer && context && context->Bitmap()) {
    const VeldspireCore::Bitmap& bitmap = *context->Bitmap();
    // With the same pixel size as the context, the layer needs no change to the transforms and is
    // drawn back at (0, 0).
    m_layer = std::make_unique<C32BitColorBitmapGraphicsContext>(context->Engine(), static_cast<int>(bitmap.Width()),
                                                                 static_cast<int>(bitmap.Height()));
    layerParent = context;
    context = m_layer.get();
  }
}

// Unknown property names are ignored, and an unknown cap or join keyword keeps the inherited
// setting.
void CGState::HandleStyleAttrib(const MString& name, const MString& value, Text& fillText, Text& strokeText,
                                int& fillOpacity, int& strokeOpacity) {
  if (name == "fill") {
    fillText = Text(value);
  } else if (name == "stroke") {
    strokeText = Text(value);
  } else if (name == "stroke-width") {
    pen.width = Svg::Dimension(PercentDimensions(referenceWidth), value);
  } else if (name == "opacity") {
    opacity = Svg::Opacity(value);
  } else if (name == "transform") {
    ApplyTransformAttribute(transform, value, centreX, centreY);
  } else if (name == "fill-opacity") {
    fillOpacity = Svg::Opacity(value);
  } else if (name == "stroke-opacity") {
    strokeOpacity = Svg::Opacity(value);
  } else if (name == "stroke-linecap") {
    if (value == "butt")
      pen.cap = LineCap::Butt;
    else if (value == "round")
      pen.cap = LineCap::Round;
    else if (value == "square")
      pen.cap = LineCap::Square;
  } else if (name == "stroke-linejoin") {
    if (value == "miter")
      pen.join = LineJoin::Miter;
    else if (value == "round")
      pen.join = LineJoin::Round;
    else if (value == "bevel")
      pen.join = LineJoin::Bevel;
  } else if (name == "stroke-miterlimit") {
    // Limits below 1 are raised, so 0.5 becomes 1.
    pen.miterLimit = std::max(1.0, value.ToDouble());
  } else if (name == "stroke-dasharray") {
    if (value == "inherit" || value == "none") return;
    auto dashes = std::make_shared<DashArray>(value);
    pen.dashArray = dashes->IsEmpty() ? nullptr : std::move(dashes);
  }
}

// Moves the view box corner to the origin, scales, then moves to the viewport corner. With x 5, w
// 100, vx 10 and vw 50, a point at 20 goes to 10, then 20, then 25. The axes scale independently.
// Prefix makes this mapping run before the existing viewport transform, so nested viewports
// compose from the inside out.
void CGState::ApplyViewBox(double x, double y, double w, double h, double vx, double vy, double vw, double vh) {
  if (vw == 0 || vh == 0) throw Result(KErrorCorrupt);
  referenceWidth = vw;
  referenceHeight = vh;
  AffineTransform t(1, 0, 0, 1, -vx, -vy);
  t.Concat(AffineTransform(w / vw, 0, 0, h / vh, 0, 0));
  t.Concat(AffineTransform(1, 0, 0, 1, x, y));
  viewportTransform.Prefix(t);
}

void CGState::TransformViewBox(const AffineTransform& t) { viewportTransform.Concat(t); }

// Points pass through the element's transform first and the viewport transform second. A paint
// server counts as a visible fill whatever the colour's alpha; without a visible fill, the stroke
// becomes the context's paint and only the outline is drawn.
Result CGState::DrawPath(const MPath& path) {
  if (path.Contours() == 0 || !context) return KErrorNone;
  AffineTransform drawing = transform;
  drawing.Concat(viewportTransform);
  context->SetPen(pen);
  if (fill.paintServer || fill.color.Alpha() != 0) {
    context->SetPaint(fill);
    return context->DrawShapeAndStroke(path, stroke, &drawing);
  }
  context->SetPaint(stroke);
  return context->DrawStroke(path, &drawing, false);
}

// ---- CSvgState ----

CSvgState::CSvgState(double aWidth, double aHeight, const CGState& first) : width(aWidth), height(aHeight) {
  m_gstates.push_back(std::make_unique<CGState>(first));
  // The copy still names the owner of the state it came from. States pushed later inherit this new
  // value, so gradient ids are looked up in this svg element.
  m_gstates.back()->owner = this;
}

// States are popped one by one because std::vector does not promise the order in which it destroys
// its elements.
CSvgState::~CSvgState() {
  // Inner states draw into the layers of outer ones.
  while (!m_gstates.empty()) m_gstates.pop_back();
}

// States live on the heap, so references to them stay valid when the vector grows.
CGState& CSvgState::PushGState() {
  m_gstates.push_back(std::make_unique<CGState>(GState()));
  return GState();
}

// The bottom state belongs to the svg element itself and goes only with the destructor. Popping
// blends the state's layer while its parent is still on the stack.
void CSvgState::PopGState() {
  if (m_gstates.size() <= 1) throw Result(KErrorGeneral);
  m_gstates.pop_back();
}

void CSvgState::StartGElement(const Sax::MAttributes& attributes) { PushGState().Set(attributes, 0, 0, 0, 0); }

void CSvgState::EndGElement() { PopGState(); }

// Font-relative units follow the current state, while percentages refer to this svg element: with
// width 200, 25% is 50.
Svg::TDimensionParam CSvgState::ShapeDimensions(bool vertical) const noexcept {
  return m_gstates.back()->PercentDimensions(vertical ? height : width);
}

}  // namespace VeldspireCore
