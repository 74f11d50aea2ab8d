// The SHA-256 of each value an export writes. A large value is hashed on a
// thread of its own while the worker writes the same bytes to the file, so
// that it costs the longer of the two rather than their sum.
#ifndef LOBFETCH_TOOL_EXPORT_VALUE_HASH_H
#define LOBFETCH_TOOL_EXPORT_VALUE_HASH_H

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <string>
#include <thread>

#include "Sha256.h"

class ValueHash {
 public:
  ValueHash() = default;
  ValueHash(const ValueHash &) = delete;
  ValueHash &operator=(const ValueHash &) = delete;
  ~ValueHash();

  // Starts on `size` bytes at `data`, which stay as they are until Digest.
  void Start(const char *data, size_t size);
  // The digest in hex once the bytes are hashed, or "" when that failed.
  std::string Digest();

  // Values from this size on are hashed beside their write.
  static constexpr size_t BackgroundBytes = 64 * 1024;

 private:
  enum Phase { Idle, Posted, Done };

  void Serve();
  template <typename Ready>
  void Await(Ready ready);
  void Notify();

  Sha256 hash_;
  bool ok_ = true;
  std::thread thread_;  // started at the first large value
  std::mutex lock_;
  std::condition_variable wake_;
  const char *data_ = nullptr;
  size_t size_ = 0;
  std::atomic<int> phase_{Idle};
  std::atomic<bool> quit_{false};
};

#endif  // LOBFETCH_TOOL_EXPORT_VALUE_HASH_H
