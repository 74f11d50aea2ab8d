// A row's value read as the client streams it, over the scripted client:
// the calls each row makes, the reads' size, and every way the client's
// bytes can fail to add up.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Libraries.h"
#include "Limits.h"
#include "ScriptedClient.h"
#include "ScriptedClientTest.h"
#include "UnitSqlApi.h"
#include "database/RowReader.h"
#include "database/Statements.h"

namespace {

class RowReaderTest : public ScriptedClientTest {
 protected:
  // Reads the row of `key` into *value; the outcome, the message in error_.
  RowReader::Outcome Read(RowReader &reader, const std::string &key, std::string *value,
                          uint8_t keyType = SqlTypeCharacter) {
    value->clear();
    const std::string_view k = key;
    uint32_t length = 0;
    error_.clear();
    areas_.clear();
    return reader.Read(&k, keyType,
                       [&](const char *data, size_t size) {
                         areas_.push_back(data);
                         value->append(data, size);
                         return true;
                       },
                       &length, &error_);
  }
  // The number the next call of `function` on the cursor will have.
  uint32_t NextCall(const char *function) {
    uint32_t n = 1;
    for (const RecordedCall &call : RecordedCalls())
      n += call.raw.cursor == cursor_ && call.function == function;
    return n;
  }
  // The calls recorded from the `from`th on, by name.
  std::vector<std::string> Calls(uint32_t from) {
    std::vector<std::string> calls;
    for (const RecordedCall &call : RecordedCalls(from)) calls.push_back(call.function);
    return calls;
  }
  std::string error_;
  std::vector<const char *> areas_;  // where each chunk of the last read came
};

TEST_F(RowReaderTest, EachRowIsBindExecuteFetchLengthReadsInOrderAndTheEnd) {
  std::string large(3 * ChunkBytes + 7, '\0');
  for (size_t i = 0; i < large.size(); ++i) large[i] = static_cast<char>(i * 7 % 251);
  Add(SCRIPTED_KEY, "big", large);
  Add(SCRIPTED_KEY, "empty", "");
  RowReader reader(client_, cursor_, Utf8Encoding());
  ASSERT_TRUE(reader.Compile(RowStatement("body", "docs", "name", nullptr), "body", &error_))
      << error_;
  const uint32_t start = scripted_call_count();
  std::string value;
  ASSERT_EQ(Read(reader, "big", &value), RowReader::Outcome::Read) << error_;
  EXPECT_EQ(value, large);
  // Each chunk in the other area than the one before it, so that a sink
  // may keep one while the next is read.
  ASSERT_EQ(areas_.size(), 4u);
  for (size_t i = 1; i < areas_.size(); ++i) EXPECT_NE(areas_[i], areas_[i - 1]);
  ASSERT_EQ(Read(reader, "empty", &value), RowReader::Outcome::Read) << error_;
  EXPECT_EQ(value, "");
  const std::vector<std::string> row = {"sqlbnn", "sqlexe", "sqlfet", "sqlgls"};
  std::vector<std::string> want = row;
  want.insert(want.end(), 4, "sqlrlo");  // three whole reads and the rest, none past it
  // The end of the read, and one more fetch that finds no further row.
  want.insert(want.end(), {"sqlelo", "sqlfet"});
  want.insert(want.end(), row.begin(), row.end());
  want.insert(want.end(), {"sqlelo", "sqlfet"});  // an empty value needs no read
  EXPECT_EQ(Calls(start), want) << "no compile, no seek per row";
  const std::vector<RecordedCall> calls = RecordedCalls(start);
  ASSERT_GT(calls.size(), 4u);
  EXPECT_EQ(calls[4].raw.arg, ChunkBytes) << "each read asks for the most a read can";
}

TEST_F(RowReaderTest, BytesThatDoNotAddUpFailTheRow) {
  Add(SCRIPTED_SHORT_KEY, "short", "abc");
  Add(SCRIPTED_KEY, "claims", std::string(5000, 'x'));
  RowReader reader(client_, cursor_, Utf8Encoding());
  ASSERT_TRUE(reader.Compile(RowStatement("body", "docs", "name", nullptr), "body", &error_));
  std::string value;
  EXPECT_EQ(Read(reader, "short", &value), RowReader::Outcome::Failed);
  EXPECT_EQ(error_, "the client delivered 3 bytes of a value it gave as 1003");
  // A client that says a read gave more than it did is not followed.
  scripted_set_reads(cursor_, 1000, 4000);
  EXPECT_EQ(Read(reader, "claims", &value), RowReader::Outcome::Failed);
  EXPECT_EQ(error_, "the client delivered more than the 5000 bytes it gave as the value's length");
  scripted_set_reads(cursor_, 1000, 0);
  EXPECT_EQ(Read(reader, "claims", &value), RowReader::Outcome::Read) << "short reads add up";
  EXPECT_EQ(value, std::string(5000, 'x'));
}

TEST_F(RowReaderTest, AKeyThatSelectsNoRowSaysSo) {
  Add(SCRIPTED_KEY, "0.30000000000000004", "v");
  RowReader reader(client_, cursor_, Utf8Encoding());
  ASSERT_TRUE(reader.Compile(RowStatement("body", "docs", "id", nullptr), "body", &error_));
  std::string value;
  EXPECT_EQ(Read(reader, "0.3", &value, SqlTypeNumeric), RowReader::Outcome::NoRow);
  EXPECT_EQ(error_,
            "the key '0.3' selects no row: a FLOAT key may not come back exactly as text");
  EXPECT_EQ(Read(reader, "INV-7", &value), RowReader::Outcome::NoRow);
  EXPECT_EQ(error_, "the key 'INV-7' selects no row");
}

TEST_F(RowReaderTest, ACallThatFailsNamesItsStep) {
  Add(SCRIPTED_KEY, "k", "value");
  RowReader reader(client_, cursor_, Utf8Encoding());
  ASSERT_TRUE(reader.Compile(RowStatement("body", "docs", "name", nullptr), "body", &error_));
  const struct {
    const char *function, *step;
  } cases[] = {{"sqlbnn", "bind"},   {"sqlexe", "execute"}, {"sqlfet", "fetch"},
               {"sqlgls", "length"}, {"sqlrlo", "read"},    {"sqlelo", "end of the read"}};
  for (const auto &c : cases) {
    scripted_fail(cursor_, c.function, NextCall(c.function), 77);
    std::string value;
    EXPECT_EQ(Read(reader, "k", &value), RowReader::Outcome::Failed) << c.function;
    EXPECT_EQ(error_, std::string("SQL error 77 - scripted error (") + c.step + ")");
    std::string again;
    // The rule has fired: the next row reads whole.
    EXPECT_EQ(Read(reader, "k", &again), RowReader::Outcome::Read) << c.function << error_;
  }
}

TEST_F(RowReaderTest, OnlyALongColumnIsRead) {
  Add(SCRIPTED_KEY, "k", "value");
  RowReader reader(client_, cursor_, Utf8Encoding());
  EXPECT_TRUE(reader.Compile(RowStatement("body", "docs", "id", nullptr), "body", &error_));
  // The scripted client describes a statement that selects no row by its
  // key as the keys' type, character.
  EXPECT_FALSE(reader.Compile("select name from docs", "name", &error_));
  EXPECT_EQ(error_, "name is no long column (the client describes it as type 1, not 4)");
  scripted_fail(cursor_, "sqlcom", NextCall("sqlcom"), 77);
  EXPECT_FALSE(reader.Compile(RowStatement("bodyy", "docs", "id", nullptr), "bodyy", &error_));
  EXPECT_EQ(error_, "cannot read bodyy (select bodyy from docs where id = :1): SQL error 77 - "
                    "scripted error");
}

}  // namespace
