// The scripted client's statement classifier: what a compiled statement
// asks of the rows, and the row a value query's key selects.
#include "ScriptedState.h"

#include <algorithm>
#include <cctype>
#include <cstring>

namespace scripted {
namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// True when `statement` holds `word`, given in lower case, at `at`, case
// ignored.
bool WordAt(std::string_view statement, size_t at, const char *word) {
  for (; *word; ++word, ++at)
    if (at >= statement.size() ||
        std::tolower(static_cast<unsigned char>(statement[at])) != *word)
      return false;
  return true;
}

// The last place of `word` in `statement` before `to` with a blank on either
// side; npos if none.
size_t LastWord(std::string_view statement, const char *word, size_t to) {
  const size_t n = std::strlen(word);
  for (size_t at = to > n + 1 ? to - n - 1 : 0; at > 0; --at)
    if (IsBlank(statement[at - 1]) && IsBlank(statement[at + n]) &&
        WordAt(statement, at, word))
      return at;
  return std::string::npos;
}

// How a statement names a value query's key.
enum class KeyIn { None, Literal, Variable };

// Whether `statement` is a value query, "... where <anything> = <key>", and
// where its key is: a literal, its text into `literal` (a quoted one without
// its quotes and with each '' made ', a bare one, a number of letters,
// digits, '.', '+' and '-', as it stands), or bind variable :1.
KeyIn ValueKey(std::string_view statement, std::string &literal) {
  literal.clear();
  size_t end = statement.size();
  while (end && IsBlank(statement[end - 1])) --end;
  if (end == 0) return KeyIn::None;
  KeyIn key = KeyIn::Literal;
  size_t start = end - 1;
  if (statement[start] == '\'') {
    // Back from the closing quote to the opening one.
    for (;;) {
      if (start == 0) return KeyIn::None;
      const char byte = statement[--start];
      if (byte != '\'') {
        literal += byte;
      } else if (start > 0 && statement[start - 1] == '\'') {
        literal += byte;
        --start;
      } else {
        break;
      }
    }
    std::reverse(literal.begin(), literal.end());
  } else {
    start = end;
    while (start && (std::isalnum(static_cast<unsigned char>(statement[start - 1])) ||
                     (statement[start - 1] && std::strchr(".+-", statement[start - 1]))))
      --start;
    if (start == end) return KeyIn::None;
    if (start > 0 && statement[start - 1] == ':') {
      if (statement.substr(start, end - start) != "1") return KeyIn::None;
      key = KeyIn::Variable;
      --start;
    } else {
      literal.assign(statement.substr(start, end - start));
    }
  }
  size_t equals = start;
  while (equals && IsBlank(statement[equals - 1])) --equals;
  if (equals == 0 || statement[equals - 1] != '=') return KeyIn::None;
  --equals;
  if (equals && statement[equals - 1] && std::strchr("<>!", statement[equals - 1]))
    return KeyIn::None;
  return LastWord(statement, "where", equals) != std::string::npos ? key : KeyIn::None;
}

}  // namespace

void TakeRow(const State &state, Cursor &cursor, std::string_view key) {
  cursor.row.reset();
  for (const RowPointer &row : state.rows)
    if (row->kind != SCRIPTED_NULL_KEY && row->key == key) {
      cursor.row = row;
      return;
    }
}

void Classify(const State &state, Cursor &cursor, std::string_view statement) {
  cursor.row.reset();
  cursor.keyBound = false;
  cursor.query = Query::Own;
  if (!state.hasRows) return;
  std::string literal;
  switch (ValueKey(statement, literal)) {
    case KeyIn::None:
      cursor.query = Query::Keys;
      break;
    case KeyIn::Literal:
      cursor.query = Query::Value;
      TakeRow(state, cursor, literal);
      break;
    case KeyIn::Variable:
      cursor.query = Query::Value;
      cursor.keyBound = true;
      break;
  }
}

}  // namespace scripted
