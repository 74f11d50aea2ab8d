// What --check says of the first byte where the library's value and the
// client's stream part.
#ifndef LOBFETCH_TOOL_CHECK_DIFFERENCE_H
#define LOBFETCH_TOOL_CHECK_DIFFERENCE_H

#include <cstdint>
#include <string>
#include <string_view>

// What the first difference between the library's bytes and the client's
// says: where it is (`at`, from 0, of `length`), in which 32767-byte
// segment, and, when the library's bytes from there are the client's from a
// few bytes on or back, what that means. `library` is the library's whole
// value; `client` the client's bytes from `at` on, up to a few dozen (before
// `at` they are the library's).
std::string DescribeDifference(const char *library, uint64_t length, uint64_t at,
                               std::string_view client);

#endif  // LOBFETCH_TOOL_CHECK_DIFFERENCE_H
