// lobfetch's files on Windows, through the wide calls. A folder is held
// open for as long as a run works in it, without FILE_SHARE_DELETE, so that
// it cannot be renamed or replaced meanwhile; what is in it is opened with
// FILE_FLAG_OPEN_REPARSE_POINT and refused when it is a link (a reparse
// point). New files are made with CreateFile CREATE_NEW under a temporary
// name and put in place with MoveFileEx, which replaces a name in one step.
#include <windows.h>

#include <algorithm>
#include <cctype>
#include <cwchar>

#include "Files.h"
#include "FilesPlatform.h"
#include "TextWindows.h"

const char ReplacementHelp[] =
    "A replaced file keeps its attributes, security and streams (ReplaceFileW); a device "
    "such as NUL is written to.";

namespace {

// The system's text for `code`, "Windows error N: the text".
std::string WindowsError(DWORD code) {
  // In UTF-8, as every message is, whatever the code page.
  wchar_t text[512] = {};
  const DWORD n = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                 nullptr, code, 0, text, 512, nullptr);
  std::string said = Utf8(text, n);
  while (!said.empty() &&
         (said.back() == '.' || isspace(static_cast<unsigned char>(said.back()))))
    said.pop_back();
  return "Windows error " + std::to_string(code) + (said.empty() ? "" : ": " + said);
}

// Whether a wide path already has a prefix that the wide calls take as it
// is: \\?\ or a device's \\.\.
bool Prefixed(const std::wstring &wide) {
  return wide.rfind(L"\\\\?\\", 0) == 0 || wide.rfind(L"\\\\.\\", 0) == 0;
}

// `wide` absolute, as GetFullPathNameW makes it (in the current folder of
// its drive for "C:name"); empty when it cannot be.
std::wstring Absolute(const std::wstring &wide) {
  DWORD n = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
  std::wstring full(n, L'\0');
  n = n ? GetFullPathNameW(wide.c_str(), n, &full[0], nullptr) : 0;
  if (n == 0 || n >= full.size()) return std::wstring();
  full.resize(n);
  return full;
}

// A path as the wide calls take it, as long as Windows allows: absolute,
// with the \\?\ prefix (\\?\UNC\ for a share), so that no MAX_PATH applies.
// A device (\\.\NUL) and a path that has a prefix stay as they are.
std::wstring LongPath(const std::string &path) {
  const std::wstring wide = Utf16(path);
  if (Prefixed(wide)) return wide;
  const std::wstring full = Absolute(wide);
  if (full.empty()) return wide;
  if (Prefixed(full)) return full;
  if (full.rfind(L"\\\\", 0) == 0) return L"\\\\?\\UNC\\" + full.substr(2);
  return L"\\\\?\\" + full;
}

// `path` absolute, as GetFullPathNameW makes it, or as it is when it cannot
// be.
std::string FullPath(const std::string &path) {
  const std::wstring wide = Utf16(path);
  const std::wstring full = Prefixed(wide) ? std::wstring() : Absolute(wide);
  return full.empty() ? path : Utf8(full);
}

// Puts the file `from` in the place of the existing file `to` with
// ReplaceFileW, which keeps what `to` has beside its bytes: its attributes
// (hidden, say), security, streams and creation time. False when it did not
// (no file `to`, or a file system that cannot): `from` is then still there
// under its own name, for MoveFileEx to name. The attributes are given to
// `from` first as well, for a ReplaceFileW that keeps none (Wine's).
bool ReplaceExisting(const std::wstring &from, const std::wstring &to) {
  constexpr DWORD Kept = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE |
                         FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;
  const DWORD attributes = GetFileAttributesW(to.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY))
    return false;
  if (attributes & Kept) SetFileAttributesW(from.c_str(), attributes & Kept);
  return ReplaceFileW(to.c_str(), from.c_str(), nullptr, REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr,
                      nullptr) != 0;
}

HANDLE Handle(intptr_t handle) { return reinterpret_cast<HANDLE>(handle); }
intptr_t Stored(HANDLE handle) { return reinterpret_cast<intptr_t>(handle); }

constexpr DWORD ShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// A device (NUL, CON) or a pipe: nothing a new file could keep.
bool IsDevice(const std::string &path) {
  HANDLE h = CreateFileW(LongPath(path).c_str(), 0, ShareAll, nullptr, OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  const bool device = GetFileType(h) != FILE_TYPE_DISK;
  CloseHandle(h);
  return device;
}

EntryKind KindOf(DWORD attributes) {
  return attributes & FILE_ATTRIBUTE_REPARSE_POINT ? EntryKind::Link
         : attributes & FILE_ATTRIBUTE_DIRECTORY   ? EntryKind::Folder
                                                   : EntryKind::File;
}

// What the open handle `h` is: a link (reparse point), a folder, a regular
// file on a disk, or something else.
EntryKind KindOfHandle(HANDLE h) {
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(h, &info)) return EntryKind::Other;
  const EntryKind kind = KindOf(info.dwFileAttributes);
  return kind == EntryKind::File && GetFileType(h) != FILE_TYPE_DISK ? EntryKind::Other : kind;
}

// Opens `path` with `access` and `disposition`, never through a link, and
// keeps it only if it is a regular file. INVALID_HANDLE_VALUE with the last
// error set otherwise (ERROR_INVALID_NAME's text is not used: *notRegular
// tells).
HANDLE OpenRegular(const std::string &path, DWORD access, DWORD share, DWORD disposition,
                   DWORD flags, bool *notRegular) {
  *notRegular = false;
  HANDLE h = CreateFileW(LongPath(path).c_str(), access, share, nullptr, disposition,
                         flags | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (h == INVALID_HANDLE_VALUE || KindOfHandle(h) == EntryKind::File) return h;
  CloseHandle(h);
  *notRegular = true;
  return INVALID_HANDLE_VALUE;
}

std::string OpenError(bool notRegular) {
  return notRegular ? std::string(NoRegularFile) : SystemError();
}

}  // namespace

std::string SystemError() { return WindowsError(GetLastError()); }

std::string PathIn(const std::string &folder, const std::string &name) {
  const bool separated = !folder.empty() && (folder.back() == '\\' || folder.back() == '/');
  return separated ? folder + name : folder + "\\" + name;
}

// Windows has no signal for a file too large.
void SetUpFiles() {}

bool LookAt(const std::string &path, PathKind *kind, std::string *error) {
  const DWORD attributes = GetFileAttributesW(LongPath(path).c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES) {
    *kind = attributes & FILE_ATTRIBUTE_DIRECTORY ? PathKind::Folder : PathKind::Other;
    return true;
  }
  const DWORD code = GetLastError();
  if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND) {
    *kind = PathKind::Nothing;
    return true;
  }
  *error = Cannot(Failed::Use, path, WindowsError(code));
  return false;
}

bool MakeFolder(const std::string &path, std::string *error) {
  if (!CreateDirectoryW(LongPath(path).c_str(), nullptr) &&
      GetLastError() != ERROR_ALREADY_EXISTS) {
    *error = Cannot(Failed::MakeFolder, path, SystemError());
    return false;
  }
  return true;
}

bool Folder::Open(const std::string &path, std::string *error) {
  Close();
  path_ = path;
  HANDLE h = CreateFileW(LongPath(path).c_str(), FILE_LIST_DIRECTORY,
                         FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                         FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    *error = Cannot(Failed::UseFolder, path, SystemError());
    return false;
  }
  handle_ = Stored(h);
  return true;
}

bool Folder::OpenSubfolder(const std::string &name, Make make, Folder *sub, EntryKind *kind,
                           std::string *error) const {
  sub->Close();
  sub->path_ = PathOf(name);
  *kind = EntryKind::Folder;
  const std::wstring path = LongPath(sub->path_);
  if (make == Make::IfMissing && !CreateDirectoryW(path.c_str(), nullptr) &&
      GetLastError() != ERROR_ALREADY_EXISTS) {
    *error = Cannot(Failed::MakeFolder, sub->path_, SystemError());
    return false;
  }
  HANDLE h = CreateFileW(path.c_str(), FILE_LIST_DIRECTORY, FILE_SHARE_READ | FILE_SHARE_WRITE,
                         nullptr, OPEN_EXISTING,
                         FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    const DWORD code = GetLastError();
    if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND) *kind = EntryKind::Missing;
    *error = Cannot(Failed::ReadFolder, sub->path_, WindowsError(code));
    return false;
  }
  *kind = KindOfHandle(h);
  if (*kind != EntryKind::Folder) {
    CloseHandle(h);
    *error = Cannot(Failed::Use, sub->path_, *kind == EntryKind::Link ? LinkNotFolder : NoFolder);
    return false;
  }
  sub->handle_ = Stored(h);
  return true;
}

bool Folder::List(std::vector<FolderEntry> *entries, std::string *error) const {
  entries->clear();
  WIN32_FIND_DATAW found;
  HANDLE search = FindFirstFileW(LongPath(PathOf("*")).c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) {
    *error = Cannot(Failed::ReadFolder, path_, SystemError());
    return false;
  }
  do {
    const std::string name = Utf8(found.cFileName, wcslen(found.cFileName));
    if (name == "." || name == "..") continue;
    entries->push_back({name, KindOf(found.dwFileAttributes)});
  } while (FindNextFileW(search, &found));
  const DWORD code = GetLastError();
  FindClose(search);
  if (code == ERROR_NO_MORE_FILES) return true;
  *error = Cannot(Failed::ReadFolder, path_, WindowsError(code));
  return false;
}

EntryKind Folder::Look(const std::string &name, uint64_t *size) const {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesExW(LongPath(PathOf(name)).c_str(), GetFileExInfoStandard, &data)) {
    const DWORD code = GetLastError();
    return code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND ? EntryKind::Missing
                                                                        : EntryKind::Other;
  }
  *size = (uint64_t{data.nFileSizeHigh} << 32) | data.nFileSizeLow;
  return KindOf(data.dwFileAttributes);
}

void Folder::Remove(const std::string &name) const { DeleteFileW(LongPath(PathOf(name)).c_str()); }

// Each file of a batch was flushed before its name, its name written
// through: nothing is left to do.
bool Folder::SyncBatch(std::string *) const { return true; }

bool Folder::OpenLock(const std::string &name, bool exclusive, bool making, LockState *state,
                      std::string *error) {
  // Opened for writing whatever the lock, so that only those who may write
  // it lock it; without FILE_SHARE_DELETE, so that it keeps its name.
  bool notRegular;
  HANDLE h = OpenRegular(PathOf(name), GENERIC_READ | GENERIC_WRITE,
                         FILE_SHARE_READ | FILE_SHARE_WRITE, making ? OPEN_ALWAYS : OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL, &notRegular);
  if (h == INVALID_HANDLE_VALUE) {
    const DWORD code = GetLastError();
    if (!notRegular && !making && (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND)) {
      *state = LockState::Absent;
      return true;
    }
    if (!notRegular && !exclusive && (code == ERROR_ACCESS_DENIED || code == ERROR_WRITE_PROTECT)) {
      *state = LockState::NotPermitted;
      *error = Cannot(Failed::Lock, PathOf(name), WindowsError(code));
      return true;
    }
    *error = Cannot(Failed::Use, PathOf(name), OpenError(notRegular));
    return false;
  }
  // The lock goes with the handle, and with it when this closes.
  OVERLAPPED at = {};
  const DWORD flags = (exclusive ? LOCKFILE_EXCLUSIVE_LOCK : 0) | LOCKFILE_FAIL_IMMEDIATELY;
  if (!LockFileEx(h, flags, 0, 1, 0, &at)) {
    const DWORD code = GetLastError();
    CloseHandle(h);
    if (code == ERROR_LOCK_VIOLATION || code == ERROR_IO_PENDING) {
      *state = LockState::InUse;
      return true;
    }
    *error = Cannot(Failed::Lock, PathOf(name), WindowsError(code));
    return false;
  }
  lock_ = Stored(h);
  *state = LockState::Taken;
  return true;
}

namespace {

// What `path` is now to the file open as `held`, by the volume and the file
// index that GetFileInformationByHandle gives. What cannot be opened but is
// there (a sharing violation) is taken for the same file.
NameState StateOf(HANDLE held, const std::string &path) {
  BY_HANDLE_FILE_INFORMATION ours, theirs;
  if (!GetFileInformationByHandle(held, &ours)) return NameState::Same;
  HANDLE h = CreateFileW(LongPath(path).c_str(), 0, ShareAll, nullptr, OPEN_EXISTING,
                         FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    const DWORD code = GetLastError();
    return code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND ? NameState::Removed
                                                                        : NameState::Same;
  }
  const bool got = GetFileInformationByHandle(h, &theirs);
  CloseHandle(h);
  if (!got) return NameState::Same;
  const bool same = ours.dwVolumeSerialNumber == theirs.dwVolumeSerialNumber &&
                    ours.nFileIndexHigh == theirs.nFileIndexHigh &&
                    ours.nFileIndexLow == theirs.nFileIndexLow;
  if (!same) return NameState::Replaced;
  return ours.nNumberOfLinks > 0 ? NameState::Same : NameState::Removed;
}

}  // namespace

NameState Folder::LockFileState() const {
  return lock_ == -1 ? NameState::Same : StateOf(Handle(lock_), PathOf(lockName_));
}

bool WriteAll(intptr_t handle, const char *data, size_t size) {
  HANDLE out = Handle(handle);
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
intptr_t StandardOutput() { return Stored(GetStdHandle(STD_OUTPUT_HANDLE)); }

void CloseFile(intptr_t handle) {
  if (handle != -1) CloseHandle(Handle(handle));
}

uint64_t ProcessSeed() {
  FILETIME now;
  GetSystemTimeAsFileTime(&now);
  return (uint64_t{GetCurrentProcessId()} << 32) ^
         ((uint64_t{now.dwHighDateTime} << 32) | now.dwLowDateTime);
}

bool NewFile::Create(const std::string &path, const NewFileOptions &options,
                     std::string *error) {
  Discard();
  path_ = path;
  if (options.replacing && IsDevice(path)) {
    HANDLE out = CreateFileW(LongPath(path).c_str(), GENERIC_WRITE,
                             FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    if (out == INVALID_HANDLE_VALUE) return Fault(error);
    handle_ = Stored(out);
    inPlace_ = true;
    options_ = options;
    return true;
  }
  // Split once made absolute, as Windows reads it: "C:report.pdf" is in
  // the current folder of drive C:, not a stream of a file "C".
  const std::string full = FullPath(path);
  if (options.replacing) {
    const DWORD attributes = GetFileAttributesW(LongPath(full).c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
      *error = "'" + path + "' is a folder";
      return false;
    }
  }
  // The folder keeps its separator only where it is a root, "C:\\" or "\\".
  const size_t slash = full.find_last_of("\\/");
  const bool root = slash != std::string::npos && (slash == 0 || full[slash - 1] == ':');
  const std::string folder = slash == std::string::npos ? "."
                             : root                     ? full.substr(0, slash + 1)
                                                        : full.substr(0, slash);
  if (!own_.Open(folder, error)) return Fault(error);
  if (!Create(own_, full.substr(slash == std::string::npos ? 0 : slash + 1), options, error))
    return false;
  path_ = path;
  return true;
}

bool NewFile::Create(const Folder &folder, const std::string &name, const NewFileOptions &options,
                     std::string *error) {
  Begin(folder, name, options);
  // The next temporary name is tried when another process made the same.
  HANDLE file = INVALID_HANDLE_VALUE;
  for (int attempt = 0; file == INVALID_HANDLE_VALUE && attempt < 100; ++attempt) {
    temporary_ = TemporaryName(name);
    file = CreateFileW(LongPath(folder.PathOf(temporary_)).c_str(), GENERIC_WRITE, 0, nullptr,
                       CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE && GetLastError() != ERROR_FILE_EXISTS) break;
  }
  if (file == INVALID_HANDLE_VALUE) {
    temporary_.clear();
    return Fault(error);
  }
  handle_ = Stored(file);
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
  if ((sync && !FlushFileBuffers(Handle(handle_))) || !Close(error)) return Abandon(error);
  const std::wstring from = LongPath(folder_->PathOf(temporary_));
  const std::wstring to = LongPath(folder_->PathOf(name_));
  if (options_.replacing && ReplaceExisting(from, to)) {
    temporary_.clear();
    return true;
  }
  const DWORD flags = MOVEFILE_REPLACE_EXISTING | (sync ? MOVEFILE_WRITE_THROUGH : 0);
  if (!temporary_.empty() && !MoveFileExW(from.c_str(), to.c_str(), flags)) return Abandon(error);
  temporary_.clear();
  return true;
}

bool AppendFile::Open(const Folder &folder, const std::string &name, std::string *error) {
  Close();
  path_ = folder.PathOf(name);
  folder_ = &folder;
  name_ = name;
  bool notRegular;
  HANDLE file = OpenRegular(path_, FILE_APPEND_DATA, FILE_SHARE_READ, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, &notRegular);
  if (file == INVALID_HANDLE_VALUE) {
    *error = Cannot(Failed::Write, path_, OpenError(notRegular));
    return false;
  }
  handle_ = Stored(file);
  return true;
}

NameState AppendFile::FileState() const {
  return handle_ == -1 ? NameState::Same : StateOf(Handle(handle_), path_);
}

bool AppendFile::Sync(std::string *error) {
  if (FlushFileBuffers(Handle(handle_))) return true;
  *error = Cannot(Failed::Sync, path_, SystemError());
  return false;
}

bool InputFile::Open(const Folder &folder, const std::string &name, std::string *error) {
  Close();
  path_ = folder.PathOf(name);
  bool notRegular;
  HANDLE file = OpenRegular(path_, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING,
                            FILE_FLAG_SEQUENTIAL_SCAN, &notRegular);
  if (file == INVALID_HANDLE_VALUE) {
    *error = Cannot(Failed::Read, path_, OpenError(notRegular));
    return false;
  }
  handle_ = Stored(file);
  return true;
}

long long InputFile::Read(char *into, size_t size, std::string *error) {
  DWORD n = 0;
  const DWORD asked = static_cast<DWORD>(std::min<size_t>(size, 1u << 30));
  if (ReadFile(Handle(handle_), into, asked, &n, nullptr)) return n;
  *error = Cannot(Failed::Read, path_, SystemError());
  return -1;
}

const bool FileNamesIgnoreCase = true;

std::string PathAsTaken(const std::string &path) {
  std::string out;
  size_t start = 0;
  for (size_t at = 0; at <= path.size(); ++at) {
    if (at < path.size() && path[at] != '\\' && path[at] != '/') continue;
    std::string part = path.substr(start, at - start);
    if (part != "." && part != "..")
      while (!part.empty() && (part.back() == ' ' || part.back() == '.')) part.pop_back();
    out += part;
    if (at < path.size()) out += path[at];
    start = at + 1;
  }
  return out.empty() ? path : out;
}
