// The signals that stop a run: noted, so that an export, a check or a
// verify stops taking work, drops what is in flight and ends with its report
// and its files true, instead of dying midway. InterruptPosix.cpp catches
// the signals, InterruptWindows.cpp the console's events, and Interrupt.cpp
// keeps the one that came.
#ifndef LOBFETCH_TOOL_INTERRUPT_H
#define LOBFETCH_TOOL_INTERRUPT_H

// From now on SIGINT, SIGTERM and SIGHUP (on Windows the console's Ctrl-C,
// Ctrl-Break, close, logoff and shutdown events) only note the stop. On
// Windows the process then lives until it returns from main: the system
// would end it when the handler of a close returns.
void CatchInterrupts();
// Whether a stop was asked for.
bool Interrupted();
// The exit status for the stop: 128 + the signal's number (Ctrl-C 130,
// SIGTERM 143, SIGHUP 129; on Windows the console's close counts as SIGHUP,
// logoff and shutdown as SIGTERM).
int InterruptedStatus();
// How the summary names it: "interrupted" for Ctrl-C, else "stopped by
// SIGTERM" and the like.
const char *InterruptedBy();

// What stops a run on this platform, each with its exit status, for --help
// and the manual.
extern const char StopHelp[];

// For the platform's handler: the stop asked for by `signal`, in its POSIX
// numbering; the first one counts. Safe in a signal handler.
void NoteStop(int signal) noexcept;
// The signal noted, or 0.
int StopSignal() noexcept;

#endif  // LOBFETCH_TOOL_INTERRUPT_H
