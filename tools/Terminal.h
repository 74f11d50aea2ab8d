// The terminal that standard error shows on, where an export draws its
// progress line. TerminalPosix.cpp and TerminalWindows.cpp tell.
#ifndef LOBFETCH_TOOL_TERMINAL_H
#define LOBFETCH_TOOL_TERMINAL_H

// Whether standard error is a terminal (a console on Windows).
bool StandardErrorIsTerminal();

#endif  // LOBFETCH_TOOL_TERMINAL_H
