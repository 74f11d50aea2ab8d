// lobfetch's command line: what each option sets, every refusal with the
// message that names it, and the help text that describes them.
#include <gtest/gtest.h>

#include <initializer_list>
#include <map>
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
  EXPECT_STREQ(o.dir, "out") << "with -d, --verify is the resume's";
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
  EXPECT_STREQ(verify.dir, "out");
  EXPECT_EQ(verify.jobs, 8u);
  EXPECT_TRUE(verify.quiet);
}

TEST(Options, HelpAndVersionWinOverEverythingElse) {
  Options o;
  EXPECT_EQ(Parse({"--help", "too", "few"}, &o), "");
  EXPECT_TRUE(o.help);
  Options h;
  EXPECT_EQ(Parse({"-h"}, &h), "");
  EXPECT_TRUE(h.help);
  Options v;
  EXPECT_EQ(Parse({"-d", "out", "--version"}, &v), "");
  EXPECT_TRUE(v.version);
}

// Everything the parser sets, on one line, to compare two parses.
std::string Described(const Options &o) {
  auto text = [](const char *s) { return s ? "'" + std::string(s) + "'" : std::string("null"); };
  std::ostringstream out;
  out << o.run << o.help << o.version << text(o.user) << text(o.database) << text(o.table)
      << text(o.column) << text(o.condition) << o.haveMaxLength << o.maxLength
      << text(o.output) << text(o.dir) << text(o.keyColumn) << text(o.nameColumn) << o.jobs
      << o.resume << o.verify << o.check << o.fanOut << o.noSync << o.quiet << "'" << o.suffix
      << "'" << text(o.encoding);
  return out.str();
}

// The arguments of a good run of `kind`, but for the option `leftOut`.
std::vector<std::string> RunOf(unsigned kind, const std::string &leftOut) {
  const std::vector<std::pair<std::string, std::string>> options =
      kind == Runs::Export  ? std::vector<std::pair<std::string, std::string>>{{"-d", "out"},
                                                                               {"-k", "id"}}
      : kind == Runs::Check ? std::vector<std::pair<std::string, std::string>>{{"--check", ""},
                                                                               {"-k", "id"}}
      : kind == Runs::Verify ? std::vector<std::pair<std::string, std::string>>{{"--verify", ""}}
                             : std::vector<std::pair<std::string, std::string>>{};
  std::vector<std::string> args;
  for (const auto &option : options) {
    if (option.first == leftOut) continue;
    args.push_back(option.first);
    if (!option.second.empty()) args.push_back(option.second);
  }
  const std::vector<std::string> operands =
      kind == Runs::Verify ? std::vector<std::string>{"out"}
                           : std::vector<std::string>{"DB", "T", "C", "id > 1"};
  args.insert(args.end(), operands.begin(), operands.end());
  return args;
}

std::string Parse(const std::vector<std::string> &args, Options *o) {
  std::vector<const char *> argv = {"lobfetch"};
  for (const std::string &arg : args) argv.push_back(arg.c_str());
  return ParseArguments(static_cast<int>(argv.size()), argv.data(), o);
}

TEST(OptionTable, EveryLongOptionTakesItsValueBothWaysAndAFlagTakesNone) {
  // A good value for each option that has one.
  const std::map<std::string, std::string> values = {
      {"--max-length", "7"}, {"-o", "f"}, {"-u", "bob"}, {"-d", "out"}, {"-k", "id"},
      {"--name", "fn"},      {"-j", "3"}, {"--suffix", ".pdf"}, {"--encoding", "cp1252"}};
  for (const OptionEntry &entry : OptionTable()) {
    if (!entry.runs) continue;
    unsigned kind = Runs::Fetch;
    while (!(entry.runs & kind)) kind <<= 1;
    std::vector<std::string> args = RunOf(kind, entry.name);
    const std::string name = entry.name;
    if (!entry.value) {
      Options o;
      args.insert(args.begin(), name + "=x");
      EXPECT_EQ(Parse(args, &o), name.rfind("--", 0) == 0 ? name + " takes no value"
                                                          : "unknown option '" + name + "=x'");
      continue;
    }
    ASSERT_EQ(values.count(name), 1u) << name;
    const std::string value = values.at(name);
    std::vector<std::string> apart = args, joined = args;
    apart.insert(apart.begin(), {name, value});
    joined.insert(joined.begin(), name + "=" + value);
    Options a, j;
    ASSERT_EQ(Parse(apart, &a), "") << name;
    if (name.rfind("--", 0) != 0) {
      EXPECT_EQ(Parse(joined, &j), "unknown option '" + name + "=" + value + "'") << name;
      continue;
    }
    ASSERT_EQ(Parse(joined, &j), "") << name;
    EXPECT_EQ(Described(a), Described(j)) << name;
    EXPECT_NE(Described(a), Described(Options())) << name << " set nothing";
  }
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
      {{"-d", "out", "DB", "T", "C"}, "-d DIR needs -k KEY, the key column"},
      {{"-d", "out", "-k", "id", "-o", "x", "DB", "T", "C"}, "-o goes only with a single fetch"},
      {{"-d", "out", "-k", "id", "--max-length", "1", "DB", "T", "C"},
       "--max-length goes only with a single fetch"},
      {{"--check", "-o", "x", "DB", "T", "C", "x"}, "-o goes only with a single fetch"},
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
      {{"--verify", "-k", "id", "out"}, "-k goes only with -d DIR or --check"},
      {{"--verify", "-u", "bob", "out"}, "-u goes only with a single fetch, -d DIR or --check"},
      {{"--check", "--verify", "out"}, "--check does not go with --verify"},
      {{"-d", "x1", "-d", "x2", "-k", "id", "DB", "T", "C"}, "-d is given twice"},
      {{"-q", "--verify", "-q", "out"}, "-q is given twice"},
      {{"--name=a", "--name", "b", "-d", "o", "-k", "id", "DB", "T", "C"},
       "--name is given twice"},
      {{"-h", "--help"}, "--help is given twice"},
      {{"--frobnicate=1", "DB", "T", "C", "x"}, "unknown option '--frobnicate'"},
      {{"--suffix=a/b", "-d", "out", "-k", "id", "DB", "T", "C"},
       "--suffix may hold only letters, digits, '.', '-' and '_'"},
      {{"--name=", "-d", "out", "-k", "id", "DB", "T", "C"}, "--name needs a column"},
  };
  for (const auto &c : cases) {
    Options o;
    EXPECT_EQ(Parse(std::vector<std::string>(c.args.begin(), c.args.end()), &o), c.fault)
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
  // Every option of the table, each in its section's list and in a usage
  // line.
  for (const OptionEntry &entry : OptionTable()) {
    const std::string name = entry.alias ? std::string(entry.alias) + ", " + entry.name : entry.name;
    EXPECT_NE(help.find(std::string("\n  ") + name), std::string::npos) << name;
    if (entry.runs) {
      EXPECT_NE(UsageText().find(entry.name), std::string::npos) << name;
    }
  }
}

}  // namespace
