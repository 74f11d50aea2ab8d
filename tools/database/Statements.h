// Every statement lobfetch sends, and the select-list items each is read
// by, built from the library's own shape (Statement.h), so that the fetch,
// the export, --check and the key listing ask for the rows the library
// reads. Only COLUMN, TABLE, KEY, NAME and CONDITION come from the user, as
// given; CONDITION is joined in parentheses wherever more follows it, so
// that an "or" in it cannot widen what the rest selects. A key's value never
// enters a statement's text but through KeyLiteral (Keys.h), quoted.
//
// lobfetch keeps the user's texts in UTF-8, as typed, for its messages; here
// they are put in the client's encoding (SqlText), the one place where they
// change: the builders below take UTF-8 and give the client's bytes, a key
// literal's bytes being the database's own already.
#ifndef LOBFETCH_TOOL_DATABASE_STATEMENTS_H
#define LOBFETCH_TOOL_DATABASE_STATEMENTS_H

#include <cstdint>
#include <string>

#include "Statement.h"

// The key listing's items, and the range stream's.
enum : uint16_t { KeyItem = 1, NameItem = 2, StreamValueItem = 2, StreamNullItem = 3 };

// A user's text (UTF-8) in the client's encoding: on Windows the ANSI code
// page. The run has checked that each of its texts has a form there
// (ClientText, Encoding.h); one that has none stays as it is.
std::string SqlText(const char *text);

// "select ITEMS from TABLE where CONDITION", or without the where when
// `condition` is null: the library's statement when it is not. The texts
// are joined as they are, in the client's encoding.
std::string SelectStatement(const std::string &items, const char *table, const char *condition);

// "[(CONDITION) and ]KEY = VALUE": the condition that selects a row by its
// key within CONDITION (null: none), VALUE being a literal or the bind
// variable, in the client's encoding.
std::string KeyCondition(const char *keyColumn, const std::string &value, const char *condition);

// "select COLUMN from TABLE where [(CONDITION) and ]KEY = :1": a row's
// value by its key, bound; --check's stream.
std::string RowStatement(const char *column, const char *table, const char *keyColumn,
                         const char *condition);

// "select KEY[, NAME] from TABLE [where (CONDITION)] order by KEY": every
// row's key, and its name with --name (null without), in the database's
// order of the keys.
std::string KeyListing(const char *keyColumn, const char *nameColumn, const char *table,
                       const char *condition);

// "select KEY, COLUMN, case when COLUMN is null then 1 else 0 end from
// TABLE where [(CONDITION) and ]KEY >= :1 and KEY <= :2": the rows of a
// range of listed keys, each key with its value, so that a value is only
// ever taken with the key that the same row gives; the third item tells a
// NULL value from an empty one, which the client gives the same length, 0.
// Without `nullItem`, the statement without the third item, for a database
// that takes no "case".
std::string RangeStatement(const char *keyColumn, const char *column, const char *table,
                           const char *condition, bool nullItem = true);

// "select KEY from TABLE [where (CONDITION)] group by KEY having count(*) >
// 1": the keys that the database takes as equal to others.
std::string EqualKeysStatement(const char *keyColumn, const char *table, const char *condition);

#endif  // LOBFETCH_TOOL_DATABASE_STATEMENTS_H
