/* A preloaded library that logs the calls that make files durable: the
** syncs, the namings (linkat, rename) and the writes to a file named
** manifest.tsv, one line each, to the file named by SYNC_TRACE_LOG.
**
** Each line is written with one write to a file opened with O_APPEND, so
** the lines of threads never mix. Each call takes a ticket from one counter
** before it starts and another once it returned: when A's end ticket is
** below B's begin ticket, A had returned before B started.
**
**   EVENT <tab> begin <tab> end <tab> result <tab> dev <tab> ino <tab> path [<tab> hex]
**
** EVENT is fsync, fdatasync, syncfs, sync, linkat or rename (any of the
** renames; path is the new name made absolute, dev and ino what it names
** after the call) or write (the bytes written, in hex). A last line "exit" shows that
** the process ended through exit. Paths are written as they are.
**
** Three more variables make a run harder: SYNC_TRACE_NO_TMPFILE fails every
** open or openat with O_TMPFILE, as a file system without unnamed files does,
** SYNC_TRACE_NAME_DELAY_US sleeps that long before each naming, so that a
** short export spans several of the exporter's batches, and
** SYNC_TRACE_FAIL_CLOSE=PATH makes the close of the file that PATH names
** fail with EIO once it has closed it, as a network file system may. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

static int log_fd = -1;
static int no_tmpfile;
static useconds_t name_delay;
static const char *fail_close;
static unsigned long tickets;

static unsigned long ticket(void) { return __atomic_fetch_add(&tickets, 1, __ATOMIC_SEQ_CST); }

/* The next library's `name`, looked up at its first use: another library's
** constructor may call it before this one's ran. */
#define REAL(name)                                                              \
  ({                                                                            \
    static __typeof__(&name) real_;                                             \
    __typeof__(&name) r_ = __atomic_load_n(&real_, __ATOMIC_ACQUIRE);           \
    if (!r_) __atomic_store_n(&real_, r_ = dlsym(RTLD_NEXT, #name),              \
                              __ATOMIC_RELEASE);                                \
    r_;                                                                         \
  })

__attribute__((constructor)) static void start(void) {
  const char *path = getenv("SYNC_TRACE_LOG");
  if (path) log_fd = REAL(open)(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  no_tmpfile = getenv("SYNC_TRACE_NO_TMPFILE") != NULL;
  if (getenv("SYNC_TRACE_NAME_DELAY_US")) name_delay = atoi(getenv("SYNC_TRACE_NAME_DELAY_US"));
  fail_close = getenv("SYNC_TRACE_FAIL_CLOSE");
}

__attribute__((destructor)) static void finish(void) {
  if (log_fd >= 0) REAL(write)(log_fd, "exit\n", 5);
}

/* What fd is open on, "" when /proc cannot tell. */
static void fd_path(int fd, char *out, size_t size) {
  char link[64];
  snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  ssize_t n = readlink(link, out, size - 1);
  out[n < 0 ? 0 : n] = 0;
}

static int is_manifest(int fd) {
  char path[4096];
  fd_path(fd, path, sizeof path);
  const char *slash = strrchr(path, '/');
  return slash && strcmp(slash + 1, "manifest.tsv") == 0;
}

/* One line, with the bytes of `data` in hex when there are any. */
static void record(const char *event, unsigned long begin, unsigned long end, long result,
                   const struct stat *s, const char *path, const void *data, size_t size) {
  if (log_fd < 0) return;
  const int saved = errno;
  const size_t room = 8192 + 2 * size;
  char *line = malloc(room);
  if (line) {
    int n = snprintf(line, room, "%s\t%lu\t%lu\t%ld\t%lu\t%lu\t%s", event, begin, end, result,
                     s ? (unsigned long)s->st_dev : 0, s ? (unsigned long)s->st_ino : 0, path);
    if (n > 0 && (size_t)n < 8192) {
      if (data) {
        line[n++] = '\t';
        for (size_t i = 0; i < size; ++i, n += 2)
          sprintf(line + n, "%02x", ((const unsigned char *)data)[i]);
      }
      line[n++] = '\n';
      REAL(write)(log_fd, line, (size_t)n);
    }
    free(line);
  }
  errno = saved;
}

/* A sync of the file or file system fd is open on. */
static int traced_sync(const char *event, int (*real)(int), int fd) {
  struct stat s;
  char path[4096];
  const int known = fstat(fd, &s) == 0;
  fd_path(fd, path, sizeof path);
  const unsigned long begin = ticket();
  const int result = real(fd);
  const unsigned long end = ticket();
  record(event, begin, end, result, known ? &s : NULL, path, NULL, 0);
  return result;
}

int fsync(int fd) { return traced_sync("fsync", REAL(fsync), fd); }
int fdatasync(int fd) { return traced_sync("fdatasync", REAL(fdatasync), fd); }
int syncfs(int fd) { return traced_sync("syncfs", REAL(syncfs), fd); }

void sync(void) {
  const unsigned long begin = ticket();
  REAL(sync)();
  record("sync", begin, ticket(), 0, NULL, "", NULL, 0);
}

/* A new name `path` relative to `dirfd`, once the call that made it returned. */
static void record_name(const char *event, unsigned long begin, int result, int dirfd,
                        const char *path) {
  const unsigned long end = ticket();
  char full[8192] = "";
  if (path[0] != '/') {
    if (dirfd == AT_FDCWD) {
      if (!getcwd(full, 4096)) full[0] = 0;
    } else {
      fd_path(dirfd, full, 4096);
    }
    strcat(full, "/");
  }
  strncat(full, path, 4000);
  struct stat s;
  const int known = result == 0 && fstatat(dirfd, path, &s, AT_SYMLINK_NOFOLLOW) == 0;
  record(event, begin, end, result, known ? &s : NULL, full, NULL, 0);
}

static unsigned long before_naming(void) {
  if (name_delay) usleep(name_delay);
  return ticket();
}

int linkat(int olddirfd, const char *oldpath, int newdirfd, const char *newpath, int flags) {
  const unsigned long begin = before_naming();
  const int result = REAL(linkat)(olddirfd, oldpath, newdirfd, newpath, flags);
  record_name("linkat", begin, result, newdirfd, newpath);
  return result;
}

int rename(const char *oldpath, const char *newpath) {
  const unsigned long begin = before_naming();
  const int result = REAL(rename)(oldpath, newpath);
  record_name("rename", begin, result, AT_FDCWD, newpath);
  return result;
}

int renameat(int olddirfd, const char *oldpath, int newdirfd, const char *newpath) {
  const unsigned long begin = before_naming();
  const int result = REAL(renameat)(olddirfd, oldpath, newdirfd, newpath);
  record_name("rename", begin, result, newdirfd, newpath);
  return result;
}

int renameat2(int olddirfd, const char *oldpath, int newdirfd, const char *newpath,
              unsigned flags) {
  const unsigned long begin = before_naming();
  const int result = REAL(renameat2)(olddirfd, oldpath, newdirfd, newpath, flags);
  record_name("rename", begin, result, newdirfd, newpath);
  return result;
}

ssize_t write(int fd, const void *data, size_t size) {
  if (log_fd < 0 || fd == log_fd || !is_manifest(fd)) return REAL(write)(fd, data, size);
  struct stat s;
  char path[4096];
  const int known = fstat(fd, &s) == 0;
  fd_path(fd, path, sizeof path);
  const unsigned long begin = ticket();
  const ssize_t result = REAL(write)(fd, data, size);
  const unsigned long end = ticket();
  record("write", begin, end, result, known ? &s : NULL, path, data, result > 0 ? result : 0);
  return result;
}

static int traced_open(int (*real)(const char *, int, ...), const char *path, int flags,
                       va_list args) {
  if (no_tmpfile && (flags & O_TMPFILE) == O_TMPFILE) {
    errno = EOPNOTSUPP;
    return -1;
  }
  const int takes_mode = (flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE;
  const mode_t mode = takes_mode ? va_arg(args, mode_t) : 0;
  return real(path, flags, mode);
}

int open(const char *path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const int fd = traced_open(REAL(open), path, flags, args);
  va_end(args);
  return fd;
}

int open64(const char *path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const int fd = traced_open(REAL(open64), path, flags, args);
  va_end(args);
  return fd;
}

static int traced_openat(int (*real)(int, const char *, int, ...), int dirfd, const char *path,
                         int flags, va_list args) {
  if (no_tmpfile && (flags & O_TMPFILE) == O_TMPFILE) {
    errno = EOPNOTSUPP;
    return -1;
  }
  const int takes_mode = (flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE;
  const mode_t mode = takes_mode ? va_arg(args, mode_t) : 0;
  return real(dirfd, path, flags, mode);
}

int openat(int dirfd, const char *path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const int fd = traced_openat(REAL(openat), dirfd, path, flags, args);
  va_end(args);
  return fd;
}

int openat64(int dirfd, const char *path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const int fd = traced_openat(REAL(openat64), dirfd, path, flags, args);
  va_end(args);
  return fd;
}

/* By what the descriptor is: an unnamed file's keeps no path of its own. */
int close(int fd) {
  struct stat open_file, named;
  const int is_it = fail_close && fstat(fd, &open_file) == 0 && stat(fail_close, &named) == 0 &&
                    open_file.st_dev == named.st_dev && open_file.st_ino == named.st_ino;
  const int result = REAL(close)(fd);
  if (result != 0 || !is_it) return result;
  errno = EIO;
  return -1;
}
