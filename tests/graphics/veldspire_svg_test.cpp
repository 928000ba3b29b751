// Tests of the SVG interpreter: output sizes, view boxes and transforms,
// presentation attributes, group opacity, shapes, paths, gradients, text
// and the handling of bad documents.
#include "graphics/veldspire_svg.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "base/veldspire_result.h"
#include "base/veldspire_stream.h"
#include "framework/veldspire_engine.h"
#include "geometry/veldspire_transform.h"
#include "graphics/veldspire_32_bit_color_graphics.h"
#include "graphics/veldspire_bitmap.h"
#include "graphics/veldspire_svg_state.h"
#include "support/veldspire_bitmap_fixtures.h"
#include "support/veldspire_font_fixtures.h"
#include "support/veldspire_test_context.h"

namespace VeldspireCore {
namespace {

using VeldspireTest::KEmptyPixel;
using VeldspireTest::KRedPixel;
using VeldspireTest::PixelAt;
using VeldspireTest::TPixel;

// Gives the finished bitmap, or null when the document fails. A width or height of 0 leaves that
// size to be worked out from the document. The default engine is created anew for each call, so
// renders share nothing through it.
std::unique_ptr<Bitmap> Render(const std::string& svg, int width, int height,
                               const AffineTransform& transform = AffineTransform(),
                               std::shared_ptr<CEngine> engine = std::make_shared<CEngine>(),
                               FileLocation* location = nullptr) {
  // The stream reads the bytes of svg, which the caller keeps alive until the parse is over.
  MemoryInputStream stream(reinterpret_cast<const uint8_t*>(svg.data()), svg.size());
  CSvgXmlHandler handler(std::move(engine), width, height);
  return handler.Parse(stream, transform, location);
}

// Draws into the caller's context; returns the parse's result code.
uint32_t Draw(const std::string& svg, GraphicsContext& target) {
  MemoryInputStream stream(reinterpret_cast<const uint8_t*>(svg.data()), svg.size());
  // The handler must use the engine of the target context: the text tests look up their fake
  // glyphs in that same engine after drawing.
  CSvgXmlHandler handler(target.Engine(), 0, 0);
  // No test expects 99, so a parse that returned without setting its result would not pass for a
  // success.
  Result result = 99;
  handler.Parse(result, stream, AffineTransform(), target);
  return result.Code();
}

// Wraps the content in a 20 by 20 document, where one user unit is one pixel unless the extra
// attributes bring a view box.
std::string Svg20(const std::string& content, const std::string& attributes = "") {
  return "<svg width=\"20\" height=\"20\" " + attributes + ">" + content + "</svg>";
}

TEST(SvgDocumentTest, OutputSizes) {
  struct TCase {
    const char* name;
    const char* svg;
    int pixelWidth;
    int pixelHeight;
    uint32_t width;
    uint32_t height;
  };
  // With one pixel size given, the other keeps the proportions: 200 wide from 100 by 50 gives 200
  // * 50 / 100 = 100. With both given, the document's proportions are ignored. A document without
  // sizes becomes 64 by 64. An inch counts as 72 pixels and an em as 16, and sizes round to the
  // nearest pixel, 10.5 to 11 and 9.4 to 9.
  const TCase cases[] = {
      {"width from the pixel width", R"x(<svg width="100" height="50"/>)x", 200, 0, 200, 100},
      {"height from the pixel height", R"x(<svg width="100" height="50"/>)x", 0, 100, 200, 100},
      {"document size", R"x(<svg width="100" height="50"/>)x", 0, 0, 100, 50},
      {"both pixel sizes", R"x(<svg width="100" height="50"/>)x", 30, 40, 30, 40},
      {"no size", R"x(<svg/>)x", 0, 0, 64, 64},
      {"units", R"x(<svg width="1in" height="2em"/>)x", 0, 0, 72, 32},
      {"rounded", R"x(<svg width="10.5" height="9.4"/>)x", 0, 0, 11, 9},
      {"svg inside another root", R"x(<doc><svg width="10" height="12"/></doc>)x", 0, 0, 10, 12},
      {"the last outermost svg wins", R"x(<doc><svg width="10" height="10"/><svg width="20" height="30"/></doc>)x", 0,
       0, 20, 30},
  };
  for (const TCase& c : cases) {
    const std::unique_ptr<Bitmap> bitmap = Render(c.svg, c.pixelWidth, c.pixelHeight);
    // An assertion rather than an expectation, because the next lines dereference the pointer.
    ASSERT_NE(bitmap, nullptr) << c.name;
    EXPECT_EQ(bitmap->Width(), c.width) << c.name;
    EXPECT_EQ(bitmap->Height(), c.height) << c.name;
    EXPECT_EQ(bitmap->Type(), BitmapType::KColor32Bit) << c.name;
  }
}

TEST(SvgDocumentTest, FailuresGiveNoBitmap) {
  struct TCase {
    const char* name;
    const char* svg;
    int pixelWidth;
  };
  // The case with a pixel width of 20 is there because keeping the proportions would mean dividing
  // by the document's width of 0. A percentage on the outermost svg fails, while the same on a
  // nested svg is accepted in the view box test below.
  const TCase cases[] = {
      {"no svg element", "<doc><rect width=\"5\" height=\"5\"/></doc>", 0},
      {"percentage width of the outermost svg", R"x(<svg width="50%" height="10"/>)x", 0},
      {"negative height", R"x(<svg width="5" height="-1"/>)x", 0},
      {"view box of three numbers", R"x(<svg viewBox="0 0 10"/>)x", 0},
      {"view box of zero width", R"x(<svg viewBox="0 0 0 10"/>)x", 0},
      {"zero width scaled to a pixel width", R"x(<svg width="0" height="10"/>)x", 20},
      {"bad path data", R"x(<svg><path d="M 0 0 B"/></svg>)x", 0},
      {"transform of the wrong argument count", R"x(<svg><rect width="5" height="5" transform="rotate(1 2)"/></svg>)x",
       0},
      {"negative rect radius", R"x(<svg><rect width="5" height="5" rx="-1"/></svg>)x", 0},
      {"nested gradients", R"x(<svg><linearGradient><radialGradient/></linearGradient></svg>)x", 0},
      {"stop outside a gradient", R"x(<svg><stop offset="1"/></svg>)x", 0},
      {"malformed XML", R"x(<svg><rect></svg>)x", 0},
  };
  for (const TCase& c : cases) EXPECT_EQ(Render(c.svg, c.pixelWidth, 0), nullptr) << c.name;

  FileLocation location;
  // The end tag that does not match stands after the line break, so the reported line is 2,
  // counted from 1.
  EXPECT_EQ(Render("<svg>\n<rect></svg>", 0, 0, AffineTransform(), std::make_shared<CEngine>(), &location), nullptr);
  EXPECT_EQ(location.lineNumber, 2);
}

TEST(SvgDocumentTest, DrawingModeReportsTheCodeAndKeepsEarlierDrawing) {
  C32BitColorBitmapGraphicsContext context(std::make_shared<CEngine>(), 20, 20);
  // The first rect is valid and the second fails on a scale with three arguments, so the failure
  // comes after something has been drawn.
  const uint32_t code = Draw(Svg20(R"x(<rect width="10" height="10" fill="red"/>)x"
                                   R"x(<rect x="10" width="10" height="10" transform="scale(1,2,3)"/>)x"),
                             context);
  EXPECT_EQ(code, KErrorCorrupt);
  EXPECT_EQ(PixelAt(*context.Bitmap(), 5, 5), KRedPixel);
  // The failing rect would have covered this pixel, so it must stay empty: the transform is
  // rejected before the shape is painted.
  EXPECT_EQ(PixelAt(*context.Bitmap(), 15, 5), KEmptyPixel);

  C32BitColorBitmapGraphicsContext clean(std::make_shared<CEngine>(), 20, 20);
  // The first rect alone succeeds, which ties the error above to the second one.
  EXPECT_EQ(Draw(Svg20(R"x(<rect width="10" height="10" fill="red"/>)x"), clean), KErrorNone);
}

TEST(SvgDocumentTest, ViewBoxesPositionsAndTransforms) {
  // Each case fills a red rect; the two pixels tell where it landed.
  struct TCase {
    const char* name;
    std::string svg;
    // An empty initializer here is the identity, so most cases test the document's own placement.
    AffineTransform transform;
    int insideX, insideY;
    int outsideX, outsideY;
  };
  const std::string left_half = R"x(<rect width="10" height="20" fill="red"/>)x";
  // The pixels lie on either side of an expected edge. A 10 unit view box on 20 pixels doubles the
  // 5 unit rect to 10 pixels, so 8 is inside and 12 outside. The caller's quarter turn about 10,10
  // takes x,y to 20-y,x and makes the left half the top half. The rect turned about its own centre
  // 10,2 spans x 8 to 12 and reaches down to y 7, so 10,6 is hit. In the 40 unit view box, 50% is
  // 20 units, again 10 pixels.
  const TCase cases[] = {
      {"plain", Svg20(left_half), {}, 5, 10, 15, 10},
      {"view box scales the picture",
       Svg20(R"x(<rect width="5" height="5" fill="red"/>)x", R"x(viewBox="0 0 10 10")x"),
       {},
       8,
       8,
       12,
       12},
      {"view box origin moves the picture",
       Svg20(R"x(<rect x="10" width="5" height="20" fill="red"/>)x", R"x(viewBox="10 0 20 20")x"),
       {},
       2,
       10,
       7,
       10},
      {"x moves the picture left",
       Svg20(R"x(<rect x="5" width="5" height="20" fill="red"/>)x", R"x(x="5")x"),
       {},
       2,
       10,
       7,
       10},
      {"y moves the picture up",
       Svg20(R"x(<rect y="5" width="20" height="5" fill="red"/>)x", R"x(y="5")x"),
       {},
       10,
       2,
       10,
       7},
      {"caller's transform turns about the centre", Svg20(left_half), {0, 1, -1, 0, 0, 0}, 10, 5, 10, 15},
      {"g transform", Svg20(R"x(<g transform="translate(10)">)x" + left_half + "</g>"), {}, 15, 10, 5, 10},
      {"rotate turns a rect about its centre",
       Svg20(R"x(<rect x="5" y="0" width="10" height="4" fill="red" transform="rotate(90)"/>)x"),
       {},
       10,
       6,
       3,
       2},
      {"nested svg with a view box",
       Svg20(R"x(<svg width="10" height="10" viewBox="0 0 1 1">)x"
             R"x(<rect width="1" height="1" fill="red"/></svg>)x"),
       {},
       8,
       8,
       12,
       12},
      {"nested svg percentages",
       Svg20(R"x(<svg width="50%" height="50%" viewBox="0 0 1 1">)x"
             R"x(<rect width="1" height="1" fill="red"/></svg>)x"),
       {},
       8,
       8,
       12,
       12},
      {"percentages of the view box",
       Svg20(R"x(<rect width="50%" height="100%" fill="red"/>)x", R"x(viewBox="0 0 40 40")x"),
       {},
       8,
       18,
       12,
       10},
  };
  for (const TCase& c : cases) {
    const std::unique_ptr<Bitmap> bitmap = Render(c.svg, 0, 0, c.transform);
    ASSERT_NE(bitmap, nullptr) << c.name;
    EXPECT_EQ(PixelAt(*bitmap, c.insideX, c.insideY), KRedPixel) << c.name;
    EXPECT_EQ(PixelAt(*bitmap, c.outsideX, c.outsideY), KEmptyPixel) << c.name;
  }
}

TEST(SvgDocumentTest, PaintsAndOpacities) {
  struct TCase {
    const char* name;
    std::string content;
    TPixel pixel;  // at (5, 5)
  };
  // Within one element the later of style and attribute wins, whichever kind it is. Half opacity
  // gives alpha 127.5, rounded to 128, and the red value is 128 too because colour is stored
  // multiplied by alpha. An inner group without an opacity of its own must not apply the outer one
  // again, which would give 64.
  const TCase cases[] = {
      {"fill attribute", R"x(<rect width="10" height="10" fill="red"/>)x", KRedPixel},
      {"default fill is black", R"x(<rect width="10" height="10"/>)x", TPixel{255, 0, 0, 0}},
      {"fill none", R"x(<rect width="10" height="10" fill="none"/>)x", KEmptyPixel},
      {"style after attribute", R"x(<rect width="10" height="10" fill="blue" style="fill:red"/>)x", KRedPixel},
      {"attribute after style", R"x(<rect width="10" height="10" style="fill:blue" fill="red"/>)x", KRedPixel},
      {"fill opacity whatever the order", R"x(<rect width="10" height="10" fill-opacity="0.5" fill="red"/>)x",
       TPixel{128, 0, 0, 128}},
      {"opacity of a shape", R"x(<rect width="10" height="10" fill="red" opacity="0.5"/>)x", TPixel{128, 0, 0, 128}},
      {"inherited fill", R"x(<g fill="red"><rect width="10" height="10"/></g>)x", KRedPixel},
      {"opacity is not inherited twice", R"x(<g opacity="0.5"><g><rect width="10" height="10" fill="red"/></g></g>)x",
       TPixel{128, 0, 0, 128}},
      {"unknown gradient is black", R"x(<rect width="10" height="10" fill="url(#nothing)"/>)x", TPixel{255, 0, 0, 0}},
      {"unknown elements are looked through", R"x(<defs><rect width="10" height="10" fill="red"/></defs>)x", KRedPixel},
  };
  for (const TCase& c : cases) {
    const std::unique_ptr<Bitmap> bitmap = Render(Svg20(c.content), 0, 0);
    ASSERT_NE(bitmap, nullptr) << c.name;
    EXPECT_EQ(PixelAt(*bitmap, 5, 5), c.pixel) << c.name;
  }
}

TEST(SvgDocumentTest, GroupOpacityIsUniformOverAnOverlap) {
  // The rects overlap from 5 to 10 in both directions. Were each drawn at half opacity by itself,
  // the overlap at 7,7 would reach an alpha of about 191. Drawn into one layer that is dimmed
  // once, it stays at 128 like the rest.
  const std::unique_ptr<Bitmap> bitmap = Render(Svg20(R"x(<g opacity="0.5"><rect width="10" height="10" fill="red"/>)x"
                                                      R"x(<rect x="5" y="5" width="10" height="10" fill="red"/></g>)x"),
                                                0, 0);
  ASSERT_NE(bitmap, nullptr);
  const TPixel half{128, 0, 0, 128};
  EXPECT_EQ(PixelAt(*bitmap, 2, 2), half);
  EXPECT_EQ(PixelAt(*bitmap, 7, 7), half);
  EXPECT_EQ(PixelAt(*bitmap, 12, 12), half);
  EXPECT_EQ(PixelAt(*bitmap, 17, 17), KEmptyPixel);
}

TEST(SvgDocumentTest, OpacityOfSvgElements) {
  const TPixel half{128, 0, 0, 128};
  struct TCase {
    const char* name;
    std::string svg;
    TPixel first;   // at (5, 5)
    TPixel second;  // at (15, 15)
  };
  // In the nested case the second rect comes after the inner end tag, so it must be full red: the
  // layer has been closed by then. In the last case the inner svg has no opacity, so the group's
  // 0.5 applies once and gives 128, not 64.
  const TCase cases[] = {
      // The layer of the svg element's own opacity lives until the element
      // ends, drawn into by everything inside it.
      {"outermost svg",
       Svg20(R"x(<rect width="10" height="10" fill="red"/>)x"
             R"x(<rect x="10" y="10" width="10" height="10" fill="red"/>)x",
             R"x(opacity="0.5")x"),
       half, half},
      {"nested svg",
       Svg20(R"x(<svg opacity="0.5"><rect width="10" height="10" fill="red"/></svg>)x"
             R"x(<rect x="10" y="10" width="10" height="10" fill="red"/>)x"),
       half, KRedPixel},
      {"nested svg in a translucent group is not dimmed twice",
       Svg20(R"x(<g opacity="0.5"><svg><rect width="10" height="10" fill="red"/></svg>)x"
             R"x(<rect x="10" y="10" width="10" height="10" fill="red"/></g>)x"),
       half, half},
  };
  for (const TCase& c : cases) {
    const std::unique_ptr<Bitmap> bitmap = Render(c.svg, 0, 0);
    ASSERT_NE(bitmap, nullptr) << c.name;
    EXPECT_EQ(PixelAt(*bitmap, 5, 5), c.first) << c.name;
    EXPECT_EQ(PixelAt(*bitmap, 15, 15), c.second) << c.name;
  }
}

TEST(SvgDocumentTest, OpenLayersAfterAFailureAreComposited) {
  C32BitColorBitmapGraphicsContext context(std::make_shared<CEngine>(), 20, 20);
  // The path fails while both groups are open, so neither end tag is handled. The rect sits in the
  // innermost layer at that moment and reaches the bitmap only if both layers are still merged.
  const uint32_t code = Draw(Svg20(R"x(<g opacity="0.5"><g opacity="0.5"><rect width="10" height="10" fill="red"/>)x"
                                   R"x(<path d="M 0 0 Q"/></g></g>)x"),
                             context);
  EXPECT_EQ(code, KErrorCorrupt);
  // Both opacities apply on the way out: 255 * 0.5 is 128 after rounding, and half of that is 64.
  EXPECT_EQ(PixelAt(*context.Bitmap(), 5, 5), (TPixel{64, 0, 0, 64}));
}

TEST(SvgDocumentTest, GradientPaints) {
  // The gradient stands before the rects that refer to it. It runs across the 20 pixel width of
  // the rect, so the middle of pixel 1 has about 1.5 / 20 * 255 = 19 and that of pixel 18 about
  // 236. The second rect is moved left by 10, so its pixel 9 shows the same place in the gradient
  // as pixel 19 of the first.
  const std::unique_ptr<Bitmap> bitmap =
      Render(Svg20(R"x(<linearGradient id="g"><stop offset="0" stop-color="black"/>)x"
                   R"x(<stop offset="1" stop-color="white"/></linearGradient>)x"
                   R"x(<rect width="20" height="10" fill="url(#g)"/>)x"
                   R"x(<rect y="10" width="20" height="10" fill="url(#g)" transform="translate(-10)"/>)x"),
             0, 0);
  ASSERT_NE(bitmap, nullptr);
  EXPECT_LT(PixelAt(*bitmap, 1, 5).red, 30);
  EXPECT_GT(PixelAt(*bitmap, 18, 5).red, 225);
  EXPECT_EQ(PixelAt(*bitmap, 1, 5).alpha, 255);
  // The gradient follows the element's transform.
  EXPECT_EQ(PixelAt(*bitmap, 9, 15).red, PixelAt(*bitmap, 19, 5).red);
}

// Shapes drawn into a recording context, which keeps the filled outlines
// and the stroked paths.
TEST(SvgShapesTest, PathsAreClosedOnlyWhenFilled) {
  VeldspireTest::TRecordingContext context(Rect(0, 0, 20, 20));
  // The same open path is drawn twice, once only filled and once only stroked, so exactly one
  // shape and one stroke are recorded.
  EXPECT_EQ(Draw(Svg20(R"x(<path d="M 0 0 L 10 0 L 10 10" fill="red"/>)x"
                       R"x(<path d="M 0 0 L 10 0 L 10 10" fill="none" stroke="red"/>)x"),
                 context),
            KErrorNone);
  ASSERT_EQ(context.shapes.size(), 1u);
  const Outline& filled = context.shapes[0].path;
  ASSERT_EQ(filled.Contours(), 1u);
  EXPECT_TRUE(filled.ContourAt(0).Closed());
  // Three points from the path data and the start repeated by closing.
  EXPECT_EQ(filled.ContourAt(0).Points(), 4u);
  ASSERT_EQ(context.strokes.size(), 1u);
  const Outline& stroked = context.strokes[0].path;
  ASSERT_EQ(stroked.Contours(), 1u);
  EXPECT_FALSE(stroked.ContourAt(0).Closed());
  // Closing the path for a stroke would add a fourth point and draw a side that the path does not
  // have.
  EXPECT_EQ(stroked.ContourAt(0).Points(), 3u);
  EXPECT_EQ(context.strokes[0].paint.color.Value(), 0xFF0000FFu);
}

TEST(SvgShapesTest, GeometryAndPens) {
  struct TCase {
    const char* name;
    const char* element;
    Rect box;  // of the filled outline, in 64ths of a pixel
  };
  // Boxes are minimum x and y, then maximum x and y. The first rect spans 2 to 6 and 3 to 8, which
  // gives 128, 192, 384, 512. A corner at 0.5 moves to 1 and the width stays 4, so that box runs
  // from 64 to 320. A quarter turn about the origin takes x,y to -y,x, so 10 to 15 becomes -15 to
  // -10. About its own centre a square keeps its box.
  const TCase cases[] = {
      {"rect", R"x(<rect x="2" y="3" width="4" height="5"/>)x", Rect(128, 192, 384, 512)},
      {"rect corner on whole units", R"x(<rect x="0.5" y="0" width="4" height="5"/>)x", Rect(64, 0, 320, 320)},
      {"circle", R"x(<circle cx="10" cy="10" r="5"/>)x", Rect(320, 320, 960, 960)},
      {"ellipse", R"x(<ellipse cx="10" cy="10" rx="5" ry="2"/>)x", Rect(320, 512, 960, 768)},
      {"polygon", R"x(<polygon points="1,2 3,4 1,4 1,4"/>)x", Rect(64, 128, 192, 256)},
      {"rotate about the origin", R"x(<rect x="10" y="10" width="5" height="5" transform="rotate(90 0 0)"/>)x",
       Rect(-960, 640, -640, 960)},
      {"rotate about the centre", R"x(<rect x="10" y="10" width="5" height="5" transform="rotate(90)"/>)x",
       Rect(640, 640, 960, 960)},
      {"percentages", R"x(<rect width="50%" height="25%"/>)x", Rect(0, 0, 640, 320)},
  };
  for (const TCase& c : cases) {
    // A new context for each case keeps the count of shapes to the one element under test.
    VeldspireTest::TRecordingContext context(Rect(0, 0, 20, 20));
    EXPECT_EQ(Draw(Svg20(c.element), context), KErrorNone) << c.name;
    ASSERT_EQ(context.shapes.size(), 1u) << c.name;
    EXPECT_EQ(context.shapes[0].path.CBox(), c.box) << c.name;
  }

  // Shapes that draw nothing.
  for (const char* element : {R"x(<rect/>)x", R"x(<rect width="0" height="5"/>)x", R"x(<ellipse/>)x",
                              R"x(<ellipse rx="0" ry="-3"/>)x", R"x(<path/>)x"}) {
    VeldspireTest::TRecordingContext context(Rect(0, 0, 20, 20));
    // A missing or zero size is not an error, and neither is a negative ellipse radius here. A
    // negative rx on a rect, by contrast, fails the whole document in the failure test above.
    EXPECT_EQ(Draw(Svg20(element), context), KErrorNone) << element;
    EXPECT_TRUE(context.shapes.empty()) << element;
  }
}

TEST(SvgShapesTest, StrokeProperties) {
  VeldspireTest::TRecordingContext context(Rect(0, 0, 20, 20));
  // The first line gets its pen from the enclosing group. The second stands after the group's end
  // tag, so it must show none of those values.
  EXPECT_EQ(Draw(Svg20(R"x(<g stroke="red" stroke-width="3" stroke-linecap="round" stroke-linejoin="bevel")x"
                       R"x( stroke-miterlimit="0.5"><line x2="10" fill="none"/></g>)x"
                       R"x(<line y1="5" x2="10" y2="5" stroke="red" style="stroke-width:10%"/>)x"),
                 context),
            KErrorNone);
  ASSERT_EQ(context.strokes.size(), 2u);
  const CircularPen& pen = context.strokes[0].pen;
  EXPECT_EQ(pen.width, 3);
  EXPECT_EQ(pen.cap, LineCap::Round);
  EXPECT_EQ(pen.join, LineJoin::Bevel);
  // A limit of 0.5 is raised to 1, the smallest value a miter limit can usefully have, since a
  // miter is never shorter than the line is wide.
  EXPECT_EQ(pen.miterLimit, 1);
  // The default pen, with a width in percent of the reference width (0
  // without a view box).
  const CircularPen& plain = context.strokes[1].pen;
  EXPECT_EQ(plain.width, 0);
  EXPECT_EQ(plain.cap, LineCap::Butt);
  EXPECT_EQ(plain.join, LineJoin::Miter);
  EXPECT_EQ(plain.miterLimit, 4);
}

TEST(SvgShapesTest, DashArrayNoneKeepsTheGroupsDashes) {
  VeldspireTest::TRecordingContext context(Rect(0, 0, 40, 20));
  // A value of "none" on the line leaves the inherited 5 5 pattern in force. The pattern repeats
  // every 10 units, so 40 units hold dashes at 0, 10, 20 and 30, while an undashed line would give
  // a single stroke.
  EXPECT_EQ(Draw(R"x(<svg width="40" height="20"><g stroke="red" stroke-dasharray="5 5">)x"
                 R"x(<line x2="40" stroke-dasharray="none"/></g></svg>)x",
                 context),
            KErrorNone);
  // Each dash is stroked on its own.
  EXPECT_EQ(context.strokes.size(), 4u);
}

TEST(SvgStateTest, EndOfGroupWithOnlyTheOwnStateIsAGeneralError) {
  // A new state starts with one graphics state that belongs to the svg element itself. Only states
  // pushed after it may be popped by the end of a group.
  CSvgState state(10, 10, CGState(nullptr, Svg::TDimensionParam()));
  try {
    state.EndGElement();
    ADD_FAILURE() << "the svg element's own state was popped";
  } catch (const Result& result) {
    EXPECT_EQ(result.Code(), KErrorGeneral);
  }
  // The refused call must leave the count as it was, so the check comes before anything is
  // removed.
  EXPECT_EQ(state.GStateCount(), 1u);
}

// Text is drawn with fake glyphs that remember where and at which size
// they were drawn last.
class SvgTextTest : public ::testing::Test {
 protected:
  // The test framework builds a new fixture for each test, so glyph records do not carry over
  // between tests. Within one test they do, because successive runs share this engine.
  void SetUp() override {
    engine = VeldspireTest::EngineWithFakeTypeface("ABCD");
    typeface = engine->Typeface(FontSpec(), 0);
  }
  // The typeface is part of the key, so the lookup finds the glyph that drawing used only if the
  // document resolves to this same typeface. The returned reference lasts only as long as the
  // engine keeps the glyph, because the local pointer ends with the call. The cast throws if the
  // glyph is not a fake one.
  const VeldspireTest::FakeGlyph& Glyph(char c) {
    const std::shared_ptr<CGlyph> glyph = engine->Glyph(TGlyphKey{c, typeface});
    return dynamic_cast<const VeldspireTest::FakeGlyph&>(*glyph);
  }
  void Run(const std::string& content) {
    C32BitColorBitmapGraphicsContext context(engine, 100, 100);
    // A failed assertion leaves this helper but not the test that called it, so the checks after
    // the call still run and may report old glyph values.
    ASSERT_EQ(Draw(R"x(<svg width="100" height="100">)x" + content + "</svg>", context), KErrorNone);
  }

  std::shared_ptr<CEngine> engine;
  std::shared_ptr<CTypeface> typeface;
};

TEST_F(SvgTextTest, PositionsFromTheLists) {
  // Advances are half an em: 6 pixels at the default size of 12.
  Run(R"x(<text x="10 20 30" y="50">ABCD</text>)x");
  EXPECT_EQ(Glyph('A').lastX, 10);
  EXPECT_EQ(Glyph('B').lastX, 20);
  EXPECT_EQ(Glyph('C').lastX, 26);
  // D has no number of its own and follows C by one advance, 26 + 6 = 32.
  EXPECT_EQ(Glyph('D').lastX, 32);
  EXPECT_EQ(Glyph('D').lastY, 50);
  EXPECT_EQ(Glyph('A').lastInstance.size, 12);

  // Without an x list the position carries over to the next piece of
  // character data, whose lists apply again from their start.
  Run(R"x(<text y="50" dx="3">AB<tspan>CD</tspan></text>)x");
  // The offset of 3 applies to the first glyph, and B follows at 3 + 6 = 9. AB ends at 15, where
  // the tspan's characters start the dx list over: C lands at 15 + 3 = 18 and D at 24.
  EXPECT_EQ(Glyph('A').lastX, 3);
  EXPECT_EQ(Glyph('B').lastX, 9);
  EXPECT_EQ(Glyph('C').lastX, 18);
  EXPECT_EQ(Glyph('D').lastX, 24);
  EXPECT_EQ(Glyph('D').lastY, 50);
}

TEST_F(SvgTextTest, FontSizesAndRotation) {
  Run(R"x(<g font-size="30"><text x="10" y="50">A</text></g>)x");
  // The size set on the group does not reach the text element, which starts from the default of
  // 12.
  EXPECT_EQ(Glyph('A').lastInstance.size, 12);
  Run(R"x(<text x="10" y="50" font-size="150%">B</text>)x");
  // The percentage refers to the default size: 150% of 12 is 18.
  EXPECT_EQ(Glyph('B').lastInstance.size, 18);
  Run(R"x(<text x="10" y="50" rotate="1.5707963267948966">CD</text>)x");
  // The rotate attribute of text is in radians, unlike the rotate function of a transform list,
  // which takes degrees. A quarter turn has a = 0, b = 1 and c = -1. The tolerance is needed
  // because the cosine of the nearest double to that angle is not exactly 0.
  const AffineTransform& turned = Glyph('C').lastInstance.transform;
  EXPECT_NEAR(turned.a, 0, 1e-9);
  EXPECT_NEAR(turned.b, 1, 1e-9);
  EXPECT_NEAR(turned.c, -1, 1e-9);
  // The list has one number, so only the first glyph is turned.
  EXPECT_EQ(Glyph('D').lastInstance.transform, AffineTransform());
  // The view box scales the glyphs; its origin moves them once.
  Run(R"x(<svg viewBox="10 0 50 50"><text x="20" y="20">A</text></svg>)x");
  // Fifty units over 100 pixels scale by 2. The transform has no translation, since the position
  // is passed separately: x is (20 - 10) * 2 = 20 and y is 20 * 2 = 40. Applying the origin twice
  // would put x at 0.
  EXPECT_EQ(Glyph('A').lastInstance.transform, AffineTransform(2, 0, 0, 2, 0, 0));
  EXPECT_EQ(Glyph('A').lastX, 20);
  EXPECT_EQ(Glyph('A').lastY, 40);
}

}  // namespace
}  // namespace VeldspireCore
