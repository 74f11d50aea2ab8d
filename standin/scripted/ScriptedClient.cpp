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
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "UnitSqlApi.h"

namespace {

// What a statement compiled while there are rows asks for.
enum class Query { Single, Keys, Value };

// A buffer that sqlssb bound item 1 to.
struct Bind {
  char *buffer;
  uint8_t size;
  uint8_t *length, *status;
};

struct Cursor {
  bool hasRow = false;
  std::string value;
  bool lengthSet = false;
  uint32_t reportedLength = 0;
  uint32_t chunk = 0, claim = 0;
  bool compiled = false, executed = false, fetched = false, current = false;
  uint64_t position = 0;  // 0-based index of the next byte to read
  std::map<std::string, uint32_t> calls;  // calls so far, by function
  Query query = Query::Single;
  size_t nextRow = 0;     // keys query: the row the next sqlfet takes
  bool rowFails = false;  // value query: its row's fetch fails
  std::string heading;    // the statement's select-list text
  bool bound = false;
  Bind bind{};
};

// A row of the table that keys and value queries are served from.
struct Row {
  int kind;  // SCRIPTED_KEY, SCRIPTED_NULL_KEY, SCRIPTED_FAILING_KEY or SCRIPTED_SHORT_KEY
  std::string key, value;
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
  std::vector<Row> rows;
  uint8_t keyType = SqlTypeCharacter;
};

State &state() {
  static State s;
  return s;
}

// Counts a client call under its cursor, records it and says whether a rule
// fails it. Must be made with the lock held.
struct Call {
  State &s;
  Cursor &k;  // the call's cursor, made on its first call, erased by sqldis
  ScriptedCall rec{};
  size_t index = SIZE_MAX;  // the record's place in the log, if recorded
  bool failed = false;

  Call(State &st, const char *function, uint16_t cursor, uint16_t item,
       uint32_t arg)
      : s(st), k(st.cursors[cursor]) {
    std::strncpy(rec.function, function, sizeof rec.function - 1);
    rec.cursor = cursor;
    rec.item = item;
    rec.arg = arg;
    const uint32_t n = ++k.calls[function];
    for (const Rule &r : s.rules)
      if (r.cursor == cursor && r.function == function && r.nth == n) {
        rec.result = r.code;
        failed = true;
      }
    if (s.recording) {
      index = s.log.size();
      s.log.push_back(rec);
    }
  }
  // The call's result and what it stored, into its record.
  SqlReturn done(SqlReturn code, uint32_t out = 0) {
    rec.result = code;
    rec.out = out;
    if (index != SIZE_MAX) s.log[index] = rec;
    return code;
  }
};

// Runs `work(state)` with the lock held.
template <typename Work>
auto Locked(Work work) {
  State &s = state();
  std::lock_guard<std::mutex> g(s.lock);
  return work(s);
}

// Serves a client call with the lock held: counts and records it, returns a
// failing rule's code, or else runs `work(call)`, which ends with call.done.
template <typename Work>
SqlReturn Serve(State &s, const char *function, uint16_t cursor,
                uint16_t item, uint32_t arg, Work work) {
  Call c(s, function, cursor, item, arg);
  if (c.failed) return c.rec.result;
  return work(c);
}

// The gate of every client call. sqlcnc, whose cursor is the next number,
// picks it under the lock and goes through Locked and Serve itself.
template <typename Work>
SqlReturn Scripted(const char *function, uint16_t cursor, uint16_t item,
                   uint32_t arg, Work work) {
  return Locked([&](State &s) {
    return Serve(s, function, cursor, item, arg, work);
  });
}

// The whole of file `path`, into `out`; false if it cannot be read.
bool ReadFile(const char *path, std::string &out) {
  std::FILE *f = std::fopen(path, "rb");
  if (!f) return false;
  out.clear();
  char chunk[4096];
  size_t n;
  while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) out.append(chunk, n);
  const bool ok = !std::ferror(f);
  std::fclose(f);
  return ok;
}

bool WriteFile(const char *path, const std::string &data) {
  std::FILE *f = std::fopen(path, "wb");
  if (!f) return false;
  const bool written = std::fwrite(data.data(), 1, data.size(), f) == data.size();
  return std::fclose(f) == 0 && written;
}

// The rows file's bytes, row after row, into `rows`; false if malformed.
// A row is its kind's tag, the key (none for a NULL key), a zero byte, the
// value's length in decimal, a zero byte and the value.
bool ParseRows(const std::string &bytes, std::vector<Row> &rows) {
  rows.clear();
  for (size_t at = 0; at < bytes.size();) {
    Row row;
    row.kind = static_cast<unsigned char>(bytes[at++]);
    if (row.kind != SCRIPTED_KEY && row.kind != SCRIPTED_NULL_KEY &&
        row.kind != SCRIPTED_FAILING_KEY && row.kind != SCRIPTED_SHORT_KEY)
      return false;
    const size_t keyEnd = bytes.find('\0', at);
    if (keyEnd == std::string::npos) return false;
    row.key = bytes.substr(at, keyEnd - at);
    if (row.kind == SCRIPTED_NULL_KEY && !row.key.empty()) return false;
    at = keyEnd + 1;
    const size_t lengthEnd = bytes.find('\0', at);
    if (lengthEnd == std::string::npos || lengthEnd == at ||
        lengthEnd - at > 10)
      return false;
    uint64_t length = 0;
    for (; at < lengthEnd; ++at) {
      if (bytes[at] < '0' || bytes[at] > '9') return false;
      length = length * 10 + static_cast<uint64_t>(bytes[at] - '0');
    }
    at = lengthEnd + 1;
    if (length > bytes.size() - at) return false;
    row.value = bytes.substr(at, length);
    at += length;
    rows.push_back(std::move(row));
  }
  return true;
}

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// True when st holds `word`, given in lower case, at `at`, case ignored.
bool WordAt(std::string_view st, size_t at, const char *word) {
  for (; *word; ++word, ++at)
    if (at >= st.size() ||
        std::tolower(static_cast<unsigned char>(st[at])) != *word)
      return false;
  return true;
}

// The last place of `word` in st before `to` with a blank on either side;
// npos if none.
size_t LastWord(std::string_view st, const char *word, size_t to) {
  const size_t n = std::strlen(word);
  for (size_t at = to > n + 1 ? to - n - 1 : 0; at > 0; --at)
    if (IsBlank(st[at - 1]) && IsBlank(st[at + n]) && WordAt(st, at, word))
      return at;
  return std::string::npos;
}

// The text between a leading "select" and the first "from", blanks trimmed;
// empty for a statement that starts otherwise.
std::string_view SelectList(std::string_view st) {
  size_t from = 0;
  while (from < st.size() && IsBlank(st[from])) ++from;
  if (!WordAt(st, from, "select") || from + 6 >= st.size() ||
      !IsBlank(st[from + 6]))
    return "";
  from += 6;
  size_t to = from;
  while (to < st.size() && !(IsBlank(st[to - 1]) && WordAt(st, to, "from") &&
                             (to + 4 == st.size() || IsBlank(st[to + 4]))))
    ++to;
  while (from < to && IsBlank(st[from])) ++from;
  while (to > from && IsBlank(st[to - 1])) --to;
  return st.substr(from, to - from);
}

// True for a value query, "... where <anything> = <literal>", with the
// literal's text in `literal`: a quoted one without its quotes and with each
// '' made ', or a bare one (a number: letters, digits, '.', '+' and '-') as
// it stands.
bool ValueLiteral(std::string_view st, std::string &literal) {
  literal.clear();
  size_t end = st.size();
  while (end && IsBlank(st[end - 1])) --end;
  if (end == 0) return false;
  size_t start = end - 1;
  if (st[start] == '\'') {
    // Back from the closing quote to the opening one.
    for (;;) {
      if (start == 0) return false;
      const char c = st[--start];
      if (c != '\'') {
        literal += c;
      } else if (start > 0 && st[start - 1] == '\'') {
        literal += c;
        --start;
      } else {
        break;
      }
    }
    std::reverse(literal.begin(), literal.end());
  } else {
    start = end;
    while (start && (std::isalnum(static_cast<unsigned char>(st[start - 1])) ||
                     (st[start - 1] && std::strchr(".+-", st[start - 1]))))
      --start;
    if (start == end) return false;
    literal.assign(st.substr(start, end - start));
  }
  size_t equals = start;
  while (equals && IsBlank(st[equals - 1])) --equals;
  if (equals == 0 || st[equals - 1] != '=') return false;
  --equals;
  if (equals && st[equals - 1] && std::strchr("<>!", st[equals - 1]))
    return false;
  return LastWord(st, "where", equals) != std::string::npos;
}

// What a statement compiled on `k` asks of the rows; a value query takes its
// row now. Without rows it allocates nothing once the heading has room.
void Classify(const State &s, Cursor &k, std::string_view st) {
  k.heading.assign(SelectList(st));
  if (!s.hasRows) {
    k.query = Query::Single;
    return;
  }
  std::string literal;
  if (!ValueLiteral(st, literal)) {
    k.query = Query::Keys;
    return;
  }
  k.query = Query::Value;
  k.hasRow = k.rowFails = k.lengthSet = false;
  k.value.clear();
  for (const Row &row : s.rows)
    if (row.kind != SCRIPTED_NULL_KEY && row.key == literal) {
      k.hasRow = true;
      k.rowFails = row.kind == SCRIPTED_FAILING_KEY;
      k.value = row.value;
      k.lengthSet = row.kind == SCRIPTED_SHORT_KEY;
      k.reportedLength = static_cast<uint32_t>(row.value.size()) + SCRIPTED_SHORT_BY;
      break;
    }
}

// The key of `row` into the bound buffer, cut to its size less the zero byte.
void FillBind(const Bind &b, const Row &row) {
  size_t placed = 0;
  uint8_t status = SqlStatusNull;
  if (row.kind != SCRIPTED_NULL_KEY) {
    placed = std::min<size_t>(row.key.size(), b.size - 1u);
    std::memcpy(b.buffer, row.key.data(), placed);
    status = placed < row.key.size() ? SqlStatusCut : 0;
  }
  b.buffer[placed] = '\0';
  if (b.length) *b.length = static_cast<uint8_t>(placed);
  if (b.status) *b.status = status;
}

// The type that SCRIPTED_KEY_TYPE names, 0 to 255; false if it names none.
bool ParseType(const char *text, uint8_t &type) {
  unsigned value = 0;
  size_t n = 0;
  for (; text[n]; ++n) {
    if (text[n] < '0' || text[n] > '9' || n == 3) return false;
    value = value * 10 + static_cast<unsigned>(text[n] - '0');
  }
  if (value > 255) return false;
  type = static_cast<uint8_t>(value);
  return true;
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

}  // namespace

extern "C" {

SqlReturn SQLAPI_CALL sqlcnc(SqlCursor *cursor, const char *connect,
                             uint16_t length) {
  // The cursor it is served under, the next number, is taken under the same
  // lock as the call.
  return Locked([&](State &s) {
    SqlCursor number = static_cast<SqlCursor>(s.lastCursor + 1);
    if (number == 0) number = 1;
    if (cursor) *cursor = 0;
    return Serve(s, "sqlcnc", number, 0, length, [&](Call &c) {
      if (!cursor || !connect) return c.done(SCRIPTED_BAD_ARGUMENT);
      s.connected = true;
      s.connectString =
          length ? std::string(connect, length) : std::string(connect);

      const char *valueFile = std::getenv("SCRIPTED_VALUE_FILE");
      if (valueFile && *valueFile) {
        if (!ReadFile(valueFile, c.k.value)) return c.done(SCRIPTED_NO_FILE);
        c.k.hasRow = true;
      }
      const char *rowsFile = std::getenv("SCRIPTED_ROWS_FILE");
      if (rowsFile && *rowsFile) {
        std::string bytes;
        std::vector<Row> rows;
        if (!ReadFile(rowsFile, bytes)) return c.done(SCRIPTED_NO_FILE);
        if (!ParseRows(bytes, rows)) return c.done(SCRIPTED_BAD_SETTING);
        s.rows = std::move(rows);
        s.hasRows = true;
      }
      const char *keyType = std::getenv("SCRIPTED_KEY_TYPE");
      if (keyType && *keyType && !ParseType(keyType, s.keyType))
        return c.done(SCRIPTED_BAD_SETTING);
      const char *log = std::getenv("SCRIPTED_CONNECT_LOG");
      if (log && *log && !WriteFile(log, s.connectString))
        return c.done(SCRIPTED_NO_FILE);
      s.lastCursor = number;
      *cursor = number;
      return c.done(0);
    });
  });
}

SqlReturn SQLAPI_CALL sqldis(SqlCursor cur) {
  return Scripted("sqldis", cur, 0, 0, [&](Call &c) {
    // Its row, reads and call counts go; rules and texts stay.
    c.s.cursors.erase(cur);
    const char *log = std::getenv("SCRIPTED_DISCONNECT_LOG");
    if (log && *log && !WriteFile(log, std::to_string(cur)))
      return c.done(SCRIPTED_NO_FILE);
    return c.done(0);
  });
}

SqlReturn SQLAPI_CALL sqlcom(SqlCursor cur, const char *statement,
                             uint16_t length) {
  return Scripted("sqlcom", cur, 0, length, [&](Call &c) {
    if (!statement) return c.done(SCRIPTED_BAD_ARGUMENT);
    const std::string_view text = length ? std::string_view(statement, length)
                                         : std::string_view(statement);
    if (c.index != SIZE_MAX)
      c.s.statements[static_cast<uint32_t>(c.index)] = std::string(text);
    c.k.compiled = true;
    c.k.executed = c.k.fetched = c.k.current = c.k.bound = false;
    Classify(c.s, c.k, text);
    return c.done(0);
  });
}

SqlReturn SQLAPI_CALL sqlexe(SqlCursor cur) {
  return Scripted("sqlexe", cur, 0, 0, [&](Call &c) {
    if (!c.k.compiled) return c.done(SCRIPTED_NOT_COMPILED);
    c.k.executed = true;
    c.k.fetched = c.k.current = false;
    c.k.nextRow = 0;
    return c.done(0);
  });
}

SqlReturn SQLAPI_CALL sqlfet(SqlCursor cur) {
  return Scripted("sqlfet", cur, 0, 0, [&](Call &c) {
    Cursor &k = c.k;
    if (!k.executed) return c.done(SCRIPTED_NOT_EXECUTED);
    k.current = false;
    k.position = 0;
    if (k.query == Query::Keys) {
      // The rows in order; each one's item 1 is its key.
      if (k.nextRow >= c.s.rows.size()) return c.done(SqlEndOfRows);
      const Row &row = c.s.rows[k.nextRow++];
      if (k.bound) FillBind(k.bind, row);
      k.value = row.key;
      k.current = true;
      return c.done(0);
    }
    if (k.query == Query::Value && k.hasRow && k.rowFails)
      return c.done(SCRIPTED_ROW_FAILED);
    // One row per cursor: the fetch after it finds none.
    if (!k.hasRow || k.fetched)
      return c.done(k.query == Query::Value ? SqlReturn{SqlEndOfRows}
                                            : SqlReturn{SCRIPTED_NO_ROW});
    k.fetched = k.current = true;
    return c.done(0);
  });
}

SqlReturn SQLAPI_CALL sqlgls(SqlCursor cur, uint16_t item, uint32_t *length) {
  return Scripted("sqlgls", cur, item, 0, [&](Call &c) {
    const Cursor &k = c.k;
    if (!k.current) return c.done(SCRIPTED_NO_CURRENT);
    if (item != 1 || !length) return c.done(SCRIPTED_BAD_ARGUMENT);
    *length = k.lengthSet ? k.reportedLength
                          : static_cast<uint32_t>(k.value.size());
    return c.done(0, *length);
  });
}

SqlReturn SQLAPI_CALL sqlrlo(SqlCursor cur, uint16_t item, char *area,
                             uint16_t size, uint16_t *delivered) {
  return Scripted("sqlrlo", cur, item, size, [&](Call &c) {
    Cursor &k = c.k;
    if (!k.current) return c.done(SCRIPTED_NO_CURRENT);
    if (item != 1 || !area || !delivered) return c.done(SCRIPTED_BAD_ARGUMENT);
    uint64_t n = size;
    if (k.chunk) n = std::min<uint64_t>(n, k.chunk);
    n = k.position < k.value.size()
            ? std::min<uint64_t>(n, k.value.size() - k.position)
            : 0;
    std::memcpy(area, k.value.data() + k.position, n);
    k.position += n;
    *delivered = static_cast<uint16_t>(n && k.claim ? k.claim : n);
    return c.done(0, *delivered);
  });
}

SqlReturn SQLAPI_CALL sqlelo(SqlCursor cur) {
  return Scripted("sqlelo", cur, 0, 0, [&](Call &c) {
    if (!c.k.current) return c.done(SCRIPTED_NO_CURRENT);
    return c.done(0);
  });
}

SqlReturn SQLAPI_CALL sqllsk(SqlCursor cur, uint16_t item, uint32_t position) {
  return Scripted("sqllsk", cur, item, position, [&](Call &c) {
    if (!c.k.current) return c.done(SCRIPTED_NO_CURRENT);
    if (item != 1 || position == 0) return c.done(SCRIPTED_BAD_ARGUMENT);
    c.k.position = position - 1;
    return c.done(0);
  });
}

SqlReturn SQLAPI_CALL sqldes(SqlCursor cur, uint8_t column, uint8_t *type,
                             uint8_t *length, char *heading,
                             uint8_t *headingLength, uint8_t *precision,
                             uint8_t *scale) {
  const uint32_t area = headingLength ? *headingLength : 0;
  return Scripted("sqldes", cur, column, area, [&](Call &c) {
    const Cursor &k = c.k;
    if (!k.compiled) return c.done(SCRIPTED_NOT_COMPILED);
    if (column != 1 || (heading && !headingLength))
      return c.done(SCRIPTED_BAD_ARGUMENT);
    const uint8_t t =
        k.query == Query::Keys ? c.s.keyType : uint8_t{SqlTypeLong};
    if (type) *type = t;
    if (length) *length = 0;
    if (precision) *precision = 0;
    if (scale) *scale = 0;
    if (headingLength) {
      // Without an area, the length of the whole heading.
      size_t n = std::min<size_t>(k.heading.size(), 255);
      if (heading && area == 0) {
        n = 0;
      } else if (heading) {
        n = std::min<size_t>(n, area - 1);
        std::memcpy(heading, k.heading.data(), n);
        heading[n] = '\0';
      }
      *headingLength = static_cast<uint8_t>(n);
    }
    return c.done(0, t);
  });
}

SqlReturn SQLAPI_CALL sqlssb(SqlCursor cur, uint8_t column,
                             uint8_t programType, char *buffer, uint8_t size,
                             uint8_t scale, uint8_t *length, uint8_t *status) {
  (void)scale;
  return Scripted("sqlssb", cur, column, size, [&](Call &c) {
    if (!c.k.compiled) return c.done(SCRIPTED_NOT_COMPILED);
    if (column != 1 || programType != SQLPSTR || !buffer || size == 0)
      return c.done(SCRIPTED_BAD_ARGUMENT);
    c.k.bound = true;
    c.k.bind = Bind{buffer, size, length, status};
    return c.done(0);
  });
}

SqlReturn SQLAPI_CALL sqlerr(SqlReturn code, char *area) {
  // sqlerr has no cursor of its own: its calls are counted under cursor 0.
  return Scripted("sqlerr", 0, 0, static_cast<uint16_t>(code), [&](Call &c) {
    if (!area) return c.done(SCRIPTED_BAD_ARGUMENT);
    auto it = c.s.texts.find(code);
    if (it == c.s.texts.end()) {
      std::strcpy(area,
                  code == SCRIPTED_BAD_SETTING
                      ? "malformed SCRIPTED_ROWS_FILE or SCRIPTED_KEY_TYPE"
                  : code == SCRIPTED_ROW_FAILED
                      ? "row failed: its key is marked to fail"
                      : "scripted error");
    } else if (!it->second.silent) {
      std::memcpy(area, it->second.text.data(), it->second.text.size());
    }
    return c.done(0);
  });
}

void scripted_reset(void) {
  Locked([](State &s) {
    s.cursors.clear();
    s.rules.clear();
    s.texts.clear();
    s.recording = true;
    s.log.clear();
    s.statements.clear();
    s.lastCursor = 0;
    s.connected = false;
    s.connectString.clear();
    s.hasRows = false;
    s.rows.clear();
    s.keyType = SqlTypeCharacter;
  });
}

void scripted_set_value(uint16_t cursor, const void *data, uint32_t size) {
  Locked([&](State &s) {
    Cursor &k = s.cursors[cursor];
    k.hasRow = true;
    k.value.assign(static_cast<const char *>(data), size);
  });
}

void scripted_add_row(int kind, const void *key, uint32_t keySize,
                      const void *value, uint32_t size) {
  Locked([&](State &s) {
    Row row;
    row.kind = kind;
    if (kind != SCRIPTED_NULL_KEY && keySize)
      row.key.assign(static_cast<const char *>(key), keySize);
    if (size) row.value.assign(static_cast<const char *>(value), size);
    s.rows.push_back(std::move(row));
    s.hasRows = true;
  });
}

void scripted_set_key_type(uint8_t type) {
  Locked([&](State &s) { s.keyType = type; });
}

void scripted_clear_value(uint16_t cursor) {
  Locked([&](State &s) {
    Cursor &k = s.cursors[cursor];
    k.hasRow = false;
    k.value.clear();
  });
}

void scripted_set_reported_length(uint16_t cursor, uint32_t length) {
  Locked([&](State &s) {
    Cursor &k = s.cursors[cursor];
    k.lengthSet = true;
    k.reportedLength = length;
  });
}

void scripted_set_reads(uint16_t cursor, uint32_t chunk, uint32_t claim) {
  Locked([&](State &s) {
    Cursor &k = s.cursors[cursor];
    k.chunk = chunk;
    k.claim = claim;
  });
}

void scripted_fail(uint16_t cursor, const char *function, uint32_t nth,
                   int16_t code) {
  Locked([&](State &s) {
    s.rules.push_back(Rule{cursor, function, nth, code});
  });
}

void scripted_set_error_text(int16_t code, const void *text, uint32_t size) {
  Locked([&](State &s) {
    ErrorText &t = s.texts[code];
    t.silent = false;
    t.text.assign(static_cast<const char *>(text),
                  std::min<uint32_t>(size, SqlErrorAreaSize));
  });
}

void scripted_set_error_silent(int16_t code) {
  Locked([&](State &s) { s.texts[code].silent = true; });
}

void scripted_set_recording(int on) {
  Locked([&](State &s) { s.recording = on != 0; });
}

uint32_t scripted_call_count(void) {
  return Locked(
      [](State &s) { return static_cast<uint32_t>(s.log.size()); });
}

int scripted_call(uint32_t i, ScriptedCall *out) {
  return Locked([&](State &s) {
    if (i >= s.log.size() || !out) return 0;
    *out = s.log[i];
    return 1;
  });
}

uint32_t scripted_statement(uint32_t i, char *out, uint32_t size) {
  return Locked([&](State &s) -> uint32_t {
    auto it = s.statements.find(i);
    if (it == s.statements.end()) return 0;
    return CopyOut(it->second, out, size);
  });
}

uint32_t scripted_connect_string(char *out, uint32_t size) {
  return Locked([&](State &s) -> uint32_t {
    if (!s.connected) return 0;
    return CopyOut(s.connectString, out, size);
  });
}

}  // extern "C"
