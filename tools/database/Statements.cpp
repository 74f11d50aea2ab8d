/*
 * Builds the tool's select texts by plain joining, each full statement passing through
 * SelectStatement, so names and conditions go in unquoted and unchecked.
 */
#include "database/Statements.h"

#include <vector>

#include "Statement.h"

std::string SelectStatement(const std::string &items, const char *table, const char *condition) {
  std::vector<char> text(StatementSize(items.c_str(), table, condition));
  JoinStatement(text.data(), items.c_str(), table, condition);
  // The string is copied up to the buffer's first zero byte, before the buffer is freed.
  return text.data();
}

std::string KeyCondition(const char *keyColumn, const std::string &value) {
  return std::string(keyColumn) + " = " + value;
}

std::string RowStatement(const char *column, const char *table, const char *keyColumn) {
  // The temporary condition lives until SelectStatement returns, so its c_str() stays valid
  // throughout.
  return SelectStatement(column, table, KeyCondition(keyColumn, ":1").c_str());
}

std::string KeyListing(const char *keyColumn, const char *nameColumn, const char *table,
                       const char *condition) {
  std::string items = keyColumn;
  if (nameColumn) items += std::string(", ") + nameColumn;
  return SelectStatement(items, table, condition);
}

std::string EqualKeysStatement(const char *keyColumn, const char *table, const char *condition) {
  // Grouping follows any where clause, so only rows meeting the condition are counted.
  return SelectStatement(keyColumn, table, condition) + " group by " + keyColumn +
         " having count(*) > 1";
}
