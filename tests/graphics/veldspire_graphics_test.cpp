// Tests of the graphics context's shared state and its drawing operations.
#include "graphics/veldspire_graphics.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>

#include "framework/veldspire_engine.h"
#include "geometry/veldspire_outline.h"
#include "graphics/veldspire_hachure.h"
#include "graphics/veldspire_texture.h"
#include "support/veldspire_test_context.h"

namespace VeldspireCore {
namespace {

using VeldspireTest::TRecordingContext;

// Builds a closed square from pixel coordinates. Outline points are in 64ths of a pixel, hence the
// factor 64. The first corner is not repeated at the end; the closed flag makes the last side.
Outline Square(int x, int y, int size) {
  Outline outline;
  Contour& c = outline.AppendContour();
  for (const Point& p : {Point(x, y), Point(x + size, y), Point(x + size, y + size), Point(x, y + size)})
    c.AppendPoint(OutlinePoint(p.x * 64, p.y * 64));
  c.SetClosed(true);
  return outline;
}

TEST(GraphicsContextTest, NewContextState) {
  TRecordingContext context(Rect(0, 0, 100, 50));
  EXPECT_EQ(context.Clip(), Rect(0, 0, 100, 50));
  EXPECT_EQ(context.Bounds(), Rect(0, 0, 100, 50));
  EXPECT_EQ(context.CurrentPaint().color.Value(), 0xFF000000u);
  EXPECT_EQ(context.CurrentPaint().paintServer, nullptr);
  EXPECT_EQ(context.Pen().width, 1);
  EXPECT_EQ(context.Pen().cap, LineCap::Round);
  EXPECT_EQ(context.Pen().join, LineJoin::Round);
  EXPECT_EQ(context.Pen().miterLimit, 2);
  EXPECT_EQ(context.Pen().dashArray, nullptr);
  EXPECT_EQ(context.TextureMask().Value(), 0u);
  // All flags start raised, so whoever reads them first sees everything as changed. Tests that
  // look for a single flag have to clear them beforehand.
  EXPECT_EQ(context.ChangeFlags(), 0xFFFFFFFFu);
  EXPECT_EQ(context.Bitmap(), nullptr);
  // The stroke clip is the clip grown by the pen width of 1 on each side and then turned into
  // 64ths: -1 * 64 on the left, (100 + 1) * 64 on the right.
  EXPECT_EQ(context.StrokeClip(), Rect(-64, -64, 101 * 64, 51 * 64));
}

TEST(GraphicsContextTest, ClipIsKeptWithinTheBounds) {
  TRecordingContext context(Rect(0, 0, 100, 50));
  context.ClearChangeFlags(0xFFFFFFFF);
  // The clip sticks out on the left and right only, so the sides at 0 and 100 come from the bounds
  // while 10 and 40 are kept as given.
  context.SetClip(Rect(-10, 10, 500, 40));
  EXPECT_EQ(context.Clip(), Rect(0, 10, 100, 40));
  EXPECT_EQ(context.ChangeFlags(), GraphicsContext::KClipChanged);
  context.ClearChangeFlags(0xFFFFFFFF);
  // The request differs from the stored clip, which was cut to the bounds. No flag may be raised
  // all the same, so the comparison has to be made with the clip after cutting.
  context.SetClip(Rect(-10, 10, 500, 40));
  EXPECT_EQ(context.ChangeFlags(), 0u) << "the same clip again raises no flag";
  context.SetClip(Rect(0, 0, 1000, 1000));
  EXPECT_EQ(context.Clip(), Rect(0, 0, 100, 50));
}

TEST(GraphicsContextTest, TransformingContextsKeepTheirClipWhole) {
  // A context that transforms points receives its clip in coordinates that need not match those of
  // its bounds, so the cut to the bounds is left out when TransformsPoints returns true.
  struct TPerspective : TRecordingContext {
    bool TransformsPoints() const override { return true; }
  } context;
  context.SetClip(Rect(-10, 10, 500, 40));
  EXPECT_EQ(context.Clip(), Rect(-10, 10, 500, 40));
}

TEST(GraphicsContextTest, StrokeClipGrowsByThePenWidth) {
  struct TCase {
    double width;
    Rect clip;
    Rect expected;
  };
  // The width is rounded to whole pixels before the clip grows: 2.5 counts as 3 and gives -3 * 64
  // = -192 and 103 * 64 = 6592, while 2.4 counts as 2 and gives -128 and 6528. Width 0 only scales
  // the clip by 64. The largest rectangle must stay as it is, since growing and scaling it would
  // overflow.
  const TCase cases[] = {
      {2.5, Rect(0, 0, 100, 50), Rect(-192, -192, 6592, 3392)},
      {2.4, Rect(0, 0, 100, 50), Rect(-128, -128, 6528, 3328)},
      {0, Rect(10, 20, 30, 40), Rect(640, 1280, 1920, 2560)},
      {1, Rect::Largest(), Rect::Largest()},
  };
  for (const TCase& c : cases) {
    // Bounds of the largest size keep the clip from being cut, so the expected values depend on
    // the clip and the width alone.
    struct TUnbounded : TRecordingContext {
      TUnbounded() : TRecordingContext(Rect::Largest()) {}
    } context;
    CircularPen pen;
    pen.width = c.width;
    context.SetClip(c.clip);
    context.SetPen(pen);
    EXPECT_EQ(context.StrokeClip(), c.expected) << "width " << c.width;
    // Setting the clip after the pen gives the same.
    context.SetClip(Rect(1, 2, 3, 4));
    context.SetClip(c.clip);
    EXPECT_EQ(context.StrokeClip(), c.expected) << "width " << c.width;
  }
}

TEST(GraphicsContextTest, PaintSettersRaiseTheirFlagsOnChange) {
  TRecordingContext context;
  const auto server = std::make_shared<CHachure>(0xFF0000FF, 1, 4, 0);
  struct TStep {
    const char* name;
    std::function<void()> set;
    uint32_t flags;
    uint32_t colour;
    bool hasServer;
  };
  // The steps share one context and build on each other, so their order matters: a "same" step is
  // only the same because of the step before it. SetPaintServer puts the colour back to opaque
  // black, as the step after the green one shows, whereas SetPaint keeps the colour it is given
  // next to the server. A new pen raises no flag at all.
  const TStep steps[] = {
      {"same colour", [&] { context.SetColor(0xFF000000); }, 0, 0xFF000000, false},
      {"new colour", [&] { context.SetColor(0xFF00FF00); }, GraphicsContext::KPaintChanged, 0xFF00FF00, false},
      {"server", [&] { context.SetPaintServer(server); }, GraphicsContext::KPaintChanged, 0xFF000000, true},
      {"same server", [&] { context.SetPaintServer(server); }, 0, 0xFF000000, true},
      {"no server keeps the colour", [&] { context.SetPaintServer(nullptr); }, GraphicsContext::KPaintChanged,
       0xFF000000, false},
      {"alpha", [&] { context.SetAlpha(0x80); }, GraphicsContext::KPaintChanged, 0x80000000, false},
      {"same alpha", [&] { context.SetAlpha(0x80); }, 0, 0x80000000, false},
      {"paint", [&] { context.SetPaint(Paint(0x40302010, server)); }, GraphicsContext::KPaintChanged, 0x40302010, true},
      {"texture mask", [&] { context.SetTextureMask(0x12345678); }, GraphicsContext::KTextureMaskChanged, 0x40302010,
       true},
      {"same texture mask", [&] { context.SetTextureMask(0x12345678); }, 0, 0x40302010, true},
      {"pen",
       [&] {
         context.SetPen(CircularPen{4, LineCap::Butt, LineJoin::Miter, 3, nullptr});
       },
       0, 0x40302010, true},
  };
  for (const TStep& step : steps) {
    // Clearing before each step leaves just the flags which that step raised.
    context.ClearChangeFlags(0xFFFFFFFF);
    step.set();
    EXPECT_EQ(context.ChangeFlags(), step.flags) << step.name;
    EXPECT_EQ(context.CurrentPaint().color.Value(), step.colour) << step.name;
    EXPECT_EQ(context.CurrentPaint().paintServer != nullptr, step.hasServer) << step.name;
  }
  EXPECT_EQ(context.TextureMask().Value(), 0x12345678u);
  EXPECT_EQ(context.Pen().width, 4);
  // The pen step raised no flag but still has to update the stroke clip: width 4 gives -4 * 64 =
  // -256 and, from a clip of 100 by 50, 104 * 64 and 54 * 64.
  EXPECT_EQ(context.StrokeClip(), Rect(-256, -256, 104 * 64, 54 * 64));
}

TEST(GraphicsContextTest, SetParamAppliesPaintPenAndClip) {
  TRecordingContext context;
  GraphicsParam param;
  param.clip = Rect(10, 10, 20, 20);
  param.paint = Paint(0xFF123456);
  param.pen.width = 3;
  param.pen.dashArray = std::make_shared<DashArray>(std::vector<double>{2, 1});
  context.SetParam(param);
  EXPECT_EQ(context.Clip(), Rect(10, 10, 20, 20));
  EXPECT_EQ(context.CurrentPaint().color.Value(), 0xFF123456u);
  EXPECT_EQ(context.Pen().width, 3);
  // The pointers are compared: the context shares the dash array and does not copy it.
  EXPECT_EQ(context.Pen().dashArray, param.pen.dashArray);
  // Both the new clip and the new width must count here: 10 - 3 = 7 and 20 + 3 = 23. A stroke clip
  // worked out before both were set would keep an old value.
  EXPECT_EQ(context.StrokeClip(), Rect(7 * 64, 7 * 64, 23 * 64, 23 * 64));
}

TEST(GraphicsContextTest, DrawRectFillsTheRectangleIn64ths) {
  TRecordingContext context;
  ASSERT_EQ(context.DrawRect(Rect(2, 3, 12, 8)), KErrorNone);
  // The assertion on the count guards the access to the first shape below; the test ends here if
  // nothing was recorded.
  ASSERT_EQ(context.shapes.size(), 1u);
  const Contour& c = context.shapes[0].path.ContourAt(0);
  EXPECT_TRUE(c.Closed());
  // The corners run from the top left to the right and then down, each pixel coordinate times 64:
  // 2 gives 128, 3 gives 192, 12 gives 768 and 8 gives 512.
  const std::vector<OutlinePoint> expected = {{128, 192}, {768, 192}, {768, 512}, {128, 512}};
  EXPECT_EQ(c.PointVector(), expected);
}

TEST(GraphicsContextTest, DrawShapeAndStroke) {
  const Outline square = Square(1, 1, 4);
  const Paint stroke_paint(0xFF0000FF);
  struct TCase {
    const char* name;
    Paint fill;
    Paint stroke;
    Result shapeResult;
    size_t shapes;
    size_t strokes;
    Result result;
  };
  // Visibility depends on alpha or a paint server, not on the colour channels: 0x00FFFFFF and
  // 0x000000FF draw nothing, while colour 0 with a hachure does. Skipping an invisible part still
  // counts as success. A fill that fails is recorded once, its error is returned and the stroke is
  // not tried.
  const TCase cases[] = {
      {"transparent fill, opaque stroke", Paint(0x00FFFFFF), stroke_paint, KErrorNone, 0, 1, KErrorNone},
      {"fill and stroke", Paint(0xFF00FF00), stroke_paint, KErrorNone, 1, 1, KErrorNone},
      {"a server makes the fill visible", Paint(0, std::make_shared<CHachure>(0xFF000000, 1, 4, 0)), stroke_paint,
       KErrorNone, 1, 1, KErrorNone},
      {"transparent stroke", Paint(0xFF00FF00), Paint(0x000000FF), KErrorNone, 1, 0, KErrorNone},
      {"a failed fill stops", Paint(0xFF00FF00), stroke_paint, KErrorGeneral, 1, 0, KErrorGeneral},
  };
  for (const TCase& c : cases) {
    TRecordingContext context;
    context.SetPaint(c.fill);
    // The recording context returns this value from its shape drawing, which lets a case make the
    // fill fail.
    context.shapeResult = c.shapeResult;
    EXPECT_EQ(context.DrawShapeAndStroke(square, c.stroke, nullptr), c.result) << c.name;
    EXPECT_EQ(context.shapes.size(), c.shapes) << c.name;
    ASSERT_EQ(context.strokes.size(), c.strokes) << c.name;
    if (c.strokes) {
      // The stroke paint is current only while the stroke is drawn. The recorded paint shows that
      // it was in place then, and the checks after this block show that the fill paint came back,
      // also after a failed fill.
      EXPECT_EQ(context.strokes[0].paint.color.Value(), c.stroke.color.Value()) << c.name;
      EXPECT_FALSE(context.strokes[0].useStrokeClip) << c.name;
      EXPECT_FALSE(context.strokes[0].transform.has_value()) << c.name;
    }
    EXPECT_EQ(context.CurrentPaint().color.Value(), c.fill.color.Value()) << c.name << ": paint restored";
    EXPECT_EQ(context.CurrentPaint().paintServer, c.fill.paintServer) << c.name;
  }
}

TEST(GraphicsContextTest, DrawShapeAndStrokeTransformsTheFill) {
  // The translation is in pixels; points are rounded half away from zero.
  TRecordingContext context;
  const AffineTransform transform(1.5, 0, 0, 1, 2, -1);
  ASSERT_EQ(context.DrawShapeAndStroke(Square(1, 1, 4), Paint(0xFF0000FF), &transform), KErrorNone);
  ASSERT_EQ(context.shapes.size(), 1u);
  // The corners at 64 and 320 become 1.5 * 64 = 96 and 1.5 * 320 = 480 across, plus 2 pixels or
  // 128. Down, the shift of -1 pixel takes 64 to 0 and 320 to 256. Without scaling the translation
  // by 64 the shape would move by mere fractions of a pixel.
  const std::vector<OutlinePoint> expected = {{96 + 128, 0}, {480 + 128, 0}, {480 + 128, 256}, {96 + 128, 256}};
  EXPECT_EQ(context.shapes[0].path.ContourAt(0).PointVector(), expected);
  ASSERT_EQ(context.strokes.size(), 1u);
  ASSERT_TRUE(context.strokes[0].transform.has_value());
  EXPECT_EQ(*context.strokes[0].transform, transform);
  // Fill and stroke are treated differently: the fill gets points already transformed, while the
  // stroke gets the original path with the transform beside it. Passing transformed points to the
  // stroke as well would apply the transform twice.
  EXPECT_EQ(context.strokes[0].path.ContourAt(0).PointVector(), Square(1, 1, 4).ContourAt(0).PointVector());
  // The identity is no transform.
  TRecordingContext plain;
  const AffineTransform identity;
  ASSERT_EQ(plain.DrawShapeAndStroke(Square(1, 1, 4), Paint(0xFF0000FF), &identity), KErrorNone);
  EXPECT_FALSE(plain.strokes[0].transform.has_value());
}

TEST(GraphicsContextTest, TransformsThatAreNotFiniteOrAreFlatDrawNothing) {
  // An infinite translation (a viewBox starting at 1e999), a NaN scale or a
  // matrix that flattens the plane onto a line places nothing: neither
  // fill, solid stroke nor dashes are drawn, and a dashed stroke of a long
  // path is not cut into dashes first.
  const double inf = std::numeric_limits<double>::infinity();
  // The first three hold an infinity or a NaN. The last two are finite but have a determinant of
  // 0: 1 * 0 - 0 * 0, and 2 * 2 - 1 * 4.
  const AffineTransform transforms[] = {
      AffineTransform(0.24, 0, 0, 50, -inf, 0), AffineTransform(std::nan(""), 0, 0, 1, 0, 0),
      AffineTransform(1, 0, inf, 1, 0, 0), AffineTransform(1, 0, 0, 0, 0, 0), AffineTransform(2, 1, 4, 2, 3, 3)};
  Outline line;
  Contour& contour = line.AppendContour();
  contour.AppendPoint(OutlinePoint(0, 0));
  // The line is a million pixels long, so cutting it into dashes before looking at the transform
  // would cost a great deal of time and memory.
  contour.AppendPoint(OutlinePoint(64 * 1000000, 0));
  for (const AffineTransform& transform : transforms) {
    EXPECT_FALSE(IsDrawableTransform(&transform));
    for (bool dashed : {false, true}) {
      TRecordingContext context;
      CircularPen pen;
      if (dashed) pen.dashArray = std::make_shared<DashArray>(std::vector<double>{0, 0.5});
      context.SetPen(pen);
      EXPECT_EQ(context.DrawShapeAndStroke(Square(1, 1, 4), Paint(0xFF0000FF), &transform), KErrorNone);
      // The qualified call goes past the recording override to the base stroking, which has to
      // make the same check by itself. Drawing nothing is reported as success.
      EXPECT_EQ(context.GraphicsContext::DrawStroke(line, &transform, false), KErrorNone);
      EXPECT_TRUE(context.shapes.empty()) << dashed;
      EXPECT_TRUE(context.strokes.empty()) << dashed;
    }
  }
  // A null transform stands for none and is therefore drawable.
  EXPECT_TRUE(IsDrawableTransform(nullptr));
  const AffineTransform finite(2, 0, 0, 2, 5, 5);
  EXPECT_TRUE(IsDrawableTransform(&finite));
}

TEST(GraphicsContextTest, PaintIsRestoredWhenTheStrokeThrows) {
  TRecordingContext context;
  context.SetColor(0xFF00FF00);
  // The fill succeeds first, so the exception comes while the stroke paint is current. Restoring
  // the paint must not depend on reaching the end of the function normally, or the context would
  // go on drawing in red.
  context.throwOnStroke = KErrorNoMemory;
  EXPECT_THROW(context.DrawShapeAndStroke(Square(1, 1, 4), Paint(0xFF0000FF), nullptr), Result);
  EXPECT_EQ(context.CurrentPaint().color.Value(), 0xFF00FF00u);
}

TEST(GraphicsContextTest, IdentityTransformTest) {
  const double nan = std::nan("");
  const AffineTransform identity;
  const AffineTransform shifted(1, 0, 0, 1, 0.5, 0);
  // NaN compares equal to nothing, so it must not pass for the 0 that the identity has as its
  // offset.
  const AffineTransform with_nan(1, 0, 0, 1, nan, 0);
  EXPECT_TRUE(IsIdentityTransform(nullptr));
  EXPECT_TRUE(IsIdentityTransform(&identity));
  EXPECT_FALSE(IsIdentityTransform(&shifted));
  EXPECT_FALSE(IsIdentityTransform(&with_nan));
  // Only the translation is scaled, 0.5 * 64 = 32. The other four values are ratios and hold in
  // any unit.
  EXPECT_EQ(TransformFor64ths(shifted), AffineTransform(1, 0, 0, 1, 32, 0));
}

TEST(GraphicsContextTest, TransformRoundsAndPassesResults) {
  TRecordingContext plain;
  Point p(123, -45);
  EXPECT_EQ(plain.Transform(p, 6), KErrorNone);
  EXPECT_EQ(p, Point(123, -45));

  struct THalving : TRecordingContext {
    // Transform for whole points goes through this virtual function, so overriding it is enough to
    // change both forms. It keeps the bits it was given, to show that they are passed on
    // unchanged.
    Result Transform2D(PointFP& point, int fractionalBits) override {
      bits = fractionalBits;
      point = point * 0.5;
      return point.x < 0 ? KErrorNotFound : KErrorNone;
    }
    int bits = -1;
  } halving;
  Point q(5, -7);
  EXPECT_EQ(halving.Transform(q, 6), KErrorNone);
  // 2.5 becomes 3 and -3.5 becomes -4. Rounding by adding a half and taking the floor would give
  // -3 for the second.
  EXPECT_EQ(q, Point(3, -4)) << "halves away from zero";
  EXPECT_EQ(halving.bits, 6);
  Point r(-9, 0);
  EXPECT_EQ(halving.Transform(r, 0), KErrorNotFound);
  // -4.5 becomes -5. A caller cannot count on its point being unchanged after an error.
  EXPECT_EQ(r, Point(-5, 0)) << "written back also on failure";
}

TEST(GraphicsContextTest, BaseOperations) {
  TRecordingContext context(Rect(5, 6, 7, 8));
  EXPECT_FALSE(context.TransformsPoints());
  EXPECT_FALSE(context.EnableTransform(true));
  EXPECT_EQ(context.UntransformedBounds(), Rect(5, 6, 7, 8));
  PointFP p(1.5, 2.5);
  EXPECT_EQ(context.Transform2D(p, 6), KErrorNone);
  context.InverseTransform2D(p, 6);
  EXPECT_EQ(p, PointFP(1.5, 2.5));
  Point3<double> p3(1, 2, 3);
  EXPECT_EQ(context.Transform3D(p3), KErrorNone);
  EXPECT_EQ(p3, Point3<double>(1, 2, 3));
  // The variables start at values other than 0, so the zeros checked below prove that GetGlow
  // writes all three. The base context ignores what SetGlow was given.
  Color glow = 1;
  double width = 1;
  PointFP offset(1, 1);
  context.SetGlow(0xFFFFFFFF, 3, PointFP(2, 2));
  context.GetGlow(glow, width, offset);
  EXPECT_EQ(glow.Value(), 0u);
  EXPECT_EQ(width, 0);
  EXPECT_EQ(offset, PointFP(0, 0));
  Bitmap bitmap(BitmapType::KMono8Bit, 2, 2);
  EXPECT_EQ(context.DrawBitmapMonochrome(bitmap, Point(3, 4)), KErrorNone);
  ASSERT_EQ(context.bitmaps.size(), 1u);
  // The monochrome bitmap ends up in the ordinary bitmap drawing, at the same position.
  EXPECT_EQ(context.bitmaps[0], Point(3, 4));
  struct TNoTexture : Texture {
    const BitmapView* Bitmap() const override { return nullptr; }
    Rect Bounds() const override { return Rect(); }
    bool IsEmpty() const override { return true; }
  } texture;
  // The error arrives as a thrown Result and not as a return value, so the test has to catch it to
  // look at its code. FAIL covers the case where the call returns.
  try {
    context.DrawTexture(texture, PointFP(0, 0), AffineTransform());
    FAIL() << "no exception";
  } catch (const Result& result) {
    EXPECT_EQ(result.Code(), KErrorUnimplemented);
  }
}

TEST(GraphicsContextTest, OwnsItsBitmap) {
  auto bitmap = std::make_unique<Bitmap>(BitmapType::KColor32Bit, 4, 4);
  // The raw pointer has to be taken before the move, which leaves the unique_ptr empty. Comparing
  // it later shows that the context holds the very same bitmap.
  Bitmap* raw = bitmap.get();
  struct TWithBitmap : GraphicsContext {
    // The type needs its namespace here, because inside the class the plain name Bitmap finds the
    // accessor function inherited from the context.
    explicit TWithBitmap(std::unique_ptr<VeldspireCore::Bitmap> b)
        : GraphicsContext(nullptr, Rect(0, 0, 4, 4), std::move(b)) {}
    Result DrawBitmap(const BitmapView&, const Point&) override { return KErrorNone; }
    Result DrawShape(const MPath&) override { return KErrorNone; }
    Result DrawTexture(const Texture& t, const PointFP& p, const AffineTransform& a) override {
      return GraphicsContext::DrawTexture(t, p, a);
    }
    void Clear() override {}
  } context(std::move(bitmap));
  EXPECT_EQ(context.Bitmap(), raw);
}

// Strokes through the base context's own stroking.
class TBaseStrokeContext : public TRecordingContext {
 public:
  using TRecordingContext::TRecordingContext;
  // The base stroking turns the path into an outline and fills it through DrawShape, so its result
  // appears among the recorded shapes and not among the strokes.
  Result DrawStroke(const MPath& path, const AffineTransform* transform, bool useStrokeClip) override {
    return GraphicsContext::DrawStroke(path, transform, useStrokeClip);
  }
};

TEST(GraphicsContextTest, SolidStrokeFillsTheEnvelope) {
  // A line of 10 pixels with a butt-capped pen of width 2: the envelope
  // rectangle one pixel each side of the line.
  Outline line;
  Contour& c = line.AppendContour();
  c.AppendPoint(OutlinePoint(0, 640));
  c.AppendPoint(OutlinePoint(640, 640));
  CircularPen pen;
  pen.width = 2;
  pen.cap = LineCap::Butt;
  // Half the pen width is 1 pixel, so the band lies 64 on either side of y = 640, at 704 and 576.
  // Butt caps add nothing at the ends, which leaves x at 0 and 640. The envelope repeats its first
  // point as its last.
  const std::vector<OutlinePoint> band = {{0, 704}, {640, 704}, {640, 576}, {0, 576}, {0, 704}};
  struct TCase {
    const char* name;
    std::shared_ptr<CEngine> engine;
    const AffineTransform* transform;
    int dx;
  };
  const AffineTransform shift(1, 0, 0, 1, 1, 0);
  // With and without an engine the envelope must have the same points in the same order. The shift
  // of 1 pixel is looked for as 64 in the result.
  const TCase cases[] = {
      {"own envelope", nullptr, nullptr, 0},
      {"engine envelope", std::make_shared<CEngine>(), nullptr, 0},
      {"shifted a pixel", std::make_shared<CEngine>(), &shift, 64},
  };
  for (const TCase& t : cases) {
    TBaseStrokeContext context;
    context.SetPen(pen);
    ASSERT_EQ(context.DrawStroke(line, t.transform, false), KErrorNone) << t.name;
    ASSERT_EQ(context.shapes.size(), 1u) << t.name;
    ASSERT_EQ(context.shapes[0].path.Contours(), 1u) << t.name;
    std::vector<OutlinePoint> expected = band;
    for (OutlinePoint& p : expected) p.x += t.dx;
    EXPECT_EQ(context.shapes[0].path.ContourAt(0).PointVector(), expected) << t.name;
  }

  // With the stroke clip (the clip grown by the pen width) the line is cut
  // at x = (5 + 2) pixels.
  TBaseStrokeContext clipped;
  clipped.SetPen(pen);
  clipped.SetClip(Rect(0, 0, 5, 50));
  ASSERT_EQ(clipped.DrawStroke(line, nullptr, true), KErrorNone);
  ASSERT_EQ(clipped.shapes.size(), 1u);
  // The clip's right side at 5 grows by the pen width to 7 pixels, or 448. The left side grows to
  // -2, so the line's start at 0 stays whole, and the full height of the band is kept.
  EXPECT_EQ(clipped.shapes[0].path.CBox(), Rect(0, 576, 448, 704));
}

// A stroke wholly outside the clip is not built at all; one that its pen,
// its mitres or its dashes carry into the clip is. The clip is pixels 100
// to 200 across; the paths lie to the left of it, in 64ths of a pixel.
TEST(GraphicsContextTest, StrokesOutsideTheClipAreLeftOutWhereThePenCannotReachIn) {
  struct TCase {
    const char* name;
    std::vector<OutlinePoint> points;
    double width;
    LineJoin join;
    double miterLimit;
    bool dashed;
    bool drawn;
  };
  const auto at = [](double x, double y) { return OutlinePoint(int32_t(x * 64), int32_t(y * 64)); };
  // Half the width decides most cases: 92 + 10 = 102 passes the clip's edge at 100, 60 + 10 = 70
  // does not, and 120 - 2 = 118 stays below the bottom at 100. In the mitre case half the width
  // only gets from 85 to 90, but a limit of 4 allows a mitre of up to 4 * 5 = 20, to 105, so the
  // stroke may not be left out. Dashes follow the same reach: 95 + 10 passes the edge, 20 + 10
  // does not.
  const TCase cases[] = {
      {"half the pen reaching in", {at(92, 10), at(92, 40)}, 20, LineJoin::Round, 2, false, true},
      {"the pen ending short of the clip", {at(60, 10), at(60, 40)}, 20, LineJoin::Round, 2, false, false},
      {"a sharp mitre pointing in", {at(60, 10), at(85, 25), at(60, 40)}, 10, LineJoin::Miter, 4, false, true},
      {"dashes reaching in", {at(95, 0), at(95, 50)}, 20, LineJoin::Round, 2, true, true},
      {"dashes far off", {at(20, 0), at(20, 50)}, 20, LineJoin::Round, 2, true, false},
      {"below the clip", {at(150, 120), at(160, 120)}, 4, LineJoin::Round, 2, false, false},
  };
  for (const TCase& t : cases) {
    // The bounds are larger than the clip and hold all the paths, so a stroke is left out because
    // of the clip and not because of the bounds.
    TBaseStrokeContext context(Rect(0, 0, 300, 300), std::make_shared<CEngine>());
    context.SetClip(Rect(100, 0, 200, 100));
    CircularPen pen;
    pen.width = t.width;
    pen.join = t.join;
    pen.miterLimit = t.miterLimit;
    if (t.dashed) pen.dashArray = std::make_shared<DashArray>(std::vector<double>{4, 4});
    context.SetPen(pen);
    Outline line;
    Contour& c = line.AppendContour();
    for (const OutlinePoint& p : t.points) c.AppendPoint(p);
    // The stroke clip is switched off, so leaving a stroke out does not depend on it. A stroke
    // left out still returns success, and only the absence of a recorded shape tells the two
    // outcomes apart.
    ASSERT_EQ(context.DrawStroke(line, nullptr, false), KErrorNone) << t.name;
    EXPECT_EQ(!context.shapes.empty(), t.drawn) << t.name;
  }
}

}  // namespace
}  // namespace VeldspireCore
