// lobfetch's exit statuses: the one table that the code returns, --help
// prints and docs/lobfetch.md points to. X(name, status, what it means for a
// single fetch, what it means for an export); an empty text where a status
// does not occur.
#ifndef LOBFETCH_TOOL_EXIT_STATUS_H
#define LOBFETCH_TOOL_EXIT_STATUS_H

#define LOBFETCH_EXIT_STATUSES(X)                                                      \
  X(ExitDone, 0, "done",                                                               \
    "every row exported or skipped")                                                   \
  X(ExitFailed, 1,                                                                     \
    "the fetch failed, with the library's \"SQL error\" message on standard error "    \
    "(no row, bad SQL), or the library ran out of memory",                             \
    "some rows failed, each on standard error and in errors.tsv (a NULL or too long "  \
    "key, a failing fetch, no memory for its value); the other rows are done")         \
  X(ExitCannotRun, 2,                                                                  \
    "bad arguments; the input ending at the password prompt; a library or client "     \
    "that cannot be loaded; a database that cannot be connected to (over SQLite: a "   \
    "missing database file, or a file that is no database); no memory for the "       \
    "value; output that cannot be written (FILE then as it was)",                      \
    "the run could not start or go on: bad arguments; a load or connect failure; "     \
    "keys that cannot be read, or duplicate keys; a DIR that is no folder, cannot be " \
    "made or written, or holds an export without --resume; a write failure or no "    \
    "memory to go on. The files done stay done, and --resume goes on once the cause "  \
    "is gone")                                                                         \
  X(ExitInterrupted, 130, "",                                                          \
    "interrupted (Ctrl-C): the files done stay done")

enum ExitStatus {
#define LOBFETCH_EXIT_ENUM(name, status, fetch, export) name = status,
  LOBFETCH_EXIT_STATUSES(LOBFETCH_EXIT_ENUM)
#undef LOBFETCH_EXIT_ENUM
};

#endif  // LOBFETCH_TOOL_EXIT_STATUS_H
