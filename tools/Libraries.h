// The database client and the library, loaded when lobfetch runs, as a host
// loads them: the client first, so that the library's imports of the
// client's calls resolve to that same copy.
#ifndef LOBFETCH_TOOL_LIBRARIES_H
#define LOBFETCH_TOOL_LIBRARIES_H

#include <string>
#include <type_traits>

#include "UnitSqlApi.h"
#include "lobFetch.h"

// The client calls lobfetch makes itself.
struct Client {
  decltype(&sqlcnc) connect;
  decltype(&sqldis) disconnect;
  decltype(&sqlcom) compile;
  decltype(&sqlexe) execute;
  decltype(&sqlfet) fetch;
  decltype(&sqlgls) longSize;
  decltype(&sqlrlo) read;
  decltype(&sqlelo) endRead;
  decltype(&sqlerr) errorText;
  // Only for many rows (-d, --check), so that a single fetch needs no more
  // of the client.
  decltype(&sqldes) describe = nullptr;
  decltype(&sqlssb) bindItem = nullptr;      // a select-list item's output buffer
  decltype(&sqlbnn) bindVariable = nullptr;  // a bind variable's value (:N)
};

struct Libraries {
  Client client;
  lobFetchColumnFn fetchColumn;
};

// The library's file on this platform, and what --help says of where the
// client and the library are loaded from.
extern const char LibraryFileName[];
extern const char LoadingHelp[];
// What DATABASE is on this platform, for --help and the manual.
extern const char DatabaseHelp[];
// Where --help says the rest is told: the manual as installed here.
extern const char ManualHelp[];

// Whether two DATABASE texts name one database for this platform's client:
// the same text, or natively, where a database may be a file (the SQLite
// client's), paths of one existing file, so that "archive.db" and
// "/tmp/trial/archive.db" are one. SQLBase's names are no paths: on Windows
// only the text counts.
bool SameDatabase(const std::string &a, const std::string &b);

// Loads the client; with `keyCalls` its sqldes, sqlssb and sqlbnn too. False with
// the one-line message (naming the file and what to do) in *error.
bool LoadClient(Client *client, bool keyCalls, std::string *error);
// Loads the library and finds lobFetchColumn; null with the message in
// *error.
lobFetchColumnFn LoadLobFetch(std::string *error);

// Loads the client and then the library; with `keyCalls` the client's
// sqldes, sqlssb and sqlbnn too. False with the one-line message (naming the file
// and what to do) in *error when either cannot be loaded or lacks a
// function.
bool LoadLibraries(Libraries *libraries, bool keyCalls, std::string *error);

// Fills *client with `find(name)` for each call, `find` giving a function's
// address or null, and with `keyCalls` for sqldes, sqlssb and sqlbnn. False with the
// message naming `file` and the first call it lacks when one is not found.
template <typename Find>
bool ResolveClient(Find find, Client *client, bool keyCalls, const std::string &file,
                   std::string *error) {
  const char *missing = nullptr;
  auto take = [&](const char *name, auto *slot) {
    void (*address)() = find(name);
    if (!address && !missing) missing = name;
    *slot = reinterpret_cast<typename std::remove_pointer<decltype(slot)>::type>(address);
  };
  take("sqlcnc", &client->connect);
  take("sqldis", &client->disconnect);
  take("sqlcom", &client->compile);
  take("sqlexe", &client->execute);
  take("sqlfet", &client->fetch);
  take("sqlgls", &client->longSize);
  take("sqlrlo", &client->read);
  take("sqlelo", &client->endRead);
  take("sqlerr", &client->errorText);
  if (keyCalls) {
    take("sqldes", &client->describe);
    take("sqlssb", &client->bindItem);
    take("sqlbnn", &client->bindVariable);
  }
  if (!missing) return true;
  *error = file + " has no function " + missing + ": it is not the database client";
  return false;
}

#endif  // LOBFETCH_TOOL_LIBRARIES_H
