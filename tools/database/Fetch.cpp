#include "database/Fetch.h"

#include <cstring>
#include <new>

#include "Encoding.h"
#include "database/Statements.h"

namespace {

// The byte length of the value of the library's statement as the client
// reports it, asked on the statement lobFetchColumn runs. A failure reads as
// 0: the library then meets the same failure and reports it in its own words.
// *severalRows tells whether one more fetch finds a second row, whose value
// the library passes over for the first's.
uint32_t ReportedLength(const Client &client, SqlCursor cursor, const char *table,
                        const char *column, const char *condition, bool *severalRows) {
  // The library reads a null condition as an empty one.
  const std::string statement = SelectStatement(column, table, condition ? condition : "");
  uint32_t length = 0;
  if (client.compile(cursor, statement.c_str(), 0) != 0 || client.execute(cursor) != 0 ||
      client.fetch(cursor) != 0 || client.longSize(cursor, 1, &length) != 0)
    return 0;
  *severalRows = client.fetch(cursor) == 0;
  return length;
}

}  // namespace

Fetched FetchValue(const Libraries &libraries, SqlCursor cursor, const char *table,
                   const char *column, const char *condition, const uint32_t *maxLength,
                   Value *value, std::string *error) {
  value->severalRows = false;
  uint32_t length =
      ReportedLength(libraries.client, cursor, table, column, condition, &value->severalRows);
  if (maxLength && *maxLength < length) length = *maxLength;

  // The library writes at most length bytes and a zero byte. On 32 bits a
  // length of 4294967295 leaves no room for the zero byte: size wraps to 0.
  const size_t size = size_t{length} + 1;
  if (size == 0) {
    *error = "the client reports a value of " + std::to_string(length) +
             " bytes, more than a 32-bit lobfetch can hold (--max-length cuts it)";
    return Fetched::NoMemory;
  }
  if (value->capacity < size) {
    value->bytes.reset();
    value->capacity = 0;
    value->bytes.reset(new (std::nothrow) char[size]);
    if (!value->bytes) {
      *error = "no memory for the value (" + std::to_string(size) + " bytes)";
      return Fetched::NoMemory;
    }
    value->capacity = size;
  }
  // Zeros, so that a value shorter than reported is followed by zero bytes;
  // its last zero byte lands on the one byte that is not zero only when
  // every reported byte came.
  char *bytes = value->bytes.get();
  std::memset(bytes, 0, length);
  bytes[length] = 1;
  value->length = length;

  int32_t code = 0;
  char errorText[LOBFETCH_ERROR_TEXT_SIZE] = {};
  if (libraries.fetchColumn(cursor, table, column, condition, bytes, length, &code,
                            errorText)) {
    value->cameShort = bytes[length] != 0;
    bytes[length] = 0;
    return Fetched::Done;
  }
  if (code == 0) return Fetched::LibraryOutOfMemory;
  *error = TextFromClient(errorText);
  return Fetched::Failed;
}
