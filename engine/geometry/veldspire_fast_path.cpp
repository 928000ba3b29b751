/*
 * Resizes, starts and empties contours by moving two counts, which mark the live part of pools
 * that may be larger.
 */
#include "geometry/veldspire_fast_path.h"

namespace VeldspireCore {

void CFastPath::SetSize(size_t count) {
  if (!m_contourCount) BeginContour(false);
  TContourInfo& c = Last();
  // With start 10 and count 4 the path uses 14 points, so earlier contours stay untouched.
  m_pointCount = c.start + count;
  if (m_points.size() < m_pointCount) m_points.resize(m_pointCount);
  c.size = count;
}

void CFastPath::BeginContour(bool closed) {
  const TContourInfo info{m_pointCount, 0, closed};
  if (m_contourCount < m_contours.size())
    m_contours[m_contourCount] = info;
  else
    m_contours.push_back(info);
  ++m_contourCount;
}

void CFastPath::Reset(size_t maxPoints, size_t maxContours) {
  m_pointCount = 0;
  m_contourCount = 0;
  // Smaller pools keep their size, and their old slots get overwritten.
  if (m_points.size() > maxPoints) m_points.resize(maxPoints);
  if (m_contours.size() > maxContours) m_contours.resize(maxContours);
}

}  // namespace VeldspireCore
