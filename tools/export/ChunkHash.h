// The SHA-256 of a value that arrives in chunks. A large chunk is hashed on
// a thread of its own while the worker writes it to the file and reads the
// next, so that a value costs the longer of hashing and the rest rather
// than their sum; a small one is hashed at once, where handing it over
// would cost more than it saves.
#ifndef LOBFETCH_TOOL_EXPORT_CHUNK_HASH_H
#define LOBFETCH_TOOL_EXPORT_CHUNK_HASH_H

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <string>
#include <thread>

#include "Sha256.h"

class ChunkHash {
 public:
  ChunkHash() = default;
  ChunkHash(const ChunkHash &) = delete;
  ChunkHash &operator=(const ChunkHash &) = delete;
  ~ChunkHash();

  // Adds `size` bytes at `data`, which must stay as they are until the next
  // Add or Digest returns.
  void Add(const char *data, size_t size);
  // The digest of everything added since the last one, in hex, or "" when
  // the library failed; then a fresh start.
  std::string Digest();

  // Chunks from this size on are hashed beside the worker.
  static constexpr size_t BackgroundBytes = 16 * 1024;

 private:
  enum Phase { Idle, Posted, Done };

  void Serve();
  void AwaitPosted();
  template <typename Ready>
  void Await(Ready ready);
  void Notify();

  Sha256 hash_;
  bool ok_ = true;
  std::thread thread_;  // started at the first large chunk
  std::mutex lock_;
  std::condition_variable wake_;
  const char *data_ = nullptr;
  size_t size_ = 0;
  std::atomic<int> phase_{Idle};
  std::atomic<bool> quit_{false};
};

#endif  // LOBFETCH_TOOL_EXPORT_CHUNK_HASH_H
