// What the scripted client's files share: its state, the gate every call
// goes through (Gate.cpp), the rows file and the settings (Settings.cpp) and
// the statement classifier (Statements.cpp). The first include of each of
// them, so that every one declares the exported functions alike.
#ifndef SCRIPTED_STATE_H
#define SCRIPTED_STATE_H

#define SCRIPTED_BUILD
#if defined(_WIN32)
#define SQLAPI_EXPORT __declspec(dllexport)
#else
#define SQLAPI_EXPORT __attribute__((visibility("default")))
#endif

#include "ScriptedClient.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "UnitSqlApi.h"

namespace scripted {

// The five kinds of statement (ScriptedClient.h): one compiled while there
// are no rows, served the cursor's own row; with rows, a keys query, a value
// query, a range query or a duplicates query.
enum class Query { Own, Keys, Value, Range, Duplicates };

// A row of the table that keys and value queries are served from. A cursor
// holds on to the row it serves, which thus outlives rows replaced meanwhile.
struct Row {
  int kind;  // SCRIPTED_KEY, SCRIPTED_NULL_KEY, SCRIPTED_FAILING_KEY or SCRIPTED_SHORT_KEY
  std::string key, value;
};
using RowPointer = std::shared_ptr<const Row>;

// A buffer that sqlssb bound item 1 to.
struct BoundBuffer {
  char *buffer;
  uint8_t size;
  uint8_t *length, *status;
};

struct Cursor {
  bool hasValue = false;  // the cursor's own row, served while there are no rows
  std::string value;
  bool lengthSet = false;
  uint32_t reportedLength = 0;
  uint32_t chunk = 0, claim = 0;
  bool compiled = false, executed = false, fetched = false, current = false;
  uint64_t position = 0;  // 0-based index of the next byte to read
  uint16_t positionItem = 1;  // the item `position` is in
  std::map<std::string, uint32_t> calls;  // calls so far, by function
  Query query = Query::Own;
  bool keyBound = false;   // value query: its key is bind variable :1
  bool ordered = false;    // keys query: "order by", its rows taken at sqlexe
  uint32_t fetches = 0;    // sqlfet calls since the last sqlexe call
  std::map<uint8_t, std::string> variables;  // sqlbnn's texts, by number
  // A value query's rows, taken at sqlcom or sqlexe, and a range, ordered
  // keys or duplicates query's, taken at sqlexe; any other keys query serves
  // the rows as they are.
  std::vector<RowPointer> selected;
  RowPointer row;          // the current row of any query but Own
  size_t nextRow = 0;      // the row the next sqlfet takes
  bool bufferBound = false;
  BoundBuffer bound{};
  bool nullBound = false;  // a range query's item 3
  BoundBuffer nullBuffer{};

  // Whether the long-value calls and sqldes take `item`: 1, or also 2 for a
  // range query.
  bool HasItem(uint16_t item) const { return item == 1 || (item == 2 && query == Query::Range); }
  // Whether item `item` is the row's value rather than its key.
  bool IsValue(uint16_t item) const {
    return query == Query::Value || (query == Query::Range && item == 2);
  }
  // The bytes the long-value calls read of `item`; only with a current row.
  const std::string &LongValue(uint16_t item) const {
    if (query == Query::Own) return value;
    return IsValue(item) ? row->value : row->key;
  }
};

// A call to fail: the nth of `function` on `cursor`.
struct Rule {
  uint16_t cursor;
  std::string function;
  uint32_t nth;
  int16_t code;
};

struct ErrorText {
  bool silent = false;
  std::string text;
};

struct State {
  std::mutex lock;
  std::map<uint16_t, Cursor> cursors;
  std::vector<Rule> rules;
  std::map<int16_t, ErrorText> texts;
  bool recording = true;
  std::vector<ScriptedCall> log;
  std::map<uint32_t, std::string> statements;  // by log index
  uint16_t lastCursor = 0;  // the last cursor sqlcnc handed out
  bool connected = false;
  std::string connectString;  // of the last sqlcnc
  bool hasRows = false;  // a rows file was read or a row added
  std::vector<RowPointer> rows;
  std::string rowsFile;  // the rows file `rows` are, as it was then: "" for none
  uint8_t keyType = SqlTypeCharacter;
  uint8_t seekOrigin = 1;  // sqllsk's position of the first byte
  int keyCompare = SCRIPTED_COMPARE_BYTES;
  uint32_t readDelay = 0;  // milliseconds each sqlrlo sleeps first
  // The rows that replace `rows` at range query sqlexe number `stagedAt`
  // (from 1, counted in `rangeExecutes`), or at the next once that passed.
  bool staging = false;  // scripted_add_row adds to `staged`
  std::optional<std::vector<RowPointer>> staged;
  uint32_t stagedAt = 0;
  uint32_t rangeExecutes = 0;  // range queries' sqlexe calls served
  // The later rows file and its number as staged or applied: "" for none.
  std::string laterFile;
  uint32_t roundTrip = 0;  // microseconds each round trip waits
  uint32_t fetchRows = 1;  // the rows one fetch's trip brings
  uint32_t trips = 0;      // round trips since the reset
};

// The one state of the client, shared by every cursor and thread.
State &Shared();

// ------------------------------------------------------------ the gate

// The round trip that a call of `function` on cursor `number` makes, if it
// makes one (ScriptedClient.h): counted, then waited for with the lock not
// held. sqlexe starts its cursor's count of fetches again, which says which
// sqlfet makes a trip.
void RoundTrip(const char *function, uint16_t number);

// A client call being served: counted under its cursor, recorded, and
// checked against the rules. Made with the lock held; a call that cannot be
// recorded for want of memory is not counted either.
struct Call {
  State &state;
  Cursor &cursor;  // made on its first call, erased by sqldis
  ScriptedCall record{};
  size_t logIndex = SIZE_MAX;  // the record's place in the log, if recorded
  bool ruled = false;          // a rule fails the call

  Call(State &shared, const char *function, uint16_t number, uint16_t item, uint32_t arg);
  // The call's result and what it stored, into its record.
  SqlReturn done(SqlReturn code, uint32_t out = 0);
};

// Up to size - 1 bytes of `text` and a zero byte into `out`; its length.
uint32_t CopyOut(const std::string &text, char *out, uint32_t size);

// Runs `work(state)` with the lock held. Only a failed allocation throws in
// this client (std::bad_alloc, or std::length_error for a size none can
// meet): it gives `failed`, so that no exception leaves an exported function.
template <typename Result, typename Work>
Result Guarded(Result failed, Work work) noexcept {
  try {
    State &state = Shared();
    std::lock_guard<std::mutex> hold(state.lock);
    return work(state);
  } catch (...) {
    return failed;
  }
}

// A control function that returns nothing: on failure the state stays as it
// was, since each one changes it only once all it needs is allocated.
template <typename Work>
void Control(Work work) noexcept {
  Guarded(0, [&](State &state) {
    work(state);
    return 0;
  });
}

// Serves a client call with the lock held: counts and records it, returns a
// failing rule's code, or else runs `work(call)`, which ends with call.done.
// Work that runs out of memory leaves nothing half-done that a later call
// would meet, and the call returns SCRIPTED_NO_MEMORY.
template <typename Work>
SqlReturn Serve(State &state, const char *function, uint16_t number, uint16_t item,
                uint32_t arg, Work work) {
  Call call(state, function, number, item, arg);
  if (call.ruled) return call.record.result;
  try {
    return work(call);
  } catch (...) {
    return call.done(SCRIPTED_NO_MEMORY);
  }
}

// The gate of every client call. sqlcnc, whose cursor is the next number,
// picks it under the lock and goes through Guarded and Serve itself.
template <typename Work>
SqlReturn Scripted(const char *function, uint16_t number, uint16_t item, uint32_t arg,
                   Work work) {
  return Guarded(SqlReturn{SCRIPTED_NO_MEMORY}, [&](State &state) {
    return Serve(state, function, number, item, arg, work);
  });
}

// --------------------------------------------- files and settings

// The whole of file `path`, into `out`; false if it cannot be read.
bool ReadFile(const char *path, std::string &out);
// `data` as the whole of file `path`; false if it cannot be written.
bool WriteFile(const char *path, const std::string &data);
// The environment variable `name`, or null when unset or empty.
const char *Setting(const char *name);

// What sqlcnc reads from the environment, applied only once all of it is
// read, so that a failing sqlcnc changes none of it.
struct Settings {
  std::optional<std::string> value;
  std::optional<std::vector<RowPointer>> rows;
  std::string rowsFile;
  std::optional<uint8_t> keyType, seekOrigin;
  std::optional<int> keyCompare;
  std::optional<uint32_t> readDelay, reportedLength;
  std::optional<std::vector<RowPointer>> laterRows;
  std::string laterFile;
  std::optional<uint32_t> laterAt, roundTrip, fetchRows;

  // 0, SCRIPTED_NO_FILE or SCRIPTED_BAD_SETTING. The rows file that `state`
  // already holds, unchanged, is not read again: each connection of a host
  // would otherwise hold a second copy while it reads.
  SqlReturn Read(const State &state);
  // Allocates nothing.
  void ApplyTo(State &state, Cursor &cursor);
};

// ------------------------------------------------------ statements

// Sorts the statement compiled on `cursor` into its kind of query; a value
// query with a literal takes its rows now, one with a bind variable at each
// sqlexe. Without rows it allocates nothing.
void Classify(const State &state, Cursor &cursor, std::string_view statement);
// `rows` in key order under the key comparison, equal keys in their order,
// NULL keys first.
std::vector<RowPointer> InKeyOrder(int compare, const std::vector<RowPointer> &rows);
// A range query's rows of `rows`: every one with a key from `low` to `high`
// under the key comparison, in key order.
std::vector<RowPointer> RowsInRange(int compare, const std::vector<RowPointer> &rows,
                                    std::string_view low, std::string_view high);
// A value query's rows: every one whose key equals `key` under the key
// comparison, in order.
std::vector<RowPointer> RowsOfKey(const State &state, std::string_view key);
// A duplicates query's rows: of each set of two or more rows whose keys are
// equal under the key comparison, the first, in order. NULL keys are in none.
std::vector<RowPointer> FirstsOfEqualKeys(const State &state);

}  // namespace scripted

#endif  // SCRIPTED_STATE_H
