// The scan converter's coverage, pixel by pixel, against AGG's
// anti-aliased rasterizer (rasterizer_scanline_aa, no gamma) on a table of
// shapes: polygons, curves, self-intersecting outlines, holes, thin slivers
// and features smaller than a pixel.
//
// Both compute the area of each pixel covered by straight edges: edges
// parallel to the axes give the same levels exactly, slanted edges differ
// by a few levels (AGG cuts edges at the crossings of its 1/256 grid, the
// converter at its 1/64 grid). Curves differ by up to about 50 levels (a
// fifth of a pixel's area) along the edge: AGG is asked to cut them within
// an eighth of a pixel, and the converter cuts them into fewer lines. The
// bound of each shape is the largest difference measured, with a small
// margin, so that a change in the coverage of any pixel beyond it fails.
#include <gtest/gtest.h>

#include <agg_conv_curve.h>
#include <agg_path_storage.h>
#include <agg_rasterizer_scanline_aa.h>
#include <agg_scanline_u.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "graphics/veldspire_aa_render.h"
#include "support/veldspire_test_raster.h"

namespace VeldspireCore {
namespace {

using VeldspireTest::MakeOutline;
using VeldspireTest::TContourSpec;
using VeldspireTest::TCoverageRaster;

constexpr int KCanvas = 96;

// A point in pixels, of a kind.
struct TPoint {
  double x;
  double y;
  PointType type = PointType::OnCurve;
};

TContourSpec PeerContour(const std::vector<TPoint>& points) {
  TContourSpec contour;
  for (const TPoint& p : points)
    contour.points.push_back(
        OutlinePoint{static_cast<int32_t>(std::lround(p.x * 64)), static_cast<int32_t>(std::lround(p.y * 64)), p.type});
  return contour;
}

// A rectangle, clockwise on screen unless reversed.
TContourSpec PeerBox(double x0, double y0, double x1, double y1, bool reversed = false) {
  if (reversed) return PeerContour({{x0, y0}, {x0, y1}, {x1, y1}, {x1, y0}});
  return PeerContour({{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}});
}

// A star polygon of n points visiting every step-th corner of a regular
// n-gon: self-intersecting for step > 1.
TContourSpec Star(double cx, double cy, double r, int n, int step) {
  std::vector<TPoint> points;
  for (int i = 0; i < n; i++) {
    const double a = 2 * M_PI * (i * step % n) / n - M_PI / 2;
    points.push_back({cx + r * std::cos(a), cy + r * std::sin(a)});
  }
  return PeerContour(points);
}

// A circle of four cubic arcs, or of eight quadratic arcs.
TContourSpec Circle(double cx, double cy, double r, bool cubic, bool reversed = false) {
  std::vector<TPoint> points;
  const double s = reversed ? -1 : 1;
  if (cubic) {
    const double k = 0.5522847498 * r;
    const TPoint corner[4] = {{r, 0}, {0, r}, {-r, 0}, {0, -r}};
    for (int i = 0; i < 4; i++) {
      const TPoint& p = corner[i];
      const TPoint& q = corner[(i + 1) % 4];
      points.push_back({cx + p.x, cy + s * p.y});
      // The tangents at p and q, each a quarter turn from its radius.
      points.push_back({cx + p.x - k * p.y / r, cy + s * (p.y + k * p.x / r), PointType::Cubic});
      points.push_back({cx + q.x + k * q.y / r, cy + s * (q.y - k * q.x / r), PointType::Cubic});
    }
  } else {
    const double outer = r / std::cos(M_PI / 8);
    for (int i = 0; i < 8; i++) {
      const double a = i * M_PI / 4;
      points.push_back({cx + r * std::cos(a), cy + s * r * std::sin(a)});
      points.push_back(
          {cx + outer * std::cos(a + M_PI / 8), cy + s * outer * std::sin(a + M_PI / 8), PointType::Quadratic});
    }
  }
  return PeerContour(points);
}

enum TRule { KNonZero = 1, KEvenOdd = 2 };

// AGG's coverage of the contours under a filling rule. Curves are cut finely
// (an approximation scale of 4, an eighth of a pixel).
std::vector<uint8_t> AggCoverage(const std::vector<TContourSpec>& contours, TRule rule) {
  agg::path_storage path;
  for (const TContourSpec& c : contours) {
    const std::vector<OutlinePoint>& p = c.points;
    const size_t n = p.size();
    auto at = [&](size_t k) { return p[k % n]; };
    auto x = [](const OutlinePoint& q) { return q.x / 64.0; };
    auto y = [](const OutlinePoint& q) { return q.y / 64.0; };
    path.move_to(x(p[0]), y(p[0]));
    for (size_t k = 1; k <= n;) {
      const OutlinePoint q = at(k);
      if (q.type == PointType::Quadratic) {
        path.curve3(x(q), y(q), x(at(k + 1)), y(at(k + 1)));
        k += 2;
      } else if (q.type == PointType::Cubic) {
        path.curve4(x(q), y(q), x(at(k + 1)), y(at(k + 1)), x(at(k + 2)), y(at(k + 2)));
        k += 3;
      } else {
        if (k != n) path.line_to(x(q), y(q));
        k++;
      }
    }
    path.close_polygon();
  }
  agg::conv_curve<agg::path_storage> curves(path);
  curves.approximation_scale(4);
  agg::rasterizer_scanline_aa<> rasterizer;
  rasterizer.clip_box(0, 0, KCanvas, KCanvas);
  rasterizer.filling_rule(rule == KEvenOdd ? agg::fill_even_odd : agg::fill_non_zero);
  rasterizer.add_path(curves);
  std::vector<uint8_t> coverage(static_cast<size_t>(KCanvas) * KCanvas, 0);
  if (!rasterizer.rewind_scanlines()) return coverage;
  agg::scanline_u8 scanline;
  scanline.reset(rasterizer.min_x(), rasterizer.max_x());
  while (rasterizer.sweep_scanline(scanline)) {
    const int row = scanline.y();
    auto span = scanline.begin();
    for (unsigned i = 0; i < scanline.num_spans(); i++, ++span)
      for (int k = 0; k < span->len; k++) coverage[static_cast<size_t>(row) * KCanvas + span->x + k] = span->covers[k];
  }
  return coverage;
}

TEST(AntiAliasRenderPeerTest, AgreesWithAggPixelByPixel) {
  struct TCase {
    const char* name;
    std::vector<TContourSpec> contours;
    int rules;  // the AGG filling rules whose coverage the converter's must match
    int bound;  // the largest difference allowed in any pixel, in levels of 255
  };
  std::vector<TPoint> zigzag;  // a random polygon of 24 vertices crossing itself
  {
    uint32_t seed = 12345;
    auto next = [&] {
      seed = seed * 1103515245u + 12345u;
      return 4 + (seed >> 8) % (64 * 88) / 64.0;
    };
    for (int i = 0; i < 24; i++) zigzag.push_back({next(), next()});
  }
  std::vector<TContourSpec> dots;  // features smaller than a pixel
  for (int i = 0; i < 40; i++) {
    const double x = 4 + (i % 8) * 11 + (i % 5) * 0.137;
    const double y = 4 + (i / 8) * 17 + (i % 3) * 0.291;
    const double size = 0.05 + (i % 7) * 0.12;
    dots.push_back(PeerContour({{x, y}, {x + size, y + size / 3}, {x + size / 2, y + size}}));
  }
  const TCase cases[] = {
      {"square on whole pixels", {PeerBox(10, 12, 70, 80)}, KNonZero | KEvenOdd, 0},
      {"square on sub-pixel corners", {PeerBox(10.3, 12.7, 70.1, 80.55)}, KNonZero | KEvenOdd, 0},
      {"triangle", {PeerContour({{5.2, 90.1}, {47.7, 3.3}, {91.4, 71.9}})}, KNonZero | KEvenOdd, 4},
      {"anticlockwise triangle", {PeerContour({{5.2, 90.1}, {91.4, 71.9}, {47.7, 3.3}})}, KNonZero | KEvenOdd, 4},
      {"random self-intersecting polygon", {PeerContour(zigzag)}, KNonZero, 8},
      {"pentagram, centre filled", {Star(48, 50, 44, 5, 2)}, KNonZero, 5},
      {"heptagram of winding up to three", {Star(48, 48, 45, 7, 3)}, KNonZero, 5},
      {"bow tie", {PeerContour({{4, 6}, {90, 88}, {90, 6}, {4, 88}})}, KNonZero | KEvenOdd, 5},
      {"square with a reversed hole",
       {PeerBox(8, 8, 88, 88), PeerBox(30.5, 20.25, 60.75, 70.5, true)},
       KNonZero | KEvenOdd,
       0},
      {"nested squares of one orientation", {PeerBox(8, 8, 88, 88), PeerBox(30.5, 20.25, 60.75, 70.5)}, KNonZero, 0},
      {"overlapping squares", {PeerBox(8.5, 8.5, 60, 60), PeerBox(30.25, 30.25, 88.75, 88.75)}, KNonZero, 0},
      {"thin sliver", {PeerContour({{2.1, 40.3}, {93.8, 52.9}, {93.8, 53.05}})}, KNonZero | KEvenOdd, 4},
      {"steep sliver", {PeerContour({{40.3, 2.1}, {52.9, 93.8}, {53.05, 93.8}})}, KNonZero | KEvenOdd, 4},
      {"hairline a 64th wide", {PeerBox(20, 3.5, 20 + 1 / 64.0, 91.25)}, KNonZero | KEvenOdd, 0},
      {"features inside single pixels", dots, KNonZero | KEvenOdd, 2},
      {"circle of cubic arcs", {Circle(48, 48, 40.3, true)}, KNonZero | KEvenOdd, 32},
      {"circle of quadratic arcs", {Circle(48, 48, 40.3, false)}, KNonZero | KEvenOdd, 56},
      {"ring of two circles",
       {Circle(48, 48, 44, true), Circle(48.5, 47.5, 20.2, true, true)},
       KNonZero | KEvenOdd,
       36},
      {"small circles",
       {Circle(10, 10, 2.3, true), Circle(20, 10, 0.7, false), Circle(30, 10.5, 0.3, true)},
       KNonZero | KEvenOdd,
       20},
      {"cubic with a loop",
       {PeerContour({{6, 80}, {120, 2, PointType::Cubic}, {-30, 2, PointType::Cubic}, {90, 80}})},
       KNonZero | KEvenOdd,
       36},
      {"tight quadratic turns",
       {PeerContour({{10, 80}, {48, -60, PointType::Quadratic}, {86, 80}, {48, 60, PointType::Quadratic}, {10, 80.5}})},
       KNonZero,
       36},
  };
  std::vector<uint8_t> buffer(65536);
  TAntiAliasRender render(buffer.data(), static_cast<int>(buffer.size()));
  for (const TCase& c : cases) {
    TCoverageRaster ours(Rect(0, 0, KCanvas, KCanvas));
    render.Render(MakeOutline(c.contours), ours);
    ASSERT_EQ(ours.Errors(), "") << c.name;
    for (TRule rule : {KNonZero, KEvenOdd}) {
      if (!(c.rules & rule)) continue;
      const std::vector<uint8_t> agg = AggCoverage(c.contours, rule);
      int worst = 0;
      int worst_x = 0;
      int worst_y = 0;
      long total = 0;
      long covered = 0;
      for (int y = 0; y < KCanvas; y++)
        for (int x = 0; x < KCanvas; x++) {
          const int theirs = agg[static_cast<size_t>(y) * KCanvas + x];
          const int difference = std::abs(ours.At(x, y) - theirs);
          total += difference;
          covered += theirs;
          if (difference > worst) {
            worst = difference;
            worst_x = x;
            worst_y = y;
          }
        }
      const char* rule_name = rule == KEvenOdd ? "even-odd" : "non-zero";
      std::printf("%-36s %-8s largest difference %3d at (%d, %d), mean %.3f\n", c.name, rule_name, worst, worst_x,
                  worst_y, static_cast<double>(total) / (KCanvas * KCanvas));
      EXPECT_GT(covered, 0) << c.name << ": AGG drew nothing";
      EXPECT_LE(worst, c.bound) << c.name << " (" << rule_name << ") at (" << worst_x << ", " << worst_y << "): ours "
                                << ours.At(worst_x, worst_y) << ", AGG "
                                << int(agg[static_cast<size_t>(worst_y) * KCanvas + worst_x]);
    }
  }
}

}  // namespace
}  // namespace VeldspireCore
