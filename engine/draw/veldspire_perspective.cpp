/*
 * Projects drawing calls from plan-view coordinates through a perspective camera and hands the
 * results to a target context. The constructor works out once which part of the ground can be
 * seen, and DrawShape later clips to that area when a path has a point out of view. Calls that
 * draw shapes, rectangles or bitmaps first run Sync, so that the target has the current clip and
 * paint, and then transform their points. Transform2D and DrawRect respect the transform switch,
 * and paths are built in one shared buffer that each shape overwrites.
 */
#include "draw/veldspire_perspective.h"

#include <cmath>
#include <limits>

#include "geometry/veldspire_clip.h"
#include "geometry/veldspire_contour_fp.h"
#include "graphics/veldspire_icon.h"

namespace VeldspireCore {

namespace {

// Both limits are exact in a double, so the range test in Transform2D has no rounding at its
// edges.
constexpr double KMinInt32 = -2147483648.0;
constexpr double KMaxInt32 = 2147483647.0;

// Floor and ceiling held within the 32-bit range.
int32_t FloorToInt32(double value) noexcept { return TruncateToInt32(std::floor(value)); }
int32_t CeilToInt32(double value) noexcept { return TruncateToInt32(std::ceil(value)); }

}  // namespace

// The visible areas come from the target's bounds at construction and are not worked out again
// afterwards.
CPerspectiveGraphicsContext::CPerspectiveGraphicsContext(GraphicsContext& target,
                                                         const TPerspectiveTransform& transform)
    : GraphicsContext(target.Engine(), target.Bounds(), nullptr), m_target(target), m_transform(transform) {
  // The ground square of the 32-bit range, cut where it comes nearer than
  // depth 1 to the camera, shown on the display and clipped to it, then
  // taken back to the ground: its box is what can be seen.
  const std::vector<Point3<double>> square = {
      {KMinInt32, KMinInt32, 0}, {KMinInt32, KMaxInt32, 0}, {KMaxInt32, KMaxInt32, 0}, {KMaxInt32, KMinInt32, 0}};
  std::vector<Point3<double>> inCamera;
  inCamera.reserve(square.size());
  for (Point3<double> p : square) {
    m_transform.TransformToCamera(p);
    inCamera.push_back(p);
  }
  std::vector<PointFP> shown;
  // The cut must come before the perspective divide, which would mirror points behind the camera
  // into the display. The kept points return to the ground first because Transform starts from
  // there.
  for (Point3<double> p : ClipToZ(inCamera, 1)) {
    m_transform.TransformFromCamera(p);
    m_transform.Transform(p);
    shown.emplace_back(p.x, p.y);
  }
  const Rect& bounds = Bounds();
  const RectFP boundsFP(bounds.minX, bounds.minY, bounds.maxX, bounds.maxY);
  PolygonFP visible;
  for (ContourFP& piece : ContourFP(std::move(shown)).Clip(boundsFP)) {
    for (PointFP& p : piece.Points()) m_transform.InverseTransform(p);
    visible.push_back(std::move(piece.Points()));
  }
  const RectFP box = visible.Bounds();
  m_visibleArea = Rect(FloorToInt32(box.minX), FloorToInt32(box.minY), CeilToInt32(box.maxX), CeilToInt32(box.maxY));
  // Scaled before rounding, which keeps the box tighter: a minX of 10.3 gives 659 here, while the
  // whole-pixel area starts at 10, or 640 in 64ths.
  m_visibleArea64ths = Rect(FloorToInt32(box.minX * 64), FloorToInt32(box.minY * 64), CeilToInt32(box.maxX * 64),
                            CeilToInt32(box.maxY * 64));
}

std::vector<Point3<double>> CPerspectiveGraphicsContext::ClipToZ(const std::vector<Point3<double>>& polygon, double z) {
  std::vector<Point3<double>> out;
  const size_t n = polygon.size();
  if (n == 0) return out;
  // Called only for edges with ends on opposite sides of z, so the divisor is never zero. From
  // depth 3 to depth -1 with z = 1, t is -2 / -4 = 0.5, the middle of the edge.
  auto crossing = [z](const Point3<double>& a, const Point3<double>& b) {
    const double t = (z - a.z) / (b.z - a.z);
    return Point3<double>(a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, z);
  };
  for (size_t i = 1; i <= n; i++) {
    const Point3<double>& a = polygon[i - 1];
    const Point3<double>& b = polygon[i % n];
    const bool aInFront = a.z >= z;
    const bool bInFront = b.z >= z;
    if (aInFront && bInFront) {
      // Later edges find their start already added as the end of the edge before; only the first
      // edge has to add its own.
      if (i == 1) out.push_back(a);
      out.push_back(b);
    } else if (aInFront) {
      if (i == 1) out.push_back(a);
      out.push_back(crossing(a, b));
    } else if (bInFront) {
      out.push_back(crossing(a, b));
      out.push_back(b);
    }
  }
  return out;
}

void CPerspectiveGraphicsContext::Sync() {
  m_target.SetParam(GraphicsParam{Clip(), CurrentPaint(), Pen()});
  m_target.SetTextureMask(TextureMask());
  ClearChangeFlags(KClipChanged | KPaintChanged | KTextureMaskChanged);
}

// Works on a copy until the depth is accepted, so a refused point keeps its value. The transform
// switch has no effect here.
Result CPerspectiveGraphicsContext::Transform3D(Point3<double>& point) {
  Point3<double> inCamera = point;
  m_transform.TransformToCamera(inCamera);
  // Also false for a NaN depth.
  if (!(inCamera.z >= 1)) return KErrorNotFound;
  m_transform.Transform(point);
  return KErrorNone;
}

Result CPerspectiveGraphicsContext::Transform2D(PointFP& point, int fractionalBits) {
  if (!m_transformEnabled) return KErrorNone;
  // Only 6 selects 64ths; any other value means whole pixels. With 6, an x of 640 is ground pixel
  // 10, and a display x of 12.5 is returned as 800.
  const double unit = fractionalBits == 6 ? 64 : 1;
  Point3<double> q(point.x / unit, point.y / unit, 0);
  const Result result = Transform3D(q);
  if (result) return result;
  const double x = q.x * unit;
  const double y = q.y * unit;
  // Written as a negated range so that a NaN coordinate is refused too.
  if (!(x >= KMinInt32 && x <= KMaxInt32 && y >= KMinInt32 && y <= KMaxInt32)) return KErrorNotFound;
  point = PointFP(x, y);
  return KErrorNone;
}

void CPerspectiveGraphicsContext::InverseTransform2D(PointFP& point, int fractionalBits) {
  if (!m_transformEnabled) return;
  const double unit = fractionalBits == 6 ? 64 : 1;
  PointFP p = point / unit;
  m_transform.InverseTransform(p);
  // The line of sight through a point above the horizon meets the ground
  // behind the camera, where nothing is shown: no point.
  Point3<double> inCamera(p.x, p.y, 0);
  m_transform.TransformToCamera(inCamera);
  // This accepts any depth above 0, while Transform3D needs at least 1, so a ground point returned
  // here can still be refused on the way forward.
  if (!(inCamera.z > 0)) {
    point = PointFP(std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::quiet_NaN());
    return;
  }
  point = p * unit;
}

// Returns the earlier setting so that a caller can put it back.
bool CPerspectiveGraphicsContext::EnableTransform(bool enable) {
  const bool previous = m_transformEnabled;
  m_transformEnabled = enable;
  return previous;
}

Result CPerspectiveGraphicsContext::DrawBitmap(const BitmapView& bitmap, const Point& topLeft) {
  Sync();
  Point p = topLeft;
  // A refused anchor returns its error to the caller, whereas DrawShape reports success for a
  // shape out of view.
  const Result result = Transform(p, 0);
  if (result) return result;
  return m_target.DrawBitmap(bitmap, p);
}

Result CPerspectiveGraphicsContext::DrawBitmapMonochrome(const BitmapView& bitmap, const Point& topLeft) {
  Sync();
  Point p = topLeft;
  const Result result = Transform(p, 0);
  if (result) return result;
  return m_target.DrawBitmapMonochrome(bitmap, p);
}

Result CPerspectiveGraphicsContext::DrawTexture(const Texture& /*texture*/, const PointFP& /*point*/,
                                                const AffineTransform& /*transform*/) {
  return KErrorUnimplemented;
}

void CPerspectiveGraphicsContext::Clear() { m_target.Clear(); }

Result CPerspectiveGraphicsContext::DrawRect(const Rect& rect) {
  Sync();
  if (!m_transformEnabled) return m_target.DrawRect(rect);
  Point corners[4] = {{rect.minX, rect.minY}, {rect.maxX, rect.minY}, {rect.maxX, rect.maxY}, {rect.minX, rect.maxY}};
  m_pathBuffer.Clear();
  Contour& shape = m_pathBuffer.AppendContour();
  for (Point& corner : corners) {
    // Multiplied as a double because 40,000,000 * 64 already exceeds the 32-bit range. Working in
    // 64ths keeps the fraction of each projected corner.
    corner = Point(TruncateToInt32(corner.x * 64.0), TruncateToInt32(corner.y * 64.0));
    // One refused corner abandons the whole rectangle before anything is drawn; there is no
    // clipped second try.
    if (Transform(corner, 6) != KErrorNone) return KErrorNotFound;
    shape.AppendPoint(corner.x, corner.y, PointType::OnCurve);
  }
  shape.SetClosed(true);
  return m_target.DrawShape(m_pathBuffer);
}

// Relies on the caller having run Sync. A failed transform returns before the target is touched,
// so DrawShape can try again without drawing twice.
Result CPerspectiveGraphicsContext::DrawTransformedShape(const MPath& path) {
  TGraphicsContextTransformer transformer(this);
  DrawResult result = 0;
  m_pathBuffer = path.TransformedPath(result, transformer, 6);
  if (result) return Result(result);
  return m_target.DrawShape(m_pathBuffer);
}

Result CPerspectiveGraphicsContext::DrawShape(const MPath& path) {
  Sync();
  const Result result = DrawTransformedShape(path);
  if (result != KErrorNotFound) return result;
  // Some point lies where the camera cannot see: what of the shape lies in
  // the visible area can still be shown.
  const Outline clipped = path.ClippedPath(m_visibleArea64ths);
  if (clipped.IsEmpty()) return KErrorNone;
  const Result again = DrawTransformedShape(clipped);
  // The visible area is a bounding box and can include ground outside the camera's view, so even
  // the clipped path may be refused. That counts as nothing to draw; other errors are passed on.
  return again == KErrorNotFound ? Result(KErrorNone) : again;
}

}  // namespace VeldspireCore
