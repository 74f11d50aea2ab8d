// A fixture for the tests of lobfetch's parts over the scripted client: a
// fresh client, its calls as lobfetch takes them (the loader gives the copy
// this program is linked with), and one connection.
#ifndef LOBFETCH_TESTS_SCRIPTED_CLIENT_TEST_H
#define LOBFETCH_TESTS_SCRIPTED_CLIENT_TEST_H

#include <gtest/gtest.h>

#include <string>

#include "Libraries.h"
#include "ScriptedTest.h"

class ScriptedClientTest : public ScriptedTest {
 protected:
  void SetUp() override {
    ScriptedTest::SetUp();
    std::string error;
    ASSERT_TRUE(LoadClient(&client_, true, &error)) << error;
    ASSERT_EQ(client_.connect(&cursor_, "DB", 0), 0);
  }
  Client client_;
  SqlCursor cursor_ = 0;
};

#endif  // LOBFETCH_TESTS_SCRIPTED_CLIENT_TEST_H
