// What the harnesses share: CHECK, which aborts with the failed condition so
// that libFuzzer keeps the input; NO_COVERAGE for the harnesses' own loops,
// which tell the fuzzer nothing and, instrumented, cost most of a run; and
// two small helpers.
#ifndef LOBFETCH_FUZZ_CHECK_H
#define LOBFETCH_FUZZ_CHECK_H

#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <vector>

#define CHECK(cond)                                                          \
  do {                                                                       \
    if (!(cond)) {                                                           \
      std::fprintf(stderr, "check failed: %s (line %d)\n", #cond, __LINE__); \
      std::abort();                                                          \
    }                                                                        \
  } while (0)

#define NO_COVERAGE __attribute__((no_sanitize("coverage", "address", "undefined")))

// Whether a and b are one name where ASCII case is ignored, as Windows
// takes them.
inline bool SameFolded(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    const char x = a[i] >= 'A' && a[i] <= 'Z' ? static_cast<char>(a[i] - 'A' + 'a') : a[i];
    const char y = b[i] >= 'A' && b[i] <= 'Z' ? static_cast<char>(b[i] - 'A' + 'a') : b[i];
    if (x != y) return false;
  }
  return true;
}

// The pieces of `text` between the `separator` bytes: one more than there
// are separators.
NO_COVERAGE inline std::vector<std::string_view> Split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  for (size_t from = 0;;) {
    const size_t at = text.find(separator, from);
    parts.push_back(text.substr(from, at == text.npos ? text.npos : at - from));
    if (at == text.npos) return parts;
    from = at + 1;
  }
}

#endif  // LOBFETCH_FUZZ_CHECK_H
