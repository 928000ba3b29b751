// CMapPainter: the frame, the background, the order of the drawing passes
// and the label pass.
#include "draw/veldspire_map_painter.h"

#include <algorithm>
#include <limits>
#include <utility>
#include <vector>

#include "base/veldspire_draw_interrupt.h"
#include "draw/veldspire_label.h"
#include "draw/veldspire_map.h"
#include "draw/veldspire_map_label_graphics.h"
#include "draw/veldspire_map_object_cache.h"
#include "draw/veldspire_notice.h"
#include "graphics/veldspire_32_bit_color_graphics.h"
#include "graphics/veldspire_label_handler.h"
#include "mapdata/veldspire_map_object.h"
#include "style/veldspire_draw_param.h"
#include "style/veldspire_layer_style.h"
#include "style/veldspire_map_style.h"

namespace VeldspireCore {

namespace {

// A paint that leaves a mark: a paint server or a colour that is not wholly
// transparent.
bool PainterPaintShows(const Paint& paint) noexcept { return paint.paintServer || paint.color.Alpha() != 0; }

// A coordinate in 64ths of a pixel of a pixel coordinate, saturated to the
// 32-bit range.
int32_t PainterTo64ths(int64_t pixels) noexcept {
  return static_cast<int32_t>(std::clamp<int64_t>(pixels * 64, INT32_MIN, INT32_MAX));
}

Rect PainterRectIn64ths(const Rect& pixels) noexcept {
  return Rect(PainterTo64ths(pixels.minX), PainterTo64ths(pixels.minY), PainterTo64ths(pixels.maxX),
              PainterTo64ths(pixels.maxY));
}

}  // namespace

void CMapPainter::Draw(CMap& map, GraphicsContext* gc, std::shared_ptr<CMapDrawParam> param) {
  if (!param) param = std::make_shared<CMapDrawParam>();
  CMapPainter painter(map, gc, std::move(param), true);
  painter.Draw();
}

CMapPainter::CMapPainter(CMap& map, GraphicsContext* gc, std::shared_ptr<CMapDrawParam> param, bool forDrawing)
    : m_map(map),
      m_style(map.Style()),
      m_engine(map.Engine()),
      m_interrupt(map.EngineServices().drawInterrupt),
      m_gc(gc),
      m_labelGc(map.LabelGc()),
      m_testLabelGc(map.TestLabelGc()),
      m_testZGc(map.TestZGc()),
      m_drawParam(std::move(param)),
      m_forDrawing(forDrawing) {
  // Drawing reads the parameters throughout; a painter that draws without
  // any draws with the defaults.
  if (m_forDrawing && !m_drawParam) m_drawParam = std::make_shared<CMapDrawParam>();
  m_label = std::make_unique<CLabelInfo>();
  m_extraLabel = std::make_unique<CLabelInfo>();
  Construct();
}

CMapPainter::~CMapPainter() = default;

void CMapPainter::Construct() {
  if (m_gc) m_bounds = m_gc->Clip();
  if (m_drawParam) {
    m_drawMapObjects = m_drawParam->drawMapObjects;
    m_drawLabels = m_drawParam->drawLabels;
  }
  const int32_t width = m_map.DisplayWidth();
  const int32_t height = m_map.DisplayHeight();
  m_displayRect = Rect(0, 0, width + 1, height + 1);
  m_drawingRect = PainterRectIn64ths(m_displayRect);
  m_labelRect = m_drawingRect;
  if (m_gc && m_gc->TransformsPoints()) {
    const Rect untransformed = m_gc->UntransformedBounds();
    m_bounds.Combine(untransformed);
    m_drawingRect = PainterRectIn64ths(untransformed);
  }
  const PointFP& up = m_map.LabelUpVector();
  if (up.x != 0 || up.y != 1) {
    m_label->SetLabelUpVector(up);
    m_extraLabel->SetLabelUpVector(up);
  }
}

namespace {

// The index of the grid block of the given size, starting at `origin`, that
// holds the coordinate.
int64_t GridBlockIndex(int64_t value, int64_t origin, int64_t size) noexcept {
  const int64_t offset = value - origin;
  return offset >= 0 ? offset / size : -((-offset + size - 1) / size);
}

}  // namespace

bool CMapPainter::CrossesBlockSeam(int64_t minX, int64_t minY, int64_t maxX, int64_t maxY) const noexcept {
  if (!m_drawParam || m_drawParam->labelBuffer <= 0 || m_bounds.IsEmpty() || minX >= maxX || minY >= maxY) return false;
  const int64_t w = m_bounds.Width(), h = m_bounds.Height();
  return GridBlockIndex(minX, m_bounds.minX, w) != GridBlockIndex(maxX - 1, m_bounds.minX, w) ||
         GridBlockIndex(minY, m_bounds.minY, h) != GridBlockIndex(maxY - 1, m_bounds.minY, h);
}

Rect CMapPainter::BlockAt(const Point& pixel) const noexcept {
  if (!m_drawParam || m_drawParam->labelBuffer <= 0 || m_bounds.IsEmpty()) return m_gc ? m_gc->Bounds() : m_displayRect;
  const int64_t w = m_bounds.Width(), h = m_bounds.Height();
  const int64_t x = m_bounds.minX + GridBlockIndex(pixel.x, m_bounds.minX, w) * w;
  const int64_t y = m_bounds.minY + GridBlockIndex(pixel.y, m_bounds.minY, h) * h;
  auto saturate = [](int64_t v) { return int32_t(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); };
  return Rect(saturate(x), saturate(y), saturate(x + w), saturate(y + h));
}

void CMapPainter::CheckDrawInterrupt() const {
  if (m_interrupt) m_interrupt->Check();
}

void CMapPainter::StartDrawing() {
  if (m_labelGc) m_labelGc->Clear();
  if (!m_store) {
    const RectFP drawing(m_drawingRect.minX, m_drawingRect.minY, m_drawingRect.maxX, m_drawingRect.maxY);
    RectFP area;
    m_map.ViewTransform().InverseRect(drawing, area, true);
    const double margin = m_style->marginMapUnits;
    area = RectFP(area.minX - margin, area.minY - margin, area.maxX + margin, area.maxY + margin);
    const bool clip = !(m_drawParam && m_drawParam->drawLabels && m_drawParam->fixedLabels);
    // A drawing with a label buffer shows only its clip (the block): the
    // buffer needs the objects that can carry a label, and beyond the
    // style's margin and a few pixels more no other object reaches the
    // block.
    RectFP drawn;
    if (m_drawParam && m_drawParam->labelBuffer > 0 && m_gc && !m_gc->TransformsPoints() && !m_bounds.IsEmpty()) {
      constexpr double KGuard = 16 * 64;
      const RectFP block(m_bounds.minX * 64.0 - KGuard, m_bounds.minY * 64.0 - KGuard, m_bounds.maxX * 64.0 + KGuard,
                         m_bounds.maxY * 64.0 + KGuard);
      m_map.ViewTransform().InverseRect(block, drawn, true);
      drawn = RectFP(drawn.minX - margin, drawn.minY - margin, drawn.maxX + margin, drawn.maxY + margin);
    }
    m_store = std::make_shared<CMapStore>(m_map, m_drawParam, area, m_forDrawing, clip, drawn);
    if (m_drawLabels) m_store->CombinePoints(area, m_map.ViewTransform());
  }
  if (!m_gc) return;
  DrawBackground();
}

void CMapPainter::DrawBackground() {
  const CMapDrawParam& param = *m_drawParam;
  const Paint* paint = &m_style->BackgroundPaint();
  if (!m_drawMapObjects || !param.drawBackground || !PainterPaintShows(*paint)) {
    if (param.clearSurface) m_gc->Clear();
  } else {
    Rect destination = m_bounds;
    bool offTheMap = false;
    if (param.clipBackgroundToMapBounds) {
      RectFP view = m_map.ViewAreaInMapCoordinates(m_gc);
      const RectFP extent = m_map.MapExtent();
      if (!(view.minX >= extent.minX && view.minY >= extent.minY && view.maxX <= extent.maxX &&
            view.maxY <= extent.maxY)) {
        offTheMap = true;
        view.minX = std::max(view.minX, extent.minX);
        view.minY = std::max(view.minY, extent.minY);
        view.maxX = std::min(view.maxX, extent.maxX);
        view.maxY = std::min(view.maxY, extent.maxY);
        if (view.minX > view.maxX || view.minY > view.maxY) {
          // The view lies wholly off the map: no background at all.
          destination = Rect();
        } else {
          const PointFP first = m_map.MapCoordinatesToDisplayPixels(PointFP(view.minX, view.minY), m_gc);
          RectFP box(first.x, first.y, first.x, first.y);
          for (const PointFP& corner :
               {PointFP(view.maxX, view.minY), PointFP(view.maxX, view.maxY), PointFP(view.minX, view.maxY)})
            box.Combine(m_map.MapCoordinatesToDisplayPixels(corner, m_gc));
          box.minX = std::max(box.minX, double(m_bounds.minX));
          box.minY = std::max(box.minY, double(m_bounds.minY));
          box.maxX = std::min(box.maxX, double(m_bounds.maxX));
          box.maxY = std::min(box.maxY, double(m_bounds.maxY));
          destination = box.IsEmpty() ? Rect() : Rect(box);
        }
      }
    }
    if (param.clearSurface && (paint->paintServer || paint->color.Alpha() < 255 || offTheMap)) m_gc->Clear();
    if (!destination.IsEmpty()) {
      m_gc->SetPaint(*paint);
      const bool transform = m_gc->EnableTransform(false);
      m_gc->DrawRect(destination);
      m_gc->EnableTransform(transform);
    }
  }
  m_gc->SetTextureMask(m_style->background.color);
}

void CMapPainter::Draw() {
  if (m_map.DisplayWidth() <= 0 || m_map.DisplayHeight() <= 0 || m_bounds.IsEmpty()) return;
  if (m_interrupt) m_interrupt->Set(false);
  StartDrawing();
  const auto& layers = m_style->layers;
  const size_t n = layers.size();
  const size_t road = m_style->firstRoadLayer < 0 ? n : std::min(n, size_t(m_style->firstRoadLayer));
  for (size_t i = 0; i < n;) {
    size_t j = i;
    while (j < n && layers[j]->kind != KStratumLayer) j++;
    j = std::min(j + 1, n);
    if (m_drawMapObjects) {
      // No layer group reaches across the first road layer.
      DrawLayers(i, std::min(j, road));
      DrawLayers(std::max(i, road), j);
    }
    if (m_drawLabels) DrawLabels(i, j);
    i = j;
  }
  // The notices drawn automatically come last.
  DrawNotices();
}

void CMapPainter::DrawLayers(size_t start, size_t end) {
  if (start >= end) return;
  const auto& styles = m_style->layers;
  for (const CMapLevelStore& level : m_store->Levels()) {
    const auto& stores = level.Layers();
    size_t i = size_t(
        std::partition_point(stores.begin(), stores.end(), [start](const auto& s) { return s->LayerIndex() < start; }) -
        stores.begin());
    while (i < stores.size() && stores[i]->LayerIndex() < end) {
      const size_t k = stores[i]->LayerIndex();
      const int32_t group = styles[k]->group;
      size_t last = k;
      while (last + 1 < styles.size() && styles[last + 1]->group == group) last++;
      const size_t limit = std::min(last, end - 1);
      size_t next = i;
      while (next < stores.size() && stores[next]->LayerIndex() <= limit) next++;
      DrawLayerGroup(level, i, next);
      i = next;
    }
  }
}

void CMapPainter::DrawLayerGroup(const CMapLevelStore& level, size_t first, size_t last) {
  m_gc->SetClip(m_bounds);
  if (first >= last) return;
  const auto& stores = level.Layers();
  size_t firstLines = last;
  for (size_t i = first; i < last; i++) {
    const CMapLayerStore& store = *stores[i];
    const CLayerStyle& layer = *m_style->layers[store.LayerIndex()];
    const size_t count = std::min(store.ObjectStyleCount(), layer.styles.size());
    for (size_t s = 0; s < count; s++) {
      const TObjectStyle& style = layer.styles[s]->style;
      DrawPolygonList(style, store.ObjectList(s, MapObjectType::Polygon));
      DrawArrayList(style, store.ObjectList(s, MapObjectType::Array));
      if (firstLines == last && !store.ObjectList(s, MapObjectType::Line).empty()) firstLines = i;
    }
  }
  // Every polygon and image of the group lies under every line of it.
  if (firstLines < last) DrawLineObjects(level, firstLines, last);
}

void CMapPainter::DrawLabels(size_t start, size_t end) {
  if (!m_drawLabels || !m_labelGc) return;
  // What the map objects reserved (bridges, for their sides) does not keep
  // labels off; the labels of earlier strata stay taken.
  m_labelGc->ClearReservations();
  // The label layers of the range, each ending at a layer of another kind
  // than the ordinary one.
  const auto& layers = m_style->layers;
  std::vector<std::pair<size_t, size_t>> passes;
  for (size_t s = start; s < end;) {
    size_t e = end - 1;
    for (size_t x = s; x < end - 1; x++) {
      if (layers[x]->kind != KOrdinaryLayer) {
        e = x;
        break;
      }
    }
    passes.emplace_back(s, e);
    s = e + 1;
  }
  // A label layer lies above those before it: its labels are placed first,
  // and those below keep clear of them. No label of the range covers
  // another, so the range is composited in one go.
  for (auto pass = passes.rbegin(); pass != passes.rend(); ++pass) {
    m_store->CreateLabelIndex(m_labelGroups, pass->first, pass->second, *m_style);
    for (const TMapObjectGroup& group : m_labelGroups) DrawLabels(group);
  }
  if (m_labelGc->LabelHandler())
    m_labelGc->ReserveDrawnPixels();
  else
    DrawLabelLayer();
}

void CMapPainter::DrawLabels(const TMapObjectGroup& group) {
  const CMapLayerStore& store = *group.layerStore;
  const CLayerStyle& layer = *m_style->layers[store.LayerIndex()];
  if (group.objectStyleIndex >= layer.styles.size() || group.objectStyleIndex >= store.ObjectStyleCount()) return;
  const TObjectStyle& style = layer.styles[group.objectStyleIndex]->style;
  const bool everyObject = style.DrawsIcon();
  if (!everyObject && !style.hasLabel) return;
  for (MapObjectType type : {MapObjectType::Point, MapObjectType::Line, MapObjectType::Polygon}) {
    for (const std::unique_ptr<MapObject>& object : store.ObjectList(group.objectStyleIndex, type)) {
      CheckDrawInterrupt();
      if (!everyObject && object->StringAttributes().IsEmpty()) continue;
      const TLabelStyle* label = &style.label;
      const TLineStyle* line = &style.line;
      if (type == MapObjectType::Line) {
        const uint32_t bits = object->FeatureInfo().RawValue() & 3;
        if (bits == FeatureInfo::KBridge) {
          line = &style.bridge;
          if (style.bridge.label) label = style.bridge.label.get();
        } else if (bits == FeatureInfo::KTunnel) {
          line = &style.tunnel;
          if (style.tunnel.label) label = style.tunnel.label.get();
        }
      }
      PlaceObjectLabels(style, *label, *line, *object, everyObject);
    }
  }
}

void CMapPainter::DrawNotices() {
  if (!m_gc) return;
  m_map.ApplyToNotices(
      [this](CNotice& notice) {
        const PositionedBitmap& shown = notice.GetBitmap(m_map);
        if (!shown.bitmap || shown.bitmap->Width() == 0 || shown.bitmap->Height() == 0) return;
        if (m_labelGc && m_labelGc->LabelHandler()) {
          (*m_labelGc->LabelHandler())(*shown.bitmap, shown.position);
          return;
        }
        // Notices lie on the display, not on the (perhaps tilted) map.
        m_gc->SetAlpha(255);
        const bool transform = m_gc->EnableTransform(false);
        m_gc->DrawBitmap(*shown.bitmap, shown.position);
        m_gc->EnableTransform(transform);
      },
      true);
}

void CMapPainter::DrawLabelLayer() {
  if (!m_drawLabels || !m_gc || !m_labelGc) return;
  m_gc->SetAlpha(255);
  const bool transform = m_gc->EnableTransform(false);
  if (auto* gc = dynamic_cast<C32BitColorBitmapGraphicsContext*>(m_gc)) {
    // Only the parts of the layer that hold labels are blended, and what
    // they drew stays taken.
    gc->DrawAndClearLayer(*m_labelGc, Point(0, 0), true);
  } else {
    m_gc->DrawBitmap(*m_labelGc->Bitmap(), Point(0, 0));
    m_labelGc->ReserveDrawnPixels();
  }
  m_gc->EnableTransform(transform);
}

}  // namespace VeldspireCore
