// What the tests hand lobFetchColumn: the host's buffers, filled with a known
// byte and followed by guard bytes that must survive every call, and values
// in which a lost or shifted byte shows.
#ifndef LOBFETCH_TESTS_HOST_BUFFERS_H
#define LOBFETCH_TESTS_HOST_BUFFERS_H

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "lobFetch.h"

constexpr size_t kGuard = 64;            // guard bytes after each buffer
constexpr char kBufferFill = '\xA5';     // what the data buffer holds before a call
constexpr char kTextFill = '\x5A';       // what the message buffer holds before a call
constexpr size_t kMessageBytes = LOBFETCH_ERROR_TEXT_SIZE;  // the most the message may take

// A value without zero bytes whose period (251) divides neither 32767 nor
// 32766, so a lost or shifted byte shows.
inline std::string Pattern(size_t size) {
  std::string value(size, '\0');
  for (size_t i = 0; i < size; ++i) value[i] = static_cast<char>(1 + i % 251);
  return value;
}

// Bytes of every value, zero among them, from a fixed pseudo-random sequence.
inline std::string Binary(size_t size, uint32_t seed = 0x9E3779B9u) {
  std::string value(size, '\0');
  for (size_t i = 0; i < size; ++i) {
    seed ^= seed << 13;
    seed ^= seed >> 17;
    seed ^= seed << 5;
    value[i] = static_cast<char>(seed >> 24);
  }
  return value;
}

// True when every byte of `bytes` from `from` on still holds `fill`.
inline bool Unchanged(const std::vector<char> &bytes, size_t from, char fill) {
  return std::all_of(bytes.begin() + static_cast<std::ptrdiff_t>(from), bytes.end(),
                     [fill](char c) { return c == fill; });
}

#endif  // LOBFETCH_TESTS_HOST_BUFFERS_H
