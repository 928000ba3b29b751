// The 32-bit colour context: construction, the colour state, rectangles,
// anti-aliased shapes and the bitmap drawers of every pixel format.
#include "graphics/veldspire_32_bit_color_graphics.h"

#include <algorithm>
#include <cstring>

#include "framework/veldspire_engine.h"
#include "geometry/veldspire_contour.h"
#include "graphics/veldspire_32_bit_pixel.h"
#include "graphics/veldspire_aa_render.h"
#include "graphics/veldspire_paint.h"

namespace VeldspireCore {

using namespace Pixel32;

namespace {

// Paint-server colours are fetched for this many pixels at a time.
constexpr int KColorRun = 64;

// The blending rule of the context, as the policy of its general raster.
struct TStandardBlender {
  static uint32_t Blend(uint32_t destination, uint32_t source) noexcept { return Pixel32::Blend(destination, source); }
};

// The raster of an opaque plain paint: fully covered pixels get the opaque
// fill pixel in one store.
class TFast32BitRaster final : public MRaster {
 public:
  TFast32BitRaster(int32_t rowBytes, uint8_t* data, const Rect& clip, uint8_t red, uint8_t green, uint8_t blue,
                   uint32_t opaqueFillPixel) noexcept
      : m_row_bytes(rowBytes),
        m_data(data),
        m_clip(&clip),
        m_red(red),
        m_green(green),
        m_blue(blue),
        m_opaque_fill_pixel(opaqueFillPixel) {}

  void DrawSpan(int y, int count, const TRasterSpan* spans) override {
    auto* row = reinterpret_cast<uint32_t*>(m_data + static_cast<ptrdiff_t>(y) * m_row_bytes);
    for (int i = 0; i < count; i++) {
      const TRasterSpan& span = spans[i];
      if (span.length <= 0) continue;
      uint32_t* p = row + span.x;
      if (span.coverage >= 255) {
        std::fill_n(p, span.length, m_opaque_fill_pixel);
        continue;
      }
      const uint32_t source = ColorSource(static_cast<uint32_t>(span.coverage), m_blue, m_green, m_red);
      for (int32_t k = 0; k < span.length; k++) p[k] = Pixel32::Blend(p[k], source);
    }
  }
  const Rect& Clip() const override { return *m_clip; }

 private:
  int32_t m_row_bytes;
  uint8_t* m_data;
  const Rect* m_clip;
  uint8_t m_red;
  uint8_t m_green;
  uint8_t m_blue;
  uint32_t m_opaque_fill_pixel;
};

// The raster of any paint: a translucent colour, or a paint server asked
// for the colours of each run.
template <typename TBlender>
class T32BitRasterBase final : public MRaster {
 public:
  T32BitRasterBase(int32_t rowBytes, uint8_t* data, const Rect& clip, uint8_t alpha, uint8_t red, uint8_t green,
                   uint8_t blue, uint32_t opaqueFillPixel, const PaintServer* server) noexcept
      : m_row_bytes(rowBytes),
        m_data(data),
        m_clip(&clip),
        m_alpha(alpha),
        m_red(red),
        m_green(green),
        m_blue(blue),
        m_opaque_fill_pixel(opaqueFillPixel),
        m_paint_server(server) {}

  void DrawSpan(int y, int count, const TRasterSpan* spans) override {
    auto* row = reinterpret_cast<uint32_t*>(m_data + static_cast<ptrdiff_t>(y) * m_row_bytes);
    for (int i = 0; i < count; i++) {
      const TRasterSpan& span = spans[i];
      if (span.length <= 0) continue;
      const auto m = static_cast<uint32_t>(m_alpha == 255 ? span.coverage : MulByte(m_alpha, span.coverage));
      uint32_t* p = row + span.x;
      if (!m_paint_server) {
        if (m == 255) {
          std::fill_n(p, span.length, m_opaque_fill_pixel);
          continue;
        }
        const uint32_t source = ColorSource(m, m_blue, m_green, m_red);
        for (int32_t k = 0; k < span.length; k++) p[k] = TBlender::Blend(p[k], source);
        continue;
      }
      Color colors[KColorRun];
      for (int32_t done = 0; done < span.length;) {
        const int n = std::min<int32_t>(KColorRun, span.length - done);
        m_paint_server->Colors(span.x + done, y, n, colors);
        for (int k = 0; k < n; k++, done++) {
          uint32_t source = FromColor(colors[k]);
          if (m != 255) source = MulAll(source, m);
          p[done] = TBlender::Blend(p[done], source);
        }
      }
    }
  }
  const Rect& Clip() const override { return *m_clip; }

 private:
  int32_t m_row_bytes;
  uint8_t* m_data;
  const Rect* m_clip;
  uint8_t m_alpha;
  uint8_t m_red;
  uint8_t m_green;
  uint8_t m_blue;
  uint32_t m_opaque_fill_pixel;
  const PaintServer* m_paint_server;
};

}  // namespace

C32BitColorBitmapGraphicsContext::C32BitColorBitmapGraphicsContext(std::shared_ptr<CEngine> engine, int width,
                                                                   int height)
    : CLabelGraphicsContext(std::move(engine), Rect(0, 0, std::max(width, 1), std::max(height, 1)),
                            std::make_unique<VeldspireCore::Bitmap>(BitmapType::KColor32Bit, std::max(width, 1),
                                                                    std::max(height, 1), std::max(width, 1) * 4)) {}

uint8_t* C32BitColorBitmapGraphicsContext::PixelData() noexcept { return GraphicsContext::Bitmap()->Data(); }

int32_t C32BitColorBitmapGraphicsContext::RowBytes() noexcept { return GraphicsContext::Bitmap()->RowBytes(); }

uint32_t* C32BitColorBitmapGraphicsContext::PixelRow(int y) noexcept {
  // The context's own bitmap has 4-byte rows on an allocation aligned for
  // any scalar, so its pixels are read as words.
  return reinterpret_cast<uint32_t*>(GraphicsContext::Bitmap()->Row(static_cast<uint32_t>(y)));
}

TAntiAliasRender& C32BitColorBitmapGraphicsContext::Renderer() const {
  if (!Engine()) throw Result(KErrorInvalidArgument);
  return Engine()->AntiAliasRender();
}

void C32BitColorBitmapGraphicsContext::Sync() {
  const uint32_t flags = ChangeFlags();
  if (!flags) return;
  if (flags & KPaintChanged) {
    const Color color = CurrentPaint().color;
    m_alpha = static_cast<uint8_t>(color.Alpha());
    m_straight_red = static_cast<uint8_t>(color.Red());
    m_straight_green = static_cast<uint8_t>(color.Green());
    m_straight_blue = static_cast<uint8_t>(color.Blue());
    Color premultiplied = color;
    premultiplied.PremultiplyAlpha();
    m_red = static_cast<uint8_t>(premultiplied.Red());
    m_green = static_cast<uint8_t>(premultiplied.Green());
    m_blue = static_cast<uint8_t>(premultiplied.Blue());
    m_opaque_fill_pixel = Make(255, m_blue, m_green, m_red);
  }
  if (flags & KGlowChanged) {
    m_glow_red = static_cast<uint8_t>(m_glow_color.Red());
    m_glow_green = static_cast<uint8_t>(m_glow_color.Green());
    m_glow_blue = static_cast<uint8_t>(m_glow_color.Blue());
    m_glow_fill_pixel = Make(255, m_glow_blue, m_glow_green, m_glow_red);
    m_glow_is_white = m_glow_red == 255 && m_glow_green == 255 && m_glow_blue == 255;
  }
  if (flags & KTextureMaskChanged) {
    Color mask = TextureMask();
    mask.PremultiplyAlpha();
    m_texture_mask_pixel = FromColor(mask);
  }
  ClearChangeFlags(0xFFFFFFFF);
}

void C32BitColorBitmapGraphicsContext::Clear() {
  VeldspireCore::Bitmap* bitmap = GraphicsContext::Bitmap();
  std::memset(bitmap->Data(), 0, bitmap->ByteCount());
}

Result C32BitColorBitmapGraphicsContext::DrawRect(const Rect& rect) {
  Rect area = rect;
  area.Intersection(Clip());
  if (area.IsEmpty()) return KErrorNone;
  Sync();
  const int count = area.max_x - area.min_x;
  const PaintServer* server = CurrentPaint().paint_server.get();
  if (server) {
    Color colors[KColorRun];
    for (int y = area.min_y; y < area.max_y; y++) {
      uint32_t* p = PixelRow(y) + area.min_x;
      for (int done = 0; done < count;) {
        const int n = std::min(KColorRun, count - done);
        server->Colors(area.min_x + done, y, n, colors);
        for (int k = 0; k < n; k++, done++) {
          uint32_t source = FromColor(colors[k]);
          if (m_alpha != 255) source = MulAll(source, m_alpha);
          p[done] = Blend(p[done], source);
        }
      }
    }
    return KErrorNone;
  }
  if (m_alpha == 255) {
    for (int y = area.min_y; y < area.max_y; y++) std::fill_n(PixelRow(y) + area.min_x, count, m_opaque_fill_pixel);
    return KErrorNone;
  }
  const uint32_t source = Make(m_alpha, m_blue, m_green, m_red);
  for (int y = area.min_y; y < area.max_y; y++) {
    uint32_t* p = PixelRow(y) + area.min_x;
    for (int k = 0; k < count; k++) p[k] = Blend(p[k], source);
  }
  return KErrorNone;
}

Result C32BitColorBitmapGraphicsContext::DrawShape(const MPath& path) {
  TAntiAliasRender& renderer = Renderer();
  Sync();
  const PaintServer* server = CurrentPaint().paint_server.get();
  if (m_alpha == 255 && !server) {
    TFast32BitRaster raster(RowBytes(), PixelData(), Clip(), m_straight_red, m_straight_green, m_straight_blue,
                            m_opaque_fill_pixel);
    renderer.Render(path, raster);
  } else {
    T32BitRasterBase<TStandardBlender> raster(RowBytes(), PixelData(), Clip(), m_alpha, m_straight_red,
                                              m_straight_green, m_straight_blue, m_opaque_fill_pixel, server);
    renderer.Render(path, raster);
  }
  return KErrorNone;
}

void C32BitColorBitmapGraphicsContext::PaintCoverage(int x, int y, int count, const uint8_t* coverage,
                                                     bool skipZeroAlpha) {
  uint32_t* p = PixelRow(y) + x;
  const PaintServer* server = CurrentPaint().paint_server.get();
  if (server) {
    Color colors[KColorRun];
    for (int done = 0; done < count;) {
      const int n = std::min(KColorRun, count - done);
      server->Colors(x + done, y, n, colors);
      for (int k = 0; k < n; k++, done++) {
        const int c = coverage[done];
        if (!c) continue;
        const auto m = static_cast<uint32_t>(m_alpha == 255 ? c : MulByte(m_alpha, c));
        uint32_t source = FromColor(colors[k]);
        if (m != 255) source = MulAll(source, m);
        p[done] = Blend(p[done], source);
      }
    }
    return;
  }
  if (m_alpha == 255) {
    for (int k = 0; k < count; k++) {
      const uint32_t c = coverage[k];
      if (c == 255)
        p[k] = m_opaque_fill_pixel;
      else if (c)
        p[k] = Blend(p[k], ColorSource(c, m_straight_blue, m_straight_green, m_straight_red));
    }
    return;
  }
  if (m_alpha == 0 && skipZeroAlpha) return;
  for (int k = 0; k < count; k++) {
    const int c = coverage[k];
    if (!c) continue;
    const auto m = static_cast<uint32_t>(MulByte(m_alpha, c));
    p[k] = Blend(p[k], ColorSource(m, m_straight_blue, m_straight_green, m_straight_red));
  }
}

Result C32BitColorBitmapGraphicsContext::DrawBitmap(const BitmapView& bitmap, const Point& topLeft) {
  switch (bitmap.Type().Value()) {
    case BitmapType::KMono1Bit:
      return Draw1BitMonoBitmap(bitmap, topLeft);
    case BitmapType::KMono8Bit:
      return Draw8BitMonoBitmap(bitmap, topLeft);
    case BitmapType::KColor24Bit:
      return Draw24BitColorBitmap(bitmap, topLeft);
    case BitmapType::KColor32Bit:
      return Draw32BitColorBitmap(bitmap, topLeft);
    case BitmapType::KPalette8Bit:
      return Draw8BitPaletteBitmap(bitmap, topLeft);
    default:
      throw Result(KErrorUnimplemented);
  }
}

Result C32BitColorBitmapGraphicsContext::Draw1BitMonoBitmap(const BitmapView& bitmap, const Point& topLeft) {
  if (bitmap.Type() != BitmapType::KMono1Bit) throw Result(KErrorUnimplemented);
  Rect area;
  if (!bitmap.Data() || !PlaceBlock(topLeft.x, topLeft.y, bitmap.Width(), bitmap.Height(), Clip(), area))
    return KErrorNone;
  Sync();
  // The bits of each row become coverages 0 or 255, a block at a time.
  uint8_t coverage[256];
  for (int y = area.min_y; y < area.max_y; y++) {
    const uint8_t* bits = bitmap.Row(static_cast<uint32_t>(y - topLeft.y));
    for (int x = area.min_x; x < area.max_x;) {
      const int n = std::min(256, area.max_x - x);
      for (int k = 0; k < n; k++) {
        const int64_t bit = int64_t{x} + k - topLeft.x;
        coverage[k] = (bits[bit >> 3] & (0x80 >> (bit & 7))) ? 255 : 0;
      }
      PaintCoverage(x, y, n, coverage, false);
      x += n;
    }
  }
  return KErrorNone;
}

Result C32BitColorBitmapGraphicsContext::Draw8BitMonoBitmap(const BitmapView& bitmap, const Point& topLeft) {
  if (bitmap.Type() != BitmapType::KMono8Bit) throw Result(KErrorUnimplemented);
  Rect area;
  if (!bitmap.Data() || !PlaceBlock(topLeft.x, topLeft.y, bitmap.Width(), bitmap.Height(), Clip(), area))
    return KErrorNone;
  Sync();
  if (!CurrentPaint().paint_server && m_alpha == 255 && m_glow_color.Value() != 0) {
    const VeldspireCore::Bitmap blurred = bitmap.Blur(false, m_glow_width);
    const Point glowAt(RoundToInt32(double(topLeft.x) + m_glow_pixel_offset_x),
                       RoundToInt32(double(topLeft.y) + m_glow_pixel_offset_y));
    Draw8BitMonoGlow(blurred, glowAt);
  }
  for (int y = area.min_y; y < area.max_y; y++) {
    const uint8_t* row = bitmap.Row(static_cast<uint32_t>(y - topLeft.y)) + (int64_t{area.min_x} - topLeft.x);
    PaintCoverage(area.min_x, y, area.max_x - area.min_x, row, true);
  }
  return KErrorNone;
}

Result C32BitColorBitmapGraphicsContext::Draw24BitColorBitmap(const BitmapView& bitmap, const Point& topLeft) {
  if (bitmap.Type() != BitmapType::KColor24Bit) throw Result(KErrorUnimplemented);
  Rect area;
  if (!bitmap.Data() || !PlaceBlock(topLeft.x, topLeft.y, bitmap.Width(), bitmap.Height(), Clip(), area))
    return KErrorNone;
  Sync();
  if (m_alpha == 0) return KErrorNone;
  const int count = area.max_x - area.min_x;
  for (int y = area.min_y; y < area.max_y; y++) {
    const uint8_t* s = bitmap.Row(static_cast<uint32_t>(y - topLeft.y)) + (int64_t{area.min_x} - topLeft.x) * 3;
    uint32_t* p = PixelRow(y) + area.min_x;
    if (m_alpha == 255) {
      for (int k = 0; k < count; k++, s += 3) p[k] = Make(255, s[0], s[1], s[2]);
    } else {
      for (int k = 0; k < count; k++, s += 3) p[k] = Blend(p[k], ColorSource(m_alpha, s[0], s[1], s[2]));
    }
  }
  return KErrorNone;
}

Result C32BitColorBitmapGraphicsContext::Draw32BitColorBitmap(const BitmapView& bitmap, const Point& topLeft) {
  if (bitmap.Type() != BitmapType::KColor32Bit) throw Result(KErrorUnimplemented);
  Rect area;
  if (!bitmap.Data() || !PlaceBlock(topLeft.x, topLeft.y, bitmap.Width(), bitmap.Height(), Clip(), area))
    return KErrorNone;
  Sync();
  if (m_alpha == 0) return KErrorNone;
  const int count = area.max_x - area.min_x;
  for (int y = area.min_y; y < area.max_y; y++) {
    const uint8_t* s = bitmap.Row(static_cast<uint32_t>(y - topLeft.y)) + (int64_t{area.min_x} - topLeft.x) * 4;
    uint32_t* p = PixelRow(y) + area.min_x;
    for (int k = 0; k < count; k++, s += 4) {
      uint32_t source = Load(s);
      if (!Alpha(source)) continue;
      if (m_alpha != 255) source = MulAll(source, m_alpha);
      p[k] = Blend(p[k], source);
    }
  }
  return KErrorNone;
}

Result C32BitColorBitmapGraphicsContext::Draw8BitPaletteBitmap(const BitmapView& bitmap, const Point& topLeft) {
  if (bitmap.Type() != BitmapType::KPalette8Bit) throw Result(KErrorUnimplemented);
  Rect area;
  if (!bitmap.Data() || !PlaceBlock(topLeft.x, topLeft.y, bitmap.Width(), bitmap.Height(), Clip(), area))
    return KErrorNone;
  Sync();
  const Palette* palette = bitmap.PalettePtr();
  const size_t size = palette ? palette->size() : 0;
  // The last index met and what it draws: nothing, a stored pixel or a
  // blended source.
  enum { KSkip, KStore, KBlend };
  int lastIndex = -1;
  int action = KSkip;
  uint32_t pixel = 0;
  const int count = area.max_x - area.min_x;
  for (int y = area.min_y; y < area.max_y; y++) {
    const uint8_t* s = bitmap.Row(static_cast<uint32_t>(y - topLeft.y)) + (int64_t{area.min_x} - topLeft.x);
    uint32_t* p = PixelRow(y) + area.min_x;
    for (int k = 0; k < count; k++) {
      const int index = s[k];
      if (index == 0) continue;
      if (index != lastIndex) {
        if (static_cast<size_t>(index) >= size) throw Result(KErrorCorrupt);
        const Color color = (*palette)[static_cast<size_t>(index)];
        const auto alpha = static_cast<uint32_t>(color.Alpha());
        lastIndex = index;
        if (alpha == 0) {
          action = KSkip;
        } else if (alpha == 255) {
          action = KStore;
          pixel = Make(255, static_cast<uint32_t>(color.Blue()), static_cast<uint32_t>(color.Green()),
                       static_cast<uint32_t>(color.Red()));
        } else {
          action = KBlend;
          pixel = ColorSource(alpha, static_cast<uint32_t>(color.Blue()), static_cast<uint32_t>(color.Green()),
                              static_cast<uint32_t>(color.Red()));
        }
      }
      if (action == KStore)
        p[k] = pixel;
      else if (action == KBlend)
        p[k] = Blend(p[k], pixel);
    }
  }
  return KErrorNone;
}

Result C32BitColorBitmapGraphicsContext::DrawBitmapMonochrome(const BitmapView& bitmap, const Point& topLeft) {
  if (bitmap.Type() != BitmapType::KColor32Bit) return DrawBitmap(bitmap, topLeft);
  Rect area;
  if (!bitmap.Data() || !PlaceBlock(topLeft.x, topLeft.y, bitmap.Width(), bitmap.Height(), Clip(), area))
    return KErrorNone;
  Sync();
  const int count = area.max_x - area.min_x;
  for (int y = area.min_y; y < area.max_y; y++) {
    const uint8_t* s = bitmap.Row(static_cast<uint32_t>(y - topLeft.y)) + (int64_t{area.min_x} - topLeft.x) * 4;
    uint32_t* p = PixelRow(y) + area.min_x;
    for (int k = 0; k < count; k++, s += 4) {
      const uint32_t source = Load(s);
      const uint32_t sourceAlpha = Alpha(source);
      if (!sourceAlpha) continue;
      // The luminance of the premultiplied colour, made straight again.
      uint32_t luminance = (77 * Red(source) + 150 * Green(source) + 29 * Blue(source)) >> 8;
      if (sourceAlpha < 255) {
        const double straight = luminance * (1 / (sourceAlpha / 255.0));
        luminance = straight >= 255 ? 255 : static_cast<uint32_t>(straight);
      }
      // Black gives the paint colour, white gives white.
      auto tint = [luminance](uint32_t t) { return t + (((255 - t) * luminance + 255) >> 8); };
      const uint32_t red = tint(m_straight_red);
      const uint32_t green = tint(m_straight_green);
      const uint32_t blue = tint(m_straight_blue);
      const auto alpha = static_cast<uint32_t>(m_alpha == 255 ? sourceAlpha : MulByte(m_alpha, sourceAlpha));
      if (alpha == 0) continue;
      if (alpha == 255)
        p[k] = Make(255, blue, green, red);
      else
        p[k] = Blend(p[k], ColorSource(alpha, blue, green, red));
    }
  }
  return KErrorNone;
}

}  // namespace VeldspireCore
