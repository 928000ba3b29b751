/*
 * Builds text boxes with CTextBox::New and checks the lines and runs inside them, then draws
 * finished boxes straight and along paths. BoxFixture supplies synthetic glyphs 4 pixels wide at
 * size 16, so widths, heights and offsets follow from the text by simple sums. Style and
 * parameters are set before the box is built, because breaking, ordering, alignment and nesting
 * are already settled in the box that New returns. Drawing then places the box by its reference
 * line. TextBreakPosition and the block pool of CTextBox are also tested directly, without a box.
 */
#include "graphics/veldspire_textbox.h"

#include <gtest/gtest.h>

#include "base/veldspire_bidi.h"
#include "base/veldspire_string.h"
#include "framework/veldspire_engine.h"
#include "geometry/veldspire_flat_path.h"
#include "support/veldspire_font_fixtures.h"

using namespace VeldspireCore;
using VeldspireTest::FakeGlyphShape;
using VeldspireTest::FakeTypeface;

namespace {

// Glyphs 4 pixels wide at size 16, where the fake metrics give pixel size
// 16, capital height 11 and descent 3: a run is 16 high with ascent 11.
constexpr FakeGlyphShape KGlyph{0.25f, 0.75f, 0.125f};
// Latin letters, space, hyphen and Hebrew alef to dalet.
const char* const KTextboxCharacters = "abcdefghijklmnopqrstuvwxyz -\xD7\x90\xD7\x91\xD7\x92\xD7\x93";

struct BoxFixture {
  std::shared_ptr<CEngine> engine = VeldspireTest::EngineWithFakeTypeface(KTextboxCharacters, KGlyph);
  FontSpec font;
  TTextBoxParam param;
  TextBoxStyle style;

  BoxFixture() { font.instance.SetToSize(16); }
  // Takes font, param and style as they are at the time of the call, so a test changes them first.
  std::unique_ptr<CTextBox> Box(const char16_t* text, TLineBreakMode mode = TLineBreakMode::PreferBefore) {
    return CTextBox::New(engine, font, param, style, Text(text), mode);
  }
  // New returns the base class, and this cast, which is not checked at run time, relies on the
  // outermost box being a CVerticalTextBox. An index past the last line throws. Keep the box alive
  // while the reference is in use.
  static const CTextLine& Line(const CTextBox& box, size_t i) {
    return *static_cast<const CVerticalTextBox&>(box).lines.at(i);
  }
};

TEST(TextBoxTest, EmptyTextGivesABoxOfItsMarginsAlone) {
  BoxFixture f;
  f.style.margin = 1.2;
  f.style.borderWidth = 1;
  f.style.padding = 2;
  auto box = f.Box(u"");
  EXPECT_EQ(box->LineCount(), 0u);
  EXPECT_EQ(box->width, 10) << "m = ceiling(1.2 + 1 + 2) = 5 on each side";
  EXPECT_EQ(box->height, 10);
  EXPECT_EQ(box->ascent, 5);
}

TEST(TextBoxTest, LinesFromLineFeeds) {
  // Widths are 4 a unit, and heights are the pixel size 16 plus the leading. A line feed at the
  // very end opens a line without a run, of height 0, whereas an empty line between two feeds
  // holds an empty run and has the full 18.
  struct Case {
    const char* name;
    const char16_t* text;
    std::vector<int32_t> widths;
    std::vector<int32_t> heights;  // leading 2 below every line but the last
    std::vector<size_t> chunks;
  } cases[] = {
      {"one line", u"abc", {12}, {16}, {1}},
      {"two lines", u"ab\ncde", {8, 12}, {18, 16}, {1, 1}},
      {"a final line feed gives an empty last line", u"ab\n", {8, 0}, {18, 0}, {1, 0}},
      {"two line feeds give a line of one empty run", u"ab\n\ncd", {8, 0, 8}, {18, 18, 16}, {1, 1, 1}},
      {"spaces after a line feed are kept", u"a\n  b", {4, 12}, {18, 16}, {1, 1}},
      {"leading spaces of the text are dropped", u"  ab", {8}, {16}, {1}},
  };
  for (const Case& c : cases) {
    BoxFixture f;
    auto box = f.Box(c.text);
    ASSERT_EQ(box->LineCount(), c.widths.size()) << c.name;
    int32_t width = 0;
    int32_t height = 0;
    for (size_t i = 0; i < c.widths.size(); i++) {
      const CTextLine& line = BoxFixture::Line(*box, i);
      EXPECT_EQ(line.width, c.widths[i]) << c.name << " line " << i;
      EXPECT_EQ(line.height, c.heights[i]) << c.name << " line " << i;
      EXPECT_EQ(line.chunks.size(), c.chunks[i]) << c.name << " line " << i;
      width = std::max(width, line.width);
      height += line.height;
    }
    EXPECT_EQ(box->width, width) << c.name;
    EXPECT_EQ(box->height, height) << c.name;
  }
}

TEST(TextBoxTest, WrappingAtTheStyleWidthByMode) {
  // A width of 20 holds five units, "abc d". Breaking before gives "abc", 12 wide; breaking after
  // gives "abc def", 28 wide and over the limit. Nearest weighs the one letter d behind against
  // the two letters e and f ahead. In the last case one space stays on the first line, making 12,
  // and the other three are dropped.
  struct Case {
    const char* name;
    const char16_t* text;
    double width;
    TLineBreakMode mode;
    std::vector<int32_t> widths;
  } cases[] = {
      {"before the word that does not fit", u"abc def ghi", 20, TLineBreakMode::PreferBefore, {12, 12, 12}},
      {"after it", u"abc def ghi", 20, TLineBreakMode::PreferAfter, {28, 12}},
      {"nearest: fewer letters move back", u"abc def ghi", 20, TLineBreakMode::Nearest, {12, 12, 12}},
      {"a style width rounds up", u"abc def ghi", 27.2, TLineBreakMode::PreferBefore, {28, 12}},
      {"no wrapping without a width", u"abc def ghi", 0, TLineBreakMode::PreferBefore, {44}},
      {"an overlong word stands alone", u"abcdefgh ij", 12, TLineBreakMode::PreferBefore, {32, 8}},
      {"leading spaces of a wrapped line are dropped", u"ab    cd", 12, TLineBreakMode::PreferBefore, {12, 8}},
  };
  for (const Case& c : cases) {
    BoxFixture f;
    f.style.width = c.width;
    auto box = f.Box(c.text, c.mode);
    ASSERT_EQ(box->LineCount(), c.widths.size()) << c.name;
    for (size_t i = 0; i < c.widths.size(); i++) {
      EXPECT_EQ(BoxFixture::Line(*box, i).width, c.widths[i]) << c.name << " line " << i;
    }
  }
}

TEST(TextBoxTest, BreakPositions) {
  // Fitted is the number of units that fit, expected the index to break at. The candidates in
  // "abcd efgh" are 4, before the space, and 9, the end. With 7 fitted, e and f lie behind and g
  // and h ahead, a tie of 2 to 2; the space does not count.
  struct Case {
    const char16_t* text;
    size_t fitted;
    TLineBreakMode mode;
    size_t expected;
  } cases[] = {
      {u"abcd efgh", 6, TLineBreakMode::PreferBefore, 4}, {u"abcd efgh", 6, TLineBreakMode::PreferAfter, 9},
      {u"abcd efgh", 6, TLineBreakMode::Nearest, 4},      // 1 visible unit back, 3 on
      {u"abcd efgh", 7, TLineBreakMode::Nearest, 9},      // a tie goes to the later position
      {u"abcd efgh", 4, TLineBreakMode::Nearest, 4},      // at a break position
      {u"abcdefgh", 3, TLineBreakMode::PreferBefore, 8},  // none before: the first after
      {u"abcdefgh", 3, TLineBreakMode::Nearest, 8},       {u"ab-cd", 4, TLineBreakMode::PreferBefore, 3},
      {u"", 0, TLineBreakMode::PreferAfter, 0},  // none at all: the fitted count
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TextBreakPosition(Text(c.text), c.fitted, c.mode), c.expected)
        << String(c.text).CreateUtf8String() << " " << c.fitted << " mode " << static_cast<int>(c.mode);
  }
}

TEST(TextBoxTest, Leading) {
  // From 24 pixels on, the automatic values agree with a twelfth of the size, 24 / 12 = 2 and 36 /
  // 12 = 3, while 23 still gets 2. A given 0 stays 0 and does not mean automatic.
  struct Case {
    const char* name;
    double size;
    int32_t leading;
    int32_t expected;
  } cases[] = {{"automatic below 24 pixels", 23, TTextBoxParam::KAutomaticLeading, 2},
               {"automatic at 24 pixels", 24, TTextBoxParam::KAutomaticLeading, 2},
               {"automatic at 36 pixels", 36, TTextBoxParam::KAutomaticLeading, 3},
               {"given", 16, 5, 5},
               {"given as 0", 16, 0, 0}};
  for (const Case& c : cases) {
    BoxFixture f;
    f.font.instance.SetToSize(c.size);
    f.param.leading = c.leading;
    auto box = f.Box(u"a\nb");
    const CTextLine& first = BoxFixture::Line(*box, 0);
    const CTextLine& last = BoxFixture::Line(*box, 1);
    const int32_t pixelSize = static_cast<int32_t>(c.size);
    EXPECT_EQ(first.height, pixelSize + c.expected) << c.name;
    EXPECT_EQ(last.height, pixelSize) << c.name << ": the last line gets none";
  }
}

TEST(TextBoxTest, ReferenceLine) {
  // The ascent runs from the box's top to the reference line, and the padding of 5 adds 10 to the
  // height. U+F800 marks a line; the first mark below another line gives 5 + 18 + 11 = 34. A
  // second mark does not move it to 5 + 36 + 11 = 52. Several lines without a mark use half the
  // height, 44 / 2 = 22.
  struct Case {
    const char* name;
    const char16_t* text;
    bool centreSingleLine;
    int32_t ascent;
  } cases[] = {
      {"one line takes its own", u"ab", false, 5 + 11},
      {"one line centred", u"ab", true, (16 + 10) / 2},
      {"no mark: half the height", u"ab\ncd", false, (18 + 16 + 10) / 2},
      {"a marked line", u"ab\n\uF800cd\nef", false, 5 + 18 + 11},
      {"a later marked line keeps the running top", u"ab\n\uF800cd\n\uF800ef", false, 5 + 18 + 11},
      {"a one-line box ignores its mark", u"\uF800ab", false, 5 + 11},
  };
  for (const Case& c : cases) {
    BoxFixture f;
    f.style.padding = 5;
    f.param.centreSingleLine = c.centreSingleLine;
    auto box = f.Box(c.text);
    EXPECT_EQ(box->ascent, c.ascent) << c.name;
  }
}

TEST(TextBoxTest, Alignment) {
  struct Case {
    Align align;
    int32_t offset;
  } cases[] = {{Align::Center, 20}, {Align::Standard, 0}, {Align::Reverse, 40}, {Align::Left, 0}, {Align::Right, 40}};
  for (const Case& c : cases) {
    BoxFixture f;
    f.param.align = c.align;
    auto box = f.Box(u"a\nabcdefghijk");  // 4 and 44 pixels
    EXPECT_EQ(BoxFixture::Line(*box, 0).xOffset, c.offset) << static_cast<int>(c.align);
    EXPECT_EQ(BoxFixture::Line(*box, 1).xOffset, 0) << static_cast<int>(c.align);
  }
}

TEST(TextBoxTest, CenterAlignmentTruncates) {
  BoxFixture f;
  auto box = f.Box(u"a");
  // The width is set by hand to get an odd remainder: 101 - 50 = 51, and its half, 25.5, loses the
  // fraction.
  auto& line = const_cast<CTextLine&>(BoxFixture::Line(*box, 0));
  line.width = 50;
  line.Align(Align::Center, 101);
  EXPECT_EQ(line.xOffset, 25);
  // Starting from 7 tells an untouched offset from one reset to 0.
  line.xOffset = 7;
  line.Align(Align::Right, 0);
  EXPECT_EQ(line.xOffset, 7) << "no box width: unchanged";
}

TEST(TextBoxTest, NestedBoxes) {
  TextBoxStyle nestedStyle;
  nestedStyle.padding = 1;
  // U+F400 + i opens a nested box in style i, U+F7FF closes it, and the whole box is one chunk of
  // its line. Padding 1 makes "bc" 8 + 2 = 10 wide. Where boxes nest, c takes 4 + 2 = 6 and the
  // box around it 4 + 6 + 2 = 12. Index 1 is past the single style, so nothing is added.
  struct Case {
    const char* name;
    const char16_t* text;
    size_t chunks;
    int32_t width;
  } cases[] = {
      {"a nested box with its style", u"a\uF400bc\uF7FFd", 3, 4 + 10 + 4},
      {"an unknown style is all zeros", u"a\uF401bc\uF7FFd", 3, 4 + 8 + 4},
      {"an empty nested box adds nothing", u"a\uF400\uF7FFd", 2, 8},
      {"a box without its closing code runs to the end", u"a\uF400bcd", 2, 4 + 14},
      {"boxes nest", u"a\uF400b\uF400c\uF7FF\uF7FFd", 3, 4 + (4 + 6 + 2) + 4},
  };
  for (const Case& c : cases) {
    BoxFixture f;
    f.param.boxStyleCount = 1;
    f.param.boxStyles = &nestedStyle;
    auto box = f.Box(c.text);
    ASSERT_EQ(box->LineCount(), 1u) << c.name;
    EXPECT_EQ(BoxFixture::Line(*box, 0).chunks.size(), c.chunks) << c.name;
    EXPECT_EQ(box->width, c.width) << c.name;
  }
}

TEST(TextBoxTest, FontChangesCarryOverToWrappedLines) {
  auto engine = std::make_shared<CEngine>();
  std::vector<std::unique_ptr<FakeTypeface>> list;
  list.push_back(std::make_unique<FakeTypeface>("Fake", 0, "abc ", KGlyph));
  list.push_back(std::make_unique<FakeTypeface>("Wide", 0, "abc ", FakeGlyphShape{0.5f, 0.75f, 0.125f}));
  VeldspireTest::LoadFakeTypefaces(*engine, std::move(list));
  FontSpec spec;
  spec.name = String("Fake");
  spec.instance.SetToSize(16);
  FontSpec wideSpec = spec;
  wideSpec.name = String("Wide");
  Font fonts[1] = {Font(engine, wideSpec)};
  TTextBoxParam param;
  param.fontCount = 1;
  param.fonts = fonts;
  TextBoxStyle style;
  // The text needs 4 + 5 x 8 = 44 pixels, so it wraps before "cc". The font chosen by U+F000 must
  // be carried to the second line; in the narrow font "cc" would be 8 wide, not 16.
  style.width = 40;
  // "a" narrow, then "bb cc" wide (8 pixels a letter): the second line
  // begins in the wide font.
  auto box = CTextBox::New(engine, spec, param, style, Text(u"a\uF000bb cc"), TLineBreakMode::PreferBefore);
  ASSERT_EQ(box->LineCount(), 2u);
  EXPECT_EQ(BoxFixture::Line(*box, 0).width, 4 + 16);
  EXPECT_EQ(BoxFixture::Line(*box, 1).width, 16);
  EXPECT_EQ(BoxFixture::Line(*box, 1).font.name, String("Wide"));
}

TEST(TextBoxTest, RightToLeftLinesAreOrderedAndAligned) {
  BoxFixture f;
  f.param.align = Align::Standard;
  // A Latin line and a narrower Hebrew line.
  auto box = f.Box(u"abcd\n\u05D0\u05D1");
  const CTextLine& latin = BoxFixture::Line(*box, 0);
  const CTextLine& hebrew = BoxFixture::Line(*box, 1);
  EXPECT_FALSE(latin.rightToLeft);
  EXPECT_TRUE(hebrew.rightToLeft);
  // The run keeps its text in the order it is drawn from left to right, so the two letters are
  // already swapped here.
  const auto& run = static_cast<const CPlainTextBox&>(*hebrew.chunks.at(0));
  EXPECT_EQ(run.text, String(u"\u05D1\u05D0")) << "visual order";
  EXPECT_EQ(latin.xOffset, 0);
  EXPECT_EQ(hebrew.xOffset, 8) << "standard alignment puts a right-to-left line on the right";

  // Reverse depends on each line's own direction. Beside "abcdef", 24 wide, the 8 pixels of "ab"
  // move right by 16, while the Hebrew line goes to the left.
  f.param.align = Align::Reverse;
  auto reversed = f.Box(u"abcdef\nab\n\u05D0\u05D1");
  EXPECT_EQ(BoxFixture::Line(*reversed, 1).xOffset, 16) << "reverse puts a left-to-right line on the right";
  EXPECT_EQ(BoxFixture::Line(*reversed, 2).xOffset, 0);

  auto mixed = f.Box(u"ab \u05D0\u05D1 cd");
  const CTextLine& line = BoxFixture::Line(*mixed, 0);
  EXPECT_FALSE(line.rightToLeft) << "the paragraph starts left to right";
  const auto& mixedRun = static_cast<const CPlainTextBox&>(*line.chunks.at(0));
  EXPECT_EQ(mixedRun.text, String(u"ab \u05D1\u05D0 cd")) << "the Hebrew word is reversed in place";
}

// With this baseline the run's height is that of its capitals, 11, and not the pixel size of 16.
TEST(TextBoxTest, CentralCapsRunsAreAsHighAsCapitals) {
  BoxFixture f;
  f.param.baseline = TextBaseline::CentralCaps;
  auto box = f.Box(u"ab");
  const CTextBox& run = *BoxFixture::Line(*box, 0).chunks.at(0);
  EXPECT_EQ(run.height, 11);
  EXPECT_EQ(run.ascent, 11 - 6) << "the capitals' middle (5.5, rounded away from zero) on the reference line";
}

TEST(TextBoxTest, DrawingPlacesTheReferenceLineAtThePoint) {
  BoxFixture f;
  f.style.padding = 2;
  auto box = f.Box(u"ab\n\uF800cd");
  // Reference line: the top margin, line 1 (18) and line 2's ascent (11).
  ASSERT_EQ(box->ascent, 2 + 18 + 11);
  VeldspireTest::CoverageContext context(f.engine, 100, 100);
  Rect bounds;
  ASSERT_EQ(box->Draw(context, f.param, Point(20, 60), Point(0, 0), false, &bounds), 0);
  // Fake glyphs reach 12 above and 2 below their baseline.
  EXPECT_EQ(bounds, Rect(22, 60 - 18 - 12, 30, 60 + 2)) << "line 2 on the point, line 1 above it";
  EXPECT_TRUE(context.shapeBoxes.empty()) << "no background, no border";

  Rect skipped;
  ASSERT_EQ(box->Draw(context, f.param, Point(20, 60), Point(5, 0), true, &skipped), 0);
  EXPECT_TRUE(skipped.IsEmpty()) << "skipText draws no text";
}

TEST(TextBoxTest, DrawingABackgroundRestoresThePaint) {
  BoxFixture f;
  f.style.padding = 2;
  f.style.margin = 1;
  f.style.backgroundColor = Color(0xFF00FFFF);
  auto box = f.Box(u"abc");  // 12 + 6 wide, 16 + 6 high, ascent 3 + 11
  ASSERT_EQ(box->width, 18);
  VeldspireTest::CoverageContext context(f.engine, 100, 100);
  // A colour other than the background's, so that the later check shows whether Draw put it back.
  context.SetColor(Color(0xFF123456));
  Rect bounds;
  ASSERT_EQ(box->Draw(context, f.param, Point(10, 40), Point(0, 0), false, &bounds), 0);
  ASSERT_EQ(context.shapeBoxes.size(), 1u);
  EXPECT_EQ(context.shapeColors[0], Color(0xFF00FFFF));
  // The box without its margin: x 11..27, y 40 - 14 + 1 .. 40 - 14 + 21.
  const Rect& shape = context.shapeBoxes[0];
  // Shape coordinates are in 64ths of a pixel. The box's top is at 40 - 14 = 26, and a margin of 1
  // inside its 18 x 22 pixels leaves x 11 to 27 and y 27 to 47.
  EXPECT_EQ(shape, Rect(11 * 64, 27 * 64, 27 * 64, 47 * 64));
  EXPECT_EQ(context.CurrentPaint().color, Color(0xFF123456));
  // The left edge moves out a pixel although it lies on a whole one, 641 >> 6 = 10, while the
  // right edge gives 1791 >> 6 = 27 and stays.
  EXPECT_EQ(bounds.minX, 10) << "(704 - 63) >> 6: the box's bounds are rounded outwards";
  EXPECT_EQ(bounds.maxX, 27) << "(1728 + 63) >> 6";
}

TEST(TextBoxTest, ABoxAlongAHorizontalPathMatchesTheStraightBox) {
  BoxFixture f;
  f.style.padding = 2;
  f.style.margin = 1;
  f.style.backgroundColor = Color(0xFF00FFFF);
  auto box = f.Box(u"abc");
  VeldspireTest::CoverageContext straight(f.engine, 100, 100);
  ASSERT_EQ(box->Draw(straight, f.param, Point(10, 40), Point(0, 0), false, nullptr), 0);
  CFlatPath path;
  path.AppendLine({0, 0}, {200, 0});
  // A copy takes the path, so f.param stays as the straight drawing used it. The path is held by
  // pointer and must outlive the drawing.
  TextParam along = f.param;
  along.path = &path;
  VeldspireTest::CoverageContext onPath(f.engine, 100, 100);
  Rect bounds;
  ASSERT_EQ(box->Draw(onPath, along, Point(10, 40), Point(0, 0), false, &bounds), 0);
  ASSERT_EQ(onPath.shapeBoxes.size(), 1u);
  EXPECT_EQ(onPath.shapeBoxes[0], straight.shapeBoxes[0]) << "the margin and border are inset once";
  // The text runs along the tangent from the box's padding on.
  EXPECT_EQ(bounds.minX, 10);
  EXPECT_EQ(bounds.maxX, 27);

  // Along a vertical path the box turns with it.
  CFlatPath down;
  down.AppendLine({0, 0}, {0, 200});
  along.path = &down;
  VeldspireTest::CoverageContext turned(f.engine, 100, 100);
  ASSERT_EQ(box->Draw(turned, along, Point(50, 10), Point(0, 0), false, nullptr), 0);
  ASSERT_EQ(turned.shapeBoxes.size(), 1u);
  const Rect& shape = turned.shapeBoxes[0];
  // A quarter turn swaps the sides: the straight shape is 16 x 20 pixels, the turned one 20 x 16.
  EXPECT_EQ(shape.Width(), straight.shapeBoxes[0].Height());
  EXPECT_EQ(shape.Height(), straight.shapeBoxes[0].Width());
}

TEST(TextBoxTest, ArabicRunsAreMeasuredShaped) {
  // Arabic letters and their presentation forms, all 0.25 em.
  std::map<int, FakeGlyphShape> glyphs;
  for (int c = 0x600; c <= 0x6FF; c++) glyphs[c] = KGlyph;
  // Shaping replaces letters by presentation forms, which are separate codes and need glyphs of
  // their own.
  for (int c = 0xFE70; c <= 0xFEFC; c++) glyphs[c] = KGlyph;
  glyphs[' '] = KGlyph;
  auto engine = std::make_shared<CEngine>();
  std::vector<std::unique_ptr<FakeTypeface>> list;
  list.push_back(std::make_unique<FakeTypeface>("Arabic", 0, glyphs));
  VeldspireTest::LoadFakeTypefaces(*engine, std::move(list));
  FontSpec font;
  font.instance.SetToSize(16);
  TTextBoxParam param;
  TextBoxStyle style;
  // Measured unshaped, the first five units would take 20 pixels and overrun this width; with the
  // ligature they take 16 and just fit.
  style.width = 16;
  // Lam and alef join into one glyph, so four glyphs of 4 pixels hold
  // five units: lam, alef, beh, space, beh.
  auto box = CTextBox::New(engine, font, param, style, Text(u"\u0644\u0627\u0628 \u0628 \u0628"),
                           TLineBreakMode::PreferBefore);
  ASSERT_EQ(box->LineCount(), 2u);
  const CTextLine& first = BoxFixture::Line(*box, 0);
  EXPECT_EQ(first.width, 16);
  EXPECT_TRUE(first.rightToLeft);
  const auto& run = static_cast<const CPlainTextBox&>(*first.chunks.at(0));
  EXPECT_EQ(run.text.Length(), 4u) << "shaped with the ligature";
  EXPECT_EQ(BoxFixture::Line(*box, 1).width, 4);
}

TEST(TextBoxTest, PoolServesSmallBlocks) {
  // These calls handle raw memory and construct no box. Their order matters, because a freed block
  // is expected back at the next small request, and the addresses are compared.
  void* first = CTextBox::operator new(CTextBox::KPoolBlockSize);
  CTextBox::operator delete(first, CTextBox::KPoolBlockSize);
  void* again = CTextBox::operator new(100);
  EXPECT_EQ(again, first) << "a freed block is reused";
  CTextBox::operator delete(again, 100);
  void* large = CTextBox::operator new(CTextBox::KPoolBlockSize + 1);
  EXPECT_NE(large, first) << "larger requests go to the general allocator";
  // The size must match the one requested, since the two sizes are handled differently. Had this
  // block joined the list, the next small request would get it in place of first.
  CTextBox::operator delete(large, CTextBox::KPoolBlockSize + 1);
  void* next = CTextBox::operator new(CTextBox::KPoolBlockSize);
  EXPECT_EQ(next, first) << "a large block does not join the list";
  CTextBox::operator delete(next, CTextBox::KPoolBlockSize);
}

}  // namespace
