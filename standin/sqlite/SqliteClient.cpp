// The SQLite client's exported functions: the client calls over SQLite, one
// read-only connection per cursor.
#include "SqliteState.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <memory>
#include <string>

using namespace sqlite_client;

extern "C" {

SqlReturn SQLAPI_CALL sqlcnc(SqlCursor *cursor, const char *connect,
                             uint16_t length) {
  if (!cursor) return SQLITE_CLIENT_BAD_ARGUMENT;
  *cursor = 0;
  // An empty name would be SQLite's private temporary database.
  if (!connect || !*connect) return SQLITE_CLIENT_BAD_ARGUMENT;
  return Guarded([&]() -> SqlReturn {
    Latency latency;
    if (SqlReturn rc = latency.Read()) return rc;
    latency.RoundTrip(Trip::Connect);
    ConnectString path(connect, length ? strnlen(connect, length)
                                       : std::strlen(connect));
    if (!path.CutToDatabase())
      return SqliteFailure(SQLITE_CANTOPEN, sqlite3_errstr(SQLITE_CANTOPEN));

    // A server's own bookkeeping takes no lock its clients share: SQLite's
    // count of its memory would have every connection's thread wait on one
    // mutex at each allocation. Refused, harmlessly, once SQLite has started.
    static std::once_flag quiet;
    std::call_once(quiet, [] { sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0); });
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
    c->latency = std::move(latency);

    return AddCursor(std::move(c), cursor);
  });
}

SqlReturn SQLAPI_CALL sqldis(SqlCursor number) {
  return Guarded([&]() -> SqlReturn {
    std::shared_ptr<Cursor> c = RemoveCursor(number);
    if (!c) return SQLITE_CLIENT_NO_CURSOR;
    std::lock_guard<std::mutex> guard(c->lock);
    c->latency.RoundTrip(Trip::Disconnect);
    Finalize(*c);
    sqlite3_finalize(c->journalMode);
    c->journalMode = nullptr;
    sqlite3_close(c->db);
    c->db = nullptr;
    c->closed = true;
    c->latency.WriteTrips();
    return 0;
  });
}

SqlReturn SQLAPI_CALL sqlcom(SqlCursor cur, const char *statement,
                             uint16_t length) {
  return WithCursor(cur, [&](Cursor &c) -> SqlReturn {
    c.latency.RoundTrip(Trip::Compile);
    c.latency.Executed();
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
    c.latency.RoundTrip(Trip::Execute);
    c.latency.Executed();
    if (!c.stmt) return SQLITE_CLIENT_NOT_COMPILED;
    Restart(c);
    return 0;
  });
}

SqlReturn SQLAPI_CALL sqlfet(SqlCursor cur) {
  return WithCursor(cur, [&](Cursor &c) -> SqlReturn {
    c.latency.Fetch();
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
    c.latency.RoundTrip(Trip::Read);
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
    c.latency.RoundTrip(Trip::Seek);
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
    if (const char *last = LastSqliteText(code))
      std::memcpy(text, last, sizeof text);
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
