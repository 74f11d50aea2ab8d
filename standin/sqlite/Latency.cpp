// The SQLite client's latency mode: the round trips a client over a network
// would make, counted per cursor, each made to wait as long as one trip.
#include "SqliteState.h"

#include <fcntl.h>
#include <sys/prctl.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace sqlite_client {
namespace {

// The trips file's names of the calls, in Trip's order.
const char *const kTripNames[] = {"sqlcnc", "sqlcom", "sqlexe", "sqlfet",
                                  "sqlrlo", "sqllsk", "sqldis"};
static_assert(sizeof kTripNames / sizeof *kTripNames == static_cast<size_t>(Trip::Count),
              "a name for every call");

// The environment variable `name`, or null when unset or empty.
const char *Setting(const char *name) {
  const char *value = std::getenv(name);
  return value && *value ? value : nullptr;
}

// `text` as a decimal number from `least` to `most` into *value; false
// when it is anything else (a sign, blanks, other characters, too large).
bool Number(const char *text, uint32_t least, uint32_t most, uint32_t *value) {
  uint64_t n = 0;
  for (const char *p = text; *p; ++p) {
    if (*p < '0' || *p > '9') return false;
    n = n * 10 + static_cast<uint64_t>(*p - '0');
    if (n > most) return false;
  }
  if (n < least) return false;
  *value = static_cast<uint32_t>(n);
  return true;
}

int OpenTripsFile(const char *path) {
  // Not blocking: a pipe without a reader fails rather than hangs.
  return open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NONBLOCK, 0666);
}

int64_t Now() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return int64_t{t.tv_sec} * 1000000000 + t.tv_nsec;
}

// Waits `microseconds` on the calling thread alone. A sleep wakes tens of
// microseconds late, by the timer slack and the scheduler, so the thread
// sleeps with its slack lowered to shortly before the end and spins the
// rest: a 300 µs wait then lasts 300 µs, not 350.
void Wait(uint32_t microseconds) {
  constexpr int64_t kSpin = 50000;  // nanoseconds spun at the end
  const int64_t end = Now() + int64_t{microseconds} * 1000;
  const int64_t wake = end - kSpin;
  if (wake > Now()) {
    const int slack = prctl(PR_GET_TIMERSLACK, 0, 0, 0, 0);
    prctl(PR_SET_TIMERSLACK, 1, 0, 0, 0);
    const timespec at{static_cast<time_t>(wake / 1000000000),
                      static_cast<long>(wake % 1000000000)};
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &at, nullptr) == EINTR) {
    }
    if (slack > 0) prctl(PR_SET_TIMERSLACK, slack, 0, 0, 0);
  }
  while (Now() < end) {
  }
}

}  // namespace

SqlReturn Latency::Read() {
  const char *rtt = Setting("LOBFETCH_STANDIN_RTT_US");
  const char *rows = Setting("LOBFETCH_STANDIN_FETCH_ROWS");
  const char *file = Setting("LOBFETCH_STANDIN_TRIPS_FILE");
  // Up to a minute a trip; up to a million rows a fetch.
  if ((rtt && !Number(rtt, 0, 60000000, &roundTrip)) ||
      (rows && !Number(rows, 1, 1000000, &fetchRows)))
    return SQLITE_CLIENT_BAD_SETTING;
  if (file) {
    const int fd = OpenTripsFile(file);
    if (fd < 0) return SQLITE_CLIENT_BAD_SETTING;
    close(fd);
    tripsFile = file;
  }
  return 0;
}

void Latency::RoundTrip(Trip kind) {
  if (roundTrip) Wait(roundTrip);
  ++trips[static_cast<int>(kind)];
}

void Latency::Fetch() {
  if (fetches++ % fetchRows == 0) RoundTrip(Trip::Fetch);
}

// The line is "trips TOTAL" and then each call's name and count, all seven
// always, in Trip's order:
//   trips 9 sqlcnc 1 sqlcom 1 sqlexe 1 sqlfet 2 sqlrlo 3 sqllsk 0 sqldis 1
void Latency::WriteTrips() const {
  if (tripsFile.empty()) return;
  uint64_t total = 0;
  for (uint64_t n : trips) total += n;
  char line[512];
  int length = std::snprintf(line, sizeof line, "trips %llu",
                             static_cast<unsigned long long>(total));
  for (int k = 0; k < static_cast<int>(Trip::Count); ++k)
    length += std::snprintf(line + length, sizeof line - static_cast<size_t>(length),
                            " %s %llu", kTripNames[k],
                            static_cast<unsigned long long>(trips[k]));
  line[length++] = '\n';
  const int fd = OpenTripsFile(tripsFile.c_str());
  if (fd < 0) return;
  // One write, so that lines of cursors ending at once never mix.
  const ssize_t written = write(fd, line, static_cast<size_t>(length));
  (void)written;
  close(fd);
}

}  // namespace sqlite_client
