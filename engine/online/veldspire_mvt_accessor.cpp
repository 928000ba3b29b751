/*
 * Turns a service URL and token into a vector-tile database that fetches one tile while it is
 * built, so opening throws when that fetch fails.
 */
#include "online/veldspire_mvt_accessor.h"

#include "base/veldspire_result.h"
#include "base/veldspire_stream.h"
#include "online/veldspire_mvt_database.h"

namespace VeldspireCore::Mvt {

std::unique_ptr<CMapDataBase> Accessor::NewOnlineDataBase(const String& url, const std::string& key) {
  return std::make_unique<DataBase>(url.CreateUtf8String(), key);
}

std::unique_ptr<CMapDataBase> Accessor::NewDataBase(std::unique_ptr<InputStream>) { throw Result(KErrorUnimplemented); }

}  // namespace VeldspireCore::Mvt
