/*
 * Exercises the path from a typeface instance to the glyph a font returns, using fake typefaces
 * whose characters are spelled out in a string, so that no font file is needed. The first tests
 * check the building blocks: size limits, recomputed metrics, baseline offsets, script lookup and
 * the move of font data from a stream into memory. The later ones load fakes into an engine and
 * ask a Font for glyphs, fallbacks and metrics. Most tests walk a table of cases and name the
 * failing one in the message.
 */
#include "graphics/veldspire_typeface.h"

#include <gtest/gtest.h>

#include "base/veldspire_stream.h"
#include "framework/veldspire_engine.h"
#include "support/veldspire_font_fixtures.h"

using namespace VeldspireCore;
using VeldspireTest::FakeGlyphShape;
using VeldspireTest::FakeTypeface;

namespace {

TEST(TypefaceInstanceTest, SetToSizeKeepsTheSizeInRangeAndResetsTheTransform) {
  struct Case {
    double size;
    // 12.3 is expected at float precision. The comparison is exact, so the double 12.3 would not
    // match.
    double expected;
  } cases[] = {{0.5, 1}, {1, 1}, {20000, 10000}, {12.3, static_cast<float>(12.3)}, {12, 12}};
  for (const Case& c : cases) {
    TypefaceInstance instance;
    // Starts from a scaled and shifted transform, since a reset could not be seen on an identity
    // one.
    instance.transform = AffineTransform(2, 0, 0, 2, 5, 5);
    instance.SetToSize(c.size);
    EXPECT_EQ(instance.size, c.expected) << "size " << c.size;
    EXPECT_TRUE(instance.transform == AffineTransform()) << "size " << c.size;
  }
}

TEST(TypefaceTest, SetInstanceRecomputesMetricsOnlyWhenTheInstanceChanges) {
  FakeTypeface typeface("Fake", 0, "a");
  // Calls are counted from here, so any made during construction do not matter.
  const int before = typeface.newInstanceCalls;
  TypefaceInstance instance;
  typeface.SetInstance(instance);
  EXPECT_EQ(typeface.newInstanceCalls, before);
  // Only the transform differs now, and below only the size, so each of the two must count as a
  // change by itself.
  instance.transform = AffineTransform(1.5, 0, 0, 1, 0, 0);
  typeface.SetInstance(instance);
  EXPECT_EQ(typeface.newInstanceCalls, before + 1);
  instance.size = 20;
  typeface.SetInstance(instance);
  EXPECT_EQ(typeface.newInstanceCalls, before + 2);
  EXPECT_EQ(typeface.metrics.pixelSize, 20);
}

TEST(FontMetricsTest, BaselineOffsets) {
  // Heights above the baseline are negative and the descent below it is positive. With these
  // values 2 gives 10 (the cap height negated), 3 gives half of that, 4 gives (10 - 4) / 2 = 3 and
  // 5 gives 7 / 2 = 3.5. The values 6, 7 and 8 repeat 2, 1 and 3, while 9 and -1 give 0.
  FontMetrics m;
  m.capHeight = -10;
  m.descent = 4;
  m.xHeight = -7;
  struct Case {
    int32_t baseline;
    double expected;
  } cases[] = {{0, 0}, {1, -4}, {2, 10}, {3, 5}, {4, 3}, {5, 3.5}, {6, 10}, {7, -4}, {8, 5}, {9, 0}, {-1, 0}};
  for (const Case& c : cases) {
    EXPECT_DOUBLE_EQ(m.BaselineOffset(static_cast<TextBaseline>(c.baseline)), c.expected) << "baseline " << c.baseline;
  }
}

// Many cases sit at the edge of a range, where an off-by-one would show: U+036F is still Latin and
// U+0370 already Greek, U+FEFC is Arabic and U+FEFD is not. U+20001 needs more than 16 bits, so a
// truncated code would be looked up as U+0001.
TEST(TypefaceTest, ScriptOfCharacters) {
  struct Case {
    uint32_t code;
    uint32_t script;
  } cases[] = {{0x0041, ScriptBit::Latin},    {0x0000, ScriptBit::Latin},    {0x036F, ScriptBit::Latin},
               {0x0370, ScriptBit::Greek},    {0x0416, ScriptBit::Cyrillic}, {0x0500, ScriptBit::Other},
               {0x0750, ScriptBit::Other},    {0x0643, ScriptBit::Arabic},   {0xFB01, ScriptBit::Latin},
               {0xFB07, ScriptBit::Armenian}, {0xFEFC, ScriptBit::Arabic},   {0xFEFD, ScriptBit::Other},
               {0xFF70, ScriptBit::Katakana}, {0xFF65, ScriptBit::Han},      {0x20001, ScriptBit::Han},
               {0x30000, ScriptBit::Other},   {0x4E01, ScriptBit::Han},      {0xAC00, ScriptBit::Hangul},
               {0x2000, ScriptBit::Other},    {0x1E00, ScriptBit::Latin},    {0x31A5, ScriptBit::Bopomofo}};
  for (const Case& c : cases) {
    EXPECT_EQ(CTypeface::Script(c.code), c.script) << std::hex << "U+" << c.code;
  }
}

TEST(TypefaceTest, SetScriptsTestsOneCharacterPerScript) {
  // 'C' marks Latin, U+041A Cyrillic; other Cyrillic letters do not count.
  FakeTypeface typeface("Fake", 0, "C\xD0\x9A\xD0\x96");
  typeface.SetScripts();
  EXPECT_EQ(typeface.scripts, ScriptBit::Latin | ScriptBit::Cyrillic);
  // Holds letters of both scripts but neither test character, so no script bit is set.
  FakeTypeface noTestCharacters("Fake", 0, "ab\xD0\x96");
  noTestCharacters.SetScripts();
  EXPECT_EQ(noTestCharacters.scripts, 0u);
}

// A stream whose length can be made to disagree with its data.
class LengthStream final : public InputStream {
 public:
  // The fill byte is not zero, so a buffer that was allocated but never filled fails the check of
  // the last byte.
  LengthStream(size_t dataLength, int64_t reportedLength) : m_bytes(dataLength, 0x5A), m_reported(reportedLength) {}
  // Hands out everything left in one run and moves to the end; a further read gives length 0. The
  // pointer refers to the stream's own bytes and is valid only while the stream lives.
  void StreamRead(const uint8_t*& data, size_t& length) override {
    data = m_bytes.data() + m_position;
    length = m_bytes.size() - m_position;
    m_position = m_bytes.size();
  }
  bool StreamEnd() const override { return m_position >= m_bytes.size(); }
  void StreamSeek(int64_t position) override { m_position = static_cast<size_t>(position); }
  int64_t StreamPosition() const override { return static_cast<int64_t>(m_position); }
  // The copy starts at position 0, not at the current position.
  std::unique_ptr<InputStream> Copy() const override {
    return std::make_unique<LengthStream>(m_bytes.size(), m_reported);
  }
  int64_t StreamLength() const override { return m_reported; }

 private:
  std::vector<uint8_t> m_bytes;
  int64_t m_reported;
  size_t m_position = 0;
};

// The limit is inclusive: 65,536 bytes move to memory and one more byte leaves the stream in
// place. An empty stream counts as small and is released too. A negative length, or fewer bytes
// than reported, is an I/O error.
TEST(TypefaceDataTest, CopyIntoMemoryIfSmall) {
  struct Case {
    const char* name;
    size_t dataLength;
    int64_t reportedLength;
    uint32_t error;  // 0: no error
    bool copied;
  } cases[] = {{"65,536 bytes are copied", 65536, 65536, 0, true},
               {"65,537 bytes stay in the stream", 65537, 65537, 0, false},
               {"empty stream", 0, 0, 0, true},
               {"negative length", 10, -1, KErrorIo, false},
               {"short read", 100, 200, KErrorIo, false}};
  for (const Case& c : cases) {
    TypefaceData data;
    data.stream = std::make_shared<LengthStream>(c.dataLength, c.reportedLength);
    if (c.error) {
      try {
        data.CopyIntoMemoryIfSmall();
        ADD_FAILURE() << c.name << ": no error";
      } catch (const Result& error) {
        EXPECT_EQ(error.Code(), c.error) << c.name;
      }
      // A failed copy must leave the object as it was, with its stream and without a data pointer.
      EXPECT_TRUE(data.stream) << c.name << ": the stream is kept";
      EXPECT_EQ(data.data, nullptr) << c.name;
      continue;
    }
    data.CopyIntoMemoryIfSmall();
    EXPECT_EQ(data.stream == nullptr, c.copied) << c.name;
    if (c.copied) {
      ASSERT_TRUE(data.ownedData) << c.name;
      EXPECT_EQ(data.length, c.dataLength) << c.name;
      // The data pointer refers into the owned buffer, so the two have to stay together.
      EXPECT_EQ(data.data, data.ownedData->data()) << c.name;
      // With no data, the index of the last byte would wrap around.
      if (c.dataLength) {
        EXPECT_EQ(data.data[c.dataLength - 1], 0x5A) << c.name;
      }
    } else {
      EXPECT_EQ(data.data, nullptr) << c.name;
    }
  }
}

// An engine with a Latin typeface "Sans" and a Cyrillic typeface "Sans" in
// two styles, plus a Han typeface of another name.
struct FallbackEngine {
  std::shared_ptr<CEngine> engine = std::make_shared<CEngine>();
  // These pointers do not own the typefaces. They are taken before the list is moved into the
  // engine, and the tests use them to tell by identity which typeface was chosen.
  FakeTypeface* latin;
  FakeTypeface* cyrillicBold;
  FakeTypeface* cyrillic;
  FakeTypeface* han;

  FallbackEngine() {
    std::vector<std::unique_ptr<FakeTypeface>> list;
    list.push_back(std::make_unique<FakeTypeface>("Sans", 0, "ABC"));
    // Listed before the regular Cyrillic typeface, so a fallback that took the first match and
    // ignored the style would pick this one and fail.
    list.push_back(std::make_unique<FakeTypeface>("Sans", FontStyleFlag::Bold, "\xD0\x9A\xD0\x96"));
    list.push_back(std::make_unique<FakeTypeface>("Sans", 0, "\xD0\x9A\xD0\x96\xD0\x94"));
    // Holds U+4E01, U+4E00 and the Cyrillic U+0433, a letter the "Sans" typefaces lack, but not
    // U+041A, the character that marks a typeface as Cyrillic.
    list.push_back(std::make_unique<FakeTypeface>("Han", 0, "\xE4\xB8\x81\xE4\xB8\x80\xD0\xB3"));
    latin = list[0].get();
    cyrillicBold = list[1].get();
    cyrillic = list[2].get();
    han = list[3].get();
    VeldspireTest::LoadFakeTypefaces(*engine, std::move(list));
  }
};

TEST(FontTest, GlyphFallsBackToATypefaceOfTheSameNameAndStyleForTheScript) {
  FallbackEngine f;
  FontSpec spec;
  // Lower case on purpose: the lookup has to find "Sans" regardless of case.
  spec.name = String("sans");
  Font font(f.engine, spec);
  ASSERT_TRUE(font.ResolveTypeface());
  EXPECT_EQ(font.typeface.get(), f.latin);

  auto a = font.Glyph(TGlyphKey{'A', font.typeface});
  ASSERT_TRUE(a);
  EXPECT_EQ(a->typeface.get(), f.latin);
  EXPECT_EQ(font.fallbackTypeface, nullptr);

  auto zhe = font.Glyph(TGlyphKey{0x416, font.typeface});
  ASSERT_TRUE(zhe);
  EXPECT_EQ(zhe->typeface.get(), f.cyrillic);
  EXPECT_EQ(zhe->code, 0x416);
  EXPECT_EQ(font.fallbackTypeface.get(), f.cyrillic) << "the choice for the script is remembered";

  // A Cyrillic letter that the remembered typeface lacks comes from the
  // best typeface that has it, which is not remembered.
  auto ghe = font.Glyph(TGlyphKey{0x433, font.typeface});
  ASSERT_TRUE(ghe);
  EXPECT_EQ(ghe->typeface.get(), f.han);
  EXPECT_EQ(font.fallbackTypeface.get(), f.cyrillic);

  // A character of another script replaces the remembered choice.
  auto han = font.Glyph(TGlyphKey{0x4E01, font.typeface});
  ASSERT_TRUE(han);
  EXPECT_EQ(han->typeface.get(), f.han);
  EXPECT_EQ(font.fallbackTypeface.get(), f.han);

  EXPECT_FALSE(font.Glyph(TGlyphKey{0x5000, font.typeface})) << "no typeface has the character";
}

// One text may draw on several typefaces. Line feeds, zero width spaces, private use, unassigned
// and format characters do not make a text undrawable, although no fake has them; a missing letter
// such as Z does.
TEST(FontTest, CanDrawText) {
  FallbackEngine f;
  Font font(f.engine, FontSpec());
  struct Case {
    const char16_t* text;
    bool expected;
  } cases[] = {{u"", true},
               {u"\n\u200B\uF123", true},
               {u"AB\u0416", true},
               {u"A\u0378", true},  // unassigned
               {u"A\u00AD", true},  // format character
               {u"AZ", false},      // a letter no typeface has
               {u"\u0416\u4E01", true}};
  for (const Case& c : cases) {
    EXPECT_EQ(font.CanDrawText(Text(c.text)), c.expected) << String(c.text).CreateUtf8String();
  }
}

// Size and metrics fall back to zero both without an engine and with an engine that has no
// typefaces. The text check throws instead, so a caller can tell a missing font from a missing
// character.
TEST(FontTest, WithoutTypefacesMetricsAreZeroAndTextCannotBeChecked) {
  Font noEngine;
  EXPECT_EQ(noEngine.Size(), 0);
  EXPECT_EQ(noEngine.Metrics().capHeight, 0);
  Font noTypeface(std::make_shared<CEngine>(), FontSpec());
  EXPECT_EQ(noTypeface.Size(), 0);
  try {
    noTypeface.CanDrawText(Text(u"a"));
    ADD_FAILURE() << "no error";
  } catch (const Result& error) {
    EXPECT_EQ(error.Code(), KErrorNullFont);
  }
}

TEST(FontTest, MetricsBelongToTheFontsOwnInstance) {
  auto engine = VeldspireTest::EngineWithFakeTypeface("a");
  FontSpec small;
  small.instance.SetToSize(10);
  FontSpec large;
  large.instance.SetToSize(30);
  Font a(engine, small);
  Font b(engine, large);
  // The order matters: a is asked again after b, so metrics left in the shared typeface for size
  // 30 would show up in a's cap height, which is -7 at size 10.
  EXPECT_EQ(a.Size(), 10);
  EXPECT_EQ(b.Size(), 30);
  EXPECT_EQ(a.Metrics().capHeight, -7);
  EXPECT_EQ(a.typeface, b.typeface) << "both fonts share the one typeface";
}

}  // namespace
