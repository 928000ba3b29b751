/*
 * Builds outlines from point lists and collects the runs of pixels drawn into a clip rectangle.
 * DrawSpan checks each run as it arrives: breaches go to m_errors as text, and accepted runs fill
 * the pixel arrays and row lists that At and RowSpans read.
 */
#include "support/veldspire_test_raster.h"

#include <cstdio>

namespace VeldspireTest {
using namespace VeldspireCore;

Outline MakeOutline(const std::vector<TContourSpec>& contours) {
  Outline outline;
  for (const TContourSpec& spec : contours) {
    Contour& contour = outline.AppendContour();
    for (const OutlinePoint& p : spec.points) contour.AppendPoint(p);
    contour.SetClosed(spec.closed);
  }
  return outline;
}

// The clip's maximum edges lie outside it. m_drawn takes its size from m_coverage, so m_coverage
// must be declared first.
TCoverageRaster::TCoverageRaster(const Rect& clip)
    : m_clip(clip),
      m_width(clip.maxX - clip.minX),
      m_height(clip.maxY - clip.minY),
      m_coverage(static_cast<size_t>(m_width) * m_height),
      m_drawn(m_coverage.size()),
      m_rows(static_cast<size_t>(m_height)) {}

void TCoverageRaster::DrawSpan(int y, int count, const TRasterSpan* spans) {
  char text[160];
  m_callSizes.push_back(count);
  // A wrong count is noted, but the runs are still examined.
  if (count < 1 || count > 32) {
    std::snprintf(text, sizeof(text), "row %d: %d runs in one call\n", y, count);
    m_errors += text;
  }
  if (y < m_clip.minY || y >= m_clip.maxY) {
    std::snprintf(text, sizeof(text), "row %d outside the clip\n", y);
    m_errors += text;
    return;
  }
  // Runs in a call go from left to right and may touch but not overlap: after x 10 with length 5,
  // the next may start at 15 but not at 14.
  int previous_end = m_clip.minX;
  for (int i = 0; i < count; i++) {
    const TRasterSpan& s = spans[i];
    std::snprintf(text, sizeof(text), "%d:(%d,%d,%d)", y, s.x, s.length, s.coverage);
    m_log += text;
    if (s.x < previous_end || s.length < 1 || s.x + s.length > m_clip.maxX || s.coverage < 1 || s.coverage > 255) {
      std::snprintf(text, sizeof(text), "row %d: bad run (%d,%d,%d)\n", y, s.x, s.length, s.coverage);
      m_errors += text;
      // previous_end stays at the last accepted run, so a bad run does not affect the check of the
      // next.
      continue;
    }
    previous_end = s.x + s.length;
    m_rows[static_cast<size_t>(y - m_clip.minY)].push_back(s);
    for (int x = s.x; x < s.x + s.length; x++) {
      const size_t index = static_cast<size_t>(y - m_clip.minY) * m_width + (x - m_clip.minX);
      // Overlap within a call is refused above, so this catches a pixel drawn again by another
      // call for the row.
      if (m_drawn[index]) {
        std::snprintf(text, sizeof(text), "pixel %d,%d drawn twice\n", x, y);
        m_errors += text;
      }
      m_drawn[index] = 1;
      m_coverage[index] = static_cast<uint8_t>(s.coverage);
    }
  }
}

int TCoverageRaster::At(int x, int y) const {
  // Outside the clip the answer is 0, the same as for a pixel not drawn.
  if (x < m_clip.minX || x >= m_clip.maxX || y < m_clip.minY || y >= m_clip.maxY) return 0;
  return m_coverage[static_cast<size_t>(y - m_clip.minY) * m_width + (x - m_clip.minX)];
}

std::vector<TRasterSpan> TCoverageRaster::RowSpans(int y) const {
  if (y < m_clip.minY || y >= m_clip.maxY) return {};
  return m_rows[static_cast<size_t>(y - m_clip.minY)];
}

}  // namespace VeldspireTest
