// One value through the client and the library: the connect, the length
// the database reports, and the fetch.
#ifndef LOBFETCH_TOOL_FETCH_H
#define LOBFETCH_TOOL_FETCH_H

#include <cstdint>
#include <memory>
#include <string>

#include "Libraries.h"
#include "Options.h"

// The open cursor, ended with sqldis on every way out.
class Connection {
 public:
  explicit Connection(const Client &client) : client_(client) {}
  Connection(const Connection &) = delete;
  Connection &operator=(const Connection &) = delete;
  ~Connection() {
    if (cursor_) client_.disconnect(cursor_);
  }

  // Connects with DATABASE, or with -u DATABASE/USER/PASSWORD, or
  // DATABASE/USER when there is no password. The password and the connect
  // string are cleared as soon as the client has them. False with the
  // message in *error.
  bool Open(const Options &o, std::string *error);

  SqlCursor cursor() const { return cursor_; }

 private:
  const Client &client_;
  SqlCursor cursor_ = 0;
};

// The fetched bytes: `length` of them in `bytes`, and a zero byte after.
struct Value {
  std::unique_ptr<char[]> bytes;
  uint32_t length = 0;
};

enum class Fetched {
  Done,
  Failed,             // a database call failed: *error is the library's message
  LibraryOutOfMemory, // the library had no memory for its statement
  NoMemory            // no memory for the value: *error says how much
};

// Fetches the value at the length the database reports, at most
// --max-length bytes.
Fetched FetchValue(const Libraries &libraries, SqlCursor cursor,
                   const Options &o, Value *value, std::string *error);

#endif  // LOBFETCH_TOOL_FETCH_H
