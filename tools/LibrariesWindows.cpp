// On Windows: sqlwntm.dll from the DLL search path without the current
// folder, lobFetch.dll from lobfetch.exe's own folder, each by its full path.
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <vector>

#include "Libraries.h"
#include "TextWindows.h"

const char LibraryFileName[] = "lobFetch.dll";
const char LoadingHelp[] =
    "lobfetch.exe loads sqlwntm.dll from the DLL search path but the current folder (its "
    "own folder, Windows' folders, then PATH) and lobFetch.dll from its own folder.";
const char DatabaseHelp[] =
    "the database, as the client knows it; the client's connect string is DATABASE, or "
    "DATABASE/USER/PASSWORD with -u";

namespace {

constexpr WORD MachineI386 = 0x14c, MachineAmd64 = 0x8664;
#ifdef _WIN64
constexpr WORD ThisMachine = MachineAmd64, OtherMachine = MachineI386;
#else
constexpr WORD ThisMachine = MachineI386, OtherMachine = MachineAmd64;
#endif
constexpr int ThisBits = sizeof(void *) * 8, OtherBits = 96 - ThisBits;

// Reads `size` bytes at `offset`; false when the file is shorter.
bool ReadAt(HANDLE file, DWORD offset, void *out, DWORD size) {
  DWORD n = 0;
  return SetFilePointer(file, static_cast<LONG>(offset), nullptr, FILE_BEGIN) == offset &&
         ReadFile(file, out, size, &n, nullptr) && n == size;
}

enum class Image { Unreadable, NotPe, Pe };

// What a file's headers say it is: a PE image has "MZ", at 0x3c the offset
// of "PE\0\0", and after that the COFF header's Machine, put in *machine.
Image ReadImage(const std::wstring &path, WORD *machine) {
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                            nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return Image::Unreadable;
  unsigned char dos[2], pe[6];
  DWORD at = 0;
  const bool isPe = ReadAt(file, 0, dos, 2) && dos[0] == 'M' && dos[1] == 'Z' &&
                    ReadAt(file, 0x3c, &at, 4) && ReadAt(file, at, pe, 6) &&
                    std::memcmp(pe, "PE\0\0", 4) == 0;
  CloseHandle(file);
  if (!isPe) return Image::NotPe;
  *machine = static_cast<WORD>(pe[4] | pe[5] << 8);
  return Image::Pe;
}

// Why `file` (empty when it was not found) gave error 193. `needed` is the
// DLL to take instead of one of the other bitness.
std::string BadImage(const std::wstring &file, const char *needed) {
  WORD machine = 0;
  const Image image = file.empty() ? Image::Unreadable : ReadImage(file, &machine);
  const std::string name = Utf8(file);
  switch (image) {
    case Image::Unreadable:
      return "it is no DLL that this program can load";
    case Image::NotPe:
      return name + " is not a DLL";
    case Image::Pe:
      break;
  }
  if (machine == OtherMachine)
    return name + " is a " + std::to_string(OtherBits) + "-bit DLL (a " +
           std::to_string(ThisBits) + "-bit lobfetch.exe needs the " +
           std::to_string(ThisBits) + "-bit " + needed + ")";
  if (machine != ThisMachine) {
    char hex[8];
    std::snprintf(hex, sizeof hex, "0x%04x", machine);
    return name + " is a DLL for another processor (machine " + hex + ")";
  }
  return name + " is a damaged DLL";
}

// The line for a DLL that cannot be loaded: its name, the Windows error and
// the likely cause. `file` is the file that was tried, empty when none was
// found; `missing` the advice for a missing file.
std::string LoadFailure(const char *dll, DWORD code, const std::wstring &file,
                        const char *missing, const char *needed) {
  std::string cause;
  if (code == ERROR_MOD_NOT_FOUND)
    cause = file.empty() ? std::string("the file is missing (") + missing + ")"
                         : Utf8(file) + " is there, but a DLL it needs is missing";
  else if (code == ERROR_BAD_EXE_FORMAT)
    cause = BadImage(file, needed);
  else
    cause = "it cannot be loaded";
  return std::string("cannot load ") + dll + ": Windows error " +
         std::to_string(code) + ": " + cause;
}

// A function's address in `module` as a plain function pointer, or null.
void (*Find(HMODULE module, const char *name))() {
  return reinterpret_cast<void (*)()>(GetProcAddress(module, name));
}

// Whether `folder` is absolute, "C:\..." or "\\...": a relative one would
// be the current folder's.
bool IsAbsolute(const std::wstring &folder) {
  auto separator = [](wchar_t c) { return c == L'\\' || c == L'/'; };
  return (folder.size() >= 3 && folder[1] == L':' && separator(folder[2])) ||
         (folder.size() >= 2 && separator(folder[0]) && separator(folder[1]));
}

// The folders the client is looked for in, in the DLL search path's order
// without the current folder, ';' between them: lobfetch.exe's, Windows'
// own, then PATH's absolute ones.
std::wstring ClientFolders() {
  std::vector<wchar_t> path(32768);
  std::wstring folders;
  DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
  const std::wstring exe(path.data(), n < path.size() ? n : 0);
  const size_t slash = exe.find_last_of(L"\\/");
  if (slash != std::wstring::npos) folders = exe.substr(0, slash) + L";";
  for (UINT (WINAPI *folder)(LPWSTR, UINT) : {GetSystemDirectoryW, GetWindowsDirectoryW}) {
    n = folder(path.data(), static_cast<UINT>(path.size()));
    if (n > 0 && n < path.size()) folders += std::wstring(path.data(), n) + L";";
  }
  n = GetEnvironmentVariableW(L"PATH", path.data(), static_cast<DWORD>(path.size()));
  const std::wstring variable(path.data(), n < path.size() ? n : 0);
  for (size_t at = 0; at <= variable.size();) {
    size_t end = variable.find(L';', at);
    if (end == std::wstring::npos) end = variable.size();
    std::wstring folder = variable.substr(at, end - at);
    if (folder.size() >= 2 && folder.front() == L'"' && folder.back() == L'"')
      folder = folder.substr(1, folder.size() - 2);
    if (IsAbsolute(folder)) folders += folder + L";";
    at = end + 1;
  }
  return folders;
}

}  // namespace

lobFetchColumnFn LoadLobFetch(std::string *error) {
  std::vector<wchar_t> path(32768);
  const DWORD n = GetModuleFileNameW(nullptr, path.data(),
                                     static_cast<DWORD>(path.size()));
  std::wstring file(path.data(), n);
  const size_t slash = file.find_last_of(L"\\/");
  file = (slash == std::wstring::npos ? std::wstring(L".") : file.substr(0, slash)) +
         L"\\lobFetch.dll";
  HMODULE module = LoadLibraryW(file.c_str());
  if (!module) {
    const DWORD code = GetLastError();
    const bool there = GetFileAttributesW(file.c_str()) != INVALID_FILE_ATTRIBUTES;
    *error = LoadFailure("lobFetch.dll from lobfetch.exe's folder", code,
                         there ? file : L"", "put lobFetch.dll beside lobfetch.exe",
                         "lobFetch.dll");
    return nullptr;
  }
  void (*fetch)() = Find(module, "lobFetchColumn");
  if (!fetch) {
    *error = "lobFetch.dll has no function lobFetchColumn";
    return nullptr;
  }
  return reinterpret_cast<lobFetchColumnFn>(fetch);
}

// The client from the DLL search path where an installed client's folder is
// found (PATH), but never from the current folder: a sqlwntm.dll left in a
// downloads folder or on a share that lobfetch.exe is run from is not the
// client. It is looked for in ClientFolders and loaded by its full path,
// the DLLs it needs from its own folder first; the current folder, which
// the loader would look in for those, is taken out of its search.
bool LoadClient(Client *client, bool keyCalls, std::string *error) {
  SetDllDirectoryW(L"");
  std::vector<wchar_t> found(32768);
  const DWORD n = SearchPathW(ClientFolders().c_str(), L"sqlwntm.dll", nullptr,
                              static_cast<DWORD>(found.size()), found.data(), nullptr);
  const std::wstring file = n > 0 && n < found.size() ? found.data() : L"";
  HMODULE module = file.empty() ? nullptr
                                : LoadLibraryExW(file.c_str(), nullptr,
                                                 LOAD_WITH_ALTERED_SEARCH_PATH);
  if (!module) {
    const DWORD code = file.empty() ? ERROR_MOD_NOT_FOUND : GetLastError();
    *error = LoadFailure("sqlwntm.dll", code, file,
                         "put the database client's folder on PATH", "client");
    return false;
  }
  return ResolveClient([module](const char *name) { return Find(module, name); }, client,
                       keyCalls, "sqlwntm.dll", error);
}

const char ManualHelp[] = "The manual is docs/lobfetch.md, installed with lobfetch.";

bool SameDatabase(const std::string &a, const std::string &b) { return a == b; }
