// lobfetch's command line: what each option sets, by either of its names,
// every refusal with the message that names it, and the help, the manual
// page and the completion that describe them.
#include <gtest/gtest.h>

#include <initializer_list>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "ExitStatus.h"
#include "Help.h"
#include "Limits.h"
#include "Manual.h"
#include "Options.h"

namespace {

// Parses `args` (after the program's name) into *o; the fault or "".
std::string Parse(std::initializer_list<const char *> args, Options *o) {
  // ParseArguments takes a count and an array laid out like main's, with the program's name in
  // slot 0, so an empty `args` still gives an argv of one entry. String literals live as long as
  // the program, so the bare pointers in Options can still be read once argv is gone.
  std::vector<const char *> argv = {"lobfetch"};
  argv.insert(argv.end(), args);
  return ParseArguments(static_cast<int>(argv.size()), argv.data(), o);
}

TEST(Options, ASingleFetch) {
  Options o;
  ASSERT_EQ(Parse({"-u", "bob", "--max-length", "7", "-o", "out.bin", "DB", "T", "C", "id = 1"},
                  &o), "");
  EXPECT_STREQ(o.user, "bob");
  // The flag is separate from the number because 0 is itself a limit that --max-length accepts, so
  // it could not also mean that none was given.
  EXPECT_TRUE(o.haveMaxLength);
  EXPECT_EQ(o.maxLength, 7u);
  EXPECT_STREQ(o.output, "out.bin");
  EXPECT_STREQ(o.database, "DB");
  EXPECT_STREQ(o.table, "T");
  EXPECT_STREQ(o.column, "C");
  EXPECT_STREQ(o.condition, "id = 1");
  EXPECT_EQ(o.dir, nullptr);

  Options dash;
  // 4294967295 is the top of the accepted range; the refusals below hold 4294967296, one more, as
  // the first value past it.
  ASSERT_EQ(Parse({"--max-length=4294967295", "-o", "-", "DB", "T", "C", "--", "-x"}, &dash), "")
      << "after --, '-x' is the condition; '-o -' standard output";
  EXPECT_EQ(dash.maxLength, 4294967295u);
  EXPECT_EQ(dash.output, nullptr);
  EXPECT_STREQ(dash.condition, "-x");
  // A lone "-" is an operand.
  Options lone;
  // Without the lone "-" there would be three operands, and a single fetch needs four. The empty
  // fault therefore shows that it was counted as an operand and not looked up as an option.
  EXPECT_EQ(Parse({"DB", "T", "C", "-"}, &lone), "");
  EXPECT_STREQ(lone.condition, "-");
}

TEST(Options, AnExport) {
  Options o;
  // The literal 64 is compared with MaxJobs below, so a change of that limit has to be carried
  // through here and in the refusals that spell out "from 1 to 64".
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
  // An export takes three operands or four. The fourth becomes the condition, and with three it
  // stays null, as above. Without -j there is one job.
  ASSERT_EQ(Parse({"-d", "out", "-k", "id", "DB", "T", "C", "id > 3"}, &condition), "");
  EXPECT_STREQ(condition.condition, "id > 3");
  EXPECT_EQ(condition.jobs, 1u);
}

TEST(Options, AnExportsNamesFanOutAndSyncing) {
  Options o;
  // A --verify without -d would take its folder from a lone operand. Here the folder comes from
  // -d, so the three operands remain database, table and column.
  ASSERT_EQ(Parse({"-d", "out", "-k", "id", "--name", "filename", "--fan-out", "--no-sync",
                   "--resume", "--verify", "DB", "T", "C"}, &o), "");
  EXPECT_STREQ(o.nameColumn, "filename");
  EXPECT_TRUE(o.fanOut);
  EXPECT_TRUE(o.noSync);
  EXPECT_TRUE(o.resume && o.verify);
  EXPECT_STREQ(o.dir, "out") << "with -d, --verify is the resume's";
}

TEST(Options, ACount) {
  Options o;
  // A count shares the key, name, suffix and encoding with an export but writes to no folder, so
  // dir has to stay null even though the other export settings are filled in.
  ASSERT_EQ(Parse({"--count", "-k", "id", "--name", "fn", "--suffix", ".pdf", "--encoding",
                   "cp1252", "-u", "bob", "DB", "T", "C", "id > 3"}, &o), "");
  EXPECT_EQ(o.run, Runs::Count);
  EXPECT_STREQ(o.keyColumn, "id");
  EXPECT_STREQ(o.nameColumn, "fn");
  EXPECT_EQ(o.suffix, ".pdf");
  EXPECT_STREQ(o.encoding, "cp1252");
  EXPECT_STREQ(o.condition, "id > 3");
  EXPECT_EQ(o.dir, nullptr);
}

// --resume -d DIR alone leaves DATABASE, TABLE, COLUMN and KEY to DIR's
// record; without --resume, or with only some operands, they are needed.
TEST(Options, AResumeFromDirAlone) {
  Options o;
  ASSERT_EQ(Parse({"--resume", "-d", "out", "--suffix", ".pdf"}, &o), "");
  EXPECT_EQ(o.run, Runs::Export);
  EXPECT_TRUE(o.resume);
  // The four are pointers, so one expression tests them together: a single one that is not null
  // makes it true and fails the check.
  EXPECT_FALSE(o.database || o.table || o.column || o.keyColumn);
  Options noResume, some;
  // These two ask just for some refusal, not for its wording. The first lacks the operands as well
  // as the key, and the second gives a key and two operands but no column, which --resume does not
  // excuse.
  EXPECT_NE(Parse({"-d", "out"}, &noResume), "");
  EXPECT_NE(Parse({"--resume", "-d", "out", "-k", "id", "DB", "T"}, &some), "");
}

TEST(Options, ACheckAndAVerify) {
  Options byKey;
  // A check has two forms. With -k the condition may be left out, as here; without -k a condition
  // is required, because it has to select the one row to check.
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
  // The lone operand of --verify lands in dir, the same field that -d fills for an export.
  ASSERT_EQ(Parse({"--verify", "-j", "8", "-q", "out"}, &verify), "");
  EXPECT_STREQ(verify.dir, "out");
  EXPECT_EQ(verify.jobs, 8u);
  EXPECT_TRUE(verify.quiet);
  EXPECT_FALSE(verify.reconcile);
  // --reconcile connects, as whom -u says.
  Options reconcile;
  ASSERT_EQ(Parse({"--verify", "--reconcile", "-u", "bob", "out"}, &reconcile), "");
  EXPECT_EQ(reconcile.run, Runs::Verify);
  EXPECT_TRUE(reconcile.reconcile);
  EXPECT_STREQ(reconcile.user, "bob");
}

TEST(Options, ProgressAndJsonGoWithEveryRunOfManyRows) {
  Options o;
  // 0 can stand for "not given" because the option accepts 1 to 86400 and refuses 0, so no command
  // line can ask for it.
  EXPECT_EQ(o.progressSeconds, 0u) << "not given: the default interval";
  ASSERT_EQ(Parse({"--verify", "--progress=1", "--json", "out"}, &o), "");
  EXPECT_EQ(o.progressSeconds, 1u);
  EXPECT_TRUE(o.json);
  Options most;
  // The string made by to_string lasts until the end of this statement, which covers the parse.
  // What is read afterwards is the number, not the text it came from.
  ASSERT_EQ(Parse({"--check", "--progress", std::to_string(MaxProgressSeconds).c_str(), "DB", "T",
                   "C", "x"}, &most), "");
  EXPECT_EQ(most.progressSeconds, MaxProgressSeconds);
}

TEST(Options, HelpAndVersionWinOverEverythingElse) {
  Options o;
  // Two operands would be refused for a fetch, and further down -d without a key would be refused
  // for an export. The empty fault shows that help and version are settled before those checks.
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
  // The quotes keep a null pointer apart from real text: null is written bare, an empty string as
  // '' and the word itself as 'null'.
  auto text = [](const char *s) { return s ? "'" + std::string(s) + "'" : std::string("null"); };
  std::ostringstream out;
  // Two parses are equal to the table test when this line is equal. A field that is not streamed
  // here takes no part in the comparison, so a new option's field has to be added.
  out << o.run << o.help << o.version << text(o.user) << text(o.database) << text(o.table)
      << text(o.column) << text(o.condition) << o.haveMaxLength << o.maxLength
      << text(o.output) << text(o.dir) << text(o.keyColumn) << text(o.nameColumn) << o.jobs
      << o.resume << o.verify << o.check << o.count << o.fanOut << o.noSync << o.quiet
      << o.progressSeconds << o.json << "'" << o.suffix
      << "'" << text(o.encoding);
  return out.str();
}

// The arguments of a good run of `kind`, but for the option `leftOut`.
std::vector<std::string> RunOf(unsigned kind, const std::string &leftOut) {
  // The options are spelled as OptionName gives them, the short name where there is one, because
  // `leftOut` comes from there. With "-d" left out of an export, "-k id" and the operands remain,
  // and the caller can add "--dir out" without being refused for giving it twice. An empty second
  // string marks an option without a value.
  const std::vector<std::pair<std::string, std::string>> options =
      kind == Runs::Export  ? std::vector<std::pair<std::string, std::string>>{{"-d", "out"},
                                                                               {"-k", "id"}}
      : kind == Runs::Check ? std::vector<std::pair<std::string, std::string>>{{"--check", ""},
                                                                               {"-k", "id"}}
      : kind == Runs::Count ? std::vector<std::pair<std::string, std::string>>{{"--count", ""},
                                                                               {"-k", "id"}}
      : kind == Runs::Verify ? std::vector<std::pair<std::string, std::string>>{{"--verify", ""}}
                             : std::vector<std::pair<std::string, std::string>>{};
  std::vector<std::string> args;
  for (const auto &option : options) {
    if (option.first == leftOut) continue;
    args.push_back(option.first);
    if (!option.second.empty()) args.push_back(option.second);
  }
  // Four operands suit each run but a verify: a fetch needs the condition, while an export, a
  // count and a check by key may have one.
  const std::vector<std::string> operands =
      kind == Runs::Verify ? std::vector<std::string>{"out"}
                           : std::vector<std::string>{"DB", "T", "C", "id > 1"};
  args.insert(args.end(), operands.begin(), operands.end());
  return args;
}

// argv points into the strings of `args`, so a caller that goes on to read text fields of *o must
// keep `args` alive. The callers that pass a temporary look at the returned fault and nothing
// else.
std::string Parse(const std::vector<std::string> &args, Options *o) {
  std::vector<const char *> argv = {"lobfetch"};
  for (const std::string &arg : args) argv.push_back(arg.c_str());
  return ParseArguments(static_cast<int>(argv.size()), argv.data(), o);
}

// `args` with `option` (and its value, unless empty) put first.
std::vector<std::string> With(std::vector<std::string> args,
                              std::initializer_list<std::string> option) {
  // `args` is the function's own copy, so one base run serves every spelling. Putting {"--dir",
  // "out"} in front of {"-k", "id", "DB", ...} keeps the value directly behind its option and
  // ahead of the operands.
  args.insert(args.begin(), option);
  return args;
}

TEST(OptionTable, EveryOptionHasALongFormThatTakesItsValueBothWays) {
  // A good value for each option that has one.
  const std::map<std::string, std::string> values = {
      {"--max-length", "7"}, {"--output", "f"}, {"--user", "bob"},       {"--dir", "out"},
      {"--key", "id"},       {"--name", "fn"},  {"--jobs", "3"},         {"--suffix", ".pdf"},
      {"--encoding", "cp1252"}, {"--progress", "5"}};
  for (const OptionEntry &entry : OptionTable()) {
    const std::string name = entry.longName;
    // Searching backwards from position 0 can match at the very start and nowhere else, so this
    // asks whether the name begins with "--".
    ASSERT_EQ(name.rfind("--", 0), 0u) << name;
    ASSERT_STREQ(OptionName(entry), entry.shortName ? entry.shortName : entry.longName);
    // An entry without run bits has no run to be tried in, and the search below would never find
    // one: `kind` would be shifted down to 0 and stay there. The same search relies on requiredIn,
    // when it is set, sharing a bit with runs.
    if (!entry.runs) continue;
    // A run that it goes with: the one that needs it, if any.
    unsigned kind = Runs::Fetch;
    while (!(entry.runs & kind) || (entry.requiredIn && !(entry.requiredIn & kind))) kind <<= 1;
    // The option under test is left out of its own run, since each spelling puts it back and a
    // second copy would be refused.
    const std::vector<std::string> args = RunOf(kind, OptionName(entry));
    // Each spelling of the option, to give the same parse.
    std::vector<std::vector<std::string>> spellings;
    if (!entry.value) {
      Options o;
      EXPECT_EQ(Parse(With(args, {name + "=x"}), &o), name + " takes no value");
      spellings.push_back(With(args, {name}));
      if (entry.shortName) {
        // "=" splits off a value for long names alone. "--quiet=x" is known as --quiet and refused
        // for its value, while "-q=x" is looked up whole, so the fault quotes all of it.
        EXPECT_EQ(Parse(With(args, {entry.shortName + std::string("=x")}), &o),
                  "unknown option '" + std::string(entry.shortName) + "=x'");
        spellings.push_back(With(args, {entry.shortName}));
      }
    } else {
      // A new option that takes a value needs a good one in `values`. Without it the test stops
      // here, before the at() below could throw.
      ASSERT_EQ(values.count(name), 1u) << name;
      const std::string value = values.at(name);
      spellings.push_back(With(args, {name, value}));
      spellings.push_back(With(args, {name + "=" + value}));
      if (entry.shortName) {
        Options o;
        EXPECT_EQ(Parse(With(args, {entry.shortName + ("=" + value)}), &o),
                  "unknown option '" + std::string(entry.shortName) + "=" + value + "'")
            << name;
        spellings.push_back(With(args, {entry.shortName, value}));
      }
    }
    // The first spelling is the long name, with its value as a separate argument if it has one;
    // the others are measured against it. `spellings` outlives both parses, so the pointers in
    // `first` stay good.
    Options first;
    ASSERT_EQ(Parse(spellings[0], &first), "") << name;
    EXPECT_NE(Described(first), Described(Options())) << name << " set nothing";
    for (const std::vector<std::string> &spelling : spellings) {
      Options o;
      ASSERT_EQ(Parse(spelling, &o), "") << ::testing::PrintToString(spelling);
      EXPECT_EQ(Described(o), Described(first)) << ::testing::PrintToString(spelling);
    }
  }
}

TEST(Options, TheLongFormsOfARun) {
  Options o;
  // Values joined by "=" and values in the next argument are mixed in one command line, so neither
  // form may disturb how the arguments after it are read.
  ASSERT_EQ(Parse({"--dir=out", "--key", "id", "--jobs=4", "--quiet", "--user", "bob", "DB", "T",
                   "C"}, &o), "");
  EXPECT_EQ(o.run, Runs::Export);
  EXPECT_STREQ(o.dir, "out");
  EXPECT_STREQ(o.keyColumn, "id");
  EXPECT_EQ(o.jobs, 4u);
  EXPECT_TRUE(o.quiet);
  EXPECT_STREQ(o.user, "bob");
  Options fetch;
  ASSERT_EQ(Parse({"--output=-", "DB", "T", "C", "x"}, &fetch), "");
  EXPECT_EQ(fetch.output, nullptr) << "--output=- is standard output, as -o - is";
}

// The whole message is compared, so rewording one means changing it here. An option takes the next
// argument whatever it looks like: in "--max-length -1" the fault is about '-1', and in "--verify
// --progress out" the folder is taken for the number. For a repeat, the later spelling is named:
// "-d x1 --dir x2" blames --dir. Repeats are refused even for help, as "-h --help" shows.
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
      {{"-k", "id", "DB", "T", "C", "x"}, "-k goes only with -d DIR, --check or --count"},
      {{"-j", "2", "DB", "T", "C", "x"}, "-j goes only with -d DIR, --check or --verify"},
      {{"-q", "DB", "T", "C", "x"}, "-q goes only with -d DIR, --check or --verify"},
      {{"--resume", "DB", "T", "C", "x"}, "--resume goes only with -d DIR"},
      {{"--suffix", ".x", "DB", "T", "C", "x"}, "--suffix goes only with -d DIR or --count"},
      {{"--name", "n", "--check", "DB", "T", "C", "x"}, "--name goes only with -d DIR or --count"},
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
      {{"--verify", "-k", "id", "out"}, "-k goes only with -d DIR, --check or --count"},
      {{"--verify", "-u", "bob", "out"}, "-u goes only with a single fetch, -d DIR, --check or --count"},
      {{"--check", "--verify", "out"}, "--check does not go with --verify"},
      {{"--count", "DB", "T", "C"}, "--count needs -k KEY, the key column"},
      {{"--count", "-k", "id", "-d", "out", "DB", "T", "C"}, "--count does not go with -d"},
      {{"--count", "-k", "id", "--check", "DB", "T", "C"}, "--count does not go with --check"},
      {{"--count", "--verify", "out"}, "--count does not go with --verify"},
      {{"--count", "-k", "id", "-j", "2", "DB", "T", "C"},
       "-j goes only with -d DIR, --check or --verify"},
      {{"--count", "-k", "id", "--fan-out", "DB", "T", "C"}, "--fan-out goes only with -d DIR"},
      {{"--count", "-k", "id", "DB", "T"},
       "expected DATABASE TABLE COLUMN [CONDITION], got 2 argument(s)"},
      {{"--count=1", "-k", "id", "DB", "T", "C"}, "--count takes no value"},
      {{"--reconcile", "-d", "out", "-k", "id", "--resume", "--verify", "DB", "T", "C"},
       "--reconcile goes only with --verify"},
      {{"--reconcile", "DB", "T", "C", "x"}, "--reconcile goes only with --verify"},
      {{"-d", "x1", "-d", "x2", "-k", "id", "DB", "T", "C"}, "-d is given twice"},
      {{"-q", "--verify", "-q", "out"}, "-q is given twice"},
      {{"--name=a", "--name", "b", "-d", "o", "-k", "id", "DB", "T", "C"},
       "--name is given twice"},
      {{"-h", "--help"}, "--help is given twice"},
      {{"--frobnicate=1", "DB", "T", "C", "x"}, "unknown option '--frobnicate'"},
      {{"--suffix=a/b", "-d", "out", "-k", "id", "DB", "T", "C"},
       "--suffix may hold only letters, digits, '.', '-' and '_'"},
      {{"--name=", "-d", "out", "-k", "id", "DB", "T", "C"}, "--name needs a column"},
      // A refusal names the option as it was given.
      {{"DB", "T", "C", "x", "--output"}, "--output needs a file name"},
      {{"--output=", "DB", "T", "C", "x"}, "--output needs a file name"},
      {{"--user=", "DB", "T", "C", "x"}, "--user needs a user name"},
      {{"--dir", "", "-k", "id", "DB", "T", "C"}, "--dir needs a folder"},
      {{"--dir=out", "DB", "T", "C"}, "-d DIR needs -k KEY, the key column"},
      {{"-d", "out", "-k", "id", "--jobs=0", "DB", "T", "C"},
       "--jobs needs a number from 1 to 64"},
      {{"--key", "id", "DB", "T", "C", "x"}, "--key goes only with -d DIR, --check or --count"},
      {{"--quiet", "DB", "T", "C", "x"}, "--quiet goes only with -d DIR, --check or --verify"},
      {{"--verify", "--user=bob", "out"},
       "--user goes only with a single fetch, -d DIR, --check or --count"},
      {{"-d", "x1", "--dir", "x2", "-k", "id", "DB", "T", "C"}, "--dir is given twice"},
      {{"--quiet", "--verify", "-q", "out"}, "-q is given twice"},
      {{"--quiet=yes", "--verify", "out"}, "--quiet takes no value"},
      // A single fetch writes the value to standard output: no summary there.
      {{"--json", "DB", "T", "C", "x"}, "--json goes only with -d DIR, --check or --verify"},
      {{"--progress=5", "DB", "T", "C", "x"},
       "--progress goes only with -d DIR, --check or --verify"},
      {{"--verify", "--progress=0", "out"}, "--progress needs a number of seconds from 1 to 86400"},
      {{"--verify", "--progress=86401", "out"},
       "--progress needs a number of seconds from 1 to 86400"},
      {{"--verify", "--progress=1s", "out"},
       "--progress needs a number of seconds from 1 to 86400"},
      {{"--verify", "--progress", "out"}, "--progress needs a number of seconds from 1 to 86400"},
      {{"--out", "f", "DB", "T", "C", "x"}, "unknown option '--out'"},
  };
  // Each case gets fresh Options, so nothing set by one refused command line reaches the next, and
  // a mismatch is reported without stopping the rest.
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
      // A blank is added just after a character that is not one, so "1 to\n      64" becomes "1 to
      // 64". Blanks at the start vanish, and a run at the end leaves a single one.
      if (!flat.empty() && flat.back() != ' ') flat += ' ';
    } else {
      flat += c;
    }
  }
  return flat;
}

TEST(Help, FitsTheTerminalAndNamesEveryOptionAndStatus) {
  const std::string help = HelpText();
  std::istringstream lines(help);
  // getline drops the line end, so the 78 counts the visible characters alone.
  for (std::string line; std::getline(lines, line);) EXPECT_LE(line.size(), 78u) << line;
  EXPECT_EQ(help.rfind(UsageText(), 0), 0u);
  // The line end, two blanks and the blank after it pin the status to the start of a list entry; a
  // bare "1" would also be found inside other numbers.
  for (const std::string status : {"0", "1", "2", "128+N"})
    EXPECT_NE(help.find("\n  " + status + " "), std::string::npos) << status;
  // The help is wrapped, so the phrase may be split over two lines; it is looked up in the
  // flattened text. The number comes from MaxJobs, which ties the help to the limit that is
  // enforced.
  EXPECT_NE(Flat(help).find("1 to " + std::to_string(MaxJobs)), std::string::npos);
  // Every option of the table, each with its names in its section's list,
  // and in a usage line.
  for (const OptionEntry &entry : OptionTable()) {
    // This is how a list entry must begin: "-d, --dir" for an option with both names, the long
    // name alone otherwise.
    const std::string names =
        entry.shortName ? std::string(entry.shortName) + ", " + entry.longName : entry.longName;
    EXPECT_NE(help.find(std::string("\n  ") + names), std::string::npos) << names;
    // Options that belong to no run need a place in the lists but not in a usage line.
    if (entry.runs) {
      EXPECT_NE(UsageText().find(OptionName(entry)), std::string::npos) << names;
    }
  }
#ifdef _WIN32
  // What holds on Windows: no signals by their POSIX names, no SQLite client.
  for (const char *word : {"SIGTERM", "SIGHUP", "SQLite", "man lobfetch"})
    EXPECT_EQ(help.find(word), std::string::npos) << word;
#endif
}

// The manual page's text with roff's escapes of '-' and '\' undone.
std::string Unescaped(const std::string &page) {
  std::string text;
  // One pass from left to right, so a backslash just produced is not read again: `\e-` becomes
  // `\-` and stays so, where replacing one escape after the other could turn it into "-".
  for (size_t i = 0; i < page.size(); ++i) {
    // The pattern is two characters, a backslash and a dash, so `\-\-dir` comes out as "--dir". At
    // the last character compare sees just the one that is left, which cannot match. The extra
    // step of i passes over the escape's second character.
    if (page.compare(i, 2, "\\-") == 0) {
      text += '-';
      ++i;
    } else if (page.compare(i, 2, "\\e") == 0) {
      text += '\\';
      ++i;
    } else {
      text += page[i];
    }
  }
  return text;
}

TEST(Manual, HoldsEveryOptionsWholeTextAndEveryLimit) {
  const std::string page = ManualPage();
  // The options' texts are looked up with the escapes undone, because they are kept as plain text;
  // the check for requests below needs the page as roff reads it.
  const std::string text = Unescaped(page);
  for (const OptionEntry &entry : OptionTable()) {
    EXPECT_NE(text.find(entry.longName), std::string::npos) << entry.longName;
    // The help text has to appear in one piece, so the page may not break its lines anywhere the
    // table's text does not.
    EXPECT_NE(text.find(entry.help), std::string::npos) << entry.longName;
  }
  EXPECT_NE(text.find("at most " + std::to_string(MaxKeyBytes) + " bytes"), std::string::npos);
  EXPECT_NE(text.find("longer than " + std::to_string(MaxFileNameBytes) + " bytes"),
            std::string::npos);
  // No line of the text that roff would take for a request: only the
  // page's own requests start with '.'.
  const std::set<std::string> requests = {".TH", ".nh", ".ad", ".SH", ".SS", ".TP",
                                          ".PP", ".B",  ".nf", ".fi"};
  std::istringstream lines(page);
  for (std::string line; std::getline(lines, line);) {
    // roff takes a line that starts with "." or "'" as a request. The set holds names with "."
    // alone, so a line that starts with "'" fails whatever follows. The test for an empty line
    // comes first because such a line has no first character to look at.
    if (!line.empty() && (line[0] == '.' || line[0] == '\'')) {
      // The name runs up to the first blank. For a request without arguments, such as ".nf", find
      // returns npos and substr takes the whole line.
      EXPECT_EQ(requests.count(line.substr(0, line.find(' '))), 1u) << line;
    }
  }
}

}  // namespace
