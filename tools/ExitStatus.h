// lobfetch's exit statuses: the one table that the code returns, --help
// prints and docs/lobfetch.md points to. X(name, status, as it is shown,
// what it means in short for --help, then in the manual for a single fetch,
// an export (-d), a check (--check) and a verify (--verify)); an empty text
// where a status does not occur.
#ifndef LOBFETCH_TOOL_EXIT_STATUS_H
#define LOBFETCH_TOOL_EXIT_STATUS_H

// Each X row is one status with eight arguments, so a macro that expands the list must take all
// eight even if it uses two. Neighbouring string literals join into one argument: a comma inside
// the quotes is text, while a comma between literals starts the next column. The compiler cannot
// tell when two texts have changed places, so keep their order. A backslash must be the last
// character on each line but the final one, or the list ends early.
#define LOBFETCH_EXIT_STATUSES(X)                                                       \
  X(ExitDone, 0, "0", "done", "done",                                                   \
    "every row exported or skipped",                                                    \
    "every row's value is the same through the library and through the client",         \
    "every file the manifest lists is there, whole, and no other; every part's last "   \
    "run ended, and no failed row is left unexported; with --reconcile, every key the " \
    "database selects has its file and every file's key is selected")                  \
  X(ExitFailed, 1, "1",                                                                 \
    "the fetch failed (\"SQL error ...\"), or some rows or files, each named",          \
    "the fetch failed, with the library's \"SQL error\" message on standard error "     \
    "(no row, bad SQL), or the library ran out of memory",                              \
    "some rows failed, each in errors.tsv and on standard error, NULL keys counted in " \
    "one line (a NULL or too long key, a key that selects no row or more than one, a "  \
    "failing or short read, no memory for its value); the other rows are done",         \
    "some rows differ, or could not be read one way or the other; each is named",       \
    "some files are missing or changed (a link in a file's place is changed), entries " \
    "of DIR are not in the manifest, folders of it cannot be read, or lines of the "    \
    "manifest are not as an export writes them; a part's last run did not end; rows "  \
    "failed and were never exported; with --reconcile, keys without a file or files "   \
    "the database no longer selects; each is named")                                    \
  X(ExitCannotRun, 2, "2",                                                              \
    "lobfetch could not run or go on, as its one \"lobfetch:\" line says",              \
    "bad arguments; the input ending at the password prompt; a library or client "      \
    "that cannot be loaded; a database that cannot be connected to (over SQLite: a "    \
    "missing database file, or a file that is no database); no memory for the "         \
    "value; output that cannot be written (FILE then as it was)",                       \
    "the run could not start or go on: bad arguments; a load or connect failure; a "    \
    "COLUMN that is missing or no long column, or a KEY that is a long one; keys "      \
    "that cannot be read, duplicate keys, or keys the database takes as equal; a DIR "  \
    "that is no folder, cannot be made or written, holds another's files, holds an "    \
    "export without --resume, of another source or without its source.tsv, or is in "  \
    "use by another run; a manifest or lock removed or replaced during the run; a "     \
    "fan-out folder that is a link; a write or sync failure or no memory to go on. "    \
    "The files done stay done, and --resume goes on once the cause is gone",            \
    "bad arguments; a load or connect failure; a COLUMN that is missing or no long "    \
    "column; keys that cannot be read, duplicate keys, keys the database takes as "     \
    "equal, or no row to check; without -k, a CONDITION that does not select one row",  \
    "bad arguments; a DIR in use by an export; a manifest that cannot be read, is no "  \
    "regular file or has no manifest's header; with --reconcile, no source.tsv or "     \
    "runs.tsv, or a database that cannot be connected to or read")                      \
  X(ExitStopped, 128, "128+N", "an export, a check or a verify stopped:", "",             \
    "stopped by signal N: 130 Ctrl-C (SIGINT), 143 SIGTERM, 129 SIGHUP (on Windows "    \
    "the console's Ctrl-C or Ctrl-Break 130, its closing 129, logoff or shutdown "      \
    "143). The files in flight are dropped; those done stay done and listed",           \
    "stopped by signal N, as for an export", "stopped by signal N, as for an export")

// Unscoped, so the names stand directly in the including scope and turn into int without a cast.
// ExitStopped is the base to which a signal's number is added: 128 + 2 gives 130 for SIGINT, 128 +
// 15 gives 143 for SIGTERM, 128 + 1 gives 129 for SIGHUP. These sums have no enumerator of their
// own, but since 128 needs eight bits the enum's range reaches 255 and can hold them.
enum ExitStatus {
#define LOBFETCH_EXIT_ENUM(name, status, shown, brief, fetch, exported, check, verify) \
  name = status,
  // Expands to ExitDone = 0, ExitFailed = 1, ExitCannotRun = 2, ExitStopped = 128; the comma after
  // the last is allowed. The helper keeps the name and the number and drops the six texts, so a
  // new row in the table becomes an enumerator with no change here. Numbers are given explicitly,
  // so moving a row does not alter a status. The helper is undefined right afterwards to keep it
  // out of the including files.
  LOBFETCH_EXIT_STATUSES(LOBFETCH_EXIT_ENUM)
#undef LOBFETCH_EXIT_ENUM
};

#endif  // LOBFETCH_TOOL_EXIT_STATUS_H
