// The shape of the statements that read a long column, in one place for the
// library and for hosts such as lobfetch that ask the client about the same
// rows: "select ITEMS from TABLE where CONDITION".
#ifndef LOBFETCH_STATEMENT_H
#define LOBFETCH_STATEMENT_H

#include <stddef.h>
#include <string.h>

// The long column's select-list item in that statement: its only one.
enum { LongItem = 1 };

// The bytes JoinStatement writes, its zero byte included.
inline size_t StatementSize(const char *items, const char *table, const char *condition) {
  return sizeof "select " + sizeof " from " - 2 + strlen(items) + strlen(table) +
         (condition ? sizeof " where " - 1 + strlen(condition) : 0) + 1;
}

// Writes "select ITEMS from TABLE where CONDITION" and its zero byte to `out`,
// which holds StatementSize bytes; a null condition leaves out " where ". The
// host's own condition is the query: the texts are joined as given, nothing
// quoted or checked, and an empty condition still gets its " where ".
inline void JoinStatement(char *out, const char *items, const char *table,
                          const char *condition) {
  const char *const parts[] = {"select ", items, " from ", table,
                               condition ? " where " : "", condition ? condition : ""};
  for (const char *part : parts) {
    const size_t n = strlen(part);
    memcpy(out, part, n);
    out += n;
  }
  *out = '\0';
}

#endif  // LOBFETCH_STATEMENT_H
