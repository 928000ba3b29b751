// The vertex record of path smoothing: one vertex of a contour with its
// neighbours and how the contour turns there.
#pragma once

#include <cstdint>

#include "geometry/veldspire_geometry.h"

namespace VeldspireCore {

class ContourView;

// Vertex `index` of the first `count` points of a contour (so that a caller
// can leave out a repeated closing point) with its neighbours. An index
// outside 0 ... count - 1 wraps once on a closed contour and gives an
// all-zero record on an open one. A missing neighbour is stored as (0, 0)
// of type 0.
struct TVertex {
  OutlinePoint previous;
  OutlinePoint vertex;
  OutlinePoint next;
  // next - vertex; (0, 0) when a neighbour is missing.
  int32_t outX = 0;
  int32_t outY = 0;
  // The contour turns gently here: by at most about 45 degrees, never back
  // (set too when a neighbour is missing).
  bool smooth = false;
  // The contour turns clockwise here (y pointing up).
  bool clockwise = false;

  TVertex() = default;
  TVertex(const ContourView& contour, int index, int count);

  // Both vertices turn gently and the same way: the segment between them
  // can become a curve.
  static bool SmoothPair(const TVertex& a, const TVertex& b) noexcept {
    return a.smooth && b.smooth && a.clockwise == b.clockwise;
  }
};

}  // namespace VeldspireCore
