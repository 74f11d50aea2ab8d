// lobfetch's usage line and help text.
#ifndef LOBFETCH_TOOL_HELP_H
#define LOBFETCH_TOOL_HELP_H

#include <string>

// The usage lines, each ending in a newline.
std::string UsageText();

// The usage and the whole help, as --help prints it.
std::string HelpText();

#endif  // LOBFETCH_TOOL_HELP_H
