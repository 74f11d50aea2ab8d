// The export's run: the folder set up, the rows shared out to workers, each
// with a connection of its own and the row statement compiled once, each
// value streamed to its file and hashed as it comes, the files listed once
// they are durable, and the report at the end.
#include "export/Export.h"

#include <initializer_list>

#include "ExitStatus.h"
#include "Interrupt.h"
#include "export/ExportRun.h"
#include "export/Source.h"

int ExportRun::Run() {
  // From the start, so that a signal while the keys or the manifest are read
  // ends the run with its summary too.
  CatchInterrupts();
  std::string error;
  if (!Prepare(&error)) return Interrupted() ? End() : Fail(ExitCannotRun, error);
  {
    Committer committer(dir_, &manifest_, durability_ != Durability::None);
    committer_ = &committer;
    report_.RunWorkers(o_.jobs, todo_.size(), [this] { Work(); }, [this] {
      return RunReport::Figures{written_ + failed_, todo_.size(), bytes_};
    });
    // The last batch, then DIR checked once more before the summary.
    if (!committer.Finish(&error) || !dir_.Unchanged(manifest_, &error)) report_.Stop(error);
    written_ = committer.listed();
    bytes_ = committer.listedBytes();
  }
  manifest_.Close();

  // errors.tsv, and the manifest's own name, which no batch may have synced.
  if (!WriteErrors(dir_.folder(), failures_, durability_, &error) ||
      (durability_ != Durability::None && !dir_.folder().SyncBatch(&error)))
    report_.Stop(error);
  return End();
}

int ExportRun::End() {
  return report_.End(std::to_string(written_) + " exported, " + std::to_string(skipped_) +
                         " skipped, " + std::to_string(failed_) + " failed, " +
                         std::to_string(bytes_) + " bytes",
                     failed_ != 0,
                     "; the rows done stay done, and --resume goes on once the cause is gone");
}

// Looks at DIR, reads every key and refuses those that would not select one
// row, then takes DIR: made if missing, locked, its source checked or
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
  std::vector<bool> kept(keys_.size());
  if (!KeepDone(holding.manifest, &kept, error)) return false;
  for (size_t row = 0; row < keys_.size(); ++row) {
    if (kept[row])
      ++skipped_;
    else
      todo_.push_back(static_cast<uint32_t>(row));
  }
  return true;
}

// On a connection of its own: COLUMN, which must be long, every key, and
// whether each selects one row.
bool ExportRun::ReadRows(std::string *error) {
  Connection connection(libraries_.client);
  if (!connection.Open(connect_, error)) return false;
  RowReader rows(libraries_.client, connection.cursor());
  return rows.Compile(rowStatement_, o_.column, error) &&
         ReadKeys(libraries_.client, connection.cursor(), o_.keyColumn, o_.nameColumn, o_.table,
                  o_.condition, &keys_, error) &&
         KeysSelectOneRow(libraries_.client, connection.cursor(), keys_, o_.keyColumn, o_.table,
                          o_.condition, error);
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
  ManifestIndex index;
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
  return StartManifest(dir_.folder(), index, whole, durability_, &manifest_, error);
}

int RunExport(const Libraries &libraries, const Options &options, const ConnectString &connect) {
  ExportRun run(libraries, options, connect);
  return run.Run();
}
