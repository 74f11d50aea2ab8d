// Natively: the new file made with mkstemp beside FILE, and put in FILE's
// place with rename(2), which replaces it in one step.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "Output.h"

namespace {

bool Fault(const char *file, int code, std::string *error) {
  *error = std::string("cannot write '") + file + "': " + std::strerror(code);
  return false;
}

// False with errno set on a fault; a short or interrupted write goes on.
bool WriteAll(int fd, const char *data, size_t size) {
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

// A device or a pipe: opened and written as it is.
bool WriteInPlace(const char *file, const char *data, size_t size,
                  std::string *error) {
  const int fd = open(file, O_WRONLY | O_TRUNC);
  if (fd < 0) return Fault(file, errno, error);
  const bool written = WriteAll(fd, data, size);
  const int code = errno;
  if (close(fd) != 0 && written) return Fault(file, errno, error);
  return written || Fault(file, code, error);
}

// The permissions the new file takes: a replaced file's own, or those a
// newly created file gets under the umask.
mode_t NewMode(const struct stat *old) {
  if (old) return old->st_mode & 0777;
  const mode_t mask = umask(0);
  umask(mask);
  return 0666 & ~mask;
}

}  // namespace

bool WriteValue(const char *file, const char *data, size_t size,
                std::string *error) {
  // A file-size limit then fails the write with EFBIG instead of ending the
  // program midway.
  signal(SIGXFSZ, SIG_IGN);
  if (!file) {
    if (WriteAll(STDOUT_FILENO, data, size)) return true;
    *error = std::string("cannot write to standard output: ") + std::strerror(errno);
    return false;
  }

  struct stat old;
  const bool exists = stat(file, &old) == 0;
  if (exists && !S_ISREG(old.st_mode)) return WriteInPlace(file, data, size, error);
  // Through a symbolic link, the file it names is replaced and the link kept.
  std::string target = file;
  if (char *real = exists ? realpath(file, nullptr) : nullptr) {
    target = real;
    std::free(real);
  }
  const size_t slash = target.rfind('/') + 1;  // 0 without a folder
  std::string temporary =
      target.substr(0, slash) + "." + target.substr(slash) + ".XXXXXX";
  const int fd = mkstemp(&temporary[0]);
  if (fd < 0) return Fault(file, errno, error);

  // Every byte on the disk before the rename, so that FILE never names a
  // file shorter than the value.
  bool ok = fchmod(fd, NewMode(exists ? &old : nullptr)) == 0 &&
            WriteAll(fd, data, size) && (fsync(fd) == 0 || errno == EINVAL);
  int code = errno;
  if (close(fd) != 0 && ok) {
    ok = false;
    code = errno;
  }
  if (ok && rename(temporary.c_str(), target.c_str()) != 0) {
    ok = false;
    code = errno;
  }
  if (ok) return true;
  unlink(temporary.c_str());
  return Fault(file, code, error);
}
