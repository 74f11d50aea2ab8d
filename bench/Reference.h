// The fetch written out by hand, as the yardstick for lobFetchColumn's own
// overhead: the same client calls in the same order, the same statement built
// from copies of the same names, the same zero-filled 4096-byte chunk area
// and the same copy of each chunk whole, zero bytes included, with a zero
// byte after it.
#ifndef LOBFETCH_BENCH_REFERENCE_H
#define LOBFETCH_BENCH_REFERENCE_H

#include <cstdint>

uint8_t ReferenceFetch(uint32_t cursor, const char *table, const char *column,
                       const char *where, char *buffer, uint32_t maxLength,
                       int32_t *errorCode, char *errorText);

#endif  // LOBFETCH_BENCH_REFERENCE_H
