// What both benchmark programs share: the values they fetch, what fetching
// them costs the client, and the timing of interleaved batches.
#ifndef LOBFETCH_BENCH_COMMON_H
#define LOBFETCH_BENCH_COMMON_H

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <vector>

constexpr uint32_t kStride = 32767;  // the library's segment stride

// A value of `size` bytes with no zero byte, so every copy runs to its end.
inline std::vector<char> MakeValue(uint32_t size) {
  std::vector<char> v(size);
  for (uint32_t i = 0; i < size; ++i) v[i] = static_cast<char>('A' + i % 26);
  return v;
}

// Bytes the client has to deliver for a value of L bytes with MaxLength L:
// each pass reads its own segment once, and each pass that another follows
// also takes one byte past its end, in the read its end cuts.
inline uint64_t ImpliedBytes(uint64_t length) {
  const uint64_t segmentPasses = length > kStride ? (length - 1) / kStride : 0;
  return length + segmentPasses;
}

constexpr double kBatchSeconds = 50e-6;  // long enough for the clock to resolve

// Seconds that n calls of f take.
template <class F>
double TimeBatch(F &f, int n) {
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < n; ++i) f();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Calls per batch so that one batch takes about kBatchSeconds.
template <class F>
int BatchSize(F &f) {
  f();  // warm caches and pages
  const double one = std::max(TimeBatch(f, 1), 1e-9);
  return static_cast<int>(std::clamp(kBatchSeconds / one, 1.0, 100000.0));
}

inline double Median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const size_t m = v.size() / 2;
  return v.size() % 2 ? v[m] : (v[m - 1] + v[m]) / 2;
}

#endif  // LOBFETCH_BENCH_COMMON_H
