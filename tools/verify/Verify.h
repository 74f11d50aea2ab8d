// lobfetch --verify DIR: every file an export's manifest lists read again
// and checked against its size and SHA-256 (ExportDir's FileCheck, which
// --resume --verify shares), every line of the manifest that no export
// writes and every entry of DIR that it does not list named.
#ifndef LOBFETCH_TOOL_VERIFY_VERIFY_H
#define LOBFETCH_TOOL_VERIFY_VERIFY_H

#include "Options.h"

// Runs --verify and returns its exit status (ExitStatus.h).
int RunVerify(const Options &options);

#endif  // LOBFETCH_TOOL_VERIFY_VERIFY_H
