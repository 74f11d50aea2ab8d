#include "UnitSqlApi.h"

// The client's text is taken whatever sqlerr returns: an area it leaves
// untouched reads as an empty text, and a full area without a zero byte is
// taken whole.
uint32_t SqlErrorText(SqlReturn code, char (&message)[SqlMessageSize]) {
  char area[SqlErrorAreaSize] = {};
  (void)sqlerr(code, area);
  return SqlErrorMessage(code, area, message);
}
