// Clipping the lines and polygons of a map store to a tile (see
// veldspire_map_store_clip.h).
#include "draw/veldspire_map_store_clip.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <string>
#include <utility>

#include "base/veldspire_point.h"
#include "base/veldspire_string.h"
#include "draw/veldspire_map_object_cache.h"
#include "geometry/veldspire_outline.h"
#include "graphics/veldspire_pen.h"
#include "mapdata/veldspire_basic_map_object.h"
#include "mapdata/veldspire_feature_info.h"
#include "style/veldspire_layer_style.h"
#include "style/veldspire_map_style.h"
#include "style/veldspire_object_style.h"

namespace VeldspireCore {

namespace {

// A double in the 32-bit range, saturating; NaN gives 0.
int32_t SaturatedInt32(double value) noexcept {
  if (std::isnan(value)) return 0;
  if (value >= static_cast<double>(std::numeric_limits<int32_t>::max())) return std::numeric_limits<int32_t>::max();
  if (value <= static_cast<double>(std::numeric_limits<int32_t>::min())) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(value);
}

// The rectangle grown by `margin` on every side, saturating at the 32-bit
// limits.
Rect Grown(const Rect& rect, int32_t margin) noexcept {
  return Rect::Clamped(int64_t(rect.minX) - margin, int64_t(rect.minY) - margin, int64_t(rect.maxX) + margin,
                       int64_t(rect.maxY) + margin);
}

// An empty rectangle becomes the all-zero one, so that everything clipped
// to it disappears.
void ZeroIfEmpty(Rect& rect) noexcept {
  if (rect.IsEmpty()) rect = Rect(0, 0, 0, 0);
}

// Clips the object to the rectangle: false when it needs no clipping,
// otherwise true with the object replaced by the clipped copy or by nothing.
bool ClipInPlace(std::unique_ptr<MapObject>& object, const Rect& rect) {
  std::unique_ptr<MapObject> clipped;
  if (!object->Clip(rect, clipped, nullptr, false)) return false;
  object = std::move(clipped);
  return true;
}

// Whether a style paints its polygon borders at all.
bool BorderVisible(const TObjectStyle& style) noexcept {
  return style.borderWidth > 0 && (style.border.paintServer || style.border.color.Alpha() != 0);
}

// A new object of the type with the polygon's layer, id, feature info,
// projection and attributes, carrying the border part number.
std::unique_ptr<CBasicMapObject> NewBorderObject(const MapObject& polygon, MapObjectType type) {
  auto object = std::make_unique<CBasicMapObject>(polygon.LayerName(), type, polygon.Projection(), polygon.Id());
  object->SetFeatureInfo(polygon.FeatureInfo());
  object->SetStringAttributes(polygon.StringAttributes());
  object->SetUserData(KPartBorder);
  return object;
}

// The outline grown by `distance` (negative: shrunk), or a copy when the
// distance is below one map unit either way.
Outline GrownOutline(const MPath& path, double distance) {
  if (std::fabs(distance) < 1.0) return Outline(path);
  return path.Envelope(distance, LineCap::Round, false);
}

void TakeContours(CBasicMapObject& object, Outline&& path) {
  for (Contour& contour : path) object.AppendContour(std::move(contour));
}

}  // namespace

const String& ClipAttributeKey() {
  static const String key("_clip");
  return key;
}

bool ReadClipRectangle(const MString& text, Rect& rect) {
  const std::string utf8 = text.CreateUtf8String();
  const char* p = utf8.data();
  const char* const end = p + utf8.size();
  int32_t values[4];
  for (int i = 0; i < 4; i++) {
    if (i > 0) {
      if (p == end || *p != ',') return false;
      p++;
    }
    while (p != end && (*p == ' ' || (*p >= '\t' && *p <= '\r'))) p++;
    if (p != end && *p == '+') p++;
    const auto [next, error] = std::from_chars(p, end, values[i]);
    if (error != std::errc()) return false;
    p = next;
  }
  rect = Rect(values[0], values[1], values[2], values[3]);
  return true;
}

PolygonMapObjectClipper::PolygonMapObjectClipper(const TObjectStyle& style, double scale)
    : m_drawBorder(BorderVisible(style)),
      m_halfWidth(style.borderWidth * 0.5 * scale),
      m_offset(style.borderOffset * scale),
      // How far a border reaches from the polygon's edge, inwards or
      // outwards: an outward offset must not cut the fill short of the
      // rectangle, nor lose the border of a polygon just outside it.
      m_margin(SaturatedInt32(std::ceil(m_halfWidth + std::fabs(m_offset)))),
      m_usesLineMaker(style.borderWidth <= 2.0 ||
                      (std::fabs(m_offset) < 1.0 && !style.border.paintServer && style.border.color.Alpha() == 255)) {}

void PolygonMapObjectClipper::Clip(std::unique_ptr<MapObject>& polygon, std::vector<std::unique_ptr<MapObject>>& extra,
                                   const Rect& rect) const {
  Rect r = rect;
  Rect e = Grown(rect, m_margin);
  const Text clipText = polygon->StringAttributes().Attribute(ClipAttributeKey());
  const bool hasClip = !clipText.IsEmpty();
  if (hasClip) {
    Rect done;
    if (ReadClipRectangle(clipText, done)) {
      r.Intersection(done);
      e.Intersection(Grown(done, m_margin));
    }
    ZeroIfEmpty(r);
    ZeroIfEmpty(e);
  }
  // Nothing of the polygon can show in an empty rectangle. Clipping to the
  // all-zero rectangle would leave a polygon over the origin as a
  // degenerate copy there, so it is dropped here, border and all.
  if (r.IsEmpty()) {
    polygon.reset();
    return;
  }

  std::unique_ptr<MapObject> border;
  if (m_drawBorder) {
    const bool cut = ClipInPlace(polygon, e);
    if (polygon)
      border = m_usesLineMaker ? MakeLine(*polygon, cut ? &r : nullptr) : MakeRing(*polygon, cut ? &r : nullptr);
  }
  if (polygon) {
    ClipInPlace(polygon, r);
    if (polygon) polygon->SetUserData(m_drawBorder ? KPartBorderedPolygon : KPartOwnLine);
  }
  if (hasClip) {
    if (polygon)
      if (MString* attributes = polygon->WritableStringAttributes())
        attributes->SetAttribute(ClipAttributeKey(), String());
    if (border)
      if (MString* attributes = border->WritableStringAttributes())
        attributes->SetAttribute(ClipAttributeKey(), String());
  }
  if (border) extra.push_back(std::move(border));
}

std::unique_ptr<MapObject> PolygonMapObjectClipper::MakeLine(const MapObject& polygon, const Rect* rect) const {
  static const Rect big_rect = Rect::Largest();
  std::unique_ptr<CBasicMapObject> line = NewBorderObject(polygon, MapObjectType::Line);
  Outline outline = m_offset != 0 ? polygon.Envelope(m_offset, LineCap::Round, false) : Outline(polygon);
  for (Contour& contour : outline) {
    contour.SetClosed(false);
    const size_t n = contour.Points();
    if (n == 0) continue;
    const OutlinePoint first = contour.Point(0);
    const OutlinePoint last = contour.Point(n - 1);
    if (first.x != last.x || first.y != last.y || first.type != last.type) contour.AppendPoint(first);
  }
  TakeContours(*line, outline.ClippedPath(rect ? *rect : big_rect));
  return line;
}

std::unique_ptr<MapObject> PolygonMapObjectClipper::MakeRing(const MapObject& polygon, const Rect* rect) const {
  std::unique_ptr<CBasicMapObject> ring = NewBorderObject(polygon, MapObjectType::Polygon);
  Outline outer = GrownOutline(polygon, m_halfWidth + m_offset);
  Outline inner = GrownOutline(polygon, m_offset - m_halfWidth);
  for (Contour& contour : inner) {
    Contour reversed;
    reversed.SetClosed(contour.Closed());
    for (size_t j = contour.Points(); j-- > 0;) reversed.AppendPoint(contour.Point(j));
    outer.AppendContour(std::move(reversed));
  }
  TakeContours(*ring, rect ? outer.ClippedPath(*rect) : std::move(outer));
  return ring;
}

bool OffsetLineSidesSwapped(const FeatureInfo& info) noexcept {
  const uint32_t raw = info.RawValue();
  return (raw & FeatureInfo::KRouteMask) != 0 && (raw & (FeatureInfo::KDriveOnLeft | FeatureInfo::KOneWayBackward));
}

void CMapLayerStore::Clip(const CMapStyle& style, const Rect& rect, double scale) {
  if (m_layerIndex >= style.layers.size()) return;
  const CLayerStyle& layer = *style.layers[m_layerIndex];
  for (size_t s = 0; s < m_objectStyleCount && s < layer.styles.size(); s++) {
    const TObjectStyle& objectStyle = layer.styles[s]->style;

    MapObjectList& lines = ObjectList(s, MapObjectType::Line);
    if (!lines.empty()) {
      MapObjectList copies;
      int64_t k = 0;
      for (const THighlightStyle* offsetLine = objectStyle.line.highlights.get(); offsetLine;
           offsetLine = offsetLine->next.get(), k++) {
        for (const std::unique_ptr<MapObject>& line : lines) {
          std::unique_ptr<MapObject> copy =
              std::make_unique<CBasicMapObject>(line->LayerName(), MapObjectType::Line, line->Projection(), 0);
          const double distance =
              OffsetLineSidesSwapped(line->FeatureInfo()) ? -offsetLine->distance : offsetLine->distance;
          TakeContours(static_cast<CBasicMapObject&>(*copy), line->OffsetPath(scale * distance).FlatPath(scale * 0.5));
          copy->SetUserData(KPartOffsetLine + k);
          ClipInPlace(copy, rect);
          if (copy) copies.push_back(std::move(copy));
        }
      }
      for (std::unique_ptr<MapObject>& line : lines) ClipInPlace(line, rect);
      DeleteNulls(lines);
      for (std::unique_ptr<MapObject>& line : lines) line->SetUserData(KPartOwnLine);
      for (std::unique_ptr<MapObject>& copy : copies) lines.push_back(std::move(copy));
    }

    MapObjectList& polygons = ObjectList(s, MapObjectType::Polygon);
    if (!polygons.empty()) {
      const PolygonMapObjectClipper clipper(objectStyle, scale);
      MapObjectList borders;
      for (std::unique_ptr<MapObject>& polygon : polygons) clipper.Clip(polygon, borders, rect);
      DeleteNulls(polygons);
      for (std::unique_ptr<MapObject>& border : borders) polygons.push_back(std::move(border));
    }
  }
}

void CMapStore::Clip(const Rect& rect, double scale) {
  for (CMapLevelStore& level : m_levels)
    for (const std::unique_ptr<CMapLayerStore>& layer : level.Layers()) {
      layer->Clip(*m_style, rect, scale);
      layer->SortBuildings(*m_style);
    }
}

}  // namespace VeldspireCore
