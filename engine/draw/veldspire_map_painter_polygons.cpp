// CMapPainter: polygons with their fills and borders, extruded buildings in
// an oblique view or in perspective, and images.
#include <algorithm>
#include <cmath>
#include <limits>

#include "draw/veldspire_map.h"
#include "draw/veldspire_map_painter.h"
#include "geometry/veldspire_outline.h"
#include "graphics/veldspire_graphics.h"
#include "graphics/veldspire_texture.h"
#include "mapdata/veldspire_map_object.h"
#include "style/veldspire_draw_param.h"
#include "style/veldspire_object_style.h"

namespace VeldspireCore {

namespace {

constinit const Text KPolygonColorKey(u"_color");
constinit const Text KPolygonBorderColorKey(u"_border_color");
constinit const Text KImageLayerPattern(u"image/");

// The largest offset of a roof from its walls, in 64ths of a pixel, that a
// building is drawn with: 2^24 pixels is far beyond any display, and keeps
// every sum of a point and an offset within 32 bits once the points are
// checked. Heights come from map data and may be anything.
constexpr double KMaxExtrusionOffset = 1073741824.0;

bool PolygonPaintShows(const Paint& paint) noexcept { return paint.paintServer || paint.color.Alpha() != 0; }

// Rounds half away from zero; false when the value is not finite or beyond
// the extrusion limit.
bool RoundedOffset(double value, int64_t& rounded) noexcept {
  if (!(std::fabs(value) <= KMaxExtrusionOffset)) return false;
  rounded = std::llround(value);
  return true;
}

// The point moved by (dx, dy); false when it leaves the 32-bit range.
bool OffsetPoint(const OutlinePoint& p, int64_t dx, int64_t dy, OutlinePoint& result) noexcept {
  const int64_t x = int64_t(p.x) + dx;
  const int64_t y = int64_t(p.y) + dy;
  if (x < INT32_MIN || x > INT32_MAX || y < INT32_MIN || y > INT32_MAX) return false;
  result = OutlinePoint(int32_t(x), int32_t(y));
  return true;
}

// The shade of a wall from prev to cur lit by the first shading vector.
int32_t WallShade(double prevX, double prevY, double curX, double curY, const Point3<double>& light) noexcept {
  double nx = prevY - curY;
  double ny = curX - prevX;
  const double length = std::hypot(nx, ny);
  if (length == 0) {
    nx = 1;
    ny = 0;
  } else {
    nx /= length;
    ny /= length;
  }
  return std::max(0, int32_t((nx * light.x + ny * light.y) * 255));
}

// The value in 32 bits, saturated.
int32_t SaturatedInt32(int64_t value) noexcept {
  return static_cast<int32_t>(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX));
}

// The colour of an attribute, when the object has it non-empty.
bool AttributeColor(const MapObject& object, const Text& key, Color& color) {
  const Text value = object.StringAttributes().Attribute(key);
  if (value.IsEmpty()) return false;
  color = Color(value);
  return true;
}

// Puts the context's texture mask back when it goes.
class TTextureMaskKeeper {
 public:
  explicit TTextureMaskKeeper(GraphicsContext& gc) noexcept : m_gc(gc), m_mask(gc.TextureMask()) {}
  ~TTextureMaskKeeper() { m_gc.SetTextureMask(m_mask); }
  TTextureMaskKeeper(const TTextureMaskKeeper&) = delete;
  TTextureMaskKeeper& operator=(const TTextureMaskKeeper&) = delete;

 private:
  GraphicsContext& m_gc;
  Color m_mask;
};

}  // namespace

void CMapPainter::DrawPolygonList(const TObjectStyle& style, const std::vector<std::unique_ptr<MapObject>>& list) {
  if (list.empty()) return;
  const bool noFill = !PolygonPaintShows(style.fill);
  const bool drawBorder = style.borderWidth != 0 && PolygonPaintShows(style.border);
  const bool extrude = style.height && m_drawParam && m_drawParam->draw3DBuildings;
  m_buildingCount = 0;
  for (const std::unique_ptr<MapObject>& object : list) {
    CheckDrawInterrupt();
    if (extrude) {
      const double top = object->Top();
      const double bottom = object->Bottom();
      if (top > bottom && DrawExtrudedPolygon(*object, top, bottom)) continue;
    }
    DrawFlatPolygon(style, *object, noFill, drawBorder);
  }
  if (m_buildingCount) DrawPolygons(style);
}

void CMapPainter::DrawFlatPolygon(const TObjectStyle& style, const MapObject& object, bool noFill, bool drawBorder) {
  Color color;
  if (!noFill) {
    if (AttributeColor(object, KPolygonColorKey, color))
      m_gc->SetColor(color);
    else
      m_gc->SetPaint(style.fill);
    m_gc->DrawShape(object);
  }
  if (!drawBorder) return;
  if (AttributeColor(object, KPolygonBorderColorKey, color))
    m_gc->SetColor(color);
  else
    m_gc->SetPaint(style.border);
  if (style.borderOffset == -0.5 * style.borderWidth) {
    // An inset border: the band between the edge and the edge moved inwards
    // by the border width, filled as one shape. The inner contours are
    // turned against the object's, so that the non-zero fill leaves the
    // inside open.
    Outline inner;
    try {
      inner = object.Envelope(2 * 64 * style.borderOffset, LineCap::Round, false);
    } catch (const Result& error) {
      if (error != KErrorOverflow) throw;
      return;
    }
    const bool reverse = (object.MPath::Area() >= 0) == (inner.Area() >= 0);
    m_shape.Reset(std::numeric_limits<size_t>::max(), std::numeric_limits<size_t>::max());
    for (size_t c = 0; c < object.Contours(); c++) {
      const ContourView contour = object.ContourByIndex(c);
      m_shape.BeginContour(true);
      for (size_t i = 0; i < contour.Points(); i++) m_shape.AppendPoint(contour.Point(i));
    }
    for (const Contour& contour : inner) {
      m_shape.BeginContour(true);
      const size_t n = contour.Points();
      for (size_t i = 0; i < n; i++) m_shape.AppendPoint(contour.Point(reverse ? n - 1 - i : i));
    }
    m_gc->DrawShape(m_shape);
    return;
  }
  CircularPen pen;
  pen.width = style.borderWidth;
  pen.join = LineJoin::Round;
  pen.miterLimit = 2;
  pen.dashArray = style.borderDashArray;
  pen.cap = style.borderDashArray ? LineCap::Butt : LineCap::Round;
  m_gc->SetPen(pen);
  if (style.borderOffset == 0) {
    m_gc->DrawStroke(object, nullptr, false);
  } else {
    // A positive offset lies outside the polygon. OffsetPath moves to the
    // right of the direction of travel, which is outside for a polygon
    // whose outer contours run anticlockwise and inside for one whose run
    // clockwise (as map polygons do once projected onto the display, whose
    // y axis points down).
    const double outward = object.MPath::Area() >= 0 ? 64 : -64;
    m_gc->DrawStroke(object.OffsetPath(outward * style.borderOffset).FlatPath(32), nullptr, false);
  }
}

CMapPainter::CPolygon& CMapPainter::AddPolygon(int32_t depthKey, int32_t shade) {
  if (m_buildingCount == m_buildingPolygons.size()) m_buildingPolygons.push_back(std::make_unique<CPolygon>());
  CPolygon& face = *m_buildingPolygons[m_buildingCount++];
  face.depthKey = depthKey;
  face.shade = shade;
  face.path.Reset(std::numeric_limits<size_t>::max(), std::numeric_limits<size_t>::max());
  return face;
}

bool CMapPainter::DrawExtrudedPolygon(const MapObject& object, double top, double bottom) {
  if (m_gc->TransformsPoints()) return DrawExtrudedPolygonInPerspective(object, top, bottom);
  const double k = m_map.ViewTransform().Scale();
  const Point3<double>& light = m_map.FirstShadingVector();
  const Point3<double>& view = m_map.SecondShadingVector();
  // A height whose offset does not fit (a height of 1e12 metres, or not a
  // number) gives no building: it is drawn flat.
  int64_t tx = 0, ty = 0, bx = 0, by = 0;
  if (!RoundedOffset(-view.x * top * k * 64, tx) || !RoundedOffset(-view.y * top * k * 64, ty)) return false;
  if (bottom != 0 && (!RoundedOffset(-view.x * bottom * k * 64, bx) || !RoundedOffset(-view.y * bottom * k * 64, by)))
    return false;
  if (std::llabs(tx - bx) <= 31 && std::llabs(ty - by) <= 31) return false;

  const size_t firstFace = m_buildingCount;
  CPolygon& roof = AddPolygon(0, int32_t(255 * light.z));
  int64_t largestKey = 0;
  for (size_t c = 0; c < object.Contours(); c++) {
    const ContourView contour = object.ContourByIndex(c);
    const size_t n = contour.Points();
    if (n <= 2) continue;
    roof.path.BeginContour(true);
    OutlinePoint prev = contour.Point(n - 1);
    for (size_t i = 0; i < n; i++) {
      const OutlinePoint cur = contour.Point(i);
      if (cur == prev) continue;
      OutlinePoint quad[4];
      if (!OffsetPoint(cur, bx, by, quad[0]) || !OffsetPoint(prev, bx, by, quad[1]) ||
          !OffsetPoint(prev, tx, ty, quad[2]) || !OffsetPoint(cur, tx, ty, quad[3])) {
        m_buildingCount = firstFace;
        return false;
      }
      if (ContourView(quad, 4, true).Anticlockwise()) {
        const int32_t key = std::max(quad[0].y, quad[1].y);
        CPolygon& wall = AddPolygon(key, WallShade(prev.x, prev.y, cur.x, cur.y, light));
        wall.path.BeginContour(true);
        for (const OutlinePoint& p : quad) wall.path.AppendPoint(p);
        largestKey = std::max<int64_t>(largestKey, key);
      }
      if (roof.path.Points() == 0) roof.path.AppendPoint(quad[2]);
      if (!(roof.path.Point(roof.path.Points() - 1) == quad[3])) roof.path.AppendPoint(quad[3]);
      prev = cur;
    }
  }
  roof.depthKey = SaturatedInt32(largestKey + 1);
  return true;
}

bool CMapPainter::DrawExtrudedPolygonInPerspective(const MapObject& object, double top, double bottom) {
  const double k = m_map.ViewTransform().Scale();
  const double topPixels = top * k;
  const double bottomPixels = bottom * k;
  if (!(topPixels - bottomPixels >= 1) || !std::isfinite(topPixels) || !std::isfinite(bottomPixels)) return false;
  const Point3<double>& light = m_map.FirstShadingVector();

  const size_t firstFace = m_buildingCount;
  CPolygon& roof = AddPolygon(0, int32_t(255 * light.z));
  int64_t largestKey = INT32_MIN;
  auto fail = [&] {
    m_buildingCount = firstFace;
    return false;
  };
  for (size_t c = 0; c < object.Contours(); c++) {
    const ContourView contour = object.ContourByIndex(c);
    const size_t n = contour.Points();
    if (n <= 2) continue;
    roof.path.BeginContour(true);
    OutlinePoint prev = contour.Point(n - 1);
    for (size_t i = 0; i < n; i++) {
      const OutlinePoint cur = contour.Point(i);
      Point3<double> corners[4] = {{cur.x / 64.0, cur.y / 64.0, bottomPixels},
                                   {prev.x / 64.0, prev.y / 64.0, bottomPixels},
                                   {prev.x / 64.0, prev.y / 64.0, topPixels},
                                   {cur.x / 64.0, cur.y / 64.0, topPixels}};
      for (Point3<double>& p : corners)
        if (m_gc->Transform3D(p) != KErrorNone) return fail();
      // A top behind its bottom: the building cannot be shown standing.
      if (corners[2].z > corners[1].z || corners[3].z > corners[0].z) return fail();
      OutlinePoint quad[4];
      for (int q = 0; q < 4; q++) {
        const double x = corners[q].x * 64;
        const double y = corners[q].y * 64;
        if (!(std::fabs(x) <= INT32_MAX) || !(std::fabs(y) <= INT32_MAX)) return fail();
        quad[q] = OutlinePoint(RoundToInt32(x), RoundToInt32(y));
      }
      if (ContourView(quad, 4, true).Anticlockwise()) {
        const double nearer = std::min(corners[2].z, corners[3].z) * 1024 * 1024;
        if (!std::isfinite(nearer)) return fail();
        const int64_t key = -int64_t(std::clamp(std::trunc(nearer), double(INT32_MIN), double(INT32_MAX)));
        CPolygon& wall = AddPolygon(SaturatedInt32(key), WallShade(prev.x, prev.y, cur.x, cur.y, light));
        wall.path.BeginContour(true);
        for (const OutlinePoint& p : quad) wall.path.AppendPoint(p);
        largestKey = std::max<int64_t>(largestKey, SaturatedInt32(key));
      }
      if (roof.path.Points() == 0) roof.path.AppendPoint(quad[2]);
      if (!(roof.path.Point(roof.path.Points() - 1) == quad[3])) roof.path.AppendPoint(quad[3]);
      prev = cur;
    }
  }
  roof.depthKey = SaturatedInt32(largestKey + 1);
  return true;
}

void CMapPainter::DrawPolygons(const TObjectStyle& style) {
  m_faceOrder.clear();
  for (size_t i = 0; i < m_buildingCount; i++) m_faceOrder.push_back(m_buildingPolygons[i].get());
  std::sort(m_faceOrder.begin(), m_faceOrder.end(),
            [](const CPolygon* a, const CPolygon* b) { return a->depthKey < b->depthKey; });
  const bool transform = m_gc->EnableTransform(false);
  const Paint saved = m_gc->CurrentPaint();
  Paint stroke(Color(0));
  if (style.borderWidth != 0 && PolygonPaintShows(style.border)) {
    CircularPen pen;
    pen.width = style.borderWidth;
    pen.join = LineJoin::Round;
    pen.miterLimit = 2;
    pen.dashArray = style.borderDashArray;
    pen.cap = style.borderDashArray ? LineCap::Butt : LineCap::Round;
    m_gc->SetPen(pen);
    stroke = Paint(style.border.color);
  }
  const bool noFill = !PolygonPaintShows(style.fill);
  for (const CPolygon* face : m_faceOrder) {
    if (noFill) {
      m_gc->SetColor(Color(0));
    } else {
      Color color = style.fill.color;
      color.Blend(Color(color.Value() | 0x00FFFFFF), face->shade);
      m_gc->SetColor(color);
    }
    m_gc->DrawShapeAndStroke(face->path, stroke, nullptr);
  }
  m_gc->EnableTransform(transform);
  m_gc->SetPaint(saved);
}

void CMapPainter::DrawArrayList(const TObjectStyle& style, const std::vector<std::unique_ptr<MapObject>>& list) {
  if (list.empty()) return;
  TTextureMaskKeeper keeper(*m_gc);
  if (list.front()->LayerName()->LayerMatch(KImageLayerPattern)) m_gc->SetTextureMask(Color(0));
  for (const std::unique_ptr<MapObject>& object : list) {
    CheckDrawInterrupt();
    const BitmapView* bitmap = object->Bitmap();
    const AffineTransform* placement = object->BitmapTransform();
    if (!bitmap || !placement) continue;
    AffineTransform transform = *placement;
    transform.Concat(m_map.ViewTransform().Forward());
    transform.Scale(0.015625, 0.015625);
    m_gc->SetPaint(style.fill);
    m_gc->DrawTexture(BitmapTexture(*bitmap), PointFP(0, 0), transform);
  }
}

}  // namespace VeldspireCore
