// The counting allocator behind AllocationCounter.h. malloc and friends are
// replaced with functions that count and then call glibc's own allocator
// under its internal names; operator new goes through the counted malloc, so
// a block is counted once however it was asked for.
#include "AllocationCounter.h"

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <new>

extern "C" {
void *__libc_malloc(size_t size);
void *__libc_calloc(size_t count, size_t size);
void *__libc_realloc(void *block, size_t size);
void *__libc_memalign(size_t alignment, size_t size);
void __libc_free(void *block);
}

namespace {
// The constant initializer sets the counter up before any constructor runs, so allocations made
// during static initialization are counted too.
std::atomic<uint64_t> g_allocations{0};

// Relaxed order is enough because the count publishes no other data, and concurrent increments
// still aren't lost. This runs inside malloc, so it must never allocate.
void Count() { g_allocations.fetch_add(1, std::memory_order_relaxed); }
}  // namespace

namespace alloccount {
// Nothing lowers the total, so a caller measures a stretch of code by subtracting two readings.
uint64_t Allocations() { return g_allocations.load(std::memory_order_relaxed); }
}  // namespace alloccount

extern "C" {

// Counting comes before the call, so a request that glibc turns down is counted as well.
void *malloc(size_t size) {
  Count();
  return __libc_malloc(size);
}

void *calloc(size_t count, size_t size) {
  Count();
  return __libc_calloc(count, size);
}

// Adds one per call, whether glibc moves the block or resizes it in place.
void *realloc(void *block, size_t size) {
  Count();
  return __libc_realloc(block, size);
}

// One free serves the plain and the aligned functions alike, since their blocks all come from
// glibc's allocator.
void free(void *block) { __libc_free(block); }

void *memalign(size_t alignment, size_t size) {
  Count();
  return __libc_memalign(alignment, size);
}

// Calls glibc directly instead of the memalign above, which would count the block twice.
void *aligned_alloc(size_t alignment, size_t size) {
  Count();
  return __libc_memalign(alignment, size);
}

int posix_memalign(void **out, size_t alignment, size_t size) {
  // A power of two shares no bit with its predecessor: 16 & 15 is 0, but 24 & 23 is 16, so 24 is
  // refused. Refused requests return before they are counted.
  if (alignment < sizeof(void *) || (alignment & (alignment - 1)) != 0) return EINVAL;
  Count();
  void *block = __libc_memalign(alignment, size);
  if (!block) return ENOMEM;
  *out = block;
  return 0;
}

}  // extern "C"

namespace {

void *New(size_t size) {
  for (;;) {
    // operator new must not return null for size 0, while malloc(0) may, so one byte is requested
    // instead.
    if (void *block = std::malloc(size ? size : 1)) return block;
    // Fetched anew each round because a handler may install another one or remove itself. A
    // handler that returns leads to another try; one that throws ends the loop.
    std::new_handler handler = std::get_new_handler();
    if (!handler) throw std::bad_alloc();
    handler();
  }
}

void *NewAligned(size_t size, std::align_val_t alignment) {
  const size_t a = static_cast<size_t>(alignment);
  for (;;) {
    void *block = nullptr;
    // posix_memalign rejects alignments below the pointer size, so with 8-byte pointers a request
    // for 4 is raised to 8.
    if (posix_memalign(&block, a < sizeof(void *) ? sizeof(void *) : a, size ? size : 1) == 0)
      return block;
    std::new_handler handler = std::get_new_handler();
    if (!handler) throw std::bad_alloc();
    handler();
  }
}

}  // namespace

void *operator new(size_t size) { return New(size); }
void *operator new[](size_t size) { return New(size); }
void *operator new(size_t size, const std::nothrow_t &) noexcept {
  // Catches whatever the new handler throws as well as bad_alloc, since an exception leaving a
  // noexcept function would terminate the program.
  try { return New(size); } catch (...) { return nullptr; }
}
void *operator new[](size_t size, const std::nothrow_t &) noexcept {
  try { return New(size); } catch (...) { return nullptr; }
}
void *operator new(size_t size, std::align_val_t a) { return NewAligned(size, a); }
void *operator new[](size_t size, std::align_val_t a) { return NewAligned(size, a); }
void *operator new(size_t size, std::align_val_t a, const std::nothrow_t &) noexcept {
  try { return NewAligned(size, a); } catch (...) { return nullptr; }
}
void *operator new[](size_t size, std::align_val_t a, const std::nothrow_t &) noexcept {
  try { return NewAligned(size, a); } catch (...) { return nullptr; }
}

// Every form of delete ends in free, which needs neither the size nor the alignment.
void operator delete(void *block) noexcept { std::free(block); }
void operator delete[](void *block) noexcept { std::free(block); }
void operator delete(void *block, size_t) noexcept { std::free(block); }
void operator delete[](void *block, size_t) noexcept { std::free(block); }
void operator delete(void *block, const std::nothrow_t &) noexcept { std::free(block); }
void operator delete[](void *block, const std::nothrow_t &) noexcept { std::free(block); }
void operator delete(void *block, std::align_val_t) noexcept { std::free(block); }
void operator delete[](void *block, std::align_val_t) noexcept { std::free(block); }
void operator delete(void *block, size_t, std::align_val_t) noexcept { std::free(block); }
void operator delete[](void *block, size_t, std::align_val_t) noexcept { std::free(block); }
void operator delete(void *block, std::align_val_t, const std::nothrow_t &) noexcept { std::free(block); }
void operator delete[](void *block, std::align_val_t, const std::nothrow_t &) noexcept { std::free(block); }
