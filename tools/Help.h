// lobfetch's usage lines and --help: a screen of the options in short,
// grouped by the kind of run. The manual (Manual.h) holds the long texts.
#ifndef LOBFETCH_TOOL_HELP_H
#define LOBFETCH_TOOL_HELP_H

#include <string>
#include <vector>

#include "Options.h"

// The kinds of run, in the order the usage and the manual show them.
constexpr unsigned UsageRuns[] = {Runs::Fetch, Runs::Export, Runs::Count, Runs::Check,
                                   Runs::Verify};

// The options of `run` as its usage shows them: those it needs first, then
// the others, each in the table's order.
struct UsageOption {
  const OptionEntry *entry;
  bool required;
};
std::vector<UsageOption> UsageOptions(unsigned run);

// The heading of a section of options.
const char *SectionTitle(HelpSection section);

// What a single fetch does, in a sentence or two.
std::string FetchSummary();

// The usage lines, each ending in a newline.
std::string UsageText();

// The usage and the options in short, as --help prints it.
std::string HelpText();

#endif  // LOBFETCH_TOOL_HELP_H
