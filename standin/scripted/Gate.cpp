// The scripted client's gate: the one state, the record of every call, the
// rules that fail the nth call of a function, the round trips, and the
// controls that read the record and set the rules.
#include "ScriptedState.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

namespace scripted {

// A function-local static is built at the first call, so a control that runs while other files'
// globals are still being constructed finds a ready state.
State &Shared() {
  static State state;
  return state;
}

void RoundTrip(const char *function, uint16_t number) {
  const uint32_t wait = Guarded(uint32_t{0}, [&](State &state) -> uint32_t {
    const auto cursor = state.cursors.find(number);
    const bool known = cursor != state.cursors.end();
    if (std::strcmp(function, "sqlfet") == 0) {
      // The first fetch after an execute and every fetchRows-th after it.
      const uint32_t fetch = known ? cursor->second.fetches++ : 0;
      if (fetch % state.fetchRows) return 0;
    } else if (known && std::strcmp(function, "sqlexe") == 0) {
      cursor->second.fetches = 0;
    }
    ++state.trips;
    return state.roundTrip;
  });
  if (wait) std::this_thread::sleep_for(std::chrono::microseconds(wait));
}

Call::Call(State &shared, const char *function, uint16_t number, uint16_t item, uint32_t arg)
    : state(shared), cursor(shared.cursors[number]) {
  std::strncpy(record.function, function, sizeof record.function - 1);
  record.cursor = number;
  record.item = item;
  record.arg = arg;
  uint32_t &count = cursor.calls[function];
  // nth counts from 1 and count holds the calls before this one, so nth 2 matches when count is 1.
  // The loop runs on after a match: of two rules for the same call, the later one wins.
  for (const Rule &rule : state.rules)
    if (rule.cursor == number && rule.function == function && rule.nth == count + 1) {
      record.result = rule.code;
      ruled = true;
    }
  // The entry goes in at the call's start to keep the order of calls; done() writes the outcome
  // over it. With recording off, calls are still counted, so rules go on matching.
  if (state.recording) {
    state.log.push_back(record);
    logIndex = state.log.size() - 1;
  }
  ++count;
}

SqlReturn Call::done(SqlReturn code, uint32_t out) {
  record.result = code;
  record.out = out;
  if (logIndex != SIZE_MAX) state.log[logIndex] = record;
  return code;
}

// Returns the full length even when the copy is cut: "abcdef" into 4 bytes places "abc" and
// returns 6. A null `out` just asks for the length.
uint32_t CopyOut(const std::string &text, char *out, uint32_t size) {
  if (out && size) {
    const size_t n = std::min<size_t>(text.size(), size - 1);
    std::memcpy(out, text.data(), n);
    out[n] = '\0';
  }
  return static_cast<uint32_t>(text.size());
}

}  // namespace scripted

using namespace scripted;

extern "C" {

void scripted_fail(uint16_t cursor, const char *function, uint32_t nth, int16_t code) {
  Control([&](State &state) { state.rules.push_back(Rule{cursor, function, nth, code}); });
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

}  // extern "C"
