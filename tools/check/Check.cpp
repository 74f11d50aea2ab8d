#include "check/Check.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>

#include "database/Connection.h"
#include "ExitStatus.h"
#include "database/Fetch.h"
#include "Interrupt.h"
#include "Terminal.h"
#include "check/Difference.h"
#include "database/Keys.h"
#include "export/Manifest.h"
#include "Progress.h"
#include "database/RowReader.h"
#include "Workers.h"

namespace {

// The client's bytes kept from the first difference on, to tell a shift.
constexpr size_t WindowBytes = 72;

// The outcome of one row's check.
enum class Checked { Same, Differ, Failed, NoRow };

class Check {
 public:
  Check(const Libraries &libraries, const Options &o, const ConnectString &connect)
      : libraries_(libraries), o_(o), connect_(connect),
        progress_(!o.quiet && StandardErrorIsTerminal(), "rows") {}

  int Run();

 private:
  bool Open(Connection *library, Connection *stream, RowReader *reader, std::string *error);
  void Work() noexcept;
  Checked CheckRow(SqlCursor library, RowReader &reader, const std::string_view *key,
                   Value *value, std::string *report);
  void Count(const std::string &row, Checked checked, const std::string &report);

  const Libraries &libraries_;
  const Options &o_;
  const ConnectString &connect_;
  KeyList keys_;
  std::string statement_;  // the client's: by key, or the CONDITION's one row
  std::atomic<size_t> next_{0};
  std::atomic<uint64_t> same_{0}, differ_{0}, failed_{0}, bytes_{0};
  std::mutex lock_;  // standard error, the progress line and stopMessage_
  std::string stopMessage_;
  Progress progress_;
};

}  // namespace

namespace {

int Check::Run() {
  std::string error;
  auto fail = [&](const std::string &message) {
    std::fprintf(stderr, "lobfetch: %s\n", message.c_str());
    return ExitCannotRun;
  };
  const bool byKey = o_.keyColumn != nullptr;
  statement_ = byKey ? RowReader::KeyStatement(o_.column, o_.table, o_.keyColumn)
                     : std::string("select ") + o_.column + " from " + o_.table + " where " +
                           o_.condition;
  const auto start = std::chrono::steady_clock::now();
  if (byKey) {
    Connection connection(libraries_.client);
    if (!connection.Open(connect_, &error) ||
        !RowReader(libraries_.client, connection.cursor()).Compile(statement_, o_.column, &error) ||
        !ReadKeys(libraries_.client, connection.cursor(), o_.keyColumn, nullptr, o_.table,
                  o_.condition, &keys_, &error))
      return fail(error);
    CatchInterrupts();
    const unsigned jobs =
        static_cast<unsigned>(std::min<size_t>(o_.jobs, std::max<size_t>(keys_.size(), 1)));
    auto tick = [&] {
      const double seconds =
          std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      std::lock_guard<std::mutex> guard(lock_);
      progress_.Show(same_ + differ_ + failed_, keys_.size(), bytes_, seconds);
    };
    if (RunWorkers(jobs, [this] { Work(); }, tick) == 0) return fail("cannot start a thread");
    std::lock_guard<std::mutex> guard(lock_);
    progress_.Erase();
    if (!stopMessage_.empty()) return fail(stopMessage_);
  } else {
    // The one row CONDITION selects, on this thread.
    Connection library(libraries_.client), stream(libraries_.client);
    if (!library.Open(connect_, &error) || !stream.Open(connect_, &error)) return fail(error);
    RowReader rows(libraries_.client, stream.cursor());
    if (!rows.Compile(statement_, o_.column, &error)) return fail(error);
    // First how many rows it selects: one, or the arguments are wrong.
    uint32_t length = 0;
    const auto first = rows.Read(nullptr, 0, [](const char *, size_t) { return false; },
                                 &length, &error);
    if (first == RowReader::Outcome::NoRow) return fail("the CONDITION selects no row");
    if (first != RowReader::Outcome::Failed && rows.HasFurtherRow())
      return fail("the CONDITION selects more than one row: without -k, --check takes one");
    CatchInterrupts();
    Value value;
    std::string report;
    const Checked checked = CheckRow(library.cursor(), rows, nullptr, &value, &report);
    if (!Interrupted()) Count("the row", checked, report);
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const uint64_t checked = same_ + differ_ + failed_;
  std::fprintf(stderr, "lobfetch: checked %llu row%s: %llu the same, %llu differ, %llu failed, "
               "%.1f s%s%s\n",
               static_cast<unsigned long long>(checked), checked == 1 ? "" : "s",
               static_cast<unsigned long long>(same_.load()),
               static_cast<unsigned long long>(differ_.load()),
               static_cast<unsigned long long>(failed_.load()), seconds,
               Interrupted() ? ", " : "", Interrupted() ? InterruptedBy() : "");
  if (Interrupted()) return InterruptedStatus();
  return differ_ || failed_ ? ExitFailed : ExitDone;
}

// A worker's two connections: one for the library, whose calls compile a
// statement each, and one for the client's stream, whose statement is
// compiled once.
void Check::Work() noexcept {
  try {
    Connection library(libraries_.client), stream(libraries_.client);
    std::string error;
    const bool open = library.Open(connect_, &error) && stream.Open(connect_, &error);
    RowReader reader(libraries_.client, stream.cursor());
    if (!open || !reader.Compile(statement_, o_.column, &error)) {
      std::lock_guard<std::mutex> guard(lock_);
      if (stopMessage_.empty()) stopMessage_ = error;
      return;
    }
    Value value;
    while (!Interrupted()) {
      const size_t row = next_++;
      if (row >= keys_.size()) break;
      const std::string_view key = keys_.Key(row);
      std::string report;
      Checked checked = Checked::Failed;
      if (keys_.Problem(row) != KeyProblem::None)
        report = ProblemText(keys_.Problem(row), o_.keyColumn);
      else
        checked = CheckRow(library.cursor(), reader, &key, &value, &report);
      if (Interrupted()) break;
      Count("row '" + EscapeField(key) + "'", checked, report);
    }
  } catch (const std::bad_alloc &) {
    std::lock_guard<std::mutex> guard(lock_);
    stopMessage_ = "out of memory";
  }
}

Checked Check::CheckRow(SqlCursor library, RowReader &reader, const std::string_view *key,
                        Value *value, std::string *report) {
  std::string condition = o_.condition ? o_.condition : "";
  if (key) {
    const std::string literal = KeyLiteral(*key, keys_.keyType);
    if (literal.empty()) {
      *report = "the numeric key is not a number, which no condition of the library can name";
      return Checked::Failed;
    }
    condition = std::string(o_.keyColumn) + " = " + literal;
  }
  std::string error;
  if (FetchValue(libraries_, library, o_.table, o_.column, condition.c_str(), nullptr, value,
                 &error) != Fetched::Done) {
    *report = "through the library: " + (error.empty() ? "it ran out of memory" : error);
    return Checked::Failed;
  }
  // The client's bytes against the library's as they come: the position of
  // the first that differs, and a few of the client's from there.
  uint64_t at = 0, differsAt = 0;
  bool differs = false;
  std::string window;
  auto sink = [&](const char *data, size_t size) {
    if (Interrupted()) return false;
    if (!differs) {
      const uint64_t left = value->length > at ? value->length - at : 0;
      const size_t n = static_cast<size_t>(std::min<uint64_t>(size, left));
      size_t same = 0;
      while (same < n && data[same] == value->bytes[at + same]) ++same;
      if (same < size) {
        differs = true;
        differsAt = at + same;
        data += same;
        size -= same;
      }
    }
    if (differs && window.size() < WindowBytes)
      window.append(data, std::min(size, WindowBytes - window.size()));
    at += size + (differs ? 0 : 0);
    return true;
  };
  uint32_t length = 0;
  switch (reader.Read(key, keys_.keyType, sink, &length, &error)) {
    case RowReader::Outcome::Read: break;
    case RowReader::Outcome::NoRow: *report = error; return Checked::NoRow;
    case RowReader::Outcome::Failed:
      *report = "as the client streams it: " + error;
      return Checked::Failed;
    case RowReader::Outcome::Stopped: return Checked::Failed;
  }
  bytes_ += length;
  if (length != value->length) {
    *report = "through the library " + std::to_string(value->length) +
              " bytes, as the client streams it " + std::to_string(length);
    return Checked::Differ;
  }
  if (!differs) return Checked::Same;
  *report = DescribeDifference(value->bytes.get(), length, differsAt, window);
  if (value->cameShort)
    *report += "; the library delivered fewer bytes than the client gave as the length";
  return Checked::Differ;
}

void Check::Count(const std::string &row, Checked checked, const std::string &report) {
  std::lock_guard<std::mutex> guard(lock_);
  switch (checked) {
    case Checked::Same: ++same_; return;
    case Checked::Differ: ++differ_; break;
    case Checked::Failed:
    case Checked::NoRow: ++failed_; break;
  }
  progress_.Erase();
  std::fprintf(stderr, "lobfetch: %s %s: %s\n", row.c_str(),
               checked == Checked::Differ ? "differs" : "fails", report.c_str());
}

}  // namespace

int RunCheck(const Libraries &libraries, const Options &options, const ConnectString &connect) {
  Check check(libraries, options, connect);
  return check.Run();
}
