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

// Once at start-up, before any file is written: natively a file-size limit
// then fails a write with EFBIG, which is reported, instead of ending the
// program midway (SIGXFSZ).
void SetUpFiles();

// The system's text for the last failure of a call of this thread: natively
// strerror's, on Windows "Windows error N: " and FormatMessage's.
std::string SystemError();

// "cannot write 'PATH': " and the system's text for the last failure.
std::string CannotWrite(const std::string &path);

// `name` in `folder`, joined with the platform's separator.
std::string PathIn(const std::string &folder, const std::string &name);

enum class PathKind { Nothing, Folder, Other };

// What is at `path`. False with the message in *error when the system
// cannot tell.
bool LookAt(const std::string &path, PathKind *kind, std::string *error);

// Makes the folder `path` unless it exists (its parent must) and checks that
// files can be made in it. False with the message in *error.
bool MakeFolder(const std::string &path, std::string *error);

// The regular files in `folder` and the folders below it, each as its path
// relative to `folder` with '/' between its parts. A link is not followed.
std::vector<std::string> FilesUnder(const std::string &folder);
// The size of the regular file at `path`; false when there is none.
bool FileSize(const std::string &path, uint64_t *size);
bool PathExists(const std::string &path);
void RemoveFile(const std::string &path);
// Removes the files in `folder` and below with temporary names
// (TemporaryName), which a killed run may leave.
void RemoveTemporaryFiles(const std::string &folder);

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
  // The bytes and the name once SyncBatch returns for the file's folder, so
  // that many files share the cost: natively one syncfs after them all; on
  // Windows, which has no such call, each file as BeforeName.
  Batch,
};

struct NewFileOptions {
  // For a file the user named (-o FILE): an existing file keeps its
  // permissions (natively), a symbolic link stays and the file it names is
  // replaced, and a device or pipe is written where it is, as it has
  // nothing to keep.
  bool replacing = false;
  Durability durability = Durability::None;
};

// Makes every file published with Durability::Batch in `folder` and below,
// and their names, durable. False with the message in *error.
bool SyncBatch(const std::string &folder, std::string *error);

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

  // Starts the file that will be `path`. False with the message in *error.
  bool Create(const std::string &path, const NewFileOptions &options, std::string *error);
  // Appends `size` bytes.
  bool Write(const char *data, size_t size, std::string *error);
  // Gives the file its name, made durable as the options ask. On a failure
  // the file is discarded.
  bool Publish(std::string *error);
  void Discard();

 private:
  bool Fault(std::string *error);    // "cannot write 'PATH': <the system's text>"
  bool Abandon(std::string *error);  // Fault, then Discard
  bool Close(std::string *error);

  std::string path_;       // as the caller named it
  std::string target_;     // the file to replace: path_, or where its link leads
  std::string temporary_;  // the temporary name, "" when there is none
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

  // Opens the existing file `path` to append to it.
  bool Open(const std::string &path, std::string *error);
  bool Append(const char *data, size_t size, std::string *error);
  // Makes what was appended durable (fdatasync; FlushFileBuffers).
  bool Sync(std::string *error);
  void Close();

 private:
  std::string path_;
  intptr_t handle_ = -1;
};

// A file read from its start, piece by piece.
class InputFile {
 public:
  InputFile() = default;
  InputFile(const InputFile &) = delete;
  InputFile &operator=(const InputFile &) = delete;
  ~InputFile() { Close(); }

  bool Open(const std::string &path, std::string *error);
  // Reads up to `size` bytes into `into`: how many came, 0 at the end, or -1
  // with the message in *error.
  long long Read(char *into, size_t size, std::string *error);
  void Close();

 private:
  std::string path_;
  intptr_t handle_ = -1;
};

// A temporary name for a file that will be named `name`: `name` + ".~" + 10
// letters and digits that differ from every other temporary name of this
// process and, most likely, of any other. No final name has that form.
std::string TemporaryName(const std::string &name);
// Whether a file's name is one of TemporaryName's.
bool IsTemporaryName(const std::string &name);

// What --help says -o does to the file it replaces, on this platform.
extern const char ReplacementHelp[];

#endif  // LOBFETCH_TOOL_FILES_H
