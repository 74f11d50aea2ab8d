// An export's keys: the literal that selects a row again, which no key can
// turn into other SQL, and the keys read from the client with the reason a
// row cannot be fetched.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Encoding.h"
#include "Libraries.h"
#include "Limits.h"
#include "ScriptedClientTest.h"
#include "ScriptedClient.h"
#include "UnitSqlApi.h"
#include "database/Keys.h"

namespace {

// Text and dates are quoted with each inner quote doubled: the key of two quotes becomes four, and
// the outer pair makes six. A numeric key goes in unquoted, so it must read as a number from end
// to end; otherwise the literal is empty. That cannot be mistaken for an empty text key, whose
// literal is two quotes.
TEST(KeyLiteral, TextIsQuotedAndNumbersStayNumbers) {
  const struct {
    std::string key;
    uint8_t type;
    std::string literal;
  } cases[] = {
      {"INV-7", SqlTypeCharacter, "'INV-7'"},
      {"", SqlTypeCharacter, "''"},
      {"O'Brien", SqlTypeCharacter, "'O''Brien'"},
      {"x' or '1'='1", SqlTypeCharacter, "'x'' or ''1''=''1'"},
      {"'; drop table t; --", SqlTypeCharacter, "'''; drop table t; --'"},
      {"''", SqlTypeCharacter, "''''''"},
      {"2024-01-02", SqlTypeDate, "'2024-01-02'"},
      {"12", SqlTypeNumeric, "12"},
      {"-0.5", SqlTypeNumeric, "-0.5"},
      {"+3.", SqlTypeNumeric, "+3."},
      {".25", SqlTypeNumeric, ".25"},
      {"1e10", SqlTypeNumeric, "1e10"},
      {"6.02E-23", SqlTypeNumeric, "6.02E-23"},
      // A numeric key that is no number is never put into a statement.
      {"1 or 1=1", SqlTypeNumeric, ""},
      {"", SqlTypeNumeric, ""},
      {".", SqlTypeNumeric, ""},
      {"1e", SqlTypeNumeric, ""},
      {"0x10", SqlTypeNumeric, ""},
      {"1;", SqlTypeNumeric, ""},
  };
  for (const auto &c : cases) EXPECT_EQ(KeyLiteral(c.key, c.type), c.literal) << c.key;
}

using ReadKeysTest = ScriptedClientTest;

TEST_F(ReadKeysTest, EachRowsKeyInOrderWithWhyItCannotBeFetched) {
  const std::string longest(MaxKeyBytes, 'k');
  Add(SCRIPTED_KEY, "a'b");
  Add(SCRIPTED_NULL_KEY, "");
  Add(SCRIPTED_KEY, longest);
  Add(SCRIPTED_KEY, longest + "x");
  Add(SCRIPTED_KEY, "");
  KeyList keys;
  std::string error;
  ASSERT_TRUE(ReadKeys(client_, cursor_, "name", nullptr, "docs", "id > 3", &keys, &error))
      << error;
  char statement[64] = {};
  scripted_statement(1, statement, sizeof statement);  // after sqlcnc
  EXPECT_STREQ(statement, "select name from docs where (id > 3) order by name");
  // In the database's order of the keys, the NULL first.
  ASSERT_EQ(keys.size(), 5u);
  EXPECT_EQ(keys.Problem(0), KeyProblem::Null);
  EXPECT_EQ(keys.Key(1), "");
  EXPECT_EQ(keys.Problem(1), KeyProblem::None);
  EXPECT_EQ(keys.Key(2), "a'b");
  EXPECT_EQ(keys.Problem(2), KeyProblem::None);
  EXPECT_EQ(keys.Key(3), longest);
  EXPECT_EQ(keys.Problem(3), KeyProblem::None);
  EXPECT_EQ(keys.Problem(4), KeyProblem::TooLong);
  EXPECT_EQ(ProblemText(keys.Problem(4)), "the key is longer than 254 bytes");
  EXPECT_FALSE(keys.HasName(0));
  EXPECT_TRUE(DuplicateKeys(keys).empty());
}

TEST_F(ReadKeysTest, TheKeyColumnsTypeDecides) {
  Add(SCRIPTED_KEY, "12");
  KeyList numeric, isLong;
  std::string error;
  // The type has to be set before ReadKeys, which takes it from the client into keyType.
  scripted_set_key_type(SqlTypeNumeric);
  ASSERT_TRUE(ReadKeys(client_, cursor_, "id", nullptr, "docs", nullptr, &numeric, &error))
      << error;
  EXPECT_EQ(numeric.keyType, SqlTypeNumeric);
  EXPECT_EQ(numeric.Problem(0), KeyProblem::None);
  // A long key column is refused whole, before any row is fetched.
  scripted_set_key_type(SqlTypeLong);
  EXPECT_FALSE(ReadKeys(client_, cursor_, "body", nullptr, "docs", nullptr, &isLong, &error));
  EXPECT_EQ(error, "the key column body is a long column");
  // The list stays empty although the client has a row ready.
  EXPECT_EQ(isLong.size(), 0u);
}

TEST_F(ReadKeysTest, DuplicatesAreFoundAmongTheKeysThatCanBeFetched) {
  Add(SCRIPTED_NULL_KEY, "");
  Add(SCRIPTED_NULL_KEY, "");
  Add(SCRIPTED_KEY, "x");
  Add(SCRIPTED_KEY, "y");
  Add(SCRIPTED_KEY, "x");
  Add(SCRIPTED_KEY, "y");
  KeyList keys;
  std::string error;
  ASSERT_TRUE(ReadKeys(client_, cursor_, "name", nullptr, "docs", nullptr, &keys, &error))
      << error;
  EXPECT_EQ(DuplicateKeys(keys), (std::vector<uint32_t>{3, 5})) << "each row whose key stood before, in key order";
  EXPECT_FALSE(KeysAreDistinct(keys, "name", Utf8Encoding(), &error));
  EXPECT_EQ(error, "duplicate keys 'x' and 'y': name would select more than one row; every key "
                   "must be unique");
}

TEST_F(ReadKeysTest, AFailingCallNamesTheStatementAndTheStep) {
  Add(SCRIPTED_KEY, "x");
  scripted_fail(cursor_, "sqlssb", 1, 77);
  KeyList keys;
  std::string error;
  EXPECT_FALSE(ReadKeys(client_, cursor_, "name", nullptr, "docs", nullptr, &keys, &error));
  EXPECT_EQ(error, "cannot read the keys (select name from docs order by name, bind): SQL error 77 - "
                   "scripted error");
}

// The keys and names are packed one after another: a NULL or empty name
// between others, a problem and a hash mark must leave every row its own.
TEST(KeyList, EachRowKeepsItsOwnNameProblemAndMark) {
  // The rows cover all four pairings of problem and mark, so neither can stand in for the other.
  // The key lengths 1, 2, 0, 4 and 1 make a wrong offset show in the rows after it.
  const struct {
    const char *key;
    const char *name;  // null: a NULL name
    KeyProblem problem;
    bool hashed;
  } rows[] = {{"1", "contract.pdf", KeyProblem::None, false},
              {"22", nullptr, KeyProblem::TooLong, true},
              {"", "", KeyProblem::None, true},
              {"4444", "scan.tif", KeyProblem::TooLong, false},
              {"5", nullptr, KeyProblem::None, false}};
  KeyList keys(true);
  for (const auto &r : rows) {
    // A string_view must not be built from a null pointer, so an empty one stands in. Whether the
    // name is NULL is told to Add by the pointer alone, which keeps row 2's empty name apart from
    // row 1's NULL.
    const std::string_view name = r.name ? r.name : "";
    ASSERT_TRUE(keys.Add(r.key, r.problem, r.name ? &name : nullptr));
  }
  // The marks are set once all rows are in and before Shrink, so the checks below also show that
  // Shrink keeps them.
  for (size_t i = 0; i < keys.size(); ++i)
    if (rows[i].hashed) keys.SetHashed(i);
  keys.Shrink();
  ASSERT_EQ(keys.size(), 5u);
  for (size_t i = 0; i < keys.size(); ++i) {
    EXPECT_EQ(keys.Key(i), rows[i].key) << i;
    EXPECT_EQ(keys.HasName(i), rows[i].name != nullptr) << i;
    // Rows 1 and 4 have a null name here, which must not be compared as a string; HasName has
    // already checked them.
    if (rows[i].name) {
      EXPECT_EQ(keys.Name(i), rows[i].name) << i;
    }
    EXPECT_EQ(keys.Problem(i), rows[i].problem) << i;
    EXPECT_EQ(keys.Hashed(i), rows[i].hashed) << i;
  }
}

}  // namespace
