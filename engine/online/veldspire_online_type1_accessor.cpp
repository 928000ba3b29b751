/*
 * Hands a URL to OnlineType1DataBase, whose constructor fetches the metadata at once, so a
 * returned database is ready for use and a failure reaches the caller as that constructor's
 * exception.
 */
#include "online/veldspire_online_type1_accessor.h"

#include "base/veldspire_result.h"
#include "base/veldspire_stream.h"
#include "online/veldspire_online_type1_database.h"

namespace VeldspireCore {

std::unique_ptr<CMapDataBase> OnlineType1MapDataAccessor::NewOnlineDataBase(const String& url, const std::string&) {
  return std::make_unique<OnlineType1DataBase>(url);
}

std::unique_ptr<CMapDataBase> OnlineType1MapDataAccessor::NewDataBase(std::unique_ptr<InputStream>) {
  throw Result(KErrorUnimplemented);
}

}  // namespace VeldspireCore
