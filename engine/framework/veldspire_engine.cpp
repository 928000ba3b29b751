/*
 * Turns font data into typefaces, picks one for a request and serves its glyphs from a cache. A
 * font from a file, from bytes or from another engine becomes a TypefaceData, which the registered
 * accessors are offered in turn, so they must be registered before fonts are loaded. Typeface then
 * scores what was loaded, and Glyph looks characters up in sets of two slots, reordering them as
 * it goes.
 */
#include "framework/veldspire_engine.h"

#include "base/veldspire_file_buffer.h"
#include "base/veldspire_result.h"
#include "base/veldspire_string.h"
#include "base/veldspire_string_match_method.h"
#include "geometry/veldspire_envelope.h"
#include "graphics/veldspire_aa_render.h"
#include "mapdata/veldspire_map_data.h"

namespace VeldspireCore {

struct CEngine::TDrawScratch {
  // Because this constructor is user-provided, make_unique runs it without zeroing the object
  // first, which leaves the pool untouched. The converter works in this object's own pool, so the
  // struct must stay at one address.
  TDrawScratch() : aaRender(cellPool, KCellPoolSize) {}

  // Left uninitialised: the scan converter writes every cell before it reads
  // it, so the pool's pages are only touched as far as shapes use them.
  alignas(16) uint8_t cellPool[KCellPoolSize];
  TAntiAliasRender aaRender;
  CEnvelope envelope;
};

namespace {

// Advances in ems of the space glyphs U+2000 to U+200B.
constexpr float KSpaceAdvance[12] = {0.5f,        1.0f, 0.5f, 1.0f, 1.0f / 3.0f, 0.25f,
                                     1.0f / 6.0f, 0.5f, 0.2f, 0.2f, 0.125f,      0.0f};

// Whole-name equality ignoring case.
bool SameName(const MString& a, const MString& b) { return a.Compare(b, StringMatchMethod::FoldCase) == 0; }

}  // namespace

CEngine::CEngine()
    : m_scratch(std::make_unique<TDrawScratch>()),
      m_aaRender(&m_scratch->aaRender),
      m_envelope(&m_scratch->envelope),
      m_fileBufferCache(std::make_shared<FileBufferCache>()) {
  UseStandardDictionaries();
}

CEngine::~CEngine() {
  // Glyphs refer to typefaces that refer to their accessors' libraries:
  // release the cache and the log before the resources and accessors.
  m_fileBufferCache.reset();
  m_glyphLog.Clear();
  for (auto& slot : m_glyphCache) slot.reset();
  m_typefaceResources.clear();
  m_typefaceAccessors.clear();
  m_mapDataAccessors.clear();
}

void CEngine::LoadTypefaceAccessor(std::unique_ptr<CTypefaceAccessor> accessor) {
  m_typefaceAccessors.push_back(std::move(accessor));
}

void CEngine::LoadTypefaceResource(const TypefaceData& data) {
  for (const auto& accessor : m_typefaceAccessors) {
    std::unique_ptr<CTypefaceResource> resource;
    try {
      resource = accessor->NewTypefaceResource(data);
    } catch (const Result& error) {
      if (error.Code() == KErrorUnknownDataFormat) continue;
      throw;
    }
    if (!resource) break;
    // Growing the list first means push_back cannot fail once ids have been handed out.
    m_typefaceResources.reserve(m_typefaceResources.size() + 1);
    resource->SetIds(m_nextTypefaceId);
    m_typefaceResources.push_back(std::move(resource));
    return;
  }
  throw Result(KErrorUnknownDataFormat);
}

void CEngine::LoadTypefaceResource(const String& fileName) {
  TypefaceData data;
  data.stream = std::make_shared<BufferedFileInputStream>(m_fileBufferCache, fileName.CreateUtf8String(), nullptr);
  data.CopyIntoMemoryIfSmall();
  LoadTypefaceResource(data);
}

void CEngine::LoadTypefaceResource(const uint8_t* bytes, size_t length, bool copy) {
  TypefaceData data;
  if (copy) {
    // Copies of the TypefaceData share this vector, so the raw pointer into it stays valid for as
    // long as one of them lives.
    data.ownedData = std::make_shared<std::vector<uint8_t>>(bytes, bytes + length);
    data.data = data.ownedData->data();
  } else {
    data.data = bytes;
  }
  data.length = length;
  LoadTypefaceResource(data);
}

void CEngine::CopyFonts(const CEngine& other) {
  for (const auto& resource : other.m_typefaceResources) {
    TypefaceData data = resource->data;
    // FreeType seeks and reads a streamed font through the stream: two
    // engines drawing on two threads must not share one.
    if (data.stream) data.stream = std::shared_ptr<InputStream>(data.stream->Copy());
    LoadTypefaceResource(data);
  }
}

// Each weight exceeds the sum of those below it, so an earlier criterion outranks all later ones:
// covering the scripts with a full style match gives 32 + 15 = 47, while the right name and style
// without the scripts give 31. Ties keep the typeface loaded first, and starting from -1 lets one
// that scores 0 be returned.
std::shared_ptr<CTypeface> CEngine::Typeface(const FontSpec& spec, int code) const {
  std::shared_ptr<CTypeface> best;
  int bestScore = -1;
  for (const auto& resource : m_typefaceResources) {
    for (const auto& typeface : resource->typefaces) {
      int score = 0;
      if (code == 0 || typeface->HasCharacter(code)) {
        if ((spec.scripts & typeface->scripts) == spec.scripts) score += 32;
        if (SameName(spec.name, typeface->name)) score += 16;
        const uint32_t difference = spec.style ^ typeface->style;
        if ((difference & FontStyleFlag::Italic) == 0) score += 8;
        if ((difference & FontStyleFlag::Bold) == 0) score += 4;
        if ((difference & FontStyleFlag::Serif) == 0) score += 2;
        if ((difference & FontStyleFlag::Cursive) == 0) score += 1;
      }
      if (score > bestScore) {
        bestScore = score;
        best = typeface;
        if (score == 63) return best;
      }
    }
  }
  return best;
}

// Unsigned arithmetic lets the shifts and the sum wrap. For typeface 1 and code 0x41, h is
// 0x410841, adding h >> 11 (0x821) gives 0x411062, and modulo 4001 that is set 2969.
uint32_t CEngine::GlyphCacheSet(int32_t typefaceId, int32_t code) noexcept {
  const uint32_t c = static_cast<uint32_t>(code);
  const uint32_t t = static_cast<uint32_t>(typefaceId);
  uint32_t h = (c << 16) ^ (c & 0xFFFF) ^ (((t | (c >> 16)) & 0xFFFF) << 11);
  h += h >> 11;
  return h % KGlyphCacheSets;
}

std::shared_ptr<CGlyph> CEngine::Glyph(const TGlyphKey& key) {
  if (!key.typeface) return nullptr;
  std::shared_ptr<CGlyph>* slots = &m_glyphCache[2 * GlyphCacheSet(key.typeface->id, key.code)];
  if (slots[0] && slots[0]->code == key.code && slots[0]->typeface == key.typeface) return slots[0];
  if (slots[1] && slots[1]->code == key.code && slots[1]->typeface == key.typeface) {
    // Slot 0 holds the most recently used glyph, so the one a miss pushes out is the older of the
    // pair.
    slots[0].swap(slots[1]);
    return slots[0];
  }
  std::shared_ptr<CGlyph> glyph = key.typeface->Glyph(key.code);
  if (!glyph) {
    // Bounds the table index as well: U+2003 reads entry 3, one em. Other missing characters are
    // not cached, so the typeface is asked again each time.
    if (key.code < 0x2000 || key.code > 0x200B) return nullptr;
    glyph = std::make_shared<SpaceGlyph>(KSpaceAdvance[key.code - 0x2000]);
  }
  glyph->code = key.code;
  glyph->typeface = key.typeface;
  slots[1] = std::move(slots[0]);
  slots[0] = glyph;
  return glyph;
}

int SpaceGlyph::Draw(GraphicsContext*, const TypefaceInstance&, double, double, Rect* bounds) const {
  if (bounds) *bounds = Rect();
  return 0;
}

}  // namespace VeldspireCore
