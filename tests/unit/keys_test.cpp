// An export's keys: the literal that selects a row again, which no key can
// turn into other SQL, and the keys read from the client with the reason a
// row cannot be fetched.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Libraries.h"
#include "Limits.h"
#include "ScriptedClient.h"
#include "UnitSqlApi.h"
#include "export/Keys.h"

namespace {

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

// The client's calls as lobfetch takes them, from the scripted client this
// program is linked with: the loader gives the copy already loaded.
class ReadKeysTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(LoadClient(&client_, true, &error)) << error;
    scripted_reset();
    ASSERT_EQ(client_.connect(&cursor_, "DB", 0), 0);
  }
  void Add(int kind, const std::string &key) {
    scripted_add_row(kind, key.data(), static_cast<uint32_t>(key.size()), "v", 1);
  }
  Client client_;
  SqlCursor cursor_ = 0;
};

TEST_F(ReadKeysTest, EachRowsKeyInOrderWithWhyItCannotBeFetched) {
  const std::string longest(MaxKeyBytes, 'k');
  Add(SCRIPTED_KEY, "a'b");
  Add(SCRIPTED_NULL_KEY, "");
  Add(SCRIPTED_KEY, longest);
  Add(SCRIPTED_KEY, longest + "x");
  Add(SCRIPTED_KEY, "");
  std::vector<Key> keys;
  std::string error;
  ASSERT_TRUE(ReadKeys(client_, cursor_, "name", "docs", "id > 3", &keys, &error)) << error;
  char statement[64] = {};
  scripted_statement(1, statement, sizeof statement);  // after sqlcnc
  EXPECT_STREQ(statement, "select name from docs where id > 3");
  ASSERT_EQ(keys.size(), 5u);
  EXPECT_EQ(keys[0].literal, "'a''b'");
  EXPECT_EQ(keys[0].problem, "");
  EXPECT_EQ(keys[1].problem, "the key is NULL");
  EXPECT_EQ(keys[2].text, longest);
  EXPECT_EQ(keys[2].problem, "");
  EXPECT_EQ(keys[3].problem, "the key is longer than 254 bytes");
  EXPECT_EQ(keys[4].literal, "''");
  EXPECT_EQ(DuplicateKey(keys), nullptr);
}

TEST_F(ReadKeysTest, TheKeyColumnsTypeDecides) {
  Add(SCRIPTED_KEY, "12");
  Add(SCRIPTED_KEY, "twelve");
  std::vector<Key> numeric, isLong;
  std::string error;
  scripted_set_key_type(SqlTypeNumeric);
  ASSERT_TRUE(ReadKeys(client_, cursor_, "id", "docs", nullptr, &numeric, &error)) << error;
  EXPECT_EQ(numeric[0].literal, "12");
  EXPECT_EQ(numeric[1].problem, "the numeric key is not a number");
  scripted_set_key_type(SqlTypeLong);
  ASSERT_TRUE(ReadKeys(client_, cursor_, "body", "docs", nullptr, &isLong, &error)) << error;
  EXPECT_EQ(isLong[0].problem, "the key column body is a long column");
}

TEST_F(ReadKeysTest, DuplicatesAreFoundAmongTheKeysThatCanBeFetched) {
  Add(SCRIPTED_NULL_KEY, "");
  Add(SCRIPTED_NULL_KEY, "");
  Add(SCRIPTED_KEY, "x");
  Add(SCRIPTED_KEY, "y");
  Add(SCRIPTED_KEY, "x");
  std::vector<Key> keys;
  std::string error;
  ASSERT_TRUE(ReadKeys(client_, cursor_, "name", "docs", nullptr, &keys, &error)) << error;
  const Key *duplicate = DuplicateKey(keys);
  ASSERT_NE(duplicate, nullptr);
  EXPECT_EQ(duplicate, &keys[4]);
}

TEST_F(ReadKeysTest, AFailingCallNamesTheStatementAndTheStep) {
  Add(SCRIPTED_KEY, "x");
  scripted_fail(cursor_, "sqlssb", 1, 77);
  std::vector<Key> keys;
  std::string error;
  EXPECT_FALSE(ReadKeys(client_, cursor_, "name", "docs", nullptr, &keys, &error));
  EXPECT_EQ(error, "cannot read the keys (select name from docs, bind): SQL error 77 - "
                   "scripted error");
}

}  // namespace
