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

bool Fault(const std::string &what, std::string *error) {
  *error = what + ": " + std::strerror(errno);
  return false;
}

}  // namespace

bool ExportDir::Usable(std::string *error) const {
  const std::string &path = path_;
  struct stat s;
  if (stat(path.c_str(), &s) != 0) {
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
  if (mkdir(path.c_str(), 0777) != 0 && errno != EEXIST)
    return Fault("cannot make the folder '" + path + "'", error);
  if (access(path.c_str(), W_OK | X_OK) != 0)
    return Fault("cannot write in '" + path + "'", error);
  return true;
}

std::string ExportDir::PathOf(const std::string &name) const { return path_ + "/" + name; }

std::vector<std::string> ExportDir::Names() const {
  std::vector<std::string> names;
  if (DIR *d = opendir(path_.c_str())) {
    while (const dirent *e = readdir(d)) {
      struct stat s;
      if (stat(PathOf(e->d_name).c_str(), &s) == 0 && S_ISREG(s.st_mode))
        names.push_back(e->d_name);
    }
    closedir(d);
  }
  return names;
}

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
  Discard();
  const int fd = open(dir.PathOf(temporaryName).c_str(),
                      O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) return Fault("cannot write '" + dir.PathOf(temporaryName) + "'", error);
  dir_ = &dir;
  name_ = temporaryName;
  handle_ = fd;
  return true;
}

bool NewFile::Write(const char *data, size_t size, std::string *error) {
  while (size > 0) {
    const ssize_t n = write(static_cast<int>(handle_), data, size);
    if (n < 0) {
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
  handle_ = -1;
  if (close(fd) == 0) return true;
  return Fault("cannot write '" + dir_->PathOf(name_) + "'", error);
}

void NewFile::Discard() {
  if (!dir_) return;
  if (handle_ >= 0) close(static_cast<int>(handle_));
  handle_ = -1;
  dir_->Remove(name_);
  dir_ = nullptr;
}
