#include "UnitSqlApi.h"

#include <cstring>

namespace {

constexpr char Prefix[] = "SQL error ";
constexpr char Separator[] = " - ";

// Writes `code` in decimal at `at` (a minus sign, no padding) and returns the
// position after it.
char *Decimal(char *at, SqlReturn code) {
  uint32_t magnitude = code < 0 ? 0u - static_cast<uint32_t>(code)
                                : static_cast<uint32_t>(code);
  char digits[5];  // 32768 at the widest
  int count = 0;
  do {
    digits[count++] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  if (code < 0) *at++ = '-';
  while (count > 0) *at++ = digits[--count];
  return at;
}

}  // namespace

// The client's text is taken whatever sqlerr returns: an area it leaves
// untouched reads as an empty text, and a full area without a zero byte is
// taken whole.
uint32_t SqlErrorText(SqlReturn code, char (&message)[SqlMessageSize]) {
  char area[SqlErrorAreaSize] = {};
  (void)sqlerr(code, area);
  const void *end = std::memchr(area, 0, sizeof area);
  const size_t length = end ? static_cast<const char *>(end) - area : sizeof area;

  char *at = message;
  std::memcpy(at, Prefix, sizeof Prefix - 1);
  at = Decimal(at + sizeof Prefix - 1, code);
  std::memcpy(at, Separator, sizeof Separator - 1);
  at += sizeof Separator - 1;
  std::memcpy(at, area, length);
  at += length;
  *at = '\0';
  return static_cast<uint32_t>(at - message);
}
