// Smoothing: gently turning runs of straight segments become quadratic
// curves.
#include "geometry/veldspire_smooth.h"

#include <cmath>
#include <cstdint>

#include "geometry/veldspire_line.h"
#include "geometry/veldspire_outline.h"

namespace VeldspireCore {

namespace {

// The smallest cosine of the turn at a smooth vertex: a turn of 45 degrees
// is smooth, one of 46 is not.
constexpr double KSmoothCosine = 0.707;

}  // namespace

TVertex::TVertex(const ContourView& contour, int index, int count) {
  if (count <= 0) return;
  const bool closed = contour.Closed();
  if (index < 0 || index >= count) {
    if (!closed) return;
    index += index < 0 ? count : -count;
    if (index < 0 || index >= count) return;
  }
  vertex = contour.Point(size_t(index));
  const bool hasPrevious = index > 0 || closed;
  const bool hasNext = index + 1 < count || closed;
  if (hasPrevious) previous = contour.Point(size_t(index > 0 ? index - 1 : count - 1));
  if (hasNext) next = contour.Point(size_t(index + 1 < count ? index + 1 : 0));
  if (!hasPrevious || !hasNext) {
    smooth = true;
    return;
  }
  const double inX = double(vertex.x) - previous.x;
  const double inY = double(vertex.y) - previous.y;
  const double nextX = double(next.x) - vertex.x;
  const double nextY = double(next.y) - vertex.y;
  const double dot = inX * nextX + inY * nextY;
  smooth = dot > 0 && dot / (std::hypot(inX, inY) * std::hypot(nextX, nextY)) >= KSmoothCosine;
  clockwise = inX * nextY < inY * nextX;
  outX = static_cast<int32_t>(int64_t(next.x) - vertex.x);
  outY = static_cast<int32_t>(int64_t(next.y) - vertex.y);
}

namespace {

// A line through two points.
struct TLine {
  Point start;
  Point end;
};

TLine TangentLine(const TVertex& v) {
  Point tangent;
  GetVertexTangent(tangent, v.previous.ToPoint(), v.vertex.ToPoint(), v.next.ToPoint());
  return {v.vertex.ToPoint(), tangent};
}

// The perpendicular bisector of the segment from a to b.
TLine Bisector(const TVertex& a, const TVertex& b) {
  const int64_t dx = int64_t(b.vertex.x) - a.vertex.x;
  const int64_t dy = int64_t(b.vertex.y) - a.vertex.y;
  const double mx = (double(a.vertex.x) + b.vertex.x) / 2;
  const double my = (double(a.vertex.y) + b.vertex.y) / 2;
  return {RoundedPoint(PointFP(mx, my)), RoundedPoint(PointFP(mx - double(dy), my + double(dx)))};
}

// Smooths one contour; appends to `output` when it is not null. True when
// some segment was smoothed (without an output, at the first).
bool SmoothContour(const ContourView& view, Contour* output) {
  const int points = int(view.Points());
  int count = points;
  if (view.Closed() && points > 1 && view.Point(size_t(points - 1)) == view.Point(0)) count = points - 1;
  if (count < 3) {
    if (output) output->AppendContour(view);
    return false;
  }
  const bool closed = view.Closed();
  const int segments = closed ? count : count - 1;
  TVertex v[4] = {TVertex(view, -1, count), TVertex(view, 0, count), TVertex(view, 1, count), TVertex(view, 2, count)};
  TVertex& before = v[0];
  TVertex& from = v[1];
  TVertex& to = v[2];
  TVertex& after = v[3];
  if (output) output->AppendPoint(from.vertex);
  bool changed = false;
  bool previousSmoothed = TVertex::SmoothPair(before, from);
  for (int s = 0; s < segments; s++) {
    const bool smoothed = TVertex::SmoothPair(from, to);
    if (smoothed) {
      if (!output) return true;
      changed = true;
      // The start line runs through `from`, the end line through `to`. The
      // first and last segments of an open contour have no neighbouring
      // segment there: the perpendicular bisector of the segment stands in,
      // so that the curve is symmetric about it and meets the neighbouring
      // curve without a kink.
      const bool firstOpen = !closed && s == 0;
      const bool lastOpen = !closed && s == segments - 1;
      const TLine startLine = firstOpen          ? Bisector(from, to)
                              : previousSmoothed ? TangentLine(from)
                                                 : TLine{from.previous.ToPoint(), from.vertex.ToPoint()};
      const TLine endLine = lastOpen                         ? Bisector(from, to)
                            : TVertex::SmoothPair(to, after) ? TangentLine(to)
                                                             : TLine{to.vertex.ToPoint(), to.next.ToPoint()};
      Point control;
      if (LineIntersection(control, startLine.start, startLine.end, endLine.start, endLine.end) == 0)
        output->AppendPoint(OutlinePoint(control, PointType::Quadratic));
    }
    if (output) output->AppendPoint(to.vertex);
    previousSmoothed = smoothed;
    v[0] = v[1];
    v[1] = v[2];
    v[2] = v[3];
    v[3] = TVertex(view, s + 3, count);
  }
  return changed;
}

}  // namespace

bool MPath::SmoothPathHelper(Outline* output) const {
  bool changed = false;
  const size_t contours = Contours();
  for (size_t i = 0; i < contours; i++) {
    Contour* contour = output ? &output->AppendContour() : nullptr;
    if (SmoothContour(ContourByIndex(i), contour)) {
      if (!output) return true;
      changed = true;
    }
  }
  return changed;
}

bool MPath::IsSmoothingNeeded() const { return SmoothPathHelper(nullptr); }

Outline MPath::SmoothPath() const {
  Outline output;
  SmoothPathHelper(&output);
  return output;
}

}  // namespace VeldspireCore
