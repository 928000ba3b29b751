// CMap: the view (scale, rotation, panning, fitting) and the conversion of
// points between degrees, display pixels, map units and map metres.
#include <algorithm>
#include <cmath>
#include <limits>

#include "base/veldspire_arithmetic.h"
#include "draw/veldspire_map.h"
#include "draw/veldspire_map_label_graphics.h"
#include "geometry/veldspire_geometry.h"
#include "geometry/veldspire_geometry_object.h"
#include "geometry/veldspire_projection.h"
#include "graphics/veldspire_graphics.h"
#include "mapdata/veldspire_map_data.h"

namespace VeldspireCore {

namespace {

// Millimetres per point (25.4 / 72).
constexpr double KMillimetresPerPoint = 0.35277777777777775;
constexpr double KRadiansPerDegree = 0.017453292519943295;

// Rounds half away from zero, keeping the result a double.
double RoundHalfAway(double value) noexcept { return value < 0 ? std::trunc(value - 0.5) : std::trunc(value + 0.5); }

// The scale in view to two significant figures above 100 (12345 becomes
// 12000, 99999 becomes 100000), saturating in 32 bits.
int32_t TwoSignificantFigures(int32_t value) noexcept {
  // Zero and negative values leave here too, so the logarithm below only sees numbers above 100.
  if (value <= 100) return value;
  // For 12500 the logarithm is about 4.1, so the exponent is 5 and the unit 1000; 12.5 units round
  // to 13, giving 13000. An exact power of ten gets a finer unit but stays itself: 1000 has the
  // unit 10 and is 100 of them.
  const double exponent = std::ceil(std::log10(static_cast<double>(value)));
  const double unit = RoundHalfAway(std::pow(10.0, exponent - 2));
  const double rounded = RoundHalfAway(value / unit) * unit;
  return rounded >= 2147483647.0 ? INT32_MAX : static_cast<int32_t>(rounded);
}

bool IsFinite(const PointFP& p) noexcept { return std::isfinite(p.x) && std::isfinite(p.y); }

// The bounding box of four points.
RectFP BoundsOfCorners(const PointFP (&p)[4]) noexcept {
  // All four corners take part because rotation or projection can make any of them the outermost
  // one on a side.
  return RectFP(std::min({p[0].x, p[1].x, p[2].x, p[3].x}), std::min({p[0].y, p[1].y, p[2].y, p[3].y}),
                std::max({p[0].x, p[1].x, p[2].x, p[3].x}), std::max({p[0].y, p[1].y, p[2].y, p[3].y}));
}

// The bounding box of every point of every contour; false when there is no
// point.
bool GeometryBounds(const Geometry& geometry, RectFP& box) {
  // The first point starts the box, so the caller's box needs no initial value; without points it
  // is left untouched.
  bool any = false;
  for (const std::vector<OutlinePointFP>& contour : geometry.contours) {
    for (const OutlinePointFP& p : contour) {
      if (!any) {
        box = RectFP(p.x, p.y, p.x, p.y);
        any = true;
      } else {
        box.minX = std::min(box.minX, p.x);
        box.minY = std::min(box.minY, p.y);
        box.maxX = std::max(box.maxX, p.x);
        box.maxY = std::max(box.maxY, p.y);
      }
    }
  }
  return any;
}

PointFP BoxCentre(const RectFP& box) noexcept { return PointFP((box.minX + box.maxX) / 2, (box.minY + box.maxY) / 2); }

}  // namespace

int32_t MapScaleInView(double scaleDenominator, double distortion) noexcept {
  // The division comes before the rounding to two figures: 20000 at a distortion of 1.6 is 12500
  // and becomes 13000. The distortion must not be zero, which DistortionFactor ensures for its
  // result.
  return TwoSignificantFigures(RoundToInt32(scaleDenominator / distortion));
}

// ---------------------------------------------------------------------------
// Scale

void CMap::CalculateScale() {
  // The ground length of a pixel in millimetres divided by the pixel's own size in millimetres,
  // Scale() being taken as pixels per metre. With Scale() 0.1 and a pixel of 0.5 points this is
  // 10000 / 0.17639, about 56693.
  const double exact = 1000 / m_transform.Scale() / (KMillimetresPerPoint * m_pixelSize);
  // The unrounded value is what zoom factors are computed from, so that rounding errors do not
  // build up over many zooms; the rounded one serves for comparisons and for the style.
  m_exactScale = exact;
  const double scale = RoundHalfAway(exact);
  if (scale != m_scale) DropStyle();
  m_scale = scale;

  // The distortion is taken at the view's centre, so the scale in view can change when the map is
  // only moved. This is why Pan calls CalculateScale as well.
  const int32_t inView = MapScaleInView(scale, DistortionFactor());
  if (inView != m_scaleInView) DropStyle();
  m_scaleInView = inView;
}

double CMap::DistortionFactor() const {
  // Any failure to convert the centre (no main map, no projection, a centre
  // outside the projection's range) leaves the scale undistorted, so that
  // the scale in view is never made from a NaN.
  double factor = 0;
  try {
    const CMapDataBase* db = Db();
    if (db && db->Projection()) {
      // Works without a graphics context, so the centre is that of the plain view transform,
      // whatever perspective a context may add.
      const PointFP centre =
          MapCoordinatesToDegrees(DisplayPixelsToMapCoordinates(PointFP(m_width / 2.0, m_height / 2.0), nullptr));
      const PointFP scales = db->Projection()->DistortionAtPoint(centre);
      factor = (scales.x + scales.y) / 2;
    }
  } catch (const Result&) {
    factor = 0;
  }
  // Whatever happened above, the result is positive and finite, so callers may divide by it.
  return std::isfinite(factor) && factor > 0 ? factor : 1;
}

double CMap::ScaleDenominatorFromZoomLevel(double zoom, int tileSizePixels) const {
  return OsmScaleDenominatorFromZoomLevel(zoom, tileSizePixels, m_pixelSize);
}

double CMap::ZoomLevelFromScaleDenominator(double scale, int tileSizePixels) const {
  return OsmZoomLevelFromScaleDenominator(scale, tileSizePixels, m_pixelSize);
}

void CMap::SetScaleLimits(double minScale, double maxScale) {
  // NaN limits count as the widest ones.
  m_minScale = std::isnan(minScale) ? 100 : std::clamp(minScale, 100.0, 1e9);
  // The negated test catches NaN along with zero and negative limits. A maximum below the minimum
  // is raised to it, so 5000 and 1000 give the range 5000 to 5000; the clamp in SetScale needs
  // bounds in that order.
  m_maxScale = !(maxScale > 0) ? 1e9 : std::clamp(maxScale, m_minScale, 1e9);
}

void CMap::SetPixelSize(double points) {
  // Kept above zero because CalculateScale divides by it. The view transform is not touched: the
  // same picture gets a new scale, half the old one when the pixel size doubles.
  m_pixelSize = std::isnan(points) ? 0.5 : std::clamp(points, 1.0 / 256, 256.0);
  CalculateScale();
}

void CMap::SnapToNearestZoomLevel(int tileSizePixels) {
  // The nearest whole level from 0 to 21; level 13.5 goes up to 14. SetScale still applies the
  // scale limits afterwards, so the scale reached can differ from that of the level.
  const double zoom = std::clamp(RoundHalfAway(ZoomLevelFromScaleDenominator(m_scale, tileSizePixels)), 0.0, 21.0);
  const double scale = ScaleDenominatorFromZoomLevel(zoom, tileSizePixels);
  if (scale != m_scale) SetScale(scale);
}

void CMap::SetScale(double scale) {
  if (scale == m_scale || std::isnan(scale)) return;
  // The scale is brought within the limits first, so that the zoom never
  // falls below RotateAndZoom's smallest factor: from 1:100 to 1:1e9 is a
  // zoom of exactly 1e-7, which RotateAndZoom would take as no zoom.
  const double target = std::clamp(scale, m_minScale, m_maxScale);
  // Computed from the exact scale, so the target is met even if the current scale was rounded:
  // from 100000 to 50000 is a zoom of 2. A larger zoom means a smaller denominator.
  const double zoom = m_exactScale / target;
  if (zoom == 1) return;
  m_transform.RotateAndZoom(0, zoom, m_width / 2.0, m_height / 2.0);
  CalculateScale();
}

// The reverse of the division in MapScaleInView: with a distortion of 1.6, asking for 10000 in
// view sets 16000. The distortion used is the one at the present centre.
void CMap::SetScaleDenominatorInView(double scale) { SetScale(DistortionFactor() * scale); }

void CMap::RotateAndZoom(double angle, double zoom, double x, double y) {
  if (!std::isfinite(angle)) angle = 0;
  // Written as a negation so that NaN also becomes no zoom. An infinite zoom passes, gives a scale
  // of 0 below and is cut back to the minimum scale.
  if (!(zoom > 1e-7)) {
    zoom = 1;
  } else if (zoom != 1) {
    // The limits apply to the scale the zoom would give.
    const double scale = m_exactScale / zoom;
    // The zoom is shortened to end exactly on the limit: from 10000 with a minimum of 5000, a zoom
    // of 4 would give 2500 and is reduced to 2.
    if (scale < m_minScale)
      zoom = m_exactScale / m_minScale;
    else if (scale > m_maxScale)
      zoom = m_exactScale / m_maxScale;
  }
  if (angle == 0 && zoom == 1) return;
  m_transform.RotateAndZoom(angle, zoom, x, y);
  CalculateScale();
}

void CMap::SetRotationDegrees(double degrees) { SetRotationDegreesAt(degrees, m_width / 2.0, m_height / 2.0); }

void CMap::SetRotationDegreesAt(double degrees, double x, double y) {
  if (!std::isfinite(degrees)) return;
  // The angle is absolute, unlike the one RotateAndZoom adds to the present rotation.
  m_transform.SetRotation(degrees * KRadiansPerDegree, x, y);
}

double CMap::RotationDegrees() const {
  double degrees = m_transform.Rotation() / KRadiansPerDegree;
  degrees = std::fmod(degrees, 360.0);
  // fmod keeps the sign, so -30 has to be turned into 330. A tiny negative angle plus 360 can
  // round to exactly 360, which the last line turns into 0 to keep the result below 360.
  if (degrees < 0) degrees += 360;
  return degrees >= 360 ? 0 : degrees;
}

void CMap::SetLabelUpVector(const PointFP& vector) {
  // A zero vector has no direction and could not be divided by its length, so it gets a fixed one.
  // Others are brought to length 1: (3, 4) becomes (0.6, 0.8).
  if (vector.x == 0 && vector.y == 0) {
    m_labelUpVector = PointFP(0, 1);
    return;
  }
  const double length = std::hypot(vector.x, vector.y);
  m_labelUpVector = std::isfinite(length) && length > 0 ? vector / length : PointFP(1, 0);
}

// ---------------------------------------------------------------------------
// Moving and fitting the view

void CMap::Pan(double x1, double y1, CoordType type1, double x2, double y2, CoordType type2, GraphicsContext* gc) {
  // Both points are converted under the view as it is before the move; the map is then shifted so
  // that what lay at the first point comes to lie where the second was.
  const PointFP a = ToMapUnits(PointFP(x1, y1), type1, gc);
  const PointFP b = ToMapUnits(PointFP(x2, y2), type2, gc);
  // A point that is not finite would leave the view transform unusable.
  if (!IsFinite(a) || !IsFinite(b)) return;
  m_transform.TranslateMapCoords(b.x - a.x, b.y - a.y);
  CalculateScale();
}

void CMap::SetViewCenter(const PointFP& point, CoordType type, const PointFP& offset, bool clamp, GraphicsContext* gc) {
  PointFP centre = ToMapUnits(point, type, gc);
  if (clamp) {
    // An empty set has no extent to keep the view in.
    const RectFP extent = MapExtent();
    // The order of the bounds is checked too, because std::clamp is undefined when the lower one
    // exceeds the upper.
    if (extent.minX <= extent.maxX && extent.minY <= extent.maxY && !(extent == RectFP())) {
      centre.x = std::clamp(centre.x, extent.minX, extent.maxX);
      centre.y = std::clamp(centre.y, extent.minY, extent.maxY);
    }
  }
  // The offset is a fraction of the view size counted from its centre: 0.25 across a view 800
  // pixels wide puts the point at 200 + 400 = 600.
  Pan(centre.x, centre.y, CoordType::Map, offset.x * m_width + m_width / 2.0, offset.y * m_height + m_height / 2.0,
      CoordType::Display, gc);
}

void CMap::Resize(int width, int height, GraphicsContext* oldGc, GraphicsContext* newGc) {
  width = std::max(width, 1);
  height = std::max(height, 1);
  if (width == m_width && height == m_height) return;
  // Has to be read before the new size is stored, and with the old context, since it means the
  // middle of the old view. The same map point is then centred in the new size with the new
  // context.
  const PointFP centre = DisplayPixelsToMapCoordinates(PointFP(m_width / 2.0, m_height / 2.0), oldGc);
  m_width = width;
  m_height = height;
  SetViewCenter(centre, CoordType::Map, PointFP(0, 0), true, newGc);
  m_labelGraphics.reset();
}

void CMap::SetViewArea(const Geometry& area, double marginPixels, double minScale, bool clamp, GraphicsContext* gc) {
  Geometry inDisplay = area;
  // Despite its name the copy holds map units until it is converted to pixels further down. An
  // area without points, or with bounds that are not finite, is rejected before the view is
  // touched.
  ConvertCoords(inDisplay, CoordType::Map, gc);
  RectFP box;
  if (!GeometryBounds(inDisplay, box) || !IsFinite(PointFP(box.minX, box.minY)) ||
      !IsFinite(PointFP(box.maxX, box.maxY)))
    throw Result(KErrorInvalidArgument);
  Geometry inMapUnits = inDisplay;
  SetViewCenter(BoxCentre(box), CoordType::Map, PointFP(0, 0), clamp, gc);

  // The geometry's size in pixels at a known scale gives the zoom to fit.
  const double startScale = m_scale;
  const int32_t startScaleInView = m_scaleInView;
  // Held here because SetScale below drops the map's style; it can be put back if the fitted scale
  // turns out to be the one we started with.
  const std::shared_ptr<CMapStyle> startStyle = m_style;
  SetScale(100000);
  try {
    // Can throw when the context cannot show a point; the starting scale is then set again before
    // the error is passed on.
    ConvertCoords(inDisplay, CoordType::Display, gc);
  } catch (const Result&) {
    SetScale(startScale);
    throw;
  }
  GeometryBounds(inDisplay, box);
  // A single point or a level line has no width or height to divide by, so the box grows by one
  // pixel both ways.
  if (!(box.Width() > 0) || !(box.Height() > 0)) {
    box.maxX += 1;
    box.maxY += 1;
  }
  double margin = std::max(marginPixels, 0.0);
  // At most a quarter of the view on each side, so at least half of it remains for the area: a
  // view 800 pixels wide allows a margin of 200 and keeps 400.
  margin = std::min({margin, m_width / 4.0, m_height / 4.0});
  // The smaller factor lets both directions fit: a box of 400 by 100 in a view of 800 by 600
  // without margin allows 2 across and 6 down, so 2 is taken.
  const double zoom = std::min((m_height - 2 * margin) / box.Height(), (m_width - 2 * margin) / box.Width());
  RotateAndZoom(0, zoom, m_width / 2.0, m_height / 2.0);
  if (m_scale < minScale) SetScale(minScale);
  // Back at the starting scale the style compiled for it still holds.
  if (m_scale == startScale && m_scaleInView == startScaleInView && !m_style) m_style = startStyle;

  // Centres what is displayed, rotation included.
  ConvertCoords(inMapUnits, CoordType::Display, gc);
  GeometryBounds(inMapUnits, box);
  SetViewCenter(BoxCentre(box), CoordType::Display, PointFP(0, 0), clamp, gc);
}

void CMap::SetViewToWholeMap(GraphicsContext* gc) {
  if (m_width <= 0 || m_height <= 0) return;
  SetViewArea(Geometry(MapExtent(), CoordType::Map), 0, 500, true, gc);
}

PointFP CMap::ViewCenterInMapCoordinates(GraphicsContext* gc) const {
  return DisplayPixelsToMapCoordinates(PointFP(m_width / 2.0, m_height / 2.0), gc);
}

RectFP CMap::ViewAreaInMapCoordinates(GraphicsContext* gc) const {
  // A rotated view is not upright in map units, so all four corners are converted. The box around
  // them can be larger than the view: a square view turned by 45 degrees has a box of twice its
  // area.
  const PointFP corners[4] = {DisplayPixelsToMapCoordinates(PointFP(0, 0), gc),
                              DisplayPixelsToMapCoordinates(PointFP(m_width, 0), gc),
                              DisplayPixelsToMapCoordinates(PointFP(m_width, m_height), gc),
                              DisplayPixelsToMapCoordinates(PointFP(0, m_height), gc)};
  return BoundsOfCorners(corners);
}

// ---------------------------------------------------------------------------
// Conversions

const CMapDataBase& CMap::ProjectionDb() const {
  const CMapDataBase* db = Db();
  if (!db) throw Result(KErrorNoProjection);
  return *db;
}

PointFP CMap::ToMapUnits(const PointFP& point, CoordType from, GraphicsContext* gc) const {
  // Map units are the hub of the conversions: each type needs only a way to them and, in
  // FromMapUnits, a way back. A metre is 32 map units, so 2 map metres become 64.
  switch (from) {
    case CoordType::Degree:
      return DegreesToMapCoordinates(point);
    case CoordType::Display:
      return DisplayPixelsToMapCoordinates(point, gc);
    case CoordType::MapMeter:
      return point * 32.0;
    default:
      return point;
  }
}

PointFP CMap::FromMapUnits(const PointFP& point, CoordType to, GraphicsContext* gc) const {
  switch (to) {
    case CoordType::Degree:
      return MapCoordinatesToDegrees(point);
    case CoordType::Display:
      return MapCoordinatesToDisplayPixels(point, gc);
    case CoordType::MapMeter:
      return point / 32.0;
    default:
      return point;
  }
}

void CMap::ConvertCoords(const WritableCoordSet& coords, CoordType from, CoordType to, GraphicsContext* gc) const {
  if (from == to) return;
  if (from == CoordType::Degree && coords.Count() > 1) {
    // Degrees go to map units a block at a time, so that the projection
    // is asked once per block, and from there to the type asked for.
    const CMapDataBase& db = ProjectionDb();
    constexpr size_t KBlock = 256;
    double block[2 * KBlock];
    for (size_t start = 0; start < coords.Count(); start += KBlock) {
      // The last block may be short: 600 points go as 256, 256 and 88.
      const size_t n = std::min(KBlock, coords.Count() - start);
      for (size_t i = 0; i < n; i++) {
        block[2 * i] = coords.X(start + i);
        block[2 * i + 1] = coords.Y(start + i);
      }
      db.DegreesToMapCoordinates(block, n);
      for (size_t i = 0; i < n; i++) {
        const PointFP p = FromMapUnits(PointFP(block[2 * i], block[2 * i + 1]), to, gc);
        coords.X(start + i) = p.x;
        coords.Y(start + i) = p.y;
      }
    }
    return;
  }
  for (size_t i = 0; i < coords.Count(); i++) {
    // Points are overwritten one at a time, so if a conversion throws, those before it are already
    // converted. SetViewArea works on copies of its area and is not affected.
    const PointFP p = FromMapUnits(ToMapUnits(PointFP(coords.X(i), coords.Y(i)), from, gc), to, gc);
    coords.X(i) = p.x;
    coords.Y(i) = p.y;
  }
}

void CMap::ConvertCoords(double* xy, size_t count, CoordType from, CoordType to, GraphicsContext* gc) const {
  // The count is in doubles, not points: 5 values hold two points, and the fifth is left alone.
  if (count < 2) return;
  ConvertCoords(WritableCoordSet(xy, xy + 1, 2 * sizeof(double), count / 2), from, to, gc);
}

void CMap::ConvertCoords(Geometry& geometry, CoordType to, GraphicsContext* gc) const {
  for (std::vector<OutlinePointFP>& contour : geometry.contours) {
    if (contour.empty()) continue;
    // The stride is the whole outline point, so its other members are stepped over unchanged.
    ConvertCoords(WritableCoordSet(&contour[0].x, &contour[0].y, sizeof(OutlinePointFP), contour.size()),
                  geometry.coordType, to, gc);
  }
  // Set only after the last contour, because each conversion above reads it as the source type.
  geometry.coordType = to;
}

PointFP CMap::ConvertPoint(const PointFP& point, CoordType from, CoordType to, GraphicsContext* gc) const {
  // Returns the point bit for bit, without the rounding of a trip through map units, and needs no
  // projection.
  if (from == to) return point;
  return FromMapUnits(ToMapUnits(point, from, gc), to, gc);
}

PointFP CMap::DisplayPixelsToMapCoordinates(const PointFP& point, GraphicsContext* gc) const {
  PointFP p = point;
  if (gc) {
    // The context's transform is applied last on the way to the display, so it has to be undone
    // first here.
    gc->InverseTransform2D(p, 0);
    // A context that cannot take the point back (a perspective view above
    // its horizon) gives no number: that is no position on the map.
    if (!IsFinite(p)) throw Result(KErrorProjectionOverflow);
  }
  PointFP map;
  m_transform.Inverse(p, map, false);
  return map;
}

PointFP CMap::MapCoordinatesToDisplayPixels(const PointFP& point, GraphicsContext* gc) const {
  PointFP p;
  m_transform.Project(point, p, false);
  if (gc && gc->Transform2D(p, 0) != KErrorNone) throw Result(KErrorProjectionOverflow);
  return p;
}

PointFP CMap::DegreesToMapCoordinates(const PointFP& degrees) const {
  return ProjectionDb().DegreesToMapCoordinates(degrees);
}

RectFP CMap::DegreesToMapCoordinates(const RectFP& degrees) const {
  const CMapDataBase& db = ProjectionDb();
  const PointFP corners[4] = {db.DegreesToMapCoordinates(PointFP(degrees.minX, degrees.minY)),
                              db.DegreesToMapCoordinates(PointFP(degrees.maxX, degrees.maxY)),
                              db.DegreesToMapCoordinates(PointFP(degrees.minX, degrees.maxY)),
                              db.DegreesToMapCoordinates(PointFP(degrees.maxX, degrees.minY))};
  return BoundsOfCorners(corners);
}

PointFP CMap::MapCoordinatesToDegrees(const PointFP& point) const {
  return ProjectionDb().MapCoordinatesToDegrees(point);
}

RectFP CMap::MapCoordinatesToDegrees(const RectFP& rect) const {
  const CMapDataBase& db = ProjectionDb();
  const PointFP corners[4] = {db.MapCoordinatesToDegrees(PointFP(rect.minX, rect.minY)),
                              db.MapCoordinatesToDegrees(PointFP(rect.maxX, rect.maxY)),
                              db.MapCoordinatesToDegrees(PointFP(rect.minX, rect.maxY)),
                              db.MapCoordinatesToDegrees(PointFP(rect.maxX, rect.minY))};
  return BoundsOfCorners(corners);
}

PointFP CMap::ScaledDegreesToMapCoordinates(const Point& scaledDegrees) const {
  return ProjectionDb().ScaledDegreesToMapCoordinates(scaledDegrees);
}

Point CMap::MapCoordinatesToScaledDegrees(const PointFP& point) const {
  return ProjectionDb().MapCoordinatesToScaledDegrees(point);
}

double CMap::DistanceInMeters(double x1, double y1, double x2, double y2, CoordType type, GraphicsContext* gc) const {
  // Whatever the type, the distance is measured between degrees, so points in other types need a
  // main map with a projection; degrees pass through unchanged.
  const PointFP a = ConvertPoint(PointFP(x1, y1), type, CoordType::Degree, gc);
  const PointFP b = ConvertPoint(PointFP(x2, y2), type, CoordType::Degree, gc);
  return GreatCircleDistanceInMetersUsingEllipsoid(a.x, a.y, b.x, b.y);
}

}  // namespace VeldspireCore
