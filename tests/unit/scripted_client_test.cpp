// The scripted client's connect and disconnect: the cursors it hands out and
// the connect string it keeps for the tests; the rows it serves to a host's
// keys and value queries, from a rows file or the control functions, with a
// value query's key a literal or a bound variable; the keys a duplicates
// query finds and a value query's several rows under each key comparison;
// its seek origin and read delay; and what it does when memory runs out.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "FailingAllocations.h"
#include "ScriptedClient.h"
#include "ScriptedTest.h"
#include "UnitSqlApi.h"

namespace {

using ScriptedConnect = ScriptedTest;
using ScriptedRows = ScriptedTest;
using ScriptedBind = ScriptedTest;
using ScriptedSeek = ScriptedTest;
using ScriptedDuplicates = ScriptedTest;
using ScriptedDelay = ScriptedTest;
using ScriptedMemory = ScriptedTest;

std::string ConnectString() {
  char text[20] = "unchanged";
  const uint32_t length = scripted_connect_string(text, sizeof text);
  return std::to_string(length) + ":" + text;
}

TEST_F(ScriptedConnect, HandsOutCursorsAndKeepsTheConnectString) {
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

TEST_F(ScriptedConnect, DisconnectForgetsTheCursorsRow) {
  SqlCursor c = 0;
  ASSERT_EQ(sqlcnc(&c, "DB", 0), 0);
  scripted_set_value(c, "abc", 3);
  ASSERT_EQ(sqlcom(c, "select", 0), 0);
  ASSERT_EQ(sqldis(c), 0);
  EXPECT_EQ(sqlexe(c), SCRIPTED_NOT_COMPILED);

  const std::vector<RecordedCall> calls = RecordedCalls();
  ASSERT_EQ(calls.size(), 4u);
  EXPECT_EQ(calls[0].function, "sqlcnc");
  EXPECT_EQ(calls[0].raw.cursor, c);
  EXPECT_EQ(calls[1].statement, "select");
  EXPECT_EQ(calls[2].function, "sqldis");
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

// A file of `bytes`, of a name of its own, removed with the object.
class TempFile {
 public:
  explicit TempFile(const std::string &bytes)
      : path_(::testing::TempDir() + "scripted_rows_" + std::to_string(getpid()) + "_" +
              std::to_string(next_++)) {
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
  static inline int next_ = 0;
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

// The type sqldes gives item 1 of `statement`.
uint8_t TypeOf(SqlCursor c, const char *statement) {
  uint8_t type = 0;
  EXPECT_EQ(sqlcom(c, statement, 0), 0);
  EXPECT_EQ(sqldes(c, 1, &type, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
  return type;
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

// The current row's item, read to its end, checked against its length.
std::string ReadCurrent(SqlCursor c, uint16_t item = 1) {
  uint32_t length = 0;
  EXPECT_EQ(sqlgls(c, item, &length), 0);
  std::string value;
  char area[64];
  for (uint16_t got = 1; got;) {
    EXPECT_EQ(sqlrlo(c, item, area, sizeof area, &got), 0);
    value.append(area, got);
  }
  EXPECT_EQ(length, value.size());
  EXPECT_EQ(sqlelo(c), 0);
  return value;
}

// What a value query on `condition` gives, read as lobFetch reads it: the
// value, then "|" and the value of each further row, or "error N" for the
// first call that fails.
std::string Value(SqlCursor c, const std::string &condition) {
  const std::string statement = "select body from docs where " + condition;
  if (SqlReturn rc = sqlcom(c, statement.c_str(), 0)) return "error " + std::to_string(rc);
  std::string value;
  // Twice, as lobFetch executes again for each segment.
  for (int pass = 0; pass < 2; ++pass) {
    if (SqlReturn rc = sqlexe(c)) return "error " + std::to_string(rc);
    if (SqlReturn rc = sqlfet(c)) return "error " + std::to_string(rc);
    value = ReadCurrent(c);
  }
  SqlReturn rc;
  while ((rc = sqlfet(c)) == 0 && value.size() < 1000) value += "|" + ReadCurrent(c);
  EXPECT_EQ(rc, SqlEndOfRows) << condition;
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

TEST_F(ScriptedRows, KeysQueryServesTheFilesKeysInOrder) {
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
  EXPECT_EQ(TypeOf(c, "select the_key from docs"), SqlTypeNumeric);
  EXPECT_EQ(sqldis(c), 0);
}

TEST_F(ScriptedRows, ValueQueryTakesTheRowOfItsLiteral) {
  const TempFile rows(OddRows());
  const Env file("SCRIPTED_ROWS_FILE", rows.path());
  SqlCursor c = 0;
  ASSERT_EQ(sqlcnc(&c, "DB", 0), 0);
  const std::string none = "error " + std::to_string(SqlEndOfRows);
  const struct { std::string condition, value; } cases[] = {
      {"name = 'plain'", "v1"},
      {"name='plain'  \n", "v1"},
      {"kind = 'x' and\tname =\n'plain'", "v1"},
      {"(kind = 'x' or id >= 5) and name = 'plain'", "v1"},
      {"name = 'tab\there\nnl\r'", std::string("a\0b", 3)},
      {"name = 'O''Brien'", "ob"},
      {"name = 'back\\slash'", "bs"},
      {"name = '" + kLong254 + "'", "254"},
      {"name = '" + kLong255 + "'", "255"},
      {"name = '" + kNonAscii + "'", "utf"},
      {"name = ''", "empty|"},  // both empty keys' rows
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
  EXPECT_EQ(TypeOf(c, "select body from docs where name = 'plain'"), SqlTypeLong);
  EXPECT_EQ(sqldis(c), 0);
}

// A malformed setting hands out no cursor and leaves the rows as they were.
TEST_F(ScriptedRows, MalformedSettingsFailTheConnect) {
  Add(SCRIPTED_KEY, "kept", "v");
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
  for (const char *origin : {"2", "01", "-0", " 0", "x"}) {
    const Env file("SCRIPTED_SEEK_ORIGIN", origin);
    EXPECT_EQ(sqlcnc(&c, "DB", 0), SCRIPTED_BAD_SETTING) << origin;
  }
  for (const char *compare : {"NOCASE", "nocase ", "byte", "1", "rtrim\n"}) {
    const Env file("SCRIPTED_KEY_COMPARE", compare);
    EXPECT_EQ(sqlcnc(&c, "DB", 0), SCRIPTED_BAD_SETTING) << compare;
  }
  for (const char *delay : {"60001", "100000", "000050", "-1", "5 ", "5ms"}) {
    const Env file("SCRIPTED_READ_DELAY_MS", delay);
    EXPECT_EQ(sqlcnc(&c, "DB", 0), SCRIPTED_BAD_SETTING) << delay;
  }
  {
    const Env file("SCRIPTED_ROWS_FILE", ::testing::TempDir() + "no_such_rows_file");
    EXPECT_EQ(sqlcnc(&c, "DB", 0), SCRIPTED_NO_FILE);
  }
  const TempFile later(FileRow('k', "a", "v"));
  const struct { const char *name; std::string value; const char *other, *otherValue; } pairs[] = {
      {"SCRIPTED_LATER_AT", "1", nullptr, nullptr},  // without its file
      {"SCRIPTED_LATER_ROWS_FILE", later.path(), nullptr, nullptr},  // without its number
      {"SCRIPTED_LATER_ROWS_FILE", later.path(), "SCRIPTED_LATER_AT", "0"},
      {"SCRIPTED_LATER_ROWS_FILE", later.path(), "SCRIPTED_LATER_AT", "1000000000"},
      {"SCRIPTED_LATER_ROWS_FILE", later.path(), "SCRIPTED_LATER_AT", "2x"},
      {"LOBFETCH_STANDIN_RTT_US", "10000001", nullptr, nullptr},
      {"LOBFETCH_STANDIN_RTT_US", "-5", nullptr, nullptr},
      {"LOBFETCH_STANDIN_RTT_US", "5us", nullptr, nullptr},
      {"LOBFETCH_STANDIN_FETCH_ROWS", "0", nullptr, nullptr},
      {"LOBFETCH_STANDIN_FETCH_ROWS", "1000001", nullptr, nullptr},
      {"LOBFETCH_STANDIN_FETCH_ROWS", "x", nullptr, nullptr},
  };
  for (const auto &pair : pairs) {
    const Env one(pair.name, pair.value);
    std::optional<Env> other;
    if (pair.other) other.emplace(pair.other, pair.otherValue);
    EXPECT_EQ(sqlcnc(&c, "DB", 0), SCRIPTED_BAD_SETTING) << pair.name << "=" << pair.value;
  }
  {
    const Env file("SCRIPTED_LATER_ROWS_FILE", ::testing::TempDir() + "no_such_rows_file");
    const Env at("SCRIPTED_LATER_AT", "1");
    EXPECT_EQ(sqlcnc(&c, "DB", 0), SCRIPTED_NO_FILE);
  }
  EXPECT_EQ(ErrorText(SCRIPTED_BAD_SETTING), "malformed SCRIPTED_ or LOBFETCH_STANDIN_ setting");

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
TEST_F(ScriptedRows, ControlFunctionsAndCursorsOfTheirOwn) {
  Add(SCRIPTED_KEY, "a", "va");
  scripted_add_row(SCRIPTED_NULL_KEY, nullptr, 0, "vn", 2);
  Add(SCRIPTED_FAILING_KEY, "b", "");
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

  // The type as set; the heading and its length left alone.
  uint8_t area = 2;
  std::memset(a, '#', sizeof a);
  ASSERT_EQ(sqldes(one, 1, &kind, nullptr, a, &area, nullptr, nullptr), 0);
  EXPECT_EQ(kind, SqlTypeLong);
  EXPECT_EQ(area, 2);
  EXPECT_EQ(std::string(a, sizeof a), std::string(sizeof a, '#'));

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
  for (const RecordedCall &call : RecordedCalls()) {
    if (call.function == "sqldes" && call.raw.result == 0) des = call.raw;
    if (call.function == "sqlssb" && call.raw.result == 0 && !ssb.cursor) ssb = call.raw;
  }
  EXPECT_EQ(des.cursor, one);
  EXPECT_EQ(des.item, 1);
  EXPECT_EQ(des.out, uint32_t{SqlTypeLong});
  EXPECT_EQ(ssb.cursor, one);
  EXPECT_EQ(ssb.arg, sizeof a);
}

// What an execute and fetch serve: the value read to its end, or "error N"
// for the first call that fails.
std::string Served(SqlCursor c) {
  if (SqlReturn rc = sqlexe(c)) return "error " + std::to_string(rc);
  if (SqlReturn rc = sqlfet(c)) return "error " + std::to_string(rc);
  std::string value;
  char area[64];
  for (uint16_t got = 1; got;) {
    if (SqlReturn rc = sqlrlo(c, 1, area, sizeof area, &got)) return "error " + std::to_string(rc);
    value.append(area, got);
  }
  return value;
}

const std::string kNone = "error " + std::to_string(SqlEndOfRows);

// A value query ending "= :1" takes at each execute the row of the text
// bound to :1, byte for byte.
TEST_F(ScriptedBind, BoundKeySelectsItsRowAtEachExecute) {
  Add(SCRIPTED_KEY, "a", "va");
  Add(SCRIPTED_KEY, "b'c", "vb");
  Add(SCRIPTED_FAILING_KEY, "f", "vf");
  Add(SCRIPTED_SHORT_KEY, "s", "vs");
  SqlCursor c = 0;
  ASSERT_EQ(sqlcnc(&c, "DB", 0), 0);
  const char *statement = "select body from docs where name = :1";
  ASSERT_EQ(sqlcom(c, statement, 0), 0);
  EXPECT_EQ(Served(c), kNone) << "nothing bound yet";
  const struct { const char *data; uint16_t length; std::string served; } binds[] = {
      {"a", 0, "va"},
      {"b'c", 0, "vb"},  // no quoting
      {"b'cd", 3, "vb"},
      {"a\0b", 3, "va"},  // a text ends at its zero byte
      {"A", 0, kNone},
      {"", 0, kNone},
      {"f", 0, "error " + std::to_string(SCRIPTED_ROW_FAILED)},
      {"a", 0, "va"},
  };
  for (const auto &bind : binds) {
    ASSERT_EQ(sqlbnn(c, 1, bind.data, bind.length, 0, SQLPSTR), 0);
    EXPECT_EQ(Served(c), bind.served) << bind.data;
  }
  // The bind holds for every later execute, as lobFetch's segments need.
  EXPECT_EQ(Served(c), "va");
  ASSERT_EQ(sqlbnn(c, 1, "s", 0, 0, SQLPSTR), 0);
  ASSERT_EQ(sqlexe(c), 0);
  ASSERT_EQ(sqlfet(c), 0);
  uint32_t length = 0;
  ASSERT_EQ(sqlgls(c, 1, &length), 0);
  EXPECT_EQ(length, 2u + SCRIPTED_SHORT_BY);
  // Another variable is kept but is no key; a compile, even of the same
  // text, forgets every bind.
  ASSERT_EQ(sqlbnn(c, 2, "a", 0, 0, SQLPSTR), 0);
  EXPECT_EQ(Served(c), "vs");
  ASSERT_EQ(sqlcom(c, statement, 0), 0);
  EXPECT_EQ(Served(c), kNone);
  EXPECT_EQ(sqldis(c), 0);
}

// Only a statement that ends "= :1" after a "where" is a bound value query.
TEST_F(ScriptedBind, OnlyATrailingColonOneIsTheBoundKey) {
  Add(SCRIPTED_KEY, "a", "va");
  SqlCursor c = 0;
  ASSERT_EQ(sqlcnc(&c, "DB", 0), 0);
  const std::string key = "a";  // what a keys query's row serves
  const struct { const char *statement; std::string served; } cases[] = {
      {"select body from docs where name = :1", "va"},
      {"select body from docs where name=:1 \n", "va"},
      {"SELECT body FROM docs WHERE kind = 'x' AND name = :1", "va"},
      {"select body from docs where (kind = 'x' or id >= 5) and name = :1", "va"},
      {"select body from docs where name = ':1'", kNone},  // a literal
      {"select body from docs where name = :2", key},
      {"select body from docs where name = :10", key},
      {"select body from docs where name = :a", key},
      {"select body from docs where name = : 1", key},
      {"select body from docs where name >= :1", key},
      {"select body from docs name = :1", key},
  };
  for (const auto &q : cases) {
    ASSERT_EQ(sqlcom(c, q.statement, 0), 0);
    ASSERT_EQ(sqlbnn(c, 1, "a", 0, 0, SQLPSTR), 0);
    EXPECT_EQ(Served(c), q.served) << q.statement;
  }
}

// The calls as "function item/arg/out=result" for cursor c, sqlcom, sqlbnn
// and sqlexe only.
std::vector<std::string> BindCalls(SqlCursor c) {
  std::vector<std::string> calls;
  for (const RecordedCall &call : RecordedCalls()) {
    const std::string &function = call.function;
    const ScriptedCall &raw = call.raw;
    if (raw.cursor != c || (function != "sqlcom" && function != "sqlbnn" && function != "sqlexe"))
      continue;
    calls.push_back(function + " " + std::to_string(raw.item) + "/" + std::to_string(raw.arg) +
                    "/" + std::to_string(raw.out) + "=" + std::to_string(raw.result));
  }
  return calls;
}

TEST_F(ScriptedBind, BadBindsAreRefusedAndEveryBindRecorded) {
  Add(SCRIPTED_KEY, "a", "va");
  SqlCursor c = 0, other = 0;
  ASSERT_EQ(sqlcnc(&c, "DB", 0), 0);
  ASSERT_EQ(sqlcnc(&other, "DB", 0), 0);
  const SqlReturn bad = SCRIPTED_BAD_ARGUMENT;
  EXPECT_EQ(sqlbnn(c, 1, "a", 0, 0, SQLPSTR), SCRIPTED_NOT_COMPILED);
  ASSERT_EQ(sqlcom(c, "select v from t where k = :1", 0), 0);
  EXPECT_EQ(sqlbnn(c, 0, "a", 0, 0, SQLPSTR), bad);
  EXPECT_EQ(sqlbnn(c, 1, nullptr, 0, 0, SQLPSTR), bad);
  EXPECT_EQ(sqlbnn(c, 1, "a", 0, 0, SQLPSTR - 1), bad);
  EXPECT_EQ(sqlbnn(c, 1, "a", 0, 0, SQLPSTR + 1), bad);
  EXPECT_EQ(Served(c), kNone) << "a refused bind binds nothing";
  // The scale is of no use to a text.
  ASSERT_EQ(sqlbnn(c, 1, "ab", 1, 9, SQLPSTR), 0);
  EXPECT_EQ(Served(c), "va");
  // Each cursor's binds are its own.
  ASSERT_EQ(sqlcom(other, "select v from t where k = :1", 0), 0);
  EXPECT_EQ(Served(other), kNone);

  // The record counts compiles, binds and executes per cursor: a bind's item
  // is its number, its arg the length and its out the program type.
  const std::vector<std::string> expected = {
      "sqlbnn 1/0/2=9001", "sqlcom 0/0/0=0",    "sqlbnn 0/0/2=9005", "sqlbnn 1/0/2=9005",
      "sqlbnn 1/0/1=9005", "sqlbnn 1/0/3=9005", "sqlexe 0/0/0=0",    "sqlbnn 1/1/2=0",
      "sqlexe 0/0/0=0"};
  EXPECT_EQ(BindCalls(c), expected);
  EXPECT_EQ(BindCalls(other), (std::vector<std::string>{"sqlcom 0/0/0=0", "sqlexe 0/0/0=0"}));
}

// Rows whose keys are equal under one comparison or another, among NULL
// keys and keys that no comparison holds equal.
void AddEqualKeys() {
  const struct { int kind; const char *key; } rows[] = {
      {SCRIPTED_KEY, "a"},         {SCRIPTED_KEY, "A"},      {SCRIPTED_NULL_KEY, ""},
      {SCRIPTED_KEY, "b "},        {SCRIPTED_NULL_KEY, ""},  {SCRIPTED_FAILING_KEY, "a"},
      {SCRIPTED_KEY, "b"},         {SCRIPTED_KEY, "c"},      {SCRIPTED_SHORT_KEY, "B"},
      {SCRIPTED_KEY, "a"},         {SCRIPTED_KEY, ""},       {SCRIPTED_KEY, " "},
      {SCRIPTED_KEY, "\xC3\xA9"},  {SCRIPTED_KEY, "\xC3\x89"},  // no ASCII letters
      {SCRIPTED_KEY, "@"},         {SCRIPTED_KEY, "`"},      // 0x20 apart, no letters
      {SCRIPTED_KEY, "d"},         {SCRIPTED_KEY, " d"},     // only trailing spaces
      {SCRIPTED_KEY, "d\t"},       {SCRIPTED_KEY, "c"},
  };
  for (const auto &row : rows)
    scripted_add_row(row.kind, row.key, static_cast<uint32_t>(std::strlen(row.key)), "v", 1);
}

const char kDuplicates[] = "select name from docs group by name having count(*) > 1";

// Of each set of two or more equal keys the first, in the rows' order, its
// key served as a keys query serves it; NULL keys are in no set.
TEST_F(ScriptedDuplicates, OneRowForEachSetOfEqualKeys) {
  AddEqualKeys();
  SqlCursor c = 0;
  ASSERT_EQ(sqlcnc(&c, "DB", 0), 0);
  const struct { int compare; std::vector<std::string> keys; } cases[] = {
      {SCRIPTED_COMPARE_BYTES, {"a/1/0", "c/1/0"}},
      {SCRIPTED_COMPARE_NOCASE, {"a/1/0", "b/1/0", "c/1/0"}},
      {SCRIPTED_COMPARE_RTRIM, {"a/1/0", "b /2/0", "c/1/0", "/0/0"}},
  };
  for (const auto &q : cases) {
    scripted_set_key_compare(q.compare);
    EXPECT_EQ(Keys(c, kDuplicates), q.keys) << q.compare;
  }
  // Item 1 is the key, also as its long value, of the key type.
  ASSERT_EQ(sqlcom(c, kDuplicates, 0), 0);
  ASSERT_EQ(sqlexe(c), 0);
  ASSERT_EQ(sqlfet(c), 0);
  EXPECT_EQ(ReadCurrent(c), "a");
  scripted_set_key_type(SqlTypeNumeric);
  EXPECT_EQ(TypeOf(c, kDuplicates), SqlTypeNumeric);

  // Without a set, no row.
  scripted_reset();
  Add(SCRIPTED_KEY, "a");
  Add(SCRIPTED_KEY, "A");
  ASSERT_EQ(sqlcnc(&c, "DB", 0), 0);
  EXPECT_TRUE(Keys(c, kDuplicates).empty()) << "a reset compares bytes again";
}

// Only a statement that ends "having count(*) > 1" after a " group by " is a
// duplicates query; the others here are keys queries.
TEST_F(ScriptedDuplicates, TheStatementsThatAskForThem) {
  Add(SCRIPTED_KEY, "a");
  Add(SCRIPTED_KEY, "b");
  Add(SCRIPTED_KEY, "a");
  SqlCursor c = 0;
  ASSERT_EQ(sqlcnc(&c, "DB", 0), 0);
  const std::vector<std::string> once = {"a/1/0"}, all = {"a/1/0", "b/1/0", "a/1/0"},
                                 sorted = {"a/1/0", "a/1/0", "b/1/0"};
  const struct { const char *statement; const std::vector<std::string> &keys; } cases[] = {
      {kDuplicates, once},
      {"SELECT name FROM docs WHERE kind = 'x' GROUP BY name HAVING COUNT(*) > 1", once},
      {"select name from docs where name = 'b' group by name having count(*) > 1", once},
      {"select name from docs where (kind = 'x') group by name having count(*) > 1", once},
      {"select name from docs\n\tgroup  by name\r\nhaving count ( * )>1 \n", once},
      {"select name from docs group by name having count(*)>1", once},
      {"select name from docs group by name", all},
      {"select name from docs group by name having count(*) > 2", all},
      {"select name from docs group by name having count(*) >= 1", all},
      {"select name from docs group by name having count(*) > 11", all},
      {"select name from docs group by name having count(*) > 1 order by name", sorted},
      {"select name from docs having count(*) > 1", all},
      {"select name from docs order by name having count(*) > 1", all},
      {"select name from docs where x = 1 and y between 0 and 9 having count(*) > 1", all},
      {"select name from docs groupby name having count(*) > 1", all},
      {"select name from docs group byname having count(*) > 1", all},
      {"select name from docs group by namehaving count(*) > 1", all},
      {"select name from docs group by name havingcount(*) > 1", all},
      {"select name from docs group by name having counts(*) > 1", all},
  };
  for (const auto &q : cases) EXPECT_EQ(Keys(c, q.statement), q.keys) << q.statement;
}

// A value query serves every row whose key equals its key under the
// comparison, in order, each fetch making the next one current.
TEST_F(ScriptedDuplicates, AValueQueryServesEveryRowOfItsKey) {
  Add(SCRIPTED_KEY, "a", "v1");
  Add(SCRIPTED_KEY, "A", "v2");
  Add(SCRIPTED_NULL_KEY, "", "vn");
  Add(SCRIPTED_KEY, "a ", "v3");
  Add(SCRIPTED_KEY, "b", "vb");
  Add(SCRIPTED_KEY, "a", "v4");
  SqlCursor c = 0;
  ASSERT_EQ(sqlcnc(&c, "DB", 0), 0);
  const struct { int compare; const char *condition; std::string values; } cases[] = {
      {SCRIPTED_COMPARE_BYTES, "name = 'a'", "v1|v4"},
      {SCRIPTED_COMPARE_BYTES, "name = 'a '", "v3"},
      {SCRIPTED_COMPARE_NOCASE, "name = 'A'", "v1|v2|v4"},
      {SCRIPTED_COMPARE_NOCASE, "name = 'B'", "vb"},
      {SCRIPTED_COMPARE_RTRIM, "name = 'a'", "v1|v3|v4"},
      {SCRIPTED_COMPARE_RTRIM, "name = 'a  '", "v1|v3|v4"},
      {SCRIPTED_COMPARE_RTRIM, "name = ''", kNone},  // NULL is no key
      {SCRIPTED_COMPARE_NOCASE, "name = 'c'", kNone},
  };
  for (const auto &q : cases) {
    scripted_set_key_compare(q.compare);
    EXPECT_EQ(Value(c, q.condition), q.values) << q.compare << " " << q.condition;
  }

  // A bound key's two rows: fetch, read, fetch, read, fetch gives 1. Each
  // row is read from its first byte, as long as reported, and seeks.
  scripted_set_key_compare(SCRIPTED_COMPARE_BYTES);
  ASSERT_EQ(sqlcom(c, "select body from docs where name = :1", 0), 0);
  ASSERT_EQ(sqlbnn(c, 1, "a", 0, 0, SQLPSTR), 0);
  ASSERT_EQ(sqlexe(c), 0);
  ASSERT_EQ(sqlfet(c), 0);
  char area[4];
  uint16_t got = 0;
  ASSERT_EQ(sqlrlo(c, 1, area, 1, &got), 0);
  EXPECT_EQ(std::string(area, got), "v");
  ASSERT_EQ(sqlelo(c), 0);
  ASSERT_EQ(sqlfet(c), 0);
  uint32_t length = 0;
  ASSERT_EQ(sqlgls(c, 1, &length), 0);
  EXPECT_EQ(length, 2u);
  ASSERT_EQ(sqllsk(c, 1, 2), 0);
  ASSERT_EQ(sqlrlo(c, 1, area, sizeof area, &got), 0);
  EXPECT_EQ(std::string(area, got), "4");
  ASSERT_EQ(sqlelo(c), 0);
  EXPECT_EQ(sqlfet(c), SqlEndOfRows);
  EXPECT_EQ(sqlfet(c), SqlEndOfRows);
  EXPECT_EQ(sqlgls(c, 1, &length), SCRIPTED_NO_CURRENT);
  ASSERT_EQ(sqlexe(c), 0);
  ASSERT_EQ(sqlfet(c), 0);
  EXPECT_EQ(ReadCurrent(c), "v1") << "an execute starts again";

  // A failing key's row fails the fetch that comes to it, and the next.
  Add(SCRIPTED_FAILING_KEY, "a", "vf");
  Add(SCRIPTED_KEY, "a", "v5");
  ASSERT_EQ(sqlexe(c), 0);
  for (SqlReturn expected : {SqlReturn{0}, SqlReturn{0}, SqlReturn{SCRIPTED_ROW_FAILED},
                             SqlReturn{SCRIPTED_ROW_FAILED}})
    EXPECT_EQ(sqlfet(c), expected);
}

// The comparison from the environment at each connect, or from the control.
TEST_F(ScriptedDuplicates, TheComparisonIsASetting) {
  const auto AddRows = [] {
    Add(SCRIPTED_KEY, "a", "v1");
    Add(SCRIPTED_KEY, "A", "v2");
    Add(SCRIPTED_KEY, "a ", "v3");
  };
  AddRows();
  SqlCursor c = 0;
  const struct { const char *setting; std::string values; } cases[] = {
      {"nocase", "v1|v2"}, {"bytes", "v1"}, {"rtrim", "v1|v3"}};
  for (const auto &q : cases) {
    const Env compare("SCRIPTED_KEY_COMPARE", q.setting);
    ASSERT_EQ(sqlcnc(&c, "DB", 0), 0);
    EXPECT_EQ(Value(c, "name = 'a'"), q.values) << q.setting;
  }
  {
    // A connect that fails applies none of its settings.
    const Env compare("SCRIPTED_KEY_COMPARE", "nocase");
    const Env delay("SCRIPTED_READ_DELAY_MS", "x");
    EXPECT_EQ(sqlcnc(&c, "DB", 0), SCRIPTED_BAD_SETTING);
  }
  ASSERT_EQ(sqlcnc(&c, "DB", 0), 0);
  EXPECT_EQ(Value(c, "name = 'a'"), "v1|v3") << "unset, the comparison stays";
  scripted_set_key_compare(SCRIPTED_COMPARE_NOCASE);
  scripted_set_key_compare(3);  // ignored
  EXPECT_EQ(Value(c, "name = 'a'"), "v1|v2");
  scripted_reset();
  AddRows();
  ASSERT_EQ(sqlcnc(&c, "DB", 0), 0);
  EXPECT_EQ(Value(c, "name = 'a'"), "v1");
}

using ScriptedOrder = ScriptedTest;
using ScriptedRange = ScriptedTest;
using ScriptedStaged = ScriptedTest;
using ScriptedTrips = ScriptedTest;

// Keys as a keys query's fetches bind them (see Bound); null for NULL.
std::vector<std::string> AsBound(std::initializer_list<const char *> keys) {
  std::vector<std::string> bound;
  for (const char *key : keys)
    bound.push_back(key ? std::string(key) + "/" + std::to_string(std::strlen(key)) + "/0"
                        : "/0/7");
  return bound;
}

// A keys query that ends "order by X" serves the rows in key order, equal
// keys in the rows' order and NULL first. The keys tell the comparisons
// apart: case, a prefix, trailing spaces, a byte above 0x7F, '_' between the
// capitals and the small letters, the empty key and NULL.
TEST_F(ScriptedOrder, KeysInKeyOrderUnderEachComparison) {
  Add(SCRIPTED_KEY, "b");
  Add(SCRIPTED_KEY, "a ");
  Add(SCRIPTED_NULL_KEY, "");
  for (const char *key : {"\xE9", "A", "ab", "_", "a", "", "B"}) Add(SCRIPTED_KEY, key);
  SqlCursor c = 0;
  ASSERT_EQ(sqlcnc(&c, "DB", 0), 0);
  const struct { int compare; std::vector<std::string> keys; } cases[] = {
      {SCRIPTED_COMPARE_BYTES,
       AsBound({nullptr, "", "A", "B", "_", "a", "a ", "ab", "b", "\xE9"})},
      {SCRIPTED_COMPARE_NOCASE,
       AsBound({nullptr, "", "_", "A", "a", "a ", "ab", "b", "B", "\xE9"})},
      {SCRIPTED_COMPARE_RTRIM,
       AsBound({nullptr, "", "A", "B", "_", "a ", "a", "ab", "b", "\xE9"})},
  };
  for (const auto &q : cases) {
    scripted_set_key_compare(q.compare);
    EXPECT_EQ(Keys(c, "select k, name from docs where (kind = 'x') order by k"), q.keys)
        << q.compare;
  }
  // The rows as they were at the execute.
  ASSERT_EQ(sqlcom(c, "select k from docs order by k", 0), 0);
  ASSERT_EQ(sqlexe(c), 0);
  Add(SCRIPTED_KEY, "0");
  for (int i = 0; i < 10; ++i) ASSERT_EQ(sqlfet(c), 0);
  EXPECT_EQ(sqlfet(c), SqlEndOfRows);
}

// Only "order by X" at the end orders a keys query.
TEST_F(ScriptedOrder, TheStatementsThatAskForIt) {
  Add(SCRIPTED_KEY, "b");
  Add(SCRIPTED_KEY, "a");
  SqlCursor c = 0;
  ASSERT_EQ(sqlcnc(&c, "DB", 0), 0);
  const std::vector<std::string> sorted = AsBound({"a", "b"}), rows = AsBound({"b", "a"});
  const struct { const char *statement; const std::vector<std::string> &keys; } cases[] = {
      {"select k from docs order by k", sorted},
      {"SELECT k, name FROM docs WHERE (id = 1) ORDER BY k", sorted},
      {"select k from docs\norder\t by  \"k\" \r\n", sorted},
      {"select k from docs order by k desc", rows},
      {"select k from docs order by", rows},
      {"select k from docs order by ", rows},
      {"select k from docs orderby k", rows},
      {"select k from docs order byk", rows},
      {"select k from docs reorder by k", rows},
      {"select k from docs order by k, name", rows},
  };
  for (const auto &q : cases) EXPECT_EQ(Keys(c, q.statement), q.keys) << q.statement;
}

const char kRange[] = "select k, body from docs where (kind = 'x') and k >= :1 and k <= :2";

// A cursor with a range query compiled and its item 1 bound, served as
// lobfetch streams a chunk.
struct RangeCursor {
  SqlCursor c = 0;
  char key[64] = {};
  uint8_t length = 0, status = 0;

  void Compile(const char *statement = kRange) {
    ASSERT_EQ(sqlcom(c, statement, 0), 0);
    ASSERT_EQ(sqlssb(c, 1, SQLPSTR, key, sizeof key, 0, &length, &status), 0);
  }
  // :1 and :2 bound (null: left as they are), then each row up to the end
  // as "key=value", item 1 from the bound buffer and item 2 read, joined by
  // "|"; or, for the first call that fails, "error N" in its place.
  std::string Serve(const char *low, const char *high) {
    if (low) {
      EXPECT_EQ(sqlbnn(c, 1, low, 0, 0, SQLPSTR), 0);
    }
    if (high) {
      EXPECT_EQ(sqlbnn(c, 2, high, 0, 0, SQLPSTR), 0);
    }
    if (SqlReturn rc = sqlexe(c)) return "error " + std::to_string(rc);
    std::string served;
    for (int n = 0; n < 100; ++n) {
      const SqlReturn rc = sqlfet(c);
      if (rc == SqlEndOfRows) break;
      if (!served.empty()) served += "|";
      if (rc) return served + "error " + std::to_string(rc);
      served += std::string(key, length) + "=" + ReadCurrent(c, 2);
    }
    return served;
  }
};

// Both bounds belong to the range, under each comparison; the rows come in
// key order, NULL never. Keys are equal under one comparison or another.
TEST_F(ScriptedRange, BoundsAreInclusiveUnderEachComparison) {
  const struct { int kind; const char *key, *value; } rows[] = {
      {SCRIPTED_KEY, "a", "1"},  {SCRIPTED_KEY, "A", "2"},       {SCRIPTED_KEY, "b ", "3"},
      {SCRIPTED_KEY, "b", "4"},  {SCRIPTED_NULL_KEY, "", "5"},   {SCRIPTED_KEY, "c", "6"},
      {SCRIPTED_KEY, "ab", "7"},
  };
  for (const auto &row : rows) Add(row.kind, row.key, row.value);
  RangeCursor r;
  ASSERT_EQ(sqlcnc(&r.c, "DB", 0), 0);
  r.Compile();
  EXPECT_EQ(r.Serve(nullptr, nullptr), "") << "nothing bound";
  EXPECT_EQ(r.Serve("a", nullptr), "") << ":2 not bound";
  const struct { int compare; const char *low, *high; std::string rows; } cases[] = {
      {SCRIPTED_COMPARE_BYTES, "a", "b", "a=1|ab=7|b=4"},
      {SCRIPTED_COMPARE_BYTES, "A", "a", "A=2|a=1"},
      {SCRIPTED_COMPARE_BYTES, "b", "b", "b=4"},
      {SCRIPTED_COMPARE_BYTES, "b ", "c", "b =3|c=6"},
      {SCRIPTED_COMPARE_BYTES, "b", "a", ""},
      {SCRIPTED_COMPARE_BYTES, "", "\xFF", "A=2|a=1|ab=7|b=4|b =3|c=6"},
      {SCRIPTED_COMPARE_BYTES, "aa", "aaa", ""},
      {SCRIPTED_COMPARE_NOCASE, "A", "A", "a=1|A=2"},
      {SCRIPTED_COMPARE_NOCASE, "B", "C", "b=4|b =3|c=6"},
      {SCRIPTED_COMPARE_NOCASE, "AB", "B", "ab=7|b=4"},
      {SCRIPTED_COMPARE_RTRIM, "b", "b", "b =3|b=4"},
      {SCRIPTED_COMPARE_RTRIM, "a  ", "a", "a=1"},
      {SCRIPTED_COMPARE_RTRIM, "b  ", "c ", "b =3|b=4|c=6"},
  };
  for (const auto &q : cases) {
    scripted_set_key_compare(q.compare);
    EXPECT_EQ(r.Serve(q.low, q.high), q.rows) << q.compare << " " << q.low << ".." << q.high;
  }
  // Taken at each execute: a row added since is served by the next.
  scripted_set_key_compare(SCRIPTED_COMPARE_BYTES);
  ASSERT_EQ(r.Serve("c", "d"), "c=6");
  Add(SCRIPTED_KEY, "cc", "8");
  EXPECT_EQ(r.Serve(nullptr, nullptr), "c=6|cc=8");
}

// Only "X >= :1 and X <= :2" at the end, the same X twice, is a range
// query: its item 2 is the value. The others here are keys queries.
TEST_F(ScriptedRange, TheStatementsThatAskForIt) {
  Add(SCRIPTED_KEY, "a", "va");
  SqlCursor c = 0;
  ASSERT_EQ(sqlcnc(&c, "DB", 0), 0);
  const struct { const char *statement; bool range; } cases[] = {
      {"select k, v from t where k >= :1 and k <= :2", true},
      {kRange, true},
      {"SELECT k, v FROM t WHERE k>=:1 AND k<=:2 \n", true},
      {"select k, v from t where\tk >=\n:1\r\nand\tk\t<= :2", true},
      {"select k, v from t where (a and b) and \"k\" >= :1 and \"k\" <= :2", true},
      {"select k, v from t where k >= :1 and j <= :2", false},
      {"select k, v from t where k >= :2 and k <= :1", false},
      {"select k, v from t where k > :1 and k <= :2", false},
      {"select k, v from t where k >= :1 and k < :2", false},
      {"select k, v from t where k >= :1 or k <= :2", false},
      {"select k, v from t where k >= :1 andk <= :2", false},
      {"select k, v from t where k >= :1and k <= :2", false},
      {"select k, v from t where k >= :1 and k <= :3", false},
      {"select k, v from t where k >= :1 and k <= :2 order by k", false},
      {"select k, v from t where xk >= :1 and k <= :2", false},
  };
  for (const auto &q : cases) {
    uint8_t type = 0;
    ASSERT_EQ(sqlcom(c, q.statement, 0), 0);
    EXPECT_EQ(sqldes(c, 2, &type, nullptr, nullptr, nullptr, nullptr, nullptr),
              q.range ? 0 : SCRIPTED_BAD_ARGUMENT)
        << q.statement;
    if (q.range) {
      EXPECT_EQ(type, SqlTypeLong);
    }
  }
}

// A range query's failing and short keys go as in a value query; its two
// items are the key and the value, any other a bad argument.
TEST_F(ScriptedRange, FailingAndShortKeysAndItsTwoItems) {
  Add(SCRIPTED_KEY, "a", "va");
  Add(SCRIPTED_FAILING_KEY, "b", "vb");
  Add(SCRIPTED_SHORT_KEY, "c", "vc");
  Add(SCRIPTED_KEY, "d", "value of d");
  scripted_set_key_type(SqlTypeNumeric);
  RangeCursor r;
  ASSERT_EQ(sqlcnc(&r.c, "DB", 0), 0);
  r.Compile();
  const SqlReturn bad = SCRIPTED_BAD_ARGUMENT;
  uint8_t type = 0;
  ASSERT_EQ(sqldes(r.c, 1, &type, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(type, SqlTypeNumeric);
  for (uint8_t item : {0, 4})
    EXPECT_EQ(sqldes(r.c, item, &type, nullptr, nullptr, nullptr, nullptr, nullptr), bad);
  // Item 3, whether the value is NULL: a number, "0" for every row.
  ASSERT_EQ(sqldes(r.c, 3, &type, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(type, SqlTypeNumeric);
  char other[8];
  EXPECT_EQ(sqlssb(r.c, 2, SQLPSTR, other, sizeof other, 0, nullptr, nullptr), bad);
  char isNull[4] = "x";
  uint8_t nullLength = 9, nullStatus = 9;
  ASSERT_EQ(sqlssb(r.c, 3, SQLPSTR, isNull, sizeof isNull, 0, &nullLength, &nullStatus), 0);

  // The fetch that comes to the failing key fails, and each after it.
  const std::string failed = "error " + std::to_string(SCRIPTED_ROW_FAILED);
  EXPECT_EQ(r.Serve("a", "d"), "a=va|" + failed);
  ASSERT_EQ(sqlfet(r.c), SCRIPTED_ROW_FAILED);
  EXPECT_EQ(r.Serve("b", "b"), failed);

  // The short key's value claims more; its key does not.
  ASSERT_EQ(sqlbnn(r.c, 1, "c", 0, 0, SQLPSTR), 0);
  ASSERT_EQ(sqlbnn(r.c, 2, "d", 0, 0, SQLPSTR), 0);
  ASSERT_EQ(sqlexe(r.c), 0);
  ASSERT_EQ(sqlfet(r.c), 0);
  uint32_t length = 0;
  ASSERT_EQ(sqlgls(r.c, 2, &length), 0);
  EXPECT_EQ(length, 2u + SCRIPTED_SHORT_BY);
  ASSERT_EQ(sqlgls(r.c, 1, &length), 0);
  EXPECT_EQ(length, 1u);
  ASSERT_EQ(sqlfet(r.c), 0);
  EXPECT_EQ(ReadCurrent(r.c, 1), "d");
  EXPECT_EQ(std::string(isNull), "0");
  EXPECT_EQ(nullLength, 1u);
  EXPECT_EQ(nullStatus, 0u);

  // Each item is read from its first byte, a seek places it, and any other
  // item is refused.
  char area[4];
  uint16_t got = 0;
  ASSERT_EQ(sqlrlo(r.c, 2, area, sizeof area, &got), 0);
  EXPECT_EQ(std::string(area, got), "valu");
  ASSERT_EQ(sqllsk(r.c, 2, 7), 0);
  ASSERT_EQ(sqlrlo(r.c, 2, area, sizeof area, &got), 0);
  EXPECT_EQ(std::string(area, got), "of d");
  ASSERT_EQ(sqlrlo(r.c, 1, area, sizeof area, &got), 0);
  EXPECT_EQ(std::string(area, got), "d");
  ASSERT_EQ(sqlrlo(r.c, 2, area, sizeof area, &got), 0);
  EXPECT_EQ(std::string(area, got), "valu");
  ASSERT_EQ(sqlelo(r.c), 0);
  for (uint16_t item : {0, 3}) {
    EXPECT_EQ(sqlgls(r.c, item, &length), bad);
    EXPECT_EQ(sqlrlo(r.c, item, area, sizeof area, &got), bad);
    EXPECT_EQ(sqllsk(r.c, item, 1), bad);
  }
  EXPECT_EQ(sqlfet(r.c), SqlEndOfRows);
}

// The export's view of a table that changes at the second range execute,
// "b" deleted, "bb" inserted and "c" given the key "a", through two cursors: the keys
// listed first, then chunks streamed, each cursor with what it selected.
void ExpectTheRowsChangeAtTheSecondExecute() {
  RangeCursor one, two;
  ASSERT_EQ(sqlcnc(&one.c, "DB", 0), 0);
  ASSERT_EQ(sqlcnc(&two.c, "DB", 0), 0);
  EXPECT_EQ(Keys(one.c, "select k from docs order by k"), AsBound({"a", "b", "c"}));
  one.Compile();
  two.Compile();
  // The first execute selects from the rows as they were; the second, on
  // another cursor, from the new ones; the first cursor keeps its rows.
  ASSERT_EQ(sqlbnn(one.c, 1, "a", 0, 0, SQLPSTR), 0);
  ASSERT_EQ(sqlbnn(one.c, 2, "c", 0, 0, SQLPSTR), 0);
  ASSERT_EQ(sqlexe(one.c), 0);
  EXPECT_EQ(two.Serve("b", "c"), "bb=9");
  std::string served;
  while (sqlfet(one.c) == 0) served += std::string(one.key, one.length) + "=" + ReadCurrent(one.c, 2) + "|";
  EXPECT_EQ(served, "a=1|b=2|c=3|");
  EXPECT_EQ(one.Serve("a", "a"), "a=1|a=3");
  EXPECT_EQ(two.Serve("b", "b"), "");
  EXPECT_EQ(Keys(one.c, "select k from docs order by k"), AsBound({"a", "a", "bb"}));
}

TEST_F(ScriptedStaged, RowsStagedReplaceTheRowsAtTheNthRangeExecute) {
  Add(SCRIPTED_KEY, "a", "1");
  Add(SCRIPTED_KEY, "b", "2");
  Add(SCRIPTED_KEY, "c", "3");
  scripted_stage_rows(2);
  Add(SCRIPTED_KEY, "a", "1");
  Add(SCRIPTED_KEY, "a", "3");
  Add(SCRIPTED_KEY, "bb", "9");
  ExpectTheRowsChangeAtTheSecondExecute();

  // Staged once N executes have passed, at the next; 0 forgets the set, and
  // rows are added to the rows again.
  RangeCursor r;
  ASSERT_EQ(sqlcnc(&r.c, "DB", 0), 0);
  r.Compile();
  scripted_stage_rows(1);
  Add(SCRIPTED_KEY, "z", "26");
  EXPECT_EQ(r.Serve("a", "z"), "z=26");
  scripted_stage_rows(9);
  Add(SCRIPTED_KEY, "y", "25");
  scripted_stage_rows(0);
  Add(SCRIPTED_KEY, "x", "24");
  for (int i = 0; i < 10; ++i) EXPECT_EQ(r.Serve(nullptr, nullptr), "x=24|z=26");
  // An empty set is no rows; a reset forgets the set and the count.
  scripted_stage_rows(1);
  EXPECT_EQ(r.Serve(nullptr, nullptr), "");
  scripted_reset();
  Add(SCRIPTED_KEY, "a", "1");
  scripted_stage_rows(2);
  ASSERT_EQ(sqlcnc(&r.c, "DB", 0), 0);
  r.Compile();
  EXPECT_EQ(r.Serve("a", "a"), "a=1");
  EXPECT_EQ(r.Serve("a", "a"), "");
}

// The same from a later rows file, for a test in another process; every
// connect reads the settings, but the same file and number are staged once,
// and the rows file the rows came from is not read again.
TEST_F(ScriptedStaged, ALaterRowsFileFromTheEnvironment) {
  const TempFile first(FileRow('k', "a", "1") + FileRow('k', "b", "2") + FileRow('k', "c", "3"));
  const TempFile later(FileRow('k', "a", "1") + FileRow('k', "a", "3") + FileRow('k', "bb", "9"));
  const Env rows("SCRIPTED_ROWS_FILE", first.path());
  const Env file("SCRIPTED_LATER_ROWS_FILE", later.path());
  const Env at("SCRIPTED_LATER_AT", "2");
  ExpectTheRowsChangeAtTheSecondExecute();
  RangeCursor r;
  ASSERT_EQ(sqlcnc(&r.c, "DB", 0), 0);
  r.Compile();
  for (int i = 0; i < 3; ++i) EXPECT_EQ(r.Serve("a", "c"), "a=1|a=3|bb=9");
}

// The calls that make a round trip, and the fetches that do when each
// fetch's trip brings K rows.
TEST_F(ScriptedTrips, EachCallThatCrossesTheNetworkIsATrip) {
  for (const char *key : {"a", "b", "c", "d"}) Add(SCRIPTED_KEY, key);
  SqlCursor c = 0;
  uint32_t before = scripted_trip_count();
  ASSERT_EQ(sqlcnc(&c, "DB", 0), 0);
  EXPECT_EQ(scripted_trip_count(), before + 1);
  char key[8], area[8], error[SqlErrorAreaSize];
  uint8_t type = 0;
  uint16_t got = 0;
  uint32_t length = 0;
  const struct { const char *name; std::function<SqlReturn()> call; uint32_t trips; } calls[] = {
      {"sqlexe uncompiled", [&] { return sqlexe(c); }, 1},
      {"sqlcom", [&] { return sqlcom(c, kRange, 0); }, 1},
      {"sqldes", [&] { return sqldes(c, 1, &type, nullptr, nullptr, nullptr, nullptr, nullptr); }, 0},
      {"sqlssb", [&] { return sqlssb(c, 1, SQLPSTR, key, sizeof key, 0, nullptr, nullptr); }, 0},
      {"sqlbnn", [&] { return sqlbnn(c, 1, "a", 0, 0, SQLPSTR); }, 0},
      {"sqlbnn", [&] { return sqlbnn(c, 2, "d", 0, 0, SQLPSTR); }, 0},
      {"sqlexe", [&] { return sqlexe(c); }, 1},
      {"sqlfet", [&] { return sqlfet(c); }, 1},
      {"sqlgls", [&] { return sqlgls(c, 2, &length); }, 0},
      {"sqlrlo", [&] { return sqlrlo(c, 2, area, sizeof area, &got); }, 1},
      {"sqllsk", [&] { return sqllsk(c, 2, 1); }, 1},
      {"sqlelo", [&] { return sqlelo(c); }, 0},
      {"sqlerr", [&] { return sqlerr(SCRIPTED_NO_ROW, error); }, 0},
      {"sqldis", [&] { return sqldis(c); }, 1},
  };
  for (const auto &call : calls) {
    before = scripted_trip_count();
    call.call();
    EXPECT_EQ(scripted_trip_count() - before, call.trips) << call.name;
  }

  // Four rows and the end: K = 1 is a trip each; more, the first fetch
  // after an execute and every Kth after it.
  RangeCursor r;
  ASSERT_EQ(sqlcnc(&r.c, "DB", 0), 0);
  r.Compile();
  ASSERT_EQ(r.Serve("a", "d"), "a=v|b=v|c=v|d=v");
  const struct { uint32_t fetchRows, trips; } buffered[] = {
      {1, 5}, {2, 3}, {3, 2}, {4, 2}, {5, 1}, {SCRIPTED_MAX_FETCH_ROWS, 1}};
  for (const auto &q : buffered) {
    scripted_set_latency(0, q.fetchRows);
    ASSERT_EQ(sqlexe(r.c), 0);
    before = scripted_trip_count();
    for (int i = 0; i < 4; ++i) ASSERT_EQ(sqlfet(r.c), 0);
    ASSERT_EQ(sqlfet(r.c), SqlEndOfRows);
    EXPECT_EQ(scripted_trip_count() - before, q.trips) << q.fetchRows;
  }
  // An execute starts the count again; settings out of range are ignored.
  scripted_set_latency(0, 3);
  scripted_set_latency(0, 0);
  scripted_set_latency(SCRIPTED_MAX_ROUND_TRIP + 1, 1);
  for (int pass = 0; pass < 2; ++pass) {
    ASSERT_EQ(sqlexe(r.c), 0);
    before = scripted_trip_count();
    ASSERT_EQ(sqlfet(r.c), 0);
    ASSERT_EQ(sqlfet(r.c), 0);
    EXPECT_EQ(scripted_trip_count() - before, 1u) << pass;
  }
  // From the environment, at each connect; a reset counts from 0 again.
  {
    const Env rows("LOBFETCH_STANDIN_FETCH_ROWS", "4");
    ASSERT_EQ(sqlcnc(&r.c, "DB", 0), 0);
  }
  r.Compile();
  ASSERT_EQ(r.Serve("a", "d"), "a=v|b=v|c=v|d=v");
  ASSERT_EQ(sqlexe(r.c), 0);
  before = scripted_trip_count();
  for (int i = 0; i < 4; ++i) ASSERT_EQ(sqlfet(r.c), 0);
  ASSERT_EQ(sqlfet(r.c), SqlEndOfRows);
  EXPECT_EQ(scripted_trip_count() - before, 2u);
  scripted_reset();
  EXPECT_EQ(scripted_trip_count(), 0u);
}

// A round trip waits its time first, without the lock: another thread's
// calls go on meanwhile. Timed from below only.
TEST_F(ScriptedTrips, ARoundTripWaitsWithoutTheLock) {
  SqlCursor c = 0;
  {
    const Env rtt("LOBFETCH_STANDIN_RTT_US", "400000");
    const auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(sqlcnc(&c, "DB", 0), 0);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(400));
  }
  std::atomic<bool> done{false};
  std::chrono::steady_clock::duration took{};
  const uint32_t before = scripted_trip_count();
  std::thread compile([&] {
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(sqlcom(c, "select v from t", 0), 0);
    took = std::chrono::steady_clock::now() - start;
    done = true;
  });
  // The trip is counted before its wait; a lock held through the wait would
  // hold this thread's calls until the compile is done.
  while (scripted_trip_count() == before) std::this_thread::yield();
  uint8_t type = 0;
  EXPECT_EQ(sqldes(c, 1, &type, nullptr, nullptr, nullptr, nullptr, nullptr),
            SCRIPTED_NOT_COMPILED);
  EXPECT_FALSE(done);
  compile.join();
  EXPECT_GE(took, std::chrono::milliseconds(400));
}

// Each read sleeps the delay before it is served; timed from below only.
TEST_F(ScriptedDelay, EachReadSleepsFirst) {
  SqlCursor c = 0;
  const auto Connect = [&] {
    ASSERT_EQ(sqlcnc(&c, "DB", 0), 0);
    scripted_set_value(c, "abc", 3);
    ASSERT_EQ(sqlcom(c, "select v from t", 0), 0);
    ASSERT_EQ(sqlexe(c), 0);
    ASSERT_EQ(sqlfet(c), 0);
  };
  const auto TimedRead = [&] {
    const auto start = std::chrono::steady_clock::now();
    char area[4];
    uint16_t got = 0;
    EXPECT_EQ(sqlrlo(c, 1, area, sizeof area, &got), 0);
    EXPECT_EQ(std::string(area, got), "abc");
    EXPECT_EQ(sqllsk(c, 1, 1), 0);
    return std::chrono::steady_clock::now() - start;
  };
  const auto delay = std::chrono::milliseconds(50);
  Connect();
  scripted_set_read_delay(50);
  EXPECT_GE(TimedRead(), delay);
  scripted_reset();
  const Env setting("SCRIPTED_READ_DELAY_MS", "50");
  Connect();
  EXPECT_GE(TimedRead(), delay);
}

// sqllsk counts from 1 unless told to count from 0, when its position is
// the index of the next byte read.
TEST_F(ScriptedSeek, OriginZeroMakesThePositionAnIndex) {
  SqlCursor c = 0;
  const auto From = [&](uint32_t position) -> std::string {
    if (SqlReturn rc = sqllsk(c, 1, position)) return "error " + std::to_string(rc);
    std::string rest;
    char area[4];
    for (uint16_t got = 1; got;) {
      EXPECT_EQ(sqlrlo(c, 1, area, sizeof area, &got), 0);
      rest.append(area, got);
    }
    return rest;
  };
  const auto Connect = [&] {
    ASSERT_EQ(sqlcnc(&c, "DB", 0), 0);
    scripted_set_value(c, "abcdef", 6);
    ASSERT_EQ(sqlcom(c, "select v from t", 0), 0);
    ASSERT_EQ(sqlexe(c), 0);
    ASSERT_EQ(sqlfet(c), 0);
  };
  const std::string bad = "error " + std::to_string(SCRIPTED_BAD_ARGUMENT);
  const struct { uint32_t position; std::string fromOne, fromZero; } cases[] = {
      {0, bad, "abcdef"}, {1, "abcdef", "bcdef"}, {3, "cdef", "def"},
      {6, "f", ""},       {7, "", ""},            {0xFFFFFFFF, "", ""},
  };
  Connect();
  for (const auto &seek : cases) EXPECT_EQ(From(seek.position), seek.fromOne) << seek.position;
  scripted_set_seek_origin(0);
  for (const auto &seek : cases) EXPECT_EQ(From(seek.position), seek.fromZero) << seek.position;
  scripted_set_seek_origin(2);  // ignored
  EXPECT_EQ(From(0), "abcdef");
  scripted_reset();
  Connect();
  EXPECT_EQ(From(1), "abcdef") << "a reset counts from 1 again";

  // The same through the environment, read at each connect.
  {
    const Env origin("SCRIPTED_SEEK_ORIGIN", "0");
    Connect();
    EXPECT_EQ(From(1), "bcdef");
  }
  Connect();
  EXPECT_EQ(From(1), "bcdef") << "unset, the origin stays";
  const Env origin("SCRIPTED_SEEK_ORIGIN", "1");
  Connect();
  EXPECT_EQ(From(1), "abcdef");
}

// The rows file is read straight into the rows and a value query refers to
// its row: no value is held twice.
TEST_F(ScriptedMemory, ValuesAreHeldOnce) {
  const std::string big(4 << 20, 'x');
  const TempFile rows(FileRow('k', "big", big) + FileRow('k', "small", "s"));
  SqlCursor c = 0;
  {
    const Env file("SCRIPTED_ROWS_FILE", rows.path());
    StartCounting(0);
    ASSERT_EQ(Counted([&] { return sqlcnc(&c, "DB", 0); }), 0);
  }
  EXPECT_GE(PeakBytes(), static_cast<int64_t>(big.size()));
  EXPECT_LT(PeakBytes(), static_cast<int64_t>(big.size() + (64 << 10)));

  uint32_t length = 0;
  StartCounting(0);
  Counted([&] {
    EXPECT_EQ(sqlcom(c, "select body from docs where name = 'big'", 0), 0);
    EXPECT_EQ(sqlexe(c), 0);
    EXPECT_EQ(sqlfet(c), 0);
    return sqlgls(c, 1, &length);
  });
  EXPECT_EQ(length, big.size());
  EXPECT_LT(PeakBytes(), 64 << 10);
  // Rows read again leave the cursor its row.
  const TempFile other(FileRow('k', "big", "other"));
  const Env file("SCRIPTED_ROWS_FILE", other.path());
  SqlCursor second = 0;
  ASSERT_EQ(sqlcnc(&second, "DB", 0), 0);
  char area[4];
  uint16_t got = 0;
  ASSERT_EQ(sqlrlo(c, 1, area, sizeof area, &got), 0);
  EXPECT_EQ(std::string(area, got), "xxxx");
  ASSERT_EQ(sqlcom(second, "select body from docs where name = 'big'", 0), 0);
  EXPECT_EQ(Served(second), "other");
}

// Each allocation of a connect, compile, bind, execute and read, and of a
// duplicates query's, failing in turn: the call that meets it returns SCRIPTED_NO_MEMORY, and made again
// once memory is back it and the calls after it go on as if nothing failed.
TEST_F(ScriptedMemory, AFailedAllocationIsReportedAndLeavesNothingHalfDone) {
  const TempFile rows(FileRow('k', "a", "va") + FileRow('k', "b", "vb") +
                      FileRow('k', "b", "vb2"));
  SqlCursor c = 0;
  uint32_t length = 0;
  char area[8], key[8], rangeKey[8];
  uint16_t got = 0;
  const std::function<SqlReturn()> steps[] = {
      [&] { return sqlcnc(&c, "DB", 0); },
      [&] { return sqlcom(c, "select body from docs where name = :1", 0); },
      [&] { return sqlbnn(c, 1, "b", 0, 0, SQLPSTR); },
      [&] { return sqlexe(c); },
      [&] { return sqlfet(c); },
      [&] { return sqlgls(c, 1, &length); },
      [&] { return sqlrlo(c, 1, area, sizeof area, &got); },
      [&] { return sqlcom(c, kDuplicates, 0); },
      [&] { return sqlssb(c, 1, SQLPSTR, key, sizeof key, 0, nullptr, nullptr); },
      [&] { return sqlexe(c); },
      [&] { return sqlfet(c); },
      [&] { return sqlcom(c, "select k from t order by k", 0); },
      [&] { return sqlexe(c); },
      [&] { return sqlfet(c); },
      [&] { return sqlcom(c, kRange, 0); },
      [&] { return sqlssb(c, 1, SQLPSTR, rangeKey, sizeof rangeKey, 0, nullptr, nullptr); },
      [&] { return sqlbnn(c, 1, "b", 0, 0, SQLPSTR); },
      [&] { return sqlbnn(c, 2, "b", 0, 0, SQLPSTR); },
      [&] { return sqlexe(c); },
      [&] { return sqlfet(c); },
  };
  const size_t count = std::size(steps);
  // Until an allocation past the last one the steps make.
  for (unsigned k = 1;; ++k) {
    SCOPED_TRACE("allocation " + std::to_string(k));
    scripted_reset();
    Add(SCRIPTED_KEY, "old", "vo");
    SqlCursor first = 0;
    ASSERT_EQ(sqlcnc(&first, "DB", 0), 0);
    const Env file("SCRIPTED_ROWS_FILE", rows.path());
    // Rows that replace the file's at the range query's execute.
    scripted_stage_rows(1);
    Add(SCRIPTED_KEY, "b", "staged");
    got = 0;
    key[0] = rangeKey[0] = '\0';
    size_t failed = count;
    StartCounting(k);
    for (size_t i = 0; i < count && failed == count; ++i)
      if (const SqlReturn rc = Counted(steps[i])) {
        failed = i;
        EXPECT_EQ(rc, SCRIPTED_NO_MEMORY) << "step " << i;
      }
    if (failed < count) {
      EXPECT_EQ(ErrorText(SCRIPTED_NO_MEMORY), "out of memory");
      // What the failed call left: nothing of what it was to do.
      if (failed == 0) {
        EXPECT_EQ(c, 0);
        EXPECT_EQ(Keys(first, "select k from t"), std::vector<std::string>{"old/3/0"});
      } else if (failed == 1) {
        EXPECT_EQ(sqlexe(c), SCRIPTED_NOT_COMPILED);
      } else if (failed == 2) {
        EXPECT_EQ(Served(c), kNone);
      } else if (failed == 3 || failed == 9 || failed == 12) {
        EXPECT_EQ(sqlfet(c), SCRIPTED_NOT_EXECUTED);
      } else if (failed == 18) {
        EXPECT_EQ(sqlfet(c), SCRIPTED_NOT_EXECUTED);
        EXPECT_EQ(Keys(first, "select k from t"), AsBound({"a", "b", "b"}))
            << "the staged rows are still to come";
      }
      for (size_t i = failed; i < count; ++i) ASSERT_EQ(steps[i](), 0) << "step " << i;
    }
    EXPECT_EQ(length, 2u);
    EXPECT_EQ(std::string(area, got), "vb");
    EXPECT_STREQ(key, "b");
    EXPECT_STREQ(rangeKey, "b");
    EXPECT_EQ(ReadCurrent(c, 2), "staged");
    if (failed == count) {
      EXPECT_GT(k, count) << "too few allocations to have failed each step's";
      break;
    }
  }
}

}  // namespace
