/*
 * Writes a value through C stdio, either to standard output or to a file opened in binary mode,
 * and turns a failure into a message naming the destination.
 */
#include "Output.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

bool WriteAll(std::FILE *out, const char *data, size_t size) {
  // Without the flush, bytes still buffered could fail later, after success was reported.
  return std::fwrite(data, 1, size, out) == size && std::fflush(out) == 0;
}

}  // namespace

bool WriteValue(const char *file, const char *data, size_t size,
                std::string *error) {
  if (!file) {
    if (WriteAll(stdout, data, size)) return true;
    *error = std::string("cannot write to standard output: ") + std::strerror(errno);
    return false;
  }
  std::FILE *out = std::fopen(file, "wb");
  if (!out) {
    *error = std::string("cannot write '") + file + "': " + std::strerror(errno);
    return false;
  }
  const bool written = WriteAll(out, data, size);
  // Saved because fclose may change errno.
  const int savedErrno = errno;
  if (std::fclose(out) != 0 || !written) {
    *error = std::string("cannot write '") + file + "': " +
             std::strerror(written ? errno : savedErrno);
    return false;
  }
  return true;
}
