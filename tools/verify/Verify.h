// lobfetch --verify DIR: every file an export's manifest lists read again
// and checked against its size and SHA-256 (ExportDir's FileCheck, which
// --resume --verify shares), every line of the manifest that no export
// writes and every entry of DIR that it does not list named; the parts
// runs.tsv records, and every row errors.tsv names that was never exported.
// With --reconcile, also the keys the recorded source and CONDITIONs select
// in the database now, against the manifest's.
#ifndef LOBFETCH_TOOL_VERIFY_VERIFY_H
#define LOBFETCH_TOOL_VERIFY_VERIFY_H

#include "Options.h"

struct Libraries;

// Runs --verify and returns its exit status (ExitStatus.h). With
// --reconcile, `libraries` holds the client it connects with.
int RunVerify(const Options &options, const Libraries *libraries);

#endif  // LOBFETCH_TOOL_VERIFY_VERIFY_H
