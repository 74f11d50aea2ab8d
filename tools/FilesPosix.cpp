// lobfetch's files natively: every file and subfolder of a folder reached
// relative to its descriptor (openat, O_NOFOLLOW), so that no link in it is
// followed. New files are made unnamed with O_TMPFILE and named with linkat
// where the file system allows, else made under a temporary name with
// O_EXCL; either way put in place with renameat, which replaces a name in
// one step.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "Files.h"
#include "FilesPlatform.h"

const char ReplacementHelp[] =
    "A replaced file keeps its read, write and execute permissions; a link is kept and "
    "the file it names replaced; a device or pipe is written to.";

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

EntryKind KindOf(mode_t mode) {
  return S_ISREG(mode) ? EntryKind::File : S_ISDIR(mode) ? EntryKind::Folder
         : S_ISLNK(mode) ? EntryKind::Link : EntryKind::Other;
}

int Fd(intptr_t handle) { return static_cast<int>(handle); }

// Opens `name` of the folder `dirfd` with `flags`, never through a link and
// never waiting on a pipe, and keeps it only if it is a regular file. -1
// with errno set otherwise (EINVAL for what is no regular file).
int OpenRegular(int dirfd, const std::string &name, int flags, mode_t mode = 0) {
  const int fd = openat(dirfd, name.c_str(), flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, mode);
  if (fd < 0) return -1;
  struct stat s;
  int code = 0;
  if (fstat(fd, &s) != 0)
    code = errno;
  else if (!S_ISREG(s.st_mode))
    code = EINVAL;
  else if (fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0)
    code = errno;
  if (code == 0) return fd;
  close(fd);
  errno = code;
  return -1;
}

// The system's text, or for what OpenRegular refused as no regular file,
// ELOOP included (a link), that.
std::string OpenError() {
  return errno == EINVAL || errno == ELOOP ? std::string("it is no regular file") : SystemError();
}

}  // namespace

std::string SystemError() { return std::strerror(errno); }

std::string PathIn(const std::string &folder, const std::string &name) {
  return folder + "/" + name;
}

void SetUpFiles() {
  signal(SIGXFSZ, SIG_IGN);
  signal(SIGPIPE, SIG_IGN);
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

bool Folder::Open(const std::string &path, std::string *error) {
  Close();
  path_ = path;
  const int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    *error = "cannot use the folder '" + path + "': " + SystemError();
    return false;
  }
  handle_ = fd;
  return true;
}

bool Folder::OpenSubfolder(const std::string &name, bool make, Folder *sub, EntryKind *kind,
                           std::string *error) const {
  sub->Close();
  sub->path_ = PathOf(name);
  *kind = EntryKind::Folder;
  if (make && mkdirat(Fd(handle_), name.c_str(), 0777) != 0 && errno != EEXIST) {
    *error = "cannot make the folder '" + sub->path_ + "': " + SystemError();
    return false;
  }
  const int fd = openat(Fd(handle_), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd >= 0) {
    sub->handle_ = fd;
    return true;
  }
  const int code = errno;
  uint64_t size;
  *kind = code == ENOENT ? EntryKind::Missing : Look(name, &size);
  errno = code;
  *error = *kind == EntryKind::Link ? "cannot use '" + sub->path_ + "': it is a link, not a folder"
           : code == ENOTDIR ? "cannot use '" + sub->path_ + "': it is no folder"
                             : "cannot read the folder '" + sub->path_ + "': " + SystemError();
  return false;
}

bool Folder::List(std::vector<FolderEntry> *entries, std::string *error) const {
  entries->clear();
  // A descriptor of its own: closedir closes it, and reading moves it.
  const int fd = openat(Fd(handle_), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  DIR *d = fd >= 0 ? fdopendir(fd) : nullptr;
  if (!d) {
    if (fd >= 0) close(fd);
    *error = "cannot read the folder '" + path_ + "': " + SystemError();
    return false;
  }
  errno = 0;
  while (const dirent *e = readdir(d)) {
    const std::string name = e->d_name;
    struct stat s;
    if (name == "." || name == "..") continue;
    entries->push_back({name, fstatat(dirfd(d), e->d_name, &s, AT_SYMLINK_NOFOLLOW) == 0
                                  ? KindOf(s.st_mode)
                                  : EntryKind::Other});
    errno = 0;
  }
  const bool read = errno == 0;
  if (!read) *error = "cannot read the folder '" + path_ + "': " + SystemError();
  closedir(d);
  return read;
}

EntryKind Folder::Look(const std::string &name, uint64_t *size) const {
  struct stat s;
  if (fstatat(Fd(handle_), name.c_str(), &s, AT_SYMLINK_NOFOLLOW) != 0)
    return errno == ENOENT || errno == ENOTDIR ? EntryKind::Missing : EntryKind::Other;
  *size = static_cast<uint64_t>(s.st_size);
  return KindOf(s.st_mode);
}

void Folder::Remove(const std::string &name) const { unlinkat(Fd(handle_), name.c_str(), 0); }

bool Folder::SyncBatch(std::string *error) const {
#ifdef __linux__
  // One call for every file written to the folder's file system, their
  // names and their folders, as `sync -f` does: far cheaper than an fsync
  // each for many small files.
  const bool synced = syncfs(Fd(handle_)) == 0;
#else
  sync();
  const bool synced = true;
#endif
  if (!synced) *error = "cannot sync the files in '" + path_ + "': " + SystemError();
  return synced;
}

bool Folder::TakeLock(const std::string &name, bool exclusive, bool make, Lock *lock,
                      std::string *error) {
  CloseFile(lock_);
  lock_ = -1;
  const int fd = OpenRegular(Fd(handle_), name, make ? O_RDWR | O_CREAT : O_RDONLY, 0666);
  if (fd < 0) {
    if (errno == ENOENT && !make) {
      *lock = Lock::Absent;
      return true;
    }
    *error = "cannot use '" + PathOf(name) + "': " + OpenError();
    return false;
  }
  // flock's lock goes with the open file, and with it when this closes.
  if (flock(fd, (exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB) != 0) {
    const int code = errno;
    close(fd);
    if (code == EWOULDBLOCK) {
      *lock = Lock::InUse;
      return true;
    }
    errno = code;
    *error = "cannot lock '" + PathOf(name) + "': " + SystemError();
    return false;
  }
  lock_ = fd;
  *lock = Lock::Taken;
  return true;
}

// A short or interrupted write goes on.
bool WriteAll(intptr_t handle, const char *data, size_t size) {
  while (size > 0) {
    const ssize_t n = write(Fd(handle), data, size);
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
  if (handle >= 0) close(Fd(handle));
}

uint64_t ProcessSeed() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  return (static_cast<uint64_t>(getpid()) << 32) ^
         (static_cast<uint64_t>(now.tv_sec) * 1000000000u + static_cast<uint64_t>(now.tv_nsec));
}

bool NewFile::Create(const std::string &path, const NewFileOptions &options,
                     std::string *error) {
  Discard();
  path_ = path;
  std::string target = path;
  mode_t mode = NewFileMode();
  if (options.replacing) {
    struct stat old;
    const bool exists = stat(path.c_str(), &old) == 0;
    if (exists && S_ISDIR(old.st_mode)) {
      *error = "'" + path + "' is a folder";
      return false;
    }
    if (exists && !S_ISREG(old.st_mode)) {
      const int fd = open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
      if (fd < 0) return Fault(error);
      handle_ = fd;
      inPlace_ = true;
      options_ = options;
      return true;
    }
    // Through a symbolic link, the file it names is replaced and the link kept.
    if (char *real = exists ? realpath(path.c_str(), nullptr) : nullptr) {
      target = real;
      std::free(real);
    }
    // Its permissions, but not set-user-ID, set-group-ID or sticky: the new
    // bytes are the database's, and the new file is its writer's.
    if (exists) mode = old.st_mode & 0777;
  }
  std::string folder, name;
  Split(target, &folder, &name);
  if (!own_.Open(folder, error)) return Fault(error);
  if (!Create(own_, name, options, error)) return false;
  path_ = path;
  if (options.replacing && fchmod(Fd(handle_), mode) != 0) return Abandon(error);
  return true;
}

bool NewFile::Create(const Folder &folder, const std::string &name, const NewFileOptions &options,
                     std::string *error) {
  Begin(folder, name, options);
  const int dirfd = Fd(folder.handle_);
  int fd = -1;
#ifdef O_TMPFILE
  if (CanNameUnnamedFiles()) fd = openat(dirfd, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
#endif
  // A file system without unnamed files: one of the temporary names, the
  // next one tried when another process made the same.
  for (int attempt = 0; fd < 0 && attempt < 100; ++attempt) {
    temporary_ = TemporaryName(name);
    fd = openat(dirfd, temporary_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                0666);
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) {
    temporary_.clear();
    return Fault(error);
  }
  handle_ = fd;
  return true;
}

bool NewFile::Close(std::string *error) {
  const int fd = Fd(handle_);
  handle_ = -1;
  return close(fd) == 0 || Fault(error);
}

namespace {

// Gives the unnamed file open as `fd` the name `name` in the folder
// `dirfd`, replacing what had it: linked under a temporary name first where
// something is there, then renamed over it. False with errno set.
bool NameUnnamed(int fd, int dirfd, const std::string &name) {
  const std::string self = "/proc/self/fd/" + std::to_string(fd);
  if (linkat(AT_FDCWD, self.c_str(), dirfd, name.c_str(), AT_SYMLINK_FOLLOW) == 0) return true;
  if (errno != EEXIST) return false;
  const std::string temporary = TemporaryName(name);
  if (linkat(AT_FDCWD, self.c_str(), dirfd, temporary.c_str(), AT_SYMLINK_FOLLOW) == 0 &&
      renameat(dirfd, temporary.c_str(), dirfd, name.c_str()) == 0)
    return true;
  const int code = errno;
  unlinkat(dirfd, temporary.c_str(), 0);
  errno = code;
  return false;
}

}  // namespace

bool NewFile::Publish(std::string *error) {
  const int fd = Fd(handle_);
  // A batch is synced by Folder::SyncBatch. A device or pipe may not sync
  // (EINVAL): it keeps no file to fall back on.
  const bool synced = options_.durability != Durability::BeforeName || fsync(fd) == 0 ||
                      errno == EINVAL;
  if (!synced) return Abandon(error);
  if (inPlace_) {
    inPlace_ = false;
    return Close(error);
  }
  const int dirfd = Fd(folder_->handle_);
  if (!temporary_.empty()) {
    if (!Close(error) ||
        renameat(dirfd, temporary_.c_str(), dirfd, name_.c_str()) != 0)
      return Abandon(error);
    temporary_.clear();
    return true;
  }
  if (!NameUnnamed(fd, dirfd, name_)) return Abandon(error);
  // The name is the new file's from here on, whatever the close says: it is
  // reported, and nothing removes the file.
  return Close(error);
}

bool AppendFile::Open(const Folder &folder, const std::string &name, std::string *error) {
  Close();
  path_ = folder.PathOf(name);
  const int fd = OpenRegular(Fd(folder.handle_), name, O_WRONLY | O_APPEND);
  if (fd < 0) {
    *error = "cannot write '" + path_ + "': " + OpenError();
    return false;
  }
  handle_ = fd;
  return true;
}

bool AppendFile::Sync(std::string *error) {
  if (fdatasync(Fd(handle_)) == 0) return true;
  *error = "cannot sync '" + path_ + "': " + SystemError();
  return false;
}

bool InputFile::Open(const Folder &folder, const std::string &name, std::string *error) {
  Close();
  path_ = folder.PathOf(name);
  const int fd = OpenRegular(Fd(folder.handle_), name, O_RDONLY);
  if (fd < 0) {
    *error = "cannot read '" + path_ + "': " + OpenError();
    return false;
  }
  handle_ = fd;
  return true;
}

long long InputFile::Read(char *into, size_t size, std::string *error) {
  for (;;) {
    const ssize_t n = read(Fd(handle_), into, size);
    if (n >= 0) return n;
    if (errno == EINTR) continue;
    *error = "cannot read '" + path_ + "': " + SystemError();
    return -1;
  }
}
