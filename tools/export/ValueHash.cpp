// Rows follow each other within microseconds, quicker than a sleeping thread
// wakes, so each side first waits for the other by spinning a short while; a
// small value is hashed inline, where handing it over would cost more than
// it saves.
#include "export/ValueHash.h"

#include <chrono>
#include <system_error>

ValueHash::~ValueHash() {
  if (!thread_.joinable()) return;
  quit_ = true;
  Notify();
  thread_.join();
}

void ValueHash::Start(const char *data, size_t size) {
  if (size >= BackgroundBytes && !thread_.joinable()) {
    try {
      thread_ = std::thread([this] { Serve(); });
    } catch (const std::system_error &) {
      // No thread to be had: the hash is taken inline.
    }
  }
  if (size < BackgroundBytes || !thread_.joinable()) {
    ok_ = hash_.Update(data, size);
    return;
  }
  data_ = data;
  size_ = size;
  phase_.store(Posted);
  Notify();
}

std::string ValueHash::Digest() {
  if (thread_.joinable()) {
    Await([this] { return phase_.load() != Posted; });
    phase_.store(Idle);
  }
  const std::string hex = hash_.Hex();
  const bool ok = ok_;
  ok_ = true;
  return ok ? hex : std::string();
}

void ValueHash::Serve() {
  for (;;) {
    Await([this] { return phase_.load() == Posted || quit_.load(); });
    if (quit_) return;
    ok_ = hash_.Update(data_, size_);
    phase_.store(Done);
    Notify();
  }
}

// Spins for up to about 100 microseconds, then sleeps, until `ready`.
template <typename Ready>
void ValueHash::Await(Ready ready) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(100);
  for (unsigned spins = 0; !ready(); ++spins) {
#if defined(__i386__) || defined(__x86_64__)
    __builtin_ia32_pause();
#endif
    if (spins % 64 == 0 && std::chrono::steady_clock::now() > until) {
      std::unique_lock<std::mutex> guard(lock_);
      wake_.wait(guard, ready);
      return;
    }
  }
}

// Wakes a side that sleeps in Await; taking the lock first means none is
// between its last look and its sleep.
void ValueHash::Notify() {
  { std::lock_guard<std::mutex> guard(lock_); }
  wake_.notify_all();
}
