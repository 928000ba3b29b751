#include "framework/veldspire_framework_engine.h"

#include "base/veldspire_sax.h"
#include "base/veldspire_string.h"
#include "framework/veldspire_builtin_font.h"
#include "framework/veldspire_engine.h"
#include "graphics/veldspire_freetype_accessor.h"
#include "mapdata/veldspire_provider_params.h"
#include "mapdata/veldspire_sqlite_accessor.h"
#include "mapdata/veldspire_type1_accessor.h"
#include "online/veldspire_mvt_accessor.h"
#include "online/veldspire_online_type1_accessor.h"

namespace VeldspireCore {

FrameworkEngine::FrameworkEngine(const String& fontFile)
    : m_engine(std::make_shared<CEngine>()), m_providerParams(std::make_shared<TProviderParams>()) {
  m_engine->LoadTypefaceAccessor(std::make_unique<CFreeTypeAccessor>());
  // Without a font the engine still opens and draws maps, only no text.
  if (fontFile.IsEmpty()) {
    LoadFont(BuiltInFontData(), BuiltInFontLength(), false);
  } else {
    LoadFont(fontFile);
  }
  RegisterMapDataAccessors();
}

FrameworkEngine::FrameworkEngine(const FrameworkEngine& other, bool copyFonts)
    : m_engine(std::make_shared<CEngine>()), m_providerParams(std::make_shared<TProviderParams>()) {
  // The copy prints labels as the source does: with its configured
  // abbreviations and case words, not the standard ones.
  m_engine->CopyDictionaries(*other.m_engine);
  if (copyFonts) {
    m_engine->LoadTypefaceAccessor(std::make_unique<CFreeTypeAccessor>());
    m_engine->CopyFonts(*other.m_engine);
  }
  RegisterMapDataAccessors();
}

FrameworkEngine::~FrameworkEngine() = default;

void FrameworkEngine::RegisterMapDataAccessors() {
  // A file is offered to the VDM1 reader, then to the SQLite reader; a URL
  // goes to the online VDM1 server's database, then to the vector-tile
  // database. The two online accessors refuse files, and the file readers
  // refuse URLs, so each is tried only for what it reads.
  m_engine->LoadMapDataAccessor(std::make_unique<CType1MapDataAccessor>());
  m_engine->LoadMapDataAccessor(std::make_unique<OnlineType1MapDataAccessor>());
  m_engine->LoadMapDataAccessor(std::make_unique<CSqliteAccessor>());
  m_engine->LoadMapDataAccessor(std::make_unique<Mvt::Accessor>());
}

std::unique_ptr<FrameworkEngine> FrameworkEngine::New(Result& result, const String& fontFile) {
  result = KErrorNone;
  try {
    return std::make_unique<FrameworkEngine>(fontFile);
  } catch (...) {
    result = CurrentExceptionResult();
    return nullptr;
  }
}

std::unique_ptr<FrameworkEngine> FrameworkEngine::Copy(Result& result, bool copyFonts) const {
  result = KErrorNone;
  try {
    return std::make_unique<FrameworkEngine>(*this, copyFonts);
  } catch (...) {
    result = CurrentExceptionResult();
    return nullptr;
  }
}

Result FrameworkEngine::LoadFont(const String& fileName) {
  try {
    m_engine->LoadTypefaceResource(fileName);
    return KErrorNone;
  } catch (...) {
    return CurrentExceptionResult();
  }
}

Result FrameworkEngine::LoadFont(const uint8_t* data, size_t length, bool copy) {
  try {
    m_engine->LoadTypefaceResource(data, length, copy);
    return KErrorNone;
  } catch (...) {
    return CurrentExceptionResult();
  }
}

Result FrameworkEngine::Configure(const String& fileName, FileLocation* location) {
  try {
    m_engine->Configure(fileName, location);
    return KErrorNone;
  } catch (...) {
    return CurrentExceptionResult();
  }
}

Result FrameworkEngine::SetProviderParam(const std::string& key, const std::string& value) {
  try {
    m_providerParams->Set(key, value);
    return KErrorNone;
  } catch (...) {
    return CurrentExceptionResult();
  }
}

}  // namespace VeldspireCore
