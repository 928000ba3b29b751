/*
 * Paints shapes, rectangles and bitmaps into a bitmap of one byte per pixel, and tests whether an
 * area of it already holds values that reach a threshold. Shapes go through an anti-aliasing
 * renderer, which hands spans to a small raster object that either fills them or looks for a hit.
 * Rectangles and bitmaps skip the renderer and loop over the rows of their clipped area. The paint
 * colour is reduced to a cached grey level and opacity, so a method that draws with them must call
 * Sync() first. The paint server is not cached but read from the current paint on each call.
 */
#include "graphics/veldspire_8_bit_mono_graphics.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "framework/veldspire_engine.h"
#include "graphics/veldspire_32_bit_pixel.h"
#include "graphics/veldspire_aa_render.h"
#include "graphics/veldspire_paint.h"

namespace VeldspireCore {

namespace {

// The least and the most cell buffer of the static DrawShape's converter;
// larger shapes are drawn in bands.
constexpr int64_t KMinCellBuffer = 10000;
// 16,777,216 bytes, which also keeps the size within the int that the renderer's constructor is
// given.
constexpr int64_t KMaxCellBuffer = int64_t{1} << 24;

// Moves a byte towards v by weight w (0..255).
inline uint8_t BlendByte(uint8_t p, int v, int w) noexcept {
  // Adding 255 before the shift lets a rise at weight 255 arrive exactly: from 0 to 255 it gives
  // (65025 + 255) >> 8 = 255. A fall at the same weight stops one short: from 255 to 0 it adds
  // -64770 >> 8 = -254 and leaves 1. That is why callers store the value directly at weight 255.
  // Weight 0 leaves the byte unchanged.
  return static_cast<uint8_t>(p + (((v - p) * w + 255) >> 8));
}

// Sets the pixel to v: stored directly at weight 255, else blended.
inline void PutByte(uint8_t& p, int v, int w) noexcept { p = w == 255 ? static_cast<uint8_t>(v) : BlendByte(p, v, w); }

// Fills spans in a grey level at an opacity, or in the luminance of a paint
// server's colours at their alpha.
class T8BitRaster final : public MRaster {
 public:
  // The clip is kept by address and the pixels are not owned, so both must outlive the raster.
  T8BitRaster(int32_t rowBytes, uint8_t* data, const Rect& clip, uint8_t grey, uint8_t opacity,
              const PaintServer* server) noexcept
      : m_rowBytes(rowBytes), m_data(data), m_clip(&clip), m_grey(grey), m_opacity(opacity), m_paintServer(server) {}

  // Spans are written without a bounds check, so they must already lie within Clip().
  void DrawSpan(int y, int count, const TRasterSpan* spans) override {
    // Widened before multiplying, so that the offset of a far row is not computed in 32 bits on a
    // 64-bit platform.
    uint8_t* row = m_data + static_cast<ptrdiff_t>(y) * m_rowBytes;
    for (int i = 0; i < count; i++) {
      const TRasterSpan& span = spans[i];
      if (span.length <= 0) continue;
      uint8_t* p = row + span.x;
      if (!m_paintServer) {
        // Only full opacity and full coverage together may overwrite; anything less has to mix
        // with the byte already there.
        if (m_opacity == 255 && span.coverage >= 255) {
          std::memset(p, m_grey, static_cast<size_t>(span.length));
          continue;
        }
        const int w = MulByte(m_opacity, span.coverage);
        for (int32_t k = 0; k < span.length; k++) p[k] = BlendByte(p[k], m_grey, w);
        continue;
      }
      Color colors[PaintServer::KColorRun];
      // The inner loop advances done, so the outer loop has no step of its own. It serves both as
      // the offset into the span and as the distance from span.x at which the next colours are
      // fetched.
      for (int32_t done = 0; done < span.length;) {
        const int n = std::min<int32_t>(PaintServer::KColorRun, span.length - done);
        m_paintServer->Colors(span.x + done, y, n, colors);
        for (int k = 0; k < n; k++, done++)
          PutByte(p[done], Luminance(colors[k]), MulByte(colors[k].Alpha(), span.coverage));
      }
    }
  }
  const Rect& Clip() const override { return *m_clip; }

 private:
  int32_t m_rowBytes;
  uint8_t* m_data;
  const Rect* m_clip;
  uint8_t m_grey;
  // Not applied when there is a paint server; the weight then comes from the alpha of each fetched
  // colour.
  uint8_t m_opacity;
  const PaintServer* m_paintServer;
};

// Sets its flag at the first pixel reached that is at least the threshold.
class T8BitTestZRaster final : public MRaster {
 public:
  T8BitTestZRaster(int32_t rowBytes, const uint8_t* data, const Rect& clip, int32_t threshold) noexcept
      : m_rowBytes(rowBytes), m_data(data), m_clip(clip), m_threshold(threshold) {}

  // Coverage is ignored, so a pixel that the shape barely touches counts as much as one it fills.
  void DrawSpan(int y, int count, const TRasterSpan* spans) override {
    // Returning from DrawSpan does not stop the renderer, so once there is a hit the remaining
    // calls leave here without reading pixels.
    if (m_hit) return;
    const uint8_t* row = m_data + static_cast<ptrdiff_t>(y) * m_rowBytes;
    for (int i = 0; i < count; i++) {
      const uint8_t* p = row + spans[i].x;
      for (int32_t k = 0; k < spans[i].length; k++) {
        if (p[k] >= m_threshold) {
          m_hit = 1;
          return;
        }
      }
    }
  }
  const Rect& Clip() const override { return m_clip; }
  bool Hit() const noexcept { return m_hit != 0; }

 private:
  int32_t m_rowBytes;
  const uint8_t* m_data;
  // A copy, so unlike T8BitRaster this raster does not depend on the lifetime of the caller's
  // rectangle.
  Rect m_clip;
  int32_t m_threshold;
  int32_t m_hit = 0;
};

}  // namespace

// Sizes below 1 become 1, for the bounds and the bitmap alike, so a context asked for 0 x -5 has a
// single pixel.
C8BitMonoBitmapGraphicsContext::C8BitMonoBitmapGraphicsContext(std::shared_ptr<CEngine> engine, int width, int height)
    : GraphicsContext(std::move(engine), Rect(0, 0, std::max(width, 1), std::max(height, 1)),
                      std::make_unique<VeldspireCore::Bitmap>(BitmapType::KMono8Bit, std::max(width, 1),
                                                              std::max(height, 1), std::max(width, 1))) {}

// Only the shape methods that use the engine's renderer need an engine; rectangles, bitmaps and
// points work without one.
TAntiAliasRender& C8BitMonoBitmapGraphicsContext::Renderer() const {
  if (!Engine()) throw Result(KErrorInvalidArgument);
  return Engine()->AntiAliasRender();
}

// Recomputes the cached opacity and grey only while KPaintChanged is raised, then clears the flag.
// A drawing method that left this out would paint in the previous colour.
void C8BitMonoBitmapGraphicsContext::Sync() {
  if (!(ChangeFlags() & KPaintChanged)) return;
  const Color color = CurrentPaint().color;
  m_opacity = static_cast<uint8_t>(color.Alpha());
  m_grey = Luminance(color);
  ClearChangeFlags(KPaintChanged);
}

// Ignores the clip and the paint: the whole bitmap becomes 0.
void C8BitMonoBitmapGraphicsContext::Clear() { std::memset(Pixels()->Data(), 0, Pixels()->ByteCount()); }

// Throws even for an empty texture, where the 32-bit context returns KErrorNone.
Result C8BitMonoBitmapGraphicsContext::DrawTexture(const Texture& /*texture*/, const PointFP& /*point*/,
                                                   const AffineTransform& /*transform*/) {
  throw Result(KErrorUnimplemented);
}

Result C8BitMonoBitmapGraphicsContext::DrawRect(const Rect& rect) {
  Sync();
  Rect area = rect;
  // Rows and columns are addressed directly from this area, so the clip must lie within the
  // bitmap.
  area.Intersection(Clip());
  if (area.IsEmpty()) return KErrorNone;
  const int count = area.maxX - area.minX;
  const PaintServer* server = CurrentPaint().paintServer.get();
  for (int y = area.minY; y < area.maxY; y++) {
    uint8_t* p = Pixels()->Row(static_cast<uint32_t>(y)) + area.minX;
    if (!server) {
      if (m_opacity == 255) {
        std::memset(p, m_grey, static_cast<size_t>(count));
      } else {
        // Grey 255 at opacity 128 over a 0 byte gives (255 * 128 + 255) >> 8 = 128.
        for (int k = 0; k < count; k++) p[k] = BlendByte(p[k], m_grey, m_opacity);
      }
      continue;
    }
    Color colors[PaintServer::KColorRun];
    for (int done = 0; done < count;) {
      const int n = std::min(PaintServer::KColorRun, count - done);
      server->Colors(area.minX + done, y, n, colors);
      for (int k = 0; k < n; k++, done++) PutByte(p[done], Luminance(colors[k]), colors[k].Alpha());
    }
  }
  return KErrorNone;
}

Result C8BitMonoBitmapGraphicsContext::DrawShape(const MPath& path) {
  // Fetched first, so that a missing engine throws before any state or pixel changes.
  TAntiAliasRender& renderer = Renderer();
  Sync();
  T8BitRaster raster(Pixels()->RowBytes(), Pixels()->Data(), Clip(), m_grey, m_opacity,
                     CurrentPaint().paintServer.get());
  renderer.Render(path, raster);
  return KErrorNone;
}

// Works on the given bitmap alone, with its own renderer and without the context's clip, paint or
// engine.
Result C8BitMonoBitmapGraphicsContext::DrawShape(VeldspireCore::Bitmap& bitmap, const MPath& path, Color color) {
  if (bitmap.Type() != BitmapType::KMono8Bit) throw Result(KErrorInvalidArgument);
  if (!bitmap.Data() || bitmap.IsEmpty()) return KErrorNone;
  // One byte per pixel within the two limits: 50 x 50 is raised from 2,500 to 10,000, and 5000 x
  // 5000 is cut from 25,000,000 to 16,777,216.
  const int64_t bytes = std::clamp<int64_t>(int64_t{bitmap.Width()} * bitmap.Height(), KMinCellBuffer, KMaxCellBuffer);
  // Declared before the renderer that works in it, so it is destroyed after it.
  std::vector<uint8_t> buffer(static_cast<size_t>(bytes));
  TAntiAliasRender renderer(buffer.data(), static_cast<int>(bytes));
  // Bitmap sizes are unsigned while Rect holds signed 32-bit values, so larger sizes are capped
  // before the cast.
  const Rect clip(0, 0, static_cast<int32_t>(std::min<uint32_t>(bitmap.Width(), INT32_MAX)),
                  static_cast<int32_t>(std::min<uint32_t>(bitmap.Height(), INT32_MAX)));
  // The opacity is fixed at 255; the alpha of the colour passed in is not used.
  T8BitRaster raster(bitmap.RowBytes(), bitmap.Data(), clip, Luminance(color), 255, nullptr);
  renderer.Render(path, raster);
  return KErrorNone;
}

// Uses the source as a mask for the current paint: a set bit paints at the paint's full strength,
// a byte scales it, and a zero of either kind leaves the destination as it was.
Result C8BitMonoBitmapGraphicsContext::DrawBitmap(const BitmapView& bitmap, const Point& topLeft) {
  const uint32_t type = bitmap.Type().Value();
  if (type != BitmapType::KMono1Bit && type != BitmapType::KMono8Bit) throw Result(KErrorUnimplemented);
  Sync();
  Rect area;
  if (!bitmap.Data() || !Pixel32::PlaceBlock(topLeft.x, topLeft.y, bitmap.Width(), bitmap.Height(), Clip(), area))
    return KErrorNone;
  const PaintServer* server = CurrentPaint().paintServer.get();
  const int count = area.maxX - area.minX;
  Color colors[PaintServer::KColorRun];
  for (int y = area.minY; y < area.maxY; y++) {
    const uint8_t* s = bitmap.Row(static_cast<uint32_t>(y - topLeft.y));
    // The source column under the first painted pixel. With topLeft.x at -5 and the area starting
    // at 0 it is 5, so the part cut off on the left is skipped.
    const int64_t first = int64_t{area.minX} - topLeft.x;
    uint8_t* p = Pixels()->Row(static_cast<uint32_t>(y)) + area.minX;
    for (int done = 0; done < count;) {
      const int n = std::min(PaintServer::KColorRun, count - done);
      if (server) server->Colors(area.minX + done, y, n, colors);
      for (int k = 0; k < n; k++, done++) {
        const int64_t sx = first + done;
        // Bits run from the highest down: column 10 is in byte 1 under mask 0x80 >> 2 = 0x20.
        if (type == BitmapType::KMono1Bit) {
          // A set bit paints its pixel as a rectangle would.
          if (!(s[sx >> 3] & (0x80 >> (sx & 7)))) continue;
          if (server)
            PutByte(p[done], Luminance(colors[k]), colors[k].Alpha());
          else
            PutByte(p[done], m_grey, m_opacity);
          continue;
        }
        const int b = s[sx];
        if (!b) continue;
        if (server)
          PutByte(p[done], Luminance(colors[k]), MulByte(b, colors[k].Alpha()));
        else if (m_opacity == 255)
          PutByte(p[done], m_grey, b);
        else
          p[done] = BlendByte(p[done], m_grey, MulByte(m_opacity, b));
      }
    }
  }
  return KErrorNone;
}

// Stamps one value wherever the source is not zero, without blending. The size of a source byte
// does not matter, and neither does the paint.
Result C8BitMonoBitmapGraphicsContext::DrawBitmapZ(const BitmapView& source, const Point& topLeft, int value) {
  const uint32_t type = source.Type().Value();
  if (type != BitmapType::KMono1Bit && type != BitmapType::KMono8Bit) throw Result(KErrorUnimplemented);
  Sync();
  Rect area;
  if (!source.Data() || !Pixel32::PlaceBlock(topLeft.x, topLeft.y, source.Width(), source.Height(), Clip(), area))
    return KErrorNone;
  // Only the low byte is kept, so 300 is stored as 44 and 256 as 0.
  const auto byte = static_cast<uint8_t>(value & 0xFF);
  for (int y = area.minY; y < area.maxY; y++) {
    const uint8_t* s = source.Row(static_cast<uint32_t>(y - topLeft.y));
    uint8_t* p = Pixels()->Row(static_cast<uint32_t>(y));
    for (int x = area.minX; x < area.maxX; x++) {
      const int64_t sx = int64_t{x} - topLeft.x;
      const bool set = type == BitmapType::KMono1Bit ? (s[sx >> 3] & (0x80 >> (sx & 7))) != 0 : s[sx] != 0;
      if (set) p[x] = byte;
    }
  }
  return KErrorNone;
}

// A byte equal to the threshold does not count, so threshold 0 finds any non-zero pixel. An area
// that is empty after clipping gives false.
bool C8BitMonoBitmapGraphicsContext::TestRect(const Rect& rect, int threshold) const {
  Rect area = rect;
  area.Intersection(Clip());
  if (area.IsEmpty()) return false;
  for (int y = area.minY; y < area.maxY; y++) {
    const uint8_t* p = Pixels()->Row(static_cast<uint32_t>(y));
    for (int x = area.minX; x < area.maxX; x++) {
      if (p[x] > threshold) return true;
    }
  }
  return false;
}

// Runs the path through the renderer as drawing does, but with a raster that only reads. Threshold
// 1 asks for any non-zero pixel under the shape.
bool C8BitMonoBitmapGraphicsContext::TestShape(const MPath& path, int threshold) const {
  TAntiAliasRender& renderer = Renderer();
  T8BitTestZRaster raster(Pixels()->RowBytes(), Pixels()->Data(), Clip(), threshold);
  renderer.Render(path, raster);
  return raster.Hit();
}

// Without clip the point may lie outside the clip, but it is still held to the bitmap. The
// negative checks come before the unsigned casts, which would turn -1 into a huge value.
bool C8BitMonoBitmapGraphicsContext::TestPoint(const Point& point, bool clip, int threshold) const {
  if (clip && !Clip().Contains(point)) return false;
  // A point outside the bitmap holds nothing.
  if (point.x < 0 || point.y < 0 || uint32_t(point.x) >= Pixels()->Width() || uint32_t(point.y) >= Pixels()->Height())
    return false;
  return Pixels()->Row(static_cast<uint32_t>(point.y))[point.x] > threshold;
}

// Returns 2 when the source does not fit wholly inside the bitmap, 1 when a set source pixel lies
// over a byte above the threshold, and 0 otherwise. Parts outside the clip are not compared.
int C8BitMonoBitmapGraphicsContext::TestBitmap(const BitmapView& source, const Point& topLeft, int threshold) {
  const uint32_t type = source.Type().Value();
  if (type != BitmapType::KMono1Bit && type != BitmapType::KMono8Bit && type != BitmapType::KColor32Bit)
    throw Result(KErrorUnimplemented);
  // Tested before the clip, so a source that sticks out gives 2 whatever lies beneath it. In a
  // bitmap 100 wide, a source 20 wide fits at x = 80 and gives 2 at x = 81. The sums are made in
  // 64 bits so they cannot wrap.
  if (topLeft.x < 0 || topLeft.y < 0 || int64_t{topLeft.x} + source.Width() > Pixels()->Width() ||
      int64_t{topLeft.y} + source.Height() > Pixels()->Height())
    return 2;
  Rect area;
  if (!source.Data() || !Pixel32::PlaceBlock(topLeft.x, topLeft.y, source.Width(), source.Height(), Clip(), area))
    return 0;
  for (int y = area.minY; y < area.maxY; y++) {
    const uint8_t* s = source.Row(static_cast<uint32_t>(y - topLeft.y));
    const uint8_t* p = Pixels()->Row(static_cast<uint32_t>(y));
    for (int x = area.minX; x < area.maxX; x++) {
      const int64_t sx = int64_t{x} - topLeft.x;
      bool set;
      // For 32-bit sources any non-zero byte counts, not just alpha, so a pixel with alpha 0 and
      // red 255 is set.
      if (type == BitmapType::KMono1Bit)
        set = (s[sx >> 3] & (0x80 >> (sx & 7))) != 0;
      else if (type == BitmapType::KMono8Bit)
        set = s[sx] != 0;
      else
        set = Pixel32::Load(s + sx * 4) != 0;
      if (set && p[x] > threshold) return 1;
    }
  }
  return 0;
}

}  // namespace VeldspireCore
