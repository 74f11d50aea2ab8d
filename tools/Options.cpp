// The options are one table: each entry's names, value, the kinds of run it
// goes with, how it is taken and its help, short and long. The parser reads every option
// into Options, then decides the kind of run from -d, --check and --verify
// and refuses, naming it, an option that does not go with that kind.
#include "Options.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "Encoding.h"
#include "Files.h"
#include "Libraries.h"
#include "Limits.h"
#include "Password.h"
#include "Text.h"
#include "export/NameRules.h"

namespace {

// A whole number from 0 to UINT32_MAX, digits only.
bool ParseNumber(const char *text, uint32_t *value) {
  // An empty text would pass the digit loop below and be read as 0.
  if (!*text) return false;
  // strtoull itself would accept leading spaces and a sign, and would wrap "-1" round to a huge
  // number, so anything but digits is refused first. Leading zeros are fine: "007" is 7.
  for (const char *p = text; *p; ++p)
    if (*p < '0' || *p > '9') return false;
  // strtoull sets errno only on failure and never clears it, so an older ERANGE would otherwise be
  // taken for this call's.
  errno = 0;
  const unsigned long long n = std::strtoull(text, nullptr, 10);
  // 4294967295 is still accepted and 4294967296 is not. The number is read in a wider type so that
  // it can be compared before it is narrowed; on a refusal *value keeps what it had.
  if (errno == ERANGE || n > UINT32_MAX) return false;
  *value = static_cast<uint32_t>(n);
  return true;
}

// Builds the fault from the entry's `needs` words and the name the user typed: "-j needs a number
// from 1 to 64", or the same with --jobs.
std::string Needs(const OptionEntry &self, const std::string &named) {
  return named + " needs " + self.needs;
}

// A value that may not be empty, into *out.
std::string Text(const OptionEntry &self, const std::string &named, const char *value,
                 const char **out) {
  // On success *out points at the argument itself and not at a copy, so argv has to outlive the
  // Options.
  if (!*value) return Needs(self, named);
  *out = value;
  return "";
}

// A flag, into *out.
std::string Flag(bool *out) {
  *out = true;
  // An empty string means no fault, here as in every `take`, in ChooseRun, CheckRun and
  // ParseArguments.
  return "";
}

// Lets the help texts and messages take their numbers from Limits.h, so that they change together
// with the checks.
std::string Limit(size_t n) { return std::to_string(n); }

// The name an option was given by, as each entry's `take` receives it.
using Named = const std::string &;

// The table is built on the first call and kept until the program ends. Its help texts call
// functions such as DefaultEncodingName, which therefore run at first use and not during static
// initialization. Find returns pointers into it and CheckRun compares entries by address, so it
// must not be copied or changed.
const std::vector<OptionEntry> &Table() {
  // Count is not among these, so --jobs, --quiet, --progress and --json are refused with --count.
  constexpr unsigned ManyRows = Runs::Export | Runs::Check | Runs::Verify;
  // What names an export's files, which --count counts too.
  constexpr unsigned Naming = Runs::Export | Runs::Count;
  static const std::vector<OptionEntry> table = {
      {nullptr, "--max-length", "N", "a number", Runs::Fetch, 0, HelpSection::Fetch,
       [](const OptionEntry &, Named named, const char *n, Options *o) -> std::string {
         // This lambda names its return type because its two returns differ, a std::string and a
         // literal; the others return std::string on each path.
         if (!ParseNumber(n, &o->maxLength))
           return named + " must be a whole number from 0 to 4294967295, not '" + n + "'";
         // A separate flag is needed because 0 is a valid length: --max-length 0 is not the same
         // as no --max-length.
         o->haveMaxLength = true;
         return "";
       },
       "write at most N bytes (0 to 4294967295)",
       "write at most N bytes (0 to 4294967295); without it the whole value, at the length the "
       "database reports"},
      {"-o", "--output", "FILE", "a file name", Runs::Fetch, 0, HelpSection::Fetch,
       [](const OptionEntry &self, Named named, const char *file, Options *o) {
         // Text stores the pointer first, and the next line takes it back for "-", so that a null
         // output stands for standard output whether -o was left out or given as "-".
         const std::string fault = Text(self, named, file, &o->output);
         if (std::strcmp(file, "-") == 0) o->output = nullptr;
         return fault;
       },
       "write to FILE, replaced once whole (\"-o -\": stdout)",
       "write to FILE instead of standard output; \"-o -\" is standard output. Once the value "
       "was fetched it goes to a new file in FILE's folder, which replaces FILE when every byte "
       "is written and on the disk, so a failed fetch or write leaves FILE as it was. FILE's "
       "folder must be writable. " + std::string(ReplacementHelp)},
      {"-u", "--user", "USER", "a user name",
       Runs::Fetch | Runs::Export | Runs::Check | Runs::Count | Runs::Reconcile, 0,
       HelpSection::Shared,
       [](const OptionEntry &self, Named named, const char *user, Options *o) {
         // Taken by each run that connects. A plain --verify does not, so the entry has the
         // Reconcile bit in place of Verify, and CheckRun adds that bit when --reconcile is given.
         return Text(self, named, user, &o->user);
       },
       "connect as USER (password: LOBFETCH_PASSWORD, or asked)",
       "connect as USER. The password is taken from the environment variable "
       "LOBFETCH_PASSWORD, or asked for without echo when that is unset and standard input is a "
       "terminal; otherwise there is none and the connect string is DATABASE/USER. It is never "
       "printed. When the input ends at the prompt (" + std::string(EndOfInputKeys) +
       "), lobfetch stops without connecting."},
      {"-h", "--help", nullptr, "", 0, 0, HelpSection::Other,
       [](const OptionEntry &, Named, const char *, Options *o) { return Flag(&o->help); },
       "this text", "the usage and the options in short"},
      {nullptr, "--version", nullptr, "", 0, 0, HelpSection::Other,
       [](const OptionEntry &, Named, const char *, Options *o) { return Flag(&o->version); },
       "lobfetch's version", "lobfetch's version"},
      {"-d", "--dir", "DIR", "a folder", Runs::Export, Runs::Export, HelpSection::Export,
       [](const OptionEntry &self, Named named, const char *dir, Options *o) {
         // ChooseRun takes a non-null `dir` as the sign of an export. --verify DIR fills the same
         // field, but only later, in CheckRun.
         return Text(self, named, dir, &o->dir);
       },
       "export every row's value to a file in DIR, new or empty",
       "export COLUMN (a long column) of every row of TABLE (where CONDITION, when given) to "
       "files in DIR: a new or empty folder, or with --resume one that holds an export of the "
       "same source, which DIR/source.tsv records. Each row's value is read as the client "
       "streams it, by its key, and written to a new file that takes its name only once "
       "complete. DIR/manifest.tsv lists each file (key, file, bytes, SHA-256) once it and its "
       "name are on the disk, DIR/errors.tsv the rows that failed and were not exported since "
       "(key, message, run), and DIR/runs.tsv each run (its CONDITION, start and end, and the "
       "rows it selected, exported, skipped and failed). No link in DIR is followed, and one "
       "run at a time works in it (DIR/lobfetch.lock)."},
      {nullptr, "--count", nullptr, "", Runs::Count, Runs::Count, HelpSection::Export,
       [](const OptionEntry &, Named, const char *, Options *o) { return Flag(&o->count); },
       "count what -d would take, and what stops it, making no folder",
       "count what an export of the same arguments would take, without DIR and making no "
       "folder: its rows, the rows whose key is NULL or selects no row, the keys that stand "
       "twice and those the database holds equal to others, each with the statement that "
       "finds them, and with --name the files that would be named with their key's hash (their "
       "names equal where case is ignored, or too long; --suffix and --encoding as -d takes "
       "them). One line a figure on standard error; exit 0 when every row can be "
       "exported, 1 when some cannot (a NULL or unusable key, keys that stand twice), 2 when "
       "it cannot count."},
      {"-k", "--key", "KEY", "the key column", Runs::Export | Runs::Check | Runs::Count,
       Runs::Export | Runs::Count,
       HelpSection::Export,
       [](const OptionEntry &self, Named named, const char *key, Options *o) {
         // Stays null without -k. Export and Count require it, unless an export is resumed from
         // its record; for a check, null means the one row that CONDITION selects.
         return Text(self, named, key, &o->keyColumn);
       },
       "the unique column whose value names each row",
       "the column whose value names each row: unique, not long, at most " + Limit(MaxKeyBytes) +
           " bytes; the table's primary key is the one sure choice"},
      {nullptr, "--name", "COLUMN", "a column", Naming, 0, HelpSection::Export,
       [](const OptionEntry &self, Named named, const char *name, Options *o) {
         return Text(self, named, name, &o->nameColumn);
       },
       "name each file from COLUMN of its row",
       "name each file from COLUMN of its row (such as its original file name), its extension "
       "kept, at most " + Limit(MaxKeyBytes) + " bytes; a NULL name falls back to the key"},
      {nullptr, "--encoding", "NAME", "an encoding", Naming | Runs::Check, 0, HelpSection::Export,
       [](const OptionEntry &self, Named named, const char *name, Options *o) {
         return Text(self, named, name, &o->encoding);
       },
       "the database's encoding of keys and names (" + DefaultEncodingName() + ")",
       "read keys and names as text in NAME, the database's encoding: utf-8, or a code page "
       "such as cp1252 or cp1251, to name files in their own letters and to show keys in "
       "messages, the manifest and errors.tsv as text (" + DefaultEncodingName() +
           " without it)"},
      {nullptr, "--fan-out", nullptr, "", Runs::Export, 0, HelpSection::Export,
       [](const OptionEntry &, Named, const char *, Options *o) { return Flag(&o->fanOut); },
       "put each file in DIR/XX/, by its key's SHA-256",
       "put each file in a subfolder named by the first two hex digits of its key's SHA-256: "
       "DIR/3f/NAME"},
      {"-j", "--jobs", "N", "a number from 1 to " + Limit(MaxJobs), ManyRows, 0,
       HelpSection::Shared,
       [](const OptionEntry &self, Named named, const char *n, Options *o) {
         // Parsed into a local first, so that o->jobs changes only for a number in range. "0" is a
         // valid number to ParseNumber and is refused by the lower bound; 64 is the last one
         // accepted.
         uint32_t jobs = 0;
         if (!ParseNumber(n, &jobs) || jobs < 1 || jobs > MaxJobs) return Needs(self, named);
         o->jobs = jobs;
         // Needs returns a std::string, and a lambda without a named return type must return the
         // same type everywhere, so a plain "" would not compile here.
         return std::string();
       },
       "N connections at once (1 to " + Limit(MaxJobs) + ")",
       "N connections at once (1 to " + Limit(MaxJobs) + "; 1 without it)"},
      {nullptr, "--resume", nullptr, "", Runs::Export, 0, HelpSection::Export,
       [](const OptionEntry &, Named, const char *, Options *o) { return Flag(&o->resume); },
       "go on with the export in DIR",
       "go on with the export in DIR: skip each key whose file the manifest lists at its size; "
       "with --verify, also at its SHA-256. Without it a DIR that holds a manifest is refused. "
       "Given no DATABASE TABLE COLUMN, it takes them, KEY and the options that name the files "
       "from DIR/source.tsv; the options given are checked against it."},
      {nullptr, "--suffix", "SUFFIX", "a suffix", Naming, 0, HelpSection::Export,
       [](const OptionEntry &, Named, const char *suffix, Options *o) {
         // Stored before it is judged; if SuffixProblem returns a fault, ParseArguments stops with
         // it and goes no further.
         o->suffix = suffix;
         return SuffixProblem(o->suffix);
       },
       "added to every file's name, such as .pdf", "added to every file's name, such as .pdf"},
      {nullptr, "--no-sync", nullptr, "", Runs::Export, 0, HelpSection::Export,
       [](const OptionEntry &, Named, const char *, Options *o) { return Flag(&o->noSync); },
       "list files without waiting for the disk",
       "list files without waiting for them to reach the disk: quicker, but after a power cut "
       "the manifest may list files that are not whole"},
      {"-q", "--quiet", nullptr, "", ManyRows, 0, HelpSection::Shared,
       [](const OptionEntry &, Named, const char *, Options *o) { return Flag(&o->quiet); },
       "no progress line", "no progress line, on a terminal or in a log"},
      {nullptr, "--progress", "N", "a number of seconds from 1 to " + Limit(MaxProgressSeconds),
       ManyRows, 0, HelpSection::Shared,
       [](const OptionEntry &self, Named named, const char *n, Options *o) {
         // Same pattern as --jobs, with 1 to 86400 as the range; the entry's `needs` text, built
         // from the same limit, serves as the message for letters, 0 and too large numbers alike.
         uint32_t seconds = 0;
         if (!ParseNumber(n, &seconds) || seconds < 1 || seconds > MaxProgressSeconds)
           return Needs(self, named);
         o->progressSeconds = seconds;
         return std::string();
       },
       "in a log, a progress line every N s (" + Limit(DefaultProgressSeconds) + ")",
       "where standard error is no terminal (a log, a pipe), write the progress line as a "
       "line of its own every N seconds (1 to " + Limit(MaxProgressSeconds) + "; " +
           Limit(DefaultProgressSeconds) + " without it); on a terminal it is drawn in place "
           "a few times a second whatever N is"},
      {nullptr, "--json", nullptr, "", ManyRows, 0, HelpSection::Shared,
       [](const OptionEntry &, Named, const char *, Options *o) { return Flag(&o->json); },
       "the summary as JSON on stdout, too",
       "at the end, write the summary to standard output as well, as one JSON object on a line "
       "of its own, whose members docs/lobfetch.md describes; the summary on standard error "
       "stays"},
      {nullptr, "--check", nullptr, "", Runs::Check, Runs::Check, HelpSection::Check,
       [](const OptionEntry &, Named, const char *, Options *o) { return Flag(&o->check); },
       "compare each value through " + std::string(LibraryFileName) + " and the client",
       "fetch each row's value twice, through " + std::string(LibraryFileName) +
           " as hosts do and as the client streams it, and compare the bytes; with -k every row "
           "(where CONDITION), named by its key; without it, the one row CONDITION selects. "
           "Writes nothing to disk."},
      {nullptr, "--verify", nullptr, "", Runs::Export | Runs::Verify, Runs::Verify,
       HelpSection::Verify,
       [](const OptionEntry &, Named, const char *, Options *o) { return Flag(&o->verify); },
       "check each file of DIR/manifest.tsv: size, SHA-256",
       "read every file DIR/manifest.tsv lists again and check its size and SHA-256; name every "
       "file missing or changed, every file in DIR the manifest does not name, each part "
       "DIR/runs.tsv records whose last run did not end, and every row DIR/errors.tsv names "
       "that was never exported"},
      {nullptr, "--reconcile", nullptr, "", Runs::Verify, 0, HelpSection::Verify,
       [](const OptionEntry &, Named, const char *, Options *o) { return Flag(&o->reconcile); },
       "also list the rows in the database: each without a file, each file of none",
       "also connect to DATABASE as DIR/source.tsv records it (with -u USER as an export "
       "connects) and list the keys that its TABLE and each CONDITION DIR/runs.tsv records "
       "select now, as the export lists them; name every key that has no file in the manifest "
       "and every file whose key the database no longer selects, keys compared byte for byte"},
  };
  // The order of the entries matters to readers only: the manual lists each section's options in
  // it, and CheckRun reports the first required option that is missing.
  return table;
}

// Names must match in full. "--out" is not short for --output, and "-j4" or "-qh" is unknown,
// since short options are neither joined to a value nor to each other. The result is null for an
// unknown name.
const OptionEntry *Find(const std::string &name) {
  for (const OptionEntry &entry : Table())
    if (name == entry.longName || (entry.shortName && name == entry.shortName)) return &entry;
  return nullptr;
}

// The runs that a refused option is said to go with, in the order the message names them.
// Reconcile is left out because it is no run but an extra bit for --verify, and RunName would call
// it a single fetch.
constexpr unsigned AllRuns[] = {Runs::Fetch, Runs::Export, Runs::Check, Runs::Verify,
                                Runs::Count};

// The kind of run -d, --check, --count and --verify ask for, or the fault
// when they do not go together.
std::string ChooseRun(Options *o) {
  // Refusals come before the choice, and the first one found is reported. With several partners
  // given, the message names -d before --check and --check before --verify.
  if (o->count && (o->dir || o->check || o->verify))
    return std::string("--count does not go with ") +
           (o->dir ? "-d" : o->check ? "--check" : "--verify");
  if (o->dir && o->check) return "--check does not go with -d";
  // With --resume the pair is an export that also checks the hashes of the files it skips, so
  // `verify` stays set while the run becomes Export.
  if (o->dir && o->verify && !o->resume) return "-d takes --verify only with --resume";
  if (o->check && o->verify) return "--check does not go with --verify";
  // After the refusals above, -d with --verify is the one pair that can still be here, so testing
  // `dir` before `verify` is what makes it an export. With none of the four given it is a single
  // fetch.
  o->run = o->dir      ? Runs::Export
           : o->check  ? Runs::Check
           : o->count  ? Runs::Count
           : o->verify ? Runs::Verify
                       : Runs::Fetch;
  return "";
}

// An option as given: its entry and the name it was given by.
struct Given {
  // Points into the static table, so it stays valid, and two names of one option give the same
  // pointer.
  const OptionEntry *entry;
  std::string named;
};

// Whether the options given go with the run, and its operands into *o.
std::string CheckRun(const std::vector<Given> &given, const std::vector<const char *> &operands,
                     Options *o) {
  // Exactly one Runs bit, set by ChooseRun, which must have run before. The checks go from missing
  // options to misplaced ones to the operands, and the first fault ends them.
  const unsigned run = o->run;
  // --resume -d DIR alone: DATABASE, TABLE, COLUMN and KEY come from DIR's
  // source.tsv (RunLobfetch).
  const bool fromRecord = run == Runs::Export && o->resume && operands.empty();
  // A required entry that has no value is a flag that chooses the run itself, like --check, and so
  // is always among those given when its run is checked. That matters because the message appends
  // entry.value, which is null for a flag. In practice this finds a missing -k: "-d DIR needs -k
  // KEY, the key column".
  for (const OptionEntry &entry : Table())
    if ((entry.requiredIn & run) && !fromRecord &&
        std::none_of(given.begin(), given.end(), [&](const Given &g) { return g.entry == &entry; }))
      return std::string(RunName(run)) + " needs " + OptionName(entry) + " " + entry.value +
             ", " + entry.needs;
  // The extra bit lets -u through: its mask has Reconcile but not Verify, so "--verify -u APPUSER
  // out" is refused and the same line with --reconcile is accepted.
  const unsigned takes = run | (run == Runs::Verify && o->reconcile ? Runs::Reconcile : 0);
  // Masks are compared bit by bit, and a mask of 0 marks an option that goes with any run.
  for (const Given &g : given)
    if (g.entry->runs && !(g.entry->runs & takes)) {
      // Collected only for the message, which starts with the name as typed, so that the user
      // finds it in their own command line.
      std::vector<std::string> with;
      for (unsigned kind : AllRuns)
        if (g.entry->runs & kind) with.push_back(RunName(kind));
      return g.named + " goes only with " + Joined(with, "or");
    }
  // The shared end of the messages about a wrong number of operands. It counts operands only, not
  // options or their values.
  const std::string got = ", got " + std::to_string(operands.size()) + " argument(s)";
  // A verify takes its folder as an operand. It is put into `dir` only now that the run is chosen;
  // set earlier, it would have made the run an export.
  if (run == Runs::Verify) {
    if (operands.size() != 1) return "expected --verify DIR" + got;
    o->dir = operands[0];
    return "";
  }
  // Database, table, column, condition and key are left as they are here, for the caller to fill
  // from the record. A resume with operands goes on below and is checked like any other export.
  if (fromRecord) return "";
  // A single fetch needs CONDITION to select its row, so it takes exactly 4 operands; the other
  // runs here take 3 or 4. Five are too many for each of them, which is what happens when a
  // condition with spaces is not quoted.
  const bool conditionOptional = run != Runs::Fetch;
  if (operands.size() != 4 && !(conditionOptional && operands.size() == 3))
    return std::string("expected ") + RunOperands(run) + got;
  // Three operands passed the count above, but without a key column a check compares a single row
  // and has to be told which.
  if (run == Runs::Check && !o->keyColumn && operands.size() != 4)
    return "--check without -k needs the CONDITION that selects the one row to check";
  // These are pointers into argv, as the option values are. The order is the one RunOperands
  // shows.
  o->database = operands[0];
  o->table = operands[1];
  o->column = operands[2];
  // Null stands for no condition, so the rest of the program has to test it before use, except in
  // a single fetch, where it is always set.
  o->condition = operands.size() == 4 ? operands[3] : nullptr;
  return "";
}

}  // namespace

// Gives the help, the manual and the completion the very table the parser reads, so an option
// added there shows up in them without further work.
const std::vector<OptionEntry> &OptionTable() { return Table(); }

// The name used in messages and in the usage: "-k" for the key, "--suffix" where there is no short
// name. Every entry must therefore have a long name.
const char *OptionName(const OptionEntry &entry) {
  return entry.shortName ? entry.shortName : entry.longName;
}

// Takes a single Runs bit and not a mask: two bits together match no case and would come out as a
// single fetch.
const char *RunName(unsigned run) {
  switch (run) {
    case Runs::Export: return "-d DIR";
    case Runs::Check: return "--check";
    case Runs::Verify: return "--verify";
    case Runs::Count: return "--count";
    // Stands for Runs::Fetch, the one kind that no option asks for and that has no name of its
    // own.
    default: return "a single fetch";
  }
}

// More than a message: the manual splits these words at single spaces and reads a word in square
// brackets as optional, so new operands have to keep that form.
const char *RunOperands(unsigned run) {
  switch (run) {
    case Runs::Fetch: return "DATABASE TABLE COLUMN CONDITION";
    case Runs::Verify: return "DIR";
    default: return "DATABASE TABLE COLUMN [CONDITION]";
  }
}

// Two passes: the loop takes each option into *o and collects the operands, then the kind of run
// is chosen and everything is checked against it. So options may come in any order and also
// between operands. After a fault *o is partly filled and should not be used.
std::string ParseArguments(int argc, const char *const *argv, Options *o) {
  std::vector<Given> given;
  std::vector<const char *> operands;
  bool optionsEnded = false;
  // argv[0] is the program's name.
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // A lone "-" or an empty argument is too short to be an option and counts as an operand. The
    // "-" of "-o -" does not get here, as the option has already taken it.
    if (optionsEnded || arg.size() < 2 || arg[0] != '-') {
      operands.push_back(argv[i]);
      continue;
    }
    // Only the first "--" ends the options; a later one is an operand like any other argument.
    if (arg == "--") {
      optionsEnded = true;
      continue;
    }
    // A long option takes its value after '=' too.
    const size_t equals = arg.rfind("--", 0) == 0 ? arg.find('=') : std::string::npos;
    // Without a '=' `equals` is npos and the whole argument is the name. Short options are never
    // split, so "-o=x" is looked up as it stands and is unknown.
    const std::string name = arg.substr(0, equals);
    // The entry and not the name tells options apart, so "-o a --output b" is caught below as the
    // same option given twice.
    const OptionEntry *entry = Find(name);
    if (!entry) return "unknown option '" + name + "'";
    // A second value would silently take the first one's place.
    if (std::any_of(given.begin(), given.end(), [&](const Given &g) { return g.entry == entry; }))
      return name + " is given twice";
    // Stays null for a flag, whose `take` ignores it.
    const char *value = nullptr;
    if (equals != std::string::npos) {
      if (!entry->value) return name + " takes no value";
      // Points into argv and not into `arg`, which is gone after this round while Options keeps
      // the pointer. In "--output=a=b" the first '=' is at 8, so the value starts at 9 and is
      // "a=b".
      value = argv[i] + equals + 1;
    } else if (entry->value) {
      if (i + 1 == argc) return Needs(*entry, name);
      // The next argument is the value whatever it looks like, even "-" or a name such as
      // --resume. Moving `i` on keeps the loop from reading it again as an option or operand.
      value = argv[++i];
    }
    // The entry checks and stores its own value; the first fault ends the parse, so later
    // arguments are not looked at.
    const std::string fault = entry->take(*entry, name, value, o);
    if (!fault.empty()) return fault;
    given.push_back({entry, name});
  }
  // Help and version need no run, so missing or ill-matched options and operands do not matter
  // with them. The loop has still read every argument, so an unknown option is reported even
  // beside --help.
  if (o->help || o->version) return "";
  const std::string fault = ChooseRun(o);
  // CheckRun reads o->run, which ChooseRun has set only when it returned no fault.
  return fault.empty() ? CheckRun(given, operands, o) : fault;
}
