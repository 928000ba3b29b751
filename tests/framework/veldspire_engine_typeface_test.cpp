#include "framework/veldspire_engine.h"

#include <gtest/gtest.h>

#include <climits>
#include <map>

#include "base/veldspire_string.h"
#include "support/veldspire_font_fixtures.h"

using namespace VeldspireCore;
using VeldspireTest::FakeTypeface;

namespace {

std::unique_ptr<FakeTypeface> Make(const char* name, uint32_t style, const char* characters = "Ca") {
  return std::make_unique<FakeTypeface>(name, style, characters);
}

TEST(EngineTypefaceTest, ChoosesTheBestScoringTypefaceFirstLoadedOnTies) {
  auto engine = std::make_shared<CEngine>();
  EXPECT_EQ(engine->Typeface(FontSpec(), 0), nullptr) << "no typeface loaded";

  std::vector<std::unique_ptr<FakeTypeface>> list;
  list.push_back(Make("Sans", 0));
  list.push_back(Make("Sans", FontStyleFlag::Bold));
  list.push_back(Make("Serif", FontStyleFlag::Serif | FontStyleFlag::Italic));
  list.push_back(Make("Sans", FontStyleFlag::Italic));
  list.push_back(Make("Cyr", 0, "\xD0\x9A"));
  list.push_back(Make("Sans", 0));
  list.push_back(Make("\xC3\x89lan", 0));
  std::vector<CTypeface*> t;
  for (auto& f : list) t.push_back(f.get());
  VeldspireTest::LoadFakeTypefaces(*engine, std::move(list));

  struct Case {
    const char* name;
    const char* family;
    uint32_t style;
    uint32_t scripts;
    int code;
    size_t expected;
  } cases[] = {
      {"exact match stops the search before the later equal one", "sans", 0, 0, 0, 0},
      {"bold", "Sans", FontStyleFlag::Bold, 0, 0, 1},
      {"italic outweighs bold", "Sans", FontStyleFlag::Italic | FontStyleFlag::Bold, 0, 0, 3},
      {"name outweighs style", "SERIF", 0, 0, 0, 2},
      {"style without a name", "", FontStyleFlag::Serif | FontStyleFlag::Italic, 0, 0, 2},
      {"scripts outweigh the name", "Sans", 0, ScriptBit::Cyrillic, 0, 4},
      {"a character the others lack", "Sans", 0, 0, 0x41A, 4},
      {"no typeface has the character: the first", "Sans", FontStyleFlag::Bold, 0, 0x4E01, 0},
      {"unsatisfiable script", "Sans", 0, ScriptBit::Other, 0, 0},
      {"names compare ignoring case beyond ASCII", "\xC3\xA9LAN", 0, 0, 0, 6},
  };
  for (const Case& c : cases) {
    FontSpec spec;
    spec.name = String(c.family);
    spec.style = c.style;
    spec.scripts = c.scripts;
    EXPECT_EQ(engine->Typeface(spec, c.code).get(), t[c.expected]) << c.name;
  }
}

TEST(EngineTypefaceTest, LoadingPassesOverAccessorsThatDoNotKnowTheData) {
  auto engine = std::make_shared<CEngine>();
  const uint8_t bytes[4] = {1, 2, 3, 4};
  try {
    engine->LoadTypefaceResource(bytes, 4, true);
    ADD_FAILURE() << "no accessor: no error";
  } catch (const Result& error) {
    EXPECT_EQ(error.Code(), KErrorUnknownDataFormat);
  }
  // The fixture's first accessor is used up after one resource and then
  // refuses with 11, so the second load reaches the second accessor.
  std::vector<std::unique_ptr<FakeTypeface>> first;
  first.push_back(Make("A", 0));
  first.push_back(Make("B", 0));
  VeldspireTest::LoadFakeTypefaces(*engine, std::move(first));
  std::vector<std::unique_ptr<FakeTypeface>> second;
  second.push_back(Make("C", 0));
  VeldspireTest::LoadFakeTypefaces(*engine, std::move(second));
  ASSERT_EQ(engine->TypefaceResources().size(), 2u);
  EXPECT_EQ(engine->TypefaceResources()[0]->typefaces[1]->id, 1);
  EXPECT_EQ(engine->TypefaceResources()[1]->typefaces[0]->id, 2) << "ids run on across resources";
  EXPECT_EQ(engine->TypefaceResources()[1]->typefaces[0]->name, String("C"));
}

TEST(EngineGlyphCacheTest, ScriptBlocksAndTheSameCodeOfManyTypefacesStayCached) {
  // The glyphs of one block of characters of a typeface take sets of their
  // own, so that a text in one script never drops a glyph it uses to make
  // another: asked for every glyph of the block a second time, the cache
  // holds them all.
  struct TBlock {
    const char* name;
    int first;
    int end;
  };
  const TBlock blocks[] = {
      {"Latin, to Latin Extended-B", 0x20, 0x250},
      {"Greek", 0x370, 0x400},
      {"Cyrillic", 0x400, 0x500},
      {"2,000 CJK ideographs", 0x4E00, 0x4E00 + 2000},
  };
  std::map<int, VeldspireTest::FakeGlyphShape> glyphs;
  for (const TBlock& block : blocks)
    for (int code = block.first; code < block.end; code++) glyphs[code] = {};
  auto engine = std::make_shared<CEngine>();
  std::vector<std::unique_ptr<FakeTypeface>> list;
  for (int i = 0; i < 3; i++) list.push_back(std::make_unique<FakeTypeface>("F", 0, glyphs));
  std::vector<FakeTypeface*> fakes;
  for (auto& f : list) fakes.push_back(f.get());
  VeldspireTest::LoadFakeTypefaces(*engine, std::move(list));
  for (size_t t = 0; t < fakes.size(); t++) {
    std::shared_ptr<CTypeface> typeface = engine->TypefaceResources()[0]->typefaces[t];
    for (const TBlock& block : blocks) {
      const int before = fakes[t]->glyphsMade;
      for (int code = block.first; code < block.end; code++) engine->Glyph(TGlyphKey{code, typeface});
      EXPECT_EQ(fakes[t]->glyphsMade - before, block.end - block.first) << block.name;
      for (int code = block.first; code < block.end; code++) engine->Glyph(TGlyphKey{code, typeface});
      EXPECT_EQ(fakes[t]->glyphsMade - before, block.end - block.first)
          << block.name << " of typeface " << t << ": glyphs were dropped and made again";
    }
  }

  // One character of 64 typefaces takes 64 sets.
  auto many = std::make_shared<CEngine>();
  std::vector<std::unique_ptr<FakeTypeface>> faces;
  for (int i = 0; i < 64; i++) faces.push_back(Make("F", 0, "a"));
  std::vector<FakeTypeface*> made;
  for (auto& f : faces) made.push_back(f.get());
  VeldspireTest::LoadFakeTypefaces(*many, std::move(faces));
  for (int pass = 0; pass < 2; pass++)
    for (const auto& typeface : many->TypefaceResources()[0]->typefaces) many->Glyph(TGlyphKey{'a', typeface});
  for (size_t i = 0; i < made.size(); i++) EXPECT_EQ(made[i]->glyphsMade, 1) << "typeface " << i;

  // Any typeface number and code gives a set of the cache.
  for (int32_t id : {0, 1, 63, 65535, 65536, -1, INT32_MAX, INT32_MIN})
    for (int32_t code : {0, 0x41, 0xFFFF, 0x10000, 0x10FFFF, -1, INT32_MAX, INT32_MIN})
      EXPECT_LT(CEngine::GlyphCacheSet(id, code), CEngine::KGlyphCacheSets) << id << " " << code;
}

// Codes of one typeface that share a cache set.
std::vector<int> CodesInOneSet(int typefaceId, int count) {
  std::vector<std::vector<int>> sets(CEngine::KGlyphCacheSets);
  for (int code = 0x21; code < 0x10000; code++) {
    auto& set = sets[CEngine::GlyphCacheSet(typefaceId, code)];
    set.push_back(code);
    if (static_cast<int>(set.size()) == count) return set;
  }
  return {};
}

TEST(EngineGlyphCacheTest, TwoSlotsPerSetWithTheHitInTheSecondMovedToTheFirst) {
  std::vector<int> codes = CodesInOneSet(0, 3);
  ASSERT_EQ(codes.size(), 3u);
  std::map<int, VeldspireTest::FakeGlyphShape> glyphs;
  for (int code : codes) glyphs[code] = {};
  auto engine = std::make_shared<CEngine>();
  std::vector<std::unique_ptr<FakeTypeface>> list;
  list.push_back(std::make_unique<FakeTypeface>("F", 0, glyphs));
  FakeTypeface* typeface = list[0].get();
  VeldspireTest::LoadFakeTypefaces(*engine, std::move(list));
  std::shared_ptr<CTypeface> shared = engine->TypefaceResources()[0]->typefaces[0];

  auto get = [&](int code) { return engine->Glyph(TGlyphKey{code, shared}); };
  auto a = get(codes[0]);
  auto b = get(codes[1]);
  EXPECT_EQ(typeface->glyphsMade, 2);
  EXPECT_EQ(get(codes[0]), a) << "both stay cached";
  EXPECT_EQ(get(codes[1]), b);
  EXPECT_EQ(typeface->glyphsMade, 2);
  EXPECT_EQ(a->code, codes[0]);
  EXPECT_EQ(a->typeface, shared);

  // b is in the first slot now; a hit on a moves it there.
  get(codes[0]);
  get(codes[2]);  // drops b, the glyph in the second slot
  EXPECT_EQ(typeface->glyphsMade, 3);
  EXPECT_EQ(get(codes[0]), a);
  EXPECT_EQ(typeface->glyphsMade, 3);
  EXPECT_NE(get(codes[1]), b) << "b was dropped and is made again";
  EXPECT_EQ(typeface->glyphsMade, 4);

  EXPECT_EQ(engine->Glyph(TGlyphKey{codes[0], nullptr}), nullptr) << "no typeface, no glyph";
}

TEST(EngineGlyphCacheTest, SpaceGlyphsForTheGeneralPunctuationSpaces) {
  auto engine = VeldspireTest::EngineWithFakeTypeface("a");
  std::shared_ptr<CTypeface> typeface = engine->TypefaceResources()[0]->typefaces[0];
  const float advances[12] = {0.5f, 1, 0.5f, 1, 1.0f / 3, 0.25f, 1.0f / 6, 0.5f, 0.2f, 0.2f, 0.125f, 0};
  for (int i = 0; i < 12; i++) {
    auto glyph = engine->Glyph(TGlyphKey{0x2000 + i, typeface});
    ASSERT_TRUE(glyph) << "U+200" << std::hex << i;
    EXPECT_FLOAT_EQ(glyph->advance, advances[i]) << "U+200" << std::hex << i;
    Rect bounds(1, 2, 3, 4);
    EXPECT_EQ(glyph->Draw(nullptr, TypefaceInstance(), 5, 5, &bounds), 0);
    EXPECT_TRUE(bounds.IsEmpty());
  }
  EXPECT_EQ(engine->Glyph(TGlyphKey{0x200C, typeface}), nullptr);
  EXPECT_EQ(engine->Glyph(TGlyphKey{0x1FFF, typeface}), nullptr);
}

TEST(EngineGlyphLogTest, RingOf1025EntriesKeepsTheGlyphsAlive) {
  auto engine = VeldspireTest::EngineWithFakeTypeface("ab");
  std::shared_ptr<CTypeface> typeface = engine->TypefaceResources()[0]->typefaces[0];
  EXPECT_EQ(engine->LoggedGlyph(0).color, Color(0xFF000000));
  auto a = engine->Glyph(TGlyphKey{'a', typeface});
  auto b = engine->Glyph(TGlyphKey{'b', typeface});
  engine->LogGlyph(*a, Point(1, 2), Color(0xFF0000FF));
  EXPECT_EQ(engine->GlyphLogIndex(), 1);
  EXPECT_EQ(engine->LoggedGlyph(0).glyph.get(), a.get());
  EXPECT_EQ(engine->LoggedGlyph(0).position, Point(1, 2));
  EXPECT_EQ(engine->LoggedGlyph(0).color, Color(0xFF0000FF));
  for (int i = 1; i < 1025; i++) engine->LogGlyph(*b, Point(i, 0), Color(0));
  EXPECT_EQ(engine->GlyphLogIndex(), 0) << "the index wraps after entry 1,024";
  engine->LogGlyph(*b, Point(7, 7), Color(0));
  EXPECT_EQ(engine->LoggedGlyph(0).glyph.get(), b.get()) << "the 1,026th glyph overwrites the first";
  std::weak_ptr<CGlyph> weak = b;
  b.reset();
  EXPECT_FALSE(weak.expired()) << "the log holds a shared reference";
}

}  // namespace
