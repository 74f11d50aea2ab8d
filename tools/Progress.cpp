#include "Progress.h"

#include <cstdio>

#include "Terminal.h"

Progress::Progress(bool shown, const char *what) : shown_(shown), what_(what) {
  if (shown_) clears_ = TerminalClearsLines();
}

std::string Progress::Line(const char *what, uint64_t done, uint64_t all, uint64_t bytes,
                           double seconds, unsigned columns) {
  const double megabytes = static_cast<double>(bytes) / 1e6;
  char line[160];
  int n = std::snprintf(line, sizeof line, "%llu of %llu %s, %.1f MB, %.1f MB/s",
                        static_cast<unsigned long long>(done),
                        static_cast<unsigned long long>(all), what, megabytes,
                        seconds > 0 ? megabytes / seconds : 0.0);
  if (n > 0 && static_cast<size_t>(n) < sizeof line && done > 0 && done < all)
    std::snprintf(line + n, sizeof line - static_cast<size_t>(n), ", %.0f s left",
                  seconds * static_cast<double>(all - done) / static_cast<double>(done));
  std::string text = line;
  const size_t room = columns > 1 ? columns - 1 : 0;
  if (text.size() > room) text.resize(room);
  return text;
}

void Progress::Draw(const std::string &line) noexcept {
  // Back to the start of the line, then the line, then the rest of the
  // earlier one cleared: with ESC [ K, or with blanks over it.
  std::fputc('\r', stderr);
  std::fputs(line.c_str(), stderr);
  if (clears_)
    std::fputs("\x1b[K", stderr);
  else
    for (size_t i = line.size(); i < drawnLength_; ++i) std::fputc(' ', stderr);
  drawnLength_ = line.size();
  std::fflush(stderr);
}

void Progress::Show(uint64_t done, uint64_t all, uint64_t bytes, double seconds) noexcept {
  if (!shown_) return;
  try {
    const unsigned columns = TerminalColumns();
    const std::string line = Line(what_, done, all, bytes, seconds, columns);
    Draw(line);
    drawn_ = true;
  } catch (...) {
    // No memory for the line: it is left as it was.
  }
}

void Progress::Erase() noexcept {
  if (!drawn_) return;
  try {
    Draw(std::string());
    std::fputc('\r', stderr);
  } catch (...) {
  }
  drawn_ = false;
}
