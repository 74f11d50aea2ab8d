/*
 * Joins the database, user and password into one connect string that each connection reuses, and
 * words a failed connect with the client's own text for the code.
 */
#include "database/Connection.h"

#include <cstring>

#include "Password.h"

std::string SqlError(const Client &client, SqlReturn code) {
  char area[SqlErrorAreaSize] = {};
  client.errorText(code, area);
  char message[SqlMessageSize];
  SqlErrorMessage(code, area, message);
  return message;
}

ConnectString::~ConnectString() { ClearSecret(text_.data(), text_.size()); }

bool ConnectString::Build(const char *database, const char *user, std::string *error) {
  Password password;
  // The password comes before any change to the members, so a failure here leaves an earlier
  // string as it was.
  if (user && !password.Take(user, error)) return false;
  const char *parts[] = {database, user ? "/" : "", user ? user : "",
                         password.text() ? "/" : "", password.text() ? password.text() : ""};
  // Starts at 1 for the closing zero byte: parts of 4, 1, 3, 1 and 5 bytes reserve 15.
  size_t size = 1;
  for (const char *part : parts) size += std::strlen(part);
  // Room for all of it at once, so that no reallocation leaves a copy behind.
  ClearSecret(text_.data(), text_.size());
  text_.clear();
  text_.reserve(size);
  for (const char *part : parts) text_.insert(text_.end(), part, part + std::strlen(part));
  text_.push_back('\0');
  database_ = database;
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
  // Set on success alone, so the destructor disconnects nothing after a failed connect.
  cursor_ = cursor;
  return true;
}
