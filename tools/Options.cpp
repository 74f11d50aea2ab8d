#include "Options.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "Limits.h"
#include "export/Names.h"

namespace {

// A whole number from 0 to UINT32_MAX, digits only.
bool ParseNumber(const char *text, uint32_t *value) {
  if (!*text) return false;
  for (const char *p = text; *p; ++p)
    if (*p < '0' || *p > '9') return false;
  errno = 0;
  const unsigned long long n = std::strtoull(text, nullptr, 10);
  if (errno == ERANGE || n > UINT32_MAX) return false;
  *value = static_cast<uint32_t>(n);
  return true;
}

// What the options leave for the checks of how they go together.
struct Given {
  std::vector<const char *> operands;
  // The last option given that only some runs take, for the message.
  const char *manyRows = nullptr;  // -j, -q: an export, a check or a verify
  const char *exportOnly = nullptr;
};

// Reads each option into *o and the operands into *given; the fault or "".
std::string ReadOptions(int argc, const char *const *argv, Options *options, Given *given) {
  Options &o = *options;
  std::vector<const char *> &operands = given->operands;
  const char *&manyRows = given->manyRows;
  const char *&exportOnly = given->exportOnly;
  bool optionsEnded = false;
  // The option's value, or null when there is none.
  auto value = [&](int &i) -> const char * { return i + 1 < argc ? argv[++i] : nullptr; };
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (optionsEnded || arg.size() < 2 || arg[0] != '-') {
      operands.push_back(argv[i]);
    } else if (arg == "--") {
      optionsEnded = true;
    } else if (arg == "-h" || arg == "--help") {
      o.help = true;
    } else if (arg == "--max-length" || arg.rfind("--max-length=", 0) == 0) {
      const char *n = arg == "--max-length" ? value(i) : argv[i] + std::strlen("--max-length=");
      if (!n) return "--max-length needs a number";
      if (!ParseNumber(n, &o.maxLength))
        return std::string("--max-length must be a whole number from 0 to 4294967295, not '") +
               n + "'";
      o.haveMaxLength = true;
    } else if (arg == "-o") {
      const char *file = value(i);
      if (!file || !*file) return "-o needs a file name";
      o.output = std::strcmp(file, "-") == 0 ? nullptr : file;
    } else if (arg == "-u") {
      if (!(o.user = value(i)) || !*o.user) return "-u needs a user name";
    } else if (arg == "-d") {
      if (!(o.dir = value(i)) || !*o.dir) return "-d needs a folder";
    } else if (arg == "-k") {
      if (!(o.keyColumn = value(i)) || !*o.keyColumn) return "-k needs the key column";
    } else if (arg == "-j") {
      const char *n = value(i);
      uint32_t jobs = 0;
      if (!n || !ParseNumber(n, &jobs) || jobs < 1 || jobs > MaxJobs)
        return "-j needs a number from 1 to " + std::to_string(MaxJobs);
      o.jobs = jobs;
      manyRows = "-j";
    } else if (arg == "--check") {
      o.check = true;
    } else if (arg == "--verify") {
      o.verify = true;
    } else if (arg == "--resume") {
      o.resume = true;
      exportOnly = "--resume";
    } else if (arg == "--name") {
      if (!(o.nameColumn = value(i)) || !*o.nameColumn) return "--name needs a column";
      exportOnly = "--name";
    } else if (arg == "--fan-out") {
      o.fanOut = true;
      exportOnly = "--fan-out";
    } else if (arg == "--no-sync") {
      o.noSync = true;
      exportOnly = "--no-sync";
    } else if (arg == "--suffix") {
      const char *suffix = value(i);
      if (!suffix) return "--suffix needs a suffix";
      o.suffix = suffix;
      const std::string problem = SuffixProblem(o.suffix);
      if (!problem.empty()) return problem;
      exportOnly = "--suffix";
    } else if (arg == "-q") {
      o.quiet = true;
      manyRows = "-q";
    } else {
      return "unknown option '" + arg + "'";
    }
  }
  return "";
}

// Whether the options and operands go together, and the operands into *o.
std::string CheckCombination(const Given &given, Options *options) {
  Options &o = *options;
  const std::vector<const char *> &operands = given.operands;
  const char *manyRows = given.manyRows, *exportOnly = given.exportOnly;
  const std::string counted = " argument(s)";
  auto got = [&] { return ", got " + std::to_string(operands.size()) + counted; };
  const bool single = !o.dir && !o.check && !o.verify;
  if ((o.output || o.haveMaxLength) && !single)
    return "-o and --max-length go only with a single fetch";
  if (o.dir && o.check) return "--check does not go with -d";
  if (o.dir) {
    if (!o.keyColumn) return "-d needs -k KEY, the column whose value names each row";
    if (o.verify && !o.resume) return "-d takes --verify only with --resume";
  } else if (exportOnly) {
    return std::string(exportOnly) + " goes only with -d DIR";
  }
  if (o.verify && !o.dir) {
    if (o.check || o.keyColumn || o.user) return "--verify DIR takes only -j and -q";
    if (operands.size() != 1) return "expected --verify DIR" + got();
    o.verifyDir = operands[0];
    return "";
  }
  if (single) {
    if (o.keyColumn) return "-k goes only with -d DIR or --check";
    if (manyRows) return std::string(manyRows) + " goes only with -d DIR, --check or --verify";
    if (operands.size() != 4) return "expected DATABASE TABLE COLUMN CONDITION" + got();
  } else if (operands.size() != 3 && operands.size() != 4) {
    return "expected DATABASE TABLE COLUMN [CONDITION]" + got();
  }
  if (o.check && !o.keyColumn && operands.size() != 4)
    return "--check without -k needs the CONDITION that selects the one row to check";
  o.database = operands[0];
  o.table = operands[1];
  o.column = operands[2];
  o.condition = operands.size() == 4 ? operands[3] : nullptr;
  return "";
}

}  // namespace

std::string ParseArguments(int argc, const char *const *argv, Options *options) {
  Given given;
  const std::string fault = ReadOptions(argc, argv, options, &given);
  if (!fault.empty() || options->help) return fault;
  return CheckCombination(given, options);
}
