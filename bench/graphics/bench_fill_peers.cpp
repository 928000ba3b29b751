// Filling shapes into a 32-bit bitmap: our scan converter and colour
// context side by side with AGG (rasterizer_scanline_aa with a solid
// renderer), cairo (an image surface) and FreeType's anti-aliased
// rasterizer (direct spans blended into the bitmap).
//
// The shape set: random polygons of 10, 20 and 40 vertices under the
// non-zero and even-odd rules, random closed paths of quadratic and of
// cubic arcs, and thick strokes, each fitting a square of 8 to 256 pixels
// placed at random in the bitmap. Strokes are the envelope of a random
// polyline made once by our stroker and then filled by every engine, so
// that only the filling is compared. Our converter has only the non-zero
// rule: even-odd shapes are filled by it under non-zero.
//
// Each benchmark draws one shape per iteration, cycling through a set of
// random shapes, so the time is the time per shape. The counter
// "coverage" is the mean coverage (0..255) of the set over the shapes'
// squares, each shape drawn alone in opaque white on an empty bitmap.
// The engines' Draw functions are kept out of line so that profilers
// (callgrind --toggle-collect) can single them out.
#include <agg_conv_curve.h>
#include <agg_path_storage.h>
#include <agg_pixfmt_rgba.h>
#include <agg_rasterizer_scanline_aa.h>
#include <agg_renderer_base.h>
#include <agg_renderer_scanline.h>
#include <agg_rendering_buffer.h>
#include <agg_scanline_p.h>
#include <benchmark/benchmark.h>
#include <cairo.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "framework/veldspire_engine.h"
#include "geometry/veldspire_envelope.h"
#include "geometry/veldspire_outline.h"
#include "graphics/veldspire_32_bit_color_graphics.h"
#include "graphics/veldspire_32_bit_pixel.h"

using namespace VeldspireCore;

namespace {

constexpr int KCanvas = 512;
constexpr int KShapesPerSet = 64;
constexpr int KColors = 16;

enum class TGeometry { Polygon, Quadratic, Cubic, Stroke };

struct TShapeKind {
  const char* name;
  TGeometry geometry;
  int vertices;
  bool evenOdd;
};

constexpr TShapeKind KKinds[] = {
    {"poly10_nz", TGeometry::Polygon, 10, false}, {"poly10_eo", TGeometry::Polygon, 10, true},
    {"poly20_nz", TGeometry::Polygon, 20, false}, {"poly20_eo", TGeometry::Polygon, 20, true},
    {"poly40_nz", TGeometry::Polygon, 40, false}, {"poly40_eo", TGeometry::Polygon, 40, true},
    {"quads", TGeometry::Quadratic, 8, false},    {"cubics", TGeometry::Cubic, 8, false},
    {"stroke", TGeometry::Stroke, 10, false},
};

constexpr int KSizes[] = {8, 16, 32, 64, 128, 256};

// One shape in 64ths of a pixel: closed contours of on-curve, quadratic
// and cubic control points, each contour starting on the curve.
struct TShape {
  std::vector<OutlinePoint> points;
  std::vector<size_t> ends;  // one past the last point of each contour
  bool evenOdd = false;
  Rect box;  // the square the shape was made in, in pixels
};

// The random shapes of one kind and size, at random places in the bitmap.
std::vector<TShape> MakeShapes(const TShapeKind& kind, int size) {
  std::mt19937 random(static_cast<uint32_t>(size * 131 + kind.vertices * 7 + static_cast<int>(kind.geometry)));
  std::uniform_real_distribution<double> place(0, KCanvas - size - 1);
  std::vector<TShape> shapes(KShapesPerSet);
  CEnvelope envelope;
  for (TShape& shape : shapes) {
    const double left = place(random), top = place(random);
    shape.box = Rect(static_cast<int32_t>(left), static_cast<int32_t>(top), static_cast<int32_t>(left) + size + 1,
                     static_cast<int32_t>(top) + size + 1);
    shape.evenOdd = kind.evenOdd;
    // Strokes keep their points half a pen width inside the square.
    const double pen = kind.geometry == TGeometry::Stroke ? std::max(1.0, size / 8.0) : 0.0;
    std::uniform_real_distribution<double> coordinate(pen / 2, size - pen / 2);
    auto point = [&](PointType type = PointType::OnCurve) {
      return OutlinePoint(static_cast<int32_t>((left + coordinate(random)) * 64),
                          static_cast<int32_t>((top + coordinate(random)) * 64), type);
    };
    switch (kind.geometry) {
      case TGeometry::Polygon:
        for (int i = 0; i < kind.vertices; i++) shape.points.push_back(point());
        shape.ends.push_back(shape.points.size());
        break;
      case TGeometry::Quadratic:
        for (int i = 0; i < kind.vertices; i++) {
          shape.points.push_back(point());
          shape.points.push_back(point(PointType::Quadratic));
        }
        shape.ends.push_back(shape.points.size());
        break;
      case TGeometry::Cubic:
        for (int i = 0; i < kind.vertices; i++) {
          shape.points.push_back(point());
          shape.points.push_back(point(PointType::Cubic));
          shape.points.push_back(point(PointType::Cubic));
        }
        shape.ends.push_back(shape.points.size());
        break;
      case TGeometry::Stroke: {
        Outline line;
        Contour& c = line.AppendContour();
        for (int i = 0; i < kind.vertices; i++) c.AppendPoint(point());
        c.SetClosed(false);
        CircularPen circular;
        circular.width = pen;
        envelope.Create(line, circular);
        for (size_t k = 0; k < envelope.Contours(); k++) {
          const ContourView contour = envelope.ContourByIndex(k);
          if (contour.PointCount() < 3) continue;
          for (size_t j = 0; j < contour.PointCount(); j++) shape.points.push_back(contour.Point(j));
          shape.ends.push_back(shape.points.size());
        }
        break;
      }
    }
  }
  return shapes;
}

// Walks the closed contours of a shape, points in 64ths of a pixel:
// path.Move(p) at each contour's start, then path.Line(p), path.Quad(c, p)
// or path.Cubic(c1, c2, p) for each arc, the last ending on the start, and
// path.Close().
template <class TPath>
void WalkShape(const TShape& shape, TPath&& path) {
  size_t start = 0;
  for (size_t end : shape.ends) {
    auto at = [&](size_t k) { return shape.points[k == end ? start : k]; };
    path.Move(at(start));
    for (size_t k = start + 1; k <= end;) {
      const OutlinePoint p = at(k);
      if (p.type == PointType::Quadratic) {
        path.Quad(p, at(k + 1));
        k += 2;
      } else if (p.type == PointType::Cubic) {
        path.Cubic(p, at(k + 1), at(k + 2));
        k += 3;
      } else {
        if (k != end) path.Line(p);
        k++;
      }
    }
    path.Close();
    start = end;
  }
}

// Opaque colours as 0xAABBGGRR.
uint32_t ShapeColor(int index) {
  static constexpr uint32_t KPalette[KColors] = {0xFF2040C0, 0xFF40C020, 0xFFC02040, 0xFF808080, 0xFF10E0E0, 0xFFE010E0,
                                                 0xFFE0E010, 0xFF306090, 0xFF903060, 0xFF609030, 0xFF000000, 0xFFFFFFFF,
                                                 0xFF7F3F1F, 0xFF1F7F3F, 0xFF3F1F7F, 0xFFA0A0A0};
  return KPalette[index % KColors];
}

// The mean alpha of the bitmap's pixels inside the box.
double MeanAlpha(const uint8_t* data, int rowBytes, const Rect& box, int alphaByte) {
  int64_t sum = 0;
  for (int y = box.minY; y < box.maxY; y++)
    for (int x = box.minX; x < box.maxX; x++) sum += data[static_cast<ptrdiff_t>(y) * rowBytes + x * 4 + alphaByte];
  return static_cast<double>(sum) / (static_cast<double>(box.maxX - box.minX) * (box.maxY - box.minY));
}

// An engine draws shape i of its set into its bitmap; Probe draws it alone
// in opaque white on an empty bitmap and returns the mean alpha in its box.
class TOurs {
 public:
  explicit TOurs(const std::vector<TShape>& shapes)
      : m_engine(std::make_shared<CEngine>()), m_context(m_engine, KCanvas, KCanvas) {
    for (const TShape& shape : shapes) {
      Outline& outline = m_outlines.emplace_back();
      size_t start = 0;
      for (size_t end : shape.ends) {
        Contour& c = outline.AppendContour();
        for (size_t i = start; i < end; i++) c.AppendPoint(shape.points[i]);
        c.SetClosed(true);
        start = end;
      }
    }
  }
  [[gnu::noinline]] void Draw(int i) {
    m_context.SetColor(ShapeColor(i));
    m_context.DrawShape(m_outlines[static_cast<size_t>(i)]);
  }
  double Probe(int i, const Rect& box) {
    m_context.Clear();
    m_context.SetColor(0xFFFFFFFF);
    m_context.DrawShape(m_outlines[static_cast<size_t>(i)]);
    const Bitmap& b = *m_context.Bitmap();
    return MeanAlpha(b.Data(), b.RowBytes(), box, 0);
  }

 private:
  std::shared_ptr<CEngine> m_engine;
  C32BitColorBitmapGraphicsContext m_context;
  std::vector<Outline> m_outlines;
};

// AGG on the same pixel layout as ours: bytes alpha, blue, green, red,
// premultiplied.
class TAgg {
 public:
  using TPixelFormat = agg::pixfmt_abgr32_pre;
  using TRendererBase = agg::renderer_base<TPixelFormat>;

  explicit TAgg(const std::vector<TShape>& shapes)
      : m_pixels(static_cast<size_t>(KCanvas) * KCanvas * 4),
        m_buffer(m_pixels.data(), KCanvas, KCanvas, KCanvas * 4),
        m_format(m_buffer),
        m_renderer(m_format) {
    for (const TShape& shape : shapes) {
      struct TAggPath {
        agg::path_storage& path;
        void Move(const OutlinePoint& p) { path.move_to(p.x / 64.0, p.y / 64.0); }
        void Line(const OutlinePoint& p) { path.line_to(p.x / 64.0, p.y / 64.0); }
        void Quad(const OutlinePoint& c, const OutlinePoint& p) {
          path.curve3(c.x / 64.0, c.y / 64.0, p.x / 64.0, p.y / 64.0);
        }
        void Cubic(const OutlinePoint& c1, const OutlinePoint& c2, const OutlinePoint& p) {
          path.curve4(c1.x / 64.0, c1.y / 64.0, c2.x / 64.0, c2.y / 64.0, p.x / 64.0, p.y / 64.0);
        }
        void Close() { path.close_polygon(); }
      };
      WalkShape(shape, TAggPath{m_paths.emplace_back()});
      m_evenOdd.push_back(shape.evenOdd);
    }
  }
  [[gnu::noinline]] void Draw(int i) { Fill(i, ShapeColor(i)); }
  double Probe(int i, const Rect& box) {
    std::fill(m_pixels.begin(), m_pixels.end(), 0);
    Fill(i, 0xFFFFFFFF);
    return MeanAlpha(m_pixels.data(), KCanvas * 4, box, 0);
  }

 private:
  void Fill(int i, uint32_t color) {
    agg::conv_curve<agg::path_storage> curve(m_paths[static_cast<size_t>(i)]);
    m_rasterizer.reset();
    m_rasterizer.filling_rule(m_evenOdd[static_cast<size_t>(i)] ? agg::fill_even_odd : agg::fill_non_zero);
    m_rasterizer.add_path(curve);
    agg::render_scanlines_aa_solid(m_rasterizer, m_scanline, m_renderer,
                                   agg::rgba8(color & 0xFF, (color >> 8) & 0xFF, (color >> 16) & 0xFF, color >> 24));
  }

  std::vector<uint8_t> m_pixels;
  agg::rendering_buffer m_buffer;
  TPixelFormat m_format;
  TRendererBase m_renderer;
  agg::rasterizer_scanline_aa<> m_rasterizer;
  agg::scanline_p8 m_scanline;
  std::vector<agg::path_storage> m_paths;
  std::vector<bool> m_evenOdd;
};

// Cairo on an ARGB32 image surface, the default (anti-aliased) settings,
// paths built once and appended for each fill.
class TCairo {
 public:
  explicit TCairo(const std::vector<TShape>& shapes) {
    m_surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, KCanvas, KCanvas);
    m_cairo = cairo_create(m_surface);
    for (int c = 0; c < KColors; c++) {
      const uint32_t color = ShapeColor(c);
      m_sources.push_back(cairo_pattern_create_rgb((color & 0xFF) / 255.0, ((color >> 8) & 0xFF) / 255.0,
                                                   ((color >> 16) & 0xFF) / 255.0));
    }
    m_white = cairo_pattern_create_rgb(1, 1, 1);
    for (const TShape& shape : shapes) {
      struct TCairoPath {
        cairo_t* cairo;
        OutlinePoint last;
        void Move(const OutlinePoint& p) {
          cairo_move_to(cairo, p.x / 64.0, p.y / 64.0);
          last = p;
        }
        void Line(const OutlinePoint& p) {
          cairo_line_to(cairo, p.x / 64.0, p.y / 64.0);
          last = p;
        }
        // A quadratic arc as the cubic that traces it exactly.
        void Quad(const OutlinePoint& c, const OutlinePoint& p) {
          cairo_curve_to(cairo, (last.x + 2.0 * c.x) / 192.0, (last.y + 2.0 * c.y) / 192.0, (p.x + 2.0 * c.x) / 192.0,
                         (p.y + 2.0 * c.y) / 192.0, p.x / 64.0, p.y / 64.0);
          last = p;
        }
        void Cubic(const OutlinePoint& c1, const OutlinePoint& c2, const OutlinePoint& p) {
          cairo_curve_to(cairo, c1.x / 64.0, c1.y / 64.0, c2.x / 64.0, c2.y / 64.0, p.x / 64.0, p.y / 64.0);
          last = p;
        }
        void Close() { cairo_close_path(cairo); }
      };
      cairo_new_path(m_cairo);
      WalkShape(shape, TCairoPath{m_cairo, {}});
      m_paths.push_back(cairo_copy_path(m_cairo));
      m_evenOdd.push_back(shape.evenOdd);
    }
    cairo_new_path(m_cairo);
  }
  ~TCairo() {
    for (cairo_path_t* path : m_paths) cairo_path_destroy(path);
    for (cairo_pattern_t* source : m_sources) cairo_pattern_destroy(source);
    cairo_pattern_destroy(m_white);
    cairo_destroy(m_cairo);
    cairo_surface_destroy(m_surface);
  }
  TCairo(const TCairo&) = delete;
  TCairo& operator=(const TCairo&) = delete;

  [[gnu::noinline]] void Draw(int i) { Fill(i, m_sources[static_cast<size_t>(i % KColors)]); }
  double Probe(int i, const Rect& box) {
    cairo_surface_flush(m_surface);
    std::memset(cairo_image_surface_get_data(m_surface), 0,
                static_cast<size_t>(cairo_image_surface_get_stride(m_surface)) * KCanvas);
    cairo_surface_mark_dirty(m_surface);
    Fill(i, m_white);
    cairo_surface_flush(m_surface);
    // ARGB32 is a native-endian word: alpha is the last byte in memory here.
    return MeanAlpha(cairo_image_surface_get_data(m_surface), cairo_image_surface_get_stride(m_surface), box,
                     Pixel32::KLittleEndian ? 3 : 0);
  }

 private:
  void Fill(int i, cairo_pattern_t* source) {
    cairo_set_source(m_cairo, source);
    cairo_set_fill_rule(m_cairo,
                        m_evenOdd[static_cast<size_t>(i)] ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING);
    cairo_append_path(m_cairo, m_paths[static_cast<size_t>(i)]);
    cairo_fill(m_cairo);
  }

  cairo_surface_t* m_surface;
  cairo_t* m_cairo;
  std::vector<cairo_pattern_t*> m_sources;
  cairo_pattern_t* m_white;
  std::vector<cairo_path_t*> m_paths;
  std::vector<bool> m_evenOdd;
};

// FreeType's anti-aliased rasterizer rendering spans directly, blended into
// a bitmap of our layout the way our opaque-paint raster blends them.
class TFreeType {
 public:
  explicit TFreeType(const std::vector<TShape>& shapes) : m_pixels(static_cast<size_t>(KCanvas) * KCanvas * 4) {
    FT_Init_FreeType(&m_library);
    for (const TShape& shape : shapes) {
      TOutline& o = m_outlines.emplace_back();
      for (const OutlinePoint& p : shape.points) {
        o.points.push_back(FT_Vector{p.x, p.y});
        o.tags.push_back(p.type == PointType::OnCurve     ? FT_CURVE_TAG_ON
                         : p.type == PointType::Quadratic ? FT_CURVE_TAG_CONIC
                                                          : FT_CURVE_TAG_CUBIC);
      }
      for (size_t end : shape.ends) o.contours.push_back(static_cast<short>(end - 1));
      o.flags = shape.evenOdd ? FT_OUTLINE_EVEN_ODD_FILL : 0;
    }
  }
  ~TFreeType() { FT_Done_FreeType(m_library); }
  TFreeType(const TFreeType&) = delete;
  TFreeType& operator=(const TFreeType&) = delete;

  [[gnu::noinline]] void Draw(int i) { Fill(i, ShapeColor(i)); }
  double Probe(int i, const Rect& box) {
    std::fill(m_pixels.begin(), m_pixels.end(), 0);
    Fill(i, 0xFFFFFFFF);
    return MeanAlpha(m_pixels.data(), KCanvas * 4, box, 0);
  }

 private:
  struct TOutline {
    std::vector<FT_Vector> points;
    std::vector<char> tags;
    std::vector<short> contours;
    int flags = 0;
  };
  struct TTarget {
    uint8_t* pixels;
    uint32_t red, green, blue;
    uint32_t opaque;
  };

  static void Spans(int y, int count, const FT_Span* spans, void* user) {
    const TTarget& t = *static_cast<const TTarget*>(user);
    auto* row = reinterpret_cast<uint32_t*>(t.pixels + static_cast<ptrdiff_t>(y) * KCanvas * 4);
    for (int i = 0; i < count; i++) {
      uint32_t* p = row + spans[i].x;
      const int length = spans[i].len;
      if (spans[i].coverage == 255) {
        std::fill_n(p, length, t.opaque);
        continue;
      }
      const uint32_t source = Pixel32::ColorSource(spans[i].coverage, t.blue, t.green, t.red);
      for (int k = 0; k < length; k++) p[k] = Pixel32::Blend(p[k], source);
    }
  }

  void Fill(int i, uint32_t color) {
    TOutline& o = m_outlines[static_cast<size_t>(i)];
    FT_Outline outline{};
    outline.n_contours = static_cast<short>(o.contours.size());
    outline.n_points = static_cast<short>(o.points.size());
    outline.points = o.points.data();
    outline.tags = o.tags.data();
    outline.contours = o.contours.data();
    outline.flags = o.flags;
    TTarget target{m_pixels.data(), color & 0xFF, (color >> 8) & 0xFF, (color >> 16) & 0xFF, 0};
    target.opaque = Pixel32::Make(255, target.blue, target.green, target.red);
    FT_Raster_Params params{};
    params.source = &outline;
    params.flags = FT_RASTER_FLAG_AA | FT_RASTER_FLAG_DIRECT | FT_RASTER_FLAG_CLIP;
    params.gray_spans = &TFreeType::Spans;
    params.user = &target;
    params.clip_box = FT_BBox{0, 0, KCanvas, KCanvas};
    FT_Outline_Render(m_library, &outline, &params);
  }

  FT_Library m_library = nullptr;
  std::vector<uint8_t> m_pixels;
  std::vector<TOutline> m_outlines;
};

template <typename TEngine>
void BM_Fill(benchmark::State& state, const TShapeKind* kind, int size) {
  const std::vector<TShape> shapes = MakeShapes(*kind, size);
  TEngine engine(shapes);
  double coverage = 0;
  for (int i = 0; i < KShapesPerSet; i++) coverage += engine.Probe(i, shapes[static_cast<size_t>(i)].box);
  int next = 0;
  for (auto _ : state) {
    engine.Draw(next);
    next = (next + 1) % KShapesPerSet;
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations());
  state.counters["coverage"] = coverage / KShapesPerSet;
}

// Registered so that the engines of one shape kind and size run one after
// another, which keeps their ratios steady on a loaded machine.
const bool KRegistered = [] {
  for (const TShapeKind& kind : KKinds)
    for (int size : KSizes) {
      const std::string suffix = std::string(kind.name) + "/" + std::to_string(size);
      benchmark::RegisterBenchmark(("BM_Fill/ours/" + suffix).c_str(), BM_Fill<TOurs>, &kind, size);
      benchmark::RegisterBenchmark(("BM_Fill/agg/" + suffix).c_str(), BM_Fill<TAgg>, &kind, size);
      benchmark::RegisterBenchmark(("BM_Fill/cairo/" + suffix).c_str(), BM_Fill<TCairo>, &kind, size);
      benchmark::RegisterBenchmark(("BM_Fill/freetype/" + suffix).c_str(), BM_Fill<TFreeType>, &kind, size);
    }
  return true;
}();

}  // namespace
