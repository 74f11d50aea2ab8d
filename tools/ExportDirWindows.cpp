// ExportDir on Windows: CreateFile with CREATE_NEW for new files, and
// MoveFileEx with MOVEFILE_REPLACE_EXISTING to give them their names.
#include <windows.h>

#include <string>

#include "ExportDir.h"

namespace {

// GetLastError holds the code of this thread's latest failure, so callers come here directly after
// the failed call.
bool Fault(const std::string &what, std::string *error) {
  *error = what + ": Windows error " + std::to_string(GetLastError());
  return false;
}

}  // namespace

bool ExportDir::Usable(std::string *error) const {
  const std::string &path = path_;
  const DWORD attributes = GetFileAttributesA(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    const DWORD code = GetLastError();
    // A missing folder or a missing parent both pass here. The missing parent shows up later, when
    // CreateDirectoryA in Make fails.
    if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND) return true;
    return Fault("cannot use '" + path + "'", error);
  }
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) return true;
  *error = "'" + path + "' is not a folder";
  return false;
}

bool ExportDir::Make(std::string *error) const {
  const std::string &path = path_;
  if (!Usable(error)) return false;
  // An existing folder is accepted, whether it was there at the Usable check or appeared since.
  if (!CreateDirectoryA(path.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS)
    return Fault("cannot make the folder '" + path + "'", error);
  return true;
}

std::string ExportDir::PathOf(const std::string &name) const { return path_ + "\\" + name; }

std::vector<std::string> ExportDir::Names() const {
  std::vector<std::string> names;
  WIN32_FIND_DATAA found;
  // The first match is already in `found` when the search opens, so the loop handles an entry
  // before asking for the next one.
  HANDLE search = FindFirstFileA(PathOf("*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return names;
  do {
    // The attribute test leaves out subfolders, and with them "." and "..".
    if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) names.push_back(found.cFileName);
  } while (FindNextFileA(search, &found));
  FindClose(search);
  return names;
}

bool ExportDir::SizeOf(const std::string &name, uint64_t *size) const {
  WIN32_FILE_ATTRIBUTE_DATA data;
  // The size arrives as two 32-bit halves, and the high one is widened before the shift so that no
  // bits are lost. High 1 and low 5 give 4294967301. *size is untouched on false.
  if (!GetFileAttributesExA(PathOf(name).c_str(), GetFileExInfoStandard, &data) ||
      (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
    return false;
  *size = (uint64_t{data.nFileSizeHigh} << 32) | data.nFileSizeLow;
  return true;
}

bool ExportDir::Exists(const std::string &name) const {
  return GetFileAttributesA(PathOf(name).c_str()) != INVALID_FILE_ATTRIBUTES;
}

void ExportDir::Remove(const std::string &name) const { DeleteFileA(PathOf(name).c_str()); }

bool ExportDir::Rename(const std::string &from, const std::string &to,
                       std::string *error) const {
  // Without the replace flag the move would fail when `to` exists. Both paths lie in the same
  // folder.
  if (MoveFileExA(PathOf(from).c_str(), PathOf(to).c_str(), MOVEFILE_REPLACE_EXISTING))
    return true;
  return Fault("cannot rename '" + PathOf(from) + "' to '" + to + "'", error);
}

bool NewFile::Create(const ExportDir &dir, const std::string &temporaryName,
                     std::string *error) {
  Discard();
  // The share mode of 0 keeps others from opening the file until it is closed. CREATE_NEW fails if
  // the name is taken.
  HANDLE file = CreateFileA(dir.PathOf(temporaryName).c_str(), GENERIC_WRITE, 0, nullptr,
                            CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE)
    return Fault("cannot write '" + dir.PathOf(temporaryName) + "'", error);
  // Set only after the file was made, so that a failed Create leaves Discard nothing to remove and
  // another file of that name survives.
  dir_ = &dir;
  name_ = temporaryName;
  handle_ = reinterpret_cast<intptr_t>(file);
  return true;
}

bool NewFile::Write(const char *data, size_t size, std::string *error) {
  while (size > 0) {
    // WriteFile counts in 32 bits, so a larger size_t is split into pieces of at most 1 GiB. A
    // size of 0x50000000 goes out as 0x40000000 and then 0x10000000.
    const DWORD n = size > 0x40000000 ? 0x40000000 : static_cast<DWORD>(size);
    DWORD written = 0;
    // Success with zero bytes written is treated as a failure too, since the loop would otherwise
    // never advance.
    if (!WriteFile(reinterpret_cast<HANDLE>(handle_), data, n, &written, nullptr) || !written)
      return Fault("cannot write '" + dir_->PathOf(name_) + "'", error);
    data += written;
    size -= written;
  }
  return true;
}

bool NewFile::Close(std::string *error) {
  HANDLE file = reinterpret_cast<HANDLE>(handle_);
  // Reset first, so that a Discard after a failed CloseHandle does not close the same handle
  // twice.
  handle_ = -1;
  if (CloseHandle(file)) return true;
  return Fault("cannot write '" + dir_->PathOf(name_) + "'", error);
}

bool NewFile::Commit(const std::string &name, std::string *error) {
  // The order matters: the file was opened without sharing, so it cannot be renamed while its
  // handle is open. If either step fails, dir_ is still set and Discard removes the temporary
  // file.
  if (!Close(error) || !dir_->Rename(name_, name, error)) {
    Discard();
    return false;
  }
  dir_ = nullptr;
  return true;
}

void NewFile::Discard() {
  if (!dir_) return;
  // Closing has to precede Remove, because DeleteFileA fails on a file that is still open without
  // delete sharing. After a failed Commit the handle is already -1 and only the removal remains.
  if (handle_ != -1) CloseHandle(reinterpret_cast<HANDLE>(handle_));
  handle_ = -1;
  dir_->Remove(name_);
  dir_ = nullptr;
}
