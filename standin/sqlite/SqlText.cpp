// The SQLite client's readings of texts: integers as SQLite writes them,
// what may follow a statement, and the database type of a declared type.
#include "SqliteState.h"

#include <cstring>

namespace sqlite_client {
namespace {

// True when `text` holds `word`, case ignored.
bool Holds(const char *text, const char *word) {
  const size_t n = std::strlen(word);
  for (; *text; ++text)
    if (sqlite3_strnicmp(text, word, static_cast<int>(n)) == 0) return true;
  return false;
}

}  // namespace

bool CanonicalInteger(const char *text, size_t size, sqlite3_int64 *value) {
  const bool negative = size > 0 && text[0] == '-';
  const size_t first = negative ? 1 : 0, digits = size - first;
  if (digits == 0 || digits > 19 || (text[first] == '0' && (digits > 1 || negative)))
    return false;
  uint64_t magnitude = 0;  // 19 digits fit
  for (size_t at = first; at < size; ++at) {
    if (text[at] < '0' || text[at] > '9') return false;
    magnitude = magnitude * 10 + static_cast<uint64_t>(text[at] - '0');
  }
  if (magnitude > (uint64_t{1} << 63) - (negative ? 0 : 1)) return false;
  *value = static_cast<sqlite3_int64>(negative ? 0 - magnitude : magnitude);
  return true;
}

bool OnlyBlanksAndComments(const char *p, const char *end) {
  while (p < end) {
    if (*p && std::strchr(" \t\n\v\f\r", *p)) {
      ++p;
    } else if (end - p >= 2 && p[0] == '-' && p[1] == '-') {
      while (p < end && *p != '\n') ++p;
    } else if (end - p >= 2 && p[0] == '/' && p[1] == '*') {
      p += 2;
      while (p < end && !(end - p >= 2 && p[0] == '*' && p[1] == '/')) ++p;
      p = p < end ? p + 2 : end;
    } else {
      return false;
    }
  }
  return true;
}

// A name of a date or a time is that, so that a host quotes its values;
// otherwise SQLite's affinity rules decide: INTEGER, REAL and NUMERIC
// affinity are numeric, TEXT and BLOB character.
uint8_t DatabaseType(const char *declared) {
  if (!declared) return SqlTypeCharacter;
  // The large objects, and SQLBase's own LONG VARCHAR and LONG BINARY.
  if (Holds(declared, "BLOB") || Holds(declared, "CLOB") || Holds(declared, "LONG"))
    return SqlTypeLong;
  const bool date = Holds(declared, "DATE"), time = Holds(declared, "TIME");
  if (Holds(declared, "TIMESTAMP") || (date && time)) return SqlTypeDateTime;
  if (date) return SqlTypeDate;
  if (time) return SqlTypeTime;
  if (Holds(declared, "INT")) return SqlTypeNumeric;
  if (Holds(declared, "CHAR") || Holds(declared, "TEXT") || !*declared)
    return SqlTypeCharacter;
  return SqlTypeNumeric;  // REAL ("REAL", "FLOA", "DOUB") or NUMERIC
}

}  // namespace sqlite_client
