// The threads that an export, a check or a verify shares its work out to.
#ifndef LOBFETCH_TOOL_WORKERS_H
#define LOBFETCH_TOOL_WORKERS_H

#include <cstddef>
#include <functional>

// How many threads share `items` when `asked` were asked for: never more
// than the items, and at least one.
unsigned WorkerCount(unsigned asked, size_t items);

// Runs `work` on `jobs` threads of their own, and `tick` on this one about
// four times a second until the last of them is done. `work` must not
// throw. Returns how many threads could be started: with none, `work` did
// not run.
unsigned RunWorkers(unsigned jobs, const std::function<void()> &work,
                    const std::function<void()> &tick);

#endif  // LOBFETCH_TOOL_WORKERS_H
