// The folder an export writes: its files by name, new files that take their
// names only once complete, and the manifest appended line by line.
#ifndef LOBFETCH_TOOL_EXPORT_DIR_H
#define LOBFETCH_TOOL_EXPORT_DIR_H

#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

class ExportDir {
 public:
  explicit ExportDir(std::string path) : path_(std::move(path)) {}

  // Whether the path can be a folder to export into: a folder, or nothing
  // yet. False with the message in *error.
  bool Usable(std::string *error) const;
  // Makes the folder when it does not exist and checks it can be written.
  bool Make(std::string *error) const;

  const std::string &path() const { return path_; }
  std::string PathOf(const std::string &name) const;

  // The names of the folder's files (no folders).
  std::vector<std::string> Names() const;
  // The size of file `name`; false when there is none.
  bool SizeOf(const std::string &name, uint64_t *size) const;
  bool Exists(const std::string &name) const;
  void Remove(const std::string &name) const;
  // Replaces `name` with `to`, in one step.
  bool Rename(const std::string &from, const std::string &to, std::string *error) const;

 private:
  std::string path_;
};

// A file made new under a temporary name, which takes its final name in
// Commit, or is removed (on Discard, or when it is destroyed uncommitted).
// Natively, where the system can, it has no name at all until Commit
// (O_TMPFILE): a kill then leaves nothing, and the folder is searched once
// for it rather than three times.
class NewFile {
 public:
  NewFile() = default;
  NewFile(const NewFile &) = delete;
  NewFile &operator=(const NewFile &) = delete;
  ~NewFile() { Discard(); }

  // Creates `temporaryName` in `dir`, which must not exist.
  bool Create(const ExportDir &dir, const std::string &temporaryName, std::string *error);
  bool Write(const char *data, size_t size, std::string *error);
  // Closes the file and renames it to `name`, replacing what had that name.
  bool Commit(const std::string &name, std::string *error);
  void Discard();

 private:
  bool Close(std::string *error);
  const ExportDir *dir_ = nullptr;
  std::string name_;
  intptr_t handle_ = -1;
  bool unnamed_ = false;
};

// The file's bytes, or false.
bool ReadWholeFile(const std::string &path, std::string *out);

// Opens `path` to append, binary; null when it cannot be.
std::FILE *OpenForAppend(const std::string &path);

#endif  // LOBFETCH_TOOL_EXPORT_DIR_H
