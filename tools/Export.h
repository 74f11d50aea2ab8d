// lobfetch -d DIR -k KEY: every row's long value to a file of its own,
// named from the row's key, with a manifest of sizes and hashes; resumable,
// in parallel, and never a file under its final name that is not complete.
#ifndef LOBFETCH_TOOL_EXPORT_H
#define LOBFETCH_TOOL_EXPORT_H

#include "Fetch.h"
#include "Libraries.h"
#include "Options.h"

// The exit status: 0 every row exported or skipped; 1 some rows failed; 2 a
// connect failure, duplicate keys, an unusable DIR or a write failure; 130
// interrupted.
int RunExport(const Libraries &libraries, const Options &o);

#endif  // LOBFETCH_TOOL_EXPORT_H
