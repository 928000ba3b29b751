#include "graphics/veldspire_dashed_stroke.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "geometry/veldspire_line.h"
#include "graphics/veldspire_graphics.h"

namespace VeldspireCore {

CDashedStrokeTraverser::CDashedStrokeTraverser(GraphicsContext& context, const AffineTransform* transform)
    : TFlattenTraverser(KSquaredTolerance),
      m_context(context),
      m_transform(transform),
      m_dashArray(std::move(context.m_pen.dashArray)) {
  context.m_pen.dashArray = nullptr;

  m_cycle = CycleLength(*m_dashArray);
  m_showsNothing = ShowsNothing(*m_dashArray, context.m_pen.cap);
  if (m_cycle <= 0) return;

  // The clip grown beyond what a cap or a mitred join of the pen can reach,
  // in the path's coordinates. Outside it no dash is made, but the pattern
  // goes on by the length passed there, so that the dashes in sight lie
  // where they would on the whole path, wherever the clip cuts it.
  const Rect& clip = context.Clip();
  const CircularPen& pen = context.m_pen;
  const double margin = std::max(pen.width, 0.0) * (std::max(pen.miterLimit, 1.0) + 2) + 2;
  const RectFP grown(clip.minX - margin, clip.minY - margin, clip.maxX + margin, clip.maxY + margin);
  if (transform) {
    AffineTransform inverse = *transform;
    try {
      inverse.Invert();
    } catch (const Result&) {
      return;  // a flat transform: the path is walked whole
    }
    m_visible = BoundsOfConvertedCorners(grown, [&inverse](PointFP corner) {
      inverse.Transform(corner);
      return corner;
    });
  } else {
    m_visible = grown;
  }
  m_hasVisible = std::isfinite(m_visible.minX) && std::isfinite(m_visible.minY) && std::isfinite(m_visible.maxX) &&
                 std::isfinite(m_visible.maxY);
}

double CDashedStrokeTraverser::CycleLength(const DashArray& dashes) noexcept {
  const std::vector<double>& lengths = dashes.Lengths();
  const size_t count = lengths.size();
  double cycle = 0;
  for (size_t i = 0; i < (count % 2 ? 2 * count : count); i++) {
    // As in the walk: a dash of no length is a point, a gap of none a pixel.
    const double length = lengths[i % count];
    cycle += length > 0 ? length : (i % 2 == 0 ? 0 : 1);
  }
  return std::isfinite(cycle) && cycle > 0 ? cycle : 0;
}

bool CDashedStrokeTraverser::ShowsNothing(const DashArray& dashes, LineCap cap) noexcept {
  if (cap != LineCap::Butt) return false;
  const std::vector<double>& lengths = dashes.Lengths();
  const size_t count = lengths.size();
  // The dashes are the even elements of the repeating sequence.
  for (size_t i = 0; i < (count % 2 ? 2 * count : count); i += 2)
    if (lengths[i % count] > 0) return false;
  return true;
}

CDashedStrokeTraverser::~CDashedStrokeTraverser() { m_context.m_pen.dashArray = std::move(m_dashArray); }

void CDashedStrokeTraverser::FlatMoveTo(const PointFP& point) {
  m_last = point / 64.0;
  m_newContour = true;
}

void CDashedStrokeTraverser::FlatLineTo(const PointFP& point) {
  if (m_newContour && m_index >= 0) {
    // A new contour starts the pattern afresh with its first dash.
    if (m_penDown) StrokeDash();
    m_index = -1;
    m_remaining = 0;
    m_penDown = false;
  }
  m_newContour = false;
  const LineFP segment(m_last, point / 64.0);
  m_last = segment.end;
  const double length = segment.Length();

  // The stretch of the segment that lies in the visible region: a
  // transformed path far longer than the clip (or far outside it) would
  // otherwise be cut into dashes one by one all along its length.
  double enter = 0, exit = length;
  if (m_hasVisible && length > 0) {
    double t0 = 0, t1 = 1;
    const PointFP d = segment.end - segment.start;
    auto cut = [&t0, &t1](double p, double q) {
      if (p == 0) {
        if (q < 0) t0 = 1, t1 = 0;
        return;
      }
      const double t = q / p;
      if (p < 0)
        t0 = std::max(t0, t);
      else
        t1 = std::min(t1, t);
    };
    cut(-d.x, segment.start.x - m_visible.minX);
    cut(d.x, m_visible.maxX - segment.start.x);
    cut(-d.y, segment.start.y - m_visible.minY);
    cut(d.y, m_visible.maxY - segment.start.y);
    if (t0 <= t1) {
      enter = t0 * length;
      exit = t1 * length;
    } else {
      enter = exit = length;
    }
  }

  // Where the transform shrinks this segment so much that the pattern
  // repeats within a small fraction of a pixel, its dashes cannot be told
  // from a solid line: the visible stretch is drawn as one dash (or left
  // out when the dashes show nothing).
  bool subPixel = false;
  if (m_transform && m_cycle > 0 && length > 0) {
    const PointFP d = segment.end - segment.start;
    const double deviceLength =
        std::hypot(m_transform->a * d.x + m_transform->c * d.y, m_transform->b * d.x + m_transform->d * d.y);
    subPixel = m_cycle * deviceLength < KSolidDashCycle * length;
  }

  // A segment wholly outside the visible region and longer than two cycles
  // only moves the pattern on: none of its dashes can show, so none is
  // made (shorter ones are dashed as they are).
  if (m_hasVisible && enter >= length && length > 2 * m_cycle) {
    PassInvisible(segment, length);
    return;
  }

  double position = 0;
  while (position < length) {
    // Past the visible stretch the rest only moves the pattern on, as a
    // segment wholly outside does.
    if (m_hasVisible && position >= exit && length - position > 2 * m_cycle) {
      PassInvisible(segment, length - position);
      return;
    }
    if (m_hasVisible)
      PassCycles(segment, position, position < enter ? enter : position >= exit ? length : position, false);
    if (subPixel && position < exit) PassCycles(segment, position, exit, !m_showsNothing);
    if (m_remaining < 0.00001) {
      if (m_penDown) StrokeDash();
      NextElement();
      if (m_penDown) StartDash(segment.PointAtLength(position));
    }
    const double end = std::min(position + m_remaining, length);
    m_remaining -= end - position;
    if (m_penDown) AddPoint(segment.PointAtLength(end));
    position = end;
  }
}

void CDashedStrokeTraverser::PassCycles(const LineFP& segment, double& position, double until, bool solid) {
  if (!(until - position > 2 * m_cycle) || (solid && m_index < 0)) return;
  const PointFP from = segment.PointAtLength(position);
  position += (std::floor((until - position) / m_cycle) - 1) * m_cycle;
  const PointFP to = segment.PointAtLength(position);
  // After whole cycles the pattern stands where it stood: an open dash
  // stays open, and a stretch begun in a gap ends in the same gap.
  if (solid) {
    if (!m_penDown) StartDash(from);
    AddPoint(to);
    if (!m_penDown) StrokeDash();
  } else if (m_penDown) {
    // The open dash ends here, outside the visible region; its part from
    // the cycle's end on starts where the position lands.
    AddPoint(from);
    StrokeDash();
    StartDash(to);
  }
}

void CDashedStrokeTraverser::NextElement() {
  const std::vector<double>& lengths = m_dashArray->Lengths();
  m_index = m_index + 1 >= static_cast<int>(lengths.size()) ? 0 : m_index + 1;
  m_remaining = lengths[static_cast<size_t>(m_index)];
  m_penDown = !m_penDown;
  // A gap of no length still parts two dashes by a pixel; a dash of no
  // length is a single point.
  if (m_remaining <= 0) m_remaining = m_penDown ? 0 : 1;
}

void CDashedStrokeTraverser::PassInvisible(const LineFP& segment, double length) {
  // The open dash ends where the visible region was left; the rest of it
  // is out of sight. A dash of one point was begun out of sight, at the
  // end of the segment before, and shows nothing.
  if (m_penDown && m_dash.Points() > 1) StrokeDash();
  double left = length;
  while (m_remaining < left) {
    left -= m_remaining;
    // Whole cycles leave the pattern where it stands.
    if (left > 2 * m_cycle) left = std::fmod(left, m_cycle) + m_cycle;
    NextElement();
  }
  m_remaining -= left;
  // A dash still open at the end goes on from there.
  if (m_penDown) {
    StartDash(segment.end);
    m_dashHidden = true;
  }
}

void CDashedStrokeTraverser::Finish() {
  if (!m_penDown) return;
  AddPoint(m_last);
  StrokeDash();
  m_penDown = false;
}

void CDashedStrokeTraverser::StartDash(const PointFP& point) {
  m_dashHidden = false;
  m_dash.Clear();
  m_dash.SetClosed(false);
  AddPoint(point);
}

void CDashedStrokeTraverser::AddPoint(const PointFP& point) {
  m_dash.AppendPointMerging(OutlinePoint(RoundedPoint(point * 64.0)));
}

void CDashedStrokeTraverser::StrokeDash() {
  if (m_dashHidden && m_dash.Points() < 2) return;
  const Result result = m_context.DrawStroke(m_dash, m_transform, false);
  if (result != KErrorNone && m_result == KErrorNone) m_result = result;
}

}  // namespace VeldspireCore
