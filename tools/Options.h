// lobfetch's command line: what it asks for, read from argv.
#ifndef LOBFETCH_TOOL_OPTIONS_H
#define LOBFETCH_TOOL_OPTIONS_H

#include <cstdint>
#include <string>

struct Options {
  bool help = false;
  const char *user = nullptr;
  const char *database = nullptr, *table = nullptr, *column = nullptr;
  const char *condition = nullptr;  // with -d, null when not given

  // A single fetch.
  bool haveMaxLength = false;
  uint32_t maxLength = 0;
  const char *output = nullptr;  // null: standard output ("-o -" too)

  // The export, -d DIR -k KEY; the check, --check [-k KEY]; the verify,
  // --verify with DIR as the one operand, or with -d --resume.
  const char *dir = nullptr;
  const char *keyColumn = nullptr;   // the column whose value names each row
  const char *nameColumn = nullptr;  // --name: the column a file is named from
  unsigned jobs = 1;
  bool resume = false;
  bool verify = false;
  bool check = false;
  bool fanOut = false;
  bool noSync = false;
  bool quiet = false;
  std::string suffix;

  const char *verifyDir = nullptr;  // --verify DIR
};

// Reads argv into *options. Returns "" when the arguments are good,
// otherwise the message for the first fault.
std::string ParseArguments(int argc, const char *const *argv, Options *options);

#endif  // LOBFETCH_TOOL_OPTIONS_H
