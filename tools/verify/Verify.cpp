// Each listed file is checked on one of the -j threads (FileCheck), then
// DIR is listed for what the manifest does not name.
#include "verify/Verify.h"

#include <algorithm>
#include <string>
#include <vector>

#include "ExitStatus.h"
#include "Interrupt.h"
#include "RunReport.h"
#include "Text.h"
#include "export/ExportDir.h"
#include "export/Source.h"

namespace {

// What --verify says of a file, or "" for a file that is whole or was not
// examined (an unreadable one has a message of its own).
std::string Said(const ManifestIndex &index, size_t i, Finding finding) {
  const std::string about = std::string(index.File(i)) + " (key " + Shown(index.Key(i)) + ")";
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

// Prints where the export's files came from, when DIR says. False when
// its source.tsv is not as an export writes it.
bool SaySource(RunReport &report, const Folder &dir) {
  uint64_t size;
  if (dir.Look(SourceName, &size) == EntryKind::Missing) return true;
  ExportSource source;
  std::string error;
  const bool read = ReadSource(dir, &source, &error);
  report.Say(read ? "exported from " + Described(source) : error);
  return read;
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

int RunVerify(const Options &o) {
  // From the start, so that a signal while the manifest is read ends the run
  // with its summary too.
  CatchInterrupts();
  RunReport report(o, "files", false);
  ExportDir dir(o.dir);
  ManifestIndex index;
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
  if (!index.Read(dir.folder(), &error)) {
    if (!Interrupted()) return Fail(ExitCannotRun, error);
    // Stopped before the manifest was read: no figure is known.
    JsonObject json;
    for (const char *key : {"files", "whole", "missing", "changed", "unreadable", "unlisted",
                            "problems", "remaining", "bytes"})
      json.Null(key);
    return report.End("0 files listed", false, "", json);
  }
  bool holds = SaySource(report, dir.folder());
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
  holds = holds && count(Finding::Whole) == index.size() && strays.unlisted.empty() &&
          strays.unreadable.empty() && index.problemCount() == 0;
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
                        std::to_string(strays.unlisted.size()) + " not in the manifest" +
                        (remaining ? ", " + std::to_string(remaining) + " remain" : ""),
                    !holds, "", json);
}
