// CDashedStrokeTraverser: cuts a flattened path into dashes and strokes each
// dash solid.
#pragma once

#include <memory>

#include "base/veldspire_rect.h"
#include "base/veldspire_result.h"
#include "geometry/veldspire_contour.h"
#include "geometry/veldspire_flatten.h"
#include "geometry/veldspire_line.h"
#include "geometry/veldspire_pen.h"

namespace VeldspireCore {

class AffineTransform;
class GraphicsContext;

// Walks a path (points in 64ths of a pixel, flattened to half a pixel) and
// measures it in pixels against the pen's dash array: dashes and gaps
// alternate, the dash array repeating, and every contour starts afresh with
// its first dash. While it lives it holds the context pen's dash array, so
// that each dash, stroked through the context's DrawStroke, is solid; its
// destructor gives the dash array back, also when drawing ends by an
// exception.
class CDashedStrokeTraverser final : public TFlattenTraverser {
 public:
  // Half a pixel, squared, in 64ths.
  static constexpr double KSquaredTolerance = 1024;
  // Patterns that repeat within this many pixels are drawn solid.
  static constexpr double KSolidDashCycle = 1.0 / 16;

  CDashedStrokeTraverser(GraphicsContext& context, const AffineTransform* transform);
  // The length after which the pattern repeats with dashes and gaps in the
  // same places (twice the array's sum for an odd count, a gap of no length
  // counting as a pixel); 0 when it does not repeat by a finite length.
  static double CycleLength(const DashArray& dashes) noexcept;
  // Whether the dashes show nothing at all: every dash has no length and
  // the caps add nothing to a single point.
  static bool ShowsNothing(const DashArray& dashes, LineCap cap) noexcept;
  ~CDashedStrokeTraverser() override;
  CDashedStrokeTraverser(const CDashedStrokeTraverser&) = delete;
  CDashedStrokeTraverser& operator=(const CDashedStrokeTraverser&) = delete;

  void FlatMoveTo(const PointFP& point) override;
  void FlatLineTo(const PointFP& point) override;
  // Strokes the dash still open at the end of the path.
  void Finish();
  // The first failure of a dash's stroke, or 0.
  Result FirstFailure() const noexcept { return m_result; }

 private:
  // Moves to the next element of the dash array, lifting or lowering the
  // pen.
  void NextElement();
  // Moves the pattern on by the length of a segment that lies wholly
  // outside the visible region, making no dash on it.
  void PassInvisible(const LineFP& segment, double length);
  // Begins a new open dash at the point.
  void StartDash(const PointFP& point);
  void AddPoint(const PointFP& point);
  void StrokeDash();
  // Moves the position along the segment by whole cycles of the dash array,
  // stopping at least one cycle short of `until`; the pattern's state is
  // the same after a whole cycle. The stretch passed is drawn as solid when
  // `solid`, and otherwise left out (its dashes cannot be seen).
  void PassCycles(const LineFP& segment, double& position, double until, bool solid);

  // The region of the path's own coordinates (pixels) whose dashes can
  // reach the clip through the transform; only set for transformed paths,
  // since untransformed paths are cut to the clip before dashing.
  bool m_hasVisible = false;
  RectFP m_visible;
  // The length after which the pattern repeats with dashes and gaps in the
  // same places (twice the array's sum for an odd count); 0 for none.
  double m_cycle = 0;
  // The dashes show nothing (see ShowsNothing): stretches too fine to dash
  // are left out rather than drawn solid.
  bool m_showsNothing = false;

  GraphicsContext& m_context;
  const AffineTransform* m_transform;
  std::shared_ptr<DashArray> m_dashArray;
  int m_index = -1;        // the current element, -1 before the first
  double m_remaining = 0;  // pixels left of the current element
  bool m_penDown = false;  // inside a dash
  OnCurveContour m_dash;
  // The dash was begun at the end of a stretch out of sight: while it has
  // no second point it shows nothing.
  bool m_dashHidden = false;
  PointFP m_last;  // pixels
  bool m_newContour = false;
  Result m_result;
};

}  // namespace VeldspireCore
