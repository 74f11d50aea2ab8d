// The values both benchmark programs fetch, and what fetching them costs the
// client.
#ifndef LOBFETCH_BENCH_VALUES_H
#define LOBFETCH_BENCH_VALUES_H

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
// the first pass reads all of it, and each segment pass k reads from
// k * 32767 to the end again.
inline uint64_t ImpliedBytes(uint64_t length) {
  uint64_t total = length;
  for (uint64_t offset = kStride; offset < length; offset += kStride) total += length - offset;
  return total;
}

#endif  // LOBFETCH_BENCH_VALUES_H
