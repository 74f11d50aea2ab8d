// lobfetch's files: new files that take their name only once complete, the
// folder an export writes, appending to its manifest, standard output, and
// the system's own words for a failure. One implementation per platform:
// FilesPosix.cpp (open, O_TMPFILE and linkat, rename, fsync) and
// FilesWindows.cpp (CreateFile, MoveFileEx, FlushFileBuffers), under the few
// calls of FilesPlatform.h; what is the same everywhere is in Files.cpp.
#ifndef LOBFETCH_TOOL_FILES_H
#define LOBFETCH_TOOL_FILES_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "Limits.h"

// Once at start-up, before any file is written: natively a file-size limit
// then fails a write with EFBIG, which is reported, and a closed pipe on
// standard output or error with EPIPE, instead of ending the program midway
// (SIGXFSZ, SIGPIPE). A message or progress line that cannot be written is
// let go; a value that cannot be written fails its fetch, and an export
// still writes its own files.
void SetUpFiles();

// The system's text for the last failure of a call of this thread: natively
// strerror's, on Windows "Windows error N: " and FormatMessage's.
std::string SystemError();

// "cannot write 'PATH': " and the system's text for the last failure.
std::string CannotWrite(const std::string &path);
// "cannot use 'PATH': it is no regular file", or with `reading` "cannot
// read ...": one of an export's own files found as something else.
std::string NotRegularFile(const std::string &path, bool reading = false);

// Whether the file system takes names that differ in case alone as one:
// on Windows, not natively.
extern const bool FileNamesIgnoreCase;
// `path` as the file system takes it. Windows drops the spaces and dots
// that end a name (but "." and ".."), and the \\?\ paths that lobfetch's
// files use do not: "ts " would be made as "ts" and then not be found.
// Natively the path as it is.
std::string PathAsTaken(const std::string &path);

// `name` in `folder`, joined with the platform's separator.
std::string PathIn(const std::string &folder, const std::string &name);

enum class PathKind { Nothing, Folder, Other };

// What is at `path`. False with the message in *error when the system
// cannot tell.
bool LookAt(const std::string &path, PathKind *kind, std::string *error);

// Makes the folder `path` unless it exists (its parent must) and checks that
// files can be made in it. False with the message in *error.
bool MakeFolder(const std::string &path, std::string *error);

// Writes every byte to standard output as it is (on Windows no CR is added
// and byte 26 ends nothing). False with the message in *error.
bool WriteStandardOutput(const char *data, size_t size, std::string *error);

// When a new file's bytes and name reach the disk.
enum class Durability {
  // When the system writes them back: a killed process leaves no partial
  // file, a machine that stops may.
  None,
  // The bytes before the file has its name (fsync; FlushFileBuffers and
  // MOVEFILE_WRITE_THROUGH), so that the name is never on a shorter file.
  BeforeName,
  // The bytes and the name once Folder::SyncBatch returns, so
  // that many files share the cost: natively one syncfs after them all; on
  // Windows, which has no such call, each file as BeforeName.
  Batch,
};

struct NewFileOptions {
  // For a file the user named (-o FILE): an existing file keeps its
  // read, write and execute permissions (natively; on Windows its
  // attributes, security and streams), a symbolic link stays and the file it
  // names is replaced, a device or pipe is written where it is, as it has
  // nothing to keep, and a folder is refused.
  bool replacing = false;
  Durability durability = Durability::None;
};

enum class EntryKind { Missing, File, Folder, Link, Other };

// How a folder is locked: by one holder alone, or by many at once.
enum class Lock { Exclusive, Shared };
// Whether what is opened is made first when it is missing.
enum class Make { No, IfMissing };
struct FolderEntry {
  std::string name;
  EntryKind kind;  // a symbolic link, or on Windows any reparse point, is a Link
};

// What became of the name of a file held open: still the file's, gone
// (removed, or renamed away), or another file's (replaced, as an editor's
// save or `sed -i` replaces a file).
enum class NameState { Same, Removed, Replaced };

// A folder opened once, whose files and subfolders are then made, opened,
// listed and removed relative to it, and never through a link: what others
// put in it cannot lead a run outside it. The folder itself may be reached
// through a link: the user named it.
class Folder {
 public:
  Folder() = default;
  Folder(const Folder &) = delete;
  Folder &operator=(const Folder &) = delete;
  ~Folder() { Close(); }

  // Opens the folder at `path`. False with the message in *error.
  bool Open(const std::string &path, std::string *error);
  void Close();
  // Opens this folder's subfolder `name` into *sub, made first as `make`
  // asks. False with the message when it cannot be, or when a link or
  // anything but a folder has the name; *kind then says what is there.
  bool OpenSubfolder(const std::string &name, Make make, Folder *sub, EntryKind *kind,
                     std::string *error) const;
  // What it holds but "." and "..", no link followed. False with the message
  // when it cannot be listed.
  bool List(std::vector<FolderEntry> *entries, std::string *error) const;
  // What `name` is, no link followed, and a regular file's size.
  EntryKind Look(const std::string &name, uint64_t *size) const;
  // Removes the file or link `name`.
  void Remove(const std::string &name) const;
  // Makes every file published in it or below with Durability::Batch, and
  // their names, durable. False with the message in *error.
  bool SyncBatch(std::string *error) const;

  enum class LockState { Taken, InUse, Absent, NotPermitted };
  // Locks the folder for as long as this stays open, through its file
  // `name` (made as `make` asks): one exclusive holder, or many shared ones.
  // The lock is taken only through the file opened for writing, and the
  // file is readable only by those who may write it, so that a user who
  // may not write the folder cannot hold a run out. *state is InUse when
  // another process holds it, Absent when the file is missing and not to be
  // made, NotPermitted (with the reason in *error) when a Shared lock's
  // file may not be written. False with the message when the file cannot
  // be used (a link, no regular file, or not to be written for Exclusive).
  bool TakeLock(const std::string &name, Lock how, Make make, LockState *state,
                std::string *error);
  // What became of the lock file's name since TakeLock took it.
  NameState LockFileState() const;

  const std::string &path() const { return path_; }
  std::string PathOf(const std::string &name) const { return PathIn(path_, name); }

 private:
  friend class NewFile;
  friend class AppendFile;
  friend class InputFile;

  // TakeLock's platform part, the earlier lock closed: opens `name` and
  // locks it into lock_.
  bool OpenLock(const std::string &name, bool exclusive, bool making, LockState *state,
                std::string *error);

  std::string path_;
  intptr_t handle_ = -1;  // the folder's descriptor or HANDLE
  intptr_t lock_ = -1;    // the lock file's
  std::string lockName_;
};

// A new file that has its name only once it is complete: it is written under
// a temporary name, or natively, where the file system allows, under none at
// all (O_TMPFILE), and Publish then gives it its name in one step, replacing
// what had that name. A file never published is removed (Discard, or when
// this goes), so a failure leaves nothing behind; a killed process may leave
// a temporary name (TemporaryName), never a partial file under the name.
class NewFile {
 public:
  NewFile() = default;
  NewFile(const NewFile &) = delete;
  NewFile &operator=(const NewFile &) = delete;
  ~NewFile() { Discard(); }

  // Starts the file that will be `name` in `folder`, which must stay open
  // until it is published. False with the message in *error.
  bool Create(const Folder &folder, const std::string &name, const NewFileOptions &options,
              std::string *error);
  // Starts the file that will be `path`, in a folder it opens itself: for a
  // file the user named.
  bool Create(const std::string &path, const NewFileOptions &options, std::string *error);
  // Appends `size` bytes.
  bool Write(const char *data, size_t size, std::string *error);
  // Gives the file its name, made durable as the options ask. On a failure
  // the file is discarded.
  bool Publish(std::string *error);
  void Discard();

 private:
  // Starts anew as the file that will be `name` in `folder`.
  void Begin(const Folder &folder, const std::string &name, const NewFileOptions &options);
  bool Fault(std::string *error);    // "cannot write 'PATH': <the system's text>"
  bool Abandon(std::string *error);  // Fault, then Discard
  bool Close(std::string *error);

  std::string path_;       // for messages
  const Folder *folder_ = nullptr;
  Folder own_;             // the folder of a file named by its path
  std::string name_;       // its name in folder_
  std::string temporary_;  // its temporary name there, "" when there is none
  intptr_t handle_ = -1;   // the file descriptor or HANDLE; -1 when there is none
  bool inPlace_ = false;   // a device or pipe, written where it is
  NewFileOptions options_;
};

// A file that lines are appended to, such as an export's manifest.
class AppendFile {
 public:
  AppendFile() = default;
  AppendFile(const AppendFile &) = delete;
  AppendFile &operator=(const AppendFile &) = delete;
  ~AppendFile() { Close(); }

  // Opens the existing regular file `name` of `folder` to append to it.
  bool Open(const Folder &folder, const std::string &name, std::string *error);
  bool Append(const char *data, size_t size, std::string *error);
  // Makes what was appended durable (fdatasync; FlushFileBuffers).
  bool Sync(std::string *error);
  void Close();
  // What became of the file's name in its folder since Open.
  NameState FileState() const;
  const std::string &path() const { return path_; }

 private:
  std::string path_;
  intptr_t handle_ = -1;
  const Folder *folder_ = nullptr;
  std::string name_;
};

// A file read from its start, piece by piece.
class InputFile {
 public:
  InputFile() = default;
  InputFile(const InputFile &) = delete;
  InputFile &operator=(const InputFile &) = delete;
  ~InputFile() { Close(); }

  // Opens the regular file `name` of `folder`; anything else there (a link,
  // a pipe that would block, a device) is refused.
  bool Open(const Folder &folder, const std::string &name, std::string *error);
  // Reads up to `size` bytes into `into`: how many came, 0 at the end, or -1
  // with the message in *error.
  long long Read(char *into, size_t size, std::string *error);
  // The rest of a small file into *text, or its first bytes past `most`
  // where it is larger (text->size() > most then). False with the message in
  // *error when it cannot be read.
  bool ReadAll(size_t most, std::string *text, std::string *error);
  void Close();

 private:
  std::string path_;
  intptr_t handle_ = -1;
};

// A temporary name for a file that will be named `name`: `name`,
// TemporaryMark and TemporaryDigits letters and digits (Limits.h) that differ
// from every other temporary name of this process and, most likely, of any
// other. No final name has that form.
std::string TemporaryName(const std::string &name);
// Whether a file's name is one of TemporaryName's.
bool IsTemporaryName(const std::string &name);

// Writes `name` in `dir` anew, replacing it in one step, with what `lines(text,
// flush)` puts in `text`; flush(false) writes it out once it has grown.
template <typename Lines>
bool WriteNew(const Folder &dir, const char *name, Durability durability, Lines lines,
              std::string *error) {
  NewFileOptions options;
  options.durability = durability == Durability::None ? Durability::None : Durability::BeforeName;
  NewFile file;
  if (!file.Create(dir, name, options, error)) return false;
  std::string text;
  bool written = true;
  auto flush = [&](bool last) {
    if (written && (last || text.size() >= FileBufferBytes)) {
      written = file.Write(text.data(), text.size(), error);
      text.clear();
    }
    return written;
  };
  lines(text, flush);
  return flush(true) && file.Publish(error);
}

// What --help says -o does to the file it replaces, on this platform.
extern const char ReplacementHelp[];

#endif  // LOBFETCH_TOOL_FILES_H
