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

  // The export, -d DIR -k KEY.
  const char *dir = nullptr;
  const char *keyColumn = nullptr;  // the column whose value names each row
  unsigned jobs = 1;
  bool resume = false;
  bool quiet = false;
  std::string suffix;
};

// Reads argv into *options. Returns "" when the arguments are good,
// otherwise the message for the first fault.
std::string ParseArguments(int argc, const char *const *argv, Options *options);

#endif  // LOBFETCH_TOOL_OPTIONS_H
