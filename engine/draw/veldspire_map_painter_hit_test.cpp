// CMapPainter: hit testing. The objects of the view are read from the map's
// databases and each is tested, as the style would draw it, against the disc
// that the caller has drawn into the label context: lines as strokes of
// their line width, polygons as filled areas, points as their pixel or, for
// icons that may overlap, as the icon's shape. The tests run through the
// test label context, so that the scan converter decides what touches the
// disc; in a perspective view each shape is mapped through the target
// context as drawing maps it.
#include <cmath>
#include <limits>
#include <memory>
#include <set>
#include <vector>

#include "draw/veldspire_map.h"
#include "draw/veldspire_map_label_graphics.h"
#include "draw/veldspire_map_painter.h"
#include "geometry/veldspire_clip.h"
#include "geometry/veldspire_map_transform.h"
#include "graphics/veldspire_32_bit_color_graphics.h"
#include "graphics/veldspire_icon.h"
#include "mapdata/veldspire_map_data.h"
#include "mapdata/veldspire_map_object.h"
#include "style/veldspire_draw_param.h"
#include "style/veldspire_layer_style.h"
#include "style/veldspire_map_style.h"

namespace VeldspireCore {

namespace {

// What a test context answers when a shape reaches an occupied pixel.
constexpr int KHitTestTouches = 1;

// The contour's box with its maximum corner moved out by one unit, so that
// a box of no width or height (a point, a straight vertical line) can still
// meet a rectangle.
Rect HitTestBox(const ContourView& contour) {
  Rect box = contour.CBox();
  if (box.maxX < std::numeric_limits<int32_t>::max()) box.maxX++;
  if (box.maxY < std::numeric_limits<int32_t>::max()) box.maxY++;
  return box;
}

}  // namespace

std::vector<std::unique_ptr<MapObject>> CMapPainter::FindInDisplay(CMap& map, GraphicsContext* gc,
                                                                   std::shared_ptr<CMapDrawParam> param,
                                                                   size_t maxObjects, const Rect& rect) {
  CMapPainter painter(map, gc, std::move(param), false);
  return painter.FindInDisplayHelper(maxObjects, rect);
}

std::vector<std::unique_ptr<MapObject>> CMapPainter::FindInDisplayHelper(size_t maxObjects, const Rect& rect) {
  std::vector<std::unique_ptr<MapObject>> found;
  // The whole view is read, as for drawing, and the caller's rectangle
  // with it wherever that lies.
  Rect search;
  m_map.ViewTransform().InverseRect(m_displayRect, search, false);
  search.Combine(rect);
  const MultiLayerDataParam request =
      m_style->CreateMultiLayerDataParam(ClipRegion(search), TMapDataClipOperation{1}, MapObjectPurpose{0});
  std::set<String> disabled;
  if (m_drawParam) disabled.insert(m_drawParam->disabledLayers.begin(), m_drawParam->disabledLayers.end());

  const auto callback = [&](std::unique_ptr<MapObject> object) {
    // Once the result is full nothing more is tested or kept; the loading
    // goes on to its end all the same.
    if (found.size() < maxObjects && HitTest(*object, rect) == KHitTestTouches) found.push_back(std::move(object));
    return true;
  };
  const std::shared_ptr<CMapDataBaseArray> databases = m_map.MapDataBaseArray();
  if (!databases) return found;
  for (const std::shared_ptr<CMapDataBase>& database : *databases) {
    if (!database || !database->Enabled() || !search.Intersects(database->Extent())) continue;
    database->LoadObjects(callback, request, disabled.empty() ? nullptr : &disabled, nullptr);
  }
  return found;
}

int CMapPainter::MapHitTestPath(CFastPath& path) {
  if (!m_gc || !m_gc->TransformsPoints()) return 0;
  for (size_t i = 0; i < path.UsedPoints(); i++) {
    OutlinePoint& point = path.PoolPoint(i);
    Point p(point.x, point.y);
    if (const Result result = m_gc->Transform(p, 6)) return int(result.Code());
    point.x = p.x;
    point.y = p.y;
  }
  return 0;
}

int CMapPainter::HitTest(const MapObject& object, const Rect& rect) {
  // The layer request and object style the database matched, as the store
  // files them: an object naming neither of this style is not drawn, so it
  // is never found.
  const UserData data = object.UserData();
  const int32_t layerIndex = UserDataLayerRequestIndex(data);
  const int32_t styleIndex = UserDataStyleIndex(data);
  const auto& layers = m_style->layers;
  if (layerIndex < 0 || size_t(layerIndex) >= layers.size() || !layers[size_t(layerIndex)]) return 0;
  const CLayerStyle& layer = *layers[size_t(layerIndex)];
  if (styleIndex < 0 || size_t(styleIndex) >= layer.styles.size()) return 0;
  const TObjectStyle& style = layer.styles[size_t(styleIndex)]->style;
  const MapObjectType type = object.Type();
  if (type != MapObjectType::Point && type != MapObjectType::Line && type != MapObjectType::Polygon) return 0;

  const MapTransform& transform = m_map.ViewTransform();
  const size_t contours = object.Contours();
  const auto project = [&](const ContourView& contour) {
    m_hitPath.BeginContour(contour.Closed());
    for (size_t i = 0; i < contour.Points(); i++) m_hitPath.AppendPoint(contour.Point(i));
    transform.ProjectContour(m_hitPath);
  };
  const auto reset = [this] {
    m_hitPath.Reset(std::numeric_limits<size_t>::max(), std::numeric_limits<size_t>::max());
  };

  if (type == MapObjectType::Polygon) {
    // A polygon is tested as one filled shape of all its contours that may
    // reach the disc, so that a hole (a pond in a park) is not part of it,
    // as it is not drawn. A contour that cannot be shown loses the object.
    reset();
    for (size_t c = 0; c < contours; c++) {
      const ContourView contour = object.ContourByIndex(c);
      if (contour.Points() < 2 || !HitTestBox(contour).Intersects(rect)) continue;
      project(contour);
    }
    if (m_hitPath.Contours() == 0 || MapHitTestPath(m_hitPath) != 0) return 0;
    return int(m_testLabelGc->DrawShape(m_hitPath).Code());
  }

  if (type == MapObjectType::Line) {
    // The stroke is made in the plan view and then mapped, as drawing
    // makes it: in perspective a near road is found by its widened drawn
    // form and a far one by its narrowed one.
    CircularPen pen;
    pen.width = std::round(style.line.width);
    pen.cap = LineCap::Round;
    pen.join = LineJoin::Round;
    pen.miterLimit = 2;
    for (size_t c = 0; c < contours; c++) {
      const ContourView contour = object.ContourByIndex(c);
      if (contour.Points() < 2 || !HitTestBox(contour).Intersects(rect)) continue;
      reset();
      project(contour);
      m_hitEnvelope.Create(m_hitPath, pen, nullptr);
      if (MapHitTestPath(m_hitEnvelope.Path()) != 0) continue;
      if (m_testLabelGc->DrawShape(m_hitEnvelope).Code() == KHitTestTouches) return KHitTestTouches;
    }
    return 0;
  }

  // A point: an icon that may overlap other things is found where its
  // shape touches the disc, any other point only on its own pixel.
  std::shared_ptr<CIcon> icon;
  if (style.canOverlap) {
    Color color;
    icon = m_map.GetIconInfo(color, style, object);
  }
  const Rect& bounds = m_testLabelGc->Bounds();
  for (size_t c = 0; c < contours; c++) {
    const ContourView contour = object.ContourByIndex(c);
    if (!HitTestBox(contour).Intersects(rect)) continue;
    reset();
    project(contour);
    if (const int mapped = MapHitTestPath(m_hitPath)) return mapped;
    if (icon) {
      if (m_hitPath.Points() == 0) continue;
      const OutlinePoint p = m_hitPath.Point(0);
      if (const int result = icon->Test(*m_labelGc, Point(p.x >> 6, p.y >> 6), true)) return result;
      continue;
    }
    for (size_t i = 0; i < m_hitPath.Points(); i++) {
      const OutlinePoint p = m_hitPath.Point(i);
      const Point pixel(p.x >> 6, p.y >> 6);
      if (!bounds.Contains(pixel)) continue;
      if (const Result result = m_testLabelGc->DrawRect(Rect(pixel.x, pixel.y, pixel.x + 1, pixel.y + 1)))
        return int(result.Code());
    }
  }
  return 0;
}

}  // namespace VeldspireCore
