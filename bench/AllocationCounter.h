// Counts the heap blocks the program obtains, through malloc, calloc,
// realloc, the aligned allocators and every form of operator new.
#ifndef LOBFETCH_BENCH_ALLOCATIONCOUNTER_H
#define LOBFETCH_BENCH_ALLOCATIONCOUNTER_H

#include <cstdint>

namespace alloccount {

// Blocks obtained since the program started, on every thread.
uint64_t Allocations();

}  // namespace alloccount

#endif  // LOBFETCH_BENCH_ALLOCATIONCOUNTER_H
