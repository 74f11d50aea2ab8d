// What lobfetch's files do the same way on every platform.
#include "Files.h"

#include <atomic>

#include "FilesPlatform.h"
#include "Limits.h"

namespace {

bool IsTemporaryDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z'); }

}  // namespace

std::string TemporaryName(const std::string &name) {
  static const char Digits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
  // Each call takes the next number, so no two names of this process meet;
  // starting from the seed keeps them apart from other processes' names.
  static std::atomic<uint64_t> next{ProcessSeed()};
  uint64_t unique = next++;
  std::string ending = TemporaryMark;
  // Writes the number in base 36, lowest digit first and padded with zeros: 37 becomes
  // "1100000000".
  for (size_t i = 0; i < TemporaryDigits; ++i, unique /= 36) ending += Digits[unique % 36];
  return name + ending;
}

bool IsTemporaryName(const std::string &name) {
  // Searches from the end because the final name in front may contain the mark itself. The length
  // check then requires exactly one full ending after it.
  const size_t at = name.rfind(TemporaryMark);
  if (at == std::string::npos || name.size() - at != TemporaryEndingBytes) return false;
  for (size_t i = at + sizeof TemporaryMark - 1; i < name.size(); ++i)
    if (!IsTemporaryDigit(name[i])) return false;
  return true;
}

const char NoRegularFile[] = "it is no regular file";
const char LinkNotFolder[] = "it is a link, not a folder";
const char NoFolder[] = "it is no folder";

std::string Cannot(Failed what, const std::string &path, const std::string &why) {
  const char *doing = "use";
  switch (what) {
    case Failed::Use: break;
    case Failed::UseFolder: doing = "use the folder"; break;
    case Failed::MakeFolder: doing = "make the folder"; break;
    case Failed::WriteIn: doing = "write in"; break;
    case Failed::ReadFolder: doing = "read the folder"; break;
    case Failed::Read: doing = "read"; break;
    case Failed::Write: doing = "write"; break;
    case Failed::Sync: doing = "sync"; break;
    case Failed::SyncFiles: doing = "sync the files in"; break;
    case Failed::Lock: doing = "lock"; break;
  }
  return std::string("cannot ") + doing + " '" + path + "': " + why;
}

bool Folder::TakeLock(const std::string &name, Lock how, Make make, LockState *state,
                      std::string *error) {
  CloseFile(lock_);
  lock_ = -1;
  lockName_ = name;
  return OpenLock(name, how == Lock::Exclusive, make == Make::IfMissing, state, error);
}

std::string NotRegularFile(const std::string &path, bool reading) {
  return Cannot(reading ? Failed::Read : Failed::Use, path, NoRegularFile);
}

std::string CannotWrite(const std::string &path) {
  return Cannot(Failed::Write, path, SystemError());
}

bool WriteStandardOutput(const char *data, size_t size, std::string *error) {
  if (WriteAll(StandardOutput(), data, size)) return true;
  *error = "cannot write to standard output: " + SystemError();
  return false;
}

bool NewFile::Write(const char *data, size_t size, std::string *error) {
  // A failed write only reports; the unfinished file stays until Discard.
  return WriteAll(handle_, data, size) || Fault(error);
}

bool AppendFile::Append(const char *data, size_t size, std::string *error) {
  if (WriteAll(handle_, data, size)) return true;
  *error = CannotWrite(path_);
  return false;
}

void NewFile::Discard() {
  CloseFile(handle_);
  handle_ = -1;
  // Removed through the folder, which must therefore still be open. Clearing the name afterwards
  // makes a second Discard remove nothing.
  if (!temporary_.empty()) folder_->Remove(temporary_);
  temporary_.clear();
  inPlace_ = false;
}

void Folder::Close() {
  CloseFile(lock_);
  // The lock file goes first, so the folder's own handle outlasts the lock.
  CloseFile(handle_);
  lock_ = handle_ = -1;
}

void AppendFile::Close() {
  CloseFile(handle_);
  handle_ = -1;
}

bool InputFile::ReadAll(size_t most, std::string *text, std::string *error) {
  text->clear();
  char chunk[SmallReadBytes];
  for (long long n; text->size() <= most && (n = Read(chunk, sizeof chunk, error)) != 0;) {
    if (n < 0) return false;
    text->append(chunk, static_cast<size_t>(n));
  }
  return true;
}

void InputFile::Close() {
  CloseFile(handle_);
  handle_ = -1;
}

void NewFile::Begin(const Folder &folder, const std::string &name,
                    const NewFileOptions &options) {
  // Has to come before the assignments, because it removes the previous temporary file through the
  // old folder_.
  Discard();
  folder_ = &folder;
  name_ = name;
  path_ = folder.PathOf(name);
  options_ = options;
}

bool NewFile::Fault(std::string *error) {
  *error = CannotWrite(path_);
  return false;
}

bool NewFile::Abandon(std::string *error) {
  // The message is made first, since closing and removing the file could replace the system's last
  // error.
  Fault(error);
  Discard();
  return false;
}
