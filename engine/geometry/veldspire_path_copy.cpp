// Paths and contours derived from others: plain and transformed copies,
// copies with points inserted at grid steps, truncated contours,
// sub-contours between positions and the pieces on either side of a line.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>

#include "geometry/veldspire_line.h"
#include "geometry/veldspire_outline.h"
#include "geometry/veldspire_transform.h"

namespace VeldspireCore {

namespace {

// Appends a point without merging it with the one before.
void AppendUnmerged(Contour& contour, const OutlinePoint& p) { contour.AppendPoint(double(p.x), double(p.y), p.type); }

// The smallest multiple of `step` at or above v, and the largest at or
// below it.
int64_t MultipleAtOrAbove(int64_t v, int64_t step) noexcept {
  const int64_t m = v / step * step;
  return m < v ? m + step : m;
}
int64_t MultipleAtOrBelow(int64_t v, int64_t step) noexcept {
  const int64_t m = v / step * step;
  return m > v ? m - step : m;
}

// Appends to `contour` the points where the segment from q to p crosses a
// multiple of `step` along its longer axis (not q's own multiple when the
// segment runs back from it), excluding p itself. The differences are taken
// in 64 bits, so that no pair of 32-bit coordinates overflows.
void AppendStepPoints(Contour& contour, const OutlinePoint& q, const OutlinePoint& p, int64_t step) {
  const int64_t dx = int64_t(p.x) - q.x;
  const int64_t dy = int64_t(p.y) - q.y;
  const bool alongX = std::llabs(dx) > std::llabs(dy);
  const int64_t from = alongX ? q.x : q.y;  // on the longer axis
  const int64_t to = alongX ? p.x : p.y;
  const int64_t extent = alongX ? dx : dy;
  const double otherFrom = alongX ? q.y : q.x;  // on the shorter axis
  const double otherExtent = double(alongX ? dy : dx);
  auto append = [&](int64_t v) {
    const double other = otherFrom + double(v - from) / double(extent) * otherExtent;
    const OutlinePoint point =
        alongX ? OutlinePoint(int32_t(v), RoundToInt32(other)) : OutlinePoint(RoundToInt32(other), int32_t(v));
    AppendUnmerged(contour, point);
  };
  if (extent > step) {
    for (int64_t v = MultipleAtOrAbove(from, step); v < to; v += step) append(v);
  } else if (-extent > step) {
    for (int64_t v = MultipleAtOrBelow(from, step); v > to; v -= step) append(v);
  }
}

// A copy of the contour's points and closed flag.
Contour CopyOf(const MContour& source) {
  Contour copy;
  copy.SetClosed(source.Closed());
  copy.AppendContour(source.ContourByIndex(0));
  return copy;
}

double SegmentLength(const OutlinePoint& a, const OutlinePoint& b) noexcept {
  return std::hypot(double(b.x) - a.x, double(b.y) - a.y);
}

// The point `distance` from a toward b, rounded.
OutlinePoint PointToward(const OutlinePoint& a, const OutlinePoint& b, double distance) noexcept {
  double x = 0, y = 0;
  GetLineTangent(a.x, a.y, b.x, b.y, distance, x, y);
  return OutlinePoint(RoundToInt32(x), RoundToInt32(y));
}

}  // namespace

// ---------------------------------------------------------------------------
// Copies.

Outline MPath::Copy() const {
  Outline copy;
  const size_t contours = Contours();
  for (size_t i = 0; i < contours; i++) copy.AppendContour().AppendContour(ContourByIndex(i));
  return copy;
}

Outline MPath::TransformedPath(const AffineTransform& transform) const {
  Outline result;
  const size_t contours = Contours();
  for (size_t i = 0; i < contours; i++) {
    const ContourView view = ContourByIndex(i);
    if (view.Points() == 0) continue;
    Contour& contour = result.AppendContour();
    contour.SetClosed(view.Closed());
    contour.AppendContour(view);
    OutlinePoint* points = contour.OutlinePointData();
    for (size_t j = 0; j < contour.Points(); j++) {
      VeldspireCore::Point p = points[j].ToPoint();
      transform.Transform(p);
      points[j].x = p.x;
      points[j].y = p.y;
    }
  }
  return result;
}

Outline MPath::TransformedPath(DrawResult& result, MPointTransformer& transformer, int fractionalBits) const {
  result = 0;
  Outline output;
  const size_t contours = Contours();
  for (size_t i = 0; i < contours; i++) {
    const ContourView view = ContourByIndex(i);
    if (view.Points() == 0) continue;
    Contour& contour = output.AppendContour();
    contour.SetClosed(view.Closed());
    contour.AppendContour(view);
    OutlinePoint* points = contour.OutlinePointData();
    for (size_t j = 0; j < contour.Points(); j++) {
      VeldspireCore::Point p = points[j].ToPoint();
      result = transformer.Transform(p, fractionalBits);
      if (result != 0) return Outline();
      points[j].x = p.x;
      points[j].y = p.y;
    }
  }
  return output;
}

Outline MPath::Interpolate(int32_t step) const {
  if (step <= 0) return Outline(*this);
  Outline result;
  const size_t contours = Contours();
  for (size_t i = 0; i < contours; i++) {
    const ContourView view = ContourByIndex(i);
    const size_t count = view.Points();
    if (count < 2) continue;
    Contour& contour = result.AppendContour();
    contour.SetClosed(view.Closed());
    // A closed contour begins with the points of its closing segment.
    size_t first = 0;
    OutlinePoint previous = view.Point(count - 1);
    if (!view.Closed()) {
      previous = view.Point(0);
      AppendUnmerged(contour, previous);
      first = 1;
    }
    for (size_t j = first; j < count; j++) {
      const OutlinePoint p = view.Point(j);
      AppendStepPoints(contour, previous, p, step);
      AppendUnmerged(contour, p);
      previous = p;
    }
  }
  return result;
}

Outline MPath::TruncatedPath(double startDistance, double endDistance) const {
  Outline result;
  const size_t contours = Contours();
  for (size_t i = 0; i < contours; i++) {
    Contour contour = ContourByIndex(i).TruncatedContour(startDistance, endDistance);
    if (contour.Points() >= 2) result.AppendContour(std::move(contour));
  }
  return result;
}

// ---------------------------------------------------------------------------
// Sub-contours.

Contour MContour::TruncatedContour(double startDistance, double endDistance) const {
  Contour result;
  const size_t count = Points();
  if (count < 2) return result;
  const size_t last = count - 1;
  auto twice = [&](size_t index) {
    const OutlinePoint p = Point(index);
    const OutlinePoint onCurve(p.x, p.y);
    AppendUnmerged(result, onCurve);
    AppendUnmerged(result, onCurve);
    return result;
  };

  // Walk in from the start: segment j holds the start cut, u from point j.
  size_t j = 0;
  double u = startDistance;
  while (u > 0) {
    const double length = SegmentLength(Point(j), Point(j + 1));
    if (u < length) break;
    u -= length;
    if (++j == last) return twice(last);
  }
  // Walk in from the end: segment k - 1 holds the end cut, v from point k.
  size_t k = last;
  double v = endDistance;
  while (v > 0 && j < k) {
    const double length = SegmentLength(Point(k - 1), Point(k));
    if (v < length) break;
    v -= length;
    if (k - 1 == j) return twice(j);
    k--;
  }
  result.AppendPoint(PointToward(Point(j), Point(j + 1), u));
  for (size_t i = j + 1; i < k; i++) result.AppendPoint(Point(i));
  result.AppendPoint(PointToward(Point(k), Point(k - 1), v));
  return result;
}

Contour MContour::SubContourBetweenFractionalPoints(double start, double end) const {
  const size_t count = Points();
  const double last = count > 0 ? double(count - 1) : 0;
  if (count == 0 || (start <= 0 && end >= last)) return CopyOf(*this);
  // Positions outside the contour are taken to its ends, so that no point
  // beyond it is read.
  start = std::clamp(start, 0.0, last);
  const double limit = std::clamp(std::min(end, last), 0.0, last);
  Contour result;
  result.AppendPoint(FractionalPoint(start));
  double position = start;
  while (position != limit) {
    const double whole = std::floor(position);
    position = std::min(whole == position ? position + 1 : whole + 1, limit);
    result.AppendPoint(FractionalPoint(position));
  }
  if (result.Points() == 1) {
    const OutlinePoint p = result.Point(0);
    AppendUnmerged(result, OutlinePoint(p.x, p.y));
  }
  return result;
}

Contour MContour::SubContourBetweenNearestPoints(const PointFP* start, const PointFP* end) const {
  const size_t count = Points();
  if ((!start && !end) || count == 0) return CopyOf(*this);
  auto nearest = [&](const PointFP& p) {
    double index = 0;
    DistanceFromPoint(p, nullptr, nullptr, nullptr, nullptr, &index, true);
    return index;
  };
  const double from = start ? nearest(*start) : 0;
  const double to = end ? nearest(*end) : double(count - 1);
  return SubContourBetweenFractionalPoints(from, to);
}

size_t MContour::AppendSplitContour(Outline& output, const PointFP& point, const PointFP& direction) const {
  if (Points() == 0) return 0;
  AffineTransform transform(1, 0, 0, 1, -point.x, -point.y);
  if (direction.x != 0 || direction.y != 0) transform.Rotate(std::atan2(-direction.y, direction.x));
  AffineTransform inverse = transform;
  inverse.Invert();

  Contour turned = CopyOf(*this);
  auto apply = [](Contour& contour, const AffineTransform& t) {
    OutlinePoint* points = contour.OutlinePointData();
    for (size_t i = 0; i < contour.Points(); i++) {
      VeldspireCore::Point p = points[i].ToPoint();
      t.Transform(p);
      points[i].x = p.x;
      points[i].y = p.y;
    }
  };
  apply(turned, transform);

  constexpr int32_t KMin = std::numeric_limits<int32_t>::min();
  constexpr int32_t KMax = std::numeric_limits<int32_t>::max();
  const size_t before = output.Contours();
  turned.AppendClippedContour(output, Rect(KMin, 0, KMax, KMax));
  const size_t middle = output.Contours();
  turned.AppendClippedContour(output, Rect(KMin, KMin, KMax, 0));
  for (size_t i = before; i < output.Contours(); i++) apply(output.ContourAt(i), inverse);
  return middle - before;
}

}  // namespace VeldspireCore
