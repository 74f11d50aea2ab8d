// What the harnesses share: CHECK, which aborts with the failed condition so
// that libFuzzer keeps the input, and NO_COVERAGE for the harnesses' own
// loops, which tell the fuzzer nothing and, instrumented, cost most of a run.
#ifndef LOBFETCH_FUZZ_CHECK_H
#define LOBFETCH_FUZZ_CHECK_H

#include <cstdio>
#include <cstdlib>

#define CHECK(cond)                                                          \
  do {                                                                       \
    if (!(cond)) {                                                           \
      std::fprintf(stderr, "check failed: %s (line %d)\n", #cond, __LINE__); \
      std::abort();                                                          \
    }                                                                        \
  } while (0)

#define NO_COVERAGE __attribute__((no_sanitize("coverage", "address", "undefined")))

#endif  // LOBFETCH_FUZZ_CHECK_H
