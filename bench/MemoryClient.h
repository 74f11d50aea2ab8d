// An in-memory client for the benchmarks: the eight client functions over one
// value held in memory, with one read position and no locks, so that what a
// benchmark times is the caller's own work plus the copying a real client
// cannot avoid.
#ifndef LOBFETCH_BENCH_MEMORYCLIENT_H
#define LOBFETCH_BENCH_MEMORYCLIENT_H

#include <cstdint>

namespace memclient {

// The value every cursor's row holds from now on. It is not copied: `data`
// must outlive the reads.
void SetValue(const char *data, uint32_t size);

// Bytes sqlrlo has delivered since the program started.
uint64_t DeliveredBytes();

}  // namespace memclient

#endif  // LOBFETCH_BENCH_MEMORYCLIENT_H
