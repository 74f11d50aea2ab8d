// The progress line: its figures, never wider than the terminal, and the
// time left as a clock; the summary's JSON, for any bytes.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "Json.h"
#include "Progress.h"

namespace {

TEST(Progress, TheLineFitsTheTerminal) {
  const ProgressFigures figures{120, 400, 240000000, 3};
  const std::string full = Progress::Line("rows", figures, 2.0, 200);
  EXPECT_EQ(full, "120 of 400 rows, 3 failed, 240.0 MB, 120.0 MB/s, 0:00:05 left");
  EXPECT_EQ(Progress::Line("rows", figures, 2.0), full) << "whole without columns";
  for (unsigned columns : {80u, 40u, 30u, 10u, 1u}) {
    const std::string line = Progress::Line("rows", figures, 2.0, columns);
    EXPECT_LT(line.size(), columns) << columns;
    EXPECT_EQ(full.rfind(line, 0), 0u) << "cut, not changed: " << line;
  }
  // No time left before the first is done, nor after the last.
  EXPECT_EQ(Progress::Line("files", {0, 3, 0}, 0.0, 80), "0 of 3 files, 0 failed, 0.0 MB, 0.0 MB/s");
  EXPECT_EQ(Progress::Line("files", {3, 3, 0, 1}, 1.0, 80),
            "3 of 3 files, 1 failed, 0.0 MB, 0.0 MB/s");
}

TEST(Progress, TimeLeftIsAClock) {
  const struct {
    double seconds;
    const char *clock;
  } cases[] = {{0, "0:00:00"},        {0.4, "0:00:00"},        {59.6, "0:01:00"},
               {4887, "1:21:27"},     {36000, "10:00:00"},     {360000 + 61, "100:01:01"},
               {-5, "0:00:00"},       {HUGE_VAL, "0:00:00"},  {1e30, "99999999999999:59:59"}};
  for (const auto &c : cases) EXPECT_EQ(Progress::Clock(c.seconds), c.clock) << c.seconds;
  // The first row took 10 hours: 5000 more take 50000.
  EXPECT_EQ(Progress::Line("rows", {1, 5001, 0}, 36000.0),
            "1 of 5001 rows, 0 failed, 0.0 MB, 0.0 MB/s, 50000:00:00 left");
}

TEST(Json, AnyBytesMakeAStringEveryParserTakes) {
  const struct {
    std::string text, json;
  } cases[] = {
      {"", "\"\""},
      {"plain 'x' / y", "\"plain 'x' / y\""},
      {"\"q\" and \\", "\"\\\"q\\\" and \\\\\""},
      {std::string("tab\tnl\ncr\rnul\0del\x7f", 18), "\"tab\\u0009nl\\u000acr\\u000dnul\\u0000del\\u007f\""},
      {"Gr\xc3\xbc\xc3\x9f" "e \xe6\x97\xa5", "\"Gr\\u00fc\\u00dfe \\u65e5\""},
      {"\xf0\x9f\x98\x80", "\"\\ud83d\\ude00\""},  // past U+FFFF: a pair
      // No UTF-8: a lone continuation, a cut sequence, an overlong form, a
      // surrogate's own bytes, a byte of a code page.
      {"a\x80z", "\"a\\ufffdz\""},
      {"\xe6\x97", "\"\\ufffd\\ufffd\""},
      {"\xc0\xaf", "\"\\ufffd\\ufffd\""},
      {"\xed\xa0\x80", "\"\\ufffd\\ufffd\\ufffd\""},
      {"caf\xe9", "\"caf\\ufffd\""},
  };
  for (const auto &c : cases) EXPECT_EQ(JsonString(c.text), c.json) << c.text;
}

TEST(Json, AnObjectsMembersInOrder) {
  JsonObject empty;
  EXPECT_EQ(empty.Written(), "{}");
  JsonObject head, figures, tail;
  head.Text("run", "export");
  head.Number("status", 130);
  figures.Number("rows", 18446744073709551615u);
  figures.Null("remaining");
  head.Append(empty);
  head.Append(figures);
  tail.Seconds("seconds", 12.345);
  tail.Boolean("resume", true);
  tail.Boolean("done", false);
  tail.Seconds("never", -1);
  head.Append(tail);
  EXPECT_EQ(head.Written(),
            "{\"run\": \"export\", \"status\": 130, \"rows\": 18446744073709551615, "
            "\"remaining\": null, \"seconds\": 12.3, \"resume\": true, \"done\": false, "
            "\"never\": 0.0}");
}

}  // namespace
