// The progress line: its figures, and never wider than the terminal.
#include <gtest/gtest.h>

#include <string>

#include "Progress.h"

namespace {

TEST(Progress, TheLineFitsTheTerminal) {
  const std::string full = Progress::Line("rows", 120, 400, 240000000, 2.0, 200);
  // 240000000 bytes in 2.0 s make 120.0 MB/s; the 280 rows left at 60 a second take 4.67 s, shown
  // as 5.
  EXPECT_EQ(full, "120 of 400 rows, 240.0 MB, 120.0 MB/s, 5 s left");
  for (unsigned columns : {80u, 40u, 30u, 10u, 1u, 0u}) {
    const std::string line = Progress::Line("rows", 120, 400, 240000000, 2.0, columns);
    // Strictly shorter than the width: at most 79 characters for 80 columns, and empty for 1 or 0.
    EXPECT_LT(line.size(), std::max(columns, 1u)) << columns;
    EXPECT_EQ(full.rfind(line, 0), 0u) << "cut, not changed: " << line;
  }
  // No time left is given before the first row or after the last.
  EXPECT_EQ(Progress::Line("files", 0, 3, 0, 0.0, 80), "0 of 3 files, 0.0 MB, 0.0 MB/s");
  EXPECT_EQ(Progress::Line("files", 3, 3, 0, 1.0, 80), "3 of 3 files, 0.0 MB, 0.0 MB/s");
}

}  // namespace
