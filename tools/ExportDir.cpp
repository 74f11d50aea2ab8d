// What ExportDir does the same way everywhere.
#include "ExportDir.h"

// Reads and appends through stdio in binary mode, so bytes match the disk; after a read error *out
// keeps what came before it.
bool ReadWholeFile(const std::string &path, std::string *out) {
  std::FILE *f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  out->clear();
  char chunk[65536];
  size_t n;
  while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) out->append(chunk, n);
  const bool ok = !std::ferror(f);
  std::fclose(f);
  return ok;
}

std::FILE *OpenForAppend(const std::string &path) { return std::fopen(path.c_str(), "ab"); }
