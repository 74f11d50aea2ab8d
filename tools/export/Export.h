// lobfetch -d DIR -k KEY: every row's long value to a file of its own, named
// from the row's key, with a manifest of sizes and hashes; resumable, in
// parallel, and never a file under its final name that is not complete.
#ifndef LOBFETCH_TOOL_EXPORT_EXPORT_H
#define LOBFETCH_TOOL_EXPORT_EXPORT_H

#include "database/Connection.h"
#include "Libraries.h"
#include "Options.h"

// Runs the export that `options` asks for, connecting with `connect`, and
// returns its exit status (ExitStatus.h).
int RunExport(const Libraries &libraries, const Options &options, const ConnectString &connect);

#endif  // LOBFETCH_TOOL_EXPORT_EXPORT_H
