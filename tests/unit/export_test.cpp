// An export run in this process over the scripted client, whose call log
// shows what each worker asks of the client, and whose rows can change while
// it runs.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>

#include "ExitStatus.h"
#include "Files.h"
#include "Libraries.h"
#include "Limits.h"
#include "Options.h"
#include "ScriptedClient.h"
#include "ScriptedClientTest.h"
#include "export/Export.h"
#include "export/Manifest.h"

namespace {

class ExportTest : public ScriptedClientTest {
 protected:
  // Exports the scripted rows with `jobs` workers into a fresh folder.
  int Export(const std::string &folder, unsigned jobs, const char *condition = nullptr) {
    dir_ = ::testing::TempDir() + folder;
    std::filesystem::remove_all(dir_);
    o_.database = "DB";
    o_.table = "docs";
    o_.column = "body";
    o_.keyColumn = "name";
    o_.condition = condition;
    o_.dir = dir_.c_str();
    o_.jobs = jobs;
    o_.quiet = true;
    std::string error;
    ConnectString connect;
    EXPECT_TRUE(connect.Build(o_.database, nullptr, &error)) << error;
    return RunExport(Libraries{client_, nullptr}, o_, connect);
  }
  // The export's files by key: their bytes.
  std::map<std::string, std::string> Exported() {
    Folder folder;
    ManifestIndex manifest;
    std::string error;
    std::map<std::string, std::string> files;
    EXPECT_TRUE(folder.Open(dir_, &error) && manifest.Read(folder, &error)) << error;
    for (size_t i = 0; i < manifest.size(); ++i) {
      std::ifstream in(dir_ + "/" + std::string(manifest.File(i)), std::ios::binary);
      files[std::string(manifest.Key(i))].assign(std::istreambuf_iterator<char>(in), {});
    }
    return files;
  }
  // The keys errors.tsv lists, each with its message.
  std::map<std::string, std::string> Failed() {
    std::ifstream in(dir_ + "/errors.tsv");
    std::map<std::string, std::string> failed;
    std::string line;
    // Its form's line and the header, then key, message, run.
    std::getline(in, line);
    for (std::getline(in, line); std::getline(in, line);) {
      const size_t tab = line.find('\t');
      failed[line.substr(0, tab)] = line.substr(tab + 1, line.rfind('\t') - tab - 1);
    }
    return failed;
  }
  std::string dir_;
  Options o_;
};

// The table changes between the listing and the range's stream: a listed
// row gets its own row's bytes or fails alone, and a row inserted since is
// no part of the export.
TEST_F(ExportTest, ATableThatChangesWhileItIsExported) {
  using Rows = std::vector<std::pair<std::string, std::string>>;
  const struct {
    const char *what;
    Rows listed, later;
    std::map<std::string, std::string> files, failed;
  } cases[] = {
      {"a row deleted", {{"a", "1"}, {"b", "2"}, {"c", "3"}}, {{"a", "1"}, {"c", "3"}},
       {{"a", "1"}, {"c", "3"}}, {{"b", "the key 'b' selects no row"}}},
      {"a row inserted", {{"a", "1"}, {"c", "3"}}, {{"a", "1"}, {"b", "new"}, {"c", "3"}},
       {{"a", "1"}, {"c", "3"}}, {}},
      {"a key changed to another listed key's text", {{"a", "1"}, {"b", "2"}},
       {{"a", "1"}, {"a", "2"}},
       {},
       {{"a", "the key 'a' selects more than one row"}, {"b", "the key 'b' selects no row"}}},
      {"a key changed to a text of no listed row", {{"a", "1"}, {"b", "2"}},
       {{"a", "1"}, {"z", "2"}}, {{"a", "1"}}, {{"b", "the key 'b' selects no row"}}},
  };
  for (const auto &c : cases) {
    scripted_reset();
    for (const auto &row : c.listed) Add(SCRIPTED_KEY, row.first, row.second);
    scripted_stage_rows(1);  // the first range's execute sees the table changed
    for (const auto &row : c.later) Add(SCRIPTED_KEY, row.first, row.second);
    const int status = Export("export_test_changes", 1);
    EXPECT_EQ(status, c.failed.empty() ? ExitDone : ExitFailed) << c.what;
    EXPECT_EQ(Exported(), c.files) << c.what;
    EXPECT_EQ(Failed(), c.failed) << c.what;
    for (const auto &file : std::filesystem::directory_iterator(dir_)) {
      const std::string name = file.path().filename().string();
      EXPECT_TRUE(c.files.count(name) || name == "manifest.tsv" || name == "errors.tsv" ||
                  name == "source.tsv" || name == "runs.tsv" || name == "lobfetch.lock" ||
                  name == "SHA256SUMS")
          << c.what << ": " << name << " is no listed file";
    }
  }
}

// What a row costs in client calls that cross a network: one fetch of the
// listing, one of its range, one read for a value of up to ChunkBytes and
// none past it, and an execute shared by a range; each worker compiles its
// range statement once.
TEST_F(ExportTest, EachRowCostsAListedFetchARangeFetchAndItsReads) {
  const int rows = 400;
  std::map<std::string, std::string> values;
  for (int i = 0; i < rows; ++i) {
    char key[16];
    std::snprintf(key, sizeof key, "doc-%03d", i);
    values[key] = std::string(i == 7 ? 3 * ChunkBytes + 7 : 1000 + i, static_cast<char>(i));
    Add(SCRIPTED_KEY, key, values[key]);
  }
  const std::string range =
      "select name, body, case when body is null then 1 else 0 end from docs where name >= :1 "
      "and name <= :2";
  for (unsigned jobs : {1u, 4u}) {
    scripted_reset();
    for (const auto &row : values) Add(SCRIPTED_KEY, row.first, row.second);
    ASSERT_EQ(Export("export_test_calls_" + std::to_string(jobs), jobs), ExitDone);
    EXPECT_EQ(Exported(), values);
    std::map<std::string, int> calls;
    std::map<uint16_t, int> compiles;  // of the range statement, by cursor
    for (const RecordedCall &call : RecordedCalls()) {
      ++calls[call.function];
      if (call.statement == range) ++compiles[call.raw.cursor];
    }
    // The listing's connection checks COLUMN, then each worker's.
    EXPECT_EQ(compiles.size(), jobs + 1) << jobs;
    for (const auto &cursor : compiles) EXPECT_EQ(cursor.second, 1) << jobs;
    const size_t ranges = calls["sqlexe"] - 2;  // but the listing and the equal keys
    EXPECT_GE(ranges, jobs) << "every worker has work";
    EXPECT_EQ(ranges % jobs, 0u) << "as many ranges for each worker";
    EXPECT_LE(ranges * MinRangeRows, static_cast<size_t>(rows)) << "no range under 64 rows";
    EXPECT_EQ(calls["sqlbnn"], static_cast<int>(2 * ranges));
    EXPECT_EQ(calls["sqlrlo"], rows + 3) << "one read a value, four for the large one";
    EXPECT_EQ(calls["sqlgls"], rows);
    EXPECT_EQ(calls["sqllsk"], 0);
    // The listing's rows and its end, the ranges' rows and their ends, the
    // equal keys' end.
    EXPECT_EQ(calls["sqlfet"], static_cast<int>(2 * rows + ranges + 2)) << jobs;
    const double trips = calls["sqlcom"] + calls["sqlexe"] + calls["sqlfet"] + calls["sqlrlo"];
    EXPECT_LE(trips / rows, 3.1) << jobs;
  }
}

// A database that takes no "case" still exports, through the statement
// without the NULL item, every value as it is and none marked NULL.
TEST_F(ExportTest, ADatabaseWithoutCaseStillExports) {
  std::map<std::string, std::string> values = {{"a", "1"}, {"b", ""}, {"c", std::string(70000, 'c')}};
  for (const auto &row : values) Add(SCRIPTED_KEY, row.first, row.second);
  // The first compile on each connection, the listing's own and the
  // worker's (cursors 2 and 3, after the fixture's), has the NULL item.
  for (uint16_t cursor : {2, 3}) scripted_fail(cursor, "sqlcom", 1, 77);
  ASSERT_EQ(Export("export_test_no_case", 1), ExitDone);
  EXPECT_EQ(Exported(), values);
  Folder folder;
  ManifestIndex manifest;
  std::string error;
  ASSERT_TRUE(folder.Open(dir_, &error) && manifest.Read(folder, &error)) << error;
  for (size_t i = 0; i < manifest.size(); ++i) EXPECT_FALSE(manifest.Null(i)) << i;
  int plain = 0;
  for (const RecordedCall &call : RecordedCalls())
    plain += call.statement == "select name, body from docs where name >= :1 and name <= :2";
  EXPECT_EQ(plain, 2);
}

// A range's stream gives only the rows its bounds select: the other ranges'
// keys at its bounds are skipped unread, and a listed key that the database
// holds equal to another's is still taken only with its own bytes.
TEST_F(ExportTest, KeysHeldEqualAcrossARangeBoundEachTakeTheirOwnRow) {
  scripted_set_key_compare(SCRIPTED_COMPARE_NOCASE);
  std::map<std::string, std::string> values;
  for (int i = 0; i < 200; ++i) {
    char lower[16], upper[16];
    std::snprintf(lower, sizeof lower, "k%03d", i);
    std::snprintf(upper, sizeof upper, "K%03d", i);
    values[lower] = "lower " + std::to_string(i);
    values[upper] = "upper " + std::to_string(i);
    Add(SCRIPTED_KEY, lower, values[lower]);
    Add(SCRIPTED_KEY, upper, values[upper]);
  }
  ASSERT_EQ(Export("export_test_equal", 3), ExitDone);
  EXPECT_EQ(Exported(), values);
  int reads = 0;
  for (const RecordedCall &call : RecordedCalls()) reads += call.function == "sqlrlo";
  EXPECT_EQ(reads, 400) << "no value read that was not taken";
}

}  // namespace
