// The few calls each platform's Files*.cpp gives the shared Files.cpp, on a
// file descriptor or HANDLE that the module opened (-1 is none). Not for
// use outside the module.
#ifndef LOBFETCH_TOOL_FILES_PLATFORM_H
#define LOBFETCH_TOOL_FILES_PLATFORM_H

#include <cstddef>
#include <cstdint>
#include <string>

// Every byte written, with the system's error set on a fault.
bool WriteAll(intptr_t handle, const char *data, size_t size);
// The handle of standard output.
intptr_t StandardOutput();
void CloseFile(intptr_t handle);

// A number that differs between processes, which TemporaryName starts from.
uint64_t ProcessSeed();

// What a failed call on a path was to do.
enum class Failed {
  Use, UseFolder, MakeFolder, WriteIn, ReadFolder, Read, Write, Sync, SyncFiles, Lock
};
// "cannot <what> 'PATH': " and `why`: every failure on a path, in the same
// words on every platform.
std::string Cannot(Failed what, const std::string &path, const std::string &why);
// The module's own reasons for refusing what is at a path.
extern const char NoRegularFile[], LinkNotFolder[], NoFolder[];

#endif  // LOBFETCH_TOOL_FILES_PLATFORM_H
