/*
 * Measures and draws single lines of text through Font::DrawText and checks the status it returns
 * and the TextMetrics it fills. Many tests go through TextFixture, which passes a null context and
 * uses synthetic glyphs 4 pixels wide at size 16, so the expected advances can be worked out by
 * hand. A call also resolves the font's typeface, and the path tests then use it to look up a
 * glyph and read where it was last placed. The tests at the end draw into a CoverageContext to
 * compare measured with drawn results, and to check the glyph log and the paint's colour.
 */
#include "graphics/veldspire_text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string_view>

#include "base/veldspire_string.h"
#include "framework/veldspire_engine.h"
#include "geometry/veldspire_flat_path.h"
#include "graphics/veldspire_32_bit_color_graphics.h"
#include "graphics/veldspire_freetype_accessor.h"
#include "support/veldspire_font_fixtures.h"
#include "support/veldspire_test_data.h"

using namespace VeldspireCore;
using VeldspireTest::FakeGlyph;
using VeldspireTest::FakeGlyphShape;
using VeldspireTest::FakeTypeface;

namespace {

// Glyphs of 0.25 em: 4 pixels wide, 12 above and 2 below the baseline at
// the size of 16 used here (capital height 11, descent 3, x-height 8).
constexpr FakeGlyphShape KNarrow{0.25f, 0.75f, 0.125f};

// Latin letters, a space and three Arabic letters.
const char* const KCharacters = "abcxyzABZ \xD8\xA8\xD8\xAA\xD8\xAB";

// One engine and one font of size 16, with the parameters and metrics shared by successive calls.
// What a test sets in param or font.spec stays in force for later calls, while metrics hold the
// latest result.
struct TextFixture {
  std::shared_ptr<CEngine> engine = VeldspireTest::EngineWithFakeTypeface(KCharacters, KNarrow);
  Font font;
  TextParam param;
  TextMetrics metrics;

  TextFixture() {
    FontSpec spec;
    spec.instance.SetToSize(16);
    font = Font(engine, spec);
  }
  // The null context makes DrawText measure without drawing. The return value is its status, 0 on
  // success.
  int Measure(const char16_t* text, Point2<double> position = {}) {
    return font.DrawText(nullptr, Text(text), position, param, metrics);
  }
};

TEST(DrawTextTest, EmptyTextAndMissingTypefaces) {
  TextFixture f;
  EXPECT_EQ(f.Measure(u""), 0);
  EXPECT_EQ(f.metrics.count, 0u);

  Font noTypeface(std::make_shared<CEngine>(), FontSpec());
  TextMetrics metrics;
  metrics.count = 9;
  EXPECT_EQ(noTypeface.DrawText(nullptr, Text(u""), {}, TextParam(), metrics), 0) << "empty text is checked first";
  EXPECT_EQ(metrics.count, 0u) << "metrics are zeroed";
  try {
    noTypeface.DrawText(nullptr, Text(u"a"), {}, TextParam(), metrics);
    ADD_FAILURE() << "no typeface: no error";
  } catch (const Result& error) {
    EXPECT_EQ(error.Code(), KErrorNullFont);
  }
  // A default-made font has no engine, which is checked before the text is: empty text throws
  // here, though it returned 0 above.
  Font noEngine;
  try {
    noEngine.DrawText(nullptr, Text(u""), {}, TextParam(), metrics);
    ADD_FAILURE() << "no engine: no error";
  } catch (const Result& error) {
    EXPECT_EQ(error.Code(), KErrorNullFont);
  }
}

TEST(DrawTextTest, StraightTextAdvancesAndBounds) {
  TextFixture f;
  EXPECT_EQ(f.Measure(u"A\u200BB", {100, 50}), 0);
  EXPECT_EQ(f.metrics.count, 2u) << "U+200B is skipped";
  EXPECT_DOUBLE_EQ(f.metrics.advanceLength, 8);
  // The end point is relative to the position passed in, 8 and not 108. The bounds include the
  // position: x 100 to 100 + 2 x 4, y 50 - 12 to 50 + 2.
  EXPECT_DOUBLE_EQ(f.metrics.endPoint.x, 8);
  EXPECT_DOUBLE_EQ(f.metrics.endPoint.y, 0);
  EXPECT_EQ(f.metrics.bounds, Rect(100, 38, 108, 52));

  // A horizontal stretch of 2 doubles the advances.
  f.font.spec.instance.transform = AffineTransform(2, 0, 0, 1, 0, 0);
  EXPECT_EQ(f.Measure(u"AB"), 0);
  EXPECT_DOUBLE_EQ(f.metrics.advanceLength, 16);
  EXPECT_DOUBLE_EQ(f.metrics.endPoint.x, 16);
}

TEST(DrawTextTest, LetterAndWordSpacing) {
  // Extra is the difference the spacing makes to the natural advance. With 1 and 3, the a of "a b"
  // gets 1, its space 1 + 3 and the last letter nothing, which gives 5. In "ab " the letters get 1
  // each and the final space nothing, which gives 2.
  struct Case {
    const char* name;
    const char16_t* text;
    double letterSpacing;
    double wordSpacing;
    double extra;
  } cases[] = {
      {"Latin letters get letter spacing but the last", u"abc", 2, 0, 4},
      {"Arabic letters get none", u"\u0628\u062A\u062B", 2, 0, 0},
      {"spaces get word spacing", u"a b c", 0, 3, 6},
      {"a space gets both", u"a b", 1, 3, 5},
      {"a final space gets neither", u"ab ", 1, 3, 2},
  };
  for (const Case& c : cases) {
    TextFixture f;
    ASSERT_EQ(f.Measure(c.text), 0) << c.name;
    const double natural = f.metrics.advanceLength;
    f.param.letterSpacing = c.letterSpacing;
    f.param.wordSpacing = c.wordSpacing;
    ASSERT_EQ(f.Measure(c.text), 0) << c.name;
    EXPECT_DOUBLE_EQ(f.metrics.advanceLength - natural, c.extra) << c.name;
  }
}

// Reaching the limit is no error: the status stays 0 and the count tells how much fitted. With a
// limit of 10 the third glyph would end at 12, so the text stops at 8.
TEST(DrawTextTest, MaxLengthStopsBeforeTheGlyphThatWouldPassIt) {
  TextFixture f;
  f.param.maxLength = 10;
  EXPECT_EQ(f.Measure(u"abcxyz"), 0);
  EXPECT_EQ(f.metrics.count, 2u);
  EXPECT_DOUBLE_EQ(f.metrics.endPoint.x, 8);
  f.param.maxLength = 12;
  EXPECT_EQ(f.Measure(u"abcxyz"), 0);
  EXPECT_EQ(f.metrics.count, 3u) << "exactly reaching the limit is allowed";
}

// A character the typeface lacks ends the text with KTextStatusNoGlyph, unless it is one that may
// be absent, such as an unassigned code or a soft hyphen. Q is not among the fixture's characters.
TEST(DrawTextTest, MissingGlyphsStopTheTextUnlessTheyMayBeMissing) {
  TextFixture f;
  f.param.baseline = TextBaseline::Hanging;
  EXPECT_EQ(f.Measure(u"Qab"), KTextStatusNoGlyph);
  EXPECT_EQ(f.metrics.count, 0u);
  EXPECT_DOUBLE_EQ(f.metrics.endPoint.x, 0);
  EXPECT_DOUBLE_EQ(f.metrics.endPoint.y, 11) << "the end point is the baseline shift";

  EXPECT_EQ(f.Measure(u"ab\u0378\u00ADc"), 0) << "unassigned and format characters are passed over";
  EXPECT_EQ(f.metrics.count, 3u);
  EXPECT_EQ(f.Measure(u"abQc"), KTextStatusNoGlyph);
  EXPECT_EQ(f.metrics.count, 2u) << "the glyphs before it are measured";
  EXPECT_DOUBLE_EQ(f.metrics.endPoint.x, 8);
}

// The shift is the baseline's own value plus the offset, positive downwards. With capital height
// 11, descent 3 and x-height 8, the table agrees with hanging 11, central (11 - 3) / 2 = 4, middle
// 8 / 2 = 4 and ideographic -3. Mathematical is 11 / 2 = 5.5, which its offset cancels.
TEST(DrawTextTest, BaselinesShiftTheText) {
  struct Case {
    TextBaseline baseline;
    double offset;
    double shift;
  } cases[] = {{TextBaseline::Alphabetic, 0, 0},     {TextBaseline::Alphabetic, 2.5, 2.5},
               {TextBaseline::Hanging, 0, 11},       {TextBaseline::Central, 0, 4},
               {TextBaseline::Middle, 1, 5},         {TextBaseline::Ideographic, 0, -3},
               {TextBaseline::Mathematical, -5.5, 0}};
  for (const Case& c : cases) {
    TextFixture f;
    f.param.baseline = c.baseline;
    f.param.baselineOffset = c.offset;
    ASSERT_EQ(f.Measure(u"a", {0, 100}), 0);
    EXPECT_DOUBLE_EQ(f.metrics.endPoint.y, c.shift) << static_cast<int>(c.baseline) << " " << c.offset;
    // Bounds are whole pixels, so a fractional bottom edge rounds up: 100 + 2.5 + 2 = 104.5 gives
    // 105.
    EXPECT_EQ(f.metrics.bounds.maxY, static_cast<int>(std::ceil(100 + c.shift + 2)))
        << static_cast<int>(c.baseline) << " " << c.offset;
  }
}

// An engine whose drawing typeface "Fake" has 0.25-em glyphs and whose
// typeface "Wide" has 1-em glyphs.
std::shared_ptr<CEngine> TwoTypefaceEngine(FakeTypeface*& narrow, FakeTypeface*& wide) {
  auto engine = std::make_shared<CEngine>();
  std::vector<std::unique_ptr<FakeTypeface>> list;
  list.push_back(std::make_unique<FakeTypeface>("Fake", 0, "xyz", KNarrow));
  list.push_back(std::make_unique<FakeTypeface>("Wide", 0, "xyz", FakeGlyphShape{1, 0.7f, 0.2f}));
  // The pointers are taken before the list is moved into the engine. Moving the vector leaves the
  // typefaces where they are, so the borrowed pointers can be compared with what a font resolves.
  narrow = list[0].get();
  wide = list[1].get();
  VeldspireTest::LoadFakeTypefaces(*engine, std::move(list));
  return engine;
}

// U+F000 + i selects entry i of param.fonts. U+F001 is past the end of this one-entry list and
// goes back to the drawing font, so z is 4 wide again.
TEST(DrawTextTest, FontChangeCodesSelectFontsOfTheList) {
  FakeTypeface* narrow;
  FakeTypeface* wide;
  auto engine = TwoTypefaceEngine(narrow, wide);
  FontSpec spec;
  spec.name = String("Fake");
  spec.instance.SetToSize(16);
  Font font(engine, spec);
  // No size is set for this entry, so the 16 pixels expected for y can only come from the drawing
  // font's size.
  FontSpec wideSpec;
  wideSpec.name = String("Wide");
  Font fonts[1] = {Font(engine, wideSpec)};
  TextParam param;
  param.fontCount = 1;
  // DrawText stores the resolved typeface in this array, so it must be writable and outlive the
  // call.
  param.fonts = fonts;
  TextMetrics metrics;
  ASSERT_EQ(font.DrawText(nullptr, Text(u"x\uF000y\uF001z"), {}, param, metrics), 0);
  EXPECT_EQ(metrics.count, 5u) << "three glyphs and two font changes";
  EXPECT_DOUBLE_EQ(metrics.advanceLength, 4 + 16 + 4) << "y comes from the wide typeface at the font's size";
  EXPECT_EQ(fonts[0].typeface.get(), wide) << "the entry's typeface is resolved and kept";

  param.fontCount = 0;
  ASSERT_EQ(font.DrawText(nullptr, Text(u"x\uF000y"), {}, param, metrics), 0);
  EXPECT_EQ(metrics.count, 2u) << "without a font list the codes are skipped";
}

// A path of two segments: 100 pixels along +x, then 100 pixels turned by
// the given angle (degrees, positive turning towards +y).
CFlatPath Bent(double degrees) {
  CFlatPath path;
  const double angle = degrees * M_PI / 180;
  path.AppendLine({0, 0}, {100, 0});
  path.AppendLine({100, 0}, {100 + 100 * std::cos(angle), 100 * std::sin(angle)});
  return path;
}

// A turn is judged by the sine of the angle between the segments, compared with maxTurn. At 4
// pixels a glyph, 25 fill the first segment, and the 26th is the one that meets the bend.
TEST(DrawTextTest, TextAlongAPathTurnsAtMostByMaxTurn) {
  const CFlatPath path = Bent(60);
  const char16_t* text = u"abcxyzabcxyzabcxyzabcxyzabcxyz";  // 30 glyphs, 120 pixels
  {
    TextFixture f;
    f.param.path = &path;
    EXPECT_EQ(f.Measure(text, {5, 5}), KTextStatusTurnTooSharp) << "sine 0.866 > 0.5";
    EXPECT_EQ(f.metrics.endPoint, Point2<double>(0, 0));
    EXPECT_EQ(f.metrics.count, 25u) << "the glyphs on the first segment are drawn";
  }
  {
    TextFixture f;
    f.param.path = &path;
    f.param.maxTurn = 0.9;
    ASSERT_EQ(f.Measure(text, {5, 5}), 0);
    EXPECT_EQ(f.metrics.count, 30u);
    // At the bend the glyph is pushed on by min(extent below, previous
    // extent below) x sine: 2 x 0.866.
    EXPECT_NEAR(f.metrics.advanceLength, 120 + 2 * std::sin(M_PI / 3), 1e-9);
    // The distance covered on the second segment, about 21.73. Cosine 0.5 and sine 0.866 put the
    // end point near (110.87, 18.82).
    const double along = f.metrics.advanceLength - 100;
    EXPECT_NEAR(f.metrics.endPoint.x, 100 + along * 0.5, 1e-9);
    EXPECT_NEAR(f.metrics.endPoint.y, along * std::sin(M_PI / 3), 1e-9);
    // The text ends in z, so this glyph recorded the placement of the last one. The lookup needs
    // the typeface that Measure resolved in f.font.
    auto glyph = f.engine->Glyph(TGlyphKey{'z', f.font.typeface});
    const auto& last = static_cast<const FakeGlyph&>(*glyph);
    EXPECT_NEAR(last.lastInstance.transform.a, 0.5, 1e-12) << "rotated to the second segment";
    EXPECT_NEAR(last.lastInstance.transform.b, std::sin(M_PI / 3), 1e-12);
    // The last glyph starts one advance of 4 before the end, and its x, unlike the end point's,
    // includes the position's 5.
    EXPECT_NEAR(last.lastX, 5 + 100 + (along - 4) * 0.5, 1e-9);
  }
  {
    TextFixture f;
    // The sine of 100 degrees is 0.985, within the limit of 1, so the sine alone would let this
    // turn pass; the backward direction has to be refused by itself.
    const CFlatPath back = Bent(100);
    f.param.path = &back;
    f.param.maxTurn = 1;
    EXPECT_EQ(f.Measure(text), KTextStatusTurnTooSharp) << "a turn of more than 90 degrees";
  }
}

// Text drawn along a path into a context (a label tested where it would
// go) is refused whole where the path refuses it: no glyph of it is drawn
// or logged, however many would fit before the turn or the end.
TEST(DrawTextTest, TextRefusedByItsPathDrawsNoGlyph) {
  const CFlatPath bent = Bent(60);
  CFlatPath shortPath;
  shortPath.AppendLine({0, 0}, {100, 0});
  const char16_t* text = u"abcxyzabcxyzabcxyzabcxyzabcxyz";  // 30 glyphs, 120 pixels
  // In both refused cases the 26th glyph is the first that cannot be placed. The 30 draws of the
  // allowed case are six letters, five times each.
  struct Case {
    const char* name;
    const CFlatPath* path;
    double maxTurn;
    int status;
    int draws;
  };
  const Case cases[] = {
      {"a turn too sharp after 25 glyphs", &bent, 0.5, KTextStatusTurnTooSharp, 0},
      {"a path ending after 25 glyphs", &shortPath, 0.5, KTextStatusPathTooShort, 0},
      {"a turn allowed", &bent, 0.9, 0, 30},
  };
  for (const Case& c : cases) {
    TextFixture f;
    C32BitColorBitmapGraphicsContext context(f.engine, 300, 300);
    f.param.path = c.path;
    f.param.maxTurn = c.maxTurn;
    // The glyphs are made on the first drawing, which resolves the typeface.
    auto draws = [&f] {
      // Before the first drawing the typeface is null and the sum is 0, which is the right
      // starting count for a fresh fixture.
      int sum = 0;
      for (char16_t u : std::u16string_view(u"abcxyz"))
        if (const auto glyph = f.font.typeface ? f.engine->Glyph(TGlyphKey{u, f.font.typeface}) : nullptr)
          sum += static_cast<const FakeGlyph&>(*glyph).draws;
      return sum;
    };
    const int drawsBefore = draws();
    const int logBefore = f.engine->GlyphLog().Index();
    EXPECT_EQ(f.font.DrawText(&context, Text(text), {5, 5}, f.param, f.metrics), c.status) << c.name;
    EXPECT_EQ(draws() - drawsBefore, c.draws) << c.name;
    EXPECT_EQ(f.engine->GlyphLog().Index() - logBefore, c.draws) << c.name;
  }
}

TEST(DrawTextTest, TextLongerThanItsPathIsRefused) {
  CFlatPath path;
  path.AppendLine({0, 0}, {20, 0});
  TextFixture f;
  f.param.path = &path;
  EXPECT_EQ(f.Measure(u"abcxyz"), KTextStatusPathTooShort);
  EXPECT_EQ(f.metrics.endPoint, Point2<double>(0, 0));
  EXPECT_EQ(f.Measure(u"abcx"), 0) << "four glyphs fill the path exactly";
  EXPECT_EQ(f.metrics.endPoint, Point2<double>(16, 0)) << "end point at the final distance";
  // The start uses up path length: 7 + 16 = 23 exceeds 20.
  f.param.pathStart = 7;
  EXPECT_EQ(f.Measure(u"abcx"), KTextStatusPathTooShort);
  f.param.pathStart = -5;
  EXPECT_EQ(f.Measure(u"abcx"), 0) << "a negative start counts as 0";
}

// The path is 80 long and walked backwards from (40, 40), so the text lies on the second segment
// and runs towards smaller y: 40 - 2 x 4 = 32.
TEST(DrawTextTest, TextAlongAReversedPathRunsFromItsEnd) {
  CFlatPath path;
  path.AppendLine({0, 0}, {40, 0});
  path.AppendLine({40, 0}, {40, 40});
  TextFixture f;
  f.param.path = &path;
  f.param.flags = KTextFlagReversePath;
  ASSERT_EQ(f.Measure(u"ab", {0, 0}), 0);
  EXPECT_EQ(f.metrics.endPoint, Point2<double>(40, 32)) << "upwards from (40, 40)";
  auto glyph = f.engine->Glyph(TGlyphKey{'b', f.font.typeface});
  const auto& b = static_cast<const FakeGlyph&>(*glyph);
  EXPECT_NEAR(b.lastInstance.transform.b, -1, 1e-12) << "turned to point up";
}

TEST(DrawTextTest, FittingStretchesTheTextAlongThePath) {
  CFlatPath path;
  path.AppendLine({0, 0}, {200, 0});
  // 20 units of 5 pixels (0.25 em at size 20), one space.
  const char16_t* text = u"abcxyzabc abcxyzabcx";
  // The natural advance is 20 x 5 = 100. It grows to the smaller of maxStretch x 100 and the
  // path's length less two font sizes, 160. With 1.2 that is 120, and centring leaves (200 - 120)
  // / 2 = 40 before the text, so it ends at 160 and not at 3 + 120.
  struct Case {
    const char* name;
    double maxStretch;
    double pathStart;
    double length;  // stretched advance
    double end;     // end point's x
  } cases[] = {
      // e = min(4 x 100, 200 - 2 x 20) - 100 = 60
      {"stretch limited by the path", 4, 0, 160, 160},
      {"stretch limited by maxStretch", 1.2, 0, 120, 120},
      {"a positive start centres the text", 1.2, 3, 120, 160},
  };
  for (const Case& c : cases) {
    TextFixture f;
    f.font.spec.instance.SetToSize(20);
    f.param.path = &path;
    f.param.flags = KTextFlagFitToPath;
    f.param.maxStretch = c.maxStretch;
    f.param.pathStart = c.pathStart;
    ASSERT_EQ(f.font.Size(), 20) << c.name;
    ASSERT_EQ(f.Measure(text), 0) << c.name;
    EXPECT_NEAR(f.metrics.advanceLength, c.length, 1e-9) << c.name;
    EXPECT_NEAR(f.metrics.endPoint.x, c.end, 1e-9) << c.name;
    EXPECT_EQ(f.metrics.count, 20u) << c.name;
  }
}

}  // namespace

namespace {

using VeldspireTest::CoverageContext;

// The glyphs come from a real font file, so their exact sizes are not assumed. Measuring and
// drawing are compared with each other, and other values are checked as limits or relations.
TEST(DrawTextTest, GlyphsAreDrawnLoggedAndMeasuredAlike) {
  VELDSPIRE_REQUIRE_FILE(VeldspireTest::KDejaVuSans);
  auto engine = std::make_shared<CEngine>();
  engine->LoadTypefaceAccessor(std::make_unique<CFreeTypeAccessor>());
  engine->LoadTypefaceResource(String(VeldspireTest::KDejaVuSans));
  FontSpec spec;
  spec.instance.SetToSize(20);
  spec.color = Color(0xFF0000FF);
  Font font(engine, spec);
  TextParam param;
  TextMetrics measured;
  ASSERT_EQ(font.DrawText(nullptr, Text(u"Hi"), {10.5, 30}, param, measured), 0);
  EXPECT_EQ(engine->GlyphLogIndex(), 0) << "measuring logs nothing";

  CoverageContext context(engine, 100, 50);
  TextMetrics drawn;
  ASSERT_EQ(font.DrawText(&context, Text(u"Hi"), {10.5, 30}, param, drawn), 0);
  EXPECT_EQ(drawn.bounds, measured.bounds);
  EXPECT_EQ(drawn.advanceLength, measured.advanceLength);
  EXPECT_EQ(drawn.endPoint, measured.endPoint);
  EXPECT_EQ(context.bitmapsDrawn, 2);
  EXPECT_GT(context.CoveredPixels(drawn.bounds), 40);
  EXPECT_EQ(context.CoveredPixels(Rect(0, 0, 100, 50)), context.CoveredPixels(drawn.bounds))
      << "nothing is drawn outside the bounds";
  EXPECT_LE(drawn.bounds.maxY, 31) << "the glyphs stand on the baseline";
  EXPECT_GE(drawn.bounds.minX, 10);

  ASSERT_EQ(engine->GlyphLogIndex(), 2);
  EXPECT_EQ(engine->LoggedGlyph(0).glyph->code, 'H');
  EXPECT_EQ(engine->LoggedGlyph(1).glyph->code, 'i');
  // Logged at the top-left of each glyph's own bounds: H starts the text,
  // the dotted i reaches higher.
  EXPECT_EQ(engine->LoggedGlyph(0).position.x, drawn.bounds.minX);
  EXPECT_GT(engine->LoggedGlyph(0).position.y, drawn.bounds.minY);
  EXPECT_EQ(engine->LoggedGlyph(1).position.y, drawn.bounds.minY);
  EXPECT_EQ(engine->LoggedGlyph(1).color, Color(0xFF0000FF));

  // A failing bitmap draw stops the text with its status.
  context.nextStatus = Result(KErrorUnimplemented);
  // The first glyph's bitmap is the one that fails, so none is counted, although drawn was filled
  // by the earlier call.
  EXPECT_EQ(font.DrawText(&context, Text(u"Hi"), {10.5, 30}, param, drawn), static_cast<int>(KErrorUnimplemented));
  EXPECT_EQ(drawn.count, 0u);
}

// A font change with a colour alters the context's paint, and the change outlasts the call. The
// second drawing therefore starts with the colour left by the first.
TEST(DrawTextTest, FontChangesSetTheContextsColour) {
  TextFixture f;
  CoverageContext context(f.engine, 50, 50);
  context.SetColor(Color(0xFF000000));
  FontSpec coloured = f.font.spec;
  coloured.color = Color(0xFF00FF00);
  FontSpec colourless = f.font.spec;
  Font fonts[2] = {Font(f.engine, coloured), Font(f.engine, colourless)};
  f.param.fontCount = 2;
  f.param.fonts = fonts;
  ASSERT_EQ(f.font.DrawText(&context, Text(u"a\uF000b"), {}, f.param, f.metrics), 0);
  EXPECT_EQ(context.CurrentPaint().color, Color(0xFF00FF00));
  ASSERT_EQ(f.font.DrawText(&context, Text(u"a\uF001b\uF005c"), {}, f.param, f.metrics), 0);
  EXPECT_EQ(context.CurrentPaint().color, Color(0xFF00FF00)) << "a font without colour leaves the paint";
  // U+F005 is past the list of two, and the newest log entry, at index - 1, is the c after it.
  EXPECT_EQ(f.engine->LoggedGlyph(f.engine->GlyphLogIndex() - 1).color, Color(0)) << "an unknown font: colour 0";
}

}  // namespace
