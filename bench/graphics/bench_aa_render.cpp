// The scan converter on large polygons, many small glyph-like shapes and
// curves, drawing into an 8-bit coverage buffer.
#include "graphics/veldspire_aa_render.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "geometry/veldspire_outline.h"

using namespace VeldspireCore;

namespace {

// Times TAntiAliasRender turning outlines into runs of coverage. Each benchmark builds its
// outlines, a KEngineBuffer-byte work buffer, one renderer and one raster before the timed loop,
// so the loop holds only Render calls. Render passes its runs to TByteRaster, which stores them as
// bytes. The pixels are not cleared between iterations; each run overwrites what was there, so old
// contents do not change the work done.
constexpr int KEngineBuffer = 65536;

// Writes each run's coverage into a byte per pixel.
class TByteRaster : public MRaster {
 public:
  TByteRaster(int width, int height)
      : m_clip(0, 0, width, height), m_width(width), m_pixels(static_cast<size_t>(width) * height) {}
  // Does no clipping of its own: y and every run must already lie inside Clip(), since memset
  // writes straight into the row.
  void DrawSpan(int y, int count, const TRasterSpan* spans) override {
    uint8_t* row = m_pixels.data() + static_cast<size_t>(y) * m_width;
    for (int i = 0; i < count; i++)
      std::memset(row + spans[i].x, spans[i].coverage, static_cast<size_t>(spans[i].length));
  }
  const Rect& Clip() const override { return m_clip; }

 private:
  Rect m_clip;
  int m_width;
  std::vector<uint8_t> m_pixels;
};

// Takes pixels and rounds to the nearest 64th, the unit of outline coordinates: 1.5 becomes 96.
OutlinePoint P(double x, double y, PointType type = PointType::OnCurve) {
  return OutlinePoint(static_cast<int32_t>(std::lround(x * 64)), static_cast<int32_t>(std::lround(y * 64)), type);
}

// A star of `points` spikes filling most of a square of `size` pixels.
Outline Star(double size, int points) {
  Outline outline;
  Contour& c = outline.AppendContour();
  const double centre = size / 2;
  for (int i = 0; i < points * 2; i++) {
    // Odd vertices are the tips and even ones the notches. At size 1024 the tips lie 460.8 from
    // the centre at 512, so the star stays within 51.2 to 972.8.
    const double r = (i % 2 ? 0.45 : 0.2) * size;
    const double a = i * 3.14159265358979 / points;
    c.AppendPoint(P(centre + r * std::cos(a), centre + r * std::sin(a)));
  }
  c.SetClosed(true);
  return outline;
}

// A ring of quadratic arcs, like the outline of an "o", with a stem beside it.
void AppendGlyph(Outline& outline, double x, double y, double size) {
  // The second, smaller ring is the hole. It runs in the opposite direction, so the windings
  // cancel inside it under the non-zero rule.
  for (const double r : {size * 0.4, size * 0.25}) {
    Contour& c = outline.AppendContour();
    const double cx = x + size * 0.5, cy = y + size * 0.5;
    const int arcs = 8;
    for (int i = 0; i < arcs; i++) {
      const double a = 2 * 3.14159265358979 * i / arcs * (r < size * 0.3 ? -1 : 1);
      // The control point sits half a step on: with 8 arcs, a moves by 45 degrees and b is 22.5
      // degrees past it.
      const double b = a + 3.14159265358979 / arcs * (r < size * 0.3 ? -1 : 1);
      c.AppendPoint(P(cx + r * std::cos(a), cy + r * std::sin(a)));
      // The factor 1.08 pushes the control point outside the circle so that the arc bulges back
      // onto it: its middle lies at about 0.5 * 0.924 + 0.5 * 1.08 = 1.002 r.
      c.AppendPoint(P(cx + r * 1.08 * std::cos(b), cy + r * 1.08 * std::sin(b), PointType::Quadratic));
    }
    c.SetClosed(true);
  }
  // Overlaps the ring between 0.85 and 0.9 of the size. It turns the same way as the outer ring,
  // so the overlap stays filled.
  Contour& stem = outline.AppendContour();
  stem.AppendPoint(P(x + size * 0.85, y));
  stem.AppendPoint(P(x + size, y));
  stem.AppendPoint(P(x + size, y + size));
  stem.AppendPoint(P(x + size * 0.85, y + size));
  stem.SetClosed(true);
}

// A circle of four cubic arcs.
void AppendCircle(Outline& outline, double cx, double cy, double r) {
  // The usual control distance for a quarter circle as a cubic; for r = 64 it is about 35.3.
  const double k = 0.5522847498 * r;
  Contour& c = outline.AppendContour();
  c.AppendPoint(P(cx + r, cy));
  c.AppendPoint(P(cx + r, cy + k, PointType::Cubic));
  c.AppendPoint(P(cx + k, cy + r, PointType::Cubic));
  c.AppendPoint(P(cx, cy + r));
  c.AppendPoint(P(cx - k, cy + r, PointType::Cubic));
  c.AppendPoint(P(cx - r, cy + k, PointType::Cubic));
  c.AppendPoint(P(cx - r, cy));
  c.AppendPoint(P(cx - r, cy - k, PointType::Cubic));
  c.AppendPoint(P(cx - k, cy - r, PointType::Cubic));
  c.AppendPoint(P(cx, cy - r));
  c.AppendPoint(P(cx + k, cy - r, PointType::Cubic));
  // The last arc has no end point of its own: closing the contour ends it on the first point.
  c.AppendPoint(P(cx + r, cy - k, PointType::Cubic));
  c.SetClosed(true);
}

}  // namespace

// One large polygon, drawn in bands of sorted cells.
static void BM_LargePolygon(benchmark::State& state) {
  const int size = static_cast<int>(state.range(0));
  const Outline star = Star(size, 40);
  std::vector<uint8_t> buffer(KEngineBuffer);
  TAntiAliasRender render(buffer.data(), KEngineBuffer);
  TByteRaster raster(size, size);
  for (auto _ : state) render.Render(star, raster);
  // Counts the pixels of the whole square, not just those the star covers.
  state.SetItemsProcessed(int64_t(state.iterations()) * size * size);
}
BENCHMARK(BM_LargePolygon)->Arg(256)->Arg(1024)->Arg(2048);

// Many glyph-sized shapes of quadratic arcs, each drawn on its own as text
// drawing does.
static void BM_SmallGlyphs(benchmark::State& state) {
  const double size = static_cast<double>(state.range(0));
  std::vector<Outline> glyphs;
  for (int i = 0; i < 400; i++) {
    Outline glyph;
    // Lays the glyphs out in 40 columns and 10 rows, with shifts that vary their position within a
    // pixel. At size 12, glyph 83 is in column 3, row 2, at x = 42 + 1.8 and y = 28 + 0.6.
    AppendGlyph(glyph, (i % 40) * (size + 2) + 0.3 * (i % 7), (i / 40) * (size + 2) + 0.2 * (i % 5), size);
    glyphs.push_back(glyph);
  }
  std::vector<uint8_t> buffer(KEngineBuffer);
  TAntiAliasRender render(buffer.data(), KEngineBuffer);
  TByteRaster raster(static_cast<int>(40 * (size + 2) + 4), static_cast<int>(10 * (size + 2) + 4));
  for (auto _ : state)
    for (const Outline& glyph : glyphs) render.Render(glyph, raster);
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(glyphs.size()));
}
BENCHMARK(BM_SmallGlyphs)->Arg(12)->Arg(24)->Arg(48);

// Circles of cubic arcs, small to large.
static void BM_CubicCircles(benchmark::State& state) {
  const double radius = static_cast<double>(state.range(0));
  Outline circles;
  // All 16 circles share one outline and nearly coincide, so edges crowd together and windings add
  // up.
  for (int i = 0; i < 16; i++) AppendCircle(circles, radius + 1 + (i % 4) * 0.25, radius + 1 + i * 0.125, radius);
  std::vector<uint8_t> buffer(KEngineBuffer);
  TAntiAliasRender render(buffer.data(), KEngineBuffer);
  // Leaves room for the shifts: at radius 8 the raster is 24 wide, and the furthest edge is at
  // 18.875.
  const int size = static_cast<int>(radius * 2 + 8);
  TByteRaster raster(size, size);
  for (auto _ : state) render.Render(circles, raster);
  state.SetItemsProcessed(int64_t(state.iterations()) * 16);
}
BENCHMARK(BM_CubicCircles)->Arg(8)->Arg(64)->Arg(400);
