// lobfetch's manual page, lobfetch.1, and its bash completion, made from the
// option table, the exit statuses and the platform's words by the build's
// own program (make_manual.cpp) and installed beside lobfetch.
#ifndef LOBFETCH_TOOL_MANUAL_H
#define LOBFETCH_TOOL_MANUAL_H

#include <string>

// The manual page, in man(7) roff.
std::string ManualPage();

// A bash script that completes lobfetch's options, and a FILE or DIR where
// an option or an operand takes one.
std::string BashCompletion();

#endif  // LOBFETCH_TOOL_MANUAL_H
