// lobFetchColumn: one long column value of one row, copied into the caller's
// buffer through the SQLBase client's long-value reads.
#include "lobFetch.h"

#include <cstring>
#include <string>

#include "UnitSqlApi.h"

namespace {

constexpr uint16_t LongItem = 1;     // the statement's only select-list item
constexpr uint16_t ChunkSize = 4096;  // bytes asked of each read
constexpr uint32_t SegmentStride = 32767;

// Everything one call works on. It lives on the calling thread's stack, so
// calls share nothing and the read loop allocates nothing.
struct LongRead {
  SqlCursor Cursor;
  char *Buffer;
  uint32_t MaxLength;
  uint32_t LongSize;
  char *Dest;
  uint16_t ReadLength;
  SqlReturn LastCode;
  // Aligned, so that the zero-fill and the copies in and out run on whole
  // vectors.
  alignas(64) char ChunkArea[ChunkSize];
};

// Copies at most n bytes of src, stopping before its first zero byte, then
// writes one zero byte: at most n + 1 bytes written, n read.
void BoundedCopy(char *dest, const char *src, size_t n) {
  const void *zero = std::memchr(src, 0, n);
  const size_t length = zero ? static_cast<const char *>(zero) - src : n;
  std::memcpy(dest, src, length);
  dest[length] = '\0';
}

// One chunk pass: copies from the client's read position to Dest until a read
// delivers nothing or Dest is MaxLength bytes into Buffer, then ends the long
// read with sqlelo. A failing read returns at once and sqlelo is not called.
// Dest advances by each read's full count even where the copy stopped at a
// zero byte.
void ReadChunks(LongRead &r) {
  do {
    std::memset(r.ChunkArea, 0, ChunkSize);
    r.LastCode = sqlrlo(r.Cursor, LongItem, r.ChunkArea, ChunkSize, &r.ReadLength);
    if (r.LastCode != 0) return;
    if (r.ReadLength == 0) break;
    // A client that claims more than it was asked for is not followed past
    // the chunk area.
    if (r.ReadLength > ChunkSize) r.ReadLength = ChunkSize;
    const uint32_t written = static_cast<uint32_t>(r.Dest - r.Buffer);
    if (r.ReadLength > r.MaxLength - written)
      r.ReadLength = static_cast<uint16_t>(r.MaxLength - written);
    BoundedCopy(r.Dest, r.ChunkArea, r.ReadLength);
    r.Dest += r.ReadLength;
  } while (static_cast<uint32_t>(r.Dest - r.Buffer) < r.MaxLength);
  r.LastCode = sqlelo(r.Cursor);
}

// Reads the value again from each segment start below LongSize: re-executes,
// fetches, seeks to the segment (positions count from 1) and runs a chunk
// pass that writes where it seeks. The counter and offset are wide enough
// that the passes end for every LongSize.
void ReadSegments(LongRead &r) {
  for (uint32_t SegmentNumber = 1;; ++SegmentNumber) {
    const uint64_t Offset = uint64_t{SegmentNumber} * SegmentStride;
    if (Offset >= r.LongSize) return;
    if ((r.LastCode = sqlexe(r.Cursor)) != 0) return;
    if ((r.LastCode = sqlfet(r.Cursor)) != 0) return;
    // Offset < LongSize <= UINT32_MAX, so the position fits.
    const uint32_t position = static_cast<uint32_t>(Offset + 1);
    if ((r.LastCode = sqllsk(r.Cursor, LongItem, position)) != 0) return;
    r.Dest = r.Buffer + Offset;
    ReadChunks(r);
    if (r.LastCode != 0) return;
  }
}

// The database work. The first failing client call leaves its code in
// LastCode and ends the work; the zero byte after the data is written only
// when every call succeeded.
void ReadLongColumn(LongRead &r, const std::string &statement) {
  if ((r.LastCode = sqlcom(r.Cursor, statement.c_str(), 0)) != 0) return;
  if ((r.LastCode = sqlexe(r.Cursor)) != 0) return;
  if ((r.LastCode = sqlfet(r.Cursor)) != 0) return;
  if ((r.LastCode = sqlgls(r.Cursor, LongItem, &r.LongSize)) != 0) return;
  if (r.MaxLength < r.LongSize) r.LongSize = r.MaxLength;
  r.Dest = r.Buffer;
  ReadChunks(r);
  if (r.LastCode != 0) return;
  ReadSegments(r);
  if (r.LastCode != 0) return;
  *r.Dest = '\0';
}

// A host's text, a null pointer read as an empty one.
const char *Text(const char *s) { return s ? s : ""; }

}  // namespace

extern "C" uint8_t LOBFETCH_CALL lobFetchColumn(
    uint32_t Cursor, const char *TableName, const char *ColumnName,
    const char *WhereClause, char *Buffer, uint32_t MaxLength,
    int32_t *ErrorCode, char *ErrorText) noexcept {
  uint8_t result = 1;
  *ErrorCode = 0;
  try {
    // The host's own condition is the query: it is joined as given.
    const char *column = Text(ColumnName), *table = Text(TableName),
               *condition = Text(WhereClause);
    std::string statement;
    statement.reserve(std::strlen(column) + std::strlen(table) +
                      std::strlen(condition) + 20);
    statement.append("select ").append(column).append(" from ").append(table)
        .append(" where ").append(condition);

    LongRead r;
    r.Cursor = static_cast<SqlCursor>(Cursor & 0xFFFFu);
    r.Buffer = Buffer;
    r.MaxLength = MaxLength;
    r.LongSize = 0;
    r.Dest = Buffer;
    r.ReadLength = 0;
    r.LastCode = 0;
    ReadLongColumn(r, statement);

    if (r.LastCode != 0) {
      *ErrorCode = r.LastCode;
      const std::string message = SqlErrorText(r.LastCode);
      std::memcpy(ErrorText, message.c_str(), message.size() + 1);
      result = 0;
    }
  } catch (...) {
    // Only the call's own texts can throw (std::bad_alloc); the error cell
    // keeps whatever the report had stored.
    result = 0;
  }
  return result;
}
