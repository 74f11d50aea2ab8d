// The scripted client behind ScriptedClient.h.
#define SCRIPTED_BUILD
#if defined(_WIN32)
#define SQLAPI_EXPORT __declspec(dllexport)
#else
#define SQLAPI_EXPORT __attribute__((visibility("default")))
#endif

#include "ScriptedClient.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "UnitSqlApi.h"

namespace {

// What a statement compiled while there are rows asks for.
enum class Query { Single, Keys, Value };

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
  std::map<std::string, uint32_t> calls;  // calls so far, by function
  Query query = Query::Single;
  bool keyBound = false;   // value query: its key is bind variable :1
  std::string heading;     // the statement's select-list text
  std::map<uint8_t, std::string> variables;  // sqlbnn's texts, by number
  RowPointer row;          // a keys query's current row, a value query's row
  size_t nextRow = 0;      // keys query: the row the next sqlfet takes
  bool bufferBound = false;
  BoundBuffer bound{};

  // The bytes the long-value calls read; only with a current row.
  const std::string &LongValue() const {
    if (query == Query::Single) return value;
    return query == Query::Keys ? row->key : row->value;
  }
};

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
};

State &Shared() {
  static State state;
  return state;
}

// A client call being served: counted under its cursor, recorded, and
// checked against the rules. Made with the lock held; a call that cannot be
// recorded for want of memory is not counted either.
struct Call {
  State &state;
  Cursor &cursor;  // made on its first call, erased by sqldis
  ScriptedCall record{};
  size_t logIndex = SIZE_MAX;  // the record's place in the log, if recorded
  bool ruled = false;          // a rule fails the call

  Call(State &shared, const char *function, uint16_t number, uint16_t item,
       uint32_t arg)
      : state(shared), cursor(shared.cursors[number]) {
    std::strncpy(record.function, function, sizeof record.function - 1);
    record.cursor = number;
    record.item = item;
    record.arg = arg;
    uint32_t &count = cursor.calls[function];
    for (const Rule &rule : state.rules)
      if (rule.cursor == number && rule.function == function && rule.nth == count + 1) {
        record.result = rule.code;
        ruled = true;
      }
    if (state.recording) {
      state.log.push_back(record);
      logIndex = state.log.size() - 1;
    }
    ++count;
  }
  // The call's result and what it stored, into its record.
  SqlReturn done(SqlReturn code, uint32_t out = 0) {
    record.result = code;
    record.out = out;
    if (logIndex != SIZE_MAX) state.log[logIndex] = record;
    return code;
  }
};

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
SqlReturn Serve(State &state, const char *function, uint16_t number,
                uint16_t item, uint32_t arg, Work work) {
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
SqlReturn Scripted(const char *function, uint16_t number, uint16_t item,
                   uint32_t arg, Work work) {
  return Guarded(SqlReturn{SCRIPTED_NO_MEMORY}, [&](State &state) {
    return Serve(state, function, number, item, arg, work);
  });
}

// A file open for reading, closed with the object, and its size.
class InputFile {
 public:
  explicit InputFile(const char *path) : file_(std::fopen(path, "rb")) {
    // The size, so that a length is checked before anything is allocated.
#if defined(_WIN32)
    const bool sized = file_ && _fseeki64(file_, 0, SEEK_END) == 0 &&
                       (size_ = _ftelli64(file_)) >= 0 && _fseeki64(file_, 0, SEEK_SET) == 0;
#else
    const bool sized = file_ && fseeko(file_, 0, SEEK_END) == 0 &&
                       (size_ = ftello(file_)) >= 0 && fseeko(file_, 0, SEEK_SET) == 0;
#endif
    if (!sized) size_ = -1;
  }
  ~InputFile() {
    if (file_) std::fclose(file_);
  }
  InputFile(const InputFile &) = delete;
  InputFile &operator=(const InputFile &) = delete;

  bool usable() const { return size_ >= 0; }
  uint64_t left() const { return static_cast<uint64_t>(size_) - read_; }
  bool failed() const { return std::ferror(file_) != 0; }

  // The next byte, or EOF.
  int Byte() {
    const int byte = std::getc(file_);
    if (byte != EOF) ++read_;
    return byte;
  }
  // The next `size` bytes into `out`, sized to them; false if fewer came.
  bool Read(std::string &out, uint64_t size) {
    out.resize(static_cast<size_t>(size));
    const size_t n = std::fread(out.data(), 1, out.size(), file_);
    read_ += n;
    return n == out.size();
  }

 private:
  std::FILE *file_;
  int64_t size_ = -1;
  uint64_t read_ = 0;
};

// The whole of file `path`, into `out`; false if it cannot be read.
bool ReadFile(const char *path, std::string &out) {
  InputFile file(path);
  return file.usable() && file.Read(out, file.left()) && !file.failed();
}

bool WriteFile(const char *path, const std::string &data) {
  std::FILE *file = std::fopen(path, "wb");
  if (!file) return false;
  const bool written = std::fwrite(data.data(), 1, data.size(), file) == data.size();
  return std::fclose(file) == 0 && written;
}

bool IsKind(int tag) {
  return tag == SCRIPTED_KEY || tag == SCRIPTED_NULL_KEY ||
         tag == SCRIPTED_FAILING_KEY || tag == SCRIPTED_SHORT_KEY;
}

// The rows file `path`, row after row, into `rows`: 0, SCRIPTED_NO_FILE or
// SCRIPTED_BAD_SETTING. A row is its kind's tag, the key (none for a NULL
// key), a zero byte, the value's length in decimal, a zero byte and the
// value. Each value is read straight into its row, so the file is held once.
SqlReturn ReadRows(const char *path, std::vector<RowPointer> &rows) {
  InputFile file(path);
  if (!file.usable()) return SCRIPTED_NO_FILE;
  rows.clear();
  for (int tag; (tag = file.Byte()) != EOF;) {
    if (!IsKind(tag)) return SCRIPTED_BAD_SETTING;
    auto row = std::make_shared<Row>();
    row->kind = tag;
    int byte;
    while ((byte = file.Byte()) != EOF && byte != '\0')
      row->key.push_back(static_cast<char>(byte));
    if (byte == EOF || (tag == SCRIPTED_NULL_KEY && !row->key.empty()))
      return file.failed() ? SCRIPTED_NO_FILE : SCRIPTED_BAD_SETTING;
    uint64_t length = 0;
    int digits = 0;
    for (; (byte = file.Byte()) >= '0' && byte <= '9' && digits < 10; ++digits)
      length = length * 10 + static_cast<uint64_t>(byte - '0');
    if (byte != '\0' || digits == 0)
      return file.failed() ? SCRIPTED_NO_FILE : SCRIPTED_BAD_SETTING;
    if (length > file.left()) return SCRIPTED_BAD_SETTING;
    if (!file.Read(row->value, length))
      return file.failed() ? SCRIPTED_NO_FILE : SCRIPTED_BAD_SETTING;
    rows.push_back(std::move(row));
  }
  return file.failed() ? SCRIPTED_NO_FILE : 0;
}

// A setting that is 0 to `max` in decimal, with at most `width` digits.
std::optional<uint8_t> ParseNumber(const char *text, size_t width, unsigned max) {
  unsigned value = 0;
  size_t n = 0;
  for (; text[n]; ++n) {
    if (text[n] < '0' || text[n] > '9' || n == width) return std::nullopt;
    value = value * 10 + static_cast<unsigned>(text[n] - '0');
  }
  if (n == 0 || value > max) return std::nullopt;
  return static_cast<uint8_t>(value);
}

// The environment variable `name`, or null when unset or empty.
const char *Setting(const char *name) {
  const char *value = std::getenv(name);
  return value && *value ? value : nullptr;
}

// The rows file's path with its size and time of change: the same text
// for the same file, unchanged.
std::string RowsFileIdentity(const char *path) {
  std::error_code failed;
  const auto size = std::filesystem::file_size(path, failed);
  if (failed) return "";
  const auto changed = std::filesystem::last_write_time(path, failed);
  if (failed) return "";
  return std::string(path) + '\0' + std::to_string(size) + '\0' +
         std::to_string(changed.time_since_epoch().count());
}

// What sqlcnc reads from the environment, applied only once all of it is
// read, so that a failing sqlcnc changes none of it.
struct Settings {
  std::optional<std::string> value;
  std::optional<std::vector<RowPointer>> rows;
  std::string rowsFile;
  std::optional<uint8_t> keyType, seekOrigin;

  // 0, SCRIPTED_NO_FILE or SCRIPTED_BAD_SETTING. The rows file that `state`
  // already holds, unchanged, is not read again: each connection of a host
  // would otherwise hold a second copy while it reads.
  SqlReturn Read(const State &state) {
    if (const char *path = Setting("SCRIPTED_VALUE_FILE")) {
      value.emplace();
      if (!ReadFile(path, *value)) return SCRIPTED_NO_FILE;
    }
    if (const char *path = Setting("SCRIPTED_ROWS_FILE")) {
      rowsFile = RowsFileIdentity(path);
      if (rowsFile.empty() || rowsFile != state.rowsFile) {
        rows.emplace();
        if (SqlReturn failed = ReadRows(path, *rows)) return failed;
      }
    }
    if (const char *text = Setting("SCRIPTED_KEY_TYPE"))
      if (!(keyType = ParseNumber(text, 3, 255))) return SCRIPTED_BAD_SETTING;
    if (const char *text = Setting("SCRIPTED_SEEK_ORIGIN"))
      if (!(seekOrigin = ParseNumber(text, 1, 1))) return SCRIPTED_BAD_SETTING;
    return 0;
  }
  // Allocates nothing.
  void ApplyTo(State &state, Cursor &cursor) {
    if (value) {
      cursor.value.swap(*value);
      cursor.hasValue = true;
    }
    if (rows) {
      state.rows.swap(*rows);
      state.rowsFile.swap(rowsFile);
      state.hasRows = true;
    }
    if (keyType) state.keyType = *keyType;
    if (seekOrigin) state.seekOrigin = *seekOrigin;
  }
};

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// True when `statement` holds `word`, given in lower case, at `at`, case
// ignored.
bool WordAt(std::string_view statement, size_t at, const char *word) {
  for (; *word; ++word, ++at)
    if (at >= statement.size() ||
        std::tolower(static_cast<unsigned char>(statement[at])) != *word)
      return false;
  return true;
}

// The last place of `word` in `statement` before `to` with a blank on either
// side; npos if none.
size_t LastWord(std::string_view statement, const char *word, size_t to) {
  const size_t n = std::strlen(word);
  for (size_t at = to > n + 1 ? to - n - 1 : 0; at > 0; --at)
    if (IsBlank(statement[at - 1]) && IsBlank(statement[at + n]) &&
        WordAt(statement, at, word))
      return at;
  return std::string::npos;
}

// The text between a leading "select" and the first "from", blanks trimmed;
// empty for a statement that starts otherwise.
std::string_view SelectList(std::string_view statement) {
  size_t from = 0;
  while (from < statement.size() && IsBlank(statement[from])) ++from;
  if (!WordAt(statement, from, "select") || from + 6 >= statement.size() ||
      !IsBlank(statement[from + 6]))
    return "";
  from += 6;
  size_t to = from;
  while (to < statement.size() &&
         !(IsBlank(statement[to - 1]) && WordAt(statement, to, "from") &&
           (to + 4 == statement.size() || IsBlank(statement[to + 4]))))
    ++to;
  while (from < to && IsBlank(statement[from])) ++from;
  while (to > from && IsBlank(statement[to - 1])) --to;
  return statement.substr(from, to - from);
}

// How a statement names a value query's key.
enum class KeyIn { None, Literal, Variable };

// Whether `statement` is a value query, "... where <anything> = <key>", and
// where its key is: a literal, its text into `literal` (a quoted one without
// its quotes and with each '' made ', a bare one, a number of letters,
// digits, '.', '+' and '-', as it stands), or bind variable :1.
KeyIn ValueKey(std::string_view statement, std::string &literal) {
  literal.clear();
  size_t end = statement.size();
  while (end && IsBlank(statement[end - 1])) --end;
  if (end == 0) return KeyIn::None;
  KeyIn key = KeyIn::Literal;
  size_t start = end - 1;
  if (statement[start] == '\'') {
    // Back from the closing quote to the opening one.
    for (;;) {
      if (start == 0) return KeyIn::None;
      const char byte = statement[--start];
      if (byte != '\'') {
        literal += byte;
      } else if (start > 0 && statement[start - 1] == '\'') {
        literal += byte;
        --start;
      } else {
        break;
      }
    }
    std::reverse(literal.begin(), literal.end());
  } else {
    start = end;
    while (start && (std::isalnum(static_cast<unsigned char>(statement[start - 1])) ||
                     (statement[start - 1] && std::strchr(".+-", statement[start - 1]))))
      --start;
    if (start == end) return KeyIn::None;
    if (start > 0 && statement[start - 1] == ':') {
      if (statement.substr(start, end - start) != "1") return KeyIn::None;
      key = KeyIn::Variable;
      --start;
    } else {
      literal.assign(statement.substr(start, end - start));
    }
  }
  size_t equals = start;
  while (equals && IsBlank(statement[equals - 1])) --equals;
  if (equals == 0 || statement[equals - 1] != '=') return KeyIn::None;
  --equals;
  if (equals && statement[equals - 1] && std::strchr("<>!", statement[equals - 1]))
    return KeyIn::None;
  return LastWord(statement, "where", equals) != std::string::npos ? key : KeyIn::None;
}

// A value query's row: the first whose key is `key`, byte for byte, or none.
void TakeRow(const State &state, Cursor &cursor, std::string_view key) {
  cursor.row.reset();
  for (const RowPointer &row : state.rows)
    if (row->kind != SCRIPTED_NULL_KEY && row->key == key) {
      cursor.row = row;
      return;
    }
}

// What a statement compiled on `cursor` asks of the rows; a value query with
// a literal takes its row now, one with a bind variable at each sqlexe.
// Without rows it allocates nothing once the heading has room.
void Classify(const State &state, Cursor &cursor, std::string_view statement) {
  cursor.heading.assign(SelectList(statement));
  cursor.row.reset();
  cursor.keyBound = false;
  cursor.query = Query::Single;
  if (!state.hasRows) return;
  std::string literal;
  switch (ValueKey(statement, literal)) {
    case KeyIn::None:
      cursor.query = Query::Keys;
      break;
    case KeyIn::Literal:
      cursor.query = Query::Value;
      TakeRow(state, cursor, literal);
      break;
    case KeyIn::Variable:
      cursor.query = Query::Value;
      cursor.keyBound = true;
      break;
  }
}

// What sqlgls reports: a length set for the cursor, else the value's, which
// a short key's row claims SCRIPTED_SHORT_BY bytes longer.
uint32_t ReportedLength(const Cursor &cursor) {
  if (cursor.lengthSet) return cursor.reportedLength;
  const uint32_t size = static_cast<uint32_t>(cursor.LongValue().size());
  const bool claimsMore =
      cursor.query == Query::Value && cursor.row->kind == SCRIPTED_SHORT_KEY;
  return claimsMore ? size + SCRIPTED_SHORT_BY : size;
}

// The key of `row` into the bound buffer, cut to its size less the zero byte.
void FillBuffer(const BoundBuffer &bound, const Row &row) {
  size_t placed = 0;
  uint8_t status = SqlStatusNull;
  if (row.kind != SCRIPTED_NULL_KEY) {
    placed = std::min<size_t>(row.key.size(), bound.size - 1u);
    std::memcpy(bound.buffer, row.key.data(), placed);
    status = placed < row.key.size() ? SqlStatusCut : 0;
  }
  bound.buffer[placed] = '\0';
  if (bound.length) *bound.length = static_cast<uint8_t>(placed);
  if (bound.status) *bound.status = status;
}

// Up to size - 1 bytes of `text` and a zero byte into `out`; its length.
uint32_t CopyOut(const std::string &text, char *out, uint32_t size) {
  if (out && size) {
    const size_t n = std::min<size_t>(text.size(), size - 1);
    std::memcpy(out, text.data(), n);
    out[n] = '\0';
  }
  return static_cast<uint32_t>(text.size());
}

// sqlerr's text for a code that has no text set.
const char *DefaultText(SqlReturn code) {
  switch (code) {
    case SCRIPTED_BAD_SETTING:
      return "malformed SCRIPTED_ROWS_FILE, SCRIPTED_KEY_TYPE or SCRIPTED_SEEK_ORIGIN";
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
  // lock as the call.
  return Guarded(SqlReturn{SCRIPTED_NO_MEMORY}, [&](State &state) {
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
}

SqlReturn SQLAPI_CALL sqldis(SqlCursor cur) {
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
  return Scripted("sqlcom", cur, 0, length, [&](Call &call) {
    if (!statement) return call.done(SCRIPTED_BAD_ARGUMENT);
    Cursor &cursor = call.cursor;
    // The statement before and its binds go first: a compile that runs out
    // of memory leaves none.
    cursor.compiled = cursor.executed = cursor.fetched = cursor.current = false;
    cursor.bufferBound = false;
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
  return Scripted("sqlbnn", cur, number, length, [&](Call &call) {
    if (!call.cursor.compiled) return call.done(SCRIPTED_NOT_COMPILED, programType);
    if (number == 0 || !data || programType != SQLPSTR)
      return call.done(SCRIPTED_BAD_ARGUMENT, programType);
    std::string text(data, length ? strnlen(data, length) : std::strlen(data));
    call.cursor.variables.insert_or_assign(number, std::move(text));
    return call.done(0, programType);
  });
}

SqlReturn SQLAPI_CALL sqlexe(SqlCursor cur) {
  return Scripted("sqlexe", cur, 0, 0, [&](Call &call) {
    Cursor &cursor = call.cursor;
    if (!cursor.compiled) return call.done(SCRIPTED_NOT_COMPILED);
    cursor.executed = true;
    cursor.fetched = cursor.current = false;
    cursor.nextRow = 0;
    if (cursor.keyBound) {
      // The key as bound now; without a bind, no row.
      const auto variable = cursor.variables.find(1);
      if (variable != cursor.variables.end())
        TakeRow(call.state, cursor, variable->second);
      else
        cursor.row.reset();
    }
    return call.done(0);
  });
}

SqlReturn SQLAPI_CALL sqlfet(SqlCursor cur) {
  return Scripted("sqlfet", cur, 0, 0, [&](Call &call) {
    Cursor &cursor = call.cursor;
    if (!cursor.executed) return call.done(SCRIPTED_NOT_EXECUTED);
    cursor.current = false;
    cursor.position = 0;
    switch (cursor.query) {
      case Query::Keys: {
        // The rows in order; each one's item 1 is its key.
        const std::vector<RowPointer> &rows = call.state.rows;
        if (cursor.nextRow >= rows.size()) return call.done(SqlEndOfRows);
        cursor.row = rows[cursor.nextRow++];
        if (cursor.bufferBound) FillBuffer(cursor.bound, *cursor.row);
        break;
      }
      case Query::Value:
        // One row at most: the fetch after it finds none.
        if (!cursor.row || cursor.fetched) return call.done(SqlEndOfRows);
        if (cursor.row->kind == SCRIPTED_FAILING_KEY) return call.done(SCRIPTED_ROW_FAILED);
        cursor.fetched = true;
        break;
      case Query::Single:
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
    if (item != 1 || !length) return call.done(SCRIPTED_BAD_ARGUMENT);
    *length = ReportedLength(call.cursor);
    return call.done(0, *length);
  });
}

SqlReturn SQLAPI_CALL sqlrlo(SqlCursor cur, uint16_t item, char *area,
                             uint16_t size, uint16_t *delivered) {
  return Scripted("sqlrlo", cur, item, size, [&](Call &call) {
    Cursor &cursor = call.cursor;
    if (!cursor.current) return call.done(SCRIPTED_NO_CURRENT);
    if (item != 1 || !area || !delivered) return call.done(SCRIPTED_BAD_ARGUMENT);
    const std::string &value = cursor.LongValue();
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
    if (!call.cursor.current) return call.done(SCRIPTED_NO_CURRENT);
    return call.done(0);
  });
}

SqlReturn SQLAPI_CALL sqllsk(SqlCursor cur, uint16_t item, uint32_t position) {
  return Scripted("sqllsk", cur, item, position, [&](Call &call) {
    if (!call.cursor.current) return call.done(SCRIPTED_NO_CURRENT);
    const uint8_t origin = call.state.seekOrigin;
    if (item != 1 || position < origin) return call.done(SCRIPTED_BAD_ARGUMENT);
    call.cursor.position = position - origin;
    return call.done(0);
  });
}

SqlReturn SQLAPI_CALL sqldes(SqlCursor cur, uint8_t column, uint8_t *type,
                             uint8_t *length, char *heading,
                             uint8_t *headingLength, uint8_t *precision,
                             uint8_t *scale) {
  const uint32_t area = headingLength ? *headingLength : 0;
  return Scripted("sqldes", cur, column, area, [&](Call &call) {
    const Cursor &cursor = call.cursor;
    if (!cursor.compiled) return call.done(SCRIPTED_NOT_COMPILED);
    if (column != 1 || (heading && !headingLength))
      return call.done(SCRIPTED_BAD_ARGUMENT);
    const uint8_t described =
        cursor.query == Query::Keys ? call.state.keyType : uint8_t{SqlTypeLong};
    if (type) *type = described;
    if (length) *length = 0;
    if (precision) *precision = 0;
    if (scale) *scale = 0;
    if (headingLength) {
      // Without an area, the length of the whole heading.
      size_t n = std::min<size_t>(cursor.heading.size(), 255);
      if (heading && area == 0) {
        n = 0;
      } else if (heading) {
        n = std::min<size_t>(n, area - 1);
        std::memcpy(heading, cursor.heading.data(), n);
        heading[n] = '\0';
      }
      *headingLength = static_cast<uint8_t>(n);
    }
    return call.done(0, described);
  });
}

SqlReturn SQLAPI_CALL sqlssb(SqlCursor cur, uint8_t column,
                             uint8_t programType, char *buffer, uint8_t size,
                             uint8_t scale, uint8_t *length, uint8_t *status) {
  (void)scale;
  return Scripted("sqlssb", cur, column, size, [&](Call &call) {
    if (!call.cursor.compiled) return call.done(SCRIPTED_NOT_COMPILED);
    if (column != 1 || programType != SQLPSTR || !buffer || size == 0)
      return call.done(SCRIPTED_BAD_ARGUMENT);
    call.cursor.bufferBound = true;
    call.cursor.bound = BoundBuffer{buffer, size, length, status};
    return call.done(0);
  });
}

SqlReturn SQLAPI_CALL sqlerr(SqlReturn code, char *area) {
  // sqlerr has no cursor of its own: its calls are counted under cursor 0.
  return Scripted("sqlerr", 0, 0, static_cast<uint16_t>(code), [&](Call &call) {
    if (!area) return call.done(SCRIPTED_BAD_ARGUMENT);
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
  });
}

void scripted_set_value(uint16_t cursor, const void *data, uint32_t size) {
  Control([&](State &state) {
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
    state.rows.push_back(std::move(row));
    state.rowsFile.clear();
    state.hasRows = true;
  });
}

void scripted_set_key_type(uint8_t type) {
  Control([&](State &state) { state.keyType = type; });
}

void scripted_set_seek_origin(int origin) {
  Control([&](State &state) {
    if (origin == 0 || origin == 1) state.seekOrigin = static_cast<uint8_t>(origin);
  });
}

void scripted_clear_value(uint16_t cursor) {
  Control([&](State &state) {
    Cursor &target = state.cursors[cursor];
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
  Control([&](State &state) {
    Cursor &target = state.cursors[cursor];
    target.chunk = chunk;
    target.claim = claim;
  });
}

void scripted_fail(uint16_t cursor, const char *function, uint32_t nth,
                   int16_t code) {
  Control([&](State &state) {
    state.rules.push_back(Rule{cursor, function, nth, code});
  });
}

void scripted_set_error_text(int16_t code, const void *text, uint32_t size) {
  Control([&](State &state) {
    ErrorText set{false, std::string(static_cast<const char *>(text),
                                     std::min<uint32_t>(size, SqlErrorAreaSize))};
    state.texts.insert_or_assign(code, std::move(set));
  });
}

void scripted_set_error_silent(int16_t code) {
  Control([&](State &state) { state.texts[code].silent = true; });
}

void scripted_set_recording(int on) {
  Control([&](State &state) { state.recording = on != 0; });
}

uint32_t scripted_call_count(void) {
  return Guarded(uint32_t{0},
                 [](State &state) { return static_cast<uint32_t>(state.log.size()); });
}

int scripted_call(uint32_t i, ScriptedCall *out) {
  return Guarded(0, [&](State &state) {
    if (i >= state.log.size() || !out) return 0;
    *out = state.log[i];
    return 1;
  });
}

uint32_t scripted_statement(uint32_t i, char *out, uint32_t size) {
  return Guarded(uint32_t{0}, [&](State &state) -> uint32_t {
    const auto statement = state.statements.find(i);
    if (statement == state.statements.end()) return 0;
    return CopyOut(statement->second, out, size);
  });
}

uint32_t scripted_connect_string(char *out, uint32_t size) {
  return Guarded(uint32_t{0}, [&](State &state) -> uint32_t {
    if (!state.connected) return 0;
    return CopyOut(state.connectString, out, size);
  });
}

}  // extern "C"
