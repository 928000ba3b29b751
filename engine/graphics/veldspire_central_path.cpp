// MContour::CentralPath: the path along which a label is written inside a
// polygon. A straight chord through the centre of gravity is tried first;
// when it is too short for the polygon's size, the polygon is drawn into a
// small 8-bit bitmap and its medial axis is traced instead.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "geometry/veldspire_contour.h"
#include "geometry/veldspire_line.h"
#include "geometry/veldspire_outline.h"
#include "geometry/veldspire_transform.h"
#include "graphics/veldspire_8_bit_mono_graphics.h"
#include "graphics/veldspire_bitmap.h"
#include "graphics/veldspire_medial_axis.h"

namespace VeldspireCore {

namespace {

// The largest bitmap the medial axis is traced in; a larger polygon is
// scaled down to fit, keeping a margin of two pixels.
constexpr int64_t KMaxBitmapWidth = 200;
constexpr int64_t KMaxBitmapHeight = 150;
constexpr int KMargin = 2;

// Whole pixels from 64ths, rounded down.
constexpr int32_t ToPixels(int32_t v) noexcept { return v >> 6; }

// 64ths from whole pixels, held within the 32-bit range (a back-mapped
// bitmap corner may lie a little beyond the clipped polygon).
constexpr int32_t To64ths(int32_t v) noexcept {
  return static_cast<int32_t>(
      std::clamp<int64_t>(int64_t{v} * 64, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

Point To64ths(const Point& p) noexcept { return Point(To64ths(p.x), To64ths(p.y)); }

void ScaleTo64ths(Contour& contour) noexcept {
  OutlinePoint* p = contour.OutlinePointData();
  for (size_t i = 0, n = contour.Points(); i < n; i++) {
    p[i].x = To64ths(p[i].x);
    p[i].y = To64ths(p[i].y);
  }
}

double LengthOf(const Line& line) noexcept {
  return std::hypot(double(line.end.x) - line.start.x, double(line.end.y) - line.start.y);
}

// Grows a half-open maximum by one so that a chord may end on it.
constexpr int32_t GrowMax(int32_t v) noexcept { return v == std::numeric_limits<int32_t>::max() ? v : v + 1; }

}  // namespace

Contour MContour::CentralPath(const std::shared_ptr<CEngine>& engine, const Rect& clip, bool in64ths, Line& chord,
                              bool horizontalOnly) const {
  // Inside a member of MContour, Point names the point accessor.
  using P = VeldspireCore::Point;
  chord = Line();
  Contour result;
  if (!Closed()) return result;

  Outline clipped = ClippedContour(clip);
  if (clipped.Contours() == 0 || clipped.ContourAt(0).Points() <= 2) return result;
  Contour& contour = clipped.ContourAt(0);
  Rect rect = clip;
  if (in64ths) {
    OutlinePoint* p = contour.OutlinePointData();
    for (size_t i = 0, n = contour.Points(); i < n; i++) {
      p[i].x = ToPixels(p[i].x);
      p[i].y = ToPixels(p[i].y);
    }
    rect = Rect(ToPixels(rect.minX), ToPixels(rect.minY), ToPixels(rect.maxX), ToPixels(rect.maxY));
  }

  const Rect box = contour.CBox();
  const P center = RoundedPoint(contour.CenterOfGravity());

  // The straight chord through the centre of gravity.
  if (contour.Contains(center.x, center.y) && rect.Contains(center)) {
    const P direction = horizontalOnly ? P(100, 0) : contour.Orientation(center);
    Rect limit = rect;
    limit.maxX = GrowMax(limit.maxX);
    limit.maxY = GrowMax(limit.maxY);
    Line chord1;
    contour.GetLongestLineIntersection(center, P(center.x + direction.x, center.y + direction.y), chord1.start,
                                       chord1.end, limit);
    Line chord2;
    if (!horizontalOnly) {
      contour.GetLongestLineIntersection(center, P(center.x - direction.y, center.y + direction.x), chord2.start,
                                         chord2.end, limit);
    }
    const Line& best = LengthOf(chord1) > LengthOf(chord2) ? chord1 : chord2;
    chord = in64ths ? Line(To64ths(best.start), To64ths(best.end)) : best;
    result.AppendPoint(OutlinePoint(best.start));
    if (best.end != best.start) result.AppendPoint(OutlinePoint(best.end));
    if (result.Length() >= double(std::max(box.Width(), box.Height())) / 3) {
      if (in64ths) ScaleTo64ths(result);
      return result;
    }
    result.Clear();
  }

  // The medial axis of the polygon drawn into a bitmap of at most
  // KMaxBitmapWidth x KMaxBitmapHeight pixels.
  const int64_t w = box.Width();
  const int64_t h = box.Height();
  int width = static_cast<int>(w + KMargin);
  double scaleX = 1;
  if (w + KMargin > KMaxBitmapWidth) {
    width = static_cast<int>(KMaxBitmapWidth);
    scaleX = double(KMaxBitmapWidth - KMargin) / double(w);
  }
  int height = static_cast<int>(h + KMargin);
  double scaleY = 1;
  if (h + KMargin > KMaxBitmapHeight) {
    height = static_cast<int>(KMaxBitmapHeight);
    scaleY = double(KMaxBitmapHeight - KMargin) / double(h);
  }
  AffineTransform toBitmap(1, 0, 0, 1, -double(box.minX), -double(box.minY));
  toBitmap.Scale(scaleX, scaleY);
  toBitmap.tx += KMargin;
  toBitmap.ty += KMargin;
  AffineTransform backTransform = toBitmap;
  backTransform.Invert();

  Contour shape;
  shape.SetClosed(true);
  shape.SetSize(contour.Points());
  {
    const OutlinePoint* source = contour.OutlinePointData();
    OutlinePoint* target = shape.OutlinePointData();
    for (size_t i = 0, n = contour.Points(); i < n; i++) {
      P p(source[i].x, source[i].y);
      toBitmap.Transform(p);
      target[i] = OutlinePoint(To64ths(p), source[i].type);
    }
  }

  C8BitMonoBitmapGraphicsContext context(engine, width, height);
  const Color full(0xFFFFFFFF);
  if (engine) {
    context.SetColor(full);
    context.DrawShape(shape);
  } else {
    // Without an engine the shape is filled by a scan converter of its own.
    C8BitMonoBitmapGraphicsContext::DrawShape(*context.Bitmap(), shape, full);
  }

  TMedialAxisGenerator generator(context, backTransform);
  result = generator.CentralPath();
  if (in64ths) ScaleTo64ths(result);
  result.SetClosed(false);
  return result;
}

}  // namespace VeldspireCore
