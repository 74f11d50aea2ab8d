#include "database/Statements.h"

#include <vector>

namespace {

// "(CONDITION) and " ahead of more conditions, or nothing without one.
std::string Within(const char *condition) {
  return condition ? "(" + std::string(condition) + ") and " : std::string();
}

// "select ITEMS from TABLE where (CONDITION)", without the where when
// there is no CONDITION.
std::string SelectWithin(const std::string &items, const char *table, const char *condition) {
  if (!condition) return SelectStatement(items, table, nullptr);
  return SelectStatement(items, table, ("(" + std::string(condition) + ")").c_str());
}

}  // namespace

std::string SelectStatement(const std::string &items, const char *table, const char *condition) {
  std::vector<char> text(StatementSize(items.c_str(), table, condition));
  JoinStatement(text.data(), items.c_str(), table, condition);
  return text.data();
}

std::string KeyCondition(const char *keyColumn, const std::string &value, const char *condition) {
  return Within(condition) + keyColumn + " = " + value;
}

std::string RowStatement(const char *column, const char *table, const char *keyColumn,
                         const char *condition) {
  return SelectStatement(column, table, KeyCondition(keyColumn, ":1", condition).c_str());
}

std::string KeyListing(const char *keyColumn, const char *nameColumn, const char *table,
                       const char *condition) {
  std::string items = keyColumn;
  if (nameColumn) items += std::string(", ") + nameColumn;
  return SelectWithin(items, table, condition) + " order by " + keyColumn;
}

std::string RangeStatement(const char *keyColumn, const char *column, const char *table,
                           const char *condition) {
  const std::string key = keyColumn;
  const std::string range = Within(condition) + key + " >= :1 and " + key + " <= :2";
  return SelectStatement(key + ", " + column, table, range.c_str());
}

std::string EqualKeysStatement(const char *keyColumn, const char *table, const char *condition) {
  return SelectWithin(keyColumn, table, condition) + " group by " + keyColumn +
         " having count(*) > 1";
}
