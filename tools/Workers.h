// The threads that an export, a check or a verify shares its rows out to.
#ifndef LOBFETCH_TOOL_WORKERS_H
#define LOBFETCH_TOOL_WORKERS_H

#include <functional>

// Runs `work` on `jobs` threads of their own, and `tick` on this one about
// four times a second until the last of them is done. `work` must not
// throw. Returns how many threads could be started: with none, `work` did
// not run.
unsigned RunWorkers(unsigned jobs, const std::function<void()> &work,
                    const std::function<void()> &tick);

#endif  // LOBFETCH_TOOL_WORKERS_H
