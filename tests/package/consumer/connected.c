/* A native host as the documentation shows one: it opens its cursor with
** the client's sqlcnc, reads a value with lobFetchColumn and ends the
** cursor with sqldis, built from the installed package alone.
**   connected DATABASE */
#include <stdio.h>

#include "UnitSqlApi.h"
#include "lobFetch.h"

int main(int argc, char **argv) {
  SqlCursor cursor = 0;
  char value[64], text[LOBFETCH_ERROR_TEXT_SIZE];
  int32_t code = 0;
  if (argc != 2 || sqlcnc(&cursor, argv[1], 0) != 0) {
    printf("cannot connect\n");
    return 1;
  }
  uint8_t ok = lobFetchColumn(cursor, "documents", "body", "name = 'greeting'",
                              value, sizeof value - 1, &code, text);
  sqldis(cursor);
  printf("%s\n", ok ? value : text);
  return ok ? 0 : 1;
}
