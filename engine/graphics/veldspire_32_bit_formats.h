// The pixel pipeline of the 32-bit colour context, built like AGG's pixel
// formats: a paint blends coverages in its colour, a source format blends one
// row of a bitmap of its format, a texture sampler blends one pixel of a
// mapped texture, and one loop each places a bitmap or walks a texture. The
// classes are joined by templates, so every per-pixel call is inline; the
// paint and the format are chosen once per drawing call.
#pragma once

#include <algorithm>
#include <cstdint>

#include "base/veldspire_rect.h"
#include "base/veldspire_result.h"
#include "geometry/veldspire_transform.h"
#include "graphics/veldspire_32_bit_pixel.h"
#include "graphics/veldspire_bitmap.h"
#include "graphics/veldspire_paint.h"

namespace VeldspireCore::Pixel32 {

// Paint-server colours are fetched for this many pixels at a time.
constexpr int KColorRun = 64;

// ---------------------------------------------------------------------------
// Paints. Span blends `count` pixels from (x, y) at one coverage (1..255);
// Coverages blends them at a coverage each, where 0 leaves a pixel alone.

// An opaque plain colour: a pixel it covers fully gets the fill pixel.
struct TOpaquePaint {
  uint32_t fill;  // the colour as an opaque pixel
  uint8_t blue, green, red;

  void Pixel(uint32_t& p, uint32_t coverage) const noexcept {
    if (coverage >= 255)
      p = fill;
    else
      p = Blend(p, MulAll(fill, coverage));
  }
  void Span(uint32_t* p, int, int, int count, uint32_t coverage) const noexcept {
    // Most runs of a shape's edges are single pixels.
    if (count == 1) {
      Pixel(*p, coverage);
      return;
    }
    if (coverage >= 255) {
      std::fill_n(p, count, fill);
      return;
    }
    // The fill pixel's bytes times the coverage: the same bytes as
    // ColorSource(coverage, blue, green, red) in two multiplications.
    const uint32_t source = MulAll(fill, coverage);
    for (int k = 0; k < count; k++) p[k] = Blend(p[k], source);
  }
  void Coverages(uint32_t* p, int, int, int count, const uint8_t* coverage) const noexcept {
    for (int k = 0; k < count; k++)
      if (coverage[k]) Pixel(p[k], coverage[k]);
  }
};

// A plain colour whose alpha is below 255; alpha 0 still blends, which
// clears the reservations of the empty pixels it covers.
struct TTranslucentPaint {
  uint8_t alpha;
  uint8_t blue, green, red;

  void Pixel(uint32_t& p, uint32_t coverage) const noexcept {
    p = Blend(p, ColorSource(static_cast<uint32_t>(MulByte(static_cast<int>(alpha), static_cast<int>(coverage))), blue,
                             green, red));
  }
  void Span(uint32_t* p, int, int, int count, uint32_t coverage) const noexcept {
    const auto m = static_cast<uint32_t>(MulByte(static_cast<int>(alpha), static_cast<int>(coverage)));
    const uint32_t source = ColorSource(m, blue, green, red);
    for (int k = 0; k < count; k++) p[k] = Blend(p[k], source);
  }
  void Coverages(uint32_t* p, int, int, int count, const uint8_t* coverage) const noexcept {
    for (int k = 0; k < count; k++)
      if (coverage[k]) Pixel(p[k], coverage[k]);
  }
};

// A paint server's colours (premultiplied) at the paint colour's alpha.
struct TServerPaint {
  const PaintServer* server;
  uint8_t alpha;

  void Span(uint32_t* p, int x, int y, int count, uint32_t coverage) const {
    Run<false>(p, x, y, count, nullptr, Multiplier(coverage));
  }
  void Coverages(uint32_t* p, int x, int y, int count, const uint8_t* coverage) const {
    Run<true>(p, x, y, count, coverage, 0);
  }

 private:
  uint32_t Multiplier(uint32_t coverage) const noexcept {
    return alpha == 255 ? coverage
                        : static_cast<uint32_t>(MulByte(static_cast<int>(alpha), static_cast<int>(coverage)));
  }
  // With KEach, each pixel at its own coverage (0 skipped); otherwise all at
  // the multiplier m.
  template <bool KEach>
  void Run(uint32_t* p, int x, int y, int count, const uint8_t* coverage, uint32_t m) const {
    Color colors[KColorRun];
    for (int done = 0; done < count;) {
      const int n = std::min(KColorRun, count - done);
      server->Colors(x + done, y, n, colors);
      for (int k = 0; k < n; k++, done++) {
        if constexpr (KEach) {
          if (!coverage[done]) continue;
          m = Multiplier(coverage[done]);
        }
        uint32_t source = FromColor(colors[k]);
        if (m != 255) source = MulAll(source, m);
        p[done] = Blend(p[done], source);
      }
    }
  }
};

// A plain paint colour: its alpha, its straight channels and the pixel an
// opaque paint stores where it covers fully.
struct TPaintColor {
  uint8_t alpha;
  uint32_t fill;
  uint8_t blue, green, red;
};

// Calls f with the paint of a plain colour.
template <class F>
void WithColorPaint(const TPaintColor& color, F&& f) {
  if (color.alpha == 255)
    f(TOpaquePaint{color.fill, color.blue, color.green, color.red});
  else
    f(TTranslucentPaint{color.alpha, color.blue, color.green, color.red});
}

// Calls f with the paint of a paint server, when there is one, or of a plain
// colour.
template <class F>
void WithPaint(const PaintServer* server, const TPaintColor& color, F&& f) {
  if (server)
    f(TServerPaint{server, color.alpha});
  else
    WithColorPaint(color, f);
}

// ---------------------------------------------------------------------------
// Source formats. Row blends one row of a placed source bitmap.

// One row of a source bitmap over the destination.
struct TSourceRow {
  uint32_t* pixels;       // the destination pixels
  const uint8_t* source;  // the source row
  int64_t column;         // the source column under the first pixel
  int x;                  // the destination position of the first pixel
  int y;
  int count;  // pixels in the row
};

// Blends `bitmap`, placed with its top left pixel at topLeft, onto the
// pixels of `target` (a 32-bit bitmap) within `clip`, a row at a time.
template <class TFormat>
void BlendBitmapRows(const BitmapView& target, const Rect& clip, const BitmapView& bitmap, const Point& topLeft,
                     TFormat&& format) {
  Rect area;
  if (!bitmap.Data() || !PlaceBlock(topLeft.x, topLeft.y, bitmap.Width(), bitmap.Height(), clip, area)) return;
  TSourceRow row{nullptr, nullptr, int64_t{area.minX} - topLeft.x, area.minX, 0, area.maxX - area.minX};
  for (int y = area.minY; y < area.maxY; y++) {
    row.pixels = reinterpret_cast<uint32_t*>(target.Row(static_cast<uint32_t>(y))) + area.minX;
    row.source = bitmap.Row(static_cast<uint32_t>(int64_t{y} - topLeft.y));
    row.y = y;
    format.Row(row);
  }
}

// 1-bit mono: set bits are painted at full coverage, a block at a time.
template <class TPaint>
struct TMono1BitFormat {
  TPaint paint;

  void Row(const TSourceRow& row) const {
    const TPaint local = paint;  // not reloaded after each pixel stored
    uint8_t coverage[256];
    for (int done = 0; done < row.count;) {
      const int n = std::min(256, row.count - done);
      for (int k = 0; k < n; k++) {
        const int64_t bit = row.column + done + k;
        coverage[k] = (row.source[bit >> 3] & (0x80 >> (bit & 7))) ? 255 : 0;
      }
      local.Coverages(row.pixels + done, row.x + done, row.y, n, coverage);
      done += n;
    }
  }
};

// 8-bit mono: each byte is the coverage of the paint.
template <class TPaint>
struct TMono8BitFormat {
  TPaint paint;

  void Row(const TSourceRow& row) const {
    const TPaint local = paint;  // not reloaded after each pixel stored
    local.Coverages(row.pixels, row.x, row.y, row.count, row.source + row.column);
  }
};

// Deduction guides for the paint-parameterised formats, for compilers that
// do not deduce an aggregate's template arguments from its initialiser.
template <class TPaint>
TMono1BitFormat(TPaint) -> TMono1BitFormat<TPaint>;
template <class TPaint>
TMono8BitFormat(TPaint) -> TMono8BitFormat<TPaint>;

// 24-bit colour, opaque, at the paint colour's alpha (1..255).
struct TColor24BitFormat {
  uint8_t alpha;

  void Row(const TSourceRow& row) const noexcept {
    const uint8_t* s = row.source + row.column * 3;
    uint32_t* p = row.pixels;
    if (alpha == 255) {
      for (int k = 0; k < row.count; k++, s += 3) p[k] = Make(255, s[0], s[1], s[2]);
    } else {
      for (int k = 0; k < row.count; k++, s += 3) p[k] = Blend(p[k], ColorSource(alpha, s[0], s[1], s[2]));
    }
  }
};

// 32-bit colour, premultiplied, at the paint colour's alpha (1..255); empty
// source pixels leave the destination alone.
struct TColor32BitFormat {
  uint8_t alpha;

  void Row(const TSourceRow& row) const noexcept {
    const uint8_t* s = row.source + row.column * 4;
    uint32_t* p = row.pixels;
    for (int k = 0; k < row.count; k++, s += 4) {
      // Runs of empty source pixels (a sparse layer) are passed 8 at a time.
      while (k + 8 <= row.count && EmptyPixels8(s)) {
        k += 8;
        s += 32;
      }
      if (k == row.count) break;
      uint32_t source = Load(s);
      if (!Alpha(source)) continue;
      if (alpha != 255) source = MulAll(source, alpha);
      p[k] = Blend(p[k], source);
    }
  }
};

// 8-bit palette indices: index 0 and transparent entries draw nothing. The
// last index met is remembered across rows. Throws Result 10 at an index
// beyond the palette; pixels drawn before stay drawn.
class TPalette8BitFormat {
 public:
  explicit TPalette8BitFormat(const Palette* palette) noexcept
      : m_colors(palette ? palette->data() : nullptr), m_size(palette ? palette->size() : 0) {}

  void Row(const TSourceRow& row) {
    // The state is kept in locals over the row: stores to the pixels could
    // otherwise alias it.
    int lastIndex = m_lastIndex;
    int action = m_action;
    uint32_t pixel = m_pixel;
    const uint8_t* s = row.source + row.column;
    uint32_t* p = row.pixels;
    for (int k = 0; k < row.count; k++) {
      const int index = s[k];
      if (index == 0) continue;
      if (index != lastIndex) {
        lastIndex = index;
        Prepare(index, action, pixel);
      }
      if (action == KStore)
        p[k] = pixel;
      else if (action == KBlend)
        p[k] = Blend(p[k], pixel);
    }
    m_lastIndex = lastIndex;
    m_action = action;
    m_pixel = pixel;
  }

 private:
  // What the last index draws: nothing, a stored pixel or a blended source.
  enum { KSkip, KStore, KBlend };

  // The action and pixel of a palette index; throws at an index beyond the
  // palette.
  void Prepare(int index, int& action, uint32_t& pixel) const {
    if (static_cast<size_t>(index) >= m_size) throw Result(KErrorCorrupt);
    const Color color = m_colors[index];
    const auto alpha = static_cast<uint32_t>(color.Alpha());
    const auto blue = static_cast<uint32_t>(color.Blue());
    const auto green = static_cast<uint32_t>(color.Green());
    const auto red = static_cast<uint32_t>(color.Red());
    if (alpha == 0) {
      action = KSkip;
    } else if (alpha == 255) {
      action = KStore;
      pixel = Make(255, blue, green, red);
    } else {
      action = KBlend;
      pixel = ColorSource(alpha, blue, green, red);
    }
  }

  const Color* m_colors;
  size_t m_size;
  int m_lastIndex = -1;
  int m_action = KSkip;
  uint32_t m_pixel = 0;
};

// 32-bit colour drawn as a tint of the paint colour (straight channels) by
// its luminance: black gives the paint colour, white gives white.
struct TTintFormat {
  uint8_t alpha;
  uint8_t blue, green, red;

  void Row(const TSourceRow& row) const noexcept;
};

// An 8-bit blurred glyph as a glow: each byte is the coverage of the glow
// colour. A pixel painted fully in the paint colour (`keep`) is never
// covered.
struct TGlowFormat {
  uint32_t keep;
  uint32_t fill;  // the glow colour as an opaque pixel
  uint8_t blue, green, red;
  bool white;

  void Row(const TSourceRow& row) const noexcept {
    const uint8_t* s = row.source + row.column;
    uint32_t* p = row.pixels;
    const uint32_t keepPixel = keep;
    const uint32_t fillPixel = fill;
    for (int k = 0; k < row.count; k++) {
      const uint32_t e = s[k];
      if (!e || p[k] == keepPixel) continue;
      if (e == 255) {
        p[k] = fillPixel;
      } else if (white) {
        p[k] = Blend(p[k], e * 0x01010101u);
      } else {
        p[k] = Blend(p[k], ColorSource(e, blue, green, red));
      }
    }
  }
};

// ---------------------------------------------------------------------------
// Texture samplers. Pixel blends the sample at source position (u, v),
// 0 <= u < width, 0 <= v < height, onto a pixel.

// For every pixel of `box` in `target` (a 32-bit bitmap) that is not equal
// to `mask` and whose position, mapped through `inverse`, lands on a
// width x height source: sampler.Pixel(pixel, u, v).
template <class TSampler>
void BlendTexturePixels(const BitmapView& target, const Rect& box, const AffineTransform& inverse, uint32_t mask,
                        double width, double height, const TSampler& sampler) {
  const TSampler local = sampler;  // not reloaded after each pixel stored
  for (int y = box.minY; y < box.maxY; y++) {
    auto* p = reinterpret_cast<uint32_t*>(target.Row(static_cast<uint32_t>(y)));
    const double rowU = inverse.c * y + inverse.tx;
    const double rowV = inverse.d * y + inverse.ty;
    for (int x = box.minX; x < box.maxX; x++) {
      if (p[x] == mask) continue;
      const double u = inverse.a * x + rowU;
      const double v = inverse.b * x + rowV;
      if (!(u >= 0 && u < width && v >= 0 && v < height)) continue;
      local.Pixel(p[x], u, v);
    }
  }
}

// The sample of an 8-bit bitmap at (u, v), interpolated between the four
// neighbours; at the last column or row the missing neighbours repeat the
// existing ones.
inline double BilinearSample(const BitmapView& bitmap, double u, double v) noexcept {
  const auto i = static_cast<uint32_t>(u);
  const auto j = static_cast<uint32_t>(v);
  const double fx = u - i;
  const double fy = v - j;
  const uint8_t* row = bitmap.Row(j);
  const double s00 = row[i];
  const bool right = u < double(bitmap.Width()) - 1;
  const bool down = v < double(bitmap.Height()) - 1;
  const double s10 = right ? row[i + 1] : s00;
  const double s01 = down ? bitmap.Row(j + 1)[i] : s00;
  const double s11 = down ? (right ? bitmap.Row(j + 1)[i + 1] : s01) : s10;
  return (s10 * fx + s00 * (1 - fx)) * (1 - fy) + (s01 * (1 - fx) + s11 * fx) * fy;
}

// The byte of an 8-bit bitmap at (u, v), nearest below.
inline uint32_t NearestSample(const BitmapView& bitmap, double u, double v) noexcept {
  return bitmap.Row(static_cast<uint32_t>(v))[static_cast<uint32_t>(u)];
}

// An 8-bit coverage texture in a plain paint colour; magnified textures are
// sampled bilinearly.
template <class TPaint>
struct TCoverageTexture {
  const BitmapView& bitmap;
  bool magnified;
  TPaint paint;

  void Pixel(uint32_t& p, double u, double v) const noexcept {
    const uint32_t coverage =
        magnified ? static_cast<uint32_t>(BilinearSample(bitmap, u, v)) : NearestSample(bitmap, u, v);
    if (coverage) paint.Pixel(p, coverage);
  }
};

template <class TPaint>
TCoverageTexture(const BitmapView&, bool, TPaint) -> TCoverageTexture<TPaint>;

// An 8-bit texture of indices into a table of premultiplied colours (a
// palette, or a paint server's ramp of 256), at the paint colour's alpha.
// With `bilinear` (a magnified ramp) the colour between two entries is
// blended. Throws Result 10 at an index beyond a short palette.
struct TColorTableTexture {
  const BitmapView& bitmap;
  const Color* table;
  size_t tableSize;
  bool bilinear;
  uint8_t alpha;

  void Pixel(uint32_t& p, double u, double v) const {
    Color color;
    if (bilinear) {
      const double value = BilinearSample(bitmap, u, v);
      const auto index = static_cast<uint32_t>(value);
      if (!index) return;
      color = table[index];
      const double fraction = value - index;
      if (index < 255 && table[index + 1].Value() != color.Value() && fraction > 0)
        color.Blend(table[index + 1], static_cast<int>(fraction * 255));
    } else {
      const uint32_t index = NearestSample(bitmap, u, v);
      if (!index) return;
      // An index beyond a short palette is corrupt data, as for palette
      // bitmaps; it is never read.
      if (index >= tableSize) throw Result(KErrorCorrupt);
      color = table[index];
    }
    if (color.Alpha() == 0) return;
    uint32_t source = FromColor(color);
    if (alpha != 255) source = MulAll(source, alpha);
    p = Blend(p, source);
  }
};

}  // namespace VeldspireCore::Pixel32
