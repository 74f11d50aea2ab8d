// The stop signals natively: SIGINT, SIGTERM and SIGHUP.
#include <signal.h>

#include <initializer_list>

#include "Interrupt.h"

namespace {

void OnSignal(int signal) { NoteStop(signal); }

}  // namespace

void CatchInterrupts() {
  struct sigaction action = {};
  action.sa_handler = OnSignal;
  // Calls under way go on: the workers look at the flag between reads.
  action.sa_flags = SA_RESTART;
  sigemptyset(&action.sa_mask);
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) sigaction(signal, &action, nullptr);
}

const char StopHelp[] = "130 Ctrl-C (SIGINT), 143 SIGTERM, 129 SIGHUP";

const char *InterruptedBy() {
  switch (StopSignal()) {
    case SIGINT: return "interrupted";
    case SIGTERM: return "stopped by SIGTERM";
    case SIGHUP: return "stopped by SIGHUP";
    default: return "stopped";
  }
}
