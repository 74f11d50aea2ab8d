#include "Progress.h"

#include <cmath>
#include <cstdio>

#include "RunReport.h"
#include "Terminal.h"

Progress::Progress(Shown shown, const char *what, double interval)
    : shown_(shown), what_(what), interval_(interval), next_(interval) {
  if (shown_ == Shown::Terminal) clears_ = TerminalClearsLines();
}

std::string Progress::Clock(double seconds) {
  // Past about 11 million years the estimate means nothing; it is shown as
  // that, not as an overflow.
  const double whole = std::isfinite(seconds) && seconds > 0 ? std::round(seconds) : 0;
  const uint64_t s = whole < 3.6e17 ? static_cast<uint64_t>(whole) : 359999999999999999u;
  char clock[32];
  std::snprintf(clock, sizeof clock, "%llu:%02u:%02u",
                static_cast<unsigned long long>(s / 3600), static_cast<unsigned>(s / 60 % 60),
                static_cast<unsigned>(s % 60));
  return clock;
}

std::string Progress::Line(const char *what, const ProgressFigures &f, double seconds,
                           unsigned columns) {
  const double megabytes = static_cast<double>(f.bytes) / 1e6;
  char line[200];
  std::snprintf(line, sizeof line, "%llu of %llu %s, %llu failed, %.1f MB, %.1f MB/s",
                static_cast<unsigned long long>(f.done), static_cast<unsigned long long>(f.all),
                what, static_cast<unsigned long long>(f.failed), megabytes,
                seconds > 0 ? megabytes / seconds : 0.0);
  std::string text = line;
  if (f.done > 0 && f.done < f.all)
    text += ", " +
            Clock(seconds * static_cast<double>(f.all - f.done) / static_cast<double>(f.done)) +
            " left";
  const size_t room = columns > 1 ? columns - 1 : 0;
  if (columns && text.size() > room) text.resize(room);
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

void Progress::Show(const ProgressFigures &figures, double seconds) noexcept {
  try {
    if (shown_ == Shown::Terminal) {
      Draw(Line(what_, figures, seconds, TerminalColumns()));
      drawn_ = true;
    } else if (shown_ == Shown::Lines && seconds >= next_) {
      SayLine(Line(what_, figures, seconds).c_str());
      // The next one interval after this one, however late this one came.
      next_ = seconds + interval_;
    }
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
