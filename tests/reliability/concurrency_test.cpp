// lobFetchColumn called from several threads at once, each on its own cursor
// of the scripted client: every call's buffer, result, error cell and message
// must be what that cursor alone would give. Built with -fsanitize=thread it
// also shows any state the calls share.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "ScriptedClient.h"
#include "HostBuffers.h"
#include "ThreadRuns.h"
#include "lobFetch.h"

namespace {

constexpr int16_t kNoRowText = SCRIPTED_NO_ROW;

uint16_t CursorFor(int thread) { return static_cast<uint16_t>(200 + thread); }

// Threads 0..5 read their value; thread 6 has no row, so every call fails at
// sqlfet; thread 7 has every fourth sqlexe fail with a code of its own.
enum class Path { Reads, NoRow, SomeFail };
Path PathFor(int thread) {
  return thread == 6 ? Path::NoRow : thread == 7 ? Path::SomeFail : Path::Reads;
}
int16_t SomeFailCode(int call) { return static_cast<int16_t>(-1000 - call / 4); }

void Worker(int thread, Outcome &out) {
  const uint16_t cursor = CursorFor(thread);
  const std::string value = ValueFor(thread);
  std::vector<char> buffer(value.size() + kRoomBeyondValue + kGuard);
  std::vector<char> text(kMessageBytes + kGuard);
  auto fail = [&](int call, const std::string &what) { out.Fail(call, what); };

  for (int call = 1; call <= kCalls; ++call) {
    const uint32_t maxLength = MaxLengthFor(call, value.size());
    std::fill(buffer.begin(), buffer.end(), kBufferFill);
    std::fill(text.begin(), text.end(), kTextFill);
    int32_t code = 12345;
    // The high half of the cursor is ignored.
    const uint8_t result =
        lobFetchColumn(0xABCD0000u | cursor, "docs", "body", "id = 1",
                       buffer.data(), maxLength, &code, text.data());

    const Path path = PathFor(thread);
    const bool fails =
        path == Path::NoRow || (path == Path::SomeFail && call % 4 == 0);
    const size_t room = maxLength + size_t{1};
    if (!Unchanged(buffer, room, kBufferFill)) fail(call, "buffer written past MaxLength + 1");
    if (!Unchanged(text, kMessageBytes, kTextFill)) fail(call, "message written past LOBFETCH_ERROR_TEXT_SIZE bytes");
    if (!fails) {
      const size_t n = std::min<size_t>(maxLength, value.size());
      if (result != 1 || code != 0)
        fail(call, "result " + std::to_string(result) + " code " + std::to_string(code));
      else if (std::memcmp(buffer.data(), value.data(), n) != 0 || buffer[n] != '\0')
        fail(call, "buffer differs from the cursor's value");
      else if (text[0] != kTextFill)
        fail(call, "message written on success");
      continue;
    }
    const int16_t expectedCode =
        path == Path::NoRow ? int16_t{SCRIPTED_NO_ROW} : SomeFailCode(call);
    const std::string expectedText =
        "SQL error " + std::to_string(expectedCode) + " - " +
        (path == Path::NoRow ? "no row here" : "scripted error");
    if (result != 0 || code != expectedCode)
      fail(call, "result " + std::to_string(result) + " code " + std::to_string(code));
    else if (std::memcmp(text.data(), expectedText.c_str(), expectedText.size() + 1) != 0)
      fail(call, "message '" + std::string(text.data(), strnlen(text.data(), kMessageBytes)) + "'");
  }
}

TEST(Concurrency, ThreadsOnTheirOwnCursorsGetTheirOwnResults) {
  scripted_reset();
  scripted_set_recording(0);
  scripted_set_error_text(kNoRowText, "no row here", 11);
  for (int t = 0; t < kThreads; ++t) {
    const std::string value = ValueFor(t);
    if (PathFor(t) == Path::NoRow)
      scripted_clear_value(CursorFor(t));
    else
      scripted_set_value(CursorFor(t), value.data(), static_cast<uint32_t>(value.size()));
  }
  // Thread 7's value is below one segment, so its nth call makes its nth
  // sqlexe.
  ASSERT_LT(ValueFor(7).size(), 32767u);
  for (int call = 4; call <= kCalls; call += 4)
    scripted_fail(CursorFor(7), "sqlexe", call, SomeFailCode(call));

  std::vector<Outcome> outcomes(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back(Worker, t, std::ref(outcomes[t]));
  for (std::thread &th : threads) th.join();

  for (int t = 0; t < kThreads; ++t)
    EXPECT_EQ(outcomes[t].failures, 0)
        << "thread " << t << ", first: " << outcomes[t].first;
  scripted_reset();
}

}  // namespace
