// Natively: the client libsqlwntm.so and then liblobFetch.so, both with
// dlopen. liblobFetch.so needs libsqlwntm.so; the loader takes the client
// already loaded, by its soname libsqlwntm.so, for that.
#include <dlfcn.h>
#include <limits.h>
#include <link.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <vector>

#include "Libraries.h"
#include "Text.h"

// The library folder relative to the program's, as installed.
#ifndef LOBFETCH_LIBDIR_FROM_BINDIR
#define LOBFETCH_LIBDIR_FROM_BINDIR "../lib"
#endif

const char LibraryFileName[] = "liblobFetch.so";
const char LoadingHelp[] =
    "The database client, libsqlwntm.so, is loaded when lobfetch runs, from the first "
    "folder that holds it of: those on LD_LIBRARY_PATH (for a client of your own); the "
    "SQLite client's, which lobfetch comes with (installed, the library folder beside "
    "bin/); the system's library folders and the loader's cache. liblobFetch.so is taken "
    "from lobfetch's own folder, the library folder beside it, or the build tree's.";
const char DatabaseHelp[] =
    "the database; the client's connect string is DATABASE, or DATABASE/USER/PASSWORD with "
    "-u (over the SQLite client, the path of an existing database file, opened read-only and "
    "never created; USER and the password are not checked)";

namespace {

const char ClientName[] = "libsqlwntm.so";
const char *const LibraryName = LibraryFileName;

// The folder this program was started from, without a trailing slash, as
// the kernel has it: absolute, with no symbolic link in it.
std::string ProgramDirectory() {
  std::vector<char> path(PATH_MAX + 1);
  const ssize_t n = readlink("/proc/self/exe", path.data(), PATH_MAX);
  if (n <= 0) return ".";
  std::string self(path.data(), static_cast<size_t>(n));
  const size_t slash = self.rfind('/');
  return slash == std::string::npos ? "." : self.substr(0, std::max<size_t>(slash, 1));
}

// `dir` joined with the relative `path`, each ".." taking off a folder.
// Lexically, which is right for the program's folder, as it holds no link.
std::string Join(std::string dir, const std::string &path) {
  size_t at = 0;
  while (at < path.size()) {
    const size_t end = std::min(path.find('/', at), path.size());
    const std::string part = path.substr(at, end - at);
    if (part == "..") {
      const size_t slash = dir.rfind('/');
      dir = slash == 0 || slash == std::string::npos ? "/" : dir.substr(0, slash);
    } else if (!part.empty() && part != ".") {
      dir += (dir.back() == '/' ? "" : "/") + part;
    }
    at = end + 1;
  }
  return dir;
}

// Adds `folder` to `folders` unless it is there already.
void AddOnce(std::vector<std::string> *folders, const std::string &folder) {
  for (const std::string &f : *folders)
    if (f == folder) return;
  folders->push_back(folder);
}

// The folders the loader searches for a library this program needs, in
// its order (LD_LIBRARY_PATH, the program's run path, the system's), each
// once, as real paths where they exist.
std::vector<std::string> SearchFolders() {
  std::vector<std::string> folders;
  void *self = dlopen(nullptr, RTLD_NOW);
  Dl_serinfo size;
  if (!self || dlinfo(self, RTLD_DI_SERINFOSIZE, &size) != 0) return folders;
  std::unique_ptr<char[]> room(new char[size.dls_size]);
  Dl_serinfo *info = reinterpret_cast<Dl_serinfo *>(room.get());
  *info = size;
  if (dlinfo(self, RTLD_DI_SERINFO, info) != 0) return folders;
  for (unsigned i = 0; i < info->dls_cnt; ++i) {
    const char *name = info->dls_serpath[i].dls_name;
    char *real = realpath(name, nullptr);
    AddOnce(&folders, real ? real : name);
    std::free(real);
  }
  return folders;
}

// Where a library dlopen loaded came from.
std::string LoadedFrom(void *library, const char *name) {
  link_map *map = nullptr;
  if (dlinfo(library, RTLD_DI_LINKMAP, &map) == 0 && map && map->l_name[0])
    return map->l_name;
  return name;
}

void (*Find(void *library, const char *name))() {
  return reinterpret_cast<void (*)()>(dlsym(library, name));
}

}  // namespace

// liblobFetch.so by its full path, from the first of: the program's folder,
// the installed library folder, ../lib and .. (the build tree).
lobFetchColumnFn LoadLobFetch(std::string *error) {
  const std::string dir = ProgramDirectory();
  std::vector<std::string> folders;
  for (const char *relative : {".", LOBFETCH_LIBDIR_FROM_BINDIR, "../lib", ".."})
    AddOnce(&folders, Join(dir, relative));
  for (const std::string &folder : folders) {
    const std::string file = Join(folder, LibraryName);
    if (access(file.c_str(), F_OK) != 0) continue;
    void *library = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!library) {
      *error = std::string("cannot load ") + dlerror();
      return nullptr;
    }
    void (*fetch)() = Find(library, "lobFetchColumn");
    if (!fetch) {
      *error = file + " has no function lobFetchColumn";
      return nullptr;
    }
    return reinterpret_cast<lobFetchColumnFn>(fetch);
  }
  *error = std::string("cannot load ") + LibraryName + ": not found in " +
           Joined(folders, "or") + "; put it beside lobfetch or in " +
           Join(dir, LOBFETCH_LIBDIR_FROM_BINDIR);
  return nullptr;
}

// The client from the first folder that holds it of those the loader
// searches for this program, by its full path, else by name from the
// loader's cache. The loader's own search by name would miss the run path
// when a sanitizer or a preloaded library stands between lobfetch and
// dlopen, as dlopen takes the run path of its caller. The build gives
// lobfetch a run path: in the build tree the SQLite client's folder (never
// the scripted client's, another libsqlwntm.so), installed ../lib, where
// the SQLite client is installed. The order is then a client in a folder
// on LD_LIBRARY_PATH, so that a real client is taken over the SQLite one
// without touching the install; the one lobfetch came with; the system's.
bool LoadClient(Client *client, bool keyCalls, std::string *error) {
  const std::vector<std::string> folders = SearchFolders();
  void *library = nullptr;
  bool found = false;
  for (const std::string &folder : folders) {
    const std::string file = Join(folder, ClientName);
    if (access(file.c_str(), F_OK) != 0) continue;
    found = true;
    library = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    break;
  }
  if (!found) library = dlopen(ClientName, RTLD_NOW | RTLD_LOCAL);
  if (!library) {
    if (found)  // there, but it cannot be loaded: the loader says why
      *error = std::string("cannot load ") + ClientName +
               ", the database client: " + dlerror();
    else
      *error = std::string("cannot load ") + ClientName +
               ", the database client: not found in " +
               (folders.empty() ? std::string("the loader's folders") : Joined(folders, "or")) +
               ", nor in the loader's cache; put the folder that holds it on "
               "LD_LIBRARY_PATH";
    return false;
  }
  return ResolveClient([library](const char *name) { return Find(library, name); }, client,
                       keyCalls, LoadedFrom(library, ClientName), error);
}

const char ManualHelp[] =
    "The manual: man lobfetch, and docs/lobfetch.md, installed with lobfetch.";

bool SameDatabase(const std::string &a, const std::string &b) {
  if (a == b) return true;
  std::error_code error;
  return std::filesystem::is_regular_file(a, error) &&
         std::filesystem::is_regular_file(b, error) && std::filesystem::equivalent(a, b, error) &&
         !error;
}
