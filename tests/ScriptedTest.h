// The tests' plumbing over the scripted client: a fixture that gives each
// test a fresh client, and a reader of the calls the client recorded. Built
// natively and for Windows, against the client's library or DLL.
#ifndef LOBFETCH_TESTS_SCRIPTED_TEST_H
#define LOBFETCH_TESTS_SCRIPTED_TEST_H

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "ScriptedClient.h"

// No values, rows, rules, record or cursors when a test starts, and none
// held once it ends.
class ScriptedTest : public ::testing::Test {
 protected:
  void SetUp() override { scripted_reset(); }
  void TearDown() override { scripted_reset(); }
  // A row of the kind SCRIPTED_KEY, SCRIPTED_NULL_KEY ... with its value.
  static void Add(int kind, const std::string &key, const std::string &value = "v") {
    scripted_add_row(kind, key.data(), static_cast<uint32_t>(key.size()), value.data(),
                     static_cast<uint32_t>(value.size()));
  }
};

// One call the client recorded: its function, sqlcom's statement (empty for
// any other call) and the record as the client gives it.
struct RecordedCall {
  std::string function, statement;
  ScriptedCall raw;
};

// The calls recorded from the `from`th (from 0) on, in order.
inline std::vector<RecordedCall> RecordedCalls(uint32_t from = 0) {
  std::vector<RecordedCall> calls;
  for (uint32_t i = from, n = scripted_call_count(); i < n; ++i) {
    RecordedCall call{};
    scripted_call(i, &call.raw);
    call.function = call.raw.function;
    if (call.function == "sqlcom") {
      // Sized first, as a statement may hold zero bytes; the zero byte the
      // copy ends with goes where the string keeps its own.
      std::string &text = call.statement;
      text.resize(scripted_statement(i, nullptr, 0));
      const uint32_t size = static_cast<uint32_t>(text.size()) + 1;
      text.resize(std::min<size_t>(text.size(), scripted_statement(i, text.data(), size)));
    }
    calls.push_back(std::move(call));
  }
  return calls;
}

#endif  // LOBFETCH_TESTS_SCRIPTED_TEST_H
