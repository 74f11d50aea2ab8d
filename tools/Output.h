// Where the value's bytes go: standard output or a file.
#ifndef LOBFETCH_TOOL_OUTPUT_H
#define LOBFETCH_TOOL_OUTPUT_H

#include <cstddef>
#include <string>

// Writes all `size` bytes of `data` to standard output, or to `file`
// unless it is null. A file is replaced only once a new one in its folder
// holds every byte: on any fault it is as it was, and the new one is gone.
// A device or pipe of that name, with nothing to keep, is written to
// itself. False with the one-line message in *error on a fault.
bool WriteValue(const char *file, const char *data, size_t size,
                std::string *error);

#endif  // LOBFETCH_TOOL_OUTPUT_H
