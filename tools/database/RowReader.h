// Long values read the way the client streams them, on a statement compiled
// once: each value's length (sqlgls), then reads (sqlrlo) in order from the
// start of exactly that many bytes, and the end of the read (sqlelo). No
// seek, no literal in the statement, no compile per row.
//   RowReader    one row by its key (bound, sqlbnn), which must be the only
//                row: --check's stream.
//   RangeReader  the rows of a range of keys, each fetched with its key
//                (sqlssb), their values read only when asked: the export.
#ifndef LOBFETCH_TOOL_DATABASE_ROW_READER_H
#define LOBFETCH_TOOL_DATABASE_ROW_READER_H

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "Encoding.h"
#include "Libraries.h"
#include "database/Keys.h"

// Takes each chunk of a value as it comes; false to stop.
using ValueSink = std::function<bool(const char *, size_t)>;

enum class ReadOutcome {
  Read,     // every byte the client gave as the value's length came
  NoRow,    // the key selects no row (the message says so)
  Failed,   // a client call failed, the bytes did not add up, or the
            // statement selects more than one row (the message)
  Stopped,  // the sink said stop
};

// A cursor's value reads, into two areas that take turns: a chunk stays as
// it is until the sink has the one after it, so that a sink may hand a chunk
// on and go on.
class ValueStream {
 public:
  ValueStream(const Client &client, SqlCursor cursor) : client_(client), cursor_(cursor) {}
  // Item `item`'s value of the current row, `length` bytes as sqlgls gave
  // them, to `sink`, then sqlelo.
  ReadOutcome Read(uint16_t item, uint32_t length, const ValueSink &sink, std::string *error);

 private:
  const Client &client_;
  const SqlCursor cursor_;
  std::unique_ptr<char[]> chunks_;  // two areas of ChunkBytes, made at the first read
};

class RowReader {
 public:
  using Outcome = ReadOutcome;
  // Keys are shown in messages as read in `encoding`, which must outlive it.
  RowReader(const Client &client, SqlCursor cursor, const TextEncoding &encoding)
      : client_(client), cursor_(cursor), encoding_(encoding), values_(client, cursor) {}

  // Compiles `statement` (RowStatement, or with no bind variable the
  // library's) and checks that its one item is a long column.
  // False with the message in *error: the client's, or that COLUMN is none.
  bool Compile(const std::string &statement, const char *column, std::string *error);

  // Reads the value of the row that `key` selects (null: the statement has
  // no bind variable, and its first row is read), giving each chunk to
  // `sink`, then fetches once more: a further row fails the read, as the key
  // would then stand for more than one row. *length receives the length the
  // client gave. `keyType` (sqldes's type of the key) words a missing row.
  Outcome Read(const std::string_view *key, uint8_t keyType, const ValueSink &sink,
               uint32_t *length, std::string *error);

  // How many rows the statement with no bind variable selects, counted to
  // two: 0, 1 or 2, or -1 when the client failed (*error). Reads no value.
  int CountRows(std::string *error);

 private:
  Outcome Select(const std::string_view *key, uint8_t keyType, uint32_t *length,
                 std::string *error);

  const Client &client_;
  const SqlCursor cursor_;
  const TextEncoding &encoding_;
  ValueStream values_;
};

// The rows of RangeStatement: keys from `first` to `last` in the database's
// comparison, each fetched row's key as the client gives it, its value read
// only for the rows the caller takes.
class RangeReader {
 public:
  // Keys are shown in messages as read in `encoding`, which must outlive it.
  RangeReader(const Client &client, SqlCursor cursor, const TextEncoding &encoding)
      : client_(client), cursor_(cursor), encoding_(encoding), values_(client, cursor) {}

  // Compiles `statement`, checks that its value item is a long column and
  // binds its key item and its NULL item; where the client cannot compile
  // it, `withoutNull`, the same without the NULL item (tellsNull() is then
  // false). False with the message in *error.
  bool Compile(const std::string &statement, const std::string &withoutNull, const char *column,
               std::string *error);
  // Whether valueNull() can tell a NULL value from an empty one.
  bool tellsNull() const { return tellsNull_; }
  // Binds the range and executes. False with the message in *error.
  bool Start(std::string_view first, std::string_view last, std::string *error);

  enum class Fetched { Row, End, Failed };
  // The next row of the range; its key is then key().
  Fetched Next(std::string *error);
  // The current row's key, and whether it came whole: not NULL, not cut,
  // no zero byte, so that its bytes can be matched to a listed key's.
  std::string_view key() const { return key_.View(); }
  bool keyWhole() const { return key_.Problem() == KeyProblem::None; }
  // Whether the current row's value is NULL: its NULL item says 1.
  bool valueNull() const { return tellsNull_ && null_.View() == "1"; }
  // The current row's value, to `sink`; *length receives the length the
  // client gave.
  ReadOutcome ReadValue(const ValueSink &sink, uint32_t *length, std::string *error);

 private:
  const Client &client_;
  const SqlCursor cursor_;
  const TextEncoding &encoding_;
  ValueStream values_;
  BoundText key_, null_;
  bool tellsNull_ = true;
};

#endif  // LOBFETCH_TOOL_DATABASE_ROW_READER_H
