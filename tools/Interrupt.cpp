#include "Interrupt.h"

#include <atomic>

#include "ExitStatus.h"

namespace {

// Lock-free, so that a signal handler may set it: the signal's number, or 0.
std::atomic<int> stoppedBy{0};
static_assert(std::atomic<int>::is_always_lock_free, "a signal handler sets it");

}  // namespace

void NoteStop(int signal) noexcept {
  int none = 0;
  stoppedBy.compare_exchange_strong(none, signal);
}

int StopSignal() noexcept { return stoppedBy; }

bool Interrupted() { return stoppedBy != 0; }

int InterruptedStatus() { return ExitStopped + stoppedBy; }
