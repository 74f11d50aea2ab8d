/*
 * Opens an export's folder, locks it, judges what it holds and checks which listed files in it are
 * whole. A run first calls LookAt, which changes nothing on disk but may open and lock the folder,
 * then Take with the same Holding, which makes what is missing and inspects again. Paths from the
 * manifest pass through ParseSlotPath and Locate to an opened Folder, and slot folders are kept in
 * slots_ under lock_. FileCheck spreads the listed files over worker threads by an atomic counter,
 * and WholeFiles turns its findings into one flag a file.
 */
#include "export/ExportDir.h"

#include <algorithm>
#include <initializer_list>
#include <new>

#include "Interrupt.h"
#include "Limits.h"
#include "Sha256.h"
#include "Text.h"
#include "Workers.h"

namespace {

// Bytes outside A to Z, those of UTF-8 sequences included, come back as they are, whatever the
// locale.
char AsciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool SameAsciiIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
  return true;
}


// The two digits form a two-character string: slot 63 is 0x3f, so 63 >> 4 gives '3' and the low
// four bits give 'f'.
std::string SlotFolder(unsigned slot) {
  return {HexDigit(slot >> 4, HexCase::Lower), HexDigit(slot, HexCase::Lower)};
}

// The slot a subfolder's name stands for; false when it is none.
bool SlotOfFolder(std::string_view folder, unsigned *slot) {
  const int byte = folder.size() == 2 ? HexByte(folder[0], folder[1], HexCase::Lower) : -1;
  if (byte < 0) return false;
  *slot = static_cast<unsigned>(byte);
  return true;
}

}  // namespace

ExportDir::ExportDir(const std::string &path) : path_(PathAsTaken(path)) {}

bool ExportDir::Open(std::string *error) { return folder_.Open(path_, error); }

bool ExportDir::TakeLock(Lock how, Make make, bool *taken, std::string *unlocked,
                         std::string *error) {
  Folder::LockState state;
  if (!folder_.TakeLock(LockName, how, make, &state, error)) return false;
  // Folder::TakeLock succeeds here with the state InUse, so the refusal and its message are made
  // in this function.
  if (state == Folder::LockState::InUse) {
    *error = "'" + path_ + "' is in use by another lobfetch";
    return false;
  }
  // The reason moves from *error to *unlocked because this is no failure: the call returns true
  // with *taken false.
  if (state == Folder::LockState::NotPermitted) unlocked->swap(*error);
  *taken = state == Folder::LockState::Taken;
  return true;
}

bool ExportDir::Unchanged(const AppendFile &manifest, std::string *error) const {
  struct Held {
    NameState state;
    std::string path, what;
  };
  // The manifest comes first, so its message is the one given when both files have changed.
  const Held held[] = {{manifest.FileState(), manifest.path(),
                        "while this run listed files in it: what it listed since is lost"},
                       {folder_.LockFileState(), folder_.PathOf(LockName),
                        "while this run held it: another run may work in '" + path_ + "' now"}};
  for (const Held &h : held) {
    if (h.state == NameState::Same) continue;
    *error = "'" + h.path + "' was " +
             (h.state == NameState::Removed ? "removed" : "replaced by another file") + " " +
             h.what;
    return false;
  }
  return true;
}

bool ExportDir::LookAt(bool resume, Holding *holding, std::string *error) {
  PathKind kind;
  // The :: picks the free function; without it the name would find this member.
  if (!::LookAt(path_, &kind, error)) return false;
  if (kind == PathKind::Other) {
    *error = "'" + path_ + "' is not a folder";
    return false;
  }
  // A path with nothing there is a success with nothing opened or locked; Take makes the folder
  // later.
  holding->exists = kind == PathKind::Folder;
  if (!holding->exists) return true;
  std::string unlocked;
  // Make::No keeps the look from leaving a lock file in a folder that may turn out to be refused.
  if (!Open(error) || !TakeLock(Lock::Exclusive, Make::No, &holding->lockTaken, &unlocked, error))
    return false;
  // With Make::No a lock can be taken only on a file that was already there, so taken also means
  // found.
  holding->lockFound = holding->lockTaken;
  return Inspect(resume, holding, error);
}

bool ExportDir::Take(bool resume, Holding *holding, std::string *error) {
  // When the folder existed, LookAt has opened it already; that is why Take needs the Holding that
  // LookAt filled.
  if (!holding->exists && (!MakeFolder(path_, error) || !Open(error))) return false;
  bool taken = holding->lockTaken;
  std::string unlocked;
  if (!taken && !TakeLock(Lock::Exclusive, Make::IfMissing, &taken, &unlocked, error))
    return false;
  // Kept across the reset, because by now the lock file exists even if this run made it. Set anew
  // from that, it would make Inspect refuse an export that has a manifest but neither source nor
  // an earlier lock file.
  const bool lockFound = holding->lockFound;
  *holding = Holding();
  holding->exists = holding->lockTaken = true;
  holding->lockFound = lockFound;
  return Inspect(resume, holding, error);
}

// Whether DIR, listed, holds an export (its manifest or its source) or
// nothing of anyone's but the lock: another's file there stops the run, and
// an export goes on only with `resume`.
bool ExportDir::Inspect(bool resume, Holding *holding, std::string *error) {
  // The loop runs over the constants themselves, since own is compared with ManifestName below as
  // a pointer, not as text.
  for (const char *own : {ManifestName, SourceName}) {
    uint64_t size;
    const EntryKind kind = folder_.Look(own, &size);
    // A link or a folder under either name stops the run, even with resume.
    if (kind != EntryKind::Missing && kind != EntryKind::File) {
      *error = NotRegularFile(folder_.PathOf(own));
      return false;
    }
    (own == ManifestName ? holding->manifest : holding->source) = kind == EntryKind::File;
  }
  if (holding->manifest || holding->source) {
    if (!resume) {
      *error = "'" + path_ + "' already holds an export (" +
               (holding->manifest ? ManifestName : SourceName) +
               "): give --resume to go on with it, or another DIR";
      return false;
    }
    if (holding->manifest && !holding->source && holding->lockFound) {
      *error = "'" + path_ + "' holds an export whose " + SourceName +
               " is missing, so its source cannot be checked: put '" +
               folder_.PathOf(SourceName) + "' back, or give another DIR";
      return false;
    }
    return true;
  }
  // No export: nothing may be there but a lock and a desktop's own files.
  std::vector<FolderEntry> entries;
  if (!folder_.List(&entries, error)) return false;
  // A desktop's file is passed over only as a regular file: a folder named Thumbs.db counts as
  // someone else's.
  for (const FolderEntry &e : entries)
    if (!SameName(e.name, LockName) && !(e.kind == EntryKind::File && IsSystemFile(e.name))) {
      *error = "'" + path_ + "' is not empty and holds no export: it holds " + Shown(e.name) +
               "; give a new or an empty folder";
      return false;
    }
  return true;
}

// One byte gives 0 to 255, which is exactly the index range of slots_.
unsigned ExportDir::SlotOf(std::string_view key) {
  Sha256 hash;
  unsigned char digest[32] = {};
  hash.Update(key.data(), key.size());
  hash.Digest(digest);
  return digest[0];
}

std::string ExportDir::SlotPath(unsigned slot, std::string_view name) {
  return SlotFolder(slot) + "/" + std::string(name);
}

// "3f/a.bin" gives slot 63 and the name "a.bin"; "a.bin" gives NoSlot and itself. On false, *slot
// is NoSlot and *name the whole path.
bool ExportDir::ParseSlotPath(std::string_view path, unsigned *slot, std::string_view *name) {
  const size_t slash = path.find('/');
  *slot = NoSlot;
  *name = path;
  if (slash == std::string_view::npos) return true;
  if (!SlotOfFolder(path.substr(0, slash), slot)) return false;
  *name = path.substr(slash + 1);
  return true;
}

const Folder *ExportDir::Locate(std::string_view path, Make make, std::string *name,
                                bool *missing, std::string *error) {
  *missing = false;
  unsigned slot;
  std::string_view inSlot;
  // Both a plain name and a path whose '/' follows no slot are given back whole, with DIR itself
  // as their folder.
  if (!ParseSlotPath(path, &slot, &inSlot) || slot == NoSlot) {
    *name = std::string(path);
    return &folder_;
  }
  *name = std::string(inSlot);
  return Slot(slot, make, missing, error);
}

// `slot` must be below FanOutSlots, as it indexes slots_ unchecked. The pointer returned stays
// good as long as this ExportDir, because a filled slot is never replaced.
const Folder *ExportDir::Slot(unsigned slot, Make make, bool *missing, std::string *error) {
  *missing = false;
  // Held through the opening too, so that two threads wanting the same slot do not both make and
  // open it.
  std::lock_guard<std::mutex> guard(lock_);
  if (slots_[slot]) return slots_[slot].get();
  std::unique_ptr<Folder> folder(new Folder);
  EntryKind kind;
  // A failure is not remembered: a later call, perhaps with another `make`, tries again.
  if (!folder_.OpenSubfolder(SlotFolder(slot), make, folder.get(), &kind, error)) {
    *missing = kind == EntryKind::Missing;
    return nullptr;
  }
  slots_[slot] = std::move(folder);
  return slots_[slot].get();
}

std::vector<ExportDir::Entry> ExportDir::List(std::vector<std::string> *unreadable) {
  std::vector<Entry> all;
  std::vector<FolderEntry> entries, inSlot;
  std::string error;
  if (!folder_.List(&entries, &error)) {
    unreadable->push_back(error);
    return all;
  }
  for (const FolderEntry &e : entries) {
    unsigned slot;
    // A link or a file named like a slot is listed as an entry of its own and not entered.
    if (e.kind != EntryKind::Folder || !SlotOfFolder(e.name, &slot)) {
      all.push_back({e.name, e.kind});
      continue;
    }
    bool missing;
    const Folder *folder = Slot(slot, Make::No, &missing, &error);
    // A slot's folder that fails costs its own entries alone; the others are still listed.
    if (!folder || !folder->List(&inSlot, &error)) {
      unreadable->push_back(error);
      continue;
    }
    for (const FolderEntry &f : inSlot) all.push_back({SlotPath(slot, f.name), f.kind});
  }
  return all;
}

bool ExportDir::IsOwnFile(std::string_view name) {
  for (const char *own : {ManifestName, ErrorsName, SourceName, RunsName, LockName, SumsName})
    if (SameName(name, own)) return true;
  return false;
}

bool ExportDir::IsSystemFile(std::string_view name) {
  for (const char *system : {"Thumbs.db", "desktop.ini", ".DS_Store"})
    if (SameAsciiIgnoringCase(name, system)) return true;
  return false;
}

bool ExportDir::SameName(std::string_view a, std::string_view b) {
  return FileNamesIgnoreCase ? CaseFolded(a) == CaseFolded(b) : a == b;
}

// Two names have equal results exactly when SameName holds for them, so the result can serve as a
// key for sorting or lookup.
std::string ExportDir::Compared(std::string_view name) {
  return FileNamesIgnoreCase ? CaseFolded(name) : std::string(name);
}

// Nothing here tells whose a temporary file is, so the caller must hold the Exclusive lock, or a
// running export would lose its files. Folders that cannot be listed or opened are skipped without
// a message.
void ExportDir::RemoveTemporaries() {
  std::vector<std::string> unreadable;
  for (const Entry &e : List(&unreadable)) {
    unsigned slot;
    std::string_view name;
    // The slot is split off first, so that IsTemporaryName sees the bare name and not "3f/NAME".
    if (e.kind != EntryKind::File || !ParseSlotPath(e.path, &slot, &name) ||
        !IsTemporaryName(std::string(name)))
      continue;
    bool missing;
    std::string error, inFolder;
    if (const Folder *folder = Locate(e.path, Make::No, &inFolder, &missing, &error))
      folder->Remove(inFolder);
  }
}

// After a signal this still returns true, and files not reached are marked false like damaged
// ones; a caller must look for the signal before it trusts a false.
bool ExportDir::WholeFiles(const ManifestIndex &index, bool checkHashes, unsigned jobs,
                           std::vector<bool> *whole, std::string *error) {
  FileCheck check(*this, index, checkHashes);
  if (RunWorkers(WorkerCount(jobs, index.size()), [&] { check.Work(); }, [] {}) == 0) {
    *error = "cannot start a thread";
    return false;
  }
  // A worker that ran out of memory may leave its file unchecked, so the whole result is given up.
  if (check.outOfMemory()) {
    *error = "out of memory";
    return false;
  }
  // Filled here by one thread: vector<bool> packs its flags into shared words, which workers could
  // not write at once.
  whole->assign(index.size(), false);
  for (size_t i = 0; i < index.size(); ++i) (*whole)[i] = check.finding(i) == Finding::Whole;
  return true;
}

bool HashFile(const Folder &folder, const std::string &name, uint64_t *size, std::string *sha256,
              std::string *error) {
  InputFile in;
  if (!in.Open(folder, name, error)) return false;
  std::unique_ptr<char[]> buffer(new char[FileBufferBytes]);
  Sha256 hash;
  *size = 0;
  for (;;) {
    const long long n = in.Read(buffer.get(), FileBufferBytes, error);
    if (n < 0) return false;
    if (n == 0) break;
    // No message is set here; an empty Hex() after the loop is what reports a failed hash.
    if (!hash.Update(buffer.get(), static_cast<size_t>(n))) break;
    *size += static_cast<uint64_t>(n);
  }
  *sha256 = hash.Hex();
  if (sha256->empty()) *error = "SHA-256 failed for '" + folder.PathOf(name) + "'";
  return !sha256->empty();
}

// Goes from cheap to costly: a file listed at 100 bytes but found with 90 is OtherSize without
// being opened. *error may also be set for a Missing file, but Work keeps it only for Unreadable.
Finding FileCheck::Check(size_t i, std::string *error) {
  std::string name;
  bool missing;
  const Folder *folder = dir_.Locate(index_.File(i), Make::No, &name, &missing, error);
  if (!folder) return missing ? Finding::Missing : Finding::Unreadable;
  uint64_t size = 0;
  switch (folder->Look(name, &size)) {
    case EntryKind::Missing: return Finding::Missing;
    case EntryKind::Link: return Finding::Link;
    case EntryKind::File: break;
    case EntryKind::Folder:
    case EntryKind::Other:
      *error = NotRegularFile(folder->PathOf(name), true);
      return Finding::Unreadable;
  }
  if (size != index_.Bytes(i)) return Finding::OtherSize;
  if (!checkHashes_) return Finding::Whole;
  std::string sha256;
  if (!HashFile(*folder, name, &size, &sha256, error)) return Finding::Unreadable;
  bytes_ += size;
  // HashFile has replaced size with the count of bytes it read, so this catches a file that
  // changed length after Look.
  if (size != index_.Bytes(i)) return Finding::OtherSize;
  return sha256 == index_.Sha256(i) ? Finding::Whole : Finding::OtherHash;
}

// An exception other than bad_alloc would end the program, as the function is noexcept.
void FileCheck::Work() noexcept {
  try {
    std::string error;
    while (!Interrupted()) {
      // Each index goes to one thread, so findings_ needs no lock: the threads write different
      // elements. The counter may pass the end, by at most one for each thread.
      const size_t i = next_++;
      if (i >= index_.size()) break;
      error.clear();
      findings_[i] = Check(i, &error);
      if (findings_[i] == Finding::Unreadable) {
        std::lock_guard<std::mutex> guard(lock_);
        unreadable_.push_back(error);
      }
      if (findings_[i] != Finding::Whole) ++notWhole_;
      ++done_;
    }
  } catch (const std::bad_alloc &) {
    // The other threads go on; the file in hand is not counted in done_.
    outOfMemory_ = true;
  }
}

void SayManifestProblems(RunReport &report, const ManifestIndex &index, ProblemsFor reader) {
  const bool resume = reader == ProblemsFor::Resume;
  for (const std::string &problem : index.problems())
    report.Say(resume ? problem + "; left out" : problem);
  // The index may name fewer problems than it counted: with 25 counted and 20 named, this says
  // "and 5 more". The test also keeps the unsigned difference from wrapping.
  if (index.problemCount() > index.problems().size())
    report.Say("and " + std::to_string(index.problemCount() - index.problems().size()) +
               " more lines of the manifest" + (resume ? "; left out" : " that no export writes"));
}
