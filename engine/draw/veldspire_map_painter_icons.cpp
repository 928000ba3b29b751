// CMapPainter: the icons of labels, tested against and drawn into the label
// context, upright or turned towards a second point; and a line of notice
// text at a display point.
#include <cmath>
#include <memory>

#include "draw/veldspire_label.h"
#include "draw/veldspire_map.h"
#include "draw/veldspire_map_painter.h"
#include "draw/veldspire_placed_label.h"
#include "graphics/veldspire_32_bit_color_graphics.h"
#include "graphics/veldspire_bitmap.h"
#include "graphics/veldspire_icon.h"
#include "graphics/veldspire_label_handler.h"
#include "graphics/veldspire_text.h"
#include "graphics/veldspire_typeface.h"
#include "mapdata/veldspire_basic_map_object.h"
#include "style/veldspire_draw_param.h"
#include "style/veldspire_object_style.h"
#include "style/veldspire_rpn_expression.h"

namespace VeldspireCore {

namespace {

// Turns the icon's up direction from p towards q, then moves it to p.
AffineTransform IconTransform(const Point& p, const Point& q) {
  AffineTransform transform;
  transform.Rotate(std::atan2(double(q.x) - p.x, double(p.y) - q.y));
  transform.Concat(AffineTransform(1, 0, 0, 1, p.x, p.y));
  return transform;
}

}  // namespace

int CMapPainter::TestIcon(const CLabelInfo& label, const Point& p, const Point& q) {
  const CIcon* icon = label.Icon().get();
  if (!icon || !label.ObjectStyle() || label.ObjectStyle()->canOverlap) return 0;
  const bool pointLabels = m_drawParam ? m_drawParam->allowPartlyOutside : true;
  if (!pointLabels) {
    Rect r;
    if (q != p) {
      // A turned icon stays within the circle of its reach.
      const int32_t reach = int32_t(std::ceil(icon->MaxDistanceFromOrigin()));
      r = Rect(-reach, -reach, reach, reach);
    } else {
      icon->GetBounds(r);
    }
    const int64_t x = p.x >> 6, y = p.y >> 6;
    if (CrossesBlockSeam(x + r.minX, y + r.minY, x + r.maxX, y + r.maxY)) return KLabelTestOutside;
  }
  if (q == p) return icon->Test(*m_labelGc, Point(p.x >> 6, p.y >> 6), pointLabels);
  TRepeatedIconInfo info;
  info.context = m_gc;
  info.labelContext = m_labelGc;
  info.bounds = m_gc ? RepeatedIconBounds(*m_gc) : Rect();
  info.color = Color(0xFF000000);
  info.testLabels = true;
  info.allowOutside = pointLabels;
  info.ignoreContextTransform = true;
  return icon->DrawRepeated(info, IconTransform(p, q), PointFP(p.x, p.y), PointFP(q.x, q.y), true, false);
}

void CMapPainter::DrawIcon(const CLabelInfo& label, const Point& p, const Point& q) {
  const CIcon* icon = label.Icon().get();
  if (!icon) return;
  if (MPlacedLabelLog* log = m_map.PlacedLabelLog()) {
    TPlacedLabel placed;
    Rect r;
    if (q != p) {
      // A turned icon stays within the circle of its reach.
      const int32_t reach = int32_t(std::ceil(icon->MaxDistanceFromOrigin()));
      r = Rect(-reach, -reach, reach, reach);
    } else {
      icon->GetBounds(r);
    }
    placed.icon = Rect(r.minX + (p.x >> 6), r.minY + (p.y >> 6), r.maxX + (p.x >> 6), r.maxY + (p.y >> 6));
    log->OnPlaced(placed);
  }
  if (q != p) {
    TRepeatedIconInfo info;
    info.context = m_gc;
    info.labelContext = m_labelGc;
    info.color = label.IconColor();
    info.testLabels = true;
    info.allowOutside = false;
    info.ignoreContextTransform = true;
    icon->DrawRepeated(info, IconTransform(p, q), PointFP(p.x, p.y), PointFP(q.x, q.y), false, true);
    return;
  }
  const Point pixel(p.x >> 6, p.y >> 6);
  if (MLabelHandler* handler = m_labelGc->LabelHandler()) {
    // The icon alone, in a bitmap of its bounds, for the handler.
    Rect r;
    icon->GetBounds(r);
    r = Rect(r.minX + pixel.x, r.minY + pixel.y, r.maxX + pixel.x, r.maxY + pixel.y);
    if (!r.IsEmpty()) {
      const Rect clip = m_labelGc->Clip();
      std::unique_ptr<Bitmap> own =
          m_labelGc->SwapBitmap(std::make_unique<Bitmap>(BitmapType::KColor32Bit, int(r.Width()), int(r.Height())));
      m_labelGc->SetClip(Rect(0, 0, int32_t(r.Width()), int32_t(r.Height())));
      Result drawn = 0;
      try {
        drawn = icon->Draw(*m_labelGc, Point(pixel.x - r.minX, pixel.y - r.minY), label.IconColor());
      } catch (...) {
        m_labelGc->SwapBitmap(std::move(own));
        m_labelGc->SetClip(clip);
        throw;
      }
      std::unique_ptr<Bitmap> bitmap = m_labelGc->SwapBitmap(std::move(own));
      m_labelGc->SetClip(clip);
      (void)drawn;
      (*handler)(*bitmap, Point(r.minX, r.minY));
    }
  }
  icon->Draw(*m_labelGc, pixel, label.IconColor());
}

int CMapPainter::TestAndDrawIcon(const CLabelInfo& label, const Point& p, const Point& q) {
  const int r = TestIcon(label, p, q);
  if (r != 0) return r;
  DrawIcon(label, p, q);
  return 0;
}

void CMapPainter::DrawNotice(Font& font, const MString& text, Color colour, const Point& p) {
  if (m_labelGc && m_labelGc->LabelHandler()) {
    // A point label whose text is the object's label, so that the handler
    // receives it like any other label.
    CBasicMapObject object(p, RefCountedString("_temp"), nullptr, 0, 0);
    object.SetStringAttributes(text);
    TObjectStyle style;
    style.hasLabel = true;
    style.label.enabled = true;
    style.label.font = font.spec;
    style.label.color = colour;
    auto expression = std::make_shared<RpnExpression>();
    expression->ops.emplace_back(ExpressionOpType::PushVariable, Text(u"$"), -1);
    style.label.expression = std::move(expression);
    CLabelInfo label;
    label.Set(m_map, &style, &style.label, style.line, object);
    const Point point(p.x * 64, p.y * 64);
    DrawPointLabel(label, point, point, true);
    return;
  }
  if (!m_gc) return;
  // White first, then the colour one pixel right of and below it: a white
  // shadow up and to the left.
  const bool transform = m_gc->EnableTransform(false);
  TextParam param;
  TextMetrics metrics;
  try {
    m_gc->SetColor(Color(0xFFFFFFFF));
    font.DrawText(m_gc, text, PointFP(p.x, p.y), param, metrics);
    m_gc->SetColor(colour);
    font.DrawText(m_gc, text, PointFP(p.x + 1, p.y + 1), param, metrics);
  } catch (...) {
    m_gc->EnableTransform(transform);
    throw;
  }
  m_gc->EnableTransform(transform);
}

}  // namespace VeldspireCore
