// The abstract icon, the walker that repeats icons along paths, and bitmap
// icons rendered from SVG text.
#include "graphics/veldspire_icon.h"

#include <algorithm>
#include <cmath>

#include "base/veldspire_result.h"
#include "base/veldspire_stream.h"
#include "geometry/veldspire_traverse.h"
#include "graphics/veldspire_32_bit_color_graphics.h"
#include "graphics/veldspire_bitmap.h"
#include "graphics/veldspire_icon_detail.h"
#include "graphics/veldspire_label_handler.h"
#include "graphics/veldspire_svg.h"
#include "graphics/veldspire_svg_values.h"

namespace VeldspireCore {

namespace IconDetail {

// Pixels to 64ths of a pixel, worked out in 64 bits and clamped: 40,000,000 would become
// 2,560,000,000, so it stops at INT32_MAX instead of wrapping.
Rect Times64(const Rect& rect) noexcept {
  auto scale = [](int32_t v) {
    return static_cast<int32_t>(std::clamp<int64_t>(int64_t{v} * 64, INT32_MIN, INT32_MAX));
  };
  return Rect(scale(rect.minX), scale(rect.minY), scale(rect.maxX), scale(rect.maxY));
}

// Moves each side inward by the margin; a negative one grows the rectangle. Nothing stops the
// sides from crossing: 0..10 with a margin of 6 gives 6..4. The margin is widened before it is
// negated, so INT32_MIN does not overflow.
Rect Shrunk(const Rect& rect, int32_t margin) noexcept {
  auto add = [](int32_t v, int64_t d) {
    return static_cast<int32_t>(std::clamp<int64_t>(v + d, INT32_MIN, INT32_MAX));
  };
  return Rect(add(rect.minX, margin), add(rect.minY, margin), add(rect.maxX, -int64_t{margin}),
              add(rect.maxY, -int64_t{margin}));
}

bool IsWithin(const Rect& inner, const Rect& outer) noexcept {
  return inner.minX >= outer.minX && inner.minY >= outer.minY && inner.maxX <= outer.maxX && inner.maxY <= outer.maxY;
}

// Rounds down, so -0.5 gives -1. NaN gives 0 and values out of range are clamped first, because
// casting either to int32_t would be undefined.
int32_t Floor64ths(double value) noexcept {
  const double whole = std::floor(value);
  if (!(whole == whole)) return 0;
  return static_cast<int32_t>(std::clamp(whole, -2147483648.0, 2147483647.0));
}

// Adding 32 makes the floor round to the nearest pixel, halves upward: 95 gives 1, 96 gives 2 and
// -32 gives 0.
int32_t WholePixel(double value64ths) noexcept { return Floor64ths((value64ths + 32) / 64); }

}  // namespace IconDetail

using namespace IconDetail;

// ---- CIcon ----

void CIcon::GetLabelPos(Point& point) const { point = Point(0, 0); }

std::shared_ptr<VeldspireCore::Bitmap> CIcon::Bitmap() const { return nullptr; }

CBitmapIcon* CIcon::BitmapIcon() { return nullptr; }

// The bounds are relative to the icon's origin, so their farthest corner tells how far a copy can
// reach at whatever angle it is turned. DrawRepeated widens its clip by this.
double CIcon::MaxDistanceFromOrigin() const {
  Rect bounds;
  GetBounds(bounds);
  const Point corners[4] = {Point(bounds.minX, bounds.minY), Point(bounds.maxX, bounds.minY),
                            Point(bounds.maxX, bounds.maxY), Point(bounds.minX, bounds.maxY)};
  return static_cast<double>(ContourView(corners, 4, true).MaxDistanceFromOrigin());
}

void CIcon::SetText(const MString& /*text*/) {}

Rect RepeatedIconBounds(const GraphicsContext& context) {
  Rect bounds = context.UntransformedBounds();
  if (!context.TransformsPoints()) bounds.Intersection(context.Clip());
  return bounds;
}

// The interval and `along` are in pixels, the traverser's distances in 64ths. An interval of 0 or
// less asks for a single copy.
void CIcon::DrawRepeated(GraphicsContext& context, CLabelGraphicsContext* labelContext, const MPath& path, bool reverse,
                         unsigned flags, double interval, Color color, double along) const {
  // A single copy belongs to the start of the line, so a piece that begins farther along gets
  // none.
  if (interval <= 0 && along > 0) return;
  TRepeatedIconInfo info;
  info.context = &context;
  info.labelContext = labelContext;
  info.bounds = RepeatedIconBounds(context);
  info.color = color;
  // Copies can be tested against labels only when there is a label context.
  info.testLabels = (flags & KIconTestLabels) && labelContext;
  // Testing against labels takes the place of the bounds test, so the outside flag counts only
  // without it.
  info.allowOutside = !info.testLabels && (flags & KIconAllowOutside);

  // A left edge of -5 gives an edge of 320: the first copy moves 320 forward, or -320 when
  // reversed. A left edge of 5 gives -320, and the distance starts at 0.
  const double edge = -64 * LeftEdge();
  double distance = edge < 0 ? 0 : (reverse ? -edge : edge);
  if (interval > 0) {
    distance += 32 * interval;
    // The first copy on a piece is the line's first one at or after the
    // piece's start.
    if (along > 0) {
      // With an interval of 10 and no edge the line's copies lie at 320, 960 and so on. A piece 12
      // pixels along starts at 768: 320 - 768 = -448, and one period of 640 more gives 192, which
      // is the copy at 960. The period is added because fmod keeps the sign of its first argument.
      distance -= 64 * along;
      if (distance < 0) {
        distance = std::fmod(distance, 64 * interval);
        if (distance < 0) distance += 64 * interval;
      }
    }
  }
  // A copy whose origin lies outside the bounds may still reach into them, so positions are tested
  // against bounds widened by the icon's reach.
  const double r = MaxDistanceFromOrigin();
  const double clip[4] = {(info.bounds.minX - r) * 64, (info.bounds.minY - r) * 64, (info.bounds.maxX + r) * 64,
                          (info.bounds.maxY + r) * 64};
  TIconTraverser traverser(*this, info, 64 * interval, distance, reverse, clip);
  const Rect path_clip = Times64(info.bounds);
  if (interval > 0) {
    path.Traverse(traverser, &path_clip);
  } else if (path.Contours() > 0) {
    // A single copy is placed by the first two points of the first contour only, passed on as a
    // segment of their own.
    const ContourView first = path.ContourByIndex(0);
    if (first.Points() >= 2) {
      const Point segment[2] = {first.Point(0).ToPoint(), first.Point(1).ToPoint()};
      ContourView(segment, 2, false).Traverse(traverser, &path_clip);
    }
  }
}

// ---- TIconTraverser ----

TIconTraverser::TIconTraverser(const CIcon& icon, TRepeatedIconInfo& info, double interval, double distance,
                               bool reverse, const double clip[4]) noexcept
    : TFlattenTraverser(0.0625),
      m_icon(&icon),
      m_info(&info),
      m_interval(interval),
      m_distance(distance),
      m_reverse(reverse),
      m_clip{clip[0], clip[1], clip[2], clip[3]} {}

// The distance to the next copy is not reset here, so the spacing carries over from one contour to
// the next.
void TIconTraverser::FlatMoveTo(const PointFP& point) { m_lastPoint = point; }

// On entry m_distance is measured from the start of this segment to the next copy. With an
// interval of 640, a distance of 320 and a length of 1000, copies fall at 320 and 960, and 600 is
// left for the next segment. A copy exactly at the end is left to the next segment and takes its
// angle.
void TIconTraverser::FlatLineTo(const PointFP& point) {
  const PointFP d = point - m_lastPoint;
  const double length = std::hypot(d.x, d.y);
  PointFP unit(0, 0);
  double angle = 0;
  // A segment without length has no direction: the division is skipped, and a single copy is still
  // offered there at angle 0.
  if (length > 0) {
    unit = d / length;
    angle = m_reverse ? std::atan2(-d.y, -d.x) : std::atan2(d.y, d.x);
  }
  const double cos = std::cos(angle);
  const double sin = std::sin(angle);
  const PointFP& start = m_reverse ? point : m_lastPoint;
  const PointFP& end = m_reverse ? m_lastPoint : point;
  // A single copy (interval 0 or less) is offered once, on the first piece.
  const bool single = m_interval <= 0;
  while (single ? !m_singleDone : m_distance < length) {
    // Both forms give the same position apart from rounding; reversing turns the copy by half a
    // circle and swaps the ends, but does not move it.
    const PointFP q = m_reverse ? point - unit * (length - m_distance) : m_lastPoint + unit * m_distance;
    // A copy outside the clip is skipped, yet the distance still advances, so the others keep
    // their places. A single copy counts as done even when skipped.
    if (q.x >= m_clip[0] && q.y >= m_clip[1] && q.x <= m_clip[2] && q.y <= m_clip[3])
      (void)m_icon->DrawRepeated(*m_info, AffineTransform(cos, sin, -sin, cos, q.x, q.y), start, end, true, true);
    if (single) {
      m_singleDone = true;
      break;
    }
    m_distance += m_interval;
  }
  m_distance -= length;
  m_lastPoint = point;
}

// ---- TGraphicsContextTransformer ----

int32_t TGraphicsContextTransformer::Transform(Point& point, int fractionalBits) {
  return static_cast<int32_t>(m_context->Transform(point, fractionalBits).Code());
}

// ---- CBitmapIcon ----

CBitmapIcon::CBitmapIcon(std::unique_ptr<VeldspireCore::Bitmap> bitmap, const Point& hotSpot,
                         const Point& labelPosition)
    : m_bitmap(std::move(bitmap)), m_hotSpot(hotSpot), m_labelPosition(labelPosition), m_placed(true) {}

// Only copies the bytes [begin, end) and adds the closing tag, so the range must leave that tag
// out. Rendering waits for the first CreateBitmap.
CBitmapIcon::CBitmapIcon(std::shared_ptr<CEngine> engine, InputStream& stream, size_t begin, size_t end, int pixelWidth,
                         int pixelHeight, const TDimensionText& dimensions)
    : m_engine(std::move(engine)), m_pixelWidth(pixelWidth), m_pixelHeight(pixelHeight), m_dimensions(dimensions) {
  if (begin >= end) throw Result(KErrorInvalidArgument);
  static constexpr char KClosingTag[] = "</svg>";
  constexpr size_t KTagLength = sizeof(KClosingTag) - 1;
  const size_t length = end - begin;
  m_svgText.resize(length + KTagLength);
  // Puts the caller's stream position back on each way out, the throws below included. The
  // destructor swallows failures because throwing during unwinding would end the program.
  struct TRestorePosition {
    InputStream& stream;
    int64_t position;
    ~TRestorePosition() {
      try {
        stream.Seek(position);
      } catch (...) {
        // The stream stays where the failure left it.
      }
    }
  } restore{stream, stream.Position()};
  stream.Seek(static_cast<int64_t>(begin));
  size_t got = 0;
  // The buffer has room for the tag too, so this may read past the range. Only the first `length`
  // bytes are required; the tag then overwrites the rest.
  stream.ReadBytes(m_svgText.data(), m_svgText.size(), got);
  if (got < length) throw Result(KErrorEndOfData);
  std::copy(KClosingTag, KClosingTag + KTagLength, m_svgText.end() - KTagLength);
}

// Makes m_bitmap fit the transform, and with it the hot spot and label position. An icon built
// from a finished bitmap has no text to render, so it ignores the transform and is never turned.
void CBitmapIcon::CreateBitmap(const AffineTransform& transform) const {
  if (m_svgText.empty()) {
    if (!m_bitmap) throw Result(KErrorGeneral);
    return;
  }
  // Just one rendering is kept, so copies at the same angle share it and a change of angle renders
  // again.
  if (m_bitmap && m_bitmapTransform == transform) return;
  MemoryInputStream stream(m_svgText.data(), m_svgText.size());
  CSvgXmlHandler handler(m_engine, m_pixelWidth, m_pixelHeight);
  std::unique_ptr<VeldspireCore::Bitmap> rendering = handler.Parse(stream, transform, nullptr);
  if (!rendering) throw Result(KErrorCorrupt);
  m_bitmap = std::move(rendering);
  m_bitmapTransform = transform;

  Svg::TDimensionParam param;
  param.percentAllowed = true;
  // Percentages refer to the size of the new rendering, so this must follow the assignment of
  // m_bitmap: "50%" of a width of 32 gives 16.
  auto read = [&](const MString& text, double base) {
    param.percentBase = base;
    return RoundToInt32(Svg::Dimension(param, text));
  };
  const double width = m_bitmap->Width();
  const double height = m_bitmap->Height();
  m_hotSpot = Point(read(m_dimensions.hotSpotX, width), read(m_dimensions.hotSpotY, height));
  m_labelPosition = Point(read(m_dimensions.labelPositionX, width), read(m_dimensions.labelPositionY, height));
  m_placed = true;
}

// A colour with zero alpha means the bitmap's own colours, drawn opaque whatever alpha the context
// held before. m_bitmap must exist already.
Result CBitmapIcon::DrawBitmapAt(GraphicsContext& context, const Point& p, Color color) const {
  if (color.Alpha() != 0) {
    context.SetColor(color);
    return context.DrawBitmapMonochrome(*m_bitmap, p);
  }
  context.SetAlpha(255);
  return context.DrawBitmap(*m_bitmap, p);
}

// The hot spot lands on the point: with a hot spot of (8, 8), the point (100, 50) puts the
// bitmap's corner at (92, 42).
Result CBitmapIcon::Draw(GraphicsContext& context, Point point, Color color) const {
  CreateBitmap(AffineTransform());
  return DrawBitmapAt(context, Point(point.x - m_hotSpot.x, point.y - m_hotSpot.y), color);
}

int CBitmapIcon::Test(CLabelGraphicsContext& context, Point point, bool flag) const {
  CreateBitmap(AffineTransform());
  return context.TestBitmap(*m_bitmap, Point(point.x - m_hotSpot.x, point.y - m_hotSpot.y), flag);
}

void CBitmapIcon::GetBounds(Rect& bounds) const {
  // Measured once, unrotated: 32 x 32 pixels with a hot spot of (8, 8) give -8..24 both ways. If
  // rendering throws, call_once stays unset and the next call tries again.
  std::call_once(m_boundsOnce, [this] {
    const bool cached = m_bitmap != nullptr;
    CreateBitmap(AffineTransform());
    m_bounds = Rect(-m_hotSpot.x, -m_hotSpot.y, static_cast<int32_t>(m_bitmap->Width()) - m_hotSpot.x,
                    static_cast<int32_t>(m_bitmap->Height()) - m_hotSpot.y);
    // A rendering made just for measuring is dropped and made again when needed; a finished bitmap
    // must stay, as there is no text to restore it from.
    if (!cached && !m_svgText.empty()) m_bitmap.reset();
  });
  bounds = m_bounds;
}

void CBitmapIcon::GetLabelPos(Point& point) const {
  CreateBitmap(AffineTransform());
  point = m_labelPosition;
}

std::shared_ptr<VeldspireCore::Bitmap> CBitmapIcon::Bitmap() const {
  CreateBitmap(AffineTransform());
  // The caller shares ownership, so a later rendering replaces the member without destroying this
  // bitmap.
  return m_bitmap;
}

double CBitmapIcon::LeftEdge() const {
  // The hot spot of SVG text is known once the text has been rendered;
  // reading it first keeps the first repeated drawing like the later ones.
  if (!m_placed) {
    Rect bounds;
    // Called for its side effect: rendering sets m_hotSpot and m_placed. The bounds themselves go
    // unused.
    GetBounds(bounds);
  }
  return m_hotSpot.x;
}

int CBitmapIcon::DrawRepeated(const TRepeatedIconInfo& info, const AffineTransform& transform, const PointFP& start,
                              const PointFP& end, bool test, bool draw) const {
  // The copy's position in whole 64ths. The rendering keeps the linear part
  // of the copy's transform only, so that copies at one angle share it; the
  // copy is placed on whole pixels.
  Point m(Floor64ths(transform.tx), Floor64ths(transform.ty));
  AffineTransform rendering(transform.a, transform.b, transform.c, transform.d, 0, 0);
  GraphicsContext* context = info.context;
  // The given matrix describes the path before the context's transform, so the angle is taken
  // again from the transformed ends. Only a rotation is kept; scaling by the context does not
  // resize the icon.
  if (context && context->TransformsPoints() && !info.ignoreContextTransform) {
    Result result = context->Transform(m, 6);
    if (result != KErrorNone) return static_cast<int>(result.Code());
    PointFP s = start;
    PointFP e = end;
    result = context->Transform2D(s, 6);
    if (result != KErrorNone) return static_cast<int>(result.Code());
    result = context->Transform2D(e, 6);
    if (result != KErrorNone) return static_cast<int>(result.Code());
    const double angle = s == e ? 0 : std::atan2(e.y - s.y, e.x - s.x);
    rendering = AffineTransform(std::cos(angle), std::sin(angle), -std::sin(angle), std::cos(angle), 0, 0);
  }
  // Must come before the placement below, since a new rendering can change the hot spot and the
  // size.
  CreateBitmap(rendering);

  const Point p(WholePixel(m.x) - m_hotSpot.x, WholePixel(m.y) - m_hotSpot.y);
  const Rect area(p.x, p.y, static_cast<int32_t>(p.x + int64_t{m_bitmap->Width()}),
                  static_cast<int32_t>(p.y + int64_t{m_bitmap->Height()}));
  int status = 0;
  if (test) {
    if (!info.testLabels) {
      // Without label testing, the whole bitmap has to lie within the bounds, not just its hot
      // spot.
      if (!info.allowOutside && !IsWithin(area, info.bounds)) return KOutsideStatus;
    } else {
      // Relies on labelContext being set whenever testLabels is, as CIcon::DrawRepeated ensures.
      status = info.labelContext->TestBitmap(*m_bitmap, p, false);
      if (status != 0) return status;
    }
  }
  if (!draw) return status;

  if (!info.testLabels) {
    if (!context) return status;
    // The position has already been transformed, so the context's transform is off while drawing,
    // or it would apply twice. The destructor restores it even if drawing throws.
    struct TRestoreTransform {
      GraphicsContext& context;
      bool enabled;
      ~TRestoreTransform() { context.EnableTransform(enabled); }
    } restore{*context, context->EnableTransform(false)};
    return static_cast<int>(DrawBitmapAt(*context, p, info.color).Code());
  }

  CLabelGraphicsContext& label = *info.labelContext;
  int alone_status = 0;
  if (MLabelHandler* handler = label.LabelHandler()) {
    // The handler gets the copy drawn alone on a bitmap of its own size, along with its position;
    // the label context is drawn on as well.
    C32BitColorBitmapGraphicsContext alone(label.Engine(), static_cast<int>(m_bitmap->Width()),
                                           static_cast<int>(m_bitmap->Height()));
    alone_status = static_cast<int>(DrawBitmapAt(alone, Point(0, 0), info.color).Code());
    (*handler)(*alone.Bitmap(), p);
  }
  (void)DrawBitmapAt(label, p, info.color);
  // Reports the drawing made for the handler, or 0 when there is none; the result of drawing on
  // the label context is discarded.
  return alone_status;
}

}  // namespace VeldspireCore
