// Chunks follow each other within microseconds, quicker than a sleeping
// thread wakes, so each side first waits for the other by spinning a short
// while, then sleeps.
#include "export/ChunkHash.h"

#include <chrono>
#include <system_error>

ChunkHash::~ChunkHash() {
  if (!thread_.joinable()) return;
  AwaitPosted();
  quit_ = true;
  Notify();
  thread_.join();
}

void ChunkHash::Add(const char *data, size_t size) {
  // One chunk at a time is with the thread: the one before must be done.
  AwaitPosted();
  if (size >= BackgroundBytes && !thread_.joinable()) {
    try {
      thread_ = std::thread([this] { Serve(); });
    } catch (const std::system_error &) {
      // No thread to be had: the chunks are hashed here.
    }
  }
  if (size < BackgroundBytes || !thread_.joinable()) {
    ok_ = hash_.Update(data, size) && ok_;
    return;
  }
  data_ = data;
  size_ = size;
  phase_.store(Posted);
  Notify();
}

std::string ChunkHash::Digest() {
  AwaitPosted();
  const std::string hex = hash_.Hex();
  const bool ok = ok_;
  ok_ = true;
  return ok ? hex : std::string();
}

void ChunkHash::AwaitPosted() {
  if (phase_.load() == Posted) Await([this] { return phase_.load() != Posted; });
}

void ChunkHash::Serve() {
  for (;;) {
    Await([this] { return phase_.load() == Posted || quit_.load(); });
    if (quit_) return;
    ok_ = hash_.Update(data_, size_) && ok_;
    phase_.store(Done);
    Notify();
  }
}

// Spins for up to about 100 microseconds, then sleeps, until `ready`.
template <typename Ready>
void ChunkHash::Await(Ready ready) {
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
void ChunkHash::Notify() {
  { std::lock_guard<std::mutex> guard(lock_); }
  wake_.notify_all();
}
