/*
 * Builds SQL text in two layers: small helpers convert the user's fragments and wrap the
 * condition, then SelectStatement joins them through the library's StatementSize and
 * JoinStatement. Fragments pass through SqlText once, before joining, because SelectStatement
 * converts nothing itself. Clauses such as "order by" are appended to the finished select.
 */
#include "database/Statements.h"

#include <vector>

#include "Encoding.h"

namespace {

// "(CONDITION) and " ahead of more conditions, or nothing without one.
std::string Within(const char *condition) {
  return condition ? "(" + SqlText(condition) + ") and " : std::string();
}

// "select ITEMS from TABLE where (CONDITION)", without the where when
// there is no CONDITION; ITEMS in the client's encoding already.
std::string SelectWithin(const std::string &items, const char *table, const char *condition) {
  // Handled apart because SqlText needs a real string, and an empty "()" would not be valid SQL.
  if (!condition) return SelectStatement(items, SqlText(table).c_str(), nullptr);
  return SelectStatement(items, SqlText(table).c_str(),
                         ("(" + SqlText(condition) + ")").c_str());
}

}  // namespace

std::string SqlText(const char *text) {
  std::string out;
  return ClientText(text, &out) ? out : std::string(text);
}

std::string SelectStatement(const std::string &items, const char *table, const char *condition) {
  std::vector<char> text(StatementSize(items.c_str(), table, condition));
  JoinStatement(text.data(), items.c_str(), table, condition);
  // Copies up to the first zero byte, so the buffer's terminator stays out of the result.
  return text.data();
}

std::string KeyCondition(const char *keyColumn, const std::string &value, const char *condition) {
  return Within(condition) + SqlText(keyColumn) + " = " + value;
}

std::string RowStatement(const char *column, const char *table, const char *keyColumn,
                         const char *condition) {
  return SelectStatement(SqlText(column), SqlText(table).c_str(),
                         KeyCondition(keyColumn, ":1", condition).c_str());
}

std::string KeyListing(const char *keyColumn, const char *nameColumn, const char *table,
                       const char *condition) {
  const std::string key = SqlText(keyColumn);
  const std::string items = nameColumn ? key + ", " + SqlText(nameColumn) : key;
  return SelectWithin(items, table, condition) + " order by " + key;
}

std::string RangeStatement(const char *keyColumn, const char *column, const char *table,
                           const char *condition, bool nullItem) {
  const std::string key = SqlText(keyColumn);
  // With CONDITION "a = 1 or b = 2" this gives "(a = 1 or b = 2) and KEY >= :1 and KEY <= :2";
  // both bounds are inclusive.
  const std::string range = Within(condition) + key + " >= :1 and " + key + " <= :2";
  const std::string value = SqlText(column);
  const std::string items =
      key + ", " + value +
      (nullItem ? ", case when " + value + " is null then 1 else 0 end" : std::string());
  return SelectStatement(items, SqlText(table).c_str(), range.c_str());
}

std::string EqualKeysStatement(const char *keyColumn, const char *table, const char *condition) {
  const std::string key = SqlText(keyColumn);
  // Grouping yields one row per set of equal keys: a key held by three rows comes back once.
  return SelectWithin(key, table, condition) + " group by " + key + " having count(*) > 1";
}
