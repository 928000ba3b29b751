// Measures of paths.
#include <algorithm>
#include <cstdint>
#include <limits>

#include "base/veldspire_rect.h"
#include "geometry/veldspire_contour.h"

namespace VeldspireCore {

// Every stored point counts whatever its type, so off-curve points can make the box larger than
// the drawn curve. Points (3, 9) and (7, 2) give (3, 2, 7, 9).
Rect MPath::CBox() const {
  const size_t contours = Contours();
  if (contours == 0) return Rect(0, 0, 0, 0);
  int32_t minX = std::numeric_limits<int32_t>::max(), minY = minX;
  int32_t maxX = std::numeric_limits<int32_t>::min(), maxY = maxX;
  auto add = [&](int32_t x, int32_t y) {
    minX = std::min(minX, x);
    minY = std::min(minY, y);
    maxX = std::max(maxX, x);
    maxY = std::max(maxY, y);
  };
  for (size_t i = 0; i < contours; i++) {
    const ContourView contour = ContourByIndex(i);
    const size_t count = contour.Points();
    // OutlinePoints is null for a view of plain points; testing once per contour leaves the inner
    // loops with direct reads.
    if (const OutlinePoint* p = contour.OutlinePoints()) {
      for (size_t j = 0; j < count; j++) add(p[j].x, p[j].y);
    } else {
      const Point* q = contour.PlainPoints();
      for (size_t j = 0; j < count; j++) add(q[j].x, q[j].y);
    }
  }
  return Rect(minX, minY, maxX, maxY);
}

}  // namespace VeldspireCore
