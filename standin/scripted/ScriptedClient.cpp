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
    if (c.index != SIZE_MAX)
      c.s.statements[static_cast<uint32_t>(c.index)] =
          length ? std::string(statement, length) : std::string(statement);
    c.k.compiled = true;
    c.k.executed = c.k.fetched = c.k.current = false;
    return c.done(0);
  });
}

SqlReturn SQLAPI_CALL sqlexe(SqlCursor cur) {
  return Scripted("sqlexe", cur, 0, 0, [&](Call &c) {
    if (!c.k.compiled) return c.done(SCRIPTED_NOT_COMPILED);
    c.k.executed = true;
    c.k.fetched = c.k.current = false;
    return c.done(0);
  });
}

SqlReturn SQLAPI_CALL sqlfet(SqlCursor cur) {
  return Scripted("sqlfet", cur, 0, 0, [&](Call &c) {
    Cursor &k = c.k;
    if (!k.executed) return c.done(SCRIPTED_NOT_EXECUTED);
    // One row per cursor: the fetch after it finds none.
    k.current = false;
    if (!k.hasRow || k.fetched) return c.done(SCRIPTED_NO_ROW);
    k.fetched = k.current = true;
    k.position = 0;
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

SqlReturn SQLAPI_CALL sqlerr(SqlReturn code, char *area) {
  // sqlerr has no cursor of its own: its calls are counted under cursor 0.
  return Scripted("sqlerr", 0, 0, static_cast<uint16_t>(code), [&](Call &c) {
    if (!area) return c.done(SCRIPTED_BAD_ARGUMENT);
    auto it = c.s.texts.find(code);
    if (it == c.s.texts.end()) {
      std::strcpy(area, "scripted error");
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
  });
}

void scripted_set_value(uint16_t cursor, const void *data, uint32_t size) {
  Locked([&](State &s) {
    Cursor &k = s.cursors[cursor];
    k.hasRow = true;
    k.value.assign(static_cast<const char *>(data), size);
  });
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
