// The frame every kind of run shares: the single fetch, the export, --check
// and --verify. Its lines go to standard error after the one prefix
// "lobfetch: ", never through the progress line; a run stops at the first
// failure it cannot go on from, or at a signal; and it ends with one summary
// line, the seconds it took and what stopped it, and the exit status
// (ExitStatus.h) that goes with them.
#ifndef LOBFETCH_TOOL_RUN_REPORT_H
#define LOBFETCH_TOOL_RUN_REPORT_H

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

#include "Progress.h"

// Writes "lobfetch: TEXT" and a newline to standard error, the controls in
// TEXT written \xHH and the invisible characters \u{XXXX} (Text.h), so
// that none reaches a terminal raw. Needs no memory.
// Without `prefixed`, the text alone.
void SayLine(const char *text, bool prefixed = true) noexcept;

// For a run that cannot start or go on: its one line, and `status`.
int Fail(int status, const std::string &message);

class RunReport {
 public:
  // `counted` names what the progress line counts ("rows", "files"); it is
  // drawn on a terminal unless `quiet`. The summary gives the seconds the
  // run took when `timed`.
  RunReport(bool quiet, const char *counted, bool timed = true);
  RunReport(const RunReport &) = delete;
  RunReport &operator=(const RunReport &) = delete;

  // One line, from any thread, the progress line taken away first.
  void Say(const std::string &text) noexcept;

  // Stops the run: no further work is taken. The first cause is kept: a
  // message, or want of memory; an empty message stops the run and leaves
  // its cause to a later call.
  void Stop(const std::string &message) noexcept;
  void StopOutOfMemory() noexcept;
  // Whether the run was stopped, or a signal asked it to stop.
  bool ShouldStop() const;

  // What the progress line shows.
  struct Figures {
    uint64_t done, all, bytes;
  };
  // Runs `work` on as many threads as asked, but never more than there are
  // items, and at least one, drawing `figures()` a few times a second until
  // the last is done. `work` must not throw. Stops the run when no thread
  // could be started.
  void RunWorkers(unsigned asked, size_t items, const std::function<void()> &work,
                  const std::function<Figures()> &figures);

  // Ends the run: the stop's cause with `stopAdvice` after it, then
  // "SUMMARY, S s" (when timed) and what stopped it. Returns 128 + N after signal N,
  // ExitCannotRun after a stop, ExitFailed when `anyFailed`, else ExitDone.
  int End(const std::string &summary, bool anyFailed, const char *stopAdvice = "");

 private:
  const std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
  const bool timed_;
  std::mutex lock_;  // standard error and the progress line
  Progress progress_;
  std::mutex stopLock_;
  std::atomic<bool> stopped_{false};
  bool outOfMemory_ = false;  // the first cause of the stop
  std::string message_;
};

#endif  // LOBFETCH_TOOL_RUN_REPORT_H
