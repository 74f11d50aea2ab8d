// lobfetch's command line: what each option sets, every refusal with the
// message that names it, and the help text that describes them.
#include <gtest/gtest.h>

#include <initializer_list>
#include <sstream>
#include <string>
#include <vector>

#include "ExitStatus.h"
#include "Help.h"
#include "Limits.h"
#include "Options.h"

namespace {

// Parses `args` (after the program's name) into *o; the fault or "".
std::string Parse(std::initializer_list<const char *> args, Options *o) {
  std::vector<const char *> argv = {"lobfetch"};
  argv.insert(argv.end(), args);
  return ParseArguments(static_cast<int>(argv.size()), argv.data(), o);
}

TEST(Options, ASingleFetch) {
  Options o;
  ASSERT_EQ(Parse({"-u", "bob", "--max-length", "7", "-o", "out.bin", "DB", "T", "C", "id = 1"},
                  &o), "");
  EXPECT_STREQ(o.user, "bob");
  EXPECT_TRUE(o.haveMaxLength);
  EXPECT_EQ(o.maxLength, 7u);
  EXPECT_STREQ(o.output, "out.bin");
  EXPECT_STREQ(o.database, "DB");
  EXPECT_STREQ(o.table, "T");
  EXPECT_STREQ(o.column, "C");
  EXPECT_STREQ(o.condition, "id = 1");
  EXPECT_EQ(o.dir, nullptr);

  Options dash;
  ASSERT_EQ(Parse({"--max-length=4294967295", "-o", "-", "DB", "T", "C", "--", "-x"}, &dash), "")
      << "after --, '-x' is the condition; '-o -' standard output";
  EXPECT_EQ(dash.maxLength, 4294967295u);
  EXPECT_EQ(dash.output, nullptr);
  EXPECT_STREQ(dash.condition, "-x");
  // A lone "-" is an operand.
  Options lone;
  EXPECT_EQ(Parse({"DB", "T", "C", "-"}, &lone), "");
  EXPECT_STREQ(lone.condition, "-");
}

TEST(Options, AnExport) {
  Options o;
  ASSERT_EQ(Parse({"-d", "out", "-k", "id", "-j", "64", "--resume", "--suffix", ".pdf", "-q",
                   "DB", "T", "C"}, &o), "");
  EXPECT_STREQ(o.dir, "out");
  EXPECT_STREQ(o.keyColumn, "id");
  EXPECT_EQ(o.jobs, MaxJobs);
  EXPECT_TRUE(o.resume);
  EXPECT_TRUE(o.quiet);
  EXPECT_EQ(o.suffix, ".pdf");
  EXPECT_EQ(o.condition, nullptr);
  Options condition;
  ASSERT_EQ(Parse({"-d", "out", "-k", "id", "DB", "T", "C", "id > 3"}, &condition), "");
  EXPECT_STREQ(condition.condition, "id > 3");
  EXPECT_EQ(condition.jobs, 1u);
}

TEST(Options, AnExportsNamesFanOutAndSyncing) {
  Options o;
  ASSERT_EQ(Parse({"-d", "out", "-k", "id", "--name", "filename", "--fan-out", "--no-sync",
                   "--resume", "--verify", "DB", "T", "C"}, &o), "");
  EXPECT_STREQ(o.nameColumn, "filename");
  EXPECT_TRUE(o.fanOut);
  EXPECT_TRUE(o.noSync);
  EXPECT_TRUE(o.resume && o.verify);
  EXPECT_EQ(o.verifyDir, nullptr) << "with -d, --verify is the resume's";
}

TEST(Options, ACheckAndAVerify) {
  Options byKey;
  ASSERT_EQ(Parse({"--check", "-k", "id", "-j", "3", "-u", "bob", "DB", "T", "C"}, &byKey), "");
  EXPECT_TRUE(byKey.check);
  EXPECT_STREQ(byKey.keyColumn, "id");
  EXPECT_EQ(byKey.jobs, 3u);
  EXPECT_EQ(byKey.condition, nullptr);
  Options oneRow;
  ASSERT_EQ(Parse({"--check", "DB", "T", "C", "id = 5"}, &oneRow), "");
  EXPECT_STREQ(oneRow.condition, "id = 5");
  EXPECT_EQ(oneRow.keyColumn, nullptr);
  Options verify;
  ASSERT_EQ(Parse({"--verify", "-j", "8", "-q", "out"}, &verify), "");
  EXPECT_STREQ(verify.verifyDir, "out");
  EXPECT_EQ(verify.dir, nullptr);
  EXPECT_EQ(verify.jobs, 8u);
  EXPECT_TRUE(verify.quiet);
}

TEST(Options, HelpWinsOverEverythingElse) {
  Options o;
  EXPECT_EQ(Parse({"--help", "too", "few"}, &o), "");
  EXPECT_TRUE(o.help);
  Options h;
  EXPECT_EQ(Parse({"-h"}, &h), "");
  EXPECT_TRUE(h.help);
}

TEST(Options, EveryRefusalNamesItsFault) {
  const struct {
    std::vector<const char *> args;
    std::string fault;
  } cases[] = {
      {{}, "expected DATABASE TABLE COLUMN CONDITION, got 0 argument(s)"},
      {{"DB", "T", "C"}, "expected DATABASE TABLE COLUMN CONDITION, got 3 argument(s)"},
      {{"DB", "T", "C", "x", "y"}, "expected DATABASE TABLE COLUMN CONDITION, got 5 argument(s)"},
      {{"--frobnicate", "DB", "T", "C", "x"}, "unknown option '--frobnicate'"},
      {{"DB", "T", "C", "x", "--max-length"}, "--max-length needs a number"},
      {{"--max-length", "abc", "DB", "T", "C", "x"},
       "--max-length must be a whole number from 0 to 4294967295, not 'abc'"},
      {{"--max-length", "-1", "DB", "T", "C", "x"},
       "--max-length must be a whole number from 0 to 4294967295, not '-1'"},
      {{"--max-length=4294967296", "DB", "T", "C", "x"},
       "--max-length must be a whole number from 0 to 4294967295, not '4294967296'"},
      {{"--max-length=", "DB", "T", "C", "x"},
       "--max-length must be a whole number from 0 to 4294967295, not ''"},
      {{"DB", "T", "C", "x", "-o"}, "-o needs a file name"},
      {{"-o", "", "DB", "T", "C", "x"}, "-o needs a file name"},
      {{"DB", "T", "C", "x", "-u"}, "-u needs a user name"},
      {{"-u", "", "DB", "T", "C", "x"}, "-u needs a user name"},
      {{"DB", "T", "C", "-d"}, "-d needs a folder"},
      {{"DB", "T", "C", "-d", "out", "-k"}, "-k needs the key column"},
      {{"-d", "out", "DB", "T", "C"}, "-d needs -k KEY, the column whose value names each row"},
      {{"-d", "out", "-k", "id", "-o", "x", "DB", "T", "C"},
       "-o and --max-length go only with a single fetch"},
      {{"-d", "out", "-k", "id", "--max-length", "1", "DB", "T", "C"},
       "-o and --max-length go only with a single fetch"},
      {{"--check", "-o", "x", "DB", "T", "C", "x"},
       "-o and --max-length go only with a single fetch"},
      {{"-d", "out", "-k", "id", "DB", "T"},
       "expected DATABASE TABLE COLUMN [CONDITION], got 2 argument(s)"},
      {{"-d", "out", "-k", "id", "DB", "T", "C", "x", "y"},
       "expected DATABASE TABLE COLUMN [CONDITION], got 5 argument(s)"},
      {{"-d", "out", "-k", "id", "-j", "0", "DB", "T", "C"}, "-j needs a number from 1 to 64"},
      {{"-d", "out", "-k", "id", "-j", "65", "DB", "T", "C"}, "-j needs a number from 1 to 64"},
      {{"-d", "out", "-k", "id", "-j", "x", "DB", "T", "C"}, "-j needs a number from 1 to 64"},
      {{"-d", "out", "-k", "id", "DB", "T", "C", "-j"}, "-j needs a number from 1 to 64"},
      {{"-d", "out", "-k", "id", "DB", "T", "C", "--suffix"}, "--suffix needs a suffix"},
      {{"-d", "out", "-k", "id", "--suffix", "a/b", "DB", "T", "C"},
       "--suffix may hold only letters, digits, '.', '-' and '_'"},
      {{"-d", "out", "-k", "id", "--suffix", ".pdf.", "DB", "T", "C"},
       "--suffix may not end with '.'"},
      {{"-k", "id", "DB", "T", "C", "x"}, "-k goes only with -d DIR or --check"},
      {{"-j", "2", "DB", "T", "C", "x"}, "-j goes only with -d DIR, --check or --verify"},
      {{"-q", "DB", "T", "C", "x"}, "-q goes only with -d DIR, --check or --verify"},
      {{"--resume", "DB", "T", "C", "x"}, "--resume goes only with -d DIR"},
      {{"--suffix", ".x", "DB", "T", "C", "x"}, "--suffix goes only with -d DIR"},
      {{"--name", "n", "--check", "DB", "T", "C", "x"}, "--name goes only with -d DIR"},
      {{"--fan-out", "DB", "T", "C", "x"}, "--fan-out goes only with -d DIR"},
      {{"--no-sync", "--verify", "out"}, "--no-sync goes only with -d DIR"},
      {{"-d", "out", "-k", "id", "DB", "T", "C", "--name"}, "--name needs a column"},
      {{"-d", "out", "-k", "id", "--check", "DB", "T", "C"}, "--check does not go with -d"},
      {{"-d", "out", "-k", "id", "--verify", "DB", "T", "C"},
       "-d takes --verify only with --resume"},
      {{"--check", "DB", "T", "C"},
       "--check without -k needs the CONDITION that selects the one row to check"},
      {{"--check", "-k", "id", "DB", "T"},
       "expected DATABASE TABLE COLUMN [CONDITION], got 2 argument(s)"},
      {{"--verify"}, "expected --verify DIR, got 0 argument(s)"},
      {{"--verify", "a", "b"}, "expected --verify DIR, got 2 argument(s)"},
      {{"--verify", "-k", "id", "out"}, "--verify DIR takes only -j and -q"},
      {{"--verify", "-u", "bob", "out"}, "--verify DIR takes only -j and -q"},
  };
  for (const auto &c : cases) {
    std::vector<const char *> argv = {"lobfetch"};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    Options o;
    EXPECT_EQ(ParseArguments(static_cast<int>(argv.size()), argv.data(), &o), c.fault)
        << ::testing::PrintToString(c.args);
  }
}

// The help's words with each run of blanks and line ends made one blank.
std::string Flat(const std::string &text) {
  std::string flat;
  for (char c : text) {
    if (c == '\n' || c == ' ') {
      if (!flat.empty() && flat.back() != ' ') flat += ' ';
    } else {
      flat += c;
    }
  }
  return flat;
}

TEST(Help, FitsTheTerminalAndNamesEveryStatusAndLimit) {
  const std::string help = HelpText();
  std::istringstream lines(help);
  for (std::string line; std::getline(lines, line);) EXPECT_LE(line.size(), 78u) << line;
  EXPECT_EQ(help.rfind(UsageText(), 0), 0u);
  for (const std::string status : {"0", "1", "2", "128+N"})
    EXPECT_NE(help.find("\n  " + status + " "), std::string::npos) << status;
  const std::string flat = Flat(help);
  EXPECT_NE(flat.find("1 to " + std::to_string(MaxJobs)), std::string::npos);
  EXPECT_NE(flat.find("at most " + std::to_string(MaxKeyBytes) + " bytes"), std::string::npos);
  EXPECT_NE(flat.find("longer than " + std::to_string(MaxFileNameBytes) + " bytes"),
            std::string::npos);
  for (const char *option : {"--check", "--verify", "--name", "--fan-out", "--no-sync"})
    EXPECT_NE(help.find(std::string("\n  ") + option), std::string::npos) << option;
}

}  // namespace
