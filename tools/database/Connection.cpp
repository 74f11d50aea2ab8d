#include "database/Connection.h"

#include <cstring>

#include "Encoding.h"
#include "Files.h"
#include "Password.h"
#include "RunReport.h"
#include "database/Statements.h"

std::string SqlError(const Client &client, SqlReturn code) {
  char area[SqlErrorAreaSize] = {};
  client.errorText(code, area);
  char message[SqlMessageSize];
  SqlErrorMessage(code, area, message);
  return TextFromClient(message);
}

std::string ShownDatabase(const std::string &database) {
  size_t from = 0;  // past the folders
  for (size_t slash = database.find('/'); slash != std::string::npos;
       slash = database.find('/', slash + 1)) {
    PathKind kind;
    std::string error;
    // An absolute path's first '/' starts at the root.
    if (slash > 0 && !(LookAt(database.substr(0, slash), &kind, &error) &&
                       kind == PathKind::Folder))
      break;
    from = slash + 1;
  }
  const size_t user = database.find('/', from);
  return user == std::string::npos ? database : database.substr(0, database.find('/', user + 1));
}

ConnectString::~ConnectString() { ClearSecret(text_.data(), text_.size()); }

bool ConnectString::Build(const char *database, const char *user, std::string *error) {
  shown_ = ShownDatabase(database);
  // A password cut off, not an empty one.
  if (shown_.size() + 1 < std::strlen(database))
    SayLine("DATABASE holds a password, which other users can read among the program's "
            "arguments: give -u USER and the password in LOBFETCH_PASSWORD instead");
  Password password;
  if (user && !password.Take(user, error)) return false;
  // The client's own encoding, where they reach it (the password is read in
  // it already).
  const std::string clientDatabase = SqlText(database), clientUser = user ? SqlText(user) : "";
  database = clientDatabase.c_str();
  user = user ? clientUser.c_str() : nullptr;
  const char *parts[] = {database, user ? "/" : "", user ? user : "",
                         password.text() ? "/" : "", password.text() ? password.text() : ""};
  size_t size = 1;
  for (const char *part : parts) size += std::strlen(part);
  // Room for all of it at once, so that no reallocation leaves a copy behind.
  ClearSecret(text_.data(), text_.size());
  text_.clear();
  text_.reserve(size);
  for (const char *part : parts) text_.insert(text_.end(), part, part + std::strlen(part));
  text_.push_back('\0');
  return true;
}

bool Connection::Open(const ConnectString &connect, std::string *error) {
  SqlCursor cursor = 0;
  const SqlReturn rc = client_.connect(&cursor, connect.text(), 0);
  if (rc != 0) {
    *error = "cannot connect to '" + connect.shown() + "': " + SqlError(client_, rc);
    return false;
  }
  cursor_ = cursor;
  return true;
}
