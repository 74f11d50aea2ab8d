// A connection to the database through the client's sqlcnc, and the client's
// failures in the library's words.
#ifndef LOBFETCH_TOOL_DATABASE_CONNECTION_H
#define LOBFETCH_TOOL_DATABASE_CONNECTION_H

#include <string>
#include <vector>

#include "Libraries.h"

// DATABASE as a message or source.tsv may show it: never a password in it.
// The client reads DATABASE/USER/PASSWORD, so what follows the user's '/'
// is cut; the leading parts that name folders are taken for the path of a
// database file (the SQLite client's), not for a database and its user.
std::string ShownDatabase(const std::string &database);

// The connect string: DATABASE, or with a user DATABASE/USER/PASSWORD, or
// DATABASE/USER when there is no password. Built once, so that the
// password is asked for once however many connects use it; cleared when it
// goes.
class ConnectString {
 public:
  ConnectString() = default;
  ConnectString(const ConnectString &) = delete;
  ConnectString &operator=(const ConnectString &) = delete;
  ~ConnectString();

  // Takes the password when there is a user (null: none) and joins the
  // parts. Says once, on standard error, when DATABASE holds a password,
  // which any user can read among a program's arguments. False with the
  // message in *error when the input ended at the password prompt.
  bool Build(const char *database, const char *user, std::string *error);

  const char *text() const { return text_.data(); }
  // ShownDatabase's DATABASE.
  const std::string &shown() const { return shown_; }

 private:
  std::vector<char> text_;
  std::string shown_;
};

// An open cursor, ended with sqldis on every way out.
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

// "SQL error <code> - <the client's text for it>", as the library words it,
// in UTF-8 (TextFromClient).
std::string SqlError(const Client &client, SqlReturn code);

#endif  // LOBFETCH_TOOL_DATABASE_CONNECTION_H
