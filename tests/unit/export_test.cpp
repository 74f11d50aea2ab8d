// An export run in this process over the scripted client, whose call log
// shows what each worker asks of the client.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

#include "ExitStatus.h"
#include "Files.h"
#include "Libraries.h"
#include "Options.h"
#include "ScriptedClient.h"
#include "ScriptedClientTest.h"
#include "export/Export.h"
#include "export/Manifest.h"

namespace {

using ExportTest = ScriptedClientTest;

TEST_F(ExportTest, EachWorkerCompilesItsRowStatementOnceAndBindsEachKey) {
  const Libraries libraries{client_, nullptr};
  std::string error;
  const int rows = 40;
  for (int i = 0; i < rows; ++i)
    Add(SCRIPTED_KEY, "doc-" + std::to_string(i), std::string(1000 * i, 'v'));
  const std::string dir = ::testing::TempDir() + "export_test_workers";
  std::filesystem::remove_all(dir);
  Options o;
  o.database = "DB";
  o.table = "docs";
  o.column = "body";
  o.keyColumn = "name";
  o.dir = dir.c_str();
  o.jobs = 3;
  o.quiet = true;
  ConnectString connect;
  ASSERT_TRUE(connect.Build(o.database, nullptr, &error)) << error;
  ASSERT_EQ(RunExport(libraries, o, connect), ExitDone);

  const std::string rowStatement = "select body from docs where name = :1";
  std::map<uint16_t, int> compiles;  // of the row statement, by cursor
  int binds = 0, seeks = 0;
  for (const RecordedCall &call : RecordedCalls()) {
    if (call.statement == rowStatement) ++compiles[call.raw.cursor];
    binds += call.function == "sqlbnn";
    seeks += call.function == "sqllsk";
  }
  // One compile on the keys' connection, which checks the column first, and
  // one on each worker's.
  EXPECT_EQ(compiles.size(), 4u);
  for (const auto &cursor : compiles) EXPECT_EQ(cursor.second, 1) << "cursor " << cursor.first;
  EXPECT_EQ(binds, rows);
  EXPECT_EQ(seeks, 0);
  Folder folder;
  ManifestIndex manifest;
  ASSERT_TRUE(folder.Open(dir, &error) && manifest.Read(folder, &error)) << error;
  EXPECT_EQ(manifest.size(), static_cast<size_t>(rows));
  uint64_t size = 0;
  EXPECT_EQ(folder.Look("doc-39", &size), EntryKind::File);
  EXPECT_EQ(size, 39000u);
}

}  // namespace
