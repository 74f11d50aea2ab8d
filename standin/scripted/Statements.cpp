// The scripted client's statement classifier: what a compiled statement
// asks of the rows, the rows a value query's key selects and the keys a
// duplicates query finds, under the key comparison.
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

// True when `statement` holds `word`, given in lower case, ending at `end`
// with a blank before it.
bool WordEndsAt(std::string_view statement, size_t end, const char *word) {
  const size_t n = std::strlen(word);
  return end > n && IsBlank(statement[end - n - 1]) && WordAt(statement, end - n, word);
}

// Whether `statement` is a duplicates query: "... group by ... having
// count(*) > 1" at its end, the keywords in any case, with blanks between
// the words and around the marks as a user may write them.
bool IsDuplicatesQuery(std::string_view statement) {
  size_t end = statement.size();
  // The tail back to front, each part after any blanks.
  for (const char *part : {"1", ">", ")", "*", "(", "count", "having"}) {
    while (end && IsBlank(statement[end - 1])) --end;
    const size_t n = std::strlen(part);
    if (n > 1 ? !WordEndsAt(statement, end, part)
              : end == 0 || statement[end - 1] != *part)
      return false;
    end -= n;
  }
  // " group by " before it; "by" may stand elsewhere too.
  for (size_t to = end; to > 2;) {
    const size_t by = LastWord(statement, "by", to);
    if (by == std::string::npos) return false;
    size_t group = by;
    while (group && IsBlank(statement[group - 1])) --group;
    if (WordEndsAt(statement, group, "group")) return true;
    to = by + 2;
  }
  return false;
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

// Trailing spaces off `key`, as CHAR columns compare.
std::string_view Trimmed(std::string_view key) {
  size_t n = key.size();
  while (n && key[n - 1] == ' ') --n;
  return key.substr(0, n);
}

unsigned char Folded(char c) {
  const unsigned char byte = static_cast<unsigned char>(c);
  return byte >= 'A' && byte <= 'Z' ? static_cast<unsigned char>(byte + ('a' - 'A')) : byte;
}

// `a` against `b` under the key comparison `compare`: below, at or above 0,
// an order whose equal keys are those the comparison holds equal.
int CompareKeys(int compare, std::string_view a, std::string_view b) {
  if (compare == SCRIPTED_COMPARE_RTRIM) return Trimmed(a).compare(Trimmed(b));
  if (compare != SCRIPTED_COMPARE_NOCASE) return a.compare(b);
  for (size_t i = 0; i < a.size() && i < b.size(); ++i)
    if (Folded(a[i]) != Folded(b[i])) return Folded(a[i]) < Folded(b[i]) ? -1 : 1;
  return a.size() == b.size() ? 0 : a.size() < b.size() ? -1 : 1;
}

}  // namespace

std::vector<RowPointer> RowsOfKey(const State &state, std::string_view key) {
  std::vector<RowPointer> rows;
  for (const RowPointer &row : state.rows)
    if (row->kind != SCRIPTED_NULL_KEY && CompareKeys(state.keyCompare, row->key, key) == 0)
      rows.push_back(row);
  return rows;
}

std::vector<RowPointer> FirstsOfEqualKeys(const State &state) {
  const std::vector<RowPointer> &rows = state.rows;
  const auto Less = [&](size_t a, size_t b) {
    return CompareKeys(state.keyCompare, rows[a]->key, rows[b]->key) < 0;
  };
  // The rows with a key by key, each set of equal keys in the rows' order.
  std::vector<size_t> order;
  for (size_t i = 0; i < rows.size(); ++i)
    if (rows[i]->kind != SCRIPTED_NULL_KEY) order.push_back(i);
  std::stable_sort(order.begin(), order.end(), Less);
  std::vector<size_t> firsts;
  for (size_t i = 0, next; i < order.size(); i = next) {
    for (next = i + 1; next < order.size() && !Less(order[i], order[next]);) ++next;
    if (next - i > 1) firsts.push_back(order[i]);
  }
  std::sort(firsts.begin(), firsts.end());
  std::vector<RowPointer> selected;
  selected.reserve(firsts.size());
  for (size_t i : firsts) selected.push_back(rows[i]);
  return selected;
}

void Classify(const State &state, Cursor &cursor, std::string_view statement) {
  cursor.selected.clear();
  cursor.row.reset();
  cursor.keyBound = false;
  cursor.query = Query::Own;
  if (!state.hasRows) return;
  if (IsDuplicatesQuery(statement)) {
    cursor.query = Query::Duplicates;
    return;
  }
  std::string literal;
  switch (ValueKey(statement, literal)) {
    case KeyIn::None:
      cursor.query = Query::Keys;
      break;
    case KeyIn::Literal:
      cursor.query = Query::Value;
      cursor.selected = RowsOfKey(state, literal);
      break;
    case KeyIn::Variable:
      cursor.query = Query::Value;
      cursor.keyBound = true;
      break;
  }
}

}  // namespace scripted
