// On Windows: sqlwntm.dll from the DLL search path, lobFetch.dll from
// lobfetch.exe's own folder by its full path.
#include <windows.h>

#include <vector>

#include "Libraries.h"

namespace {

// The line for a DLL that cannot be loaded: its name, the Windows error and
// the likely cause. `missing` is the advice for a missing file, `needed` the
// DLL to take instead of one of the other bitness.
std::string LoadFailure(const char *dll, DWORD code, const char *missing,
                        const char *needed) {
  const std::string bits = sizeof(void *) == 4 ? "32" : "64";
  std::string cause;
  if (code == ERROR_MOD_NOT_FOUND)
    cause = std::string("the file or one of the DLLs it needs is missing (") +
            missing + ")";
  else if (code == ERROR_BAD_EXE_FORMAT)
    cause = "it is not a DLL of this program's bitness (a " + bits +
            "-bit lobfetch.exe needs the " + bits + "-bit " + needed + ")";
  else
    cause = "it cannot be loaded";
  return std::string("cannot load ") + dll + ": Windows error " +
         std::to_string(code) + ": " + cause;
}

// A function's address in `module` as a plain function pointer, or null.
void (*Find(HMODULE module, const char *name))() {
  return reinterpret_cast<void (*)()>(GetProcAddress(module, name));
}

// The client from the normal DLL search path, where an installed client's
// folder is found (PATH).
bool LoadClient(Client *client, std::string *error) {
  HMODULE module = LoadLibraryA("sqlwntm.dll");
  if (!module) {
    *error = LoadFailure("sqlwntm.dll", GetLastError(),
                         "put the database client's folder on PATH", "client");
    return false;
  }
  const char *missing =
      ResolveClient([module](const char *name) { return Find(module, name); }, client);
  if (missing) {
    *error = std::string("sqlwntm.dll has no function ") + missing +
             ": it is not the database client";
    return false;
  }
  return true;
}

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
    *error = LoadFailure("lobFetch.dll from lobfetch.exe's folder", GetLastError(),
                         "put lobFetch.dll beside lobfetch.exe", "lobFetch.dll");
    return nullptr;
  }
  void (*fetch)() = Find(module, "lobFetchColumn");
  if (!fetch) {
    *error = "lobFetch.dll has no function lobFetchColumn";
    return nullptr;
  }
  return reinterpret_cast<lobFetchColumnFn>(fetch);
}

}  // namespace

bool LoadLibraries(Libraries *libraries, std::string *error) {
  if (!LoadClient(&libraries->client, error)) return false;
  libraries->fetchColumn = LoadLobFetch(error);
  return libraries->fetchColumn != nullptr;
}
