// Replaces the program's operator new and delete, so that a test can fail
// the nth allocation of the calls it runs through Counted, as memory running
// out would, and see how many bytes those calls held at most. Include it in
// one source file of a program only.
#ifndef FAILING_ALLOCATIONS_H
#define FAILING_ALLOCATIONS_H

#include <malloc.h>

#include <cstdint>
#include <cstdlib>
#include <new>

namespace failing_allocations {

// Only the calling thread's allocations inside Counted count.
inline thread_local bool armed = false;
inline thread_local unsigned count = 0;   // allocations since Start
inline thread_local unsigned failAt = 0;  // 0: none fails
inline thread_local int64_t live = 0;     // bytes allocated less bytes freed
inline thread_local int64_t peak = 0;

inline void *Allocate(std::size_t size) noexcept {
  if (!armed) return std::malloc(size ? size : 1);
  if (++count == failAt) return nullptr;
  void *block = std::malloc(size ? size : 1);
  if (block) {
    live += static_cast<int64_t>(malloc_usable_size(block));
    if (live > peak) peak = live;
  }
  return block;
}

inline void Free(void *block) noexcept {
  if (armed && block) live -= static_cast<int64_t>(malloc_usable_size(block));
  std::free(block);
}

}  // namespace failing_allocations

// From now on the allocations of calls made through Counted are counted,
// the nth of them failing (0: none), and the bytes they hold measured.
inline void StartCounting(unsigned nth) {
  namespace f = failing_allocations;
  f::count = 0;
  f::failAt = nth;
  f::live = f::peak = 0;
}
inline unsigned AllocationsCounted() { return failing_allocations::count; }
// The most bytes the counted calls held at once beyond what they freed.
inline int64_t PeakBytes() { return failing_allocations::peak; }

// Runs `call` with its allocations counted.
template <typename Call>
auto Counted(Call call) {
  struct Armed {
    Armed() { failing_allocations::armed = true; }
    ~Armed() { failing_allocations::armed = false; }
  } armed;
  return call();
}

void *operator new(std::size_t size) {
  if (void *block = failing_allocations::Allocate(size)) return block;
  throw std::bad_alloc();
}
void *operator new[](std::size_t size) { return operator new(size); }
void *operator new(std::size_t size, const std::nothrow_t &) noexcept {
  return failing_allocations::Allocate(size);
}
void *operator new[](std::size_t size, const std::nothrow_t &) noexcept {
  return failing_allocations::Allocate(size);
}
void operator delete(void *block) noexcept { failing_allocations::Free(block); }
void operator delete[](void *block) noexcept { failing_allocations::Free(block); }
void operator delete(void *block, std::size_t) noexcept { failing_allocations::Free(block); }
void operator delete[](void *block, std::size_t) noexcept { failing_allocations::Free(block); }
void operator delete(void *block, const std::nothrow_t &) noexcept {
  failing_allocations::Free(block);
}
void operator delete[](void *block, const std::nothrow_t &) noexcept {
  failing_allocations::Free(block);
}

#endif  // FAILING_ALLOCATIONS_H
