// lobFetchColumn: one long column value of one row, copied into the caller's
// buffer through the SQLBase client's long-value reads.
#include "lobFetch.h"

#include <cstdlib>
#include <cstring>

#include "Segment.h"
#include "Statement.h"
#include "UnitSqlApi.h"

namespace {

constexpr uint16_t ChunkSize = 4096;  // bytes asked of each read
static_assert(SqlMessageSize == LOBFETCH_ERROR_TEXT_SIZE,
              "the host's message buffer holds the longest message");

// Everything one call works on. It lives on the calling thread's stack, so
// calls share nothing and the read loop allocates nothing.
struct LongRead {
  SqlCursor Cursor;
  char *Buffer;
  uint32_t MaxLength;
  uint32_t LongSize;
  // Where the running chunk pass stops, in bytes from Buffer: the next
  // segment's start while one follows, else MaxLength.
  uint32_t PassEnd;
  char *Dest;
  uint16_t ReadLength;
  SqlReturn LastCode;
  // Aligned, so that the zero-fill and the copies in and out run on whole
  // vectors.
  alignas(64) char ChunkArea[ChunkSize];
};

// One chunk pass: copies from the client's read position to Dest until a read
// delivers nothing or Dest is PassEnd bytes into Buffer, then ends the long
// read with sqlelo. A failing read returns at once and sqlelo is not called.
// Each chunk is copied whole, zero bytes included, with one zero byte after
// it, so binary values arrive intact and a text still ends where it ends.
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
    if (r.ReadLength > r.PassEnd - written)
      r.ReadLength = static_cast<uint16_t>(r.PassEnd - written);
    std::memcpy(r.Dest, r.ChunkArea, r.ReadLength);
    r.Dest += r.ReadLength;
    *r.Dest = '\0';
  } while (static_cast<uint32_t>(r.Dest - r.Buffer) < r.PassEnd);
  r.LastCode = sqlelo(r.Cursor);
}

// Where the pass that starts at `start` stops: the next segment's start when
// a further pass reads from there, so that every byte is read once, else
// MaxLength.
uint32_t PassEndFrom(const LongRead &r, uint64_t start) {
  const uint64_t next = start + SegmentStride;
  return next < r.LongSize ? static_cast<uint32_t>(next) : r.MaxLength;
}

// Reads the rest of the value one segment at a time, from each segment start
// below LongSize: re-executes, fetches, seeks to the segment (positions count
// from 1) and runs a chunk pass that writes where it seeks. The counter and
// offset are wide enough that the passes end for every LongSize.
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
    r.PassEnd = PassEndFrom(r, Offset);
    ReadChunks(r);
    if (r.LastCode != 0) return;
  }
}

// The database work. The first failing client call leaves its code in
// LastCode and ends the work; the zero byte after the data is written only
// when every call succeeded.
void ReadLongColumn(LongRead &r, const char *statement) {
  r.LongSize = 0;
  r.ReadLength = 0;
  if ((r.LastCode = sqlcom(r.Cursor, statement, 0)) != 0) return;
  if ((r.LastCode = sqlexe(r.Cursor)) != 0) return;
  if ((r.LastCode = sqlfet(r.Cursor)) != 0) return;
  if ((r.LastCode = sqlgls(r.Cursor, LongItem, &r.LongSize)) != 0) return;
  if (r.MaxLength < r.LongSize) r.LongSize = r.MaxLength;
  r.Dest = r.Buffer;
  r.PassEnd = PassEndFrom(r, 0);
  ReadChunks(r);
  if (r.LastCode != 0) return;
  ReadSegments(r);
  if (r.LastCode != 0) return;
  *r.Dest = '\0';
}

// A text the call owns: taken from malloc and released on every way out.
// Text is null when the memory could not be had.
struct OwnedText {
  explicit OwnedText(size_t size) : Text(static_cast<char *>(std::malloc(size))) {}
  OwnedText(OwnedText &&other) noexcept : Text(other.Text) { other.Text = nullptr; }
  OwnedText &operator=(OwnedText &&) = delete;
  ~OwnedText() { std::free(Text); }
  char *Text;
};

// A host's text, a null pointer read as an empty one.
const char *Text(const char *s) { return s ? s : ""; }

// "select COLUMN from TABLE where CONDITION" as one owned text.
OwnedText Statement(const char *column, const char *table, const char *condition) {
  OwnedText statement(StatementSize(column, table, condition));
  if (statement.Text) JoinStatement(statement.Text, column, table, condition);
  return statement;
}

}  // namespace

extern "C" uint8_t LOBFETCH_CALL lobFetchColumn(
    uint32_t Cursor, const char *TableName, const char *ColumnName,
    const char *WhereClause, char *Buffer, uint32_t MaxLength,
    int32_t *ErrorCode, char *ErrorText) noexcept {
  *ErrorCode = 0;
  const OwnedText statement =
      Statement(Text(ColumnName), Text(TableName), Text(WhereClause));
  // Without memory for the statement no database work is done: nothing
  // failed on the client's side, so the error cell keeps its 0.
  if (!statement.Text) return 0;

  LongRead r;
  r.Cursor = static_cast<SqlCursor>(Cursor & 0xFFFFu);
  r.Buffer = Buffer;
  r.MaxLength = MaxLength;
  r.LastCode = 0;
  ReadLongColumn(r, statement.Text);
  if (r.LastCode == 0) return 1;

  // The report: the message is built in the call's own area, so it needs no
  // memory and is always made.
  *ErrorCode = r.LastCode;
  char message[SqlMessageSize];
  const uint32_t length = SqlErrorText(r.LastCode, message);
  std::memcpy(ErrorText, message, length + 1);
  return 0;
}

#ifdef _WIN32
// The DLL's entry point. No C runtime start-up code is linked, so loading
// and unloading the library, and threads starting and ending in the host,
// run nothing of its own.
extern "C" int __stdcall DllMainCRTStartup(void *, unsigned long, void *) {
  return 1;
}
#endif
