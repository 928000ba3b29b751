// Owning handles of SQLite connections and prepared statements, used by the
// SQLite map database. The SQLite header stays in the .cpp file: the handle
// types are only declared here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

struct sqlite3;
struct sqlite3_stmt;

namespace VeldspireCore {

class MString;

// SQLite's own result codes that the map database tests for.
constexpr int KSqliteOk = 0;
constexpr int KSqliteError = 1;
constexpr int KSqliteRow = 100;
constexpr int KSqliteDone = 101;

// One open database connection, closed by the destructor.
class TSqliteConnection {
 public:
  TSqliteConnection() noexcept = default;
  TSqliteConnection(TSqliteConnection&& other) noexcept : m_db(other.m_db) { other.m_db = nullptr; }
  TSqliteConnection& operator=(TSqliteConnection&& other) noexcept;
  TSqliteConnection(const TSqliteConnection&) = delete;
  TSqliteConnection& operator=(const TSqliteConnection&) = delete;
  ~TSqliteConnection() { Close(); }

  // Opens the file with the sqlite3_open_v2 flags, turns on extended
  // result codes, sets a busy timeout so that connections to one file wait
  // for each other's locks, and reads the file through a memory map.
  // Returns 0 or the SQLite code; on failure the connection stays closed.
  int Open(const std::string& path, int flags);
  void Close() noexcept;
  bool IsOpen() const noexcept { return m_db != nullptr; }
  sqlite3* Handle() const noexcept { return m_db; }

  // Runs SQL text without parameters; 0 or the SQLite code.
  int Exec(const char* sql) noexcept;
  // The row id of the latest successful insert on this connection.
  int64_t LastInsertRowId() const noexcept;
  // The number of rows the latest statement changed.
  int64_t Changes() const noexcept;
  // True while a transaction begun with BEGIN is open.
  bool InTransaction() const noexcept;

  // Flags of sqlite3_open_v2.
  static constexpr int KReadOnly = 0x01;
  static constexpr int KReadWrite = 0x02;
  static constexpr int KCreate = 0x04;

 private:
  sqlite3* m_db = nullptr;
};

// One prepared statement, finalised by the destructor. The Bind and Step
// functions return 0 (or, for Step, KSqliteRow / KSqliteDone) or the
// SQLite code; values are bound by 1-based parameter index.
class TSqliteStatement {
 public:
  TSqliteStatement() noexcept = default;
  TSqliteStatement(TSqliteStatement&& other) noexcept : m_statement(other.m_statement) { other.m_statement = nullptr; }
  TSqliteStatement& operator=(TSqliteStatement&& other) noexcept;
  TSqliteStatement(const TSqliteStatement&) = delete;
  TSqliteStatement& operator=(const TSqliteStatement&) = delete;
  ~TSqliteStatement() { Finalize(); }

  // Finalises any current statement and prepares the text on the
  // connection; 0 or the SQLite code (the statement is then empty).
  int Prepare(const TSqliteConnection& connection, const char* sql) noexcept;
  void Finalize() noexcept;
  bool IsPrepared() const noexcept { return m_statement != nullptr; }

  int BindInt64(int index, int64_t value) noexcept;
  // Binds UTF-8 text, copied by SQLite.
  int BindText(int index, std::string_view utf8) noexcept;
  // Binds bytes that must stay unchanged until the statement is stepped.
  int BindBlob(int index, const uint8_t* data, size_t length) noexcept;

  int Step() noexcept;
  // Makes the statement ready to run again; the bindings stay.
  void Reset() noexcept;
  void ClearBindings() noexcept;

  // Columns of the current row, 0-based. A null column reads as 0, as
  // empty text or as an empty blob.
  bool ColumnIsNull(int column) const noexcept;
  int64_t ColumnInt64(int column) const noexcept;
  std::string_view ColumnText(int column) const noexcept;
  // The blob's bytes; they stay valid until the next Step, Reset or
  // Finalize.
  const uint8_t* ColumnBlob(int column, size_t& length) const noexcept;

 private:
  sqlite3_stmt* m_statement = nullptr;
};

// Resets a statement when it leaves scope, so that a reused statement never
// keeps its read lock on the file.
class TSqliteResetter {
 public:
  explicit TSqliteResetter(TSqliteStatement& statement) noexcept : m_statement(statement) {}
  TSqliteResetter(const TSqliteResetter&) = delete;
  TSqliteResetter& operator=(const TSqliteResetter&) = delete;
  ~TSqliteResetter() { m_statement.Reset(); }

 private:
  TSqliteStatement& m_statement;
};

// Runs a statement with the value bound to parameter 1 as a 64-bit integer
// and steps it once; a row or done counts as success. With `kept` the
// still-open statement is handed to the caller (positioned on the first
// row, if any), otherwise it is finalised. Returns 0 or the SQLite code of
// the failing call.
int SqliteExec(const TSqliteConnection& connection, const char* sql, int64_t value,
               TSqliteStatement* kept = nullptr) noexcept;
// The same with two values bound to parameters 1 and 2; the statement is
// always finalised.
int SqliteExec2(const TSqliteConnection& connection, const char* sql, int64_t value1, int64_t value2) noexcept;

// One use of the SQLite library. The first use in the process initialises
// the library and the last one to go shuts it down. Accessors and databases
// each hold a use, so that the library stays up while any connection is
// open. Construction throws SqliteErrorCode when initialising fails.
class TSqliteLibraryUse {
 public:
  TSqliteLibraryUse();
  TSqliteLibraryUse(const TSqliteLibraryUse&) : TSqliteLibraryUse() {}
  TSqliteLibraryUse& operator=(const TSqliteLibraryUse&) noexcept { return *this; }
  ~TSqliteLibraryUse();

  // The number of uses held in the process.
  static int32_t UserCount() noexcept;
  // How many times the library was initialised and shut down by uses.
  static int32_t InitializeCount() noexcept;
  static int32_t ShutdownCount() noexcept;
};

}  // namespace VeldspireCore
