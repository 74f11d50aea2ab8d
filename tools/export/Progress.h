// An export's progress line on a terminal: rows done of all, megabytes,
// speed and time left, drawn again in place a few times a second.
#ifndef LOBFETCH_TOOL_EXPORT_PROGRESS_H
#define LOBFETCH_TOOL_EXPORT_PROGRESS_H

#include <cstdint>

class Progress {
 public:
  // Shows nothing unless `shown`.
  explicit Progress(bool shown) : shown_(shown) {}

  // Draws the line anew. Never throws: the export goes on without it.
  void Show(uint64_t done, uint64_t all, uint64_t bytes, double seconds) noexcept;
  // Takes the line away, before another line is written to standard error
  // and at the end.
  void Erase() noexcept;

 private:
  bool shown_;
  bool drawn_ = false;  // the line is on the terminal
};

#endif  // LOBFETCH_TOOL_EXPORT_PROGRESS_H
