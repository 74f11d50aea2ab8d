// The count: the keys listed as -d lists them, and each figure from the
// export's own rules (Keys.h, Names.h), so that what it says is what -d
// would do. One line a figure, the keys named, and the statement that
// finds them where it helps.
#include "count/Count.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <new>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "Encoding.h"
#include "ExitStatus.h"
#include "Interrupt.h"
#include "Limits.h"
#include "RunReport.h"
#include "Workers.h"
#include "database/Keys.h"
#include "database/RowReader.h"
#include "database/Statements.h"
#include "export/Names.h"

namespace {

// "1 row", "2 rows".
std::string Counted(size_t n, const char *one, const char *many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

// What the keys are: the figures and the first keys of each.
struct Figures {
  size_t unusable = 0;  // rows whose key is too long or holds a zero byte
  size_t nulls = 0;
  std::vector<std::string> duplicates;  // the first NamedKeys keys that stand twice
  size_t duplicateKeys = 0, duplicateRows = 0;
  std::vector<std::string> equal;  // the first keys held equal, not standing twice
  size_t equalKeys = 0;
  std::vector<std::string> hashed;  // the first files named with their key's hash
  size_t hashedFiles = 0;
};

void CountDuplicates(const KeyList &keys, Figures *f, std::set<std::string_view> *distinct) {
  const std::vector<uint32_t> later = DuplicateKeys(keys);
  for (uint32_t row : later)
    if (distinct->insert(keys.Key(row)).second && f->duplicates.size() < NamedKeys)
      f->duplicates.emplace_back(keys.Key(row));
  f->duplicateKeys = distinct->size();
  f->duplicateRows = later.size() + distinct->size();
}

// With --name, the files that -d would name with their key's hash: those
// MarkCollisions marks, and those whose name is too long. (Without it, the
// keys' own names are left uncounted: folding a million keys would take
// longer than listing them.) An escape takes at most three
// bytes a byte, so only a source that long can be too long.
void CountHashed(KeyList *keys, const Naming &naming, Figures *f) {
  MarkCollisions(keys, naming, std::vector<bool>(keys->size(), false), {});
  Naming plain = naming;
  plain.fanOut = false;
  const size_t room = MaxFileNameBytes - std::min(MaxFileNameBytes, naming.suffix.size());
  for (size_t row = 0; row < keys->size(); ++row) {
    if (keys->Problem(row) != KeyProblem::None) continue;
    const bool named = naming.byName && keys->HasName(row);
    const size_t source = (named ? keys->Name(row) : keys->Key(row)).size();
    if (!keys->Hashed(row) && source * 3 <= room) continue;
    std::string name = FilePathFor(*keys, row, plain);
    name.resize(name.size() - naming.suffix.size());
    if (!keys->Hashed(row) && name.find('~') == std::string::npos) continue;
    if (f->hashed.size() < NamedKeys) f->hashed.push_back(name);
    ++f->hashedFiles;
  }
}

}  // namespace

int RunCount(const Libraries &libraries, const Options &o, const ConnectString &connect) {
  CatchInterrupts();
  RunReport report(o, "rows");
  std::string error;
  TextEncoding encoding;
  if (!encoding.Open(o.encoding ? o.encoding : DefaultEncodingName(), &error))
    return Fail(ExitCannotRun, error);
  const Client &client = libraries.client;

  // The keys as -d lists them, COLUMN checked as it checks it, and the
  // database's own sets of equal keys: each on a connection of its own, at
  // once where two threads can be had, so that the count takes no longer
  // than the listing.
  KeyList keys(o.nameColumn != nullptr);
  std::vector<std::string> shared;
  size_t sets = 0;
  std::string errors[2];
  std::atomic<int> next{0};
  auto work = [&] {
    for (int task; (task = next++) < 2;) try {
      std::string &error = errors[task];
      Connection connection(client);
      if (!connection.Open(connect, &error)) continue;
      if (task == 0) {
        RangeReader rows(client, connection.cursor(), encoding);
        if (rows.Compile(RangeStatement(o.keyColumn, o.column, o.table, o.condition),
                         RangeStatement(o.keyColumn, o.column, o.table, o.condition, false),
                         o.column, &error))
          ReadKeys(client, connection.cursor(), o.keyColumn, o.nameColumn, o.table,
                   o.condition, &keys, &error);
      } else {
        EqualKeys(client, connection.cursor(), o.keyColumn, o.table, o.condition, SIZE_MAX,
                  &shared, &sets, &error);
      }
    } catch (const std::bad_alloc &) {
      errors[task] = "out of memory";
    }
  };
  if (RunWorkers(2, work, [] {}) == 0) work();
  for (const std::string &error : errors)
    if (!error.empty())
      return Interrupted() ? report.End("counting stopped", false) : Fail(ExitCannotRun, error);

  Figures f;
  for (size_t row = 0; row < keys.size(); ++row)
    if (keys.Problem(row) == KeyProblem::Null)
      ++f.nulls;
    else if (keys.Problem(row) != KeyProblem::None)
      ++f.unusable;
  std::set<std::string_view> distinct;
  CountDuplicates(keys, &f, &distinct);
  // The database's sets of equal keys, those that stand twice byte for
  // byte left to the duplicates.
  for (const std::string &key : shared)
    if (!distinct.count(key) && f.equal.size() < NamedKeys) f.equal.push_back(key);
  for (const std::string &key : shared) f.equalKeys += !distinct.count(key);
  Naming naming;
  naming.suffix = o.suffix;
  naming.byName = o.nameColumn != nullptr;
  naming.encoding = &encoding;
  if (o.nameColumn) CountHashed(&keys, naming, &f);

  const std::string sharedQuery = SharedKeysQuery(o.keyColumn, o.table, o.condition);
  report.Say(Counted(keys.size(), "row", "rows"));
  report.Say(f.nulls ? NullKeysText(f.nulls, o.keyColumn, o.table, o.condition)
                     : "0 rows have a NULL key");
  if (f.unusable)
    report.Say(Counted(f.unusable, "row has a key that selects", "rows have keys that select") +
               " no row: longer than " + std::to_string(MaxKeyBytes) +
               " bytes, or holding a zero byte");
  report.Say(Counted(f.duplicateKeys, "duplicate key", "duplicate keys") +
             (f.duplicateKeys ? ", in " + Counted(f.duplicateRows, "row", "rows") + ": " +
                                    SomeKeys(f.duplicates, f.duplicateKeys, encoding) +
                                    ": -d refuses them, as " + o.keyColumn +
                                    " would select more than one row: " + sharedQuery
                              : std::string()));
  report.Say(Counted(f.equalKeys, "key", "keys") + " that the database holds equal to others" +
             (f.equalKeys ? ": " + SomeKeys(f.equal, f.equalKeys, encoding) +
                                ": each is exported from its own row: " + sharedQuery
                          : std::string()));
  if (o.nameColumn)
    report.Say(Counted(f.hashedFiles, "file", "files") + " would end in the key's hash" +
               (f.hashedFiles ? ", the names equal where case is ignored, or too long: " +
                                    SomeKeys(f.hashed, f.hashedFiles, Utf8Encoding())
                              : std::string()));

  const size_t cannot = f.nulls + f.unusable;
  const std::string summary =
      Counted(keys.size(), "row", "rows") +
      (f.duplicateKeys ? ", none can be exported while keys stand twice"
                       : ", " + std::to_string(keys.size() - cannot) + " can be exported, " +
                             std::to_string(cannot) + " cannot");
  return report.End(summary, cannot != 0 || f.duplicateKeys != 0);
}
