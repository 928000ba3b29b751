// Tests of map icons: bitmap icons from ready bitmaps and from SVG text,
// path icons, text icons, their label tests and the repetition of icons
// along paths.
#include "graphics/veldspire_icon.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include "base/veldspire_result.h"
#include "base/veldspire_stream.h"
#include "framework/veldspire_engine.h"
#include "graphics/veldspire_32_bit_color_graphics.h"
#include "graphics/veldspire_bitmap.h"
#include "graphics/veldspire_freetype_accessor.h"
#include "graphics/veldspire_label_handler.h"
#include "support/veldspire_bitmap_fixtures.h"
#include "support/veldspire_font_fixtures.h"
#include "support/veldspire_result_fixtures.h"
#include "support/veldspire_test_context.h"

namespace VeldspireCore {
namespace {

using VeldspireTest::ErrorOf;
using VeldspireTest::KEmptyPixel;
using VeldspireTest::KRedPixel;
using VeldspireTest::PixelAt;
using VeldspireTest::TPixel;

// An open path of points given in pixels, one contour per list.
Outline PathOf(std::initializer_list<std::initializer_list<PointFP>> contours) {
  Outline outline;
  for (const auto& points : contours) {
    Contour& contour = outline.AppendContour();
    for (const PointFP& p : points) contour.AppendPoint(OutlinePoint(RoundToInt32(p.x * 64), RoundToInt32(p.y * 64)));
  }
  return outline;
}

// The SVG text of a red square of 10 units, inside a larger document whose
// bytes [begin, end) hold the svg element without its closing tag.
struct TEmbeddedSvg {
  std::string text;
  size_t begin;
  size_t end;

  explicit TEmbeddedSvg(
      const std::string& svg = R"x(<svg width="10" height="10"><rect width="10" height="10" fill="red"/>)x") {
    text = "<icons><icon>" + svg + "</svg></icon></icons>";
    begin = text.find("<svg");
    end = text.find("</svg>");
  }
  CBitmapIcon Icon(std::shared_ptr<CEngine> engine, const char* hotX, const char* hotY, const char* labelX = "0",
                   const char* labelY = "0") const {
    MemoryInputStream stream(reinterpret_cast<const uint8_t*>(text.data()), text.size());
    CBitmapIcon::TDimensionText dimensions;
    dimensions.hotSpotX = String(hotX);
    dimensions.hotSpotY = String(hotY);
    dimensions.labelPositionX = String(labelX);
    dimensions.labelPositionY = String(labelY);
    return CBitmapIcon(std::move(engine), stream, begin, end, 0, 0, dimensions);
  }
};

TEST(BitmapIconTest, ReadsItsSvgTextFromAStream) {
  std::string bytes(300, 'x');
  MemoryInputStream stream(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  stream.Seek(7);
  const CBitmapIcon icon(nullptr, stream, 100, 180, 16, 16, CBitmapIcon::TDimensionText());
  ASSERT_EQ(icon.SvgText().size(), 86u);
  EXPECT_EQ(std::string(icon.SvgText().end() - 6, icon.SvgText().end()), "</svg>");
  EXPECT_EQ(icon.SvgText()[79], 'x');
  EXPECT_EQ(stream.Position(), 7);

  EXPECT_EQ(ErrorOf([&] { CBitmapIcon(nullptr, stream, 50, 50, 16, 16, CBitmapIcon::TDimensionText()); }),
            KErrorInvalidArgument);
  EXPECT_EQ(ErrorOf([&] { CBitmapIcon(nullptr, stream, 250, 320, 16, 16, CBitmapIcon::TDimensionText()); }),
            KErrorEndOfData);
  EXPECT_EQ(stream.Position(), 7);
  // The element may end within the six bytes that the closing tag replaces.
  EXPECT_NO_THROW(CBitmapIcon(nullptr, stream, 250, 298, 16, 16, CBitmapIcon::TDimensionText()));
}

TEST(BitmapIconTest, RendersItsSvgTextWithHotSpotAndLabelPosition) {
  const auto engine = std::make_shared<CEngine>();
  // The hot spot of SVG text is read from a rendering, also when the left
  // edge is asked for first.
  EXPECT_EQ(TEmbeddedSvg().Icon(engine, "-4", "0").LeftEdge(), -4);

  const CBitmapIcon icon = TEmbeddedSvg().Icon(engine, "50%", "4", "100%", "1em");
  Rect bounds;
  icon.GetBounds(bounds);
  EXPECT_EQ(bounds, Rect(-5, -4, 5, 6));
  EXPECT_EQ(icon.LeftEdge(), 5);
  Point label;
  icon.GetLabelPos(label);
  EXPECT_EQ(label, Point(10, 16));
  ASSERT_NE(icon.Bitmap(), nullptr);
  EXPECT_EQ(icon.Bitmap()->Width(), 10u);
  // Bounds of 10 x 10 pixels about (5, 4): at most 6 x 1.42 from the point.
  EXPECT_EQ(icon.MaxDistanceFromOrigin(), 9);

  C32BitColorBitmapGraphicsContext context(engine, 20, 20);
  EXPECT_EQ(icon.Draw(context, Point(10, 10), Color(0)), KErrorNone);
  EXPECT_EQ(PixelAt(*context.Bitmap(), 5, 6), KRedPixel);
  EXPECT_EQ(PixelAt(*context.Bitmap(), 14, 15), KRedPixel);
  EXPECT_EQ(PixelAt(*context.Bitmap(), 4, 6), KEmptyPixel);
  EXPECT_EQ(PixelAt(*context.Bitmap(), 15, 15), KEmptyPixel);

  // A colour draws the bitmap as a mask in that colour: blue lightened by
  // the luminance of red (76).
  C32BitColorBitmapGraphicsContext masked(engine, 20, 20);
  EXPECT_EQ(icon.Draw(masked, Point(10, 10), Color(0xFFFF0000)), KErrorNone);
  EXPECT_EQ(PixelAt(*masked.Bitmap(), 10, 10), (TPixel{255, 255, 76, 76}));
}

TEST(BitmapIconTest, FailuresOfTheRendering) {
  const auto engine = std::make_shared<CEngine>();
  const CBitmapIcon bad = TEmbeddedSvg(R"x(<svg width="10" height="10"><path d="M 0 0 B"/>)x").Icon(engine, "0", "0");
  C32BitColorBitmapGraphicsContext context(engine, 20, 20);
  EXPECT_EQ(ErrorOf([&] { (void)bad.Draw(context, Point(5, 5), Color(0)); }), KErrorCorrupt);
  const CBitmapIcon no_svg = TEmbeddedSvg(R"x(<svgx width="10" height="10">)x").Icon(engine, "0", "0");
  EXPECT_EQ(ErrorOf([&] { (void)no_svg.Bitmap(); }), KErrorCorrupt);
  const CBitmapIcon no_bitmap(std::unique_ptr<Bitmap>(), Point(1, 2), Point(3, 4));
  EXPECT_EQ(ErrorOf([&] { (void)no_bitmap.Bitmap(); }), KErrorGeneral);
}

TEST(BitmapIconTest, ReadyBitmap) {
  auto bitmap = std::make_unique<Bitmap>(BitmapType::KColor32Bit, 4, 6);
  VeldspireTest::FillPixels(*bitmap, KRedPixel);
  const Bitmap* raw = bitmap.get();
  CBitmapIcon icon(std::move(bitmap), Point(1, 2), Point(3, 4));
  EXPECT_EQ(icon.Bitmap().get(), raw);
  EXPECT_EQ(icon.BitmapIcon(), &icon);
  Rect bounds;
  icon.GetBounds(bounds);
  EXPECT_EQ(bounds, Rect(-1, -2, 3, 4));
  Point label;
  icon.GetLabelPos(label);
  EXPECT_EQ(label, Point(3, 4));
  EXPECT_EQ(icon.LeftEdge(), 1);
}

TEST(PathIconTest, OutlineBoundsAndBorder) {
  const Paint red(0xFF0000FF);
  const Paint black(0xFF000000);
  CPathIcon icon(String("M 0 0 L 1 0 L 1 1 z"), 10, red, black, 0.2, false);
  EXPECT_TRUE(icon.HasBorder());
  EXPECT_EQ(icon.BorderHalfWidth(), 64);
  EXPECT_EQ(icon.IconOutline().CBox(), Rect(0, 0, 640, 640));
  Rect bounds;
  icon.GetBounds(bounds);
  EXPECT_EQ(bounds, Rect(-2, -2, 11, 11));
  EXPECT_EQ(icon.LeftEdge(), -1);
  EXPECT_DOUBLE_EQ(icon.MaxDistanceFromOrigin(), 909.0 / 64 + 2);
  EXPECT_EQ(icon.BitmapIcon(), nullptr);
  EXPECT_EQ(icon.Bitmap(), nullptr);

  const CPathIcon mirrored(String("M 0 0 L 1 0 L 1 1 z"), 10, red, Paint(0), 0.2, true);
  EXPECT_FALSE(mirrored.HasBorder());
  EXPECT_EQ(mirrored.IconOutline().CBox(), Rect(-640, 0, 0, 640));
  EXPECT_EQ(mirrored.LeftEdge(), -10);

  EXPECT_EQ(ErrorOf([&] { CPathIcon(String("M 0 0 L 1 1"), 10, red, black, 4000, false); }), KErrorOverflow);
  EXPECT_EQ(ErrorOf([&] { CPathIcon(String("M 0 0 L"), 10, red, black, 1, false); }), KErrorCorrupt);
}

TEST(PathIconTest, DrawsFillAndBorder) {
  const auto engine = std::make_shared<CEngine>();
  const CPathIcon icon(String("M 0 0 L 1 0 L 1 1 L 0 1 z"), 10, Paint(0xFF0000FF), Paint(0xFF000000), 0.2, false);
  C32BitColorBitmapGraphicsContext context(engine, 30, 30);
  EXPECT_EQ(icon.Draw(context, Point(10, 10), Color(0)), KErrorNone);
  EXPECT_EQ(PixelAt(*context.Bitmap(), 15, 15), KRedPixel);
  // The border is stroked over the edge with the context's pen (1 pixel).
  EXPECT_EQ(PixelAt(*context.Bitmap(), 9, 15).red, 0);
  EXPECT_GT(PixelAt(*context.Bitmap(), 9, 15).alpha, 100);
  EXPECT_EQ(PixelAt(*context.Bitmap(), 8, 15), KEmptyPixel);
  EXPECT_EQ(PixelAt(*context.Bitmap(), 25, 25), KEmptyPixel);

  C32BitColorBitmapGraphicsContext plain(engine, 30, 30);
  EXPECT_EQ(icon.Draw(plain, Point(10, 10), Color(0xFF00FF00)), KErrorNone);
  EXPECT_EQ(PixelAt(*plain.Bitmap(), 15, 15), (TPixel{255, 0, 255, 0}));
  EXPECT_GT(PixelAt(*plain.Bitmap(), 9, 15).green, 100);
  EXPECT_EQ(PixelAt(*plain.Bitmap(), 9, 15).red, 0);
}

TEST(TextIconTest, MeasuresCentresAndChangesItsText) {
  const auto engine = VeldspireTest::EngineWithFakeTypeface("AB");
  FontSpec spec;
  spec.color = 0xFF0000FF;
  CTextIcon icon(String("AB"), Font(engine, spec));
  Rect bounds;
  icon.GetBounds(bounds);
  // Two glyphs of 6 pixels, centred.
  EXPECT_EQ(bounds.minX, -6);
  EXPECT_EQ(bounds.maxX, 6);
  EXPECT_EQ(icon.LeftEdge(), -6);

  icon.SetText(String("A"));
  icon.GetBounds(bounds);
  EXPECT_EQ(bounds.minX, -3);
  EXPECT_EQ(bounds.maxX, 3);
  icon.SetText(String(""));
  EXPECT_EQ(icon.IconText().CreateUtf8String(), "AB");
  icon.GetBounds(bounds);
  EXPECT_EQ(bounds.maxX, 6);
}

// A style sheet with text icons compiles on an engine without typefaces
// (the copy a navigator routes on): the icon is empty there, and only
// drawing it fails.
TEST(TextIconTest, WithoutATypefaceMeasuresEmptyAndFailsOnlyToDraw) {
  const auto engine = std::make_shared<CEngine>();
  const CTextIcon icon(String("AB"), Font(engine, FontSpec()));
  Rect bounds;
  icon.GetBounds(bounds);
  EXPECT_EQ(bounds.minX, 0);
  EXPECT_EQ(bounds.maxX, 0);
  EXPECT_EQ(bounds.maxY - bounds.minY, 0);
  C32BitColorBitmapGraphicsContext context(engine, 8, 8);
  EXPECT_EQ(ErrorOf([&] { (void)icon.Draw(context, Point(4, 4), Color(0)); }), KErrorNullFont);
}

// A label context draws the glyphs logged while a label was drawn again in
// their logged colours: a colour that overrides the font's must be the
// one logged, or the icon comes out in the font's colour after all.
TEST(TextIconTest, OverridingColourSurvivesTheLoggedRedraw) {
  auto engine = std::make_shared<CEngine>();
  engine->LoadTypefaceAccessor(std::make_unique<CFreeTypeAccessor>());
  engine->LoadTypefaceResource(String(VeldspireTest::KDejaVuSans));
  FontSpec spec;
  spec.color = 0xFF0000FF;  // red
  spec.instance.SetToSize(20);
  const CTextIcon icon(String("AB"), Font(engine, spec));
  struct TCase {
    const char* name;
    Color color;
    int red;
    int blue;
  };
  const TCase cases[] = {{"override", Color(0xFFFF0000), 0, 255}, {"font's own", Color(0), 255, 0}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    C32BitColorBitmapGraphicsContext context(engine, 40, 40);
    const int logStart = engine->GlyphLogIndex();
    ASSERT_EQ(icon.Draw(context, Point(20, 30), c.color), KErrorNone);
    context.SetColor(Color(0xFF00FF00));
    context.DrawColoredLoggedText(logStart);
    int inked = 0;
    for (uint32_t y = 0; y < 40; y++) {
      for (uint32_t x = 0; x < 40; x++) {
        const TPixel pixel = PixelAt(*context.Bitmap(), x, y);
        if (pixel.alpha == 0) continue;
        inked++;
        // Premultiplied: the colour's channel at most the coverage.
        EXPECT_EQ(pixel.red, c.red * pixel.alpha / 255);
        EXPECT_EQ(pixel.green, 0);
        EXPECT_EQ(pixel.blue, c.blue * pixel.alpha / 255);
      }
    }
    EXPECT_GT(inked, 10);
  }
}

// Each kind of icon tests itself against a label context holding one
// reserved rectangle.
TEST(IconLabelTest, CollideWithPlacedLabels) {
  const auto engine = VeldspireTest::EngineWithFakeTypeface("AB");
  const CBitmapIcon bitmap_icon = TEmbeddedSvg().Icon(engine, "5", "5");
  const CPathIcon path_icon(String("M -5 -5 L 5 -5 L 5 5 L -5 5 z"), 1, Paint(0xFF0000FF), Paint(0), 0, false);
  const CTextIcon text_icon(String("AB"), Font(engine, FontSpec()));
  struct TCase {
    const char* name;
    const CIcon& icon;
  };
  const TCase cases[] = {{"bitmap", bitmap_icon}, {"path", path_icon}, {"text", text_icon}};
  for (const TCase& c : cases) {
    C32BitColorBitmapGraphicsContext context(engine, 100, 100);
    ASSERT_EQ(context.DrawRectZ(Rect(40, 40, 60, 60), 1), KErrorNone);
    EXPECT_EQ(c.icon.Test(context, Point(20, 20), false), 0) << c.name;
    EXPECT_EQ(c.icon.Test(context, Point(45, 50), false), 1) << c.name;
    EXPECT_EQ(c.icon.Test(context, Point(2, 50), false), 2) << c.name;
    EXPECT_EQ(c.icon.Test(context, Point(2, 50), true), 0) << c.name;
  }
}

// An icon that records the copies it is asked to draw.
class TRecordingIcon final : public CIcon {
 public:
  struct TCopy {
    AffineTransform transform;
    PointFP start;
    PointFP end;
    bool testLabels;
    bool allowOutside;
  };
  TRecordingIcon(double leftEdge, const Rect& bounds) : m_leftEdge(leftEdge), m_bounds(bounds) {}

  using CIcon::DrawRepeated;
  Result Draw(GraphicsContext&, Point, Color) const override { return KErrorNone; }
  int Test(CLabelGraphicsContext&, Point, bool) const override { return 0; }
  void GetBounds(Rect& bounds) const override { bounds = m_bounds; }
  int DrawRepeated(const TRepeatedIconInfo& info, const AffineTransform& transform, const PointFP& start,
                   const PointFP& end, bool, bool) const override {
    copies.push_back({transform, start, end, info.testLabels, info.allowOutside});
    return 0;
  }
  double LeftEdge() const override { return m_leftEdge; }

  // The copies' positions in pixels, "x,y" each.
  std::string Positions() const {
    std::string text;
    for (const TCopy& copy : copies) {
      if (!text.empty()) text += " ";
      text += std::to_string(std::lround(copy.transform.tx / 64)) + "," +
              std::to_string(std::lround(copy.transform.ty / 64));
    }
    return text;
  }

  mutable std::vector<TCopy> copies;

 private:
  double m_leftEdge;
  Rect m_bounds;
};

TEST(RepeatedIconTest, CopyPositions) {
  struct TCase {
    const char* name;
    Outline path;
    double leftEdge;
    bool reverse;
    double interval;
    const char* positions;
    double along = 0;  // where the path starts along the line it was cut from
  };
  const TCase cases[] = {
      {"spacing continues across contours", PathOf({{{0, 10}, {25, 10}}, {{0, 50}, {30, 50}}}), 0, false, 10,
       "5,10 15,10 0,50 10,50 20,50"},
      {"half an interval and the left edge before the first copy", PathOf({{{0, 10}, {60, 10}}}), -5, false, 20,
       "15,10 35,10 55,10"},
      {"a positive left edge is not added", PathOf({{{0, 10}, {60, 10}}}), 5, false, 20, "10,10 30,10 50,10"},
      {"around corners", PathOf({{{10, 0}, {10, 10}, {40, 10}}}), 0, false, 10, "10,5 15,10 25,10 35,10"},
      {"reversed copies", PathOf({{{0, 10}, {60, 10}}}), -5, true, 20, "5,10 25,10 45,10"},
      {"interval 0 draws one copy beyond a short segment", PathOf({{{0, 10}, {2, 10}, {50, 10}}}), -5, false, 0,
       "5,10"},
      {"interval 0 on a second contour draws nothing more", PathOf({{{0, 10}, {20, 10}}, {{0, 30}, {20, 30}}}), 0,
       false, 0, "0,10"},
      {"a path outside the drawing area", PathOf({{{200, 10}, {260, 10}}}), 0, false, 10, ""},
      {"a copy further outside than the icon reaches", PathOf({{{90, 10}, {99, 10}}}), -20, false, 0, ""},
      {"a single point", PathOf({{{10, 10}}}), 0, false, 0, ""},
      // The line's copies at 15, 35, 55, 75.
      {"a cut piece keeps its line's spacing", PathOf({{{0, 10}, {60, 10}}}), -5, false, 20, "8,10 28,10 48,10", 27},
      {"a cut piece before the line's first copy", PathOf({{{0, 10}, {60, 10}}}), -5, false, 20, "12,10 32,10 52,10",
       3},
      {"a cut piece a whole interval on", PathOf({{{0, 10}, {60, 10}}}), -5, false, 20, "15,10 35,10 55,10", 20},
      // Reversed, the line's copies at 5, 25, 45, 65.
      {"a reversed cut piece", PathOf({{{0, 10}, {60, 10}}}), -5, true, 20, "18,10 38,10 58,10", 27},
      {"interval 0: no copy on a piece after the line's start", PathOf({{{0, 10}, {60, 10}}}), -5, false, 0, "", 5},
  };
  for (const TCase& c : cases) {
    VeldspireTest::TRecordingContext context(Rect(0, 0, 100, 100));
    const TRecordingIcon icon(c.leftEdge, Rect(-2, -2, 2, 2));
    icon.DrawRepeated(context, nullptr, c.path, c.reverse, 0, c.interval, Color(0), c.along);
    EXPECT_EQ(icon.Positions(), c.positions) << c.name;
  }
}

TEST(RepeatedIconTest, CopiesTurnWithThePath) {
  VeldspireTest::TRecordingContext context(Rect(0, 0, 100, 100));
  const TRecordingIcon icon(0, Rect(-2, -2, 2, 2));
  icon.DrawRepeated(context, nullptr, PathOf({{{10, 10}, {10, 40}}}), false, 0, 20, Color(0));
  ASSERT_EQ(icon.copies.size(), 1u);
  const TRecordingIcon::TCopy& down = icon.copies[0];
  EXPECT_NEAR(down.transform.a, 0, 1e-12);
  EXPECT_NEAR(down.transform.b, 1, 1e-12);
  EXPECT_NEAR(down.transform.c, -1, 1e-12);
  EXPECT_EQ(down.start, PointFP(640, 640));
  EXPECT_EQ(down.end, PointFP(640, 2560));

  const TRecordingIcon reversed(0, Rect(-2, -2, 2, 2));
  reversed.DrawRepeated(context, nullptr, PathOf({{{10, 10}, {40, 10}}}), true, 0, 20, Color(0));
  ASSERT_FALSE(reversed.copies.empty());
  const TRecordingIcon::TCopy& back = reversed.copies[0];
  EXPECT_NEAR(back.transform.a, -1, 1e-12);
  EXPECT_NEAR(back.transform.b, 0, 1e-12);
  // The piece's ends are swapped for reversed copies.
  EXPECT_EQ(back.start, PointFP(2560, 640));
  EXPECT_EQ(back.end, PointFP(640, 640));
}

TEST(RepeatedIconTest, Flags) {
  const auto engine = std::make_shared<CEngine>();
  C32BitColorBitmapGraphicsContext context(engine, 100, 100);
  struct TCase {
    unsigned flags;
    CLabelGraphicsContext* label;
    bool testLabels;
    bool allowOutside;
  };
  const TCase cases[] = {
      {0, &context, false, false},
      {KIconTestLabels, &context, true, false},
      {KIconAllowOutside, &context, false, true},
      {KIconTestLabels | KIconAllowOutside, &context, true, false},
      {KIconTestLabels, nullptr, false, false},
  };
  for (const TCase& c : cases) {
    const TRecordingIcon icon(0, Rect(-2, -2, 2, 2));
    icon.DrawRepeated(context, c.label, PathOf({{{0, 10}, {20, 10}}}), false, c.flags, 0, Color(0));
    ASSERT_EQ(icon.copies.size(), 1u) << c.flags;
    EXPECT_EQ(icon.copies[0].testLabels, c.testLabels) << c.flags;
    EXPECT_EQ(icon.copies[0].allowOutside, c.allowOutside) << c.flags;
  }
}

// Receives the bitmaps of copies drawn for a label handler.
class TRecordingLabelHandler final : public MLabelHandler {
 public:
  void operator()(const BitmapView& bitmap, const Point& topLeft) override {
    positions.push_back(topLeft);
    sizes.push_back(Point(int32_t(bitmap.Width()), int32_t(bitmap.Height())));
  }
  std::vector<Point> positions;
  std::vector<Point> sizes;
};

TEST(RepeatedIconTest, BitmapCopiesAvoidPlacedLabels) {
  const auto engine = std::make_shared<CEngine>();
  const CBitmapIcon icon = TEmbeddedSvg().Icon(engine, "50%", "50%");
  const Outline path = PathOf({{{0, 50}, {100, 50}}});

  // Without label tests every copy is drawn: half an interval from the
  // start (a positive left edge is not added), then every 20 pixels.
  C32BitColorBitmapGraphicsContext plain(engine, 100, 100);
  icon.DrawRepeated(plain, nullptr, path, false, 0, 20, Color(0));
  EXPECT_EQ(PixelAt(*plain.Bitmap(), 10, 50), KRedPixel);
  EXPECT_EQ(PixelAt(*plain.Bitmap(), 20, 50), KEmptyPixel);
  EXPECT_EQ(PixelAt(*plain.Bitmap(), 30, 50), KRedPixel);
  EXPECT_EQ(PixelAt(*plain.Bitmap(), 90, 50), KRedPixel);
  // A single copy at the start sticks out of the area by half its width:
  // drawn only when that is allowed.
  C32BitColorBitmapGraphicsContext inside(engine, 100, 100);
  icon.DrawRepeated(inside, nullptr, path, false, 0, 0, Color(0));
  EXPECT_EQ(PixelAt(*inside.Bitmap(), 2, 50), KEmptyPixel);
  C32BitColorBitmapGraphicsContext outside(engine, 100, 100);
  icon.DrawRepeated(outside, nullptr, path, false, KIconAllowOutside, 0, Color(0));
  EXPECT_EQ(PixelAt(*outside.Bitmap(), 2, 50), KRedPixel);

  // With label tests a copy that meets a reserved area is left out, and
  // each copy drawn goes to the label handler too.
  C32BitColorBitmapGraphicsContext labels(engine, 100, 100);
  ASSERT_EQ(labels.DrawRectZ(Rect(45, 40, 55, 60), 1), KErrorNone);
  TRecordingLabelHandler handler;
  labels.SetLabelHandler(&handler);
  icon.DrawRepeated(labels, &labels, path, false, KIconTestLabels, 20, Color(0));
  EXPECT_EQ(PixelAt(*labels.Bitmap(), 30, 50), KRedPixel);
  EXPECT_EQ(PixelAt(*labels.Bitmap(), 50, 50).alpha, 0);
  EXPECT_EQ(PixelAt(*labels.Bitmap(), 70, 50), KRedPixel);
  EXPECT_EQ(handler.positions, (std::vector<Point>{Point(5, 45), Point(25, 45), Point(65, 45), Point(85, 45)}));
  EXPECT_EQ(handler.sizes.front(), Point(10, 10));
}

// A perspective stand-in: a context that maps its drawing plane to the
// display by swapping x and y, and keeps the bitmaps drawn into it.
class TSwappingContext final : public VeldspireTest::TRecordingContext {
 public:
  using TRecordingContext::TRecordingContext;
  bool TransformsPoints() const override { return true; }
  Result Transform2D(PointFP& point, int /*fractionalBits*/) override {
    if (fail) return KErrorTransformFailed;
    std::swap(point.x, point.y);
    return KErrorNone;
  }
  bool EnableTransform(bool enable) override {
    const bool previous = enabled;
    enabled = enable;
    return previous;
  }
  Result DrawBitmap(const BitmapView& bitmap, const Point& topLeft) override {
    drawn.emplace_back(bitmap);
    positions.push_back(topLeft);
    transformEnabled.push_back(enabled);
    return KErrorNone;
  }

  bool enabled = true;
  bool fail = false;
  std::vector<VeldspireCore::Bitmap> drawn;
  std::vector<Point> positions;
  std::vector<bool> transformEnabled;
};

TEST(RepeatedIconTest, BitmapCopiesFollowTheContextsTransform) {
  // A red bar over the left half of the icon.
  const CBitmapIcon icon = TEmbeddedSvg(R"x(<svg width="10" height="10"><rect width="5" height="10" fill="red"/>)x")
                               .Icon(std::make_shared<CEngine>(), "5", "5");
  TSwappingContext context(Rect(0, 0, 100, 100));
  icon.DrawRepeated(context, nullptr, PathOf({{{0, 30}, {100, 30}}}), false, 0, 40, Color(0));
  // Copies at 20 and 60 along the path are placed where the context maps
  // them, drawn with the context's own transform switched off, and turned
  // to the mapped direction (down): the bar lies over the top half.
  EXPECT_EQ(context.positions, (std::vector<Point>{Point(25, 15), Point(25, 55)}));
  EXPECT_EQ(context.transformEnabled, (std::vector<bool>{false, false}));
  EXPECT_TRUE(context.enabled);
  ASSERT_EQ(context.drawn.size(), 2u);
  EXPECT_EQ(PixelAt(context.drawn[0], 5, 2), KRedPixel);
  EXPECT_EQ(PixelAt(context.drawn[0], 5, 8), KEmptyPixel);

  TSwappingContext failing(Rect(0, 0, 100, 100));
  failing.fail = true;
  icon.DrawRepeated(failing, nullptr, PathOf({{{0, 30}, {100, 30}}}), false, 0, 40, Color(0));
  EXPECT_TRUE(failing.drawn.empty());
}

TEST(RepeatedIconTest, PathCopiesReserveTheirPixels) {
  const auto engine = std::make_shared<CEngine>();
  const CPathIcon icon(String("M -3 -3 L 3 -3 L 3 3 L -3 3 z"), 1, Paint(0xFF0000FF), Paint(0), 0, false);
  const Outline path = PathOf({{{0, 50}, {100, 50}}});
  C32BitColorBitmapGraphicsContext context(engine, 100, 100);
  TRecordingLabelHandler handler;
  context.SetLabelHandler(&handler);
  icon.DrawRepeated(context, &context, path, false, KIconTestLabels, 20, Color(0));
  // Left edge -3: the first copy is 3 + 10 pixels from the start.
  EXPECT_EQ(PixelAt(*context.Bitmap(), 13, 50), KRedPixel);
  EXPECT_EQ(PixelAt(*context.Bitmap(), 33, 50), KRedPixel);
  EXPECT_EQ(PixelAt(*context.Bitmap(), 23, 50), KEmptyPixel);
  EXPECT_EQ(handler.positions.size(), 5u);
  EXPECT_EQ(handler.positions.front(), Point(9, 46));
  EXPECT_EQ(handler.sizes.front(), Point(7, 7));
  // The same copies again all collide with the first ones.
  handler.positions.clear();
  icon.DrawRepeated(context, &context, path, false, KIconTestLabels, 20, Color(0));
  EXPECT_TRUE(handler.positions.empty());
}

TEST(RepeatedIconTest, TextCopiesStayInsideTheArea) {
  const auto engine = VeldspireTest::EngineWithFakeTypeface("AB");
  FontSpec spec;
  spec.color = 0xFF0000FF;
  const CTextIcon icon(String("AB"), Font(engine, spec));
  C32BitColorBitmapGraphicsContext context(engine, 100, 100);
  ASSERT_EQ(context.DrawRectZ(Rect(0, 0, 100, 100), 1), KErrorNone);
  // Reserved everywhere: tested copies are all left out, untested ones
  // drawn (the fake glyphs draw nothing, so the reservation stays).
  const TRecordingIcon probe(icon.LeftEdge(), Rect(-6, -6, 6, 6));
  probe.DrawRepeated(context, &context, PathOf({{{0, 50}, {100, 50}}}), false, 0, 20, Color(0));
  EXPECT_EQ(probe.Positions(), "16,50 36,50 56,50 76,50 96,50");
  EXPECT_EQ(icon.DrawRepeated(TRepeatedIconInfo{&context, &context, Rect(0, 0, 100, 100), Color(0), true, false, false},
                              AffineTransform(1, 0, 0, 1, 40 * 64, 50 * 64), PointFP(), PointFP(), true, true),
            1);
  TRepeatedIconInfo untested{&context, nullptr, Rect(0, 0, 100, 100), Color(0), false, false, false};
  EXPECT_EQ(
      icon.DrawRepeated(untested, AffineTransform(1, 0, 0, 1, 40 * 64, 50 * 64), PointFP(), PointFP(), true, true), 0);
  EXPECT_EQ(
      icon.DrawRepeated(untested, AffineTransform(1, 0, 0, 1, 97 * 64, 50 * 64), PointFP(), PointFP(), true, true), 2);
  untested.allowOutside = true;
  EXPECT_EQ(
      icon.DrawRepeated(untested, AffineTransform(1, 0, 0, 1, 97 * 64, 50 * 64), PointFP(), PointFP(), true, false), 0);
}

}  // namespace
}  // namespace VeldspireCore
