/*
 * Stores map objects in an SQLite file and reads them back, with the geometry as a blob, the
 * bounds in an R-tree and the attributes one per row. An object's rows in these tables share one
 * id, so InsertObject and DeleteObjectRange touch all of them and leave it to the caller to put
 * Begin and Commit around the call. Reading goes through ReadRow, which fills a TSqliteObjectRow
 * from one result row and fetches the attributes with a second statement. Statements that are used
 * often are prepared once by Cached and kept.
 */
#include "mapdata/veldspire_sqlite_map_file.h"

#include <cstdio>
#include <cstring>
#include <limits>

#include "base/veldspire_file_stream.h"
#include "base/veldspire_result.h"
#include "base/veldspire_stream.h"

namespace VeldspireCore {

// The statement texts, with their runs of spaces, are part of the file
// format: SQLite keeps them in the file's schema.
const char* const CSqliteMapFile::KSchema[5] = {
    "CREATE TABLE veldspire_global   (   global_attrib_name TEXT PRIMARY KEY NOT NULL,   global_attrib_value TEXT   )",
    "CREATE TABLE veldspire_layer   (   layer_id INTEGER PRIMARY KEY NOT NULL,   layer_name TEXT NOT NULL   )",
    ("CREATE TABLE veldspire_object   (   id INTEGER PRIMARY KEY NOT NULL,   layer_id INTEGER NOT NULL REFERENCES "
     "layer_id(veldspire_layer),   object_type INTEGER NOT NULL,   int_attrib INTEGER NOT NULL,   geometry BLOB NOT "
     "NULL   )"),
    "CREATE VIRTUAL TABLE veldspire_bounds USING rtree_i32   (id,min_x,max_x,min_y,max_y)",
    ("CREATE TABLE veldspire_attrib   (   id INTEGER NOT NULL REFERENCES id(veldspire_object),   attrib_name TEXT NOT "
     "NULL,   attrib_value TEXT NOT NULL,   PRIMARY KEY(id,attrib_name)   )"),
};

namespace {

constexpr char KSqliteHeader[] = "SQLite format 3";
// The comparison covers the 15 characters of the text without its closing zero, while a file needs
// at least 16 bytes to be accepted.
constexpr size_t KHeaderCheckLength = 15;
constexpr size_t KHeaderMinimumLength = 16;
// The attribute name under which the label is stored.
constexpr char KLabelName[] = "$";

constexpr const char* KInsertGlobal = "INSERT INTO veldspire_global VALUES ( ? , ? )";
constexpr const char* KSelectGlobal = "SELECT global_attrib_value FROM veldspire_global WHERE global_attrib_name = ?";
// An aggregate without grouping gives exactly one row, even for a table without rows, where the
// values are null.
constexpr const char* KSelectExtent = "SELECT min(min_x), min(min_y), max(max_x), max(max_y) FROM veldspire_bounds";
constexpr const char* KSelectLayers = "SELECT * FROM veldspire_layer";
constexpr const char* KInsertLayer = "INSERT INTO veldspire_layer VALUES ( ?, ? )";
constexpr const char* KInsertObject =
    "INSERT INTO veldspire_object (layer_id, object_type, int_attrib, geometry) VALUES ( ?, ?, ?, ? )";
constexpr const char* KInsertObjectWithId =
    "INSERT INTO veldspire_object (id, layer_id, object_type, int_attrib, geometry) VALUES ( ?, ?, ?, ?, ? )";
// REPLACE removes a row of the same id before inserting, but leaves the attribute and bounds
// tables alone, so InsertObject clears those itself.
constexpr const char* KReplaceObject =
    "REPLACE INTO veldspire_object (id, layer_id, object_type, int_attrib, geometry) VALUES ( ?, ?, ?, ?, ? )";
constexpr const char* KInsertAttribute =
    "INSERT INTO veldspire_attrib (id, attrib_name, attrib_value) VALUES ( ?, ?, ? )";
constexpr const char* KInsertBounds =
    "INSERT INTO veldspire_bounds (id, min_x, max_x, min_y, max_y) VALUES ( ?, ?, ?, ?, ? )";
constexpr const char* KDeleteAttributesOfId = "DELETE FROM veldspire_attrib WHERE id = ?";
constexpr const char* KDeleteBoundsOfId = "DELETE FROM veldspire_bounds WHERE id = ?";
constexpr const char* KDeleteObjects = "DELETE FROM veldspire_object WHERE id >= ? AND id <= ?";
constexpr const char* KDeleteAttributes = "DELETE FROM veldspire_attrib WHERE id >= ? AND id <= ?";
constexpr const char* KDeleteBounds = "DELETE FROM veldspire_bounds WHERE id >= ? AND id <= ?";
constexpr const char* KSelectObject =
    "SELECT id, layer_id, object_type, int_attrib, geometry FROM veldspire_object WHERE id = ?";
constexpr const char* KSelectAttributes =
    "SELECT attrib_name, attrib_value FROM veldspire_attrib WHERE id = ? ORDER BY attrib_name";
// Two rectangles meet when each starts no later than the other ends, edges included: an object
// from 10 to 20 is found by a search from 0 to 10. The layer is tested on the object row, as the
// bounds table does not hold it.
constexpr const char* KSearch =
    "SELECT veldspire_object.id, layer_id, object_type, int_attrib, geometry FROM veldspire_object JOIN "
    "veldspire_bounds ON veldspire_object.id = veldspire_bounds.id WHERE min_x <= ? AND max_x >= ? AND min_y <= ? "
    "AND max_y >= ? AND layer_id = ?";

void ThrowIfFailed(int code) {
  if (code != KSqliteOk) throw Result(SqliteErrorCode(code));
}

// Steps a statement that writes; a row or done is success.
void StepToDone(TSqliteStatement& statement) {
  int code = statement.Step();
  if (code != KSqliteRow && code != KSqliteDone) throw Result(SqliteErrorCode(code));
}

// Binds UTF-16 text as UTF-8, the form the file keeps.
int BindText(TSqliteStatement& statement, int index, const MString& text, std::string& buffer) {
  buffer = text.CreateUtf8String();
  return statement.BindText(index, buffer);
}

// Appends UTF-8 bytes to the end of the text.
void AppendUtf8(MString& text, std::string_view utf8) {
  const size_t end = text.Length();
  text.Replace(end, end, utf8.data(), utf8.size());
}

// An output stream that appends to a caller's vector, so that one buffer
// serves every object written.
class VectorOutputStream final : public OutputStream {
 public:
  explicit VectorOutputStream(std::vector<uint8_t>& bytes) noexcept : m_bytes(bytes) {}
  void Write(const uint8_t* data, size_t length) override { m_bytes.insert(m_bytes.end(), data, data + length); }

 private:
  std::vector<uint8_t>& m_bytes;
};

// The journal files SQLite keeps beside a database.
const std::vector<std::string> KJournalSuffixes = {"-journal", "-wal", "-shm"};

// Whether the file begins with the SQLite header.
bool HasSqliteHeader(const std::string& path) {
  Result result;
  auto stream = SimpleFileInputStream::New(result, path, KHeaderMinimumLength);
  if (!stream) throw result;
  uint8_t header[KHeaderMinimumLength];
  size_t length = 0;
  // The stream may hand out fewer bytes than asked for, so runs are gathered until the header is
  // full; an empty run ends the loop early, and the length test below then fails.
  while (length < KHeaderMinimumLength) {
    const uint8_t* data = nullptr;
    size_t run = 0;
    stream->StreamRead(data, run);
    if (run == 0) break;
    run = std::min(run, KHeaderMinimumLength - length);
    std::memcpy(header + length, data, run);
    length += run;
  }
  return length >= KHeaderMinimumLength && std::memcmp(header, KSqliteHeader, KHeaderCheckLength) == 0;
}

// Stored ids are SQLite's signed row ids; an unsigned id keeps its 64 bits.
constexpr int64_t RowId(uint64_t id) noexcept { return static_cast<int64_t>(id); }

}  // namespace

CSqliteMapFile::CSqliteMapFile(std::string path) : m_path(std::move(path)) {}

CSqliteMapFile::~CSqliteMapFile() {
  // Statements go before their connections; an open transaction is rolled
  // back by closing.
  m_selectAttributes.Finalize();
  m_insertObject.Finalize();
  m_insertObjectWithId.Finalize();
  m_replaceObject.Finalize();
  m_insertAttribute.Finalize();
  m_insertBounds.Finalize();
  m_deleteAttributesOfId.Finalize();
  m_deleteBoundsOfId.Finalize();
  m_connection.Close();
}

std::unique_ptr<CSqliteMapFile> CSqliteMapFile::Create(const std::string& path, const MString& projectionText,
                                                       const MString& dataSetName, const MString& copyright) {
  // The database is built in a new file beside its target, which replaces
  // any file of that name only once the database is complete.
  TNewFile newFile(path, KJournalSuffixes);
  {
    // The inner block destroys this handle, which closes its connection, before the file is moved
    // to its final name.
    std::unique_ptr<CSqliteMapFile> building(new CSqliteMapFile(newFile.Path()));
    ThrowIfFailed(
        building->m_connection.Open(newFile.Path(), TSqliteConnection::KReadWrite | TSqliteConnection::KCreate));
    building->Begin();
    for (const char* statement : KSchema) ThrowIfFailed(building->m_connection.Exec(statement));
    // Open refuses a file whose point format is not 8 or whose axis flags are 0, so these three
    // values must agree with its checks. The value column has type TEXT: SQLite keeps the number 8
    // as text, and GetGlobalInt reads it back as a number.
    building->SetGlobal(KPointFormat, 8);
    building->SetGlobal(KXAxisRight, 1);
    building->SetGlobal(KYAxisUp, 1);
    building->SetGlobal(KProj4Param, projectionText);
    building->SetGlobal(KDataSetName, dataSetName);
    building->SetGlobal(KCopyright, copyright);
    building->Commit();
  }
  newFile.MoveToTarget();
  std::unique_ptr<CSqliteMapFile> file(new CSqliteMapFile(newFile.Target()));
  file->OpenConnection(true);
  return file;
}

std::unique_ptr<CSqliteMapFile> CSqliteMapFile::Open(const std::string& path) {
  if (!HasSqliteHeader(path)) throw Result(KErrorUnknownDataFormat);
  std::unique_ptr<CSqliteMapFile> file(new CSqliteMapFile(path));
  file->OpenConnection(false);
  if (file->GetGlobalInt(KPointFormat) != 8) throw Result(KErrorUnimplemented);
  if (file->GetGlobalInt(KXAxisRight) == 0 || file->GetGlobalInt(KYAxisUp) == 0) throw Result(KErrorUnimplemented);
  return file;
}

void CSqliteMapFile::OpenConnection(bool created) {
  // KCreate is left out, so that a missing file is an error and does not become a new, empty
  // database.
  const int code = m_connection.Open(m_path, TSqliteConnection::KReadWrite);
  if (code == KSqliteOk) return;
  // A new database reports SQLite's reason; an existing file that cannot be
  // opened is a general error.
  throw Result(created ? SqliteErrorCode(code) : KErrorGeneral);
}

// This is a plain INSERT into a table keyed by name, so a name can be set once in a file; a second
// time fails on the key.
void CSqliteMapFile::SetGlobal(const char* name, int64_t value) {
  TSqliteStatement statement;
  ThrowIfFailed(statement.Prepare(m_connection, KInsertGlobal));
  ThrowIfFailed(statement.BindText(1, name));
  ThrowIfFailed(statement.BindInt64(2, value));
  StepToDone(statement);
}

void CSqliteMapFile::SetGlobal(const char* name, const MString& value) {
  TSqliteStatement statement;
  ThrowIfFailed(statement.Prepare(m_connection, KInsertGlobal));
  ThrowIfFailed(statement.BindText(1, name));
  std::string buffer;
  ThrowIfFailed(BindText(statement, 2, value, buffer));
  StepToDone(statement);
}

// The name is the primary key, so one step gives the answer: a row holds the value, and done means
// that the name is absent, which is reported as KErrorCorrupt.
int64_t CSqliteMapFile::GetGlobalInt(const char* name) {
  TSqliteStatement statement;
  ThrowIfFailed(statement.Prepare(m_connection, KSelectGlobal));
  ThrowIfFailed(statement.BindText(1, name));
  const int code = statement.Step();
  if (code == KSqliteDone) throw Result(KErrorCorrupt);
  if (code != KSqliteRow) throw Result(SqliteErrorCode(code));
  return statement.ColumnInt64(0);
}

void CSqliteMapFile::GetGlobal(const char* name, MString& value) {
  TSqliteStatement statement;
  ThrowIfFailed(statement.Prepare(m_connection, KSelectGlobal));
  ThrowIfFailed(statement.BindText(1, name));
  const int code = statement.Step();
  if (code == KSqliteDone) throw Result(KErrorCorrupt);
  if (code != KSqliteRow) throw Result(SqliteErrorCode(code));
  const std::string_view text = statement.ColumnText(0);
  value.Set(text.data(), text.size());
}

Rect CSqliteMapFile::ReadExtent() {
  TSqliteStatement statement;
  ThrowIfFailed(statement.Prepare(m_connection, KSelectExtent));
  const int code = statement.Step();
  if (code == KSqliteDone) throw Result(KErrorCorrupt);
  if (code != KSqliteRow) throw Result(SqliteErrorCode(code));
  auto column = [&](int i) { return static_cast<int32_t>(statement.ColumnInt64(i)); };
  return Rect(column(0), column(1), column(2), column(3));
}

std::vector<String> CSqliteMapFile::ReadLayerNames() {
  TSqliteStatement statement;
  ThrowIfFailed(statement.Prepare(m_connection, KSelectLayers));
  std::vector<String> names;
  for (;;) {
    const int code = statement.Step();
    if (code == KSqliteDone) break;
    if (code != KSqliteRow) throw Result(SqliteErrorCode(code));
    const std::string_view name = statement.ColumnText(1);
    names.emplace_back(name.data(), name.size());
  }
  return names;
}

// The number has meaning only when compared with an earlier one from the same connection: a
// difference shows that another connection has committed to the file.
int64_t CSqliteMapFile::DataVersion() {
  TSqliteStatement& statement = Cached(m_dataVersion, m_connection, "PRAGMA data_version");
  TSqliteResetter resetter(statement);
  const int code = statement.Step();
  if (code != KSqliteRow) throw Result(SqliteErrorCode(code));
  return statement.ColumnInt64(0);
}

// Transactions do not nest: SQLite refuses BEGIN while one is open, so the caller must end the
// last one first.
void CSqliteMapFile::Begin() { ThrowIfFailed(m_connection.Exec("BEGIN")); }

void CSqliteMapFile::Commit() { ThrowIfFailed(m_connection.Exec("END")); }

// Some SQLite errors, such as a full disk, can end the transaction by themselves. ROLLBACK would
// then fail, so it is sent only while a transaction is open.
int CSqliteMapFile::RollBack() noexcept { return InTransaction() ? m_connection.Exec("ROLLBACK") : KSqliteOk; }

bool CSqliteMapFile::InTransaction() const noexcept { return m_connection.InTransaction(); }

// Prepares the statement on first use. A slot that is already prepared ignores the text passed in,
// so each slot must be used with the same text every time.
TSqliteStatement& CSqliteMapFile::Cached(TSqliteStatement& statement, const TSqliteConnection& connection,
                                         const char* sql) {
  if (!statement.IsPrepared()) ThrowIfFailed(statement.Prepare(connection, sql));
  return statement;
}

void CSqliteMapFile::InsertLayer(int64_t index, const MString& name) {
  TSqliteStatement statement;
  ThrowIfFailed(statement.Prepare(m_connection, KInsertLayer));
  ThrowIfFailed(statement.BindInt64(1, index));
  std::string buffer;
  ThrowIfFailed(BindText(statement, 2, name, buffer));
  StepToDone(statement);
}

// Writes the object row first, because a new id is known only after that, then the attributes and
// the bounds under the same id. Returns the bounds as stored, which may reach one unit further
// than the geometry's own box.
Rect CSqliteMapFile::InsertObject(int32_t objectType, int64_t layerIndex, const MPath& geometry,
                                  const MString& attributes, uint32_t featureInfo, uint64_t& id, bool replace) {
  m_geometryBytes.clear();
  VectorOutputStream geometryStream(m_geometryBytes);
  geometry.Write(geometryStream);

  TSqliteStatement& statement = id == 0   ? Cached(m_insertObject, m_connection, KInsertObject)
                                : replace ? Cached(m_replaceObject, m_connection, KReplaceObject)
                                          : Cached(m_insertObjectWithId, m_connection, KInsertObjectWithId);
  {
    TSqliteResetter resetter(statement);
    // The statement without an id has one parameter fewer, so the numbers are counted: the layer
    // is parameter 1 without an id and 2 with one, the geometry 4 or 5.
    int parameter = 1;
    if (id != 0) ThrowIfFailed(statement.BindInt64(parameter++, RowId(id)));
    ThrowIfFailed(statement.BindInt64(parameter++, layerIndex));
    ThrowIfFailed(statement.BindInt64(parameter++, objectType));
    ThrowIfFailed(statement.BindInt64(parameter++, featureInfo));
    ThrowIfFailed(statement.BindBlob(parameter, m_geometryBytes.data(), m_geometryBytes.size()));
    StepToDone(statement);
  }
  // LastInsertRowId must be asked before the attributes are written, since their inserts change
  // it.
  const int64_t rowId = id != 0 ? RowId(id) : m_connection.LastInsertRowId();
  id = static_cast<uint64_t>(rowId);

  // A replaced object takes its attributes and bounds with it.
  if (replace) DeleteAttributesAndBounds(rowId);
  WriteAttributes(rowId, attributes);

  Rect box = geometry.CBox();
  // A point or a straight horizontal or vertical line has a box without area, so both upper edges
  // grow by one: a point at 5, 7 is stored as 5 to 6 and 7 to 8. A coordinate already at the
  // largest 32-bit value stays, since adding one would overflow.
  if (box.minX >= box.maxX || box.minY >= box.maxY) {
    constexpr int32_t KMax = std::numeric_limits<int32_t>::max();
    if (box.maxX < KMax) box.maxX++;
    if (box.maxY < KMax) box.maxY++;
  }
  TSqliteStatement& bounds = Cached(m_insertBounds, m_connection, KInsertBounds);
  TSqliteResetter resetter(bounds);
  ThrowIfFailed(bounds.BindInt64(1, rowId));
  ThrowIfFailed(bounds.BindInt64(2, box.minX));
  ThrowIfFailed(bounds.BindInt64(3, box.maxX));
  ThrowIfFailed(bounds.BindInt64(4, box.minY));
  ThrowIfFailed(bounds.BindInt64(5, box.maxY));
  StepToDone(bounds);
  return box;
}

void CSqliteMapFile::WriteAttributes(int64_t id, const MString& attributes) {
  TSqliteStatement& statement = Cached(m_insertAttribute, m_connection, KInsertAttribute);
  TSqliteResetter resetter(statement);
  std::string key;
  std::string value;
  size_t position = 0;
  Text keyText;
  Text valueText;
  while (attributes.NextAttribute(position, keyText, valueText)) {
    // Attributes with an empty value are not stored, so they are absent when the object is read
    // back.
    if (valueText.IsEmpty()) continue;
    // SQLite accepts new bindings only after a stepped statement has been reset, so this is needed
    // from the second stored attribute on.
    statement.Reset();
    ThrowIfFailed(statement.BindInt64(1, id));
    // An empty name marks the label, which ReadAttributes recognises by the stored KLabelName and
    // puts back in front.
    if (keyText.IsEmpty())
      ThrowIfFailed(statement.BindText(2, KLabelName));
    else
      ThrowIfFailed(BindText(statement, 2, keyText, key));
    ThrowIfFailed(BindText(statement, 3, valueText, value));
    StepToDone(statement);
  }
}

void CSqliteMapFile::DeleteAttributesAndBounds(int64_t id) {
  for (TSqliteStatement* cache : {&m_deleteAttributesOfId, &m_deleteBoundsOfId}) {
    TSqliteStatement& statement =
        Cached(*cache, m_connection, cache == &m_deleteAttributesOfId ? KDeleteAttributesOfId : KDeleteBoundsOfId);
    TSqliteResetter resetter(statement);
    ThrowIfFailed(statement.BindInt64(1, id));
    StepToDone(statement);
  }
}

uint64_t CSqliteMapFile::DeleteObjectRange(uint64_t first, uint64_t last) {
  if (first > last) return 0;
  // Ids above the largest signed value are stored as negative row ids, so
  // an unsigned range that crosses that value is two signed ranges.
  constexpr uint64_t KLargestSigned = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
  struct SignedRange {
    int64_t first;
    int64_t last;
  };
  SignedRange ranges[2];
  size_t rangeCount = 0;
  // For example, first 5 and last 2^63 + 1 give the signed ranges 5 to the maximum and the minimum
  // to the minimum + 1. If both ends lie on the same side, the cast keeps their order and one
  // range is enough.
  if (first <= KLargestSigned && last > KLargestSigned) {
    ranges[rangeCount++] = {RowId(first), std::numeric_limits<int64_t>::max()};
    ranges[rangeCount++] = {std::numeric_limits<int64_t>::min(), RowId(last)};
  } else {
    ranges[rangeCount++] = {RowId(first), RowId(last)};
  }
  uint64_t count = 0;
  for (size_t i = 0; i < rangeCount; i++) {
    const SignedRange& range = ranges[i];
    ThrowIfFailed(SqliteExec2(m_connection, KDeleteObjects, range.first, range.last));
    // The count is read at once, because the next deletion would replace it.
    const int64_t deleted = m_connection.Changes();
    if (deleted <= 0) continue;
    count += static_cast<uint64_t>(deleted);
    ThrowIfFailed(SqliteExec2(m_connection, KDeleteAttributes, range.first, range.last));
    // An R-tree looks up a single id directly, but has to go through its entries for a range of
    // ids.
    if (range.first == range.last)
      ThrowIfFailed(SqliteExec(m_connection, KDeleteBoundsOfId, range.first));
    else
      ThrowIfFailed(SqliteExec2(m_connection, KDeleteBounds, range.first, range.last));
  }
  return count;
}

bool CSqliteMapFile::ReadObject(uint64_t id, TSqliteObjectRow& row) {
  TSqliteStatement statement;
  ThrowIfFailed(statement.Prepare(m_connection, KSelectObject));
  ThrowIfFailed(statement.BindInt64(1, RowId(id)));
  const int code = statement.Step();
  if (code == KSqliteDone) return false;
  if (code != KSqliteRow) throw Result(SqliteErrorCode(code));
  ReadRow(statement, row);
  return true;
}

// Binds in the order of KSearch, with the area's upper edge before its lower edge on each axis,
// because an object's lower bound is compared with the area's upper one. The statement is left
// unstepped for NextRow.
void CSqliteMapFile::PrepareSearch(TSqliteStatement& statement, const Rect& area, int64_t layerIndex) {
  ThrowIfFailed(statement.Prepare(m_connection, KSearch));
  ThrowIfFailed(statement.BindInt64(1, area.maxX));
  ThrowIfFailed(statement.BindInt64(2, area.minX));
  ThrowIfFailed(statement.BindInt64(3, area.maxY));
  ThrowIfFailed(statement.BindInt64(4, area.minY));
  ThrowIfFailed(statement.BindInt64(5, layerIndex));
}

bool CSqliteMapFile::NextRow(TSqliteStatement& statement, TSqliteObjectRow& row) {
  const int code = statement.Step();
  if (code == KSqliteDone) return false;
  if (code != KSqliteRow) throw Result(SqliteErrorCode(code));
  ReadRow(statement, row);
  return true;
}

// Columns are read by number, so KSelectObject and KSearch must both list id, layer, type,
// int_attrib and geometry in this order.
void CSqliteMapFile::ReadRow(const TSqliteStatement& statement, TSqliteObjectRow& row) {
  row.id = static_cast<uint64_t>(statement.ColumnInt64(0));
  row.layerIndex = statement.ColumnInt64(1);
  const int64_t objectType = statement.ColumnInt64(2);
  // The type is checked as 64 bits, before the cast, so that a large stored number is not cut down
  // to a valid one: 4294967296 would become 0.
  if (objectType < 0 || objectType > 2) throw Result(KErrorCorrupt);
  row.objectType = static_cast<int32_t>(objectType);
  row.featureInfo = static_cast<uint32_t>(statement.ColumnInt64(3));
  size_t length = 0;
  const uint8_t* blob = statement.ColumnBlob(4, length);
  // SQLite keeps a column's blob only until the statement moves on, so the geometry is read here,
  // before the next step.
  MemoryInputStream stream(blob, length);
  // Whatever Result the reader throws, the caller gets KErrorCorrupt for a geometry that cannot be
  // read; exceptions of other types pass through.
  try {
    row.geometry = Outline::Read(stream);
  } catch (const Result&) {
    throw Result(KErrorCorrupt);
  }
  ReadAttributes(row.id, row.attributes);
}

// Rebuilds the text that WriteAttributes takes apart: the label first, then for each attribute a
// zero character, the name, an equals sign and the value. The label Main Road with ref=A1 and
// lanes=2 becomes Main Road, zero, lanes=2, zero, ref=A1, since the rows come sorted by name.
void CSqliteMapFile::ReadAttributes(uint64_t id, String& attributes) {
  attributes.Clear();
  m_label.clear();
  TSqliteStatement& statement = Cached(m_selectAttributes, m_connection, KSelectAttributes);
  TSqliteResetter resetter(statement);
  ThrowIfFailed(statement.BindInt64(1, RowId(id)));
  for (;;) {
    const int code = statement.Step();
    if (code == KSqliteDone) break;
    if (code != KSqliteRow) throw Result(SqliteErrorCode(code));
    if (statement.ColumnIsNull(0) || statement.ColumnIsNull(1)) continue;
    const std::string_view name = statement.ColumnText(0);
    const std::string_view value = statement.ColumnText(1);
    // The label is set aside until the end, since names that sort before it would otherwise come
    // ahead of it in the text.
    if (name == KLabelName) {
      m_label.assign(value);
      continue;
    }
    const uint16_t separator = 0;
    attributes.Append(&separator, 1);
    AppendUtf8(attributes, name);
    const uint16_t equals = '=';
    attributes.Append(&equals, 1);
    AppendUtf8(attributes, value);
  }
  if (!m_label.empty()) attributes.Replace(0, 0, m_label.data(), m_label.size());
}

}  // namespace VeldspireCore
