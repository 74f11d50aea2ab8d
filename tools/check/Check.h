// lobfetch --check: each selected row's value fetched twice, through the
// library as a host fetches it (lobFetchColumn, which reads past one segment
// by seeking) and as the client streams it (RowReader), and the bytes
// compared, so that a user can prove the library against their own client
// before they trust it or an export.
#ifndef LOBFETCH_TOOL_CHECK_CHECK_H
#define LOBFETCH_TOOL_CHECK_CHECK_H

#include "Libraries.h"
#include "Options.h"
#include "database/Connection.h"

// Runs --check, connecting with `connect`, and returns its exit status
// (ExitStatus.h).
int RunCheck(const Libraries &libraries, const Options &options, const ConnectString &connect);

#endif  // LOBFETCH_TOOL_CHECK_CHECK_H
