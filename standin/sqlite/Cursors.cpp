// The SQLite client's cursors: their table, the state of each one's
// statement and row, and the calling thread's last SQLite failure.
#include "SqliteState.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <unordered_map>

static_assert(int{SQLITE_CLIENT_NO_ROW} == int{SqlEndOfRows},
              "past the last row the client gives the SQLBase client's code");

namespace sqlite_client {
namespace {

std::mutex tableLock;
std::unordered_map<uint16_t, std::shared_ptr<Cursor>> cursors;
uint16_t lastNumber = 0;

// The calling thread's last SQLite failure: sqlerr only gets the code, and a
// host asks for the text on the thread that saw the failure.
thread_local SqlReturn lastSqliteCode = 0;
thread_local char lastSqliteText[SqlErrorAreaSize];

// True when the statement, on its first row, may stay there through a
// re-execute: its read transaction is open, and outside WAL mode its shared
// lock keeps every writer from committing, so the row is still the current
// first row. A re-execute then costs no new transaction and no new load of
// the value. In WAL mode a writer can commit meanwhile, so it starts again.
// A bind resets the statement (SQLite binds only a reset one), so that the
// execute after it runs the statement anew.
bool FirstRowHolds(Cursor &c) {
  if (c.stepped != 1 || c.done) return false;
  if (!c.journalMode &&
      sqlite3_prepare_v2(c.db, "pragma journal_mode", -1, &c.journalMode,
                         nullptr) != SQLITE_OK)
    return false;
  bool holds = false;
  if (sqlite3_step(c.journalMode) == SQLITE_ROW) {
    const unsigned char *mode = sqlite3_column_text(c.journalMode, 0);
    holds = mode && std::strcmp(reinterpret_cast<const char *>(mode), "wal") != 0;
  }
  sqlite3_reset(c.journalMode);
  return holds;
}

}  // namespace

Cursor::~Cursor() {
  sqlite3_finalize(stmt);
  sqlite3_finalize(journalMode);
  sqlite3_close(db);
}

SqlReturn AddCursor(std::shared_ptr<Cursor> c, SqlCursor *number) {
  std::lock_guard<std::mutex> guard(tableLock);
  if (cursors.size() >= 65535) return SQLITE_CLIENT_TOO_MANY;
  uint16_t next = lastNumber;
  do {
    if (++next == 0) next = 1;
  } while (cursors.count(next));
  cursors.emplace(next, std::move(c));
  lastNumber = next;
  *number = next;
  return 0;
}

std::shared_ptr<Cursor> RemoveCursor(SqlCursor number) {
  std::lock_guard<std::mutex> guard(tableLock);
  auto it = cursors.find(number);
  if (it == cursors.end()) return nullptr;
  std::shared_ptr<Cursor> c = std::move(it->second);
  cursors.erase(it);
  return c;
}

std::shared_ptr<Cursor> Find(SqlCursor number) {
  std::lock_guard<std::mutex> guard(tableLock);
  auto it = cursors.find(number);
  return it == cursors.end() ? nullptr : it->second;
}

SqlReturn SqliteFailure(int rc, const char *message) {
  const SqlReturn code =
      static_cast<SqlReturn>(SQLITE_CLIENT_SQLITE_BASE + (rc & 0xff));
  lastSqliteCode = code;
  std::snprintf(lastSqliteText, sizeof lastSqliteText, "%s",
                message ? message : sqlite3_errstr(rc));
  return code;
}

SqlReturn SqliteFailure(int rc, sqlite3 *db) {
  return SqliteFailure(rc, db ? sqlite3_errmsg(db) : nullptr);
}

const char *LastSqliteText(SqlReturn code) {
  return code == lastSqliteCode ? lastSqliteText : nullptr;
}

const char *LongValue(Cursor &c, uint16_t item, uint32_t *length) {
  const void *data = sqlite3_column_blob(c.stmt, item - 1);  // before column_bytes
  *length = static_cast<uint32_t>(sqlite3_column_bytes(c.stmt, item - 1));
  return static_cast<const char *>(data);
}

SqlReturn CheckLongItem(const Cursor &c, uint16_t item) {
  if (item == 0 || !c.stmt || item > sqlite3_column_count(c.stmt))
    return SQLITE_CLIENT_BAD_ARGUMENT;
  if (!c.hasRow) return SQLITE_CLIENT_NO_CURRENT;
  return 0;
}

SqlReturn CheckListItem(const Cursor &c, uint8_t column) {
  if (!c.stmt) return SQLITE_CLIENT_NOT_COMPILED;
  if (column == 0 || column > sqlite3_column_count(c.stmt))
    return SQLITE_CLIENT_BAD_ARGUMENT;
  return 0;
}

void Finalize(Cursor &c) {
  sqlite3_finalize(c.stmt);
  c.stmt = nullptr;
  c.done = c.hasRow = false;
  c.readOffset = 0;
  c.row = c.stepped = 0;
  c.binds.clear();
}

void Reset(Cursor &c) {
  // reset's result repeats the last step's failure, which was reported.
  sqlite3_reset(c.stmt);
  c.stepped = 0;
  c.done = c.hasRow = false;
  c.readOffset = 0;
  c.row = 0;
}

void Restart(Cursor &c) {
  if (!FirstRowHolds(c)) return Reset(c);
  c.done = c.hasRow = false;
  c.readOffset = 0;
  c.row = 0;
}

SqlReturn FillBinds(Cursor &c) {
  for (const Bind &b : c.binds) {
    size_t placed = 0;
    uint8_t status = SqlStatusNull;
    // Checked first: column_text gives null for NULL and for want of memory.
    if (sqlite3_column_type(c.stmt, b.column) != SQLITE_NULL) {
      const unsigned char *text = sqlite3_column_text(c.stmt, b.column);
      if (!text)
        return SqliteFailure(SQLITE_NOMEM, sqlite3_errstr(SQLITE_NOMEM));
      const size_t bytes =
          static_cast<size_t>(sqlite3_column_bytes(c.stmt, b.column));
      placed = std::min<size_t>(bytes, b.size - 1u);
      std::memcpy(b.buffer, text, placed);
      status = placed < bytes ? SqlStatusCut : 0;
    }
    b.buffer[placed] = '\0';
    if (b.length) *b.length = static_cast<uint8_t>(placed);
    if (b.status) *b.status = status;
  }
  return 0;
}

}  // namespace sqlite_client
