// The terminal on Windows: a console, which a handle of its own tells.
#include <windows.h>

#include "Terminal.h"

#ifndef ENABLE_VIRTUAL_TERMINAL_PROCESSING
#define ENABLE_VIRTUAL_TERMINAL_PROCESSING 0x0004
#endif

namespace {

HANDLE StandardError() { return GetStdHandle(STD_ERROR_HANDLE); }

}  // namespace

bool StandardErrorIsTerminal() {
  DWORD mode = 0;
  return GetConsoleMode(StandardError(), &mode) != 0;
}

unsigned TerminalColumns() {
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (GetConsoleScreenBufferInfo(StandardError(), &info)) {
    const int columns = info.srWindow.Right - info.srWindow.Left + 1;
    if (columns > 0) return static_cast<unsigned>(columns);
  }
  return 80;
}

bool TerminalClearsLines() {
  DWORD mode = 0;
  if (!GetConsoleMode(StandardError(), &mode)) return false;
  if (mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) return true;
  // Turned on where the console has it; one that refuses keeps its mode.
  if (!SetConsoleMode(StandardError(), mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING)) return false;
  DWORD now = 0;
  return GetConsoleMode(StandardError(), &now) && (now & ENABLE_VIRTUAL_TERMINAL_PROCESSING);
}
