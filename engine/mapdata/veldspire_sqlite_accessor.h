// CSqliteAccessor: the factory of SQLite map databases, which the engine
// registers among its map-data accessors. It creates writable databases of
// writable map type 1 and opens existing ones by file name.
#pragma once

#include <memory>
#include <string>

#include "mapdata/veldspire_map_data.h"
#include "mapdata/veldspire_sqlite_statement.h"

namespace VeldspireCore {

class CSqliteAccessor final : public CMapDataAccessor {
 public:
  // The writable map type of SQLite map databases.
  static constexpr int KWritableMapType = 1;

  // Holds a use of the SQLite library: the first use in the process
  // initialises it (a failure throws SqliteErrorCode), the last one shuts
  // it down.
  CSqliteAccessor() = default;

  // Opens the named file; a key (the database cannot be encrypted) gives
  // KErrorUnimplemented. The policy and the cache are not used.
  std::unique_ptr<CMapDataBase> NewDataBase(FilePolicy policy, std::shared_ptr<FileBufferCache> cache,
                                            const String& fileName, const std::string* key) override;
  // A new database in the parameters' file.
  std::unique_ptr<CMapDataBase> NewWritableDataBase(const CWritableDataBaseParam& param) override;
  int WritableMapType() override { return KWritableMapType; }
  // KErrorUnimplemented: an SQLite map database is opened by its path only.
  std::unique_ptr<CMapDataBase> NewDataBase(std::unique_ptr<InputStream> stream) override;
  // Opens the database at the UTF-8 path.
  std::unique_ptr<CMapDataBase> NewDataBase(const char* path);

  using CMapDataAccessor::NewDataBase;

 private:
  TSqliteLibraryUse m_libraryUse;
};

}  // namespace VeldspireCore
