#include "geometry/veldspire_envelope.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "base/veldspire_rect.h"
#include "geometry/veldspire_line.h"
#include "geometry/veldspire_pen.h"
#include "geometry/veldspire_shape.h"
#include "geometry/veldspire_spline.h"
#include "geometry/veldspire_traverse.h"

namespace VeldspireCore {

namespace {

// Room for the pieces of a halved curve: a piece is halved only while its
// start lies at most KMaxBezierStart points into the buffer.
constexpr int KMaxBezierStart = 35;
constexpr int KBezierBuffer = KMaxBezierStart + 4;

Point Offset(const Point& p, int64_t dx, int64_t dy) noexcept {
  return Point(SaturateToInt32(p.x + dx), SaturateToInt32(p.y + dy));
}

// The offset from a segment running by (dx, dy) to its side on the left of
// the direction of travel (y pointing up), half a pen `halfWidth` away;
// the other side lies at the opposite offset.
void SideOffset(int64_t dirX, int64_t dirY, double halfWidth, int64_t& ox, int64_t& oy) noexcept {
  const double dx = static_cast<double>(dirX);
  const double dy = static_cast<double>(dirY);
  double scale = 0;
  if (dx != 0 && dy != 0)
    scale = halfWidth / std::sqrt(dx * dx + dy * dy);
  else if (dx != 0)
    scale = halfWidth / std::abs(dx);
  else if (dy != 0)
    scale = halfWidth / std::abs(dy);
  ox = -RoundToInt32(dy * scale);
  oy = RoundToInt32(dx * scale);
}

// The overflow-free integer midpoint, rounding toward minus infinity.
constexpr int32_t Average(int32_t a, int32_t b) noexcept { return (a >> 1) + (b >> 1) + (a & b & 1); }
constexpr Point Average(const Point& a, const Point& b) noexcept { return Point(Average(a.x, b.x), Average(a.y, b.y)); }

// The midpoint with each coordinate sum halved toward zero.
Point HalfSum(const Point& a, const Point& b) noexcept {
  return Point(static_cast<int32_t>((int64_t(a.x) + b.x) / 2), static_cast<int32_t>((int64_t(a.y) + b.y) / 2));
}

// True when the point lies in the box of the line, bounds included.
bool InBox(const Point& p, const TEnvelopeLine& line) noexcept {
  return p.x >= std::min(line.start.x, line.end.x) && p.x <= std::max(line.start.x, line.end.x) &&
         p.y >= std::min(line.start.y, line.end.y) && p.y <= std::max(line.start.y, line.end.y);
}

// Appends every point of the contour, or of the pieces it is clipped into.
void TraverseContour(CEnvelopeTraverser& traverser, const ContourView& contour, const Rect* clip) {
  contour.Traverse(traverser, clip);
}

}  // namespace

uint32_t TEnvelopeLine::Intersection(Point& crossing, const TEnvelopeLine& other) const noexcept {
  return LineIntersection(crossing, start, end, other.start, other.end);
}

void CEnvelope::Reset() {
  m_path.Reset(KKeptPoints, KKeptContours);
  m_sides.Reset(KKeptPoints, KKeptContours);
}

void CEnvelope::Create(const MPath& path, const CircularPen& pen, const Rect* clip) {
  Reset();
  if (clip && *clip == Rect::Largest()) clip = nullptr;
  const size_t contours = path.Contours();
  for (size_t i = 0; i < contours; i++) {
    const ContourView contour = path.ContourByIndex(i);
    if (contour.Points() < (contour.Closed() ? 3u : 2u)) continue;
    if (!clip && pen.cap == LineCap::Butt && AppendButtSegment(contour, pen)) continue;
    CEnvelopeTraverser traverser(*this, contour.Closed(), pen);
    TraverseContour(traverser, contour, clip);
    if (contour.Closed()) traverser.Join();
    traverser.AppendEnvelopeSides(true);
  }
}

// A dash of a dashed line is mostly one straight segment with butt caps:
// its envelope is the quadrilateral of its two sides, the same points in
// the same order as the traverser gives it (first side forwards, second
// side backwards, back to the start), built without walking the contour.
bool CEnvelope::AppendButtSegment(const ContourView& contour, const CircularPen& pen) {
  if (contour.Closed() || contour.Points() != 2) return false;
  const OutlinePoint p0 = contour.Point(0);
  const OutlinePoint p1 = contour.Point(1);
  if (p0.type != PointType::OnCurve || p1.type != PointType::OnCurve || (p0.x == p1.x && p0.y == p1.y)) return false;
  const Point start = p0.ToPoint();
  const Point end = p1.ToPoint();
  int64_t ox, oy;
  SideOffset(int64_t(end.x) - start.x, int64_t(end.y) - start.y, 32 * pen.width, ox, oy);
  const OutlinePoint firstStart(Offset(start, ox, oy));
  m_path.BeginContour(false);
  m_path.AppendPoint(firstStart);
  m_path.AppendPoint(OutlinePoint(Offset(end, ox, oy)));
  m_path.AppendPoint(OutlinePoint(Offset(end, -ox, -oy)));
  m_path.AppendPoint(OutlinePoint(Offset(start, -ox, -oy)));
  m_path.AppendPoint(firstStart);
  m_path.SetClosed(true);
  return true;
}

void CEnvelope::CreateSides(const ContourView& contour, double penWidth, const Rect* clip) {
  Reset();
  if (clip && *clip == Rect::Largest()) clip = nullptr;
  CircularPen pen;
  pen.width = penWidth;
  pen.cap = LineCap::Round;
  pen.join = LineJoin::Round;
  pen.miterLimit = 2.0;
  CEnvelopeTraverser traverser(*this, contour.Closed(), pen, false);
  TraverseContour(traverser, contour, clip);
  if (contour.Closed()) traverser.Join();
  traverser.AppendEnvelopeSides(false);
}

CEnvelopeTraverser::CEnvelopeTraverser(CEnvelope& envelope, bool closed, const CircularPen& pen, bool caps)
    : m_contourIndex(envelope.m_path.Contours()),
      m_closed(closed),
      m_caps(caps),
      m_firstSide(envelope.m_path),
      m_secondSide(envelope.m_sides),
      m_pen(pen),
      m_halfWidth(32 * pen.width) {
  BeginContours();
  if (pen.width > 8)
    m_d = 127;
  else
    m_d = static_cast<int64_t>(RoundToInt32(pen.width * 64)) / 4 - 1;
}

void CEnvelopeTraverser::BeginContours() {
  m_contourIndex = m_firstSide.Contours();
  m_firstSide.BeginContour(false);
  m_secondSide.BeginContour(false);
}

void CEnvelopeTraverser::MoveTo(const Point& point) {
  if (!m_closed && m_pieceHasSegment) {
    // A new piece of a clipped open contour: the piece before gets an
    // envelope of its own.
    AppendEnvelopeSides(m_caps);
    BeginContours();
    m_curve = false;
  }
  m_pieceHasSegment = false;
  ++m_pieces;
  m_firstPoint = point;
  m_current = point;
}

void CEnvelopeTraverser::GetParallels(const Point& end, int slot) {
  int64_t ox, oy;
  SideOffset(m_dirX, m_dirY, m_halfWidth, ox, oy);
  m_lines[0][slot] = TEnvelopeLine{Offset(m_current, ox, oy), Offset(end, ox, oy)};
  m_lines[1][slot] = TEnvelopeLine{Offset(m_current, -ox, -oy), Offset(end, -ox, -oy)};
}

void CEnvelopeTraverser::LineTo(const Point& point) {
  if (point == m_current) {
    m_curve = false;
    return;
  }
  m_prevDirX = m_dirX;
  m_prevDirY = m_dirY;
  m_dirX = int64_t(point.x) - m_current.x;
  m_dirY = int64_t(point.y) - m_current.y;
  GetParallels(point, KCurrent);
  if (!m_pieceHasSegment)
    InitializeSides();
  else
    AddCorners();
  AppendSidePoints();
  m_current = point;
  m_lines[0][KPrevious] = m_lines[0][KCurrent];
  m_lines[1][KPrevious] = m_lines[1][KCurrent];
  m_curve = false;
}

void CEnvelopeTraverser::InitializeSides() {
  if (m_pieces == 1) {
    m_firstSegmentStart = m_firstPoint;
    m_firstDirX = m_dirX;
    m_firstDirY = m_dirY;
    m_firstLines[0] = m_lines[0][KCurrent];
    m_firstLines[1] = m_lines[1][KCurrent];
  }
  m_pieceHasSegment = true;
  m_firstSide.AppendPoint(OutlinePoint(m_lines[0][KCurrent].start));
  m_secondSide.AppendPoint(OutlinePoint(m_lines[1][KCurrent].start));
}

void CEnvelopeTraverser::AppendSidePoints() {
  m_firstSide.AppendPoint(OutlinePoint(m_lines[0][KCurrent].end));
  m_secondSide.AppendPoint(OutlinePoint(m_lines[1][KCurrent].end));
}

void CEnvelopeTraverser::AddCorners() {
  if (m_lines[0][KPrevious].end == m_lines[0][KCurrent].start &&
      m_lines[1][KPrevious].end == m_lines[1][KCurrent].start)
    return;
  // The turn, exactly: the product of two 33-bit differences needs more
  // than 64 bits only for coordinates near the ends of the 32-bit range.
  const __int128 cross = static_cast<__int128>(m_prevDirX) * m_dirY - static_cast<__int128>(m_prevDirY) * m_dirX;
  if (cross > 0) {
    AddInnerCorner(0);
    AddOuterCorner(1);
  } else if (cross == 0) {
    AddOuterCorner(1);
    AddOuterCorner(0);
  } else {
    AddOuterCorner(0);
    AddInnerCorner(1);
  }
}

TEnvelopeLine CEnvelopeTraverser::CornerPrevious(int side) const noexcept {
  TEnvelopeLine line = m_lines[side][KPrevious];
  if (line.start == line.end) line.start = Offset(line.end, -m_prevDirX, -m_prevDirY);
  return line;
}

TEnvelopeLine CEnvelopeTraverser::CornerCurrent(int side) const noexcept {
  TEnvelopeLine line = m_lines[side][KCurrent];
  if (line.start == line.end) line.end = Offset(line.start, m_dirX, m_dirY);
  return line;
}

void CEnvelopeTraverser::AddInnerCorner(int side) {
  const TEnvelopeLine previous = CornerPrevious(side);
  const TEnvelopeLine current = CornerCurrent(side);
  if (IsShort(int64_t(previous.end.x) - current.start.x, int64_t(previous.end.y) - current.start.y)) return;
  CFastPath& path = Side(side);
  if (m_curve) path.AppendPoint(OutlinePoint(current.start));
  Point crossing;
  previous.Intersection(crossing, current);
  if (!InBox(crossing, previous))
    path.AppendPoint(OutlinePoint(current.start));
  else if (m_curve || InBox(crossing, current))
    AppendOrReplaceLastPoint(crossing, side);
  else
    path.AppendPoint(OutlinePoint(previous.end));
}

void CEnvelopeTraverser::AddOuterCorner(int side) {
  const TEnvelopeLine previous = CornerPrevious(side);
  const TEnvelopeLine current = CornerCurrent(side);
  if (IsShort(int64_t(previous.end.x) - current.start.x, int64_t(previous.end.y) - current.start.y)) return;
  CFastPath& path = Side(side);
  if (m_pen.join == LineJoin::Round) {
    path.AppendCircularArc(m_current, previous.end, current.start, EllipseAngleType::Shorter, true);
    return;
  }
  Point crossing;
  if (previous.Intersection(crossing, current) != 0) {
    path.AppendPoint(OutlinePoint(previous.end));
    path.AppendPoint(OutlinePoint(current.start));
    return;
  }
  // The miter in pixels: cut where it reaches beyond the limit.
  const PointFP vertex(m_current.x / 64.0, m_current.y / 64.0);
  const PointFP tip(crossing.x / 64.0, crossing.y / 64.0);
  const PointFP toTip = tip - vertex;
  if (2 * std::hypot(toTip.x, toTip.y) / m_pen.width > m_pen.miterLimit) {
    const PointFP a = LineFP(vertex, tip).PointAtLength(m_pen.width * m_pen.miterLimit * 0.5);
    const Point cutStart = RoundedPoint(a * 64.0);
    const Point cutEnd = Offset(cutStart, RoundToInt32(64 * -toTip.y), RoundToInt32(64 * toTip.x));
    const TEnvelopeLine cut{cutStart, cutEnd};
    Point corner;
    const uint32_t parallel = previous.Intersection(corner, cut);
    AppendOrReplaceLastPoint(corner, side);
    if (parallel == 0) {
      current.Intersection(corner, cut);
      path.AppendPoint(OutlinePoint(corner));
    }
  } else {
    path.AppendPoint(OutlinePoint(crossing));
  }
}

void CEnvelopeTraverser::AppendOrReplaceLastPoint(const Point& point, int side) {
  CFastPath& path = Side(side);
  if (m_curve || path.Points() == 0)
    path.AppendPoint(OutlinePoint(point));
  else
    path.SetPoint(path.Points() - 1, OutlinePoint(point));
}

void CEnvelopeTraverser::QuadraticTo(const Point& control, const Point& end) {
  if (control == m_current && end == m_current) {
    m_curve = false;
    return;
  }
  Point points[KBezierBuffer];
  points[0] = end;
  points[1] = control;
  points[2] = m_current;
  BezierTo(points, 2);
}

void CEnvelopeTraverser::CubicTo(const Point& control1, const Point& control2, const Point& end) {
  if (control1 == m_current && control2 == m_current && end == m_current) {
    m_curve = false;
    return;
  }
  Point points[KBezierBuffer];
  points[0] = end;
  points[1] = control2;
  points[2] = control1;
  points[3] = m_current;
  BezierTo(points, 3);
}

// The buffer holds the curve in reverse order, its end first; the piece on
// top of the stack is the one nearest the current point, its start at
// index `top` and its end at `top - legs`.
void CEnvelopeTraverser::BezierTo(Point* points, int legs) {
  int top = legs;
  while (top > 0) {
    Point* piece = points + top - legs;
    if (top > KMaxBezierStart || SmallLineAngles(piece, legs)) {
      EmitBezierPiece(piece, legs);
      top -= legs;
      continue;
    }
    // Halve the piece in place; the half nearest the start becomes the top.
    if (legs == 3) {
      Spline::SplitCubic(piece);
    } else {
      const Point p0 = piece[0], p1 = piece[1], p2 = piece[2];
      piece[4] = p2;
      piece[1] = Average(p0, p1);
      piece[3] = Average(p1, p2);
      piece[2] = Average(piece[1], piece[3]);
    }
    top += legs;
  }
}

bool CEnvelopeTraverser::SmallLineAngles(const Point* piece, int legs) const noexcept {
  // The legs in path order, short ones left out.
  int64_t kept_x[3];
  int64_t kept_y[3];
  int kept = 0;
  for (int i = legs; i > 0; i--) {
    const int64_t dx = int64_t(piece[i - 1].x) - piece[i].x;
    const int64_t dy = int64_t(piece[i - 1].y) - piece[i].y;
    if (IsShort(dx, dy)) continue;
    kept_x[kept] = dx;
    kept_y[kept] = dy;
    ++kept;
  }
  for (int i = 1; i < kept; i++) {
    const __int128 dot =
        static_cast<__int128>(kept_x[i - 1]) * kept_x[i] + static_cast<__int128>(kept_y[i - 1]) * kept_y[i];
    if (dot < 0) return false;
  }
  return true;
}

void CEnvelopeTraverser::EmitBezierPiece(const Point* piece, int legs) {
  // The legs in path order. A leg of zero length (a control point on an end
  // point) takes the direction of its nearest leg of some length, which is
  // the curve's tangent there, so that the sides keep their distance from
  // the curve instead of meeting it.
  int64_t leg_x[3];
  int64_t leg_y[3];
  int nonZero = -1;
  for (int i = 0; i < legs; i++) {
    leg_x[i] = int64_t(piece[legs - i - 1].x) - piece[legs - i].x;
    leg_y[i] = int64_t(piece[legs - i - 1].y) - piece[legs - i].y;
    if (leg_x[i] != 0 || leg_y[i] != 0) nonZero = i;
  }
  if (nonZero < 0) return;
  // Legs after the last one of some length copy that one; the others copy
  // the next one of some length.
  for (int i = legs - 1; i >= 0; i--) {
    if (leg_x[i] != 0 || leg_y[i] != 0) {
      nonZero = i;
    } else {
      leg_x[i] = leg_x[nonZero];
      leg_y[i] = leg_y[nonZero];
    }
  }
  for (int i = 0; i < legs; i++) {
    const Point& end = piece[legs - i - 1];
    m_prevDirX = m_dirX;
    m_prevDirY = m_dirY;
    m_dirX = leg_x[i];
    m_dirY = leg_y[i];
    GetParallels(end, i);
    if (i == 0) {
      if (!m_pieceHasSegment)
        InitializeSides();
      else
        AddCorners();
    }
    m_current = end;
  }
  const PointType type = legs == 2 ? PointType::Quadratic : PointType::Cubic;
  for (int side = 0; side < 2; side++) {
    CFastPath& path = Side(side);
    for (int i = 0; i + 1 < legs; i++) {
      // Legs of one direction (one of them a copied leg of no length) meet
      // at the offset of their shared control point, the end of the first.
      Point control;
      if (m_lines[side][i].Intersection(control, m_lines[side][i + 1]) != 0) control = m_lines[side][i].end;
      path.AppendPoint(OutlinePoint(control, type));
    }
  }
  m_firstSide.AppendPoint(OutlinePoint(m_lines[0][legs - 1].end));
  m_secondSide.AppendPoint(OutlinePoint(m_lines[1][legs - 1].end));
  m_curve = true;
  if (legs == 3) {
    m_lines[0][KPrevious] = m_lines[0][KThird];
    m_lines[1][KPrevious] = m_lines[1][KThird];
  }
}

void CEnvelopeTraverser::Join() {
  if (m_firstSide.Points() == 0 || m_secondSide.Points() == 0) return;
  if (!(m_current == m_firstSegmentStart)) return;
  m_prevDirX = m_dirX;
  m_prevDirY = m_dirY;
  m_dirX = m_firstDirX;
  m_dirY = m_firstDirY;
  // The first segment again, from the same point: its side lines as they
  // were found.
  m_lines[0][KCurrent] = m_firstLines[0];
  m_lines[1][KCurrent] = m_firstLines[1];
  AddCorners();
  for (int side = 0; side < 2; side++) {
    CFastPath& path = Side(side);
    path.SetPoint(0, path.Point(path.Points() - 1));
  }
}

void CEnvelopeTraverser::CalculateSquareCapsCorners() {
  const size_t n1 = m_firstSide.Points();
  const size_t n2 = m_secondSide.Points();
  OutlinePoint* first = m_firstSide.OutlinePointData();
  OutlinePoint* second = m_secondSide.OutlinePointData();
  auto move = [](OutlinePoint& p, int64_t dx, int64_t dy) {
    p.x = SaturateToInt32(p.x + dx);
    p.y = SaturateToInt32(p.y + dy);
  };
  {
    OutlinePoint& l = first[0];
    OutlinePoint& r = second[0];
    const int64_t dx = (int64_t(r.y) - l.y) / 2, dy = (int64_t(l.x) - r.x) / 2;
    move(l, dx, dy);
    move(r, dx, dy);
  }
  {
    OutlinePoint& l = first[n1 - 1];
    OutlinePoint& r = second[n2 - 1];
    const int64_t dx = (int64_t(l.y) - r.y) / 2, dy = (int64_t(r.x) - l.x) / 2;
    move(l, dx, dy);
    move(r, dx, dy);
  }
}

void CEnvelopeTraverser::AppendEnvelopeSides(bool caps) {
  const size_t n1 = m_firstSide.Points();
  const size_t n2 = m_secondSide.Points();
  if (n1 == 0 && n2 == 0) return;
  const CFastPath::TContourInfo second = m_secondSide.ContourInfo(m_secondSide.Contours() - 1);
  auto secondPoint = [&](size_t i) { return m_secondSide.PoolPoint(second.start + i); };

  if (m_closed || !caps || n1 == 0 || n2 == 0) {
    m_firstSide.SetClosed(m_closed);
    m_firstSide.BeginContour(m_closed);
    for (size_t i = n2; i-- > 0;) m_firstSide.AppendPoint(secondPoint(i));
    return;
  }

  const LineCap cap = m_pen.cap;
  if (cap == LineCap::Square) CalculateSquareCapsCorners();
  const Point firstStart = m_firstSide.Point(0).ToPoint();
  const Point firstEnd = m_firstSide.Point(n1 - 1).ToPoint();
  const Point secondEnd = secondPoint(n2 - 1).ToPoint();
  const Point secondStart = secondPoint(0).ToPoint();
  if (cap == LineCap::Round)
    m_firstSide.AppendHalfCircle(HalfSum(firstEnd, secondEnd), firstEnd, secondEnd, EllipseAngleType::Negative, false);
  else
    m_firstSide.AppendPoint(OutlinePoint(secondEnd));
  for (size_t i = n2 - 1; i-- > 0;) m_firstSide.AppendPoint(secondPoint(i));
  if (cap == LineCap::Round)
    m_firstSide.AppendHalfCircle(HalfSum(secondStart, firstStart), secondStart, firstStart, EllipseAngleType::Negative,
                                 false);
  else
    m_firstSide.AppendPoint(OutlinePoint(firstStart));
  m_firstSide.SetClosed(true);
}

}  // namespace VeldspireCore
