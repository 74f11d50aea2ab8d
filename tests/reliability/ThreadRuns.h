// What the concurrency programs share: each thread's value, the MaxLength a
// call asks for, and what went wrong in a thread.
#ifndef LOBFETCH_TESTS_THREAD_RUNS_H
#define LOBFETCH_TESTS_THREAD_RUNS_H

#include <cstdint>
#include <string>

constexpr int kThreads = 8;
constexpr int kCalls = 2000;
constexpr size_t kRoomBeyondValue = 16;  // buffer room past each thread's value

// Each thread's value differs in length and bytes (no zero bytes), so a call
// that picked up another thread's data or position shows.
// Lengths sit on and beside the 4096-byte chunk and 32767-byte segment edges.
inline std::string ValueFor(int thread) {
  static const size_t lengths[kThreads] = {1, 4096, 9000, 32767, 32768, 70001, 0, 5000};
  std::string v(lengths[thread], '\0');
  for (size_t i = 0; i < v.size(); ++i)
    v[i] = static_cast<char>(1 + (i * 7 + thread * 31) % 253);
  return v;
}

// The length varies per call: the whole value, a cut at a segment or chunk
// edge, or more room than there is value; never more than the buffer holds.
inline uint32_t MaxLengthFor(int call, size_t valueSize) {
  const uint32_t whole = static_cast<uint32_t>(valueSize);
  const uint32_t cuts[] = {whole, 32767, 4096, static_cast<uint32_t>(whole + kRoomBeyondValue), 1};
  const uint32_t maxLength = cuts[call % 5];
  return maxLength > valueSize + kRoomBeyondValue ? whole : maxLength;
}

// What went wrong in one thread, reported once the threads are joined.
struct Outcome {
  int failures = 0;
  std::string first;
  void Fail(int call, const std::string &what) {
    if (failures++ == 0) first = "call " + std::to_string(call) + ": " + what;
  }
};

#endif  // LOBFETCH_TESTS_THREAD_RUNS_H
