// Framework: reading and setting the view, and converting points between
// coordinate types.
#include <cmath>
#include <cstring>
#include <numbers>

#include "base/veldspire_arithmetic.h"
#include "draw/veldspire_map.h"
#include "draw/veldspire_perspective.h"
#include "framework/veldspire_framework.h"
#include "framework/veldspire_framework_boundary.h"
#include "framework/veldspire_framework_graphics.h"
#include "framework/veldspire_framework_map_dataset.h"
#include "geometry/veldspire_geometry_object.h"
#include "geometry/veldspire_projection.h"
#include "mapdata/veldspire_map_data.h"
#include "mapdata/veldspire_map_object.h"

namespace VeldspireCore {

namespace {

constexpr double KDegreesPerRadian = 180 / std::numbers::pi;

// Needs at least one point, because the first is read unconditionally to start the box.
RectFP BoundsOf(const PointFP* points, size_t count) {
  RectFP box(points[0].x, points[0].y, points[0].x, points[0].y);
  for (size_t i = 1; i < count; i++) {
    box.minX = std::min(box.minX, points[i].x);
    box.minY = std::min(box.minY, points[i].y);
    box.maxX = std::max(box.maxX, points[i].x);
    box.maxY = std::max(box.maxY, points[i].y);
  }
  return box;
}

void Unpack(const RectFP& rect, double& minX, double& minY, double& maxX, double& maxY) {
  minX = rect.minX;
  minY = rect.minY;
  maxX = rect.maxX;
  maxY = rect.maxY;
}

}  // namespace

// ---------------------------------------------------------------------------
// Reading

double Framework::ResolutionDpi() const { return 72 / m_map->PixelSize(); }

double Framework::ScaleDenominator() const { return m_map->ScaleDenominator(); }

double Framework::ScaleDenominatorInView() const { return m_map->ScaleDenominatorInView(); }

double Framework::Rotation() const { return m_map->RotationDegrees(); }

double Framework::ScaleDenominatorFromZoomLevel(double zoom, int tileSize) const {
  return m_map->ScaleDenominatorFromZoomLevel(zoom, tileSize);
}

double Framework::ZoomLevelFromScaleDenominator(double scale, int tileSize) const {
  return m_map->ZoomLevelFromScaleDenominator(scale, tileSize);
}

// Converts by way of dots per inch: at 144 dpi, 1 pt gives 2 pixels, 1 pc 24 and 1 in 144. A null
// or unknown unit returns the value unchanged, as if it were already in pixels.
double Framework::Pixels(double value, const char* unit) const {
  // The length test also lets the comparison below read two characters without running past the
  // end.
  if (!unit || std::strlen(unit) != 2) return value;
  const double dpi = ResolutionDpi();
  const auto is = [unit](const char* name) { return unit[0] == name[0] && unit[1] == name[1]; };
  if (is("pt")) return value * dpi / 72;
  if (is("pc")) return value * dpi / 72 * 12;
  if (is("in")) return value * dpi;
  if (is("cm")) return value * dpi / 2.54;
  if (is("mm")) return value * dpi / 25.4;
  return value;
}

// The view transform's scale is in pixels per meter, so at a scale of 0.5, 10 pixels are 20
// meters.
double Framework::PixelsToMeters(double pixels) const { return pixels / m_map->ViewTransform().Scale(); }

double Framework::MetersToPixels(double meters) const { return meters * m_map->ViewTransform().Scale(); }

PointFP Framework::LabelUpVector() const { return m_map->LabelUpVector(); }

double Framework::LabelUpAngle() const {
  const PointFP v = m_map->LabelUpVector();
  if (v.x == 0 && v.y == 0) return 0;
  // With x as the first argument the angle runs from the positive y axis towards positive x: (0,
  // 1) gives 0 and (1, 0) gives 90. SetLabelUpAngle uses the same convention.
  return std::atan2(v.x, v.y) * KDegreesPerRadian;
}

Result Framework::GetMapExtent(RectFP& extent, CoordType type) const {
  return AtBoundary([&] {
    // Degrees are not converted from the map extent: the result is the union of the extents that
    // the databases themselves report in degrees.
    if (type == CoordType::Degree) {
      bool any = false;
      RectFP all;
      for (const std::shared_ptr<CMapDataBase>& db : *m_map->MapDataBaseArray()) {
        const RectFP e = db->ExtentInDegrees();
        // Written as a negated test so that an extent with a NaN is skipped along with an empty
        // one; either would spoil the union.
        if (!(e.minX < e.maxX && e.minY < e.maxY)) continue;
        if (!any) {
          all = e;
          any = true;
        } else {
          all = RectFP(std::min(all.minX, e.minX), std::min(all.minY, e.minY), std::max(all.maxX, e.maxX),
                       std::max(all.maxY, e.maxY));
        }
      }
      extent = any ? all : RectFP();
      return;
    }
    const RectFP map = m_map->MapExtent();
    // All four corners are converted because two opposite ones need not bound the result. A square
    // turned by 45 degrees can have two opposite corners with the same x, which would give a box
    // of no width.
    PointFP corners[4] = {{map.minX, map.minY}, {map.maxX, map.minY}, {map.maxX, map.maxY}, {map.minX, map.maxY}};
    ConvertCoordsInternal(WritableCoordSet(&corners[0].x, &corners[0].y, sizeof(PointFP), 4), CoordType::Map, type);
    extent = BoundsOf(corners, 4);
  });
}

Result Framework::GetMapExtent(double& minX, double& minY, double& maxX, double& maxY, CoordType type) const {
  RectFP extent;
  const Result result = GetMapExtent(extent, type);
  // The four outputs are written only on success; after an error the caller's values are
  // unchanged.
  if (!result) Unpack(extent, minX, minY, maxX, maxY);
  return result;
}

Result Framework::GetView(FixedSizeContourFP<4, true>& view, CoordType type) const {
  return AtBoundary([&] {
    const double w = m_map->DisplayWidth();
    const double h = m_map->DisplayHeight();
    FixedSizeContourFP<4, true> corners;
    // The corners go around the display from (0, 0), so in a rotated view they form a tilted
    // quadrilateral. The rectangle overloads return the box around it, which can cover more than
    // is visible.
    corners.points = {PointFP(0, 0), PointFP(w, 0), PointFP(w, h), PointFP(0, h)};
    ConvertCoordsInternal(WritableCoordSet(&corners[0].x, &corners[0].y, sizeof(PointFP), 4), CoordType::Display, type);
    // Copied only after the conversion, so a conversion that throws leaves the caller's view
    // untouched.
    view = corners;
  });
}

Result Framework::GetView(RectFP& view, CoordType type) const {
  FixedSizeContourFP<4, true> corners;
  const Result result = GetView(corners, type);
  if (!result) view = BoundsOf(corners.points.data(), 4);
  return result;
}

Result Framework::GetView(double& minX, double& minY, double& maxX, double& maxY, CoordType type) const {
  RectFP view;
  const Result result = GetView(view, type);
  if (!result) Unpack(view, minX, minY, maxX, maxY);
  return result;
}

// Falls back to factors of 1, meaning no distortion, when there is no database or projection, when
// the point or the factors are not finite, or when a Result is thrown.
PointFP Framework::DistortionAtPoint(const PointFP& point, CoordType type) const {
  try {
    const PointFP degrees = ConvertPointInternal(point, type, CoordType::Degree);
    const CMapDataBase* db = m_map->Db();
    if (db && db->Projection() && std::isfinite(degrees.x) && std::isfinite(degrees.y)) {
      const PointFP factors = db->Projection()->DistortionAtPoint(degrees);
      if (std::isfinite(factors.x) && std::isfinite(factors.y)) return factors;
    }
  } catch (const Result&) {
  }
  return PointFP(1, 1);
}

// ---------------------------------------------------------------------------
// Converting

void Framework::ConvertCoordsInternal(const WritableCoordSet& coords, CoordType from, CoordType to) const {
  // Equal types return before the map or the perspective context is consulted. Errors leave here
  // as exceptions, which the public ConvertCoords turns into a result code.
  if (from == to) return;
  m_map->ConvertCoords(coords, from, to, PerspectiveGc());
}

PointFP Framework::ConvertPointInternal(const PointFP& point, CoordType from, CoordType to) const {
  if (from == to) return point;
  return m_map->ConvertPoint(point, from, to, PerspectiveGc());
}

Result Framework::ConvertCoords(const WritableCoordSet& coords, CoordType from, CoordType to) const {
  return AtBoundary([&] { ConvertCoordsInternal(coords, from, to); });
}

Result Framework::ConvertCoords(double* xy, size_t count, CoordType from, CoordType to) const {
  // `count` is the number of doubles, not of points: 5 converts two x, y pairs and leaves the last
  // value alone, while 0 or 1 succeeds without touching `xy`.
  if (count < 2) return KErrorNone;
  return ConvertCoords(WritableCoordSet(xy, xy + 1, 2 * sizeof(double), count / 2), from, to);
}

Result Framework::ConvertPoint(double& x, double& y, CoordType from, CoordType to) const {
  return AtBoundary([&] {
    const PointFP p = ConvertPointInternal(PointFP(x, y), from, to);
    x = p.x;
    y = p.y;
  });
}

PointFP Framework::ConvertPoint(Result& result, const PointFP& point, CoordType from, CoordType to) const {
  PointFP converted;
  result = AtBoundary([&] { converted = ConvertPointInternal(point, from, to); });
  return result ? PointFP() : converted;
}

// Goes through map coordinates and back to pixels, the second step without the perspective
// context. A display point can therefore come back changed when the view is in perspective.
PointFP Framework::PlanDisplayPoint(double x, double y, CoordType type) const {
  const PointFP map = m_map->ConvertPoint(PointFP(x, y), type, CoordType::Map, PerspectiveGc());
  return m_map->MapCoordinatesToDisplayPixels(map, nullptr);
}

// ---------------------------------------------------------------------------
// Setting

Result Framework::SetResolutionDpi(double dpi) {
  return AtBoundary([&]() -> Result {
    // Zero, a negative number or not a number would reach the map as a
    // pixel size that it clamps to some unrelated extreme.
    if (!(dpi > 0) || !std::isfinite(dpi)) return KErrorInvalidArgument;
    // The pixel size is in points of 1/72 inch, so 144 dpi is stored as 0.5; ResolutionDpi inverts
    // this.
    m_map->SetPixelSize(72 / dpi);
    // Tiles are drawn for the resolution their server was made at.
    m_tileServer.reset();
    HandleChangedView();
    return KErrorNone;
  });
}

Result Framework::Resize(int32_t width, int32_t height) {
  return AtBoundary([&]() -> Result {
    if (width < 1 || width > KMaxViewSize || height < 1 || height > KMaxViewSize) return KErrorInvalidArgument;
    // An unchanged size returns before the graphics are resized and before the view counts as
    // changed.
    if (width == m_graphics->Width() && height == m_graphics->Height()) return KErrorNone;
    m_graphics->Resize(width, height);
    HandleChangedView();
    return KErrorNone;
  });
}

Result Framework::SetScaleDenominator(double scale) {
  return AtBoundary([&] {
    m_map->SetScale(scale);
    HandleChangedView();
  });
}

Result Framework::SetScaleDenominatorInView(double scale) {
  return AtBoundary([&] {
    m_map->SetScaleDenominatorInView(scale);
    HandleChangedView();
  });
}

Result Framework::SetRotation(double degrees) {
  return AtBoundary([&] {
    m_map->SetRotationDegrees(degrees);
    HandleChangedView();
  });
}

Result Framework::SetRotationAt(double degrees, double x, double y, CoordType type) {
  return AtBoundary([&] {
    // The pivot is found before the rotation changes, since its display position depends on the
    // current view.
    const PointFP at = PlanDisplayPoint(x, y, type);
    m_map->SetRotationDegreesAt(degrees, at.x, at.y);
    HandleChangedView();
  });
}

Result Framework::Pan(double x1, double y1, CoordType type1, double x2, double y2, CoordType type2) {
  return AtBoundary([&] {
    m_map->Pan(x1, y1, type1, x2, y2, type2, PerspectiveGc());
    HandleChangedView();
  });
}

Result Framework::Pan(const Point& from, const Point& to) {
  return Pan(from.x, from.y, CoordType::Display, to.x, to.y, CoordType::Display);
}

Result Framework::Pan(int32_t dx, int32_t dy) {
  const int32_t x = m_map->DisplayWidth() / 2;
  const int32_t y = m_map->DisplayHeight() / 2;
  // The center point is moved by the negated offset: on an 800 pixel wide display, dx = 100 takes
  // the point at 400 to 300, so the map slides left. Subtracting as doubles avoids 32-bit overflow
  // for large offsets.
  return Pan(x, y, CoordType::Display, double(x) - dx, double(y) - dy, CoordType::Display);
}

Result Framework::SetViewCenter(double x, double y, CoordType type) {
  // Drags the given point to the middle of the display; multiplying by 0.5 keeps the half pixel of
  // an odd size, 400.5 for a width of 801.
  return Pan(x, y, type, 0.5 * m_map->DisplayWidth(), 0.5 * m_map->DisplayHeight(), CoordType::Display);
}

Result Framework::SetView(double minX, double minY, double maxX, double maxY, CoordType type, int32_t margin,
                          int32_t minScale) {
  return SetView(Geometry(RectFP(minX, minY, maxX, maxY), type), margin, minScale);
}

Result Framework::SetView(const Geometry& geometry, int32_t margin, int32_t minScale) {
  return AtBoundary([&] {
    // Having nothing to show counts as success and leaves the view as it is. Only the first
    // contour is looked at, so callers must not put an empty one in front.
    if (geometry.contours.empty() || geometry.contours[0].empty()) return;
    m_map->SetViewArea(geometry, margin, minScale, true, PerspectiveGc());
    HandleChangedView();
  });
}

Result Framework::SetView(const MapObject* const* objects, size_t count, int32_t margin, int32_t minScale) {
  return AtBoundary([&]() -> Result {
    Geometry geometry;
    for (size_t i = 0; i < count; i++) {
      if (!objects[i]) continue;
      // On-curve points: the control points of curves become corners.
      const Geometry points(*objects[i], CoordType::Map, false);
      for (const std::vector<OutlinePointFP>& contour : points.contours) {
        if (contour.empty()) continue;
        // A new Geometry already holds one empty contour, which the first points fill. Appending
        // before that would leave contours[0] empty, and the overload called below would then do
        // nothing.
        if (!geometry.contours.back().empty()) geometry.contours.emplace_back();
        geometry.contours.back() = contour;
      }
    }
    return SetView(geometry, margin, minScale);
  });
}

Result Framework::SetView(const std::vector<std::unique_ptr<MapObject>>& objects, int32_t margin, int32_t minScale) {
  return AtBoundary([&] {
    std::vector<const MapObject*> pointers;
    pointers.reserve(objects.size());
    // The raw pointers are only borrowed for this call; ownership stays with `objects`, and null
    // entries are skipped by the overload that receives them.
    for (const std::unique_ptr<MapObject>& object : objects) pointers.push_back(object.get());
    return SetView(pointers.data(), pointers.size(), margin, minScale);
  });
}

Result Framework::SetView(const MapObject& object, int32_t margin, int32_t minScale) {
  const MapObject* pointer = &object;
  return SetView(&pointer, 1, margin, minScale);
}

Result Framework::SetViewToWholeMap() {
  return AtBoundary([&] {
    m_map->SetViewToWholeMap(PerspectiveGc());
    HandleChangedView();
  });
}

Result Framework::SetLabelUpVector(const PointFP& vector) {
  return AtBoundary([&] {
    m_map->SetLabelUpVector(vector);
    HandleChangedView();
  });
}

double Framework::SetLabelUpAngle(double degrees) {
  const double previous = LabelUpAngle();
  const double radians = degrees / KDegreesPerRadian;
  // Sine goes to x and cosine to y, so 0 degrees gives (0, 1) and 90 gives (1, 0), matching how
  // LabelUpAngle reads the vector.
  const Result result = SetLabelUpVector(PointFP(std::sin(radians), std::cos(radians)));
  // The return value is taken by the previous angle, so unlike the other setters this one throws
  // its error to the caller.
  if (result) throw result;
  return previous;
}

Result Framework::Zoom(double factor) {
  // Zooming and rotating share RotateAndZoom, each passing the neutral value for the other part: 0
  // degrees here, a factor of 1 in Rotate and RotateAt.
  return RotateAndZoom(0, factor, 0.5 * m_map->DisplayWidth(), 0.5 * m_map->DisplayHeight(), CoordType::Display);
}

Result Framework::ZoomAt(double factor, double x, double y, CoordType type) {
  return RotateAndZoom(0, factor, x, y, type);
}

Result Framework::Rotate(double degrees) {
  return RotateAndZoom(degrees, 1, 0.5 * m_map->DisplayWidth(), 0.5 * m_map->DisplayHeight(), CoordType::Display);
}

Result Framework::RotateAt(double degrees, double x, double y, CoordType type) {
  return RotateAndZoom(degrees, 1, x, y, type);
}

}  // namespace VeldspireCore
