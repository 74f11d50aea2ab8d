// The SQLite client's connect string: the database part found and kept, the
// user and password forgotten.
#include "SqliteState.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstring>

namespace sqlite_client {

// Room for "./" too, so that the bytes never move and leave a copy behind.
ConnectString::ConnectString(const char *connect, size_t length) {
  bytes_.reserve(length + 3);
  bytes_.assign(connect, connect + length);
  bytes_.push_back('\0');
}

ConnectString::~ConnectString() {
  volatile char *p = bytes_.data();
  for (size_t i = 0; i < bytes_.size(); ++i) p[i] = 0;
}

bool ConnectString::CutToDatabase() {
  const size_t length = bytes_.size() - 1;
  for (size_t end = 1; end <= length; ++end) {
    if (end < length && bytes_[end] != '/') continue;
    bytes_[end] = '\0';
    struct stat st;
    const bool exists = stat(bytes_.data(), &st) == 0;
    if (exists && S_ISDIR(st.st_mode)) {
      bytes_[end] = '/';
      continue;
    }
    if ((exists && S_ISREG(st.st_mode)) ||
        std::strcmp(bytes_.data(), ":memory:") == 0) {
      // The user and password, forgotten at once.
      std::fill(bytes_.begin() + end, bytes_.end(), '\0');
      return true;
    }
    return false;
  }
  return false;
}

const char *ConnectString::Name() {
  if (std::strncmp(bytes_.data(), "file:", 5) == 0)
    bytes_.insert(bytes_.begin(), {'.', '/'});
  return bytes_.data();
}

}  // namespace sqlite_client
