/*
 * Reads long column values from the client piece by piece and hands each piece to the caller's
 * sink, so that no value has to be in memory whole. RowReader selects one row at a time, by a
 * bound key or by the statement's own condition, and insists that it is the only one. RangeReader
 * runs one statement over a range of keys and steps through its rows. Both compile once through
 * CompileLong, then execute the compiled statement, and share ValueStream for the bytes.
 */
#include "database/RowReader.h"

#include <algorithm>

#include "Encoding.h"
#include "Limits.h"
#include "Text.h"
#include "database/Connection.h"
#include "database/Statements.h"

namespace {

// Compiles `statement` and checks that item `item` is a long column.
bool CompileLong(const Client &client, SqlCursor cursor, const std::string &statement,
                 uint16_t item, const char *column, std::string *error) {
  // Describing needs no execute, so a wrong column is refused before the statement has run.
  SqlReturn rc = client.compile(cursor, statement.c_str(), 0);
  uint8_t type = 0;
  if (rc == 0)
    rc = client.describe(cursor, static_cast<uint8_t>(item), &type, nullptr, nullptr, nullptr,
                         nullptr, nullptr);
  if (rc != 0) {
    *error = "cannot read " + std::string(column) + " (" + statement + "): " +
             SqlError(client, rc);
    return false;
  }
  if (type != SqlTypeLong) {
    *error = std::string(column) + " is no long column (the client describes it as type " +
             std::to_string(type) + ", not " + std::to_string(SqlTypeLong) + ")";
    return false;
  }
  return true;
}

}  // namespace

ReadOutcome ValueStream::Read(uint16_t item, uint32_t length, const ValueSink &sink,
                              std::string *error) {
  // Allocated at the first value that has bytes and kept for later ones. An empty value makes no
  // read and never calls the sink, but still goes through endRead below.
  if (!chunks_ && length > 0) chunks_.reset(new char[2 * size_t{ChunkBytes}]());
  uint64_t total = 0;
  // Exactly the length the client gave, no read past it: a value of up to
  // ChunkBytes is one read, one round trip.
  for (size_t turn = 0; total < length; turn ^= 1) {
    // The two halves take turns: the bytes just given to the sink stay untouched during the next
    // read and are overwritten by the one after it.
    char *const chunk = chunks_.get() + turn * ChunkBytes;
    // A value of ChunkBytes + 10 bytes is asked for as ChunkBytes and then 10. A read that
    // delivers less than asked just leads to another turn.
    const uint16_t ask = static_cast<uint16_t>(std::min<uint64_t>(ChunkBytes, length - total));
    uint16_t delivered = 0;
    const SqlReturn rc = client_.read(cursor_, item, chunk, ask, &delivered);
    if (rc != 0) {
      // As the library does, no sqlelo after a failed read.
      *error = SqlError(client_, rc) + " (read)";
      return ReadOutcome::Failed;
    }
    // An early end is not reported here: the read is closed first, and the comparison of the
    // totals then words the failure.
    if (delivered == 0) break;
    // A count past what was asked is never followed into the area.
    total += delivered;
    if (delivered > ask) {
      client_.endRead(cursor_);
      *error = "the client delivered more than the " + std::to_string(length) +
               " bytes it gave as the value's length";
      return ReadOutcome::Failed;
    }
    // A sink that returns false ends the value without a message; *error is not set for Stopped.
    if (!sink(chunk, delivered)) {
      client_.endRead(cursor_);
      return ReadOutcome::Stopped;
    }
  }
  if (const SqlReturn rc = client_.endRead(cursor_)) {
    *error = SqlError(client_, rc) + " (end of the read)";
    return ReadOutcome::Failed;
  }
  if (total == length) return ReadOutcome::Read;
  *error = "the client delivered " + std::to_string(total) + " bytes of a value it gave as " +
           std::to_string(length);
  return ReadOutcome::Failed;
}

// Has to succeed before Read or CountRows, which execute whatever statement the cursor holds.
bool RowReader::Compile(const std::string &statement, const char *column, std::string *error) {
  return CompileLong(client_, cursor_, statement, LongItem, column, error);
}

// The sink gets the bytes before the row is known to be the only one, so what it took counts only
// once this returns Read. The second fetch cannot come earlier, because it leaves the row whose
// value is being read.
RowReader::Outcome RowReader::Read(const std::string_view *key, uint8_t keyType,
                                   const ValueSink &sink, uint32_t *length, std::string *error) {
  *length = 0;
  Outcome outcome = Select(key, keyType, length, error);
  if (outcome == Outcome::Read) outcome = values_.Read(LongItem, *length, sink, error);
  if (outcome != Outcome::Read) return outcome;
  // The row must be the only one: a key that the database holds equal to
  // another's would otherwise give that row's bytes for its own.
  const SqlReturn rc = client_.fetch(cursor_);
  if (rc == SqlEndOfRows) return Outcome::Read;
  *error = rc != 0 ? SqlError(client_, rc) + " (fetch after the row)"
           : key   ? "the key " + encoding_.Shown(*key) + " selects more than one row"
                   : std::string("the condition selects more than one row");
  return Outcome::Failed;
}

// Gives 0, 1, or 2 for two or more, and -1 with the message on failure. It stops at the second
// row, since a larger count would change nothing. No key is bound here.
int RowReader::CountRows(std::string *error) {
  SqlReturn rc = client_.execute(cursor_);
  int rows = 0;
  while (rc == 0 && rows < 2 && (rc = client_.fetch(cursor_)) == 0) ++rows;
  if (rc == 0 || rc == SqlEndOfRows) return rows;
  *error = SqlError(client_, rc);
  return -1;
}

// The row's bind, execute, fetch and length.
RowReader::Outcome RowReader::Select(const std::string_view *key, uint8_t keyType,
                                     uint32_t *length, std::string *error) {
  // Each call runs only while the code is still 0, so `step` ends as the name of the call that
  // failed. Without a key the bind is skipped.
  const char *step = "bind";
  SqlReturn rc = 0;
  if (key) rc = BindKey(client_, cursor_, 1, *key);
  if (rc == 0) step = "execute", rc = client_.execute(cursor_);
  if (rc == 0) {
    step = "fetch";
    rc = client_.fetch(cursor_);
    // Kept apart from a failure: the statement worked, but nothing matched.
    if (rc == SqlEndOfRows) {
      *error = key ? NoRowText(*key, keyType, encoding_) : "the condition selects no row";
      return Outcome::NoRow;
    }
  }
  if (rc == 0) step = "length", rc = client_.longSize(cursor_, LongItem, length);
  if (rc == 0) return Outcome::Read;
  *error = SqlError(client_, rc) + " (" + step + ")";
  return Outcome::Failed;
}

bool RangeReader::Compile(const std::string &statement, const std::string &withoutNull,
                          const char *column, std::string *error) {
  // Tries the statement with the null item first and remembers which one the cursor holds. When
  // only the plain one compiles, the result is true although *error still has the first one's
  // message, so callers go by the result.
  tellsNull_ = CompileLong(client_, cursor_, statement, StreamValueItem, column, error);
  // The plain statement's message is the one to give, where it fails too.
  if (!tellsNull_ &&
      !CompileLong(client_, cursor_, withoutNull, StreamValueItem, column, error))
    return false;
  SqlReturn rc = key_.Bind(client_, cursor_, KeyItem);
  // The plain statement is not bound for this item, so null_ is filled only while tellsNull_ is
  // true.
  if (rc == 0 && tellsNull_) rc = null_.Bind(client_, cursor_, StreamNullItem);
  if (rc != 0) {
    *error = "cannot read the keys with their values (" + (tellsNull_ ? statement : withoutNull) +
             ", bind): " + SqlError(client_, rc);
    return false;
  }
  return true;
}

// Binds the range's two ends as variables 1 and 2, so one compiled statement serves range after
// range. Next then steps through the rows.
bool RangeReader::Start(std::string_view first, std::string_view last, std::string *error) {
  const char *step = "bind";
  SqlReturn rc = BindKey(client_, cursor_, 1, first);
  if (rc == 0) rc = BindKey(client_, cursor_, 2, last);
  if (rc == 0) step = "execute", rc = client_.execute(cursor_);
  if (rc == 0) return true;
  *error = SqlError(client_, rc) + " (" + step + " of the keys " + encoding_.Shown(first) + " to " +
           encoding_.Shown(last) + ")";
  return false;
}

// A successful fetch also refills the bound key and null item, replacing the previous row's.
RangeReader::Fetched RangeReader::Next(std::string *error) {
  const SqlReturn rc = client_.fetch(cursor_);
  if (rc == 0) return Fetched::Row;
  if (rc == SqlEndOfRows) return Fetched::End;
  *error = SqlError(client_, rc) + " (fetch)";
  return Fetched::Failed;
}

// For the row that Next has just reached. Further rows are expected in a range, so there is no
// check for a second one as in RowReader::Read.
ReadOutcome RangeReader::ReadValue(const ValueSink &sink, uint32_t *length, std::string *error) {
  *length = 0;
  if (const SqlReturn rc = client_.longSize(cursor_, StreamValueItem, length)) {
    *error = SqlError(client_, rc) + " (length)";
    return ReadOutcome::Failed;
  }
  return values_.Read(StreamValueItem, *length, sink, error);
}
