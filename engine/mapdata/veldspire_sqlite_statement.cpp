/*
 * Wraps SQLite connections and prepared statements in owning handles that pass SQLite's own codes
 * back to the caller. A connection is opened first; statements are then prepared on its handle,
 * bound, stepped and read column by column, until a reset or finalise ends the run. Two helpers
 * carry out that path for a single step. Apart from the handles, a process-wide count under a
 * mutex decides when the library is initialised and shut down, so a use should be held from before
 * the first connection opens until after the last one closes.
 */
#include "mapdata/veldspire_sqlite_statement.h"

#include <sqlite3.h>

#include <mutex>

#include "base/veldspire_result.h"

namespace VeldspireCore {

// The header spells these values out so that it need not include sqlite3.h; a mismatch stops the
// build here.
static_assert(KSqliteOk == SQLITE_OK && KSqliteError == SQLITE_ERROR && KSqliteRow == SQLITE_ROW &&
              KSqliteDone == SQLITE_DONE);
static_assert(TSqliteConnection::KReadOnly == SQLITE_OPEN_READONLY &&
              TSqliteConnection::KReadWrite == SQLITE_OPEN_READWRITE &&
              TSqliteConnection::KCreate == SQLITE_OPEN_CREATE);

namespace {

// How long a connection waits for another connection's lock on the file.
constexpr int KBusyTimeoutMs = 5000;
// The largest part of a file that is read through a memory map.
constexpr const char* KMapSizePragma = "PRAGMA mmap_size = 268435456";

}  // namespace

TSqliteConnection& TSqliteConnection::operator=(TSqliteConnection&& other) noexcept {
  if (this != &other) {
    Close();
    m_db = other.m_db;
    other.m_db = nullptr;
  }
  return *this;
}

int TSqliteConnection::Open(const std::string& path, int flags) {
  // Any earlier connection is given up first, so a failed open leaves the object closed rather
  // than on the old file.
  Close();
  sqlite3* db = nullptr;
  int code = sqlite3_open_v2(path.c_str(), &db, flags, nullptr);
  if (code != SQLITE_OK) {
    // The handle is allocated even when opening fails; it must be closed.
    sqlite3_close_v2(db);
    return code;
  }
  // From here on codes carry detail in their higher bits: a busy file may report 261 instead of 5,
  // so a test for a primary code has to mask with 0xFF.
  sqlite3_extended_result_codes(db, 1);
  sqlite3_busy_timeout(db, KBusyTimeoutMs);
  // Reading pages through a memory map instead of copying them in saves
  // most of the cost of a spatial search.
  sqlite3_exec(db, KMapSizePragma, nullptr, nullptr, nullptr);
  m_db = db;
  return SQLITE_OK;
}

void TSqliteConnection::Close() noexcept {
  if (m_db) {
    // The v2 form accepts statements that are not yet finalised: SQLite then keeps the connection
    // alive until the last of them is gone.
    sqlite3_close_v2(m_db);
    m_db = nullptr;
  }
}

int TSqliteConnection::Exec(const char* sql) noexcept { return sqlite3_exec(m_db, sql, nullptr, nullptr, nullptr); }

int64_t TSqliteConnection::LastInsertRowId() const noexcept { return sqlite3_last_insert_rowid(m_db); }

int64_t TSqliteConnection::Changes() const noexcept { return sqlite3_changes64(m_db); }

// SQLite leaves autocommit mode at BEGIN and returns to it at the end of the transaction,
// including when an error such as a full disk makes it roll back by itself.
bool TSqliteConnection::InTransaction() const noexcept { return m_db && sqlite3_get_autocommit(m_db) == 0; }

TSqliteStatement& TSqliteStatement::operator=(TSqliteStatement&& other) noexcept {
  if (this != &other) {
    Finalize();
    m_statement = other.m_statement;
    other.m_statement = nullptr;
  }
  return *this;
}

int TSqliteStatement::Prepare(const TSqliteConnection& connection, const char* sql) noexcept {
  Finalize();
  // The length of -1 reads up to the terminating NUL. Only the first statement in the text is
  // compiled, so scripts of several statements belong in Exec.
  return sqlite3_prepare_v2(connection.Handle(), sql, -1, &m_statement, nullptr);
}

void TSqliteStatement::Finalize() noexcept {
  if (m_statement) {
    sqlite3_finalize(m_statement);
    m_statement = nullptr;
  }
}

int TSqliteStatement::BindInt64(int index, int64_t value) noexcept {
  return sqlite3_bind_int64(m_statement, index, value);
}

int TSqliteStatement::BindText(int index, std::string_view utf8) noexcept {
  // A non-null pointer binds empty text rather than NULL.
  return sqlite3_bind_text64(m_statement, index, utf8.data() ? utf8.data() : "", utf8.size(), SQLITE_TRANSIENT,
                             SQLITE_UTF8);
}

int TSqliteStatement::BindBlob(int index, const uint8_t* data, size_t length) noexcept {
  // A null pointer would bind NULL instead of an empty blob. The byte is static because
  // SQLITE_STATIC makes SQLite keep the pointer after this call returns.
  static const uint8_t KEmpty = 0;
  return sqlite3_bind_blob64(m_statement, index, data ? data : &KEmpty, length, SQLITE_STATIC);
}

int TSqliteStatement::Step() noexcept { return sqlite3_step(m_statement); }

// The code that sqlite3_reset returns repeats the failure of the last step, which Step has already
// reported, so it is dropped.
void TSqliteStatement::Reset() noexcept { sqlite3_reset(m_statement); }

void TSqliteStatement::ClearBindings() noexcept { sqlite3_clear_bindings(m_statement); }

bool TSqliteStatement::ColumnIsNull(int column) const noexcept {
  return sqlite3_column_type(m_statement, column) == SQLITE_NULL;
}

int64_t TSqliteStatement::ColumnInt64(int column) const noexcept { return sqlite3_column_int64(m_statement, column); }

std::string_view TSqliteStatement::ColumnText(int column) const noexcept {
  const unsigned char* text = sqlite3_column_text(m_statement, column);
  if (!text) return {};
  // The length is asked for after the text, since fetching the text may convert the value and
  // change its byte count.
  return std::string_view(reinterpret_cast<const char*>(text),
                          static_cast<size_t>(sqlite3_column_bytes(m_statement, column)));
}

const uint8_t* TSqliteStatement::ColumnBlob(int column, size_t& length) const noexcept {
  const void* data = sqlite3_column_blob(m_statement, column);
  // SQLite gives a null pointer for a zero-length blob too; ColumnIsNull tells it from a NULL
  // column.
  length = data ? static_cast<size_t>(sqlite3_column_bytes(m_statement, column)) : 0;
  return static_cast<const uint8_t*>(data);
}

int SqliteExec(const TSqliteConnection& connection, const char* sql, int64_t value, TSqliteStatement* kept) noexcept {
  TSqliteStatement statement;
  int code = statement.Prepare(connection, sql);
  if (code == SQLITE_OK) code = statement.BindInt64(1, value);
  if (code == SQLITE_OK) {
    code = statement.Step();
    if (code == SQLITE_ROW || code == SQLITE_DONE) code = SQLITE_OK;
  }
  // On failure `kept` is left untouched, and the local statement is finalised on return.
  if (code != SQLITE_OK) return code;
  if (kept)
    *kept = std::move(statement);
  else
    statement.ClearBindings();
  return SQLITE_OK;
}

int SqliteExec2(const TSqliteConnection& connection, const char* sql, int64_t value1, int64_t value2) noexcept {
  TSqliteStatement statement;
  int code = statement.Prepare(connection, sql);
  if (code == SQLITE_OK) code = statement.BindInt64(1, value1);
  if (code == SQLITE_OK) code = statement.BindInt64(2, value2);
  if (code == SQLITE_OK) {
    // One step completes an INSERT, UPDATE or DELETE; any further rows of a query are dropped with
    // the statement.
    code = statement.Step();
    if (code == SQLITE_ROW || code == SQLITE_DONE) code = SQLITE_OK;
  }
  return code;
}

namespace {

// The process-wide count of library uses, with the number of times it
// started and stopped the library. A mutex guards them, since accessors
// and databases may be made and destroyed on different threads.
std::mutex TheSqliteUserMutex;
int32_t TheSqliteUserCount = 0;
int32_t TheSqliteInitializeCount = 0;
int32_t TheSqliteShutdownCount = 0;

}  // namespace

TSqliteLibraryUse::TSqliteLibraryUse() {
  std::lock_guard<std::mutex> lock(TheSqliteUserMutex);
  if (TheSqliteUserCount == 0) {
    const int code = sqlite3_initialize();
    if (code != SQLITE_OK) throw Result(SqliteErrorCode(code));
    TheSqliteInitializeCount++;
  }
  // Counted only after initialising succeeded, so a throw leaves the count at 0 and the next use
  // tries again.
  TheSqliteUserCount++;
}

TSqliteLibraryUse::~TSqliteLibraryUse() {
  std::lock_guard<std::mutex> lock(TheSqliteUserMutex);
  // The lock is held through the shutdown, so a new use on another thread waits and then
  // initialises afresh. With two uses the count goes 2, 1, 0 and only the second destructor shuts
  // the library down.
  if (--TheSqliteUserCount == 0) {
    sqlite3_shutdown();
    TheSqliteShutdownCount++;
  }
}

int32_t TSqliteLibraryUse::UserCount() noexcept {
  std::lock_guard<std::mutex> lock(TheSqliteUserMutex);
  return TheSqliteUserCount;
}

int32_t TSqliteLibraryUse::InitializeCount() noexcept {
  std::lock_guard<std::mutex> lock(TheSqliteUserMutex);
  return TheSqliteInitializeCount;
}

int32_t TSqliteLibraryUse::ShutdownCount() noexcept {
  std::lock_guard<std::mutex> lock(TheSqliteUserMutex);
  return TheSqliteShutdownCount;
}

}  // namespace VeldspireCore
