#include "Fetch.h"

#include <cstring>
#include <new>
#include <vector>

#include "Password.h"
#include "Statement.h"

namespace {

// The client's text for a code, in the library's words.
std::string SqlError(const Client &client, SqlReturn code) {
  char area[SqlErrorAreaSize] = {};
  client.errorText(code, area);
  char message[SqlMessageSize];
  SqlErrorMessage(code, area, message);
  return message;
}

// The value's byte length as the database reports it, through the client on
// the same statement lobFetchColumn will run. A failure reads as 0: the
// library then meets the same failure and reports it in its own words.
uint32_t ReportedLength(const Client &client, SqlCursor cursor,
                        const Options &o) {
  std::vector<char> statement(StatementSize(o.column, o.table, o.condition));
  JoinStatement(statement.data(), o.column, o.table, o.condition);
  uint32_t length = 0;
  if (client.compile(cursor, statement.data(), 0) != 0 ||
      client.execute(cursor) != 0 || client.fetch(cursor) != 0 ||
      client.longSize(cursor, 1, &length) != 0)
    return 0;
  return length;
}

}  // namespace

bool Connection::Open(const Options &o, std::string *error) {
  Password taken;
  if (o.user && !taken.Take(o.user)) {
    *error = std::string("no password for ") + o.user +
             ": the input ended at the prompt";
    return false;
  }
  const char *password = taken.text();
  std::vector<char> connect;
  auto append = [&connect](const char *text) {
    connect.insert(connect.end(), text, text + std::strlen(text));
  };
  // Room for all of it at once, so that no reallocation leaves a copy behind.
  connect.reserve(std::strlen(o.database) + (o.user ? std::strlen(o.user) : 0) +
                  (password ? std::strlen(password) : 0) + 3);
  append(o.database);
  if (o.user) {
    connect.push_back('/');
    append(o.user);
    if (password) {
      connect.push_back('/');
      append(password);
    }
  }
  connect.push_back('\0');
  taken.Clear();
  SqlCursor cursor = 0;
  const SqlReturn rc = client_.connect(&cursor, connect.data(), 0);
  Clear(connect.data(), connect.size());
  if (rc != 0) {
    *error = std::string("cannot connect to '") + o.database + "': " +
             SqlError(client_, rc);
    return false;
  }
  cursor_ = cursor;
  return true;
}

Fetched FetchValue(const Libraries &libraries, SqlCursor cursor,
                   const Options &o, Value *value, std::string *error) {
  uint32_t length = ReportedLength(libraries.client, cursor, o);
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
  if (code == 0) return Fetched::LibraryOutOfMemory;
  *error = errorText;
  return Fetched::Failed;
}
