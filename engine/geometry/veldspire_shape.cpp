// Shapes and arcs made of cubic Bezier pieces: circles, ellipses, regular
// polygons, plain and rounded rectangles, circular, half-circle, quarter and
// elliptical arcs.
//
// Results are rounded half away from zero; integer arithmetic is done in 64
// bits and saturated to the 32-bit range when stored.
#include "geometry/veldspire_shape.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>

#include "geometry/veldspire_transform.h"

namespace VeldspireCore {

namespace {

constexpr double KPi = std::numbers::pi;
// The control-point factor of a quarter circle.
constexpr double KQuarterFactor = 0.5519150244935106;
// Slack that keeps a sweep of exactly a quarter turn in one piece.
constexpr double KSweepSlack = 0.00001;

// Floor division by 1024 of a product (an arithmetic shift).
constexpr int64_t Shift10(int64_t v) noexcept { return v >> 10; }

// Brings an angle into range once: above pi loses 2 pi, below -pi gains it.
double NormaliseOnce(double angle) noexcept {
  if (angle > KPi) return angle - 2 * KPi;
  if (angle < -KPi) return angle + 2 * KPi;
  return angle;
}

double ApplyAngleType(double sweep, EllipseAngleType type) noexcept {
  switch (type) {
    case EllipseAngleType::Shorter:
      return sweep;
    case EllipseAngleType::Other:
      return sweep <= 0 ? sweep + 2 * KPi : sweep - 2 * KPi;
    case EllipseAngleType::Positive:
      return sweep <= 0 ? sweep + 2 * KPi : sweep;
    case EllipseAngleType::Negative:
      return sweep > 0 ? sweep - 2 * KPi : sweep;
  }
  return sweep;
}

// An arc of sweep theta is cut into n equal pieces of at most a quarter
// turn; k is the control-point factor of one piece and carries its sign.
// The sweep must not be 0.
struct TPieces {
  int n;
  double angle;
  double k;
};

TPieces Pieces(double sweep) noexcept {
  const int n = static_cast<int>(std::trunc((std::abs(sweep) - KSweepSlack) / (KPi / 2))) + 1;
  const double a = sweep / n;
  return TPieces{n, a, 4 * (1 - std::cos(a / 2)) / (3 * std::sin(a / 2))};
}

PointFP Rotated(const PointFP& p, double cosA, double sinA) noexcept {
  return PointFP(cosA * p.x - sinA * p.y, sinA * p.x + cosA * p.y);
}

double AngleOf(const PointFP& v) noexcept { return v.x == 0 && v.y == 0 ? 0.0 : std::atan2(v.y, v.x); }

// Writes the points of an arc into a writable contour: grows it once, then
// writes through its outline-point storage. Writes stop at the size the
// contour reached, so that a contour that cannot grow is never overrun; a
// contour of plain points gets no points written.
class TArcWriter {
 public:
  TArcWriter(MWritableContour& contour, size_t added) {
    m_index = contour.Points();
    contour.SetSize(m_index + added);
    m_size = contour.Points();
    m_data = contour.OutlinePointData();
  }
  void Put(int64_t x, int64_t y, PointType type) noexcept {
    if (m_data && m_index < m_size) m_data[m_index] = OutlinePoint(SaturateToInt32(x), SaturateToInt32(y), type);
    ++m_index;
  }
  void Put(const Point& p, PointType type) noexcept { Put(p.x, p.y, type); }
  // A point in pixels, written in 64ths.
  void Put64ths(double x, double y, PointType type) noexcept { Put(RoundToInt32(x * 64), RoundToInt32(y * 64), type); }

 private:
  OutlinePoint* m_data = nullptr;
  size_t m_index = 0;
  size_t m_size = 0;
};

// Arms (centre to start and to end, in path units) shorter than this have
// directions far enough apart for their angles to differ in doubles, so
// that a sweep found from the arms' products is never one that the angles
// would have made 0.
constexpr int64_t KSmallArm = int64_t{1} << 20;

// tan(x / 2) from tan(x), for x within a quarter turn of 0.
double QuarterTangent(double halfTangent) noexcept {
  return halfTangent / (1 + std::sqrt(1 + halfTangent * halfTangent));
}

// The points after the start of an arc of one piece with the control-point
// factor k (its sign that of the sweep), rounded to 1/1024.
void WriteOnePieceArc(TArcWriter& writer, const Point& start, const Point& end, int64_t sx, int64_t sy, int64_t ex,
                      int64_t ey, double k) noexcept {
  const int64_t l = static_cast<int64_t>(std::trunc(k * 1024 + 0.5));
  writer.Put(start.x - Shift10(sy * l), start.y + Shift10(sx * l), PointType::Cubic);
  writer.Put(end.x + Shift10(ey * l), end.y - Shift10(ex * l), PointType::Cubic);
  writer.Put(end, PointType::OnCurve);
}

void WriteOnePieceArc(MWritableContour& contour, const Point& start, const Point& end, int64_t sx, int64_t sy,
                      int64_t ex, int64_t ey, double k, bool appendStart) {
  TArcWriter writer(contour, appendStart ? 4 : 3);
  if (appendStart) writer.Put(start, PointType::OnCurve);
  WriteOnePieceArc(writer, start, end, sx, sy, ex, ey, k);
}

}  // namespace

void Contour::AppendTransformedPoint64ths(const AffineTransform& transform, const PointFP& point, PointType type) {
  PointFP p = point;
  transform.Transform(p);
  m_points.emplace_back(RoundToInt32(p.x * 64), RoundToInt32(p.y * 64), type);
}

void OnCurveContour::AppendTransformedPoint64ths(const AffineTransform& transform, const PointFP& point) {
  PointFP p = point;
  transform.Transform(p);
  m_points.emplace_back(RoundToInt32(p.x * 64), RoundToInt32(p.y * 64));
}

void MWritableContour::AppendCircularArc(const VeldspireCore::Point& center, const VeldspireCore::Point& start,
                                         const VeldspireCore::Point& end, EllipseAngleType type, bool appendStart) {
  if (start == end) return;
  if (center == start || center == end) {
    TArcWriter(*this, 1).Put(end, PointType::OnCurve);
    return;
  }
  const int64_t sx = int64_t(start.x) - center.x, sy = int64_t(start.y) - center.y;
  const int64_t ex = int64_t(end.x) - center.x, ey = int64_t(end.y) - center.y;
  const bool smallArms = std::max({std::abs(sx), std::abs(sy), std::abs(ex), std::abs(ey)}) < KSmallArm;
  const int64_t cross = smallArms ? sx * ey - sy * ex : 0, dot = smallArms ? sx * ex + sy * ey : 0;
  if (type == EllipseAngleType::Shorter && dot >= 0 && cross != 0) {
    // A turn of at most a right angle (a round join of a stroke at all
    // but its sharpest corners) is one piece: its factor, 4/3 times the
    // tangent of a quarter of the sweep, follows from the products of the
    // arms by the half-angle formula, without the angles themselves.
    const double armProduct = std::sqrt(double(sx * sx + sy * sy) * double(ex * ex + ey * ey));
    const double halfTangent = double(cross) / (armProduct + double(dot));
    WriteOnePieceArc(*this, start, end, sx, sy, ex, ey, 4.0 / 3 * QuarterTangent(halfTangent), appendStart);
    return;
  }
  const PointFP s{double(sx), double(sy)};
  double sweep = std::atan2(double(ey), double(ex)) - std::atan2(s.y, s.x);
  if (sweep < 0) sweep += 2 * KPi;
  if (sweep > KPi + KSweepSlack) sweep -= 2 * KPi;
  sweep = ApplyAngleType(sweep, type);
  if (sweep == 0) {
    // Start and end lie on one ray from the centre: no arc, just the end.
    TArcWriter(*this, 1).Put(end, PointType::OnCurve);
    return;
  }
  const TPieces pieces = Pieces(sweep);
  TArcWriter writer(*this, size_t(3 * pieces.n) + (appendStart ? 1 : 0));
  if (appendStart) writer.Put(start, PointType::OnCurve);
  if (pieces.n == 1) {
    WriteOnePieceArc(writer, start, end, sx, sy, ex, ey, pieces.k);
    return;
  }
  // Several pieces: the first piece's points, turned by the piece angle for
  // each further piece. The last point is the start turned through the
  // sweep, at the start's distance from the centre.
  const double cosA = std::cos(pieces.angle), sinA = std::sin(pieces.angle);
  const PointFP c1 = s + PointFP(-s.y, s.x) * pieces.k;
  const PointFP c2 = s * 2.0 - c1;
  PointFP q[3] = {c1, Rotated(c2, cosA, sinA), Rotated(s, cosA, sinA)};
  for (int i = 0; i < pieces.n; i++) {
    if (i > 0)
      for (PointFP& p : q) p = Rotated(p, cosA, sinA);
    for (int j = 0; j < 3; j++)
      writer.Put(center.x + int64_t(RoundToInt32(q[j].x)), center.y + int64_t(RoundToInt32(q[j].y)),
                 j < 2 ? PointType::Cubic : PointType::OnCurve);
  }
}

void MWritableContour::AppendHalfCircle(const VeldspireCore::Point& center, const VeldspireCore::Point& start,
                                        const VeldspireCore::Point& end, EllipseAngleType type, bool appendStart) {
  if (start == end) return;
  if (center == start || center == end) {
    TArcWriter(*this, 1).Put(end, PointType::OnCurve);
    return;
  }
  const int64_t cx = center.x, cy = center.y;
  const int64_t sx = start.x - cx, sy = start.y - cy;
  const int64_t ex = end.x - cx, ey = end.y - cy;
  // 565/1024 is the control-point factor of a quarter circle.
  auto p = [](int64_t v) { return Shift10(v * 565); };
  auto n = [](int64_t v) { return Shift10(v * -565); };
  TArcWriter writer(*this, appendStart ? 7 : 6);
  if (appendStart) writer.Put(start, PointType::OnCurve);
  if (type == EllipseAngleType::Negative) {
    writer.Put(cx + sx - n(sy), cy + sy + n(sx), PointType::Cubic);
    writer.Put(cx + sy + p(sx), cy - sx - n(sy), PointType::Cubic);
    writer.Put(cx + sy, cy - sx, PointType::OnCurve);
    writer.Put(cx + sy - p(sx), cy - sx + n(sy), PointType::Cubic);
    writer.Put(cx + ex + n(ey), cy + ey - n(ex), PointType::Cubic);
  } else {
    // The mirror image: the same products with the sideways parts reversed.
    writer.Put(cx + sx + n(sy), cy + sy - n(sx), PointType::Cubic);
    writer.Put(cx - sy + p(sx), cy + sx - n(sy), PointType::Cubic);
    writer.Put(cx - sy, cy + sx, PointType::OnCurve);
    writer.Put(cx - sy - p(sx), cy + sx + n(sy), PointType::Cubic);
    writer.Put(cx + ex - n(ey), cy + ey + n(ex), PointType::Cubic);
  }
  writer.Put(end, PointType::OnCurve);
}

void MWritableContour::AppendQuadrant(double centerX, double centerY, double startX, double startY, double endX,
                                      double endY, double radius, bool appendStart, bool exactQuarter,
                                      bool negativeSweep) {
  double factor = KQuarterFactor;
  if (!exactQuarter && startX * endX + startY * endY != 0) {
    // The factor for the angle between the offsets; a zero angle gives
    // straight controls rather than a division by zero.
    double c = (startX / radius) * (endX / radius) + (startY / radius) * (endY / radius);
    if (!(c > -1)) c = -1;
    if (c > 1) c = 1;
    const double denominator = 3 * std::sqrt((1 - c) / 2);
    factor = denominator > 0 ? 4 * (1 - std::sqrt((1 + c) / 2)) / denominator : 0;
  }
  const double f = negativeSweep ? factor : -factor;
  TArcWriter writer(*this, appendStart ? 4 : 3);
  if (appendStart) writer.Put64ths(centerX + startX, centerY + startY, PointType::OnCurve);
  writer.Put64ths(centerX + startX + f * startY, centerY + startY - f * startX, PointType::Cubic);
  writer.Put64ths(centerX + endX - f * endY, centerY + endY + f * endX, PointType::Cubic);
  writer.Put64ths(centerX + endX, centerY + endY, PointType::OnCurve);
}

void MWritableContour::AppendHalfCircle(double centerX, double centerY, double startX, double startY, double endX,
                                        double endY, double radius, bool appendStart, bool exactHalf,
                                        bool negativeSweep) {
  if (std::abs(startX - endX) < 1.0 / 64 && std::abs(startY - endY) < 1.0 / 64) {
    TArcWriter(*this, 1).Put64ths(centerX + startX, centerY + startY, PointType::OnCurve);
    return;
  }
  const double dot = startX * endX + startY * endY;
  if (!exactHalf && dot >= 0) {
    AppendQuadrant(centerX, centerY, startX, startY, endX, endY, radius, appendStart, dot == 0, negativeSweep);
    return;
  }
  const double midX = negativeSweep ? startY : -startY;
  const double midY = negativeSweep ? -startX : startX;
  AppendQuadrant(centerX, centerY, startX, startY, midX, midY, radius, appendStart, true, negativeSweep);
  AppendQuadrant(centerX, centerY, midX, midY, endX, endY, radius, false, exactHalf, negativeSweep);
}

void AppendEllipticalArc(Contour& contour, const Point& center, double radiusX, double radiusY, double rotation,
                         double startAngle, double endAngle, EllipseAngleType type, bool appendStart) {
  const double alpha = NormaliseOnce(startAngle - rotation);
  const double beta = NormaliseOnce(endAngle - rotation);
  const double sweep = ApplyAngleType(NormaliseOnce(beta - alpha), type);

  // Work on a circle of the y radius, stretched to the x radius. A zero y
  // radius flattens a circle of the x radius onto its x axis instead.
  double radius = radiusY;
  AffineTransform placement;
  if (radiusY != 0) {
    placement.Scale(radiusX / radiusY, 1);
  } else {
    radius = radiusX;
    placement.d = 0;
  }
  placement.Rotate(std::atan2(std::sin(rotation), std::cos(rotation)));
  placement.tx += center.x / 64.0;
  placement.ty += center.y / 64.0;

  const PointFP p = PointFP(std::cos(alpha), std::sin(alpha)) * radius;
  if (sweep == 0) {
    // Start and end in the same direction: the end point alone.
    contour.AppendTransformedPoint64ths(placement, p, PointType::OnCurve);
    return;
  }
  if (appendStart) contour.AppendTransformedPoint64ths(placement, p, PointType::OnCurve);
  const TPieces pieces = Pieces(sweep);
  const double cosA = std::cos(pieces.angle), sinA = std::sin(pieces.angle);
  PointFP c1 = p + PointFP(-p.y, p.x) * pieces.k;
  PointFP c2 = Rotated(p * 2.0 - c1, cosA, sinA);
  PointFP q = Rotated(p, cosA, sinA);
  for (int i = 0; i < pieces.n; i++) {
    if (i > 0) {
      c1 = Rotated(c1, cosA, sinA);
      c2 = Rotated(c2, cosA, sinA);
      q = Rotated(q, cosA, sinA);
    }
    contour.AppendTransformedPoint64ths(placement, c1, PointType::Cubic);
    contour.AppendTransformedPoint64ths(placement, c2, PointType::Cubic);
    contour.AppendTransformedPoint64ths(placement, q, PointType::OnCurve);
  }
}

void AppendEllipticalArc(Contour& contour, const Point& start, double radiusX, double radiusY, double rotation,
                         bool largeArc, bool sweep, const Point& end, bool appendStart) {
  if (start == end) return;
  if (radiusY == 0) {
    // No height: a straight line to the end.
    if (appendStart) contour.AppendPoint(start.x, start.y, PointType::OnCurve);
    contour.AppendPoint(OutlinePoint(end));
    return;
  }
  AffineTransform toEllipse;
  toEllipse.Scale(radiusX / radiusY, 1);
  toEllipse.Rotate(std::atan2(std::sin(rotation), std::cos(rotation)));
  AffineTransform toCircle = toEllipse;
  toCircle.Invert();

  const PointFP startPixels(start.x / 64.0, start.y / 64.0);
  const PointFP endPixels(end.x / 64.0, end.y / 64.0);
  PointFP s = startPixels, e = endPixels;
  toCircle.Transform(s);
  toCircle.Transform(e);
  const PointFP d = e - s;
  const double chord = std::sqrt(d.x * d.x + d.y * d.y);
  if (2 * radiusY - chord < -64) return;
  const double half = chord / 2;
  const double offset = radiusY - half > 0 ? std::sqrt(radiusY + half) * std::sqrt(radiusY - half) : 0;
  double t = offset / chord;
  if (largeArc == sweep) t = -t;
  const PointFP c = s + d * 0.5 + PointFP(-d.y, d.x) * t;
  const double startAngle = AngleOf(s - c);
  const double endAngle = AngleOf(e - c);
  PointFP centerPixels = c;
  toEllipse.Transform(centerPixels);
  if (centerPixels == startPixels || centerPixels == endPixels) {
    // Appended unless the contour already ends on it.
    contour.AppendPoint(OutlinePoint(end));
    return;
  }
  AppendEllipticalArc(contour, RoundedPoint(centerPixels * 64.0), radiusX, radiusY, rotation, startAngle + rotation,
                      endAngle + rotation, sweep ? EllipseAngleType::Positive : EllipseAngleType::Negative,
                      appendStart);
  contour.SetPoint(contour.Points() - 1, OutlinePoint(end));
}

Contour Circle(const Point& center, double radius) {
  const double r = radius * 64;
  const double k = r * KQuarterFactor;
  const PointFP offsets[13] = {{0, -r}, {-k, -r}, {-r, -k}, {-r, 0}, {-r, k}, {-k, r}, {0, r},
                               {k, r},  {r, k},   {r, 0},   {r, -k}, {k, -r}, {0, -r}};
  Contour contour;
  contour.SetSize(13);
  OutlinePoint* points = contour.OutlinePointData();
  for (int i = 0; i < 13; i++)
    points[i] = OutlinePoint(SaturateToInt32(int64_t(center.x) + RoundToInt32(offsets[i].x)),
                             SaturateToInt32(int64_t(center.y) + RoundToInt32(offsets[i].y)),
                             i % 3 == 0 ? PointType::OnCurve : PointType::Cubic);
  contour.SetClosed(true);
  return contour;
}

Contour Ellipse(const Point& center, double radiusX, double radiusY, double rotation) {
  Contour contour;
  AppendEllipticalArc(contour, center, radiusX, radiusY, rotation, 0, 0, EllipseAngleType::Other, true);
  contour.SetClosed(true);
  return contour;
}

Contour Contour::Rectangle(const VeldspireCore::Point& corner, double width, double height) {
  const double x = corner.x / 64.0, y = corner.y / 64.0;
  const PointFP corners[4] = {{x, y}, {x + width, y}, {x + width, y + height}, {x + width - width, y + height}};
  Contour contour;
  for (const PointFP& c : corners) {
    const OutlinePoint p(RoundToInt32(c.x * 64), RoundToInt32(c.y * 64));
    if (contour.m_points.empty() || !(contour.m_points.back() == p)) contour.m_points.push_back(p);
  }
  contour.m_closed = true;
  return contour;
}

Contour Contour::RoundedRectangle(const VeldspireCore::Point& corner, double width, double height, double radiusX,
                                  double radiusY) {
  if (radiusX == 0 || radiusY == 0) return Rectangle(corner, width, height);
  const double x = corner.x / 64.0, y = corner.y / 64.0;
  struct TCorner {
    double cx, cy, from, to;
  };
  const TCorner corners[4] = {
      {x + radiusX, y + radiusY, KPi, -KPi / 2},
      {x + width - radiusX, y + radiusY, -KPi / 2, 0},
      {x + width - radiusX, y + height - radiusY, 0, KPi / 2},
      {x + radiusX, y + height - radiusY, KPi / 2, KPi},
  };
  Contour contour;
  contour.m_points.reserve(16);
  for (const TCorner& c : corners) {
    const VeldspireCore::Point centre(RoundToInt32(c.cx * 64), RoundToInt32(c.cy * 64));
    AppendEllipticalArc(contour, centre, radiusX, radiusY, 0, c.from, c.to, EllipseAngleType::Shorter, true);
  }
  contour.m_closed = true;
  return contour;
}

void Contour::MakeEllipse(double centerX, double centerY, double radiusX, double radiusY, double rotationDegrees) {
  // On-curve points lie slightly outside the radius, so that the curve
  // between them stays as close as possible to the true ellipse.
  constexpr double on = 1.00005519, near = 0.55342686, far = 0.99873585;
  PointFP offsets[13] = {{0, -on * radiusY}, {-near * radiusX, -far * radiusY}, {-far * radiusX, -near * radiusY},
                         {-on * radiusX, 0}, {-far * radiusX, near * radiusY},  {-near * radiusX, far * radiusY},
                         {0, on * radiusY},  {near * radiusX, far * radiusY},   {far * radiusX, near * radiusY},
                         {on * radiusX, 0},  {far * radiusX, -near * radiusY},  {near * radiusX, -far * radiusY},
                         {0, -on * radiusY}};
  if (rotationDegrees != 0) {
    const double phi = -rotationDegrees * 0.017453292519943295;
    const double cosPhi = std::cos(phi), sinPhi = std::sin(phi);
    for (PointFP& p : offsets) p = Rotated(p, cosPhi, sinPhi);
  }
  m_points.resize(13);
  for (int i = 0; i < 13; i++)
    m_points[i] = OutlinePoint(RoundToInt32(centerX + offsets[i].x), RoundToInt32(centerY + offsets[i].y),
                               i % 3 == 0 ? PointType::OnCurve : PointType::Cubic);
  m_closed = true;
}

void Contour::MakeCircle(double centerX, double centerY, double radius) {
  MakeEllipse(centerX, centerY, radius, radius, 0);
}

void Contour::MakePolygon(double centerX, double centerY, double radius, int sides) {
  if (sides < 3) return;
  m_points.resize(static_cast<size_t>(sides));
  m_closed = true;
  m_points[0] = OutlinePoint(RoundToInt32(centerX + radius), RoundToInt32(centerY));
  const double step = 2 * KPi / sides;
  double angle = 0;
  for (int i = 1; i < sides; i++) {
    angle += step;
    m_points[size_t(i)] = OutlinePoint(RoundToInt32(centerX + radius * std::cos(angle)),
                                       RoundToInt32(centerY + radius * std::sin(angle)));
  }
}

void Contour::MakeRoundedRectangle(double startX, double startY, double endX, double endY, double width,
                                   double radius) {
  const PointFP p1(startX, startY), p2(endX, endY);
  PointFP d = p2 - p1;
  double u = std::sqrt(d.x * d.x + d.y * d.y);
  if (u == 0) {
    // Equal ends have no direction; the bar then runs along +x with no
    // length.
    d = PointFP(1, 0);
    u = 1;
  }
  const double w = width > 0 ? width / 2 : 0;
  const PointFP unitD = d / u;
  const PointFP unitN(-d.y / u, d.x / u);
  const PointFP n = unitN * w;
  const PointFP q1 = p1 - n, q2 = p2 - n, q3 = p2 + n, q4 = p1 + n;
  m_closed = true;
  const double length = (p2.x == p1.x && p2.y == p1.y) ? 0 : u;
  const double rho = radius <= 0.5 ? 0 : std::min(radius, std::min(w, length / 2));
  if (rho <= 0) {
    m_points.assign({OutlinePoint(RoundedPoint(q1)), OutlinePoint(RoundedPoint(q2)), OutlinePoint(RoundedPoint(q3)),
                     OutlinePoint(RoundedPoint(q4)), OutlinePoint(RoundedPoint(q1))});
    return;
  }
  const double g = KQuarterFactor * rho;
  m_points.clear();
  m_points.reserve(17);
  auto on = [&](const PointFP& p) {
    const VeldspireCore::Point r = RoundedPoint(p);
    m_points.emplace_back(r, PointType::OnCurve);
    return PointFP(r.x, r.y);
  };
  auto control = [&](const PointFP& from, const PointFP& offset) {
    m_points.emplace_back(RoundedPoint(from + offset), PointType::Cubic);
  };
  // Each corner: the on-curve point where it leaves the side before, two
  // controls toward the corner, the on-curve point where it enters the
  // side after. The controls are placed from the rounded on-curve points.
  auto corner = [&](const PointFP& a, const PointFP& toCornerFromA, const PointFP& b, const PointFP& toCornerFromB) {
    const PointFP ra = on(a);
    control(ra, toCornerFromA * g);
    // The second control comes from b, which is appended after it.
    const VeldspireCore::Point rb = RoundedPoint(b);
    m_points.emplace_back(RoundedPoint(PointFP(rb.x, rb.y) + toCornerFromB * g), PointType::Cubic);
    m_points.emplace_back(rb, PointType::OnCurve);
  };
  corner(q1 + unitN * rho, unitN * -1.0, q1 + unitD * rho, unitD * -1.0);
  corner(q2 - unitD * rho, unitD, q2 + unitN * rho, unitN * -1.0);
  corner(q3 - unitN * rho, unitN, q3 - unitD * rho, unitD);
  corner(q4 + unitD * rho, unitD * -1.0, q4 - unitN * rho, unitN);
  on(q1 + unitN * rho);
}

}  // namespace VeldspireCore
