// lobfetch --count -k KEY: what an export of the same arguments would take,
// told before any folder is made, so that a run can be planned: its rows,
// the keys that name no row and the files that would be named with their
// key's hash. It reads the keys as -d does, and nothing else.
#ifndef LOBFETCH_TOOL_COUNT_COUNT_H
#define LOBFETCH_TOOL_COUNT_COUNT_H

#include "Libraries.h"
#include "Options.h"
#include "database/Connection.h"

// Runs --count, connecting with `connect`, and returns its exit status:
// ExitDone when -d could export every row, ExitFailed when some rows
// cannot be (a NULL key, a key no row is selected by, keys that stand
// twice, which -d refuses), ExitCannotRun when it cannot count.
int RunCount(const Libraries &libraries, const Options &options, const ConnectString &connect);

#endif  // LOBFETCH_TOOL_COUNT_COUNT_H
