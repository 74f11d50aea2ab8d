// DATABASE as it is shown and recorded: the client reads
// DATABASE/USER/PASSWORD, and no password is ever shown.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "database/Connection.h"

namespace {

TEST(ShownDatabase, EndsBeforeThePasswordAndKeepsAPathsFolders) {
  namespace fs = std::filesystem;
  const std::string folder = ::testing::TempDir() + "connection_test";
  fs::create_directories(folder + "/sub");
  const std::string path = fs::absolute(folder).generic_string();
  const struct {
    std::string database, shown;
  } cases[] = {
      {"ISLAND", "ISLAND"},
      {"ISLAND/SYSADM", "ISLAND/SYSADM"},
      {"ISLAND/SYSADM/hunter2", "ISLAND/SYSADM"},
      {"ISLAND/SYSADM/hunter2/more", "ISLAND/SYSADM"},
      {"ISLAND/SYSADM/", "ISLAND/SYSADM"},
      {"ISLAND//hunter2", "ISLAND/"},
      {"/", "/"},
      {"", ""},
      // The folders of a path to a database file, relative or absolute.
      {folder + "/sub/base.db", folder + "/sub/base.db"},
      {folder + "/sub/base.db/APPUSER/hunter2", folder + "/sub/base.db/APPUSER"},
      {path + "/sub/base.db/APPUSER/hunter2", path + "/sub/base.db/APPUSER"},
      {path + "/sub/base.db/APPUSER", path + "/sub/base.db/APPUSER"},
  };
  for (const auto &c : cases) EXPECT_EQ(ShownDatabase(c.database), c.shown) << c.database;
  fs::remove_all(folder);
}

}  // namespace
