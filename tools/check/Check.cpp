// The rows to check are a work list: with -k every key, without it the one
// row CONDITION selects. Each worker has two connections, one for the
// library, whose calls compile a statement each, and one for the client's
// stream, whose statement it compiles once.
#include "check/Check.h"

#include <atomic>
#include <new>

#include "Encoding.h"
#include "ExitStatus.h"
#include "Interrupt.h"
#include "RunReport.h"
#include "Text.h"
#include "check/Difference.h"
#include "database/Fetch.h"
#include "database/Keys.h"
#include "database/RowReader.h"
#include "database/Statements.h"

namespace {

enum class Checked { Same, Differ, Failed };

class CheckRun {
 public:
  CheckRun(const Libraries &libraries, const Options &o, const ConnectString &connect)
      : libraries_(libraries), o_(o), connect_(connect), report_(o, "rows"),
        statement_(o.keyColumn ? RowStatement(o.column, o.table, o.keyColumn, o.condition)
                               : SelectStatement(SqlText(o.column), SqlText(o.table).c_str(),
                                                 o.condition ? SqlText(o.condition).c_str()
                                                             : nullptr)) {}

  int Run();

 private:
  bool Prepare(std::string *error);
  void Work() noexcept;
  Checked CheckItem(SqlCursor library, RowReader &reader, size_t item, Value *value,
                    std::string *said);
  Checked CheckRow(SqlCursor library, RowReader &reader, const std::string_view *key,
                   const std::string &condition, Value *value, std::string *said);
  void Count(size_t item, Checked checked, const std::string &said);

  const Libraries &libraries_;
  const Options &o_;
  const ConnectString &connect_;
  RunReport report_;
  const std::string statement_;  // the client's: by key, or the library's own
  const std::string table_ = SqlText(o_.table), column_ = SqlText(o_.column);  // the library's
  KeyList keys_;                 // with -k
  TextEncoding encoding_;        // the keys', as messages show them
  size_t items_ = 0;             // the rows to check
  std::atomic<size_t> next_{0};
  std::atomic<uint64_t> same_{0}, differ_{0}, failed_{0}, bytes_{0};
};

int CheckRun::Run() {
  // From the start, so that a signal while the keys are read ends the run
  // with its summary too.
  CatchInterrupts();
  std::string error;
  const bool prepared = Prepare(&error);
  if (prepared)
    report_.RunWorkers(o_.jobs, items_, [this] { Work(); }, [this] {
      return RunReport::Figures{same_ + differ_ + failed_, items_, bytes_, failed_};
    });
  else if (!Interrupted())
    return Fail(ExitCannotRun, error);
  const uint64_t same = same_, differ = differ_, failed = failed_, checked = same + differ + failed;
  const uint64_t remaining = items_ > checked ? items_ - checked : 0;
  std::string summary = "checked " + std::to_string(checked) + (checked == 1 ? " row" : " rows") +
                        ": " + std::to_string(same) + " the same, " + std::to_string(differ) +
                        " differ, " + std::to_string(failed) + " failed";
  if (remaining) summary += ", " + std::to_string(remaining) + " remain";
  JsonObject json;
  json.Number("rows", prepared, items_);
  json.Number("same", same);
  json.Number("differ", differ);
  json.Number("failed", failed);
  json.Number("remaining", prepared, remaining);
  json.Number("bytes", bytes_);
  return report_.End(summary, differ || failed, "", json);
}

// Checks COLUMN on a connection of its own, then makes the work list: every
// key, or without -k the one row CONDITION selects, which must be one.
bool CheckRun::Prepare(std::string *error) {
  if (!encoding_.Open(o_.encoding ? o_.encoding : DefaultEncodingName(), error)) return false;
  Connection connection(libraries_.client);
  if (!connection.Open(connect_, error)) return false;
  RowReader rows(libraries_.client, connection.cursor(), encoding_);
  if (!rows.Compile(statement_, o_.column, error)) return false;
  if (o_.keyColumn) {
    if (!ReadKeys(libraries_.client, connection.cursor(), o_.keyColumn, nullptr, o_.table,
                  o_.condition, &keys_, error) ||
        !KeysSelectOneRow(libraries_.client, connection.cursor(), keys_, o_.keyColumn, o_.table,
                          o_.condition, encoding_, error))
      return false;
    // A check of nothing would prove nothing: a mistyped CONDITION, say.
    if (keys_.size() == 0) {
      *error = "no row to check";
      return false;
    }
    items_ = keys_.size();
    return true;
  }
  // A failure to count is the check's to report, as it reads the row.
  std::string countError;
  const int selected = rows.CountRows(&countError);
  if (selected == 0) {
    *error = "the CONDITION selects no row";
    return false;
  }
  if (selected == 2) {
    *error = "the CONDITION selects more than one row: without -k, --check takes one";
    return false;
  }
  items_ = 1;
  return true;
}

void CheckRun::Work() noexcept {
  try {
    Connection library(libraries_.client), stream(libraries_.client);
    std::string error;
    if (!library.Open(connect_, &error) || !stream.Open(connect_, &error)) {
      report_.Stop(error);
      return;
    }
    // The stream's statement, compiled once.
    RowReader reader(libraries_.client, stream.cursor(), encoding_);
    if (!reader.Compile(statement_, o_.column, &error)) {
      report_.Stop(error);
      return;
    }
    Value value;
    while (!report_.ShouldStop()) {
      const size_t item = next_++;
      if (item >= items_) break;
      std::string said;
      const Checked checked = CheckItem(library.cursor(), reader, item, &value, &said);
      if (Interrupted()) break;
      Count(item, checked, said);
    }
  } catch (const std::bad_alloc &) {
    report_.StopOutOfMemory();
  }
}

// The item's row: by its key within CONDITION, with the key as the
// library's literal, or the CONDITION's.
Checked CheckRun::CheckItem(SqlCursor library, RowReader &reader, size_t item, Value *value,
                            std::string *said) {
  if (!o_.keyColumn) return CheckRow(library, reader, nullptr, SqlText(o_.condition), value, said);
  if (keys_.Problem(item) != KeyProblem::None) {
    *said = ProblemText(keys_.Problem(item));
    return Checked::Failed;
  }
  const std::string_view key = keys_.Key(item);
  const std::string literal = KeyLiteral(key, keys_.keyType);
  if (literal.empty()) {
    *said = "the numeric key is not a number, which no condition of the library can name";
    return Checked::Failed;
  }
  return CheckRow(library, reader, &key, KeyCondition(o_.keyColumn, literal, o_.condition), value,
                  said);
}

// The row through the library with `condition` (in the client's encoding), then as the client streams
// it (by `key`, or the statement's one row), compared as it comes.
Checked CheckRun::CheckRow(SqlCursor library, RowReader &reader, const std::string_view *key,
                           const std::string &condition, Value *value, std::string *said) {
  std::string error;
  if (FetchValue(libraries_, library, table_.c_str(), column_.c_str(), condition.c_str(), nullptr,
                 value, &error) != Fetched::Done) {
    *said = "through the library: " + (error.empty() ? "it ran out of memory" : error);
    return Checked::Failed;
  }
  Comparison comparison(value->bytes.get(), value->length);
  auto sink = [&](const char *data, size_t size) {
    if (Interrupted()) return false;
    comparison.Add(data, size);
    return true;
  };
  uint32_t length = 0;
  switch (reader.Read(key, keys_.keyType, sink, &length, &error)) {
    case RowReader::Outcome::Read: break;
    case RowReader::Outcome::NoRow: *said = error; return Checked::Failed;
    case RowReader::Outcome::Failed:
      *said = "as the client streams it: " + error;
      return Checked::Failed;
    case RowReader::Outcome::Stopped: return Checked::Failed;
  }
  bytes_ += length;
  if (length != value->length) {
    *said = "through the library " + std::to_string(value->length) +
            " bytes, as the client streams it " + std::to_string(length);
    return Checked::Differ;
  }
  if (!comparison.differs()) return Checked::Same;
  *said = comparison.Describe();
  if (value->cameShort)
    *said += "; the library delivered fewer bytes than the client gave as the length";
  return Checked::Differ;
}

void CheckRun::Count(size_t item, Checked checked, const std::string &said) {
  switch (checked) {
    case Checked::Same: ++same_; return;
    case Checked::Differ: ++differ_; break;
    case Checked::Failed: ++failed_; break;
  }
  const std::string row = o_.keyColumn ? "row " + encoding_.Shown(keys_.Key(item)) : "the row";
  report_.Say(row + (checked == Checked::Differ ? " differs: " : " fails: ") + said);
}

}  // namespace

int RunCheck(const Libraries &libraries, const Options &options, const ConnectString &connect) {
  CheckRun check(libraries, options, connect);
  return check.Run();
}
