/*
 * Lists an export's key column into a KeyList and then tells which of those keys can stand for one
 * row. ReadKeys runs the listing, lets each fetch refill the bound buffers, reads again through
 * ReadWhole what did not fit, and packs the row with KeyList::Add; the row's position in the list
 * is what the checks use from then on. The checks work on the finished list: DuplicateKeys
 * compares bytes, EqualKeys puts the question to the database, and KeysSelectOneRow runs both.
 * BindKey and KeyLiteral are two ways for a key to get back into a statement, as a variable or as
 * text.
 */
#include "database/Keys.h"

#include <algorithm>
#include <cstring>
#include <set>

#include "Encoding.h"
#include "Interrupt.h"
#include "database/Connection.h"
#include "Limits.h"
#include "Text.h"
#include "database/Statements.h"

namespace {

// A number as a database writes one: digits with an optional sign, point
// and exponent.
bool IsNumber(std::string_view s) {
  // Digits before and after the point are counted together, so "5." and ".5" pass while "." and
  // "-" do not.
  size_t i = 0, digits = 0;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
  for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) ++digits;
  if (i < s.size() && s[i] == '.')
    for (++i; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) ++digits;
  if (digits == 0) return false;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    const size_t start = i;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i;
    // An exponent needs a digit of its own: "1e" and "1e+" are refused.
    if (i == start) return false;
  }
  // The scan must have used up the whole text: for "1 or 1=1" it stops at 1 of 8 bytes, and
  // KeyLiteral, which writes numbers without quotes, gets false.
  return i == s.size();
}

}  // namespace

bool KeyList::Add(std::string_view key, KeyProblem problem, const std::string_view *name) {
  // The ends are 32-bit offsets, so a total past 4294967295 could not be recorded. Tested before
  // the first append, so that a refused row leaves the list unchanged.
  if (keys_.size() + key.size() > UINT32_MAX ||
      (name && names_.size() + name->size() > UINT32_MAX))
    return false;
  keys_.append(key);
  keyEnds_.push_back(static_cast<uint32_t>(keys_.size()));
  // The problem takes the low three bits, which Problem() masks with 7; the name and hash flags
  // lie above them.
  uint8_t flags = static_cast<uint8_t>(problem);
  if (name) {
    names_.append(*name);
    flags |= HasNameFlag;
  }
  // Pushed for a row without a name too, so that one row number indexes every vector. Names "a",
  // none, "bc" give the ends 1, 1, 3, and the middle row's Name is the empty range from 1 to 1.
  if (withNames_) nameEnds_.push_back(static_cast<uint32_t>(names_.size()));
  flags_.push_back(flags);
  return true;
}

// May move the bytes, as Add may: a view got from Key or Name before the call must not be used
// after it.
void KeyList::Shrink() {
  keys_.shrink_to_fit();
  names_.shrink_to_fit();
  keyEnds_.shrink_to_fit();
  nameEnds_.shrink_to_fit();
  flags_.shrink_to_fit();
}

std::string ProblemText(KeyProblem problem) {
  switch (problem) {
    case KeyProblem::None: return "";
    case KeyProblem::Null: return "the key is NULL";
    case KeyProblem::TooLong:
      return "the key is longer than " + std::to_string(MaxKeyBytes) + " bytes";
    case KeyProblem::ZeroByte: return "the key holds a zero byte, where the client cuts it";
    case KeyProblem::TooLongCut:
      return "the key is longer than " + std::to_string(MaxKeyBytes) + " bytes, and than the " +
             std::to_string(MaxWholeTextBytes) + " shown, which are its start";
  }
  // Reached only by a value that is no enumerator, since each of them returns above.
  return "";
}

std::string NoRowText(std::string_view key, uint8_t keyType, const TextEncoding &encoding) {
  // A FLOAT's text may not be the number the database holds.
  const bool fractional = key.find_first_of(".eE") != std::string_view::npos;
  return "the key " + encoding.Shown(key) + " selects no row" +
         (keyType == SqlTypeNumeric && fractional
              ? ": a FLOAT key may not come back exactly as text"
              : "");
}

// Hands the client a pointer into the key's own bytes and makes no copy here, so the caller keeps
// the key in place until the statement has executed.
SqlReturn BindKey(const Client &client, SqlCursor cursor, uint8_t number, std::string_view key) {
  // The length is exact but for the empty key, whose length 0 reads as "up
  // to the zero byte": it is given a text that has one.
  return client.bindVariable(cursor, number, key.empty() ? "" : key.data(),
                             static_cast<uint16_t>(key.size()), 0, SQLPSTR);
}

// Type 2 with "12.50" gives 12.50, and with "12x" the empty string, which a caller has to test for
// before building a condition. Any other type with O'Brien gives 'O''Brien'.
std::string KeyLiteral(std::string_view key, uint8_t type) {
  if (type == SqlTypeNumeric) return IsNumber(key) ? std::string(key) : std::string();
  std::string out = "'";
  for (char c : key) {
    out += c;
    if (c == '\'') out += '\'';
  }
  return out + "'";
}

namespace {

// The whole text of item `item` of the fetched row, when the client cut it
// to its bound buffer or at a zero byte: read as a long value. Of one longer
// than MaxWholeTextBytes only that many bytes are kept, and *cut tells: its
// start, or with `withEnd` its start and its last TextEndBytes, so that a
// name keeps its extension. False when the client does not read that item
// so, or gives no more than the `shortest` bytes it bound.
bool ReadWhole(const Client &client, SqlCursor cursor, uint16_t item, size_t shortest,
               bool withEnd, std::string *text, bool *cut) {
  constexpr size_t TextEndBytes = 255;
  uint32_t length = 0;
  *cut = false;
  if (client.longSize(cursor, item, &length) != 0) return false;
  text->clear();
  std::string end;  // the last TextEndBytes read past MaxWholeTextBytes
  char chunk[SmallReadBytes];
  uint64_t read = 0;
  while (read < length) {
    uint16_t got = 0;
    // Without `withEnd` nothing past the limit is wanted, so reading stops there instead of
    // fetching the rest of a long value. A failed or empty read, or a count larger than the chunk,
    // ends the loop as well, and its bytes are not used.
    if ((!withEnd && read >= MaxWholeTextBytes) ||
        client.read(cursor, item, chunk, sizeof chunk, &got) != 0 || got == 0 ||
        got > sizeof chunk)
      break;
    read += got;
    // Splits the chunk at the limit: with room for 10 more bytes and 64 delivered, 10 go to the
    // text and 54 to `end`. Once the text is full the head is 0 and the whole chunk goes to `end`.
    const size_t head = std::min<size_t>(got, MaxWholeTextBytes - std::min(MaxWholeTextBytes,
                                                                           text->size()));
    text->append(chunk, head);
    end.append(chunk + head, got - head);
    // Trimmed after each chunk, so that a value of any length costs no more memory than the limit,
    // the end and one chunk.
    if (end.size() > TextEndBytes) end.erase(0, end.size() - TextEndBytes);
  }
  // Also after a read that broke off, so that the long read is closed before the cursor is used
  // for the next item or fetch.
  client.endRead(cursor);
  // Past the start kept, read or not.
  *cut = read > MaxWholeTextBytes || (read == MaxWholeTextBytes && length > read);
  if (*cut && withEnd) {
    // Makes room for the end within the limit: with 100 bytes read past it, the last 100 bytes of
    // the start give way and the text is again exactly MaxWholeTextBytes long.
    text->resize(MaxWholeTextBytes - end.size());
    *text += end;
  }
  // No more than the bind gave is no gain; the caller then stays with the bound text.
  return text->size() > shortest;
}

}  // namespace

bool ReadKeys(const Client &client, SqlCursor cursor, const char *keyColumn,
              const char *nameColumn, const char *table, const char *condition, KeyList *keys,
              std::string *error) {
  const std::string statement = KeyListing(keyColumn, nameColumn, table, condition);
  BoundText key, name;
  uint8_t type = 0;
  SqlReturn rc;
  // Names the call under way for the message at the bottom. The comma expressions set it just
  // before each call, so a chain that stops early leaves the name of the call that failed.
  const char *step = "compile";
  if ((rc = client.compile(cursor, statement.c_str(), 0)) == 0 &&
      (step = "describe", rc = client.describe(cursor, 1, &type, nullptr, nullptr, nullptr,
                                               nullptr, nullptr)) == 0) {
    // Checked from the description, before anything is bound or executed.
    if (type == SqlTypeLong) {
      *error = std::string("the key column ") + keyColumn + " is a long column";
      return false;
    }
    if ((step = "bind", rc = key.Bind(client, cursor, KeyItem)) == 0 &&
        (!nameColumn || (rc = name.Bind(client, cursor, NameItem)) == 0) &&
        (step = "execute", rc = client.execute(cursor)) == 0) {
      keys->keyType = type;
      step = "fetch";
      std::string wholeKey, wholeName;
      for (size_t row = 0; (rc = client.fetch(cursor)) == 0; ++row) {
        // Polled on row 0 and then every 4096 rows, which keeps the check cheap in a long listing.
        if (row % 4096 == 0 && Interrupted()) {
          *error = "interrupted";
          return false;
        }
        // A key the client cut cannot select its row; a name it cut names
        // the file as far as it came, with the key's hash.
        const KeyProblem bound = key.Problem();
        // Only the client's cut status counts here; a name with a zero byte inside is not read
        // again and ends at that byte.
        const bool nameCut = name.status == SqlStatusCut;
        bool keyCutAgain = false, nameCutAgain = false;
        // The longer text serves to show the key: the row keeps its problem even when its key was
        // read whole.
        const bool wholeKeyRead =
            (bound == KeyProblem::TooLong || bound == KeyProblem::ZeroByte) &&
            ReadWhole(client, cursor, KeyItem, key.View().size(), false, &wholeKey, &keyCutAgain);
        const bool wholeNameRead =
            nameColumn && nameCut &&
            ReadWhole(client, cursor, NameItem, MaxKeyBytes, true, &wholeName, &nameCutAgain);
        const KeyProblem problem =
            bound == KeyProblem::TooLong && keyCutAgain ? KeyProblem::TooLongCut : bound;
        // Only NULL means no name; an empty name is passed on as a name.
        const bool named = nameColumn && name.status != SqlStatusNull;
        const std::string_view nameText = wholeNameRead ? wholeName : name.View();
        // Both views point into buffers that the next row overwrites; Add copies the bytes.
        if (!keys->Add(wholeKeyRead ? wholeKey : key.View(), problem,
                       named ? &nameText : nullptr)) {
          *error = "too many keys: their bytes pass 4 GiB";
          return false;
        }
        // Done after Add, since the flag is set on the row just added. A name that was read whole
        // and uncut needs no hash.
        if (named && nameCut && (!wholeNameRead || nameCutAgain))
          keys->SetHashed(keys->size() - 1);
      }
      // Only the end of the rows is success; any other code leaves the loop for the message below,
      // with the rows read so far still in the list.
      if (rc == SqlEndOfRows) {
        keys->Shrink();
        return true;
      }
    }
  }
  *error = "cannot read the keys (" + statement + ", " + step + "): " + SqlError(client, rc);
  return false;
}

bool EqualKeys(const Client &client, SqlCursor cursor, const char *keyColumn, const char *table,
               const char *condition, size_t most, std::vector<std::string> *keys, size_t *count,
               std::string *error) {
  const std::string statement = EqualKeysStatement(keyColumn, table, condition);
  BoundText key;
  SqlReturn rc;
  const char *step = "compile";
  keys->clear();
  *count = 0;
  if ((rc = client.compile(cursor, statement.c_str(), 0)) == 0 &&
      (step = "bind", rc = key.Bind(client, cursor, KeyItem)) == 0 &&
      (step = "execute", rc = client.execute(cursor)) == 0) {
    step = "fetch";
    while ((rc = client.fetch(cursor)) == 0) {
      // NULL keys fail each alone.
      if (key.status == SqlStatusNull) continue;
      // Keeps the first `most` keys but counts on, so that a message can say how many more there
      // are.
      if (keys->size() < most) keys->emplace_back(key.View());
      ++*count;
    }
    if (rc == SqlEndOfRows) return true;
  }
  *error = "cannot ask the database which keys it takes as equal (" + statement + ", " + step +
           "): " + SqlError(client, rc);
  return false;
}

// Sorts row numbers instead of keys and compares neighbours. For the keys b, a, b, a the order is
// 1, 3, 0, 2, the later ones are 3 and 2, and the result is 2, 3.
std::vector<uint32_t> DuplicateKeys(const KeyList &keys) {
  // The rows in the order of their keys' bytes: equal keys are neighbours.
  std::vector<uint32_t> order;
  order.reserve(keys.size());
  // Rows with a problem stay out: two long keys with the same start are not known to be equal.
  for (size_t row = 0; row < keys.size(); ++row)
    if (keys.Problem(row) == KeyProblem::None) order.push_back(static_cast<uint32_t>(row));
  // The listing is in the database's order, most often the bytes' own.
  const auto byBytes = [&](uint32_t a, uint32_t b) { return keys.Key(a) < keys.Key(b); };
  // The sort has to be stable: the earliest row then leads its run of equal keys and is the one
  // not reported.
  if (!std::is_sorted(order.begin(), order.end(), byBytes))
    std::stable_sort(order.begin(), order.end(), byBytes);
  std::vector<uint32_t> later;
  for (size_t i = 1; i < order.size(); ++i)
    if (keys.Key(order[i]) == keys.Key(order[i - 1])) later.push_back(order[i]);
  std::sort(later.begin(), later.end());
  return later;
}

std::string SomeKeys(const std::vector<std::string> &keys, size_t count,
                     const TextEncoding &encoding) {
  std::vector<std::string> shown;
  for (size_t i = 0; i < keys.size() && i < NamedKeys; ++i)
    shown.push_back(encoding.Shown(keys[i]));
  if (count > shown.size()) shown.push_back(std::to_string(count - shown.size()) + " more");
  return Joined(shown, "and");
}

std::string NullKeysQuery(const char *keyColumn, const char *table, const char *condition) {
  // The parentheses keep a condition such as "a = 1 or b = 2" together; without them "and" would
  // bind to its last part only.
  const std::string within = condition ? "(" + std::string(condition) + ") and " : "";
  return std::string("select ") + keyColumn + " from " + table + " where " + within + keyColumn +
         " is null";
}

std::string SharedKeysQuery(const char *keyColumn, const char *table, const char *condition) {
  const std::string where = condition ? " where (" + std::string(condition) + ")" : "";
  return std::string("select ") + keyColumn + ", count(*) from " + table + where + " group by " +
         keyColumn + " having count(*) > 1";
}

size_t NullKeys(const KeyList &keys) {
  size_t rows = 0;
  for (size_t row = 0; row < keys.size(); ++row) rows += keys.Problem(row) == KeyProblem::Null;
  return rows;
}

std::string NullKeysText(size_t rows, const char *keyColumn, const char *table,
                         const char *condition) {
  return std::to_string(rows) + (rows == 1 ? " row has" : " rows have") +
         " a NULL key, which names no file: " + NullKeysQuery(keyColumn, table, condition);
}

bool KeysAreDistinct(const KeyList &keys, const char *keyColumn, const TextEncoding &encoding,
                     std::string *error) {
  const std::vector<uint32_t> later = DuplicateKeys(keys);
  if (later.empty()) return true;
  // A key that stands three times gives two later rows but is one duplicate key, so the set
  // supplies both the count and the singular or plural.
  std::set<std::string_view> distinct;
  std::vector<std::string> named;
  for (uint32_t row : later)
    if (distinct.insert(keys.Key(row)).second && named.size() < NamedKeys)
      named.emplace_back(keys.Key(row));
  *error = (distinct.size() == 1 ? "duplicate key " : "duplicate keys ") +
           SomeKeys(named, distinct.size(), encoding) + ": " + keyColumn +
           " would select more than one row; every key must be unique";
  return false;
}

bool KeysSelectOneRow(const Client &client, SqlCursor cursor, const KeyList &keys,
                      const char *keyColumn, const char *table, const char *condition,
                      const TextEncoding &encoding, std::string *error) {
  // The comparison in memory comes first, as it needs no call to the database; the cursor is used
  // only when it finds nothing.
  if (!KeysAreDistinct(keys, keyColumn, encoding, error)) return false;
  std::vector<std::string> equal;
  size_t count = 0;
  if (!EqualKeys(client, cursor, keyColumn, table, condition, NamedKeys, &equal, &count, error))
    return false;
  if (count == 0) return true;
  *error = "keys that the database takes as equal to others: " + SomeKeys(equal, count, encoding) +
           ": " +
           keyColumn + " would select more than one row for each; every key must be unique";
  return false;
}
