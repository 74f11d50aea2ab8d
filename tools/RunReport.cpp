/*
 * Writes a run's lines to standard error and settles how the run ends. Say, Stop and ShouldStop
 * may be called from the workers while RunWorkers redraws the progress line; End then turns the
 * recorded cause into the closing lines and the exit status. Two locks divide the state: lock_
 * covers the progress line and the lines Say writes, stopLock_ the cause of the stop, while
 * stopped_ is atomic and read without either.
 */
#include "RunReport.h"

#include <cstdio>
#include <new>

#include "ExitStatus.h"
#include "Interrupt.h"
#include "Terminal.h"
#include "Text.h"
#include "Workers.h"

void SayLine(const char *text, bool prefixed) noexcept {
  // Written through a buffer of its own, in as few writes as it takes, each
  // of whole characters.
  char buffer[512];
  size_t used = 0;
  auto put = [&](const char *bytes, size_t n) {
    if (used + n > sizeof buffer) {
      WriteStandardError(buffer, used);
      used = 0;
    }
    for (size_t k = 0; k < n; ++k) buffer[used++] = bytes[k];
  };
  if (prefixed) put("lobfetch: ", 10);
  const std::string_view line(text);
  for (size_t i = 0; i < line.size();) {
    bool control;
    const size_t n = PieceAt(line, i, &control);
    char32_t code = 0;
    if (!control && n > 1 && Utf8CharacterAt(line, i, &code) == n && IsInvisible(code)) {
      char escaped[10];
      put(escaped, UnicodeEscape(code, escaped));
    } else if (!control) {
      put(line.data() + i, n);
    }
    for (size_t k = 0; control && k < n; ++k) {
      char escaped[4];
      HexEscape(static_cast<unsigned char>(line[i + k]), escaped);
      put(escaped, 4);
    }
    i += n;
  }
  put("\n", 1);
  WriteStandardError(buffer, used);
}

int Fail(int status, const std::string &message) {
  SayLine(message.c_str());
  return status;
}

RunReport::RunReport(bool quiet, const char *counted, bool timed)
    : timed_(timed), progress_(!quiet && StandardErrorIsTerminal(), counted) {}

void RunReport::Say(const std::string &text) noexcept {
  std::lock_guard<std::mutex> guard(lock_);
  progress_.Erase();
  SayLine(text.c_str());
}

void RunReport::Stop(const std::string &message) noexcept {
  std::lock_guard<std::mutex> guard(stopLock_);
  stopped_ = true;
  if (outOfMemory_ || !message_.empty() || message.empty()) return;
  // Copying the message can throw, which would end the process in a noexcept method; want of
  // memory then becomes the cause instead.
  try {
    message_ = message;
  } catch (const std::bad_alloc &) {
    outOfMemory_ = true;
  }
}

void RunReport::StopOutOfMemory() noexcept {
  std::lock_guard<std::mutex> guard(stopLock_);
  stopped_ = true;
  if (message_.empty()) outOfMemory_ = true;
}

bool RunReport::ShouldStop() const { return stopped_ || Interrupted(); }

void RunReport::RunWorkers(unsigned asked, size_t items, const std::function<void()> &work,
                           const std::function<Figures()> &figures) {
  auto tick = [&] {
    // Taken before lock_, which is not recursive, so that `figures` may itself call Say.
    const Figures f = figures();
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
    std::lock_guard<std::mutex> guard(lock_);
    progress_.Show(f.done, f.all, f.bytes, seconds);
  };
  if (::RunWorkers(WorkerCount(asked, items), work, tick) == 0) Stop("cannot start a thread");
  std::lock_guard<std::mutex> guard(lock_);
  progress_.Erase();
}

int RunReport::End(const std::string &summary, bool anyFailed, const char *stopAdvice) {
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
  std::string cause;
  {
    // The cause is copied out and stopLock_ released before Say takes lock_, so the two locks are
    // never held together.
    std::lock_guard<std::mutex> guard(stopLock_);
    cause = outOfMemory_ ? "out of memory" : message_;
  }
  if (!cause.empty()) Say(cause + stopAdvice);
  char figures[32] = "";
  if (timed_) std::snprintf(figures, sizeof figures, ", %.1f s", seconds);
  Say(summary + figures + (Interrupted() ? std::string(", ") + InterruptedBy() : ""));
  // A signal outranks a stop, and a stop outranks failed items.
  if (Interrupted()) return InterruptedStatus();
  if (stopped_) return ExitCannotRun;
  return anyFailed ? ExitFailed : ExitDone;
}
