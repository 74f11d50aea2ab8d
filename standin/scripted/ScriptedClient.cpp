// The scripted client's entry points: the client calls lobFetch and hosts
// make, and the controls a test steers the client with.
#include "ScriptedState.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

using namespace scripted;

namespace {

// What sqlgls reports of `item`: a length set for the cursor, else the
// item's, which a short key's row claims SCRIPTED_SHORT_BY bytes longer for
// its value.
uint32_t ReportedLength(const Cursor &cursor, uint16_t item) {
  if (cursor.lengthSet) return cursor.reportedLength;
  const uint32_t size = static_cast<uint32_t>(cursor.LongValue(item).size());
  const bool claimsMore = cursor.IsValue(item) && cursor.row->kind == SCRIPTED_SHORT_KEY;
  return claimsMore ? size + SCRIPTED_SHORT_BY : size;
}

// The key of `row` into the bound buffer, cut to its size less the zero byte.
void FillBuffer(const BoundBuffer &bound, const Row &row) {
  size_t placed = 0;
  uint8_t status = SqlStatusNull;
  if (row.kind != SCRIPTED_NULL_KEY) {
    // sqlssb refuses a size of 0, so the subtraction cannot wrap. A 10-byte key bound to 8 bytes
    // places 7 and reads as SqlStatusCut; one of exactly 7 bytes fits with status 0.
    placed = std::min<size_t>(row.key.size(), bound.size - 1u);
    std::memcpy(bound.buffer, row.key.data(), placed);
    status = placed < row.key.size() ? SqlStatusCut : 0;
  }
  bound.buffer[placed] = '\0';
  if (bound.length) *bound.length = static_cast<uint8_t>(placed);
  if (bound.status) *bound.status = status;
}

// A range query's item 3 for a row: "0", its value is not NULL.
void FillNotNull(const BoundBuffer &bound) {
  const size_t placed = bound.size > 1 ? 1 : 0;
  if (placed) bound.buffer[0] = '0';
  bound.buffer[placed] = '\0';
  if (bound.length) *bound.length = static_cast<uint8_t>(placed);
  if (bound.status) *bound.status = placed ? 0 : SqlStatusCut;
}

// sqlerr's text for a code that has no text set.
const char *DefaultText(SqlReturn code) {
  switch (code) {
    case SCRIPTED_BAD_SETTING:
      return "malformed SCRIPTED_ or LOBFETCH_STANDIN_ setting";
    case SCRIPTED_ROW_FAILED:
      return "row failed: its key is marked to fail";
    case SCRIPTED_NO_MEMORY:
      return "out of memory";
    default:
      return "scripted error";
  }
}

}  // namespace

extern "C" {

SqlReturn SQLAPI_CALL sqlcnc(SqlCursor *cursor, const char *connect,
                             uint16_t length) {
  // The cursor it is served under, the next number, is taken under the same
  // lock as the call. Its round trip comes after it, as the settings it reads
  // may set the time.
  const SqlReturn result = Guarded(SqlReturn{SCRIPTED_NO_MEMORY}, [&](State &state) {
    SqlCursor number = static_cast<SqlCursor>(state.lastCursor + 1);
    if (number == 0) number = 1;
    if (cursor) *cursor = 0;
    return Serve(state, "sqlcnc", number, 0, length, [&](Call &call) {
      if (!cursor || !connect) return call.done(SCRIPTED_BAD_ARGUMENT);
      state.connectString =
          length ? std::string(connect, length) : std::string(connect);
      state.connected = true;
      Settings settings;
      if (SqlReturn failed = settings.Read(state)) return call.done(failed);
      const char *log = Setting("SCRIPTED_CONNECT_LOG");
      if (log && !WriteFile(log, state.connectString)) return call.done(SCRIPTED_NO_FILE);
      settings.ApplyTo(state, call.cursor);
      state.lastCursor = number;
      *cursor = number;
      return call.done(0);
    });
  });
  RoundTrip("sqlcnc", 0);
  return result;
}

SqlReturn SQLAPI_CALL sqldis(SqlCursor cur) {
  RoundTrip("sqldis", cur);
  return Scripted("sqldis", cur, 0, 0, [&](Call &call) {
    const std::string number = std::to_string(cur);
    // Its row, reads and call counts go; rules and texts stay.
    call.state.cursors.erase(cur);
    const char *log = Setting("SCRIPTED_DISCONNECT_LOG");
    if (log && !WriteFile(log, number)) return call.done(SCRIPTED_NO_FILE);
    return call.done(0);
  });
}

SqlReturn SQLAPI_CALL sqlcom(SqlCursor cur, const char *statement,
                             uint16_t length) {
  RoundTrip("sqlcom", cur);
  return Scripted("sqlcom", cur, 0, length, [&](Call &call) {
    if (!statement) return call.done(SCRIPTED_BAD_ARGUMENT);
    Cursor &cursor = call.cursor;
    // The statement before and its binds go first: a compile that runs out
    // of memory leaves none.
    cursor.compiled = cursor.executed = cursor.fetched = cursor.current = false;
    cursor.bufferBound = cursor.nullBound = false;
    cursor.variables.clear();
    const std::string_view text = length ? std::string_view(statement, length)
                                         : std::string_view(statement);
    if (call.logIndex != SIZE_MAX)
      call.state.statements[static_cast<uint32_t>(call.logIndex)] = std::string(text);
    Classify(call.state, cursor, text);
    cursor.compiled = true;
    return call.done(0);
  });
}

SqlReturn SQLAPI_CALL sqlbnn(SqlCursor cur, uint8_t number, const char *data,
                             uint16_t length, uint8_t scale, uint8_t programType) {
  (void)scale;  // of no use to a text
  // The program type goes into the record as the call's out value, on failures too, so that a test
  // can see what the host asked for.
  return Scripted("sqlbnn", cur, number, length, [&](Call &call) {
    if (!call.cursor.compiled) return call.done(SCRIPTED_NOT_COMPILED, programType);
    if (number == 0 || !data || programType != SQLPSTR)
      return call.done(SCRIPTED_BAD_ARGUMENT, programType);
    // A given length is an upper limit: a zero byte before it ends the text, so length 10 over
    // "AB" and its zero byte binds 2 bytes. The text is copied here, so a later change to the
    // host's data shows only after another bind.
    std::string text(data, length ? strnlen(data, length) : std::strlen(data));
    call.cursor.variables.insert_or_assign(number, std::move(text));
    return call.done(0, programType);
  });
}

SqlReturn SQLAPI_CALL sqlexe(SqlCursor cur) {
  RoundTrip("sqlexe", cur);
  return Scripted("sqlexe", cur, 0, 0, [&](Call &call) {
    Cursor &cursor = call.cursor;
    if (!cursor.compiled) return call.done(SCRIPTED_NOT_COMPILED);
    // The rows as they are now, taken before the cursor changes, which a want
    // of memory thus leaves as it was.
    State &state = call.state;
    if (cursor.query == Query::Range) {
      // Of the staged rows if they replace the rows now.
      const bool change = state.staged && state.rangeExecutes + 1 >= state.stagedAt;
      const auto low = cursor.variables.find(1), high = cursor.variables.find(2);
      std::vector<RowPointer> rows;
      if (low != cursor.variables.end() && high != cursor.variables.end())
        rows = RowsInRange(state.keyCompare, change ? *state.staged : state.rows, low->second,
                           high->second);
      ++state.rangeExecutes;
      if (change) {
        state.rows.swap(*state.staged);
        state.staged.reset();
        state.staging = false;
      }
      cursor.selected.swap(rows);
    } else if (cursor.query == Query::Keys && cursor.ordered) {
      std::vector<RowPointer> rows = InKeyOrder(state.keyCompare, state.rows);
      cursor.selected.swap(rows);
    } else if (cursor.query == Query::Duplicates) {
      std::vector<RowPointer> firsts = FirstsOfEqualKeys(call.state);
      cursor.selected.swap(firsts);
    } else if (cursor.keyBound) {
      // The key as bound now; without a bind, no row.
      const auto variable = cursor.variables.find(1);
      std::vector<RowPointer> rows;
      if (variable != cursor.variables.end()) rows = RowsOfKey(call.state, variable->second);
      cursor.selected.swap(rows);
    }
    cursor.executed = true;
    cursor.fetched = cursor.current = false;
    cursor.row.reset();
    cursor.nextRow = 0;
    return call.done(0);
  });
}

SqlReturn SQLAPI_CALL sqlfet(SqlCursor cur) {
  RoundTrip("sqlfet", cur);
  return Scripted("sqlfet", cur, 0, 0, [&](Call &call) {
    Cursor &cursor = call.cursor;
    if (!cursor.executed) return call.done(SCRIPTED_NOT_EXECUTED);
    cursor.current = false;
    cursor.position = 0;
    switch (cursor.query) {
      case Query::Keys:
      case Query::Duplicates: {
        // The rows in order; each one's item 1 is its key.
        const bool live = cursor.query == Query::Keys && !cursor.ordered;
        const std::vector<RowPointer> &rows = live ? call.state.rows : cursor.selected;
        if (cursor.nextRow >= rows.size()) return call.done(SqlEndOfRows);
        cursor.row = rows[cursor.nextRow++];
        if (cursor.bufferBound) FillBuffer(cursor.bound, *cursor.row);
        break;
      }
      case Query::Value:
      case Query::Range: {
        // A failing key's row stops the fetches there.
        const std::vector<RowPointer> &rows = cursor.selected;
        if (cursor.nextRow >= rows.size()) return call.done(SqlEndOfRows);
        if (rows[cursor.nextRow]->kind == SCRIPTED_FAILING_KEY)
          return call.done(SCRIPTED_ROW_FAILED);
        cursor.row = rows[cursor.nextRow++];
        if (cursor.query == Query::Range && cursor.bufferBound)
          FillBuffer(cursor.bound, *cursor.row);
        if (cursor.query == Query::Range && cursor.nullBound) FillNotNull(cursor.nullBuffer);
        break;
      }
      case Query::Own:
        if (!cursor.hasValue || cursor.fetched) return call.done(SCRIPTED_NO_ROW);
        cursor.fetched = true;
        break;
    }
    cursor.current = true;
    return call.done(0);
  });
}

SqlReturn SQLAPI_CALL sqlgls(SqlCursor cur, uint16_t item, uint32_t *length) {
  return Scripted("sqlgls", cur, item, 0, [&](Call &call) {
    if (!call.cursor.current) return call.done(SCRIPTED_NO_CURRENT);
    if (!call.cursor.HasItem(item) || !length) return call.done(SCRIPTED_BAD_ARGUMENT);
    *length = ReportedLength(call.cursor, item);
    return call.done(0, *length);
  });
}

SqlReturn SQLAPI_CALL sqlrlo(SqlCursor cur, uint16_t item, char *area,
                             uint16_t size, uint16_t *delivered) {
  // Slept without the lock, so that the other cursors' calls go on.
  RoundTrip("sqlrlo", cur);
  const uint32_t delay = Guarded(uint32_t{0}, [](State &state) { return state.readDelay; });
  if (delay) std::this_thread::sleep_for(std::chrono::milliseconds(delay));
  return Scripted("sqlrlo", cur, item, size, [&](Call &call) {
    Cursor &cursor = call.cursor;
    if (!cursor.current) return call.done(SCRIPTED_NO_CURRENT);
    if (!cursor.HasItem(item) || !area || !delivered) return call.done(SCRIPTED_BAD_ARGUMENT);
    // A read of the other item starts at its first byte.
    if (item != cursor.positionItem) {
      cursor.position = 0;
      cursor.positionItem = item;
    }
    const std::string &value = cursor.LongValue(item);
    uint64_t n = size;
    if (cursor.chunk) n = std::min<uint64_t>(n, cursor.chunk);
    n = cursor.position < value.size()
            ? std::min<uint64_t>(n, value.size() - cursor.position)
            : 0;
    std::memcpy(area, value.data() + cursor.position, n);
    cursor.position += n;
    *delivered = static_cast<uint16_t>(n && cursor.claim ? cursor.claim : n);
    return call.done(0, *delivered);
  });
}

SqlReturn SQLAPI_CALL sqlelo(SqlCursor cur) {
  return Scripted("sqlelo", cur, 0, 0, [&](Call &call) {
    // There is nothing to release: the read position stays where it is until the next fetch or
    // seek.
    if (!call.cursor.current) return call.done(SCRIPTED_NO_CURRENT);
    return call.done(0);
  });
}

SqlReturn SQLAPI_CALL sqllsk(SqlCursor cur, uint16_t item, uint32_t position) {
  RoundTrip("sqllsk", cur);
  return Scripted("sqllsk", cur, item, position, [&](Call &call) {
    if (!call.cursor.current) return call.done(SCRIPTED_NO_CURRENT);
    const uint8_t origin = call.state.seekOrigin;
    if (!call.cursor.HasItem(item) || position < origin) return call.done(SCRIPTED_BAD_ARGUMENT);
    call.cursor.position = position - origin;
    call.cursor.positionItem = item;
    return call.done(0);
  });
}

// The heading and its length are left alone: no caller asks for them.
SqlReturn SQLAPI_CALL sqldes(SqlCursor cur, uint8_t column, uint8_t *type, uint8_t *length,
                             char *heading, uint8_t *headingLength, uint8_t *precision,
                             uint8_t *scale) {
  (void)heading;
  (void)headingLength;
  return Scripted("sqldes", cur, column, 0, [&](Call &call) {
    const Cursor &cursor = call.cursor;
    if (!cursor.compiled) return call.done(SCRIPTED_NOT_COMPILED);
    const bool nullItem = cursor.query == Query::Range && column == 3;
    if (!cursor.HasItem(column) && !nullItem) return call.done(SCRIPTED_BAD_ARGUMENT);
    const bool ofKeys = cursor.query == Query::Keys || cursor.query == Query::Duplicates ||
                        (cursor.query == Query::Range && column == 1);
    const uint8_t described = nullItem ? uint8_t{2}
                              : ofKeys ? call.state.keyType : uint8_t{SqlTypeLong};
    if (type) *type = described;
    if (length) *length = 0;
    if (precision) *precision = 0;
    if (scale) *scale = 0;
    return call.done(0, described);
  });
}

SqlReturn SQLAPI_CALL sqlssb(SqlCursor cur, uint8_t column,
                             uint8_t programType, char *buffer, uint8_t size,
                             uint8_t scale, uint8_t *length, uint8_t *status) {
  (void)scale;
  return Scripted("sqlssb", cur, column, size, [&](Call &call) {
    if (!call.cursor.compiled) return call.done(SCRIPTED_NOT_COMPILED);
    const bool nullItem = call.cursor.query == Query::Range && column == 3;
    if ((column != 1 && !nullItem) || programType != SQLPSTR || !buffer || size == 0)
      return call.done(SCRIPTED_BAD_ARGUMENT);
    if (nullItem) {
      call.cursor.nullBound = true;
      call.cursor.nullBuffer = BoundBuffer{buffer, size, length, status};
      return call.done(0);
    }
    call.cursor.bufferBound = true;
    call.cursor.bound = BoundBuffer{buffer, size, length, status};
    return call.done(0);
  });
}

SqlReturn SQLAPI_CALL sqlerr(SqlReturn code, char *area) {
  // sqlerr has no cursor of its own: its calls are counted under cursor 0.
  return Scripted("sqlerr", 0, 0, static_cast<uint16_t>(code), [&](Call &call) {
    if (!area) return call.done(SCRIPTED_BAD_ARGUMENT);
    // A silent code succeeds without touching the area, which SqlErrorText, having zeroed it,
    // reads as an empty text. A set text is copied without a zero byte, so one of 256 bytes fills
    // the area to its end.
    const auto set = call.state.texts.find(code);
    if (set == call.state.texts.end())
      std::strcpy(area, DefaultText(code));
    else if (!set->second.silent)
      std::memcpy(area, set->second.text.data(), set->second.text.size());
    return call.done(0);
  });
}

void scripted_reset(void) {
  Control([](State &state) {
    state.cursors.clear();
    state.rules.clear();
    state.texts.clear();
    state.recording = true;
    state.log.clear();
    state.statements.clear();
    state.lastCursor = 0;
    state.connected = false;
    state.connectString.clear();
    state.hasRows = false;
    state.rows.clear();
    state.rowsFile.clear();
    state.keyType = SqlTypeCharacter;
    state.seekOrigin = 1;
    state.keyCompare = SCRIPTED_COMPARE_BYTES;
    state.readDelay = 0;
    state.staging = false;
    state.staged.reset();
    state.stagedAt = state.rangeExecutes = 0;
    state.laterFile.clear();
    state.roundTrip = state.trips = 0;
    state.fetchRows = 1;
  });
}

void scripted_set_value(uint16_t cursor, const void *data, uint32_t size) {
  Control([&](State &state) {
    // The copy is made before the state changes, so running out of memory leaves the old value in
    // place. A size of 0 still gives a row, with an empty value; scripted_clear_value is what
    // takes the row away.
    std::string value(static_cast<const char *>(data), size);
    Cursor &target = state.cursors[cursor];
    target.value.swap(value);
    target.hasValue = true;
  });
}

void scripted_add_row(int kind, const void *key, uint32_t keySize,
                      const void *value, uint32_t size) {
  Control([&](State &state) {
    auto row = std::make_shared<Row>();
    row->kind = kind;
    if (kind != SCRIPTED_NULL_KEY && keySize)
      row->key.assign(static_cast<const char *>(key), keySize);
    if (size) row->value.assign(static_cast<const char *>(value), size);
    if (state.staging) {
      state.staged->push_back(std::move(row));
      return;
    }
    state.rows.push_back(std::move(row));
    state.rowsFile.clear();
    state.hasRows = true;
  });
}

void scripted_stage_rows(uint32_t at) {
  Control([&](State &state) {
    state.staging = at != 0;
    state.staged.reset();
    if (at) state.staged.emplace();
    state.stagedAt = at;
    state.laterFile.clear();
  });
}

void scripted_set_key_type(uint8_t type) {
  Control([&](State &state) { state.keyType = type; });
}

void scripted_set_seek_origin(int origin) {
  Control([&](State &state) {
    // Any other origin is ignored and the earlier setting stays.
    if (origin == 0 || origin == 1) state.seekOrigin = static_cast<uint8_t>(origin);
  });
}

void scripted_set_key_compare(int compare) {
  Control([&](State &state) {
    if (compare == SCRIPTED_COMPARE_BYTES || compare == SCRIPTED_COMPARE_NOCASE ||
        compare == SCRIPTED_COMPARE_RTRIM)
      state.keyCompare = compare;
  });
}

void scripted_set_read_delay(uint32_t ms) {
  Control([&](State &state) {
    // A delay above the limit is ignored, not cut down to it.
    if (ms <= SCRIPTED_MAX_READ_DELAY) state.readDelay = ms;
  });
}

void scripted_set_latency(uint32_t roundTrip, uint32_t fetchRows) {
  Control([&](State &state) {
    if (roundTrip > SCRIPTED_MAX_ROUND_TRIP || fetchRows == 0 ||
        fetchRows > SCRIPTED_MAX_FETCH_ROWS)
      return;
    state.roundTrip = roundTrip;
    state.fetchRows = fetchRows;
  });
}

uint32_t scripted_trip_count(void) {
  return Guarded(uint32_t{0}, [](State &state) { return state.trips; });
}

void scripted_clear_value(uint16_t cursor) {
  Control([&](State &state) {
    Cursor &target = state.cursors[cursor];
    // An Own statement's next fetch now fails with SCRIPTED_NO_ROW. The cursor's reported length,
    // chunk and claim stay as set.
    target.hasValue = false;
    target.value.clear();
  });
}

void scripted_set_reported_length(uint16_t cursor, uint32_t length) {
  Control([&](State &state) {
    Cursor &target = state.cursors[cursor];
    target.lengthSet = true;
    target.reportedLength = length;
  });
}

void scripted_set_reads(uint16_t cursor, uint32_t chunk, uint32_t claim) {
  // A chunk of 100 with a claim of 5000 copies 100 bytes a read and reports 5000, which lobFetch
  // cuts to its 4096-byte chunk area. 0 turns either setting off.
  Control([&](State &state) {
    Cursor &target = state.cursors[cursor];
    target.chunk = chunk;
    target.claim = claim;
  });
}

void scripted_set_error_text(int16_t code, const void *text, uint32_t size) {
  Control([&](State &state) {
    // Cut to the area's size because sqlerr copies the whole text without a check of its own. Zero
    // bytes within `size` are kept.
    ErrorText set{false, std::string(static_cast<const char *>(text),
                                     std::min<uint32_t>(size, SqlErrorAreaSize))};
    state.texts.insert_or_assign(code, std::move(set));
  });
}

void scripted_set_error_silent(int16_t code) {
  // The entry is created if the code has none, and a text set earlier stays but is not given out.
  // Setting a text again ends the silence.
  Control([&](State &state) { state.texts[code].silent = true; });
}

uint32_t scripted_connect_string(char *out, uint32_t size) {
  return Guarded(uint32_t{0}, [&](State &state) -> uint32_t {
    // A return of 0 means no connect got as far as its string, or that the string was empty.
    if (!state.connected) return 0;
    return CopyOut(state.connectString, out, size);
  });
}

}  // extern "C"
