// One value through the client and the library: the connect, the length
// the database reports, and the fetch.
#ifndef LOBFETCH_TOOL_FETCH_H
#define LOBFETCH_TOOL_FETCH_H

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Libraries.h"
#include "Options.h"

// The connect string: DATABASE, or with -u DATABASE/USER/PASSWORD, or
// DATABASE/USER when there is no password. Built once, so that the
// password is asked for once however many connects use it; cleared when it
// goes.
class ConnectString {
 public:
  ConnectString() = default;
  ConnectString(const ConnectString &) = delete;
  ConnectString &operator=(const ConnectString &) = delete;
  ~ConnectString();

  // Takes the password, when there is a user, and joins the parts. False
  // with the message in *error when the input ended at the password prompt.
  bool Build(const Options &o, std::string *error);

  const char *text() const { return text_.data(); }
  const char *database() const { return database_; }

 private:
  std::vector<char> text_;
  const char *database_ = nullptr;
};

// The open cursor, ended with sqldis on every way out.
class Connection {
 public:
  explicit Connection(const Client &client) : client_(client) {}
  Connection(const Connection &) = delete;
  Connection &operator=(const Connection &) = delete;
  ~Connection() {
    if (cursor_) client_.disconnect(cursor_);
  }

  // Connects with `connect`. False with the message in *error.
  bool Open(const ConnectString &connect, std::string *error);

  SqlCursor cursor() const { return cursor_; }

 private:
  const Client &client_;
  SqlCursor cursor_ = 0;
};

// "SQL error <code> - <the client's text for it>", as the library words it.
std::string SqlError(const Client &client, SqlReturn code);

// The byte length of the value of "select COLUMN from TABLE where
// CONDITION" as the database reports it, asked of the client on the
// statement lobFetchColumn runs. A failure reads as 0: the library then
// meets the same failure and reports it in its own words.
uint32_t ReportedLength(const Client &client, SqlCursor cursor, const char *column,
                        const char *table, const char *condition);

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
