// Ctrl-C on Windows: the console's Ctrl-C and Ctrl-Break events, which
// arrive on a thread of their own.
#include <windows.h>

#include <atomic>

#include "Interrupt.h"

namespace {

std::atomic<bool> interrupted{false};

BOOL WINAPI OnControl(DWORD event) {
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) return FALSE;
  interrupted = true;
  return TRUE;
}

}  // namespace

void CatchInterrupt() { SetConsoleCtrlHandler(OnControl, TRUE); }

bool Interrupted() { return interrupted; }
