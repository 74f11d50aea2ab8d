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
#include <initializer_list>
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
  return errno == EINVAL || errno == ELOOP ? std::string(NoRegularFile) : SystemError();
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
  *error = Cannot(Failed::Use, path, SystemError());
  return false;
}

bool MakeFolder(const std::string &path, std::string *error) {
  if (mkdir(path.c_str(), 0777) != 0 && errno != EEXIST) {
    *error = Cannot(Failed::MakeFolder, path, SystemError());
    return false;
  }
  if (access(path.c_str(), W_OK | X_OK) != 0) {
    *error = Cannot(Failed::WriteIn, path, SystemError());
    return false;
  }
  return true;
}

bool Folder::Open(const std::string &path, std::string *error) {
  Close();
  path_ = path;
  const int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    *error = Cannot(Failed::UseFolder, path, SystemError());
    return false;
  }
  handle_ = fd;
  return true;
}

bool Folder::OpenSubfolder(const std::string &name, Make make, Folder *sub, EntryKind *kind,
                           std::string *error) const {
  sub->Close();
  sub->path_ = PathOf(name);
  *kind = EntryKind::Folder;
  if (make == Make::IfMissing && mkdirat(Fd(handle_), name.c_str(), 0777) != 0 &&
      errno != EEXIST) {
    *error = Cannot(Failed::MakeFolder, sub->path_, SystemError());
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
  *error = *kind == EntryKind::Link ? Cannot(Failed::Use, sub->path_, LinkNotFolder)
           : code == ENOTDIR           ? Cannot(Failed::Use, sub->path_, NoFolder)
                                       : Cannot(Failed::ReadFolder, sub->path_, SystemError());
  return false;
}

bool Folder::List(std::vector<FolderEntry> *entries, std::string *error) const {
  entries->clear();
  // A descriptor of its own: closedir closes it, and reading moves it.
  const int fd = openat(Fd(handle_), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  DIR *d = fd >= 0 ? fdopendir(fd) : nullptr;
  if (!d) {
    if (fd >= 0) close(fd);
    *error = Cannot(Failed::ReadFolder, path_, SystemError());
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
  if (!read) *error = Cannot(Failed::ReadFolder, path_, SystemError());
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
  if (!synced) *error = Cannot(Failed::SyncFiles, path_, SystemError());
  return synced;
}

namespace {

// A lock file's permissions `mode`, readable only by the classes that may
// also write it, so that no one who may not write it can open it to lock
// it; its owner may always.
mode_t LockFileMode(mode_t mode) {
  mode = (mode & 07777) | S_IRUSR | S_IWUSR;
  for (const mode_t read : {S_IRGRP, S_IROTH})
    if (!(mode & (read >> 1))) mode &= ~read;
  return mode;
}

// Locks all of `fd`'s file for as long as its open file description
// stays, a write lock for an exclusive holder: an open file description's
// lock (F_OFD_SETLK), which a write lock needs a descriptor open for
// writing to take, and which flock's do not touch; flock where the system
// has no such lock. -1 with errno EWOULDBLOCK when another holds it.
int LockFile(int fd, bool exclusive) {
#ifdef F_OFD_SETLK
  struct flock range = {};
  range.l_type = exclusive ? F_WRLCK : F_RDLCK;
  range.l_whence = SEEK_SET;
  if (fcntl(fd, F_OFD_SETLK, &range) == 0) return 0;
  if (errno == EACCES || errno == EAGAIN) {
    errno = EWOULDBLOCK;
    return -1;
  }
  if (errno != EINVAL) return -1;
#endif
  return flock(fd, (exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB);
}

// What `name` of the folder `dirfd` is now to the file open as `fd`.
NameState StateOf(int fd, int dirfd, const std::string &name) {
  struct stat held, named;
  if (fstat(fd, &held) != 0) return NameState::Same;  // nothing to tell
  if (fstatat(dirfd, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0)
    return errno == ENOENT ? NameState::Removed : NameState::Same;
  if (held.st_dev != named.st_dev || held.st_ino != named.st_ino) return NameState::Replaced;
  return held.st_nlink > 0 ? NameState::Same : NameState::Removed;
}

}  // namespace

bool Folder::OpenLock(const std::string &name, bool exclusive, bool making, LockState *state,
                      std::string *error) {
  const int fd = OpenRegular(Fd(handle_), name, O_RDWR | (making ? O_CREAT : 0),
                             LockFileMode(NewFileMode()));
  if (fd < 0) {
    if (errno == ENOENT && !making) {
      *state = LockState::Absent;
      return true;
    }
    if (!exclusive && (errno == EACCES || errno == EPERM || errno == EROFS)) {
      *state = LockState::NotPermitted;
      *error = Cannot(Failed::Lock, PathOf(name), SystemError());
      return true;
    }
    *error = Cannot(Failed::Use, PathOf(name), OpenError());
    return false;
  }
  // A lock file of an earlier version, readable by all, is made as a new
  // one is, where this process may (it owns it, or is root).
  struct stat s;
  if (fstat(fd, &s) == 0 && (s.st_mode & 07777) != LockFileMode(s.st_mode) &&
      (s.st_uid == geteuid() || geteuid() == 0))
    fchmod(fd, LockFileMode(s.st_mode));
  // The lock goes with the open file, and with it when this closes.
  if (LockFile(fd, exclusive) != 0) {
    const int code = errno;
    close(fd);
    if (code == EWOULDBLOCK) {
      *state = LockState::InUse;
      return true;
    }
    errno = code;
    *error = Cannot(Failed::Lock, PathOf(name), SystemError());
    return false;
  }
  lock_ = fd;
  *state = LockState::Taken;
  return true;
}

NameState Folder::LockFileState() const {
  return lock_ < 0 ? NameState::Same : StateOf(Fd(lock_), Fd(handle_), lockName_);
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
  folder_ = &folder;
  name_ = name;
  const int fd = OpenRegular(Fd(folder.handle_), name, O_WRONLY | O_APPEND);
  if (fd < 0) {
    *error = Cannot(Failed::Write, path_, OpenError());
    return false;
  }
  handle_ = fd;
  return true;
}

NameState AppendFile::FileState() const {
  return handle_ < 0 ? NameState::Same : StateOf(Fd(handle_), Fd(folder_->handle_), name_);
}

bool AppendFile::Sync(std::string *error) {
  if (fdatasync(Fd(handle_)) == 0) return true;
  *error = Cannot(Failed::Sync, path_, SystemError());
  return false;
}

bool InputFile::Open(const Folder &folder, const std::string &name, std::string *error) {
  Close();
  path_ = folder.PathOf(name);
  const int fd = OpenRegular(Fd(folder.handle_), name, O_RDONLY);
  if (fd < 0) {
    *error = Cannot(Failed::Read, path_, OpenError());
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
    *error = Cannot(Failed::Read, path_, SystemError());
    return -1;
  }
}

const bool FileNamesIgnoreCase = false;

std::string PathAsTaken(const std::string &path) { return path; }
