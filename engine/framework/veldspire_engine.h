// CEngine: the engine context shared by pointer among maps, styles,
// graphics contexts and fonts. It holds the scratch memory of drawing (the
// anti-aliasing cell pool with the scan converter working on it, and the
// stroke envelope), the map-data and typeface accessors, the loaded
// typeface resources, chooses typefaces for font requests, and keeps the
// glyph cache and the glyph log, the abbreviation dictionaries and the case
// words, the map-drawing interrupt flag and the file-block cache.
//
// The engine is not locked: it belongs to one drawing thread at a time. A
// thread that draws on its own gets its own engine (FrameworkEngine::Copy);
// only the file-block cache and font bytes are shared between engines. The
// draw-interrupt flag is the exception: another thread may set it while a
// drawing runs.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "base/veldspire_draw_interrupt.h"
#include "base/veldspire_point.h"
#include "base/veldspire_string.h"
#include "base/veldspire_string_tokenizer.h"
#include "graphics/veldspire_color.h"
#include "graphics/veldspire_glyph_log.h"
#include "graphics/veldspire_typeface.h"

namespace VeldspireCore {

class CEnvelope;
class CMapDataAccessor;
class CMapDataBase;
class CWritableDataBaseParam;
class FileBufferCache;
class InputStream;
class MString;
class TAntiAliasRender;
struct FileLocation;
enum class FilePolicy : int32_t;
enum class WritableMapType : int32_t;

class CEngine {
 public:
  // The bytes of the anti-aliasing cell pool: the dense grid of a shape of
  // up to about 360 pixels square fits it whole, so that its path is walked
  // once.
  static constexpr int KCellPoolSize = 1 << 20;
  // Glyph cache: KGlyphCacheSets sets of two slots.
  static constexpr size_t KGlyphCacheSets = 4001;
  // Glyph log: a ring of KGlyphLogSize entries.
  static constexpr size_t KGlyphLogSize = CGlyphLog::KSize;

  // An engine with the standard abbreviation dictionary and case words of
  // every built-in locale, and the notice abbreviation "OpenStreetMap" to
  // "OSM"; no accessor and no font.
  CEngine();
  ~CEngine();
  CEngine(const CEngine&) = delete;
  CEngine& operator=(const CEngine&) = delete;

  // The one scan converter of the engine: every bitmap context made on this
  // engine fills, tests and reserves shapes with it, so contexts that share
  // an engine draw shapes one at a time, on one thread.
  TAntiAliasRender& AntiAliasRender() noexcept { return *m_aaRender; }
  // The one stroke envelope of the engine, refilled by every solid stroke
  // of the graphics contexts made on it (so they stroke one at a time).
  CEnvelope& Envelope() noexcept { return *m_envelope; }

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
  // Loads again, in order, the fonts of another engine: font bytes are
  // shared; a font read through a stream gets a stream of its own on the
  // same file, so that the two engines can draw on two threads. Runs on the
  // other engine's thread (or while it does not draw).
  void CopyFonts(const CEngine& other);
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
  void LogGlyph(const CGlyph& glyph, const Point& position, Color color) { m_glyphLog.Log(glyph, position, color); }

  const std::vector<std::unique_ptr<CTypefaceResource>>& TypefaceResources() const noexcept {
    return m_typefaceResources;
  }
  size_t TypefaceAccessorCount() const noexcept { return m_typefaceAccessors.size(); }
  const TLoggedGlyph& LoggedGlyph(size_t index) const noexcept { return m_glyphLog.Entry(index); }
  int GlyphLogIndex() const noexcept { return m_glyphLog.Index(); }
  const CGlyphLog& GlyphLog() const noexcept { return m_glyphLog; }
  const std::shared_ptr<FileBufferCache>& FileCache() const noexcept { return m_fileBufferCache; }

  // Map drawing's interrupt flag: set (from any thread) to make the drawing
  // that runs stop at its next check; cleared when a drawing starts.
  void SetMapDrawInterrupt(bool interrupt) noexcept { m_drawInterrupt.Set(interrupt); }
  bool MapDrawInterrupted() const noexcept { return m_drawInterrupt.IsSet(); }
  // Throws KErrorInterrupted when the flag is set.
  void CheckMapDrawInterrupt() const { m_drawInterrupt.Check(); }
  TDrawInterrupt& MapDrawInterrupt() noexcept { return m_drawInterrupt; }

  // Abbreviations and case words (veldspire_engine_config.cpp).
  // The main dictionary, used for place and road names.
  const AbbreviationDictionary& Abbreviations() const noexcept { return m_abbreviations; }
  // The dictionary used when a map notice is shortened to fit.
  const AbbreviationDictionary& NoticeAbbreviations() const noexcept { return m_noticeAbbreviations; }
  // Words whose case title case keeps (MString::SetCase): 1 small words,
  // 2 words kept in capitals.
  const std::map<String, int>& CaseWords() const noexcept { return *m_caseWords; }
  // Empties the main dictionary (the notice dictionary and the case words
  // stay).
  void ClearAbbreviations();
  void AddAbbreviation(const String& longForm, const String& shortForm, AbbreviationType type);
  // Takes over the dictionaries and case words of another engine.
  void CopyDictionaries(const CEngine& other);
  // Reads a configuration document ("VeldspireConfig") and installs the
  // main dictionary it gives, whole, only when the document is read to its
  // end: a failure changes nothing. Structural errors throw KErrorCorrupt,
  // a form longer than 65,535 units KErrorInvalidArgument, a malformed
  // document its XML code; `location`, when given, receives the place of
  // the failure (-1 on success).
  void Configure(InputStream& stream, FileLocation* location = nullptr);
  // The same from a file; a file that cannot be opened gives its stream's
  // error.
  void Configure(const String& fileName, FileLocation* location = nullptr);
  // Adds a built-in table: its abbreviations to the dictionary, its small
  // words (as written and in capitals, existing keys kept) with value 1 and
  // its capital words with value 2 to the case words.
  static void PopulateDictionaries(const AbbreviationInfo& info, AbbreviationDictionary& dictionary,
                                   std::map<String, int>& caseWords);
  // The tables of "en", "es", "fr", "de", "ca", "da" and "se", in this order.
  static void PopulateDictionariesStandard(AbbreviationDictionary& dictionary, std::map<String, int>& caseWords);

  // Map data (veldspire_engine_map_data.cpp).
  // Appends an accessor to the list tried when a map is opened.
  void LoadMapDataAccessor(std::unique_ptr<CMapDataAccessor> accessor);
  size_t MapDataAccessorCount() const noexcept { return m_mapDataAccessors.size(); }
  // Opens a map with the first accessor that reads it, in registration
  // order: names beginning "http:" or "https:" through NewOnlineDataBase,
  // others through NewDataBase with the engine's file cache (and the key
  // unless it is empty). An accessor failing with KErrorUnimplemented or
  // KErrorUnknownDataFormat is passed over; KErrorNotFound is reported as
  // KErrorMapNotFound; any other error ends the search. With no accessor,
  // or when every one is passed over: KErrorUnknownDataFormat.
  std::unique_ptr<CMapDataBase> NewDataBase(FilePolicy policy, const MString& name, const std::string& key);
  // Whether a map name is a URL ("http:" or "https:"), never a file.
  static bool IsOnlineMapName(const MString& name);
  // A writable database from the first accessor of the requested type;
  // KErrorUnimplemented when there is none.
  std::unique_ptr<CMapDataBase> NewWritableMapDataBase(WritableMapType type, CWritableDataBaseParam& param);

 private:
  // Starts with the standard dictionaries and case words, made once per
  // process and shared (veldspire_engine_config.cpp).
  void UseStandardDictionaries();

  // The scan converter with its cell pool, and the stroke envelope; kept
  // out of this header.
  struct TDrawScratch;

  std::unique_ptr<TDrawScratch> m_scratch;
  TAntiAliasRender* m_aaRender = nullptr;
  CEnvelope* m_envelope = nullptr;
  std::vector<std::unique_ptr<CMapDataAccessor>> m_mapDataAccessors;
  std::vector<std::unique_ptr<CTypefaceAccessor>> m_typefaceAccessors;
  std::vector<std::unique_ptr<CTypefaceResource>> m_typefaceResources;
  std::array<std::shared_ptr<CGlyph>, KGlyphCacheSets * 2> m_glyphCache;
  CGlyphLog m_glyphLog;
  AbbreviationDictionary m_abbreviations;
  AbbreviationDictionary m_noticeAbbreviations;
  // Every engine's case words are the standard ones, made once.
  const std::map<String, int>* m_caseWords = nullptr;
  int m_nextTypefaceId = 0;
  TDrawInterrupt m_drawInterrupt;
  std::shared_ptr<FileBufferCache> m_fileBufferCache;
};

// The engine's glyph for U+2000 to U+200B when a typeface has none: an
// advance only; drawing it draws nothing.
class SpaceGlyph final : public CGlyph {
 public:
  explicit SpaceGlyph(float advanceInEms) { advance = advanceInEms; }
  int Draw(GraphicsContext* context, const TypefaceInstance& instance, double x, double y, Rect* bounds) const override;
};

}  // namespace VeldspireCore
