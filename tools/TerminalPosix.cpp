// The terminal natively: isatty and the window size the terminal gives.
#include <sys/ioctl.h>
#include <unistd.h>

#include "Terminal.h"

bool StandardErrorIsTerminal() { return isatty(STDERR_FILENO) == 1; }

unsigned TerminalColumns() {
  winsize size{};
  if (ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
  return 80;
}

bool TerminalClearsLines() { return true; }
