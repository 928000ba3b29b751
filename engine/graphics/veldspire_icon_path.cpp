// Path icons: SVG path data drawn with a fill and an optional border.
#include <algorithm>
#include <cmath>

#include "base/veldspire_result.h"
#include "graphics/veldspire_32_bit_color_graphics.h"
#include "graphics/veldspire_icon.h"
#include "graphics/veldspire_icon_detail.h"
#include "graphics/veldspire_label_handler.h"
#include "graphics/veldspire_svg_path.h"

namespace VeldspireCore {

using namespace IconDetail;

namespace {

bool IsVisible(const Paint& paint) noexcept { return paint.paintServer || paint.color.Alpha() != 0; }

// Makes `target` a copy of `source` with every point passed through `map`.
// The target keeps its storage from copy to copy, so repeated copies of one
// icon allocate nothing after the first.
template <typename F>
void MapInto(Outline& target, const Outline& source, F&& map) {
  bool same_shape = target.Contours() == source.Contours();
  for (size_t i = 0; same_shape && i < source.Contours(); i++)
    same_shape = target.ContourAt(i).Points() == source.ContourAt(i).Points() &&
                 target.ContourAt(i).Closed() == source.ContourAt(i).Closed();
  if (!same_shape) target = source;
  for (size_t i = 0; i < source.Contours(); i++) {
    const Contour& from = source.ContourAt(i);
    OutlinePoint* points = target.ContourAt(i).OutlinePointData();
    for (size_t k = 0; k < from.Points(); k++) {
      const OutlinePoint p = from.Point(k);
      points[k] = OutlinePoint(map(p.ToPoint()), p.type);
    }
  }
}

// The outline moved by (dx, dy) in 64ths.
void MoveInto(Outline& target, const Outline& source, int64_t dx, int64_t dy) {
  MapInto(target, source, [dx, dy](const Point& p) {
    return Point(static_cast<int32_t>(std::clamp<int64_t>(p.x + dx, INT32_MIN, INT32_MAX)),
                 static_cast<int32_t>(std::clamp<int64_t>(p.y + dy, INT32_MIN, INT32_MAX)));
  });
}

Outline Moved(const Outline& outline, int64_t dx, int64_t dy) {
  Outline moved;
  MoveInto(moved, outline, dx, dy);
  return moved;
}

// The whole pixels covered by a control box in 64ths grown by `margin`.
Rect PixelBounds(const Rect& box, int32_t margin) noexcept {
  auto floor = [](int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v >> 6, INT32_MIN, INT32_MAX)); };
  return Rect(floor(int64_t{box.minX} - margin - 63), floor(int64_t{box.minY} - margin - 63),
              floor(int64_t{box.maxX} + margin + 63), floor(int64_t{box.maxY} + margin + 63));
}

}  // namespace

CPathIcon::CPathIcon(const MString& pathData, double size, const Paint& fill, const Paint& border, double borderWidth,
                     bool mirror)
    : m_fill(fill), m_border(border) {
  const double width = borderWidth * size;
  if (!(width >= -32768 && width <= 32767)) throw Result(KErrorOverflow);
  m_borderWidth = width;
  if (width > 0 && IsVisible(border)) {
    m_hasBorder = true;
    m_borderHalfWidth = static_cast<int32_t>(std::ceil(width * 32));
  }
  Svg::AppendPathToOutline(m_outline, pathData, size * 64);
  if (mirror) {
    for (Contour& contour : m_outline) {
      OutlinePoint* points = contour.OutlinePointData();
      for (size_t i = 0; i < contour.Points(); i++) points[i].x = points[i].x == INT32_MIN ? INT32_MAX : -points[i].x;
    }
  }
  const Rect box = m_outline.Contours() ? m_outline.CBox() : Rect(0, 0, 0, 0);
  m_bounds = PixelBounds(box, m_borderHalfWidth);
  m_leftEdge = (double(box.minX) - m_borderHalfWidth) / 64;
}

namespace {

// The moved outline of the icon being drawn or tested. One icon may be
// shared by maps drawing on several threads (the custom icon list), so the
// scratch belongs to the thread, not to the icon; it keeps its storage
// from one use to the next.
Outline& PathIconScratch() {
  thread_local Outline scratch;
  return scratch;
}

}  // namespace

Result CPathIcon::Draw(GraphicsContext& context, Point point, Color color) const {
  Outline& moved = PathIconScratch();
  MoveInto(moved, m_outline, int64_t{point.x} * 64, int64_t{point.y} * 64);
  const bool plain = color.Alpha() != 0;
  Result result;
  if (IsVisible(m_fill)) {
    context.SetPaint(plain ? Paint(color) : m_fill);
    result = context.DrawShape(moved);
  }
  if (m_hasBorder) {
    context.SetPaint(plain ? Paint(color) : m_border);
    const Result stroke = context.DrawStroke(moved, nullptr, false);
    if (result == KErrorNone) result = stroke;
  }
  return result;
}

int CPathIcon::Test(CLabelGraphicsContext& context, Point point, bool flag) const {
  Outline& moved = PathIconScratch();
  MoveInto(moved, m_outline, int64_t{point.x} * 64, int64_t{point.y} * 64);
  if (!flag && !moved.IsContainedIn(Shrunk(Times64(context.UntransformedBounds()), m_borderHalfWidth)))
    return KOutsideStatus;
  return context.TestShapeZ(moved, 1);
}

double CPathIcon::MaxDistanceFromOrigin() const {
  return static_cast<double>(m_outline.MaxDistanceFromOrigin()) / 64 + m_borderWidth;
}

int CPathIcon::DrawRepeated(const TRepeatedIconInfo& info, const AffineTransform& transform, const PointFP& /*start*/,
                            const PointFP& /*end*/, bool test, bool draw) const {
  if (!info.context) throw Result(KErrorGeneral);
  CLabelGraphicsContext* label = info.testLabels ? info.labelContext : nullptr;
  MLabelHandler* handler = label ? label->LabelHandler() : nullptr;
  Outline& copy = PathIconScratch();
  MapInto(copy, m_outline, [&transform](Point p) {
    transform.Transform(p);
    return p;
  });
  if (handler && info.context->TransformsPoints()) {
    TGraphicsContextTransformer transformer(info.context);
    DrawResult status = 0;
    copy = copy.TransformedPath(status, transformer, 6);
    if (status != 0) return status;
  }

  int status = 0;
  if (test) {
    if (!info.allowOutside && !copy.IsContainedIn(Shrunk(Times64(info.bounds), m_borderHalfWidth)))
      return KOutsideStatus;
    if (label) {
      status = label->TestShapeZ(copy, 1);
      if (status == 0) label->DrawShapeZ(copy, 1);
      if (status != 0) return status;
    }
  }
  if (!draw) return status;

  // Fills, then strokes the border; the context keeps the fill paint.
  auto draw_copy = [this](GraphicsContext& target, const Outline& outline) {
    target.SetPaint(m_fill);
    if (m_hasBorder) target.SetPen(CircularPen{m_borderWidth, LineCap::Round, LineJoin::Round, 2, nullptr});
    Result result;
    if (IsVisible(m_fill)) result = target.DrawShape(outline);
    if (result == KErrorNone && m_hasBorder) {
      target.SetPaint(m_border);
      (void)target.DrawStroke(outline, nullptr, false);
      target.SetPaint(m_fill);
    }
    return static_cast<int>(result.Code());
  };

  if (handler) {
    const Rect area = PixelBounds(copy.Contours() ? copy.CBox() : Rect(0, 0, 0, 0), m_borderHalfWidth);
    C32BitColorBitmapGraphicsContext alone(label->Engine(), static_cast<int>(area.Width()),
                                           static_cast<int>(area.Height()));
    if (draw_copy(alone, Moved(copy, -int64_t{area.minX} * 64, -int64_t{area.minY} * 64)) == 0)
      (*handler)(*alone.Bitmap(), Point(area.minX, area.minY));
  }
  return draw_copy(label ? *label : *info.context, copy);
}

}  // namespace VeldspireCore
