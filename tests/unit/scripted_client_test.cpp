// The scripted client's connect and disconnect: the cursors it hands out and
// the connect string it keeps for the tests; and the rows it serves to a
// host's keys and value queries, from a rows file or the control functions.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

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

// An environment variable set for the test's time.
class Env {
 public:
  Env(const char *name, const std::string &value) : name_(name) {
    setenv(name, value.c_str(), 1);
  }
  ~Env() { unsetenv(name_); }
  Env(const Env &) = delete;
  Env &operator=(const Env &) = delete;

 private:
  const char *name_;
};

// A file of `bytes`, removed with the object.
class TempFile {
 public:
  explicit TempFile(const std::string &bytes)
      : path_(::testing::TempDir() + "scripted_rows_" + std::to_string(getpid())) {
    std::FILE *f = std::fopen(path_.c_str(), "wb");
    EXPECT_NE(f, nullptr);
    if (!f) return;
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
  }
  ~TempFile() { std::remove(path_.c_str()); }
  TempFile(const TempFile &) = delete;
  TempFile &operator=(const TempFile &) = delete;
  const std::string &path() const { return path_; }

 private:
  std::string path_;
};

// A rows file's row.
std::string FileRow(char tag, const std::string &key, const std::string &value) {
  return tag + key + '\0' + std::to_string(value.size()) + '\0' + value;
}

std::string ErrorText(SqlReturn code) {
  char area[SqlErrorAreaSize] = {};
  EXPECT_EQ(sqlerr(code, area), 0);
  return area;
}

// What a bound buffer holds: "text/length/status", marked when no zero byte
// ends the text.
std::string Bound(const char *buffer, uint8_t length, uint8_t status) {
  return std::string(buffer, length) + (buffer[length] ? "<no zero>/" : "/") +
         std::to_string(length) + "/" + std::to_string(status);
}

// The keys a keys query's fetches bind, up to the end of the rows.
std::vector<std::string> Keys(SqlCursor c, const char *statement) {
  std::vector<std::string> keys;
  char buffer[255];
  uint8_t length = 0, status = 0;
  EXPECT_EQ(sqlcom(c, statement, 0), 0);
  EXPECT_EQ(sqlssb(c, 1, SQLPSTR, buffer, sizeof buffer, 0, &length, &status), 0);
  EXPECT_EQ(sqlexe(c), 0);
  SqlReturn rc;
  while ((rc = sqlfet(c)) == 0 && keys.size() < 100) keys.push_back(Bound(buffer, length, status));
  EXPECT_EQ(rc, SqlEndOfRows);
  EXPECT_EQ(sqlfet(c), SqlEndOfRows);
  return keys;
}

// What a value query on `condition` gives, read as lobFetch reads it: the
// value, or "error N" for the first call that fails.
std::string Value(SqlCursor c, const std::string &condition) {
  const std::string statement = "select body from docs where " + condition;
  if (SqlReturn rc = sqlcom(c, statement.c_str(), 0)) return "error " + std::to_string(rc);
  std::string value;
  // Twice, as lobFetch executes again for each segment.
  for (int pass = 0; pass < 2; ++pass) {
    value.clear();
    if (SqlReturn rc = sqlexe(c)) return "error " + std::to_string(rc);
    if (SqlReturn rc = sqlfet(c)) return "error " + std::to_string(rc);
    uint32_t length = 0;
    EXPECT_EQ(sqlgls(c, 1, &length), 0);
    char area[64];
    for (uint16_t got = 1; got;) {
      EXPECT_EQ(sqlrlo(c, 1, area, sizeof area, &got), 0);
      value.append(area, got);
    }
    EXPECT_EQ(length, value.size()) << condition;
  }
  EXPECT_EQ(sqlfet(c), SqlEndOfRows) << condition;
  return value;
}

const std::string kLong254(254, 'L'), kLong255 = std::string(254, 'M') + "N";
const std::string kNonAscii = "Gr\xC3\xBC\xC3\x9F" "e \xE6\x97\xA5\xFF";

// Keys of every kind of byte but zero; values with zero bytes.
std::string OddRows() {
  return FileRow('k', "plain", "v1") + FileRow('k', "tab\there\nnl\r", std::string("a\0b", 3)) +
         FileRow('k', "O'Brien", "ob") + FileRow('k', "back\\slash", "bs") +
         FileRow('k', kLong254, "254") + FileRow('k', kLong255, "255") +
         FileRow('k', kNonAscii, "utf") + FileRow('n', "", "of null") +
         FileRow('f', "broken", "never") + FileRow('k', "", "empty") +
         FileRow('k', "42", "forty-two") + FileRow('k', "-7.5", "neg") +
         FileRow('k', "", "");
}

TEST(ScriptedRows, KeysQueryServesTheFilesKeysInOrder) {
  scripted_reset();
  const TempFile rows(OddRows());
  const Env file("SCRIPTED_ROWS_FILE", rows.path());
  const Env type("SCRIPTED_KEY_TYPE", "2");
  SqlCursor c = 0;
  ASSERT_EQ(sqlcnc(&c, "DB", 0), 0);
  const std::vector<std::string> expected = {
      "plain/5/0", "tab\there\nnl\r/12/0", "O'Brien/7/0", "back\\slash/10/0",
      kLong254 + "/254/0", std::string(254, 'M') + "/254/1", kNonAscii + "/12/0",
      "/0/7", "broken/6/0", "/0/0", "42/2/0", "-7.5/4/0", "/0/0"};
  // A condition that does not end in "= literal" is not evaluated.
  for (const char *keys : {"select name from docs", "SELECT name FROM docs WHERE id >= 5",
                           "select name from docs where id in (select id from t where x = 1)"})
    EXPECT_EQ(Keys(c, keys), expected) << keys;

  uint8_t kind = 0, heading = 0;
  ASSERT_EQ(sqlcom(c, "select  the_key  from docs", 0), 0);
  ASSERT_EQ(sqldes(c, 1, &kind, nullptr, nullptr, &heading, nullptr, nullptr), 0);
  EXPECT_EQ(kind, SqlTypeNumeric);
  EXPECT_EQ(heading, 7);
  EXPECT_EQ(sqldis(c), 0);
}

TEST(ScriptedRows, ValueQueryTakesTheRowOfItsLiteral) {
  scripted_reset();
  const TempFile rows(OddRows());
  const Env file("SCRIPTED_ROWS_FILE", rows.path());
  SqlCursor c = 0;
  ASSERT_EQ(sqlcnc(&c, "DB", 0), 0);
  const std::string none = "error " + std::to_string(SqlEndOfRows);
  const struct { std::string condition, value; } cases[] = {
      {"name = 'plain'", "v1"},
      {"name='plain'  \n", "v1"},
      {"kind = 'x' and\tname =\n'plain'", "v1"},
      {"name = 'tab\there\nnl\r'", std::string("a\0b", 3)},
      {"name = 'O''Brien'", "ob"},
      {"name = 'back\\slash'", "bs"},
      {"name = '" + kLong254 + "'", "254"},
      {"name = '" + kLong255 + "'", "255"},
      {"name = '" + kNonAscii + "'", "utf"},
      {"name = ''", "empty"},  // the first of two empty keys
      {"id = 42", "forty-two"},
      {"id = '42'", "forty-two"},
      {"id = -7.5", "neg"},
      {"name = 'nope'", none},
      {"name = 'O'", none},
      {"name = 'Plain'", none},
      {"id = 42.0", none},  // compared as text
      // The literal ends the statement, whatever it holds.
      {"name = 'a where b = ''plain'''", none},
      {"name = 'x'' where name = ''plain'", none},
      {"name = 'broken'", "error " + std::to_string(SCRIPTED_ROW_FAILED)},
  };
  for (const auto &q : cases) EXPECT_EQ(Value(c, q.condition), q.value) << q.condition;
  EXPECT_EQ(ErrorText(SCRIPTED_ROW_FAILED), "row failed: its key is marked to fail");

  // A value query's item is the long value.
  uint8_t kind = 0;
  ASSERT_EQ(sqlcom(c, "select body from docs where name = 'plain'", 0), 0);
  ASSERT_EQ(sqldes(c, 1, &kind, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(kind, SqlTypeLong);
  EXPECT_EQ(sqldis(c), 0);
}

// A malformed setting hands out no cursor and leaves the rows as they were.
TEST(ScriptedRows, MalformedSettingsFailTheConnect) {
  scripted_reset();
  scripted_add_row(SCRIPTED_KEY, "kept", 4, "v", 1);
  const std::string files[] = {
      "x" + FileRow('k', "a", "v").substr(1),    // no such tag
      "kabc",                                    // no zero byte
      std::string("kabc\0", 5) + "12",           // nor after the length
      std::string("kabc\0\0", 6),                // no length
      std::string("kabc\0" "1x\0a", 9),          // not a number
      std::string("kabc\0" "5\0abc", 10),        // the value short
      std::string("nabc\0" "0\0", 7),            // NULL with a key
      FileRow('k', "a", "v") + "k",              // a second row cut short
  };
  SqlCursor c = 9;
  for (const std::string &bytes : files) {
    const TempFile rows(bytes);
    const Env file("SCRIPTED_ROWS_FILE", rows.path());
    EXPECT_EQ(sqlcnc(&c, "DB", 0), SCRIPTED_BAD_SETTING) << bytes;
    EXPECT_EQ(c, 0);
  }
  for (const char *type : {"256", "x", "-1", "1 ", "0002"}) {
    const Env file("SCRIPTED_KEY_TYPE", type);
    EXPECT_EQ(sqlcnc(&c, "DB", 0), SCRIPTED_BAD_SETTING) << type;
  }
  {
    const Env file("SCRIPTED_ROWS_FILE", ::testing::TempDir() + "no_such_rows_file");
    EXPECT_EQ(sqlcnc(&c, "DB", 0), SCRIPTED_NO_FILE);
  }
  EXPECT_EQ(ErrorText(SCRIPTED_BAD_SETTING), "malformed SCRIPTED_ROWS_FILE or SCRIPTED_KEY_TYPE");

  ASSERT_EQ(sqlcnc(&c, "DB", 0), 0);
  EXPECT_EQ(Keys(c, "select k from t"), std::vector<std::string>{"kept/4/0"});
  // An empty file is no rows: the keys query ends at once.
  const TempFile empty("");
  const Env file("SCRIPTED_ROWS_FILE", empty.path());
  ASSERT_EQ(sqlcnc(&c, "DB", 0), 0);
  EXPECT_TRUE(Keys(c, "select k from t").empty());
}

// The control functions' rows, two cursors' keys queries side by side, and
// what sqldes and sqlssb refuse and record.
TEST(ScriptedRows, ControlFunctionsAndCursorsOfTheirOwn) {
  scripted_reset();
  scripted_add_row(SCRIPTED_KEY, "a", 1, "va", 2);
  scripted_add_row(SCRIPTED_NULL_KEY, nullptr, 0, "vn", 2);
  scripted_add_row(SCRIPTED_FAILING_KEY, "b", 1, nullptr, 0);
  scripted_set_key_type(SqlTypeLong);
  SqlCursor one = 0, two = 0;
  ASSERT_EQ(sqlcnc(&one, "DB", 0), 0);
  ASSERT_EQ(sqlcnc(&two, "DB", 0), 0);

  const SqlReturn bad = SCRIPTED_BAD_ARGUMENT;
  char a[8], b[3];
  uint8_t aLength = 0, aStatus = 0, kind = 0;
  EXPECT_EQ(sqldes(one, 1, &kind, nullptr, nullptr, nullptr, nullptr, nullptr),
            SCRIPTED_NOT_COMPILED);
  EXPECT_EQ(sqlssb(one, 1, SQLPSTR, a, 8, 0, nullptr, nullptr), SCRIPTED_NOT_COMPILED);
  ASSERT_EQ(sqlcom(one, "select k from t", 0), 0);
  ASSERT_EQ(sqlcom(two, "select k from t", 0), 0);
  EXPECT_EQ(sqlssb(one, 2, SQLPSTR, a, 8, 0, nullptr, nullptr), bad);
  EXPECT_EQ(sqlssb(one, 1, SQLPSTR + 1, a, 8, 0, nullptr, nullptr), bad);
  EXPECT_EQ(sqlssb(one, 1, SQLPSTR, nullptr, 8, 0, nullptr, nullptr), bad);
  EXPECT_EQ(sqlssb(one, 1, SQLPSTR, a, 0, 0, nullptr, nullptr), bad);
  EXPECT_EQ(sqldes(one, 2, &kind, nullptr, nullptr, nullptr, nullptr, nullptr), bad);
  EXPECT_EQ(sqldes(one, 1, nullptr, nullptr, a, nullptr, nullptr, nullptr), bad);

  // The heading cut to its area; the type as set.
  uint8_t area = 2;
  std::memset(a, '#', sizeof a);
  ASSERT_EQ(sqldes(one, 1, &kind, nullptr, a, &area, nullptr, nullptr), 0);
  EXPECT_EQ(kind, SqlTypeLong);
  EXPECT_EQ(area, 1);
  EXPECT_EQ(std::string(a, 3), std::string("k\0#", 3));

  ASSERT_EQ(sqlssb(one, 1, SQLPSTR, a, sizeof a, 0, &aLength, &aStatus), 0);
  ASSERT_EQ(sqlssb(two, 1, SQLPSTR, b, sizeof b, 0, nullptr, nullptr), 0);
  ASSERT_EQ(sqlexe(one), 0);
  ASSERT_EQ(sqlexe(two), 0);
  // Each cursor goes through the rows at its own pace.
  ASSERT_EQ(sqlfet(one), 0);
  EXPECT_EQ(Bound(a, aLength, aStatus), "a/1/0");
  ASSERT_EQ(sqlfet(one), 0);
  EXPECT_EQ(Bound(a, aLength, aStatus), "/0/7");
  ASSERT_EQ(sqlfet(two), 0);
  EXPECT_STREQ(b, "a");
  ASSERT_EQ(sqlfet(one), 0);
  EXPECT_EQ(Bound(a, aLength, aStatus), "b/1/0");
  EXPECT_EQ(sqlfet(one), SqlEndOfRows);

  // A new statement forgets the bind.
  std::memset(b, '#', sizeof b);
  ASSERT_EQ(sqlcom(two, "select k from t", 0), 0);
  ASSERT_EQ(sqlexe(two), 0);
  ASSERT_EQ(sqlfet(two), 0);
  EXPECT_EQ(b[0], '#');

  EXPECT_EQ(Value(one, "k = 'a'"), "va");
  EXPECT_EQ(Value(one, "k = 'b'"), "error " + std::to_string(SCRIPTED_ROW_FAILED));

  // The calls are recorded like the others.
  ScriptedCall des{}, ssb{};
  for (uint32_t i = 0; i < scripted_call_count(); ++i) {
    ScriptedCall call{};
    ASSERT_TRUE(scripted_call(i, &call));
    if (!std::strcmp(call.function, "sqldes") && call.result == 0) des = call;
    if (!std::strcmp(call.function, "sqlssb") && call.result == 0 && !ssb.cursor) ssb = call;
  }
  EXPECT_EQ(des.cursor, one);
  EXPECT_EQ(des.item, 1);
  EXPECT_EQ(des.arg, 2u);
  EXPECT_EQ(des.out, uint32_t{SqlTypeLong});
  EXPECT_EQ(ssb.cursor, one);
  EXPECT_EQ(ssb.arg, sizeof a);
  scripted_reset();
}

}  // namespace
