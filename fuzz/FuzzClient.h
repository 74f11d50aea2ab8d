// A client for the fuzzer: the eight SQLBase functions served from a script
// the fuzzer's input describes. The same class also answers the harness's own
// model, so both see the same database.
#ifndef LOBFETCH_FUZZ_CLIENT_H
#define LOBFETCH_FUZZ_CLIENT_H

#include <cstdint>
#include <string>
#include <vector>

enum class Fn : uint8_t { Com, Exe, Fet, Gls, Rlo, Elo, Lsk, Err, Count };

// What one sqlrlo delivers. Kind 0 delivers nothing and says so, kind 1
// delivers up to `limit` bytes (0: as many as asked), kind 2 delivers like
// kind 1 but reports `claim` bytes.
struct ReadStep {
  uint8_t kind = 1;
  uint16_t limit = 0;
  uint16_t claim = 0;
};

struct ClientScript {
  uint16_t cursor = 0;
  std::vector<uint8_t> value;
  bool lengthSet = false;  // sqlgls reports reportedLength, not value.size()
  uint32_t reportedLength = 0;
  std::vector<ReadStep> reads;  // taken in turn; empty: full reads
  uint32_t readBudget = 600;    // reads after this many deliver nothing
  bool failSet = false;  // the failNth call of failFn returns failCode
  Fn failFn = Fn::Com;
  uint32_t failNth = 1;
  int16_t failCode = 0;
  bool errSilent = false;     // sqlerr leaves the area untouched
  std::vector<uint8_t> errText;  // at most 256 bytes, written as they are
  int16_t errReturn = 0;
};

struct CallRecord {
  Fn fn;
  uint16_t cursor, item;
  uint32_t arg;  // sqlcom's length, sqlrlo's size, sqllsk's position, sqlerr's code
  int16_t result;
  uint32_t out;  // what sqlgls or sqlrlo stored
  bool operator==(const CallRecord &o) const {
    return fn == o.fn && cursor == o.cursor && item == o.item && arg == o.arg &&
           result == o.result && out == o.out;
  }
};

class FuzzClient {
 public:
  explicit FuzzClient(const ClientScript &script) : s_(script) {}

  int16_t com(uint16_t cur, const char *statement, uint16_t length);
  int16_t exe(uint16_t cur);
  int16_t fet(uint16_t cur);
  int16_t gls(uint16_t cur, uint16_t item, uint32_t *length);
  int16_t rlo(uint16_t cur, uint16_t item, char *area, uint16_t size,
              uint16_t *delivered);
  int16_t elo(uint16_t cur);
  int16_t lsk(uint16_t cur, uint16_t item, uint32_t position);
  int16_t err(int16_t code, char *area);

  std::vector<CallRecord> log;
  std::string statement;
  bool anyFailed = false;  // some call other than sqlerr returned nonzero

 private:
  bool Fails(Fn fn, uint16_t cur, uint16_t item, uint32_t arg);
  int16_t Done(int16_t code, uint32_t out = 0);

  const ClientScript &s_;
  uint32_t counts_[static_cast<int>(Fn::Count)] = {};
  uint32_t reads_ = 0;
  uint64_t position_ = 0;
};

// The client the library's calls go to.
extern FuzzClient *g_client;

#endif  // LOBFETCH_FUZZ_CLIENT_H
