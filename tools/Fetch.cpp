/*
 * Carries one database value from the connect to a buffer in memory. ConnectString joins the login
 * parts into one wiped-after-use buffer, and Connection turns that into a cursor. FetchValue then
 * asks ReportedLength for the size on that cursor, allocates the buffer and lets the library fill
 * it. Client failures in Connection are worded by SqlError, while a failed fetch passes on the
 * library's own text.
 */
#include "Fetch.h"

#include <cstring>
#include <new>
#include <vector>

#include "Password.h"
#include "Statement.h"

std::string SqlError(const Client &client, SqlReturn code) {
  char area[SqlErrorAreaSize] = {};
  client.errorText(code, area);
  char message[SqlMessageSize];
  SqlErrorMessage(code, area, message);
  return message;
}

uint32_t ReportedLength(const Client &client, SqlCursor cursor, const char *column,
                        const char *table, const char *condition) {
  std::vector<char> statement(StatementSize(column, table, condition));
  JoinStatement(statement.data(), column, table, condition);
  uint32_t length = 0;
  // The steps depend on each other and stop at the first failure. The size is asked after the
  // fetch because it belongs to the current row, and column 1 is the statement's only one.
  if (client.compile(cursor, statement.data(), 0) != 0 ||
      client.execute(cursor) != 0 || client.fetch(cursor) != 0 ||
      client.longSize(cursor, 1, &length) != 0)
    return 0;
  return length;
}

// The text may contain the password, so it is overwritten before the vector frees its memory.
ConnectString::~ConnectString() { Clear(text_.data(), text_.size()); }

bool ConnectString::Build(const Options &o, std::string *error) {
  Password password;
  if (o.user && !password.Take(o.user)) {
    *error = std::string("no password for ") + o.user +
             ": the input ended at the prompt";
    return false;
  }
  const char *parts[] = {o.database, o.user ? "/" : "", o.user ? o.user : "",
                         password.text() ? "/" : "", password.text() ? password.text() : ""};
  // Starts at 1 for the closing zero byte. For "db", user "u" and password "pw" the parts add
  // 2+1+1+1+2, so 8 bytes are reserved and "db/u/pw" fills them exactly.
  size_t size = 1;
  for (const char *part : parts) size += std::strlen(part);
  // Room for all of it at once, so that no reallocation leaves a copy behind.
  Clear(text_.data(), text_.size());
  text_.clear();
  text_.reserve(size);
  for (const char *part : parts) text_.insert(text_.end(), part, part + std::strlen(part));
  text_.push_back('\0');
  // Borrowed, not copied: the string behind the options must outlive this object.
  database_ = o.database;
  return true;
}

bool Connection::Open(const ConnectString &connect, std::string *error) {
  SqlCursor cursor = 0;
  const SqlReturn rc = client_.connect(&cursor, connect.text(), 0);
  if (rc != 0) {
    *error = std::string("cannot connect to '") + connect.database() + "': " +
             SqlError(client_, rc);
    return false;
  }
  // Stored only after a successful connect, so the destructor disconnects nothing that was never
  // open.
  cursor_ = cursor;
  return true;
}

Fetched FetchValue(const Libraries &libraries, SqlCursor cursor,
                   const Options &o, Value *value, std::string *error) {
  uint32_t length =
      ReportedLength(libraries.client, cursor, o.column, o.table, o.condition);
  // The limit can only shorten the value: 5000 reported with a limit of 1000 fetches 1000, and 300
  // reported stays 300.
  if (o.haveMax && o.maxLength < length) length = o.maxLength;

  // The library writes at most length bytes and a zero byte. Zeroed, so that
  // a value shorter than reported comes out with zero bytes, not old memory.
  const size_t size = size_t{length} + 1;
  value->bytes.reset(new (std::nothrow) char[size]());
  if (!value->bytes) {
    *error = "cannot allocate " + std::to_string(size) + " bytes for the value";
    return Fetched::NoMemory;
  }
  value->length = length;

  int32_t code = 0;
  char errorText[LOBFETCH_ERROR_TEXT_SIZE + 1] = {};
  if (libraries.fetchColumn(cursor, o.table, o.column, o.condition,
                            value->bytes.get(), length, &code, errorText))
    return Fetched::Done;
  // A failure without a database code means the library ran out of memory. *error is not set on
  // this path, so the caller has to supply the message.
  if (code == 0) return Fetched::LibraryOutOfMemory;
  *error = errorText;
  return Fetched::Failed;
}
