// lobFetchColumn from several threads at once over the SQLite client, each
// thread on its own connection: every call's buffer, result, error cell and
// message checked. The program links the SQLite client's libsqlwntm.so
// itself, so liblobFetch.so binds to that one.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "SqliteClient.h"
#include "UnitSqlApi.h"
#include "HostBuffers.h"
#include "ThreadRuns.h"
#include "lobFetch.h"

namespace {

// The client's text for a code, as this thread would get it now.
std::string ClientText(int16_t code) {
  // The area starts zeroed, so a call that writes nothing yields an empty string, and strnlen
  // stops at its end if a text fills it completely.
  char area[SqlErrorAreaSize] = {};
  sqlerr(code, area);
  return std::string(area, strnlen(area, sizeof area));
}

// Threads 0..5 read their row; thread 6 asks for a row that is not there;
// thread 7 alternates between its row and a column that does not exist.
void Worker(const std::string &path, int thread, Outcome &out) {
  auto fail = [&](int call, const std::string &what) { out.Fail(call, what); };
  uint16_t cursor = 0;
  if (sqlcnc(&cursor, path.c_str(), 0) != 0 || cursor == 0) {
    // Loop calls count from 1, so a failure reported as call 0 means the thread never got to
    // fetch.
    fail(0, "no connection");
    return;
  }
  const std::string value = ValueFor(thread);
  const std::string where = "id = " + std::to_string(thread == 6 ? 999 : thread);
  // MaxLengthFor gives at most the value's size plus kRoomBeyondValue, and the zero byte after
  // that takes the first guard byte. With a 4096-byte value, MaxLength can be 4112, the zero then
  // lands at index 4112, and the bytes from 4113 on must keep their fill.
  std::vector<char> buffer(value.size() + kRoomBeyondValue + kGuard);
  std::vector<char> text(kMessageBytes + kGuard);

  for (int call = 1; call <= kCalls; ++call) {
    const uint32_t maxLength = MaxLengthFor(call, value.size());
    // Thread 7 fails on even calls and reads on odd ones, so an error left over from one call
    // would show in the next on the same connection.
    const bool badColumn = thread == 7 && call % 2 == 0;
    std::fill(buffer.begin(), buffer.end(), kBufferFill);
    std::fill(text.begin(), text.end(), kTextFill);
    // A start value that neither outcome expects, so a call that leaves the cell unwritten is
    // caught.
    int32_t code = 12345;
    const uint8_t result =
        lobFetchColumn(cursor, "docs", badColumn ? "no_such_column" : "body",
                       where.c_str(), buffer.data(), maxLength, &code, text.data());

    if (!Unchanged(buffer, maxLength + size_t{1}, kBufferFill)) fail(call, "buffer written past MaxLength + 1");
    if (!Unchanged(text, kMessageBytes, kTextFill)) fail(call, "message written past LOBFETCH_ERROR_TEXT_SIZE bytes");
    if (thread != 6 && !badColumn) {
      // The zero byte follows whichever is shorter. For thread 7's 5000 bytes, MaxLength 4096 puts
      // it at index 4096 and MaxLength 5016 puts it at 5000. A reported difference "at n of n"
      // means the bytes matched and only the zero byte is wrong.
      const size_t n = std::min<size_t>(maxLength, value.size());
      if (result != 1 || code != 0)
        fail(call, "result " + std::to_string(result) + " code " + std::to_string(code) +
                       " " + std::string(text.data(), strnlen(text.data(), kMessageBytes)));
      else if (std::memcmp(buffer.data(), value.data(), n) != 0 || buffer[n] != '\0')
        fail(call, "buffer differs from the row's value at " +
                       std::to_string(std::mismatch(buffer.begin(), buffer.begin() + n,
                                                    value.begin()).first - buffer.begin()) +
                       " of " + std::to_string(n) + " (MaxLength " +
                       std::to_string(maxLength) + ")");
      else if (text[0] != kTextFill)
        fail(call, "message written on success");
      continue;
    }
    const int16_t expectedCode = thread == 6 ? int16_t{SQLITE_CLIENT_NO_ROW}
                                             : int16_t{SQLITE_CLIENT_SQLITE_BASE + SQLITE_ERROR};
    // Asked on the same thread before its next fetch, while the failure just made is still its
    // latest. Since the expected message is built from this text, the column name is checked
    // separately below. The comparison covers one byte more than the string, so the closing zero
    // counts too.
    const std::string clientText = ClientText(expectedCode);
    const std::string expected =
        "SQL error " + std::to_string(expectedCode) + " - " + clientText;
    if (result != 0 || code != expectedCode)
      fail(call, "result " + std::to_string(result) + " code " + std::to_string(code));
    else if (std::memcmp(text.data(), expected.c_str(), expected.size() + 1) != 0)
      fail(call, "message '" + std::string(text.data(), strnlen(text.data(), kMessageBytes)) + "'");
    else if (badColumn && clientText.find("no_such_column") == std::string::npos)
      fail(call, "client text '" + clientText + "' does not name the column");
  }
  sqldis(cursor);
}

class SqliteConcurrency : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = ::testing::TempDir() + "lobfetch_concurrency_" + std::to_string(getpid()) + ".db";
    // A file left by an earlier process with the same id would make "create table" fail.
    std::remove(path_.c_str());
    sqlite3 *db = nullptr;
    ASSERT_EQ(sqlite3_open(path_.c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, "create table docs (id integer primary key, body blob)",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_stmt *insert = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db, "insert into docs values (?, ?)", -1, &insert, nullptr),
              SQLITE_OK);
    for (int t = 0; t < kThreads; ++t) {
      // Thread 6 gets no row of its own; the id it asks for, 999, is never inserted either.
      if (t == 6) continue;
      const std::string value = ValueFor(t);
      sqlite3_bind_int(insert, 1, t);
      // SQLite takes its own copy, because the binding outlives this iteration's string:
      // sqlite3_reset keeps bindings.
      sqlite3_bind_blob(insert, 2, value.data(), static_cast<int>(value.size()),
                        SQLITE_TRANSIENT);
      ASSERT_EQ(sqlite3_step(insert), SQLITE_DONE);
      // The statement must be reset before new values can be bound to it.
      sqlite3_reset(insert);
    }
    // An unfinalized statement would make sqlite3_close return SQLITE_BUSY.
    sqlite3_finalize(insert);
    ASSERT_EQ(sqlite3_close(db), SQLITE_OK);
  }
  void TearDown() override { std::remove(path_.c_str()); }

  std::string path_;
};

TEST_F(SqliteConcurrency, ThreadsOnTheirOwnConnectionsGetTheirOwnResults) {
  // Sized before any thread starts, so the references handed out stay valid. Each thread writes
  // only its own element, which needs no lock.
  std::vector<Outcome> outcomes(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back(Worker, std::cref(path_), t, std::ref(outcomes[t]));
  // Outcomes are read only after every thread has ended.
  for (std::thread &th : threads) th.join();
  for (int t = 0; t < kThreads; ++t)
    EXPECT_EQ(outcomes[t].failures, 0) << "thread " << t << ", first: " << outcomes[t].first;
}

}  // namespace
