// lobfetch --check: each selected row's value fetched twice, through the
// library as a host fetches it (lobFetchColumn, which reads past 32767 bytes
// by seeking) and as the client streams it (RowReader), and the bytes
// compared, so that a user can prove the library against their own client
// before they trust it or an export.
#ifndef LOBFETCH_TOOL_EXPORT_CHECK_H
#define LOBFETCH_TOOL_EXPORT_CHECK_H

#include <cstdint>
#include <string>
#include <string_view>

#include "Libraries.h"
#include "Options.h"

// What the first difference between the library's bytes and the client's
// says: where it is (`at`, from 0, of `length`), in which 32767-byte
// segment, and, when the library's bytes from there are the client's from a
// few bytes on or back, what that means. `library` is the library's whole
// value; `client` the client's bytes from `at` on, up to a few dozen (before
// `at` they are the library's).
std::string DescribeDifference(const char *library, uint64_t length, uint64_t at,
                               std::string_view client);

// Runs --check and returns its exit status (ExitStatus.h).
int RunCheck(const Libraries &libraries, const Options &options);

#endif  // LOBFETCH_TOOL_EXPORT_CHECK_H
