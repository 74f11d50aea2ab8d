/*
 * Reads a table's keys through one bound buffer and gives each the literal that selects its row
 * again. ReadKeys compiles, describes, binds and executes the select, then fetches row by row;
 * KeyLiteral forms the literal from the column type that the describe found. A row that cannot be
 * used stays in the list with its problem set, and DuplicateKey passes over it.
 */
#include "export/Keys.h"

#include <algorithm>
#include <cstring>
#include <unordered_set>

#include "Connection.h"
#include "Limits.h"

namespace {

// A number as a database writes one: digits with an optional sign, point
// and exponent.
bool IsNumber(const std::string &s) {
  size_t i = 0, digits = 0;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
  for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) ++digits;
  if (i < s.size() && s[i] == '.')
    for (++i; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) ++digits;
  // "5." and ".5" pass, as one digit on either side of the point is enough; "." and "+" do not.
  if (digits == 0) return false;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    const size_t start = i;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i;
    if (i == start) return false;
  }
  // The key goes into the statement unquoted, so anything left over refuses it: "1 or 1=1" stops
  // at its first space.
  return i == s.size();
}

}  // namespace

std::string KeyLiteral(const std::string &key, uint8_t type) {
  if (type == SqlTypeNumeric) return IsNumber(key) ? key : std::string();
  std::string out = "'";
  for (char c : key) {
    out += c;
    if (c == '\'') out += '\'';
  }
  return out + "'";
}

bool ReadKeys(const Client &client, SqlCursor cursor, const char *keyColumn, const char *table,
              const char *condition, std::vector<Key> *keys, std::string *error) {
  std::string statement = std::string("select ") + keyColumn + " from " + table;
  if (condition) statement += std::string(" where ") + condition;
  constexpr uint8_t BufferSize = MaxKeyBytes + 1;  // the key and its zero byte
  static_assert(MaxKeyBytes + 1 <= UINT8_MAX, "the bind's size is one byte");
  uint8_t type = 0, length = 0, status = 0;
  char buffer[BufferSize] = {};
  SqlReturn rc;
  const char *step = "compile";
  // step is set before each call, so that the message names the one that failed; a failure skips
  // the calls after it.
  if ((rc = client.compile(cursor, statement.c_str(), 0)) == 0 &&
      (step = "describe", rc = client.describe(cursor, 1, &type, nullptr, nullptr, nullptr,
                                               nullptr, nullptr)) == 0 &&
      (step = "bind", rc = client.bind(cursor, 1, SQLPSTR, buffer, BufferSize, 0, &length,
                                       &status)) == 0 &&
      (step = "execute", rc = client.execute(cursor)) == 0) {
    step = "fetch";
    while ((rc = client.fetch(cursor)) == 0) {
      Key key;
      key.text.assign(buffer, strnlen(buffer, std::min<size_t>(length, MaxKeyBytes)));
      // The first reason that applies is the one kept, and a literal is made only when the others
      // do not. An empty literal can only mean a bad number, since a quoted key has at least its
      // two quotes.
      if (status == SqlStatusNull)
        key.problem = "the key is NULL";
      else if (status == SqlStatusCut)
        key.problem = "the key is longer than " + std::to_string(MaxKeyBytes) + " bytes";
      else if (type == SqlTypeLong)
        key.problem = std::string("the key column ") + keyColumn + " is a long column";
      else if ((key.literal = KeyLiteral(key.text, type)).empty())
        key.problem = "the numeric key is not a number";
      keys->push_back(std::move(key));
    }
    // Only the end of the rows counts as success. After any other code the keys fetched so far are
    // still in *keys.
    if (rc == SqlEndOfRows) return true;
  }
  *error = "cannot read the keys (" + statement + ", " + step + "): " + SqlError(client, rc);
  return false;
}

const Key *DuplicateKey(const std::vector<Key> &keys) {
  std::unordered_set<std::string> seen;
  for (const Key &key : keys)
    if (key.problem.empty() && !seen.insert(key.text).second) return &key;
  return nullptr;
}
