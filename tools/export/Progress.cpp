/*
 * Draws a one-line status on standard error over the one before it, and remembers whether a line
 * is there so that erasing writes nothing when none is.
 */
#include "export/Progress.h"

#include <cstdio>

namespace {

// Back to the start of the line and clear it.
constexpr char EraseLine[] = "\r\x1b[K";

}  // namespace

void Progress::Show(uint64_t done, uint64_t all, uint64_t bytes, double seconds) noexcept {
  if (!shown_) return;
  const double megabytes = static_cast<double>(bytes) / 1e6;
  char left[48] = "";
  // Keeps the division from a zero and the unsigned subtraction from wrapping; 200 of 1000 rows in
  // 10 s gives 10 * 800 / 200 = 40 s left.
  if (done > 0 && done < all)
    std::snprintf(left, sizeof left, ", %.0f s left",
                  seconds * static_cast<double>(all - done) / static_cast<double>(done));
  std::fprintf(stderr, "%s%llu of %llu rows, %.1f MB, %.1f MB/s%s", EraseLine,
               static_cast<unsigned long long>(done), static_cast<unsigned long long>(all),
               megabytes, seconds > 0 ? megabytes / seconds : 0.0, left);
  std::fflush(stderr);
  drawn_ = true;
}

void Progress::Erase() noexcept {
  if (!drawn_) return;
  std::fputs(EraseLine, stderr);
  drawn_ = false;
}
