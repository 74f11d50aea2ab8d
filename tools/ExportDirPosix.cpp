// ExportDir natively: open(2) with O_EXCL for new files and rename(2).
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "ExportDir.h"

namespace {

// Reads errno, so it has to run before any other call that may change it. The constant false lets
// a caller fail with a single return statement.
bool Fault(const std::string &what, std::string *error) {
  *error = what + ": " + std::strerror(errno);
  return false;
}

}  // namespace

bool ExportDir::Usable(std::string *error) const {
  const std::string &path = path_;
  struct stat s;
  // stat follows symbolic links, so a link that leads to a folder passes as a folder.
  if (stat(path.c_str(), &s) != 0) {
    // A path that does not exist yet counts as usable, since Make can still create it.
    if (errno == ENOENT) return true;
    return Fault("cannot use '" + path + "'", error);
  }
  if (S_ISDIR(s.st_mode)) return true;
  *error = "'" + path + "' is not a folder";
  return false;
}

bool ExportDir::Make(std::string *error) const {
  const std::string &path = path_;
  if (!Usable(error)) return false;
  // A file-size limit then fails a write with EFBIG, which stops the run
  // cleanly, instead of ending the program midway.
  signal(SIGXFSZ, SIG_IGN);
  // EEXIST is no failure: Usable has accepted an existing folder just before, or another process
  // made it in between. mkdir creates the last component only, so a missing parent ends here with
  // ENOENT.
  if (mkdir(path.c_str(), 0777) != 0 && errno != EEXIST)
    return Fault("cannot make the folder '" + path + "'", error);
  // Creating or renaming an entry needs write and search permission on the folder, so both are
  // checked before any file is started.
  if (access(path.c_str(), W_OK | X_OK) != 0)
    return Fault("cannot write in '" + path + "'", error);
  return true;
}

std::string ExportDir::PathOf(const std::string &name) const { return path_ + "/" + name; }

// A folder that cannot be opened gives an empty list, the same result as a folder without files.
// The order is whatever readdir delivers.
std::vector<std::string> ExportDir::Names() const {
  std::vector<std::string> names;
  if (DIR *d = opendir(path_.c_str())) {
    while (const dirent *e = readdir(d)) {
      struct stat s;
      // The bare entry name would be looked up in the working directory, hence PathOf. The
      // regular-file test also drops "." and "..", while a link to a regular file is listed.
      if (stat(PathOf(e->d_name).c_str(), &s) == 0 && S_ISREG(s.st_mode))
        names.push_back(e->d_name);
    }
    closedir(d);
  }
  return names;
}

// On false, *size keeps its former value. Folders and other non-regular entries count as having no
// size.
bool ExportDir::SizeOf(const std::string &name, uint64_t *size) const {
  struct stat s;
  if (stat(PathOf(name).c_str(), &s) != 0 || !S_ISREG(s.st_mode)) return false;
  *size = static_cast<uint64_t>(s.st_size);
  return true;
}

bool ExportDir::Exists(const std::string &name) const {
  return access(PathOf(name).c_str(), F_OK) == 0;
}

void ExportDir::Remove(const std::string &name) const { unlink(PathOf(name).c_str()); }

bool ExportDir::Rename(const std::string &from, const std::string &to,
                       std::string *error) const {
  if (rename(PathOf(from).c_str(), PathOf(to).c_str()) == 0) return true;
  return Fault("cannot rename '" + PathOf(from) + "' to '" + to + "'", error);
}

bool NewFile::Create(const ExportDir &dir, const std::string &temporaryName,
                     std::string *error) {
  // Drops a file that an earlier Create left unfinished, while dir_ and name_ still describe it.
  Discard();
  // Only the address is kept, so the ExportDir must outlive this file until Commit or Discard.
  dir_ = &dir;
  name_ = temporaryName;
#ifdef O_TMPFILE
  // linkat names it through /proc, which needs no privilege.
  static const bool canLink = access("/proc/self/fd", X_OK) == 0;
  if (canLink) {
    // The file has no directory entry, so nothing is left over if the process dies. Where the file
    // system refuses O_TMPFILE, control falls through to the named file below.
    const int fd = open(dir.path().c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
    if (fd >= 0) {
      handle_ = fd;
      unnamed_ = true;
      return true;
    }
  }
#endif
  // Cleared while the open can still fail: with EEXIST the name belongs to some other file, and a
  // later Discard would otherwise remove it.
  dir_ = nullptr;
  const int fd = open(dir.PathOf(temporaryName).c_str(),
                      O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) return Fault("cannot write '" + dir.PathOf(temporaryName) + "'", error);
  dir_ = &dir;
  handle_ = fd;
  unnamed_ = false;
  return true;
}

bool NewFile::Write(const char *data, size_t size, std::string *error) {
  while (size > 0) {
    // write may take fewer bytes than asked, so the loop moves on by what was accepted. After 4096
    // of 10000 bytes, the next call asks for 5904.
    const ssize_t n = write(static_cast<int>(handle_), data, size);
    if (n < 0) {
      // A signal arrived before any byte was written, so the same piece is tried again.
      if (errno == EINTR) continue;
      return Fault("cannot write '" + dir_->PathOf(name_) + "'", error);
    }
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

bool NewFile::Close(std::string *error) {
  const int fd = static_cast<int>(handle_);
  // Forgotten before close, because Linux releases the descriptor even when close reports an
  // error. A Discard that follows must not close that number again, as it may already belong to
  // another file.
  handle_ = -1;
  if (close(fd) == 0) return true;
  return Fault("cannot write '" + dir_->PathOf(name_) + "'", error);
}

bool NewFile::Commit(const std::string &name, std::string *error) {
  if (!unnamed_) {
    // Close comes first because a delayed write error may surface only there, and then the final
    // name is left untouched. dir_ is still set on failure, so Discard removes the temporary file.
    if (!Close(error) || !dir_->Rename(name_, name, error)) {
      Discard();
      return false;
    }
    dir_ = nullptr;
    return true;
  }
  const std::string self = "/proc/self/fd/" + std::to_string(handle_);
  const std::string path = dir_->PathOf(name);
  // The /proc entry is a symbolic link to the open file. AT_SYMLINK_FOLLOW makes linkat name the
  // file itself instead of that link.
  bool ok = linkat(AT_FDCWD, self.c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) == 0;
  // linkat never replaces an existing name, whereas rename does so in one step.
  if (!ok && errno == EEXIST) {
    // A file of that name to replace: named first, then renamed over it.
    const std::string temporary = dir_->PathOf(name_);
    ok = linkat(AT_FDCWD, self.c_str(), AT_FDCWD, temporary.c_str(), AT_SYMLINK_FOLLOW) == 0 &&
         rename(temporary.c_str(), path.c_str()) == 0;
    if (!ok) {
      // unlink can overwrite errno, and Fault below still has to report the call that failed.
      const int code = errno;
      unlink(temporary.c_str());
      errno = code;
    }
  }
  if (!ok) {
    Fault("cannot write '" + path + "'", error);
    Discard();
    return false;
  }
  // The final name already exists at this point, so a failed close takes it away again.
  if (!Close(error)) {
    unlink(path.c_str());
    dir_ = nullptr;
    return false;
  }
  dir_ = nullptr;
  return true;
}

void NewFile::Discard() {
  // A null dir_ means there is nothing to undo. Commit clears it on success, which keeps the
  // destructor-style cleanup from touching a published file.
  if (!dir_) return;
  if (handle_ >= 0) close(static_cast<int>(handle_));
  handle_ = -1;
  // A file without a name disappears when its descriptor closes, so only a named one needs
  // removing.
  if (!unnamed_) dir_->Remove(name_);
  dir_ = nullptr;
}
