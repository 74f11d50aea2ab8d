// Each listed file is examined on one of the -j threads: what it is, no
// link followed, its size, then, where asked, its SHA-256. Then DIR is
// listed for what the manifest does not name.
#include "verify/Verify.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <new>

#include "ExitStatus.h"
#include "Interrupt.h"
#include "RunReport.h"
#include "Sha256.h"
#include "Text.h"
#include "Workers.h"
#include "export/NameRules.h"
#include "export/Source.h"

namespace {

constexpr size_t ReadBytes = 1 << 20;

// What became of a listed file.
enum Finding : uint8_t { Unchecked, Whole, Missing, OtherSize, OtherHash, Link, Unreadable };

// The findings of the files of a manifest, shared by the threads that make
// them.
struct Examination {
  Examination(ExportFolder &d, const ManifestIndex &i, bool hashes)
      : dir(d), index(i), checkHashes(hashes), findings(i.size(), Unchecked) {}

  ExportFolder &dir;
  const ManifestIndex &index;
  const bool checkHashes;
  std::vector<uint8_t> findings;
  std::atomic<size_t> next{0}, done{0};
  std::atomic<uint64_t> bytes{0};
  std::atomic<bool> outOfMemory{false};
  std::mutex lock;
  std::vector<std::string> unreadable;  // a message for each Unreadable finding, under lock
};

Finding Examine(Examination &e, size_t i, std::string *error) {
  std::string name;
  bool missing;
  const Folder *folder = e.dir.Locate(e.index.File(i), false, &name, &missing, error);
  if (!folder) return missing ? Missing : Unreadable;
  uint64_t size = 0;
  switch (folder->Look(name, &size)) {
    case EntryKind::Missing: return Missing;
    case EntryKind::Link: return Link;
    case EntryKind::File: break;
    case EntryKind::Folder:
    case EntryKind::Other:
      *error = "cannot read '" + folder->PathOf(name) + "': it is no regular file";
      return Unreadable;
  }
  if (size != e.index.Bytes(i)) return OtherSize;
  if (!e.checkHashes) return Whole;
  std::string sha256;
  if (!HashFile(*folder, name, &size, &sha256, error)) return Unreadable;
  e.bytes += size;
  if (size != e.index.Bytes(i)) return OtherSize;
  return sha256 == e.index.Sha256(i) ? Whole : OtherHash;
}

// One thread's share of the files.
void Examine(Examination &e) noexcept {
  try {
    std::string error;
    while (!Interrupted()) {
      const size_t i = e.next++;
      if (i >= e.index.size()) break;
      error.clear();
      e.findings[i] = Examine(e, i, &error);
      if (e.findings[i] == Unreadable) {
        std::lock_guard<std::mutex> guard(e.lock);
        e.unreadable.push_back(error);
      }
      ++e.done;
    }
  } catch (const std::bad_alloc &) {
    e.outOfMemory = true;
  }
}

// What --verify says of a file, or "" for a file that is whole or was not
// examined (an unreadable one has a message of its own).
std::string Said(const ManifestIndex &index, size_t i, Finding finding) {
  const std::string about = std::string(index.File(i)) + " (key " + Shown(index.Key(i)) + ")";
  switch (finding) {
    case Missing: return "missing: " + about;
    case OtherSize: return "changed: " + about + ": not the size listed";
    case OtherHash: return "changed: " + about + ": not the SHA-256 listed";
    case Link: return "changed: " + about + ": a link, not a file";
    case Unchecked:
    case Whole:
    case Unreadable: break;
  }
  return "";
}

// What a verify finds in DIR beside the listed files.
struct Strays {
  std::vector<std::string> unlisted;    // relative to DIR, a folder with '/' after it
  std::vector<std::string> unreadable;  // the folders it cannot list
};

// Every entry of DIR and of its slots' folders that the manifest does not
// list, whatever it is, but the export's own files and the temporary files
// of a stopped run; a folder that is no slot is one entry.
Strays FindStrays(ExportFolder &dir, const ManifestIndex &index) {
  std::vector<std::string_view> listed;
  listed.reserve(index.size());
  for (size_t i = 0; i < index.size(); ++i) listed.push_back(index.File(i));
  std::sort(listed.begin(), listed.end());
  auto isListed = [&](const std::string &path) {
    return std::binary_search(listed.begin(), listed.end(), std::string_view(path));
  };
  Strays strays;
  std::vector<FolderEntry> entries, inSlot;
  std::string error;
  if (!dir.dir().List(&entries, &error)) {
    strays.unreadable.push_back(error);
    return strays;
  }
  for (const FolderEntry &e : entries) {
    const bool ownOrTemporary =
        e.kind == EntryKind::File && (IsOwnFileName(e.name) || IsTemporaryName(e.name));
    unsigned slot;
    if (ownOrTemporary || isListed(e.name)) continue;
    if (e.kind != EntryKind::Folder || !SlotOfFolder(e.name, &slot)) {
      strays.unlisted.push_back(e.name + (e.kind == EntryKind::Folder ? "/" : ""));
      continue;
    }
    bool missing;
    const Folder *folder = dir.Slot(slot, false, &missing, &error);
    if (!folder || !folder->List(&inSlot, &error)) {
      strays.unreadable.push_back(error);
      continue;
    }
    for (const FolderEntry &f : inSlot) {
      const std::string path = e.name + "/" + f.name;
      if (!(f.kind == EntryKind::File && IsTemporaryName(f.name)) && !isListed(path))
        strays.unlisted.push_back(path + (f.kind == EntryKind::Folder ? "/" : ""));
    }
  }
  std::sort(strays.unlisted.begin(), strays.unlisted.end());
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
void SayFindings(RunReport &report, const Examination &e, size_t *counts) {
  for (size_t i = 0; i < e.index.size(); ++i) {
    const Finding finding = static_cast<Finding>(e.findings[i]);
    ++counts[finding];
    const std::string said = Said(e.index, i, finding);
    if (!said.empty()) report.Say(said);
  }
  for (const std::string &message : e.unreadable) report.Say(message);
}

}  // namespace

bool HashFile(const Folder &folder, const std::string &name, uint64_t *size, std::string *sha256,
              std::string *error) {
  InputFile in;
  if (!in.Open(folder, name, error)) return false;
  std::unique_ptr<char[]> buffer(new char[ReadBytes]);
  Sha256 hash;
  *size = 0;
  for (;;) {
    const long long n = in.Read(buffer.get(), ReadBytes, error);
    if (n < 0) return false;
    if (n == 0) break;
    if (!hash.Update(buffer.get(), static_cast<size_t>(n))) break;
    *size += static_cast<uint64_t>(n);
  }
  *sha256 = hash.Hex();
  if (sha256->empty()) *error = "SHA-256 failed for '" + folder.PathOf(name) + "'";
  return !sha256->empty();
}

bool WholeFiles(ExportFolder &dir, const ManifestIndex &index, bool checkHashes, unsigned jobs,
                std::vector<bool> *whole, std::string *error) {
  Examination e(dir, index, checkHashes);
  if (RunWorkers(WorkerCount(jobs, index.size()), [&] { Examine(e); }, [] {}) == 0) {
    *error = "cannot start a thread";
    return false;
  }
  if (e.outOfMemory) {
    *error = "out of memory";
    return false;
  }
  whole->assign(index.size(), false);
  for (size_t i = 0; i < index.size(); ++i) (*whole)[i] = e.findings[i] == Whole;
  return true;
}

int RunVerify(const Options &o) {
  // From the start, so that a signal while the manifest is read ends the run
  // with its summary too.
  CatchInterrupts();
  RunReport report(o.quiet, "files", false);
  const std::string dir = o.verifyDir;
  ExportFolder folder;
  ManifestIndex index;
  Folder::Lock lock;
  std::string error;
  // A shared lock, where the export left its lock file: no export may run
  // in DIR meanwhile. A read-only copy of an export has none to take.
  if (!folder.dir().Open(dir, &error) ||
      !folder.dir().TakeLock(LockName, false, false, &lock, &error))
    return Fail(ExitCannotRun, error);
  if (lock == Folder::Lock::InUse)
    return Fail(ExitCannotRun, "'" + dir + "' is in use by another lobfetch");
  if (!index.Read(folder.dir(), &error)) {
    if (!Interrupted()) return Fail(ExitCannotRun, error);
    return report.End("0 files listed", false);
  }
  bool holds = SaySource(report, folder.dir());
  for (const std::string &problem : index.problems()) report.Say(problem);
  if (index.problemCount() > index.problems().size())
    report.Say("and " + std::to_string(index.problemCount() - index.problems().size()) +
               " more lines of the manifest that no export writes");
  Examination e(folder, index, true);
  report.RunWorkers(o.jobs, index.size(), [&] { Examine(e); }, [&] {
    return RunReport::Figures{e.done, index.size(), e.bytes};
  });
  if (e.outOfMemory) report.StopOutOfMemory();
  size_t counts[Unreadable + 1] = {};
  SayFindings(report, e, counts);
  const Strays strays = report.ShouldStop() ? Strays() : FindStrays(folder, index);
  for (const std::string &path : strays.unlisted) report.Say("not in the manifest: " + path);
  // A slot's folder that cannot be read is named once.
  for (const std::string &message : strays.unreadable)
    if (std::find(e.unreadable.begin(), e.unreadable.end(), message) == e.unreadable.end())
      report.Say(message);
  holds = holds && counts[Whole] == index.size() && strays.unlisted.empty() &&
          strays.unreadable.empty() && index.problemCount() == 0;
  return report.End(std::to_string(index.size()) + (index.size() == 1 ? " file" : " files") +
                        " listed: " + std::to_string(counts[Whole]) + " whole, " +
                        std::to_string(counts[Missing]) + " missing, " +
                        std::to_string(counts[OtherSize] + counts[OtherHash] + counts[Link]) +
                        " changed, " + std::to_string(counts[Unreadable]) + " unreadable; " +
                        std::to_string(strays.unlisted.size()) + " not in the manifest",
                    !holds);
}
