/*
 * Converts points, rectangles and contours between map and display coordinates with an affine
 * transform and its inverse. The forward transform is the master state; the inverse, scale and
 * thinning distance derive from it, so operations that change it finish with Sync. Point
 * conversions use the forward or inverse matrix directly, and rectangle conversions pass their
 * corners through these. ProjectContour also uses the thinning distance to drop points that would
 * fall almost on top of each other.
 */
#include "geometry/veldspire_map_transform.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <type_traits>
#include <vector>

#include "base/veldspire_rect.h"
#include "geometry/veldspire_contour.h"

namespace VeldspireCore {

namespace {

// Truncates toward zero, saturating at the ends of the 32-bit range.
int32_t TruncateToInt32(double v) noexcept {
  // Only NaN differs from itself. NaN and out-of-range values are caught first because casting
  // them to int32_t is undefined behaviour. In range, 3.9 becomes 3 and -3.9 becomes -3.
  if (!(v == v)) return 0;
  if (v <= -2147483648.0) return INT32_MIN;
  if (v >= 2147483647.0) return INT32_MAX;
  return static_cast<int32_t>(v);
}

// The thinning walk over contiguous storage: keeps the first and last points
// and every point that is not an on-curve point close to an on-curve last
// kept point; converts kept points with truncation and packs them to the
// front. Returns the number kept.
template <class P>
size_t ThinAndConvert(P* points, size_t n, int32_t distance, const AffineTransform& t) {
  auto onCurve = [](const P& p) {
    if constexpr (std::is_same_v<P, OutlinePoint>)
      return p.type == PointType::OnCurve;
    else
      return true;
  };
  auto convert = [&t](P& p) {
    const double x = p.x;
    const double y = p.y;
    p.x = TruncateToInt32(t.a * x + t.c * y + t.tx);
    p.y = TruncateToInt32(t.b * x + t.d * y + t.ty);
  };
  if (n == 0) return 0;
  // Must be copied before convert changes points[0], because the distances below are measured in
  // map units.
  P last = points[0];  // the last kept point, in map units
  convert(points[0]);
  size_t kept = 1;
  for (size_t i = 1; i < n; i++) {
    const P p = points[i];
    // Compares with the last kept point, not the previous one, so slow drift still adds up to a
    // kept point. With distance 10 and on-curve x values 0, 4, 9, 12, 13 (y constant), 0, 12 and
    // the final 13 are kept. The 64-bit differences cannot overflow.
    if (i != n - 1 && onCurve(p) && onCurve(last) && std::llabs(int64_t(p.x) - last.x) < distance &&
        std::llabs(int64_t(p.y) - last.y) < distance)
      continue;
    last = p;
    // kept never exceeds i, so packing overwrites only points that have already been read.
    points[kept] = p;
    convert(points[kept]);
    kept++;
  }
  return kept;
}

}  // namespace

void MapTransform::Sync() {
  // Inverts a local copy, so when there is no inverse the exception leaves m_inverse, m_scale and
  // m_thinning as they were.
  AffineTransform inverse = m_forward;
  inverse.Invert();
  m_inverse = inverse;
  const double a = 32 * m_forward.a;
  const double b = 32 * m_forward.b;
  // The length of the image of 32 map units along x, divided by 64 to give pixels. The identity
  // gives 0.5.
  m_scale = std::sqrt(a * a + b * b) / 64;
  m_thinning = 1;
  if (m_scale < 1) {
    const double t = 1 / m_scale;
    // One over the scale, cut to a whole number: a scale of 0.125 gives 8, and 0.9 gives 1, which
    // means no thinning. Very small scales are capped before the cast could overflow.
    m_thinning = t >= 2147483647.0 ? INT32_MAX : std::max(1, static_cast<int32_t>(t));
  }
}

void MapTransform::Project(const PointFP& map, PointFP& display, bool in64ths) const noexcept {
  display = map;
  m_forward.Transform(display);
  if (!in64ths) display = display / 64.0;
}

void MapTransform::Project(const Point& map, Point& display, bool in64ths) const noexcept {
  PointFP p;
  // Rounds once, after any division by 64, so 96 units become 1.5 and then a whole pixel.
  Project(ToPointFP(map), p, in64ths);
  display = RoundedPoint(p);
}

// Each corner is rounded by the integer Project before the bounds are taken, so the rectangle
// agrees with separately projected corner points.
void MapTransform::ProjectRect(const Rect& map, Rect& display, bool in64ths) const noexcept {
  // The corners are whole numbers, so they convert back to points exactly.
  const RectFP r = BoundsOfConvertedCorners(map, [&](const PointFP& p) {
    Point q;
    Project(Point(static_cast<int32_t>(p.x), static_cast<int32_t>(p.y)), q, in64ths);
    return ToPointFP(q);
  });
  display = r.Rounded();
}

void MapTransform::ProjectRect(const RectFP& map, RectFP& display, bool in64ths) const noexcept {
  RectFP r = BoundsOfConvertedCorners(map, [&](const PointFP& p) {
    PointFP q;
    Project(p, q, true);
    return q;
  });
  // Corners are projected in 64ths and only the final bounds are divided; dividing by a positive
  // number does not change which corner is extreme.
  if (!in64ths) r = RectFP(r.minX / 64, r.minY / 64, r.maxX / 64, r.maxY / 64);
  display = r;
}

void MapTransform::Inverse(const PointFP& display, PointFP& map, bool in64ths) const noexcept {
  // m_inverse expects 64ths, so pixels are scaled before the transform, the reverse of the order
  // in Project.
  map = in64ths ? display : display * 64.0;
  m_inverse.Transform(map);
}

void MapTransform::Inverse(const Point& display, Point& map, bool in64ths) const noexcept {
  PointFP p;
  Inverse(ToPointFP(display), p, in64ths);
  map = RoundedPoint(p);
}

void MapTransform::InverseRect(Rect display, Rect& map, bool in64ths) const noexcept {
  // Pixels become 64ths in 64 bits, so that large rectangles cannot wrap.
  const double f = in64ths ? 1 : 64;
  const RectFP scaled(display.minX * f, display.minY * f, display.maxX * f, display.maxY * f);
  const RectFP r = BoundsOfConvertedCorners(scaled, [&](const PointFP& p) {
    PointFP q;
    // The corners are already in 64ths, hence true; passing in64ths on would scale pixels twice.
    Inverse(p, q, true);
    return ToPointFP(RoundedPoint(q));
  });
  map = r.Rounded();
}

void MapTransform::InverseRect(RectFP display, RectFP& map, bool in64ths) const noexcept {
  if (!in64ths) display = RectFP(display.minX * 64, display.minY * 64, display.maxX * 64, display.maxY * 64);
  map = BoundsOfConvertedCorners(display, [&](const PointFP& p) {
    PointFP q;
    Inverse(p, q, true);
    return q;
  });
}

void MapTransform::ProjectContour(MWritableContour& contour) const {
  const size_t n = contour.Points();
  // Without thinning the number of points stays the same. The three branches follow the contour's
  // storage: typed points, bare points, or access through Point and SetPoint only. The types of
  // typed points are preserved.
  if (m_thinning <= 1) {
    if (OutlinePoint* p = contour.OutlinePointData()) {
      for (size_t i = 0; i < n; i++) {
        Point q(p[i].x, p[i].y);
        m_forward.Transform(q);
        p[i].x = q.x;
        p[i].y = q.y;
      }
    } else if (Point* p = contour.PointData()) {
      for (size_t i = 0; i < n; i++) m_forward.Transform(p[i]);
    } else {
      for (size_t i = 0; i < n; i++) {
        OutlinePoint o = contour.Point(i);
        Point q(o.x, o.y);
        m_forward.Transform(q);
        contour.SetPoint(i, OutlinePoint(q, o.type));
      }
    }
    return;
  }

  size_t kept;
  if (OutlinePoint* p = contour.OutlinePointData()) {
    kept = ThinAndConvert(p, n, m_thinning, m_forward);
  } else if (Point* p = contour.PointData()) {
    kept = ThinAndConvert(p, n, m_thinning, m_forward);
  } else {
    // A contour without contiguous storage: thin a copy and write it back.
    std::vector<OutlinePoint> points(n);
    for (size_t i = 0; i < n; i++) points[i] = contour.Point(i);
    kept = ThinAndConvert(points.data(), n, m_thinning, m_forward);
    for (size_t i = 0; i < kept; i++) contour.SetPoint(i, points[i]);
  }
  // Points past kept are leftovers from the packing, some still in map units, so they must be cut
  // off.
  contour.ReduceSizeTo(kept);
}

MapTransform MapTransform::Interpolate(const MapTransform& other, double t) const {
  MapTransform result = *this;
  // Only the forward transform is blended. The other members are rebuilt from it, since a blend of
  // two inverses is not in general the inverse of the blend.
  result.m_forward = m_forward.Interpolate(other.m_forward, t);
  result.Sync();
  return result;
}

void MapTransform::ReflectY() {
  m_forward.Scale(1, -1);
  Sync();
}

void MapTransform::Translate(double dx, double dy, bool in64ths) {
  if (!in64ths) {
    // One pixel is 64 units, so a dx of 1.5 pixels adds 96 to tx. The shift changes the inverse
    // too, which is why Sync follows.
    dx *= 64;
    dy *= 64;
  }
  m_forward.tx += dx;
  m_forward.ty += dy;
  Sync();
}

void MapTransform::TranslateMapCoords(double dx, double dy) {
  AffineTransform t(1, 0, 0, 1, dx, dy);
  // The translation comes first, so the offset passes through the forward matrix: with a forward
  // scale of 2, a dx of 10 moves the display by 20 units. Translate, in contrast, adds its offset
  // after the matrix.
  t.Concat(m_forward);
  m_forward = t;
  Sync();
}

void MapTransform::RotateAndZoom(double angle, double scale, double centreX, double centreY) {
  if (angle == 0 && scale == 1) return;
  // Moves the centre to the origin, turns and scales there, then moves it back, so the centre
  // stays fixed. With scale 2 about pixel (100,50), pixel (110,50) goes to (120,50). As the scale
  // is uniform, the order of rotation and scaling does not matter.
  m_forward.tx -= 64 * centreX;
  m_forward.ty -= 64 * centreY;
  if (angle != 0) m_forward.Rotate(angle);
  if (scale != 1) m_forward.Scale(scale, scale);
  m_forward.tx += 64 * centreX;
  m_forward.ty += 64 * centreY;
  Sync();
}

double MapTransform::Rotation() const noexcept {
  const double a = m_forward.a;
  const double b = m_forward.b;
  // The angle of the image of the map's x axis. acos alone covers 0 to pi, so the sign of b
  // supplies the direction: a = 0, b = -1 gives -pi/2.
  const double r = std::acos(a / std::sqrt(a * a + b * b));
  return b < 0 ? -r : r;
}

void MapTransform::SetRotation(double angle, double centreX, double centreY) {
  // Turns by the difference only: from 0.5 to 0.2 it rotates by -0.3. If the angle already
  // matches, RotateAndZoom returns at once.
  RotateAndZoom(angle - Rotation(), 1, centreX, centreY);
}

}  // namespace VeldspireCore
