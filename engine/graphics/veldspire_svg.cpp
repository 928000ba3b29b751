/*
 * Draws an SVG document while its XML is being parsed. The handler waits for an outermost svg
 * element and builds an interpreter, which takes over the reader's events until that element ends.
 * The interpreter keeps a stack with one state for each open svg element and passes shapes, text
 * and gradients to the innermost. Output goes to the caller's context, or to an owned bitmap whose
 * size comes from the root element and the requested pixel size, and which is moved out after
 * parsing.
 */
#include "graphics/veldspire_svg.h"

#include "base/veldspire_result.h"
#include "base/veldspire_string.h"
#include "geometry/veldspire_transform.h"
#include "graphics/veldspire_32_bit_color_graphics.h"
#include "graphics/veldspire_bitmap.h"
#include "graphics/veldspire_svg_state.h"
#include "graphics/veldspire_svg_values.h"

namespace VeldspireCore {

namespace {

using Svg::Corrupt;

// The longest side of the bitmap a document is drawn into: the side of the
// largest map view, so that a document's proportions cannot ask for a
// bitmap beyond what a view could show.
constexpr double KMaxSvgBitmapSide = 32767;

}  // namespace

// ---- CSvgInterpreter ----

CSvgInterpreter::CSvgInterpreter(std::shared_ptr<CEngine> engine, Sax::CXmlReader& reader,
                                 const Sax::MAttributes& attributes, int pixelWidth, int pixelHeight,
                                 const AffineTransform* transform, GraphicsContext* context)
    : m_engine(std::move(engine)), m_reader(&reader), m_previousHandler(nullptr), m_context(context) {
  // This can throw, and then the destructor does not run, so the reader's handler is replaced only
  // after it has succeeded.
  StartSvgElement(attributes, pixelWidth, pixelHeight, transform);
  m_previousHandler = reader.ContentHandler();
  reader.SetContentHandler(*this);
}

CSvgInterpreter::~CSvgInterpreter() {
  // After a normal end the handler has already been handed back; this covers a parse that stopped
  // inside the svg element. The reader must still exist here.
  if (m_previousHandler && m_reader->ContentHandler() == this) m_reader->SetContentHandler(*m_previousHandler);
  // Inner states draw into the layers of outer ones.
  while (!m_states.empty()) m_states.pop_back();
  // The states may draw into this context as they are destroyed, so it goes last.
  m_ownedContext.reset();
}

void CSvgInterpreter::StartElement(const MString& /*uri*/, const MString& /*localName*/, const MString& qName,
                                   const Sax::MAttributes& attributes) {
  if (qName == "svg") {
    // A nested svg element has no requested pixel size and no extra transform; the root's already
    // apply to it.
    StartSvgElement(attributes, -1, -1, nullptr);
    return;
  }
  if (m_states.empty()) Corrupt();
  CSvgState& state = *m_states.back();
  // An element with none of these names is ignored, but its children still arrive here and are
  // handled as if it were not there.
  if (qName == "g")
    state.StartGElement(attributes);
  else if (qName == "rect")
    state.StartRectElement(attributes);
  else if (qName == "circle")
    state.StartCircleElement(attributes);
  else if (qName == "ellipse")
    state.StartEllipseElement(attributes);
  else if (qName == "line")
    state.StartLineElement(attributes);
  else if (qName == "polyline")
    state.StartPolylineOrPolygonElement(attributes, false);
  else if (qName == "polygon")
    state.StartPolylineOrPolygonElement(attributes, true);
  else if (qName == "path")
    state.StartPathElement(attributes);
  else if (qName == "text")
    state.StartTextElement(attributes);
  else if (qName == "linearGradient")
    state.StartGradientElement(attributes, false);
  else if (qName == "radialGradient")
    state.StartGradientElement(attributes, true);
  else if (qName == "stop")
    state.StartStopElement(attributes);
  else if (qName == "range")
    state.StartRangeElement(attributes);
}

void CSvgInterpreter::EndElement(const MString& uri, const MString& localName, const MString& qName) {
  if (qName == "svg") {
    EndSvgElement();
    // With the outermost element closed, the previous handler gets the reader back and also this
    // end event, which matches the start event it received.
    if (m_states.empty() && m_previousHandler) {
      m_reader->SetContentHandler(*m_previousHandler);
      m_previousHandler->EndElement(uri, localName, qName);
    }
    return;
  }
  if (m_states.empty()) return;
  CSvgState& state = *m_states.back();
  if (qName == "g")
    state.EndGElement();
  else if (qName == "text")
    state.EndTextElement();
  else if (qName == "linearGradient" || qName == "radialGradient")
    state.EndGradientElement();
}

void CSvgInterpreter::Characters(const MString& text) {
  if (!m_states.empty()) m_states.back()->Characters(text);
}

void CSvgInterpreter::StartSvgElement(const Sax::MAttributes& attributes, int pixelWidth, int pixelHeight,
                                      const AffineTransform* transform) {
  // A nested element defaults to the size of the enclosing one, an outermost element to 64 x 64.
  CSvgState* enclosing = m_states.empty() ? nullptr : m_states.back().get();
  double width = 64;
  double height = 64;
  Svg::TDimensionParam dimensions;
  if (enclosing) {
    width = enclosing->width;
    height = enclosing->height;
    dimensions = enclosing->GState().dimensions;
    dimensions.percentAllowed = true;
  }

  double x = 0;
  double y = 0;
  bool has_view_box = false;
  double view_box[4] = {};
  Text name;
  Text value;
  // Reads `value`, which the loop refills for each attribute, so it must be called after GetValue.
  auto dimension = [&](double base) {
    dimensions.percentBase = base;
    return Svg::Dimension(dimensions, value);
  };
  for (size_t i = 0; i < attributes.Count(); i++) {
    attributes.GetQName(name, i);
    attributes.GetValue(value, i);
    if (name == "x") {
      x = dimension(width);
    } else if (name == "y") {
      y = dimension(height);
    } else if (name == "width") {
      width = dimension(width);
      // Zero is accepted here and rejected further down only where it would be a divisor.
      if (width < 0) Corrupt();
    } else if (name == "height") {
      height = dimension(height);
      if (height < 0) Corrupt();
    } else if (name == "viewBox") {
      const std::vector<double> numbers = Svg::NumberArray(value);
      if (numbers.size() != 4) Corrupt();
      std::copy(numbers.begin(), numbers.end(), view_box);
      has_view_box = true;
    }
  }

  double out_width = width;
  double out_height = height;
  // One requested side keeps the proportions: width 200 for a 100 x 50 document gives 200 / 100 *
  // 50 = 100 for the height. Two requested sides stretch it, and none keeps its own size.
  if (pixelWidth > 0 && pixelHeight <= 0) {
    if (width == 0) Corrupt();
    out_width = pixelWidth;
    out_height = pixelWidth / width * height;
  } else if (pixelHeight > 0 && pixelWidth <= 0) {
    if (height == 0) Corrupt();
    out_height = pixelHeight;
    out_width = pixelHeight / height * width;
  } else if (pixelWidth > 0 && pixelHeight > 0) {
    out_width = pixelWidth;
    out_height = pixelHeight;
  }

  if (!enclosing && !m_context) {
    // Checked before the conversion to integers. The negated comparison also refuses NaN; 32767.4
    // passes and 32767.5 does not.
    if (!(out_width < KMaxSvgBitmapSide + 0.5) || !(out_height < KMaxSvgBitmapSide + 0.5))
      throw Result(KErrorInvalidArgument);
    m_ownedContext =
        std::make_unique<C32BitColorBitmapGraphicsContext>(m_engine, RoundToInt32(out_width), RoundToInt32(out_height));
    m_context = m_ownedContext.get();
  }

  CGState state(m_context, dimensions);
  // The inherited state has to be in place before Set, or it would overwrite the element's own
  // attributes.
  if (enclosing) state = enclosing->GState();
  state.Set(attributes, 0, 0, 0, 0);
  if (x != 0 || y != 0 || out_width != width || out_height != height)
    state.ApplyViewBox(0, 0, out_width, out_height, x, y, width, height);
  if (has_view_box) {
    state.ApplyViewBox(x, y, width, height, view_box[0], view_box[1], view_box[2], view_box[3]);
    // From here on the size is in view box units. It is stored in the new state, where a nested
    // svg element finds it as its default size and percentage base; out_width and out_height stay
    // in output units.
    width = view_box[2];
    height = view_box[3];
  }
  if (transform) {
    // The transform acts about the middle of the output: for 200 x 100, a shift by -100, -50, then
    // the transform, then a shift by 100, 50.
    AffineTransform t(1, 0, 0, 1, -out_width / 2, -out_height / 2);
    t.Concat(*transform);
    t.Concat(AffineTransform(1, 0, 0, 1, out_width / 2, out_height / 2));
    state.TransformViewBox(t);
  }
  m_states.push_back(std::make_unique<CSvgState>(width, height, state));
  // A group layer made for the svg element's own opacity stays open until
  // the element ends: the new state draws into it.
  m_states.back()->GState().TakeLayer(state);
}

void CSvgInterpreter::EndSvgElement() {
  if (!m_states.empty()) m_states.pop_back();
}

// Moves the pixels out of the owned context, so call it once, after parsing. Null when the drawing
// went to a caller's context.
std::unique_ptr<Bitmap> CSvgInterpreter::RemoveBitmap() {
  if (!m_ownedContext) return nullptr;
  Bitmap* bitmap = m_ownedContext->Bitmap();
  if (!bitmap) return nullptr;
  return std::make_unique<Bitmap>(std::move(*bitmap));
}

// ---- CSvgXmlHandler ----

CSvgXmlHandler::CSvgXmlHandler(std::shared_ptr<CEngine> engine, int pixelWidth, int pixelHeight)
    : m_engine(std::move(engine)), m_pixelWidth(pixelWidth), m_pixelHeight(pixelHeight) {}

CSvgXmlHandler::~CSvgXmlHandler() { Reset(); }

void CSvgXmlHandler::Reset() noexcept {
  // The interpreter's destructor asks the reader for its handler, so it must go before the reader.
  m_interpreter.reset();
  m_reader.reset();
  m_transform = nullptr;
  m_target = nullptr;
}

// Returns false with the code in `failure` when a Result other than KErrorNone is thrown. A thrown
// KErrorNone ends the parse early but counts as success, and exceptions of other types pass
// through to the caller.
bool CSvgXmlHandler::Run(InputStream& stream, FileLocation* location, uint32_t& failure) {
  m_interpreter.reset();
  m_reader = std::make_unique<Sax::CXmlReader>();
  m_reader->SetContentHandler(*this);
  try {
    m_reader->Parse(stream, location);
  } catch (const Result& result) {
    if (result.Code() != KErrorNone) {
      failure = result.Code();
      return false;
    }
  }
  return true;
}

// Null both on failure, whose code is dropped, and when the document has no svg element. The
// cleanup also runs on an exception, so no pointer to the caller's transform outlives the call.
std::unique_ptr<Bitmap> CSvgXmlHandler::Parse(InputStream& stream, const AffineTransform& transform,
                                              FileLocation* location) {
  struct TCleanup {
    CSvgXmlHandler& handler;
    ~TCleanup() { handler.Reset(); }
  } cleanup{*this};
  m_transform = &transform;
  // Without a target the interpreter creates its own bitmap context.
  m_target = nullptr;
  uint32_t failure = KErrorNone;
  if (!Run(stream, location, failure) || !m_interpreter) return nullptr;
  return m_interpreter->RemoveBitmap();
}

// Drawing happens during the parse, so a failure part way may leave the target partly drawn. A
// document without an svg element reports KErrorNone.
void CSvgXmlHandler::Parse(Result& result, InputStream& stream, const AffineTransform& transform,
                           GraphicsContext& target) {
  struct TCleanup {
    CSvgXmlHandler& handler;
    ~TCleanup() { handler.Reset(); }
  } cleanup{*this};
  result = KErrorNone;
  m_transform = &transform;
  m_target = &target;
  uint32_t failure = KErrorNone;
  if (!Run(stream, nullptr, failure)) result = failure;
}

void CSvgXmlHandler::StartElement(const MString& /*uri*/, const MString& /*localName*/, const MString& qName,
                                  const Sax::MAttributes& attributes) {
  if (!(qName == "svg")) return;
  // An earlier outermost svg element's drawing is given up.
  m_interpreter.reset();
  // The constructor makes the interpreter the reader's content handler, so nested svg elements go
  // to it and not to this method.
  m_interpreter = std::make_unique<CSvgInterpreter>(m_engine, *m_reader, attributes, m_pixelWidth, m_pixelHeight,
                                                    m_transform, m_target);
}

// The interpreter forwards the outermost svg end here. It is kept, because Parse still has to take
// the bitmap from it.
void CSvgXmlHandler::EndElement(const MString& /*uri*/, const MString& /*localName*/, const MString& /*qName*/) {}

}  // namespace VeldspireCore
