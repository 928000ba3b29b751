// Colour arithmetic and the colour text syntax.
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "base/veldspire_string.h"
#include "graphics/veldspire_color.h"

using namespace VeldspireCore;

namespace {

// A colour text is one or more segments joined by plus signs, each a lowercase name or a hex form,
// with an optional weight before every segment after the first. Failed texts give opaque black,
// but the empty text gives 0.
TEST(ColorTest, TextForms) {
  struct Case {
    const char16_t* text;
    // The value holds alpha, blue, green and red from the top byte down, the reverse of the hex
    // text: #11223344 becomes 0x44332211.
    uint32_t want;
    // Characters taken up by complete segments. It can be above zero on failure: "red+blue+x"
    // gives 8 along with opaque black.
    size_t used;
  } cases[] = {
      // names
      {u"red", 0xFF0000FF, 3},
      {u"aliceblue", 0xFFFFF8F0, 9},
      {u"yellowgreen", 0xFF32CD9A, 11},
      {u"ncsblue", 0xFFBD8700, 7},
      {u"ncsyellow", 0xFF00D3FF, 9},
      {u"none", 0, 4},
      {u"transparent", 0, 11},
      {u"Red", 0xFF000000, 0},
      {u"reds", 0xFF000000, 0},
      {u"re", 0xFF000000, 0},
      // hex forms
      {u"#f00", 0xFF0000FF, 4},
      {u"#ff0000", 0xFF0000FF, 7},
      {u"#00ff0080", 0x8000FF00, 9},
      {u"#abc", 0xFFCCBBAA, 4},
      {u"#abcd", 0xDDCCBBAA, 5},
      {u"#ABCD", 0xDDCCBBAA, 5},
      {u"#11223344", 0x44332211, 9},
      {u"#1122334455", 0xFF000000, 9},
      {u"#", 0xFF000000, 0},
      {u"#12", 0xFF000000, 0},
      {u"#12345", 0xFF000000, 0},
      {u"#1234567", 0xFF000000, 0},
      {u"#xyz", 0xFF000000, 0},
      // mixing
      {u"#ff0000+0.5#0000ff", 0xFF81007F, 18},
      {u"red+128blue", 0xFF81007F, 11},
      {u"red+blue", 0xFF81007F, 8},
      {u"red+1blue", 0xFFFF0000, 9},
      {u"red+0blue", 0xFF0000FF, 9},
      {u"red+2blue", 0xFF0300FD, 9},
      {u"red+-3blue", 0xFF0000FF, 10},
      {u"red+1e9blue", 0xFFFF0000, 11},
      {u"red+ 0.5blue", 0xFF81007F, 12},
      {u"red+#00000000", 0x7F00007F, 13},
      // failures keep the complete segments' count
      {u"", 0, 0},
      {u"red ", 0xFF000000, 3},
      {u"red+", 0xFF000000, 3},
      {u"red+ blue", 0xFF000000, 3},
      {u"red+0.5 blue", 0xFF000000, 3},
      {u"+red", 0xFF000000, 0},
      {u"red+blue+", 0xFF000000, 8},
      {u"red+blue+x", 0xFF000000, 8},
  };
  for (const Case& c : cases) {
    std::string name = String(c.text).CreateUtf8String();
    String text(c.text);
    // The start value differs from every expected one, so a Set that left the colour untouched on
    // failure would show up.
    Color color(0x12345678);
    size_t used = color.Set(text);
    EXPECT_EQ(used, c.used) << "\"" << name << "\"";
    EXPECT_EQ(color.Value(), c.want) << std::hex << "\"" << name << "\" gave 0x" << color.Value();
    EXPECT_EQ(Color(text).Value(), color.Value()) << "\"" << name << "\" by constructor";
  }
}

// The right-hand segment is the colour that gets blended, moved towards the mix so far by 255
// minus its weight. Without a weight the amount is 127, the same as for a weight of 128.
TEST(ColorTest, MixingIsLeftToRight) {
  Color first(0xFF0000FF);
  Color blue(0xFFFF0000);
  blue.Blend(first, 127);  // red+blue
  Color white(0xFFFFFFFF);
  white.Blend(blue, 127);  // (red+blue)+white
  EXPECT_EQ(Color(String(u"red+blue+white")).Value(), white.Value());
  Color quarter(0xFFFF0000);
  // A weight up to 1 is a fraction, so 0.25 becomes 64 and blue moves 191 towards red. Larger
  // weights count in 255ths, which is why "red+2blue" stays almost red.
  quarter.Blend(Color(0xFF0000FF), 255 - 64);
  EXPECT_EQ(Color(String(u"red+0.25blue")).Value(), quarter.Value());
}

TEST(ColorTest, GreyAndGraySpellingsAgree) {
  const char16_t* pairs[][2] = {
      {u"grey", u"gray"}, {u"darkslategrey", u"darkslategray"}, {u"lightgrey", u"lightgray"}, {u"dimgrey", u"dimgray"}};
  for (auto& pair : pairs) {
    EXPECT_EQ(Color(String(pair[0])).Value(), Color(String(pair[1])).Value());
  }
}

// The lookup halves the table, so the names must stay in strcmp order; a new entry in the wrong
// place could make itself or others unreachable. The counts here have to change with the table.
TEST(ColorTest, NamedTableIsSortedAndComplete) {
  EXPECT_EQ(TheColor.size(), 153u);
  int opaque = 0;
  for (size_t i = 0; i < TheColor.size(); i++) {
    if (i > 0) {
      // Strictly less also rules out duplicate names.
      EXPECT_LT(std::strcmp(TheColor[i - 1].name, TheColor[i].name), 0) << TheColor[i].name;
    }
    for (const char* p = TheColor[i].name; *p; p++) EXPECT_TRUE(*p >= 'a' && *p <= 'z') << TheColor[i].name;
    // Two of the 153 entries are not fully opaque, hence the 151 below.
    if (TheColor[i].color.Alpha() == 255) opaque++;
    // Every entry is found by halving.
    String name(TheColor[i].name);
    Color found;
    ASSERT_TRUE(FindNamedColor(name.Data(), name.Length(), found)) << TheColor[i].name;
    EXPECT_EQ(found.Value(), TheColor[i].color.Value());
  }
  EXPECT_EQ(opaque, 151);
}

// With an explicit amount all four channels move, alpha included. Amounts of 0 or less change
// nothing, and 255 or more give the other colour exactly. Rounding differs by direction: at 127,
// red rises from 0 to 127 while blue falls from 255 to 129.
TEST(ColorTest, Blending) {
  struct Case {
    const char* name;
    uint32_t color, other;
    int amount;
    uint32_t want;
  } cases[] = {
      {"blue towards red by 127", 0xFFFF0000, 0xFF0000FF, 127, 0xFF81007F},
      {"amount 0", 0x11223344, 0xFFFFFFFF, 0, 0x11223344},
      {"negative amount", 0x11223344, 0xFFFFFFFF, -5, 0x11223344},
      {"amount 255", 0x11223344, 0xFFFFFFFF, 255, 0xFFFFFFFF},
      {"amount 300", 0x11223344, 0x00000000, 300, 0x00000000},
      {"downward rounds to minus infinity", 0xFF, 0x00, 2, 0xFE},
      {"upward", 0x00, 0xFF, 1, 0x01},
  };
  for (const Case& c : cases) {
    Color color(c.color);
    color.Blend(Color(c.other), c.amount);
    EXPECT_EQ(color.Value(), c.want) << c.name;
  }
}

// Without an amount, the other colour's alpha sets how far the colour channels move, and the own
// alpha stays. At alpha 0x80, blue goes from 0 to 128 and red from 255 to 128. A fully transparent
// colour keeps its channels even under an opaque one.
TEST(ColorTest, BlendByOtherAlphaKeepsOwnAlpha) {
  struct Case {
    const char* name;
    uint32_t color, other, want;
  } cases[] = {
      {"transparent other", 0xFF0000FF, 0x00FF0000, 0xFF0000FF},
      {"transparent self", 0x000000FF, 0xFFFF0000, 0x000000FF},
      {"opaque other replaces colour", 0x800000FF, 0xFFFF0000, 0x80FF0000},
      {"half other", 0xFF0000FF, 0x80FF0000, 0xFF800080},
  };
  for (const Case& c : cases) {
    Color color(c.color);
    color.Blend(Color(c.other));
    EXPECT_EQ(color.Value(), c.want) << c.name;
  }
}

// CombineAlpha scales only the alpha, with factors above 255 acting as 255: 255 by 128 gives 128,
// and 400 leaves it at 255.
TEST(ColorTest, AlphaOperations) {
  struct Case {
    uint32_t color;
    int factor;
    uint32_t want;
  } combine[] = {
      {0xFF123456, 255, 0xFF123456}, {0x00123456, 255, 0x00123456}, {0xFF123456, 0, 0x00123456},
      {0x7F123456, 0, 0x00123456},   {0xFF123456, 128, 0x80123456}, {0xFF123456, 400, 0xFF123456},
  };
  for (const Case& c : combine) {
    Color color(c.color);
    color.CombineAlpha(c.factor);
    EXPECT_EQ(color.Value(), c.want) << std::hex << c.color << " x " << std::dec << c.factor;
  }
  Color opaque(0xFF804020);
  opaque.PremultiplyAlpha();
  EXPECT_EQ(opaque.Value(), 0xFF804020u);
  // Alpha 128 roughly halves each colour channel, 255, 128 and 64 becoming 128, 64 and 32, while
  // the alpha itself stays.
  Color half(0x80FF8040);
  half.PremultiplyAlpha();
  EXPECT_EQ(half.Value(), 0x80804020u);
  Color clear(0x00FFFFFF);
  clear.PremultiplyAlpha();
  EXPECT_EQ(clear.Value(), 0u);
}

}  // namespace
