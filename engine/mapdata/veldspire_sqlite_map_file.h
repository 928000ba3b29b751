// CSqliteMapFile: the SQL form of an SQLite map database: its schema,
// creating and opening the file, its global settings, and the rows of
// layers, objects, attributes and bounds. Every value that comes from
// outside reaches SQLite as a bound parameter, never as SQL text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/veldspire_rect.h"
#include "base/veldspire_string.h"
#include "geometry/veldspire_outline.h"
#include "mapdata/veldspire_sqlite_statement.h"

namespace VeldspireCore {

class MPath;

// One row of the object table with its attributes, as read back.
struct TSqliteObjectRow {
  uint64_t id = 0;
  int64_t layerIndex = 0;
  // 0 point, 1 line, 2 polygon.
  int32_t objectType = 0;
  uint32_t featureInfo = 0;
  Outline geometry;
  // The label, then for each further attribute a NUL, the key, '=' and the
  // value, keys in ascending order.
  String attributes;
};

class CSqliteMapFile {
 public:
  // The global settings a new database writes, and the ones an existing
  // database must have.
  static constexpr const char* KPointFormat = "point_format";
  static constexpr const char* KXAxisRight = "x_axis_right";
  static constexpr const char* KYAxisUp = "y_axis_up";
  static constexpr const char* KProj4Param = "proj4_param";
  static constexpr const char* KDataSetName = "data_set_name";
  static constexpr const char* KCopyright = "copyright";

  // The statements that make the five tables, in order.
  static const char* const KSchema[5];

  CSqliteMapFile(const CSqliteMapFile&) = delete;
  CSqliteMapFile& operator=(const CSqliteMapFile&) = delete;
  ~CSqliteMapFile();

  // Creates a new database at `path`: the tables and the six global
  // settings are written into a new file beside it, which then replaces
  // any file of that name in one step, so that a failed creation leaves an
  // existing file as it was. SQLite failures throw SqliteErrorCode, file
  // system failures SystemErrorCode.
  static std::unique_ptr<CSqliteMapFile> Create(const std::string& path, const MString& projectionText,
                                                const MString& dataSetName, const MString& copyright);
  // Opens an existing database: KErrorUnknownDataFormat when the file does
  // not begin with the SQLite header, KErrorGeneral when the connection
  // cannot be opened, KErrorUnimplemented when the point format is not 8
  // or an axis setting is 0, KErrorCorrupt when one of those settings is
  // missing.
  static std::unique_ptr<CSqliteMapFile> Open(const std::string& path);

  const std::string& Path() const noexcept { return m_path; }

  // Global settings. SetGlobal inserts a new setting; GetGlobal throws
  // KErrorCorrupt when the setting is missing and SqliteErrorCode when the
  // query cannot be made.
  void SetGlobal(const char* name, int64_t value);
  void SetGlobal(const char* name, const MString& value);
  int64_t GetGlobalInt(const char* name);
  void GetGlobal(const char* name, MString& value);

  // The box of all stored bounds; (0, 0, 0, 0) when there are none.
  Rect ReadExtent();
  // The layer names in ascending order of their index.
  std::vector<String> ReadLayerNames();
  // A number that changes whenever another connection (another handle on
  // the file) has committed a change since the last call.
  int64_t DataVersion();

  // Transactions; failures of Begin and Commit throw SqliteErrorCode.
  // RollBack returns 0 or the SQLite code and does nothing outside a
  // transaction.
  void Begin();
  void Commit();
  int RollBack() noexcept;
  bool InTransaction() const noexcept;

  // Writes the row of a new layer.
  void InsertLayer(int64_t index, const MString& name);
  // Writes one object: its row, its non-empty attributes (the label under
  // the name "$") and its bounds. An id of 0 asks SQLite for a new id;
  // `id` receives the object's id. With `replace` an object of that id is
  // replaced together with its attributes and bounds; without it an
  // existing id fails. Returns the stored bounds: the geometry's box, with
  // both maxima one higher when the box is empty in either direction.
  // `geometry` must not be empty.
  Rect InsertObject(int32_t objectType, int64_t layerIndex, const MPath& geometry, const MString& attributes,
                    uint32_t featureInfo, uint64_t& id, bool replace);
  // Deletes the objects whose ids lie from first to last (both included,
  // compared as unsigned numbers) with their attributes and bounds;
  // returns the number of objects deleted.
  uint64_t DeleteObjectRange(uint64_t first, uint64_t last);

  // Reads one object; false when there is no object of that id.
  bool ReadObject(uint64_t id, TSqliteObjectRow& row);
  // Prepares the search for the objects of one layer whose bounds meet the
  // area (edges included).
  void PrepareSearch(TSqliteStatement& statement, const Rect& area, int64_t layerIndex);
  // Steps a search; false at its end. Errors throw SqliteErrorCode.
  bool NextRow(TSqliteStatement& statement, TSqliteObjectRow& row);

 private:
  explicit CSqliteMapFile(std::string path);

  void OpenConnection(bool created);
  // Fills the row from a statement positioned on id, layer_id,
  // object_type, int_attrib, geometry; KErrorCorrupt for an object type
  // other than 0, 1 or 2 or a geometry that cannot be read.
  void ReadRow(const TSqliteStatement& statement, TSqliteObjectRow& row);
  // Reads the attribute rows of an object into its attribute text.
  void ReadAttributes(uint64_t id, String& attributes);
  void WriteAttributes(int64_t id, const MString& attributes);
  void DeleteAttributesAndBounds(int64_t id);
  // The cached statement, prepared on first use.
  TSqliteStatement& Cached(TSqliteStatement& statement, const TSqliteConnection& connection, const char* sql);

  std::string m_path;
  // The read-write connection of every statement. Attribute rows are read
  // on it too, inside the read transaction of the object query, which
  // spares each object the locking and checks of a second connection and
  // lets a transaction read back its own rows whole.
  TSqliteConnection m_connection;

  // Statements reused from call to call; each is reset after use so that
  // none keeps a lock on the file.
  TSqliteStatement m_selectAttributes;
  TSqliteStatement m_insertObject;
  TSqliteStatement m_insertObjectWithId;
  TSqliteStatement m_replaceObject;
  TSqliteStatement m_insertAttribute;
  TSqliteStatement m_insertBounds;
  TSqliteStatement m_deleteAttributesOfId;
  TSqliteStatement m_deleteBoundsOfId;
  TSqliteStatement m_dataVersion;
  // Reused buffers.
  std::vector<uint8_t> m_geometryBytes;
  std::string m_label;
};

}  // namespace VeldspireCore
