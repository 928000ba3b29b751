// The glow behind glyphs and the textures of the 32-bit colour context:
// 8-bit bitmaps mapped through an affine transform, as a coverage mask in
// the paint colour or through a colour table.
#include <algorithm>
#include <cmath>

#include "geometry/veldspire_transform.h"
#include "graphics/veldspire_32_bit_color_graphics.h"
#include "graphics/veldspire_32_bit_formats.h"
#include "graphics/veldspire_paint.h"
#include "graphics/veldspire_texture.h"

namespace VeldspireCore {

using namespace Pixel32;

namespace {

// How far the blur of a glyph grows it on every side: the radius of the box
// blur, at least 1 and at most 32 pixels.
int BlurGrowth(double width) noexcept {
  const double r = std::ceil(width);
  return r >= 32 ? 32 : (r >= 1 ? static_cast<int>(r) : 1);
}

}  // namespace

int64_t GlowReach(Color color, double width, const PointFP& offset) noexcept {
  if (color.Value() == 0) return 0;
  const auto shift = [](double v) { return std::abs(int64_t{RoundToInt32(v)}); };
  return BlurGrowth(width > 0 ? width : 0) + std::max(shift(offset.x), shift(offset.y));
}

// Where a texture lands: the destination box and the inverse mapping from
// destination pixels to source positions.
struct C32BitColorBitmapGraphicsContext::TTexturePlacement {
  Rect box;
  bool empty = true;
  AffineTransform inverse;
  bool magnified = false;
};

void C32BitColorBitmapGraphicsContext::SetGlow(Color color, double width, const PointFP& offset) {
  if (color.Value() != m_glowColor.Value()) {
    m_glowColor = color;
    RaiseChangeFlags(KGlowChanged);
  }
  m_glowWidth = width > 0 ? width : 0;  // also for not-a-number
  m_glowOffset = offset;
  // The blurred bitmap is larger than the glyph by the blur's growth on
  // every side; moving it back by that growth keeps the glow centred, also
  // at widths below 1 and above 32 where the growth is not ceil(width).
  const int growth = BlurGrowth(m_glowWidth);
  m_glowPixelOffsetX = RoundToInt32(double(RoundToInt32(offset.x)) - growth);
  m_glowPixelOffsetY = RoundToInt32(double(RoundToInt32(offset.y)) - growth);
}

void C32BitColorBitmapGraphicsContext::GetGlow(Color& color, double& width, PointFP& offset) const {
  color = m_glowColor;
  width = m_glowWidth;
  offset = m_glowOffset;
}

Result C32BitColorBitmapGraphicsContext::Draw8BitMonoGlow(const BitmapView& bitmap, const Point& topLeft) {
  if (bitmap.Type() != BitmapType::KMono8Bit) throw Result(KErrorUnimplemented);
  SyncWithin(BlockArea(bitmap, topLeft));
  BlendBitmapRows(*GraphicsContext::Bitmap(), Clip(), bitmap, topLeft,
                  TGlowFormat{m_opaqueFillPixel, m_glowFillPixel, m_glowBlue, m_glowGreen, m_glowRed, m_glowIsWhite});
  return KErrorNone;
}

Result C32BitColorBitmapGraphicsContext::DrawTexture(const Texture& texture, const PointFP& point,
                                                     const AffineTransform& transform) {
  if (texture.IsEmpty()) return KErrorNone;
  const BitmapView* bitmap = texture.Bitmap();
  if (!bitmap) throw Result(KErrorUnimplemented);
  if (!CurrentPaint().paintServer && !bitmap->PalettePtr()) return DrawBitmapTexture(*bitmap, point, transform);
  return DrawBitmapTextureUsingRamp(*bitmap, point, transform);
}

void C32BitColorBitmapGraphicsContext::PrepareTexture(const BitmapView& bitmap, const PointFP& point,
                                                      const AffineTransform& transform, TTexturePlacement& placement) {
  Sync();
  AffineTransform m = transform;
  m.tx += point.x;
  m.ty += point.y;
  placement.inverse = m;
  placement.inverse.Invert();
  placement.magnified = std::sqrt(m.a * m.a + m.b * m.b) * std::sqrt(m.c * m.c + m.d * m.d) > 1;
  if (!bitmap.Data() || bitmap.IsEmpty()) return;

  const double w = bitmap.Width();
  const double h = bitmap.Height();
  const PointFP corners[4] = {PointFP(0, 0), PointFP(0, h), PointFP(w, h), PointFP(w, 0)};
  double minX = 0, minY = 0, maxX = 0, maxY = 0;
  for (int i = 0; i < 4; i++) {
    PointFP c = corners[i];
    m.Transform(c);
    // A corner that is not a number lands nowhere.
    if (!std::isfinite(c.x) || !std::isfinite(c.y)) return;
    c.x = std::trunc(std::clamp(c.x, -4e9, 4e9));
    c.y = std::trunc(std::clamp(c.y, -4e9, 4e9));
    if (i == 0 || c.x < minX) minX = c.x;
    if (i == 0 || c.y < minY) minY = c.y;
    if (i == 0 || c.x > maxX) maxX = c.x;
    if (i == 0 || c.y > maxY) maxY = c.y;
  }
  const Rect& clip = Clip();
  const double x0 = std::max(minX, double(clip.minX));
  const double y0 = std::max(minY, double(clip.minY));
  const double x1 = std::min(maxX + 1, double(clip.maxX));
  const double y1 = std::min(maxY + 1, double(clip.maxY));
  if (!(x0 < x1 && y0 < y1)) return;
  placement.box =
      Rect(static_cast<int32_t>(x0), static_cast<int32_t>(y0), static_cast<int32_t>(x1), static_cast<int32_t>(y1));
  placement.empty = false;
}

Result C32BitColorBitmapGraphicsContext::DrawBitmapTexture(const BitmapView& bitmap, const PointFP& point,
                                                           const AffineTransform& transform) {
  if (bitmap.Type() != BitmapType::KMono8Bit) throw Result(KErrorUnimplemented);
  TTexturePlacement placement;
  PrepareTexture(bitmap, point, transform, placement);
  if (placement.empty) return KErrorNone;
  WithColorPaint(PaintColor(), [&](const auto& paint) {
    BlendTexturePixels(*GraphicsContext::Bitmap(), placement.box, placement.inverse, m_textureMaskPixel, bitmap.Width(),
                       bitmap.Height(), TCoverageTexture{bitmap, placement.magnified, paint});
  });
  return KErrorNone;
}

Result C32BitColorBitmapGraphicsContext::DrawBitmapTextureUsingRamp(const BitmapView& bitmap, const PointFP& point,
                                                                    const AffineTransform& transform) {
  const Palette* palette = bitmap.PalettePtr();
  const Color* table = palette ? palette->data() : nullptr;
  size_t tableSize = palette ? palette->size() : 0;
  if (!palette) {
    const PaintServer* server = CurrentPaint().paintServer.get();
    table = server ? server->Ramp() : nullptr;
    tableSize = 256;
  }
  if (!table || bitmap.Type().BitsPerPixel() != 8) throw Result(KErrorUnimplemented);
  TTexturePlacement placement;
  PrepareTexture(bitmap, point, transform, placement);
  if (placement.empty) return KErrorNone;
  // Palette indices are never interpolated.
  const bool bilinear = placement.magnified && !palette;
  BlendTexturePixels(*GraphicsContext::Bitmap(), placement.box, placement.inverse, m_textureMaskPixel, bitmap.Width(),
                     bitmap.Height(), TColorTableTexture{bitmap, table, tableSize, bilinear, m_alpha});
  return KErrorNone;
}

}  // namespace VeldspireCore
