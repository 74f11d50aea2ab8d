// What --check makes of the client's bytes against the library's: the
// comparison as the client's chunks come, and what it says of the first byte
// where the two part.
#ifndef LOBFETCH_TOOL_CHECK_DIFFERENCE_H
#define LOBFETCH_TOOL_CHECK_DIFFERENCE_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// What the first difference between the library's bytes and the client's
// says: where it is (`at`, from 0, of `length`), in which of the library's
// segments (Segment.h), and, when the library's bytes from there are the
// client's from a few bytes on or back, what that means. `library` is the library's whole
// value; `client` the client's bytes from `at` on, up to a few dozen (before
// `at` they are the library's).
std::string DescribeDifference(const char *library, uint64_t length, uint64_t at,
                               std::string_view client);

// The client's stream of a value against the library's `length` bytes at
// `library`, chunk by chunk: where they first part, and the client's bytes
// from there, enough to tell a shift.
class Comparison {
 public:
  Comparison(const char *library, uint64_t length) : library_(library), length_(length) {}

  // The client's next `size` bytes.
  void Add(const char *data, size_t size);
  // How many bytes the client gave.
  uint64_t streamed() const { return at_; }
  bool differs() const { return differs_; }
  // DescribeDifference of the first difference.
  std::string Describe() const;

 private:
  const char *library_;
  uint64_t length_;
  uint64_t at_ = 0, differsAt_ = 0;
  bool differs_ = false;
  std::string window_;  // the client's bytes from differsAt_ on
};

#endif  // LOBFETCH_TOOL_CHECK_DIFFERENCE_H
