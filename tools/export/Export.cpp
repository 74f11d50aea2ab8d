// The export's run: the folder set up, the rows shared out to workers, each
// with a connection of its own and the row statement compiled once, each
// value streamed to its file and hashed as it comes, the files listed once
// they are durable, and the report at the end.
#include "export/Export.h"

#include "ExitStatus.h"
#include "Interrupt.h"
#include "export/ExportRun.h"
#include "verify/Verify.h"

int ExportRun::Run() {
  std::string error;
  if (!Prepare(&error)) return Fail(ExitCannotRun, error);
  CatchInterrupts();
  {
    Committer committer(dir_, &manifest_, durability_ != Durability::None);
    committer_ = &committer;
    report_.RunWorkers(o_.jobs, todo_.size(), [this] { Work(); }, [this] {
      return RunReport::Figures{written_ + failed_, todo_.size(), bytes_};
    });
    if (!committer.Finish(&error)) report_.Stop(error);
    written_ = committer.listed();
    bytes_ = committer.listedBytes();
  }
  manifest_.Close();

  // errors.tsv, and the manifest's own name, which no batch may have synced.
  if (!WriteErrors(dir_, failures_, durability_, &error) ||
      (durability_ != Durability::None && !SyncBatch(dir_, &error)))
    report_.Stop(error);
  return report_.End(std::to_string(written_) + " exported, " + std::to_string(skipped_) +
                         " skipped, " + std::to_string(failed_) + " failed, " +
                         std::to_string(bytes_) + " bytes",
                     failed_ != 0,
                     "; the rows done stay done, and --resume goes on once the cause is gone");
}

// Checks DIR and COLUMN, reads every key, refuses duplicates, and sets the
// folder up: no temporary file of an earlier run, and a manifest that lists
// only the files that are still whole. Nothing is made before the checks.
bool ExportRun::Prepare(std::string *error) {
  PathKind kind;
  if (!LookAt(dir_, &kind, error)) return false;
  if (kind == PathKind::Other) {
    *error = "'" + dir_ + "' is not a folder";
    return false;
  }
  const bool haveManifest = kind == PathKind::Folder && PathExists(PathIn(dir_, ManifestName));
  if (haveManifest && !o_.resume) {
    *error = "'" + dir_ + "' already holds an export (" + ManifestName +
             "): give --resume to go on with it, or another DIR";
    return false;
  }
  {
    Connection connection(libraries_.client);
    if (!connection.Open(connect_, error)) return false;
    RowReader rows(libraries_.client, connection.cursor());
    if (!rows.Compile(rowStatement_, o_.column, error) ||
        !ReadKeys(libraries_.client, connection.cursor(), o_.keyColumn, o_.nameColumn, o_.table,
                  o_.condition, &keys_, error))
      return false;
  }
  const size_t duplicate = DuplicateKey(keys_);
  if (duplicate < keys_.size()) {
    *error = "duplicate key " + Shown(keys_.Key(duplicate)) + ": " + o_.keyColumn +
             " would select more than one row; every key must be unique";
    return false;
  }
  if (!MakeFolder(dir_, error)) return false;
  RemoveTemporaryFiles(dir_);
  std::vector<bool> kept(keys_.size());
  if (!KeepDone(haveManifest, &kept, error)) return false;
  for (size_t row = 0; row < keys_.size(); ++row) {
    if (kept[row])
      ++skipped_;
    else
      todo_.push_back(static_cast<uint32_t>(row));
  }
  return true;
}

// With a manifest, the rows an earlier run exported whose files are still
// there at their size (with --verify, also with their SHA-256): marked in
// *kept. The names are given, around those kept, and the manifest is
// written anew with what it keeps.
bool ExportRun::KeepDone(bool haveManifest, std::vector<bool> *kept, std::string *error) {
  ManifestIndex index;
  std::vector<bool> whole;
  if (haveManifest && (!index.Read(PathIn(dir_, ManifestName), error) ||
                       !WholeFiles(dir_, index, o_.verify, o_.jobs, &whole, error)))
    return false;
  std::vector<std::string_view> taken;
  for (size_t i = 0; i < index.size(); ++i)
    if (whole[i]) taken.push_back(index.File(i));
  for (size_t row = 0; row < keys_.size(); ++row) {
    const size_t i = index.Find(keys_.Key(row));
    (*kept)[row] = keys_.Problem(row) == KeyProblem::None && i < index.size() && whole[i];
  }
  MarkCollisions(&keys_, naming_, *kept, taken);
  return StartManifest(dir_, index, whole, durability_, &manifest_, error);
}

int RunExport(const Libraries &libraries, const Options &options, const ConnectString &connect) {
  ExportRun run(libraries, options, connect);
  return run.Run();
}
