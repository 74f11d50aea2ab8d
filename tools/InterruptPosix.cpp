// Ctrl-C natively: SIGINT.
#include <signal.h>

#include <atomic>

#include "Interrupt.h"

namespace {

// Lock-free, so that a signal handler may set it.
std::atomic<bool> interrupted{false};
static_assert(std::atomic<bool>::is_always_lock_free, "a signal handler sets it");

void OnSignal(int) { interrupted = true; }

}  // namespace

void CatchInterrupt() {
  struct sigaction action = {};
  action.sa_handler = OnSignal;
  // Calls under way go on: the workers look at the flag between rows.
  action.sa_flags = SA_RESTART;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
}

bool Interrupted() { return interrupted; }
