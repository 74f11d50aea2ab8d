// Natively: liblobFetch.so by dlopen, from the first of the folders it is
// found in.
#include <dlfcn.h>
#include <limits.h>
#include <unistd.h>

#include <vector>

#include "Libraries.h"

#ifndef LOBFETCH_INSTALL_LIBDIR
#define LOBFETCH_INSTALL_LIBDIR "lib"
#endif

namespace {

// The folder this program was started from, without a trailing slash.
std::string ProgramDirectory() {
  std::vector<char> path(PATH_MAX + 1);
  const ssize_t n = readlink("/proc/self/exe", path.data(), PATH_MAX);
  if (n <= 0) return ".";
  std::string self(path.data(), static_cast<size_t>(n));
  const size_t slash = self.rfind('/');
  return slash == std::string::npos ? "." : self.substr(0, slash);
}

// Looks next to the program, in ../lib (installed) and in .. (the build
// tree).
lobFetchColumnFn LoadLobFetch(std::string *error) {
  const std::string dir = ProgramDirectory();
  const std::string places[] = {
      dir + "/liblobFetch.so",
      dir + "/../" LOBFETCH_INSTALL_LIBDIR "/liblobFetch.so",
      dir + "/../lib/liblobFetch.so", dir + "/../liblobFetch.so"};
  for (const std::string &file : places) {
    if (access(file.c_str(), F_OK) != 0) continue;
    void *library = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!library) {
      *error = std::string("cannot load ") + dlerror();
      return nullptr;
    }
    void *symbol = dlsym(library, "lobFetchColumn");
    if (!symbol) {
      *error = file + " has no lobFetchColumn";
      return nullptr;
    }
    return reinterpret_cast<lobFetchColumnFn>(symbol);
  }
  *error = "liblobFetch.so not found next to the program, in ../" +
           std::string(LOBFETCH_INSTALL_LIBDIR) + ", ../lib or .. (from " +
           dir + ")";
  return nullptr;
}

}  // namespace

// The client is the libsqlwntm.so this program is linked with, found by the
// loader.
bool LoadLibraries(Libraries *libraries, std::string *error) {
  libraries->client =
      Client{&sqlcnc, &sqldis, &sqlcom, &sqlexe, &sqlfet, &sqlgls, &sqlerr};
  libraries->fetchColumn = LoadLobFetch(error);
  return libraries->fetchColumn != nullptr;
}
