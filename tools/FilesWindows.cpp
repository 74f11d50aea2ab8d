// lobfetch's files on Windows: new files made with CreateFile CREATE_NEW
// under a temporary name and put in place with MoveFileEx, which replaces a
// file in one step.
#include <windows.h>

#include <algorithm>
#include <cctype>

#include "Files.h"
#include "FilesPlatform.h"

const char ReplacementHelp[] = "A device such as NUL is written to.";

namespace {

// The system's text for `code`, "Windows error N: the text".
std::string WindowsError(DWORD code) {
  char text[512] = {};
  const DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                 nullptr, code, 0, text, sizeof text, nullptr);
  std::string said(text, n);
  while (!said.empty() &&
         (said.back() == '.' || isspace(static_cast<unsigned char>(said.back()))))
    said.pop_back();
  return "Windows error " + std::to_string(code) + (said.empty() ? "" : ": " + said);
}


HANDLE Handle(intptr_t handle) { return reinterpret_cast<HANDLE>(handle); }

// A device (NUL, CON) or a pipe: nothing a new file could keep.
bool IsDevice(const std::string &path) {
  HANDLE h = CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                         nullptr, OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  const bool device = GetFileType(h) != FILE_TYPE_DISK;
  CloseHandle(h);
  return device;
}

}  // namespace

std::string SystemError() { return WindowsError(GetLastError()); }

std::string PathIn(const std::string &folder, const std::string &name) {
  return folder + "\\" + name;
}

bool LookAt(const std::string &path, PathKind *kind, std::string *error) {
  const DWORD attributes = GetFileAttributesA(path.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES) {
    *kind = attributes & FILE_ATTRIBUTE_DIRECTORY ? PathKind::Folder : PathKind::Other;
    return true;
  }
  const DWORD code = GetLastError();
  if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND) {
    *kind = PathKind::Nothing;
    return true;
  }
  *error = "cannot use '" + path + "': " + WindowsError(code);
  return false;
}

bool MakeFolder(const std::string &path, std::string *error) {
  if (!CreateDirectoryA(path.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) {
    *error = "cannot make the folder '" + path + "': " + SystemError();
    return false;
  }
  return true;
}

std::vector<FolderEntry> FolderEntries(const std::string &folder) {
  std::vector<FolderEntry> entries;
  WIN32_FIND_DATAA found;
  HANDLE search = FindFirstFileA(PathIn(folder, "*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return entries;
  do {
    const std::string name = found.cFileName;
    if (name == "." || name == "..") continue;
    const DWORD attributes = found.dwFileAttributes;
    entries.push_back({name, attributes & FILE_ATTRIBUTE_REPARSE_POINT ? EntryKind::Other
                             : attributes & FILE_ATTRIBUTE_DIRECTORY   ? EntryKind::Folder
                                                                       : EntryKind::File});
  } while (FindNextFileA(search, &found));
  FindClose(search);
  return entries;
}

// Each file of a batch was flushed before its name, its name written
// through: nothing is left to do.
bool SyncBatch(const std::string &, std::string *) { return true; }

// Windows has no signal for a file too large.
void SetUpFiles() {}

bool WriteAll(intptr_t handle, const char *data, size_t size) {
  HANDLE out = reinterpret_cast<HANDLE>(handle);
  while (size > 0) {
    DWORD n = 0;
    const DWORD chunk = static_cast<DWORD>(std::min<size_t>(size, 1u << 30));
    if (!WriteFile(out, data, chunk, &n, nullptr)) return false;
    if (n == 0) {
      SetLastError(ERROR_WRITE_FAULT);
      return false;
    }
    data += n;
    size -= n;
  }
  return true;
}

// Through the handle, not the C runtime's text mode.
intptr_t StandardOutput() { return reinterpret_cast<intptr_t>(GetStdHandle(STD_OUTPUT_HANDLE)); }

void CloseFile(intptr_t handle) {
  if (handle != -1) CloseHandle(Handle(handle));
}

bool FileSize(const std::string &path, uint64_t *size) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data) ||
      (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
    return false;
  *size = (uint64_t{data.nFileSizeHigh} << 32) | data.nFileSizeLow;
  return true;
}

bool PathExists(const std::string &path) {
  return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

void RemoveFile(const std::string &path) { DeleteFileA(path.c_str()); }

uint64_t ProcessSeed() {
  FILETIME now;
  GetSystemTimeAsFileTime(&now);
  return (uint64_t{GetCurrentProcessId()} << 32) ^
         ((uint64_t{now.dwHighDateTime} << 32) | now.dwLowDateTime);
}

bool NewFile::Create(const std::string &path, const NewFileOptions &options,
                     std::string *error) {
  Discard();
  path_ = target_ = path;
  options_ = options;
  if (options.replacing && IsDevice(path)) {
    HANDLE out = CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                             nullptr, OPEN_EXISTING, 0, nullptr);
    if (out == INVALID_HANDLE_VALUE) return Fault(error);
    handle_ = reinterpret_cast<intptr_t>(out);
    inPlace_ = true;
    return true;
  }
  // The next temporary name is tried when another process made the same.
  HANDLE file = INVALID_HANDLE_VALUE;
  for (int attempt = 0; file == INVALID_HANDLE_VALUE && attempt < 100; ++attempt) {
    temporary_ = TemporaryName(path);
    file = CreateFileA(temporary_.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE && GetLastError() != ERROR_FILE_EXISTS) break;
  }
  if (file == INVALID_HANDLE_VALUE) {
    temporary_.clear();
    return Fault(error);
  }
  handle_ = reinterpret_cast<intptr_t>(file);
  return true;
}

bool NewFile::Close(std::string *error) {
  HANDLE file = Handle(handle_);
  handle_ = -1;
  return CloseHandle(file) || Fault(error);
}

bool NewFile::Publish(std::string *error) {
  if (inPlace_) {
    inPlace_ = false;
    return Close(error);
  }
  // Windows has no call that syncs a batch of files: each is flushed itself.
  const bool sync = options_.durability != Durability::None;
  const DWORD flags = MOVEFILE_REPLACE_EXISTING | (sync ? MOVEFILE_WRITE_THROUGH : 0);
  if ((sync && !FlushFileBuffers(Handle(handle_))) || !Close(error) ||
      !MoveFileExA(temporary_.c_str(), target_.c_str(), flags))
    return Abandon(error);
  temporary_.clear();
  return true;
}

bool AppendFile::Open(const std::string &path, std::string *error) {
  Close();
  path_ = path;
  HANDLE file = CreateFileA(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    *error = CannotWrite(path);
    return false;
  }
  handle_ = reinterpret_cast<intptr_t>(file);
  return true;
}

bool AppendFile::Sync(std::string *error) {
  if (FlushFileBuffers(Handle(handle_))) return true;
  *error = "cannot sync '" + path_ + "': " + SystemError();
  return false;
}

bool InputFile::Open(const std::string &path, std::string *error) {
  Close();
  path_ = path;
  HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                            nullptr, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    *error = "cannot read '" + path + "': " + SystemError();
    return false;
  }
  handle_ = reinterpret_cast<intptr_t>(file);
  return true;
}

long long InputFile::Read(char *into, size_t size, std::string *error) {
  DWORD n = 0;
  const DWORD asked = static_cast<DWORD>(std::min<size_t>(size, 1u << 30));
  if (ReadFile(Handle(handle_), into, asked, &n, nullptr)) return n;
  *error = "cannot read '" + path_ + "': " + SystemError();
  return -1;
}

