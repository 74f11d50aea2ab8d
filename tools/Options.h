// lobfetch's command line: what it asks for, read from argv by one table of
// options (OptionTable) that the parser, its refusals and --help all read,
// as git's parse-options does.
#ifndef LOBFETCH_TOOL_OPTIONS_H
#define LOBFETCH_TOOL_OPTIONS_H

#include <cstdint>
#include <string>
#include <vector>

// The kinds of run, as bits, so that an option can go with several.
struct Runs {
  static constexpr unsigned Fetch = 1;   // a single fetch
  static constexpr unsigned Export = 2;  // -d DIR
  static constexpr unsigned Check = 4;   // --check
  static constexpr unsigned Verify = 8;  // --verify DIR
  static constexpr unsigned Count = 16;  // --count -k KEY
  // No run of its own: what --verify --reconcile, which connects, takes
  // beside what every --verify takes.
  static constexpr unsigned Reconcile = 32;
};

struct Options {
  unsigned run = Runs::Fetch;  // the kind of run asked for
  bool help = false, version = false;
  const char *user = nullptr;
  const char *database = nullptr, *table = nullptr, *column = nullptr;
  const char *condition = nullptr;  // with -d and --check, null when not given

  // A single fetch.
  bool haveMaxLength = false;
  uint32_t maxLength = 0;
  const char *output = nullptr;  // null: standard output ("-o -" too)

  // The export, -d DIR -k KEY, and what it would take, --count -k KEY; the
  // check, --check [-k KEY]; the verify, --verify with DIR as the one
  // operand, or with -d --resume.
  const char *dir = nullptr;  // DIR: -d's, or --verify's operand
  const char *keyColumn = nullptr;   // the column whose value names each row
  const char *nameColumn = nullptr;  // --name: the column a file is named from
  unsigned jobs = 1;
  bool resume = false;
  bool verify = false;
  bool check = false;
  bool count = false;
  bool reconcile = false;  // --verify --reconcile: against the database too
  bool fanOut = false;
  bool noSync = false;
  bool quiet = false;
  unsigned progressSeconds = 0;  // --progress N, 0 when not given
  bool json = false;
  std::string suffix;
  const char *encoding = nullptr;  // --encoding: the database's, for names
};

// Where --help and the manual describe an option.
enum class HelpSection { Fetch, Export, Check, Verify, Shared, Other };

// One option: its names, its value, the runs it goes with, how it is read
// and what --help and the manual say of it.
struct OptionEntry {
  const char *shortName;   // "-o", or null
  const char *longName;    // "--output"; it also takes its value after '='
  const char *value;       // its value in the usage ("FILE"), or null for a flag
  std::string needs;       // what a missing value is said to be ("a file name")
  unsigned runs;           // the Runs it goes with; 0 for one that ends the parse
  unsigned requiredIn;     // the Runs that cannot go without it
  HelpSection section;
  // Takes the option, given as `named`, into *o; `value` is null for a
  // flag. The fault, naming it as given, or "".
  std::string (*take)(const OptionEntry &self, const std::string &named, const char *value,
                      Options *o);
  std::string brief;       // its line in --help
  std::string help;        // its text in the manual
};

// How refusals and the usage name an option: its short name, else its long
// one.
const char *OptionName(const OptionEntry &entry);

// Every option, in the order --help and the manual show them.
const std::vector<OptionEntry> &OptionTable();

// How a kind of run is named in a refusal ("-d DIR") and its operands in
// the usage.
const char *RunName(unsigned run);
const char *RunOperands(unsigned run);

// Reads argv into *options. Returns "" when the arguments are good,
// otherwise the message for the first fault.
std::string ParseArguments(int argc, const char *const *argv, Options *options);

#endif  // LOBFETCH_TOOL_OPTIONS_H
