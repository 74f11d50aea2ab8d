// The hand-written fetch behind Reference.h: plain locals, no state object.
#include "Reference.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "UnitSqlApi.h"

namespace {

// Reads chunks from the current read position to `dest` until a read
// delivers nothing or `end` bytes of `buffer` are written, copying each chunk
// whole with a zero byte after it, then ends the long read.
SqlReturn Pass(SqlCursor cursor, char *buffer, uint32_t end, char *&dest, char *chunk) {
  do {
    std::memset(chunk, 0, 4096);
    uint16_t got = 0;
    if (SqlReturn rc = sqlrlo(cursor, 1, chunk, 4096, &got)) return rc;
    if (got == 0) break;
    if (got > 4096) got = 4096;
    const uint32_t room = end - static_cast<uint32_t>(dest - buffer);
    if (got > room) got = static_cast<uint16_t>(room);
    std::memcpy(dest, chunk, got);
    dest += got;
    *dest = '\0';
  } while (static_cast<uint32_t>(dest - buffer) < end);
  return sqlelo(cursor);
}

SqlReturn Fetch(SqlCursor cursor, const std::string &statement, char *buffer,
                uint32_t maxLength) {
  char chunk[4096];
  uint32_t length = 0;
  SqlReturn rc;
  if ((rc = sqlcom(cursor, statement.c_str(), 0)) || (rc = sqlexe(cursor)) ||
      (rc = sqlfet(cursor)) || (rc = sqlgls(cursor, 1, &length)))
    return rc;
  if (length > maxLength) length = maxLength;
  // Each pass ends where the next one starts; the last one at maxLength.
  auto end = [&](uint64_t offset) {
    return offset + 32767 < length ? static_cast<uint32_t>(offset + 32767) : maxLength;
  };
  char *dest = buffer;
  if ((rc = Pass(cursor, buffer, end(0), dest, chunk))) return rc;
  for (uint64_t offset = 32767; offset < length; offset += 32767) {
    if ((rc = sqlexe(cursor)) || (rc = sqlfet(cursor)) ||
        (rc = sqllsk(cursor, 1, static_cast<uint32_t>(offset + 1))))
      return rc;
    dest = buffer + offset;
    if ((rc = Pass(cursor, buffer, end(offset), dest, chunk))) return rc;
  }
  *dest = '\0';
  return 0;
}

}  // namespace

uint8_t ReferenceFetch(uint32_t cursor, const char *table, const char *column,
                       const char *where, char *buffer, uint32_t maxLength,
                       int32_t *errorCode, char *errorText) {
  std::string statement;
  statement.reserve(std::strlen(column) + std::strlen(table) + std::strlen(where) + 20);
  statement.append("select ").append(column).append(" from ").append(table)
      .append(" where ").append(where);
  *errorCode = Fetch(static_cast<SqlCursor>(cursor), statement, buffer, maxLength);
  if (*errorCode == 0) return 1;
  char text[SqlErrorAreaSize + 1] = {};
  sqlerr(static_cast<SqlReturn>(*errorCode), text);
  std::snprintf(errorText, 277, "SQL error %d - %s", *errorCode, text);
  return 0;
}
