// The scripted client behind ScriptedClient.h.
#define SCRIPTED_BUILD
#if defined(_WIN32)
#define SQLAPI_EXPORT __declspec(dllexport)
#else
#define SQLAPI_EXPORT __attribute__((visibility("default")))
#endif

#include "ScriptedClient.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "UnitSqlApi.h"

namespace {

struct Cursor {
  bool hasRow = false;
  std::string value;
  bool lengthSet = false;
  uint32_t reportedLength = 0;
  uint32_t chunk = 0, claim = 0;
  bool compiled = false, executed = false, fetched = false, current = false;
  uint64_t position = 0;  // 0-based index of the next byte to read
  std::map<std::string, uint32_t> calls;  // calls so far, by function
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
};

State &state() {
  static State s;
  return s;
}

// Counts the call, records it and says whether a rule fails it. Must be
// called with the lock held.
struct Call {
  State &s;
  ScriptedCall rec{};
  size_t index = SIZE_MAX;
  bool failed = false;

  Call(State &st, const char *function, uint16_t cursor, uint16_t item,
       uint32_t arg)
      : s(st) {
    std::strncpy(rec.function, function, sizeof rec.function - 1);
    rec.cursor = cursor;
    rec.item = item;
    rec.arg = arg;
    const uint32_t n = ++s.cursors[cursor].calls[function];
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
  SqlReturn done(SqlReturn code, uint32_t out = 0) {
    rec.result = code;
    rec.out = out;
    if (index != SIZE_MAX) s.log[index] = rec;
    return code;
  }
};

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

}  // namespace

extern "C" {

SqlReturn SQLAPI_CALL sqlcnc(SqlCursor *cursor, const char *connect,
                             uint16_t length) {
  State &s = state();
  std::lock_guard<std::mutex> g(s.lock);
  SqlCursor number = static_cast<SqlCursor>(s.lastCursor + 1);
  if (number == 0) number = 1;
  Call c(s, "sqlcnc", number, 0, length);
  if (cursor) *cursor = 0;
  if (c.failed) return c.rec.result;
  if (!cursor || !connect) return c.done(SCRIPTED_BAD_ARGUMENT);
  s.connected = true;
  s.connectString = length ? std::string(connect, length) : std::string(connect);

  Cursor &k = s.cursors[number];
  const char *valueFile = std::getenv("SCRIPTED_VALUE_FILE");
  if (valueFile && *valueFile) {
    if (!ReadFile(valueFile, k.value)) return c.done(SCRIPTED_NO_FILE);
    k.hasRow = true;
  }
  const char *log = std::getenv("SCRIPTED_CONNECT_LOG");
  if (log && *log && !WriteFile(log, s.connectString))
    return c.done(SCRIPTED_NO_FILE);
  s.lastCursor = number;
  *cursor = number;
  return c.done(0);
}

SqlReturn SQLAPI_CALL sqldis(SqlCursor cur) {
  State &s = state();
  std::lock_guard<std::mutex> g(s.lock);
  Call c(s, "sqldis", cur, 0, 0);
  if (c.failed) return c.rec.result;
  // Its row, reads and call counts go; rules and texts stay.
  s.cursors.erase(cur);
  const char *log = std::getenv("SCRIPTED_DISCONNECT_LOG");
  if (log && *log && !WriteFile(log, std::to_string(cur)))
    return c.done(SCRIPTED_NO_FILE);
  return c.done(0);
}

SqlReturn SQLAPI_CALL sqlcom(SqlCursor cur, const char *statement,
                             uint16_t length) {
  State &s = state();
  std::lock_guard<std::mutex> g(s.lock);
  Call c(s, "sqlcom", cur, 0, length);
  if (c.failed) return c.rec.result;
  if (!statement) return c.done(SCRIPTED_BAD_ARGUMENT);
  if (c.index != SIZE_MAX)
    s.statements[static_cast<uint32_t>(c.index)] =
        length ? std::string(statement, length) : std::string(statement);
  Cursor &k = s.cursors[cur];
  k.compiled = true;
  k.executed = k.fetched = k.current = false;
  return c.done(0);
}

SqlReturn SQLAPI_CALL sqlexe(SqlCursor cur) {
  State &s = state();
  std::lock_guard<std::mutex> g(s.lock);
  Call c(s, "sqlexe", cur, 0, 0);
  if (c.failed) return c.rec.result;
  Cursor &k = s.cursors[cur];
  if (!k.compiled) return c.done(SCRIPTED_NOT_COMPILED);
  k.executed = true;
  k.fetched = k.current = false;
  return c.done(0);
}

SqlReturn SQLAPI_CALL sqlfet(SqlCursor cur) {
  State &s = state();
  std::lock_guard<std::mutex> g(s.lock);
  Call c(s, "sqlfet", cur, 0, 0);
  if (c.failed) return c.rec.result;
  Cursor &k = s.cursors[cur];
  if (!k.executed) return c.done(SCRIPTED_NOT_EXECUTED);
  // One row per cursor: the fetch after it finds none.
  k.current = false;
  if (!k.hasRow || k.fetched) return c.done(SCRIPTED_NO_ROW);
  k.fetched = k.current = true;
  k.position = 0;
  return c.done(0);
}

SqlReturn SQLAPI_CALL sqlgls(SqlCursor cur, uint16_t item, uint32_t *length) {
  State &s = state();
  std::lock_guard<std::mutex> g(s.lock);
  Call c(s, "sqlgls", cur, item, 0);
  if (c.failed) return c.rec.result;
  Cursor &k = s.cursors[cur];
  if (!k.current) return c.done(SCRIPTED_NO_CURRENT);
  if (item != 1 || !length) return c.done(SCRIPTED_BAD_ARGUMENT);
  *length = k.lengthSet ? k.reportedLength : static_cast<uint32_t>(k.value.size());
  return c.done(0, *length);
}

SqlReturn SQLAPI_CALL sqlrlo(SqlCursor cur, uint16_t item, char *area,
                             uint16_t size, uint16_t *delivered) {
  State &s = state();
  std::lock_guard<std::mutex> g(s.lock);
  Call c(s, "sqlrlo", cur, item, size);
  if (c.failed) return c.rec.result;
  Cursor &k = s.cursors[cur];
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
}

SqlReturn SQLAPI_CALL sqlelo(SqlCursor cur) {
  State &s = state();
  std::lock_guard<std::mutex> g(s.lock);
  Call c(s, "sqlelo", cur, 0, 0);
  if (c.failed) return c.rec.result;
  if (!s.cursors[cur].current) return c.done(SCRIPTED_NO_CURRENT);
  return c.done(0);
}

SqlReturn SQLAPI_CALL sqllsk(SqlCursor cur, uint16_t item, uint32_t position) {
  State &s = state();
  std::lock_guard<std::mutex> g(s.lock);
  Call c(s, "sqllsk", cur, item, position);
  if (c.failed) return c.rec.result;
  Cursor &k = s.cursors[cur];
  if (!k.current) return c.done(SCRIPTED_NO_CURRENT);
  if (item != 1 || position == 0) return c.done(SCRIPTED_BAD_ARGUMENT);
  k.position = position - 1;
  return c.done(0);
}

SqlReturn SQLAPI_CALL sqlerr(SqlReturn code, char *area) {
  State &s = state();
  std::lock_guard<std::mutex> g(s.lock);
  // sqlerr has no cursor of its own: its calls are counted under cursor 0.
  Call c(s, "sqlerr", 0, 0, static_cast<uint16_t>(code));
  if (c.failed) return c.rec.result;
  if (!area) return c.done(SCRIPTED_BAD_ARGUMENT);
  auto it = s.texts.find(code);
  if (it == s.texts.end()) {
    std::strcpy(area, "scripted error");
  } else if (!it->second.silent) {
    std::memcpy(area, it->second.text.data(), it->second.text.size());
  }
  return c.done(0);
}

void scripted_reset(void) {
  State &s = state();
  std::lock_guard<std::mutex> g(s.lock);
  s.cursors.clear();
  s.rules.clear();
  s.texts.clear();
  s.recording = true;
  s.log.clear();
  s.statements.clear();
  s.lastCursor = 0;
  s.connected = false;
  s.connectString.clear();
}

void scripted_set_value(uint16_t cursor, const void *data, uint32_t size) {
  State &s = state();
  std::lock_guard<std::mutex> g(s.lock);
  Cursor &k = s.cursors[cursor];
  k.hasRow = true;
  k.value.assign(static_cast<const char *>(data), size);
}

void scripted_clear_value(uint16_t cursor) {
  State &s = state();
  std::lock_guard<std::mutex> g(s.lock);
  Cursor &k = s.cursors[cursor];
  k.hasRow = false;
  k.value.clear();
}

void scripted_set_reported_length(uint16_t cursor, uint32_t length) {
  State &s = state();
  std::lock_guard<std::mutex> g(s.lock);
  Cursor &k = s.cursors[cursor];
  k.lengthSet = true;
  k.reportedLength = length;
}

void scripted_set_reads(uint16_t cursor, uint32_t chunk, uint32_t claim) {
  State &s = state();
  std::lock_guard<std::mutex> g(s.lock);
  Cursor &k = s.cursors[cursor];
  k.chunk = chunk;
  k.claim = claim;
}

void scripted_fail(uint16_t cursor, const char *function, uint32_t nth,
                   int16_t code) {
  State &s = state();
  std::lock_guard<std::mutex> g(s.lock);
  s.rules.push_back(Rule{cursor, function, nth, code});
}

void scripted_set_error_text(int16_t code, const void *text, uint32_t size) {
  State &s = state();
  std::lock_guard<std::mutex> g(s.lock);
  ErrorText &t = s.texts[code];
  t.silent = false;
  t.text.assign(static_cast<const char *>(text),
                std::min<uint32_t>(size, SqlErrorAreaSize));
}

void scripted_set_error_silent(int16_t code) {
  State &s = state();
  std::lock_guard<std::mutex> g(s.lock);
  s.texts[code].silent = true;
}

void scripted_set_recording(int on) {
  State &s = state();
  std::lock_guard<std::mutex> g(s.lock);
  s.recording = on != 0;
}

uint32_t scripted_call_count(void) {
  State &s = state();
  std::lock_guard<std::mutex> g(s.lock);
  return static_cast<uint32_t>(s.log.size());
}

int scripted_call(uint32_t i, ScriptedCall *out) {
  State &s = state();
  std::lock_guard<std::mutex> g(s.lock);
  if (i >= s.log.size() || !out) return 0;
  *out = s.log[i];
  return 1;
}

uint32_t scripted_statement(uint32_t i, char *out, uint32_t size) {
  State &s = state();
  std::lock_guard<std::mutex> g(s.lock);
  auto it = s.statements.find(i);
  if (it == s.statements.end()) return 0;
  if (out && size) {
    const size_t n = std::min<size_t>(it->second.size(), size - 1);
    std::memcpy(out, it->second.data(), n);
    out[n] = '\0';
  }
  return static_cast<uint32_t>(it->second.size());
}

uint32_t scripted_connect_string(char *out, uint32_t size) {
  State &s = state();
  std::lock_guard<std::mutex> g(s.lock);
  if (!s.connected) return 0;
  if (out && size) {
    const size_t n = std::min<size_t>(s.connectString.size(), size - 1);
    std::memcpy(out, s.connectString.data(), n);
    out[n] = '\0';
  }
  return static_cast<uint32_t>(s.connectString.size());
}

}  // extern "C"
