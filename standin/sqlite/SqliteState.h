// What the SQLite client's files share: the latency mode (Latency.cpp), the
// cursors and their table (Cursors.cpp), the readings of SQL texts and
// declared types (SqlText.cpp) and the connect string (ConnectString.cpp),
// which the exported functions (SqliteClient.cpp) are made of. The first
// include of each of them, so that every one declares the exported
// functions alike.
#ifndef SQLITE_STATE_H
#define SQLITE_STATE_H

#define SQLAPI_EXPORT __attribute__((visibility("default")))
#include "UnitSqlApi.h"

#include "SqliteClient.h"

#include <sqlite3.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace sqlite_client {

// ------------------------------------------------------------ latency

// The calls a client over a network would send to the server, in the order
// the trips file lists them.
enum class Trip { Connect, Compile, Execute, Fetch, Read, Seek, Disconnect, Count };

// A cursor's latency mode (Latency.cpp), read from the environment at its
// sqlcnc, and the round trips its calls made.
struct Latency {
  uint32_t roundTrip = 0;  // microseconds each trip waits first
  uint32_t fetchRows = 1;  // rows one fetch trip brings
  std::string tripsFile;   // where sqldis appends the counts; "" for none
  uint64_t trips[static_cast<int>(Trip::Count)] = {};
  uint64_t fetches = 0;    // fetches since the last sqlexe or sqlcom

  // Reads LOBFETCH_STANDIN_RTT_US, LOBFETCH_STANDIN_FETCH_ROWS and
  // LOBFETCH_STANDIN_TRIPS_FILE: 0, or SQLITE_CLIENT_BAD_SETTING when one
  // is malformed or the trips file cannot be opened to append to.
  SqlReturn Read();
  // A call of `kind` crosses the network: counted, after the wait.
  void RoundTrip(Trip kind);
  // A fetch: a round trip for the first after an execute and every
  // fetchRows-th after it, the rows between coming from its buffer.
  void Fetch();
  // The next fetch is the first of a new execute.
  void Executed() { fetches = 0; }
  // Appends the counts as one line to the trips file, if there is one.
  // Allocates nothing; a write that fails is lost.
  void WriteTrips() const;
};

// ------------------------------------------------------------ cursors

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
  Latency latency;

  Cursor() = default;
  Cursor(const Cursor &) = delete;
  Cursor &operator=(const Cursor &) = delete;
  // Whatever sqldis has not ended yet, as when sqlcnc fails after the open.
  ~Cursor();
};

// Files `c` under a new number, the next free one after the last handed
// out (0 is never one): 0, or SQLITE_CLIENT_TOO_MANY.
SqlReturn AddCursor(std::shared_ptr<Cursor> c, SqlCursor *number);
// Takes cursor `number` out of the table: the cursor, or null when there
// is none. Calls that hold it already end before the cursor does.
std::shared_ptr<Cursor> RemoveCursor(SqlCursor number);
// Cursor `number`, or null when there is none.
std::shared_ptr<Cursor> Find(SqlCursor number);

// SQLite's result code `rc` as the client's code, its text kept for the
// calling thread's sqlerr: `message`, or SQLite's generic text when null.
SqlReturn SqliteFailure(int rc, const char *message);
SqlReturn SqliteFailure(int rc, sqlite3 *db);
// The calling thread's text of `code`, kept by SqliteFailure, or null when
// its last failure had another code.
const char *LastSqliteText(SqlReturn code);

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
const char *LongValue(Cursor &c, uint16_t item, uint32_t *length);
// A long-value call's common checks: an item of the select list, of a
// current row.
SqlReturn CheckLongItem(const Cursor &c, uint16_t item);
// A select-list item's checks: a compiled statement that has item `column`.
SqlReturn CheckListItem(const Cursor &c, uint8_t column);

// Ends the statement, its binds and its row.
void Finalize(Cursor &c);
// The statement before its first row, its bindings kept.
void Reset(Cursor &c);
// The statement from its first row again, which it may already be on.
void Restart(Cursor &c);
// Fills every bound buffer from the current row: the item's text, cut to
// size - 1 bytes and zero-ended, or an empty text for NULL.
SqlReturn FillBinds(Cursor &c);

// ------------------------------------------------------------ SQL texts

// True when `text` is the canonical decimal form of a 64-bit integer, as
// SQLite writes one: an optional '-', digits without a leading zero ("0",
// not "-0"), within range. Its value goes to *value.
bool CanonicalInteger(const char *text, size_t size, sqlite3_int64 *value);
// True when [p, end) holds only blanks, "-- " comments to the end of a line
// and "/* */" comments (one left open runs to the end, as in SQLite).
bool OnlyBlanksAndComments(const char *p, const char *end);
// The database type of an item declared `declared` (null: an expression, or
// a column declared without a type).
uint8_t DatabaseType(const char *declared);

// ------------------------------------------------------ connect string

// A copy of a connect string, DATABASE[/USER[/PASSWORD]], cut down to its
// database part. The user and password are of no use to SQLite, whose files
// have no users, so they are not checked; the copy is cleared when done, as
// it may hold a password.
class ConnectString {
 public:
  ConnectString(const char *connect, size_t length);
  ~ConnectString();
  ConnectString(const ConnectString &) = delete;
  ConnectString &operator=(const ConnectString &) = delete;

  // Cuts the string to its longest leading part, the whole or up to one of
  // its '/', that is ":memory:" or names an existing regular file. False when
  // no part does. The parts are tried from the shortest, and one that is no
  // folder ends the search, since no longer part can then exist: once the
  // database is found, no system call sees the user or the password.
  bool CutToDatabase();

  // The database's name for sqlite3_open_v2. A file whose name starts
  // "file:" is named through "./", or SQLite, where built to take URIs,
  // would open the file the URI names instead.
  const char *Name();

 private:
  std::vector<char> bytes_;
};

}  // namespace sqlite_client

#endif  // SQLITE_STATE_H
