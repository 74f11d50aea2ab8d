/*
 * Runs one function on several threads and calls tick on the calling thread about every 250 ms
 * until all have returned. The count of working threads, guarded by the lock, tells when to stop
 * waiting.
 */
#include "Workers.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

unsigned WorkerCount(unsigned asked, size_t items) {
  // 8 asked for 3 items gives 3; 0 items still gives 1.
  return static_cast<unsigned>(std::max<size_t>(1, std::min<size_t>(asked, items)));
}

unsigned RunWorkers(unsigned jobs, const std::function<void()> &work,
                    const std::function<void()> &tick) {
  std::mutex lock;
  std::condition_variable finished;
  unsigned working = 0;
  std::vector<std::thread> threads;
  for (unsigned i = 0; i < jobs; ++i) {
    try {
      threads.reserve(jobs);
      // Held until the count goes up, so a quick thread cannot lower it first and wrap it below
      // zero.
      std::lock_guard<std::mutex> guard(lock);
      threads.emplace_back([&] {
        work();
        std::lock_guard<std::mutex> done(lock);
        --working;
        finished.notify_one();
      });
      ++working;
    } catch (const std::exception &) {  // no thread, or no memory for one
      break;
    }
  }
  {
    std::unique_lock<std::mutex> guard(lock);
    while (working > 0)
      if (!finished.wait_for(guard, std::chrono::milliseconds(250), [&] { return working == 0; })) {
        // Released so that workers can finish during a slow tick.
        guard.unlock();
        tick();
        guard.lock();
      }
  }
  for (std::thread &t : threads) t.join();
  return static_cast<unsigned>(threads.size());
}
