// Clipping the lines and polygons of a map store to a tile (see
// veldspire_map_store_clip.h).
#include "draw/veldspire_map_store_clip.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <string>
#include <utility>

#include "base/veldspire_point.h"
#include "base/veldspire_string.h"
#include "draw/veldspire_map_object_cache.h"
#include "geometry/veldspire_envelope.h"
#include "geometry/veldspire_outline.h"
#include "geometry/veldspire_pen.h"
#include "geometry/veldspire_transform.h"
#include "graphics/veldspire_icon.h"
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

// Finds where the cut pieces of a line start along the line. The pieces
// come in the order of the line; each is looked for beyond the end of the
// one before, so that a line passing one place twice places its pieces
// right.
class TLinePieceLocator {
 public:
  explicit TLinePieceLocator(const MPath& line) : m_line(line) {
    m_before.reserve(line.Contours());
    double total = 0;
    for (size_t c = 0; c < line.Contours(); c++) {
      m_before.push_back(total);
      const ContourView view = line.ContourByIndex(c);
      for (size_t k = 0; k + 1 < view.Points(); k++) total += SegmentLength(view.Point(k), view.Point(k + 1));
    }
  }

  // The distances (map units) from the first point of the piece's contour
  // and from the line's first point to the piece's first point; 0 when no
  // point of the line lies that close.
  TLinePieceStart PieceStart(const ContourView& piece) {
    const OutlinePoint p = piece.Point(0);
    double along = 0;
    if (!Find(p, m_contour, m_segment, m_start, m_after, along) && !Find(p, 0, 0, 0, 0, along))
      return TLinePieceStart();
    double length = 0;
    for (size_t k = 0; k + 1 < piece.Points(); k++) length += SegmentLength(piece.Point(k), piece.Point(k + 1));
    m_after = along + length + KSlack;
    return TLinePieceStart{along, m_before[m_contour] + along};
  }

 private:
  // Intersections with the rectangle's edge are rounded to whole map units:
  // a piece's point lies within KTolerance (squared) of the line, and its
  // length differs from the line's by less than KSlack. The next piece
  // starts outside the rectangle and back, further on than that.
  static constexpr double KTolerance = 1;
  static constexpr double KSlack = 2;

  // Looks from the segment of the contour (whose length before it is
  // `start`) on for the first point within tolerance of `p` at least
  // `after` along its contour (in later contours, anywhere).
  bool Find(const OutlinePoint& p, size_t contour, size_t segment, double start, double after, double& along) {
    for (size_t c = contour; c < m_line.Contours(); c++, segment = 0, start = 0, after = 0) {
      const ContourView view = m_line.ContourByIndex(c);
      double length = start;
      for (size_t k = segment; k + 1 < view.Points(); k++) {
        const OutlinePoint a = view.Point(k);
        const OutlinePoint b = view.Point(k + 1);
        const double dx = double(b.x) - a.x;
        const double dy = double(b.y) - a.y;
        const double squared = dx * dx + dy * dy;
        const double segmentLength = std::sqrt(squared);
        if (length + segmentLength >= after) {
          const double px = double(p.x) - a.x;
          const double py = double(p.y) - a.y;
          double t = squared > 0 ? (px * dx + py * dy) / squared : 0.0;
          if (segmentLength > 0) t = std::max(t, (after - length) / segmentLength);
          t = std::clamp(t, 0.0, 1.0);
          const double ex = px - t * dx;
          const double ey = py - t * dy;
          if (ex * ex + ey * ey <= KTolerance) {
            m_contour = c;
            m_segment = k;
            m_start = length;
            along = length + t * segmentLength;
            return true;
          }
        }
        length += segmentLength;
      }
    }
    return false;
  }

  static double SegmentLength(const OutlinePoint& a, const OutlinePoint& b) {
    return std::hypot(double(b.x) - a.x, double(b.y) - a.y);
  }

  const MPath& m_line;
  std::vector<double> m_before;  // per contour, the length of the contours before it
  size_t m_contour = 0;
  size_t m_segment = 0;
  double m_start = 0;  // the length of the contour before m_segment
  double m_after = 0;  // beyond where the last piece found ends
};

// Appends where the pieces of the cut path start along the whole one, in
// style pixels (`scale` map units each).
void AppendPieceStarts(const MPath& whole, const MPath& pieces, double scale, CLineStartDistances& starts,
                       std::vector<TLinePieceStart>& scratch) {
  TLinePieceLocator locator(whole);
  scratch.clear();
  for (size_t c = 0; c < pieces.Contours(); c++) {
    const ContourView piece = pieces.ContourByIndex(c);
    TLinePieceStart start;
    if (piece.Points() > 0) {
      start = locator.PieceStart(piece);
      start.contour /= scale;
      start.line /= scale;
    }
    scratch.push_back(start);
  }
  starts.Append(scratch.data(), scratch.size());
}

// Whether the pieces of a line drawn with the line style need to know where
// they start: the style dashes it or repeats symbols along it (one-way
// arrows on one-way lines only).
bool LineNeedsStarts(const TLineStyle& style, const MapObject& line) noexcept {
  if (style.dashArray) return true;
  if (!style.repeatedSymbol) return false;
  return !(style.symbolFlags & SymbolFlag::OneWayArrow) || line.FeatureInfo().OneWay();
}

// Clips a line to the rectangle (it may become null). With `starts`, a line
// that is left appends the start distances of its contours when it was cut
// and `locate` is true, and counts as not cut otherwise.
void ClipLine(std::unique_ptr<MapObject>& line, const Rect& rect, double scale, CLineStartDistances* starts,
              bool locate, std::vector<TLinePieceStart>& scratch) {
  std::unique_ptr<MapObject> clipped;
  const bool cut = line->Clip(rect, clipped, nullptr, false);
  if (cut) {
    if (starts && clipped) {
      if (locate)
        AppendPieceStarts(*line, *clipped, scale, *starts, scratch);
      else
        starts->Skip(1);
    }
    line = std::move(clipped);
    return;
  }
  if (starts) starts->Skip(1);
}

// Appends the outline of a path symbol placed at a contour's end, from
// symbol pixels (64ths, y down) to map units (`scale` a pixel, y up);
// closed when `shape` (to be filled).
void AppendPlacedSymbol(Outline& target, const CPathIcon& icon, const OutlinePoint& at, const OutlinePoint& towards,
                        bool mirror, double scale, bool shape = false) {
  // The placement is worked out in map units with y turned down, as on the
  // display, so that the symbol opens to the same side of the line.
  const auto down = [](const OutlinePoint& p) { return OutlinePoint(p.x, p.y == INT32_MIN ? INT32_MAX : -p.y); };
  const AffineTransform transform = EndSymbolTransform(down(at), down(towards), mirror);
  for (const Contour& contour : icon.IconOutline()) {
    Contour& placed = target.AppendContour();
    placed.SetClosed(shape || contour.Closed());
    for (size_t k = 0; k < contour.Points(); k++) {
      const OutlinePoint p = contour.Point(k);
      PointFP q(p.x * scale / 64, p.y * scale / 64);
      transform.Transform(q);
      placed.AppendPoint(q.x, -q.y, p.type);
    }
  }
}

// A new line (or polygon) object of the line's layer and feature info
// carrying the part number, or null when the path has no contour.
std::unique_ptr<MapObject> NewLinePart(const MapObject& line, Outline&& path, int64_t part, double scale,
                                       MapObjectType type = MapObjectType::Line) {
  if (path.Contours() == 0) return nullptr;
  auto object = std::make_unique<CBasicMapObject>(line.LayerName(), type, line.Projection(), 0);
  object->SetFeatureInfo(line.FeatureInfo());
  TakeContours(*object, path.FlatPath(scale * 0.5));
  object->SetUserData(part);
  return object;
}

// The parts of lines drawn as objects of their own, by kind in the order
// they are drawn: bridges' shadows and sides before the lines, the path
// symbols at the ends of lines (a tunnel's mouths), each filled and then
// stroked, after them.
struct TLineParts {
  MapObjectList shadows, sides, startFills, starts, endFills, ends;
  CEnvelope envelope;  // kept from line to line

  // Makes the parts of the line, unclipped.
  void Add(const MapObject& line, const TObjectStyle& style, double scale);
  // Clips the parts and moves them to the end of the list; with `starts`
  // they add their start distances.
  void MoveTo(MapObjectList& list, const Rect& rect, double scale, CLineStartDistances* distances,
              std::vector<TLinePieceStart>& scratch);
};

void TLineParts::Add(const MapObject& line, const TObjectStyle& style, double scale) {
  const TLineStyle& own = ObjectLineStyle(style, line);
  // The symbols at a contour's ends, placed on the whole line so that they
  // stand at its real ends only: their shapes where their fill shows,
  // their outlines where they have a border.
  for (const bool atStart : {true, false}) {
    const auto* icon = dynamic_cast<const CPathIcon*>((atStart ? own.startSymbol : own.endSymbol).get());
    if (!icon) continue;
    const bool fill = icon->FillPaint().color.Alpha() != 0;
    if (!fill && !icon->HasBorder()) continue;
    Outline shapes;
    Outline outlines;
    for (size_t c = 0; c < line.Contours(); c++) {
      const ContourView contour = line.ContourByIndex(c);
      const size_t n = contour.Points();
      if (n < 2) continue;
      const OutlinePoint at = atStart ? contour.Point(0) : contour.Point(n - 1);
      const OutlinePoint towards = atStart ? contour.Point(1) : contour.Point(n - 2);
      if (fill) AppendPlacedSymbol(shapes, *icon, at, towards, !atStart, scale, true);
      if (icon->HasBorder()) AppendPlacedSymbol(outlines, *icon, at, towards, !atStart, scale);
    }
    if (auto part = NewLinePart(line, std::move(shapes), atStart ? KPartStartSymbolFill : KPartEndSymbolFill, scale,
                                MapObjectType::Polygon))
      (atStart ? startFills : endFills).push_back(std::move(part));
    if (auto part = NewLinePart(line, std::move(outlines), atStart ? KPartStartSymbol : KPartEndSymbol, scale))
      (atStart ? starts : ends).push_back(std::move(part));
  }

  const TBridgeStyle& bridge = style.bridge;
  if (&own != &bridge) return;
  if (bridge.shadowWidth > 0 && (bridge.shadow.paintServer || bridge.shadow.color.Alpha() != 0)) {
    // The shadow is offset on the display, y pointing down.
    Outline shadow(line);
    const double dx = bridge.shadowOffsetX * scale;
    const double dy = -bridge.shadowOffsetY * scale;
    for (Contour& contour : shadow) {
      OutlinePoint* points = contour.OutlinePointData();
      for (size_t k = 0; k < contour.Points(); k++)
        points[k] = OutlinePoint(SaturatedInt32(std::round(points[k].x + dx)),
                                 SaturatedInt32(std::round(points[k].y + dy)), points[k].type);
    }
    if (auto part = NewLinePart(line, std::move(shadow), KPartBridgeShadow, scale)) shadows.push_back(std::move(part));
  }
  if (!(bridge.bridgeBorderWidth > 0) || !(bridge.bridgeWidth > 0)) return;
  const auto* endPath = dynamic_cast<const CPathIcon*>(bridge.endPath.get());
  Outline sidePaths;
  for (size_t c = 0; c < line.Contours(); c++) {
    const ContourView contour = line.ContourByIndex(c);
    if (contour.Points() < 2) continue;
    // Side lines half the bridge's width off the centre line: the pen
    // width is given in pixels of 64 path units.
    envelope.CreateSides(contour, bridge.bridgeWidth * scale / 64);
    if (envelope.Contours() < 2) continue;
    for (size_t side = 0; side < 2; side++) {
      const ContourView view = envelope.ContourByIndex(side);
      const size_t n = view.Points();
      Contour& copy = sidePaths.AppendContour();
      copy.SetClosed(view.Closed());
      copy.AppendContour(view);
      // The sides are made with y up, the painter's with y down: its first
      // side runs as this second one backwards, and the other way round,
      // so the unmirrored end path goes at this side's last point.
      if (endPath && endPath->HasBorder() && n >= 2) {
        AppendPlacedSymbol(sidePaths, *endPath, view.Point(n - 1), view.Point(n - 2), false, scale);
        AppendPlacedSymbol(sidePaths, *endPath, view.Point(0), view.Point(1), true, scale);
      }
    }
  }
  if (auto part = NewLinePart(line, std::move(sidePaths), KPartBridgeSide, scale)) sides.push_back(std::move(part));
}

void TLineParts::MoveTo(MapObjectList& list, const Rect& rect, double scale, CLineStartDistances* distances,
                        std::vector<TLinePieceStart>& scratch) {
  for (MapObjectList* parts : {&shadows, &sides, &startFills, &starts, &endFills, &ends}) {
    for (std::unique_ptr<MapObject>& part : *parts) {
      ClipLine(part, rect, scale, distances, false, scratch);
      if (part) list.push_back(std::move(part));
    }
    parts->clear();
  }
}

// Whether any line of the style is dashed or has repeated symbols: its own,
// its bridge's, its tunnel's or an offset line's.
bool StyleNeedsLineStarts(const TObjectStyle& style) noexcept {
  for (const TLineStyle* line :
       {static_cast<const TLineStyle*>(&style.line), static_cast<const TLineStyle*>(&style.bridge),
        static_cast<const TLineStyle*>(&style.tunnel)})
    if (line->dashArray || line->repeatedSymbol) return true;
  for (const THighlightStyle* h = style.line.highlights.get(); h; h = h->next.get())
    if (h->dashArray || h->repeatedSymbol) return true;
  return false;
}

}  // namespace

void CLineStartDistances::Append(const TLinePieceStart* starts, size_t contours) {
  if (m_first.empty()) m_first.push_back(0);
  m_starts.insert(m_starts.end(), starts, starts + contours);
  m_first.push_back(uint32_t(m_starts.size()));
}

void CLineStartDistances::Append(const CLineStartDistances& other) {
  for (size_t i = 0; i + 1 < other.m_first.size(); i++)
    Append(other.m_starts.data() + other.m_first[i], other.m_first[i + 1] - other.m_first[i]);
}

void CLineStartDistances::Skip(size_t objects) {
  if (m_first.empty()) m_first.push_back(0);
  m_first.insert(m_first.end(), objects, uint32_t(m_starts.size()));
}

const CLineStartDistances& CMapLayerStore::LineStartDistances(size_t styleIndex) const noexcept {
  static const CLineStartDistances none;
  return styleIndex < m_lineStarts.size() ? m_lineStarts[styleIndex] : none;
}

const CLineStartDistances& CMapLayerStore::BorderStartDistances(size_t styleIndex) const noexcept {
  static const CLineStartDistances none;
  return styleIndex < m_borderStarts.size() ? m_borderStarts[styleIndex] : none;
}

const TLineStyle& ObjectLineStyle(const TObjectStyle& style, const MapObject& object) noexcept {
  switch (object.FeatureInfo().RawValue() & 3) {
    case FeatureInfo::KBridge:
      return style.bridge;
    case FeatureInfo::KTunnel:
      return style.tunnel;
    default:
      return style.line;
  }
}

AffineTransform EndSymbolTransform(const OutlinePoint& at, const OutlinePoint& towards, bool mirror) {
  const double angle = at == towards ? 0 : std::atan2(double(towards.y) - at.y, double(towards.x) - at.x);
  AffineTransform transform = mirror ? AffineTransform(-1, 0, 0, 1, 0, 0) : AffineTransform();
  transform.Rotate(mirror ? std::atan2(double(at.y) - towards.y, double(at.x) - towards.x) : angle);
  transform.tx = at.x;
  transform.ty = at.y;
  return transform;
}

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
      m_dashedBorder(style.borderDashArray != nullptr),
      m_scale(scale),
      m_halfWidth(style.borderWidth * 0.5 * scale),
      m_offset(style.borderOffset * scale),
      // How far a border reaches from the polygon's edge, inwards or
      // outwards: an outward offset must not cut the fill short of the
      // rectangle, nor lose the border of a polygon just outside it.
      m_margin(SaturatedInt32(std::ceil(m_halfWidth + std::fabs(m_offset)))),
      m_usesLineMaker(m_dashedBorder || style.borderWidth <= 2.0 ||
                      (std::fabs(m_offset) < 1.0 && !style.border.paintServer && style.border.color.Alpha() == 255)) {}

void PolygonMapObjectClipper::Clip(std::unique_ptr<MapObject>& polygon, std::vector<std::unique_ptr<MapObject>>& extra,
                                   const Rect& rect, CLineStartDistances* borderStarts) const {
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
    // A dashed border is cut from the whole polygon, so that its pieces
    // can be found on the contours the software painter dashes, where it
    // starts their pattern.
    std::unique_ptr<MapObject> whole;
    std::unique_ptr<MapObject> clipped;
    const bool cut = polygon->Clip(e, clipped, nullptr, false);
    const bool locate = cut && borderStarts && m_usesLineMaker && m_dashedBorder;
    if (cut) {
      if (locate) whole = std::move(polygon);
      polygon = std::move(clipped);
    }
    if (polygon) {
      const MapObject& source = whole ? *whole : *polygon;
      border = m_usesLineMaker ? MakeLine(source, cut ? &r : nullptr, locate ? borderStarts : nullptr)
                               : MakeRing(source, cut ? &r : nullptr);
      if (borderStarts && !locate) borderStarts->Skip(1);
    }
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

std::unique_ptr<MapObject> PolygonMapObjectClipper::MakeLine(const MapObject& polygon, const Rect* rect,
                                                             CLineStartDistances* starts) const {
  static const Rect big_rect = Rect::Largest();
  std::unique_ptr<CBasicMapObject> line = NewBorderObject(polygon, MapObjectType::Line);
  Outline outline;
  if (m_offset == 0) {
    outline = Outline(polygon);
  } else if (m_dashedBorder) {
    // The offset path the software painter dashes, flattened to half a
    // pixel: it offsets the projected polygon, whose y axis points down, so
    // that the outward side it takes is the other side of the envelope
    // here, which runs the other way round; each contour is turned round
    // to run, and start, as the painter's does.
    const double outward = polygon.MPath::Area() > 0 ? 1 : -1;
    const Outline offset = polygon.OffsetPath(outward * m_offset).FlatPath(m_scale * 0.5);
    for (const Contour& contour : offset) {
      Contour& turned = outline.AppendContour();
      for (size_t j = contour.Points(); j-- > 0;) turned.AppendPoint(contour.Point(j));
    }
  } else {
    outline = polygon.Envelope(m_offset, LineCap::Round, false);
  }
  for (Contour& contour : outline) {
    contour.SetClosed(false);
    const size_t n = contour.Points();
    if (n == 0) continue;
    const OutlinePoint first = contour.Point(0);
    const OutlinePoint last = contour.Point(n - 1);
    if (first.x != last.x || first.y != last.y || first.type != last.type) contour.AppendPoint(first);
  }
  Outline pieces = outline.ClippedPath(rect ? *rect : big_rect);
  if (starts) {
    std::vector<TLinePieceStart> scratch;
    AppendPieceStarts(outline, pieces, m_scale, *starts, scratch);
  }
  TakeContours(*line, std::move(pieces));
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
  TLineParts parts;
  std::vector<TLinePieceStart> scratch;
  const CLayerStyle& layer = *style.layers[m_layerIndex];
  for (size_t s = 0; s < m_objectStyleCount && s < layer.styles.size(); s++) {
    const TObjectStyle& objectStyle = layer.styles[s]->style;

    MapObjectList& lines = ObjectList(s, MapObjectType::Line);
    if (!lines.empty()) {
      const bool dashed = StyleNeedsLineStarts(objectStyle);
      if (dashed) {
        if (m_lineStarts.size() <= s) m_lineStarts.resize(s + 1);
        m_lineStarts[s] = CLineStartDistances();
      }
      CLineStartDistances copyStarts;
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
          ClipLine(copy, rect, scale, dashed ? &copyStarts : nullptr, LineNeedsStarts(*offsetLine, *copy), scratch);
          if (copy) copies.push_back(std::move(copy));
        }
      }
      for (const std::unique_ptr<MapObject>& line : lines) parts.Add(*line, objectStyle, scale);
      parts.MoveTo(copies, rect, scale, dashed ? &copyStarts : nullptr, scratch);
      for (std::unique_ptr<MapObject>& line : lines) {
        const bool locate = LineNeedsStarts(ObjectLineStyle(objectStyle, *line), *line);
        ClipLine(line, rect, scale, dashed ? &m_lineStarts[s] : nullptr, locate, scratch);
      }
      if (dashed) m_lineStarts[s].Append(copyStarts);
      DeleteNulls(lines);
      for (std::unique_ptr<MapObject>& line : lines) line->SetUserData(KPartOwnLine);
      for (std::unique_ptr<MapObject>& copy : copies) lines.push_back(std::move(copy));
    }

    MapObjectList& polygons = ObjectList(s, MapObjectType::Polygon);
    if (!polygons.empty()) {
      const PolygonMapObjectClipper clipper(objectStyle, scale);
      MapObjectList borders;
      // Pieces of dashed borders know where they start; the polygons before
      // them in the list start nowhere else.
      CLineStartDistances* starts = nullptr;
      CLineStartDistances borderStarts;
      if (clipper.DrawBorder() && objectStyle.borderDashArray) {
        if (m_borderStarts.size() <= s) m_borderStarts.resize(s + 1);
        m_borderStarts[s] = CLineStartDistances();
        starts = &borderStarts;
      }
      for (std::unique_ptr<MapObject>& polygon : polygons) clipper.Clip(polygon, borders, rect, starts);
      DeleteNulls(polygons);
      if (starts) {
        m_borderStarts[s].Skip(polygons.size());
        m_borderStarts[s].Append(borderStarts);
      }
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
