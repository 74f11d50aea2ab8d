// The stop signals on Windows: the console's events, which arrive on a
// thread of their own.
#include <windows.h>

#include "Interrupt.h"

namespace {

// The number of the signal each event counts as, in its POSIX numbering, so
// that the exit status is the same on every platform.
constexpr int SignalInterrupt = 2, SignalHangUp = 1, SignalTerminate = 15;

BOOL WINAPI OnControl(DWORD event) {
  int signal;
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT: signal = SignalInterrupt; break;
    case CTRL_CLOSE_EVENT: signal = SignalHangUp; break;
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT: signal = SignalTerminate; break;
    default: return FALSE;
  }
  NoteStop(signal);
  // The system ends the process once this returns from a close, logoff or
  // shutdown: wait here, and let main's return end it once the run is done.
  if (signal != SignalInterrupt) Sleep(INFINITE);
  return TRUE;
}

}  // namespace

void CatchInterrupts() { SetConsoleCtrlHandler(OnControl, TRUE); }

const char StopHelp[] =
    "130 the console's Ctrl-C or Ctrl-Break, 129 its closing, 143 logoff or shutdown";

const char *InterruptedBy() {
  switch (StopSignal()) {
    case SignalInterrupt: return "interrupted";
    case SignalHangUp: return "stopped by the console's closing";
    case SignalTerminate: return "stopped by logoff or shutdown";
    default: return "stopped";
  }
}
