// DIR, the folder of an export, in one place: its path, normalised once;
// opening it and its lock, where a second run meets the first; what it
// holds; how a --fan-out slot is named; the clean-up of a stopped run's
// temporary files; the check of which listed files are whole, which tells
// --resume what to fetch again and --verify what to report; and the report
// of manifest lines that no export writes. The export (-d) and --verify
// work on DIR only through this: every file is reached relative to DIR,
// no link in it is followed, and no file outside it is read or written.
#ifndef LOBFETCH_TOOL_EXPORT_EXPORT_DIR_H
#define LOBFETCH_TOOL_EXPORT_EXPORT_DIR_H

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "Files.h"
#include "RunReport.h"
#include "export/Manifest.h"

class ExportDir {
 public:
  // DIR as the user gave it, taken as the file system takes it.
  explicit ExportDir(const std::string &path);
  ExportDir(const ExportDir &) = delete;
  ExportDir &operator=(const ExportDir &) = delete;

  const std::string &path() const { return path_; }
  Folder &folder() { return folder_; }
  const Folder &folder() const { return folder_; }

  // Opening and the lock. One run at a time works in DIR: an export holds
  // DIR/lobfetch.lock (LockName) Exclusive from before it looks at what DIR
  // holds until it ends; a --verify holds it Shared, so that many verify
  // at once but no export changes DIR meanwhile. Only a user who may write
  // the lock file can take it (Folder::TakeLock), so no one who may not
  // write DIR holds an export out.

  // Opens DIR, which must be a folder. False with the message in *error.
  bool Open(std::string *error);
  // Takes the lock, its file made as `make` asks. A lock another process
  // holds is refused: DIR is in use by another run. *taken is false when
  // there is no lock file and none is to be made, or, for a Shared lock,
  // when it may not be written: then *unlocked says why, and the caller
  // goes on without the lock. False with the message in *error.
  bool TakeLock(Lock how, Make make, bool *taken, std::string *unlocked, std::string *error);
  // Whether the export's manifest, open in `manifest`, and the lock file
  // are still the files DIR names so: false, with what changed in *error,
  // when one was removed or replaced while the run held it (its lines
  // would be lost, or another run could start beside this one).
  bool Unchanged(const AppendFile &manifest, std::string *error) const;

  // What DIR holds, looked at before an export starts.
  struct Holding {
    bool exists = false;     // DIR is a folder already
    bool lockFound = false;  // its lock file was there before this run
    bool lockTaken = false;  // this run holds the lock
    bool manifest = false, source = false;
  };
  // DIR before anything is made: nothing yet, or a folder that holds an
  // export (taken only with `resume`) or nothing of anyone's but its lock
  // and a desktop's own files (IsSystemFile); a lock file already there
  // taken at once. An export that has a manifest and a lock file but no
  // source.tsv is refused: its source can no longer be checked. (One made
  // before exports recorded their source has no lock file either, and is
  // resumed, its source recorded from then on.) False with the message in
  // *error when DIR cannot be used.
  bool LookAt(bool resume, Holding *holding, std::string *error);
  // DIR made if missing and locked, then looked at again: another run may
  // have come between LookAt and this.
  bool Take(bool resume, Holding *holding, std::string *error);

  // Slots. With --fan-out a row's file is in one of FanOutSlots subfolders,
  // chosen by the first byte of its key's SHA-256 and named by that byte's
  // two lower-case hex digits, as git's object store does: "3f/NAME".
  static constexpr unsigned FanOutSlots = 256;
  static unsigned SlotOf(std::string_view key);
  // The path of `name` in slot `slot`, relative to DIR.
  static std::string SlotPath(unsigned slot, std::string_view name);
  // Reads `path` relative to DIR: "NAME" (*slot is NoSlot) or "SS/NAME",
  // the name into *name. False when it has a '/' that follows no slot.
  static constexpr unsigned NoSlot = FanOutSlots;
  static bool ParseSlotPath(std::string_view path, unsigned *slot, std::string_view *name);

  // The folder that holds the listed `path` and, in *name, the file's name
  // there. A slot's folder is opened once, made first as `make` asks. Null
  // with the message in *error when the slot cannot be used (a link, or no
  // folder, is never followed); *missing is then true when it is just not
  // there. Safe from several threads.
  const Folder *Locate(std::string_view path, Make make, std::string *name, bool *missing,
                       std::string *error);

  // An entry of DIR or of one of its slots' folders.
  struct Entry {
    std::string path;  // relative to DIR, as a manifest lists it
    EntryKind kind;
  };
  // Every entry of DIR and of its slots' folders, but the slots' folders
  // themselves, in the order listed; a folder that is no slot is one entry.
  // Each folder that cannot be listed has its message in *unreadable.
  std::vector<Entry> List(std::vector<std::string> *unreadable);

  // Whether `name`, an entry of DIR, is one of the export's own files: the
  // same name natively, case ignored on Windows, as each file system
  // compares names.
  static bool IsOwnFile(std::string_view name);
  // Whether `name` is a file a desktop makes in any folder it shows
  // (Thumbs.db, desktop.ini, .DS_Store), case ignored: no export's, and no
  // sign that DIR is another's.
  static bool IsSystemFile(std::string_view name);
  // Whether `a` and `b` name one file in a folder, as the file system
  // compares names: case ignored on Windows, byte by byte natively.
  static bool SameName(std::string_view a, std::string_view b);
  // `name` as SameName compares it.
  static std::string Compared(std::string_view name);

  // Removes the temporary files (TemporaryName) that a killed run may have
  // left in DIR and in its slots' folders: only regular files, only those
  // names.
  void RemoveTemporaries();

  // Marks in *whole which of `index`'s files are whole in DIR, so that
  // --resume fetches the rest again: regular files there at the size
  // listed and, with `checkHashes` (--resume --verify), with the SHA-256
  // listed, the files hashed on `jobs` threads (FileCheck). A link is never
  // whole. False with the message in *error when no thread could be
  // started or memory ran out; a signal leaves the rest unchecked.
  bool WholeFiles(const ManifestIndex &index, bool checkHashes, unsigned jobs,
                  std::vector<bool> *whole, std::string *error);

 private:
  bool Inspect(bool resume, Holding *holding, std::string *error);
  const Folder *Slot(unsigned slot, Make make, bool *missing, std::string *error);

  const std::string path_;
  Folder folder_;
  std::mutex lock_;  // the slots
  std::unique_ptr<Folder> slots_[FanOutSlots];
};

// The size and the SHA-256 (lower-case hex) of the regular file `name` of
// `folder`. False with the message in *error when it cannot be read.
bool HashFile(const Folder &folder, const std::string &name, uint64_t *size, std::string *sha256,
              std::string *error);

// What became of a listed file.
enum class Finding : uint8_t { Unchecked, Whole, Missing, OtherSize, OtherHash, Link, Unreadable };

// The check of a manifest's files in DIR, shared by the threads that make
// it: what each is, no link followed, its size and, where asked, its
// SHA-256. --resume's WholeFiles and --verify both check this way.
class FileCheck {
 public:
  FileCheck(ExportDir &dir, const ManifestIndex &index, bool checkHashes)
      : dir_(dir), index_(index), checkHashes_(checkHashes),
        findings_(index.size(), Finding::Unchecked) {}

  // One thread's share, until every file is checked or a signal came.
  void Work() noexcept;

  Finding finding(size_t i) const { return findings_[i]; }
  size_t done() const { return done_; }
  size_t notWhole() const { return notWhole_; }  // of those done
  uint64_t bytes() const { return bytes_; }
  bool outOfMemory() const { return outOfMemory_; }
  // A message for each Unreadable finding, once the threads are done.
  const std::vector<std::string> &unreadable() const { return unreadable_; }

 private:
  Finding Check(size_t i, std::string *error);

  ExportDir &dir_;
  const ManifestIndex &index_;
  const bool checkHashes_;
  std::vector<Finding> findings_;
  std::atomic<size_t> next_{0}, done_{0}, notWhole_{0};
  std::atomic<uint64_t> bytes_{0};
  std::atomic<bool> outOfMemory_{false};
  std::mutex lock_;  // unreadable_
  std::vector<std::string> unreadable_;
};

// Who reads a manifest's lines that no export writes: a --verify names
// them, a --resume names them as left out, to fetch their keys again.
enum class ProblemsFor { Verify, Resume };
// Says each line of `index` that no export writes, and how many more there
// are past those it names.
void SayManifestProblems(RunReport &report, const ManifestIndex &index, ProblemsFor reader);

#endif  // LOBFETCH_TOOL_EXPORT_EXPORT_DIR_H
