// The export's run: the folder set up, the listed keys cut into ranges of
// consecutive keys and shared out to workers, each with a connection of its
// own and the range statement compiled once, each value streamed to its file
// and hashed as it comes, the files listed once they are durable, and the
// report at the end.
#include "export/Export.h"

#include <algorithm>
#include <initializer_list>

#include "ExitStatus.h"
#include "Interrupt.h"
#include "Limits.h"
#include "database/RowReader.h"
#include "export/Committer.h"
#include "export/ExportRun.h"
#include "export/Manifest.h"
#include "export/Source.h"
#include "export/Sums.h"

int ExportRun::Run() {
  // From the start, so that a signal while the keys or the manifest are read
  // ends the run with its summary too.
  CatchInterrupts();
  std::string error;
  if (!Prepare(&error)) return Interrupted() ? End(false) : Fail(ExitCannotRun, error);
  if (!RecordRun(&error)) return Fail(ExitCannotRun, error);
  {
    Committer committer(dir_, &manifest_, durability_ != Durability::None);
    committer_ = &committer;
    report_.RunWorkers(o_.jobs, ranges_.size(), [this] { Work(); }, [this] {
      return RunReport::Figures{written_ + failed_, todo_, bytes_, failed_};
    });
    // The last batch, then DIR checked once more before the summary.
    if (!committer.Finish(&error) || !dir_.Unchanged(manifest_, &error)) report_.Stop(error);
    written_ = committer.listed();
    bytes_ = committer.listedBytes();
  }
  manifest_.Close();

  // errors.tsv: the earlier runs' failures it keeps, then this run's in the
  // listing's order, whichever worker met a row first. Then SHA256SUMS,
  // this run's line of runs.tsv, and the manifest's own name, which no batch
  // may have synced.
  std::sort(failures_.begin(), failures_.end());
  std::vector<FailedRow> failures = EarlierFailures();
  for (const auto &f : failures_)
    failures.push_back({keys_.Problem(f.first) == KeyProblem::Null
                            ? std::nullopt
                            : std::optional<std::string>(keys_.Key(f.first)),
                        f.second, runs_.next()});
  if (!WriteErrors(dir_.folder(), failures, encoding_, durability_, &error) ||
      !WriteSums(dir_.folder(), encoding_, durability_, &error))
    report_.Stop(error);
  run_.ended = UtcNow();
  run_.exported = written_;
  run_.skipped = skipped_;
  run_.failed = failed_;
  run_.outcome = Interrupted()           ? InterruptedBy()
                 : report_.ShouldStop() ? "stopped"
                 : failed_ != 0         ? "failed rows"
                                        : "done";
  if (!runs_.Write(dir_.folder(), run_, durability_, &error) ||
      (durability_ != Durability::None && !dir_.folder().SyncBatch(&error)))
    report_.Stop(error);
  return End(true);
}

// This run's line of runs.tsv, on the disk before the first value: a run
// killed later still names the part it was to export.
bool ExportRun::RecordRun(std::string *error) {
  run_.selected = keys_.size();
  run_.skipped = skipped_;
  run_.failed = failed_;
  return runs_.Write(dir_.folder(), run_, durability_, error);
}

int ExportRun::End(bool counted) {
  const uint64_t exported = written_, failed = failed_, bytes = bytes_;
  // The rows a stop left: neither listed nor failed.
  const uint64_t remaining = counted && todo_ > exported + failed ? todo_ - exported - failed : 0;
  std::string summary = std::to_string(exported) + " exported, " + std::to_string(skipped_) +
                        " skipped, " + std::to_string(failed) + " failed" +
                        (failed != 0 && failed == nullKeys_ ? " (NULL keys only), " : ", ") +
                        std::to_string(bytes) + " bytes";
  if (remaining) summary += ", " + std::to_string(remaining) + " remain";
  JsonObject json;
  json.Number("rows", counted, keys_.size());
  json.Number("exported", exported);
  json.Number("skipped", skipped_);
  json.Number("failed", failed);
  json.Number("remaining", counted, remaining);
  json.Number("bytes", bytes);
  // DIR holds this export (a resume's did from the start) and rows are left
  // to do: failed ones are tried again.
  json.Boolean("resume", (counted || o_.resume) &&
                             (!counted || remaining || failed || report_.ShouldStop()));
  return report_.End(summary, failed != 0,
                     "; the rows done stay done, and --resume goes on once the cause is gone",
                     json);
}

// Looks at DIR, reads every key and refuses keys that stand twice, then
// takes DIR: made if missing, locked, its source checked or
// recorded, no temporary file of an earlier run left, and a manifest that
// lists only the files that are still whole. Nothing is made before the
// checks.
bool ExportRun::Prepare(std::string *error) {
  ExportDir::Holding holding;
  if (!encoding_.Open(o_.encoding ? o_.encoding : DefaultEncodingName(), error) ||
      !dir_.LookAt(o_.resume, &holding, error) || !ReadRows(error) || Interrupted() ||
      !dir_.Take(o_.resume, &holding, error) || !TakeSource(holding, error))
    return false;
  dir_.RemoveTemporaries();
  std::vector<std::string> problems;
  if (!runs_.Read(dir_.folder(), error) ||
      !ReadErrors(dir_.folder(), encoding_, &earlier_, &problems, error))
    return false;
  for (const std::string &problem : runs_.problems()) report_.Say(problem + "; kept as it is");
  for (const std::string &problem : problems) report_.Say(problem + "; left out");
  kept_.assign(keys_.size(), false);
  if (!KeepDone(holding.manifest, &kept_, error)) return false;
  CutRanges(kept_);
  return true;
}

// The rows a key can select, in the listing's order, cut into ranges of
// consecutive keys: enough of them that every worker stays busy to the end,
// as many for each, each large enough that its one execute is shared by many
// rows. A range keeps the rows an earlier run exported, so that its bounds
// stay those of the listing; only ranges with a row to export are run. The
// rows no key can select fail at once; those of NULL keys, told together
// before, without a line each.
void ExportRun::CutRanges(const std::vector<bool> &kept) {
  for (size_t row = 0; row < keys_.size(); ++row) {
    if (kept[row])
      ++skipped_;
    else
      ++todo_;
    const KeyProblem problem = keys_.Problem(row);
    if (problem == KeyProblem::None) {
      order_.push_back(static_cast<uint32_t>(row));
    } else if (problem == KeyProblem::Null) {
      ++failed_;
      failures_.emplace_back(static_cast<uint32_t>(row), ProblemText(problem));
    } else if (!kept[row]) {
      RowFailed(row, ProblemText(problem));
    }
  }
  // As many ranges as there are whole ranges of that size, the rows shared
  // evenly between them: none is short.
  const size_t size = std::clamp<size_t>(order_.size() / (RangesPerJob * o_.jobs), MinRangeRows,
                                         MaxRangeRows);
  size_t count = std::max<size_t>(1, order_.size() / size);
  // A whole number of ranges for each worker: of 31 ranges for 16 workers,
  // one would wait idle while the others run their second. Rounded up where
  // down would make ranges longer than MaxRangeRows.
  if (count > o_.jobs && count % o_.jobs != 0) {
    const size_t down = count - count % o_.jobs;
    count = (order_.size() + down - 1) / down <= MaxRangeRows ? down : down + o_.jobs;
  }
  for (size_t r = 0; r < count && !order_.empty(); ++r) {
    const size_t begin = order_.size() * r / count, end = order_.size() * (r + 1) / count;
    bool any = false;
    for (size_t i = begin; i < end && !any; ++i) any = !kept[order_[i]];
    if (any) ranges_.push_back({static_cast<uint32_t>(begin), static_cast<uint32_t>(end)});
  }
}

// On a connection of its own: COLUMN, which must be long, and every key,
// none of which may stand twice; the NULL keys told in one line, and the
// statement that finds the keys that stand twice. Keys that the database holds equal to
// others are each exported from their own row, as the stream tells them
// apart by their bytes: the run says how many there are.
bool ExportRun::ReadRows(std::string *error) {
  Connection connection(libraries_.client);
  if (!connection.Open(connect_, error)) return false;
  RangeReader rows(libraries_.client, connection.cursor(), encoding_);
  if (!rows.Compile(rangeStatement_, plainRangeStatement_, o_.column, error) ||
      !ReadKeys(libraries_.client, connection.cursor(), o_.keyColumn, o_.nameColumn, o_.table,
                o_.condition, &keys_, error))
    return false;
  if (!rows.tellsNull())
    report_.Say("the database takes no \"case when " + std::string(o_.column) +
                " is null\": the manifest cannot tell a NULL value from an empty one, and "
                "lists both as empty");
  if ((nullKeys_ = NullKeys(keys_)) != 0)
    report_.Say(NullKeysText(nullKeys_, o_.keyColumn, o_.table, o_.condition));
  if (!KeysAreDistinct(keys_, o_.keyColumn, encoding_, error)) {
    *error += "; " + SharedKeysQuery(o_.keyColumn, o_.table, o_.condition) + " finds them";
    return false;
  }
  SayEqualKeys(libraries_.client, connection.cursor());
  return true;
}

void ExportRun::SayEqualKeys(const Client &client, SqlCursor cursor) {
  std::vector<std::string> some;
  size_t sets = 0;
  std::string error;
  if (!EqualKeys(client, cursor, o_.keyColumn, o_.table, o_.condition, NamedKeys, &some, &sets,
                 &error))
    report_.Say(error);
  else if (sets > 0)
    report_.Say("keys that the database holds equal to others: " + SomeKeys(some, sets, encoding_) +
                ": each is exported from its own row, told apart by its bytes");
}

// The source this run exports, against the one DIR records; recorded, and
// on the disk, before the first value when DIR records none.
bool ExportRun::TakeSource(const ExportDir::Holding &holding, std::string *error) {
  const ExportSource here = SourceOf(o_, encoding_.name());
  if (!holding.source) return WriteSource(dir_.folder(), here, durability_, error);
  ExportSource there;
  if (!ReadSource(dir_.folder(), &there, error)) return false;
  const std::string difference = SourceDifference(here, there);
  if (difference.empty()) return true;
  *error = "'" + dir_.path() + "' holds an export of another source: " + difference +
           "; --resume goes on only with the same " + SourceFieldsShown();
  return false;
}

// With a manifest, the rows an earlier run exported whose files are still
// there at their size (with --verify, also with their SHA-256): marked in
// *kept. A line of it that no export writes is named and left out, so that
// its key is fetched again. The names are given, around those kept, and the
// manifest is written anew with what it keeps.
bool ExportRun::KeepDone(bool haveManifest, std::vector<bool> *kept, std::string *error) {
  ManifestIndex index(encoding_);
  std::vector<bool> whole;
  if (haveManifest) {
    if (!index.Read(dir_.folder(), error)) return false;
    SayManifestProblems(report_, index, ProblemsFor::Resume);
    if (!dir_.WholeFiles(index, o_.verify, o_.jobs, &whole, error) || Interrupted())
      return false;
  }
  std::vector<std::string_view> taken;
  for (size_t i = 0; i < index.size(); ++i)
    if (whole[i]) taken.push_back(index.File(i));
  for (size_t row = 0; row < keys_.size(); ++row) {
    const size_t i = index.Find(keys_.Key(row));
    (*kept)[row] = keys_.Problem(row) == KeyProblem::None && i < index.size() && whole[i];
  }
  MarkCollisions(&keys_, naming_, *kept, taken);
  KeepEarlierFailures(index, whole);
  return StartManifest(dir_.folder(), index, whole, durability_, &manifest_, error);
}

// Of the earlier runs' failures, those errors.tsv keeps: a row stays failed
// until it is exported. A key that this run lists is tried now (or was
// exported, and is skipped), and one whose file the manifest lists whole
// was exported: either leaves. A NULL key names no row, so its failure
// leaves only when this run meets the rows of the run that failed it
// again: every row, or that run's CONDITION.
void ExportRun::KeepEarlierFailures(const ManifestIndex &index, const std::vector<bool> &whole) {
  std::vector<std::string_view> listed;
  for (const FailedRow &f : earlier_)
    if (f.key) listed.push_back(*f.key);
  std::sort(listed.begin(), listed.end());
  std::vector<bool> tried(listed.size(), false);
  for (size_t row = 0; row < keys_.size() && !listed.empty(); ++row) {
    if (keys_.Problem(row) == KeyProblem::Null) continue;
    const auto at = std::lower_bound(listed.begin(), listed.end(), keys_.Key(row));
    for (auto i = at; i != listed.end() && *i == keys_.Key(row); ++i)
      tried[static_cast<size_t>(i - listed.begin())] = true;
  }
  fates_.assign(earlier_.size(), Fate::Stays);
  for (size_t e = 0; e < earlier_.size(); ++e) {
    const FailedRow &f = earlier_[e];
    if (f.key) {
      const auto at = std::lower_bound(listed.begin(), listed.end(), *f.key);
      const size_t i = index.Find(*f.key);
      if (i < index.size() && whole[i])
        fates_[e] = Fate::Leaves;
      else if (tried[static_cast<size_t>(at - listed.begin())])
        fates_[e] = Fate::Tried;
    } else {
      const RunRecord *failedBy = runs_.Find(f.run);
      if (!o_.condition || (failedBy && failedBy->condition == run_.condition))
        fates_[e] = Fate::Leaves;
    }
  }
}

// The earlier failures that errors.tsv keeps at the end of this run. A run
// that was stopped may not have reached a listed row: a failure of one it
// tried stays then, unless the row failed again in this run. (One it
// exported, whose line stays, leaves with the next run, which finds its
// file.)
std::vector<FailedRow> ExportRun::EarlierFailures() {
  std::vector<std::string_view> failedNow;
  if (report_.ShouldStop())
    for (const auto &f : failures_) failedNow.push_back(keys_.Key(f.first));
  std::sort(failedNow.begin(), failedNow.end());
  std::vector<FailedRow> kept;
  for (size_t e = 0; e < earlier_.size(); ++e)
    if (fates_[e] == Fate::Stays ||
        (fates_[e] == Fate::Tried && report_.ShouldStop() &&
         !std::binary_search(failedNow.begin(), failedNow.end(), *earlier_[e].key)))
      kept.push_back(std::move(earlier_[e]));
  return kept;
}

int RunExport(const Libraries &libraries, const Options &options, const ConnectString &connect) {
  ExportRun run(libraries, options, connect);
  return run.Run();
}
