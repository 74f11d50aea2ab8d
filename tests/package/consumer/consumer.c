/* A host of the installed package: one call on a cursor the client never
** opened, which reaches the client and comes back as its failure. */
#include <stdio.h>

#include "lobFetch.h"

int main(void) {
  char value[16], text[LOBFETCH_ERROR_TEXT_SIZE];
  int32_t code = -1;
  uint8_t ok = lobFetchColumn(1, "documents", "body", "id = 1", value,
                              sizeof value - 1, &code, text);
  printf("lobFetch %s: %u %ld %s\n", LOBFETCH_VERSION, (unsigned)ok,
         (long)code, ok ? value : text);
  return 0;
}
