// CEngine: the engine context shared by pointer among maps, styles,
// graphics contexts and fonts. It holds the scratch memory of drawing (the
// anti-aliasing cell pool and the scan converter working on it), the
// typeface accessors and the loaded typeface resources, chooses typefaces
// for font requests, and keeps the glyph cache and the glyph log.
//
// The engine is not locked: it belongs to one drawing thread at a time.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/veldspire_point.h"
#include "geometry/veldspire_envelope.h"
#include "graphics/veldspire_aa_render.h"
#include "graphics/veldspire_color.h"
#include "graphics/veldspire_typeface.h"

namespace VeldspireCore {

class CMapDataAccessor;
class CMapDataBase;
class CWritableDataBaseParam;
class FileBufferCache;
class MString;
class String;
enum class FilePolicy : int32_t;
enum class WritableMapType : int32_t;

// One entry of the glyph log.
struct TLoggedGlyph {
  std::shared_ptr<const CGlyph> glyph;
  Point position;
  Color color{0xFF000000};
};

class CEngine {
 public:
  // The bytes of the anti-aliasing cell pool.
  static constexpr int KCellPoolSize = 65536;
  // Glyph cache: KGlyphCacheSets sets of two slots.
  static constexpr size_t KGlyphCacheSets = 4001;
  // Glyph log: a ring of KGlyphLogSize entries.
  static constexpr size_t KGlyphLogSize = 1025;

  CEngine();
  ~CEngine();
  CEngine(const CEngine&) = delete;
  CEngine& operator=(const CEngine&) = delete;

  // The one scan converter of the engine: every bitmap context made on this
  // engine fills, tests and reserves shapes with it, so contexts that share
  // an engine draw shapes one at a time, on one thread.
  TAntiAliasRender& AntiAliasRender() noexcept { return m_aa_render; }
  // The one stroke envelope of the engine, refilled by every solid stroke
  // of the graphics contexts made on it (so they stroke one at a time).
  CEnvelope& Envelope() noexcept { return m_envelope; }

  // Typeface accessors and fonts.
  void LoadTypefaceAccessor(std::unique_ptr<CTypefaceAccessor> accessor);
  // Offers the data to each accessor in order; one that throws
  // KErrorUnknownDataFormat is passed over, any other exception passes
  // through. The resource made gets its typeface ids and is appended.
  // Throws KErrorUnknownDataFormat when no accessor accepts the data.
  void LoadTypefaceResource(const TypefaceData& data);
  // A font file, read through the engine's file block cache and read into
  // memory when small.
  void LoadTypefaceResource(const String& fileName);
  // Font bytes: copied into an engine-owned buffer when copy is true,
  // otherwise used in place (they must then outlive the engine).
  void LoadTypefaceResource(const uint8_t* data, size_t length, bool copy);
  // The loaded typeface that best matches the request; with a non-zero
  // code, typefaces lacking the character score 0. Empty only when no
  // typeface is loaded.
  std::shared_ptr<CTypeface> Typeface(const FontSpec& spec, int code) const;
  // The cached glyph for the key; made on a miss through the typeface, or
  // as a space glyph for U+2000 to U+200B. Empty when the key's typeface is
  // empty or has no such glyph.
  std::shared_ptr<CGlyph> Glyph(const TGlyphKey& key);
  // The index of the glyph-cache set of a code in a typeface.
  static uint32_t GlyphCacheSet(int32_t typefaceId, int32_t code) noexcept;
  // Records a drawn glyph at the next index of the glyph log.
  void LogGlyph(const CGlyph& glyph, const Point& position, Color color);

  const std::vector<std::unique_ptr<CTypefaceResource>>& TypefaceResources() const noexcept {
    return m_typefaceResources;
  }
  const TLoggedGlyph& LoggedGlyph(size_t index) const noexcept { return m_glyphLog[index]; }
  int GlyphLogIndex() const noexcept { return m_glyphLogIndex; }
  const std::shared_ptr<FileBufferCache>& FileCache() const noexcept { return m_fileBufferCache; }

  // Map data (veldspire_engine_map_data.cpp).
  // Appends an accessor to the list tried when a map is opened.
  void LoadMapDataAccessor(std::unique_ptr<CMapDataAccessor> accessor);
  // Opens a map with the first accessor that reads it, in registration
  // order: names beginning "http:" or "https:" through NewOnlineDataBase,
  // others through NewDataBase with the engine's file cache (and the key
  // unless it is empty). An accessor failing with KErrorUnimplemented or
  // KErrorUnknownDataFormat is passed over; KErrorNotFound is reported as
  // KErrorMapNotFound; any other error ends the search. With no accessor,
  // or when every one is passed over: KErrorUnknownDataFormat.
  std::unique_ptr<CMapDataBase> NewDataBase(FilePolicy policy, const MString& name, const std::string& key);
  // A writable database from the first accessor of the requested type;
  // KErrorUnimplemented when there is none.
  std::unique_ptr<CMapDataBase> NewWritableMapDataBase(WritableMapType type, CWritableDataBaseParam& param);

 private:
  alignas(16) uint8_t m_cell_pool[KCellPoolSize];
  TAntiAliasRender m_aa_render;
  CEnvelope m_envelope;
  std::vector<std::unique_ptr<CTypefaceAccessor>> m_typefaceAccessors;
  std::vector<std::unique_ptr<CTypefaceResource>> m_typefaceResources;
  std::array<std::shared_ptr<CGlyph>, KGlyphCacheSets * 2> m_glyphCache;
  std::array<TLoggedGlyph, KGlyphLogSize> m_glyphLog;
  int m_glyphLogIndex = 0;
  int m_nextTypefaceId = 0;
  std::shared_ptr<FileBufferCache> m_fileBufferCache;
  std::vector<std::unique_ptr<CMapDataAccessor>> m_mapDataAccessors;
};

// The engine's glyph for U+2000 to U+200B when a typeface has none: an
// advance only; drawing it draws nothing.
class SpaceGlyph final : public CGlyph {
 public:
  explicit SpaceGlyph(float advanceInEms) { advance = advanceInEms; }
  int Draw(GraphicsContext* context, const TypefaceInstance& instance, double x, double y, Rect* bounds) const override;
};

}  // namespace VeldspireCore
