// Curve flattening: the flattening traverser, which turns the curves of a
// walked path into straight pieces within a distance tolerance. Its
// consumers are MPath::FlatPath and CFlatPath (veldspire_flat_path.h).
#pragma once

#include "base/veldspire_point.h"

namespace VeldspireCore {

// True when some point strictly between `first` and `last` (in array order)
// lies at a squared distance greater than `limit` from the segment joining
// them (from the nearer end point when the foot of the perpendicular falls
// outside the segment). False when there are no points between.
bool DistanceSquaredExceeds(const PointFP* first, const PointFP* last, double limit) noexcept;

// A traverser (see veldspire_traverse.h) that passes a walked path on as
// straight pieces: moves and lines go straight through, and quadratic and
// cubic curves are subdivided until each piece's control points lie within
// the tolerance of its chord. Derived kinds receive the pieces, as doubles,
// through FlatMoveTo and FlatLineTo.
class TFlattenTraverser {
 public:
  // `squaredTolerance` is the square of the largest distance allowed between
  // a curve and its straight pieces.
  explicit TFlattenTraverser(double squaredTolerance = 1) noexcept : m_squaredTolerance(squaredTolerance) {}
  virtual ~TFlattenTraverser() = default;

  // Receives the start of a contour.
  virtual void FlatMoveTo(const PointFP& point) = 0;
  // Receives a straight piece from the current point to `point`.
  virtual void FlatLineTo(const PointFP& point) = 0;

  void MoveTo(const Point& point) {
    m_current = ToPointFP(point);
    FlatMoveTo(m_current);
  }
  void LineTo(const Point& point) {
    m_current = ToPointFP(point);
    FlatLineTo(m_current);
  }
  // Flattens the curve from the current point through `control` to `end`.
  void QuadraticTo(const Point& control, const Point& end);
  // Flattens the curve from the current point through both controls to `end`.
  void CubicTo(const Point& control1, const Point& control2, const Point& end);

  double SquaredTolerance() const noexcept { return m_squaredTolerance; }
  void SetSquaredTolerance(double squaredTolerance) noexcept { m_squaredTolerance = squaredTolerance; }
  // The last point handed on: the end of the last piece.
  const PointFP& CurrentPoint() const noexcept { return m_current; }

 protected:
  TFlattenTraverser(const TFlattenTraverser&) = default;
  TFlattenTraverser& operator=(const TFlattenTraverser&) = default;

  // Flattens a Bezier curve of `degree` 2 or 3 given by degree + 1 points
  // (start, controls, end), calling FlatLineTo for the end of each piece.
  // The pieces wait on a fixed stack, so nothing is allocated and nothing
  // recurses; a piece that cannot be split for lack of room is emitted as a
  // line (at most 47 halvings of a quadratic, 31 of a cubic).
  void FlattenBezier(int degree, const PointFP* points);

  double m_squaredTolerance;
  PointFP m_current;
};

}  // namespace VeldspireCore
