// An export's keys: every row's key (and with --name its name), read as
// text on a connection of their own, kept compactly so that millions of
// rows take little memory.
#ifndef LOBFETCH_TOOL_DATABASE_KEYS_H
#define LOBFETCH_TOOL_DATABASE_KEYS_H

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "Libraries.h"
#include "Limits.h"

class TextEncoding;

// Why a row cannot be fetched: a key the client cannot give whole never
// selects a row by what it gave. TooLongCut: longer than MaxWholeTextBytes
// too, so that only its start is kept and shown.
enum class KeyProblem : uint8_t { None, Null, TooLong, ZeroByte, TooLongCut };

// A select-list item bound as text (sqlssb), filled by each fetch.
struct BoundText {
  char text[MaxKeyBytes + 1] = {};
  uint8_t length = 0, status = 0;
  SqlReturn Bind(const Client &client, SqlCursor cursor, uint16_t item) {
    return client.bindItem(cursor, static_cast<uint8_t>(item), SQLPSTR, text, sizeof text, 0,
                           &length, &status);
  }
  // The text up to its first zero byte.
  std::string_view View() const {
    return std::string_view(text, strnlen(text, std::min<size_t>(length, MaxKeyBytes)));
  }
  KeyProblem Problem() const {
    if (status == SqlStatusNull) return KeyProblem::Null;
    if (status == SqlStatusCut) return KeyProblem::TooLong;
    return View().size() < std::min<size_t>(length, MaxKeyBytes) ? KeyProblem::ZeroByte
                                                                  : KeyProblem::None;
  }
};
static_assert(MaxKeyBytes + 1 <= UINT8_MAX, "a bind's size is one byte");

// Binds variable :number to the key's text, exactly its bytes.
SqlReturn BindKey(const Client &client, SqlCursor cursor, uint8_t number, std::string_view key);

// The keys of a statement's rows, in the order the client gave them: their
// bytes one after another, and a byte of flags each.
class KeyList {
 public:
  // With `withNames`, each row may have a name beside its key (--name).
  explicit KeyList(bool withNames = false) : withNames_(withNames) {}

  size_t size() const { return flags_.size(); }
  std::string_view Key(size_t row) const { return Part(keys_, keyEnds_, row); }
  KeyProblem Problem(size_t row) const { return static_cast<KeyProblem>(flags_[row] & 7); }
  // The row's name from --name; false when it has none (no --name, or NULL).
  bool HasName(size_t row) const { return flags_[row] & HasNameFlag; }
  std::string_view Name(size_t row) const { return Part(names_, nameEnds_, row); }
  // The row's file name takes its key's hash, as another row's would be
  // equal to it where case is ignored.
  bool Hashed(size_t row) const { return flags_[row] & HashedFlag; }
  void SetHashed(size_t row) { flags_[row] |= HashedFlag; }

  // Adds a row, with a name when `name` is not null (a list made with
  // names only). False when the keys outgrow what the list can hold.
  bool Add(std::string_view key, KeyProblem problem, const std::string_view *name);
  // Gives back the room that growing left over.
  void Shrink();

  // The key column's database type (sqldes), 0 when not known.
  uint8_t keyType = 0;

 private:
  static constexpr uint8_t HasNameFlag = 8, HashedFlag = 16;
  static std::string_view Part(const std::string &bytes, const std::vector<uint32_t> &ends,
                               size_t row) {
    const uint32_t from = row == 0 ? 0 : ends[row - 1];
    return std::string_view(bytes).substr(from, ends[row] - from);
  }

  bool withNames_;
  std::string keys_, names_;
  std::vector<uint32_t> keyEnds_, nameEnds_;  // nameEnds_ only with --name
  std::vector<uint8_t> flags_;
};

// The message for a row's problem.
std::string ProblemText(KeyProblem problem);
// The message for a key that selects no row; `keyType` (sqldes's type of
// the key) words it.
std::string NoRowText(std::string_view key, uint8_t keyType, const TextEncoding &encoding);

// The key as a literal of the statement, for a fetch through the library,
// whose condition is a text: a numeric key (database type 2) as the
// database wrote it once it is checked to be a number; any other quoted with
// ', each ' in it doubled, so that no key can change what the statement
// does. "" for a numeric key that is no number.
std::string KeyLiteral(std::string_view key, uint8_t type);

// Every key of "select KEY[, NAME] from TABLE [where CONDITION]" (nameColumn
// and condition null when not given) into *keys, each with the reason its
// row cannot be fetched. A key or name longer than its bound buffer is read
// whole where the client reads it as a long value; a name that stays cut
// takes its key's hash (SetHashed). False with the message in *error when
// the keys cannot be read, the key column is a long one, or a signal came.
bool ReadKeys(const Client &client, SqlCursor cursor, const char *keyColumn,
              const char *nameColumn, const char *table, const char *condition, KeyList *keys,
              std::string *error);

// The rows whose key stands earlier too among the rows that can be
// fetched, in the order of the rows: none when no key stands twice.
std::vector<uint32_t> DuplicateKeys(const KeyList &keys);

// The most keys a message names, and "'a', 'b', 'c' and 2 more": the first
// NamedKeys of `keys`, shown as read in `encoding`, of `count` in all.
constexpr size_t NamedKeys = 3;
std::string SomeKeys(const std::vector<std::string> &keys, size_t count,
                     const TextEncoding &encoding);

// The statements a user can run to find the keys that name no row, as
// lobfetch's messages show them: the user's texts (UTF-8) as given.
// "select KEY from TABLE where [(CONDITION) and ]KEY is null", and "select
// KEY, count(*) from TABLE [where (CONDITION)] group by KEY having count(*) >
// 1" for keys that stand twice or that the database holds equal.
std::string NullKeysQuery(const char *keyColumn, const char *table, const char *condition);
std::string SharedKeysQuery(const char *keyColumn, const char *table, const char *condition);

// The rows of `keys` whose key is NULL.
size_t NullKeys(const KeyList &keys);
// "2 rows have a NULL key, which names no file: " and NullKeysQuery.
std::string NullKeysText(size_t rows, const char *keyColumn, const char *table,
                         const char *condition);

// Refuses keys that stand twice, naming some of them in *error: each would
// stand for more than one row. Keys are shown as read in `encoding`.
bool KeysAreDistinct(const KeyList &keys, const char *keyColumn, const TextEncoding &encoding,
                     std::string *error);

// The keys that the database takes as equal to others, by its own
// comparison (a case-blind collation, CHAR's trailing blanks, 1 and 1.0),
// among the rows of "select KEY from TABLE [where CONDITION]": how many in
// *count, the first `most` of them in *keys. False with the message in
// *error when the database cannot tell.
bool EqualKeys(const Client &client, SqlCursor cursor, const char *keyColumn, const char *table,
               const char *condition, size_t most, std::vector<std::string> *keys, size_t *count,
               std::string *error);

// Whether every key of `keys` selects one row: none stands twice, and the
// database takes none as equal to another. False with the message, naming
// some of them, in *error. For --check, which selects each row by its key.
bool KeysSelectOneRow(const Client &client, SqlCursor cursor, const KeyList &keys,
                      const char *keyColumn, const char *table, const char *condition,
                      const TextEncoding &encoding, std::string *error);

#endif  // LOBFETCH_TOOL_DATABASE_KEYS_H
