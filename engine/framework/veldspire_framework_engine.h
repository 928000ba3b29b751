// FrameworkEngine: the engine context at the API: a CEngine with the
// built-in accessors (FreeType for fonts; VDM1 files, SQLite map databases
// and the online maps for map data) and a first font, and the table of
// provider parameters that online map databases read. One is shared by a
// framework and its map data set; a thread that draws on its own gets a
// copy.
//
// The operations that return a Result catch every failure: a thrown Result
// gives its code, out of memory 2, anything else 1.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "base/veldspire_result.h"

namespace VeldspireCore {

class CEngine;
class String;
class TProviderParams;
struct FileLocation;

class FrameworkEngine {
 public:
  // An engine with the font file, or with the built-in font when the name
  // is empty. A font that fails to load is passed over: the engine then
  // has no font.
  explicit FrameworkEngine(const String& fontFile);
  // A copy for another thread: a new engine with the same map-data
  // accessors, the source's abbreviation dictionaries and case words, and
  // no provider parameters; with `copyFonts` the FreeType accessor and the
  // source's fonts (sharing their bytes), without it no typeface accessor,
  // so that it can load no font. Runs on the source's thread.
  FrameworkEngine(const FrameworkEngine& other, bool copyFonts);
  ~FrameworkEngine();
  FrameworkEngine(const FrameworkEngine&) = delete;
  FrameworkEngine& operator=(const FrameworkEngine&) = delete;

  // The forms above, returning null with the code in `result` on failure
  // (`result` is 0 otherwise).
  static std::unique_ptr<FrameworkEngine> New(Result& result, const String& fontFile);
  std::unique_ptr<FrameworkEngine> Copy(Result& result, bool copyFonts) const;

  Result LoadFont(const String& fileName);
  // Font bytes, copied when `copy` is set; otherwise they must outlive the
  // engine and its copies.
  Result LoadFont(const uint8_t* data, size_t length, bool copy);
  // Reads a configuration file (CEngine::Configure); a failure changes
  // nothing and gives the place in `location` when that is not null.
  Result Configure(const String& fileName, FileLocation* location = nullptr);
  // A non-empty value sets the parameter, an empty one removes it.
  Result SetProviderParam(const std::string& key, const std::string& value);

  const std::shared_ptr<CEngine>& Engine() const noexcept { return m_engine; }
  // The provider parameters; map databases hold them weakly.
  const std::shared_ptr<TProviderParams>& ProviderParams() const noexcept { return m_providerParams; }

 private:
  // Registers the map-data accessors in the order they are tried.
  void RegisterMapDataAccessors();

  std::shared_ptr<CEngine> m_engine;
  std::shared_ptr<TProviderParams> m_providerParams;
};

}  // namespace VeldspireCore
