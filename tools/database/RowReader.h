// A row's long value read the way the client streams it: the statement
// compiled once on the cursor, and for each row the key bound (sqlbnn),
// execute, fetch and the length (sqlgls), then reads (sqlrlo) in order from
// the start until one delivers nothing, the end of the read (sqlelo), and
// one more fetch, which must find no further row. No seek, no literal in
// the statement, no compile per row.
#ifndef LOBFETCH_TOOL_DATABASE_ROW_READER_H
#define LOBFETCH_TOOL_DATABASE_ROW_READER_H

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "Libraries.h"

class RowReader {
 public:
  RowReader(const Client &client, SqlCursor cursor) : client_(client), cursor_(cursor) {}

  // Compiles `statement` (RowStatement, or with no bind variable the
  // library's) and checks that its one item is a long column.
  // False with the message in *error: the client's, or that COLUMN is none.
  bool Compile(const std::string &statement, const char *column, std::string *error);

  enum class Outcome {
    Read,     // every byte the client gave as the value's length came
    NoRow,    // the key selects no row (*error says so)
    Failed,   // a client call failed, the bytes did not add up, or the
              // statement selects more than one row (*error)
    Stopped,  // the sink said stop
  };

  // Reads the value of the row that `key` selects (null: the statement has
  // no bind variable, and its first row is read), giving each chunk as it
  // comes to `sink`, which returns false to stop. A chunk stays as it is
  // until the sink has the one after it: the reads take turns between two
  // areas, so that a sink may hand a chunk on and go on. *length receives the
  // length the client gave. `keyType` (sqldes's type of the key) words a
  // missing row.
  Outcome Read(const std::string_view *key, uint8_t keyType,
               const std::function<bool(const char *, size_t)> &sink, uint32_t *length,
               std::string *error);

  // After Read: whether the statement has a further row (false also when
  // asking failed). Moves on to it.
  bool HasFurtherRow();

 private:
  Outcome Select(const std::string_view *key, uint8_t keyType, uint32_t *length,
                 std::string *error);
  Outcome Stream(const std::function<bool(const char *, size_t)> &sink, uint32_t length,
                 std::string *error);

  const Client &client_;
  const SqlCursor cursor_;
  std::unique_ptr<char[]> chunks_;  // two areas of ChunkBytes, made at the first read
};

#endif  // LOBFETCH_TOOL_DATABASE_ROW_READER_H
