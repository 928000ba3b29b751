// CFlatPath: a path flattened into straight lines and measured by length,
// along which text and labels are placed. Coordinates are in whole units.
// Line lengths are cached on first use, so a flat path must not be read
// from two threads at once.
#pragma once

#include <memory>
#include <vector>

#include "base/veldspire_point.h"
#include "geometry/veldspire_line.h"

namespace VeldspireCore {

class Contour;
class MPath;
class Rect;

class CFlatPath {
 public:
  CFlatPath() = default;
  // Flattens `path`, whose coordinates carry `fractionalBits` fractional
  // bits (taken modulo 32), so that it stays within `maxDistance` whole
  // units of its curves; contours crossing `clip`, when it is not null, are
  // clipped first (MPath::Traverse). The lines of several contours follow
  // one another and their lengths add up.
  CFlatPath(const MPath& path, int fractionalBits, double maxDistance, const Rect* clip);
  // Empties the path and flattens `path` as the constructor does
  // (veldspire_flatten.cpp).
  void Set(const MPath& path, int fractionalBits, double maxDistance, const Rect* clip);

  // Appends a line from start to end; its length joins the total.
  void AppendLine(const PointFP& start, const PointFP& end);
  // Empties the path.
  void Clear() noexcept;

  const std::vector<LineFP>& Lines() const noexcept { return m_lines; }
  size_t LineCount() const noexcept { return m_lines.size(); }
  const LineFP& Line(size_t index) const noexcept { return m_lines[index]; }
  double Length() const noexcept { return m_length; }

  // The point at a distance along the path: the start of the first line
  // for a distance of 0 or less, the end of the last line beyond the end,
  // (0, 0) for an empty path.
  PointFP Point(double distance) const noexcept;
  // The part from start (0 when negative) for length, as an open contour
  // in 64ths: the point at start, the line ends inside the part and the
  // point at the part's end. Empty for an empty path or a part beyond the
  // end.
  std::unique_ptr<Contour> SubPath(double start, double length) const;
  // One line of the given length centred on the point at distance, in the
  // direction of the line holding that point (the first line for a
  // distance of 0 or less, the last one beyond the end). Empty for an empty
  // path.
  std::unique_ptr<CFlatPath> TangentPath(double distance, double length) const;

 private:
  std::vector<LineFP> m_lines;
  double m_length = 0;
};

}  // namespace VeldspireCore
