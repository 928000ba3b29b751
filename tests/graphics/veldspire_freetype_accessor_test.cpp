/*
 * Checks glyph loading, measuring and rendering through FreeType against real font files, mostly
 * by comparing one engine's results with those of another engine or of a drawing without a
 * context. Tests build their own engines with the helpers below, so faces, cached outlines and
 * kept bitmaps do not carry over from one test to the next. A glyph is fetched once and then drawn
 * repeatedly; its bitmap pointer shows whether a drawing rendered, reused or skipped. Positions
 * are split into a whole pixel and a fraction in 64ths, and that fraction, together with the
 * instance, decides which rendering may be reused.
 */
#include "graphics/veldspire_freetype_accessor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <initializer_list>
#include <vector>

#include <ft2build.h>
#include FT_FREETYPE_H

#include "base/veldspire_string.h"
#include "framework/veldspire_engine.h"
#include "graphics/veldspire_32_bit_color_graphics.h"
#include "graphics/veldspire_bitmap.h"
#include "support/veldspire_font_fixtures.h"
#include "support/veldspire_result_fixtures.h"
#include "support/veldspire_stream_fixtures.h"
#include "support/veldspire_test_data.h"

using namespace VeldspireCore;
using VeldspireTest::ErrorOf;
using namespace VeldspireTest;

namespace {

// The engine takes ownership of the accessor, and no other accessor is loaded here, so a font that
// this one turns down makes the whole load fail.
std::shared_ptr<CEngine> FreeTypeEngine() {
  auto engine = std::make_shared<CEngine>();
  engine->LoadTypefaceAccessor(std::make_unique<CFreeTypeAccessor>());
  return engine;
}

// Turns a failing load into a number that can be compared: 0 means the font loaded, anything else
// is the error code.
uint32_t LoadError(CEngine& engine, const String& file) {
  return ErrorOf([&] { engine.LoadTypefaceResource(file); });
}

// Takes the first face of the resource loaded last, so call it right after a successful load. The
// cast is unchecked and holds because FreeTypeEngine installs only the FreeType accessor. The
// engine keeps ownership, so the reference must not outlive it.
CFreeTypeFace& OnlyFace(CEngine& engine) {
  return static_cast<CFreeTypeFace&>(*engine.TypefaceResources().back()->typefaces.at(0));
}

// A glyph of DejaVu Sans loaded into the engine; null when the font does
// not load.
std::shared_ptr<CGlyph> DejaVuSansGlyph(CEngine& engine, int code) {
  // The glyph comes from resource 0 whatever this call has just loaded. Repeated calls on one
  // engine therefore use the same face, but an engine that loaded another font first would hand
  // out that font's glyph.
  if (LoadError(engine, String(KDejaVuSans)) != 0) return nullptr;
  return engine.Glyph(TGlyphKey{code, engine.TypefaceResources()[0]->typefaces[0]});
}

// Runs one table of fonts through loading, naming, style and script detection, and the metrics of
// a face whose size has not been set. The ratios are fractions of the em with y up, while the
// pixel metrics have y down, so cap height is positive in one and negative in the other.
TEST(FreeTypeTest, TrueTypeAndType1FacesLoadWithNamesAndStyles) {
  struct Case {
    const char* file;
    const char* name;
    uint32_t style;
    uint32_t scripts;  // bits that must be set
  } cases[] = {
      {KDejaVuSans, "DejaVu Sans Book", 0, ScriptBit::Latin | ScriptBit::Greek | ScriptBit::Cyrillic},
      {KDejaVuSansBoldOblique, "DejaVu Sans Bold Oblique", FontStyleFlag::Bold | FontStyleFlag::Italic,
       ScriptBit::Latin},
      {KDejaVuSerif, "DejaVu Serif Book", FontStyleFlag::Serif, ScriptBit::Latin},
      {KNimbusSansType1, "Nimbus Sans Regular", 0, ScriptBit::Latin},
  };
  for (const Case& c : cases) {
    // An absent font skips only its own row, so the remaining fonts are still checked.
    if (!FileExists(c.file)) {
      std::cout << "skipping absent " << c.file << "\n";
      continue;
    }
    auto engine = FreeTypeEngine();
    ASSERT_EQ(LoadError(*engine, String(c.file)), 0u) << c.file;
    ASSERT_EQ(engine->TypefaceResources().size(), 1u) << c.file;
    ASSERT_EQ(engine->TypefaceResources()[0]->typefaces.size(), 1u) << c.file;
    CFreeTypeFace& face = OnlyFace(*engine);
    EXPECT_EQ(face.name.CreateUtf8String(), c.name) << c.file;
    EXPECT_EQ(face.style, c.style) << c.file;
    // Only the listed bits have to be present; a font may cover further scripts, except that the
    // next check rules out Other.
    EXPECT_EQ(face.scripts & c.scripts, c.scripts) << c.file;
    EXPECT_EQ(face.scripts & ScriptBit::Other, 0u) << c.file;
    EXPECT_NE(face.FreeTypeFace(), nullptr);
    EXPECT_GT(face.CapHeightRatio(), 0.6) << c.file;
    EXPECT_LT(face.CapHeightRatio(), 0.8) << c.file;
    EXPECT_LT(face.DescentRatio(), -0.1) << c.file;
    EXPECT_GT(face.XHeightRatio(), 0.4) << c.file;
    // Default instance: 12 pixels.
    EXPECT_EQ(face.metrics.pixelSize, 12) << c.file;
    // Follows from the ratio check: more than 0.6 of 12 pixels is over 7.2, which rounds to at
    // least 7 and is stored as -7 or lower.
    EXPECT_LT(face.metrics.capHeight, -6) << c.file;
    EXPECT_GT(face.metrics.descent, 0) << c.file;
    EXPECT_LT(face.metrics.ascender, 0) << c.file;
    EXPECT_GT(face.metrics.descender, 0) << c.file;
  }
}

// Covers a real font with an unsupported outline format as well as plain junk of several lengths.
// One engine serves all the attempts, so the last check also shows that a failed load leaves no
// resource behind.
TEST(FreeTypeTest, FontsOfOtherFormatsAreUnknownData) {
  VELDSPIRE_REQUIRE_FILE(KNimbusSansCff);
  auto engine = FreeTypeEngine();
  EXPECT_EQ(LoadError(*engine, String(KNimbusSansCff)), KErrorUnknownDataFormat) << "CFF outlines";
  // Not a font: small (read into memory) and large (read through the
  // stream callbacks).
  TempFile tiny(std::string(100, '\0'));
  EXPECT_EQ(LoadError(*engine, String(tiny.Path())), KErrorUnknownDataFormat) << "shorter than any font header";
  TempFile small(std::string(1000, 'x'));
  EXPECT_EQ(LoadError(*engine, String(small.Path())), KErrorUnknownDataFormat);
  TempFile large(std::string(100000, 'x'));
  EXPECT_EQ(LoadError(*engine, String(large.Path())), KErrorUnknownDataFormat);
  EXPECT_TRUE(engine->TypefaceResources().empty());
}

TEST(FreeTypeTest, FacesWithoutTheMeasuringLettersGetDefaultRatios) {
  VELDSPIRE_REQUIRE_FILE(KDingbatsType1);
  auto engine = FreeTypeEngine();
  ASSERT_EQ(LoadError(*engine, String(KDingbatsType1)), 0u);
  CFreeTypeFace& face = OnlyFace(*engine);
  // Guards the premise: with an 'H' in the font the cap height would be measured and the defaults
  // below would not apply.
  ASSERT_FALSE(face.HasCharacter('H'));
  EXPECT_DOUBLE_EQ(face.CapHeightRatio(), 0.75);
  EXPECT_DOUBLE_EQ(face.XHeightRatio(), 0.25);
  EXPECT_DOUBLE_EQ(face.DescentRatio(), -0.25);
}

// Sizes are rounded to a multiple of 0.5 before they reach FreeType, and the pixel size is that
// value rounded to a whole number with halves going up. For example 12.3 becomes 12.5, which is
// 800 in 26.6 units and 13 pixels, while 12.2 becomes 12, which is 768. A size of 0.2 would round
// to zero and is raised to one pixel.
TEST(FreeTypeTest, SizeIsSetToTheNearestHalfPixel) {
  VELDSPIRE_REQUIRE_FILE(KDejaVuSans);
  auto engine = FreeTypeEngine();
  ASSERT_EQ(LoadError(*engine, String(KDejaVuSans)), 0u);
  CFreeTypeFace& face = OnlyFace(*engine);
  // The handle belongs to the face and stays the same across SetInstance, so reading it in the
  // loop shows the size FreeType currently holds.
  FT_Face ft = face.FreeTypeFace();
  struct Case {
    double size;
    FT_Long charSize;  // 26.6
    int pixelSize;
  } cases[] = {{12.3, 800, 13}, {12.2, 768, 12}, {12, 768, 12}, {0.2, 64, 1}, {40.74, 2592, 41}};
  for (const Case& c : cases) {
    TypefaceInstance instance;
    instance.SetToSize(c.size);
    face.SetInstance(instance);
    // FreeType's y_scale is the 16.16 factor from font units to 26.6 pixels, so dividing the
    // expected character size by the units per em gives the exact value to compare.
    EXPECT_EQ(ft->size->metrics.y_scale, FT_DivFix(c.charSize, ft->units_per_EM)) << "size " << c.size;
    EXPECT_EQ(face.metrics.pixelSize, c.pixelSize) << "size " << c.size;
    // The cap height is derived from the whole pixel size and not from the half-pixel one: for
    // 40.74 the ratio is multiplied by 41, not by 40.5.
    EXPECT_EQ(face.metrics.capHeight, -std::lround(face.CapHeightRatio() * c.pixelSize)) << "size " << c.size;
  }
}

TEST(FreeTypeTest, GlyphsKeepUnscaledOutlinesAndShareAnOutlineCacheEntryModulo256) {
  VELDSPIRE_REQUIRE_FILE(KDejaVuSans);
  auto engine = FreeTypeEngine();
  ASSERT_EQ(LoadError(*engine, String(KDejaVuSans)), 0u);
  CFreeTypeFace& face = OnlyFace(*engine);
  auto h = face.Glyph('H');
  ASSERT_TRUE(h);
  // Advance, ascent and descent are in ems and do not depend on the instance, which is why no size
  // is set in this test.
  EXPECT_NEAR(h->advance, 0.752f, 0.01f);
  EXPECT_NEAR(h->ascent, face.CapHeightRatio(), 1e-6);
  EXPECT_NEAR(h->descent, 0, 1e-6);
  auto p = face.Glyph('p');
  // A glyph's descent counts downwards as positive and the face's ratio counts it as negative,
  // hence the sign change. The letter 'p' supplies the ratio just as 'H' supplies the cap height.
  EXPECT_NEAR(-p->descent, face.DescentRatio(), 1e-6);
  EXPECT_EQ(face.Glyph(0xE000), nullptr) << "unmapped";

  // -1 marks a slot that no code has used yet. The earlier 'H' and 'p' fall into other slots, so
  // they do not disturb this one.
  EXPECT_EQ(face.OutlineCacheCode('A'), -1);
  face.Glyph('A');
  EXPECT_EQ(face.OutlineCacheCode('A'), 'A');
  // 0x141 is 321, and 321 modulo 256 is 65, the code of 'A', so both share slot 65. The query
  // takes any code of the slot and returns the one that was loaded last.
  face.Glyph(0x141);  // 'A' + 256
  EXPECT_EQ(face.OutlineCacheCode('A'), 0x141) << "the two codes replace each other";
  face.ClearCachedData();
  EXPECT_EQ(face.OutlineCacheCode('A'), 0x141) << "codes stay when the outlines are released";
  // The slot still names this code although its outline is gone, so a matching code alone does not
  // prove that an outline is there; the lookup has to load it again.
  EXPECT_TRUE(face.Glyph(0x141));
}

// Follows one glyph through a series of positions and compares bitmap addresses: the same address
// means the rendering was reused, a different one that another rendering is in use.
TEST(FreeTypeTest, RenderingIsCachedPerSubPixelPosition) {
  VELDSPIRE_REQUIRE_FILE(KDejaVuSans);
  auto engine = FreeTypeEngine();
  auto glyph = DejaVuSansGlyph(*engine, 'H');
  ASSERT_TRUE(glyph);
  TypefaceInstance instance;
  instance.SetToSize(20);

  Rect first;
  // With a null context there is no clip and nothing to paint on; the call still leaves the
  // rendering in the glyph's bitmap and reports where it would lie.
  glyph->Draw(nullptr, instance, 10.5, 20, &first);
  ASSERT_TRUE(glyph->bitmap);
  const Bitmap* rendering = glyph->bitmap.get();
  EXPECT_EQ(rendering->Type(), BitmapType::KMono8Bit);
  EXPECT_EQ(static_cast<int64_t>(rendering->Width()), first.Width());
  EXPECT_EQ(static_cast<int64_t>(rendering->Height()), first.Height());
  EXPECT_NEAR(first.Height(), 15, 1) << "cap height of 20 pixels";

  Rect second;
  glyph->Draw(nullptr, instance, 11.5, 20, &second);
  EXPECT_EQ(glyph->bitmap.get(), rendering) << "the same fraction 32/64 renders once";
  // Only the whole pixel differs between 10.5 and 11.5, so the kept rendering is merely placed one
  // pixel further right.
  EXPECT_EQ(second.minX, first.minX + 1);
  EXPECT_EQ(second.maxY, first.maxY);

  glyph->Draw(nullptr, instance, 10.25, 20, nullptr);
  EXPECT_NE(glyph->bitmap.get(), rendering) << "fraction 16/64 renders again";
  const Bitmap* atQuarter = glyph->bitmap.get();
  // Going back to a fraction used before the latest one shows that more than one rendering is held
  // at a time.
  glyph->Draw(nullptr, instance, 2.5, 20, nullptr);
  EXPECT_EQ(glyph->bitmap.get(), rendering) << "the rendering at 32/64 is kept";
  glyph->Draw(nullptr, instance, 2.25, 20, nullptr);
  EXPECT_EQ(glyph->bitmap.get(), atQuarter) << "and so is the one at 16/64";

  // x = -0.5 splits into -1 and 32/64: the same rendering as x = 0.5 one
  // pixel further left.
  Rect half;
  glyph->Draw(nullptr, instance, 0.5, 0, &half);
  // Held as a shared pointer so that the bitmap stays alive, and its address cannot be taken by a
  // new one, while later drawings are compared with it.
  const std::shared_ptr<Bitmap> atHalf = glyph->bitmap;
  Rect minusHalf;
  glyph->Draw(nullptr, instance, -0.5, 0, &minusHalf);
  EXPECT_EQ(glyph->bitmap, atHalf);
  EXPECT_EQ(minusHalf.minX, half.minX - 1);
  EXPECT_EQ(minusHalf.maxX, half.maxX - 1);

  instance.SetToSize(40);
  Rect large;
  glyph->Draw(nullptr, instance, 0.5, 0, &large);
  EXPECT_NE(glyph->bitmap, atHalf) << "another size renders again";
  EXPECT_NEAR(large.Height(), 2 * half.Height(), 2);
}

// A glyph keeps its last few renderings: drawn again at a kept instance
// and sub-pixel position it reuses the rendering, and every drawing, kept
// or remade, has the pixels and bounds of a fresh rendering.
TEST(FreeTypeTest, KeptRenderingsMatchFreshOnes) {
  VELDSPIRE_REQUIRE_FILE(KDejaVuSans);
  auto engine = FreeTypeEngine();
  auto glyph = DejaVuSansGlyph(*engine, 'g');
  // The reference glyph lives in an engine of its own, so it shares neither cached outlines nor
  // kept renderings with the glyph under test.
  auto freshEngine = FreeTypeEngine();
  auto fresh = std::static_pointer_cast<CFreeTypeOutlineGlyph>(DejaVuSansGlyph(*freshEngine, 'g'));
  ASSERT_TRUE(glyph && fresh);

  struct TCase {
    double size, angle, x, y;
  };
  // Repeats of earlier cases among others, then more than a glyph keeps
  // before the first ones come back.
  std::vector<TCase> cases = {{12, 0, 0.5, 0},      {12, 0, 0.25, 0},  {12, 0, 3.5, 7},    {14, 0, 0.5, 0},
                              {12, 0.3, 0.5, 0},    {12, 0, 0.5, 0.5}, {12, 0.3, 10.5, 4}, {12, 0, 0.25, 0},
                              {12, 0, -0.75, -0.5}, {14, 0, 1.5, 0}};
  // Adds ten different horizontal fractions, 1/64 to 10/64, to push earlier renderings out.
  // Division by 64 is exact in a double, so each value falls on its intended fraction.
  for (int i = 1; i <= 10; i++) cases.push_back({12, 0, i / 64.0, 0});
  // The count is fixed before the list is doubled; a loop bounded by the growing size would not
  // end. Twenty cases become forty, and the second round meets renderings that may have been
  // dropped.
  const size_t firstRound = cases.size();
  for (size_t i = 0; i < firstRound; i++) cases.push_back(cases[i]);

  for (const TCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "size " << c.size << ", angle " << c.angle << ", at " << c.x << ", " << c.y);
    TypefaceInstance instance;
    instance.SetToSize(c.size);
    instance.transform =
        AffineTransform(std::cos(c.angle), std::sin(c.angle), -std::sin(c.angle), std::cos(c.angle), 0, 0);
    Rect bounds;
    glyph->Draw(nullptr, instance, c.x, c.y, &bounds);
    ASSERT_TRUE(glyph->bitmap);

    // Flooring keeps the fraction between 0 and 63 for negative positions too. For x = -0.75,
    // floor(-48) minus 64 times -1 gives 16, and the whole pixel is -1, which together make -48/64
    // again. Truncating towards zero would give a negative fraction.
    const int fx = static_cast<int>(std::floor(64 * c.x) - 64 * std::floor(c.x));
    const int fy = static_cast<int>(std::floor(64 * c.y) - 64 * std::floor(c.y));
    // Renders directly at the fraction, bypassing Draw and its choice among kept renderings.
    // BitmapBounds describes this conversion, so it has to be read afterwards, and it lacks the
    // whole-pixel offset added below.
    const std::unique_ptr<Bitmap> expected = fresh->ConvertGlyphToBitmap(instance, fx, fy);
    ASSERT_TRUE(expected);
    const Rect& whole = fresh->BitmapBounds();
    const int32_t ix = static_cast<int32_t>(std::floor(c.x)), iy = static_cast<int32_t>(std::floor(c.y));
    EXPECT_EQ(bounds, Rect(whole.minX + ix, whole.minY + iy, whole.maxX + ix, whole.maxY + iy));
    ASSERT_EQ(glyph->bitmap->Width(), expected->Width());
    ASSERT_EQ(glyph->bitmap->Height(), expected->Height());
    // One byte is one pixel here, and just the width of each row is compared, so padding at the
    // end of a row plays no part.
    for (uint32_t row = 0; row < expected->Height(); row++)
      ASSERT_EQ(std::memcmp(glyph->bitmap->Row(row), expected->Row(row), expected->Width()), 0) << "row " << row;
  }
}

// Text is measured without rendering its glyphs where the instance only
// scales and moves them: the bounds must be those of the rendering, at
// every sub-pixel position, and a glyph drawn after it was measured at the
// same key must still be drawn with the pixels of a fresh rendering.
TEST(FreeTypeTest, MeasuredBoundsAreThoseOfTheRendering) {
  VELDSPIRE_REQUIRE_FILE(KDejaVuSans);
  auto engine = FreeTypeEngine();
  auto freshEngine = FreeTypeEngine();
  struct TInstance {
    double size;
    AffineTransform transform;
  };
  // The first four only scale and move; the last one turns the glyph (0.8 and 0.6 are a cosine and
  // a sine), so it covers measuring where the shortcut does not apply.
  const TInstance instances[] = {{7.5, AffineTransform()},
                                 {12, AffineTransform()},
                                 {23.5, AffineTransform()},
                                 {12, AffineTransform(1.5, 0, 0, 0.75, 0.3, -2.2)},
                                 {12, AffineTransform(0.8, 0.6, -0.6, 0.8, 0, 0)}};
  for (const int code : std::initializer_list<int>{'g', 'H', 'i', '.', 'W', 0xE9}) {
    auto glyph = DejaVuSansGlyph(*engine, code);
    auto fresh = std::static_pointer_cast<CFreeTypeOutlineGlyph>(DejaVuSansGlyph(*freshEngine, code));
    ASSERT_TRUE(glyph && fresh);
    for (const TInstance& t : instances) {
      TypefaceInstance instance;
      instance.SetToSize(t.size);
      instance.transform = t.transform;
      // Takes 21 positions on both sides of zero, with x and y moving in opposite directions at
      // different rates so that the fractions vary. Step 7 gives 64x = 23.1 and 64y = -11.9:
      // fraction 23 in pixel 0 across, and fraction 52 in pixel -1 down.
      for (int step = -70; step <= 70; step += 7) {
        const double x = step / 64.0 * 3.3, y = step / 64.0 * -1.7;
        SCOPED_TRACE(testing::Message() << "glyph " << code << ", size " << t.size << ", at " << x << ", " << y);
        // Measuring comes before drawing on purpose: at a new key no rendering exists yet whose
        // bounds could simply be returned.
        const Rect measured = glyph->Measure(instance, x, y);
        const int fx = static_cast<int>(std::floor(64 * x) - 64 * std::floor(x));
        const int fy = static_cast<int>(std::floor(64 * y) - 64 * std::floor(y));
        const std::unique_ptr<Bitmap> expected = fresh->ConvertGlyphToBitmap(instance, fx, fy);
        const Rect& whole = fresh->BitmapBounds();
        const int32_t ix = static_cast<int32_t>(std::floor(x)), iy = static_cast<int32_t>(std::floor(y));
        const Rect placed(whole.minX + ix, whole.minY + iy, whole.maxX + ix, whole.maxY + iy);
        ASSERT_EQ(measured, placed);
        EXPECT_EQ(glyph->Measure(instance, x, y), placed) << "measured again from the kept box";

        Rect drawn;
        // Drawing at the key just measured checks that a kept box without pixels is not mistaken
        // for a finished rendering.
        glyph->Draw(nullptr, instance, x, y, &drawn);
        EXPECT_EQ(drawn, placed);
        ASSERT_TRUE(expected && glyph->bitmap);
        ASSERT_EQ(glyph->bitmap->Width(), expected->Width());
        ASSERT_EQ(glyph->bitmap->Height(), expected->Height());
        for (uint32_t row = 0; row < expected->Height(); row++)
          ASSERT_EQ(std::memcmp(glyph->bitmap->Row(row), expected->Row(row), expected->Width()), 0) << "row " << row;
      }
    }
  }
}

TEST(FreeTypeTest, RenderingFollowsTheInstanceTransform) {
  VELDSPIRE_REQUIRE_FILE(KDejaVuSans);
  auto engine = FreeTypeEngine();
  auto glyph = DejaVuSansGlyph(*engine, 'H');
  ASSERT_TRUE(glyph);
  TypefaceInstance plain;
  plain.SetToSize(20);
  Rect upright;
  glyph->Draw(nullptr, plain, 0, 0, &upright);
  EXPECT_LT(upright.minY, -10) << "glyphs stand above the baseline (y down)";
  EXPECT_LE(upright.maxY, 1);

  // Doubles the width and moves by whole pixels. A fractional vertical move would shift the
  // outline against the pixel grid and could change the height, which is compared exactly.
  TypefaceInstance wide = plain;
  wide.transform = AffineTransform(2, 0, 0, 1, 3, 4);
  Rect stretched;
  glyph->Draw(nullptr, wide, 0, 0, &stretched);
  EXPECT_NEAR(stretched.Width(), 2 * upright.Width(), 2);
  EXPECT_EQ(stretched.Height(), upright.Height());
  EXPECT_EQ(stretched.minY, upright.minY + 4) << "the translation moves the glyph down";

  TypefaceInstance turned = plain;
  // Maps (x, y) to (-y, x). The letter reaches from about y = -15 up to 0, so it ends up at x from
  // 0 to about 15, and width and height change places.
  turned.transform = AffineTransform(0, 1, -1, 0, 0, 0);  // quarter turn, y down: x to y
  Rect rotated;
  glyph->Draw(nullptr, turned, 0, 0, &rotated);
  EXPECT_NEAR(rotated.Width(), upright.Height(), 1);
  EXPECT_NEAR(rotated.Height(), upright.Width(), 1);
  EXPECT_GT(rotated.minX, -1) << "the letter's top turns to the right";
}

// The font with the units per em of its head table replaced.
std::string WithUnitsPerEm(std::string font, uint16_t unitsPerEm) {
  // Font numbers are big-endian. The cast to uint8_t stops bytes of 0x80 and above from being
  // sign-extended where char is signed.
  const auto u16 = [&](size_t at) { return size_t(uint8_t(font[at])) << 8 | uint8_t(font[at + 1]); };
  const auto u32 = [&](size_t at) { return u16(at) << 16 | u16(at + 2); };
  for (size_t i = 0, tables = u16(4); i < tables; i++) {
    const size_t entry = 12 + 16 * i;
    if (font.compare(entry, 4, "head") != 0) continue;
    const size_t head = u32(entry + 8);
    font[head + 18] = char(unitsPerEm >> 8);
    font[head + 19] = char(unitsPerEm);
    return font;
  }
  ADD_FAILURE() << "no head table";
  return font;
}

// The refusal depends on the glyph's extent in ems and not on its pixels: 2048 / 16 makes the
// outline 128 times too large, and it is refused even at size 20, whereas a normal font passes at
// 400 pixels, reached by size or by transform. Loading the glyph succeeds in all four cases; the
// error is thrown by Draw.
TEST(FreeTypeTest, GlyphsFarLargerThanTheEmSquareAreRefused) {
  // A font claiming 16 units per em makes every glyph about 128 ems large:
  // rendering it at a few hundred pixels would take gigabytes.
  VELDSPIRE_REQUIRE_FILE(KDejaVuSans);
  const std::string font = ReadFileBytes(KDejaVuSans);
  struct Case {
    const char* name;
    uint16_t unitsPerEm;
    double size;
    AffineTransform transform;
    bool refused;
  } cases[] = {
      {"normal font, large size", 2048, 400, AffineTransform(), false},
      {"normal font, stretched fourfold", 2048, 100, AffineTransform(4, 0, 0, 4, 0, 0), false},
      {"16 units per em, small size", 16, 20, AffineTransform(), true},
      {"16 units per em, large size", 16, 400, AffineTransform(), true},
  };
  for (const Case& c : cases) {
    const std::string patched = WithUnitsPerEm(font, c.unitsPerEm);
    auto engine = FreeTypeEngine();
    // The last argument makes the resource keep its own copy of the patched bytes.
    engine->LoadTypefaceResource(reinterpret_cast<const uint8_t*>(patched.data()), patched.size(), true);
    std::shared_ptr<CTypeface> typeface = engine->TypefaceResources()[0]->typefaces[0];
    auto glyph = engine->Glyph(TGlyphKey{'H', typeface});
    ASSERT_TRUE(glyph) << c.name;
    TypefaceInstance instance;
    instance.SetToSize(c.size);
    instance.transform = c.transform;
    Rect bounds;
    // Stays 0 when Draw returns normally, which is the value compared with KErrorNone.
    uint32_t code = 0;
    try {
      glyph->Draw(nullptr, instance, 0, 0, &bounds);
    } catch (const Result& error) {
      code = error.Code();
    }
    EXPECT_EQ(code, c.refused ? KErrorCorrupt : KErrorNone) << c.name;
    if (!c.refused) {
      EXPECT_GT(bounds.Height(), c.size / 2) << c.name;
    }
  }
}

TEST(FreeTypeTest, GlyphsFarOutsidePixelCoordinatesDrawNothing) {
  // Such positions come from documents with absurd coordinates; the pixel
  // position and the bounds must not overflow.
  VELDSPIRE_REQUIRE_FILE(KDejaVuSans);
  auto engine = FreeTypeEngine();
  auto glyph = DejaVuSansGlyph(*engine, 'H');
  ASSERT_TRUE(glyph);
  TypefaceInstance instance;
  instance.SetToSize(20);
  // Takes in both ends of the 32-bit range, values far beyond it, and NaN and infinity, which have
  // no integer value at all. NaN also fails every ordered comparison, so a range check has to be
  // written to reject it.
  const double far[][2] = {{-2147483648.0, 0}, {0, 2147483647.0}, {1e300, -1e300}, {NAN, 5}, {5, INFINITY}};
  for (const auto& position : far) {
    // Starts out non-empty, so an empty result proves that Draw wrote to it.
    Rect bounds(1, 1, 2, 2);
    EXPECT_EQ(glyph->Draw(nullptr, instance, position[0], position[1], &bounds), 0)
        << position[0] << " " << position[1];
    EXPECT_TRUE(bounds.IsEmpty()) << position[0] << " " << position[1];
  }
  // Near the limit the glyph is still placed.
  Rect bounds;
  glyph->Draw(nullptr, instance, 1e9, -1e9, &bounds);
  // The division leaves room for the gap between the origin and the left stem: minX may be
  // anything from 1000000000 to 1000000999.
  EXPECT_EQ(bounds.minX / 1000, 1000000);
  EXPECT_FALSE(bounds.IsEmpty());
}

TEST(FreeTypeTest, GlyphsOutsideTheContextsClipAreNotRendered) {
  // Text scaled far beyond a small bitmap would otherwise render every
  // glyph whole; the bounds stay those of the rendering.
  VELDSPIRE_REQUIRE_FILE(KDejaVuSans);
  auto engine = FreeTypeEngine();
  auto glyph = DejaVuSansGlyph(*engine, 'H');
  ASSERT_TRUE(glyph);
  TypefaceInstance instance;
  // At about 300 pixels the letter is far larger than this 32 by 32 clip, so it can overlap the
  // clip even when its origin lies well outside.
  C32BitColorBitmapGraphicsContext context(engine, 32, 32);
  struct Case {
    const char* name;
    double x, y;
    bool rendered;
  } cases[] = {
      {"right of the clip", 40.25, 200, false},
      {"below the clip", 0, 260.5, false},
      {"far above and left", -5000, -3000, false},
      {"overlapping the clip", -100, 150, true},
  };
  double size = 300;
  for (const Case& c : cases) {
    // Each case at its own size, so that no cached rendering serves it.
    instance.SetToSize(size++);
    // Clears the result of the previous drawing, so that a null bitmap afterwards means this
    // drawing did not render.
    glyph->bitmap.reset();
    Rect bounds;
    EXPECT_EQ(glyph->Draw(&context, instance, c.x, c.y, &bounds), 0) << c.name;
    EXPECT_EQ(glyph->bitmap != nullptr, c.rendered) << c.name;
    Rect expected;
    // Without a context nothing is clipped, so this renders the glyph whole and supplies the
    // bounds that the clipped call must have reported.
    glyph->Draw(nullptr, instance, c.x, c.y, &expected);
    EXPECT_TRUE(glyph->bitmap) << c.name;
    EXPECT_EQ(bounds, expected) << c.name;
  }

  // A glyph found outside the clip keeps its box: outside again at the
  // same instance and fraction it is still not rendered, and where it
  // shows it is rendered, with the bounds of a fresh glyph.
  instance.SetToSize(40);
  glyph->bitmap.reset();
  Rect outside, again, shown, fresh;
  // All positions from here on have the horizontal fraction 16/64 and the vertical fraction 0, so
  // they share one key and the box found first serves them all, moved by whole pixels.
  glyph->Draw(&context, instance, 100.25, 5, &outside);
  EXPECT_FALSE(glyph->bitmap);
  glyph->Draw(&context, instance, 200.25, 5, &again);
  EXPECT_FALSE(glyph->bitmap);
  EXPECT_EQ(again, Rect(outside.minX + 100, outside.minY, outside.maxX + 100, outside.maxY));
  // The letter now lies inside the clip. The box kept for this key has no pixels with it, so Draw
  // must render instead of treating the glyph as done.
  glyph->Draw(&context, instance, 2.25, 30, &shown);
  EXPECT_TRUE(glyph->bitmap);
  auto freshEngine = FreeTypeEngine();
  auto freshGlyph = DejaVuSansGlyph(*freshEngine, 'H');
  ASSERT_TRUE(freshGlyph);
  freshGlyph->Draw(nullptr, instance, 2.25, 30, &fresh);
  EXPECT_EQ(shown, fresh);
}

TEST(FreeTypeTest, LargeGlyphsAreRenderedOnlyWhereTheyMeetTheClip) {
  // An 'H' about 900 pixels high crossing a 40 by 30 bitmap renders only
  // the pixels that show, and they are those of the whole rendering; the
  // bounds stay those of the whole glyph.
  VELDSPIRE_REQUIRE_FILE(KDejaVuSans);
  auto engine = FreeTypeEngine();
  auto glyph = DejaVuSansGlyph(*engine, 'H');
  ASSERT_TRUE(glyph);
  // Where the bitmap's top-left corner falls, as fractions of the glyph's
  // box.
  struct Case {
    const char* name;
    double across, down;
  } cases[] = {
      {"the left stem", 0.02, 0.3},
      {"the crossbar", 0.4, 0.45},
      {"the top right corner", 0.98, -0.02},
      {"the bottom edge", 0.1, 0.98},
  };
  TypefaceInstance instance;
  double size = 900;
  for (const Case& c : cases) {
    // Each case at its own size, so that no cached rendering serves it.
    instance.SetToSize(size++);
    Rect box;
    glyph->Draw(nullptr, instance, 0.25, 0.75, &box);
    // Moves the chosen point of the box to pixel 0 while keeping the fraction. With minX 100 and
    // width 500, across 0.4 gives 300 and x = -299.75; the box then starts at -200, so pixel 0
    // shows its column 200.
    const double x = 0.25 - std::floor(box.minX + c.across * box.Width());
    const double y = 0.75 - std::floor(box.minY + c.down * box.Height());
    // The box was found by a whole rendering, which would satisfy the next drawing if the size
    // stayed the same. One pixel more forces a new rendering and hardly moves the chosen spot.
    instance.SetToSize(size++);

    CoverageContext context(engine, 40, 30);
    Rect bounds;
    EXPECT_EQ(glyph->Draw(&context, instance, x, y, &bounds), 0) << c.name;
    ASSERT_TRUE(glyph->bitmap) << c.name;
    EXPECT_LE(glyph->bitmap->Width(), 40u) << c.name;
    EXPECT_LE(glyph->bitmap->Height(), 30u) << c.name;
    // The part rendered serves while the glyph shows no more than it, and
    // is remade when another part shows.
    const Bitmap* part = glyph->bitmap.get();
    glyph->Draw(&context, instance, x, y, nullptr);
    EXPECT_EQ(glyph->bitmap.get(), part) << c.name;
    // A second context takes the shifted drawing, so the pixels in the first one remain as they
    // are for the comparison below.
    CoverageContext other(engine, 40, 30);
    glyph->Draw(&other, instance, x + 20, y, nullptr);
    EXPECT_NE(glyph->bitmap.get(), part) << c.name;

    Rect whole;
    // Must come after the checks on the part, because it replaces the glyph's bitmap with the
    // whole rendering. The reference taken next is valid only until the glyph is drawn again.
    glyph->Draw(nullptr, instance, x, y, &whole);
    EXPECT_EQ(bounds, whole) << c.name;
    const Bitmap& wholeBitmap = *glyph->bitmap;
    // A clipped part has at most 40 * 30 = 1200 pixels, so this confirms that the reference really
    // is the whole glyph.
    ASSERT_GT(int64_t(wholeBitmap.Width()) * wholeBitmap.Height(), 100000) << c.name;
    const Bitmap& drawn = *context.Bitmap();
    int covered = 0, differing = 0;
    for (int32_t py = 0; py < 30; py++) {
      for (int32_t px = 0; px < 40; px++) {
        // Converts a context pixel into a column and row of the whole rendering. Pixels outside
        // its box, such as those above the top right corner, are expected to be 0.
        const int64_t wx = px - int64_t(whole.minX), wy = py - int64_t(whole.minY);
        const bool inside = wx >= 0 && wy >= 0 && wx < wholeBitmap.Width() && wy < wholeBitmap.Height();
        const uint8_t expected = inside ? wholeBitmap.Row(static_cast<uint32_t>(wy))[wx] : 0;
        const uint8_t got = drawn.Row(static_cast<uint32_t>(py))[px];
        covered += got != 0;
        differing += got != expected;
      }
    }
    // Two blank images would also agree, so at least one pixel must have been painted for the
    // comparison to mean anything.
    EXPECT_GT(covered, 0) << c.name;
    EXPECT_EQ(differing, 0) << c.name;
  }
}

// A glyph without an outline counts as drawn successfully: Draw returns 0, empties the preset
// bounds and creates no bitmap, so callers must expect a null bitmap here.
TEST(FreeTypeTest, SpaceHasNoRendering) {
  VELDSPIRE_REQUIRE_FILE(KDejaVuSans);
  auto engine = FreeTypeEngine();
  auto space = DejaVuSansGlyph(*engine, ' ');
  ASSERT_TRUE(space);
  EXPECT_GT(space->advance, 0.2f);
  Rect bounds(1, 1, 2, 2);
  EXPECT_EQ(space->Draw(nullptr, TypefaceInstance(), 3, 4, &bounds), 0);
  EXPECT_TRUE(bounds.IsEmpty());
  EXPECT_FALSE(space->bitmap);
}

TEST(FreeTypeTest, MemoryFontsLoadWithAndWithoutCopying) {
  VELDSPIRE_REQUIRE_FILE(KDejaVuSans);
  const std::string bytes = ReadFileBytes(KDejaVuSans);
  auto engine = FreeTypeEngine();
  // Without copying, the resource points straight at the caller's bytes, which must therefore
  // outlive the engine. Here they do, since they are declared before it and destroyed after it.
  engine->LoadTypefaceResource(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), false);
  engine->LoadTypefaceResource(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), true);
  ASSERT_EQ(engine->TypefaceResources().size(), 2u);
  EXPECT_EQ(engine->TypefaceResources()[0]->data.data, reinterpret_cast<const uint8_t*>(bytes.data()));
  EXPECT_NE(engine->TypefaceResources()[1]->data.data, reinterpret_cast<const uint8_t*>(bytes.data()));
  // Typeface ids run on across resources, so the same font loaded a second time is a separate
  // typeface with its own number.
  EXPECT_EQ(engine->TypefaceResources()[1]->typefaces[0]->id, 1);
}

TEST(FreeTypeTest, CyrillicAndHanCharactersComeFromTheFallbackFont) {
  VELDSPIRE_REQUIRE_FILE(KNimbusSansType1);
  VELDSPIRE_REQUIRE_FILE(KDroidFallback);
  auto engine = FreeTypeEngine();
  ASSERT_EQ(LoadError(*engine, String(KNimbusSansType1)), 0u);
  ASSERT_EQ(LoadError(*engine, String(KDroidFallback)), 0u);
  FontSpec spec;
  spec.name = String("Nimbus Sans Regular");
  Font font(engine, spec);
  ASSERT_TRUE(font.ResolveTypeface());
  ASSERT_EQ(font.typeface->name.CreateUtf8String(), "Nimbus Sans Regular");
  const CTypeface* fallback = engine->TypefaceResources()[1]->typefaces[0].get();
  // The requested key names the Type 1 face, which lacks these characters. The glyph returned
  // carries the face that supplied it, and the font records that face while its own typeface stays
  // as resolved.
  for (int code : {0x4E01, 0x4E2D}) {
    auto glyph = font.Glyph(TGlyphKey{code, font.typeface});
    ASSERT_TRUE(glyph) << code;
    EXPECT_EQ(glyph->typeface.get(), fallback) << code;
    EXPECT_EQ(font.fallbackTypeface.get(), fallback) << "remembered";
  }
  // Asked after the fallback has been remembered, to show that the font's own face is still
  // preferred for characters it has.
  auto latin = font.Glyph(TGlyphKey{'A', font.typeface});
  EXPECT_EQ(latin->typeface, font.typeface);
}

}  // namespace
