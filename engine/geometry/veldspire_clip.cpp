// Clipping paths to rectangles: closed contours slab by slab in doubles,
// open contours piece by piece in integers, curves kept as curves; the
// longest stretch of a line inside a contour; clip regions; floating-point
// polygons.
#include "geometry/veldspire_clip.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "geometry/veldspire_line.h"
#include "geometry/veldspire_spline.h"
#include "geometry/veldspire_transform.h"
#include "geometry/veldspire_traverse.h"

namespace VeldspireCore {

namespace {

// How deep a curve that keeps turning back on an axis is halved before it
// is given up as a straight line: far more than doubles can resolve.
constexpr int KMaxCurveSplitDepth = 64;

constexpr PointFP Midpoint(const PointFP& a, const PointFP& b) noexcept {
  return PointFP((a.x + b.x) * 0.5, (a.y + b.y) * 0.5);
}

// ---------------------------------------------------------------------------
// Closed contours: one slab (a pair of parallel edges) at a time.

// Clips a closed contour against the slab lower <= coordinate <= upper of
// one axis, appending the points that remain to `output`. Between two
// crossings of the same bound the output runs along that bound, so clipping
// the x slab and then the y slab follows the rectangle's edges and puts in
// its corners where the contour goes round them outside.
class TClosedContourClipTraverser {
 public:
  TClosedContourClipTraverser(std::vector<OutlinePointFP>& output, const Rect& rect, bool xAxis) noexcept
      : m_output(output),
        m_minX(rect.minX),
        m_minY(rect.minY),
        m_maxX(rect.maxX),
        m_maxY(rect.maxY),
        m_lower(xAxis ? m_minX : m_minY),
        m_upper(xAxis ? m_maxX : m_maxY),
        m_xAxis(xAxis) {}

  void MoveTo(const Point& p) { MoveTo(ToPointFP(p)); }
  void LineTo(const Point& p) { LineTo(ToPointFP(p)); }
  void QuadraticTo(const Point& c, const Point& e) { QuadraticTo(ToPointFP(c), ToPointFP(e)); }
  void CubicTo(const Point& c1, const Point& c2, const Point& e) {
    CubicTo(ToPointFP(c1), ToPointFP(c2), ToPointFP(e));
  }

  void MoveTo(const PointFP& p) {
    m_current = p;
    if (Region(p) == 0) Emit(p, PointType::OnCurve);
  }

  void LineTo(const PointFP& p) {
    const int from = Region(m_current);
    const int to = Region(p);
    if (from == 0 && to == 0) {
      Emit(p, PointType::OnCurve);
    } else if (from != to) {
      // Leaving or entering through the bound on the side left or entered.
      if (from != 0) EmitCrossing(p, from < 0 ? m_lower : m_upper);
      if (to != 0) EmitCrossing(p, to < 0 ? m_lower : m_upper);
      if (to == 0) Emit(p, PointType::OnCurve);
    }
    m_current = p;
  }

  void QuadraticTo(const PointFP& c, const PointFP& e) { Quadratic(c, e, 0); }
  void CubicTo(const PointFP& c1, const PointFP& c2, const PointFP& e) { Cubic(c1, c2, e, 0); }

 private:
  double Axis(const PointFP& p) const noexcept { return m_xAxis ? p.x : p.y; }
  double Other(const PointFP& p) const noexcept { return m_xAxis ? p.y : p.x; }

  // -1 beyond the lower bound, 1 beyond the upper bound, 0 inside.
  int Region(const PointFP& p) const noexcept {
    const double v = Axis(p);
    return v < m_lower ? -1 : v > m_upper ? 1 : 0;
  }

  void Emit(const PointFP& p, PointType type) { m_output.emplace_back(p.x, p.y, type); }

  // The crossing of the line from the current point to p with a bound.
  void EmitCrossing(const PointFP& p, double bound) {
    const double c = Axis(m_current);
    const double t = (bound - c) / (Axis(p) - c);
    const double other = Other(m_current) + t * (Other(p) - Other(m_current));
    if (m_xAxis)
      Emit(PointFP(bound, other), PointType::OnCurve);
    else
      Emit(PointFP(other, bound), PointType::OnCurve);
  }

  // True when the box of the points overlaps the clip rectangle; touching
  // does not count.
  template <size_t N>
  bool BoxOverlapsClip(const PointFP (&p)[N]) const noexcept {
    double minX = p[0].x, maxX = p[0].x, minY = p[0].y, maxY = p[0].y;
    for (size_t i = 1; i < N; i++) {
      minX = std::min(minX, p[i].x);
      maxX = std::max(maxX, p[i].x);
      minY = std::min(minY, p[i].y);
      maxY = std::max(maxY, p[i].y);
    }
    return minX < m_maxX && maxX > m_minX && minY < m_maxY && maxY > m_minY;
  }

  void Quadratic(const PointFP& c, const PointFP& e, int depth) {
    PointFP p[3] = {m_current, c, e};
    if (!BoxOverlapsClip(p)) return LineTo(e);
    if (Region(p[0]) == 0 && Region(c) == 0 && Region(e) == 0) {
      Emit(c, PointType::Quadratic);
      Emit(e, PointType::OnCurve);
      m_current = e;
      return;
    }
    const double s = Axis(p[0]), v = Axis(c), n = Axis(e);
    if ((v > s && v > n) || (v < s && v < n)) {
      // The curve turns back on this axis: halve it into monotonic parts.
      if (depth >= KMaxCurveSplitDepth) return LineTo(e);
      const PointFP q0 = Midpoint(p[0], c);
      const PointFP q1 = Midpoint(c, e);
      const PointFP middle = Midpoint(q0, q1);
      Quadratic(q0, middle, depth + 1);
      Quadratic(q1, e, depth + 1);
      return;
    }
    m_current = e;
    auto cut = [&](double bound, bool keepFirst) {
      const double t = Spline::QuadraticParameterAt(Axis(p[0]), Axis(p[1]), Axis(p[2]), bound);
      Spline::CutQuadraticAt(p[0], p[1], p[2], t, keepFirst);
    };
    if (n > s) {
      if (s < m_lower && m_lower < n) cut(m_lower, false);
      if (s < m_upper && m_upper < n) cut(m_upper, true);
    } else {
      if (s > m_lower && m_lower > n) cut(m_lower, true);
      if (s > m_upper && m_upper > n) cut(m_upper, false);
    }
    Emit(p[0], PointType::OnCurve);
    Emit(p[1], PointType::Quadratic);
    Emit(p[2], PointType::OnCurve);
  }

  void Cubic(const PointFP& c1, const PointFP& c2, const PointFP& e, int depth) {
    PointFP p[4] = {m_current, c1, c2, e};
    if (!BoxOverlapsClip(p)) return LineTo(e);
    if (Region(p[0]) == 0 && Region(c1) == 0 && Region(c2) == 0 && Region(e) == 0) {
      Emit(c1, PointType::Cubic);
      Emit(c2, PointType::Cubic);
      Emit(e, PointType::OnCurve);
      m_current = e;
      return;
    }
    const double a0 = Axis(p[0]), a1 = Axis(c1), a2 = Axis(c2), a3 = Axis(e);
    const bool rising = a0 <= a1 && a1 <= a2 && a2 <= a3;
    const bool falling = a0 >= a1 && a1 >= a2 && a2 >= a3;
    if (!rising && !falling) {
      if (depth >= KMaxCurveSplitDepth) return LineTo(e);
      const PointFP q0 = Midpoint(p[0], c1);
      const PointFP q1 = Midpoint(c1, c2);
      const PointFP q2 = Midpoint(c2, e);
      const PointFP r0 = Midpoint(q0, q1);
      const PointFP r1 = Midpoint(q1, q2);
      const PointFP middle = Midpoint(r0, r1);
      Cubic(q0, r0, middle, depth + 1);
      Cubic(r1, q2, e, depth + 1);
      return;
    }
    m_current = e;
    auto cut = [&](double bound, bool keepFirst) {
      if (m_xAxis)
        Spline::CutMonotonicCubicAtX(p[0], p[1], p[2], p[3], bound, keepFirst);
      else
        Spline::CutMonotonicCubicAtY(p[0], p[1], p[2], p[3], bound, keepFirst);
    };
    if (a3 > a0) {
      if (a0 < m_lower && m_lower < a3) cut(m_lower, false);
      if (a0 < m_upper && m_upper < a3) cut(m_upper, true);
    } else {
      if (a0 > m_lower && m_lower > a3) cut(m_lower, true);
      if (a0 > m_upper && m_upper > a3) cut(m_upper, false);
    }
    Emit(p[0], PointType::OnCurve);
    Emit(p[1], PointType::Cubic);
    Emit(p[2], PointType::Cubic);
    Emit(p[3], PointType::OnCurve);
  }

  std::vector<OutlinePointFP>& m_output;
  double m_minX, m_minY, m_maxX, m_maxY;  // the clip rectangle
  double m_lower, m_upper;                // the slab's bounds on its axis
  PointFP m_current;
  bool m_xAxis;
};

// The contour walk over floating-point outline points, with the steps and
// the start point of the integer walk (veldspire_traverse.h); implied
// on-curve points lie exactly midway.
template <class T>
void TraverseFP(T& traverser, const OutlinePointFP* points, size_t count, bool closed) {
  if (count < 2) return;
  auto at = [&](size_t i) { return PointFP(points[i].x, points[i].y); };
  const OutlinePointFP& first = points[0];
  const OutlinePointFP& last = points[count - 1];
  PointFP start;
  size_t i = 0;
  size_t end = count;
  if (first.type != PointType::Quadratic) {
    start = at(0);
    i = 1;
  } else if (last.type == PointType::OnCurve) {
    start = at(count - 1);
    end = count - 1;
  } else {
    start = Midpoint(at(0), at(count - 1));
  }
  traverser.MoveTo(start);
  PointFP current = start;
  while (i < end) {
    switch (points[i].type) {
      case PointType::OnCurve:
        current = at(i++);
        traverser.LineTo(current);
        break;
      case PointType::Quadratic:
        for (;;) {
          if (i + 1 >= end) {
            if (!closed && end == count) return;
            traverser.QuadraticTo(at(i), start);
            return;
          }
          const PointType next = points[i + 1].type;
          if (next == PointType::Quadratic) {
            current = Midpoint(at(i), at(i + 1));
            traverser.QuadraticTo(at(i), current);
            i++;
            continue;
          }
          if (next != PointType::OnCurve) return;
          current = at(i + 1);
          traverser.QuadraticTo(at(i), current);
          i += 2;
          break;
        }
        break;
      case PointType::Cubic:
        if (i + 1 >= end) return;
        if (i + 2 >= end) {
          traverser.CubicTo(at(i), at(i + 1), start);
          return;
        }
        current = at(i + 2);
        traverser.CubicTo(at(i), at(i + 1), current);
        i += 3;
        break;
      default:
        return;
    }
  }
  if (closed && !(current == start)) traverser.LineTo(start);
}

// Clips a closed contour to the rectangle: x slab, then y slab, then the
// points rounded into one closed contour (repeats dropped) when at least two
// remain. A contour wholly inside comes back as it is.
void AppendClippedClosedContour(const ContourView& view, Outline& output, const Rect& rect) {
  if (view.IsContainedIn(rect)) {
    Contour& contour = output.AppendContour();
    contour.SetClosed(true);
    contour.AppendContour(view);
    return;
  }
  // Working buffers kept by the thread, so that clipping many contours in
  // turn (loading the objects around a point) allocates nothing for them.
  thread_local std::vector<OutlinePointFP> xClipped;
  thread_local std::vector<OutlinePointFP> clipped;
  xClipped.clear();
  clipped.clear();
  xClipped.reserve(view.Points() + 8);
  TClosedContourClipTraverser xPass(xClipped, rect, true);
  if (const OutlinePoint* p = view.OutlinePoints())
    Traverse(xPass, p, view.Points(), true);
  else
    Traverse(xPass, view.PlainPoints(), view.Points(), true);
  if (xClipped.empty()) return;
  clipped.reserve(xClipped.size() + 8);
  TClosedContourClipTraverser yPass(clipped, rect, false);
  TraverseFP(yPass, xClipped.data(), xClipped.size(), true);
  if (clipped.size() < 2) return;
  Contour& contour = output.AppendContour();
  contour.SetClosed(true);
  contour.Reserve(clipped.size());
  for (const OutlinePointFP& p : clipped)
    contour.AppendPoint(OutlinePoint(RoundToInt32(p.x), RoundToInt32(p.y), p.type));
  // The closing line of each pass brings the first point back at the end;
  // the contour is closed without it.
  const std::vector<OutlinePoint>& points = contour.PointVector();
  if (points.size() > 2 && points.back() == points.front() && points.front().type == PointType::OnCurve)
    contour.ReduceSizeTo(points.size() - 1);
}

// ---------------------------------------------------------------------------
// Open contours: the stretches inside the rectangle, in integers.

class TOpenContourClipTraverser {
 public:
  TOpenContourClipTraverser(Outline& output, const Rect& rect) noexcept : m_output(output), m_rect(rect) {}

  void MoveTo(const Point& p) {
    m_contour = nullptr;
    m_last = p;
  }

  void LineTo(const Point& p) {
    Point a, b;
    if (ClipSegment(m_last, p, a, b)) {
      StartIfNeeded(a);
      m_contour->AppendPoint(OutlinePoint(b));
    }
    MoveOn(p);
  }

  void QuadraticTo(const Point& c, const Point& e) { Quadratic(c, e, 0); }
  void CubicTo(const Point& c1, const Point& c2, const Point& e) { Cubic(c1, c2, e, 0); }

 private:
  static constexpr int32_t Average(int32_t a, int32_t b) noexcept { return (a >> 1) + (b >> 1) + (a & b & 1); }
  static constexpr Point Average(const Point& a, const Point& b) noexcept {
    return Point(Average(a.x, b.x), Average(a.y, b.y));
  }
  static constexpr bool Between(int32_t a, int32_t v, int32_t b) noexcept {
    return (a <= v && v <= b) || (b <= v && v <= a);
  }
  // True when the values never both rise and fall.
  static constexpr bool Monotonic(int32_t a, int32_t b, int32_t c, int32_t d) noexcept {
    return (a <= b && b <= c && c <= d) || (a >= b && b >= c && c >= d);
  }

  // The segment clipped to the rectangle, edges included. A segment lying
  // on the minimum x or minimum y edge of a rectangle without area is kept
  // by widening the rectangle by one unit.
  bool ClipSegment(const Point& from, const Point& to, Point& a, Point& b) const {
    if (m_rect.Intersects(from, to, &a, &b)) return true;
    Rect wider = m_rect;
    if (from.x == m_rect.minX && to.x == m_rect.minX && m_rect.minX > std::numeric_limits<int32_t>::min()) {
      wider.minX--;
      return wider.Intersects(from, to, &a, &b);
    }
    if (from.y == m_rect.minY && to.y == m_rect.minY && m_rect.minY > std::numeric_limits<int32_t>::min()) {
      wider.minY--;
      return wider.Intersects(from, to, &a, &b);
    }
    return false;
  }

  void StartIfNeeded(const Point& start) {
    if (m_contour) return;
    m_contour = &m_output.AppendContour();
    m_contour->AppendPoint(OutlinePoint(start));
  }

  // Takes p as the last point; a stretch inside ends when p lies outside
  // the half-open rectangle.
  void MoveOn(const Point& p) {
    m_last = p;
    if (p.x < m_rect.minX || p.y < m_rect.minY || p.x >= m_rect.maxX || p.y >= m_rect.maxY) m_contour = nullptr;
  }

  void Quadratic(const Point& c, const Point& e, int depth) {
    const Point s = m_last;
    if (Between(s.x, c.x, e.x) && Between(s.y, c.y, e.y)) {
      Point p0 = s, p1 = c, p2 = e;
      if (Spline::ClipMonotonicQuadratic(p0, p1, p2, m_rect)) {
        StartIfNeeded(p0);
        m_contour->AppendPoint(OutlinePoint(p1, PointType::Quadratic));
        m_contour->AppendPoint(OutlinePoint(p2));
      }
      MoveOn(e);
      return;
    }
    if (depth >= KMaxCurveSplitDepth) return LineTo(e);
    const Point q0 = Average(s, c);
    const Point q1 = Average(c, e);
    const Point middle = Average(q0, q1);
    Quadratic(q0, middle, depth + 1);
    Quadratic(q1, e, depth + 1);
  }

  void Cubic(const Point& c1, const Point& c2, const Point& e, int depth) {
    const Point s = m_last;
    if (Monotonic(s.x, c1.x, c2.x, e.x) && Monotonic(s.y, c1.y, c2.y, e.y)) {
      Point p0 = s, p1 = c1, p2 = c2, p3 = e;
      if (Spline::ClipMonotonicCubic(p0, p1, p2, p3, m_rect)) {
        StartIfNeeded(p0);
        m_contour->AppendPoint(OutlinePoint(p1, PointType::Cubic));
        m_contour->AppendPoint(OutlinePoint(p2, PointType::Cubic));
        m_contour->AppendPoint(OutlinePoint(p3));
      }
      MoveOn(e);
      return;
    }
    if (depth >= KMaxCurveSplitDepth) return LineTo(e);
    Point halves[7] = {s, c1, c2, e};
    Spline::SplitCubic(halves);
    Cubic(halves[1], halves[2], halves[3], depth + 1);
    Cubic(halves[4], halves[5], halves[6], depth + 1);
  }

  Outline& m_output;
  Contour* m_contour = nullptr;  // the stretch being built, if any
  Rect m_rect;
  Point m_last;
};

// ---------------------------------------------------------------------------
// Crossings of a contour with an infinite line.

class TLineIntersectionTraverser {
 public:
  struct TIntersection {
    Point crossing;
    Point segmentStart;  // the start of the contour segment that crosses
  };

  TLineIntersectionTraverser(const Point& lineStart, const Point& lineEnd) noexcept
      : m_lineStart(lineStart), m_lineEnd(lineEnd) {}

  void MoveTo(const Point& p) {
    m_first = p;
    m_last = p;
  }
  void LineTo(const Point& p) {
    Point crossing;
    if (LineIntersection(crossing, m_lineStart, m_lineEnd, m_last, p) == 0 &&
        LineSegmentContainsPoint(m_last, p, crossing) &&
        (m_intersections.empty() || !(m_intersections.back().crossing == crossing))) {
      m_intersections.push_back({crossing, m_last});
    }
    m_last = p;
  }
  // Curves contribute no crossings.
  void QuadraticTo(const Point&, const Point&) {}
  void CubicTo(const Point&, const Point&, const Point&) {}

  const Point& First() const noexcept { return m_first; }
  std::vector<TIntersection>& Intersections() noexcept { return m_intersections; }

 private:
  Point m_lineStart;
  Point m_lineEnd;
  Point m_first;
  Point m_last;
  std::vector<TIntersection> m_intersections;
};

// ---------------------------------------------------------------------------
// Floating-point polygons.

// One slab pass of ContourFP::Clip over the polygon closed from its last
// point back to its first; bounds count as inside.
std::vector<PointFP> ClipSlab(const std::vector<PointFP>& points, double lower, double upper, bool xAxis) {
  std::vector<PointFP> out;
  out.reserve(points.size() + 4);
  auto axis = [xAxis](const PointFP& p) { return xAxis ? p.x : p.y; };
  auto region = [&](const PointFP& p) {
    const double v = axis(p);
    return v < lower ? -1 : v > upper ? 1 : 0;
  };
  auto crossing = [&](const PointFP& p, const PointFP& q, double bound) {
    const double t = (bound - axis(p)) / (axis(q) - axis(p));
    return xAxis ? PointFP(bound, p.y + t * (q.y - p.y)) : PointFP(p.x + t * (q.x - p.x), bound);
  };
  const size_t n = points.size();
  for (size_t i = 0; i < n; i++) {
    const PointFP& p = points[i];
    const PointFP& q = points[(i + 1) % n];
    const int from = region(p);
    const int to = region(q);
    if (from == to && from != 0) continue;
    if (i == 0 && from == 0) out.push_back(p);
    if (from != to) {
      if (from != 0) out.push_back(crossing(p, q, from < 0 ? lower : upper));
      if (to != 0) out.push_back(crossing(p, q, to < 0 ? lower : upper));
    }
    if (to == 0) out.push_back(q);
  }
  // The closing edge brings the first point back: the polygon is closed
  // without it.
  if (out.size() > 1 && out.back() == out.front()) out.pop_back();
  return out;
}

}  // namespace

// ---------------------------------------------------------------------------

void MContour::AppendClippedContour(Outline& output, const Rect& rect) const {
  const ContourView view = ContourByIndex(0);
  if (view.Closed()) {
    AppendClippedClosedContour(view, output, rect);
  } else {
    TOpenContourClipTraverser traverser(output, rect);
    VeldspireCore::Traverse(traverser, view);
  }
}

Outline MContour::ClippedContour(const Rect& rect) const {
  Outline output;
  AppendClippedContour(output, rect);
  return output;
}

Outline MPath::ClippedPath(const Rect& rect) const {
  Outline output;
  const size_t contours = Contours();
  for (size_t i = 0; i < contours; i++) ContourByIndex(i).AppendClippedContour(output, rect);
  return output;
}

void MContour::GetLongestLineIntersection(const VeldspireCore::Point& lineStart, const VeldspireCore::Point& lineEnd,
                                          VeldspireCore::Point& start, VeldspireCore::Point& end,
                                          const Rect& clip) const {
  using P = VeldspireCore::Point;
  start = lineStart;
  end = lineStart;
  TLineIntersectionTraverser traverser(lineStart, lineEnd);
  Traverse(traverser, &clip);
  if (Closed()) traverser.LineTo(traverser.First());

  std::vector<TLineIntersectionTraverser::TIntersection>& crossings = traverser.Intersections();
  const size_t n = crossings.size();
  if (n < 2) return;
  std::sort(crossings.begin(), crossings.end(), [](const auto& a, const auto& b) {
    return a.crossing.x != b.crossing.x ? a.crossing.x < b.crossing.x : a.crossing.y < b.crossing.y;
  });

  // Turn the line onto the +x axis: the sign of y then tells from which side
  // the contour crossed it.
  const double dx = double(lineEnd.x) - lineStart.x;
  const double dy = double(lineEnd.y) - lineStart.y;
  AffineTransform transform(1, 0, 0, 1, -double(lineStart.x), -double(lineStart.y));
  transform.Rotate(dx == 0 && dy == 0 ? 0 : std::atan2(-dy, dx));
  auto side = [&](size_t i) {
    P p = crossings[i].segmentStart;
    transform.Transform(p);
    return p.y;
  };

  double best = 0;
  bool measured = false;
  P stretchStart = crossings[0].crossing;
  auto measure = [&](const P& a, const P& b) {
    const double d = std::hypot(double(b.x) - a.x, double(b.y) - a.y);
    if (!measured || d >= best) {
      best = d;
      measured = true;
      start = a;
      end = b;
    }
  };
  const int32_t firstY = side(0);
  bool open = firstY != 0;
  bool currentSide = firstY > 0;
  for (size_t i = 1; i < n; i++) {
    const int32_t y = side(i);
    const bool last = i == n - 1;
    if (y == 0 && !last) continue;
    const bool s = y > 0;
    const P& crossing = crossings[i].crossing;
    if (s == currentSide) {
      if (open) {
        if (last) measure(stretchStart, crossing);
      } else {
        stretchStart = crossing;
        if (last) measure(crossing, crossing);
      }
    } else if (open) {
      measure(stretchStart, crossing);
      open = false;
      currentSide = s;
    } else {
      stretchStart = crossing;
      open = true;
      currentSide = s;
      if (last) measure(crossing, crossing);
    }
  }
}

std::vector<ContourFP> ContourFP::Clip(const RectFP& rect) const {
  std::vector<ContourFP> result;
  if (m_points.size() < 2) return result;
  std::vector<PointFP> points = ClipSlab(m_points, rect.minX, rect.maxX, true);
  if (points.size() > 1) points = ClipSlab(points, rect.minY, rect.maxY, false);
  if (points.size() > 1 && points.back() == points.front()) points.pop_back();
  if (points.size() > 2) result.emplace_back(std::move(points));
  return result;
}

// ---------------------------------------------------------------------------

ClipRegion::ClipRegion(const VeldspireCore::Rect& rect) { SetRect(rect); }

void ClipRegion::SetRect(const VeldspireCore::Rect& rect) {
  m_rect = VeldspireCore::Rect(std::min(rect.minX, rect.maxX), std::min(rect.minY, rect.maxY),
                               std::max(rect.minX, rect.maxX), std::max(rect.minY, rect.maxY));
  m_outline = m_rect;
  m_rectangular = true;
}

ClipRegion::ClipRegion(const MPath& path) {
  if (path.IsEmpty()) return;
  VeldspireCore::Rect rect;
  if (path.IsGridOrientedRectangle(&rect)) {
    SetRect(rect);
    if (m_rect.IsEmpty()) *this = ClipRegion();
    return;
  }
  m_rectangular = false;
  if (path.PointCount() <= KMaxPoints) {
    m_outline = path;
  } else {
    // Simplify a copy, dropping ever larger areas, until few enough points
    // remain; keep only the contours that still enclose something.
    VeldspireCore::Outline copy(path);
    double threshold = 921600;
    for (int pass = 0; pass < 4 && copy.PointCount() > KMaxPoints; pass++, threshold *= 10) {
      for (Contour& contour : copy) contour.Simplify(threshold);
    }
    for (Contour& contour : copy) {
      if (contour.Points() > 2) m_outline.AppendContour(std::move(contour));
    }
  }
  m_rect = path.CBox();
  if (m_rect.IsEmpty()) *this = ClipRegion();
}

}  // namespace VeldspireCore
