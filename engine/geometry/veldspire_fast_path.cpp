#include "geometry/veldspire_fast_path.h"

namespace VeldspireCore {

void CFastPath::SetSize(size_t count) {
  if (!m_contour_count) BeginContour(false);
  TContourInfo& c = Last();
  m_point_count = c.start + count;
  if (m_points.size() < m_point_count) m_points.resize(m_point_count);
  c.size = count;
}

void CFastPath::BeginContour(bool closed) {
  const TContourInfo info{m_point_count, 0, closed};
  if (m_contour_count < m_contours.size())
    m_contours[m_contour_count] = info;
  else
    m_contours.push_back(info);
  ++m_contour_count;
}

void CFastPath::Reset(size_t maxPoints, size_t maxContours) {
  m_point_count = 0;
  m_contour_count = 0;
  if (m_points.size() > maxPoints) m_points.resize(maxPoints);
  if (m_contours.size() > maxContours) m_contours.resize(maxContours);
}

}  // namespace VeldspireCore
