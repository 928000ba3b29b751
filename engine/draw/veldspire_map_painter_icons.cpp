// CMapPainter: the icons of labels, tested against and drawn into the label
// context, upright or turned towards a second point.
#include <cmath>
#include <memory>

#include "draw/veldspire_label.h"
#include "draw/veldspire_label_handler.h"
#include "draw/veldspire_map.h"
#include "draw/veldspire_map_painter.h"
#include "draw/veldspire_placed_label.h"
#include "graphics/veldspire_32_bit_color_graphics.h"
#include "graphics/veldspire_bitmap.h"
#include "graphics/veldspire_icon.h"
#include "style/veldspire_draw_param.h"
#include "style/veldspire_object_style.h"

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
  if (q == p) return icon->Test(*m_labelGc, Point(p.x >> 6, p.y >> 6), pointLabels);
  TRepeatedIconInfo info;
  info.context = m_gc;
  info.labelContext = m_labelGc;
  info.bounds = m_gc ? m_gc->UntransformedBounds() : Rect();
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

}  // namespace VeldspireCore
