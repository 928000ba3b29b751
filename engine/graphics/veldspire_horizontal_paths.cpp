// The search for horizontal lines inside a polygon on which an area label
// fits: the polygon is scanned one pixel (64 units) apart, each span between
// a pair of crossings is a candidate, scored by its width less twice its
// middle's distance from the centre of gravity, and the three best whose
// label boxes do not overlap are kept.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>

#include "geometry/veldspire_contour.h"
#include "geometry/veldspire_line.h"
#include "geometry/veldspire_outline.h"
#include "geometry/veldspire_transform.h"
#include "graphics/veldspire_graphics.h"

namespace VeldspireCore {

namespace {

// Crossings kept per scan line; further ones are ignored.
constexpr int KMaxCrossings = 64;

struct LineInfo {
  Line line;
  Rect box;
  double score = -std::numeric_limits<double>::max();
};

bool IsInside(const Rect& inner, const Rect& outer) noexcept {
  return inner.minX >= outer.minX && inner.minY >= outer.minY && inner.maxX <= outer.maxX && inner.maxY <= outer.maxY;
}

// Collects the x of every crossing of the scan line y with the edges of the
// contour taken as closed.
template <class P>
void AddCrossings(const P* points, size_t n, double y, double* crossings, int& count) {
  if (n == 0) return;
  const P* previous = &points[n - 1];
  for (size_t i = 0; i < n; i++) {
    const double x0 = previous->x, y0 = previous->y;
    const double x1 = points[i].x, y1 = points[i].y;
    previous = &points[i];
    if ((y0 <= y && y < y1) || (y1 <= y && y < y0)) {
      if (count >= KMaxCrossings) return;
      crossings[count++] = x0 + (y - y0) / (y1 - y0) * (x1 - x0);
    }
  }
}

std::array<Line, 3> DirectHorizontalPaths(const MPath& path, Rect bounds, int32_t minLengthBase, int32_t extentBelow,
                                          int32_t extentAbove, const Rect* clip) {
  std::array<Line, 3> lines{};
  Outline clipped;
  const MPath* source = &path;
  if (clip && !IsInside(bounds, *clip)) {
    bounds.Intersection(*clip);
    if (bounds.IsEmpty()) return lines;
    clipped = path.ClippedPath(*clip);
    if (clipped.Contours() == 0) return lines;
    source = &clipped;
  }
  const PointFP center = source->CenterOfGravity();
  LineInfo records[3];
  const int32_t minWidth = minLengthBase / 4;
  const int64_t below = int64_t(extentBelow) * 64;
  const int64_t above = int64_t(extentAbove) * 64;
  const size_t contours = source->Contours();
  double crossings[KMaxCrossings];

  for (int64_t y = bounds.minY; y < bounds.maxY; y += 64) {
    int count = 0;
    const double scanY = static_cast<double>(y);
    for (size_t c = 0; c < contours; c++) {
      const ContourView view = source->ContourByIndex(c);
      if (const OutlinePoint* p = view.OutlinePoints())
        AddCrossings(p, view.Points(), scanY, crossings, count);
      else
        AddCrossings(view.PlainPoints(), view.Points(), scanY, crossings, count);
    }
    std::sort(crossings, crossings + count);
    count &= ~1;
    for (int k = 0; k + 1 < count; k += 2) {
      const int64_t x1 = static_cast<int64_t>(std::floor(crossings[k]));
      const int64_t x2 = static_cast<int64_t>(std::ceil(crossings[k + 1]));
      const int64_t width = x2 - x1;
      if (width < minWidth) continue;
      const double d = std::hypot(static_cast<double>(x1 + width / 2) - center.x, scanY - center.y);
      LineInfo candidate;
      candidate.line =
          Line(Point(SaturateToInt32(x1), SaturateToInt32(y)), Point(SaturateToInt32(x2), SaturateToInt32(y)));
      candidate.box =
          Rect(SaturateToInt32(x1), SaturateToInt32(y - below), SaturateToInt32(x2), SaturateToInt32(y + above));
      candidate.score = static_cast<double>(width) - 2 * d;
      int lowest = 0;
      for (int i = 1; i < 3; i++)
        if (records[i].score < records[lowest].score) lowest = i;
      bool overlaps = false;
      for (const LineInfo& r : records) overlaps |= candidate.box.Intersects(r.box);
      if (!overlaps && candidate.score > records[lowest].score) records[lowest] = candidate;
    }
  }
  std::stable_sort(std::begin(records), std::end(records),
                   [](const LineInfo& a, const LineInfo& b) { return a.score > b.score; });
  for (int i = 0; i < 3; i++) lines[i] = records[i].line;
  return lines;
}

// Puts the context's transform state back when the search ends.
class TTransformState {
 public:
  TTransformState(GraphicsContext* context) : m_context(context) {
    if (m_context) m_saved = m_context->EnableTransform(true);
  }
  ~TTransformState() {
    if (m_context) m_context->EnableTransform(m_saved);
  }
  TTransformState(const TTransformState&) = delete;
  TTransformState& operator=(const TTransformState&) = delete;

 private:
  GraphicsContext* m_context;
  bool m_saved = false;
};

}  // namespace

std::array<Line, 3> MPath::HorizontalPaths(GraphicsContext* context, int32_t minLengthBase, int32_t extentBelow,
                                           int32_t extentAbove, const PointFP& up, const Rect* bounds,
                                           const Rect* clip) const {
  if (Contours() == 0) return {};
  const Rect box = bounds ? *bounds : CBox();
  const bool transforms = context && context->TransformsPoints();
  if (!transforms && up.x == 0 && up.y == 1)
    return DirectHorizontalPaths(*this, box, minLengthBase, extentBelow, extentAbove, clip);

  // Undo the context's transform and turn the path so that the up vector
  // points toward smaller y, the display's up; search; turn the lines back.
  GraphicsContext* transformer = transforms ? context : nullptr;
  const TTransformState state(transformer);
  Outline copy = clip && !IsInside(box, *clip) ? ClippedPath(*clip) : Outline(*this);
  const double theta = up.x == 0 && up.y == 0 ? 0 : std::atan2(-up.x, up.y);
  const double cosT = std::cos(theta), sinT = std::sin(theta);
  const AffineTransform rotation(cosT, sinT, -sinT, cosT, 0, 0);
  for (Contour& contour : copy) {
    OutlinePoint* points = contour.OutlinePointData();
    for (size_t i = 0; i < contour.Points(); i++) {
      PointFP p(points[i].x, points[i].y);
      if (transformer) transformer->InverseTransform2D(p, 6);
      rotation.Transform(p);
      points[i].x = RoundToInt32(p.x);
      points[i].y = RoundToInt32(p.y);
    }
  }
  std::array<Line, 3> lines =
      copy.HorizontalPaths(nullptr, minLengthBase, extentBelow, extentAbove, PointFP(0, 1), nullptr, nullptr);
  AffineTransform back = rotation;
  back.Invert();
  for (Line& line : lines) {
    // A zero line ends the list; it stays zero rather than becoming the
    // image of the origin.
    if (line == Line()) continue;
    for (Point* end : {&line.start, &line.end}) {
      PointFP p = ToPointFP(*end);
      back.Transform(p);
      if (transformer) transformer->Transform2D(p, 6);
      *end = RoundedPoint(p);
    }
  }
  return lines;
}

}  // namespace VeldspireCore
