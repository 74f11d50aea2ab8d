// lobfetch's files natively: new files made unnamed with O_TMPFILE and named
// with linkat where the file system allows, else made under a temporary name
// with O_EXCL; either way put in place with rename(2), which replaces a file
// in one step.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "Files.h"
#include "FilesPlatform.h"

const char ReplacementHelp[] =
    "A replaced file keeps its permissions; a link is kept and the file it names "
    "replaced; a device or pipe is written to.";

namespace {


// The folder part of `path` ("." for none) and its last name.
void Split(const std::string &path, std::string *folder, std::string *name) {
  const size_t slash = path.rfind('/');
  *folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  *name = slash == std::string::npos ? path : path.substr(slash + 1);
}

// The permissions a new file takes that replaces nothing: 0666 under the umask.
mode_t NewFileMode() {
  const mode_t mask = umask(0);
  umask(mask);
  return 0666 & ~mask;
}

// linkat names an unnamed file through /proc, which needs no privilege.
bool CanNameUnnamedFiles() {
  static const bool can = access("/proc/self/fd", X_OK) == 0;
  return can;
}

}  // namespace

std::string SystemError() { return std::strerror(errno); }

std::string PathIn(const std::string &folder, const std::string &name) {
  return folder + "/" + name;
}

bool LookAt(const std::string &path, PathKind *kind, std::string *error) {
  struct stat s;
  if (stat(path.c_str(), &s) == 0) {
    *kind = S_ISDIR(s.st_mode) ? PathKind::Folder : PathKind::Other;
    return true;
  }
  if (errno == ENOENT) {
    *kind = PathKind::Nothing;
    return true;
  }
  *error = "cannot use '" + path + "': " + SystemError();
  return false;
}

bool MakeFolder(const std::string &path, std::string *error) {
  if (mkdir(path.c_str(), 0777) != 0 && errno != EEXIST) {
    *error = "cannot make the folder '" + path + "': " + SystemError();
    return false;
  }
  if (access(path.c_str(), W_OK | X_OK) != 0) {
    *error = "cannot write in '" + path + "': " + SystemError();
    return false;
  }
  return true;
}

std::vector<FolderEntry> FolderEntries(const std::string &folder) {
  std::vector<FolderEntry> entries;
  DIR *d = opendir(folder.c_str());
  if (!d) return entries;
  while (const dirent *e = readdir(d)) {
    const std::string name = e->d_name;
    struct stat s;
    if (name == "." || name == ".." || lstat(PathIn(folder, name).c_str(), &s) != 0) continue;
    entries.push_back({name, S_ISREG(s.st_mode)   ? EntryKind::File
                             : S_ISDIR(s.st_mode) ? EntryKind::Folder
                                                  : EntryKind::Other});
  }
  closedir(d);
  return entries;
}

bool SyncBatch(const std::string &folder, std::string *error) {
  const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  bool synced = fd >= 0;
#ifdef __linux__
  // One call for every file written to the folder's file system, their
  // names and their folders, as `sync -f` does: far cheaper than an fsync
  // each for many small files.
  synced = synced && syncfs(fd) == 0;
#else
  sync();
#endif
  if (!synced) *error = "cannot sync the files in '" + folder + "': " + SystemError();
  if (fd >= 0) close(fd);
  return synced;
}

void SetUpFiles() { signal(SIGXFSZ, SIG_IGN); }

// A short or interrupted write goes on.
bool WriteAll(intptr_t handle, const char *data, size_t size) {
  const int fd = static_cast<int>(handle);
  while (size > 0) {
    const ssize_t n = write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

intptr_t StandardOutput() { return STDOUT_FILENO; }

void CloseFile(intptr_t handle) {
  if (handle >= 0) close(static_cast<int>(handle));
}

bool FileSize(const std::string &path, uint64_t *size) {
  struct stat s;
  if (stat(path.c_str(), &s) != 0 || !S_ISREG(s.st_mode)) return false;
  *size = static_cast<uint64_t>(s.st_size);
  return true;
}

bool PathExists(const std::string &path) { return access(path.c_str(), F_OK) == 0; }

void RemoveFile(const std::string &path) { unlink(path.c_str()); }

uint64_t ProcessSeed() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  return (static_cast<uint64_t>(getpid()) << 32) ^
         (static_cast<uint64_t>(now.tv_sec) * 1000000000u + static_cast<uint64_t>(now.tv_nsec));
}

bool NewFile::Create(const std::string &path, const NewFileOptions &options,
                     std::string *error) {
  Discard();
  path_ = target_ = path;
  options_ = options;
  mode_t mode = 0;
  if (options.replacing) {
    struct stat old;
    const bool exists = stat(path.c_str(), &old) == 0;
    if (exists && !S_ISREG(old.st_mode)) {
      const int fd = open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
      if (fd < 0) return Fault(error);
      handle_ = fd;
      inPlace_ = true;
      return true;
    }
    // Through a symbolic link, the file it names is replaced and the link kept.
    if (char *real = exists ? realpath(path.c_str(), nullptr) : nullptr) {
      target_ = real;
      std::free(real);
    }
    mode = exists ? old.st_mode & 0777 : NewFileMode();
  }
  std::string folder, name;
  Split(target_, &folder, &name);
  int fd = -1;
#ifdef O_TMPFILE
  if (CanNameUnnamedFiles()) fd = open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
#endif
  // A file system without unnamed files: one of the temporary names, the
  // next one tried when another process made the same.
  for (int attempt = 0; fd < 0 && attempt < 100; ++attempt) {
    temporary_ = PathIn(folder, TemporaryName(name));
    fd = open(temporary_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) {
    temporary_.clear();
    return Fault(error);
  }
  handle_ = fd;
  if (options.replacing && fchmod(fd, mode) != 0) {
    Fault(error);
    Discard();
    return false;
  }
  return true;
}

bool NewFile::Close(std::string *error) {
  const int fd = static_cast<int>(handle_);
  handle_ = -1;
  return close(fd) == 0 || Fault(error);
}

namespace {

// Gives the unnamed file open as `fd` the name `target`, replacing what had
// it: linked under a temporary name first where one is there, then renamed
// over it. False with errno set.
bool NameUnnamed(int fd, const std::string &target) {
  const std::string self = "/proc/self/fd/" + std::to_string(fd);
  if (linkat(AT_FDCWD, self.c_str(), AT_FDCWD, target.c_str(), AT_SYMLINK_FOLLOW) == 0)
    return true;
  if (errno != EEXIST) return false;
  std::string folder, name;
  Split(target, &folder, &name);
  const std::string temporary = PathIn(folder, TemporaryName(name));
  if (linkat(AT_FDCWD, self.c_str(), AT_FDCWD, temporary.c_str(), AT_SYMLINK_FOLLOW) == 0 &&
      rename(temporary.c_str(), target.c_str()) == 0)
    return true;
  const int code = errno;
  unlink(temporary.c_str());
  errno = code;
  return false;
}

}  // namespace

bool NewFile::Publish(std::string *error) {
  const int fd = static_cast<int>(handle_);
  // A batch is synced by SyncBatch. A device or pipe may not sync (EINVAL):
  // it keeps no file to fall back on.
  const bool synced = options_.durability != Durability::BeforeName || fsync(fd) == 0 ||
                      errno == EINVAL;
  if (!synced) return Abandon(error);
  if (inPlace_) {
    inPlace_ = false;
    return Close(error);
  }
  if (!temporary_.empty()) {
    if (!Close(error) || rename(temporary_.c_str(), target_.c_str()) != 0) return Abandon(error);
    temporary_.clear();
    return true;
  }
  if (!NameUnnamed(fd, target_)) return Abandon(error);
  if (!Close(error)) {
    unlink(target_.c_str());
    return false;
  }
  return true;
}

bool AppendFile::Open(const std::string &path, std::string *error) {
  Close();
  path_ = path;
  const int fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
  if (fd < 0) {
    *error = CannotWrite(path);
    return false;
  }
  handle_ = fd;
  return true;
}

bool AppendFile::Sync(std::string *error) {
  if (fdatasync(static_cast<int>(handle_)) == 0) return true;
  *error = "cannot sync '" + path_ + "': " + SystemError();
  return false;
}

bool InputFile::Open(const std::string &path, std::string *error) {
  Close();
  path_ = path;
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    *error = "cannot read '" + path + "': " + SystemError();
    return false;
  }
  handle_ = fd;
  return true;
}

long long InputFile::Read(char *into, size_t size, std::string *error) {
  for (;;) {
    const ssize_t n = read(static_cast<int>(handle_), into, size);
    if (n >= 0) return n;
    if (errno == EINTR) continue;
    *error = "cannot read '" + path_ + "': " + SystemError();
    return -1;
  }
}

