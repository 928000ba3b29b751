// Render tests: tables of shapes, strokes and bitmaps drawn into a 32-bit colour
// context, compared by their pixels with the reviewed images in
// tests/graphics/render/<case>/expected.png (see veldspire_render_compare.h
// for the tolerance and the images written on a mismatch).
#include <cmath>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/veldspire_stream.h"
#include "framework/veldspire_engine.h"
#include "geometry/veldspire_outline.h"
#include "geometry/veldspire_pen.h"
#include "geometry/veldspire_shape.h"
#include "geometry/veldspire_transform.h"
#include "graphics/veldspire_32_bit_color_graphics.h"
#include "graphics/veldspire_gradient.h"
#include "graphics/veldspire_texture.h"
#include "support/veldspire_bitmap_fixtures.h"
#include "support/veldspire_geometry_fixtures.h"
#include "support/veldspire_render_compare.h"
#include "support/veldspire_stream_fixtures.h"
#include "support/veldspire_test_data.h"

using namespace VeldspireCore;
using namespace VeldspireTest;

namespace {

constexpr int KCell = 24;  // pixels per cell of a case's grid

// A point in 64ths at pixel (x, y) of grid cell (column, row).
Point At(int column, int row, double x, double y) {
  return Point(RoundToInt32((column * KCell + x) * 64), RoundToInt32((row * KCell + y) * 64));
}

// A closed polygon of points in pixels within a grid cell.
Contour CellPolygon(int column, int row, std::initializer_list<PointFP> points) {
  Contour contour;
  for (const PointFP& p : points) contour.AppendPoint(OutlinePoint(At(column, row, p.x, p.y)));
  contour.SetClosed(true);
  return contour;
}

// Filled shapes: straight and curved edges, holes, self-intersections,
// translucent overlaps and gradients.
void DrawShapes(C32BitColorBitmapGraphicsContext& gc) {
  gc.SetColor(0xFFF0F0F0);
  gc.DrawRect(Rect(0, 0, 4 * KCell, 2 * KCell));

  gc.SetColor(0xFF2020D0);
  gc.DrawShape(CellPolygon(0, 0, {{3, 3}, {21, 3}, {21, 21}, {3, 21}}));

  gc.SetColor(0xFFD04020);
  gc.DrawShape(Circle(At(1, 0, 12, 12), 9.5));

  // A frame: the inner contour runs the other way and cuts a hole.
  Outline frame;
  frame.AppendContour() = CellPolygon(2, 0, {{2.5, 2.5}, {21.5, 2.5}, {21.5, 21.5}, {2.5, 21.5}});
  frame.AppendContour() = CellPolygon(2, 0, {{7, 7}, {7, 17}, {17, 17}, {17, 7}});
  gc.SetColor(0xFF30A030);
  gc.DrawShape(frame);

  // A five-pointed star drawn in one stroke: its centre is wound twice and
  // filled once.
  Contour star;
  for (int i = 0; i < 5; i++) {
    const double a = -M_PI / 2 + i * 4 * M_PI / 5;
    star.AppendPoint(OutlinePoint(At(3, 0, 12 + 10 * std::cos(a), 12.5 + 10 * std::sin(a))));
  }
  star.SetClosed(true);
  gc.SetColor(0xFF00A0F0);
  gc.DrawShape(star);

  // Translucent ellipses over each other.
  gc.SetColor(0x80FF0000);
  gc.DrawShape(Ellipse(At(0, 1, 9, 12), 7, 10, 0.3));
  gc.SetColor(0x8000C0FF);
  gc.DrawShape(Ellipse(At(0, 1, 15, 12), 7, 10, -0.3));

  // A thin sliver and a triangle at fractional positions.
  gc.SetColor(0xFF000000);
  gc.DrawShape(CellPolygon(1, 1, {{2.3, 3.1}, {21.7, 5.6}, {2.3, 4.0}}));
  gc.DrawShape(CellPolygon(1, 1, {{12.25, 8.5}, {20.75, 21.25}, {3.5, 19.75}}));

  gc.SetPaintServer(
      std::make_shared<CLinearGradient>(Point(2 * KCell + 2, 0), Point(3 * KCell - 2, 0), 0xFF0000FF, 0xFFFF0000));
  gc.DrawShape(Contour::RoundedRectangle(At(2, 1, 2, 3), 20, 18, 5, 5));

  gc.SetPaintServer(std::make_shared<CRadialGradient>(Point(3 * KCell + 12, KCell + 12), 11, 0xFFFFFFFF, 0x4000A000));
  gc.DrawShape(Circle(At(3, 1, 12, 12), 11));
  gc.SetPaintServer(nullptr);
}

// Bitmaps of every format, a glyph with its glow and a rotated texture.
void DrawBitmaps(C32BitColorBitmapGraphicsContext& gc) {
  gc.SetColor(0xFFFFFFFF);
  gc.DrawRect(Rect(0, 0, 4 * KCell, KCell));

  // A ring as an 8-bit coverage "glyph", drawn with a glow.
  Bitmap ring(BitmapType::KMono8Bit, 14, 14);
  for (int y = 0; y < 14; y++) {
    for (int x = 0; x < 14; x++) {
      const double d = std::hypot(x - 6.5, y - 6.5);
      const double c = std::clamp(2.5 - std::fabs(d - 4.5), 0.0, 1.0);
      ring.Row(uint32_t(y))[x] = uint8_t(std::lround(c * 255));
    }
  }
  gc.SetColor(0xFF000000);
  gc.SetGlow(0xFF40E0FF, 2, PointFP(0, 0));
  gc.DrawBitmap(ring, Point(5, 5));
  gc.SetGlow(0, 1, PointFP(0, 0));

  // A palette bitmap: a red cross on transparent, with translucent blue.
  auto palette = std::make_shared<Palette>(Palette{0, 0xFF0000E0, 0x80800000});
  Bitmap cross(BitmapType::KPalette8Bit, 16, 16, 0, palette);
  for (int y = 0; y < 16; y++) {
    for (int x = 0; x < 16; x++) {
      const bool bar = (x >= 6 && x < 10) || (y >= 6 && y < 10);
      cross.Row(uint32_t(y))[x] = uint8_t(bar ? 1 : (x + y) % 4 == 0 ? 2 : 0);
    }
  }
  gc.DrawBitmap(cross, Point(KCell + 4, 4));

  // A 1-bit checkerboard in a translucent colour and a 24-bit ramp.
  Bitmap checks(BitmapType::KMono1Bit, 16, 16);
  for (int y = 0; y < 16; y++) {
    checks.Row(uint32_t(y))[0] = (y / 4) % 2 ? 0x0F : 0xF0;
    checks.Row(uint32_t(y))[1] = (y / 4) % 2 ? 0x0F : 0xF0;
  }
  gc.SetColor(0xA0008000);
  gc.DrawBitmap(checks, Point(2 * KCell + 4, 4));
  Bitmap ramp(BitmapType::KColor24Bit, 16, 4);
  for (int y = 0; y < 4; y++) {
    for (int x = 0; x < 16; x++) {
      uint8_t* p = ramp.Row(uint32_t(y)) + x * 3;
      p[0] = uint8_t(x * 16);
      p[1] = uint8_t(255 - x * 16);
      p[2] = uint8_t(y * 60);
    }
  }
  gc.SetColor(0xFF000000);
  gc.DrawBitmap(ramp, Point(2 * KCell + 4, 19));

  // A small coverage texture turned and enlarged onto the last cell.
  Bitmap arrow(BitmapType::KMono8Bit, 6, 6);
  for (int y = 0; y < 6; y++)
    for (int x = 0; x < 6; x++) arrow.Row(uint32_t(y))[x] = uint8_t(x >= y ? 255 - 30 * (x - y) : 0);
  gc.SetColor(0xFF8000A0);
  AffineTransform turn(2.2, 1.0, -1.0, 2.2, 0, 0);
  gc.DrawTexture(BitmapTexture(arrow), PointFP(3 * KCell + 8, 2), turn);
}

// An open zigzag in pixels within a grid cell.
Contour Zigzag(int column, int row) {
  Contour contour;
  for (const PointFP& p : {PointFP(4, 18), PointFP(9, 6), PointFP(14, 18), PointFP(20, 6)})
    contour.AppendPoint(OutlinePoint(At(column, row, p.x, p.y)));
  return contour;
}

CircularPen MakePen(double width, LineCap cap, LineJoin join, std::vector<double> dashes = {}) {
  CircularPen pen;
  pen.width = width;
  pen.cap = cap;
  pen.join = join;
  pen.miterLimit = 4;
  if (!dashes.empty()) pen.dashArray = std::make_shared<DashArray>(std::move(dashes));
  return pen;
}

// Strokes: caps and joins, thin and wide pens, dashes, a gradient stroke,
// a curved dashed stroke, a transformed stroke and a filled and stroked
// shape.
void DrawStrokes(C32BitColorBitmapGraphicsContext& gc) {
  gc.SetColor(0xFFFFFFFF);
  gc.DrawRect(Rect(0, 0, 4 * KCell, 2 * KCell));

  gc.SetColor(0xFF202020);
  gc.SetPen(MakePen(3, LineCap::Butt, LineJoin::Miter));
  gc.DrawStroke(Zigzag(0, 0), nullptr, false);
  gc.SetColor(0xFF2060E0);
  gc.SetPen(MakePen(3, LineCap::Round, LineJoin::Round));
  gc.DrawStroke(Zigzag(1, 0), nullptr, false);
  gc.SetColor(0xFF20A040);
  gc.SetPen(MakePen(3, LineCap::Square, LineJoin::Bevel));
  gc.DrawStroke(Zigzag(2, 0), nullptr, false);

  // Hairlines and a translucent wide stroke over them.
  gc.SetColor(0xFF000000);
  gc.SetPen(MakePen(0.5, LineCap::Butt, LineJoin::Round));
  for (int i = 0; i < 4; i++) {
    Contour line;
    line.AppendPoint(OutlinePoint(At(3, 0, 2, 4.0 + i * 5)));
    line.AppendPoint(OutlinePoint(At(3, 0, 22, 2.0 + i * 6)));
    gc.DrawStroke(line, nullptr, false);
  }
  gc.SetColor(0x80E02020);
  gc.SetPen(MakePen(6, LineCap::Round, LineJoin::Round));
  Contour across;
  across.AppendPoint(OutlinePoint(At(3, 0, 5, 20)));
  across.AppendPoint(OutlinePoint(At(3, 0, 19, 4)));
  gc.DrawStroke(across, nullptr, false);

  // Dashes, with an odd number of lengths swapping dash and gap.
  gc.SetColor(0xFF8020A0);
  gc.SetPen(MakePen(2, LineCap::Butt, LineJoin::Miter, {4, 2, 1, 2}));
  gc.DrawStroke(CellPolygon(0, 1, {{3, 3}, {21, 3}, {21, 21}, {3, 21}}), nullptr, false);
  gc.SetPen(MakePen(1.5, LineCap::Round, LineJoin::Round, {3}));
  gc.DrawStroke(CellPolygon(0, 1, {{7, 7}, {17, 7}, {17, 17}, {7, 17}}), nullptr, false);

  // A dashed circle stroked with a gradient.
  gc.SetPaintServer(
      std::make_shared<CLinearGradient>(Point(KCell, KCell), Point(2 * KCell, 2 * KCell), 0xFF00C0FF, 0xFF0000C0));
  gc.SetPen(MakePen(2.5, LineCap::Butt, LineJoin::Round, {5, 3}));
  gc.DrawStroke(Circle(At(1, 1, 12, 12), 8.5), nullptr, false);
  gc.SetPaintServer(nullptr);

  // A stroke through a transform: the zigzag turned and shrunk into its cell.
  gc.SetColor(0xFFC06000);
  gc.SetPen(MakePen(2, LineCap::Round, LineJoin::Miter));
  // The zigzag's centre, (36, 12), goes to the centre of cell (2, 1).
  const double a = 0.75, b = 0.4;
  const AffineTransform turn(a, b, -b, a, 2 * KCell + 12 - (a * 36 - b * 12), KCell + 12 - (b * 36 + a * 12));
  gc.DrawStroke(Zigzag(1, 0), &turn, false);

  // A filled and stroked star.
  Contour star;
  for (int i = 0; i < 10; i++) {
    const double a = -M_PI / 2 + i * M_PI / 5;
    const double r = i % 2 ? 4.5 : 10;
    star.AppendPoint(OutlinePoint(At(3, 1, 12 + r * std::cos(a), 12.5 + r * std::sin(a))));
  }
  star.SetClosed(true);
  gc.SetColor(0xFF60E0F0);
  gc.SetPen(MakePen(1.5, LineCap::Butt, LineJoin::Miter));
  gc.DrawShapeAndStroke(star, Paint(0xFF004060), nullptr);
}

struct TRenderCase {
  const char* name;
  int width;
  int height;
  std::function<void(C32BitColorBitmapGraphicsContext&)> draw;
};

TEST(RenderTest, DrawingsMatchTheReviewedImages) {
  const TRenderCase cases[] = {
      {"shapes", 4 * KCell, 2 * KCell, DrawShapes},
      {"bitmaps", 4 * KCell, KCell, DrawBitmaps},
      {"strokes", 4 * KCell, 2 * KCell, DrawStrokes},
  };
  auto engine = std::make_shared<CEngine>();
  for (const TRenderCase& c : cases) {
    SCOPED_TRACE(c.name);
    C32BitColorBitmapGraphicsContext context(engine, c.width, c.height);
    c.draw(context);
    EXPECT_TRUE(MatchesReviewedImage(*context.Bitmap(), std::string("tests/graphics/render/") + c.name));
  }
}

// An opaque drawing of mid-range colours, so that every channel can be
// moved both ways.
Bitmap CompareSample() {
  Bitmap bitmap(BitmapType::KColor32Bit, 16, 8);
  for (uint32_t y = 0; y < 8; y++) {
    for (uint32_t x = 0; x < 16; x++) {
      uint8_t* p = bitmap.Row(y) + x * 4;
      p[0] = 255;  // alpha, blue, green, red
      p[1] = uint8_t(120);
      p[2] = uint8_t(60 + y * 16);
      p[3] = uint8_t(60 + x * 8);
    }
  }
  return bitmap;
}

// The comparison the render tests share: channels within the tolerance and
// up to the allowed number of differing pixels match, one pixel more fails
// and leaves the drawing and its differences in the output folder, and the
// bytes of the reviewed PNG (its compression, a palette) do not matter.
TEST(RenderCompareTest, ComparesDecodedPixelsWithTheStatedTolerance) {
  struct TCase {
    const char* name;
    size_t changedPixels;
    int change;
    bool matches;
  };
  const size_t all = 16 * 8;
  const TCase cases[] = {
      {"same pixels", 0, 0, true},
      {"every pixel within the channel tolerance", all, KRenderChannelTolerance, true},
      {"every pixel within the tolerance the other way", all, -KRenderChannelTolerance, true},
      {"as many differing pixels as allowed", KRenderDifferingPixels, KRenderChannelTolerance + 1, true},
      {"one differing pixel more", KRenderDifferingPixels + 1, KRenderChannelTolerance + 1, false},
      {"one channel far off in many pixels", 40, -50, false},
  };
  const Bitmap drawn = CompareSample();
  const TRgbaImage pixels = RgbaOf(drawn);
  const std::filesystem::path folder = std::filesystem::path(BuildDir()) / "render_compare_test";
  std::filesystem::create_directories(folder);
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    TRgbaImage expected = pixels;
    // Spread the changed pixels over the image and over the colour channels.
    for (size_t i = 0; i < c.changedPixels; i++) {
      const size_t pixel = (i * 37) % all;
      uint8_t& channel = expected.pixels[pixel * 4 + i % 3];
      channel = uint8_t(channel + c.change);
    }
    const std::string expectedPath = (folder / "expected.png").string();
    WriteRgbaPng(expectedPath, expected);
    const std::filesystem::path output = folder / "output";
    const ::testing::AssertionResult result = MatchesImageFile(drawn, expectedPath, output.string());
    EXPECT_EQ(bool(result), c.matches) << result.message();
    EXPECT_EQ(std::filesystem::exists(output / "actual.png"), !c.matches);
    EXPECT_EQ(std::filesystem::exists(output / "difference.png"), !c.matches);
    if (c.matches) continue;
    EXPECT_NE(std::string(result.message()).find((output / "difference.png").string()), std::string::npos);
    TRgbaImage actual;
    ASSERT_TRUE(DecodePngToRgba(ReadFileBytes((output / "actual.png").string()), actual));
    EXPECT_EQ(actual.pixels, pixels.pixels) << "actual.png holds the drawing";
    TRgbaImage difference;
    ASSERT_TRUE(DecodePngToRgba(ReadFileBytes((output / "difference.png").string()), difference));
    EXPECT_EQ(CompareRgba(pixels, expected).differingPixels, c.changedPixels);
    EXPECT_EQ(CompareRgba(pixels, expected).image.pixels, difference.pixels);
  }

  // The same pixels in a palette PNG of the engine's writer and in libpng's
  // own encoding: other bytes, the same drawing.
  MemoryOutputStream palettized;
  ASSERT_EQ(drawn.WritePng(palettized, true), KErrorNone);
  const std::string palettePath = (folder / "palette.png").string();
  WriteFileBytes(palettePath, palettized.Bytes().data(), palettized.Bytes().size());
  EXPECT_TRUE(MatchesImageFile(drawn, palettePath, (folder / "output").string()));
  const std::string libpngPath = (folder / "libpng.png").string();
  WriteRgbaPng(libpngPath, pixels);
  EXPECT_NE(ReadFileBytes(libpngPath), ReadFileBytes(palettePath));
  EXPECT_TRUE(MatchesImageFile(drawn, libpngPath, (folder / "output").string()));
}

TEST(RenderCompareTest, ReportsAMissingImageAndAnotherSize) {
  const Bitmap drawn = CompareSample();
  const std::filesystem::path folder = std::filesystem::path(BuildDir()) / "render_compare_test" / "size";
  std::filesystem::create_directories(folder);
  const std::string missing = (folder / "none.png").string();
  std::filesystem::remove(missing);
  ::testing::AssertionResult result = MatchesImageFile(drawn, missing, (folder / "missing").string());
  EXPECT_FALSE(result);
  EXPECT_NE(std::string(result.message()).find("no reviewed image"), std::string::npos) << result.message();
  EXPECT_TRUE(std::filesystem::exists(folder / "missing" / "actual.png"));

  TRgbaImage smaller = RgbaOf(drawn);
  smaller.height = 7;
  smaller.pixels.resize(16 * 7 * 4);
  const std::string smallerPath = (folder / "smaller.png").string();
  WriteRgbaPng(smallerPath, smaller);
  result = MatchesImageFile(drawn, smallerPath, (folder / "other").string());
  EXPECT_FALSE(result);
  EXPECT_NE(std::string(result.message()).find("16x8 pixels"), std::string::npos) << result.message();
  EXPECT_NE(std::string(result.message()).find("16x7"), std::string::npos) << result.message();
}

}  // namespace
