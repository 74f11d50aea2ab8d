// A run's progress line on a terminal: rows or files done of all,
// megabytes, speed and time left, drawn again in place a few times a second,
// never wider than the terminal.
#ifndef LOBFETCH_TOOL_PROGRESS_H
#define LOBFETCH_TOOL_PROGRESS_H

#include <cstdint>
#include <string>

class Progress {
 public:
  // Shows nothing unless `shown` (and standard error is a terminal: the
  // caller tells). `what` names what is counted: "rows", "files".
  Progress(bool shown, const char *what);

  // Draws the line anew. Never throws: the run goes on without it.
  void Show(uint64_t done, uint64_t all, uint64_t bytes, double seconds) noexcept;
  // Takes the line away, before another line is written to standard error
  // and at the end.
  void Erase() noexcept;

  // The line for these figures, cut to `columns` - 1 so that the cursor
  // never wraps to a new line. For the tests.
  static std::string Line(const char *what, uint64_t done, uint64_t all, uint64_t bytes,
                          double seconds, unsigned columns);

 private:
  void Draw(const std::string &line) noexcept;

  bool shown_;
  const char *what_;
  bool clears_ = true;  // the terminal takes ESC [ K
  bool drawn_ = false;  // the line is on the terminal
  size_t drawnLength_ = 0;  // of the line last drawn
};

#endif  // LOBFETCH_TOOL_PROGRESS_H
