// An export's keys: every row's key, read as text on a connection of its
// own, and the literal that selects the row again.
#ifndef LOBFETCH_TOOL_EXPORT_KEYS_H
#define LOBFETCH_TOOL_EXPORT_KEYS_H

#include <cstdint>
#include <string>
#include <vector>

#include "Libraries.h"

// A row's key.
struct Key {
  std::string text;
  std::string literal;  // what follows "KEY = " in the row's condition
  std::string problem;  // why the row cannot be fetched, or ""
};

// The key as a literal of the statement: a numeric key (database type 2) as
// the database wrote it once it is checked to be a number; any other quoted
// with ', each ' in it doubled, so that no key can change what the statement
// does. "" for a numeric key that is no number.
std::string KeyLiteral(const std::string &key, uint8_t type);

// Every key of "select KEY from TABLE [where CONDITION]" (condition null when
// not given), in the order the client gives them, each with its literal or
// the reason it has none. False with the message in *error when the keys
// cannot be read.
bool ReadKeys(const Client &client, SqlCursor cursor, const char *keyColumn, const char *table,
              const char *condition, std::vector<Key> *keys, std::string *error);

// The first key that stands twice among those that can be fetched, or null.
const Key *DuplicateKey(const std::vector<Key> &keys);

#endif  // LOBFETCH_TOOL_EXPORT_KEYS_H
