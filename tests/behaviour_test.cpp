// What lobFetchColumn does on a cursor of the scripted client: the calls it
// makes, what lands in the host's buffers and what is reported.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "HostBuffers.h"
#include "ScriptedClient.h"
#include "lobFetch.h"

namespace {

constexpr uint16_t kCursor = 7;
constexpr uint32_t kStride = 32767;

struct Call {
  std::string function;
  ScriptedCall raw;
};

std::vector<Call> Calls() {
  std::vector<Call> calls;
  for (uint32_t i = 0, n = scripted_call_count(); i < n; ++i) {
    ScriptedCall c;
    scripted_call(i, &c);
    calls.push_back({c.function, c});
  }
  return calls;
}

std::vector<std::string> Functions() {
  std::vector<std::string> names;
  for (const Call &c : Calls()) names.push_back(c.function);
  return names;
}

size_t CountOf(const std::string &function) {
  size_t n = 0;
  for (const Call &c : Calls()) n += c.function == function;
  return n;
}

std::vector<uint32_t> SeekPositions() {
  std::vector<uint32_t> positions;
  for (const Call &c : Calls())
    if (c.function == "sqllsk") positions.push_back(c.raw.arg);
  return positions;
}

std::string FirstStatement() {
  char text[1024];
  scripted_statement(0, text, sizeof text);
  return text;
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

class LobFetch : public ::testing::Test {
 protected:
  void SetUp() override { scripted_reset(); }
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
  const std::vector<Call> calls = Calls();
  for (const Call &c : calls) EXPECT_EQ(c.raw.cursor, kCursor) << c.function;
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
  for (const Call &c : Calls()) EXPECT_EQ(c.raw.cursor, 0x0007) << c.function;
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

TEST_F(LobFetch, ChunksAreCopiedWholeWithTheirZeroBytes) {
  std::string value = Pattern(5000);
  value[10] = '\0';
  SetValue(value);
  Fetch f(6001);
  ASSERT_EQ(f.Run(6000), 1);
  EXPECT_TRUE(std::string(f.buffer.data(), 5000) == value);
  EXPECT_EQ(f.buffer[5000], '\0');
  // A host that reads a text sees it end at the value's first zero byte.
  EXPECT_EQ(f.Data(), value.substr(0, 10));
  EXPECT_TRUE(f.GuardsIntact());
}

TEST_F(LobFetch, ShortReadsStillFillTheBuffer) {
  const std::string value = Pattern(70000);
  for (uint32_t chunk : {1u, 100u, 4095u}) {
    scripted_reset();
    SetValue(value);
    scripted_set_reads(kCursor, chunk, 0);
    Fetch f(value.size() + 1);
    ASSERT_EQ(f.Run(static_cast<uint32_t>(value.size())), 1) << chunk;
    EXPECT_EQ(f.Data(), value) << chunk;
    EXPECT_TRUE(f.GuardsIntact()) << chunk;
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

TEST_F(LobFetch, SegmentPassesGiveTheValueByteForByte) {
  struct Case {
    uint32_t length;
    std::vector<uint32_t> seeks;
  } cases[] = {
      {kStride, {}},
      {kStride + 1, {32768}},
      {2 * kStride, {32768}},
      {2 * kStride + 1, {32768, 65535}},
      {300000, {32768, 65535, 98302, 131069, 163836, 196603, 229370, 262137, 294904}},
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
    EXPECT_EQ(SeekPositions(), c.seeks) << c.length;
    // One execute and fetch for the first pass, one more for each segment.
    EXPECT_EQ(CountOf("sqlexe"), 1 + c.seeks.size()) << c.length;
    EXPECT_EQ(CountOf("sqlfet"), 1 + c.seeks.size()) << c.length;
    EXPECT_EQ(CountOf("sqlelo"), 1 + c.seeks.size()) << c.length;
  }
}

TEST_F(LobFetch, SegmentPassesFollowTheLengthAfterTheCut) {
  const std::string value = Pattern(100000);
  struct Case {
    uint32_t maxLength;
    size_t passes;
  } cases[] = {{kStride, 0}, {kStride + 1, 1}, {40000, 1}, {70000, 2}};
  for (const Case &c : cases) {
    scripted_reset();
    SetValue(value);
    Fetch f(c.maxLength + 1);
    ASSERT_EQ(f.Run(c.maxLength), 1) << c.maxLength;
    EXPECT_TRUE(f.Data() == value.substr(0, c.maxLength)) << c.maxLength;
    EXPECT_TRUE(f.GuardsIntact()) << c.maxLength;
    EXPECT_EQ(SeekPositions().size(), c.passes) << c.maxLength;
  }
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
  // A value of two segments, so every call of every pass can be failed.
  const std::string value = Pattern(2 * kStride + 1);
  struct Case {
    const char *function;
    uint32_t nth;
    int16_t code;
    bool bufferUntouched;
  } cases[] = {
      {"sqlcom", 1, -1, true},      {"sqlexe", 1, 2, true},
      {"sqlfet", 1, 100, true},     {"sqlgls", 1, -32768, true},
      {"sqlrlo", 1, 32767, true},   {"sqlrlo", 3, -7, false},
      {"sqlelo", 1, 55, false},     {"sqlexe", 2, 56, false},
      {"sqlfet", 2, 57, false},     {"sqllsk", 1, -58, false},
      {"sqlrlo", 12, 59, false},    {"sqlelo", 2, 60, false},
      {"sqllsk", 2, 61, false},     {"sqlrlo", 17, 62, false},
      {"sqlelo", 3, -63, false},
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
    EXPECT_EQ(f.BufferUntouched(), c.bufferUntouched) << label;

    // The failing call is the last one on the cursor; only the message
    // lookup, with the failing code, comes after it.
    const std::vector<Call> calls = Calls();
    ASSERT_GE(calls.size(), 2u) << label;
    const Call &failed = calls[calls.size() - 2], &lookup = calls.back();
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
