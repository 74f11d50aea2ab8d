// The scripted client's connect and disconnect: the cursors it hands out and
// the connect string it keeps for the tests.
#include <gtest/gtest.h>

#include <string>

#include "ScriptedClient.h"
#include "UnitSqlApi.h"

namespace {

std::string ConnectString() {
  char text[20] = "unchanged";
  const uint32_t length = scripted_connect_string(text, sizeof text);
  return std::to_string(length) + ":" + text;
}

TEST(ScriptedConnect, HandsOutCursorsAndKeepsTheConnectString) {
  scripted_reset();
  EXPECT_EQ(scripted_connect_string(nullptr, 0), 0u);
  SqlCursor a = 0, b = 0;
  ASSERT_EQ(sqlcnc(&a, "DB/USER/PASSWORD", 0), 0);
  EXPECT_EQ(ConnectString(), "16:DB/USER/PASSWORD");
  // A length takes only that many bytes; a long string is cut to the area.
  ASSERT_EQ(sqlcnc(&b, "DB/USER/PASSWORD", 7), 0);
  EXPECT_EQ(ConnectString(), "7:DB/USER");
  ASSERT_EQ(sqlcnc(&b, "A-DATABASE-NAME/LONGER-THAN-THE-AREA", 0), 0);
  EXPECT_EQ(ConnectString(), "36:A-DATABASE-NAME/LON");
  EXPECT_EQ(a, 1);
  EXPECT_EQ(b, 3);

  SqlCursor none = 77;
  EXPECT_EQ(sqlcnc(&none, nullptr, 0), SCRIPTED_BAD_ARGUMENT);
  EXPECT_EQ(none, 0);
  EXPECT_EQ(sqlcnc(nullptr, "DB", 0), SCRIPTED_BAD_ARGUMENT);

  scripted_reset();
  EXPECT_EQ(scripted_connect_string(nullptr, 0), 0u);
  ASSERT_EQ(sqlcnc(&a, "DB", 0), 0);
  EXPECT_EQ(a, 1);
}

TEST(ScriptedConnect, DisconnectForgetsTheCursorsRow) {
  scripted_reset();
  SqlCursor c = 0;
  ASSERT_EQ(sqlcnc(&c, "DB", 0), 0);
  scripted_set_value(c, "abc", 3);
  ASSERT_EQ(sqlcom(c, "select", 0), 0);
  ASSERT_EQ(sqldis(c), 0);
  EXPECT_EQ(sqlexe(c), SCRIPTED_NOT_COMPILED);

  ScriptedCall call{};
  ASSERT_TRUE(scripted_call(0, &call));
  EXPECT_STREQ(call.function, "sqlcnc");
  EXPECT_EQ(call.cursor, c);
  ASSERT_TRUE(scripted_call(2, &call));
  EXPECT_STREQ(call.function, "sqldis");
}

}  // namespace
