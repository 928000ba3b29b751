#include "graphics/veldspire_graphics.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>

#include "framework/veldspire_engine.h"
#include "geometry/veldspire_contour.h"
#include "geometry/veldspire_envelope.h"
#include "geometry/veldspire_outline.h"
#include "geometry/veldspire_traverse.h"
#include "graphics/veldspire_dashed_stroke.h"

namespace VeldspireCore {

namespace {

inline int32_t ClampToInt32(int64_t value) noexcept {
  return static_cast<int32_t>(
      std::clamp<int64_t>(value, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

}  // namespace

bool IsIdentityTransform(const AffineTransform* transform) noexcept {
  return !transform || (transform->a == 1 && transform->b == 0 && transform->c == 0 && transform->d == 1 &&
                        transform->tx == 0 && transform->ty == 0);
}

bool IsDrawableTransform(const AffineTransform* transform) noexcept {
  if (!transform) return true;
  const AffineTransform& t = *transform;
  return std::isfinite(t.a) && std::isfinite(t.b) && std::isfinite(t.c) && std::isfinite(t.d) && std::isfinite(t.tx) &&
         std::isfinite(t.ty) && t.a * t.d - t.b * t.c != 0;
}

AffineTransform TransformFor64ths(const AffineTransform& transform) noexcept {
  AffineTransform result = transform;
  result.tx *= 64;
  result.ty *= 64;
  return result;
}

GraphicsContext::GraphicsContext(std::shared_ptr<CEngine> engine, const Rect& bounds,
                                 std::unique_ptr<VeldspireCore::Bitmap> bitmap)
    : m_engine(std::move(engine)),
      m_clip(bounds),
      m_paint(KOpaqueBlack),
      m_textureMask(0),
      m_bounds(bounds),
      m_changeFlags(0xFFFFFFFF),
      m_bitmap(std::move(bitmap)) {
  SetStrokeClip();
}

GraphicsContext::~GraphicsContext() = default;

Result GraphicsContext::DrawTexture(const Texture& /*texture*/, const PointFP& /*point*/,
                                    const AffineTransform& /*transform*/) {
  throw Result(KErrorUnimplemented);
}

VeldspireCore::Bitmap* GraphicsContext::Bitmap() { return m_bitmap.get(); }

Result GraphicsContext::DrawRect(const Rect& rect) {
  auto to64ths = [](int32_t v) { return ClampToInt32(int64_t{v} * 64); };
  const Point corners[4] = {
      Point(to64ths(rect.minX), to64ths(rect.minY)), Point(to64ths(rect.maxX), to64ths(rect.minY)),
      Point(to64ths(rect.maxX), to64ths(rect.maxY)), Point(to64ths(rect.minX), to64ths(rect.maxY))};
  return DrawShape(ContourView(corners, 4, true));
}

bool GraphicsContext::TransformsPoints() const { return false; }

Result GraphicsContext::Transform2D(PointFP& /*point*/, int /*fractionalBits*/) { return KErrorNone; }

Result GraphicsContext::Transform3D(Point3<double>& /*point*/) { return KErrorNone; }

void GraphicsContext::InverseTransform2D(PointFP& /*point*/, int /*fractionalBits*/) {}

bool GraphicsContext::EnableTransform(bool /*enable*/) { return false; }

Rect GraphicsContext::UntransformedBounds() const { return m_bounds; }

Result GraphicsContext::DrawStroke(const MPath& path, const AffineTransform* transform, bool useStrokeClip) {
  if (!IsDrawableTransform(transform)) return KErrorNone;
  const AffineTransform* real_transform = IsIdentityTransform(transform) ? nullptr : transform;
  if (!real_transform && !TransformsPoints() && m_clip != Rect::Largest() && StrokeMissesClip(path)) return KErrorNone;
  if (m_pen.dashArray) return DrawDashedStroke(path, real_transform);
  // A solid stroke is its envelope filled, built in the engine's shared
  // envelope (a context without an engine builds one of its own).
  CEnvelope own_envelope;
  CEnvelope& envelope = m_engine ? m_engine->Envelope() : own_envelope;
  if (real_transform) {
    envelope.Create(path, m_pen, nullptr);
    const AffineTransform t = TransformFor64ths(*real_transform);
    CFastPath& points = envelope.Path();
    for (size_t i = 0; i < points.UsedPoints(); i++) {
      OutlinePoint& point = points.PoolPoint(i);
      Point p = point.ToPoint();
      t.Transform(p);
      point.x = p.x;
      point.y = p.y;
    }
  } else {
    envelope.Create(path, m_pen, useStrokeClip ? &m_strokeClip : nullptr);
  }
  return DrawShape(envelope);
}

bool GraphicsContext::StrokeMissesClip(const MPath& path) const {
  if (path.Contours() == 0) return false;
  // A stroke reaches half its width from its path, the corner of a square
  // cap the square root of 2 times that and a mitre at most the limit
  // times that; two pixels more for the anti-aliasing.
  const double factor = m_pen.join == LineJoin::Miter ? std::max(m_pen.miterLimit, std::sqrt(2.0)) : std::sqrt(2.0);
  const double reach = 0.5 * std::abs(m_pen.width) * factor + 2;
  if (!(reach < 1e6)) return false;
  const Rect box = path.CBox();
  if (box.minX > box.maxX || box.minY > box.maxY) return false;
  const int64_t r = static_cast<int64_t>(std::ceil(reach * 64));
  return int64_t{box.maxX} + r < int64_t{m_clip.minX} * 64 || int64_t{box.minX} - r > int64_t{m_clip.maxX} * 64 ||
         int64_t{box.maxY} + r < int64_t{m_clip.minY} * 64 || int64_t{box.minY} - r > int64_t{m_clip.maxY} * 64;
}

void GraphicsContext::SetGlow(Color /*color*/, double /*width*/, const PointFP& /*offset*/) {}

void GraphicsContext::GetGlow(Color& color, double& width, PointFP& offset) const {
  color = 0;
  width = 0;
  offset = PointFP(0, 0);
}

Result GraphicsContext::DrawBitmapMonochrome(const BitmapView& bitmap, const Point& topLeft) {
  return DrawBitmap(bitmap, topLeft);
}

void GraphicsContext::SetClip(const Rect& clip) {
  Rect stored = clip;
  if (!TransformsPoints()) stored.Intersection(m_bounds);
  if (stored != m_clip) {
    m_clip = stored;
    RaiseChangeFlags(KClipChanged);
  }
  SetStrokeClip();
}

void GraphicsContext::SetPaint(const Paint& paint) {
  if (paint.color.Value() == m_paint.color.Value() && paint.paintServer == m_paint.paintServer) return;
  m_paint = paint;
  RaiseChangeFlags(KPaintChanged);
}

void GraphicsContext::SetColor(Color color) { SetPaint(Paint(color)); }

void GraphicsContext::SetPaintServer(std::shared_ptr<PaintServer> server) {
  if (server)
    SetPaint(Paint(KOpaqueBlack, std::move(server)));
  else
    SetPaint(Paint(m_paint.color));
}

void GraphicsContext::SetAlpha(int alpha) {
  alpha = std::clamp(alpha, 0, 255);
  if (alpha == m_paint.color.Alpha()) return;
  m_paint.color = (m_paint.color.Value() & 0x00FFFFFF) | static_cast<uint32_t>(alpha) << 24;
  RaiseChangeFlags(KPaintChanged);
}

void GraphicsContext::SetTextureMask(Color mask) {
  if (mask.Value() == m_textureMask.Value()) return;
  m_textureMask = mask;
  RaiseChangeFlags(KTextureMaskChanged);
}

void GraphicsContext::SetPen(const CircularPen& pen) {
  m_pen = pen;
  SetStrokeClip();
}

void GraphicsContext::SetParam(const GraphicsParam& param) {
  SetPaint(param.paint);
  m_pen = param.pen;
  SetClip(param.clip);
}

void GraphicsContext::SetStrokeClip() {
  m_strokeClip = m_clip;
  if (m_clip == Rect::Largest()) return;
  const int64_t w = RoundToInt32(m_pen.width);
  auto to64ths = [](int64_t v) { return ClampToInt32(v * 64); };
  m_strokeClip =
      Rect(to64ths(m_clip.minX - w), to64ths(m_clip.minY - w), to64ths(m_clip.maxX + w), to64ths(m_clip.maxY + w));
}

std::unique_ptr<VeldspireCore::Bitmap> GraphicsContext::SwapBitmap(std::unique_ptr<VeldspireCore::Bitmap> bitmap) {
  if (!m_bitmap) throw Result(KErrorUnimplemented);
  // The drawers address the pixels through the bitmap's rows in the
  // format of the context's own bitmap.
  const BitmapType type = m_bitmap->Type();
  if (!bitmap || !bitmap->Data() || bitmap->Type() != type ||
      bitmap->RowBytes() % std::max(1, type.BytesPerPixel()) != 0 || bitmap->Width() > uint32_t(INT32_MAX) ||
      bitmap->Height() > uint32_t(INT32_MAX))
    throw Result(KErrorInvalidArgument);
  std::swap(bitmap, m_bitmap);
  m_bitmapSwaps++;
  m_bounds = Rect(0, 0, static_cast<int32_t>(m_bitmap->Width()), static_cast<int32_t>(m_bitmap->Height()));
  Rect clip = m_clip;
  clip.Intersection(m_bounds);
  if (clip != m_clip) {
    m_clip = clip;
    RaiseChangeFlags(KClipChanged);
  }
  SetStrokeClip();
  return bitmap;
}

Result GraphicsContext::Transform(Point& point, int fractionalBits) {
  // Integers pass through doubles unchanged, so a context that does not
  // transform leaves the point as it was.
  PointFP p(point.x, point.y);
  const Result result = Transform2D(p, fractionalBits);
  point = RoundedPoint(p);
  return result;
}

Result GraphicsContext::DrawShapeAndStroke(const MPath& path, const Paint& strokePaint,
                                           const AffineTransform* transform) {
  if (!IsDrawableTransform(transform)) return KErrorNone;
  const bool fill_visible = m_paint.paintServer || m_paint.color.Alpha() != 0;
  if (IsIdentityTransform(transform)) transform = nullptr;
  if (fill_visible) {
    Result result;
    if (transform) {
      Outline copy(path);
      const AffineTransform t = TransformFor64ths(*transform);
      for (Contour& contour : copy) {
        OutlinePoint* points = contour.OutlinePointData();
        for (size_t i = 0; i < contour.Points(); i++) {
          Point p = points[i].ToPoint();
          t.Transform(p);
          points[i].x = p.x;
          points[i].y = p.y;
        }
      }
      result = DrawShape(copy);
    } else {
      result = DrawShape(path);
    }
    if (result != KErrorNone) return result;
  }
  if (!strokePaint.paintServer && strokePaint.color.Alpha() == 0) return KErrorNone;

  // The stroke is drawn in the stroke paint; the current paint comes back
  // afterwards, also when the stroke throws.
  struct TRestorePaint {
    GraphicsContext& context;
    Paint saved;
    ~TRestorePaint() { context.SetPaint(saved); }
  } restore{*this, m_paint};
  SetPaint(strokePaint);
  return DrawStroke(path, transform, false);
}

Result GraphicsContext::DrawDashedStroke(const MPath& path, const AffineTransform* transform) {
  if (!m_pen.dashArray || m_pen.dashArray->IsEmpty()) return KErrorNone;

  // A pattern that repeats within a small fraction of a pixel cannot be
  // told from a solid stroke, but would be cut into millions of dashes: it
  // is drawn solid (or not at all when it has only point dashes with butt
  // caps, which show nothing).
  const double cycle = CDashedStrokeTraverser::CycleLength(*m_pen.dashArray);
  const double scale =
      transform ? std::max(std::hypot(transform->a, transform->b), std::hypot(transform->c, transform->d)) : 1.0;
  if (cycle > 0 && cycle * scale < CDashedStrokeTraverser::KSolidDashCycle) {
    if (CDashedStrokeTraverser::ShowsNothing(*m_pen.dashArray, m_pen.cap)) return KErrorNone;
    struct TRestoreDashes {
      GraphicsContext& context;
      std::shared_ptr<DashArray> dashes;
      ~TRestoreDashes() { context.m_pen.dashArray = std::move(dashes); }
    } restore{*this, std::move(m_pen.dashArray)};
    m_pen.dashArray = nullptr;
    return DrawStroke(path, transform, false);
  }
  // The traverser makes no dash outside the clip, and keeps the pattern
  // going over what it passes there: the path is walked whole, not cut to
  // the clip, whose edges would start the pattern afresh.
  CDashedStrokeTraverser traverser(*this, transform);
  const Rect whole = Rect::Largest();
  path.Traverse(traverser, &whole);
  traverser.Finish();
  return traverser.FirstFailure();
}

}  // namespace VeldspireCore
