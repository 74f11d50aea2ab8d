// lobFetchColumn when memory runs out: the k-th malloc of a call fails, for
// every allocation the call makes. The call must return 0, leak nothing,
// leave the error cell as documented, and work again once memory is back.
// The library allocates only the statement: its message is built in an area
// of the call's own, so a failing client call is always reported in full.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "HostBuffers.h"
#include "ScriptedClient.h"
#include "lobFetch.h"

// malloc and friends are replaced for the whole program, liblobFetch.so
// included, and hand on to glibc's allocator under its internal names.
extern "C" {
void *__libc_malloc(size_t size);
void *__libc_calloc(size_t count, size_t size);
void *__libc_realloc(void *block, size_t size);
void __libc_free(void *block);
}

namespace {

// Counting happens only on the arming thread and only while armed, so
// GoogleTest's own allocations stay out of it. Live blocks from armed
// allocations are tracked so that a leak shows without a leak checker too.
thread_local bool t_armed = false;
thread_local unsigned t_count = 0;     // allocations while armed
thread_local unsigned t_failAt = 0;    // 0: none fails
thread_local void *t_live[64];
thread_local unsigned t_liveCount = 0;

// True when this allocation is to fail.
bool Fails() {
  if (!t_armed) return false;
  return ++t_count == t_failAt;
}

void *Track(void *p) {
  if (p && t_armed && t_liveCount < 64) t_live[t_liveCount++] = p;
  return p;
}

void Untrack(void *p) {
  for (unsigned i = 0; i < t_liveCount; ++i)
    if (t_live[i] == p) {
      t_live[i] = t_live[--t_liveCount];
      break;
    }
}

}  // namespace

extern "C" {
void *malloc(size_t size) { return Fails() ? nullptr : Track(__libc_malloc(size)); }
void *calloc(size_t count, size_t size) {
  return Fails() ? nullptr : Track(__libc_calloc(count, size));
}
void *realloc(void *block, size_t size) {
  if (Fails()) return nullptr;
  Untrack(block);
  return Track(__libc_realloc(block, size));
}
void free(void *block) {
  Untrack(block);
  __libc_free(block);
}
}

namespace {

constexpr uint16_t kCursor = 31;

struct Outcome {
  uint8_t result;
  int32_t code;
  std::string buffer;   // up to the first zero byte
  std::string message;  // up to the first zero byte, or "<untouched>"
  bool guardsIntact;
  bool bufferUntouched;
};

// One call with the failAt-th allocation failing (0: none), counting them.
Outcome Call(uint32_t maxLength, unsigned failAt, unsigned *allocations) {
  std::vector<char> buffer(maxLength + 1 + kGuard, kBufferFill);
  std::vector<char> text(kMessageBytes + kGuard, kTextFill);
  Outcome o{};
  o.code = -77;

  t_count = 0;
  t_failAt = failAt;
  t_liveCount = 0;
  t_armed = true;
  o.result = lobFetchColumn(kCursor, "documents", "body_text",
                            "document_id = 12345 and revision = 2",
                            buffer.data(), maxLength, &o.code, text.data());
  t_armed = false;
  if (allocations) *allocations = t_count;
  EXPECT_EQ(t_liveCount, 0u) << "blocks the call allocated and kept";

  o.guardsIntact = Unchanged(buffer, maxLength + 1, kBufferFill) &&
                   Unchanged(text, kMessageBytes, kTextFill);
  o.bufferUntouched = Unchanged(buffer, 0, kBufferFill);
  o.buffer.assign(buffer.data(), strnlen(buffer.data(), maxLength + 1));
  o.message = text[0] == kTextFill
                  ? "<untouched>"
                  : std::string(text.data(), strnlen(text.data(), kMessageBytes));
  return o;
}

struct Case {
  const char *name;
  uint32_t valueSize;  // 0 with hasRow false: the cursor has no row
  bool hasRow;
  uint32_t maxLength;
  const char *errorText;  // nullptr: sqlerr leaves its area untouched
};

void PrintTo(const Case &c, std::ostream *os) { *os << c.name; }

class AllocationFailure : public ::testing::TestWithParam<Case> {
 protected:
  void SetUp() override {
    scripted_reset();
    // The stand-in allocates for its record and for a cursor's first calls;
    // with recording off and one call made first, it allocates nothing more,
    // so every allocation counted is the library's own.
    scripted_set_recording(0);
    const Case &c = GetParam();
    value_ = Pattern(c.valueSize);
    if (c.hasRow)
      scripted_set_value(kCursor, value_.data(), c.valueSize);
    else
      scripted_clear_value(kCursor);
    if (c.errorText)
      scripted_set_error_text(SCRIPTED_NO_ROW, c.errorText,
                              static_cast<uint32_t>(std::strlen(c.errorText)));
    else
      scripted_set_error_silent(SCRIPTED_NO_ROW);
    std::vector<char> buffer(c.maxLength + 1), text(kMessageBytes);
    int32_t code;
    (void)lobFetchColumn(kCursor, "t", "c", "w", buffer.data(), c.maxLength, &code,
                         text.data());
    normal_ = Call(c.maxLength, 0, &allocations_);
  }
  void TearDown() override { scripted_reset(); }

  std::string value_;
  Outcome normal_;
  unsigned allocations_ = 0;
};

TEST_P(AllocationFailure, EveryAllocationFailingInTurnIsReportedAndRecovered) {
  const Case &c = GetParam();
  // Unarmed, the call does what it always does.
  if (c.hasRow) {
    ASSERT_EQ(normal_.result, 1);
    ASSERT_EQ(normal_.code, 0);
    ASSERT_EQ(normal_.buffer, value_.substr(0, c.maxLength));
    ASSERT_EQ(normal_.message, "<untouched>");
  } else {
    ASSERT_EQ(normal_.result, 0);
    ASSERT_EQ(normal_.code, SCRIPTED_NO_ROW);
    ASSERT_EQ(normal_.message, std::string("SQL error 9003 - ") +
                                   (c.errorText ? c.errorText : ""));
  }
  // The statement alone, on every path: a failure's message needs no memory.
  ASSERT_EQ(allocations_, 1u);

  for (unsigned k = 1; k <= allocations_; ++k) {
    SCOPED_TRACE("allocation " + std::to_string(k) + " of " + std::to_string(allocations_));
    unsigned reached = 0;
    const Outcome failed = Call(c.maxLength, k, &reached);
    EXPECT_EQ(failed.result, 0);
    EXPECT_TRUE(failed.guardsIntact);
    EXPECT_EQ(reached, k) << "the call went on after a failed allocation";
    // The statement is made before any client call: nothing failed on the
    // client's side, so the cell holds 0 and no database work is done.
    EXPECT_EQ(failed.code, 0);
    EXPECT_EQ(failed.message, "<untouched>");
    EXPECT_TRUE(failed.bufferUntouched) << "buffer written without a statement";

    const Outcome again = Call(c.maxLength, 0, nullptr);
    EXPECT_EQ(again.result, normal_.result);
    EXPECT_EQ(again.code, normal_.code);
    EXPECT_EQ(again.buffer, normal_.buffer);
    EXPECT_EQ(again.message, normal_.message);
  }
}

const Case kCases[] = {
    {"SmallValue", 100, true, 100, "unused"},
    {"TwoSegments", 70000, true, 70000, "unused"},
    {"NoRowWithText", 0, false, 50, "no row for this condition"},
    {"NoRowFullText", 0, false, 50,
     "a text that fills most of the area the client writes its messages "
     "into, so that the message string has to grow more than once while it "
     "is being put together from its parts: prefix, code, dash and text"},
    {"NoRowSilentClient", 0, false, 50, nullptr},
};

INSTANTIATE_TEST_SUITE_P(Paths, AllocationFailure, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case> &i) {
                           return std::string(i.param.name);
                         });

}  // namespace
