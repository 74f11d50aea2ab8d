// lobfetch's command line: the options, the operands, the usage line and
// the help text.
#ifndef LOBFETCH_TOOL_OPTIONS_H
#define LOBFETCH_TOOL_OPTIONS_H

#include <cstdint>
#include <string>

struct Options {
  bool help = false;
  bool haveMax = false;
  uint32_t maxLength = 0;
  const char *output = nullptr;  // null: standard output ("-o -" too)
  const char *user = nullptr;
  const char *database = nullptr, *table = nullptr, *column = nullptr,
             *condition = nullptr;  // with -d, null when not given
  // The export, -d DIR -k KEY.
  const char *dir = nullptr;
  const char *key = nullptr;
  unsigned jobs = 1;
  bool resume = false;
  bool quiet = false;
  std::string suffix;
};

// Reads argv into `o`. Returns "" when the arguments are good, otherwise
// the message for the first fault.
std::string ParseArguments(int argc, char **argv, Options &o);

// Writes the usage line and the help text to standard output.
void PrintHelp();

#endif  // LOBFETCH_TOOL_OPTIONS_H
