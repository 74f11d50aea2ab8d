// The few calls each platform's Files*.cpp gives the shared Files.cpp, on a
// file descriptor or HANDLE that the module opened (-1 is none). Not for
// use outside the module.
#ifndef LOBFETCH_TOOL_FILES_PLATFORM_H
#define LOBFETCH_TOOL_FILES_PLATFORM_H

#include <cstddef>
#include <cstdint>

// Every byte written, with the system's error set on a fault.
bool WriteAll(intptr_t handle, const char *data, size_t size);
// The handle of standard output.
intptr_t StandardOutput();
void CloseFile(intptr_t handle);

// A number that differs between processes, which TemporaryName starts from.
uint64_t ProcessSeed();

#endif  // LOBFETCH_TOOL_FILES_PLATFORM_H
