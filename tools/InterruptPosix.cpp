// The stop signals natively: SIGINT, SIGTERM and SIGHUP.
#include <signal.h>

#include <atomic>
#include <initializer_list>

#include "Interrupt.h"

namespace {

// Lock-free, so that a signal handler may set it: the signal's number, or 0.
std::atomic<int> stoppedBy{0};
static_assert(std::atomic<int>::is_always_lock_free, "a signal handler sets it");

void OnSignal(int signal) {
  int none = 0;
  stoppedBy.compare_exchange_strong(none, signal);
}

}  // namespace

void CatchInterrupts() {
  struct sigaction action = {};
  action.sa_handler = OnSignal;
  // Calls under way go on: the workers look at the flag between reads.
  action.sa_flags = SA_RESTART;
  sigemptyset(&action.sa_mask);
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) sigaction(signal, &action, nullptr);
}

bool Interrupted() { return stoppedBy != 0; }

int InterruptedStatus() { return 128 + stoppedBy; }

const char *InterruptedBy() {
  switch (stoppedBy) {
    case SIGINT: return "interrupted";
    case SIGTERM: return "stopped by SIGTERM";
    case SIGHUP: return "stopped by SIGHUP";
    default: return "stopped";
  }
}
