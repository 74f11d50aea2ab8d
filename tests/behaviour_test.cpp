// What lobFetchColumn does on a cursor of the scripted client: the calls it
// makes, what lands in the host's buffers and what is reported.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "HostBuffers.h"
#include "ScriptedClient.h"
#include "ScriptedTest.h"
#include "lobFetch.h"

namespace {

constexpr uint16_t kCursor = 7;
constexpr uint32_t kStride = 32767;

std::vector<std::string> Functions() {
  std::vector<std::string> names;
  for (const RecordedCall &c : RecordedCalls()) names.push_back(c.function);
  return names;
}

size_t CountOf(const std::string &function) {
  size_t n = 0;
  for (const RecordedCall &c : RecordedCalls()) n += c.function == function;
  return n;
}

std::vector<uint32_t> SeekPositions() {
  std::vector<uint32_t> positions;
  for (const RecordedCall &c : RecordedCalls())
    if (c.function == "sqllsk") positions.push_back(c.raw.arg);
  return positions;
}

// The calls as one line: "sqlrlo" runs folded into "rlo*N", seeks with
// their position, e.g. "com exe fet gls rlo*8 elo exe fet lsk@32768 rlo*1 elo".
std::string Shape() {
  std::string shape;
  std::string last;
  uint32_t run = 0;
  auto flush = [&] {
    if (run) shape += " rlo*" + std::to_string(run);
    run = 0;
  };
  for (const RecordedCall &c : RecordedCalls()) {
    if (c.function == "sqlrlo") {
      ++run;
      continue;
    }
    flush();
    shape += " " + c.function.substr(3);
    if (c.function == "sqllsk") shape += "@" + std::to_string(c.raw.arg);
  }
  flush();
  return shape.empty() ? shape : shape.substr(1);
}

// Bytes the reads delivered, as they reported them.
uint64_t Delivered() {
  uint64_t n = 0;
  for (const RecordedCall &c : RecordedCalls())
    if (c.function == "sqlrlo") n += c.raw.out;
  return n;
}

std::string FirstStatement() {
  const std::vector<RecordedCall> calls = RecordedCalls();
  return calls.empty() ? "" : calls[0].statement;
}

// One call's buffers: `room` bytes the host says it has (MaxLength + 1 for a
// well-behaved host), each buffer followed by guard bytes that must survive.
struct Fetch {
  explicit Fetch(size_t room)
      : buffer(room + kGuard, kBufferFill), text(kMessageBytes + kGuard, kTextFill) {}

  uint8_t Run(uint32_t maxLength, const char *table = "docs",
              const char *column = "body", const char *where = "id = 1",
              uint32_t cursor = kCursor) {
    code = -12345;
    result = lobFetchColumn(cursor, table, column, where, buffer.data(),
                            maxLength, &code, text.data());
    return result;
  }

  // The data bytes and the zero after them, as the host reads them.
  std::string Data() const { return std::string(buffer.data()); }
  bool GuardsIntact() const {
    return Unchanged(buffer, buffer.size() - kGuard, kBufferFill) &&
           Unchanged(text, kMessageBytes, kTextFill);
  }
  bool BufferUntouched() const { return Unchanged(buffer, 0, kBufferFill); }
  bool TextUntouched() const { return Unchanged(text, 0, kTextFill); }
  std::string Message() const {
    return std::string(text.data(), strnlen(text.data(), kMessageBytes));
  }

  std::vector<char> buffer;
  std::vector<char> text;
  int32_t code = 0;
  uint8_t result = 0;
};

class LobFetch : public ScriptedTest {
 protected:
  void SetValue(const std::string &value) {
    scripted_set_value(kCursor, value.data(), static_cast<uint32_t>(value.size()));
  }
};

// ---------------------------------------------------------------- success

TEST_F(LobFetch, ShortValueTakesOneChunkPassInTheDocumentedOrder) {
  const std::string value = Pattern(100);
  SetValue(value);
  Fetch f(201);
  ASSERT_EQ(f.Run(200), 1);

  EXPECT_EQ(f.code, 0);
  EXPECT_EQ(f.Data(), value);
  EXPECT_TRUE(f.TextUntouched());
  EXPECT_TRUE(f.GuardsIntact());

  const std::vector<std::string> expected = {"sqlcom", "sqlexe", "sqlfet", "sqlgls",
                                             "sqlrlo", "sqlrlo", "sqlelo"};
  EXPECT_EQ(Functions(), expected);
  const std::vector<RecordedCall> calls = RecordedCalls();
  for (const RecordedCall &c : calls) EXPECT_EQ(c.raw.cursor, kCursor) << c.function;
  EXPECT_EQ(calls[0].raw.arg, 0u) << "sqlcom gets no length";
  EXPECT_EQ(calls[3].raw.item, 1u);
  EXPECT_EQ(calls[4].raw.item, 1u);
  EXPECT_EQ(calls[4].raw.arg, 4096u) << "each read asks for a full chunk";
  EXPECT_EQ(calls[4].raw.out, 100u);
  EXPECT_EQ(calls[5].raw.out, 0u);
  EXPECT_EQ(FirstStatement(), "select body from docs where id = 1");
}

TEST_F(LobFetch, StatementJoinsTheHostsTextsAsGiven) {
  struct Case {
    const char *table, *column, *where, *statement;
  } cases[] = {
      {"docs", "body", "id = 1", "select body from docs where id = 1"},
      {"t", "c", "", "select c from t where "},
      {"t", "c", nullptr, "select c from t where "},
      {nullptr, nullptr, nullptr, "select  from  where "},
      {"", "", "", "select  from  where "},
      {"a b", "x'y", "name = 'O''Brien' --", "select x'y from a b where name = 'O''Brien' --"},
  };
  for (const Case &c : cases) {
    scripted_reset();
    SetValue("v");
    Fetch f(10);
    EXPECT_EQ(f.Run(9, c.table, c.column, c.where), 1);
    EXPECT_EQ(FirstStatement(), c.statement);
  }
}

TEST_F(LobFetch, OnlyTheCursorsLow16BitsAreRead) {
  scripted_set_value(0x0007, "low", 3);
  Fetch f(10);
  ASSERT_EQ(f.Run(9, "t", "c", "1", 0xDEAD0007u), 1);
  EXPECT_EQ(f.Data(), "low");
  for (const RecordedCall &c : RecordedCalls()) EXPECT_EQ(c.raw.cursor, 0x0007) << c.function;
}

TEST_F(LobFetch, ValueIsCutToMaxLengthWithTheZeroAtMostAtMaxLength) {
  const std::string value = Pattern(10000);
  for (uint32_t maxLength : {0u, 1u, 4095u, 4096u, 4097u, 8192u, 9999u, 10000u, 10001u, 20000u}) {
    scripted_reset();
    SetValue(value);
    Fetch f(maxLength + 1);
    ASSERT_EQ(f.Run(maxLength), 1) << maxLength;
    EXPECT_EQ(f.Data(), value.substr(0, maxLength)) << maxLength;
    EXPECT_TRUE(f.GuardsIntact()) << maxLength;
    EXPECT_EQ(CountOf("sqlelo"), 1u) << maxLength;
  }
}

TEST_F(LobFetch, MaxLengthZeroMakesOneReadAndLeavesAnEmptyText) {
  SetValue(Pattern(5000));
  Fetch f(1);
  ASSERT_EQ(f.Run(0), 1);
  EXPECT_EQ(f.buffer[0], '\0');
  EXPECT_TRUE(f.GuardsIntact());
  const std::vector<std::string> expected = {"sqlcom", "sqlexe", "sqlfet", "sqlgls",
                                             "sqlrlo", "sqlelo"};
  EXPECT_EQ(Functions(), expected);
}

TEST_F(LobFetch, EmptyValueGivesAnEmptyText) {
  SetValue("");
  Fetch f(101);
  ASSERT_EQ(f.Run(100), 1);
  EXPECT_EQ(f.buffer[0], '\0');
  EXPECT_EQ(f.buffer[1], kBufferFill);
  EXPECT_EQ(CountOf("sqlrlo"), 1u);
  EXPECT_EQ(CountOf("sqlelo"), 1u);
}

TEST_F(LobFetch, LargestMaxLengthReadsTheWholeValue) {
  // No count is ever cut: the passes end when the reads deliver nothing.
  const std::string value = Pattern(3 * kStride);
  SetValue(value);
  Fetch f(value.size() + 1);
  ASSERT_EQ(f.Run(4294967295u), 1);
  EXPECT_EQ(f.Data(), value);
  EXPECT_TRUE(f.GuardsIntact());
  EXPECT_EQ(SeekPositions(), (std::vector<uint32_t>{32768, 65535}));
}

// Seek positions count from 1: against a client that counts them from 0,
// the value comes out shifted by one byte from the second segment on.
TEST_F(LobFetch, AClientCountingSeeksFromZeroShiftsTheLaterSegments) {
  const std::string value = Pattern(3 * kStride);
  SetValue(value);
  scripted_set_seek_origin(0);
  Fetch f(value.size() + 1);
  ASSERT_EQ(f.Run(static_cast<uint32_t>(value.size())), 1);
  EXPECT_TRUE(f.Data() == value.substr(0, kStride) + value.substr(kStride + 1));
  EXPECT_EQ(SeekPositions(), (std::vector<uint32_t>{32768, 65535}));
  EXPECT_TRUE(f.GuardsIntact());
}

TEST_F(LobFetch, BinaryValuesArriveByteForByte) {
  // Zero bytes where a copy that stopped at them would show: a chunk's
  // first and last byte, and both sides of each segment edge.
  std::string value = Binary(98302 + 5000);
  for (size_t at : {0, 4095, 4096, 8191, 32766, 32767, 32768, 65533, 65534, 65535,
                    98301, 98302, 98303})
    value[at] = '\0';
  for (uint32_t maxLength : {static_cast<uint32_t>(value.size()), 98302u, 65535u, 40000u,
                             4096u}) {
    scripted_reset();
    SetValue(value);
    Fetch f(maxLength + 1);
    ASSERT_EQ(f.Run(maxLength), 1) << maxLength;
    EXPECT_EQ(std::memcmp(f.buffer.data(), value.data(), maxLength), 0) << maxLength;
    EXPECT_EQ(f.buffer[maxLength], '\0') << maxLength;
    EXPECT_TRUE(f.GuardsIntact()) << maxLength;
  }
  // A host that reads the buffer as a text sees it end at the first zero.
  std::string text = Pattern(5000);
  text[10] = '\0';
  scripted_reset();
  SetValue(text);
  Fetch f(6001);
  ASSERT_EQ(f.Run(6000), 1);
  EXPECT_EQ(f.Data(), text.substr(0, 10));
}

TEST_F(LobFetch, ShortReadsStillFillTheBuffer) {
  // Each pass reads until its own end: 32767 bytes, then the rest, so only
  // the read that crosses a pass's end delivers bytes that are not used.
  const std::string value = Pattern(70000);
  struct Case {
    uint32_t chunk, reads;
  } cases[] = {{1, 70000}, {100, 328 + 328 + 45}, {4095, 9 + 9 + 2}};
  for (const Case &c : cases) {
    scripted_reset();
    SetValue(value);
    scripted_set_reads(kCursor, c.chunk, 0);
    Fetch f(value.size() + 1);
    ASSERT_EQ(f.Run(static_cast<uint32_t>(value.size())), 1) << c.chunk;
    EXPECT_TRUE(f.Data() == value) << c.chunk;
    EXPECT_TRUE(f.GuardsIntact()) << c.chunk;
    EXPECT_EQ(CountOf("sqlrlo"), c.reads) << c.chunk;
  }
}

TEST_F(LobFetch, ReadsClaimingMoreThanAChunkAreTakenAsAChunk) {
  const std::string value = Pattern(20000);
  // A client that writes the full chunk but claims more gives the value
  // unchanged; one that writes less than it claims at least writes nothing
  // outside the host's buffer.
  struct Case {
    uint32_t chunk, claim;
    bool exact;
  } cases[] = {{4096, 4097, true}, {4096, 65535, true}, {100, 60000, false}};
  for (const Case &c : cases) {
    for (uint32_t maxLength : {20000u, 6000u, 4096u}) {
      scripted_reset();
      SetValue(value);
      scripted_set_reads(kCursor, c.chunk, c.claim);
      Fetch f(maxLength + 1);
      ASSERT_EQ(f.Run(maxLength), 1) << c.claim;
      EXPECT_TRUE(f.GuardsIntact()) << c.claim << " " << maxLength;
      if (c.exact) {
        EXPECT_EQ(f.Data(), value.substr(0, maxLength)) << c.claim;
      }
    }
  }
}

// --------------------------------------------------------- segment passes

TEST_F(LobFetch, EachPassReadsItsOwnSegmentOnly) {
  // Every pass but the last ends at the next segment's start, with the 8th
  // read's 4096 bytes cut to 4095; the last reads on to MaxLength.
  const std::string first = "com exe fet gls rlo*8 elo";
  const std::string pass = " exe fet lsk@", eight = " rlo*8 elo";
  struct Case {
    uint32_t length;
    std::string shape;
  } cases[] = {
      {kStride, first},
      {kStride + 1, first + pass + "32768 rlo*1 elo"},
      {2 * kStride, first + pass + "32768" + eight},
      {2 * kStride + 1, first + pass + "32768" + eight + pass + "65535 rlo*1 elo"},
      {3 * kStride + 1,
       first + pass + "32768" + eight + pass + "65535" + eight + pass + "98302 rlo*1 elo"},
      {300000, first + pass + "32768" + eight + pass + "65535" + eight + pass + "98302" +
                   eight + pass + "131069" + eight + pass + "163836" + eight + pass +
                   "196603" + eight + pass + "229370" + eight + pass + "262137" + eight +
                   pass + "294904 rlo*2 elo"},
  };
  for (const Case &c : cases) {
    scripted_reset();
    const std::string value = Pattern(c.length);
    SetValue(value);
    Fetch f(c.length + 1);
    ASSERT_EQ(f.Run(c.length), 1) << c.length;
    EXPECT_EQ(f.Data().size(), c.length);
    EXPECT_TRUE(f.Data() == value) << "value differs at length " << c.length;
    EXPECT_TRUE(f.GuardsIntact()) << c.length;
    EXPECT_EQ(Shape(), c.shape) << c.length;
    // The value once, and the byte each bounded pass's last read delivers
    // past its end, which the next pass reads again.
    EXPECT_EQ(Delivered(), c.length + SeekPositions().size()) << c.length;
  }
}

TEST_F(LobFetch, PassesFollowTheLengthTheClientReports) {
  // Reported above what it holds, the passes still run by the report and
  // end where reads deliver nothing; reported below, the last pass reads on.
  struct Case {
    uint32_t held, reported, maxLength;
    std::string shape;
    uint32_t zeroAt;
  } cases[] = {
      {40000, 70000, 70000,
       "com exe fet gls rlo*8 elo exe fet lsk@32768 rlo*3 elo exe fet lsk@65535 rlo*1 elo",
       65534},
      {100000, 40000, 100000,
       "com exe fet gls rlo*8 elo exe fet lsk@32768 rlo*17 elo", 100000},
  };
  for (const Case &c : cases) {
    scripted_reset();
    const std::string value = Pattern(c.held);
    SetValue(value);
    scripted_set_reported_length(kCursor, c.reported);
    Fetch f(c.maxLength + 1);
    ASSERT_EQ(f.Run(c.maxLength), 1) << c.reported;
    EXPECT_EQ(Shape(), c.shape) << c.reported;
    EXPECT_TRUE(f.Data() == value) << c.reported;
    EXPECT_EQ(f.buffer[c.zeroAt], '\0') << c.reported;
    EXPECT_TRUE(f.GuardsIntact()) << c.reported;
  }
}

TEST_F(LobFetch, SegmentPassesFollowTheLengthAfterTheCut) {
  const std::string value = Pattern(100000);
  struct Case {
    uint32_t maxLength;
    size_t passes;
  } cases[] = {{kStride, 0}, {kStride + 1, 1}, {40000, 1}, {50000, 1}, {70000, 2}};
  for (const Case &c : cases) {
    scripted_reset();
    SetValue(value);
    Fetch f(c.maxLength + 1);
    ASSERT_EQ(f.Run(c.maxLength), 1) << c.maxLength;
    EXPECT_TRUE(f.Data() == value.substr(0, c.maxLength)) << c.maxLength;
    EXPECT_TRUE(f.GuardsIntact()) << c.maxLength;
    EXPECT_EQ(SeekPositions().size(), c.passes) << c.maxLength;
  }
  // A cut inside a segment ends the last pass there, mid-chunk.
  EXPECT_EQ(Shape(),
            "com exe fet gls rlo*8 elo exe fet lsk@32768 rlo*8 elo exe fet lsk@65535 rlo*2 elo");
}

TEST_F(LobFetch, PassThatReadsNothingPutsTheZeroAtItsStart) {
  // The client reports more than it holds: the last pass seeks past the end.
  const std::string value = Pattern(kStride);
  SetValue(value);
  scripted_set_reported_length(kCursor, 40000);
  Fetch f(40001);
  ASSERT_EQ(f.Run(40000), 1);
  EXPECT_EQ(SeekPositions(), (std::vector<uint32_t>{32768}));
  EXPECT_EQ(f.Data(), value);
  EXPECT_EQ(f.buffer[kStride], '\0');
}

// --------------------------------------------------------------- failures

TEST_F(LobFetch, FirstFailingCallStopsTheWorkAndIsReported) {
  // A value of two segments and one byte, so every call of every pass can be
  // failed: passes of 8, 8 and 1 reads. `copied` bytes of the value are in
  // the buffer with a zero byte after them; -1: the buffer is untouched.
  const std::string value = Pattern(2 * kStride + 1);
  struct Case {
    const char *function;
    uint32_t nth;
    int16_t code;
    int32_t copied;
  } cases[] = {
      {"sqlcom", 1, -1, -1},        {"sqlexe", 1, 2, -1},
      {"sqlfet", 1, 100, -1},       {"sqlgls", 1, -32768, -1},
      {"sqlrlo", 1, 32767, -1},     {"sqlrlo", 3, -7, 8192},
      {"sqlrlo", 8, 8, 28672},      {"sqlelo", 1, 55, 32767},
      {"sqlexe", 2, 56, 32767},     {"sqlfet", 2, 57, 32767},
      {"sqllsk", 1, -58, 32767},    {"sqlrlo", 12, 59, 45055},
      {"sqlrlo", 16, 64, 61439},    {"sqlelo", 2, 60, 65534},
      {"sqllsk", 2, 61, 65534},     {"sqlrlo", 17, 62, 65534},
      {"sqlelo", 3, -63, 65535},
  };
  for (const Case &c : cases) {
    scripted_reset();
    SetValue(value);
    scripted_fail(kCursor, c.function, c.nth, c.code);
    Fetch f(value.size() + 1);
    const std::string label = std::string(c.function) + " #" + std::to_string(c.nth);

    ASSERT_EQ(f.Run(static_cast<uint32_t>(value.size())), 0) << label;
    EXPECT_EQ(f.code, c.code) << label;
    EXPECT_EQ(f.Message(), "SQL error " + std::to_string(c.code) + " - scripted error") << label;
    EXPECT_TRUE(f.GuardsIntact()) << label;
    EXPECT_EQ(f.BufferUntouched(), c.copied < 0) << label;
    if (c.copied >= 0) {
      EXPECT_EQ(f.Data().size(), static_cast<size_t>(c.copied)) << label;
      EXPECT_TRUE(f.Data() == value.substr(0, c.copied)) << label;
    }

    // The failing call is the last one on the cursor; only the message
    // lookup, with the failing code, comes after it.
    const std::vector<RecordedCall> calls = RecordedCalls();
    ASSERT_GE(calls.size(), 2u) << label;
    const RecordedCall &failed = calls[calls.size() - 2], &lookup = calls.back();
    EXPECT_EQ(failed.function, c.function) << label;
    EXPECT_EQ(failed.raw.result, c.code) << label;
    EXPECT_EQ(lookup.function, "sqlerr") << label;
    EXPECT_EQ(static_cast<int16_t>(lookup.raw.arg), c.code) << label;
    EXPECT_EQ(CountOf(c.function), c.nth) << label;
  }
}

TEST_F(LobFetch, FetchThatFindsNoRowFailsWithTheClientsCode) {
  scripted_clear_value(kCursor);
  Fetch f(101);
  ASSERT_EQ(f.Run(100), 0);
  EXPECT_EQ(f.code, SCRIPTED_NO_ROW);
  EXPECT_EQ(f.Message(), "SQL error 9003 - scripted error");
  EXPECT_TRUE(f.BufferUntouched());
  EXPECT_EQ(CountOf("sqlrlo"), 0u);
}

TEST_F(LobFetch, MessageTakesTheClientsTextAsItComes) {
  const std::string full(256, 'e');  // no zero byte in the whole area
  struct Case {
    int16_t code;
    std::string text;
    bool silent;
    std::string message;
  } cases[] = {
      {-5, "", false, "SQL error -5 - "},
      {17, "", true, "SQL error 17 - "},
      {-1, std::string("cut\0here", 8), false, "SQL error -1 - cut"},
      {12, full, false, "SQL error 12 - " + full},
      {-32768, full, false, "SQL error -32768 - " + full},
  };
  for (const Case &c : cases) {
    scripted_reset();
    SetValue("v");
    scripted_fail(kCursor, "sqlexe", 1, c.code);
    if (c.silent)
      scripted_set_error_silent(c.code);
    else
      scripted_set_error_text(c.code, c.text.data(), static_cast<uint32_t>(c.text.size()));
    Fetch f(10);
    ASSERT_EQ(f.Run(9), 0);
    EXPECT_EQ(f.code, c.code);
    EXPECT_EQ(f.Message(), c.message);
    EXPECT_TRUE(f.GuardsIntact());
  }
  // The widest message fills the host's LOBFETCH_ERROR_TEXT_SIZE bytes exactly.
  Fetch widest(10);
  scripted_reset();
  SetValue("v");
  scripted_fail(kCursor, "sqlcom", 1, -32768);
  scripted_set_error_text(-32768, full.data(), 256);
  ASSERT_EQ(widest.Run(9), 0);
  EXPECT_EQ(widest.Message().size(), LOBFETCH_ERROR_TEXT_SIZE - 1u);
  EXPECT_EQ(widest.text[LOBFETCH_ERROR_TEXT_SIZE - 1], '\0');
  EXPECT_TRUE(widest.GuardsIntact());
}

TEST_F(LobFetch, CallsKeepNothingBetweenThem) {
  const std::string value = Pattern(40000);
  SetValue(value);
  scripted_fail(kCursor, "sqlrlo", 2, -3);
  Fetch failed(40001);
  ASSERT_EQ(failed.Run(40000), 0);

  Fetch next(40001);
  ASSERT_EQ(next.Run(40000), 1);
  EXPECT_EQ(next.code, 0);
  EXPECT_TRUE(next.Data() == value);
  EXPECT_TRUE(next.TextUntouched());
}

}  // namespace
