// The terminal natively: isatty and the window size the terminal gives.
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdio>

#include "Terminal.h"

void WriteStandardError(const char *text, size_t size) { std::fwrite(text, 1, size, stderr); }

bool StandardErrorIsTerminal() { return isatty(STDERR_FILENO) == 1; }

unsigned TerminalColumns() {
  winsize size{};
  if (ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
  return 80;
}

bool TerminalClearsLines() { return true; }
