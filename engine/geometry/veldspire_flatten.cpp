#include "geometry/veldspire_flatten.h"

#include <cmath>

#include "geometry/veldspire_flat_path.h"
#include "geometry/veldspire_outline.h"
#include "geometry/veldspire_traverse.h"

namespace VeldspireCore {

namespace {

// The squared distance from p to the segment a-b, or to its nearer end
// point when the foot of the perpendicular falls outside it.
inline double SegmentDistanceSquared(const PointFP& a, const PointFP& b, const PointFP& p) noexcept {
  const double dx = b.x - a.x;
  const double dy = b.y - a.y;
  const double vx = p.x - a.x;
  const double vy = p.y - a.y;
  const double along = vx * dx + vy * dy;
  if (along <= 0) return vx * vx + vy * vy;
  const double lengthSquared = dx * dx + dy * dy;
  if (along >= lengthSquared) {
    const double wx = p.x - b.x;
    const double wy = p.y - b.y;
    return wx * wx + wy * wy;
  }
  const double cross = vx * dy - vy * dx;
  return cross * cross / lengthSquared;
}

constexpr PointFP Average(const PointFP& a, const PointFP& b) noexcept {
  return PointFP((a.x + b.x) * 0.5, (a.y + b.y) * 0.5);
}

// The room for pieces waiting to be flattened.
constexpr int KFlattenStackSize = 97;

}  // namespace

bool DistanceSquaredExceeds(const PointFP* first, const PointFP* last, double limit) noexcept {
  for (const PointFP* p = first + 1; p < last; p++) {
    if (SegmentDistanceSquared(*first, *last, *p) > limit) return true;
  }
  return false;
}

void TFlattenTraverser::QuadraticTo(const Point& control, const Point& end) {
  const PointFP points[3] = {m_current, ToPointFP(control), ToPointFP(end)};
  FlattenBezier(2, points);
}

void TFlattenTraverser::CubicTo(const Point& control1, const Point& control2, const Point& end) {
  const PointFP points[4] = {m_current, ToPointFP(control1), ToPointFP(control2), ToPointFP(end)};
  FlattenBezier(3, points);
}

void TFlattenTraverser::FlattenBezier(int degree, const PointFP* points) {
  // The pieces are stacked end first: the current piece occupies
  // stack[top - degree] (its end) to stack[top] (its start), and the end of
  // each piece is the start of the piece below it.
  PointFP stack[KFlattenStackSize];
  for (int i = 0; i <= degree; i++) stack[degree - i] = points[i];
  int top = degree;
  // A split adds `degree` points, so it needs that much room above the top.
  const int maxHeld = KFlattenStackSize - degree;
  while (top >= degree) {
    PointFP* piece = stack + top - degree;
    if (top + 1 <= maxHeld && DistanceSquaredExceeds(piece, piece + degree, m_squaredTolerance)) {
      // Halve the piece by de Casteljau averaging; the second half stays in
      // place and the first half goes on top.
      if (degree == 2) {
        const PointFP p0 = piece[2], p1 = piece[1], p2 = piece[0];
        const PointFP q0 = Average(p0, p1);
        const PointFP q1 = Average(p1, p2);
        piece[1] = q1;
        piece[2] = Average(q0, q1);
        piece[3] = q0;
        piece[4] = p0;
      } else {
        const PointFP p0 = piece[3], p1 = piece[2], p2 = piece[1], p3 = piece[0];
        const PointFP q0 = Average(p0, p1);
        const PointFP q1 = Average(p1, p2);
        const PointFP q2 = Average(p2, p3);
        const PointFP r0 = Average(q0, q1);
        const PointFP r1 = Average(q1, q2);
        piece[1] = q2;
        piece[2] = r1;
        piece[3] = Average(r0, r1);
        piece[4] = r0;
        piece[5] = q0;
        piece[6] = p0;
      }
      top += degree;
    } else {
      m_current = piece[0];
      FlatLineTo(m_current);
      top -= degree;
    }
  }
}

// ---------------------------------------------------------------------------
// Flattening consumers.

namespace {

// Writes the flattened contours of a path into an outline, each point
// rounded to integers; repeats of the previous point are dropped.
class TFlatPathTraverser final : public TFlattenTraverser {
 public:
  TFlatPathTraverser(Outline& output, double squaredTolerance) noexcept
      : TFlattenTraverser(squaredTolerance), m_output(output) {}

  void SetClosed(bool closed) noexcept { m_closed = closed; }

  void FlatMoveTo(const PointFP& p) override {
    m_contour = &m_output.AppendContour();
    m_contour->SetClosed(m_closed);
    m_contour->AppendPoint(OutlinePoint(RoundedPoint(p)));
  }
  void FlatLineTo(const PointFP& p) override { m_contour->AppendPoint(OutlinePoint(RoundedPoint(p))); }

 private:
  Outline& m_output;
  Contour* m_contour = nullptr;
  bool m_closed = false;
};

// Fills a flat path with the lines of the flattened path, in whole units.
// Moves are not recorded, so the lines of several contours follow each
// other.
class TMyFlatPathTraverser final : public TFlattenTraverser {
 public:
  TMyFlatPathTraverser(CFlatPath& path, double divisor, double squaredTolerance) noexcept
      : TFlattenTraverser(squaredTolerance), m_path(path), m_divisor(divisor) {}

  void FlatMoveTo(const PointFP& p) override { m_last = p / m_divisor; }
  void FlatLineTo(const PointFP& p) override {
    const PointFP next = p / m_divisor;
    m_path.AppendLine(m_last, next);
    m_last = next;
  }

 private:
  CFlatPath& m_path;
  PointFP m_last;
  double m_divisor;
};

// The squared tolerance for a largest distance, kept above zero so that
// flattening ends.
double SquaredTolerance(double maxDistance) noexcept { return maxDistance < 0.001 ? 1e-6 : maxDistance * maxDistance; }

}  // namespace

Outline MPath::FlatPath(double maxDistance) const {
  Outline output;
  TFlatPathTraverser traverser(output, SquaredTolerance(maxDistance));
  const size_t contours = Contours();
  for (size_t i = 0; i < contours; i++) {
    const ContourView view = ContourByIndex(i);
    traverser.SetClosed(view.Closed());
    VeldspireCore::Traverse(traverser, view);
  }
  return output;
}

CFlatPath::CFlatPath(const MPath& path, int fractionalBits, double maxDistance, const Rect* clip) {
  Set(path, fractionalBits, maxDistance, clip);
}

void CFlatPath::Set(const MPath& path, int fractionalBits, double maxDistance, const Rect* clip) {
  Clear();
  const double divisor = std::ldexp(1.0, fractionalBits & 31);
  TMyFlatPathTraverser traverser(*this, divisor, SquaredTolerance(maxDistance * divisor));
  path.Traverse(traverser, clip);
}

}  // namespace VeldspireCore
