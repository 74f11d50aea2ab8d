// lobfetch as a whole: what main runs.
#ifndef LOBFETCH_TOOL_RUN_H
#define LOBFETCH_TOOL_RUN_H

// Reads the arguments, loads the client and the library, runs the single
// fetch, the export, the check or the verify, and returns the exit status
// (ExitStatus.h). Every
// failure ends in one "lobfetch: " line on standard error, or in the
// library's own message.
int RunLobfetch(int argc, const char *const *argv);

#endif  // LOBFETCH_TOOL_RUN_H
