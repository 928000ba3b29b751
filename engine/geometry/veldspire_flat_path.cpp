/*
 * Measures a chain of lines by distance and cuts pieces from it. AppendLine and Clear keep the
 * line list and the cached total in step. The lookups walk from the first line, carrying the
 * length already passed, so their cost grows with the line count.
 */
#include "geometry/veldspire_flat_path.h"

#include "geometry/veldspire_contour.h"

namespace VeldspireCore {

void CFlatPath::AppendLine(const PointFP& start, const PointFP& end) {
  m_lines.emplace_back(start, end);
  m_length += m_lines.back().Length();
}

void CFlatPath::Clear() noexcept {
  m_lines.clear();
  m_length = 0;
}

PointFP CFlatPath::Point(double distance) const noexcept {
  if (m_lines.empty()) return PointFP();
  if (distance <= 0) return m_lines.front().start;
  double total = 0;
  for (const LineFP& line : m_lines) {
    const double end = total + line.Length();
    // With lines of 10 and 5, distance 12 fails at 10, passes at 15 and asks the second line for
    // 2.
    if (end >= distance) return line.PointAtLength(distance - total);
    total = end;
  }
  return m_lines.back().end;
}

std::unique_ptr<Contour> CFlatPath::SubPath(double start, double length) const {
  auto contour = std::make_unique<Contour>();
  if (m_lines.empty()) return contour;
  if (start < 0) start = 0;
  const double end = start + length;
  double before = 0;
  for (const LineFP& line : m_lines) {
    if (!(end > before)) break;
    const double after = before + line.Length();
    if (start < after) {
      PointFP p;
      // True just for the first line kept, as later ones begin beyond start; their start point is
      // already in the contour as the previous end.
      if (start >= before) {
        p = start == before ? line.start : line.PointAtLength(start - before);
        contour->AppendPoint(p.x * 64, p.y * 64, PointType::OnCurve);
      }
      p = end < after ? line.PointAtLength(end - before) : line.end;
      contour->AppendPoint(p.x * 64, p.y * 64, PointType::OnCurve);
    }
    before = after;
  }
  return contour;
}

std::unique_ptr<CFlatPath> CFlatPath::TangentPath(double distance, double length) const {
  auto tangent = std::make_unique<CFlatPath>();
  if (m_lines.empty()) return tangent;
  size_t index = 0;
  double before = 0;
  if (distance > 0) {
    while (index + 1 < m_lines.size() && before + m_lines[index].Length() < distance) {
      before += m_lines[index].Length();
      index++;
    }
  }
  const LineFP& line = m_lines[index];
  const double offset = distance - before;
  // The offsets are not clamped to the line: offset 2 with length 10 asks for -3 and 7.
  tangent->AppendLine(line.PointAtLength(offset - length / 2), line.PointAtLength(offset + length / 2));
  return tangent;
}

}  // namespace VeldspireCore
