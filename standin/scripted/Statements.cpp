// The scripted client's statement classifier: what a compiled statement
// asks of the rows, the rows a value or range query selects, the order of
// the keys and the keys a duplicates query finds, under the key comparison.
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

// Back from `end` over any blanks.
size_t SkipBlanks(std::string_view statement, size_t end) {
  while (end && IsBlank(statement[end - 1])) --end;
  return end;
}

// True when `statement` holds `mark` ending at `end`.
bool MarkEndsAt(std::string_view statement, size_t end, std::string_view mark) {
  return end >= mark.size() && statement.substr(end - mark.size(), mark.size()) == mark;
}

// Whether `statement` ends "order by X": the keywords in any case, a blank
// before "order", between "order" and "by" and after "by", X one or more
// bytes none of them a blank, and blanks or none at the end.
bool IsOrdered(std::string_view statement) {
  size_t end = SkipBlanks(statement, statement.size());
  size_t start = end;
  while (start && !IsBlank(statement[start - 1])) --start;
  if (start == end) return false;
  const size_t by = SkipBlanks(statement, start);
  if (by == start || !WordEndsAt(statement, by, "by")) return false;
  return WordEndsAt(statement, SkipBlanks(statement, by - 2), "order");
}

// Whether `statement` is a range query: "... X >= :1 and X <= :2" at its
// end, the same X twice after a blank, "and" in any case with blanks on
// both sides, and blanks or none around ">=" and "<=" and at the end.
bool IsRangeQuery(std::string_view statement) {
  size_t end = SkipBlanks(statement, statement.size());
  if (!MarkEndsAt(statement, end, ":2")) return false;
  end = SkipBlanks(statement, end - 2);
  if (!MarkEndsAt(statement, end, "<=")) return false;
  const size_t highEnd = SkipBlanks(statement, end - 2);
  // Each " and " before it in turn, from the last, as X may hold one too.
  for (size_t to = highEnd; to > 3;) {
    const size_t word = LastWord(statement, "and", to);
    if (word == std::string::npos) return false;
    to = word + 3;
    size_t highStart = word + 3;
    while (highStart < highEnd && IsBlank(statement[highStart])) ++highStart;
    if (highStart == highEnd) continue;
    const std::string_view key = statement.substr(highStart, highEnd - highStart);
    size_t at = SkipBlanks(statement, word);
    if (!MarkEndsAt(statement, at, ":1")) continue;
    at = SkipBlanks(statement, at - 2);
    if (!MarkEndsAt(statement, at, ">=")) continue;
    at = SkipBlanks(statement, at - 2);
    if (MarkEndsAt(statement, at, key) && at > key.size() &&
        IsBlank(statement[at - key.size() - 1]))
      return true;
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

// Whether `a` comes before `b` in key order: NULL keys first.
bool KeyBefore(int compare, const Row &a, const Row &b) {
  if (a.kind == SCRIPTED_NULL_KEY || b.kind == SCRIPTED_NULL_KEY)
    return a.kind == SCRIPTED_NULL_KEY && b.kind != SCRIPTED_NULL_KEY;
  return CompareKeys(compare, a.key, b.key) < 0;
}

// `rows` into key order, equal keys as they were.
void SortByKey(int compare, std::vector<RowPointer> &rows) {
  std::stable_sort(rows.begin(), rows.end(), [&](const RowPointer &a, const RowPointer &b) {
    return KeyBefore(compare, *a, *b);
  });
}

}  // namespace

std::vector<RowPointer> InKeyOrder(int compare, const std::vector<RowPointer> &rows) {
  std::vector<RowPointer> ordered = rows;
  SortByKey(compare, ordered);
  return ordered;
}

std::vector<RowPointer> RowsInRange(int compare, const std::vector<RowPointer> &rows,
                                    std::string_view low, std::string_view high) {
  std::vector<RowPointer> selected;
  for (const RowPointer &row : rows)
    if (row->kind != SCRIPTED_NULL_KEY && CompareKeys(compare, low, row->key) <= 0 &&
        CompareKeys(compare, row->key, high) <= 0)
      selected.push_back(row);
  SortByKey(compare, selected);
  return selected;
}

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
  cursor.keyBound = cursor.ordered = false;
  cursor.query = Query::Own;
  if (!state.hasRows) return;
  if (IsDuplicatesQuery(statement)) {
    cursor.query = Query::Duplicates;
    return;
  }
  if (IsRangeQuery(statement)) {
    cursor.query = Query::Range;
    return;
  }
  std::string literal;
  switch (ValueKey(statement, literal)) {
    case KeyIn::None:
      cursor.query = Query::Keys;
      cursor.ordered = IsOrdered(statement);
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
