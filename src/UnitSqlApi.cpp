#include "UnitSqlApi.h"

#include <cstdio>
#include <cstring>

// The client's text for `code`, whatever sqlerr returns: an area it leaves
// untouched reads as an empty text, and a full area without a zero byte is
// taken whole.
std::string SqlErrorText(SqlReturn code) {
  char area[SqlErrorAreaSize] = {};
  (void)sqlerr(code, area);
  const void *end = std::memchr(area, 0, sizeof area);
  const size_t length = end ? static_cast<const char *>(end) - area : sizeof area;

  char number[8];  // "-32768" at the widest
  std::snprintf(number, sizeof number, "%d", code);

  std::string message = "SQL error ";
  message += number;
  message += " - ";
  message.append(area, length);
  return message;
}
