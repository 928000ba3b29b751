// Finding objects of the map: the find parameters' geometries turned into
// map-unit clip regions and handed to the find driver over every database
// of the map; polygons containing a path and points inside it; and what is
// drawn at a display point, through the painter's hit test.
#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "draw/veldspire_map.h"
#include "draw/veldspire_map_painter.h"
#include "find/veldspire_find.h"
#include "find/veldspire_find_param.h"
#include "find/veldspire_merge.h"
#include "geometry/veldspire_clip.h"
#include "geometry/veldspire_geometry_object.h"
#include "graphics/veldspire_32_bit_color_graphics.h"
#include "mapdata/veldspire_map_object.h"
#include "style/veldspire_layer_style.h"
#include "style/veldspire_map_style.h"

namespace VeldspireCore {

namespace {

constinit const Text KPolygonsOnly(u"@=2");
constinit const Text KPointsOnly(u"@=0");

// The largest radius of the disc searched, in pixels.
constexpr int KMaxFindRadius = 32767;
// How far, at most, a style's drawing reach widens the search: far beyond
// any display, and small enough for every sum below to stay exact.
constexpr double KMaxFindReach = 1 << 20;

// The path's contours in map units as the clip of a find that keeps only
// the objects of the condition.
std::vector<std::unique_ptr<MapObject>> FindInPath(const CMap& map, const Outline& outline, bool closed,
                                                   const FindParam* param, const Text& condition) {
  FindParam find;
  if (param) find = *param;
  find.Clip = Geometry(outline, CoordType::Map, closed);
  find.Condition = String(condition);
  return map.Find(find, nullptr);
}

// Floor and ceiling held within the 32-bit range; a value that is not a
// number counts as 0.
int32_t FindFloor(double value) noexcept {
  if (!(value == value)) return 0;
  return int32_t(std::clamp(std::floor(value), double(std::numeric_limits<int32_t>::min()),
                            double(std::numeric_limits<int32_t>::max())));
}
int32_t FindCeil(double value) noexcept {
  if (!(value == value)) return 0;
  return int32_t(std::clamp(std::ceil(value), double(std::numeric_limits<int32_t>::min()),
                            double(std::numeric_limits<int32_t>::max())));
}

}  // namespace

Outline CMap::GetClip(const Geometry& geometry, GraphicsContext* gc, bool minimumBox) const {
  if (geometry.contours.empty() || geometry.contours[0].empty()) return Outline();
  Outline outline;
  if (geometry.coordType == CoordType::Map) {
    outline = static_cast<Outline>(geometry);
  } else {
    Geometry copy = geometry;
    ConvertCoords(copy, CoordType::Map, gc);
    outline = static_cast<Outline>(copy);
  }
  if (minimumBox) {
    // A path without area (a point, a straight horizontal or vertical
    // line) becomes its box made at least one unit wide and high: a point
    // the unit square at it, a line a strip one unit thick along it, so
    // that the whole line is searched and not only its first corner.
    const Rect box = outline.CBox();
    if (box.Width() == 0 || box.Height() == 0)
      outline = Outline(Rect::Clamped(box.minX, box.minY, std::max<int64_t>(box.maxX, int64_t(box.minX) + 1),
                                      std::max<int64_t>(box.maxY, int64_t(box.minY) + 1)));
  }
  return outline;
}

std::vector<std::unique_ptr<MapObject>> CMap::Find(const FindParam& param, GraphicsContext* gc) const {
  const ClipRegion clip(GetClip(param.Clip, gc, false));
  const ClipRegion location(GetClip(param.Location, gc, false));
  return VeldspireCore::Find(*MapDataBaseArray(), param, clip, location);
}

std::vector<std::unique_ptr<MapObject>> CMap::FindPolygonsContainingPath(const Geometry& path, GraphicsContext* gc,
                                                                         const FindParam* param) const {
  if (path.contours.empty() || path.contours[0].empty()) return {};
  const Outline outline = GetClip(path, gc, true);
  const bool closed = outline.Contours() != 0 && outline.ContourByIndex(0).Closed();
  return FindInPath(*this, outline, closed, param, KPolygonsOnly);
}

std::vector<std::unique_ptr<MapObject>> CMap::FindPointsInPath(const Geometry& path, GraphicsContext* gc,
                                                               const FindParam* param) const {
  if (path.contours.empty() || path.contours[0].empty()) return {};
  return FindInPath(*this, GetClip(path, gc, false), true, param, KPointsOnly);
}

std::vector<std::unique_ptr<MapObject>> CMap::FindInDisplay(const Point& p, int radius, size_t maxObjects,
                                                            std::shared_ptr<CMapDrawParam> drawParam,
                                                            GraphicsContext* gc) {
  if (m_width <= 0 || m_height <= 0) return {};
  const int r = std::clamp(radius, 1, KMaxFindRadius);

  // The disc, drawn into the cleared label context, is the mask that the
  // hit test tests drawn shapes against. A disc wholly off the display
  // masks nothing, so nothing can be found.
  C32BitColorBitmapGraphicsContext& labelGc = *LabelGc();
  labelGc.Clear();
  const double x = p.x;
  const double y = p.y;
  if (x + r < 0 || y + r < 0 || x - r > m_width || y - r > m_height) return {};
  Contour disc;
  disc.MakeCircle(x * 64, y * 64, r * 64.0);
  const Paint paint = labelGc.CurrentPaint();
  labelGc.SetColor(Color(0xFFFFFFFF));
  labelGc.DrawShape(disc);
  labelGc.SetPaint(paint);

  // The disc's square widened by the farthest any layer draws from its
  // geometry.
  const std::shared_ptr<CMapStyle> style = Style();
  double reach = 0;
  for (const std::shared_ptr<CLayerStyle>& layer : style->layers) {
    if (layer && layer->margin > reach) reach = layer->margin;
  }
  reach = std::ceil(std::min(reach, KMaxFindReach));
  const double extent = r + reach;
  RectFP area(x - extent, y - extent, x + extent, y + extent);
  if (gc && gc->TransformsPoints()) {
    // The square is on the display the context draws to: the plan view
    // under it is the box of its corners taken back through the context,
    // widened once more by the reach, since strokes and borders are made
    // in the plan view before the camera scales them (icons are drawn at
    // their own size on the display). A corner above the horizon has no
    // ground under it; then the whole visible plan view is searched.
    PointFP corners[4] = {
        {area.minX, area.minY}, {area.maxX, area.minY}, {area.maxX, area.maxY}, {area.minX, area.maxY}};
    RectFP plan(std::numeric_limits<double>::infinity(), std::numeric_limits<double>::infinity(),
                -std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity());
    bool allShown = true;
    for (PointFP& corner : corners) {
      gc->InverseTransform2D(corner, 0);
      if (!std::isfinite(corner.x) || !std::isfinite(corner.y)) {
        allShown = false;
        break;
      }
      plan.minX = std::min(plan.minX, corner.x);
      plan.minY = std::min(plan.minY, corner.y);
      plan.maxX = std::max(plan.maxX, corner.x);
      plan.maxY = std::max(plan.maxY, corner.y);
    }
    area = allShown ? RectFP(plan.minX - reach, plan.minY - reach, plan.maxX + reach, plan.maxY + reach)
                    : RectFP(gc->UntransformedBounds());
  }
  RectFP mapArea;
  m_transform.InverseRect(area, mapArea, false);
  const Rect mapRect(FindFloor(mapArea.minX), FindFloor(mapArea.minY), FindCeil(mapArea.maxX), FindCeil(mapArea.maxY));

  std::vector<std::unique_ptr<MapObject>> objects =
      CMapPainter::FindInDisplay(*this, gc, std::move(drawParam), maxObjects, mapRect);
  Merge(objects, 0, false);
  return objects;
}

}  // namespace VeldspireCore
