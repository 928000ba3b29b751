// The SVG shape elements: rect, circle, ellipse, line, polyline, polygon
// and path, each drawn at once with a temporary copy of the current
// graphics state.
#include <algorithm>

#include "base/veldspire_result.h"
#include "base/veldspire_sax.h"
#include "base/veldspire_string.h"
#include "geometry/veldspire_outline.h"
#include "geometry/veldspire_shape.h"
#include "graphics/veldspire_svg_path.h"
#include "graphics/veldspire_svg_state.h"
#include "graphics/veldspire_svg_values.h"

namespace VeldspireCore {

namespace {

using Svg::Corrupt;

// A point in user units as 64ths, each coordinate rounded half away from
// zero.
Point Point64(double x, double y) noexcept { return Point(RoundToInt32(x * 64), RoundToInt32(y * 64)); }

// A whole user unit in 64ths, kept within 32 bits.
int32_t Whole64(double value) noexcept {
  // The product is formed in 64 bits and clamped before narrowing: 40,000,000 units make
  // 2,560,000,000 64ths, which is above INT32_MAX and becomes 2,147,483,647. Rounding comes first,
  // so 2.3 gives 2 units, or 128.
  return static_cast<int32_t>(std::clamp<int64_t>(int64_t{RoundToInt32(value)} * 64, INT32_MIN, INT32_MAX));
}

// Reads the named length attributes of a shape in document order; `lengths`
// holds one entry per name, `vertical` tells whether a name takes
// percentages of the height.
struct TLengthAttribute {
  const char* name;
  bool vertical;
  // Holds the default on entry, which stays when the element lacks the attribute.
  double value;
};

// N is deduced from the caller's table. Callers pick the results out by index, so the order of the
// table rows and those indices must change together. If a name occurs twice, the later value wins.
template <size_t N>
void ReadLengths(const Sax::MAttributes& attributes, const Svg::TDimensionParam& horizontal,
                 const Svg::TDimensionParam& vertical, TLengthAttribute (&lengths)[N]) {
  Text name;
  Text value;
  for (size_t i = 0; i < attributes.Count(); i++) {
    attributes.GetQName(name, i);
    for (TLengthAttribute& length : lengths) {
      if (name == length.name) {
        attributes.GetValue(value, i);
        length.value = Svg::Dimension(length.vertical ? vertical : horizontal, value);
      }
    }
  }
}

}  // namespace

void CSvgState::StartRectElement(const Sax::MAttributes& attributes) {
  if (attributes.Count() == 0) return;
  TLengthAttribute lengths[] = {{"x", false, 0},     {"y", true, 0},   {"width", false, 0},
                                {"height", true, 0}, {"rx", false, 0}, {"ry", true, 0}};
  ReadLengths(attributes, ShapeDimensions(false), ShapeDimensions(true), lengths);
  const double x = lengths[0].value;
  const double y = lengths[1].value;
  const double w = lengths[2].value;
  const double h = lengths[3].value;
  double rx = lengths[4].value;
  double ry = lengths[5].value;
  // An empty rectangle ends here, before the radii are checked, so a negative radius throws only
  // when both sizes are positive.
  if (w <= 0 || h <= 0) return;
  if (rx < 0 || ry < 0) Corrupt();
  // A radius of zero, whether absent or written as 0, takes the value of the other one.
  if (rx == 0)
    rx = ry;
  else if (ry == 0)
    ry = rx;
  // Clamping after the copy can leave the radii different: a 10 by 4 rectangle with only rx 3
  // first gets ry 3, then ry drops to 2 while rx stays 3.
  rx = std::min(rx, w / 2);
  ry = std::min(ry, h / 2);

  CGState state(GState());
  state.Set(attributes, x + w / 2, y + h / 2, w / 2, h / 2);
  // The corner lies on whole user units; sizes and radii keep their
  // fractions.
  state.DrawPath(Contour::RoundedRectangle(Point(Whole64(x), Whole64(y)), w, h, rx, ry));
}

// Missing attributes or a zero radius do not end the call early here, as they do for an ellipse.
// The centre is converted to 64ths while r is passed on in user units.
void CSvgState::StartCircleElement(const Sax::MAttributes& attributes) {
  TLengthAttribute lengths[] = {{"cx", false, 0}, {"cy", true, 0}, {"r", false, 0}};
  ReadLengths(attributes, ShapeDimensions(false), ShapeDimensions(true), lengths);
  const double cx = lengths[0].value;
  const double cy = lengths[1].value;
  const double r = lengths[2].value;
  if (r < 0) Corrupt();
  // When this copy is destroyed at the end of the handler, an opacity layer made by Set is blended
  // into the parent context.
  CGState state(GState());
  state.Set(attributes, cx, cy, r, r);
  state.DrawPath(Circle(Point64(cx, cy), r));
}

void CSvgState::StartEllipseElement(const Sax::MAttributes& attributes) {
  if (attributes.Count() == 0) return;
  TLengthAttribute lengths[] = {{"cx", false, 0}, {"cy", true, 0}, {"rx", false, 0}, {"ry", true, 0}};
  ReadLengths(attributes, ShapeDimensions(false), ShapeDimensions(true), lengths);
  const double cx = lengths[0].value;
  const double cy = lengths[1].value;
  const double rx = lengths[2].value;
  const double ry = lengths[3].value;
  // The zero test comes before the sign test, so rx 0 with ry -1 draws nothing instead of
  // throwing.
  if (rx == 0 || ry == 0) return;
  if (rx < 0 || ry < 0) Corrupt();
  CGState state(GState());
  state.Set(attributes, cx, cy, rx, ry);
  state.DrawPath(Ellipse(Point64(cx, cy), rx, ry, 0));
}

// Coordinates not given count as 0. The zeros passed to Set put the centre of rotation at the
// origin and leave no box size for gradients.
void CSvgState::StartLineElement(const Sax::MAttributes& attributes) {
  TLengthAttribute lengths[] = {{"x1", false, 0}, {"y1", true, 0}, {"x2", false, 0}, {"y2", true, 0}};
  ReadLengths(attributes, ShapeDimensions(false), ShapeDimensions(true), lengths);
  CGState state(GState());
  state.Set(attributes, 0, 0, 0, 0);
  Contour line;
  line.AppendPoint(OutlinePoint(Point64(lengths[0].value, lengths[1].value)));
  line.AppendPoint(OutlinePoint(Point64(lengths[2].value, lengths[3].value)));
  state.DrawPath(line);
}

void CSvgState::StartPolylineOrPolygonElement(const Sax::MAttributes& attributes, bool polygon) {
  Contour contour;
  Text name;
  Text value;
  for (size_t i = 0; i < attributes.Count(); i++) {
    attributes.GetQName(name, i);
    if (name == "points") {
      attributes.GetValue(value, i);
      // The list is parsed before the graphics state is copied, so bad syntax throws before this
      // element has a state or layer.
      Svg::AppendPointListToContour(contour, value);
    }
  }
  contour.SetClosed(polygon);
  CGState state(GState());
  state.Set(attributes, 0, 0, 0, 0);
  state.DrawPath(contour);
}

// Set has to run before the path data is read, because whether the data gets closed depends on the
// fill after this element's own attributes are applied.
void CSvgState::StartPathElement(const Sax::MAttributes& attributes) {
  CGState state(GState());
  state.Set(attributes, 0, 0, 0, 0);
  // This is the same test that CGState::DrawPath uses to choose filling, and the two must agree
  // for filled paths to be closed.
  const bool filled = state.fill.paintServer || state.fill.color.Alpha() != 0;
  Outline outline;
  Text name;
  Text value;
  for (size_t i = 0; i < attributes.Count(); i++) {
    attributes.GetQName(name, i);
    if (!(name == "d")) continue;
    attributes.GetValue(value, i);
    // This also keeps Length() - 1 below from wrapping round.
    if (value.IsEmpty()) continue;
    // Only the final character is examined. "M0 0 L8 0 M20 0 L28 0" gets a z that closes the
    // second subpath and leaves the first as written.
    const uint16_t last = value[value.Length() - 1];
    if (filled && last != 'z' && last != 'Z') {
      // The last subpath of a filled path is closed.
      String closed(value);
      closed.Append(Text(u"z"));
      Svg::AppendPathToOutline(outline, closed, 64);
    } else {
      Svg::AppendPathToOutline(outline, value, 64);
    }
  }
  state.DrawPath(outline);
}

}  // namespace VeldspireCore
