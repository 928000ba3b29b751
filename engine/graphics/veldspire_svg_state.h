// The states of the SVG interpreter: CGState, the graphics state (paints,
// pen, opacity, transforms, font) that draws paths and text, and
// CSvgState, the stack of graphics states of one svg element with its
// gradient definitions and the element handlers.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "geometry/veldspire_pen.h"
#include "geometry/veldspire_transform.h"
#include "graphics/veldspire_paint.h"
#include "graphics/veldspire_svg_values.h"
#include "graphics/veldspire_typeface.h"

namespace VeldspireCore {

class CGradientParam;
class CSvgState;
class GraphicsContext;
class MPath;

namespace Sax {
class MAttributes;
}

// The positions of the text element being drawn, shared by the graphics
// state it was given to and that state's copies.
struct CTextParam {
  PointFP current{0, 0};  // where the next run starts, user units
  std::vector<double> x;
  std::vector<double> y;
  std::vector<double> dx;
  std::vector<double> dy;
  std::vector<double> rotate;     // radians
  double textLength = 0;          // kept, not used in drawing
  bool spacingAndGlyphs = false;  // kept, not used in drawing
};

// The SVG graphics state. A copy (made for every g and text element and
// every shape) shares the context but owns no layer, starts at full
// opacity with the default font and no paint servers of its own.
class CGState {
 public:
  // The defaults of an outermost svg element, drawing into `context`.
  CGState(GraphicsContext* context, const Svg::TDimensionParam& dimensions);
  CGState(const CGState& other);
  // Copies every field except the group layer, which stays with its maker
  // (the target keeps its own, if any, until it is destroyed).
  CGState& operator=(const CGState& other);
  // Composites the group layer this state made, if any, into its parent.
  ~CGState();

  // Applies an element's presentation attributes (and its "style"
  // attribute) in document order; the centre is that of "rotate" and the
  // half size that of object-bounding-box gradients.
  void Set(const Sax::MAttributes& attributes, double centreX, double centreY, double halfWidth, double halfHeight);
  // Applies one presentation property; fill and stroke texts and
  // opacities are gathered for Set to apply last.
  void HandleStyleAttrib(const MString& name, const MString& value, Text& fillText, Text& strokeText, int& fillOpacity,
                         int& strokeOpacity);
  // Maps the view box (vx, vy, vw, vh) onto the viewport (x, y, w, h) before
  // the current viewport transform; a zero vw or vh throws Result 10.
  void ApplyViewBox(double x, double y, double w, double h, double vx, double vy, double vw, double vh);
  // Follows the viewport transform by `transform`.
  void TransformViewBox(const AffineTransform& transform);
  // Fills and strokes a path in 64ths of a user unit; nothing for a path
  // without contours. Returns the context's status.
  Result DrawPath(const MPath& path);
  // Gives the state new text positions read from a text element.
  void SetTextParam(const Sax::MAttributes& attributes);
  // Draws a run of character data of the current text element.
  void DrawText(const MString& text);
  // A paint of the gradient with this id defined in the owner svg element,
  // made for this state; opaque black when there is none.
  VeldspireCore::Paint Paint(const MString& id);
  // Takes over the group layer of `other` (which then owns none), so that
  // it is composited when this state ends.
  void TakeLayer(CGState& other) noexcept;

  // The state's dimension parameters with percentages of `base` allowed.
  Svg::TDimensionParam PercentDimensions(double base) const noexcept;

  CSvgState* owner = nullptr;
  GraphicsContext* context = nullptr;
  // Set only in the state that made a group layer; `context` is then that
  // layer, owned by this state.
  GraphicsContext* layerParent = nullptr;
  Svg::TDimensionParam dimensions;
  double referenceWidth = 0;
  double referenceHeight = 0;
  VeldspireCore::Paint fill{0xFF000000};
  VeldspireCore::Paint stroke;
  CircularPen pen{1, LineCap::Butt, LineJoin::Miter, 4, nullptr};
  int32_t opacity = 255;
  AffineTransform transform;
  AffineTransform viewportTransform;
  FontSpec font;
  std::shared_ptr<CTextParam> textParam;
  double centreX = 0;
  double centreY = 0;
  double halfWidth = 0;
  double halfHeight = 0;
  std::vector<std::shared_ptr<PaintServer>> paintServers;

 private:
  void CompositeLayer() noexcept;

  std::unique_ptr<GraphicsContext> m_layer;
};

// The state of one svg element: its size in user units, its stack of
// graphics states and its gradient definitions.
class CSvgState {
 public:
  // The first graphics state is a copy of `first`.
  CSvgState(double width, double height, const CGState& first);
  // Releases the graphics states innermost first.
  ~CSvgState();
  CSvgState(const CSvgState&) = delete;
  CSvgState& operator=(const CSvgState&) = delete;

  CGState& GState() noexcept { return *m_gstates.back(); }
  size_t GStateCount() const noexcept { return m_gstates.size(); }

  // Element handlers. Shapes draw at once with a temporary copy of the
  // current graphics state.
  void StartGElement(const Sax::MAttributes& attributes);
  void StartTextElement(const Sax::MAttributes& attributes);
  void StartRectElement(const Sax::MAttributes& attributes);
  void StartCircleElement(const Sax::MAttributes& attributes);
  void StartEllipseElement(const Sax::MAttributes& attributes);
  void StartLineElement(const Sax::MAttributes& attributes);
  void StartPolylineOrPolygonElement(const Sax::MAttributes& attributes, bool polygon);
  void StartPathElement(const Sax::MAttributes& attributes);
  void StartGradientElement(const Sax::MAttributes& attributes, bool radial);
  void StartStopElement(const Sax::MAttributes& attributes);
  void StartRangeElement(const Sax::MAttributes& attributes);
  // Ends of g and text elements pop the current graphics state; only the
  // element's own state left throws Result 1.
  void EndGElement();
  void EndTextElement();
  void EndGradientElement() noexcept { m_inGradient = false; }
  // Draws character data inside a text element; ignored elsewhere.
  void Characters(const MString& text);
  // The first gradient definition with this id, or null.
  const CGradientParam* GradientParam(const MString& id) const;

  double width;
  double height;

 private:
  CGState& PushGState();
  void PopGState();
  // Lengths of shape attributes: percentages of the width or the height.
  Svg::TDimensionParam ShapeDimensions(bool vertical) const noexcept;

  std::vector<std::unique_ptr<CGState>> m_gstates;
  bool m_inText = false;
  std::vector<std::unique_ptr<CGradientParam>> m_gradients;
  bool m_inGradient = false;
};

}  // namespace VeldspireCore
