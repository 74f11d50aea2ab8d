// Each listed file is checked on one of the -j threads (FileCheck), then
// DIR is listed for what the manifest does not name.
#include "verify/Verify.h"

#include <algorithm>
#include <string>
#include <vector>

#include "Encoding.h"
#include "ExitStatus.h"
#include "Interrupt.h"
#include "RunReport.h"
#include "Text.h"
#include "database/Connection.h"
#include "database/Keys.h"
#include "export/ExportDir.h"
#include "export/Runs.h"
#include "export/Source.h"

namespace {

// What --verify says of a file, or "" for a file that is whole or was not
// examined (an unreadable one has a message of its own).
std::string Said(const ManifestIndex &index, size_t i, Finding finding) {
  const std::string about =
      std::string(index.File(i)) + " (key " + index.encoding().Shown(index.Key(i)) + ")";
  switch (finding) {
    case Finding::Missing: return "missing: " + about;
    case Finding::OtherSize: return "changed: " + about + ": not the size listed";
    case Finding::OtherHash: return "changed: " + about + ": not the SHA-256 listed";
    case Finding::Link: return "changed: " + about + ": a link, not a file";
    case Finding::Unchecked:
    case Finding::Whole:
    case Finding::Unreadable: break;
  }
  return "";
}

// What a verify finds in DIR beside the listed files.
struct Strays {
  std::vector<std::string> unlisted;    // relative to DIR, a folder with '/' after it
  std::vector<std::string> system;      // a desktop's own files (ExportDir::IsSystemFile)
  std::vector<std::string> unreadable;  // the folders it cannot list
};

// Every entry of DIR and of its slots' folders that the manifest does not
// list, whatever it is, but the export's own files and the temporary files
// of a stopped run; a folder that is no slot is one entry. A desktop's own
// files are kept apart. Names are compared as the file system compares
// them.
Strays FindStrays(ExportDir &dir, const ManifestIndex &index) {
  std::vector<std::string> listed;
  listed.reserve(index.size());
  for (size_t i = 0; i < index.size(); ++i) listed.push_back(ExportDir::Compared(index.File(i)));
  std::sort(listed.begin(), listed.end());
  Strays strays;
  for (const ExportDir::Entry &e : dir.List(&strays.unreadable)) {
    unsigned slot;
    std::string_view name;
    ExportDir::ParseSlotPath(e.path, &slot, &name);
    const bool file = e.kind == EntryKind::File;
    if ((file && IsTemporaryName(std::string(name))) ||
        (file && slot == ExportDir::NoSlot && ExportDir::IsOwnFile(name)) ||
        std::binary_search(listed.begin(), listed.end(), ExportDir::Compared(e.path)))
      continue;
    if (file && ExportDir::IsSystemFile(name))
      strays.system.push_back(e.path);
    else
      strays.unlisted.push_back(e.path + (e.kind == EntryKind::Folder ? "/" : ""));
  }
  std::sort(strays.unlisted.begin(), strays.unlisted.end());
  std::sort(strays.system.begin(), strays.system.end());
  return strays;
}

// Where the export's files came from, when DIR says, into *source (*known
// tells), and what a verify says of it in *said: "exported from ...", or
// why its source.tsv is not as an export writes it (then false).
bool ReadDirSource(const Folder &dir, ExportSource *source, bool *known, std::string *said) {
  uint64_t size;
  *known = false;
  said->clear();
  if (dir.Look(SourceName, &size) == EntryKind::Missing) return true;
  *known = ReadSource(dir, source, said);
  if (*known) *said = "exported from " + Described(*source);
  return *known;
}

// Whether a run that ended so left its part whole but for the rows that
// errors.tsv names.
bool EndedWhole(const RunRecord &run) {
  return run.outcome == "done" || run.outcome == "failed rows";
}

// The CONDITIONs of the recorded runs, each once, in the order they were
// first run; none alone when a run took every row.
std::vector<std::optional<std::string>> Parts(const RunLog &runs) {
  std::vector<std::optional<std::string>> parts;
  for (const auto &run : runs.runs()) {
    if (!run.second.condition) return {std::nullopt};
    if (std::find(parts.begin(), parts.end(), run.second.condition) == parts.end())
      parts.push_back(run.second.condition);
  }
  return parts;
}

// Names each line of runs.tsv that no run writes and, unless the export is
// of every row in one part whose last run ended, each part with its last
// run. False when a part's last run did not end whole (it was killed or
// stopped, so rows of it may be neither listed nor named as failed) or a
// line does not parse.
bool SayParts(RunReport &report, const RunLog &runs) {
  for (const std::string &problem : runs.problems()) report.Say(problem);
  bool whole = runs.problems().empty();
  std::vector<std::pair<std::optional<std::string>, const std::pair<uint32_t, RunRecord> *>> last;
  for (const auto &run : runs.runs()) {
    auto at = std::find_if(last.begin(), last.end(),
                           [&](const auto &p) { return p.first == run.second.condition; });
    if (at == last.end())
      last.emplace_back(run.second.condition, &run);
    else
      at->second = &run;
  }
  const bool plain = last.size() == 1 && !last[0].first && EndedWhole(last[0].second->second);
  for (const auto &part : last) {
    const uint32_t number = part.second->first;
    const RunRecord &r = part.second->second;
    whole = whole && EndedWhole(r);
    if (plain) continue;
    report.Say("part " + PartShown(part.first) + ": run " + std::to_string(number) + ", " +
               r.started + " to " + (r.ended.empty() ? "?" : r.ended) + ", " +
               std::to_string(r.selected) + " selected, " + std::to_string(r.exported) +
               " exported, " + std::to_string(r.skipped) + " skipped, " +
               std::to_string(r.failed) + " failed: " +
               (r.outcome == UnfinishedOutcome ? "it did not end (killed?); --resume with its "
                                                 "CONDITION completes it"
                                               : r.outcome));
  }
  return whole;
}

// Names each row that errors.tsv says failed and the manifest does not
// list: never exported. How many in *count; false when errors.tsv cannot
// be read.
bool SayFailedRows(RunReport &report, const Folder &dir, const ManifestIndex &index,
                   const RunLog &runs, size_t *count) {
  std::vector<FailedRow> failed;
  std::vector<std::string> problems;
  std::string error;
  *count = 0;
  if (!ReadErrors(dir, index.encoding(), &failed, &problems, &error)) {
    report.Say(error);
    return false;
  }
  for (const std::string &problem : problems) report.Say(problem);
  for (const FailedRow &f : failed) {
    if (f.key && index.Find(*f.key) < index.size()) continue;
    ++*count;
    const RunRecord *run = runs.Find(f.run);
    report.Say("failed, never exported: " +
               (f.key ? "row " + index.encoding().Shown(*f.key)
                      : std::string("a row whose key is NULL")) +
               (run ? " (run " + std::to_string(f.run) + ", " + PartShown(run->condition) + ")"
                    : "") +
               ": " + f.message);
  }
  return problems.empty();
}

// What --reconcile found.
struct Reconciled {
  size_t withoutFile = 0, notSelected = 0;
};

// Lists the keys that the recorded source and each recorded CONDITION
// select in the database now, as the export lists them, and names every
// key without a file in the manifest and every file whose key none of them
// selects, keys compared byte for byte. False with the message in *error
// when it cannot tell.
bool Reconcile(RunReport &report, const Libraries &libraries, const Options &o,
               const ExportSource &source, const RunLog &runs, const ManifestIndex &index,
               Reconciled *found, std::string *error) {
  const std::vector<std::optional<std::string>> parts = Parts(runs);
  if (parts.empty()) {
    *error = "'" + std::string(o.dir) + "' records no run (" + RunsName +
             "), so which rows it should hold is not known";
    return false;
  }
  // Each text reaches the client in its encoding, as an export's does.
  std::vector<std::pair<std::string, std::string>> texts = {
      {source.database, "DATABASE"}, {source.table, "TABLE"}, {source.key, "KEY"}};
  if (o.user) texts.emplace_back(o.user, "USER");
  for (const auto &part : parts)
    if (part) texts.emplace_back(*part, "CONDITION " + Shown(*part));
  for (const auto &text : texts) {
    std::string converted;
    if (!ClientText(text.first, &converted)) {
      *error = text.second + " holds a character that the database client's " +
               ClientEncodingName() + " cannot hold";
      return false;
    }
  }
  ConnectString connect;
  Connection connection(libraries.client);
  if (!connect.Build(source.database.c_str(), o.user, error) || !connection.Open(connect, error))
    return false;
  std::vector<std::string> selected;
  for (const auto &part : parts) {
    KeyList keys;
    if (!ReadKeys(libraries.client, connection.cursor(), source.key.c_str(), nullptr,
                  source.table.c_str(), part ? part->c_str() : nullptr, &keys, error))
      return false;
    size_t nulls = 0;
    for (size_t row = 0; row < keys.size(); ++row)
      if (keys.Problem(row) == KeyProblem::Null)
        ++nulls;
      else
        selected.emplace_back(keys.Key(row));
    if (nulls == 0) continue;
    found->withoutFile += nulls;
    report.Say("no file: " + std::to_string(nulls) + (nulls == 1 ? " row" : " rows") +
               " whose key is NULL (" + PartShown(part) + ")");
  }
  std::sort(selected.begin(), selected.end());
  selected.erase(std::unique(selected.begin(), selected.end()), selected.end());
  for (const std::string &key : selected)
    if (index.Find(key) == index.size()) {
      ++found->withoutFile;
      report.Say("no file: key " + index.encoding().Shown(key));
    }
  for (size_t i = 0; i < index.size(); ++i)
    if (!std::binary_search(selected.begin(), selected.end(), index.Key(i))) {
      ++found->notSelected;
      report.Say("not selected by the database: " + std::string(index.File(i)) + " (key " +
                 index.encoding().Shown(index.Key(i)) + ")");
    }
  return true;
}

// Names each listed file that is not whole, and counts the findings.
void SayFindings(RunReport &report, const ManifestIndex &index, const FileCheck &check,
                 size_t *counts) {
  for (size_t i = 0; i < index.size(); ++i) {
    const Finding finding = check.finding(i);
    ++counts[static_cast<size_t>(finding)];
    const std::string said = Said(index, i, finding);
    if (!said.empty()) report.Say(said);
  }
  for (const std::string &message : check.unreadable()) report.Say(message);
}

}  // namespace

int RunVerify(const Options &o, const Libraries *libraries) {
  // From the start, so that a signal while the manifest is read ends the run
  // with its summary too.
  CatchInterrupts();
  RunReport report(o, "files", false);
  ExportDir dir(o.dir);
  std::string error;
  // A shared lock, where the export left its lock file: no export may run
  // in DIR meanwhile. A read-only copy of an export has none to take.
  // One who may not write the lock file goes on without it, and is told.
  bool locked;
  std::string unlocked;
  if (!dir.Open(&error) || !dir.TakeLock(Lock::Shared, Make::No, &locked, &unlocked, &error))
    return Fail(ExitCannotRun, error);
  if (!unlocked.empty())
    report.Say(unlocked + "; checked without the lock, so an export may change '" + dir.path() +
               "' meanwhile");
  // Keys are read and shown in the encoding the export read them in.
  ExportSource source;
  bool sourceKnown;
  std::string sourceSaid;
  bool holds = ReadDirSource(dir.folder(), &source, &sourceKnown, &sourceSaid);
  const std::string encodingName = sourceKnown ? source.encoding : DefaultEncodingName();
  TextEncoding encoding;
  if (!encoding.Open(encodingName, &error))
    return Fail(ExitCannotRun, "the keys of '" + dir.path() + "' are in " + encodingName +
                                   (sourceKnown ? ", as its " + std::string(SourceName) +
                                                      " records,"
                                                : std::string(",")) +
                                   " which this system cannot read");
  ManifestIndex index(encoding);
  if (!index.Read(dir.folder(), &error)) {
    if (!Interrupted()) return Fail(ExitCannotRun, error);
    // Stopped before the manifest was read: no figure is known.
    JsonObject json;
    for (const char *key : {"files", "whole", "missing", "changed", "unreadable", "unlisted",
                            "problems", "remaining", "bytes"})
      json.Null(key);
    return report.End("0 files listed", false, "", json);
  }
  if (!sourceSaid.empty()) report.Say(sourceSaid);
  RunLog runs;
  if (!runs.Read(dir.folder(), &error)) {
    report.Say(error);
    holds = false;
  }
  holds = SayParts(report, runs) && holds;
  SayManifestProblems(report, index, ProblemsFor::Verify);
  FileCheck check(dir, index, true);
  report.RunWorkers(o.jobs, index.size(), [&] { check.Work(); }, [&] {
    return RunReport::Figures{check.done(), index.size(), check.bytes(), check.notWhole()};
  });
  if (check.outOfMemory()) report.StopOutOfMemory();
  size_t counts[static_cast<size_t>(Finding::Unreadable) + 1] = {};
  auto count = [&](Finding f) { return counts[static_cast<size_t>(f)]; };
  SayFindings(report, index, check, counts);
  const Strays strays = report.ShouldStop() ? Strays() : FindStrays(dir, index);
  for (const std::string &path : strays.unlisted) report.Say("not in the manifest: " + path);
  if (!strays.system.empty())
    report.Say("Windows' own files, not checked: " + Joined(strays.system, "and"));
  // A slot's folder that cannot be read is named once.
  const std::vector<std::string> &unreadable = check.unreadable();
  for (const std::string &message : strays.unreadable)
    if (std::find(unreadable.begin(), unreadable.end(), message) == unreadable.end())
      report.Say(message);
  size_t neverExported = 0;
  holds = SayFailedRows(report, dir.folder(), index, runs, &neverExported) && holds;
  std::string checked;
  if (o.reconcile && !report.ShouldStop()) {
    Reconciled found;
    if (!sourceKnown)
      report.Stop("'" + dir.path() + "' records no source (" + SourceName +
                  "), so its rows cannot be listed");
    else if (!Reconcile(report, *libraries, o, source, runs, index, &found, &error))
      report.Stop(error);
    else
      checked = "; the database: " + std::to_string(found.withoutFile) + " without a file, " +
                std::to_string(found.notSelected) + " no longer selected";
    holds = holds && found.withoutFile == 0 && found.notSelected == 0;
  }
  holds = holds && count(Finding::Whole) == index.size() && strays.unlisted.empty() &&
          strays.unreadable.empty() && index.problemCount() == 0 && neverExported == 0;
  const size_t changed = count(Finding::OtherSize) + count(Finding::OtherHash) +
                         count(Finding::Link);
  const size_t remaining = index.size() - check.done();
  JsonObject json;
  json.Number("files", index.size());
  json.Number("whole", count(Finding::Whole));
  json.Number("missing", count(Finding::Missing));
  json.Number("changed", changed);
  json.Number("unreadable", count(Finding::Unreadable));
  json.Number("unlisted", strays.unlisted.size());
  json.Number("problems", index.problemCount());
  json.Number("remaining", remaining);
  json.Number("bytes", check.bytes());
  return report.End(std::to_string(index.size()) + (index.size() == 1 ? " file" : " files") +
                        " listed: " + std::to_string(count(Finding::Whole)) + " whole, " +
                        std::to_string(count(Finding::Missing)) + " missing, " +
                        std::to_string(changed) + " changed, " +
                        std::to_string(count(Finding::Unreadable)) + " unreadable; " +
                        std::to_string(strays.unlisted.size()) + " not in the manifest; " +
                        std::to_string(neverExported) +
                        (neverExported == 1 ? " failed row" : " failed rows") +
                        " never exported" + checked +
                        (remaining ? ", " + std::to_string(remaining) + " remain" : ""),
                    !holds, "", json);
}
