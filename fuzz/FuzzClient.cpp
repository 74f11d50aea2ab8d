/*
 * Plays a scripted database client: the C entry points at the end forward each call to the object
 * in g_client, which answers from the scenario in s_. Each call is logged first, then either fails
 * as planned or does its work, and Done completes its log entry. Fetches, seeks and reads share
 * one position in the value, whatever cursor or item is passed.
 */
#include "FuzzClient.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "UnitSqlApi.h"

FuzzClient *g_client = nullptr;

// Calls are counted per function from 1, so failFn Rlo with failNth 3 fails the third read only.
// On true the log entry is already complete and the caller just returns failCode.
bool FuzzClient::Fails(Fn fn, uint16_t cur, uint16_t item, uint32_t arg) {
  log.push_back(CallRecord{fn, cur, item, arg, 0, 0});
  const uint32_t n = ++counts_[static_cast<int>(fn)];
  if (s_.failSet && s_.failFn == fn && s_.failNth == n && s_.failCode != 0) {
    Done(s_.failCode);
    return true;
  }
  return false;
}

// Completes the newest log entry, so a record must have been pushed first. Failures of Err itself
// leave anyFailed alone.
int16_t FuzzClient::Done(int16_t code, uint32_t out) {
  log.back().result = code;
  log.back().out = out;
  if (code != 0 && log.back().fn != Fn::Err) anyFailed = true;
  return code;
}

// The length is only logged; the text is read up to its zero byte. Null gets a marker because
// std::string can't be built from it.
int16_t FuzzClient::com(uint16_t cur, const char *text, uint16_t length) {
  if (Fails(Fn::Com, cur, 0, length)) return s_.failCode;
  statement = text ? std::string(text) : std::string("<null>");
  return Done(0);
}

int16_t FuzzClient::exe(uint16_t cur) {
  if (Fails(Fn::Exe, cur, 0, 0)) return s_.failCode;
  return Done(0);
}

int16_t FuzzClient::fet(uint16_t cur) {
  if (Fails(Fn::Fet, cur, 0, 0)) return s_.failCode;
  position_ = 0;
  return Done(0);
}

// The reported length may differ from the value's real size when the scenario sets one.
int16_t FuzzClient::gls(uint16_t cur, uint16_t item, uint32_t *length) {
  if (Fails(Fn::Gls, cur, item, 0)) return s_.failCode;
  *length = s_.lengthSet ? s_.reportedLength : static_cast<uint32_t>(s_.value.size());
  return Done(0, *length);
}

int16_t FuzzClient::rlo(uint16_t cur, uint16_t item, char *area, uint16_t size,
                        uint16_t *delivered) {
  if (Fails(Fn::Rlo, cur, item, size)) return s_.failCode;
  // A seek may have gone past the end; the test keeps the subtraction from wrapping round.
  const uint64_t left = position_ < s_.value.size() ? s_.value.size() - position_ : 0;
  uint64_t n = std::min<uint64_t>(size, left);
  uint16_t reported;
  ++reads_;
  // Once the budget is spent, reads succeed but deliver nothing, which ends a loop that stops on
  // an empty read.
  if (reads_ > s_.readBudget) {
    n = 0;
    reported = 0;
  } else if (s_.reads.empty()) {
    reported = static_cast<uint16_t>(n);
  } else {
    // reads_ is already incremented, so the first read takes step 0; with three steps the fourth
    // read starts over.
    const ReadStep &step = s_.reads[(reads_ - 1) % s_.reads.size()];
    if (step.limit) n = std::min<uint64_t>(n, step.limit);
    if (step.kind == 0) n = 0;
    // Kind 2 reports its claim whatever was copied: limit 10 with claim 500 copies at most 10
    // bytes and reports 500.
    reported = step.kind == 2 ? step.claim : static_cast<uint16_t>(n);
  }
  if (n) std::memcpy(area, s_.value.data() + position_, n);
  // Advances by the bytes copied, not by the number reported.
  position_ += n;
  *delivered = reported;
  return Done(0, reported);
}

int16_t FuzzClient::elo(uint16_t cur) {
  if (Fails(Fn::Elo, cur, 0, 0)) return s_.failCode;
  return Done(0);
}

int16_t FuzzClient::lsk(uint16_t cur, uint16_t item, uint32_t position) {
  if (Fails(Fn::Lsk, cur, item, position)) return s_.failCode;
  // Positions count from 1, so 32768 means index 32767; 0 also means the start.
  position_ = position ? position - 1 : 0;
  return Done(0);
}

// Bypasses Fails, so its result comes from errReturn alone. The cast logs a code of -1 as 65535.
int16_t FuzzClient::err(int16_t code, char *area) {
  log.push_back(CallRecord{Fn::Err, 0, 0, static_cast<uint16_t>(code), 0, 0});
  if (!s_.errSilent && !s_.errText.empty())
    std::memcpy(area, s_.errText.data(), std::min<size_t>(s_.errText.size(), 256));
  return Done(s_.errReturn);
}

// The library's imports. Nothing may call them without a client set up.
static FuzzClient &Client() {
  if (!g_client) std::abort();
  return *g_client;
}

extern "C" {
SqlReturn sqlcom(SqlCursor cur, const char *statement, uint16_t length) {
  return Client().com(cur, statement, length);
}
SqlReturn sqlexe(SqlCursor cur) { return Client().exe(cur); }
SqlReturn sqlfet(SqlCursor cur) { return Client().fet(cur); }
SqlReturn sqlgls(SqlCursor cur, uint16_t item, uint32_t *length) {
  return Client().gls(cur, item, length);
}
SqlReturn sqlrlo(SqlCursor cur, uint16_t item, char *area, uint16_t size,
                 uint16_t *delivered) {
  return Client().rlo(cur, item, area, size, delivered);
}
SqlReturn sqlelo(SqlCursor cur) { return Client().elo(cur); }
SqlReturn sqllsk(SqlCursor cur, uint16_t item, uint32_t position) {
  return Client().lsk(cur, item, position);
}
SqlReturn sqlerr(SqlReturn code, char *area) { return Client().err(code, area); }
}
