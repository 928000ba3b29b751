// CSqliteDataBase: a writable map database kept in an SQLite file, and
// CSqliteContext, its spatial search over one layer.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "mapdata/veldspire_map_data.h"
#include "mapdata/veldspire_sqlite_map_file.h"
#include "mapdata/veldspire_sqlite_statement.h"

namespace VeldspireCore {

class CWritableDataBaseParam;
class MapObject;

class CSqliteDataBase final : public CMapDataBase, public MWritableMapDataBase {
 public:
  // The value of the base's data format code for SQLite map databases.
  static constexpr int32_t KDataFormatCode = 6;

  // With parameters, creates a new database in the parameters' file
  // (replacing a file of that name once the new database is complete);
  // without, opens the existing database at `path` (UTF-8). Errors are
  // thrown and leave no database.
  CSqliteDataBase(const char* path, const CWritableDataBaseParam* param);
  ~CSqliteDataBase() override;

  std::unique_ptr<CMapDataContext> NewContext() override;
  // The same file opened again with a connection of its own, carrying this
  // database's common state.
  std::unique_ptr<CMapDataBase> ThreadSafeCopy(bool withSearchIndexes) override;
  MWritableMapDataBase* GetWritableDataBaseInterface() override { return this; }
  // KErrorNotFound when there is no object of that id.
  std::unique_ptr<MapObject> LoadObjectById(uint64_t id) override;
  // Take in the layers and the extent that another handle on the file (a
  // copy of another thread) has added since the last look: new layers are
  // appended, the extent grows to the stored bounds.
  void UpdateLayers() override { Refresh(); }
  void UpdateExtent() override { Refresh(); }

  // Writing. Each call is one transaction: it either succeeds (writing the
  // new id back, or the deletion count) or throws, leaving the file, the
  // layer list and the extent as they were. Array objects and conditions
  // give KErrorUnimplemented, empty geometries KErrorInvalidArgument,
  // SQLite failures SqliteErrorCode. An id of 0 asks for a new id; with
  // `replace` an object of the given id is replaced, without it an
  // existing id fails.
  void InsertMapObject(MapObjectType type, const MString& layer, const MPath& geometry, const MString& stringAttributes,
                       FeatureInfo info, uint64_t& id, bool replace) override;
  // Deletes the objects whose ids lie from first to last, both included.
  // The extent and the layer list are kept.
  void DeleteMapObjectRange(uint64_t startId, uint64_t endId, uint64_t& deletedCount,
                            const MString& condition) override;
  // Inserts every object under a new id, all in one transaction.
  void InsertMapObjects(const std::vector<std::unique_ptr<MapObject>>& objects, bool replace) override;

  // The SQL form of the database.
  CSqliteMapFile& File() noexcept { return *m_file; }

 private:
  friend class CSqliteContext;

  void ConstructNew(const CWritableDataBaseParam& param);
  void ConstructExisting(const char* path);
  // Writes one object inside the current transaction.
  void InsertMapObjectHelper(MapObjectType type, const MString& layer, const MPath& geometry,
                             const MString& stringAttributes, uint32_t info, uint64_t& id, bool replace);
  // Runs the writes in one transaction; on failure rolls it back and
  // restores the layer list and the extent before throwing again.
  template <class Writes>
  void InTransaction(Writes&& writes);
  // A new object from a row read from the file, in the row's layer, with
  // style index -1; KErrorCorrupt when the layer is not in the layer list.
  std::unique_ptr<MapObject> CreateObject(TSqliteObjectRow& row);
  void Refresh();

  TSqliteLibraryUse m_libraryUse;
  std::unique_ptr<CSqliteMapFile> m_file;
  // The file's data version when the layers and extent were last read.
  int64_t m_dataVersion = 0;
};

// The search of one layer of an SQLite map database: the objects whose
// bounds meet the request's clip rectangle (within the database's extent),
// tested against the request's condition.
class CSqliteContext final : public CMapDataContext {
 public:
  explicit CSqliteContext(CSqliteDataBase& database) noexcept : m_database(database) {}

  // False when the layer name is empty or not in the database, or the
  // search area is empty.
  bool OnSearch() override;
  // The next matching object, with its style index in the low half of its
  // user data (0 without a condition); null at the end.
  std::unique_ptr<MapObject> Next() override;

 private:
  CSqliteDataBase& m_database;
  TSqliteStatement m_statement;
  TSqliteObjectRow m_row;
};

}  // namespace VeldspireCore
