#include <gtest/gtest.h>
#include "lobFetch.h"
#include "ScriptedClient.h"
TEST(Smoke, Reads) {
  scripted_reset();
  scripted_set_value(7, "hello", 5);
  char buf[16] = {}; int32_t code = -1; char text[300] = {};
  EXPECT_EQ(lobFetchColumn(7, "t", "c", "1=1", buf, 15, &code, text), 1);
  EXPECT_STREQ(buf, "hello");
  EXPECT_EQ(code, 0);
}
