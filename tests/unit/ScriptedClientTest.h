// A fixture for the tests of lobfetch's parts over the scripted client: its
// calls as lobfetch takes them (the loader gives the copy this program is
// linked with), a fresh client, and one connection.
#ifndef LOBFETCH_TESTS_SCRIPTED_CLIENT_TEST_H
#define LOBFETCH_TESTS_SCRIPTED_CLIENT_TEST_H

#include <gtest/gtest.h>

#include <string>

#include "Libraries.h"
#include "ScriptedClient.h"

class ScriptedClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(LoadClient(&client_, true, &error)) << error;
    scripted_reset();
    ASSERT_EQ(client_.connect(&cursor_, "DB", 0), 0);
  }
  // A row of the kind SCRIPTED_KEY, SCRIPTED_NULL_KEY ... with its value.
  void Add(int kind, const std::string &key, const std::string &value = "v") {
    scripted_add_row(kind, key.data(), static_cast<uint32_t>(key.size()), value.data(),
                     static_cast<uint32_t>(value.size()));
  }
  Client client_;
  SqlCursor cursor_ = 0;
};

#endif  // LOBFETCH_TESTS_SCRIPTED_CLIENT_TEST_H
