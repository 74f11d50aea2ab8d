// Fuzzes lobFetchColumn against a client whose every answer comes from the
// input, and checks each call against a small model of the reads written
// here, apart from the library.
//
// Input layout (little-endian; missing bytes read as 0):
//   u32 MaxLength (mod MaxCap + 1, or whole: flag bit 6)
//   u32 Cursor   u8 flags
//   u32 length argument              u32 value length (mod MaxCap + 1)
//   u8 value step                    u8 failing function (0..6, else none)
//   u16 failing call number          u16 failing code (0: none)
//   u16 sqlerr's return              u8 read steps (mod 9), then per step
//   u8 kind, u16 limit, u16 claim
//   u8 length + table bytes, u8 length + column bytes (up to 255 each),
//   u8 length + condition bytes, u16 length + error text bytes (mod 257)
//   u8 buffer fill byte, then the rest: the value's repeating pattern.
// flags: bit 0..2 null table/column/condition, bit 3 sqlerr silent,
//   bits 4..5 what sqlgls reports: the value's size, the length argument,
//   the size plus it, the size minus it (both wrapping); bit 6 takes
//   MaxLength whole, and then a reported length above ReportCap is taken
//   modulo ReportCap + 1.
// The host's buffer ends where the model's writes end: a MaxLength far above
// a small value needs no large buffer, and any write past the model shows.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "FuzzCheck.h"
#include "FuzzClient.h"
#include "lobFetch.h"

namespace {

constexpr uint32_t MaxCap = 300000;  // bytes; keeps each run short
// Under a whole MaxLength, what sqlgls reports is cut to this, so that the
// passes and the buffer they reach stay small.
constexpr uint32_t ReportCap = 1u << 21;
constexpr size_t Guard = 64;
constexpr size_t MessageSize = LOBFETCH_ERROR_TEXT_SIZE;
constexpr uint32_t Chunk = 4096;
constexpr uint32_t Stride = 32767;

NO_COVERAGE void FillValue(std::vector<uint8_t> &value, uint32_t length,
                           const std::vector<uint8_t> &pattern, uint8_t step) {
  value.resize(length);
  uint8_t *out = value.data();
  const uint8_t *in = pattern.data();
  const size_t period = pattern.size();
  size_t k = 0;
  uint8_t add = 0;  // each repetition of the pattern is shifted by step
  for (uint32_t i = 0; i < length; ++i) {
    out[i] = static_cast<uint8_t>(in[k] + add);
    if (++k == period) {
      k = 0;
      add = static_cast<uint8_t>(add + step);
    }
  }
}

// The host's buffer as the model writes it: it grows to the highest byte
// written, every byte it has not written holding the host's fill.
struct ModelBuffer {
  std::vector<uint8_t> bytes;
  uint8_t fill = 0;
  // Copies what the library should: n bytes of area, zero bytes included,
  // then one zero byte.
  NO_COVERAGE void Chunk(uint32_t at, const char *area, uint32_t n) {
    if (bytes.size() < size_t{at} + n + 1) bytes.resize(size_t{at} + n + 1, fill);
    for (uint32_t i = 0; i < n; ++i) bytes[at + i] = static_cast<uint8_t>(area[i]);
    bytes[at + n] = 0;
  }
  void Zero(uint32_t at) {
    if (bytes.size() < size_t{at} + 1) bytes.resize(size_t{at} + 1, fill);
    bytes[at] = 0;
  }
};

class Reader {
 public:
  Reader(const uint8_t *data, size_t size) : p_(data), left_(size) {}
  uint8_t u8() {
    if (!left_) return 0;
    --left_;
    return *p_++;
  }
  uint16_t u16() {
    const uint16_t low = u8();
    return static_cast<uint16_t>(low | u8() << 8);
  }
  uint32_t u32() {
    const uint32_t low = u16();
    return low | static_cast<uint32_t>(u16()) << 16;
  }
  std::vector<uint8_t> bytes(size_t n) {
    n = n < left_ ? n : left_;
    std::vector<uint8_t> out(p_, p_ + n);
    p_ += n;
    left_ -= n;
    return out;
  }
  std::vector<uint8_t> rest() { return bytes(left_); }

 private:
  const uint8_t *p_;
  size_t left_;
};

struct Case {
  ClientScript script;
  uint32_t maxLength = 0;
  uint32_t cursor = 0;
  bool nullTable = false, nullColumn = false, nullCondition = false;
  std::string table, column, condition;
  uint8_t fill = 0;
};

Case Parse(const uint8_t *data, size_t size) {
  Reader in(data, size);
  Case c;
  ClientScript &s = c.script;
  const uint32_t maxLength = in.u32();
  c.cursor = in.u32();
  s.cursor = static_cast<uint16_t>(c.cursor);
  const uint8_t flags = in.u8();
  c.maxLength = flags & 0x40 ? maxLength : maxLength % (MaxCap + 1);
  c.nullTable = flags & 1;
  c.nullColumn = flags & 2;
  c.nullCondition = flags & 4;
  s.errSilent = flags & 8;
  const uint32_t lengthArg = in.u32();
  const uint32_t valueLength = in.u32() % (MaxCap + 1);
  const uint8_t step = in.u8();
  const uint8_t failFn = in.u8();
  s.failNth = 1 + in.u16() % 300;
  s.failCode = static_cast<int16_t>(in.u16());
  s.failSet = failFn < 7 && s.failCode != 0;
  s.failFn = static_cast<Fn>(failFn < 7 ? failFn : 0);
  s.errReturn = static_cast<int16_t>(in.u16());
  const unsigned steps = in.u8() % 9;
  for (unsigned i = 0; i < steps; ++i) {
    ReadStep r;
    r.kind = in.u8() % 3;
    r.limit = in.u16() % (Chunk + 1);
    r.claim = in.u16();
    s.reads.push_back(r);
  }
  auto text = [&in] {
    const std::vector<uint8_t> b = in.bytes(in.u8());
    return std::string(b.begin(), b.end());
  };
  c.table = text();
  c.column = text();
  c.condition = text();
  s.errText = in.bytes(in.u16() % 257);
  c.fill = in.u8();

  std::vector<uint8_t> pattern = in.rest();
  if (pattern.empty()) pattern.push_back('v');
  FillValue(s.value, valueLength, pattern, step);

  const uint32_t actual = valueLength;
  switch ((flags >> 4) & 3) {
    case 0: break;
    case 1: s.lengthSet = true; s.reportedLength = lengthArg; break;
    case 2: s.lengthSet = true; s.reportedLength = actual + lengthArg; break;
    case 3: s.lengthSet = true; s.reportedLength = actual - lengthArg; break;
  }
  if (c.maxLength > MaxCap && s.reportedLength > ReportCap)
    s.reportedLength %= ReportCap + 1;
  return c;
}

// What one call should do, worked out against its own copy of the client.
struct Expected {
  bool ok = true;
  int16_t code = 0;
  ModelBuffer buffer;
  std::string message;
  std::vector<CallRecord> log;
  std::string statement;
};

Expected Model(const Case &c, const std::string &statement) {
  FuzzClient db(c.script);
  Expected e;
  e.buffer.fill = c.fill;
  const uint16_t cur = static_cast<uint16_t>(c.cursor);
  uint32_t dest = 0;
  int16_t code = 0;

  // One pass of reads into the buffer from `dest` up to `end`; nonzero on a
  // failed call.
  auto pass = [&](uint32_t end) -> int16_t {
    do {
      char area[Chunk] = {};
      uint16_t n = 0;
      if (int16_t r = db.rlo(cur, 1, area, Chunk, &n)) return r;
      if (n == 0) break;
      uint32_t take = n > Chunk ? Chunk : n;
      if (dest + take > end) take = end - dest;
      e.buffer.Chunk(dest, area, take);
      dest += take;
    } while (dest < end);
    return db.elo(cur);
  };

  auto run = [&]() -> int16_t {
    if (int16_t r = db.com(cur, statement.c_str(), 0)) return r;
    if (int16_t r = db.exe(cur)) return r;
    if (int16_t r = db.fet(cur)) return r;
    uint32_t longSize = 0;
    if (int16_t r = db.gls(cur, 1, &longSize)) return r;
    if (longSize > c.maxLength) longSize = c.maxLength;
    // Each pass but the last ends where the next one starts.
    auto end = [&](uint64_t k) {
      return (k + 1) * Stride < longSize ? static_cast<uint32_t>((k + 1) * Stride)
                                         : c.maxLength;
    };
    if (int16_t r = pass(end(0))) return r;
    for (uint64_t k = 1; k * Stride < longSize; ++k) {
      if (int16_t r = db.exe(cur)) return r;
      if (int16_t r = db.fet(cur)) return r;
      if (int16_t r = db.lsk(cur, 1, static_cast<uint32_t>(k * Stride + 1))) return r;
      dest = static_cast<uint32_t>(k * Stride);
      if (int16_t r = pass(end(k))) return r;
    }
    e.buffer.Zero(dest);
    return 0;
  };

  code = run();
  if (code != 0) {
    e.ok = false;
    e.code = code;
    char area[256] = {};
    db.err(code, area);
    size_t len = 0;
    while (len < sizeof area && area[len] != 0) ++len;
    e.message = "SQL error " + std::to_string(code) + " - " + std::string(area, len);
  }
  e.log = db.log;
  e.statement = db.statement;
  return e;
}

NO_COVERAGE bool Untouched(const uint8_t *p, size_t n, uint8_t byte) {
  for (size_t i = 0; i < n; ++i)
    if (p[i] != byte) return false;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const Case c = Parse(data, size);
  const char *table = c.nullTable ? nullptr : c.table.c_str();
  const char *column = c.nullColumn ? nullptr : c.column.c_str();
  const char *condition = c.nullCondition ? nullptr : c.condition.c_str();
  // The texts as the library sees them: up to their first zero byte.
  const std::string statement = "select " + std::string(column ? column : "") +
                                " from " + std::string(table ? table : "") +
                                " where " + std::string(condition ? condition : "");
  const Expected e = Model(c, statement);

  constexpr uint8_t GuardByte = 0xCD, MessageFill = 0x5A;
  const size_t bufferSize = e.buffer.bytes.size();
  uint8_t *buffer = static_cast<uint8_t *>(std::malloc(bufferSize + Guard));
  uint8_t *message = static_cast<uint8_t *>(std::malloc(MessageSize + Guard));
  CHECK(buffer && message);
  if (bufferSize) std::memset(buffer, c.fill, bufferSize);
  std::memset(buffer + bufferSize, GuardByte, Guard);
  std::memset(message, MessageFill, MessageSize);
  std::memset(message + MessageSize, GuardByte, Guard);
  int32_t errorCode = 0x7EADBEEF;

  FuzzClient db(c.script);
  g_client = &db;
  const uint8_t result =
      lobFetchColumn(c.cursor, table, column, condition,
                     reinterpret_cast<char *>(buffer), c.maxLength, &errorCode,
                     reinterpret_cast<char *>(message));
  g_client = nullptr;

  CHECK(Untouched(buffer + bufferSize, Guard, GuardByte));
  CHECK(Untouched(message + MessageSize, Guard, GuardByte));
  // The result follows what the client actually returned.
  CHECK(result == (db.anyFailed ? 0 : 1));
  CHECK(db.statement == e.statement);
  CHECK(db.log == e.log);
  CHECK(bufferSize == 0 || std::memcmp(buffer, e.buffer.bytes.data(), bufferSize) == 0);
  CHECK(result == (e.ok ? 1 : 0));
  if (e.ok) {
    CHECK(errorCode == 0);
    CHECK(Untouched(message, MessageSize, MessageFill));
  } else {
    CHECK(errorCode == static_cast<int32_t>(e.code));
    CHECK(e.message.size() + 1 <= MessageSize);
    CHECK(std::memcmp(message, e.message.c_str(), e.message.size() + 1) == 0);
  }
  std::free(buffer);
  std::free(message);
  return 0;
}
