#include "database/RowReader.h"

#include "database/Connection.h"
#include "Limits.h"
#include "Text.h"

namespace {

constexpr uint16_t LongItem = 1;  // the statement's only select-list item

// Whether a numeric key looks like a FLOAT's: its text may not be the
// number the database holds.
bool LooksFractional(std::string_view key) {
  return key.find_first_of(".eE") != std::string_view::npos;
}

}  // namespace

bool RowReader::Compile(const std::string &statement, const char *column, std::string *error) {
  SqlReturn rc = client_.compile(cursor_, statement.c_str(), 0);
  uint8_t type = 0;
  if (rc == 0)
    rc = client_.describe(cursor_, LongItem, &type, nullptr, nullptr, nullptr, nullptr, nullptr);
  if (rc != 0) {
    *error = "cannot read " + std::string(column) + " (" + statement + "): " +
             SqlError(client_, rc);
    return false;
  }
  if (type != SqlTypeLong) {
    *error = std::string(column) + " is no long column (the client describes it as type " +
             std::to_string(type) + ", not " + std::to_string(SqlTypeLong) + ")";
    return false;
  }
  return true;
}

RowReader::Outcome RowReader::Read(const std::string_view *key, uint8_t keyType,
                                   const std::function<bool(const char *, size_t)> &sink,
                                   uint32_t *length, std::string *error) {
  *length = 0;
  Outcome outcome = Select(key, keyType, length, error);
  if (outcome == Outcome::Read) outcome = Stream(sink, *length, error);
  if (outcome != Outcome::Read) return outcome;
  // The row must be the only one: a key that the database holds equal to
  // another's would otherwise give that row's bytes for its own.
  const SqlReturn rc = client_.fetch(cursor_);
  if (rc == SqlEndOfRows) return Outcome::Read;
  *error = rc != 0 ? SqlError(client_, rc) + " (fetch after the row)"
           : key   ? "the key " + Shown(*key) + " selects more than one row"
                   : std::string("the condition selects more than one row");
  return Outcome::Failed;
}

// The row's bind, execute, fetch and length.
RowReader::Outcome RowReader::Select(const std::string_view *key, uint8_t keyType,
                                     uint32_t *length, std::string *error) {
  const char *step = "bind";
  SqlReturn rc = 0;
  // The length is exact but for the empty key, whose length 0 reads as "up
  // to the zero byte": it is given a text that has one.
  if (key)
    rc = client_.bindVariable(cursor_, 1, key->empty() ? "" : key->data(),
                           static_cast<uint16_t>(key->size()), 0, SQLPSTR);
  if (rc == 0) step = "execute", rc = client_.execute(cursor_);
  if (rc == 0) {
    step = "fetch";
    rc = client_.fetch(cursor_);
    if (rc == SqlEndOfRows) {
      if (!key) {
        *error = "the condition selects no row";
      } else {
        *error = "the key " + Shown(*key) + " selects no row";
        if (keyType == SqlTypeNumeric && LooksFractional(*key))
          *error += ": a FLOAT key may not come back exactly as text";
      }
      return Outcome::NoRow;
    }
  }
  if (rc == 0) step = "length", rc = client_.longSize(cursor_, LongItem, length);
  if (rc == 0) return Outcome::Read;
  *error = SqlError(client_, rc) + " (" + step + ")";
  return Outcome::Failed;
}

// The value's reads in order, each chunk to `sink`, until one delivers
// nothing, and the end of the read; the bytes must add up to `length`.
RowReader::Outcome RowReader::Stream(const std::function<bool(const char *, size_t)> &sink,
                                     uint32_t length, std::string *error) {
  if (!chunks_) chunks_.reset(new char[2 * size_t{ChunkBytes}]());
  uint64_t total = 0;
  for (size_t turn = 0;; turn ^= 1) {
    char *const chunk = chunks_.get() + turn * ChunkBytes;
    uint16_t delivered = 0;
    const SqlReturn rc = client_.read(cursor_, LongItem, chunk, ChunkBytes, &delivered);
    if (rc != 0) {
      // As the library does, no sqlelo after a failed read.
      *error = SqlError(client_, rc) + " (read)";
      return Outcome::Failed;
    }
    if (delivered == 0) break;
    // The count is 16-bit, never past the chunk; nor is it followed past
    // the length the client gave.
    total += delivered;
    if (total > length) {
      client_.endRead(cursor_);
      *error = "the client delivered more than the " + std::to_string(length) +
               " bytes it gave as the value's length";
      return Outcome::Failed;
    }
    if (!sink(chunk, delivered)) {
      client_.endRead(cursor_);
      return Outcome::Stopped;
    }
  }
  if (const SqlReturn rc = client_.endRead(cursor_)) {
    *error = SqlError(client_, rc) + " (end of the read)";
    return Outcome::Failed;
  }
  if (total == length) return Outcome::Read;
  *error = "the client delivered " + std::to_string(total) + " bytes of a value it gave as " +
           std::to_string(length);
  return Outcome::Failed;
}

bool RowReader::HasFurtherRow() { return client_.fetch(cursor_) == 0; }
