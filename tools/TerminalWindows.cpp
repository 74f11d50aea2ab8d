// The terminal on Windows: a console, which a handle of its own tells.
#include <windows.h>

#include "Terminal.h"

bool StandardErrorIsTerminal() {
  DWORD mode = 0;
  return GetConsoleMode(GetStdHandle(STD_ERROR_HANDLE), &mode) != 0;
}
