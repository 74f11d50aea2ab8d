// The statement lobFetchColumn runs, in one place for the library and for
// hosts such as lobfetch that ask the client about the same row first.
#ifndef LOBFETCH_STATEMENT_H
#define LOBFETCH_STATEMENT_H

#include <stddef.h>
#include <string.h>

// "select COLUMN from TABLE where CONDITION": the bytes it takes, its zero
// byte included.
inline size_t StatementSize(const char *column, const char *table,
                            const char *condition) {
  return sizeof "select " + sizeof " from " + sizeof " where " - 3 +
         strlen(column) + strlen(table) + strlen(condition) + 1;
}

// Writes the statement and its zero byte to `out`, which holds StatementSize
// bytes. The host's own condition is the query: the texts are joined as
// given, nothing quoted or checked.
inline void JoinStatement(char *out, const char *column, const char *table,
                          const char *condition) {
  const char *const parts[] = {"select ", column, " from ", table, " where ", condition};
  for (const char *part : parts) {
    const size_t n = strlen(part);
    memcpy(out, part, n);
    out += n;
  }
  *out = '\0';
}

#endif  // LOBFETCH_STATEMENT_H
