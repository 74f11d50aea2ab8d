// One value through the library, as a host fetches it: the length the
// client reports for the row, then lobFetchColumn.
#ifndef LOBFETCH_TOOL_DATABASE_FETCH_H
#define LOBFETCH_TOOL_DATABASE_FETCH_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "Libraries.h"

// A fetched value: `length` bytes and a zero byte after them. The buffer is
// kept from one fetch to the next and grows to the longest value.
struct Value {
  std::unique_ptr<char[]> bytes;
  size_t capacity = 0;
  uint32_t length = 0;
  // The library delivered fewer bytes than the client reported: the rest of
  // the value is zero bytes.
  bool cameShort = false;
  // The statement selects more than one row: the value is the first row's.
  bool severalRows = false;
};

enum class Fetched {
  Done,
  Failed,              // a database call failed: *error is the library's message
  LibraryOutOfMemory,  // the library had no memory for its statement
  NoMemory             // no memory for the value: *error says how much
};

// Fetches the value of "select COLUMN from TABLE where CONDITION" at the
// length the client reports, at most *maxLength bytes when maxLength is not
// null; the texts in the client's encoding (SqlText, Statements.h), as the
// library takes them. A value that comes shorter than reported is followed by zero bytes,
// never by an earlier value's.
Fetched FetchValue(const Libraries &libraries, SqlCursor cursor, const char *table,
                   const char *column, const char *condition, const uint32_t *maxLength,
                   Value *value, std::string *error);

#endif  // LOBFETCH_TOOL_DATABASE_FETCH_H
