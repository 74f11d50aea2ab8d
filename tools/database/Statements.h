// Every statement lobfetch sends, built from the library's own shape
// (Statement.h), so that the fetch, the export, --check and the key listing
// ask for the rows the library reads. Only COLUMN, TABLE, KEY, NAME and
// CONDITION come from the user, as given; a key's value never enters a
// statement's text but through KeyLiteral (Keys.h), quoted.
#ifndef LOBFETCH_TOOL_DATABASE_STATEMENTS_H
#define LOBFETCH_TOOL_DATABASE_STATEMENTS_H

#include <string>

// "select ITEMS from TABLE where CONDITION", or without the where when
// `condition` is null: the library's statement when it is not.
std::string SelectStatement(const std::string &items, const char *table, const char *condition);

// "KEY = VALUE": the condition that selects a row by its key, VALUE being a
// literal or the bind variable.
std::string KeyCondition(const char *keyColumn, const std::string &value);

// "select COLUMN from TABLE where KEY = :1": a row's value by its key, bound.
std::string RowStatement(const char *column, const char *table, const char *keyColumn);

// "select KEY[, NAME] from TABLE [where CONDITION]": every row's key, and its
// name with --name (null without).
std::string KeyListing(const char *keyColumn, const char *nameColumn, const char *table,
                       const char *condition);

// "select KEY from TABLE [where CONDITION] group by KEY having count(*) >
// 1": the keys that the database takes as equal to others.
std::string EqualKeysStatement(const char *keyColumn, const char *table, const char *condition);

#endif  // LOBFETCH_TOOL_DATABASE_STATEMENTS_H
