// The terminal that standard error shows on, where a run draws its progress
// line. TerminalPosix.cpp and TerminalWindows.cpp tell.
#ifndef LOBFETCH_TOOL_TERMINAL_H
#define LOBFETCH_TOOL_TERMINAL_H

#include <cstddef>

// Writes `text` to standard error. On a Windows console through
// WriteConsoleW, so that every character shows: UTF-8, and a byte that is
// no UTF-8 (a text of the client's) read in the ANSI code page; anywhere
// else as the bytes are, which is UTF-8 but for the client's texts.
void WriteStandardError(const char *text, size_t size);

// Whether standard error is a terminal (a console on Windows).
bool StandardErrorIsTerminal();

// The terminal's width in columns now, or 80 when it cannot tell.
unsigned TerminalColumns();

// Whether the terminal takes the sequence that clears the rest of a line
// (ESC [ K). Natively it does; on Windows a console does once its virtual
// terminal processing is on, which this turns on where it can (Windows 10 on);
// a console without it (classic cmd.exe, Windows 7 and 8) would show the
// sequence's letters, so a line is then cleared with blanks.
bool TerminalClearsLines();

#endif  // LOBFETCH_TOOL_TERMINAL_H
