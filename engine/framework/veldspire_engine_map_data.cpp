// CEngine: the registered map-data accessors and opening maps through them.
#include "base/veldspire_file_buffer.h"
#include "base/veldspire_result.h"
#include "base/veldspire_string.h"
#include "framework/veldspire_engine.h"
#include "mapdata/veldspire_map_data.h"

namespace VeldspireCore {

namespace {

// True when the text begins with the ASCII prefix (0: equal, 1: longer).
bool BeginsWith(const MString& text, const char* prefix, size_t length) {
  const int c = text.CompareExact(prefix, length);
  return c == 0 || c == 1;
}

}  // namespace

// Both prefixes are tested because "https:" does not begin with "http:": its fifth character is
// "s", not a colon.
bool CEngine::IsOnlineMapName(const MString& name) {
  return BeginsWith(name, "http:", 5) || BeginsWith(name, "https:", 6);
}

void CEngine::LoadMapDataAccessor(std::unique_ptr<CMapDataAccessor> accessor) {
  m_mapDataAccessors.push_back(std::move(accessor));
}

std::unique_ptr<CMapDataBase> CEngine::NewDataBase(FilePolicy policy, const MString& name, const std::string& key) {
  const bool online = IsOnlineMapName(name);
  const String fileName(name);
  for (const auto& accessor : m_mapDataAccessors) {
    try {
      // The returns stand inside the try so that an accessor's refusal reaches the handler below.
      // An empty key becomes null for a file, while the online call gets it as it is.
      if (online) return accessor->NewOnlineDataBase(fileName, key);
      return accessor->NewDataBase(policy, m_fileBufferCache, fileName, key.empty() ? nullptr : &key);
    } catch (const Result& error) {
      if (error.Code() == KErrorUnimplemented || error.Code() == KErrorUnknownDataFormat) continue;
      // Ends the search: accessors registered later are not asked about a name that one has
      // reported missing.
      if (error.Code() == KErrorNotFound) throw Result(KErrorMapNotFound);
      throw;
    }
  }
  throw Result(KErrorUnknownDataFormat);
}

std::unique_ptr<CMapDataBase> CEngine::NewWritableMapDataBase(WritableMapType type, CWritableDataBaseParam& param) {
  // The first accessor with the type decides alone: what its NewWritableDataBase throws goes to
  // the caller, and no later one is tried.
  for (const auto& accessor : m_mapDataAccessors)
    if (accessor->WritableMapType() == static_cast<int>(type)) return accessor->NewWritableDataBase(param);
  throw Result(KErrorUnimplemented);
}

}  // namespace VeldspireCore
