// The SQLite client on its own: cursors, statements, bound variables, rows
// and long-value reads, the latency mode, and what it does when memory runs
// out, linked directly rather than through lobFetch.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "FailingAllocations.h"
#include "SqliteClient.h"
#include "UnitSqlApi.h"

namespace {

std::string TempPath(const std::string &name) {
  return ::testing::TempDir() + "sqlite_client_" + std::to_string(getpid()) +
         "_" + name;
}

// n bytes cycling through 1..251, so a shifted byte shows.
std::string Pattern(size_t n, int start = 0) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>(1 + (start + i) % 251);
  return s;
}

// Runs `sql` on `db` with `body` as the blob of its one variable.
void WriteBody(sqlite3 *db, const std::string &sql, const std::string &body) {
  sqlite3_stmt *statement = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr), SQLITE_OK) << sql;
  sqlite3_bind_blob(statement, 1, body.data(), static_cast<int>(body.size()), SQLITE_TRANSIENT);
  EXPECT_EQ(sqlite3_step(statement), SQLITE_DONE) << sql;
  sqlite3_finalize(statement);
}

std::string ErrorText(SqlReturn code) {
  char area[SqlErrorAreaSize] = {};
  EXPECT_EQ(sqlerr(code, area), 0);
  return std::string(area, strnlen(area, sizeof area));
}

// A database of its own for the suite: rows 1..3 with bodies of different
// kinds, and one long body per thread.
class SqliteClientTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    path_ = new std::string(TempPath("test.db"));
    unlink(path_->c_str());
    sqlite3 *db = nullptr;
    ASSERT_EQ(sqlite3_open(path_->c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db,
                           "create table t(id integer primary key, body);"
                           "insert into t values (1, 'abcdefghij'),"
                           " (2, 'Grüße'), (3, NULL), (4, '');"
                           // Keys of each kind, for the binds.
                           "create table keys(id integer primary key, k text, n);"
                           "insert into keys values (1, 'abc', 42), (2, NULL, NULL),"
                           " (3, printf('%.254c', 'x'), 3.5),"
                           " (4, printf('%.255c', 'y'), -7), (5, '', 'it''s'),"
                           " (6, 'tab' || char(9) || 'nl' || char(10) || '''q', x'610062');"
                           // Integers and their texts, in columns of each affinity.
                           "create table nums(id integer primary key, i integer, t text,"
                           " r real, n numeric, u);"
                           "insert into nums values (1, 42, '42', 42.0, 42, 42),"
                           " (2, 7, '007', 7.5, 'x', '42'),"
                           " (3, -9223372036854775808, '-0', 0, 0, 9223372036854775807),"
                           " (4, 0, '0', NULL, NULL, '007'),"
                           " (5, NULL, NULL, NULL, NULL, '9223372036854775808');"
                           // Keys SQLite holds equal though their bytes differ.
                           "create table cased(id integer primary key,"
                           " name text collate nocase, body);"
                           "insert into cased(name, body) values ('a', '1'), ('A', '2'),"
                           " ('b', '3'), ('B ', '4'), (NULL, '5'), (NULL, '6'), ('x', '7'),"
                           " ('X', '8'), ('x', '9'), ('c', '10');"
                           "create table untyped(id integer primary key, k, body);"
                           "insert into untyped(k, body) values (1, 'i'), (1.0, 'r'),"
                           " ('1', 't'), (2, 'two');",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    for (int k = 0; k < kThreads; ++k)
      WriteBody(db, "insert into t values (" + std::to_string(100 + k) + ", ?)", LongBody(k));
    sqlite3_close(db);
  }
  static void TearDownTestSuite() {
    unlink(path_->c_str());
    delete path_;
  }

  void SetUp() override { cursor_ = Connect(); }
  void TearDown() override {
    if (cursor_) {
      EXPECT_EQ(sqldis(cursor_), 0);
    }
  }

  static SqlCursor Connect() {
    SqlCursor c = 0;
    EXPECT_EQ(sqlcnc(&c, path_->c_str(), 0), 0);
    EXPECT_NE(c, 0);
    return c;
  }

  // Compiles, executes and fetches the first row.
  static void Select(SqlCursor c, const std::string &statement) {
    ASSERT_EQ(sqlcom(c, statement.c_str(), 0), 0) << statement;
    ASSERT_EQ(sqlexe(c), 0);
    ASSERT_EQ(sqlfet(c), 0);
  }

  // The rest of the current row's value, read `chunk` bytes at a time.
  static std::string ReadAll(SqlCursor c, uint16_t chunk) {
    std::string out;
    std::vector<char> area(chunk);
    for (;;) {
      uint16_t got = 0xFFFF;
      EXPECT_EQ(sqlrlo(c, 1, area.data(), chunk, &got), 0);
      EXPECT_LE(got, chunk);
      if (got == 0 || got > chunk) break;
      out.append(area.data(), got);
    }
    EXPECT_EQ(sqlelo(c), 0);
    return out;
  }

  static std::string LongBody(int k) { return Pattern(70000 + 1000 * k, k); }

  static constexpr int kThreads = 8;
  static std::string *path_;
  SqlCursor cursor_ = 0;
};

std::string *SqliteClientTest::path_ = nullptr;

TEST_F(SqliteClientTest, ConnectOpensOnlyExistingDatabases) {
  const std::string missing = TempPath("missing.db");
  SqlCursor c = 77;
  const SqlReturn rc = sqlcnc(&c, missing.c_str(), 0);
  EXPECT_EQ(rc, SQLITE_CLIENT_SQLITE_BASE + SQLITE_CANTOPEN);
  EXPECT_EQ(c, 0);
  EXPECT_NE(access(missing.c_str(), F_OK), 0) << "connect created the file";
  EXPECT_EQ(ErrorText(rc), "unable to open database file");

  const std::string text = TempPath("text.db");
  FILE *f = fopen(text.c_str(), "w");
  ASSERT_NE(f, nullptr);
  fputs("this is not a database, only some text that is long enough\n", f);
  fclose(f);
  EXPECT_EQ(sqlcnc(&c, text.c_str(), 0),
            SQLITE_CLIENT_SQLITE_BASE + SQLITE_NOTADB);
  unlink(text.c_str());

  EXPECT_EQ(sqlcnc(&c, nullptr, 0), SQLITE_CLIENT_BAD_ARGUMENT);
  EXPECT_EQ(sqlcnc(&c, "", 0), SQLITE_CLIENT_BAD_ARGUMENT);
  // A URI is no file's name, so it cannot ask for more than the flags.
  EXPECT_EQ(sqlcnc(&c, ("file:" + missing + "?mode=rwc").c_str(), 0),
            SQLITE_CLIENT_SQLITE_BASE + SQLITE_CANTOPEN);
  EXPECT_NE(access(missing.c_str(), F_OK), 0) << "a URI created the file";
  EXPECT_EQ(sqlcnc(nullptr, path_->c_str(), 0),
            SQLITE_CLIENT_BAD_ARGUMENT);

  // A length takes only that many bytes of the string.
  const std::string other = *path_ + "x";
  ASSERT_EQ(sqlcnc(&c, other.c_str(), static_cast<uint16_t>(path_->size())), 0);
  EXPECT_NE(c, 0);
  EXPECT_EQ(sqldis(c), 0);
}

// A database whose one row names it, so that a test sees which file opened.
void MakeNamedDatabase(const std::string &path, const std::string &name) {
  sqlite3 *db = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK) << path;
  ASSERT_EQ(sqlite3_exec(db, ("create table which(name); insert into which values ('" +
                              name + "')").c_str(),
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
  sqlite3_close(db);
}

// The name in the database `connect` opens, or "error N: text".
std::string Opened(const std::string &connect) {
  SqlCursor c = 0;
  const SqlReturn rc = sqlcnc(&c, connect.c_str(), 0);
  if (rc != 0) return "error " + std::to_string(rc) + ": " + ErrorText(rc);
  std::string name = "empty";
  if (sqlcom(c, "select name from which", 0) == 0 && sqlexe(c) == 0 &&
      sqlfet(c) == 0) {
    char area[64];
    uint16_t got = 0;
    EXPECT_EQ(sqlrlo(c, 1, area, sizeof area, &got), 0);
    name.assign(area, got);
  }
  EXPECT_EQ(sqldis(c), 0);
  return name;
}

// DATABASE[/USER[/PASSWORD]]: the longest leading part that names a file is
// the database, whatever the user and password hold.
TEST_F(SqliteClientTest, ConnectStringsNameTheirDatabase) {
  const std::string dir = TempPath("connect");
  std::filesystem::remove_all(dir);
  ASSERT_TRUE(std::filesystem::create_directories(dir + "/d"));
  ASSERT_TRUE(std::filesystem::create_directories(dir + "/e/alice"));
  MakeNamedDatabase(dir + "/db", "db");
  MakeNamedDatabase(dir + "/d/x", "d/x");  // within a folder

  const std::string missing = "error 8114: unable to open database file";
  const struct { const char *connect, *opened; } cases[] = {
      {"db", "db"},
      {"db/alice", "db"},
      {"db/alice/secret", "db"},
      {"db/alice/se/cr/et", "db"},   // the password holds '/'
      {"db/alice/../d/x", "db"},     // and looks like a path
      {"db//", "db"},                // no user, no password
      {"d/x/u/p", "d/x"},
      {"d/x", "d/x"},
      {"d", missing.c_str()},        // a folder is no database
      {"d/u/p", missing.c_str()},
      {"e/alice/secret", missing.c_str()},
      {"nothing/alice/secret", missing.c_str()},  // text: nothing of the string
  };
  for (const auto &c : cases)
    EXPECT_EQ(Opened(dir + "/" + c.connect), c.opened) << c.connect;

  // ":memory:" is SQLite's empty database, with a user or without.
  EXPECT_EQ(Opened(":memory:"), "empty");
  EXPECT_EQ(Opened(":memory:/alice/secret"), "empty");

  // A file named like a URI is that file, not the one the URI names.
  char cwd[4096];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  ASSERT_EQ(chdir(dir.c_str()), 0);
  MakeNamedDatabase("./file:u.db", "file:u.db");
  EXPECT_EQ(Opened("file:u.db/alice/secret"), "file:u.db");
  EXPECT_NE(access("u.db", F_OK), 0) << "the URI's file was created";
  ASSERT_EQ(chdir(cwd), 0);
  std::filesystem::remove_all(dir);
}

TEST_F(SqliteClientTest, CursorsKeepTheirOwnStatements) {
  const SqlCursor other = Connect();
  ASSERT_NE(other, cursor_);
  Select(cursor_, "select body from t where id = 1");
  Select(other, "select body from t where id = 2");
  uint32_t a = 0, b = 0;
  ASSERT_EQ(sqlgls(cursor_, 1, &a), 0);
  ASSERT_EQ(sqlgls(other, 1, &b), 0);
  EXPECT_EQ(a, 10u);
  EXPECT_EQ(b, 7u);  // bytes, not characters

  // Interleaved reads do not disturb each other's positions.
  char area[4];
  uint16_t got = 0;
  ASSERT_EQ(sqlrlo(cursor_, 1, area, 4, &got), 0);
  EXPECT_EQ(std::string(area, got), "abcd");
  EXPECT_EQ(ReadAll(other, 3), "Grüße");
  EXPECT_EQ(ReadAll(cursor_, 4), "efghij");

  EXPECT_EQ(sqldis(other), 0);
  EXPECT_EQ(sqlexe(other), SQLITE_CLIENT_NO_CURSOR);
  EXPECT_EQ(sqldis(other), SQLITE_CLIENT_NO_CURSOR);
  // sqlelo put ours back at the first byte; the other's end changed nothing.
  EXPECT_EQ(ReadAll(cursor_, 4), "abcdefghij");
}

TEST_F(SqliteClientTest, FetchEndsAndExecuteStartsAgain) {
  ASSERT_EQ(sqlcom(cursor_, "select body from t where id <= 4 order by id", 0), 0);
  ASSERT_EQ(sqlexe(cursor_), 0);
  const char *expected[] = {"abcdefghij", "Grüße", "", ""};
  for (const char *value : expected) {
    ASSERT_EQ(sqlfet(cursor_), 0);
    EXPECT_EQ(ReadAll(cursor_, 100), value);
  }
  // The SQLBase client's code past the end. SQLite would start over on a
  // step after the end; the client does not.
  EXPECT_EQ(sqlfet(cursor_), SqlEndOfRows);
  EXPECT_EQ(sqlfet(cursor_), SqlEndOfRows);
  EXPECT_EQ(ErrorText(SqlEndOfRows), "no row: the statement has no further row");
  uint32_t length = 0;
  EXPECT_EQ(sqlgls(cursor_, 1, &length), SQLITE_CLIENT_NO_CURRENT);

  // Executing again in the middle of a read starts at the first row and byte.
  ASSERT_EQ(sqlexe(cursor_), 0);
  ASSERT_EQ(sqlfet(cursor_), 0);
  char area[3];
  uint16_t got = 0;
  ASSERT_EQ(sqlrlo(cursor_, 1, area, 3, &got), 0);
  ASSERT_EQ(sqlexe(cursor_), 0);
  ASSERT_EQ(sqlfet(cursor_), 0);
  EXPECT_EQ(ReadAll(cursor_, 100), "abcdefghij");
}

// The type comes from the declared type: dates and times by name, the rest
// by SQLite's affinity rules; no declared type is character. No heading is
// given.
TEST_F(SqliteClientTest, DescribeTypesFollowTheDeclaredTypes) {
  const struct { const char *declared; uint8_t type; } cases[] = {
      {"INTEGER", SqlTypeNumeric},       {"bigint", SqlTypeNumeric},
      {"CHARINT", SqlTypeNumeric},       {"REAL", SqlTypeNumeric},
      {"DOUBLE PRECISION", SqlTypeNumeric}, {"float", SqlTypeNumeric},
      {"NUMERIC", SqlTypeNumeric},       {"DECIMAL(10,2)", SqlTypeNumeric},
      {"BOOLEAN", SqlTypeNumeric},       {"TEXT", SqlTypeCharacter},
      {"VARCHAR(40)", SqlTypeCharacter}, {"CLOB", SqlTypeLong},
      {"BLOB", SqlTypeLong},             {"", SqlTypeCharacter},
      {"LONG VARCHAR", SqlTypeLong},     {"long binary", SqlTypeLong},
      {"DATE", SqlTypeDate},             {"TIME", SqlTypeTime},
      {"DATETIME", SqlTypeDateTime},     {"TIMESTAMP", SqlTypeDateTime},
  };
  const std::string db = TempPath("types.db");
  unlink(db.c_str());
  std::string create = "create table types(", select = "select ";
  for (size_t i = 0; i < std::size(cases); ++i) {
    const std::string name = "c" + std::to_string(i);
    create += (i ? ", " : "") + name + " " + cases[i].declared;
    select += name + ", ";
  }
  select += "c0 + 1, c0 as alias from types";
  sqlite3 *writer = nullptr;
  ASSERT_EQ(sqlite3_open(db.c_str(), &writer), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(writer, (create + ")").c_str(), nullptr, nullptr, nullptr),
            SQLITE_OK);
  sqlite3_close(writer);

  SqlCursor c = 0;
  ASSERT_EQ(sqlcnc(&c, db.c_str(), 0), 0);
  ASSERT_EQ(sqlcom(c, select.c_str(), 0), 0);
  const auto TypeOf = [&](uint8_t column) {
    uint8_t type = 0, length = 9, precision = 9, scale = 9;
    EXPECT_EQ(sqldes(c, column, &type, &length, nullptr, nullptr, &precision, &scale), 0)
        << +column;
    EXPECT_EQ(length + precision + scale, 0) << +column;
    return type;
  };
  for (size_t i = 0; i < std::size(cases); ++i)
    EXPECT_EQ(TypeOf(static_cast<uint8_t>(i + 1)), cases[i].type) << cases[i].declared;
  const uint8_t count = std::size(cases) + 2;
  EXPECT_EQ(TypeOf(count - 1), SqlTypeCharacter);  // an expression
  EXPECT_EQ(TypeOf(count), SqlTypeNumeric);        // a column under another name
  // The heading and its length are left alone, the one without the other too.
  char heading[4] = "##";
  uint8_t headingLength = 3;
  EXPECT_EQ(sqldes(c, 1, nullptr, nullptr, heading, &headingLength, nullptr, nullptr), 0);
  EXPECT_EQ(sqldes(c, 1, nullptr, nullptr, heading, nullptr, nullptr, nullptr), 0);
  EXPECT_STREQ(heading, "##");
  EXPECT_EQ(headingLength, 3);

  EXPECT_EQ(sqldes(c, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr),
            SQLITE_CLIENT_BAD_ARGUMENT);
  EXPECT_EQ(sqldes(c, count + 1, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr),
            SQLITE_CLIENT_BAD_ARGUMENT);
  EXPECT_EQ(sqlcom(c, "  ", 0), SQLITE_CLIENT_NOT_COMPILED);
  EXPECT_EQ(sqldes(c, 1, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr),
            SQLITE_CLIENT_NOT_COMPILED);
  EXPECT_EQ(sqldis(c), 0);
  EXPECT_EQ(sqldes(c, 1, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr),
            SQLITE_CLIENT_NO_CURSOR);
  unlink(db.c_str());
}

// A bound buffer and what one fetch left in it.
struct Bound {
  char buffer[260];
  uint8_t length, status;

  void Clear() {
    std::memset(buffer, '#', sizeof buffer);
    length = status = 99;
  }
  // "text/length/status", marked when no zero byte ends the text.
  std::string Got() const {
    return std::string(buffer, length) + (buffer[length] == '\0' ? "" : "<no zero>") + "/" +
           std::to_string(length) + "/" + std::to_string(status);
  }
};

// Each fetched row fills every bound buffer with its item's text: cut to the
// buffer, NULL an empty text, numbers as text, a BLOB's bytes as they are.
TEST_F(SqliteClientTest, BindsFillAtEachFetch) {
  ASSERT_EQ(sqlcom(cursor_, "select k, n from keys order by id", 0), 0);
  Bound k, n;
  k.Clear();
  n.Clear();
  ASSERT_EQ(sqlssb(cursor_, 1, SQLPSTR, k.buffer, 255, 0, &k.length, &k.status), 0);
  ASSERT_EQ(sqlssb(cursor_, 2, SQLPSTR, n.buffer, 4, 0, &n.length, &n.status), 0);
  EXPECT_EQ(std::string(k.buffer, 8), "########") << "filled before a fetch";
  ASSERT_EQ(sqlexe(cursor_), 0);
  const struct { std::string k, n; } rows[] = {
      {"abc/3/0", "42/2/0"},
      {"/0/7", "/0/7"},
      {std::string(254, 'x') + "/254/0", "3.5/3/0"},
      {std::string(254, 'y') + "/254/1", "-7/2/0"},
      {"/0/0", "it'/3/1"},
      {"tab\tnl\n'q/9/0", std::string("a\0b", 3) + "/3/0"},
  };
  for (const auto &row : rows) {
    k.Clear();
    n.Clear();
    ASSERT_EQ(sqlfet(cursor_), 0);
    EXPECT_EQ(k.Got(), row.k);
    EXPECT_EQ(n.Got(), row.n);
    EXPECT_EQ(std::string(n.buffer + 4, 8), "########") << "written past the size";
  }
  // Past the end the buffers stay as they were.
  k.Clear();
  EXPECT_EQ(sqlfet(cursor_), SqlEndOfRows);
  EXPECT_EQ(std::string(k.buffer, 4), "####");
  EXPECT_EQ(k.length, 99);
}

// Binds last for the statement, across executes, and go with it.
TEST_F(SqliteClientTest, BindsBelongToTheStatement) {
  Bound a, b;
  a.Clear();
  b.Clear();
  const SqlReturn bad = SQLITE_CLIENT_BAD_ARGUMENT;
  EXPECT_EQ(sqlssb(cursor_, 1, SQLPSTR, a.buffer, 255, 0, &a.length, &a.status),
            SQLITE_CLIENT_NOT_COMPILED);
  ASSERT_EQ(sqlcom(cursor_, "select k from keys where id <= 2 order by id", 0), 0);
  EXPECT_EQ(sqlssb(cursor_, 0, SQLPSTR, a.buffer, 255, 0, nullptr, nullptr), bad);
  EXPECT_EQ(sqlssb(cursor_, 2, SQLPSTR, a.buffer, 255, 0, nullptr, nullptr), bad);
  EXPECT_EQ(sqlssb(cursor_, 1, SQLPSTR + 1, a.buffer, 255, 0, nullptr, nullptr), bad);
  EXPECT_EQ(sqlssb(cursor_, 1, SQLPSTR, nullptr, 255, 0, nullptr, nullptr), bad);
  EXPECT_EQ(sqlssb(cursor_, 1, SQLPSTR, a.buffer, 0, 0, nullptr, nullptr), bad);

  // A second bind of the item replaces the first; length and status may be
  // left out.
  ASSERT_EQ(sqlssb(cursor_, 1, SQLPSTR, a.buffer, 255, 0, &a.length, &a.status), 0);
  ASSERT_EQ(sqlssb(cursor_, 1, SQLPSTR, b.buffer, 2, 0, nullptr, nullptr), 0);
  ASSERT_EQ(sqlexe(cursor_), 0);
  ASSERT_EQ(sqlfet(cursor_), 0);
  EXPECT_EQ(std::string(b.buffer, 2), std::string("a\0", 2));
  EXPECT_EQ(a.buffer[0], '#');

  // Each execute fills them again from the first row, a row kept through
  // sqlexe too.
  ASSERT_EQ(sqlssb(cursor_, 1, SQLPSTR, a.buffer, 255, 0, &a.length, &a.status), 0);
  for (int pass = 0; pass < 2; ++pass) {
    a.Clear();
    ASSERT_EQ(sqlexe(cursor_), 0);
    ASSERT_EQ(sqlfet(cursor_), 0);
    EXPECT_EQ(a.Got(), "abc/3/0") << pass;
    ASSERT_EQ(sqlfet(cursor_), 0);
    EXPECT_EQ(a.Got(), "/0/7") << pass;
  }

  // A new statement, even one that fails to compile, has none.
  for (const char *next : {"select k from keys order by id", "select nope from keys"}) {
    ASSERT_EQ(sqlcom(cursor_, "select k from keys order by id", 0), 0);
    ASSERT_EQ(sqlssb(cursor_, 1, SQLPSTR, a.buffer, 255, 0, &a.length, &a.status), 0);
    sqlcom(cursor_, next, 0);
    ASSERT_EQ(sqlcom(cursor_, "select k from keys order by id", 0), 0);
    a.Clear();
    ASSERT_EQ(sqlexe(cursor_), 0);
    ASSERT_EQ(sqlfet(cursor_), 0);
    EXPECT_EQ(a.buffer[0], '#') << next;
  }
}

TEST_F(SqliteClientTest, LengthsCountBytesAndNullIsEmpty) {
  const struct { int id; uint32_t length; } cases[] = {
      {1, 10}, {2, 7}, {3, 0}, {4, 0}, {100, 70000}};
  for (const auto &c : cases) {
    Select(cursor_, "select body from t where id = " + std::to_string(c.id));
    uint32_t length = 12345;
    ASSERT_EQ(sqlgls(cursor_, 1, &length), 0);
    EXPECT_EQ(length, c.length) << "id " << c.id;
    EXPECT_EQ(ReadAll(cursor_, 4096).size(), c.length) << "id " << c.id;
  }
}

TEST_F(SqliteClientTest, CompileHonoursTheLength) {
  // Only "select 7" of the text is compiled.
  ASSERT_EQ(sqlcom(cursor_, "select 7 from nowhere", 8), 0);
  ASSERT_EQ(sqlexe(cursor_), 0);
  ASSERT_EQ(sqlfet(cursor_), 0);
  EXPECT_EQ(ReadAll(cursor_, 10), "7");
  EXPECT_EQ(sqlcom(cursor_, "  -- nothing\n", 0), SQLITE_CLIENT_NOT_COMPILED);
  EXPECT_EQ(sqlexe(cursor_), SQLITE_CLIENT_NOT_COMPILED);
}

// One statement per compile: text after it other than blanks and comments is
// refused, and no statement is left, not even the one compiled before.
TEST_F(SqliteClientTest, CompileTakesOneStatement) {
  const SqlReturn second = SQLITE_CLIENT_SECOND_STATEMENT;
  const struct { const char *statement; SqlReturn rc; } cases[] = {
      {"select body from t where id = 1;", 0},
      {"select body from t where id = 1; \t\r\n", 0},
      {"select body from t where id = 1; -- c", 0},
      {"select body from t where id = 1; -- c\n  -- d\n", 0},
      {"select body from t where id = 1; /* c */", 0},
      {"select body from t where id = 1;/* c\n */-- d", 0},
      {"select body from t where id = 1; /* left open", 0},
      {"select body from t where id = 1; drop table t", second},
      {"select body from t where id = 1;select 2", second},
      {"select body from t where id = 1;;", second},
      {"select body from t where id = 1; -- c\nselect 2", second},
      {"select body from t where id = 1; /* c */ x", second},
      {"select body from t where id = 1; - 1", second},
      {"select body from t where id = 1; /", second},
  };
  for (const auto &c : cases) {
    ASSERT_EQ(sqlcom(cursor_, "select 1", 0), 0);
    EXPECT_EQ(sqlcom(cursor_, c.statement, 0), c.rc) << c.statement;
    if (c.rc == 0) {
      ASSERT_EQ(sqlexe(cursor_), 0);
      ASSERT_EQ(sqlfet(cursor_), 0);
      EXPECT_EQ(ReadAll(cursor_, 100), "abcdefghij") << c.statement;
    } else {
      EXPECT_EQ(sqlexe(cursor_), SQLITE_CLIENT_NOT_COMPILED) << c.statement;
    }
  }
  EXPECT_EQ(ErrorText(second), "more than one statement: text after the first ';'");

  // Only the text within the length, and before a zero byte, counts.
  const char cut[] = "select body from t where id = 1; drop table t";
  EXPECT_EQ(sqlcom(cursor_, cut, 32), 0);
  EXPECT_EQ(sqlcom(cursor_, cut, 33), 0);
  EXPECT_EQ(sqlcom(cursor_, cut, 34), second);
  const char zero[] = "select body from t where id = 1;\0drop table t";
  EXPECT_EQ(sqlcom(cursor_, zero, sizeof zero - 1), 0);
}

TEST_F(SqliteClientTest, SeekCountsFromOne) {
  Select(cursor_, "select body from t where id = 1");
  const struct { uint32_t position; const char *rest; } cases[] = {
      {1, "abcdefghij"}, {4, "defghij"}, {10, "j"}, {11, ""}, {400000, ""}};
  for (const auto &c : cases) {
    ASSERT_EQ(sqllsk(cursor_, 1, c.position), 0);
    EXPECT_EQ(ReadAll(cursor_, 3), c.rest) << "position " << c.position;
  }
  // Across a long value, at the 32767-byte boundary.
  Select(cursor_, "select body from t where id = 100");
  ASSERT_EQ(sqllsk(cursor_, 1, 32768), 0);
  EXPECT_EQ(ReadAll(cursor_, 4096), LongBody(0).substr(32767));
}

TEST_F(SqliteClientTest, ReadsStayWithinTheAskedSize) {
  Select(cursor_, "select body from t where id = 1");
  char area[8];
  std::memset(area, '#', sizeof area);
  uint16_t got = 0;
  const std::string guard(8, '#');
  // 10 bytes in reads of 3: 3, 3, 3, 1, then the end.
  const uint16_t expected[] = {3, 3, 3, 1, 0};
  for (uint16_t want : expected) {
    std::memset(area, '#', sizeof area);
    ASSERT_EQ(sqlrlo(cursor_, 1, area, 3, &got), 0);
    EXPECT_EQ(got, want);
    EXPECT_EQ(std::string(area + got, sizeof area - got), guard.substr(got))
        << "wrote past the bytes delivered";
  }
  // After sqlelo a read starts at the first byte again.
  ASSERT_EQ(sqlelo(cursor_), 0);
  ASSERT_EQ(sqlrlo(cursor_, 1, area, 1, &got), 0);
  EXPECT_EQ(std::string(area, got), "a");
}

TEST_F(SqliteClientTest, BadArgumentsAreRefused) {
  char area[16];
  uint16_t got = 0;
  uint32_t length = 0;
  // Before any statement, and before any row.
  EXPECT_EQ(sqlfet(cursor_), SQLITE_CLIENT_NOT_COMPILED);
  ASSERT_EQ(sqlcom(cursor_, "select body from t where id = 1", 0), 0);
  EXPECT_EQ(sqlrlo(cursor_, 1, area, 16, &got), SQLITE_CLIENT_NO_CURRENT);
  EXPECT_EQ(sqllsk(cursor_, 1, 1), SQLITE_CLIENT_NO_CURRENT);
  ASSERT_EQ(sqlexe(cursor_), 0);
  ASSERT_EQ(sqlfet(cursor_), 0);

  const SqlReturn bad = SQLITE_CLIENT_BAD_ARGUMENT;
  for (uint16_t item : {0, 2, 0xFFFF}) {
    EXPECT_EQ(sqlgls(cursor_, item, &length), bad) << item;
    EXPECT_EQ(sqlrlo(cursor_, item, area, 16, &got), bad) << item;
    EXPECT_EQ(sqllsk(cursor_, item, 1), bad) << item;
  }
  EXPECT_EQ(sqlgls(cursor_, 1, nullptr), bad);
  EXPECT_EQ(sqlrlo(cursor_, 1, nullptr, 16, &got), bad);
  EXPECT_EQ(sqlrlo(cursor_, 1, area, 16, nullptr), bad);
  EXPECT_EQ(sqlrlo(cursor_, 1, area, 0, &got), bad);
  EXPECT_EQ(sqllsk(cursor_, 1, 0), bad);
  EXPECT_EQ(sqlcom(cursor_, nullptr, 0), bad);
  EXPECT_EQ(sqlerr(SQLITE_CLIENT_NO_ROW, nullptr), bad);

  for (SqlCursor none : {SqlCursor{0}, SqlCursor(cursor_ + 1000)}) {
    EXPECT_EQ(sqlcom(none, "select 1", 0), SQLITE_CLIENT_NO_CURSOR);
    EXPECT_EQ(sqlexe(none), SQLITE_CLIENT_NO_CURSOR);
    EXPECT_EQ(sqlfet(none), SQLITE_CLIENT_NO_CURSOR);
    EXPECT_EQ(sqlgls(none, 1, &length), SQLITE_CLIENT_NO_CURSOR);
    EXPECT_EQ(sqlrlo(none, 1, area, 16, &got), SQLITE_CLIENT_NO_CURSOR);
    EXPECT_EQ(sqllsk(none, 1, 1), SQLITE_CLIENT_NO_CURSOR);
    EXPECT_EQ(sqlelo(none), SQLITE_CLIENT_NO_CURSOR);
    EXPECT_EQ(sqlbnn(none, 1, "1", 0, 0, SQLPSTR), SQLITE_CLIENT_NO_CURSOR);
  }
}

TEST_F(SqliteClientTest, ErrorTextsNameTheCause) {
  const struct { const char *statement; const char *text; } cases[] = {
      {"select body from t where ", "incomplete input"},
      {"select body from t where where", "near \"where\": syntax error"},
      {"select nope from t where 1", "no such column: nope"},
  };
  for (const auto &c : cases) {
    const SqlReturn rc = sqlcom(cursor_, c.statement, 0);
    EXPECT_EQ(rc, SQLITE_CLIENT_SQLITE_BASE + SQLITE_ERROR);
    EXPECT_EQ(ErrorText(rc), c.text);
    // A failed compile leaves nothing to execute.
    EXPECT_EQ(sqlexe(cursor_), SQLITE_CLIENT_NOT_COMPILED);
  }

  // Every code of the client's own has a text of its own, outside SQLite's;
  // all but the end of the rows, the SQLBase client's 1, are above 8000.
  const SqlReturn own[] = {
#define CODE(name, code, text) SQLITE_CLIENT_##name,
      SQLITE_CLIENT_CODES(CODE)
#undef CODE
  };
  std::vector<std::string> texts;
  for (SqlReturn code : own) {
    EXPECT_TRUE(code == SqlEndOfRows || (code > 8000 && code < SQLITE_CLIENT_SQLITE_BASE))
        << code;
    texts.push_back(ErrorText(code));
    EXPECT_FALSE(texts.back().empty()) << code;
    EXPECT_EQ(texts.back().find("unknown"), std::string::npos) << code;
    for (size_t i = 0; i + 1 < texts.size(); ++i) EXPECT_NE(texts[i], texts.back());
  }
  EXPECT_EQ(ErrorText(1234), "unknown return code 1234");
}

// sqlerr only gets a code: the text is the calling thread's own failure.
TEST_F(SqliteClientTest, ErrorTextsBelongToTheFailingThread) {
  const SqlReturn rc = sqlcom(cursor_, "select body from missing_here", 0);
  ASSERT_EQ(rc, SQLITE_CLIENT_SQLITE_BASE + SQLITE_ERROR);
  std::string before, after;
  std::thread other([&] {
    before = ErrorText(rc);  // this thread has failed with nothing yet
    const SqlCursor c = Connect();
    EXPECT_EQ(sqlcom(c, "select body from missing_there", 0), rc);
    after = ErrorText(rc);
    sqldis(c);
  });
  other.join();
  EXPECT_EQ(before, "SQL logic error");
  EXPECT_EQ(after, "no such table: missing_there");
  EXPECT_EQ(ErrorText(rc), "no such table: missing_here");
}

TEST_F(SqliteClientTest, LongErrorTextsStayInTheArea) {
  const std::string table(400, 'x');
  const SqlReturn rc = sqlcom(cursor_, ("select body from " + table).c_str(), 0);
  ASSERT_EQ(rc, SQLITE_CLIENT_SQLITE_BASE + SQLITE_ERROR);
  char area[SqlErrorAreaSize + 64];
  std::memset(area, '#', sizeof area);
  ASSERT_EQ(sqlerr(rc, area), 0);
  EXPECT_EQ(area[SqlErrorAreaSize - 1], '\0');
  EXPECT_EQ(std::string(area, 15), "no such table: ");
  EXPECT_EQ(std::string(area + SqlErrorAreaSize, 64), std::string(64, '#'));
}

// Each thread on its own cursor: statements, reads and error texts stay its
// own while the others run.
TEST_F(SqliteClientTest, ThreadsOnTheirOwnCursors) {
  std::atomic<int> faults{0};
  std::vector<std::thread> threads;
  for (int k = 0; k < kThreads; ++k) {
    threads.emplace_back([k, &faults] {
      SqlCursor c = 0;
      if (sqlcnc(&c, path_->c_str(), 0) != 0) {
        ++faults;
        return;
      }
      const std::string expected = LongBody(k);
      const std::string good = "select body from t where id = " + std::to_string(100 + k);
      const std::string bad = "select body from missing_" + std::to_string(k);
      std::vector<char> area(1000 + 37 * k);
      for (int round = 0; round < 30; ++round) {
        const SqlReturn rc = sqlcom(c, bad.c_str(), 0);
        char text[SqlErrorAreaSize] = {};
        sqlerr(rc, text);
        if (std::string(text) != "no such table: missing_" + std::to_string(k)) ++faults;

        if (sqlcom(c, good.c_str(), 0) != 0 || sqlexe(c) != 0 || sqlfet(c) != 0) {
          ++faults;
          continue;
        }
        std::string value;
        uint16_t got = 0;
        const uint16_t size = static_cast<uint16_t>(area.size());
        while (sqlrlo(c, 1, area.data(), size, &got) == 0 && got > 0)
          value.append(area.data(), got);
        if (value != expected) ++faults;
      }
      sqldis(c);
    });
  }
  for (auto &t : threads) t.join();
  EXPECT_EQ(faults.load(), 0);
}

}  // namespace

namespace {

// The current row's value from the read position on, and its length.
std::string Current(SqlCursor c, uint32_t *length) {
  EXPECT_EQ(sqlgls(c, 1, length), 0);
  std::string out;
  char area[4096];
  for (uint16_t got = 1; got != 0;) {
    EXPECT_EQ(sqlrlo(c, 1, area, sizeof area, &got), 0);
    out.append(area, got);
  }
  EXPECT_EQ(sqlelo(c), 0);
  return out;
}

// True when the current row's whole value is `expected`.
bool CurrentIs(SqlCursor c, const std::string &expected) {
  uint32_t length = 0;
  return Current(c, &length) == expected && length == expected.size();
}

}  // namespace

// A re-execute keeps the statement on its first row, so that the value is not
// loaded again; it must still behave as a real execute and fetch would.
TEST_F(SqliteClientTest, RefetchedFirstRowFollowsTheStatementAndTheDatabase) {
  const std::string large = Pattern(100000, 7);
  sqlite3 *writer = nullptr;
  ASSERT_EQ(sqlite3_open(path_->c_str(), &writer), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(writer,
                         "create table kept(id integer primary key, body);"
                         "insert into kept values (1, zeroblob(0)), (2, 'second');",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
  auto SetFirst = [&](const std::string &body) {
    WriteBody(writer, "update kept set body = ? where id = 1", body);
  };
  SetFirst(large);

  ASSERT_EQ(sqlcom(cursor_, "select body from kept order by id", 0), 0);
  for (int pass = 0; pass < 3; ++pass) {
    // Each execute starts again at the first row.
    ASSERT_EQ(sqlexe(cursor_), 0);
    ASSERT_EQ(sqlfet(cursor_), 0);
    EXPECT_TRUE(CurrentIs(cursor_, large)) << pass;
    // A seek works on the kept row as on a new one.
    ASSERT_EQ(sqllsk(cursor_, 1, 99999), 0);
    uint32_t length = 0;
    EXPECT_TRUE(Current(cursor_, &length) == large.substr(99998)) << pass;
  }
  // A second fetch steps to the next row, even after a kept first row.
  ASSERT_EQ(sqlfet(cursor_), 0);
  EXPECT_TRUE(CurrentIs(cursor_, "second"));
  EXPECT_EQ(sqlfet(cursor_), SqlEndOfRows);

  // A change another connection commits is seen at the next execute.
  const std::string changed = Pattern(50000, 3);
  SetFirst(changed);
  ASSERT_EQ(sqlexe(cursor_), 0);
  ASSERT_EQ(sqlfet(cursor_), 0);
  EXPECT_TRUE(CurrentIs(cursor_, changed));
  // Off the row, so that the cursor's read lock lets the writer in.
  ASSERT_EQ(sqlfet(cursor_), 0);
  ASSERT_EQ(sqlfet(cursor_), SqlEndOfRows);
  SetFirst("short");
  ASSERT_EQ(sqlexe(cursor_), 0);
  ASSERT_EQ(sqlfet(cursor_), 0);
  EXPECT_TRUE(CurrentIs(cursor_, "short"));
  ASSERT_EQ(sqlfet(cursor_), 0);
  EXPECT_TRUE(CurrentIs(cursor_, "second"));

  // A new statement is served its own rows.
  ASSERT_EQ(sqlcom(cursor_, "select body from kept where id = 2", 0), 0);
  ASSERT_EQ(sqlexe(cursor_), 0);
  ASSERT_EQ(sqlfet(cursor_), 0);
  EXPECT_TRUE(CurrentIs(cursor_, "second"));
  ASSERT_EQ(sqlfet(cursor_), SqlEndOfRows);

  ASSERT_EQ(sqlite3_exec(writer, "drop table kept", nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(writer);
}

// In WAL mode a writer commits while a reader sits on a row: the next
// execute must see the change all the same.
TEST_F(SqliteClientTest, ReexecuteSeesWhatAWalWriterCommitted) {
  const std::string wal = TempPath("wal.db");
  unlink(wal.c_str());
  sqlite3 *writer = nullptr;
  ASSERT_EQ(sqlite3_open(wal.c_str(), &writer), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(writer,
                         "pragma journal_mode = wal;"
                         "create table w(id integer primary key, body);"
                         "insert into w values (1, 'before');",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
  SqlCursor c = 0;
  ASSERT_EQ(sqlcnc(&c, wal.c_str(), 0), 0);
  ASSERT_EQ(sqlcom(c, "select body from w where id = 1", 0), 0);
  ASSERT_EQ(sqlexe(c), 0);
  ASSERT_EQ(sqlfet(c), 0);
  EXPECT_TRUE(CurrentIs(c, "before"));
  ASSERT_EQ(sqlite3_exec(writer, "update w set body = 'after' where id = 1", nullptr,
                         nullptr, nullptr),
            SQLITE_OK);
  ASSERT_EQ(sqlexe(c), 0);
  ASSERT_EQ(sqlfet(c), 0);
  EXPECT_TRUE(CurrentIs(c, "after"));
  EXPECT_EQ(sqldis(c), 0);
  sqlite3_close(writer);
  for (const char *suffix : {"", "-wal", "-shm"}) unlink((wal + suffix).c_str());
}

// The text bound to :1 chooses the row at each execute, even when the
// statement sat on its first row, which a re-execute would otherwise keep.
TEST_F(SqliteClientTest, BoundVariablesChooseTheRowAtEachExecute) {
  const char *statement = "select body from t where id = :1";
  ASSERT_EQ(sqlcom(cursor_, statement, 0), 0);
  ASSERT_EQ(sqlexe(cursor_), 0);
  EXPECT_EQ(sqlfet(cursor_), SqlEndOfRows) << "unbound, :1 is NULL";
  const struct { const char *key; uint16_t length; const char *body; } cases[] = {
      {"1", 0, "abcdefghij"}, {"2", 0, "Grüße"}, {"1", 0, "abcdefghij"},
      {"2x", 1, "Grüße"},     {"1\0" "2", 3, "abcdefghij"},
  };
  for (const auto &bind : cases) {
    ASSERT_EQ(sqlbnn(cursor_, 1, bind.key, bind.length, 0, SQLPSTR), 0) << bind.key;
    // The bind holds for every later execute.
    for (int pass = 0; pass < 2; ++pass) {
      ASSERT_EQ(sqlexe(cursor_), 0);
      ASSERT_EQ(sqlfet(cursor_), 0) << bind.key;
      EXPECT_TRUE(CurrentIs(cursor_, bind.body)) << bind.key << " " << pass;
    }
  }
  // A bind ends the current row.
  ASSERT_EQ(sqlbnn(cursor_, 1, "2", 0, 0, SQLPSTR), 0);
  char area[4];
  uint16_t got = 0;
  EXPECT_EQ(sqlrlo(cursor_, 1, area, sizeof area, &got), SQLITE_CLIENT_NO_CURRENT);
  ASSERT_EQ(sqlexe(cursor_), 0);
  ASSERT_EQ(sqlfet(cursor_), 0);
  EXPECT_TRUE(CurrentIs(cursor_, "Grüße"));
  // The text is copied at once.
  ASSERT_EQ(sqlcom(cursor_, "select n from keys where k = :1", 0), 0);
  char key[] = "abc";
  ASSERT_EQ(sqlbnn(cursor_, 1, key, 0, 0, SQLPSTR), 0);
  key[0] = 'x';
  ASSERT_EQ(sqlexe(cursor_), 0);
  ASSERT_EQ(sqlfet(cursor_), 0);
  EXPECT_TRUE(CurrentIs(cursor_, "42"));

  // Compiling the same text clears the binds, another text drops them.
  for (const char *next : {statement, "select body from t where id = 1"}) {
    ASSERT_EQ(sqlbnn(cursor_, 1, "1", 0, 0, SQLPSTR), 0);
    ASSERT_EQ(sqlcom(cursor_, next, 0), 0);
    ASSERT_EQ(sqlcom(cursor_, statement, 0), 0);
    ASSERT_EQ(sqlexe(cursor_), 0);
    EXPECT_EQ(sqlfet(cursor_), SqlEndOfRows) << next;
  }

  // A variable is its name's, not its place's: here :2 comes first.
  ASSERT_EQ(sqlcom(cursor_, "select body from t where id between :2 and :1 order by id", 0), 0);
  ASSERT_EQ(sqlbnn(cursor_, 1, "3", 0, 0, SQLPSTR), 0);
  ASSERT_EQ(sqlbnn(cursor_, 2, "2", 0, 0, SQLPSTR), 0);
  ASSERT_EQ(sqlexe(cursor_), 0);
  ASSERT_EQ(sqlfet(cursor_), 0);
  EXPECT_TRUE(CurrentIs(cursor_, "Grüße"));
  ASSERT_EQ(sqlfet(cursor_), 0);
  EXPECT_TRUE(CurrentIs(cursor_, ""));  // row 3's NULL
  EXPECT_EQ(sqlfet(cursor_), SqlEndOfRows);
}

// The keys a statement's fetches bind to item 1, up to the end of its rows,
// each "text/length/status" in lower case.
std::vector<std::string> FetchedKeys(SqlCursor c, const char *statement) {
  std::vector<std::string> keys;
  Bound key;
  EXPECT_EQ(sqlcom(c, statement, 0), 0) << statement;
  EXPECT_EQ(sqlssb(c, 1, SQLPSTR, key.buffer, 255, 0, &key.length, &key.status), 0);
  EXPECT_EQ(sqlexe(c), 0);
  SqlReturn rc;
  while ((rc = sqlfet(c)) == 0 && keys.size() < 100) {
    std::string got = key.Got();
    for (char &byte : got) byte = static_cast<char>(std::tolower(static_cast<unsigned char>(byte)));
    keys.push_back(got);
  }
  EXPECT_EQ(rc, SqlEndOfRows) << statement;
  return keys;
}

// A group by finds the keys that stand for several rows, equal under the
// column's collation or by value; NULL keys are a set of their own, as SQL
// groups them. Which of a set's spellings is given is SQLite's choice.
TEST_F(SqliteClientTest, GroupByGivesTheKeysOfSeveralRows) {
  const struct { const char *statement; std::vector<std::string> keys; } cases[] = {
      {"select name from cased group by name having count(*) > 1", {"/0/7", "a/1/0", "x/1/0"}},
      {"select name from cased where id > 6 group by name having count(*) > 1", {"x/1/0"}},
      {"select k from untyped group by k having count(*) > 1", {"1/1/0"}},
  };
  for (const auto &q : cases) EXPECT_EQ(FetchedKeys(cursor_, q.statement), q.keys) << q.statement;
}

// After a value's reads and sqlelo, one more fetch on the row statement
// steps to a further row of the key, or ends: also when an execute for each
// segment kept the statement on its first row.
TEST_F(SqliteClientTest, AFetchAfterTheReadsFindsAFurtherRowOfTheKey) {
  const struct { const char *statement, *key; std::vector<std::string> bodies; } cases[] = {
      {"select body from cased where name = :1 order by id", "A", {"1", "2"}},
      {"select body from cased where name = :1", "B", {"3"}},  // 'B ' is another key
      {"select body from cased where name = :1", "c", {"10"}},
      {"select body from untyped where k = :1 order by id", "1", {"i", "r"}},
  };
  for (const auto &q : cases) {
    SCOPED_TRACE(std::string(q.statement) + " with " + q.key);
    ASSERT_EQ(sqlcom(cursor_, q.statement, 0), 0);
    ASSERT_EQ(sqlbnn(cursor_, 1, q.key, 0, 0, SQLPSTR), 0);
    for (int segment = 0; segment < 2; ++segment) {
      ASSERT_EQ(sqlexe(cursor_), 0);
      ASSERT_EQ(sqlfet(cursor_), 0);
      EXPECT_TRUE(CurrentIs(cursor_, q.bodies[0]));
    }
    for (size_t i = 1; i < q.bodies.size(); ++i) {
      ASSERT_EQ(sqlfet(cursor_), 0);
      EXPECT_TRUE(CurrentIs(cursor_, q.bodies[i]));
    }
    EXPECT_EQ(sqlfet(cursor_), SqlEndOfRows);
  }
}

// A value of item `item`, read as lobfetch reads one: at the length sqlgls
// gives, in reads of min(65535, what is left), none after the last byte.
std::string ReadItem(SqlCursor c, uint16_t item) {
  uint32_t length = 0;
  EXPECT_EQ(sqlgls(c, item, &length), 0);
  std::string out;
  std::vector<char> area(65535);
  while (out.size() < length) {
    const uint16_t ask = static_cast<uint16_t>(std::min<size_t>(65535, length - out.size()));
    uint16_t got = 0;
    EXPECT_EQ(sqlrlo(c, item, area.data(), ask, &got), 0);
    EXPECT_EQ(got, ask);
    if (got == 0) break;
    out.append(area.data(), got);
  }
  EXPECT_EQ(sqlelo(c), 0);
  return out;
}

// A chunk of consecutive keys streamed by one range statement: item 1 the
// key in a bound buffer, item 2 the long value, the bounds two bound
// variables, the condition in parentheses; a single key is the range of
// that key alone. The key listing in the database's order comes first.
TEST_F(SqliteClientTest, ARangeStatementStreamsKeysAndTheirValues) {
  const std::string db = TempPath("range.db");
  unlink(db.c_str());
  const std::string values[] = {"", Pattern(70000, 3), "x", Pattern(65535, 9), "yz"};
  sqlite3 *writer = nullptr;
  ASSERT_EQ(sqlite3_open(db.c_str(), &writer), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(writer, "create table docs(id integer primary key, name text, body blob)",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
  // Inserted out of order, under names whose order is not the ids'.
  for (int id : {4, 1, 5, 3, 2})
    WriteBody(writer, "insert into docs values (" + std::to_string(id) + ", 'n" +
                          std::to_string(6 - id) + "', ?)",
              values[id - 1]);
  WriteBody(writer, "insert into docs values (6, 'skip', ?)", "skipped");
  sqlite3_close(writer);

  SqlCursor c = 0;
  ASSERT_EQ(sqlcnc(&c, db.c_str(), 0), 0);
  EXPECT_EQ(FetchedKeys(c, "select id from docs where (name <> 'skip' or id = 0) order by id"),
            (std::vector<std::string>{"1/1/0", "2/1/0", "3/1/0", "4/1/0", "5/1/0"}));

  const struct { const char *statement, *first, *last; std::vector<int> ids; } cases[] = {
      {"select id, body from docs where (name <> 'skip' or id = 0) and id >= :1 and id <= :2",
       "2", "6", {2, 3, 4, 5}},
      {"select id, body from docs where id >= :1 and id <= :2", "1", "2", {1, 2}},
      {"select id, body from docs where id >= :1 and id <= :2", "4", "4", {4}},
      // Without an order by, in the order of the table's scan, not the keys'.
      {"select name, body from docs where (name <> 'skip') and name >= :1 and name <= :2",
       "n2", "n4", {2, 3, 4}},
  };
  for (const auto &q : cases) {
    SCOPED_TRACE(std::string(q.statement) + " from " + q.first + " to " + q.last);
    ASSERT_EQ(sqlcom(c, q.statement, 0), 0);
    uint8_t type = 0;
    ASSERT_EQ(sqldes(c, 2, &type, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(type, SqlTypeLong);
    Bound key;
    ASSERT_EQ(sqlssb(c, 1, SQLPSTR, key.buffer, 255, 0, &key.length, &key.status), 0);
    ASSERT_EQ(sqlbnn(c, 1, q.first, 0, 0, SQLPSTR), 0);
    ASSERT_EQ(sqlbnn(c, 2, q.last, 0, 0, SQLPSTR), 0);
    ASSERT_EQ(sqlexe(c), 0);
    for (int id : q.ids) {
      key.Clear();
      ASSERT_EQ(sqlfet(c), 0) << id;
      const std::string name = q.statement[7] == 'n' ? "n" + std::to_string(6 - id)
                                                     : std::to_string(id);
      EXPECT_EQ(key.Got(), name + "/" + std::to_string(name.size()) + "/0");
      EXPECT_TRUE(ReadItem(c, 2) == values[id - 1]) << id;
    }
    EXPECT_EQ(sqlfet(c), SqlEndOfRows);
  }
  EXPECT_EQ(sqldis(c), 0);
  unlink(db.c_str());
}

// The ids of the rows of nums whose `column` equals the text bound to :1.
std::string MatchingIds(SqlCursor c, const std::string &column, const char *text) {
  const std::string statement = "select id from nums where " + column + " = :1 order by id";
  EXPECT_EQ(sqlcom(c, statement.c_str(), 0), 0);
  char id[8];
  EXPECT_EQ(sqlssb(c, 1, SQLPSTR, id, sizeof id, 0, nullptr, nullptr), 0);
  EXPECT_EQ(sqlbnn(c, 1, text, 0, 0, SQLPSTR), 0);
  EXPECT_EQ(sqlexe(c), 0);
  std::string ids;
  while (sqlfet(c) == 0) ids += (ids.empty() ? "" : ",") + std::string(id);
  return ids;
}

// A canonical integer is bound as an integer, so that a column declared
// without a type matches the integers it holds; the typed columns match by
// their affinity whatever the bind, and any other text is bound as text.
TEST_F(SqliteClientTest, CanonicalIntegerTextsBindAsIntegers) {
  const struct { const char *column, *text, *ids; } cases[] = {
      {"i", "42", "1"},   {"t", "42", "1"},   {"r", "42", "1"},   {"n", "42", "1"},
      {"u", "42", "1"},   // the integer, not row 2's text '42'
      {"i", "007", "2"},  {"t", "007", "2"},  {"u", "007", "4"},  // texts
      {"i", "+42", "1"},  {"u", "+42", ""},
      {"i", "0", "4"},    {"i", "-0", "4"},   {"t", "-0", "3"},   {"u", "-0", ""},
      {"i", "-9223372036854775808", "3"},
      {"u", "9223372036854775807", "3"},
      {"u", "9223372036854775808", "5"},  // past the range: a text
      {"u", "4 2", ""},   {"u", "", ""},
  };
  for (const auto &c : cases)
    EXPECT_EQ(MatchingIds(cursor_, c.column, c.text), c.ids) << c.column << " = " << c.text;
}

TEST_F(SqliteClientTest, BadBindsAreRefused) {
  const SqlReturn bad = SQLITE_CLIENT_BAD_ARGUMENT;
  EXPECT_EQ(sqlbnn(cursor_, 1, "1", 0, 0, SQLPSTR), SQLITE_CLIENT_NOT_COMPILED);
  ASSERT_EQ(sqlcom(cursor_, "select body from t where id = :1", 0), 0);
  EXPECT_EQ(sqlbnn(cursor_, 0, "1", 0, 0, SQLPSTR), bad);
  EXPECT_EQ(sqlbnn(cursor_, 2, "1", 0, 0, SQLPSTR), bad);  // no :2 in it
  EXPECT_EQ(sqlbnn(cursor_, 1, nullptr, 0, 0, SQLPSTR), bad);
  EXPECT_EQ(sqlbnn(cursor_, 1, "1", 0, 0, SQLPSTR - 1), bad);
  EXPECT_EQ(sqlbnn(cursor_, 1, "1", 0, 0, SQLPSTR + 1), bad);
  ASSERT_EQ(sqlexe(cursor_), 0);
  EXPECT_EQ(sqlfet(cursor_), SqlEndOfRows) << "a refused bind binds nothing";
  // Only ":number" names a variable.
  for (const char *other : {"select body from t where id = ?", "select body from t where id = ?1",
                            "select body from t where id = :01"}) {
    ASSERT_EQ(sqlcom(cursor_, other, 0), 0);
    EXPECT_EQ(sqlbnn(cursor_, 1, "1", 0, 0, SQLPSTR), bad) << other;
  }
}

// Each allocation of a connect, and of a select-list bind, failing in turn:
// the call returns SQLITE_CLIENT_NO_MEMORY and leaves nothing behind, not
// even a cursor number, and works once memory is back.
TEST_F(SqliteClientTest, AFailedAllocationIsReportedAndLeavesNothingBehind) {
  for (unsigned k = 1;; ++k) {
    SqlCursor c = 77;
    StartCounting(k);
    const SqlReturn rc = Counted([&] { return sqlcnc(&c, path_->c_str(), 0); });
    if (rc == 0) {
      EXPECT_GT(k, 1u) << "sqlcnc allocates nothing";
      EXPECT_EQ(c, cursor_ + 1);
      EXPECT_EQ(sqldis(c), 0);
      break;
    }
    EXPECT_EQ(rc, SQLITE_CLIENT_NO_MEMORY) << k;
    EXPECT_EQ(c, 0) << k;
  }
  EXPECT_EQ(ErrorText(SQLITE_CLIENT_NO_MEMORY), "out of memory");

  ASSERT_EQ(sqlcom(cursor_, "select k, n from keys order by id", 0), 0);
  Bound k, n;
  ASSERT_EQ(sqlssb(cursor_, 1, SQLPSTR, k.buffer, 255, 0, &k.length, &k.status), 0);
  StartCounting(1);
  EXPECT_EQ(Counted([&] {
              return sqlssb(cursor_, 2, SQLPSTR, n.buffer, 255, 0, &n.length, &n.status);
            }),
            SQLITE_CLIENT_NO_MEMORY);
  k.Clear();
  n.Clear();
  ASSERT_EQ(sqlexe(cursor_), 0);
  ASSERT_EQ(sqlfet(cursor_), 0);
  EXPECT_EQ(k.Got(), "abc/3/0") << "the bind before stays";
  EXPECT_EQ(n.buffer[0], '#');
  ASSERT_EQ(sqlssb(cursor_, 2, SQLPSTR, n.buffer, 255, 0, &n.length, &n.status), 0);
  ASSERT_EQ(sqlfet(cursor_), 0);
  EXPECT_EQ(n.Got(), "/0/7");
}

namespace {

// The latency mode's variables set for the cursors connected while it
// lives, unset again after.
class LatencySettings {
 public:
  LatencySettings(const char *rtt, const char *rows, const std::string &file) {
    Set("LOBFETCH_STANDIN_RTT_US", rtt);
    Set("LOBFETCH_STANDIN_FETCH_ROWS", rows);
    Set("LOBFETCH_STANDIN_TRIPS_FILE", file.c_str());
  }
  ~LatencySettings() {
    for (const char *name : {"LOBFETCH_STANDIN_RTT_US", "LOBFETCH_STANDIN_FETCH_ROWS",
                             "LOBFETCH_STANDIN_TRIPS_FILE"})
      unsetenv(name);
  }

 private:
  static void Set(const char *name, const char *value) {
    if (value) setenv(name, value, 1);
    else unsetenv(name);
  }
};

std::string FileText(const std::string &path) {
  std::string text;
  if (FILE *f = fopen(path.c_str(), "rb")) {
    char area[1024];
    for (size_t n; (n = fread(area, 1, sizeof area, f)) > 0;) text.append(area, n);
    fclose(f);
  }
  return text;
}

double SecondsOf(const std::function<void()> &work) {
  const auto start = std::chrono::steady_clock::now();
  work();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

// Each cursor counts the calls that would cross a network, fetches
// buffered FETCH_ROWS rows a trip, and appends one line at sqldis; the
// calls a client serves itself are not counted.
TEST_F(SqliteClientTest, TripsAreCountedPerCursorAndWrittenAtDisconnect) {
  const std::string file = TempPath("trips.txt");
  unlink(file.c_str());
  SqlCursor a = 0, b = 0;
  {
    LatencySettings settings(nullptr, "3", file);
    ASSERT_EQ(sqlcnc(&a, path_->c_str(), 0), 0);
    ASSERT_EQ(sqlcnc(&b, path_->c_str(), 0), 0);
  }
  ASSERT_EQ(sqlcom(a, "select k, n from keys where id >= :1 order by id", 0), 0);
  Bound key;
  ASSERT_EQ(sqlssb(a, 1, SQLPSTR, key.buffer, 255, 0, &key.length, &key.status), 0);
  ASSERT_EQ(sqlbnn(a, 1, "1", 0, 0, SQLPSTR), 0);
  uint8_t type = 0;
  ASSERT_EQ(sqldes(a, 1, &type, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
  ASSERT_EQ(sqlexe(a), 0);
  // Six rows and the end: trips at the 1st, 4th and 7th fetch.
  for (int row = 0; row < 6; ++row) ASSERT_EQ(sqlfet(a), 0);
  EXPECT_EQ(sqlfet(a), SqlEndOfRows);
  ASSERT_EQ(sqlexe(a), 0);
  ASSERT_EQ(sqlfet(a), 0);  // the first after an execute: a trip
  uint32_t length = 0;
  ASSERT_EQ(sqlgls(a, 2, &length), 0);
  ASSERT_EQ(sqllsk(a, 2, 1), 0);
  char area[1];
  uint16_t got = 0;
  ASSERT_EQ(sqlrlo(a, 2, area, 1, &got), 0);
  ASSERT_EQ(sqlrlo(a, 2, area, 1, &got), 0);
  ASSERT_EQ(sqlelo(a), 0);
  char text[SqlErrorAreaSize];
  ASSERT_EQ(sqlerr(0, text), 0);
  EXPECT_EQ(FileText(file), "") << "written before sqldis";
  ASSERT_EQ(sqldis(a), 0);
  ASSERT_EQ(sqldis(b), 0);
  const std::string lines =
      "trips 12 sqlcnc 1 sqlcom 1 sqlexe 2 sqlfet 4 sqlrlo 2 sqllsk 1 sqldis 1\n"
      "trips 2 sqlcnc 1 sqlcom 0 sqlexe 0 sqlfet 0 sqlrlo 0 sqllsk 0 sqldis 1\n";
  EXPECT_EQ(FileText(file), lines);

  // Unset or empty, nothing is counted anywhere; a cursor keeps what its
  // sqlcnc read.
  SqlCursor c = 0;
  {
    LatencySettings settings("", "", "");
    ASSERT_EQ(sqlcnc(&c, path_->c_str(), 0), 0);
  }
  {
    LatencySettings settings(nullptr, nullptr, file);
    Select(c, "select body from t where id = 1");
  }
  ASSERT_EQ(sqldis(c), 0);
  EXPECT_EQ(FileText(file), lines);
  unlink(file.c_str());
}

TEST_F(SqliteClientTest, MalformedLatencySettingsFailTheConnect) {
  const std::string missing = TempPath("no-such-folder/trips.txt");
  const struct { const char *rtt, *rows; std::string file; } cases[] = {
      {"-1", nullptr, ""},  {"+5", nullptr, ""},       {" 5", nullptr, ""},
      {"5us", nullptr, ""}, {"60000001", nullptr, ""}, {"99999999999999999999", nullptr, ""},
      {nullptr, "0", ""},   {nullptr, "1000001", ""},  {nullptr, "x", ""},
      {nullptr, nullptr, missing}, {nullptr, nullptr, ::testing::TempDir()},
  };
  for (const auto &bad : cases) {
    SCOPED_TRACE(std::string(bad.rtt ? bad.rtt : "-") + " " + (bad.rows ? bad.rows : "-") +
                 " " + bad.file);
    LatencySettings settings(bad.rtt, bad.rows, bad.file);
    SqlCursor c = 77;
    const SqlReturn rc = sqlcnc(&c, path_->c_str(), 0);
    EXPECT_EQ(rc, SQLITE_CLIENT_BAD_SETTING);
    EXPECT_EQ(c, 0);
    EXPECT_EQ(ErrorText(rc).rfind("bad setting: ", 0), 0u);
  }
  LatencySettings settings("0", "1000000", "");
  SqlCursor c = 0;
  ASSERT_EQ(sqlcnc(&c, path_->c_str(), 0), 0);
  EXPECT_EQ(sqldis(c), 0);
}

// A trip waits RTT_US first, on its own thread: a cursor waiting holds up
// no other cursor's calls, not even at sqldis, which takes its cursor out
// of the table.
TEST_F(SqliteClientTest, RoundTripsWaitWithoutHoldingUpOtherCursors) {
  SqlCursor slow = 0;
  {
    LatencySettings settings("300000", nullptr, "");
    EXPECT_GE(SecondsOf([&] { ASSERT_EQ(sqlcnc(&slow, path_->c_str(), 0), 0); }), 0.3);
  }
  ASSERT_EQ(sqlcom(slow, "select body from t where id = 1", 0), 0);
  ASSERT_EQ(sqlexe(slow), 0);
  ASSERT_EQ(sqlfet(slow), 0);
  // The calls a client serves itself do not wait.
  EXPECT_LT(SecondsOf([&] {
              uint32_t length = 0;
              uint8_t type = 0;
              ASSERT_EQ(sqlgls(slow, 1, &length), 0);
              ASSERT_EQ(sqldes(slow, 1, &type, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
              ASSERT_EQ(sqlelo(slow), 0);
            }),
            0.3);
  std::atomic<bool> ended{false};
  std::thread disconnect([&] {
    EXPECT_EQ(sqldis(slow), 0);
    ended = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  Select(cursor_, "select body from t where id = 2");
  EXPECT_TRUE(CurrentIs(cursor_, "Grüße"));
  SqlCursor other = 0;
  ASSERT_EQ(sqlcnc(&other, path_->c_str(), 0), 0);
  EXPECT_EQ(sqldis(other), 0);
  EXPECT_FALSE(ended) << "the other cursor's calls waited for the slow one's trip";
  disconnect.join();
}
