// Tests of the anti-aliased scan converter.
#include "graphics/veldspire_aa_render.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include "base/veldspire_result.h"
#include "graphics/veldspire_aa_direct.h"
#include "support/veldspire_test_raster.h"

namespace VeldspireCore {
namespace {

using VeldspireTest::MakeOutline;
using VeldspireTest::TContourSpec;
using VeldspireTest::TCoverageRaster;

// A 64 KiB buffer: shapes up to 90 pixels square in one dense grid.
constexpr int KSmallBuffer = 65536;

// A converter with its own buffer.
struct TRenderer {
  explicit TRenderer(int bytes = KSmallBuffer) : buffer(static_cast<size_t>(bytes)), render(buffer.data(), bytes) {}
  std::vector<uint8_t> buffer;
  TAntiAliasRender render;
};

// A closed polygon from pixel coordinates, each multiplied by 64.
TContourSpec Polygon(const std::vector<std::pair<double, double>>& pixels, bool closed = true) {
  TContourSpec contour;
  contour.closed = closed;
  for (const auto& [x, y] : pixels)
    contour.points.push_back(OutlinePoint{static_cast<int32_t>(std::lround(x * 64)),
                                          static_cast<int32_t>(std::lround(y * 64)), PointType::OnCurve});
  return contour;
}

// A rectangle in pixels, clockwise on screen (y down) unless reversed.
TContourSpec Box(double x0, double y0, double x1, double y1, bool reversed = false) {
  if (reversed) return Polygon({{x0, y0}, {x0, y1}, {x1, y1}, {x1, y0}});
  return Polygon({{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}});
}

TCoverageRaster Draw(const std::vector<TContourSpec>& contours, const Rect& clip, int bytes = KSmallBuffer) {
  TRenderer renderer(bytes);
  TCoverageRaster raster(clip);
  renderer.render.Render(MakeOutline(contours), raster);
  return raster;
}

std::string RowText(const std::vector<TRasterSpan>& spans) {
  std::string text;
  for (const TRasterSpan& s : spans)
    text += "(" + std::to_string(s.x) + "," + std::to_string(s.length) + "," + std::to_string(s.coverage) + ")";
  return text;
}

TEST(AntiAliasRenderTest, SquaresGiveTheirRunsPerRow) {
  struct TCase {
    const char* name;
    TContourSpec square;
    std::string row;  // the merged runs of each covered row
    int firstRow;
    int rows;
  };
  const TCase cases[] = {
      {"whole pixels", Box(2, 3, 12, 13), "(2,10,255)", 3, 10},
      {"half a pixel right", Box(2.5, 3, 12.5, 13), "(2,1,128)(3,9,255)(12,1,128)", 3, 10},
      {"anticlockwise, whole pixels", Box(2, 3, 12, 13, true), "(2,10,255)", 3, 10},
  };
  for (const TCase& c : cases) {
    const TCoverageRaster raster = Draw({c.square}, Rect(0, 0, 40, 40));
    EXPECT_EQ(raster.Errors(), "") << c.name;
    for (int y = 0; y < 40; y++) {
      const std::string expected = y >= c.firstRow && y < c.firstRow + c.rows ? c.row : "";
      EXPECT_EQ(RowText(raster.RowSpans(y)), expected) << c.name << ", row " << y;
    }
  }
  // A quarter of a pixel down: three quarters of the first row, a quarter
  // of the next.
  const TCoverageRaster raster = Draw({Box(0, 0.25, 4, 1.25)}, Rect(0, 0, 40, 40));
  EXPECT_EQ(RowText(raster.RowSpans(0)), "(0,4,192)");
  EXPECT_EQ(RowText(raster.RowSpans(1)), "(0,4,64)");
}

TEST(AntiAliasRenderTest, WindingOfOverlappingContours) {
  struct TCase {
    const char* name;
    std::vector<TContourSpec> contours;
    std::vector<int> expected;  // coverage of pixels (1, 5), (5, 5), (9, 5), (13, 5), (17, 5)
  };
  const TCase cases[] = {
      {"same orientation overlap stays full", {Box(0, 0, 12, 10), Box(4, 0, 16, 10)}, {255, 255, 255, 255, 0}},
      {"opposite orientations cancel", {Box(0, 0, 12, 10), Box(4, 0, 16, 10, true)}, {255, 0, 0, 255, 0}},
      {"nested with alternating orientation",
       {Box(0, 0, 20, 10), Box(4, 0, 16, 10, true), Box(8, 0, 12, 10)},
       {255, 0, 255, 0, 255}},
      {"a hole of the same orientation is filled", {Box(0, 0, 20, 10), Box(4, 0, 16, 10)}, {255, 255, 255, 255, 255}},
  };
  const int xs[] = {1, 5, 9, 13, 17};
  for (const TCase& c : cases) {
    const TCoverageRaster raster = Draw(c.contours, Rect(0, 0, 30, 10));
    EXPECT_EQ(raster.Errors(), "") << c.name;
    for (size_t i = 0; i < 5; i++) EXPECT_EQ(raster.At(xs[i], 5), c.expected[i]) << c.name << ", x " << xs[i];
  }
}

TEST(AntiAliasRenderTest, AlternatingNestedContoursAlternate) {
  // Rings drawn inside each other with alternating orientations fill every
  // other ring, as an even-odd fill of the same outlines would.
  std::vector<TContourSpec> rings;
  for (int i = 0; i < 6; i++) rings.push_back(Box(i * 2, i * 2, 30 - i * 2, 30 - i * 2, i % 2 == 1));
  const TCoverageRaster raster = Draw(rings, Rect(0, 0, 30, 30));
  for (int i = 0; i < 6; i++) EXPECT_EQ(raster.At(i * 2, 15), i % 2 == 0 ? 255 : 0) << "ring " << i;
}

TEST(AntiAliasRenderTest, ClipEdges) {
  // The same slanted shape drawn with a clip that cuts it on each side gives
  // the unclipped coverage inside the clip and nothing outside.
  const TContourSpec shape = Polygon({{-20.3, 3.7}, {30.6, -5.2}, {45.1, 28.4}, {2.2, 41.9}, {10.5, 20.25}});
  const TCoverageRaster whole = Draw({shape}, Rect(-64, -64, 128, 128));
  ASSERT_EQ(whole.Errors(), "");
  const Rect clips[] = {Rect(0, 0, 128, 128), Rect(-64, -64, 20, 128), Rect(-64, 10, 128, 30), Rect(5, 5, 17, 23),
                        Rect(-64, -64, 0, 0)};
  for (const Rect& clip : clips) {
    const TCoverageRaster part = Draw({shape}, clip);
    const std::string name = "clip " + std::to_string(clip.minX) + "," + std::to_string(clip.minY) + "," +
                             std::to_string(clip.maxX) + "," + std::to_string(clip.maxY);
    EXPECT_EQ(part.Errors(), "") << name;
    for (int y = -64; y < 128; y++)
      for (int x = -64; x < 128; x++) {
        const bool inside = x >= clip.minX && x < clip.maxX && y >= clip.minY && y < clip.maxY;
        ASSERT_EQ(part.At(x, y), inside ? whole.At(x, y) : 0) << name << " at " << x << "," << y;
      }
  }
}

TEST(AntiAliasRenderTest, ShapesOutsideTheClipDrawNothing) {
  const std::vector<TContourSpec> cases[] = {
      {Box(-30, 2, -5, 8)},                   // left of the clip
      {Box(50, 2, 60, 8)},                    // right
      {Box(2, -30, 8, -2)},                   // above
      {Box(2, 41, 8, 50)},                    // below
      {},                                     // no contours
      {Polygon({{1, 1}}), Polygon({{5, 5}})}  // one point per contour
  };
  int index = 0;
  for (const auto& contours : cases) {
    const TCoverageRaster raster = Draw(contours, Rect(0, 0, 40, 40));
    EXPECT_EQ(raster.Calls(), 0) << "case " << index;
    index++;
  }
}

TEST(AntiAliasRenderTest, OpenContoursAreFilledAsClosed) {
  const auto points = {std::pair{1.5, 1.0}, std::pair{30.0, 7.25}, std::pair{9.0, 25.5}};
  const TCoverageRaster closed = Draw({Polygon(points, true)}, Rect(0, 0, 40, 40));
  const TCoverageRaster open = Draw({Polygon(points, false), Box(33, 33, 36, 36)}, Rect(0, 0, 40, 40));
  for (int y = 0; y < 32; y++)
    for (int x = 0; x < 32; x++) ASSERT_EQ(open.At(x, y), closed.At(x, y)) << x << "," << y;
}

// The exact area of the part of a polygon inside a pixel, by clipping.
double PixelArea(const std::vector<std::pair<double, double>>& polygon, int px, int py) {
  std::vector<std::pair<double, double>> points = polygon;
  auto clip = [&](auto inside, auto cross) {
    std::vector<std::pair<double, double>> out;
    for (size_t i = 0; i < points.size(); i++) {
      const auto& a = points[i];
      const auto& b = points[(i + 1) % points.size()];
      if (inside(a)) out.push_back(a);
      if (inside(a) != inside(b)) out.push_back(cross(a, b));
    }
    points = out;
  };
  auto lerp_x = [](double edge) {
    return [edge](const std::pair<double, double>& a, const std::pair<double, double>& b) {
      const double t = (edge - a.first) / (b.first - a.first);
      return std::pair{edge, a.second + t * (b.second - a.second)};
    };
  };
  auto lerp_y = [](double edge) {
    return [edge](const std::pair<double, double>& a, const std::pair<double, double>& b) {
      const double t = (edge - a.second) / (b.second - a.second);
      return std::pair{a.first + t * (b.first - a.first), edge};
    };
  };
  clip([&](const auto& p) { return p.first >= px; }, lerp_x(px));
  clip([&](const auto& p) { return p.first <= px + 1; }, lerp_x(px + 1));
  clip([&](const auto& p) { return p.second >= py; }, lerp_y(py));
  clip([&](const auto& p) { return p.second <= py + 1; }, lerp_y(py + 1));
  double area = 0;
  for (size_t i = 0; i < points.size(); i++) {
    const auto& a = points[i];
    const auto& b = points[(i + 1) % points.size()];
    area += a.first * b.second - b.first * a.second;
  }
  return std::abs(area) / 2;
}

// Every pixel of the 40 by 40 raster within 4 levels (a 64th of a pixel's
// width) of the shape's exact area in it.
void ExpectExactAreas(const TCoverageRaster& raster, const std::vector<std::pair<double, double>>& shape, int index) {
  for (int y = 0; y < 40; y++)
    for (int x = 0; x < 40; x++) {
      const double exact = std::min(255.0, PixelArea(shape, x, y) * 256);
      ASSERT_NEAR(raster.At(x, y), exact, 4.0) << "shape " << index << " at " << x << "," << y;
    }
}

TEST(AntiAliasRenderTest, CoverageIsTheExactAreaOfEachPixel) {
  // Shallow and steep edges crossing many cells of a row or many rows of a
  // column: each pixel's coverage is its covered area within the rounding of
  // 64ths (a 64th of a pixel's width is 4 levels). An edge whose cells took
  // unequal shares of the row's height would be off by ten levels or more.
  const std::vector<std::pair<double, double>> shapes[] = {
      {{0, 0}, {20, 1}, {20, 2}, {0, 2}},   {{0.5, 0.25}, {37.25, 2.75}, {36, 4}, {0.75, 3.5}},
      {{1, 0}, {2, 30}, {4.5, 30}, {2, 0}}, {{2, 1}, {30, 5}, {6, 29}},
      {{30, 1}, {2, 5.5}, {26, 29}},
  };
  int index = 0;
  for (const auto& shape : shapes) ExpectExactAreas(Draw({Polygon(shape)}, Rect(0, 0, 40, 40)), shape, index++);
}

TEST(AntiAliasRenderTest, EdgesFromFarOutsideTheClipKeepTheirCoverage) {
  // Shallow edges whose rows run a hundred thousand pixels beyond the clip
  // on either side, in both directions, and steep ones entering from far
  // left and right: the parts outside are passed in one step, and each
  // pixel inside keeps its exact area.
  const std::vector<std::pair<double, double>> shapes[] = {
      {{-100000, 1}, {100000, 5}, {100000, 30}, {-100000, 30}},
      {{-100000, 30}, {100000, 30}, {100000, 5.5}, {-100000, 1.25}},
      {{-100000, 2}, {20, 38}, {100000, 3}},
      {{100000, 2.5}, {5, 37}, {-80000, 39}, {-100000, 1}},
      {{-3000, 4}, {25, 6}, {4000, 30}, {12, 36}},
  };
  int index = 0;
  for (const auto& shape : shapes) {
    const TCoverageRaster raster = Draw({Polygon(shape)}, Rect(0, 0, 40, 40));
    EXPECT_EQ(raster.Errors(), "") << "shape " << index;
    ExpectExactAreas(raster, shape, index++);
  }
}

TEST(AntiAliasRenderTest, CurvesFlatEnoughAreOneLine) {
  // A quadratic whose control point is 10 units off the chord's midpoint in
  // one axis is drawn as the straight line.
  TContourSpec curved;
  curved.points = {{64, 64, PointType::OnCurve},
                   {64 * 11, 64 * 2 + 10, PointType::Quadratic},
                   {64 * 21, 64 * 3, PointType::OnCurve},
                   {64 * 21, 64 * 9, PointType::OnCurve}};
  TContourSpec straight = curved;
  straight.points.erase(straight.points.begin() + 1);
  const TCoverageRaster a = Draw({curved}, Rect(0, 0, 32, 32));
  const TCoverageRaster b = Draw({straight}, Rect(0, 0, 32, 32));
  EXPECT_EQ(a.Snapshot(), b.Snapshot());
}

TEST(AntiAliasRenderTest, CircleOfCubicsCoversItsArea) {
  // Four cubic arcs approximating a circle of radius 40 pixels.
  const double r = 40 * 64, k = 0.5522847498 * r, cx = 50 * 64, cy = 50 * 64;
  auto p = [](double x, double y, PointType t) {
    return OutlinePoint{static_cast<int32_t>(std::lround(x)), static_cast<int32_t>(std::lround(y)), t};
  };
  TContourSpec circle;
  circle.points = {
      p(cx + r, cy, PointType::OnCurve), p(cx + r, cy + k, PointType::Cubic), p(cx + k, cy + r, PointType::Cubic),
      p(cx, cy + r, PointType::OnCurve), p(cx - k, cy + r, PointType::Cubic), p(cx - r, cy + k, PointType::Cubic),
      p(cx - r, cy, PointType::OnCurve), p(cx - r, cy - k, PointType::Cubic), p(cx - k, cy - r, PointType::Cubic),
      p(cx, cy - r, PointType::OnCurve), p(cx + k, cy - r, PointType::Cubic), p(cx + r, cy - k, PointType::Cubic)};
  const TCoverageRaster raster = Draw({circle}, Rect(0, 0, 100, 100));
  EXPECT_EQ(raster.Errors(), "");
  double sum = 0;
  for (int y = 0; y < 100; y++)
    for (int x = 0; x < 100; x++) sum += raster.At(x, y) / 255.0;
  EXPECT_NEAR(sum, 3.14159265 * 40 * 40, 40 * 2 * 3.14159 * 0.1);
  EXPECT_EQ(raster.At(50, 50), 255);
  EXPECT_EQ(raster.At(50, 5), 0);
  EXPECT_EQ(raster.At(50, 15), 255);
}

TEST(AntiAliasRenderTest, QuadraticArcsCoverTheirArea) {
  // An arc closed by its chord covers two thirds of its control triangle.
  // The chords that replace it stay within a quarter of a pixel of it, so
  // the covered area may differ by at most that times the arc's length;
  // drawn inside the clip and cut by the clip's edge, the pixels both see
  // differ by at most that deviation's share of a pixel.
  struct TCase {
    const char* name;
    double x0, y0, cx, cy, x1, y1;  // pixels
  };
  const TCase cases[] = {
      {"shallow", 10, 100, 100, 110, 190, 100},
      {"deep", 10, 190, 100, 10, 190, 190},
      {"lopsided", 20, 20, 180, 40, 40, 180},
      {"small", 100, 100, 104, 92, 108, 100},
      {"tilted off the grid", 10.3, 50.7, 120.9, 5.1, 170.4, 160.2},
  };
  for (const TCase& c : cases) {
    auto p = [](double x, double y, PointType type) {
      return OutlinePoint{static_cast<int32_t>(std::lround(x * 64)), static_cast<int32_t>(std::lround(y * 64)), type};
    };
    TContourSpec arc;
    arc.points = {p(c.x0, c.y0, PointType::OnCurve), p(c.cx, c.cy, PointType::Quadratic),
                  p(c.x1, c.y1, PointType::OnCurve)};
    const TCoverageRaster inside = Draw({arc}, Rect(0, 0, 200, 200));
    // The clip leaves out the arc's lowest row.
    const int rows = static_cast<int>(std::max({c.y0, c.cy, c.y1}));
    const TCoverageRaster cut = Draw({arc}, Rect(0, 0, 200, rows));
    EXPECT_EQ(inside.Errors(), "") << c.name;
    double sum = 0;
    for (int y = 0; y < 200; y++)
      for (int x = 0; x < 200; x++) sum += inside.At(x, y) / 255.0;
    const double triangle = std::abs((c.cx - c.x0) * (c.y1 - c.y0) - (c.cy - c.y0) * (c.x1 - c.x0)) / 2;
    const double length = std::hypot(c.cx - c.x0, c.cy - c.y0) + std::hypot(c.x1 - c.cx, c.y1 - c.cy);
    EXPECT_NEAR(sum, triangle * 2 / 3, length / 4 + 1) << c.name;
    int worst = 0;
    for (int y = 0; y < rows; y++)
      for (int x = 0; x < 200; x++) worst = std::max(worst, std::abs(inside.At(x, y) - cut.At(x, y)));
    EXPECT_LE(worst, 64) << c.name;
  }
}

TEST(AntiAliasRenderTest, SpansAreBatchedAndMerged) {
  // 40 separate one-pixel squares on one row need two batches; a run of
  // touching squares with equal coverage becomes one span.
  std::vector<TContourSpec> squares;
  for (int i = 0; i < 40; i++) squares.push_back(Box(i * 2, 0, i * 2 + 1, 1));
  const TCoverageRaster raster = Draw(squares, Rect(0, 0, 100, 2));
  EXPECT_EQ(raster.Errors(), "");
  ASSERT_EQ(raster.CallSizes(), (std::vector<int>{32, 8}));
  std::vector<TContourSpec> touching;
  for (int i = 0; i < 10; i++) touching.push_back(Box(i, 0, i + 1, 1));
  const TCoverageRaster merged = Draw(touching, Rect(0, 0, 100, 2));
  EXPECT_EQ(RowText(merged.RowSpans(0)), "(0,10,255)");
  EXPECT_EQ(merged.CallSizes(), (std::vector<int>{1}));
}

TEST(AntiAliasRenderTest, TallShapesAreDrawnInBandsWithTheSameCoverage) {
  struct TCase {
    const char* name;
    double width;   // columns of the shape
    double height;  // rows of the shape
    int bytes;      // converter buffer
    int walks;      // walks of the path expected, or -1 when not counted
  };
  // With a 64 KiB buffer a band is 512 rows: row bounds 2,000 apart give
  // bands of 512, 512 and 976 rows; 100 rows give one band. A shape narrow
  // enough for the dense grid to hold at least 16 of its rows has each band
  // drawn in dense bands of equal height instead (32 columns: at most 248
  // rows, so 2 + 2 + 4). A 1,600-byte buffer has bands of 12 rows, the last
  // of 39 taking all the rest, and halves them as they overflow.
  const TCase cases[] = {
      {"100 rows", 600, 98, KSmallBuffer, 1},
      {"2,000 rows", 600, 1998, KSmallBuffer, 3},
      {"2,000 rows in dense bands", 30, 1998, KSmallBuffer, 8},
      {"far over 39 band heights", 600, 1998, 1600, -1},
  };
  int reads_of_one_band = 0;
  for (const TCase& c : cases) {
    const TContourSpec shape =
        Polygon({{1.5, 1}, {c.width + 0.25, 9}, {c.width * 2 / 3, c.height + 1}, {3, c.height - 5}});
    VeldspireTest::TCountingPath path(MakeOutline({shape}));
    TRenderer renderer(c.bytes);
    TCoverageRaster raster(Rect(0, 0, 610, 2100));
    renderer.render.Render(path, raster);
    EXPECT_EQ(raster.Errors(), "") << c.name;
    // Each band walks the path once; the first case gives the count of
    // reads of the path that one band needs.
    if (c.walks == 1) reads_of_one_band = path.Walks();
    if (c.walks > 1) {
      EXPECT_EQ(path.Walks() - reads_of_one_band, c.walks - 1) << c.name;
    }
    const TCoverageRaster unbanded = Draw({shape}, Rect(0, 0, 610, 2100), 1 << 24);
    EXPECT_EQ(raster.Snapshot(), unbanded.Snapshot()) << c.name;
  }
}

TEST(AntiAliasRenderTest, OverflowingBandsAreHalved) {
  // Many thin stripes make more cells than a band of a small buffer holds;
  // the bands are halved until they fit and the coverage is unchanged.
  std::vector<TContourSpec> stripes;
  for (int i = 0; i < 60; i++) stripes.push_back(Box(i * 2 + 0.25, 0.5, i * 2 + 1.5, 300.75));
  VeldspireTest::TCountingPath path(MakeOutline(stripes));
  TRenderer renderer(4096);
  TCoverageRaster small(Rect(0, 0, 130, 310));
  renderer.render.Render(path, small);
  const int walks = path.Walks();
  TRenderer large_renderer(1 << 24);
  TCoverageRaster large(Rect(0, 0, 130, 310));
  large_renderer.render.Render(path, large);
  EXPECT_GT(walks, 2 * (path.Walks() - walks)) << "the bands were not halved";
  EXPECT_EQ(small.Errors(), "");
  EXPECT_EQ(large.Errors(), "");
  EXPECT_EQ(small.Snapshot(), large.Snapshot());
}

TEST(AntiAliasRenderTest, ARowThatCannotFitThrowsAResult) {
  // 120 stripes need about 240 cells in one row, too many for the 100 cells
  // of a 1,600-byte buffer, and the row is too wide for its dense grid.
  std::vector<TContourSpec> stripes;
  for (int i = 0; i < 120; i++) stripes.push_back(Box(i * 2 + 0.25, 0.5, i * 2 + 1.5, 1.75));
  TRenderer renderer(1600);
  TCoverageRaster raster(Rect(0, 0, 250, 10));
  try {
    renderer.render.Render(MakeOutline(stripes), raster);
    FAIL() << "no exception";
  } catch (const Result& result) {
    EXPECT_EQ(result.Code(), 0x47520003u);
  }
  // The converter is usable again afterwards.
  TCoverageRaster next(Rect(0, 0, 20, 20));
  renderer.render.Render(MakeOutline({Box(2, 3, 12, 13)}), next);
  EXPECT_EQ(RowText(next.RowSpans(5)), "(2,10,255)");
}

TEST(AntiAliasRenderTest, SortedAndDenseCellsGiveTheSameRuns) {
  // A glyph-sized shape fits the marked dense grid of a 64 KiB buffer; a
  // small buffer forces sorted cells for the same shape.
  // A tall, narrow shape has more cells than the marks cover and fits the
  // plain dense grid of a large buffer, with more rows than the converter
  // notes the used columns of; so does a shape wider than a thousand pixels,
  // whose sorted cells are ordered within each row by comparison.
  struct TCase {
    const char* name;
    TContourSpec shape;
    Rect clip;
    int denseBytes;
    int sortedBytes;
  };
  const TCase cases[] = {
      {"glyph-sized", Polygon({{3.3, 2.1}, {40.7, 9.9}, {25.2, 38.6}, {33.1, 12.4}, {8.8, 30.3}}), Rect(0, 0, 50, 50),
       KSmallBuffer, 3000},
      {"tall and narrow", Polygon({{1.2, 0.5}, {4.7, 12000.3}, {2.1, 11800}, {3.3, 4000.6}}), Rect(0, 0, 10, 12100),
       1 << 24, 3000},
      {"wide", Polygon({{0.5, 1.2}, {1500.3, 37.7}, {700.6, 52.2}, {1200.1, 99.9}, {3.3, 80.1}, {900.2, 44.4}}),
       Rect(0, 0, 1510, 102), 1 << 24, KSmallBuffer},
  };
  for (const TCase& c : cases) {
    const TCoverageRaster dense = Draw({c.shape}, c.clip, c.denseBytes);
    const TCoverageRaster sorted = Draw({c.shape}, c.clip, c.sortedBytes);
    EXPECT_EQ(dense.Errors(), "") << c.name;
    EXPECT_EQ(sorted.Errors(), "") << c.name;
    EXPECT_NE(dense.AllSpans(), "") << c.name;
    EXPECT_EQ(dense.AllSpans(), sorted.AllSpans()) << c.name;
  }
}

// FreeType's own rasterizer on the same outline, for comparison.
class TFreeTypeRaster {
 public:
  TFreeTypeRaster() { FT_Init_FreeType(&m_library); }
  ~TFreeTypeRaster() { FT_Done_FreeType(m_library); }

  std::vector<uint8_t> Render(const std::vector<TContourSpec>& contours, int width, int height) {
    std::vector<FT_Vector> points;
    std::vector<char> tags;
    std::vector<short> ends;
    for (const TContourSpec& c : contours) {
      for (const OutlinePoint& p : c.points) {
        points.push_back(FT_Vector{p.x, p.y});
        tags.push_back(p.type == PointType::OnCurve     ? FT_CURVE_TAG_ON
                       : p.type == PointType::Quadratic ? FT_CURVE_TAG_CONIC
                                                        : FT_CURVE_TAG_CUBIC);
      }
      ends.push_back(static_cast<short>(points.size() - 1));
    }
    FT_Outline outline{};
    outline.n_points = static_cast<short>(points.size());
    outline.n_contours = static_cast<short>(ends.size());
    outline.points = points.data();
    outline.tags = tags.data();
    outline.contours = ends.data();
    m_width = width;
    m_coverage.assign(static_cast<size_t>(width) * height, 0);
    FT_Raster_Params params{};
    params.source = &outline;
    params.flags = FT_RASTER_FLAG_AA | FT_RASTER_FLAG_DIRECT | FT_RASTER_FLAG_CLIP;
    params.gray_spans = &TFreeTypeRaster::Spans;
    params.user = this;
    params.clip_box = FT_BBox{0, 0, width, height};
    EXPECT_EQ(FT_Outline_Render(m_library, &outline, &params), 0);
    return m_coverage;
  }

 private:
  static void Spans(int y, int count, const FT_Span* spans, void* user) {
    auto* self = static_cast<TFreeTypeRaster*>(user);
    for (int i = 0; i < count; i++)
      for (int x = spans[i].x; x < spans[i].x + spans[i].len; x++)
        self->m_coverage[static_cast<size_t>(y) * self->m_width + x] = spans[i].coverage;
  }
  FT_Library m_library = nullptr;
  std::vector<uint8_t> m_coverage;
  int m_width = 0;
};

// Random outlines of straight, quadratic and cubic segments within a box.
TContourSpec RandomContour(std::mt19937& random, int size, int segments, bool curves) {
  auto coordinate = [&] { return static_cast<int32_t>(random() % static_cast<uint32_t>(size * 64)); };
  TContourSpec contour;
  contour.points.push_back({coordinate(), coordinate(), PointType::OnCurve});
  for (int i = 0; i < segments; i++) {
    const uint32_t kind = curves ? random() % 4 : 0;
    if (kind == 1) {
      contour.points.push_back({coordinate(), coordinate(), PointType::Quadratic});
    } else if (kind == 2) {
      contour.points.push_back({coordinate(), coordinate(), PointType::Quadratic});
      contour.points.push_back({coordinate(), coordinate(), PointType::Quadratic});
    } else if (kind == 3) {
      contour.points.push_back({coordinate(), coordinate(), PointType::Cubic});
      contour.points.push_back({coordinate(), coordinate(), PointType::Cubic});
    }
    contour.points.push_back({coordinate(), coordinate(), PointType::OnCurve});
  }
  return contour;
}

TEST(AntiAliasRenderTest, AgreesWithFreeTypesRasterizer) {
  // Over the whole table the mean difference per pixel stays within one
  // level of 255, and within two over any one image. Straight edges differ
  // by a few levels (64ths against FreeType's finer grid); the largest
  // single differences, up to about 70 levels, are at tight bends of curves,
  // which the two rasterizers cut into lines differently.
  struct TCase {
    const char* name;
    int size;  // pixels square
    int contours;
    int segments;  // per contour
    bool curves;
    int shapes;
  };
  const TCase cases[] = {
      {"small polygons", 24, 1, 6, false, 40},
      {"large polygons", 300, 2, 12, false, 10},
      {"curved paths", 60, 2, 6, true, 40},
      {"large curved paths", 400, 1, 8, true, 6},
  };
  TFreeTypeRaster freetype;
  std::mt19937 random(20240611);
  double worst_mean = 0;
  double total = 0;
  double pixels = 0;
  int worst = 0;
  for (const TCase& c : cases) {
    for (int shape = 0; shape < c.shapes; shape++) {
      std::vector<TContourSpec> contours;
      for (int i = 0; i < c.contours; i++) contours.push_back(RandomContour(random, c.size, c.segments, c.curves));
      const std::vector<uint8_t> expected = freetype.Render(contours, c.size, c.size);
      const TCoverageRaster ours = Draw(contours, Rect(0, 0, c.size, c.size));
      ASSERT_EQ(ours.Errors(), "") << c.name << " " << shape;
      double sum = 0;
      for (int y = 0; y < c.size; y++)
        for (int x = 0; x < c.size; x++) {
          const int difference = std::abs(expected[static_cast<size_t>(y) * c.size + x] - ours.At(x, y));
          sum += difference;
          worst = std::max(worst, difference);
        }
      const double mean = sum / (c.size * c.size);
      worst_mean = std::max(worst_mean, mean);
      total += sum;
      pixels += c.size * c.size;
      EXPECT_LE(mean, 2.0) << c.name << " " << shape;
    }
  }
  EXPECT_LE(total / pixels, 1.0);
  RecordProperty("mean_difference", std::to_string(total / pixels));
  RecordProperty("largest_mean_difference", std::to_string(worst_mean));
  RecordProperty("largest_pixel_difference", std::to_string(worst));
  EXPECT_LE(worst, 96);
}

// Hashes every batch of runs the converter hands over: the row, the number
// of runs and each run, in the order received (FNV-1a over 32-bit words).
class THashingRaster final : public MRaster {
 public:
  explicit THashingRaster(const Rect& clip) : m_clip(clip) {}
  void DrawSpan(int y, int count, const TRasterSpan* spans) override {
    Add(static_cast<uint32_t>(y));
    Add(static_cast<uint32_t>(count));
    for (int i = 0; i < count; i++) {
      Add(static_cast<uint32_t>(spans[i].x));
      Add(static_cast<uint32_t>(spans[i].length));
      Add(static_cast<uint32_t>(spans[i].coverage));
    }
  }
  const Rect& Clip() const override { return m_clip; }
  uint64_t Hash() const { return m_hash; }

 private:
  void Add(uint32_t word) {
    for (int i = 0; i < 4; i++) {
      m_hash ^= (word >> (8 * i)) & 0xFF;
      m_hash *= 0x100000001B3ull;
    }
  }
  Rect m_clip;
  uint64_t m_hash = 0xCBF29CE484222325ull;
};

TEST(AntiAliasRenderTest, RunsOfRandomShapesStayTheSame) {
  // The exact runs, batches included, of sets of random shapes of every
  // size, drawn through each way of keeping cells: marked and plain dense
  // grids, dense bands, sorted bands gathered by row (buffers too small for
  // dense bands of 16 rows), and bands halved on overflow. The
  // shapes are placed partly outside the clip on every side. The digests
  // were taken from the converter as it stood before its inner loops were
  // rewritten for speed, those of curves again when quadratic arcs inside
  // the clip came to be cut into equal pieces; a change in them is a change
  // in the coverage.
  struct TCase {
    const char* name;
    int size;
    bool curves;
    int bytes;
    uint64_t digest;
  };
  const TCase cases[] = {
      {"8 px lines, marked dense", 8, false, KSmallBuffer, 0x6869027f22bf77d5ull},
      {"16 px curves, marked dense", 16, true, KSmallBuffer, 0xfd56302a9c338466ull},
      {"32 px lines, marked dense", 32, false, KSmallBuffer, 0x4a0d500dcb633435ull},
      {"64 px curves, marked dense", 64, true, KSmallBuffer, 0x2d87683df559a4e7ull},
      {"128 px lines, marked dense in one band", 128, false, 1 << 20, 0x096191bcc914d7a8ull},
      {"256 px curves, marked dense in one band", 256, true, 1 << 20, 0xb0301102875a07b0ull},
      {"128 px lines, plain dense", 128, false, 1 << 23, 0x096191bcc914d7a8ull},
      {"256 px curves, plain dense", 256, true, 1 << 23, 0xb0301102875a07b0ull},
      {"128 px curves, dense bands", 128, true, KSmallBuffer, 0x0eddf69f537aeb30ull},
      {"256 px lines, dense bands", 256, false, KSmallBuffer, 0xbccc8256e8799013ull},
      {"128 px curves, sorted", 128, true, 15000, 0x0eddf69f537aeb30ull},
      {"256 px lines, sorted", 256, false, 30000, 0xbccc8256e8799013ull},
      {"64 px lines, halved bands", 64, false, 2000, 0xf01ba924fe197470ull},
  };
  const Rect clip(20, 30, 300, 290);
  for (const TCase& c : cases) {
    std::mt19937 random(static_cast<uint32_t>(c.size * 7 + (c.curves ? 1 : 0)));
    TRenderer renderer(c.bytes);
    THashingRaster raster(clip);
    for (int i = 0; i < 40; i++) {
      TContourSpec contour = RandomContour(random, c.size, 6 + i % 12, c.curves);
      // Anywhere from partly left of and above the clip to partly right of
      // and below it.
      const int32_t dx =
          static_cast<int32_t>(random() % 320) * 64 - c.size * 32 + 64 * 10 + static_cast<int32_t>(random() % 64);
      const int32_t dy =
          static_cast<int32_t>(random() % 300) * 64 - c.size * 32 + 64 * 20 + static_cast<int32_t>(random() % 64);
      for (OutlinePoint& p : contour.points) {
        p.x += dx;
        p.y += dy;
      }
      renderer.render.Render(MakeOutline({contour}), raster);
    }
    EXPECT_EQ(raster.Hash(), c.digest) << c.name << std::hex << " digest 0x" << raster.Hash();
  }
}

// A coverage raster that also takes runs straight from the sweep, each as
// a batch of one run, so that the same checks hold for them.
class TDirectRaster final : public TCoverageRaster {
 public:
  using TCoverageRaster::TCoverageRaster;
  using TRow = int;
  static TRow Row(int y) { return y; }
  void Run(TRow y, int x, int count, uint32_t coverage) {
    const TRasterSpan span{x, count, static_cast<int32_t>(coverage)};
    DrawSpan(y, 1, &span);
    m_directRuns++;
  }
  int DirectRuns() const { return m_directRuns; }

 private:
  int m_directRuns = 0;
};

TEST(AntiAliasRenderTest, RunsBlendedFromTheSweepCoverAsTheRunsHandedOver) {
  // Random shapes of every size through every way of keeping cells, placed
  // partly outside the clip on every side: each pixel gets the same
  // coverage, once, whether the runs come straight from the sweep or in
  // batches. Marked grids are swept straight into the raster; the other
  // ways hand over batches.
  struct TCase {
    const char* name;
    int size;
    bool curves;
    int bytes;
    bool direct;  // every shape inside the clip is swept straight
  };
  const TCase cases[] = {
      {"8 px lines, marked dense", 8, false, KSmallBuffer, true},
      {"16 px curves, marked dense", 16, true, KSmallBuffer, true},
      {"64 px lines, marked dense", 64, false, KSmallBuffer, true},
      {"256 px curves, marked dense in one band", 256, true, 1 << 20, true},
      {"128 px curves, dense bands", 128, true, KSmallBuffer, true},
      {"512 px lines, plain dense", 512, false, 1 << 23, false},
      {"256 px lines, sorted", 256, false, 30000, false},
      {"64 px lines, halved bands", 64, false, 2000, false},
  };
  const Rect clip(20, 30, 620, 590);
  for (const TCase& c : cases) {
    std::mt19937 random(static_cast<uint32_t>(c.size * 11 + (c.curves ? 1 : 0)));
    TRenderer batched(c.bytes);
    TRenderer direct(c.bytes);
    int direct_runs = 0;
    for (int i = 0; i < 30; i++) {
      TContourSpec contour = RandomContour(random, c.size, 6 + i % 12, c.curves);
      const int32_t dx =
          static_cast<int32_t>(random() % 640) * 64 - c.size * 32 + 64 * 10 + static_cast<int32_t>(random() % 64);
      const int32_t dy =
          static_cast<int32_t>(random() % 600) * 64 - c.size * 32 + 64 * 20 + static_cast<int32_t>(random() % 64);
      for (OutlinePoint& p : contour.points) {
        p.x += dx;
        p.y += dy;
      }
      const Outline outline = MakeOutline({contour});
      TCoverageRaster expected(clip);
      TDirectRaster ours(clip);
      batched.render.Render(outline, expected);
      direct.render.RenderDirect(outline, ours);
      ASSERT_EQ(ours.Errors(), "") << c.name << ", shape " << i;
      ASSERT_TRUE(ours.Snapshot() == expected.Snapshot()) << c.name << ", shape " << i;
      direct_runs += ours.DirectRuns();
    }
    if (c.direct) {
      EXPECT_GT(direct_runs, 0) << c.name;
    }
  }
}

TEST(AntiAliasRenderTest, WhatABufferHeldBeforeDoesNotShow) {
  // A converter's buffer is not cleared between shapes, nor before the
  // first: cells are written when first met. Buffers of zeros, of ones and
  // of a pattern give the same runs, for shapes inside the clip and across
  // it, in each way of keeping cells, straight from the sweep and handed
  // over.
  struct TCase {
    const char* name;
    TContourSpec shape;
    int bytes;
  };
  const TCase cases[] = {
      {"inside, marked dense", Polygon({{3.3, 2.1}, {40.7, 9.9}, {25.2, 38.6}, {33.1, 12.4}, {8.8, 30.3}}),
       KSmallBuffer},
      {"thin and inside, marked dense", Polygon({{2.2, 5.1}, {44.9, 7.3}, {44.7, 8.6}, {2.0, 6.5}}), KSmallBuffer},
      {"across the clip, marked dense", Polygon({{-9.3, 2.1}, {40.7, 9.9}, {25.2, 58.6}, {33.1, 12.4}, {8.8, 30.3}}),
       KSmallBuffer},
      {"inside, sorted", Polygon({{3.3, 2.1}, {40.7, 9.9}, {25.2, 38.6}, {33.1, 12.4}, {8.8, 30.3}}), 3000},
  };
  const Rect clip(0, 0, 50, 50);
  for (const TCase& c : cases) {
    const Outline outline = MakeOutline({c.shape});
    std::vector<std::string> runs;
    std::vector<std::vector<uint8_t>> pixels;
    for (const uint8_t fill : {uint8_t{0}, uint8_t{0xFF}, uint8_t{0x5A}}) {
      TRenderer renderer(c.bytes);
      std::fill(renderer.buffer.begin(), renderer.buffer.end(), fill);
      TCoverageRaster handed(clip);
      renderer.render.Render(outline, handed);
      std::fill(renderer.buffer.begin(), renderer.buffer.end(), fill);
      TDirectRaster direct(clip);
      renderer.render.RenderDirect(outline, direct);
      EXPECT_EQ(handed.Errors(), "") << c.name;
      EXPECT_EQ(direct.Errors(), "") << c.name;
      EXPECT_TRUE(direct.Snapshot() == handed.Snapshot()) << c.name << ", buffer of " << int{fill};
      runs.push_back(handed.AllSpans());
      pixels.push_back(direct.Snapshot());
    }
    EXPECT_NE(runs[0], "") << c.name;
    for (size_t i = 1; i < runs.size(); i++) {
      EXPECT_EQ(runs[i], runs[0]) << c.name << ", buffer " << i;
      EXPECT_TRUE(pixels[i] == pixels[0]) << c.name << ", buffer " << i;
    }
  }
}

}  // namespace
}  // namespace VeldspireCore
