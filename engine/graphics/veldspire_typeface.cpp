/*
 * Prepares typefaces for use and finds glyphs for text. A resource takes in a typeface after
 * probing it with one test character per script, and the resulting bits are later compared with
 * the script of a character that lacks a glyph. Font picks its typeface through the engine on
 * first use, then looks for each glyph there, in a remembered fallback, and finally in a typeface
 * requested for that character. A typeface holds one instance and one set of metrics at a time,
 * shared by the fonts that use it.
 */
#include "graphics/veldspire_typeface.h"

#include "base/veldspire_char.h"
#include "base/veldspire_stream.h"
#include "framework/veldspire_engine.h"

namespace VeldspireCore {

// A stream of exactly 65536 bytes is still copied; one of 65537 is left alone.
void TypefaceData::CopyIntoMemoryIfSmall() {
  if (!stream) return;
  const int64_t length64 = stream->StreamLength();
  if (length64 < 0) throw Result(KErrorIo);
  if (length64 > KSmallFontLength) return;
  auto bytes = std::make_shared<std::vector<uint8_t>>(static_cast<size_t>(length64));
  // The whole source is wanted, wherever earlier reads left the position.
  stream->Seek(0);
  size_t got = 0;
  stream->ReadBytes(bytes->data(), bytes->size(), got);
  if (got != bytes->size()) throw Result(KErrorIo);
  // The members change only after a full read, so a throw above leaves data, ownedData and length
  // as they were, though the stream's position may have moved.
  ownedData = std::move(bytes);
  data = ownedData->data();
  length = ownedData->size();
  stream.reset();
}

void TypefaceInstance::SetToSize(double newSize) {
  if (newSize < 1) {
    size = 1;
  } else if (newSize > 10000) {
    size = 10000;
  } else {
    // The stored value can differ from the argument: 12.1 becomes the nearest float and no longer
    // equals the double 12.1, which matters when instances are compared.
    size = static_cast<float>(newSize);
  }
  // A caller that wants a transform must set it after this call.
  transform = AffineTransform();
}

// Heights above the baseline are negative, so negating one moves text down. With capHeight -10,
// descent 4 and xHeight -6, Hanging gives 10, Ideographic -4, CentralCaps 5 and Middle 3. Central
// takes the midpoint of cap top and descent: 10 - 14 * 0.5 = 3.
double FontMetrics::BaselineOffset(TextBaseline baseline) const noexcept {
  const double c = capHeight;
  const double d = descent;
  const double x = xHeight;
  switch (baseline) {
    case TextBaseline::Ideographic:
    case TextBaseline::TextAfterEdge:
      return -d;
    case TextBaseline::Hanging:
    case TextBaseline::TextBeforeEdge:
      return -c;
    case TextBaseline::Mathematical:
    case TextBaseline::CentralCaps:
      return -c * 0.5;
    case TextBaseline::Central:
      return -c - (d - c) * 0.5;
    case TextBaseline::Middle:
      return -x * 0.5;
    default:
      return 0;
  }
}

namespace {

// One row of the script table: the script's bit and its test character.
struct TScriptTest {
  uint32_t bit;
  uint16_t testCharacter;
};

// One character stands for its whole script, so a typeface having it counts as covering that
// script. No row yields ScriptBit::Other.
constexpr TScriptTest KScriptTests[] = {
    {ScriptBit::Latin, 0x0043},      {ScriptBit::Greek, 0x039A},    {ScriptBit::Cyrillic, 0x041A},
    {ScriptBit::Armenian, 0x053F},   {ScriptBit::Hebrew, 0x05DB},   {ScriptBit::Arabic, 0x0643},
    {ScriptBit::Devanagari, 0x0915}, {ScriptBit::Bengali, 0x0995},  {ScriptBit::Gurmukhi, 0x0A15},
    {ScriptBit::Gujarati, 0x0A95},   {ScriptBit::Oriya, 0x0B15},    {ScriptBit::Tamil, 0x0B95},
    {ScriptBit::Telugu, 0x0C15},     {ScriptBit::Kannada, 0x0C95},  {ScriptBit::Malayalam, 0x0D15},
    {ScriptBit::Sinhala, 0x0D9A},    {ScriptBit::Thai, 0x0E01},     {ScriptBit::Lao, 0x0E81},
    {ScriptBit::Tibetan, 0x0F40},    {ScriptBit::Myanmar, 0x1000},  {ScriptBit::Georgian, 0x10D9},
    {ScriptBit::Hangul, 0x1100},     {ScriptBit::Ethiopic, 0x12A8}, {ScriptBit::Khmer, 0x1780},
    {ScriptBit::Mongolian, 0x183A},  {ScriptBit::Hiragana, 0x304B}, {ScriptBit::Katakana, 0x30AB},
    {ScriptBit::Bopomofo, 0x310E},   {ScriptBit::Han, 0x4E01}};

// A range of code points classified as one script, in increasing order.
struct TScriptRange {
  uint32_t first;
  uint32_t last;
  uint32_t bit;
};

// Script() searches this by halving, so rows must stay sorted by first and must not overlap. Gaps
// are allowed and classify as Other.
constexpr TScriptRange KScriptRanges[] = {
    {0x0000, 0x036F, ScriptBit::Latin},      {0x0370, 0x03FF, ScriptBit::Greek},
    {0x0400, 0x04FF, ScriptBit::Cyrillic},   {0x0530, 0x058F, ScriptBit::Armenian},
    {0x0590, 0x05FF, ScriptBit::Hebrew},     {0x0600, 0x06FF, ScriptBit::Arabic},
    {0x0900, 0x097F, ScriptBit::Devanagari}, {0x0980, 0x09FF, ScriptBit::Bengali},
    {0x0A00, 0x0A7F, ScriptBit::Gurmukhi},   {0x0A80, 0x0AFF, ScriptBit::Gujarati},
    {0x0B00, 0x0B7F, ScriptBit::Oriya},      {0x0B80, 0x0BFF, ScriptBit::Tamil},
    {0x0C00, 0x0C7F, ScriptBit::Telugu},     {0x0C80, 0x0CFF, ScriptBit::Kannada},
    {0x0D00, 0x0D7F, ScriptBit::Malayalam},  {0x0D80, 0x0DFF, ScriptBit::Sinhala},
    {0x0E00, 0x0E7F, ScriptBit::Thai},       {0x0E80, 0x0EFF, ScriptBit::Lao},
    {0x0F00, 0x0FFF, ScriptBit::Tibetan},    {0x1000, 0x109F, ScriptBit::Myanmar},
    {0x10A0, 0x10FF, ScriptBit::Georgian},   {0x1100, 0x11FF, ScriptBit::Hangul},
    {0x1200, 0x139F, ScriptBit::Ethiopic},   {0x1780, 0x17FF, ScriptBit::Khmer},
    {0x1800, 0x18AF, ScriptBit::Mongolian},  {0x1E00, 0x1EFF, ScriptBit::Latin},
    {0x1F00, 0x1FFF, ScriptBit::Greek},      {0x2E80, 0x303F, ScriptBit::Han},
    {0x3040, 0x309F, ScriptBit::Hiragana},   {0x30A0, 0x30FF, ScriptBit::Katakana},
    {0x3100, 0x312F, ScriptBit::Bopomofo},   {0x3130, 0x318F, ScriptBit::Hangul},
    {0x3190, 0x319F, ScriptBit::Han},        {0x31A0, 0x31BF, ScriptBit::Bopomofo},
    {0x31C0, 0x9FFF, ScriptBit::Han},        {0xAC00, 0xD7AF, ScriptBit::Hangul},
    {0xF900, 0xFAFF, ScriptBit::Han},        {0xFB00, 0xFB06, ScriptBit::Latin},
    {0xFB07, 0xFB17, ScriptBit::Armenian},   {0xFB18, 0xFB4F, ScriptBit::Hebrew},
    {0xFB50, 0xFDFF, ScriptBit::Arabic},     {0xFE30, 0xFE4F, ScriptBit::Han},
    {0xFE70, 0xFEFC, ScriptBit::Arabic},     {0xFF00, 0xFF65, ScriptBit::Han},
    {0xFF66, 0xFF9F, ScriptBit::Katakana},   {0xFFA0, 0xFFDC, ScriptBit::Hangul},
    {0xFFDD, 0xFFEE, ScriptBit::Han},        {0x20000, 0x2FFFF, ScriptBit::Han}};

}  // namespace

void CTypeface::SetInstance(const TypefaceInstance& newInstance) {
  if (newInstance == instance) return;
  // Stored before the call because OnNewInstance computes the metrics from this member.
  instance = newInstance;
  OnNewInstance();
}

void CTypeface::SetScripts() {
  scripts = 0;
  for (const TScriptTest& test : KScriptTests) {
    if (HasCharacter(test.testCharacter)) scripts |= test.bit;
  }
}

// For 0x0416 the last range starting at or before it is 0x0400 to 0x04FF, giving Cyrillic. For
// 0x0500 the same range is found, but the code lies past its end, so the result is Other.
uint32_t CTypeface::Script(uint32_t code) noexcept {
  // Binary search for the last range starting at or before the code.
  size_t low = 0;
  size_t high = std::size(KScriptRanges);
  // Ranges below low start at or before the code; those from high on start after it.
  while (low < high) {
    const size_t mid = (low + high) / 2;
    if (KScriptRanges[mid].first <= code) {
      low = mid + 1;
    } else {
      high = mid;
    }
  }
  // Keeps low - 1 valid; with a first range starting at 0 it is not reached.
  if (low == 0) return ScriptBit::Other;
  const TScriptRange& range = KScriptRanges[low - 1];
  return code <= range.last ? range.bit : ScriptBit::Other;
}

void CTypefaceResource::AddTypeface(std::unique_ptr<CTypeface> typeface) {
  // Must precede the move, which empties the pointer; the typeface must already be able to answer
  // HasCharacter.
  typeface->SetScripts();
  typefaces.emplace_back(std::move(typeface));
}

// With next at 5 and three typefaces the ids are 5, 6 and 7 and next becomes 8, so another
// resource can continue the numbering.
void CTypefaceResource::SetIds(int& next) {
  for (const auto& typeface : typefaces) typeface->id = next++;
}

int CTypefaceResource::MemoryUsed() const {
  int total = 0;
  for (const auto& typeface : typefaces) total += typeface->MemoryUsed();
  return total;
}

void CTypefaceResource::ClearCachedData() {
  for (const auto& typeface : typefaces) typeface->ClearCachedData();
}

namespace {
// Metrics() returns a reference, so the zeros need an object that outlives the call.
const FontMetrics KZeroMetrics;
}

// A failed lookup is not remembered, so the next call asks again. Once a typeface is found, later
// changes to the spec's name or style do not replace it.
bool Font::ResolveTypeface() {
  if (!typeface && engine) typeface = engine->Typeface(spec, 0);
  return typeface != nullptr;
}

const FontMetrics& Font::Metrics() {
  if (!engine || !ResolveTypeface()) return KZeroMetrics;
  // The typeface may last have been set to another font's instance. For the same reason the
  // returned reference can change when another font sharing the typeface asks for its metrics.
  typeface->SetInstance(spec.instance);
  return typeface->metrics;
}

std::shared_ptr<CGlyph> Font::Glyph(const TGlyphKey& key) {
  std::shared_ptr<CGlyph> glyph = engine->Glyph(key);
  if (glyph) return glyph;

  const uint32_t script = CTypeface::Script(static_cast<uint32_t>(key.code));
  // The request is built from the font's resolved typeface, not from the key's, so the fallback is
  // sought with a matching style and name.
  FontSpec request;
  request.style = typeface->style;
  request.scripts = script;
  request.name = typeface->name;
  // The fallback is kept while it covers the script. If it covers Greek alone, a missing Cyrillic
  // character replaces it.
  if (!fallbackTypeface || (fallbackTypeface->scripts & script) == 0) {
    fallbackTypeface = engine->Typeface(request, 0);
  }
  if (fallbackTypeface) {
    glyph = engine->Glyph(TGlyphKey{key.code, fallbackTypeface});
    if (glyph) return glyph;
  }
  // The best typeface that has the character; not remembered.
  std::shared_ptr<CTypeface> best = engine->Typeface(request, key.code);
  return engine->Glyph(TGlyphKey{key.code, std::move(best)});
}

// Stops at the first unit that fails. Empty text gives true, but still throws without a typeface.
// The lookups may change the remembered fallback.
bool Font::CanDrawText(const MString& text) {
  if (!ResolveTypeface()) throw Result(KErrorNullFont);
  const uint16_t* units = text.Data();
  const size_t length = text.Length();
  TGlyphKey key{0, typeface};
  for (size_t i = 0; i < length; i++) {
    const uint16_t c = units[i];
    if (IsSkippedTextUnit(c)) continue;
    key.code = c;
    // The category matters only after every fallback has failed.
    if (!Glyph(key) && (Char(c).Category() & KGlyphOptionalCategories) == 0) return false;
  }
  return true;
}

}  // namespace VeldspireCore
