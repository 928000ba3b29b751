#include "graphics/veldspire_dashed_stroke.h"

#include <algorithm>

#include "geometry/veldspire_line.h"
#include "graphics/veldspire_graphics.h"

namespace VeldspireCore {

CDashedStrokeTraverser::CDashedStrokeTraverser(GraphicsContext& context, const AffineTransform* transform)
    : TFlattenTraverser(KSquaredTolerance),
      m_context(context),
      m_transform(transform),
      m_dash_array(std::move(context.m_pen.dash_array)) {
  context.m_pen.dash_array = nullptr;
}

CDashedStrokeTraverser::~CDashedStrokeTraverser() { m_context.m_pen.dash_array = std::move(m_dash_array); }

void CDashedStrokeTraverser::FlatMoveTo(const PointFP& point) {
  m_last = point / 64.0;
  m_new_contour = true;
}

void CDashedStrokeTraverser::FlatLineTo(const PointFP& point) {
  if (m_new_contour && m_index >= 0) {
    // A new contour starts the pattern afresh with its first dash.
    if (m_pen_down) StrokeDash();
    m_index = -1;
    m_remaining = 0;
    m_pen_down = false;
  }
  m_new_contour = false;
  const LineFP segment(m_last, point / 64.0);
  m_last = segment.end;
  const double length = segment.Length();
  const std::vector<double>& lengths = m_dash_array->Lengths();
  double position = 0;
  while (position < length) {
    if (m_remaining < 0.00001) {
      if (m_pen_down) StrokeDash();
      m_index = m_index + 1 >= static_cast<int>(lengths.size()) ? 0 : m_index + 1;
      m_remaining = lengths[static_cast<size_t>(m_index)];
      m_pen_down = !m_pen_down;
      // A gap of no length still parts two dashes by a pixel; a dash of no
      // length is a single point.
      if (m_remaining <= 0) m_remaining = m_pen_down ? 0 : 1;
      if (m_pen_down) {
        m_dash.Clear();
        m_dash.SetClosed(false);
        AddPoint(segment.PointAtLength(position));
      }
    }
    const double end = std::min(position + m_remaining, length);
    m_remaining -= end - position;
    if (m_pen_down) AddPoint(segment.PointAtLength(end));
    position = end;
  }
}

void CDashedStrokeTraverser::Finish() {
  if (!m_pen_down) return;
  AddPoint(m_last);
  StrokeDash();
  m_pen_down = false;
}

void CDashedStrokeTraverser::AddPoint(const PointFP& point) {
  m_dash.AppendPointMerging(OutlinePoint(RoundedPoint(point * 64.0)));
}

void CDashedStrokeTraverser::StrokeDash() {
  const Result result = m_context.DrawStroke(m_dash, m_transform, false);
  if (result != KErrorNone && m_result == KErrorNone) m_result = result;
}

}  // namespace VeldspireCore
