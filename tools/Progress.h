// A run's progress line: rows or files done of all, failed, megabytes,
// speed and time left. On a terminal it is drawn again in place a few times
// a second, never wider than the terminal; elsewhere (a log) it is written
// as a plain line of its own every so many seconds.
#ifndef LOBFETCH_TOOL_PROGRESS_H
#define LOBFETCH_TOOL_PROGRESS_H

#include <cstdint>
#include <string>

// What the progress line shows.
struct ProgressFigures {
  uint64_t done, all, bytes;
  uint64_t failed = 0;  // of those done
};

class Progress {
 public:
  enum class Shown { None, Terminal, Lines };
  // `what` names what is counted: "rows", "files". With Shown::Lines a line
  // is written once `interval` seconds have passed since the last (or since
  // the start).
  Progress(Shown shown, const char *what, double interval);

  // Draws the line anew, or writes it when its time has come. Never throws:
  // the run goes on without it.
  void Show(const ProgressFigures &figures, double seconds) noexcept;
  // Takes the line away, before another line is written to standard error
  // and at the end.
  void Erase() noexcept;

  // The line for these figures, cut to `columns` - 1 so that the cursor
  // never wraps to a new line; without `columns`, whole.
  static std::string Line(const char *what, const ProgressFigures &figures, double seconds,
                          unsigned columns = 0);
  // `seconds` as H:MM:SS, the hours as many digits as they take.
  static std::string Clock(double seconds);

 private:
  void Draw(const std::string &line) noexcept;

  Shown shown_;
  const char *what_;
  double interval_;
  double next_;  // when the next plain line is due
  bool clears_ = true;  // the terminal takes ESC [ K
  bool drawn_ = false;  // the line is on the terminal
  size_t drawnLength_ = 0;  // of the line last drawn
};

#endif  // LOBFETCH_TOOL_PROGRESS_H
