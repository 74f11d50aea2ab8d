// The SQLite client: the client functions over SQLite, one read-only
// connection per cursor.
#define SQLAPI_EXPORT __attribute__((visibility("default")))
#include "UnitSqlApi.h"

#include "SqliteClient.h"

#include <sqlite3.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

static_assert(int{SQLITE_CLIENT_NO_ROW} == int{SqlEndOfRows},
              "past the last row the client gives the SQLBase client's code");

namespace {

// A select-list item bound by sqlssb, filled at each fetched row.
struct Bind {
  int column;  // from 0
  char *buffer;
  uint8_t size;
  uint8_t *length, *status;
};

struct Cursor {
  std::mutex lock;  // serves the cursor's calls one at a time
  sqlite3 *db = nullptr;
  sqlite3_stmt *stmt = nullptr;
  sqlite3_stmt *journalMode = nullptr;  // "pragma journal_mode", once needed
  bool closed = false;  // disconnected while a call waited for the lock
  bool done = false;    // stepped past the last row; SQLite would restart
  bool hasRow = false;
  uint32_t readOffset = 0;  // from 0; sqllsk's positions count from 1
  uint32_t row = 0;         // the current row's number since sqlexe, from 1
  uint32_t stepped = 0;     // rows the statement has stepped since its reset
  std::vector<Bind> binds;  // the statement's, gone with it

  Cursor() = default;
  Cursor(const Cursor &) = delete;
  Cursor &operator=(const Cursor &) = delete;
  // Whatever sqldis has not ended yet, as when sqlcnc fails after the open.
  ~Cursor() {
    sqlite3_finalize(stmt);
    sqlite3_finalize(journalMode);
    sqlite3_close(db);
  }
};

std::mutex tableLock;
std::unordered_map<uint16_t, std::shared_ptr<Cursor>> cursors;
uint16_t lastNumber = 0;

// The calling thread's last SQLite failure: sqlerr only gets the code, and a
// host asks for the text on the thread that saw the failure.
thread_local SqlReturn lastSqliteCode = 0;
thread_local char lastSqliteText[SqlErrorAreaSize];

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

// Runs a client call's work. Nothing but a failed allocation throws here in
// practice: it becomes SQLITE_CLIENT_NO_MEMORY, so that no exception leaves
// an exported function.
template <typename Work>
SqlReturn Guarded(Work work) noexcept {
  try {
    return work();
  } catch (...) {
    return SQLITE_CLIENT_NO_MEMORY;
  }
}

std::shared_ptr<Cursor> Find(SqlCursor number) {
  std::lock_guard<std::mutex> guard(tableLock);
  auto it = cursors.find(number);
  return it == cursors.end() ? nullptr : it->second;
}

// Runs `work` on the locked cursor, or gives "no such cursor".
template <typename Work>
SqlReturn WithCursor(SqlCursor number, Work work) {
  return Guarded([&]() -> SqlReturn {
    std::shared_ptr<Cursor> c = Find(number);
    if (!c) return SQLITE_CLIENT_NO_CURSOR;
    std::lock_guard<std::mutex> guard(c->lock);
    if (c->closed) return SQLITE_CLIENT_NO_CURSOR;
    return work(*c);
  });
}

// The current row's long value: its bytes (null when empty) and length.
const char *LongValue(Cursor &c, uint16_t item, uint32_t *length) {
  const void *data = sqlite3_column_blob(c.stmt, item - 1);  // before column_bytes
  *length = static_cast<uint32_t>(sqlite3_column_bytes(c.stmt, item - 1));
  return static_cast<const char *>(data);
}

// A long-value call's common checks: an item of the select list, of a
// current row.
SqlReturn CheckLongItem(const Cursor &c, uint16_t item) {
  if (item == 0 || !c.stmt || item > sqlite3_column_count(c.stmt))
    return SQLITE_CLIENT_BAD_ARGUMENT;
  if (!c.hasRow) return SQLITE_CLIENT_NO_CURRENT;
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

// The statement before its first row, its bindings kept.
void Reset(Cursor &c) {
  // reset's result repeats the last step's failure, which was reported.
  sqlite3_reset(c.stmt);
  c.stepped = 0;
  c.done = c.hasRow = false;
  c.readOffset = 0;
  c.row = 0;
}

// The statement from its first row again, which it may already be on.
void Restart(Cursor &c) {
  if (!FirstRowHolds(c)) return Reset(c);
  c.done = c.hasRow = false;
  c.readOffset = 0;
  c.row = 0;
}

// True when `text` is the canonical decimal form of a 64-bit integer, as
// SQLite writes one: an optional '-', digits without a leading zero ("0",
// not "-0"), within range. Its value goes to *value.
bool CanonicalInteger(const char *text, size_t size, sqlite3_int64 *value) {
  const bool negative = size > 0 && text[0] == '-';
  const size_t first = negative ? 1 : 0, digits = size - first;
  if (digits == 0 || digits > 19 || (text[first] == '0' && (digits > 1 || negative)))
    return false;
  uint64_t magnitude = 0;  // 19 digits fit
  for (size_t at = first; at < size; ++at) {
    if (text[at] < '0' || text[at] > '9') return false;
    magnitude = magnitude * 10 + static_cast<uint64_t>(text[at] - '0');
  }
  if (magnitude > (uint64_t{1} << 63) - (negative ? 0 : 1)) return false;
  *value = static_cast<sqlite3_int64>(negative ? 0 - magnitude : magnitude);
  return true;
}

// True when [p, end) holds only blanks, "-- " comments to the end of a line
// and "/* */" comments (one left open runs to the end, as in SQLite).
bool OnlyBlanksAndComments(const char *p, const char *end) {
  while (p < end) {
    if (*p && std::strchr(" \t\n\v\f\r", *p)) {
      ++p;
    } else if (end - p >= 2 && p[0] == '-' && p[1] == '-') {
      while (p < end && *p != '\n') ++p;
    } else if (end - p >= 2 && p[0] == '/' && p[1] == '*') {
      p += 2;
      while (p < end && !(end - p >= 2 && p[0] == '*' && p[1] == '/')) ++p;
      p = p < end ? p + 2 : end;
    } else {
      return false;
    }
  }
  return true;
}

// True when `text` holds `word`, case ignored.
bool Holds(const char *text, const char *word) {
  const size_t n = std::strlen(word);
  for (; *text; ++text)
    if (sqlite3_strnicmp(text, word, static_cast<int>(n)) == 0) return true;
  return false;
}

// The database type of an item declared `declared` (null: an expression, or
// a column declared without a type). A name of a date or a time is that, so
// that a host quotes its values; otherwise SQLite's affinity rules decide:
// INTEGER, REAL and NUMERIC affinity are numeric, TEXT and BLOB character.
uint8_t DatabaseType(const char *declared) {
  if (!declared) return SqlTypeCharacter;
  // The large objects, and SQLBase's own LONG VARCHAR and LONG BINARY.
  if (Holds(declared, "BLOB") || Holds(declared, "CLOB") || Holds(declared, "LONG"))
    return SqlTypeLong;
  const bool date = Holds(declared, "DATE"), time = Holds(declared, "TIME");
  if (Holds(declared, "TIMESTAMP") || (date && time)) return SqlTypeDateTime;
  if (date) return SqlTypeDate;
  if (time) return SqlTypeTime;
  if (Holds(declared, "INT")) return SqlTypeNumeric;
  if (Holds(declared, "CHAR") || Holds(declared, "TEXT") || !*declared)
    return SqlTypeCharacter;
  return SqlTypeNumeric;  // REAL ("REAL", "FLOA", "DOUB") or NUMERIC
}

// Fills every bound buffer from the current row: the item's text, cut to
// size - 1 bytes and zero-ended, or an empty text for NULL.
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

// A select-list item's checks: a compiled statement that has item `column`.
SqlReturn CheckListItem(const Cursor &c, uint8_t column) {
  if (!c.stmt) return SQLITE_CLIENT_NOT_COMPILED;
  if (column == 0 || column > sqlite3_column_count(c.stmt))
    return SQLITE_CLIENT_BAD_ARGUMENT;
  return 0;
}

// A copy of a connect string, DATABASE[/USER[/PASSWORD]], cut down to its
// database part. The user and password are of no use to SQLite, whose files
// have no users, so they are not checked; the copy is cleared when done, as
// it may hold a password.
class ConnectString {
 public:
  // Room for "./" too, so that the bytes never move and leave a copy behind.
  ConnectString(const char *connect, size_t length) {
    bytes_.reserve(length + 3);
    bytes_.assign(connect, connect + length);
    bytes_.push_back('\0');
  }
  ~ConnectString() {
    volatile char *p = bytes_.data();
    for (size_t i = 0; i < bytes_.size(); ++i) p[i] = 0;
  }
  ConnectString(const ConnectString &) = delete;
  ConnectString &operator=(const ConnectString &) = delete;

  // Cuts the string to its longest leading part, the whole or up to one of
  // its '/', that is ":memory:" or names an existing regular file. False when
  // no part does. The parts are tried from the shortest, and one that is no
  // folder ends the search, since no longer part can then exist: once the
  // database is found, no system call sees the user or the password.
  bool CutToDatabase() {
    const size_t length = bytes_.size() - 1;
    for (size_t end = 1; end <= length; ++end) {
      if (end < length && bytes_[end] != '/') continue;
      bytes_[end] = '\0';
      struct stat st;
      const bool exists = stat(bytes_.data(), &st) == 0;
      if (exists && S_ISDIR(st.st_mode)) {
        bytes_[end] = '/';
        continue;
      }
      if ((exists && S_ISREG(st.st_mode)) ||
          std::strcmp(bytes_.data(), ":memory:") == 0) {
        // The user and password, forgotten at once.
        std::fill(bytes_.begin() + end, bytes_.end(), '\0');
        return true;
      }
      return false;
    }
    return false;
  }

  // The database's name for sqlite3_open_v2. A file whose name starts
  // "file:" is named through "./", or SQLite, where built to take URIs,
  // would open the file the URI names instead.
  const char *Name() {
    if (std::strncmp(bytes_.data(), "file:", 5) == 0)
      bytes_.insert(bytes_.begin(), {'.', '/'});
    return bytes_.data();
  }

 private:
  std::vector<char> bytes_;
};

}  // namespace

extern "C" {

SqlReturn SQLAPI_CALL sqlcnc(SqlCursor *cursor, const char *connect,
                             uint16_t length) {
  if (!cursor) return SQLITE_CLIENT_BAD_ARGUMENT;
  *cursor = 0;
  // An empty name would be SQLite's private temporary database.
  if (!connect || !*connect) return SQLITE_CLIENT_BAD_ARGUMENT;
  return Guarded([&]() -> SqlReturn {
    ConnectString path(connect, length ? strnlen(connect, length)
                                       : std::strlen(connect));
    if (!path.CutToDatabase())
      return SqliteFailure(SQLITE_CANTOPEN, sqlite3_errstr(SQLITE_CANTOPEN));

    // The connection is the cursor's from the open on, so that it is closed
    // on every way out.
    auto c = std::make_shared<Cursor>();
    // Read-only and without SQLITE_OPEN_CREATE: a missing file stays missing.
    int rc = sqlite3_open_v2(path.Name(), &c->db, SQLITE_OPEN_READONLY, nullptr);
    if (rc == SQLITE_OK) {
      // SQLite opens lazily: reading the schema shows a file that is no
      // database now rather than at the first statement.
      sqlite3_stmt *probe = nullptr;
      rc = sqlite3_prepare_v2(c->db, "select 1 from sqlite_master limit 1", -1,
                              &probe, nullptr);
      sqlite3_finalize(probe);
    }
    if (rc != SQLITE_OK) return SqliteFailure(rc, c->db);
    sqlite3_busy_timeout(c->db, 5000);

    std::lock_guard<std::mutex> guard(tableLock);
    if (cursors.size() >= 65535) return SQLITE_CLIENT_TOO_MANY;
    // The next free number after the last one handed out; 0 is never one.
    uint16_t number = lastNumber;
    do {
      if (++number == 0) number = 1;
    } while (cursors.count(number));
    cursors.emplace(number, c);
    lastNumber = number;
    *cursor = number;
    return 0;
  });
}

SqlReturn SQLAPI_CALL sqldis(SqlCursor number) {
  return Guarded([&]() -> SqlReturn {
    std::shared_ptr<Cursor> c;
    {
      std::lock_guard<std::mutex> guard(tableLock);
      auto it = cursors.find(number);
      if (it == cursors.end()) return SQLITE_CLIENT_NO_CURSOR;
      c = it->second;
      cursors.erase(it);
    }
    std::lock_guard<std::mutex> guard(c->lock);
    Finalize(*c);
    sqlite3_finalize(c->journalMode);
    c->journalMode = nullptr;
    sqlite3_close(c->db);
    c->db = nullptr;
    c->closed = true;
    return 0;
  });
}

SqlReturn SQLAPI_CALL sqlcom(SqlCursor cur, const char *statement,
                             uint16_t length) {
  return WithCursor(cur, [&](Cursor &c) -> SqlReturn {
    if (!statement) return SQLITE_CLIENT_BAD_ARGUMENT;
    // SQLite reads no further than a zero byte either.
    const size_t size =
        length ? strnlen(statement, length) : std::strlen(statement);
    // The text this cursor has compiled: its statement serves again, as
    // after a re-execute, so that a host that asks for a row's length and
    // then has lobFetchColumn compile the same statement reads the row once.
    const char *compiled = c.stmt ? sqlite3_sql(c.stmt) : nullptr;
    if (compiled && std::strlen(compiled) == size &&
        std::memcmp(compiled, statement, size) == 0) {
      c.binds.clear();
      if (sqlite3_bind_parameter_count(c.stmt) == 0) {
        Restart(c);
      } else {
        // Its variables' binds go too, and with them the row they chose.
        Reset(c);
        sqlite3_clear_bindings(c.stmt);
      }
      return 0;
    }
    Finalize(c);  // a failed compile leaves no statement behind
    const char *tail = nullptr;
    const int rc = sqlite3_prepare_v2(c.db, statement, static_cast<int>(size),
                                      &c.stmt, &tail);
    if (rc != SQLITE_OK) {
      c.stmt = nullptr;
      return SqliteFailure(rc, c.db);
    }
    // Only blanks or comments: SQLite compiles nothing.
    if (!c.stmt) return SQLITE_CLIENT_NOT_COMPILED;
    // One statement per compile, as a server takes it: what follows the
    // first is refused, not run, and not silently dropped either.
    if (!OnlyBlanksAndComments(tail, statement + size)) {
      Finalize(c);
      return SQLITE_CLIENT_SECOND_STATEMENT;
    }
    return 0;
  });
}

SqlReturn SQLAPI_CALL sqlbnn(SqlCursor cur, uint8_t number, const char *data,
                             uint16_t length, uint8_t scale, uint8_t programType) {
  (void)scale;  // of no use to a text
  return WithCursor(cur, [&](Cursor &c) -> SqlReturn {
    if (!c.stmt) return SQLITE_CLIENT_NOT_COMPILED;
    if (number == 0 || !data || programType != SQLPSTR)
      return SQLITE_CLIENT_BAD_ARGUMENT;
    // The variable the statement names ":number"; SQLite numbers its
    // variables in the order they first appear, whatever their names.
    char name[8];
    std::snprintf(name, sizeof name, ":%u", unsigned{number});
    const int index = sqlite3_bind_parameter_index(c.stmt, name);
    if (index == 0) return SQLITE_CLIENT_BAD_ARGUMENT;
    // SQLite binds only a reset statement: the current row goes.
    Reset(c);
    const size_t size = length ? strnlen(data, length) : std::strlen(data);
    sqlite3_int64 integer;
    const int rc =
        CanonicalInteger(data, size, &integer)
            ? sqlite3_bind_int64(c.stmt, index, integer)
            : sqlite3_bind_text(c.stmt, index, data, static_cast<int>(size), SQLITE_TRANSIENT);
    return rc == SQLITE_OK ? SqlReturn{0} : SqliteFailure(rc, c.db);
  });
}

SqlReturn SQLAPI_CALL sqlexe(SqlCursor cur) {
  return WithCursor(cur, [&](Cursor &c) -> SqlReturn {
    if (!c.stmt) return SQLITE_CLIENT_NOT_COMPILED;
    Restart(c);
    return 0;
  });
}

SqlReturn SQLAPI_CALL sqlfet(SqlCursor cur) {
  return WithCursor(cur, [&](Cursor &c) -> SqlReturn {
    if (!c.stmt) return SQLITE_CLIENT_NOT_COMPILED;
    c.hasRow = false;
    c.readOffset = 0;
    if (c.done) return SQLITE_CLIENT_NO_ROW;
    // The statement may already be on the row, kept there by sqlexe.
    if (c.stepped <= c.row) {
      const int rc = sqlite3_step(c.stmt);
      if (rc != SQLITE_ROW) {
        c.done = true;
        if (rc == SQLITE_DONE) return SQLITE_CLIENT_NO_ROW;
        return SqliteFailure(rc, c.db);
      }
      ++c.stepped;
    }
    ++c.row;
    if (SqlReturn rc = FillBinds(c)) return rc;
    c.hasRow = true;
    return 0;
  });
}

SqlReturn SQLAPI_CALL sqlgls(SqlCursor cur, uint16_t item, uint32_t *length) {
  return WithCursor(cur, [&](Cursor &c) -> SqlReturn {
    if (!length) return SQLITE_CLIENT_BAD_ARGUMENT;
    if (SqlReturn rc = CheckLongItem(c, item)) return rc;
    LongValue(c, item, length);
    return 0;
  });
}

SqlReturn SQLAPI_CALL sqlrlo(SqlCursor cur, uint16_t item, char *area,
                             uint16_t size, uint16_t *delivered) {
  return WithCursor(cur, [&](Cursor &c) -> SqlReturn {
    if (!delivered) return SQLITE_CLIENT_BAD_ARGUMENT;
    *delivered = 0;
    // A read of 0 bytes would look like the end of the value.
    if (!area || size == 0) return SQLITE_CLIENT_BAD_ARGUMENT;
    if (SqlReturn rc = CheckLongItem(c, item)) return rc;
    uint32_t length;
    const char *data = LongValue(c, item, &length);
    if (c.readOffset >= length) return 0;
    uint32_t n = length - c.readOffset;
    if (n > size) n = size;
    std::memcpy(area, data + c.readOffset, n);
    c.readOffset += n;
    *delivered = static_cast<uint16_t>(n);
    return 0;
  });
}

SqlReturn SQLAPI_CALL sqlelo(SqlCursor cur) {
  return WithCursor(cur, [&](Cursor &c) -> SqlReturn {
    c.readOffset = 0;  // a new read starts at the first byte
    return 0;
  });
}

SqlReturn SQLAPI_CALL sqllsk(SqlCursor cur, uint16_t item, uint32_t position) {
  return WithCursor(cur, [&](Cursor &c) -> SqlReturn {
    if (position == 0) return SQLITE_CLIENT_BAD_ARGUMENT;
    if (SqlReturn rc = CheckLongItem(c, item)) return rc;
    // Past the end is allowed: the next read delivers nothing.
    c.readOffset = position - 1;
    return 0;
  });
}

// The heading and its length are left alone: no caller asks for them.
SqlReturn SQLAPI_CALL sqldes(SqlCursor cur, uint8_t column, uint8_t *type,
                             uint8_t *length, char *heading,
                             uint8_t *headingLength, uint8_t *precision,
                             uint8_t *scale) {
  (void)heading;
  (void)headingLength;
  return WithCursor(cur, [&](Cursor &c) -> SqlReturn {
    if (SqlReturn rc = CheckListItem(c, column)) return rc;
    if (type) *type = DatabaseType(sqlite3_column_decltype(c.stmt, column - 1));
    // SQLite keeps no widths: a declared VARCHAR(10) holds any length.
    if (length) *length = 0;
    if (precision) *precision = 0;
    if (scale) *scale = 0;
    return 0;
  });
}

SqlReturn SQLAPI_CALL sqlssb(SqlCursor cur, uint8_t column,
                             uint8_t programType, char *buffer, uint8_t size,
                             uint8_t scale, uint8_t *length, uint8_t *status) {
  (void)scale;  // of no use to a text
  return WithCursor(cur, [&](Cursor &c) -> SqlReturn {
    if (SqlReturn rc = CheckListItem(c, column)) return rc;
    // Room for the zero byte at least.
    if (programType != SQLPSTR || !buffer || size == 0)
      return SQLITE_CLIENT_BAD_ARGUMENT;
    const Bind bind{column - 1, buffer, size, length, status};
    auto same =
        std::find_if(c.binds.begin(), c.binds.end(),
                     [&](const Bind &b) { return b.column == bind.column; });
    if (same != c.binds.end())
      *same = bind;
    else
      c.binds.push_back(bind);
    return 0;
  });
}

SqlReturn SQLAPI_CALL sqlerr(SqlReturn code, char *area) {
  // Allocates nothing, and so throws nothing.
  if (!area) return SQLITE_CLIENT_BAD_ARGUMENT;
  char text[SqlErrorAreaSize];
  const char *fixed = nullptr;
  switch (code) {
    case 0: fixed = "no error"; break;
#define SQLITE_CLIENT_TEXT(name, number, message) \
    case SQLITE_CLIENT_##name: fixed = message; break;
    SQLITE_CLIENT_CODES(SQLITE_CLIENT_TEXT)
#undef SQLITE_CLIENT_TEXT
    default: break;
  }
  if (fixed) {
    std::snprintf(text, sizeof text, "%s", fixed);
  } else if (code > SQLITE_CLIENT_SQLITE_BASE &&
             code <= SQLITE_CLIENT_SQLITE_BASE + 0xff) {
    if (code == lastSqliteCode)
      std::memcpy(text, lastSqliteText, sizeof text);
    else
      std::snprintf(text, sizeof text, "%s",
                    sqlite3_errstr(code - SQLITE_CLIENT_SQLITE_BASE));
  } else {
    std::snprintf(text, sizeof text, "unknown return code %d", code);
  }
  // Always zero-terminated, so never more than the 256-byte area.
  std::memcpy(area, text, std::strlen(text) + 1);
  return 0;
}

}  // extern "C"
