/*
 * Builds CSqliteDataBase objects from either a path or creation parameters, the other pointer
 * being null; keys and streams are refused by throwing.
 */
#include "mapdata/veldspire_sqlite_accessor.h"

#include "base/veldspire_result.h"
#include "base/veldspire_stream.h"
#include "mapdata/veldspire_sqlite_map_database.h"

namespace VeldspireCore {

std::unique_ptr<CMapDataBase> CSqliteAccessor::NewDataBase(FilePolicy, std::shared_ptr<FileBufferCache>,
                                                           const String& fileName, const std::string* key) {
  // Even a pointer to an empty key is refused: only null passes.
  if (key) throw Result(KErrorUnimplemented);
  // The const char* argument selects the path overload, not the stream one.
  return NewDataBase(fileName.CreateUtf8String().c_str());
}

std::unique_ptr<CMapDataBase> CSqliteAccessor::NewDataBase(const char* path) {
  return std::make_unique<CSqliteDataBase>(path, nullptr);
}

std::unique_ptr<CMapDataBase> CSqliteAccessor::NewWritableDataBase(const CWritableDataBaseParam& param) {
  return std::make_unique<CSqliteDataBase>(nullptr, &param);
}

std::unique_ptr<CMapDataBase> CSqliteAccessor::NewDataBase(std::unique_ptr<InputStream>) {
  throw Result(KErrorUnimplemented);
}

}  // namespace VeldspireCore
